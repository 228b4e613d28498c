/*
 * walwriter.h
 *	  The WAL writer, which writes and flushes WAL in the background.
 */
#ifndef VQ_VQMASTER_WALWRITER_H
#define VQ_VQMASTER_WALWRITER_H

#include "c.h"

/* Main routine of the WAL writer (auxiliary process type 5); never returns. */
vq_attribute_noreturn extern void WalWriterMain(void);

#endif /* VQ_VQMASTER_WALWRITER_H */
