/*
 * indxpath.cpp
 *	  Matching of clauses to index columns.
 */
#include "vortaq.h"

#include "optimizer/paths.h"

/*
 * The index conditions are the bare clauses as matched, on the columns
 * they were matched to; the derived conditions of special operators are
 * missing.
 * stand-in [index-clause-matching] until index clause matching
 */
void
expand_indexqual_conditions(IndexOptInfo *index, List *indexclauses, List *indexclausecols,
							List **indexquals_p, List **indexqualcols_p)
{
	(void) index;
	List	   *indexquals = NIL;
	List	   *indexqualcols = NIL;
	const ListElement *lcc = list_head(indexclausecols);
	const ListElement *lc;

	foreach(lc, indexclauses)
	{
		indexquals = lappend(indexquals, static_cast<RestrictInfo *>(lfirst(lc))->clause);
		indexqualcols = lappend_int(indexqualcols, lfirst_int(lcc));
		lcc = lnext(lcc);
	}
	*indexquals_p = indexquals;
	*indexqualcols_p = indexqualcols;
}

/*
 * No index is proved unique for the expressions yet, so a semi join's
 * inner side is always made unique by sorting or hashing.
 * stand-in [index-clause-matching] until index clause matching
 */
bool
relation_has_unique_index_for(PlannerInfo *root, RelOptInfo *rel, List *restrictlist,
							  List *exprlist, List *oprlist)
{
	(void) root;
	(void) rel;
	(void) restrictlist;
	(void) exprlist;
	(void) oprlist;
	return false;
}
