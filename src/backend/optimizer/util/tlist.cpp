/*
 * tlist.cpp
 *	  Searches and comparisons over target lists, the target entries of sort
 *	  and group clauses, and the flat target lists of plain column
 *	  references that lower plan levels deliver.
 */
#include "vortaq.h"

#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/tlist.h"
#include "utils/elog.h"
#include "utils/palloc.h"

namespace
{

/* The expression below all its relabelling layers. */
Node *
strip_relabels(Node *node)
{
	// Relabellings can nest, so the loop runs until another node kind or null is reached; a null
	// input comes back as null.
	while (node != nullptr && IsA(node, RelabelType))
		node = (Node *) ((RelabelType *) node)->arg;
	return node;
}

/*
 * Whether the non-junk entries' expressions have, one by one, the values
 * of the list under property (a type or a collation), both running out
 * together; a junk entry makes it false unless junkOK.
 */
bool
tlist_same_property(List *tlist, List *values, bool junkOK, Oid (*property)(const Node *))
{
	// This cursor moves only when a non-junk entry has matched, so the two lists are paired by
	// non-junk position, not by list position.
	ListElement *cur = list_head(values);

	for (ListElement *l = list_head(tlist); l != nullptr; l = lnext(l))
	{
		auto	   *tle = (TargetEntry *) lfirst(l);

		if (tle->resjunk)
		{
			if (!junkOK)
				return false;
			// The cursor stays put here: with junkOK, entries (int, junk, text) match the values
			// (int, text).
			continue;
		}
		// The null test must come first: it catches more non-junk entries than values before the
		// cursor is read.
		if (cur == nullptr || property((Node *) tle->expr) != lfirst_oid(cur))
			return false;
		cur = lnext(cur);
	}
	// Values left over mean too few entries; two empty lists count as equal.
	return cur == nullptr;
}

}								/* namespace */

TargetEntry *
tlist_member(Node *node, List *targetlist)
{
	for (ListElement *temp = list_head(targetlist); temp != nullptr; temp = lnext(temp))
	{
		auto	   *tlentry = (TargetEntry *) lfirst(temp);

		if (equal(node, tlentry->expr))
			return tlentry;
	}
	return nullptr;
}

// Only the outermost relabellings are stripped, on both sides; one buried inside a function's
// argument still counts as a difference. The entry found may therefore carry a different type
// label from node's.
TargetEntry *
tlist_member_ignore_relabel(Node *node, List *targetlist)
{
	node = strip_relabels(node);
	for (ListElement *temp = list_head(targetlist); temp != nullptr; temp = lnext(temp))
	{
		auto	   *tlentry = (TargetEntry *) lfirst(temp);

		if (equal(node, strip_relabels((Node *) tlentry->expr)))
			return tlentry;
	}
	return nullptr;
}

// Matches on relation, column and level alone, so an entry whose Var differs in type, typmod,
// collation or location is still found, and entries that are not plain Vars are passed over.
TargetEntry *
tlist_member_match_var(Var *var, List *targetlist)
{
	for (ListElement *temp = list_head(targetlist); temp != nullptr; temp = lnext(temp))
	{
		auto	   *tlentry = (TargetEntry *) lfirst(temp);
		const Var  *tlvar = (const Var *) tlentry->expr;

		if (tlvar == nullptr || !IsA(tlvar, Var))
			continue;
		if (var->varno == tlvar->varno && var->varattno == tlvar->varattno &&
			var->varlevelsup == tlvar->varlevelsup)
			return tlentry;
	}
	return nullptr;
}

List *
add_to_flat_tlist(List *tlist, List *exprs)
{
	// Numbering continues from the list's length, which relies on the existing entries being
	// numbered 1 to n without gaps.
	int			next_resno = list_length(tlist) + 1;

	for (ListElement *lc = list_head(exprs); lc != nullptr; lc = lnext(lc))
	{
		Node	   *expr = (Node *) lfirst(lc);

		// The search covers the list as it grows, so duplicates within exprs are dropped too:
		// adding (a, b, a) to two unrelated entries gives a number 3 and b number 4.
		if (tlist_member(expr, tlist) == nullptr)
		{
			TargetEntry *tle = makeTargetEntry(copyObject((Expr *) expr), static_cast<int16>(next_resno++),
											   nullptr, false);

			tlist = lappend(tlist, tle);
		}
	}
	return tlist;
}

List *
flatten_tlist(List *tlist, VarClauseAggregates aggbehavior, VarClausePlaceHolders phbehavior)
{
	List	   *vlist = pull_var_clause((Node *) tlist, aggbehavior, phbehavior);
	List	   *new_tlist = add_to_flat_tlist(NIL, vlist);

	// The new entries hold copies of the expressions, so the working list can go without touching
	// the result.
	list_free(vlist);
	return new_tlist;
}

List *
get_tlist_exprs(List *tlist, bool includeJunk)
{
	List	   *result = NIL;

	for (ListElement *l = list_head(tlist); l != nullptr; l = lnext(l))
	{
		auto	   *tle = (TargetEntry *) lfirst(l);

		if (tle->resjunk && !includeJunk)
			continue;
		// The expression is shared with the entry, not copied; changing it in place through the
		// result changes the target list as well.
		result = lappend(result, tle->expr);
	}
	return result;
}

bool
tlist_same_exprs(List *tlist1, List *tlist2)
{
	// Equal lengths are what let the loop below test only the first cursor. Junk entries are
	// compared like the others, and names, numbers and sort references are ignored.
	if (list_length(tlist1) != list_length(tlist2))
		return false;
	for (ListElement *lc1 = list_head(tlist1), *lc2 = list_head(tlist2); lc1 != nullptr;
		 lc1 = lnext(lc1), lc2 = lnext(lc2))
	{
		const auto *tle1 = (const TargetEntry *) lfirst(lc1);
		const auto *tle2 = (const TargetEntry *) lfirst(lc2);

		if (!equal(tle1->expr, tle2->expr))
			return false;
	}
	return true;
}

bool
tlist_same_datatypes(List *tlist, List *colTypes, bool junkOK)
{
	return tlist_same_property(tlist, colTypes, junkOK, exprType);
}

bool
tlist_same_collations(List *tlist, List *colCollations, bool junkOK)
{
	return tlist_same_property(tlist, colCollations, junkOK, exprCollation);
}

// A missing reference raises an error instead of returning null, which is why the callers below
// use the result untested.
TargetEntry *
get_sortgroupref_tle(uint32 sortref, List *targetList)
{
	for (ListElement *l = list_head(targetList); l != nullptr; l = lnext(l))
	{
		auto	   *tle = (TargetEntry *) lfirst(l);

		if (tle->ressortgroupref == sortref)
			return tle;
	}
	elog(ERROR, "ORDER/GROUP BY expression not found in targetlist");
	return nullptr;				/* not reached */
}

TargetEntry *
get_sortgroupclause_tle(SortGroupClause *sgClause, List *targetList)
{
	return get_sortgroupref_tle(sgClause->tleSortGroupRef, targetList);
}

Node *
get_sortgroupclause_expr(SortGroupClause *sgClause, List *targetList)
{
	return (Node *) get_sortgroupclause_tle(sgClause, targetList)->expr;
}

List *
get_sortgrouplist_exprs(List *sgClauses, List *targetList)
{
	List	   *result = NIL;

	for (ListElement *l = list_head(sgClauses); l != nullptr; l = lnext(l))
	{
		auto	   *sortcl = (SortGroupClause *) lfirst(l);

		result = lappend(result, get_sortgroupclause_expr(sortcl, targetList));
	}
	return result;
}

Oid *
extract_grouping_ops(List *groupClause)
{
	const int	numCols = list_length(groupClause);
	// Room for at least one element is requested, so an empty clause list still yields an
	// allocated array; the caller takes the length from the clause list.
	Oid		   *groupOperators = (Oid *) palloc(sizeof(Oid) * static_cast<size_t>(numCols > 0 ? numCols : 1));
	int			colno = 0;

	for (ListElement *glitem = list_head(groupClause); glitem != nullptr; glitem = lnext(glitem))
	{
		auto	   *groupcl = (SortGroupClause *) lfirst(glitem);

		groupOperators[colno++] = groupcl->eqop;
	}
	return groupOperators;
}

int16 *
extract_grouping_cols(List *groupClause, List *tlist)
{
	const int	numCols = list_length(groupClause);
	int16	   *grpColIdx = (int16 *) palloc(sizeof(int16) * static_cast<size_t>(numCols > 0 ? numCols : 1));
	int			colno = 0;

	for (ListElement *glitem = list_head(groupClause); glitem != nullptr; glitem = lnext(glitem))
	{
		auto	   *groupcl = (SortGroupClause *) lfirst(glitem);

		// Stores the entry's own number, in clause order: clauses pointing at entries 3 and 1 give
		// {3, 1}.
		grpColIdx[colno++] = get_sortgroupclause_tle(groupcl, tlist)->resno;
	}
	return grpColIdx;
}

// One clause without a sort operator rules sorting out; an empty list passes.
bool
grouping_is_sortable(List *groupClause)
{
	for (ListElement *glitem = list_head(groupClause); glitem != nullptr; glitem = lnext(glitem))
	{
		if (!OidIsValid(((SortGroupClause *) lfirst(glitem))->sortop))
			return false;
	}
	return true;
}

// Independent of the sortable test: a clause list may pass both, either or neither, and an empty
// one passes.
bool
grouping_is_hashable(List *groupClause)
{
	for (ListElement *glitem = list_head(groupClause); glitem != nullptr; glitem = lnext(glitem))
	{
		if (!((SortGroupClause *) lfirst(glitem))->hashable)
			return false;
	}
	return true;
}
