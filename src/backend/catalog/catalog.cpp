/*
 * catalog.cpp
 *	  Facts about the system catalogs that do not need a catalog lookup.
 */
#include "vortaq.h"

#include "catalog/catalog.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_relation_oids.h"

#include "access/transam.h"
#include "utils/rel.h"

bool
IsSharedRelation(Oid relationId)
{
	/* The shared catalogs with their indexes and TOAST tables, by fixed OID. */
	static constexpr Oid shared[] = {
		relation_oid::vq_database, 2671, 2672,	/* databases */
		relation_oid::vq_authid, 2676, 2677,	/* roles */
		relation_oid::vq_auth_members, 2694, 2695, /* role memberships */
		relation_oid::vq_tablespace, 2697, 2698, /* tablespaces */
		1214, 1232, 1233,		/* shared dependencies */
		1136, 1137,				/* language templates */
		2396, 2397, 2846, 2847, /* shared descriptions */
		2964, 2965, 2966, 2967, /* database and role settings */
		3592, 3593,				/* shared security labels */
	};

	for (Oid oid : shared)
		if (oid == relationId)
			return true;
	return false;
}

/*
 * Until the catalogs are created by the cluster initialiser, every relation
 * below the first OID given to user objects counts as a system relation.
 */
/* stand-in [system-relation-oids] until the first cluster */
bool
IsSystemRelation(const RelationData *relation)
{
	return relation->relId < FirstNormalObjectId;
}

/* No relation has an OID index to check against yet. */
/* stand-in [system-relation-oids] until the first cluster */
Oid
GetNewOid(RelationData *relation)
{
	(void) relation;
	return GetNewObjectId();
}
