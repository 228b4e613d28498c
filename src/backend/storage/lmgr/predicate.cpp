/*
 * predicate.cpp
 *	  Predicate locks of serializable transactions.
 */
#include "vortaq.h"

#include "storage/predicate.h"

/* No serializable transaction takes predicate locks yet. */
/* stand-in [resource-release-stand-ins] until the resource kinds' own subsystems */
void
ReleasePredicateLocks(bool isCommit)
{
	(void) isCommit;
}
