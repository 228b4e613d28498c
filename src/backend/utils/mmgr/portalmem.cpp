/*
 * portalmem.cpp
 *	  The portal table: every portal of the process by name, each with its
 *	  own memory context and resource owner, and what transaction and
 *	  subtransaction ends do to them.
 *
 * A portal belongs to the (sub)transaction that created it; at top-level
 * commit non-holdable portals are dropped and ready holdable cursors become
 * independent of any transaction; at abort the portals of the aborted level
 * are failed, stripped of their executor state and later dropped.  Clean-up
 * hooks are cleared before they could run twice, and a portal leaves the
 * table before the steps of a drop that might fail, so error recovery never
 * loops.
 */
#include "vortaq.h"

#include "access/xact.h"
#include "catalog/vq_type_oids.h"
#include "commands/portalcmds.h"
#include "executor/execstate.h"
#include "fmgr.h"
#include "funcapi.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/plancache.h"
#include "utils/portal.h"
#include "utils/tuplestore.h"

/* The portal being run: set by the portal runner for the length of each run. */
Portal		ActivePortal = nullptr;

namespace
{
/* Portal names are at most 63 bytes; the key holds the terminator too. */
constexpr Size kMaxPortalNameLen = NAMEDATALEN;

struct PortalHashEnt
{
	char		portalname[kMaxPortalNameLen];
	Portal		portal;
};

DynaHashTable *PortalHashTable = nullptr;
MemoryContext PortalMemory = nullptr;

/*
 * The key of the unnamed portal, which every simple query makes and drops,
 * and its hash in the table: both depend on nothing but the table, so they
 * are made with it.
 */
const char	kUnnamedPortalKey[kMaxPortalNameLen] = "";
uint32		unnamed_portal_hash = 0;

/*
 * The unnamed portal while it is in the table, else null, so that making it
 * needs no look-up of its name first: set where its entry is made, cleared
 * where its entry is removed (PortalDrop is the only place that removes one).
 */
Portal		unnamed_portal = nullptr;

/* Counter of the generated names "<unnamed portal %u>". */
unsigned int unnamed_portal_count = 0;

PortalHashEnt *
lookup_portal_entry(const char *name)
{
	char		key[kMaxPortalNameLen];

	strlcpy(key, name, sizeof key);
	return static_cast<PortalHashEnt *>(hash_search(PortalHashTable, key, HASH_ACTION_FIND,
													 nullptr));
}

/* Runs the clean-up hook once: it is cleared only after it returned. */
void
run_cleanup_hook(Portal portal)
{
	if (portal->cleanup != nullptr)
	{
		portal->cleanup(portal);
		portal->cleanup = nullptr;
	}
}

void
release_cached_plan(Portal portal)
{
	if (portal->cached_plan != nullptr)
	{
		ReleaseCachedPlan(portal->cached_plan, false);
		portal->cached_plan = nullptr;
		/* The statements lived in the plan. */
		portal->statements = NIL;
	}
}

/* What an abort leaves of a portal: no hook, plan, owner or executor state. */
void
strip_portal(Portal portal)
{
	run_cleanup_hook(portal);
	release_cached_plan(portal);
	/* The transaction-wide release frees its resources. */
	portal->resource_owner = nullptr;
	/* Executor state lives in children of the heap context; the portal's own data stays. */
	MemoryContextDeleteChildren(portal->heap_context);
}

/*
 * Calls f on every portal until it returns true (it changed the table),
 * then starts the scan again; ends when a whole scan changed nothing.
 * Returns whether anything changed.
 */
template <typename F>
bool
scan_restarting(F &&f)
{
	bool		changed_any = false;

	for (;;)
	{
		DynaHashScan scan;
		PortalHashEnt *hentry;
		bool		changed = false;

		hash_seq_init(&scan, PortalHashTable);
		while ((hentry = static_cast<PortalHashEnt *>(hash_seq_search(&scan))) != nullptr)
		{
			if (f(hentry->portal))
			{
				hash_seq_term(&scan);
				changed = true;
				break;
			}
		}
		if (!changed)
			return changed_any;
		changed_any = true;
	}
}

/* Calls f on every portal; f may drop the portal it is given. */
template <typename F>
void
for_each_portal(F &&f)
{
	DynaHashScan scan;
	PortalHashEnt *hentry;

	hash_seq_init(&scan, PortalHashTable);
	while ((hentry = static_cast<PortalHashEnt *>(hash_seq_search(&scan))) != nullptr)
		f(hentry->portal);
}
}

void
EnablePortalManager(void)
{
	Assert(PortalMemory == nullptr);
	PortalMemory = AllocSetContextCreate(TopMemoryContext, "PortalMemory", ALLOCSET_DEFAULT_SIZES);

	DynaHashControl ctl = {};

	ctl.key_size = kMaxPortalNameLen;
	ctl.entry_size = sizeof(PortalHashEnt);
	PortalHashTable = hash_create("Portal hash", 16, &ctl, DHC_ENTRY_SIZES);
	unnamed_portal_hash = get_hash_value(PortalHashTable, kUnnamedPortalKey);
}

Portal
GetPortalByName(const char *name)
{
	if (name == nullptr)
		return nullptr;
	PortalHashEnt *hentry = lookup_portal_entry(name);

	return hentry != nullptr ? hentry->portal : nullptr;
}

Portal
CreatePortal(const char *name, bool allow_duplicate, bool duplicate_silent)
{
	Assert(name != nullptr);

	/* The key and its hash are made once, for the look-up and for the entry. */
	char		named_key[kMaxPortalNameLen];
	const char *key = kUnnamedPortalKey;
	uint32		hash = unnamed_portal_hash;
	Portal		old = unnamed_portal;

	if (name[0] != '\0')
	{
		strlcpy(named_key, name, sizeof named_key);
		key = named_key;
		hash = get_hash_value(PortalHashTable, key);

		const auto *existing = static_cast<PortalHashEnt *>(
			hash_search_with_hash_value(PortalHashTable, key, hash, HASH_ACTION_FIND, nullptr));

		old = existing != nullptr ? existing->portal : nullptr;
	}

	if (old != nullptr)
	{
		if (!allow_duplicate)
			ereport(ERROR,
					(errcode(ERRCODE_DUPLICATE_CURSOR),
					 errmsg("cursor \"%s\" already exists", name)));
		if (!duplicate_silent)
			ereport(WARNING,
					(errcode(ERRCODE_DUPLICATE_CURSOR),
					 errmsg("closing existing cursor \"%s\"", name)));
		PortalDrop(old, false);
	}

	Portal		portal = static_cast<Portal>(MemoryContextAllocZero(PortalMemory, sizeof(PortalData)));

	portal->heap_context = AllocSetContextCreate(PortalMemory, "PortalHeapMemory",
												 ALLOCSET_SMALL_SIZES);
	portal->resource_owner = ResourceOwnerCreate(CurTransactionResourceOwner, "Portal");
	portal->status = PORTAL_PHASE_NEW;
	portal->cleanup = PortalCleanup;
	portal->create_subtransaction = GetCurrentSubTransactionId();
	portal->active_subtransaction = portal->create_subtransaction;
	portal->strategy = STRATEGY_MULTIPLE;
	portal->cursor_options = CURSOR_OPTION_NO_SCROLL;
	portal->at_start = true;
	portal->at_end = true;		/* nothing to fetch until a query is set */
	portal->visible = true;
	portal->creation_time = GetCurrentStatementStartTimestamp();

	bool		found;
	auto	   *hentry = static_cast<PortalHashEnt *>(
		hash_search_with_hash_value(PortalHashTable, key, hash, HASH_ACTION_ENTER, &found));

	if (found)
		elog(ERROR, "duplicate portal name");
	hentry->portal = portal;
	portal->name = hentry->portalname;
	portal->name_hash = hash;
	if (name[0] == '\0')
		unnamed_portal = portal;
	return portal;
}

Portal
CreateNewPortal(void)
{
	char		portalname[kMaxPortalNameLen];

	for (;;)
	{
		unnamed_portal_count++;
		vq_snprintf(portalname, sizeof portalname, "<unnamed portal %u>", unnamed_portal_count);
		if (GetPortalByName(portalname) == nullptr)
			break;
	}
	return CreatePortal(portalname, false, false);
}

void
PortalDefineQuery(Portal portal, const char *prepStmtName, const char *sourceText,
				  const char *commandTag, List *stmts, CachedPlan *cplan)
{
	Assert(portal->status == PORTAL_PHASE_NEW);
	Assert(sourceText != nullptr);

	portal->prepared_statement_name = prepStmtName;
	portal->source_text = sourceText;
	portal->command_tag = commandTag;
	portal->statements = stmts;
	portal->cached_plan = cplan;
	portal->status = PORTAL_PHASE_DEFINED;
}

Node *
PortalListGetPrimaryStmt(List *stmts)
{
	ListElement *lc;

	foreach(lc, stmts)
	{
		Node	   *stmt = static_cast<Node *>(lfirst(lc));

		if (IsA(stmt, PlannedStmt))
		{
			if (reinterpret_cast<PlannedStmt *>(stmt)->canSetTag)
				return stmt;
		}
		else if (IsA(stmt, Query))
		{
			if (reinterpret_cast<Query *>(stmt)->canSetTag)
				return stmt;
		}
		else if (length(stmts) == 1)
			return stmt;		/* a utility statement alone */
	}
	return nullptr;
}

void
PortalCreateHoldStore(Portal portal)
{
	Assert(portal->hold_context == nullptr);
	Assert(portal->hold_store == nullptr);

	portal->hold_context = AllocSetContextCreate(PortalMemory, "PortalHoldContext",
												 ALLOCSET_DEFAULT_SIZES);

	MemoryContext old = SwitchToMemoryContext(portal->hold_context);

	portal->hold_store = tuplestore_begin_heap((portal->cursor_options & CURSOR_OPTION_SCROLL) != 0,
											   true, work_mem);
	SwitchToMemoryContext(old);
}

void
PinPortal(Portal portal)
{
	if (portal->pinned)
		elog(ERROR, "portal already pinned");
	portal->pinned = true;
}

void
UnpinPortal(Portal portal)
{
	if (!portal->pinned)
		elog(ERROR, "portal not pinned");
	portal->pinned = false;
}

void
MarkPortalActive(Portal portal)
{
	if (portal->status != PORTAL_PHASE_READY)
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("portal \"%s\" cannot be run", portal->name)));
	portal->status = PORTAL_PHASE_ACTIVE;
	portal->active_subtransaction = GetCurrentSubTransactionId();
}

void
MarkPortalDone(Portal portal)
{
	Assert(portal->status == PORTAL_PHASE_ACTIVE);
	portal->status = PORTAL_PHASE_DONE;
	run_cleanup_hook(portal);
}

void
MarkPortalFailed(Portal portal)
{
	Assert(portal->status != PORTAL_PHASE_DONE);
	portal->status = PORTAL_PHASE_FAILED;
	run_cleanup_hook(portal);
}

void
PortalDrop(Portal portal, bool is_top_commit)
{
	if (portal->pinned || portal->status == PORTAL_PHASE_ACTIVE)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CURSOR_STATE),
				 errmsg("cannot drop active portal \"%s\"", portal->name)));

	/* May run user code and fail; the portal then stays for a later retry. */
	run_cleanup_hook(portal);

	/* Out of the table first: a failure below never leads to a second attempt. */
	/* The name is the entry's own key, a buffer of the key's full size, and its hash is kept. */
	if (hash_search_with_hash_value(PortalHashTable, portal->name, portal->name_hash, HASH_ACTION_REMOVE,
									nullptr) == nullptr)
		elog(WARNING, "trying to delete portal name that does not exist");
	if (portal == unnamed_portal)
		unnamed_portal = nullptr;

	release_cached_plan(portal);

	/*
	 * At top-level commit a portal's resources are left to the
	 * transaction's own release, unless it failed.
	 */
	if (portal->resource_owner != nullptr &&
		(!is_top_commit || portal->status == PORTAL_PHASE_FAILED))
	{
		const bool	isCommit = portal->status != PORTAL_PHASE_FAILED;

		ResourceOwnerReleaseAllPhases(portal->resource_owner, isCommit, false);
		ResourceOwnerDelete(portal->resource_owner);
	}
	portal->resource_owner = nullptr;

	if (portal->hold_store != nullptr)
	{
		MemoryContext old = SwitchToMemoryContext(portal->hold_context);

		tuplestore_end(portal->hold_store);
		SwitchToMemoryContext(old);
		portal->hold_store = nullptr;
	}
	if (portal->hold_context != nullptr)
		MemoryContextDelete(portal->hold_context);
	MemoryContextDelete(portal->heap_context);
	pfree(portal);
}

void
PortalHashTableDeleteAll(void)
{
	if (PortalHashTable == nullptr)
		return;

	/* The active portal runs the command that asked for this (DISCARD ALL). */
	for_each_portal([](Portal portal) {
		if (portal->status != PORTAL_PHASE_ACTIVE)
			PortalDrop(portal, false);
	});
}

bool
ThereAreNoReadyPortals(void)
{
	bool		none_ready = true;

	for_each_portal([&](Portal portal) {
		if (portal->status == PORTAL_PHASE_READY)
			none_ready = false;
	});
	return none_ready;
}

bool
PreCommit_Portals(bool is_prepare)
{
	return scan_restarting([&](Portal portal) {
		if (portal->pinned)
			elog(ERROR, "cannot commit while a portal is pinned");

		/* A utility command that spans transactions (VACUUM) goes on; its resources do not. */
		if (portal->status == PORTAL_PHASE_ACTIVE)
		{
			portal->resource_owner = nullptr;
			return false;
		}

		if ((portal->cursor_options & CURSOR_OPTION_HOLD) &&
			portal->create_subtransaction != InvalidSubTransactionId &&
			portal->status == PORTAL_PHASE_READY)
		{
			if (is_prepare)
				ereport(ERROR,
						(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						 errmsg("cannot PREPARE a transaction that has created a cursor WITH HOLD")));

			PortalCreateHoldStore(portal);
			PersistHoldablePortal(portal);
			release_cached_plan(portal);
			/* It now belongs to no transaction. */
			portal->resource_owner = nullptr;
			portal->create_subtransaction = InvalidSubTransactionId;
			portal->active_subtransaction = InvalidSubTransactionId;
			return true;
		}

		/* Held over from an earlier transaction. */
		if (portal->create_subtransaction == InvalidSubTransactionId)
			return false;

		PortalDrop(portal, true);
		return true;
	});
}

void
AtAbort_Portals(void)
{
	for_each_portal([](Portal portal) {
		if (portal->status == PORTAL_PHASE_ACTIVE)
			MarkPortalFailed(portal);

		if (portal->create_subtransaction == InvalidSubTransactionId)
			return;

		/* It may refer to objects of the failed transaction. */
		if (portal->status == PORTAL_PHASE_READY)
			MarkPortalFailed(portal);
		strip_portal(portal);
	});
}

void
AtCleanup_Portals(void)
{
	for_each_portal([](Portal portal) {
		if (portal->create_subtransaction == InvalidSubTransactionId)
			return;
		/* Whoever pinned it was interrupted by the abort too. */
		portal->pinned = false;
		PortalDrop(portal, false);
	});
}

void
AtSubCommit_Portals(SubTransactionId my_subtransaction, SubTransactionId parent_subtransaction,
					ResourceOwner parent_owner)
{
	for_each_portal([&](Portal portal) {
		if (portal->create_subtransaction == my_subtransaction)
		{
			portal->create_subtransaction = parent_subtransaction;
			if (portal->resource_owner != nullptr)
				ResourceOwnerNewParent(portal->resource_owner, parent_owner);
		}
		if (portal->active_subtransaction == my_subtransaction)
			portal->active_subtransaction = parent_subtransaction;
	});
}

void
AtSubAbort_Portals(SubTransactionId my_subtransaction, SubTransactionId parent_subtransaction,
				   ResourceOwner my_owner, ResourceOwner parent_owner)
{
	(void) parent_owner;
	for_each_portal([&](Portal portal) {
		if (portal->create_subtransaction != my_subtransaction)
		{
			if (portal->active_subtransaction == my_subtransaction)
			{
				/* Last run in the aborted subtransaction: the parent ran it last now. */
				portal->active_subtransaction = parent_subtransaction;
				if (portal->status == PORTAL_PHASE_ACTIVE)
					MarkPortalFailed(portal);
				/* Its resources go with the aborted subtransaction's. */
				if (portal->status == PORTAL_PHASE_FAILED && portal->resource_owner != nullptr)
				{
					ResourceOwnerNewParent(portal->resource_owner, my_owner);
					portal->resource_owner = nullptr;
				}
			}
			return;
		}

		if (portal->status == PORTAL_PHASE_READY || portal->status == PORTAL_PHASE_ACTIVE)
			MarkPortalFailed(portal);
		strip_portal(portal);
	});
}

void
AtSubCleanup_Portals(SubTransactionId my_subtransaction)
{
	for_each_portal([&](Portal portal) {
		if (portal->create_subtransaction != my_subtransaction)
			return;
		portal->pinned = false;
		PortalDrop(portal, false);
	});
}

/*
 * The rows of the open-cursors view: every visible portal in table order,
 * materialised into a store the caller reads.
 */
Datum
vq_cursor(VQ_FUNCTION_ARGS)
{
	SetResultInfo *rsinfo = vq_materialize_result_info(fcinfo);

	MemoryContext oldcontext = SwitchToMemoryContext(rsinfo->context->per_query_memory);
	TupleDesc	tupdesc = CreateTemplateTupleDesc(6, false);

	TupleDescInitEntry(tupdesc, 1, "name", type_oid::text, -1, 0);
	TupleDescInitEntry(tupdesc, 2, "statement", type_oid::text, -1, 0);
	TupleDescInitEntry(tupdesc, 3, "is_holdable", type_oid::bool_, -1, 0);
	TupleDescInitEntry(tupdesc, 4, "is_binary", type_oid::bool_, -1, 0);
	TupleDescInitEntry(tupdesc, 5, "is_scrollable", type_oid::bool_, -1, 0);
	TupleDescInitEntry(tupdesc, 6, "creation_time", type_oid::timestamptz, -1, 0);

	TupleStoreHandle *tupstore =
		tuplestore_begin_heap((rsinfo->allowed_modes & SETRET_MATERIALIZE_RANDOM) != 0, false, work_mem);

	SwitchToMemoryContext(oldcontext);

	for_each_portal([&](Portal portal) {
		if (!portal->visible)
			return;

		Datum		values[6];
		const bool	nulls[6] = {false, false, false, false, false, false};

		values[0] = PointerGetDatum(cstring_to_text(portal->name));
		/* A portal without a query yet shows an empty statement rather than none. */
		values[1] = PointerGetDatum(cstring_to_text(portal->source_text != nullptr ? portal->source_text : ""));
		values[2] = BoolGetDatum((portal->cursor_options & CURSOR_OPTION_HOLD) != 0);
		values[3] = BoolGetDatum((portal->cursor_options & CURSOR_OPTION_BINARY) != 0);
		values[4] = BoolGetDatum((portal->cursor_options & CURSOR_OPTION_SCROLL) != 0);
		values[5] = Int64GetDatum(portal->creation_time);
		tuplestore_putvalues(tupstore, tupdesc, values, nulls);
	});

	rsinfo->return_mode = SETRET_MATERIALIZE;
	rsinfo->result_store = tupstore;
	rsinfo->result_desc = tupdesc;
	VQ_RETURN_NULL();
}
