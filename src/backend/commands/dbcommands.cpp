/*
 * dbcommands.cpp
 *	  Database commands.  For now only the name lookups other subsystems use.
 */
#include "vortaq.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/vq_database.h"
#include "catalog/vq_relation_oids.h"
#include "commands/dbcommands.h"
#include "storage/lock.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

char *
get_database_name(Oid dbid)
{
	HeapTuple	tuple = SearchSysCache(DatabaseByOid, ObjectIdGetDatum(dbid));

	if (tuple == nullptr)
		return nullptr;

	char	   *result = pstrdup(NameStr(vq_row_fixed_part<FormData_vq_database>(tuple)->datname));

	ReleaseSysCache(tuple);
	return result;
}

Oid
get_database_oid(const char *dbname, bool missing_ok)
{
	/* The index of vq_database on datname. */
	constexpr Oid kDatabaseNameIndex = 2671;
	ScanKeyData key;

	ScanKeyInit(&key, 1, BTREE_EQUAL, fn_oid::nameeq, CStringGetDatum(dbname));

	Relation	relation = heap_open(relation_oid::vq_database, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan(relation, kDatabaseNameIndex, true, SnapshotNow, 1, &key);
	HeapTuple	tuple = systable_getnext(scan);
	const Oid	result = tuple != nullptr ? HeapTupleGetOid(tuple) : InvalidOid;

	systable_endscan(scan);
	relation_close(relation, AccessShareLock);
	if (!OidIsValid(result) && !missing_ok)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CATALOG_NAME),
				 errmsg("database \"%s\" does not exist", dbname)));
	return result;
}
