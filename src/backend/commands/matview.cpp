/*
 * matview.cpp
 *	  Materialized views.  Only the constructor of the receiver that fills
 *	  the transient heap of REFRESH MATERIALIZED VIEW exists so far, and it
 *	  refuses.
 */
#include "vortaq.h"

#include "commands/matview.h"
#include "tcop/utility.h"

/* stand-in [transient-rel-receiver] until materialized views */
DestReceiver *
CreateTransientRelDestReceiver(Oid transientoid)
{
	(void) transientoid;
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("REFRESH MATERIALIZED VIEW is not available yet")));
	__builtin_unreachable();
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
ExecRefreshMatView(RefreshMaterializedStmt *, const char *, ParamList *, char *)
{
	vq_command_not_available("REFRESH MATERIALIZED VIEW");
}
