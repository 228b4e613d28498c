/*
 * typcache.h
 *	  The type cache: per type, its storage facts, its default B-tree and
 *	  hash operator families with their equality, ordering, comparison and
 *	  hash members, the row descriptor of a composite type, the facts of a
 *	  range type and the sort order of an enum's values.  Entries are kept
 *	  for the life of the process so that callers may hold the pointer.
 *	  Also the registry of anonymous record types, which gives each distinct
 *	  row descriptor of type record a type modifier.
 */
#ifndef VQ_UTILS_TYPCACHE_H
#define VQ_UTILS_TYPCACHE_H

#include "access/tupdesc.h"
#include "fmgr.h"

struct Bitmapset;
struct FormData_vq_type;

/* One value of an enum: its row OID and its sort position. */
struct EnumOrderItem
{
	Oid			enum_oid;
	float		sort_order;
};

/*
 * The values of an enum sorted by OID, and the offsets from bitmap_base of
 * those values whose OID order is their sort order, which compare without
 * a search.
 */
struct EnumOrderData
{
	Oid			bitmap_base;
	Bitmapset  *sorted_values;
	int			num_values;
	EnumOrderItem enum_values[1];	/* num_values items */
};

struct TypeCacheRecord
{
	Oid			type_id;
	/* From the type row. */
	int16		typlen;
	bool		typbyval;
	char		typalign;
	char		typstorage;
	char		typtype;
	Oid			typrelid;

	/* The default B-tree and hash operator classes' families and input types; 0 when none. */
	Oid			btree_opf;
	Oid			btree_opintype;
	Oid			hash_opf;
	Oid			hash_opintype;

	/* 0 until looked up, or when the type has none. */
	Oid			eq_opr;
	Oid			lt_opr;
	Oid			gt_opr;
	Oid			cmp_proc;
	Oid			hash_proc;

	/* A record whose fn_oid is 0 is not filled (or the type has no such function). */
	FunctionLookupInfo eq_opr_finfo;
	FunctionLookupInfo cmp_proc_finfo;
	FunctionLookupInfo hash_proc_finfo;

	/* Of a composite type: the cache's counted reference, null until asked for. */
	TupleDesc	tupDesc;

	/* Of a range type: set when the range facts below are complete. */
	TypeCacheRecord *rngelemtype;
	Oid			rng_collation;
	FunctionLookupInfo rng_cmp_proc_finfo;
	FunctionLookupInfo rng_canonical_finfo;
	FunctionLookupInfo rng_subdiff_finfo;

	int			flags;			/* TCFLAGS_* below */

	/* Of an enum: its values in OID order, null until first compared. */
	EnumOrderData *enumData;
};

/* What lookup_type_cache is asked to fill (the bit values are part of the interface). */
constexpr int TYPECACHE_EQ_OPR = 0x0001;
constexpr int TYPECACHE_LT_OPR = 0x0002;
constexpr int TYPECACHE_GT_OPR = 0x0004;
constexpr int TYPECACHE_CMP_PROC = 0x0008;
constexpr int TYPECACHE_HASH_PROC = 0x0010;
constexpr int TYPECACHE_EQ_OPR_FINFO = 0x0020;
constexpr int TYPECACHE_CMP_PROC_FINFO = 0x0040;
constexpr int TYPECACHE_HASH_PROC_FINFO = 0x0080;
constexpr int TYPECACHE_TUPDESC = 0x0100;
constexpr int TYPECACHE_BTREE_OPFAMILY = 0x0200;
constexpr int TYPECACHE_HASH_OPFAMILY = 0x0400;
constexpr int TYPECACHE_RANGE_INFO = 0x0800;

/* Private flags of an entry: which facts of its element type or fields are known. */
constexpr int TCFLAGS_CHECKED_ELEM_PROPERTIES = 0x01;
constexpr int TCFLAGS_HAVE_ELEM_EQUALITY = 0x02;
constexpr int TCFLAGS_HAVE_ELEM_COMPARE = 0x04;
constexpr int TCFLAGS_HAVE_ELEM_HASHING = 0x08;
constexpr int TCFLAGS_CHECKED_FIELD_PROPERTIES = 0x10;
constexpr int TCFLAGS_HAVE_FIELD_EQUALITY = 0x20;
constexpr int TCFLAGS_HAVE_FIELD_COMPARE = 0x40;

extern TypeCacheRecord *lookup_type_cache(Oid type_id, int flags);

/*
 * The fixed part of the type's catalog row as the type cache keeps it: one
 * catalog search per type until an invalidation of the row (or of the
 * whole catalog cache) is processed, which the record stays valid until.
 * Null when the type catalog holds no row for the type; no answer of that
 * kind is kept.  Read in a transaction.
 */
extern const FormData_vq_type *lookup_type_row(Oid type_id);

/* The row descriptor of a composite type, or of a registered record type: counted through the resource owner. */
extern TupleDesc lookup_rowtype_tupdesc(Oid type_id, int32 typmod);
/* The same; null instead of the errors when noError is set. */
extern TupleDesc lookup_rowtype_tupdesc_noerror(Oid type_id, int32 typmod, bool noError);
/* Sets the type modifier of a record type's descriptor, registering it when it is new. */
extern void assign_record_type_typmod(TupleDesc tupDesc);

/* -1, 0 or 1 as the enum value arg1 sorts before, with or after arg2. */
extern int	compare_values_of_enum(TypeCacheRecord *tcache, Oid arg1, Oid arg2);

#endif							/* VQ_UTILS_TYPCACHE_H */
