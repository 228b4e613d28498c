/*
 * index.h
 *	  Index maintenance in the catalogs, as far as others use it so far: the
 *	  process's record of the index being rebuilt, which catalog scans
 *	  consult so that they never read an index whose contents are replaced.
 */
#ifndef VQ_CATALOG_INDEX_H
#define VQ_CATALOG_INDEX_H

#include "c.h"

/* Whether the index is the one this process is rebuilding. */
extern bool ReindexIsProcessingIndex(Oid indexOid);
/* Whether the table is the one whose index this process is rebuilding. */
extern bool ReindexIsProcessingHeap(Oid heapOid);

/* Records the table and index being rebuilt ("cannot reindex while reindexing" when one is). */
extern void SetReindexProcessing(Oid heapOid, Oid indexOid);
/* Records that none is. */
extern void ClearReindexProcessing(void);

#endif /* VQ_CATALOG_INDEX_H */
