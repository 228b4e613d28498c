/*
 * tablecmds_oncommit.cpp
 *	  The session's registry of temporary tables created with ON COMMIT
 *	  DELETE ROWS or ON COMMIT DROP, and the actions the transaction manager
 *	  runs from it: before commit the tables are emptied or dropped, at the
 *	  end of each (sub)transaction the registry forgets the entries of
 *	  tables whose creation was undone or whose drop became final.
 */
#include "vortaq.h"

#include "commands/tablecmds.h"

#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/vq_relation_oids.h"
#include "nodes/vq_list.h"
#include "nodes/parsenodes.h"
#include "utils/catcache.h"
#include "utils/memutils.h"
#include "utils/palloc.h"

namespace
{

/* One registered table. */
struct OnCommitEntry
{
	Oid			relid;
	OnCommitBehaviour oncommit;	/* only DELETE ROWS and DROP are registered */
	SubTransactionId created_in;	/* 0 once the creating transaction committed */
	SubTransactionId dropped_in;	/* 0 while the table lives */
};

/* Newest entry first; cells and entries live in the cache context, for the session. */
List	   *on_commits = NIL;

/* Removes the entries the predicate picks and frees them. */
template <typename Pred>
void
forget_entries(Pred pick)
{
	ListElement *prev = nullptr;
	ListElement *cell = list_head(on_commits);

	while (cell != nullptr)
	{
		auto	   *oc = static_cast<OnCommitEntry *>(lfirst(cell));
		ListElement *next = lnext(cell);

		if (pick(*oc))
		{
			on_commits = list_delete_cell(on_commits, cell, prev);
			pfree(oc);
		}
		else
			prev = cell;
		cell = next;
	}
}

}								/* namespace */

void
register_on_commit_action(Oid relid, OnCommitBehaviour action)
{
	if (action == ONCOMMIT_NOOP || action == ONCOMMIT_PRESERVE_ROWS)
		return;

	if (CacheMemoryContext == nullptr)
		CreateCacheMemoryContext();

	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);
	OnCommitEntry *oc = palloc_object<OnCommitEntry>();

	oc->relid = relid;
	oc->oncommit = action;
	oc->created_in = GetCurrentSubTransactionId();
	oc->dropped_in = InvalidSubTransactionId;
	on_commits = lcons(oc, on_commits);
	SwitchToMemoryContext(old);
}

void
remove_on_commit_action(Oid relid)
{
	ListElement *cell;

	foreach(cell, on_commits)
	{
		auto	   *oc = static_cast<OnCommitEntry *>(lfirst(cell));

		if (oc->relid == relid)
		{
			oc->dropped_in = GetCurrentSubTransactionId();
			break;
		}
	}
}

void
PreCommit_on_commit_actions(void)
{
	List	   *oids_to_truncate = NIL;
	ListElement *cell;

	foreach(cell, on_commits)
	{
		auto	   *oc = static_cast<OnCommitEntry *>(lfirst(cell));

		if (oc->dropped_in != InvalidSubTransactionId)
			continue;
		switch (oc->oncommit)
		{
			case ONCOMMIT_DELETE_ROWS:
				/* A transaction that touched no temporary table left them empty already. */
				if (MyXactAccessedTempRel)
					oids_to_truncate = lappend_oid(oids_to_truncate, oc->relid);
				break;
			case ONCOMMIT_DROP:
			{
				const ObjectAddress object = {relation_oid::vq_class, oc->relid, 0};

				/* The drop marks this entry through remove_on_commit_action. */
				performDeletion(&object, DROP_CASCADE, DELETION_INTERNAL);
				Assert(oc->dropped_in != InvalidSubTransactionId);
				break;
			}
			default:
				break;
		}
	}
	if (oids_to_truncate != NIL)
	{
		heap_truncate(oids_to_truncate);
		CommandCounterIncrement();
	}
	list_free(oids_to_truncate);
}

void
AtEOXact_on_commit_actions(bool isCommit)
{
	forget_entries([isCommit](const OnCommitEntry &oc) {
		return isCommit ? oc.dropped_in != InvalidSubTransactionId : oc.created_in != InvalidSubTransactionId;
	});

	ListElement *cell;

	foreach(cell, on_commits)
	{
		auto	   *oc = static_cast<OnCommitEntry *>(lfirst(cell));

		oc->created_in = InvalidSubTransactionId;
		oc->dropped_in = InvalidSubTransactionId;
	}
}

void
AtEOSubXact_on_commit_actions(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid)
{
	if (!isCommit)
		forget_entries([mySubid](const OnCommitEntry &oc) { return oc.created_in == mySubid; });

	ListElement *cell;

	foreach(cell, on_commits)
	{
		auto	   *oc = static_cast<OnCommitEntry *>(lfirst(cell));

		if (oc->created_in == mySubid)
			oc->created_in = parentSubid;
		if (oc->dropped_in == mySubid)
			oc->dropped_in = isCommit ? parentSubid : InvalidSubTransactionId;
	}
}
