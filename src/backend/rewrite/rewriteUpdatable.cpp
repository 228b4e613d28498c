/*
 * rewriteUpdatable.cpp
 *	  Automatically updatable views: whether a view qualifies (and the
 *	  reason when it does not), a statement on such a view turned into one
 *	  on its base relation, and which commands a relation accepts.
 */
#include "vortaq.h"

#include "rewrite/rewriteHandler.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/reloptions.h"
#include "catalog/vq_class.h"
#include "commands/trigger.h"
#include "foreign/fdwapi.h"
#include "foreign/foreign.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/nodetags.h"
#include "parser/parse_relation.h"
#include "rewrite/rewriteManip.h"
#include "rewrite/rewriteSupport.h"
#include "storage/lock.h"
#include "utils/elog.h"
#include "utils/errcodes.h"

// Finds the view's defining query by its SELECT rule in the cached rule list. The pointer returned
// leads into the relation's cache entry, so a caller that wants to change the tree must copy it
// first, as rewriteTargetView does. A relation without rules, or without a SELECT rule, ends in an
// error rather than a null result.
Query *
get_view_query(Relation view)
{
	if (view->rules != nullptr)
	{
		for (int i = 0; i < view->rules->numLocks; i++)
		{
			RelationRule *rule = view->rules->rules[i];

			if (rule->event == CMD_SELECT)
			{
				if (list_length(rule->actions) != 1)
					elog(ERROR, "invalid _RETURN rule action specification");
				return static_cast<Query *>(lfirst(list_head(rule->actions)));
			}
		}
	}
	elog(ERROR, "failed to find _RETURN rule for view");
	__builtin_unreachable();
}

// A view without triggers answers false for the three data-changing commands; another command
// raises an error, but so does it when triggers exist, because the switch comes before the null
// test.
bool
view_has_instead_trigger(Relation view, CmdType event)
{
	const TriggerDesc *trigDesc = view->triggers;

	switch (event)
	{
		case CMD_INSERT:
			return trigDesc != nullptr && trigDesc->insert_instead_row;
		case CMD_UPDATE:
			return trigDesc != nullptr && trigDesc->update_instead_row;
		case CMD_DELETE:
			return trigDesc != nullptr && trigDesc->delete_instead_row;
		default:
			elog(ERROR, "unrecognized CmdType: %d", static_cast<int>(event));
			__builtin_unreachable();
	}
}

// Returns null when the view qualifies, otherwise the message for the first obstacle met. The
// tests aim at views where one view row is one row of a single base relation and a view column is
// one plain base column. rewriteTargetView and relation_is_updatable depend on a null result
// before they read the FROM list without checks of their own.
const char *
view_update_obstacle(Relation view)
{
	Query	   *viewquery = get_view_query(view);

	if (viewquery->distinctClause != NIL)
		return gettext_noop("Views containing DISTINCT are not automatically updatable.");
	if (viewquery->groupClause != NIL)
		return gettext_noop("Views containing GROUP BY are not automatically updatable.");
	if (viewquery->havingQual != nullptr)
		return gettext_noop("Views containing HAVING are not automatically updatable.");
	if (viewquery->setOperations != nullptr)
		return gettext_noop("Views containing UNION, INTERSECT, or EXCEPT are not automatically updatable.");
	if (viewquery->cteList != NIL)
		return gettext_noop("Views containing WITH are not automatically updatable.");
	if (viewquery->limitOffset != nullptr || viewquery->limitCount != nullptr)
		return gettext_noop("Views containing LIMIT or OFFSET are not automatically updatable.");
	if (view->options != nullptr && view->options->security_barrier)
		return gettext_noop("Security-barrier views are not automatically updatable.");

	const char *not_single = gettext_noop("Views that do not select from a single table or view are not automatically updatable.");
	// A view with no FROM gives length 0 here and "FROM a, b" gives 2, so both fail the length
	// test. "FROM a JOIN b" gives length 1, but its item is a join node and fails the RangeTblRef
	// test below.
	List	   *fromlist = viewquery->jointree != nullptr ? viewquery->jointree->fromlist : NIL;

	if (list_length(fromlist) != 1)
		return not_single;

	Node	   *item = static_cast<Node *>(lfirst(list_head(fromlist)));

	if (!IsA(item, RangeTblRef))
		return not_single;

	const int	base_index = ((RangeTblRef *) item)->rtindex;
	RangeTblEntry *base_rte = rewrite_rt_fetch(base_index, viewquery->rtable);

	// Subqueries and functions in FROM are turned away by rtekind, and relations such as
	// materialized views by relkind. Another view is accepted as a base, so views may be stacked.
	if (base_rte->rtekind != RTE_RELATION ||
		(base_rte->relkind != RELKIND_RELATION && base_rte->relkind != RELKIND_VIEW &&
		 base_rte->relkind != RELKIND_FOREIGN_TABLE))
		return not_single;

	Bitmapset  *seen = nullptr;
	ListElement *cell;

	foreach(cell, viewquery->targetList)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(cell));

		if (tle->resjunk)
			continue;

		// Anything but a plain Var of the base relation ends the check. This also catches an
		// aggregate in a view without GROUP BY, such as count(*), which the clause tests above let
		// through.
		Var		   *var = (Var *) tle->expr;

		if (var == nullptr || !IsA(var, Var) || static_cast<int>(var->varno) != base_index ||
			var->varlevelsup != 0)
			return gettext_noop("Views that return columns that are not columns of their base relation are not automatically updatable.");
		if (var->varattno < 0)
			return gettext_noop("Views that return system columns are not automatically updatable.");
		if (var->varattno == 0)
			return gettext_noop("Views that return whole-row references are not automatically updatable.");
		// Two view columns over one base column would let a statement assign that column twice
		// once rewriteTargetView renumbers its targets. The two tests above leave only positive
		// numbers here, which matters because a Bitmapset cannot hold negative members.
		if (bms_is_member(var->varattno, seen))
			return gettext_noop("Views that return the same column more than once are not automatically updatable.");
		seen = bms_add_member(seen, var->varattno);
	}
	bms_free(seen);
	return nullptr;
}

namespace
{

/* The base column of a view column, through the view's target list. */
int
view_column_base(List *view_targetlist, int attno)
{
	// Maps by position: in a view selecting (b, a) from a table with columns (a, b), view column 1
	// gives base column 2. A number that has no plain column behind it is an error.
	TargetEntry *tle = get_tle_by_resno(view_targetlist, static_cast<int16>(attno));

	if (tle == nullptr || tle->resjunk || tle->expr == nullptr || !IsA(tle->expr, Var))
		elog(ERROR, "attribute number %d not found in view targetlist", attno);
	return ((Var *) tle->expr)->varattno;
}

/* A column set of the view (offset by 8) as the base relation's column set. */
Bitmapset *
adjust_view_column_set(const Bitmapset *cols, List *targetlist)
{
	Bitmapset  *result = nullptr;
	// bms_first_member removes the member it returns, so the loop works on a copy and the caller's
	// set survives. It returns a negative value once the set is empty.
	Bitmapset  *tmpcols = bms_copy(cols);
	int			col;

	while ((col = bms_first_member(tmpcols)) >= 0)
	{
		// The offset lets system columns and the whole row be set members. Member 9 is view column
		// 1; if that shows base column 3, member 11 goes into the result. Member 8 is attribute 0,
		// the whole row.
		const int	attno = col + FirstLowInvalidHeapAttributeNumber;

		if (attno == 0)
		{
			/* the whole row stands for every column the view shows */
			ListElement *cell;

			foreach(cell, targetlist)
			{
				auto	   *tle = static_cast<TargetEntry *>(lfirst(cell));

				if (tle->resjunk)
					continue;

				// The cast needs no node test because view_update_obstacle has already refused
				// views with other expressions in their target list.
				Var		   *var = (Var *) tle->expr;

				result = bms_add_member(result, var->varattno - FirstLowInvalidHeapAttributeNumber);
			}
		}
		else
			result = bms_add_member(result, view_column_base(targetlist, attno) -
									FirstLowInvalidHeapAttributeNumber);
	}
	bms_free(tmpcols);
	return result;
}

}								/* namespace */

// Changes the statement in place, but the caller must go on with the returned pointer, since the
// Var replacement may yield another tree. For UPDATE and DELETE the last target entry must be the
// row-identity junk column that add_row_identity_column appends, because the last entry is dropped
// without a look at what it is.
Query *
rewriteTargetView(Query *parsetree, Relation view)
{
	// This test has to come first: the code further down takes the first FROM item as a
	// RangeTblRef unchecked. Each branch of the switch raises an error, so a view with an obstacle
	// gets no further.
	const char *obstacle = view_update_obstacle(view);

	if (obstacle != nullptr)
	{
		switch (parsetree->commandType)
		{
			case CMD_INSERT:
				ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
								errmsg("cannot insert into view \"%s\"", RelationGetRelationName(view)),
								errdetail("%s", obstacle),
								errhint("To enable inserting into the view, provide an INSTEAD OF INSERT trigger or an unconditional ON INSERT DO INSTEAD rule.")));
				break;
			case CMD_UPDATE:
				ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
								errmsg("cannot update view \"%s\"", RelationGetRelationName(view)),
								errdetail("%s", obstacle),
								errhint("To enable updating the view, provide an INSTEAD OF UPDATE trigger or an unconditional ON UPDATE DO INSTEAD rule.")));
				break;
			case CMD_DELETE:
				ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
								errmsg("cannot delete from view \"%s\"", RelationGetRelationName(view)),
								errdetail("%s", obstacle),
								errhint("To enable deleting from the view, provide an INSTEAD OF DELETE trigger or an unconditional ON DELETE DO INSTEAD rule.")));
				break;
			default:
				elog(ERROR, "unrecognized CmdType: %d", static_cast<int>(parsetree->commandType));
				break;
		}
	}

	const int	view_index = parsetree->resultRelation;
	RangeTblEntry *view_rte = rewrite_rt_fetch(view_index, parsetree->rtable);

	/* the cached definition stays as it is: the copy is what changes */
	Query	   *viewquery = copyObject(get_view_query(view));
	const int	base_index = ((RangeTblRef *) lfirst(list_head(viewquery->jointree->fromlist)))->rtindex;
	RangeTblEntry *base_rte = rewrite_rt_fetch(base_index, viewquery->rtable);

	// Closing with NoLock keeps the lock until the transaction ends, so the base relation cannot
	// be altered or dropped between this rewrite and execution. The kind is taken from the open
	// relation, not from the stored view query.
	Relation	base_rel = relation_open(base_rte->relid, RowExclusiveLock);

	base_rte->relkind = base_rel->classRow->relkind;
	relation_close(base_rel, NoLock);
	if (viewquery->hasSubLinks)
		AcquireRewriteLocksOnSubLinks((Node *) viewquery, true);

	// The entry belongs to the copied view query, so the changes made to it below do not reach the
	// cached definition.
	RangeTblEntry *new_rte = base_rte;

	parsetree->rtable = lappend(parsetree->rtable, new_rte);

	// Range table indexes count from 1, so the new length is the index of the entry just appended:
	// with two entries before, the base relation becomes number 3.
	const int	new_index = list_length(parsetree->rtable);

	// An INSERT stores its rows in the named relation itself, so inheritance children are not to
	// be expanded. UPDATE and DELETE keep the setting from the view's definition.
	if (parsetree->commandType == CMD_INSERT)
		new_rte->inh = false;

	List	   *view_targetlist = viewquery->targetList;

	// The view's columns must point at the new index before they are put into the statement; with
	// the old index they would refer to whatever entry the statement itself has at that number.
	ChangeVarNodes((Node *) view_targetlist, base_index, new_index, 0);

	/* the base relation is reached with the view owner's rights, for the view's columns */
	new_rte->checkAsUser = view->classRow->relowner;
	new_rte->requiredPerms = view_rte->requiredPerms;
	new_rte->modifiedCols = adjust_view_column_set(view_rte->modifiedCols, view_targetlist);

	/* the view's whole-row junk column is of no use on the base relation */
	if (parsetree->commandType == CMD_UPDATE || parsetree->commandType == CMD_DELETE)
		parsetree->targetList = list_truncate(parsetree->targetList,
											  list_length(parsetree->targetList) - 1);

	// References to view columns become the base columns behind them. What still carries the
	// view's index afterwards, such as resultRelation and the FROM reference, is moved to the base
	// relation by the ChangeVarNodes call that follows.
	parsetree = (Query *) ReplaceVarsFromTargetList((Node *) parsetree, view_index, 0, view_rte,
													view_targetlist, REPLACEVARS_REPORT_ERROR, 0,
													nullptr);
	ChangeVarNodes((Node *) parsetree, view_index, new_index, 0);

	if (parsetree->commandType == CMD_INSERT || parsetree->commandType == CMD_UPDATE)
	{
		ListElement *cell;

		foreach(cell, parsetree->targetList)
		{
			auto	   *tle = static_cast<TargetEntry *>(lfirst(cell));

			if (tle->resjunk)
				continue;
			// The replacement above changes expressions, not the column numbers being assigned, so
			// these are mapped here. Junk entries assign no column and keep their numbers.
			tle->resno = static_cast<int16>(view_column_base(view_targetlist, tle->resno));
		}
	}

	/* UPDATE and DELETE change only the rows the view shows */
	if ((parsetree->commandType == CMD_UPDATE || parsetree->commandType == CMD_DELETE) &&
		viewquery->jointree->quals != nullptr)
	{
		// Only the target list was renumbered earlier, so the condition still refers to the base
		// relation by its index inside the view and needs its own ChangeVarNodes before it joins
		// the statement.
		Node	   *viewqual = copyObject(viewquery->jointree->quals);

		ChangeVarNodes(viewqual, base_index, new_index, 0);
		AddQual(parsetree, viewqual);
	}
	return parsetree;
}

// Returns a bit mask of accepted commands, 0 when the relation cannot be opened. Each pass handles
// one relation and either returns or moves on to the base of an automatically updatable view. The
// locks are released on every close, so the answer holds only for the moment of asking.
int
relation_is_updatable(Oid reloid, bool include_triggers)
{
	/*
	 * The walk from a view down to its base relation remembers the relations
	 * it has been through: views defined on each other in a cycle (which the
	 * catalog may hold) end with no commands accepted instead of looping.
	 */
	List	   *visited = NIL;

	for (;;)
	{
		InterruptCheck();
		if (list_member_oid(visited, reloid))
		{
			list_free(visited);
			return 0;
		}
		visited = lappend_oid(visited, reloid);

		Relation	rel = try_relation_open(reloid, AccessShareLock);

		if (rel == nullptr)
		{
			list_free(visited);
			return 0;
		}

		const char	relkind = rel->classRow->relkind;
		int			events = 0;

		if (relkind == RELKIND_RELATION)
		{
			relation_close(rel, AccessShareLock);
			list_free(visited);
			return VQ_UPDATABLE_ALL;
		}

		if (rel->rules != nullptr)
		{
			for (int i = 0; i < rel->rules->numLocks; i++)
			{
				const RelationRule *rule = rel->rules->rules[i];

				// A conditional INSTEAD rule does not count, since rows that fail its condition
				// are left to the original statement. The mask drops the bits of other events.
				if (rule->isInstead && rule->qual == nullptr)
					events |= ((1 << rule->event) & VQ_UPDATABLE_ALL);
			}
		}
		if (events == VQ_UPDATABLE_ALL)
		{
			relation_close(rel, AccessShareLock);
			list_free(visited);
			return events;
		}

		if (include_triggers && rel->triggers != nullptr)
		{
			const TriggerDesc *trigDesc = rel->triggers;

			if (trigDesc->update_instead_row)
				events |= VQ_UPDATABLE_UPDATE;
			if (trigDesc->insert_instead_row)
				events |= VQ_UPDATABLE_INSERT;
			if (trigDesc->delete_instead_row)
				events |= VQ_UPDATABLE_DELETE;
			if (events == VQ_UPDATABLE_ALL)
			{
				relation_close(rel, AccessShareLock);
				list_free(visited);
				return events;
			}
		}

		if (relkind == RELKIND_FOREIGN_TABLE)
		{
			// The wrapper's callback receives the open relation, so the close has to wait until
			// the answer is in.
			const FdwRoutine *fdwroutine = GetFdwRoutineForRelation(rel, false);

			/* Without its own answer the wrapper accepts what it has routines for. */
			if (fdwroutine->updatable_events != nullptr)
				events |= fdwroutine->updatable_events(rel);
			else
			{
				if (fdwroutine->update_row != nullptr)
					events |= VQ_UPDATABLE_UPDATE;
				if (fdwroutine->insert_row != nullptr)
					events |= VQ_UPDATABLE_INSERT;
				if (fdwroutine->delete_row != nullptr)
					events |= VQ_UPDATABLE_DELETE;
			}
			relation_close(rel, AccessShareLock);
			list_free(visited);
			return events;
		}

		if (relkind == RELKIND_VIEW && view_update_obstacle(rel) == nullptr)
		{
			Query	   *viewquery = get_view_query(rel);
			const int	base_index = ((RangeTblRef *) lfirst(list_head(viewquery->jointree->fromlist)))->rtindex;
			RangeTblEntry *base_rte = rewrite_rt_fetch(base_index, viewquery->rtable);
			// The Oid and kind are copied out before the close, because the view query lives in
			// the cache entry and may vanish once the relation is released.
			const Oid	base_oid = base_rte->relid;
			const char	base_kind = base_rte->relkind;

			relation_close(rel, AccessShareLock);
			if (base_kind == RELKIND_RELATION)
			{
				list_free(visited);
				return VQ_UPDATABLE_ALL;
			}
			/* the view's own bits give way to what its base relation accepts */
			reloid = base_oid;
			continue;
		}

		// Reached by views that do not qualify and by the remaining relation kinds: they accept
		// just what their rules and, if asked for, their triggers provide.
		relation_close(rel, AccessShareLock);
		list_free(visited);
		return events;
	}
}
