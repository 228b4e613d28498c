/*
 * sql_help.h
 *	  \h: the SQL commands the server understands, listed or searched by
 *	  name, each with a description and its synopsis.
 */
#ifndef VQ_TERMINAL_SQL_HELP_H
#define VQ_TERMINAL_SQL_HELP_H

#include "c.h"

#include "libwq.h"

typedef void (*SqlSynopsisBuilder) (WQbuffer buf);

struct SqlHelpEntry
{
	const char *command;
	const char *description;
	SqlSynopsisBuilder buildSynopsis;
};

/* The commands in byte order of their names, ended by a row of nulls. */
extern const SqlHelpEntry sqlHelpTable[];
extern const int sqlHelpCount;

/* The listing (no topic) or the commands matching the topic, through the pager. */
extern void printSqlHelp(const char *topic, unsigned short pager_setting);

#endif							/* VQ_TERMINAL_SQL_HELP_H */
