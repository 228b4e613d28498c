/*
 * matview.cpp
 *	  Materialized views.  Only the constructor of the receiver that fills
 *	  the transient heap of REFRESH MATERIALIZED VIEW exists so far, and it
 *	  refuses.
 */
#include "vortaq.h"

#include "commands/matview.h"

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
