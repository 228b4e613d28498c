/*
 * pathkeys.cpp
 *	  Sort orders of paths.  A path key names an equivalence class, a B-tree
 *	  operator family, a direction and a nulls order; path keys are canonical
 *	  within a query level, so lists are compared by object identity.
 */
#include "vortaq.h"

#include <algorithm>

#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/tlist.h"
#include "utils/elog.h"
#include "utils/lsyscache_ops.h"

namespace
{

// B-tree strategy numbers. A path key's direction is stored as one of the first two; the equality
// number serves only to look up an operator.
constexpr int32 kStrategyLess = 1;
constexpr int32 kStrategyGreater = 5;
constexpr int16 kBtreeEqual = 3;

// Merged classes form a chain through ec_merged_into, and the class at its end stands for all of
// them. Classes are compared by pointer in this code, so a pointer stored before a merge has to
// pass through here first: if A was merged into B and B into C, both A and B yield C.
EquivalenceClass *
topmost_class(EquivalenceClass *ec)
{
	while (ec->ec_merged_into != nullptr)
		ec = ec->ec_merged_into;
	return ec;
}

/* Every row has the same value, or an earlier key already fixes the order on this class. */
bool
pathkey_is_redundant(const PathKey *new_pathkey, const List *pathkeys)
{
	const EquivalenceClass *new_ec = new_pathkey->pk_eclass;

	// Sorting on a value that is the same in every row changes nothing. Below an outer join the
	// column may also be null in some rows, so the constant does not settle the order there and
	// the key is kept.
	if (new_ec->ec_has_const && !new_ec->ec_below_outer_join)
		return true;

	const ListElement *lc;

	foreach(lc, pathkeys)
	{
		const PathKey *old_pathkey = static_cast<const PathKey *>(lfirst(lc));

		// Only the class is compared, not direction or nulls order: rows still tied after the
		// earlier key are equal on this class, so even x DESC after x ASC, y adds nothing.
		if (new_ec == old_pathkey->pk_eclass)
			return true;
	}
	return false;
}

/* Whether a merge join could use a key of this direction without a re-sort for the query's order. */
bool
right_merge_direction(PlannerInfo *root, const PathKey *pathkey)
{
	const ListElement *lc;

	foreach(lc, root->query_pathkeys)
	{
		const PathKey *query_pathkey = static_cast<const PathKey *>(lfirst(lc));

		// The first query key on the same class and family decides alone; nulls order is not
		// looked at. Without such a key only ascending counts as right, so that of two opposite
		// orders just one is kept for merging.
		if (pathkey->pk_eclass == query_pathkey->pk_eclass && pathkey->pk_opfamily == query_pathkey->pk_opfamily)
			return pathkey->pk_strategy == query_pathkey->pk_strategy;
	}
	return pathkey->pk_strategy == kStrategyLess;
}

// Counts the leading keys a merge join could use, stopping at the first that fails. With keys (a,
// b, c) and merge clauses on a and c the result is 1, since c orders the rows only within equal
// values of b.
int
pathkeys_useful_for_merging(PlannerInfo *root, RelOptInfo *rel, List *pathkeys)
{
	int			useful = 0;
	const ListElement *i;

	foreach(i, pathkeys)
	{
		const PathKey *pathkey = static_cast<const PathKey *>(lfirst(i));
		bool		matched = false;

		if (!right_merge_direction(root, pathkey))
			break;

		// The equivalence class test covers joins implied by classes; only when it fails are the
		// relation's own join clauses searched.
		if (rel->has_eclass_joins && eclass_useful_for_merging(root, pathkey->pk_eclass, rel))
			matched = true;
		else
		{
			const ListElement *j;

			foreach(j, rel->joininfo)
			{
				RestrictInfo *restrictinfo = static_cast<RestrictInfo *>(lfirst(j));

				if (restrictinfo->mergeopfamilies == NIL)
					continue;
				// The classes stored in the clause may have been merged into others since, and the
				// pointer tests below would then miss a match.
				update_mergeclause_eclasses(root, restrictinfo);
				if (pathkey->pk_eclass == restrictinfo->left_equivalence_class ||
					pathkey->pk_eclass == restrictinfo->right_equivalence_class)
				{
					matched = true;
					break;
				}
			}
		}
		if (!matched)
			break;
		useful++;
	}
	return useful;
}

// All or nothing: for a query order (a, b), a path sorted by (a, b, c) yields 2, while one sorted
// by (a) alone yields 0, because a full sort would still be needed.
int
pathkeys_useful_for_ordering(PlannerInfo *root, List *pathkeys)
{
	if (root->query_pathkeys == NIL || pathkeys == NIL)
		return 0;
	if (pathkeys_contained_in(root->query_pathkeys, pathkeys))
		return length(root->query_pathkeys);
	return 0;
}

/* The outer and inner class of a merge clause, by the side its outer operand is on. */
void
mergeclause_classes(const RestrictInfo *rinfo, EquivalenceClass **oeclass, EquivalenceClass **ieclass)
{
	if (rinfo->outer_is_left)
	{
		*oeclass = rinfo->left_equivalence_class;
		*ieclass = rinfo->right_equivalence_class;
	}
	else
	{
		*oeclass = rinfo->right_equivalence_class;
		*ieclass = rinfo->left_equivalence_class;
	}
}

/*
 * The cheapest path (by compare) of those ordered by at least pathkeys and
 * needing no more outer relations than required_outer.  The cost test comes
 * first: a path no cheaper than the one held need not be looked at.
 */
template <typename Compare>
Path *
cheapest_path_for_pathkeys(List *paths, List *pathkeys, Relids required_outer, Compare compare)
{
	Path	   *matched_path = nullptr;
	const ListElement *l;

	foreach(l, paths)
	{
		Path	   *path = static_cast<Path *>(lfirst(l));

		// At equal cost the path found earlier in the list is kept.
		if (matched_path != nullptr && compare(matched_path, path) <= 0)
			continue;
		if (pathkeys_contained_in(pathkeys, path->pathkeys) &&
			bms_is_subset(path_required_outer(path), required_outer))
			matched_path = path;
	}
	return matched_path;
}

}								/* namespace */

// Returns the one key object for this combination, making it on first request. Comparison by
// identity depends on keys being made nowhere else. The class is resolved to its topmost one here,
// but keys already in the list are not updated, so a key built before its class was merged into
// another would no longer match one requested afterwards.
PathKey *
canonical_pathkey(PlannerInfo *root, EquivalenceClass *eclass, Oid opfamily, int32 strategy, bool nulls_first)
{
	eclass = topmost_class(eclass);

	const ListElement *lc;

	foreach(lc, root->canon_pathkeys)
	{
		PathKey    *pk = static_cast<PathKey *>(lfirst(lc));

		if (eclass == pk->pk_eclass && opfamily == pk->pk_opfamily && strategy == pk->pk_strategy &&
			nulls_first == pk->pk_nulls_first)
			return pk;
	}

	/* Join-search trials run in short-lived memory; the key must outlive them. */
	MemoryContext oldcontext = SwitchToMemoryContext(root->planner_context);
	PathKey    *pk = makeNode(PathKey);

	pk->pk_eclass = eclass;
	pk->pk_opfamily = opfamily;
	pk->pk_strategy = strategy;
	pk->pk_nulls_first = nulls_first;
	// The list is extended before switching back, since its cells must live as long as the key
	// itself.
	root->canon_pathkeys = lappend(root->canon_pathkeys, pk);
	SwitchToMemoryContext(oldcontext);
	return pk;
}

// Goes from the sort family to its equality operator, from there to all families in which that
// operator can serve merging, and uses that set to find the class. The result is null when no
// class is found for the expression, which callers passing create_it as false must expect.
PathKey *
make_pathkey_from_sortinfo(PlannerInfo *root, Expr *expr, Relids nullable_relids, Oid opfamily, Oid opcintype,
						   Oid collation, bool reverse_sort, bool nulls_first, uint32 sortref, Relids rel,
						   bool create_it)
{
	const int32 strategy = reverse_sort ? kStrategyGreater : kStrategyLess;
	const Oid	equality_op = get_opfamily_member(opfamily, opcintype, opcintype, kBtreeEqual);

	if (!OidIsValid(equality_op))
		elog(ERROR, "could not find equality operator for opfamily %u", opfamily);
	List	   *opfamilies = get_mergejoin_opfamilies(equality_op);

	if (opfamilies == NIL)
		elog(ERROR, "could not find opfamilies for equality operator %u", equality_op);

	EquivalenceClass *eclass = get_eclass_for_sort_expr(root, expr, nullable_relids, opfamilies, opcintype,
														collation, sortref, rel, create_it);

	if (eclass == nullptr)
		return nullptr;
	return canonical_pathkey(root, eclass, opfamily, strategy, nulls_first);
}

PathKey *
make_pathkey_from_sortop(PlannerInfo *root, Expr *expr, Relids nullable_relids, Oid ordering_op,
						 bool nulls_first, uint32 sortref, bool create_it)
{
	Oid			opfamily;
	Oid			opcintype;
	int16		strategy;

	// The operator alone determines family, input type and direction; the collation is taken from
	// the expression.
	if (!get_ordering_op_properties(ordering_op, &opfamily, &opcintype, &strategy))
		elog(ERROR, "operator %u is not a valid ordering operator", ordering_op);
	return make_pathkey_from_sortinfo(root, expr, nullable_relids, opfamily, opcintype,
									  exprCollation(reinterpret_cast<Node *>(expr)),
									  strategy == kStrategyGreater, nulls_first, sortref, nullptr, create_it);
}

// The result can be shorter than sortclauses, as redundant keys are dropped: ORDER BY x, y, x
// gives two keys, and a column fixed by a constant may give none. Positions in the two lists
// therefore need not correspond.
List *
make_pathkeys_for_sortclauses(PlannerInfo *root, List *sortclauses, List *tlist)
{
	List	   *pathkeys = NIL;
	const ListElement *l;

	foreach(l, sortclauses)
	{
		SortGroupClause *sortcl = static_cast<SortGroupClause *>(lfirst(l));
		Expr	   *sortkey = reinterpret_cast<Expr *>(get_sortgroupclause_expr(sortcl, tlist));
		PathKey    *pathkey = make_pathkey_from_sortop(root, sortkey, root->nullable_baserels, sortcl->sortop,
													   sortcl->nulls_first, sortcl->tleSortGroupRef, true);

		if (!pathkey_is_redundant(pathkey, pathkeys))
			pathkeys = lappend(pathkeys, pathkey);
	}
	return pathkeys;
}

List *
build_index_pathkeys(PlannerInfo *root, IndexOptInfo *index, int scandir)
{
	List	   *retval = NIL;

	// Without sort families the index delivers no order.
	if (index->sort_opfamilies == nullptr)
		return NIL;

	int			i = 0;
	const ListElement *lc;

	foreach(lc, index->indextlist)
	{
		TargetEntry *indextle = static_cast<TargetEntry *>(lfirst(lc));
		bool		reverse_sort = index->sort_descending[i];
		bool		nulls_first = index->sort_nulls_first[i];

		// Reading backward reverses the whole order, nulls included: an index on x ascending with
		// nulls last yields x descending with nulls first.
		if (scandir == -1)
		{
			reverse_sort = !reverse_sort;
			nulls_first = !nulls_first;
		}
		// With create_it false an index column does not bring a new class into being; a column is
		// worth a key only if the query already refers to it.
		PathKey    *cpathkey = make_pathkey_from_sortinfo(root, indextle->expr, nullptr, index->sort_opfamilies[i],
														  index->key_input_types[i], index->key_collations[i],
														  reverse_sort, nulls_first, 0,
														  index->owner_rel->relids, false);

		/* A column no class mentions is of no interest, nor are the columns after it. */
		if (cpathkey == nullptr)
			break;
		// A redundant column is skipped without ending the loop: for an index on (a, b) with a
		// fixed to a constant, the result is (b). The position i still advances, as it has to stay
		// in step with the per-column arrays.
		if (!pathkey_is_redundant(cpathkey, retval))
			retval = lappend(retval, cpathkey);
		i++;
	}
	return retval;
}

// Translates the subquery's order into keys over the outer query's classes. Each subquery key must
// be matched to an output column that has an outer class; the first one that cannot be matched
// ends the result, which is thus the usable leading part of the order.
List *
convert_subquery_pathkeys(PlannerInfo *root, RelOptInfo *rel, List *subquery_pathkeys)
{
	List	   *retval = NIL;
	int			retvallen = 0;
	const int	outer_query_keys = length(root->query_pathkeys);
	List	   *sub_tlist = rel->subplan->targetlist;
	const ListElement *i;

	foreach(i, subquery_pathkeys)
	{
		PathKey    *sub_pathkey = static_cast<PathKey *>(lfirst(i));
		EquivalenceClass *sub_eclass = sub_pathkey->pk_eclass;
		PathKey    *best_pathkey = nullptr;

		// A volatile expression may give another value each time it is evaluated, so an
		// equal-looking output column proves nothing. Only the sort reference identifies the
		// column that was really sorted on.
		if (sub_eclass->ec_has_volatile)
		{
			if (sub_eclass->ec_sortref == 0)
				elog(ERROR, "volatile EquivalenceClass has no sortref");
			TargetEntry *tle = get_sortgroupref_tle(sub_eclass->ec_sortref, sub_tlist);

			/* A junk column is not visible to the outer query. */
			if (tle->resjunk)
				break;
			EquivalenceMember *sub_member = static_cast<EquivalenceMember *>(
				lfirst(list_head(sub_eclass->ec_members)));
			Expr	   *outer_expr = reinterpret_cast<Expr *>(makeVarFromTargetEntry(rel->relid, tle));
			EquivalenceClass *outer_ec = get_eclass_for_sort_expr(
				root, outer_expr, nullptr, sub_eclass->ec_opfamilies, sub_member->em_datatype,
				sub_eclass->ec_collation, 0, rel->relids, false);

			if (outer_ec != nullptr)
				best_pathkey = canonical_pathkey(root, outer_ec, sub_pathkey->pk_opfamily,
												 sub_pathkey->pk_strategy, sub_pathkey->pk_nulls_first);
		}
		else
		{
			// Starting below zero lets an outer class with a single member, which scores 0, still
			// be chosen.
			int			best_score = -1;
			const ListElement *j;

			foreach(j, sub_eclass->ec_members)
			{
				EquivalenceMember *sub_member = static_cast<EquivalenceMember *>(lfirst(j));
				Expr	   *sub_expr = sub_member->em_expr;
				const Oid	sub_expr_type = sub_member->em_datatype;
				const Oid	sub_expr_coll = sub_eclass->ec_collation;

				if (sub_member->em_is_child)
					continue;
				const ListElement *k;

				foreach(k, sub_tlist)
				{
					TargetEntry *tle = static_cast<TargetEntry *>(lfirst(k));

					if (tle->resjunk)
						continue;
					// Class members are stored in canonical form for type and collation; the
					// output expression needs the same form before equal() can recognize it.
					Expr	   *tle_expr = canonicalize_ec_expression(tle->expr, sub_expr_type, sub_expr_coll);

					if (!equal(tle_expr, sub_expr))
						continue;
					Expr	   *outer_expr = reinterpret_cast<Expr *>(makeVarFromTargetEntry(rel->relid, tle));
					EquivalenceClass *outer_ec = get_eclass_for_sort_expr(
						root, outer_expr, nullptr, sub_eclass->ec_opfamilies, sub_expr_type, sub_expr_coll, 0,
						rel->relids, false);

					if (outer_ec == nullptr)
						continue;
					PathKey    *outer_pk = canonical_pathkey(root, outer_ec, sub_pathkey->pk_opfamily,
															 sub_pathkey->pk_strategy,
															 sub_pathkey->pk_nulls_first);
					/* Prefer a key with join partners, or the one the outer query orders by here. */
					int			score = length(outer_ec->ec_members) - 1;

					// retvallen is the position the next key would take, and the length test keeps
					// list_nth within the list. A class of three members scores 2, or 3 if its key
					// is also the query's key at this position.
					if (retvallen < outer_query_keys &&
						list_nth(root->query_pathkeys, retvallen) == outer_pk)
						score++;
					// Being strict, the test leaves the first candidate in place on a tie.
					if (score > best_score)
					{
						best_pathkey = outer_pk;
						best_score = score;
					}
				}
			}
		}

		/* Without an outer key here the keys to its right are useless. */
		if (best_pathkey == nullptr)
			break;
		// A redundant key is passed over but does not end the translation, and retvallen counts
		// only keys really added, so the comparison with the query's order stays aligned.
		if (!pathkey_is_redundant(best_pathkey, retval))
		{
			retval = lappend(retval, best_pathkey);
			retvallen++;
		}
	}
	return retval;
}

// Being canonical, keys are equal only if they are the same object. If one list is a leading part
// of the other, the longer is better: (a, b) against (a) gives PATHKEYS_BETTER1, while (a, b)
// against (a, c) gives PATHKEYS_DIFFERENT.
PathKeysComparison
compare_pathkeys(List *keys1, List *keys2)
{
	if (keys1 == keys2)
		return PATHKEYS_EQUAL;

	const ListElement *c1 = list_head(keys1);
	const ListElement *c2 = list_head(keys2);

	for (; c1 != nullptr && c2 != nullptr; c1 = lnext(c1), c2 = lnext(c2))
	{
		if (lfirst(c1) != lfirst(c2))
			return PATHKEYS_DIFFERENT;
	}
	if (c1 != nullptr)
		return PATHKEYS_BETTER1;
	if (c2 != nullptr)
		return PATHKEYS_BETTER2;
	return PATHKEYS_EQUAL;
}

// True if rows sorted by keys2 are also sorted by keys1, that is, if keys1 is a leading part of
// keys2. An empty keys1 is contained in any list.
bool
pathkeys_contained_in(List *keys1, List *keys2)
{
	const PathKeysComparison cmp = compare_pathkeys(keys1, keys2);

	return cmp == PATHKEYS_EQUAL || cmp == PATHKEYS_BETTER2;
}

// Returns null if no path has both the order and an acceptable parameterization.
Path *
get_cheapest_path_for_pathkeys(List *paths, List *pathkeys, Relids required_outer, CostCriterion cost_criterion)
{
	return cheapest_path_for_pathkeys(paths, pathkeys, required_outer, [cost_criterion](Path *held, Path *path) {
		return compare_path_costs(held, path, cost_criterion);
	});
}

Path *
get_cheapest_fractional_path_for_pathkeys(List *paths, List *pathkeys, Relids required_outer, double fraction)
{
	return cheapest_path_for_pathkeys(paths, pathkeys, required_outer, [fraction](Path *held, Path *path) {
		return compare_fractional_path_costs(held, path, fraction);
	});
}

void
initialize_mergeclause_eclasses(PlannerInfo *root, RestrictInfo *restrictinfo)
{
	Expr	   *clause = restrictinfo->clause;
	Oid			lefttype;
	Oid			righttype;
	const Oid	collation = reinterpret_cast<OpExpr *>(clause)->inputcollid;

	// The types come from the operator's declaration, not from its operands, whose own types may
	// differ where a binary-compatible value is passed.
	op_input_types(reinterpret_cast<OpExpr *>(clause)->opno, &lefttype, &righttype);
	restrictinfo->left_equivalence_class = get_eclass_for_sort_expr(
		root, reinterpret_cast<Expr *>(get_leftop(clause)), restrictinfo->nullable_relids,
		restrictinfo->mergeopfamilies, lefttype, collation, 0, nullptr, true);
	restrictinfo->right_equivalence_class = get_eclass_for_sort_expr(
		root, reinterpret_cast<Expr *>(get_rightop(clause)), restrictinfo->nullable_relids,
		restrictinfo->mergeopfamilies, righttype, collation, 0, nullptr, true);
}

// Must run before the clause's classes are compared with others by pointer. It writes the topmost
// classes back into the clause, so later calls have less of the chain to follow.
void
update_mergeclause_eclasses(PlannerInfo *root, RestrictInfo *restrictinfo)
{
	(void) root;
	restrictinfo->left_equivalence_class = topmost_class(restrictinfo->left_equivalence_class);
	restrictinfo->right_equivalence_class = topmost_class(restrictinfo->right_equivalence_class);
}

// The clauses come out in the order of pathkeys, as a merge join needs them, and several clauses
// on one key are all taken. outer_is_left must already be set for the join at hand, because it
// decides which side's class is compared with the key.
List *
find_mergeclauses_for_pathkeys(PlannerInfo *root, List *pathkeys, bool outer_keys, List *restrictinfos)
{
	List	   *mergeclauses = NIL;
	const ListElement *i;

	foreach(i, restrictinfos)
		update_mergeclause_eclasses(root, static_cast<RestrictInfo *>(lfirst(i)));

	foreach(i, pathkeys)
	{
		const PathKey *pathkey = static_cast<const PathKey *>(lfirst(i));
		List	   *matched_restrictinfos = NIL;
		const ListElement *j;

		foreach(j, restrictinfos)
		{
			RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(j));
			EquivalenceClass *clause_ec;

			if (outer_keys)
				clause_ec = rinfo->outer_is_left ? rinfo->left_equivalence_class : rinfo->right_equivalence_class;
			else
				clause_ec = rinfo->outer_is_left ? rinfo->right_equivalence_class : rinfo->left_equivalence_class;
			if (clause_ec == pathkey->pk_eclass)
				matched_restrictinfos = lappend(matched_restrictinfos, rinfo);
		}

		/* A key without a clause ends the usable prefix. */
		if (matched_restrictinfos == NIL)
			break;
		mergeclauses = list_concat(mergeclauses, matched_restrictinfos);
	}
	return mergeclauses;
}

List *
select_outer_pathkeys_for_merge(PlannerInfo *root, List *mergeclauses, RelOptInfo *joinrel)
{
	if (mergeclauses == NIL)
		return NIL;

	const int	nClauses = length(mergeclauses);
	// Two parallel arrays, one entry per distinct outer class; there can be no more of these than
	// clauses.
	EquivalenceClass **ecs = palloc_array<EquivalenceClass *>(static_cast<size_t>(nClauses));
	int		   *scores = palloc_array<int>(static_cast<size_t>(nClauses));
	int			necs = 0;
	const ListElement *lc;

	foreach(lc, mergeclauses)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));
		EquivalenceClass *oeclass;
		EquivalenceClass *ieclass;

		update_mergeclause_eclasses(root, rinfo);
		mergeclause_classes(rinfo, &oeclass, &ieclass);

		bool		seen = false;

		for (int j = 0; j < necs; j++)
		{
			if (ecs[j] == oeclass)
			{
				seen = true;
				break;
			}
		}
		if (seen)
			continue;

		/* Members that later joins could still be merged on. */
		ecs[necs] = oeclass;
		// The more members lie outside this join, the more later joins might profit from the
		// order, so such classes are placed first.
		scores[necs] = eclass_members_outside(root, oeclass, joinrel->relids);
		necs++;
	}

	List	   *pathkeys = NIL;

	/* When the query's order is all on these classes, merging in that order may save a sort. */
	if (root->query_pathkeys != NIL)
	{
		bool		all_found = true;

		foreach(lc, root->query_pathkeys)
		{
			const PathKey *query_pathkey = static_cast<const PathKey *>(lfirst(lc));
			bool		found = false;

			for (int j = 0; j < necs; j++)
			{
				if (ecs[j] == query_pathkey->pk_eclass)
				{
					found = true;
					break;
				}
			}
			// One query key outside these classes is enough to give up on the query's order, as
			// the merge keys could not deliver it in full.
			if (!found)
			{
				all_found = false;
				break;
			}
		}
		if (all_found)
		{
			// Copied because keys are appended below, which must not alter the query's own list.
			pathkeys = list_copy(root->query_pathkeys);
			foreach(lc, root->query_pathkeys)
			{
				const PathKey *query_pathkey = static_cast<const PathKey *>(lfirst(lc));

				for (int j = 0; j < necs; j++)
				{
					// A score of -1 marks a class as already placed, so the loop below does not
					// add it again.
					if (ecs[j] == query_pathkey->pk_eclass)
						scores[j] = -1;
				}
			}
		}
	}

	// Adds the remaining classes by falling score, ties in clause order: scores 0, 2, 1 put the
	// second class first, then the third, then the first. The loop ends once every score is -1.
	for (;;)
	{
		int			best_j = -1;
		int			best_score = -1;

		for (int j = 0; j < necs; j++)
		{
			if (scores[j] > best_score)
			{
				best_j = j;
				best_score = scores[j];
			}
		}
		if (best_score < 0)
			break;
		EquivalenceClass *ec = ecs[best_j];

		scores[best_j] = -1;
		// The query has no say in these keys, so they get the defaults: the class's first family,
		// ascending, nulls last.
		pathkeys = lappend(pathkeys, canonical_pathkey(root, ec, lfirst_oid(list_head(ec->ec_opfamilies)),
														kStrategyLess, false));
	}

	pfree(ecs);
	pfree(scores);
	return pathkeys;
}

// Requires mergeclauses in the order of outer_pathkeys, with clauses on the same outer class next
// to each other. Each inner key copies family, direction and nulls order from its outer key, since
// a merge join reads both inputs in the same order.
List *
make_inner_pathkeys_for_merge(PlannerInfo *root, List *mergeclauses, List *outer_pathkeys)
{
	List	   *pathkeys = NIL;
	EquivalenceClass *lastoeclass = nullptr;
	PathKey    *opathkey = nullptr;
	const ListElement *lop = list_head(outer_pathkeys);
	const ListElement *lc;

	foreach(lc, mergeclauses)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));
		EquivalenceClass *oeclass;
		EquivalenceClass *ieclass;

		update_mergeclause_eclasses(root, rinfo);
		mergeclause_classes(rinfo, &oeclass, &ieclass);

		// The outer key advances only when the outer class changes. For a.x = b.y AND a.x = b.z
		// both clauses use the outer key on x, and the inner side is sorted by (y, z).
		if (oeclass != lastoeclass)
		{
			if (lop == nullptr)
				elog(ERROR, "too few pathkeys for mergeclauses");
			opathkey = static_cast<PathKey *>(lfirst(lop));
			lop = lnext(lop);
			lastoeclass = opathkey->pk_eclass;
			if (oeclass != lastoeclass)
				elog(ERROR, "outer pathkeys do not match mergeclause");
		}

		PathKey    *pathkey = ieclass == oeclass
			? opathkey
			: canonical_pathkey(root, ieclass, opathkey->pk_opfamily, opathkey->pk_strategy,
								opathkey->pk_nulls_first);

		// Two clauses may share an inner class, in which case one key serves both and the result
		// is shorter than mergeclauses.
		if (!pathkey_is_redundant(pathkey, pathkeys))
			pathkeys = lappend(pathkeys, pathkey);
	}
	return pathkeys;
}

// A cheap test made without any keys at hand: if it is false, truncate_useless_pathkeys would
// return NIL for whatever order is offered.
bool
has_useful_pathkeys(PlannerInfo *root, RelOptInfo *rel)
{
	return rel->joininfo != NIL || rel->has_eclass_joins || root->query_pathkeys != NIL;
}

List *
truncate_useless_pathkeys(PlannerInfo *root, RelOptInfo *rel, List *pathkeys)
{
	// Both counts measure leading parts of the same list, so the larger one covers the needs of
	// both.
	const int	nuseful = std::max(pathkeys_useful_for_merging(root, rel, pathkeys),
								   pathkeys_useful_for_ordering(root, pathkeys));

	if (nuseful == 0)
		return NIL;
	// The caller may get its own list back, so the result must not be modified in place.
	if (nuseful == length(pathkeys))
		return pathkeys;
	// list_truncate changes its argument, and the list passed in may still belong to a path.
	return list_truncate(list_copy(pathkeys), nuseful);
}

List *
build_join_pathkeys(PlannerInfo *root, RelOptInfo *joinrel, JoinType jointype, List *outer_pathkeys)
{
	/* Null-extended outer rows interrupt the outer side's order. */
	if (jointype == JOIN_FULL || jointype == JOIN_RIGHT)
		return NIL;
	// A key that served only for a join already done within joinrel is of no further use and is
	// cut off here. Otherwise paths would be told apart by an order that nothing above needs.
	return truncate_useless_pathkeys(root, joinrel, outer_pathkeys);
}
