/*
 * dbcommands.h
 *	  Database commands: the services other subsystems use.
 */
#ifndef VQ_COMMANDS_DBCOMMANDS_H
#define VQ_COMMANDS_DBCOMMANDS_H

#include "nodes/parsenodes.h"

#include "c.h"

/* The name of the database (palloc'd), or null when no such database exists. */
extern char *get_database_name(Oid dbid);
/* The OID of the database of that name; 0 when there is none and missing_ok, else ERROR 3D000. */
extern Oid	get_database_oid(const char *dbname, bool missing_ok);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void createdb(CreateDatabaseDefStmt *stmt);
extern void dropdb(const char *dbname, bool missing_ok);
extern void AlterDatabase(AlterDatabaseOptionsStmt *stmt, bool isTopLevel);
extern void AlterDatabaseSet(AlterDatabaseSettingStmt *stmt);

#endif /* VQ_COMMANDS_DBCOMMANDS_H */
