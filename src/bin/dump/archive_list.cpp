/*
 * archive_list.cpp
 *	  The listing of an archive (--list) and the use list that selects and
 *	  orders entries (--use-list).  The listing's entry lines are the use
 *	  list's input format: a user lists, edits and restores with the file.
 */
#include "c.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "archive.h"
#include "common/fe_memutils.h"

static const char *const modulename = "archiver";

/* A use-list line is read in pieces of at most this many bytes, with the NUL. */
constexpr int kListLineBuffer = 100;

static const char *
formatNameOf(ArchiveKind format)
{
	switch (format)
	{
		case archCustom:
			return "CUSTOM";
		case archTar:
			return "TAR";
		case archDirectory:
			return "DIRECTORY";
		default:
			return "UNKNOWN";
	}
}

void
listArchiveContents(ArchiveState *archive, RestoreSettings *settings)
{
	SavedOutput saved = saveRestoreOutput(archive);

	if (settings->fileName != nullptr)
		setRestoreOutput(archive, settings->fileName, 0);

	char		when[64];

	ctime_r(&archive->createDate, when);
	printRestoreOutput(archive, ";\n; Archive created at %s", when);
	printRestoreOutput(archive, ";     dbname: %s\n;     TOC Entries: %d\n;     Compression: %d\n",
					   archive->archiveDbName ? archive->archiveDbName : "", archive->tocCount,
					   archive->compression);
	printRestoreOutput(archive, ";     Dump Version: %d.%d-%d\n", archive->versionMajor, archive->versionMinor,
					   archive->versionRevision);
	printRestoreOutput(archive, ";     Format: %s\n", formatNameOf(archive->format));
	printRestoreOutput(archive, ";     Integer: %d bytes\n", static_cast<int>(archive->integerSize));
	printRestoreOutput(archive, ";     Offset: %d bytes\n", static_cast<int>(archive->offsetSize));
	if (archive->archiveServerVersion != nullptr)
		printRestoreOutput(archive, ";     Dumped from database version: %s\n", archive->archiveServerVersion);
	if (archive->archiveDumpVersion != nullptr)
		printRestoreOutput(archive, ";     Dumped by vq_dump version: %s\n", archive->archiveDumpVersion);
	printRestoreOutput(archive, ";\n;\n; Selected TOC Entries:\n;\n");

	TocSection	current = SECTION_PRE_DATA;

	for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
	{
		if (te->section != SECTION_NONE)
			current = te->section;
		if (!settings->verbose && (computeWantedParts(te, current, settings) & (REQ_SCHEMA | REQ_DATA)) == 0)
			continue;
		printRestoreOutput(archive, "%d; %u %u %s %s %s %s\n", te->dumpId, te->catalogKey.tableoid,
						   te->catalogKey.oid, te->description, te->namespace_ ? te->namespace_ : "-", te->tag,
						   te->owner);
		if (settings->verbose && te->dependencyCount > 0)
		{
			printRestoreOutput(archive, ";\tdepends on:");
			for (int i = 0; i < te->dependencyCount; i++)
				printRestoreOutput(archive, " %d", te->dependencies[i]);
			printRestoreOutput(archive, "\n");
		}
	}
	if (settings->fileName != nullptr)
		resumeRestoreOutput(archive, saved);
}

static bool
onlyBlanks(const char *text)
{
	for (const char *p = text; *p; p++)
		if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
			return false;
	return true;
}

static void
moveToEnd(ArchiveState *archive, TocItem *te)
{
	te->prev->next = te->next;
	te->next->prev = te->prev;
	te->prev = archive->tocHead->prev;
	te->next = archive->tocHead;
	archive->tocHead->prev->next = te;
	archive->tocHead->prev = te;
}

/* The dump ID at the start of a line, or -1 when it does not begin with a number. */
static long
leadingNumber(const char *line)
{
	const char *p = line;

	while (*p == ' ' || *p == '\t')
		p++;
	if (*p < '0' || *p > '9')
		return -1;
	long		value = 0;

	for (; *p >= '0' && *p <= '9'; p++)
	{
		value = value * 10 + (*p - '0');
		if (value > INT32_MAX)
			return INT32_MAX;
	}
	return value;
}

void
orderTocByListFile(ArchiveState *archive, RestoreSettings *settings)
{
	int			maxId = archive->maxDumpId;

	settings->wantedIds = static_cast<bool *>(tool_malloc0(sizeof(bool) * (maxId > 0 ? maxId : 1)));
	FILE	   *fh = fopen(settings->useListFile, "rb");

	if (fh == nullptr)
		reportToolFailure(modulename, "could not open TOC file \"%s\": %s\n", settings->useListFile,
						  strerror(errno));

	char		line[kListLineBuffer];
	bool		continuation = false;

	while (fgets(line, sizeof(line), fh) != nullptr)
	{
		size_t		len = strlen(line);
		bool		skip = continuation;

		continuation = len > 0 && line[len - 1] != '\n';
		if (skip)
			continue;
		char	   *semicolon = strchr(line, ';');

		if (semicolon != nullptr)
			*semicolon = '\0';
		else if (len > 0 && line[len - 1] == '\n')
			line[len - 1] = '\0';
		if (onlyBlanks(line))
			continue;
		long		id = leadingNumber(line);

		if (id < 1 || id > maxId || settings->wantedIds[id - 1])
		{
			reportToolMessage(modulename, "WARNING: line ignored: %s\n", line);
			continue;
		}
		TocItem    *te = findTocEntry(archive, static_cast<DumpObjectId>(id));

		if (te == nullptr)
			reportToolFailure(modulename, "could not find entry for ID %d\n", static_cast<int>(id));
		settings->wantedIds[id - 1] = true;
		moveToEnd(archive, te);
	}
	if (fclose(fh) != 0)
		reportToolFailure(modulename, "could not close TOC file: %s\n", strerror(errno));
}
