/*
 * proc.h
 *	  The shared-memory record of a server process (VQPROC).
 *
 * Every process that can take locks owns one such record; through it other
 * processes see its identity and its transaction.  Only the fields read so
 * far are declared: the backend id and the local transaction id, which
 * together form the virtual transaction id "%d/%u" shown in the server log,
 * and the process latch.
 */
#ifndef VQ_STORAGE_PROC_H
#define VQ_STORAGE_PROC_H

#include "c.h"

#include "storage/latch.h"

/* Slot number of a process in the shared invalidation queue (1 .. MaxBackends). */
typedef int32 BackendId;

#define InvalidBackendId (-1)

struct VQPROC
{
	LocalTransactionId lxid;	/* local id of the current transaction, 0 none */
	BackendId	backendId;		/* InvalidBackendId until the process has one */
	Latch		procLatch;		/* the process's own latch; timeouts set it */
};

/* This process's record; none until the process has one. */
extern VQPROC *MyProc;

#endif /* VQ_STORAGE_PROC_H */
