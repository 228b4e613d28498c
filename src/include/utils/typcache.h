/*
 * typcache.h
 *	  The type cache: per type, its storage facts and the lookup records of
 *	  its default equality, B-tree comparison and hash functions, kept for
 *	  the life of the process so that callers may hold the pointer.
 */
#ifndef VQ_UTILS_TYPCACHE_H
#define VQ_UTILS_TYPCACHE_H

#include "access/tupdesc.h"
#include "fmgr.h"

struct TypeCacheRecord
{
	Oid			type_id;
	int16		typlen;
	bool		typbyval;
	char		typalign;
	/* A record whose fn_oid is 0 means the type has no such function. */
	FunctionLookupInfo eq_opr_finfo;
	FunctionLookupInfo cmp_proc_finfo;
	FunctionLookupInfo hash_proc_finfo;
	int			flags;			/* which of the lookups below were done */
};

/* What lookup_type_cache is asked to fill. */
constexpr int TYPECACHE_EQ_OPR_FINFO = 0x20;
constexpr int TYPECACHE_CMP_PROC_FINFO = 0x40;
constexpr int TYPECACHE_HASH_PROC_FINFO = 0x80;

extern TypeCacheRecord *lookup_type_cache(Oid type_id, int flags);

/*
 * The row descriptor of a composite type (or of a registered record type
 * under that modifier), counted: released with DecrTupleDescRefCount.
 */
extern TupleDesc lookup_rowtype_tupdesc(Oid type_id, int32 typmod);

#endif							/* VQ_UTILS_TYPCACHE_H */
