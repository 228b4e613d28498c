/*
 * lsyscache_stats.h
 *	  The statistics row of a column and the statistics slots of a
 *	  vq_statistic row (lsyscache.cpp).
 */
#ifndef VQ_LSYSCACHE_STATS_H
#define VQ_LSYSCACHE_STATS_H

#include "access/htup.h"

/*
 * The statistics row of column attnum of the relation (of the whole
 * inheritance tree when inherited), pinned for ReleaseSysCache, or null.
 */
extern HeapTuple vq_column_statistics_row(Oid relid, int16 attnum, bool inherited);

extern bool get_attstatsslot(HeapTuple stats_row, Oid column_type, int32 column_typmod, int kind, Oid op,
							 Oid *slot_op, Datum **values, int *nvalues, float **numbers, int *nnumbers);
extern void free_attstatsslot(Oid column_type, Datum *values, int nvalues, float *numbers, int nnumbers);

#endif /* VQ_LSYSCACHE_STATS_H */
