/*
 * combocid.h
 *	  Combo command ids: one 32-bit command-id field of a tuple header
 *	  standing for both the inserting and the deleting command of a tuple
 *	  that one transaction created and then deleted.
 *
 * A header whose flag word has the combo bit holds an index into this
 * process's array of (cmin, cmax) pairs instead of a command id.  The pairs
 * live until the end of the transaction; other transactions never need
 * them (they cannot see the tuple, or it is dead to them anyway).
 */
#ifndef VQ_UTILS_COMBOCID_H
#define VQ_UTILS_COMBOCID_H

#include "c.h"

#include "access/htup.h"

/* The inserting and the deleting command of the tuple. */
extern CommandId HeapTupleHeaderGetCmin(HeapTupleHeader tuple);
extern CommandId HeapTupleHeaderGetCmax(HeapTupleHeader tuple);

/*
 * The command-id field a deletion by cmax should store: a combo id when
 * this transaction also inserted the tuple (*made_combo true), else cmax.
 */
extern void HeapTupleHeaderAdjustCmax(HeapTupleHeader tuple, CommandId *cmax, bool *made_combo);

/* At transaction end: forgets every pair. */
extern void AtEOXact_ComboCid(void);

#endif /* VQ_UTILS_COMBOCID_H */
