/*
 * var.h
 *	  The planner's routines over the column references of expressions.
 */
#ifndef VQ_OPTIMIZER_VAR_H
#define VQ_OPTIMIZER_VAR_H

#include "nodes/bitmapset.h"
#include "nodes/primnodes.h"

struct PlannerInfo;

/* What pull_var_clause does with an aggregate call: refuse, list it, or search inside. */
enum VarClauseAggregates : int32
{
	VAR_CLAUSE_AGGREGATES_REFUSE = 0,
	VAR_CLAUSE_AGGREGATES_LIST = 1,
	VAR_CLAUSE_AGGREGATES_SEARCH = 2,
};

/* The same for a placeholder. */
enum VarClausePlaceHolders : int32
{
	VAR_CLAUSE_PLACEHOLDERS_REFUSE = 0,
	VAR_CLAUSE_PLACEHOLDERS_LIST = 1,
	VAR_CLAUSE_PLACEHOLDERS_SEARCH = 2,
};

extern Bitmapset *pull_varnos(Node *node);
extern Bitmapset *pull_varnos_of_level(Node *node, int levelsup);
/*
 * Adds to *varattnos the column number + 8 (so that system columns, down to
 * -7, are members too) of every column reference of this query level to
 * range-table entry varno; sub-queries are not searched.
 */
extern void pull_varattnos(Node *node, uint32 varno, Bitmapset **varattnos);
extern List *pull_vars_of_level(Node *node, int levelsup);
extern bool contain_var_clause(Node *node);
/*
 * Whether node (an expression or a Query) contains a column reference or
 * placeholder of the query level levelsup above it, or a CURRENT OF when
 * levelsup is 0.  Sub-queries are searched one level further up.
 */
extern bool contain_vars_of_level(Node *node, int levelsup);
extern int	locate_var_of_level(Node *node, int levelsup);
extern List *pull_var_clause(Node *node, VarClauseAggregates aggbehavior,
							 VarClausePlaceHolders phbehavior);
extern Node *flatten_join_alias_vars(PlannerInfo *root, Node *node);

#endif /* VQ_OPTIMIZER_VAR_H */
