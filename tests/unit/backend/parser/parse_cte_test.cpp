/*
 * parse_cte_test.cpp
 *	  WITH clause analysis: the checks that run on the raw trees before any
 *	  query is analysed (duplicate names, mutual recursion, the shape of a
 *	  recursive query and where its self-reference may stand), and the
 *	  output columns of a query from its target list.
 */
#include "vq_analysis_harness.h"
#include "vq_test_xact.h"

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "parser/parse_cte.h"
#include "parser/parser.h"

namespace
{

class WithClauseTest : public VqAnalysisTest
{
protected:
	/*
	 * The error report of the WITH clause of the one statement of sql
	 * (its first error), or "" when the raw checks pass and only the
	 * analysis of the queries remains.
	 */
	std::string raw_check(const char *sql)
	{
		MemoryContext caller = CurrentMemoryContext;
		std::string result;

		vq_test_begin_subtransaction();

		const CaughtError e = catch_error([&] {
			List	   *stmts = raw_parser(sql);
			SelectStmt *stmt = (SelectStmt *) lfirst(list_head(stmts));
			ParseState *pstate = make_parsestate(nullptr);

			pstate->source_text = sql;

			/* Analysis needs the statement analysers: stop just before it. */
			WithClause *with = stmt->withClause;

			(void) transformWithClause(pstate, with);
		});

		vq_test_end_subtransaction(!e.raised);
		SwitchToMemoryContext(caller);
		if (!e.raised)
			return "";
		result = std::string("ERROR ") + unpack_sql_state(e.sqlerrcode) + ": " + e.message;
		if (!e.hint.empty())
			result += "\nHINT: " + e.hint;
		if (e.cursorpos > 0)
			result += "\nPOSITION: " + std::to_string(e.cursorpos);
		return result;
	}
};

TEST_F(WithClauseTest, RawChecksRefuseBeforeAnalysis)
{
	const std::vector<VqAnalysisCase> cases = {
		{"WITH a AS (SELECT 1), b AS (SELECT 2), a AS (SELECT 3) SELECT 1",
		 "ERROR 42712: WITH query name \"a\" specified more than once\nPOSITION: 40"},
		{"WITH RECURSIVE a AS (SELECT * FROM b), b AS (SELECT * FROM a) SELECT 1",
		 "ERROR 0A000: mutual recursion between WITH items is not implemented\nPOSITION: 16"},
		/* x is ready and swapped to the front, so y fills the position that cannot be filled */
		{"WITH RECURSIVE y AS (SELECT * FROM z), x AS (SELECT 1), z AS (SELECT * FROM y) SELECT 1",
		 "ERROR 0A000: mutual recursion between WITH items is not implemented\nPOSITION: 16"},
		{"WITH RECURSIVE t AS (SELECT 1 FROM t) SELECT 1",
		 "ERROR 42P19: recursive query \"t\" does not have the form non-recursive-term UNION [ALL] recursive-term\n"
		 "POSITION: 16"},
		{"WITH RECURSIVE t AS (SELECT 1 INTERSECT SELECT 1 FROM t) SELECT 1",
		 "ERROR 42P19: recursive query \"t\" does not have the form non-recursive-term UNION [ALL] recursive-term\n"
		 "POSITION: 16"},
		{"WITH RECURSIVE t AS (SELECT 1 FROM t UNION ALL SELECT 2) SELECT 1",
		 "ERROR 42P19: recursive reference to query \"t\" must not appear within its non-recursive term\n"
		 "POSITION: 36"},
		{"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n FROM t, t AS u) SELECT 1",
		 "ERROR 42P19: recursive reference to query \"t\" must not appear more than once\nPOSITION: 61"},
		{"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT 2 WHERE EXISTS (SELECT 1 FROM t)) SELECT 1",
		 "ERROR 42P19: recursive reference to query \"t\" must not appear within a subquery\nPOSITION: 81"},
		{"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT 2 FROM vq_class LEFT JOIN t ON true) SELECT 1",
		 "ERROR 42P19: recursive reference to query \"t\" must not appear within an outer join\nPOSITION: 77"},
		{"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT 2 FROM t RIGHT JOIN vq_class ON true) SELECT 1",
		 "ERROR 42P19: recursive reference to query \"t\" must not appear within an outer join\nPOSITION: 58"},
		{"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL (SELECT 2 FROM t INTERSECT ALL SELECT 3)) SELECT 1",
		 "ERROR 42P19: recursive reference to query \"t\" must not appear within INTERSECT\nPOSITION: 59"},
		{"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL (SELECT 2 EXCEPT SELECT 3 FROM t)) SELECT 1",
		 "ERROR 42P19: recursive reference to query \"t\" must not appear within EXCEPT\nPOSITION: 75"},
		{"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL (SELECT 2 FROM t EXCEPT ALL SELECT 3)) SELECT 1",
		 "ERROR 42P19: recursive reference to query \"t\" must not appear within EXCEPT\nPOSITION: 59"},
		{"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n FROM t ORDER BY 1) SELECT 1",
		 "ERROR 0A000: ORDER BY in a recursive query is not implemented\nPOSITION: 69"},
		{"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n FROM t OFFSET 1) SELECT 1",
		 "ERROR 0A000: OFFSET in a recursive query is not implemented\nPOSITION: 67"},
		{"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n FROM t LIMIT 1) SELECT 1",
		 "ERROR 0A000: LIMIT in a recursive query is not implemented\nPOSITION: 66"},
		{"WITH RECURSIVE t(n) AS (DELETE FROM vq_class WHERE EXISTS (SELECT 1 FROM t)) SELECT 1",
		 "ERROR 42P19: recursive query \"t\" must not contain data-modifying statements\nPOSITION: 16"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(raw_check(c.sql), c.expected) << c.sql;
}

/* Output columns of a query: aliases first, then the entries' own names; visible entries only. */
TEST_F(WithClauseTest, TargetListColumns)
{
	auto		entry = [](Oid type, int16 resno, const char *name, bool junk = false) {
		return makeTargetEntry(reinterpret_cast<Expr *>(makeNullConst(type, -1, InvalidOid)), resno,
							   const_cast<char *>(name), junk);
	};
	auto		names = [](const CommonTableExpr *cte) {
		std::string out;
		const ListElement *lc;

		foreach(lc, cte->ctecolnames)
			out += std::string(out.empty() ? "" : ",") + strVal(lfirst(lc));
		return out;
	};
	List	   *tlist = NIL;

	tlist = lappend(tlist, entry(type_oid::int4, 1, "a"));
	tlist = lappend(tlist, entry(type_oid::unknown, 2, "b"));
	tlist = lappend(tlist, entry(type_oid::int8, 3, "hidden", true));

	ParseState *pstate = make_parsestate(nullptr);
	CommonTableExpr *cte = makeNode(CommonTableExpr);

	cte->ctename = const_cast<char *>("w");
	cte->aliascolnames = lappend(NIL, makeString(const_cast<char *>("x")));
	analyzeCTETargetList(pstate, cte, tlist);
	EXPECT_EQ(names(cte), "x,b");
	ASSERT_EQ(list_length(cte->ctecoltypes), 2);
	EXPECT_EQ(list_nth_oid(cte->ctecoltypes, 0), type_oid::int4);
	/* not recursive: an untyped column stays unknown */
	EXPECT_EQ(list_nth_oid(cte->ctecoltypes, 1), type_oid::unknown);
	EXPECT_EQ(list_nth_oid(cte->ctecolcollations, 1), InvalidOid);

	/* recursive: an untyped column becomes text with the default collation */
	cte->cterecursive = true;
	analyzeCTETargetList(pstate, cte, tlist);
	EXPECT_EQ(list_nth_oid(cte->ctecoltypes, 1), type_oid::text);
	EXPECT_EQ(list_nth_int(cte->ctecoltypmods, 1), -1);
	EXPECT_EQ(list_nth_oid(cte->ctecolcollations, 1), 100u);

	/* more aliases than visible columns */
	cte->aliascolnames = lappend(lappend(lappend(NIL, makeString(const_cast<char *>("x"))),
										 makeString(const_cast<char *>("y"))),
								 makeString(const_cast<char *>("z")));
	cte->location = -1;

	const CaughtError err = catch_error([&] { analyzeCTETargetList(pstate, cte, tlist); });

	EXPECT_EQ(err.message, "WITH query \"w\" has 2 columns available but 3 columns specified");
	EXPECT_EQ(std::string(unpack_sql_state(err.sqlerrcode)), "42P10");
}

}								/* namespace */
