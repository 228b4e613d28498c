/*
 * snapmgr.cpp
 *	  Snapshot management: importing an exported snapshot.
 */
#include "vortaq.h"

#include "utils/elog.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"

/* No snapshot is taken yet, so it stays 0: no id counts as finished by age. */
TransactionId TransactionXmin = 0;

void
ImportSnapshot(const char *idstr)
{
	/* No transaction exports a snapshot yet, so no identifier can be valid. */
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
			 errmsg("invalid snapshot identifier: \"%s\"", idstr)));
}

/* No snapshot is registered yet: a registration is only its record in the resource owner. */
void
UnregisterSnapshot(Snapshot snapshot)
{
	ResourceOwnerForgetSnapshot(CurrentResourceOwner, snapshot);
}
