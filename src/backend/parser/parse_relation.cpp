/*
 * parse_relation.cpp
 *	  Names of the columns of range-table entries.
 *
 * An analysed entry carries the names of all its columns in eref; an alias
 * given in the statement overrides them.  The catalog lookup of a
 * relation's columns beyond those comes with the catalogs.
 */
#include "vortaq.h"

#include "parser/parsetree.h"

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
