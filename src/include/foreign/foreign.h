/*
 * foreign.h
 *	  Foreign-data wrappers and foreign servers: the services other
 *	  subsystems use.
 */
#ifndef VQ_FOREIGN_FOREIGN_H
#define VQ_FOREIGN_FOREIGN_H

#include "c.h"

struct FdwRoutine;
struct RelationData;

/* The OID of the wrapper (server) of that name; 0 when there is none and missing_ok, else ERROR 42704. */
extern Oid	get_foreign_data_wrapper_oid(const char *fdwname, bool missing_ok);
extern Oid	get_foreign_server_oid(const char *servername, bool missing_ok);

/*
 * The routine table of a foreign table's wrapper (a palloc'd copy when
 * makecopy), or null when the relation has none.
 */
extern FdwRoutine *GetFdwRoutineForRelation(RelationData *relation, bool makecopy);

#endif /* VQ_FOREIGN_FOREIGN_H */
