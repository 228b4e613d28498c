/*
 * Tests of the transaction state machine in one process (no transaction
 * id is ever assigned here): statement sequences through a small driver
 * that plays the session loop around the utility dispatcher, the block states
 * and status byte they leave, the warnings and errors of the control
 * statements, savepoints, internal subtransactions, the command counter,
 * the chain checks, the order of the end-of-transaction hooks and
 * callbacks, and abort after running out of memory.
 */
#include "guc_test_support.h"
#include "vq_test.h"
#include "vq_test_xact.h"

#include <sstream>
#include <string>
#include <vector>

#include "access/xact.h"
#include "access/xact_pending_services.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "tcop/dest.h"
#include "tcop/utility.h"
#include "utils/elog.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/resowner.h"

namespace
{

/* "SAVEPOINT a" and the like: the option list the grammar gives the savepoint statements. */
List *
savepoint_options(const std::string &name)
{
	return lappend(NIL, makeDefElem(pstrdup("savepoint_name"),
								  reinterpret_cast<Node *>(makeString(pstrdup(name.c_str())))));
}

/* The transaction statement the grammar gives for stmt ("BEGIN", "ROLLBACK TO a", "PREPARE" ...), or null. */
TransactionControlStmt *
transaction_statement(const std::string &stmt, const std::string &word, const std::string &arg)
{
	auto	   *node = makeNode(TransactionControlStmt);

	if (word == "BEGIN")
		node->kind = TRANS_STMT_BEGIN;
	else if (word == "COMMIT")
		node->kind = TRANS_STMT_COMMIT;
	else if (word == "PREPARE")
	{
		node->kind = TRANS_STMT_PREPARE;
		node->transaction_id = pstrdup("g1");
	}
	else if (stmt.rfind("ROLLBACK TO ", 0) == 0)
	{
		node->kind = TRANS_STMT_ROLLBACK_TO;
		node->options = savepoint_options(arg);
	}
	else if (word == "ROLLBACK")
		node->kind = TRANS_STMT_ROLLBACK;
	else if (word == "SAVEPOINT")
	{
		node->kind = TRANS_STMT_SAVEPOINT;
		node->options = savepoint_options(arg);
	}
	else if (word == "RELEASE")
	{
		node->kind = TRANS_STMT_RELEASE;
		node->options = savepoint_options(arg);
	}
	else
		return nullptr;
	return node;
}

/*
 * Runs one statement as the session loop does: statement start,
 * transaction command, the statement, end of the command; an error aborts
 * the current transaction.  A failed block refuses all but COMMIT,
 * ROLLBACK, ROLLBACK TO and PREPARE.  Transaction statements go through
 * the utility dispatcher at top level; "FAIL" is a statement that raises
 * an error, anything else ("SELECT") does nothing.
 */
void
exec(const std::string &stmt)
{
	const std::string word = stmt.substr(0, stmt.find(' '));
	const std::string arg = stmt.find(' ') == std::string::npos ? "" : stmt.substr(stmt.rfind(' ') + 1);

	CaughtError e = catch_error([&] {
		vq_test_start_command();
		const bool	allowed_when_failed = word == "COMMIT" || word == "ROLLBACK" || word == "PREPARE";

		if (IsAbortedTransactionBlockState() && !allowed_when_failed)
			ereport(ERROR, (errcode(ERRCODE_IN_FAILED_SQL_TRANSACTION),
							errmsg("current transaction is aborted, commands ignored until end of transaction block")));

		TransactionControlStmt *control = transaction_statement(stmt, word, arg);
		char		tag[COMPLETION_TAG_BUFSIZE];

		if (control != nullptr)
			ProcessUtility(reinterpret_cast<Node *>(control), stmt.c_str(), UTILITY_CONTEXT_TOPLEVEL, nullptr,
						   None_Receiver, tag);
		else if (word == "FAIL")
			ereport(ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero")));
		vq_test_commit_command();
	});

	if (e.raised)
	{
		/* The session loop's error recovery. */
		char	   *state = unpack_sql_state(e.sqlerrcode);

		ereport(LOG, (errmsg_internal("ERROR %s %s", state, e.message.c_str())));
		vq_test_abort_command();
	}
}

/*
 * The block states of the stack, top level first, "/"-separated, as the
 * debug dump of the transaction manager prints them (the recorder keeps
 * debug reports).
 */
std::string
block_states(ReportRecorder &rec)
{
	const size_t first = rec.reports.size();

	ShowTransactionState("probe");

	std::string out;

	for (size_t i = first; i < rec.reports.size(); i++)
	{
		const std::string &m = rec.reports[i].message;
		const size_t at = m.find("blockState: ");

		if (at == std::string::npos)
			continue;

		std::string state = m.substr(at + 12, 13);

		state.erase(0, state.find_first_not_of(' '));
		if (!out.empty())
			out += "/";
		out += state;
	}
	rec.reports.resize(first);
	return out;
}

class XactStateTest : public ContextTest
{
protected:
	void TearDown() override
	{
		vq_test_leave_transaction();
		xact_stand_ins.trace = nullptr;
		ContextTest::TearDown();
	}
};

/* The reports at NOTICE and above, as "LEVEL SQLSTATE message", "|"-separated (errors as logged by exec). */
std::string
reports_of(const ReportRecorder &rec)
{
	std::string out;

	for (const RecordedReport &r : rec.reports)
	{
		std::string line;

		if (r.elevel == LOG && r.message.rfind("ERROR ", 0) == 0)
			line = r.message;
		else if (r.elevel == WARNING || r.elevel == NOTICE)
			line = std::string(r.elevel == WARNING ? "WARNING " : "NOTICE ") + unpack_sql_state(r.sqlerrcode) +
				" " + r.message;
		else
			continue;
		if (!out.empty())
			out += "|";
		out += line;
	}
	return out;
}

TEST_F(XactStateTest, StatementSequencesAndTheirBlockStates)
{
	struct
	{
		const char *statements;	/* ";"-separated */
		int			nest_level;	/* after the last statement */
		const char *block_states;	/* of each level, top first, between statements */
		char		status;
		const char *reports;
	} cases[] = {
		{"SELECT", 0, "DEFAULT", 'I', ""},
		{"BEGIN", 1, "INPROGRESS", 'T', ""},
		{"BEGIN;SELECT;COMMIT", 0, "DEFAULT", 'I', ""},
		{"COMMIT", 0, "DEFAULT", 'I', "WARNING 25P01 there is no transaction in progress"},
		{"ROLLBACK", 0, "DEFAULT", 'I', "NOTICE 25P01 there is no transaction in progress"},
		{"BEGIN;BEGIN", 1, "INPROGRESS", 'T', "WARNING 25001 there is already a transaction in progress"},
		{"BEGIN;FAIL", 1, "ABORT", 'E', "ERROR 22012 division by zero"},
		{"BEGIN;FAIL;SELECT", 1, "ABORT", 'E',
		 "ERROR 22012 division by zero|ERROR 25P02 current transaction is aborted, commands ignored until end of transaction block"},
		{"BEGIN;FAIL;BEGIN", 1, "ABORT", 'E', "ERROR 22012 division by zero|ERROR 25P02 current transaction is aborted, commands ignored until end of transaction block"},
		{"BEGIN;FAIL;COMMIT", 0, "DEFAULT", 'I', "ERROR 22012 division by zero"},
		{"BEGIN;FAIL;ROLLBACK", 0, "DEFAULT", 'I', "ERROR 22012 division by zero"},
		{"BEGIN;SAVEPOINT a", 2, "INPROGRESS/SUB INPROGRS", 'T', ""},
		{"BEGIN;SAVEPOINT a;SAVEPOINT b;COMMIT", 0, "DEFAULT", 'I', ""},
		{"BEGIN;SAVEPOINT a;FAIL", 2, "INPROGRESS/SUB ABORT", 'E', "ERROR 22012 division by zero"},
		{"BEGIN;SAVEPOINT a;FAIL;ROLLBACK TO a", 2, "INPROGRESS/SUB INPROGRS", 'T', "ERROR 22012 division by zero"},
		{"BEGIN;SAVEPOINT a;FAIL;ROLLBACK TO a;RELEASE a", 1, "INPROGRESS", 'T',
		 "ERROR 22012 division by zero"},
		{"BEGIN;SAVEPOINT a;FAIL;COMMIT", 0, "DEFAULT", 'I', "ERROR 22012 division by zero"},
		{"BEGIN;SAVEPOINT a;FAIL;ROLLBACK", 0, "DEFAULT", 'I', "ERROR 22012 division by zero"},
		{"BEGIN;SAVEPOINT a;SAVEPOINT b;FAIL;ROLLBACK TO a", 2, "INPROGRESS/SUB INPROGRS", 'T',
		 "ERROR 22012 division by zero"},
		{"BEGIN;SAVEPOINT a;ROLLBACK TO a;ROLLBACK TO a", 2, "INPROGRESS/SUB INPROGRS", 'T', ""},
		{"BEGIN;SAVEPOINT a;SAVEPOINT a;RELEASE a", 2, "INPROGRESS/SUB INPROGRS", 'T', ""},
		{"BEGIN;SAVEPOINT a;SAVEPOINT a;RELEASE a;RELEASE a", 1, "INPROGRESS", 'T', ""},
		{"BEGIN;SAVEPOINT a;SAVEPOINT a;RELEASE a;RELEASE a;RELEASE a", 1, "ABORT", 'E',
		 "ERROR 3B001 no such savepoint"},
		{"BEGIN;SAVEPOINT a;RELEASE b", 2, "INPROGRESS/SUB ABORT", 'E', "ERROR 3B001 no such savepoint"},
		{"BEGIN;ROLLBACK TO a", 1, "ABORT", 'E', "ERROR 3B001 no such savepoint"},
		{"SAVEPOINT a", 0, "DEFAULT", 'I', "ERROR 25P01 SAVEPOINT can only be used in transaction blocks"},
		{"BEGIN;SAVEPOINT a;RELEASE a;SAVEPOINT b;ROLLBACK TO a", 2, "INPROGRESS/SUB ABORT", 'E',
		 "ERROR 3B001 no such savepoint"},
		{"PREPARE", 0, "DEFAULT", 'I', "WARNING 25P01 there is no transaction in progress"},
		{"BEGIN;FAIL;PREPARE", 0, "DEFAULT", 'I', "ERROR 22012 division by zero"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.statements);
		ReportRecorder rec;
		std::stringstream ss(c.statements);
		std::string stmt;

		while (std::getline(ss, stmt, ';'))
			exec(stmt);
		EXPECT_EQ(GetCurrentTransactionNestLevel(), c.nest_level);
		EXPECT_EQ(block_states(rec), c.block_states);
		EXPECT_EQ(TransactionBlockStatusCode(), c.status);
		EXPECT_EQ(reports_of(rec), c.reports);
		vq_test_leave_transaction();
	}
}

/* ---- the order of hooks and callbacks ---- */

std::vector<std::string> *calls = nullptr;

void
record_xact_event(XactEvent event, void *arg)
{
	calls->push_back(std::string(static_cast<const char *>(arg)) + ":" + std::to_string(event));
}

void
record_subxact_event(SubXactEvent event, SubTransactionId mySubid, SubTransactionId parentSubid, void *arg)
{
	(void) arg;
	calls->push_back("sub:" + std::to_string(event) + ":" + std::to_string(mySubid) + "<" +
					 std::to_string(parentSubid));
}

void
record_release(ResourceReleaseStep phase, bool isCommit, bool isTopLevel, void *arg)
{
	(void) arg;
	(void) isCommit;
	if (isTopLevel)
		calls->push_back("release:" + std::to_string(phase));
}

/* Where the invalidation messages are applied in this process: "inval:<relation>". */
void
record_relcache_inval(Datum arg, Oid relid)
{
	(void) arg;
	if (calls != nullptr)
		calls->push_back("inval:" + std::to_string(relid));
}

/* Queues a relation-cache message for a relation of that OID. */
void
queue_relcache_inval(Oid relid)
{
	RelationData rel{};

	rel.relId = relid;
	CacheInvalidateRelcache(&rel);
}

class XactHookOrderTest : public XactStateTest
{
protected:
	void SetUp() override
	{
		XactStateTest::SetUp();
		calls = &calls_;
		RegisterXactCallback(record_xact_event, const_cast<char *>("cb"));
		RegisterSubXactCallback(record_subxact_event, nullptr);
		RegisterResourceReleaseCallback(record_release, nullptr);
		/* Callbacks are never unregistered: one registration serves every test. */
		static const bool registered = (CacheRegisterRelcacheCallback(record_relcache_inval, 0), true);
		(void) registered;
	}
	void TearDown() override
	{
		UnregisterXactCallback(record_xact_event, const_cast<char *>("cb"));
		UnregisterSubXactCallback(record_subxact_event, nullptr);
		UnregisterResourceReleaseCallback(record_release, nullptr);
		calls = nullptr;
		XactStateTest::TearDown();
	}
	void trace() { xact_stand_ins.trace = [](const char *name) { calls->push_back(name); }; }
	std::string joined() const
	{
		std::string out;

		for (const std::string &c : calls_)
			out += (out.empty() ? "" : " ") + c;
		return out;
	}

	std::vector<std::string> calls_;
};

TEST_F(XactHookOrderTest, TopLevelSequences)
{
	struct
	{
		const char *what;
		bool		commit;
		const char *expected;
	} cases[] = {
		{"commit", true,
		 "AfterTriggerFireDeferred cb:3 AfterTriggerEndXact "
		 "PreCommit_CheckForSerializationFailure PreCommit_Notify "
		 "cb:0 release:0 "
		 "inval:16401 release:1 release:2 AtCommit_Notify "
		 "AtEOXact_SPI"},
		{"abort", false,
		 "AfterTriggerEndXact AtAbort_Notify cb:1 "
		 "release:0 inval:16400 release:1 release:2 "
		 "AtEOXact_SPI"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		calls_.clear();
		xact_stand_ins.trace = nullptr;
		vq_test_start_command();
		/*
		 * Abort applies (here) the messages of finished commands only; a
		 * commit without a shared queue those of the last command too.
		 */
		queue_relcache_inval(16400);
		CommandCounterIncrement();
		calls_.clear();
		queue_relcache_inval(16401);
		trace();
		if (c.commit)
			vq_test_commit_command();
		else
			vq_test_abort_command();
		EXPECT_EQ(joined(), c.expected);
		EXPECT_EQ(TopTransactionContext, nullptr);
		EXPECT_EQ(TopTransactionResourceOwner, nullptr);
	}

	/* The start, from the statement's time on. */
	calls_.clear();
	trace();
	vq_test_start_command();
	EXPECT_EQ(joined(), "AfterTriggerBeginXact");
	EXPECT_EQ(GetCurrentTransactionStartTimestamp(), GetCurrentStatementStartTimestamp());
	vq_test_commit_command();
}

TEST_F(XactHookOrderTest, SubtransactionSequences)
{
	vq_test_start_command();
	vq_test_begin_subtransaction("s");
	vq_test_begin_subtransaction();
	EXPECT_EQ(GetCurrentSubTransactionId(), 3u);
	/* The aborting level's finished commands are undone here, the running one's not. */
	queue_relcache_inval(16402);
	CommandCounterIncrement();
	queue_relcache_inval(16403);
	trace();
	calls_.clear();
	vq_test_end_subtransaction(false);
	EXPECT_EQ(joined(), "AfterTriggerEndSubXact AtSubAbort_Notify sub:2:3<2 "
			  "inval:16402 AtEOSubXact_SPI");
	calls_.clear();
	vq_test_end_subtransaction(true);
	/* No command id was used, so the command counter does not move (nor make anything visible). */
	EXPECT_EQ(joined(), "sub:3:2<1 "
			  "AfterTriggerEndSubXact AtSubCommit_Notify sub:1:2<1 "
			  "AtEOSubXact_SPI");

	/* Ids are never reused in one transaction; the single-statement state stays. */
	calls_.clear();
	vq_test_begin_subtransaction();
	EXPECT_EQ(joined(), "AtSubStart_Notify AfterTriggerBeginSubXact sub:0:4<1");
	vq_test_end_subtransaction(true);
	EXPECT_EQ(TransactionBlockStatusCode(), 'I');
	EXPECT_TRUE(IsTransactionOrTransactionBlock());
	EXPECT_FALSE(IsTransactionBlock());
	vq_test_commit_command();
}

TEST_F(XactHookOrderTest, CallbacksRegisteredTwiceRunTwiceAndNeedTwoUnregistrations)
{
	RegisterXactCallback(record_xact_event, const_cast<char *>("twice"));
	RegisterXactCallback(record_xact_event, const_cast<char *>("twice"));
	RegisterXactCallback(record_xact_event, const_cast<char *>("last"));

	vq_test_start_command();
	vq_test_commit_command();
	EXPECT_EQ(joined(), "last:3 twice:3 twice:3 cb:3 last:0 twice:0 twice:0 cb:0 release:0 release:1 release:2");

	UnregisterXactCallback(record_xact_event, const_cast<char *>("twice"));
	UnregisterXactCallback(record_xact_event, const_cast<char *>("last"));
	UnregisterXactCallback(record_xact_event, const_cast<char *>("nothing"));
	calls_.clear();
	vq_test_start_command();
	vq_test_commit_command();
	EXPECT_EQ(joined(), "twice:3 cb:3 twice:0 cb:0 release:0 release:1 release:2");
	UnregisterXactCallback(record_xact_event, const_cast<char *>("twice"));
}

/* ---- memory, errors and limits ---- */

TEST_F(XactStateTest, FailedBlockKeepsItsMemoryUntilRollback)
{
	ReportRecorder rec;

	exec("BEGIN");
	ASSERT_NE(TopTransactionContext, nullptr);
	MemoryContext top = TopTransactionContext;

	exec("FAIL");
	EXPECT_EQ(TopTransactionContext, top);
	EXPECT_NE(TopTransactionResourceOwner, nullptr);
	exec("ROLLBACK");
	EXPECT_EQ(TopTransactionContext, nullptr);
	EXPECT_EQ(TopTransactionResourceOwner, nullptr);
}

#ifdef MEMORY_CONTEXT_CHECKING
TEST_F(XactStateTest, AbortAfterOutOfMemoryCompletes)
{
	ReportRecorder rec;

	exec("BEGIN");
	vq_test_start_command();

	CaughtError e = catch_error([] {
		alloc_set_fail_countdown = 1;
		(void) MemoryContextAlloc(CurTransactionContext, 100);
	});

	EXPECT_EQ(e.sqlerrcode, ERRCODE_OUT_OF_MEMORY);
	vq_test_abort_command();
	EXPECT_EQ(block_states(rec), "ABORT");
	exec("ROLLBACK");
	EXPECT_EQ(block_states(rec), "DEFAULT");
	exec("SELECT");
	EXPECT_EQ(TopTransactionContext, nullptr);
}
#endif

TEST_F(XactStateTest, CommandCounterAdvancesOnlyForUsedIds)
{
	vq_test_start_command();
	EXPECT_EQ(GetCurrentCommandId(false), 0u);
	CommandCounterIncrement();
	EXPECT_EQ(GetCurrentCommandId(true), 0u) << "an unused id is not consumed";
	CommandCounterIncrement();
	EXPECT_EQ(GetCurrentCommandId(false), 1u);
	CommandCounterIncrement();
	EXPECT_EQ(GetCurrentCommandId(false), 1u);
	vq_test_commit_command();
}

TEST_F(XactStateTest, ChainChecks)
{
	struct
	{
		const char *statements;
		bool		top_level;
		const char *prevent;	/* PreventTransactionChain's error, "" for none */
		const char *require;	/* RequireTransactionChain's */
	} cases[] = {
		{"", true, "", "VACUUM can only be used in transaction blocks"},
		{"", false, "VACUUM cannot be executed from a function or multi-command string", ""},
		{"BEGIN", true, "VACUUM cannot run inside a transaction block", ""},
		{"BEGIN;SAVEPOINT a", true, "VACUUM cannot run inside a transaction block", ""},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.statements);
		std::stringstream ss(c.statements);
		std::string stmt;

		while (std::getline(ss, stmt, ';'))
			exec(stmt);
		vq_test_start_command();

		CaughtError p = catch_error([&] { PreventTransactionChain(c.top_level, "VACUUM"); });
		CaughtError r = catch_error([&] { RequireTransactionChain(c.top_level, "VACUUM"); });

		EXPECT_EQ(p.message, c.prevent);
		EXPECT_EQ(r.message, c.require);
		EXPECT_EQ(IsInTransactionChain(c.top_level), p.raised);
		EXPECT_EQ(p.sqlerrcode, p.raised ? ERRCODE_ACTIVE_SQL_TRANSACTION : 0);
		EXPECT_EQ(r.sqlerrcode, r.raised ? ERRCODE_NO_ACTIVE_SQL_TRANSACTION : 0);
		vq_test_leave_transaction();
	}
}

}								/* namespace */
