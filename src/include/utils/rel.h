/*
 * rel.h
 *	  Relation-cache entries, as far as other parts read them so far: the
 *	  reference count and name, what the buffer manager needs to reach a
 *	  relation's pages (its file, storage handle, persistence, owning backend
 *	  and statistics record), the identity its locks use, and what the heap
 *	  reads: the class row, the column descriptions, the storage options and
 *	  the column sets of its indexes.
 */
#ifndef VQ_UTILS_REL_H
#define VQ_UTILS_REL_H

#include "c.h"

#include "access/tupdesc.h"
#include "catalog/vq_class.h"
#include "common/relpath.h"
#include "storage/bufpage.h"

struct Bitmapset;
struct FormData_vq_am;
struct FormData_vq_index;
struct FunctionLookupInfo;
struct HeapTupleData;
struct IndexMethodCallCache;
struct List;
struct MemoryContextData;
struct SMgrRelationData;
struct StandardRelOptions;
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
	SubTransactionId createSubid;	/* (sub)transaction that created it in this transaction, 0 none */
	SubTransactionId newFileSubid;	/* (sub)transaction that gave it a new file now, 0 none */
	FormData_vq_class *classRow;	/* copy of the class row's fixed part; null on a bare entry */
	TupleDesc	tupleDesc;		/* column descriptions; null on a bare entry */
	StandardRelOptions *options;	/* parsed storage options, null = defaults */
	Bitmapset  *indexedAttrs;	/* columns any index uses, offset by 8 */
	Bitmapset  *keyAttrs;		/* columns of plain unique indexes, offset by 8 */

	/*
	 * Index entries only (all null on tables).  Per key column: operator
	 * family, input type, collation and option bits; support procedures
	 * column-major, amsupport per column, procedure n of column c at
	 * (c - 1) * amsupport + (n - 1), with lookup records filled on first use.
	 */
	/* stand-in [index-relation-data] until the relation cache */
	FormData_vq_index *indexRow;	/* fixed part of the vq_index row inside indexTuple */
	HeapTupleData *indexTuple;	/* copy of the vq_index row */
	FormData_vq_am *accessMethod;	/* copy of the access method's row */
	MemoryContextData *indexContext;	/* holds everything below */
	IndexMethodCallCache *amInfo;	/* the method's routines, resolved on first use */
	Oid		   *opFamilies;
	Oid		   *opcInputTypes;
	Oid		   *supportProcs;	/* procedure identifiers, 0 none */
	FunctionLookupInfo *supportInfo;	/* parallel to supportProcs, fn_oid 0 until used */
	Oid		   *indexCollations;
	int16	   *indexOptions;	/* bit 0 descending, bit 1 nulls first */
	List	   *indexExprs;		/* cached expressions, null until asked for */
	List	   *indexPred;		/* cached implicit-AND predicate */
	Oid		   *exclOps;
	Oid		   *exclProcs;
	uint16	   *exclStrategies;
	void	   *amCache;		/* the method's own (the B-tree: its metadata copy); null after a rebuild */
	int16		amSupportCount; /* support procedures per column, from the method's row */
};
typedef RelationData *Relation;

#define RelationGetRelationName(relation) ((relation)->rd_name)
#define RelationGetRelid(relation) ((relation)->rd_id)
#define RelationGetForm(relation) ((relation)->classRow)
#define RelationGetDescr(relation) ((relation)->tupleDesc)

/* The relation's fill factor in percent, or the given default when it has no options. */
extern int	RelationGetFillFactor(const RelationData *relation, int defaultff);

/* Bytes a page keeps free for later updates under the fill factor (default 100). */
static inline Size
RelationGetTargetPageFreeSpace(const RelationData *relation, int defaultff)
{
	return static_cast<Size>(BLCKSZ) * (100 - RelationGetFillFactor(relation, defaultff)) / 100;
}

/* Changes of the relation are written to the WAL (it is permanent). */
static inline bool
RelationNeedsWAL(const RelationData *relation)
{
	return relation->relpersistence == 'p';
}

/*
 * The block that this process's last insertion into the relation went to,
 * kept in its storage handle (lost when the handle closes); InvalidBlockNumber
 * when none.
 */
extern BlockNumber RelationGetTargetBlock(Relation relation);
extern void RelationSetTargetBlock(Relation relation, BlockNumber block);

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
