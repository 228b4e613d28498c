/*
 * hashscan.cpp
 *	  Hash-index scans registered for clean-up at the end of a transaction.
 */
#include "vortaq.h"

#include "access/hash.h"

/* The hash index method does not exist yet, so no scan is open. */
/* stand-in [resource-release-stand-ins] until the resource kinds' own subsystems */
void
ReleaseResources_hash(void)
{
}
