/*
 * xloginsert.cpp
 *	  Appending records to the write-ahead log.
 */
#include "vortaq.h"

#include "access/xloginsert.h"
#include "utils/elog.h"

WalPosition XLogInsert(RmgrId, uint8, WalRecordPiece *) { elog(ERROR, "XLogInsert is not available yet"); return 0; }
WalPosition XLogSaveBufferForHint(Buffer, bool) { elog(ERROR, "XLogSaveBufferForHint is not available yet"); return 0; }
