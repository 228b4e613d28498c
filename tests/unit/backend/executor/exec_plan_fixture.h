/*
 * exec_plan_fixture.h
 *	  Plans built by hand for the executor's node tests: VALUES scans of
 *	  int4 rows (kNullColumn for a null), column references of a join's
 *	  two sides, int4 comparisons, and running a plan state to its end.
 */
#ifndef VQ_TEST_EXEC_PLAN_FIXTURE_H
#define VQ_TEST_EXEC_PLAN_FIXTURE_H

#include "exec_state_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_opclass_oids.h"
#include "catalog/vq_operator_oids.h"
#include "executor/execProcnode.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "nodes/primnodes.h"
#include "optimizer/plan_references.h"
#include "utils/fmgroids.h"

using VqRows = std::vector<std::vector<int64>>;

/* Operators of int4 (vq_operator.dat) and the integer families (vq_opclass.dat). */
constexpr Oid kInt4EqOp = operator_oid::int4eq;
constexpr Oid kInt4LtOp = operator_oid::int4lt;
constexpr Oid kIntegerBtreeFamily = opfamily_oid::btree_integer_ops;

class ExecPlanTest : public ExecStateTest
{
public:
	static Const *int4_const(int64 v)
	{
		if (v == kNullColumn)
			return makeConst(type_oid::int4, -1, InvalidOid, 4, 0, true, true);
		return makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(static_cast<int32>(v)), false, true);
	}

	static Var *column(uint32 varno, int16 attno)
	{
		return makeVar(varno, attno, type_oid::int4, -1, InvalidOid, 0);
	}

	static Var *outer_column(int16 attno) { return column(OUTER_SIDE_VARNO, attno); }
	static Var *inner_column(int16 attno) { return column(INNER_SIDE_VARNO, attno); }

	/* A target list of the given expressions, named c1, c2, ... */
	static List *target_list(const std::vector<Expr *> &exprs)
	{
		List	   *tlist = NIL;

		for (size_t i = 0; i < exprs.size(); i++)
			tlist = lappend(tlist, makeTargetEntry(exprs[i], static_cast<int16>(i + 1),
												   pstrdup(("c" + std::to_string(i + 1)).c_str()), false));
		return tlist;
	}

	/* The columns 1..n of the outer child, as a node without projection lists them. */
	static List *outer_columns(int n)
	{
		std::vector<Expr *> exprs;

		for (int i = 1; i <= n; i++)
			exprs.push_back(reinterpret_cast<Expr *>(outer_column(static_cast<int16>(i))));
		return target_list(exprs);
	}

	static OpExpr *int4_op(Oid opno, Oid funcid, Expr *left, Expr *right)
	{
		OpExpr	   *op = makeNode(OpExpr);

		op->opno = opno;
		op->opfuncid = funcid;
		op->opresulttype = opno == kInt4EqOp || opno == kInt4LtOp ? type_oid::bool_ : type_oid::int4;
		op->args = lappend(lappend(NIL, left), right);
		op->location = -1;
		return op;
	}

	static OpExpr *int4_eq(Expr *left, Expr *right) { return int4_op(kInt4EqOp, fn_oid::int4eq, left, right); }

	/* outer column 1 = inner column 1 */
	static OpExpr *join_keys_equal()
	{
		return int4_eq(reinterpret_cast<Expr *>(outer_column(1)), reinterpret_cast<Expr *>(inner_column(1)));
	}

	/* VALUES of int4 rows read through a new range-table entry; each row may replace a value by an expression. */
	ValuesScan *values_scan(const VqRows &rows, int ncols = 1, const std::vector<std::pair<size_t, Expr *>> &exprs = {})
	{
		ValuesScan *scan = makeNode(ValuesScan);
		RangeTblEntry *rte = makeNode(RangeTblEntry);
		List	   *names = NIL;

		for (int i = 1; i <= ncols; i++)
			names = lappend(names, makeString(pstrdup(("column" + std::to_string(i)).c_str())));
		rte->rtekind = RTE_VALUES;
		rte->eref = makeAlias("*VALUES*", names);
		estate_->range_table = lappend(estate_->range_table, rte);
		scan->scanrelid = static_cast<uint32>(list_length(estate_->range_table));

		for (size_t r = 0; r < rows.size(); r++)
		{
			List	   *row = NIL;

			for (int c = 0; c < ncols; c++)
				row = lappend(row, int4_const(rows[r][static_cast<size_t>(c)]));
			for (const auto &e : exprs)
			{
				if (e.first == r)
					row = lappend(NIL, e.second);
			}
			scan->values_lists = lappend(scan->values_lists, row);
		}

		std::vector<Expr *> cols;

		for (int i = 1; i <= ncols; i++)
			cols.push_back(reinterpret_cast<Expr *>(column(scan->scanrelid, static_cast<int16>(i))));
		scan->targetlist = target_list(cols);
		scan->plan_rows = static_cast<double>(rows.size());
		scan->plan_width = 4 * ncols;
		return scan;
	}

	/* A plan of one int4 column that returns no row: a Result whose one-time condition is false. */
	static Result *empty_scan()
	{
		Result	   *plan = makeNode(Result);

		plan->targetlist = target_list({reinterpret_cast<Expr *>(int4_const(0))});
		plan->resconstantqual = reinterpret_cast<Node *>(
			lappend(NIL, makeConst(type_oid::bool_, -1, InvalidOid, 1, BoolGetDatum(false), false, true)));
		plan->plan_width = 4;
		return plan;
	}

	/* The rows as a VALUES scan, or an empty plan for none. */
	Plan *rows_plan(const VqRows &rows)
	{
		if (rows.empty())
			return empty_scan();
		return values_scan(rows);
	}

	/* Rows 0..n-1 of one column, each value i mapped by f. */
	template<typename F>
	ValuesScan *series(int n, F f)
	{
		VqRows		rows;

		for (int i = 0; i < n; i++)
			rows.push_back({f(i)});
		return values_scan(rows);
	}

	/* The rows a state returns until its end, as text_of gives them. */
	static std::vector<std::string> drain(PlanState *state, size_t limit = SIZE_MAX)
	{
		std::vector<std::string> out;

		while (out.size() < limit)
		{
			TupleTableSlot *slot = ExecProcNode(state);

			if (slot == nullptr || slot->is_empty)
				break;
			out.push_back(text_of(slot));
		}
		return out;
	}

	static std::vector<std::string> sorted(std::vector<std::string> rows)
	{
		std::sort(rows.begin(), rows.end());
		return rows;
	}
};

#endif							/* VQ_TEST_EXEC_PLAN_FIXTURE_H */
