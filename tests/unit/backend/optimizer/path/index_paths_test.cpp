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
 */
#include "vq_analysis_harness.h"
#include "vq_test_statistics.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/paths.h"
#include "optimizer/plan_references.h"
#include "optimizer/restrictinfo.h"
#include "optimizer/vq_index_operator_oids.h"
#include "utils/builtins.h"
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

constexpr Oid kInt4Lt = 5002;
constexpr Oid kInt4Plus = 5077;
constexpr Oid kInt4Plus_func = 177;
constexpr Oid kBoolEq = 91;
constexpr Oid kTextLt = 5142;
constexpr Oid kTextPatternOpclass = 7031;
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
		if (plan->qual != NIL)
			*out += " filter=" + list(plan->qual, " AND ");
		node(out, plan->lefttree, depth + 1);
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

/* Conditions an index may take though the sequential scan is cheaper: shown with it switched off. */
TEST_F(IndexPathsTest, BooleanAndExpressionColumns)
{
	SwitchOff off(&enable_seqscan);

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
		 "SeqScan 0.00..188.00 rows=1 filter=(k = 5)"}, {"SELECT k FROM e ORDER BY k LIMIT 10",
		 "Limit 379.10..379.12 rows=10\n  Sort 379.10..404.10 rows=10000\n    SeqScan 0.00..163.00 rows=10000"}});
	}
}

}							/* namespace */
