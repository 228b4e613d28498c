/*
 * rewriteViews.cpp
 *	  View expansion and rewrite locks: every view a query reads replaced by
 *	  its defining query as a subquery entry, row locks on views pushed
 *	  into the views' relations, and the locks that planning and running
 *	  need taken on every relation of a stored tree.
 *
 * Relations are opened here without a lock (the rewrite locks are already
 * held) or with the rewrite lock itself, and closed keeping it, so every
 * lock taken stays until the end of the transaction.
 */
#include "vortaq.h"

#include "rewrite/rewriteHandler.h"

#include "access/heapam.h"
#include "access/reloptions.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "parser/analyze.h"
#include "parser/parse_relation.h"
#include "rewrite/rewriteManip.h"
#include "rewrite/rewriteSupport.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/errcodes.h"

namespace
{

struct SubLinkLockContext
{
	bool		for_execute;
};

bool
sublink_locks_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<SubLinkLockContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, SubLink))
		AcquireRewriteLocks((Query *) ((SubLink *) node)->subselect, ctx->for_execute, false);
	/* the sub-select itself was handled above; its own sub-links by that call */
	if (IsA(node, Query))
		return false;
	return expression_tree_walker(node, sublink_locks_walker, ctx);
}

bool
sublink_views_walker(Node *node, void *context)
{
	List	   *active = static_cast<List *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, SubLink))
	{
		SubLink    *sub = (SubLink *) node;

		sub->subselect = (Node *) fireRIRrules((Query *) sub->subselect, active, false);
	}
	if (IsA(node, Query))
		return false;
	return expression_tree_walker(node, sublink_views_walker, context);
}

/* Pushes a row lock of a view into the relations its defining query reads. */
void
markQueryForLocking(Query *qry, Node *jtnode, LockClauseStrength strength, bool noWait,
					bool pushedDown)
{
	if (jtnode == nullptr)
		return;
	if (IsA(jtnode, RangeTblRef))
	{
		const int	rti = ((RangeTblRef *) jtnode)->rtindex;
		RangeTblEntry *rte = rewrite_rt_fetch(rti, qry->rtable);

		if (rte->rtekind == RTE_RELATION)
		{
			applyLockingClause(qry, rti, strength, noWait, pushedDown);
			rte->requiredPerms |= ACL_UPDATE;
		}
		else if (rte->rtekind == RTE_SUBQUERY)
		{
			applyLockingClause(qry, rti, strength, noWait, pushedDown);
			markQueryForLocking(rte->subquery, (Node *) rte->subquery->jointree, strength, noWait,
								true);
		}
		return;
	}
	if (IsA(jtnode, FromExpr))
	{
		ListElement *cell;

		foreach(cell, ((FromExpr *) jtnode)->fromlist)
			markQueryForLocking(qry, static_cast<Node *>(lfirst(cell)), strength, noWait, pushedDown);
		return;
	}
	if (IsA(jtnode, JoinExpr))
	{
		JoinExpr   *j = (JoinExpr *) jtnode;

		markQueryForLocking(qry, j->larg, strength, noWait, pushedDown);
		markQueryForLocking(qry, j->rarg, strength, noWait, pushedDown);
		return;
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(jtnode)));
}

/* Replaces the view entry rt_index of the query by the view's defining query. */
Query *
ApplyRetrieveRule(Query *parsetree, RelationRule *rule, int rt_index, bool relation_level,
				  Relation relation, List *activeRIRs, bool forUpdatePushedDown)
{
	if (list_length(rule->actions) != 1)
		elog(ERROR, "expected just one rule action");
	if (rule->qual != nullptr)
		elog(ERROR, "cannot handle qualified ON SELECT rule");
	if (!relation_level)
		elog(ERROR, "cannot handle per-attribute ON SELECT rule");

	if (rt_index == parsetree->resultRelation)
	{
		/*
		 * A view changed through INSTEAD OF triggers: INSERT keeps the view
		 * as its target; UPDATE and DELETE get a copy of the view entry as
		 * the target while the original entry becomes the rows' source.
		 */
		if (parsetree->commandType == CMD_INSERT)
			return parsetree;
		if (parsetree->commandType != CMD_UPDATE && parsetree->commandType != CMD_DELETE)
			elog(ERROR, "unrecognized commandType: %d", static_cast<int>(parsetree->commandType));

		RangeTblEntry *rte = rewrite_rt_fetch(rt_index, parsetree->rtable);
		RangeTblEntry *newrte = copyObject(rte);

		parsetree->rtable = lappend(parsetree->rtable, newrte);
		parsetree->resultRelation = list_length(parsetree->rtable);
		rte->requiredPerms = 0;
		rte->checkAsUser = InvalidOid;
		rte->selectedCols = nullptr;
		rte->modifiedCols = nullptr;
		parsetree->returningList = copyObject(parsetree->returningList);
		ChangeVarNodes((Node *) parsetree->returningList, rt_index, parsetree->resultRelation, 0);
	}

	RowMarkClause *rc = get_parse_rowmark(parsetree, rt_index);

	forUpdatePushedDown |= (rc != nullptr);

	/* the cached definition stays as it is: the copy is what changes */
	Query	   *rule_action = copyObject(static_cast<Query *>(lfirst(list_head(rule->actions))));

	AcquireRewriteLocks(rule_action, true, forUpdatePushedDown);
	rule_action = fireRIRrules(rule_action, activeRIRs, forUpdatePushedDown);

	RangeTblEntry *rte = rewrite_rt_fetch(rt_index, parsetree->rtable);

	rte->rtekind = RTE_SUBQUERY;
	rte->relid = InvalidOid;
	rte->security_barrier = relation->options != nullptr && relation->options->security_barrier;
	rte->subquery = rule_action;
	rte->inh = false;

	/* the view's privileges are still checked against the view, through its "old" entry */
	RangeTblEntry *subrte = rewrite_rt_fetch(PRS2_OLD_VARNO, rule_action->rtable);

	subrte->requiredPerms = rte->requiredPerms;
	subrte->checkAsUser = rte->checkAsUser;
	subrte->selectedCols = rte->selectedCols;
	subrte->modifiedCols = rte->modifiedCols;
	rte->requiredPerms = 0;
	rte->checkAsUser = InvalidOid;
	rte->selectedCols = nullptr;
	rte->modifiedCols = nullptr;

	if (rc != nullptr)
		markQueryForLocking(rule_action, (Node *) rule_action->jointree, rc->strength, rc->noWait,
							true);
	return parsetree;
}

}								/* namespace */

void
AcquireRewriteLocksOnSubLinks(Node *node, bool forExecute)
{
	SubLinkLockContext ctx{forExecute};

	/* of a Query, its own expressions: its subqueries and WITH queries are not walked */
	if (node != nullptr && IsA(node, Query))
		(void) query_tree_walker((Query *) node, sublink_locks_walker, &ctx,
								 WALK_SKIP_RANGE_TABLE | WALK_SKIP_CTE_SUBQUERIES);
	else
		(void) sublink_locks_walker(node, &ctx);
}

void
AcquireRewriteLocks(Query *parsetree, bool forExecute, bool forUpdatePushedDown)
{
	ListElement *cell;
	int			rt_index = 0;

	foreach(cell, parsetree->rtable)
	{
		auto	   *rte = static_cast<RangeTblEntry *>(lfirst(cell));

		rt_index++;
		switch (rte->rtekind)
		{
			case RTE_RELATION:
				{
					LOCKMODE	lockmode;

					if (!forExecute)
						lockmode = AccessShareLock;
					else if (rt_index == parsetree->resultRelation)
						lockmode = RowExclusiveLock;
					else if (forUpdatePushedDown || get_parse_rowmark(parsetree, rt_index) != nullptr)
						lockmode = RowShareLock;
					else
						lockmode = AccessShareLock;

					Relation	rel = relation_open(rte->relid, lockmode);

					/* a stored tree may be older than the relation's current kind */
					rte->relkind = rel->classRow->relkind;
					relation_close(rel, NoLock);
					break;
				}
			case RTE_JOIN:
				{
					/*
					 * A column dropped since the tree was stored leaves a
					 * hole.  The list is rebuilt only when there is one: the
					 * lists of a chain of n joins hold n * n / 2 items.
					 */
					List	   *newaliasvars = NIL;
					bool		dropped = false;
					ListElement *item;

					foreach(item, rte->joinaliasvars)
					{
						Node	   *aliasitem = static_cast<Node *>(lfirst(item));
						Node	   *stripped = strip_implicit_coercions(aliasitem);

						if (stripped != nullptr && IsA(stripped, Var))
						{
							Var		   *aliasvar = (Var *) stripped;

							if (static_cast<int>(aliasvar->varno) >= rt_index)
								elog(ERROR, "unexpected varno %d in JOIN RTE %d",
									 static_cast<int>(aliasvar->varno), rt_index);

							RangeTblEntry *input = rewrite_rt_fetch(static_cast<int>(aliasvar->varno),
																	parsetree->rtable);

							if (get_rte_attribute_is_dropped(input, aliasvar->varattno))
							{
								/* the first hole: the new list starts with the items before it */
								for (ListElement *before = dropped ? item : list_head(rte->joinaliasvars);
									 before != item; before = lnext(before))
									newaliasvars = lappend(newaliasvars, lfirst(before));
								dropped = true;
								aliasitem = nullptr;
							}
						}
						if (dropped)
							newaliasvars = lappend(newaliasvars, aliasitem);
					}
					if (dropped)
						rte->joinaliasvars = newaliasvars;
					break;
				}
			case RTE_SUBQUERY:
				AcquireRewriteLocks(rte->subquery, forExecute,
									forUpdatePushedDown ||
									get_parse_rowmark(parsetree, rt_index) != nullptr);
				break;
			default:
				break;
		}
	}

	foreach(cell, parsetree->cteList)
	{
		auto	   *cte = static_cast<CommonTableExpr *>(lfirst(cell));

		AcquireRewriteLocks((Query *) cte->ctequery, forExecute, false);
	}

	if (parsetree->hasSubLinks)
		AcquireRewriteLocksOnSubLinks((Node *) parsetree, forExecute);
}

Query *
fireRIRrules(Query *parsetree, List *activeRIRs, bool forUpdatePushedDown)
{
	const int	origResultRelation = parsetree->resultRelation;
	int			rt_index = 0;

	/* entries appended on the way (a view's new target entry) are visited too */
	while (rt_index < list_length(parsetree->rtable))
	{
		++rt_index;

		RangeTblEntry *rte = rewrite_rt_fetch(rt_index, parsetree->rtable);

		if (rte->rtekind == RTE_SUBQUERY)
		{
			rte->subquery = fireRIRrules(rte->subquery, activeRIRs,
										 forUpdatePushedDown ||
										 get_parse_rowmark(parsetree, rt_index) != nullptr);
			continue;
		}
		if (rte->rtekind != RTE_RELATION)
			continue;
		/* a materialized view is read from its own storage */
		if (rte->relkind == RELKIND_MATVIEW)
			continue;
		if (rt_index != parsetree->resultRelation &&
			!rangeTableEntry_used((Node *) parsetree, rt_index, 0))
			continue;
		if (rt_index == parsetree->resultRelation && rt_index != origResultRelation)
			continue;

		Relation	rel = relation_open(rte->relid, NoLock);
		List	   *locks = NIL;

		if (rel->rules != nullptr)
		{
			for (int i = 0; i < rel->rules->numLocks; i++)
			{
				RelationRule *rule = rel->rules->rules[i];

				if (rule->event != CMD_SELECT)
					continue;
				if (rule->attrno > 0 &&
					!attribute_used((Node *) parsetree, rt_index, rule->attrno, 0))
					continue;
				locks = lappend(locks, rule);
			}
		}

		if (locks != NIL)
		{
			ListElement *cell;

			if (list_member_oid(activeRIRs, RelationGetRelid(rel)))
				ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
								errmsg("infinite recursion detected in rules for relation \"%s\"",
									   RelationGetRelationName(rel))));
			activeRIRs = lcons_oid(RelationGetRelid(rel), activeRIRs);
			foreach(cell, locks)
			{
				auto	   *rule = static_cast<RelationRule *>(lfirst(cell));

				parsetree = ApplyRetrieveRule(parsetree, rule, rt_index, rule->attrno == -1, rel,
											  activeRIRs, forUpdatePushedDown);
			}
			activeRIRs = list_delete_first(activeRIRs);
		}
		relation_close(rel, NoLock);
	}

	ListElement *cell;

	foreach(cell, parsetree->cteList)
	{
		auto	   *cte = static_cast<CommonTableExpr *>(lfirst(cell));

		cte->ctequery = (Node *) fireRIRrules((Query *) cte->ctequery, activeRIRs, false);
	}

	if (parsetree->hasSubLinks)
		(void) query_tree_walker(parsetree, sublink_views_walker, activeRIRs,
								 WALK_SKIP_RANGE_TABLE | WALK_SKIP_CTE_SUBQUERIES);
	return parsetree;
}
