/*
 * dbcommands.h
 *	  Database commands (CREATE DATABASE), the lookups and checks other
 *	  subsystems use, and the "Database" resource manager.
 */
#ifndef VQ_COMMANDS_DBCOMMANDS_H
#define VQ_COMMANDS_DBCOMMANDS_H

#include "nodes/parsenodes.h"

#include "c.h"
#include "access/multixact.h"
#include "access/xlogdefs.h"
#include "lib/stringinfo.h"
#include "storage/lock.h"

struct WalRecordHeader;

/* The name of the database (palloc'd), or null when no such database exists. */
extern char *get_database_name(Oid dbid);
/* The OID of the database of that name; 0 when there is none and missing_ok, else ERROR 3D000. */
extern Oid	get_database_oid(const char *dbname, bool missing_ok);

/*
 * The database of that name, locked in lockmode (NoLock: none) as it is
 * once the lock is held: false when there is none.  Each output asked for
 * (non-null) is filled; the names are palloc'd copies.
 */
extern bool find_database_locked(const char *name, LOCKMODE lockmode, Oid *dbIdP, Oid *ownerIdP, int *encodingP,
								 bool *dbIsTemplateP, bool *dbAllowConnP, Oid *dbLastSysOidP,
								 TransactionId *dbFrozenXidP, MultiXactId *dbMinMultiP, Oid *dbTablespace,
								 char **dbCollate, char **dbCtype);
/* Whether the current user may create databases (a superuser, or a role with CREATEDB). */
extern bool current_user_can_createdb(void);
/* Adds to the report being built the detail of who else uses a database. */
extern int	report_database_users_detail(int notherbackends, int npreparedxacts);
/* The encoding must fit both locales (22023 otherwise). */
extern void check_encoding_locale_matches(int encoding, const char *collate, const char *ctype);
/* Removes the database's directory in every tablespace, logging each removal. */
extern void remove_dbtablespaces(Oid db_id);
/*
 * Removes the remains of database directories that a removal could not
 * finish and moved aside (in base and every tablespace): at each checkpoint.
 */
extern void remove_set_aside_directories(void);

/* Entry points of the utility statements (the dispatcher's calls). */
extern Oid	createdb(CreateDatabaseDefStmt *stmt);
extern void dropdb(const char *dbname, bool missing_ok);
extern void AlterDatabase(AlterDatabaseOptionsStmt *stmt, bool isTopLevel);
extern void AlterDatabaseSet(AlterDatabaseSettingStmt *stmt);

/* ALTER DATABASE ... RENAME TO and OWNER TO, through the generic dispatchers. */
extern Oid	RenameDatabase(const char *oldname, const char *newname);
extern Oid	AlterDatabaseOwner(const char *dbname, Oid newOwnerId);

/*
 * Moves the database's default tablespace: commits the caller's
 * transaction and starts a new one before the old directory is removed.
 */
extern void movedb(const char *dbname, const char *tblspcname);

/* The "Database" resource manager. */
extern void dbase_redo(WalPosition lsn, WalRecordHeader *record);
/*
 * In replay: removes the database's directory in that tablespace, with its
 * buffers and sync requests there (its files in other tablespaces keep
 * theirs).  A directory that sessions of a hot standby may be reading (a
 * drop, or the old place of a moved database) first ends those sessions;
 * the copy of a transaction that never committed is nobody's.
 */
extern void dbase_redo_remove_directory(Oid database_oid, Oid tablespace_oid, bool may_be_in_use);
extern void dbase_desc(StringInfo buf, uint8 xl_info, char *rec);

#endif /* VQ_COMMANDS_DBCOMMANDS_H */
