/*
 * rmgr_standins.cpp
 *	  Stand-ins for the replay and describe routines of resource managers
 *	  whose subsystems are not built yet.
 *
 * No record of these resource managers can be replayed yet: a stand-in
 * redo routine stops replay with the PANIC the real routine gives for a
 * record kind it does not know, rather than skipping a change.  A
 * stand-in describe routine says only that it does not know the record.
 * Each subsystem replaces its routines with its own and deletes its line
 * here.
 */
#include "vortaq.h"

#include "access/rmgr_standins.h"
#include "access/rmgrdesc.h"
#include "access/xlogrecord.h"

/* stand-in [rmgr-redo-stand-ins] until the resource managers' own subsystems */
#define REDO_STAND_IN(prefix) \
	void \
	prefix##_redo(WalPosition lsn, WalRecordHeader *record) \
	{ \
		(void) lsn; \
		elog(PANIC, #prefix "_redo: unknown op code %u", record->xl_info & ~XLR_INFO_MASK); \
	}

/* stand-in [rmgr-desc-stand-ins] until the index method SP-GiST */
#define DESC_STAND_IN(prefix) \
	void \
	prefix##_desc(StringInfo buf, uint8 xl_info, char *rec) \
	{ \
		(void) xl_info; \
		(void) rec; \
		appendStringInfoString(buf, "UNKNOWN"); \
	}

/* Resource managers with start-up and clean-up routines: nothing to prepare or finish. */
#define STARTUP_CLEANUP_STAND_IN(prefix) \
	void prefix##_xlog_startup(void) {} \
	void prefix##_xlog_cleanup(void) {}

REDO_STAND_IN(standby)
REDO_STAND_IN(spg)

DESC_STAND_IN(spg)

STARTUP_CLEANUP_STAND_IN(spg)
