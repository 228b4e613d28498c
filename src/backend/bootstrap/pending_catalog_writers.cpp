/*
 * pending_catalog_writers.cpp
 *	  Weak definitions of the catalog writers that bootstrap mode calls
 *	  and that are being written at the same time: relation creation,
 *	  index definition and building, TOAST table creation.  Each refuses
 *	  the call; the real routines replace them.
 */
#include "vortaq.h"

#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/toasting.h"
#include "commands/defrem.h"

namespace
{

vq_attribute_noreturn void
not_linked(const char *routine)
{
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("%s is not available yet", routine)));
	__builtin_unreachable();
}

}								/* namespace */

/* weak: written in parallel (relation creation), deleted at merge */
__attribute__((weak)) Oid
heap_create_with_catalog(const char *, Oid, Oid, Oid, Oid, Oid, Oid, TupleDesc, List *, char, char,
						 bool, bool, bool, int32, OnCommitBehaviour, Datum, bool, bool, bool)
{
	not_linked("heap_create_with_catalog");
}

/* weak: written in parallel (TOAST table creation), deleted at merge */
__attribute__((weak)) void
BootstrapToastTable(const char *, Oid, Oid)
{
	not_linked("BootstrapToastTable");
}
