/*
 * print_test.cpp
 *	  Debug printing of node trees: the two formatters of the text form and
 *	  the compact printers of range tables, expressions, target lists and
 *	  sort keys (their standard output is captured).
 */
#include "vq_test.h"
#include "vq_test_cluster.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "catalog/vq_relation_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/print.h"
#include "nodes/relation.h"

namespace
{

// Checks the text that the node dump formatters and printers produce against literal expected
// strings. The formatters return a string, which lines_of splits so that line breaks can be
// checked one by one. The printers write to standard output, so they run inside captured, which
// hands back what they wrote. Range tables built with relation_entry supply the names that the
// expression, target list and sort key printers look up. Calls expected to raise an error go
// through catch_error and stay outside a capture.
class PrintTest : public VqCatalogContextTest
{
};

// Cuts at each newline and drops it, so "ab\nc\n" gives "ab" and "c", and an empty string gives no
// lines. A tail without a newline is left out of the result and reported by the check at the end.
std::vector<std::string>
lines_of(const std::string &s)
{
	std::vector<std::string> out;
	size_t		start = 0;
	size_t		nl;

	while ((nl = s.find('\n', start)) != std::string::npos)
	{
		out.push_back(s.substr(start, nl - start));
		start = nl + 1;
	}
	EXPECT_EQ(start, s.size()) << "every line ends in a newline";
	return out;
}

template <typename F>
std::string
captured(F &&f)
{
	// Pushes out what earlier code left in the stdio buffer, so that it is not taken for output of
	// f.
	fflush(stdout);
	::testing::internal::CaptureStdout();
	f();
	fflush(stdout);
	return ::testing::internal::GetCapturedStdout();
}

TEST_F(PrintTest, PlainFormat)
{
	// With no blank to break at, the 100 characters are cut hard at 78, which leaves 22.
	std::string blankless(100, 'x');
	std::vector<std::string> l = lines_of(format_node_dump(blankless.c_str()));

	ASSERT_EQ(l.size(), 2u);
	EXPECT_EQ(l[0], std::string(78, 'x'));
	EXPECT_EQ(l[1], std::string(22, 'x'));

	/* the break is at the last blank of the first 78 characters, which is dropped */
	std::string text = std::string(70, 'a') + " " + std::string(20, 'b') + " c";

	// The blank at index 70 is the last one within the first 78 characters. The 22 characters
	// after it fit on one line, so the later blank before "c" stays.
	l = lines_of(format_node_dump(text.c_str()));
	ASSERT_EQ(l.size(), 2u);
	EXPECT_EQ(l[0], std::string(70, 'a'));
	EXPECT_EQ(l[1], std::string(20, 'b') + " c");

	/* a blank right after the 78th character */
	text = std::string(78, 'a') + " b";
	l = lines_of(format_node_dump(text.c_str()));
	ASSERT_EQ(l.size(), 2u);
	// The blank is the 79th character; it is dropped as well and does not open the second line.
	EXPECT_EQ(l[1], "b");
	EXPECT_STREQ(format_node_dump(""), "");
}

TEST_F(PrintTest, PrettyFormat)
{
	std::vector<std::string> l = lines_of(pretty_format_node_dump("{A :x 1 :y {B :z 2}}"));
	// A node's brace and its fields share one indent, three columns deeper per level. A blank that
	// stood before the next break stays at the end of its line, as in "   :y ".
	std::vector<std::string> expected = {
		"   {A ", "   :x 1 ", "   :y ", "      {B ", "      :z 2", "      }", "   }",
	};

	EXPECT_EQ(l, expected);

	/* a list ends its line unless another parenthesis follows */
	l = lines_of(pretty_format_node_dump("{A :l (1 (2)) :m 3}"));
	expected = {"   {A ", "   :l (1 (2))", "   :m 3", "   }"};
	EXPECT_EQ(l, expected);

	/* deep nesting stops indenting at 60 columns */
	std::string deep;

	for (int i = 0; i < 25; i++)
		deep += "{N :f ";
	deep += "1";
	for (int i = 0; i < 25; i++)
		deep += "}";
	l = lines_of(pretty_format_node_dump(deep.c_str()));
	// A line of nothing but blanks fails too, since find_first_not_of then returns npos, which is
	// greater than 60.
	for (const std::string &line : l)
		EXPECT_LE(line.find_first_not_of(' '), 60u) << line;
	// Each level opens with two lines, "{N " and ":f ", so index 42 is the brace of the 22nd node.
	// At three columns a level it would stand at column 66, but the limit holds it at 60.
	EXPECT_EQ(l[2 * 21], std::string(60, ' ') + "{N ");
}

TEST_F(PrintTest, PrintAndDisplay)
{
	Alias	   *a = makeAlias("t", NIL);

	// The dump ends in its own newline and print adds another, hence the empty line.
	EXPECT_EQ(captured([&] { print(a); }), "{ALIAS :aliasname t :colnames <>}\n\n");
	EXPECT_EQ(captured([&] { pprint(a); }), "   {ALIAS \n   :aliasname t \n   :colnames <>\n   }\n\n");

	// The title becomes the message with a colon added, and the dump becomes the detail. Passing
	// false gives the plain form, here with a single newline at the end.
	CaughtError err = catch_error([&] { elog_node_display(ERROR, "parse tree", a, false); });

	EXPECT_EQ(err.message, "parse tree:");
	EXPECT_EQ(err.detail, "{ALIAS :aliasname t :colnames <>}\n");
}

RangeTblEntry *
relation_entry(const char *name, Oid relid, List *colnames)
{
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = relid;
	rte->relkind = 'r';
	rte->eref = makeAlias(name, colnames);
	return rte;
}

TEST_F(PrintTest, RangeTableAndExpressions)
{
	List	   *cols = lappend(lappend(NIL, makeString(pstrdup("a"))), makeString(pstrdup("b")));
	/* A relation the catalogs do not hold: its columns are named by the entry alone. */
	constexpr Oid kNoSuchRelation = 16399;
	RangeTblEntry *rel = relation_entry("t", kNoSuchRelation, cols);
	RangeTblEntry *sub = makeNode(RangeTblEntry);

	rel->inFromCl = true;
	sub->rtekind = RTE_SUBQUERY;
	sub->eref = makeAlias("s", NIL);
	sub->inh = true;
	List	   *rtable = lappend(lappend(NIL, rel), sub);

	EXPECT_EQ(captured([&] { print_rt(rtable); }),
			  "resno\trefname  \trelid\tinFromCl\n"
			  "-----\t---------\t-----\t--------\n"
			  "1\tt\t16399\tr\t\tinFromCl\n"
			  "2\ts\t[subquery]\tinh\t\n");

	// Entry 1, column 2 of the range table, which prints as "t.b". The number 65001 below is no
	// range table index but a marker printed as OUTER, with "?" for the column.
	Var		   *v = makeVar(1, 2, 23, -1, 0, 0);
	Var		   *outer = makeVar(65001, 1, 23, -1, 0, 0);

	EXPECT_EQ(captured([&] { print_expr((Node *) v, rtable); }), "t.b");
	EXPECT_EQ(captured([&] { print_expr((Node *) outer, rtable); }), "OUTER.?");
	EXPECT_EQ(captured([&] { print_expr(nullptr, rtable); }), "<>");
	EXPECT_EQ(captured([&] { print_expr((Node *) makeNullConst(23, -1, 0), rtable); }), "NULL");

	OpExpr	   *op = makeNode(OpExpr);

	op->opno = 96;
	op->args = lappend(lappend(NIL, v), outer);
	EXPECT_EQ(captured([&] { print_expr((Node *) op, rtable); }), "t.b (invalid operator) OUTER.?");
	// With one argument the operator comes before its operand; with two it stands between them.
	op->args = lappend(NIL, v);
	EXPECT_EQ(captured([&] { print_expr((Node *) op, rtable); }), "(invalid operator) t.b");

	FuncExpr   *f = makeFuncExpr(1, 23, lappend(lappend(NIL, v), v), 0, 0, COERCE_EXPLICIT_CALL);

	EXPECT_EQ(captured([&] { print_expr((Node *) f, rtable); }), "(invalid function)(t.b,t.b)");
	EXPECT_EQ(captured([&] { print_expr((Node *) makeNode(BoolExpr), rtable); }), "unknown expr");

	List	   *tlist = lappend(NIL, makeTargetEntry((Expr *) v, 1, nullptr, false));
	TargetEntry *named = makeTargetEntry((Expr *) outer, 2, pstrdup("x"), false);

	// A nonzero reference is printed in parentheses; the first entry shows blanks in that place.
	named->ressortgroupref = 3;
	tlist = lappend(tlist, named);
	EXPECT_EQ(captured([&] { print_tl(tlist, rtable); }),
			  "(\n\t1 <null>\t    :\tt.b\n\t2 x\t(3):\tOUTER.?\n)\n");

	/*
	 * A column number outside the entry fails before anything is printed.
	 * Not captured: the error jumps past the end of a capture, which would
	 * then stay open for the tests that follow.
	 */
	Var		   *bad = makeVar(1, 9, 23, -1, 0, 0);
	CaughtError err = catch_error([&] { print_expr((Node *) bad, rtable); });

	EXPECT_EQ(err.message, "invalid attnum 9 for rangetable entry t");
}

TEST_F(PrintTest, PathKeys)
{
	List	   *cols = lappend(NIL, makeString(pstrdup("a")));
	List	   *rtable = lappend(NIL, relation_entry("t", 1, cols));
	EquivalenceClass *merged = makeNode(EquivalenceClass);
	EquivalenceClass *final = makeNode(EquivalenceClass);
	EquivalenceMember *m1 = makeNode(EquivalenceMember);
	EquivalenceMember *m2 = makeNode(EquivalenceMember);

	m1->em_expr = (Expr *) makeVar(1, 1, 23, -1, 0, 0);
	m2->em_expr = (Expr *) makeVar(65000, 1, 23, -1, 0, 0);
	final->ec_members = lappend(lappend(NIL, m1), m2);
	// The merged class has no members of its own. Its key prints the same list as the second key
	// because the printer follows this link.
	merged->ec_merged_into = final;

	PathKey    *pk1 = makeNode(PathKey);
	PathKey    *pk2 = makeNode(PathKey);

	pk1->pk_eclass = merged;
	pk2->pk_eclass = final;
	List	   *keys = lappend(lappend(NIL, pk1), pk2);

	EXPECT_EQ(captured([&] { print_pathkeys(keys, rtable); }),
			  "((t.a, INNER.?), (t.a, INNER.?))\n");
}

}							/* namespace */
