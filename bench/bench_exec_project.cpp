/*
 * bench_exec_project.cpp
 *	  Per-row expression evaluation and projection against plain C++ over
 *	  the same arrays: 1,000,000 rows of four int4 columns a, b, c, d (every
 *	  tenth d null) stored one by one into a virtual slot, as the VALUES
 *	  scan stores its rows, then
 *	  - the condition (a + b) * 2 > c AND d IS NOT NULL evaluated through
 *	    its expression state, against a loop doing the same checked
 *	    arithmetic;
 *	  - the projection of the four plain columns into an output slot,
 *	    against a loop copying the values and null flags.
 *	The ratio of each pair is what the executor's machinery costs per row
 *	(the plain loops read the arrays directly, with no slot).
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h)
 * inside one open transaction.
 */
#include "bench_cluster.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_type_oids.h"
#include "executor/execExpr.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "optimizer/clauses.h"
#include "optimizer/plan_references.h"
#include "utils/memutils.h"

#include <vector>

namespace
{

constexpr int kRows = 1000000;

struct Columns
{
	std::vector<int32> a, b, c, d;
	std::vector<bool> d_null;
};

const Columns &
columns()
{
	static Columns cols;

	if (cols.a.empty())
	{
		for (int i = 0; i < kRows; i++)
		{
			cols.a.push_back(i % 1000);
			cols.b.push_back((i * 7) % 1000);
			cols.c.push_back((i * 13) % 4000);
			cols.d.push_back(i);
			cols.d_null.push_back(i % 10 == 0);
		}
	}
	return cols;
}

ExecutorState *estate;
ExprContext *econtext;
TupleTableSlot *input;
TupleTableSlot *output;

void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("exec_project", 1000);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	estate = CreateExecutorState();
	SwitchToMemoryContext(estate->query_memory);
	econtext = CreateExprContext(estate);

	TupleDesc	desc = CreateTemplateTupleDesc(4, false);

	for (int i = 1; i <= 4; i++)
		TupleDescInitEntry(desc, i, "c", type_oid::int4, -1, 0);
	input = MakeSingleTupleTableSlot(desc);
	output = MakeSingleTupleTableSlot(desc);
	econtext->scan_tuple = input;
	started = true;
}

inline void
store_row(const Columns &cols, int i)
{
	ExecClearTuple(input);
	input->values[0] = Int32GetDatum(cols.a[i]);
	input->values[1] = Int32GetDatum(cols.b[i]);
	input->values[2] = Int32GetDatum(cols.c[i]);
	input->values[3] = Int32GetDatum(cols.d[i]);
	input->nulls[0] = input->nulls[1] = input->nulls[2] = false;
	input->nulls[3] = cols.d_null[i];
	ExecStoreVirtualTuple(input);
}

Expr *
column(int16 n)
{
	return reinterpret_cast<Expr *>(makeVar(1, n, type_oid::int4, -1, InvalidOid, 0));
}

Expr *
int4_op(const char *name, Expr *left, Expr *right, Oid result)
{
	const Oid	op = OpernameGetOprid(lappend(NIL, makeString(const_cast<char *>(name))),
									  type_oid::int4, type_oid::int4);

	return reinterpret_cast<Expr *>(make_opclause(op, result, false, left, right, InvalidOid, InvalidOid));
}

/* (a + b) * 2 > c AND d IS NOT NULL */
Expr *
condition()
{
	Expr	   *sum = int4_op("+", column(1), column(2), type_oid::int4);
	Expr	   *twice = int4_op("*", sum, reinterpret_cast<Expr *>(makeConst(type_oid::int4, -1, InvalidOid, 4,
																			   Int32GetDatum(2), false, true)),
								type_oid::int4);
	Expr	   *greater = int4_op(">", twice, column(3), type_oid::bool_);
	NullTest   *not_null = makeNode(NullTest);

	not_null->arg = column(4);
	not_null->nulltesttype = IS_NOT_NULL;
	not_null->argisrow = false;
	fix_opfuncids(reinterpret_cast<Node *>(greater));
	return make_andclause(lappend(lappend(NIL, greater), not_null));
}

void
BM_ConditionThroughStates(benchmark::State &state)
{
	start_session();

	const Columns &cols = columns();
	ExpressionState *expr = ExecInitExpr(condition(), nullptr);
	int64		passed = 0;

	for (auto _ : state)
	{
		for (int i = 0; i < kRows; i++)
		{
			bool		is_null;

			store_row(cols, i);
			vq_reset_per_tuple_memory(econtext);
			if (DatumGetBool(ExecEvalExpr(expr, econtext, &is_null, nullptr)) && !is_null)
				passed++;
		}
	}
	benchmark::DoNotOptimize(passed);
	state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ConditionThroughStates)->Unit(benchmark::kMillisecond);

void
BM_ConditionPlainLoop(benchmark::State &state)
{
	start_session();

	const Columns &cols = columns();
	int64		passed = 0;

	for (auto _ : state)
	{
		for (int i = 0; i < kRows; i++)
		{
			int32		sum;
			int32		twice;

			if (__builtin_add_overflow(cols.a[i], cols.b[i], &sum) || __builtin_mul_overflow(sum, 2, &twice))
				abort();
			if (twice > cols.c[i] && !cols.d_null[i])
				passed++;
		}
	}
	benchmark::DoNotOptimize(passed);
	state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ConditionPlainLoop)->Unit(benchmark::kMillisecond);

void
BM_ProjectPlainColumns(benchmark::State &state)
{
	start_session();

	const Columns &cols = columns();
	List	   *targets = NIL;

	for (int16 i = 1; i <= 4; i++)
	{
		auto	   *entry = makeNode(GenericExprState);

		entry->expr = reinterpret_cast<Expr *>(makeTargetEntry(column(i), i, nullptr, false));
		targets = lappend(targets, entry);
	}

	ProjectionInfo *projection = ExecBuildProjectionInfo(targets, econtext, output, input->descriptor);
	int64		sum = 0;

	for (auto _ : state)
	{
		for (int i = 0; i < kRows; i++)
		{
			store_row(cols, i);
			TupleTableSlot *row = ExecProject(projection, nullptr);

			sum += DatumGetInt32(row->values[3]);
		}
	}
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ProjectPlainColumns)->Unit(benchmark::kMillisecond);

void
BM_ProjectPlainLoop(benchmark::State &state)
{
	start_session();

	const Columns &cols = columns();
	int64		sum = 0;

	for (auto _ : state)
	{
		for (int i = 0; i < kRows; i++)
		{
			Datum	   *values = output->values;
			bool	   *nulls = output->nulls;

			values[0] = Int32GetDatum(cols.a[i]);
			values[1] = Int32GetDatum(cols.b[i]);
			values[2] = Int32GetDatum(cols.c[i]);
			values[3] = Int32GetDatum(cols.d[i]);
			nulls[0] = nulls[1] = nulls[2] = false;
			nulls[3] = cols.d_null[i];
			sum += DatumGetInt32(output->values[3]);
		}
	}
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ProjectPlainLoop)->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
