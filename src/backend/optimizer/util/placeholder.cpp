/*
 * placeholder.cpp
 *	  Placeholders of pulled-up subquery outputs: their records, the level
 *	  where each is computed and the relations whose target lists carry
 *	  them.
 */
#include "vortaq.h"

#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/pathnode.h"
#include "optimizer/placeholder.h"
#include "optimizer/planmain.h"
#include "optimizer/var.h"
#include "utils/elog.h"
#include "utils/lsyscache_types.h"

namespace
{

/* The column references and placeholders of an expression, aggregates looked into. */
List *
vars_and_placeholders_of(Node *expr)
{
	// A placeholder comes back whole, with its contents not looked into, so callers see only the
	// outermost ones and find_placeholder_info has to register the nested ones itself.
	return pull_var_clause(expr, VAR_CLAUSE_AGGREGATES_SEARCH, VAR_CLAUSE_PLACEHOLDERS_LIST);
}

/* Registers every placeholder inside expr. */
void
register_placeholders_in_expr(PlannerInfo *root, Node *expr)
{
	List	   *vars = vars_and_placeholders_of(expr);
	ListElement *lc;

	foreach(lc, vars)
	{
		Node	   *node = static_cast<Node *>(lfirst(lc));

		if (IsA(node, PlaceHolderVar))
			(void) find_placeholder_info(root, reinterpret_cast<PlaceHolderVar *>(node), true);
	}
	list_free(vars);
}

// Walks the join tree depth first, taking the children before the quals of the node above them.
// Table references are leaves with no expression to search, and an unknown node kind is an error.
void
find_placeholders_recurse(PlannerInfo *root, Node *jtnode)
{
	if (jtnode == nullptr)
		return;
	if (IsA(jtnode, RangeTblRef))
		return;
	if (IsA(jtnode, FromExpr))
	{
		FromExpr   *f = reinterpret_cast<FromExpr *>(jtnode);
		ListElement *lc;

		foreach(lc, f->fromlist)
			find_placeholders_recurse(root, static_cast<Node *>(lfirst(lc)));
		register_placeholders_in_expr(root, f->quals);
		return;
	}
	if (IsA(jtnode, JoinExpr))
	{
		JoinExpr   *j = reinterpret_cast<JoinExpr *>(jtnode);

		find_placeholders_recurse(root, j->larg);
		find_placeholders_recurse(root, j->rarg);
		register_placeholders_in_expr(root, j->quals);
		return;
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(jtnode)));
}

}							/* namespace */

PlaceHolderVar *
make_placeholder_expr(PlannerInfo *root, Expr *expr, Relids phrels)
{
	PlaceHolderVar *phv = makeNode(PlaceHolderVar);

	phv->phexpr = expr;
	phv->phrels = phrels;
	// The counter is raised before use, so the first placeholder gets id 1 and a counter of 0
	// means none was made, which find_placeholders_in_jointree uses to skip its walk.
	phv->phid = ++(root->glob->lastPHId);
	phv->phlevelsup = 0;
	return phv;
}

// Records are matched by phid alone, so all copies of a placeholder share one record. With
// create_new_ph false a missing record is an error, which also keeps a caller that is walking
// placeholder_list from growing it.
PlaceHolderInfo *
find_placeholder_info(PlannerInfo *root, PlaceHolderVar *phv, bool create_new_ph)
{
	ListElement *lc;

	foreach(lc, root->placeholder_list)
	{
		PlaceHolderInfo *phinfo = static_cast<PlaceHolderInfo *>(lfirst(lc));

		if (phinfo->phid == phv->phid)
			return phinfo;
	}
	if (!create_new_ph)
		elog(ERROR, "too late to create a new PlaceHolderInfo");

	PlaceHolderInfo *phinfo = makeNode(PlaceHolderInfo);
	Node	   *phexpr = reinterpret_cast<Node *>(phv->phexpr);

	phinfo->phid = phv->phid;
	phinfo->ph_var = static_cast<PlaceHolderVar *>(copyObject(phv));

	Relids		used = pull_varnos(phexpr);

	// This has to come before bms_int_members, which reuses its left input and so destroys used.
	// With used {1,3} and phrels {1,2}, ph_lateral becomes {3} and ph_eval_at {1}.
	phinfo->ph_lateral = bms_difference(used, phv->phrels);
	// add_placeholders_to_base_rels tests the pointer itself, so an empty set must be stored as
	// null.
	if (bms_is_empty(phinfo->ph_lateral))
		phinfo->ph_lateral = nullptr;
	phinfo->ph_eval_at = bms_int_members(used, phv->phrels);
	/* An expression without columns is computed where it stood. */
	if (bms_is_empty(phinfo->ph_eval_at))
		phinfo->ph_eval_at = bms_copy(phv->phrels);
	phinfo->ph_needed = nullptr;
	phinfo->ph_width = get_typavgwidth(exprType(phexpr), exprTypmod(phexpr));

	root->placeholder_list = lappend(root->placeholder_list, phinfo);

	/* Placeholders nested inside this one are registered as well. */
	register_placeholders_in_expr(root, phexpr);
	return phinfo;
}

void
find_placeholders_in_jointree(PlannerInfo *root)
{
	if (root->glob->lastPHId == 0)
		return;
	find_placeholders_recurse(root, reinterpret_cast<Node *>(root->parse->jointree));
}

// new_sjinfo only selects the placeholders to look at; the levels grow from the joins in
// join_info_list, so the new join counts only if it is in that list.
void
update_placeholder_eval_levels(PlannerInfo *root, SpecialJoinInfo *new_sjinfo)
{
	ListElement *lc;

	foreach(lc, root->placeholder_list)
	{
		PlaceHolderInfo *phinfo = static_cast<PlaceHolderInfo *>(lfirst(lc));
		Relids		syn_level = phinfo->ph_var->phrels;

		/* Only placeholders whose scope holds both sides of the new join can change. */
		if (!bms_is_subset(new_sjinfo->syn_lefthand, syn_level) ||
			!bms_is_subset(new_sjinfo->syn_righthand, syn_level))
			continue;

		Relids		eval_at = phinfo->ph_eval_at;
		bool		found_some;

		// Growing the set can make it touch a join already passed, so the list is walked until
		// nothing changes. Say eval_at is {2} and the list holds a join of {3} to right side {1},
		// then one of {1} to right side {2}. The first pass skips the former and reaches {1,2},
		// the second reaches {1,2,3}, and the third adds nothing and ends the loop.
		do
		{
			ListElement *lc2;

			found_some = false;
			foreach(lc2, root->join_info_list)
			{
				SpecialJoinInfo *sjinfo = static_cast<SpecialJoinInfo *>(lfirst(lc2));

				if (!bms_is_subset(sjinfo->syn_lefthand, syn_level) ||
					!bms_is_subset(sjinfo->syn_righthand, syn_level))
					continue;
				// An outer join can turn its right side to nulls, and a full join either side, so
				// a placeholder using such a side waits until the whole minimum join is formed.
				if (bms_overlap(eval_at, sjinfo->min_righthand) ||
					(sjinfo->jointype == JOIN_FULL && bms_overlap(eval_at, sjinfo->min_lefthand)))
				{
					if (!bms_is_subset(sjinfo->min_lefthand, eval_at) ||
						!bms_is_subset(sjinfo->min_righthand, eval_at))
					{
						eval_at = bms_add_members(eval_at, sjinfo->min_lefthand);
						eval_at = bms_add_members(eval_at, sjinfo->min_righthand);
						found_some = true;
					}
				}
			}
		} while (found_some);

		// bms_add_members may return a different set from the one it was given, so the result must
		// be stored back.
		phinfo->ph_eval_at = eval_at;
	}
}

void
fix_placeholder_input_needed_levels(PlannerInfo *root)
{
	ListElement *lc;

	foreach(lc, root->placeholder_list)
	{
		PlaceHolderInfo *phinfo = static_cast<PlaceHolderInfo *>(lfirst(lc));
		List	   *vars = vars_and_placeholders_of(reinterpret_cast<Node *>(phinfo->ph_var->phexpr));

		// The inputs are requested at the level where the placeholder is computed, so ph_eval_at
		// must be final by now; growing it later would leave these requests at the old level.
		add_vars_to_targetlist(root, vars, phinfo->ph_eval_at, false);
		list_free(vars);
	}
}

void
add_placeholders_to_base_rels(PlannerInfo *root)
{
	ListElement *lc;

	foreach(lc, root->placeholder_list)
	{
		PlaceHolderInfo *phinfo = static_cast<PlaceHolderInfo *>(lfirst(lc));
		// Placeholders computed at a join are left to add_placeholders_to_joinrel.
		if (bms_membership(phinfo->ph_eval_at) != BMS_SINGLETON)
			continue;

		const int	varno = bms_singleton_member(phinfo->ph_eval_at);
		RelOptInfo *rel = find_base_rel(root, varno);

		// A value used only within the relation that computes it need not be emitted.
		if (bms_nonempty_difference(phinfo->ph_needed, phinfo->ph_eval_at))
			rel->reltargetlist = lappend(rel->reltargetlist, copyObject(phinfo->ph_var));

		if (phinfo->ph_lateral != nullptr)
		{
			List	   *vars = vars_and_placeholders_of(reinterpret_cast<Node *>(phinfo->ph_var->phexpr));
			ListElement *lc2;

			foreach(lc2, vars)
			{
				Node	   *node = static_cast<Node *>(lfirst(lc2));

				if (IsA(node, Var))
				{
					// Columns of this relation are at hand during its scan; only those of other
					// relations are lateral references.
					if (reinterpret_cast<Var *>(node)->varno != static_cast<uint32>(varno))
						rel->lateral_vars = lappend(rel->lateral_vars, node);
				}
				else
				{
					PlaceHolderInfo *other = find_placeholder_info(
						root, reinterpret_cast<PlaceHolderVar *>(node), false);

					// A nested placeholder computed within this relation is no outside input
					// either.
					if (!bms_is_subset(other->ph_eval_at, rel->relids))
						rel->lateral_vars = lappend(rel->lateral_vars, node);
				}
			}
			// Only the list cells are freed; the nodes live on in lateral_vars.
			list_free(vars);
		}
	}
}

void
add_placeholders_to_joinrel(PlannerInfo *root, RelOptInfo *joinrel)
{
	ListElement *lc;

	foreach(lc, root->placeholder_list)
	{
		PlaceHolderInfo *phinfo = static_cast<PlaceHolderInfo *>(lfirst(lc));

		// The join carries a value that can be computed by now and is still needed higher up. With
		// ph_eval_at {1} and ph_needed {1,3}, join {1,2} carries it and join {1,2,3} drops it.
		if (bms_is_subset(phinfo->ph_eval_at, joinrel->relids) &&
			!bms_is_subset(phinfo->ph_needed, joinrel->relids))
		{
			joinrel->reltargetlist = lappend(joinrel->reltargetlist, phinfo->ph_var);
			joinrel->width += phinfo->ph_width;
		}
	}
}
