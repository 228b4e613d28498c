/*
 * tablespace.cpp
 *	  Tablespaces: the hooks of default_tablespace and temp_tablespaces,
 *	  the list of temporary tablespaces of a transaction, the tablespace of
 *	  a new relation, the lookup by name, and the directory of a database
 *	  inside a tablespace.  Outside a transaction no name can be resolved,
 *	  so the hooks accept names there without looking them up.
 */
#include "vortaq.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "catalog/catversion.h"
#include "access/heapam.h"
#include "access/reloptions.h"
#include "access/rmgr.h"
#include "access/rmgrdesc.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogrecord.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/objectaccess.h"
#include "catalog/storage.h"
#include "commands/comment.h"
#include "commands/seclabel.h"
#include "common/rmtree.h"
#include "port/path.h"
#include "storage/lock.h"
#include "storage/standby.h"
#include "utils/fmgrprotos.h"
#include "utils/rel.h"
#include "utils/vq_test_fault.h"
#include "vqmaster/checkpointer.h"
#include "catalog/indexing.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_tablespace.h"
#include "commands/tablespace.h"
#include "tcop/utility.h"
#include "common/relpath.h"
#include "port/vq_file.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/lwlock.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "parser/gramstmts.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/guc_tables.h"
#include "utils/memutils.h"
#include "utils/superuser.h"
#include "utils/syscache.h"
#include "port/vq_snprintf.h"

/*
 * What a name of temp_tablespaces that cannot be used does: the check hook
 * reports it by the value's source, the list made for a transaction drops
 * it silently.
 */
struct TempSpaceRules
{
	bool		missing_ok;			/* false: a missing tablespace is an ERROR */
	bool		notice_missing;		/* a missing one dropped with a notice */
	bool		privilege_error;	/* no CREATE right: an ERROR rather than dropped */
};

/*
 * The tablespaces of the names, in order, into oids (room for every name):
 * 0 for an empty name and for the database's own tablespace; names that
 * cannot be used are handled by rules.  Returns how many were kept.
 */
static int
resolve_temp_tablespaces(List *names, const TempSpaceRules &rules, Oid *oids)
{
	int			count = 0;
	ListElement *cell;

	foreach(cell, names)
	{
		const char *name = static_cast<const char *>(lfirst(cell));

		if (name[0] == '\0')
		{
			oids[count++] = InvalidOid;
			continue;
		}

		const Oid	spc = get_tablespace_oid(name, rules.missing_ok);

		if (!OidIsValid(spc))
		{
			if (rules.notice_missing)
				ereport(NOTICE,
						(errcode(ERRCODE_UNDEFINED_OBJECT),
						 errmsg("tablespace \"%s\" does not exist", name)));
			continue;
		}
		if (spc == MyDatabaseTableSpace)
		{
			oids[count++] = InvalidOid;
			continue;
		}

		const AclResult aclresult = vq_tablespace_aclcheck(spc, GetUserId(), ACL_CREATE);

		if (aclresult != ACLCHECK_OK)
		{
			if (rules.privilege_error)
				aclcheck_error(aclresult, VQ_PRIVKIND_TABLESPACE, name);
			continue;
		}
		oids[count++] = spc;
	}
	return count;
}

/* The extra of temp_tablespaces: the count, then that many tablespaces. */
struct TempTablespacesExtra
{
	int32		count;
	Oid			oids[];			/* really count of them */
};

bool
check_default_tablespace(char **newval, void **extra, GucSource source)
{
	/* Outside a transaction there is no catalog to read. */
	if (!IsTransactionState() || (*newval)[0] == '\0' || OidIsValid(get_tablespace_oid(*newval, true)))
		return true;

	/* A value stored for later (ALTER ROLE or DATABASE ... SET) is only noted. */
	if (source == VQC_S_TEST)
	{
		ereport(NOTICE,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("tablespace \"%s\" does not exist", *newval)));
		return true;
	}
	GUC_check_errdetail("Tablespace \"%s\" does not exist.", *newval);
	return false;
}

bool
check_temp_tablespaces(char **newval, void **extra, GucSource source)
{
	char	   *rawname = pstrdup(*newval);
	List	   *names;

	if (!SplitIdentifierString(rawname, ',', &names))
	{
		GUC_check_errdetail("List syntax is invalid.");
		pfree(rawname);
		list_free(names);
		return false;
	}

	/* Outside a transaction the names cannot be resolved: no list yet. */
	if (!IsTransactionState())
	{
		pfree(rawname);
		list_free(names);
		return true;
	}

	const TempSpaceRules rules = {.missing_ok = source <= VQC_S_TEST,
								  .notice_missing = source == VQC_S_TEST,
								  .privilege_error = source >= VQC_S_INTERACTIVE};
	Oid		   *oids = palloc_array<Oid>(static_cast<Size>(list_length(names)) + 1);
	const int	count = resolve_temp_tablespaces(names, rules, oids);
	auto	   *myextra = static_cast<TempTablespacesExtra *>(
		guc_malloc(LOG, offsetof(TempTablespacesExtra, oids) + static_cast<size_t>(count) * sizeof(Oid)));

	if (myextra != nullptr)
	{
		myextra->count = count;
		memcpy(myextra->oids, oids, static_cast<size_t>(count) * sizeof(Oid));
		*extra = myextra;
	}
	pfree(oids);
	pfree(rawname);
	list_free(names);
	return myextra != nullptr;
}

void
assign_temp_tablespaces(const char *newval, void *extra)
{
	auto	   *myextra = static_cast<TempTablespacesExtra *>(extra);

	if (myextra != nullptr)
		SetTempTablespaces(myextra->oids, myextra->count);
	else
		SetTempTablespaces(nullptr, 0);
}

void
PrepareTempTablespaces(void)
{
	if (TempTablespacesAreSet() || !IsTransactionState())
		return;

	char	   *rawname = pstrdup(temp_tablespaces);
	List	   *names;

	if (!SplitIdentifierString(rawname, ',', &names))
	{
		SetTempTablespaces(nullptr, 0);
		pfree(rawname);
		list_free(names);
		return;
	}

	/* The list lives as long as the transaction, which clears it at its end. */
	Oid		   *oids = static_cast<Oid *>(
		MemoryContextAlloc(TopTransactionContext, (static_cast<Size>(list_length(names)) + 1) * sizeof(Oid)));
	const int	count = resolve_temp_tablespaces(names, {.missing_ok = true}, oids);

	SetTempTablespaces(oids, count);
	pfree(rawname);
	list_free(names);
}

/*
 * The parent of the path, cut at its last '/' (the empty text for a path
 * without one).  The storage manager's paths are relative to the data
 * directory, so the parents of a database's directory are "base" or
 * "vq_tblspc/<spc>" and its version directory.
 */
static char *
parent_path(const char *path)
{
	const char *slash = strrchr(path, '/');

	return pnstrdup(path, slash != nullptr ? static_cast<Size>(slash - path) : 0);
}

/* Makes the directory, an existing one being fine; any other failure is an ERROR. */
static void
make_directory_if_missing(const char *dir)
{
	if (dir[0] != '\0' && fd_sys_mkdir(dir, S_IRWXU) != 0 && errno != EEXIST)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not create directory \"%s\": %m", dir)));
}

void
TablespaceCreateDbspace(Oid spcNode, Oid dbNode, bool isRedo)
{
	if (spcNode == tablespace_oid::vq_global)
		return;

	char	   *dir = GetDatabasePath(dbNode, spcNode);
	struct stat st;

	if (stat(dir, &st) == 0)
	{
		if (!S_ISDIR(st.st_mode))
			ereport(ERROR,
					(errcode(ERRCODE_WRONG_OBJECT_TYPE),
					 errmsg("\"%s\" exists but is not a directory", dir)));
		pfree(dir);
		return;
	}
	if (errno != ENOENT)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not stat directory \"%s\": %m", dir)));

	/*
	 * Missing: make it under the lock that DROP TABLESPACE takes while it
	 * removes the directories, looking once more since another process may
	 * have made it meanwhile.
	 */
	LWLockAcquire(TablespaceCreateLWLock, LW_EXCLUSIVE);
	if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
	{
		if (fd_sys_mkdir(dir, S_IRWXU) != 0)
		{
			const int	mkdir_errno = errno;

			if (!isRedo || mkdir_errno != ENOENT)
			{
				errno = mkdir_errno;
				ereport(ERROR,
						(errcode_for_file_access(),
						 errmsg("could not create directory \"%s\": %m", dir)));
			}

			/*
			 * Replaying the creation of a file in a tablespace whose
			 * directories a later drop removed: make the two parents too.
			 */
			char	   *version_dir = parent_path(dir);
			char	   *link_dir = parent_path(version_dir);

			make_directory_if_missing(link_dir);
			make_directory_if_missing(version_dir);
			if (fd_sys_mkdir(dir, S_IRWXU) != 0)
				ereport(ERROR,
						(errcode_for_file_access(),
						 errmsg("could not create directory \"%s\": %m", dir)));
			pfree(link_dir);
			pfree(version_dir);
		}
	}
	LWLockRelease(TablespaceCreateLWLock);
	pfree(dir);
}

Oid
GetDefaultTablespace(char relpersistence)
{
	if (relpersistence == RELPERSISTENCE_TEMP)
	{
		PrepareTempTablespaces();
		return GetNextTempTableSpace();
	}
	if (default_tablespace == nullptr || default_tablespace[0] == '\0')
		return InvalidOid;

	/* A missing tablespace (dropped since the setting was checked) is no error here. */
	const Oid	result = get_tablespace_oid(default_tablespace, true);

	/* The database's own default is named by 0 in vq_class. */
	if (result == MyDatabaseTableSpace)
		return InvalidOid;
	return result;
}

Oid
get_tablespace_oid(const char *tablespacename, bool missing_ok)
{
	/* The index of vq_tablespace on spcname. */
	const Oid	result = vq_catalog_oid_by_name(relation_oid::vq_tablespace,
												index_oid::vq_tablespace_spcname_index, tablespacename);

	if (!OidIsValid(result) && !missing_ok)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("tablespace \"%s\" does not exist", tablespacename)));
	return result;
}

char *
get_tablespace_name(Oid spc_oid)
{
	HeapTuple	row = SearchSysCache(TablespaceByOid, ObjectIdGetDatum(spc_oid));

	if (row == nullptr)
		return nullptr;

	char	   *name = pstrdup(NameStr(vq_row_fixed_part<FormData_vq_tablespace>(row)->spcname));

	ReleaseSysCache(row);
	return name;
}

namespace
{

/* The record kinds of the "Tablespace" resource manager (the high four bits of the info byte). */
constexpr uint8 XLOG_TBLSPC_CREATE = 0x00;
constexpr uint8 XLOG_TBLSPC_DROP = 0x10;

/* A location must leave this much room for the paths of files below it. */
constexpr size_t kLocationReserve = 50;

/* A path formed by the format, in a new buffer of MAXVQPATH bytes (cut at that length). */
char *
path_printf(const char *fmt, ...) vq_attribute_printf(1, 2);

char *
path_printf(const char *fmt, ...)
{
	char	   *path = static_cast<char *>(palloc(MAXVQPATH));
	va_list		args;

	va_start(args, fmt);
	vq_vsnprintf(path, MAXVQPATH, fmt, args);
	va_end(args);
	return path;
}

/* The level of a report of destroy_tablespace_directories: replay only logs. */
int
removal_level(bool redo)
{
	return redo ? LOG : ERROR;
}

/*
 * Removes what stands at the link path "vq_tblspc/<oid>": a symbolic link
 * is unlinked, and only a real directory is removed as a directory, so
 * that no link is ever followed into the location.  A missing path is
 * reported at missing_level (0: not at all); any other failure at
 * fail_level.
 */
void
remove_tablespace_link(const char *linkloc, int missing_level, int fail_level)
{
	struct stat st;

	if (lstat(linkloc, &st) == 0 && S_ISDIR(st.st_mode))
	{
		if (fd_sys_rmdir(linkloc) < 0)
			ereport(fail_level,
					(errcode_for_file_access(),
					 errmsg("could not remove directory \"%s\": %m", linkloc)));
		return;
	}
	if (fd_sys_unlink(linkloc) < 0)
	{
		const int	level = errno == ENOENT ? missing_level : fail_level;

		if (level != 0)
			ereport(level,
					(errcode_for_file_access(),
					 errmsg("could not remove symbolic link \"%s\": %m", linkloc)));
	}
}

/* Whether path is dir itself or lies below it (both absolute, without symbolic links). */
bool
path_is_within(const char *path, const char *dir)
{
	const size_t len = strlen(dir);

	return strncmp(path, dir, len) == 0 && (path[len] == '\0' || path[len] == '/' || strcmp(dir, "/") == 0);
}

/*
 * Whether the location is the data directory or lies inside it: its files
 * would be the cluster's own, copied with it and seen twice.  Symbolic
 * links are resolved where the paths exist.
 */
bool
location_inside_data_directory(const char *location)
{
	char	   *datadir = DataDir != nullptr ? realpath(DataDir, nullptr) : nullptr;

	if (datadir == nullptr)
		return false;

	char	   *resolved = realpath(location, nullptr);
	const bool	inside = path_is_within(location, datadir) ||
		(resolved != nullptr && path_is_within(resolved, datadir));

	free(resolved);
	free(datadir);
	return inside;
}

/* Refuses a name that begins with "vq_" unless system tables may be changed. */
void
check_tablespace_name_allowed(const char *name)
{
	if (!allowSystemTableMods && IsReservedName(name))
		ereport(ERROR,
				(errcode(ERRCODE_RESERVED_NAME),
				 errmsg("unacceptable tablespace name \"%s\"", name),
				 errdetail("The prefix \"vq_\" is reserved for system tablespaces.")));
}

void
check_tablespace_name_free(const char *name)
{
	if (OidIsValid(get_tablespace_oid(name, true)))
		ereport(ERROR,
				(errcode(ERRCODE_DUPLICATE_OBJECT),
				 errmsg("tablespace \"%s\" already exists", name)));
}

/* A copy of the row of the tablespace of that name, else 42704; its OID in *spcid. */
HeapTuple
tablespace_row_copy(const char *name, Oid *spcid)
{
	*spcid = get_tablespace_oid(name, false);

	HeapTuple	tuple = SearchSysCacheCopy(TablespaceByOid, ObjectIdGetDatum(*spcid));

	if (tuple == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("tablespace \"%s\" does not exist", name)));
	return tuple;
}

/* Writes the replaced columns into the row and its index entries. */
void
update_tablespace_row(Relation rel, HeapTuple tuple, const Datum *values, const bool *nulls, const bool *replace)
{
	HeapTuple	newtuple = heap_modify_tuple(tuple, RelationGetDescr(rel), values, nulls, replace);

	simple_heap_update(rel, &tuple->t_self, newtuple);
	CatalogUpdateIndexes(rel, newtuple);
	heap_freetuple(newtuple);
}

}								/* namespace */

bool
directory_is_empty(const char *path)
{
	DIR		   *dir = AllocateDir(path);
	struct dirent *de;

	while ((de = ReadDir(dir, path)) != nullptr)
	{
		if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
			continue;
		FreeDir(dir);
		return false;
	}
	FreeDir(dir);
	return true;
}

void
create_tablespace_directories(const char *location, Oid tablespaceoid)
{
	char	   *linkloc = path_printf("vq_tblspc/%u", tablespaceoid);
	char	   *location_with_version_dir = path_printf("%s/%s", location, TABLESPACE_VERSION_DIRECTORY);

	/* The location is the server's alone. */
	if (fd_sys_chmod(location, S_IRWXU) != 0)
	{
		if (errno == ENOENT)
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_FILE),
					 errmsg("directory \"%s\" does not exist", location),
					 InRecovery ? errhint("Create this directory for the tablespace before restarting the server.")
					 : 0));
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not set permissions on directory \"%s\": %m", location)));
	}

	/* Replay starts from what an earlier, partial replay left. */
	if (InRecovery)
	{
		struct stat st;

		if (stat(location_with_version_dir, &st) == 0 && S_ISDIR(st.st_mode) &&
			!rmtree(location_with_version_dir, true))
			ereport(WARNING,
					(errmsg("some useless files may be left behind in old database directory \"%s\"",
							location_with_version_dir)));
	}

	if (fd_sys_mkdir(location_with_version_dir, S_IRWXU) < 0)
	{
		if (errno == EEXIST)
			ereport(ERROR,
					(errcode(ERRCODE_OBJECT_IN_USE),
					 errmsg("directory \"%s\" already in use as a tablespace", location_with_version_dir)));
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not create directory \"%s\": %m", location_with_version_dir)));
	}

	if (InRecovery)
		remove_tablespace_link(linkloc, 0, ERROR);

	if (fd_sys_symlink(location, linkloc) < 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not create symbolic link \"%s\": %m", linkloc)));

	pfree(linkloc);
	pfree(location_with_version_dir);
}

bool
destroy_tablespace_directories(Oid tablespaceoid, bool redo)
{
	char	   *linkloc_with_version_dir = path_printf("vq_tblspc/%u/%s", tablespaceoid, TABLESPACE_VERSION_DIRECTORY);
	DIR		   *dirdesc = AllocateDir(linkloc_with_version_dir);
	const bool	missing = dirdesc == nullptr && errno == ENOENT;

	if (dirdesc == nullptr && !missing && redo)
	{
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not open directory \"%s\": %m", linkloc_with_version_dir)));
		pfree(linkloc_with_version_dir);
		return false;
	}

	if (missing)
	{
		/* Gone already (a drop replayed twice, or removed by hand): the link may be left. */
		if (!redo)
		{
			errno = ENOENT;
			ereport(WARNING,
					(errcode_for_file_access(),
					 errmsg("could not open directory \"%s\": %m", linkloc_with_version_dir)));
		}
	}
	else
	{
		/* Any other failure to open it is reported by the read. */
		struct dirent *de;

		while ((de = ReadDir(dirdesc, linkloc_with_version_dir)) != nullptr)
		{
			if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
				continue;

			char	   *subfile = path_printf("%s/%s", linkloc_with_version_dir, de->d_name);

			/* Only empty database directories may go: files mean the tablespace is in use. */
			if (!redo && !directory_is_empty(subfile))
			{
				FreeDir(dirdesc);
				pfree(subfile);
				pfree(linkloc_with_version_dir);
				return false;
			}
			if (fd_sys_rmdir(subfile) < 0)
				ereport(removal_level(redo),
						(errcode_for_file_access(),
						 errmsg("could not remove directory \"%s\": %m", subfile)));
			pfree(subfile);
		}
		FreeDir(dirdesc);

		if (fd_sys_rmdir(linkloc_with_version_dir) < 0)
		{
			ereport(removal_level(redo),
					(errcode_for_file_access(),
					 errmsg("could not remove directory \"%s\": %m", linkloc_with_version_dir)));
			pfree(linkloc_with_version_dir);
			return false;
		}
	}

	char	   *linkloc = parent_path(linkloc_with_version_dir);

	remove_tablespace_link(linkloc, redo ? LOG : WARNING, removal_level(redo));
	pfree(linkloc);
	pfree(linkloc_with_version_dir);
	return true;
}

Oid
CreateTableSpace(CreateTablespaceDefStmt *stmt)
{
	const char *name = stmt->tablespace_name;

	if (!superuser())
		ereport(ERROR,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
				 errmsg("permission denied to create tablespace \"%s\"", name),
				 errhint("Must be superuser to create a tablespace.")));

	const Oid	ownerId = stmt->owner_name != nullptr ? get_role_oid(stmt->owner_name, false) : GetUserId();
	char	   *location = pstrdup(stmt->location);

	canonicalize_path(location);

	/* The location is written into commands between single quotes. */
	if (strchr(location, '\'') != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_NAME),
				 errmsg("tablespace location cannot contain single quotes")));

	/* On this platform only a path from the root is absolute. */
	if (location[0] != '/')
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
				 errmsg("tablespace location must be an absolute path")));

	if (strlen(location) + kLocationReserve > MAXVQPATH)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
				 errmsg("tablespace location \"%s\" is too long", location)));

	if (location_inside_data_directory(location))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
				 errmsg("tablespace location must not be inside the data directory")));

	check_tablespace_name_allowed(name);
	check_tablespace_name_free(name);

	Relation	rel = heap_open(relation_oid::vq_tablespace, RowExclusiveLock);
	Datum		values[Natts_vq_tablespace] = {};
	bool		nulls[Natts_vq_tablespace] = {};

	values[Anum_vq_tablespace_spcname - 1] = DirectFunctionCall1(namein, CStringGetDatum(name));
	values[Anum_vq_tablespace_spcowner - 1] = ObjectIdGetDatum(ownerId);
	nulls[Anum_vq_tablespace_spcacl - 1] = true;
	nulls[Anum_vq_tablespace_spcoptions - 1] = true;

	HeapTuple	tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
	const Oid	tablespaceoid = simple_heap_insert(rel, tuple);

	CatalogUpdateIndexes(rel, tuple);
	heap_freetuple(tuple);
	recordDependencyOnOwner(relation_oid::vq_tablespace, tablespaceoid, ownerId);
	InvokeObjectPostCreateHook(relation_oid::vq_tablespace, tablespaceoid, 0);

	/* Named in the WAL first: a crash before the commit leaves neither link nor directory. */
	smgr_log_tablespace_created(tablespaceoid);
	create_tablespace_directories(location, tablespaceoid);
	vq_test_pause_point("tablespace-created");

	/* The OID, then the location with its terminating zero byte. */
	uint32		xlrec_oid = tablespaceoid;
	WalRecordPiece path_piece = {location, static_cast<uint32>(strlen(location) + 1), 0, false, nullptr};
	WalRecordPiece oid_piece = {reinterpret_cast<char *>(&xlrec_oid), sizeof(xlrec_oid), 0, false, &path_piece};

	(void) XLogInsert(RM_TBLSPC_ID, XLOG_TBLSPC_CREATE, &oid_piece);

	/* The link must be there whenever the row is: no commit that a crash could lose. */
	ForceSyncCommit();
	relation_close(rel, NoLock);
	pfree(location);
	return tablespaceoid;
}

void
DropTableSpace(DropTablespaceByNameStmt *stmt)
{
	const char *name = stmt->tablespace_name;
	Relation	rel = heap_open(relation_oid::vq_tablespace, RowExclusiveLock);
	const Oid	tablespaceoid = get_tablespace_oid(name, true);

	if (!OidIsValid(tablespaceoid))
	{
		if (!stmt->if_exists)
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_OBJECT),
					 errmsg("tablespace \"%s\" does not exist", name)));
		ereport(NOTICE, (errmsg("tablespace \"%s\" does not exist, skipping", name)));
		relation_close(rel, NoLock);
		return;
	}

	if (!vq_tablespace_ownercheck(tablespaceoid, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_TABLESPACE, name);

	/* The built-in tablespaces hold the cluster itself. */
	if (tablespaceoid == tablespace_oid::vq_global || tablespaceoid == tablespace_oid::vq_default)
		aclcheck_error(ACLCHECK_NO_PRIV, VQ_PRIVKIND_TABLESPACE, name);

	if (object_access_hook != nullptr)
		RunObjectDropHook(relation_oid::vq_tablespace, tablespaceoid, 0, 0);

	HeapTuple	tuple = SearchSysCacheCopy(TablespaceByOid, ObjectIdGetDatum(tablespaceoid));

	if (tuple == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("tablespace \"%s\" does not exist", name)));
	simple_heap_delete(rel, &tuple->t_self);
	heap_freetuple(tuple);

	DeleteSharedComments(tablespaceoid, relation_oid::vq_tablespace);
	DeleteSharedSecurityLabel(tablespaceoid, relation_oid::vq_tablespace);
	deleteSharedDependencyRecordsFor(relation_oid::vq_tablespace, tablespaceoid, 0);

	/* No database directory may appear in it while it goes. */
	LWLockAcquire(TablespaceCreateLWLock, LW_EXCLUSIVE);

	if (!destroy_tablespace_directories(tablespaceoid, false))
	{
		/*
		 * Files of dropped relations stay until the next checkpoint: have
		 * one, then look once more.
		 */
		RequestCheckpoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE | CHECKPOINT_WAIT);
		if (!destroy_tablespace_directories(tablespaceoid, false))
			ereport(ERROR,
					(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
					 errmsg("tablespace \"%s\" is not empty", name)));
	}

	uint32		xlrec_oid = tablespaceoid;
	WalRecordPiece piece = {reinterpret_cast<char *>(&xlrec_oid), sizeof(xlrec_oid), 0, false, nullptr};

	(void) XLogInsert(RM_TBLSPC_ID, XLOG_TBLSPC_DROP, &piece);

	/* The directories are gone: the row must not come back after a crash. */
	ForceSyncCommit();
	LWLockRelease(TablespaceCreateLWLock);
	relation_close(rel, NoLock);
}

Oid
RenameTableSpace(const char *oldname, const char *newname)
{
	Relation	rel = heap_open(relation_oid::vq_tablespace, RowExclusiveLock);
	Oid			tablespaceoid = InvalidOid;
	HeapTuple	tuple = tablespace_row_copy(oldname, &tablespaceoid);

	if (!vq_tablespace_ownercheck(tablespaceoid, GetUserId()))
		aclcheck_error(ACLCHECK_NO_PRIV, VQ_PRIVKIND_TABLESPACE, oldname);
	check_tablespace_name_allowed(newname);
	check_tablespace_name_free(newname);

	Datum		values[Natts_vq_tablespace] = {};
	bool		nulls[Natts_vq_tablespace] = {};
	bool		replace[Natts_vq_tablespace] = {};

	values[Anum_vq_tablespace_spcname - 1] = DirectFunctionCall1(namein, CStringGetDatum(newname));
	replace[Anum_vq_tablespace_spcname - 1] = true;
	update_tablespace_row(rel, tuple, values, nulls, replace);
	InvokeObjectPostAlterHook(relation_oid::vq_tablespace, tablespaceoid, 0);
	heap_freetuple(tuple);
	relation_close(rel, NoLock);
	return tablespaceoid;
}

void
AlterTableSpaceOptions(AlterTablespaceSettingsStmt *stmt)
{
	Relation	rel = heap_open(relation_oid::vq_tablespace, RowExclusiveLock);
	Oid			tablespaceoid = InvalidOid;
	HeapTuple	tuple = tablespace_row_copy(stmt->tablespace_name, &tablespaceoid);

	if (!vq_tablespace_ownercheck(tablespaceoid, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_TABLESPACE, stmt->tablespace_name);

	bool		isnull = false;
	const Datum oldOptions = heap_getattr(tuple, Anum_vq_tablespace_spcoptions, RelationGetDescr(rel), &isnull);
	const Datum newOptions = transformRelOptions(isnull ? static_cast<Datum>(0) : oldOptions, stmt->options, nullptr,
												 nullptr, false, stmt->is_reset);

	(void) tablespace_reloptions(newOptions, true);

	Datum		values[Natts_vq_tablespace] = {};
	bool		nulls[Natts_vq_tablespace] = {};
	bool		replace[Natts_vq_tablespace] = {};

	/* Nothing left: the column is null, not an empty array. */
	if (newOptions != static_cast<Datum>(0))
		values[Anum_vq_tablespace_spcoptions - 1] = newOptions;
	else
		nulls[Anum_vq_tablespace_spcoptions - 1] = true;
	replace[Anum_vq_tablespace_spcoptions - 1] = true;
	update_tablespace_row(rel, tuple, values, nulls, replace);
	InvokeObjectPostAlterHook(relation_oid::vq_tablespace, tablespaceoid, 0);
	heap_freetuple(tuple);
	relation_close(rel, NoLock);
}

void
tblspc_redo(WalPosition lsn, WalRecordHeader *record)
{
	(void) lsn;

	const uint8 info = record->xl_info & ~XLR_INFO_MASK;
	char	   *data = XLogRecGetData(record);
	uint32		tablespaceoid;

	memcpy(&tablespaceoid, data, sizeof(tablespaceoid));

	if (info == XLOG_TBLSPC_CREATE)
		create_tablespace_directories(data + sizeof(tablespaceoid), tablespaceoid);
	else if (info == XLOG_TBLSPC_DROP)
	{
		/*
		 * Standby queries may hold temporary files there: end them, then
		 * try once more.  Directories left behind never stop replay.
		 */
		if (!destroy_tablespace_directories(tablespaceoid, true))
		{
			ResolveRecoveryConflictWithTablespace(tablespaceoid);
			if (!destroy_tablespace_directories(tablespaceoid, true))
				ereport(LOG,
						(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						 errmsg("directories for tablespace %u could not be removed", tablespaceoid),
						 errhint("You can remove the directories manually if necessary.")));
		}
	}
	else
		RedoUnknownOpCode("tblspc_redo", info);
}

void
tblspc_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	const uint8 info = xl_info & ~XLR_INFO_MASK;
	uint32		tablespaceoid = 0;

	if (info == XLOG_TBLSPC_CREATE || info == XLOG_TBLSPC_DROP)
		memcpy(&tablespaceoid, rec, sizeof(tablespaceoid));
	if (info == XLOG_TBLSPC_CREATE)
		appendStringInfo(buf, "create tablespace: %u \"%s\"", tablespaceoid, rec + sizeof(tablespaceoid));
	else if (info == XLOG_TBLSPC_DROP)
		appendStringInfo(buf, "drop tablespace: %u", tablespaceoid);
	else
		appendStringInfoString(buf, "UNKNOWN");
}
