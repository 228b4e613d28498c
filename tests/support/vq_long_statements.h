/*
 * vq_long_statements.h
 *	  The SQL of long and deep statements, for the tests and benchmarks of
 *	  what planning them costs: a chain of explicit joins, a nest of
 *	  subqueries in FROM, a nest of sub-selects.
 */
#ifndef VQ_LONG_STATEMENTS_H
#define VQ_LONG_STATEMENTS_H

#include <string>

/* A chain of n joins of one-row VALUES lists a0 .. an, each on the column x of the one before. */
inline std::string
vq_join_chain_sql(int n)
{
	std::string sql = "SELECT count(*) FROM (VALUES (1)) a0(x)";

	for (int i = 1; i <= n; i++)
		sql += " JOIN (VALUES (1)) a" + std::to_string(i) + "(x) ON a" + std::to_string(i - 1) + ".x = a" +
			std::to_string(i) + ".x";
	return sql;
}

/* SELECT * FROM (SELECT * FROM ... (SELECT 1 AS x) s0 ...) sn: n levels of subqueries. */
inline std::string
vq_nested_subqueries_sql(int n)
{
	std::string sql = "SELECT * FROM ";

	for (int i = 0; i < n; i++)
		sql += "(SELECT * FROM ";
	sql += "(SELECT 1 AS x) s0";
	for (int i = 0; i < n; i++)
		sql += ") s" + std::to_string(i + 1);
	return sql;
}

/* SELECT (SELECT (SELECT ... 1)): n sub-selects, each the only output of the one around it. */
inline std::string
vq_nested_sub_selects_sql(int n)
{
	std::string sql = "SELECT ";

	for (int i = 0; i < n; i++)
		sql += "(SELECT ";
	sql += "1";
	for (int i = 0; i < n; i++)
		sql += ")";
	return sql;
}

#endif							/* VQ_LONG_STATEMENTS_H */
