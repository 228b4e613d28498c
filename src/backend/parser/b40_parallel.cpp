/*
 * b40_parallel.cpp
 *	  Weak bodies of routines written at the same time in other files of
 *	  the analyser, so that this branch links; the real ones win.
 */
#include "vortaq.h"

#include "nodes/makefuncs.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"

/* weak: written in parallel (make_var of parse_node.cpp), deleted at merge */
__attribute__((weak)) Var *
make_var(ParseState *pstate, RangeTblEntry *rte, int attrno, int location)
{
	int			sublevels_up;
	int			vnum = RTERangeTablePosn(pstate, rte, &sublevels_up);
	Oid			vartypeid;
	int32		type_mod;
	Oid			varcollid;

	get_rte_attribute_type(rte, static_cast<int16>(attrno), &vartypeid, &type_mod, &varcollid);

	Var		   *result = makeVar(static_cast<uint32>(vnum), static_cast<int16>(attrno), vartypeid,
								 type_mod, varcollid, static_cast<uint32>(sublevels_up));

	result->location = location;
	return result;
}
