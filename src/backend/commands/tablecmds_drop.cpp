/*
 * tablecmds_drop.cpp
 *	  DROP TABLE, SEQUENCE, VIEW, MATERIALIZED VIEW, INDEX and FOREIGN
 *	  TABLE for a list of names, with the per-kind messages of a missing
 *	  relation or one of the wrong kind; TRUNCATE of a list of tables; and
 *	  the name-lookup callbacks that check kind and ownership each time
 *	  the name is resolved, so that the lock comes before the final check.
 *	  The removal itself is the dependency walk's and the catalog layer's.
 */
#include "vortaq.h"

#include "commands/tablecmds.h"

#include "access/heapam.h"
#include "access/multixact.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/inheritance.h"
#include "catalog/namespace.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "commands/sequence.h"
#include "commands/trigger.h"
#include "executor/execMain.h"
#include "executor/execstate.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/vq_list.h"
#include "parser/parse_clause.h"
#include "storage/lmgr.h"
#include "storage/predicate.h"
#include "storage/procarray.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/syscache.h"

namespace
{

/* The texts of one relation kind in DROP's reports; each takes the bare name. */
struct DropKindMessage
{
	char		kind;
	int			nonexistent_code;
	const char *nonexistent_msg;
	const char *skipping_msg;
	const char *nota_msg;
	const char *drophint_msg;
};

constexpr DropKindMessage DropKindMessages[] = {
	{RELKIND_RELATION, ERRCODE_UNDEFINED_TABLE, "table \"%s\" does not exist",
	 "table \"%s\" does not exist, skipping", "\"%s\" is not a table", "Use DROP TABLE to remove a table."},
	{RELKIND_SEQUENCE, ERRCODE_UNDEFINED_TABLE, "sequence \"%s\" does not exist",
	 "sequence \"%s\" does not exist, skipping", "\"%s\" is not a sequence",
	 "Use DROP SEQUENCE to remove a sequence."},
	{RELKIND_VIEW, ERRCODE_UNDEFINED_TABLE, "view \"%s\" does not exist", "view \"%s\" does not exist, skipping",
	 "\"%s\" is not a view", "Use DROP VIEW to remove a view."},
	{RELKIND_MATVIEW, ERRCODE_UNDEFINED_TABLE, "materialized view \"%s\" does not exist",
	 "materialized view \"%s\" does not exist, skipping", "\"%s\" is not a materialized view",
	 "Use DROP MATERIALIZED VIEW to remove a materialized view."},
	{RELKIND_INDEX, ERRCODE_UNDEFINED_OBJECT, "index \"%s\" does not exist", "index \"%s\" does not exist, skipping",
	 "\"%s\" is not an index", "Use DROP INDEX to remove an index."},
	{RELKIND_COMPOSITE_TYPE, ERRCODE_UNDEFINED_OBJECT, "type \"%s\" does not exist",
	 "type \"%s\" does not exist, skipping", "\"%s\" is not a type", "Use DROP TYPE to remove a type."},
	{RELKIND_FOREIGN_TABLE, ERRCODE_UNDEFINED_OBJECT, "foreign table \"%s\" does not exist",
	 "foreign table \"%s\" does not exist, skipping", "\"%s\" is not a foreign table",
	 "Use DROP FOREIGN TABLE to remove a foreign table."},
	{'\0', 0, nullptr, nullptr, nullptr, nullptr},
};

/* The row of the kind, or null when the kind has none. */
constexpr const DropKindMessage *
drop_kind_message(char kind)
{
	for (const DropKindMessage &row : DropKindMessages)
		if (row.kind != '\0' && row.kind == kind)
			return &row;
	return nullptr;
}

static_assert(drop_kind_message(RELKIND_INDEX)->nonexistent_code == ERRCODE_UNDEFINED_OBJECT);
static_assert(drop_kind_message(RELKIND_TOASTVALUE) == nullptr, "a TOAST table has no DROP command");

/* The argument of RangeVarCallbackForDropRelation. */
struct DropRelationLookupState
{
	char		relkind;
	Oid			heapOid;		/* the table locked for an index, or 0 */
	bool		concurrent;
};

/* The relation kind a DROP of that object kind expects. */
char
expected_relkind(SqlObjectType object_type)
{
	switch (object_type)
	{
		case OBJECT_TABLE:
			return RELKIND_RELATION;
		case OBJECT_INDEX:
			return RELKIND_INDEX;
		case OBJECT_SEQUENCE:
			return RELKIND_SEQUENCE;
		case OBJECT_VIEW:
			return RELKIND_VIEW;
		case OBJECT_MATVIEW:
			return RELKIND_MATVIEW;
		case OBJECT_FOREIGN_TABLE:
			return RELKIND_FOREIGN_TABLE;
		default:
			elog(ERROR, "unrecognized drop object type: %d", static_cast<int>(object_type));
			__builtin_unreachable();
	}
}

void
refuse_system_catalog(const FormData_vq_class *classform)
{
	if (!allowSystemTableMods && IsSystemClass(classform))
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("permission denied: \"%s\" is a system catalog", NameStr(classform->relname))));
}

void
RangeVarCallbackForDropRelation(const RangeVar *rel, Oid relOid, Oid oldRelOid, void *arg)
{
	auto	   *state = static_cast<DropRelationLookupState *>(arg);
	const LOCKMODE heap_lockmode = state->concurrent ? ShareUpdateExclusiveLock : AccessExclusiveLock;

	/* The name moved to another relation: the old one's table need not stay locked. */
	if (relOid != oldRelOid && OidIsValid(state->heapOid))
	{
		UnlockRelationOid(state->heapOid, heap_lockmode);
		state->heapOid = InvalidOid;
	}

	if (!OidIsValid(relOid))
		return;

	HeapTuple	tuple = SearchSysCache(RelationByOid, ObjectIdGetDatum(relOid));

	if (tuple == nullptr)
		return;					/* dropped meanwhile */

	const auto *classform = vq_row_fixed_part<FormData_vq_class>(tuple);

	if (classform->relkind != state->relkind)
		DropErrorMsgWrongType(rel->relname, classform->relkind, state->relkind);

	/* The owner of the schema may drop what others made in it. */
	if (!vq_class_ownercheck(relOid, GetUserId()) && !vq_namespace_ownercheck(classform->relnamespace, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_RELATION, rel->relname);
	refuse_system_catalog(classform);
	ReleaseSysCache(tuple);

	/* An index's table is locked before the index, as queries lock them. */
	if (relOid != oldRelOid && state->relkind == RELKIND_INDEX)
	{
		state->heapOid = IndexGetRelation(relOid, true);
		if (OidIsValid(state->heapOid))
			LockRelationOid(state->heapOid, heap_lockmode);
	}
}

}								/* namespace */

void
DropErrorMsgNonExistent(const char *relname, char rightkind, bool missing_ok)
{
	const DropKindMessage *rentry = drop_kind_message(rightkind);

	Assert(rentry != nullptr);
	if (!missing_ok)
		ereport(ERROR, (errcode(rentry->nonexistent_code), errmsg(rentry->nonexistent_msg, relname)));
	ereport(NOTICE, (errmsg(rentry->skipping_msg, relname)));
}

void
DropErrorMsgWrongType(const char *relname, char wrongkind, char rightkind)
{
	const DropKindMessage *rentry = drop_kind_message(rightkind);
	const DropKindMessage *wentry = drop_kind_message(wrongkind);

	Assert(rentry != nullptr);
	ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg(rentry->nota_msg, relname),
					(wentry != nullptr) ? errhint("%s", wentry->drophint_msg) : 0));
}

void
RemoveRelations(DropObjectsStmt *drop)
{
	int			flags = 0;
	LOCKMODE	lockmode = AccessExclusiveLock;

	if (drop->concurrent)
	{
		flags |= DELETION_CONCURRENTLY;
		lockmode = ShareUpdateExclusiveLock;
		if (list_length(drop->objects) != 1)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("DROP INDEX CONCURRENTLY does not support dropping multiple objects")));
		if (drop->drop_behaviour == DROP_CASCADE)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("DROP INDEX CONCURRENTLY does not support CASCADE")));
	}

	const char	relkind = expected_relkind(drop->object_type);
	ObjectAddresses *objects = new_object_addresses();
	ListElement *cell;

	foreach(cell, drop->objects)
	{
		RangeVar   *rel = makeRangeVarFromNameList(static_cast<List *>(lfirst(cell)));
		DropRelationLookupState state = {relkind, InvalidOid, drop->concurrent};

		/* What other sessions dropped meanwhile is seen before the lookup. */
		AcceptInvalidationMessages();

		const Oid	relOid = RangeVarGetRelidExtended(rel, lockmode, true, false, RangeVarCallbackForDropRelation,
													  &state);

		if (!OidIsValid(relOid))
		{
			DropErrorMsgNonExistent(rel->relname, relkind, drop->if_exists);
			continue;
		}

		const ObjectAddress obj = {relation_oid::vq_class, relOid, 0};

		add_exact_object_address(&obj, objects);
	}

	performMultipleDeletions(objects, drop->drop_behaviour, flags);
	free_object_addresses(objects);
}

void
RangeVarCallbackOwnsTable(const RangeVar *relation, Oid relId, Oid, void *)
{
	if (!OidIsValid(relId))
		return;

	const char	relkind = get_rel_relkind(relId);

	/* Vanished meanwhile: the caller finds out. */
	if (relkind == '\0')
		return;
	if (relkind != RELKIND_RELATION && relkind != RELKIND_TOASTVALUE && relkind != RELKIND_MATVIEW)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("\"%s\" is not a table or materialized view", relation->relname)));
	if (!vq_class_ownercheck(relId, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_RELATION, relation->relname);
}

void
RangeVarCallbackOwnsRelation(const RangeVar *relation, Oid relId, Oid, void *)
{
	/* A missing relation is the lookup's own error. */
	if (!OidIsValid(relId))
		return;

	HeapTuple	tuple = SearchSysCache(RelationByOid, ObjectIdGetDatum(relId));

	if (tuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for relation %u", relId);
		__builtin_unreachable();
	}
	if (!vq_class_ownercheck(relId, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_RELATION, relation->relname);
	refuse_system_catalog(vq_row_fixed_part<FormData_vq_class>(tuple));
	ReleaseSysCache(tuple);
}

void
truncate_check_rel(Relation rel)
{
	if (rel->classRow->relkind != RELKIND_RELATION)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("\"%s\" is not a table", RelationGetRelationName(rel))));

	const AclResult aclresult = vq_class_aclcheck(RelationGetRelid(rel), GetUserId(), ACL_TRUNCATE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_RELATION, RelationGetRelationName(rel));
	refuse_system_catalog(rel->classRow);
	if (rel->classRow->relpersistence == RELPERSISTENCE_TEMP && !rel->isLocalTemp)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot truncate temporary tables of other sessions")));
	CheckTableNotInUse(rel, "TRUNCATE");
}

namespace
{

/* The tables of one TRUNCATE, open and locked, in order, each once. */
struct TruncateSet
{
	List	   *rels = NIL;
	List	   *relids = NIL;

	void add(Relation rel)
	{
		truncate_check_rel(rel);
		rels = lappend(rels, rel);
		relids = lappend_oid(relids, RelationGetRelid(rel));
	}
};

void
collect_named_tables(TruncateSet &set, List *relations)
{
	ListElement *cell;

	foreach(cell, relations)
	{
		const RangeVar *rv = static_cast<RangeVar *>(lfirst(cell));
		Relation	rel = heap_openrv(rv, AccessExclusiveLock);
		const Oid	myrelid = RelationGetRelid(rel);

		/* Named twice: truncated once, the first mention's lock is enough. */
		if (list_member_oid(set.relids, myrelid))
		{
			relation_close(rel, AccessExclusiveLock);
			continue;
		}
		set.add(rel);

		if (!interpretInhOption(rv->inhOpt))
			continue;

		List	   *children = find_all_inheritors(myrelid, AccessExclusiveLock, nullptr);
		ListElement *child;

		foreach(child, children)
		{
			const Oid	childrelid = lfirst_oid(child);

			if (list_member_oid(set.relids, childrelid))
				continue;
			/* find_all_inheritors locked it already. */
			set.add(heap_open(childrelid, NoLock));
		}
	}
}

/* CASCADE: the tables whose foreign keys reference listed ones, until none is new. */
void
collect_referencing_tables(TruncateSet &set)
{
	for (;;)
	{
		List	   *newrelids = heap_truncate_find_FKs(set.relids);

		newrelids = list_difference_oid(newrelids, set.relids);
		if (newrelids == NIL)
			break;

		ListElement *cell;

		foreach(cell, newrelids)
		{
			Relation	rel = heap_open(lfirst_oid(cell), AccessExclusiveLock);

			ereport(NOTICE, (errmsg("truncate cascades to table \"%s\"", RelationGetRelationName(rel))));
			set.add(rel);
		}
	}
}

/* RESTART IDENTITY: the owned sequences, locked and checked before anything is truncated. */
List *
collect_owned_sequences(const TruncateSet &set)
{
	List	   *seq_relids = NIL;
	ListElement *cell;

	foreach(cell, set.rels)
	{
		List	   *seqlist = getOwnedSequences(RelationGetRelid(static_cast<Relation>(lfirst(cell))));
		ListElement *seqcell;

		foreach(seqcell, seqlist)
		{
			const Oid	seq_relid = lfirst_oid(seqcell);
			Relation	seq_rel = relation_open(seq_relid, AccessExclusiveLock);

			if (!vq_class_ownercheck(seq_relid, GetUserId()))
				aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_SEQUENCE, RelationGetRelationName(seq_rel));
			seq_relids = lappend_oid(seq_relids, seq_relid);
			relation_close(seq_rel, NoLock);
		}
	}
	return seq_relids;
}

/* The new empty file of a relation, with an init fork for an unlogged one. */
void
give_new_file(Relation rel, TransactionId frozenXid, MultiXactId minmulti)
{
	RelationSetNewRelfilenode(rel, frozenXid, minmulti);
	if (rel->classRow->relpersistence == RELPERSISTENCE_UNLOGGED)
		heap_create_init_fork(rel);
}

/*
 * Empties one table.  One created or given its file in this subtransaction
 * is emptied in place, which an abort undoes by dropping the file anyway;
 * any other gets new files, and the old ones stay until commit.
 */
void
truncate_one(Relation rel, SubTransactionId mySubid)
{
	if (rel->createSubid == mySubid || rel->newFileSubid == mySubid)
	{
		heap_truncate_one_rel(rel);
		return;
	}

	CheckTableForSerializableConflictIn(rel);
	const TransactionId frozenXid = RecentXmin;
	const MultiXactId minmulti = GetOldestMultiXactId();

	give_new_file(rel, frozenXid, minmulti);

	const Oid	toast_relid = rel->classRow->reltoastrelid;

	if (OidIsValid(toast_relid))
	{
		Relation	toastrel = relation_open(toast_relid, AccessExclusiveLock);

		give_new_file(toastrel, frozenXid, minmulti);
		relation_close(toastrel, NoLock);
	}
	(void) reindex_relation(RelationGetRelid(rel), REINDEX_REL_PROCESS_TOAST);
}

}								/* namespace */

void
ExecuteTruncate(TruncateTableStmt *stmt)
{
	TruncateSet set;

	collect_named_tables(set, stmt->relations);
	if (stmt->drop_behaviour == DROP_CASCADE)
		collect_referencing_tables(set);
	else
		heap_truncate_check_FKs(set.rels, false);

	List	   *seq_relids = stmt->restart_sequences ? collect_owned_sequences(set) : NIL;

	/* Statement triggers fire around the whole statement, table by table. */
	AfterTriggerBeginQuery();

	ExecutorState *estate = CreateExecutorState();
	const int	count = list_length(set.rels);
	ResultRelInfo *resultRelInfos = static_cast<ResultRelInfo *>(palloc0(Max(count, 1) * sizeof(ResultRelInfo)));
	int			i = 0;
	ListElement *cell;

	foreach(cell, set.rels)
		InitResultRelInfo(&resultRelInfos[i++], static_cast<Relation>(lfirst(cell)), 0, 0);
	estate->result_relations = resultRelInfos;
	estate->result_relation_count = count;

	for (i = 0; i < count; i++)
	{
		estate->active_result_relation = &resultRelInfos[i];
		ExecBSTruncateTriggers(estate, &resultRelInfos[i]);
	}

	const SubTransactionId mySubid = GetCurrentSubTransactionId();

	foreach(cell, set.rels)
		truncate_one(static_cast<Relation>(lfirst(cell)), mySubid);

	foreach(cell, seq_relids)
		ResetSequence(lfirst_oid(cell));

	for (i = 0; i < count; i++)
	{
		estate->active_result_relation = &resultRelInfos[i];
		ExecASTruncateTriggers(estate, &resultRelInfos[i]);
	}
	AfterTriggerEndQuery(estate);
	FreeExecutorState(estate);

	foreach(cell, set.rels)
		relation_close(static_cast<Relation>(lfirst(cell)), NoLock);
}
