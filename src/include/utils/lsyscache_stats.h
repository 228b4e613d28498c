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

/*
 * What is kept of the statistics of column attnum (1 to 16) of the
 * relation, not of its inheritance tree: false when nothing is kept for
 * the column (and its row is to be read); else *has_row tells whether it
 * has a statistics row.  vq_kept_correlation then gives the number of the
 * row's first correlation slot whose operator is op, as get_attstatsslot
 * would, or false when it has none.
 */
extern bool vq_kept_column_statistics(Oid relid, int16 attnum, bool *has_row);
extern bool vq_kept_correlation(Oid relid, int16 attnum, Oid op, float *number);

extern bool get_attstatsslot(HeapTuple stats_row, Oid column_type, int32 column_typmod, int kind, Oid op,
							 Oid *slot_op, Datum **values, int *nvalues, float **numbers, int *nnumbers);
extern void free_attstatsslot(Oid column_type, Datum *values, int nvalues, float *numbers, int nnumbers);

#endif /* VQ_LSYSCACHE_STATS_H */
