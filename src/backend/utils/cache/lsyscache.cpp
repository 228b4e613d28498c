/*
 * lsyscache.cpp
 *	  Lookups of single catalog facts.
 *
 * Until the catalog caches exist, the type facts come from a fixed table of
 * the bootstrap types the node constructors and copiers meet; no relation
 * is in the cache and no composite type exists yet.
 */
#include "vortaq.h"

#include "utils/lsyscache.h"

namespace
{

struct BuiltinTypeFacts
{
	Oid			typid;
	int16		typlen;
	bool		typbyval;
};

constexpr BuiltinTypeFacts builtin_types[] = {
	{16, 1, true},				/* bool */
	{17, -1, false},			/* bytea */
	{18, 1, true},				/* char */
	{19, 64, false},			/* name */
	{20, 8, true},				/* int8 */
	{21, 2, true},				/* int2 */
	{23, 4, true},				/* int4 */
	{25, -1, false},			/* text */
	{26, 4, true},				/* oid */
	{700, 4, true},				/* float4 */
	{701, 8, true},				/* float8 */
	{705, -2, false},			/* unknown */
	{1043, -1, false},			/* varchar */
	{2249, -1, false},			/* record */
	{2275, -2, false},			/* cstring */
};

}								/* namespace */

void
get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval)
{
	for (const BuiltinTypeFacts &t : builtin_types)
	{
		if (t.typid == typid)
		{
			*typlen = t.typlen;
			*typbyval = t.typbyval;
			return;
		}
	}
	elog(ERROR, "cache lookup failed for type %u", typid);
}

Oid
get_rel_type_id(Oid relid)
{
	(void) relid;
	return InvalidOid;
}

bool
type_is_rowtype(Oid typid)
{
	return typid == 2249;
}
