/*
 * kept_answers.h
 *	  The registry of answers kept for the statement path.  Every answer a
 *	  process keeps about catalog contents, settings or roles has one row in
 *	  kVqKeptAnswers (utils/cache/kept_answers.cpp): what it is keyed by, the
 *	  catalog caches whose invalidations make it go, whether a relation-cache
 *	  rebuild does, the settings and role changes it depends on, the change
 *	  counters it compares, and the routine that forgets it.
 *
 * The table is the only place a kept answer is wired to the invalidations:
 * inval.cpp hands every catalog-cache, relation-cache and reset message to
 * the routines below, which call the rows' routines from the table (ahead of
 * the callbacks registered at run time with CacheRegister*Callback, which
 * nothing in src/ outside the tests uses; scripts/check_kept_answers.py
 * fails the build's checks when a callback is registered elsewhere or a
 * kept answer has no row).  A row's routines are called from the start of
 * the process, so each is a no-op while its answer has not been made.
 */
#ifndef VQ_UTILS_KEPT_ANSWERS_H
#define VQ_UTILS_KEPT_ANSWERS_H

#include "c.h"
#include "utils/inval.h"

/* The change counters a kept answer compares instead of (or besides) hearing callbacks. */
enum VqKeptCounter : uint8
{
	VQ_KEPT_NO_COUNTER = 0,
	VQ_KEPT_CATALOG_CHANGES = 1 << 0,	/* CatalogChangeCount (utils/inval.h) */
	VQ_KEPT_SETTING_CHANGES = 1 << 1,	/* ConfigChangeCount (utils/guc_tables.h) */
	VQ_KEPT_RELCACHE_EPOCH = 1 << 2,	/* RelationCacheCatalogEpoch (utils/relcache.h) */
	VQ_KEPT_RECEIVED_MESSAGES = 1 << 3	/* receivedInvalCount (storage/sinval.h) */
};

/* Up to five catalog caches per kept answer, by cache id. */
struct VqKeptCaches
{
	int16		ids[5] = {-1, -1, -1, -1, -1};
	int			count = 0;
};

template <typename... Ids>
constexpr VqKeptCaches
vq_kept_caches(Ids... ids)
{
	static_assert(sizeof...(Ids) <= 5, "a kept answer names at most five catalog caches");
	VqKeptCaches c;

	((c.ids[c.count++] = static_cast<int16>(ids)), ...);
	return c;
}

struct VqKeptAnswer
{
	const char *name;			/* what is kept */
	const char *kept;			/* the variable that holds it (the checker matches it) */
	const char *owner;			/* the file that keeps it, from src/backend */
	const char *keyed_by;		/* what one kept answer is found by */
	VqKeptCaches caches;		/* catalog caches whose invalidations reach on_row */
	bool		relation_cache; /* relation-cache rebuilds reach on_relation */
	uint8		counters;		/* VqKeptCounter bits the owner compares at each use */
	const char *settings;		/* settings it depends on, or nullptr */
	const char *roles;			/* role changes it depends on, or nullptr */
	VqSyscacheCallback on_row;	/* forgets what a changed row made, or nullptr */
	VqRelcacheCallback on_relation; /* forgets what a rebuilt relation made, or nullptr */
};

/* The table (utils/cache/kept_answers.cpp) and its length. */
extern const VqKeptAnswer kVqKeptAnswers[];
extern const int kVqKeptAnswerCount;

/*
 * Called by inval.cpp: a catalog-cache entry changed (hash value 0: every
 * entry of the cache), a relation-cache entry was rebuilt (InvalidOid:
 * every one), or everything may be stale (the process fell behind the
 * queue; every row's routines hear of every cache and relation).
 */
extern void vq_kept_answers_row_changed(int cacheid, uint32 hashvalue);
extern void vq_kept_answers_relation_changed(Oid relid);
extern void vq_kept_answers_all_changed(void);

/*
 * How often the table's routines of the row named name were called in this
 * process (for tests: a kept answer told to forget is asked again at its
 * next use), or -1 when no row has that name.
 */
extern int64 vq_kept_answer_forget_count(const char *name);

/* ---- the rows' routines, each defined in its owner's file ---- */

/* catalog/namespace.cpp */
extern void schema_cache_callback(Datum arg, int cacheid, uint32 hashvalue);
/* parser/parse_coerce.cpp */
extern void forget_coercion_paths(Datum arg, int cacheid, uint32 hashvalue);
/* parser/parse_oper.cpp */
extern void InvalidateOprCacheCallBack(Datum arg, int cacheid, uint32 hashvalue);
/* optimizer/util/predtest.cpp */
extern void reset_btree_proof_cache(Datum arg, int cacheid, uint32 hashvalue);
/* optimizer/util/constant_folding.cpp */
extern void forget_kept_fold_procs(Datum arg, int cacheid, uint32 hashvalue);
/* access/common/printtup.cpp */
extern void debug_columns_syscache_changed(Datum arg, int cacheid, uint32 hashvalue);
extern void debug_columns_relation_changed(Datum arg, Oid relid);
/* utils/cache/typcache.cpp */
extern void TypeCacheRelCallback(Datum arg, Oid relid);
extern void TypeRowInvalidate(Datum arg, int cacheid, uint32 hashvalue);
/* utils/cache/ts_cache.cpp */
extern void forget_ts_parsers(Datum arg, int cacheid, uint32 hashvalue);
extern void forget_ts_dictionaries(Datum arg, int cacheid, uint32 hashvalue);
extern void forget_ts_configs(Datum arg, int cacheid, uint32 hashvalue);
/* utils/cache/attoptcache.cpp */
extern void InvalidateAttoptCacheCallback(Datum arg, int cacheid, uint32 hashvalue);
/* utils/cache/evtcache.cpp */
extern void InvalidateEventCacheCallback(Datum arg, int cacheid, uint32 hashvalue);
/* utils/cache/plancache.cpp */
extern void PlanCacheRelCallback(Datum arg, Oid relid);
extern void PlanCacheFuncCallback(Datum arg, int cacheid, uint32 hashvalue);
extern void PlanCacheSysCallback(Datum arg, int cacheid, uint32 hashvalue);
/* utils/cache/spccache.cpp */
extern void InvalidateTableSpaceCacheCallback(Datum arg, int cacheid, uint32 hashvalue);
/* utils/cache/lsyscache.cpp */
extern void forget_kept_memberships(Datum arg, int cacheid, uint32 hashvalue);
extern void forget_kept_operator_rows(Datum arg, int cacheid, uint32 hashvalue);
extern void forget_kept_statistics_presence(Datum arg, int cacheid, uint32 hashvalue);
extern void forget_kept_function_facts(Datum arg, int cacheid, uint32 hashvalue);
/* utils/misc/superuser.cpp */
extern void forget_cached_role(Datum arg, int cacheid, uint32 hashvalue);
/* utils/adt/acl.cpp */
extern void RoleMembershipCacheCallback(Datum arg, int cacheid, uint32 hashvalue);
/* utils/adt/ri_triggers.cpp */
extern void InvalidateConstraintCacheCallBack(Datum arg, int cacheid, uint32 hashvalue);

#endif							/* VQ_UTILS_KEPT_ANSWERS_H */
