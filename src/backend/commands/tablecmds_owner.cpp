/*
 * tablecmds_owner.cpp
 *	  A relation's change of owner: its class row and access list, the
 *	  access lists of its columns, its row type, and the relations that
 *	  belong to it (indexes, the TOAST table, sequences owned by its
 *	  columns), which follow their table without the refusals a direct
 *	  change of theirs would meet.
 */
#include "vortaq.h"

#include "commands/tablecmds.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_class.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "commands/alter.h"
#include "commands/typecmds.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_rels.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/superuser.h"
#include "utils/syscache.h"

#include <vector>

namespace
{

/*
 * Whether the owner of a relation of this kind may be changed here; a
 * kind that only follows its table is a no-op (false) with a warning.
 */
bool
check_owner_change_kind(const FormData_vq_class *form, Oid relid, Oid newOwnerId, bool recursing)
{
	const char *relname = NameStr(form->relname);

	// With recursing set, the call comes from the change of the owning table, so kinds that are
	// refused directly are let through. A direct call naming the present owner of an index or
	// sequence also returns true, and the caller then finds nothing to change.
	switch (form->relkind)
	{
		case 'r':
		case 'v':
		case 'm':
		case 'f':
			return true;
		case 'i':
			if (!recursing && form->relowner != newOwnerId)
			{
				ereport(WARNING, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
								  errmsg("cannot change owner of index \"%s\"", relname),
								  errhint("Change the ownership of the index's table, instead.")));
				return false;
			}
			return true;
		case 'S':
			if (!recursing && form->relowner != newOwnerId)
			{
				Oid			tableId = InvalidOid;
				int32		colId = 0;

				// Only a sequence tied to a column is refused; a free-standing one may change
				// owner directly.
				if (sequenceIsOwned(relid, &tableId, &colId))
					ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
									errmsg("cannot change owner of sequence \"%s\"", relname),
									errdetail("Sequence \"%s\" is linked to table \"%s\".", relname,
											  get_rel_name(tableId))));
			}
			return true;
		case 'c':
			if (!recursing)
				ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is a composite type", relname),
								errhint("Use ALTER TYPE instead.")));
			return true;
		case 't':
			if (recursing)
				return true;
			[[fallthrough]];
		default:
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("\"%s\" is not a table, view, sequence, or foreign table", relname)));
	}
	// Not reached in practice, since an ERROR report does not return.
	return false;
}

}								/* namespace */

// Rewrites the access list of each live column of relid so that entries naming the old owner name
// the new one.
void
ReownColumnPrivileges(Oid relid, Oid oldOwnerId, Oid newOwnerId)
{
	Relation	attRel = heap_open(relation_oid::vq_attribute, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(attRel);
	ScanKeyData key;

	ScanKeyInit(&key, Anum_vq_attribute_attrelid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(relid));

	SysScanDescriptor scan = systable_beginscan(attRel, index_oid::vq_attribute_attrelid_attnum_index, true,
												SnapshotNow, 1, &key);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		if (vq_row_fixed_part<AttributeRecord>(tup)->attisdropped)
			continue;

		bool		isnull = false;
		Datum		aclDatum = heap_getattr(tup, Anum_vq_attribute_attacl, desc, &isnull);

		// A null list means that no privileges were ever set on the column, so there is no owner
		// name in it to replace.
		if (isnull)
			continue;

		std::vector<Datum> values(desc->natts);
		// Bytes are used because std::vector<bool> packs its elements and offers no bool array to
		// pass on. All three vectors start zeroed, so only the access list, at its attribute
		// number minus one, is replaced and the other columns keep their values.
		std::vector<uint8> nulls(desc->natts);
		std::vector<uint8> replace(desc->natts);

		values[Anum_vq_attribute_attacl - 1] =
			PointerGetDatum(aclnewowner(vq_acl_from_datum(aclDatum), oldOwnerId, newOwnerId));
		replace[Anum_vq_attribute_attacl - 1] = true;

		HeapTuple	newtup = heap_modify_tuple(tup, desc, values.data(), reinterpret_cast<const bool *>(nulls.data()),
											   reinterpret_cast<const bool *>(replace.data()));

		simple_heap_update(attRel, &tup->t_self, newtup);
		CatalogUpdateIndexes(attRel, newtup);
		heap_freetuple(newtup);
	}
	systable_endscan(scan);
	relation_close(attRel, RowExclusiveLock);
}

// Passes the new owner to the sequences owned by columns of relid. The recursing flag is what gets
// them past the refusal of linked sequences in check_owner_change_kind.
void
ReownOwnedSequences(Oid relid, Oid newOwnerId, LOCKMODE lockmode)
{
	List	   *sequences = getOwnedSequences(relid);
	ListElement *cell;

	foreach(cell, sequences)
		ATExecChangeOwner(lfirst_oid(cell), newOwnerId, true, lockmode);
	list_free(sequences);
}

// Changes the owner of one relation and calls itself for what belongs to it. For a table with an
// index, a TOAST table and a serial column, the order is table, index, TOAST table, the TOAST
// table's index, sequence. Permissions are checked only on the outermost call.
void
ATExecChangeOwner(Oid relid, Oid newOwnerId, bool recursing, LOCKMODE lockmode)
{
	Relation	target = relation_open(relid, lockmode);
	Relation	classRel = heap_open(relation_oid::vq_class, RowExclusiveLock);
	HeapTuple	tup = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(relid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for relation %u", relid);

	const FormData_vq_class *form = vq_row_fixed_part<FormData_vq_class>(tup);
	// Kept in a local because the old owner is still needed for the column access lists after the
	// class row has been given its new one.
	const Oid	oldOwnerId = form->relowner;
	const char	relkind = form->relkind;

	// The kind check stands first so that its errors are raised even when the owner would not
	// change. If the owner is already right, the dependents are not visited either.
	if (check_owner_change_kind(form, relid, newOwnerId, recursing) && oldOwnerId != newOwnerId)
	{
		// A user who is not a superuser must own the relation and be a member of the new owning
		// role.
		if (!recursing && !superuser())
		{
			if (!vq_class_ownercheck(relid, GetUserId()))
				aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_RELATION, NameStr(form->relname));
			check_is_member_of_role(GetUserId(), newOwnerId);

			// The right to create in the schema is tested for the new owner, not for the current
			// user, so a relation cannot be handed to a role that could not have created it there.
			AclResult	aclresult = vq_namespace_aclcheck(form->relnamespace, newOwnerId, ACL_CREATE);

			if (aclresult != ACLCHECK_OK)
				aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, get_namespace_name(form->relnamespace));
		}

		/* Composite types, indexes and TOAST tables have no owner dependency of their own. */
		const bool	hasOwnerDependency = relkind != 'c' && relkind != 'i' && relkind != 't';

		vq_store_new_owner(classRel, tup, hasOwnerDependency ? relation_oid::vq_class : InvalidOid, newOwnerId);
		ReownColumnPrivileges(relid, oldOwnerId, newOwnerId);
		// The row type, where there is one, must keep the same owner as its relation; indexes are
		// passed over.
		if (relkind != 'i' && form->reltype != InvalidOid)
			AlterTypeOwnerInternal(form->reltype, newOwnerId);

		// TOAST tables are included because they have an index of their own, which is reached
		// through the recursive call below.
		if (relkind == 'r' || relkind == 'm' || relkind == 't')
		{
			List	   *indexes = RelationGetIndexList(target);
			ListElement *cell;

			foreach(cell, indexes)
				ATExecChangeOwner(lfirst_oid(cell), newOwnerId, true, lockmode);
			list_free(indexes);
		}
		if (relkind == 'r' || relkind == 'm')
		{
			// A table without a TOAST table has InvalidOid here.
			if (form->reltoastrelid != InvalidOid)
				ATExecChangeOwner(form->reltoastrelid, newOwnerId, true, lockmode);
			ReownOwnedSequences(relid, newOwnerId, lockmode);
		}
	}

	// The hook is called even when the owner was already the right one or the kind check returned
	// false.
	InvokeObjectPostAlterHook(relation_oid::vq_class, relid, 0);
	heap_freetuple(tup);
	relation_close(classRel, RowExclusiveLock);
	// The lock taken with lockmode is held until the transaction ends.
	relation_close(target, NoLock);
}
