/*
 * initsplan.cpp
 *	  Target lists and needed-by sets of the base relations.
 */
#include "vortaq.h"

#include "optimizer/pathnode.h"
#include "optimizer/placeholder.h"
#include "optimizer/planmain.h"
#include "utils/elog.h"

/*
 * The rest of the join-tree planning entry (building the target lists from
 * the query, lateral references, qualifier distribution) is missing.
 * stand-in [add-vars-to-tlist] until the join-tree planning entry
 */
void
add_vars_to_targetlist(PlannerInfo *root, List *vars, Relids where_needed, bool create_new_ph)
{
	ListElement *lc;

	foreach(lc, vars)
	{
		Node	   *node = static_cast<Node *>(lfirst(lc));

		if (IsA(node, Var))
		{
			Var		   *var = reinterpret_cast<Var *>(node);
			RelOptInfo *rel = find_base_rel(root, static_cast<int>(var->varno));
			const int	slot = var->varattno - rel->min_attr;

			if (bms_is_subset(where_needed, rel->relids))
				continue;
			if (bms_is_empty(rel->attr_needed_by[slot]))
				rel->reltargetlist = lappend(rel->reltargetlist, copyObject(var));
			rel->attr_needed_by[slot] = bms_add_members(rel->attr_needed_by[slot], where_needed);
		}
		else if (IsA(node, PlaceHolderVar))
		{
			PlaceHolderInfo *phinfo = find_placeholder_info(
				root, reinterpret_cast<PlaceHolderVar *>(node), create_new_ph);

			phinfo->ph_needed = bms_add_members(phinfo->ph_needed, where_needed);
		}
		else
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(node)));
	}
}
