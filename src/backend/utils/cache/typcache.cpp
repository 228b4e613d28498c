/*
 * typcache.cpp
 *	  The type cache: what code that compares, sorts, hashes or takes apart
 *	  values of an arbitrary type needs to know about the type, filled item
 *	  by item on first request and kept for the life of the process.
 *
 * The equality, ordering, comparison and hash members come from the
 * type's default B-tree and hash operator classes.  The array and record
 * members of those classes work only when the element type (or every
 * field) has the matching support, so they are offered only then.
 *
 * The registry of anonymous record types gives every distinct row
 * descriptor of type record a type modifier, so that a record value can
 * name its layout; registered descriptors are never released.
 *
 * The fixed part of each type's catalog row is kept in a table of its own,
 * which the invalidations of the type catalog's cache empty entry by entry:
 * the single facts of a type (storage, I/O functions, element type) are
 * read from it without a catalog-cache search.
 *
 * Enum values compare by their sort positions; values whose OID order is
 * their sort order (all of an enum whose values were created in order)
 * compare by OID alone through a bitmap.
 */
#include "vortaq.h"

#include <algorithm>
#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_enum.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_operator_oids.h"
#include "catalog/vq_range.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "commands/defrem.h"
#include "nodes/bitmapset.h"
#include "nodes/vq_list.h"
#include "storage/lock.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

namespace
{

/* Strategy and support numbers of the two methods. */
constexpr int16 kBtreeLess = 1;
constexpr int16 kBtreeEqual = 3;
constexpr int16 kBtreeGreater = 5;
constexpr int16 kBtreeCompareProc = 1;
constexpr int16 kHashEqual = 1;
constexpr int16 kHashProc = 1;

constexpr int kInitialTypeCacheSize = 64;
constexpr int kInitialRecordCacheSize = 64;


/* Offsets from the bitmap base beyond this are not kept in an enum's bitmap. */
constexpr int kEnumBitmapLimit = 8192;

/* The key of the record registry: the types of a descriptor's first columns, zero-filled. */
constexpr int kRecordCacheKeyColumns = 16;

struct RecordCacheKey
{
	Oid			hashkey[kRecordCacheKeyColumns];
};

struct RecordCacheEntry
{
	RecordCacheKey key;			/* hash key: must be first */
	List	   *tupdescs;		/* registered descriptors with this key */
};

DynaHashTable *TypeCacheHash = nullptr;

/* One kept type row: valid until an invalidation with its hash value (or 0) arrives. */
struct TypeRowEntry
{
	Oid			type_id;		/* hash key: must be first */
	uint32		hash_value;		/* of the type catalog cache's key */
	bool		valid;
	FormData_vq_type row;
};

DynaHashTable *TypeRowHash = nullptr;

/*
 * The entries of TypeRowHash found last, one slot per low bits of the
 * type's OID: a statement asks for the facts of the same few types again
 * and again, and a slot saves the hash search.  Entries are never removed
 * from the table (an invalidation only marks them invalid, which a hit
 * checks) and dynahash never moves an entry, so a slot never points at
 * freed or foreign memory.
 */
constexpr unsigned kRecentTypeRows = 16;
TypeRowEntry *recent_type_rows[kRecentTypeRows];

DynaHashTable *RecordCacheHash = nullptr;
TupleDesc  *RecordCacheArray = nullptr;
int32		RecordCacheArrayLen = 0;
int32		NextRecordTypmod = 0;

void
ensure_cache_context()
{
	if (CacheMemoryContext == nullptr)
		CreateCacheMemoryContext();
}

void
create_type_cache()
{
	ensure_cache_context();

	DynaHashControl ctl;

	memset(&ctl, 0, sizeof ctl);
	ctl.key_size = sizeof(Oid);
	ctl.entry_size = sizeof(TypeCacheRecord);
	ctl.hash = oid_hash;
	ctl.context = CacheMemoryContext;
	TypeCacheHash = hash_create("Type information cache", kInitialTypeCacheSize, &ctl,
								DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
	/* Relation rebuilds reach TypeCacheRelCallback through the kept answers' table. */
}

/* A new entry with the storage facts of the type row. */
TypeCacheRecord *
new_type_cache_entry(Oid type_id)
{
	HeapTuple	tp = SearchSysCache(TypeByOid, ObjectIdGetDatum(type_id));

	if (tp == nullptr)
		elog(ERROR, "cache lookup failed for type %u", type_id);

	const auto *typ = reinterpret_cast<const FormData_vq_type *>(reinterpret_cast<const char *>(tp->t_data) +
																 tp->t_data->t_hoff);

	if (!typ->typisdefined)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type \"%s\" is only a shell", typ->typname.data)));

	bool		found;
	auto	   *e = static_cast<TypeCacheRecord *>(hash_search(TypeCacheHash, &type_id, HASH_ACTION_ENTER, &found));

	Assert(!found);
	memset(e, 0, sizeof *e);
	e->type_id = type_id;
	e->typlen = typ->typlen;
	e->typbyval = typ->typbyval;
	e->typalign = typ->typalign;
	e->typstorage = typ->typstorage;
	e->typtype = typ->typtype;
	e->typrelid = typ->typrelid;
	ReleaseSysCache(tp);
	return e;
}

void
find_default_class(Oid type_id, Oid method, Oid *family, Oid *intype)
{
	/* An array type finds the class over anyarray, to which it is binary-coercible. */
	Oid			opclass = GetDefaultOpClass(type_id, method);

	if (OidIsValid(opclass))
	{
		*family = get_opclass_family(opclass);
		*intype = get_opclass_input_type(opclass);
	}
}

void
clear_hash_items(TypeCacheRecord *e)
{
	e->hash_proc = InvalidOid;
	e->hash_proc_finfo.fn_oid = InvalidOid;
}

/* Whether the array type's element type has equality, comparison and hashing. */
void
cache_array_element_properties(TypeCacheRecord *e)
{
	Oid			elem = get_base_element_type(e->type_id);

	if (OidIsValid(elem))
	{
		TypeCacheRecord *el = lookup_type_cache(elem, TYPECACHE_EQ_OPR | TYPECACHE_CMP_PROC | TYPECACHE_HASH_PROC);

		if (OidIsValid(el->eq_opr))
			e->flags |= TCFLAGS_HAVE_ELEM_EQUALITY;
		if (OidIsValid(el->cmp_proc))
			e->flags |= TCFLAGS_HAVE_ELEM_COMPARE;
		if (OidIsValid(el->hash_proc))
			e->flags |= TCFLAGS_HAVE_ELEM_HASHING;
	}
	e->flags |= TCFLAGS_CHECKED_ELEM_PROPERTIES;
}

bool
element_has(TypeCacheRecord *e, int flag)
{
	if (!(e->flags & TCFLAGS_CHECKED_ELEM_PROPERTIES))
		cache_array_element_properties(e);
	return (e->flags & flag) != 0;
}

void		load_typcache_tupdesc(TypeCacheRecord *e);

/* Whether every live field of the record type has equality and comparison. */
void
cache_record_field_properties(TypeCacheRecord *e)
{
	if (e->type_id == type_oid::record)
		e->flags |= TCFLAGS_HAVE_FIELD_EQUALITY | TCFLAGS_HAVE_FIELD_COMPARE;
	else if (e->typtype == TYPTYPE_COMPOSITE)
	{
		if (e->tupDesc == nullptr)
			load_typcache_tupdesc(e);

		TupleDesc	desc = e->tupDesc;
		int			newflags = TCFLAGS_HAVE_FIELD_EQUALITY | TCFLAGS_HAVE_FIELD_COMPARE;

		/* The reference keeps the descriptor while the field lookups may invalidate the entry. */
		IncrTupleDescRefCount(desc);
		for (int i = 0; i < desc->natts; i++)
		{
			const AttributeRecord *att = desc->attrs[i];

			if (att->attisdropped)
				continue;

			TypeCacheRecord *field = lookup_type_cache(att->atttypid, TYPECACHE_EQ_OPR | TYPECACHE_CMP_PROC);

			if (!OidIsValid(field->eq_opr))
				newflags &= ~TCFLAGS_HAVE_FIELD_EQUALITY;
			if (!OidIsValid(field->cmp_proc))
				newflags &= ~TCFLAGS_HAVE_FIELD_COMPARE;
			if (newflags == 0)
				break;
		}
		e->flags |= newflags;
		DecrTupleDescRefCount(desc);
	}
	e->flags |= TCFLAGS_CHECKED_FIELD_PROPERTIES;
}

bool
fields_have(TypeCacheRecord *e, int flag)
{
	if (!(e->flags & TCFLAGS_CHECKED_FIELD_PROPERTIES))
		cache_record_field_properties(e);
	return (e->flags & flag) != 0;
}

/* The composite type's row descriptor, referenced by the cache itself. */
void
load_typcache_tupdesc(TypeCacheRecord *e)
{
	if (!OidIsValid(e->typrelid))
		elog(ERROR, "invalid typrelid for composite type %u", e->type_id);

	Relation	rel = relation_open(e->typrelid, AccessShareLock);

	e->tupDesc = RelationGetDescr(rel);
	/* The cache's own reference, not one of any resource owner. */
	e->tupDesc->tdrefcount++;
	relation_close(rel, AccessShareLock);
}

Oid
range_column(HeapTuple tup, AttrNumber column)
{
	bool		isnull;
	Datum		value = SysCacheGetAttr(RangeByType, tup, column, &isnull);

	return isnull ? InvalidOid : DatumGetObjectId(value);
}

/* The range type's subtype facts and support functions. */
void
load_rangetype_info(TypeCacheRecord *e)
{
	HeapTuple	tup = SearchSysCache(RangeByType, ObjectIdGetDatum(e->type_id));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for range type %u", e->type_id);

	Oid			subtype = range_column(tup, Anum_vq_range_rngsubtype);
	Oid			collation = range_column(tup, Anum_vq_range_rngcollation);
	Oid			opclass = range_column(tup, Anum_vq_range_rngsubopc);
	Oid			canonical = range_column(tup, Anum_vq_range_rngcanonical);
	Oid			subdiff = range_column(tup, Anum_vq_range_rngsubdiff);

	ReleaseSysCache(tup);

	Oid			family = get_opclass_family(opclass);
	Oid			intype = get_opclass_input_type(opclass);
	Oid			cmp = get_opfamily_proc(family, intype, intype, kBtreeCompareProc);

	if (!OidIsValid(cmp))
		elog(ERROR, "missing support function %d(%u,%u) in opfamily %u", kBtreeCompareProc, intype, intype,
			 family);

	fmgr_info_cxt(cmp, &e->rng_cmp_proc_finfo, CacheMemoryContext);
	if (OidIsValid(canonical))
		fmgr_info_cxt(canonical, &e->rng_canonical_finfo, CacheMemoryContext);
	if (OidIsValid(subdiff))
		fmgr_info_cxt(subdiff, &e->rng_subdiff_finfo, CacheMemoryContext);
	e->rng_collation = collation;
	/* Last: its presence marks the range facts complete. */
	e->rngelemtype = lookup_type_cache(subtype, 0);
}

}								/* namespace */

void
TypeRowInvalidate(Datum, int, uint32 hashvalue)
{
	DynaHashScan scan;
	TypeRowEntry *e;

	if (TypeRowHash == nullptr)
		return;
	hash_seq_init(&scan, TypeRowHash);
	while ((e = static_cast<TypeRowEntry *>(hash_seq_search(&scan))) != nullptr)
		if (hashvalue == 0 || e->hash_value == hashvalue)
			e->valid = false;
}

namespace
{

void
create_type_row_table()
{
	ensure_cache_context();

	DynaHashControl ctl;

	memset(&ctl, 0, sizeof ctl);
	ctl.key_size = sizeof(Oid);
	ctl.entry_size = sizeof(TypeRowEntry);
	ctl.hash = oid_hash;
	ctl.context = CacheMemoryContext;
	TypeRowHash = hash_create("Type row cache", kInitialTypeCacheSize, &ctl,
							  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
	/* Type changes reach TypeRowInvalidate through the kept answers' table. */
}

}								/* namespace */

const FormData_vq_type *
lookup_type_row(Oid type_id)
{
	TypeRowEntry *&recent = recent_type_rows[type_id % kRecentTypeRows];

	if (recent != nullptr && recent->type_id == type_id && recent->valid)
		return &recent->row;

	if (TypeRowHash == nullptr)
		create_type_row_table();

	auto	   *e = static_cast<TypeRowEntry *>(hash_search(TypeRowHash, &type_id, HASH_ACTION_FIND, nullptr));

	if (e != nullptr && e->valid)
	{
		recent = e;
		return &e->row;
	}

	/* The search may process invalidations: the entry is made once the row is in hand. */
	HeapTuple	tp = SearchSysCache(TypeByOid, ObjectIdGetDatum(type_id));

	if (tp == nullptr)
		return nullptr;
	if (e == nullptr)
	{
		e = static_cast<TypeRowEntry *>(hash_search(TypeRowHash, &type_id, HASH_ACTION_ENTER, nullptr));
		e->hash_value = GetSysCacheHashValue(TypeByOid, ObjectIdGetDatum(type_id));
	}
	memcpy(&e->row, reinterpret_cast<const char *>(tp->t_data) + tp->t_data->t_hoff, sizeof(e->row));
	e->valid = true;
	ReleaseSysCache(tp);
	recent = e;
	return &e->row;
}

TypeCacheRecord *
lookup_type_cache(Oid type_id, int flags)
{
	if (TypeCacheHash == nullptr)
		create_type_cache();

	auto	   *e = static_cast<TypeCacheRecord *>(hash_search(TypeCacheHash, &type_id, HASH_ACTION_FIND, nullptr));

	if (e == nullptr)
		e = new_type_cache_entry(type_id);

	if ((flags & (TYPECACHE_EQ_OPR | TYPECACHE_LT_OPR | TYPECACHE_GT_OPR | TYPECACHE_CMP_PROC |
				  TYPECACHE_EQ_OPR_FINFO | TYPECACHE_CMP_PROC_FINFO | TYPECACHE_BTREE_OPFAMILY)) &&
		!OidIsValid(e->btree_opf))
	{
		find_default_class(type_id, access_method_oid::btree, &e->btree_opf, &e->btree_opintype);
		/* Without a B-tree class the equality may come from the hash class. */
		if (!OidIsValid(e->btree_opf) && !OidIsValid(e->hash_opf))
			find_default_class(type_id, access_method_oid::hash, &e->hash_opf, &e->hash_opintype);
		if (OidIsValid(e->btree_opf))
		{
			/* What an earlier hash class gave gives way to the B-tree class's members. */
			e->eq_opr = InvalidOid;
			e->eq_opr_finfo.fn_oid = InvalidOid;
			clear_hash_items(e);
		}
	}

	if ((flags & (TYPECACHE_HASH_PROC | TYPECACHE_HASH_PROC_FINFO | TYPECACHE_HASH_OPFAMILY)) &&
		!OidIsValid(e->hash_opf))
		find_default_class(type_id, access_method_oid::hash, &e->hash_opf, &e->hash_opintype);

	if ((flags & (TYPECACHE_EQ_OPR | TYPECACHE_EQ_OPR_FINFO)) && !OidIsValid(e->eq_opr))
	{
		Oid			eq = InvalidOid;

		if (OidIsValid(e->btree_opf))
			eq = get_opfamily_member(e->btree_opf, e->btree_opintype, e->btree_opintype, kBtreeEqual);
		if (!OidIsValid(eq) && OidIsValid(e->hash_opf))
			eq = get_opfamily_member(e->hash_opf, e->hash_opintype, e->hash_opintype, kHashEqual);
		if (eq == operator_oid::array_eq && !element_has(e, TCFLAGS_HAVE_ELEM_EQUALITY))
			eq = InvalidOid;
		else if (eq == operator_oid::record_eq && !fields_have(e, TCFLAGS_HAVE_FIELD_EQUALITY))
			eq = InvalidOid;
		e->eq_opr = eq;
		/* The hash function must agree with the equality: looked up again. */
		clear_hash_items(e);
	}

	if ((flags & TYPECACHE_LT_OPR) && !OidIsValid(e->lt_opr))
	{
		Oid			lt = InvalidOid;

		if (OidIsValid(e->btree_opf))
			lt = get_opfamily_member(e->btree_opf, e->btree_opintype, e->btree_opintype, kBtreeLess);
		if (lt == operator_oid::array_lt && !element_has(e, TCFLAGS_HAVE_ELEM_COMPARE))
			lt = InvalidOid;
		else if (lt == operator_oid::record_lt && !fields_have(e, TCFLAGS_HAVE_FIELD_COMPARE))
			lt = InvalidOid;
		e->lt_opr = lt;
	}

	if ((flags & TYPECACHE_GT_OPR) && !OidIsValid(e->gt_opr))
	{
		Oid			gt = InvalidOid;

		if (OidIsValid(e->btree_opf))
			gt = get_opfamily_member(e->btree_opf, e->btree_opintype, e->btree_opintype, kBtreeGreater);
		if (gt == operator_oid::array_gt && !element_has(e, TCFLAGS_HAVE_ELEM_COMPARE))
			gt = InvalidOid;
		else if (gt == operator_oid::record_gt && !fields_have(e, TCFLAGS_HAVE_FIELD_COMPARE))
			gt = InvalidOid;
		e->gt_opr = gt;
	}

	if ((flags & (TYPECACHE_CMP_PROC | TYPECACHE_CMP_PROC_FINFO)) && !OidIsValid(e->cmp_proc))
	{
		Oid			cmp = InvalidOid;

		if (OidIsValid(e->btree_opf))
			cmp = get_opfamily_proc(e->btree_opf, e->btree_opintype, e->btree_opintype, kBtreeCompareProc);
		if (cmp == fn_oid::btarraycmp && !element_has(e, TCFLAGS_HAVE_ELEM_COMPARE))
			cmp = InvalidOid;
		else if (cmp == fn_oid::btrecordcmp && !fields_have(e, TCFLAGS_HAVE_FIELD_COMPARE))
			cmp = InvalidOid;
		e->cmp_proc = cmp;
	}

	if ((flags & (TYPECACHE_HASH_PROC | TYPECACHE_HASH_PROC_FINFO)) && !OidIsValid(e->hash_proc))
	{
		Oid			hash = InvalidOid;

		/* Only a hash class whose equality is the type's equality hashes its values. */
		if (OidIsValid(e->hash_opf) &&
			(!OidIsValid(e->eq_opr) ||
			 e->eq_opr == get_opfamily_member(e->hash_opf, e->hash_opintype, e->hash_opintype, kHashEqual)))
			hash = get_opfamily_proc(e->hash_opf, e->hash_opintype, e->hash_opintype, kHashProc);
		if (hash == fn_oid::hash_array && !element_has(e, TCFLAGS_HAVE_ELEM_HASHING))
			hash = InvalidOid;
		e->hash_proc = hash;
	}

	if ((flags & TYPECACHE_EQ_OPR_FINFO) && !OidIsValid(e->eq_opr_finfo.fn_oid) && OidIsValid(e->eq_opr))
	{
		RegProcedure code = get_opcode(e->eq_opr);

		if (OidIsValid(code))
			fmgr_info_cxt(code, &e->eq_opr_finfo, CacheMemoryContext);
	}
	if ((flags & TYPECACHE_CMP_PROC_FINFO) && !OidIsValid(e->cmp_proc_finfo.fn_oid) && OidIsValid(e->cmp_proc))
		fmgr_info_cxt(e->cmp_proc, &e->cmp_proc_finfo, CacheMemoryContext);
	if ((flags & TYPECACHE_HASH_PROC_FINFO) && !OidIsValid(e->hash_proc_finfo.fn_oid) && OidIsValid(e->hash_proc))
		fmgr_info_cxt(e->hash_proc, &e->hash_proc_finfo, CacheMemoryContext);

	if ((flags & TYPECACHE_TUPDESC) && e->tupDesc == nullptr && e->typtype == TYPTYPE_COMPOSITE)
		load_typcache_tupdesc(e);

	if ((flags & TYPECACHE_RANGE_INFO) && e->rngelemtype == nullptr && e->typtype == TYPTYPE_RANGE)
		load_rangetype_info(e);

	return e;
}

namespace
{

TupleDesc
lookup_rowtype_tupdesc_internal(Oid type_id, int32 typmod, bool noError)
{
	if (type_id == type_oid::record)
	{
		if (typmod < 0 || typmod >= NextRecordTypmod)
		{
			if (noError)
				return nullptr;
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("record type has not been registered")));
		}
		return RecordCacheArray[typmod];
	}

	TypeCacheRecord *e = lookup_type_cache(type_id, TYPECACHE_TUPDESC);

	if (e->tupDesc == nullptr)
	{
		if (noError)
			return nullptr;
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("type %s is not composite", format_type_be(type_id))));
	}
	return e->tupDesc;
}

}								/* namespace */

TupleDesc
lookup_rowtype_tupdesc(Oid type_id, int32 typmod)
{
	TupleDesc	desc = lookup_rowtype_tupdesc_internal(type_id, typmod, false);

	IncrTupleDescRefCount(desc);
	return desc;
}

TupleDesc
lookup_rowtype_tupdesc_noerror(Oid type_id, int32 typmod, bool noError)
{
	TupleDesc	desc = lookup_rowtype_tupdesc_internal(type_id, typmod, noError);

	if (desc != nullptr)
		IncrTupleDescRefCount(desc);
	return desc;
}

void
assign_record_type_typmod(TupleDesc tupDesc)
{
	Assert(tupDesc->tdtypeid == type_oid::record);

	if (RecordCacheHash == nullptr)
	{
		ensure_cache_context();

		DynaHashControl ctl;

		memset(&ctl, 0, sizeof ctl);
		ctl.key_size = sizeof(RecordCacheKey);
		ctl.entry_size = sizeof(RecordCacheEntry);
		ctl.hash = tag_hash;
		ctl.context = CacheMemoryContext;
		RecordCacheHash = hash_create("Record information cache", kInitialRecordCacheSize, &ctl,
									  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
	}

	RecordCacheKey key;

	memset(&key, 0, sizeof key);
	for (int i = 0; i < tupDesc->natts && i < kRecordCacheKeyColumns; i++)
		key.hashkey[i] = tupDesc->attrs[i]->atttypid;

	bool		found;
	auto	   *entry = static_cast<RecordCacheEntry *>(hash_search(RecordCacheHash, &key, HASH_ACTION_ENTER, &found));

	if (!found)
		entry->tupdescs = NIL;

	ListElement *l;

	foreach(l, entry->tupdescs)
	{
		TupleDesc	registered = static_cast<TupleDesc>(lfirst(l));

		if (equalTupleDescs(tupDesc, registered))
		{
			tupDesc->tdtypmod = registered->tdtypmod;
			return;
		}
	}

	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);

	if (RecordCacheArray == nullptr)
	{
		RecordCacheArray = static_cast<TupleDesc *>(palloc(64 * sizeof(TupleDesc)));
		RecordCacheArrayLen = 64;
	}
	else if (NextRecordTypmod >= RecordCacheArrayLen)
	{
		int32		newlen = RecordCacheArrayLen * 2;

		RecordCacheArray = static_cast<TupleDesc *>(repalloc(RecordCacheArray, newlen * sizeof(TupleDesc)));
		RecordCacheArrayLen = newlen;
	}

	TupleDesc	copy = CreateTupleDescCopy(tupDesc);

	entry->tupdescs = lcons(copy, entry->tupdescs);
	/* Held for the life of the process. */
	copy->tdrefcount = 1;
	copy->tdtypmod = NextRecordTypmod++;
	RecordCacheArray[copy->tdtypmod] = copy;
	tupDesc->tdtypmod = copy->tdtypmod;
	SwitchToMemoryContext(old);
}


/*
 * A composite type's relation changed (relid 0: any might have): its row
 * descriptor and everything computed from its fields are looked up again.
 */
void
TypeCacheRelCallback(Datum, Oid relid)
{
	DynaHashScan scan;
	TypeCacheRecord *e;

	if (TypeCacheHash == nullptr)
		return;
	hash_seq_init(&scan, TypeCacheHash);
	while ((e = static_cast<TypeCacheRecord *>(hash_seq_search(&scan))) != nullptr)
	{
		if (e->typtype != TYPTYPE_COMPOSITE || (OidIsValid(relid) && e->typrelid != relid))
			continue;
		if (e->tupDesc != nullptr)
		{
			Assert(e->tupDesc->tdrefcount > 0);
			if (--e->tupDesc->tdrefcount == 0)
				FreeTupleDesc(e->tupDesc);
			e->tupDesc = nullptr;
		}
		/* The families stay: the type's default classes did not change. */
		e->eq_opr = InvalidOid;
		e->lt_opr = InvalidOid;
		e->gt_opr = InvalidOid;
		e->cmp_proc = InvalidOid;
		e->hash_proc = InvalidOid;
		e->eq_opr_finfo.fn_oid = InvalidOid;
		e->cmp_proc_finfo.fn_oid = InvalidOid;
		e->hash_proc_finfo.fn_oid = InvalidOid;
		e->flags = 0;
	}
}

namespace
{

int
enum_oid_cmp(const EnumOrderItem &a, const EnumOrderItem &b)
{
	return a.enum_oid < b.enum_oid ? -1 : a.enum_oid > b.enum_oid ? 1 : 0;
}

/* The enum's values, sorted by OID, with the largest run of values whose OID order is their sort order. */
void
load_enum_cache_data(TypeCacheRecord *tcache)
{
	if (tcache->typtype != TYPTYPE_ENUM)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("%s is not an enum", format_type_be(tcache->type_id))));

	int			maxitems = 64;
	int			numitems = 0;
	auto	   *items = static_cast<EnumOrderItem *>(palloc(sizeof(EnumOrderItem) * maxitems));

	/* A fresh snapshot: a value just added by another process must be seen. */
	ScanKeyData skey;

	ScanKeyInit(&skey, Anum_vq_enum_enumtypid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(tcache->type_id));

	Relation	rel = heap_open(relation_oid::vq_enum, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan(rel, index_oid::vq_enum_enumtypid_enumlabel_index, true,
												GetLatestSnapshot(), 1, &skey);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		if (numitems >= maxitems)
		{
			maxitems *= 2;
			items = static_cast<EnumOrderItem *>(repalloc(items, sizeof(EnumOrderItem) * maxitems));
		}

		bool		isnull;
		Datum		order = heap_getattr(tup, Anum_vq_enum_enumsortorder, RelationGetDescr(rel), &isnull);

		items[numitems].enum_oid = HeapTupleGetOid(tup);
		items[numitems].sort_order = isnull ? 0 : DatumGetFloat4(order);
		numitems++;
	}
	systable_endscan(scan);
	relation_close(rel, AccessShareLock);

	std::sort(items, items + numitems,
			  [](const EnumOrderItem &a, const EnumOrderItem &b) { return a.enum_oid < b.enum_oid; });

	/*
	 * For each start, the values after it in OID order whose sort positions
	 * keep rising form a run; the longest run found becomes the bitmap.
	 */
	Bitmapset  *bestbitmap = nullptr;
	Oid			bitmap_base = InvalidOid;
	int			bestsize = 1;

	for (int start = 0; start < numitems - 1; start++)
	{
		Oid			start_oid = items[start].enum_oid;
		float		prev_order = items[start].sort_order;
		Bitmapset  *bitmap = bms_make_singleton(0);
		int			size = 1;

		for (int j = start + 1; j < numitems; j++)
		{
			Oid			offset = items[j].enum_oid - start_oid;

			if (offset >= static_cast<Oid>(kEnumBitmapLimit))
				break;
			if (items[j].sort_order > prev_order)
			{
				bitmap = bms_add_member(bitmap, static_cast<int>(offset));
				size++;
				prev_order = items[j].sort_order;
			}
		}
		if (size > bestsize)
		{
			bms_free(bestbitmap);
			bestbitmap = bitmap;
			bitmap_base = start_oid;
			bestsize = size;
		}
		else
			bms_free(bitmap);
		/* No later start can make a longer run. */
		if (bestsize >= numitems - start - 1)
			break;
	}

	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);
	auto	   *data = static_cast<EnumOrderData *>(
		palloc(offsetof(EnumOrderData, enum_values) + sizeof(EnumOrderItem) * Max(numitems, 1)));

	data->bitmap_base = bitmap_base;
	data->sorted_values = bms_copy(bestbitmap);
	data->num_values = numitems;
	if (numitems > 0)
		memcpy(data->enum_values, items, sizeof(EnumOrderItem) * numitems);
	SwitchToMemoryContext(old);

	pfree(items);
	bms_free(bestbitmap);

	if (tcache->enumData != nullptr)
	{
		bms_free(tcache->enumData->sorted_values);
		pfree(tcache->enumData);
	}
	tcache->enumData = data;
}

bool
enum_known_sorted(const EnumOrderData *data, Oid value)
{
	if (value < data->bitmap_base)
		return false;

	Oid			offset = value - data->bitmap_base;

	return offset < static_cast<Oid>(kEnumBitmapLimit) && bms_is_member(static_cast<int>(offset), data->sorted_values);
}

const EnumOrderItem *
find_enumitem(const EnumOrderData *data, Oid value)
{
	if (data->num_values <= 0)
		return nullptr;

	const EnumOrderItem key = {value, 0};
	const EnumOrderItem *end = data->enum_values + data->num_values;
	const EnumOrderItem *item =
		std::lower_bound(data->enum_values, end, key,
						 [](const EnumOrderItem &a, const EnumOrderItem &b) { return enum_oid_cmp(a, b) < 0; });

	return item != end && item->enum_oid == value ? item : nullptr;
}

}								/* namespace */

int
compare_values_of_enum(TypeCacheRecord *tcache, Oid arg1, Oid arg2)
{
	if (arg1 == arg2)
		return 0;

	if (tcache->enumData == nullptr)
		load_enum_cache_data(tcache);

	EnumOrderData *data = tcache->enumData;

	if (enum_known_sorted(data, arg1) && enum_known_sorted(data, arg2))
		return arg1 < arg2 ? -1 : 1;

	const EnumOrderItem *item1 = find_enumitem(data, arg1);
	const EnumOrderItem *item2 = find_enumitem(data, arg2);

	if (item1 == nullptr || item2 == nullptr)
	{
		/* A value added since the data was loaded: load it again, once. */
		load_enum_cache_data(tcache);
		data = tcache->enumData;
		item1 = find_enumitem(data, arg1);
		if (item1 == nullptr)
			elog(ERROR, "enum value %u not found in cache for enum %s", arg1, format_type_be(tcache->type_id));
		item2 = find_enumitem(data, arg2);
		if (item2 == nullptr)
			elog(ERROR, "enum value %u not found in cache for enum %s", arg2, format_type_be(tcache->type_id));
	}

	if (item1->sort_order < item2->sort_order)
		return -1;
	if (item1->sort_order > item2->sort_order)
		return 1;
	return 0;
}
