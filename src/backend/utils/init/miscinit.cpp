/*
 * miscinit.cpp
 *	  Process identity: the processing mode and the current role with its
 *	  security context.
 */
#include "vortaq.h"

#include "miscadmin.h"

int32		Mode = PROCESSING_INIT;

namespace
{
Oid			CurrentUserId = InvalidOid;
int			SecurityRestrictionContext = 0;
}

void
GetUserIdAndSecContext(Oid *userid, int *sec_context)
{
	*userid = CurrentUserId;
	*sec_context = SecurityRestrictionContext;
}

void
SetUserIdAndSecContext(Oid userid, int sec_context)
{
	CurrentUserId = userid;
	SecurityRestrictionContext = sec_context;
}

bool
InLocalUserIdChange(void)
{
	return (SecurityRestrictionContext & SEC_LOCAL_USERID_CHANGE) != 0;
}

bool
InSecurityRestrictedOperation(void)
{
	return (SecurityRestrictionContext & SEC_RESTRICTED_OPERATION) != 0;
}
