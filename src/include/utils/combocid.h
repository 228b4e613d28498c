/*
 * combocid.h
 *	  Combo command ids: one command id in a tuple header that stands for
 *	  the inserting and the deleting command of the same transaction.
 */
#ifndef VQ_UTILS_COMBOCID_H
#define VQ_UTILS_COMBOCID_H

#include "c.h"

/* End of the transaction: forgets every combo id. */
extern void AtEOXact_ComboCid(void);

#endif /* VQ_UTILS_COMBOCID_H */
