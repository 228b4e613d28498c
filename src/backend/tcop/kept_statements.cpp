/*
 * kept_statements.cpp
 *	  Plans kept for the texts that the simple query message brings again
 *	  and again.  Parsing, analysis and planning are most of what a short
 *	  SELECT costs the server; a session that sends the same text over and
 *	  over gets the same plan each time, so the plan made for it is kept
 *	  and reused while everything it was made from holds:
 *	    - the catalog contents: any invalidation message applied
 *	      (CatalogChangeCount) drops the kept statement, since a new
 *	      object can take a name the text's analysis resolved; the plan
 *	      cache watches the search path;
 *	    - the settings: any change of a setting's value (ConfigChangeCount)
 *	      drops the kept statement;
 *	    - the size of every relation the planner read one of: each use
 *	      compares the block counts planning found with the current ones,
 *	      and plans anew when one differs; while no process changed any
 *	      relation file since they were last read (vq_relation_file_changes)
 *	      they are not read again.
 *	  Only a plain SELECT (no INTO, no locking clause, no WITH) is kept,
 *	  and only once its text comes a second time: a text sent once pays
 *	  nothing but a hash.  Nothing is kept, and nothing kept is used,
 *	  while statements are logged, parser or planner statistics or trees
 *	  are printed, an analysis or planner hook is installed, or the
 *	  transaction has failed: the usual path serves those.  Nor is a text
 *	  kept whose analysis read a literal through an input routine that is
 *	  not immutable ('now' or 'today' as a date or time, a name as a
 *	  regclass): its value belongs to the moment of analysis.  Nor one
 *	  whose parsing or analysis emitted a report (a warning of the lexer, a
 *	  notice of a truncated name): a reuse would not emit it again.
 *
 *	  The unnamed statement of the extended protocol is kept by the same
 *	  rules, under its text and the parameter types Parse sent: a Parse
 *	  that brings both again gets the analysed statement without parsing
 *	  or analysing anything.  Only the analysis is reused: the statement
 *	  keeps no plan and no count of earlier plans across Parses, so each
 *	  Bind plans as it would for a statement parsed just now.  The unnamed
 *	  statement drops a kept source only once it is no longer kept.
 */
#include "vortaq.h"

#include "tcop/kept_statements.h"

#include "access/hash.h"
#include "access/xact.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "optimizer/paths.h"
#include "optimizer/plancat.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "storage/bufmgr.h"
#include "storage/smgr.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/guc_tables.h"
#include "utils/inval.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "utils/reports_emitted.h"
#include "utils/snapmgr.h"

#include <cstring>

namespace
{

constexpr int kKeptStatements = 16;
constexpr int kSightings = 64;
/* An unnamed statement with more parameter types than this is not kept. */
constexpr int kKeptParameters = 16;

struct KeptStatement
{
	CachedPlanSource *source;	/* null: a free slot */
	uint32		hash;			/* of the text */
	uint64		config_count;	/* ConfigChangeCount when it was made */
	uint64		catalog_count;	/* CatalogChangeCount when it was made */
	uint64		last_use;
	int			plan_generation;	/* the plan the sizes belong to; 0: none yet */
	uint64		sizes_file_changes;	/* vq_relation_file_changes() before the sizes were last read */
	bool		retired;		/* to be dropped at the next lookup (its raw tree may be in use now) */
	PlannedSizes sizes;
	bool		unnamed;		/* made by Parse of the unnamed statement, not by a simple query */
	int			num_params;		/* the parameter types Parse sent (0: unspecified), for unnamed */
	Oid			param_types[kKeptParameters];
};

KeptStatement kept[kKeptStatements];
int			kept_count = 0;
uint64		use_clock = 0;

/* Hashes of the texts seen last (0: none), a ring. */
uint32		sightings[kSightings];
int			next_sighting = 0;

/* Hashes of texts found unfit to keep (0: none), a ring: they are not analysed twice again. */
uint32		refusals[kSightings];
int			next_refusal = 0;

/*
 * vq_reports_emitted when the text now at hand was looked up, before it was
 * parsed: a text whose parsing or analysis emitted a report (a warning of
 * the lexer, a truncated name) is not kept, since a reuse would not emit it.
 */
uint64		reports_at_lookup = 0;

/* Every kept statement is to go before the next one is looked up or made. */
bool		forget_all_pending = false;

/* The unnamed statement about to be analysed that is to be kept: its hash and parameter types as sent. */
struct PendingUnnamed
{
	uint32		hash;			/* 0: none */
	int			num_params;
	Oid			param_types[kKeptParameters];
};

PendingUnnamed pending_unnamed;

uint32
text_hash(const char *query_string)
{
	const uint32 h = hash_any(query_string, static_cast<int>(strlen(query_string)));

	return h != 0 ? h : 1;
}

/* The hash of an unnamed statement's text and parameter types, apart from the simple query's of the text. */
uint32
unnamed_hash(const char *query_string, const Oid *param_types, int num_params)
{
	uint32		h = text_hash(query_string) * 0x9e3779b1U + static_cast<uint32>(num_params) + 1;

	if (num_params > 0)
		h ^= hash_any(param_types, num_params * static_cast<int>(sizeof(Oid)));
	return h != 0 ? h : 1;
}

/* Whether the entry was made for this text (and, for the unnamed statement, these parameter types). */
bool
made_for(const KeptStatement &entry, uint32 hash, const char *query_string, bool unnamed, const Oid *param_types,
		 int num_params)
{
	return entry.source != nullptr && entry.hash == hash && entry.unnamed == unnamed &&
		strcmp(entry.source->query_string, query_string) == 0 &&
		(!unnamed || (entry.num_params == num_params &&
					  (num_params == 0 || memcmp(entry.param_types, param_types, num_params * sizeof(Oid)) == 0)));
}

/* Whether statements may be kept and reused in the session's present state. */
bool
keeping_applies(void)
{
	return log_statement == 0 && !log_parser_stats && !log_planner_stats && !Debug_print_parse &&
		!Debug_print_rewritten && !Debug_print_plan && post_parse_analyze_hook == nullptr &&
		planner_hook == nullptr && get_relation_info_hook == nullptr && join_search_hook == nullptr &&
		!IsAbortedTransactionBlockState();
}

/* A SELECT that reads and nothing else: no INTO, no locking clause, no WITH (which may modify). */
bool
plain_select(const Node *parsetree)
{
	if (parsetree == nullptr || !IsA(parsetree, SelectStmt))
		return false;

	const auto *stmt = reinterpret_cast<const SelectStmt *>(parsetree);

	return stmt->intoClause == nullptr && stmt->lockingClause == NIL && stmt->withClause == nullptr;
}

/*
 * The entry goes.  A source that is the unnamed statement just now is left
 * to it: the unnamed statement drops it when it is replaced or closed.
 */
void
forget(KeptStatement *entry)
{
	CachedPlanSource *source = entry->source;

	entry->source = nullptr;
	kept_count--;
	if (source != UnnamedStatement)
		DropCachedPlan(source);
}

KeptStatement *
entry_of(const CachedPlanSource *source)
{
	for (KeptStatement &entry : kept)
		if (entry.source == source)
			return &entry;
	return nullptr;
}

/* The kept statements go when that was asked for (none is in use while one is looked up or made). */
void
settle(void)
{
	if (!forget_all_pending)
		return;
	forget_all_pending = false;
	for (KeptStatement &entry : kept)
		if (entry.source != nullptr)
			forget(&entry);
}

/* Whether the text's hash was seen lately; noted when it was not. */
bool
seen_before(uint32 hash)
{
	for (const uint32 seen : sightings)
		if (seen == hash)
			return true;
	sightings[next_sighting] = hash;
	next_sighting = (next_sighting + 1) % kSightings;
	return false;
}

bool
refused_before(uint32 hash)
{
	for (const uint32 refused : refusals)
		if (refused == hash)
			return true;
	return false;
}

constexpr char kImmutable = 'i';

/*
 * Whether a constant of the tree got its value from an input routine that
 * is not immutable: such a value may differ at the next analysis.
 */
bool
holds_unstable_literal(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	if (IsA(node, Const))
	{
		Oid			typinput;
		Oid			typioparam;

		getTypeInputInfo(reinterpret_cast<Const *>(node)->consttype, &typinput, &typioparam);
		return func_volatile(typinput) != kImmutable;
	}
	if (IsA(node, Query))
		return query_tree_walker(reinterpret_cast<Query *>(node), holds_unstable_literal, context, 0);
	return expression_tree_walker(node, holds_unstable_literal, context);
}

/*
 * Whether every relation planning read has the size it had then.  When no
 * relation file of the cluster has changed since the sizes were last read
 * (file_changes, taken now, is the count taken before that reading) they
 * hold without being read again.
 */
bool
sizes_hold(const PlannedSizes &sizes, uint64 sizes_file_changes, uint64 file_changes)
{
	if (file_changes != 0 && file_changes == sizes_file_changes)
		return true;
	for (int i = 0; i < sizes.count; i++)
	{
		Relation	rel = RelationIdGetRelation(sizes.relids[i]);

		if (rel == nullptr)
			return false;

		const bool	same = RelationGetNumberOfBlocks(rel) == sizes.blocks[i];

		RelationClose(rel);
		if (!same)
			return false;
	}
	return true;
}

/* Notes the sizes the planner reads while it lives, and stops at its end (or an error). */
struct NotingSizes
{
	PlannedSizes *saved;

	explicit NotingSizes(PlannedSizes *into) : saved(planned_sizes)
	{
		into->count = 0;
		into->overflowed = false;
		planned_sizes = into;
	}
	~NotingSizes() { planned_sizes = saved; }
	NotingSizes(const NotingSizes &) = delete;
	NotingSizes &operator=(const NotingSizes &) = delete;
};

/* The source's plan, made anew while the sizes were noted when it had none. */
CachedPlan *
current_plan(CachedPlanSource *source, PlannedSizes *noted)
{
	NotingSizes noting(noted);

	return GetCachedPlan(source, nullptr, false);
}

/* The kept statement made for the key, usable now, or null; one made under other settings or catalog contents goes. */
KeptStatement *
find_kept(uint32 hash, const char *query_string, bool unnamed, const Oid *param_types, int num_params)
{
	reports_at_lookup = vq_reports_emitted;
	settle();
	if (kept_count == 0 || !keeping_applies())
		return nullptr;
	for (KeptStatement &entry : kept)
	{
		if (!made_for(entry, hash, query_string, unnamed, param_types, num_params))
			continue;
		if (entry.retired || entry.config_count != ConfigChangeCount || entry.catalog_count != CatalogChangeCount)
		{
			/*
			 * Made under other settings or catalog contents: the text is
			 * analysed and planned as usual, then kept again.  (A new
			 * object may take a name the text's analysis resolved, which
			 * no invalidation of the plan's own objects tells.)
			 */
			forget(&entry);
			return nullptr;
		}
		entry.last_use = ++use_clock;
		return &entry;
	}
	return nullptr;
}

/*
 * Whether an analysed text is not to be kept, noted as refused if so: its
 * parsing or analysis emitted a report, or it holds a literal whose value
 * belongs to the moment of analysis.
 */
bool
refused_after_analysis(uint32 hash, List *querytree_list)
{
	if (vq_reports_emitted == reports_at_lookup &&
		!holds_unstable_literal(reinterpret_cast<Node *>(querytree_list), nullptr))
		return false;
	refusals[next_refusal] = hash;
	next_refusal = (next_refusal + 1) % kSightings;
	return true;
}

/* A slot for a new entry: a free one, else the one used least lately, whose statement goes. */
KeptStatement *
free_slot(void)
{
	KeptStatement *slot = nullptr;

	for (KeptStatement &entry : kept)
	{
		if (entry.source == nullptr)
			return &entry;
		if (slot == nullptr || entry.last_use < slot->last_use)
			slot = &entry;
	}
	forget(slot);
	return slot;
}

/* Takes the saved source into a free slot under the hash. */
KeptStatement *
take(CachedPlanSource *source, uint32 hash)
{
	KeptStatement *slot = free_slot();

	slot->source = source;
	slot->hash = hash;
	slot->config_count = ConfigChangeCount;
	slot->catalog_count = CatalogChangeCount;
	slot->last_use = ++use_clock;
	slot->plan_generation = 0;
	slot->sizes_file_changes = 0;
	slot->retired = false;
	slot->sizes.count = 0;
	slot->unnamed = false;
	slot->num_params = 0;
	kept_count++;
	return slot;
}

}								/* namespace */

CachedPlanSource *
vq_kept_statement(const char *query_string)
{
	KeptStatement *entry = find_kept(text_hash(query_string), query_string, false, nullptr, 0);

	return entry != nullptr ? entry->source : nullptr;
}

CachedPlanSource *
vq_keep_statement(const char *query_string, Node *parsetree, const char *commandTag)
{
	settle();

	const uint32 hash = text_hash(query_string);

	if (!plain_select(parsetree) || !keeping_applies() || refused_before(hash) || !seen_before(hash))
		return nullptr;

	/*
	 * Analysis writes on the raw tree it is given.  The source keeps a copy
	 * of its own, and the caller's tree is left as the parser made it: when
	 * the text is refused below, the caller analyses that tree itself.
	 */
	CachedPlanSource *source = CreateCachedPlan(parsetree, query_string, commandTag);
	const bool	snapshot_set = vq_analysis_needs_snapshot(parsetree);

	if (snapshot_set)
		PushActiveSnapshot(GetTransactionSnapshot());

	List	   *querytree_list = vq_analyze_and_rewrite(copyObject(parsetree), query_string, nullptr, 0);

	if (snapshot_set)
		PopActiveSnapshot();
	if (refused_after_analysis(hash, querytree_list))
	{
		/* the usual path analyses it again, now and each time it comes */
		DropCachedPlan(source);
		return nullptr;
	}
	CompleteCachedPlan(source, querytree_list, nullptr, nullptr, 0, nullptr, nullptr, 0, false);
	SaveCachedPlan(source);
	take(source, hash);
	return source;
}

void
vq_define_kept_statement(Portal portal, CachedPlanSource *source, const char *query_string)
{
	KeptStatement *entry = entry_of(source);
	PlannedSizes noted;
	/* taken before any size is read below, by planning or by the check */
	const uint64 file_changes = vq_relation_file_changes();
	CachedPlan *plan = current_plan(source, &noted);

	Assert(entry != nullptr);
	if (plan->generation == entry->plan_generation &&
		!sizes_hold(entry->sizes, entry->sizes_file_changes, file_changes))
	{
		/* a relation grew or shrank since: the plan is made again for its present size */
		ReleaseCachedPlan(plan, false);
		CachedPlanDropGeneric(source);
		plan = current_plan(source, &noted);
	}
	PortalDefineQuery(portal, nullptr, query_string, source->commandTag, plan->stmt_list, plan);

	if (plan->generation != entry->plan_generation)
	{
		if (noted.overflowed)
		{
			/* too many sizes to watch: this use keeps its plan, the next goes the usual way */
			entry->retired = true;
			return;
		}
		entry->sizes = noted;
		entry->plan_generation = plan->generation;
	}
	entry->sizes_file_changes = file_changes;
}

CachedPlanSource *
vq_kept_unnamed_statement(const char *query_string, const Oid *param_types, int num_params)
{
	pending_unnamed.hash = 0;
	if (num_params > kKeptParameters)
		return nullptr;

	KeptStatement *entry =
		find_kept(unnamed_hash(query_string, param_types, num_params), query_string, true, param_types, num_params);

	if (entry == nullptr)
		return nullptr;

	/* it plans as a statement parsed just now would: no plan or count of the earlier uses is kept */
	CachedPlanStartAfresh(entry->source);
	return entry->source;
}

bool
vq_unnamed_statement_wanted(const char *query_string, Node *parsetree, const Oid *param_types, int num_params)
{
	settle();
	pending_unnamed.hash = 0;
	if (num_params > kKeptParameters || !plain_select(parsetree) || !keeping_applies())
		return false;

	const uint32 hash = unnamed_hash(query_string, param_types, num_params);

	if (refused_before(hash) || !seen_before(hash))
		return false;
	pending_unnamed.hash = hash;
	pending_unnamed.num_params = num_params;
	if (num_params > 0)
		memcpy(pending_unnamed.param_types, param_types, num_params * sizeof(Oid));
	return true;
}

void
vq_keep_unnamed_statement(CachedPlanSource *source)
{
	const uint32 hash = pending_unnamed.hash;

	pending_unnamed.hash = 0;
	Assert(hash != 0 && source->is_saved);
	if (refused_after_analysis(hash, source->query_list))
		return;

	KeptStatement *slot = take(source, hash);

	slot->unnamed = true;
	slot->num_params = pending_unnamed.num_params;
	memcpy(slot->param_types, pending_unnamed.param_types, slot->num_params * sizeof(Oid));
}

bool
vq_statement_is_kept(const CachedPlanSource *source)
{
	return source != nullptr && entry_of(source) != nullptr;
}

void
vq_forget_kept_statements(void)
{
	forget_all_pending = true;
	memset(sightings, 0, sizeof sightings);
	/* a text refused once (it reported something then) is judged afresh */
	memset(refusals, 0, sizeof refusals);
}

int
vq_kept_statement_count(void)
{
	return kept_count;
}
