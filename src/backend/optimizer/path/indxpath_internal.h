/*
 * indxpath_internal.h
 *	  What the index-path files share: building the index paths of one
 *	  clause set, the loop count of a parameterised scan, and the choice
 *	  of an AND of bitmap paths.
 */
#ifndef VQ_INDXPATH_INTERNAL_H
#define VQ_INDXPATH_INTERNAL_H

#include "nodes/relation.h"
#include "optimizer/paths.h"

/* Which scans make_index_paths_for_clauses builds. */
enum class IndexScanKind
{
	plain,
	bitmap,
	any,
};

/* The array clauses make_index_paths_for_clauses left out. */
struct SkippedArrayClauses
{
	bool		nonnative = false;	/* an array clause the method cannot take */
	bool		lower = false;	/* an array clause on a column after the first */
};

extern List *make_index_paths_for_clauses(PlannerInfo *root, RelOptInfo *rel, IndexOptInfo *index,
										  IndexColumnClauses *clauses, bool useful_predicate,
										  IndexScanKind scantype, bool skip_nonnative_saop, bool skip_lower_saop,
										  SkippedArrayClauses *skipped);

/*
 * One path taking part in the AND choice: its index clauses and index
 * predicates (bare expressions), and the positions they occupy in the
 * list of distinct clauses shared by all candidates.
 */
struct BitmapCandidate
{
	Path	   *path;
	List	   *clauses;
	List	   *preds;
	Bitmapset  *positions;
};

/*
 * The candidates of paths, in order, with each set of positions kept
 * once (by its cheapest path); returns their number.
 */
extern int	collect_bitmap_candidates(PlannerInfo *root, List *paths, BitmapCandidate **candidates);

/* The path, or AND of paths, that fetches the relation's rows most cheaply. */
extern Path *pick_bitmap_and_combination(PlannerInfo *root, RelOptInfo *rel, List *paths);

#endif							/* VQ_INDXPATH_INTERNAL_H */
