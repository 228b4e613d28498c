/*
 * execAmi.cpp
 *	  What the executor can do with each kind of plan node, as the planner
 *	  asks it: run it backward (scrollable cursors), mark and restore a
 *	  position in it (the inner side of a merge join), and whether it keeps
 *	  its whole output anyway (so a rescan reads it again cheaply).
 */
#include "vortaq.h"

#include "access/htup.h"
#include "catalog/vq_am.h"
#include "catalog/vq_class.h"
#include "executor/executor.h"
#include "nodes/nodeFuncs.h"
#include "nodes/plannodes.h"
#include "utils/syscache.h"

bool
ExecSupportsMarkRestore(NodeTag plantype)
{
	switch (plantype)
	{
		case T_SeqScan:
		case T_IndexScan:
		case T_IndexOnlyScan:
		case T_TidScan:
		case T_ValuesScan:
		case T_Material:
		case T_Sort:
			return true;
		default:
			/* A Result state accepts mark and restore, but the planner never relies on it. */
			return false;
	}
}

bool
ExecMaterializesOutput(NodeTag plantype)
{
	switch (plantype)
	{
		case T_FunctionScan:
		case T_CteScan:
		case T_WorkTableScan:
		case T_Material:
		case T_Sort:
			return true;
		default:
			return false;
	}
}

/* A node that projects a set cannot return its rows in reverse. */
static bool
target_list_returns_no_set(const Plan *node)
{
	return !expression_returns_set(reinterpret_cast<Node *>(node->targetlist));
}

bool
ExecSupportsBackwardScan(Plan *node)
{
	if (node == nullptr)
		return false;

	switch (nodeTag(node))
	{
		case T_Result:
			if (node->lefttree == nullptr)
				return false;
			return ExecSupportsBackwardScan(node->lefttree) && target_list_returns_no_set(node);
		case T_Append:
			{
				ListElement *lc;

				foreach(lc, reinterpret_cast<Append *>(node)->appendplans)
				{
					if (!ExecSupportsBackwardScan(static_cast<Plan *>(lfirst(lc))))
						return false;
				}
				return true;
			}
		case T_SeqScan:
		case T_TidScan:
		case T_FunctionScan:
		case T_ValuesScan:
		case T_CteScan:
			return target_list_returns_no_set(node);
		case T_IndexScan:
			return IndexSupportsBackwardScan(reinterpret_cast<IndexScan *>(node)->indexid) &&
				target_list_returns_no_set(node);
		case T_IndexOnlyScan:
			return IndexSupportsBackwardScan(reinterpret_cast<IndexOnlyScan *>(node)->indexid) &&
				target_list_returns_no_set(node);
		case T_SubqueryScan:
			return ExecSupportsBackwardScan(reinterpret_cast<SubqueryScan *>(node)->subplan) &&
				target_list_returns_no_set(node);
		case T_Material:
		case T_Sort:
			return true;
		case T_LockRows:
		case T_Limit:
			return ExecSupportsBackwardScan(node->lefttree);
		default:
			return false;
	}
}

bool
IndexSupportsBackwardScan(Oid indexid)
{
	HeapTuple	reltuple = SearchSysCache(RelationByOid, ObjectIdGetDatum(indexid));

	if (reltuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for relation %u", indexid);
		__builtin_unreachable();
	}
	Oid			relam = vq_row_fixed_part<FormData_vq_class>(reltuple)->relam;

	ReleaseSysCache(reltuple);

	HeapTuple	amtuple = SearchSysCache(AccessMethodByOid, ObjectIdGetDatum(relam));

	if (amtuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for access method %u", relam);
		__builtin_unreachable();
	}
	bool		result = vq_row_fixed_part<FormData_vq_am>(amtuple)->canBackward;

	ReleaseSysCache(amtuple);
	return result;
}
