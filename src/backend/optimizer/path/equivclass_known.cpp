/*
 * equivclass_known.cpp
 *	  Equivalence classes: expressions known equal.
 */
#include "vortaq.h"

#include "optimizer/paths.h"

// Scans the equivalence classes for one that holds both expressions, skipping volatile classes and
// child members. Two equal expressions give false, as the first test takes every match. False
// means only that no equality is known.
bool
exprs_known_equal(PlannerInfo *root, Node *item1, Node *item2)
{
	ListElement *lc;

	foreach(lc, root->eq_classes)
	{
		EquivalenceClass *ec = static_cast<EquivalenceClass *>(lfirst(lc));
		bool		item1member = false;
		bool		item2member = false;
		ListElement *lc2;

		if (ec->ec_has_volatile)
			continue;
		foreach(lc2, ec->ec_members)
		{
			EquivalenceMember *em = static_cast<EquivalenceMember *>(lfirst(lc2));

			if (em->em_is_child)
				continue;
			if (equal(item1, em->em_expr))
				item1member = true;
			else if (equal(item2, em->em_expr))
				item2member = true;
			if (item1member && item2member)
				return true;
		}
	}
	return false;
}
