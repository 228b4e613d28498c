/*
 * parse_relation.cpp
 *	  Names of the columns of range-table entries, entries by position and
 *	  their expansion into columns.
 *
 * An analysed entry carries the names of all its columns in eref; an alias
 * given in the statement overrides them.  The catalog lookup of a
 * relation's columns beyond those comes with the catalogs.
 */
#include "vortaq.h"

#include "access/heapam.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "parser/parse_relation.h"
#include "parser/parsetree.h"
#include "storage/lock.h"
#include "utils/rel.h"

/* The system columns, by the negated attribute number. */
static const char *const system_column_names[] = {
	"ctid", "oid", "xmin", "cmin", "xmax", "cmax", "tableoid",
};

static char *
nth_name(const Alias *alias, int attnum)
{
	if (alias == nullptr || attnum > list_length(alias->colnames))
		return nullptr;
	return strVal(list_nth(alias->colnames, attnum - 1));
}

/* stand-in [rte-attribute-name] until the relation catalog */
char *
get_rte_attribute_name(RangeTblEntry *rte, int16 attnum)
{
	if (attnum == 0)
		return pstrdup("*");
	if (attnum < 0 && -attnum <= (int) lengthof(system_column_names))
		return pstrdup(system_column_names[-attnum - 1]);
	if (attnum > 0)
	{
		char	   *name = nth_name(rte->alias, attnum);

		if (name == nullptr)
			name = nth_name(rte->eref, attnum);
		if (name != nullptr)
			return name;
	}
	elog(ERROR, "invalid attnum %d for rangetable entry %s", attnum,
		 rte->eref ? rte->eref->aliasname : "");
	return nullptr;
}

RangeTblEntry *
GetRTEByRangeTablePosn(ParseState *pstate, int varno, int sublevels_up)
{
	while (sublevels_up-- > 0)
	{
		pstate = pstate->parent;
		Assert(pstate != nullptr);
	}
	Assert(varno > 0 && varno <= list_length(pstate->range_table));
	return static_cast<RangeTblEntry *>(list_nth(pstate->range_table, varno - 1));
}

/* stand-in [expand-rte] until the analyser's range-table entries */
void
expandRTE(RangeTblEntry *rte, int rtindex, int sublevels_up, int location, bool include_dropped,
		  List **colnames, List **colvars)
{
	if (colnames)
		*colnames = NIL;
	if (colvars)
		*colvars = NIL;
	if (rte->rtekind != RTE_RELATION)
	{
		elog(ERROR, "unrecognized RTE kind: %d", (int) rte->rtekind);
		return;
	}

	Relation	rel = relation_open(rte->relid, AccessShareLock);
	TupleDesc	desc = RelationGetDescr(rel);

	for (int i = 0; i < desc->natts; i++)
	{
		const AttributeRecord *att = desc->attrs[i];

		if (att->attisdropped)
		{
			if (!include_dropped)
				continue;
			if (colnames)
				*colnames = lappend(*colnames, makeString(pstrdup("")));
			if (colvars)
				*colvars = lappend(*colvars, makeNullConst(type_oid::int4, -1, InvalidOid));
			continue;
		}
		if (colnames)
			*colnames = lappend(*colnames, makeString(pstrdup(att->attname)));
		if (colvars)
		{
			Var		   *var = makeVar(static_cast<uint32>(rtindex), static_cast<int16>(i + 1),
									  att->atttypid, att->atttypmod, att->attcollation,
									  static_cast<uint32>(sublevels_up));

			var->location = location;
			*colvars = lappend(*colvars, var);
		}
	}
	relation_close(rel, AccessShareLock);
}
