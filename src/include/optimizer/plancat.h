/*
 * plancat.h
 *	  What the planner reads about relations from the catalogs and the files.
 */
#ifndef VQ_OPTIMIZER_PLANCAT_H
#define VQ_OPTIMIZER_PLANCAT_H

#include "c.h"
#include "utils/rel.h"

/*
 * The current size of a table: its blocks, the rows they hold and the
 * fraction of them all-visible.  attrWidths (null, or one width per
 * column with 0 for unknown) refines the row width where no row count was
 * ever recorded.
 */
extern void estimate_rel_size(Relation rel, int32 *attrWidths, BlockNumber *pages, double *tuples,
							  double *allVisibleFraction);

/*
 * Estimated width of a table's data (live columns only), filling
 * attr_widths[n] for column n when given.
 */
extern int32 get_relation_data_width(Oid relid, int32 *attr_widths);

#endif							/* VQ_OPTIMIZER_PLANCAT_H */
