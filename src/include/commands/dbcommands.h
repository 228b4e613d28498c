/*
 * dbcommands.h
 *	  Database commands: the services other subsystems use.
 */
#ifndef VQ_COMMANDS_DBCOMMANDS_H
#define VQ_COMMANDS_DBCOMMANDS_H

#include "c.h"

/* The name of the database (palloc'd), or null when no such database exists. */
extern char *get_database_name(Oid dbid);

#endif /* VQ_COMMANDS_DBCOMMANDS_H */
