/*
 * plancache.cpp
 *	  The plan cache.  A plan source keeps a statement's raw tree and text,
 *	  its analysed and rewritten queries with the catalog objects they
 *	  depend on, and optionally one generic plan.  Before each use the
 *	  queries are revalidated (analysed again when a dependency changed or
 *	  the search path differs), then either the generic plan or a custom
 *	  plan for the parameter values is handed out, reference-counted.  The
 *	  choice learns from cost: five custom plans first, then the generic
 *	  plan while it costs less than the custom average.
 *
 * Saved sources are chained from saved_plan_list; the invalidation
 * callbacks walk that chain.  Transaction-control statements are never
 * revalidated nor invalidated, so their plans need no catalog access, even
 * in an aborted transaction.
 */
#include "vortaq.h"

#include "catalog/namespace.h"
#include "utils/plancache.h"

#include "access/transam.h"
#include "access/xact.h"
#include "catalog/vq_syscache_table.h"
#include "executor/rowtype.h"
#include "executor/spi.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "optimizer/cost.h"
#include "optimizer/plan_references.h"
#include "parser/analyze.h"
#include "parser/parse_relation.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "tcop/portal_run.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/inval.h"
#include "utils/portal.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"

#include <climits>

/* The chain of saved sources, most recently saved first. */
static CachedPlanSource *saved_plan_list = nullptr;

// A null raw tree, which stands for an empty statement, counts as not transaction control. Such a
// source still goes through revalidation, where it simply yields an empty query list.
static bool
is_transaction_stmt(const Node *raw)
{
	return raw != nullptr && IsA(raw, TransactionControlStmt);
}

/* A source that revalidation and invalidation leave alone. */
static bool
is_fixed_source(const CachedPlanSource *plansource)
{
	return plansource->is_oneshot || is_transaction_stmt(plansource->raw_parse_tree);
}

// The new context hangs below parent, so deleting the parent deletes it too unless it has been
// given another parent in the meantime.
static MemoryContext
small_context(MemoryContext parent, const char *name)
{
	return AllocSetContextCreate(parent, name, ALLOCSET_SMALL_SIZES);
}

// Stores the pointers exactly as given. A caller that wants the source to own its tree and text
// must copy them into context first. The zeroed allocation leaves flags false, counts 0 and the
// remaining pointers null.
static CachedPlanSource *
new_source(MemoryContext context, Node *raw_parse_tree, const char *query_string, const char *commandTag)
{
	auto	   *plansource = static_cast<CachedPlanSource *>(MemoryContextAllocZero(context, sizeof(CachedPlanSource)));

	plansource->raw_parse_tree = raw_parse_tree;
	plansource->query_string = query_string;
	plansource->commandTag = commandTag;
	plansource->context = context;
	// -1 means that no generic plan has been costed yet. It lies below any non-negative custom
	// average, so choose_custom_plan picks the generic plan as soon as enough custom plans were
	// made, and its real cost is then learnt.
	plansource->generic_cost = -1;
	return plansource;
}

// Copies the tree and the text into a context of the source's own, so the caller may free its
// originals. commandTag is kept by pointer and has to outlive the source. The result is not usable
// until CompleteCachedPlan has run.
CachedPlanSource *
CreateCachedPlan(Node *raw_parse_tree, const char *query_string, const char *commandTag)
{
	Assert(query_string != nullptr);

	MemoryContext source_context = small_context(CurrentMemoryContext, "CachedPlanSource");
	MemoryContext oldcxt = SwitchToMemoryContext(source_context);
	CachedPlanSource *plansource =
		new_source(source_context, copyObject(raw_parse_tree), pstrdup(query_string), commandTag);

	SwitchToMemoryContext(oldcxt);
	return plansource;
}

// Copies nothing and makes no context: the struct lands in the caller's current context, and the
// tree and text must stay alive as long as it is used. DropCachedPlan accordingly leaves its
// memory to the caller.
CachedPlanSource *
CreateOneShotCachedPlan(Node *raw_parse_tree, const char *query_string, const char *commandTag)
{
	CachedPlanSource *plansource = new_source(CurrentMemoryContext, raw_parse_tree, query_string, commandTag);

	plansource->is_oneshot = true;
	return plansource;
}

/* Relation OIDs, invalidation items and search path of the query list, into the current context. */
static void
capture_dependencies(CachedPlanSource *plansource)
{
	// The caller must have switched to the query context. The lists then live and die with the
	// queries they describe, and discard_query_list can free them all by deleting that one
	// context.
	extract_query_dependencies(reinterpret_cast<Node *>(plansource->query_list), &plansource->relationOids,
							   &plansource->invalItems);
	plansource->search_path = GetOverrideSearchPath(CurrentMemoryContext);
}

/* The row type the query list returns, or null. */
static TupleDesc
result_descriptor(List *stmt_list)
{
	switch (ChoosePortalStrategy(stmt_list))
	{
		case STRATEGY_SINGLE_SELECT:
		case STRATEGY_SINGLE_MODIFYING_WITH:
		{
			auto	   *query = static_cast<Query *>(list_nth(stmt_list, 0));

			return ExecCleanTypeFromTL(query->targetList, false);
		}
		// The list may hold other queries beside the one with RETURNING, so the primary statement
		// is looked up here instead of taking the first entry.
		case STRATEGY_SINGLE_RETURNING:
		{
			auto	   *query = reinterpret_cast<Query *>(PortalListGetPrimaryStmt(stmt_list));

			return ExecCleanTypeFromTL(query->returningList, false);
		}
		case STRATEGY_UTILITY_ROWS:
		{
			auto	   *query = static_cast<Query *>(list_nth(stmt_list, 0));

			return UtilityTupleDescriptor(query->utilityStmt);
		}
		case STRATEGY_MULTIPLE:
			break;
	}
	return nullptr;
}

void
CompleteCachedPlan(CachedPlanSource *plansource, List *querytree_list, MemoryContext querytree_context,
				   Oid *param_types, int num_params, ParserSetupHook parserSetup, void *parserSetupArg,
				   int cursor_options, bool fixed_result)
{
	// The query list gets its home in one of three ways. A one-shot source uses it in place. A
	// context handed in is adopted by reparenting, so the list must already live there and the
	// caller gives up ownership. With a null context the list is copied into a new child of the
	// source's context.
	MemoryContext source_context = plansource->context;
	MemoryContext oldcxt = CurrentMemoryContext;

	Assert(!plansource->is_complete);

	if (plansource->is_oneshot)
		querytree_context = CurrentMemoryContext;
	else if (querytree_context != nullptr)
	{
		MemoryContextSetParent(querytree_context, source_context);
		SwitchToMemoryContext(querytree_context);
	}
	else
	{
		querytree_context = small_context(source_context, "CachedPlanQuery");
		SwitchToMemoryContext(querytree_context);
		querytree_list = copyObject(querytree_list);
	}

	plansource->query_context = querytree_context;
	plansource->query_list = querytree_list;

	// Runs while the query context is current. Fixed sources skip it, which leaves their
	// search_path null; revalidation returns for them before it would compare the path.
	if (!is_fixed_source(plansource))
		capture_dependencies(plansource);

	// Parameter types and the row descriptor go into the source's context, not the query context,
	// because they must survive a re-analysis, which deletes the latter.
	SwitchToMemoryContext(source_context);
	if (num_params > 0)
	{
		plansource->param_types = static_cast<Oid *>(palloc(num_params * sizeof(Oid)));
		memcpy(plansource->param_types, param_types, num_params * sizeof(Oid));
	}
	else
		plansource->param_types = nullptr;
	plansource->num_params = num_params;
	plansource->parserSetup = parserSetup;
	// Kept by pointer and passed to the parser hook again at each re-analysis, so what it points
	// to must stay valid as long as the source does.
	plansource->parserSetupArg = parserSetupArg;
	plansource->cursor_options = cursor_options;
	plansource->fixed_result = fixed_result;
	plansource->resultDesc = result_descriptor(plansource->query_list);

	SwitchToMemoryContext(oldcxt);
	// Set last, so an error in any step above leaves the source marked incomplete.
	plansource->is_complete = true;
	plansource->is_valid = true;
}

/*
 * Locks on the relations of an analysed query list (planner locks) or of
 * a planned statement list (executor locks), taken or released.
 */

static LOCKMODE
query_rte_lockmode(Query *query, int rt_index)
{
	// The strongest mode is tested first: a relation that is both the target and row-marked gets
	// RowExclusiveLock. Range-table indexes start at 1, so a resultRelation of 0, as in a plain
	// SELECT, matches no entry.
	if (rt_index == query->resultRelation)
		return RowExclusiveLock;
	if (get_parse_rowmark(query, static_cast<uint32>(rt_index)) != nullptr)
		return RowShareLock;
	return AccessShareLock;
}

/* The relations and modes that the lock walks below name, noted instead of locked while one is set. */
struct NotedLocks
{
	// Eight locks fit. A ninth sets overflowed and is not stored, after which the notes are
	// incomplete and must not be compared. A relation met twice takes two slots.
	static constexpr int kMax = 8;

	Oid			relid[kMax];
	LOCKMODE	mode[kMax];
	int			count = 0;
	bool		overflowed = false;

	bool		holds(Oid r, LOCKMODE m) const
	{
		for (int i = 0; i < count; i++)
			if (relid[i] == r && mode[i] == m)
				return true;
		return false;
	}
};

// While this is non-null, lock_or_unlock records instead of locking, for every caller in the
// process. NotingLocks sets and clears it, and nothing that needs real locks may run in between.
static NotedLocks *noting_locks = nullptr;

// Both lock walks end here. Acquiring and releasing therefore visit the same relations with the
// same modes, provided the list was not changed in between.
static void
lock_or_unlock(Oid relid, LOCKMODE mode, bool acquire)
{
	if (noting_locks != nullptr)
	{
		if (noting_locks->count == NotedLocks::kMax)
			noting_locks->overflowed = true;
		else
		{
			noting_locks->relid[noting_locks->count] = relid;
			noting_locks->mode[noting_locks->count++] = mode;
		}
		return;
	}
	if (acquire)
		LockRelationOid(relid, mode);
	else
		UnlockRelationOid(relid, mode);
}

static void acquire_planner_locks_query(Query *query, bool acquire);

static bool
sublink_locks_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	if (IsA(node, SubLink))
	{
		auto	   *sublink = reinterpret_cast<SubLink *>(node);

		// The subselect is handled as a query of its own, with its own range table and lock modes.
		// The walk then goes on below the sublink, so that sublinks nested in its test expression
		// are found as well.
		acquire_planner_locks_query(reinterpret_cast<Query *>(sublink->subselect), *static_cast<bool *>(context));
	}
	return expression_tree_walker(node, sublink_locks_walker, context);
}

// Recurses through subqueries, CTEs and sublinks. Each level numbers its range table afresh, since
// result relation and row marks refer to that level's own entries.
static void
acquire_planner_locks_query(Query *query, bool acquire)
{
	int			rt_index = 0;
	ListElement *lc;

	foreach(lc, query->rtable)
	{
		auto	   *rte = static_cast<RangeTblEntry *>(lfirst(lc));

		rt_index++;
		if (rte->rtekind == RTE_RELATION)
			lock_or_unlock(rte->relid, query_rte_lockmode(query, rt_index), acquire);
		else if (rte->rtekind == RTE_SUBQUERY)
			acquire_planner_locks_query(rte->subquery, acquire);
	}
	foreach(lc, query->cteList)
	{
		auto	   *cte = static_cast<CommonTableExpr *>(lfirst(lc));

		acquire_planner_locks_query(reinterpret_cast<Query *>(cte->ctequery), acquire);
	}
	// Subqueries in the range table and CTEs were covered by the loops above; the skip flags keep
	// the walker from locking them a second time. hasSubLinks spares the walk over the whole tree
	// when there is nothing to find.
	if (query->hasSubLinks)
		(void) query_tree_walker(query, sublink_locks_walker, &acquire,
								 WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_SUBQUERIES);
}

static void
acquire_planner_locks(List *stmt_list, bool acquire)
{
	ListElement *lc;

	foreach(lc, stmt_list)
	{
		auto	   *query = static_cast<Query *>(lfirst(lc));

		// A utility statement matters only if it wraps a query, as EXPLAIN does; then the inner
		// query is locked.
		if (query->commandType == CMD_UTILITY)
		{
			query = UtilityContainsQuery(query->utilityStmt);
			if (query == nullptr)
				continue;
		}
		acquire_planner_locks_query(query, acquire);
	}
}

static bool
plan_has_locking_mark(PlannedStmt *stmt, int rt_index)
{
	ListElement *lc;

	foreach(lc, stmt->rowMarks)
	{
		auto	   *rowmark = static_cast<PlanRowMark *>(lfirst(lc));

		// Relies on the order of the mark types: those up to ROW_MARK_KEYSHARE lock rows, while
		// the later ones merely re-identify or copy them and need no more than AccessShareLock.
		if (rowmark->rti == static_cast<uint32>(rt_index))
			return rowmark->markType <= ROW_MARK_KEYSHARE;
	}
	return false;
}

static void
acquire_executor_locks(List *stmt_list, bool acquire)
{
	ListElement *lc;

	foreach(lc, stmt_list)
	{
		Node	   *node = static_cast<Node *>(lfirst(lc));

		// Utility statements stay unplanned in a plan's list. A query wrapped in one is still in
		// analysed form, so it gets the planner walk.
		if (!IsA(node, PlannedStmt))
		{
			Query	   *query = UtilityContainsQuery(node);

			if (query != nullptr)
				acquire_planner_locks_query(query, acquire);
			continue;
		}

		auto	   *stmt = reinterpret_cast<PlannedStmt *>(node);
		int			rt_index = 0;
		ListElement *lc2;

		// The planner flattens the range tables of subqueries into this one, so there is no
		// recursion here. Entries of other kinds are skipped but still counted, because result
		// relations and row marks refer to positions in the full table.
		foreach(lc2, stmt->rtable)
		{
			auto	   *rte = static_cast<RangeTblEntry *>(lfirst(lc2));

			rt_index++;
			if (rte->rtekind != RTE_RELATION)
				continue;

			LOCKMODE	mode = AccessShareLock;

			if (list_member_int(stmt->resultRelations, rt_index))
				mode = RowExclusiveLock;
			else if (plan_has_locking_mark(stmt, rt_index))
				mode = RowShareLock;
			lock_or_unlock(rte->relid, mode, acquire);
		}
	}
}

/* The locks of one of the walks above, noted while it lives and then no longer. */
struct NotingLocks
{
	// The destructor sets null rather than an earlier value, so two of these must not be nested;
	// the comparison below gives each its own block.
	explicit NotingLocks(NotedLocks *into) { noting_locks = into; }
	~NotingLocks() { noting_locks = nullptr; }
	NotingLocks(const NotingLocks &) = delete;
	NotingLocks &operator=(const NotingLocks &) = delete;
};

/*
 * Whether every executor lock of the plan is one of the source's planner
 * locks: the same relation in the same mode.  Then the planner locks, taken
 * just before, already hold what the executor locks would take again.
 */
static bool
executor_locks_are_planner_locks(CachedPlanSource *plansource, CachedPlan *plan)
{
	NotedLocks	planner;
	NotedLocks	executor;

	{
		// The true passed to the walks has no effect here: with notes being taken, no lock is
		// requested or released.
		NotingLocks noting(&planner);

		acquire_planner_locks(plansource->query_list, true);
	}
	{
		NotingLocks noting(&executor);

		acquire_executor_locks(plan->stmt_list, true);
	}
	// Incomplete notes prove nothing, so the answer is no. That costs some repeated lock requests
	// later but skips none that is needed.
	if (planner.overflowed || executor.overflowed)
		return false;
	// The test runs one way. If the planner notes A and B in AccessShareLock and the plan reads
	// just A, the result is true. If the plan also reads a child table C that the query does not
	// name, C is not held and the result is false.
	for (int i = 0; i < executor.count; i++)
		if (!planner.holds(executor.relid[i], executor.mode[i]))
			return false;
	return true;
}

/* ---------- lifetime ---------- */

/* The source lets go of its generic plan; callers holding references keep it alive. */
static void
release_generic_plan(CachedPlanSource *plansource)
{
	if (plansource->gplan == nullptr)
		return;

	CachedPlan *plan = plansource->gplan;

	// The pointer is cleared before the reference is dropped, because the release may delete the
	// context that holds the plan.
	plansource->gplan = nullptr;
	ReleaseCachedPlan(plan, false);
}

// Sets flags and frees nothing, since a callback can arrive while a caller is still using the
// queries or the plan. The memory goes at the next revalidation or plan check.
static void
invalidate_source(CachedPlanSource *plansource)
{
	plansource->is_valid = false;
	if (plansource->gplan != nullptr)
		plansource->gplan->is_valid = false;
}

void
SaveCachedPlan(CachedPlanSource *plansource)
{
	Assert(plansource->is_complete && !plansource->is_saved);
	if (plansource->is_oneshot)
		elog(ERROR, "cannot save one-shot cached plan");

	// A generic plan built before saving hangs below the old, possibly shorter-lived parent, so it
	// is given up and rebuilt on demand. The source is moved under CacheMemoryContext before it is
	// chained, so the list does not point into a context that may vanish first.
	release_generic_plan(plansource);
	MemoryContextSetParent(plansource->context, CacheMemoryContext);
	plansource->next_saved = saved_plan_list;
	saved_plan_list = plansource;
	plansource->is_saved = true;
}

void
DropCachedPlan(CachedPlanSource *plansource)
{
	if (plansource->is_saved)
	{
		// Walks by the address of each link, so removing the head needs no special case. The
		// source must leave the chain before its context is deleted, or the callbacks would follow
		// a pointer into freed memory.
		CachedPlanSource **link = &saved_plan_list;

		while (*link != nullptr && *link != plansource)
			link = &(*link)->next_saved;
		if (*link == plansource)
			*link = plansource->next_saved;
		plansource->is_saved = false;
	}
	release_generic_plan(plansource);
	// The query context is a child and goes along. The generic plan has a context of its own and
	// lives on while others hold references.
	if (!plansource->is_oneshot)
		MemoryContextDelete(plansource->context);
}

void
CachedPlanSetParentContext(CachedPlanSource *plansource, MemoryContext newcontext)
{
	if (plansource->is_saved)
		elog(ERROR, "cannot move a saved cached plan to another context");
	if (plansource->is_oneshot)
		elog(ERROR, "cannot move a one-shot cached plan to another context");

	MemoryContextSetParent(plansource->context, newcontext);
	// The plan's context is a sibling of the source's, not a child, so it has to be moved
	// separately.
	if (plansource->gplan != nullptr)
		MemoryContextSetParent(plansource->gplan->context, newcontext);
}

// Makes an unsaved source without a generic plan, even if the original has one. parserSetupArg is
// shared with the original, not copied.
CachedPlanSource *
CopyCachedPlan(CachedPlanSource *plansource)
{
	if (plansource->is_oneshot)
		elog(ERROR, "cannot copy a one-shot cached plan");
	Assert(plansource->is_complete);

	MemoryContext source_context = small_context(CurrentMemoryContext, "CachedPlanSource");
	MemoryContext oldcxt = SwitchToMemoryContext(source_context);
	CachedPlanSource *copy = new_source(source_context, copyObject(plansource->raw_parse_tree),
										pstrdup(plansource->query_string), plansource->commandTag);

	if (plansource->num_params > 0)
	{
		copy->param_types = static_cast<Oid *>(palloc(plansource->num_params * sizeof(Oid)));
		memcpy(copy->param_types, plansource->param_types, plansource->num_params * sizeof(Oid));
	}
	copy->num_params = plansource->num_params;
	copy->parserSetup = plansource->parserSetup;
	copy->parserSetupArg = plansource->parserSetupArg;
	copy->cursor_options = plansource->cursor_options;
	copy->fixed_result = plansource->fixed_result;
	copy->resultDesc = plansource->resultDesc != nullptr ? CreateTupleDescCopy(plansource->resultDesc) : nullptr;

	copy->query_context = small_context(source_context, "CachedPlanQuery");
	SwitchToMemoryContext(copy->query_context);
	copy->query_list = copyObject(plansource->query_list);
	copy->relationOids = copyObject(plansource->relationOids);
	copy->invalItems = copyObject(plansource->invalItems);
	if (plansource->search_path != nullptr)
		copy->search_path = CopyOverrideSearchPath(plansource->search_path);

	copy->is_complete = true;
	// Callbacks do not reach the copy until SaveCachedPlan chains it.
	copy->is_valid = plansource->is_valid;
	copy->generation = plansource->generation;
	// The cost history is carried over, so the copy may go straight to a generic plan instead of
	// starting with custom ones.
	copy->generic_cost = plansource->generic_cost;
	copy->total_custom_cost = plansource->total_custom_cost;
	copy->num_custom_plans = plansource->num_custom_plans;
	SwitchToMemoryContext(oldcxt);
	return copy;
}

// Reads the flag alone. The search path is not compared and no lock is taken, so a true answer can
// still be followed by a re-analysis at the next use.
bool
CachedPlanIsValid(CachedPlanSource *plansource)
{
	return plansource->is_valid;
}

// The cost figures stay, so the choice between generic and custom goes on from what was learnt;
// CachedPlanStartAfresh forgets them as well.
void
CachedPlanDropGeneric(CachedPlanSource *plansource)
{
	release_generic_plan(plansource);
}

void
CachedPlanStartAfresh(CachedPlanSource *plansource)
{
	release_generic_plan(plansource);
	plansource->generic_cost = -1;
	plansource->total_custom_cost = 0;
	plansource->num_custom_plans = 0;
}

/* ---------- revalidation ---------- */

/* The stored queries go; the source is left invalid with nothing analysed. */
static void
discard_query_list(CachedPlanSource *plansource)
{
	// Every pointer into the query context is cleared before the context goes. If the re-analysis
	// that follows fails, the source is left invalid but consistent, and the next use starts over.
	plansource->is_valid = false;
	plansource->query_list = NIL;
	plansource->relationOids = NIL;
	plansource->invalItems = NIL;
	plansource->search_path = nullptr;
	if (plansource->query_context != nullptr)
	{
		MemoryContext qcxt = plansource->query_context;

		plansource->query_context = nullptr;
		MemoryContextDelete(qcxt);
	}
	release_generic_plan(plansource);
}

/* The result row type changed by re-analysis: refused for a fixed result, else stored. */
static void
update_result_descriptor(CachedPlanSource *plansource, List *tlist)
{
	TupleDesc	resultDesc = result_descriptor(tlist);

	if (resultDesc == nullptr && plansource->resultDesc == nullptr)
		return;
	if (resultDesc != nullptr && plansource->resultDesc != nullptr &&
		equalTupleDescs(resultDesc, plansource->resultDesc))
		return;
	if (plansource->fixed_result)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("cached plan must not change result type")));

	// The descriptor belongs in the source's context. The new one is copied before the old one is
	// freed, so a failed allocation leaves the old one in place.
	MemoryContext oldcxt = SwitchToMemoryContext(plansource->context);

	if (resultDesc != nullptr)
		resultDesc = CreateTupleDescCopy(resultDesc);
	if (plansource->resultDesc != nullptr)
		FreeTupleDesc(plansource->resultDesc);
	plansource->resultDesc = resultDesc;
	SwitchToMemoryContext(oldcxt);
}

/*
 * Makes the stored query list current.  Returns the newly analysed list
 * when the source was analysed again (the caller may plan it), else NIL.
 */
static List *
RevalidateCachedQuery(CachedPlanSource *plansource)
{
	if (is_fixed_source(plansource))
	{
		Assert(plansource->is_valid);
		return NIL;
	}

	// Under another search path the same text may name other tables or functions, so the stored
	// analysis cannot be reused even though nothing in the catalogs changed.
	if (plansource->is_valid && !OverrideSearchPathMatchesCurrent(plansource->search_path))
		invalidate_source(plansource);

	if (plansource->is_valid)
	{
		acquire_planner_locks(plansource->query_list, true);
		/* The lock waits may have applied invalidations. */
		if (plansource->is_valid)
			return NIL;
		// Re-analysis takes its own locks and may resolve to other relations. The old locks must
		// be released here, while the list that names them still exists.
		acquire_planner_locks(plansource->query_list, false);
	}

	discard_query_list(plansource);

	bool		snapshot_set = false;

	// Analysis may need a snapshot. One is pushed when none is active, and just that one is popped
	// afterwards.
	if (!ActiveSnapshotSet())
	{
		PushActiveSnapshot(GetTransactionSnapshot());
		snapshot_set = true;
	}

	// Analysis may modify its input, and the stored raw tree is needed unchanged for the next
	// round.
	Node	   *rawtree = copyObject(plansource->raw_parse_tree);
	List	   *tlist;

	if (rawtree == nullptr)
		tlist = NIL;
	else if (plansource->parserSetup != nullptr)
		tlist = vq_analyze_and_rewrite_params(rawtree, plansource->query_string, plansource->parserSetup,
											  plansource->parserSetupArg);
	else
		tlist = vq_analyze_and_rewrite(rawtree, plansource->query_string, plansource->param_types,
									   plansource->num_params);

	if (snapshot_set)
		PopActiveSnapshot();

	update_result_descriptor(plansource, tlist);

	// Built below the caller's current context and moved under the source once it is filled, so an
	// error midway leaves nothing half-made attached to the source.
	MemoryContext querytree_context = small_context(CurrentMemoryContext, "CachedPlanQuery");
	MemoryContext oldcxt = SwitchToMemoryContext(querytree_context);

	// The source keeps a copy because the returned list goes to the planner, which may modify it.
	plansource->query_list = copyObject(tlist);
	capture_dependencies(plansource);
	SwitchToMemoryContext(oldcxt);

	MemoryContextSetParent(querytree_context, plansource->context);
	plansource->query_context = querytree_context;
	plansource->is_valid = true;
	return tlist;
}

List *
CachedPlanGetTargetList(CachedPlanSource *plansource)
{
	// A statement without a result row type is answered at once, with no locks and no
	// revalidation.
	if (plansource->resultDesc == nullptr)
		return NIL;

	(void) RevalidateCachedQuery(plansource);
	return FetchStatementTargetList(PortalListGetPrimaryStmt(plansource->query_list));
}

/* ---------- plans ---------- */

/* The plans' cost; with planning effort, a charge per range-table entry of each planned statement. */
static double
cached_plan_cost(CachedPlan *plan, bool include_planner)
{
	double		result = 0;
	ListElement *lc;

	foreach(lc, plan->stmt_list)
	{
		Node	   *node = static_cast<Node *>(lfirst(lc));

		if (!IsA(node, PlannedStmt))
			continue;

		auto	   *stmt = reinterpret_cast<PlannedStmt *>(node);

		// Worked example: with cpu_operator_cost at 0.0025, a plan of cost 40 over two range-table
		// entries is charged 40 + 1000 * 0.0025 * 3 = 47.5 with planning and 40 without.
		result += stmt->planTree->total_cost;
		if (include_planner)
			result += 1000.0 * cpu_operator_cost * (list_length(stmt->rtable) + 1);
	}
	return result;
}

/* Whether the next plan should be a custom one. */
static bool
choose_custom_plan(CachedPlanSource *plansource, ParamList *boundParams)
{
	// The order of the tests matters. Without parameter values a custom plan has nothing to gain,
	// so that test precedes the cursor options, and the options in turn override the cost
	// comparison.
	if (plansource->is_oneshot)
		return true;
	if (boundParams == nullptr)
		return false;
	if (is_transaction_stmt(plansource->raw_parse_tree))
		return false;
	if ((plansource->cursor_options & CURSOR_OPTION_GENERIC_PLAN) != 0)
		return false;
	if ((plansource->cursor_options & CURSOR_OPTION_CUSTOM_PLAN) != 0)
		return true;
	if (plansource->num_custom_plans < kCustomPlansBeforeGeneric)
		return true;

	// The count is not zero here, as too few custom plans returned above. With 500 spent on 5
	// plans the average is 100: a generic cost of -1 or 80 picks the generic plan, while 100 or
	// 120 stays custom.
	const double avg_custom_cost = plansource->total_custom_cost / plansource->num_custom_plans;

	return !(plansource->generic_cost < avg_custom_cost);
}

/*
 * Whether the source's generic plan may be used; an invalid one is dropped.
 * The executor locks are not asked for again when the planner locks, held
 * now (planner_locks_held), are the same locks.
 */
static bool
CheckCachedPlan(CachedPlanSource *plansource, bool planner_locks_held)
{
	CachedPlan *plan = plansource->gplan;

	if (plan == nullptr)
		return false;
	if (plan->is_valid)
	{
		const bool	lock = !(planner_locks_held && plan->locks_are_planner_locks);

		if (lock)
			acquire_executor_locks(plan->stmt_list, true);
		// Waiting for a lock may have applied invalidations, so validity is read again after
		// locking. A plan with a saved_xmin is good only while TransactionXmin is still that
		// value.
		if (plan->is_valid && TransactionIdIsValid(plan->saved_xmin) && plan->saved_xmin != TransactionXmin)
			plan->is_valid = false;
		if (plan->is_valid)
			return true;
		// Gives back just the locks taken above. If they were skipped, the planner locks held for
		// the queries stay as they are.
		if (lock)
			acquire_executor_locks(plan->stmt_list, false);
	}
	release_generic_plan(plansource);
	return false;
}

static bool
any_transient_plan(List *stmt_list)
{
	ListElement *lc;

	foreach(lc, stmt_list)
	{
		Node	   *node = static_cast<Node *>(lfirst(lc));

		if (IsA(node, PlannedStmt) && reinterpret_cast<PlannedStmt *>(node)->transientPlan)
			return true;
	}
	return false;
}

// Returns a plan with refcount 0 below the caller's current context; the caller takes the
// references and moves the context.
static CachedPlan *
BuildCachedPlan(CachedPlanSource *plansource, List *qlist, ParamList *boundParams)
{
	// The source can turn invalid after GetCachedPlan revalidated it, for example while
	// CheckCachedPlan waited for a lock, so it is checked once more before planning.
	if (!plansource->is_valid)
		qlist = RevalidateCachedQuery(plansource);

	// Planning may modify its input, so the stored list is copied first. A one-shot source is
	// planned once and can give up its own list.
	if (qlist == NIL)
		qlist = plansource->is_oneshot ? plansource->query_list : copyObject(plansource->query_list);

	bool		snapshot_set = false;

	if (!ActiveSnapshotSet() && plansource->raw_parse_tree != nullptr &&
		analyze_requires_snapshot(plansource->raw_parse_tree))
	{
		PushActiveSnapshot(GetTransactionSnapshot());
		snapshot_set = true;
	}

	// Planning can run functions that use SPI themselves, so an SPI connection already open is set
	// aside meanwhile.
	const bool	spi_pushed = SPI_push_conditional();
	List	   *plist = vq_plan_queries(qlist, plansource->cursor_options, boundParams);

	SPI_pop_conditional(spi_pushed);
	if (snapshot_set)
		PopActiveSnapshot();

	MemoryContext plan_context = CurrentMemoryContext;

	if (!plansource->is_oneshot)
	{
		plan_context = small_context(CurrentMemoryContext, "CachedPlan");
		MemoryContext oldcxt = SwitchToMemoryContext(plan_context);

		// Copying into a small context of its own separates the plan from the planner's working
		// memory and lets one context delete free it.
		plist = copyObject(plist);
		SwitchToMemoryContext(oldcxt);
	}

	auto	   *plan = static_cast<CachedPlan *>(MemoryContextAllocZero(plan_context, sizeof(CachedPlan)));

	plan->stmt_list = plist;
	// One transient statement ties the whole list to the current TransactionXmin; otherwise the
	// plan does not expire this way.
	plan->saved_xmin = any_transient_plan(plist) ? TransactionXmin : InvalidTransactionId;
	plan->refcount = 0;
	plan->context = plan_context;
	plan->is_oneshot = plansource->is_oneshot;
	plan->is_saved = false;
	plan->is_valid = true;
	plan->generation = ++plansource->generation;
	return plan;
}

CachedPlan *
GetCachedPlan(CachedPlanSource *plansource, ParamList *boundParams, bool useResOwner)
{
	Assert(plansource->is_complete);
	if (useResOwner && !plansource->is_saved)
		elog(ERROR, "cannot apply ResourceOwner to non-saved cached plan");

	List	   *qlist = RevalidateCachedQuery(plansource);
	/* the stored queries held: their planner locks are taken (a source analysed again holds analysis's) */
	const bool	planner_locks_held = qlist == NIL && !is_fixed_source(plansource);
	bool		customplan = choose_custom_plan(plansource, boundParams);
	CachedPlan *plan = nullptr;

	if (!customplan)
	{
		if (CheckCachedPlan(plansource, planner_locks_held))
			plan = plansource->gplan;
		else
		{
			plan = BuildCachedPlan(plansource, qlist, nullptr);
			release_generic_plan(plansource);
			plansource->gplan = plan;
			plan->locks_are_planner_locks = executor_locks_are_planner_locks(plansource, plan);
			// This is the source's own reference; the caller's follows below. A new generic plan
			// that is handed out thus starts with 2 and a custom plan with 1.
			plan->refcount++;
			if (plansource->is_saved)
			{
				MemoryContextSetParent(plan->context, CacheMemoryContext);
				plan->is_saved = true;
			}
			else
				MemoryContextSetParent(plan->context, MemoryContextGetParent(plansource->context));
			// Planning effort is left out because a generic plan is paid for once and reused. The
			// choice is then made again with the real cost: at 120 against a custom average of
			// 100, this call still returns a custom plan and the generic one stays stored.
			plansource->generic_cost = cached_plan_cost(plan, false);

			/* Planning consumed the analysed list. */
			customplan = choose_custom_plan(plansource, boundParams);
			qlist = NIL;
		}
	}

	if (customplan)
	{
		plan = BuildCachedPlan(plansource, qlist, boundParams);
		// At INT_MAX both the sum and the count stop growing, so the average keeps its meaning and
		// the count does not overflow.
		if (plansource->num_custom_plans < INT_MAX)
		{
			plansource->total_custom_cost += cached_plan_cost(plan, true);
			plansource->num_custom_plans++;
		}
	}

	// Room is made before the count goes up. If this step fails, no reference is left counted but
	// unknown to the resource owner.
	if (useResOwner)
		ResourceOwnerEnlargePlanCacheRefs(CurrentResourceOwner);
	plan->refcount++;
	if (useResOwner)
		ResourceOwnerRememberPlanCacheRef(CurrentResourceOwner, plan);

	// A custom plan stays below the caller's context until nothing more can fail, so an error
	// frees it. After the move, it lives until its last reference is released.
	if (customplan && plansource->is_saved)
	{
		MemoryContextSetParent(plan->context, CacheMemoryContext);
		plan->is_saved = true;
	}
	return plan;
}

// useResOwner must match the value given to GetCachedPlan, or the owner's record and the count
// drift apart. A one-shot plan shares its caller's context, which must not be deleted here.
void
ReleaseCachedPlan(CachedPlan *plan, bool useResOwner)
{
	if (useResOwner)
		ResourceOwnerForgetPlanCacheRef(CurrentResourceOwner, plan);
	Assert(plan->refcount > 0);
	plan->refcount--;
	if (plan->refcount == 0 && !plan->is_oneshot)
		MemoryContextDelete(plan->context);
}

/* ---------- invalidation ---------- */

static bool
statements_mention_relation(List *stmt_list, Oid relid)
{
	ListElement *lc;

	foreach(lc, stmt_list)
	{
		Node	   *node = static_cast<Node *>(lfirst(lc));

		if (!IsA(node, PlannedStmt))
			continue;

		List	   *oids = reinterpret_cast<PlannedStmt *>(node)->relationOids;

		// InvalidOid stands for every relation, so any recorded dependency at all is a match.
		if (relid == InvalidOid ? oids != NIL : list_member_oid(oids, relid))
			return true;
	}
	return false;
}

static bool
items_match(List *items, int cacheid, uint32 hashvalue)
{
	ListElement *lc;

	foreach(lc, items)
	{
		auto	   *item = static_cast<PlanInvalItem *>(lfirst(lc));

		// A hash value of 0 likewise matches every item of that cache.
		if (item->cacheId == cacheid && (hashvalue == 0 || item->hashValue == hashvalue))
			return true;
	}
	return false;
}

static bool
statements_match_items(List *stmt_list, int cacheid, uint32 hashvalue)
{
	ListElement *lc;

	foreach(lc, stmt_list)
	{
		Node	   *node = static_cast<Node *>(lfirst(lc));

		if (IsA(node, PlannedStmt) &&
			items_match(reinterpret_cast<PlannedStmt *>(node)->invalItems, cacheid, hashvalue))
			return true;
	}
	return false;
}

/* The sources the callbacks look at: saved, valid, not transaction control. */
template <typename Fn>
static void
for_each_live_source(Fn fn)
{
	for (CachedPlanSource *plansource = saved_plan_list; plansource != nullptr; plansource = plansource->next_saved)
	{
		// A source already invalid is rebuilt as a whole at its next use and needs no second look.
		// The functions passed in set flags and leave the chain alone, so following next_saved
		// stays valid.
		if (!plansource->is_valid || is_transaction_stmt(plansource->raw_parse_tree))
			continue;
		fn(plansource);
	}
}

void
PlanCacheRelCallback(Datum, Oid relid)
{
	for_each_live_source([relid](CachedPlanSource *plansource) {
		List	   *oids = plansource->relationOids;

		if (relid == InvalidOid ? oids != NIL : list_member_oid(oids, relid))
			invalidate_source(plansource);
		// Planning can bring in relations that the queries do not list, such as inheritance
		// children. A change to one of these discards the plan alone, and the analysed queries
		// remain usable. After invalidate_source the plan is already invalid, so this test is
		// skipped.
		if (plansource->gplan != nullptr && plansource->gplan->is_valid &&
			statements_mention_relation(plansource->gplan->stmt_list, relid))
			plansource->gplan->is_valid = false;
	});
}

void
PlanCacheFuncCallback(Datum, int cacheid, uint32 hashvalue)
{
	for_each_live_source([cacheid, hashvalue](CachedPlanSource *plansource) {
		if (items_match(plansource->invalItems, cacheid, hashvalue))
			invalidate_source(plansource);
		// The plan's items are checked separately because planning may inline a function that then
		// no longer appears in the plan but still shaped it.
		if (plansource->gplan != nullptr && plansource->gplan->is_valid &&
			statements_match_items(plansource->gplan->stmt_list, cacheid, hashvalue))
			plansource->gplan->is_valid = false;
	});
}

// The arguments are ignored: changes reported here are not tracked per plan, so any of them resets
// the whole cache.
void
PlanCacheSysCallback(Datum, int, uint32)
{
	ResetPlanCache();
}

/* Whether any statement of the list is planned or wraps a query. */
static bool
has_plannable_statement(List *query_list)
{
	ListElement *lc;

	foreach(lc, query_list)
	{
		auto	   *query = static_cast<Query *>(lfirst(lc));

		// Utility statements that wrap no query have nothing to plan, so a reset leaves them valid
		// and spares their re-analysis.
		if (query->commandType != CMD_UTILITY || UtilityContainsQuery(query->utilityStmt) != nullptr)
			return true;
	}
	return false;
}

void
ResetPlanCache(void)
{
	for_each_live_source([](CachedPlanSource *plansource) {
		if (has_plannable_statement(plansource->query_list))
			invalidate_source(plansource);
	});
}

/*
 * Relation, function, schema, operator and family-member changes reach the
 * PlanCache*Callback routines through the kept answers' table.
 */
