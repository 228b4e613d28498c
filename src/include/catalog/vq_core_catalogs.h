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

/*
 * The described catalogs: the core ones first (the seven nailed ones, then
 * vq_index: vq_ncore_catalogs of them), then the other catalogs whose
 * columns are described, up to vq_ncatalog_descriptions.
 */
extern const VqCatalogDescription vq_core_catalogs[];
extern const int vq_ncore_catalogs;
extern const int vq_ncatalog_descriptions;

/* The description of this core catalog, or null when it is not one. */
extern const VqCatalogDescription *vq_core_catalog(Oid relid);
/* The description of any described catalog, or null. */
extern const VqCatalogDescription *vq_catalog_description(Oid relid);

/*
 * An index of a system catalog that built-in code reaches by identifier:
 * its key columns (-2 the row's OID) and, when the catalog's columns are
 * described, its name (the catalog's name, the key columns' names, "index").
 */
struct VqCatalogIndex
{
	Oid			indexrelid;
	Oid			relid;
	const char *name;			/* null when the catalog is not described */
	bool		unique;
	int16		nkeys;
	int16		keys[4];
};

/* In ascending order of index identifier. */
extern const VqCatalogIndex vq_catalog_indexes[];
extern const int vq_ncatalog_indexes;

/* The index with this identifier, or null. */
extern const VqCatalogIndex *vq_catalog_index(Oid indexrelid);

/*
 * The process's fixed row descriptors of vq_class (29 columns, with OIDs)
 * and vq_index (18 columns, without), made in CacheMemoryContext on first
 * call and kept for the life of the process.
 */
extern TupleDesc ClassRowDescriptor(void);
extern TupleDesc IndexRowDescriptor(void);

#endif							/* VQ_CATALOG_VQ_CORE_CATALOGS_H */
