/*
 * archive_directory.cpp
 *	  The directory archive format: a directory holding "toc.dat" (header
 *	  and table of contents, never compressed), one file "N.dat" per entry
 *	  with data (N its dump ID, ".gz" added when compressed), and for the
 *	  large objects the list "blobs.toc" with one file "blob_OID.dat" each.
 *
 * Every entry's data has a file of its own, so several workers can write
 * or read data at once: streams are opened per entry and nothing is
 * shared between the leader's archive and its workers' clones.
 *
 * The header in "toc.dat" carries the tar format's code 3, as the formats
 * share the layout of their tables of contents; the archive's own code is
 * 5.  "toc.dat" and "blobs.toc" come from outside: the lines of the list
 * are parsed with bounded fields, and a file name in either that would
 * leave the directory is refused.
 */
#include "c.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

#include "archive.h"
#include "common/fe_memutils.h"
#include "port/vq_snprintf.h"

static const char *const modulename = "directory archiver";

/* The longest path, with its terminating zero. */
constexpr size_t kPathSize = 1024;

/* Pieces in which files are copied to the restore output. */
constexpr size_t kCopyPiece = 4096;

struct DirectoryArchiveData
{
	char	   *directory;
	CompressedStream *dataStream;
	CompressedStream *blobsTocStream;
	ParallelWorkSet *workSet;
	int64		tocBytesLeft;	/* of a plain "toc.dat" being read, else -1 */
	char		jobText[64];
};

static DirectoryArchiveData *
directoryData(ArchiveState *archive)
{
	return static_cast<DirectoryArchiveData *>(archive->formatData);
}

/* The path of name inside the archive's directory, in buffer (kPathSize bytes). */
static void
pathInDirectory(ArchiveState *archive, char *buffer, const char *name)
{
	const char *dir = directoryData(archive)->directory;

	if (vq_snprintf(buffer, kPathSize, "%s/%s", dir, name) >= static_cast<int>(kPathSize))
		reportToolFailure(modulename, "file name too long: \"%s\"\n", dir);
}

/* ---- Byte routines (header and table of contents) ---- */

static int
directoryWriteByte(ArchiveState *archive, int byte)
{
	char		c = static_cast<char>(byte);

	if (streamWrite(&c, 1, directoryData(archive)->dataStream) != 1)
		reportToolFailure(modulename, "could not write byte\n");
	return 1;
}

static int
directoryReadByte(ArchiveState *archive)
{
	DirectoryArchiveData *ctx = directoryData(archive);
	int			byte = streamGetc(ctx->dataStream);

	if (byte == EOF)
		reportToolFailure(modulename, "unexpected end of file\n");
	if (ctx->tocBytesLeft > 0)
		ctx->tocBytesLeft--;
	return byte;
}

static size_t
directoryWriteBuffer(ArchiveState *archive, const void *bytes, size_t length)
{
	checkWorkerAbort(archive);
	if (streamWrite(bytes, length, directoryData(archive)->dataStream) != length)
		reportToolFailure(modulename, "could not write to output file: %s\n", strerror(errno));
	return length;
}

static size_t
directoryReadBuffer(ArchiveState *archive, void *bytes, size_t length)
{
	DirectoryArchiveData *ctx = directoryData(archive);
	size_t		got = streamRead(bytes, length, ctx->dataStream);

	if (ctx->tocBytesLeft >= 0)
		ctx->tocBytesLeft -= static_cast<int64>(got) > ctx->tocBytesLeft ? ctx->tocBytesLeft
			: static_cast<int64>(got);
	return got;
}

static int64
directoryBytesLeft(ArchiveState *archive)
{
	return directoryData(archive)->tocBytesLeft;
}

/* ---- Entry format data ---- */

static NamedEntryData *
namedEntryData(TocItem *entry)
{
	NamedEntryData *ed = static_cast<NamedEntryData *>(entry->formatData);

	if (ed == nullptr)
	{
		ed = static_cast<NamedEntryData *>(tool_malloc0(sizeof(NamedEntryData)));
		entry->formatData = ed;
	}
	return ed;
}

void
nameEntryFile(TocItem *entry, const char *name)
{
	NamedEntryData *ed = namedEntryData(entry);

	tool_free(ed->fileName);
	ed->fileName = name != nullptr ? tool_strdup(name) : nullptr;
}

const char *
entryFileName(TocItem *entry)
{
	NamedEntryData *ed = static_cast<NamedEntryData *>(entry->formatData);

	return ed != nullptr ? ed->fileName : nullptr;
}

void
writeEntryFileName(ArchiveState *archive, TocItem *entry)
{
	const char *name = entryFileName(entry);

	writeArchiveString(archive, name != nullptr ? name : "");
}

void
readEntryFileName(ArchiveState *archive, TocItem *entry)
{
	NamedEntryData *ed = namedEntryData(entry);

	tool_free(ed->fileName);
	ed->fileName = readArchiveString(archive);
	if (ed->fileName != nullptr && ed->fileName[0] == '\0')
	{
		tool_free(ed->fileName);
		ed->fileName = nullptr;
	}
}

void
printEntryFileName(ArchiveState *archive, TocItem *entry)
{
	const char *name = entryFileName(entry);

	if (archive->verbose && name != nullptr)
		printRestoreOutput(archive, "-- File: %s\n", name);
}

static void
directoryOnEntryCreated(ArchiveState *, TocItem *entry)
{
	char		name[32];

	if (entry->dataDumper != nullptr)
	{
		vq_snprintf(name, sizeof(name), "%d.dat", entry->dumpId);
		nameEntryFile(entry, name);
	}
	else
		nameEntryFile(entry, strcmp(entry->description, "BLOBS") == 0 ? "blobs.toc" : nullptr);
}

/* ---- Writing data ---- */

static CompressedStream *
openOutputFile(ArchiveState *archive, const char *name, const char *mode, int compression)
{
	char		path[kPathSize];

	pathInDirectory(archive, path, name);
	CompressedStream *stream = openStreamForWrite(path, mode, compression);

	if (stream == nullptr)
		reportToolFailure(modulename, "could not open output file \"%s\": %s\n", path, strerror(errno));
	return stream;
}

/* Closes a written file; a failing close (the last buffer not written) is a failure. */
static void
closeOutputFile(CompressedStream **stream)
{
	int			res = streamClose(*stream);

	*stream = nullptr;
	if (res != 0)
		reportToolFailure(modulename, "could not close data file: %s\n", strerror(errno));
}

static void
directoryStartData(ArchiveState *archive, TocItem *entry)
{
	directoryData(archive)->dataStream = openOutputFile(archive, entryFileName(entry), "wb",
														archive->compression);
}

static size_t
directoryWriteData(ArchiveState *archive, const void *bytes, size_t length)
{
	if (length == 0)
		return 0;
	checkWorkerAbort(archive);
	if (streamWrite(bytes, length, directoryData(archive)->dataStream) != length)
		reportToolFailure(modulename, "could not write to output file: %s\n", strerror(errno));
	return length;
}

static void
directoryEndData(ArchiveState *archive, TocItem *)
{
	closeOutputFile(&directoryData(archive)->dataStream);
}

static void
directoryStartLargeObjects(ArchiveState *archive, TocItem *)
{
	directoryData(archive)->blobsTocStream = openOutputFile(archive, "blobs.toc", "ab", 0);
}

static void
directoryStartLargeObject(ArchiveState *archive, TocItem *, Oid oid)
{
	char		name[32];

	vq_snprintf(name, sizeof(name), "blob_%u.dat", oid);
	directoryData(archive)->dataStream = openOutputFile(archive, name, "wb", archive->compression);
}

static void
directoryEndLargeObject(ArchiveState *archive, TocItem *, Oid oid)
{
	DirectoryArchiveData *ctx = directoryData(archive);
	char		line[64];

	closeOutputFile(&ctx->dataStream);
	int			len = vq_snprintf(line, sizeof(line), "%u blob_%u.dat\n", oid, oid);

	if (streamWrite(line, len, ctx->blobsTocStream) != static_cast<size_t>(len))
		reportToolFailure(modulename, "could not write to blobs TOC file\n");
}

static void
directoryEndLargeObjects(ArchiveState *archive, TocItem *)
{
	closeOutputFile(&directoryData(archive)->blobsTocStream);
}

/* ---- Reading data ---- */

/*
 * Copies one data file of the directory (plain or gzip) to the restore
 * output.  A file that is missing, cannot be read to its end, is not the
 * gzip data its name says, or, holding COPY data, stops before the COPY
 * end marker, is an error of the entry being restored (failEntryData).
 */
static void
copyFileToOutput(ArchiveState *archive, const char *path, bool copyData)
{
	CompressedStream *stream = openStreamForRead(path, "rb");

	if (stream == nullptr)
	{
		failEntryData(archive, modulename, "could not open input file \"%s\": %s\n", path, strerror(errno));
		return;
	}

	char	   *buffer = static_cast<char *>(tool_malloc(kCopyPiece));
	size_t		got;
	DataTail	tail = {{0}, 0};

	while ((got = streamRead(buffer, kCopyPiece, stream)) > 0)
	{
		writeRestoreOutput(buffer, 1, got, archive);
		keepTail(&tail, buffer, got);
	}
	tool_free(buffer);

	const char *failure = streamReadFailure(stream, path);
	char		reason[256];

	reason[0] = '\0';
	if (failure != nullptr)
		vq_snprintf(reason, sizeof(reason), "%s", failure);
	if (streamClose(stream) != 0 && reason[0] == '\0')
		vq_snprintf(reason, sizeof(reason), "%s", "could not close the file");
	if (reason[0] == '\0' && copyData && !endsWithCopyMarker(&tail))
		vq_snprintf(reason, sizeof(reason), "%s", "the file ends before the end of its COPY data");
	if (reason[0] == '\0')
		return;
	if (copyData)
		endScriptCopyOfDamagedData(archive, &tail);
	failEntryData(archive, modulename, "could not read input file \"%s\": %s\n", path, reason);
}

/* A file name read from the archive names a file of the directory itself. */
static bool
isNameInsideDirectory(const char *name)
{
	return name[0] != '\0' && strchr(name, '/') == nullptr && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

/*
 * Parses one line of "blobs.toc": an OID (digits, at most 32 bits), spaces,
 * and a file name inside the directory that fits nameSize bytes; what
 * follows the name is ignored.  False for anything else.
 */
bool
parseLargeObjectTocLine(const char *line, Oid *oid, char *name, size_t nameSize)
{
	const char *p = line;
	uint64		value = 0;

	if (*p < '0' || *p > '9')
		return false;
	for (; *p >= '0' && *p <= '9'; p++)
	{
		value = value * 10 + static_cast<uint64>(*p - '0');
		if (value > 0xFFFFFFFFu)
			return false;
	}
	if (*p != ' ')
		return false;
	while (*p == ' ')
		p++;

	size_t		len = 0;

	while (p[len] != '\0' && p[len] != '\n' && p[len] != ' ' && p[len] != '\t' && p[len] != '\r')
		len++;
	if (len == 0 || len >= nameSize)
		return false;
	memcpy(name, p, len);
	name[len] = '\0';
	if (!isNameInsideDirectory(name))
		return false;
	*oid = static_cast<Oid>(value);
	return true;
}

/*
 * Every large object of the table of contents (its "BLOB" entries, tagged
 * with the OID) is listed in "blobs.toc": a list cut short restores fewer
 * objects, which is an error of the entry.
 */
static void
checkListedLargeObjects(ArchiveState *archive, const char *tocPath, std::vector<Oid> &listed)
{
	Oid			firstMissing;
	int			missing = largeObjectsMissingFrom(archive, listed.data(), listed.size(), &firstMissing);

	if (missing > 0)
		failEntryData(archive, modulename,
					  "large object TOC file \"%s\" lacks %d of the archive's large objects, the first %u\n",
					  tocPath, missing, firstMissing);
}

static void
loadLargeObjects(ArchiveState *archive)
{
	char		tocPath[kPathSize];
	bool		drop = archive->restoreSettings != nullptr && archive->restoreSettings->clean;

	startLargeObjectBatch(archive);
	pathInDirectory(archive, tocPath, "blobs.toc");
	CompressedStream *toc = openStream(tocPath, "rb", 0);

	if (toc == nullptr)
		reportToolFailure(modulename, "could not open large object TOC file \"%s\" for input: %s\n", tocPath,
						  strerror(errno));

	char		line[kPathSize];
	std::vector<Oid> listed;

	while (streamGets(line, sizeof(line), toc) != nullptr)
	{
		Oid			oid;
		char		name[kPathSize];
		char		path[kPathSize];
		size_t		len = strlen(line);

		/* A line is complete when it ends in a newline or the file ends with it. */
		bool		complete = (len > 0 && line[len - 1] == '\n') || streamEof(toc);

		if (!complete || !parseLargeObjectTocLine(line, &oid, name, sizeof(name)))
		{
			if (len > 0 && line[len - 1] == '\n')
				line[len - 1] = '\0';
			reportToolFailure(modulename, "invalid line in large object TOC file \"%s\": \"%s\"\n", tocPath, line);
		}
		pathInDirectory(archive, path, name);
		startLargeObjectRestore(archive, oid, drop);
		copyFileToOutput(archive, path, false);
		endLargeObjectRestore(archive, oid);
		listed.push_back(oid);
	}
	if (!streamEof(toc))
		reportToolFailure(modulename, "error reading large object TOC file \"%s\"\n", tocPath);
	if (streamClose(toc) != 0)
		reportToolFailure(modulename, "could not close large object TOC file \"%s\": %s\n", tocPath,
						  strerror(errno));
	checkListedLargeObjects(archive, tocPath, listed);
	endLargeObjectBatch(archive);
}

static void
directoryPrintEntryData(ArchiveState *archive, TocItem *entry)
{
	const char *name = entryFileName(entry);

	if (name == nullptr)
		return;
	if (strcmp(entry->description, "BLOBS") == 0)
	{
		loadLargeObjects(archive);
		return;
	}
	char		path[kPathSize];

	if (!isNameInsideDirectory(name))
		reportToolFailure(modulename, "invalid file name \"%s\" in TOC entry %d\n", name, entry->dumpId);
	pathInDirectory(archive, path, name);
	copyFileToOutput(archive, path, entry->copyStatement != nullptr && entry->copyStatement[0] != '\0');
}

/* ---- Closing, workers ---- */

static void
directoryCloseArchive(ArchiveState *archive)
{
	DirectoryArchiveData *ctx = directoryData(archive);

	if (archive->mode == archModeWrite)
	{
		char		path[kPathSize];

		ctx->workSet = startParallelWorkers(archive, nullptr);
		pathInDirectory(archive, path, "toc.dat");
		ctx->dataStream = openStream(path, "wb", 0);
		if (ctx->dataStream == nullptr)
			reportToolFailure(modulename, "could not open output file \"%s\": %s\n", path, strerror(errno));
		archive->format = archTar;
		writeArchiveHeader(archive);
		archive->format = archDirectory;
		writeToc(archive);
		int			res = streamClose(ctx->dataStream);

		ctx->dataStream = nullptr;
		if (res != 0)
			reportToolFailure(modulename, "could not close TOC file: %s\n", strerror(errno));
		/* The table of contents holds no positions, so it can come before the data. */
		writeDataChunks(archive, ctx->workSet);
		endParallelWorkers(archive, ctx->workSet);
		ctx->workSet = nullptr;
	}
	archive->fileHandle = nullptr;
}

static void
directoryReopenArchive(ArchiveState *)
{
}

static void
directoryCloneFormatData(ArchiveState *archive)
{
	DirectoryArchiveData *copy = static_cast<DirectoryArchiveData *>(tool_malloc(sizeof(DirectoryArchiveData)));

	*copy = *directoryData(archive);
	copy->directory = tool_strdup(copy->directory);
	copy->dataStream = nullptr;
	copy->blobsTocStream = nullptr;
	archive->formatData = copy;
}

static void
directoryReleaseFormatData(ArchiveState *archive)
{
	DirectoryArchiveData *ctx = directoryData(archive);

	/* A worker stopped in the middle of a file leaves its streams open. */
	if (ctx->dataStream != nullptr)
		(void) streamClose(ctx->dataStream);
	if (ctx->blobsTocStream != nullptr)
		(void) streamClose(ctx->blobsTocStream);
	tool_free(ctx->directory);
	tool_free(ctx);
	archive->formatData = nullptr;
}

/* An archive written is dumped by its jobs; one read is restored by them. */
static char *
directoryDescribeJob(ArchiveState *archive, TocItem *entry)
{
	DirectoryArchiveData *ctx = directoryData(archive);

	vq_snprintf(ctx->jobText, sizeof(ctx->jobText),
				archive->mode == archModeWrite ? "DUMP %d" : "RESTORE %d", entry->dumpId);
	return ctx->jobText;
}

static char *
directoryRunDumpJob(ArchiveState *archive, TocItem *entry)
{
	if (entry->formatData == nullptr)
		reportToolFailure(modulename, "error during backup\n");
	writeEntryData(archive, entry);

	char	   *text = static_cast<char *>(tool_malloc(64));

	vq_snprintf(text, 64, "OK DUMP %d", entry->dumpId);
	return text;
}

static int
directoryFinishJob(ArchiveState *archive, TocItem *, const char *text)
{
	int			id = 0;
	int			status = 0;
	int			errors = 0;

	if (archive->mode == archModeWrite)
	{
		if (sscanf(text, "OK DUMP %d", &id) != 1)
			reportToolFailure(modulename, "invalid message received from worker: \"%s\"\n", text);
		return 0;
	}
	if (sscanf(text, "OK RESTORE %d %d %d", &id, &status, &errors) != 3)
		reportToolFailure(modulename, "invalid message received from worker: \"%s\"\n", text);
	archive->errorCount += errors;
	return status;
}

/* ---- Initialisation ---- */

/* Whether path is a directory holding nothing but "." and "..". */
static bool
isEmptyDirectory(const char *path)
{
	struct stat st;

	if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode))
		return false;
	DIR		   *dir = opendir(path);

	if (dir == nullptr)
		return false;
	bool		empty = true;
	struct dirent *de;

	errno = 0;
	while ((de = readdir(dir)) != nullptr)
	{
		if (strcmp(de->d_name, ".") != 0 && strcmp(de->d_name, "..") != 0)
		{
			empty = false;
			break;
		}
	}
	if (de == nullptr && errno != 0)
		reportToolFailure(modulename, "could not read directory \"%s\": %s\n", path, strerror(errno));
	if (closedir(dir) != 0)
		reportToolFailure(modulename, "could not close directory \"%s\": %s\n", path, strerror(errno));
	return empty;
}

static void
readDirectoryToc(ArchiveState *archive)
{
	DirectoryArchiveData *ctx = directoryData(archive);
	char		path[kPathSize];
	struct stat st;

	pathInDirectory(archive, path, "toc.dat");
	ctx->dataStream = openStreamForRead(path, "rb");
	if (ctx->dataStream == nullptr)
		reportToolFailure(modulename, "could not open input file \"%s\": %s\n", path, strerror(errno));
	/* A plain "toc.dat" bounds the lengths of the strings in it. */
	ctx->tocBytesLeft = stat(path, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64>(st.st_size) : -1;
	archive->format = archTar;
	readArchiveHeader(archive);
	archive->format = archDirectory;
	readToc(archive);
	ctx->tocBytesLeft = -1;
	int			res = streamClose(ctx->dataStream);

	ctx->dataStream = nullptr;
	if (res != 0)
		reportToolFailure(modulename, "could not close TOC file: %s\n", strerror(errno));
}

void
initDirectoryFormat(ArchiveState *archive)
{
	ArchiveFormatOps &ops = archive->ops;

	ops.onEntryCreated = directoryOnEntryCreated;
	ops.startData = directoryStartData;
	ops.writeData = directoryWriteData;
	ops.endData = directoryEndData;
	ops.writeByte = directoryWriteByte;
	ops.readByte = directoryReadByte;
	ops.writeBuffer = directoryWriteBuffer;
	ops.readBuffer = directoryReadBuffer;
	ops.closeArchive = directoryCloseArchive;
	ops.reopenArchive = directoryReopenArchive;
	ops.writeEntryExtra = writeEntryFileName;
	ops.readEntryExtra = readEntryFileName;
	ops.printEntryExtra = printEntryFileName;
	ops.printEntryData = directoryPrintEntryData;
	ops.startLargeObjects = directoryStartLargeObjects;
	ops.endLargeObjects = directoryEndLargeObjects;
	ops.startLargeObject = directoryStartLargeObject;
	ops.endLargeObject = directoryEndLargeObject;
	ops.describeJob = directoryDescribeJob;
	ops.finishJob = directoryFinishJob;
	ops.runDumpJob = directoryRunDumpJob;
	ops.runRestoreJob = runRestoreJobInWorker;
	ops.cloneFormatData = directoryCloneFormatData;
	ops.releaseFormatData = directoryReleaseFormatData;
	ops.bytesLeft = directoryBytesLeft;

	DirectoryArchiveData *ctx = static_cast<DirectoryArchiveData *>(tool_malloc0(sizeof(DirectoryArchiveData)));

	ctx->tocBytesLeft = -1;
	archive->formatData = ctx;
	allocateLargeObjectBuffer(archive);

	if (archive->fileSpec == nullptr || archive->fileSpec[0] == '\0')
		reportToolFailure(modulename, "no output directory specified\n");
	ctx->directory = tool_strdup(archive->fileSpec);

	if (archive->mode == archModeWrite)
	{
		/* An existing empty directory is used; anything else must be created (mode 0700). */
		if (!isEmptyDirectory(ctx->directory) && mkdir(ctx->directory, 0700) != 0)
			reportToolFailure(modulename, "could not create directory \"%s\": %s\n", ctx->directory,
							  strerror(errno));
		return;
	}
	readDirectoryToc(archive);
}
