/*
 * subtrans.h
 *	  The subtransaction parent map "vq_subtrans".
 */
#ifndef VQ_ACCESS_SUBTRANS_H
#define VQ_ACCESS_SUBTRANS_H

#include "c.h"

/* At cluster creation: zeroes page 0 and writes it. */
extern void BootStrapSUBTRANS(void);

#endif /* VQ_ACCESS_SUBTRANS_H */
