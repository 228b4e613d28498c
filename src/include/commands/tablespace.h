/*
 * tablespace.h
 *	  Tablespaces: the hooks of default_tablespace and temp_tablespaces,
 *	  the lookups, the tablespace of a new relation and database directories.
 */
#ifndef VQ_COMMANDS_TABLESPACE_H
#define VQ_COMMANDS_TABLESPACE_H

#include "access/xlogdefs.h"
#include "nodes/parsenodes.h"

#include "utils/guc.h"

struct WalRecordHeader;

extern bool check_default_tablespace(char **newval, void **extra, GucSource source);
extern bool check_temp_tablespaces(char **newval, void **extra, GucSource source);
extern void assign_temp_tablespaces(const char *newval, void *extra);

/* The OID of the tablespace of that name; 0 when there is none and missing_ok, else ERROR 42704. */
extern Oid	get_tablespace_oid(const char *tablespacename, bool missing_ok);
/* A copy of the name of the tablespace of that OID, or null when there is none. */
extern char *get_tablespace_name(Oid spc_oid);

/*
 * Makes sure the directory of database dbNode exists in tablespace spcNode
 * (nothing for the shared tablespace), creating it when missing.
 */
extern void TablespaceCreateDbspace(Oid spcNode, Oid dbNode, bool isRedo);

/*
 * The tablespace of a new relation of that persistence that names none:
 * the next temporary tablespace for a temporary one, else default_tablespace;
 * 0 (the database's own) when that is empty, missing or the database's.
 */
extern Oid	GetDefaultTablespace(char relpersistence);

/*
 * Makes the temporary tablespaces of temp_tablespaces current for this
 * transaction; sorts and tuple stores call it before they create a
 * temporary file.
 */
extern void PrepareTempTablespaces(void);

/* Entry points of the utility statements (the dispatcher's calls); each returns the tablespace's OID where it has one. */
extern Oid	CreateTableSpace(CreateTablespaceDefStmt *stmt);
extern void DropTableSpace(DropTablespaceByNameStmt *stmt);
extern Oid	RenameTableSpace(const char *oldname, const char *newname);
extern void AlterTableSpaceOptions(AlterTablespaceSettingsStmt *stmt);

/* Whether the directory holds no entry but "." and ".."; a path that is no directory raises. */
extern bool directory_is_empty(const char *path);

/*
 * The layout of tablespace tablespaceoid at location: the location made
 * the server's alone (mode 0700), its version directory and the link
 * "vq_tblspc/<oid>" to it.  Replay first removes what an earlier replay left.
 */
extern void create_tablespace_directories(const char *location, Oid tablespaceoid);

/*
 * Removes the empty database directories, the version directory and the
 * link of the tablespace.  False when a database directory holds files
 * (nothing of it removed then) or, in replay, when a step failed: replay
 * only logs its failures, the command raises them.
 */
extern bool destroy_tablespace_directories(Oid tablespaceoid, bool redo);

/* Replay of the "Tablespace" resource manager's records (its describe routine is in access/rmgrdesc.h). */
extern void tblspc_redo(WalPosition lsn, WalRecordHeader *record);

#endif /* VQ_COMMANDS_TABLESPACE_H */
