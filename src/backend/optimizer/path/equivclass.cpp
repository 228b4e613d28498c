/*
 * equivclass.cpp
 *	  Equivalence classes of the expressions a query level equates.
 */
#include "vortaq.h"

#include "optimizer/paths.h"

/*
 * No classes are built yet, so no join clause is implied by one.
 * stand-in [eclass-joins] until equivalence classes
 */
List *
generate_join_implied_equalities(PlannerInfo *root, Relids join_relids, Relids outer_relids,
								 RelOptInfo *inner_rel)
{
	(void) root;
	(void) join_relids;
	(void) outer_relids;
	(void) inner_rel;
	return NIL;
}

/* stand-in [eclass-joins] until equivalence classes */
bool
has_relevant_eclass_joinclause(PlannerInfo *root, RelOptInfo *rel1)
{
	(void) root;
	(void) rel1;
	return false;
}
