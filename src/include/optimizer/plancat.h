/*
 * plancat.h
 *	  What the planner reads about relations from the catalogs and the files.
 */
#ifndef VQ_OPTIMIZER_PLANCAT_H
#define VQ_OPTIMIZER_PLANCAT_H

#include "access/skey.h"
#include "nodes/relation.h"
#include "utils/rel.h"

/* Called after get_relation_info has filled a relation record; may change it. */
typedef void (*VqRelationInfoHook) (PlannerInfo *root, Oid relationObjectId, bool inhparent,
									RelOptInfo *rel);
extern VqRelationInfoHook get_relation_info_hook;

/* Fills rel's columns, size, indexes and wrapper routines from the catalogs. */
extern void get_relation_info(PlannerInfo *root, Oid relationObjectId, bool inhparent,
							  RelOptInfo *rel);

/*
 * The current size of an open relation: its blocks, the rows they hold and
 * the fraction of them all-visible.  attr_widths (null, or one width per
 * column with slot n for column n, 0 for unknown) gives the row width used
 * where no row count was ever recorded; unknown slots are filled in.
 */
extern void estimate_rel_size(Relation rel, int32 *attr_widths, BlockNumber *pages,
							  double *tuples, double *allvisfrac);

/*
 * The relation sizes a planning read, when planned_sizes points at such a
 * record: each relation's OID with the block count the planner found for
 * it, up to kMaxNotedSizes of them (beyond that, overflowed is set).  A
 * plan kept for reuse is as good as a new one only while these hold.
 */
constexpr int kMaxNotedSizes = 16;

struct PlannedSizes
{
	int			count;
	bool		overflowed;
	Oid			relids[kMaxNotedSizes];
	BlockNumber blocks[kMaxNotedSizes];
};

extern PlannedSizes *planned_sizes;

/* The blocks of an open relation, noted in planned_sizes when it is set. */
extern BlockNumber planner_relation_blocks(Relation rel);

/* The estimated width of the live columns' data, as estimate_rel_size reckons it. */
extern int32 get_relation_data_width(Oid relid, int32 *attr_widths);
extern int32 sum_column_widths(Relation rel, int32 *attr_widths);

extern List *build_index_tlist(PlannerInfo *root, IndexOptInfo *index, Relation heapRelation);
extern List *relation_check_constraints(PlannerInfo *root, Oid relationObjectId, RelOptInfo *rel,
										bool include_notnull);
extern bool relation_excluded_by_constraints(PlannerInfo *root, RelOptInfo *rel,
											 RangeTblEntry *rte);
extern List *build_physical_tlist(PlannerInfo *root, RelOptInfo *rel);
extern bool has_unique_index(RelOptInfo *rel, AttrNumber attno);

#endif							/* VQ_OPTIMIZER_PLANCAT_H */
