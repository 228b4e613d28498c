/*
 * ri_statements_test.cpp
 *	  The statements a foreign key runs, by query number, exactly as they
 *	  are prepared: the lookups of a referenced key (1, 2) and the actions
 *	  (3 to 10), for keys of one, two and three columns, names that must be
 *	  quoted, keys whose referencing column needs a cast to the equality
 *	  operator's input, and both match types (the statements do not depend
 *	  on it).  The tables are made in a command of the test cluster's
 *	  session and gone after each test.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"
#include "vq_test_utility.h"

#include <string>

#include "catalog/namespace.h"
#include "catalog/vq_constraint_lookup.h"
#include "commands/trigger.h"
#include "nodes/makefuncs.h"
#include "utils/builtins.h"

namespace
{

// Creates three pairs of referenced and referencing tables, resolves each foreign key to its
// constraint OID and compares what RI_StatementText returns for query numbers 1 to 10 with literal
// SQL. The expected strings sit in an array of KeyCase rows, each holding its StatementCase rows,
// and two nested loops walk them. The tables have to be created first, because constraint() finds
// the key by name in the catalog. The comparison is on exact text, so a change of spacing, quoting
// or parameter numbering in the generator fails here. The numbers just outside the range, 0 and
// 11, must raise an error.
class RiStatementsTest : public VqCommandSessionTest
{
protected:
	/* The constraint of that name on the table of that (qualified) name. */
	static Oid constraint(const char *schema, const char *table, const char *name)
	{
		// The names are raw catalog names, not SQL identifiers: the odd schema is passed as Odd
		// "S", without outer or doubled quotes. The -1 stands for no position in a query text.
		RangeVar   *rv = makeRangeVar(const_cast<char *>(schema), const_cast<char *>(table), -1);
		const Oid	relid = RangeVarGetRelidExtended(rv, NoLock, false, false, nullptr, nullptr);

		// The constraint name is searched for within one table, so the relation has to be resolved
		// before it.
		return get_relation_constraint_oid(relid, name, false);
	}
};

// The text is the complete statement expected for queryno, with its parameters still written as
// $n.
struct StatementCase
{
	int			queryno;
	const char *text;
};

// The array has exactly ten slots, one per query number. An initializer with fewer rows would
// still compile, but the loop would then visit a slot with queryno 0 and a null text.
struct KeyCase
{
	// Only labels a failure; it takes no part in the lookup.
	const char *what;
	const char *schema;
	const char *table;
	const char *constraint;
	StatementCase statements[10];
};

TEST_F(RiStatementsTest, EachQueryNumberHasItsText)
{
	run("CREATE TABLE p1 (id int PRIMARY KEY)");
	// No column list follows REFERENCES, so the key points at the primary key of p1; that is why
	// the lookups expect "id".
	run("CREATE TABLE c1 (pid int CONSTRAINT fk1 REFERENCES p1)");
	run("CREATE TABLE p2 (a int, b text, PRIMARY KEY (a, b))");
	// MATCH FULL is set here and MATCH SIMPLE on the three-column key, yet the expected statements
	// follow one pattern.
	run("CREATE TABLE c2 (x int, y text, CONSTRAINT fk2 FOREIGN KEY (x, y) REFERENCES p2 MATCH FULL)");
	/* three columns, odd names, an int8 key referenced by int4 and a numeric one by int4 */
	run("CREATE SCHEMA \"Odd \"\"S\"\"\"");
	run("CREATE TABLE \"Odd \"\"S\"\"\".\"P 3\" (\"Key\" int8, \"a\"\"b\" numeric, c text, "
		"PRIMARY KEY (\"Key\", \"a\"\"b\", c))");
	// The upper-case "N" and the reserved word "select" would not survive unquoted, while k would.
	// The expected texts quote every table and column name regardless.
	run("CREATE TABLE \"Odd \"\"S\"\"\".\"C3\" (k int4, \"N\" int4, \"select\" text, CONSTRAINT \"Fk 3\" "
		"FOREIGN KEY (k, \"N\", \"select\") REFERENCES \"Odd \"\"S\"\"\".\"P 3\" MATCH SIMPLE)");

	// Query 4 takes the new key values first and the old ones after them: with two columns, SET
	// uses $1 and $2 and WHERE uses $3 and $4. Queries 1 and 2 differ only where a cast is needed:
	// with the numeric column, 1 casts $2 and 2 compares it as it comes. The pairs 5 and 6, 7 and
	// 8, 9 and 10 share their text. OPERATOR(vq_catalog.=) names the schema, so the search path
	// cannot pick another operator.
	const KeyCase cases[] = {
		{"one column", "public", "c1", "fk1", {
			{1, "SELECT 1 FROM ONLY \"public\".\"p1\" x WHERE \"id\" OPERATOR(vq_catalog.=) $1 FOR KEY SHARE OF x"},
			{2, "SELECT 1 FROM ONLY \"public\".\"p1\" x WHERE \"id\" OPERATOR(vq_catalog.=) $1 FOR KEY SHARE OF x"},
			{3, "DELETE FROM ONLY \"public\".\"c1\" WHERE $1 OPERATOR(vq_catalog.=) \"pid\""},
			{4, "UPDATE ONLY \"public\".\"c1\" SET \"pid\" = $1 WHERE $2 OPERATOR(vq_catalog.=) \"pid\""},
			{5, "SELECT 1 FROM ONLY \"public\".\"c1\" x WHERE $1 OPERATOR(vq_catalog.=) \"pid\" FOR KEY SHARE OF x"},
			{6, "SELECT 1 FROM ONLY \"public\".\"c1\" x WHERE $1 OPERATOR(vq_catalog.=) \"pid\" FOR KEY SHARE OF x"},
			{7, "UPDATE ONLY \"public\".\"c1\" SET \"pid\" = NULL WHERE $1 OPERATOR(vq_catalog.=) \"pid\""},
			{8, "UPDATE ONLY \"public\".\"c1\" SET \"pid\" = NULL WHERE $1 OPERATOR(vq_catalog.=) \"pid\""},
			{9, "UPDATE ONLY \"public\".\"c1\" SET \"pid\" = DEFAULT WHERE $1 OPERATOR(vq_catalog.=) \"pid\""},
			{10, "UPDATE ONLY \"public\".\"c1\" SET \"pid\" = DEFAULT WHERE $1 OPERATOR(vq_catalog.=) \"pid\""},
		}},
		{"two columns, MATCH FULL", "public", "c2", "fk2", {
			{1, "SELECT 1 FROM ONLY \"public\".\"p2\" x WHERE \"a\" OPERATOR(vq_catalog.=) $1 "
				"AND \"b\" OPERATOR(vq_catalog.=) $2 FOR KEY SHARE OF x"},
			{2, "SELECT 1 FROM ONLY \"public\".\"p2\" x WHERE \"a\" OPERATOR(vq_catalog.=) $1 "
				"AND \"b\" OPERATOR(vq_catalog.=) $2 FOR KEY SHARE OF x"},
			{3, "DELETE FROM ONLY \"public\".\"c2\" WHERE $1 OPERATOR(vq_catalog.=) \"x\" "
				"AND $2 OPERATOR(vq_catalog.=) \"y\""},
			{4, "UPDATE ONLY \"public\".\"c2\" SET \"x\" = $1, \"y\" = $2 WHERE $3 OPERATOR(vq_catalog.=) \"x\" "
				"AND $4 OPERATOR(vq_catalog.=) \"y\""},
			{5, "SELECT 1 FROM ONLY \"public\".\"c2\" x WHERE $1 OPERATOR(vq_catalog.=) \"x\" "
				"AND $2 OPERATOR(vq_catalog.=) \"y\" FOR KEY SHARE OF x"},
			{6, "SELECT 1 FROM ONLY \"public\".\"c2\" x WHERE $1 OPERATOR(vq_catalog.=) \"x\" "
				"AND $2 OPERATOR(vq_catalog.=) \"y\" FOR KEY SHARE OF x"},
			{7, "UPDATE ONLY \"public\".\"c2\" SET \"x\" = NULL, \"y\" = NULL WHERE $1 OPERATOR(vq_catalog.=) \"x\" "
				"AND $2 OPERATOR(vq_catalog.=) \"y\""},
			{8, "UPDATE ONLY \"public\".\"c2\" SET \"x\" = NULL, \"y\" = NULL WHERE $1 OPERATOR(vq_catalog.=) \"x\" "
				"AND $2 OPERATOR(vq_catalog.=) \"y\""},
			{9, "UPDATE ONLY \"public\".\"c2\" SET \"x\" = DEFAULT, \"y\" = DEFAULT WHERE $1 OPERATOR(vq_catalog.=) "
				"\"x\" AND $2 OPERATOR(vq_catalog.=) \"y\""},
			{10, "UPDATE ONLY \"public\".\"c2\" SET \"x\" = DEFAULT, \"y\" = DEFAULT WHERE $1 OPERATOR(vq_catalog.=) "
				 "\"x\" AND $2 OPERATOR(vq_catalog.=) \"y\""},
		}},
		/*
		 * int8 against int4 has its own equality operator; numeric against
		 * int4 takes numeric's, so the referencing column is cast to it.
		 */
		{"three columns, quoted names, casts", "Odd \"S\"", "C3", "Fk 3", {
			{1, "SELECT 1 FROM ONLY \"Odd \"\"S\"\"\".\"P 3\" x WHERE \"Key\" OPERATOR(vq_catalog.=) $1 "
				"AND \"a\"\"b\" OPERATOR(vq_catalog.=) $2::vq_catalog.\"numeric\" "
				"AND \"c\" OPERATOR(vq_catalog.=) $3 FOR KEY SHARE OF x"},
			{2, "SELECT 1 FROM ONLY \"Odd \"\"S\"\"\".\"P 3\" x WHERE \"Key\" OPERATOR(vq_catalog.=) $1 "
				"AND \"a\"\"b\" OPERATOR(vq_catalog.=) $2 AND \"c\" OPERATOR(vq_catalog.=) $3 FOR KEY SHARE OF x"},
			{3, "DELETE FROM ONLY \"Odd \"\"S\"\"\".\"C3\" WHERE $1 OPERATOR(vq_catalog.=) \"k\" "
				"AND $2 OPERATOR(vq_catalog.=) \"N\"::vq_catalog.\"numeric\" "
				"AND $3 OPERATOR(vq_catalog.=) \"select\""},
			{4, "UPDATE ONLY \"Odd \"\"S\"\"\".\"C3\" SET \"k\" = $1, \"N\" = $2, \"select\" = $3 "
				"WHERE $4 OPERATOR(vq_catalog.=) \"k\" AND $5 OPERATOR(vq_catalog.=) \"N\"::vq_catalog.\"numeric\" "
				"AND $6 OPERATOR(vq_catalog.=) \"select\""},
			{5, "SELECT 1 FROM ONLY \"Odd \"\"S\"\"\".\"C3\" x WHERE $1 OPERATOR(vq_catalog.=) \"k\" "
				"AND $2 OPERATOR(vq_catalog.=) \"N\"::vq_catalog.\"numeric\" "
				"AND $3 OPERATOR(vq_catalog.=) \"select\" FOR KEY SHARE OF x"},
			{6, "SELECT 1 FROM ONLY \"Odd \"\"S\"\"\".\"C3\" x WHERE $1 OPERATOR(vq_catalog.=) \"k\" "
				"AND $2 OPERATOR(vq_catalog.=) \"N\"::vq_catalog.\"numeric\" "
				"AND $3 OPERATOR(vq_catalog.=) \"select\" FOR KEY SHARE OF x"},
			{7, "UPDATE ONLY \"Odd \"\"S\"\"\".\"C3\" SET \"k\" = NULL, \"N\" = NULL, \"select\" = NULL "
				"WHERE $1 OPERATOR(vq_catalog.=) \"k\" AND $2 OPERATOR(vq_catalog.=) \"N\"::vq_catalog.\"numeric\" "
				"AND $3 OPERATOR(vq_catalog.=) \"select\""},
			{8, "UPDATE ONLY \"Odd \"\"S\"\"\".\"C3\" SET \"k\" = NULL, \"N\" = NULL, \"select\" = NULL "
				"WHERE $1 OPERATOR(vq_catalog.=) \"k\" AND $2 OPERATOR(vq_catalog.=) \"N\"::vq_catalog.\"numeric\" "
				"AND $3 OPERATOR(vq_catalog.=) \"select\""},
			{9, "UPDATE ONLY \"Odd \"\"S\"\"\".\"C3\" SET \"k\" = DEFAULT, \"N\" = DEFAULT, \"select\" = DEFAULT "
				"WHERE $1 OPERATOR(vq_catalog.=) \"k\" AND $2 OPERATOR(vq_catalog.=) \"N\"::vq_catalog.\"numeric\" "
				"AND $3 OPERATOR(vq_catalog.=) \"select\""},
			{10, "UPDATE ONLY \"Odd \"\"S\"\"\".\"C3\" SET \"k\" = DEFAULT, \"N\" = DEFAULT, \"select\" = DEFAULT "
				 "WHERE $1 OPERATOR(vq_catalog.=) \"k\" AND $2 OPERATOR(vq_catalog.=) \"N\"::vq_catalog.\"numeric\" "
				 "AND $3 OPERATOR(vq_catalog.=) \"select\""},
		}},
	};

	for (const KeyCase &c : cases)
	{
		// EXPECT_EQ does not stop the loops, so the traces for the key and the query number are
		// what identify each failing text.
		SCOPED_TRACE(c.what);
		const Oid	conoid = constraint(c.schema, c.table, c.constraint);

		for (const StatementCase &s : c.statements)
		{
			SCOPED_TRACE(s.queryno);
			// The std::string makes this a comparison of contents; given two char pointers,
			// EXPECT_EQ would compare addresses.
			EXPECT_EQ(std::string(RI_StatementText(conoid, s.queryno)), s.text);
		}
	}

	// A constraint that exists leaves the query number as the only thing wrong with the calls
	// below.
	const Oid	fk1 = constraint("public", "c1", "fk1");

	for (int queryno : {0, 11})
	{
		CaughtError e = catch_error([&] { (void) RI_StatementText(fk1, queryno); });

		// Stops the test if nothing was raised, since the message would then mean nothing.
		ASSERT_TRUE(e.raised);
		EXPECT_EQ(e.message, "unrecognized referential integrity query number " + std::to_string(queryno));
	}
}

}							// namespace
