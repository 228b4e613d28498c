/*
 * vq_largeobject_rows.h
 *	  The rows of large objects: creating one, dropping one with its data
 *	  pages, and whether one exists.
 */
#ifndef VQ_CATALOG_VQ_LARGEOBJECT_ROWS_H
#define VQ_CATALOG_VQ_LARGEOBJECT_ROWS_H

#include "c.h"

/* A new large object owned by the current user, with the OID wanted (0: one is assigned); its OID. */
extern Oid	LargeObjectCreate(Oid loid);
/* Deletes the large object's metadata row and its data pages; "large object %u does not exist" without one. */
extern void LargeObjectDrop(Oid loid);
/* Whether a large object of that OID exists (it has a metadata row). */
extern bool LargeObjectExists(Oid loid);
/* The same as the snapshot sees it. */
struct SnapshotData;
extern bool LargeObjectExistsInSnapshot(Oid loid, SnapshotData *snapshot);

#endif							/* VQ_CATALOG_VQ_LARGEOBJECT_ROWS_H */
