/*
 * collationcmds.cpp
 *	  The statements of this command family.
 */
#include "vortaq.h"

#include "commands/defrem.h"

#include "tcop/utility.h"

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
Oid
DefineCollation(List *, List *)
{
	vq_command_not_available("CREATE COLLATION");
	return InvalidOid;
}
