/*
 * joinrels.cpp
 *	  The exhaustive join search: join relations built level by level from
 *	  the initial relations of a join list, the tests of which pairs are
 *	  worth joining, and the legality of a join under the outer, semi, anti
 *	  and full joins and the lateral references of the query.
 */
#include "vortaq.h"

#include <utility>

#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "optimizer/pathnode.h"
#include "nodes/memnodes.h"
#include "optimizer/paths.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "vq_datum.h"

namespace
{

/* What the legality test found: the special join the pair completes, and how. */
struct VqJoinMatch
{
	SpecialJoinInfo *sjinfo = nullptr;
	bool		reversed = false;
	bool		unique_ified = false;
};

bool
restrictions_always_false(List *restrictlist, bool only_pushed_down)
{
	ListElement *lc;

	foreach(lc, restrictlist)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		if (only_pushed_down && !rinfo->is_pushed_down)
			continue;
		if (rinfo->clause != nullptr && IsA(rinfo->clause, Const))
		{
			Const	   *con = reinterpret_cast<Const *>(rinfo->clause);

			if (con->constisnull || !DatumGetBool(con->constvalue))
				return true;
		}
	}
	return false;
}

/* Joins of a relation are constrained by lateral references, placeholders or special joins. */
bool
rel_has_join_restriction(PlannerInfo *root, RelOptInfo *rel)
{
	if (!bms_is_empty(rel->lateral_relids) || !bms_is_empty(rel->lateral_referencers))
		return true;

	ListElement *lc;

	foreach(lc, root->placeholder_list)
	{
		PlaceHolderInfo *phinfo = static_cast<PlaceHolderInfo *>(lfirst(lc));

		if (bms_is_subset(rel->relids, phinfo->ph_eval_at) && !bms_equal(rel->relids, phinfo->ph_eval_at))
			return true;
	}
	foreach(lc, root->join_info_list)
	{
		SpecialJoinInfo *sjinfo = static_cast<SpecialJoinInfo *>(lfirst(lc));

		if (sjinfo->jointype == JOIN_FULL)
			continue;
		if (bms_is_subset(sjinfo->min_lefthand, rel->relids) && bms_is_subset(sjinfo->min_righthand, rel->relids))
			continue;
		if (bms_overlap(sjinfo->min_lefthand, rel->relids) || bms_overlap(sjinfo->min_righthand, rel->relids))
			return true;
	}
	return false;
}

bool
rel_wants_clause_partners(PlannerInfo *root, RelOptInfo *rel)
{
	return rel->joininfo != NIL || rel->has_eclass_joins || rel_has_join_restriction(root, rel);
}

bool
join_allowed(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2, Relids joinrelids, VqJoinMatch *match);

/* Some initial relation joins rel legally through a join clause. */
bool
rel_has_legal_join_clause(PlannerInfo *root, RelOptInfo *rel)
{
	ListElement *lc;

	foreach(lc, root->initial_join_items)
	{
		RelOptInfo *other = static_cast<RelOptInfo *>(lfirst(lc));

		if (bms_overlap(rel->relids, other->relids) || !have_relevant_joinclause(root, rel, other))
			continue;

		Relids		joinrelids = bms_union(rel->relids, other->relids);
		VqJoinMatch match;
		const bool	legal = join_allowed(root, rel, other, joinrelids, &match);

		bms_free(joinrelids);
		if (legal)
			return true;
	}
	return false;
}

/* Closes joinrelids under the special joins whose lower side it touches. */
Relids
close_under_special_joins(PlannerInfo *root, Relids joinrelids)
{
	Relids		join_plus = bms_copy(joinrelids);
	bool		changed;

	do
	{
		changed = false;

		ListElement *lc;

		foreach(lc, root->join_info_list)
		{
			SpecialJoinInfo *sjinfo = static_cast<SpecialJoinInfo *>(lfirst(lc));

			if (bms_overlap(sjinfo->min_lefthand, join_plus) && !bms_is_subset(sjinfo->min_righthand, join_plus))
			{
				join_plus = bms_add_members(join_plus, sjinfo->min_righthand);
				changed = true;
			}
			if (sjinfo->jointype == JOIN_FULL && bms_overlap(sjinfo->min_righthand, join_plus) &&
				!bms_is_subset(sjinfo->min_lefthand, join_plus))
			{
				join_plus = bms_add_members(join_plus, sjinfo->min_lefthand);
				changed = true;
			}
		}
	} while (changed);
	return join_plus;
}

/* Some lateral reference has its users inside users and its providers inside providers. */
bool
direct_lateral_reference(PlannerInfo *root, RelOptInfo *providers, RelOptInfo *users)
{
	ListElement *lc;

	foreach(lc, root->lateral_info_list)
	{
		LateralJoinInfo *ljinfo = static_cast<LateralJoinInfo *>(lfirst(lc));

		if (bms_is_subset(ljinfo->lateral_rhs, users->relids) &&
			bms_is_subset(ljinfo->lateral_lhs, providers->relids))
			return true;
	}
	return false;
}

bool
record_match(VqJoinMatch *match, SpecialJoinInfo *sjinfo, bool reversed, bool unique_ified)
{
	if (match->sjinfo != nullptr)
		return false;
	match->sjinfo = sjinfo;
	match->reversed = reversed;
	match->unique_ified = unique_ified;
	return true;
}

bool
semi_inner_unique(PlannerInfo *root, RelOptInfo *inner, SpecialJoinInfo *sjinfo)
{
	return sjinfo->jointype == JOIN_SEMI && bms_equal(sjinfo->syn_righthand, inner->relids) &&
		create_unique_path(root, inner, inner->cheapest_total_path, sjinfo) != nullptr;
}

bool
join_allowed(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2, Relids joinrelids, VqJoinMatch *match)
{
	bool		must_be_leftjoin = false;
	ListElement *lc;

	*match = VqJoinMatch{};
	foreach(lc, root->join_info_list)
	{
		SpecialJoinInfo *sjinfo = static_cast<SpecialJoinInfo *>(lfirst(lc));

		if (!bms_overlap(sjinfo->min_righthand, joinrelids) || bms_is_subset(joinrelids, sjinfo->min_righthand))
			continue;
		if (bms_is_subset(sjinfo->min_lefthand, rel1->relids) && bms_is_subset(sjinfo->min_righthand, rel1->relids))
			continue;
		if (bms_is_subset(sjinfo->min_lefthand, rel2->relids) && bms_is_subset(sjinfo->min_righthand, rel2->relids))
			continue;
		if (sjinfo->jointype == JOIN_SEMI &&
			((bms_is_subset(sjinfo->syn_righthand, rel1->relids) && !bms_equal(sjinfo->syn_righthand, rel1->relids)) ||
			 (bms_is_subset(sjinfo->syn_righthand, rel2->relids) && !bms_equal(sjinfo->syn_righthand, rel2->relids))))
			continue;

		if (bms_is_subset(sjinfo->min_lefthand, rel1->relids) && bms_is_subset(sjinfo->min_righthand, rel2->relids))
		{
			if (!record_match(match, sjinfo, false, false))
				return false;
		}
		else if (bms_is_subset(sjinfo->min_lefthand, rel2->relids) &&
				 bms_is_subset(sjinfo->min_righthand, rel1->relids))
		{
			if (!record_match(match, sjinfo, true, false))
				return false;
		}
		else if (semi_inner_unique(root, rel2, sjinfo))
		{
			if (!record_match(match, sjinfo, false, true))
				return false;
		}
		else if (semi_inner_unique(root, rel1, sjinfo))
		{
			if (!record_match(match, sjinfo, true, true))
				return false;
		}
		else if (bms_overlap(rel1->relids, sjinfo->min_righthand) && bms_overlap(rel2->relids, sjinfo->min_righthand))
		{
			/* part of building the special join's inner side */
		}
		else
		{
			if (sjinfo->jointype != JOIN_LEFT || bms_overlap(joinrelids, sjinfo->min_lefthand))
				return false;
			must_be_leftjoin = true;
		}
	}

	if (must_be_leftjoin &&
		(match->sjinfo == nullptr || match->sjinfo->jointype != JOIN_LEFT || !match->sjinfo->lhs_strict))
		return false;

	if (root->hasLateralRTEs)
	{
		const bool	forward = bms_overlap(rel2->lateral_relids, rel1->relids);
		const bool	backward = bms_overlap(rel1->lateral_relids, rel2->relids);

		if (forward && backward)
			return false;
		if (forward)
		{
			if (match->sjinfo != nullptr &&
				(match->reversed || match->unique_ified || match->sjinfo->jointype == JOIN_FULL))
				return false;
			if (!direct_lateral_reference(root, rel1, rel2))
				return false;
			if (have_dangerous_phv(root, rel1->relids, rel2->lateral_relids))
				return false;
		}
		else if (backward)
		{
			if (match->sjinfo != nullptr &&
				(!match->reversed || match->unique_ified || match->sjinfo->jointype == JOIN_FULL))
				return false;
			if (!direct_lateral_reference(root, rel2, rel1))
				return false;
			if (have_dangerous_phv(root, rel2->relids, rel1->lateral_relids))
				return false;
		}

		Relids		min_param = min_join_parameterization(root, joinrelids, rel1, rel2);

		if (!bms_is_empty(min_param))
		{
			Relids		join_plus = close_under_special_joins(root, joinrelids);
			const bool	conflict = bms_overlap(join_plus, min_param);

			bms_free(join_plus);
			if (conflict)
				return false;
		}
	}
	return true;
}

/* rows 0, the path list replaced by the empty append path, in the relation's own memory context. */
void
mark_rel_empty(RelOptInfo *rel)
{
	if (rel_is_empty(rel))
		return;

	MemoryContext oldcontext = SwitchToMemoryContext(GetMemoryChunkContext(rel));

	rel->rows = 0;
	rel->pathlist = NIL;
	add_path(rel, reinterpret_cast<Path *>(create_append_path(rel, NIL, nullptr)));
	set_cheapest(rel);
	SwitchToMemoryContext(oldcontext);
}

/* Both orientations of an inner (or unique-ified) join unless something is empty or false. */
void
add_paths_both_ways(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *rel1, RelOptInfo *rel2, JoinType type12,
					JoinType type21, SpecialJoinInfo *sjinfo, List *restrictlist)
{
	if (rel_is_empty(rel1) || rel_is_empty(rel2) || restrictions_always_false(restrictlist, false))
	{
		mark_rel_empty(joinrel);
		return;
	}
	add_paths_to_joinrel(root, joinrel, rel1, rel2, type12, sjinfo, restrictlist);
	add_paths_to_joinrel(root, joinrel, rel2, rel1, type21, sjinfo, restrictlist);
}

void
populate_joinrel(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *rel1, RelOptInfo *rel2,
				 SpecialJoinInfo *sjinfo, List *restrictlist)
{
	switch (sjinfo->jointype)
	{
		case JOIN_INNER:
			add_paths_both_ways(root, joinrel, rel1, rel2, JOIN_INNER, JOIN_INNER, sjinfo, restrictlist);
			break;
		case JOIN_LEFT:
		case JOIN_ANTI:
			if (rel_is_empty(rel1) || restrictions_always_false(restrictlist, true))
			{
				mark_rel_empty(joinrel);
				break;
			}
			if (restrictions_always_false(restrictlist, false) && bms_is_subset(rel2->relids, sjinfo->syn_righthand))
				mark_rel_empty(rel2);
			add_paths_to_joinrel(root, joinrel, rel1, rel2, sjinfo->jointype, sjinfo, restrictlist);
			if (sjinfo->jointype == JOIN_LEFT)
				add_paths_to_joinrel(root, joinrel, rel2, rel1, JOIN_RIGHT, sjinfo, restrictlist);
			break;
		case JOIN_FULL:
			if ((rel_is_empty(rel1) && rel_is_empty(rel2)) || restrictions_always_false(restrictlist, true))
			{
				mark_rel_empty(joinrel);
				break;
			}
			add_paths_to_joinrel(root, joinrel, rel1, rel2, JOIN_FULL, sjinfo, restrictlist);
			add_paths_to_joinrel(root, joinrel, rel2, rel1, JOIN_FULL, sjinfo, restrictlist);
			if (joinrel->pathlist == NIL)
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("FULL JOIN is only supported with merge-joinable or hash-joinable join conditions")));
			break;
		case JOIN_SEMI:
			if (bms_is_subset(sjinfo->min_lefthand, rel1->relids) && bms_is_subset(sjinfo->min_righthand, rel2->relids))
			{
				if (rel_is_empty(rel1) || rel_is_empty(rel2) || restrictions_always_false(restrictlist, false))
				{
					mark_rel_empty(joinrel);
					break;
				}
				add_paths_to_joinrel(root, joinrel, rel1, rel2, JOIN_SEMI, sjinfo, restrictlist);
			}
			if (bms_equal(sjinfo->syn_righthand, rel2->relids) &&
				create_unique_path(root, rel2, rel2->cheapest_total_path, sjinfo) != nullptr)
				add_paths_both_ways(root, joinrel, rel1, rel2, JOIN_UNIQUE_INNER, JOIN_UNIQUE_OUTER, sjinfo,
									restrictlist);
			break;
		default:
			elog(ERROR, "unrecognized join type: %d", static_cast<int>(sjinfo->jointype));
	}
}

/* Joins old_rel with each non-overlapping partner from start on that a clause or restriction links. */
void
join_by_clauses(PlannerInfo *root, RelOptInfo *old_rel, const ListElement *start)
{
	for (const ListElement *lc = start; lc != nullptr; lc = lnext(lc))
	{
		RelOptInfo *partner = static_cast<RelOptInfo *>(lfirst(lc));

		if (bms_overlap(old_rel->relids, partner->relids))
			continue;
		if (have_relevant_joinclause(root, old_rel, partner) || have_join_order_restriction(root, old_rel, partner))
			(void) make_join_rel(root, old_rel, partner);
	}
}

/* Joins old_rel with every non-overlapping relation of the list (cross joins). */
void
join_without_clauses(PlannerInfo *root, RelOptInfo *old_rel, List *partners)
{
	ListElement *lc;

	foreach(lc, partners)
	{
		RelOptInfo *partner = static_cast<RelOptInfo *>(lfirst(lc));

		if (!bms_overlap(old_rel->relids, partner->relids))
			(void) make_join_rel(root, old_rel, partner);
	}
}


/*
 * Copies, into the caller's context, what the caller of a join search keeps
 * of it: the final relation with its paths, and below them every path and
 * join relation they are made of.  What was made before the search (base
 * relations, the items of the list, classes, clauses, canonical path keys,
 * which the search reaches through the planner's own context) is shared.
 * A relation below the final one keeps what plan creation reads (relids,
 * target list, sizes, parameterisations); its other paths are dropped.
 * A node kind it does not know, or an element of a list made during the
 * search, leaves the copy incomplete: the search's context is then kept.
 */
class JoinSearchKeeper
{
public:
	explicit JoinSearchKeeper(MemoryContext search_context)
		: search_(search_context)
	{
		DynaHashControl ctl = {};

		ctl.key_size = sizeof(const void *);
		ctl.entry_size = sizeof(CopyEntry);
		ctl.hash = tag_hash;
		ctl.context = search_context;
		copies_ = hash_create("join search copies", 256, &ctl,
							  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
	}

	bool		complete() const { return complete_; }

	RelOptInfo *rel(RelOptInfo *rel, bool with_paths)
	{
		if (rel == nullptr || !made_in_search(rel))
			return rel;
		if (void *done = copied(rel))
			return static_cast<RelOptInfo *>(done);

		RelOptInfo *copy = makeNode(RelOptInfo);

		*copy = *rel;
		note_copy(rel, copy);
		copy->relids = relids(rel->relids);
		copy->lateral_relids = relids(rel->lateral_relids);
		copy->lateral_referencers = relids(rel->lateral_referencers);
		copy->reltargetlist = shared_elements(rel->reltargetlist);
		copy->joininfo = shared_elements(rel->joininfo);
		copy->ppilist = NIL;

		const ListElement *lc;

		foreach(lc, rel->ppilist)
			copy->ppilist = lappend(copy->ppilist, param_info(static_cast<ParamPathInfo *>(lfirst(lc))));
		if (with_paths)
		{
			copy->pathlist = paths(rel->pathlist);
			copy->cheapest_startup_path = path(rel->cheapest_startup_path);
			copy->cheapest_total_path = path(rel->cheapest_total_path);
			copy->cheapest_unique_path = path(rel->cheapest_unique_path);
			copy->cheapest_parameterized_paths = paths(rel->cheapest_parameterized_paths);
		}
		else
		{
			copy->pathlist = NIL;
			copy->cheapest_startup_path = nullptr;
			copy->cheapest_total_path = nullptr;
			copy->cheapest_unique_path = nullptr;
			copy->cheapest_parameterized_paths = NIL;
		}
		/* a join relation has none of a base relation's own parts */
		for (const void *part : {static_cast<const void *>(rel->lateral_vars), static_cast<const void *>(rel->indexlist),
								 static_cast<const void *>(rel->subplan), static_cast<const void *>(rel->subroot),
								 static_cast<const void *>(rel->subplan_params),
								 static_cast<const void *>(rel->baserestrictinfo),
								 static_cast<const void *>(rel->attr_needed_by),
								 static_cast<const void *>(rel->attr_width_est)})
			if (part != nullptr && made_in_search(part))
				complete_ = false;
		return copy;
	}

	Path	   *path(Path *path)
	{
		if (path == nullptr || (!made_in_search(path) && !made_in_search(path->parent_rel)))
			return path;
		if (void *done = copied(path))
			return static_cast<Path *>(done);

		Path	   *copy;

		switch (nodeTag(path))
		{
			case T_NestPath:
				copy = join_path(reinterpret_cast<NestPath *>(path));
				break;
			case T_MergePath:
				{
					MergePath  *m = join_path(reinterpret_cast<MergePath *>(path));

					m->path_mergeclauses = shared_elements(m->path_mergeclauses);
					m->outersortkeys = shared_elements(m->outersortkeys);
					m->innersortkeys = shared_elements(m->innersortkeys);
					copy = reinterpret_cast<Path *>(m);
					break;
				}
			case T_HashPath:
				{
					HashPath   *h = join_path(reinterpret_cast<HashPath *>(path));

					h->path_hashclauses = shared_elements(h->path_hashclauses);
					copy = reinterpret_cast<Path *>(h);
					break;
				}
			case T_MaterialPath:
				{
					MaterialPath *m = flat(reinterpret_cast<MaterialPath *>(path));

					m->subpath = this->path(m->subpath);
					copy = reinterpret_cast<Path *>(m);
					break;
				}
			case T_UniquePath:
				{
					UniquePath *u = flat(reinterpret_cast<UniquePath *>(path));

					u->subpath = this->path(u->subpath);
					u->in_operators = shared_elements(u->in_operators);
					u->uniq_exprs = shared_elements(u->uniq_exprs);
					copy = reinterpret_cast<Path *>(u);
					break;
				}
			case T_AppendPath:
				{
					AppendPath *a = flat(reinterpret_cast<AppendPath *>(path));

					a->subpaths = paths(a->subpaths);
					copy = reinterpret_cast<Path *>(a);
					break;
				}
			case T_ResultPath:
				{
					ResultPath *r = flat(reinterpret_cast<ResultPath *>(path));

					r->quals = shared_elements(r->quals);
					copy = reinterpret_cast<Path *>(r);
					break;
				}
			default:
				complete_ = false;
				return path;
		}
		copy->parent_rel = rel(path->parent_rel, false);
		copy->parameterization = param_info(path->parameterization);
		copy->pathkeys = shared_elements(path->pathkeys);
		return copy;
	}

private:
	struct CopyEntry
	{
		const void *original;
		void	   *copy;
	};

	bool		made_in_search(const void *pointer) const
	{
		for (MemoryContext cxt = GetMemoryChunkContext(const_cast<void *>(pointer)); cxt != nullptr;
			 cxt = cxt->parent)
			if (cxt == search_)
				return true;
		return false;
	}

	void	   *copied(const void *original) const
	{
		bool		found;
		auto	   *entry = static_cast<CopyEntry *>(hash_search(copies_, &original, HASH_ACTION_FIND, &found));

		return entry != nullptr ? entry->copy : nullptr;
	}

	void		note_copy(const void *original, void *copy)
	{
		bool		found;
		MemoryContext oldcontext = SwitchToMemoryContext(search_);
		auto	   *entry = static_cast<CopyEntry *>(hash_search(copies_, &original, HASH_ACTION_ENTER, &found));

		SwitchToMemoryContext(oldcontext);
		entry->copy = copy;
	}

	/* A flat copy of a path node, noted before its parts are copied. */
	template <class T>
	T		   *flat(const T *original)
	{
		T		   *copy = static_cast<T *>(palloc(sizeof(T)));

		*copy = *original;
		note_copy(original, copy);
		return copy;
	}

	template <class T>
	T		   *join_path(const T *original)
	{
		T		   *copy = flat(original);

		copy->outerjoinpath = path(copy->outerjoinpath);
		copy->innerjoinpath = path(copy->innerjoinpath);
		copy->joinrestrictinfo = shared_elements(copy->joinrestrictinfo);
		return copy;
	}

	Relids		relids(Relids set) const
	{
		return set != nullptr && made_in_search(set) ? bms_copy(set) : set;
	}

	ParamPathInfo *param_info(ParamPathInfo *ppi)
	{
		if (ppi == nullptr || !made_in_search(ppi))
			return ppi;
		if (void *done = copied(ppi))
			return static_cast<ParamPathInfo *>(done);

		ParamPathInfo *copy = flat(ppi);

		copy->ppi_req_outer = relids(ppi->ppi_req_outer);
		copy->ppi_clauses = shared_elements(ppi->ppi_clauses);
		return copy;
	}

	/* A list made during the search whose elements were not: the cells are copied. */
	List	   *shared_elements(List *list)
	{
		if (list == NIL || !made_in_search(list))
			return list;
		if (list->type == T_List)
		{
			const ListElement *lc;

			foreach(lc, list)
				if (lfirst(lc) != nullptr && made_in_search(lfirst(lc)))
					complete_ = false;
		}
		return list_copy(list);
	}

	List	   *paths(List *list)
	{
		List	   *result = NIL;
		const ListElement *lc;

		foreach(lc, list)
			result = lappend(result, path(static_cast<Path *>(lfirst(lc))));
		return result;
	}

	MemoryContext search_;
	DynaHashTable *copies_;
	bool		complete_ = true;
};

/* The final relation of a search copied out of its context, or itself when the copy is incomplete. */
RelOptInfo *
keep_join_search_result(RelOptInfo *rel, MemoryContext search_context, MemoryContext keep_context)
{
	MemoryContext oldcontext = SwitchToMemoryContext(keep_context);
	JoinSearchKeeper keeper(search_context);
	RelOptInfo *copy = keeper.rel(rel, true);

	SwitchToMemoryContext(oldcontext);
	return keeper.complete() ? copy : rel;
}

}							/* namespace */

bool
rel_is_empty(RelOptInfo *rel)
{
	Path	   *cheapest = rel->cheapest_total_path;

	return cheapest != nullptr && IsA(cheapest, AppendPath) &&
		reinterpret_cast<AppendPath *>(cheapest)->subpaths == NIL;
}

RelOptInfo *
standard_join_search(PlannerInfo *root, int levels_needed, List *initial_rels)
{
	root->join_rel_levels = static_cast<List **>(palloc0((levels_needed + 1) * sizeof(List *)));
	root->join_rel_levels[1] = initial_rels;

	for (int level = 2; level <= levels_needed; level++)
	{
		join_search_one_level(root, level);

		ListElement *lc;

		foreach(lc, root->join_rel_levels[level])
			set_cheapest(static_cast<RelOptInfo *>(lfirst(lc)));
	}

	if (root->join_rel_levels[levels_needed] == NIL)
		elog(ERROR, "failed to build any %d-way joins", levels_needed);

	RelOptInfo *rel = static_cast<RelOptInfo *>(lfirst(list_head(root->join_rel_levels[levels_needed])));

	root->join_rel_levels = nullptr;
	return rel;
}

/*
 * The search of one join list tries every pair of its items' subsets and
 * builds for each join relation, pair and path restriction lists, scratch
 * lists and paths; once the final relation's cheapest paths are chosen all
 * of it is garbage except those paths and what they are made of.  A chain
 * of n explicit joins is searched as n / join_collapse_limit such lists,
 * each relation carrying the columns of every relation below it, so kept
 * whole the garbage grows with the square of n.  The search runs in a
 * context of its own; its final relation, that relation's paths and the
 * paths and join relations below them are copied into the caller's
 * context, and the search's context is deleted.
 */
RelOptInfo *
standard_join_search_in_own_context(PlannerInfo *root, int levels_needed, List *initial_rels)
{
	MemoryContext caller_context = CurrentMemoryContext;
	MemoryContext search_context = AllocSetContextCreate(caller_context, "join search", ALLOCSET_DEFAULT_SIZES);
	const int	saved_join_rels = length(root->join_rel_list);
	DynaHashTable *saved_index = root->join_rel_index;

	/* the index and the list's new cells would be made in the search's context */
	root->join_rel_index = nullptr;
	SwitchToMemoryContext(search_context);

	RelOptInfo *rel = standard_join_search(root, levels_needed, initial_rels);

	SwitchToMemoryContext(caller_context);

	RelOptInfo *kept = keep_join_search_result(rel, search_context, caller_context);

	/* the search's relations leave the list; later searches never look them up */
	root->join_rel_list = list_truncate(root->join_rel_list, saved_join_rels);
	root->join_rel_index = saved_index;
	if (kept != rel)
		MemoryContextDelete(search_context);
	add_join_rel(root, kept);
	return kept;
}

void
join_search_one_level(PlannerInfo *root, int level)
{
	List	  **joinrels = root->join_rel_levels;
	ListElement *lc;

	root->join_cur_level = level;

	/* left- and right-deep joins: one relation of the level below with one initial relation */
	foreach(lc, joinrels[level - 1])
	{
		RelOptInfo *old_rel = static_cast<RelOptInfo *>(lfirst(lc));

		if (rel_wants_clause_partners(root, old_rel))
			join_by_clauses(root, old_rel, level == 2 ? lnext(lc) : list_head(joinrels[1]));
		else
			join_without_clauses(root, old_rel, joinrels[1]);
	}

	/* bushy joins of two relations of two or more items each */
	for (int k = 2; k <= level - k; k++)
	{
		const int	other_level = level - k;

		foreach(lc, joinrels[k])
		{
			RelOptInfo *old_rel = static_cast<RelOptInfo *>(lfirst(lc));

			if (rel_wants_clause_partners(root, old_rel))
				join_by_clauses(root, old_rel, k == other_level ? lnext(lc) : list_head(joinrels[other_level]));
		}
	}

	if (joinrels[level] != NIL)
		return;

	/* nothing linked: fall back on cross joins with the initial relations */
	foreach(lc, joinrels[level - 1])
		join_without_clauses(root, static_cast<RelOptInfo *>(lfirst(lc)), joinrels[1]);

	if (joinrels[level] == NIL && root->join_info_list == NIL && !root->hasLateralRTEs)
		elog(ERROR, "failed to build any %d-way joins", level);
}

RelOptInfo *
make_join_rel(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2)
{
	/* the search tries many pairs: a cancel is answered between two */
	InterruptCheck();

	Relids		joinrelids = bms_union(rel1->relids, rel2->relids);
	VqJoinMatch match;

	if (!join_allowed(root, rel1, rel2, joinrelids, &match))
	{
		bms_free(joinrelids);
		return nullptr;
	}
	if (match.reversed)
		std::swap(rel1, rel2);

	SpecialJoinInfo *sjinfo = match.sjinfo;
	SpecialJoinInfo local_sjinfo;

	if (sjinfo == nullptr)
	{
		local_sjinfo = SpecialJoinInfo{};
		local_sjinfo.type = T_SpecialJoinInfo;
		local_sjinfo.min_lefthand = rel1->relids;
		local_sjinfo.syn_lefthand = rel1->relids;
		local_sjinfo.min_righthand = rel2->relids;
		local_sjinfo.syn_righthand = rel2->relids;
		local_sjinfo.jointype = JOIN_INNER;
		sjinfo = &local_sjinfo;
	}

	List	   *restrictlist = NIL;
	RelOptInfo *joinrel = build_join_rel(root, joinrelids, rel1, rel2, sjinfo, &restrictlist);

	if (!rel_is_empty(joinrel))
		populate_joinrel(root, joinrel, rel1, rel2, sjinfo, restrictlist);
	bms_free(joinrelids);
	return joinrel;
}

bool
have_relevant_joinclause(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2)
{
	const bool	first_shorter = list_length(rel1->joininfo) <= list_length(rel2->joininfo);
	List	   *joininfo = first_shorter ? rel1->joininfo : rel2->joininfo;
	Relids		other_relids = first_shorter ? rel2->relids : rel1->relids;
	ListElement *lc;

	foreach(lc, joininfo)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		if (bms_overlap(other_relids, rinfo->required_relids))
			return true;
	}
	if (rel1->has_eclass_joins && rel2->has_eclass_joins)
		return have_relevant_eclass_joinclause(root, rel1, rel2);
	return false;
}

bool
have_join_order_restriction(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2)
{
	ListElement *lc;

	foreach(lc, root->lateral_info_list)
	{
		LateralJoinInfo *ljinfo = static_cast<LateralJoinInfo *>(lfirst(lc));

		if ((bms_is_subset(ljinfo->lateral_rhs, rel2->relids) && bms_overlap(ljinfo->lateral_lhs, rel1->relids)) ||
			(bms_is_subset(ljinfo->lateral_rhs, rel1->relids) && bms_overlap(ljinfo->lateral_lhs, rel2->relids)))
			return true;
	}
	foreach(lc, root->placeholder_list)
	{
		PlaceHolderInfo *phinfo = static_cast<PlaceHolderInfo *>(lfirst(lc));

		if (bms_is_subset(rel1->relids, phinfo->ph_eval_at) && bms_is_subset(rel2->relids, phinfo->ph_eval_at))
			return true;
	}
	foreach(lc, root->join_info_list)
	{
		SpecialJoinInfo *sjinfo = static_cast<SpecialJoinInfo *>(lfirst(lc));

		if (sjinfo->jointype == JOIN_FULL)
			continue;
		const bool	linked =
			(bms_is_subset(sjinfo->min_lefthand, rel1->relids) && bms_is_subset(sjinfo->min_righthand, rel2->relids)) ||
			(bms_is_subset(sjinfo->min_lefthand, rel2->relids) && bms_is_subset(sjinfo->min_righthand, rel1->relids)) ||
			(bms_overlap(sjinfo->min_righthand, rel1->relids) && bms_overlap(sjinfo->min_righthand, rel2->relids)) ||
			(bms_overlap(sjinfo->min_lefthand, rel1->relids) && bms_overlap(sjinfo->min_lefthand, rel2->relids));

		if (linked)
			return !(rel_has_legal_join_clause(root, rel1) || rel_has_legal_join_clause(root, rel2));
	}
	return false;
}

bool
have_dangerous_phv(PlannerInfo *root, Relids outer_relids, Relids inner_params)
{
	ListElement *lc;

	foreach(lc, root->placeholder_list)
	{
		PlaceHolderInfo *phinfo = static_cast<PlaceHolderInfo *>(lfirst(lc));

		if (bms_is_subset(phinfo->ph_eval_at, inner_params) && bms_overlap(phinfo->ph_eval_at, outer_relids) &&
			!bms_is_subset(phinfo->ph_eval_at, outer_relids))
			return true;
	}
	return false;
}
