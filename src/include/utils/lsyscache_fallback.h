/*
 * lsyscache_fallback.h
 *	  The answers of the catalog lookups in a process without catalogs: the
 *	  built-in type table, and whether a cache's catalog exists at all.
 *
 * stand-in [lookups-without-catalogs] until the test clusters hold every catalog
 */
#ifndef VQ_LSYSCACHE_FALLBACK_H
#define VQ_LSYSCACHE_FALLBACK_H

#include "c.h"

/*
 * A row of the built-in type table, generated from catalog/data/vq_type.dat:
 * the type lookups answer from it for a type the type catalog does not hold
 * in a process without catalogs (or whose test cluster left the type
 * catalog empty).
 */
struct VqTypeRow
{
	Oid			oid;
	const char *typname;
	int16		typlen;
	bool		typbyval;
	char		typtype;
	char		typstorage;
	Oid			typelem;
	Oid			typarray;
	Oid			typcollation;
	Oid			rngsubtype;
	char		typalign;
	Oid			typnamespace;
	Oid			typmodout;
	Oid			typinput;
	Oid			typoutput;
	Oid			typreceive;
	Oid			typsend;
	Oid			typmodin;
	char		typdelim;
	char		typcategory;
	bool		typispreferred;
};

/* The built-in types, in ascending order of identifier. */
extern const VqTypeRow vq_builtin_types[];
extern const int vq_builtin_ntypes;

/*
 * Whether the catalog behind the cache exists in this process (a process
 * without catalogs has none).
 */
extern bool vq_catalog_present(int cacheId);

#endif /* VQ_LSYSCACHE_FALLBACK_H */
