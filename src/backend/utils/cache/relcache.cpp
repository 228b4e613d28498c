/*
 * relcache.cpp
 *	  The relation cache: closing references.
 */
#include "vortaq.h"

#include "utils/rel.h"
#include "utils/resowner.h"

void
RelationClose(Relation relation)
{
	relation->rd_refcnt--;
	ResourceOwnerForgetRelationRef(CurrentResourceOwner, relation);
}
