/*
 * pathkeys.cpp
 *	  Sort orders of paths.  Path keys are canonical within a query level,
 *	  so lists are compared by object identity.
 */
#include "vortaq.h"

#include "optimizer/paths.h"

/*
 * The rest of the sort-order code (building keys from sort clauses,
 * indexes and merge clauses; usefulness) is missing.
 * stand-in [pathkeys] until sort orders
 */
PathKeysComparison
compare_pathkeys(List *keys1, List *keys2)
{
	if (keys1 == keys2)
		return PATHKEYS_EQUAL;

	const ListElement *c1 = list_head(keys1);
	const ListElement *c2 = list_head(keys2);

	for (; c1 != nullptr && c2 != nullptr; c1 = lnext(c1), c2 = lnext(c2))
	{
		if (lfirst(c1) != lfirst(c2))
			return PATHKEYS_DIFFERENT;
	}
	if (c1 != nullptr)
		return PATHKEYS_BETTER1;
	if (c2 != nullptr)
		return PATHKEYS_BETTER2;
	return PATHKEYS_EQUAL;
}

/* stand-in [pathkeys] until sort orders */
bool
pathkeys_contained_in(List *keys1, List *keys2)
{
	const PathKeysComparison cmp = compare_pathkeys(keys1, keys2);

	return cmp == PATHKEYS_EQUAL || cmp == PATHKEYS_BETTER2;
}
