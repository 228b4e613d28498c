/*
 * copy.cpp
 *	  COPY.  Only the constructor of the receiver that writes a query's
 *	  rows as COPY OUT data exists so far, and it refuses.
 */
#include "vortaq.h"

#include "commands/copy.h"
#include "tcop/utility.h"

/* stand-in [copy-dest-receiver] until COPY */
DestReceiver *
CreateCopyDestReceiver(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("COPY of a query is not available yet")));
	__builtin_unreachable();
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
DoCopy(CopyDataStmt *, const char *, uint64 *)
{
	vq_command_not_available("COPY");
}
