/*
 * vq_remove_rows.h
 *	  Deleting catalog rows by the removal routines of the object classes:
 *	  the row of an object found by its OID, and the rows a key finds.
 *	  The dependency walk calls those routines once per dropped object.
 *	  Also the one writer of the catalogs that keep one text per key
 *	  (comments and security labels).
 */
#ifndef VQ_COMMANDS_VQ_REMOVE_ROWS_H
#define VQ_COMMANDS_VQ_REMOVE_ROWS_H

#include "c.h"
#include "access/htup.h"
#include "access/skey.h"
#include "storage/lock.h"

/*
 * Deletes the row of the catalog whose OID is objectId, found through the
 * catalog's OID index; no such row is the internal error missingFormat
 * (with the OID for its one %u).  With keepCopy the deleted row comes back
 * as a copy (for callers that still need its columns), else null.
 */
extern HeapTuple vq_remove_row_by_oid(Oid catalogId, Oid oidIndexId, Oid objectId, const char *missingFormat,
									  bool keepCopy = false);

/*
 * Deletes the row as vq_remove_row_by_oid does, then has the cache entry
 * of the relation its Oid column relidColumn names rebuilt (that entry
 * carries the row: a trigger, a rule).
 */
extern void vq_remove_relation_part(Oid catalogId, Oid oidIndexId, Oid objectId, const char *missingFormat,
									AttrNumber relidColumn);

/*
 * Deletes the row the system cache cacheId finds by objectId; no such row
 * is the internal error missingFormat.
 */
extern void vq_remove_cached_row(Oid catalogId, int cacheId, Oid objectId, const char *missingFormat);

/* Deletes every row of the catalog the index scan with those keys returns; their number. */
extern long vq_remove_rows_by_key(Oid catalogId, Oid indexId, int nkeys, ScanKey keys);

/*
 * Stores, replaces or removes the one row of the catalog whose key is the
 * equality keys on its first nkeys columns, in order, found through the
 * unique index indexId: the row is {key values, text}, text being the
 * column after the key and the catalog's last.  With a null text the row
 * goes (when there is one); otherwise it is inserted or its text replaced.
 * The catalog is closed with closeLock: RowExclusiveLock releases the
 * lock, NoLock keeps it to the end of the transaction.
 */
extern void vq_store_keyed_text(Oid catalogId, Oid indexId, int nkeys, const ScanKeyData *keys, const char *text,
								LOCKMODE closeLock);

#endif							/* VQ_COMMANDS_VQ_REMOVE_ROWS_H */
