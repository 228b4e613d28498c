/*
 * relnode.cpp
 *	  The relation records of a query level: the base-relation arrays, the
 *	  join-relation list and its hash index, the target and clause lists of
 *	  join relations, the parameterisation records and the walk from an
 *	  inheritance child to its parents.
 */
#include "vortaq.h"

#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/placeholder.h"
#include "optimizer/plancat.h"
#include "optimizer/restrictinfo.h"
#include "utils/elog.h"
#include "utils/hsearch.h"

namespace
{

/* Join relations before the list gets its hash index. */
constexpr int kJoinRelListScanLimit = 32;

/* An entry of the join-relation hash index; the key comes first. */
struct JoinRelHashEntry
{
	// The key holds the set pointer itself, shared with the join relation, so a relation's relids
	// must not be changed or freed while the index exists.
	Relids		join_relids;
	RelOptInfo *join_rel;
};

/* Builds the hash index over the join relations built so far. */
void
index_join_rel_list(PlannerInfo *root)
{
	DynaHashControl ctl = {};

	// The key is only a pointer wide, so hashing and matching must look through it at the set
	// members; comparing the raw bytes would miss an equal set stored at another address.
	ctl.key_size = sizeof(Relids);
	ctl.entry_size = sizeof(JoinRelHashEntry);
	ctl.hash = bitmap_hash;
	ctl.match = bitmap_match;
	ctl.context = CurrentMemoryContext;
	DynaHashTable *table = hash_create("JoinRelHashTable", 256, &ctl,
									   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION |
									   DHC_COMPARE_FUNCTION | DHC_MEMORY_CONTEXT);
	ListElement *lc;

	// Relations already in the list must all be entered here, because find_join_rel stops scanning
	// the list once the index exists.
	foreach(lc, root->join_rel_list)
	{
		RelOptInfo *rel = static_cast<RelOptInfo *>(lfirst(lc));
		bool		found;
		auto	   *entry = static_cast<JoinRelHashEntry *>(
			hash_search(table, &rel->relids, HASH_ACTION_ENTER, &found));

		entry->join_rel = rel;
	}
	root->join_rel_index = table;
}

/*
 * Adds to result, once each, the clauses of joininfo_list that the join of
 * joinrelids can evaluate (evaluable) or that still need relations outside
 * it (!evaluable).
 */
List *
collect_joinrel_clauses(Relids joinrelids, List *joininfo_list, List *result, bool evaluable)
{
	ListElement *lc;

	foreach(lc, joininfo_list)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		// With joinrelids {1,2}, a clause requiring {1,2} is taken when evaluable is true, and one
		// requiring {1,3} when it is false. A clause found in the joininfo of both inputs is the
		// same RestrictInfo, so comparing pointers is enough to add it once.
		if (bms_is_subset(rinfo->required_relids, joinrelids) == evaluable)
			result = list_append_unique_ptr(result, rinfo);
	}
	return result;
}

// Gathers what this particular pair of inputs must check at the join: clauses that become
// evaluable here, followed by the equalities derived from equivalence classes. The result depends
// on how the relids are split between outer and inner, so it is rebuilt for each pair and not
// stored in joinrel.
List *
make_joinrel_restrictlist(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *outer_rel,
						  RelOptInfo *inner_rel)
{
	List	   *result = collect_joinrel_clauses(joinrel->relids, outer_rel->joininfo, NIL, true);

	result = collect_joinrel_clauses(joinrel->relids, inner_rel->joininfo, result, true);
	return list_concat(result, generate_join_implied_equalities(root, joinrel->relids,
																outer_rel->relids, inner_rel));
}

// Carries upwards the clauses that still need a relation outside the join. It is the complement of
// make_joinrel_restrictlist: each input clause goes either to the restriction list or to joininfo,
// by the same subset test.
void
make_joinrel_joininfo(RelOptInfo *joinrel, RelOptInfo *outer_rel, RelOptInfo *inner_rel)
{
	joinrel->joininfo = collect_joinrel_clauses(joinrel->relids, outer_rel->joininfo,
												joinrel->joininfo, false);
	joinrel->joininfo = collect_joinrel_clauses(joinrel->relids, inner_rel->joininfo,
												joinrel->joininfo, false);
}

// Looks for an existing record with the same required-outer set, compared by members. The getters
// below call it before making a record, so that paths of one relation with equal parameterisation
// share one record and one row estimate.
ParamPathInfo *
find_param_path_info(RelOptInfo *rel, Relids required_outer)
{
	ListElement *lc;

	foreach(lc, rel->ppilist)
	{
		ParamPathInfo *ppi = static_cast<ParamPathInfo *>(lfirst(lc));

		if (bms_equal(ppi->ppi_req_outer, required_outer))
			return ppi;
	}
	return nullptr;
}

/* The relations a path and its required-outer set stand for, or empty when unparameterised. */
Relids
path_and_required_outer(Path *path)
{
	// The empty result makes join_clause_is_movable_into fail for any clause, so an
	// unparameterised input is never taken to have enforced a join clause already.
	if (path->parameterization == nullptr)
		return nullptr;
	return bms_union(path->parent_rel->relids, path->parameterization->ppi_req_outer);
}

}							/* namespace */

/* Appends a join relation to the list, to its hash index and to the current search level. */
void
add_join_rel(PlannerInfo *root, RelOptInfo *joinrel)
{
	root->join_rel_list = lappend(root->join_rel_list, joinrel);
	// Before the index exists the list alone is enough, since index_join_rel_list later picks up
	// what was appended. Afterwards both must be updated together or lookups would miss the new
	// relation.
	if (root->join_rel_index != nullptr)
	{
		bool		found;
		auto	   *entry = static_cast<JoinRelHashEntry *>(
			hash_search(root->join_rel_index, &joinrel->relids, HASH_ACTION_ENTER, &found));

		entry->join_rel = joinrel;
	}
	if (root->join_rel_levels != nullptr)
		root->join_rel_levels[root->join_cur_level] =
			lappend(root->join_rel_levels[root->join_cur_level], joinrel);
}

// Sizes the arrays so that range table indexes, which start at 1, can be used directly: three
// entries give size 4, with slot 0 left null. It must run before build_simple_rel, which checks
// its relid against this size and reads the range table entry from here.
void
setup_simple_rel_arrays(PlannerInfo *root)
{
	const int	size = length(root->parse->rtable) + 1;
	ListElement *lc;
	int			rti = 1;

	root->base_rel_array_size = size;
	root->base_rel_array = palloc0_array<RelOptInfo *>(size);
	root->range_entry_array = palloc0_array<RangeTblEntry *>(size);
	foreach(lc, root->parse->rtable)
		root->range_entry_array[rti++] = static_cast<RangeTblEntry *>(lfirst(lc));
}

// Creates the record of one range table entry and, for an inheritance parent, of its children by
// recursion. A relid out of range, or one already built, raises an error.
RelOptInfo *
build_simple_rel(PlannerInfo *root, int relid, RelOptKind reloptkind)
{
	if (relid <= 0 || relid >= root->base_rel_array_size)
		elog(ERROR, "no relation entry for relid %d", relid);
	if (root->base_rel_array[relid] != nullptr)
		elog(ERROR, "rel %d already exists", relid);

	RangeTblEntry *rte = root->range_entry_array[relid];
	RelOptInfo *rel = makeNode(RelOptInfo);

	rel->reloptkind = reloptkind;
	rel->relids = bms_make_singleton(relid);
	rel->consider_startup = root->tuple_fraction > 0;
	rel->consider_param_startup = false;
	rel->relid = static_cast<uint32>(relid);
	rel->rtekind = rte->rtekind;

	switch (rte->rtekind)
	{
		case RTE_RELATION:
			get_relation_info(root, rte->relid, rte->inh, rel);
			break;
		case RTE_SUBQUERY:
		case RTE_FUNCTION:
		case RTE_VALUES:
		case RTE_CTE:
			{
				const int	ncols = length(rte->eref->colnames);

				// Attribute numbers run from 0 to ncols, hence the extra element in both arrays:
				// three columns need four slots, and slot 0 belongs to attribute 0.
				rel->min_attr = 0;
				rel->max_attr = static_cast<int16>(ncols);
				rel->attr_needed_by = palloc0_array<Relids>(ncols + 1);
				rel->attr_width_est = palloc0_array<int32>(ncols + 1);
			}
			break;
		default:
			elog(ERROR, "unrecognized RTE kind: %d", static_cast<int>(rte->rtekind));
			break;
	}

	// The relation is registered before its children are built, so a relid reached a second time
	// during the recursion hits the duplicate check above.
	root->base_rel_array[relid] = rel;

	/* The members of an inheritance set follow their parent. */
	if (rte->inh)
	{
		ListElement *lc;

		foreach(lc, root->append_rel_list)
		{
			AppendRelInfo *appinfo = static_cast<AppendRelInfo *>(lfirst(lc));

			// Only direct children match here. A child whose own entry has inh set builds its
			// children in the nested call, so deeper levels are covered too.
			if (appinfo->parent_relid == static_cast<uint32>(relid))
				(void) build_simple_rel(root, static_cast<int>(appinfo->child_relid),
										RELOPT_OTHER_MEMBER_REL);
		}
	}
	return rel;
}

// Never returns null: slot 0, an index past the end and a slot not yet built all end in the error,
// so callers use the result unchecked.
RelOptInfo *
find_base_rel(PlannerInfo *root, int relid)
{
	if (relid > 0 && relid < root->base_rel_array_size)
	{
		RelOptInfo *rel = root->base_rel_array[relid];

		if (rel != nullptr)
			return rel;
	}
	elog(ERROR, "no relation entry for relid %d", relid);
	__builtin_unreachable();
}

// Finds a join relation by the members of its set, and returns null when that join has not been
// built yet.
RelOptInfo *
find_join_rel(PlannerInfo *root, Relids relids)
{
	// The index is made lazily, on the first lookup with at least 33 relations in the list. Up to
	// 32, a scan of the list serves.
	if (root->join_rel_index == nullptr && length(root->join_rel_list) > kJoinRelListScanLimit)
		index_join_rel_list(root);

	if (root->join_rel_index != nullptr)
	{
		bool		found;
		auto	   *entry = static_cast<JoinRelHashEntry *>(
			hash_search(root->join_rel_index, &relids, HASH_ACTION_FIND, &found));

		return entry != nullptr ? entry->join_rel : nullptr;
	}

	ListElement *lc;

	foreach(lc, root->join_rel_list)
	{
		RelOptInfo *rel = static_cast<RelOptInfo *>(lfirst(lc));

		if (bms_equal(rel->relids, relids))
			return rel;
	}
	return nullptr;
}

// Computes the relations that any path of the join must take as parameters because its inputs
// refer to them laterally.
Relids
min_join_parameterization(PlannerInfo *root, Relids joinrelids, RelOptInfo *outer_rel,
						  RelOptInfo *inner_rel)
{
	(void) root;
	Relids		result = bms_union(outer_rel->lateral_relids, inner_rel->lateral_relids);

	// References satisfied inside the join drop out. If the outer side {1} needs {3} and the inner
	// side {2} needs {1}, the union {1,3} less {1,2} leaves {3}. The union is a fresh set, so
	// deleting from it leaves the inputs' lateral_relids untouched.
	result = bms_del_members(result, joinrelids);
	if (bms_is_empty(result))
		return nullptr;
	return result;
}

/*
 * Whether a join of joinrelids needs the slot-th column of baserel for a
 * class whose joins pair first members: the class has a relation outside
 * the join and no member before the column within it.
 */
namespace
{

bool
needed_as_first_member(const RelOptInfo *baserel, int slot, Relids joinrelids)
{
	const ListElement *lc;

	foreach(lc, baserel->first_member_needs)
	{
		const auto *need = static_cast<const VqFirstMemberNeed *>(lfirst(lc));

		// Take a class over {1,2,3} and a need for a column of 2 with earlier set {1}. The join
		// {2,3} must keep the column, as 1 is outside and no earlier member is present; the join
		// {1,2} need not, because the member from 1 comes first.
		if (need->slot == slot && !bms_overlap(need->earlier, joinrelids) &&
			!bms_is_subset(need->ec->ec_relids, joinrelids))
			return true;
	}
	return false;
}

}								/* namespace */

// Passes on the columns of one input that are still wanted above the join and adds their widths to
// joinrel->width. It is called once per input, so both the list and the width accumulate.
void
build_joinrel_tlist(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *input_rel)
{
	ListElement *lc;

	foreach(lc, input_rel->reltargetlist)
	{
		Node	   *node = static_cast<Node *>(lfirst(lc));

		/* Placeholders are added by add_placeholders_to_joinrel. */
		if (IsA(node, PlaceHolderVar))
			continue;
		if (!IsA(node, Var))
			elog(ERROR, "unexpected node type in reltargetlist: %d", static_cast<int>(nodeTag(node)));

		Var		   *var = reinterpret_cast<Var *>(node);
		RelOptInfo *baserel = find_base_rel(root, static_cast<int>(var->varno));
		// The per-column arrays start at min_attr, so the attribute number has to be shifted
		// before it can index them.
		const int	ndx = var->varattno - baserel->min_attr;

		// A column needed by {1,2,4} survives the join {1,2} because of 4, while one needed only
		// by {2} is dropped once 1 and 2 are joined.
		if (bms_nonempty_difference(baserel->attr_needed_by[ndx], joinrel->relids) ||
			needed_as_first_member(baserel, ndx, joinrel->relids))
		{
			joinrel->reltargetlist = lappend(joinrel->reltargetlist, var);
			joinrel->width += baserel->attr_width_est[ndx];
		}
	}
}

// Returns the one record for this set of relations, building it on first request. Whichever pair
// of inputs arrives first determines the target list order and the size estimate; later pairs only
// get their own restriction list.
RelOptInfo *
build_join_rel(PlannerInfo *root, Relids joinrelids, RelOptInfo *outer_rel, RelOptInfo *inner_rel,
			   SpecialJoinInfo *sjinfo, List **restrictlist_out)
{
	RelOptInfo *joinrel = find_join_rel(root, joinrelids);

	if (joinrel != nullptr)
	{
		/* The same relation, but the clauses depend on this pair of inputs. */
		if (restrictlist_out != nullptr)
			*restrictlist_out = make_joinrel_restrictlist(root, joinrel, outer_rel, inner_rel);
		return joinrel;
	}

	joinrel = makeNode(RelOptInfo);
	joinrel->reloptkind = RELOPT_JOINREL;
	// The set is copied because the record, and the hash key taken from it, outlive the caller's
	// use of joinrelids.
	joinrel->relids = bms_copy(joinrelids);
	joinrel->consider_startup = root->tuple_fraction > 0;
	joinrel->consider_param_startup = false;
	joinrel->rtekind = RTE_JOIN;
	// Zero marks a relation without a slot in base_rel_array; find_base_rel rejects it.
	joinrel->relid = 0;
	joinrel->lateral_relids = min_join_parameterization(root, joinrel->relids, outer_rel, inner_rel);

	build_joinrel_tlist(root, joinrel, outer_rel);
	build_joinrel_tlist(root, joinrel, inner_rel);
	add_placeholders_to_joinrel(root, joinrel);

	// Built even when the caller wants no list, since the size estimate below needs these clauses.
	List	   *restrictlist = make_joinrel_restrictlist(root, joinrel, outer_rel, inner_rel);

	if (restrictlist_out != nullptr)
		*restrictlist_out = restrictlist;
	make_joinrel_joininfo(joinrel, outer_rel, inner_rel);

	joinrel->has_eclass_joins = has_relevant_eclass_joinclause(root, joinrel);
	set_joinrel_size_estimates(root, joinrel, outer_rel, inner_rel, sjinfo, restrictlist);

	// Registered last, so that a lookup can only find a relation whose target list, clauses and
	// size are filled in.
	add_join_rel(root, joinrel);
	return joinrel;
}

// Finds the link from a child to its direct parent. Calling it for a relation that is no
// inheritance child raises an error, so the walks below test reloptkind first.
AppendRelInfo *
find_childrel_appendrelinfo(PlannerInfo *root, RelOptInfo *rel)
{
	ListElement *lc;

	foreach(lc, root->append_rel_list)
	{
		AppendRelInfo *appinfo = static_cast<AppendRelInfo *>(lfirst(lc));

		if (appinfo->child_relid == rel->relid)
			return appinfo;
	}
	elog(ERROR, "child rel %d not found in append_rel_list", static_cast<int>(rel->relid));
	__builtin_unreachable();
}

// Climbs one parent per step until the relation is no longer a member of another: with 5 under 3
// and 3 under 1, it returns 1. A relation that is not a child is returned as it is.
RelOptInfo *
find_childrel_top_parent(PlannerInfo *root, RelOptInfo *rel)
{
	while (rel->reloptkind == RELOPT_OTHER_MEMBER_REL)
	{
		AppendRelInfo *appinfo = find_childrel_appendrelinfo(root, rel);

		rel = find_base_rel(root, static_cast<int>(appinfo->parent_relid));
	}
	return rel;
}

// Makes the same climb but collects each parent passed, without the starting relation: 5 under 3
// under 1 gives {1,3}, and a relation that is not a child gives the empty set.
Relids
find_childrel_parents(PlannerInfo *root, RelOptInfo *rel)
{
	Relids		result = nullptr;

	while (rel->reloptkind == RELOPT_OTHER_MEMBER_REL)
	{
		AppendRelInfo *appinfo = find_childrel_appendrelinfo(root, rel);

		result = bms_add_member(result, static_cast<int>(appinfo->parent_relid));
		rel = find_base_rel(root, static_cast<int>(appinfo->parent_relid));
	}
	return result;
}

// Returns the shared record for scans of baserel that receive values from required_outer, or null
// for an unparameterised scan. The record holds the join clauses the scan itself must enforce and
// the row count after applying them.
ParamPathInfo *
get_baserel_parampathinfo(PlannerInfo *root, RelOptInfo *baserel, Relids required_outer)
{
	if (bms_is_empty(required_outer))
		return nullptr;

	ParamPathInfo *ppi = find_param_path_info(baserel, required_outer);

	if (ppi != nullptr)
		return ppi;

	/* kept in the relation, so made where the relation lives, not in a join search's context */
	MemoryContext oldcontext = SwitchToMemoryContext(root->planner_context);
	Relids		joinrelids = bms_union(baserel->relids, required_outer);
	List	   *pclauses = NIL;
	ListElement *lc;

	foreach(lc, baserel->joininfo)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		// For baserel {1} and required_outer {2}, a clause over {1,2} is taken, while one over
		// {1,2,3} is left because 3 is not available to the scan.
		if (join_clause_is_movable_into(rinfo, baserel->relids, joinrelids))
			pclauses = lappend(pclauses, rinfo);
	}
	pclauses = list_concat(pclauses, generate_join_implied_equalities(root, joinrelids,
																	  required_outer, baserel));

	ppi = makeNode(ParamPathInfo);
	ppi->ppi_req_outer = bms_copy(required_outer);
	ppi->ppi_rows = get_parameterized_baserel_size(root, baserel, pclauses);
	ppi->ppi_clauses = pclauses;
	baserel->ppilist = lappend(baserel->ppilist, ppi);
	SwitchToMemoryContext(oldcontext);
	return ppi;
}

// Works out which clauses a parameterised join must check itself and finds or makes its
// parameterisation record. *restrict_clauses is both input and output: it must hold the join's
// ordinary restriction list on entry, and is left alone when required_outer is empty.
ParamPathInfo *
get_joinrel_parampathinfo(PlannerInfo *root, RelOptInfo *joinrel, Path *outer_path,
						  Path *inner_path, SpecialJoinInfo *sjinfo, Relids required_outer,
						  List **restrict_clauses)
{
	if (bms_is_empty(required_outer))
		return nullptr;

	Relids		join_and_req = bms_union(joinrel->relids, required_outer);
	Relids		outer_and_req = path_and_required_outer(outer_path);
	Relids		inner_and_req = path_and_required_outer(inner_path);
	Relids		outer_relids = outer_path->parent_rel->relids;
	Relids		inner_relids = inner_path->parent_rel->relids;
	List	   *pclauses = NIL;
	ListElement *lc;

	foreach(lc, joinrel->joininfo)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		// A clause is added only if neither input path has already applied it. For the join {1,2}
		// with required {3}, a clause over {1,3} is skipped when the path on 1 is itself
		// parameterised by 3, and is enforced here when that path is unparameterised.
		if (join_clause_is_movable_into(rinfo, joinrel->relids, join_and_req) &&
			!join_clause_is_movable_into(rinfo, outer_relids, outer_and_req) &&
			!join_clause_is_movable_into(rinfo, inner_relids, inner_and_req))
			pclauses = lappend(pclauses, rinfo);
	}

	List	   *eclauses = generate_join_implied_equalities(root, join_and_req, required_outer,
															 joinrel);

	foreach(lc, eclauses)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		// The derived equalities were generated for this very join, so only the two tests against
		// the inputs remain.
		if (!join_clause_is_movable_into(rinfo, outer_relids, outer_and_req) &&
			!join_clause_is_movable_into(rinfo, inner_relids, inner_and_req))
			pclauses = lappend(pclauses, rinfo);
	}

	/* The join enforces these clauses itself; they go out through the restriction list. */
	*restrict_clauses = list_concat(pclauses, *restrict_clauses);

	// The lookup comes after the clause list is extended, because the clauses depend on the input
	// paths and are needed even when the record already exists.
	ParamPathInfo *ppi = find_param_path_info(joinrel, required_outer);

	if (ppi != nullptr)
		return ppi;

	ppi = makeNode(ParamPathInfo);
	ppi->ppi_req_outer = required_outer;
	ppi->ppi_rows = get_parameterized_joinrel_size(root, joinrel, outer_path->rows,
												   inner_path->rows, sjinfo, *restrict_clauses);
	// Empty because the set of clauses varies with the input paths and cannot be kept in a record
	// shared by all of them.
	ppi->ppi_clauses = NIL;
	joinrel->ppilist = lappend(joinrel->ppilist, ppi);
	return ppi;
}

// Gives an append relation a record that only identifies the parameterisation. The required_outer
// set is stored without a copy, so it must stay unchanged as long as the record is in use.
ParamPathInfo *
get_appendrel_parampathinfo(RelOptInfo *appendrel, Relids required_outer)
{
	if (bms_is_empty(required_outer))
		return nullptr;

	ParamPathInfo *ppi = find_param_path_info(appendrel, required_outer);

	if (ppi != nullptr)
		return ppi;

	ppi = makeNode(ParamPathInfo);
	ppi->ppi_req_outer = required_outer;
	// Neither rows nor clauses are worked out at this level; the zero is not an estimate.
	ppi->ppi_rows = 0;
	ppi->ppi_clauses = NIL;
	appendrel->ppilist = lappend(appendrel->ppilist, ppi);
	return ppi;
}
