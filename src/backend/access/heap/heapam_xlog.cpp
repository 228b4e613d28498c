/*
 * heapam_xlog.cpp
 *	  Heap WAL records written outside the heap's data operations: a whole
 *	  page logged as it is.
 */
#include "vortaq.h"

#include "access/heapam_xlog.h"
#include "utils/elog.h"

WalPosition log_newpage(RelFileNode *, ForkId, BlockNumber, Page) { elog(ERROR, "log_newpage is not available yet"); return 0; }
WalPosition log_newpage_buffer(Buffer) { elog(ERROR, "log_newpage_buffer is not available yet"); return 0; }
