/*
 * hashscan.cpp
 *	  Hash-index scans registered for clean-up at the end of a transaction.
 */
#include "vortaq.h"

#include "access/hash.h"

/* The hash index method does not exist yet, so no scan is open. */
void
ReleaseResources_hash(void)
{
}
