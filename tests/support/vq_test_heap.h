/*
 * vq_test_heap.h
 *	  Tables for tests of the heap: a relation-cache entry built by hand (its
 *	  class row, column descriptions, options and index column sets), its
 *	  main fork created and the entry registered, so that relation_open
 *	  finds it by OID and by name.
 *
 * The process must already have the storage manager, the buffer pool and
 * (for locks and WAL) shared memory; the database directory base/<db> is
 * made when missing.
 */
#ifndef VQ_TEST_HEAP_H
#define VQ_TEST_HEAP_H

#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "access/htup.h"
#include "access/reloptions.h"
#include "access/tupdesc.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "storage/lmgr.h"
#include "storage/smgr.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/relcache.h"

/* What a test table is made of. */
struct VqTestTableSpec
{
	Oid			relid = 16384;
	const char *name = "t";
	std::vector<Oid> columns{type_oid::int4};	/* column types, named c1, c2, ... */
	char		persistence = RELPERSISTENCE_PERMANENT;
	char		kind = RELKIND_RELATION;
	bool		hasoids = false;
	int			fillfactor = 100;	/* 100: the entry has no options */
	bool		create_storage = true;
};

/*
 * Builds and registers the entry (in TopMemoryContext: it lives until the
 * test drops it) in database MyDatabaseId of the default tablespace.
 */
inline Relation
vq_test_make_table(const VqTestTableSpec &spec)
{
	MemoryContext old = SwitchToMemoryContext(TopMemoryContext);
	Relation	rel = static_cast<Relation>(palloc0(sizeof(RelationData)));
	FormData_vq_class *cls = static_cast<FormData_vq_class *>(palloc0(sizeof(FormData_vq_class)));
	int			natts = static_cast<int>(spec.columns.size());
	TupleDesc	desc = CreateTemplateTupleDesc(natts, spec.hasoids);
	int			attno = 1;

	for (Oid type : spec.columns)
	{
		std::string colname = "c" + std::to_string(attno);

		TupleDescInitEntry(desc, attno++, colname.c_str(), type, -1, 0);
	}
	strncpy(cls->relname.data, spec.name, NAMEDATALEN - 1);
	cls->relnamespace = 2200;
	cls->relfilenode = spec.relid;
	cls->relpersistence = spec.persistence;
	cls->relkind = spec.kind;
	cls->relnatts = static_cast<int16>(natts);
	cls->relhasoids = spec.hasoids;
	cls->relispopulated = true;

	rel->relId = spec.relid;
	rel->fileLocator = RelFileNode{tablespace_oid::vq_default, MyDatabaseId, spec.relid};
	rel->tempBackend = spec.persistence == RELPERSISTENCE_TEMP ? MyBackendId : InvalidBackendId;
	rel->isLocalTemp = spec.persistence == RELPERSISTENCE_TEMP;
	rel->classRow = cls;
	rel->tupleDesc = desc;
	if (spec.fillfactor != 100)
	{
		StandardRelOptions *opts = static_cast<StandardRelOptions *>(palloc0(sizeof(StandardRelOptions)));

		opts->fillfactor = spec.fillfactor;
		rel->options = opts;
	}
	RelationInitLockInfo(rel);
	SwitchToMemoryContext(old);

	if (spec.create_storage)
	{
		std::string dbdir = "base/" + std::to_string(MyDatabaseId);

		(void) mkdir("base", 0700);
		(void) mkdir(dbdir.c_str(), 0700);
		RelationOpenSmgr(rel);
		smgrcreate(rel->storage, MAIN_FORKNUM, false);
	}
	vq_relation_register(rel);
	return rel;
}

/*
 * Sets the entry's index column sets: indexed are the columns some index
 * uses, keys those of plain unique indexes (column numbers, 1-based).
 */
inline void
vq_test_set_index_columns(Relation rel, std::initializer_list<int> indexed, std::initializer_list<int> keys)
{
	MemoryContext old = SwitchToMemoryContext(TopMemoryContext);

	bms_free(rel->indexedAttrs);
	bms_free(rel->keyAttrs);
	rel->indexedAttrs = nullptr;
	rel->keyAttrs = nullptr;
	for (int col : indexed)
		rel->indexedAttrs = bms_add_member(rel->indexedAttrs, col - FirstLowInvalidHeapAttributeNumber);
	for (int col : keys)
		rel->keyAttrs = bms_add_member(rel->keyAttrs, col - FirstLowInvalidHeapAttributeNumber);
	SwitchToMemoryContext(old);
}

/* Forgets the entry and closes its storage handle (the files stay). */
inline void
vq_test_drop_table(Relation rel)
{
	vq_relation_forget(rel->relId);
	if (rel->storage != nullptr)
		smgrclose(rel->storage);
}

#endif							/* VQ_TEST_HEAP_H */
