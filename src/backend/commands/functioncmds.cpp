/*
 * functioncmds.cpp
 *	  Casts: the removal of a cast, which the dependency walk calls when
 *	  the cast or an object it needs is dropped.  The repair of functions
 *	  declared over "opaque" that a new base type takes as its input or
 *	  output function.
 */
#include "vortaq.h"

#include "catalog/vq_index_oids.h"
#include "commands/defrem.h"
#include "tcop/utility.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/indexing.h"
#include "catalog/vq_proc_columns.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "commands/vq_remove_rows.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/lsyscache_funcs.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace
{

/* Writes the function's row with one column replaced. */
void
update_function_column(Relation rel, HeapTuple tup, int16 attnum, Datum value)
{
	Datum		values[Natts_vq_proc] = {};
	bool		nulls[Natts_vq_proc] = {};
	bool		replaces[Natts_vq_proc] = {};

	values[attnum - 1] = value;
	replaces[attnum - 1] = true;

	HeapTuple	newtup = heap_modify_tuple(tup, RelationGetDescr(rel), values, nulls, replaces);

	simple_heap_update(rel, &newtup->t_self, newtup);
	CatalogUpdateIndexes(rel, newtup);
	heap_freetuple(newtup);
}

HeapTuple
function_row(Oid funcOid)
{
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(funcOid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for function %u", funcOid);
		__builtin_unreachable();
	}
	return tup;
}

}								/* namespace */

void
SetFunctionReturnType(Oid funcOid, Oid newRetType)
{
	if (get_func_rettype(funcOid) != type_oid::opaque)
		elog(ERROR, "function %u doesn't return OPAQUE", funcOid);

	Relation	rel = heap_open(relation_oid::vq_proc, RowExclusiveLock);
	HeapTuple	tup = function_row(funcOid);

	update_function_column(rel, tup, Anum_vq_proc_prorettype, ObjectIdGetDatum(newRetType));
	ReleaseSysCache(tup);
	relation_close(rel, RowExclusiveLock);
}

void
SetFunctionArgType(Oid funcOid, int argIndex, Oid newArgType)
{
	Oid		   *types = nullptr;
	int			nargs = 0;

	(void) get_func_signature(funcOid, &types, &nargs);
	if (argIndex < 0 || argIndex >= nargs)
		elog(ERROR, "function %u has no argument %d", funcOid, argIndex);
	if (types[argIndex] != type_oid::opaque)
		elog(ERROR, "function %u doesn't take OPAQUE", funcOid);
	types[argIndex] = newArgType;

	Relation	rel = heap_open(relation_oid::vq_proc, RowExclusiveLock);
	HeapTuple	tup = function_row(funcOid);

	update_function_column(rel, tup, Anum_vq_proc_proargtypes, PointerGetDatum(buildoidvector(types, nargs)));
	ReleaseSysCache(tup);
	relation_close(rel, RowExclusiveLock);
}

/* stand-in [removal-routines] until the schema commands */
void
DropCastById(Oid castOid)
{
	vq_remove_row_by_oid(relation_oid::vq_cast, index_oid::vq_cast_oid_index, castOid,
						 "could not find tuple for cast %u");
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
CreateFunction(CreateFunctionDefStmt *, const char *)
{
	vq_command_not_available("CREATE FUNCTION");
}

void
AlterFunction(AlterFunctionOptionsStmt *)
{
	vq_command_not_available("ALTER FUNCTION");
}

void
ExecuteDoStmt(DoStmt *)
{
	vq_command_not_available("DO");
}

void
CreateCast(CreateCastDefStmt *)
{
	vq_command_not_available("CREATE CAST");
}
