/*
 * name_space_sql_test.cpp
 *	  Table and column names of SELECT statements resolved through the
 *	  range table and the name space, on the harness's case tables: FROM
 *	  items that conflict or not, column aliases, dropped and system
 *	  columns, qualified and unqualified references, and the reports of
 *	  what cannot be resolved, with their hints and positions.
 */
#include "vq_analysis_harness.h"

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"

namespace
{

namespace ty = type_oid;

using NameSpaceSqlTest = VqAnalysisTest;

/* One column Var of the analysed target list. */
struct VarSeen
{
	int			varno;
	int			varattno;
	Oid			vartype;
};

std::string
var_text(const VarSeen &v)
{
	return "{VAR :varno " + std::to_string(v.varno) + " :varattno " + std::to_string(v.varattno) +
		" :vartype " + std::to_string(v.vartype) + " ";
}

size_t
count_of(const std::string &text, const std::string &what)
{
	size_t		n = 0;

	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		n++;
	return n;
}

}								/* namespace */

TEST_F(NameSpaceSqlTest, FromItemsAndReferences)
{
	make_case_tables();

	const struct
	{
		const char *sql;
		const char *error;		/* the whole report; null: analysed */
		std::vector<VarSeen> vars;	/* the target list's Vars, in order */
	}			cases[] = {
		/* FROM items of one name */
		{"SELECT a FROM t2, t2", "ERROR 42712: table name \"t2\" specified more than once", {}},
		{"SELECT 1 FROM t2 x, td x", "ERROR 42712: table name \"x\" specified more than once", {}},
		{"SELECT 1 FROM t2 x, s2.t2 x", "ERROR 42712: table name \"x\" specified more than once", {}},
		{"SELECT 1 FROM t2, td t2", "ERROR 42712: table name \"t2\" specified more than once", {}},
		/* one name in two schemas: accepted, told apart by schema only */
		{"SELECT public.t2.a, s2.t2.c FROM t2, s2.t2", nullptr, {{1, 1, ty::int4}, {2, 1, ty::int4}}},
		{"SELECT b, d FROM t2, s2.t2", nullptr, {{1, 2, ty::text}, {2, 2, ty::int4}}},
		{"SELECT t2.a FROM t2, s2.t2", "ERROR 42P09: table reference \"t2\" is ambiguous\nPOSITION: 8", {}},
		/* column aliases */
		{"SELECT p FROM t2 AS x(p, q, r)",
		 "ERROR 42P10: table \"x\" has 2 columns available but 3 columns specified", {}},
		{"SELECT x.p, x.b FROM t2 x(p)", nullptr, {{1, 1, ty::int4}, {1, 2, ty::text}}},
		{"SELECT a FROM t2 x(p)", "ERROR 42703: column \"a\" does not exist\nPOSITION: 8", {}},
		/* a dropped column keeps its number and has no name */
		{"SELECT c FROM td", nullptr, {{1, 3, ty::text}}},
		{"SELECT gone FROM td", "ERROR 42703: column \"gone\" does not exist\nPOSITION: 8", {}},
		{"SELECT y FROM td AS z(x, y)", nullptr, {{1, 3, ty::text}}},
		{"SELECT 1 FROM td AS z(x, y, w)",
		 "ERROR 42P10: table \"z\" has 2 columns available but 3 columns specified", {}},
		{"SELECT td.* FROM td", nullptr, {{1, 1, ty::int4}, {1, 3, ty::text}}},
		/* system columns: the row identifier everywhere, the object identifier not without OIDs */
		{"SELECT t2.ctid, xmin FROM t2", nullptr, {{1, -1, ty::tid}, {1, -3, ty::xid}}},
		{"SELECT oid FROM t2", "ERROR 42703: column \"oid\" does not exist\nPOSITION: 8", {}},
		/* unqualified names in two tables */
		{"SELECT a FROM t2, td", "ERROR 42702: column reference \"a\" is ambiguous\nPOSITION: 8", {}},
		{"SELECT b, c FROM t2, td", nullptr, {{1, 2, ty::text}, {2, 3, ty::text}}},
		/* what cannot be resolved */
		{"SELECT t2.a FROM t2 x",
		 "ERROR 42P01: invalid reference to FROM-clause entry for table \"t2\"\n"
		 "HINT: Perhaps you meant to reference the table alias \"x\".\nPOSITION: 8", {}},
		{"SELECT public.t2.a FROM t2 x",
		 "ERROR 42P01: invalid reference to FROM-clause entry for table \"t2\"\n"
		 "HINT: Perhaps you meant to reference the table alias \"x\".\nPOSITION: 8", {}},
		{"SELECT q.a FROM t2", "ERROR 42P01: missing FROM-clause entry for table \"q\"\nPOSITION: 8", {}},
		{"SELECT t2.nosuch FROM t2", "ERROR 42703: column t2.nosuch does not exist\nPOSITION: 8", {}},
		{"SELECT 1 FROM nosuch", "ERROR 42P01: relation \"nosuch\" does not exist\nPOSITION: 15", {}},
		{"SELECT 1 FROM s2.nosuch", "ERROR 42P01: relation \"s2.nosuch\" does not exist\nPOSITION: 15", {}},
		/* positions count characters, not bytes */
		{"SELECT 'éé', nosuch FROM t2", "ERROR 42703: column \"nosuch\" does not exist\nPOSITION: 14", {}},
	};

	for (const auto &c : cases)
	{
		std::string out = analyze(c.sql);

		if (c.error != nullptr)
		{
			EXPECT_EQ(out, c.error) << c.sql;
			continue;
		}
		ASSERT_EQ(out.rfind("ERROR", 0), std::string::npos) << c.sql << "\n" << out;
		EXPECT_EQ(count_of(out, "{TARGETENTRY "), c.vars.size()) << c.sql;
		size_t		at = 0;

		for (const VarSeen &v : c.vars)
		{
			size_t		found = out.find(var_text(v), at);

			EXPECT_NE(found, std::string::npos) << c.sql << ": " << var_text(v) << "\n" << out;
			if (found != std::string::npos)
				at = found + 1;
		}
	}
}
