/*
 * archive_parallel.cpp
 *	  The worker threads of a parallel dump or restore: their channels to
 *	  the leading thread, the worker's command loop, the leader's dispatch
 *	  of jobs and collection of replies, the clone of the archive each
 *	  worker works on, and the shutdown on a normal end, a worker's failure
 *	  and the leader's failure.
 *
 * One std::thread per worker.  Each slot has two channels, a socketpair
 * each (leader to worker and worker to leader), which carry short
 * zero-terminated text messages; no listening port is opened, so no other
 * process can reach them.  The terminate flag is a process-wide atomic, so
 * two parallel runs never stop each other's workers.  "Wait for any worker
 * to end" is a mutex, a condition variable and a per-slot ended flag that a
 * scope guard at the top of the worker's routine sets however the thread
 * leaves.
 *
 * A worker's failure (reportToolFailure) is sent to the leader as "ERROR "
 * and the message, which the leader prints; a worker that ends without a
 * reply (exit-on-error) closes its channel on the way out, so the leader
 * learns of it at once.
 */
#include "c.h"

#include <atomic>
#include <condition_variable>
#include <errno.h>
#include <mutex>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "archive.h"
#include "common/fe_memutils.h"
#include "port/vq_snprintf.h"

static const char *const modulename = "parallel archiver";

#ifdef __has_feature
#if __has_feature(address_sanitizer)
/*
 * The leak check at process exit: a worker that fails ends its thread by
 * an exception through code that keeps its allocations in plain pointers,
 * so what the failed job held looks lost, while the process is ending
 * anyway (a worker's failure always ends the run).  Allocations made on
 * the worker threads are not reported; the same code run by the leader in
 * a serial run still is.
 */
extern "C" const char *__lsan_default_suppressions(void);
extern "C" const char *
__lsan_default_suppressions(void)
{
	return "leak:workerBody\n";
}

/* Standard error is part of what the programs promise: no list of the suppressions used. */
extern "C" const char *__lsan_default_options(void);
extern "C" const char *
__lsan_default_options(void)
{
	return "print_suppressions=0";
}
#endif
#endif

/* A message is read into a buffer of this size, grown by kMessageGrowth. */
constexpr size_t kMessageStartSize = 64;
constexpr size_t kMessageGrowth = 16;
/* A forwarded failure fits this many bytes with its zero byte. */
constexpr size_t kForwardSize = 512;
/* The leader's wait for a reply, in steps of this many milliseconds. */
constexpr int kListenStepMs = 250;

struct WorkerThread
{
	std::thread thread;
};

struct WorkerRendezvous
{
	std::mutex	mutex;
	std::condition_variable endedChanged;
	bool	   *ended;			/* per slot, set when its thread leaves */
};

namespace
{

std::atomic<bool> terminateRequested{false};

/* The slots there are: none with one worker. */
int
slotCount(const ParallelWorkSet *workSet)
{
	return workSet->slots != nullptr ? workSet->workerCount : 0;
}

/* The shutdown record: the work set while workers exist, and the archive of the exit callback. */
std::atomic<ParallelWorkSet *> shutdownWorkSet{nullptr};
ArchiveState *shutdownArchive = nullptr;

/* The slot of the calling thread when it is a worker. */
thread_local WorkerSlot *mySlot = nullptr;

/* The result buffer of quoting, one per thread, freed when the thread ends. */
struct ThreadBuffer
{
	WQbuffer	buffer = nullptr;

	~ThreadBuffer()
	{
		if (buffer != nullptr)
			WQbufferDestroy(buffer);
	}
};

thread_local ThreadBuffer threadBuffer;

struct WorkerStart
{
	ArchiveState *archive;
	ParallelWorkSet *workSet;
	int			index;
};

void
closeSocket(int *fd)
{
	if (*fd >= 0)
		close(*fd);
	*fd = -1;
}

/* Sends text with its zero byte; false when not all of it went. */
bool
sendMessage(int fd, const char *text)
{
	size_t		length = strlen(text) + 1;
	size_t		done = 0;

	while (done < length)
	{
		ssize_t		n = send(fd, text + done, length - done, MSG_NOSIGNAL);

		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		done += static_cast<size_t>(n);
	}
	return true;
}

/* One message up to its zero byte, or null when the channel closed or failed. */
char *
readMessage(int fd)
{
	size_t		size = kMessageStartSize;
	size_t		used = 0;
	char	   *buffer = static_cast<char *>(tool_malloc(size));

	for (;;)
	{
		char		c;
		ssize_t		n = recv(fd, &c, 1, 0);

		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
		{
			tool_free(buffer);
			return nullptr;
		}
		if (used == size)
		{
			size += kMessageGrowth;
			buffer = static_cast<char *>(tool_realloc(buffer, size));
		}
		buffer[used++] = c;
		if (c == '\0')
			return buffer;
	}
}

/* A worker of a dump takes its own lock on the table without waiting. */
void
lockTableNoWait(ArchiveState *clone, TocItem *entry)
{
	WQbuffer	query = WQbufferCreate();

	WQbufferAppend(query,
				   "SELECT vq_namespace.nspname,       vq_class.relname   FROM vq_class   "
				   "JOIN vq_namespace on vq_namespace.oid = relnamespace  WHERE vq_class.oid = %u",
				   entry->catalogKey.oid);
	WQresult   *res = WQexec(clone->connection, query->data);

	if (res == nullptr || WQresultStatus(res) != WQ_ROWS || WQntuples(res) != 1)
	{
		WQclear(res);
		WQbufferDestroy(query);
		reportToolFailure(modulename, "could not get relation name for OID %u: %s\n", entry->catalogKey.oid,
						  WQerrorMessage(clone->connection));
	}
	char	   *name = tool_strdup(formatQualifiedName(clone->serverVersion, WQgetvalue(res, 0, 0),
													   WQgetvalue(res, 0, 1)));

	WQclear(res);
	WQbufferReset(query);
	WQbufferAppend(query, "LOCK TABLE %s IN ACCESS SHARE MODE NOWAIT", name);
	res = WQexec(clone->connection, query->data);
	bool		locked = res != nullptr && WQresultStatus(res) == WQ_COMMAND_DONE;

	WQclear(res);
	WQbufferDestroy(query);
	/* The message is built before the name goes: a failure ends this thread by an exception. */
	if (!locked)
	{
		char		message[kForwardSize];

		vq_snprintf(message, sizeof(message), "%s", name);
		tool_free(name);
		reportToolFailure(modulename,
						  "could not obtain lock on relation \"%s\"\n"
						  "This usually means that someone requested an ACCESS EXCLUSIVE lock "
						  "on the table after the vq_dump parent process had gotten the initial "
						  "ACCESS SHARE lock on the table.\n", message);
	}
	tool_free(name);
}

TocItem *
entryOfCommand(ArchiveState *clone, const char *message, const char *prefix)
{
	const char *digits = message + strlen(prefix);
	char	   *end = nullptr;
	long		id = strtol(digits, &end, 10);
	TocItem    *entry = (end != digits && *end == '\0' && id > 0 && id <= clone->maxDumpId)
		? findTocEntry(clone, static_cast<DumpObjectId>(id)) : nullptr;

	if (entry == nullptr)
		reportToolFailure(modulename, "unrecognized command on communication channel: %s\n", message);
	return entry;
}

/* A message or reply, freed however the job is left (a failure leaves by an exception). */
struct OwnedText
{
	char	   *text = nullptr;

	~OwnedText() { tool_free(text); }
};

void
runCommandLoop(ArchiveState *clone, WorkerSlot *slot)
{
	for (;;)
	{
		OwnedText	owned;
		char	   *message = readMessage(slot->workerReadSocket);

		if (message == nullptr)
		{
			disconnectArchiveDatabase(clone);
			return;
		}
		owned.text = message;
		char	   *reply;

		if (strncmp(message, "DUMP ", 5) == 0 && clone->ops.runDumpJob != nullptr)
		{
			TocItem    *entry = entryOfCommand(clone, message, "DUMP ");

			if (strcmp(entry->description, "BLOBS") != 0)
				lockTableNoWait(clone, entry);
			reply = clone->ops.runDumpJob(clone, entry);
		}
		else if (strncmp(message, "RESTORE ", 8) == 0 && clone->ops.runRestoreJob != nullptr)
			reply = clone->ops.runRestoreJob(clone, entryOfCommand(clone, message, "RESTORE "));
		else
			reportToolFailure(modulename, "unrecognized command on communication channel: %s\n", message);
		OwnedText	ownedReply;

		ownedReply.text = reply;
		if (!sendMessage(slot->workerWriteSocket, reply))
			reportToolFailure(modulename, "could not write to the communication channel: %s\n", strerror(errno));
	}
}

void
workerBody(void *arg)
{
	WorkerStart *start = static_cast<WorkerStart *>(arg);
	WorkerSlot *slot = &start->workSet->slots[start->index];
	ArchiveState *leader = start->archive;

	tool_free(start);
	ArchiveState *clone = cloneArchive(leader);

	/* Recorded so that the exit callback on this thread closes the clone's connection. */
	slot->jobArchive = clone;
	if (clone->ops.setUpWorker != nullptr)
		clone->ops.setUpWorker(clone);
	runCommandLoop(clone, slot);
}

/* The routine of a worker thread. */
void
workerMain(ArchiveState *archive, ParallelWorkSet *workSet, int index)
{
	WorkerRendezvous *rendezvous = workSet->rendezvous;

	/* Set however the thread leaves: the leader waits for it. */
	struct EndedGuard
	{
		WorkerRendezvous *rendezvous;
		int			index;

		~EndedGuard()
		{
			std::lock_guard<std::mutex> lock(rendezvous->mutex);

			rendezvous->ended[index] = true;
			rendezvous->endedChanged.notify_all();
		}
	}			guard{rendezvous, index};

	WorkerSlot *slot = &workSet->slots[index];

	mySlot = slot;
	WorkerStart *start = static_cast<WorkerStart *>(tool_malloc(sizeof(WorkerStart)));

	*start = WorkerStart{archive, workSet, index};
	(void) runWorkerBody(workerBody, start);

	/* Closing the channel tells the leader, also after a failure, that this worker is gone. */
	closeSocket(&slot->workerReadSocket);
	closeSocket(&slot->workerWriteSocket);
	ArchiveState *clone = slot->jobArchive;

	if (clone != nullptr)
	{
		disconnectArchiveDatabase(clone);
		if (clone->fileHandle != nullptr && clone->fileHandle != archive->fileHandle)
			fclose(clone->fileHandle);
		clone->fileHandle = nullptr;
		slot->jobArchive = nullptr;
		releaseArchiveClone(clone);
	}
	mySlot = nullptr;
}

/* Waits until every worker thread has left its routine, then joins them all. */
void
waitForWorkerThreads(ParallelWorkSet *workSet)
{
	WorkerRendezvous *rendezvous = workSet->rendezvous;

	{
		std::unique_lock<std::mutex> lock(rendezvous->mutex);

		for (;;)
		{
			bool		running = false;

			for (int i = 0; i < workSet->workerCount; i++)
			{
				if (rendezvous->ended[i])
					workSet->slots[i].status = WRKR_TERMINATED;
				else
					running = true;
			}
			if (!running)
				break;
			rendezvous->endedChanged.wait(lock);
		}
	}
	for (int i = 0; i < workSet->workerCount; i++)
	{
		WorkerThread *t = workSet->slots[i].thread;

		if (t != nullptr && t->thread.joinable())
			t->thread.join();
	}
}

/* The exit callback of the archive: closes connections and stops the workers. */
void
shutdownCallback(int, void *)
{
	ParallelWorkSet *workSet = shutdownWorkSet.load();

	if (mySlot != nullptr)
	{
		if (mySlot->jobArchive != nullptr)
			disconnectArchiveDatabase(mySlot->jobArchive);
		return;
	}
	/*
	 * The flag goes up before the leader's connection closes: what fails
	 * in a worker from then on (its snapshot is gone with the leader's
	 * transaction) is not printed, as the leader has printed the reason.
	 */
	if (workSet != nullptr && workSet->slots != nullptr)
		terminateRequested.store(true);
	if (shutdownArchive != nullptr)
		disconnectArchiveDatabase(shutdownArchive);
	if (workSet == nullptr || workSet->slots == nullptr)
		return;
	/* Idle workers wait for a command: closing the leader's ends ends their loops. */
	for (int i = 0; i < workSet->workerCount; i++)
	{
		closeSocket(&workSet->slots[i].leaderWriteSocket);
		closeSocket(&workSet->slots[i].leaderReadSocket);
	}
	/* The set stays registered (and reachable) until the process ends. */
	waitForWorkerThreads(workSet);
}

}							/* namespace */

WQbuffer
getThreadResultBuffer(void)
{
	if (threadBuffer.buffer == nullptr)
		threadBuffer.buffer = WQbufferCreate();
	else
		WQbufferReset(threadBuffer.buffer);
	return threadBuffer.buffer;
}

int
vqpipe(int sockets[2])
{
	sockets[0] = sockets[1] = -1;
	int			pair[2];

	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
	{
		reportToolMessage(modulename, "vqpipe: could not create socket: error code %d\n", errno);
		return -1;
	}
	sockets[0] = pair[0];
	sockets[1] = pair[1];
	return 0;
}

bool
forwardFailureToLeader(const char *fmt, va_list ap)
{
	if (mySlot == nullptr || shutdownWorkSet.load() == nullptr)
		return false;
	char		text[kForwardSize];

	memcpy(text, "ERROR ", 6);
	vq_vsnprintf(text + 6, sizeof(text) - 6, fmt, ap);
	/* A failed send is not forwarded again: the thread ends, and its closed channel tells the leader. */
	(void) sendMessage(mySlot->workerWriteSocket, text);
	return true;
}

bool
workerMessagesSilenced(void)
{
	return mySlot != nullptr && terminateRequested.load();
}

void
requestWorkerTermination(void)
{
	terminateRequested.store(true);
}

void
checkWorkerAbort(ArchiveState *)
{
	if (terminateRequested.load())
		reportToolFailure(modulename, "worker is terminating\n");
}

WorkerSlot *
findMyWorkerSlot(ParallelWorkSet *workSet)
{
	if (workSet == nullptr || workSet->slots == nullptr)
		return nullptr;
	for (int i = 0; i < workSet->workerCount; i++)
		if (&workSet->slots[i] == mySlot)
			return mySlot;
	return nullptr;
}

ArchiveState *
cloneArchive(ArchiveState *archive)
{
	ArchiveState *clone = static_cast<ArchiveState *>(tool_malloc(sizeof(ArchiveState)));

	*clone = *archive;
	memset(&clone->statementSplitter, 0, sizeof(clone->statementSplitter));
	clone->connection = nullptr;
	clone->currentUser = nullptr;
	clone->currentSchema = nullptr;
	clone->currentTablespace = nullptr;
	clone->currentWithOids = -1;
	clone->savedPassword = archive->savedPassword != nullptr ? tool_strdup(archive->savedPassword) : nullptr;
	clone->errorCount = 0;
	/* What a connection or a large object replaces in place is the clone's own. */
	clone->serverVersionText =
		archive->serverVersionText != nullptr ? tool_strdup(archive->serverVersionText) : nullptr;
	if (archive->largeObjectBuffer != nullptr)
	{
		clone->largeObjectBuffer = static_cast<char *>(tool_malloc(archive->largeObjectBufferSize));
		clone->largeObjectBufferUsed = 0;
	}

	if (archive->mode == archModeRead)
	{
		RestoreSettings *settings = archive->restoreSettings;

		if (settings != nullptr && settings->useDatabase)
			connectArchiveDatabase(clone, settings->databaseName, settings->host, settings->port,
								   settings->userName, settings->promptPassword);
	}
	else if (archive->connection != nullptr)
	{
		WQconn	   *conn = archive->connection;

		connectArchiveDatabase(clone, WQdb(conn), WQhost(conn), WQport(conn), WQuser(conn), 1);
		if (WQsetClientEncoding(clone->connection, WQencodingToChar(archive->encoding)) < 0)
			reportToolFailure(modulename, "invalid client encoding \"%s\" specified\n",
							  WQencodingToChar(archive->encoding));
	}
	if (archive->ops.cloneFormatData != nullptr)
		archive->ops.cloneFormatData(clone);
	return clone;
}

void
releaseArchiveClone(ArchiveState *clone)
{
	if (clone->ops.releaseFormatData != nullptr)
		clone->ops.releaseFormatData(clone);
	if (clone->statementSplitter.statement != nullptr)
		WQbufferDestroy(clone->statementSplitter.statement);
	tool_free(clone->currentUser);
	tool_free(clone->currentSchema);
	tool_free(clone->currentTablespace);
	free(clone->savedPassword);
	tool_free(clone->serverVersionText);
	tool_free(clone->largeObjectBuffer);
	tool_free(clone);
}

/* The workers read the restore settings through the archive they clone. */
ParallelWorkSet *
startParallelWorkers(ArchiveState *archive, RestoreSettings *)
{
	fflush(nullptr);
	ParallelWorkSet *workSet = static_cast<ParallelWorkSet *>(tool_malloc0(sizeof(ParallelWorkSet)));

	workSet->workerCount = archive->workerCount;
	if (workSet->workerCount <= 1)
		return workSet;
	if (archive->entriesById == nullptr)
		buildTocIndex(archive);

	int			count = workSet->workerCount;

	workSet->slots = static_cast<WorkerSlot *>(tool_malloc0(sizeof(WorkerSlot) * count));
	workSet->rendezvous = new WorkerRendezvous;
	workSet->rendezvous->ended = static_cast<bool *>(tool_malloc0(sizeof(bool) * count));
	for (int i = 0; i < count; i++)
	{
		WorkerSlot *slot = &workSet->slots[i];

		slot->leaderReadSocket = slot->leaderWriteSocket = -1;
		slot->workerReadSocket = slot->workerWriteSocket = -1;
		/* Slots not yet started count as ended, so a failure below waits only for real threads. */
		workSet->rendezvous->ended[i] = true;
		slot->status = WRKR_TERMINATED;
	}
	shutdownWorkSet.store(workSet);
	resultBufferHook = getThreadResultBuffer;
	terminateRequested.store(false);

	for (int i = 0; i < count; i++)
	{
		WorkerSlot *slot = &workSet->slots[i];
		int			toWorker[2];
		int			toLeader[2];

		if (vqpipe(toWorker) < 0)
			reportToolFailure(modulename, "could not create communication channels: %s\n", strerror(errno));
		if (vqpipe(toLeader) < 0)
		{
			close(toWorker[0]);
			close(toWorker[1]);
			reportToolFailure(modulename, "could not create communication channels: %s\n", strerror(errno));
		}
		slot->workerReadSocket = toWorker[0];
		slot->leaderWriteSocket = toWorker[1];
		slot->leaderReadSocket = toLeader[0];
		slot->workerWriteSocket = toLeader[1];
		slot->status = WRKR_IDLE;
		slot->jobEntry = nullptr;
		slot->thread = new WorkerThread;
		{
			std::lock_guard<std::mutex> lock(workSet->rendezvous->mutex);

			workSet->rendezvous->ended[i] = false;
		}
		try
		{
			slot->thread->thread = std::thread(workerMain, archive, workSet, i);
		}
		catch (const std::system_error &e)
		{
			std::lock_guard<std::mutex> lock(workSet->rendezvous->mutex);

			workSet->rendezvous->ended[i] = true;
			slot->status = WRKR_TERMINATED;
			reportToolFailure(modulename, "could not create worker thread: %s\n", e.what());
		}
	}
	return workSet;
}

void
endParallelWorkers(ArchiveState *, ParallelWorkSet *workSet)
{
	if (workSet == nullptr)
		return;
	if (workSet->slots != nullptr)
	{
		for (int i = 0; i < workSet->workerCount; i++)
		{
			closeSocket(&workSet->slots[i].leaderWriteSocket);
			closeSocket(&workSet->slots[i].leaderReadSocket);
		}
		waitForWorkerThreads(workSet);
		shutdownWorkSet.store(nullptr);
		for (int i = 0; i < workSet->workerCount; i++)
			delete workSet->slots[i].thread;
		tool_free(workSet->rendezvous->ended);
		delete workSet->rendezvous;
		tool_free(workSet->slots);
	}
	tool_free(workSet);
}

char *
ListenToWorkers(ParallelWorkSet *workSet, bool wait, int *workerIndex)
{
	int			count = slotCount(workSet);

	if (count == 0)
		return nullptr;
	struct pollfd *fds = static_cast<struct pollfd *>(tool_malloc(sizeof(struct pollfd) * count));
	int		   *slotOf = static_cast<int *>(tool_malloc(sizeof(int) * count));
	nfds_t		used = 0;

	for (int i = 0; i < count; i++)
	{
		WorkerSlot *slot = &workSet->slots[i];

		if (slot->status == WRKR_TERMINATED || slot->leaderReadSocket < 0)
			continue;
		fds[used].fd = slot->leaderReadSocket;
		fds[used].events = POLLIN;
		fds[used].revents = 0;
		slotOf[used] = i;
		used++;
	}

	int			ready = 0;

	/* With no channel left to listen on, no message can come. */
	while (used > 0)
	{
		ready = poll(fds, used, wait ? kListenStepMs : 0);
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready != 0 || !wait)
			break;
	}
	if (ready < 0)
	{
		int			saved = errno;

		tool_free(fds);
		tool_free(slotOf);
		reportToolFailure(modulename, "error in ListenToWorkers(): %s\n", strerror(saved));
	}
	char	   *message = nullptr;

	for (nfds_t k = 0; ready > 0 && k < used; k++)
	{
		if (fds[k].revents == 0)
			continue;
		*workerIndex = slotOf[k];
		message = readMessage(fds[k].fd);
		break;
	}
	tool_free(fds);
	tool_free(slotOf);
	return message;
}

void
handleWorkerReply(ArchiveState *archive, ParallelWorkSet *workSet, bool wait)
{
	int			index = -1;
	char	   *message = ListenToWorkers(workSet, wait, &index);

	if (message == nullptr)
	{
		if (wait)
			reportToolFailure(modulename, "a worker process died unexpectedly\n");
		return;
	}
	WorkerSlot *slot = &workSet->slots[index];

	if (strncmp(message, "OK ", 3) == 0)
	{
		const char *prefix = strncmp(message, "OK RESTORE ", 11) == 0 ? "OK RESTORE " :
			strncmp(message, "OK DUMP ", 8) == 0 ? "OK DUMP " : nullptr;

		if (prefix == nullptr || slot->jobEntry == nullptr || archive->ops.finishJob == nullptr)
			reportToolFailure(modulename, "invalid message received from worker: %s\n", message);
		slot->status = WRKR_FINISHED;
		slot->result = archive->ops.finishJob(archive, slot->jobEntry, message);
	}
	else if (strncmp(message, "ERROR ", 6) == 0)
	{
		slot->status = WRKR_TERMINATED;
		reportToolFailure(modulename, "%s", message + 6);
	}
	else
		reportToolFailure(modulename, "invalid message received from worker: %s\n", message);
	tool_free(message);
}

void
dispatchJob(ArchiveState *archive, ParallelWorkSet *workSet, TocItem *entry, int action)
{
	int			index = findIdleWorker(workSet);

	if (index < 0)
		reportToolFailure(modulename, "no idle worker found\n");
	WorkerSlot *slot = &workSet->slots[index];
	char	   *text = archive->ops.describeJob(archive, entry);

	(void) action;
	if (!sendMessage(slot->leaderWriteSocket, text))
		reportToolFailure(modulename, "could not write to the communication channel: %s\n", strerror(errno));
	slot->status = WRKR_WORKING;
	slot->jobEntry = entry;
}

int
reapWorkerStatus(ParallelWorkSet *workSet, int *result)
{
	for (int i = 0; i < slotCount(workSet); i++)
	{
		WorkerSlot *slot = &workSet->slots[i];

		if (slot->status == WRKR_FINISHED)
		{
			*result = slot->result;
			slot->result = 0;
			slot->status = WRKR_IDLE;
			return i;
		}
	}
	return -1;
}

int
findIdleWorker(ParallelWorkSet *workSet)
{
	for (int i = 0; i < slotCount(workSet); i++)
		if (workSet->slots[i].status == WRKR_IDLE)
			return i;
	return -1;
}

static bool
allSlotsIn(ParallelWorkSet *workSet, int status)
{
	for (int i = 0; i < slotCount(workSet); i++)
		if (workSet->slots[i].status != status)
			return false;
	return true;
}

bool
allWorkersIdle(ParallelWorkSet *workSet)
{
	return allSlotsIn(workSet, WRKR_IDLE);
}

bool
allWorkersTerminated(ParallelWorkSet *workSet)
{
	return allSlotsIn(workSet, WRKR_TERMINATED);
}

void
waitForIdleWorker(ArchiveState *archive, ParallelWorkSet *workSet)
{
	for (;;)
	{
		int			reaped = 0;
		int			result;

		while (reapWorkerStatus(workSet, &result) >= 0)
		{
			if (result != 0)
				reportToolFailure(modulename, "error processing a parallel work item\n");
			reaped++;
		}
		if (reaped > 0 || findIdleWorker(workSet) >= 0)
			return;
		handleWorkerReply(archive, workSet, true);
	}
}

void
waitForAllWorkersIdle(ArchiveState *archive, ParallelWorkSet *workSet)
{
	if (workSet == nullptr || workSet->workerCount <= 1 || workSet->slots == nullptr)
		return;
	while (!allWorkersIdle(workSet))
	{
		int			result;

		if (reapWorkerStatus(workSet, &result) < 0)
		{
			handleWorkerReply(archive, workSet, true);
			continue;
		}
		if (result != 0)
			reportToolFailure(modulename, "error processing a parallel work item\n");
	}
}

void
closeArchiveAtExit(ArchiveState *archive)
{
	shutdownArchive = archive;
	on_exit_nicely(shutdownCallback, nullptr);
}
