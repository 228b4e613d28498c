/*
 * opclasscmds.cpp
 *	  Operator classes and families: the removal of a class, a family and
 *	  of a family's operator and support-function entries, which the
 *	  dependency walk calls.
 */
#include "vortaq.h"

#include "commands/defrem.h"

#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "commands/vq_remove_rows.h"

namespace
{
constexpr Oid kAmopOidIndex = 2756;
constexpr Oid kAmprocOidIndex = 2757;
}

/* stand-in [removal-routines] until the schema commands */
void
RemoveOpClassById(Oid opclassOid)
{
	vq_remove_cached_row(relation_oid::vq_opclass, OperatorClassByOid, opclassOid,
						 "cache lookup failed for opclass %u");
}

/* stand-in [removal-routines] until the schema commands */
void
RemoveOpFamilyById(Oid opfamilyOid)
{
	vq_remove_cached_row(relation_oid::vq_opfamily, OperatorFamilyByOid, opfamilyOid,
						 "cache lookup failed for opfamily %u");
}

/* stand-in [removal-routines] until the schema commands */
void
RemoveAmOpEntryById(Oid entryOid)
{
	vq_remove_row_by_oid(relation_oid::vq_amop, kAmopOidIndex, entryOid, "could not find tuple for amop entry %u");
}

/* stand-in [removal-routines] until the schema commands */
void
RemoveAmProcEntryById(Oid entryOid)
{
	vq_remove_row_by_oid(relation_oid::vq_amproc, kAmprocOidIndex, entryOid,
						 "could not find tuple for amproc entry %u");
}
