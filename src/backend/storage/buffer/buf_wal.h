/*
 * buf_wal.h
 *	  TEMPORARY: the WAL calls of the buffer manager until the WAL stream
 *	  is merged.
 */
#ifndef VQ_BUF_WAL_H
#define VQ_BUF_WAL_H

#include "c.h"
#include "storage/bufmgr.h"

extern void XLogFlush(uint64 record);
extern bool XLogNeedsFlush(uint64 record);
extern uint64 XLogSaveBufferForHint(Buffer buffer, bool buffer_std);

#endif
