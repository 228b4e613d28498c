/*
 * rel.h
 *	  Relation-cache entries, as far as other parts read them so far: the
 *	  reference count and name, what the buffer manager needs to reach a
 *	  relation's pages (its file, storage handle, persistence, owning backend
 *	  and statistics record), and the identity its locks use.
 */
#ifndef VQ_UTILS_REL_H
#define VQ_UTILS_REL_H

#include "c.h"

#include "common/relpath.h"

struct SMgrRelationData;
struct TableStatus;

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
/* stand-in [relation-data] until the relation cache */
struct RelationData
{
	int			rd_refcnt;		/* references held */
	char	   *rd_name;		/* relation name */
	Oid			rd_id;			/* relation id */
	LockInfoData rd_lockInfo;	/* filled by RelationInitLockInfo */
	RelFileNode rd_node;		/* the relation's physical file */
	SMgrRelationData *rd_smgr;	/* storage handle, opened on first use; null before */
	BackendId	rd_backend;		/* owning backend of a temporary relation, else InvalidBackendId */
	bool		rd_islocaltemp; /* a temporary relation of this session */
	char		relpersistence; /* the vq_class row's 'p', 'u' or 't' */
	TableStatus *vqstat_info;	/* pending statistics, null when not collected */
};
typedef RelationData *Relation;

#define RelationGetRelationName(relation) ((relation)->rd_name)

/* Pages of the relation live in local buffers. */
static inline bool
RelationUsesLocalBuffers(const RelationData *relation)
{
	return relation->relpersistence == 't';
}

/* A temporary relation that belongs to another session. */
static inline bool
RelationIsOtherTemp(const RelationData *relation)
{
	return relation->relpersistence == 't' && !relation->rd_islocaltemp;
}

/* Opens the relation's storage handle if it is not open yet, owned by the entry. */
extern void RelationOpenSmgr(Relation relation);

/* Drops one reference and forgets it from CurrentResourceOwner. */
extern void RelationClose(Relation relation);

#endif /* VQ_UTILS_REL_H */
