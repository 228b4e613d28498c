/*
 * snapmgr.cpp
 *	  Snapshot management: importing an exported snapshot.
 */
#include "vortaq.h"

#include "utils/elog.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"

/* No snapshot is taken yet, so it stays 0: no id counts as finished by age. */
/* stand-in [transaction-xmin] until snapshots */
TransactionId TransactionXmin = 0;

/* stand-in [import-snapshot] until snapshot export */
void
ImportSnapshot(const char *idstr)
{
	/* No transaction exports a snapshot yet, so no identifier can be valid. */
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
			 errmsg("invalid snapshot identifier: \"%s\"", idstr)));
}

/* No snapshot is registered yet: a registration is only its record in the resource owner. */
/* stand-in [resource-release-stand-ins] until the resource kinds' own subsystems */
void
UnregisterSnapshot(Snapshot snapshot)
{
	ResourceOwnerForgetSnapshot(CurrentResourceOwner, snapshot);
}
