/*
 * joininfo.cpp
 *	  The join-clause lists of base relations.
 */
#include "vortaq.h"

#include "optimizer/joininfo.h"
#include "optimizer/pathnode.h"

// Links one shared RestrictInfo pointer into the joininfo list of every base relation in
// join_relids, and unlinks it again by that same pointer, not by equal contents.
void
add_join_clause_to_rels(PlannerInfo *root, RestrictInfo *restrictinfo, Relids join_relids)
{
	// bms_first_member empties the set it walks, so the loop consumes a copy.
	Relids		relids = bms_copy(join_relids);
	int			cur;

	while ((cur = bms_first_member(relids)) >= 0)
	{
		RelOptInfo *rel = find_base_rel(root, cur);

		rel->joininfo = lappend(rel->joininfo, restrictinfo);
	}
	bms_free(relids);
}

void
remove_join_clause_from_rels(PlannerInfo *root, RestrictInfo *restrictinfo, Relids join_relids)
{
	Relids		relids = bms_copy(join_relids);
	int			cur;

	while ((cur = bms_first_member(relids)) >= 0)
	{
		RelOptInfo *rel = find_base_rel(root, cur);

		rel->joininfo = list_delete_ptr(rel->joininfo, restrictinfo);
	}
	bms_free(relids);
}
