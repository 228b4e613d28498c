/*
 * archive_tar.cpp
 *	  The tar archive format: a ustar file whose members are the files of
 *	  the directory format ("toc.dat", "N.dat" per entry with data, one
 *	  "blob_OID.dat" per large object followed by "blobs.toc") and a plain
 *	  SQL script "restore.sql" that loads the data from the extracted
 *	  members, so that an extracted archive can be restored with the
 *	  terminal alone.
 *
 * Writing is strictly sequential: a member's length goes into its header,
 * so each member is collected in a temporary file first (made by mkstemp
 * as "vq_temp_..." in $TMPDIR, unlinked at once, readable by its owner
 * only) and appended to the archive when it is closed.  Reading is
 * sequential too: entries are restored in archive order, and a member
 * still wanted that is passed on the way to another one ends the restore.
 * Compression is refused.
 *
 * Headers come from outside: a member name ends at its field's 100 bytes
 * even without a terminator, a header with a wrong checksum ends the
 * restore as corrupt, and lengths are added with saturation, so a damaged
 * length runs into the end of the file.
 */
#include "c.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "archive.h"
#include "common/fe_memutils.h"
#include "port/tar.h"
#include "port/vq_snprintf.h"

static const char *const modulename = "tar archiver";

/* Pieces in which members are read to the restore output, and copied into the archive. */
constexpr size_t kReadPiece = 4095;
constexpr size_t kCopyPiece = 32768;

struct TarMember
{
	FILE	   *temporary;		/* writing: the contents until the member is appended */
	char	   *name;
	char		mode;			/* 'r' or 'w' */
	uint64		position;
	uint64		length;
};

struct TarArchiveData
{
	bool		seekable;
	int64		filePosition;
	TarMember  *blobsToc;
	uint64		archivePosition;
	uint64		nextMemberPosition;
	TarMember  *current;
	bool		scriptMode;
	TarMember  *scriptMember;
	Oid		   *largeObjects;	/* the OIDs of the members "blob_OID.dat" written */
	int			largeObjectCount;
	int			largeObjectRoom;
};

static TarArchiveData *
tarData(ArchiveState *archive)
{
	return static_cast<TarArchiveData *>(archive->formatData);
}

static uint64
addSaturating(uint64 a, uint64 b)
{
	return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

/* A member's length rounded up to whole blocks. */
static uint64
paddedLength(uint64 length)
{
	return addSaturating(length, TAR_BLOCK_SIZE - 1) / TAR_BLOCK_SIZE * TAR_BLOCK_SIZE;
}

/* The decimal number at the start of text, or 0 when there is none or it exceeds limit. */
static uint64
leadingNumber(const char *text, uint64 limit)
{
	uint64		value = 0;

	for (const char *p = text; *p >= '0' && *p <= '9'; p++)
	{
		value = value * 10 + static_cast<uint64>(*p - '0');
		if (value > limit)
			return 0;
	}
	return value;
}

static void
formatUnsigned(char *buffer, size_t size, uint64 value)
{
	vq_snprintf(buffer, size, UINT64_FORMAT, value);
}

/* ---- Headers ---- */

bool
isValidTarHeader(const char *header)
{
	int			sum = tarChecksum(header);
	uint64		stored = read_tar_number(header + TAR_OFFSET_CHECKSUM, TAR_LEN_CHECKSUM);
	const char *magic = header + TAR_OFFSET_MAGIC;

	if (stored != static_cast<uint64>(sum))
		return false;
	return memcmp(magic, "ustar\0" "00", 8) == 0 || memcmp(magic, "ustar  \0", 8) == 0 ||
		memcmp(magic, "ustar00\0", 8) == 0;
}

/* ---- Raw reading ---- */

/* Reads from the bytes format detection kept, then from the archive stream. */
static size_t
tarReadRaw(ArchiveState *archive, void *buffer, size_t length)
{
	char	   *out = static_cast<char *>(buffer);
	size_t		total = 0;

	if (archive->lookahead != nullptr && archive->lookaheadPosition < archive->lookaheadLength)
	{
		size_t		avail = archive->lookaheadLength - archive->lookaheadPosition;
		size_t		take = avail < length ? avail : length;

		memcpy(out, archive->lookahead + archive->lookaheadPosition, take);
		archive->lookaheadPosition += take;
		total = take;
	}
	if (total < length)
	{
		if (archive->fileHandle == nullptr)
			reportToolFailure(modulename, "internal error -- neither th nor fh specified in tarReadRaw()\n");
		total += fread(out + total, 1, length - total, archive->fileHandle);
	}
	tarData(archive)->archivePosition += total;
	return total;
}

/* Reads and drops up to length bytes; stops at the end of the file. */
static void
skipRaw(ArchiveState *archive, uint64 length)
{
	char		block[TAR_BLOCK_SIZE];

	while (length > 0)
	{
		size_t		piece = length < TAR_BLOCK_SIZE ? static_cast<size_t>(length) : TAR_BLOCK_SIZE;
		size_t		got = tarReadRaw(archive, block, piece);

		if (got == 0)
			return;
		length -= got;
	}
}

static size_t
tarRead(ArchiveState *archive, void *buffer, size_t length, TarMember *member)
{
	uint64		left = member->length - member->position;

	if (length > left)
		length = static_cast<size_t>(left);
	size_t		got = tarReadRaw(archive, buffer, length);

	member->position += got;
	return got;
}

static size_t
tarWrite(const void *bytes, size_t length, TarMember *member)
{
	if (length > 0 && fwrite(bytes, 1, length, member->temporary) != length)
		reportToolFailure(modulename, "could not write to output file: %s\n", strerror(errno));
	member->position += length;
	return length;
}

/*
 * Reads the next member header into member; false at the end of the
 * archive.  Blocks of zeros between members are padding.
 */
static bool
readMemberHeader(ArchiveState *archive, TarMember *member)
{
	TarArchiveData *ctx = tarData(archive);
	char		header[TAR_BLOCK_SIZE];

	for (;;)
	{
		uint64		start = ctx->archivePosition;
		size_t		got = tarReadRaw(archive, header, TAR_BLOCK_SIZE);

		if (got == 0)
			return false;
		if (got != TAR_BLOCK_SIZE)
			reportToolFailure(modulename,
							  got == 1 ? "incomplete tar header found (%lu byte)\n"
							  : "incomplete tar header found (%lu bytes)\n",
							  static_cast<unsigned long>(got));

		int			computed = tarChecksum(header);
		uint64		stored = read_tar_number(header + TAR_OFFSET_CHECKSUM, TAR_LEN_CHECKSUM);
		bool		matches = stored == static_cast<uint64>(computed);

		if (!matches)
		{
			bool		zeros = true;

			for (char c : header)
				if (c != 0)
				{
					zeros = false;
					break;
				}
			if (zeros)
				continue;
		}

		/* The name field need not hold a terminator. */
		size_t		nameLength = strnlen(header + TAR_OFFSET_NAME, TAR_LEN_NAME);
		char		name[TAR_LEN_NAME + 1];

		memcpy(name, header + TAR_OFFSET_NAME, nameLength);
		name[nameLength] = '\0';
		uint64		length = read_tar_number(header + TAR_OFFSET_SIZE, TAR_LEN_SIZE);
		char		startText[32];
		char		lengthText[32];

		formatUnsigned(startText, sizeof(startText), start);
		formatUnsigned(lengthText, sizeof(lengthText), length);
		logArchiveMessage(archive, 3, "TOC Entry %s at %s (length %s, checksum %d)\n", name, startText,
						  lengthText, static_cast<int>(stored));
		if (!matches)
		{
			char		positionText[32];

			formatUnsigned(positionText, sizeof(positionText), ctx->archivePosition);
			reportToolFailure(modulename,
							  "corrupt tar header found in %s (expected %d, computed %d) file position %s\n", name,
							  static_cast<int>(stored), computed, positionText);
		}
		tool_free(member->name);
		member->name = tool_strdup(name);
		member->length = length;
		return true;
	}
}

static void
freeMember(TarMember *member)
{
	tool_free(member->name);
	tool_free(member);
}

/*
 * Moves to the member called name (or, for null, to the next member) and
 * returns its handle; null at the end of the archive when no name is given.
 */
static TarMember *
positionToMember(ArchiveState *archive, const char *name)
{
	TarArchiveData *ctx = tarData(archive);
	TarMember  *member = static_cast<TarMember *>(tool_malloc0(sizeof(TarMember)));

	member->mode = 'r';
	if (ctx->archivePosition != 0)
	{
		logArchiveMessage(archive, 4, "moving from position " INT64_FORMAT " to next member at file position "
						  INT64_FORMAT "\n", static_cast<int64>(ctx->archivePosition),
						  static_cast<int64>(ctx->nextMemberPosition));
		if (ctx->nextMemberPosition > ctx->archivePosition)
			skipRaw(archive, ctx->nextMemberPosition - ctx->archivePosition);
	}
	logArchiveMessage(archive, 4, "now at file position " INT64_FORMAT "\n",
					  static_cast<int64>(ctx->archivePosition));

	if (!readMemberHeader(archive, member))
	{
		if (name != nullptr)
			reportToolFailure(modulename, "could not find header for file \"%s\" in tar archive\n", name);
		freeMember(member);
		return nullptr;
	}
	while (name != nullptr && strcmp(member->name, name) != 0)
	{
		logArchiveMessage(archive, 4, "skipping tar member %s\n", member->name);
		DumpObjectId id = static_cast<DumpObjectId>(leadingNumber(member->name, INT32_MAX));

		/* Before the table of contents is read no entry is wanted yet. */
		if (id > 0 && archive->tocCount > 0 && (wantedPartsOfId(archive, id) & REQ_DATA) != 0)
			reportToolFailure(modulename,
							  "restoring data out of order is not supported in this archive format: \"%s\" is required, but comes before \"%s\" in the archive file.\n",
							  member->name, name);
		skipRaw(archive, paddedLength(member->length));
		if (!readMemberHeader(archive, member))
			reportToolFailure(modulename, "could not find header for file \"%s\" in tar archive\n", name);
	}
	ctx->nextMemberPosition = addSaturating(ctx->archivePosition, paddedLength(member->length));
	member->position = 0;
	return member;
}

/* ---- Members ---- */

/* A temporary file in $TMPDIR (or /tmp), gone from the directory at once. */
static FILE *
createTemporaryFile(void)
{
	const char *dir = getenv("TMPDIR");
	char		path[1024];

	if (dir == nullptr || dir[0] == '\0')
		dir = "/tmp";
	if (vq_snprintf(path, sizeof(path), "%s/vq_temp_XXXXXX", dir) >= static_cast<int>(sizeof(path)))
	{
		errno = ENAMETOOLONG;
		return nullptr;
	}
	/* mkstemp creates the file exclusively, readable and writable by its owner only. */
	int			fd = mkstemp(path);

	if (fd < 0)
		return nullptr;
	(void) unlink(path);
	FILE	   *fp = fdopen(fd, "w+b");

	if (fp == nullptr)
	{
		int			saved = errno;

		close(fd);
		errno = saved;
	}
	return fp;
}

static TarMember *
tarOpen(ArchiveState *archive, const char *name, char mode)
{
	TarMember  *member;

	if (mode == 'r')
	{
		member = positionToMember(archive, name);
		if (member == nullptr)
		{
			if (name != nullptr)
				reportToolFailure(modulename, "could not find file \"%s\" in archive\n", name);
			return nullptr;
		}
		if (archive->compression != 0)
			reportToolFailure(modulename, "compression is not supported by tar archive format\n");
		return member;
	}
	if (archive->compression != 0)
		reportToolFailure(modulename, "compression is not supported by tar archive format\n");
	member = static_cast<TarMember *>(tool_malloc0(sizeof(TarMember)));
	member->mode = 'w';
	member->temporary = createTemporaryFile();
	if (member->temporary == nullptr)
		reportToolFailure(modulename, "could not generate temporary file name: %s\n", strerror(errno));
	member->name = tool_strdup(name);
	return member;
}

/* Appends a written member: header, contents from its temporary file, padding. */
static void
appendMember(ArchiveState *archive, TarMember *member)
{
	FILE	   *tmp = member->temporary;
	FILE	   *out = archive->fileHandle;

	if (fflush(tmp) != 0 || fseeko(tmp, 0, SEEK_END) != 0)
		reportToolFailure(modulename, "could not write to output file: %s\n", strerror(errno));
	off_t		length = ftello(tmp);

	if (length < 0 || fseeko(tmp, 0, SEEK_SET) != 0)
		reportToolFailure(modulename, "could not write to output file: %s\n", strerror(errno));

	char		header[TAR_BLOCK_SIZE];

	tarCreateHeader(header, member->name, nullptr, static_cast<uint64>(length), 0600, 2048, 1024, time(nullptr));
	if (fwrite(header, 1, TAR_BLOCK_SIZE, out) != TAR_BLOCK_SIZE)
		reportToolFailure(modulename, "could not write to output file: %s\n", strerror(errno));

	char	   *buffer = static_cast<char *>(tool_malloc(kCopyPiece));
	int64		copied = 0;
	size_t		got;

	while ((got = fread(buffer, 1, kCopyPiece, tmp)) > 0)
	{
		if (fwrite(buffer, 1, got, out) != got)
			reportToolFailure(modulename, "could not write to output file: %s\n", strerror(errno));
		copied += static_cast<int64>(got);
	}
	tool_free(buffer);
	if (fclose(tmp) != 0)
		reportToolFailure(modulename, "could not close temporary file: %s\n", strerror(errno));
	member->temporary = nullptr;
	if (copied != static_cast<int64>(length))
	{
		char		actual[32];
		char		expected[32];

		vq_snprintf(actual, sizeof(actual), INT64_FORMAT, copied);
		vq_snprintf(expected, sizeof(expected), INT64_FORMAT, static_cast<int64>(length));
		reportToolFailure(modulename, "actual file length (%s) does not match expected (%s)\n", actual, expected);
	}

	size_t		padding = static_cast<size_t>(paddedLength(static_cast<uint64>(length)) - static_cast<uint64>(length));
	static const char zeros[TAR_BLOCK_SIZE] = {0};

	if (padding > 0 && fwrite(zeros, 1, padding, out) != padding)
		reportToolFailure(modulename, "could not output padding at end of tar member\n");
}

static void
tarClose(ArchiveState *archive, TarMember *member)
{
	if (member->mode == 'w')
		appendMember(archive, member);
	freeMember(member);
}

/* Passes the rest of a member to the restore output; false when the file ends before the member does. */
static bool
copyMemberToOutput(ArchiveState *archive, TarMember *member)
{
	char		buffer[kReadPiece];
	size_t		got;

	while ((got = tarRead(archive, buffer, sizeof(buffer), member)) > 0)
		writeRestoreOutput(buffer, 1, got, archive);
	return member->position == member->length;
}

/* ---- Byte routines (header and table of contents through the current member) ---- */

static int
tarWriteByte(ArchiveState *archive, int byte)
{
	char		c = static_cast<char>(byte);

	tarWrite(&c, 1, tarData(archive)->current);
	tarData(archive)->filePosition++;
	return 1;
}

static size_t
tarWriteBuffer(ArchiveState *archive, const void *bytes, size_t length)
{
	tarWrite(bytes, length, tarData(archive)->current);
	tarData(archive)->filePosition += static_cast<int64>(length);
	return length;
}

static int
tarReadByte(ArchiveState *archive)
{
	unsigned char c;

	if (tarRead(archive, &c, 1, tarData(archive)->current) != 1)
		reportToolFailure(modulename, "unexpected end of file\n");
	tarData(archive)->filePosition++;
	return c;
}

static size_t
tarReadBuffer(ArchiveState *archive, void *bytes, size_t length)
{
	size_t		got = tarRead(archive, bytes, length, tarData(archive)->current);

	tarData(archive)->filePosition += static_cast<int64>(got);
	return got;
}

static int64
tarBytesLeft(ArchiveState *archive)
{
	TarMember  *member = tarData(archive)->current;

	if (member == nullptr || member->mode != 'r')
		return -1;
	uint64		left = member->length - member->position;

	return left > static_cast<uint64>(INT64_MAX) ? INT64_MAX : static_cast<int64>(left);
}

/* ---- Entries and their data ---- */

static void
tarOnEntryCreated(ArchiveState *, TocItem *entry)
{
	char		name[32];

	vq_snprintf(name, sizeof(name), "%d.dat", entry->dumpId);
	nameEntryFile(entry, entry->dataDumper != nullptr ? name : nullptr);
}

static TarMember *&
entryMember(TocItem *entry)
{
	return reinterpret_cast<TarMember *&>(static_cast<NamedEntryData *>(entry->formatData)->member);
}

static void
tarStartData(ArchiveState *archive, TocItem *entry)
{
	entryMember(entry) = tarOpen(archive, entryFileName(entry), 'w');
}

static size_t
tarWriteData(ArchiveState *archive, const void *bytes, size_t length)
{
	return tarWrite(bytes, length, entryMember(archive->currentDataEntry));
}

static void
tarEndData(ArchiveState *archive, TocItem *entry)
{
	tarClose(archive, entryMember(entry));
	entryMember(entry) = nullptr;
}

static void
tarStartLargeObjects(ArchiveState *archive, TocItem *)
{
	tarData(archive)->blobsToc = tarOpen(archive, "blobs.toc", 'w');
}

static void
tarStartLargeObject(ArchiveState *archive, TocItem *entry, Oid oid)
{
	char		name[32];
	char		line[64];

	if (oid == 0)
		reportToolFailure(modulename, "invalid OID for large object (%u)\n", oid);
	vq_snprintf(name, sizeof(name), "blob_%u.dat", oid);
	int			len = vq_snprintf(line, sizeof(line), "%u %s\n", oid, name);

	TarArchiveData *ctx = tarData(archive);

	tarWrite(line, static_cast<size_t>(len), ctx->blobsToc);
	entryMember(entry) = tarOpen(archive, name, 'w');
	if (ctx->largeObjectCount == ctx->largeObjectRoom)
	{
		ctx->largeObjectRoom = ctx->largeObjectRoom == 0 ? 16 : ctx->largeObjectRoom * 2;
		ctx->largeObjects = static_cast<Oid *>(
			tool_realloc(ctx->largeObjects, sizeof(Oid) * static_cast<size_t>(ctx->largeObjectRoom)));
	}
	ctx->largeObjects[ctx->largeObjectCount++] = oid;
}

static void
tarEndLargeObject(ArchiveState *archive, TocItem *entry, Oid)
{
	tarEndData(archive, entry);
}

static void
tarEndLargeObjects(ArchiveState *archive, TocItem *)
{
	TarArchiveData *ctx = tarData(archive);

	tarClose(archive, ctx->blobsToc);
	ctx->blobsToc = nullptr;
}

/*
 * The large objects: the members "blob_OID.dat" that follow, up to the
 * list "blobs.toc" behind them.  A member cut short by the end of the file,
 * and a large object of the table of contents without a member (the file
 * ends, or the list comes, before it), are an error of the entry.
 */
static void
loadLargeObjects(ArchiveState *archive)
{
	bool		drop = archive->restoreSettings != nullptr && archive->restoreSettings->clean;
	bool		found = false;
	std::vector<Oid> withMember;

	startLargeObjectBatch(archive);
	for (TarMember *member = tarOpen(archive, nullptr, 'r'); member != nullptr;
		 member = tarOpen(archive, nullptr, 'r'))
	{
		if (strncmp(member->name, "blob_", 5) == 0)
		{
			Oid			oid = static_cast<Oid>(leadingNumber(member->name + 5, UINT32_MAX));

			if (oid != 0)
			{
				startLargeObjectRestore(archive, oid, drop);
				bool		whole = copyMemberToOutput(archive, member);

				endLargeObjectRestore(archive, oid);
				withMember.push_back(oid);
				if (!whole)
				{
					char		gotText[32];
					char		lengthText[32];

					formatUnsigned(gotText, sizeof(gotText), member->position);
					formatUnsigned(lengthText, sizeof(lengthText), member->length);
					failEntryData(archive, modulename,
								  "large object member \"%s\" ends after %s of its %s bytes: unexpected end of "
								  "file\n", member->name, gotText, lengthText);
				}
				found = true;
			}
			tarClose(archive, member);
			continue;
		}
		/* The list ends the large objects even when there were none. */
		bool		last = found || strcmp(member->name, "blobs.toc") == 0;

		tarClose(archive, member);
		if (last)
			break;
	}

	Oid			firstMissing;
	int			missing = largeObjectsMissingFrom(archive, withMember.data(), withMember.size(), &firstMissing);

	if (missing > 0)
		failEntryData(archive, modulename,
					  "tar archive lacks the members of %d of the archive's large objects, the first "
					  "\"blob_%u.dat\"\n", missing, firstMissing);
	endLargeObjectBatch(archive);
}

/*
 * While "restore.sql" is written, the large objects: each is read from its
 * member "blob_OID.dat" by the server's import, which makes a new object,
 * so the empty one its own entry made goes first; the owner, comment and
 * security label that went with that one are given again.
 */
static void
printScriptLargeObjects(ArchiveState *archive)
{
	TarArchiveData *ctx = tarData(archive);
	RestoreSettings *settings = archive->restoreSettings;

	startLargeObjectBatch(archive);
	for (int i = 0; i < ctx->largeObjectCount; i++)
	{
		char		tag[32];
		char		label[48];
		Oid			oid = ctx->largeObjects[i];

		vq_snprintf(tag, sizeof(tag), "%u", oid);
		vq_snprintf(label, sizeof(label), "LARGE OBJECT %u", oid);
		printRestoreOutput(archive, "SELECT vq_catalog.lo_unlink('%u');\n", oid);
		printRestoreOutput(archive, "SELECT vq_catalog.lo_import('$$PATH$$/blob_%u.dat', '%u');\n\n", oid, oid);
		archive->largeObjectCount++;
		for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
		{
			if ((te->wantedParts & (REQ_SCHEMA | REQ_DATA)) == 0)
				continue;
			if (strcmp(te->description, "BLOB") == 0 && strcmp(te->tag, tag) == 0)
			{
				if (!settings->noOwner && te->owner != nullptr && te->owner[0] != '\0')
					printRestoreOutput(archive, "ALTER LARGE OBJECT %u OWNER TO %s;\n\n", oid,
									   formatIdentifier(te->owner));
			}
			else if ((strcmp(te->description, "COMMENT") == 0 || strcmp(te->description, "SECURITY LABEL") == 0)
					 && strcmp(te->tag, label) == 0)
				printTocEntry(archive, te, settings, false, false);
		}
	}
	endLargeObjectBatch(archive);
}

/* While "restore.sql" is written: load the data from the extracted members. */
static void
printScriptEntryData(ArchiveState *archive, TocItem *entry, const char *name)
{
	const char *copy = entry->copyStatement;

	if (strcmp(entry->description, "BLOBS") == 0)
		printScriptLargeObjects(archive);
	else if (copy != nullptr && copy[0] != '\0')
	{
		static const char kTail[] = " FROM stdin;\n";
		size_t		len = strlen(copy);
		size_t		tail = strlen(kTail);

		/* This ends the COPY from standard input that the restore has just printed. */
		printRestoreOutput(archive, "\\.\n");
		if (len <= 18 || strncmp(copy, "COPY ", 5) != 0 || strcmp(copy + len - tail, kTail) != 0)
			reportToolFailure(modulename, "unexpected COPY statement syntax: \"%s\"\n", copy);
		printRestoreOutput(archive, "%.*s FROM '$$PATH$$/%s';\n\n", static_cast<int>(len - tail), copy, name);
	}
	else
		printRestoreOutput(archive, "\\i $$PATH$$/%s\n\n", name);
}

static void
tarPrintEntryData(ArchiveState *archive, TocItem *entry)
{
	const char *name = entryFileName(entry);

	if (name == nullptr)
		return;
	if (tarData(archive)->scriptMode)
	{
		printScriptEntryData(archive, entry, name);
		return;
	}
	if (strcmp(entry->description, "BLOBS") == 0)
	{
		loadLargeObjects(archive);
		return;
	}
	TarMember  *member = tarOpen(archive, name, 'r');

	/* A member cut short by the end of the file is not taken as whole. */
	if (!copyMemberToOutput(archive, member))
		reportToolFailure(modulename, "unexpected end of file\n");
	tarClose(archive, member);
}

/* ---- Closing ---- */

static size_t
writeToScriptMember(ArchiveState *archive, const void *bytes, size_t length)
{
	return tarWrite(bytes, length, tarData(archive)->scriptMember);
}

/* Writes "restore.sql": the whole restore as a script, cleaning first. */
static void
writeRestoreScript(ArchiveState *archive)
{
	static const char kNote[] =
		"--\n-- NOTE:\n--\n-- File paths need to be edited. Search for $$PATH$$ and\n"
		"-- replace it with the path to the directory containing\n-- the extracted data files.\n--\n";
	TarArchiveData *ctx = tarData(archive);

	ctx->scriptMember = tarOpen(archive, "restore.sql", 'w');
	tarWrite(kNote, strlen(kNote), ctx->scriptMember);
	archive->ops.customOutput = writeToScriptMember;
	ctx->scriptMode = true;

	RestoreSettings *saved = archive->restoreSettings;
	RestoreSettings *settings = makeRestoreOptions();

	if (saved != nullptr)
		*settings = *saved;
	settings->clean = 1;
	settings->suppressDumpWarnings = true;
	settings->fileName = nullptr;
	settings->compression = 0;
	settings->superuser = nullptr;
	settings->useDatabase = 0;
	settings->singleTransaction = false;
	archive->restoreSettings = settings;
	int			savedVerbose = archive->verbose;

	archive->verbose = 0;
	restoreArchiveItems(archive);
	archive->verbose = savedVerbose;
	archive->restoreSettings = saved;
	tool_free(settings);

	archive->ops.customOutput = nullptr;
	tarClose(archive, ctx->scriptMember);
	ctx->scriptMember = nullptr;
	ctx->scriptMode = false;
}

static void
tarCloseArchive(ArchiveState *archive)
{
	TarArchiveData *ctx = tarData(archive);

	if (archive->mode == archModeWrite)
	{
		ctx->current = tarOpen(archive, "toc.dat", 'w');
		writeArchiveHeader(archive);
		writeToc(archive);
		tarClose(archive, ctx->current);
		ctx->current = nullptr;

		writeDataChunks(archive, nullptr);
		writeRestoreScript(archive);
		tool_free(ctx->largeObjects);
		ctx->largeObjects = nullptr;
		ctx->largeObjectCount = ctx->largeObjectRoom = 0;

		static const char zeros[2 * TAR_BLOCK_SIZE] = {0};

		if (fwrite(zeros, 1, sizeof(zeros), archive->fileHandle) != sizeof(zeros))
			reportToolFailure(modulename, "could not write null block at end of tar archive\n");
	}
	FILE	   *fh = archive->fileHandle;

	archive->fileHandle = nullptr;
	int			res = (fh == stdout || fh == stdin) ? (fh == stdout ? fflush(fh) : 0) : fclose(fh);

	if (res != 0)
		reportToolFailure(modulename, "could not close TOC file: %s\n", strerror(errno));
}

/* ---- Initialisation ---- */

void
initTarFormat(ArchiveState *archive)
{
	ArchiveFormatOps &ops = archive->ops;

	ops.onEntryCreated = tarOnEntryCreated;
	ops.startData = tarStartData;
	ops.writeData = tarWriteData;
	ops.endData = tarEndData;
	ops.writeByte = tarWriteByte;
	ops.readByte = tarReadByte;
	ops.writeBuffer = tarWriteBuffer;
	ops.readBuffer = tarReadBuffer;
	ops.closeArchive = tarCloseArchive;
	ops.writeEntryExtra = writeEntryFileName;
	ops.readEntryExtra = readEntryFileName;
	ops.printEntryExtra = printEntryFileName;
	ops.printEntryData = tarPrintEntryData;
	ops.startLargeObjects = tarStartLargeObjects;
	ops.endLargeObjects = tarEndLargeObjects;
	ops.startLargeObject = tarStartLargeObject;
	ops.endLargeObject = tarEndLargeObject;
	ops.bytesLeft = tarBytesLeft;

	TarArchiveData *ctx = static_cast<TarArchiveData *>(tool_malloc0(sizeof(TarArchiveData)));

	archive->formatData = ctx;
	allocateLargeObjectBuffer(archive);

	if (archive->mode == archModeWrite)
	{
		openArchiveFile(archive, modulename, "could not open TOC file \"%s\" for output: %s\n",
						"could not open TOC file for output: %s\n");
		ctx->seekable = canSeek(archive->fileHandle);
		if (archive->compression != 0)
			reportToolFailure(modulename, "compression is not supported by tar archive format\n");
		return;
	}
	openArchiveFile(archive, modulename, "could not open TOC file \"%s\" for input: %s\n",
					"could not open TOC file for input: %s\n");
	ctx->seekable = canSeek(archive->fileHandle);
	/* What format detection read is served again from its buffer. */
	archive->headerAlreadyRead = 0;
	archive->lookaheadPosition = 0;
	ctx->current = tarOpen(archive, "toc.dat", 'r');
	readArchiveHeader(archive);
	readToc(archive);
	tarClose(archive, ctx->current);
	ctx->current = nullptr;
}
