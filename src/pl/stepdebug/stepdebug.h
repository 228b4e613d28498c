/*
 * stepdebug.h
 *	  The debugger plug-in's own declarations: breakpoints and their
 *	  tables, the connection slots that pair a target backend with its
 *	  debugging client, the target's connection state and command loop, and
 *	  the operations the command loop needs of a language.
 */
#ifndef VQ_PL_STEPDEBUG_H
#define VQ_PL_STEPDEBUG_H

#include "vortaq.h"

#include "storage/lwlock.h"
#include "utils/elog.h"
#include "utils/hsearch.h"

/* ---- breakpoints ---- */

enum BreakpointScope
{
	BP_LOCAL = 0,
	BP_GLOBAL = 1
};

/* The key of a breakpoint: compared as its raw 16 bytes. */
struct BreakpointPlace
{
	Oid			database;
	Oid			function;
	int32		lineNumber;		/* -1: the function's first statement */
	int32		targetPid;		/* -1: any backend */
};
static_assert(sizeof(BreakpointPlace) == 16, "a breakpoint's key is 16 bytes");

struct BreakpointHolder
{
	bool		tmp;
	bool		busy;
	int32		proxyPort;		/* where a debugging client waits; -1 none */
	int32		proxyPid;		/* that client's backend; -1 none */
};

struct BreakpointEntry
{
	BreakpointPlace place;
	BreakpointHolder holder;
};
static_assert(sizeof(BreakpointEntry) == 28, "a breakpoint entry is 28 bytes");

struct BreakCountKey
{
	Oid			database;
	Oid			function;
};

struct BreakCountEntry
{
	BreakCountKey key;
	int32		count;
};
static_assert(sizeof(BreakCountEntry) == 12, "a count entry is 12 bytes");

/* The expected number of global breakpoints: what is reserved and what the shared tables are made for. */
constexpr int kGlobalBreakpoints = 20;

extern "C"
{
extern bool BreakpointInsert(int scope, BreakpointPlace *place, BreakpointHolder *holder);
extern bool BreakpointInsertOrUpdate(int scope, BreakpointPlace *place, BreakpointHolder *holder);
extern BreakpointEntry *BreakpointLookup(int scope, BreakpointPlace *place);
extern bool BreakpointOnId(int scope, Oid funcOid);
extern bool BreakpointDelete(int scope, BreakpointPlace *place);
extern void BreakpointGetList(int scope, DynaHashScan *scan);
extern void BreakpointReleaseList(int scope);
extern void BreakpointShowAll(int scope);
extern void BreakpointBusySession(int pid);
extern void BreakpointFreeSession(int pid);
extern void BreakpointCleanupProc(int pid);
}

/* The shared memory the tables and the slots need, for the start-up reservation. */
extern Size breakpoint_shmem_size(void);

/* Sets up this process's tables (and the shared ones on first use); the breakpoint lock. */
extern LWLockId ensureBreakpointTables(void);
extern bool functionHasBreakpoints(Oid funcOid);
extern bool findStopBreakpoint(Oid funcOid, int lineNumber, BreakpointEntry *found, int *scope);
extern bool addLocalBreakpoint(Oid funcOid, int lineNumber);
extern bool dropLocalBreakpoint(Oid funcOid, int lineNumber);
extern int	breakCountOf(int scope, BreakCountKey *key);

/* ---- connections ---- */

constexpr int kConnectionSlots = 50;

enum SlotStatus
{
	SLOT_FREE = 0,
	SLOT_TARGET_LISTENING = 1,
	SLOT_CLIENT_DIALING = 2,
	SLOT_TARGET_DIALING = 3
};

/*
 * One pairing of a target with its client.  Besides the source port, a
 * connection must bring the slot's random token as its first eight bytes,
 * and only a superuser or the target's own role may attach to a listening
 * target.  The client that attaches leaves its role and whether it is a
 * superuser, so that the target knows whose debugger it serves.
 */
struct ConnectionSlot
{
	int32		backendId;		/* the target that owns it; -1 free */
	int32		status;
	int32		pid;
	int32		port;
	Oid			roleId;			/* the target's role */
	Oid			clientRoleId;	/* the attaching client's role */
	int32		clientSuperuser;	/* 1 when that client is a superuser */
	int32		pad;
	uint64		token;
};

extern "C"
{
extern void dbgcomm_init(void);
extern int	dbgcomm_connect_to_target(int targetBackend);
extern int	dbgcomm_listen_for_target(int *port);
extern int	dbgcomm_accept_target(int sockfd, int *targetPid);
}
extern int	dbgcomm_listen_for_proxy(Oid *clientRole, bool *clientSuperuser);
extern int	dbgcomm_connect_to_proxy(int proxyPort);
extern Size dbgcomm_shmem_size(void);

/*
 * Waits until sock is readable, serving interrupts (a cancel or terminate
 * request ends the wait by its error) and ending the process when the
 * supervisor is gone; watch_client also ends it when this backend's own
 * client connection becomes readable.  False for that last case.
 */
extern bool stepdebug_wait_readable(int sock, bool watch_client);

/* ---- the target ---- */

/* A language the command loop can debug. */
struct DebuggerLanguage
{
	void		(*init_hooks) (void);
	bool		(*claims_frame) (ErrorContextEntry *frame);
	void		(*describe_frame) (ErrorContextEntry *frame);
	void		(*list_variables) (ErrorContextEntry *frame);
	void		(*focus_frame) (ErrorContextEntry *frame);
	void		(*show_variable) (ErrorContextEntry *frame, const char *name, int lineNo);
	bool		(*store_value) (ErrorContextEntry *frame, const char *name, int lineNo, const char *value);
	Oid			(*frame_function) (ErrorContextEntry *frame);
	void		(*report_position) (ErrorContextEntry *frame);
	bool		(*frame_visible) (ErrorContextEntry *frame);	/* may the debugger look into it */
};

extern DebuggerLanguage plvqsql_debugger_lang;

/*
 * The target's connection to its debugger; writeSocket 0: none attached.
 * The debugger's role and superuser flag are those of the client that
 * attached: a debugger that is not a superuser stops in, lists and
 * changes only frames that run as its own role.
 */
struct TargetConnection
{
	int			readSocket;
	int			writeSocket;
	bool		stepInto;
	bool		debuggerSuperuser;
	Oid			debuggerRole;
};

/* May the attached debugger act in a frame whose current user is `user`? */
extern bool debuggerMayActAs(Oid user);

/*
 * May `role` (a superuser when `is_superuser`) set a breakpoint in the
 * function: only its owner or a superuser may.  For anyone else, false
 * also when the function does not exist.
 */
extern bool mayBreakInFunction(Oid funcOid, Oid role, bool is_superuser);

/*
 * A refusal of the debugger's command: a message whose first byte is NUL
 * (no reply of the protocol starts with one) and then the error text,
 * which the client raises as an insufficient-privilege error.
 */
extern void targetRefuse(const char *message);

extern TargetConnection per_session_ctx;

/* Thrown by a failed socket call on the target side, caught where the statement hook set its recovery point. */
struct DebuggerSocketFailure
{
};

extern bool attachToDebugger(const BreakpointEntry *breakpoint);
extern bool stepdebug_main_loop(void);
extern void targetSend(const char *fmt, ...) vq_attribute_printf(1, 2);
[[noreturn]] extern void handle_socket_error(void);

#endif							/* VQ_PL_STEPDEBUG_H */
