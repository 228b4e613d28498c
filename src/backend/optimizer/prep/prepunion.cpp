/*
 * prepunion.cpp
 *	  Inheritance sets as append relations.
 */
#include "vortaq.h"

#include "catalog/vq_class.h"
#include "optimizer/prep.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/syscache.h"

namespace
{

bool
relation_has_children(Oid relid)
{
	HeapTuple	tup = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for relation %u", relid);

	const bool	result = vq_row_fixed_part<FormData_vq_class>(tup)->relhassubclass;

	ReleaseSysCache(tup);
	return result;
}

}								/* namespace */

/*
 * An entry whose table has no children loses its inheritance flag (it is
 * planned alone, as the full expansion would leave it); one with children
 * is refused rather than planned without them.
 */
/* stand-in [inheritance-expansion] until inheritance expansion */
void
expand_inherited_tables(PlannerInfo *root)
{
	ListElement *lc;

	foreach(lc, root->parse->rtable)
	{
		auto	   *rte = (RangeTblEntry *) lfirst(lc);

		if (rte->rtekind != RTE_RELATION || !rte->inh)
			continue;
		if (relation_has_children(rte->relid))
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("planning of tables with inheritance children is not available yet")));
		rte->inh = false;
	}
}

/* stand-in [inheritance-expansion] until inheritance expansion */
Node *
adjust_appendrel_attrs(PlannerInfo *root, Node *node, AppendRelInfo *appinfo)
{
	(void) root;
	(void) node;
	(void) appinfo;
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("planning of tables with inheritance children is not available yet")));
	return nullptr;				/* not reached */
}
