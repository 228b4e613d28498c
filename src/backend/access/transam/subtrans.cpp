/*
 * subtrans.cpp
 *	  The subtransaction parent map.  Not built yet: cluster creation calls
 *	  its bootstrap, which has no map to create.
 */
#include "vortaq.h"

#include "access/subtrans.h"

void
BootStrapSUBTRANS(void)
{
}
