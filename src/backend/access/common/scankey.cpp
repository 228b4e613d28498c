/*
 * scankey.cpp
 *	  Building scan keys in place in caller-provided arrays.
 *
 * Whatever the function lookup allocates belongs to the memory context
 * current at initialisation, so a key must not outlive that context.
 */
#include "vortaq.h"

#include <cstring>

#include "access/skey.h"
#include "catalog/vq_builtin_oids.h"
#include "utils/vq_locale.h"

/* Everything of a key but its function. */
static void
set_key_fields(ScanKey entry, int flags, AttrNumber attributeNumber, StrategyNumber strategy,
			   Oid subtype, Oid collation, Datum argument)
{
	entry->sk_flags = flags;
	entry->sk_attno = attributeNumber;
	entry->sk_strategy = strategy;
	entry->sk_subtype = subtype;
	entry->sk_collation = collation;
	entry->sk_argument = argument;
}

void
ScanKeyEntryInitialize(ScanKey entry, int flags, AttrNumber attributeNumber, StrategyNumber strategy,
					   Oid subtype, Oid collation, RegProcedure procedure, Datum argument)
{
	set_key_fields(entry, flags, attributeNumber, strategy, subtype, collation, argument);
	if (OidIsValid(procedure))
		fmgr_info(procedure, &entry->sk_func);
	else
		memset(&entry->sk_func, 0, sizeof(entry->sk_func));	/* a key that is never called */
}

void
ScanKeyInit(ScanKey entry, AttrNumber attributeNumber, StrategyNumber strategy, RegProcedure procedure,
			Datum argument)
{
	ScanKeyEntryInitialize(entry, 0, attributeNumber, strategy, InvalidOid, collation_oid::default_,
						   procedure, argument);
}

void
ScanKeyEntryInitializeWithInfo(ScanKey entry, int flags, AttrNumber attributeNumber,
							   StrategyNumber strategy, Oid subtype, Oid collation,
							   FunctionLookupInfo *finfo, Datum argument)
{
	set_key_fields(entry, flags, attributeNumber, strategy, subtype, collation, argument);
	fmgr_info_copy(&entry->sk_func, finfo, CurrentMemoryContext);
}
