/*
 * jointree_relids.cpp
 *	  The relation sets of join-tree nodes.
 */
#include "vortaq.h"

#include "nodes/nodetags.h"
#include "optimizer/prep.h"
#include "utils/elog.h"

namespace
{

/* The join-tree node of the join with that range-table index, or null. */
Node *
find_jointree_node_for_rel(Node *jtnode, int relid)
{
	if (jtnode == nullptr)
		return nullptr;
	if (IsA(jtnode, RangeTblRef))
		return nullptr;			/* a base relation, not a join */
	if (IsA(jtnode, FromExpr))
	{
		// A FromExpr has no range-table index of its own, so only its members can match.
		for (ListElement *l = list_head(((FromExpr *) jtnode)->fromlist); l != nullptr; l = lnext(l))
		{
			Node	   *found = find_jointree_node_for_rel((Node *) lfirst(l), relid);

			if (found != nullptr)
				return found;
		}
		return nullptr;
	}
	if (IsA(jtnode, JoinExpr))
	{
		auto	   *j = (JoinExpr *) jtnode;

		// The test comes before the descent, so the search stops at the matching join and hands
		// back its whole subtree.
		if (j->rtindex == relid)
			return jtnode;
		Node	   *found = find_jointree_node_for_rel(j->larg, relid);

		return found != nullptr ? found : find_jointree_node_for_rel(j->rarg, relid);
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(jtnode)));
	return nullptr;				/* not reached */
}

}								/* namespace */

// An empty tree gives null, which is the empty set.
Relids
get_relids_in_jointree(Node *jtnode, bool include_joins)
{
	Relids		result = nullptr;

	if (jtnode == nullptr)
		return result;
	if (IsA(jtnode, RangeTblRef))
		return bms_make_singleton(((RangeTblRef *) jtnode)->rtindex);
	if (IsA(jtnode, FromExpr))
	{
		// bms_join may recycle both inputs; that works because each recursive call returns a set
		// nobody else holds.
		for (ListElement *l = list_head(((FromExpr *) jtnode)->fromlist); l != nullptr; l = lnext(l))
			result = bms_join(result, get_relids_in_jointree((Node *) lfirst(l), include_joins));
		return result;
	}
	if (IsA(jtnode, JoinExpr))
	{
		auto	   *j = (JoinExpr *) jtnode;

		result = get_relids_in_jointree(j->larg, include_joins);
		result = bms_join(result, get_relids_in_jointree(j->rarg, include_joins));
		// An rtindex of 0 marks a join without a range-table entry, so there is no index to add.
		if (include_joins && j->rtindex != 0)
			result = bms_add_member(result, j->rtindex);
		return result;
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(jtnode)));
	return nullptr;				/* not reached */
}

Relids
get_relids_for_join(PlannerInfo *root, int joinrelid)
{
	Node	   *jtnode = find_jointree_node_for_rel((Node *) root->parse->jointree, joinrelid);

	if (jtnode == nullptr)
		elog(ERROR, "could not find join node %d", joinrelid);
	// Passing false leaves out join indexes, including joinrelid itself. If join 5 joins relation
	// 1 to join 4 over 2 and 3, the result is {1, 2, 3}; with true it would be {1, 2, 3, 4, 5}.
	return get_relids_in_jointree(jtnode, false);
}
