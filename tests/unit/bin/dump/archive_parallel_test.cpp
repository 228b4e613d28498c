/*
 * The parallel workers and the parallel restore scheduler without a
 * server: a synthetic table of contents (tables, their data, indexes,
 * foreign keys, comments, dependencies on IDs the archive does not have),
 * its dependency graph and lock conflicts, the choice of the next entry
 * against the jobs that run, and whole parallel phases run by real worker
 * threads whose jobs are routines of the test.  The failure paths (a
 * worker's failure forwarded to the leader, a worker that ends without a
 * reply, the terminate flag, a leader failure while workers run) end the
 * process and run as death tests.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <dirent.h>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "archive.h"
#include "vq_test_death.h"
#include "vq_test_time.h"

namespace
{

/* ---- A synthetic archive ---- */

/* What a worker does with a job; the default succeeds at once. */
std::function<char *(ArchiveState *, TocItem *)> jobRoutine;
/* The texts finishJob was handed, by dump ID. */
std::mutex	repliesLock;
std::map<int, std::string> repliesSeen;

char *
okReply(TocItem *entry, int status = WORKER_OK)
{
	char	   *text = static_cast<char *>(malloc(64));

	snprintf(text, 64, "OK RESTORE %d %d 0", entry->dumpId, status);
	return text;
}

char *
describeTestJob(ArchiveState *, TocItem *entry)
{
	static char text[64];

	snprintf(text, sizeof(text), "RESTORE %d", entry->dumpId);
	return text;
}

char *
runTestJob(ArchiveState *clone, TocItem *entry)
{
	return jobRoutine ? jobRoutine(clone, entry) : okReply(entry);
}

int
finishTestJob(ArchiveState *, TocItem *entry, const char *text)
{
	int			id = 0;
	int			status = 0;

	sscanf(text, "OK RESTORE %d %d", &id, &status);
	std::lock_guard<std::mutex> lock(repliesLock);

	repliesSeen[entry->dumpId] = text;
	return status;
}

struct Spec
{
	int			id;
	const char *description;
	const char *tag;
	TocSection	section;
	std::vector<int> deps;
	bool		wanted = true;
};

/* An archive lives as long as the program that made it: kept reachable in a plain array, never destroyed. */
constexpr int kKeptArchives = 64;
ArchiveState *keptArchives[kKeptArchives];
int			keptArchiveCount = 0;

struct SyntheticArchive
{
	std::string dir;
	ArchiveState *archive;

	explicit SyntheticArchive(const std::vector<Spec> &specs, int workers = 4)
	{
		char		templ[] = "/tmp/vq_parallel_test.XXXXXX";

		dir = mkdtemp(templ);
		archive = createArchive((dir + "/out.sql").c_str(), archNull, 0, archModeWrite, nullptr);
		for (const Spec &s : specs)
		{
			std::string definition = std::string("-- ") + s.description + " " + s.tag + "\n";
			TocItem    *te = addTocEntry(archive, CatalogObjectKey{0, 0}, s.id, s.tag, "public", "", "vqsuper",
										 false, s.description, s.section, definition.c_str(), "", "",
										 s.deps.data(), static_cast<int>(s.deps.size()), nullptr, nullptr);

			te->wantedParts = s.wanted ? (REQ_SCHEMA | REQ_DATA) : 0;
		}
		archive->ops.describeJob = describeTestJob;
		archive->ops.runRestoreJob = runTestJob;
		archive->ops.finishJob = finishTestJob;
		archive->workerCount = workers;
		archive->restoreSettings = makeRestoreOptions();
		setRestoreOutput(archive, (dir + "/restore.sql").c_str(), 0);
	}
	~SyntheticArchive()
	{
		if (keptArchiveCount < kKeptArchives)
			keptArchives[keptArchiveCount++] = archive;
		removeDirectory();
	}
	void		removeDirectory() const
	{
		std::string cmd = "rm -rf " + dir;

		(void) !system(cmd.c_str());
	}
	TocItem    *entry(int id) { return findTocEntry(archive, id); }
	std::vector<int> deps(int id)
	{
		TocItem    *te = entry(id);

		return std::vector<int>(te->dependencies, te->dependencies + te->dependencyCount);
	}
	std::vector<int> lockTargets(int id)
	{
		TocItem    *te = entry(id);

		return std::vector<int>(te->lockTargets, te->lockTargets + te->lockTargetCount);
	}
	std::vector<int> dependents(int id)
	{
		TocItem    *te = entry(id);

		return std::vector<int>(te->dependents, te->dependents + te->dependentCount);
	}
};

/*
 * Tables t, u, v with their data; two indexes on t; foreign keys of u and v
 * that both reference t; an index with dependencies on IDs the archive does
 * not have; a comment after the data; an unwanted index and its comment.
 */
std::vector<Spec>
shopEntries()
{
	return {
		{1, "TABLE", "t", SECTION_PRE_DATA, {}},
		{2, "TABLE", "u", SECTION_PRE_DATA, {}},
		{3, "TABLE", "v", SECTION_PRE_DATA, {}},
		{4, "COMMENT", "TABLE t", SECTION_NONE, {1}},
		{5, "TABLE DATA", "t", SECTION_DATA, {1}},
		{6, "TABLE DATA", "u", SECTION_DATA, {2}},
		{7, "TABLE DATA", "v", SECTION_DATA, {3}},
		{8, "INDEX", "t_a", SECTION_POST_DATA, {1}},
		{9, "INDEX", "t_b", SECTION_POST_DATA, {1}},
		{10, "FK CONSTRAINT", "u_t_fkey", SECTION_POST_DATA, {2, 1}},
		{11, "FK CONSTRAINT", "v_t_fkey", SECTION_POST_DATA, {3, 1}},
		{12, "INDEX", "odd", SECTION_POST_DATA, {9999, -5, 0, 2}},
		{13, "COMMENT", "INDEX t_a", SECTION_NONE, {8}},
		{14, "INDEX", "gone", SECTION_POST_DATA, {1}, false},
		{15, "COMMENT", "INDEX gone", SECTION_NONE, {14}},
	};
}

/* ---- The dependency graph ---- */

TEST(ParallelSchedule, DependenciesMoveToTheDataAndUnknownIdsHoldNothingBack)
{
	SyntheticArchive a(shopEntries());

	prepareDependencies(a.archive);
	struct Case
	{
		int			id;
		std::vector<int> deps;
		int			unmet;
		std::vector<int> locks;
	}			cases[] = {
		{5, {1}, 1, {}},		/* data keeps its table */
		{8, {5}, 1, {}},		/* an index waits for the data */
		{10, {6, 5}, 2, {6, 5}},	/* a foreign key locks both tables' data */
		{11, {7, 5}, 2, {7, 5}},
		{12, {9999, -5, 0, 6}, 1, {}},	/* only the real ID counts */
		{4, {1}, 1, {}},		/* section none: no transfer */
		{13, {8}, 1, {}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.id);
		EXPECT_EQ(a.deps(c.id), c.deps);
		EXPECT_EQ(a.entry(c.id)->unmetDependencies, c.unmet);
		EXPECT_EQ(a.lockTargets(c.id), c.locks);
	}
	EXPECT_EQ(a.dependents(5), (std::vector<int> {8, 9, 10, 11, 14}));
	EXPECT_EQ(a.dependents(1), (std::vector<int> {4, 5}));
	EXPECT_EQ(a.dependents(6), (std::vector<int> {10, 12}));
}

TEST(ParallelSchedule, LockConflicts)
{
	SyntheticArchive a(shopEntries());

	prepareDependencies(a.archive);
	struct Case
	{
		int			a;
		int			b;
		bool		conflict;
	}			cases[] = {
		{10, 11, true},			/* two foreign keys referencing t */
		{11, 10, true},
		{8, 9, false},			/* two indexes on t */
		{9, 8, false},
		{10, 8, true},			/* the key locks t's data, which the index reads */
		{8, 10, false},
		{10, 12, true},			/* u's data */
		{11, 12, false},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
		EXPECT_EQ(hasLockConflict(a.entry(c.a), a.entry(c.b)), c.conflict);
	}
}

TEST(ParallelSchedule, PickNextPassesOverEntriesThatCollideWithRunningJobs)
{
	SyntheticArchive a(shopEntries());

	prepareDependencies(a.archive);
	struct Case
	{
		std::vector<int> running;	/* jobs of the working slots */
		int			finishedSlotEntry;	/* a slot with a reply, not working: 0 for none */
		std::vector<int> ready;
		int			picked;		/* 0: none */
	}			cases[] = {
		{{8}, 0, {9, 10}, 9},	/* indexes on one table run together */
		{{10}, 0, {11, 13}, 13},	/* two keys on one referenced table do not */
		{{10}, 0, {11}, 0},
		{{}, 0, {11, 10}, 11},
		{{8, 11}, 0, {10, 12, 9}, 12},
		{{}, 10, {11}, 11},		/* a finished job locks nothing */
	};

	for (const Case &c : cases)
	{
		WorkerSlot	slots[3] = {};
		ParallelWorkSet set = {3, slots, nullptr};
		TocItem		ready;

		for (WorkerSlot &s : slots)
			s.status = WRKR_IDLE;
		for (size_t i = 0; i < c.running.size(); i++)
		{
			slots[i].status = WRKR_WORKING;
			slots[i].jobEntry = a.entry(c.running[i]);
		}
		if (c.finishedSlotEntry != 0)
		{
			slots[2].status = WRKR_FINISHED;
			slots[2].jobEntry = a.entry(c.finishedSlotEntry);
		}
		initReadyList(&ready);
		for (int id : c.ready)
			appendToReadyList(&ready, a.entry(id));
		TocItem    *picked = pickNextEntry(a.archive, &ready, &set);

		EXPECT_EQ(picked != nullptr ? picked->dumpId : 0, c.picked);
		/* the pick stays in the list until it is dispatched */
		while (ready.readyNext != &ready)
			removeFromReadyList(ready.readyNext);
	}
}

/* ---- Whole phases with worker threads ---- */

struct JobLog
{
	std::mutex	lock;
	std::condition_variable changed;
	std::vector<std::string> events;	/* "start N" and "end N" in order */
	std::set<int> running;
	std::set<int> started;
	std::vector<std::pair<int, int>> overlaps;	/* pairs of jobs that ran at once */

	void		start(int id)
	{
		std::lock_guard<std::mutex> g(lock);

		for (int other : running)
			overlaps.emplace_back(std::min(id, other), std::max(id, other));
		running.insert(id);
		started.insert(id);
		events.push_back("start " + std::to_string(id));
		changed.notify_all();
	}
	void		end(int id)
	{
		std::lock_guard<std::mutex> g(lock);

		running.erase(id);
		events.push_back("end " + std::to_string(id));
		changed.notify_all();
	}
	/* Waits (bounded) until the other job has started; whether it did. */
	bool		awaitStart(int other)
	{
		std::unique_lock<std::mutex> g(lock);

		return changed.wait_for(g, std::chrono::milliseconds(vq_test_scaled_ms(30000)),
								[&] { return started.count(other) > 0; });
	}
	size_t		position(const std::string &event)
	{
		for (size_t i = 0; i < events.size(); i++)
			if (events[i] == event)
				return i;
		return events.size();
	}
};

TEST(ParallelRestore, JobsRunByDependenciesAndLocks)
{
	SyntheticArchive a(shopEntries());
	JobLog		log;
	bool		indexesMet = true;

	jobRoutine = [&](ArchiveState *, TocItem *entry) {
		log.start(entry->dumpId);
		/* The two indexes of t wait for each other: they must run at the same time. */
		if (entry->dumpId == 8 || entry->dumpId == 9)
			indexesMet = log.awaitStart(entry->dumpId == 8 ? 9 : 8) && indexesMet;
		log.end(entry->dumpId);
		return okReply(entry, entry->dumpId == 12 ? WORKER_IGNORED_ERRORS : WORKER_OK);
	};
	restoreEarlyEntries(a.archive);
	ParallelWorkSet *set = startParallelWorkers(a.archive, a.archive->restoreSettings);
	TocItem		pending;

	initReadyList(&pending);
	restoreEntriesInParallel(a.archive, set, &pending);
	endParallelWorkers(a.archive, set);
	jobRoutine = nullptr;

	EXPECT_TRUE(indexesMet);
	/* The pre-data entries and the comment before the data ran on the leader; the unwanted index not at all. */
	EXPECT_EQ(log.started, (std::set<int> {5, 6, 7, 8, 9, 10, 11, 12, 13, 15}));
	EXPECT_EQ(pending.readyNext, &pending) << "nothing is left for the late phase";
	for (int index : {8, 9, 10, 11})
		EXPECT_LT(log.position("end 5"), log.position("start " + std::to_string(index))) << index;
	EXPECT_LT(log.position("end 6"), log.position("start 12"));
	EXPECT_LT(log.position("end 8"), log.position("start 13"));
	for (const auto &pair : log.overlaps)
	{
		EXPECT_FALSE(pair.first == 10 && pair.second == 11) << "the two keys ran at once";
		EXPECT_FALSE((pair.first == 8 || pair.first == 9) && (pair.second == 10 || pair.second == 11))
			<< pair.first << " beside " << pair.second;
	}
	EXPECT_EQ(std::count(log.overlaps.begin(), log.overlaps.end(), std::make_pair(8, 9)), 1);
	/* A job's ignored errors arrive with its reply and are counted once. */
	EXPECT_EQ(a.archive->errorCount, 0);
	std::string script;
	{
		FILE	   *f = fopen((a.dir + "/restore.sql").c_str(), "r");
		char		buf[4096];
		size_t		n;

		resumeRestoreOutput(a.archive, SavedOutput{stdout, false});
		while (f != nullptr && (n = fread(buf, 1, sizeof(buf), f)) > 0)
			script.append(buf, n);
		if (f != nullptr)
			fclose(f);
	}
	EXPECT_NE(script.find("-- TABLE t\n"), std::string::npos);
	EXPECT_NE(script.find("-- COMMENT TABLE t\n"), std::string::npos);
	EXPECT_EQ(script.find("INDEX"), std::string::npos) << "post-data ran in the workers";
}

TEST(ParallelRestore, StatusesOfFinishedJobs)
{
	/* The table-created and failed-table statuses act on the table's data; errors are counted once. */
	struct Case
	{
		int			status;
		bool		dataCreated;
		int			dataWanted;
		int			errorCount;
	}			cases[] = {
		{WORKER_OK, false, REQ_SCHEMA | REQ_DATA, 0},
		{WORKER_CREATE_DONE, true, REQ_SCHEMA | REQ_DATA, 0},
		{WORKER_INHIBIT_DATA, false, 0, 1},
		{WORKER_IGNORED_ERRORS, false, REQ_SCHEMA | REQ_DATA, 0},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.status);
		SyntheticArchive a({{1, "TABLE", "t", SECTION_PRE_DATA, {}}, {2, "TABLE DATA", "t", SECTION_DATA, {1}}});
		WorkerSlot	slot = {};
		ParallelWorkSet set = {1, &slot, nullptr};
		TocItem		ready;

		prepareDependencies(a.archive);
		initReadyList(&ready);
		slot.jobEntry = a.entry(1);
		finishRestoreJob(a.archive, &ready, 0, c.status, &set);
		EXPECT_EQ(a.entry(2)->tableCreated, c.dataCreated);
		EXPECT_EQ(a.entry(2)->wantedParts, c.dataWanted);
		EXPECT_EQ(a.archive->errorCount, c.errorCount);
		EXPECT_EQ(a.entry(2)->unmetDependencies, 0);
	}
}

int
countEntries(const char *dir)
{
	int			n = 0;
	DIR		   *d = opendir(dir);

	while (d != nullptr && readdir(d) != nullptr)
		n++;
	if (d != nullptr)
		closedir(d);
	return n;
}

/*
 * The threads listed once the joined workers have left the kernel's list:
 * a joined thread may still be listed for a moment after the join
 * returns, so the count is read again until it reaches `expected` or a
 * generous bound passes.
 */
int
threadsAfterJoin(int expected)
{
	auto		deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(vq_test_scaled_ms(10000));
	int			n = countEntries("/proc/self/task");

	while (n != expected && std::chrono::steady_clock::now() < deadline)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
		n = countEntries("/proc/self/task");
	}
	return n;
}

TEST(ParallelWorkers, OneJobMakesNoThreadOrChannel)
{
	SyntheticArchive a(shopEntries(), 1);
	int			threads = countEntries("/proc/self/task");
	int			fds = countEntries("/proc/self/fd");
	ParallelWorkSet *set = startParallelWorkers(a.archive, a.archive->restoreSettings);

	EXPECT_EQ(set->workerCount, 1);
	EXPECT_EQ(set->slots, nullptr);
	EXPECT_EQ(countEntries("/proc/self/task"), threads);
	EXPECT_EQ(countEntries("/proc/self/fd"), fds);
	EXPECT_EQ(findIdleWorker(set), -1);
	waitForAllWorkersIdle(a.archive, set);
	endParallelWorkers(a.archive, set);
	EXPECT_EQ(countEntries("/proc/self/task"), threads);
}

TEST(ParallelWorkers, RepliesLongerThanTheFirstBufferAreReadWhole)
{
	SyntheticArchive a(shopEntries(), 2);
	std::string padding(300, 'x');

	jobRoutine = [&](ArchiveState *, TocItem *entry) {
		std::string text = "OK RESTORE " + std::to_string(entry->dumpId) + " 0 0 " + padding;

		return strdup(text.c_str());
	};
	int			threads = countEntries("/proc/self/task");
	ParallelWorkSet *set = startParallelWorkers(a.archive, a.archive->restoreSettings);

	EXPECT_EQ(countEntries("/proc/self/task"), threads + 2);
	for (int id : {5, 6})
	{
		dispatchJob(a.archive, set, a.entry(id), ACT_RESTORE);
	}
	EXPECT_EQ(findIdleWorker(set), -1);
	while (!allWorkersIdle(set))
	{
		int			result = -1;

		if (reapWorkerStatus(set, &result) < 0)
			handleWorkerReply(a.archive, set, true);
		else
			EXPECT_EQ(result, 0);
	}
	endParallelWorkers(a.archive, set);
	jobRoutine = nullptr;
	EXPECT_EQ(threadsAfterJoin(threads), threads);
	for (int id : {5, 6})
		EXPECT_EQ(repliesSeen[id], "OK RESTORE " + std::to_string(id) + " 0 0 " + padding);
}

/* ---- Failures: each ends the process ---- */

/* Dispatches one job to a fresh set of two workers and waits for the replies. */
void
runOneJob(std::function<char *(ArchiveState *, TocItem *)> routine, bool leaderFails = false)
{
	static SyntheticArchive *a = new SyntheticArchive(shopEntries(), 2);

	/* The run ends the process, so the archive's directory goes at its exit. */
	static const bool removedAtExit = std::atexit([] { a->removeDirectory(); }) == 0;

	ASSERT_TRUE(removedAtExit);
	toolProgramName = "vq_restore";
	init_parallel_support();
	closeArchiveAtExit(a->archive);
	jobRoutine = routine;
	ParallelWorkSet *set = startParallelWorkers(a->archive, a->archive->restoreSettings);

	dispatchJob(a->archive, set, a->entry(5), ACT_RESTORE);
	if (leaderFails)
		reportToolFailure(nullptr, "the leader fails\n");
	for (;;)
		handleWorkerReply(a->archive, set, true);
}

std::string
exactly(const std::string &text)
{
	return "^" + vq_test_regex_literal(text) + "$";
}

TEST(ParallelWorkersDeathTest, FailuresEndTheRunWithOneMessage)
{
	ScopedDeathTestStyle style("threadsafe");
	struct Case
	{
		const char *name;
		std::function<char *(ArchiveState *, TocItem *)> routine;
		bool		leaderFails;
		const char *message;
	}			cases[] = {
		/* A worker's failure is sent over and printed by the leader alone. */
		{"forwarded", [](ArchiveState *, TocItem *) -> char * {
				reportToolFailure("custom archiver", "could not read from input file: %s\n", "end of file");
			}, false, "vq_restore: [parallel archiver] could not read from input file: end of file\n"},
		/* A worker ended without a reply (exit on error) closes its channel. */
		{"no reply", [](ArchiveState *, TocItem *) -> char * { exit_nicely(1); }, false,
		 "vq_restore: [parallel archiver] a worker process died unexpectedly\n"},
		/* The terminate flag stops a worker at its next check. */
		{"terminate", [](ArchiveState *clone, TocItem *) -> char * {
				requestWorkerTermination();
				for (;;)
					checkWorkerAbort(clone);
			}, false, "vq_restore: [parallel archiver] worker is terminating\n"},
		/* A worker's reply that is neither OK nor ERROR. */
		{"garbage", [](ArchiveState *, TocItem *) -> char * { return strdup("HELLO"); }, false,
		 "vq_restore: [parallel archiver] invalid message received from worker: HELLO\n"},
		/*
		 * A leader failure stops a worker that would otherwise go on for
		 * ever; what the worker says from then on is not printed.
		 */
		{"leader fails", [](ArchiveState *clone, TocItem *) -> char * {
				while (!workerMessagesSilenced())
					std::this_thread::yield();
				reportToolMessage("archiver", "the worker goes on\n");
				for (;;)
					checkWorkerAbort(clone);
			}, true, "vq_restore: the leader fails\n"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_EXIT(runOneJob(c.routine, c.leaderFails), ::testing::ExitedWithCode(1), exactly(c.message));
	}
}

}							/* namespace */
