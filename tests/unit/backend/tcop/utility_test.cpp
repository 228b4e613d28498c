/*
 * Tests of the utility dispatcher: the command tag, log level, read-only
 * refusal and path of every statement kind (one table), the transaction
 * block checks, the refusals inside security-restricted operations and of
 * CHECKPOINT, the event-trigger calls around the slow path (recorded by
 * the event-trigger stand-ins), the plug-in hook, and the row answers of
 * utility statements.
 */
#include "guc_test_support.h"
#include "session_support.h"
#include "vq_test.h"
#include "vq_test_catalog.h"

#include <functional>
#include <string>
#include <vector>

#include "access/xact.h"
#include "commands/event_trigger.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "nodes/value.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/elog.h"
#include "utils/errcodes.h"

namespace
{

/* A statement node of kind T, filled by the optional routine. */
template<typename T, typename F>
Node *
build_node(NodeTag tag, F fill)
{
	// Fields that fill does not touch keep what newNode left in them, and the tables below count
	// on zero there: an empty GrantStmt is expected to be a REVOKE and an empty CloseCursorStmt a
	// CLOSE ALL.
	T		   *node = reinterpret_cast<T *>(newNode(sizeof(T), tag));

	// The routine runs before build_node returns, so a lambda passed to it may capture the
	// caller's locals by reference.
	fill(node);
	return reinterpret_cast<Node *>(node);
}

// Derives the tag from the type name: build(Query, f) becomes build_node<Query>(T_Query, f), so
// the struct and its tag cannot disagree. The variadic tail takes a lambda whole even when its
// body holds a comma outside parentheses, which the preprocessor would otherwise read as the start
// of another argument.
#define build(T, ...) build_node<T>(T_##T __VA_OPT__(, ) __VA_ARGS__)
// Passes a routine that does nothing, as build_node has no default for its second argument.
#define empty_node(T) build_node<T>(T_##T, [](T *) {})

// An unqualified table reference: no schema, and -1 for no position in a statement text. The name
// is copied because the callers pass literals, which a node must not share as writable text.
RangeVar *
rel(const char *name)
{
	return makeRangeVar(nullptr, pstrdup(name), -1);
}

/* The name list of one unqualified name, as the grammar gives it. */
List *
one_name(const char *name)
{
	// Lists of objects, as in DROP, hold one such list per object, so a dropped function is
	// written lappend(NIL, one_name("nosuch")).
	return lappend(NIL, makeString(pstrdup(name)));
}

/* CREATE TABLESPACE t LOCATION 'relative': refused before anything is made. */
Node *
relative_location_tablespace()
{
	// Used by StatementTable and TransactionBlockChecks. The latter needs an error that comes
	// after the transaction block check: outside a block the path is refused, inside one the block
	// itself is, and the two messages tell which check answered.
	return build(CreateTablespaceDefStmt, [](auto *s) {
		s->tablespace_name = pstrdup("t");
		s->location = pstrdup("relative");
	});
}

/* DROP TABLESPACE nosuch. */
Node *
missing_tablespace_drop()
{
	// As with the relative location, the missing name is reported only once the block check has
	// passed, so TransactionBlockChecks can tell both refusals apart.
	return build(DropTablespaceByNameStmt, [](auto *s) { s->tablespace_name = pstrdup("nosuch"); });
}

/* The analysed form of "... AS EXECUTE nosuch": reaches the prepared-statement lookup. */
Node *
execute_nosuch()
{
	// The EXECUTE is wrapped in a utility Query because that is the form the CREATE TABLE AS rows
	// hand over. The failing lookup shows that the dispatcher reached the right command and ends
	// the statement with an error, so dispatch() rolls it back.
	return build(Query, [](auto *q) {
		q->commandType = CMD_UTILITY;
		q->utilityStmt = build(ExecutePreparedStmt, [](auto *e) { e->name = pstrdup("nosuch"); });
	});
}

// A null arg stands for an option written without a value. For EXPLAIN the table expects "analyze"
// with a null arg to count as on, and with the string "false" as off.
DefElem *
option(const char *name, Node *arg)
{
	return makeDefElem(pstrdup(name), arg);
}

/* Records the event-trigger stand-ins' calls while it lives. */
class EventTriggerRecorder
{
public:
	explicit EventTriggerRecorder(bool open_state = true)
	{
		event_trigger_test_hooks.open_state = open_state;
		// The closure holds this, so the object has to stay where it is; the deleted copy
		// operations below, which also rule out an implicit move, keep it there.
		event_trigger_test_hooks.trace = [this](const char *call) { calls.emplace_back(call); };
	}
	~EventTriggerRecorder()
	{
		// Without this a later statement would append to the vector of a recorder that is gone.
		event_trigger_test_hooks.trace = nullptr;
		event_trigger_test_hooks.open_state = false;
	}
	EventTriggerRecorder(const EventTriggerRecorder &) = delete;
	EventTriggerRecorder &operator=(const EventTriggerRecorder &) = delete;

	// One entry per call in the order made: the routine's name, followed for the calls that carry
	// one by a blank and the command tag.
	std::vector<std::string> calls;
};

/* The calls of a complete query's slow path that ended in an error. */
std::vector<std::string>
failed_slow_path(const std::string &tag)
{
	// An error skips the sql_drop and ddl_command_end calls, but the state opened by the first
	// call is still closed, so the list has three entries against five for success.
	return {"EventTriggerBeginCompleteQuery", "EventTriggerDDLCommandStart " + tag, "EventTriggerEndCompleteQuery"};
}

/* The calls of a complete query's slow path that succeeded. */
std::vector<std::string>
succeeded_slow_path(const std::string &tag)
{
	// The sql_drop call comes before ddl_command_end. It is expected for any statement that
	// succeeds on this path, also for a CREATE TABLE, which drops nothing.
	return {"EventTriggerBeginCompleteQuery", "EventTriggerDDLCommandStart " + tag, "EventTriggerSQLDrop " + tag,
			"EventTriggerDDLCommandEnd " + tag, "EventTriggerEndCompleteQuery"};
}

// Shared base of the dispatcher's tests. dispatch() covers a statement in a plain transaction;
// tests that need an open or failed transaction block drive ProcessUtility themselves and leave
// the block with vq_test_leave_transaction().
class UtilityTest : public VqClusterSessionTest
{
protected:
	void TearDown() override
	{
		// XactReadOnly is a global; BeginAppliesItsOptions sets it through the dispatcher, and a
		// value left behind would have later tests refused. The transaction is left before the
		// base class tears down the session.
		XactReadOnly = false;
		vq_test_leave_transaction();
		VqClusterSessionTest::TearDown();
	}

	/* Dispatches node in a transaction of its own; the error message, "" when none. */
	std::string dispatch(Node *node, UtilityCallContext context = UTILITY_CONTEXT_TOPLEVEL, bool read_only = false)
	{
		// Remembered before begin(), so that the caller's context is current again whatever the
		// statement did to it.
		MemoryContext mine = CurrentMemoryContext;

		begin();
		// Sets the flag directly instead of running SET TRANSACTION, so the read-only case
		// involves no second utility statement.
		XactReadOnly = read_only;

		// The buffer starts with a text that is no tag, so a dispatcher that failed to empty it
		// would show up in last_tag.
		char		tag[COMPLETION_TAG_BUFSIZE] = "unset";
		// The error comes back as a value instead of leaving the routine, so the transaction is
		// ended below on both outcomes.
		CaughtError e = catch_error([&] {
			ProcessUtility(node, "statement text", context, nullptr, None_Receiver, tag);
		});

		/* A statement that commits on its way (VACUUM) leaves the new transaction's context current; a portal switches back. */
		SwitchToMemoryContext(mine);

		// Cleared before the transaction ends, so the flag does not outlast the statement it was
		// set for.
		XactReadOnly = false;
		// A transaction in which an error was raised cannot be committed, so it is rolled back. A
		// statement that succeeded is committed and its effects last: the table made by one CREATE
		// TABLE case is there for the cases after it.
		if (e.raised)
			abort();
		else
			commit();
		last_tag = tag;
		return e.message;
	}

	// What the latest dispatch() left in the completion buffer, also after an error; the next call
	// overwrites it.
	std::string last_tag;
};

// How the dispatcher is expected to run a statement, seen from outside through the event-trigger
// calls.
enum class Path
{
	// Run without any event-trigger call, whether it succeeds or fails.
	direct,
	// Run between the event-trigger calls, or, for a node no routine handles, ended there with
	// "unrecognized node type".
	slow,
};

// One row of the statement table. StatementTable checks the tag and the level of each row, and the
// remaining columns only where outcome is not null.
struct StatementCase
{
	const char *what;
	// A routine rather than a finished node: the table is put together outside a transaction,
	// while StatementTable calls make between begin() and commit().
	std::function<Node *()> make;
	const char *tag;
	StatementLogLevel level;
	// True when a read-only transaction refuses the statement by its tag, before any event-trigger
	// call. False when the dispatcher lets it through and it ends as it does elsewhere. Rows with
	// a null outcome return before this is looked at, so there the value is not tested.
	bool		read_only_refused;
	Path		path;
	const char *outcome;		/* message of a top-level dispatch, "" for none; null: not dispatched */
};

// The values of the level column: CREATE TABLE is expected at S, INSERT at D and SHOW at A.
constexpr auto S = STATEMENT_LOG_DDL;
constexpr auto D = STATEMENT_LOG_MOD;
constexpr auto A = STATEMENT_LOG_ALL;

// Many rows are built to fail on a missing name, a system catalog or an absent option. The message
// then proves which command routine the dispatcher reached, and nothing is left behind. A row that
// is dispatched runs twice in one session, so a statement not refused in a read-only transaction
// must end the same way the second time.
std::vector<StatementCase>
statement_cases()
{
	using N = Node *;

	return {
		{"planned SELECT", [] { return build(PlannedStmt, [](auto *s) { s->commandType = CMD_SELECT; }); }, "SELECT", A,
		 false, Path::direct, "non-DECLARE CURSOR PlannedStmt passed to ProcessUtility"},
		{"planned DECLARE CURSOR", [] {
			 // A cursor declaration arrives as a planned SELECT that carries the declaration in
			 // utilityStmt. It is the one planned form the dispatcher accepts: the plain planned
			 // SELECT in the row above is refused as an internal error.
			 return build(PlannedStmt, [](auto *s) {
				 s->commandType = CMD_SELECT;
				 s->utilityStmt = build(DeclareCursorStmt, [](auto *c) { c->portalname = pstrdup("c"); });
			 });
		 }, "DECLARE CURSOR", A, false, Path::direct, "DECLARE CURSOR can only be used in transaction blocks"},
		{"planned SELECT FOR NO KEY UPDATE", [] {
			 // The tag of a planned SELECT follows the type of its row mark, so the lock strength
			 // shows in the tag while the level stays A.
			 return build(PlannedStmt, [](auto *s) {
				 s->commandType = CMD_SELECT;
				 s->rowMarks = lappend(NIL, build(PlanRowMark, [](auto *m) { m->markType = ROW_MARK_NOKEYEXCLUSIVE; }));
			 });
		 }, "SELECT FOR NO KEY UPDATE", A, false, Path::direct, nullptr},
		{"planned SELECT with a reference mark", [] {
			 // A reference mark locks no row, so the tag falls back to plain SELECT although
			 // rowMarks is not empty.
			 return build(PlannedStmt, [](auto *s) {
				 s->commandType = CMD_SELECT;
				 s->rowMarks = lappend(NIL, build(PlanRowMark, [](auto *m) { m->markType = ROW_MARK_REFERENCE; }));
			 });
		 }, "SELECT", A, false, Path::direct, nullptr},
		{"planned INSERT", [] { return build(PlannedStmt, [](auto *s) { s->commandType = CMD_INSERT; }); }, "INSERT", D,
		 false, Path::direct, nullptr},
		{"analysed SELECT FOR SHARE", [] {
			 // Before planning, the marks are RowMarkClause nodes with a strength instead of
			 // PlanRowMark nodes with a type, so the tag routine needs a second way to the same
			 // tags.
			 return build(Query, [](auto *q) {
				 q->commandType = CMD_SELECT;
				 q->rowMarks = lappend(NIL, build(RowMarkClause, [](auto *m) { m->strength = LCS_FORSHARE; }));
			 });
		 }, "SELECT FOR SHARE", A, false, Path::slow, nullptr},
		{"analysed DELETE", [] { return build(Query, [](auto *q) { q->commandType = CMD_DELETE; }); }, "DELETE", D, false,
		 Path::slow, nullptr},
		{"analysed utility query", [] {
			 // For a utility Query both tag and level come from the statement inside: this one
			 // answers CREATE TABLE and S, not something of its own.
			 return build(Query, [](auto *q) {
				 q->commandType = CMD_UTILITY;
				 q->utilityStmt = build(CreateStmt, [](auto *c) { c->relation = rel("t"); });
			 });
		 }, "CREATE TABLE", S, false, Path::slow, nullptr},
		{"INSERT", [] { return empty_node(InsertStmt); }, "INSERT", D, false, Path::slow, nullptr},
		{"DELETE", [] { return empty_node(DeleteFromStmt); }, "DELETE", D, false, Path::slow, nullptr},
		{"UPDATE", [] { return empty_node(UpdateStmt); }, "UPDATE", D, false, Path::slow, nullptr},
		{"SELECT", [] { return empty_node(SelectStmt); }, "SELECT", A, false, Path::slow,
		 "unrecognized node type: 705"},
		{"SELECT INTO", [] { return build(SelectStmt, [](auto *s) { s->intoClause = makeNode(IntoClause); }); },
		 "SELECT", S, false, Path::slow, nullptr},
		{"ALTER TABLE", [] {
			 // The permission error on the system catalog stops the command before it changes
			 // anything. It also shows that the relation was found, unlike the "does not exist"
			 // rows.
			 return build(AlterTableStmt, [](auto *s) {
				 s->relation = rel("vq_class");
				 s->object_type = OBJECT_TABLE;
			 });
		 }, "ALTER TABLE", S, true, Path::slow, "permission denied: \"vq_class\" is a system catalog"},
		{"ALTER INDEX", [] { return build(AlterTableStmt, [](auto *s) { s->object_type = OBJECT_INDEX; }); },
		 "ALTER INDEX", S, true, Path::slow, nullptr},
		{"ALTER DOMAIN SET DEFAULT", [] {
			 // The action letter chooses the subcommand, and this one gets as far as looking up
			 // the domain's type name. The next row uses a letter no subcommand has.
			 return build(AlterDomainActionStmt, [](auto *s) {
				 s->action = 'T';
				 s->domain_name = one_name("nosuch");
			 });
		 }, "ALTER DOMAIN", S, true, Path::slow, "type \"nosuch\" does not exist"},
		{"ALTER DOMAIN of an unknown action", [] {
			 // The message prints the letter as a number: 'Z' is 90 in ASCII. The unknown action
			 // is refused first, so no domain name is needed.
			 return build(AlterDomainActionStmt, [](auto *s) { s->action = 'Z'; });
		 }, "ALTER DOMAIN", S, true, Path::slow, "unrecognized alter domain type: 90"},
		{"GRANT", [] { return build(GrantStmt, [](auto *s) { s->granting = true; }); }, "GRANT", S, true,
		 Path::direct, nullptr},
		{"REVOKE", [] { return empty_node(GrantStmt); }, "REVOKE", S, true, Path::direct, nullptr},
		{"GRANT ROLE", [] { return build(GrantRoleMembershipStmt, [](auto *s) { s->granting = true; }); },
		 "GRANT ROLE", S, true, Path::direct, nullptr},
		{"REVOKE ROLE", [] { return empty_node(GrantRoleMembershipStmt); }, "REVOKE ROLE", S, true, Path::direct, nullptr},
		{"ALTER DEFAULT PRIVILEGES", [] { return empty_node(AlterDefaultPrivilegesStmt); }, "ALTER DEFAULT PRIVILEGES", S,
		 true, Path::slow, nullptr},
		{"CLOSE", [] { return build(CloseCursorStmt, [](auto *s) { s->portalname = pstrdup("c"); }); },
		 "CLOSE CURSOR", A, false, Path::direct, "cursor \"c\" does not exist"},
		{"CLOSE ALL", [] { return empty_node(CloseCursorStmt); }, "CLOSE CURSOR ALL", A, false, Path::direct,
		 ""},
		{"CLUSTER", [] { return empty_node(ClusterTableStmt); }, "CLUSTER", S, false, Path::direct, ""},
		{"COPY FROM", [] {
			 // The direction decides the level: COPY FROM stores rows and is D, while COPY TO in
			 // the next row is A. The dispatcher does not refuse COPY in a read-only transaction,
			 // so the missing relation is reported in both runs.
			 return build(CopyDataStmt, [](auto *s) {
				 s->copy_from = true;
				 s->relation = rel("nosuch");
			 });
		 }, "COPY", D, false, Path::direct, "relation \"nosuch\" does not exist"},
		{"COPY TO", [] { return empty_node(CopyDataStmt); }, "COPY", A, false, Path::direct, nullptr},
		{"CREATE TABLE", [] { return build(CreateStmt, [](auto *s) { s->relation = rel("t"); }); }, "CREATE TABLE", S,
		 true, Path::slow, ""},
		{"CREATE AGGREGATE", [] {
			 // With no options in the definition, the command ends at the first parameter it
			 // requires. That message differs by object kind and so tells which define routine was
			 // called; the parser and collation rows work the same way.
			 return build(DefineObjectStmt, [](auto *s) {
				 s->object_type = OBJECT_AGGREGATE;
				 s->names = one_name("a");
			 });
		 }, "CREATE AGGREGATE", S, true, Path::slow, "aggregate stype must be specified"},
		{"CREATE TEXT SEARCH PARSER", [] {
			 return build(DefineObjectStmt, [](auto *s) {
				 s->object_type = OBJECT_TSPARSER;
				 s->names = one_name("p");
			 });
		 }, "CREATE TEXT SEARCH PARSER", S, true, Path::slow, "text search parser start method is required"},
		{"CREATE COLLATION", [] {
			 return build(DefineObjectStmt, [](auto *s) {
				 s->object_type = OBJECT_COLLATION;
				 s->names = one_name("c");
			 });
		 }, "CREATE COLLATION", S, true, Path::slow, "parameter \"lc_collate\" must be specified"},
		{"CREATE TYPE (base)", [] { return build(DefineObjectStmt, [](auto *s) { s->object_type = OBJECT_TYPE; }); },
		 "CREATE TYPE", S, true, Path::slow, nullptr},
		{"define of a kind without one", [] {
			 return build(DefineObjectStmt, [](auto *s) { s->object_type = OBJECT_TABLE; });
		 }, "???", S, true, Path::slow, "unrecognized define stmt type: 26"},
		{"DROP TABLE", [] { return build(DropObjectsStmt, [](auto *s) { s->object_type = OBJECT_TABLE; }); },
		 "DROP TABLE", S, true, Path::slow, ""},
		{"DROP INDEX CONCURRENTLY", [] {
			 // The object list is empty. The check wants exactly one object, so zero is refused
			 // with the same message as two would be.
			 return build(DropObjectsStmt, [](auto *s) {
				 s->object_type = OBJECT_INDEX;
				 s->concurrent = true;
			 });
		 }, "DROP INDEX", S, true, Path::slow, "DROP INDEX CONCURRENTLY does not support dropping multiple objects"},
		{"DROP FUNCTION", [] {
			 // The two lists run in parallel, one entry of arguments per function.
			 return build(DropObjectsStmt, [](auto *s) {
				 s->object_type = OBJECT_FUNCTION;
				 s->objects = lappend(NIL, one_name("nosuch"));
				 // Gives a list with one entry that is itself the empty list: one function without
				 // parameters, which the message prints as nosuch(). A plain NIL here would leave
				 // the function without its entry.
				 s->arguments = lappend(NIL, NIL);
			 });
		 }, "DROP FUNCTION", S, true, Path::slow, "function nosuch() does not exist"},
		{"DROP TEXT SEARCH TEMPLATE", [] {
			 return build(DropObjectsStmt, [](auto *s) { s->object_type = OBJECT_TSTEMPLATE; });
		 }, "DROP TEXT SEARCH TEMPLATE", S, true, Path::slow, nullptr},
		{"DROP EVENT TRIGGER (not covered by event triggers)", [] {
			 // The same node type as DROP TABLE, yet expected on the direct path: the path depends
			 // on the kind of object, not on the node type alone.
			 return build(DropObjectsStmt, [](auto *s) {
				 s->object_type = OBJECT_EVENT_TRIGGER;
				 s->objects = lappend(NIL, one_name("nosuch"));
			 });
		 }, "DROP EVENT TRIGGER", S, true, Path::direct, "event trigger \"nosuch\" does not exist"},
		{"DROP of a kind without a tag", [] {
			 // Columns are dropped by ALTER TABLE, so this kind has no tag of its own here. The
			 // row checks the fallback tag and is not dispatched.
			 return build(DropObjectsStmt, [](auto *s) { s->object_type = OBJECT_COLUMN; });
		 }, "???", S, true, Path::slow, nullptr},
		{"TRUNCATE", [] { return empty_node(TruncateTableStmt); }, "TRUNCATE TABLE", D, true, Path::direct, ""},
		{"COMMENT", [] {
			 return build(CommentOnStmt, [](auto *s) {
				 s->object_type = OBJECT_SCHEMA;
				 s->object_name = one_name("nosuch");
			 });
		 }, "COMMENT", S, true, Path::direct, "schema \"nosuch\" does not exist"},
		{"FETCH", [] { return build(FetchMoveStmt, [](auto *s) { s->portalname = pstrdup("c"); }); }, "FETCH", A,
		 false, Path::direct, "cursor \"c\" does not exist"},
		{"MOVE", [] {
			 // FETCH and MOVE share the node type and the missing-cursor error; is_move changes
			 // the tag.
			 return build(FetchMoveStmt, [](auto *s) {
				 s->portalname = pstrdup("c");
				 s->is_move = true;
			 });
		 }, "MOVE", A, false, Path::direct, "cursor \"c\" does not exist"},
		{"CREATE INDEX", [] { return build(IndexStmt, [](auto *s) { s->relation = rel("vq_class"); }); },
		 "CREATE INDEX", S, true, Path::slow, "permission denied: \"vq_class\" is a system catalog"},
		{"CREATE INDEX on a missing table", [] { return build(IndexStmt, [](auto *s) { s->relation = rel("nosuch"); }); },
		 "CREATE INDEX", S, true, Path::slow, "relation \"nosuch\" does not exist"},
		{"CREATE FUNCTION", [] {
			 // The definition has no options, so the first thing missed is the body.
			 return build(CreateFunctionDefStmt, [](auto *s) { s->function_name = one_name("f"); });
		 }, "CREATE FUNCTION", S, true, Path::slow, "no function body specified"},
		{"ALTER FUNCTION", [] {
			 return build(AlterFunctionOptionsStmt, [](auto *s) {
				 // The signature has a name and no argument list, so the lookup is for a function
				 // without parameters and the message shows nosuch().
				 s->function = makeNode(FunctionSignature);
				 s->function->name = one_name("nosuch");
			 });
		 }, "ALTER FUNCTION", S, true, Path::slow, "function nosuch() does not exist"},
		{"DO", [] { return empty_node(DoStmt); }, "DO", A, false, Path::direct, "no inline code specified"},
		{"ALTER TABLE RENAME", [] {
			 // A table is renamed through relation and on the slow path. The two rows after this
			 // name a database and a tablespace through old_name and are expected on the direct
			 // path, so the kind of object decides both where the name is found and which way the
			 // statement goes.
			 return build(RenameStmt, [](auto *s) {
				 s->object_type = OBJECT_TABLE;
				 s->relation = rel("vq_class");
				 s->new_name = pstrdup("x");
			 });
		 }, "ALTER TABLE", S, true, Path::slow, "permission denied: \"vq_class\" is a system catalog"},
		{"ALTER DATABASE RENAME", [] {
			 return build(RenameStmt, [](auto *s) {
				 s->object_type = OBJECT_DATABASE;
				 s->old_name = pstrdup("nosuch");
			 });
		 }, "ALTER DATABASE", S, true, Path::direct, "database \"nosuch\" does not exist"},
		{"ALTER TABLESPACE RENAME", [] {
			 return build(RenameStmt, [](auto *s) {
				 s->object_type = OBJECT_TABLESPACE;
				 s->old_name = pstrdup("nosuch");
			 });
		 }, "ALTER TABLESPACE", S, true, Path::direct, "tablespace \"nosuch\" does not exist"},
		{"ALTER LARGE OBJECT", [] { return build(RenameStmt, [](auto *s) { s->object_type = OBJECT_LARGEOBJECT; }); },
		 "ALTER LARGE OBJECT", S, true, Path::slow, nullptr},
		{"CREATE RULE", [] {
			 // A complete rule definition except that its table is a system catalog, which is what
			 // ends the command.
			 return build(RuleStmt, [](auto *s) {
				 s->relation = rel("vq_class");
				 s->rule_name = pstrdup("r");
				 s->event = CMD_DELETE;
				 s->instead = true;
			 });
		 }, "CREATE RULE", S, true, Path::slow, "permission denied: \"vq_class\" is a system catalog"},
		{"NOTIFY", [] { return build(NotifyChannelStmt, [](auto *s) { s->conditionname = pstrdup("c"); }); },
		 "NOTIFY", A, false, Path::direct, ""},
		{"LISTEN", [] { return build(ListenChannelStmt, [](auto *s) { s->channel = pstrdup("c"); }); }, "LISTEN", A,
		 false, Path::direct, ""},
		{"UNLISTEN *", [] { return empty_node(UnlistenChannelStmt); }, "UNLISTEN", A, false, Path::direct, ""},
		{"BEGIN", [] { return build(TransactionControlStmt, [](auto *s) { s->kind = TRANS_STMT_BEGIN; }); }, "BEGIN",
		 A, false, Path::direct, nullptr},
		{"START TRANSACTION", [] {
			 // Like BEGIN, COMMIT and ROLLBACK around it, checked for tag and level only: run from
			 // dispatch(), it would alter the transaction state that dispatch() itself opens and
			 // closes.
			 return build(TransactionControlStmt, [](auto *s) { s->kind = TRANS_STMT_START; });
		 }, "START TRANSACTION", A, false, Path::direct, nullptr},
		{"COMMIT", [] { return build(TransactionControlStmt, [](auto *s) { s->kind = TRANS_STMT_COMMIT; }); },
		 "COMMIT", A, false, Path::direct, nullptr},
		{"ROLLBACK", [] { return build(TransactionControlStmt, [](auto *s) { s->kind = TRANS_STMT_ROLLBACK; }); },
		 "ROLLBACK", A, false, Path::direct, nullptr},
		{"SAVEPOINT", [] { return build(TransactionControlStmt, [](auto *s) { s->kind = TRANS_STMT_SAVEPOINT; }); },
		 "SAVEPOINT", A, false, Path::direct, "SAVEPOINT can only be used in transaction blocks"},
		{"RELEASE", [] { return build(TransactionControlStmt, [](auto *s) { s->kind = TRANS_STMT_RELEASE; }); },
		 "RELEASE", A, false, Path::direct, "RELEASE SAVEPOINT can only be used in transaction blocks"},
		{"ROLLBACK TO", [] {
			 // The tag is plain ROLLBACK, while the error names the full ROLLBACK TO SAVEPOINT.
			 // The two texts come from different places and must not be made equal.
			 return build(TransactionControlStmt, [](auto *s) { s->kind = TRANS_STMT_ROLLBACK_TO; });
		 }, "ROLLBACK", A, false, Path::direct, "ROLLBACK TO SAVEPOINT can only be used in transaction blocks"},
		{"PREPARE TRANSACTION", [] {
			 return build(TransactionControlStmt, [](auto *s) { s->kind = TRANS_STMT_PREPARE; });
		 }, "PREPARE TRANSACTION", A, false, Path::direct, nullptr},
		{"COMMIT PREPARED", [] {
			 // No prepared transaction is called "g", so the command passes the block check and
			 // fails at the lookup.
			 return build(TransactionControlStmt, [](auto *s) {
				 s->kind = TRANS_STMT_COMMIT_PREPARED;
				 s->transaction_id = pstrdup("g");
			 });
		 }, "COMMIT PREPARED", A, false, Path::direct, "prepared transaction with identifier \"g\" does not exist"},
		{"ROLLBACK PREPARED", [] {
			 return build(TransactionControlStmt, [](auto *s) {
				 s->kind = TRANS_STMT_ROLLBACK_PREPARED;
				 s->transaction_id = pstrdup("g");
			 });
		 }, "ROLLBACK PREPARED", A, false, Path::direct, "prepared transaction with identifier \"g\" does not exist"},
		{"CREATE VIEW", [] {
			 return build(CreateViewDefStmt, [](auto *s) {
				 s->view = rel("v");
				 // The view's query is a raw SELECT with an INTO clause, a form the view command
				 // refuses, so no view is made.
				 s->query = reinterpret_cast<Node *>(build(SelectStmt, [](auto *q) { q->intoClause = makeNode(IntoClause); }));
			 });
		 }, "CREATE VIEW", S, true, Path::slow, "views must not contain SELECT INTO"},
		{"LOAD", [] { return empty_node(LoadLibraryStmt); }, "LOAD", A, false, Path::direct, nullptr},
		{"CREATE DOMAIN", [] {
			 // The missing base type ends the command before a domain exists.
			 return build(CreateDomainDefStmt, [](auto *s) {
				 s->domain_name = one_name("d");
				 s->base_type = makeTypeNameFromNameList(one_name("nosuch"));
			 });
		 }, "CREATE DOMAIN", S, true, Path::slow, "type \"nosuch\" does not exist"},
		{"CREATE DATABASE", [] { return build(CreateDatabaseDefStmt, [](auto *s) { s->database_name = pstrdup("template1"); }); }, "CREATE DATABASE", S, true,
		 Path::direct, "database \"template1\" already exists"},
		{"DROP DATABASE", [] {
			 return build(DropDatabaseByNameStmt, [](auto *s) { s->database_name = pstrdup("nosuch"); });
		 }, "DROP DATABASE", S, true, Path::direct, "database \"nosuch\" does not exist"},
		/* VACUUM runs through every table; the session's database has no vq_database row to update at the end. */
		{"VACUUM", [] { return build(VacuumAnalyzeStmt, [](auto *s) { s->option_bits = VACOPT_VACUUM; }); },
		 "VACUUM", A, false, Path::direct, "could not find tuple for database 16384"},
		{"ANALYZE", [] { return build(VacuumAnalyzeStmt, [](auto *s) { s->option_bits = VACOPT_ANALYZE; }); },
		 "ANALYZE", A, false, Path::direct, ""},
		{"EXPLAIN of an INSERT", [] { return build(ExplainQueryStmt, [](auto *s) { s->query = empty_node(InsertStmt); }); },
		 "EXPLAIN", A, false, Path::direct, nullptr},
		{"EXPLAIN of a NOTIFY", [] {
			 // The explained NOTIFY is wrapped in a utility Query, the analysed form. It has no
			 // plan, and EXPLAIN still succeeds: the answer is sent to the receiver that discards
			 // rows.
			 return build(ExplainQueryStmt, [](auto *s) {
				 s->query = build(Query, [](auto *q) {
					 q->commandType = CMD_UTILITY;
					 q->utilityStmt = build(NotifyChannelStmt, [](auto *n) { n->conditionname = pstrdup("c"); });
				 });
			 });
		 }, "EXPLAIN", A, false, Path::direct, ""},
		{"EXPLAIN with an unknown option", [] {
			 // Working out the level reads the options too and must pass over one it does not
			 // know: the level is A without an error. The refusal comes when the command runs.
			 return build(ExplainQueryStmt, [](auto *s) {
				 s->query = empty_node(InsertStmt);
				 s->options = lappend(NIL, option("colour", nullptr));
			 });
		 }, "EXPLAIN", A, false, Path::direct, "unrecognized EXPLAIN option \"colour\""},
		{"EXPLAIN ANALYZE of an INSERT", [] {
			 // With ANALYZE the explained statement is really executed, so the level is that of
			 // the inner statement: D for this INSERT, where the plain EXPLAIN of an INSERT above
			 // gives A.
			 return build(ExplainQueryStmt, [](auto *s) {
				 s->query = empty_node(InsertStmt);
				 s->options = lappend(NIL, option("analyze", nullptr));
			 });
		 }, "EXPLAIN", D, false, Path::direct, nullptr},
		{"EXPLAIN (ANALYZE false) of an INSERT", [] {
			 // Naming the option is not enough, its value counts: "false" turns it off and the
			 // level is A again.
			 return build(ExplainQueryStmt, [](auto *s) {
				 s->query = empty_node(InsertStmt);
				 s->options = lappend(NIL, option("analyze", reinterpret_cast<Node *>(makeString(pstrdup("false")))));
			 });
		 }, "EXPLAIN", A, false, Path::direct, nullptr},
		{"EXPLAIN ANALYZE of a SELECT", [] {
			 // ANALYZE is on here, but the inner SELECT has level A itself, so the answer is A for
			 // a different reason than in the row above.
			 return build(ExplainQueryStmt, [](auto *s) {
				 s->query = empty_node(SelectStmt);
				 s->options = lappend(NIL, option("analyze", nullptr));
			 });
		 }, "EXPLAIN", A, false, Path::direct, nullptr},
		{"CREATE TABLE AS", [] {
			 // The tag depends on object_type and from_select_into. This row and the next two end
			 // at the same lookup in execute_nosuch(), so they differ in the tag alone.
			 return build(CreateTableAsStmt, [](auto *s) {
				 s->object_type = OBJECT_TABLE;
				 s->query = execute_nosuch();
				 s->into = makeNode(IntoClause);
			 });
		 }, "CREATE TABLE AS", S, true, Path::slow, "prepared statement \"nosuch\" does not exist"},
		{"SELECT INTO (as CREATE TABLE AS)", [] {
			 return build(CreateTableAsStmt, [](auto *s) {
				 s->object_type = OBJECT_TABLE;
				 // The one field that turns the tag from CREATE TABLE AS into SELECT INTO.
				 s->from_select_into = true;
				 s->query = execute_nosuch();
				 s->into = makeNode(IntoClause);
			 });
		 }, "SELECT INTO", S, true, Path::slow, "prepared statement \"nosuch\" does not exist"},
		{"CREATE MATERIALIZED VIEW", [] {
			 return build(CreateTableAsStmt, [](auto *s) {
				 s->object_type = OBJECT_MATVIEW;
				 s->query = execute_nosuch();
				 s->into = makeNode(IntoClause);
			 });
		 }, "CREATE MATERIALIZED VIEW", S, true, Path::slow, "prepared statement \"nosuch\" does not exist"},
		{"CREATE TABLE AS of another kind", [] {
			 return build(CreateTableAsStmt, [](auto *s) { s->object_type = OBJECT_VIEW; });
		 }, "???", S, true, Path::slow, nullptr},
		{"CREATE SEQUENCE", [] { return empty_node(CreateSequenceDefStmt); }, "CREATE SEQUENCE", S, true, Path::slow,
		 nullptr},
		{"ALTER SEQUENCE", [] { return empty_node(AlterSequenceOptionsStmt); }, "ALTER SEQUENCE", S, true, Path::slow,
		 nullptr},
		{"SET", [] { return build(SetVariableStmt, [](auto *s) { s->kind = VAR_SET_VALUE; }); }, "SET", A, false,
		 Path::direct, nullptr},
		{"SET TRANSACTION", [] { return build(SetVariableStmt, [](auto *s) { s->kind = VAR_SET_MULTI; }); }, "SET", A,
		 false, Path::direct, nullptr},
		{"RESET", [] { return build(SetVariableStmt, [](auto *s) { s->kind = VAR_RESET; }); }, "RESET", A, false,
		 Path::direct, nullptr},
		{"RESET ALL", [] { return build(SetVariableStmt, [](auto *s) { s->kind = VAR_RESET_ALL; }); }, "RESET", A,
		 false, Path::direct, nullptr},
		{"SHOW", [] { return build(ShowVariableStmt, [](auto *s) { s->name = pstrdup("work_mem"); }); }, "SHOW", A,
		 false, Path::direct, ""},
		{"DISCARD ALL", [] { return build(DiscardStateStmt, [](auto *s) { s->target = DISCARD_ALL; }); },
		 "DISCARD ALL", A, false, Path::direct, ""},
		{"DISCARD PLANS", [] { return build(DiscardStateStmt, [](auto *s) { s->target = DISCARD_PLANS; }); },
		 "DISCARD PLANS", A, false, Path::direct, nullptr},
		{"DISCARD TEMP", [] { return build(DiscardStateStmt, [](auto *s) { s->target = DISCARD_TEMP; }); },
		 "DISCARD TEMP", A, false, Path::direct, nullptr},
		{"CREATE TRIGGER", [] {
			 // Every field but the table is left unset, since the table is looked up first and its
			 // absence ends the command.
			 return build(CreateTriggerDefStmt, [](auto *s) {
				 s->trigger_name = pstrdup("t");
				 s->relation = rel("no_such_table");
			 });
		 }, "CREATE TRIGGER", S, true, Path::slow, "relation \"no_such_table\" does not exist"},
		{"CREATE LANGUAGE", [] {
			 return build(CreateLanguageDefStmt, [](auto *s) { s->language_name = pstrdup("nosuch"); });
		 }, "CREATE LANGUAGE", S, true, Path::slow, "unsupported language \"nosuch\""},
		{"CREATE ROLE", [] { return build(CreateRoleDefStmt, [](auto *s) { s->role_name = pstrdup("public"); }); },
		 "CREATE ROLE", S, true, Path::direct, "role name \"public\" is reserved"},
		{"ALTER ROLE", [] { return build(AlterRoleOptionsStmt, [](auto *s) { s->role_name = pstrdup("nosuch"); }); },
		 "ALTER ROLE", S, true, Path::direct, "role \"nosuch\" does not exist"},
		{"DROP ROLE", [] { return empty_node(DropRolesStmt); }, "DROP ROLE", S, true, Path::direct, ""},
		{"LOCK", [] { return empty_node(LockTablesStmt); }, "LOCK TABLE", A, false, Path::direct,
		 "LOCK TABLE can only be used in transaction blocks"},
		{"SET CONSTRAINTS", [] { return empty_node(SetConstraintsModeStmt); }, "SET CONSTRAINTS", A, false, Path::direct,
		 ""},
		{"REINDEX TABLE", [] {
			 return build(ReindexObjectStmt, [](auto *s) {
				 s->object_type = OBJECT_TABLE;
				 s->relation = rel("no_such_table");
			 });
		 }, "REINDEX", A, false, Path::direct, "relation \"no_such_table\" does not exist"},
		{"REINDEX of another kind", [] {
			 // The 24 in the message is the numeric value of OBJECT_SCHEMA, so it moves with the
			 // enumeration like the 26 of the define row. The tag stays REINDEX, as it does not
			 // depend on the kind.
			 return build(ReindexObjectStmt, [](auto *s) { s->object_type = OBJECT_SCHEMA; });
		 }, "REINDEX", A, false, Path::direct, "unrecognized object type: 24"},
		{"CHECKPOINT", [] { return empty_node(CheckpointRequestStmt); }, "CHECKPOINT", A, false, Path::direct, nullptr},
		{"CREATE SCHEMA", [] { return build(CreateSchemaStmt, [](auto *s) { s->schema_name = pstrdup("vq_x"); }); },
		 "CREATE SCHEMA", S, true, Path::slow, "unacceptable schema name \"vq_x\""},
		{"ALTER DATABASE", [] {
			 return build(AlterDatabaseOptionsStmt, [](auto *s) { s->database_name = pstrdup("nosuch"); });
		 }, "ALTER DATABASE", S, true, Path::direct, "database \"nosuch\" does not exist"},
		{"ALTER DATABASE SET", [] {
			 return build(AlterDatabaseSettingStmt, [](auto *s) { s->database_name = pstrdup("nosuch"); });
		 }, "ALTER DATABASE", S, true, Path::direct, "database \"nosuch\" does not exist"},
		{"ALTER ROLE SET", [] { return build(AlterRoleSettingStmt, [](auto *s) { s->role_name = pstrdup("nosuch"); }); },
		 "ALTER ROLE", S, true, Path::direct, "role \"nosuch\" does not exist"},
		{"CREATE CONVERSION", [] {
			 // The unknown source encoding is what ends the command.
			 return build(CreateConversionDefStmt, [](auto *s) {
				 s->new_conversion_name = one_name("c");
				 s->source_encoding = pstrdup("nosuch");
			 });
		 }, "CREATE CONVERSION", S, true, Path::slow, "source encoding \"nosuch\" does not exist"},
		{"CREATE CAST", [] {
			 return build(CreateCastDefStmt, [](auto *s) {
				 s->source_type = makeTypeNameFromNameList(one_name("nosuch"));
			 });
		 }, "CREATE CAST", S, true, Path::slow, "type \"nosuch\" does not exist"},
		{"CREATE OPERATOR CLASS", [] {
			 return build(CreateOperatorClassStmt, [](auto *s) {
				 s->class_name = one_name("c");
				 s->access_method = pstrdup("nosuch");
			 });
		 }, "CREATE OPERATOR CLASS", S, true, Path::slow, "access method \"nosuch\" does not exist"},
		{"CREATE OPERATOR FAMILY", [] {
			 return build(CreateOperatorFamilyStmt, [](auto *s) {
				 s->family_name = one_name("f");
				 s->access_method = pstrdup("nosuch");
			 });
		 }, "CREATE OPERATOR FAMILY", S, true, Path::slow, "access method \"nosuch\" does not exist"},
		{"ALTER OPERATOR FAMILY", [] {
			 return build(AlterOperatorFamilyStmt, [](auto *s) { s->access_method = pstrdup("nosuch"); });
		 }, "ALTER OPERATOR FAMILY", S, true, Path::slow, "access method \"nosuch\" does not exist"},
		{"PREPARE of an UPDATE", [] { return build(PrepareQueryStmt, [](auto *s) { s->query = empty_node(UpdateStmt); }); },
		 "PREPARE", D, false, Path::direct, "invalid statement name: must not be empty"},
		{"EXECUTE of a missing statement", [] {
			 return build(ExecutePreparedStmt, [](auto *s) { s->name = pstrdup("p"); });
		 }, "EXECUTE", A, false, Path::direct, "prepared statement \"p\" does not exist"},
		{"DEALLOCATE", [] { return build(DeallocatePreparedStmt, [](auto *s) { s->name = pstrdup("p"); }); },
		 "DEALLOCATE", A, false, Path::direct, "prepared statement \"p\" does not exist"},
		{"DEALLOCATE ALL", [] { return empty_node(DeallocatePreparedStmt); }, "DEALLOCATE ALL", A, false, Path::direct,
		 ""},
		{"DECLARE CURSOR outside a plan", [] { return empty_node(DeclareCursorStmt); }, "DECLARE CURSOR", A, false,
		 Path::slow, "unrecognized node type: 766"},
		{"CREATE TABLESPACE", [] { return relative_location_tablespace(); }, "CREATE TABLESPACE", S, true,
		 Path::direct, "tablespace location must be an absolute path"},
		{"DROP TABLESPACE", [] { return missing_tablespace_drop(); }, "DROP TABLESPACE", S, true, Path::direct,
		 "tablespace \"nosuch\" does not exist"},
		{"ALTER VIEW SET SCHEMA", [] {
			 // A view is found through relation, a type in the next row through object_name.
			 // Filling the wrong one of the two would not reach the error expected.
			 return build(AlterObjectSchemaStmt, [](auto *s) {
				 s->object_type = OBJECT_VIEW;
				 s->relation = rel("vq_class");
				 s->new_schema = pstrdup("public");
			 });
		 }, "ALTER VIEW", S, true, Path::slow, "permission denied: \"vq_class\" is a system catalog"},
		{"ALTER TYPE SET SCHEMA", [] {
			 return build(AlterObjectSchemaStmt, [](auto *s) {
				 s->object_type = OBJECT_TYPE;
				 s->object_name = one_name("nosuch");
				 s->new_schema = pstrdup("public");
			 });
		 }, "ALTER TYPE", S, true, Path::slow, "type \"nosuch\" does not exist"},
		{"ALTER ROLE OWNER (not covered)", [] {
			 // Same node type as the schema row below, but roles are not covered by event
			 // triggers, so this one goes the direct way. Both rows fail on the new owner, which
			 // is why the object itself can stay unset.
			 return build(AlterOwnerStmt, [](auto *s) {
				 s->object_type = OBJECT_ROLE;
				 s->new_owner = pstrdup("nosuch");
			 });
		 }, "ALTER ROLE", S, true, Path::direct, "role \"nosuch\" does not exist"},
		{"ALTER SCHEMA OWNER", [] {
			 return build(AlterOwnerStmt, [](auto *s) {
				 s->object_type = OBJECT_SCHEMA;
				 s->new_owner = pstrdup("nosuch");
			 });
		 }, "ALTER SCHEMA", S, true, Path::slow, "role \"nosuch\" does not exist"},
		{"DROP OWNED", [] { return empty_node(DropOwnedByStmt); }, "DROP OWNED", S, true, Path::slow, nullptr},
		{"REASSIGN OWNED", [] { return empty_node(ReassignOwnedByStmt); }, "REASSIGN OWNED", S, true, Path::direct,
		 nullptr},
		{"CREATE TYPE AS", [] { return empty_node(CreateCompositeTypeDefStmt); }, "CREATE TYPE", S, true, Path::slow,
		 nullptr},
		{"CREATE TYPE AS ENUM", [] { return empty_node(CreateEnumTypeDefStmt); }, "CREATE TYPE", S, true, Path::slow,
		 nullptr},
		{"CREATE TYPE AS RANGE", [] { return empty_node(CreateRangeTypeDefStmt); }, "CREATE TYPE", S, true, Path::slow,
		 nullptr},
		{"ALTER TYPE ADD VALUE", [] { return empty_node(AlterEnumValuesStmt); }, "ALTER TYPE", S, true, Path::slow,
		 nullptr},
		{"ALTER TEXT SEARCH DICTIONARY", [] {
			 return build(AlterTextSearchDictionaryStmt, [](auto *s) { s->dictionary_name = one_name("nosuch"); });
		 }, "ALTER TEXT SEARCH DICTIONARY", S, true, Path::slow, "text search dictionary \"nosuch\" does not exist"},
		{"ALTER TEXT SEARCH CONFIGURATION", [] {
			 return build(AlterTextSearchConfigurationStmt,
						  [](auto *s) { s->configuration_name = one_name("nosuch"); });
		 }, "ALTER TEXT SEARCH CONFIGURATION", S, true, Path::slow,
		 "text search configuration \"nosuch\" does not exist"},
		{"CREATE FOREIGN DATA WRAPPER", [] {
			 return build(CreateForeignDataWrapperDefStmt, [](auto *s) { s->wrapper_name = pstrdup("w"); });
		 }, "CREATE FOREIGN DATA WRAPPER", S, true, Path::slow, nullptr},
		{"ALTER FOREIGN DATA WRAPPER", [] {
			 return build(AlterForeignDataWrapperOptionsStmt, [](auto *s) { s->wrapper_name = pstrdup("nosuch"); });
		 }, "ALTER FOREIGN DATA WRAPPER", S, true, Path::slow, "foreign-data wrapper \"nosuch\" does not exist"},
		{"CREATE SERVER", [] {
			 return build(CreateForeignServerDefStmt, [](auto *s) {
				 s->server_name = pstrdup("s");
				 s->wrapper_name = pstrdup("nosuch");
			 });
		 }, "CREATE SERVER", S, true, Path::slow, "foreign-data wrapper \"nosuch\" does not exist"},
		{"ALTER SERVER", [] {
			 return build(AlterForeignServerOptionsStmt, [](auto *s) { s->server_name = pstrdup("nosuch"); });
		 }, "ALTER SERVER", S, true, Path::slow, "server \"nosuch\" does not exist"},
		{"CREATE USER MAPPING", [] {
			 return build(CreateUserMappingDefStmt, [](auto *s) { s->server_name = pstrdup("nosuch"); });
		 }, "CREATE USER MAPPING", S, true, Path::slow, "server \"nosuch\" does not exist"},
		{"ALTER USER MAPPING", [] {
			 return build(AlterUserMappingOptionsStmt, [](auto *s) { s->server_name = pstrdup("nosuch"); });
		 }, "ALTER USER MAPPING", S, true, Path::slow, "server \"nosuch\" does not exist"},
		{"DROP USER MAPPING", [] {
			 return build(DropUserMappingByNameStmt, [](auto *s) { s->server_name = pstrdup("nosuch"); });
		 }, "DROP USER MAPPING", S, true, Path::slow, "server \"nosuch\" does not exist"},
		{"ALTER TABLESPACE SET", [] {
			 return build(AlterTablespaceSettingsStmt, [](auto *s) { s->tablespace_name = pstrdup("nosuch"); });
		 }, "ALTER TABLESPACE", S, true, Path::direct, "tablespace \"nosuch\" does not exist"},
		{"SECURITY LABEL", [] { return empty_node(SecLabelStmt); }, "SECURITY LABEL", S, true, Path::direct,
		 "no security label providers have been loaded"},
		{"CREATE FOREIGN TABLE", [] {
			 return build(CreateForeignTableStmt, [](auto *s) {
				 s->relation = rel("f");
				 s->servername = pstrdup("nosuch");
			 });
		 }, "CREATE FOREIGN TABLE", S, true, Path::slow, "server \"nosuch\" does not exist"},
		{"CREATE EXTENSION", [] {
			 // A double hyphen is not accepted inside an extension name, so the name is refused.
			 return build(CreateExtensionDefStmt, [](auto *s) { s->extension_name = pstrdup("a--b"); });
		 }, "CREATE EXTENSION", S, true, Path::slow, "invalid extension name: \"a--b\""},
		{"ALTER EXTENSION UPDATE", [] {
			 return build(AlterExtensionStmt, [](auto *s) { s->extension_name = pstrdup("nosuch"); });
		 }, "ALTER EXTENSION", S, true, Path::slow, "extension \"nosuch\" does not exist"},
		{"ALTER EXTENSION ADD", [] {
			 return build(AlterExtensionContentsStmt, [](auto *s) { s->extension_name = pstrdup("nosuch"); });
		 }, "ALTER EXTENSION", S, true, Path::slow, "extension \"nosuch\" does not exist"},
		{"CREATE EVENT TRIGGER", [] {
			 // The event name is refused as unknown, so the trigger needs no function.
			 return build(CreateEventTriggerDefStmt, [](auto *s) {
				 s->trigger_name = pstrdup("e");
				 s->event_name = pstrdup("nosuch");
			 });
		 }, "CREATE EVENT TRIGGER", S, true, Path::direct, "unrecognized event name \"nosuch\""},
		{"ALTER EVENT TRIGGER", [] {
			 return build(AlterEventTriggerStateStmt, [](auto *s) { s->trigger_name = pstrdup("nosuch"); });
		 }, "ALTER EVENT TRIGGER", S, true, Path::direct, "event trigger \"nosuch\" does not exist"},
		{"REFRESH MATERIALIZED VIEW", [] {
			 // vq_class exists but is an ordinary catalog, so the error comes from the check of
			 // the relation's kind and not from its lookup.
			 return build(RefreshMaterializedStmt, [](auto *s) { s->relation = rel("vq_class"); });
		 }, "REFRESH MATERIALIZED VIEW", S, true, Path::slow, "\"vq_class\" is not a materialized view"},
		{"a node that is no statement", [] { return N(rel("x")); }, "???", A, false, Path::slow,
		 "unrecognized node type: 301"},
	};
}

/*
 * Every row of the statement table: its tag and log level; dispatched at
 * top level, the error it ends in and the event-trigger calls of its path;
 * dispatched in a read-only transaction, the refusal by its tag or else
 * the same ending.
 */
TEST_F(UtilityTest, StatementTable)
{
	// The rows share one session and run in table order, so what a successful row commits is
	// visible to the rows after it.
	for (const StatementCase &c : statement_cases())
	{
		SCOPED_TRACE(c.what);
		// This transaction covers building the node and reading its tag and level. It has to be
		// closed before dispatch(), which begins one of its own.
		begin();

		// The same tree goes through both dispatches below, so a command that altered it in a
		// harmful way would show in the second answer.
		Node	   *node = c.make();
		// Kept as a string because the expected calls and the read-only refusal are both put
		// together from it.
		const std::string tag = CreateCommandTag(node);

		EXPECT_EQ(tag, c.tag);
		EXPECT_EQ(GetCommandLogLevel(node), c.level);
		commit();

		if (c.outcome == nullptr)
			continue;

		// Stays empty for the direct path, where no call may be recorded.
		std::vector<std::string> expected_calls;

		// An outcome of "" means success and selects the five calls; any message selects the three
		// of a failure. DROP TABLE with no objects succeeds and gets five, DROP FUNCTION nosuch
		// gets three.
		if (c.path == Path::slow)
			expected_calls = std::string(c.outcome).empty() ? succeeded_slow_path(tag) : failed_slow_path(tag);
		{
			// The recorder lives in a block of its own, so its hooks are gone before the one of
			// the read-only run is set up with an empty list.
			EventTriggerRecorder recorder;

			EXPECT_EQ(dispatch(node), c.outcome);
			EXPECT_EQ(recorder.calls, expected_calls);
		}
		{
			EventTriggerRecorder recorder;
			const std::string refusal = "cannot execute " + tag + " in a read-only transaction";

			// CREATE TABLE has to answer "cannot execute CREATE TABLE in a read-only transaction",
			// while FETCH repeats its message about the missing cursor.
			EXPECT_EQ(dispatch(node, UTILITY_CONTEXT_TOPLEVEL, true), c.read_only_refused ? refusal : c.outcome);
			if (c.read_only_refused)
			{
				// The refusal must come before the first event-trigger call, also for statements
				// of the slow path. For rows that are let through, the calls were already compared
				// in the first run and are not compared again.
				EXPECT_TRUE(recorder.calls.empty());
			}
		}
	}
}

/* Tags and levels of statements outside the table come with a WARNING. */
TEST_F(UtilityTest, UnrecognizedNodesWarn)
{
	// Collects the reports raised while it lives, so warnings that do not interrupt the routines
	// can be counted. The two equal entries expected below are one from the tag routine and one
	// from the level routine.
	ReportRecorder rec;
	Node	   *node = reinterpret_cast<Node *>(rel("x"));

	EXPECT_STREQ(CreateCommandTag(node), "???");
	EXPECT_EQ(GetCommandLogLevel(node), STATEMENT_LOG_ALL);
	EXPECT_EQ(rec.messages_at(WARNING),
			  (std::vector<std::string>{"unrecognized node type: 301", "unrecognized node type: 301"}));

	// Drops the two warnings seen so far, so the count at the end covers the planned node alone.
	rec.reports.clear();
	// A planned statement has no business with the utility command type, so the tag, level and
	// read-only routines each fall into their default and warn: three calls, three warnings.
	Node	   *planned = build(PlannedStmt, [](auto *s) { s->commandType = CMD_UTILITY; });

	EXPECT_STREQ(CreateCommandTag(planned), "???");
	EXPECT_EQ(GetCommandLogLevel(planned), STATEMENT_LOG_ALL);
	// In doubt the answer is false, so an unknown command is treated as one that may write.
	EXPECT_FALSE(CommandIsReadOnly(planned));
	EXPECT_EQ(rec.messages_at(WARNING).size(), 3u);
}

// The answer is true for a planned SELECT that neither locks rows nor carries a data-modifying
// WITH. The last row shows that an analysed Query gets false even for a plain SELECT: the routine
// answers for planned statements.
TEST_F(UtilityTest, CommandIsReadOnly)
{
	struct
	{
		const char *what;
		std::function<Node *()> make;
		bool		read_only;
	} cases[] = {
		{"SELECT", [] { return build(PlannedStmt, [](auto *s) { s->commandType = CMD_SELECT; }); }, true},
		{"SELECT FOR KEY SHARE", [] {
			 return build(PlannedStmt, [](auto *s) {
				 s->commandType = CMD_SELECT;
				 // The weakest of the row locks is used on purpose: locking a row marks it in the
				 // table, so even this SELECT is no pure read.
				 s->rowMarks = lappend(NIL, build(PlanRowMark, [](auto *m) { m->markType = ROW_MARK_KEYSHARE; }));
			 });
		 }, false},
		{"SELECT with a data-modifying WITH", [] {
			 return build(PlannedStmt, [](auto *s) {
				 s->commandType = CMD_SELECT;
				 s->hasModifyingCTE = true;
			 });
		 }, false},
		{"INSERT", [] { return build(PlannedStmt, [](auto *s) { s->commandType = CMD_INSERT; }); }, false},
		{"UPDATE", [] { return build(PlannedStmt, [](auto *s) { s->commandType = CMD_UPDATE; }); }, false},
		{"DELETE", [] { return build(PlannedStmt, [](auto *s) { s->commandType = CMD_DELETE; }); }, false},
		{"an analysed SELECT", [] { return build(Query, [](auto *q) { q->commandType = CMD_SELECT; }); }, false},
	};

	for (const auto &c : cases)
		EXPECT_EQ(CommandIsReadOnly(c.make()), c.read_only) << c.what;
}

/*
 * The statements that must not run inside a transaction block, or only
 * inside one: top level outside a block, top level inside a block, and as
 * part of a larger query outside a block (null: not tried).
 */
TEST_F(UtilityTest, TransactionBlockChecks)
{
	// The columns separate three situations that the dispatcher tells apart by its context
	// argument and by the state of the transaction. Outside a block each row fails or succeeds for
	// a reason of its own, which proves the block check let it through.
	struct
	{
		const char *what;
		std::function<Node *()> make;
		// Expected from a top-level dispatch() in a plain transaction.
		const char *outside;
		// Expected at top level inside an open block.
		const char *in_block;
		// Expected from a dispatch() as part of a larger query. For LOCK this is "": what needs a
		// block is refused only at top level, whereas what must not run in a block is refused here
		// too, with a message of its own.
		const char *in_query;
	} cases[] = {
		{"CREATE DATABASE", [] { return build(CreateDatabaseDefStmt, [](auto *s) { s->database_name = pstrdup("template1"); }); },
		 "database \"template1\" already exists",
		 "CREATE DATABASE cannot run inside a transaction block",
		 "CREATE DATABASE cannot be executed from a function or multi-command string"},
		{"DROP DATABASE", [] {
			 // template1 exists, so the name is found, but a template may not be dropped. The run
			 // outside a block thus ends in an error without losing a database.
			 return build(DropDatabaseByNameStmt, [](auto *s) { s->database_name = pstrdup("template1"); });
		 }, "cannot drop a template database",
		 "DROP DATABASE cannot run inside a transaction block",
		 "DROP DATABASE cannot be executed from a function or multi-command string"},
		{"CREATE TABLESPACE", [] { return relative_location_tablespace(); },
		 "tablespace location must be an absolute path",
		 "CREATE TABLESPACE cannot run inside a transaction block",
		 "CREATE TABLESPACE cannot be executed from a function or multi-command string"},
		{"DROP TABLESPACE", [] { return missing_tablespace_drop(); }, "tablespace \"nosuch\" does not exist",
		 "DROP TABLESPACE cannot run inside a transaction block",
		 "DROP TABLESPACE cannot be executed from a function or multi-command string"},
		{"CREATE INDEX CONCURRENTLY", [] {
			 return build(IndexStmt, [](auto *s) {
				 s->relation = rel("vq_class");
				 // The flag alone brings in the block check: the plain CREATE INDEX in the next
				 // row gives the catalog error in all three situations.
				 s->concurrent = true;
			 });
		 }, "permission denied: \"vq_class\" is a system catalog",
		 "CREATE INDEX CONCURRENTLY cannot run inside a transaction block",
		 "CREATE INDEX CONCURRENTLY cannot be executed from a function or multi-command string"},
		{"CREATE INDEX", [] { return build(IndexStmt, [](auto *s) { s->relation = rel("vq_class"); }); },
		 "permission denied: \"vq_class\" is a system catalog", "permission denied: \"vq_class\" is a system catalog",
		 "permission denied: \"vq_class\" is a system catalog"},
		{"DROP INDEX CONCURRENTLY", [] {
			 // Needs no real index: the empty object list is refused after the block check, so it
			 // serves as the outcome outside a block.
			 return build(DropObjectsStmt, [](auto *s) {
				 s->object_type = OBJECT_INDEX;
				 s->concurrent = true;
			 });
		 }, "DROP INDEX CONCURRENTLY does not support dropping multiple objects",
		 "DROP INDEX CONCURRENTLY cannot run inside a transaction block",
		 "DROP INDEX CONCURRENTLY cannot be executed from a function or multi-command string"},
		{"REINDEX DATABASE", [] {
			 return build(ReindexObjectStmt, [](auto *s) {
				 s->object_type = OBJECT_DATABASE;
				 // Not the session's own database, so the run outside a block is refused before
				 // any index is rebuilt.
				 s->database_name = pstrdup("no_such_database");
			 });
		 }, "can only reindex the currently open database", "REINDEX DATABASE cannot run inside a transaction block",
		 "REINDEX DATABASE cannot be executed from a function or multi-command string"},
		{"COMMIT PREPARED", [] {
			 return build(TransactionControlStmt, [](auto *s) {
				 s->kind = TRANS_STMT_COMMIT_PREPARED;
				 s->transaction_id = pstrdup("g");
			 });
		 }, "prepared transaction with identifier \"g\" does not exist", "COMMIT PREPARED cannot run inside a transaction block",
		 "COMMIT PREPARED cannot be executed from a function or multi-command string"},
		{"ROLLBACK PREPARED", [] {
			 return build(TransactionControlStmt, [](auto *s) {
				 s->kind = TRANS_STMT_ROLLBACK_PREPARED;
				 s->transaction_id = pstrdup("g");
			 });
		 }, "prepared transaction with identifier \"g\" does not exist", "ROLLBACK PREPARED cannot run inside a transaction block",
		 "ROLLBACK PREPARED cannot be executed from a function or multi-command string"},
		{"LOCK", [] { return empty_node(LockTablesStmt); }, "LOCK TABLE can only be used in transaction blocks",
		 "", ""},
		{"DISCARD ALL", [] { return build(DiscardStateStmt, [](auto *s) { s->target = DISCARD_ALL; }); }, "",
		 "DISCARD ALL cannot run inside a transaction block",
		 "DISCARD ALL cannot be executed from a function or multi-command string"},
		{"SAVEPOINT", [] {
			 // The one savepoint row tried inside a block, where it has to succeed.
			 return build(TransactionControlStmt, [](auto *s) {
				 s->kind = TRANS_STMT_SAVEPOINT;
				 // Inside a block the command reads the savepoint's name from the options. The
				 // SAVEPOINT row of the statement table leaves it out because that run is refused
				 // before the name is needed.
				 s->options = lappend(NIL, option("savepoint_name", reinterpret_cast<Node *>(makeString(pstrdup("a")))));
			 });
		 }, "SAVEPOINT can only be used in transaction blocks", "", nullptr},
		{"RELEASE", [] { return build(TransactionControlStmt, [](auto *s) { s->kind = TRANS_STMT_RELEASE; }); },
		 "RELEASE SAVEPOINT can only be used in transaction blocks", nullptr, nullptr},
		{"ROLLBACK TO", [] {
			 return build(TransactionControlStmt, [](auto *s) { s->kind = TRANS_STMT_ROLLBACK_TO; });
		 }, "ROLLBACK TO SAVEPOINT can only be used in transaction blocks", nullptr, nullptr},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		begin();
		Node	   *node = c.make();

		// The node is built in a transaction that must be over before dispatch() begins another.
		commit();
		EXPECT_EQ(dispatch(node), c.outside);
		if (c.in_query != nullptr)
		{
			// dispatch() opens no block, so a refusal here follows from the context argument
			// alone.
			EXPECT_EQ(dispatch(node, UTILITY_CONTEXT_QUERY), c.in_query);
		}
		if (c.in_block != nullptr)
		{
			// dispatch() cannot serve here, because the statement has to run as a command within a
			// block that is already open.
			enter_session_state(SessionState::block);

			char		tag[COMPLETION_TAG_BUFSIZE];
			CaughtError e = catch_error([&] {
				// Opens the command inside the block, as the session does before each statement.
				// It stands in the caught part so that an error from it is reported as the case's
				// message too.
				vq_test_start_command();
				ProcessUtility(node, "statement text", UTILITY_CONTEXT_TOPLEVEL, nullptr, None_Receiver, tag);
			});

			EXPECT_EQ(e.message, c.in_block);
			// The block is in different states by now: failed after a refusal, still open after
			// LOCK and SAVEPOINT. This leaves either, so the next case starts outside a
			// transaction.
			vq_test_leave_transaction();
		}
	}
}

/* COMMIT of a failed block answers ROLLBACK; the tag buffer is emptied on entry. */
TEST_F(UtilityTest, CommitOfAFailedBlockIsTaggedRollback)
{
	// Built once and dispatched in both states, since the node carries nothing that depends on the
	// state.
	Node	   *commit_stmt = build(TransactionControlStmt, [](auto *s) { s->kind = TRANS_STMT_COMMIT; });

	for (SessionState state : {SessionState::block, SessionState::failed_block})
	{
		SCOPED_TRACE(session_state_name(state));
		enter_session_state(state);

		// A leftover text shows that the dispatcher empties the buffer itself. In the healthy
		// block the expected result is "", neither "stale" nor COMMIT: filling in the ordinary tag
		// is left to the caller.
		char		tag[COMPLETION_TAG_BUFSIZE] = "stale";

		vq_test_start_command();
		ProcessUtility(commit_stmt, "COMMIT", UTILITY_CONTEXT_TOPLEVEL, nullptr, None_Receiver, tag);
		// The COMMIT statement only asks for the end of the block; finishing the command carries
		// it out.
		vq_test_commit_command();
		EXPECT_STREQ(tag, state == SessionState::failed_block ? "ROLLBACK" : "");
		vq_test_leave_transaction();
	}
}

/* BEGIN applies its transaction options as local settings. */
TEST_F(UtilityTest, BeginAppliesItsOptions)
{
	// Taken through the parser so that the option list has the shape the grammar gives it. The
	// text holds one statement, which is the head of the list.
	Node	   *begin_stmt = static_cast<Node *>(lfirst(list_head(vq_parse_query("BEGIN READ ONLY"))));
	Node	   *create = build(CreateStmt, [](auto *s) { s->relation = rel("t"); });

	vq_test_start_command();
	// The completion buffer may be null, as here, when the caller has no use for a tag.
	ProcessUtility(begin_stmt, "BEGIN READ ONLY", UTILITY_CONTEXT_TOPLEVEL, nullptr, None_Receiver, nullptr);
	vq_test_commit_command();
	// Checked after the command that ran BEGIN has ended: the option has to hold for the whole
	// block, not for that one command.
	EXPECT_TRUE(XactReadOnly);

	// A second command in the same block shows that the flag takes effect. The error leaves the
	// block failed, and the call at the end of the test leaves it.
	CaughtError e = catch_error([&] {
		vq_test_start_command();
		ProcessUtility(create, "CREATE TABLE t(a int)", UTILITY_CONTEXT_TOPLEVEL, nullptr, None_Receiver, nullptr);
	});

	EXPECT_EQ(e.sqlerrcode, ERRCODE_READ_ONLY_SQL_TRANSACTION);
	EXPECT_EQ(e.message, "cannot execute CREATE TABLE in a read-only transaction");
	vq_test_leave_transaction();
}

/* Inside a security-restricted operation these statements are refused by name. */
TEST_F(UtilityTest, SecurityRestrictedOperations)
{
	struct
	{
		std::function<Node *()> make;
		// The word in the message is not the command tag: DISCARD ALL is refused as DISCARD, and
		// CLOSE ALL, tagged CLOSE CURSOR ALL, as CLOSE.
		const char *word;
	} cases[] = {
		{[] { return empty_node(CloseCursorStmt); }, "CLOSE"},
		{[] { return build(ListenChannelStmt, [](auto *s) { s->channel = pstrdup("c"); }); }, "LISTEN"},
		{[] { return empty_node(UnlistenChannelStmt); }, "UNLISTEN"},
		{[] { return build(DiscardStateStmt, [](auto *s) { s->target = DISCARD_ALL; }); }, "DISCARD"},
		{[] { return build(PrepareQueryStmt, [](auto *s) { s->query = empty_node(SelectStmt); }); }, "PREPARE"},
		{[] { return empty_node(DeallocatePreparedStmt); }, "DEALLOCATE"},
	};
	Oid			user;
	int			context;

	// The session's own user and flags, put back after each case. The restriction is added with
	// OR, so flags already set stay set.
	GetUserIdAndSecContext(&user, &context);
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.word);
		begin();
		Node	   *node = c.make();

		commit();
		// The node is finished before the restriction begins, so the restricted stretch holds the
		// dispatch alone.
		SetUserIdAndSecContext(user, context | SEC_RESTRICTED_OPERATION);
		begin();
		CaughtError e = catch_error([&] {
			ProcessUtility(node, "statement text", UTILITY_CONTEXT_TOPLEVEL, nullptr, None_Receiver, nullptr);
		});

		abort();
		// Restored before the comparisons and before the dispatch() below, which repeats the
		// statement unrestricted. That second run may fail for other reasons, so only the absence
		// of this refusal is asked for.
		SetUserIdAndSecContext(user, context);
		EXPECT_EQ(e.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
		EXPECT_EQ(e.message, std::string("cannot execute ") + c.word + " within security-restricted operation");
		/* Without the restriction the statement gets past the check. */
		EXPECT_EQ(dispatch(node).find("security-restricted"), std::string::npos);
	}
}

TEST_F(UtilityTest, CheckpointNeedsASuperuser)
{
	// The id of a role made for this test, with no attribute beyond its name.
	constexpr Oid kPlain = 16500;
	Oid			user;
	int			context;

	GetUserIdAndSecContext(&user, &context);
	begin();
	// The role is entered within a transaction and committed, so it can be found from the
	// transaction that dispatch() begins.
	vq_test_catalog_add_role({.oid = kPlain, .name = "plain"});
	Node	   *node = empty_node(CheckpointRequestStmt);

	commit();
	SetUserIdAndSecContext(kPlain, context);

	// Kept in a variable so that the original user is back before the comparison. The statement
	// table does not dispatch CHECKPOINT, so this is where its refusal is tried.
	const std::string message = dispatch(node);

	SetUserIdAndSecContext(user, context);
	EXPECT_EQ(message, "must be superuser to do CHECKPOINT");
}

/*
 * The event-trigger calls of the slow path by context: a complete query
 * (top level or part of a larger one) opens the state, fires
 * ddl_command_start, and when the statement succeeds sql_drop and
 * ddl_command_end, then closes the state (also when the statement
 * fails); a subcommand fires nothing; a state that was not opened is not
 * closed.
 */
TEST_F(UtilityTest, EventTriggerCallsOfTheSlowPath)
{
	// The rows vary three things: whether the statement succeeds, the context it is called in, and
	// whether the state counts as opened. With open_state false the two opening calls are still
	// expected, and the closing one is missing.
	struct
	{
		const char *table;		/* DROP TABLE of this name fails, CREATE TABLE succeeds */
		bool		create;
		UtilityCallContext context;
		bool		open_state;
		// The full list in order. An empty list is the expectation for a subcommand, whether it
		// fails like nosuch or succeeds like et3.
		std::vector<std::string> calls;
		const char *outcome;
	} cases[] = {
		{"nosuch", false, UTILITY_CONTEXT_TOPLEVEL, true, failed_slow_path("DROP TABLE"),
		 "table \"nosuch\" does not exist"},
		{"nosuch", false, UTILITY_CONTEXT_QUERY, true, failed_slow_path("DROP TABLE"), "table \"nosuch\" does not exist"},
		{"nosuch", false, UTILITY_CONTEXT_TOPLEVEL, false,
		 {"EventTriggerBeginCompleteQuery", "EventTriggerDDLCommandStart DROP TABLE"}, "table \"nosuch\" does not exist"},
		{"nosuch", false, UTILITY_CONTEXT_SUBCOMMAND, true, {}, "table \"nosuch\" does not exist"},
		{"et1", true, UTILITY_CONTEXT_TOPLEVEL, true, succeeded_slow_path("CREATE TABLE"), ""},
		{"et2", true, UTILITY_CONTEXT_QUERY, true, succeeded_slow_path("CREATE TABLE"), ""},
		{"et3", true, UTILITY_CONTEXT_SUBCOMMAND, true, {}, ""},
	};

	// The successful rows use the names et1 to et3 because dispatch() commits each table: a
	// repeated name would fail on the second use.
	for (const auto &c : cases)
	{
		// Three traces because the name nosuch stands in four rows, which differ only in context
		// and open state.
		SCOPED_TRACE(c.table);
		SCOPED_TRACE(static_cast<int>(c.context));
		SCOPED_TRACE(c.open_state);
		begin();
		// Capturing the row by reference is sound because build runs the lambda at once.
		Node	   *node = c.create ? build(CreateStmt, [&](auto *s) { s->relation = rel(c.table); })
			: build(DropObjectsStmt, [&](auto *s) {
				  s->object_type = OBJECT_TABLE;
				  // Two levels of list: the outer one holds the objects to drop, the inner one the
				  // parts of a single name.
				  s->objects = lappend(NIL, lappend(NIL, makeString(pstrdup(c.table))));
			  });

		commit();

		// Made after the node and its transaction are done, so the calls recorded are those of the
		// dispatch alone.
		EventTriggerRecorder recorder(c.open_state);

		EXPECT_EQ(dispatch(node, c.context), c.outcome);
		EXPECT_EQ(recorder.calls, c.calls);
	}
}

/* A plug-in's dispatcher sees every call; standard_ProcessUtility does the work. */
ProcessUtility_hook_type saved_hook;
// A variable at namespace level because the hook is a plain function pointer and cannot carry
// state; the test empties it before use.
std::vector<std::string> hooked;

// Notes the tag and the query text, then hands all arguments on unchanged. It must call
// standard_ProcessUtility and not ProcessUtility, which would come back to the hook without end.
void
recording_hook(Node *parsetree, const char *queryString, UtilityCallContext context, ParamList *params,
			   DestReceiver *dest, char *completionTag)
{
	hooked.push_back(std::string(CreateCommandTag(parsetree)) + " " + queryString);
	standard_ProcessUtility(parsetree, queryString, context, params, dest, completionTag);
}

TEST_F(UtilityTest, HookSeesTheStatements)
{
	// The hook is global. What was installed before is kept and put back as soon as both
	// statements have run, ahead of the comparisons, so later tests do not go through
	// recording_hook.
	saved_hook = ProcessUtility_hook;
	ProcessUtility_hook = recording_hook;
	hooked.clear();

	begin();
	Node	   *show = build(ShowVariableStmt, [](auto *s) { s->name = pstrdup("work_mem"); });
	Node	   *cluster = empty_node(ClusterTableStmt);

	commit();
	EXPECT_EQ(dispatch(show), "");
	EXPECT_EQ(dispatch(cluster), "");
	ProcessUtility_hook = saved_hook;
	// One entry per dispatch, in order; "statement text" is the query string dispatch() passes.
	EXPECT_EQ(hooked, (std::vector<std::string>{"SHOW statement text", "CLUSTER statement text"}));
	// The tag of the second dispatch, CLUSTER: the "unset" that dispatch() put in the buffer was
	// emptied although the call went through the hook.
	EXPECT_EQ(last_tag, "");
}

// The two routines under test have to agree: a statement said to return rows has a descriptor, one
// said not to has none.
TEST_F(UtilityTest, RowsOfUtilityStatements)
{
	// Stays open for the whole test, as the nodes are built inside the table itself and the
	// descriptors are made from them in the loop.
	begin();
	struct
	{
		const char *what;
		Node	   *node;
		bool		returns;
		// The column names of the descriptor, empty when there is no descriptor.
		std::vector<std::string> columns;
	} cases[] = {
		{"SHOW", build(ShowVariableStmt, [](auto *s) { s->name = pstrdup("work_mem"); }), true, {"work_mem"}},
		{"EXPLAIN", build(ExplainQueryStmt, [](auto *s) { s->query = empty_node(SelectStmt); }), true, {"QUERY PLAN"}},
		{"FETCH from a missing cursor", build(FetchMoveStmt, [](auto *s) { s->portalname = pstrdup("nosuch"); }),
		 false, {}},
		{"MOVE", build(FetchMoveStmt, [](auto *s) {
			 s->portalname = pstrdup("nosuch");
			 // A MOVE answers with a count and no rows, so it would be false even for a cursor
			 // that exists, unlike the FETCH above it, which is false because the cursor is
			 // missing.
			 s->is_move = true;
		 }), false, {}},
		{"EXECUTE of a missing statement", build(ExecutePreparedStmt, [](auto *s) { s->name = pstrdup("p"); }), false,
		 {}},
		{"CLUSTER", empty_node(ClusterTableStmt), false, {}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		EXPECT_EQ(UtilityReturnsTuples(c.node), c.returns);

		TupleDesc	desc = UtilityTupleDescriptor(c.node);
		std::vector<std::string> columns;

		// A null descriptor skips the loop and leaves columns empty, which is the expectation of
		// the rows that return nothing.
		for (int i = 0; desc != nullptr && i < desc->natts; i++)
			columns.emplace_back(desc->attrs[i]->attname);
		EXPECT_EQ(columns, c.columns);
	}
	commit();
}

/* The query inside EXPLAIN and CREATE TABLE AS, looking through nested utility queries. */
TEST_F(UtilityTest, UtilityContainsQuery)
{
	begin();
	// The query to be found. The comparison at the end is by pointer, so the routine has to hand
	// back this very node and not a copy.
	Query	   *select = makeNode(Query);

	select->commandType = CMD_SELECT;

	Query	   *wrapped_ctas = makeNode(Query);

	wrapped_ctas->commandType = CMD_UTILITY;
	// Two steps deep: EXPLAIN holds wrapped_ctas, a utility Query, whose CREATE TABLE AS holds
	// select. The routine has to go through both to reach it.
	wrapped_ctas->utilityStmt = build(CreateTableAsStmt, [&](auto *s) { s->query = reinterpret_cast<Node *>(select); });

	Query	   *wrapped_show = makeNode(Query);

	wrapped_show->commandType = CMD_UTILITY;
	// A utility that contains no query: the search goes one step in and ends with null.
	wrapped_show->utilityStmt = empty_node(ShowVariableStmt);

	Query	   *empty_utility = makeNode(Query);

	// Its utilityStmt is left unset, so following it leads to null, which the routine has to take
	// as "no query" instead of reading through it.
	empty_utility->commandType = CMD_UTILITY;

	struct
	{
		const char *what;
		Node	   *node;
		Query	   *expected;
	} cases[] = {
		{"EXPLAIN of a utility query without its statement",
		 build(ExplainQueryStmt, [&](auto *s) { s->query = reinterpret_cast<Node *>(empty_utility); }), nullptr},
		{"EXPLAIN SELECT", build(ExplainQueryStmt, [&](auto *s) { s->query = reinterpret_cast<Node *>(select); }),
		 select},
		{"EXPLAIN CREATE TABLE AS SELECT",
		 build(ExplainQueryStmt, [&](auto *s) { s->query = reinterpret_cast<Node *>(wrapped_ctas); }), select},
		{"EXPLAIN of a utility without a query",
		 build(ExplainQueryStmt, [&](auto *s) { s->query = reinterpret_cast<Node *>(wrapped_show); }), nullptr},
		{"EXPLAIN of a raw statement", build(ExplainQueryStmt, [](auto *s) { s->query = empty_node(SelectStmt); }),
		 nullptr},
		{"SHOW", empty_node(ShowVariableStmt), nullptr},
	};

	// The raw SelectStmt row gives null as well: before analysis there is no Query to return.
	for (const auto &c : cases)
		EXPECT_EQ(UtilityContainsQuery(c.node), c.expected) << c.what;
	commit();
}

}							/* namespace */
