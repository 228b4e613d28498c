/*
 * lock_wait_test.cpp
 *	  Heavyweight lock waits with real processes: queue order, wake-ups,
 *	  early and timed deadlock detection, soft deadlocks, the lock timeout,
 *	  cancels, autovacuum cancels and waiting for transactions.
 *
 * Every scenario is a list of steps run one at a time: the test (playing
 * the supervisor, with a process record of its own to read the lock
 * status) opens step n, and the child the step names runs its action and
 * reports.  A step that must block is seen waiting in the lock status, not
 * guessed by sleeping, so every interleaving is fixed.
 */
#include "lock_support.h"

#include "access/subtrans.h"
#include "access/transam.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "port/vq_strings.h"
#include "storage/lmgr.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/timestamp.h"

#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <string>
#include <vector>

namespace
{

constexpr int kMaxChildren = 4;
constexpr int kMaxSteps = 32;
constexpr int kResultLen = 480;
constexpr int kLogLen = 1024;
constexpr int kPollMs = 10000;	/* the longest any step may wait for another */

struct Board
{
	std::atomic<int32> step;	/* the step open now */
	std::atomic<int32> ready;
	std::atomic<int32> pid[kMaxChildren];
	std::atomic<int32> done[kMaxChildren];	/* last step a child finished */
	std::atomic<int32> elapsed_ms[kMaxSteps];
	char		result[kMaxSteps][kResultLen];
	char		log[kMaxChildren][kLogLen];	/* lock-wait log lines of each child */
};

Board *
board()
{
	return static_cast<Board *>(multiproc_shared_area());
}

std::vector<std::string>
split(const std::string &s, char sep)
{
	std::vector<std::string> out;
	size_t		start = 0;

	for (;;)
	{
		size_t		end = s.find(sep, start);

		out.push_back(s.substr(start, end - start));
		if (end == std::string::npos)
			return out;
		start = end + 1;
	}
}

std::string
error_text(const CaughtError &err)
{
	std::string text = std::string(unpack_sql_state(err.sqlerrcode)) + ": " + err.message;

	if (!err.detail.empty())
		text += "\nDETAIL: " + err.detail;
	if (!err.hint.empty())
		text += "\nHINT: " + err.hint;
	return text;
}

const char *
acquire_text(LockAcquireResult r)
{
	return r == LOCKACQUIRE_OK ? "ok" : r == LOCKACQUIRE_ALREADY_HELD ? "held" : "none";
}

/* Runs one action of a child; the text it reports. */
std::string
run_action(const std::vector<std::string> &a)
{
	const std::string &verb = a[0];

	if (verb == "lock" || verb == "try")
	{
		LockTag		tag = tag_of(a[1]);

		return acquire_text(LockAcquire(&tag, std::stoi(a[2]), false, verb == "try"));
	}
	if (verb == "unlock")
	{
		LockTag		tag = tag_of(a[1]);

		return LockRelease(&tag, std::stoi(a[2]), false) ? "ok" : "false";
	}
	if (verb == "haswaiters")
	{
		LockTag		tag = tag_of(a[1]);

		return LockHasWaiters(&tag, std::stoi(a[2]), false) ? "true" : "false";
	}
	if (verb == "abort")
	{
		LockReleaseAll(DEFAULT_LOCKMETHOD, true);
		return "ok";
	}
	if (verb == "xact" || verb == "subxact")
	{
		TransactionId xid = static_cast<TransactionId>(std::stoul(a[1]));

		LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);
		if (verb == "xact")
			MyVqXact->xid = xid;
		else
			vq_cache_subxid(MyProc, MyVqXact, xid);
		LWLockRelease(ProcArrayLWLock);
		/* As id assignment does: a subtransaction's parent goes into the map. */
		if (verb == "subxact")
			SubTransSetParent(xid, MyVqXact->xid, false);
		XactLockTableInsert(xid);
		return "ok";
	}
	if (verb == "xend")
	{
		/* As a transaction's end does: out of the process array, then its locks. */
		ProcArrayEndTransaction(MyProc, TransactionIdLatest(MyVqXact->xid, MyVqXact->nxids,
															 MyProc->subxids.xids));
		LockReleaseAll(DEFAULT_LOCKMETHOD, true);
		return "ok";
	}
	if (verb == "xwait")
	{
		XactLockTableWait(static_cast<TransactionId>(std::stoul(a[1])));
		return "ok";
	}
	if (verb == "xtry")
		return ConditionalXactLockTableWait(static_cast<TransactionId>(std::stoul(a[1]))) ? "true"
			: "false";
	if (verb == "trypage")
	{
		RelationData rel = {};

		rel.relId = 16384;
		RelationInitLockInfo(&rel);
		return ConditionalLockPage(&rel, static_cast<BlockNumber>(std::stoul(a[1])),
								   std::stoi(a[2])) ? "true" : "false";
	}
	if (verb == "waitcancel")
	{
		/* Idle until a cancel arrives, as a worker between two pages. */
		(void) poll_until([] {
			InterruptCheck();
			return false;
		}, kPollMs);
		return "no cancel arrived";
	}
	return "unknown action " + verb;
}

/* This child's index on the board, for the log hook. */
int			my_index = 0;

/*
 * Keeps the lock-wait log lines ("process %d ...") on the board, each
 * with its variable wait time shown as N.
 */
void
record_lock_wait_line(ErrorData *edata)
{
	if (edata->elevel != LOG || strncmp(edata->message, "process ", 8) != 0)
		return;
	std::string line = edata->message;
	size_t		after = line.rfind(" after ");

	if (after != std::string::npos)
		line = line.substr(0, after) + " after N ms";
	char	   *log = board()->log[my_index];

	if (log[0] != '\0')
		strlcat(log, "\n", kLogLen);
	strlcat(log, line.c_str(), kLogLen);
}

/*
 * argv: its index, deadlock_timeout, lock_timeout, log_lock_waits (0 or 1),
 * then "step|verb:args".
 * An error ends only the action; the locks stay until "abort", as they
 * stay until the transaction's abort in a session.
 */
int
lock_player(char **argv, int argc)
{
	int			me = atoi(argv[1]);

	become_lock_taker();
	DeadlockTimeout = atoi(argv[2]);
	LockTimeout = atoi(argv[3]);
	log_lock_waits = atoi(argv[4]) != 0;
	my_index = me;
	emit_log_hook = record_lock_wait_line;
	board()->pid[me] = MyProcPid;
	board()->ready++;

	for (int i = 5; i < argc; i++)
	{
		std::vector<std::string> parts = split(argv[i], '|');
		int			step = std::stoi(parts[0]);
		std::vector<std::string> action = split(parts[1], ':');
		std::string text;

		CHILD_CHECK(poll_until([&] { return board()->step.load() >= step; }, kPollMs));
		TimestampTz start = GetCurrentTimestamp();
		CaughtError err = catch_error([&] { text = run_action(action); });

		if (err.raised)
		{
			/* What error recovery does before the transaction is aborted. */
			LWLockReleaseAll();
			LockErrorCleanup();
			text = error_text(err);
			if (action[0] == "waitcancel")
				LockReleaseAll(DEFAULT_LOCKMETHOD, true);
		}
		board()->elapsed_ms[step] =
			static_cast<int32>((GetCurrentTimestamp() - start) / 1000);
		strlcpy(board()->result[step], text.c_str(), kResultLen);
		board()->done[me] = step;
	}
	/* Ending gives back every lock: only when the test has seen all it wanted. */
	CHILD_CHECK(poll_until([] { return board()->step.load() >= kMaxSteps; }, kPollMs));
	return 0;
}

VQ_MULTIPROC_ROLE(lock_session)
{
	return lock_player(argv, argc);
}

VQ_MULTIPROC_AUTOVACUUM_ROLE(lock_autovacuum)
{
	return lock_player(argv, argc);
}

/* One step: who acts (a child's index) and what the test expects. */
struct Step
{
	int			who;
	const char *what;
	/*
	 * For an action: its report, or "waits:TAG" (it must block on TAG).
	 * Checks run by the test itself: "await" (the child's blocked action
	 * ended, reporting expect), "waiting:TAG", "holds:TAG:MASK[:fast|:shared]",
	 * "conflicts:TAG:MODE" (how many other transactions hold a mode that
	 * conflicts; the test process asks), "logged" (the child's lock-wait
	 * log lines so far are expect),
	 * "norow:TAG", "took:MIN:MAX" (ms of the child's last action), and
	 * the signals "stop", "cont", "cancel"; "pause:MS".
	 */
	const char *expect;
};

struct ChildSpec
{
	bool		autovacuum;
	int			deadlock_timeout;
	int			lock_timeout;
	bool		log_lock_waits;
};

struct Scenario
{
	const char *desc;
	std::vector<ChildSpec> children;
	std::vector<Step> steps;
};

constexpr ChildSpec kPlain = {false, 10000, 0, false};

bool
is_check(const std::string &what)
{
	for (const char *c : {"await", "waiting", "holds", "norow", "took", "stop", "cont", "cancel",
						  "pause", "conflicts", "logged"})
		if (what.rfind(c, 0) == 0)
			return true;
	return false;
}

class LockWaitTest : public MultiProcTest, public testing::WithParamInterface<size_t>
{
protected:
	void SetUp() override
	{
		MultiProcTest::SetUp();
		area_size_ = sizeof(Board);
	}

	/* The row of child c on the tag, if any. */
	bool row_of(int c, const std::string &tagname, LockHolderInfo *out)
	{
		LockTag		tag = tag_of(tagname);

		for (const LockHolderInfo &row : status_rows(&tag))
			if (row.pid == board()->pid[c].load())
			{
				*out = row;
				return true;
			}
		return false;
	}

	std::string with_pids(std::string text)
	{
		for (int c = 0; c < kMaxChildren; c++)
		{
			std::string key = "{" + std::to_string(c) + "}";

			for (size_t at; (at = text.find(key)) != std::string::npos;)
				text.replace(at, key.size(), std::to_string(board()->pid[c].load()));
		}
		return text;
	}

	void Run(const Scenario &s)
	{
		SCOPED_TRACE(s.desc);
		StartSharedMemory();
		InitProcess();			/* reading the lock status may wait for partition locks */
		/* The subtransaction map that waits on subtransactions read. */
		(void) mkdir("vq_subtrans", 0700);
		BootStrapSUBTRANS();

		std::vector<std::vector<std::string>> args(s.children.size());

		for (size_t c = 0; c < s.children.size(); c++)
			args[c] = {std::to_string(c), std::to_string(s.children[c].deadlock_timeout),
					   std::to_string(s.children[c].lock_timeout),
					   s.children[c].log_lock_waits ? "1" : "0"};
		for (size_t i = 0; i < s.steps.size(); i++)
			if (!is_check(s.steps[i].what))
				args[s.steps[i].who].push_back(std::to_string(i + 1) + "|" + s.steps[i].what);
		for (size_t c = 0; c < s.children.size(); c++)
			StartRole(s.children[c].autovacuum ? "lock_autovacuum" : "lock_session", args[c]);
		ASSERT_TRUE(poll_until([&] {
			return board()->ready.load() == static_cast<int>(s.children.size());
		}, kPollMs));

		std::vector<int> pending(s.children.size(), 0);	/* blocked action of each child */

		for (size_t i = 0; i < s.steps.size() && !HasFatalFailure(); i++)
			RunStep(s.steps[i], static_cast<int>(i + 1), pending);

		board()->step = kMaxSteps;
		for (const RoleResult &r : WaitAll())
			EXPECT_EQ(r.exit_code, 0) << r.role;
	}

	void RunStep(const Step &st, int n, std::vector<int> &pending)
	{
		const std::string what = st.what;
		const std::string expect = with_pids(st.expect);
		const int	c = st.who;
		const pid_t pid = board()->pid[c].load();
		std::vector<std::string> parts = split(what, ':');
		LockHolderInfo row;

		SCOPED_TRACE("step " + std::to_string(n) + ": child " + std::to_string(c) + " " + what);
		if (parts[0] == "await")
		{
			int			step = pending[c];

			ASSERT_GT(step, 0) << "nothing blocked";
			ASSERT_TRUE(poll_until([&] { return board()->done[c].load() >= step; }, kPollMs));
			EXPECT_EQ(board()->result[step], expect);
			pending[c] = 0;
		}
		else if (parts[0] == "waiting")
		{
			ASSERT_TRUE(row_of(c, parts[1], &row));
			EXPECT_NE(row.waitLockMode, NoLock);
		}
		else if (parts[0] == "holds")
		{
			ASSERT_TRUE(row_of(c, parts[1], &row));
			EXPECT_EQ(row.holdMask, std::stoi(parts[2], nullptr, 16));
			EXPECT_EQ(row.waitLockMode, NoLock);
			if (parts.size() > 3)
			{
				EXPECT_EQ(row.fastpath, parts[3] == "fast");
			}
		}
		else if (parts[0] == "conflicts")
		{
			LockTag		tag = tag_of(parts[1]);
			VirtualTransactionId *vxids = GetLockConflicts(&tag, std::stoi(parts[2]));
			int			n = 0;

			while (VirtualTransactionIdIsValid(vxids[n]))
				n++;
			EXPECT_EQ(std::to_string(n), expect);
			pfree(vxids);
		}
		else if (parts[0] == "logged")
		{
			(void) poll_until([&] { return expect == board()->log[c]; }, kPollMs);
			EXPECT_EQ(board()->log[c], expect);
		}
		else if (parts[0] == "norow")
			EXPECT_FALSE(row_of(c, parts[1], &row));
		else if (parts[0] == "took")
		{
			int			ms = board()->elapsed_ms[board()->done[c].load()].load();

			EXPECT_GE(ms, std::stoi(parts[1]));
			EXPECT_LT(ms, vq_test_scaled_ms(std::stoi(parts[2])));
		}
		else if (parts[0] == "stop" || parts[0] == "cont" || parts[0] == "cancel")
		{
			int			sig = parts[0] == "stop" ? SIGSTOP : parts[0] == "cont" ? SIGCONT : SIGINT;

			ASSERT_EQ(kill(pid, sig), 0);
			if (sig == SIGSTOP)
			{
				/* Stopped for sure before the next step. */
				ASSERT_TRUE(poll_until([&] { return process_state(pid) == 'T'; }, kPollMs));
			}
		}
		else if (parts[0] == "pause")
			vq_usleep(vq_test_scaled_ms(std::stol(parts[1])) * 1000L);
		else
		{
			board()->step = n;
			if (expect.rfind("waits:", 0) == 0)
			{
				std::string tagname = expect.substr(6);

				ASSERT_TRUE(poll_until([&] {
					return (row_of(c, tagname, &row) && row.waitLockMode != NoLock) ||
						board()->done[c].load() >= n;
				}, kPollMs));
				ASSERT_LT(board()->done[c].load(), n) << "did not wait: " << board()->result[n];
				pending[c] = n;
			}
			else
			{
				ASSERT_TRUE(poll_until([&] { return board()->done[c].load() >= n; }, kPollMs));
				EXPECT_EQ(board()->result[n], expect);
				pending[c] = n;	/* "await" and "took" may refer to it */
			}
		}
	}

	/* The state letter of a process in /proc ('T' stopped). */
	static char process_state(pid_t pid)
	{
		char		path[64];
		char		buf[256] = {0};

		snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
		FILE	   *f = fopen(path, "r");

		if (f == nullptr)
			return '?';
		size_t		len = fread(buf, 1, sizeof(buf) - 1, f);

		fclose(f);
		const char *paren = strrchr(buf, ')');

		return (len > 0 && paren != nullptr && paren[1] == ' ') ? paren[2] : '?';
	}
};

const char *const kDeadlock01 =
	"40P01: deadlock detected\n"
	"DETAIL: Process {1} waits for AccessExclusiveLock on relation 100 of database 1; blocked by process {0}.\n"
	"Process {0} waits for AccessExclusiveLock on relation 101 of database 1; blocked by process {1}.\n"
	"HINT: See server log for query details.";

const char *const kEarlyDeadlock =
	"40P01: deadlock detected\n"
	"DETAIL: Process {1} waits for AccessExclusiveLock on object 5 of class 2615 of database 1; blocked by process {0}.\n"
	"Process {0} waits for AccessExclusiveLock on object 5 of class 2615 of database 1; blocked by process {1}.\n"
	"HINT: See server log for query details.";

const std::vector<Scenario> &
scenarios()
{
	static const std::vector<Scenario> table = {
		{"a newcomer queues behind a waiter of a conflicting mode",
		 {kPlain, kPlain, kPlain},
		 {{0, "lock:o1:1", "ok"}, {1, "lock:o1:8", "waits:o1"}, {2, "lock:o1:1", "waits:o1"},
		  {0, "unlock:o1:1", "ok"}, {1, "await", "ok"}, {2, "waiting:o1", ""},
		  {1, "unlock:o1:8", "ok"}, {2, "await", "ok"}}},
		{"a wake-up grants a compatible waiter only past what the ones ahead wait for",
		 {kPlain, kPlain, kPlain, kPlain},
		 {{0, "lock:o2:5", "ok"}, {0, "lock:o2:7", "ok"}, {1, "lock:o2:3", "waits:o2"},
		  {2, "lock:o2:5", "waits:o2"}, {3, "lock:o2:2", "waits:o2"}, {0, "unlock:o2:7", "ok"},
		  {3, "await", "ok"}, {1, "waiting:o2", ""}, {2, "waiting:o2", ""},
		  {0, "abort", "ok"}, {1, "await", "ok"}, {2, "waiting:o2", ""},
		  {3, "abort", "ok"}, {1, "abort", "ok"}, {2, "await", "ok"}}},
		{"a holder of mode 1 asking for mode 8 goes ahead of the waiter",
		 {kPlain, kPlain},
		 {{0, "lock:o3:1", "ok"}, {1, "lock:o3:8", "waits:o3"}, {0, "lock:o3:8", "ok"},
		  {1, "waiting:o3", ""}, {0, "holds:o3:102", ""}, {0, "abort", "ok"}, {1, "await", "ok"}}},
		{"with a third holder of mode 1 it is queued in front of the waiter",
		 {kPlain, kPlain, kPlain},
		 {{0, "lock:o4:1", "ok"}, {2, "lock:o4:1", "ok"}, {1, "lock:o4:8", "waits:o4"},
		  {0, "lock:o4:8", "waits:o4"}, {2, "unlock:o4:1", "ok"}, {0, "await", "ok"},
		  {1, "waiting:o4", ""}, {0, "abort", "ok"}, {1, "await", "ok"}}},
		{"two holders of mode 1 both asking for mode 8: the second fails at once",
		 {kPlain, kPlain},
		 {{0, "lock:o5:1", "ok"}, {1, "lock:o5:1", "ok"}, {0, "lock:o5:8", "waits:o5"},
		  {1, "lock:o5:8", kEarlyDeadlock}, {1, "took:0:5000", ""}, {1, "holds:o5:2", ""},
		  {1, "abort", "ok"}, {0, "await", "ok"}}},
		{"a holder sees waiters for conflicting modes, fast-path holds once they are moved",
		 {kPlain, kPlain},
		 {{0, "lock:o40:8", "ok"}, {0, "haswaiters:o40:8", "false"}, {1, "lock:o40:1", "waits:o40"},
		  {0, "haswaiters:o40:8", "true"}, {0, "unlock:o40:8", "ok"}, {1, "await", "ok"},
		  {0, "lock:r41:1", "ok"}, {0, "holds:r41:2:fast", ""}, {0, "haswaiters:r41:1", "false"},
		  {1, "lock:r41:8", "waits:r41"}, {0, "holds:r41:2:shared", ""},
		  {0, "haswaiters:r41:1", "true"}, {0, "abort", "ok"}, {1, "await", "ok"}}},
		{"the transactions holding conflicting modes, in the record and in the tables",
		 {kPlain, kPlain},
		 {{0, "lock:r60:1", "ok"}, {1, "lock:r60:3", "ok"}, {0, "conflicts:r60:8", "2"},
		  {0, "conflicts:r60:5", "1"}, {0, "conflicts:r60:1", "0"}, {0, "lock:o61:5", "ok"},
		  {1, "lock:o61:5", "ok"}, {0, "conflicts:o61:3", "2"}, {0, "conflicts:o61:4", "2"},
		  {0, "conflicts:o61:2", "0"}}},
		{"a request that would wait, asked not to, leaves nothing behind",
		 {kPlain, kPlain},
		 {{0, "lock:o6:8", "ok"}, {1, "try:o6:1", "none"}, {1, "norow:o6", ""},
		  {0, "lock:p3:7", "ok"}, {1, "trypage:3:5", "false"}, {1, "trypage:4:5", "true"},
		  {0, "abort", "ok"}, {1, "try:o6:1", "ok"}}},
		{"lock_timeout ends the wait with its error and leaves the queue",
		 {kPlain, {false, 1000, 50}},
		 {{0, "lock:o8:8", "ok"}, {1, "lock:o8:1", "55P03: canceling statement due to lock timeout"},
		  {1, "took:50:1000", ""}, {1, "norow:o8", ""}, {0, "unlock:o8:8", "ok"},
		  {1, "lock:o8:1", "ok"}}},
		{"a grant that arrives between a cancel and its clean-up is kept until abort",
		 {kPlain, kPlain},
		 {{0, "lock:o9:8", "ok"}, {1, "lock:o9:5", "waits:o9"}, {1, "stop", ""},
		  {1, "cancel", ""}, {0, "unlock:o9:8", "ok"}, {1, "cont", ""},
		  {1, "await", "57014: canceling statement due to user request"}, {1, "holds:o9:20", ""},
		  {1, "abort", "ok"}, {1, "norow:o9", ""}}},
		{"a hard cycle: the checker fails with the deadlock error, the other gets its lock",
		 {kPlain, {false, 100, 0}},
		 {{0, "lock:r100:8", "ok"}, {1, "lock:r101:8", "ok"}, {0, "lock:r101:8", "waits:r101"},
		  {1, "lock:r100:8", kDeadlock01}, {1, "norow:r100", ""}, {0, "waiting:r101", ""},
		  {1, "abort", "ok"}, {0, "await", "ok"}}},
		{"a soft cycle is resolved by reordering the queue, without an error",
		 {kPlain, {false, 100, 0, true}, kPlain, kPlain},
		 {{0, "lock:o10:1", "ok"}, {1, "lock:o11:2", "ok"}, {2, "lock:o10:8", "waits:o10"},
		  {3, "lock:o11:8", "waits:o11"}, {0, "lock:o11:1", "waits:o11"},
		  {1, "lock:o10:1", "waits:o10"}, {0, "await", "ok"}, {1, "waiting:o10", ""},
		  {2, "waiting:o10", ""}, {3, "waiting:o11", ""}, {0, "abort", "ok"}, {2, "await", "ok"},
		  {2, "abort", "ok"}, {1, "await", "ok"},
		  {1, "logged", "process {1} avoided deadlock for AccessShareLock on object 10 of class 2615 of database 1 by rearranging queue order after N ms\n"
		   "process {1} still waiting for AccessShareLock on object 10 of class 2615 of database 1 after N ms\n"
		   "process {1} acquired AccessShareLock on object 10 of class 2615 of database 1 after N ms"},
		  {1, "abort", "ok"}, {3, "await", "ok"}}},
		{"with log_lock_waits a long wait logs one still-waiting line and one acquired line",
		 {kPlain, {false, 50, 0, true}},
		 {{0, "lock:o50:8", "ok"}, {1, "lock:o50:1", "waits:o50"},
		  {1, "logged", "process {1} still waiting for AccessShareLock on object 50 of class 2615 of database 1 after N ms"},
		  {0, "unlock:o50:8", "ok"}, {1, "await", "ok"},
		  {1, "logged", "process {1} still waiting for AccessShareLock on object 50 of class 2615 of database 1 after N ms\n"
		   "process {1} acquired AccessShareLock on object 50 of class 2615 of database 1 after N ms"}}},
		{"a cycle not through the checking process is not reported by it",
		 {kPlain, kPlain, {false, 50, 0}},
		 {{0, "lock:o20:8", "ok"}, {1, "lock:o21:8", "ok"}, {0, "lock:o21:8", "waits:o21"},
		  {1, "lock:o20:8", "waits:o20"}, {2, "lock:o20:1", "waits:o20"}, {2, "pause:200", ""},
		  {2, "waiting:o20", ""}, {0, "waiting:o21", ""}, {1, "waiting:o20", ""},
		  {0, "cancel", ""}, {0, "await", "57014: canceling statement due to user request"},
		  {0, "abort", "ok"}, {1, "await", "ok"}, {1, "abort", "ok"}, {2, "await", "ok"}}},
		{"a wait blocked only by an autovacuum worker cancels the worker",
		 {{true, 10000, 0}, {false, 50, 0}},
		 {{0, "lock:o30:4", "ok"}, {1, "lock:o30:8", "waits:o30"},
		  {0, "waitcancel", "57014: canceling autovacuum task"}, {1, "await", "ok"},
		  {0, "norow:o30", ""}}},
		{"waiting for an ended subtransaction goes on with its running parent",
		 {kPlain, kPlain},
		 {{0, "xact:100", "ok"}, {0, "subxact:101", "ok"}, {0, "unlock:x101:7", "ok"},
		  {1, "xtry:101", "false"}, {1, "xwait:101", "waits:x100"}, {0, "xend:100", "ok"},
		  {1, "await", "ok"}, {1, "xtry:101", "true"}}},
	};

	return table;
}

}								/* namespace */

TEST_P(LockWaitTest, Scenario)
{
	Run(scenarios().at(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Table, LockWaitTest, testing::Range<size_t>(0, scenarios().size()));

class LockExitTest : public LockWaitTest
{
};

TEST_F(LockExitTest, AnEndingProcessLeavesNothingInTheLockTables)
{
	const Scenario s = {
		"holds of every kind at exit",
		{kPlain, kPlain},
		{{0, "lock:o70:8", "ok"}, {0, "lock:r71:1", "ok"}, {0, "lock:r72:8", "ok"},
		 {1, "lock:o70:1", "waits:o70"}}};

	/* The waiter is granted when the holder ends, and ends in turn. */
	Run(s);
	EXPECT_TRUE(status_rows().empty());
}
