/*
 * opclasscmds.cpp
 *	  Operator classes and families: the removal of a class, a family and
 *	  of a family's operator and support-function entries, which the
 *	  dependency walk calls.
 */
#include "vortaq.h"

#include "commands/defrem.h"
#include "tcop/utility.h"

#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "commands/vq_remove_rows.h"

namespace
{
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
	vq_remove_row_by_oid(relation_oid::vq_amop, index_oid::vq_amop_oid_index, entryOid,
						 "could not find tuple for amop entry %u");
}

/* stand-in [removal-routines] until the schema commands */
void
RemoveAmProcEntryById(Oid entryOid)
{
	vq_remove_row_by_oid(relation_oid::vq_amproc, index_oid::vq_amproc_oid_index, entryOid,
						 "could not find tuple for amproc entry %u");
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
DefineOpClass(CreateOperatorClassStmt *)
{
	vq_command_not_available("CREATE OPERATOR CLASS");
}

void
DefineOpFamily(CreateOperatorFamilyStmt *)
{
	vq_command_not_available("CREATE OPERATOR FAMILY");
}

void
AlterOpFamily(AlterOperatorFamilyStmt *)
{
	vq_command_not_available("ALTER OPERATOR FAMILY");
}
