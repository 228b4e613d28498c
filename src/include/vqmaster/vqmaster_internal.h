/*
 * vqmaster_internal.h
 *	  What the supervisor's own files share: its process-wide state, the
 *	  record of each session-type child, the shared cancel-key array and the
 *	  routines that start children and handle their exits.
 *
 * vqmaster.cpp holds the start-up and the server loop, vqmaster_child.cpp
 * the start of a child and the child's entry, vqmaster_exits.cpp the exits,
 * crash handling and the state machine, backend_startup.cpp the session
 * child's reading of its start-up packet, bgworker.cpp the child records
 * of database-connected workers.  Nothing here is used outside those files.
 */
#ifndef VQ_VQMASTER_VQMASTER_INTERNAL_H
#define VQ_VQMASTER_VQMASTER_INTERNAL_H

#include "c.h"

#include "bootstrap/bootstrap.h"
#include "port/vq_signal.h"
#include "tcop/tcopprot.h"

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

/* Process ids of the auxiliary children, 0 when not running. */
extern pid_t startup_pid;
extern pid_t bgwriter_pid;
extern pid_t checkpointer_pid;
extern pid_t walwriter_pid;
extern pid_t walreceiver_pid;
extern pid_t autovac_launcher_pid;
extern pid_t archiver_pid;
extern pid_t stats_collector_pid;
extern pid_t logger_pid;

/* The supervisor's random numbers (31 bits) and the password salt of a new connection. */
extern long supervisor_random(void);
extern void choose_password_salt(char salt[4]);
extern AdmissionState connection_admission_state(void);

/* Ends the supervisor with the status (its exit callbacks run). */
vq_attribute_noreturn extern void ExitVqmaster(int status);

/* Child start (vqmaster_child.cpp). */
extern pid_t internal_forkexec(int argc, char *argv[], Port *port);
extern pid_t StartChildProcess(AuxProcType type);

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
extern void pmdie(int signo);
extern void VqmasterStateMachine(void);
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
