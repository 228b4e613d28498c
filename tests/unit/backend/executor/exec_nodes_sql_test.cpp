/*
 * exec_nodes_sql_test.cpp
 *	  The Result node and the VALUES scan run from SQL, planned and
 *	  executed into a recording receiver: constant rows, conditions the
 *	  planner turns into a one-time test, VALUES lists with nulls and
 *	  computed columns, an error raised while a row is evaluated.
 */
#include "vq_analysis_harness.h"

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
