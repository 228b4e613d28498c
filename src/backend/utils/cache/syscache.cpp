/*
 * syscache.cpp
 *	  The system caches' front end: the 62 caches of the cache table,
 *	  created on first use, searched by identifier; and the function and
 *	  language rows of the catalog decoded with C arrays.
 */
#include "vortaq.h"

#include <cstring>

#include "catalog/vq_language.h"
#include "catalog/vq_proc_columns.h"
#include "fmgr.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_type_oids.h"
#include "utils/array.h"
#include "port/vq_qsort.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "utils/syscache.h"

/* The caches by identifier, and every catalog and index OID of the table, sorted, without repeats. */
static CatCache *SysCache[vq_syscache_count];
static Oid	SysCacheRelationOid[2 * vq_syscache_count];
static int	SysCacheRelationOidSize = 0;

static int
oid_compare(const void *a, const void *b)
{
	Oid			x = *static_cast<const Oid *>(a);
	Oid			y = *static_cast<const Oid *>(b);

	return x < y ? -1 : x > y ? 1 : 0;
}

void
InitCatalogCache(void)
{
	if (SysCache[0] != nullptr)
		return;

	int			n = 0;

	for (int id = 0; id < vq_syscache_count; id++)
	{
		const VqCacheDescriptor &d = vq_syscache_table[id];

		SysCache[id] = InitCatCache(id, d.reloid, d.indoid, d.nkeys, d.key, d.nbuckets);
		if (SysCache[id] == nullptr)
			elog(ERROR, "could not initialize cache %u (%d)", d.reloid, id);
		SysCacheRelationOid[n++] = d.reloid;
		SysCacheRelationOid[n++] = d.indoid;
	}
	vq_qsort(SysCacheRelationOid, n, sizeof(Oid), oid_compare);

	int			kept = 1;

	for (int i = 1; i < n; i++)
		if (SysCacheRelationOid[i] != SysCacheRelationOid[kept - 1])
			SysCacheRelationOid[kept++] = SysCacheRelationOid[i];
	SysCacheRelationOidSize = kept;
}

static CatCache *
cache_by_id(int cacheId)
{
	InitCatalogCache();
	if (cacheId < 0 || cacheId >= vq_syscache_count || SysCache[cacheId] == nullptr)
	{
		ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg_internal("invalid cache ID: %d", cacheId)));
		__builtin_unreachable();
	}
	return SysCache[cacheId];
}

void
InitCatalogCachePhase2(void)
{
	InitCatalogCache();
	for (CatCache *cache : SysCache)
		InitCatCachePhase2(cache, true);
}

HeapTuple
SearchSysCache(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
	return SearchCatCache(cache_by_id(cacheId), key1, key2, key3, key4);
}

void
ReleaseSysCache(HeapTuple tuple)
{
	ReleaseCatCache(vq_catcache_entry_of(tuple));
}

/* A private copy of a pinned row (or null), the pin dropped. */
static HeapTuple
copy_and_release(HeapTuple tuple)
{
	if (tuple == nullptr)
		return nullptr;

	HeapTuple	copy = heap_copytuple(tuple);

	ReleaseSysCache(tuple);
	return copy;
}

HeapTuple
SearchSysCacheCopy(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
	return copy_and_release(SearchSysCache(cacheId, key1, key2, key3, key4));
}

bool
SearchSysCacheExists(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
	HeapTuple	tuple = SearchSysCache(cacheId, key1, key2, key3, key4);

	if (tuple == nullptr)
		return false;
	ReleaseSysCache(tuple);
	return true;
}

Oid
GetSysCacheOid(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
	HeapTuple	tuple = SearchSysCache(cacheId, key1, key2, key3, key4);

	if (tuple == nullptr)
		return InvalidOid;

	Oid			oid = SysCache[cacheId]->tupdesc->tdhasoid ? HeapTupleGetOid(tuple) : InvalidOid;

	ReleaseSysCache(tuple);
	return oid;
}

HeapTuple
SearchSysCacheAttName(Oid relid, const char *attname)
{
	HeapTuple	tuple = SearchSysCache(AttributeByName, ObjectIdGetDatum(relid), CStringGetDatum(attname));

	if (tuple == nullptr)
		return nullptr;

	const auto *att = reinterpret_cast<const AttributeRecord *>(reinterpret_cast<const char *>(tuple->t_data) +
																 tuple->t_data->t_hoff);

	if (att->attisdropped)
	{
		ReleaseSysCache(tuple);
		return nullptr;
	}
	return tuple;
}

HeapTuple
SearchSysCacheCopyAttName(Oid relid, const char *attname)
{
	return copy_and_release(SearchSysCacheAttName(relid, attname));
}

bool
SearchSysCacheExistsAttName(Oid relid, const char *attname)
{
	HeapTuple	tuple = SearchSysCacheAttName(relid, attname);

	if (tuple == nullptr)
		return false;
	ReleaseSysCache(tuple);
	return true;
}

Datum
SysCacheGetAttr(int cacheId, HeapTuple tup, AttrNumber attributeNumber, bool *isNull)
{
	CatCache   *cache = cache_by_id(cacheId);

	if (cache->tupdesc == nullptr)
		InitCatCachePhase2(cache, false);
	return heap_getattr(tup, attributeNumber, cache->tupdesc, isNull);
}

uint32
GetSysCacheHashValue(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
	return GetCatCacheHashValue(cache_by_id(cacheId), key1, key2, key3, key4);
}

CatCacheList *
SearchSysCacheList(int cacheId, int nkeys, Datum key1, Datum key2, Datum key3, Datum key4)
{
	return SearchCatCacheList(cache_by_id(cacheId), nkeys, key1, key2, key3, key4);
}

bool
RelationSupportsSysCache(Oid relid)
{
	InitCatalogCache();

	int			low = 0;
	int			high = SysCacheRelationOidSize - 1;

	while (low <= high)
	{
		int			middle = low + (high - low) / 2;

		if (SysCacheRelationOid[middle] == relid)
			return true;
		if (SysCacheRelationOid[middle] < relid)
			low = middle + 1;
		else
			high = middle - 1;
	}
	return false;
}

namespace
{

/* The columns of a function row, taken apart once for every read of the row. */
struct ProcColumns
{
	Datum		values[Natts_vq_proc];
	bool		nulls[Natts_vq_proc];

	Datum		get(AttrNumber attno, bool *isnull) const
	{
		*isnull = nulls[attno - 1];
		return values[attno - 1];
	}
};

/* An OID column that may be null (read as 0). */
Oid
oid_or_zero(const ProcColumns &cols, AttrNumber attno)
{
	bool		isnull;
	Datum		value = cols.get(attno, &isnull);

	return isnull ? InvalidOid : DatumGetObjectId(value);
}

/* The elements of an array column (detoasted), or none when the column is null. */
Datum *
array_elements(const ProcColumns &cols, AttrNumber attno, Oid elmtype, int elmlen, bool elmbyval, char elmalign, int *n)
{
	bool		isnull;
	Datum		d = cols.get(attno, &isnull);
	Datum	   *elems = nullptr;

	*n = 0;
	if (isnull)
		return nullptr;
	deconstruct_array(reinterpret_cast<ArrayHeader *>(vq_detoast_datum(reinterpret_cast<struct varlena *>(
						  DatumGetPointer(d)))),
					  elmtype, elmlen, elmbyval, elmalign, &elems, nullptr, n);
	return elems;
}

/* A text column as a C string of the current context, or null. */
const char *
text_column(const ProcColumns &cols, AttrNumber attno)
{
	bool		isnull;
	Datum		d = cols.get(attno, &isnull);

	return isnull ? nullptr : text_to_cstring(reinterpret_cast<struct varlena *>(DatumGetPointer(d)));
}

/* The text array column's strings, or null when the column is null. */
const char *const *
text_array_column(const ProcColumns &cols, AttrNumber attno, int32 *n)
{
	int			count;
	Datum	   *elems = array_elements(cols, attno, type_oid::text, -1, false, 'i', &count);

	*n = count;
	if (elems == nullptr)
		return nullptr;

	const char **strings = palloc_array<const char *>(Max(count, 1));

	for (int i = 0; i < count; i++)
		strings[i] = text_to_cstring(reinterpret_cast<struct varlena *>(DatumGetPointer(elems[i])));
	return strings;
}

/* proargtypes: pronargs entries, whatever the vector holds. */
void
decode_argtypes(const ProcColumns &cols, FormData_vq_proc *row)
{
	int			ntypes;
	Datum	   *types = array_elements(cols, Anum_vq_proc_proargtypes, type_oid::oid, 4, true, 'i', &ntypes);
	Oid		   *argtypes = static_cast<Oid *>(palloc0(sizeof(Oid) * Max(row->pronargs, 1)));

	if (ntypes != row->pronargs)
		elog(ERROR, "proargtypes of function %u has %d entries, not %d", row->oid, ntypes, row->pronargs);
	for (int i = 0; i < ntypes; i++)
		argtypes[i] = DatumGetObjectId(types[i]);
	row->proargtypes = argtypes;
}

/* The full argument list: the three arrays must agree with each other. */
void
decode_arglist(const ProcColumns &cols, FormData_vq_proc *row)
{
	int			nall;
	Datum	   *all = array_elements(cols, Anum_vq_proc_proallargtypes, type_oid::oid, 4, true, 'i', &nall);

	if (all != nullptr)
	{
		Oid		   *allargtypes = palloc_array<Oid>(Max(nall, 1));

		for (int i = 0; i < nall; i++)
			allargtypes[i] = DatumGetObjectId(all[i]);
		row->proallargtypes = allargtypes;
		row->nallargs = nall;
	}

	int			nmodes;
	Datum	   *modes = array_elements(cols, Anum_vq_proc_proargmodes, type_oid::char_, 1, true, 'c', &nmodes);

	if (modes != nullptr)
	{
		if (all == nullptr || nmodes != nall)
			elog(ERROR, "proargmodes of function %u does not match proallargtypes", row->oid);

		char	   *argmodes = palloc_array<char>(nmodes + 1);

		for (int i = 0; i < nmodes; i++)
			argmodes[i] = DatumGetChar(modes[i]);
		argmodes[nmodes] = '\0';
		row->proargmodes = argmodes;
	}

	int32		nnames;

	row->proargnames = text_array_column(cols, Anum_vq_proc_proargnames, &nnames);
	if (row->proargnames != nullptr && nnames != (all ? nall : row->pronargs))
		elog(ERROR, "proargnames of function %u has %d entries, not %d", row->oid, nnames,
			 all ? nall : row->pronargs);
}

void
decode_source(const ProcColumns &cols, FormData_vq_proc *row)
{
	row->prosrc = text_column(cols, Anum_vq_proc_prosrc);
	row->probin = text_column(cols, Anum_vq_proc_probin);
}

void
decode_config(const ProcColumns &cols, FormData_vq_proc *row)
{
	row->proconfig = text_array_column(cols, Anum_vq_proc_proconfig, &row->nconfig);
	if (row->proconfig != nullptr && row->nconfig == 0)
		row->proconfig = nullptr;
}

/* The groups of variable columns and their decoders, in the order they are decoded. */
struct ProcColumnGroup
{
	unsigned	part;
	void		(*decode) (const ProcColumns &cols, FormData_vq_proc *row);
	AttrNumber	last_column;	/* the group's last column: the row is deformed up to it */
};

constexpr ProcColumnGroup proc_column_groups[] = {
	{VQ_PROC_ARGTYPES, decode_argtypes, Anum_vq_proc_proargtypes},
	{VQ_PROC_ARGLIST, decode_arglist, Anum_vq_proc_proargnames},
	{VQ_PROC_SOURCE, decode_source, Anum_vq_proc_probin},
	{VQ_PROC_CONFIG, decode_config, Anum_vq_proc_proconfig},
};

/* The columns every decoded row reads: the fixed ones, proname to prorettype. */
constexpr AttrNumber kProcFixedColumns = Anum_vq_proc_prorettype;

static_assert(Anum_vq_proc_protransform < kProcFixedColumns && Anum_vq_proc_pronargdefaults < kProcFixedColumns,
			  "the fixed columns read for every row precede the variable ones");
static_assert(Anum_vq_proc_proallargtypes < Anum_vq_proc_proargnames &&
			  Anum_vq_proc_proargmodes < Anum_vq_proc_proargnames && Anum_vq_proc_prosrc < Anum_vq_proc_probin,
			  "each group's columns end at its last column");

/* The number of leading columns the asked groups need deformed. */
int
proc_columns_needed(unsigned parts)
{
	AttrNumber	last = kProcFixedColumns;

	for (const ProcColumnGroup &group : proc_column_groups)
		if ((parts & group.part) != 0)
			last = Max(last, group.last_column);
	return last;
}

constexpr bool
groups_cover_all()
{
	unsigned	all = 0;

	for (const ProcColumnGroup &g : proc_column_groups)
		all |= g.part;
	return all == VQ_PROC_ALL;
}
static_assert(groups_cover_all(), "every group of VqProcParts has a decoder");

/*
 * The function row of the catalog cache, decoded into the record the
 * function manager reads (its arrays in the current memory context), with
 * the row version's inserting transaction and locator: the fixed columns,
 * then the groups of variable columns asked for.
 */
const FormData_vq_proc *
decode_proc_row(HeapTuple tup, unsigned parts)
{
	FormData_vq_proc *row = palloc0_object<FormData_vq_proc>();
	CatCache   *cache = cache_by_id(FunctionByOid);
	ProcColumns cols;
	bool		isnull;

	if (cache->tupdesc == nullptr)
		InitCatCachePhase2(cache, false);
	/* Only the columns that will be read: the trailing texts and arrays are the costly ones. */
	heap_deform_tuple_prefix(tup, cache->tupdesc, proc_columns_needed(parts), cols.values, cols.nulls);
	row->oid = HeapTupleGetOid(tup);
	const char *name = NameStr(*reinterpret_cast<NameData *>(
		DatumGetPointer(cols.get(Anum_vq_proc_proname, &isnull))));

	memcpy(row->proname, name, strnlen(name, sizeof(row->proname) - 1));
	row->proowner = DatumGetObjectId(cols.get(Anum_vq_proc_proowner, &isnull));
	row->prolang = DatumGetObjectId(cols.get(Anum_vq_proc_prolang, &isnull));
	row->prosecdef = DatumGetBool(cols.get(Anum_vq_proc_prosecdef, &isnull));
	row->proisstrict = DatumGetBool(cols.get(Anum_vq_proc_proisstrict, &isnull));
	row->proretset = DatumGetBool(cols.get(Anum_vq_proc_proretset, &isnull));
	row->pronargs = DatumGetInt16(cols.get(Anum_vq_proc_pronargs, &isnull));
	row->prorettype = DatumGetObjectId(cols.get(Anum_vq_proc_prorettype, &isnull));
	row->provolatile = DatumGetChar(cols.get(Anum_vq_proc_provolatile, &isnull));
	row->pronargdefaults = DatumGetInt16(cols.get(Anum_vq_proc_pronargdefaults, &isnull));
	row->protransform = oid_or_zero(cols, Anum_vq_proc_protransform);

	for (const ProcColumnGroup &group : proc_column_groups)
		if ((parts & group.part) != 0)
			group.decode(cols, row);

	row->xmin = heap_xmin(tup->t_data);
	row->tid_block = ItemPointerGetBlockNumber(&tup->t_self);
	row->tid_offset = ItemPointerGetOffsetNumber(&tup->t_self);
	return row;
}
}								/* namespace */

const FormData_vq_proc *
vq_proc_row_of(HeapTuple tup, unsigned parts)
{
	return decode_proc_row(tup, parts);
}

const FormData_vq_proc *
vq_proc_row(Oid funcid, unsigned parts)
{
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(funcid));

	if (tup == nullptr)
		return nullptr;

	/* A faulty row's ERROR leaves the pin to the resource owner's release. */
	const FormData_vq_proc *row = decode_proc_row(tup, parts);

	ReleaseSysCache(tup);
	return row;
}

const FormData_vq_language *
vq_language_row(Oid langid)
{
	HeapTuple	tup = SearchSysCache(LanguageByOid, ObjectIdGetDatum(langid));

	if (tup == nullptr)
		return nullptr;

	FormData_vq_language *row = palloc_object<FormData_vq_language>();

	*row = *vq_row_fixed_part<FormData_vq_language>(tup);
	ReleaseSysCache(tup);
	return row;
}
