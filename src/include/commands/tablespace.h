/*
 * tablespace.h
 *	  Tablespaces: the hooks of default_tablespace and temp_tablespaces.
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

/*
 * Makes sure the directory of database dbNode exists in tablespace spcNode
 * (nothing for the shared tablespace), creating it when missing.
 */
extern void TablespaceCreateDbspace(Oid spcNode, Oid dbNode, bool isRedo);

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
