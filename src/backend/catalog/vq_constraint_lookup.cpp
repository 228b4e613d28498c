/*
 * vq_constraint_lookup.cpp
 *	  Questions answered from vq_constraint rows: a constraint by name
 *	  among a table's or a domain's, its tables, and whether grouped
 *	  columns cover a primary key.
 */
#include "vortaq.h"

#include "catalog/vq_constraint_lookup.h"

#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "storage/lock.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/lsyscache_rels.h"
#include "utils/syscache.h"
#include "utils/fmgroids.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

namespace
{


/* Whether a plain column reference of that entry, level and column is among the expressions. */
bool
column_is_grouped(List *grouping_columns, uint32 varno, uint32 varlevelsup, int16 attnum)
{
	// The level is compared as well as the entry, because a reference to an outer query can carry
	// the same varno and column number. Only bare columns count: grouping by an expression such as
	// a + 0 does not group by a.
	const ListElement *gl;

	foreach(gl, grouping_columns)
	{
		const Node *expr = static_cast<const Node *>(lfirst(gl));

		if (expr != nullptr && IsA(expr, Var))
		{
			const Var  *gvar = reinterpret_cast<const Var *>(expr);

			if (gvar->varno == varno && gvar->varlevelsup == varlevelsup &&
				gvar->varattno == attnum)
				return true;
		}
	}
	return false;
}

/*
 * The OID of the owner's only constraint of that name, through the index
 * of the owner's column; 0 when it has none.  isDomain picks the domain's
 * index and wording of the clash.
 */
Oid
owned_constraint_by_name(Oid ownerId, const char *conname, bool isDomain)
{
	// InvalidOid doubles as the mark that no match has been seen yet, which is how the loop tells
	// a first match from a second.
	Oid			conOid = InvalidOid;
	Relation	conrel = heap_open(relation_oid::vq_constraint, AccessShareLock);
	ScanKeyData key;

	// The index is on the owner alone, so the scan returns all of the owner's constraints and the
	// name is compared in the loop. The key column and the index chosen below must agree.
	ScanKeyInit(&key, isDomain ? Anum_vq_constraint_contypid : Anum_vq_constraint_conrelid, BTREE_EQUAL, fn_oid::oideq,
				ObjectIdGetDatum(ownerId));

	const Oid	index = isDomain ? index_oid::vq_constraint_contypid_index : index_oid::vq_constraint_conrelid_index;
	SysScanDescriptor scan = systable_beginscan(conrel, index, true, SnapshotNow, 1, &key);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		const auto *con = vq_row_fixed_part<FormData_vq_constraint>(tup);

		if (strcmp(con->conname.data, conname) != 0)
			continue;
		// The scan runs on after a match so that a second row of the same name is reported, rather
		// than one of the two being picked by chance.
		if (OidIsValid(conOid))
		{
			if (isDomain)
				ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
								errmsg("domain \"%s\" has multiple constraints named \"%s\"",
									   format_type_be(ownerId), conname)));
			ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
							errmsg("table \"%s\" has multiple constraints named \"%s\"", get_rel_name(ownerId),
								   conname)));
		}
		conOid = HeapTupleGetOid(tup);
	}
	systable_endscan(scan);
	relation_close(conrel, AccessShareLock);
	return conOid;
}

}								/* namespace */

// Either result can be 0: conrelid for a constraint that belongs to a domain, confrelid for one
// that references no table.
void
get_constraint_relation_oids(Oid constraint_oid, Oid *conrelid, Oid *confrelid)
{
	HeapTuple	tup = SearchSysCache(ConstraintByOid, ObjectIdGetDatum(constraint_oid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for constraint %u", constraint_oid);

	// con points into the cached row, so both OIDs are copied out before the row is released.
	const auto *con = vq_row_fixed_part<FormData_vq_constraint>(tup);

	*conrelid = con->conrelid;
	*confrelid = con->confrelid;
	ReleaseSysCache(tup);
}

// missing_ok covers only a missing constraint, for which it gives InvalidOid; two constraints of
// the same name raise an error either way.
Oid
get_relation_constraint_oid(Oid relid, const char *conname, bool missing_ok)
{
	const Oid	conOid = owned_constraint_by_name(relid, conname, false);

	if (!OidIsValid(conOid) && !missing_ok)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("constraint \"%s\" for table \"%s\" does not exist", conname, get_rel_name(relid))));
	return conOid;
}

// Works as get_relation_constraint_oid does, but searches by the domain's type OID, so a table
// constraint of the same name is never returned.
Oid
get_domain_constraint_oid(Oid typid, const char *conname, bool missing_ok)
{
	const Oid	conOid = owned_constraint_by_name(typid, conname, true);

	if (!OidIsValid(conOid) && !missing_ok)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("constraint \"%s\" for domain \"%s\" does not exist", conname,
							   format_type_be(typid))));
	return conOid;
}

// True when the grouped columns include the whole primary key of relid, so that each group holds a
// single row's values. The key's OID is then appended to *constraintDeps, because the query stays
// valid only while that constraint exists; on false the list is unchanged.
bool
check_functional_grouping(Oid relid, uint32 varno, uint32 varlevelsup, List *grouping_columns,
						  List **constraintDeps)
{
	bool		result = false;
	Relation	conrel = heap_open(relation_oid::vq_constraint, AccessShareLock);
	ScanKeyData key;

	ScanKeyInit(&key, Anum_vq_constraint_conrelid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(relid));

	SysScanDescriptor scan = systable_beginscan(conrel, index_oid::vq_constraint_conrelid_index, true, SnapshotNow,
												1, &key);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		const auto *con = vq_row_fixed_part<FormData_vq_constraint>(tup);

		/* Only a primary key that is checked at once makes the other columns dependent. */
		if (con->contype != 'p' || con->condeferrable)
			continue;

		// conkey is a variable-length, nullable column and lies outside the fixed part of the row,
		// so it has to be fetched by number, not read through con.
		bool		isnull = true;
		const Datum adatum = heap_getattr(tup, Anum_vq_constraint_conkey, RelationGetDescr(conrel), &isnull);

		if (isnull)
			elog(ERROR, "null conkey for constraint %u", HeapTupleGetOid(tup));

		// The stored array may be compressed or carry a short header; it must be expanded before
		// its header fields and elements are read directly.
		ArrayHeader *arr = reinterpret_cast<ArrayHeader *>(
			vq_detoast_datum(reinterpret_cast<struct varlena *>(DatumGetPointer(adatum))));

		// The elements are read below as a plain int16 array, which is right only for one
		// dimension, no nulls and the int2 type.
		if (arr->dim_count != 1 || ARR_HASNULL(arr) || arr->element_oid != type_oid::int2)
			elog(ERROR, "conkey is not a 1-D smallint array");

		const int	numkeys = ARR_DIMS(arr)[0];
		const int16 *attnums = reinterpret_cast<const int16 *>(ARR_DATA_PTR(arr));
		// Starting from numkeys > 0 keeps an empty key from counting as covered. With key columns
		// 1 and 2, grouping by 1, 2 and 3 leaves this true, while grouping by 1 and 3 turns it
		// false at the second key column.
		bool		covered = numkeys > 0;

		for (int i = 0; i < numkeys && covered; i++)
			covered = column_is_grouped(grouping_columns, varno, varlevelsup, attnums[i]);

		if (covered)
		{
			*constraintDeps = lappend_oid(*constraintDeps, HeapTupleGetOid(tup));
			result = true;
			// A table has at most one primary key, so nothing further needs checking; the break
			// still passes through the cleanup below.
			break;
		}
	}
	systable_endscan(scan);
	relation_close(conrel, AccessShareLock);
	return result;
}
