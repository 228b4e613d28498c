/*
 * prepjointree.cpp
 *	  Reshaping of a level's join tree before planning: pull-up of
 *	  sub-links and subqueries, inlining of set-returning functions,
 *	  flattening of a simple UNION ALL, reduction of outer joins.
 *
 * Outer-join reduction walks the tree twice: the first pass records, per
 * node, the base relations below it and whether an outer join is there;
 * the second carries down what the qualifiers above a node prove about
 * null values (relations that cannot be null-extended, columns that must
 * not or must be null) and weakens each outer join accordingly.
 */
#include "vortaq.h"

#include <utility>

#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/prep.h"
#include "optimizer/subselect.h"
#include "optimizer/var.h"
#include "utils/elog.h"

namespace
{

Node	   *pull_up_sublinks_jointree_recurse(PlannerInfo *root, Node *jtnode, Relids *relids);

/*
 * The sub-link as a semi or anti join, trying each side the qualifier may
 * take relations from (side 2 only when given); *side is 1 or 2.
 */
JoinExpr *
convert_sublink_on_either_side(PlannerInfo *root, SubLink *sublink, bool under_not, Relids available1,
							   Relids available2, int *side)
{
	for (int k = 1; k <= 2; k++)
	{
		Relids		available = k == 1 ? available1 : available2;

		if (k == 2 && available == nullptr)
			break;

		JoinExpr   *j = sublink->subLinkType == ANY_SUBLINK
			? convert_ANY_sublink_to_join(root, sublink, available)
			: convert_EXISTS_sublink_to_join(root, sublink, under_not, available);

		if (j != nullptr)
		{
			*side = k;
			return j;
		}
	}
	return nullptr;
}

Node	   *pull_up_sublinks_in_qual(PlannerInfo *root, Node *node, Node **jtlink1, Relids available1,
									 Node **jtlink2, Relids available2);

/*
 * Puts the new join j above *jtlink and flattens what its right side and
 * its own condition hold.  Under a NOT nothing may come from the left side.
 */
void
insert_sublink_join(PlannerInfo *root, JoinExpr *j, Node **jtlink, Relids available, bool under_not)
{
	Relids		child_rels = nullptr;

	j->larg = *jtlink;
	*jtlink = (Node *) j;
	j->rarg = pull_up_sublinks_jointree_recurse(root, j->rarg, &child_rels);
	if (under_not)
		j->quals = pull_up_sublinks_in_qual(root, j->quals, &j->rarg, child_rels, nullptr, nullptr);
	else
		j->quals = pull_up_sublinks_in_qual(root, j->quals, &j->larg, available, &j->rarg, child_rels);
}

Node *
pull_up_sublinks_in_qual(PlannerInfo *root, Node *node, Node **jtlink1, Relids available1,
						 Node **jtlink2, Relids available2)
{
	if (node == nullptr)
		return nullptr;
	if (IsA(node, SubLink))
	{
		auto	   *sublink = (SubLink *) node;

		if (sublink->subLinkType != ANY_SUBLINK && sublink->subLinkType != EXISTS_SUBLINK)
			return node;

		int			side = 0;
		JoinExpr   *j = convert_sublink_on_either_side(root, sublink, false, available1, available2, &side);

		if (j == nullptr)
			return node;
		insert_sublink_join(root, j, side == 1 ? jtlink1 : jtlink2, side == 1 ? available1 : available2,
							false);
		return nullptr;
	}
	if (not_clause(node))
	{
		Node	   *arg = (Node *) get_notclausearg((Expr *) node);

		if (arg != nullptr && IsA(arg, SubLink) && ((SubLink *) arg)->subLinkType == EXISTS_SUBLINK)
		{
			int			side = 0;
			JoinExpr   *j = convert_sublink_on_either_side(root, (SubLink *) arg, true, available1,
														   available2, &side);

			if (j != nullptr)
			{
				insert_sublink_join(root, j, side == 1 ? jtlink1 : jtlink2, nullptr, true);
				return nullptr;
			}
		}
		return node;
	}
	if (and_clause(node))
	{
		List	   *newclauses = NIL;
		ListElement *l;

		foreach(l, ((BoolExpr *) node)->args)
		{
			Node	   *newclause = pull_up_sublinks_in_qual(root, (Node *) lfirst(l), jtlink1, available1,
															 jtlink2, available2);

			if (newclause != nullptr)
				newclauses = lappend(newclauses, newclause);
		}
		if (newclauses == NIL)
			return nullptr;
		if (length(newclauses) == 1)
			return (Node *) lfirst(list_head(newclauses));
		return (Node *) make_andclause(newclauses);
	}
	return node;
}

Node *
pull_up_sublinks_jointree_recurse(PlannerInfo *root, Node *jtnode, Relids *relids)
{
	if (jtnode == nullptr)
	{
		*relids = nullptr;
		return nullptr;
	}
	if (IsA(jtnode, RangeTblRef))
	{
		*relids = bms_make_singleton(((RangeTblRef *) jtnode)->rtindex);
		return jtnode;
	}
	if (IsA(jtnode, FromExpr))
	{
		auto	   *f = (FromExpr *) jtnode;
		List	   *newfromlist = NIL;
		Relids		frelids = nullptr;
		ListElement *l;

		foreach(l, f->fromlist)
		{
			Relids		childrelids;

			newfromlist = lappend(newfromlist,
								  pull_up_sublinks_jointree_recurse(root, (Node *) lfirst(l), &childrelids));
			frelids = bms_join(frelids, childrelids);
		}

		FromExpr   *newf = makeNode(FromExpr);

		newf->fromlist = newfromlist;
		newf->quals = nullptr;

		Node	   *jtlink = (Node *) newf;

		newf->quals = pull_up_sublinks_in_qual(root, f->quals, &jtlink, frelids, nullptr, nullptr);
		*relids = frelids;
		return jtlink;
	}
	if (IsA(jtnode, JoinExpr))
	{
		JoinExpr   *j = makeNode(JoinExpr);
		Relids		leftrelids;
		Relids		rightrelids;

		*j = *(JoinExpr *) jtnode;
		j->larg = pull_up_sublinks_jointree_recurse(root, j->larg, &leftrelids);
		j->rarg = pull_up_sublinks_jointree_recurse(root, j->rarg, &rightrelids);

		Node	   *jtlink = (Node *) j;

		switch (j->jointype)
		{
			case JOIN_INNER:
				j->quals = pull_up_sublinks_in_qual(root, j->quals, &jtlink,
													bms_union(leftrelids, rightrelids), nullptr, nullptr);
				break;
			case JOIN_LEFT:
				j->quals = pull_up_sublinks_in_qual(root, j->quals, &j->rarg, rightrelids, nullptr, nullptr);
				break;
			case JOIN_FULL:
				break;
			case JOIN_RIGHT:
				j->quals = pull_up_sublinks_in_qual(root, j->quals, &j->larg, leftrelids, nullptr, nullptr);
				break;
			default:
				elog(ERROR, "unrecognized join type: %d", static_cast<int>(j->jointype));
				break;
		}
		*relids = bms_join(leftrelids, rightrelids);
		if (j->rtindex != 0)
			*relids = bms_add_member(*relids, j->rtindex);
		return jtlink;
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(jtnode)));
	return nullptr;				/* not reached */
}

}								/* namespace */

void
pull_up_sublinks(PlannerInfo *root)
{
	Relids		relids;
	Node	   *jtnode = pull_up_sublinks_jointree_recurse(root, (Node *) root->parse->jointree, &relids);

	if (!IsA(jtnode, FromExpr))
	{
		FromExpr   *f = makeNode(FromExpr);

		f->fromlist = lappend(NIL, jtnode);
		f->quals = nullptr;
		jtnode = (Node *) f;
	}
	root->parse->jointree = (FromExpr *) jtnode;
}

/* stand-in [pull-up-and-outer-joins] until sub-select pull-up */
void
inline_set_returning_functions(PlannerInfo *root)
{
	(void) root;
}

/* stand-in [pull-up-and-outer-joins] until sub-select pull-up */
Node *
pull_up_subqueries(PlannerInfo *root, Node *jointree)
{
	(void) root;
	return jointree;
}

/* stand-in [pull-up-and-outer-joins] until sub-select pull-up */
void
flatten_simple_union_all(PlannerInfo *root)
{
	(void) root;
}

namespace
{

/*
 * What the first pass of outer-join reduction learns about one join-tree
 * node: the base relations below it, whether an outer join is at or below
 * it, and the states of its children in child order.
 */
struct OuterJoinReductionState
{
	Relids		relids;
	bool		contains_outer;
	List	   *sub_states;
};

bool
is_outer_join_type(JoinType jointype)
{
	return jointype == JOIN_LEFT || jointype == JOIN_FULL || jointype == JOIN_RIGHT ||
		jointype == JOIN_ANTI;
}

void
add_child_state(OuterJoinReductionState *state, OuterJoinReductionState *child)
{
	state->sub_states = lappend(state->sub_states, child);
	state->relids = bms_add_members(state->relids, child->relids);
	state->contains_outer |= child->contains_outer;
}

OuterJoinReductionState *
reduce_outer_joins_pass1(Node *jtnode)
{
	auto	   *state = palloc0_object<OuterJoinReductionState>();

	if (jtnode == nullptr)
		return state;
	if (IsA(jtnode, RangeTblRef))
	{
		state->relids = bms_make_singleton(((RangeTblRef *) jtnode)->rtindex);
		return state;
	}
	if (IsA(jtnode, FromExpr))
	{
		ListElement *l;

		foreach(l, ((FromExpr *) jtnode)->fromlist)
			add_child_state(state, reduce_outer_joins_pass1((Node *) lfirst(l)));
		return state;
	}
	if (IsA(jtnode, JoinExpr))
	{
		auto	   *j = (JoinExpr *) jtnode;

		state->contains_outer = is_outer_join_type(j->jointype);
		add_child_state(state, reduce_outer_joins_pass1(j->larg));
		add_child_state(state, reduce_outer_joins_pass1(j->rarg));
		return state;
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(jtnode)));
	return nullptr;				/* not reached */
}

/* The constraints a qualifier places on the rows that pass it. */
struct NullnessConstraints
{
	Relids		nonnullable_rels = nullptr;
	List	   *nonnullable_vars = NIL;
	List	   *forced_null_vars = NIL;
};

/* The type an outer join reduces to when the rels of nonnullable_rels cannot be null above it. */
JoinType
reduced_join_type(JoinType jointype, Relids nonnullable_rels, const OuterJoinReductionState *left,
				  const OuterJoinReductionState *right)
{
	switch (jointype)
	{
		case JOIN_INNER:
		case JOIN_SEMI:
		case JOIN_ANTI:
			return jointype;
		case JOIN_LEFT:
			return bms_overlap(nonnullable_rels, right->relids) ? JOIN_INNER : JOIN_LEFT;
		case JOIN_RIGHT:
			return bms_overlap(nonnullable_rels, left->relids) ? JOIN_INNER : JOIN_RIGHT;
		case JOIN_FULL:
			{
				const bool	left_kept = bms_overlap(nonnullable_rels, left->relids);
				const bool	right_kept = bms_overlap(nonnullable_rels, right->relids);

				if (left_kept && right_kept)
					return JOIN_INNER;
				if (left_kept)
					return JOIN_LEFT;
				return right_kept ? JOIN_RIGHT : JOIN_FULL;
			}
		default:
			elog(ERROR, "unrecognized join type: %d", static_cast<int>(jointype));
			return jointype;	/* not reached */
	}
}

void		reduce_outer_joins_pass2(Node *jtnode, OuterJoinReductionState *state, PlannerInfo *root,
									 const NullnessConstraints &above);

void
reduce_join_expr(JoinExpr *j, OuterJoinReductionState *state, PlannerInfo *root,
				 const NullnessConstraints &above)
{
	auto	   *left = (OuterJoinReductionState *) lfirst(list_head(state->sub_states));
	auto	   *right = (OuterJoinReductionState *) lfirst(lnext(list_head(state->sub_states)));

	if (j->jointype > JOIN_ANTI)
		elog(ERROR, "unrecognized join type: %d", static_cast<int>(j->jointype));

	JoinType	jointype = reduced_join_type(j->jointype, above.nonnullable_rels, left, right);

	/* a right join is planned as a left join of the swapped inputs */
	if (jointype == JOIN_RIGHT)
	{
		std::swap(j->larg, j->rarg);
		std::swap(left, right);
		jointype = JOIN_LEFT;
	}

	/*
	 * A left join whose own condition forces a column of the nullable side
	 * non-null, while a condition above demands that same column be null,
	 * lets only the null-extended rows through: it is an anti join.
	 */
	List	   *local_vars = NIL;
	bool		computed_local_vars = false;

	if (jointype == JOIN_LEFT)
	{
		local_vars = find_nonnullable_vars(j->quals);
		computed_local_vars = true;

		List	   *overlap = list_intersection(local_vars, above.forced_null_vars);

		if (overlap != NIL && bms_overlap(pull_varnos((Node *) overlap), right->relids))
			jointype = JOIN_ANTI;
	}

	if (j->rtindex != 0 && jointype != j->jointype)
	{
		auto	   *rte = (RangeTblEntry *) list_nth(root->parse->rtable, j->rtindex - 1);

		rte->jointype = jointype;
	}
	j->jointype = jointype;

	if (!left->contains_outer && !right->contains_outer)
		return;

	NullnessConstraints local;

	if (jointype != JOIN_FULL)
	{
		local.nonnullable_rels = find_nonnullable_rels(j->quals);
		local.nonnullable_vars = computed_local_vars ? local_vars : find_nonnullable_vars(j->quals);
		local.forced_null_vars = find_forced_null_vars(j->quals);
		if (jointype == JOIN_INNER || jointype == JOIN_SEMI)
		{
			local.nonnullable_rels = bms_add_members(local.nonnullable_rels, above.nonnullable_rels);
			local.nonnullable_vars = list_concat(local.nonnullable_vars,
												 list_copy(above.nonnullable_vars));
			local.forced_null_vars = list_concat(local.forced_null_vars,
												 list_copy(above.forced_null_vars));
		}
	}

	const NullnessConstraints none;

	if (left->contains_outer)
	{
		/* an outer join never removes rows of its non-nullable side */
		const NullnessConstraints *for_left = &local;

		if (jointype == JOIN_LEFT || jointype == JOIN_ANTI)
			for_left = &above;
		else if (jointype == JOIN_FULL)
			for_left = &none;
		reduce_outer_joins_pass2(j->larg, left, root, *for_left);
	}
	if (right->contains_outer)
	{
		/* constraints from above never reach into a nullable side */
		reduce_outer_joins_pass2(j->rarg, right, root, jointype == JOIN_FULL ? none : local);
	}
}

void
reduce_outer_joins_pass2(Node *jtnode, OuterJoinReductionState *state, PlannerInfo *root,
						 const NullnessConstraints &above)
{
	if (jtnode == nullptr)
		elog(ERROR, "reached empty jointree");
	if (IsA(jtnode, RangeTblRef))
		elog(ERROR, "reached base rel");
	if (IsA(jtnode, FromExpr))
	{
		auto	   *f = (FromExpr *) jtnode;
		NullnessConstraints pass;

		pass.nonnullable_rels = bms_add_members(find_nonnullable_rels(f->quals), above.nonnullable_rels);
		pass.nonnullable_vars = list_concat(find_nonnullable_vars(f->quals),
											list_copy(above.nonnullable_vars));
		pass.forced_null_vars = list_concat(find_forced_null_vars(f->quals),
											list_copy(above.forced_null_vars));

		ListElement *l;
		ListElement *s = list_head(state->sub_states);

		foreach(l, f->fromlist)
		{
			auto	   *sub_state = (OuterJoinReductionState *) lfirst(s);

			if (sub_state->contains_outer)
				reduce_outer_joins_pass2((Node *) lfirst(l), sub_state, root, pass);
			s = lnext(s);
		}
		return;
	}
	if (IsA(jtnode, JoinExpr))
	{
		reduce_join_expr((JoinExpr *) jtnode, state, root, above);
		return;
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(jtnode)));
}

}								/* namespace */

void
reduce_outer_joins(PlannerInfo *root)
{
	OuterJoinReductionState *state = reduce_outer_joins_pass1((Node *) root->parse->jointree);

	if (!state->contains_outer)
		elog(ERROR, "so where are the outer joins?");
	reduce_outer_joins_pass2((Node *) root->parse->jointree, state, root, NullnessConstraints());
}
