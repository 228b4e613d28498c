/*
 * statement_agg_cte_test.cpp
 *	  Aggregates, grouping, windows and WITH through whole statement
 *	  analysis: where aggregate and window calls may stand and nesting,
 *	  the level an aggregate belongs to, the grouping rule (with
 *	  expressions, join aliases, primary keys and sub-selects), aggregate
 *	  ORDER BY and DISTINCT, windows shared with the WINDOW clause, and the
 *	  order, recursion and columns of WITH queries.
 *
 * An analysed Query is checked by the node texts it must show, in order;
 * an error by its whole report.
 */
#include "vq_analysis_harness.h"

#include <cstring>
#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"

namespace
{

struct Case
{
	const char *sql;
	std::vector<const char *> shows;	/* fragments of the Query, in order; empty: an error */
	const char *error;			/* the whole report of an error */
};

class StatementAggCteTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		make_case_tables();
		keyed_ = make_table("tk", {{"k", type_oid::int4}, {"v", type_oid::text}});
		key_deps_ = ":constraintDeps (o " +
			std::to_string(vq_test_catalog_add_primary_key("tk_pkey", keyed_, {1}, false)) + ")";
		(void) make_table("tj", {{"a", type_oid::int4}, {"z", type_oid::int4}});
	}

	void run(const std::vector<Case> &cases)
	{
		for (const Case &c : cases)
		{
			const std::string out = analyze_statement(c.sql);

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

	Oid			keyed_ = InvalidOid;
	std::string key_deps_;		/* the query's dependency on the primary key of tk */
};

TEST_F(StatementAggCteTest, PlacementAndNesting)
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

TEST_F(StatementAggCteTest, EquivalentWindowsShareOneEntry)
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

TEST_F(StatementAggCteTest, AggregateLevelsAndPlaces)
{
	run({
		/* an aggregate over only the outer query's column belongs to it: refused in its WHERE */
		{"SELECT a FROM t2 WHERE a > (SELECT max(t2.a) FROM vq_class)", {},
		 "ERROR 42803: aggregate functions are not allowed in WHERE\nPOSITION: 36"},
		/* over the sub-select's own column it belongs to the sub-select */
		{"SELECT a FROM t2 WHERE a > (SELECT max(relnatts) FROM vq_class)",
		 {":hasAggs false", "{SUBLINK ", ":hasAggs true", "{AGGREF ", ":agglevelsup 0"}, nullptr},
		{"SELECT count(*) FROM t2 HAVING count(*) > 1 ORDER BY count(*)",
		 {":hasAggs true", ":havingQual {OPEXPR ", "{AGGREF :aggfnoid 2803 ", ":sortClause ({SORTGROUPCLAUSE "},
		 nullptr},
		{"SELECT count(*) OVER (ROWS count(*) PRECEDING) FROM t2", {},
		 "ERROR 42803: aggregate functions are not allowed in window ROWS\nPOSITION: 28"},
		{"SELECT count(*) OVER (PARTITION BY count(*)) FROM t2",
		 {":hasAggs true :hasWindowFuncs true", "{WINDOWFUNC :winfnoid 2803 "}, nullptr},
		/* a window function over an aggregate of the same level */
		{"SELECT sum(count(*)) OVER () FROM t2",
		 {"{WINDOWFUNC :winfnoid 2107 ", "{AGGREF :aggfnoid 2803 "}, nullptr},
		{"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT count(*)::int4 FROM t) SELECT * FROM t", {},
		 "ERROR 42P19: aggregate functions are not allowed in a recursive query's recursive term\nPOSITION: 51"},
	});
}

TEST_F(StatementAggCteTest, AggregateOrderAndDistinct)
{
	run({
		/* an ORDER BY item that is no argument: a hidden entry numbered after the arguments */
		{"SELECT max(a ORDER BY b) FROM t2",
		 {"{AGGREF :aggfnoid 2116 ", ":args ({TARGETENTRY :expr {VAR :varno 1 :varattno 1 ", ":resno 1 ",
		  ":resjunk false", "{TARGETENTRY :expr {VAR :varno 1 :varattno 2 ", ":resno 2 ", ":resjunk true",
		  ":aggorder ({SORTGROUPCLAUSE "},
		 nullptr},
		{"SELECT count(DISTINCT a ORDER BY b) FROM t2", {},
		 "ERROR 42P10: in an aggregate with DISTINCT, ORDER BY expressions must appear in argument list\n"
		 "POSITION: 34"},
		{"SELECT count(DISTINCT a) FROM t2",
		 {"{AGGREF :aggfnoid 2147 ", ":aggdistinct ({SORTGROUPCLAUSE "}, nullptr},
	});
}

TEST_F(StatementAggCteTest, GroupingRule)
{
	run({
		{"SELECT a + 1 FROM t2 GROUP BY a + 1", {":groupClause ({SORTGROUPCLAUSE "}, nullptr},
		{"SELECT a FROM t2 GROUP BY a + 1", {},
		 "ERROR 42803: column \"t2.a\" must appear in the GROUP BY clause or be used in an aggregate function\n"
		 "POSITION: 8"},
		{"SELECT a, b FROM t2 GROUP BY a", {},
		 "ERROR 42803: column \"t2.b\" must appear in the GROUP BY clause or be used in an aggregate function\n"
		 "POSITION: 11"},
		/* grouped by the primary key: the other columns depend on it, and so does the query */
		{"SELECT k, v FROM tk GROUP BY k", {key_deps_.c_str()}, nullptr},
		{"SELECT (SELECT b FROM vq_class LIMIT 1) FROM t2 GROUP BY a", {},
		 "ERROR 42803: subquery uses ungrouped column \"t2.b\" from outer query\nPOSITION: 16"},
		/* the merged column of USING stands for t2.a */
		{"SELECT a FROM t2 JOIN tj USING (a) GROUP BY t2.a", {":groupClause ({SORTGROUPCLAUSE "}, nullptr},
	});
}

TEST_F(StatementAggCteTest, InlineWindowSharesTheNamedOne)
{
	const char *sql = "SELECT count(*) OVER w, sum(a) OVER (PARTITION BY a) FROM t2 WINDOW w AS (PARTITION BY a)";

	run({{sql, {"{WINDOWFUNC :winfnoid 2803 ", ":winref 1 ", "{WINDOWFUNC ", ":winref 1 ",
				":windowClause ({WINDOWCLAUSE :name w "}, nullptr}});

	const std::string out = analyze_statement(sql);
	size_t		count = 0;

	for (size_t at = out.find("{WINDOWCLAUSE"); at != std::string::npos; at = out.find("{WINDOWCLAUSE", at + 1))
		count++;
	EXPECT_EQ(count, 1u) << out;
}

TEST_F(StatementAggCteTest, WithOrderRecursionAndColumns)
{
	run({
		/* only z is ready: swapped to the front, then y before x */
		{"WITH RECURSIVE x AS (SELECT * FROM z), y AS (SELECT * FROM z), z AS (SELECT 1) SELECT 1",
		 {":cteList ({COMMONTABLEEXPR :ctename z ", "{COMMONTABLEEXPR :ctename y ",
		  "{COMMONTABLEEXPR :ctename x "},
		 nullptr},
		{"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t WHERE n < 10) SELECT * FROM t",
		 {"{COMMONTABLEEXPR :ctename t ", ":cterecursive true", ":ctecolnames (\"n\") :ctecoltypes (o 23) "},
		 nullptr},
		/* an untyped non-recursive column is text */
		{"WITH RECURSIVE t(n) AS (SELECT 'a' UNION ALL SELECT n FROM t) SELECT * FROM t",
		 {":cterecursive true", ":ctecoltypes (o 25) :ctecoltypmods (i -1) :ctecolcollations (o 100)"}, nullptr},
		{"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n::int8 FROM t) SELECT * FROM t", {},
		 "ERROR 42804: recursive query \"t\" column 1 has type integer in non-recursive term but type bigint overall\n"
		 "HINT: Cast the output of the non-recursive term to the correct type.\nPOSITION: 32"},
		/* the self-reference under INTERSECT without ALL, and on the left of a LEFT JOIN */
		{"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL (SELECT n FROM t INTERSECT SELECT 1)) SELECT * FROM t",
		 {":cterecursive true"}, nullptr},
		{"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT t.n FROM t LEFT JOIN t2 ON true) SELECT * FROM t",
		 {":cterecursive true"}, nullptr},
		/* the nested WITH query of the same name is neither a dependency nor a self-reference */
		{"WITH RECURSIVE t AS (SELECT * FROM (WITH t AS (SELECT 1) SELECT * FROM t) s) SELECT * FROM t",
		 {"{COMMONTABLEEXPR :ctename t ", "{COMMONTABLEEXPR :ctename t ", ":cterecursive false",
		  ":cterecursive false"},
		 nullptr},
		{"SELECT * FROM (WITH d AS (DELETE FROM t2 RETURNING a) SELECT * FROM d) s", {},
		 "ERROR 0A000: WITH clause containing a data-modifying statement must be at the top level\nPOSITION: 21"},
		{"WITH d AS (DELETE FROM t2 RETURNING a) SELECT * FROM d",
		 {":hasModifyingCTE true", "{COMMONTABLEEXPR :ctename d ", ":commandType 4 ", ":canSetTag false",
		  ":ctecolnames (\"a\") :ctecoltypes (o 23) "},
		 nullptr},
		{"WITH w(x, y) AS (SELECT 1) SELECT * FROM w", {},
		 "ERROR 42P10: WITH query \"w\" has 1 columns available but 2 columns specified\nPOSITION: 6"},
		{"WITH w(x) AS (SELECT 1 AS p, 2 AS q) SELECT * FROM w",
		 {":ctecolnames (\"x\" \"q\") :ctecoltypes (o 23 23) "}, nullptr},
	});
}

}								/* namespace */
