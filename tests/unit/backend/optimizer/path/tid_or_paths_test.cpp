/*
 * tid_or_paths_test.cpp
 *	  Statements planned end to end through the planning harness: which
 *	  conditions give a TID scan and which of them the scan tests itself;
 *	  the OR restriction a relation derives from an OR join clause and the
 *	  join clause's selectivity afterwards (never above 1); and what a
 *	  partial index tells the planner (its tuple count at most its table's,
 *	  a unique one counting only once its predicate is proved), read from
 *	  the base relations while the join search runs.
 */
#include "vq_analysis_harness.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/vq_operator_oids.h"
#include "catalog/vq_type_oids.h"
#include "commands/vacuum.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/plan_references.h"
#include "optimizer/plancat.h"
#include "optimizer/restrictinfo.h"
#include "utils/rel.h"

namespace
{

namespace ty = type_oid;

constexpr Oid kInt4Gt = operator_oid::int4gt;

/* One line per plan node: its label, a Tid Scan's condition count, the filter's length. */
void
append_shape(std::string *out, const Plan *plan, int depth)
{
	if (plan == nullptr)
		return;
	*out += (out->empty() ? "" : "\n") + std::string(static_cast<size_t>(depth) * 2, ' ') + vq_node_label(plan);
	if (IsA(plan, TidScan))
	{
		const TidScan *scan = reinterpret_cast<const TidScan *>(plan);
		ListElement *lc;

		*out += " tid=";
		foreach(lc, scan->tidquals)
			*out += vq_node_label(lfirst(lc)) + (lnext(lc) != nullptr ? "," : "");
	}
	if (plan->qual != NIL)
		*out += " qual=" + std::to_string(length(plan->qual));
	append_shape(out, plan->lefttree, depth + 1);
	append_shape(out, plan->righttree, depth + 1);
	if (IsA(plan, ModifyTable))
	{
		ListElement *lc;

		foreach(lc, reinterpret_cast<const ModifyTable *>(plan)->plans)
			append_shape(out, static_cast<const Plan *>(lfirst(lc)), depth + 1);
	}
}

std::string
plan_shape(PlannedStmt *stmt)
{
	std::string out;

	append_shape(&out, stmt->planTree, 0);
	return out;
}

/* A check run on the planner's state once the join search is done; null: none. */
std::function<void(PlannerInfo *)> inspect_search;

RelOptInfo *
inspecting_join_search(PlannerInfo *root, int levels_needed, List *initial_rels)
{
	RelOptInfo *rel = standard_join_search(root, levels_needed, initial_rels);

	if (inspect_search)
		inspect_search(root);
	return rel;
}

/* The base relation of the range-table entry named name. */
RelOptInfo *
base_rel_named(PlannerInfo *root, const char *name)
{
	for (int rti = 1; rti < root->base_rel_array_size; rti++)
	{
		RelOptInfo *rel = root->base_rel_array[rti];

		if (rel == nullptr)
			continue;

		RangeTblEntry *rte = static_cast<RangeTblEntry *>(list_nth(root->parse->rtable, rti - 1));

		if (rte->eref != nullptr && strcmp(rte->eref->aliasname, name) == 0)
			return rel;
	}
	return nullptr;
}

/* The OR clauses among the restrictions of rel. */
int
or_restrictions(RelOptInfo *rel)
{
	int			count = 0;
	ListElement *lc;

	foreach(lc, rel->baserestrictinfo)
		if (restriction_is_or_clause(static_cast<RestrictInfo *>(lfirst(lc))))
			count++;
	return count;
}

/* The first OR clause of rel's join clauses, or null. */
RestrictInfo *
or_join_clause(RelOptInfo *rel)
{
	ListElement *lc;

	foreach(lc, rel->joininfo)
		if (restriction_is_or_clause(static_cast<RestrictInfo *>(lfirst(lc))))
			return static_cast<RestrictInfo *>(lfirst(lc));
	return nullptr;
}

class TidOrPathsTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;

		/* u: a 1..1000, b = a % 7 - 2, c = a % 100; v: x 1..100, y = x % 10. */
		const Oid	u = make_table("u", {{"a", ty::int4}, {"b", ty::int4}, {"c", ty::int4}});
		const Oid	v = make_table("v", {{"x", ty::int4}, {"y", ty::int4}});

		fill(u, 1000, [](int i) { return std::vector<int>{i, i % 7 - 2, i % 100}; });
		fill(v, 100, [](int i) { return std::vector<int>{i, i % 10}; });
		index_on(u, "u_a", {1});
		index_on(v, "v_y", {2});

		/*
		 * w: k 1..1000, f = k % 3 - 1, and a unique index on k for f > 0
		 * only, built over all 1000 rows; then all rows but k 1..5 go and a
		 * vacuum leaves the table's count at 5, while the index keeps its
		 * pages and its count of 1000.
		 */
		w_ = make_table("w", {{"k", ty::int4}, {"f", ty::int4}});
		std::vector<ItemPointerData> w_rows = fill(w_, 1000, [](int i) { return std::vector<int>{i, i % 3 - 1}; });

		Expr	   *f_pos = make_opclause(kInt4Gt, ty::bool_, false,
										  reinterpret_cast<Expr *>(makeVar(1, 2, ty::int4, -1, InvalidOid, 0)),
										  reinterpret_cast<Expr *>(makeConst(ty::int4, -1, InvalidOid, 4,
																			Int32GetDatum(0), false, true)),
										  InvalidOid, InvalidOid);

		fix_opfuncids(reinterpret_cast<Node *>(f_pos));
		pred_text_ = nodeToString(lappend(NIL, f_pos));
		w_k_pos_ = index_on(w_, "w_k_pos", {1}, {.unique = true, .pred = pred_text_.c_str()});

		Relation	w = relation_open(w_, RowExclusiveLock);

		for (size_t i = 5; i < w_rows.size(); i++)
			simple_heap_delete(w, &w_rows[i]);
		vac_update_relstats(w, RelationGetNumberOfBlocks(w), 5, 0, true, InvalidTransactionId, InvalidMultiXactId,
							true);
		relation_close(w, NoLock);
		CommandCounterIncrement();

		join_search_hook = inspecting_join_search;
	}

	void TearDown() override
	{
		join_search_hook = nullptr;
		inspect_search = nullptr;
		VqAnalysisTest::TearDown();
	}

	/* The rows row(1) .. row(rows), int4 columns; their tuple ids. */
	std::vector<ItemPointerData> fill(Oid table, int rows, const std::function<std::vector<int>(int)> &row)
	{
		Relation	rel = relation_open(table, RowExclusiveLock);
		std::vector<ItemPointerData> tids;

		for (int i = 1; i <= rows; i++)
		{
			const std::vector<int> values = row(i);
			std::vector<Datum> datums;
			std::unique_ptr<bool[]> nulls(new bool[values.size()]);

			for (size_t c = 0; c < values.size(); c++)
			{
				datums.push_back(Int32GetDatum(values[c]));
				nulls[c] = false;
			}
			HeapTuple	tuple = heap_form_tuple(RelationGetDescr(rel), datums.data(), nulls.get());

			simple_heap_insert(rel, tuple);
			tids.push_back(tuple->t_self);
		}
		relation_close(rel, NoLock);
		CommandCounterIncrement();
		return tids;
	}

	Oid			index_on(Oid table, const char *name, std::vector<int16> keys, VqTestIndex extra = {})
	{
		extra.relid = next_relid_++;
		extra.name = name;
		extra.table = table;
		extra.keys = std::move(keys);
		vq_test_catalog_add_index(extra);
		return extra.relid;
	}

	/* Plans sql with check run on the planner's state after the join search. */
	void plan_inspecting(const char *sql, const std::function<void(PlannerInfo *)> &check)
	{
		bool		ran = false;

		inspect_search = [&](PlannerInfo *root) {
			check(root);
			ran = true;
		};
		const std::string planned = plan_statement(sql, [](PlannedStmt *) { return std::string(); });

		inspect_search = nullptr;
		EXPECT_EQ(planned, "") << sql;
		EXPECT_TRUE(ran) << "no join search for " << sql;
	}

	Oid			w_ = InvalidOid;
	Oid			w_k_pos_ = InvalidOid;
	Oid			next_relid_ = 46500;
	std::string pred_text_;
};

TEST_F(TidOrPathsTest, TidScansAndTheirConditions)
{
	const std::vector<VqAnalysisCase> cases = {
		{"SELECT a FROM u WHERE ctid = '(0,1)'", "TIDSCAN tid=OPEXPR"},
		{"SELECT a FROM u WHERE '(0,1)' = ctid", "TIDSCAN tid=OPEXPR"},
		{"SELECT a FROM u WHERE ctid = ANY ('{\"(0,1)\",\"(0,2)\"}')", "TIDSCAN tid=SCALARARRAYOPEXPR"},
		/* the ctid must be the array condition's left operand */
		{"SELECT a FROM u WHERE '(0,1)' = ANY (ARRAY[ctid])", "SEQSCAN qual=1"},
		{"SELECT a FROM u WHERE ctid = ALL ('{\"(0,1)\"}')", "SEQSCAN qual=1"},
		/* only the ctid condition is the scan's own */
		{"SELECT a FROM u WHERE a = 5 AND ctid = '(0,1)'", "TIDSCAN tid=OPEXPR qual=1"},
		{"SELECT a FROM u WHERE ctid = '(0,1)' OR ctid = '(0,2)'", "TIDSCAN tid=OPEXPR,OPEXPR"},
		{"SELECT a FROM u WHERE ctid = '(0,1)' OR ctid = ANY ('{\"(0,2)\"}')", "TIDSCAN tid=OPEXPR,SCALARARRAYOPEXPR"},
		/* an arm of an OR with an AND: its first ctid condition; the OR is still tested */
		{"SELECT a FROM u WHERE (a = 1 AND ctid = '(0,1)') OR ctid = '(0,2)'", "TIDSCAN tid=OPEXPR,OPEXPR qual=1"},
		{"SELECT a FROM u WHERE ctid = '(0,1)' OR a = 5", "SEQSCAN qual=1"},
		/* the other side must not vary over the scan */
		{"SELECT a FROM u WHERE ctid = ctid", "SEQSCAN qual=1"},
		{"UPDATE u SET b = 0 WHERE CURRENT OF cur", "MODIFYTABLE\n  TIDSCAN tid=CURRENTOFEXPR"},
		{"DELETE FROM u WHERE ctid = '(0,4)'", "MODIFYTABLE\n  TIDSCAN tid=OPEXPR"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(plan_statement(c.sql, plan_shape), c.expected) << c.sql;

	/* With TID scans off the sequential scan is cheaper; CURRENT OF keeps its TID scan. */
	const bool	saved = enable_tidscan;

	enable_tidscan = false;
	EXPECT_EQ(plan_statement("SELECT a FROM u WHERE ctid = '(0,1)'", plan_shape), "SEQSCAN qual=1");
	EXPECT_EQ(plan_statement("UPDATE u SET b = 0 WHERE CURRENT OF cur", plan_shape),
			  "MODIFYTABLE\n  TIDSCAN tid=CURRENTOFEXPR");
	enable_tidscan = saved;
}

TEST_F(TidOrPathsTest, OrJoinClauseGivesARestrictionOfItsOwn)
{
	/* u is indexed on a, v on y; the number of OR restrictions each gets. */
	struct Case
	{
		const char *condition;
		int			u_ors;
		int			v_ors;
	};
	const Case	cases[] = {
		{"(u.a = 1 AND v.x = 2) OR (u.a = 3 AND v.x = 4)", 1, 0},
		{"(u.a = 1 AND v.y = 2) OR (u.a = 3 AND v.y = 4)", 1, 1},
		/* an arm that restricts only v gives u nothing */
		{"(u.a = 1 AND v.x = 2) OR v.x = 4", 0, 0},
		{"(u.a = 1 AND v.y = 2) OR v.y = 4", 0, 1},
	};

	for (const Case &c : cases)
	{
		const std::string sql = std::string("SELECT 1 FROM u, v WHERE u.c = v.x AND (") + c.condition + ")";

		plan_inspecting(sql.c_str(), [&](PlannerInfo *root) {
			RelOptInfo *u = base_rel_named(root, "u");
			RelOptInfo *v = base_rel_named(root, "v");

			ASSERT_NE(u, nullptr);
			ASSERT_NE(v, nullptr);
			EXPECT_EQ(or_restrictions(u), c.u_ors) << c.condition;
			EXPECT_EQ(or_restrictions(v), c.v_ors) << c.condition;

			RestrictInfo *join = or_join_clause(u);

			ASSERT_NE(join, nullptr);

			/* The clause's own estimate, from a fresh copy of it. */
			RestrictInfo *fresh = make_restrictinfo(join->clause, true, false, false, nullptr, nullptr, nullptr);
			const Selectivity whole = clause_selectivity(root, reinterpret_cast<Node *>(fresh), 0, JOIN_INNER,
														 nullptr);

			/* What is left of the clause once the new restrictions are applied. */
			EXPECT_GT(join->norm_selec, 0) << c.condition;
			EXPECT_LE(join->norm_selec, 1) << c.condition;
			if (c.u_ors + c.v_ors > 0)
				EXPECT_GT(join->norm_selec, whole) << c.condition;
			else
				EXPECT_DOUBLE_EQ(join->norm_selec, whole) << c.condition;
		});
	}

	/*
	 * Once lowered for another relation, the clause may be left with more
	 * than the new restriction removes: it is kept at 1.
	 */
	plan_inspecting("SELECT 1 FROM u, v WHERE u.c = v.x AND ((u.a = 1 AND v.x = 2) OR (u.a = 3 AND v.x = 4))",
					[](PlannerInfo *root) {
						RelOptInfo *u = base_rel_named(root, "u");

						ASSERT_NE(u, nullptr);

						RestrictInfo *join = or_join_clause(u);

						ASSERT_NE(join, nullptr);
						u->baserestrictinfo = list_truncate(u->baserestrictinfo, length(u->baserestrictinfo) - 1);
						join->norm_selec = 0.9;
						EXPECT_TRUE(create_or_index_quals(root, u));
						EXPECT_EQ(or_restrictions(u), 1);
						EXPECT_EQ(join->norm_selec, 1.0);
					});
}

TEST_F(TidOrPathsTest, PartialIndexFacts)
{
	struct Case
	{
		const char *where;
		bool		unique;
	};
	const Case	cases[] = {
		{"w.f > 1", true},
		{"w.f > 0", true},
		{"w.f = 1", true},
		{"w.f > -1", false},
		{"w.k > 0", false},
	};

	for (const Case &c : cases)
	{
		const std::string sql = std::string("SELECT 1 FROM w, v WHERE w.k = v.x AND ") + c.where;

		plan_inspecting(sql.c_str(), [&](PlannerInfo *root) {
			RelOptInfo *w = base_rel_named(root, "w");

			ASSERT_NE(w, nullptr);
			EXPECT_EQ(w->tuples, 5);
			IndexOptInfo *index = nullptr;
			ListElement *lc;

			foreach(lc, w->indexlist)
				if (static_cast<IndexOptInfo *>(lfirst(lc))->indexoid == w_k_pos_)
					index = static_cast<IndexOptInfo *>(lfirst(lc));
			ASSERT_NE(index, nullptr);

			/* The index's own pages would hold far more entries than the table has rows. */
			EXPECT_EQ(index->tuples, w->tuples) << c.where;
			EXPECT_EQ(index->predOK, c.unique) << c.where;
			EXPECT_EQ(has_unique_index(w, 1), c.unique) << c.where;
		});
	}

	/* Without the cap the estimate would be the index's own, from its pages. */
	Relation	index = relation_open(w_k_pos_, AccessShareLock);
	BlockNumber pages = 0;
	double		tuples = 0;
	double		allvisfrac = 0;

	estimate_rel_size(index, nullptr, &pages, &tuples, &allvisfrac);
	relation_close(index, AccessShareLock);
	EXPECT_GT(tuples, 500);
}

}							/* namespace */
