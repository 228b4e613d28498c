/*
 * plancat.h
 *	  What the planner reads about relations from the catalogs and the files.
 */
#ifndef VQ_OPTIMIZER_PLANCAT_H
#define VQ_OPTIMIZER_PLANCAT_H

#include "c.h"
#include "access/skey.h"
#include "nodes/relation.h"
#include "utils/rel.h"

/*
 * The current size of a table: its blocks, the rows they hold and the
 * fraction of them all-visible.  attrWidths (null, or one width per
 * column with 0 for unknown) refines the row width where no row count was
 * ever recorded.
 */
extern void estimate_rel_size(Relation rel, int32 *attrWidths, BlockNumber *pages, double *tuples,
							  double *allVisibleFraction);

/* True when a single-column unique index (predicate proven or none) covers the column. */
extern bool has_unique_index(RelOptInfo *rel, AttrNumber attno);

#endif							/* VQ_OPTIMIZER_PLANCAT_H */
