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
#include "utils/portal.h"

struct DestReceiver;
enum DestKind : int32;
struct TupleTableSlot;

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
