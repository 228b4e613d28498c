/*
 * orclauses.cpp
 *	  Restrictions of one relation derived from OR join clauses.  From an
 *	  OR whose every arm restricts the relation in an index-usable way, say
 *	  (a.x = 1 AND b.y = 2) OR (a.x = 3 AND b.y = 4), the relation a gets
 *	  the restriction a.x = 1 OR a.x = 3 of its own, which makes it smaller
 *	  before any join.  The join clause stays; its cached selectivity is
 *	  lowered so that the join's estimate does not count the restriction
 *	  twice.
 */
#include "vortaq.h"

#include "nodes/nodetags.h"
#include "nodes/relation.h"
#include "optimizer/cost.h"
#include "optimizer/paths.h"
#include "optimizer/restrictinfo.h"

bool
create_or_index_quals(PlannerInfo *root, RelOptInfo *rel)
{
	if (rel->indexlist == NIL || rel->joininfo == NIL)
		return false;

	/* The cheapest OR path over all OR join clauses movable here, and its clause. */
	BitmapOrPath *bestpath = nullptr;
	RestrictInfo *bestrinfo = nullptr;
	ListElement *lc;

	foreach(lc, rel->joininfo)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		if (!restriction_is_or_clause(rinfo) || !join_clause_is_movable_to(rinfo, rel))
			continue;

		List	   *orpaths = generate_bitmap_or_paths(root, rel, lappend(NIL, rinfo), rel->baserestrictinfo, true);
		ListElement *k;

		foreach(k, orpaths)
		{
			BitmapOrPath *path = static_cast<BitmapOrPath *>(lfirst(k));

			if (bestpath == nullptr || path->total_cost < bestpath->total_cost)
			{
				bestpath = path;
				bestrinfo = rinfo;
			}
		}
	}
	if (bestpath == nullptr)
		return false;

	/* The path's conditions as one OR restriction of this relation. */
	List	   *newrinfos = make_restrictinfo_from_bitmapqual(reinterpret_cast<Path *>(bestpath), true, true);

	if (list_length(newrinfos) != 1)
		return false;

	RestrictInfo *or_rinfo = static_cast<RestrictInfo *>(lfirst(list_head(newrinfos)));

	if (!restriction_is_or_clause(or_rinfo))
		return false;
	rel->baserestrictinfo = list_concat(rel->baserestrictinfo, newrinfos);

	/*
	 * The join clause keeps its place; its selectivity becomes what is left
	 * of it once the new restriction has been applied, at most 1 (the
	 * clause may already have been lowered for another relation).
	 */
	const Selectivity or_selec = clause_selectivity(root, reinterpret_cast<Node *>(or_rinfo), 0, JOIN_INNER,
													nullptr);

	if (or_selec > 0 && or_selec < 1)
	{
		const Selectivity orig_selec = clause_selectivity(root, reinterpret_cast<Node *>(bestrinfo), 0,
														  JOIN_INNER, nullptr);

		bestrinfo->norm_selec = orig_selec / or_selec;
		if (bestrinfo->norm_selec > 1)
			bestrinfo->norm_selec = 1;
	}
	return true;
}
