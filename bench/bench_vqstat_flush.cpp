/*
 * Micro-benchmark of the statistics flush: 100 relations with counts sent
 * by vqstat_report_stat (eleven datagrams of nine entries and one of one),
 * against send of the same twelve datagrams on a raw UDP socket connected
 * to itself.  Each iteration also reads the datagrams back off the socket,
 * on both sides, so that its receive buffer never fills.
 */
#include "bench_main.h"

#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalog/vq_class.h"
#include "utils/guc.h"
#include "utils/rel.h"
#include "vqmaster/vqstat.h"

namespace
{

constexpr int kTables = 100;

struct Relations
{
	std::vector<FormData_vq_class> cls = std::vector<FormData_vq_class>(kTables);
	std::vector<RelationData> rel = std::vector<RelationData>(kTables);

	Relations()
	{
		for (int i = 0; i < kTables; i++)
		{
			cls[i].relkind = RELKIND_RELATION;
			rel[i].classRow = &cls[i];
			rel[i].relId = static_cast<Oid>(20000 + i);
		}
	}
};

void
drain(int sock, std::vector<std::string> *keep = nullptr)
{
	char		buf[VQSTAT_MAX_MSG_SIZE];
	ssize_t		n;

	while ((n = recv(sock, buf, sizeof buf, MSG_DONTWAIT)) >= 0)
		if (keep != nullptr)
			keep->emplace_back(buf, static_cast<size_t>(n));
}

/* Counts on every relation, as a session's statement would, then one flush. */
void
count_and_flush(Relations &r)
{
	for (RelationData &rel : r.rel)
	{
		vqstat_initstats(&rel);
		vqstat_count_heap_scan(rel.statsInfo);
		vqstat_count_buffer_read(rel.statsInfo);
	}
	vqstat_report_stat(true);
}

bool
ready()
{
	vqstat_track_counts = true;
	MyDatabaseId = 16384;
	if (vqStatSock < 0)
		vqstat_init();
	return vqStatSock >= 0;
}

void
BM_Flush100Tables(benchmark::State &state)
{
	if (!ready())
	{
		state.SkipWithError("no statistics socket");
		return;
	}

	Relations	r;

	for (auto _ : state)
	{
		count_and_flush(r);
		drain(vqStatSock);
	}
	state.SetItemsProcessed(state.iterations() * kTables);
}
BENCHMARK(BM_Flush100Tables);

void
BM_RawSendOfTheSameDatagrams(benchmark::State &state)
{
	if (!ready())
	{
		state.SkipWithError("no statistics socket");
		return;
	}

	/* The datagrams one flush sends. */
	Relations	r;
	std::vector<std::string> datagrams;

	drain(vqStatSock);
	count_and_flush(r);
	drain(vqStatSock, &datagrams);
	if (datagrams.size() != 12)
	{
		state.SkipWithError("the flush did not send 12 datagrams");
		return;
	}
	for (auto _ : state)
	{
		for (const std::string &d : datagrams)
			benchmark::DoNotOptimize(send(vqStatSock, d.data(), d.size(), 0));
		drain(vqStatSock);
	}
	state.SetItemsProcessed(state.iterations() * kTables);
}
BENCHMARK(BM_RawSendOfTheSameDatagrams);

}								/* namespace */

VQ_BENCHMARK_MAIN()
