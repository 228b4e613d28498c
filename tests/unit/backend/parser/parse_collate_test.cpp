/*
 * parse_collate_test.cpp
 *	  Collation assignment over hand-built analysed trees on the run's
 *	  cluster: the merge of two inputs as a table of strength and collation
 *	  pairs, conflicts settled by an explicit clause or left to a caller
 *	  that needs no collation, sort keys, rows and row comparisons,
 *	  domains, aggregates' ORDER BY arguments, CASE, sub-selects, the
 *	  common collation of a list and the walk over a whole query.
 */
#include "vq_test_cluster.h"

#include <string>

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_collation.h"
#include "catalog/vq_operator_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "parser/parse_collate.h"
#include "parser/parse_node.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"

namespace
{

constexpr Oid kDefault = collation_oid::default_;
constexpr Oid kC = collation_oid::C;
constexpr Oid kPosix = collation_oid::POSIX;
constexpr Oid kExtra = 9400;	/* a collation row the tests add */

/*
 * The statement text the locations point into: every location below is a
 * byte offset of it, and the error positions are those plus one.
 */
const char *const kText = "SELECT a, b, c, d, e, f, g, h, i, j, k, l, m FROM t";

class CollationAssignmentTest : public VqClusterTransactionTest
{
protected:
	void SetUp() override
	{
		VqClusterTransactionTest::SetUp();
		if (HasFatalFailure())
			return;
		add_collation(kExtra, "vq_test_extra");
		pstate_ = make_parsestate(nullptr);
		pstate_->source_text = kText;
	}

	/* A row of the collation catalog in the default namespace's schema. */
	static void add_collation(Oid oid, const char *name)
	{
		Relation	rel = heap_open(relation_oid::vq_collation, RowExclusiveLock);
		TupleDesc	desc = RelationGetDescr(rel);
		NameData	collname;
		NameData	collate;
		NameData	ctype;

		namestrcpy(&collname, name);
		namestrcpy(&collate, "C");
		namestrcpy(&ctype, "C");

		Datum		values[Natts_vq_collation] = {};
		bool		nulls[Natts_vq_collation] = {};

		values[Anum_vq_collation_collname - 1] = PointerGetDatum(&collname);
		values[Anum_vq_collation_collnamespace - 1] = ObjectIdGetDatum(namespace_oid::vq_catalog);
		values[Anum_vq_collation_collowner - 1] = ObjectIdGetDatum(role_oid::bootstrap_superuser);
		values[Anum_vq_collation_collencoding - 1] = Int32GetDatum(-1);
		values[Anum_vq_collation_collcollate - 1] = PointerGetDatum(&collate);
		values[Anum_vq_collation_collctype - 1] = PointerGetDatum(&ctype);

		ASSERT_EQ(desc->natts, 6);

		HeapTuple	tup = heap_form_tuple(desc, values, nulls);

		HeapTupleHeaderSetOid(tup->t_data, oid);
		simple_heap_insert(rel, tup);
		CatalogUpdateIndexes(rel, tup);
		heap_freetuple(tup);
		relation_close(rel, RowExclusiveLock);
		CommandCounterIncrement();
	}

	ParseState *pstate_ = nullptr;
};

/* A text column reference with its implicit collation, at a location. */
Node *
column(Oid collation, int location, Oid type = type_oid::text)
{
	Var		   *var = makeVar(1, 1, type, -1, collation, 0);

	var->location = location;
	return (Node *) var;
}

/* arg COLLATE collation, written at location. */
Node *
collate(Node *arg, Oid collation, int location)
{
	CollateClauseExpr *clause = makeNode(CollateClauseExpr);

	clause->arg = (Expr *) arg;
	clause->collOid = collation;
	clause->location = location;
	return (Node *) clause;
}

List *
args_of(Node *a, Node *b)
{
	return lappend(lappend(NIL, a), b);
}

/* A text-returning call of two arguments: textcat(a, b). */
FuncExpr *
text_call(Node *a, Node *b)
{
	return makeFuncExpr(fn_oid::textcat, type_oid::text, args_of(a, b), InvalidOid, InvalidOid,
						COERCE_EXPLICIT_CALL);
}

/* A boolean operator over two arguments (the equality of text). */
OpExpr *
bool_op(Node *a, Node *b, int location = -1)
{
	OpExpr	   *op = makeNode(OpExpr);

	op->opno = operator_oid::texteq;				/* text = text */
	op->opfuncid = 67;
	op->opresulttype = type_oid::bool_;
	op->args = args_of(a, b);
	op->location = location;
	return op;
}

/* The one-letter kinds of the merge table's inputs. */
enum class Input
{
	none,						/* an int4 constant: no collation */
	implicit,					/* a text column of that collation */
	explicit_,					/* that column under a COLLATE clause */
	conflict,					/* a call over two columns of C and POSIX */
};

Node *
input(Input kind, Oid collation, int location)
{
	switch (kind)
	{
		case Input::none:
			{
				Const	   *c = makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(1), false, true);

				c->location = location;
				return (Node *) c;
			}
		case Input::implicit:
			return column(collation, location);
		case Input::explicit_:
			return collate(column(kPosix, location), collation, location);
		case Input::conflict:
			return (Node *) text_call(column(kC, location), column(kPosix, location + 3));
	}
	return nullptr;
}

TEST_F(CollationAssignmentTest, MergeOfTwoInputs)
{
	/*
	 * textcat(left, right): its input collation is the merged context of the
	 * two; its result collation the same, or the type's default when the
	 * inputs carry none; a conflict stores 0 in both.
	 */
	struct Case
	{
		Input		left;
		Oid			lcoll;
		Input		right;
		Oid			rcoll;
		Oid			input;		/* expected input collation */
		Oid			result;		/* expected result collation */
		const char *error;		/* or the explicit-mismatch message */
		int			position;
	} cases[] = {
		{Input::none, 0, Input::none, 0, InvalidOid, kDefault, nullptr, 0},
		{Input::none, 0, Input::implicit, kC, kC, kC, nullptr, 0},
		{Input::implicit, kC, Input::none, 0, kC, kC, nullptr, 0},
		{Input::implicit, kC, Input::implicit, kC, kC, kC, nullptr, 0},
		/* the default gives way to any other implicit collation, on either side */
		{Input::implicit, kDefault, Input::implicit, kC, kC, kC, nullptr, 0},
		{Input::implicit, kC, Input::implicit, kDefault, kC, kC, nullptr, 0},
		{Input::implicit, kDefault, Input::implicit, kDefault, kDefault, kDefault, nullptr, 0},
		/* two different non-default implicit ones: a conflict, no error here */
		{Input::implicit, kC, Input::implicit, kPosix, InvalidOid, InvalidOid, nullptr, 0},
		{Input::implicit, kExtra, Input::implicit, kC, InvalidOid, InvalidOid, nullptr, 0},
		/* explicit beats implicit and conflict, from either side */
		{Input::explicit_, kC, Input::implicit, kPosix, kC, kC, nullptr, 0},
		{Input::implicit, kPosix, Input::explicit_, kExtra, kExtra, kExtra, nullptr, 0},
		{Input::explicit_, kExtra, Input::conflict, 0, kExtra, kExtra, nullptr, 0},
		{Input::conflict, 0, Input::explicit_, kDefault, kDefault, kDefault, nullptr, 0},
		{Input::explicit_, kC, Input::explicit_, kC, kC, kC, nullptr, 0},
		/* two different explicit ones: the error at the second clause */
		{Input::explicit_, kC, Input::explicit_, kPosix, 0, 0,
		 "collation mismatch between explicit collations \"C\" and \"POSIX\"", 11},
		{Input::explicit_, kExtra, Input::explicit_, kDefault, 0, 0,
		 "collation mismatch between explicit collations \"vq_test_extra\" and \"default\"", 11},
		/* a conflict below beats implicit and stays a conflict */
		{Input::conflict, 0, Input::implicit, kC, InvalidOid, InvalidOid, nullptr, 0},
		{Input::implicit, kExtra, Input::conflict, 0, InvalidOid, InvalidOid, nullptr, 0},
		{Input::conflict, 0, Input::none, 0, InvalidOid, InvalidOid, nullptr, 0},
	};

	for (const Case &c : cases)
	{
		const std::string label = std::to_string(static_cast<int>(c.left)) + "/" + std::to_string(c.lcoll) +
			" " + std::to_string(static_cast<int>(c.right)) + "/" + std::to_string(c.rcoll);
		FuncExpr   *call = text_call(input(c.left, c.lcoll, 7), input(c.right, c.rcoll, 10));
		CaughtError e = catch_error([&] { assign_expr_collations(pstate_, (Node *) call); });

		if (c.error != nullptr)
		{
			EXPECT_TRUE(e.raised) << label;
			EXPECT_EQ(e.message, c.error) << label;
			EXPECT_EQ(e.sqlerrcode, ERRCODE_COLLATION_MISMATCH) << label;
			EXPECT_EQ(e.cursorpos, c.position) << label;
			continue;
		}
		EXPECT_FALSE(e.raised) << label << ": " << e.message;
		EXPECT_EQ(call->inputcollid, c.input) << label;
		EXPECT_EQ(call->funccollid, c.result) << label;
	}
}

TEST_F(CollationAssignmentTest, ConflictNeedsACaller)
{
	/* a comparison of two columns of different collations: input 0, no error */
	OpExpr	   *cmp = bool_op(column(kC, 7), column(kPosix, 10));

	assign_expr_collations(pstate_, (Node *) cmp);
	EXPECT_EQ(cmp->inputcollid, InvalidOid);
	EXPECT_EQ(cmp->opcollid, InvalidOid);

	/* the column against a text literal (the type's default): the column's collation */
	Const	   *literal = makeConst(type_oid::text, -1, kDefault, -1,
									PointerGetDatum(cstring_to_text("x")), false, false);

	cmp = bool_op(column(kExtra, 7), (Node *) literal);
	assign_expr_collations(pstate_, (Node *) cmp);
	EXPECT_EQ(cmp->inputcollid, kExtra);

	/* the same conflict as a sort or group key of the select list is the implicit-mismatch error */
	for (const uint32 sortgroupref : {0u, 1u})
	{
		TargetEntry *entry = makeTargetEntry((Expr *) text_call(column(kC, 7), column(kPosix, 10)), 1,
											 nullptr, false);

		entry->ressortgroupref = sortgroupref;

		CaughtError e = catch_error([&] { assign_list_collations(pstate_, lappend(NIL, entry)); });

		EXPECT_EQ(e.raised, sortgroupref != 0);
		if (sortgroupref == 0)
			continue;
		EXPECT_EQ(e.message, "collation mismatch between implicit collations \"C\" and \"POSIX\"");
		EXPECT_EQ(e.hint, "You can choose the collation by applying the COLLATE clause to one or both expressions.");
		EXPECT_EQ(e.sqlerrcode, ERRCODE_COLLATION_MISMATCH);
		EXPECT_EQ(e.cursorpos, 11);
	}

	/* list elements do not interact: each has a context of its own */
	FuncExpr   *first = text_call(column(kC, 7), column(kC, 10));
	FuncExpr   *second = text_call(column(kPosix, 13), column(kPosix, 16));

	assign_list_collations(pstate_, args_of((Node *) first, (Node *) second));
	EXPECT_EQ(first->funccollid, kC);
	EXPECT_EQ(second->funccollid, kPosix);
}

TEST_F(CollationAssignmentTest, CommonCollationOfAList)
{
	List	   *conflicting = args_of(column(kC, 7), column(kPosix, 13));

	EXPECT_EQ(select_common_collation(pstate_, conflicting, true), InvalidOid);

	CaughtError e = catch_error([&] { (void) select_common_collation(pstate_, conflicting, false); });

	EXPECT_EQ(e.message, "collation mismatch between implicit collations \"C\" and \"POSIX\"");
	EXPECT_EQ(e.cursorpos, 14);

	EXPECT_EQ(select_common_collation(pstate_, args_of(column(kDefault, 7), column(kExtra, 10)), false),
			  kExtra);
	EXPECT_EQ(select_common_collation(pstate_, args_of(collate(column(kC, 7), kPosix, 7), column(kC, 10)), false),
			  kPosix);
	EXPECT_EQ(select_common_collation(pstate_, args_of(input(Input::none, 0, 7), input(Input::none, 0, 10)), false),
			  InvalidOid);
	EXPECT_EQ(select_common_collation(pstate_, NIL, false), InvalidOid);

	/*
	 * A list of leaves is merged without the walk; one member that is not a
	 * leaf, wherever it stands, sends the whole list through the walk.
	 */
	EXPECT_EQ(select_common_collation(pstate_, args_of(column(kC, 7), collate(column(kC, 10), kPosix, 10)),
									  false),
			  kPosix);
	EXPECT_EQ(select_common_collation(pstate_, args_of(column(kDefault, 7), text_call(column(kC, 10), column(kC, 13))),
									  false),
			  kC);
	EXPECT_EQ(select_common_collation(pstate_, lappend(args_of(column(kDefault, 1), column(kC, 4)), column(kPosix, 9)),
									  true),
			  InvalidOid);
}

TEST_F(CollationAssignmentTest, RowsAndRowComparisons)
{
	/* fields with conflicting explicit collations: a row reports nothing and raises nothing */
	RowConstructorExpr *row = makeNode(RowConstructorExpr);

	row->args = args_of(collate(column(kC, 7), kC, 7), collate(column(kC, 10), kPosix, 10));
	row->row_typeid = type_oid::record;

	FuncExpr   *call = text_call((Node *) row, column(kExtra, 13));

	assign_expr_collations(pstate_, (Node *) call);
	EXPECT_EQ(call->inputcollid, kExtra);

	/* a row comparison assigns each pair on its own */
	RowCompareExpr *rc = makeNode(RowCompareExpr);

	rc->rctype = ROWCOMPARE_LT;
	rc->largs = lappend(lappend(lappend(NIL, column(kC, 7)), column(kDefault, 10)), column(kC, 13));
	rc->rargs = lappend(lappend(lappend(NIL, column(kDefault, 16)), collate(column(kC, 19), kPosix, 19)),
						column(kPosix, 22));
	assign_expr_collations(pstate_, (Node *) rc);
	ASSERT_EQ(list_length(rc->inputcollids), 3);
	EXPECT_EQ(list_nth_oid(rc->inputcollids, 0), kC);
	EXPECT_EQ(list_nth_oid(rc->inputcollids, 1), kPosix);
	EXPECT_EQ(list_nth_oid(rc->inputcollids, 2), InvalidOid);
}

/* A domain over text with the given collation, in public. */
Oid
text_domain(const char *name, Oid collation)
{
	int16		len;
	bool		byval;
	char		align;

	get_typlenbyvalalign(type_oid::text, &len, &byval, &align);

	const Oid	oid = TypeCreate(InvalidOid, name, namespace_oid::public_, InvalidOid, 0,
								 role_oid::bootstrap_superuser, len, 'd', 'S', false, ',',
								 fn_oid::domain_in, fn_oid::textout, InvalidOid, InvalidOid,
								 InvalidOid, InvalidOid, InvalidOid, InvalidOid, false, InvalidOid,
								 type_oid::text, nullptr, nullptr, byval, align, 'x', -1, 0, false,
								 collation);

	CommandCounterIncrement();
	return oid;
}

TEST_F(CollationAssignmentTest, Domains)
{
	struct Case
	{
		Oid			domain_collation;
		Oid			arg_collation;
		Oid			expected;
	} cases[] = {
		{kExtra, kC, kExtra},		/* the domain's own collation, implicit */
		{kDefault, kC, kC},			/* the default: the argument's passes through */
		{kDefault, kDefault, kDefault},
	};
	int			n = 0;

	for (const Case &c : cases)
	{
		const std::string name = "vq_dom" + std::to_string(n++);
		CoerceToDomain *cd = makeNode(CoerceToDomain);

		cd->arg = (Expr *) column(c.arg_collation, 7);
		cd->resulttype = text_domain(name.c_str(), c.domain_collation);
		cd->resulttypmod = -1;
		cd->location = 10;

		/* compared with a column of the expected collation: anything else would conflict */
		OpExpr	   *cmp = bool_op((Node *) cd, column(c.expected, 13));

		assign_expr_collations(pstate_, (Node *) cmp);
		EXPECT_EQ(cd->resultcollid, c.expected) << name;
		EXPECT_EQ(cmp->inputcollid, c.expected) << name;
	}

	/* a passed-through conflict is stored as 0 */
	CoerceToDomain *cd = makeNode(CoerceToDomain);

	cd->arg = (Expr *) text_call(column(kC, 7), column(kPosix, 10));
	cd->resulttype = text_domain("vq_dom_conflict", kDefault);
	cd->resulttypmod = -1;
	cd->resultcollid = kC;
	assign_expr_collations(pstate_, (Node *) cd);
	EXPECT_EQ(cd->resultcollid, InvalidOid);
}

TEST_F(CollationAssignmentTest, AggregateOrderByArgumentsStandApart)
{
	/* agg(x ORDER BY y C, z POSIX): the ORDER BY-only entries are junk */
	Aggref	   *agg = makeNode(Aggref);

	agg->aggtype = type_oid::text;
	agg->args = lappend(lappend(lappend(NIL, makeTargetEntry((Expr *) column(kExtra, 7), 1, nullptr, false)),
								makeTargetEntry((Expr *) column(kC, 10), 2, nullptr, true)),
						makeTargetEntry((Expr *) column(kPosix, 13), 3, nullptr, true));
	agg->location = 7;

	CaughtError e = catch_error([&] { assign_expr_collations(pstate_, (Node *) agg); });

	EXPECT_FALSE(e.raised) << e.message;
	EXPECT_EQ(agg->inputcollid, kExtra);
	EXPECT_EQ(agg->aggcollid, kExtra);
}

TEST_F(CollationAssignmentTest, CaseResultsAndOperand)
{
	/* CASE op WHEN ... THEN a ELSE b END: the operand does not take part */
	CaseExpression *c = makeNode(CaseExpression);
	CaseWhenArm *arm = makeNode(CaseWhenArm);

	arm->expr = (Expr *) bool_op(column(kC, 7), column(kC, 10));
	arm->result = (Expr *) column(kDefault, 13);
	c->casetype = type_oid::text;
	c->arg = (Expr *) collate(column(kC, 16), kPosix, 16);
	c->args = lappend(NIL, arm);
	c->defresult = (Expr *) column(kExtra, 19);
	assign_expr_collations(pstate_, (Node *) c);
	EXPECT_EQ(c->casecollid, kExtra);

	/* results of two non-default collations: a conflict, stored as 0 */
	arm->result = (Expr *) column(kC, 13);
	assign_expr_collations(pstate_, (Node *) c);
	EXPECT_EQ(c->casecollid, InvalidOid);
}

TEST_F(CollationAssignmentTest, SubSelectAndQuery)
{
	/* a value sub-link takes its sub-select's first column's collation */
	Query	   *sub = makeNode(Query);

	sub->commandType = CMD_SELECT;
	sub->targetList = lappend(NIL, makeTargetEntry((Expr *) column(kExtra, 7), 1, nullptr, false));

	SubLink    *sublink = makeNode(SubLink);

	sublink->subLinkType = EXPR_SUBLINK;
	sublink->subselect = (Node *) sub;
	sublink->location = 7;

	FuncExpr   *call = text_call((Node *) sublink, column(kDefault, 10));

	assign_expr_collations(pstate_, (Node *) call);
	EXPECT_EQ(call->inputcollid, kExtra);

	/* a sub-select whose first column is junk reports nothing */
	static_cast<TargetEntry *>(list_nth(sub->targetList, 0))->resjunk = true;
	call = text_call((Node *) sublink, column(kDefault, 10));
	assign_expr_collations(pstate_, (Node *) call);
	EXPECT_EQ(call->inputcollid, kDefault);

	/*
	 * A whole query: each target entry on its own, the WHERE condition
	 * through the join tree (its comparison gets its input collation).
	 */
	Query	   *query = makeNode(Query);
	FuncExpr   *first = text_call(column(kC, 7), column(kDefault, 10));
	FuncExpr   *second = text_call(column(kPosix, 13), column(kDefault, 16));
	OpExpr	   *where = bool_op(column(kDefault, 19), column(kExtra, 22));

	query->commandType = CMD_SELECT;
	query->targetList = args_of((Node *) makeTargetEntry((Expr *) first, 1, nullptr, false),
								(Node *) makeTargetEntry((Expr *) second, 2, nullptr, false));
	query->jointree = makeFromExpr(NIL, (Node *) where);
	assign_query_collations(pstate_, query);
	EXPECT_EQ(first->funccollid, kC);
	EXPECT_EQ(second->funccollid, kPosix);
	EXPECT_EQ(where->inputcollid, kExtra);
}

/*
 * A query whose parts are all leaf target entries, or empty, or plain
 * relation references is left as it is; any one part holding more is
 * walked, whatever leaves stand beside it.  Each case puts one call in
 * one part of an otherwise leaf-only query and checks that the call got
 * its input collation.
 */
TEST_F(CollationAssignmentTest, LeafOnlyQueriesAndThePartsThatAreNot)
{
	enum class Part
	{
		last_target,
		where,
		join_condition,
		having,
		offset,
		limit,
		returning,
	};
	const Part	parts[] = {Part::last_target, Part::where, Part::join_condition, Part::having,
						   Part::offset, Part::limit, Part::returning};

	for (Part part : parts)
	{
		SCOPED_TRACE(static_cast<int>(part));

		Query	   *query = makeNode(Query);
		RangeTblRef *ref = makeNode(RangeTblRef);
		OpExpr	   *call = bool_op(column(kDefault, 7), column(kExtra, 10));

		ref->rtindex = 1;
		query->commandType = CMD_SELECT;
		query->targetList = args_of((Node *) makeTargetEntry((Expr *) input(Input::none, kDefault, 13),
															 1, nullptr, false),
									(Node *) makeTargetEntry((Expr *) column(kC, 16), 2, nullptr, false));
		query->jointree = makeFromExpr(lappend(NIL, ref), nullptr);
		switch (part)
		{
			case Part::last_target:
				query->targetList = lappend(query->targetList,
											makeTargetEntry((Expr *) call, 3, nullptr, false));
				break;
			case Part::where:
				query->jointree->quals = (Node *) call;
				break;
			case Part::join_condition:
				{
					JoinExpr   *join = makeNode(JoinExpr);

					join->larg = (Node *) ref;
					join->rarg = (Node *) ref;
					join->quals = (Node *) call;
					query->jointree->fromlist = lappend(NIL, join);
					break;
				}
			case Part::having:
				query->havingQual = (Node *) call;
				break;
			case Part::offset:
				query->limitOffset = (Node *) call;
				break;
			case Part::limit:
				query->limitCount = (Node *) call;
				break;
			case Part::returning:
				query->returningList = lappend(NIL, makeTargetEntry((Expr *) call, 1, nullptr, false));
				break;
		}
		assign_query_collations(pstate_, query);
		EXPECT_EQ(call->inputcollid, kExtra);
	}
}

}								/* namespace */
