/*
 * dbcommands.cpp
 *	  Database commands: CREATE DATABASE, the lookups other subsystems use,
 *	  and the "Database" resource manager.
 *
 *	  A new database is a file-level copy of a template: the template's
 *	  directory in every tablespace is copied whole, one WAL record per
 *	  directory, between two waited checkpoints (the first flushes every
 *	  buffer, so the files hold everything; the second makes sure no replay
 *	  ever needs the copied pages' own changes).  The template is
 *	  share-locked meanwhile, so nobody connects to, drops, renames or moves
 *	  it.  A copy that fails half-way removes every directory of the new OID
 *	  before the error goes on, and a new OID is never one that still has a
 *	  directory somewhere.
 */
#include "vortaq.h"

#include "commands/dbcommands.h"

#include <cstring>
#include <sys/stat.h>

#include "access/heapam.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogrecord.h"
#include "access/xlogutils.h"
#include "catalog/catalog.h"
#include "catalog/catversion.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/storage.h"
#include "catalog/vq_authid.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_database.h"
#include "catalog/vq_db_role_setting_writer.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_tablespace.h"
#include "common/relpath.h"
#include "commands/alter.h"
#include "commands/comment.h"
#include "commands/seclabel.h"
#include "commands/tablespace.h"
#include "common/rmtree.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "port/vq_snprintf.h"
#include "storage/bufmgr.h"
#include "storage/copydir.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/ipc.h"
#include "storage/lmgr.h"
#include "storage/md.h"
#include "storage/procarray.h"
#include "storage/standby.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/superuser.h"
#include "utils/syscache.h"
#include "utils/vq_test_fault.h"
#include "utils/vq_locale.h"
#include "vqmaster/vqstat.h"
#include "vqmaster/checkpointer.h"

namespace
{

/* The record kinds of the "Database" resource manager (the high four bits of the info byte). */
constexpr uint8 XLOG_DBASE_CREATE = 0x00;
constexpr uint8 XLOG_DBASE_DROP = 0x10;

/* The template's directory in template_tablespace_oid was copied to the new database's in tablespace_oid. */
struct DatabaseCreateRecord
{
	uint32		database_oid;
	uint32		tablespace_oid;
	uint32		template_oid;
	uint32		template_tablespace_oid;
};

static_assert(sizeof(DatabaseCreateRecord) == 16);
static_assert(offsetof(DatabaseCreateRecord, template_tablespace_oid) == 12);

/* The database's directory in tablespace_oid was removed. */
struct DatabaseDropRecord
{
	uint32		database_oid;
	uint32		tablespace_oid;
};

static_assert(sizeof(DatabaseDropRecord) == 8);

/* What the exit callback of a copy in progress needs. */
struct CreatedbFailureParams
{
	Oid			src_dboid;
	Oid			dest_dboid;
};

/* The template's row, as find_database_locked hands it out. */
struct TemplateInfo
{
	Oid			oid = InvalidOid;
	Oid			owner = InvalidOid;
	int			encoding = -1;
	bool		istemplate = false;
	bool		allowconn = false;
	Oid			lastsysoid = InvalidOid;
	TransactionId frozenxid = InvalidTransactionId;
	MultiXactId minmxid = 0;
	Oid			tablespace = InvalidOid;
	char	   *collate = nullptr;
	char	   *ctype = nullptr;
};

/* The options of CREATE DATABASE, in the order they are tested. */
enum CreatedbOption
{
	OPT_TABLESPACE,
	OPT_OWNER,
	OPT_TEMPLATE,
	OPT_ENCODING,
	OPT_LC_COLLATE,
	OPT_LC_CTYPE,
	OPT_CONNECTIONLIMIT,
	OPT_LOCATION,
	OPT_COUNT
};

constexpr const char *kCreatedbOptionNames[OPT_COUNT] = {
	"tablespace", "owner", "template", "encoding", "lc_collate", "lc_ctype", "connectionlimit", "location",
};

/* Whether the path exists and is a directory. */
bool
is_directory(const char *path)
{
	struct stat st;

	return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

WalPosition
log_dbase_record(uint8 info, void *data, uint32 len)
{
	WalRecordPiece piece = {static_cast<char *>(data), len, 0, false, nullptr};

	return XLogInsert(RM_DBASE_ID, info, &piece);
}

/*
 * The name of a directory whose database is gone that a removal could not
 * finish: "vq_dropped_<name>_<n>" beside it, a name no database directory
 * has, so that the database's OID may be given again at once.
 */
constexpr const char kSetAsidePrefix[] = "vq_dropped_";

/* Moves the remains at path aside, under a name free in its parent; false (errno set) when they stay. */
bool
set_aside(const char *path, char *aside, size_t size)
{
	const char *slash = strrchr(path, '/');
	const int	parent_len = slash != nullptr ? static_cast<int>(slash - path) : 0;
	const char *name = slash != nullptr ? slash + 1 : path;

	for (int n = 1; n <= 1000; n++)
	{
		struct stat st;

		if (parent_len > 0)
			vq_snprintf(aside, size, "%.*s/%s%s_%d", parent_len, path, kSetAsidePrefix, name, n);
		else
			vq_snprintf(aside, size, "%s%s_%d", kSetAsidePrefix, name, n);
		if (lstat(aside, &st) == 0)
			continue;
		return fd_sys_rename(path, aside) == 0;
	}
	errno = EEXIST;
	return false;
}

/*
 * Removes a directory tree of a database that is gone; a failure only
 * warns.  What is left is moved aside and removed at the next checkpoint
 * (remove_set_aside_directories), which the end of recovery makes too, so
 * at the next start of the server as well.
 */
void
remove_tree_or_warn(const char *path)
{
	if (rmtree(path, true))
		return;

	char		aside[MAXVQPATH];

	if (set_aside(path, aside, sizeof aside))
		ereport(WARNING,
				(errmsg("some useless files may be left behind in old database directory \"%s\"", path),
				 errdetail("They were moved to \"%s\", which the next checkpoint removes.", aside)));
	else
		ereport(WARNING,
				(errmsg("some useless files may be left behind in old database directory \"%s\"", path)));
}

/* "dir/name" in a new buffer of MAXVQPATH bytes. */
char *
entry_path(const char *dir, const char *name)
{
	char	   *path = static_cast<char *>(palloc(MAXVQPATH));

	vq_snprintf(path, MAXVQPATH, "%s/%s", dir, name);
	return path;
}

/* Removes each set-aside directory in dir (a tablespace's directory of databases). */
void
remove_set_aside_in(const char *dir)
{
	DIR		   *dirdesc = AllocateDir(dir);

	if (dirdesc == nullptr)
	{
		if (errno != ENOENT)
			ereport(LOG, (errcode_for_file_access(), errmsg("could not open directory \"%s\": %m", dir)));
		return;
	}

	List	   *names = NIL;
	struct dirent *de;

	while ((de = ReadDirExtended(dirdesc, dir, LOG)) != nullptr)
		if (strncmp(de->d_name, kSetAsidePrefix, sizeof kSetAsidePrefix - 1) == 0)
			names = lappend(names, entry_path(dir, de->d_name));
	FreeDir(dirdesc);

	for (ListElement *lc = list_head(names); lc != nullptr; lc = lnext(lc))
		(void) rmtree(static_cast<char *>(lfirst(lc)), true);
	list_free_deep(names);
}

/*
 * Calls fn(tablespace OID) for each tablespace but vq_global, from a
 * sequential scan of vq_tablespace under a snapshot of its own.
 */
template <typename Fn>
void
for_each_tablespace(Fn fn)
{
	Snapshot	snapshot = RegisterSnapshot(GetLatestSnapshot());
	Relation	rel = heap_open(relation_oid::vq_tablespace, AccessShareLock);
	HeapScanDescriptor scan = heap_beginscan(rel, snapshot, 0, nullptr);
	HeapTuple	tuple;

	while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		const Oid	spcid = HeapTupleGetOid(tuple);

		if (spcid == tablespace_oid::vq_global)
			continue;
		if (!fn(spcid))
			break;
	}
	heap_endscan(scan);
	relation_close(rel, AccessShareLock);
	UnregisterSnapshot(snapshot);
}

/* Whether a directory of the OID exists in any tablespace: such an OID is never given to a new database. */
bool
dboid_has_leftover_directory(Oid dboid)
{
	bool		found = false;

	for_each_tablespace([&](Oid spcid) {
		char	   *dstpath = GetDatabasePath(dboid, spcid);
		struct stat st;

		found = stat(dstpath, &st) == 0;
		pfree(dstpath);
		return !found;
	});
	return found;
}

/* Exit while a copy runs: the template's lock goes and the new OID's directories with it. */
void
createdb_cleanup_on_exit(int code, Datum arg)
{
	const auto *fparms = reinterpret_cast<const CreatedbFailureParams *>(DatumGetPointer(arg));

	UnlockSharedObject(relation_oid::vq_database, fparms->src_dboid, 0, ShareLock);
	remove_dbtablespaces(fparms->dest_dboid);
}

/* The encoding the option names: an integer id or a name, each a server encoding. */
int
encoding_of_option(const DefElem *def)
{
	if (IsA(def->arg, Integer))
	{
		const int	encoding = intVal(def->arg);
		const char *name = vq_encoding_to_char(encoding);

		if (strcmp(name, "") == 0 || vq_valid_server_encoding(name) < 0)
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("%d is not a valid encoding code", encoding)));
		return encoding;
	}
	if (IsA(def->arg, String))
	{
		const char *name = strVal(def->arg);
		const int	encoding = vq_valid_server_encoding(name);

		if (encoding < 0)
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("%s is not a valid encoding name", name)));
		return encoding;
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(def->arg)));
	__builtin_unreachable();
}

/* The canonical name of a locale for the category, else 42809. */
char *
checked_locale(int category, const char *locale)
{
	char	   *canonname = nullptr;

	if (!check_locale(category, locale, &canonname))
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("invalid locale name: \"%s\"", locale)));
	return canonname;
}

/* The new database must keep the template's encoding, collation and ctype unless it copies template0. */
void
check_template_compatibility(int encoding, const char *collate, const char *ctype, const TemplateInfo &src)
{
	if (encoding != src.encoding)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("new encoding (%s) is incompatible with the encoding of the template database (%s)",
						vq_encoding_to_char(encoding), vq_encoding_to_char(src.encoding)),
				 errhint("Use the same encoding as in the template database, or use template0 as template.")));
	if (strcmp(collate, src.collate) != 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("new collation (%s) is incompatible with the collation of the template database (%s)",
						collate, src.collate),
				 errhint("Use the same collation as in the template database, or use template0 as template.")));
	if (strcmp(ctype, src.ctype) != 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("new LC_CTYPE (%s) is incompatible with the LC_CTYPE of the template database (%s)",
						ctype, src.ctype),
				 errhint("Use the same LC_CTYPE as in the template database, or use template0 as template.")));
}

/* Inserts the new database's row with its OID; the catalog stays open (and locked) for the caller. */
void
insert_database_row(Relation rel, Oid dboid, const char *dbname, Oid owner, int encoding, const char *collate,
					const char *ctype, int connlimit, const TemplateInfo &src, Oid tablespace)
{
	Datum		values[Natts_vq_database];
	bool		nulls[Natts_vq_database] = {};
	NameData	collname;
	NameData	ctypename;

	namestrcpy(&collname, collate);
	namestrcpy(&ctypename, ctype);
	values[Anum_vq_database_datname - 1] = DirectFunctionCall1(namein, CStringGetDatum(dbname));
	values[Anum_vq_database_datdba - 1] = ObjectIdGetDatum(owner);
	values[Anum_vq_database_encoding - 1] = Int32GetDatum(encoding);
	values[Anum_vq_database_datcollate - 1] = PointerGetDatum(&collname);
	values[Anum_vq_database_datctype - 1] = PointerGetDatum(&ctypename);
	values[Anum_vq_database_datistemplate - 1] = BoolGetDatum(false);
	values[Anum_vq_database_datallowconn - 1] = BoolGetDatum(true);
	values[Anum_vq_database_datconnlimit - 1] = Int32GetDatum(connlimit);
	values[Anum_vq_database_datlastsysoid - 1] = ObjectIdGetDatum(src.lastsysoid);
	values[Anum_vq_database_datfrozenxid - 1] = UInt32GetDatum(src.frozenxid);
	values[Anum_vq_database_datminmxid - 1] = UInt32GetDatum(src.minmxid);
	values[Anum_vq_database_dattablespace - 1] = ObjectIdGetDatum(tablespace);
	nulls[Anum_vq_database_datacl - 1] = true;

	HeapTuple	tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);

	HeapTupleHeaderSetOid(tuple->t_data, dboid);
	simple_heap_insert(rel, tuple);
	CatalogUpdateIndexes(rel, tuple);
	heap_freetuple(tuple);
}

/*
 * Calls fn(source tablespace, destination tablespace) for every tablespace
 * where the template has files; the directory of its default tablespace goes
 * to the new default one.
 */
template <typename Fn>
void
for_each_template_directory(Oid src_dboid, Oid src_deftablespace, Oid dst_deftablespace, Fn fn)
{
	for_each_tablespace([&](Oid srctablespace) {
		char	   *srcpath = GetDatabasePath(src_dboid, srctablespace);
		const bool	has_files = is_directory(srcpath) && !directory_is_empty(srcpath);

		pfree(srcpath);
		if (has_files)
			fn(srctablespace, srctablespace == src_deftablespace ? dst_deftablespace : srctablespace);
		return true;
	});
}

/* Copies the template's directories (see for_each_template_directory). */
void
copy_template_directories(Oid src_dboid, Oid src_deftablespace, Oid dboid, Oid dst_deftablespace)
{
	for_each_template_directory(src_dboid, src_deftablespace, dst_deftablespace, [&](Oid srctablespace,
																					 Oid dsttablespace) {
		char	   *srcpath = GetDatabasePath(src_dboid, srctablespace);
		char	   *dstpath = GetDatabasePath(dboid, dsttablespace);

		copydir(srcpath, dstpath, false);

		DatabaseCreateRecord xlrec = {dboid, dsttablespace, src_dboid, srctablespace};

		(void) log_dbase_record(XLOG_DBASE_CREATE, &xlrec, sizeof xlrec);
		pfree(dstpath);
		pfree(srcpath);
	});
}

}								/* namespace */

bool
find_database_locked(const char *name, LOCKMODE lockmode, Oid *dbIdP, Oid *ownerIdP, int *encodingP,
					 bool *dbIsTemplateP, bool *dbAllowConnP, Oid *dbLastSysOidP, TransactionId *dbFrozenXidP,
					 MultiXactId *dbMinMultiP, Oid *dbTablespace, char **dbCollate, char **dbCtype)
{
	Relation	relation = heap_open(relation_oid::vq_database, AccessShareLock);

	for (;;)
	{
		const Oid	dbOid = vq_catalog_oid_by_name(relation_oid::vq_database, index_oid::vq_database_datname_index,
												   name);

		if (!OidIsValid(dbOid))
		{
			relation_close(relation, AccessShareLock);
			return false;
		}

		/* Locked, the row may have been renamed or dropped meanwhile: then look again. */
		if (lockmode != NoLock)
			LockSharedObject(relation_oid::vq_database, dbOid, 0, lockmode);

		HeapTuple	tuple = SearchSysCache(DatabaseByOid, ObjectIdGetDatum(dbOid));

		if (tuple != nullptr)
		{
			const auto *dbform = vq_row_fixed_part<FormData_vq_database>(tuple);

			if (strcmp(name, NameStr(dbform->datname)) == 0)
			{
				if (dbIdP != nullptr)
					*dbIdP = dbOid;
				if (ownerIdP != nullptr)
					*ownerIdP = dbform->datdba;
				if (encodingP != nullptr)
					*encodingP = dbform->encoding;
				if (dbIsTemplateP != nullptr)
					*dbIsTemplateP = dbform->datistemplate;
				if (dbAllowConnP != nullptr)
					*dbAllowConnP = dbform->datallowconn;
				if (dbLastSysOidP != nullptr)
					*dbLastSysOidP = dbform->datlastsysoid;
				if (dbFrozenXidP != nullptr)
					*dbFrozenXidP = dbform->datfrozenxid;
				if (dbMinMultiP != nullptr)
					*dbMinMultiP = dbform->datminmxid;
				if (dbTablespace != nullptr)
					*dbTablespace = dbform->dattablespace;
				if (dbCollate != nullptr)
					*dbCollate = pstrdup(NameStr(dbform->datcollate));
				if (dbCtype != nullptr)
					*dbCtype = pstrdup(NameStr(dbform->datctype));
				ReleaseSysCache(tuple);
				relation_close(relation, AccessShareLock);
				return true;
			}
			ReleaseSysCache(tuple);
		}

		if (lockmode != NoLock)
			UnlockSharedObject(relation_oid::vq_database, dbOid, 0, lockmode);
	}
}

bool
current_user_can_createdb(void)
{
	if (superuser())
		return true;

	HeapTuple	utup = SearchSysCache(RoleByOid, ObjectIdGetDatum(GetUserId()));

	if (utup == nullptr)
		return false;

	const bool	result = vq_row_fixed_part<FormData_vq_authid>(utup)->rolcreatedb;

	ReleaseSysCache(utup);
	return result;
}

int
report_database_users_detail(int notherbackends, int npreparedxacts)
{
	if (notherbackends > 0 && npreparedxacts > 0)
		errdetail("There are %d other session(s) and %d prepared transaction(s) using the database.",
				  notherbackends, npreparedxacts);
	else if (notherbackends > 0)
		errdetail_plural("There is %d other session using the database.",
						 "There are %d other sessions using the database.", notherbackends, notherbackends);
	else
		errdetail_plural("There is %d prepared transaction using the database.",
						 "There are %d prepared transactions using the database.", npreparedxacts, npreparedxacts);
	return 0;
}

void
check_encoding_locale_matches(int encoding, const char *collate, const char *ctype)
{
	const struct
	{
		const char *locale;
		const char *detail;
	}			locales[] = {
		{ctype, "The chosen LC_CTYPE setting requires encoding \"%s\"."},
		{collate, "The chosen LC_COLLATE setting requires encoding \"%s\"."},
	};

	for (const auto &l : locales)
	{
		const int	locale_enc = vq_get_encoding_from_locale(l.locale, true);

		if (encoding == locale_enc || locale_enc == VQ_SQL_ASCII || locale_enc == -1 || encoding == VQ_UTF8 ||
			(encoding == VQ_SQL_ASCII && superuser()))
			continue;
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("encoding \"%s\" does not match locale \"%s\"", vq_encoding_to_char(encoding), l.locale),
				 errdetail(l.detail, vq_encoding_to_char(locale_enc))));
	}
}

void
remove_set_aside_directories(void)
{
	remove_set_aside_in("base");

	DIR		   *spc_dir = AllocateDir("vq_tblspc");

	if (spc_dir == nullptr)
		return;

	List	   *dirs = NIL;
	struct dirent *de;

	while ((de = ReadDirExtended(spc_dir, "vq_tblspc", LOG)) != nullptr)
		if (strcmp(de->d_name, ".") != 0 && strcmp(de->d_name, "..") != 0)
			{
			char	   *spc = entry_path("vq_tblspc", de->d_name);

			dirs = lappend(dirs, entry_path(spc, TABLESPACE_VERSION_DIRECTORY));
			pfree(spc);
		}
	FreeDir(spc_dir);
	for (ListElement *lc = list_head(dirs); lc != nullptr; lc = lnext(lc))
		remove_set_aside_in(static_cast<char *>(lfirst(lc)));
	list_free_deep(dirs);
}

/* Removes the database's directory in the tablespace, if there is one, and logs its removal. */
static void
remove_database_directory(Oid db_id, Oid dsttablespace)
{
	char	   *dstpath = GetDatabasePath(db_id, dsttablespace);

	if (is_directory(dstpath))
	{
		remove_tree_or_warn(dstpath);

		DatabaseDropRecord xlrec = {db_id, dsttablespace};

		(void) log_dbase_record(XLOG_DBASE_DROP, &xlrec, sizeof xlrec);
	}
	pfree(dstpath);
}

void
remove_dbtablespaces(Oid db_id)
{
	for_each_tablespace([&](Oid dsttablespace) {
		remove_database_directory(db_id, dsttablespace);
		return true;
	});
}

Oid
createdb(CreateDatabaseDefStmt *stmt)
{
	/* 1. Each option at most once. */
	DefElem    *given[OPT_COUNT] = {};
	ListElement *option;

	foreach(option, stmt->options)
	{
		auto	   *defel = static_cast<DefElem *>(lfirst(option));
		int			which = 0;

		while (which < OPT_COUNT && strcmp(defel->defname, kCreatedbOptionNames[which]) != 0)
			which++;
		if (which == OPT_COUNT)
		{
			elog(ERROR, "option \"%s\" not recognized", defel->defname);
			__builtin_unreachable();
		}
		if (given[which] != nullptr)
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting or redundant options")));
		given[which] = defel;
		if (which == OPT_LOCATION)
			ereport(WARNING,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("LOCATION is not supported anymore"),
					 errhint("Consider using tablespaces instead.")));
	}

	/* 2. Their values; an option written as DEFAULT counts as not given. */
	auto		str_of = [&](CreatedbOption which) -> const char * {
		return given[which] != nullptr && given[which]->arg != nullptr ? strVal(given[which]->arg) : nullptr;
	};
	const char *dbowner = str_of(OPT_OWNER);
	const char *dbtemplate = str_of(OPT_TEMPLATE);
	const char *dbcollate = str_of(OPT_LC_COLLATE);
	const char *dbctype = str_of(OPT_LC_CTYPE);
	const char *dbtablespacename = str_of(OPT_TABLESPACE);
	int			encoding = -1;
	int			dbconnlimit = -1;

	if (given[OPT_ENCODING] != nullptr && given[OPT_ENCODING]->arg != nullptr)
		encoding = encoding_of_option(given[OPT_ENCODING]);
	if (given[OPT_CONNECTIONLIMIT] != nullptr && given[OPT_CONNECTIONLIMIT]->arg != nullptr)
	{
		dbconnlimit = intVal(given[OPT_CONNECTIONLIMIT]->arg);
		if (dbconnlimit < -1)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid connection limit: %d", dbconnlimit)));
	}

	/* 3, 4. The owner, and the right to create. */
	const Oid	datdba = dbowner != nullptr ? get_role_oid(dbowner, false) : GetUserId();

	if (!current_user_can_createdb())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("permission denied to create database")));
	check_is_member_of_role(GetUserId(), datdba);

	/* 5, 6. The template, share-locked to the end of the transaction. */
	if (dbtemplate == nullptr)
		dbtemplate = "template1";

	TemplateInfo src;

	if (!find_database_locked(dbtemplate, ShareLock, &src.oid, &src.owner, &src.encoding, &src.istemplate,
							  &src.allowconn, &src.lastsysoid, &src.frozenxid, &src.minmxid, &src.tablespace,
							  &src.collate, &src.ctype))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CATALOG_NAME), errmsg("template database \"%s\" does not exist", dbtemplate)));
	if (!src.istemplate && !vq_database_ownercheck(src.oid, GetUserId()))
		ereport(ERROR,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("permission denied to copy database \"%s\"", dbtemplate)));

	/* 7 - 10. Encoding and locales. */
	if (encoding < 0)
		encoding = src.encoding;
	if (!VQ_VALID_BE_ENCODING(encoding))
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("invalid server encoding %d", encoding)));

	char	   *collate = checked_locale(LC_COLLATE, dbcollate != nullptr ? dbcollate : src.collate);
	char	   *ctype = checked_locale(LC_CTYPE, dbctype != nullptr ? dbctype : src.ctype);

	check_encoding_locale_matches(encoding, collate, ctype);
	if (strcmp(dbtemplate, "template0") != 0)
		check_template_compatibility(encoding, collate, ctype, src);

	/* 11. The default tablespace: the template's unless one is named. */
	Oid			dst_deftablespace = src.tablespace;

	if (dbtablespacename != nullptr)
	{
		dst_deftablespace = get_tablespace_oid(dbtablespacename, false);

		const AclResult aclresult = vq_tablespace_aclcheck(dst_deftablespace, GetUserId(), ACL_CREATE);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error(aclresult, VQ_PRIVKIND_TABLESPACE, dbtablespacename);
		if (dst_deftablespace == tablespace_oid::vq_global)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("vq_global cannot be used as default tablespace")));

		/* The template's own files there would meet the copy of its default directory. */
		if (dst_deftablespace != src.tablespace)
		{
			char	   *srcpath = GetDatabasePath(src.oid, dst_deftablespace);

			if (is_directory(srcpath) && !directory_is_empty(srcpath))
				ereport(ERROR,
						(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						 errmsg("cannot assign new default tablespace \"%s\"", dbtablespacename),
						 errdetail("There is a conflict because database \"%s\" already has some tables in this tablespace.",
								   dbtemplate)));
			pfree(srcpath);
		}
	}

	/* 12. The name must be free. */
	if (OidIsValid(get_database_oid(stmt->database_name, true)))
		ereport(ERROR,
				(errcode(ERRCODE_DUPLICATE_DATABASE),
				 errmsg("database \"%s\" already exists", stmt->database_name)));

	/* 13. Nobody else may be using the template. */
	int			notherbackends;
	int			npreparedxacts;

	if (CountOtherDBBackends(src.oid, &notherbackends, &npreparedxacts))
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_IN_USE),
				 errmsg("source database \"%s\" is being accessed by other users", dbtemplate),
				 report_database_users_detail(notherbackends, npreparedxacts)));

	/* 14, 15. The new OID (never one with a directory left anywhere) and the row. */
	Relation	vq_database_rel = heap_open(relation_oid::vq_database, RowExclusiveLock);
	Oid			dboid;

	do
	{
		dboid = GetNewOid(vq_database_rel);
	} while (dboid_has_leftover_directory(dboid));

	insert_database_row(vq_database_rel, dboid, stmt->database_name, datdba, encoding, collate, ctype, dbconnlimit,
						src, dst_deftablespace);
	recordDependencyOnOwner(relation_oid::vq_database, dboid, datdba);
	InvokeObjectPostCreateHook(relation_oid::vq_database, dboid, 0);

	/* 16. Everything of the template on disk, unlogged relations included. */
	RequestCheckpoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE | CHECKPOINT_WAIT | CHECKPOINT_FLUSH_ALL);

	/* Each directory is named in the WAL first: a crash before the commit leaves no copy. */
	for_each_template_directory(src.oid, src.tablespace, dst_deftablespace, [&](Oid, Oid dsttablespace) {
		smgr_log_database_created(dsttablespace, dboid);
	});

	/* 17 - 20. The copy, undone whole if it fails or the process exits meanwhile. */
	CreatedbFailureParams fparms = {src.oid, dboid};

	on_shmem_exit(createdb_cleanup_on_exit, PointerGetDatum(&fparms));
	VQ_TRY();
	{
		copy_template_directories(src.oid, src.tablespace, dboid, dst_deftablespace);

		/* No replay may need the copied pages' own WAL. */
		RequestCheckpoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE | CHECKPOINT_WAIT);
		relation_close(vq_database_rel, NoLock);
		ForceSyncCommit();
	}
	VQ_CATCH();
	{
		cancel_shmem_exit(createdb_cleanup_on_exit, PointerGetDatum(&fparms));
		/* The template is free at once, and nothing of the copy stays. */
		UnlockSharedObject(relation_oid::vq_database, src.oid, 0, ShareLock);
		remove_dbtablespaces(dboid);
		vq_re_throw();
	}
	VQ_END_TRY();

	cancel_shmem_exit(createdb_cleanup_on_exit, PointerGetDatum(&fparms));
	return dboid;
}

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
	const Oid	result = vq_catalog_oid_by_name(relation_oid::vq_database,
												index_oid::vq_database_datname_index, dbname);

	if (!OidIsValid(result) && !missing_ok)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CATALOG_NAME),
				 errmsg("database \"%s\" does not exist", dbname)));
	return result;
}

void
dbase_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;

	const uint8 info = record->xl_info & ~XLR_INFO_MASK;

	if (info == XLOG_DBASE_CREATE)
	{
		DatabaseCreateRecord xlrec;

		memcpy(&xlrec, XLogRecGetData(record), sizeof xlrec);

		char	   *src_path = GetDatabasePath(xlrec.template_oid, xlrec.template_tablespace_oid);
		char	   *dst_path = GetDatabasePath(xlrec.database_oid, xlrec.tablespace_oid);

		/* What an earlier, partial replay left goes first: the result is an exact copy. */
		if (is_directory(dst_path))
			remove_tree_or_warn(dst_path);

		/* The template's pages as replay has them so far. */
		FlushDatabaseBuffers(xlrec.template_oid);
		copydir(src_path, dst_path, false);
		pfree(src_path);
		pfree(dst_path);
	}
	else if (info == XLOG_DBASE_DROP)
	{
		DatabaseDropRecord xlrec;

		memcpy(&xlrec, XLogRecGetData(record), sizeof xlrec);
		dbase_redo_remove_directory(xlrec.database_oid, xlrec.tablespace_oid, true);
	}
	else
		RedoUnknownOpCode("dbase_redo", info);
}

void
dbase_redo_remove_directory(Oid database_oid, Oid tablespace_oid, bool may_be_in_use)
{
	char	   *dst_path = GetDatabasePath(database_oid, tablespace_oid);

	/*
	 * Removed already (the commit of a move or a drop removes it before the
	 * record that the primary writes after the removal): the sessions of
	 * the database in its new place stay.
	 */
	if (!is_directory(dst_path))
	{
		pfree(dst_path);
		return;
	}

	const bool	resolve = may_be_in_use && InHotStandby();

	if (resolve)
	{
		LockSharedObjectForSession(relation_oid::vq_database, database_oid, 0, AccessExclusiveLock);
		ResolveRecoveryConflictWithDatabase(database_oid);
	}

	/* Only this tablespace's: a database moved away from it, or not yet into it, lives on in another. */
	DropDatabaseBuffersInTablespace(database_oid, tablespace_oid);
	ForgetDatabaseFsyncRequestsInTablespace(database_oid, tablespace_oid);
	XLogDropDatabaseInTablespace(database_oid, tablespace_oid);
	remove_tree_or_warn(dst_path);

	if (resolve)
		UnlockSharedObjectForSession(relation_oid::vq_database, database_oid, 0, AccessExclusiveLock);
	pfree(dst_path);
}

void
dbase_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	const uint8 info = xl_info & ~XLR_INFO_MASK;

	if (info == XLOG_DBASE_CREATE)
	{
		DatabaseCreateRecord xlrec;

		memcpy(&xlrec, rec, sizeof xlrec);
		appendStringInfo(buf, "create db: copy dir %u/%u to %u/%u", xlrec.template_oid,
						 xlrec.template_tablespace_oid, xlrec.database_oid, xlrec.tablespace_oid);
	}
	else if (info == XLOG_DBASE_DROP)
	{
		DatabaseDropRecord xlrec;

		memcpy(&xlrec, rec, sizeof xlrec);
		appendStringInfo(buf, "drop db: dir %u/%u", xlrec.database_oid, xlrec.tablespace_oid);
	}
	else
		appendStringInfoString(buf, "UNKNOWN");
}

namespace
{

/*
 * The database a DROP DATABASE of this transaction removed from the
 * catalog, or that an ALTER DATABASE ... SET TABLESPACE of it moved.  The
 * directories go only once the commit record is on disk: a commit that
 * fails leaves the database whole, and a crash in between leaves unused
 * files, never a row without files.  A drop removes the database's
 * buffers, fsync requests and directories in every tablespace; a move only
 * its old directory (vq_moved_from) with what is of it in that tablespace,
 * and at an abort its new copy (vq_moved_to).
 */
Oid			vq_dropped_database = InvalidOid;
Oid			vq_moved_from = InvalidOid;
Oid			vq_moved_to = InvalidOid;
bool		vq_drop_callback_registered = false;

void
forget_dropped_database()
{
	vq_dropped_database = InvalidOid;
	vq_moved_from = InvalidOid;
	vq_moved_to = InvalidOid;
}

void
remove_dropped_database_files(XactEvent event, void *)
{
	if (!OidIsValid(vq_dropped_database))
		return;

	const bool	move = OidIsValid(vq_moved_from);

	if (event == XACT_EVENT_PRE_COMMIT)
	{
		/*
		 * Named in the WAL before the commit record and listed until they
		 * are gone, so that replay removes the directories after a crash
		 * between the commit and their removal.
		 */
		for_each_tablespace([&](Oid spcid) {
			char	   *path = GetDatabasePath(vq_dropped_database, spcid);

			if ((!move || spcid == vq_moved_from) && is_directory(path))
				smgr_log_database_dropped(spcid, vq_dropped_database);
			pfree(path);
			return true;
		});
		if (!move)
			vq_test_fault_point("dropdb-commit");
	}
	else if (event == XACT_EVENT_COMMIT)
	{
		if (move)
		{
			vq_test_pause_point("movedb-committed");
			DropDatabaseBuffersInTablespace(vq_dropped_database, vq_moved_from);
			ForgetDatabaseFsyncRequestsInTablespace(vq_dropped_database, vq_moved_from);
			remove_database_directory(vq_dropped_database, vq_moved_from);
		}
		else
		{
			DropDatabaseBuffers(vq_dropped_database);
			ForgetDatabaseFsyncRequests(vq_dropped_database);
			remove_dbtablespaces(vq_dropped_database);
		}
		forget_dropped_database();

		/*
		 * The drop records follow the commit's flush: flush them too, or a
		 * standby keeps the database's sessions and directories until the
		 * primary happens to write something else.
		 */
		XLogFlush(XactLastRecEnd);
	}
	else if (event == XACT_EVENT_ABORT)
	{
		/* A move that did not commit leaves no copy (nothing of it is in buffers). */
		if (move)
		{
			char	   *path = GetDatabasePath(vq_dropped_database, vq_moved_to);

			if (is_directory(path))
				(void) rmtree(path, true);
			pfree(path);
		}
		forget_dropped_database();
	}
}

/* Until this transaction ends, the callback above knows the database. */
void
remove_database_files_at_end(Oid dboid, Oid moved_from, Oid moved_to)
{
	if (!vq_drop_callback_registered)
	{
		RegisterXactCallback(remove_dropped_database_files, nullptr);
		vq_drop_callback_registered = true;
	}
	vq_dropped_database = dboid;
	vq_moved_from = moved_from;
	vq_moved_to = moved_to;
}

[[noreturn]] void
database_missing(const char *dbname)
{
	ereport(ERROR, (errcode(ERRCODE_INVALID_CATALOG_NAME), errmsg("database \"%s\" does not exist", dbname)));
	__builtin_unreachable();
}

/* No other session nor prepared transaction may use the database. */
void
check_database_not_in_use(Oid dboid, const char *dbname)
{
	int			notherbackends;
	int			npreparedxacts;

	if (CountOtherDBBackends(dboid, &notherbackends, &npreparedxacts))
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_IN_USE),
				 errmsg("database \"%s\" is being accessed by other users", dbname),
				 report_database_users_detail(notherbackends, npreparedxacts)));
}

void
check_database_owner(Oid dboid, const char *dbname)
{
	if (!vq_database_ownercheck(dboid, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_DATABASE, dbname);
}

/* A copy of the database's row, by OID. */
HeapTuple
database_row_copy(Oid dboid)
{
	HeapTuple	tuple = SearchSysCacheCopy(DatabaseByOid, ObjectIdGetDatum(dboid));

	if (tuple == nullptr)
		elog(ERROR, "cache lookup failed for database %u", dboid);
	return tuple;
}

/* Writes the replaced columns into the row and its index entries. */
void
update_database_row(Relation rel, HeapTuple tuple, const Datum *values, const bool *nulls, const bool *replace)
{
	HeapTuple	newtuple = heap_modify_tuple(tuple, RelationGetDescr(rel), values, nulls, replace);

	simple_heap_update(rel, &tuple->t_self, newtuple);
	CatalogUpdateIndexes(rel, newtuple);
	heap_freetuple(newtuple);
}

}								/* namespace */

void
dropdb(const char *dbname, bool missing_ok)
{
	Relation	rel = heap_open(relation_oid::vq_database, RowExclusiveLock);
	Oid			dboid = InvalidOid;
	bool		istemplate = false;

	if (!find_database_locked(dbname, AccessExclusiveLock, &dboid, nullptr, nullptr, &istemplate, nullptr, nullptr,
							  nullptr, nullptr, nullptr, nullptr, nullptr))
	{
		if (!missing_ok)
			database_missing(dbname);
		ereport(NOTICE, (errmsg("database \"%s\" does not exist, skipping", dbname)));
		relation_close(rel, RowExclusiveLock);
		return;
	}

	check_database_owner(dboid, dbname);
	if (object_access_hook != nullptr)
		RunObjectDropHook(relation_oid::vq_database, dboid, 0, 0);
	if (istemplate)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot drop a template database")));
	if (dboid == MyDatabaseId)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE), errmsg("cannot drop the currently open database")));
	check_database_not_in_use(dboid, dbname);

	HeapTuple	tuple = database_row_copy(dboid);

	simple_heap_delete(rel, &tuple->t_self);
	heap_freetuple(tuple);
	DeleteSharedComments(dboid, relation_oid::vq_database);
	DeleteSharedSecurityLabel(dboid, relation_oid::vq_database);
	DropSetting(dboid, InvalidOid);
	dropDatabaseDependencies(dboid);
	vqstat_drop_database(dboid);

	/* Every page of it on disk, so that dropping its buffers after the commit loses nothing. */
	RequestCheckpoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE | CHECKPOINT_WAIT);

	remove_database_files_at_end(dboid, InvalidOid, InvalidOid);
	relation_close(rel, NoLock);
	ForceSyncCommit();
}

Oid
RenameDatabase(const char *oldname, const char *newname)
{
	Relation	rel = heap_open(relation_oid::vq_database, RowExclusiveLock);
	Oid			dboid = InvalidOid;

	if (!find_database_locked(oldname, AccessExclusiveLock, &dboid, nullptr, nullptr, nullptr, nullptr, nullptr,
							  nullptr, nullptr, nullptr, nullptr, nullptr))
		database_missing(oldname);

	check_database_owner(dboid, oldname);
	if (!current_user_can_createdb())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("permission denied to rename database")));
	if (OidIsValid(get_database_oid(newname, true)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_DATABASE), errmsg("database \"%s\" already exists", newname)));
	if (dboid == MyDatabaseId)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("current database cannot be renamed")));
	check_database_not_in_use(dboid, oldname);

	HeapTuple	tuple = database_row_copy(dboid);
	Datum		values[Natts_vq_database] = {};
	bool		nulls[Natts_vq_database] = {};
	bool		replace[Natts_vq_database] = {};

	values[Anum_vq_database_datname - 1] = DirectFunctionCall1(namein, CStringGetDatum(newname));
	replace[Anum_vq_database_datname - 1] = true;
	update_database_row(rel, tuple, values, nulls, replace);
	InvokeObjectPostAlterHook(relation_oid::vq_database, dboid, 0);
	heap_freetuple(tuple);
	relation_close(rel, NoLock);
	return dboid;
}

void
AlterDatabase(AlterDatabaseOptionsStmt *stmt, bool isTopLevel)
{
	DefElem    *connlimit = nullptr;
	DefElem    *tablespace = nullptr;
	ListElement *cell;

	foreach(cell, stmt->options)
	{
		DefElem    *defel = static_cast<DefElem *>(lfirst(cell));
		DefElem   **slot = strcmp(defel->defname, "connectionlimit") == 0 ? &connlimit
			: strcmp(defel->defname, "tablespace") == 0 ? &tablespace : nullptr;

		if (slot == nullptr)
			elog(ERROR, "option \"%s\" not recognized", defel->defname);
		if (*slot != nullptr)
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting or redundant options")));
		*slot = defel;
	}

	if (tablespace != nullptr)
	{
		PreventTransactionChain(isTopLevel, "ALTER DATABASE SET TABLESPACE");
		movedb(stmt->database_name, strVal(tablespace->arg));
		return;
	}

	const int32 limit = connlimit != nullptr ? static_cast<int32>(intVal(connlimit->arg)) : -1;

	if (limit < -1)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid connection limit: %d", limit)));

	Relation	rel = heap_open(relation_oid::vq_database, RowExclusiveLock);
	const Oid	dboid = get_database_oid(stmt->database_name, true);

	if (!OidIsValid(dboid))
		database_missing(stmt->database_name);
	check_database_owner(dboid, stmt->database_name);

	HeapTuple	tuple = database_row_copy(dboid);
	Datum		values[Natts_vq_database] = {};
	bool		nulls[Natts_vq_database] = {};
	bool		replace[Natts_vq_database] = {};

	if (connlimit != nullptr)
	{
		values[Anum_vq_database_datconnlimit - 1] = Int32GetDatum(limit);
		replace[Anum_vq_database_datconnlimit - 1] = true;
	}
	update_database_row(rel, tuple, values, nulls, replace);
	InvokeObjectPostAlterHook(relation_oid::vq_database, dboid, 0);
	heap_freetuple(tuple);
	relation_close(rel, NoLock);
}

void
AlterDatabaseSet(AlterDatabaseSettingStmt *stmt)
{
	const Oid	dboid = get_database_oid(stmt->database_name, false);

	shdepLockAndCheckObject(relation_oid::vq_database, dboid);
	check_database_owner(dboid, stmt->database_name);
	AlterSetting(dboid, InvalidOid, stmt->setting);
	UnlockSharedObject(relation_oid::vq_database, dboid, 0, AccessShareLock);
}

Oid
AlterDatabaseOwner(const char *dbname, Oid newOwnerId)
{
	Relation	rel = heap_open(relation_oid::vq_database, RowExclusiveLock);
	const Oid	dboid = get_database_oid(dbname, true);

	if (!OidIsValid(dboid))
		database_missing(dbname);

	HeapTuple	tuple = database_row_copy(dboid);

	if (vq_row_fixed_part<FormData_vq_database>(tuple)->datdba != newOwnerId)
	{
		check_database_owner(dboid, dbname);
		check_is_member_of_role(GetUserId(), newOwnerId);
		if (!current_user_can_createdb())
			ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
							errmsg("permission denied to change owner of database")));
		vq_store_new_owner(rel, tuple, relation_oid::vq_database, newOwnerId);
	}
	InvokeObjectPostAlterHook(relation_oid::vq_database, dboid, 0);
	heap_freetuple(tuple);
	relation_close(rel, NoLock);
	return dboid;
}

namespace
{

/* What the exit callback of a move in progress needs. */
struct MovedbFailureParams
{
	Oid			dest_dboid;
	Oid			dest_tsoid;
};

void
movedb_cleanup_on_exit(int code, Datum arg)
{
	const auto *fparms = reinterpret_cast<const MovedbFailureParams *>(DatumGetPointer(arg));
	char	   *dstpath = GetDatabasePath(fparms->dest_dboid, fparms->dest_tsoid);

	(void) rmtree(dstpath, true);
	pfree(dstpath);
}

/* The target directory must not hold anything of the database; an empty one goes. */
void
clear_move_target(const char *dst_dbpath, const char *dbname, const char *tblspcname)
{
	if (!is_directory(dst_dbpath))
		return;
	if (!directory_is_empty(dst_dbpath))
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("some relations of database \"%s\" are already in tablespace \"%s\"", dbname, tblspcname),
				 errhint("You must move them back to the database's default tablespace before using this command.")));
	if (fd_sys_rmdir(dst_dbpath) != 0)
		elog(ERROR, "could not remove directory \"%s\": %m", dst_dbpath);
}

/* Copies the directory, logs it and points the row at the new tablespace. */
void
copy_and_repoint(Relation rel, const char *dbname, Oid db_id, Oid src_tblspcoid, Oid dst_tblspcoid)
{
	char	   *src_dbpath = GetDatabasePath(db_id, src_tblspcoid);
	char	   *dst_dbpath = GetDatabasePath(db_id, dst_tblspcoid);

	copydir(src_dbpath, dst_dbpath, false);

	DatabaseCreateRecord xlrec = {db_id, dst_tblspcoid, db_id, src_tblspcoid};

	(void) log_dbase_record(XLOG_DBASE_CREATE, &xlrec, sizeof xlrec);

	const Oid	found = get_database_oid(dbname, true);

	if (found != db_id)
		database_missing(dbname);

	HeapTuple	tuple = database_row_copy(db_id);
	Datum		values[Natts_vq_database] = {};
	bool		nulls[Natts_vq_database] = {};
	bool		replace[Natts_vq_database] = {};

	values[Anum_vq_database_dattablespace - 1] = ObjectIdGetDatum(dst_tblspcoid);
	replace[Anum_vq_database_dattablespace - 1] = true;
	update_database_row(rel, tuple, values, nulls, replace);
	InvokeObjectPostAlterHook(relation_oid::vq_database, db_id, 0);
	heap_freetuple(tuple);

	RequestCheckpoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE | CHECKPOINT_WAIT);

	/* The old directory goes at the commit (named in the WAL before it), the copy at an abort. */
	remove_database_files_at_end(db_id, src_tblspcoid, dst_tblspcoid);
	vq_test_pause_point("movedb-copied");
	ForceSyncCommit();
	relation_close(rel, NoLock);
}

}								/* namespace */

void
movedb(const char *dbname, const char *tblspcname)
{
	Relation	rel = heap_open(relation_oid::vq_database, RowExclusiveLock);
	Oid			db_id = InvalidOid;
	Oid			src_tblspcoid = InvalidOid;

	if (!find_database_locked(dbname, AccessExclusiveLock, &db_id, nullptr, nullptr, nullptr, nullptr, nullptr,
							  nullptr, nullptr, &src_tblspcoid, nullptr, nullptr))
		database_missing(dbname);

	/* Held across the commit below, until the old directory is gone. */
	LockSharedObjectForSession(relation_oid::vq_database, db_id, 0, AccessExclusiveLock);

	check_database_owner(db_id, dbname);
	if (db_id == MyDatabaseId)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE),
						errmsg("cannot change the tablespace of the currently open database")));

	const Oid	dst_tblspcoid = get_tablespace_oid(tblspcname, false);
	const AclResult aclresult = vq_tablespace_aclcheck(dst_tblspcoid, GetUserId(), ACL_CREATE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_TABLESPACE, tblspcname);
	if (dst_tblspcoid == tablespace_oid::vq_global)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("vq_global cannot be used as default tablespace")));

	if (src_tblspcoid == dst_tblspcoid)
	{
		relation_close(rel, NoLock);
		UnlockSharedObjectForSession(relation_oid::vq_database, db_id, 0, AccessExclusiveLock);
		return;
	}

	check_database_not_in_use(db_id, dbname);

	char	   *dst_dbpath = GetDatabasePath(db_id, dst_tblspcoid);

	RequestCheckpoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE | CHECKPOINT_WAIT | CHECKPOINT_FLUSH_ALL);
	DropDatabaseBuffers(db_id);
	clear_move_target(dst_dbpath, dbname, tblspcname);

	/* Named in the WAL before the copy starts: a crash before the commit leaves no copy. */
	smgr_log_database_created(dst_tblspcoid, db_id);

	MovedbFailureParams fparms = {db_id, dst_tblspcoid};

	on_shmem_exit(movedb_cleanup_on_exit, PointerGetDatum(&fparms));
	VQ_TRY();
	{
		copy_and_repoint(rel, dbname, db_id, src_tblspcoid, dst_tblspcoid);
	}
	VQ_CATCH();
	{
		cancel_shmem_exit(movedb_cleanup_on_exit, PointerGetDatum(&fparms));
		(void) rmtree(dst_dbpath, true);
		vq_re_throw();
	}
	VQ_END_TRY();
	cancel_shmem_exit(movedb_cleanup_on_exit, PointerGetDatum(&fparms));

	/*
	 * The commit removes the old directory (listed until it is gone, so that
	 * replay after a crash removes it too) and flushes the record of that.
	 */
	PopActiveSnapshot();
	CommitTransactionCommand();
	StartTransactionCommand();
	pfree(dst_dbpath);
	UnlockSharedObjectForSession(relation_oid::vq_database, db_id, 0, AccessExclusiveLock);
}
