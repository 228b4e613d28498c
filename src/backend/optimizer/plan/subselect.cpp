/*
 * subselect.cpp
 *	  WITH queries and sub-links of a query level, and the two
 *	  transformations that turn IN (sub-select) and EXISTS (sub-select) in
 *	  a qualifier into semi and anti joins.
 */
#include "vortaq.h"

#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/subselect.h"
#include "optimizer/var.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "rewrite/rewriteManip.h"
#include "utils/elog.h"
#include "utils/errcodes.h"

/* stand-in [sublinks-and-ctes] until sub-selects */
void
SS_process_ctes(PlannerInfo *root)
{
	(void) root;
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("planning of WITH queries is not available yet")));
}

/* stand-in [sublinks-and-ctes] until sub-selects */
Node *
SS_process_sublinks(PlannerInfo *root, Node *expr, bool is_qual)
{
	(void) root;
	(void) is_qual;
	if (checkExprHasSubLink(expr))
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("planning of sub-selects is not available yet")));
	return expr;
}

namespace
{

/* The Vars that stand for a sub-select's output columns, in column order. */
struct SublinkOutputVars
{
	List	   *vars;
};

Node *
replace_sublink_params_mutator(Node *node, void *context)
{
	if (node == nullptr)
		return nullptr;
	if (IsA(node, Param))
	{
		auto	   *param = (Param *) node;

		if (param->paramkind == PARAM_SUBLINK)
		{
			List	   *vars = static_cast<SublinkOutputVars *>(context)->vars;

			if (param->paramid <= 0 || param->paramid > length(vars))
				elog(ERROR, "unexpected PARAM_SUBLINK ID: %d", param->paramid);
			return (Node *) copyObject((Var *) list_nth(vars, param->paramid - 1));
		}
	}
	return expression_tree_mutator(node, replace_sublink_params_mutator, context);
}

/* A semi or anti join over rarg with quals; the caller supplies larg. */
JoinExpr *
make_sublink_join(JoinType jointype, Node *rarg, Node *quals)
{
	JoinExpr   *result = makeNode(JoinExpr);

	result->jointype = jointype;
	result->isNatural = false;
	result->larg = nullptr;
	result->rarg = rarg;
	result->usingClause = NIL;
	result->quals = quals;
	result->alias = nullptr;
	result->rtindex = 0;
	return result;
}

/*
 * Whether an EXISTS sub-select can lose its output: no set operations,
 * grouping, limits or row locks that would change which rows exist.  On
 * success the target list and every list that only shapes the output are
 * cleared.
 */
bool
strip_exists_subquery(Query *query)
{
	if (query->commandType != CMD_SELECT || query->setOperations != nullptr || query->hasAggs ||
		query->hasWindowFuncs || query->hasModifyingCTE || query->havingQual != nullptr ||
		query->limitOffset != nullptr || query->limitCount != nullptr || query->rowMarks != NIL)
		return false;
	if (expression_returns_set((Node *) query->targetList))
		return false;
	query->targetList = NIL;
	query->groupClause = NIL;
	query->windowClause = NIL;
	query->distinctClause = NIL;
	query->sortClause = NIL;
	query->hasDistinctOn = false;
	return true;
}

}								/* namespace */

JoinExpr *
convert_ANY_sublink_to_join(PlannerInfo *root, SubLink *sublink, Relids available_rels)
{
	Query	   *parse = root->parse;
	auto	   *subselect = (Query *) sublink->subselect;

	/* a correlated sub-select cannot become a join partner */
	if (contain_vars_of_level((Node *) subselect, 1))
		return nullptr;

	Relids		upper_varnos = pull_varnos(sublink->testexpr);

	if (bms_is_empty(upper_varnos) || !bms_is_subset(upper_varnos, available_rels))
		return nullptr;
	if (contain_volatile_functions(sublink->testexpr))
		return nullptr;

	ParseState *pstate = make_parsestate(nullptr);
	RangeTblEntry *rte = addRangeTableEntryForSubquery(pstate, subselect, makeAlias("ANY_subquery", NIL),
													   false, false);

	parse->rtable = lappend(parse->rtable, rte);

	const int	rtindex = length(parse->rtable);
	SublinkOutputVars outputs{NIL};
	ListElement *l;

	foreach(l, subselect->targetList)
	{
		auto	   *tle = (TargetEntry *) lfirst(l);

		if (!tle->resjunk)
			outputs.vars = lappend(outputs.vars, makeVarFromTargetEntry(static_cast<uint32>(rtindex), tle));
	}

	RangeTblRef *rtr = makeNode(RangeTblRef);

	rtr->rtindex = rtindex;
	return make_sublink_join(JOIN_SEMI, (Node *) rtr,
							 replace_sublink_params_mutator(sublink->testexpr, &outputs));
}

JoinExpr *
convert_EXISTS_sublink_to_join(PlannerInfo *root, SubLink *sublink, bool under_not,
							   Relids available_rels)
{
	Query	   *parse = root->parse;
	auto	   *subselect = (Query *) sublink->subselect;

	if (subselect->cteList != NIL)
		return nullptr;
	subselect = copyObject(subselect);
	if (!strip_exists_subquery(subselect) || subselect->jointree->fromlist == NIL)
		return nullptr;

	Node	   *whereClause = subselect->jointree->quals;

	subselect->jointree->quals = nullptr;
	if (contain_vars_of_level((Node *) subselect, 1))
		return nullptr;
	if (!contain_vars_of_level(whereClause, 1) || contain_volatile_functions(whereClause))
		return nullptr;

	const int	rtoffset = length(parse->rtable);

	OffsetVarNodes((Node *) subselect, rtoffset, 0);
	OffsetVarNodes(whereClause, rtoffset, 0);
	IncrementVarSublevelsUp((Node *) subselect, -1, 1);
	IncrementVarSublevelsUp(whereClause, -1, 1);

	/* the parent's relations are the ones numbered up to the old range-table length */
	Relids		clause_varnos = pull_varnos(whereClause);
	Relids		upper_varnos = nullptr;
	int			varno;

	while ((varno = bms_first_member(clause_varnos)) >= 0)
	{
		if (varno <= rtoffset)
			upper_varnos = bms_add_member(upper_varnos, varno);
	}
	if (bms_is_empty(upper_varnos) || !bms_is_subset(upper_varnos, available_rels))
		return nullptr;

	parse->rtable = list_concat(parse->rtable, subselect->rtable);

	List	   *fromlist = subselect->jointree->fromlist;
	Node	   *rarg = length(fromlist) == 1 ? (Node *) lfirst(list_head(fromlist)) : (Node *) subselect->jointree;

	return make_sublink_join(under_not ? JOIN_ANTI : JOIN_SEMI, rarg, whereClause);
}
