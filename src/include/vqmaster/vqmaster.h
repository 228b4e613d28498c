/*
 * vqmaster.h
 *	  The supervisor process and the state it hands to its children.
 */
#ifndef VQ_VQMASTER_VQMASTER_H
#define VQ_VQMASTER_VQMASTER_H

#include "c.h"

#include <sys/types.h>

/*
 * True while a session is authenticating its client; meanwhile only reports
 * of level ERROR and above reach the client, so that nothing is told to a
 * client that has not proved who it is.
 */
extern bool ClientAuthInProgress;

/* When the supervisor started (TimestampTz); children get it in their parameter block. */
extern int64 VqmasterStartTime;

/*
 * In a child: closes the supervisor's listen sockets it may hold (none is
 * inherited here, so this only forgets them).  The log collector passes
 * true to keep the read end of its pipe.
 */
extern void CloseVqmasterPorts(bool am_syslogger);

/*
 * The shared cancel-key array (one entry per child slot), made with the
 * rest of shared memory.
 */
extern Size ShmemBackendArraySize(void);
extern void ShmemBackendArrayAllocation(void);

/*
 * Each child slot also records when the latest cancel request for its
 * process reached the server (nanoseconds of CLOCK_REALTIME, the kernel's
 * arrival stamp; 0 for none).  The request's child notes it before it
 * signals; the session takes it (clearing it) when it acts on SIGINT, and
 * drops a request that arrived before its statement did: that request was
 * meant for an earlier statement, however late its child got to it.
 * vq_cancel_backend notes the time it signals.
 */
extern void vq_note_cancel_request(pid_t pid, int64 arrived_at);
extern int64 vq_take_cancel_request(void);

struct Port;

/*
 * The kinds of the supervisor's children.  The auxiliary kinds come first:
 * at most one process of each runs, and the supervisor keeps its process
 * id by kind.  Each kind has one row in the supervisor's table of kinds
 * (vqmaster_child.cpp), which says how it starts and what its end means.
 */
enum class ChildKind : int32
{
	Logger,
	Startup,
	Checkpointer,
	BgWriter,
	WalWriter,
	WalReceiver,
	AutovacLauncher,
	StatsCollector,
	Archiver,
	/* Session-type children: many of each, each with a child record. */
	Session,
	AutovacWorker,
	BgWorker,
};

constexpr int kAuxChildKinds = static_cast<int>(ChildKind::Session);
constexpr int kChildKindCount = static_cast<int>(ChildKind::BgWorker) + 1;

/*
 * Starts a child of the kind: its role argument (with `role_suffix`
 * appended), the slot of the parameter block, then `extra` when given; the
 * connection of a session child in `port`.  Its process id, or 0 after
 * "could not fork <kind>: %m" was logged (errno is kept).
 */
extern pid_t vq_start_child(ChildKind kind, const char *role_suffix = nullptr,
							const char *extra = nullptr, Port *port = nullptr);

/*
 * The supervisor: parses the server options, loads the configuration,
 * locks the data directory, opens the listen sockets, creates shared
 * memory and runs the server loop.  Ends the process with its exit status.
 */
vq_attribute_noreturn extern void VqmasterMain(int argc, char *argv[]);

/*
 * Entry of a child process of a running supervisor, chosen by a first
 * argument that begins with "--fork"; never returns.
 */
vq_attribute_noreturn extern void SubVqmasterMain(int argc, char *argv[]);


#endif /* VQ_VQMASTER_VQMASTER_H */
