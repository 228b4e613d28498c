/*
 * tupdesc.cpp
 *	  Row descriptors: reference counting.
 */
#include "vortaq.h"

#include "access/tupdesc.h"
#include "utils/resowner.h"

void
DecrTupleDescRefCount(TupleDesc tupdesc)
{
	ResourceOwnerForgetTupleDesc(CurrentResourceOwner, tupdesc);
}
