/*
 * rewriteManip.h
 *	  Level-aware operations over query and expression trees.
 *
 * Every member takes a Query, an expression, or a List of either.  A
 * member given a Query at the top treats that query's own references as
 * level 0.  Renumbering members change the tree in place; the mutators
 * (map_variable_attnos, replace_rte_variables, ReplaceVarsFromTargetList)
 * return a new tree and leave their input alone.
 */
#ifndef VQ_REWRITE_REWRITEMANIP_H
#define VQ_REWRITE_REWRITEMANIP_H

#include "nodes/parsenodes.h"

struct ReplaceRteVariablesContext;

typedef Node *(*replace_rte_variables_callback) (Var *var, ReplaceRteVariablesContext *context);

/* What replace_rte_variables hands its callback. */
struct ReplaceRteVariablesContext
{
	replace_rte_variables_callback callback;
	void	   *callback_arg;
	int			target_varno;	/* the entry whose Vars are replaced */
	int			sublevels_up;	/* the current level of those Vars */
	bool		inserted_sublink;	/* a sub-link was brought in at this query level */
};

/* What ReplaceVarsFromTargetList does with a Var that has no target entry. */
enum ReplaceVarsNoMatchOption
{
	REPLACEVARS_REPORT_ERROR = 0,
	REPLACEVARS_CHANGE_VARNO = 1,	/* keep the Var, on another entry */
	REPLACEVARS_SUBSTITUTE_NULL = 2,
};

/* Adds offset to every range-table reference of that level (in place). */
extern void OffsetVarNodes(Node *node, int offset, int sublevels_up);
/* Replaces the reference rt_index by new_index at that level (in place). */
extern void ChangeVarNodes(Node *node, int rt_index, int new_index, int sublevels_up);
/* Adds delta_sublevels_up to every level count at least min_sublevels_up (in place). */
extern void IncrementVarSublevelsUp(Node *node, int delta_sublevels_up, int min_sublevels_up);
/* The same over the entries of a range table and their contents. */
extern void IncrementVarSublevelsUp_rtable(List *rtable, int delta_sublevels_up,
										   int min_sublevels_up);

/* Whether anything at that level refers to the entry. */
extern bool rangeTableEntry_used(Node *node, int rt_index, int sublevels_up);
/* Whether a Var at that level refers to that column of the entry. */
extern bool attribute_used(Node *node, int rt_index, int attno, int sublevels_up);
/* Whether an Aggref of that level occurs. */
extern bool contain_aggs_of_level(Node *node, int levelsup);
/* The location of the first such Aggref with a known location, else -1. */
extern int	locate_agg_of_level(Node *node, int levelsup);
/* Whether a WindowFunc occurs outside sub-selects. */
extern bool contain_windowfuncs(Node *node);
/* The location of the first such WindowFunc with a known location, else -1. */
extern int	locate_windowfunc(Node *node);
/* Whether a SubLink occurs (range-table subqueries and WITH queries are not looked into). */
extern bool checkExprHasSubLink(Node *node);

/*
 * The part of a rule action that holds the rule's "old" and "new"
 * placeholders: the action, or the SELECT of an INSERT ... SELECT action,
 * with *subquery_ptr (when asked for) pointing at the field it hangs from.
 */
extern Query *getInsertSelectQuery(Query *parsetree, Query ***subquery_ptr);

/* A copy with the columns of that entry and level mapped through attno_map (1-based). */
extern Node *map_variable_attnos(Node *node, int target_varno, int sublevels_up,
								 const int16 *attno_map, int map_length,
								 bool *found_whole_row);

/* ANDs a copy of qual into the query's WHERE clause. */
extern void AddQual(Query *parsetree, Node *qual);
/* ANDs "qual IS NOT TRUE" into the query's WHERE clause. */
extern void AddInvertedQual(Query *parsetree, Node *qual);

/* A copy with every Var of that entry and level replaced by the callback's result. */
extern Node *replace_rte_variables(Node *node, int target_varno, int sublevels_up,
								   replace_rte_variables_callback callback, void *callback_arg,
								   bool *outer_hasSubLinks);
extern Node *replace_rte_variables_mutator(Node *node, void *context);
/* A copy with the Vars of that entry replaced by the target list's expressions. */
extern Node *ReplaceVarsFromTargetList(Node *node, int target_varno, int sublevels_up,
									   RangeTblEntry *target_rte, List *targetlist,
									   ReplaceVarsNoMatchOption nomatch_option,
									   int nomatch_varno, bool *outer_hasSubLinks);

#endif /* VQ_REWRITE_REWRITEMANIP_H */
