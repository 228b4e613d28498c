/*
 * rmgr.cpp
 *	  The resource-manager table: for each id stored in WAL records, the
 *	  name and the routines that replay and describe its records.
 */
#include "vortaq.h"

#include "access/clog.h"
#include "access/gin.h"
#include "access/gist_private.h"
#include "access/hash.h"
#include "access/heapam_xlog.h"
#include "access/multixact.h"
#include "access/nbtree.h"
#include "access/rmgr.h"
#include "access/rmgrdesc.h"
#include "access/spgist_private.h"
#include "access/xact.h"
#include "access/xlog_redo.h"
#include "catalog/storage.h"
#include "commands/dbcommands.h"
#include "commands/sequence.h"
#include "commands/tablespace.h"
#include "storage/standby.h"
#include "utils/elog.h"
#include "utils/relmapper.h"

/* In the order of the ids. */
const RmgrData RmgrTable[RM_MAX_ID + 1] = {
	/* RM_XLOG_ID */ {"XLOG", xlog_redo, xlog_desc, nullptr, nullptr, nullptr},
	/* RM_XACT_ID */ {"Transaction", xact_redo, xact_desc, nullptr, nullptr, nullptr},
	/* RM_SMGR_ID */ {"Storage", smgr_redo, smgr_desc, nullptr, smgr_redo_cleanup, nullptr},
	/* RM_CLOG_ID */ {"CLOG", clog_redo, clog_desc, nullptr, nullptr, nullptr},
	/* RM_DBASE_ID */ {"Database", dbase_redo, dbase_desc, nullptr, nullptr, nullptr},
	/* RM_TBLSPC_ID */ {"Tablespace", tblspc_redo, tblspc_desc, nullptr, nullptr, nullptr},
	/* RM_MULTIXACT_ID */ {"MultiXact", multixact_redo, multixact_desc, nullptr, nullptr, nullptr},
	/* RM_RELMAP_ID */ {"RelMap", relmap_redo, relmap_desc, nullptr, nullptr, nullptr},
	/* RM_STANDBY_ID */ {"Standby", standby_redo, standby_desc, nullptr, nullptr, nullptr},
	/* RM_HEAP2_ID */ {"Heap2", heap2_redo, heap2_desc, nullptr, nullptr, nullptr},
	/* RM_HEAP_ID */ {"Heap", heap_redo, heap_desc, nullptr, nullptr, nullptr},
	/* RM_BTREE_ID */ {"Btree", btree_redo, btree_desc, nullptr, nullptr, nullptr},
	/* RM_HASH_ID */ {"Hash", hash_redo, hash_desc, nullptr, nullptr, nullptr},
	/* RM_GIN_ID */ {"Gin", gin_redo, gin_desc, gin_xlog_startup, gin_xlog_cleanup, gin_safe_restartpoint,
					   gin_xlog_forget},
	/* RM_GIST_ID */ {"Gist", gist_redo, gist_desc, gist_xlog_startup, gist_xlog_cleanup, nullptr},
	/* RM_SEQ_ID */ {"Sequence", seq_redo, seq_desc, nullptr, nullptr, nullptr},
	/* RM_SPGIST_ID */ {"SPGist", spg_redo, spg_desc, spg_xlog_startup, spg_xlog_cleanup, nullptr},
};

// Ends replay for a redo routine that meets a record kind it has no case for. The caller passes
// its own name, which becomes the message prefix, and the op code as a plain number; nothing is
// masked here, so any flag bits the caller leaves in the code are printed with it. The code is
// shown in decimal: a call with "heap_redo" and 0x70 reports "heap_redo: unknown op code 112",
// which has to be converted before it is compared with constants written in hex.
void
RedoUnknownOpCode(const char *routine, unsigned code)
{
	// PANIC rather than a warning, because later WAL records assume that the changes of earlier
	// ones are in place: passing over one unknown record would let replay go on over data that
	// lacks its change. Control does not come back from a PANIC, so nothing placed after this
	// report would run.
	ereport(PANIC,
			(errmsg_internal("%s: unknown op code %u", routine, code),
			 errdetail("The record was written by a newer build of the server than this one; on a standby, "
					   "its primary runs a newer build."),
			 errhint("Update this server to the build that wrote the record (or a later one) to go on: "
					 "replay stops at this record on every start until then.  Standbys are updated before "
					 "their primary.")));
}
