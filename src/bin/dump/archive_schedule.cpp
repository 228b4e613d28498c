/*
 * archive_schedule.cpp
 *	  The scheduling of a parallel restore: the dependency graph of the
 *	  table of contents (unmet counts, the entries that depend on each one,
 *	  the tables a constraint, rule or trigger locks), the early phase on the
 *	  leader's connection, the parallel phase that hands ready entries to
 *	  workers without letting two colliding ones run at once, and the late
 *	  phase for whatever could not be scheduled.
 *
 * Only the leading thread runs this file; workers receive single entries
 * and return statuses.  Dependency IDs read from an archive are used only
 * within 1 to the highest dump ID: any other counts as an entry that is
 * not in the archive, which holds nothing back.
 */
#include "c.h"

#include <string.h>

#include "archive.h"
#include "common/fe_memutils.h"

static const char *const modulename = "archiver";

/* ---- The lists ---- */

void
initReadyList(TocItem *header)
{
	memset(header, 0, sizeof(TocItem));
	header->readyPrev = header;
	header->readyNext = header;
}

void
appendToReadyList(TocItem *header, TocItem *entry)
{
	entry->readyPrev = header->readyPrev;
	entry->readyNext = header;
	header->readyPrev->readyNext = entry;
	header->readyPrev = entry;
}

void
removeFromReadyList(TocItem *entry)
{
	entry->readyPrev->readyNext = entry->readyNext;
	entry->readyNext->readyPrev = entry->readyPrev;
	entry->readyPrev = nullptr;
	entry->readyNext = nullptr;
}

/* ---- The dependency graph ---- */

static bool
isDescription(const TocItem *entry, const char *desc)
{
	return strcmp(entry->description, desc) == 0;
}

/* The entry a dependency names, or null when the ID is not one of the archive's. */
static TocItem *
dependencyEntry(ArchiveState *archive, DumpObjectId id)
{
	if (id <= 0 || id > archive->maxDumpId)
		return nullptr;
	return findTocEntry(archive, id);
}

/* Older archives: the comments of large objects wait for the large objects. */
static void
linkBlobCommentsToBlobs(ArchiveState *archive)
{
	TocItem    *blobs = nullptr;
	TocItem    *comments = nullptr;

	for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
	{
		if (blobs == nullptr && isDescription(te, "BLOBS"))
			blobs = te;
		if (comments == nullptr && isDescription(te, "BLOB COMMENTS"))
			comments = te;
	}
	if (blobs == nullptr || comments == nullptr || comments->dependencyCount != 0)
		return;
	tool_free(comments->dependencies);
	comments->dependencies = static_cast<DumpObjectId *>(tool_malloc(sizeof(DumpObjectId)));
	comments->dependencies[0] = blobs->dumpId;
	comments->dependencyCount = 1;
	comments->unmetDependencies++;
}

static bool
takesLocks(const TocItem *entry)
{
	static const char *const kinds[] = {"CONSTRAINT", "CHECK CONSTRAINT", "FK CONSTRAINT", "RULE", "TRIGGER"};

	for (const char *kind : kinds)
		if (isDescription(entry, kind))
			return true;
	return false;
}

void
prepareDependencies(ArchiveState *archive)
{
	if (archive->entriesById == nullptr)
		buildTocIndex(archive);
	for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
	{
		te->unmetDependencies = te->dependencyCount;
		tool_free(te->dependents);
		te->dependents = nullptr;
		te->dependentCount = 0;
		te->readyPrev = nullptr;
		te->readyNext = nullptr;
	}

	/* Indexes, constraints and triggers wait for the table's data, not just the table. */
	for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
	{
		if (te->section != SECTION_POST_DATA)
			continue;
		for (int i = 0; i < te->dependencyCount; i++)
		{
			DumpObjectId old = te->dependencies[i];
			DumpObjectId data = tableDataIdOf(archive, old);

			if (data != 0 && data <= archive->maxDumpId)
			{
				te->dependencies[i] = data;
				logArchiveMessage(archive, 2, "transferring dependency %d -> %d to %d\n", te->dumpId, old, data);
			}
		}
	}

	if (archive->version < K_VERS_1_11)
		linkBlobCommentsToBlobs(archive);

	for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
		for (int i = 0; i < te->dependencyCount; i++)
		{
			TocItem    *dep = dependencyEntry(archive, te->dependencies[i]);

			if (dep != nullptr)
				dep->dependentCount++;
			else
				te->unmetDependencies--;
		}

	for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
	{
		if (te->dependentCount > 0)
			te->dependents = static_cast<DumpObjectId *>(tool_malloc(sizeof(DumpObjectId) * te->dependentCount));
		te->dependentCount = 0;
	}
	for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
		for (int i = 0; i < te->dependencyCount; i++)
		{
			TocItem    *dep = dependencyEntry(archive, te->dependencies[i]);

			if (dep != nullptr)
				dep->dependents[dep->dependentCount++] = te->dumpId;
		}

	for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
	{
		tool_free(te->lockTargets);
		te->lockTargets = nullptr;
		te->lockTargetCount = 0;
		if (te->dependencyCount == 0 || !takesLocks(te))
			continue;
		te->lockTargets = static_cast<DumpObjectId *>(tool_malloc(sizeof(DumpObjectId) * te->dependencyCount));
		for (int i = 0; i < te->dependencyCount; i++)
		{
			TocItem    *dep = dependencyEntry(archive, te->dependencies[i]);

			if (dep != nullptr && (isDescription(dep, "TABLE DATA") || isDescription(dep, "TABLE")))
				te->lockTargets[te->lockTargetCount++] = dep->dumpId;
		}
		if (te->lockTargetCount == 0)
		{
			tool_free(te->lockTargets);
			te->lockTargets = nullptr;
		}
	}
}

bool
hasLockConflict(const TocItem *a, const TocItem *b)
{
	for (int i = 0; i < a->lockTargetCount; i++)
		for (int j = 0; j < b->dependencyCount; j++)
			if (a->lockTargets[i] == b->dependencies[j])
				return true;
	return false;
}

void
reduceDependencies(ArchiveState *archive, TocItem *entry, TocItem *ready)
{
	logArchiveMessage(archive, 2, "reducing dependencies for %d\n", entry->dumpId);
	for (int i = 0; i < entry->dependentCount; i++)
	{
		TocItem    *other = findTocEntry(archive, entry->dependents[i]);

		if (other == nullptr)
			continue;
		other->unmetDependencies--;
		if (other->unmetDependencies == 0 && other->readyPrev != nullptr && ready != nullptr)
		{
			removeFromReadyList(other);
			appendToReadyList(ready, other);
		}
	}
}

/* ---- The three phases ---- */

void
restoreEarlyEntries(ArchiveState *archive)
{
	RestoreSettings *settings = archive->restoreSettings;
	bool		skipped = false;

	logArchiveMessage(archive, 2, "entering restore_toc_entries_prefork\n");
	prepareDependencies(archive);
	for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
	{
		if (te->section == SECTION_DATA || te->section == SECTION_POST_DATA)
		{
			skipped = true;
			continue;
		}
		if (te->section == SECTION_NONE && skipped)
			continue;
		logArchiveMessage(archive, 1, "processing item %d %s %s\n", te->dumpId, te->description, te->tag);
		(void) restoreTocEntry(archive, te, settings, false);
		reduceDependencies(archive, te, nullptr);
	}

	disconnectArchiveDatabase(archive);
	forgetSessionState(archive);
}

TocItem *
pickNextEntry(ArchiveState *archive, TocItem *ready, ParallelWorkSet *workSet)
{
	for (TocItem *te = ready->readyNext; te != ready; te = te->readyNext)
	{
		bool		conflict = false;

		for (int i = 0; i < workSet->workerCount && !conflict; i++)
		{
			const WorkerSlot *slot = &workSet->slots[i];

			if (slot->status != WRKR_WORKING || slot->jobEntry == nullptr)
				continue;
			conflict = hasLockConflict(te, slot->jobEntry) || hasLockConflict(slot->jobEntry, te);
		}
		if (!conflict)
			return te;
	}
	logArchiveMessage(archive, 2, "no item ready\n");
	return nullptr;
}

/*
 * A worker's job is done.  Errors the job ignored arrive with its reply,
 * which finishJob has already added to the count; they are not counted a
 * second time here.
 */
void
finishRestoreJob(ArchiveState *archive, TocItem *ready, int workerIndex, int status, ParallelWorkSet *workSet)
{
	TocItem    *entry = workSet->slots[workerIndex].jobEntry;

	if (entry == nullptr)
		reportToolFailure(modulename, "could not find slot of finished worker\n");
	logArchiveMessage(archive, 1, "finished item %d %s %s\n", entry->dumpId, entry->description, entry->tag);
	switch (status)
	{
		case WORKER_OK:
		case WORKER_IGNORED_ERRORS:
			break;
		case WORKER_CREATE_DONE:
			markTableCreated(archive, entry);
			break;
		case WORKER_INHIBIT_DATA:
			suppressDataOfFailedTable(archive, entry);
			archive->errorCount++;
			break;
		default:
			reportToolFailure(modulename, "worker process failed: exit code %d\n", status);
	}
	workSet->slots[workerIndex].jobEntry = nullptr;
	reduceDependencies(archive, entry, ready);
}

/* Reaps every finished worker; how many were. */
static int
collectFinishedJobs(ArchiveState *archive, TocItem *ready, ParallelWorkSet *workSet)
{
	int			reaped = 0;
	int			status;
	int			index;

	while ((index = reapWorkerStatus(workSet, &status)) >= 0)
	{
		finishRestoreJob(archive, ready, index, status, workSet);
		reaped++;
	}
	return reaped;
}

void
restoreEntriesInParallel(ArchiveState *archive, ParallelWorkSet *workSet, TocItem *pending)
{
	TocItem		ready;
	bool		skipped = false;

	logArchiveMessage(archive, 2, "entering restore_toc_entries_parallel\n");
	initReadyList(&ready);
	for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
	{
		if (te->section == SECTION_PRE_DATA)
			continue;
		if (te->section == SECTION_DATA || te->section == SECTION_POST_DATA)
			skipped = true;
		else if (!skipped)
			continue;
		appendToReadyList(te->unmetDependencies > 0 ? pending : &ready, te);
	}

	logArchiveMessage(archive, 1, "entering main parallel loop\n");
	for (;;)
	{
		TocItem    *next = pickNextEntry(archive, &ready, workSet);

		if (next == nullptr && allWorkersIdle(workSet))
			break;
		if (next != nullptr)
		{
			if ((next->wantedParts & (REQ_SCHEMA | REQ_DATA)) == 0 || isPrivilegeEntry(next))
			{
				logArchiveMessage(archive, 1, "skipping item %d %s %s\n", next->dumpId, next->description,
								  next->tag);
				removeFromReadyList(next);
				reduceDependencies(archive, next, &ready);
				continue;
			}
			logArchiveMessage(archive, 1, "launching item %d %s %s\n", next->dumpId, next->description, next->tag);
			removeFromReadyList(next);
			dispatchJob(archive, workSet, next, ACT_RESTORE);
		}

		bool		wait = next == nullptr;

		for (;;)
		{
			handleWorkerReply(archive, workSet, wait);
			if (collectFinishedJobs(archive, &ready, workSet) > 0 || findIdleWorker(workSet) >= 0)
				break;
			wait = true;
		}
	}
	logArchiveMessage(archive, 1, "finished main parallel loop\n");
}

void
restoreRemainingEntries(ArchiveState *archive, TocItem *pending)
{
	RestoreSettings *settings = archive->restoreSettings;

	logArchiveMessage(archive, 2, "entering restore_toc_entries_postfork\n");
	connectArchiveDatabase(archive, settings->databaseName, settings->host, settings->port, settings->userName,
						   settings->promptPassword);
	emitFixedSettings(archive);
	for (TocItem *te = pending->readyNext; te != pending; te = te->readyNext)
	{
		logArchiveMessage(archive, 1, "processing missed item %d %s %s\n", te->dumpId, te->description, te->tag);
		(void) restoreTocEntry(archive, te, settings, false);
	}
}
