/*
 * vq_core_catalogs.h
 *	  The built-in descriptions of the core catalogs: the column records of
 *	  the catalogs a process must read before it can read the column
 *	  catalog, and the fixed row descriptors that decode relation and index
 *	  catalog rows in every state of start-up.
 *
 * The records are generated from src/include/catalog/data/vq_attribute.dat
 * in the same 108-byte form the column catalog's rows hold.
 */
#ifndef VQ_CATALOG_VQ_CORE_CATALOGS_H
#define VQ_CATALOG_VQ_CORE_CATALOGS_H

#include "access/tupdesc.h"

struct VqCatalogDescription
{
	const char *relname;
	Oid			relid;
	Oid			reltype;		/* the row type, 0 when the catalog has none */
	bool		relisshared;
	bool		relhasoids;
	bool		nailed;			/* its relation-cache entry is built from this */
	int16		natts;
	const AttributeRecord *attrs;	/* natts records, column 1 first */
};

/* The described catalogs: the seven nailed ones, then vq_index. */
extern const VqCatalogDescription vq_core_catalogs[];
extern const int vq_ncore_catalogs;

/* The description of this catalog, or null when it has none. */
extern const VqCatalogDescription *vq_core_catalog(Oid relid);

/*
 * The process's fixed row descriptors of vq_class (29 columns, with OIDs)
 * and vq_index (18 columns, without), made in CacheMemoryContext on first
 * call and kept for the life of the process.
 */
extern TupleDesc ClassRowDescriptor(void);
extern TupleDesc IndexRowDescriptor(void);

#endif							/* VQ_CATALOG_VQ_CORE_CATALOGS_H */
