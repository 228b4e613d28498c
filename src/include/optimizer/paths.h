/*
 * paths.h
 *	  Path generation services: sort orders (path keys), equivalence-class
 *	  join clauses and index clause matching.
 */
#ifndef VQ_OPTIMIZER_PATHS_H
#define VQ_OPTIMIZER_PATHS_H

#include "nodes/relation.h"

/* Result of comparing two path-key lists. */
enum PathKeysComparison : int32
{
	PATHKEYS_EQUAL = 0,
	PATHKEYS_BETTER1 = 1,		/* the first list is longer */
	PATHKEYS_BETTER2 = 2,		/* the second list is longer */
	PATHKEYS_DIFFERENT = 3,
};

/* ---- sort orders ---- */

extern PathKeysComparison compare_pathkeys(List *keys1, List *keys2);
extern bool pathkeys_contained_in(List *keys1, List *keys2);

/* ---- equivalence classes ---- */

extern List *generate_join_implied_equalities(PlannerInfo *root, Relids join_relids,
											  Relids outer_relids, RelOptInfo *inner_rel);
extern bool has_relevant_eclass_joinclause(PlannerInfo *root, RelOptInfo *rel1);
/* True when the clause was derived from the same equivalence class as a clause of the list. */
extern bool is_redundant_derived_clause(RestrictInfo *rinfo, List *clauselist);

/* ---- index clause matching ---- */

extern void expand_indexqual_conditions(IndexOptInfo *index, List *indexclauses,
										List *indexclausecols, List **indexquals_p,
										List **indexqualcols_p);
extern bool relation_has_unique_index_for(PlannerInfo *root, RelOptInfo *rel,
										  List *restrictlist, List *exprlist, List *oprlist);

/* ---- index operands and known-equal expressions ---- */

/* True when the expression is index column indexcol (0-based) of the index. */
extern bool match_index_to_operand(Node *operand, int indexcol, IndexOptInfo *index);
/* True when some equivalence class of the query holds both expressions. */
extern bool exprs_known_equal(PlannerInfo *root, Node *item1, Node *item2);

/* Canonical pathkeys of sort clauses (ORDER BY, GROUP BY, DISTINCT) over tlist. */
extern List *make_pathkeys_for_sortclauses(PlannerInfo *root, List *sortclauses, List *tlist);

#endif							/* VQ_OPTIMIZER_PATHS_H */
