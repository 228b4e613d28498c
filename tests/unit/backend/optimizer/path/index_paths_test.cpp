/*
 * index_paths_test.cpp
 *	  Index scans chosen by the planner, end to end through the planning
 *	  harness: over a 10,000-row table e (k int, v int, f bool, s text)
 *	  with indexes on k, f, (k + 1) and s (pattern order), and f2 (k, v)
 *	  with one index on both, with statistics rows written by the test,
 *	  the final plan of each query with its index conditions (the original
 *	  ones too) and the row filter, costs to two decimals.  Then the
 *	  unique-index proof, the operator families and operators the matching
 *	  knows by identifier checked against the cluster, and the range
 *	  conditions of the subnet operators, which have no catalog rows yet.
 *	  Then bitmap scans (OR, AND and array conditions with their recheck
 *	  conditions), parameterised inner index scans, and, taken from the
 *	  relation while the join search runs, the paths of a partial index
 *	  whose predicate is unproven, of an array condition on a second
 *	  column, and the candidates of the AND choice; the loop count of a
 *	  parameterised scan over hand-built relations.
 */
#include "vq_analysis_harness.h"
#include "vq_test_statistics.h"
#include "../../../../../src/backend/optimizer/path/indxpath_internal.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_opclass_oids.h"
#include "catalog/vq_operator_oids.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/plan_references.h"
#include "optimizer/restrictinfo.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/inet.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace
{

namespace ty = type_oid;

constexpr Oid kInt4Lt = operator_oid::int4lt;
constexpr Oid kInt4Gt = operator_oid::int4gt;
constexpr Oid kInt4Gt_func = fn_oid::int4gt;
constexpr Oid kInt4Plus = operator_oid::int4pl;
constexpr Oid kInt4Plus_func = fn_oid::int4pl;
constexpr Oid kBoolEq = operator_oid::booleq;
constexpr Oid kTextLt = operator_oid::text_lt;
constexpr Oid kTextPatternOpclass = opclass_oid::btree_text_pattern_ops;
constexpr int kRows = 10000;

/* ---- a small text form of plan expressions ---- */

struct PlanText
{
	List	   *rtable;

	std::string expr(const Node *node) const
	{
		if (node == nullptr)
			return "<>";
		switch (nodeTag(node))
		{
			case T_Var:
				{
					const Var  *var = reinterpret_cast<const Var *>(node);

					if (var->varno == INDEX_COLUMN_VARNO)
						return "idx." + std::to_string(var->varattno);
					const RangeTblEntry *rte =
						static_cast<const RangeTblEntry *>(list_nth(rtable, static_cast<int>(var->varno) - 1));

					return get_attname(rte->relid, var->varattno);
				}
			case T_Const:
				{
					const Const *c = reinterpret_cast<const Const *>(node);

					if (c->constisnull)
						return "NULL";
					Oid			out;
					bool		varlena;

					getTypeOutputInfo(c->consttype, &out, &varlena);
					std::string text = OidOutputFunctionCall(out, c->constvalue);

					return c->consttype == ty::int4 ? text : "'" + text + "'";
				}
			case T_Param:
				return "$" + std::to_string(reinterpret_cast<const Param *>(node)->paramid);
			case T_RelabelType:
				return expr(reinterpret_cast<const Node *>(reinterpret_cast<const RelabelType *>(node)->arg));
			case T_OpExpr:
				{
					const OpExpr *op = reinterpret_cast<const OpExpr *>(node);

					return "(" + expr(static_cast<const Node *>(list_nth(op->args, 0))) + " " + get_opname(op->opno) +
						" " + expr(static_cast<const Node *>(list_nth(op->args, 1))) + ")";
				}
			case T_ScalarArrayOpExpr:
				{
					const ScalarArrayOpExpr *op = reinterpret_cast<const ScalarArrayOpExpr *>(node);

					return "(" + expr(static_cast<const Node *>(list_nth(op->args, 0))) + " " + get_opname(op->opno) +
						(op->useOr ? " ANY (" : " ALL (") + expr(static_cast<const Node *>(list_nth(op->args, 1))) +
						"))";
				}
			case T_NullTest:
				{
					const NullTest *nt = reinterpret_cast<const NullTest *>(node);

					return "(" + expr(reinterpret_cast<const Node *>(nt->arg)) +
						(nt->nulltesttype == IS_NULL ? " IS NULL)" : " IS NOT NULL)");
				}
			case T_BooleanTest:
				{
					static const char *const kTests[] = {"TRUE", "NOT TRUE", "FALSE", "NOT FALSE", "UNKNOWN",
														 "NOT UNKNOWN"};
					const BooleanTest *b = reinterpret_cast<const BooleanTest *>(node);

					return "(" + expr(reinterpret_cast<const Node *>(b->arg)) + " IS " + kTests[b->booltesttype] + ")";
				}
			case T_BoolExpr:
				{
					const BoolExpr *b = reinterpret_cast<const BoolExpr *>(node);

					if (b->boolop == NOT_EXPR)
						return "(NOT " + expr(static_cast<const Node *>(list_nth(b->args, 0))) + ")";
					return "(" + list(b->args, b->boolop == AND_EXPR ? " AND " : " OR ") + ")";
				}
			case T_RowCompareExpr:
				{
					const RowCompareExpr *rc = reinterpret_cast<const RowCompareExpr *>(node);

					return "(ROW(" + list(rc->largs, ", ") + ") " + get_opname(list_nth_oid(rc->opnos, 0)) + " ROW(" +
						list(rc->rargs, ", ") + "))";
				}
			case T_FuncExpr:
				{
					const FuncExpr *f = reinterpret_cast<const FuncExpr *>(node);

					return std::string(get_func_name(f->funcid)) + "(" + list(f->args, ", ") + ")";
				}
			default:
				return "?" + std::to_string(static_cast<int>(nodeTag(node)));
		}
	}

	std::string list(const List *items, const char *sep) const
	{
		std::string out;
		const ListElement *lc;

		foreach(lc, items)
		{
			if (!out.empty())
				out += sep;
			out += expr(static_cast<const Node *>(lfirst(lc)));
		}
		return out;
	}

	/* One line per plan node: label, index and direction, costs, conditions and filter. */
	void		node(std::string *out, const Plan *plan, int depth) const
	{
		if (plan == nullptr)
			return;

		char		costs[128];

		snprintf(costs, sizeof(costs), " %.2f..%.2f rows=%.0f", plan->startup_cost, plan->total_cost,
				 plan->plan_rows);

		std::string line;

		switch (nodeTag(plan))
		{
			case T_SeqScan:
				line = "SeqScan";
				break;
			case T_IndexScan:
				{
					const IndexScan *s = reinterpret_cast<const IndexScan *>(plan);

					line = std::string("IndexScan") + (s->indexorderdir == BackwardScanDirection ? " Backward" : "") +
						" " + get_rel_name(s->indexid);
					break;
				}
			case T_IndexOnlyScan:
				{
					const IndexOnlyScan *s = reinterpret_cast<const IndexOnlyScan *>(plan);

					line = std::string("IndexOnlyScan") +
						(s->indexorderdir == BackwardScanDirection ? " Backward" : "") + " " + get_rel_name(s->indexid);
					break;
				}
			case T_BitmapHeapScan:
				line = "BitmapHeapScan";
				break;
			case T_BitmapIndexScan:
				line = "BitmapIndexScan " + std::string(get_rel_name(reinterpret_cast<const BitmapIndexScan *>(plan)->indexid));
				break;
			case T_BitmapAnd:
				line = "BitmapAnd";
				break;
			case T_BitmapOr:
				line = "BitmapOr";
				break;
			case T_NestLoop:
				line = "NestLoop";
				break;
			case T_Limit:
				line = "Limit";
				break;
			case T_Sort:
				line = "Sort";
				break;
			case T_Result:
				line = "Result";
				break;
			default:
				line = "node " + std::to_string(static_cast<int>(nodeTag(plan)));
		}
		*out += (out->empty() ? "" : "\n") + std::string(static_cast<size_t>(depth) * 2, ' ') + line + costs;
		if (IsA(plan, IndexScan))
		{
			const IndexScan *s = reinterpret_cast<const IndexScan *>(plan);

			*out += " cond=" + list(s->indexqual, " AND ") + " orig=" + list(s->indexqualorig, " AND ");
		}
		if (IsA(plan, IndexOnlyScan))
			*out += " cond=" + list(reinterpret_cast<const IndexOnlyScan *>(plan)->indexqual, " AND ");
		if (IsA(plan, BitmapIndexScan))
		{
			const BitmapIndexScan *s = reinterpret_cast<const BitmapIndexScan *>(plan);

			*out += " cond=" + list(s->indexqual, " AND ") + " orig=" + list(s->indexqualorig, " AND ");
		}
		if (IsA(plan, BitmapHeapScan))
			*out += " recheck=" + list(reinterpret_cast<const BitmapHeapScan *>(plan)->bitmapqualorig, " AND ");
		if (plan->qual != NIL)
			*out += " filter=" + list(plan->qual, " AND ");

		/* the members of a bitmap AND or OR */
		const List *members = IsA(plan, BitmapAnd) ? reinterpret_cast<const BitmapAnd *>(plan)->bitmapplans
			: IsA(plan, BitmapOr) ? reinterpret_cast<const BitmapOr *>(plan)->bitmapplans : NIL;
		const ListElement *lc;

		foreach(lc, members)
			node(out, static_cast<const Plan *>(lfirst(lc)), depth + 1);
		node(out, plan->lefttree, depth + 1);
		node(out, plan->righttree, depth + 1);
	}
};

std::string
plan_text(PlannedStmt *stmt)
{
	std::string out;

	PlanText{stmt->rtable}.node(&out, stmt->planTree, 0);
	return out;
}

/* Restores a planner switch when the case ends. */
class SwitchOff
{
public:
	explicit SwitchOff(bool *setting) : setting_(setting), saved_(*setting) { *setting = false; }
	~SwitchOff() { *setting_ = saved_; }

private:
	bool	   *setting_;
	bool		saved_;
};

class IndexPathsTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		e_ = make_table("e", {{"k", ty::int4}, {"v", ty::int4}, {"f", ty::bool_}, {"s", ty::text}});
		f2_ = make_table("f2", {{"k", ty::int4}, {"v", ty::int4}});

		/* The expression index is made while the table is empty; its entries do not matter to plans. */
		Var		   *k = makeVar(1, 1, ty::int4, -1, InvalidOid, 0);
		Expr	   *kplus1 = make_opclause(kInt4Plus, ty::int4, false, reinterpret_cast<Expr *>(k),
										   reinterpret_cast<Expr *>(makeConst(ty::int4, -1, InvalidOid, 4,
																			 Int32GetDatum(1), false, true)),
										   InvalidOid, InvalidOid);

		reinterpret_cast<OpExpr *>(kplus1)->opfuncid = kInt4Plus_func;
		kplus1_text_ = nodeToString(lappend(NIL, kplus1));
		index_on(e_, "e_k1", {0}, {.exprs = kplus1_text_.c_str(), .expr_types = {ty::int4}});

		fill();
		index_on(e_, "e_k", {1});
		index_on(e_, "e_f", {3});
		index_on(e_, "e_s", {4}, {.opclasses = {kTextPatternOpclass}, .collations = {collation_oid::default_}});
		index_on(f2_, "f2_kv", {1, 2});
		write_statistics();
	}

	void		index_on(Oid table, const char *name, std::vector<int16> keys, VqTestIndex extra = {})
	{
		extra.relid = next_index_++;
		extra.name = name;
		extra.table = table;
		extra.keys = std::move(keys);
		vq_test_catalog_add_index(extra);
	}

	/* e: k 1..10000, v = k % 100, f true for even k, s 'abc<k>' for k <= 100 else 'xyz<k>'; f2: k, v = k % 10. */
	void		fill()
	{
		Relation	e = relation_open(e_, RowExclusiveLock);
		Relation	f2 = relation_open(f2_, RowExclusiveLock);

		for (int i = 1; i <= kRows; i++)
		{
			std::string s = (i <= 100 ? "abc" : "xyz") + std::to_string(i);
			Datum		ev[4] = {Int32GetDatum(i), Int32GetDatum(i % 100), BoolGetDatum(i % 2 == 0),
				PointerGetDatum(cstring_to_text(s.c_str()))};
			bool		en[4] = {false, false, false, false};
			Datum		fv[2] = {Int32GetDatum(i), Int32GetDatum(i % 10)};
			bool		fn[2] = {false, false};

			simple_heap_insert(e, heap_form_tuple(RelationGetDescr(e), ev, en));
			simple_heap_insert(f2, heap_form_tuple(RelationGetDescr(f2), fv, fn));
		}
		relation_close(e, NoLock);
		relation_close(f2, NoLock);
		CommandCounterIncrement();
	}

	void		write_statistics()
	{
		std::vector<Datum> kbounds;

		for (int b = 1; b <= kRows; b += kRows / 100)
			kbounds.push_back(Int32GetDatum(b));
		kbounds.push_back(Int32GetDatum(kRows));
		for (Oid rel : {e_, f2_})
			vq_test_write_statistics({.relid = rel, .attnum = 1, .distinct = -1,
									  .slots = {vq_test_histogram_slot(kInt4Lt, ty::int4, kbounds),
												vq_test_correlation_slot(kInt4Lt, 1.0f)}});
		vq_test_write_statistics({.relid = e_, .attnum = 2, .distinct = 100});
		vq_test_write_statistics({.relid = f2_, .attnum = 2, .distinct = 10});
		vq_test_write_statistics({.relid = e_, .attnum = 3, .width = 1, .distinct = 2,
								  .slots = {vq_test_mcv_slot(kBoolEq, ty::bool_,
															 {BoolGetDatum(true), BoolGetDatum(false)},
															 {0.5f, 0.5f})}});

		/* s: a histogram of every hundredth value in order; the table's order follows it closely. */
		std::vector<std::string> svalues;

		for (int i = 1; i <= kRows; i++)
			svalues.push_back((i <= 100 ? "abc" : "xyz") + std::to_string(i));
		std::sort(svalues.begin(), svalues.end());

		std::vector<Datum> sbounds;

		for (size_t i = 0; i < svalues.size(); i += 100)
			sbounds.push_back(PointerGetDatum(cstring_to_text(svalues[i].c_str())));
		sbounds.push_back(PointerGetDatum(cstring_to_text(svalues.back().c_str())));
		vq_test_write_statistics({.relid = e_, .attnum = 4, .width = 8, .distinct = -1,
								  .slots = {vq_test_histogram_slot(kTextLt, ty::text, sbounds),
											vq_test_correlation_slot(kTextLt, 0.9f)}});
	}

	void		expect_plans(const std::vector<VqAnalysisCase> &cases)
	{
		for (const VqAnalysisCase &c : cases)
			EXPECT_EQ(plan_statement(c.sql, plan_text), c.expected) << c.sql;
	}

	Oid			e_ = InvalidOid;
	Oid			f2_ = InvalidOid;
	Oid			next_index_ = 45500;
	std::string kplus1_text_;
};

TEST_F(IndexPathsTest, ConditionsOfEachClauseForm)
{
	expect_plans({
		{"SELECT v FROM e WHERE k = 5",
		 "IndexScan e_k 0.29..8.30 rows=1 cond=(idx.1 = 5) orig=(k = 5)"},
		{"SELECT v FROM e WHERE 5 > k",
		 "IndexScan e_k 0.29..8.36 rows=4 cond=(idx.1 < 5) orig=(5 > k)"},
		{"SELECT v FROM e WHERE k IS NULL",
		 "IndexScan e_k 0.29..4.30 rows=1 cond=(idx.1 IS NULL) orig=(k IS NULL)"},
		{"SELECT v FROM f2 WHERE ROW(k, v) > ROW(9998, 2)",
		 "IndexOnlyScan f2_kv 0.29..10.07 rows=2 cond=(ROW(idx.1, idx.2) > ROW(9998, 2))"},
		{"SELECT v FROM f2 WHERE ROW(k, v, v + 1) > ROW(9998, 2, 3)",
		 "IndexOnlyScan f2_kv 0.29..10.09 rows=2 cond=(ROW(idx.1, idx.2) >= ROW(9998, 2)) "
		 "filter=(ROW(idx.1, idx.2, (idx.2 + 1)) > ROW(9998, 2, 3))"},
		{"SELECT v FROM e WHERE ROW(k, v) > ROW(9998, 2)",
		 "IndexScan e_k 0.29..8.33 rows=2 cond=(idx.1 >= 9998) orig=(k >= 9998) filter=(ROW(k, v) > ROW(9998, 2))"},
		/* Neither a volatile comparison value nor a leading wildcard makes an index condition. */
		{"SELECT v FROM e WHERE k = random()::int",
		 "SeqScan 0.00..238.00 rows=1 filter=(k = int4(random()))"},
		{"SELECT v FROM e WHERE s LIKE 'abc5'",
		 "IndexScan e_s 0.29..8.30 rows=1 cond=(idx.1 = 'abc5') orig=(s = 'abc5') filter=(s ~~ 'abc5')"},
		{"SELECT v FROM e WHERE s LIKE '%abc'",
		 "SeqScan 0.00..188.00 rows=1 filter=(s ~~ '%abc')"},
		/* A B-tree searches arrays itself: one index scan with the array key. */
		{"SELECT v FROM e WHERE k = ANY('{1,2,3}')",
		 "IndexScan e_k 0.29..16.91 rows=3 cond=(idx.1 = ANY ('{1,2,3}')) orig=(k = ANY ('{1,2,3}'))"},
	});
}

/*
 * Conditions an index may take though the sequential scan is cheaper:
 * shown with it switched off (and the bitmap scan, which would read so
 * many rows more cheaply).
 */
TEST_F(IndexPathsTest, BooleanAndExpressionColumns)
{
	SwitchOff off(&enable_seqscan);
	SwitchOff no_bitmap(&enable_bitmapscan);

	expect_plans({
		{"SELECT v FROM e WHERE f",
		 "IndexScan e_f 0.29..399.79 rows=5000 cond=(idx.1 = 't') orig=(f = 't') filter=f"},
		{"SELECT v FROM e WHERE NOT f",
		 "IndexScan e_f 0.29..399.79 rows=5000 cond=(idx.1 = 'f') orig=(f = 'f') filter=(NOT f)"},
		{"SELECT v FROM e WHERE f IS TRUE",
		 "IndexScan e_f 0.29..399.79 rows=5000 cond=(idx.1 = 't') orig=(f = 't') filter=(f IS TRUE)"},
		{"SELECT v FROM e WHERE f IS NOT FALSE",
		 "SeqScan 10000000000.00..10000000163.00 rows=5000 filter=(f IS NOT FALSE)"},
		{"SELECT v FROM e WHERE k + 1 = 6",
		 "IndexScan e_k1 0.16..149.04 rows=50 cond=(idx.1 = 6) orig=((k + 1) = 6)"},
		{"SELECT v FROM e WHERE k - 1 = 6",
		 "SeqScan 10000000000.00..10000000213.00 rows=50 filter=((k - 1) = 6)"},
		{"SELECT v FROM e WHERE s LIKE 'abc%'",
		 "IndexScan e_s 0.29..340.54 rows=1 cond=(idx.1 ~>=~ 'abc') AND (idx.1 ~<~ 'abd') "
		 "orig=(s ~>=~ 'abc') AND (s ~<~ 'abd') filter=(s ~~ 'abc%')"},
	});
}

TEST_F(IndexPathsTest, IndexOnlyAndOrderedScans)
{
	expect_plans({
		{"SELECT k FROM e WHERE k < 10",
		 "IndexOnlyScan e_k 0.29..8.44 rows=9 cond=(idx.1 < 10)"},
		{"SELECT k, v FROM e WHERE k < 10",
		 "IndexScan e_k 0.29..8.44 rows=9 cond=(idx.1 < 10) orig=(k < 10)"},
		/* a column only a restriction reads is needed too */
		{"SELECT k FROM e WHERE k < 10 AND v = 1",
		 "IndexScan e_k 0.29..8.46 rows=1 cond=(idx.1 < 10) orig=(k < 10) filter=(v = 1)"},
		{"SELECT v FROM e ORDER BY k LIMIT 10",
		 "Limit 0.29..0.62 rows=10\n  IndexScan e_k 0.29..336.29 rows=10000 cond= orig="},
		{"SELECT v FROM e ORDER BY k DESC LIMIT 10",
		 "Limit 0.29..0.62 rows=10\n  IndexScan Backward e_k 0.29..336.29 rows=10000 cond= orig="},
		{"SELECT k FROM e WHERE k BETWEEN 3 AND 6 ORDER BY k",
		 "IndexOnlyScan e_k 0.29..8.35 rows=3 cond=(idx.1 >= 3) AND (idx.1 <= 6)"},
	});
	{
		SwitchOff off(&enable_indexonlyscan);

		expect_plans({{"SELECT k FROM e WHERE k < 10",
		 "IndexScan e_k 0.29..8.44 rows=9 cond=(idx.1 < 10) orig=(k < 10)"}});
	}
	{
		SwitchOff off(&enable_indexscan);

		expect_plans({{"SELECT v FROM e WHERE k = 5",
		 "BitmapHeapScan 4.29..8.31 rows=1 recheck=(k = 5)\n"
		 "  BitmapIndexScan e_k 0.00..4.29 rows=1 cond=(idx.1 = 5) orig=(k = 5)"},
		 {"SELECT k FROM e ORDER BY k LIMIT 10",
		 "Limit 379.10..379.12 rows=10\n  Sort 379.10..404.10 rows=10000\n    SeqScan 0.00..163.00 rows=10000"}});
	}
}

TEST_F(IndexPathsTest, BitmapScans)
{
	expect_plans({
		/* an OR of indexed conditions: the OR of two index bitmaps, rechecked on lossy pages */
		{"SELECT v FROM e WHERE k = 5 OR k = 7",
		 "BitmapHeapScan 8.59..15.55 rows=2 recheck=((k = 5) OR (k = 7))\n"
		 "  BitmapOr 8.59..8.59 rows=2\n"
		 "    BitmapIndexScan e_k 0.00..4.29 rows=1 cond=(idx.1 = 5) orig=(k = 5)\n"
		 "    BitmapIndexScan e_k 0.00..4.29 rows=1 cond=(idx.1 = 7) orig=(k = 7)"},
		/* an arm no index can fetch leaves the OR to the sequential scan */
		{"SELECT v FROM e WHERE k = 5 OR v = 7",
		 "SeqScan 0.00..213.00 rows=101 filter=((k = 5) OR (v = 7))"},
		/* an OR inside an arm, and the arm's other conditions */
		{"SELECT v FROM e WHERE k = 5 OR (k + 1 = 9 AND (s = 'abc8' OR s = 'abc9'))",
		 "BitmapHeapScan 13.13..23.23 rows=1 recheck=((k = 5) OR ((s = 'abc8') OR (s = 'abc9'))) filter=((k = 5) OR (((k + 1) = 9) AND ((s = 'abc8') OR (s = 'abc9'))))\n"
		 "  BitmapOr 13.13..13.13 rows=3\n"
		 "    BitmapIndexScan e_k 0.00..4.29 rows=1 cond=(idx.1 = 5) orig=(k = 5)\n"
		 "    BitmapOr 8.59..8.59 rows=2\n"
		 "      BitmapIndexScan e_s 0.00..4.29 rows=1 cond=(idx.1 = 'abc8') orig=(s = 'abc8')\n"
		 "      BitmapIndexScan e_s 0.00..4.29 rows=1 cond=(idx.1 = 'abc9') orig=(s = 'abc9')"},
	});
	{
		SwitchOff off(&enable_indexscan);

		expect_plans({
			/* one array condition: a single bitmap index scan, no OR node */
			{"SELECT v FROM e WHERE k = ANY('{1,2,3}')",
		 "BitmapHeapScan 12.88..22.96 rows=3 recheck=(k = ANY ('{1,2,3}'))\n"
		 "  BitmapIndexScan e_k 0.00..12.88 rows=3 cond=(idx.1 = ANY ('{1,2,3}')) orig=(k = ANY ('{1,2,3}'))"},
			/* the commuted condition is rechecked as written */
			{"SELECT v FROM e WHERE 50 > k AND f",
		 "BitmapHeapScan 4.66..67.63 rows=25 recheck=(50 > k) filter=f\n"
		 "  BitmapIndexScan e_k 0.00..4.65 rows=49 cond=(idx.1 < 50) orig=(50 > k)"},
		});
	}
	{
		/*
		 * An index used only for the order is no bitmap candidate: with
		 * both scans it could serve switched off, no bitmap scan reads the
		 * whole index instead.
		 */
		SwitchOff no_index(&enable_indexscan);
		SwitchOff no_seq(&enable_seqscan);

		expect_plans({{"SELECT v FROM e ORDER BY k LIMIT 10",
		 "Limit 10000000000.28..10000000000.62 rows=10\n"
		 "  IndexScan e_k 10000000000.28..10000000336.28 rows=10000 cond= orig="}});
	}
}

TEST_F(IndexPathsTest, ParameterisedInnerScans)
{
	SwitchOff no_hash(&enable_hashjoin);
	SwitchOff no_merge(&enable_mergejoin);

	expect_plans({
		{"SELECT e.v FROM f2 JOIN e ON e.k = f2.v WHERE f2.k = 7",
		 "NestLoop 0.57..16.62 rows=1\n"
		 "  IndexOnlyScan f2_kv 0.29..8.30 rows=1 cond=(idx.1 = 7)\n"
		 "  IndexScan e_k 0.29..8.30 rows=1 cond=(idx.1 = $0) orig=(k = $0)"},
		{"SELECT e.v FROM f2 JOIN e ON e.k = f2.v + 1 WHERE f2.k < 3",
		 "NestLoop 0.57..26.71 rows=2\n"
		 "  IndexOnlyScan f2_kv 0.29..10.07 rows=2 cond=(idx.1 < 3)\n"
		 "  IndexScan e_k 0.29..8.31 rows=1 cond=(idx.1 = ($0 + 1)) orig=(k = ($0 + 1))"},
	});
}

/* ---- the paths of one base relation, taken while the join search runs ---- */

/* What a test looks at in the relation of the table it names; its text goes to base_path_record. */
Oid			base_path_table = InvalidOid;
std::function<std::string(PlannerInfo *, RelOptInfo *)> base_path_probe;
std::string base_path_record;

RelOptInfo *
probing_join_search(PlannerInfo *root, int levels_needed, List *initial_rels)
{
	const ListElement *lc;

	foreach(lc, initial_rels)
	{
		RelOptInfo *rel = static_cast<RelOptInfo *>(lfirst(lc));

		const RangeTblEntry *rte =
			static_cast<const RangeTblEntry *>(list_nth(root->parse->rtable, static_cast<int>(rel->relid) - 1));

		if (rel->reloptkind == RELOPT_BASEREL && rte->relid == base_path_table)
			base_path_record = base_path_probe(root, rel);
	}
	return standard_join_search(root, levels_needed, initial_rels);
}

/* A bitmap tree as index names under AND(...) and OR(...). */
std::string
bitmap_tree_text(const Path *path)
{
	const List *members = nullptr;
	const char *kind = nullptr;

	if (IsA(path, IndexPath))
		return get_rel_name(reinterpret_cast<const IndexPath *>(path)->indexinfo->indexoid);
	if (IsA(path, BitmapAndPath))
	{
		members = reinterpret_cast<const BitmapAndPath *>(path)->bitmapquals;
		kind = "AND(";
	}
	else
	{
		members = reinterpret_cast<const BitmapOrPath *>(path)->bitmapquals;
		kind = "OR(";
	}

	std::string out = kind;
	const ListElement *lc;

	foreach(lc, members)
		out += (out.back() == '(' ? "" : ", ") + bitmap_tree_text(static_cast<const Path *>(lfirst(lc)));
	return out + ")";
}

/* One line per path: kind, index or bitmap tree, index clauses, "ordered" when it has pathkeys. */
std::string
path_list_text(PlannerInfo *root, RelOptInfo *rel)
{
	PlanText text{root->parse->rtable};
	std::vector<std::string> lines;
	const ListElement *lc;

	foreach(lc, rel->pathlist)
	{
		const Path *path = static_cast<const Path *>(lfirst(lc));
		std::string line;

		if (IsA(path, IndexPath))
		{
			const IndexPath *ipath = reinterpret_cast<const IndexPath *>(path);

			line = std::string(path->pathtype == T_IndexOnlyScan ? "IndexOnly " : "Index ") +
				get_rel_name(ipath->indexinfo->indexoid) + " [" +
				text.list(get_actual_clauses(ipath->indexclauses), ", ") + "]" +
				(path->pathkeys != NIL ? " ordered" : "");
		}
		else if (IsA(path, BitmapHeapPath))
			line = "BitmapHeap " + bitmap_tree_text(reinterpret_cast<const BitmapHeapPath *>(path)->bitmapqual);
		else
			line = IsA(path, Path) && path->pathtype == T_SeqScan ? "Seq" : "other";
		lines.push_back(line);
	}
	std::sort(lines.begin(), lines.end());

	std::string out = lines.empty() ? "(no paths)" : "";

	for (const std::string &line : lines)
		out += (out.empty() ? "" : "\n") + line;
	return out;
}

/*
 * Two more tables: g (a, b) whose only index, g_a_pos on a, covers the
 * rows with b > 0; h (a int8, b, c) with indexes h_c, h_ca, h_b and h_a.
 */
class BitmapPathsTest : public IndexPathsTest
{
protected:
	void SetUp() override
	{
		IndexPathsTest::SetUp();
		if (HasFatalFailure())
			return;
		g_ = make_table("g", {{"a", ty::int4}, {"b", ty::int4}});
		h_ = make_table("h", {{"a", ty::int8}, {"b", ty::int4}, {"c", ty::int4}});
		fill_gh();

		Expr	   *bpos = make_opclause(kInt4Gt, ty::bool_, false,
										 reinterpret_cast<Expr *>(makeVar(1, 2, ty::int4, -1, InvalidOid, 0)),
										 reinterpret_cast<Expr *>(makeConst(ty::int4, -1, InvalidOid, 4,
																		   Int32GetDatum(0), false, true)),
										 InvalidOid, InvalidOid);

		reinterpret_cast<OpExpr *>(bpos)->opfuncid = kInt4Gt_func;
		bpos_text_ = nodeToString(lappend(NIL, bpos));
		index_on(g_, "g_a_pos", {1}, {.pred = bpos_text_.c_str()});
		index_on(h_, "h_c", {3});
		index_on(h_, "h_ca", {3, 1});
		index_on(h_, "h_b", {2});
		index_on(h_, "h_a", {1});
		vq_test_write_statistics({.relid = g_, .attnum = 1, .distinct = 100});
		vq_test_write_statistics({.relid = g_, .attnum = 2, .distinct = 7});
		vq_test_write_statistics({.relid = h_, .attnum = 1, .width = 8, .distinct = 100});
		vq_test_write_statistics({.relid = h_, .attnum = 2, .distinct = 50});
		vq_test_write_statistics({.relid = h_, .attnum = 3, .distinct = 1000});
		join_search_hook = probing_join_search;
	}

	void TearDown() override
	{
		join_search_hook = nullptr;
		base_path_probe = nullptr;
		IndexPathsTest::TearDown();
	}

	/* g: a = i % 100, b = i % 7 - 3; h: a = i % 100, b = i * 7 % 50, c = i % 1000. */
	void		fill_gh()
	{
		Relation	g = relation_open(g_, RowExclusiveLock);
		Relation	h = relation_open(h_, RowExclusiveLock);

		for (int i = 1; i <= kRows; i++)
		{
			Datum		gv[2] = {Int32GetDatum(i % 100), Int32GetDatum(i % 7 - 3)};
			bool		gn[2] = {false, false};
			Datum		hv[3] = {Int64GetDatum(i % 100), Int32GetDatum(i * 7 % 50), Int32GetDatum(i % 1000)};
			bool		hn[3] = {false, false, false};

			simple_heap_insert(g, heap_form_tuple(RelationGetDescr(g), gv, gn));
			simple_heap_insert(h, heap_form_tuple(RelationGetDescr(h), hv, hn));
		}
		relation_close(g, NoLock);
		relation_close(h, NoLock);
		CommandCounterIncrement();
	}

	/* The probe's text for table's relation while sql is planned (joined with e so that the search runs). */
	std::string probe(Oid table, const char *sql, std::function<std::string(PlannerInfo *, RelOptInfo *)> fn)
	{
		base_path_table = table;
		base_path_probe = std::move(fn);
		base_path_record = "(not probed)";

		std::string planned = plan_statement(sql, [](PlannedStmt *) { return std::string(); });

		return planned.empty() ? base_path_record : planned;
	}

	Oid			g_ = InvalidOid;
	Oid			h_ = InvalidOid;
	std::string bpos_text_;
};

/*
 * With the predicate unproven, g_a_pos gets no plain path, but each arm of
 * an OR that implies b > 0 may still read it through a bitmap; an OR with
 * an arm that does not imply it gets no path at all.  (Here the whole
 * clause proves the predicate, so the relation's own paths are made with
 * it proven; the probe takes the proof back and builds them again.)
 */
TEST_F(BitmapPathsTest, UnprovenPartialIndexOnlyInBitmapOrArms)
{
	const char *sql = "SELECT g.a FROM g, e WHERE ((g.a = 1 AND g.b > 1) OR (g.a = 2 AND g.b > 2)) AND e.k = 1";
	const auto	unproven = [](PlannerInfo *root, RelOptInfo *rel) {
		IndexOptInfo *index = static_cast<IndexOptInfo *>(lfirst(list_head(rel->indexlist)));
		List	   *saved_paths = rel->pathlist;
		const bool	saved_predok = index->predOK;

		index->predOK = false;
		rel->pathlist = NIL;
		create_index_paths(root, rel);

		std::string text = path_list_text(root, rel);

		rel->pathlist = saved_paths;
		index->predOK = saved_predok;
		return text;
	};

	const auto	proven = [](PlannerInfo *root, RelOptInfo *rel) {
		const IndexOptInfo *index = static_cast<const IndexOptInfo *>(lfirst(list_head(rel->indexlist)));

		return std::string(index->predOK ? "proven\n" : "unproven\n") + path_list_text(root, rel);
	};

	EXPECT_EQ(probe(g_, sql, proven),  "proven\n"
		 "BitmapHeap OR(g_a_pos, g_a_pos)");
	EXPECT_EQ(probe(g_, sql, unproven),  "BitmapHeap OR(g_a_pos, g_a_pos)");
	EXPECT_EQ(probe(g_, "SELECT g.a FROM g, e WHERE ((g.a = 1 AND g.b > 1) OR g.a = 2) AND e.k = 1", unproven),  "(no paths)");
}

/*
 * An array condition on a later column makes the index order useless: the
 * path with it is unordered, and the ordered path without it is kept too.
 */
TEST_F(BitmapPathsTest, ArrayConditionOnSecondColumn)
{
	EXPECT_EQ(probe(f2_, "SELECT f2.v FROM f2, e WHERE f2.k < 100 AND f2.v = ANY('{1,2}') AND e.k = 1 ORDER BY f2.k",
					path_list_text),  "IndexOnly f2_kv [(k < 100), (v = ANY ('{1,2}'))]\n"
		 "IndexOnly f2_kv [(k < 100)] ordered");
}

/* Of two paths with the same clauses only the cheaper takes part in the AND choice, wherever it stands. */
TEST_F(BitmapPathsTest, SameClausesEnterTheAndChoiceOnce)
{
	const auto	candidates = [](PlannerInfo *root, RelOptInfo *rel) {
		RestrictInfo *c1 = nullptr;
		RestrictInfo *a5 = nullptr;
		const ListElement *lc;

		foreach(lc, rel->baserestrictinfo)
		{
			RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));
			const Var  *var = reinterpret_cast<const Var *>(get_leftop(rinfo->clause));

			(var->varattno == 3 ? c1 : a5) = rinfo;
		}

		std::map<std::string, IndexOptInfo *> indexes;

		foreach(lc, rel->indexlist)
		{
			IndexOptInfo *index = static_cast<IndexOptInfo *>(lfirst(lc));

			indexes[get_rel_name(index->indexoid)] = index;
		}

		const auto	path = [&](const char *name, std::vector<RestrictInfo *> clauses) {
			List	   *cl = NIL;
			List	   *cols = NIL;

			for (size_t i = 0; i < clauses.size(); i++)
			{
				cl = lappend(cl, clauses[i]);
				cols = lappend_int(cols, static_cast<int>(i));
			}
			return reinterpret_cast<Path *>(create_index_path(root, indexes[name], cl, cols, NIL, NIL, NIL,
															  ForwardScanDirection, false, nullptr, 1.0));
		};
		Path	   *ca_c = path("h_ca", {c1});
		Path	   *c_c = path("h_c", {c1});
		Path	   *ca_both = path("h_ca", {c1, a5});
		std::string out;

		for (List *paths : {lappend(lappend(lappend(NIL, ca_c), c_c), ca_both),
			 lappend(lappend(lappend(NIL, c_c), ca_both), ca_c)})
		{
			BitmapCandidate *cands;
			const int	n = collect_bitmap_candidates(root, paths, &cands);

			out += "[";
			for (int i = 0; i < n; i++)
				out += std::string(i > 0 ? ", " : "") +
					(cands[i].path == ca_c ? "h_ca(c)" : cands[i].path == c_c ? "h_c(c)" : "h_ca(c, a)");
			out += "]";
		}

		Cost		c_cost;
		Cost		ca_cost;
		Selectivity selec;

		cost_bitmap_tree_node(c_c, &c_cost, &selec);
		cost_bitmap_tree_node(ca_c, &ca_cost, &selec);
		return out + (c_cost < ca_cost ? " h_c cheaper" : c_cost == ca_cost ? " same cost" : " h_ca cheaper");
	};

	/* one entry of c = 1 in either index: a tie, which keeps the earlier path */
	EXPECT_EQ(probe(h_, "SELECT h.b FROM h, e WHERE h.c = 1 AND h.a = 5 AND e.k = 1", candidates),  "[h_ca(c), h_ca(c, a)][h_c(c), h_ca(c, a)] same cost");
	/* a third of the entries: the narrower index reads fewer pages */
	EXPECT_EQ(probe(h_, "SELECT h.b FROM h, e WHERE h.c < 500 AND h.a = 5 AND e.k = 1", candidates),  "[h_c(c), h_ca(c, a)][h_c(c), h_ca(c, a)] h_c cheaper");
}

TEST_F(BitmapPathsTest, AndOfTwoIndexes)
{
	SwitchOff off(&enable_indexscan);

	expect_plans({
		{"SELECT c FROM h WHERE b = 3 AND a = 5",
		 "BitmapHeapScan 11.07..17.96 rows=2 recheck=(a = 5) AND (b = 3)\n"
		 "  BitmapAnd 11.07..11.07 rows=2\n"
		 "    BitmapIndexScan h_a 0.00..5.04 rows=100 cond=(idx.1 = 5) orig=(a = 5)\n"
		 "    BitmapIndexScan h_b 0.00..5.79 rows=200 cond=(idx.1 = 3) orig=(b = 3)"},
		/* an AND inside an arm of an OR */
		{"SELECT c FROM h WHERE (b = 3 AND a = 5) OR c = 7",
		 "BitmapHeapScan 15.44..44.89 rows=12 recheck=(((a = 5) AND (b = 3)) OR (c = 7))\n"
		 "  BitmapOr 15.44..15.44 rows=12\n"
		 "    BitmapAnd 11.08..11.08 rows=2\n"
		 "      BitmapIndexScan h_a 0.00..5.04 rows=100 cond=(idx.1 = 5) orig=(a = 5)\n"
		 "      BitmapIndexScan h_b 0.00..5.79 rows=200 cond=(idx.1 = 3) orig=(b = 3)\n"
		 "    BitmapIndexScan h_ca 0.00..4.36 rows=10 cond=(idx.1 = 7) orig=(c = 7)"},
	});
}

/* A parameterised scan runs once per row of its outer relations, the smallest of them; an empty one does not count. */
TEST(EstimateOuterLoopCount, SmallestOuterRelationProvenEmptyIgnored)
{
	PlannerInfo root{};
	RelOptInfo *rels[5] = {};
	const double rows[5] = {0, 50, 1, 20, 7};

	root.type = T_PlannerInfo;
	for (int i = 1; i < 5; i++)
	{
		rels[i] = makeNode(RelOptInfo);
		rels[i]->rows = rows[i];
		rels[i]->cheapest_total_path = makeNode(Path);
	}
	/* relation 4 is proven empty: its cheapest path is the append of nothing */
	rels[4]->cheapest_total_path = reinterpret_cast<Path *>(create_append_path(rels[4], NIL, nullptr));
	root.base_rel_array = rels;
	root.base_rel_array_size = 5;

	const auto	relids = [](std::vector<int> members) {
		Relids		set = nullptr;

		for (int m : members)
			set = bms_add_member(set, m);
		return set;
	};

	EXPECT_EQ(estimate_outer_loop_count(&root, nullptr), 1.0);
	EXPECT_EQ(estimate_outer_loop_count(&root, relids({4})), 1.0);
	EXPECT_EQ(estimate_outer_loop_count(&root, relids({1, 4})), 50.0);
	EXPECT_EQ(estimate_outer_loop_count(&root, relids({1, 3})), 20.0);
	/* an estimate of exactly one gives way to the next relation's */
	EXPECT_EQ(estimate_outer_loop_count(&root, relids({2, 3})), 20.0);
	/* relids beyond the array are not relations of this level */
	EXPECT_EQ(estimate_outer_loop_count(&root, relids({1, 9})), 50.0);
}

}							/* namespace */
