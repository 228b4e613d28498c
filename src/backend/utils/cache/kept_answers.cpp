/*
 * kept_answers.cpp
 *	  The table of answers kept for the statement path and the routines that
 *	  hand the invalidations to them (see utils/kept_answers.h).
 *
 * One row per kept answer.  A row with catalog caches or the relation cache
 * is wired here: the per-cache masks below are computed from the table when
 * the program is compiled, and a message of cache c calls the on_row of
 * every row whose mask bit c holds, in the table's order.  A row with
 * counters only (the kept statements, the records' epoch, the name lookups
 * that retry) says what its owner compares at each use; nothing calls it.
 * A row with neither keeps an answer whose owner checks it at each use (the
 * debug printer's column text, the unnamed portal) or that never goes stale
 * for the process (the built-in estimators, the unnamed portal's hash).
 * scripts/check_kept_answers.py refuses a callback registered outside this
 * table and a kept answer of the shapes it knows (a KeptFacts record set, a
 * variable of static storage given a catalog lookup, a change counter kept
 * in a variable no row names, a routine of the callback shape) without a
 * row.  A row's comment says what one answer is keyed by and the settings
 * and role changes it depends on.
 *
 * Adding a kept answer: its routine in the owner's file, its declaration
 * below and its row.
 */
#include "vortaq.h"
#include <array>
#include <cstring>
#include "catalog/vq_syscache_table.h"
#include "utils/kept_answers.h"

/* The rows' routines, each defined in its owner's file (from src/backend). */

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

constexpr VqKeptAnswer kVqKeptAnswers[] = {
	/* name, kept, owner, caches, relation cache, counters, on_row, on_relation */
	/* keyed by each cached plan source; settings: search_path; roles: the current role (row security) */
	{"plans by relations and functions", "plansource->relationOids, invalItems", "utils/cache/plancache.cpp",
	 vq_kept_caches(FunctionByOid), true, VQ_KEPT_NO_COUNTER, PlanCacheFuncCallback, PlanCacheRelCallback},
	/* keyed by each cached plan source */
	{"plans by schemas and operators", "every plan source", "utils/cache/plancache.cpp",
	 vq_kept_caches(SchemaByOid, OperatorByOid, OperatorFamilyMemberByOperator), false, VQ_KEPT_NO_COUNTER,
	 PlanCacheSysCallback, nullptr},
	/* keyed by query text (and parameter types); settings: every setting */
	{"kept statements", "kept, config_count, catalog_count", "tcop/kept_statements.cpp", vq_kept_caches(),
	 false, VQ_KEPT_CATALOG_CHANGES | VQ_KEPT_SETTING_CHANGES, nullptr, nullptr},
	/* keyed by type OID */
	{"type cache records", "TypeCacheHash", "utils/cache/typcache.cpp", vq_kept_caches(), true,
	 VQ_KEPT_NO_COUNTER, nullptr, TypeCacheRelCallback},
	/* keyed by type OID */
	{"type rows", "TypeRowHash", "utils/cache/typcache.cpp", vq_kept_caches(TypeByOid), false,
	 VQ_KEPT_NO_COUNTER, TypeRowInvalidate, nullptr},
	/* keyed by the result's column types */
	{"debug printer lookups", "debug_columns", "access/common/printtup.cpp",
	 vq_kept_caches(TypeByOid, FunctionByOid), true, VQ_KEPT_NO_COUNTER, debug_columns_syscache_changed,
	 debug_columns_relation_changed},
	/* keyed by the result's column names, types, lengths, typmods and by-value flags */
	{"debug printer column text", "debug_columns.line", "access/common/printtup.cpp", vq_kept_caches(), false,
	 VQ_KEPT_NO_COUNTER, nullptr, nullptr},
	/* keyed by target type, source type, context */
	{"coercion pathways", "coercion_path_cache", "parser/parse_coerce.cpp",
	 vq_kept_caches(CastBySourceTarget, TypeByOid), false, VQ_KEPT_NO_COUNTER, forget_coercion_paths, nullptr},
	/* keyed by operator name, argument types, search path; settings: search_path */
	{"operator lookups", "operator_cache", "parser/parse_oper.cpp",
	 vq_kept_caches(OperatorByNameArgsSchema, CastBySourceTarget), false, VQ_KEPT_NO_COUNTER,
	 InvalidateOprCacheCallBack, nullptr},
	/* keyed by parser OID */
	{"text search parsers", "TSParserCacheHash", "utils/cache/ts_cache.cpp",
	 vq_kept_caches(TextSearchParserByOid), false, VQ_KEPT_NO_COUNTER, forget_ts_parsers, nullptr},
	/* keyed by dictionary OID */
	{"text search dictionaries", "TSDictionaryCacheHash", "utils/cache/ts_cache.cpp",
	 vq_kept_caches(TextSearchDictionaryByOid, TextSearchTemplateByOid), false, VQ_KEPT_NO_COUNTER,
	 forget_ts_dictionaries, nullptr},
	/* keyed by configuration OID; settings: default_text_search_config */
	{"text search configurations", "TSConfigCacheHash, TSCurrentConfigCache", "utils/cache/ts_cache.cpp",
	 vq_kept_caches(TextSearchConfigByOid, TextSearchConfigMapByKey), false, VQ_KEPT_NO_COUNTER,
	 forget_ts_configs, nullptr},
	/* keyed by relation OID, column number */
	{"column options", "AttoptCacheHash", "utils/cache/attoptcache.cpp", vq_kept_caches(AttributeByNumber),
	 false, VQ_KEPT_NO_COUNTER, InvalidateAttoptCacheCallback, nullptr},
	/* keyed by event */
	{"event triggers", "EventTriggerCache", "utils/cache/evtcache.cpp", vq_kept_caches(EventTriggerByOid),
	 false, VQ_KEPT_NO_COUNTER, InvalidateEventCacheCallback, nullptr},
	/* keyed by tablespace OID */
	{"tablespace options", "TableSpaceCacheHash", "utils/cache/spccache.cpp", vq_kept_caches(TablespaceByOid),
	 false, VQ_KEPT_NO_COUNTER, InvalidateTableSpaceCacheCallback, nullptr},
	/* keyed by search_path and the current role; settings: search_path; roles: the current role */
	{"base search path", "baseSearchPathValid", "catalog/namespace.cpp", vq_kept_caches(SchemaByOid), false,
	 VQ_KEPT_NO_COUNTER, schema_cache_callback, nullptr},
	/* keyed by the name looked up */
	{"name lookups across their lock", "inval_count", "catalog/namespace.cpp catalog/objectaddress.cpp",
	 vq_kept_caches(), false, VQ_KEPT_RECEIVED_MESSAGES, nullptr, nullptr},
	/* keyed by predicate operator, clause operator */
	{"b-tree proof operators", "btree_proof_cache", "optimizer/util/predtest.cpp",
	 vq_kept_caches(OperatorFamilyMemberByOperator), false, VQ_KEPT_NO_COUNTER, reset_btree_proof_cache,
	 nullptr},
	/* keyed by role OID; roles: GRANT and REVOKE of roles */
	{"role memberships", "cached_privs_roles, cached_member_roles", "utils/adt/acl.cpp",
	 vq_kept_caches(RoleMembershipByRole), false, VQ_KEPT_NO_COUNTER, RoleMembershipCacheCallback, nullptr},
	/* keyed by role OID; roles: ALTER ROLE ... SUPERUSER */
	{"superuser of the last role", "last_roleid", "utils/misc/superuser.cpp", vq_kept_caches(RoleByOid), false,
	 VQ_KEPT_NO_COUNTER, forget_cached_role, nullptr},
	/* keyed by constraint OID */
	{"foreign key constraint facts", "ri_constraint_cache", "utils/adt/ri_triggers.cpp",
	 vq_kept_caches(ConstraintByOid), false, VQ_KEPT_NO_COUNTER, InvalidateConstraintCacheCallBack, nullptr},
	/* keyed by operator OID */
	{"operator family memberships", "kept_memberships", "utils/cache/lsyscache.cpp",
	 vq_kept_caches(OperatorFamilyMemberByOperator), false, VQ_KEPT_RELCACHE_EPOCH, forget_kept_memberships,
	 nullptr},
	/* keyed by operator OID */
	{"operator rows", "kept_operator_rows", "utils/cache/lsyscache.cpp", vq_kept_caches(OperatorByOid), false,
	 VQ_KEPT_RELCACHE_EPOCH, forget_kept_operator_rows, nullptr},
	/* keyed by relation OID */
	{"relations with statistics", "kept_statistics_presence", "utils/cache/lsyscache.cpp",
	 vq_kept_caches(StatisticByRelationAttribute), false, VQ_KEPT_RELCACHE_EPOCH,
	 forget_kept_statistics_presence, nullptr},
	/* keyed by function OID */
	{"function planning facts", "kept_function_facts", "utils/cache/lsyscache.cpp",
	 vq_kept_caches(FunctionByOid), false, VQ_KEPT_RELCACHE_EPOCH, forget_kept_function_facts, nullptr},
	/* keyed by function OID */
	{"folded function facts", "kept_fold_procs", "optimizer/util/constant_folding.cpp",
	 vq_kept_caches(FunctionByOid), false, VQ_KEPT_RELCACHE_EPOCH, forget_kept_fold_procs, nullptr},
	/* keyed by estimator function OID */
	{"built-in estimator lookups", "kept", "optimizer/path/clausesel.cpp", vq_kept_caches(), false,
	 VQ_KEPT_NO_COUNTER, nullptr, nullptr},
	/* keyed by the unnamed portal's entry in the table */
	{"unnamed portal", "unnamed_portal", "utils/mmgr/portalmem.cpp", vq_kept_caches(), false,
	 VQ_KEPT_NO_COUNTER, nullptr, nullptr},
	/* keyed by the unnamed portal's name */
	{"unnamed portal's hash", "unnamed_portal_hash", "utils/mmgr/portalmem.cpp", vq_kept_caches(), false,
	 VQ_KEPT_NO_COUNTER, nullptr, nullptr},
};

constexpr int kRows = static_cast<int>(sizeof kVqKeptAnswers / sizeof kVqKeptAnswers[0]);
const int	kVqKeptAnswerCount = kRows;

namespace
{
constexpr int kCacheIds = UserMappingByUserServer + 1;

constexpr const VqKeptAnswer (&kTable)[kRows] = kVqKeptAnswers;
static_assert(kRows <= 64, "the per-cache masks hold 64 rows");

/* A row reaches a routine exactly when it names something that calls it. */
constexpr bool
rows_are_consistent()
{
	for (const VqKeptAnswer &row : kTable)
	{
		if ((row.caches.count > 0) != (row.on_row != nullptr))
			return false;
		if (row.relation_cache != (row.on_relation != nullptr))
			return false;
		for (int i = 0; i < row.caches.count; i++)
			if (row.caches.ids[i] < 0 || row.caches.ids[i] >= kCacheIds)
				return false;
	}
	return true;
}
static_assert(rows_are_consistent(), "a row's caches and routines must go together");

/* Bit r of kRowsOfCache[c]: row r hears cache c. */
constexpr std::array<uint64, kCacheIds>
rows_of_cache()
{
	std::array<uint64, kCacheIds> masks{};

	for (int r = 0; r < kRows; r++)
		for (int i = 0; i < kTable[r].caches.count; i++)
			masks[kTable[r].caches.ids[i]] |= uint64{1} << r;
	return masks;
}
constexpr std::array<uint64, kCacheIds> kRowsOfCache = rows_of_cache();

constexpr uint64
rows_of_relation_cache()
{
	uint64		mask = 0;

	for (int r = 0; r < kRows; r++)
		if (kTable[r].relation_cache)
			mask |= uint64{1} << r;
	return mask;
}
constexpr uint64 kRowsOfRelationCache = rows_of_relation_cache();

/* Calls of each row's routines in this process. */
int64		forget_counts[kRows];

/* Calls the routine of every row of the mask that has one. */
template <typename Call>
void
call_rows(uint64 mask, Call call)
{
	while (mask != 0)
	{
		const int	r = __builtin_ctzll(mask);

		mask &= mask - 1;
		forget_counts[r]++;
		call(kTable[r]);
	}
}

}								/* namespace */

void
vq_kept_answers_row_changed(int cacheid, uint32 hashvalue)
{
	if (cacheid < 0 || cacheid >= kCacheIds)
		return;
	call_rows(kRowsOfCache[cacheid], [cacheid, hashvalue](const VqKeptAnswer &row) {
		row.on_row(static_cast<Datum>(0), cacheid, hashvalue);
	});
}

void
vq_kept_answers_relation_changed(Oid relid)
{
	call_rows(kRowsOfRelationCache, [relid](const VqKeptAnswer &row) {
		row.on_relation(static_cast<Datum>(0), relid);
	});
}

void
vq_kept_answers_all_changed(void)
{
	for (int r = 0; r < kRows; r++)
	{
		const VqKeptAnswer &row = kTable[r];

		for (int i = 0; i < row.caches.count; i++)
		{
			forget_counts[r]++;
			row.on_row(static_cast<Datum>(0), row.caches.ids[i], 0);
		}
	}
	vq_kept_answers_relation_changed(InvalidOid);
}

int64
vq_kept_answer_forget_count(const char *name)
{
	for (int r = 0; r < kRows; r++)
		if (strcmp(kTable[r].name, name) == 0)
			return forget_counts[r];
	return -1;
}
