/*
 * kept_answers.h
 *	  The registry of answers kept for the statement path.  Every answer a
 *	  process keeps about catalog contents, settings or roles has one row in
 *	  kVqKeptAnswers (utils/cache/kept_answers.cpp): the catalog caches whose
 *	  invalidations make it go, whether a relation-cache rebuild does, the
 *	  change counters its owner compares, and the routines that forget it.
 *	  What one answer is keyed by and the settings and role changes it
 *	  depends on are the row's comment: nothing reads them.
 *
 * The table is the only place a kept answer is wired to the invalidations:
 * inval.cpp hands every catalog-cache, relation-cache and reset message to
 * the routines below, which call the rows' routines from the table (ahead of
 * the callbacks registered at run time with CacheRegister*Callback, which
 * nothing in src/ outside the tests uses; scripts/check_kept_answers.py
 * fails the build's checks when a callback is registered elsewhere or a
 * kept answer of the shapes it knows has no row).  The rows' routines are
 * declared beside the table, not here: adding a kept answer touches its
 * owner and the table's file.
 *
 * Every process runs every row's routines once as it starts, before any
 * cache exists (vq_kept_answers_all_changed, from the start-up's
 * set_up_caches): a routine that forgot its guard against an answer not
 * made yet fails the start of every process, not a rare message.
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
	const char *kept;			/* the variables that hold it and its counters' readings (the checker matches them) */
	const char *owner;			/* the files that keep it, from src/backend */
	VqKeptCaches caches;		/* catalog caches whose invalidations reach on_row */
	bool		relation_cache; /* relation-cache rebuilds reach on_relation */
	uint8		counters;		/* VqKeptCounter bits the owner compares at each use */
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
 * process, the start-up's calls included (for tests: a kept answer told to
 * forget is asked again at its next use), or -1 when no row has that name.
 */
extern int64 vq_kept_answer_forget_count(const char *name);

#endif							/* VQ_UTILS_KEPT_ANSWERS_H */
