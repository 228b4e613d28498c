/*
 * tablecmds_constraints.cpp
 *	  ALTER TABLE's constraint sub-commands that work on one relation at a
 *	  time: VALIDATE CONSTRAINT, DROP CONSTRAINT and ADD CONSTRAINT ... USING
 *	  INDEX, and the scan that tests a CHECK constraint against the stored
 *	  rows.
 */
#include "vortaq.h"

#include "commands/tablecmds.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "utils/fmgroids.h"
#include "utils/snapmgr.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/index.h"
#include "catalog/indexing.h"
#include "catalog/inheritance.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "executor/execExpr.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/nodetags.h"
#include "nodes/vq_list.h"
#include "optimizer/clauses.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

#include <cstring>

namespace
{

// The returned pointer aims into the tuple itself, so a write through it changes that tuple in
// memory. Use it on a private copy such as vq_relation_constraint_copy returns, and call
// store_constraint_row afterwards, or the change never reaches the catalog.
FormData_vq_constraint *
writable_constraint(HeapTuple tuple)
{
	return const_cast<FormData_vq_constraint *>(vq_row_fixed_part<FormData_vq_constraint>(tuple));
}

void
store_constraint_row(Relation conrel, HeapTuple tuple)
{
	// The update finds the old row through t_self, which heap_copytuple carried over from the
	// scan. It has to come before the index update, because the new index entries must point at
	// the new row version.
	simple_heap_update(conrel, &tuple->t_self, tuple);
	CatalogUpdateIndexes(conrel, tuple);
}

/* Copies of the constraint rows whose owner column (relation or domain) is owner, read through index. */
List *
owned_constraint_rows(Relation conrel, AttrNumber ownerColumn, Oid index, Oid owner)
{
	ScanKeyData key;

	ScanKeyInit(&key, ownerColumn, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(owner));

	SysScanDescriptor scan = systable_beginscan(conrel, index, true, SnapshotNow, 1, &key);
	List	   *rows = NIL;
	HeapTuple	tup;

	// A tuple from the scan is good only until the next fetch or the end of the scan, so each row
	// is copied before it joins the list. With no matching row the result is NIL.
	while ((tup = systable_getnext(scan)) != nullptr)
		rows = lappend(rows, heap_copytuple(tup));
	systable_endscan(scan);
	return rows;
}

}	// namespace

List *
vq_relation_constraints(Relation conrel, Oid relid)
{
	return owned_constraint_rows(conrel, Anum_vq_constraint_conrelid, index_oid::vq_constraint_conrelid_index, relid);
}

List *
vq_domain_constraints(Relation conrel, Oid domainoid)
{
	return owned_constraint_rows(conrel, Anum_vq_constraint_contypid, index_oid::vq_constraint_contypid_index,
								 domainoid);
}

// Walks the relation's constraints and returns the first with this name, or nullptr if there is
// none. With checkOnly set, a constraint of another type is passed over even if its name matches.
// The result is a copy that the caller may modify and free; the copies that did not match stay
// allocated until their memory context is reset.
HeapTuple
vq_relation_constraint_copy(Relation conrel, Oid relid, const char *conname, bool checkOnly)
{
	ListElement *cell;

	foreach(cell, vq_relation_constraints(conrel, relid))
	{
		auto	   *tup = static_cast<HeapTuple>(lfirst(cell));
		const auto *con = vq_row_fixed_part<FormData_vq_constraint>(tup);

		if ((!checkOnly || con->contype == 'c') && strcmp(con->conname.data, conname) == 0)
			return tup;
	}
	return nullptr;
}

// The expression is a nullable, variable-length column, so it is fetched with heap_getattr instead
// of through the fixed-part struct. The result is a fresh C string, ready for stringToNode.
char *
vq_constraint_conbin(Relation conrel, HeapTuple contuple)
{
	bool		isnull = true;
	const Datum val = heap_getattr(contuple, Anum_vq_constraint_conbin, RelationGetDescr(conrel), &isnull);

	if (isnull)
	{
		elog(ERROR, "null conbin for constraint %u", HeapTupleGetOid(contuple));
		__builtin_unreachable();
	}
	return text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(val)));
}

void
validateCheckConstraint(Relation rel, Relation conrel, HeapTuple contuple)
{
	const auto *con = vq_row_fixed_part<FormData_vq_constraint>(contuple);
	auto	   *condition = static_cast<Expr *>(stringToNode(vq_constraint_conbin(conrel, contuple)));
	ExecutorState *estate = CreateExecutorState();
	List	   *qualstate = reinterpret_cast<List *>(
		ExecPrepareExpr(reinterpret_cast<Expr *>(make_ands_implicit(condition)), estate));
	ExprContext *econtext = MakePerTupleExprContext(estate);
	TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(rel));
	// A fresh snapshot is taken so that rows committed by others since the transaction's own
	// snapshot are tested too.
	Snapshot	snapshot = RegisterSnapshot(GetLatestSnapshot());
	HeapScanDescriptor scan = heap_beginscan(rel, snapshot, 0, nullptr);
	HeapTuple	tuple;

	while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		// InvalidBuffer and false mean that the slot neither pins a buffer nor frees the tuple.
		// The scan keeps ownership, and the slot's content is stale after the next heap_getnext.
		ExecStoreTuple(tuple, slot, InvalidBuffer, false);
		econtext->scan_tuple = slot;
		// The last argument is the result to use for NULL, so an unknown outcome passes, as SQL
		// requires. For CHECK (a > 0), a row with a = -1 raises the error, while one with a NULL
		// is accepted.
		if (!ExecQual(qualstate, econtext, true))
			ereport(ERROR, (errcode(ERRCODE_CHECK_VIOLATION),
							errmsg("check constraint \"%s\" is violated by some row", con->conname.data)));
		// Frees what evaluating this row allocated; otherwise memory would grow with the size of
		// the table.
		vq_reset_per_tuple_memory(econtext);
		InterruptCheck();
	}
	heap_endscan(scan);
	UnregisterSnapshot(snapshot);
	ExecDropSingleTupleTableSlot(slot);
	FreeExecutorState(estate);
}

// Scans the stored rows if the constraint is not yet marked validated, then sets the mark. One
// that is already marked returns without a scan and without looking at the children. Any violation
// raises an error first, so the mark is set only after every needed scan has passed.
void
ATExecValidateConstraint(Relation rel, const char *constrName, bool recurse, bool recursing, LOCKMODE lockmode)
{
	Relation	conrel = heap_open(relation_oid::vq_constraint, RowExclusiveLock);
	HeapTuple	tuple = vq_relation_constraint_copy(conrel, RelationGetRelid(rel), constrName, false);

	if (tuple == nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("constraint \"%s\" of relation \"%s\" does not exist", constrName,
							   RelationGetRelationName(rel))));

	FormData_vq_constraint *con = writable_constraint(tuple);

	// The lookup accepted any constraint type, so that a key of this name is reported as the wrong
	// kind and not as missing.
	if (con->contype != 'f' && con->contype != 'c')
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("constraint \"%s\" of relation \"%s\" is not a foreign key or check constraint",
							   constrName, RelationGetRelationName(rel))));

	if (!con->convalidated)
	{
		if (con->contype == 'f')
		{
			Relation	refrel = heap_open(con->confrelid, RowShareLock);

			validateForeignKeyConstraint(con->conname.data, rel, refrel, con->conindid, HeapTupleGetOid(tuple));
			// Closing with NoLock keeps the lock on the referenced table until the transaction
			// ends.
			relation_close(refrel, NoLock);
		}
		else
		{
			if (!recursing)
			{
				// This returns the whole tree below rel, already locked, and rel itself, which the
				// loop skips. Hence the children can be opened with NoLock, and the calls for them
				// pass recursing as true so that they do not walk the tree again.
				List	   *children = find_all_inheritors(RelationGetRelid(rel), lockmode, nullptr);
				ListElement *cell;

				foreach(cell, children)
				{
					const Oid	childoid = lfirst_oid(cell);

					if (childoid == RelationGetRelid(rel))
						continue;
					if (!recurse)
						ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
										errmsg("constraint must be validated on child tables too")));

					Relation	childrel = heap_open(childoid, NoLock);

					ATExecValidateConstraint(childrel, constrName, false, true, lockmode);
					relation_close(childrel, NoLock);
				}
			}
			validateCheckConstraint(rel, conrel, tuple);
			CacheInvalidateRelcache(rel);
		}

		con->convalidated = true;
		store_constraint_row(conrel, tuple);
		InvokeObjectPostAlterHook(relation_oid::vq_constraint, HeapTupleGetOid(tuple), 0);
	}
	heap_freetuple(tuple);
	relation_close(conrel, RowExclusiveLock);
}

void
ATExecDropConstraint(Relation rel, const char *constrName, DropBehavior behavior, bool recurse, bool recursing,
					 bool missing_ok, LOCKMODE lockmode)
{
	if (recursing)
		ATCheckAlterTableTarget(rel);

	Relation	conrel = heap_open(relation_oid::vq_constraint, RowExclusiveLock);
	HeapTuple	tuple = vq_relation_constraint_copy(conrel, RelationGetRelid(rel), constrName, false);

	if (tuple == nullptr)
	{
		if (!missing_ok)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
							errmsg("constraint \"%s\" of relation \"%s\" does not exist", constrName,
								   RelationGetRelationName(rel))));
		// Reached only with missing_ok, since the error above does not return.
		ereport(NOTICE, (errmsg("constraint \"%s\" of relation \"%s\" does not exist, skipping", constrName,
								RelationGetRelationName(rel))));
		relation_close(conrel, RowExclusiveLock);
		return;
	}

	const auto *con = vq_row_fixed_part<FormData_vq_constraint>(tuple);

	// A constraint that comes from a parent can go only along with the parent's, which is the case
	// when recursing is set.
	if (con->coninheritcount > 0 && !recursing)
		ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
						errmsg("cannot drop inherited constraint \"%s\" of relation \"%s\"", constrName,
							   RelationGetRelationName(rel))));

	// These values are copied out now because con points into the tuple that is freed just below.
	const bool	is_no_inherit = con->conlocalonly;
	const bool	is_check = con->contype == 'c';
	const ObjectAddress conobj = {relation_oid::vq_constraint, HeapTupleGetOid(tuple), 0};

	heap_freetuple(tuple);
	performDeletion(&conobj, behavior, 0);

	/*
	 * Only CHECK constraints are inherited: dropping a key or another kind
	 * of a parent leaves its children alone.
	 */
	List	   *children = is_check && !is_no_inherit ? find_inheritance_children(RelationGetRelid(rel), lockmode)
		: NIL;
	ListElement *cell;

	// The list holds direct children only; deeper levels are reached through the recursive call.
	foreach(cell, children)
	{
		Relation	childrel = heap_open(lfirst_oid(cell), NoLock);

		CheckTableNotInUse(childrel, "ALTER TABLE");

		HeapTuple	childtup = vq_relation_constraint_copy(conrel, RelationGetRelid(childrel), constrName, true);

		if (childtup == nullptr)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
							errmsg("constraint \"%s\" of relation \"%s\" does not exist", constrName,
								   RelationGetRelationName(childrel))));

		FormData_vq_constraint *childcon = writable_constraint(childtup);

		if (childcon->coninheritcount <= 0)
			elog(ERROR, "relation %u has non-inherited constraint \"%s\"", RelationGetRelid(childrel), constrName);

		// The child's constraint is dropped only if this parent was its sole source. With a count
		// of 2 it falls to 1 and the row stays; with a count of 1 and conislocal set it falls to 0
		// and stays as the child's own. Without recurse, a count of 1 also falls to 0, and
		// conislocal is set so that the child keeps it.
		if (recurse && childcon->coninheritcount == 1 && !childcon->conislocal)
			ATExecDropConstraint(childrel, constrName, behavior, true, true, false, lockmode);
		else
		{
			childcon->coninheritcount--;
			if (!recurse)
				childcon->conislocal = true;
			store_constraint_row(conrel, childtup);
			// Makes the new count visible to later lookups in this command. Suppose D inherits
			// from B and C, which both inherit from A: the visit through B lowers D's count from 2
			// to 1, and the visit through C must read 1 to drop the constraint.
			CommandCounterIncrement();
		}
		heap_freetuple(childtup);
		relation_close(childrel, NoLock);
	}
	relation_close(conrel, RowExclusiveLock);
}

void
ATExecAddIndexConstraint(Relation rel, IndexStmt *stmt)
{
	const Oid	indexOid = stmt->indexOid;
	Relation	indexRel = index_open(indexOid, AccessShareLock);
	// A private copy, so that the name does not depend on the relation's cache entry, which the
	// rename below can change.
	char	   *indexName = pstrdup(RelationGetRelationName(indexRel));
	IndexInfo  *indexInfo = BuildIndexInfo(indexRel);

	if (!indexInfo->unique)
		elog(ERROR, "index \"%s\" is not unique", indexName);

	// Index and constraint end up with the same name. With no name given the constraint takes the
	// index's; given "t_pk" for index "t_idx", the index is renamed to "t_pk" first.
	const char *constraintName = stmt->idxname != nullptr ? stmt->idxname : indexName;

	if (strcmp(constraintName, indexName) != 0)
	{
		ereport(NOTICE, (errmsg("ALTER TABLE / ADD CONSTRAINT USING INDEX will rename index \"%s\" to \"%s\"",
								indexName, constraintName)));
		RenameRelationInternal(indexOid, constraintName, false);
	}

	if (stmt->primary)
		index_check_primary_key(rel, indexInfo, true);

	index_constraint_create(rel, indexOid, indexInfo, constraintName, stmt->primary ? 'p' : 'u', stmt->deferrable,
							stmt->initdeferred, stmt->primary, true, true, allowSystemTableMods, false);
	// The index lock is kept until the transaction ends.
	index_close(indexRel, NoLock);
}
