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
#include "access/xlogrecord_header.h"
#include "common/relpath.h"
#include "lib/stringinfo.h"


/* The routines of one resource manager; the last four may be absent. */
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

	/*
	 * Replay is removing or truncating a relation's file: forget the work
	 * left incomplete in its blocks from nblocks on, which clean-up must not
	 * try to finish in pages that are gone.  A relNode of InvalidOid stands
	 * for every relation of the database dbNode in tablespace spcNode (in
	 * every tablespace when spcNode is InvalidOid too).
	 */
	void		(*rm_forget) (RelFileNode rnode, BlockNumber nblocks);
};

extern const RmgrData RmgrTable[RM_MAX_ID + 1];

/*
 * The PANIC of a redo routine that meets a record kind it does not know:
 * "<routine>: unknown op code <code>".  A record passes its checksum before
 * it is replayed, so such a kind was written by a newer build (a standby's
 * primary updated first); the report says so and that this server must be
 * updated to go on.
 */
[[noreturn]] extern void RedoUnknownOpCode(const char *routine, unsigned code);

#endif /* VQ_ACCESS_RMGR_H */
