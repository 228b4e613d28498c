/*
 * vq_constraint_lookup.cpp
 *	  Questions answered from vq_constraint rows.
 */
#include "vortaq.h"

#include "catalog/vq_constraint_lookup.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "nodes/primnodes.h"
#include "storage/lock.h"
#include "utils/array.h"
#include "utils/fmgroids.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

namespace
{

constexpr Oid kConstraintRelidIndex = 2665;		/* vq_constraint (conrelid) */
constexpr AttrNumber kConstraintRelidColumn = 7;
constexpr AttrNumber kConstraintKeyColumn = 17;

/* Whether a plain column reference of that entry, level and column is among the expressions. */
bool
column_is_grouped(List *grouping_columns, uint32 varno, uint32 varlevelsup, int16 attnum)
{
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

}								/* namespace */

bool
check_functional_grouping(Oid relid, uint32 varno, uint32 varlevelsup, List *grouping_columns,
						  List **constraintDeps)
{
	bool		result = false;
	Relation	conrel = heap_open(relation_oid::vq_constraint, AccessShareLock);
	ScanKeyData key;

	ScanKeyInit(&key, kConstraintRelidColumn, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(relid));

	SysScanDescriptor scan = systable_beginscan(conrel, kConstraintRelidIndex, true, SnapshotNow,
												1, &key);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		const auto *con = vq_row_fixed_part<FormData_vq_constraint>(tup);

		/* Only a primary key that is checked at once makes the other columns dependent. */
		if (con->contype != 'p' || con->condeferrable)
			continue;

		bool		isnull = true;
		const Datum adatum = heap_getattr(tup, kConstraintKeyColumn, RelationGetDescr(conrel), &isnull);

		if (isnull)
			elog(ERROR, "null conkey for constraint %u", HeapTupleGetOid(tup));

		ArrayHeader *arr = reinterpret_cast<ArrayHeader *>(
			vq_detoast_datum(reinterpret_cast<struct varlena *>(DatumGetPointer(adatum))));

		if (arr->dim_count != 1 || ARR_HASNULL(arr) || arr->element_oid != type_oid::int2)
			elog(ERROR, "conkey is not a 1-D smallint array");

		const int	numkeys = ARR_DIMS(arr)[0];
		const int16 *attnums = reinterpret_cast<const int16 *>(ARR_DATA_PTR(arr));
		bool		covered = numkeys > 0;

		for (int i = 0; i < numkeys && covered; i++)
			covered = column_is_grouped(grouping_columns, varno, varlevelsup, attnums[i]);

		if (covered)
		{
			*constraintDeps = lappend_oid(*constraintDeps, HeapTupleGetOid(tup));
			result = true;
			break;
		}
	}
	systable_endscan(scan);
	relation_close(conrel, AccessShareLock);
	return result;
}
