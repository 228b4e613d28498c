/*
 * foreign.h
 *	  Foreign-data wrappers, foreign servers, user mappings and foreign
 *	  tables as plain records for the rest of the server, and the routine
 *	  table of a foreign table's wrapper.
 *
 * Every record is allocated in the caller's current memory context; its
 * options are a List of DefElem (empty when the catalog column is null).
 */
#ifndef VQ_FOREIGN_FOREIGN_H
#define VQ_FOREIGN_FOREIGN_H

#include "c.h"

#include "nodes/vq_list.h"

struct FdwRoutine;
struct RelationData;

struct ForeignWrapperInfo
{
	Oid			fdwid;
	Oid			owner;
	char	   *fdwname;
	Oid			fdwhandler;		/* 0: none */
	Oid			fdwvalidator;	/* 0: none */
	List	   *options;
};

struct ForeignServerInfo
{
	Oid			serverid;
	Oid			fdwid;
	Oid			owner;
	char	   *servername;
	char	   *servertype;		/* null when not given */
	char	   *serverversion;	/* null when not given */
	List	   *options;
};

struct UserMappingInfo
{
	Oid			userid;			/* the user asked for, also when the public mapping answered */
	Oid			serverid;
	List	   *options;
};

struct ForeignTableInfo
{
	Oid			relid;
	Oid			serverid;
	List	   *options;
};

extern ForeignWrapperInfo *GetForeignDataWrapper(Oid fdwid);
extern ForeignWrapperInfo *GetForeignDataWrapperByName(const char *fdwname, bool missing_ok);
extern ForeignServerInfo *GetForeignServer(Oid serverid);
extern ForeignServerInfo *GetForeignServerByName(const char *servername, bool missing_ok);
/* The user's mapping for the server, else the server's public one; neither is ERROR 42704. */
extern UserMappingInfo *GetUserMapping(Oid userid, Oid serverid);
extern ForeignTableInfo *GetForeignTable(Oid relid);
extern List *GetForeignColumnOptions(Oid relid, int16 attnum);

/* The OID of the wrapper (server) of that name; 0 when there is none and missing_ok, else ERROR 42704. */
extern Oid	get_foreign_data_wrapper_oid(const char *fdwname, bool missing_ok);
extern Oid	get_foreign_server_oid(const char *servername, bool missing_ok);

/* The routine table the handler function returns. */
extern FdwRoutine *GetFdwRoutine(Oid fdwhandler);
/* Through the foreign table's server and its wrapper to the wrapper's handler. */
extern FdwRoutine *GetFdwRoutineByRelId(Oid relid);
/*
 * The routine table of a foreign table's wrapper, kept in the relation
 * cache entry after the first call; with makecopy the caller gets a copy
 * of its own, else the cached table (valid as long as the entry).
 */
extern FdwRoutine *GetFdwRoutineForRelation(RelationData *relation, bool makecopy);

#endif							/* VQ_FOREIGN_FOREIGN_H */
