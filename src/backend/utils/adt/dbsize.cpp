/*
 * dbsize.cpp
 *	  The disk space of databases, tablespaces and relations, added up from
 *	  the sizes of their files under the data directory (the session's
 *	  working directory); byte counts for people; the file number and path
 *	  of a relation.
 *
 * Directory walks take no locks: files written or removed meanwhile make
 * the sums approximate, and an entry that vanishes between the directory
 * read and its status call is skipped.  Relations are opened with an
 * access-share lock, and one dropped meanwhile gives null, so that a scan
 * over the relation catalog survives concurrent drops.
 */
#include "vortaq.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

#include "catalog/catversion.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/catalog.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "commands/dbcommands.h"
#include "commands/tablespace.h"
#include "common/relpath.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "port/vq_file.h"
#include "storage/backendid.h"
#include "storage/fd.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/numeric.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"
#include "utils/syscache.h"

namespace
{

/*
 * The size of a file or directory entry, or -1 when it has vanished; any
 * other failure of the status call is an error.
 */
int64
entry_size(const char *path, struct stat *st)
{
	if (vqwin32_safestat(path, st) < 0)
	{
		if (errno == ENOENT)
			return -1;
		ereport(ERROR, (errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", path)));
		__builtin_unreachable();
	}
	return static_cast<int64>(st->st_size);
}

/*
 * The sizes of the entries of one directory, not entering subdirectories
 * unless recurse_once is set (then each subdirectory adds its own entries'
 * sizes too).  A directory that cannot be opened adds up to 0; with
 * missing_is_minus_one it gives -1 instead.
 */
int64
directory_sum(const char *dirpath, bool recurse_once, bool missing_is_minus_one)
{
	DIR		   *dir = AllocateDir(dirpath);

	if (dir == nullptr)
		return missing_is_minus_one ? -1 : 0;

	int64		total = 0;
	struct dirent *de;

	while ((de = ReadDir(dir, dirpath)) != nullptr)
	{
		InterruptCheck();
		if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
			continue;

		char		path[MAXVQPATH];

		snprintf(path, sizeof(path), "%s/%s", dirpath, de->d_name);
		struct stat st;
		const int64 size = entry_size(path, &st);

		if (size >= 0)
		{
			if (recurse_once && S_ISDIR(st.st_mode))
				total += directory_sum(path, false, false);
			total += size;
		}
	}
	FreeDir(dir);
	return total;
}

int64
calculate_database_size(Oid dbOid)
{
	const AclResult aclresult = vq_database_aclcheck(dbOid, GetUserId(), ACL_CONNECT);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_DATABASE, get_database_name(dbOid));

	/* The default tablespace; the shared catalogs of "global" are not counted. */
	char		path[MAXVQPATH];

	snprintf(path, sizeof(path), "base/%u", dbOid);
	int64		total = directory_sum(path, false, false);

	/* The database's directory in every other tablespace. */
	const char *tblspcdir = "vq_tblspc";
	DIR		   *dir = AllocateDir(tblspcdir);

	if (dir == nullptr)
	{
		ereport(ERROR, (errcode_for_file_access(),
						errmsg("could not open tablespace directory \"%s\": %m", tblspcdir)));
		__builtin_unreachable();
	}

	struct dirent *de;

	while ((de = ReadDir(dir, tblspcdir)) != nullptr)
	{
		InterruptCheck();
		if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
			continue;

		snprintf(path, sizeof(path), "%s/%s/%s/%u", tblspcdir, de->d_name, TABLESPACE_VERSION_DIRECTORY, dbOid);
		total += directory_sum(path, false, false);
	}
	FreeDir(dir);
	return total;
}

int64
calculate_tablespace_size(Oid tblspcOid)
{
	/* Every session may see the size of its own database's default tablespace. */
	if (tblspcOid != MyDatabaseTableSpace)
	{
		const AclResult aclresult = vq_tablespace_aclcheck(tblspcOid, GetUserId(), ACL_CREATE);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error(aclresult, VQ_PRIVKIND_TABLESPACE, get_tablespace_name(tblspcOid));
	}

	char		dirpath[MAXVQPATH];

	if (tblspcOid == tablespace_oid::vq_default)
		snprintf(dirpath, sizeof(dirpath), "base");
	else if (tblspcOid == tablespace_oid::vq_global)
		snprintf(dirpath, sizeof(dirpath), "global");
	else
		snprintf(dirpath, sizeof(dirpath), "vq_tblspc/%u/%s", tblspcOid, TABLESPACE_VERSION_DIRECTORY);
	return directory_sum(dirpath, true, true);
}

/* The bytes of every segment of one fork: segments are read until the first missing one. */
int64
calculate_relation_size(const RelFileNode &rfn, BackendId backend, ForkId forknum)
{
	char	   *relationpath = relpathbackend(rfn, backend, forknum);
	int64		total = 0;

	for (unsigned segcount = 0;; segcount++)
	{
		InterruptCheck();

		char		pathname[MAXVQPATH];

		if (segcount == 0)
			snprintf(pathname, sizeof(pathname), "%s", relationpath);
		else
			snprintf(pathname, sizeof(pathname), "%s.%u", relationpath, segcount);

		struct stat st;
		const int64 size = entry_size(pathname, &st);

		if (size < 0)
			break;
		total += size;
	}
	pfree(relationpath);
	return total;
}

int64
all_forks_size(Relation rel)
{
	int64		size = 0;

	for (int fork = 0; fork <= MAX_FORKNUM; fork++)
		size += calculate_relation_size(rel->fileLocator, rel->tempBackend, static_cast<ForkId>(fork));
	return size;
}

/* All forks of the relation, its TOAST table and the TOAST table's index. */
int64
calculate_table_size(Relation rel)
{
	int64		size = all_forks_size(rel);
	const Oid	toastOid = rel->classRow->reltoastrelid;

	if (OidIsValid(toastOid))
	{
		Relation	toastRel = relation_open(toastOid, AccessShareLock);

		size += all_forks_size(toastRel);
		const Oid	toastIndexOid = toastRel->classRow->reltoastidxid;

		if (OidIsValid(toastIndexOid))
		{
			Relation	toastIdxRel = relation_open(toastIndexOid, AccessShareLock);

			size += all_forks_size(toastIdxRel);
			relation_close(toastIdxRel, AccessShareLock);
		}
		relation_close(toastRel, AccessShareLock);
	}
	return size;
}

/* All forks of every index of the relation. */
int64
calculate_indexes_size(Relation rel)
{
	int64		size = 0;

	if (rel->classRow->relhasindex)
	{
		List	   *index_oids = RelationGetIndexList(rel);
		ListElement *cell;

		foreach(cell, index_oids)
		{
			Relation	idxRel = relation_open(lfirst_oid(cell), AccessShareLock);

			size += all_forks_size(idxRel);
			relation_close(idxRel, AccessShareLock);
		}
		list_free(index_oids);
	}
	return size;
}

/* The relation's size by one of the measures above, or null when it no longer exists. */
template <typename Measure>
Datum
relation_measure(FunctionCallFrame *fcinfo, Measure measure)
{
	Relation	rel = try_relation_open(VQ_GETARG_OID(0), AccessShareLock);

	if (rel == nullptr)
		VQ_RETURN_NULL();

	const int64 size = measure(rel);

	relation_close(rel, AccessShareLock);
	VQ_RETURN_INT64(size);
}

/* Whether a relation kind has files of its own. */
bool
kind_has_storage(char relkind)
{
	switch (relkind)
	{
		case RELKIND_RELATION:
		case RELKIND_INDEX:
		case RELKIND_SEQUENCE:
		case RELKIND_TOASTVALUE:
		case RELKIND_MATVIEW:
			return true;
		default:
			return false;
	}
}

/* The current file number of a class row; invalid for kinds without storage. */
Oid
class_row_filenode(Oid relid, const FormData_vq_class *relform)
{
	if (!kind_has_storage(relform->relkind))
		return InvalidOid;
	if (relform->relfilenode != 0)
		return relform->relfilenode;
	/* A mapped catalog: its file number is kept in the relation map. */
	return RelationMapOidToFilenode(relid, relform->relisshared);
}

/* "%lld <unit>" into a text result. */
Datum
pretty_text(int64 value, const char *unit)
{
	char		buf[64];

	snprintf(buf, sizeof(buf), "%lld %s", static_cast<long long>(value), unit);
	return PointerGetDatum(cstring_to_text(buf));
}

Datum
numeric_constant(int64 value)
{
	return DirectFunctionCall1(int8_numeric, Int64GetDatum(value));
}

bool
numeric_is_less(Datum a, int64 b)
{
	return DatumGetBool(DirectFunctionCall2(numeric_lt, a, numeric_constant(b)));
}

/* Truncating division by 2^k, the shift of the integer form. */
Datum
numeric_shift(Datum value, int64 divisor)
{
	return DirectFunctionCall2(numeric_div_trunc, value, numeric_constant(divisor));
}

/* (n + 1) / 2, truncated: the kept rounding bit rounds halves up. */
Datum
numeric_half_round(Datum value)
{
	return numeric_shift(DirectFunctionCall2(numeric_add, value, numeric_constant(1)), 2);
}

Datum
numeric_pretty_text(Datum value, const char *unit)
{
	char	   *digits = DatumGetCString(DirectFunctionCall1(numeric_out, value));
	StringInfoData result;

	initStringInfo(&result);
	appendStringInfo(&result, "%s %s", digits, unit);
	return PointerGetDatum(cstring_to_text(result.data));
}

}								/* namespace */

Datum
vq_database_size_oid(VQ_FUNCTION_ARGS)
{
	const int64 size = calculate_database_size(VQ_GETARG_OID(0));

	if (size == 0)
		VQ_RETURN_NULL();
	VQ_RETURN_INT64(size);
}

Datum
vq_database_size_name(VQ_FUNCTION_ARGS)
{
	const Oid	dbOid = get_database_oid(NameStr(*VQ_GETARG_NAME(0)), false);
	const int64 size = calculate_database_size(dbOid);

	if (size == 0)
		VQ_RETURN_NULL();
	VQ_RETURN_INT64(size);
}

Datum
vq_tablespace_size_oid(VQ_FUNCTION_ARGS)
{
	const int64 size = calculate_tablespace_size(VQ_GETARG_OID(0));

	if (size < 0)
		VQ_RETURN_NULL();
	VQ_RETURN_INT64(size);
}

Datum
vq_tablespace_size_name(VQ_FUNCTION_ARGS)
{
	const Oid	tblspcOid = get_tablespace_oid(NameStr(*VQ_GETARG_NAME(0)), false);
	const int64 size = calculate_tablespace_size(tblspcOid);

	if (size < 0)
		VQ_RETURN_NULL();
	VQ_RETURN_INT64(size);
}

Datum
vq_relation_size(VQ_FUNCTION_ARGS)
{
	Relation	rel = try_relation_open(VQ_GETARG_OID(0), AccessShareLock);

	if (rel == nullptr)
		VQ_RETURN_NULL();

	char	   *forkname = text_to_cstring(VQ_GETARG_TEXT_PP(1));
	const int64 size = calculate_relation_size(rel->fileLocator, rel->tempBackend, forkname_to_number(forkname));

	relation_close(rel, AccessShareLock);
	VQ_RETURN_INT64(size);
}

Datum
vq_table_size(VQ_FUNCTION_ARGS)
{
	return relation_measure(fcinfo, calculate_table_size);
}

Datum
vq_indexes_size(VQ_FUNCTION_ARGS)
{
	return relation_measure(fcinfo, calculate_indexes_size);
}

Datum
vq_total_relation_size(VQ_FUNCTION_ARGS)
{
	return relation_measure(fcinfo, [](Relation rel) { return calculate_table_size(rel) + calculate_indexes_size(rel); });
}

Datum
vq_size_pretty(VQ_FUNCTION_ARGS)
{
	int64		size = VQ_GETARG_INT64(0);
	constexpr int64 limit = 10 * 1024;
	constexpr int64 limit2 = limit * 2 - 1;

	if (size < limit)
		return pretty_text(size, "bytes");

	/* One bit more than the unit is kept, for rounding halves up. */
	size >>= 9;
	if (size < limit2)
		return pretty_text((size + 1) / 2, "kB");
	size >>= 10;
	if (size < limit2)
		return pretty_text((size + 1) / 2, "MB");
	size >>= 10;
	if (size < limit2)
		return pretty_text((size + 1) / 2, "GB");
	size >>= 10;
	return pretty_text((size + 1) / 2, "TB");
}

Datum
vq_size_pretty_numeric(VQ_FUNCTION_ARGS)
{
	Datum		size = VQ_GETARG_DATUM(0);
	constexpr int64 limit = 10 * 1024;
	constexpr int64 limit2 = limit * 2 - 1;

	if (numeric_is_less(size, limit))
		return numeric_pretty_text(size, "bytes");

	size = numeric_shift(size, 1 << 9);
	if (numeric_is_less(size, limit2))
		return numeric_pretty_text(numeric_half_round(size), "kB");
	size = numeric_shift(size, 1 << 10);
	if (numeric_is_less(size, limit2))
		return numeric_pretty_text(numeric_half_round(size), "MB");
	size = numeric_shift(size, 1 << 10);
	if (numeric_is_less(size, limit2))
		return numeric_pretty_text(numeric_half_round(size), "GB");
	size = numeric_shift(size, 1 << 10);
	return numeric_pretty_text(numeric_half_round(size), "TB");
}

Datum
vq_relation_filenode(VQ_FUNCTION_ARGS)
{
	const Oid	relid = VQ_GETARG_OID(0);
	HeapTuple	tuple = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid));

	if (tuple == nullptr)
		VQ_RETURN_NULL();

	const Oid	result = class_row_filenode(relid, vq_row_fixed_part<FormData_vq_class>(tuple));

	ReleaseSysCache(tuple);
	if (!OidIsValid(result))
		VQ_RETURN_NULL();
	VQ_RETURN_OID(result);
}

Datum
vq_relation_filepath(VQ_FUNCTION_ARGS)
{
	const Oid	relid = VQ_GETARG_OID(0);
	HeapTuple	tuple = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid));

	if (tuple == nullptr)
		VQ_RETURN_NULL();

	const FormData_vq_class *relform = vq_row_fixed_part<FormData_vq_class>(tuple);
	RelFileNode rnode;

	rnode.relNode = class_row_filenode(relid, relform);
	if (!OidIsValid(rnode.relNode))
	{
		ReleaseSysCache(tuple);
		VQ_RETURN_NULL();
	}
	rnode.spcNode = OidIsValid(relform->reltablespace) ? relform->reltablespace : MyDatabaseTableSpace;
	rnode.dbNode = rnode.spcNode == tablespace_oid::vq_global ? InvalidOid : MyDatabaseId;

	BackendId	backend;

	switch (relform->relpersistence)
	{
		case RELPERSISTENCE_PERMANENT:
		case RELPERSISTENCE_UNLOGGED:
			backend = InvalidBackendId;
			break;
		case RELPERSISTENCE_TEMP:
			if (isTempOrToastNamespace(relform->relnamespace))
				backend = MyBackendId;
			else
				backend = GetTempNamespaceBackendId(relform->relnamespace);
			break;
		default:
			elog(ERROR, "invalid relpersistence: %c", relform->relpersistence);
			__builtin_unreachable();
	}
	ReleaseSysCache(tuple);

	char	   *path = relpathbackend(rnode, backend, MAIN_FORKNUM);

	VQ_RETURN_TEXT_P(cstring_to_text(path));
}
