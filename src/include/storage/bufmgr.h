/*
 * bufmgr.h
 *	  The buffer manager: for now only the count of local buffers that the
 *	  check hook of temp_buffers reads.
 */
#ifndef VQ_STORAGE_BUFMGR_H
#define VQ_STORAGE_BUFMGR_H

#include "c.h"

/* Local buffers this session has created (0 until a temporary table is touched). */
extern int	NLocBuffer;

/* A shared (positive) or local (negative) buffer number; 0 is none. */
typedef int Buffer;

/* Drops one pin of the buffer and forgets it from CurrentResourceOwner. */
extern void ReleaseBuffer(Buffer buffer);
/* WARNING describing a pin still held at commit. */
extern void PrintBufferLeakWarning(Buffer buffer);

#endif /* VQ_STORAGE_BUFMGR_H */
