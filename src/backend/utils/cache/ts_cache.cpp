/*
 * ts_cache.cpp
 *	  Text-search caches.  Parsers, dictionaries and configurations are
 *	  turned into ready-to-call form on first use (call records of the
 *	  parser's methods; a dictionary initialised by its template in memory
 *	  of its own; a configuration's dictionaries per token type) and kept in
 *	  per-process tables.  A change of any row they were built from marks the
 *	  whole table invalid; the next lookup reloads the entry in place.
 *
 *	  The setting default_text_search_config is resolved here too: inside a
 *	  transaction a name is looked up and stored schema-qualified, so that
 *	  later changes of the search path do not change which configuration it
 *	  names; its OID is cached until the setting or a configuration changes.
 */
#include "vortaq.h"

#include "tsearch/ts_cache.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_ts_config.h"
#include "catalog/vq_ts_config_map.h"
#include "catalog/vq_ts_dict.h"
#include "catalog/vq_ts_parser.h"
#include "catalog/vq_ts_template.h"
#include "commands/defrem.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/guc_tables.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/lsyscache_rels.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

/* Every entry of the three tables starts like this; the invalidation callback relies on it. */
struct TextSearchEntryHead
{
	Oid			objId;
	bool		isvalid;
};

static_assert(offsetof(TextSearchParserEntry, isvalid) == offsetof(TextSearchEntryHead, isvalid));
static_assert(offsetof(TextSearchDictionaryEntry, isvalid) == offsetof(TextSearchEntryHead, isvalid));
static_assert(offsetof(TextSearchConfigEntry, isvalid) == offsetof(TextSearchEntryHead, isvalid));

DynaHashTable *TSParserCacheHash = nullptr;
TextSearchParserEntry *lastUsedParser = nullptr;

DynaHashTable *TSDictionaryCacheHash = nullptr;
TextSearchDictionaryEntry *lastUsedDictionary = nullptr;

DynaHashTable *TSConfigCacheHash = nullptr;
TextSearchConfigEntry *lastUsedConfig = nullptr;

/* The configuration default_text_search_config names, 0 while not resolved. */
Oid			TSCurrentConfigCache = InvalidOid;

/* Any change of a row a table was built from: every entry of that table is invalid. */
void
invalidate_ts_table(DynaHashTable *hash)
{
	DynaHashScan status;
	TextSearchEntryHead *entry;

	if (hash == nullptr)
		return;
	hash_seq_init(&status, hash);
	while ((entry = static_cast<TextSearchEntryHead *>(hash_seq_search(&status))) != nullptr)
		entry->isvalid = false;
}

/* A table keyed by OID (its catalogs' changes reach it through the kept answers' table). */
DynaHashTable *
create_ts_cache(const char *name, int size, Size entrySize)
{
	if (CacheMemoryContext == nullptr)
		CreateCacheMemoryContext();

	DynaHashControl ctl;

	memset(&ctl, 0, sizeof ctl);
	ctl.key_size = sizeof(Oid);
	ctl.entry_size = entrySize;
	ctl.hash = oid_hash;
	ctl.context = CacheMemoryContext;

	return hash_create(name, size, &ctl, DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
}

void
init_ts_config_cache(void)
{
	TSConfigCacheHash = create_ts_cache("Tsearch configuration cache", 16, sizeof(TextSearchConfigEntry));
}

/* The entry of the OID in the table, made (zero-filled but for its key) when absent. */
template <typename Entry>
Entry *
find_or_enter(DynaHashTable *hash, Oid id)
{
	bool		found;
	auto	   *entry = static_cast<Entry *>(hash_search(hash, &id, HASH_ACTION_ENTER, &found));

	if (!found)
	{
		memset(entry, 0, sizeof(Entry));
		*reinterpret_cast<Oid *>(entry) = id;
	}
	return entry;
}

/*
 * The entry of the OID when the table has one: the last returned entry at
 * once when it is the one asked for and still valid, else a probe (null
 * when absent; the caller reloads an invalid one).
 */
template <typename Entry>
Entry *
probe_ts_cache(DynaHashTable *hash, Entry *last, Oid id)
{
	if (last != nullptr && *reinterpret_cast<const Oid *>(last) == id && last->isvalid)
		return last;
	return static_cast<Entry *>(hash_search(hash, &id, HASH_ACTION_FIND, nullptr));
}

template <typename Form>
const Form *
fixed_part(HeapTuple tuple)
{
	return vq_row_fixed_part<Form>(tuple);
}

/*
 * The configuration's token-type map from its mapping rows, which the
 * index hands out by token type and then sequence number.
 */
void
load_config_map(TextSearchConfigEntry *entry)
{
	TextSearchDictionaryList maplists[VQ_TS_MAX_TOKEN_TYPE + 1];
	Oid			mapdicts[VQ_TS_MAX_DICTS_PER_TOKEN];
	int			maxtokentype = 0;
	int			ndicts = 0;

	memset(maplists, 0, sizeof maplists);

	auto		save_slot = [&] {
		maplists[maxtokentype].len = ndicts;
		maplists[maxtokentype].dictIds = static_cast<Oid *>(MemoryContextAlloc(CacheMemoryContext,
																				sizeof(Oid) * ndicts));
		memcpy(maplists[maxtokentype].dictIds, mapdicts, sizeof(Oid) * ndicts);
	};

	ScanKeyData key;

	ScanKeyInit(&key, Anum_vq_ts_config_map_mapcfg, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(entry->cfgId));

	Relation	maprel = heap_open(relation_oid::vq_ts_config_map, AccessShareLock);
	Relation	mapidx = index_open(index_oid::vq_ts_config_map_mapcfg_maptokentype_mapseqno_index, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan_ordered(maprel, mapidx, SnapshotNow, 1, &key);
	HeapTuple	maptup;

	while ((maptup = systable_getnext_ordered(scan, ForwardScanDirection)) != nullptr)
	{
		const auto *cfgmap = fixed_part<FormData_vq_ts_config_map>(maptup);
		const int	toktype = cfgmap->maptokentype;

		if (toktype <= 0 || toktype > VQ_TS_MAX_TOKEN_TYPE)
			elog(ERROR, "maptokentype value %d is out of range", toktype);
		if (toktype < maxtokentype)
			elog(ERROR, "maptokentype entries are out of order");
		if (toktype > maxtokentype)
		{
			if (ndicts > 0)
				save_slot();
			maxtokentype = toktype;
			mapdicts[0] = cfgmap->mapdict;
			ndicts = 1;
		}
		else
		{
			if (ndicts >= VQ_TS_MAX_DICTS_PER_TOKEN)
				elog(ERROR, "too many vq_ts_config_map entries for one token type");
			mapdicts[ndicts++] = cfgmap->mapdict;
		}
	}

	systable_endscan_ordered(scan);
	index_close(mapidx, AccessShareLock);
	relation_close(maprel, AccessShareLock);

	if (ndicts > 0)
	{
		save_slot();
		entry->lenmap = maxtokentype + 1;
		entry->map = static_cast<TextSearchDictionaryList *>(
			MemoryContextAlloc(CacheMemoryContext, sizeof(TextSearchDictionaryList) * entry->lenmap));
		memcpy(entry->map, maplists, sizeof(TextSearchDictionaryList) * entry->lenmap);
	}
}

}								/* namespace */

void
forget_ts_parsers(Datum, int, uint32)
{
	invalidate_ts_table(TSParserCacheHash);
}

void
forget_ts_dictionaries(Datum, int, uint32)
{
	invalidate_ts_table(TSDictionaryCacheHash);
}

void
forget_ts_configs(Datum, int, uint32)
{
	invalidate_ts_table(TSConfigCacheHash);
	/* The current configuration may have been renamed or dropped, whether or not the table was made. */
	TSCurrentConfigCache = InvalidOid;
}

TextSearchParserEntry *
lookup_ts_parser_cache(Oid prsId)
{
	if (TSParserCacheHash == nullptr)
		TSParserCacheHash = create_ts_cache("Tsearch parser cache", 4, sizeof(TextSearchParserEntry));

	TextSearchParserEntry *entry = probe_ts_cache(TSParserCacheHash, lastUsedParser, prsId);

	if (entry == nullptr || !entry->isvalid)
	{
		HeapTuple	tp = SearchSysCache(TextSearchParserByOid, ObjectIdGetDatum(prsId));

		if (tp == nullptr)
			elog(ERROR, "cache lookup failed for text search parser %u", prsId);

		const auto *prs = fixed_part<FormData_vq_ts_parser>(tp);

		if (!OidIsValid(prs->prsstart))
			elog(ERROR, "text search parser %u has no prsstart method", prsId);
		if (!OidIsValid(prs->prstoken))
			elog(ERROR, "text search parser %u has no prstoken method", prsId);
		if (!OidIsValid(prs->prsend))
			elog(ERROR, "text search parser %u has no prsend method", prsId);

		entry = find_or_enter<TextSearchParserEntry>(TSParserCacheHash, prsId);
		memset(entry, 0, sizeof *entry);
		entry->prsId = prsId;
		entry->startOid = prs->prsstart;
		entry->tokenOid = prs->prstoken;
		entry->endOid = prs->prsend;
		entry->headlineOid = prs->prsheadline;
		entry->lextypeOid = prs->prslextype;
		ReleaseSysCache(tp);

		fmgr_info_cxt(entry->startOid, &entry->prsstart, CacheMemoryContext);
		fmgr_info_cxt(entry->tokenOid, &entry->prstoken, CacheMemoryContext);
		fmgr_info_cxt(entry->endOid, &entry->prsend, CacheMemoryContext);
		if (OidIsValid(entry->headlineOid))
			fmgr_info_cxt(entry->headlineOid, &entry->prsheadline, CacheMemoryContext);
		entry->isvalid = true;
	}

	lastUsedParser = entry;
	return entry;
}

TextSearchDictionaryEntry *
lookup_ts_dictionary_cache(Oid dictId)
{
	if (TSDictionaryCacheHash == nullptr)
		TSDictionaryCacheHash = create_ts_cache("Tsearch dictionary cache", 8, sizeof(TextSearchDictionaryEntry));

	TextSearchDictionaryEntry *entry = probe_ts_cache(TSDictionaryCacheHash, lastUsedDictionary, dictId);

	if (entry == nullptr || !entry->isvalid)
	{
		HeapTuple	tpdict = SearchSysCache(TextSearchDictionaryByOid, ObjectIdGetDatum(dictId));

		if (tpdict == nullptr)
			elog(ERROR, "cache lookup failed for text search dictionary %u", dictId);

		const auto *dict = fixed_part<FormData_vq_ts_dict>(tpdict);

		if (!OidIsValid(dict->dicttemplate))
			elog(ERROR, "text search dictionary %u has no template", dictId);

		HeapTuple	tptmpl = SearchSysCache(TextSearchTemplateByOid, ObjectIdGetDatum(dict->dicttemplate));

		if (tptmpl == nullptr)
			elog(ERROR, "cache lookup failed for text search template %u", dict->dicttemplate);

		const auto *tmpl = fixed_part<FormData_vq_ts_template>(tptmpl);

		if (!OidIsValid(tmpl->tmpllexize))
			elog(ERROR, "text search template %u has no lexize method", dict->dicttemplate);

		/* A reloaded dictionary keeps its memory context; everything of the old data goes. */
		MemoryContext saveCtx;

		if (entry != nullptr)
		{
			saveCtx = entry->dictCtx;
			MemoryContextResetAndDeleteChildren(saveCtx);
		}
		else
		{
			saveCtx = AllocSetContextCreate(CacheMemoryContext, NameStr(dict->dictname), ALLOCSET_SMALL_SIZES);
			entry = find_or_enter<TextSearchDictionaryEntry>(TSDictionaryCacheHash, dictId);
		}

		memset(entry, 0, sizeof *entry);
		entry->dictId = dictId;
		entry->dictCtx = saveCtx;
		entry->lexizeOid = tmpl->tmpllexize;

		if (OidIsValid(tmpl->tmplinit))
		{
			MemoryContext oldcontext = SwitchToMemoryContext(entry->dictCtx);
			bool		isnull;
			Datum		opt = SysCacheGetAttr(TextSearchDictionaryByOid, tpdict, Anum_vq_ts_dict_dictinitoption,
											  &isnull);
			List	   *dictoptions = isnull ? NIL : deserialize_deflist(opt);

			entry->dictData = DatumGetPointer(OidFunctionCall1Coll(tmpl->tmplinit, InvalidOid,
																   PointerGetDatum(dictoptions)));
			SwitchToMemoryContext(oldcontext);
		}

		ReleaseSysCache(tptmpl);
		ReleaseSysCache(tpdict);

		fmgr_info_cxt(entry->lexizeOid, &entry->lexize, entry->dictCtx);
		entry->isvalid = true;
	}

	lastUsedDictionary = entry;
	return entry;
}

TextSearchConfigEntry *
lookup_ts_config_cache(Oid cfgId)
{
	if (TSConfigCacheHash == nullptr)
		init_ts_config_cache();

	TextSearchConfigEntry *entry = probe_ts_cache(TSConfigCacheHash, lastUsedConfig, cfgId);

	if (entry == nullptr || !entry->isvalid)
	{
		HeapTuple	tp = SearchSysCache(TextSearchConfigByOid, ObjectIdGetDatum(cfgId));

		if (tp == nullptr)
			elog(ERROR, "cache lookup failed for text search configuration %u", cfgId);

		const auto *cfg = fixed_part<FormData_vq_ts_config>(tp);

		if (!OidIsValid(cfg->cfgparser))
			elog(ERROR, "text search configuration %u has no parser", cfgId);

		if (entry == nullptr)
			entry = find_or_enter<TextSearchConfigEntry>(TSConfigCacheHash, cfgId);
		else if (entry->map != nullptr)
		{
			for (int i = 0; i < entry->lenmap; i++)
				if (entry->map[i].dictIds != nullptr)
					pfree(entry->map[i].dictIds);
			pfree(entry->map);
		}

		memset(entry, 0, sizeof *entry);
		entry->cfgId = cfgId;
		entry->prsId = cfg->cfgparser;
		ReleaseSysCache(tp);

		load_config_map(entry);
		entry->isvalid = true;
	}

	lastUsedConfig = entry;
	return entry;
}

Oid
getTSCurrentConfig(bool emitError)
{
	if (OidIsValid(TSCurrentConfigCache))
		return TSCurrentConfigCache;

	if (TSCurrentConfig == nullptr || *TSCurrentConfig == '\0')
	{
		if (emitError)
			elog(ERROR, "text search configuration isn't set");
		return InvalidOid;
	}

	/* The table's callbacks are what forget the resolved OID when configurations change. */
	if (TSConfigCacheHash == nullptr)
		init_ts_config_cache();

	TSCurrentConfigCache = get_ts_config_oid(stringToQualifiedNameList(TSCurrentConfig), !emitError);
	return TSCurrentConfigCache;
}

bool
check_TSCurrentConfig(char **newval, void **extra, GucSource source)
{
	if (!IsTransactionState())
		return true;

	const Oid	cfgId = get_ts_config_oid(stringToQualifiedNameList(*newval), true);

	if (!OidIsValid(cfgId))
	{
		/* A value stored for later (ALTER ROLE or DATABASE ... SET) is only noted. */
		if (source != VQC_S_TEST)
			return false;
		ereport(NOTICE,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("text search configuration \"%s\" does not exist", *newval)));
		return true;
	}

	HeapTuple	tuple = SearchSysCache(TextSearchConfigByOid, ObjectIdGetDatum(cfgId));

	if (tuple == nullptr)
		elog(ERROR, "cache lookup failed for text search configuration %u", cfgId);

	const FormData_vq_ts_config *cfg = fixed_part<FormData_vq_ts_config>(tuple);
	char	   *nspname = get_namespace_name(cfg->cfgnamespace);
	char	   *qualified = quote_qualified_identifier(nspname, NameStr(cfg->cfgname));

	ReleaseSysCache(tuple);

	char	   *copy = guc_strdup(LOG, qualified);

	pfree(qualified);
	pfree(nspname);
	if (copy == nullptr)
		return false;
	free(*newval);
	*newval = copy;
	return true;
}

/* A new value names another configuration: resolve it again on next use. */
void
assign_TSCurrentConfig(const char *newval, void *extra)
{
	TSCurrentConfigCache = InvalidOid;
}
