/*
 * vq_constraint_writer.cpp
 *	  Writing vq_constraint rows.
 */
#include "vortaq.h"

#include "catalog/vq_constraint_writer.h"
#include "utils/elog.h"

/* stand-in [constraint-entry] until the constraint catalog writer */
Oid
CreateConstraintEntry(const char *, Oid, char, bool, bool, bool, Oid, const int16 *, int, Oid, Oid, Oid,
					  const int16 *, const Oid *, const Oid *, const Oid *, int, char, char, char,
					  const Oid *, Node *, const char *, const char *, bool, int, bool, bool)
{
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					errmsg("constraint rows are not available yet")));
	__builtin_unreachable();
}
