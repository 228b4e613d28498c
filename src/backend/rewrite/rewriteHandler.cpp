/*
 * rewriteHandler.cpp
 *	  The query rewriter's entry and rule application: the ON INSERT, ON
 *	  UPDATE and ON DELETE rules of a statement's result relation turn it
 *	  into the list of queries run in its place (step one), then the views
 *	  those queries read are expanded (step two), and the query that sets
 *	  the command tag is chosen.
 */
#include "vortaq.h"

#include <algorithm>

#include "rewrite/rewriteHandler.h"

#include "access/heapam.h"
#include "catalog/vq_class.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "rewrite/rewriteManip.h"
#include "rewrite/rewriteSupport.h"
#include "storage/lock.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/guc.h"

namespace
{

/* session_replication_role: origin 0, replica 1, local 2 */
constexpr int kReplicationRoleReplica = 1;

/* One relation whose data-changing rules are being applied on the current path. */
struct RewriteEvent
{
	Oid			relation;
	CmdType		event;
};

List	   *RewriteQuery(Query *parsetree, List *rewrite_events);

/* The rules of the relation that fire for the event. */
List *
collect_matching_rules(CmdType event, const RelationRules *rulelocks, int varno, Query *parsetree)
{
	List	   *matching = NIL;

	if (rulelocks == nullptr)
		return NIL;
	if (parsetree->commandType != CMD_SELECT && parsetree->resultRelation != varno)
		return NIL;

	for (int i = 0; i < rulelocks->numLocks; i++)
	{
		RelationRule *rule = rulelocks->rules[i];

		if (rule->event != CMD_SELECT)
		{
			if (SessionReplicationRole == kReplicationRoleReplica)
			{
				if (rule->enabled == 'O' || rule->enabled == 'D')
					continue;
			}
			else if (rule->enabled == 'R' || rule->enabled == 'D')
				continue;
		}
		if (rule->event != event)
			continue;
		if (parsetree->commandType != CMD_SELECT ||
			(rule->attrno == -1 ? rangeTableEntry_used((Node *) parsetree, varno, 0)
			 : attribute_used((Node *) parsetree, varno, rule->attrno, 0)))
			matching = lappend(matching, rule);
	}
	return matching;
}

/* The copied query with NOT (condition) of a conditional INSTEAD rule added. */
Query *
add_negated_rule_qual(Query *parsetree, Node *rule_qual, int rt_index, CmdType event)
{
	Node	   *new_qual = copyObject(rule_qual);

	AcquireRewriteLocksOnSubLinks(new_qual, true);

	/*
	 * OLD becomes the result relation and NEW the statement's new values.
	 * When the result relation is entry 2 (a statement moved onto the base
	 * relation of a one-entry view, say), OLD's Vars renamed to it first
	 * would be taken for NEW's: they wait under an index that is neither a
	 * placeholder nor an entry of the statement while NEW is replaced.
	 */
	const int	old_varno = (event == CMD_INSERT || event == CMD_UPDATE) ?
		std::max(list_length(parsetree->rtable), PRS2_NEW_VARNO) + 1 : rt_index;

	ChangeVarNodes(new_qual, PRS2_OLD_VARNO, old_varno, 0);
	if (event == CMD_INSERT || event == CMD_UPDATE)
	{
		new_qual = ReplaceVarsFromTargetList(new_qual, PRS2_NEW_VARNO, 0,
											 rewrite_rt_fetch(rt_index, parsetree->rtable),
											 parsetree->targetList,
											 event == CMD_UPDATE ? REPLACEVARS_CHANGE_VARNO
											 : REPLACEVARS_SUBSTITUTE_NULL,
											 rt_index, &parsetree->hasSubLinks);
		ChangeVarNodes(new_qual, old_varno, rt_index, 0);
	}
	AddInvertedQual(parsetree, new_qual);
	return parsetree;
}

/* A copy of the statement's FROM list, without the rule relation's item when asked. */
List *
adjust_join_tree_list(Query *parsetree, bool removert, int rt_index)
{
	List	   *newjointree = copyObject(parsetree->jointree->fromlist);

	if (removert)
	{
		ListElement *cell;

		foreach(cell, newjointree)
		{
			Node	   *item = static_cast<Node *>(lfirst(cell));

			if (IsA(item, RangeTblRef) && ((RangeTblRef *) item)->rtindex == rt_index)
			{
				newjointree = list_delete_ptr(newjointree, item);
				break;
			}
		}
	}
	return newjointree;
}

/* Whether a function or VALUES entry of the range table holds a sub-link. */
bool
rtable_functions_have_sublinks(List *rtable)
{
	ListElement *cell;

	foreach(cell, rtable)
	{
		auto	   *rte = static_cast<RangeTblEntry *>(lfirst(cell));

		if (rte->rtekind == RTE_FUNCTION && checkExprHasSubLink(rte->funcexpr))
			return true;
		if (rte->rtekind == RTE_VALUES && checkExprHasSubLink((Node *) rte->values_lists))
			return true;
	}
	return false;
}

/* One rule action rewritten to run with the statement's range table and rows. */
Query *
rewriteRuleAction(Query *parsetree, Query *rule_action, Node *rule_qual, int rt_index,
				  CmdType event, bool *returning_flag)
{
	/* the relation cache's trees stay as they are: the copies are what change */
	rule_action = copyObject(rule_action);
	rule_qual = copyObject(rule_qual);
	AcquireRewriteLocks(rule_action, true, false);
	AcquireRewriteLocksOnSubLinks(rule_qual, true);

	const int	current_varno = rt_index;
	const int	rt_length = list_length(parsetree->rtable);
	const int	new_varno = PRS2_NEW_VARNO + rt_length;
	Query	  **sub_action_ptr = nullptr;
	Query	   *sub_action = getInsertSelectQuery(rule_action, &sub_action_ptr);

	OffsetVarNodes((Node *) sub_action, rt_length, 0);
	OffsetVarNodes(rule_qual, rt_length, 0);
	ChangeVarNodes((Node *) sub_action, PRS2_OLD_VARNO + rt_length, rt_index, 0);
	ChangeVarNodes(rule_qual, PRS2_OLD_VARNO + rt_length, rt_index, 0);

	/*
	 * The statement's entries come first, each action its own copy (view
	 * expansion changes entries in place).
	 */
	sub_action->rtable = list_concat(copyObject(parsetree->rtable), sub_action->rtable);

	if (parsetree->hasSubLinks && !sub_action->hasSubLinks)
		sub_action->hasSubLinks = rtable_functions_have_sublinks(parsetree->rtable);

	if (sub_action->commandType != CMD_UTILITY)
	{
		/*
		 * The statement's rows take part through its FROM list; the rule
		 * relation's own item goes unless only the conditions use it.
		 */
		const bool	keeporig = !rangeTableEntry_used((Node *) sub_action->jointree, rt_index, 0) &&
			(rangeTableEntry_used(rule_qual, rt_index, 0) ||
			 rangeTableEntry_used(parsetree->jointree->quals, rt_index, 0));
		List	   *newjointree = adjust_join_tree_list(parsetree, !keeporig, rt_index);

		if (newjointree != NIL)
		{
			if (sub_action->setOperations != nullptr)
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("conditional UNION/INTERSECT/EXCEPT statements are not implemented")));
			sub_action->jointree->fromlist = list_concat(newjointree, sub_action->jointree->fromlist);
			if (parsetree->hasSubLinks && !sub_action->hasSubLinks)
				sub_action->hasSubLinks = checkExprHasSubLink((Node *) newjointree);
		}
	}

	if (parsetree->cteList != NIL && sub_action->commandType != CMD_UTILITY)
	{
		ListElement *cell;

		foreach(cell, parsetree->cteList)
		{
			auto	   *cte = static_cast<CommonTableExpr *>(lfirst(cell));
			ListElement *cell2;

			foreach(cell2, sub_action->cteList)
			{
				auto	   *cte2 = static_cast<CommonTableExpr *>(lfirst(cell2));

				if (strcmp(cte->ctename, cte2->ctename) == 0)
					ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
									errmsg("WITH query name \"%s\" appears in both a rule action and the query being rewritten",
										   cte->ctename)));
			}
		}
		sub_action->cteList = list_concat(sub_action->cteList, copyObject(parsetree->cteList));
	}

	AddQual(sub_action, rule_qual);
	AddQual(sub_action, parsetree->jointree->quals);

	if ((event == CMD_INSERT || event == CMD_UPDATE) && sub_action->commandType != CMD_UTILITY)
	{
		sub_action = (Query *) ReplaceVarsFromTargetList((Node *) sub_action, new_varno, 0,
														 rewrite_rt_fetch(new_varno, sub_action->rtable),
														 parsetree->targetList,
														 event == CMD_UPDATE ? REPLACEVARS_CHANGE_VARNO
														 : REPLACEVARS_SUBSTITUTE_NULL,
														 current_varno, nullptr);
		if (sub_action_ptr != nullptr)
			*sub_action_ptr = sub_action;
		else
			rule_action = sub_action;
	}

	if (parsetree->returningList == NIL)
		rule_action->returningList = NIL;
	else if (rule_action->returningList != NIL)
	{
		if (*returning_flag)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("cannot have RETURNING lists in multiple rules")));
		*returning_flag = true;
		rule_action->returningList = (List *) ReplaceVarsFromTargetList(
			(Node *) parsetree->returningList, parsetree->resultRelation, 0,
			rewrite_rt_fetch(parsetree->resultRelation, parsetree->rtable),
			rule_action->returningList, REPLACEVARS_REPORT_ERROR, 0, &rule_action->hasSubLinks);
		if (parsetree->hasSubLinks && !rule_action->hasSubLinks)
			rule_action->hasSubLinks = checkExprHasSubLink((Node *) rule_action->returningList);
	}
	return rule_action;
}

/* The rewritten actions of the matched rules, in rule order. */
List *
apply_event_rules(Query *parsetree, int rt_index, CmdType event, List *locks, bool *instead_flag,
				  bool *returning_flag, Query **qual_product)
{
	List	   *results = NIL;
	ListElement *cell;

	foreach(cell, locks)
	{
		auto	   *rule = static_cast<RelationRule *>(lfirst(cell));
		Node	   *event_qual = rule->qual;
		QuerySource qsrc;

		if (!rule->isInstead)
			qsrc = QSRC_NON_INSTEAD_RULE;
		else if (event_qual != nullptr)
		{
			qsrc = QSRC_QUAL_INSTEAD_RULE;
			/* the statement still runs for the rows the condition leaves out */
			if (!*instead_flag)
			{
				if (*qual_product == nullptr)
					*qual_product = copyObject(parsetree);
				*qual_product = add_negated_rule_qual(*qual_product, event_qual, rt_index, event);
			}
		}
		else
		{
			*instead_flag = true;
			qsrc = QSRC_INSTEAD_RULE;
		}

		ListElement *actcell;

		foreach(actcell, rule->actions)
		{
			auto	   *rule_action = static_cast<Query *>(lfirst(actcell));

			if (rule_action->commandType == CMD_NOTHING)
				continue;
			rule_action = rewriteRuleAction(parsetree, rule_action, event_qual, rt_index, event,
											returning_flag);
			rule_action->querySource = qsrc;
			rule_action->canSetTag = false;
			results = lappend(results, rule_action);
		}
	}
	return results;
}

/* Rewrites the data-changing WITH queries of the statement in place. */
void
rewrite_modifying_ctes(Query *parsetree, List *rewrite_events)
{
	ListElement *cell;

	foreach(cell, parsetree->cteList)
	{
		auto	   *cte = static_cast<CommonTableExpr *>(lfirst(cell));
		Query	   *ctequery = (Query *) cte->ctequery;

		if (ctequery->commandType == CMD_SELECT)
			continue;

		List	   *newstuff = RewriteQuery(ctequery, rewrite_events);

		if (list_length(newstuff) == 1)
		{
			cte->ctequery = static_cast<Node *>(lfirst(list_head(newstuff)));
			continue;
		}
		if (newstuff == NIL)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("DO INSTEAD NOTHING rules are not supported for data-modifying statements in WITH")));

		ListElement *qcell;

		foreach(qcell, newstuff)
		{
			auto	   *q = static_cast<Query *>(lfirst(qcell));

			if (q->querySource == QSRC_QUAL_INSTEAD_RULE)
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("conditional DO INSTEAD rules are not supported for data-modifying statements in WITH")));
			if (q->querySource == QSRC_NON_INSTEAD_RULE)
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("DO ALSO rules are not supported for data-modifying statements in WITH")));
		}
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("multi-statement DO INSTEAD rules are not supported for data-modifying statements in WITH")));
	}
}

/* The RETURNING refusal of a statement that no rule supplies a RETURNING list for. */
void
refuse_returning(CmdType event, Relation rel)
{
	switch (event)
	{
		case CMD_INSERT:
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("cannot perform INSERT RETURNING on relation \"%s\"",
								   RelationGetRelationName(rel)),
							errhint("You need an unconditional ON INSERT DO INSTEAD rule with a RETURNING clause.")));
			break;
		case CMD_UPDATE:
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("cannot perform UPDATE RETURNING on relation \"%s\"",
								   RelationGetRelationName(rel)),
							errhint("You need an unconditional ON UPDATE DO INSTEAD rule with a RETURNING clause.")));
			break;
		case CMD_DELETE:
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("cannot perform DELETE RETURNING on relation \"%s\"",
								   RelationGetRelationName(rel)),
							errhint("You need an unconditional ON DELETE DO INSTEAD rule with a RETURNING clause.")));
			break;
		default:
			elog(ERROR, "unrecognized commandType: %d", static_cast<int>(event));
			break;
	}
}

/* Step one: the statement with its data-changing rules applied, recursively. */
List *
RewriteQuery(Query *parsetree, List *rewrite_events)
{
	const CmdType event = parsetree->commandType;
	const bool	has_ctes = parsetree->cteList != NIL;
	bool		instead = false;
	bool		returning = false;
	Query	   *qual_product = nullptr;
	List	   *rewritten = NIL;

	rewrite_modifying_ctes(parsetree, rewrite_events);

	if (event != CMD_SELECT && event != CMD_UTILITY)
	{
		const int	result_relation = parsetree->resultRelation;
		RangeTblEntry *rt_entry = rewrite_rt_fetch(result_relation, parsetree->rtable);
		/* the analyser holds the relation's lock */
		Relation	rt_entry_relation = relation_open(rt_entry->relid, NoLock);

		switch (event)
		{
			case CMD_INSERT:
				{
					RangeTblEntry *values_rte = nullptr;
					List	   *fromlist = parsetree->jointree->fromlist;

					if (list_length(fromlist) == 1)
					{
						Node	   *item = static_cast<Node *>(lfirst(list_head(fromlist)));

						if (IsA(item, RangeTblRef))
						{
							RangeTblEntry *rte = rewrite_rt_fetch(((RangeTblRef *) item)->rtindex,
																  parsetree->rtable);

							if (rte->rtekind == RTE_VALUES)
								values_rte = rte;
						}
					}
					if (values_rte != nullptr)
					{
						List	   *attrnos;

						rewriteTargetListIU(parsetree, rt_entry_relation, &attrnos);
						fill_values_defaults(values_rte, rt_entry_relation, attrnos);
					}
					else
						rewriteTargetListIU(parsetree, rt_entry_relation, nullptr);
					break;
				}
			case CMD_UPDATE:
				rewriteTargetListIU(parsetree, rt_entry_relation, nullptr);
				add_row_identity_column(parsetree, rt_entry, rt_entry_relation);
				break;
			case CMD_DELETE:
				add_row_identity_column(parsetree, rt_entry, rt_entry_relation);
				break;
			default:
				elog(ERROR, "unrecognized commandType: %d", static_cast<int>(event));
				break;
		}

		List	   *locks = collect_matching_rules(event, rt_entry_relation->rules, result_relation,
												   parsetree);
		List	   *product_queries = apply_event_rules(parsetree, result_relation, event, locks,
													&instead, &returning, &qual_product);

		/* a view without a rule or trigger that takes the statement: its base relation does */
		if (!instead && qual_product == nullptr &&
			rt_entry_relation->classRow->relkind == RELKIND_VIEW &&
			!view_has_instead_trigger(rt_entry_relation, event))
		{
			parsetree = rewriteTargetView(parsetree, rt_entry_relation);
			if (event == CMD_INSERT)
				product_queries = lcons(parsetree, product_queries);
			else
				product_queries = lappend(product_queries, parsetree);
			instead = true;
			returning = true;
		}

		if (product_queries != NIL)
		{
			ListElement *cell;
			const Oid	relid = RelationGetRelid(rt_entry_relation);

			foreach(cell, rewrite_events)
			{
				auto	   *rev = static_cast<RewriteEvent *>(lfirst(cell));

				if (rev->relation == relid && rev->event == event)
					ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
									errmsg("infinite recursion detected in rules for relation \"%s\"",
										   RelationGetRelationName(rt_entry_relation))));
			}

			RewriteEvent *rev = palloc_object<RewriteEvent>();

			rev->relation = relid;
			rev->event = event;
			rewrite_events = lcons(rev, rewrite_events);
			foreach(cell, product_queries)
			{
				List	   *newstuff = RewriteQuery(static_cast<Query *>(lfirst(cell)), rewrite_events);

				rewritten = list_concat(rewritten, newstuff);
			}
			rewrite_events = list_delete_first(rewrite_events);
		}

		if ((instead || qual_product != nullptr) && parsetree->returningList != NIL && !returning)
			refuse_returning(event, rt_entry_relation);
		relation_close(rt_entry_relation, NoLock);
	}

	/* the statement itself survives unless an unconditional INSTEAD rule took it */
	if (!instead)
	{
		Query	   *kept = qual_product != nullptr ? qual_product : parsetree;

		if (event == CMD_INSERT)
			rewritten = lcons(kept, rewritten);
		else
			rewritten = lappend(rewritten, kept);
	}

	if (has_ctes)
	{
		int			qcount = 0;
		ListElement *cell;

		foreach(cell, rewritten)
		{
			if (static_cast<Query *>(lfirst(cell))->commandType != CMD_UTILITY)
				qcount++;
		}
		if (qcount > 1)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("WITH cannot be used in a query that is rewritten by rules into multiple queries")));
	}
	return rewritten;
}

}								/* namespace */

List *
QueryRewrite(Query *parsetree)
{
	const uint32 input_query_id = parsetree->queryId;
	const CmdType origCmdType = parsetree->commandType;
	/* The list is the rewriter's own: each query is replaced in place by its expanded form. */
	List	   *results = RewriteQuery(parsetree, NIL);
	ListElement *cell;

	foreach(cell, results)
	{
		Query	   *query = fireRIRrules(static_cast<Query *>(lfirst(cell)), NIL, false);

		query->queryId = input_query_id;
		lfirst(cell) = query;
	}

	/*
	 * The statement as submitted keeps its own command tag; when rules
	 * replaced it, the last INSTEAD action of the same command type sets it.
	 */
	Query	   *lastInstead = nullptr;

	foreach(cell, results)
	{
		auto	   *query = static_cast<Query *>(lfirst(cell));

		if (query->querySource == QSRC_ORIGINAL)
			return results;
		if (query->commandType == origCmdType &&
			(query->querySource == QSRC_INSTEAD_RULE || query->querySource == QSRC_QUAL_INSTEAD_RULE))
			lastInstead = query;
	}
	if (lastInstead != nullptr)
		lastInstead->canSetTag = true;
	return results;
}
