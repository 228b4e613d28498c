/*
 * jointree_planning_test.cpp
 *	  The join-tree planning entry over analysed queries of the test
 *	  cluster: the join lists the collapse limits give, where each
 *	  qualifier lands, the outer-join records, lateral references, the
 *	  mergejoin and hashjoin marks, and the paths of one-relation levels.
 */
#include "../util/planner_support.h"
#include "vq_test_bitmapset.h"

#include <string>
#include <vector>

#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/pathnode.h"
#include "optimizer/restrictinfo.h"
#include "optimizer/paths.h"
#include "optimizer/planmain.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "utils/selfuncs.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "utils/errcodes.h"
#include "utils/guc.h"

namespace
{

/* Turns every qualifier of the join tree into the implicit-AND list planning works on. */
void
quals_to_lists(Node *jtnode)
{
	// An empty tree and a plain relation reference carry no qualifiers, so the recursion ends
	// here.
	if (jtnode == nullptr || IsA(jtnode, RangeTblRef))
		return;
	if (IsA(jtnode, FromExpr))
	{
		FromExpr   *f = reinterpret_cast<FromExpr *>(jtnode);
		ListElement *lc;

		foreach(lc, f->fromlist)
			quals_to_lists(static_cast<Node *>(lfirst(lc)));
		// An absent qualifier becomes an empty list, an AND its list of arguments, and another
		// expression a list of one.
		f->quals = reinterpret_cast<Node *>(make_ands_implicit(reinterpret_cast<Expr *>(f->quals)));
		return;
	}
	// What is neither a relation reference nor a FromExpr is taken to be a JoinExpr without a
	// check, so a new kind of join-tree node would need its own branch above.
	JoinExpr   *j = reinterpret_cast<JoinExpr *>(jtnode);

	quals_to_lists(j->larg);
	quals_to_lists(j->rarg);
	j->quals = reinterpret_cast<Node *>(make_ands_implicit(reinterpret_cast<Expr *>(j->quals)));
}

/* A join list as text: relation indexes, sub-lists in parentheses. */
std::string
joinlist_text(List *joinlist)
{
	std::string out = "(";
	ListElement *lc;

	foreach(lc, joinlist)
	{
		Node	   *node = static_cast<Node *>(lfirst(lc));

		// The opening parenthesis is already in the string, so a size above 1 means that an
		// element has been written and a space is due.
		if (out.size() > 1)
			out += " ";
		// An element is either a relation or a nested list, which is a subproblem to be joined on
		// its own: ((1 2) 4) joins 1 and 2 first and then adds 4.
		if (IsA(node, RangeTblRef))
			out += std::to_string(reinterpret_cast<RangeTblRef *>(node)->rtindex);
		else
			out += joinlist_text(reinterpret_cast<List *>(node));
	}
	return out + ")";
}

// The callback query_planner is given by plan_level. It asks for no sort order, which is why the
// tests expect no separately sorted path.
void
no_pathkeys(PlannerInfo *, void *)
{
}

// Gives the tests a planner level stopped at the stage they need. fresh_level parses and analyses,
// level_of adds the base relations and their target lists, and deconstructed goes on to place the
// qualifiers; plan_level instead hands a fresh level to query_planner. The collapse limits are
// global variables that some tests change, so they are saved and restored around each test.
class JoinTreePlanningTest : public ClauseTest
{
protected:
	void SetUp() override
	{
		ClauseTest::SetUp();
		if (HasFatalFailure())
			return;
		saved_from_ = from_collapse_limit;
		saved_join_ = join_collapse_limit;
		for (const char *name : {"x", "y", "z"})
			make_table(name, {{"a", type_oid::int4}, {"b", type_oid::int4}});
	}

	void TearDown() override
	{
		from_collapse_limit = saved_from_;
		join_collapse_limit = saved_join_;
		ClauseTest::TearDown();
	}

	/* A fresh planner info of one analysed SELECT, its qualifiers as lists. */
	PlannerInfo *fresh_level(const char *sql)
	{
		// Only the first statement of the string is used.
		List	   *stmts = raw_parser(sql);
		Query	   *q = parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql, nullptr, 0);
		PlannerInfo *root = makeNode(PlannerInfo);

		// This rewrites the query's own tree in place, and must come before any planning step
		// reads the qualifiers as lists.
		quals_to_lists(reinterpret_cast<Node *>(q->jointree));
		root->parse = q;
		root->glob = makeNode(PlannerGlobal);
		root->query_level = 1;
		root->planner_context = CurrentMemoryContext;
		return root;
	}

	/* The planner info of one analysed SELECT with its base relations built. */
	PlannerInfo *level_of(const char *sql)
	{
		PlannerInfo *root = fresh_level(sql);
		Query	   *q = root->parse;
		ListElement *lc;

		// One LATERAL entry is enough to set the flag, which is done before the relations are
		// built.
		foreach(lc, q->rtable)
			if (static_cast<RangeTblEntry *>(lfirst(lc))->lateral)
				root->hasLateralRTEs = true;
		// The arrays have to exist before relations are put into them, and the relations before
		// the target list's columns are recorded on them.
		setup_simple_rel_arrays(root);
		add_base_rels_to_query(root, reinterpret_cast<Node *>(q->jointree));
		build_base_rel_tlists(root, q->targetList);
		return root;
	}

	/* The planner info after the join tree of sql was deconstructed; its join list in *joinlist. */
	PlannerInfo *deconstructed(const char *sql, std::string *joinlist = nullptr)
	{
		PlannerInfo *root = level_of(sql);

		// Lateral references are collected first, while the base relations exist but no qualifier
		// has been placed.
		find_lateral_references(root);

		List	   *jl = deconstruct_jointree(root);

		if (joinlist != nullptr)
			*joinlist = joinlist_text(jl);
		return root;
	}

	/* The outcome of query_planner over one analysed SELECT. */
	struct Planned
	{
		Query	   *query = nullptr;
		PlannerInfo *root = nullptr;
		Path	   *cheapest = nullptr;
		Path	   *sorted = nullptr;
		double		groups = 0;
	};

	Planned		plan_level(const char *sql)
	{
		Planned		p;

		p.root = fresh_level(sql);
		p.query = p.root->parse;
		// query_planner builds the base relations itself, so it gets a level that has none yet.
		query_planner(p.root, p.query->targetList, 0.0, -1.0, no_pathkeys, nullptr, &p.cheapest,
					  &p.sorted, &p.groups);
		return p;
	}

	// These initial values matter when SetUp returns early: TearDown still runs and writes them to
	// the global limits.
	int			saved_from_ = 8;
	int			saved_join_ = 8;
};

// A JOIN takes a range-table index of its own after its two inputs. In "x JOIN y JOIN z" the first
// join is 3 and z is 4, while in "x, y JOIN z" z is 3.
TEST_F(JoinTreePlanningTest, CollapseLimitsShapeTheJoinList)
{
	struct Case
	{
		const char *from;
		int			from_limit;
		// A join merges its two sides into one list while the sum of their members is within this
		// limit. For limit 2, x and y merge, but adding z would make three, so the pair stays a
		// sub-list: ((1 2) 4).
		int			join_limit;
		const char *joinlist;
	};
	const Case	cases[] = {
		{"x JOIN y ON x.a < y.a JOIN z ON y.a < z.a", 8, 8, "(1 2 4)"},
		{"x JOIN y ON x.a < y.a JOIN z ON y.a < z.a", 8, 1, "((1 2) 4)"},
		{"x JOIN y ON x.a < y.a JOIN z ON y.a < z.a", 8, 2, "((1 2) 4)"},
		{"x, y, z", 8, 8, "(1 2 3)"},
		{"x, y JOIN z ON y.a < z.a", 8, 8, "(1 2 3)"},
		{"x, y JOIN z ON y.a < z.a", 2, 1, "(1 (2 3))"},
		{"x FULL JOIN y ON x.a = y.a", 8, 8, "(((1) (2)))"},
		{"x LEFT JOIN y ON x.a < y.a", 8, 8, "(1 2)"},
		{"x", 8, 8, "(1)"},
	};

	for (const Case &c : cases)
	{
		// The limits are read when the join tree is taken apart, so they have to be set before
		// deconstructed is called.
		from_collapse_limit = c.from_limit;
		join_collapse_limit = c.join_limit;

		std::string sql = std::string("SELECT 1 FROM ") + c.from;
		std::string joinlist;

		deconstructed(sql.c_str(), &joinlist);
		EXPECT_EQ(joinlist, c.joinlist) << c.from << " limits " << c.from_limit << "/" << c.join_limit;
	}

	/* the settings drive the limits */
	std::string joinlist;

	// The last case left both variables at 8, so a nested list here can only come from this
	// setting.
	SetConfigOption("join_collapse_limit", "1", VQC_USERSET, VQC_S_SESSION);
	deconstructed("SELECT 1 FROM x JOIN y ON x.a < y.a JOIN z ON y.a < z.a", &joinlist);
	EXPECT_EQ(joinlist, "((1 2) 4)");
	// Put back through the setting as well, since TearDown restores the variables but not what the
	// configuration system has recorded.
	SetConfigOption("join_collapse_limit", "8", VQC_USERSET, VQC_S_SESSION);
	SetConfigOption("from_collapse_limit", "3", VQC_USERSET, VQC_S_SESSION);
	EXPECT_EQ(from_collapse_limit, 3);
	SetConfigOption("from_collapse_limit", "8", VQC_USERSET, VQC_S_SESSION);
}

// A clause that needs one relation is kept as that relation's restriction; one that needs several
// is kept in the join lists of them all until a join brings them together.
TEST_F(JoinTreePlanningTest, QualifiersLandWhereTheyAreFirstEvaluated)
{
	enum class Where
	{
		Restriction,			/* baserestrictinfo of the first listed relation */
		JoinInfo,				/* joininfo of every listed relation */
	};
	struct Case
	{
		const char *sql;
		Where		where;
		std::vector<int> rels;
		// The relations that must be joined before the clause may be evaluated, which can be more
		// than it mentions: "2 > 1" over x and y needs both.
		std::vector<int> required;
		bool		pushed_down;
		// Set when the clause has to wait for an outer join below it, as y.b > 0 in the last case
		// does although it mentions y alone.
		bool		delayed;
		bool		pseudoconstant;
	};
	const Case	cases[] = {
		{"SELECT 1 FROM x WHERE x.a > 1", Where::Restriction, {1}, {1}, true, false, false},
		{"SELECT 1 FROM x, y WHERE x.a < y.b", Where::JoinInfo, {1, 2}, {1, 2}, true, false, false},
		/* variable-free: pseudoconstant with every relation of the level, unless volatile */
		{"SELECT 1 FROM x WHERE 2 > 1", Where::Restriction, {1}, {1}, true, false, true},
		{"SELECT 1 FROM x, y WHERE 2 > 1", Where::JoinInfo, {1, 2}, {1, 2}, true, false, true},
		{"SELECT 1 FROM x, y WHERE random() > 0.5", Where::JoinInfo, {1, 2}, {1, 2}, true, false,
		 false},
		/* an ON clause of a LEFT JOIN is an outer-join clause over the join's scope */
		{"SELECT 1 FROM x LEFT JOIN y ON x.a < y.b", Where::JoinInfo, {1, 2}, {1, 2}, false, false,
		 false},
		/* a restriction on the nullable side inside the ON clause stays on that side */
		{"SELECT 1 FROM x LEFT JOIN y ON y.b > 0", Where::Restriction, {2}, {2}, true, false, false},
		/* a WHERE clause on the nullable side waits for the outer join */
		{"SELECT 1 FROM x LEFT JOIN y ON x.a < y.b WHERE y.b > 0", Where::JoinInfo, {1, 2}, {1, 2},
		 true, true, false},
	};

	for (const Case &c : cases)
	{
		PlannerInfo *root = deconstructed(c.sql);
		RelOptInfo *rel = find_base_rel(root, c.rels.front());
		List	   *found = c.where == Where::Restriction ? rel->baserestrictinfo : rel->joininfo;

		/* the one clause of the statement that lands at its place (ON clauses come first) */
		ASSERT_GE(list_length(found), 1) << c.sql;
		// The last case leaves two clauses in the join list, the ON clause and then the WHERE
		// clause; taking the tail picks the WHERE clause.
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(list_tail(found)));

		EXPECT_EQ(vq_test_members(rinfo->required_relids), std::vector<int>(c.required)) << c.sql;
		EXPECT_EQ(rinfo->is_pushed_down, c.pushed_down) << c.sql;
		EXPECT_EQ(rinfo->outerjoin_delayed, c.delayed) << c.sql;
		EXPECT_EQ(rinfo->pseudoconstant, c.pseudoconstant) << c.sql;
		// The level's flag follows the clause's mark; plan creation relies on it to know that
		// gating clauses exist.
		EXPECT_EQ(root->hasPseudoConstantQuals, c.pseudoconstant) << c.sql;
		if (c.where == Where::JoinInfo)
		{
			// The lists share one RestrictInfo, so membership is tested by pointer; a separate
			// copy per relation would fail here.
			for (int other : c.rels)
				EXPECT_TRUE(list_member_ptr(find_base_rel(root, other)->joininfo, rinfo)) << c.sql;
		}
		else
		{
			EXPECT_EQ(rel->joininfo, NIL) << c.sql;
		}
	}
}

// The minimal sides of an outer join say which relations must be present on the left and right
// before it can be performed, and so how far it may be reordered.
TEST_F(JoinTreePlanningTest, OuterJoinRecords)
{
	struct Case
	{
		const char *from;
		JoinType	jointype;
		std::vector<int> min_left;
		std::vector<int> min_right;
		// True when the join clause cannot succeed for a null-extended left side. The FULL JOIN
		// case expects false although its equality is strict.
		bool		lhs_strict;
		// Collected over all outer joins of the statement, not just the one examined: with two
		// left joins both y (2) and z (4) are nullable.
		std::vector<int> nullable;
	};
	const Case	cases[] = {
		{"x LEFT JOIN y ON x.a < y.b", JOIN_LEFT, {1}, {2}, true, {2}},
		/* a clause not mentioning the left side: the whole left side is needed */
		{"x LEFT JOIN y ON y.b > 0", JOIN_LEFT, {1}, {2}, false, {2}},
		{"x FULL JOIN y ON x.a = y.b", JOIN_FULL, {1}, {2}, false, {1, 2}},
		/* the upper join's clause mentions the lower nullable side: it needs the lower join */
		/* a clause strict for the lower nullable side lets the joins commute: y alone */
		{"x LEFT JOIN y ON x.a < y.b LEFT JOIN z ON y.a < z.a", JOIN_LEFT, {2}, {4}, true, {2, 4}},
		/* a clause not strict for it needs the whole lower join */
		{"x LEFT JOIN y ON x.a < y.b LEFT JOIN z ON coalesce(y.a, 0) < z.a", JOIN_LEFT, {1, 2}, {4},
		 false, {2, 4}},
	};

	for (const Case &c : cases)
	{
		std::string sql = std::string("SELECT 1 FROM ") + c.from;
		PlannerInfo *root = deconstructed(sql.c_str());

		ASSERT_GE(list_length(root->join_info_list), 1) << c.from;
		// Lower joins are recorded before the joins above them, so the tail is the topmost join.
		SpecialJoinInfo *sj = static_cast<SpecialJoinInfo *>(lfirst(list_tail(root->join_info_list)));

		EXPECT_EQ(sj->jointype, c.jointype) << c.from;
		EXPECT_EQ(vq_test_members(sj->min_lefthand), std::vector<int>(c.min_left)) << c.from;
		EXPECT_EQ(vq_test_members(sj->min_righthand), std::vector<int>(c.min_right)) << c.from;
		EXPECT_EQ(sj->lhs_strict, c.lhs_strict) << c.from;
		EXPECT_EQ(vq_test_members(root->nullable_baserels), std::vector<int>(c.nullable)) << c.from;
	}
}

// A null-extended row has no row of y behind it to lock, so locking y is an error, while x on the
// preserved side can be locked.
TEST_F(JoinTreePlanningTest, RowLockingOnTheNullableSideIsRefused)
{
	CaughtError e = fails([&] {
		deconstructed("SELECT 1 FROM x LEFT JOIN y ON x.a = y.a FOR UPDATE OF y");
	});

	EXPECT_EQ(e.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(e.message, "FOR UPDATE cannot be applied to the nullable side of an outer join");

	CaughtError ok = fails([&] {
		deconstructed("SELECT 1 FROM x LEFT JOIN y ON x.a = y.a FOR UPDATE OF x");
	});

	EXPECT_FALSE(ok.raised) << ok.message;
}

TEST_F(JoinTreePlanningTest, ColumnsNeededByJoinClausesAndTheTargetList)
{
	// x.a is needed by the join clause alone, yet it must be emitted by the scan of x beside x.b,
	// which gives x two columns.
	PlannerInfo *root = deconstructed("SELECT x.b FROM x, y WHERE x.a < y.a");
	RelOptInfo *x = find_base_rel(root, 1);
	RelOptInfo *y = find_base_rel(root, 2);

	/* x.b by the final target list (relation 0), x.a and y.a by the join of both */
	EXPECT_EQ(list_length(x->reltargetlist), 2);
	// The array begins at min_attr, so the set for column n is at n - min_attr.
	EXPECT_EQ(vq_test_members(x->attr_needed_by[2 - x->min_attr]), std::vector<int>({0}));
	EXPECT_EQ(vq_test_members(x->attr_needed_by[1 - x->min_attr]), std::vector<int>({1, 2}));
	EXPECT_EQ(vq_test_members(y->attr_needed_by[1 - y->min_attr]), std::vector<int>({1, 2}));
	// y.b is never read, so no relation is recorded for it and it stays out of y's target list.
	EXPECT_TRUE(bms_is_empty(y->attr_needed_by[2 - y->min_attr]));
	EXPECT_EQ(list_length(y->reltargetlist), 1);
}

/*
 * The columns each relation gives the final target list, in the order they
 * are first needed, whatever shape the entries have: plain columns (read
 * from the entries themselves), expressions, and both mixed.
 */
TEST_F(JoinTreePlanningTest, ColumnsTheFinalTargetListNeeds)
{
	struct Case
	{
		const char *sql;
		// Relations are separated by semicolons and columns are given in order of first use:
		// "SELECT b, a, b" gives "1: 2 1", with the repeated column listed once.
		const char *expected;
	};
	const std::vector<Case> cases = {
		{"SELECT b, a, b FROM x", "1: 2 1"},
		{"SELECT a + b FROM x", "1: 1 2"},
		{"SELECT b, a + 1, a FROM x", "1: 2 1"},
		{"SELECT y.b, x.a FROM x, y", "1: 1; 2: 2"},
		{"SELECT 1 FROM x", "1:"},
	};

	for (const Case &c : cases)
	{
		// Stopping before the join tree is taken apart keeps join clauses from adding columns or
		// needs of their own.
		PlannerInfo *root = level_of(c.sql);
		std::string text;

		for (int rti = 1; rti < root->base_rel_array_size; rti++)
		{
			RelOptInfo *rel = root->base_rel_array[rti];
			const ListElement *lc;

			// Not every range-table entry has a base relation, and an empty slot must be skipped
			// before it is read.
			if (rel == nullptr)
				continue;
			text += (text.empty() ? "" : "; ") + std::to_string(rti) + ":";
			foreach(lc, rel->reltargetlist)
			{
				const Var  *var = static_cast<const Var *>(lfirst(lc));

				text += " " + std::to_string(var->varattno);
				// The set has to be exactly {0}, the number that stands for the final target list;
				// anything else adds text that makes the comparison fail and names the column.
				if (vq_test_members(rel->attr_needed_by[var->varattno - rel->min_attr]) != std::vector<int>({0}))
					text += "(not needed by the target list)";
			}
		}
		EXPECT_EQ(text, c.expected) << c.sql;
	}
}

// g1 reads x and g2 reads g1, so g2 depends on x as well though it never mentions it: relation 3
// ends with {1, 2}, and relation 1 is referenced by {2, 3}.
TEST_F(JoinTreePlanningTest, LateralChainIsClosedTransitively)
{
	PlannerInfo *root = level_of(
		"SELECT 1 FROM x, LATERAL generate_series(x.a, 3) g1, LATERAL generate_series(g1, 5) g2");

	ASSERT_TRUE(root->hasLateralRTEs);
	find_lateral_references(root);
	(void) deconstruct_jointree(root);
	// This comes last because it works from the references that the two steps before it have
	// recorded.
	create_lateral_join_info(root);

	EXPECT_EQ(vq_test_members(find_base_rel(root, 2)->lateral_relids), std::vector<int>({1}));
	EXPECT_EQ(vq_test_members(find_base_rel(root, 3)->lateral_relids), std::vector<int>({1, 2}));
	EXPECT_EQ(vq_test_members(find_base_rel(root, 1)->lateral_referencers), std::vector<int>({2, 3}));
	EXPECT_EQ(vq_test_members(find_base_rel(root, 2)->lateral_referencers), std::vector<int>({3}));
	EXPECT_TRUE(bms_is_empty(find_base_rel(root, 1)->lateral_relids));
	/* one record per referenced relation and referencing relation */
	EXPECT_EQ(list_length(root->lateral_info_list), 2);
	/* the referenced column is needed by the referencing relation */
	RelOptInfo *x = find_base_rel(root, 1);

	// The closure does not extend to columns: g2 never reads x.a, so g1 is the one relation that
	// needs it.
	EXPECT_EQ(vq_test_members(x->attr_needed_by[1 - x->min_attr]), std::vector<int>({2}));
}

TEST_F(JoinTreePlanningTest, LateralReferenceRecordsAreNotRepeated)
{
	// The relation numbers up to 5 below are bare set members; the level itself has just relation
	// 1.
	PlannerInfo *root = level_of("SELECT 1 FROM x");

	record_lateral_reference(root, relids_of({1, 2}), relids_of({3}));
	record_lateral_reference(root, relids_of({1}), relids_of({3}));		/* covered */
	record_lateral_reference(root, relids_of({1}), relids_of({4}));
	record_lateral_reference(root, relids_of({1, 5}), relids_of({3}));	/* not covered */
	// The first, third and fourth calls add a record. The second adds none, as {1} lies within {1,
	// 2} for the same referencing relation 3.
	EXPECT_EQ(list_length(root->lateral_info_list), 3);
}

// An equality can be merged or hashed on only if its operator supports that and its arguments are
// not volatile, since a volatile value could differ between evaluations.
TEST_F(JoinTreePlanningTest, MergeAndHashMarksOfImpliedEqualities)
{
	struct Case
	{
		const char *name;
		Oid			opno;
		Node	   *left;
		bool		marked;
	};
	const Case	cases[] = {
		{"int4 =", kInt4Eq, reinterpret_cast<Node *>(col(1, 1)), true},
		{"int4 <", kInt4Lt, reinterpret_cast<Node *>(col(1, 1)), false},
		{"volatile argument", kInt4Eq,
		 funccall(kRandom_fn, type_oid::int4, {}), false},
	};

	for (const Case &c : cases)
	{
		// The clause is returned without being placed on any relation, so no planner level is
		// needed.
		RestrictInfo *rinfo = build_implied_join_equality(
			c.opno, InvalidOid, reinterpret_cast<Expr *>(c.left),
			reinterpret_cast<Expr *>(col(2, 1)), relids_of({1, 2}), nullptr);

		EXPECT_EQ(rinfo->mergeopfamilies != NIL, c.marked) << c.name;
		// The hash operator is the clause's own operator or none, so an unmarked clause must show
		// InvalidOid and not a leftover value.
		EXPECT_EQ(rinfo->hashjoinoperator, c.marked ? c.opno : InvalidOid) << c.name;
		EXPECT_TRUE(rinfo->is_pushed_down) << c.name;
		EXPECT_EQ(vq_test_members(rinfo->required_relids), std::vector<int>({1, 2})) << c.name;
	}
}

TEST_F(JoinTreePlanningTest, DistributionErrors)
{
	PlannerInfo *root = level_of("SELECT 1 FROM x");
	// A constant with no required relations given has no relation to be attached to, which is what
	// the distribution step refuses.
	RestrictInfo *varfree = make_restrictinfo(reinterpret_cast<Expr *>(int4const(1)), true, false,
											  false, nullptr, nullptr, nullptr);

	CaughtError e = fails([&] { distribute_restrictinfo_to_rels(root, varfree); });

	EXPECT_EQ(e.message, "cannot cope with variable-free clause");

	CaughtError oj = fails([&] {
		List	   *deferred = NIL;

		// The clause uses relations 1 and 2. Both are within the first set, the scope of the
		// clause, but the outer join's own scope is given as {2}, so relation 1 falls outside it.
		distribute_qual_to_rels(root, opcall(kInt4Lt, col(1, 1), col(2, 1)), false, false,
								JOIN_LEFT, relids_of({1, 2}), relids_of({2}), relids_of({1}),
								nullptr, &deferred);
	});

	EXPECT_EQ(oj.message, "JOIN qualification cannot refer to other relations");

	/* a clause outside the current scope is deferred, not distributed */
	List	   *deferred = NIL;

	// The scope is relation 1 alone while the clause also uses 2, as a clause with a lateral
	// reference may, so it goes on the list for a higher level to place.
	distribute_qual_to_rels(root, opcall(kInt4Lt, col(1, 1), col(2, 1)), false, false, JOIN_INNER,
							relids_of({1}), nullptr, nullptr, nullptr, &deferred);
	EXPECT_EQ(list_length(deferred), 1);
	EXPECT_EQ(find_base_rel(root, 1)->baserestrictinfo, NIL);
}

TEST_F(JoinTreePlanningTest, OneRelationLevels)
{
	struct Case
	{
		const char *sql;
		NodeTag		cheapest;
		// -1 also selects the branch for statements without a FROM clause, whose cheapest path is
		// a ResultPath.
		int			restrictions;		/* on relation 1; -1: no relation is built */
	};
	const Case	cases[] = {
		{"SELECT x.a FROM x", T_Path, 0},
		{"SELECT x.a FROM x WHERE x.b > 3 AND x.a < 2", T_Path, 2},
		{"SELECT 1 WHERE false", T_ResultPath, -1},
		{"SELECT 1", T_ResultPath, -1},
		{"SELECT * FROM generate_series(1, 3) g", T_Path, 0},
	};

	for (const Case &c : cases)
	{
		Planned		p = plan_level(c.sql);
		Query	   *q = p.query;
		PlannerInfo *root = p.root;
		Path	   *cheapest = p.cheapest;
		Path	   *sorted = p.sorted;
		double		groups = p.groups;

		ASSERT_NE(cheapest, nullptr) << c.sql;
		EXPECT_EQ(nodeTag(cheapest), c.cheapest) << c.sql;
		EXPECT_EQ(sorted, nullptr) << c.sql;
		// Without grouping the estimate is a single group.
		EXPECT_EQ(groups, 1.0) << c.sql;
		if (c.restrictions < 0)
		{
			EXPECT_EQ(root->base_rel_array, nullptr) << c.sql;
			// With no relation to hold them, the WHERE conditions travel in the path itself: one
			// for "WHERE false", none for a bare "SELECT 1".
			EXPECT_EQ(list_length(reinterpret_cast<ResultPath *>(cheapest)->quals),
					  list_length(reinterpret_cast<List *>(q->jointree->quals)))
				<< c.sql;
			continue;
		}
		RelOptInfo *rel = find_base_rel(root, 1);

		EXPECT_EQ(list_length(rel->baserestrictinfo), c.restrictions) << c.sql;
		// With one relation there is no join search, and the relation's own cheapest path is
		// handed back, not a copy.
		EXPECT_EQ(rel->cheapest_total_path, cheapest) << c.sql;
		EXPECT_EQ(vq_test_members(root->all_baserels), std::vector<int>({1})) << c.sql;
	}
}

TEST_F(JoinTreePlanningTest, GroupingEstimatesGroups)
{
	Planned		p = plan_level("SELECT g, count(*) FROM generate_series(1, 10) g GROUP BY g");
	List	   *exprs = get_sortgrouplist_exprs(p.query->groupClause, p.query->targetList);
	double		groups = p.groups;

	// Repeating the estimate from the relation's row count ties the result to the shared estimator
	// and not just to a number.
	EXPECT_EQ(groups, estimate_num_groups(p.root, exprs, find_base_rel(p.root, 1)->rows));
	/* without statistics the function's 1000 rows have the default 200 distinct values */
	EXPECT_EQ(groups, 200.0);
}

TEST_F(JoinTreePlanningTest, JoinsOfSeveralRelationsPlanToOneJoinRelation)
{
	Planned		p = plan_level("SELECT 1 FROM x, y");

	ASSERT_NE(p.cheapest, nullptr);
	EXPECT_TRUE(bms_equal(p.cheapest->parent_rel->relids, relids_of({1, 2})));
	// Which join method wins is a matter of cost and not of interest here, so all three are
	// accepted.
	EXPECT_TRUE(IsA(p.cheapest, NestPath) || IsA(p.cheapest, MergePath) || IsA(p.cheapest, HashPath));
}

}							/* namespace */

namespace
{

// An anti join emits the rows of x without a match, with y's columns null, so "y.a IS NULL" holds
// for all of them and need not be tested. The opposite test and a test on x still decide something
// and must stay.
TEST_F(JoinTreePlanningTest, NullTestOfAnAntiJoinsInnerSideIsDropped)
{
	struct Case
	{
		const char *where;
		bool		dropped;
	};
	const Case	cases[] = {
		{"y.a IS NULL", true},
		{"y.a IS NOT NULL", false},
		{"x.a IS NULL", false},
	};

	for (const Case &c : cases)
	{
		std::string sql = std::string("SELECT 1 FROM x LEFT JOIN y ON x.a = y.a WHERE ") + c.where;
		PlannerInfo *root = level_of(sql.c_str());
		// The explicit join is the first and only item of the FROM list, so the cast is valid for
		// these statements.
		JoinExpr   *j = static_cast<JoinExpr *>(lfirst(list_head(root->parse->jointree->fromlist)));

		/* as outer-join reduction leaves it when the WHERE clause keeps only null-extended rows */
		j->jointype = JOIN_ANTI;
		(void) deconstruct_jointree(root);

		int			placed = 0;

		for (int rti : {1, 2})
		{
			RelOptInfo *rel = find_base_rel(root, rti);
			ListElement *lc;

			// list_concat changes its first argument, so without the copies the join clauses would
			// be spliced into the relation's own restriction list.
			foreach(lc, list_concat(list_copy(rel->baserestrictinfo), list_copy(rel->joininfo)))
			{
				RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

				// A clause waiting for the join is in the lists of both relations and is counted
				// twice, so the total is only compared with zero.
				if (IsA(rinfo->clause, NullTest))
					placed++;
			}
		}
		EXPECT_EQ(placed == 0, c.dropped) << c.where;
	}
}

}							/* namespace */

namespace
{

// A restriction may move into a subquery only if filtering earlier cannot change the other rows.
// Under LIMIT, or on a column outside DISTINCT ON, it would change which rows are chosen; volatile
// and set-returning outputs are not evaluated early. A test of an aggregate has to wait for the
// groups, so it goes to HAVING.
TEST_F(JoinTreePlanningTest, RestrictionsArePushedIntoSubqueriesWhereSafe)
{
	enum class Into
	{
		None,					/* stays on the scan of the subquery */
		Where,
		Having,
	};
	struct Case
	{
		const char *sql;
		Into		into;
	};
	const Case	cases[] = {
		{"SELECT * FROM (SELECT a, b FROM x) s WHERE s.a > 1", Into::Where},
		{"SELECT * FROM (SELECT a FROM x LIMIT 5) s WHERE s.a > 1", Into::None},
		{"SELECT * FROM (SELECT DISTINCT ON (a) a, b FROM x) s WHERE s.a > 1", Into::Where},
		{"SELECT * FROM (SELECT DISTINCT ON (a) a, b FROM x) s WHERE s.b > 1", Into::None},
		{"SELECT * FROM (SELECT a, count(*) AS c FROM x GROUP BY a) s WHERE s.c > 1", Into::Having},
		{"SELECT * FROM (SELECT a, random() AS r FROM x) s WHERE s.r > 0.5", Into::None},
		{"SELECT * FROM (SELECT a, generate_series(1, 3) AS g FROM x) s WHERE s.g > 1", Into::None},
	};

	for (const Case &c : cases)
	{
		Planned		p;
		// Planning runs inside the catcher so that an unexpected error is reported with the
		// statement that raised it.
		CaughtError e = fails([&] { p = plan_level(c.sql); });

		ASSERT_FALSE(e.raised) << c.sql << ": " << e.message;

		RelOptInfo *rel = find_base_rel(p.root, 1);

		ASSERT_NE(rel->subroot, nullptr) << c.sql;
		Query	   *sub = rel->subroot->parse;

		// A pushed clause must leave the outer list, or it would be evaluated twice.
		EXPECT_EQ(list_length(rel->baserestrictinfo), c.into == Into::None ? 1 : 0) << c.sql;
		// None of the subqueries has a WHERE or HAVING of its own, so a qualifier found in either
		// place must be the pushed one.
		EXPECT_EQ(sub->jointree->quals != nullptr, c.into == Into::Where) << c.sql;
		EXPECT_EQ(sub->havingQual != nullptr, c.into == Into::Having) << c.sql;
		/* the entry's own subquery is left as it was */
		RangeTblEntry *rte = static_cast<RangeTblEntry *>(lfirst(list_head(p.query->rtable)));

		// The push works on a copy that belongs to subroot; changing the range-table entry would
		// alter the query the caller passed in.
		EXPECT_EQ(rte->subquery->jointree->quals, nullptr) << c.sql;
		EXPECT_EQ(p.cheapest, rel->cheapest_total_path) << c.sql;
	}
}

}							/* namespace */
