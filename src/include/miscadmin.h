/*
 * miscadmin.h
 *	  Process-wide state of a server process: identity, interrupt and
 *	  critical-section bookkeeping, and the interrupt check.
 *
 * Interrupts (termination, cancel, timeouts) are only ever acted on at the
 * interrupt check, InterruptCheck(), in the main thread; signal handlers
 * merely record that one is pending.
 */
#ifndef VQ_MISCADMIN_H
#define VQ_MISCADMIN_H

#include "c.h"

#include <csignal>
#include <ctime>

/* Interrupt bookkeeping: set by signal dispatch, acted on at InterruptCheck. */
extern volatile sig_atomic_t InterruptPending;
extern volatile sig_atomic_t QueryCancelPending;
extern volatile sig_atomic_t ProcDiePending;
extern volatile sig_atomic_t ClientConnectionLost;	/* a send failed: the next check ends the session */
extern volatile bool ImmediateInterruptOK;
extern volatile uint32 InterruptHoldoffCount;
extern volatile uint32 QueryCancelHoldoffCount;
extern volatile uint32 CritSectionCount;

/* Queued signals not yet dispatched, and the emulated signal mask. */
extern volatile int vq_signal_queue;
extern int	vq_signal_mask;
extern void vqwin32_dispatch_queued_signals(void);

extern void ProcessInterrupts(void);

#define InterruptCheck() \
	do { \
		if (unlikely(vq_signal_queue & ~vq_signal_mask)) \
			vqwin32_dispatch_queued_signals(); \
		if (unlikely(InterruptPending)) \
			ProcessInterrupts(); \
	} while (0)

/* (C++20 deprecates ++ and -- on volatile objects, hence the assignments.) */
#define HOLD_INTERRUPTS() (InterruptHoldoffCount = InterruptHoldoffCount + 1)
#define RESUME_INTERRUPTS() \
	do { \
		Assert(InterruptHoldoffCount > 0); \
		InterruptHoldoffCount = InterruptHoldoffCount - 1; \
	} while (0)
#define START_CRIT_SECTION() (CritSectionCount = CritSectionCount + 1)
#define END_CRIT_SECTION() \
	do { \
		Assert(CritSectionCount > 0); \
		CritSectionCount = CritSectionCount - 1; \
	} while (0)

/* Identity of this process. */
extern int	MyProcPid;
extern time_t MyStartTime;
extern bool IsUnderVqmaster;
extern bool ExitOnAnyError;

/* The data directory, absolute; none until it is known. */
extern char *DataDir;

/* Program name derived from argv[0]; set first thing in main. */
extern const char *ServerProgramName;

/* Path of the running executable; the installation directories derive from it. */
extern char my_exec_path[MAXVQPATH];

/*
 * Stack-depth check: raises "stack depth limit exceeded" when the stack has
 * grown more than the max_stack_depth limit below the base recorded by
 * set_stack_base (by the first check when nothing recorded one).
 * set_stack_base returns the base it replaced (null when none), which
 * restore_stack_base puts back.
 */
extern char *stack_base_ptr;
extern long max_stack_depth_bytes;
extern char *set_stack_base(void);
extern void restore_stack_base(char *base);
extern void check_stack_depth_fully(void);
extern bool stack_is_too_deep(void);

/*
 * The check is made at every level of every recursive walk, so its common
 * answer is inline: a position at most the limit below the base is fine.
 * Everything else (no base recorded yet, which makes the unsigned distance
 * huge; a position above the base; a stack too deep) is decided by the full
 * check, which measures the distance in both directions.
 */
static inline void
check_stack_depth(void)
{
	char		here;

	if (likely((uintptr_t) stack_base_ptr - (uintptr_t) &here <= (uintptr_t) max_stack_depth_bytes))
		return;
	check_stack_depth_fully();
}

/* Processing mode of the process. */
enum ProcessingMode : int32
{
	PROCESSING_BOOTSTRAP = 0,	/* building a new cluster */
	PROCESSING_INIT = 1,		/* start-up; the initial value */
	PROCESSING_NORMAL = 2,
};
extern int32 Mode;

#define IsBootstrapProcessingMode() (Mode == PROCESSING_BOOTSTRAP)
#define IsInitProcessingMode() (Mode == PROCESSING_INIT)

/* Security context bits: a temporary role change, an operation that must not change session state. */
#define SEC_LOCAL_USERID_CHANGE 0x0001
#define SEC_RESTRICTED_OPERATION 0x0002

/* Roles the process acts for (all InvalidOid until a session role exists). */
extern Oid	GetUserId(void);
extern Oid	GetOuterUserId(void);
extern Oid	GetSessionUserId(void);
extern Oid	GetAuthenticatedUserId(void);
extern void GetUserIdAndSecContext(Oid *userid, int *sec_context);
extern void SetUserIdAndSecContext(Oid userid, int sec_context);
extern bool InLocalUserIdChange(void);
extern bool InSecurityRestrictedOperation(void);
extern void GetUserIdAndContext(Oid *role, bool *local_change);
extern void SetUserIdAndContext(Oid role, bool local_change);
extern void InitializeSessionUserId(const char *rolename);
extern void InitializeSessionUserIdStandalone(void);
extern bool has_rolreplication(Oid roleid);
extern char *GetUserNameFromId(Oid roleid);
extern void SetSessionAuthorization(Oid userid, bool is_superuser);
extern Oid	GetCurrentRoleId(void);
extern void SetCurrentRoleId(Oid roleid, bool is_superuser);

/*
 * The data directory (absolute, in the plain heap) and the connected
 * database's directory (in TopMemoryContext).
 */
extern char *DatabasePath;
extern char *make_absolute_path(const char *path);
extern void SetDataDir(const char *dir);
extern void ChangeToDataDir(void);
extern void SetDatabasePath(const char *path);

/*
 * Lock files: "vqmaster.pid" in the data directory (the working directory
 * by then), and a ".lock" file per socket file.  Each is deleted when the
 * process that created it exits.
 */
extern void CreateDataDirLockFile(bool am_supervisor);
extern void CreateSocketLockFile(const char *socket_file, bool am_supervisor,
								 const char *socket_dir);
extern void TouchSocketLockFiles(void);
extern void AddToDataDirLockFile(int target_line, const char *str);
extern bool RecheckDataDirLockFile(void);

/*
 * Cost-based vacuum delay: whether cost accounting is on, the cost
 * accumulated so far, and the pages found in the buffer pool, read and
 * newly dirtied; the buffer manager adds to them, vacuum reads and resets
 * them.  The costs per page are the settings vacuum_cost_page_*.
 */
extern bool VacuumCostActive;
extern int	VacuumCostBalance;
extern int	VacuumPageHit;
extern int	VacuumPageMiss;
extern int	VacuumPageDirty;

/*
 * Start-up of a server process: the process-wide limits, the basic
 * services, and the sequence that makes it a session of a database.
 */
extern int	MaxBackends;
extern Oid	MyDatabaseId;
extern Oid	MyDatabaseTableSpace;
extern bool IsBinaryUpgrade;
extern void InitializeMaxBackends(void);
extern void BaseInit(void);
extern void InitVortaq(const char *database_name, Oid database_oid, const char *user_name, char *out_database_name);
/* Test seam: when set, called before each read of a database row by name during start-up. */
extern void (*vq_database_lookup_hook) (void);
extern void vq_split_opts(char **argv, int *argcp, char *optstr);

/*
 * Loads the libraries of shared_preload_libraries (in the supervisor) and
 * of local_preload_libraries (in each session, from the plug-in directory).
 */
extern void process_shared_preload_libraries(void);
extern void process_local_preload_libraries(void);

/* Lets a plug-in translate its messages: binds its domain to the server's locale directory. */
extern void vq_bindtextdomain(const char *domain);

/* FATAL unless directory's VQ_VERSION names this server's major version. */
extern void ValidateVqVersion(const char *path);

#endif /* VQ_MISCADMIN_H */
