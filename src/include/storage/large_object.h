/*
 * large_object.h
 *	  Large objects: byte strings of up to 4398046509056 bytes stored as
 *	  2048-byte pages, one vq_largeobject row per page, whose existence and
 *	  owner are the object's vq_largeobject_metadata row.
 *
 * The inv_ routines work on an open handle and check neither privileges
 * nor the handle's open mode: the SQL functions (libwq/be_fsstubs.cpp) do.
 * A page that was never written is a hole and reads as zeros; a page shorter
 * than 2048 bytes is the last one or is followed by bytes that read as zeros.
 * A handle opened for writing reads the catalog as of now (SnapshotNow); a
 * read-only one keeps the active snapshot of its opening, registered with
 * the top-level transaction until it is closed or the transaction ends.
 */
#ifndef VQ_STORAGE_LARGE_OBJECT_H
#define VQ_STORAGE_LARGE_OBJECT_H

#include "c.h"


struct SnapshotData;

/* Bytes of one page row. */
constexpr int LOBLKSIZE = 2048;
/* The largest object and the largest offset: 2147483647 pages. */
constexpr int64 MAX_LARGE_OBJECT_SIZE = int64{INT32_MAX} * LOBLKSIZE;

/* Open modes of inv_open (and of lo_open): write includes reading and wins over read. */
constexpr int INV_WRITE = 0x00020000;
constexpr int INV_READ = 0x00040000;

/* Flags of a handle. */
constexpr int IFS_RDLOCK = 1 << 0;		/* opened for reading */
constexpr int IFS_WRLOCK = 1 << 1;		/* opened for writing */
constexpr int IFS_RD_PERM_OK = 1 << 2;	/* read privilege already verified */
constexpr int IFS_WR_PERM_OK = 1 << 3;	/* write privilege already verified */

/* One open large object, allocated in the context inv_open was given. */
struct LargeObjectHandle
{
	Oid			id;				/* the object */
	SnapshotData *snapshot;		/* SnapshotNow for writing, else registered */
	SubTransactionId subid;		/* the subtransaction that opened it */
	int64		offset;			/* current position */
	int			flags;			/* IFS_ bits */
};

/* A new large object owned by the current user (0: an OID is chosen); its OID. */
extern Oid	inv_create(Oid lobjId);
/* Opens the object with INV_WRITE and/or INV_READ; the handle lives in mcxt. */
extern LargeObjectHandle *inv_open(Oid lobjId, int flags, MemoryContext mcxt);
/* Releases the handle's snapshot and frees it. */
extern void inv_close(LargeObjectHandle *obj_desc);
/* Drops the object with its pages through the dependency machinery; 1. */
extern int	inv_drop(Oid lobjId);
/* whence 0 (from the start), 1 (from the position), 2 (from the end); the new position. */
extern int64 inv_seek(LargeObjectHandle *obj_desc, int64 offset, int whence);
extern int64 inv_tell(LargeObjectHandle *obj_desc);
/* Bytes read at the position (short at the end of the last page); holes read as zeros. */
extern int	inv_read(LargeObjectHandle *obj_desc, char *buf, int nbytes);
/* Writes at the position, leaving a hole before it when it lies beyond the end. */
extern int	inv_write(LargeObjectHandle *obj_desc, const char *buf, int nbytes);
/* Cuts or extends the object to len bytes; a page exists at len afterwards. */
extern void inv_truncate(LargeObjectHandle *obj_desc, int64 len);

/* At transaction end: closes (at commit) and forgets the catalog relations kept open. */
extern void close_lo_relation(bool isCommit);

/* The descriptor table of the SQL functions at transaction and subtransaction end. */
extern void AtEOXact_LargeObject(bool isCommit);
extern void AtEOSubXact_LargeObject(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);

#endif							/* VQ_STORAGE_LARGE_OBJECT_H */
