/*
 * bench_domains.cpp
 *	  domain_in of an int4 domain with one CHECK (VALUE > 0), 10^6 calls
 *	  through one lookup record (its cached state: the base input, the
 *	  constraint list, the expression context), against int4in called the
 *	  same way.
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h)
 * inside one open transaction; the domain and its constraint are written
 * into that copy.
 */
#include "bench_cluster_catalog.h"

#include "access/xact.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "utils/fmgroids.h"

namespace
{

constexpr int kCalls = 1000000;
constexpr Oid kPublic = 2200;
constexpr Oid kDomain = 61700;
constexpr Oid kInt4Gt = 5004;

FunctionLookupInfo domain_in_info;
FunctionLookupInfo int4in_info;

void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("domains", 1000);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();

	(void) TypeCreate(kDomain, "vq_positive", kPublic, InvalidOid, 0, 10, 4, 'd', 'N', false, ',', fn_oid::domain_in,
					  fn_oid::int4out, fn_oid::domain_recv, fn_oid::int4send, InvalidOid, InvalidOid, InvalidOid,
					  InvalidOid, false, InvalidOid, type_oid::int4, nullptr, nullptr, true, 'i', 'p', -1, 0, false,
					  InvalidOid);

	CoerceToDomainValue *value = makeNode(CoerceToDomainValue);

	value->typeId = type_oid::int4;
	value->typeMod = -1;
	value->location = -1;

	Expr	   *check = make_opclause(kInt4Gt, type_oid::bool_, false, reinterpret_cast<Expr *>(value),
									  reinterpret_cast<Expr *>(makeConst(type_oid::int4, -1, InvalidOid, 4,
																		 Int32GetDatum(0), false, true)),
									  InvalidOid, InvalidOid);

	reinterpret_cast<OpExpr *>(check)->opfuncid = fn_oid::int4gt;

	char	   *bin = nodeToString(check);

	(void) CreateConstraintEntry("positive", kPublic, 'c', false, false, true, InvalidOid, nullptr, 0, kDomain,
								 InvalidOid, InvalidOid, nullptr, nullptr, nullptr, nullptr, 0, ' ', ' ', ' ', nullptr,
								 reinterpret_cast<Node *>(check), bin, "VALUE > 0", true, 0, false, false);
	CommandCounterIncrement();

	fmgr_info(fn_oid::domain_in, &domain_in_info);
	fmgr_info(fn_oid::int4in, &int4in_info);
	started = true;
}

Datum
call(FunctionLookupInfo *flinfo, Oid type)
{
	static char text[] = "12345";

	return FunctionCall3Coll(flinfo, InvalidOid, CStringGetDatum(text), ObjectIdGetDatum(type), Int32GetDatum(-1));
}

void
BM_DomainInWithCheck(benchmark::State &state)
{
	start_session();
	for (auto _ : state)
		benchmark::DoNotOptimize(call(&domain_in_info, kDomain));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DomainInWithCheck)->Iterations(kCalls);

void
BM_Int4In(benchmark::State &state)
{
	start_session();
	for (auto _ : state)
		benchmark::DoNotOptimize(call(&int4in_info, type_oid::int4));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Int4In)->Iterations(kCalls);

}								/* namespace */

VQ_BENCHMARK_MAIN();
