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

#endif /* VQ_STORAGE_BUFMGR_H */
