/*
 * exec_nodes_sql_test.cpp
 *	  The Result node and the VALUES scan run from SQL, planned and
 *	  executed into a recording receiver: constant rows, conditions the
 *	  planner turns into a one-time test, VALUES lists with nulls and
 *	  computed columns, an error raised while a row is evaluated.
 */
#include "vq_analysis_harness.h"
#include "vq_test_block_count.h"

#include <string>

#include "tcop/dest.h"
#include "utils/guc.h"

namespace
{

class ExecNodesSqlTest : public VqAnalysisTest
{
};

}								/* namespace */

TEST_F(ExecNodesSqlTest, ResultAndValuesFromSql)
{
	expect_execute_cases({
		{"SELECT 1 WHERE false", "?column?:integer"},
		{"SELECT 1 AS x WHERE 1 = 2", "x:integer"},
		{"SELECT 'a'::text AS t, 2 AS n WHERE true", "t:text | n:integer\na | 2"},
		{"VALUES (1), (NULL), (3)", "column1:integer\n1\nNULL\n3"},
		{"SELECT * FROM (VALUES (1, 'a'), (2, 'b')) v(n, t)", "n:integer | t:text\n1 | a\n2 | b"},
		{"VALUES (1 + 1, 'x' || 'y'), (3, NULL)", "column1:integer | column2:text\n2 | xy\n3 | NULL"},
		{"SELECT t FROM (VALUES (1, 'a'), (2, 'b')) v(n, t) WHERE false", "t:text"},
		{"VALUES (1 / 0)", "ERROR 22012: division by zero"},
	});
}

/*
 * Rows of constants are read from the plan as they are; a row with
 * anything left to evaluate (a volatile call, a column of an outer row) is
 * evaluated in the rows' own memory, made when the first such row comes,
 * also after constant rows and again on every rescan.  Columns without an
 * alias are named by their position, past one digit too.  The scan shares
 * the result's descriptor only when its row type is the same.  A VALUES list
 * read with a condition or beside another entry takes the planner's general
 * steps, which apply the condition and make the join, and so does a lone
 * entry of another kind.
 */
TEST_F(ExecNodesSqlTest, ValuesRowsOfConstantsAndRowsToEvaluate)
{
	expect_execute_cases({
		{"VALUES ('a', 1), (repeat('b', 2 + (random() * 0)::int), 2), ('c', 3)",
		 "column1:text | column2:integer\na | 1\nbb | 2\nc | 3"},
		{"VALUES (repeat('x', 1 + (random() * 0)::int)), ('y'), (NULL)", "column1:text\nx\ny\nNULL"},
		{"SELECT a, x FROM (VALUES (1), (2)) t(a), LATERAL (VALUES (a * 10), (5), (a + 100)) v(x)",
		 "a:integer | x:integer\n1 | 10\n1 | 5\n1 | 101\n2 | 20\n2 | 5\n2 | 102"},
		{"VALUES (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11)",
		 "column1:integer | column2:integer | column3:integer | column4:integer | column5:integer | "
		 "column6:integer | column7:integer | column8:integer | column9:integer | column10:integer | "
		 "column11:integer\n1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 | 11"},
		{"VALUES (1, 'a'), (2.5, NULL), (3, 'c')", "column1:numeric | column2:text\n1 | a\n2.5 | NULL\n3 | c"},
		/* a row type unlike the result's keeps a descriptor of its own */
		{"SELECT b FROM (VALUES (1, 'x'), (2, 'y')) v(a, b)", "b:text\nx\ny"},
		{"SELECT a::text || 'x' FROM (VALUES (1), (22)) v(a)", "?column?:text\n1x\n22x"},
		/* a lone VALUES list is planned directly only without a condition and without a second entry */
		{"SELECT a FROM (VALUES (1), (2), (3)) v(a) WHERE a > 1", "a:integer\n2\n3"},
		{"SELECT a, b FROM (VALUES (1), (2)) v(a), (VALUES ('x')) w(b)", "a:integer | b:text\n1 | x\n2 | x"},
		/* nor is a lone entry of another kind */
		{"SELECT g FROM generate_series(1, 2) g", "g:integer\n1\n2"},
		{"SELECT count(*) FROM vq_class WHERE relname = 'vq_class'", "count:bigint\n1"},
		{"VALUES (1), ('x')", "ERROR 22P02: invalid input syntax for integer: \"x\"\nPOSITION: 14"},
		{"VALUES (1, 2), (3)", "ERROR 42601: VALUES lists must all be the same length\nPOSITION: 17"},
	});
}

/*
 * Each row of a set in the target list gets fresh per-row memory, while the
 * set calls keep what they were called with: by-reference arguments, a set
 * as the argument of another set, values computed over the rows.
 */
TEST_F(ExecNodesSqlTest, SetsInTheTargetListKeepTheirArgumentsAcrossRows)
{
	expect_execute_cases({
		{"SELECT generate_series(1::int8, generate_series(1::int8, 3::int8)) AS n",
		 "n:bigint\n1\n1\n2\n1\n2\n3"},
		{"SELECT generate_series(10000000000, 10000000002) + 1 AS n, 'r' || generate_series(1, 3)::text AS t",
		 "n:bigint | t:text\n10000000001 | r1\n10000000002 | r2\n10000000003 | r3"},
		{"SELECT regexp_matches('a1b22' || 'c333', '([a-z])([0-9]+)', 'g') AS m",
		 "m:text[]\n{a,1}\n{b,22}\n{c,333}"},
	});

	/* A materialised set larger than work_mem is read back from its file, row by row. */
	std::string doc;
	std::string expected = "e:json";

	for (int i = 0; i < 4000; i++)
	{
		const std::string element = "\"v" + std::to_string(i) + "\"";

		doc += (i > 0 ? "," : "") + element;
		expected += "\n" + element;
	}

	const int	saved_work_mem = work_mem;

	work_mem = 64;
	EXPECT_EQ(execute_statement(("SELECT json_array_elements('[" + doc + "]') AS e").c_str()), expected);
	work_mem = saved_work_mem;
}

/*
 * A long set in the target list holds no more memory than a short one: its
 * by-reference results and the values computed from them are freed row by
 * row, not at the end of the statement.
 */
TEST_F(ExecNodesSqlTest, SetsInTheTargetListDoNotPileUpResults)
{
	struct Case
	{
		const char *what;
		const char *sql;			/* %d: the number of rows */
	} cases[] = {
		{"bigint series", "SELECT generate_series(1::int8, %d::int8)"},
		{"text over a series", "SELECT 'row ' || generate_series(1, %d)::text"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);

		auto peak_of = [&](int rows) {
			char		sql[200];

			snprintf(sql, sizeof(sql), c.sql, rows);

			VqBlockCounter counter;

			EXPECT_EQ(execute_statement(sql, None_Receiver), "");
			return counter.peak();
		};
		const Size	short_set = peak_of(1000);
		const Size	long_set = peak_of(200000);

		/* Kept to the end, 199,000 more results would take more than 4 MB. */
		EXPECT_LT(long_set, short_set + 512 * 1024) << short_set << " bytes for 1,000 rows, " << long_set
			<< " for 200,000";
	}
}
