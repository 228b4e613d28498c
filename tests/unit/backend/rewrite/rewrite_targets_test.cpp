/*
 * rewrite_targets_test.cpp
 *	  Completion of INSERT and UPDATE targets through SQL: defaults in
 *	  column order, typed nulls for DEFAULT without a default, merged
 *	  part-assignments to one column, DEFAULT items of multi-row VALUES,
 *	  and the row-identity junk column of UPDATE and DELETE.
 */
#include "rewrite_test_support.h"

#include "catalog/vq_type_oids.h"
#include "commands/trigger.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "rewrite/rewriteHandler.h"
#include "utils/memutils.h"
#include "utils/relcache.h"

namespace
{

/* An expression in brief: its node label, a Const's int4 value or "null", a Var's column. */
std::string
brief(Node *expr)
{
	if (expr == nullptr)
		return "<>";
	if (IsA(expr, Const))
	{
		Const	   *c = (Const *) expr;

		if (c->constisnull)
			return "null:" + std::to_string(c->consttype);
		if (c->consttype == type_oid::int4)
			return std::to_string(DatumGetInt32(c->constvalue));
		return "const:" + std::to_string(c->consttype);
	}
	if (IsA(expr, Var))
		return "var" + std::to_string(((Var *) expr)->varno) + "." +
			std::to_string(((Var *) expr)->varattno);
	if (IsA(expr, FieldStore))
	{
		FieldStore *f = (FieldStore *) expr;
		std::string text = "fieldstore(" + brief((Node *) f->arg) + ";";
		ListElement *cell;

		foreach(cell, f->fieldnums)
			text += " " + std::to_string(lfirst_int(cell));
		return text + ")";
	}
	if (IsA(expr, ArrayRef))
	{
		ArrayRef   *a = (ArrayRef *) expr;

		return "arrayref(" + brief((Node *) a->refexpr) + " := " + brief((Node *) a->refassgnexpr) + ")";
	}
	if (IsA(expr, CoerceToDomain))
		return "domain(" + brief((Node *) ((CoerceToDomain *) expr)->arg) + ")";
	std::string text = nodeToString(expr);

	return text.substr(1, text.find(' ') - 1);
}

/* The target list of the first rewritten query: "resno name=expr" items, junk ones marked. */
std::string
targets_of(List *queries)
{
	auto	   *q = static_cast<Query *>(lfirst(list_head(queries)));
	std::string text;
	ListElement *cell;

	foreach(cell, q->targetList)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(cell));

		if (!text.empty())
			text += ", ";
		text += std::to_string(tle->resno) + " " + (tle->resname != nullptr ? tle->resname : "?") +
			(tle->resjunk ? "(junk)" : "") + "=" + brief((Node *) tle->expr);
	}
	return text;
}

/* The rows of the first query's VALUES entry, "(item, item) (item, item)". */
std::string
values_of(List *queries)
{
	auto	   *q = static_cast<Query *>(lfirst(list_head(queries)));
	ListElement *cell;

	foreach(cell, q->rtable)
	{
		auto	   *rte = static_cast<RangeTblEntry *>(lfirst(cell));

		if (rte->rtekind != RTE_VALUES)
			continue;

		std::string text;
		ListElement *row;

		foreach(row, rte->values_lists)
		{
			ListElement *item;
			std::string items;

			foreach(item, static_cast<List *>(lfirst(row)))
				items += (items.empty() ? "" : ", ") + brief(static_cast<Node *>(lfirst(item)));
			text += (text.empty() ? "(" : " (") + items + ")";
		}
		return text;
	}
	return "no VALUES entry";
}

class RewriteTargetsTest : public VqRewriteTest
{
protected:
	void SetUp() override
	{
		VqRewriteTest::SetUp();
		if (HasFatalFailure())
			return;

		/* a int4 DEFAULT 7, b int4 without default */
		std::string seven = nodeToString(makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(7),
												   false, true));

		seven_ = seven;
		relation("dt", {{"a", type_oid::int4, false, seven_.c_str()}, {"b", type_oid::int4}});

		Oid			plain = relation("pt", {{"a", type_oid::int4}, {"b", type_oid::int4}});

		relation("ct", {{"id", type_oid::int4}, {"p", row_type(plain)}});
		relation("at", {{"arr", type_oid::_int4}});

		/* a default of a type with no assignment cast to the column's */
		bool_default_ = nodeToString(makeBoolConst(true, false));
		relation("bt", {{"a", type_oid::int4, false, bool_default_.c_str()}});
	}

	std::string seven_;
	std::string bool_default_;
};

TEST_F(RewriteTargetsTest, TargetListsInColumnOrderWithDefaults)
{
	const std::vector<VqAnalysisCase> cases = {
		/* a's default comes first; without one an INSERT leaves the column out */
		{"INSERT INTO dt (b) VALUES (1)", "1 a=7, 2 b=1"},
		{"INSERT INTO pt (b) VALUES (1)", "2 b=1"},
		{"INSERT INTO dt (b, a) VALUES (1, 2)", "1 a=2, 2 b=1"},
		/* DEFAULT without a default: a typed null on UPDATE */
		{"UPDATE pt SET a = DEFAULT", "1 a=null:23, 2 ctid(junk)=var1.-1"},
		{"UPDATE dt SET a = DEFAULT", "1 a=7, 2 ctid(junk)=var1.-1"},
		/* two field assignments to one composite column merge, in assignment order */
		{"UPDATE ct SET p.a = 1, p.b = 2", "2 p=fieldstore(var1.2; 1 2), 2 ctid(junk)=var1.-1"},
		/* two element assignments nest, the second over the first */
		{"UPDATE at SET arr[1] = 1, arr[2] = 2",
		 "1 arr=arrayref(arrayref(var1.1 := 1) := 2), 2 ctid(junk)=var1.-1"},
		/* the row identity is numbered one past the target list */
		{"DELETE FROM pt", "1 ctid(junk)=var1.-1"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(rewrite_statement(c.sql, targets_of), c.expected) << c.sql;
}

TEST_F(RewriteTargetsTest, Refusals)
{
	const std::vector<VqAnalysisCase> cases = {
		{"UPDATE pt SET a = 1, a = 2", "ERROR 42601: multiple assignments to same column \"a\""},
		{"UPDATE ct SET p.a = 1, p = NULL", "ERROR 42601: multiple assignments to same column \"p\""},
		{"INSERT INTO bt VALUES (DEFAULT)",
		 "ERROR 42804: column \"a\" is of type integer but default expression is of type boolean\n"
		 "HINT: You will need to rewrite or cast the expression."},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(rewrite_statement(c.sql), c.expected) << c.sql;
}

TEST_F(RewriteTargetsTest, DefaultItemsOfMultiRowValuesAreReplaced)
{
	const std::vector<VqAnalysisCase> cases = {
		{"INSERT INTO dt VALUES (DEFAULT, 1), (2, DEFAULT)", "(7, 1) (2, null:23)"},
		{"INSERT INTO dt (b) VALUES (DEFAULT), (3)", "(null:23) (3)"},
		{"INSERT INTO dt VALUES (1, 2), (3, 4)", "(1, 2) (3, 4)"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(rewrite_statement(c.sql, values_of), c.expected) << c.sql;
}

TEST_F(RewriteTargetsTest, UpdateOfAViewWithAnInsteadOfTriggerGetsTheWholeRow)
{
	Oid			t = relation("vt_base", {{"a", type_oid::int4}, {"b", type_oid::int4}});
	Oid			shape = relation("vt_shape", {{"a", type_oid::int4}, {"b", type_oid::int4}});
	Oid			v = reserve_oid();

	relation("vt", {{"a", type_oid::int4}, {"b", type_oid::int4}}, 'v',
			 {view_rule("SELECT a, b FROM vt_base", shape, {{shape, v, 'v'}})}, {}, v);
	(void) t;

	/* the relation cache's trigger flags, as trigger definition will set them */
	Relation	rel = RelationIdGetRelation(v);
	TriggerDesc *desc = static_cast<TriggerDesc *>(MemoryContextAllocZero(CacheMemoryContext,
																		   sizeof(TriggerDesc)));

	desc->update_instead_row = true;
	desc->delete_instead_row = true;
	rel->triggers = desc;

	/* every view column is assigned, the old row goes along as "wholerow" */
	EXPECT_EQ(rewrite_statement("UPDATE vt SET b = 1", targets_of),
			  "1 a=var1.1, 2 b=1, 3 wholerow(junk)=var1.0");
	EXPECT_EQ(rewrite_statement("DELETE FROM vt", targets_of), "1 wholerow(junk)=var1.0");

	/*
	 * View expansion: the target becomes a copy of the view entry appended
	 * at the end; the old entry is the view's subquery, without privileges.
	 */
	EXPECT_EQ(rewrite_statement("UPDATE vt SET b = 1", [](List *qs) {
				  auto	   *q = static_cast<Query *>(lfirst(list_head(qs)));
				  auto	   *first = static_cast<RangeTblEntry *>(lfirst(list_head(q->rtable)));
				  auto	   *target = static_cast<RangeTblEntry *>(list_nth(q->rtable, q->resultRelation - 1));

				  return std::to_string(list_length(q->rtable)) + " entries, result " +
					  std::to_string(q->resultRelation) + ", first kind " +
					  std::to_string(first->rtekind) + " perms " + std::to_string(first->requiredPerms) +
					  ", target kind " + std::to_string(target->rtekind) + " perms " +
					  std::to_string(target->requiredPerms);
			  }),
			  "2 entries, result 2, first kind 1 perms 0, target kind 0 perms 4");
	rel->triggers = nullptr;
	pfree(desc);
	RelationClose(rel);
}

}								/* namespace */
