/*
 * rel.h
 *	  Relation-cache entries, as far as other parts read them so far.
 */
#ifndef VQ_UTILS_REL_H
#define VQ_UTILS_REL_H

#include "c.h"
#include "catalog/vq_class.h"
#include "common/relpath.h"

struct SMgrRelationData;

/* The identity a relation's heavyweight locks use. */
struct LockRelId
{
	Oid			relId;
	Oid			dbId;			/* 0 for a shared relation */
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
	RelFileNode rd_node;		/* the relation's file */
	struct SMgrRelationData *rd_smgr;	/* storage handle, opened on first use */
	BackendId	rd_backend;		/* owning backend of a temporary relation, else -1 */
	Form_vq_class rd_rel;		/* the catalog row */
	LockInfoData rd_lockInfo;
};
typedef RelationData *Relation;

#define RelationGetRelationName(relation) ((relation)->rd_name)

/* Drops one reference and forgets it from CurrentResourceOwner. */
extern void RelationClose(Relation relation);

#endif /* VQ_UTILS_REL_H */
