/*
 * extension.cpp
 *	  Extensions: the removal of an extension, which the dependency walk
 *	  calls after the extension's members have gone.
 */
#include "vortaq.h"

#include "catalog/vq_index_oids.h"
#include "commands/extension.h"
#include "tcop/utility.h"

#include "catalog/vq_relation_oids.h"
#include "commands/vq_remove_rows.h"

/*
 * No extension script can run yet, so no extension is ever being created
 * or altered while it is dropped.
 * stand-in [removal-routines] until the schema commands
 */
void
RemoveExtensionById(Oid extId)
{

	vq_remove_row_by_oid(relation_oid::vq_extension, index_oid::vq_extension_oid_index, extId,
						 "could not find tuple for extension %u");
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
CreateExtension(CreateExtensionDefStmt *)
{
	vq_command_not_available("CREATE EXTENSION");
}

void
ExecAlterExtensionStmt(AlterExtensionStmt *)
{
	vq_command_not_available("ALTER EXTENSION");
}

void
ExecAlterExtensionContentsStmt(AlterExtensionContentsStmt *)
{
	vq_command_not_available("ALTER EXTENSION");
}
