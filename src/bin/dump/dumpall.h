/*
 * dumpall.h
 *	  vq_dumpall: the whole-cluster dump.  The program writes one plain SQL
 *	  script: the cluster-wide objects (roles, memberships, tablespaces,
 *	  database creation and settings), then, for every database that
 *	  accepts connections, the output of a vq_dump child that appends to the
 *	  same output.
 *
 * The process-wide state lives in `dumpall`, for the life of the program.
 * Every failure prints its message on standard error and ends the process
 * with status 1 at once; the script written so far stays in the output.
 *
 * Children are started through /bin/sh -c: every text placed in a child's
 * command line is one single-quoted shell word (vq_shell_quote), and the
 * password of this program never appears there.
 */
#ifndef VQ_DUMP_DUMPALL_H
#define VQ_DUMP_DUMPALL_H

#include "c.h"

#include <stdio.h>

#include "libwq.h"

/* When to ask for a password. */
enum DumpAllPrompt
{
	DUMPALL_PROMPT_WHEN_ASKED = 0,
	DUMPALL_PROMPT_NEVER = 1,
	DUMPALL_PROMPT_ALWAYS = 2
};

struct DumpAllState
{
	const char *progname;
	char		dumpPath[MAXVQPATH];	/* the vq_dump beside this program */
	WQbuffer	childOptions;	/* options for the children, each with a leading blank */
	char	   *connectionString;	/* -d as given; once connected, the one actually used */
	const char *fileName;		/* -f, or none for standard output */
	FILE	   *output;
	WQconn	   *conn;			/* the connection runQueryOrExit closes when it fails */

	bool		dataOnly;
	bool		clean;
	bool		globalsOnly;
	bool		rolesOnly;
	bool		tablespacesOnly;
	bool		verbose;
	bool		skipPrivileges;

	/* set through the long-option table */
	int32		binaryUpgrade;
	int32		columnInserts;
	int32		disableDollarQuoting;
	int32		disableTriggers;
	int32		inserts;
	int32		noTablespaces;
	int32		useSetSessionAuthorization;
	int32		noSecurityLabels;
	int32		noUnloggedTableData;

	const char *host;
	const char *port;
	const char *user;
	const char *alternativeDatabase;
	const char *roleName;
	DumpAllPrompt prompt;
	char	   *password;		/* read once, kept for every later connection */

	int			serverVersion;	/* 90312 for 9.3.12 */

	/*
	 * The roles the script creates, each ended by a zero byte, and the
	 * temporary file that hands them to the vq_dump children (its path in
	 * VQ_DUMPALL_ROLES), so that a child leaves out privileges of a role
	 * created after the roles were read; empty when the script creates no
	 * roles.
	 */
	WQbuffer	dumpedRoles;
	bool		rolesDumped;
	char		rolesFile[MAXVQPATH];
};

extern DumpAllState dumpall;

/* ---- The connection, queries and command-line texts (dumpall_session.cpp) ---- */

extern WQconn *openClusterConnection(const char *database, const char *connectionString, const char *host,
									 const char *port, const char *user, DumpAllPrompt prompt,
									 bool failOnError);
extern WQresult *runQueryOrExit(WQconn *conn, const char *query);
extern void runCommandOrExit(WQconn *conn, const char *command);
extern void writeTimestampComment(const char *label);
extern void appendConnectionValue(WQbuffer buf, const char *value);
extern void appendShellQuoted(WQbuffer buf, const char *text);
extern char *buildConnectionString(const char *const *keywords, const char *const *values);

/*
 * Ends the program when `name` cannot stand on one script line (it holds a
 * line feed or carriage return); `what` names it in the message.
 */
extern void requireOneLineName(const char *what, const char *name);

/* ---- Cluster-wide objects (dumpall_globals.cpp) ---- */

/* Everything of the cluster-wide part, in its order; nothing under data-only. */
extern void emitClusterWideObjects(WQconn *conn);

extern void emitDropDatabases(WQconn *conn);
extern void emitDropTablespaces(WQconn *conn);
extern void emitDropRoles(WQconn *conn);
extern void emitRoles(WQconn *conn);
extern void emitRoleMemberships(WQconn *conn);
extern void emitLegacyGroupMemberships(WQconn *conn);
extern void emitTablespaces(WQconn *conn);
extern void emitDatabaseCreation(WQconn *conn);
extern void emitPerDatabaseRoleSettings(WQconn *conn);
extern void emitDatabaseSettings(WQconn *conn, const char *databaseName);
extern void emitRoleSettings(WQconn *conn, const char *roleName);
extern void emitAlterSetting(WQconn *conn, const char *item, const char *kind, const char *name,
							 const char *secondKind, const char *secondName);
extern void emitSharedSecurityLabels(WQconn *conn, const char *catalogName, Oid objectId, WQbuffer buffer,
									 const char *kind, const char *name);

#endif							/* VQ_DUMP_DUMPALL_H */
