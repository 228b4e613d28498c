/*
 * rel.h
 *	  Relation-cache entries: what the server knows about a relation without
 *	  reading the catalogs again (its class row, columns with defaults and
 *	  checks, rules, triggers, options, files, lock identity and, for an
 *	  index, what the index-access layer needs).
 */
#ifndef VQ_UTILS_REL_H
#define VQ_UTILS_REL_H

#include "c.h"

#include "access/tupdesc.h"
#include "catalog/vq_class.h"
#include "common/relpath.h"
#include "storage/bufpage.h"

static_assert(sizeof(FormData_vq_class) == 136 && offsetof(FormData_vq_class, relminmxid) == 132,
			  "the class row's fixed part is a file format");

struct Bitmapset;
struct FdwRoutine;
struct FormData_vq_am;
struct FormData_vq_index;
struct FunctionLookupInfo;
struct HeapTupleData;
struct IndexMethodCallCache;
struct List;
struct MemoryContextData;
struct Node;
struct TriggerDesc;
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

/* One rewrite rule of a relation, in the entry's rules context. */
struct RelationRule
{
	Oid			ruleId;
	int32		event;			/* the rule row's ev_type minus '0' */
	int16		attrno;			/* ev_attr */
	Node	   *qual;			/* qualification tree */
	List	   *actions;		/* action trees */
	char		enabled;		/* ev_enabled */
	bool		isInstead;
};

struct RelationRules
{
	int32		numLocks;		/* rules in use */
	int32		maxLocks;		/* slots allocated (4, doubled as needed) */
	RelationRule **rules;
};

/* indexListState values */
#define RELATION_INDEX_LIST_NONE	0	/* not loaded */
#define RELATION_INDEX_LIST_LOADED	1
#define RELATION_INDEX_LIST_FORCED	2	/* set by RelationSetIndexList until transaction end */

/*
 * A relation-cache entry: one fixed-size allocation in CacheMemoryContext.
 * tupleDesc, classRow and rules of an entry in use never move; a rebuild
 * swaps contents, not addresses.
 */
struct RelationData
{
	RelFileNode fileLocator;	/* tablespace, database (0 shared), file number */
	SMgrRelationData *storage;	/* storage handle, opened on first use; null before */
	int32		refCount;		/* references held */
	BackendId	tempBackend;	/* owning backend of a temporary relation, else InvalidBackendId */
	bool		isLocalTemp;	/* a temporary relation of this session */
	bool		isNailed;		/* never discarded */
	bool		isValid;		/* false while the entry needs revalidation */
	char		indexListState; /* RELATION_INDEX_LIST_... */
	SubTransactionId createSubid;	/* (sub)transaction that created it in this transaction, 0 none */
	SubTransactionId newFileSubid;	/* (sub)transaction that gave it a new file now, 0 none */
	FormData_vq_class *classRow;	/* copy of the class row's fixed part */
	TupleDesc	tupleDesc;		/* column descriptions, reference-counted */
	Oid			relId;			/* relation id, the hash key */
	List	   *indexList;		/* OIDs of its live indexes, ascending */
	Bitmapset  *indexedAttrs;	/* columns any index uses, offset by 8; null until computed */
	Bitmapset  *keyAttrs;		/* columns of plain unique indexes, offset by 8 */
	Oid			oidIndex;		/* its unique B-tree index on the OID column, 0 none */
	LockInfoData lockInfo;		/* filled by RelationInitLockInfo */
	RelationRules *rules;		/* rewrite rules, null none */
	MemoryContextData *rulesContext;	/* private context holding rules */
	TriggerDesc *triggers;		/* null none */
	StandardRelOptions *options;	/* parsed storage options, null = defaults */

	/*
	 * Index entries only (all null on tables).  Per key column: operator
	 * family, input type, collation and option bits; support procedures
	 * column-major, amsupport per column, procedure n of column c at
	 * (c - 1) * amsupport + (n - 1), with lookup records filled on first use.
	 */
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

	FdwRoutine *cached_fdw_routine;	/* a foreign table's wrapper routines, null until asked; freed with the entry */
	Oid			toastOid;		/* TOAST table to use instead of its own, 0 none */
	TableStatus *statsInfo;		/* pending statistics, null when not collected */
};
typedef RelationData *Relation;

#define RelationGetRelationName(relation) ((relation)->classRow->relname.data)
#define RelationGetRelid(relation) ((relation)->relId)
#define RelationGetNamespace(relation) ((relation)->classRow->relnamespace)
#define RelationGetNumberOfAttributes(relation) ((relation)->classRow->relnatts)
#define RelationIsMapped(relation) ((relation)->classRow->relfilenode == InvalidOid)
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

/* Permanent files this transaction created at wal_level minimal (see catalog/storage.h). */
extern int	vq_new_file_count;
/* A record that replay applies to the file is being written in this transaction. */
extern void vq_note_file_logged(const RelFileNode &rnode);

/* Changes of the relation are written to the WAL (it is permanent). */
static inline bool
RelationNeedsWAL(const RelationData *relation)
{
	if (relation->classRow->relpersistence != 'p')
		return false;
	/* The caller is about to log a change to the file: a new file's changes are logged from here on. */
	if (vq_new_file_count > 0)
		vq_note_file_logged(relation->fileLocator);
	return true;
}

/*
 * The block that this process's last insertion into the relation went to,
 * kept in its storage handle (lost when the handle closes); InvalidBlockNumber
 * when none.
 */
extern BlockNumber RelationGetTargetBlock(Relation relation);
extern void RelationSetTargetBlock(Relation relation, BlockNumber block);
/*
 * Forgets every page number this process keeps for the relation beyond its
 * pages: the access method's cache, the heap's insertion target and the
 * known sizes of the free-space and visibility maps.  Called when the
 * relation's file is truncated in place; other processes cannot hold such
 * numbers for a file made in a transaction still open, and a replaced file
 * rebuilds their entries through the relation cache's invalidation.
 */
extern void RelationForgetCachedPages(Relation relation);

/* Pages of the relation live in local buffers. */
static inline bool
RelationUsesLocalBuffers(const RelationData *relation)
{
	return relation->classRow->relpersistence == 't';
}

/* A temporary relation that belongs to another session. */
static inline bool
RelationIsOtherTemp(const RelationData *relation)
{
	return relation->classRow->relpersistence == 't' && !relation->isLocalTemp;
}

/* Opens the relation's storage handle if it is not open yet, owned by the entry. */
extern void RelationOpenSmgr(Relation relation);
/* Closes the entry's storage handle, if open (which clears storage). */
extern void RelationCloseSmgr(Relation relation);


#endif /* VQ_UTILS_REL_H */
