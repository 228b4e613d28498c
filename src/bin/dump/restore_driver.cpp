/*
 * restore_driver.cpp
 *	  Restoring an archive into a script or a database: the restore
 *	  settings, which parts of each entry are wanted, the driver that walks
 *	  the table of contents (drops, creation and data, ownership and
 *	  privileges, optionally in one transaction or spread over workers),
 *	  the restore of one entry, and the restore output with its routing.
 *
 * Progress messages of -v are written as each step starts, on unbuffered
 * standard error, so a long restore shows where it is.
 */
#include "c.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <set>
#include <string>

#include "archive.h"
#include "common/fe_memutils.h"
#include "port/vq_snprintf.h"

static const char *const modulename = "archiver";

RestoreSettings *
makeRestoreOptions(void)
{
	RestoreSettings *settings = static_cast<RestoreSettings *>(tool_malloc0(sizeof(RestoreSettings)));

	settings->format = archUnknown;
	settings->sections = 255;
	return settings;
}

bool
isPrivilegeEntry(const TocItem *entry)
{
	return strcmp(entry->description, "ACL") == 0 || strcmp(entry->description, "ACL LANGUAGE") == 0 ||
		strcmp(entry->description, "DEFAULT ACL") == 0;
}

static bool
isDescription(const TocItem *entry, const char *desc)
{
	return strcmp(entry->description, desc) == 0;
}

/* An object-type selection: whether the entry passes it. */
static bool
passesTypeSelection(const TocItem *entry, const RestoreSettings *settings)
{
	if (isDescription(entry, "TABLE") || isDescription(entry, "TABLE DATA"))
		return settings->selectTable &&
			(settings->tableNames.head == nullptr || string_list_contains(&settings->tableNames, entry->tag));
	struct
	{
		const char *description;
		int			selected;
		const char *name;
	}			kinds[] = {
		{"INDEX", settings->selectIndex, settings->indexName},
		{"FUNCTION", settings->selectFunction, settings->functionName},
		{"TRIGGER", settings->selectTrigger, settings->triggerName},
	};

	for (const auto &k : kinds)
		if (isDescription(entry, k.description))
			return k.selected && (k.name == nullptr || strcmp(k.name, entry->tag) == 0);
	return false;
}

int
computeWantedParts(TocItem *entry, TocSection section, RestoreSettings *settings)
{
	if (isDescription(entry, "ENCODING") || isDescription(entry, "STDSTRINGS"))
		return REQ_SPECIAL;
	if (settings->skipPrivileges && isPrivilegeEntry(entry))
		return 0;
	if (settings->noSecurityLabels && isDescription(entry, "SECURITY LABEL"))
		return 0;

	switch (section)
	{
		case SECTION_PRE_DATA:
			if (!(settings->sections & 1))
				return 0;
			break;
		case SECTION_DATA:
			if (!(settings->sections & 2))
				return 0;
			break;
		case SECTION_POST_DATA:
			if (!(settings->sections & 4))
				return 0;
			break;
		default:
			return 0;
	}

	if (settings->schemaName != nullptr &&
		(entry->namespace_ == nullptr || strcmp(settings->schemaName, entry->namespace_) != 0))
		return 0;
	if (settings->selectTypes && !passesTypeSelection(entry, settings))
		return 0;

	int			res = REQ_SCHEMA | REQ_DATA;

	if (!entry->hasDataDumper)
	{
		bool		largeObjectTag = strncmp(entry->tag, "LARGE OBJECT ", 13) == 0;

		if (isDescription(entry, "SEQUENCE SET") || isDescription(entry, "BLOB") ||
			((isDescription(entry, "ACL") || isDescription(entry, "COMMENT") ||
			  isDescription(entry, "SECURITY LABEL")) && largeObjectTag))
			res = res & REQ_DATA;
		else
			res = res & ~REQ_DATA;
	}
	if (isDescription(entry, "<Init>") && strcmp(entry->tag, "Max OID") == 0)
		return 0;
	if (settings->schemaOnly)
		res = res & REQ_SCHEMA;
	if (settings->dataOnly)
		res = res & REQ_DATA;
	if (entry->definition == nullptr || entry->definition[0] == '\0')
		res = res & ~REQ_SCHEMA;
	if (settings->wantedIds != nullptr && !settings->wantedIds[entry->dumpId - 1])
		return 0;
	return res;
}

void
applyRestoreOptions(ArchiveState *archive, RestoreSettings *settings)
{
	TocSection	current = SECTION_PRE_DATA;

	archive->restoreSettings = settings;
	for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
	{
		if (archive->mode != archModeRead)
		{
			switch (te->section)
			{
				case SECTION_NONE:
				case SECTION_POST_DATA:
					break;
				case SECTION_PRE_DATA:
					if (current != SECTION_PRE_DATA)
						reportToolMessage(modulename, "WARNING: archive items not in correct section order\n");
					break;
				case SECTION_DATA:
					if (current == SECTION_POST_DATA)
						reportToolMessage(modulename, "WARNING: archive items not in correct section order\n");
					break;
				default:
					reportToolFailure(modulename, "unexpected section code %d\n", static_cast<int>(te->section));
			}
		}
		if (te->section != SECTION_NONE)
			current = te->section;
		te->wantedParts = computeWantedParts(te, current, settings);
	}
}

/* ---- Output ---- */

SavedOutput
saveRestoreOutput(ArchiveState *archive)
{
	return SavedOutput{archive->output, archive->outputCompressed};
}

static int
closeOutput(ArchiveState *archive)
{
	if (archive->outputCompressed)
		return gzclose(static_cast<gzFile>(archive->output));
	if (archive->output == stdout)
		return fflush(stdout);
	return fclose(static_cast<FILE *>(archive->output));
}

void
resumeRestoreOutput(ArchiveState *archive, SavedOutput saved)
{
	if (closeOutput(archive) != 0)
		reportToolFailure(modulename, "could not close output file: %s\n", strerror(errno));
	archive->output = saved.output;
	archive->outputCompressed = saved.compressed;
}

void
setRestoreOutput(ArchiveState *archive, const char *name, int compression)
{
	int			fd = -1;

	if (name == nullptr)
	{
		if (archive->fileHandle != nullptr)
			fd = dup(fileno(archive->fileHandle));
		else if (archive->fileSpec != nullptr)
			name = archive->fileSpec;
		else
			fd = dup(fileno(stdout));
	}
	const char *plainMode = archive->mode == archModeAppend ? "ab" : "wb";

	if (compression != 0)
	{
		char		mode[32];

		vq_snprintf(mode, sizeof(mode), "wb%d", compression);
		gzFile		gz = name != nullptr ? gzopen(name, mode) : (fd >= 0 ? gzdopen(fd, mode) : nullptr);

		archive->output = gz;
		archive->outputCompressed = true;
	}
	else
	{
		FILE	   *f = name != nullptr ? fopen(name, plainMode) : (fd >= 0 ? fdopen(fd, plainMode) : nullptr);

		archive->output = f;
		archive->outputCompressed = false;
	}
	if (archive->output == nullptr)
	{
		if (name != nullptr)
			reportToolFailure(modulename, "could not open output file \"%s\": %s\n", name, strerror(errno));
		reportToolFailure(modulename, "could not open output file: %s\n", strerror(errno));
	}
}

size_t
writeRestoreOutput(const void *bytes, size_t size, size_t count, ArchiveState *archive)
{
	size_t		total = size * count;

	if (archive->writingLargeObject)
		bufferLargeObjectData(archive, bytes, total);
	else if (archive->outputCompressed)
	{
		if (gzwrite(static_cast<gzFile>(archive->output), bytes, static_cast<unsigned>(total)) !=
			static_cast<int>(total))
			reportToolFailure(modulename, "could not write to output file: %s\n", strerror(errno));
	}
	else if (archive->ops.customOutput != nullptr)
	{
		if (archive->ops.customOutput(archive, bytes, total) != total)
			reportToolFailure(modulename, "could not write to custom output routine\n");
	}
	else if (archive->restoreSettings != nullptr && archive->restoreSettings->useDatabase &&
			 archive->connection != nullptr)
		sendToDatabase(archive, static_cast<const char *>(bytes), total);
	else if (fwrite(bytes, size, count, static_cast<FILE *>(archive->output)) != count)
		reportToolFailure(modulename, "could not write to output file: %s\n", strerror(errno));
	return total;
}

/* ---- One entry ---- */

void
markTableCreated(ArchiveState *archive, TocItem *tableEntry)
{
	TocItem    *data = findTocEntry(archive, tableDataIdOf(archive, tableEntry->dumpId));

	if (data != nullptr)
		data->tableCreated = true;
}

void
suppressDataOfFailedTable(ArchiveState *archive, TocItem *tableEntry)
{
	logArchiveMessage(archive, 1, "table \"%s\" could not be created, will not restore its data\n",
					  tableEntry->tag);
	TocItem    *data = findTocEntry(archive, tableDataIdOf(archive, tableEntry->dumpId));

	if (data != nullptr)
		data->wantedParts = 0;
}

static void
switchTriggers(ArchiveState *archive, TocItem *entry, RestoreSettings *settings, bool enable)
{
	if (!(settings->dataOnly && settings->disableTriggers))
		return;
	logArchiveMessage(archive, 1, enable ? "enabling triggers for %s\n" : "disabling triggers for %s\n",
					  entry->tag);
	becomeUser(archive, settings->superuser);
	selectSchema(archive, entry->namespace_);
	printRestoreOutput(archive, enable ? "ALTER TABLE %s ENABLE TRIGGER ALL;\n\n"
					   : "ALTER TABLE %s DISABLE TRIGGER ALL;\n\n", formatIdentifier(entry->tag));
}

static void
printWarningEntry(ArchiveState *archive, TocItem *entry, RestoreSettings *settings)
{
	if (settings->suppressDumpWarnings || !isDescription(entry, "WARNING"))
		return;
	if (!settings->dataOnly && entry->definition != nullptr && entry->definition[0] != '\0')
		reportToolMessage(modulename, "warning from original dump file: %s\n", entry->definition);
	else if (entry->copyStatement != nullptr && entry->copyStatement[0] != '\0')
		reportToolMessage(modulename, "warning from original dump file: %s\n", entry->copyStatement);
}

/* The data of one entry, through the format (step 4 of an entry's restore). */
static void
restoreEntryData(ArchiveState *archive, TocItem *entry, RestoreSettings *settings, bool worker)
{
	printTocEntry(archive, entry, settings, true, false);
	if (isDescription(entry, "BLOBS") || isDescription(entry, "BLOB COMMENTS"))
	{
		logArchiveMessage(archive, 1, "processing %s\n", entry->description);
		selectSchema(archive, "vq_catalog");
		if (isDescription(entry, "BLOB COMMENTS"))
			archive->outputKind = OUTPUT_OTHERDATA;
		archive->ops.printEntryData(archive, entry);
		archive->outputKind = OUTPUT_SQLCMDS;
		return;
	}
	switchTriggers(archive, entry, settings, false);
	becomeOwner(archive, entry);
	selectSchema(archive, entry->namespace_);
	logArchiveMessage(archive, 1, "processing data for table \"%s\"\n", entry->tag);

	bool		inTransaction = false;

	if (worker && entry->tableCreated)
	{
		if (archive->connection != nullptr)
			beginRestoreTransaction(archive);
		else
			printRestoreOutput(archive, "BEGIN;\n\n");
		inTransaction = true;
		printRestoreOutput(archive, "TRUNCATE TABLE %s%s;\n\n", archive->serverVersion >= 80400 ? "ONLY " : "",
						   formatIdentifier(entry->tag));
	}
	if (entry->copyStatement != nullptr && entry->copyStatement[0] != '\0')
	{
		printRestoreOutput(archive, "%s", entry->copyStatement);
		archive->outputKind = OUTPUT_COPYDATA;
	}
	else
		archive->outputKind = OUTPUT_OTHERDATA;
	archive->ops.printEntryData(archive, entry);
	if (archive->outputKind == OUTPUT_COPYDATA && settings->useDatabase && archive->connection != nullptr)
		endCopyToDatabase(archive, entry);
	archive->outputKind = OUTPUT_SQLCMDS;
	if (inTransaction)
	{
		if (archive->connection != nullptr)
			commitRestoreTransaction(archive);
		else
			printRestoreOutput(archive, "COMMIT;\n\n");
	}
	switchTriggers(archive, entry, settings, true);
}

int
restoreTocEntry(ArchiveState *archive, TocItem *entry, RestoreSettings *settings, bool worker)
{
	int			status = WORKER_OK;

	archive->currentEntry = entry;
	int			wanted = entry->wantedParts;

	if (isPrivilegeEntry(entry) || (isDescription(entry, "DATABASE") && !settings->createDatabase))
		wanted = 0;
	printWarningEntry(archive, entry, settings);

	bool		definitionPrinted = false;

	if (wanted & REQ_SCHEMA)
	{
		logArchiveMessage(archive, 1, "creating %s %s\n", entry->description, entry->tag);
		int			errorsBefore = archive->errorCount;

		printTocEntry(archive, entry, settings, false, false);
		definitionPrinted = true;
		if (isDescription(entry, "TABLE"))
		{
			/* Its creation failed when an error was met while printing it. */
			bool		failed = archive->lastErrorEntry == entry && archive->errorCount > errorsBefore;

			if (failed && settings->noDataForFailedTables)
			{
				if (worker)
					status = WORKER_INHIBIT_DATA;
				else
					suppressDataOfFailedTable(archive, entry);
			}
			else if (!failed)
			{
				if (worker)
					status = WORKER_CREATE_DONE;
				else
					markTableCreated(archive, entry);
			}
		}
		if (isDescription(entry, "DATABASE"))
		{
			logArchiveMessage(archive, 1, "connecting to new database \"%s\"\n", entry->tag);
			reconnectForRestore(archive, entry->tag);
			tool_free(settings->databaseName);
			settings->databaseName = tool_strdup(entry->tag);
		}
	}
	if ((wanted & REQ_DATA) && entry->hasDataDumper && archive->ops.printEntryData != nullptr)
		restoreEntryData(archive, entry, settings, worker);
	else if ((wanted & REQ_DATA) && !entry->hasDataDumper && !definitionPrinted)
	{
		logArchiveMessage(archive, 1, "executing %s %s\n", entry->description, entry->tag);
		printTocEntry(archive, entry, settings, false, false);
	}
	if (status == WORKER_OK && archive->errorCount > 0)
		status = WORKER_IGNORED_ERRORS;
	return status;
}

int
restoreEntryInWorker(ArchiveState *clone, TocItem *entry)
{
	emitFixedSettings(clone);
	clone->errorCount = 0;
	return restoreTocEntry(clone, entry, clone->restoreSettings, true);
}

/* ---- The whole restore ---- */

static void
printTimeLine(ArchiveState *archive, const char *what, time_t when)
{
	char		text[256];
	struct tm	tm;

	if (localtime_r(&when, &tm) != nullptr && strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &tm) != 0)
		printRestoreOutput(archive, "-- %s %s\n\n", what, text);
}

/* What a parallel restore needs of the archive, checked before anything is printed. */
static void
checkParallelRestore(ArchiveState *archive)
{
	if (archive->ops.cloneFormatData == nullptr || archive->ops.reopenArchive == nullptr)
		reportToolFailure(modulename, "parallel restore is not supported with this archive file format\n");
	if (archive->version < K_VERS_1_8)
		reportToolFailure(modulename, "parallel restore is not supported with archives made by pre-8.0 vq_dump\n");
	archive->ops.reopenArchive(archive);
}

static bool
startsWith(const char *text, const char *prefix)
{
	return text != nullptr && strncmp(text, prefix, strlen(prefix)) == 0;
}

/*
 * The table entry of a view that an older vq_dump split into a table and
 * its select rule "_RETURN" (to break a loop through a function over the
 * view), when the rule entry is one: such archives drop the pair with
 * DROP RULE and DROP TABLE, which the server refuses (the view needs its
 * rule and is no table).  Newer archives carry the drops made below.  The
 * rule depends on every table its query reads as well: its own is the one
 * whose drop names the relation the rule's drop names ("DROP RULE r ON
 * s.t;" and "DROP TABLE s.t;").
 */
static TocItem *
oldSplitViewTable(ArchiveState *archive, const TocItem *rule)
{
	if (!isDescription(rule, "RULE") || strcmp(rule->tag, "_RETURN") != 0 ||
		!startsWith(rule->dropStatement, "DROP RULE "))
		return nullptr;
	const char *on = strstr(rule->dropStatement, " ON ");

	if (on == nullptr)
		return nullptr;
	const char *relation = on + strlen(" ON ");

	for (int i = 0; i < rule->dependencyCount; i++)
	{
		TocItem    *table = findTocEntry(archive, rule->dependencies[i]);

		if (table != nullptr && isDescription(table, "TABLE") && startsWith(table->dropStatement, "DROP TABLE ") &&
			strcmp(table->dropStatement + strlen("DROP TABLE "), relation) == 0 &&
			startsWith(table->definition, "CREATE TABLE "))
			return table;
	}
	return nullptr;
}

/*
 * The drop of an old split view's rule: the view replaced by one of NULL
 * columns of the same names and types (read from the table entry's column
 * list, one column a line), which depends on nothing, so that the objects
 * the rule used can be dropped before the view.  False when the
 * definition has no column list of that form.
 */
static bool
appendPlaceholderDrop(WQbuffer out, const TocItem *table)
{
	const char *list = strstr(table->definition, " (\n");

	if (list == nullptr)
		return false;
	WQbufferAppend(out, "CREATE OR REPLACE VIEW %s.", formatIdentifier(table->namespace_));
	WQbufferAppend(out, "%s AS SELECT", formatIdentifier(table->tag));
	int			columns = 0;

	for (const char *line = list + 3; strncmp(line, "    ", 4) == 0;)
	{
		const char *end = strchr(line, '\n');

		if (end == nullptr)
			return false;
		std::string column(line + 4, end);

		line = end + 1;
		if (!column.empty() && column.back() == ',')
			column.pop_back();
		if (column.find(" /* dummy */") != std::string::npos)
			continue;
		/* The name, quoted or not, then its type (with its collation). */
		size_t		split = 0;

		if (column[0] == '"')
			for (split = 1; split < column.size(); split++)
				if (column[split] == '"' && (split + 1 == column.size() || column[++split] != '"'))
					break;
		split = column.find(' ', split);
		if (split == std::string::npos || split == 0)
			return false;
		WQbufferAppend(out, "%s NULL::%s AS %s", columns++ == 0 ? "" : ",", column.c_str() + split + 1,
					   column.substr(0, split).c_str());
	}
	WQbufferAppendStr(out, ";\n");
	return columns > 0;
}

static void
dropWantedEntries(ArchiveState *archive, RestoreSettings *settings)
{
	/* The tables of old split views whose rule's drop is rewritten: dropped as views. */
	std::set<DumpObjectId> splitViews;

	for (TocItem *te = archive->tocHead->prev; te != archive->tocHead; te = te->prev)
	{
		archive->currentEntry = te;
		bool		database = isDescription(te, "DATABASE");

		if (settings->createDatabase ? !database : database)
			continue;
		if ((te->wantedParts & (REQ_SCHEMA | REQ_DATA)) == 0)
			continue;
		/* Archives written before event triggers had a drop text carry none: it is made here. */
		bool		eventTrigger = isDescription(te, "EVENT TRIGGER");

		if (!eventTrigger && (te->dropStatement == nullptr || te->dropStatement[0] == '\0'))
			continue;
		logArchiveMessage(archive, 1, "dropping %s %s\n", te->description, te->tag);
		becomeOwner(archive, te);
		selectSchema(archive, te->namespace_);
		TocItem    *splitTable = oldSplitViewTable(archive, te);
		/* Each statement is printed whole: into a database, each print is run. */
		WQbuffer	rewritten = WQbufferCreate();

		if (splitTable != nullptr && appendPlaceholderDrop(rewritten, splitTable))
		{
			splitViews.insert(splitTable->dumpId);
			printRestoreOutput(archive, "%s", rewritten->data);
		}
		else if (splitViews.count(te->dumpId) != 0)
		{
			WQbufferAppend(rewritten, "DROP VIEW %s.", formatIdentifier(te->namespace_));
			WQbufferAppend(rewritten, "%s;\n", formatIdentifier(te->tag));
			printRestoreOutput(archive, "%s", rewritten->data);
		}
		else if (eventTrigger && (te->dropStatement == nullptr || te->dropStatement[0] == '\0'))
			printRestoreOutput(archive, "DROP EVENT TRIGGER %s;\n", formatIdentifier(te->tag));
		else
			printRestoreOutput(archive, "%s", te->dropStatement);
		WQbufferDestroy(rewritten);
	}
	tool_free(archive->currentSchema);
	archive->currentSchema = nullptr;
}

void
restoreArchiveItems(ArchiveState *archive)
{
	RestoreSettings *settings = archive->restoreSettings;

	archive->stage = STAGE_INITIALIZING;
	if (settings->createDatabase && settings->singleTransaction)
		reportToolFailure(modulename, "-C and -1 are incompatible options\n");
	bool		parallel = archive->workerCount > 1 && settings->useDatabase;

	if (parallel)
		checkParallelRestore(archive);
	if (archive->entriesById == nullptr)
		buildTocIndex(archive);

	if (settings->useDatabase)
	{
		logArchiveMessage(archive, 1, "connecting to database for restore\n");
		if (archive->version < K_VERS_1_3)
			reportToolFailure(modulename, "direct database connections are not supported in pre-1.3 archives\n");
		archive->minServerVersion = 0;
		archive->maxServerVersion = 999999;
		connectArchiveDatabase(archive, settings->databaseName, settings->host, settings->port,
							   settings->userName, settings->promptPassword);
		archive->noTocComments = 1;
	}

	if (!settings->dataOnly)
	{
		bool		anySchema = false;

		for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
			if (te->wantedParts & REQ_SCHEMA)
				anySchema = true;
		if (!anySchema)
		{
			settings->dataOnly = 1;
			logArchiveMessage(archive, 1, "implied data-only restore\n");
		}
	}

	SavedOutput saved = saveRestoreOutput(archive);
	bool		ownOutput = settings->fileName != nullptr || settings->compression != 0;

	if (ownOutput)
		setRestoreOutput(archive, settings->fileName, settings->compression);

	printRestoreOutput(archive, "--\n-- Vortaq database dump\n--\n\n");
	if (archive->verbose)
	{
		if (archive->archiveServerVersion != nullptr)
			printRestoreOutput(archive, "-- Dumped from database version %s\n", archive->archiveServerVersion);
		if (archive->archiveDumpVersion != nullptr)
			printRestoreOutput(archive, "-- Dumped by vq_dump version %s\n", archive->archiveDumpVersion);
		printTimeLine(archive, "Started on", archive->createDate);
	}
	if (settings->singleTransaction)
	{
		if (settings->useDatabase && archive->connection != nullptr)
			beginRestoreTransaction(archive);
		else
			printRestoreOutput(archive, "BEGIN;\n\n");
	}
	emitFixedSettings(archive);
	archive->stage = STAGE_PROCESSING;

	if (settings->clean)
		dropWantedEntries(archive, settings);

	if (parallel)
	{
		TocItem		pending;

		restoreEarlyEntries(archive);
		ParallelWorkSet *workSet = startParallelWorkers(archive, settings);

		initReadyList(&pending);
		restoreEntriesInParallel(archive, workSet, &pending);
		endParallelWorkers(archive, workSet);
		restoreRemainingEntries(archive, &pending);
	}
	else
		for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
			(void) restoreTocEntry(archive, te, settings, false);

	for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
	{
		archive->currentEntry = te;
		if ((te->wantedParts & (REQ_SCHEMA | REQ_DATA)) == 0)
			continue;
		logArchiveMessage(archive, 1, "setting owner and privileges for %s %s\n", te->description, te->tag);
		printTocEntry(archive, te, settings, false, true);
	}

	if (settings->singleTransaction)
	{
		if (settings->useDatabase && archive->connection != nullptr)
			commitRestoreTransaction(archive);
		else
			printRestoreOutput(archive, "COMMIT;\n\n");
	}
	if (archive->verbose)
		printTimeLine(archive, "Completed on", time(nullptr));
	printRestoreOutput(archive, "--\n-- Vortaq database dump complete\n--\n\n");
	archive->stage = STAGE_FINALIZING;

	if (ownOutput)
		resumeRestoreOutput(archive, saved);
	if (settings->useDatabase)
		disconnectArchiveDatabase(archive);
}
