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

/*
 * Every join clause generated from one equivalence class enforces the same
 * equality, so any one of them makes the others redundant.
 */
bool
is_redundant_derived_clause(RestrictInfo *rinfo, List *clauselist)
{
	EquivalenceClass *parent_ec = rinfo->parent_equivalence_class;
	ListElement *lc;

	if (parent_ec == nullptr)
		return false;
	foreach(lc, clauselist)
	{
		RestrictInfo *otherrinfo = static_cast<RestrictInfo *>(lfirst(lc));

		if (otherrinfo->parent_equivalence_class == parent_ec)
			return true;
	}
	return false;
}
