/*
 * clog.h
 *	  The commit log: two status bits per transaction id in "vq_clog".
 */
#ifndef VQ_ACCESS_CLOG_H
#define VQ_ACCESS_CLOG_H

#include "c.h"

/* At cluster creation: zeroes page 0 and writes it. */
extern void BootStrapCLOG(void);

#endif /* VQ_ACCESS_CLOG_H */
