/*
 * tablecmds_relattrs.cpp
 *	  The ALTER TABLE sub-commands that change a relation as a whole:
 *	  storage options, the clustering index, the move to another tablespace
 *	  (a block copy of every fork), and the move of a relation with its row
 *	  type, indexes, owned sequences and constraints to another schema.
 */
#include "vortaq.h"

#include "commands/tablecmds.h"

#include "access/heapam.h"
#include "access/heapam_xlog.h"
#include "access/reloptions.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/objectaddress.h"
#include "catalog/storage.h"
#include "catalog/vq_am.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/vq_relation_oids.h"
#include "commands/cluster.h"
#include "commands/typecmds.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/smgr.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/inval.h"
#include "utils/lsyscache_rels.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/syscache.h"

#include <vector>

namespace
{

FormData_vq_class *
class_form(HeapTuple tuple)
{
	return const_cast<FormData_vq_class *>(vq_row_fixed_part<FormData_vq_class>(tuple));
}

/* Writes reloptions (null when newOptions is 0) into the class row of relid. */
void
store_reloptions(Relation classRel, Oid relid, Datum newOptions)
{
	HeapTuple	tuple = vq_class_row_copy(relid);
	TupleDesc	desc = RelationGetDescr(classRel);
	std::vector<Datum> values(desc->natts);
	std::vector<uint8> nulls(desc->natts);
	std::vector<uint8> replace(desc->natts);

	values[Anum_vq_class_reloptions - 1] = newOptions;
	nulls[Anum_vq_class_reloptions - 1] = newOptions == Datum(0);
	replace[Anum_vq_class_reloptions - 1] = true;

	HeapTuple	newtuple = heap_modify_tuple(tuple, desc, values.data(), reinterpret_cast<const bool *>(nulls.data()),
											 reinterpret_cast<const bool *>(replace.data()));

	simple_heap_update(classRel, &newtuple->t_self, newtuple);
	CatalogUpdateIndexes(classRel, newtuple);
	heap_freetuple(newtuple);
	heap_freetuple(tuple);
}

/* The options of relid after the sub-command: the old ones merged with the list, or the list alone. */
Datum
merged_reloptions(Oid relid, List *defList, const char *nameSpace, AlterTableSubcommandKind operation)
{
	static const char *const validnsps[] = {"toast", nullptr};
	Datum		current = Datum(0);
	HeapTuple	tuple = nullptr;

	if (operation != AT_ReplaceRelOptions)
	{
		tuple = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid));
		if (tuple == nullptr)
		{
			elog(ERROR, "cache lookup failed for relation %u", relid);
			__builtin_unreachable();
		}

		bool		isnull = false;
		const Datum datum = SysCacheGetAttr(RelationByOid, tuple, Anum_vq_class_reloptions, &isnull);

		if (!isnull)
			current = datum;
	}

	const Datum result = transformRelOptions(current, defList, nameSpace, validnsps, false,
											 operation == AT_ResetRelOptions);

	if (tuple != nullptr)
		ReleaseSysCache(tuple);
	return result;
}

/* A copy of one fork's pages, page by page, past the shared buffers. */
void
copy_fork(Relation rel, SMgrRelation dst, const RelFileNode &newrnode, ForkId fork)
{
	const char	persistence = rel->classRow->relpersistence;

	if (fork != MAIN_FORKNUM)
	{
		smgrcreate(dst, fork, false);
		if (persistence == RELPERSISTENCE_PERMANENT ||
			(persistence == RELPERSISTENCE_UNLOGGED && fork == INIT_FORKNUM))
		{
			RelFileNode node = newrnode;

			(void) log_smgrcreate(&node, fork);
		}
	}
	copy_relation_data(rel->storage, dst, fork, persistence);
}

/* Moves one relation (a table, index, TOAST table or its index) to the tablespace. */
void
set_tablespace_one(Oid tableOid, Oid newTableSpace, LOCKMODE lockmode, Oid *toastOid)
{
	Relation	rel = relation_open(tableOid, lockmode);
	const Oid	oldTableSpace = rel->classRow->reltablespace;

	*toastOid = InvalidOid;
	if (newTableSpace == oldTableSpace ||
		(newTableSpace == MyDatabaseTableSpace && oldTableSpace == InvalidOid))
	{
		InvokeObjectPostAlterHook(relation_oid::vq_class, tableOid, 0);
		relation_close(rel, NoLock);
		return;
	}

	if (RelationIsMapped(rel))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot move system relation \"%s\"", RelationGetRelationName(rel))));
	if (newTableSpace == tablespace_oid::vq_global)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("only shared relations can be placed in vq_global tablespace")));
	if (RelationIsOtherTemp(rel))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot move temporary tables of other sessions")));

	*toastOid = rel->classRow->reltoastrelid;

	Relation	classRel = heap_open(relation_oid::vq_class, RowExclusiveLock);
	HeapTuple	tuple = vq_class_row_copy(tableOid);

	// No page may stay only in the buffers: the copy reads the files.
	FlushRelationBuffers(rel);

	const Oid	newrelfilenode = GetNewRelFileNode(newTableSpace, nullptr, rel->classRow->relpersistence);
	RelFileNode newrnode = rel->fileLocator;

	newrnode.spcNode = newTableSpace;
	newrnode.dbNode = MyDatabaseId;
	newrnode.relNode = newrelfilenode;

	SMgrRelation dst = smgropen(newrnode, rel->tempBackend);

	RelationOpenSmgr(rel);
	// Created files are removed again when the transaction aborts.
	RelationCreateStorage(newrnode, rel->classRow->relpersistence);
	copy_fork(rel, dst, newrnode, MAIN_FORKNUM);
	for (int fork = FSM_FORKNUM; fork <= MAX_FORKNUM; fork++)
		if (smgrexists(rel->storage, static_cast<ForkId>(fork)))
			copy_fork(rel, dst, newrnode, static_cast<ForkId>(fork));

	// The old files go when the transaction commits.
	RelationDropStorage(rel);
	smgrclose(dst);

	FormData_vq_class *form = class_form(tuple);

	form->relfilenode = newrelfilenode;
	form->reltablespace = newTableSpace == MyDatabaseTableSpace ? InvalidOid : newTableSpace;
	simple_heap_update(classRel, &tuple->t_self, tuple);
	CatalogUpdateIndexes(classRel, tuple);
	InvokeObjectPostAlterHook(relation_oid::vq_class, tableOid, 0);
	heap_freetuple(tuple);
	relation_close(classRel, RowExclusiveLock);
	relation_close(rel, NoLock);
	CommandCounterIncrement();
}

}	// namespace

void
copy_relation_data(SMgrRelation src, SMgrRelation dst, ForkId forkNum, char relpersistence)
{
	const bool	copying_initfork = relpersistence == RELPERSISTENCE_UNLOGGED && forkNum == INIT_FORKNUM;
	const bool	use_wal = XLogIsNeeded() && (relpersistence == RELPERSISTENCE_PERMANENT || copying_initfork);
	char	   *buf = static_cast<char *>(palloc(BLCKSZ));
	Page		page = reinterpret_cast<Page>(buf);
	const BlockNumber nblocks = smgrnblocks(src, forkNum);

	for (BlockNumber blkno = 0; blkno < nblocks; blkno++)
	{
		InterruptCheck();
		smgrread(src, forkNum, blkno, buf);
		if (!PageIsVerified(page, blkno))
			ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
							errmsg("invalid page in block %u of relation %s", blkno,
								   relpathbackend(src->smgr_rnode.node, src->smgr_rnode.backend, forkNum))));
		if (use_wal)
			(void) log_newpage(&dst->smgr_rnode.node, forkNum, blkno, page);
		PageSetChecksumInplace(page, blkno);
		// No sync per page: the whole fork is synced below.
		smgrextend(dst, forkNum, blkno, buf, true);
	}
	pfree(buf);

	// WAL-logged or not, a permanent fork must be on disk before the commit that names it.
	if (relpersistence == RELPERSISTENCE_PERMANENT || copying_initfork)
		smgrimmedsync(dst, forkNum);
}

void
ATExecSetTableSpace(Oid tableOid, Oid newTableSpace, LOCKMODE lockmode)
{
	Oid			toastOid = InvalidOid;

	set_tablespace_one(tableOid, newTableSpace, lockmode, &toastOid);
	if (!OidIsValid(toastOid))
		return;

	// The TOAST table follows, and then its index.
	Oid			unused = InvalidOid;

	set_tablespace_one(toastOid, newTableSpace, lockmode, &unused);

	Relation	toastRel = relation_open(toastOid, lockmode);
	List	   *indexes = RelationGetIndexList(toastRel);

	relation_close(toastRel, NoLock);

	ListElement *cell;

	foreach(cell, indexes)
		set_tablespace_one(lfirst_oid(cell), newTableSpace, lockmode, &unused);
}

void
ATExecSetRelOptions(Relation rel, List *defList, AlterTableSubcommandKind operation, LOCKMODE lockmode)
{
	if (defList == NIL && operation != AT_ReplaceRelOptions)
		return;

	const Oid	relid = RelationGetRelid(rel);
	const Datum newOptions = merged_reloptions(relid, defList, nullptr, operation);

	switch (rel->classRow->relkind)
	{
		case RELKIND_RELATION:
		case RELKIND_TOASTVALUE:
		case RELKIND_VIEW:
		case RELKIND_MATVIEW:
			(void) heap_reloptions(rel->classRow->relkind, newOptions, true);
			break;
		case RELKIND_INDEX:
			(void) index_reloptions(rel->accessMethod->optionsProc, newOptions, true);
			break;
		default:
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("\"%s\" is not a table, view, materialized view, index, or TOAST table",
								   RelationGetRelationName(rel))));
	}

	Relation	classRel = heap_open(relation_oid::vq_class, RowExclusiveLock);

	store_reloptions(classRel, relid, newOptions);
	InvokeObjectPostAlterHook(relation_oid::vq_class, relid, 0);

	// Options written toast.name belong to the TOAST table.
	const Oid	toastid = rel->classRow->reltoastrelid;

	if (OidIsValid(toastid))
	{
		Relation	toastrel = relation_open(toastid, lockmode);
		const Datum toastOptions = merged_reloptions(toastid, defList, "toast", operation);

		(void) heap_reloptions(RELKIND_TOASTVALUE, toastOptions, true);
		store_reloptions(classRel, toastid, toastOptions);
		InvokeObjectPostAlterHookArg(relation_oid::vq_class, toastid, 0, InvalidOid, true);
		relation_close(toastrel, NoLock);
	}
	relation_close(classRel, RowExclusiveLock);
}

void
ATExecClusterOn(Relation rel, const char *indexName, LOCKMODE lockmode)
{
	const Oid	indexOid = get_relname_relid(indexName, RelationGetNamespace(rel));

	if (!OidIsValid(indexOid))
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("index \"%s\" for table \"%s\" does not exist", indexName,
							   RelationGetRelationName(rel))));
	check_index_is_clusterable(rel, indexOid, false, lockmode);
	mark_index_clustered(rel, indexOid, false);
}

void
ATExecClearCluster(Relation rel)
{
	mark_index_clustered(rel, InvalidOid, false);
}

void
CheckSetNamespace(Oid oldNspOid, Oid nspOid, Oid classid, Oid objid)
{
	if (oldNspOid == nspOid)
	{
		const int	code = classid == relation_oid::vq_class ? ERRCODE_DUPLICATE_TABLE
			: classid == relation_oid::vq_proc ? ERRCODE_DUPLICATE_FUNCTION
			: ERRCODE_DUPLICATE_OBJECT;

		ereport(ERROR, (errcode(code), errmsg("%s is already in schema \"%s\"",
											  getObjectDescriptionOids(classid, objid),
											  get_namespace_name(nspOid))));
	}
	if (isAnyTempNamespace(nspOid) || isAnyTempNamespace(oldNspOid))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot move objects into or out of temporary schemas")));
	if (nspOid == namespace_oid::vq_toast || oldNspOid == namespace_oid::vq_toast)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot move objects into or out of TOAST schema")));
}

void
AlterRelationNamespaceInternal(Relation classRel, Oid relOid, Oid oldNspOid, Oid newNspOid,
							   bool hasDependEntry, ObjectAddresses *objsMoved)
{
	const ObjectAddress thisobj = {relation_oid::vq_class, relOid, 0};
	HeapTuple	tuple = vq_class_row_copy(relOid);
	FormData_vq_class *form = class_form(tuple);

	if (!object_address_present(&thisobj, objsMoved))
	{
		if (OidIsValid(get_relname_relid(NameStr(form->relname), newNspOid)))
			ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE),
							errmsg("relation \"%s\" already exists in schema \"%s\"", NameStr(form->relname),
								   get_namespace_name(newNspOid))));

		form->relnamespace = newNspOid;
		simple_heap_update(classRel, &tuple->t_self, tuple);
		CatalogUpdateIndexes(classRel, tuple);

		if (hasDependEntry &&
			changeDependencyFor(relation_oid::vq_class, relOid, relation_oid::vq_namespace, oldNspOid,
								newNspOid) != 1)
		{
			elog(ERROR, "failed to change schema dependency for relation \"%s\"", NameStr(form->relname));
			__builtin_unreachable();
		}
		add_exact_object_address(&thisobj, objsMoved);
		InvokeObjectPostAlterHook(relation_oid::vq_class, relOid, 0);
	}
	heap_freetuple(tuple);
}

void
AlterTableNamespaceInternal(Relation rel, Oid oldNspOid, Oid nspOid, ObjectAddresses *objsMoved)
{
	Relation	classRel = heap_open(relation_oid::vq_class, RowExclusiveLock);
	const Oid	relid = RelationGetRelid(rel);
	const char	relkind = rel->classRow->relkind;

	AlterRelationNamespaceInternal(classRel, relid, oldNspOid, nspOid, true, objsMoved);
	(void) AlterTypeNamespaceInternal(rel->classRow->reltype, nspOid, false, false, objsMoved);

	if (relkind == RELKIND_RELATION || relkind == RELKIND_MATVIEW)
	{
		// An index has neither a schema dependency nor a row type.
		List	   *indexes = RelationGetIndexList(rel);
		ListElement *cell;

		foreach(cell, indexes)
			AlterRelationNamespaceInternal(classRel, lfirst_oid(cell), oldNspOid, nspOid, false, objsMoved);

		// The sequences of serial columns go along, each with its row type.
		List	   *sequences = getOwnedSequences(relid);

		foreach(cell, sequences)
		{
			Relation	seqRel = relation_open(lfirst_oid(cell), AccessExclusiveLock);

			if (seqRel->classRow->relkind == RELKIND_SEQUENCE)
			{
				AlterRelationNamespaceInternal(classRel, RelationGetRelid(seqRel), oldNspOid, nspOid, true,
											   objsMoved);
				(void) AlterTypeNamespaceInternal(seqRel->classRow->reltype, nspOid, false, false, objsMoved);
				relation_close(seqRel, NoLock);
			}
			else
				relation_close(seqRel, AccessExclusiveLock);
		}
		AlterConstraintNamespaces(relid, oldNspOid, nspOid, false, objsMoved);
	}
	relation_close(classRel, RowExclusiveLock);
}

Oid
AlterTableNamespace(AlterObjectSchemaStmt *stmt)
{
	const Oid	relid = RangeVarGetRelidExtended(stmt->relation, AccessExclusiveLock, stmt->if_exists, false,
												 RangeVarCallbackForAlterRelation, stmt);

	if (!OidIsValid(relid))
	{
		ereport(NOTICE, (errmsg("relation \"%s\" does not exist, skipping", stmt->relation->relname)));
		return InvalidOid;
	}

	Relation	rel = relation_open(relid, NoLock);
	const Oid	oldNspOid = RelationGetNamespace(rel);

	if (rel->classRow->relkind == RELKIND_SEQUENCE)
	{
		Oid			tableId = InvalidOid;
		int32		colId = 0;

		if (sequenceIsOwned(relid, &tableId, &colId))
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("cannot move an owned sequence into another schema"),
							errdetail("Sequence \"%s\" is linked to table \"%s\".", RelationGetRelationName(rel),
									  get_rel_name(tableId))));
	}

	RangeVar   *newrv = makeRangeVar(stmt->new_schema, RelationGetRelationName(rel), -1);
	const Oid	nspOid = RangeVarGetAndCheckCreationNamespace(newrv, NoLock, nullptr);

	CheckSetNamespace(oldNspOid, nspOid, relation_oid::vq_class, relid);

	ObjectAddresses *objsMoved = new_object_addresses();

	AlterTableNamespaceInternal(rel, oldNspOid, nspOid, objsMoved);
	free_object_addresses(objsMoved);
	relation_close(rel, NoLock);
	return relid;
}
