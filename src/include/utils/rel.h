/*
 * rel.h
 *	  Relation-cache entries, as far as other parts read them so far.
 */
#ifndef VQ_UTILS_REL_H
#define VQ_UTILS_REL_H

#include "c.h"

/* The lock identity of a relation: database id 0 for a relation shared across databases. */
struct LockRelId
{
	Oid			relId;
	Oid			dbId;
};

struct LockInfoData
{
	LockRelId	lockRelId;
};

/* A relation-cache entry; the relation cache adds the catalog data. */
struct RelationData
{
	int			rd_refcnt;		/* references held */
	char	   *rd_name;		/* relation name */
	Oid			rd_id;			/* relation id */
	LockInfoData rd_lockInfo;	/* filled by RelationInitLockInfo */
};
typedef RelationData *Relation;

#define RelationGetRelationName(relation) ((relation)->rd_name)

/* Drops one reference and forgets it from CurrentResourceOwner. */
extern void RelationClose(Relation relation);

#endif /* VQ_UTILS_REL_H */
