/*
 * parse_agg_test.cpp
 *	  On the catalog: the support-call expressions of an aggregate and the
 *	  primary-key test of grouping.  The SQL cases of aggregate and window
 *	  calls are in statement_agg_cte_test.cpp.
 */
#include "vq_analysis_harness.h"

#include <vector>

#include "catalog/vq_constraint_lookup.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "parser/parse_agg.h"

namespace
{

// Both tests call the parser's functions directly on nodes built by hand instead of analysing SQL,
// so type OIDs, table numbers and query levels can be chosen freely. The harness supplies the
// catalog; the class adds only the suite name.
class AggregateCallTest : public VqAnalysisTest
{
};

/* The support calls of an aggregate over placeholders of its types. */
TEST_F(AggregateCallTest, SupportCallExpressions)
{
	Oid			inputs[] = {type_oid::int4, type_oid::text};
	Expr	   *trans = nullptr;
	// Starts non-null on purpose: the first call passes 0 as the final function, and the check for
	// null then shows that the call itself cleared the pointer.
	Expr	   *final = reinterpret_cast<Expr *>(makeNullConst(type_oid::int4, -1, InvalidOid));

	// The transition call takes the state first and then each input, so state int8 with inputs
	// int4 and text gives parameters of types 20, 23 and 25.
	build_aggregate_fnexprs(inputs, 2, type_oid::int8, type_oid::numeric, 100, 1219, 0, &trans,
							&final);
	EXPECT_EQ(final, nullptr);
	EXPECT_EQ(vq_node_text_without_locations(trans),
			  "{FUNCEXPR :funcid 1219 :funcresulttype 20 :funcretset false :funcvariadic false "
			  ":funcformat 0 :funccollid 0 :inputcollid 100 :args ("
			  "{PARAM :paramkind 1 :paramid -1 :paramtype 20 :paramtypmod -1 :paramcollid 100} "
			  "{PARAM :paramkind 1 :paramid -1 :paramtype 23 :paramtypmod -1 :paramcollid 100} "
			  "{PARAM :paramkind 1 :paramid -1 :paramtype 25 :paramtypmod -1 :paramcollid 100})}");

	// A count of 0 leaves the state as the only argument, although inputs still holds two types.
	// The final function 1724 returns the aggregate's result type, 1700, but its argument keeps
	// the state type, 20.
	build_aggregate_fnexprs(inputs, 0, type_oid::int8, type_oid::numeric, 0, 1219, 1724, &trans,
							&final);
	EXPECT_EQ(vq_node_text_without_locations(trans),
			  "{FUNCEXPR :funcid 1219 :funcresulttype 20 :funcretset false :funcvariadic false "
			  ":funcformat 0 :funccollid 0 :inputcollid 0 :args ("
			  "{PARAM :paramkind 1 :paramid -1 :paramtype 20 :paramtypmod -1 :paramcollid 0})}");
	EXPECT_EQ(vq_node_text_without_locations(final),
			  "{FUNCEXPR :funcid 1724 :funcresulttype 1700 :funcretset false :funcvariadic false "
			  ":funcformat 0 :funccollid 0 :inputcollid 0 :args ("
			  "{PARAM :paramkind 1 :paramid -1 :paramtype 20 :paramtypmod -1 :paramcollid 0})}");
}

TEST_F(AggregateCallTest, FunctionalGroupingNeedsTheWholeImmediatePrimaryKey)
{
	const Oid	keyed = make_table("tk", {{"k1", type_oid::int4}, {"k2", type_oid::int4},
										  {"v", type_oid::text}});
	const Oid	deferred = make_table("tdk", {{"k", type_oid::int4}, {"v", type_oid::text}});
	const Oid	plain = make_table("tn", {{"k", type_oid::int4}});
	/* The key columns written out of order: the test must not depend on it. */
	const Oid	key = vq_test_catalog_add_primary_key("tk_pkey", keyed, {2, 1}, false);

	(void) vq_test_catalog_add_primary_key("tdk_pkey", deferred, {1}, true);

	// Each Var is labelled int4, even col(1, 3), which stands for the text column v. The cases
	// differ only in table number, column number and level.
	auto		col = [](uint32 varno, int16 attno, uint32 levelsup = 0) {
		return reinterpret_cast<Node *>(makeVar(varno, attno, type_oid::int4, -1, InvalidOid, levelsup));
	};
	struct FgCase
	{
		const char *name;
		Oid			relid;
		List	   *grouping;
		bool		expected;
	};
	// The check below is made for table number 1 at level 0, so col(2, 1) and col(1, 1, 1) do not
	// count as key columns even though their column numbers fit.
	const std::vector<FgCase> cases = {
		{"both key columns", keyed, lappend(lappend(NIL, col(1, 2)), col(1, 1)), true},
		{"both key columns among others", keyed,
		 lappend(lappend(lappend(NIL, col(1, 3)), col(1, 1)), col(1, 2)), true},
		{"one key column", keyed, lappend(NIL, col(1, 1)), false},
		{"key columns of another entry", keyed, lappend(lappend(NIL, col(2, 1)), col(2, 2)), false},
		{"key columns of another level", keyed, lappend(lappend(NIL, col(1, 1, 1)), col(1, 2, 1)), false},
		{"a deferrable key", deferred, lappend(NIL, col(1, 1)), false},
		{"no key", plain, lappend(NIL, col(1, 1)), false},
	};

	for (const FgCase &c : cases)
	{
		// Fresh for each case, so that the length check below counts only what this call added.
		List	   *deps = NIL;

		EXPECT_EQ(check_functional_grouping(c.relid, 1, 0, c.grouping, &deps), c.expected) << c.name;
		EXPECT_EQ(list_length(deps), c.expected ? 1 : 0) << c.name;
		if (c.expected && deps != NIL)
		{
			// Only cases on keyed expect true, so one constraint OID is enough here. A true case
			// on another table would need its own key to compare with.
			EXPECT_EQ(lfirst_oid(list_head(deps)), key) << c.name;
		}
	}
}

}								/* namespace */
