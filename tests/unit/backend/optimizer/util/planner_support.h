/*
 * planner_support.h
 *	  Hand-built planner records for the tests of relation records, paths
 *	  and restriction clauses: relations by their relid sets, paths with
 *	  given costs, rows, sort keys and required-outer sets.
 */
#ifndef VQ_PLANNER_SUPPORT_H
#define VQ_PLANNER_SUPPORT_H

#include "clause_support.h"

#include <initializer_list>
#include <vector>

#include "nodes/nodetags.h"
#include "nodes/relation.h"

inline Relids
relids_of(std::initializer_list<int> members)
{
	Relids		set = nullptr;

	for (int m : members)
		set = bms_add_member(set, m);
	return set;
}

inline Relids
relids_from(const std::vector<int> &members)
{
	Relids		set = nullptr;

	for (int m : members)
		set = bms_add_member(set, m);
	return set;
}

/* A base relation record covering relid, with the given start-up flags. */
inline RelOptInfo *
test_rel(int relid, bool consider_startup = false, bool consider_param_startup = false)
{
	RelOptInfo *rel = makeNode(RelOptInfo);

	rel->reloptkind = RELOPT_BASEREL;
	rel->relids = bms_make_singleton(relid);
	rel->relid = static_cast<uint32>(relid);
	rel->consider_startup = consider_startup;
	rel->consider_param_startup = consider_param_startup;
	return rel;
}

/* A path of rel; parameterised by required_outer when that is not empty. */
template <typename PathKind = Path>
PathKind *
test_path(RelOptInfo *rel, Cost startup, Cost total, double rows, List *pathkeys = NIL,
		  Relids required_outer = nullptr)
{
	PathKind   *path = palloc0_object<PathKind>();

	if constexpr (std::is_same_v<PathKind, IndexPath>)
	{
		path->type = T_IndexPath;
		path->pathtype = T_IndexScan;
	}
	else
	{
		path->type = T_Path;
		path->pathtype = T_SeqScan;
	}
	path->parent_rel = rel;
	path->startup_cost = startup;
	path->total_cost = total;
	path->rows = rows;
	path->pathkeys = pathkeys;
	if (required_outer != nullptr)
	{
		ParamPathInfo *ppi = makeNode(ParamPathInfo);

		ppi->ppi_req_outer = required_outer;
		ppi->ppi_rows = rows;
		path->parameterization = ppi;
	}
	return path;
}

/* A canonical-looking path key: lists of them are compared by identity. */
inline PathKey *
test_pathkey()
{
	PathKey    *key = makeNode(PathKey);

	key->pk_strategy = 1;
	return key;
}

#endif							/* VQ_PLANNER_SUPPORT_H */
