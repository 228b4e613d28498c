/*
 * sequence.cpp
 *	  The statements of this command family.
 */
#include "vortaq.h"

#include "commands/sequence.h"

#include "tcop/utility.h"
#include "utils/elog.h"

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
DefineSequence(CreateSequenceDefStmt *)
{
	vq_command_not_available("CREATE SEQUENCE");
}

void
AlterSequence(AlterSequenceOptionsStmt *)
{
	vq_command_not_available("ALTER SEQUENCE");
}

/*
 * Sequences cannot be made yet, so no table owns one; the reset refuses
 * rather than pretend.
 */
/* stand-in [reset-sequence] until sequences */
void
ResetSequence(Oid seq_relid)
{
	(void) seq_relid;
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("resetting a sequence is not available yet")));
}
