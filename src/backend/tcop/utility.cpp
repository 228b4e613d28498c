/*
 * utility.cpp
 *	  Command tags and the read-only refusal.
 *
 * The tag of a planned or analysed SELECT names its first row lock, so
 * that a read-only transaction refuses "SELECT FOR UPDATE" by its own
 * name; INSERT, UPDATE and DELETE are tagged by their operation.
 */
#include "vortaq.h"

#include "tcop/utility.h"

#include "access/xact.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "utils/elog.h"

void
PreventCommandIfReadOnly(const char *cmdname)
{
	if (XactReadOnly)
		ereport(ERROR, (errcode(ERRCODE_READ_ONLY_SQL_TRANSACTION),
						errmsg("cannot execute %s in a read-only transaction", cmdname)));
}

/* The tag of an operation that is not SELECT; null for one without a tag of its own. */
static const char *
modification_tag(CmdType operation)
{
	switch (operation)
	{
		case CMD_UPDATE:
			return "UPDATE";
		case CMD_INSERT:
			return "INSERT";
		case CMD_DELETE:
			return "DELETE";
		default:
			return nullptr;
	}
}

/* A planned SELECT is tagged by the kind of its first row mark. */
static const char *
planned_select_tag(const PlannedStmt *stmt)
{
	if (stmt->utilityStmt != nullptr)
		return "DECLARE CURSOR";
	if (stmt->rowMarks == NIL)
		return "SELECT";

	const auto *mark = static_cast<const PlanRowMark *>(lfirst(list_head(stmt->rowMarks)));

	switch (mark->markType)
	{
		case ROW_MARK_EXCLUSIVE:
			return "SELECT FOR UPDATE";
		case ROW_MARK_NOKEYEXCLUSIVE:
			return "SELECT FOR NO KEY UPDATE";
		case ROW_MARK_SHARE:
			return "SELECT FOR SHARE";
		case ROW_MARK_KEYSHARE:
			return "SELECT FOR KEY SHARE";
		case ROW_MARK_REFERENCE:
		case ROW_MARK_COPY:
			return "SELECT";
	}
	return "???";
}

/* An analysed SELECT is tagged by the strength of its first locking clause. */
static const char *
analysed_select_tag(const Query *query)
{
	if (query->rowMarks == NIL)
		return "SELECT";

	const auto *clause = static_cast<const RowMarkClause *>(lfirst(list_head(query->rowMarks)));

	switch (clause->strength)
	{
		case LCS_FORKEYSHARE:
			return "SELECT FOR KEY SHARE";
		case LCS_FORSHARE:
			return "SELECT FOR SHARE";
		case LCS_FORNOKEYUPDATE:
			return "SELECT FOR NO KEY UPDATE";
		case LCS_FORUPDATE:
			return "SELECT FOR UPDATE";
	}
	return "???";
}

/* stand-in [command-tags] until utility statement dispatch */
const char *
CreateCommandTag(Node *parsetree)
{
	switch (nodeTag(parsetree))
	{
		case T_InsertStmt:
			return "INSERT";
		case T_DeleteFromStmt:
			return "DELETE";
		case T_UpdateStmt:
			return "UPDATE";
		case T_SelectStmt:
			return "SELECT";
		case T_PlannedStmt:
		{
			const auto *stmt = reinterpret_cast<const PlannedStmt *>(parsetree);

			if (stmt->commandType == CMD_SELECT)
				return planned_select_tag(stmt);

			const char *tag = modification_tag(stmt->commandType);

			if (tag == nullptr)
				elog(WARNING, "unrecognized commandType: %d", static_cast<int>(stmt->commandType));
			return tag != nullptr ? tag : "???";
		}
		case T_Query:
		{
			const auto *query = reinterpret_cast<const Query *>(parsetree);

			if (query->commandType == CMD_SELECT)
				return query->utilityStmt != nullptr ? "DECLARE CURSOR" : analysed_select_tag(query);
			if (query->commandType == CMD_UTILITY)
				return CreateCommandTag(query->utilityStmt);

			const char *tag = modification_tag(query->commandType);

			if (tag == nullptr)
				elog(WARNING, "unrecognized commandType: %d", static_cast<int>(query->commandType));
			return tag != nullptr ? tag : "???";
		}
		default:
			return "???";
	}
}
