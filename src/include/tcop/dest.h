/*
 * dest.h
 *	  Where the output of a session goes, and the messages that frame each
 *	  command on the wire.
 *
 * A destination receiver takes the rows of a query: its start-up
 * operation (begin_rows) is called once before the first row, its receive
 * operation (accept_row) once per row, its shut-down (end_rows) once after
 * the last, and destroy when the receiver is no longer needed.
 * CreateDestReceiver makes one for each destination kind; the do-nothing,
 * debug and query-interface receivers are static records whose shut-down
 * and destroy do nothing, the others are allocated by their constructors.
 *
 * whereToSendOutput tells the error reporter and the server log whether
 * there is a client to talk to: a normal session sends to its remote client,
 * single-user and bootstrap processes print to standard output, and a
 * session whose client is gone sends nothing.
 */
#ifndef VQ_TCOP_DEST_H
#define VQ_TCOP_DEST_H

#include "c.h"

enum DestKind : int32
{
	DestNone = 0,				/* results are discarded */
	DestDebug = 1,				/* single-user mode: standard output */
	DestRemote = 2,				/* the remote client */
	DestRemoteExecute = 3,		/* the client, for an extended-protocol Execute */
	DestSPI = 4,				/* the in-process query interface */
	DestTuplestore = 5,			/* a tuple store */
	DestIntoRel = 6,			/* CREATE TABLE AS, SELECT INTO */
	DestCopyOut = 7,			/* COPY OUT of a query */
	DestSQLFunction = 8,		/* an SQL-language function */
	DestTransientRel = 9,		/* REFRESH MATERIALIZED VIEW */
};
static_assert(sizeof(DestKind) == 4, "DestKind is a 32-bit value");

struct TupleTableSlot;
struct TupleDescData;

/* The head of every destination receiver; kinds with state extend it. */
struct DestReceiver
{
	void		(*accept_row) (TupleTableSlot *slot, DestReceiver *self);	/* one row */
	void		(*begin_rows) (DestReceiver *self, int operation, TupleDescData *typeinfo);
	void		(*end_rows) (DestReceiver *self);
	void		(*destroy) (DestReceiver *self);
	DestKind	dest_kind;
};

/* The do-nothing receiver (kind DestNone). */
extern DestReceiver *None_Receiver;

/* A receiver of the kind; a kind outside 0 to 9 gets the do-nothing receiver. */
extern DestReceiver *CreateDestReceiver(DestKind dest);

/* Room for a command's completion tag, terminator included. */
#define COMPLETION_TAG_BUFSIZE 64

/*
 * The messages around a command, for the client kinds (DestRemote and
 * DestRemoteExecute) only: BeginCommand sends nothing; EndCommand queues
 * the completion tag ('C'); NullCommand the empty-query response ('I',
 * one zero byte under protocols before 3); ReadyForQuery queues 'Z' (with
 * the transaction status byte under protocol 3, empty under 2, nothing
 * under 1) and flushes all output.
 */
extern void BeginCommand(const char *commandTag, DestKind dest);
extern void EndCommand(const char *commandTag, DestKind dest);
extern void NullCommand(DestKind dest);
extern void ReadyForQuery(DestKind dest);

/*
 * The session's destination.  A process starts as a standalone one
 * (DestDebug); a session sets DestRemote once its client is connected, and
 * DestNone once the client is gone.
 */
extern DestKind whereToSendOutput;

#endif /* VQ_TCOP_DEST_H */
