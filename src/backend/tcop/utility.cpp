/*
 * utility.cpp
 *	  The utility dispatcher and the per-statement answers derived from its
 *	  statement table: command tag, log level, read-only check and path.
 *
 * Every statement kind has one row in utility_statements: its tag (or the
 * routine reading the field that decides it), its log level (or the
 * routine), whether a read-only transaction refuses it, and its path.
 * Direct statements run in standard_ProcessUtility; slow ones (and event
 * ones whose object type event triggers cover) run in ProcessUtilitySlow,
 * inside the event-trigger protocol of a complete query.
 */
#include "vortaq.h"

#include "tcop/utility.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "access/reloptions.h"
#include "access/tupdesc.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/namespace.h"
#include "catalog/toasting.h"
#include "commands/alter.h"
#include "commands/async.h"
#include "commands/cluster.h"
#include "commands/comment.h"
#include "commands/conversioncmds.h"
#include "commands/copy.h"
#include "commands/createas.h"
#include "commands/dbcommands.h"
#include "commands/defrem.h"
#include "commands/discard.h"
#include "commands/event_trigger.h"
#include "commands/explain.h"
#include "commands/extension.h"
#include "commands/lockcmds.h"
#include "commands/matview.h"
#include "commands/portalcmds.h"
#include "commands/prepare.h"
#include "utils/plancache.h"
#include "commands/proclang.h"
#include "commands/schemacmds.h"
#include "commands/seclabel.h"
#include "commands/sequence.h"
#include "commands/tablecmds.h"
#include "commands/tablespace.h"
#include "commands/trigger.h"
#include "commands/typecmds.h"
#include "commands/user.h"
#include "commands/vacuum.h"
#include "commands/view.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "nodes/value.h"
#include "parser/parse_utilcmd.h"
#include "rewrite/rewriteDefine.h"
#include "storage/fd.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/portal.h"
#include "utils/superuser.h"
#include "vqmaster/checkpointer.h"

// Runs a utility statement by looking up its node tag in a constant table and calling the routine
// found there, and answers questions about the same row without running it. Control enters at
// ProcessUtility, goes to the hook if one is set or else to standard_ProcessUtility, which refuses
// writes in a read-only transaction, clears the completion tag, and then either calls the row's
// routine at once or wraps it in the event-trigger calls. Routines that generate further
// statements send them back through ProcessUtility, so nested statements pass the hook and the
// checks again. Tag and log-level lookups also recurse, from a wrapping statement to the one
// inside it.
ProcessUtility_hook_type ProcessUtility_hook = nullptr;

namespace
{

/* The arguments of one dispatch. */
struct UtilityCall
{
	Node	   *parsetree;
	const char *queryString;
	UtilityCallContext context;
	ParamList  *params;
	DestReceiver *dest;
	// May be null when the caller wants no tag, so every direct write here tests it first. A
	// buffer that is given must hold at least COMPLETION_TAG_BUFSIZE bytes, because run_copy
	// writes up to that bound.
	char	   *completionTag;

	// True only for a statement that came in as a whole from the top. Routines hand this to the
	// transaction-block checks, so a statement started by run_subcommand never counts as top
	// level.
	bool		top_level() const { return context == UTILITY_CONTEXT_TOPLEVEL; }
};

// The path stored in a row is not always the one taken: statement_path turns event into direct or
// slow. A never row that still reaches the dispatcher is sent to ProcessUtilitySlow, where its
// null routine ends in an error.
enum class UtilityPath : uint8
{
	never,						/* analysed and raw plannable statements */
	direct,						/* carried out by standard_ProcessUtility */
	slow,						/* through ProcessUtilitySlow */
	event,						/* slow when event triggers cover its object type */
};

using TagRoutine = const char *(*) (const Node *);
using LevelRoutine = StatementLogLevel (*)(const Node *);
using RunRoutine = void (*)(const UtilityCall &);
using ObjectTypeRoutine = SqlObjectType (*)(const Node *);

// A row must meet three rules the compiler does not check. Either command_tag or tag_of is set,
// since CreateCommandTag calls tag_of untested when the fixed tag is null. A direct row has a run
// routine, because the direct path calls it untested. An event row has both run and
// object_type_of.
struct UtilityStatement
{
	NodeTag		tag;
	const char *command_tag;	/* null: tag_of decides */
	TagRoutine	tag_of;
	StatementLogLevel log_level;
	LevelRoutine level_of;		/* when set, decides instead of log_level */
	// When true, the statement is refused in a read-only transaction before its routine is called.
	// False means only that this table does not refuse it; the routine may still make checks of
	// its own, as run_reindex does for recovery.
	bool		read_only_check;
	UtilityPath path;
	// Null is allowed only for rows whose path is never or slow, where ProcessUtilitySlow tests it
	// and raises an error.
	RunRoutine	run;
	ObjectTypeRoutine object_type_of;	/* event path only */
};

// Reinterprets the node without looking at its tag and drops const. It is right only when the
// table row, or a tag test just before, has already settled the node's kind; a row paired with a
// routine for another struct would read the wrong fields without any error.
template<typename T>
T *
as(const Node *node)
{
	return reinterpret_cast<T *>(const_cast<Node *>(node));
}

/* ---- tags decided by a field ---- */

const char *
alter_command_tag(SqlObjectType type)
{
	// Several object types share one tag: renaming a column or a constraint reports ALTER TABLE,
	// and an attribute reports ALTER TYPE. The switch has no default, so a compiler that checks
	// enum switches can point out a newly added object type that has no tag yet.
	switch (type)
	{
		case OBJECT_AGGREGATE:
			return "ALTER AGGREGATE";
		case OBJECT_ATTRIBUTE:
		case OBJECT_TYPE:
			return "ALTER TYPE";
		case OBJECT_CAST:
			return "ALTER CAST";
		case OBJECT_COLUMN:
		case OBJECT_CONSTRAINT:
		case OBJECT_TABLE:
			return "ALTER TABLE";
		case OBJECT_COLLATION:
			return "ALTER COLLATION";
		case OBJECT_CONVERSION:
			return "ALTER CONVERSION";
		case OBJECT_DATABASE:
			return "ALTER DATABASE";
		case OBJECT_DOMAIN:
			return "ALTER DOMAIN";
		case OBJECT_EVENT_TRIGGER:
			return "ALTER EVENT TRIGGER";
		case OBJECT_EXTENSION:
			return "ALTER EXTENSION";
		case OBJECT_FDW:
			return "ALTER FOREIGN DATA WRAPPER";
		case OBJECT_FOREIGN_SERVER:
			return "ALTER SERVER";
		case OBJECT_FOREIGN_TABLE:
			return "ALTER FOREIGN TABLE";
		case OBJECT_FUNCTION:
			return "ALTER FUNCTION";
		case OBJECT_INDEX:
			return "ALTER INDEX";
		case OBJECT_LANGUAGE:
			return "ALTER LANGUAGE";
		case OBJECT_LARGEOBJECT:
			return "ALTER LARGE OBJECT";
		case OBJECT_MATVIEW:
			return "ALTER MATERIALIZED VIEW";
		case OBJECT_OPCLASS:
			return "ALTER OPERATOR CLASS";
		case OBJECT_OPERATOR:
			return "ALTER OPERATOR";
		case OBJECT_OPFAMILY:
			return "ALTER OPERATOR FAMILY";
		case OBJECT_ROLE:
			return "ALTER ROLE";
		case OBJECT_RULE:
			return "ALTER RULE";
		case OBJECT_SCHEMA:
			return "ALTER SCHEMA";
		case OBJECT_SEQUENCE:
			return "ALTER SEQUENCE";
		case OBJECT_TABLESPACE:
			return "ALTER TABLESPACE";
		case OBJECT_TRIGGER:
			return "ALTER TRIGGER";
		case OBJECT_TSCONFIGURATION:
			return "ALTER TEXT SEARCH CONFIGURATION";
		case OBJECT_TSDICTIONARY:
			return "ALTER TEXT SEARCH DICTIONARY";
		case OBJECT_TSPARSER:
			return "ALTER TEXT SEARCH PARSER";
		case OBJECT_TSTEMPLATE:
			return "ALTER TEXT SEARCH TEMPLATE";
		case OBJECT_VIEW:
			return "ALTER VIEW";
	}
	return "???";
}

const char *
drop_tag(const Node *node)
{
	// Only the kinds dropped through this node are listed. Databases, tablespaces and roles have
	// statement nodes and table rows of their own with fixed tags, so they need no case here.
	switch (as<DropObjectsStmt>(node)->object_type)
	{
		case OBJECT_AGGREGATE:
			return "DROP AGGREGATE";
		case OBJECT_CAST:
			return "DROP CAST";
		case OBJECT_COLLATION:
			return "DROP COLLATION";
		case OBJECT_CONVERSION:
			return "DROP CONVERSION";
		case OBJECT_DOMAIN:
			return "DROP DOMAIN";
		case OBJECT_EVENT_TRIGGER:
			return "DROP EVENT TRIGGER";
		case OBJECT_EXTENSION:
			return "DROP EXTENSION";
		case OBJECT_FDW:
			return "DROP FOREIGN DATA WRAPPER";
		case OBJECT_FOREIGN_SERVER:
			return "DROP SERVER";
		case OBJECT_FOREIGN_TABLE:
			return "DROP FOREIGN TABLE";
		case OBJECT_FUNCTION:
			return "DROP FUNCTION";
		case OBJECT_INDEX:
			return "DROP INDEX";
		case OBJECT_LANGUAGE:
			return "DROP LANGUAGE";
		case OBJECT_MATVIEW:
			return "DROP MATERIALIZED VIEW";
		case OBJECT_OPCLASS:
			return "DROP OPERATOR CLASS";
		case OBJECT_OPERATOR:
			return "DROP OPERATOR";
		case OBJECT_OPFAMILY:
			return "DROP OPERATOR FAMILY";
		case OBJECT_RULE:
			return "DROP RULE";
		case OBJECT_SCHEMA:
			return "DROP SCHEMA";
		case OBJECT_SEQUENCE:
			return "DROP SEQUENCE";
		case OBJECT_TABLE:
			return "DROP TABLE";
		case OBJECT_TRIGGER:
			return "DROP TRIGGER";
		case OBJECT_TSCONFIGURATION:
			return "DROP TEXT SEARCH CONFIGURATION";
		case OBJECT_TSDICTIONARY:
			return "DROP TEXT SEARCH DICTIONARY";
		case OBJECT_TSPARSER:
			return "DROP TEXT SEARCH PARSER";
		case OBJECT_TSTEMPLATE:
			return "DROP TEXT SEARCH TEMPLATE";
		case OBJECT_TYPE:
			return "DROP TYPE";
		case OBJECT_VIEW:
			return "DROP VIEW";
		default:
			return "???";
	}
}

const char *
define_tag(const Node *node)
{
	switch (as<DefineObjectStmt>(node)->object_type)
	{
		case OBJECT_AGGREGATE:
			return "CREATE AGGREGATE";
		case OBJECT_COLLATION:
			return "CREATE COLLATION";
		case OBJECT_OPERATOR:
			return "CREATE OPERATOR";
		case OBJECT_TSCONFIGURATION:
			return "CREATE TEXT SEARCH CONFIGURATION";
		case OBJECT_TSDICTIONARY:
			return "CREATE TEXT SEARCH DICTIONARY";
		case OBJECT_TSPARSER:
			return "CREATE TEXT SEARCH PARSER";
		case OBJECT_TSTEMPLATE:
			return "CREATE TEXT SEARCH TEMPLATE";
		case OBJECT_TYPE:
			return "CREATE TYPE";
		default:
			return "???";
	}
}

const char *
transaction_tag(const Node *node)
{
	// This tag follows from the statement alone. What the client finally sees can differ, because
	// run_transaction overwrites the completion tag with ROLLBACK when a COMMIT or PREPARE
	// TRANSACTION does not succeed.
	switch (as<TransactionControlStmt>(node)->kind)
	{
		case TRANS_STMT_BEGIN:
			return "BEGIN";
		case TRANS_STMT_START:
			return "START TRANSACTION";
		case TRANS_STMT_COMMIT:
			return "COMMIT";
		case TRANS_STMT_ROLLBACK:
		case TRANS_STMT_ROLLBACK_TO:
			return "ROLLBACK";
		case TRANS_STMT_SAVEPOINT:
			return "SAVEPOINT";
		case TRANS_STMT_RELEASE:
			return "RELEASE";
		case TRANS_STMT_PREPARE:
			return "PREPARE TRANSACTION";
		case TRANS_STMT_COMMIT_PREPARED:
			return "COMMIT PREPARED";
		case TRANS_STMT_ROLLBACK_PREPARED:
			return "ROLLBACK PREPARED";
	}
	return "???";
}

const char *
set_tag(const Node *node)
{
	switch (as<SetVariableStmt>(node)->kind)
	{
		case VAR_SET_VALUE:
		case VAR_SET_DEFAULT:
		case VAR_SET_CURRENT:
		case VAR_SET_MULTI:
			return "SET";
		case VAR_RESET:
		case VAR_RESET_ALL:
			return "RESET";
	}
	return "???";
}

const char *
discard_tag(const Node *node)
{
	switch (as<DiscardStateStmt>(node)->target)
	{
		case DISCARD_ALL:
			return "DISCARD ALL";
		case DISCARD_PLANS:
			return "DISCARD PLANS";
		case DISCARD_TEMP:
			return "DISCARD TEMP";
	}
	return "???";
}

const char *
create_table_as_tag(const Node *node)
{
	const auto *stmt = as<CreateTableAsStmt>(node);

	// The object type decides first, and from_select_into matters only for a table: the same node
	// gives SELECT INTO or CREATE TABLE AS depending on how the statement was written.
	if (stmt->object_type == OBJECT_MATVIEW)
		return "CREATE MATERIALIZED VIEW";
	if (stmt->object_type == OBJECT_TABLE)
		return stmt->from_select_into ? "SELECT INTO" : "CREATE TABLE AS";
	return "???";
}

const char *
alter_table_tag(const Node *node)
{
	// ALTER on other relation kinds arrives in this node too, so the tag comes from the object
	// type and not from the node kind: with OBJECT_VIEW it is ALTER VIEW, with OBJECT_INDEX it is
	// ALTER INDEX.
	return alter_command_tag(as<AlterTableStmt>(node)->object_type);
}

const char *
rename_tag(const Node *node)
{
	return alter_command_tag(as<RenameStmt>(node)->object_type);
}

const char *
alter_schema_tag(const Node *node)
{
	return alter_command_tag(as<AlterObjectSchemaStmt>(node)->object_type);
}

const char *
alter_owner_tag(const Node *node)
{
	return alter_command_tag(as<AlterOwnerStmt>(node)->object_type);
}

const char *
grant_tag(const Node *node)
{
	return as<GrantStmt>(node)->granting ? "GRANT" : "REVOKE";
}

const char *
grant_role_tag(const Node *node)
{
	return as<GrantRoleMembershipStmt>(node)->granting ? "GRANT ROLE" : "REVOKE ROLE";
}

const char *
close_tag(const Node *node)
{
	// A null name stands for ALL here, as it does in deallocate_tag. run_close passes the same
	// null on to PerformPortalClose.
	return as<CloseCursorStmt>(node)->portalname != nullptr ? "CLOSE CURSOR" : "CLOSE CURSOR ALL";
}

const char *
fetch_tag(const Node *node)
{
	return as<FetchMoveStmt>(node)->is_move ? "MOVE" : "FETCH";
}

const char *
vacuum_tag(const Node *node)
{
	// VACUUM wins when both are asked for: a VACUUM ANALYZE has the vacuum bit set and is tagged
	// VACUUM, and ANALYZE is left for statements without that bit. run_vacuum also uses this
	// result to name the command in its recovery error.
	return (as<VacuumAnalyzeStmt>(node)->option_bits & VACOPT_VACUUM) != 0 ? "VACUUM" : "ANALYZE";
}

const char *
deallocate_tag(const Node *node)
{
	return as<DeallocatePreparedStmt>(node)->name != nullptr ? "DEALLOCATE" : "DEALLOCATE ALL";
}

/* The tag of an operation that is not SELECT; null for one without a tag of its own. */
const char *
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
const char *
planned_select_tag(const PlannedStmt *stmt)
{
	// This test has to come before the row marks. A cursor declared over a SELECT with FOR UPDATE
	// carries both, and with the order reversed it would be tagged SELECT FOR UPDATE instead of
	// DECLARE CURSOR.
	if (stmt->utilityStmt != nullptr)
		return "DECLARE CURSOR";
	if (stmt->rowMarks == NIL)
		return "SELECT";

	// The list is known to be non-empty here, so its head can be read without a test. Later marks
	// are not looked at: if the first is a share mark and the second an exclusive one, the tag is
	// SELECT FOR SHARE.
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
		// The tag SELECT therefore does not prove that a plan has no row marks. CommandIsReadOnly
		// looks at the list itself and answers false for a plan with these marks.
		case ROW_MARK_REFERENCE:
		case ROW_MARK_COPY:
			return "SELECT";
	}
	return "???";
}

/* An analysed SELECT is tagged by the strength of its first locking clause. */
const char *
analysed_select_tag(const Query *query)
{
	if (query->rowMarks == NIL)
		return "SELECT";

	// As with planned statements, only the first entry counts, and the NIL test above guarantees
	// that there is one. The strengths are a different enumeration from the plan's mark types,
	// which is why the two functions cannot share one switch.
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

const char *
operation_tag(CmdType operation)
{
	// Callers must take out SELECT first, and query_tag takes out utility commands as well,
	// because neither has a tag in modification_tag and both would cause the warning. An unknown
	// operation only warns, so asking for a tag does not abort the statement.
	const char *tag = modification_tag(operation);

	if (tag == nullptr)
		elog(WARNING, "unrecognized commandType: %d", static_cast<int>(operation));
	return tag != nullptr ? tag : "???";
}

const char *
planned_tag(const Node *node)
{
	const auto *stmt = as<PlannedStmt>(node);

	return stmt->commandType == CMD_SELECT ? planned_select_tag(stmt) : operation_tag(stmt->commandType);
}

const char *
query_tag(const Node *node)
{
	const auto *query = as<Query>(node);

	// A cursor declaration is held as a SELECT with a utility statement attached, so it is
	// recognised inside the SELECT branch and not in the utility one below.
	if (query->commandType == CMD_SELECT)
		return query->utilityStmt != nullptr ? "DECLARE CURSOR" : analysed_select_tag(query);
	// Recurses through the table with the wrapped statement, so an analysed EXPLAIN gets the tag
	// EXPLAIN from its own row. The wrapped statement must not be null, since its node tag is read
	// at once.
	if (query->commandType == CMD_UTILITY)
		return CreateCommandTag(query->utilityStmt);
	return operation_tag(query->commandType);
}

/* ---- log levels decided by a field ---- */

StatementLogLevel
operation_level(CmdType operation)
{
	// CMD_UTILITY falls into the default and warns, so query_level handles that case before it
	// calls this function. ALL is the fallback for an operation that is not recognised.
	switch (operation)
	{
		case CMD_SELECT:
			return STATEMENT_LOG_ALL;
		case CMD_UPDATE:
		case CMD_INSERT:
		case CMD_DELETE:
			return STATEMENT_LOG_MOD;
		default:
			elog(WARNING, "unrecognized commandType: %d", static_cast<int>(operation));
			return STATEMENT_LOG_ALL;
	}
}

StatementLogLevel
query_level(const Node *node)
{
	const auto *query = as<Query>(node);

	// The level belongs to the wrapped statement, not to the Query node: a Query around a CREATE
	// TABLE is looked up again and gives the DDL level.
	if (query->commandType == CMD_UTILITY)
		return static_cast<StatementLogLevel>(GetCommandLogLevel(query->utilityStmt));
	return operation_level(query->commandType);
}

StatementLogLevel
planned_level(const Node *node)
{
	return operation_level(as<PlannedStmt>(node)->commandType);
}

StatementLogLevel
select_level(const Node *node)
{
	// A raw SELECT with an INTO clause creates a table, so it is logged as DDL. Only the level
	// changes; the tag of this node is fixed in its row and stays SELECT.
	return as<SelectStmt>(node)->intoClause != nullptr ? STATEMENT_LOG_DDL : STATEMENT_LOG_ALL;
}

/* EXECUTE is logged as the statement it runs; a name not prepared logs as ALL. */
StatementLogLevel
execute_level(const Node *node)
{
	// The false argument asks for a null result, not an error, when the name is unknown. Reporting
	// a missing name is left to the actual execution, and the choice of a log level does not get
	// in its way.
	PreparedStatement *entry = FetchPreparedStatement(as<ExecutePreparedStmt>(node)->name, false);

	// A prepared statement can exist without a parse tree, and looking up a null node would fail,
	// so that case also gives ALL. Otherwise the raw tree is looked up like any statement: an
	// EXECUTE of a prepared INSERT finds the INSERT row and is logged at the MOD level.
	if (entry == nullptr || entry->plansource->raw_parse_tree == nullptr)
		return STATEMENT_LOG_ALL;
	return static_cast<StatementLogLevel>(GetCommandLogLevel(entry->plansource->raw_parse_tree));
}

StatementLogLevel
copy_level(const Node *node)
{
	// COPY into a table changes data and counts as a modification, while COPY out of one only
	// reads.
	return as<CopyDataStmt>(node)->copy_from ? STATEMENT_LOG_MOD : STATEMENT_LOG_ALL;
}

/* EXPLAIN ANALYZE runs its statement, so it is logged as that statement. */
StatementLogLevel
explain_level(const Node *node)
{
	const auto *stmt = as<ExplainQueryStmt>(node);
	bool		analyze = false;

	ListElement *cell;

	foreach(cell, stmt->options)
	{
		auto	   *opt = static_cast<DefElem *>(lfirst(cell));

		// The loop does not stop at the first match, so the last analyze option decides: with
		// analyze on and then analyze off, the result is off and the level is ALL. The comparison
		// is exact, so the option name must already be in lower case.
		if (strcmp(opt->defname, "analyze") == 0)
			analyze = defGetBoolean(opt);
	}
	// The same inner statement gives different levels: EXPLAIN of an INSERT is logged as ALL, and
	// with analyze on it is logged as MOD.
	return analyze ? static_cast<StatementLogLevel>(GetCommandLogLevel(stmt->query)) : STATEMENT_LOG_ALL;
}

StatementLogLevel
prepare_level(const Node *node)
{
	// PREPARE takes the level of the statement it prepares although nothing runs yet, so preparing
	// a DELETE is logged as MOD. A later EXECUTE is judged again by execute_level.
	return static_cast<StatementLogLevel>(GetCommandLogLevel(as<PrepareQueryStmt>(node)->query));
}

/* ---- object types of the event path ---- */

SqlObjectType
drop_object_type(const Node *node)
{
	// This reader and the three after it serve only the event rows. statement_path calls them to
	// ask whether event triggers cover the object, so each must read the struct that its row's
	// node tag names.
	return as<DropObjectsStmt>(node)->object_type;
}

SqlObjectType
rename_object_type(const Node *node)
{
	return as<RenameStmt>(node)->object_type;
}

SqlObjectType
alter_schema_object_type(const Node *node)
{
	return as<AlterObjectSchemaStmt>(node)->object_type;
}

SqlObjectType
alter_owner_object_type(const Node *node)
{
	return as<AlterOwnerStmt>(node)->object_type;
}

/* ---- carrying out ---- */

/* Runs a statement generated by another one: context subcommand, no receiver, no tag. */
void
run_subcommand(const UtilityCall &call, Node *stmt)
{
	// Goes through ProcessUtility and not straight to a row's routine, so that the hook, the
	// read-only check and the choice of path apply to the generated statement as well. The null
	// tag keeps it from overwriting the completion tag of the statement that generated it.
	ProcessUtility(stmt, call.queryString, UTILITY_CONTEXT_SUBCOMMAND, call.params, None_Receiver, nullptr);
}

void
run_planned(const UtilityCall &call)
{
	auto	   *stmt = as<PlannedStmt>(call.parsetree);

	// A planned statement is a utility command only when it declares a cursor. Any other plan
	// given to this dispatcher is a caller's mistake and is refused before the portal code sees
	// it.
	if (stmt->utilityStmt == nullptr || !IsA(stmt->utilityStmt, DeclareCursorStmt))
		elog(ERROR, "non-DECLARE CURSOR PlannedStmt passed to ProcessUtility");
	PerformCursorOpen(stmt, call.params, call.queryString, call.top_level());
}

void
run_transaction(const UtilityCall &call)
{
	auto	   *stmt = as<TransactionControlStmt>(call.parsetree);
	const bool	top = call.top_level();

	switch (stmt->kind)
	{
		case TRANS_STMT_BEGIN:
		case TRANS_STMT_START:
			// The block is entered before the options are read, because they are settings of the
			// transaction that begins here.
			BeginTransactionBlock();
			ListElement *cell;

			foreach(cell, stmt->options)
			{
				auto	   *opt = static_cast<DefElem *>(lfirst(cell));

				// Options with other names are skipped without a message. The value is wrapped in
				// a one-element list because SetVQVariable takes a list of arguments.
				if (strcmp(opt->defname, "transaction_isolation") == 0 ||
					strcmp(opt->defname, "transaction_read_only") == 0 ||
					strcmp(opt->defname, "transaction_deferrable") == 0)
					SetVQVariable(opt->defname, lappend(NIL, opt->arg), true);
			}
			break;
		case TRANS_STMT_COMMIT:
			// The order of the two operands matters. EndTransactionBlock does the work and must
			// run even when no tag is wanted; with the null test first, a caller without a tag
			// buffer would never end its transaction. A false result makes the client see ROLLBACK
			// instead of COMMIT.
			if (!EndTransactionBlock() && call.completionTag != nullptr)
				strcpy(call.completionTag, "ROLLBACK");
			break;
		case TRANS_STMT_PREPARE:
			PreventCommandDuringRecovery("PREPARE TRANSACTION");
			// As for COMMIT, the call stands before the null test so that it runs whether or not
			// there is a tag buffer, and a false result is reported as ROLLBACK.
			if (!PrepareTransactionBlock(stmt->transaction_id) && call.completionTag != nullptr)
				strcpy(call.completionTag, "ROLLBACK");
			break;
		case TRANS_STMT_COMMIT_PREPARED:
			// Finishing a prepared transaction concerns a transaction other than the current one
			// and is refused inside a transaction block. Both checks come before
			// FinishPreparedTransaction, so a refused statement leaves the prepared transaction as
			// it was. The last argument of that call tells commit, true, from rollback, false.
			PreventTransactionChain(top, "COMMIT PREPARED");
			PreventCommandDuringRecovery("COMMIT PREPARED");
			FinishPreparedTransaction(stmt->transaction_id, true);
			break;
		case TRANS_STMT_ROLLBACK_PREPARED:
			PreventTransactionChain(top, "ROLLBACK PREPARED");
			PreventCommandDuringRecovery("ROLLBACK PREPARED");
			FinishPreparedTransaction(stmt->transaction_id, false);
			break;
		case TRANS_STMT_ROLLBACK:
			UserAbortTransactionBlock();
			break;
		/*
		 * The savepoint statements need a transaction block whatever the
		 * number of statements in the query string: outside one, the
		 * transaction of a multi-statement string is only STARTED, where a
		 * savepoint cannot be defined, released or rolled back to.
		 */
		case TRANS_STMT_SAVEPOINT:
		{
			// Stays null if the options hold no savepoint_name, and DefineSavepoint is then called
			// with null. If the option occurred twice, the last one would be used.
			const char *name = nullptr;

			RequireTransactionChain(true, "SAVEPOINT");
			ListElement *cell;

			foreach(cell, stmt->options)
			{
				auto	   *opt = static_cast<DefElem *>(lfirst(cell));

				if (strcmp(opt->defname, "savepoint_name") == 0)
					name = strVal(opt->arg);
			}
			DefineSavepoint(name);
			break;
		}
		case TRANS_STMT_RELEASE:
			RequireTransactionChain(true, "RELEASE SAVEPOINT");
			// The whole option list is passed on here and for ROLLBACK TO, unlike SAVEPOINT, where
			// the name is picked out first.
			ReleaseSavepoint(stmt->options);
			break;
		case TRANS_STMT_ROLLBACK_TO:
			RequireTransactionChain(true, "ROLLBACK TO SAVEPOINT");
			RollbackToSavepoint(stmt->options);
			break;
	}
}

void
run_alter_table(const UtilityCall &call)
{
	auto	   *stmt = as<AlterTableStmt>(call.parsetree);
	// The lock level is worked out from all the subcommands before the table is looked up, because
	// the lookup takes the mode as an argument. The same mode is then given to AlterTable, so a
	// change to one of them must keep the three in step.
	const LOCKMODE lockmode = AlterTableGetLockLevel(stmt->commands);
	const Oid	relid = AlterTableLookupRelation(stmt, lockmode);

	// A missing table is not an error at this point. The routine returns normally after the
	// notice, so for a complete query the drop and end event triggers in ProcessUtilitySlow are
	// still called.
	if (relid == InvalidOid)
	{
		ereport(NOTICE, (errmsg("relation \"%s\" does not exist, skipping", stmt->relation->relname)));
		return;
	}

	// One ALTER TABLE can become several statements, some of them of other kinds, and they must
	// run in list order.
	List	   *stmts = transformAlterTableStmt(relid, stmt, call.queryString);

	ListElement *cell;

	foreach(cell, stmts)
	{
		auto	   *part = static_cast<Node *>(lfirst(cell));

		// An ALTER TABLE part is run directly with the relation and lock already found. Sending it
		// through run_subcommand would bring it back to this routine, which would look up the name
		// and transform it a second time.
		if (IsA(part, AlterTableStmt))
			AlterTable(relid, lockmode, reinterpret_cast<AlterTableStmt *>(part));
		else
			run_subcommand(call, part);
		// Makes the catalog changes of one part visible to the next. It is done only between
		// parts, so three parts lead to two increments, and nothing is added after the last.
		if (lnext(cell) != nullptr)
			CommandCounterIncrement();
	}
}

void
run_alter_domain(const UtilityCall &call)
{
	auto	   *stmt = as<AlterDomainActionStmt>(call.parsetree);

	// The action letter comes with the statement and selects the change. Letters N and O call the
	// same routine and differ only in the flag, and an unlisted letter is an error, so a new
	// action needs a case here.
	switch (stmt->action)
	{
		case 'T':
			AlterDomainDefault(stmt->domain_name, stmt->definition);
			break;
		case 'N':
			AlterDomainNotNull(stmt->domain_name, false);
			break;
		case 'O':
			AlterDomainNotNull(stmt->domain_name, true);
			break;
		case 'C':
			AlterDomainAddConstraint(stmt->domain_name, stmt->definition);
			break;
		case 'X':
			AlterDomainDropConstraint(stmt->domain_name, stmt->name, stmt->drop_behaviour, stmt->if_exists);
			break;
		case 'V':
			AlterDomainValidateConstraint(stmt->domain_name, stmt->name);
			break;
		default:
			elog(ERROR, "unrecognized alter domain type: %d", static_cast<int>(stmt->action));
	}
}

/* CREATE TABLE and CREATE FOREIGN TABLE: the table, then what the transformation adds. */
void
run_create_table(const UtilityCall &call)
{
	// Also reached with a CreateForeignTableStmt, whose row names this routine. Treating that node
	// as a CreateStmt works only as long as the CreateStmt fields stand at its start.
	List	   *stmts = transformCreateStmt(as<CreateStmt>(call.parsetree), call.queryString);

	ListElement *cell;

	foreach(cell, stmts)
	{
		auto	   *part = static_cast<Node *>(lfirst(cell));

		if (IsA(part, CreateStmt))
		{
			auto	   *create = reinterpret_cast<CreateStmt *>(part);
			// The list ends with a null entry, so further namespaces must go before it.
			static const char *const validnsps[] = {"toast", nullptr};
			const Oid	relid = DefineRelation(create, 'r', InvalidOid);

			// The new table must be visible in the catalogs before the toast table can be attached
			// to it, so this increment cannot wait for the one at the end of the loop.
			CommandCounterIncrement();

			// Picks out of the WITH options only those in the toast namespace, such as one written
			// toast.x, starting from an empty set. The heap_reloptions call after it is made only
			// for its validation, and its result is thrown away, so a bad toast option stops the
			// statement before the toast table is made.
			const Datum toast_options = transformRelOptions(Datum(0), create->options, "toast", validnsps,
															true, false);

			(void) heap_reloptions('t', toast_options, true);
			AlterTableCreateToastTable(relid, toast_options);
		}
		else if (IsA(part, CreateForeignTableStmt))
		{
			auto	   *foreign = reinterpret_cast<CreateForeignTableStmt *>(part);
			// Relies on the same layout as above: the node is passed as a CreateStmt to make the
			// relation, of kind 'f' and not 'r'. CreateForeignTable needs the OID this returns, so
			// it has to come second.
			const Oid	relid = DefineRelation(reinterpret_cast<CreateStmt *>(foreign), 'f', InvalidOid);

			CreateForeignTable(foreign, relid);
		}
		else
			run_subcommand(call, part);
		// Lets later parts, such as an index generated for a constraint, see the table just
		// created.
		if (lnext(cell) != nullptr)
			CommandCounterIncrement();
	}
}

void
run_define(const UtilityCall &call)
{
	auto	   *stmt = as<DefineObjectStmt>(call.parsetree);

	switch (stmt->object_type)
	{
		case OBJECT_AGGREGATE:
			(void) DefineAggregate(stmt->names, stmt->arguments, stmt->old_style, stmt->definition);
			break;
		case OBJECT_OPERATOR:
			(void) DefineOperator(stmt->names, stmt->definition);
			break;
		case OBJECT_TYPE:
			DefineType(stmt->names, stmt->definition);
			break;
		case OBJECT_TSPARSER:
			(void) DefineTSParser(stmt->names, stmt->definition);
			break;
		case OBJECT_TSDICTIONARY:
			(void) DefineTSDictionary(stmt->names, stmt->definition);
			break;
		case OBJECT_TSTEMPLATE:
			(void) DefineTSTemplate(stmt->names, stmt->definition);
			break;
		case OBJECT_TSCONFIGURATION:
			(void) DefineTSConfiguration(stmt->names, stmt->definition);
			break;
		case OBJECT_COLLATION:
			(void) DefineCollation(stmt->names, stmt->definition);
			break;
		default:
			elog(ERROR, "unrecognized define stmt type: %d", static_cast<int>(stmt->object_type));
	}
}

void
run_drop(const UtilityCall &call)
{
	auto	   *stmt = as<DropObjectsStmt>(call.parsetree);

	switch (stmt->object_type)
	{
		case OBJECT_INDEX:
			// Only the concurrent form is refused inside a transaction block. This is why an index
			// has its own case although it ends in the same call as the other relation kinds.
			if (stmt->concurrent)
				PreventTransactionChain(call.top_level(), "DROP INDEX CONCURRENTLY");
			RemoveRelations(stmt);
			break;
		case OBJECT_TABLE:
		case OBJECT_SEQUENCE:
		case OBJECT_VIEW:
		case OBJECT_MATVIEW:
		case OBJECT_FOREIGN_TABLE:
			RemoveRelations(stmt);
			break;
		default:
			// Everything that is not a relation goes here. A new relation kind must be added to
			// the cases above, or it would be handed to the routine for other objects.
			RemoveObjects(stmt);
			break;
	}
}

void
run_create_index(const UtilityCall &call)
{
	auto	   *stmt = as<IndexStmt>(call.parsetree);

	// Checked before the table is looked up, so a refused statement fails without having locked
	// anything.
	if (stmt->concurrent)
		PreventTransactionChain(call.top_level(), "CREATE INDEX CONCURRENTLY");

	// The concurrent form takes the weaker lock, which lets other sessions go on writing to the
	// table; the plain form takes ShareLock, which holds writers off during the build. The
	// callback checks ownership as part of the lookup, before the lock is taken, so a user without
	// rights cannot block the table.
	const Oid	relid = RangeVarGetRelidExtended(stmt->relation,
												 stmt->concurrent ? ShareUpdateExclusiveLock : ShareLock, false,
												 false, RangeVarCallbackOwnsRelation, nullptr);

	// From here on the table is identified by its OID. Looking the name up again could find a
	// different table if names changed in between, and the locks and checks above would then not
	// apply to it.
	stmt = transformIndexStmt(relid, stmt, call.queryString);
	(void) DefineIndex(relid, stmt, InvalidOid, false, true, false, false);
}

void
run_reindex(const UtilityCall &call)
{
	auto	   *stmt = as<ReindexObjectStmt>(call.parsetree);

	// The row for REINDEX leaves the read-only check off, so this test is what refuses the command
	// during recovery.
	PreventCommandDuringRecovery("REINDEX");
	switch (stmt->object_type)
	{
		case OBJECT_INDEX:
			ReindexIndex(stmt->relation);
			break;
		case OBJECT_TABLE:
		case OBJECT_MATVIEW:
			ReindexTable(stmt->relation);
			break;
		case OBJECT_DATABASE:
			// Only the database form is barred from a transaction block; the index and table forms
			// may run inside one.
			PreventTransactionChain(call.top_level(), "REINDEX DATABASE");
			ReindexDatabase(stmt->database_name, stmt->system_catalogs, stmt->user_tables);
			break;
		default:
			elog(ERROR, "unrecognized object type: %d", static_cast<int>(stmt->object_type));
	}
}

void
run_copy(const UtilityCall &call)
{
	uint64		processed = 0;

	// The count is passed by address and starts at zero, so the tag is well defined even if no row
	// is processed. Five rows give the tag "COPY 5".
	DoCopy(as<CopyDataStmt>(call.parsetree), call.queryString, &processed);
	if (call.completionTag != nullptr)
		snprintf(call.completionTag, COMPLETION_TAG_BUFSIZE, "COPY %llu",
				 static_cast<unsigned long long>(processed));
}

void
run_vacuum(const UtilityCall &call)
{
	auto	   *stmt = as<VacuumAnalyzeStmt>(call.parsetree);

	// The node serves both VACUUM and ANALYZE, so the name in the error message is taken from the
	// tag routine and matches what the user typed.
	PreventCommandDuringRecovery(vacuum_tag(call.parsetree));
	vacuum(stmt, InvalidOid, true, nullptr, false, call.top_level());
}

void
run_checkpoint(const UtilityCall &)
{
	if (!superuser())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to do CHECKPOINT")));
	// Waits for the checkpoint to finish and asks for it at full speed. The force flag is added
	// only outside recovery. The parentheses are needed because the conditional operator binds
	// more loosely than the bitwise or.
	RequestCheckpoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_WAIT | (RecoveryInProgress() ? 0 : CHECKPOINT_FORCE));
}

void
run_load(const UtilityCall &call)
{
	// Closing the virtual files first gives kernel file descriptors back, which leaves room for
	// opening the library.
	closeAllVfds();
	// Anyone may run LOAD, but for a user who is not a superuser the second argument is true,
	// which tells load_file to restrict what may be loaded.
	load_file(as<LoadLibraryStmt>(call.parsetree)->file_name, !superuser());
}

void
run_close(const UtilityCall &call)
{
	CheckRestrictedOperation("CLOSE");
	PerformPortalClose(as<CloseCursorStmt>(call.parsetree)->portalname);
}

void
run_notify(const UtilityCall &call)
{
	auto	   *stmt = as<NotifyChannelStmt>(call.parsetree);

	PreventCommandDuringRecovery("NOTIFY");
	Async_Notify(stmt->conditionname, stmt->payload);
}

void
run_listen(const UtilityCall &call)
{
	// Recovery is tested before the restricted operation, so when both apply the user sees the
	// recovery error. UNLISTEN uses the same order.
	PreventCommandDuringRecovery("LISTEN");
	CheckRestrictedOperation("LISTEN");
	Async_Listen(as<ListenChannelStmt>(call.parsetree)->channel);
}

void
run_unlisten(const UtilityCall &call)
{
	auto	   *stmt = as<UnlistenChannelStmt>(call.parsetree);

	PreventCommandDuringRecovery("UNLISTEN");
	CheckRestrictedOperation("UNLISTEN");
	// A null channel stands for all channels, the same convention as the null name in CLOSE and
	// DEALLOCATE.
	if (stmt->channel != nullptr)
		Async_Unlisten(stmt->channel);
	else
		Async_UnlistenAll();
}

void
run_cluster(const UtilityCall &call)
{
	PreventCommandDuringRecovery("CLUSTER");
	cluster(as<ClusterTableStmt>(call.parsetree), call.top_level());
}

void
run_create_database(const UtilityCall &call)
{
	// The check comes first because creating a database leaves files behind that an enclosing
	// transaction could not simply undo. Dropping a database and both tablespace commands are
	// guarded in the same way.
	PreventTransactionChain(call.top_level(), "CREATE DATABASE");
	createdb(as<CreateDatabaseDefStmt>(call.parsetree));
}

void
run_drop_database(const UtilityCall &call)
{
	auto	   *stmt = as<DropDatabaseByNameStmt>(call.parsetree);

	PreventTransactionChain(call.top_level(), "DROP DATABASE");
	dropdb(stmt->database_name, stmt->if_exists);
}

void
run_create_tablespace(const UtilityCall &call)
{
	PreventTransactionChain(call.top_level(), "CREATE TABLESPACE");
	CreateTableSpace(as<CreateTablespaceDefStmt>(call.parsetree));
}

void
run_drop_tablespace(const UtilityCall &call)
{
	PreventTransactionChain(call.top_level(), "DROP TABLESPACE");
	DropTableSpace(as<DropTablespaceByNameStmt>(call.parsetree));
}

void
run_lock(const UtilityCall &call)
{
	// A table lock lasts until the transaction ends, so outside a block it would be gone as soon
	// as the statement finished. The actual context is passed here, where the savepoint statements
	// pass true.
	RequireTransactionChain(call.top_level(), "LOCK TABLE");
	LockTableCommand(as<LockTablesStmt>(call.parsetree));
}

void
run_discard(const UtilityCall &call)
{
	CheckRestrictedOperation("DISCARD");
	DiscardCommand(as<DiscardStateStmt>(call.parsetree), call.top_level());
}

void
run_prepare(const UtilityCall &call)
{
	// A prepared statement belongs to the session and outlives the operation that made it, so a
	// security-restricted operation may not create one. DEALLOCATE is refused there for the same
	// reason, while EXECUTE has no such test.
	CheckRestrictedOperation("PREPARE");
	PrepareQuery(as<PrepareQueryStmt>(call.parsetree), call.queryString);
}

void
run_execute(const UtilityCall &call)
{
	// The caller's receiver and tag buffer are passed on, so the prepared statement can send its
	// rows and set its tag as if it had been issued directly.
	ExecuteQuery(as<ExecutePreparedStmt>(call.parsetree), nullptr, call.queryString, call.params, call.dest,
				 call.completionTag);
}

void
run_deallocate(const UtilityCall &call)
{
	CheckRestrictedOperation("DEALLOCATE");
	DeallocateQuery(as<DeallocatePreparedStmt>(call.parsetree));
}

void
run_create_trigger(const UtilityCall &call)
{
	(void) CreateTrigger(as<CreateTriggerDefStmt>(call.parsetree), call.queryString, InvalidOid, InvalidOid,
						 InvalidOid, InvalidOid, false);
}

/* The one-call statements: the entry point with the statement, or with the statement and the text. */
template<typename S, void (*F)(S *)>
void
call_with_statement(const UtilityCall &call)
{
	// The entry point is a template argument, so each instance is an ordinary function whose
	// address fits the table's run field. The compiler checks that the struct matches the entry
	// point's parameter, but nothing checks that it matches the row's node tag.
	F(as<S>(call.parsetree));
}

/* CREATE RULE; the rule's OID is not the statement's result. */
void
define_rule(RuleStmt *stmt, const char *queryString)
{
	(void) DefineRule(stmt, queryString);
}

template<typename S, void (*F)(S *, const char *)>
void
call_with_text(const UtilityCall &call)
{
	F(as<S>(call.parsetree), call.queryString);
}

/* The same for entry points that return the OID of their object, which is not the statement's result. */
template<typename S, Oid (*F)(S *)>
void
call_for_object(const UtilityCall &call)
{
	(void) F(as<S>(call.parsetree));
}

template<typename S, Oid (*F)(S *, const char *)>
void
call_for_object_with_text(const UtilityCall &call)
{
	(void) F(as<S>(call.parsetree), call.queryString);
}

// For entry points that need to know whether they run at top level, and so do their own
// transaction-block checks. Here and in the variant below, the flag comes from the call's context.
template<typename S, void (*F)(S *, bool)>
void
call_with_top_level(const UtilityCall &call)
{
	F(as<S>(call.parsetree), call.top_level());
}

template<typename S, Oid (*F)(S *, bool)>
void
call_for_object_with_top_level(const UtilityCall &call)
{
	(void) F(as<S>(call.parsetree), call.top_level());
}

// For statements that may write a completion tag. The receiver is not passed, so these entry
// points have no way to send rows through this call.
template<typename S, void (*F)(S *, const char *, ParamList *, char *)>
void
call_with_tag(const UtilityCall &call)
{
	F(as<S>(call.parsetree), call.queryString, call.params, call.completionTag);
}

void
run_fetch(const UtilityCall &call)
{
	PerformPortalFetch(as<FetchMoveStmt>(call.parsetree), call.dest, call.completionTag);
}

void
run_explain(const UtilityCall &call)
{
	ExplainQuery(as<ExplainQueryStmt>(call.parsetree), call.queryString, call.params, call.dest);
}

void
run_show(const UtilityCall &call)
{
	GetVQVariable(as<ShowVariableStmt>(call.parsetree)->name, call.dest);
}

void
run_composite_type(const UtilityCall &call)
{
	auto	   *stmt = as<CreateCompositeTypeDefStmt>(call.parsetree);

	(void) DefineCompositeType(stmt->type_relation, stmt->column_definitions);
}

// Short names that keep the table rows narrow. The letters are easy to mix up when adding a row: S
// is the DDL level and D is the level for data modification.
constexpr auto S = STATEMENT_LOG_DDL;
constexpr auto D = STATEMENT_LOG_MOD;
constexpr auto A = STATEMENT_LOG_ALL;
constexpr auto never = UtilityPath::never;
constexpr auto direct = UtilityPath::direct;
constexpr auto slow = UtilityPath::slow;
constexpr auto event = UtilityPath::event;

/* The statement table, sorted by node tag. */
constexpr UtilityStatement utility_statements[] = {
	{T_Query, nullptr, query_tag, A, query_level, false, never, nullptr, nullptr},
	{T_PlannedStmt, nullptr, planned_tag, A, planned_level, false, direct, run_planned, nullptr},
	{T_InsertStmt, "INSERT", nullptr, D, nullptr, false, never, nullptr, nullptr},
	{T_DeleteFromStmt, "DELETE", nullptr, D, nullptr, false, never, nullptr, nullptr},
	{T_UpdateStmt, "UPDATE", nullptr, D, nullptr, false, never, nullptr, nullptr},
	{T_SelectStmt, "SELECT", nullptr, A, select_level, false, never, nullptr, nullptr},
	{T_AlterTableStmt, nullptr, alter_table_tag, S, nullptr, true, slow, run_alter_table, nullptr},
	{T_AlterDomainActionStmt, "ALTER DOMAIN", nullptr, S, nullptr, true, slow, run_alter_domain, nullptr},
	{T_GrantStmt, nullptr, grant_tag, S, nullptr, true, direct, call_with_statement<GrantStmt, ExecuteGrantStmt>,
	 nullptr},
	{T_GrantRoleMembershipStmt, nullptr, grant_role_tag, S, nullptr, true, direct,
	 call_with_statement<GrantRoleMembershipStmt, GrantRole>, nullptr},
	{T_AlterDefaultPrivilegesStmt, "ALTER DEFAULT PRIVILEGES", nullptr, S, nullptr, true, slow,
	 call_with_statement<AlterDefaultPrivilegesStmt, ExecAlterDefaultPrivilegesStmt>, nullptr},
	{T_CloseCursorStmt, nullptr, close_tag, A, nullptr, false, direct, run_close, nullptr},
	{T_ClusterTableStmt, "CLUSTER", nullptr, S, nullptr, false, direct, run_cluster, nullptr},
	{T_CopyDataStmt, "COPY", nullptr, A, copy_level, false, direct, run_copy, nullptr},
	{T_CreateStmt, "CREATE TABLE", nullptr, S, nullptr, true, slow, run_create_table, nullptr},
	{T_DefineObjectStmt, nullptr, define_tag, S, nullptr, true, slow, run_define, nullptr},
	{T_DropObjectsStmt, nullptr, drop_tag, S, nullptr, true, event, run_drop, drop_object_type},
	{T_TruncateTableStmt, "TRUNCATE TABLE", nullptr, D, nullptr, true, direct,
	 call_with_statement<TruncateTableStmt, ExecuteTruncate>, nullptr},
	{T_CommentOnStmt, "COMMENT", nullptr, S, nullptr, true, direct, call_for_object<CommentOnStmt, CommentObject>,
	 nullptr},
	{T_FetchMoveStmt, nullptr, fetch_tag, A, nullptr, false, direct, run_fetch, nullptr},
	{T_IndexStmt, "CREATE INDEX", nullptr, S, nullptr, true, slow, run_create_index, nullptr},
	{T_CreateFunctionDefStmt, "CREATE FUNCTION", nullptr, S, nullptr, true, slow,
	 call_for_object_with_text<CreateFunctionDefStmt, CreateFunction>, nullptr},
	{T_AlterFunctionOptionsStmt, "ALTER FUNCTION", nullptr, S, nullptr, true, slow,
	 call_for_object<AlterFunctionOptionsStmt, AlterFunction>, nullptr},
	{T_DoStmt, "DO", nullptr, A, nullptr, false, direct, call_with_statement<DoStmt, ExecuteDoStmt>, nullptr},
	{T_RenameStmt, nullptr, rename_tag, S, nullptr, true, event, call_with_statement<RenameStmt, ExecRenameStmt>,
	 rename_object_type},
	{T_RuleStmt, "CREATE RULE", nullptr, S, nullptr, true, slow, call_with_text<RuleStmt, define_rule>, nullptr},
	{T_NotifyChannelStmt, "NOTIFY", nullptr, A, nullptr, false, direct, run_notify, nullptr},
	{T_ListenChannelStmt, "LISTEN", nullptr, A, nullptr, false, direct, run_listen, nullptr},
	{T_UnlistenChannelStmt, "UNLISTEN", nullptr, A, nullptr, false, direct, run_unlisten, nullptr},
	{T_TransactionControlStmt, nullptr, transaction_tag, A, nullptr, false, direct, run_transaction, nullptr},
	{T_CreateViewDefStmt, "CREATE VIEW", nullptr, S, nullptr, true, slow, call_with_text<CreateViewDefStmt, DefineView>,
	 nullptr},
	{T_LoadLibraryStmt, "LOAD", nullptr, A, nullptr, false, direct, run_load, nullptr},
	{T_CreateDomainDefStmt, "CREATE DOMAIN", nullptr, S, nullptr, true, slow,
	 call_for_object<CreateDomainDefStmt, DefineDomain>, nullptr},
	{T_CreateDatabaseDefStmt, "CREATE DATABASE", nullptr, S, nullptr, true, direct, run_create_database, nullptr},
	{T_DropDatabaseByNameStmt, "DROP DATABASE", nullptr, S, nullptr, true, direct, run_drop_database, nullptr},
	{T_VacuumAnalyzeStmt, nullptr, vacuum_tag, A, nullptr, false, direct, run_vacuum, nullptr},
	{T_ExplainQueryStmt, "EXPLAIN", nullptr, A, explain_level, false, direct, run_explain, nullptr},
	{T_CreateTableAsStmt, nullptr, create_table_as_tag, S, nullptr, true, slow,
	 call_with_tag<CreateTableAsStmt, ExecCreateTableAs>, nullptr},
	{T_CreateSequenceDefStmt, "CREATE SEQUENCE", nullptr, S, nullptr, true, slow,
	 call_with_statement<CreateSequenceDefStmt, DefineSequence>, nullptr},
	{T_AlterSequenceOptionsStmt, "ALTER SEQUENCE", nullptr, S, nullptr, true, slow,
	 call_with_statement<AlterSequenceOptionsStmt, AlterSequence>, nullptr},
	{T_SetVariableStmt, nullptr, set_tag, A, nullptr, false, direct,
	 call_with_statement<SetVariableStmt, ExecSetVariableStmt>, nullptr},
	{T_ShowVariableStmt, "SHOW", nullptr, A, nullptr, false, direct, run_show, nullptr},
	{T_DiscardStateStmt, nullptr, discard_tag, A, nullptr, false, direct, run_discard, nullptr},
	{T_CreateTriggerDefStmt, "CREATE TRIGGER", nullptr, S, nullptr, true, slow, run_create_trigger, nullptr},
	{T_CreateLanguageDefStmt, "CREATE LANGUAGE", nullptr, S, nullptr, true, slow,
	 call_for_object<CreateLanguageDefStmt, CreateProceduralLanguage>, nullptr},
	{T_CreateRoleDefStmt, "CREATE ROLE", nullptr, S, nullptr, true, direct,
	 call_with_statement<CreateRoleDefStmt, CreateRole>, nullptr},
	{T_AlterRoleOptionsStmt, "ALTER ROLE", nullptr, S, nullptr, true, direct,
	 call_with_statement<AlterRoleOptionsStmt, AlterRole>, nullptr},
	{T_DropRolesStmt, "DROP ROLE", nullptr, S, nullptr, true, direct, call_with_statement<DropRolesStmt, DropRole>,
	 nullptr},
	{T_LockTablesStmt, "LOCK TABLE", nullptr, A, nullptr, false, direct, run_lock, nullptr},
	{T_SetConstraintsModeStmt, "SET CONSTRAINTS", nullptr, A, nullptr, false, direct,
	 call_with_statement<SetConstraintsModeStmt, AfterTriggerSetState>, nullptr},
	{T_ReindexObjectStmt, "REINDEX", nullptr, A, nullptr, false, direct, run_reindex, nullptr},
	{T_CheckpointRequestStmt, "CHECKPOINT", nullptr, A, nullptr, false, direct, run_checkpoint, nullptr},
	{T_CreateSchemaStmt, "CREATE SCHEMA", nullptr, S, nullptr, true, slow,
	 call_for_object_with_text<CreateSchemaStmt, CreateSchemaCommand>, nullptr},
	{T_AlterDatabaseOptionsStmt, "ALTER DATABASE", nullptr, S, nullptr, true, direct,
	 call_with_top_level<AlterDatabaseOptionsStmt, AlterDatabase>, nullptr},
	{T_AlterDatabaseSettingStmt, "ALTER DATABASE", nullptr, S, nullptr, true, direct,
	 call_with_statement<AlterDatabaseSettingStmt, AlterDatabaseSet>, nullptr},
	{T_AlterRoleSettingStmt, "ALTER ROLE", nullptr, S, nullptr, true, direct,
	 call_with_statement<AlterRoleSettingStmt, AlterRoleSet>, nullptr},
	{T_CreateConversionDefStmt, "CREATE CONVERSION", nullptr, S, nullptr, true, slow,
	 call_for_object<CreateConversionDefStmt, CreateConversionCommand>, nullptr},
	{T_CreateCastDefStmt, "CREATE CAST", nullptr, S, nullptr, true, slow,
	 call_for_object<CreateCastDefStmt, CreateCast>, nullptr},
	{T_CreateOperatorClassStmt, "CREATE OPERATOR CLASS", nullptr, S, nullptr, true, slow,
	 call_for_object<CreateOperatorClassStmt, DefineOpClass>, nullptr},
	{T_CreateOperatorFamilyStmt, "CREATE OPERATOR FAMILY", nullptr, S, nullptr, true, slow,
	 call_for_object<CreateOperatorFamilyStmt, DefineOpFamily>, nullptr},
	{T_AlterOperatorFamilyStmt, "ALTER OPERATOR FAMILY", nullptr, S, nullptr, true, slow,
	 call_for_object<AlterOperatorFamilyStmt, AlterOpFamily>, nullptr},
	{T_PrepareQueryStmt, "PREPARE", nullptr, A, prepare_level, false, direct, run_prepare, nullptr},
	{T_ExecutePreparedStmt, "EXECUTE", nullptr, A, execute_level, false, direct, run_execute, nullptr},
	{T_DeallocatePreparedStmt, nullptr, deallocate_tag, A, nullptr, false, direct, run_deallocate, nullptr},
	/* Reaches the dispatcher only inside a planned statement; alone it ends in the slow path's error. */
	{T_DeclareCursorStmt, "DECLARE CURSOR", nullptr, A, nullptr, false, slow, nullptr, nullptr},
	{T_CreateTablespaceDefStmt, "CREATE TABLESPACE", nullptr, S, nullptr, true, direct, run_create_tablespace,
	 nullptr},
	{T_DropTablespaceByNameStmt, "DROP TABLESPACE", nullptr, S, nullptr, true, direct, run_drop_tablespace, nullptr},
	{T_AlterObjectSchemaStmt, nullptr, alter_schema_tag, S, nullptr, true, event,
	 call_with_statement<AlterObjectSchemaStmt, ExecAlterObjectSchemaStmt>, alter_schema_object_type},
	{T_AlterOwnerStmt, nullptr, alter_owner_tag, S, nullptr, true, event,
	 call_with_statement<AlterOwnerStmt, ExecAlterOwnerStmt>, alter_owner_object_type},
	{T_DropOwnedByStmt, "DROP OWNED", nullptr, S, nullptr, true, slow,
	 call_with_statement<DropOwnedByStmt, DropOwnedObjects>, nullptr},
	{T_ReassignOwnedByStmt, "REASSIGN OWNED", nullptr, S, nullptr, true, direct,
	 call_with_statement<ReassignOwnedByStmt, ReassignOwnedObjects>, nullptr},
	{T_CreateCompositeTypeDefStmt, "CREATE TYPE", nullptr, S, nullptr, true, slow, run_composite_type, nullptr},
	{T_CreateEnumTypeDefStmt, "CREATE TYPE", nullptr, S, nullptr, true, slow,
	 call_for_object<CreateEnumTypeDefStmt, DefineEnum>, nullptr},
	{T_CreateRangeTypeDefStmt, "CREATE TYPE", nullptr, S, nullptr, true, slow,
	 call_for_object<CreateRangeTypeDefStmt, DefineRange>, nullptr},
	{T_AlterEnumValuesStmt, "ALTER TYPE", nullptr, S, nullptr, true, slow,
	 call_for_object_with_top_level<AlterEnumValuesStmt, AlterEnum>, nullptr},
	{T_AlterTextSearchDictionaryStmt, "ALTER TEXT SEARCH DICTIONARY", nullptr, S, nullptr, true, slow,
	 call_for_object<AlterTextSearchDictionaryStmt, AlterTSDictionary>, nullptr},
	{T_AlterTextSearchConfigurationStmt, "ALTER TEXT SEARCH CONFIGURATION", nullptr, S, nullptr, true, slow,
	 call_for_object<AlterTextSearchConfigurationStmt, AlterTSConfiguration>, nullptr},
	{T_CreateForeignDataWrapperDefStmt, "CREATE FOREIGN DATA WRAPPER", nullptr, S, nullptr, true, slow,
	 call_for_object<CreateForeignDataWrapperDefStmt, CreateForeignDataWrapper>, nullptr},
	{T_AlterForeignDataWrapperOptionsStmt, "ALTER FOREIGN DATA WRAPPER", nullptr, S, nullptr, true, slow,
	 call_for_object<AlterForeignDataWrapperOptionsStmt, AlterForeignDataWrapper>, nullptr},
	{T_CreateForeignServerDefStmt, "CREATE SERVER", nullptr, S, nullptr, true, slow,
	 call_for_object<CreateForeignServerDefStmt, CreateForeignServer>, nullptr},
	{T_AlterForeignServerOptionsStmt, "ALTER SERVER", nullptr, S, nullptr, true, slow,
	 call_for_object<AlterForeignServerOptionsStmt, AlterForeignServer>, nullptr},
	{T_CreateUserMappingDefStmt, "CREATE USER MAPPING", nullptr, S, nullptr, true, slow,
	 call_for_object<CreateUserMappingDefStmt, CreateUserMapping>, nullptr},
	{T_AlterUserMappingOptionsStmt, "ALTER USER MAPPING", nullptr, S, nullptr, true, slow,
	 call_for_object<AlterUserMappingOptionsStmt, AlterUserMapping>, nullptr},
	{T_DropUserMappingByNameStmt, "DROP USER MAPPING", nullptr, S, nullptr, true, slow,
	 call_for_object<DropUserMappingByNameStmt, RemoveUserMapping>, nullptr},
	{T_AlterTablespaceSettingsStmt, "ALTER TABLESPACE", nullptr, S, nullptr, true, direct,
	 call_with_statement<AlterTablespaceSettingsStmt, AlterTableSpaceOptions>, nullptr},
	{T_SecLabelStmt, "SECURITY LABEL", nullptr, S, nullptr, true, direct,
	 call_for_object<SecLabelStmt, ExecSecLabelStmt>, nullptr},
	{T_CreateForeignTableStmt, "CREATE FOREIGN TABLE", nullptr, S, nullptr, true, slow, run_create_table, nullptr},
	{T_CreateExtensionDefStmt, "CREATE EXTENSION", nullptr, S, nullptr, true, slow,
	 call_for_object<CreateExtensionDefStmt, CreateExtension>, nullptr},
	{T_AlterExtensionStmt, "ALTER EXTENSION", nullptr, S, nullptr, true, slow,
	 call_for_object<AlterExtensionStmt, ExecAlterExtensionStmt>, nullptr},
	{T_AlterExtensionContentsStmt, "ALTER EXTENSION", nullptr, S, nullptr, true, slow,
	 call_for_object<AlterExtensionContentsStmt, ExecAlterExtensionContentsStmt>, nullptr},
	{T_CreateEventTriggerDefStmt, "CREATE EVENT TRIGGER", nullptr, S, nullptr, true, direct,
	 call_for_object<CreateEventTriggerDefStmt, CreateEventTrigger>, nullptr},
	{T_AlterEventTriggerStateStmt, "ALTER EVENT TRIGGER", nullptr, S, nullptr, true, direct,
	 call_for_object<AlterEventTriggerStateStmt, AlterEventTrigger>, nullptr},
	{T_RefreshMaterializedStmt, "REFRESH MATERIALIZED VIEW", nullptr, S, nullptr, true, slow,
	 call_with_tag<RefreshMaterializedStmt, ExecRefreshMatView>, nullptr},
};

// The code below takes the first and last rows as the smallest and largest tags; in an unsorted
// table a subtraction could fall outside the index array. Changing the order of the tags in the
// node header therefore means moving rows here. Equal neighbours pass this test, and for a
// duplicate tag the later row would win.
static_assert(std::is_sorted(std::begin(utility_statements), std::end(utility_statements),
							 [](const UtilityStatement &a, const UtilityStatement &b) { return a.tag < b.tag; }),
			  "the statement table is sorted by node tag");

// Doubles as the "no row" mark in the index array, as it is one more than the highest row number.
constexpr size_t kStatementRows = std::size(utility_statements);
constexpr NodeTag kFirstStatementTag = utility_statements[0].tag;
constexpr NodeTag kLastStatementTag = utility_statements[kStatementRows - 1].tag;

/*
 * The row of every tag from the table's first to its last (kStatementRows
 * for a tag without one), made at compile time: every statement looks its
 * row up, and an index is cheaper than a search.
 */
constexpr auto statement_row_of_tag = [] {
	// One entry for each tag value in the range, including both ends: a first tag of 10 and a last
	// tag of 14 would give five entries.
	std::array<uint8, kLastStatementTag - kFirstStatementTag + 1> rows {};

	// Both the row numbers and the "no row" mark must fit in eight bits. With 100 rows, the
	// numbers run from 0 to 99 and 100 means no row. A larger table would need a wider element
	// type, not just a looser test.
	static_assert(kStatementRows < 255, "a row number fits the index");
	// The fill has to come before the rows are entered. The array starts out as zeros, and zero is
	// a valid row number, so any tag in a gap would otherwise be taken for the first row.
	for (uint8 &row : rows)
		row = kStatementRows;
	for (size_t i = 0; i < kStatementRows; i++)
		rows[utility_statements[i].tag - kFirstStatementTag] = static_cast<uint8>(i);
	return rows;
}();

/* The statement's row, or null for a node kind outside the table. */
const UtilityStatement *
find_statement(const Node *node)
{
	// Reads the tag from the node itself, so the node must not be null.
	const NodeTag tag = nodeTag(node);

	// The range is tested before the subtraction below, which for a tag outside it would give an
	// index beyond the array.
	if (tag < kFirstStatementTag || tag > kLastStatementTag)
		return nullptr;

	const uint8 row = statement_row_of_tag[tag - kFirstStatementTag];

	// Tags that lie between two rows but have none of their own hold the "no row" mark and give
	// null here, just like tags outside the range.
	return row < kStatementRows ? &utility_statements[row] : nullptr;
}

/* The path of a statement, with the event path resolved by its object type. */
UtilityPath
statement_path(const UtilityStatement *row, const Node *node)
{
	// An unknown node is given the slow path because that is where the error for it is raised; the
	// direct path would call through the null row.
	if (row == nullptr)
		return UtilityPath::slow;
	// The same statement kind can go either way. A DROP of an object type that event triggers
	// cover takes the slow path, and one of a type they do not cover runs directly without any
	// trigger calls.
	if (row->path == UtilityPath::event)
		return EventTriggerSupportsObjectType(row->object_type_of(node)) ? UtilityPath::slow : UtilityPath::direct;
	return row->path;
}

void
ProcessUtilitySlow(const UtilityCall &call, const UtilityStatement *row)
{
	// Relies on the order of the enumeration: the top-level and query contexts must compare as at
	// most QUERY, and the subcommand context must compare above it. Otherwise generated statements
	// would fire the triggers again for what the user issued as one command.
	const bool	complete_query = call.context <= UTILITY_CONTEXT_QUERY;
	bool		needs_cleanup = false;

	// The result says whether there is event-trigger state to release later. It is set before the
	// protected block and not changed inside it, so the handler can rely on its value even where
	// errors unwind by a long jump.
	if (complete_query)
		needs_cleanup = EventTriggerBeginCompleteQuery();

	VQ_TRY();
	{
		// Stands inside the protected block because a trigger can itself raise an error, and the
		// state begun above must then still be released.
		if (complete_query)
			EventTriggerDDLCommandStart(call.parsetree);

		// Catches nodes outside the table as well as rows with no routine, such as raw INSERT or a
		// bare DECLARE CURSOR. The start trigger has already been called by then for a complete
		// query.
		if (row == nullptr || row->run == nullptr)
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(call.parsetree)));
		row->run(call);

		if (complete_query)
		{
			// Reached only if the routine succeeded. Dropped objects are reported first and the
			// end of the command last, and both need the state that EventTriggerEndCompleteQuery
			// takes down.
			EventTriggerSQLDrop(call.parsetree);
			EventTriggerDDLCommandEnd(call.parsetree);
		}
	}
	VQ_CATCH();
	{
		// Release comes before the error is passed on, because control does not return here
		// afterwards and the state would be left over for the next statement.
		if (needs_cleanup)
			EventTriggerEndCompleteQuery();
		vq_re_throw();
	}
	VQ_END_TRY();

	// The counterpart for success. Exactly one of the two release calls runs for each successful
	// begin.
	if (needs_cleanup)
		EventTriggerEndCompleteQuery();
}

}							/* namespace */

void
PreventCommandIfReadOnly(const char *cmdname)
{
	// Returns quietly when writing is allowed and does not return when it is not, so callers can
	// put it in front of an action without testing a result. The given name appears unchanged in
	// the message.
	if (XactReadOnly)
		ereport(ERROR, (errcode(ERRCODE_READ_ONLY_SQL_TRANSACTION),
						errmsg("cannot execute %s in a read-only transaction", cmdname)));
}

void
PreventCommandDuringRecovery(const char *cmdname)
{
	// Uses the same error code as the read-only check, so a client that tests the code alone
	// cannot tell the two apart; only the message differs.
	if (RecoveryInProgress())
		ereport(ERROR, (errcode(ERRCODE_READ_ONLY_SQL_TRANSACTION),
						errmsg("cannot execute %s during recovery", cmdname)));
}

void
CheckRestrictedOperation(const char *cmdname)
{
	if (InSecurityRestrictedOperation())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("cannot execute %s within security-restricted operation", cmdname)));
}

bool
CommandIsReadOnly(Node *parsetree)
{
	// Anything that is not a plan counts as writing, and that includes utility statements that
	// only read, such as SHOW. The answer true is given only where it can be shown from the plan.
	if (!IsA(parsetree, PlannedStmt))
		return false;

	const auto *stmt = reinterpret_cast<const PlannedStmt *>(parsetree);

	switch (stmt->commandType)
	{
		case CMD_SELECT:
			// A SELECT can still write: row locks from FOR UPDATE or FOR SHARE mark the rows, and
			// a WITH clause may contain an INSERT, UPDATE or DELETE. Either one makes the answer
			// false.
			return stmt->rowMarks == NIL && !stmt->hasModifyingCTE;
		case CMD_UPDATE:
		case CMD_INSERT:
		case CMD_DELETE:
			return false;
		default:
			elog(WARNING, "unrecognized commandType: %d", static_cast<int>(stmt->commandType));
			return false;
	}
}

const char *
CreateCommandTag(Node *parsetree)
{
	const UtilityStatement *row = find_statement(parsetree);

	if (row == nullptr)
	{
		elog(WARNING, "unrecognized node type: %d", static_cast<int>(nodeTag(parsetree)));
		return "???";
	}
	// The fixed tag wins if there is one, as for COPY; otherwise the routine reads the node, as
	// for GRANT or REVOKE. Either way the result is a string literal, which callers must neither
	// change nor free.
	return row->command_tag != nullptr ? row->command_tag : row->tag_of(parsetree);
}

int
GetCommandLogLevel(Node *parsetree)
{
	const UtilityStatement *row = find_statement(parsetree);

	if (row == nullptr)
	{
		elog(WARNING, "unrecognized node type: %d", static_cast<int>(nodeTag(parsetree)));
		return STATEMENT_LOG_ALL;
	}
	// The routine overrides the level stored in the row. COPY has ALL in its row, yet COPY into a
	// table comes back as MOD because copy_level is asked.
	return row->level_of != nullptr ? row->level_of(parsetree) : row->log_level;
}

void
ProcessUtility(Node *parsetree, const char *queryString, UtilityCallContext context, ParamList *params,
			   DestReceiver *dest, char *completionTag)
{
	// A hook replaces the standard routine completely. It has to call standard_ProcessUtility
	// itself if the statement is to run as usual, and it also sees statements generated by other
	// statements.
	if (ProcessUtility_hook != nullptr)
		(*ProcessUtility_hook) (parsetree, queryString, context, params, dest, completionTag);
	else
		standard_ProcessUtility(parsetree, queryString, context, params, dest, completionTag);
}

void
standard_ProcessUtility(Node *parsetree, const char *queryString, UtilityCallContext context, ParamList *params,
						DestReceiver *dest, char *completionTag)
{
	const UtilityStatement *row = find_statement(parsetree);
	// The values are matched to the struct's fields by position, so a change in the field order
	// must be repeated here.
	const UtilityCall call{parsetree, queryString, context, params, dest, completionTag};

	// Runs before the routine and before any event trigger, so a refused statement has no effect.
	// The tag is worked out only when it is needed for the check. A node without a row passes this
	// point and fails later in the slow path.
	if (XactReadOnly && row != nullptr && row->read_only_check)
		PreventCommandIfReadOnly(CreateCommandTag(parsetree));

	// Cleared before the routine runs, since clearing afterwards would wipe out what COPY or
	// COMMIT wrote. An empty string on return means that no routine set a tag.
	if (completionTag != nullptr)
		completionTag[0] = '\0';

	switch (statement_path(row, parsetree))
	{
		case UtilityPath::direct:
			// The row cannot be null here, because statement_path answers direct only when there
			// is one.
			row->run(call);
			break;
		case UtilityPath::never:
		// Shares the slow call so that statements which should never arrive here end in its error.
		// The event value is listed only to complete the switch; statement_path has already
		// resolved it.
		case UtilityPath::slow:
		case UtilityPath::event:
			ProcessUtilitySlow(call, row);
			break;
	}
}

bool
UtilityReturnsTuples(Node *parsetree)
{
	// Has to agree with UtilityTupleDescriptor: a kind that answers true here needs a case there,
	// or callers would expect rows and get a null descriptor.
	switch (nodeTag(parsetree))
	{
		case T_FetchMoveStmt:
		{
			const auto *stmt = reinterpret_cast<const FetchMoveStmt *>(parsetree);

			if (stmt->is_move)
				return false;

			Portal		portal = GetPortalByName(stmt->portalname);

			// A cursor that does not exist gives false and not an error. The failure is reported
			// when the FETCH is actually run.
			return PortalIsValid(portal) && portal->result_desc != nullptr;
		}
		case T_ExecutePreparedStmt:
		{
			PreparedStatement *entry =
				FetchPreparedStatement(reinterpret_cast<const ExecutePreparedStmt *>(parsetree)->name, false);

			return entry != nullptr && FetchPreparedStatementResultDesc(entry) != nullptr;
		}
		case T_ExplainQueryStmt:
		case T_ShowVariableStmt:
			return true;
		default:
			return false;
	}
}

TupleDesc
UtilityTupleDescriptor(Node *parsetree)
{
	switch (nodeTag(parsetree))
	{
		case T_FetchMoveStmt:
		{
			const auto *stmt = reinterpret_cast<const FetchMoveStmt *>(parsetree);

			if (stmt->is_move)
				return nullptr;

			Portal		portal = GetPortalByName(stmt->portalname);

			// Hands out a copy, so the descriptor stays usable after the portal that owns the
			// original is closed.
			return PortalIsValid(portal) && portal->result_desc != nullptr ? CreateTupleDescCopy(portal->result_desc)
																		   : nullptr;
		}
		case T_ExecutePreparedStmt:
		{
			PreparedStatement *entry =
				FetchPreparedStatement(reinterpret_cast<const ExecutePreparedStmt *>(parsetree)->name, false);

			return entry != nullptr ? FetchPreparedStatementResultDesc(entry) : nullptr;
		}
		case T_ExplainQueryStmt:
			return ExplainResultDesc(reinterpret_cast<ExplainQueryStmt *>(parsetree));
		case T_ShowVariableStmt:
			// The descriptor depends on the variable's name, so it is built for the name in this
			// statement and is not one fixed shape.
			return GetVQVariableResultDesc(reinterpret_cast<const ShowVariableStmt *>(parsetree)->name);
		default:
			return nullptr;
	}
}

Query *
UtilityContainsQuery(Node *parsetree)
{
	// Peels one wrapper in each round. For EXPLAIN of a CREATE TABLE AS over a SELECT, the first
	// round finds a utility Query and moves to the CREATE TABLE AS, and the second finds the
	// SELECT's Query and returns it.
	for (;;)
	{
		Node	   *inner;

		if (IsA(parsetree, ExplainQueryStmt))
			inner = reinterpret_cast<ExplainQueryStmt *>(parsetree)->query;
		else if (IsA(parsetree, CreateTableAsStmt))
			inner = reinterpret_cast<CreateTableAsStmt *>(parsetree)->query;
		else
			return nullptr;

		// Before analysis the inner statement is still a raw parse node and not a Query, so there
		// is nothing to return yet.
		if (inner == nullptr || !IsA(inner, Query))
			return nullptr;

		auto	   *query = reinterpret_cast<Query *>(inner);

		if (query->commandType != CMD_UTILITY)
			return query;
		// The loop reads the tag of the next statement at once, so a null one must end the search
		// here.
		if (query->utilityStmt == nullptr)
			return nullptr;
		parsetree = query->utilityStmt;
	}
}
