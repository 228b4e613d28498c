/*
 * tablespace.cpp
 *	  Tablespaces.  For now only the hooks of default_tablespace and
 *	  temp_tablespaces; without catalogs no name can be resolved, which is
 *	  what the hooks do outside a transaction anyway.
 */
#include "vortaq.h"

#include <cerrno>
#include <sys/stat.h>

#include "catalog/indexing.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_relation_oids.h"
#include "commands/tablespace.h"
#include "tcop/utility.h"
#include "common/relpath.h"
#include "port/vq_file.h"
#include "storage/fd.h"
#include "utils/builtins.h"
#include "utils/elog.h"

/* stand-in [tablespace-setting-hooks] until the tablespace catalog */
bool
check_default_tablespace(char **newval, void **extra, GucSource source)
{
	return true;
}

bool
check_temp_tablespaces(char **newval, void **extra, GucSource source)
{
	if (!IdentifierListIsValid(*newval, ','))
	{
		GUC_check_errdetail("List syntax is invalid.");
		return false;
	}
	return true;
}

void
assign_temp_tablespaces(const char *newval, void *extra)
{
}

/* stand-in [prepare-temp-tablespaces] until the tablespace catalog */
void
PrepareTempTablespaces(void)
{
}

/*
 * Without the tablespace catalog and its lock only the directory itself is
 * made: "base/<db>" or "vq_tblspc/<spc>/<version>/<db>".
 */
/* stand-in [tablespace-create-dbspace] until the tablespace catalog */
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
	/* In redo the parents may be missing too. */
	if (isRedo ? vq_mkdir_p(dir, S_IRWXU) != 0 : mkdir(dir, S_IRWXU) != 0)
	{
		if (errno != EEXIST)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not create directory \"%s\": %m", dir)));
	}
	pfree(dir);
}

Oid
get_tablespace_oid(const char *tablespacename, bool missing_ok)
{
	/* The index of vq_tablespace on spcname. */
	constexpr Oid kTablespaceNameIndex = 2698;
	const Oid	result = vq_catalog_oid_by_name(relation_oid::vq_tablespace, kTablespaceNameIndex, tablespacename);

	if (!OidIsValid(result) && !missing_ok)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("tablespace \"%s\" does not exist", tablespacename)));
	return result;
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
