/*
 * printtup.h
 *	  The destination receiver that formats query result rows for the
 *	  client (row description 'T' and one data row per row, in the forms of
 *	  protocol 3 and of the older protocol 2), and the debug receiver of
 *	  single-user mode that prints rows to standard output.
 */
#ifndef VQ_ACCESS_PRINTTUP_H
#define VQ_ACCESS_PRINTTUP_H

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "tcop/dest.h"
#include "utils/portal.h"

/* How one column goes out. */
struct ColumnOutputInfo
{
	Oid			typoutput;		/* text output function */
	Oid			typsend;		/* binary send function */
	bool		typisvarlena;
	int16		format;			/* 0 text, 1 binary */
	FunctionLookupInfo finfo;	/* the chosen function */
};

struct RowPrinterState
{
	DestReceiver pub;			/* the receiver head */
	Portal		portal;
	bool		sendDescrip;	/* send 'T' at start-up */
	TupleDesc	attrinfo;		/* the descriptor the columns were prepared for */
	int			nattrs;
	ColumnOutputInfo *myinfo;
	MemoryContext tmpcontext;	/* "printtup": reset after each row */
	MemoryContext rowbuf_context;	/* where rowbuf lives, outside the row context */
	StringInfoData rowbuf;		/* a data row's message, kept from row to row */
};

extern DestReceiver *printtup_create_DR(DestKind dest);
extern void SetRemoteDestReceiverParams(DestReceiver *self, Portal portal);
extern void SendRowDescriptionMessage(TupleDesc typeinfo, List *targetlist, const int16 *formats);

/*
 * The debug receiver: a header or a row is formatted whole and written to
 * standard output at once.  Through the receiver (self set) the columns'
 * output functions are looked up once, at start-up; called without it
 * (self null) debugtup looks them up for every value.
 */
extern void debugStartup(DestReceiver *self, int operation, TupleDesc typeinfo);
extern void debugtup(TupleTableSlot *slot, DestReceiver *self);

#endif							/* VQ_ACCESS_PRINTTUP_H */
