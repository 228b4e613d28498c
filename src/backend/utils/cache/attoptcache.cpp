/*
 * attoptcache.cpp
 *	  Per-column options: the distinct-value overrides a column sets, parsed
 *	  once and kept in a process-local table until any column row changes.
 *	  A column without options (or a missing one) is remembered too, so that
 *	  asking again needs no catalog search.
 */
#include "vortaq.h"

#include "utils/attoptcache.h"

#include "catalog/vq_attribute.h"
#include "utils/catcache.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

namespace
{

constexpr int kInitialAttoptCacheSize = 256;

struct AttoptCacheKey
{
	Oid			attrelid;
	int32		attnum;
};

struct AttoptCacheEntry
{
	AttoptCacheKey key;			/* hash key; must be first */
	ColumnOptions *opts;		/* null: the column sets none, or does not exist */
};

DynaHashTable *AttoptCacheHash = nullptr;

}								/* namespace */

/* Any change of a column row: every entry goes. */
void
InvalidateAttoptCacheCallback(Datum arg, int cacheid, uint32 hashvalue)
{
	DynaHashScan status;
	AttoptCacheEntry *attopt;

	if (AttoptCacheHash == nullptr)
		return;
	hash_seq_init(&status, AttoptCacheHash);
	while ((attopt = static_cast<AttoptCacheEntry *>(hash_seq_search(&status))) != nullptr)
	{
		if (attopt->opts != nullptr)
			pfree(attopt->opts);
		if (hash_search(AttoptCacheHash, &attopt->key, HASH_ACTION_REMOVE, nullptr) == nullptr)
			elog(ERROR, "hash table corrupted");
	}
}

namespace
{

void
InitializeAttoptCache(void)
{
	if (CacheMemoryContext == nullptr)
		CreateCacheMemoryContext();

	DynaHashControl ctl;

	memset(&ctl, 0, sizeof ctl);
	ctl.key_size = sizeof(AttoptCacheKey);
	ctl.entry_size = sizeof(AttoptCacheEntry);
	ctl.hash = tag_hash;
	ctl.context = CacheMemoryContext;
	AttoptCacheHash = hash_create("Attopt cache", kInitialAttoptCacheSize, &ctl,
								  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
	/* Column changes reach InvalidateAttoptCacheCallback through the kept answers' table. */
}

}								/* namespace */

ColumnOptions *
get_attribute_options(Oid attrelid, int attnum)
{
	if (AttoptCacheHash == nullptr)
		InitializeAttoptCache();

	AttoptCacheKey key;

	memset(&key, 0, sizeof key);
	key.attrelid = attrelid;
	key.attnum = attnum;

	auto	   *attopt = static_cast<AttoptCacheEntry *>(hash_search(AttoptCacheHash, &key, HASH_ACTION_FIND,
																	 nullptr));

	if (attopt == nullptr)
	{
		/* Read the options first, so that a failure leaves no entry behind. */
		ColumnOptions *opts = nullptr;
		HeapTuple	tp = SearchSysCache(AttributeByNumber, ObjectIdGetDatum(attrelid),
										Int16GetDatum(static_cast<int16>(attnum)));

		if (tp != nullptr)
		{
			bool		isNull;
			Datum		datum = SysCacheGetAttr(AttributeByNumber, tp, Anum_vq_attribute_attoptions, &isNull);

			if (!isNull)
			{
				bytea	   *bytes = attribute_reloptions(datum, false);

				opts = static_cast<ColumnOptions *>(MemoryContextAlloc(CacheMemoryContext, VARSIZE(bytes)));
				memcpy(opts, bytes, VARSIZE(bytes));
			}
			ReleaseSysCache(tp);
		}

		attopt = static_cast<AttoptCacheEntry *>(hash_search(AttoptCacheHash, &key, HASH_ACTION_ENTER, nullptr));
		attopt->opts = opts;
	}

	if (attopt->opts == nullptr)
		return nullptr;

	auto	   *result = static_cast<ColumnOptions *>(palloc(VARSIZE(attopt->opts)));

	memcpy(result, attopt->opts, VARSIZE(attopt->opts));
	return result;
}
