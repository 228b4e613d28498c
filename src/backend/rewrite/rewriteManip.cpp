/*
 * rewriteManip.cpp
 *	  Level-aware operations over query and expression trees: renumbering
 *	  range-table references and the level counts of outer references,
 *	  testing for uses of an entry or column, finding aggregates of one
 *	  level, window functions and sub-links, adding conditions, and
 *	  replacing the Vars of one entry.
 *
 * A reference inside a sub-select to an enclosing query carries a level
 * count.  Every walker here adds one to the level it compares with for each
 * Query it descends into; a Query given at the top is level 0 itself.
 */
#include "vortaq.h"

#include "rewrite/rewriteManip.h"

#include "catalog/vq_type_oids.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/relation.h"
#include "optimizer/clauses.h"
#include "parser/parse_coerce.h"
#include "parser/parse_relation.h"
#include "utils/elog.h"
#include "utils/errcodes.h"

namespace
{

// The state of one level-raising walk. The walker edits nodes in place and shares this struct
// across the whole tree, so the threshold must be back at its old value whenever a Query has been
// left.
struct IncrementLevelsContext
{
	int			delta_sublevels_up;
	// A reference whose count is below this threshold points inside the tree being moved and stays
	// as it is; one at or above it points outside and is raised.
	int			min_sublevels_up;
};

// With a delta of 1 and a threshold of 0, a top-level Var of level 0 becomes level 1. Inside a
// sub-select the threshold is 1, so that select's own Vars stay at 0, while a Var of level 1
// becomes 2.
bool
increment_levels_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<IncrementLevelsContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Var))
	{
		Var		   *var = (Var *) node;

		if (static_cast<int>(var->varlevelsup) >= ctx->min_sublevels_up)
			var->varlevelsup += ctx->delta_sublevels_up;
		return false;
	}
	if (IsA(node, CurrentOfExpr))
	{
		/* A cursor reference belongs to the top query and cannot move down. */
		if (ctx->min_sublevels_up == 0)
			elog(ERROR, "cannot push down CurrentOfExpr");
		return false;
	}
	if (IsA(node, Aggref))
	{
		Aggref	   *agg = (Aggref *) node;

		if (static_cast<int>(agg->agglevelsup) >= ctx->min_sublevels_up)
			agg->agglevelsup += ctx->delta_sublevels_up;
		/* The arguments are walked too: they may hold outer references. */
	}
	if (IsA(node, PlaceHolderVar))
	{
		PlaceHolderVar *phv = (PlaceHolderVar *) node;

		if (static_cast<int>(phv->phlevelsup) >= ctx->min_sublevels_up)
			phv->phlevelsup += ctx->delta_sublevels_up;
	}
	if (IsA(node, RangeTblEntry))
	{
		RangeTblEntry *rte = (RangeTblEntry *) node;

		// A Query's entries are visited after the threshold has gone up for it, so an entry that
		// reads a WITH query of that same Query (count 0) is left alone, and one that reads an
		// enclosing query's WITH list is raised.
		if (rte->rtekind == RTE_CTE &&
			static_cast<int>(rte->ctelevelsup) >= ctx->min_sublevels_up)
			rte->ctelevelsup += ctx->delta_sublevels_up;
		/* The range-table walker goes on into the entry's contents. */
		return false;
	}
	if (IsA(node, Query))
	{
		ctx->min_sublevels_up++;
		const bool	result = query_tree_walker((Query *) node, increment_levels_walker, ctx,
											   WALK_VISIT_RTES);

		// The siblings of this Query are walked with the same context and would be measured
		// against the wrong level without this.
		ctx->min_sublevels_up--;
		return result;
	}
	return expression_tree_walker(node, increment_levels_walker, ctx);
}

// Shared by the two aggregate walkers below; the one that merely tests for presence leaves
// agg_location untouched.
struct AggLevelContext
{
	int			agg_location;	/* the found location, -1 while none */
	int			sublevels_up;
};

bool
contain_aggs_of_level_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<AggLevelContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Aggref))
	{
		if (static_cast<int>(((Aggref *) node)->agglevelsup) == ctx->sublevels_up)
			return true;
		/* An aggregate of another level may hold one of this level in its arguments. */
	}
	if (IsA(node, Query))
	{
		ctx->sublevels_up++;
		const bool	result = query_tree_walker((Query *) node, contain_aggs_of_level_walker,
											   ctx, 0);

		ctx->sublevels_up--;
		return result;
	}
	return expression_tree_walker(node, contain_aggs_of_level_walker, ctx);
}

// Stops at the first aggregate of the level that has a known position. One with a negative
// location is passed over and the search goes on, into its arguments as well.
bool
locate_agg_of_level_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<AggLevelContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Aggref))
	{
		Aggref	   *agg = (Aggref *) node;

		if (static_cast<int>(agg->agglevelsup) == ctx->sublevels_up && agg->location >= 0)
		{
			ctx->agg_location = agg->location;
			return true;
		}
	}
	if (IsA(node, Query))
	{
		ctx->sublevels_up++;
		const bool	result = query_tree_walker((Query *) node, locate_agg_of_level_walker,
											   ctx, 0);

		ctx->sublevels_up--;
		return result;
	}
	return expression_tree_walker(node, locate_agg_of_level_walker, ctx);
}

bool
contain_windowfuncs_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	if (IsA(node, WindowFunc))
		return true;
	/* Window functions of sub-selects are not visited: no Query case here. */
	return expression_tree_walker(node, contain_windowfuncs_walker, context);
}

bool
locate_windowfunc_walker(Node *node, void *context)
{
	int		   *location = static_cast<int *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, WindowFunc) && ((WindowFunc *) node)->location >= 0)
	{
		*location = ((WindowFunc *) node)->location;
		return true;
	}
	return expression_tree_walker(node, locate_windowfunc_walker, context);
}

}								/* namespace */

// Changes the tree in place, so a caller that still needs the old form, or shares the tree, must
// pass a copy. WALK_VISIT_RTES makes the walk present the range-table entries themselves, whose
// CTE level counts also need raising.
void
IncrementVarSublevelsUp(Node *node, int delta_sublevels_up, int min_sublevels_up)
{
	IncrementLevelsContext ctx{delta_sublevels_up, min_sublevels_up};

	(void) query_or_expression_tree_walker(node, increment_levels_walker, &ctx, WALK_VISIT_RTES);
}

bool
contain_aggs_of_level(Node *node, int levelsup)
{
	AggLevelContext ctx{-1, levelsup};

	return query_or_expression_tree_walker(node, contain_aggs_of_level_walker, &ctx, 0);
}

// A result of -1 means that no aggregate with a known position was found; it does not prove that
// there is none. contain_aggs_of_level answers that question.
int
locate_agg_of_level(Node *node, int levelsup)
{
	AggLevelContext ctx{-1, levelsup};

	(void) query_or_expression_tree_walker(node, locate_agg_of_level_walker, &ctx, 0);
	return ctx.agg_location;
}

bool
contain_windowfuncs(Node *node)
{
	return query_or_expression_tree_walker(node, contain_windowfuncs_walker, nullptr, 0);
}

int
locate_windowfunc(Node *node)
{
	int			location = -1;

	(void) query_or_expression_tree_walker(node, locate_windowfunc_walker, &location, 0);
	return location;
}

/* ---------------- renumbering range-table references ---------------- */

namespace
{

/* Walks the parts of a Query met inside the tree one level deeper. */
template <typename Context>
bool
walk_one_level_down(Query *query, tree_walker_fn walker, Context *ctx)
{
	// The counter goes up for the walk and comes down afterwards even when the walker stopped
	// early with true, because the caller's context lives on. A context type used here needs a
	// sublevels_up member.
	ctx->sublevels_up++;

	const bool	result = query_tree_walker(query, walker, ctx, 0);

	ctx->sublevels_up--;
	return result;
}

struct OffsetContext
{
	int			offset;
	int			sublevels_up;
};

// Shifts in place the references that belong to the level asked for. With an offset of 3, a
// top-level Var of entry 2 moves to entry 5; in a sub-select a Var of entry 2 moves when its level
// count is 1, and stays when it is 0, since it then means the sub-select's own range table.
bool
offset_var_nodes_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<OffsetContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Var))
	{
		Var		   *var = (Var *) node;

		if (static_cast<int>(var->varlevelsup) == ctx->sublevels_up)
		{
			var->varno += ctx->offset;
			var->varnoold += ctx->offset;
		}
		return false;
	}
	if (IsA(node, CurrentOfExpr))
	{
		// Cursor references, FROM items and joins carry no level count. They mean the range table
		// of the query that holds them, so they are shifted at level 0 and not inside sub-selects.
		if (ctx->sublevels_up == 0)
			((CurrentOfExpr *) node)->cvarno += ctx->offset;
		return false;
	}
	if (IsA(node, RangeTblRef))
	{
		if (ctx->sublevels_up == 0)
			((RangeTblRef *) node)->rtindex += ctx->offset;
		return false;
	}
	if (IsA(node, JoinExpr))
	{
		JoinExpr   *j = (JoinExpr *) node;

		// An rtindex of 0 marks a join without a range-table entry; adding the offset would turn
		// it into a reference to some unrelated entry.
		if (j->rtindex != 0 && ctx->sublevels_up == 0)
			j->rtindex += ctx->offset;
		/* the join's inputs and condition are walked below */
	}
	if (IsA(node, PlaceHolderVar))
	{
		PlaceHolderVar *phv = (PlaceHolderVar *) node;

		if (static_cast<int>(phv->phlevelsup) == ctx->sublevels_up)
		{
			// The shifted set is built apart from the old one, as shifted and unshifted members
			// could collide: {1,3} with an offset of 2 gives {3,5}, but in one set the moved 1
			// would merge with the 3 still waiting. bms_first_member empties the set it reads,
			// hence the copy.
			Relids		shifted = nullptr;
			Relids		members = bms_copy(phv->phrels);
			int			member;

			while ((member = bms_first_member(members)) >= 0)
				shifted = bms_add_member(shifted, member + ctx->offset);
			bms_free(members);
			phv->phrels = shifted;
		}
	}
	if (IsA(node, AppendRelInfo))
	{
		AppendRelInfo *appinfo = (AppendRelInfo *) node;

		if (ctx->sublevels_up == 0)
		{
			appinfo->parent_relid += ctx->offset;
			appinfo->child_relid += ctx->offset;
		}
	}
	if (IsA(node, Query))
		return walk_one_level_down((Query *) node, offset_var_nodes_walker, ctx);
	return expression_tree_walker(node, offset_var_nodes_walker, ctx);
}

struct ChangeContext
{
	int			rt_index;
	int			new_index;
	int			sublevels_up;
};

// Follows the same level rules as the offset walker, but touches just the references equal to
// rt_index. Vars and the other index holders are changed in place.
bool
change_var_nodes_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<ChangeContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Var))
	{
		Var		   *var = (Var *) node;

		if (static_cast<int>(var->varlevelsup) == ctx->sublevels_up &&
			static_cast<int>(var->varno) == ctx->rt_index)
		{
			var->varno = ctx->new_index;
			var->varnoold = ctx->new_index;
		}
		return false;
	}
	if (IsA(node, CurrentOfExpr))
	{
		CurrentOfExpr *cexpr = (CurrentOfExpr *) node;

		if (ctx->sublevels_up == 0 && static_cast<int>(cexpr->cvarno) == ctx->rt_index)
			cexpr->cvarno = ctx->new_index;
		return false;
	}
	if (IsA(node, RangeTblRef))
	{
		RangeTblRef *rtr = (RangeTblRef *) node;

		if (ctx->sublevels_up == 0 && rtr->rtindex == ctx->rt_index)
			rtr->rtindex = ctx->new_index;
		return false;
	}
	if (IsA(node, JoinExpr))
	{
		JoinExpr   *j = (JoinExpr *) node;

		if (ctx->sublevels_up == 0 && j->rtindex != 0 && j->rtindex == ctx->rt_index)
			j->rtindex = ctx->new_index;
	}
	if (IsA(node, PlaceHolderVar))
	{
		PlaceHolderVar *phv = (PlaceHolderVar *) node;

		// Sets without the old index must not gain the new one, so membership is tested first. The
		// deletion works on a copy because bms_del_member modifies the set it is given.
		if (static_cast<int>(phv->phlevelsup) == ctx->sublevels_up &&
			bms_is_member(ctx->rt_index, phv->phrels))
		{
			Relids		changed = bms_del_member(bms_copy(phv->phrels), ctx->rt_index);

			phv->phrels = bms_add_member(changed, ctx->new_index);
		}
	}
	if (IsA(node, PlanRowMark))
	{
		PlanRowMark *rowmark = (PlanRowMark *) node;

		if (ctx->sublevels_up == 0)
		{
			// A row mark may name the same entry as its own and as its parent, so the two fields
			// are tested independently.
			if (static_cast<int>(rowmark->rti) == ctx->rt_index)
				rowmark->rti = ctx->new_index;
			if (static_cast<int>(rowmark->prti) == ctx->rt_index)
				rowmark->prti = ctx->new_index;
		}
		return false;
	}
	if (IsA(node, AppendRelInfo))
	{
		AppendRelInfo *appinfo = (AppendRelInfo *) node;

		if (ctx->sublevels_up == 0)
		{
			if (static_cast<int>(appinfo->parent_relid) == ctx->rt_index)
				appinfo->parent_relid = ctx->new_index;
			if (static_cast<int>(appinfo->child_relid) == ctx->rt_index)
				appinfo->child_relid = ctx->new_index;
		}
	}
	if (IsA(node, Query))
		return walk_one_level_down((Query *) node, change_var_nodes_walker, ctx);
	return expression_tree_walker(node, change_var_nodes_walker, ctx);
}

}								/* namespace */

// A Query given at the top is handled here and not by the walker, which would take it for a
// sub-select and go one level down. Its result relation and row marks are plain index fields that
// the walker does not adjust, so they are shifted here.
void
OffsetVarNodes(Node *node, int offset, int sublevels_up)
{
	OffsetContext ctx{offset, sublevels_up};

	if (node != nullptr && IsA(node, Query))
	{
		Query	   *qry = (Query *) node;

		/* the query's own references are adjusted only when they are the level asked for */
		if (sublevels_up == 0)
		{
			ListElement *cell;

			// Zero means that there is no result relation, as in a SELECT, and has to remain zero.
			if (qry->resultRelation != 0)
				qry->resultRelation += offset;
			foreach(cell, qry->rowMarks)
				static_cast<RowMarkClause *>(lfirst(cell))->rti += offset;
		}
		(void) query_tree_walker(qry, offset_var_nodes_walker, &ctx, 0);
		return;
	}
	(void) offset_var_nodes_walker(node, &ctx);
}

// Renaming merges: if the tree already refers to new_index, the two sets of references can't be
// told apart afterwards. Successive calls therefore depend on their order, and exchanging two
// entries takes a spare index.
void
ChangeVarNodes(Node *node, int rt_index, int new_index, int sublevels_up)
{
	ChangeContext ctx{rt_index, new_index, sublevels_up};

	if (node != nullptr && IsA(node, Query))
	{
		Query	   *qry = (Query *) node;

		if (sublevels_up == 0)
		{
			ListElement *cell;

			if (qry->resultRelation == rt_index)
				qry->resultRelation = new_index;
			foreach(cell, qry->rowMarks)
			{
				auto	   *rc = static_cast<RowMarkClause *>(lfirst(cell));

				if (static_cast<int>(rc->rti) == rt_index)
					rc->rti = new_index;
			}
		}
		(void) query_tree_walker(qry, change_var_nodes_walker, &ctx, 0);
		return;
	}
	(void) change_var_nodes_walker(node, &ctx);
}

// For a range table held without its Query. The list itself does not count as a level, so the
// entries are compared with min_sublevels_up as given, and sub-selects within them with one more.
void
IncrementVarSublevelsUp_rtable(List *rtable, int delta_sublevels_up, int min_sublevels_up)
{
	IncrementLevelsContext ctx{delta_sublevels_up, min_sublevels_up};

	(void) range_table_walker(rtable, increment_levels_walker, &ctx, WALK_VISIT_RTES);
}

/* ---------------- tests ---------------- */

namespace
{

struct UsedContext
{
	int			rt_index;
	int			attno;			/* attribute_used only */
	int			sublevels_up;
};

// Being listed in FROM counts as a use even if no column is read, through the RangeTblRef and
// JoinExpr cases. A query's resultRelation field is not looked at, so a target that appears
// nowhere else is reported as unused.
bool
range_table_entry_used_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<UsedContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Var))
	{
		Var		   *var = (Var *) node;

		return static_cast<int>(var->varlevelsup) == ctx->sublevels_up &&
			static_cast<int>(var->varno) == ctx->rt_index;
	}
	if (IsA(node, CurrentOfExpr))
		return ctx->sublevels_up == 0 &&
			static_cast<int>(((CurrentOfExpr *) node)->cvarno) == ctx->rt_index;
	if (IsA(node, RangeTblRef))
		return ctx->sublevels_up == 0 && ((RangeTblRef *) node)->rtindex == ctx->rt_index;
	if (IsA(node, JoinExpr))
	{
		if (ctx->sublevels_up == 0 && ((JoinExpr *) node)->rtindex == ctx->rt_index)
			return true;
	}
	if (IsA(node, Query))
		return walk_one_level_down((Query *) node, range_table_entry_used_walker, ctx);
	return expression_tree_walker(node, range_table_entry_used_walker, ctx);
}

// Compares the column number exactly: a whole-row Var has varattno 0 and is not reported as a use
// of column 3, say. FROM items don't count here, unlike in the entry test above.
bool
attribute_used_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<UsedContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Var))
	{
		Var		   *var = (Var *) node;

		return static_cast<int>(var->varlevelsup) == ctx->sublevels_up &&
			static_cast<int>(var->varno) == ctx->rt_index && var->varattno == ctx->attno;
	}
	if (IsA(node, Query))
		return walk_one_level_down((Query *) node, attribute_used_walker, ctx);
	return expression_tree_walker(node, attribute_used_walker, ctx);
}

bool
sublink_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	if (IsA(node, SubLink))
		return true;
	return expression_tree_walker(node, sublink_walker, context);
}

}								/* namespace */

bool
rangeTableEntry_used(Node *node, int rt_index, int sublevels_up)
{
	UsedContext ctx{rt_index, 0, sublevels_up};

	return query_or_expression_tree_walker(node, range_table_entry_used_walker, &ctx, 0);
}

bool
attribute_used(Node *node, int rt_index, int attno, int sublevels_up)
{
	UsedContext ctx{rt_index, attno, sublevels_up};

	return query_or_expression_tree_walker(node, attribute_used_walker, &ctx, 0);
}

// For a Query, the range table and the WITH queries are skipped, so the answer covers its
// remaining expressions. A caller that cares about sub-links in function or VALUES entries has to
// test those itself, as rtable_functions_have_sublinks does.
bool
checkExprHasSubLink(Node *node)
{
	return query_or_expression_tree_walker(node, sublink_walker, nullptr,
										   WALK_SKIP_RANGE_TABLE | WALK_SKIP_CTE_SUBQUERIES);
}

/* The rule placeholders "old" and "new" are the query's first two entries. */
static bool
holds_rule_placeholders(const Query *query)
{
	// This must come first, since the code below reads the first two list cells without further
	// tests.
	if (list_length(query->rtable) < 2)
		return false;

	auto	   *first = static_cast<RangeTblEntry *>(lfirst(list_head(query->rtable)));
	auto	   *second = static_cast<RangeTblEntry *>(lfirst(lnext(list_head(query->rtable))));

	return strcmp(first->eref->aliasname, "old") == 0 && strcmp(second->eref->aliasname, "new") == 0;
}

// Finds the query whose range table starts with the placeholders, which is where a rule action
// must be merged with the statement. When that is the SELECT under an INSERT, *subquery_ptr
// receives the address of the link to it, so that a caller who builds a new SELECT can store it
// there; otherwise it stays null and the action itself was returned.
Query *
getInsertSelectQuery(Query *parsetree, Query ***subquery_ptr)
{
	if (subquery_ptr != nullptr)
		*subquery_ptr = nullptr;
	if (parsetree == nullptr)
		return nullptr;
	// Commands other than INSERT are returned without a look at their range table.
	if (parsetree->commandType != CMD_INSERT)
		return parsetree;
	if (holds_rule_placeholders(parsetree))
		return parsetree;

	/* INSERT ... SELECT: the placeholders sit in the one FROM item's subquery */
	List	   *fromlist = parsetree->jointree != nullptr ? parsetree->jointree->fromlist : NIL;

	if (list_length(fromlist) != 1 || !IsA(lfirst(list_head(fromlist)), RangeTblRef))
		elog(ERROR, "expected to find SELECT subquery");

	const int	rtindex = ((RangeTblRef *) lfirst(list_head(fromlist)))->rtindex;
	// Range-table indexes count from 1 and list_nth from 0, so index 3 is list element 2.
	auto	   *selectrte = static_cast<RangeTblEntry *>(list_nth(parsetree->rtable, rtindex - 1));
	Query	   *selectquery = selectrte->subquery;

	if (selectrte->rtekind != RTE_SUBQUERY || selectquery == nullptr ||
		!IsA(selectquery, Query) || selectquery->commandType != CMD_SELECT)
		elog(ERROR, "expected to find SELECT subquery");
	if (!holds_rule_placeholders(selectquery))
		elog(ERROR, "could not find rule placeholders");
	// The address points into the range-table entry, so it refers to this very tree and not to
	// copies made of it later.
	if (subquery_ptr != nullptr)
		*subquery_ptr = &selectrte->subquery;
	return selectquery;
}

/* ---------------- mapping column numbers ---------------- */

namespace
{

struct MapAttnosContext
{
	int			target_varno;
	int			sublevels_up;
	// Element n - 1 holds the new number of column n; 0 marks a column that has no counterpart.
	const int16 *attno_map;
	int			map_length;
	bool	   *found_whole_row;
};

// Builds a changed copy. With the map {3, 0, 1}, column 1 becomes 3, column 3 becomes 1, and a
// reference to column 2 or to column 4 raises an error. Negative numbers, the system columns, are
// kept. A whole-row Var is copied as it is and merely reported, because renumbering can't express
// a different row layout.
Node *
map_variable_attnos_mutator(Node *node, void *context)
{
	auto	   *ctx = static_cast<MapAttnosContext *>(context);

	if (node == nullptr)
		return nullptr;
	if (IsA(node, Var))
	{
		Var		   *var = (Var *) node;

		if (static_cast<int>(var->varno) == ctx->target_varno &&
			static_cast<int>(var->varlevelsup) == ctx->sublevels_up)
		{
			Var		   *newvar = copyObject(var);
			const int	attno = var->varattno;

			if (attno > 0)
			{
				if (attno > ctx->map_length || ctx->attno_map[attno - 1] == 0)
					elog(ERROR, "unexpected varattno %d in expression to be mapped", attno);
				newvar->varattno = newvar->varoattno = ctx->attno_map[attno - 1];
			}
			else if (attno == 0)
				*ctx->found_whole_row = true;
			return (Node *) newvar;
		}
		return (Node *) copyObject(var);
	}
	if (IsA(node, Query))
	{
		ctx->sublevels_up++;
		Query	   *newq = query_tree_mutator((Query *) node, map_variable_attnos_mutator, ctx, 0);

		ctx->sublevels_up--;
		return (Node *) newq;
	}
	return expression_tree_mutator(node, map_variable_attnos_mutator, ctx);
}

}								/* namespace */

Node *
map_variable_attnos(Node *node, int target_varno, int sublevels_up, const int16 *attno_map,
					int map_length, bool *found_whole_row)
{
	// The flag is cleared before the walk and written without a null test, so the caller must
	// supply it. When it comes back true, the result still holds a whole-row reference in the old
	// layout that the caller has to deal with.
	MapAttnosContext ctx{target_varno, sublevels_up, attno_map, map_length, found_whole_row};

	*found_whole_row = false;
	return query_or_expression_tree_mutator(node, map_variable_attnos_mutator, &ctx, 0);
}

/* ---------------- conditions ---------------- */

void
AddQual(Query *parsetree, Node *qual)
{
	// A missing condition is accepted for any kind of statement, so this test has to precede the
	// refusals below: an unconditional rule may then have a utility action.
	if (qual == nullptr)
		return;
	if (parsetree->commandType == CMD_UTILITY)
	{
		/* a condition on NOTIFY has no meaning and is dropped; on anything else it cannot be kept */
		if (parsetree->utilityStmt != nullptr && IsA(parsetree->utilityStmt, NotifyChannelStmt))
			return;
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("conditional utility statements are not implemented")));
	}
	if (parsetree->setOperations != nullptr)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("conditional UNION/INTERSECT/EXCEPT statements are not implemented")));

	// The same condition is added to several rule actions, and functions such as ChangeVarNodes
	// edit in place; a shared tree would carry a change made for one query into the others.
	Node	   *copy = copyObject(qual);

	if (parsetree->jointree == nullptr)
		parsetree->jointree = makeFromExpr(NIL, nullptr);
	parsetree->jointree->quals = make_and_qual(parsetree->jointree->quals, copy);
	// The flag is raised when the new condition brings a sub-link and is not lowered here. The
	// search is skipped when the flag is already set.
	if (!parsetree->hasSubLinks)
		parsetree->hasSubLinks = checkExprHasSubLink(copy);
}

// Restricts the query to the rows that the condition does not select. For the condition x > 5 and
// the values 7, 3 and null, the query keeps 3 and null. A plain NOT would yield null for the null
// row, and WHERE would drop it.
void
AddInvertedQual(Query *parsetree, Node *qual)
{
	if (qual == nullptr)
		return;

	BooleanTest *invqual = makeNode(BooleanTest);

	/* IS NOT TRUE lets both false and null results of the condition through */
	invqual->arg = (Expr *) qual;
	invqual->booltesttype = IS_NOT_TRUE;
	AddQual(parsetree, (Node *) invqual);
}

/* ---------------- replacing Vars ---------------- */

Node *
replace_rte_variables_mutator(Node *node, void *context)
{
	auto	   *ctx = static_cast<ReplaceRteVariablesContext *>(context);

	if (node == nullptr)
		return nullptr;
	if (IsA(node, Var))
	{
		Var		   *var = (Var *) node;

		if (static_cast<int>(var->varno) == ctx->target_varno &&
			static_cast<int>(var->varlevelsup) == ctx->sublevels_up)
		{
			// The callback's result is returned without being walked again, so a replacement may
			// itself refer to target_varno without being replaced a second time. The callback gets
			// the context because it may need to run the mutator on parts it builds.
			Node	   *newnode = ctx->callback(var, ctx);

			if (!ctx->inserted_sublink)
				ctx->inserted_sublink = checkExprHasSubLink(newnode);
			return newnode;
		}
	}
	else if (IsA(node, CurrentOfExpr))
	{
		if (static_cast<int>(((CurrentOfExpr *) node)->cvarno) == ctx->target_varno &&
			ctx->sublevels_up == 0)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("WHERE CURRENT OF on a view is not implemented")));
	}
	else if (IsA(node, Query))
	{
		Query	   *query = (Query *) node;
		// The flag describes one Query at a time. It starts from the sub-select's own hasSubLinks,
		// collects what is inserted there, is stored in the new sub-select, and then returns to
		// the outer value; otherwise a sub-link placed in the sub-select would also mark the
		// enclosing query.
		const bool	save_inserted = ctx->inserted_sublink;

		ctx->inserted_sublink = query->hasSubLinks;
		ctx->sublevels_up++;
		Query	   *newquery = query_tree_mutator(query, replace_rte_variables_mutator, ctx, 0);

		newquery->hasSubLinks |= ctx->inserted_sublink;
		ctx->sublevels_up--;
		ctx->inserted_sublink = save_inserted;
		return (Node *) newquery;
	}
	return expression_tree_mutator(node, replace_rte_variables_mutator, ctx);
}

// Returns a changed copy and keeps hasSubLinks true to the result. For a Query the flag is
// recorded in the Query itself; for a bare expression it goes to *outer_hasSubLinks, which may be
// null as long as no replacement brings in a sub-link.
Node *
replace_rte_variables(Node *node, int target_varno, int sublevels_up,
					  replace_rte_variables_callback callback, void *callback_arg,
					  bool *outer_hasSubLinks)
{
	ReplaceRteVariablesContext ctx;

	ctx.callback = callback;
	ctx.callback_arg = callback_arg;
	ctx.target_varno = target_varno;
	ctx.sublevels_up = sublevels_up;
	// Starting from the known flag saves the search through each replacement once a sub-link is
	// already on record.
	if (node != nullptr && IsA(node, Query))
		ctx.inserted_sublink = ((Query *) node)->hasSubLinks;
	else if (outer_hasSubLinks != nullptr)
		ctx.inserted_sublink = *outer_hasSubLinks;
	else
		ctx.inserted_sublink = false;

	Node	   *result = query_or_expression_tree_mutator(node, replace_rte_variables_mutator, &ctx, 0);

	if (ctx.inserted_sublink)
	{
		if (result != nullptr && IsA(result, Query))
			((Query *) result)->hasSubLinks = true;
		else if (outer_hasSubLinks != nullptr)
			*outer_hasSubLinks = true;
		else
			elog(ERROR, "replace_rte_variables inserted a SubLink, but has noplace to record it");
	}
	return result;
}

namespace
{

struct ReplaceFromTargetListContext
{
	RangeTblEntry *target_rte;
	List	   *targetlist;
	ReplaceVarsNoMatchOption nomatch_option;
	// Read for REPLACEVARS_CHANGE_VARNO alone; callers that choose another option can pass 0.
	int			nomatch_varno;
};

// Supplies the replacement for one Var, matching its column number with the resno of a target-list
// entry.
Node *
replace_from_targetlist_callback(Var *var, ReplaceRteVariablesContext *context)
{
	auto	   *rcon = static_cast<ReplaceFromTargetListContext *>(context->callback_arg);

	if (var->varattno == 0)
	{
		/* a whole-row reference becomes a row of the replaced columns */
		List	   *colnames = NIL;
		List	   *fields = NIL;

		/* a record-typed row (over a join) has no place for dropped columns */
		expandRTE(rcon->target_rte, static_cast<int>(var->varno),
				  static_cast<int>(var->varlevelsup), var->location,
				  var->vartype != type_oid::record, &colnames, &fields);
		// The expanded fields are Vars of the same entry at the same level, so the mutator sends
		// them back to this callback, now as single columns. For a row (a, b) and a target list
		// that sets a to 1, REPLACEVARS_CHANGE_VARNO yields ROW(1, b), with b read from
		// nomatch_varno.
		fields = (List *) replace_rte_variables_mutator((Node *) fields, context);

		RowConstructorExpr *rowexpr = makeNode(RowConstructorExpr);

		rowexpr->args = fields;
		// The row keeps the type of the Var it replaces, so the surrounding expression still sees
		// the type it was built for.
		rowexpr->row_typeid = var->vartype;
		rowexpr->row_format = COERCE_IMPLICIT_CAST;
		rowexpr->colnames = colnames;
		rowexpr->location = var->location;
		return (Node *) rowexpr;
	}

	TargetEntry *tle = get_tle_by_resno(rcon->targetlist, var->varattno);

	// Junk entries are helper outputs and not columns of the relation, so a number that hits one
	// counts as unmatched.
	if (tle == nullptr || tle->resjunk)
	{
		switch (rcon->nomatch_option)
		{
			// Leaves the switch for the error raised below it.
			case REPLACEVARS_REPORT_ERROR:
				break;
			case REPLACEVARS_CHANGE_VARNO:
				{
					// Used for UPDATE, where a column that is not assigned keeps its old value:
					// after SET b = 5, a reference to NEW.a becomes a Var for column a of the
					// result relation. Column number and level count stay as they were.
					Var		   *newvar = copyObject(var);

					newvar->varno = rcon->nomatch_varno;
					newvar->varnoold = rcon->nomatch_varno;
					return (Node *) newvar;
				}
			case REPLACEVARS_SUBSTITUTE_NULL:
				{
					// Used for INSERT, where there is no old row to read, so a column absent from
					// the target list is null.
					Node	   *nullconst = (Node *) makeNullConst(var->vartype, var->vartypmod,
																   var->varcollid);

					/* a domain's constraints still apply to the null */
					return coerce_to_domain(nullconst, InvalidOid, -1, var->vartype,
											COERCE_IMPLICIT_CAST, -1, false, false);
				}
		}
		elog(ERROR, "could not find replacement targetlist entry for attno %d", var->varattno);
		__builtin_unreachable();
	}

	// One entry may replace many Vars at different depths, and the level change edits in place, so
	// each use gets its own copy. For a Var of level 1, a level 0 Var inside the copied expression
	// becomes level 1 and still reaches the outer query.
	Node	   *newnode = (Node *) copyObject(tle->expr);

	/* an expression moved into a sub-select reaches its own level's entries from further down */
	if (var->varlevelsup > 0)
		IncrementVarSublevelsUp(newnode, static_cast<int>(var->varlevelsup), 0);
	return newnode;
}

}								/* namespace */

Node *
ReplaceVarsFromTargetList(Node *node, int target_varno, int sublevels_up,
						  RangeTblEntry *target_rte, List *targetlist,
						  ReplaceVarsNoMatchOption nomatch_option, int nomatch_varno,
						  bool *outer_hasSubLinks)
{
	// The context lives on this call's stack, which is enough because the callback runs only
	// during the call below. target_rte is consulted for whole-row references; single columns are
	// resolved from the target list.
	ReplaceFromTargetListContext context{target_rte, targetlist, nomatch_option, nomatch_varno};

	return replace_rte_variables(node, target_varno, sublevels_up, replace_from_targetlist_callback,
								 &context, outer_hasSubLinks);
}
