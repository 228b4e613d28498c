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

/* Starts a supervisor child without a connection; its process id, or -1. */
extern pid_t vqmaster_forkexec(int argc, char *argv[]);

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
