/*
 * plan_references_test.cpp
 *	  The fix-up of hand-built plans on the run's cluster: scan variables
 *	  follow the flat range table, non-projecting nodes refer to their
 *	  child's outputs, single-input nodes match their child's entries, and
 *	  the relation and function dependencies are recorded.
 */
#include "vq_test.h"
#include "../../utils/cache/fixture_session.h"

#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "nodes/vq_list.h"
#include "optimizer/plan_references.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/syscache.h"

namespace
{

// Builds small plan trees by hand, runs them through set_plan_references and then inspects the
// rewritten nodes together with the lists gathered on a shared PlannerGlobal. The helpers make a
// planner level, variables, target lists and scans, and tle_var reads a rewritten entry back.
// Levels made within one test point at the same glob, so each later call finds the range table
// already filled by the earlier ones. The nodes are changed in place, so the tests keep pointers
// to what they built and look at those afterwards.
class PlanReferencesTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		// An ASSERT failing inside the base SetUp only returns from that function, so the failure
		// has to be tested here to stop this one as well.
		ASSERT_FALSE(HasFatalFailure());
		begin();
		// Has to be set before level() is called, since level() stores this pointer in the root it
		// returns.
		glob = makeNode(PlannerGlobal);
	}

	/* A level whose range table holds nrels plain relations with OIDs 20001, 20002, ... */
	PlannerInfo *level(int nrels)
	{
		PlannerInfo *root = makeNode(PlannerInfo);

		root->glob = glob;
		root->parse = makeNode(Query);
		for (int i = 0; i < nrels; i++)
		{
			RangeTblEntry *rte = makeNode(RangeTblEntry);

			rte->rtekind = RTE_RELATION;
			// The OID is 20000 plus the one-based range table index, and the numbering restarts
			// for each level. Two levels on the same glob therefore name the same OIDs, and only
			// the position in the flat table tells their entries apart.
			rte->relid = 20001 + i;
			root->parse->rtable = lappend(root->parse->rtable, rte);
		}
		return root;
	}

	static Var *int4_var(uint32 varno, int16 attno)
	{
		Var		   *var = makeVar(varno, attno, type_oid::int4, -1, InvalidOid, 0);

		// The original relation and column start out equal to the current ones, so a test can see
		// whether a rewrite moved them along, kept them or cleared them.
		var->varnoold = varno;
		var->varoattno = attno;
		return var;
	}

	static List *tlist_of(std::initializer_list<Expr *> exprs)
	{
		List	   *tlist = NIL;
		// Result numbers start at 1, so the entry at zero-based list position n has resno n + 1,
		// the number a parent uses as varattno.
		int16		resno = 1;

		for (Expr *e : exprs)
			tlist = lappend(tlist, makeTargetEntry(e, resno++, nullptr, false));
		return tlist;
	}

	static SeqScan *seqscan(uint32 relid, List *tlist, List *qual)
	{
		SeqScan    *scan = makeNode(SeqScan);

		scan->scanrelid = relid;
		scan->targetlist = tlist;
		scan->qual = qual;
		return scan;
	}

	// Takes a zero-based list position. The result is null when the entry is not a Var, so an
	// expression that was left in place shows up as a failed null check instead of a bad cast.
	static Var *tle_var(List *tlist, int n)
	{
		Expr	   *e = static_cast<TargetEntry *>(list_nth(tlist, n))->expr;

		return IsA(e, Var) ? reinterpret_cast<Var *>(e) : nullptr;
	}

	PlannerGlobal *glob = nullptr;
};

TEST_F(PlanReferencesTest, ScanVarsFollowTheFlatRangeTable)
{
	(void) set_plan_references(level(10), seqscan(1, tlist_of({reinterpret_cast<Expr *>(int4_var(1, 1))}), NIL));
	// Ten entries in the flat table make the offset for the next level 10, which the numbers below
	// rest on.
	ASSERT_EQ(list_length(glob->finalrtable), 10);

	/* a level of three relations planned after those ten: an Append over its three scans */
	PlannerInfo *root = level(3);
	Append	   *append = makeNode(Append);

	for (uint32 i = 1; i <= 3; i++)
		append->appendplans = lappend(append->appendplans,
									  seqscan(i, tlist_of({reinterpret_cast<Expr *>(int4_var(i, 2))}), NIL));
	append->targetlist = tlist_of({reinterpret_cast<Expr *>(int4_var(1, 2))});

	Plan	   *fixed = set_plan_references(root, append);

	// The same Append comes back, so the pointers taken before the call still lead to the fixed
	// tree.
	ASSERT_EQ(fixed, append);
	ASSERT_EQ(list_length(glob->finalrtable), 13);
	for (uint32 i = 0; i < 3; i++)
	{
		SeqScan    *scan = static_cast<SeqScan *>(list_nth(append->appendplans, static_cast<int>(i)));
		Var		   *var = tle_var(scan->targetlist, 0);

		// Relation i + 1 of this level moves by the offset 10: the first scan goes from 1 to 11,
		// the last from 3 to 13.
		EXPECT_EQ(scan->scanrelid, 11 + i);
		ASSERT_NE(var, nullptr);
		EXPECT_EQ(var->varno, 11 + i);
		EXPECT_EQ(var->varnoold, 11 + i);
		// Range table indexes count from 1 but list_nth counts from 0, so varno 11 is found at
		// list position 10.
		EXPECT_EQ(static_cast<RangeTblEntry *>(list_nth(glob->finalrtable, static_cast<int>(10 + i)))->relid,
				  20001 + i);
	}

	/* the Append does not project: its list refers to its outputs by position */
	Var		   *out = tle_var(append->targetlist, 0);

	ASSERT_NE(out, nullptr);
	EXPECT_EQ(out->varno, OUTER_SIDE_VARNO);
	EXPECT_EQ(out->varattno, 1);
	// The Append's variable was relation 1, column 2. Its reference now names output 1, while the
	// original pair keeps the column and follows the offset, 1 + 10 = 11.
	EXPECT_EQ(out->varnoold, 11u);
	EXPECT_EQ(out->varoattno, 2);
	/* every relation entry is a dependency, scanned or not */
	EXPECT_EQ(list_length(glob->relationOids), 13);
}

TEST_F(PlanReferencesTest, NonProjectingNodesReferToChildOutputs)
{
	PlannerInfo *root = level(2);
	FuncExpr   *computed = makeFuncExpr(fn_oid::int4abs, type_oid::int4,
										lappend(NIL, int4_var(2, 1)), InvalidOid, InvalidOid,
										COERCE_EXPLICIT_CALL);
	SeqScan    *scan = seqscan(2, tlist_of({reinterpret_cast<Expr *>(int4_var(2, 3)),
										   reinterpret_cast<Expr *>(copyObject(computed))}), NIL);
	Sort	   *sort = makeNode(Sort);

	// The Sort needs a list of its own: entries are rewritten in place, and a shared list would
	// let the Sort's references overwrite the scan's variables.
	sort->targetlist = copyObject(scan->targetlist);
	sort->lefttree = scan;

	(void) set_plan_references(root, sort);

	struct Case
	{
		int			n;
		uint32		varnoold;
		int16		varoattno;
	};
	// Entry 0 was column 3 of relation 2, and the offset is 0 on an empty flat table, so its
	// origin stays 2 and 3. Entry 1 was a function call with no single column behind it, so its
	// origin is 0 and 0.
	const Case	cases[] = {{0, 2, 3}, {1, 0, 0}};

	for (const Case &c : cases)
	{
		Var		   *var = tle_var(sort->targetlist, c.n);

		ASSERT_NE(var, nullptr) << c.n;
		EXPECT_EQ(var->varno, OUTER_SIDE_VARNO) << c.n;
		EXPECT_EQ(var->varattno, c.n + 1) << c.n;
		EXPECT_EQ(var->varnoold, c.varnoold) << c.n;
		EXPECT_EQ(var->varoattno, c.varoattno) << c.n;
	}
	/* the scan below still names its relation */
	EXPECT_EQ(tle_var(scan->targetlist, 0)->varno, 2u);
}

TEST_F(PlanReferencesTest, SingleInputNodeMatchesChildEntries)
{
	PlannerInfo *root = level(1);
	FuncExpr   *computed = makeFuncExpr(fn_oid::int4abs, type_oid::int4,
										lappend(NIL, int4_var(1, 1)), InvalidOid, InvalidOid,
										COERCE_EXPLICIT_CALL);
	SeqScan    *scan = seqscan(1, tlist_of({reinterpret_cast<Expr *>(int4_var(1, 2)),
										   reinterpret_cast<Expr *>(copyObject(computed))}), NIL);
	Agg		   *agg = makeNode(Agg);

	// The Agg lists the same two expressions as its child in the opposite order, so a match by
	// position would give the wrong numbers.
	agg->targetlist = tlist_of({reinterpret_cast<Expr *>(copyObject(computed)),
								reinterpret_cast<Expr *>(int4_var(1, 2))});
	// Both copies of the computed expression carry the same sort/group reference: the first entry
	// here and the second entry of the child.
	static_cast<TargetEntry *>(lfirst(list_head(agg->targetlist)))->ressortgroupref = 1;
	static_cast<TargetEntry *>(lfirst(list_head(scan->targetlist)->next))->ressortgroupref = 1;
	agg->lefttree = scan;

	(void) set_plan_references(root, agg);

	Var		   *grouped = tle_var(agg->targetlist, 0);
	Var		   *plain = tle_var(agg->targetlist, 1);

	ASSERT_NE(grouped, nullptr);
	EXPECT_EQ(grouped->varno, OUTER_SIDE_VARNO);
	// The grouped expression is the child's second entry and the plain column its first, hence 2
	// here and 1 below.
	EXPECT_EQ(grouped->varattno, 2);
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(plain->varno, OUTER_SIDE_VARNO);
	EXPECT_EQ(plain->varattno, 1);

	/* a column the child does not emit is an internal error */
	Agg		   *bad = makeNode(Agg);

	// Asks for column 5 while the child emits only column 2, so no entry can match.
	bad->targetlist = tlist_of({reinterpret_cast<Expr *>(int4_var(1, 5))});
	bad->lefttree = seqscan(1, tlist_of({reinterpret_cast<Expr *>(int4_var(1, 2))}), NIL);
	PlannerInfo *badroot = level(1);
	CaughtError err = catch_error([&] { (void) set_plan_references(badroot, bad); });

	EXPECT_TRUE(err.raised);
	EXPECT_EQ(err.message, "variable not found in subplan target list");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INTERNAL_ERROR);
}

TEST_F(PlanReferencesTest, RecordsRelationAndFunctionDependencies)
{
	PlannerInfo *root = level(1);
	// A regclass constant holds a relation's OID as its value, so the plan depends on relation
	// 16384 without having a range table entry for it.
	Const	   *regclass_const = makeConst(type_oid::regclass, -1, InvalidOid, 4, ObjectIdGetDatum(16384), false,
										   true);
	FuncExpr   *builtin = makeFuncExpr(fn_oid::int4abs, type_oid::int4, lappend(NIL, int4_var(1, 1)),
									   InvalidOid, InvalidOid, COERCE_EXPLICIT_CALL);
	FuncExpr   *user = makeFuncExpr(16400, type_oid::int4, lappend(NIL, int4_var(1, 1)), InvalidOid,
									InvalidOid, COERCE_EXPLICIT_CALL);
	SeqScan    *scan = seqscan(1, NIL, lappend(lappend(lappend(NIL, regclass_const), builtin), user));

	(void) set_plan_references(root, scan);

	/* the scanned relation first, then the constant's */
	ASSERT_EQ(list_length(glob->relationOids), 2);
	EXPECT_EQ(list_nth_oid(glob->relationOids, 0), 20001u);
	EXPECT_EQ(list_nth_oid(glob->relationOids, 1), 16384u);
	// Two functions are called but one item is recorded: the built-in int4abs adds none, and the
	// function with OID 16400 does.
	ASSERT_EQ(list_length(glob->invalItems), 1);

	PlanInvalItem *item = static_cast<PlanInvalItem *>(lfirst(list_head(glob->invalItems)));

	EXPECT_EQ(item->cacheId, 42);
	// The item identifies the function by the hash of its cache key, so it is compared with the
	// hash the syscache computes for the same OID.
	EXPECT_EQ(item->hashValue, GetSysCacheHashValue(FunctionByOid, ObjectIdGetDatum(16400)));

	/* the same from an unplanned query */
	Query	   *query = makeNode(Query);
	List	   *rels = NIL;
	List	   *invals = NIL;

	query->rtable = level(2)->parse->rtable;
	// The call sits in the qual of the FROM expression, so finding it takes a walk through the
	// query tree and not just its range table.
	query->jointree = makeFromExpr(NIL, reinterpret_cast<Node *>(copyObject(user)));
	extract_query_dependencies(reinterpret_cast<Node *>(query), &rels, &invals);
	// The results come back in the two lists passed in: both relations of the new level, the
	// second being 20002, and the one function.
	ASSERT_EQ(list_length(rels), 2);
	EXPECT_EQ(list_nth_oid(rels, 1), 20002u);
	EXPECT_EQ(list_length(invals), 1);
}

/* Dependencies below target entries and inside the rows of a VALUES list are found as well. */
TEST_F(PlanReferencesTest, RecordsDependenciesInsideEntriesAndRows)
{
	PlannerInfo *root = level(1);
	auto		regclass_of = [](Oid relid) {
		return reinterpret_cast<Expr *>(makeConst(type_oid::regclass, -1, InvalidOid, 4,
												  ObjectIdGetDatum(relid), false, true));
	};
	FuncExpr   *user = makeFuncExpr(16400, type_oid::int4, NIL, InvalidOid, InvalidOid, COERCE_EXPLICIT_CALL);
	ValuesScan *scan = makeNode(ValuesScan);

	scan->scanrelid = 1;
	scan->targetlist = tlist_of({int4_var(1, 1), regclass_of(16384)});
	// Two rows: the first holds a variable, the second a regclass constant and the function call,
	// so the dependencies are found only if rows after the first are walked too.
	scan->values_lists = lappend(lappend(NIL, lappend(NIL, int4_var(1, 1))),
								 lappend(lappend(NIL, regclass_of(16385)), user));

	(void) set_plan_references(root, scan);

	// The order is the range table's relation, then the constant in the target list, then the one
	// in the rows.
	ASSERT_EQ(list_length(glob->relationOids), 3);
	EXPECT_EQ(list_nth_oid(glob->relationOids, 0), 20001u);
	EXPECT_EQ(list_nth_oid(glob->relationOids, 1), 16384u);
	EXPECT_EQ(list_nth_oid(glob->relationOids, 2), 16385u);
	ASSERT_EQ(list_length(glob->invalItems), 1);
	EXPECT_EQ(static_cast<PlanInvalItem *>(lfirst(list_head(glob->invalItems)))->hashValue,
			  GetSysCacheHashValue(FunctionByOid, ObjectIdGetDatum(16400)));
}

/*
 * The flat range table holds a table's entry itself and a VALUES entry
 * without its rows; an entry with expressions of its own is copied without
 * them, and its query keeps them.
 */
TEST_F(PlanReferencesTest, FlatEntriesAreSharedOnlyWhenNothingIsLeftOut)
{
	PlannerInfo *root = level(1);
	RangeTblEntry *table = static_cast<RangeTblEntry *>(lfirst(list_head(root->parse->rtable)));
	RangeTblEntry *function = makeNode(RangeTblEntry);
	RangeTblEntry *values = makeNode(RangeTblEntry);
	Node	   *call = reinterpret_cast<Node *>(makeFuncExpr(fn_oid::int4abs, type_oid::int4, NIL, InvalidOid,
															 InvalidOid, COERCE_EXPLICIT_CALL));
	List	   *types = lappend_oid(NIL, type_oid::int4);
	List	   *rows = lappend(NIL, lappend(NIL, int4_var(1, 1)));

	function->rtekind = RTE_FUNCTION;
	function->funcexpr = call;
	function->funccoltypes = types;
	values->rtekind = RTE_VALUES;
	values->values_lists = rows;
	values->values_collations = lappend_oid(NIL, InvalidOid);
	root->parse->rtable = lappend(lappend(root->parse->rtable, function), values);

	(void) set_plan_references(root, seqscan(1, NIL, NIL));

	ASSERT_EQ(list_length(glob->finalrtable), 3);
	// The comparison is of pointers: the flat table holds the very entry of the query, not an
	// equal copy.
	EXPECT_EQ(list_nth(glob->finalrtable, 0), table);

	auto	   *flat_function = static_cast<RangeTblEntry *>(list_nth(glob->finalrtable, 1));

	EXPECT_NE(flat_function, function);
	EXPECT_EQ(flat_function->rtekind, RTE_FUNCTION);
	EXPECT_EQ(flat_function->funcexpr, nullptr);
	EXPECT_EQ(flat_function->funccoltypes, NIL);
	// The query's own entry must still have its expression and type list after the copy was
	// stripped of them.
	EXPECT_EQ(function->funcexpr, call);
	EXPECT_EQ(function->funccoltypes, types);

	auto	   *flat_values = static_cast<RangeTblEntry *>(list_nth(glob->finalrtable, 2));

	EXPECT_EQ(flat_values->rtekind, RTE_VALUES);
	EXPECT_EQ(flat_values->values_lists, NIL);
	EXPECT_EQ(flat_values->values_collations, NIL);
}

TEST_F(PlanReferencesTest, RemovesSubqueryScanThatDoesNothing)
{
	struct Case
	{
		const char *name;
		bool		with_qual;
		bool		swapped;
		bool		removed;
	};
	// A scan goes away only if it neither filters nor reorders. Even a constant true qual is
	// enough to keep it.
	const Case	cases[] = {
		{"columns in order, no qual", false, false, true},
		{"with a qual", true, false, false},
		{"columns in another order", false, true, false},
	};

	for (const Case &c : cases)
	{
		// Each case needs a fresh glob, as entries left from the case before would shift the
		// offsets and the count checked below. It comes before level() so that both roots pick it
		// up.
		glob = makeNode(PlannerGlobal);

		PlannerInfo *root = level(0);
		PlannerInfo *subroot = level(1);
		RangeTblEntry *sub = makeNode(RangeTblEntry);

		sub->rtekind = RTE_SUBQUERY;
		// The entry and the sub-level's root share one Query, so the relation reached through
		// either is the same.
		sub->subquery = subroot->parse;
		root->parse->rtable = lappend(NIL, sub);

		SeqScan    *inner = seqscan(1, tlist_of({reinterpret_cast<Expr *>(int4_var(1, 1)),
											   reinterpret_cast<Expr *>(int4_var(1, 2))}), NIL);
		RelOptInfo *rel = makeNode(RelOptInfo);

		rel->relid = 1;
		rel->rtekind = RTE_SUBQUERY;
		rel->subroot = subroot;
		rel->subplan = inner;
		// The array is indexed by relid, which starts at 1, so one relation takes two slots, and
		// slot 0 stays null from palloc0.
		root->base_rel_array = static_cast<RelOptInfo **>(palloc0(2 * sizeof(RelOptInfo *)));
		root->base_rel_array[1] = rel;
		root->base_rel_array_size = 2;

		SubqueryScan *sscan = makeNode(SubqueryScan);

		sscan->scanrelid = 1;
		// The same plan node as in the RelOptInfo, which lets the check below recognise a removed
		// scan by pointer.
		sscan->subplan = inner;
		sscan->targetlist = c.swapped ? tlist_of({reinterpret_cast<Expr *>(int4_var(1, 2)),
												  reinterpret_cast<Expr *>(int4_var(1, 1))})
									  : tlist_of({reinterpret_cast<Expr *>(int4_var(1, 1)),
												  reinterpret_cast<Expr *>(int4_var(1, 2))});
		// Only the outer entry gets a name; the inner entries are built without one. The name can
		// thus reach the inner plan only by being carried over when the scan is removed.
		static_cast<TargetEntry *>(lfirst(list_head(sscan->targetlist)))->resname = pstrdup("x");
		if (c.with_qual)
			sscan->qual = lappend(NIL, makeBoolConst(true, false));

		Plan	   *fixed = set_plan_references(root, sscan);

		EXPECT_EQ(fixed == inner, c.removed) << c.name;
		/* the sub-level's relation goes after the subquery entry */
		EXPECT_EQ(list_length(glob->finalrtable), 2) << c.name;
		// The subquery's entry is number 1 in the flat table, so the inner relation moves from 1
		// to 2, whether or not the scan above it is kept.
		EXPECT_EQ(inner->scanrelid, 2u) << c.name;
		if (c.removed)
		{
			EXPECT_STREQ(static_cast<TargetEntry *>(lfirst(list_head(inner->targetlist)))->resname, "x");
		}
	}
}

}								/* namespace */
