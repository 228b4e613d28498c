/*
 * relcache.cpp
 *	  The relation cache: closing references and opening an entry's
 *	  storage handle.
 */
#include "vortaq.h"

#include "storage/smgr.h"
#include "utils/rel.h"
#include "utils/resowner.h"

/* stand-in [resource-release-stand-ins] until the resource kinds' own subsystems */
void
RelationClose(Relation relation)
{
	relation->rd_refcnt--;
	ResourceOwnerForgetRelationRef(CurrentResourceOwner, relation);
}

/* stand-in [relation-data] until the relation cache */
void
RelationOpenSmgr(Relation relation)
{
	if (relation->rd_smgr == nullptr)
		smgrsetowner(&relation->rd_smgr, smgropen(relation->rd_node, relation->rd_backend));
}
