/*
 * spccache.cpp
 *	  Per-tablespace planner settings: the page costs a tablespace sets in
 *	  its options, parsed once and kept in a process-local table until any
 *	  row of the tablespace catalog changes.
 */
#include "vortaq.h"

#include "access/reloptions.h"
#include "catalog/vq_tablespace.h"
#include "miscadmin.h"
#include "optimizer/cost.h"
#include "utils/catcache.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/spccache.h"
#include "utils/syscache.h"

namespace
{

constexpr int kInitialTableSpaceCacheSize = 16;

/* One tablespace: its parsed options, null when it sets none or does not exist. */
struct TableSpaceCacheEntry
{
	Oid			oid;
	TablespaceOptions *opts;
};

DynaHashTable *TableSpaceCacheHash = nullptr;

/*
 * The entry found last: the plans of a statement ask for the costs of the
 * same tablespace several times.  Entries leave the table only in the
 * callback below, which forgets this one too; dynahash never moves an
 * entry while it is in the table.
 */
const TableSpaceCacheEntry *last_tablespace = nullptr;

}								/* namespace */

/* Any change of a tablespace row: every entry goes. */
void
InvalidateTableSpaceCacheCallback(Datum arg, int cacheid, uint32 hashvalue)
{
	DynaHashScan status;
	TableSpaceCacheEntry *spc;

	last_tablespace = nullptr;
	if (TableSpaceCacheHash == nullptr)
		return;

	hash_seq_init(&status, TableSpaceCacheHash);
	while ((spc = static_cast<TableSpaceCacheEntry *>(hash_seq_search(&status))) != nullptr)
	{
		if (spc->opts != nullptr)
			pfree(spc->opts);
		if (hash_search(TableSpaceCacheHash, &spc->oid, HASH_ACTION_REMOVE, nullptr) == nullptr)
			elog(ERROR, "hash table corrupted");
	}
}

namespace
{

void
InitializeTableSpaceCache(void)
{
	if (CacheMemoryContext == nullptr)
		CreateCacheMemoryContext();

	DynaHashControl ctl;

	memset(&ctl, 0, sizeof ctl);
	ctl.key_size = sizeof(Oid);
	ctl.entry_size = sizeof(TableSpaceCacheEntry);
	ctl.hash = oid_hash;
	ctl.context = CacheMemoryContext;
	TableSpaceCacheHash = hash_create("TableSpace cache", kInitialTableSpaceCacheSize, &ctl,
									  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
	/* Tablespace changes reach InvalidateTableSpaceCacheCallback through the kept answers' table. */
}

/* The entry of the tablespace, read from its row when the table has none. */
const TableSpaceCacheEntry *
get_tablespace(Oid spcid)
{
	if (spcid == InvalidOid)
		spcid = MyDatabaseTableSpace;
	if (last_tablespace != nullptr && last_tablespace->oid == spcid)
		return last_tablespace;
	if (TableSpaceCacheHash == nullptr)
		InitializeTableSpaceCache();

	auto	   *spc = static_cast<TableSpaceCacheEntry *>(hash_search(TableSpaceCacheHash, &spcid,
																	  HASH_ACTION_FIND, nullptr));

	if (spc != nullptr)
	{
		last_tablespace = spc;
		return spc;
	}

	/* Read the options first, so that a failure leaves no entry behind. */
	TablespaceOptions *opts = nullptr;
	HeapTuple	tp = SearchSysCache(TablespaceByOid, ObjectIdGetDatum(spcid));

	if (tp != nullptr)
	{
		bool		isNull;
		Datum		datum = SysCacheGetAttr(TablespaceByOid, tp, Anum_vq_tablespace_spcoptions, &isNull);

		if (!isNull)
		{
			bytea	   *bytes = tablespace_reloptions(datum, false);

			opts = static_cast<TablespaceOptions *>(MemoryContextAlloc(CacheMemoryContext, VARSIZE(bytes)));
			memcpy(opts, bytes, VARSIZE(bytes));
		}
		ReleaseSysCache(tp);
	}

	spc = static_cast<TableSpaceCacheEntry *>(hash_search(TableSpaceCacheHash, &spcid, HASH_ACTION_ENTER, nullptr));
	spc->opts = opts;
	last_tablespace = spc;
	return spc;
}

}								/* namespace */

void
get_tablespace_page_costs(Oid spcid, double *spc_random_page_cost, double *spc_seq_page_cost)
{
	const TableSpaceCacheEntry *spc = get_tablespace(spcid);

	/* A negative cost is one the tablespace does not set. */
	if (spc_random_page_cost != nullptr)
		*spc_random_page_cost = spc->opts == nullptr || spc->opts->random_page_cost < 0
			? random_page_cost : spc->opts->random_page_cost;
	if (spc_seq_page_cost != nullptr)
		*spc_seq_page_cost = spc->opts == nullptr || spc->opts->seq_page_cost < 0
			? seq_page_cost : spc->opts->seq_page_cost;
}
