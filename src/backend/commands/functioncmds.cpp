/*
 * functioncmds.cpp
 *	  Casts: the removal of a cast, which the dependency walk calls when
 *	  the cast or an object it needs is dropped.
 */
#include "vortaq.h"

#include "catalog/vq_index_oids.h"
#include "commands/defrem.h"
#include "tcop/utility.h"

#include "catalog/vq_relation_oids.h"
#include "commands/vq_remove_rows.h"

namespace
{
}

/* stand-in [removal-routines] until the schema commands */
void
DropCastById(Oid castOid)
{
	vq_remove_row_by_oid(relation_oid::vq_cast, index_oid::vq_cast_oid_index, castOid,
						 "could not find tuple for cast %u");
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
CreateFunction(CreateFunctionDefStmt *, const char *)
{
	vq_command_not_available("CREATE FUNCTION");
}

void
AlterFunction(AlterFunctionOptionsStmt *)
{
	vq_command_not_available("ALTER FUNCTION");
}

void
ExecuteDoStmt(DoStmt *)
{
	vq_command_not_available("DO");
}

void
CreateCast(CreateCastDefStmt *)
{
	vq_command_not_available("CREATE CAST");
}
