/*
 * vqmaster_internal.h
 *	  What the supervisor's own files share: its process-wide state, the
 *	  record of each session-type child, the shared cancel-key array and the
 *	  routines that start children and handle their exits.
 *
 * vqmaster.cpp holds the start-up and the server loop, vqmaster_child.cpp
 * the table of child kinds, the start of a child and the child's entry,
 * vqmaster_exits.cpp the exits, crash handling and the state machine, backend_startup.cpp the session
 * child's reading of its start-up packet, bgworker.cpp the child records
 * of database-connected workers.  Nothing here is used outside those files.
 */
#ifndef VQ_VQMASTER_VQMASTER_INTERNAL_H
#define VQ_VQMASTER_VQMASTER_INTERNAL_H

#include "c.h"

#include "bootstrap/bootstrap.h"
#include "port/vq_signal.h"
#include "tcop/tcopprot.h"
#include "vqmaster/vqmaster.h"

struct Port;

/* Kinds of session-type child (a ChildRecord's kind; masks combine them). */
enum ChildKindMask : int32
{
	CHILD_KIND_NORMAL = 0x0001,
	CHILD_KIND_AUTOVAC = 0x0002,
	CHILD_KIND_WALSENDER = 0x0004,
	CHILD_KIND_BGWORKER = 0x0008,
	CHILD_KIND_ALL = 0x000F,
};

/*
 * One session-type child.  The first 24 bytes are copied whole into the
 * shared cancel-key array, which sessions read to find a cancel request's
 * target; the links are the supervisor's own.
 */
struct ChildRecord
{
	int32		pid;
	int32		cancel_key;
	int32		child_slot;		/* 1-based; 0 for a dead-end child */
	int32		kind;			/* one ChildKindMask bit */
	bool		dead_end;		/* started only to tell the client why not */
	bool		quit_sent;		/* told to quit: killed when it outlives the grace period */
	ChildRecord *prev;
	ChildRecord *next;
};
static_assert(sizeof(ChildRecord) == 40);
static_assert(offsetof(ChildRecord, dead_end) == 16 && offsetof(ChildRecord, prev) == 24);

/*
 * How long children told to quit (after a crash, or at an immediate
 * shutdown) have to end before they get SIGKILL: a child busy in a loop
 * that reaches no interrupt check would otherwise keep the server from
 * starting over, or keep the segment after the supervisor is gone.
 */
constexpr int kQuitGraceSeconds = 5;

/* Answers for a new connection (Port::admission_state). */
enum AdmissionState : int32
{
	ADMIT_OK = 0,
	ADMIT_STARTING = 1,
	ADMIT_SHUTTING_DOWN = 2,
	ADMIT_RECOVERY = 3,
	ADMIT_TOO_MANY = 4,
	ADMIT_WAIT_BACKUP = 5,
};

/* The supervisor's states, in the order a normal life passes them. */
enum class SupervisorStateKind : int32
{
	Init = 0,
	Starting,
	Recovering,
	HotStandby,
	Running,
	WaitBackup,
	WaitReadOnly,
	WaitChildren,
	ShutdownCheckpoint,
	WaitArchiver,
	WaitDeadEnd,
	NoChildren,
};

enum class ShutdownKind : int32
{
	None = 0,
	Smart = 1,
	Fast = 2,
};

enum class StartupStatusKind : int32
{
	NotRunning = 0,
	Running,
	Signalled,
	Crashed,
};

#define VQ_MAX_LISTEN 64
#define VQ_INVALID_SOCKET (-1)

/* The supervisor's state (vqmaster.cpp). */
extern int	listen_sockets[VQ_MAX_LISTEN];
extern char extra_session_options[1024];
extern bool send_stop;
extern SupervisorStateKind SupervisorState;
extern ShutdownKind ShutdownMode;
extern bool crash_pending;
extern StartupStatusKind StartupProcessStatus;
extern bool normal_running;
extern bool launcher_needs_signal;
extern bool launcher_start_requested;
extern ChildRecord *child_list;

/* Process ids of the auxiliary children by kind, 0 when not running. */
extern pid_t aux_child_pids[kAuxChildKinds];

inline pid_t &
aux_pid(ChildKind kind)
{
	return aux_child_pids[static_cast<int>(kind)];
}

/* What an end of a child of the kind other than with status 0 means, and who handles it. */
enum class ChildExit : int32
{
	CrashUnlessZero,			/* any other status is a crash */
	CrashUnlessZeroOrOne,		/* 1 is an orderly end too */
	LoggedOnly,					/* outside shared memory: the end is logged, never a crash */
	StartupEnd,					/* the start-up process: its end moves the state */
	CheckpointerEnd,			/* only the end after the shutdown checkpoint is no crash */
	SessionEnd,					/* a session-type child with a child record */
	WorkerEnd,					/* a registered worker's process */
};

/* When a child of the kind that ended is started again by its exit. */
enum class ChildRestart : int32
{
	No,							/* by the server loop, if at all */
	WhileRunning,				/* at once while the server runs normally */
	AtOnce,						/* at once in every state, before its end is logged */
};

/* In which states the server loop starts an auxiliary child of the kind that is not running. */
enum class ChildRuns : int32
{
	OnRequest,					/* never by the loop: started when asked for */
	WithLoggingCollector,		/* in every state while logging_collector is on */
	FromRecovery,				/* from the start of recovery through normal running */
	WhenRunning,				/* in normal running */
};

/* The one row of each child kind. */
struct ChildKindRow
{
	ChildKind	kind;
	/* First argument of the child; a role ending in '=' takes a suffix. */
	const char *role;
	/* The "-x" type of an auxiliary process of "--forkboot"; NotAnAuxProcess otherwise. */
	AuxProcType boot_type;
	/* The process in the log lines about its end. */
	const char *name;
	/* The process in "could not fork %s: %m". */
	const char *fork_name;
	/* Whether the child maps the shared segment at its start. */
	bool		attaches_shmem;
	/*
	 * Every child closes the listen sockets it may hold at its start; the
	 * log collector keeps its pipe's read end.
	 */
	bool		keeps_log_pipe;
	/* Whether the child is told to quit after a crash and at an immediate shutdown. */
	bool		told_to_quit;
	/* Whether it must have ended before the shutdown checkpoint is written. */
	bool		ends_before_checkpoint;
	ChildExit	exit;
	ChildRestart restart;
	ChildRuns	runs;
	/* Starts an auxiliary child that is no "--forkboot" process: its pid or 0. */
	int			(*start) (void);
	/* The child's own part after the common start; never returns. */
	void		(*run) (int argc, char *argv[], Port *port);
};

extern const ChildKindRow kChildKindRows[kChildKindCount];

inline const ChildKindRow &
child_kind_row(ChildKind kind)
{
	return kChildKindRows[static_cast<int>(kind)];
}

/*
 * What the supervisor's exit handling and state machine do to the world
 * outside its own state: signal a process, start an auxiliary child, make
 * shared memory afresh after a crash, ask about and cancel an online
 * backup, end the supervisor.  The server's own acts on processes and
 * files; the unit tests install one that records, so that scripted child
 * exits drive the state machine without processes.
 */
class SupervisorActions
{
public:
	virtual ~SupervisorActions() = default;
	virtual void signal(pid_t pid, int signo);
	/* Its pid, or 0 when none was started. */
	virtual pid_t start(ChildKind kind);
	virtual void reinitialize_shared_memory();
	virtual bool backup_in_progress();
	virtual void cancel_backup();
	vq_attribute_noreturn virtual void exit(int status);
};

/* The actions in effect; the server's own unless a test installed others. */
extern SupervisorActions *supervisor_actions;

/* The supervisor's random numbers (31 bits) and the password salt of a new connection. */
extern long supervisor_random(void);
extern void choose_password_salt(char salt[4]);
extern AdmissionState connection_admission_state(void);

/* Ends the supervisor with the status (its exit callbacks run). */
vq_attribute_noreturn extern void ExitVqmaster(int status);

/* Child start (vqmaster_child.cpp). */
extern pid_t internal_forkexec(int argc, char *argv[], Port *port);
/* Starts the auxiliary child of the kind the server's own way: its pid, or 0. */
extern pid_t start_aux_child(ChildKind kind);

/* Starts the auxiliary child of the kind through the actions in effect and keeps its pid. */
inline void
start_aux(ChildKind kind)
{
	aux_pid(kind) = supervisor_actions->start(kind);
}

/* SIGUSR1 (vqmaster.cpp): the requests children left in the supervisor-signal area. */
extern void sigusr1_handler(int signo);

/*
 * Held by each of the supervisor's signal handlers while it works: the
 * supervisor's signals stay blocked, so that no other handler runs inside
 * it (a wait inside a handler would otherwise run the queued ones, and a
 * child's exit could then restart the server in the middle of a restart).
 * The handlers queued meanwhile run after it, when the mask is restored.
 */
class VqmasterHandlerBlock
{
public:
	VqmasterHandlerBlock() : saved_(wqsigsetmask(SignalMaskBlocked)) {}
	~VqmasterHandlerBlock() { wqsigsetmask(saved_); }
	VqmasterHandlerBlock(const VqmasterHandlerBlock &) = delete;
	VqmasterHandlerBlock &operator=(const VqmasterHandlerBlock &) = delete;

private:
	int			saved_;
};

/* Exits and the state machine (vqmaster_exits.cpp). */
extern void reaper(int signo);
/* One ended child, by its kind (reaper calls it for each, then the state machine). */
extern void handle_child_exit(pid_t pid, int exitstatus);
extern void pmdie(int signo);
extern void VqmasterStateMachine(void);
/*
 * Starts each auxiliary child that the state calls for and that is not
 * running (the server loop calls it on every pass; so does the end of
 * recovery).
 */
extern void start_children_for_state(void);
extern void HandleChildCrash(pid_t pid, int exitstatus, const char *procname);
extern void LogChildExit(int lev, const char *procname, pid_t pid, int exitstatus);
extern void signal_child(pid_t pid, int signo);
extern bool SignalSomeChildren(int signo, int target);
extern int	count_children(int target);
/* Puts a started child's record at the head of the child list. */
extern void add_child_record(ChildRecord *child);
extern void SignalUnconnectedWorkers(int signo);
/* Milliseconds until children told to quit are due to be killed (0: now); -1 when none are. */
extern long quit_grace_remaining_ms(void);
/* SIGKILL, with a log line, to each child told to quit that outlived the grace period. */
extern void kill_children_past_quit_grace(void);

/* The shared cancel-key array and the session child's start (backend_startup.cpp). */
extern ChildRecord *ShmemBackendArray;
extern void cancel_array_add(const ChildRecord *child);
extern void cancel_array_remove(const ChildRecord *child);
extern void BackendInitialize(Port *port);
vq_attribute_noreturn extern void BackendRun(Port *port);
extern int	ProcessStartupPacket(Port *port, bool SSLdone);

#endif /* VQ_VQMASTER_VQMASTER_INTERNAL_H */
