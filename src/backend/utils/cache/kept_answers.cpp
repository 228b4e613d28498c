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
 * table and a kept answer (a KeptFacts record set, a reader of a change
 * counter, a routine of the callback shape) without a row.
 */
#include "vortaq.h"
#include <array>
#include <cstring>
#include "catalog/vq_syscache_table.h"
#include "utils/kept_answers.h"

constexpr VqKeptAnswer kVqKeptAnswers[] = {
	/* name, kept, owner, keyed by, caches, relation cache, counters, settings, roles, on_row, on_relation */
	{"plans by relations and functions", "plansource->relationOids, invalItems", "utils/cache/plancache.cpp",
	 "each cached plan source", vq_kept_caches(FunctionByOid), true, VQ_KEPT_NO_COUNTER, "search_path",
	 "the current role (row security)", PlanCacheFuncCallback, PlanCacheRelCallback},
	{"plans by schemas and operators", "every plan source", "utils/cache/plancache.cpp", "each cached plan source",
	 vq_kept_caches(SchemaByOid, OperatorByOid, OperatorFamilyMemberByOperator), false, VQ_KEPT_NO_COUNTER,
	 nullptr, nullptr, PlanCacheSysCallback, nullptr},
	{"kept statements", "kept", "tcop/kept_statements.cpp", "query text (and parameter types)", vq_kept_caches(),
	 false, VQ_KEPT_CATALOG_CHANGES | VQ_KEPT_SETTING_CHANGES, "every setting", nullptr, nullptr, nullptr},
	{"type cache records", "TypeCacheHash", "utils/cache/typcache.cpp", "type OID", vq_kept_caches(), true,
	 VQ_KEPT_NO_COUNTER, nullptr, nullptr, nullptr, TypeCacheRelCallback},
	{"type rows", "TypeRowHash", "utils/cache/typcache.cpp", "type OID", vq_kept_caches(TypeByOid), false,
	 VQ_KEPT_NO_COUNTER, nullptr, nullptr, TypeRowInvalidate, nullptr},
	{"debug printer lookups", "debug_columns", "access/common/printtup.cpp", "the result's column types",
	 vq_kept_caches(TypeByOid, FunctionByOid), true, VQ_KEPT_NO_COUNTER, nullptr, nullptr,
	 debug_columns_syscache_changed, debug_columns_relation_changed},
	{"debug printer column text", "debug_columns.line", "access/common/printtup.cpp",
	 "the result's column names, types, lengths, typmods and by-value flags", vq_kept_caches(), false,
	 VQ_KEPT_NO_COUNTER, nullptr, nullptr, nullptr, nullptr},
	{"coercion pathways", "coercion_path_cache", "parser/parse_coerce.cpp", "target type, source type, context",
	 vq_kept_caches(CastBySourceTarget, TypeByOid), false, VQ_KEPT_NO_COUNTER, nullptr, nullptr,
	 forget_coercion_paths, nullptr},
	{"operator lookups", "operator_cache", "parser/parse_oper.cpp", "operator name, argument types, search path",
	 vq_kept_caches(OperatorByNameArgsSchema, CastBySourceTarget), false, VQ_KEPT_NO_COUNTER, "search_path",
	 nullptr, InvalidateOprCacheCallBack, nullptr},
	{"text search parsers", "TSParserCacheHash", "utils/cache/ts_cache.cpp", "parser OID",
	 vq_kept_caches(TextSearchParserByOid), false, VQ_KEPT_NO_COUNTER, nullptr, nullptr, forget_ts_parsers,
	 nullptr},
	{"text search dictionaries", "TSDictionaryCacheHash", "utils/cache/ts_cache.cpp", "dictionary OID",
	 vq_kept_caches(TextSearchDictionaryByOid, TextSearchTemplateByOid), false, VQ_KEPT_NO_COUNTER, nullptr,
	 nullptr, forget_ts_dictionaries, nullptr},
	{"text search configurations", "TSConfigCacheHash", "utils/cache/ts_cache.cpp", "configuration OID",
	 vq_kept_caches(TextSearchConfigByOid, TextSearchConfigMapByKey), false, VQ_KEPT_NO_COUNTER,
	 "default_text_search_config", nullptr, forget_ts_configs, nullptr},
	{"column options", "AttoptCacheHash", "utils/cache/attoptcache.cpp", "relation OID, column number",
	 vq_kept_caches(AttributeByNumber), false, VQ_KEPT_NO_COUNTER, nullptr, nullptr,
	 InvalidateAttoptCacheCallback, nullptr},
	{"event triggers", "EventTriggerCache", "utils/cache/evtcache.cpp", "event",
	 vq_kept_caches(EventTriggerByOid), false, VQ_KEPT_NO_COUNTER, nullptr, nullptr,
	 InvalidateEventCacheCallback, nullptr},
	{"tablespace options", "TableSpaceCacheHash", "utils/cache/spccache.cpp", "tablespace OID",
	 vq_kept_caches(TablespaceByOid), false, VQ_KEPT_NO_COUNTER, nullptr, nullptr,
	 InvalidateTableSpaceCacheCallback, nullptr},
	{"base search path", "baseSearchPathValid", "catalog/namespace.cpp", "search_path and the current role",
	 vq_kept_caches(SchemaByOid), false, VQ_KEPT_NO_COUNTER, "search_path", "the current role",
	 schema_cache_callback, nullptr},
	{"name lookups across their lock", "inval_count", "catalog/namespace.cpp catalog/objectaddress.cpp",
	 "the name looked up", vq_kept_caches(), false, VQ_KEPT_RECEIVED_MESSAGES, nullptr, nullptr, nullptr,
	 nullptr},
	{"b-tree proof operators", "btree_proof_cache", "optimizer/util/predtest.cpp",
	 "predicate operator, clause operator", vq_kept_caches(OperatorFamilyMemberByOperator), false,
	 VQ_KEPT_NO_COUNTER, nullptr, nullptr, reset_btree_proof_cache, nullptr},
	{"role memberships", "cached_privs_roles, cached_member_roles", "utils/adt/acl.cpp", "role OID",
	 vq_kept_caches(RoleMembershipByRole), false, VQ_KEPT_NO_COUNTER, nullptr, "GRANT and REVOKE of roles",
	 RoleMembershipCacheCallback, nullptr},
	{"superuser of the last role", "last_roleid", "utils/misc/superuser.cpp", "role OID",
	 vq_kept_caches(RoleByOid), false, VQ_KEPT_NO_COUNTER, nullptr, "ALTER ROLE ... SUPERUSER",
	 forget_cached_role, nullptr},
	{"foreign key constraint facts", "ri_constraint_cache", "utils/adt/ri_triggers.cpp", "constraint OID",
	 vq_kept_caches(ConstraintByOid), false, VQ_KEPT_NO_COUNTER, nullptr, nullptr,
	 InvalidateConstraintCacheCallBack, nullptr},
	{"operator family memberships", "kept_memberships", "utils/cache/lsyscache.cpp", "operator OID",
	 vq_kept_caches(OperatorFamilyMemberByOperator), false, VQ_KEPT_RELCACHE_EPOCH, nullptr, nullptr,
	 forget_kept_memberships, nullptr},
	{"operator rows", "kept_operator_rows", "utils/cache/lsyscache.cpp", "operator OID",
	 vq_kept_caches(OperatorByOid), false, VQ_KEPT_RELCACHE_EPOCH, nullptr, nullptr, forget_kept_operator_rows,
	 nullptr},
	{"relations with statistics", "kept_statistics_presence", "utils/cache/lsyscache.cpp", "relation OID",
	 vq_kept_caches(StatisticByRelationAttribute), false, VQ_KEPT_RELCACHE_EPOCH, nullptr, nullptr,
	 forget_kept_statistics_presence, nullptr},
	{"function planning facts", "kept_function_facts", "utils/cache/lsyscache.cpp", "function OID",
	 vq_kept_caches(FunctionByOid), false, VQ_KEPT_RELCACHE_EPOCH, nullptr, nullptr, forget_kept_function_facts,
	 nullptr},
	{"folded function facts", "kept_fold_procs", "optimizer/util/constant_folding.cpp", "function OID",
	 vq_kept_caches(FunctionByOid), false, VQ_KEPT_RELCACHE_EPOCH, nullptr, nullptr, forget_kept_fold_procs,
	 nullptr},
	{"built-in estimator lookups", "kept", "optimizer/path/clausesel.cpp", "estimator function OID",
	 vq_kept_caches(), false, VQ_KEPT_NO_COUNTER, nullptr, nullptr, nullptr, nullptr},
	{"unnamed portal", "unnamed_portal", "utils/mmgr/portalmem.cpp", "the unnamed portal's entry in the table",
	 vq_kept_caches(), false, VQ_KEPT_NO_COUNTER, nullptr, nullptr, nullptr, nullptr},
	{"unnamed portal's hash", "unnamed_portal_hash", "utils/mmgr/portalmem.cpp", "the unnamed portal's name",
	 vq_kept_caches(), false, VQ_KEPT_NO_COUNTER, nullptr, nullptr, nullptr, nullptr},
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
