/*
 * tid.h
 *	  The row-locator type tid and the process's last stored row.
 */
#ifndef VQ_UTILS_TID_H
#define VQ_UTILS_TID_H

#include "storage/itemptr.h"

/* Records the locator of the row this process stored last. */
extern void setLastTid(const ItemPointerData *tid);

/* The locator recorded by setLastTid; invalid (zeros) before the first. */
extern const ItemPointerData *lastTid(void);

#endif							/* VQ_UTILS_TID_H */
