/*
 * query_test.cpp
 *	  Query expressions: every form of SELECT, VALUES, TABLE, set
 *	  operations, WITH, INTO, FROM items and joins, ordering, limits,
 *	  locking and windows, with the fields each builds; and the errors of
 *	  the clause checks and window frames.
 */
#include "nodes/nodetags.h"
#include "parser_test.h"

#include <functional>

namespace
{

// Parses one statement and returns its node as a SELECT. The check is not fatal: a failure is
// reported and the function still returns, so a null from parse_one reaches the caller as null,
// which is why StatementForms tests the pointer before running a check on it.
SelectStmt *
select_of(const char *sql)
{
	Node	   *n = parse_one(sql);

	EXPECT_TRUE(n && IsA(n, SelectStmt)) << sql;
	return (SelectStmt *) n;
}

// Joins the text of the select items in list order with a comma and a space between them. The
// items a AS x, b y and * give "a as x, b as y, *", and an empty target list gives an empty
// string.
std::string
target_text(const SelectStmt *s)
{
	std::string out;
	ListElement *lc;

	foreach(lc, s->targetList)
	{
		if (!out.empty())
			out += ", ";
		out += expr_text((const Node *) lfirst(lc));
	}
	return out;
}

// Casts a FROM item to a table reference. The check is not fatal and the pointer is returned
// either way, so callers pass items that their SQL makes a plain table, not a join, function or
// subquery.
const RangeVar *
range_var(const Node *n)
{
	EXPECT_TRUE(n && IsA(n, RangeVar));
	return (const RangeVar *) n;
}

}							/* namespace */

using QueryTest = ParserTest;

// Runs each statement through the parser and hands the tree to the check beside it. The trees are
// raw, so names and types need not exist: no table t or function f has to be defined.
TEST_F(QueryTest, StatementForms)
{
	struct Case
	{
		const char *sql;
		// A function rather than an expected text, because each form fills different fields. An
		// ASSERT inside it returns from this check alone, so the loop still reaches the statements
		// after it.
		std::function<void(const SelectStmt *)> check;
	} cases[] = {
		{"SELECT DISTINCT x FROM t", [](const SelectStmt *s) {
			 ASSERT_EQ(list_length(s->distinctClause), 1);
			 // Plain DISTINCT is a list of one null pointer. That keeps it apart from no DISTINCT,
			 // which is an empty list, and from DISTINCT ON, whose list holds the expressions.
			 EXPECT_EQ(linitial(s->distinctClause), nullptr);
			 EXPECT_STREQ(range_var((Node *) linitial(s->fromClause))->relname, "t");
		 }},
		{"SELECT ALL x", [](const SelectStmt *s) { EXPECT_EQ(s->distinctClause, NIL); }},
		{"SELECT DISTINCT ON (a, b) a FROM t", [](const SelectStmt *s) {
			 // A list prints in braces with its members separated by commas, so casting the list
			 // itself to a node checks its length, order and content in one comparison.
			 EXPECT_EQ(expr_text((Node *) s->distinctClause), "{a, b}");
		 }},
		{"SELECT a AS x, b y, *, t.* FROM t", [](const SelectStmt *s) {
			 EXPECT_EQ(target_text(s), "a as x, b as y, *, t.*");
		 }},
		{"SELECT x INTO TEMP t FROM s", [](const SelectStmt *s) {
			 ASSERT_NE(s->intoClause, nullptr);
			 EXPECT_STREQ(s->intoClause->rel->relname, "t");
			 // The persistence letter is 't' for a temporary table, 'u' for an unlogged one and
			 // 'p' for a permanent one, as the INTO cases that follow show.
			 EXPECT_EQ(s->intoClause->rel->relpersistence, 't');
		 }},
		{"SELECT x INTO LOCAL TEMPORARY TABLE t", [](const SelectStmt *s) {
			 EXPECT_EQ(s->intoClause->rel->relpersistence, 't');
		 }},
		{"SELECT x INTO UNLOGGED t", [](const SelectStmt *s) {
			 EXPECT_EQ(s->intoClause->rel->relpersistence, 'u');
		 }},
		{"SELECT x INTO TABLE s.t", [](const SelectStmt *s) {
			 EXPECT_STREQ(s->intoClause->rel->schemaname, "s");
			 EXPECT_EQ(s->intoClause->rel->relpersistence, 'p');
		 }},
		{"SELECT x FROM t WHERE a > 1 GROUP BY b, c HAVING count(*) > 1", [](const SelectStmt *s) {
			 EXPECT_EQ(expr_text(s->whereClause), "(op > a 1)");
			 EXPECT_EQ(expr_text((Node *) s->groupClause), "{b, c}");
			 EXPECT_EQ(expr_text(s->havingClause), "(op > count(*) 1)");
		 }},
		{"VALUES (1, DEFAULT), (2, 3)", [](const SelectStmt *s) {
			 EXPECT_EQ(expr_text((Node *) s->valuesLists), "{{1, default}, {2, 3}}");
			 // A VALUES statement is a SelectStmt too. Its rows are in valuesLists and its target
			 // list stays empty, which is how the two forms are told apart.
			 EXPECT_EQ(s->targetList, NIL);
		 }},
		{"TABLE ONLY t", [](const SelectStmt *s) {
			 // TABLE is shorthand: it builds the same fields as SELECT * FROM, and ONLY carries
			 // over to the table reference.
			 EXPECT_EQ(target_text(s), "*");
			 EXPECT_EQ(range_var((Node *) linitial(s->fromClause))->inhOpt, INH_NO);
		 }},
		{"SELECT 1 UNION SELECT 2 INTERSECT SELECT 3", [](const SelectStmt *s) {
			 // INTERSECT binds more tightly than UNION, so the tree is 1 UNION (2 INTERSECT 3):
			 // the left arm is a plain SELECT and the right arm is the nested operation.
			 EXPECT_EQ(s->op, SETOP_UNION);
			 EXPECT_EQ(s->larg->op, SETOP_NONE);
			 EXPECT_EQ(s->rarg->op, SETOP_INTERSECT);
		 }},
		{"SELECT 1 UNION SELECT 2 EXCEPT ALL SELECT 3", [](const SelectStmt *s) {
			 // UNION and EXCEPT have equal precedence and group from the left, so the last
			 // operator is the root: (1 UNION 2) EXCEPT ALL 3. The ALL belongs to the EXCEPT node
			 // and must not leak into the UNION below it.
			 EXPECT_EQ(s->op, SETOP_EXCEPT);
			 EXPECT_TRUE(s->all);
			 EXPECT_EQ(s->larg->op, SETOP_UNION);
			 EXPECT_FALSE(s->larg->all);
		 }},
		{"SELECT 1 UNION ALL SELECT 2 ORDER BY 1", [](const SelectStmt *s) {
			 EXPECT_EQ(s->op, SETOP_UNION);
			 EXPECT_TRUE(s->all);
			 // A trailing ORDER BY sorts the whole union. It has to be on the root node and not on
			 // the SELECT written next to it.
			 EXPECT_EQ(list_length(s->sortClause), 1);
			 EXPECT_EQ(s->rarg->sortClause, NIL);
		 }},
		{"(SELECT 1) ORDER BY 1", [](const SelectStmt *s) {
			 // Parentheses add no node, so the outer ORDER BY is stored in the inner SELECT
			 // itself. The Errors test covers what happens when that SELECT already has one.
			 EXPECT_EQ(s->op, SETOP_NONE);
			 EXPECT_EQ(list_length(s->sortClause), 1);
		 }},
		{"SELECT 1 FETCH FIRST ROW ONLY", [](const SelectStmt *s) {
			 // FETCH FIRST without a number means one row, so the grammar supplies the constant 1.
			 EXPECT_EQ(expr_text(s->limitCount), "1");
		 }},
		{"SELECT 1 FETCH NEXT 5 ROWS ONLY", [](const SelectStmt *s) {
			 EXPECT_EQ(expr_text(s->limitCount), "5");
		 }},
		{"SELECT 1 LIMIT ALL OFFSET 2 ROWS", [](const SelectStmt *s) {
			 // LIMIT ALL leaves a null constant in limitCount, not a null pointer, so a written
			 // LIMIT ALL can still be told from no LIMIT.
			 EXPECT_EQ(expr_text(s->limitCount), "null");
			 EXPECT_EQ(expr_text(s->limitOffset), "2");
		 }},
		{"SELECT 1 FOR UPDATE OF a, b NOWAIT", [](const SelectStmt *s) {
			 ASSERT_EQ(list_length(s->lockingClause), 1);
			 LockingClause *l = (LockingClause *) linitial(s->lockingClause);
			 EXPECT_EQ(l->strength, LCS_FORUPDATE);
			 EXPECT_EQ(list_length(l->lockedRels), 2);
			 EXPECT_TRUE(l->noWait);
		 }},
		{"SELECT 1 FOR NO KEY UPDATE FOR SHARE FOR KEY SHARE LIMIT 1", [](const SelectStmt *s) {
			 // Several locking clauses are kept as separate entries in the order written. LIMIT
			 // may come after them, as here, or before them, as in the next case.
			 ASSERT_EQ(list_length(s->lockingClause), 3);
			 EXPECT_EQ(((LockingClause *) linitial(s->lockingClause))->strength, LCS_FORNOKEYUPDATE);
			 EXPECT_EQ(((LockingClause *) lsecond(s->lockingClause))->strength, LCS_FORSHARE);
			 EXPECT_EQ(((LockingClause *) llast(s->lockingClause))->strength, LCS_FORKEYSHARE);
			 EXPECT_EQ(expr_text(s->limitCount), "1");
		 }},
		{"SELECT 1 LIMIT 1 FOR UPDATE", [](const SelectStmt *s) {
			 EXPECT_EQ(list_length(s->lockingClause), 1);
		 }},
		{"SELECT 1 FOR READ ONLY", [](const SelectStmt *s) { EXPECT_EQ(s->lockingClause, NIL); }},
		{"SELECT 1 ORDER BY a USING < NULLS FIRST, b DESC NULLS LAST, c ASC", [](const SelectStmt *s) {
			 // The dir number is 0 for no direction, as in the window cases below, 1 for ASC, 2
			 // for DESC and 3 for USING. The nulls number is 0 when not given, 1 for FIRST and 2
			 // for LAST.
			 EXPECT_EQ(expr_text((Node *) s->sortClause),
					   "{a dir3 nulls1 using <, b dir2 nulls2, c dir1 nulls0}");
			 // The location is that of the USING operator, not of the sort expression: a is at
			 // offset 18, USING at 20 and < at 26. An item without USING has no operator to point
			 // at and holds -1.
			 EXPECT_EQ(((SortBy *) linitial(s->sortClause))->location, 26);
			 EXPECT_EQ(((SortBy *) lsecond(s->sortClause))->location, -1);
		 }},
		{"WITH RECURSIVE a(x) AS (SELECT 1), b AS (VALUES (2)) SELECT * FROM a", [](const SelectStmt *s) {
			 ASSERT_NE(s->withClause, nullptr);
			 EXPECT_TRUE(s->withClause->recursive);
			 EXPECT_EQ(s->withClause->location, 0);
			 ASSERT_EQ(list_length(s->withClause->ctes), 2);
			 CommonTableExpr *c = (CommonTableExpr *) linitial(s->withClause->ctes);
			 EXPECT_STREQ(c->ctename, "a");
			 EXPECT_EQ(expr_text((Node *) c->aliascolnames), "{'x'}");
			 EXPECT_TRUE(IsA(c->ctequery, SelectStmt));
			 // Locations are byte offsets from zero. "WITH RECURSIVE " is 15 characters long, so
			 // the name a starts at 15, while the WITH clause itself is at 0.
			 EXPECT_EQ(c->location, 15);
		 }},
		{"WITH a AS (SELECT 1) SELECT 1 UNION SELECT 2 ORDER BY 1 LIMIT 3", [](const SelectStmt *s) {
			 // WITH, ORDER BY and LIMIT around a set operation are all stored in its root node, so
			 // they apply to the combined result and not to one arm.
			 EXPECT_EQ(s->op, SETOP_UNION);
			 EXPECT_FALSE(s->withClause->recursive);
			 EXPECT_EQ(list_length(s->sortClause), 1);
			 EXPECT_EQ(expr_text(s->limitCount), "3");
		 }},
		{"SELECT * FROM a, s.b x, c AS y(p, q), ONLY d, ONLY (e), f *", [](const SelectStmt *s) {
			 ASSERT_EQ(list_length(s->fromClause), 6);
			 const RangeVar *a = range_var((Node *) list_nth(s->fromClause, 0));
			 // With neither ONLY nor a star the choice is left open as INH_DEFAULT. That is
			 // distinct from INH_YES, which the explicit star of the last item gives, and from
			 // INH_NO, which both spellings of ONLY give.
			 EXPECT_EQ(a->inhOpt, INH_DEFAULT);
			 EXPECT_EQ(a->alias, nullptr);
			 const RangeVar *b = range_var((Node *) list_nth(s->fromClause, 1));
			 EXPECT_STREQ(b->schemaname, "s");
			 EXPECT_STREQ(b->alias->aliasname, "x");
			 const RangeVar *c = range_var((Node *) list_nth(s->fromClause, 2));
			 EXPECT_STREQ(c->alias->aliasname, "y");
			 EXPECT_EQ(list_length(c->alias->colnames), 2);
			 EXPECT_EQ(range_var((Node *) list_nth(s->fromClause, 3))->inhOpt, INH_NO);
			 EXPECT_EQ(range_var((Node *) list_nth(s->fromClause, 4))->inhOpt, INH_NO);
			 EXPECT_EQ(range_var((Node *) list_nth(s->fromClause, 5))->inhOpt, INH_YES);
		 }},
		{"SELECT * FROM c.s.t", [](const SelectStmt *s) {
			 const RangeVar *r = range_var((Node *) linitial(s->fromClause));
			 EXPECT_STREQ(r->dbname, "c");
			 EXPECT_STREQ(r->schemaname, "s");
			 EXPECT_STREQ(r->relname, "t");
			 EXPECT_EQ(r->location, 14);
		 }},
		{"SELECT * FROM a JOIN b USING (x, y) LEFT JOIN c ON true CROSS JOIN d", [](const SelectStmt *s) {
			 // Joins group from the left, so the join written last is the root. The test walks
			 // down larg from CROSS JOIN through LEFT JOIN to the USING join between a and b.
			 JoinExpr   *cross = (JoinExpr *) linitial(s->fromClause);
			 ASSERT_TRUE(IsA(cross, JoinExpr));
			 // There is no join type of its own for CROSS JOIN: it is an inner join without a
			 // condition.
			 EXPECT_EQ(cross->jointype, JOIN_INNER);
			 EXPECT_EQ(cross->quals, nullptr);
			 JoinExpr   *left = (JoinExpr *) cross->larg;
			 ASSERT_TRUE(IsA(left, JoinExpr));
			 EXPECT_EQ(left->jointype, JOIN_LEFT);
			 // The keyword true has no constant node of its own in the raw tree. It is the string
			 // 't' cast to the boolean type of the catalog schema.
			 EXPECT_EQ(expr_text(left->quals), "(cast 't' vq_catalog.bool)");
			 JoinExpr   *inner = (JoinExpr *) left->larg;
			 ASSERT_TRUE(IsA(inner, JoinExpr));
			 EXPECT_EQ(expr_text((Node *) inner->usingClause), "{'x', 'y'}");
		 }},
		{"SELECT * FROM a NATURAL FULL OUTER JOIN b, c RIGHT JOIN d ON x, e INNER JOIN f ON y", [](const SelectStmt *s) {
			 JoinExpr   *j = (JoinExpr *) linitial(s->fromClause);
			 EXPECT_TRUE(j->isNatural);
			 EXPECT_EQ(j->jointype, JOIN_FULL);
			 EXPECT_EQ(((JoinExpr *) lsecond(s->fromClause))->jointype, JOIN_RIGHT);
			 EXPECT_EQ(((JoinExpr *) llast(s->fromClause))->jointype, JOIN_INNER);
		 }},
		{"SELECT * FROM (a NATURAL JOIN b) AS j(x), (c JOIN d ON e)", [](const SelectStmt *s) {
			 JoinExpr   *j = (JoinExpr *) linitial(s->fromClause);
			 // An alias after a parenthesised join is stored in the join node itself. The second
			 // item has parentheses but no alias, so its pointer stays null.
			 EXPECT_STREQ(j->alias->aliasname, "j");
			 EXPECT_TRUE(j->isNatural);
			 EXPECT_EQ(((JoinExpr *) lsecond(s->fromClause))->alias, nullptr);
		 }},
		{"SELECT * FROM f(1) AS x(a int, b text COLLATE \"C\"), g() AS (c int), h() y", [](const SelectStmt *s) {
			 RangeFunction *f = (RangeFunction *) linitial(s->fromClause);
			 ASSERT_TRUE(IsA(f, RangeFunction));
			 EXPECT_FALSE(f->lateral);
			 EXPECT_EQ(expr_text(f->funccallnode), "f(1)");
			 EXPECT_STREQ(f->alias->aliasname, "x");
			 ASSERT_EQ(list_length(f->coldeflist), 2);
			 ColumnDef  *b = (ColumnDef *) lsecond(f->coldeflist);
			 EXPECT_STREQ(b->colname, "b");
			 EXPECT_TRUE(b->is_local);
			 ASSERT_NE(b->collClause, nullptr);
			 EXPECT_EQ(expr_text((Node *) b->collClause->collname), "{'C'}");
			 RangeFunction *g = (RangeFunction *) lsecond(s->fromClause);
			 // AS (c int) gives column definitions without a name, so the alias is null while
			 // coldeflist is filled. The last function shows the reverse, a name without
			 // definitions.
			 EXPECT_EQ(g->alias, nullptr);
			 EXPECT_EQ(list_length(g->coldeflist), 1);
			 RangeFunction *h = (RangeFunction *) llast(s->fromClause);
			 EXPECT_STREQ(h->alias->aliasname, "y");
		 }},
		{"SELECT * FROM LATERAL f(a), LATERAL (SELECT 1) s, (VALUES (1)) AS v(x)", [](const SelectStmt *s) {
			 EXPECT_TRUE(((RangeFunction *) linitial(s->fromClause))->lateral);
			 RangeSubselect *sub = (RangeSubselect *) lsecond(s->fromClause);
			 ASSERT_TRUE(IsA(sub, RangeSubselect));
			 EXPECT_TRUE(sub->lateral);
			 EXPECT_STREQ(sub->alias->aliasname, "s");
			 RangeSubselect *v = (RangeSubselect *) llast(s->fromClause);
			 EXPECT_FALSE(v->lateral);
			 // VALUES in FROM is an ordinary subselect whose inner statement has valuesLists set.
			 EXPECT_NE(((SelectStmt *) v->subquery)->valuesLists, NIL);
		 }},
		{"SELECT sum(x) OVER w, sum(x) OVER (w ORDER BY y ROWS UNBOUNDED PRECEDING) FROM t "
		 "WINDOW w AS (PARTITION BY a ORDER BY b ROWS 5 PRECEDING)", [](const SelectStmt *s) {
			 // OVER w names a window (name=w), while OVER (w ...) builds a new one on top of it
			 // (ref=w). Nothing is resolved yet: the first call shows 0x212, the frame of a window
			 // without a frame clause, although w is defined with ROWS 5 PRECEDING.
			 EXPECT_EQ(target_text(s),
					   "sum(x) over (window name=w frame=0x212), "
					   "sum(x) over (window ref=w order(y dir0 nulls0) frame=0x215)");
			 EXPECT_EQ(expr_text((Node *) s->windowClause),
					   "{(window name=w partition(a) order(b dir0 nulls0) frame=0x605 start=5)}");
		 }},
		{"SELECT f() OVER (RANGE BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING), "
		 "f() OVER (ROWS BETWEEN 1 PRECEDING AND 2 FOLLOWING), "
		 "f() OVER (ROWS unbounded + 1 PRECEDING), f() OVER (w2)", [](const SelectStmt *s) {
			 // Offsets are held in start and end, outside the frame bits, so 1 PRECEDING here and
			 // 5 PRECEDING above differ in start alone. In "unbounded + 1" the word is followed by
			 // an operator, so it is read as a column name and not as the UNBOUNDED keyword.
			 EXPECT_EQ(target_text(s),
					   "f() over (window frame=0x9b), "
					   "f() over (window frame=0x240d start=1 end=2), "
					   "f() over (window frame=0x605 start=(op + unbounded 1)), "
					   "f() over (window ref=w2 frame=0x212)");
		 }},
	};

	for (const Case &c : cases)
	{
		// The checks do not print the SQL themselves, so the trace adds it to each failure
		// reported inside them.
		SCOPED_TRACE(c.sql);
		SelectStmt *s = select_of(c.sql);

		// A null statement has already been reported by select_of, and a check would dereference
		// it.
		if (s)
			c.check(s);
	}
}

// Parses both spellings and compares the trees. Paired texts can put the same node at different
// offsets, such as the constant 1 at 9 in "((SELECT 1))" and at 7 in "SELECT 1", so the test
// depends on equal() leaving locations out of the comparison.
TEST_F(QueryTest, EquivalentForms)
{
	struct Pair
	{
		const char *a;
		const char *b;
	} pairs[] = {
		{"SELECT 1 LIMIT 10 OFFSET 5", "SELECT 1 OFFSET 5 LIMIT 10"},
		{"SELECT x FROM t", "SELECT ALL x FROM t"},
		{"SELECT * FROM a LEFT OUTER JOIN b ON c", "SELECT * FROM a LEFT JOIN b ON c"},
		{"SELECT * FROM a INNER JOIN b ON c", "SELECT * FROM a JOIN b ON c"},
		{"((SELECT 1))", "SELECT 1"},
		{"SELECT x FROM a NULLS", "SELECT x FROM a AS nulls"},
	};

	for (const Pair &p : pairs)
		EXPECT_TRUE(equal(parse_one(p.a), parse_one(p.b))) << p.a << " / " << p.b;
}

TEST_F(QueryTest, GlobalTemporaryWarns)
{
	List	   *result;
	// The deprecated word is a warning and not an error, so the parse completes and its tree is
	// still returned through result.
	std::vector<std::string> notices = parse_notices("SELECT 1 INTO GLOBAL TEMP t", &result);

	// Fatal, because the next line reads the first element, which does not exist when no notice
	// was raised.
	ASSERT_EQ(notices.size(), 1u);
	EXPECT_EQ(notices[0], "GLOBAL is deprecated in temporary table creation");
	EXPECT_EQ(((SelectStmt *) linitial(result))->intoClause->rel->relpersistence, 't');
}

// Each statement must fail with the exact message, SQLSTATE and cursor position listed. A null
// hint means that the hint is not compared, not that the report has none.
TEST_F(QueryTest, Errors)
{
	struct Case
	{
		const char *sql;
		const char *message;
		int			sqlstate;
		const char *at;			/* the position is that of its last occurrence; "": the end */
		const char *hint;
	} cases[] = {
		{"SELECT 1 LIMIT 5, 10", "LIMIT #,# syntax is not supported", ERRCODE_SYNTAX_ERROR,
		 "LIMIT", "Use separate LIMIT and OFFSET clauses."},
		{"SELECT * FROM (SELECT 1)", "subquery in FROM must have an alias", ERRCODE_SYNTAX_ERROR,
		 "(SELECT", "For example, FROM (SELECT ...) [AS] foo."},
		{"SELECT * FROM LATERAL (SELECT 1)", "subquery in FROM must have an alias",
		 ERRCODE_SYNTAX_ERROR, "(SELECT", "For example, FROM (SELECT ...) [AS] foo."},
		{"SELECT * FROM (VALUES (1))", "VALUES in FROM must have an alias", ERRCODE_SYNTAX_ERROR,
		 "(VALUES", "For example, FROM (VALUES ...) [AS] foo."},
		{"(SELECT 1 ORDER BY 1) ORDER BY 2", "multiple ORDER BY clauses not allowed",
		 ERRCODE_SYNTAX_ERROR, "2", nullptr},
		{"(SELECT 1 LIMIT 1) LIMIT 2", "multiple LIMIT clauses not allowed", ERRCODE_SYNTAX_ERROR,
		 "2", nullptr},
		{"(SELECT 1 OFFSET 1) OFFSET 2", "multiple OFFSET clauses not allowed",
		 ERRCODE_SYNTAX_ERROR, "2", nullptr},
		{"WITH a AS (SELECT 1) (WITH b AS (SELECT 2) SELECT 3)", "multiple WITH clauses not allowed",
		 ERRCODE_SYNTAX_ERROR, "WITH a", nullptr},
		{"SELECT * FROM a.b.c.d", "improper qualified name (too many dotted names): a.b.c.d",
		 ERRCODE_SYNTAX_ERROR, "a.b", nullptr},
		{"SELECT * FROM a.b[1]", "syntax error at end of input", ERRCODE_SYNTAX_ERROR, "", nullptr},
		{"SELECT f() OVER (ROWS BETWEEN 1 FOLLOWING AND CURRENT ROW)",
		 "frame starting from following row cannot have preceding rows", ERRCODE_WINDOWING_ERROR,
		 "CURRENT", nullptr},
		{"SELECT f() OVER (ROWS BETWEEN 1 FOLLOWING AND 1 PRECEDING)",
		 "frame starting from following row cannot have preceding rows", ERRCODE_WINDOWING_ERROR,
		 "1 PRECEDING", nullptr},
		{"SELECT f() OVER (ROWS BETWEEN CURRENT ROW AND 1 PRECEDING)",
		 "frame starting from current row cannot have preceding rows", ERRCODE_WINDOWING_ERROR,
		 "1 PRECEDING", nullptr},
		{"SELECT f() OVER (ROWS BETWEEN UNBOUNDED FOLLOWING AND CURRENT ROW)",
		 "frame start cannot be UNBOUNDED FOLLOWING", ERRCODE_WINDOWING_ERROR, "UNBOUNDED", nullptr},
		{"SELECT f() OVER (ROWS BETWEEN CURRENT ROW AND UNBOUNDED PRECEDING)",
		 "frame end cannot be UNBOUNDED PRECEDING", ERRCODE_WINDOWING_ERROR, "UNBOUNDED", nullptr},
		{"SELECT f() OVER (ROWS UNBOUNDED FOLLOWING)", "frame start cannot be UNBOUNDED FOLLOWING",
		 ERRCODE_WINDOWING_ERROR, "UNBOUNDED", nullptr},
		{"SELECT f() OVER (ROWS 1 FOLLOWING)",
		 "frame starting from following row cannot end with current row", ERRCODE_WINDOWING_ERROR,
		 "1 FOLLOWING", nullptr},
		/* RANGE, ROWS and PARTITION always begin their clauses */
		{"SELECT f() OVER (range)", "syntax error at or near \")\"", ERRCODE_SYNTAX_ERROR, ")", nullptr},
		{"SELECT f() OVER (partition ORDER BY x)", "syntax error at or near \"ORDER\"",
		 ERRCODE_SYNTAX_ERROR, "ORDER", nullptr},
		{"SELECT f() OVER (RANGE 1 PRECEDING)", "RANGE PRECEDING is only supported with UNBOUNDED",
		 ERRCODE_FEATURE_NOT_SUPPORTED, "RANGE", nullptr},
		{"SELECT f() OVER (RANGE BETWEEN CURRENT ROW AND 1 FOLLOWING)",
		 "RANGE FOLLOWING is only supported with UNBOUNDED", ERRCODE_FEATURE_NOT_SUPPORTED,
		 "RANGE", nullptr},
	};

	for (const Case &c : cases)
	{
		CaughtError e = parse_error(c.sql);

		// Stops the whole test at the first statement that parses, since the fields of an error
		// that was not raised would mean nothing.
		ASSERT_TRUE(e.raised) << c.sql;
		EXPECT_EQ(e.message, c.message) << c.sql;
		EXPECT_EQ(e.sqlerrcode, c.sqlstate) << c.sql;
		/* the position of the last occurrence of c.at, or the end */
		std::string sql = c.sql;
		// Cursor positions count from one and offsets from zero, hence the added one. In "SELECT
		// f() OVER (range)" the last ")" is at offset 22, giving 23; searching from the front
		// would find the one in f(). For "SELECT * FROM a.b[1]", 20 characters long, the end is
		// 21.
		int			expected = *c.at ? (int) sql.rfind(c.at) + 1 : (int) sql.size() + 1;

		EXPECT_EQ(e.cursorpos, expected) << c.sql;
		if (c.hint)
		{
			EXPECT_EQ(e.hint, c.hint) << c.sql;
		}
	}
}
