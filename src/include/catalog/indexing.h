/*
 * indexing.h
 *	  Keeping a catalog's indexes in step with the rows written to it.
 *
 * Every writer of a catalog row inserts the row's entries into all of the
 * catalog's indexes right after the heap insert or update.  A writer that
 * writes many rows opens the index set once (CatalogOpenIndexes) and
 * closes it at the end; CatalogUpdateIndexes does the three steps for one
 * row.
 */
#ifndef VQ_CATALOG_INDEXING_H
#define VQ_CATALOG_INDEXING_H

#include "c.h"

#include "access/htup.h"
#include "utils/relcache.h"

struct ResultRelInfo;

/* The open indexes of a catalog: the executor's result-relation record for it. */
typedef ResultRelInfo *CatalogIndexSet;

extern CatalogIndexSet CatalogOpenIndexes(Relation heapRel);
/* Inserts the index entries of a row just inserted or updated (none for a heap-only tuple). */
extern void CatalogIndexInsert(CatalogIndexSet indstate, HeapTuple heapTuple);
extern void CatalogCloseIndexes(CatalogIndexSet indstate);
extern void CatalogUpdateIndexes(Relation heapRel, HeapTuple heapTuple);

/*
 * The OID of the catalog row whose first column, a name, equals name, found
 * through the catalog's unique index on that column; 0 when there is none.
 */
extern Oid	vq_catalog_oid_by_name(Oid catalog, Oid nameIndex, const char *name);

#endif							/* VQ_CATALOG_INDEXING_H */
