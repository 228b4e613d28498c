/*
 * predicate.cpp
 *	  Predicate locks of serializable transactions.
 */
#include "vortaq.h"

#include "storage/predicate.h"

/* No serializable transaction takes predicate locks yet. */
void
ReleasePredicateLocks(bool isCommit)
{
	(void) isCommit;
}
