/*
 * parse_agg_test.cpp
 *	  Aggregate and window-function calls through the analysis harness:
 *	  where they may stand, nesting, the level an aggregate belongs to, the
 *	  window a call runs over; and, on the catalog, the support-call
 *	  expressions of an aggregate and the primary-key test of grouping.
 *
 * An analysed tree is checked by the node texts it must show, in order;
 * an error by its whole report.
 */
#include "vq_analysis_harness.h"

#include <string>
#include <vector>

#include "catalog/vq_constraint_lookup.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "parser/parse_agg.h"

namespace
{

struct Case
{
	const char *sql;
	std::vector<const char *> shows;	/* fragments of the tree, in order; empty: an error */
	const char *error;			/* the whole report of an error */
};

class AggregateCallTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		make_case_tables();
	}

	void run(const std::vector<Case> &cases)
	{
		for (const Case &c : cases)
		{
			const std::string out = analyze(c.sql);

			if (c.error != nullptr)
			{
				EXPECT_EQ(out, c.error) << c.sql;
				continue;
			}
			EXPECT_EQ(out.rfind("ERROR", 0), std::string::npos) << c.sql << "\n" << out;

			size_t		from = 0;

			for (const char *fragment : c.shows)
			{
				const size_t at = out.find(fragment, from);

				EXPECT_NE(at, std::string::npos) << c.sql << "\n  missing (in order): " << fragment
					<< "\n" << out;
				if (at != std::string::npos)
					from = at + strlen(fragment);
			}
		}
	}
};

TEST_F(AggregateCallTest, PlacementAndNesting)
{
	run({
		/* allowed in the select list, refused in WHERE with the clause's name */
		{"SELECT count(*) FROM vq_class", {"{AGGREF :aggfnoid 2803 ", ":agglevelsup 0"}, nullptr},
		{"SELECT count(*) FROM vq_class WHERE count(*) > 0", {},
		 "ERROR 42803: aggregate functions are not allowed in WHERE\nPOSITION: 37"},
		/* the arguments become numbered, unnamed entries */
		{"SELECT max(a) FROM t2",
		 {"{AGGREF ", ":args ({TARGETENTRY :expr {VAR :varno 1 :varattno 1 ", ":resno 1 :resname <> ",
		  ":agglevelsup 0"},
		 nullptr},
		{"SELECT sum(sum(1))", {},
		 "ERROR 42803: aggregate function calls cannot be nested\nPOSITION: 12"},
		{"SELECT max(a) FROM t2 WHERE sum(a) > 0", {},
		 "ERROR 42803: aggregate functions are not allowed in WHERE\nPOSITION: 29"},
		{"SELECT sum(sum(1) OVER ())", {},
		 "ERROR 42803: aggregate function calls cannot contain window function calls\nPOSITION: 12"},
		/* window functions: refused in WHERE (42P20), not nestable */
		{"SELECT a FROM t2 WHERE sum(a) OVER () > 1", {},
		 "ERROR 42P20: window functions are not allowed in WHERE\nPOSITION: 24"},
		{"SELECT sum(sum(a) OVER ()) OVER () FROM t2", {},
		 "ERROR 42P20: window function calls cannot be nested\nPOSITION: 12"},
		{"SELECT count(*) OVER w FROM t2", {},
		 "ERROR 42704: window \"w\" does not exist\nPOSITION: 22"},
	});
}

TEST_F(AggregateCallTest, EquivalentWindowsShareOneEntry)
{
	run({
		/* the same raw specification twice: one window; a different one: the next */
		{"SELECT max(a) OVER (PARTITION BY a), count(*) OVER (PARTITION BY a), "
		 "count(*) OVER (PARTITION BY b), sum(a) OVER () FROM t2",
		 {"{WINDOWFUNC ", ":winref 1 ", "{WINDOWFUNC ", ":winref 1 ", "{WINDOWFUNC ", ":winref 2 ",
		  "{WINDOWFUNC ", ":winref 3 "},
		 nullptr},
	});
}

/* The support calls of an aggregate over placeholders of its types. */
TEST_F(AggregateCallTest, SupportCallExpressions)
{
	Oid			inputs[] = {type_oid::int4, type_oid::text};
	Expr	   *trans = nullptr;
	Expr	   *final = reinterpret_cast<Expr *>(makeNullConst(type_oid::int4, -1, InvalidOid));

	build_aggregate_fnexprs(inputs, 2, type_oid::int8, type_oid::numeric, 100, 1219, 0, &trans,
							&final);
	EXPECT_EQ(final, nullptr);
	EXPECT_EQ(vq_node_text_without_locations(trans),
			  "{FUNCEXPR :funcid 1219 :funcresulttype 20 :funcretset false :funcvariadic false "
			  ":funcformat 0 :funccollid 0 :inputcollid 100 :args ("
			  "{PARAM :paramkind 1 :paramid -1 :paramtype 20 :paramtypmod -1 :paramcollid 100} "
			  "{PARAM :paramkind 1 :paramid -1 :paramtype 23 :paramtypmod -1 :paramcollid 100} "
			  "{PARAM :paramkind 1 :paramid -1 :paramtype 25 :paramtypmod -1 :paramcollid 100})}");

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
	const Oid	key = 45900;

	/* The key columns written out of order: the test must not depend on it. */
	vq_test_catalog_add_primary_key(key, "tk_pkey", keyed, {2, 1}, false);
	vq_test_catalog_add_primary_key(45901, "tdk_pkey", deferred, {1}, true);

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
		List	   *deps = NIL;

		EXPECT_EQ(check_functional_grouping(c.relid, 1, 0, c.grouping, &deps), c.expected) << c.name;
		EXPECT_EQ(list_length(deps), c.expected ? 1 : 0) << c.name;
		if (c.expected && deps != NIL)
		{
			EXPECT_EQ(lfirst_oid(list_head(deps)), key) << c.name;
		}
	}
}

}								/* namespace */
