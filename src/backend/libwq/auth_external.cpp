/*
 * auth_external.cpp
 *	  The methods that ask a service outside the server who the client is:
 *	  ident, RADIUS and LDAP.
 */
#include "vortaq.h"

#include "libwq/auth.h"
#include "libwq/libwq-be.h"

/* Each method logs that it is missing here and fails, so a line naming it admits nobody. */
static int
method_not_built(const char *method)
{
	ereport(LOG,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("%s authentication is not available yet", method)));
	return STATUS_ERROR;
}

/* stand-in [auth-external-methods] until the outside-service methods */
int
ident_inet(Port *)
{
	return method_not_built("Ident");
}

/* stand-in [auth-external-methods] until the outside-service methods */
int
CheckRADIUSAuth(Port *)
{
	return method_not_built("RADIUS");
}

/* stand-in [auth-external-methods] until the outside-service methods */
int
CheckLDAPAuth(Port *)
{
	return method_not_built("LDAP");
}
