/*
 * bench_heap.h
 *	  A heap table of the benchmarks that read pages through the buffer
 *	  pool: a relation of database 5 with its main fork created, and pages
 *	  filled with rows that are hinted committed.  Needs the shared memory
 *	  and buffer access of bench_cluster.h.
 */
#ifndef VQ_BENCH_HEAP_H
#define VQ_BENCH_HEAP_H

#include "access/heapam.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "storage/bufpage.h"
#include "storage/smgr.h"
#include "utils/rel.h"

#include <cstring>

/* A permanent table rel of relation file rel_node, its main fork made empty; cls is its class row. */
inline void
vq_bench_make_heap(RelationData *rel, FormData_vq_class *cls, Oid rel_node)
{
	memset(static_cast<void *>(rel), 0, sizeof(*rel));
	cls->relkind = RELKIND_RELATION;
	cls->relpersistence = RELPERSISTENCE_PERMANENT;
	rel->relId = rel_node;
	rel->fileLocator = RelFileNode{tablespace_oid::vq_default, 5, rel_node};
	rel->tempBackend = InvalidBackendId;
	rel->classRow = cls;
	RelationOpenSmgr(rel);
	smgrcreate(rel->storage, MAIN_FORKNUM, false);
}

/* Fills a page with rows of row_bytes bytes (header included), xmin 100 hinted committed. */
template <Size row_bytes>
void
vq_bench_fill_committed_page(char *page)
{
	alignas(8) char row[row_bytes] = {};
	HeapTupleHeader h = reinterpret_cast<HeapTupleHeader>(row);

	PageInit(page, BLCKSZ, 0);
	heap_set_xmin(h, 100);
	h->t_infomask = HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID;
	h->t_infomask2 = 1;
	h->t_hoff = static_cast<uint8>(MAXALIGN(SizeofHeapTupleHeader));
	while (PageAddItem(page, row, row_bytes, InvalidOffsetNumber, false, true) != InvalidOffsetNumber)
		;
}

#endif							/* VQ_BENCH_HEAP_H */
