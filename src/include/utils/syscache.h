/*
 * syscache.h
 *	  Catalog rows by identifier, for the code that runs before the system
 *	  catalogs exist.
 *
 * The catalog cache proper (with its invalidation) comes with the system
 * catalogs.  Until then a process holds the function and language rows it
 * was given with vq_proc_row_store and vq_language_row_store; lookups see
 * them exactly as the cache would show the stored catalog rows, and a
 * stored row replaces an earlier one with the same identifier, the way an
 * updated catalog row gets a new row version.
 */
#ifndef VQ_UTILS_SYSCACHE_H
#define VQ_UTILS_SYSCACHE_H

#include "catalog/vq_proc.h"
#include "catalog/vq_syscache_table.h"
#include "vq_datum.h"

/* Whether the catalog row with these keys exists (keys beyond the cache's count are ignored). */
extern bool SearchSysCacheExists(int cacheId, Datum key1, Datum key2 = 0, Datum key3 = 0, Datum key4 = 0);

/* The row with this identifier, or null. */
extern const FormData_vq_proc *vq_proc_row(Oid funcid);
extern const FormData_vq_language *vq_language_row(Oid langid);

/* Keeps a copy of the row (its arrays and strings too) for the process. */
extern void vq_proc_row_store(const FormData_vq_proc *row);
extern void vq_language_row_store(const FormData_vq_language *row);
/* Forgets every stored row. */
extern void vq_catalog_rows_reset(void);

#endif							/* VQ_UTILS_SYSCACHE_H */
