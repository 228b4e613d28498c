/*
 * equivclass.cpp
 *	  Equivalence classes: expressions known equal.
 */
#include "vortaq.h"

#include "optimizer/paths.h"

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
