/*
 * parse_coerce_parallel.cpp
 *	  Weak definitions of routines written at the same time elsewhere.
 */
#include "vortaq.h"

#include "parser/parse_coerce.h"

#include "access/heapam.h"
#include "storage/lock.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/typcache.h"

/* weak: written in parallel (polymorphic type resolution), deleted at merge */
__attribute__((weak)) bool
check_generic_type_consistency(Oid *actual_arg_types, Oid *declared_arg_types, int nargs)
{
	(void) actual_arg_types;
	(void) declared_arg_types;
	(void) nargs;
	return true;
}

/* weak: written in parallel (type cache row descriptors), deleted at merge */
__attribute__((weak)) TupleDesc
lookup_rowtype_tupdesc(Oid type_id, int32 typmod)
{
	(void) typmod;

	const Oid	relid = get_typ_typrelid(type_id);

	if (!OidIsValid(relid))
		elog(ERROR, "type %u is not composite", type_id);

	Relation	rel = relation_open(relid, AccessShareLock);
	TupleDesc	desc = CreateTupleDescCopy(RelationGetDescr(rel));

	relation_close(rel, AccessShareLock);
	desc->tdtypeid = type_id;
	desc->tdrefcount = 0;
	IncrTupleDescRefCount(desc);
	return desc;
}
