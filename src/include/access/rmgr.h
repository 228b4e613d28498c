/*
 * rmgr.h
 *	  The WAL resource managers: the subsystem that wrote a record and
 *	  replays it.  The id is stored in every record header, so the numbers
 *	  are part of the log's format; RmgrTable maps an id to its routines.
 */
#ifndef VQ_ACCESS_RMGR_H
#define VQ_ACCESS_RMGR_H

#include "c.h"
#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

struct WalRecordHeader;

typedef uint8 RmgrId;

enum RmgrIds : RmgrId
{
	RM_XLOG_ID = 0,
	RM_XACT_ID = 1,
	RM_SMGR_ID = 2,
	RM_CLOG_ID = 3,
	RM_DBASE_ID = 4,
	RM_TBLSPC_ID = 5,
	RM_MULTIXACT_ID = 6,
	RM_RELMAP_ID = 7,
	RM_STANDBY_ID = 8,
	RM_HEAP2_ID = 9,
	RM_HEAP_ID = 10,
	RM_BTREE_ID = 11,
	RM_HASH_ID = 12,
	RM_GIN_ID = 13,
	RM_GIST_ID = 14,
	RM_SEQ_ID = 15,
	RM_SPGIST_ID = 16,
};

/* Ids above this are invalid in a record. */
#define RM_MAX_ID RM_SPGIST_ID

/* The routines of one resource manager; the last three may be absent. */
struct RmgrData
{
	const char *rm_name;
	/* Replays a record; lsn is the record's end position. */
	void		(*rm_redo) (WalPosition lsn, WalRecordHeader *record);
	/* Appends one line describing a record body. */
	void		(*rm_desc) (StringInfo buf, uint8 xl_info, char *rec);
	void		(*rm_startup) (void);	/* before replay */
	void		(*rm_cleanup) (void);	/* after replay */
	bool		(*rm_safe_restartpoint) (void);
};

extern const RmgrData RmgrTable[RM_MAX_ID + 1];

#endif /* VQ_ACCESS_RMGR_H */
