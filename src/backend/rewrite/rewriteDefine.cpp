/*
 * rewriteDefine.cpp
 *	  Rewrite rules: the checking user of a rule's trees.
 */
#include "vortaq.h"

#include "nodes/nodetags.h"
#include "rewrite/rewriteDefine.h"
#include "tcop/utility.h"

#include "nodes/nodeFuncs.h"
#include "nodes/parsenodes.h"

static void set_query_check_as_user(Query *query, Oid userid);

/* Walks an expression for the queries of its sublinks. */
static bool
check_as_user_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	if (IsA(node, Query))
	{
		set_query_check_as_user(reinterpret_cast<Query *>(node), *static_cast<Oid *>(context));
		return false;
	}
	return expression_tree_walker(node, check_as_user_walker, context);
}

static void
set_query_check_as_user(Query *query, Oid userid)
{
	ListElement *cell;

	foreach(cell, query->rtable)
	{
		auto	   *rte = static_cast<RangeTblEntry *>(lfirst(cell));

		if (rte->rtekind == RTE_SUBQUERY)
			set_query_check_as_user(rte->subquery, userid);
		else
			rte->checkAsUser = userid;
	}
	foreach(cell, query->cteList)
	{
		auto	   *cte = static_cast<CommonTableExpr *>(lfirst(cell));

		set_query_check_as_user(reinterpret_cast<Query *>(cte->ctequery), userid);
	}
	if (query->hasSubLinks)
		(void) query_tree_walker(query, check_as_user_walker, &userid,
								 WALK_SKIP_RANGE_TABLE | WALK_SKIP_CTE_SUBQUERIES);
}

void
setRuleCheckAsUser(Node *node, Oid userid)
{
	(void) check_as_user_walker(node, &userid);
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
DefineRule(RuleStmt *, const char *)
{
	vq_command_not_available("CREATE RULE");
}
