/*
 * createas.cpp
 *	  CREATE TABLE AS and SELECT INTO.  Only the receiver's constructor
 *	  exists so far, and it refuses: making the new table is not built yet.
 */
#include "vortaq.h"

#include "commands/createas.h"

/* stand-in [into-rel-receiver] until CREATE TABLE AS */
DestReceiver *
CreateIntoRelDestReceiver(IntoClause *intoClause)
{
	(void) intoClause;
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("CREATE TABLE AS and SELECT INTO are not available yet")));
	__builtin_unreachable();
}
