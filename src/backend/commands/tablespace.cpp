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
#include <sys/stat.h>

#include "access/xact.h"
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
#include "storage/lwlock.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "parser/gramstmts.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/guc_tables.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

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
	if (dir[0] != '\0' && mkdir(dir, S_IRWXU) != 0 && errno != EEXIST)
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
		if (mkdir(dir, S_IRWXU) != 0)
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
			if (mkdir(dir, S_IRWXU) != 0)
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

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
CreateTableSpace(CreateTablespaceDefStmt *)
{
	vq_command_not_available("CREATE TABLESPACE");
}

void
DropTableSpace(DropTablespaceByNameStmt *)
{
	vq_command_not_available("DROP TABLESPACE");
}

void
AlterTableSpaceOptions(AlterTablespaceSettingsStmt *)
{
	vq_command_not_available("ALTER TABLESPACE");
}
