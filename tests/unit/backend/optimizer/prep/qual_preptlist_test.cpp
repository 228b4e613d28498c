/*
 * qual_preptlist_test.cpp
 *	  Canonical qualifiers, negated conditions and completed target lists
 *	  over trees that statement analysis made from SQL.
 */
#include "../util/clause_support.h"

#include <string>
#include <vector>

#include "access/htup.h"
#include "access/xact.h"
#include "catalog/vq_type_writer.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "optimizer/clauses.h"
#include "optimizer/plan_references.h"
#include "optimizer/prep.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "utils/fmgroids.h"

namespace
{

// Runs the planner's preparation steps directly on trees analysed from SQL, and compares the
// results as node text without source locations. For conditions, both the input and the expected
// result are analysed from SQL over the table tq, so expectations can be written as plain text.
// For target lists, root_of supplies a small planner record and tlist_text prints one line per
// entry, or the test inspects the entries itself. Errors raised inside fails come back as a
// CaughtError, which lets a test name the failing case or look for the message.
class QualPrepTest : public ClauseTest
{
protected:
	void SetUp() override
	{
		ClauseTest::SetUp();
		if (HasFatalFailure())
			return;
		make_case_tables();
		make_table("tq", {{"x", type_oid::bool_}, {"y", type_oid::bool_}, {"a", type_oid::int4},
						  {"b", type_oid::int4}});
		make_table("t3", {{"a", type_oid::int4}, {"b", type_oid::int4}, {"c", type_oid::int4}});
	}

	Query	   *query_of(const std::string &sql)
	{
		List	   *stmts = raw_parser(sql.c_str());

		return parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql.c_str(), nullptr, 0);
	}

	/* The analysed condition of SELECT 1 FROM tq WHERE <cond>. */
	Node	   *cond_of(const std::string &cond)
	{
		// Each condition is analysed over the same single table, so a column gets the same
		// range-table index every time and separately analysed conditions can be compared as text.
		return query_of("SELECT 1 FROM tq WHERE " + cond)->jointree->quals;
	}

	static std::string text_of(Node *node)
	{
		// Fills in the operators' function OIDs in place, so that an operator node rebuilt without
		// one prints the same as a freshly analysed one.
		fix_opfuncids(node);
		return vq_node_text_without_locations(node);
	}

	/* One line per entry: "resno name junk expression-text". */
	static std::string tlist_text(List *tlist)
	{
		std::string out;
		ListElement *lc;

		foreach(lc, tlist)
		{
			TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));

			out += std::to_string(tle->resno) + " " + (tle->resname ? tle->resname : "-") +
				(tle->resjunk ? " junk " : " ") +
				vq_node_text_without_locations(tle->expr) + "\n";
		}
		return out;
	}

	// Sets just the query and the global record; the other fields keep the zero values of
	// makeNode, so rowMarks is empty unless a test fills it.
	static PlannerInfo *root_of(Query *q)
	{
		PlannerInfo *root = makeNode(PlannerInfo);

		root->parse = q;
		root->glob = makeNode(PlannerGlobal);
		return root;
	}
};

TEST_F(QualPrepTest, CanonicalQualifiers)
{
	/* The expected result as its top-level conditions: one, or the arguments of a flat AND. */
	struct Case
	{
		const char *input;
		std::vector<const char *> expected;
	};
	// Conditions common to all arms of an OR move out in front of it. In "(a = 1 AND b = 2) OR a =
	// 1" the second arm has nothing left once a = 1 is taken out, so the remaining OR is true and
	// only a = 1 stays. A null counts as false at the top level of a WHERE clause, hence "x OR
	// NULL" gives x and "x AND NULL" gives false.
	const Case	cases[] = {
		{"(a = 1 AND b = 2) OR (a = 1 AND b = 3)", {"a = 1", "b = 2 OR b = 3"}},
		{"(a = 1 AND b = 2) OR a = 1", {"a = 1"}},
		{"(a = 1 AND b = 2) OR (a = 3 AND b = 4)", {"(a = 1 AND b = 2) OR (a = 3 AND b = 4)"}},
		{"(x AND a = 1 AND y) OR (y AND x AND b = 2)", {"x", "y", "a = 1 OR b = 2"}},
		{"(x AND y) OR (y AND x)", {"x", "y"}},
		{"(a = 1 AND x) OR (y AND a = 1)", {"a = 1", "x OR y"}},
		{"x OR true", {"true"}},
		{"x OR false", {"x"}},
		{"x OR NULL::bool", {"x"}},
		{"x AND NULL::bool", {"false"}},
		{"x AND true", {"x"}},
		{"true AND true", {"true"}},
		{"false OR false", {"false"}},
		{"x AND (y AND a = 1)", {"x", "y", "a = 1"}},
		{"a = 1", {"a = 1"}},
	};

	for (const Case &c : cases)
	{
		std::string got;
		std::string expected;
		CaughtError e = fails([&] {
			got = text_of(reinterpret_cast<Node *>(canonicalize_qual(reinterpret_cast<Expr *>(cond_of(c.input)))));

			List	   *conds = NIL;

			for (const char *cond : c.expected)
				conds = lappend(conds, cond_of(cond));
			// A single condition must stand bare, because an AND node around one argument would
			// print differently from the canonical result.
			expected = text_of(list_length(conds) == 1 ? static_cast<Node *>(lfirst(list_head(conds)))
							   : reinterpret_cast<Node *>(make_andclause(conds)));
		});

		ASSERT_FALSE(e.raised) << c.input << ": " << vq_analysis_report_text(e);
		EXPECT_EQ(got, expected) << c.input;
	}
	// A missing qualifier is legal input here and stays null, unlike in negate_clause.
	EXPECT_EQ(canonicalize_qual(nullptr), nullptr);
}

TEST_F(QualPrepTest, NegatedConditions)
{
	struct Case
	{
		const char *input;
		const char *expected;
	};
	// An operator is replaced by its negator, and AND and OR swap with their arguments negated;
	// ANY likewise becomes ALL. The row test keeps an outer NOT because its two forms are not
	// opposites: for ROW(1, NULL) both IS NULL and IS NOT NULL are false. Negating a null boolean
	// gives null again.
	const Case	cases[] = {
		{"a < b", "a >= b"},
		{"a = 1", "a <> 1"},
		{"a IS NULL", "a IS NOT NULL"},
		{"a IS NOT NULL", "a IS NULL"},
		{"ROW(a, b) IS NULL", "NOT (ROW(a, b) IS NULL)"},
		{"x IS TRUE", "x IS NOT TRUE"},
		{"x IS NOT FALSE", "x IS FALSE"},
		{"x IS UNKNOWN", "x IS NOT UNKNOWN"},
		{"x AND a = 1", "NOT x OR a <> 1"},
		{"x OR y", "NOT x AND NOT y"},
		{"NOT x", "x"},
		{"a = ANY('{1,2}')", "a <> ALL('{1,2}')"},
		{"true", "false"},
		{"NULL::bool", "NULL::bool"},
	};

	for (const Case &c : cases)
	{
		std::string got;
		std::string expected;
		CaughtError e = fails([&] {
			got = text_of(negate_clause(cond_of(c.input)));
			expected = text_of(cond_of(c.expected));
		});

		ASSERT_FALSE(e.raised) << c.input << ": " << vq_analysis_report_text(e);
		EXPECT_EQ(got, expected) << c.input;
	}

	// There is no negation of an absent condition, so a null pointer raises an error instead of
	// being passed through.
	CaughtError e = fails([&] { negate_clause(nullptr); });

	EXPECT_NE(vq_analysis_report_text(e).find("can't negate an empty subexpression"), std::string::npos);
}

TEST_F(QualPrepTest, ModificationTargetLists)
{
	auto null_int4 = [] {
		return vq_node_text_without_locations(makeConst(type_oid::int4, -1, InvalidOid, 4, 0, true, true));
	};
	auto var = [](int16 attno) { return vq_node_text_without_locations(col(1, attno)); };
	auto one = [] { return vq_node_text_without_locations(int4const(1)); };

	struct Case
	{
		const char *sql;
		std::string expected;
	};
	// Each column gets an entry whose number is its position in the table. INSERT fills unassigned
	// columns with nulls, whereas UPDATE fills them with a Var that reads the old value. The
	// dropped second column of td still takes its slot as a null int4; without it, c would move
	// from position 3 to 2.
	const std::vector<Case> cases = {
		{"INSERT INTO t3 (b) VALUES (1)",
		 "1 a " + null_int4() + "\n2 b " + one() + "\n3 c " + null_int4() + "\n"},
		{"UPDATE t3 SET b = 1", "1 a " + var(1) + "\n2 b " + one() + "\n3 c " + var(3) + "\n"},
		{"UPDATE td SET a = 1",
		 "1 a " + one() + "\n2 ........vq.dropped.2........ " + null_int4() + "\n3 c " +
		 vq_node_text_without_locations(makeVar(1, 3, type_oid::text, -1, 100, 0)) + "\n"},
	};

	for (const Case &c : cases)
	{
		std::string got;
		CaughtError e = fails([&] {
			Query	   *q = query_of(c.sql);

			got = tlist_text(preprocess_targetlist(root_of(q), q->targetList));
		});

		ASSERT_FALSE(e.raised) << c.sql << ": " << vq_analysis_report_text(e);
		EXPECT_EQ(got, c.expected) << c.sql;
	}
}

TEST_F(QualPrepTest, InsertNullPassesThroughTheColumnDomain)
{
	constexpr Oid kDomain = 45910;

	(void) TypeCreate(kDomain, "vq_prep_domain", 2200, InvalidOid, 0, 10, 4, 'd', 'N', false, ',',
					  fn_oid::int4in, fn_oid::int4out, fn_oid::int4recv, fn_oid::int4send, InvalidOid,
					  InvalidOid, InvalidOid, InvalidOid, false, InvalidOid, type_oid::int4, nullptr,
					  nullptr, true, 'i', 'p', -1, 0, true, InvalidOid);
	// Makes the new type's catalog row visible to the lookups that make_table and the analysis
	// below depend on.
	CommandCounterIncrement();
	make_table("tdom", {{"d", kDomain}, {"b", type_oid::int4}});

	Query	   *q = query_of("INSERT INTO tdom (b) VALUES (1)");
	List	   *tlist = preprocess_targetlist(root_of(q), q->targetList);

	ASSERT_EQ(list_length(tlist), 2);

	Node	   *first = reinterpret_cast<Node *>(static_cast<TargetEntry *>(lfirst(list_head(tlist)))->expr);

	// The omitted column d must not get a bare null: the coercion node is what applies the
	// domain's constraints to the value filled in.
	ASSERT_TRUE(IsA(first, CoerceToDomain)) << vq_node_text_without_locations(first);
	EXPECT_EQ(reinterpret_cast<CoerceToDomain *>(first)->resulttype, kDomain);

	Node	   *inner = reinterpret_cast<Node *>(reinterpret_cast<CoerceToDomain *>(first)->arg);

	// Relabelling nodes may sit between the coercion and the constant; they change only the type
	// label, so any number of them is skipped.
	while (IsA(inner, RelabelType))
		inner = reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(inner)->arg);
	ASSERT_TRUE(IsA(inner, Const));
	EXPECT_TRUE(reinterpret_cast<Const *>(inner)->constisnull);
}

TEST_F(QualPrepTest, RowMarkJunkColumns)
{
	Query	   *q = query_of("SELECT t3.a FROM t3, (SELECT 1 AS one) s, t2");
	PlannerInfo *root = root_of(q);

	auto mark = [](uint32 rti, uint32 prti, uint32 id, RowMarkKind kind, bool parent) {
		PlanRowMark *rc = makeNode(PlanRowMark);

		rc->rti = rti;
		rc->prti = prti;
		rc->rowmarkId = id;
		rc->markType = kind;
		rc->isParent = parent;
		return rc;
	};
	// The junk columns are named after the mark's id, not its range-table index. Mark 3 on t3
	// needs only a ctid, and mark 4 on the subquery, which has no ctid, copies the whole row. The
	// parent mark 5 adds tableoid to tell which table of the inheritance tree a row came from. The
	// last mark is a child, with rti 4 but prti 3, and adds nothing because it shares its parent's
	// columns.
	root->rowMarks = list_of({mark(1, 1, 3, ROW_MARK_EXCLUSIVE, false),
							  mark(2, 2, 4, ROW_MARK_COPY, false),
							  mark(3, 3, 5, ROW_MARK_SHARE, true),
							  mark(4, 3, 5, ROW_MARK_SHARE, false)});

	List	   *tlist = preprocess_targetlist(root, q->targetList);
	std::vector<std::string> names;
	ListElement *lc;

	foreach(lc, tlist)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));

		// Junk entries continue the numbering of the selected columns without a gap.
		EXPECT_EQ(tle->resno, static_cast<int16>(names.size() + 1));
		names.push_back(std::string(tle->resname) + (tle->resjunk ? "*" : ""));
	}
	EXPECT_EQ(names, (std::vector<std::string>{"a", "ctid3*", "wholerow4*", "ctid5*", "tableoid5*"}));

	// list_nth counts from 0, so 1, 2 and 4 pick ctid3, wholerow4 and tableoid5.
	Var		   *ctid = reinterpret_cast<Var *>(static_cast<TargetEntry *>(list_nth(tlist, 1))->expr);
	Var		   *whole = reinterpret_cast<Var *>(static_cast<TargetEntry *>(list_nth(tlist, 2))->expr);
	Var		   *tableoid = reinterpret_cast<Var *>(static_cast<TargetEntry *>(list_nth(tlist, 4))->expr);

	EXPECT_EQ(ctid->varattno, SelfItemPointerAttributeNumber);
	EXPECT_EQ(ctid->vartype, type_oid::tid);
	EXPECT_EQ(whole->varno, 2u);
	// Attribute number 0 stands for the whole row, here of the subquery s, the second FROM item.
	EXPECT_EQ(whole->varattno, 0);
	EXPECT_EQ(tableoid->varattno, TableOidAttributeNumber);
	EXPECT_EQ(tableoid->vartype, type_oid::oid);
}

TEST_F(QualPrepTest, TargetListFaults)
{
	Query	   *q = query_of("UPDATE t3 SET b = 1");
	// t3 has columns 1 to 3, so an entry numbered 5 matches none of them and is left over, which
	// is reported as a sorting error.
	List	   *unsorted = lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(int4const(1)), 5,
													   pstrdup("e"), false));

	CaughtError e = fails([&] { expand_targetlist(unsorted, CMD_UPDATE, 1, q->rtable); });

	EXPECT_NE(vq_analysis_report_text(e).find("targetlist is not sorted correctly"), std::string::npos);

	// With an empty list the columns have to be filled in, and the filling depends on the command.
	// DELETE has no rule for it, and the 4 in the message is the value of CMD_DELETE.
	e = fails([&] { expand_targetlist(NIL, CMD_DELETE, 1, q->rtable); });
	EXPECT_NE(vq_analysis_report_text(e).find("unrecognized command_type: 4"), std::string::npos);
}

}							/* namespace */
