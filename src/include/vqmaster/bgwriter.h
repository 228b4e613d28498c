/*
 * bgwriter.h
 *	  The background writer, which writes dirty shared buffers ahead of
 *	  need.
 */
#ifndef VQ_VQMASTER_BGWRITER_H
#define VQ_VQMASTER_BGWRITER_H

#include "c.h"

/* Main routine of the background writer (auxiliary process type 3); never returns. */
vq_attribute_noreturn extern void BackgroundWriterMain(void);

#endif /* VQ_VQMASTER_BGWRITER_H */
