/*
 * xid.h
 *	  Transaction and command identifiers as SQL values.
 */
#ifndef VQ_UTILS_XID_H
#define VQ_UTILS_XID_H

#include "c.h"

/*
 * Orders two TransactionIds (pointed to, as qsort passes them) as plain
 * unsigned numbers, not circularly: -1, 0 or 1.
 */
extern int	xidComparator(const void *arg1, const void *arg2);

#endif							/* VQ_UTILS_XID_H */
