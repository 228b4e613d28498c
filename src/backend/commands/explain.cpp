/*
 * explain.cpp
 *	  The statements of this command family.
 */
#include "vortaq.h"

#include "commands/explain.h"

#include "access/tupdesc.h"
#include "catalog/vq_type_oids.h"
#include "tcop/utility.h"

/*
 * One text column; the output formats that change its type come with
 * EXPLAIN itself.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
TupleDescData *
ExplainResultDesc(ExplainQueryStmt *)
{
	TupleDesc	desc = CreateTemplateTupleDesc(1, false);

	TupleDescInitEntry(desc, 1, "QUERY PLAN", type_oid::text, -1, 0);
	return desc;
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
ExplainQuery(ExplainQueryStmt *, const char *, ParamList *, DestReceiver *)
{
	vq_command_not_available("EXPLAIN");
}
