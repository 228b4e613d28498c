/*
 * copy.cpp
 *	  COPY.  Only the constructor of the receiver that writes a query's
 *	  rows as COPY OUT data exists so far, and it refuses.
 */
#include "vortaq.h"

#include "commands/copy.h"

/* stand-in [copy-dest-receiver] until COPY */
DestReceiver *
CreateCopyDestReceiver(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("COPY of a query is not available yet")));
	__builtin_unreachable();
}
