/*
 * tablespace.h
 *	  Tablespaces: the hooks of default_tablespace and temp_tablespaces,
 *	  the lookups, the tablespace of a new relation and database directories.
 */
#ifndef VQ_COMMANDS_TABLESPACE_H
#define VQ_COMMANDS_TABLESPACE_H

#include "nodes/parsenodes.h"

#include "utils/guc.h"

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

/* Entry points of the utility statements (the dispatcher's calls). */
extern void CreateTableSpace(CreateTablespaceDefStmt *stmt);
extern void DropTableSpace(DropTablespaceByNameStmt *stmt);
extern void AlterTableSpaceOptions(AlterTablespaceSettingsStmt *stmt);

#endif /* VQ_COMMANDS_TABLESPACE_H */
