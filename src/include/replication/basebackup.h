/*
 * basebackup.h
 *	  BASE_BACKUP on a replication connection: the data directory and each
 *	  tablespace as a tar stream over COPY OUT, framed by a non-exclusive
 *	  online backup, optionally followed by the WAL that makes it consistent.
 */
#ifndef VQ_REPLICATION_BASEBACKUP_H
#define VQ_REPLICATION_BASEBACKUP_H

#include "replication/replnodes.h"

/* Runs the whole command; the caller sends the final "SELECT". */
extern void SendBaseBackup(ReplBaseBackup *cmd);

/*
 * Fills the 512-byte tar header h of one member.  A name of 100 bytes or
 * more is split at a '/' into the ustar prefix and name fields; a name that
 * still does not fit, or a link target of 100 bytes or more, is an ERROR
 * naming the file.
 */
extern void write_tar_header(char *h, const char *filename, const char *linktarget, uint64 size,
							 mode_t mode, uid_t uid, gid_t gid, int64 mtime);

#endif /* VQ_REPLICATION_BASEBACKUP_H */
