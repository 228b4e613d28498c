/*
 * exec_project_test.cpp
 *	  Qualifications and projections over states whose evaluators are
 *	  scripted by the test: three-valued condition lists, the split of a
 *	  target list into plain column copies and evaluated entries (and the
 *	  highest columns extracted from each input slot), the output rows of
 *	  copies in and out of order, and target-list sets running in step.
 */
#include "vq_test.h"
#include "exec_state_fixture.h"

#include <string>
#include <vector>

#include "access/tupdesc.h"
#include "catalog/vq_type_oids.h"
#include "executor/execExpr.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/setresult.h"
#include "executor/tupleslot.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "optimizer/plan_references.h"
#include "utils/errcodes.h"

namespace
{

/*
 * A state whose evaluator plays a script: a fixed value (a set of one
 * SET_SINGLE value when set_size is -1), or a set of set_size values
 * base, base + 1, ... given one per call with SET_MORE and then one call
 * with SET_END, after which the set starts again.
 */
struct ScriptedState : ExpressionState
{
	int32		base;
	int32		set_size;		/* -1: not a set */
	int32		position;		/* calls made in the current cycle of the set */
	bool		null_value;
	int32		calls;
};

Datum
scripted_evaluate(ExpressionState *state, ExprContext *, bool *is_null, SetProgress *progress)
{
	auto	   *s = static_cast<ScriptedState *>(state);

	s->calls++;
	*is_null = s->null_value;
	if (s->set_size < 0)
	{
		if (progress != nullptr)
			*progress = SET_SINGLE;
		return Int32GetDatum(s->base);
	}
	EXPECT_NE(progress, nullptr) << "a set evaluated without a progress pointer";
	if (s->position == s->set_size)
	{
		s->position = 0;
		*progress = SET_END;
		*is_null = true;
		return 0;
	}
	*progress = SET_MORE;
	return Int32GetDatum(s->base + s->position++);
}

/* An evaluator that must never run: plain column copies are not evaluated. */
Datum
forbidden_evaluate(ExpressionState *, ExprContext *, bool *is_null, SetProgress *)
{
	ADD_FAILURE() << "a plain column copy was evaluated";
	*is_null = true;
	return 0;
}

class ProjectTest : public ExecStateTest
{
protected:
	ScriptedState *scripted(int32 base, int32 set_size = -1, bool null_value = false)
	{
		auto	   *s = static_cast<ScriptedState *>(newNode(sizeof(ScriptedState), T_ExpressionState));

		s->evaluate = scripted_evaluate;
		s->base = base;
		s->set_size = set_size;
		s->null_value = null_value;
		return s;
	}

	/* The state of a target entry over expr, evaluated by arg (or never, when arg is null). */
	GenericExprState *entry(Expr *expr, int16 resno, ExpressionState *arg = nullptr, bool junk = false)
	{
		auto	   *state = makeNode(GenericExprState);

		if (arg == nullptr)
		{
			arg = static_cast<ExpressionState *>(newNode(sizeof(ScriptedState), T_ExpressionState));
			arg->evaluate = forbidden_evaluate;
		}
		state->expr = reinterpret_cast<Expr *>(makeTargetEntry(expr, resno, nullptr, junk));
		state->arg = arg;
		return state;
	}

	static Expr *var(uint32 varno, int16 column, Oid type = type_oid::int4)
	{
		return reinterpret_cast<Expr *>(makeVar(varno, column, type, -1, InvalidOid, 0));
	}

	/* An expression that is neither a column nor a constant: expr relabelled as int4. */
	static Expr *relabel(Expr *expr)
	{
		RelabelType *node = makeNode(RelabelType);

		node->arg = expr;
		node->resulttype = type_oid::int4;
		node->resulttypmod = -1;
		return reinterpret_cast<Expr *>(node);
	}

	/* Every row one input row yields, as the scan loop drives ExecProject. */
	static std::vector<std::string> project_all(ProjectionInfo *projection)
	{
		std::vector<std::string> rows;
		SetProgress progress;

		for (int guard = 0; guard < 100; guard++)
		{
			TupleTableSlot *slot = ExecProject(projection, &progress);

			if (progress == SET_END)
			{
				EXPECT_TRUE(slot->is_empty);
				break;
			}
			rows.push_back(text_of(slot));
			if (progress != SET_MORE)
				break;
		}
		return rows;
	}

};

TEST_F(ProjectTest, QualificationIsAnAndWhereNullCountsAsTheCallerSays)
{
	struct Case
	{
		const char *what;
		std::vector<int> conditions;	/* 1 true, 0 false, -1 null */
		bool		when_null_rejects;
		bool		when_null_passes;
		int			evaluated;	/* conditions evaluated with null_result false */
	};
	const Case	cases[] = {
		{"empty", {}, true, true, 0},
		{"true", {1}, true, true, 1},
		{"false", {0}, false, false, 1},
		{"null", {-1}, false, true, 1},
		{"true and null", {1, -1}, false, true, 2},
		{"false stops the list", {0, 1, 1}, false, false, 1},
		{"null stops it too", {-1, 0}, false, false, 1},
		{"all true", {1, 1, 1}, true, true, 3},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		List	   *quals = NIL;
		std::vector<ScriptedState *> states;

		for (int v : c.conditions)
		{
			ScriptedState *s = scripted(v == 1 ? 1 : 0, -1, v == -1);

			states.push_back(s);
			quals = lappend(quals, s);
		}
		EXPECT_EQ(ExecQual(quals, econtext_, false), c.when_null_rejects);

		int			evaluated = 0;

		for (ScriptedState *s : states)
			evaluated += s->calls;
		EXPECT_EQ(evaluated, c.evaluated);
		EXPECT_EQ(ExecQual(quals, econtext_, true), c.when_null_passes);
	}
}

TEST_F(ProjectTest, TargetListLengthsCountAllAndCleanEntries)
{
	List	   *tlist = NIL;

	EXPECT_EQ(ExecTargetListLength(tlist), 0);
	EXPECT_EQ(ExecCleanTargetListLength(tlist), 0);
	tlist = lappend(tlist, makeTargetEntry(var(1, 1), 1, nullptr, false));
	tlist = lappend(tlist, makeTargetEntry(var(1, 2), 2, nullptr, true));
	tlist = lappend(tlist, makeTargetEntry(var(1, 3), 3, nullptr, false));
	tlist = lappend(tlist, makeTargetEntry(var(1, 4), 4, nullptr, true));
	EXPECT_EQ(ExecTargetListLength(tlist), 4);
	EXPECT_EQ(ExecCleanTargetListLength(tlist), 2);
}

TEST_F(ProjectTest, PlainColumnsAreCopiedInOrAgainstInputOrder)
{
	TupleDesc	input = int4_desc(4);
	TupleTableSlot *scan = slot_of(input, {10, kNullColumn, 30, 40});

	struct Case
	{
		const char *what;
		std::vector<int16> columns; /* input column of output column i + 1 */
		bool		direct;
		const char *row;
	};
	const Case	cases[] = {
		{"in order", {1, 2, 3}, true, "10,null,30"},
		{"reordered", {3, 1, 2}, true, "30,10,null"},
		{"repeated", {4, 4}, true, "40,40"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		List	   *states = NIL;

		for (size_t i = 0; i < c.columns.size(); i++)
			states = lappend(states, entry(var(1, c.columns[i]), static_cast<int16>(i + 1)));

		TupleTableSlot *out = MakeSingleTupleTableSlot(int4_desc(static_cast<int>(c.columns.size())));
		ProjectionInfo *projection = ExecBuildProjectionInfo(states, econtext_, out, input);

		EXPECT_EQ(projection->generic_exprs, NIL);
		EXPECT_EQ(projection->item_progress, nullptr);
		EXPECT_EQ(projection->simple_count, static_cast<int32>(c.columns.size()));
		EXPECT_EQ(projection->direct_map, c.direct) << "output i + 1 for copy i, whatever input column";

		econtext_->scan_tuple = scan;
		EXPECT_EQ(project_all(projection), std::vector<std::string>{c.row});
	}

	/* Entries listed out of output order: copies land by resno. */
	List	   *states = NIL;

	states = lappend(states, entry(var(1, 1), 2));
	states = lappend(states, entry(var(1, 3), 1));

	ProjectionInfo *projection = ExecBuildProjectionInfo(states, econtext_,
														 MakeSingleTupleTableSlot(int4_desc(2)), input);

	EXPECT_FALSE(projection->direct_map);
	econtext_->scan_tuple = scan;
	EXPECT_EQ(project_all(projection), std::vector<std::string>{"30,10"});
}

TEST_F(ProjectTest, ColumnsThatCannotBeCopiedPlainlyAreEvaluated)
{
	TupleDesc	input = int4_desc(3);

	input->attrs[1]->attisdropped = true;

	struct Case
	{
		const char *what;
		Expr	   *expr;
		TupleDesc	desc;
		bool		plain;
	};
	const Case	cases[] = {
		{"same type", var(1, 1), input, true},
		{"other type", var(1, 1, type_oid::int8), input, false},
		{"dropped column", var(1, 2), input, false},
		{"past the descriptor", var(1, 4), input, false},
		{"system column", var(1, -1), input, false},
		{"whole row", var(1, 0), input, false},
		{"no descriptor: any user column", var(1, 7, type_oid::int8), nullptr, true},
		{"an expression over a column", relabel(var(1, 1)), input, false},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		ScriptedState *arg = scripted(99);
		List	   *states = lappend(NIL, entry(c.expr, 1, c.plain ? nullptr : arg));
		ProjectionInfo *projection = ExecBuildProjectionInfo(states, econtext_,
															 MakeSingleTupleTableSlot(int4_desc(1)), c.desc);

		EXPECT_EQ(projection->simple_count, c.plain ? 1 : 0);
		EXPECT_EQ(list_length(projection->generic_exprs), c.plain ? 0 : 1);
		EXPECT_EQ(projection->item_progress != nullptr, !c.plain);
		if (!c.plain)
		{
			econtext_->scan_tuple = slot_of(int4_desc(3), {1, 2, 3});
			EXPECT_EQ(project_all(projection), std::vector<std::string>{"99"});
			EXPECT_EQ(arg->calls, 1);
		}
	}
}

/*
 * A scan's target list can leave its column references without states:
 * the projection copies them, and makes the state of one only when it
 * cannot be copied.  The projection reads the same either way.
 */
TEST_F(ProjectTest, ColumnReferencesGetAStateOnlyWhenTheyAreEvaluated)
{
	TupleDesc	input = int4_desc(3);

	input->attrs[1]->attisdropped = true;

	auto	   *plan = makeNode(SeqScan);
	auto	   *planstate = reinterpret_cast<PlanState *>(newNode(sizeof(PlanState), T_SeqScanState));

	planstate->plan = plan;
	planstate->expr_context = econtext_;

	Expr	   *seven = reinterpret_cast<Expr *>(
		makeConst(type_oid::int4, -1, InvalidOid, sizeof(int32), Int32GetDatum(7), false, true));
	Expr	   *null_int = reinterpret_cast<Expr *>(
		makeConst(type_oid::int4, -1, InvalidOid, sizeof(int32), Datum(0), true, true));
	struct Case
	{
		const char *what;
		std::vector<Expr *> exprs;
		int			states_made;	/* by ExecInitTargetList */
		int			evaluated;		/* entries of the projection's evaluated list */
		int			constants;		/* entries stored from their Const */
		const char *row;
	};
	const Case	cases[] = {
		{"copies only", {var(1, 3), var(1, 1)}, 0, 0, 0, "30,10"},
		{"a constant between copies", {var(1, 1), seven, var(1, 3)}, 0, 0, 1, "10,7,30"},
		{"constants only, one null", {null_int, seven}, 0, 0, 2, "null,7"},
		/* a row that evaluates an entry evaluates its constants with it */
		{"an expression among constants", {seven, relabel(var(1, 3)), null_int}, 1, 3, 0, "7,30,null"},
		{"a dropped column is evaluated", {var(1, 1), var(1, 2)}, 0, 1, 0, "10,20"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		List	   *target_list = NIL;

		for (size_t i = 0; i < c.exprs.size(); i++)
			target_list = lappend(target_list,
								  makeTargetEntry(c.exprs[i], static_cast<int16>(i + 1), nullptr, false));
		plan->targetlist = target_list;

		/* Built from the states of the whole list, and from those without the column references. */
		for (bool whole : {true, false})
		{
			SCOPED_TRACE(whole ? "every entry has a state" : "column references have none");
			planstate->target_states = whole
				? reinterpret_cast<List *>(ExecInitExpr(reinterpret_cast<Expr *>(target_list), planstate))
				: ExecInitTargetList(target_list, planstate);
			if (!whole)
			{
				EXPECT_EQ(list_length(planstate->target_states), c.states_made);
			}
			planstate->result_slot = MakeSingleTupleTableSlot(int4_desc(static_cast<int>(c.exprs.size())));
			ExecAssignTargetListProjection(planstate, input);

			ProjectionInfo *projection = planstate->projection;
			ListElement *l;

			EXPECT_EQ(list_length(projection->generic_exprs), c.evaluated);
			EXPECT_EQ(projection->constant_count, c.constants);
			EXPECT_EQ(projection->simple_count, static_cast<int32>(c.exprs.size()) - c.evaluated - c.constants);
			foreach(l, projection->generic_exprs)
			{
				const auto *state = static_cast<const GenericExprState *>(lfirst(l));

				EXPECT_TRUE(list_member_ptr(target_list, state->expr)) << "the state of an entry of the list";
				EXPECT_NE(state->arg, nullptr);
			}
			econtext_->scan_tuple = slot_of(input, {10, 20, 30});
			EXPECT_EQ(project_all(projection), std::vector<std::string>{c.row});
		}
	}
}

TEST_F(ProjectTest, HighestColumnsPerInputSlotSkipAggregateArguments)
{
	auto		aggref_over = [](Expr *arg) {
		Aggref	   *agg = makeNode(Aggref);

		agg->args = lappend(NIL, makeTargetEntry(arg, 1, nullptr, false));
		return reinterpret_cast<Expr *>(agg);
	};
	auto		op_over = [](Expr *left, Expr *right) {
		OpExpr	   *op = makeNode(OpExpr);

		op->args = lappend(lappend(NIL, left), right);
		return reinterpret_cast<Expr *>(op);
	};

	struct Case
	{
		const char *what;
		std::vector<Expr *> exprs;
		int32		inner;
		int32		outer;
		int32		scan;
	};
	const Case	cases[] = {
		{"aggregate argument alone", {var(OUTER_SIDE_VARNO, 2), aggref_over(var(OUTER_SIDE_VARNO, 5))}, 0, 2, 0},
		{"and elsewhere", {aggref_over(var(OUTER_SIDE_VARNO, 5)), op_over(var(OUTER_SIDE_VARNO, 5), var(1, 3))}, 0, 5, 3},
		{"each slot its own", {var(INNER_SIDE_VARNO, 4), var(OUTER_SIDE_VARNO, 1), var(2, 6)}, 4, 1, 6},
		{"system and whole-row columns raise nothing", {op_over(var(1, -1), var(INNER_SIDE_VARNO, 0))}, 0, 0, 0},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		List	   *states = NIL;
		int16		resno = 1;

		for (Expr *e : c.exprs)
			states = lappend(states, entry(e, resno++, scripted(0)));

		ProjectionInfo *projection = ExecBuildProjectionInfo(
			states, econtext_, MakeSingleTupleTableSlot(int4_desc(resno - 1)), nullptr);

		EXPECT_EQ(projection->last_inner_column, c.inner);
		EXPECT_EQ(projection->last_outer_column, c.outer);
		EXPECT_EQ(projection->last_scan_column, c.scan);
	}
}

TEST_F(ProjectTest, InputSlotsAreExtractedUpToTheirHighestColumn)
{
	TupleDesc	desc = int4_desc(5);
	TupleTableSlot *inner = slot_of(desc, {1, 2, 3, 4, 5});
	TupleTableSlot *outer = slot_of(desc, {6, 7, 8, 9, 10});
	List	   *states = NIL;

	states = lappend(states, entry(var(INNER_SIDE_VARNO, 2), 1));
	states = lappend(states, entry(var(OUTER_SIDE_VARNO, 4), 2));
	econtext_->inner_tuple = inner;
	econtext_->outer_tuple = outer;
	econtext_->scan_tuple = nullptr;	/* not read: no scan column is referenced */

	ProjectionInfo *projection = ExecBuildProjectionInfo(states, econtext_,
														 MakeSingleTupleTableSlot(int4_desc(2)), nullptr);

	EXPECT_EQ(project_all(projection), std::vector<std::string>{"2,9"});
	EXPECT_EQ(inner->valid_count, 2);
	EXPECT_EQ(outer->valid_count, 4);
}

TEST_F(ProjectTest, SetsInATargetListRunInStep)
{
	struct Case
	{
		const char *what;
		std::vector<int32> sets;	/* size of the set of each column; -1 a plain value */
		std::vector<std::string> rows;
	};
	const Case	cases[] = {
		{"2 and 3 rows", {2, 3},
		 {"10,20", "11,21", "10,22", "11,20", "10,21", "11,22"}},
		{"2 and 2 rows", {2, 2}, {"10,20", "11,21"}},
		{"one set empty", {2, 0}, {}},
		{"empty first", {0, 3}, {}},
		{"a set beside a value", {-1, 3}, {"10,20", "10,21", "10,22"}},
		{"one row", {1}, {"10"}},
		{"only values", {-1, -1}, {"10,20"}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		List	   *states = NIL;
		std::vector<ScriptedState *> scripts;

		for (size_t i = 0; i < c.sets.size(); i++)
		{
			ScriptedState *s = scripted(10 * static_cast<int32>(i + 1), c.sets[i]);

			scripts.push_back(s);
			states = lappend(states, entry(var(1, 1, type_oid::int8), static_cast<int16>(i + 1), s));
		}

		ProjectionInfo *projection = ExecBuildProjectionInfo(
			states, econtext_, MakeSingleTupleTableSlot(int4_desc(static_cast<int>(c.sets.size()))),
			int4_desc(1));

		econtext_->scan_tuple = slot_of(int4_desc(1), {5});
		EXPECT_EQ(project_all(projection), c.rows);
		/* Every set was run to its end, so each stands at the start of a new cycle. */
		for (ScriptedState *s : scripts)
			EXPECT_EQ(s->position, 0);
	}
}

TEST_F(ProjectTest, ASetNeedsACallerThatAcceptsOne)
{
	List	   *states = lappend(NIL, entry(var(1, 1, type_oid::int8), 1, scripted(1, 2)));
	ProjectionInfo *projection = ExecBuildProjectionInfo(states, econtext_,
														 MakeSingleTupleTableSlot(int4_desc(1)), int4_desc(1));
	econtext_->scan_tuple = slot_of(int4_desc(1), {5});

	CaughtError err = catch_error([&] { ExecProject(projection, nullptr); });

	EXPECT_TRUE(err.raised);
	EXPECT_EQ(err.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(err.message, "set-valued function called in context that cannot accept a set");

	/* A list without sets needs no progress pointer. */
	List	   *plain = lappend(NIL, entry(var(1, 1, type_oid::int8), 1, scripted(7)));
	ProjectionInfo *single = ExecBuildProjectionInfo(plain, econtext_,
													 MakeSingleTupleTableSlot(int4_desc(1)), int4_desc(1));

	EXPECT_EQ(text_of(ExecProject(single, nullptr)), "7");
}

}								/* namespace */
