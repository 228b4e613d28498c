/*
 * initsplan.cpp
 *	  Base relations of a query level, their target lists and lateral
 *	  references, and the deconstruction of the join tree: qualifiers
 *	  attached where they can first be evaluated, outer-join order
 *	  constraints and the join list of the join search.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/joininfo.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/placeholder.h"
#include "optimizer/planmain.h"
#include "optimizer/planner.h"
#include "optimizer/prep.h"
#include "optimizer/restrictinfo.h"
#include "optimizer/var.h"
#include "catalog/vq_type_oids.h"
#include "parser/analyze.h"
#include "rewrite/rewriteManip.h"
#include "utils/elog.h"
#include "utils/lsyscache_ops.h"
#include "vq_datum.h"

// Turns the join tree of a query level into relations, target lists, special-join records and
// placed qualifiers. add_base_rels_to_query comes first, because later steps look up the
// RelOptInfo nodes it builds through root. find_lateral_references stores lateral_vars, which
// create_lateral_join_info reads later. deconstruct_jointree walks the tree bottom-up, growing
// root->join_info_list as it goes. Each qualifier passes through distribute_qual_to_rels, which
// consults that list to see how far outer joins hold it back, then hands it to an equivalence
// class, an outer-join clause list or the relations it mentions.
int			from_collapse_limit;
// Both limits bound how many join items are merged into one list; beyond them a sub-list stays a
// separate item, so the written join order constrains the search.
int			join_collapse_limit;

namespace
{

/*
 * A qualifier of an inner-join level that mentions a relation outside the
 * level (a lateral reference from below): handed upwards until a level
 * whose scope holds all its relations.
 */
struct deferred_lateral_qual
{
	// The pointer is the caller's clause, not a copy.
	Node	   *clause;
	// The relations the clause mentions, computed once so that each level on the way up only needs
	// a subset test.
	Relids		relids;
};

/* Whether every target entry is a column reference of this level. */
bool
entries_are_level_vars(const List *tlist)
{
	const ListElement *lc;

	foreach(lc, tlist)
	{
		const Node *expr = reinterpret_cast<const Node *>(static_cast<const TargetEntry *>(lfirst(lc))->expr);

		// A missing expression, anything computed, or a column of an outer query level makes the
		// whole list unfit for the shortcut in build_base_rel_tlists.
		if (expr == nullptr || !IsA(expr, Var) || reinterpret_cast<const Var *>(expr)->varlevelsup != 0)
			return false;
	}
	return true;
}

/*
 * The column, the slot-th of its base relation, is needed where where_needed
 * says; the first need puts it in the relation's list.
 */
void
add_var_to_rel_slot(RelOptInfo *rel, Var *var, int slot, Relids where_needed)
{
	// An empty set means the column is not in reltargetlist yet, so this test must come before the
	// set grows at the end; it is what keeps a column from being listed twice.
	if (bms_is_empty(rel->attr_needed_by[slot]))
	{
		/* a column reference has no children: its copy is a copy of its fields */
		Var		   *copy = palloc_object<Var>();

		memcpy(copy, var, sizeof(Var));
		rel->reltargetlist = lappend(rel->reltargetlist, copy);
	}
	rel->attr_needed_by[slot] = bms_add_members(rel->attr_needed_by[slot], where_needed);
}

void
add_var_to_rel(PlannerInfo *root, Var *var, Relids where_needed)
{
	RelOptInfo *rel = find_base_rel(root, static_cast<int>(var->varno));

	// A need within the relation itself requires no output from its scan. An empty where_needed is
	// a subset too and is ignored.
	if (bms_is_subset(where_needed, rel->relids))
		return;
	// Slots count from min_attr: with a min_attr of -7, column 2 uses slot 9.
	add_var_to_rel_slot(rel, var, var->varattno - rel->min_attr, where_needed);
}

/* The column references and placeholders of an expression, aggregates looked into. */
List *
vars_of(Node *expr)
{
	return pull_var_clause(expr, VAR_CLAUSE_AGGREGATES_SEARCH, VAR_CLAUSE_PLACEHOLDERS_LIST);
}

bool
is_base_slot(RelOptInfo *rel)
{
	// Slots of the relation array may be null, and those holding another kind of relation are
	// turned down here as well.
	return rel != nullptr && rel->reloptkind == RELOPT_BASEREL;
}

/* Distributes the deferred qualifiers that fit in qualscope; the rest go to *up. */
List *
take_fitting_deferred(List *deferred, Relids qualscope, List **up)
{
	List	   *fitting = NIL;
	ListElement *lc;

	foreach(lc, deferred)
	{
		deferred_lateral_qual *dq = static_cast<deferred_lateral_qual *>(lfirst(lc));

		if (bms_is_subset(dq->relids, qualscope))
			fitting = lappend(fitting, dq->clause);
		else
			*up = lappend(*up, dq);
	}
	return fitting;
}

// Places a clause taken from the tree itself, as opposed to a deduced one, so it has no
// precomputed nullable set to pass on.
void
distribute_qual(PlannerInfo *root, Node *clause, bool below_outer_join, JoinType jointype,
				Relids qualscope, Relids ojscope, Relids outerjoin_nonnullable, List **deferred)
{
	distribute_qual_to_rels(root, clause, false, below_outer_join, jointype, qualscope,
							ojscope, outerjoin_nonnullable, nullptr, deferred);
}

// Returns the join list of a subtree. On return *qualscope holds all its relations and
// *inner_join_rels those taking part in inner joins in it; qualifiers needing relations from
// further up are appended to *deferred. Children are handled before their parent's qualifiers, so
// root->join_info_list already holds the outer joins below when a clause is placed.
List *
deconstruct_recurse(PlannerInfo *root, Node *jtnode, bool below_outer_join, Relids *qualscope,
					Relids *inner_join_rels, List **deferred)
{
	InterruptCheck();
	check_stack_depth();

	List	   *joinlist = NIL;

	if (jtnode == nullptr)
	{
		*qualscope = nullptr;
		*inner_join_rels = nullptr;
		return NIL;
	}
	if (IsA(jtnode, RangeTblRef))
	{
		*qualscope = bms_make_singleton(reinterpret_cast<RangeTblRef *>(jtnode)->rtindex);
		*inner_join_rels = nullptr;
		return lappend(NIL, jtnode);
	}
	if (IsA(jtnode, FromExpr))
	{
		FromExpr   *f = reinterpret_cast<FromExpr *>(jtnode);
		List	   *child_deferred = NIL;
		// Counts the items still to come, each of which will take at least one place in the list.
		int			remaining = list_length(f->fromlist);
		ListElement *lc;

		*qualscope = nullptr;
		*inner_join_rels = nullptr;
		foreach(lc, f->fromlist)
		{
			Relids		sub_qualscope;
			Relids		sub_inner;
			List	   *sub_joinlist = deconstruct_recurse(root, static_cast<Node *>(lfirst(lc)),
														   below_outer_join, &sub_qualscope,
														   &sub_inner, &child_deferred);

			*qualscope = bms_add_members(*qualscope, sub_qualscope);
			remaining--;
			// Merging must leave room for the items not yet visited. With a limit of 8, 5 items so
			// far, a sub-list of 3 and 1 remaining, 5+3+1 = 9 keeps the sub-list as one nested
			// item; with none remaining, 8 fits and it is merged. A sub-list of at most one item
			// adds no search work and is merged regardless.
			if (list_length(sub_joinlist) <= 1 ||
				list_length(joinlist) + list_length(sub_joinlist) + remaining <= from_collapse_limit)
				joinlist = list_concat(joinlist, sub_joinlist);
			else
				joinlist = lappend(joinlist, sub_joinlist);

			/*
			 * A list of one item is that item: its inner joins are ours.  A
			 * pulled-up sub-select whose FROM is one explicit join arrives in
			 * this form, and a semi or outer join above it must not be made
			 * with only part of that join.
			 */
			if (list_length(f->fromlist) == 1)
				*inner_join_rels = sub_inner;
		}
		// Two or more FROM items are inner-joined to one another, so the whole scope counts. An
		// empty FROM leaves both sets null.
		if (list_length(f->fromlist) > 1)
			*inner_join_rels = bms_copy(*qualscope);

		// This waits for the end of the loop, when the scope is complete. In FROM t1, LATERAL
		// (SELECT ... FROM t2 WHERE t1.a = t2.b), the inner level has scope {2} and defers the
		// clause on {1,2}; here the scope is {1,2} and it fits.
		List	   *fitting = take_fitting_deferred(child_deferred, *qualscope, deferred);

		foreach(lc, fitting)
			distribute_qual(root, static_cast<Node *>(lfirst(lc)), below_outer_join, JOIN_INNER,
							*qualscope, nullptr, nullptr, deferred);
		foreach(lc, reinterpret_cast<List *>(f->quals))
			distribute_qual(root, static_cast<Node *>(lfirst(lc)), below_outer_join, JOIN_INNER,
							*qualscope, nullptr, nullptr, deferred);
		return joinlist;
	}
	if (IsA(jtnode, JoinExpr))
	{
		JoinExpr   *j = reinterpret_cast<JoinExpr *>(jtnode);
		List	   *child_deferred = NIL;
		Relids		leftids;
		Relids		rightids;
		Relids		left_inners;
		Relids		right_inners;
		Relids		nonnullable_rels = nullptr;
		Relids		nullable_rels = nullptr;
		List	   *leftjoinlist;
		List	   *rightjoinlist;

		switch (j->jointype)
		{
			case JOIN_INNER:
				leftjoinlist = deconstruct_recurse(root, j->larg, below_outer_join, &leftids,
												   &left_inners, &child_deferred);
				rightjoinlist = deconstruct_recurse(root, j->rarg, below_outer_join, &rightids,
													&right_inners, &child_deferred);
				*qualscope = bms_union(leftids, rightids);
				*inner_join_rels = bms_copy(*qualscope);
				break;
			case JOIN_LEFT:
			case JOIN_ANTI:
				leftjoinlist = deconstruct_recurse(root, j->larg, below_outer_join, &leftids,
												   &left_inners, &child_deferred);
				// The right side can be null-extended by this join, so everything beneath it is
				// below an outer join; the left side keeps the caller's setting.
				rightjoinlist = deconstruct_recurse(root, j->rarg, true, &rightids,
													&right_inners, &child_deferred);
				*qualscope = bms_union(leftids, rightids);
				*inner_join_rels = bms_union(left_inners, right_inners);
				// A clause mentioning a nonnullable relation must be evaluated at the join itself:
				// filtering the left side earlier would lose rows that should come out
				// null-extended.
				nonnullable_rels = leftids;
				nullable_rels = rightids;
				break;
			// A semi join null-extends nothing, so both relation sets stay null and its clauses
			// are treated as pushed-down ones, although it still gets a SpecialJoinInfo.
			case JOIN_SEMI:
				leftjoinlist = deconstruct_recurse(root, j->larg, below_outer_join, &leftids,
												   &left_inners, &child_deferred);
				rightjoinlist = deconstruct_recurse(root, j->rarg, below_outer_join, &rightids,
													&right_inners, &child_deferred);
				*qualscope = bms_union(leftids, rightids);
				*inner_join_rels = bms_union(left_inners, right_inners);
				break;
			case JOIN_FULL:
				leftjoinlist = deconstruct_recurse(root, j->larg, true, &leftids, &left_inners,
												   &child_deferred);
				rightjoinlist = deconstruct_recurse(root, j->rarg, true, &rightids, &right_inners,
													&child_deferred);
				*qualscope = bms_union(leftids, rightids);
				*inner_join_rels = bms_union(left_inners, right_inners);
				// Either side of a full join may be null-extended and either must be preserved, so
				// both sets are the whole scope.
				nonnullable_rels = *qualscope;
				nullable_rels = *qualscope;
				break;
			default:
				elog(ERROR, "unrecognized join type: %d", static_cast<int>(j->jointype));
				return NIL;
		}

		root->nullable_baserels = bms_add_members(root->nullable_baserels, nullable_rels);

		List	   *my_quals = take_fitting_deferred(child_deferred, *qualscope, deferred);

		// The join node's list is copied because my_quals may be extended in place and is kept in
		// the SpecialJoinInfo as join_quals.
		my_quals = list_concat(my_quals, list_copy(reinterpret_cast<List *>(j->quals)));

		SpecialJoinInfo *sjinfo = nullptr;
		Relids		ojscope = nullptr;

		if (j->jointype != JOIN_INNER)
		{
			// The record is needed before the clauses are placed, since its minimum sides give
			// ojscope, the relations that must be present where an outer-join clause is evaluated.
			// A semi join leaves ojscope null.
			sjinfo = make_outerjoininfo(root, leftids, rightids, *inner_join_rels, j->jointype,
										my_quals);
			if (j->jointype != JOIN_SEMI)
				ojscope = bms_union(sjinfo->min_lefthand, sjinfo->min_righthand);
		}

		ListElement *lc;

		// The join's own clauses are placed before the join enters join_info_list. For {1} left
		// join {2} on t2.x = 5, the clause may be applied to the scan of 2; were the join already
		// listed, compute_outerjoin_delay would take the clause for one above it and hold it back
		// until {1,2}.
		foreach(lc, my_quals)
			distribute_qual(root, static_cast<Node *>(lfirst(lc)), below_outer_join, j->jointype,
							*qualscope, ojscope, nonnullable_rels, deferred);

		if (sjinfo != nullptr)
		{
			// Appending after both children were processed keeps lower joins ahead of upper ones,
			// an order make_outerjoininfo depends on.
			root->join_info_list = lappend(root->join_info_list, sjinfo);
			update_placeholder_eval_levels(root, sjinfo);
		}

		// A full join becomes one item holding a two-element list, whatever the limit, so that its
		// sides are not mixed with the surrounding items.
		if (j->jointype == JOIN_FULL)
			return lappend(NIL, lappend(lappend(NIL, leftjoinlist), rightjoinlist));
		// With a limit of 8, sides of 7 and 1 items are merged into one list of 8; sides of 8 and
		// 1 give a two-item list whose first item is the list of 8.
		if (list_length(leftjoinlist) + list_length(rightjoinlist) <= join_collapse_limit)
			return list_concat(leftjoinlist, rightjoinlist);

		// A side of one item is unwrapped, so the search gets the item and not a list around it.
		Node	   *leftpart = list_length(leftjoinlist) == 1
			? static_cast<Node *>(lfirst(list_head(leftjoinlist)))
			: reinterpret_cast<Node *>(leftjoinlist);
		Node	   *rightpart = list_length(rightjoinlist) == 1
			? static_cast<Node *>(lfirst(list_head(rightjoinlist)))
			: reinterpret_cast<Node *>(rightjoinlist);

		return lappend(lappend(NIL, leftpart), rightpart);
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(jtnode)));
	return NIL;
}

/* The lateral variables of one LATERAL range entry, as seen from this level. */
List *
lateral_vars_of_entry(RangeTblEntry *rte)
{
	if (!rte->lateral)
		return NIL;
	switch (rte->rtekind)
	{
		case RTE_SUBQUERY:
			// Seen from inside the subquery, this level's variables are one level up, hence 1.
			// Function and VALUES expressions belong to this level itself and use 0.
			return pull_vars_of_level(reinterpret_cast<Node *>(rte->subquery), 1);
		case RTE_FUNCTION:
			return pull_vars_of_level(rte->funcexpr, 0);
		case RTE_VALUES:
			return pull_vars_of_level(reinterpret_cast<Node *>(rte->values_lists), 0);
		default:
			return NIL;
	}
}

void
extract_lateral_references(PlannerInfo *root, RelOptInfo *brel, int rtindex)
{
	List	   *vars = lateral_vars_of_entry(root->range_entry_array[rtindex]);

	if (vars == NIL)
		return;

	List	   *newvars = NIL;
	ListElement *lc;

	foreach(lc, vars)
	{
		// The copy is required: the level numbers are changed below, while the node inside the
		// subquery must go on counting from its own level.
		Node	   *node = static_cast<Node *>(copyObject(lfirst(lc)));

		if (IsA(node, Var))
			reinterpret_cast<Var *>(node)->varlevelsup = 0;
		else if (IsA(node, PlaceHolderVar))
		{
			PlaceHolderVar *phv = reinterpret_cast<PlaceHolderVar *>(node);
			const int	levelsup = static_cast<int>(phv->phlevelsup);

			// The shift applies to the whole placeholder, so the variables inside its expression
			// drop by the same number of levels.
			if (levelsup != 0)
				IncrementVarSublevelsUp(node, -levelsup, 0);
			phv->phexpr = preprocess_phv_expression(root, phv->phexpr);
		}
		else
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(node)));
		newvars = lappend(newvars, node);
	}
	// The referenced columns are needed at the relation that makes the reference, so the scans of
	// the other relations must put them out. Placeholders met here may get a new PlaceHolderInfo.
	add_vars_to_targetlist(root, newvars, bms_make_singleton(rtindex), true);
	brel->lateral_vars = newvars;
}

}							/* namespace */

/* ---------- base relations and their target lists ---------- */

void
add_base_rels_to_query(PlannerInfo *root, Node *jtnode)
{
	// Only relations reachable from the join tree get a RelOptInfo here, which is why loops over
	// the relation array test each slot first.
	if (jtnode == nullptr)
		return;
	if (IsA(jtnode, RangeTblRef))
	{
		(void) build_simple_rel(root, reinterpret_cast<RangeTblRef *>(jtnode)->rtindex,
								RELOPT_BASEREL);
		return;
	}
	if (IsA(jtnode, FromExpr))
	{
		ListElement *lc;

		foreach(lc, reinterpret_cast<FromExpr *>(jtnode)->fromlist)
			add_base_rels_to_query(root, static_cast<Node *>(lfirst(lc)));
		return;
	}
	if (IsA(jtnode, JoinExpr))
	{
		JoinExpr   *j = reinterpret_cast<JoinExpr *>(jtnode);

		add_base_rels_to_query(root, j->larg);
		add_base_rels_to_query(root, j->rarg);
		return;
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(jtnode)));
}

void
build_base_rel_tlists(PlannerInfo *root, List *final_tlist)
{
	/*
	 * A list of plain column references of this level (a VALUES statement's
	 * own, a scan of a table's columns) is its own variable list: each
	 * entry's Var is what the search below would find, in the same order.
	 */
	if (final_tlist != NIL && entries_are_level_vars(final_tlist))
	{
		// Range table indexes start at 1, so 0 is free to stand for the final output. As it lies
		// in no relation's own relids, it also gets past the early return in add_var_to_rel.
		const Relids where_needed = bms_make_singleton(0);
		const ListElement *lc;

		foreach(lc, final_tlist)
			add_var_to_rel(root, reinterpret_cast<Var *>(static_cast<TargetEntry *>(lfirst(lc))->expr),
						   where_needed);
		return;
	}

	// The same column may be found several times; add_var_to_rel_slot lists it once. Freeing the
	// list afterwards is harmless, as the target lists hold copies of the column nodes.
	List	   *vars = vars_of(reinterpret_cast<Node *>(final_tlist));

	if (vars != NIL)
	{
		add_vars_to_targetlist(root, vars, bms_make_singleton(0), true);
		list_free(vars);
	}
}

// Registers where columns and placeholders are needed. Columns go to their relation's list,
// whereas a placeholder only has the need noted in its PlaceHolderInfo. The where_needed set is
// merged in, so the caller may reuse it.
void
add_vars_to_targetlist(PlannerInfo *root, List *vars, Relids where_needed, bool create_new_ph)
{
	ListElement *lc;

	foreach(lc, vars)
	{
		Node	   *node = static_cast<Node *>(lfirst(lc));

		if (IsA(node, Var))
			add_var_to_rel(root, reinterpret_cast<Var *>(node), where_needed);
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

/*
 * The column is a member of ec that joins need only where it is the class's
 * first member within them (see build_joinrel_tlist).  The scan of its
 * relation puts it out; its own relation in attr_needed_by records that
 * without making any join need it.
 */
void
add_var_needed_as_first_member(PlannerInfo *root, Var *var, EquivalenceClass *ec, Relids earlier)
{
	// The node keeps ec and earlier as the pointers given, so the caller must not free or change
	// the earlier set afterwards.
	RelOptInfo *rel = find_base_rel(root, static_cast<int>(var->varno));
	auto	   *need = palloc_object<VqFirstMemberNeed>();

	need->slot = var->varattno - rel->min_attr;
	need->ec = ec;
	need->earlier = earlier;
	rel->first_member_needs = lappend(rel->first_member_needs, need);
	// The slot function is called directly because add_var_to_rel would drop a need that lies
	// within the relation's own relids.
	add_var_to_rel_slot(rel, var, need->slot, rel->relids);
}

/* ---------- lateral references ---------- */

void
find_lateral_references(PlannerInfo *root)
{
	// Without LATERAL entries lateral_vars stays as it was, and create_lateral_join_info returns
	// early on the same flag.
	if (!root->hasLateralRTEs)
		return;
	for (int rti = 1; rti < root->base_rel_array_size; rti++)
	{
		RelOptInfo *brel = root->base_rel_array[rti];

		if (!is_base_slot(brel))
			continue;
		extract_lateral_references(root, brel, rti);
	}
}

void
record_lateral_reference(PlannerInfo *root, Relids lhs, Relids rhs)
{
	ListElement *lc;

	// A reference is redundant if a record with the same right side already covers its left side.
	// With {1,2} to {3} recorded, {1} to {3} adds nothing; in the opposite order both records are
	// kept, since existing ones are not widened.
	foreach(lc, root->lateral_info_list)
	{
		LateralJoinInfo *ljinfo = static_cast<LateralJoinInfo *>(lfirst(lc));

		if (bms_equal(rhs, ljinfo->lateral_rhs) && bms_is_subset(lhs, ljinfo->lateral_lhs))
			return;
	}

	LateralJoinInfo *ljinfo = makeNode(LateralJoinInfo);

	// Both sets are copied because callers pass sets owned by others, such as brel->relids and
	// ph_eval_at.
	ljinfo->lateral_lhs = bms_copy(lhs);
	ljinfo->lateral_rhs = bms_copy(rhs);
	root->lateral_info_list = lappend(root->lateral_info_list, ljinfo);
}

// Works in phases that build on each other: direct references of relations, references from
// placeholders, transitive closure, the inverse sets, and last the copies for inheritance
// children. Moving a phase ahead of an earlier one would make it read incomplete sets.
void
create_lateral_join_info(PlannerInfo *root)
{
	if (!root->hasLateralRTEs)
		return;

	for (int rti = 1; rti < root->base_rel_array_size; rti++)
	{
		RelOptInfo *brel = root->base_rel_array[rti];
		Relids		lateral_relids = nullptr;
		ListElement *lc;

		if (!is_base_slot(brel))
			continue;
		foreach(lc, brel->lateral_vars)
		{
			Node	   *node = static_cast<Node *>(lfirst(lc));

			if (IsA(node, Var))
			{
				const int	varno = static_cast<int>(reinterpret_cast<Var *>(node)->varno);
				Relids		lhs = bms_make_singleton(varno);

				record_lateral_reference(root, lhs, brel->relids);
				lateral_relids = bms_add_member(lateral_relids, varno);
			}
			else if (IsA(node, PlaceHolderVar))
			{
				PlaceHolderInfo *phinfo = find_placeholder_info(
					root, reinterpret_cast<PlaceHolderVar *>(node), false);

				// A placeholder is available only once all relations of its evaluation level are
				// joined, so that whole set becomes the left side.
				record_lateral_reference(root, phinfo->ph_eval_at, brel->relids);
				lateral_relids = bms_add_members(lateral_relids, phinfo->ph_eval_at);
			}
			else
				elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(node)));
		}
		// Assigned, not merged, so the placeholder additions below have to come after this loop.
		brel->lateral_relids = lateral_relids;
	}

	ListElement *lc;

	foreach(lc, root->placeholder_list)
	{
		PlaceHolderInfo *phinfo = static_cast<PlaceHolderInfo *>(lfirst(lc));
		Relids		eval_at = phinfo->ph_eval_at;

		if (bms_is_empty(phinfo->ph_lateral))
			continue;

		List	   *vars = vars_of(reinterpret_cast<Node *>(phinfo->ph_var->phexpr));
		ListElement *vc;

		foreach(vc, vars)
		{
			Node	   *node = static_cast<Node *>(lfirst(vc));

			if (IsA(node, Var))
			{
				const int	varno = static_cast<int>(reinterpret_cast<Var *>(node)->varno);

				// A variable from inside the evaluation level is at hand when the placeholder is
				// computed; only one from outside is a lateral reference.
				if (!bms_is_member(varno, eval_at))
					record_lateral_reference(root, bms_make_singleton(varno), eval_at);
			}
			else if (IsA(node, PlaceHolderVar))
			{
				PlaceHolderInfo *other = find_placeholder_info(
					root, reinterpret_cast<PlaceHolderVar *>(node), false);

				if (!bms_is_subset(other->ph_eval_at, eval_at))
					record_lateral_reference(root, other->ph_eval_at, eval_at);
			}
		}
		list_free(vars);

		// Each base relation in the evaluation level inherits the placeholder's lateral needs,
		// since no join forming that level can do without them.
		for (int rti = 1; rti < root->base_rel_array_size; rti++)
		{
			RelOptInfo *brel = root->base_rel_array[rti];

			if (is_base_slot(brel) && bms_is_member(rti, eval_at))
				brel->lateral_relids = bms_add_members(brel->lateral_relids, phinfo->ph_lateral);
		}
	}

	if (root->lateral_info_list == NIL)
		return;

	// Transitive closure, with the intermediate relation in the outer loop so that a single pass
	// suffices. If 3 refers to 2 and 2 refers to 1, then at i = 2 the set of 3 grows from {2} to
	// {1,2}. Swapping the loops could miss longer chains.
	for (int i = 1; i < root->base_rel_array_size; i++)
	{
		RelOptInfo *irel = root->base_rel_array[i];

		if (!is_base_slot(irel) || bms_is_empty(irel->lateral_relids))
			continue;
		for (int j = 1; j < root->base_rel_array_size; j++)
		{
			RelOptInfo *jrel = root->base_rel_array[j];

			if (is_base_slot(jrel) && bms_is_member(i, jrel->lateral_relids))
				jrel->lateral_relids = bms_add_members(jrel->lateral_relids, irel->lateral_relids);
		}
	}

	// Builds the inverse sets: if relation i needs a, directly or through others, then i is
	// entered among a's referencers.
	for (int i = 1; i < root->base_rel_array_size; i++)
	{
		RelOptInfo *irel = root->base_rel_array[i];

		if (!is_base_slot(irel) || bms_is_empty(irel->lateral_relids))
			continue;
		for (int a = 1; a < root->base_rel_array_size; a++)
		{
			RelOptInfo *arel = root->base_rel_array[a];

			if (arel != nullptr && bms_is_member(a, irel->lateral_relids))
				arel->lateral_referencers = bms_add_member(arel->lateral_referencers, i);
		}
	}

	// Children share their parent's two sets by pointer, so neither may be changed in place for
	// one relation alone afterwards.
	for (int rti = 1; rti < root->base_rel_array_size; rti++)
	{
		RelOptInfo *brel = root->base_rel_array[rti];

		if (!is_base_slot(brel) || !root->range_entry_array[rti]->inh)
			continue;
		foreach(lc, root->append_rel_list)
		{
			AppendRelInfo *appinfo = static_cast<AppendRelInfo *>(lfirst(lc));

			if (appinfo->parent_relid != static_cast<uint32>(rti))
				continue;

			RelOptInfo *child = root->base_rel_array[appinfo->child_relid];

			child->lateral_relids = brel->lateral_relids;
			child->lateral_referencers = brel->lateral_referencers;
		}
	}
}

/* ---------- join-tree deconstruction ---------- */

List *
deconstruct_jointree(PlannerInfo *root)
{
	Relids		qualscope;
	Relids		inner_join_rels;
	List	   *deferred = NIL;

	// Cleared here because the walk only adds members.
	root->nullable_baserels = nullptr;

	List	   *result = deconstruct_recurse(root, reinterpret_cast<Node *>(root->parse->jointree),
											 false, &qualscope, &inner_join_rels, &deferred);

	// At the top no scope is left that could take in the missing relations, so a leftover clause
	// is an error rather than being silently dropped.
	if (deferred != NIL)
		elog(ERROR, "lateral qualifier is left over after the join tree");
	return result;
}

// Decides where a clause may be evaluated and in which role, then files it. relids starts as the
// relations mentioned and may grow to the set that must be joined first. A caller passing a null
// deferred must make sure the clause stays within qualscope.
void
distribute_qual_to_rels(PlannerInfo *root, Node *clause, bool is_deduced, bool below_outer_join,
						JoinType jointype, Relids qualscope, Relids ojscope,
						Relids outerjoin_nonnullable, Relids deduced_nullable_relids,
						List **deferred)
{
	Relids		relids = pull_varnos(clause);
	bool		pseudoconstant = false;
	bool		is_pushed_down;
	bool		outerjoin_delayed;
	bool		maybe_equivalence;
	bool		maybe_outer_join;
	Relids		nullable_relids = nullptr;

	(void) jointype;
	// The clause mentions a relation this level lacks, so nothing is decided yet;
	// take_fitting_deferred offers it again at each level above.
	if (!bms_is_subset(relids, qualscope))
	{
		deferred_lateral_qual *dq = static_cast<deferred_lateral_qual *>(
			palloc(sizeof(deferred_lateral_qual)));

		dq->clause = clause;
		dq->relids = relids;
		*deferred = lappend(*deferred, dq);
		return;
	}
	if (ojscope != nullptr && !bms_is_subset(relids, ojscope))
		elog(ERROR, "JOIN qualification cannot refer to other relations");

	// A clause without variables still needs a place. An outer-join clause goes to its join, a
	// volatile one stays at its syntactic level, and any other is marked pseudoconstant.
	if (bms_is_empty(relids))
	{
		if (ojscope != nullptr)
			relids = bms_copy(ojscope);
		else
		{
			relids = bms_copy(qualscope);
			if (!contain_volatile_functions(clause))
			{
				pseudoconstant = true;
				root->hasPseudoConstantQuals = true;
				// Outside outer joins a false constant empties the whole result, so it can be
				// tested at the top of the tree. Below one it may empty only its own side and
				// stays at qualscope.
				if (!below_outer_join)
					relids = get_relids_in_jointree(
						reinterpret_cast<Node *>(root->parse->jointree), false);
			}
		}
	}

	if (is_deduced)
	{
		is_pushed_down = true;
		outerjoin_delayed = false;
		nullable_relids = deduced_nullable_relids;
		maybe_equivalence = false;
		maybe_outer_join = false;
	}
	else if (bms_overlap(relids, outerjoin_nonnullable))
	{
		// An outer-join clause that touches the preserved side. It cannot feed an equivalence,
		// since rows failing it still come out null-extended.
		is_pushed_down = false;
		maybe_equivalence = false;
		maybe_outer_join = true;
		// Called for the delay flag and the nullable set; the widened relids are replaced by
		// ojscope just after. It must run first because nullable_relids is cut down to the
		// relations the clause mentions itself.
		outerjoin_delayed = compute_outerjoin_delay(root, &relids, &nullable_relids, false);
		relids = bms_copy(ojscope);
	}
	else
	{
		// An ordinary filter, or an outer-join clause that mentions the nullable side alone, which
		// may sink to the lowest level that outer joins allow.
		is_pushed_down = true;
		maybe_outer_join = false;
		outerjoin_delayed = compute_outerjoin_delay(root, &relids, &nullable_relids, true);
		if (outerjoin_delayed)
		{
			maybe_equivalence = false;
			// Only a delayed clause can be testing columns that a lower anti join has set to null,
			// so the check is made just here.
			if (is_redundant_antijoin_null_test(root, clause))
				return;
		}
		else
		{
			maybe_equivalence = true;
			// An ON clause such as t2.x = 5 holds below the join but not for its null-extended
			// rows, so any equality drawn from it has to be treated as lying below an outer join.
			if (outerjoin_nonnullable != nullptr)
				below_outer_join = true;
		}
	}

	RestrictInfo *rinfo = make_restrictinfo(reinterpret_cast<Expr *>(clause), is_pushed_down,
											outerjoin_delayed, pseudoconstant, relids,
											outerjoin_nonnullable, nullable_relids);

	// A clause over several relations is evaluated at a join, so the scans must supply its columns
	// there. For a single relation the scan evaluates it and nothing has to be put out.
	if (bms_membership(relids) == BMS_MULTIPLE)
	{
		List	   *vars = vars_of(clause);

		add_vars_to_targetlist(root, vars, relids, false);
		list_free(vars);
	}

	// Must precede the test below, as it is what fills mergeopfamilies.
	mark_mergejoinable(rinfo);

	if (rinfo->mergeopfamilies != NIL)
	{
		if (maybe_equivalence)
		{
			// Once an equivalence class accepts the clause, the class takes over producing the
			// needed conditions and the clause itself is not filed. If either test fails it goes
			// on as a plain clause.
			if (equivalence_sides_undelayed(root, rinfo) &&
				process_equivalence(root, rinfo, below_outer_join))
				return;
		}
		else if (maybe_outer_join && rinfo->can_join)
		{
			initialize_mergeclause_eclasses(root, rinfo);
			// With the preserved side on the left of the operator the clause waits in
			// left_join_clauses, and in the mirrored case in right_join_clauses. For 1 left join
			// 2, t1.a = t2.b goes left and t2.b = t1.a goes right.
			if (bms_is_subset(rinfo->left_relids, outerjoin_nonnullable) &&
				!bms_overlap(rinfo->right_relids, outerjoin_nonnullable))
			{
				root->left_join_clauses = lappend(root->left_join_clauses, rinfo);
				return;
			}
			if (bms_is_subset(rinfo->right_relids, outerjoin_nonnullable) &&
				!bms_overlap(rinfo->left_relids, outerjoin_nonnullable))
			{
				root->right_join_clauses = lappend(root->right_join_clauses, rinfo);
				return;
			}
			// In a full join both operands come from the nonnullable set, so neither test above
			// can match.
			if (jointype == JOIN_FULL)
			{
				root->full_join_clauses = lappend(root->full_join_clauses, rinfo);
				return;
			}
		}
		initialize_mergeclause_eclasses(root, rinfo);
	}

	distribute_restrictinfo_to_rels(root, rinfo);
}

// Widens *relids_p until no listed outer join is only partly contained, and returns whether
// anything was added. *nullable_relids_p receives those of the original relations that such joins
// can null.
bool
compute_outerjoin_delay(PlannerInfo *root, Relids *relids_p, Relids *nullable_relids_p,
						bool is_pushed_down)
{
	if (root->join_info_list == NIL)
	{
		*nullable_relids_p = nullptr;
		return false;
	}

	Relids		relids = bms_copy(*relids_p);
	Relids		nullable_relids = nullptr;
	bool		outerjoin_delayed = false;
	bool		found_some;

	// Adding one join's relations may touch another, so the list is scanned until nothing changes.
	// With joins {1} to {2} and {2} to {3}, a clause on {3} grows to {2,3} in the first pass and
	// to {1,2,3} in the second; the third finds nothing.
	do
	{
		ListElement *lc;

		found_some = false;
		foreach(lc, root->join_info_list)
		{
			SpecialJoinInfo *sjinfo = static_cast<SpecialJoinInfo *>(lfirst(lc));
			const bool	full = sjinfo->jointype == JOIN_FULL;

			if (!(bms_overlap(relids, sjinfo->min_righthand) ||
				  (full && bms_overlap(relids, sjinfo->min_lefthand))))
				continue;
			if (!bms_is_subset(sjinfo->min_lefthand, relids) ||
				!bms_is_subset(sjinfo->min_righthand, relids))
			{
				relids = bms_add_members(relids, sjinfo->min_lefthand);
				relids = bms_add_members(relids, sjinfo->min_righthand);
				outerjoin_delayed = true;
				found_some = true;
			}
			nullable_relids = bms_add_members(nullable_relids, sjinfo->min_righthand);
			if (full)
				nullable_relids = bms_add_members(nullable_relids, sjinfo->min_lefthand);
			// Records that a filter above this join uses its nullable side together with its left
			// side. make_outerjoininfo then refuses to reorder a higher join into it, as the
			// filter could end up below the wrong join.
			if (is_pushed_down && !full && bms_overlap(relids, sjinfo->min_lefthand))
				sjinfo->delay_upper_joins = true;
		}
	} while (found_some);

	*nullable_relids_p = bms_int_members(nullable_relids, *relids_p);
	*relids_p = relids;
	return outerjoin_delayed;
}

bool
equivalence_sides_undelayed(PlannerInfo *root, RestrictInfo *rinfo)
{
	Relids		relids;
	Relids		nullable_relids;

	if (root->join_info_list == NIL)
		return true;
	// Each side is tested alone because class members are used separately. With {1} left join {2},
	// WHERE t1.a = t2.b covers {1,2} and is not delayed as a whole, but t2.b by itself would need
	// {1} as well, so the answer is false.
	relids = bms_copy(rinfo->left_relids);
	if (compute_outerjoin_delay(root, &relids, &nullable_relids, true))
		return false;
	relids = bms_copy(rinfo->right_relids);
	if (compute_outerjoin_delay(root, &relids, &nullable_relids, true))
		return false;
	return true;
}

bool
is_redundant_antijoin_null_test(PlannerInfo *root, Node *clause)
{
	// Finds the column that the clause requires to be null, as in t2.b IS NULL. Rows leaving an
	// anti join have nulls throughout its right side, so testing such a column again cannot remove
	// any.
	Var		   *forced_null = find_forced_null_var(clause);
	ListElement *lc;

	if (forced_null == nullptr)
		return false;
	foreach(lc, root->join_info_list)
	{
		SpecialJoinInfo *sjinfo = static_cast<SpecialJoinInfo *>(lfirst(lc));

		if (sjinfo->jointype == JOIN_ANTI &&
			bms_is_member(static_cast<int>(forced_null->varno), sjinfo->syn_righthand))
			return true;
	}
	return false;
}

// Describes one non-inner join: its syntactic sides and the minimum sides that must be complete
// before it is made. Smaller minimum sides allow more join orders, so they start from the clause's
// relations and grow only where a reordering could change the result. The lower joins must already
// be in join_info_list.
SpecialJoinInfo *
make_outerjoininfo(PlannerInfo *root, Relids left_rels, Relids right_rels,
				   Relids inner_join_rels, JoinType jointype, List *clause)
{
	SpecialJoinInfo *sjinfo = makeNode(SpecialJoinInfo);
	ListElement *lc;

	// A null-extended row has no underlying row to lock, so row marks on the right side, or on
	// either side of a full join, are rejected.
	foreach(lc, root->parse->rowMarks)
	{
		RowMarkClause *rc = static_cast<RowMarkClause *>(lfirst(lc));
		const int	rti = static_cast<int>(rc->rti);

		if (bms_is_member(rti, right_rels) ||
			(jointype == JOIN_FULL && bms_is_member(rti, left_rels)))
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("%s cannot be applied to the nullable side of an outer join",
								   LCS_asString(rc->strength))));
	}

	// The syntactic sets are the caller's own pointers; the minimum sets are separate sets, so
	// growing them leaves these untouched.
	sjinfo->syn_lefthand = left_rels;
	sjinfo->syn_righthand = right_rels;
	sjinfo->jointype = jointype;
	sjinfo->delay_upper_joins = false;
	sjinfo->join_quals = clause;

	if (jointype == JOIN_FULL)
	{
		sjinfo->min_lefthand = bms_copy(left_rels);
		sjinfo->min_righthand = bms_copy(right_rels);
		sjinfo->lhs_strict = false;
		return sjinfo;
	}

	Relids		clause_relids = pull_varnos(reinterpret_cast<Node *>(clause));
	Relids		strict_relids = find_nonnullable_rels(reinterpret_cast<Node *>(clause));
	const bool	semi_or_anti = jointype == JOIN_SEMI || jointype == JOIN_ANTI;

	// True if the clause cannot hold when some left relation is null-extended; higher joins read
	// it when deciding whether they may be reordered with this one.
	sjinfo->lhs_strict = bms_overlap(strict_relids, left_rels);

	Relids		min_lefthand = bms_intersect(clause_relids, left_rels);
	// Inner joins within the right side must be finished first. For 1 left join (2 join 3) with a
	// clause on {1,2}, the minimum is {2,3}: joining 3 afterwards could remove rows that should
	// have come out null-extended.
	Relids		min_righthand = bms_intersect(bms_union(clause_relids, inner_join_rels), right_rels);

	foreach(lc, root->join_info_list)
	{
		SpecialJoinInfo *other = static_cast<SpecialJoinInfo *>(lfirst(lc));
		const bool	other_semi_or_anti = other->jointype == JOIN_SEMI ||
			other->jointype == JOIN_ANTI;

		if (other->jointype == JOIN_FULL)
			continue;
		// A lower outer join on the left must stay below if the clause uses its nullable side
		// without being strict there. For (1 left join 2) left join 3 on t2.x = t3.x, the strict
		// clause leaves the minimum at {2}, so 2 and 3 may join first; a clause not strict for 2
		// widens it to {1,2}.
		if (bms_overlap(left_rels, other->syn_righthand) &&
			bms_overlap(clause_relids, other->syn_righthand) &&
			(semi_or_anti || !bms_overlap(strict_relids, other->min_righthand)))
		{
			min_lefthand = bms_add_members(min_lefthand, other->syn_lefthand);
			min_lefthand = bms_add_members(min_lefthand, other->syn_righthand);
		}
		// A lower outer join on the right may move above this one only if none of these conditions
		// holds. For 1 left join (2 left join 3) with a clause on {1,2} and a strict lower clause,
		// the minimum stays {2}, so 1 and 2 may join before 3. A clause that used 3 would make it
		// {2,3}.
		if (bms_overlap(right_rels, other->syn_righthand) &&
			(bms_overlap(clause_relids, other->syn_righthand) ||
			 !bms_overlap(clause_relids, other->min_lefthand) || semi_or_anti ||
			 other_semi_or_anti || !other->lhs_strict || other->delay_upper_joins))
		{
			min_righthand = bms_add_members(min_righthand, other->syn_lefthand);
			min_righthand = bms_add_members(min_righthand, other->syn_righthand);
		}
	}

	foreach(lc, root->placeholder_list)
	{
		PlaceHolderInfo *phinfo = static_cast<PlaceHolderInfo *>(lfirst(lc));

		// A placeholder written within the right side must be computed before this join can null
		// it, so its evaluation level becomes part of the minimum.
		if (bms_is_subset(phinfo->ph_var->phrels, right_rels))
			min_righthand = bms_add_members(min_righthand, phinfo->ph_eval_at);
	}

	/*
	 * Nothing joins into or out of a full join: a minimum side that takes
	 * in part of a lower one takes in both of its sides, and no more, so
	 * that the join stays possible and other orders stay open.  The list
	 * holds inner joins before the ones around them, so one pass also
	 * widens to a full join around a full join just taken in.
	 */
	foreach(lc, root->join_info_list)
	{
		SpecialJoinInfo *other = static_cast<SpecialJoinInfo *>(lfirst(lc));

		if (other->jointype != JOIN_FULL)
			continue;

		Relids		full_rels = bms_union(other->syn_lefthand, other->syn_righthand);

		if (bms_overlap(min_lefthand, full_rels))
			min_lefthand = bms_add_members(min_lefthand, full_rels);
		if (bms_overlap(min_righthand, full_rels))
			min_righthand = bms_add_members(min_righthand, full_rels);
		bms_free(full_rels);
	}

	// A clause that mentions nothing of a side gives no minimum, so the entire side is required,
	// which leaves neither set empty for a side that has relations.
	if (bms_is_empty(min_lefthand))
		min_lefthand = bms_copy(left_rels);
	if (bms_is_empty(min_righthand))
		min_righthand = bms_copy(right_rels);
	sjinfo->min_lefthand = min_lefthand;
	sjinfo->min_righthand = min_righthand;
	return sjinfo;
}

// Files a finished clause by the number of relations it requires, not the number it mentions: a
// constant clause whose scope is one relation becomes a filter on that relation's scan.
void
distribute_restrictinfo_to_rels(PlannerInfo *root, RestrictInfo *restrictinfo)
{
	Relids		relids = restrictinfo->required_relids;

	switch (bms_membership(relids))
	{
		case BMS_SINGLETON:
		{
			RelOptInfo *rel = find_base_rel(root, bms_singleton_member(relids));

			rel->baserestrictinfo = lappend(rel->baserestrictinfo, restrictinfo);
			break;
		}
		case BMS_MULTIPLE:
			// Hash marking is left until here, so clauses that end as scan filters skip the
			// lookup.
			mark_hashjoinable(restrictinfo);
			add_join_clause_to_rels(root, restrictinfo, relids);
			break;
		default:
			elog(ERROR, "cannot cope with variable-free clause");
	}
}

// Turns an equality deduced from two expressions into a clause and places it. qualscope must
// contain every relation of both expressions, because no deferral list is passed on.
void
process_implied_equality(PlannerInfo *root, Oid opno, Oid collation, Expr *item1, Expr *item2,
						 Relids qualscope, Relids nullable_relids, bool below_outer_join,
						 bool both_const)
{
	// The operands are copied so that the new clause shares no nodes with the expressions handed
	// in.
	Expr	   *clause = make_opclause(opno, type_oid::bool_, false,
									   static_cast<Expr *>(copyObject(item1)),
									   static_cast<Expr *>(copyObject(item2)), InvalidOid,
									   collation);

	// Two constants can be compared now. 5 = 5 folds to true and is dropped; 5 = 6 folds to false
	// and is still distributed, since it must empty the result, and so is a null outcome.
	if (both_const)
	{
		clause = reinterpret_cast<Expr *>(eval_const_expressions(root, reinterpret_cast<Node *>(clause)));
		if (clause != nullptr && IsA(clause, Const))
		{
			Const	   *c = reinterpret_cast<Const *>(clause);

			if (!c->constisnull && DatumGetBool(c->constvalue))
				return;
		}
	}
	distribute_qual_to_rels(root, reinterpret_cast<Node *>(clause), true, below_outer_join,
							JOIN_INNER, qualscope, nullptr, nullptr, nullable_relids, nullptr);
}

// Builds a similar clause but returns it instead of filing it, so the caller decides where it is
// used. qualscope becomes the clause's required relations.
RestrictInfo *
build_implied_join_equality(Oid opno, Oid collation, Expr *item1, Expr *item2, Relids qualscope,
							Relids nullable_relids)
{
	Expr	   *clause = make_opclause(opno, type_oid::bool_, false,
									   static_cast<Expr *>(copyObject(item1)),
									   static_cast<Expr *>(copyObject(item2)), InvalidOid,
									   collation);
	RestrictInfo *rinfo = make_restrictinfo(clause, true, false, false, qualscope, nullptr,
											nullable_relids);

	// distribute_qual_to_rels is bypassed here, so both markings have to be made explicitly.
	mark_mergejoinable(rinfo);
	mark_hashjoinable(rinfo);
	return rinfo;
}

namespace
{

/* The operator and left argument type of a two-argument operator clause fit for marking. */
bool
markable_operator(RestrictInfo *rinfo, Oid *opno, Oid *lefttype)
{
	Expr	   *clause = rinfo->clause;

	// Pseudoconstant clauses compare nothing between relations and are left unmarked. The two
	// outputs are set only when the result is true.
	if (rinfo->pseudoconstant || clause == nullptr || !IsA(clause, OpExpr))
		return false;

	OpExpr	   *op = reinterpret_cast<OpExpr *>(clause);

	if (list_length(op->args) != 2)
		return false;
	*opno = op->opno;
	*lefttype = exprType(static_cast<Node *>(lfirst(list_head(op->args))));
	return true;
}

}							/* namespace */

void
mark_mergejoinable(RestrictInfo *restrictinfo)
{
	Oid			opno;
	Oid			lefttype;

	if (!markable_operator(restrictinfo, &opno, &lefttype))
		return;
	// A volatile clause is left unmarked because a merge join may evaluate its operands a
	// different number of times than a plain filter would. Left unmarked, it also stays out of the
	// equivalence classes.
	if (op_mergejoinable(opno, lefttype) &&
		!contain_volatile_functions(reinterpret_cast<Node *>(restrictinfo->clause)))
		restrictinfo->mergeopfamilies = get_mergejoin_opfamilies(opno);
}

void
mark_hashjoinable(RestrictInfo *restrictinfo)
{
	Oid			opno;
	Oid			lefttype;

	if (!markable_operator(restrictinfo, &opno, &lefttype))
		return;
	// hashjoinoperator is written only on success, so otherwise it keeps the value it was created
	// with; volatile operands are excluded as for merging.
	if (op_hashjoinable(opno, lefttype) &&
		!contain_volatile_functions(reinterpret_cast<Node *>(restrictinfo->clause)))
		restrictinfo->hashjoinoperator = opno;
}
