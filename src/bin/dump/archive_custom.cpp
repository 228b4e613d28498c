/*
 * archive_custom.cpp
 *	  The custom archive format: header and table of contents, then one
 *	  block per entry with data.  Each entry's TOC record holds its block's
 *	  file position, written by a second pass over the TOC once the data is
 *	  in place; on a pipe the positions stay unknown and a restore reads the
 *	  blocks in file order.
 *
 * A block is a type byte (1 data, 3 large objects), the dump ID, and
 * chunks: an integer length above 0 and that many bytes, ended by 0.  A
 * chunk is read in pieces into a buffer that grows with what has really
 * been read, so a damaged length runs into the end of the file instead of
 * sizing an allocation; negative lengths are refused.
 */
#include "c.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "archive.h"
#include "common/fe_memutils.h"
#include "port/vq_snprintf.h"

// Plugs one archive layout into the general archiver: initCustomFormat fills the table of
// callbacks and opens the file, and the archiver then drives everything through those callbacks.
// On writing, closing the archive does the real work, since header, TOC and blocks all go out
// there, with table data passing through a compressor into writeChunk. On reading,
// customPrintEntryData finds an entry's block and feeds its chunks through readChunk to the
// decompression code. All of them share the CustomArchiveData in formatData, whose byte count must
// follow each read, write and seek. Parallel workers need their own copy of it and their own file
// handle.
static const char *const modulename = "custom archiver";

// These values are stored in the file as the type byte, so changing one makes existing archives
// unreadable.
constexpr int BLK_DATA = 1;
constexpr int BLK_BLOBS = 3;

/* The most a chunk buffer grows by before the bytes behind it were read. */
constexpr size_t kChunkPiece = 1 << 20;

// One per open archive, hung on formatData; a worker gets its own copy from customCloneFormatData.
struct CustomArchiveData
{
	// Non-null only between the start and the end of one data stream; cloning is refused while it
	// is set.
	DataCompressor *compressor;
	bool		seekable;
	// Counted by the byte routines, and the only source of the position when the file cannot seek.
	int64		filePosition;
	int64		dataStartPosition;
	char		jobText[64];
};

struct CustomEntryData
{
	// One of the K_OFFSET_ states; dataPosition is used for seeking only when this is neither "no
	// data" nor "not set".
	int			dataState;
	int64		dataPosition;
};

static CustomArchiveData *
customData(ArchiveState *archive)
{
	return static_cast<CustomArchiveData *>(archive->formatData);
}

// On a seekable file the real offset wins over the count, and a mismatch only gives a warning. On
// a pipe the count is all there is, so a routine that moves bytes without updating filePosition
// makes later positions wrong.
static int64
currentPosition(ArchiveState *archive)
{
	CustomArchiveData *ctx = customData(archive);

	if (!ctx->seekable)
		return ctx->filePosition;
	off_t		pos = ftello(archive->fileHandle);

	if (pos != ctx->filePosition)
		reportToolMessage(modulename, "WARNING: ftell mismatch with expected position -- ftell used\n");
	return pos;
}

/* ---- Byte routines ---- */

static int
customWriteByte(ArchiveState *archive, int byte)
{
	if (fputc(byte, archive->fileHandle) == EOF)
		reportToolFailure(modulename, "could not write byte: %s\n", strerror(errno));
	customData(archive)->filePosition++;
	return 1;
}

// End of file is fatal here, so a caller for whom it is a normal outcome, such as readBlockHeader,
// has to use getc itself.
static int
customReadByte(ArchiveState *archive)
{
	int			byte = getc(archive->fileHandle);

	if (byte == EOF)
		reportToolFailure(modulename, "unexpected end of file\n");
	customData(archive)->filePosition++;
	return byte;
}

static size_t
customWriteBuffer(ArchiveState *archive, const void *bytes, size_t length)
{
	if (fwrite(bytes, 1, length, archive->fileHandle) != length)
		reportToolFailure(modulename, "could not write to output file: %s\n", strerror(errno));
	customData(archive)->filePosition += length;
	return length;
}

// A short read is not an error at this level: the count of bytes really read is returned, and the
// caller must compare it with what it asked for.
static size_t
customReadBuffer(ArchiveState *archive, void *bytes, size_t length)
{
	size_t		got = fread(bytes, 1, length, archive->fileHandle);

	customData(archive)->filePosition += got;
	return got;
}

// Returns -1 for "unknown", which covers pipes and anything else that is not a regular file. In a
// file of 1000 bytes read up to offset 400 the result is 600.
static int64
customBytesLeft(ArchiveState *archive)
{
	CustomArchiveData *ctx = customData(archive);
	struct stat st;

	if (!ctx->seekable || fstat(fileno(archive->fileHandle), &st) != 0 || !S_ISREG(st.st_mode))
		return -1;
	off_t		pos = ftello(archive->fileHandle);

	return pos < 0 ? -1 : static_cast<int64>(st.st_size) - pos;
}

/* ---- Entry format data ---- */

static void
customOnEntryCreated(ArchiveState *, TocItem *entry)
{
	CustomEntryData *ed = static_cast<CustomEntryData *>(tool_malloc0(sizeof(CustomEntryData)));

	// An entry without a dumper never gets a block, and a restore returns early for it. The others
	// stay "not set" until startBlock records their position.
	ed->dataState = entry->dataDumper != nullptr ? K_OFFSET_POS_NOT_SET : K_OFFSET_NO_DATA;
	entry->formatData = ed;
}

// What goes out depends on when the TOC is written: before the data it is the "not set" state,
// after it the position from startBlock.
static void
customWriteEntryExtra(ArchiveState *archive, TocItem *entry)
{
	CustomEntryData *ed = static_cast<CustomEntryData *>(entry->formatData);

	writeArchiveOffset(archive, ed->dataPosition, ed->dataState);
}

static void
customReadEntryExtra(ArchiveState *archive, TocItem *entry)
{
	CustomEntryData *ed = static_cast<CustomEntryData *>(entry->formatData);

	// The entry may arrive without format data, so it is allocated here on demand; an existing
	// record is reused.
	if (ed == nullptr)
	{
		ed = static_cast<CustomEntryData *>(tool_malloc0(sizeof(CustomEntryData)));
		entry->formatData = ed;
	}
	ed->dataState = readArchiveOffset(archive, &ed->dataPosition);
	// Archives before 1.7 carry one more integer here. It has to be consumed although its value is
	// dropped, or the next TOC field would be read from the wrong place.
	if (archive->version < K_VERS_1_7)
		(void) readArchiveInt(archive);
}

static void
customPrintEntryExtra(ArchiveState *archive, TocItem *entry)
{
	CustomEntryData *ed = static_cast<CustomEntryData *>(entry->formatData);

	if (archive->verbose)
		printRestoreOutput(archive, "-- Data Pos: " INT64_FORMAT "\n", ed->dataPosition);
}

/* ---- Writing data ---- */

static size_t
writeChunk(ArchiveState *archive, const char *bytes, size_t length)
{
	// An empty chunk must not be written, because its length of 0 would read back as the end of
	// the data.
	if (length == 0)
		return 0;
	writeArchiveInt(archive, static_cast<int>(length));
	return customWriteBuffer(archive, bytes, length);
}

static void
startBlock(ArchiveState *archive, TocItem *entry, int type)
{
	CustomEntryData *ed = static_cast<CustomEntryData *>(entry->formatData);

	// The position is taken before the type byte goes out, since a restore seeks to it and expects
	// the block header there.
	ed->dataPosition = currentPosition(archive);
	ed->dataState = K_OFFSET_POS_SET;
	customWriteByte(archive, type);
	writeArchiveInt(archive, entry->dumpId);
}

static void
customStartData(ArchiveState *archive, TocItem *entry)
{
	startBlock(archive, entry, BLK_DATA);
	// The compressor is given writeChunk as its output, so what it emits lands in the file as
	// length-prefixed chunks.
	customData(archive)->compressor = createCompressor(archive->compression, writeChunk);
}

static size_t
customWriteData(ArchiveState *archive, const void *bytes, size_t length)
{
	if (length == 0)
		return 0;
	return writeCompressedData(archive, customData(archive)->compressor, bytes, length);
}

static void
customEndData(ArchiveState *archive, TocItem *)
{
	CustomArchiveData *ctx = customData(archive);

	// The compressor is finished before the 0 is written, because it can still hand its last bytes
	// to writeChunk, and a chunk after the terminator would be taken for the next item.
	finishCompressor(archive, ctx->compressor);
	ctx->compressor = nullptr;
	writeArchiveInt(archive, 0);
}

// Two objects 16400 and 16401 give: type 3, dump ID, 16400, chunks, 0, 16401, chunks, 0, and a
// last 0 from customEndLargeObjects. Each object has its own compressor, so none is created here.
static void
customStartLargeObjects(ArchiveState *archive, TocItem *entry)
{
	startBlock(archive, entry, BLK_BLOBS);
}

static void
customStartLargeObject(ArchiveState *archive, TocItem *, Oid oid)
{
	// OID 0 ends the list of objects, so writing it as an object would cut the block short on
	// restore.
	if (oid == 0)
		reportToolFailure(modulename, "invalid OID for large object\n");
	writeArchiveInt(archive, static_cast<int>(oid));
	customData(archive)->compressor = createCompressor(archive->compression, writeChunk);
}

static void
customEndLargeObject(ArchiveState *archive, TocItem *entry, Oid)
{
	customEndData(archive, entry);
}

static void
customEndLargeObjects(ArchiveState *archive, TocItem *)
{
	writeArchiveInt(archive, 0);
}

/* ---- Reading data ---- */

/*
 * Reads one chunk into *buffer, growing it as the bytes arrive; returns its
 * length, 0 at the end of the data.
 */
static size_t
readChunk(ArchiveState *archive, char **buffer, size_t *size)
{
	int			length = readArchiveInt(archive);

	if (length == 0)
		return 0;
	// This has to come before the cast below: -1 as a size_t would be the largest possible size.
	if (length < 0)
		reportToolFailure(modulename, "invalid chunk length %d -- perhaps a corrupt archive\n", length);

	size_t		want = static_cast<size_t>(length);
	size_t		have = 0;

	// A chunk of 2621440 bytes arrives as two pieces of 1048576 and one of 524288. With a
	// 4096-byte buffer, each piece triggers one growth, to 1048576, 2097152 and 2621440.
	while (have < want)
	{
		size_t		piece = want - have > kChunkPiece ? kChunkPiece : want - have;

		// Buffer and size are updated together, and the buffer may move, so callers must use and
		// free the pointer as it stands after the call.
		if (*size < have + piece)
		{
			size_t		newSize = have + piece;

			*buffer = static_cast<char *>(tool_realloc(*buffer, newSize));
			*size = newSize;
		}
		size_t		got = customReadBuffer(archive, *buffer + have, piece);

		have += got;
		if (got < piece)
		{
			// A short read has two causes, and errno says something useful only when it was not
			// the end of the file.
			if (feof(archive->fileHandle))
				reportToolFailure(modulename, "could not read from input file: end of file\n");
			reportToolFailure(modulename, "could not read from input file: %s\n", strerror(errno));
		}
	}
	return want;
}

// Reads and discards a chunk list through its closing 0 without decompressing. It reads instead of
// seeking, so it also works on a pipe.
static void
skipChunks(ArchiveState *archive)
{
	size_t		size = 4096;
	char	   *scratch = static_cast<char *>(tool_malloc(size));

	while (readChunk(archive, &scratch, &size) > 0)
		;
	tool_free(scratch);
}

/* Reads a block header; false at the end of the file. */
static bool
readBlockHeader(ArchiveState *archive, int *type, int *id)
{
	/* The end of the file shows at the type byte, or before 1.3 at the ID's first byte. */
	int			byte = getc(archive->fileHandle);

	*id = 0;
	*type = EOF;
	if (byte == EOF)
		return false;
	// Archives before 1.3 have no type byte. The byte just read belongs to the dump ID, so it goes
	// back uncounted and the block is taken as plain data.
	if (archive->version < K_VERS_1_3)
	{
		ungetc(byte, archive->fileHandle);
		*type = BLK_DATA;
	}
	else
	{
		customData(archive)->filePosition++;
		*type = byte;
	}
	*id = readArchiveInt(archive);
	return true;
}

// The file must stand just behind the block header; afterwards it stands at the next header. An
// unknown type is fatal because its length cannot be worked out.
static void
skipBlock(ArchiveState *archive, int type)
{
	if (type == BLK_DATA)
		skipChunks(archive);
	else if (type == BLK_BLOBS)
	{
		while (readArchiveInt(archive) != 0)
			skipChunks(archive);
	}
	else
		reportToolFailure(modulename, "unrecognized data block type (%d) while searching archive\n", type);
}

/* A large-object block: each OID with its chunks, ended by the OID 0. */
static void
loadLargeObjects(ArchiveState *archive)
{
	bool		drop = archive->restoreSettings != nullptr && archive->restoreSettings->clean;

	startLargeObjectBatch(archive);
	for (Oid oid = static_cast<Oid>(readArchiveInt(archive)); oid != 0;
		 oid = static_cast<Oid>(readArchiveInt(archive)))
	{
		// Reading the object must use up its chunks including the closing 0, since the loop takes
		// the next integer as an OID.
		startLargeObjectRestore(archive, oid, drop);
		readCompressedData(archive, archive->compression, readChunk);
		endLargeObjectRestore(archive, oid);
	}
	endLargeObjectBatch(archive);
}

// Either scans forward from the current position or seeks straight to the block, then checks the
// header and restores by block type.
static void
customPrintEntryData(ArchiveState *archive, TocItem *entry)
{
	CustomArchiveData *ctx = customData(archive);
	CustomEntryData *ed = static_cast<CustomEntryData *>(entry->formatData);
	int			type;
	int			id;
	bool		found;

	if (ed->dataState == K_OFFSET_NO_DATA)
		return;
	// Without a usable position the search only goes forward. Looking for ID 7 in blocks 5, 6, 7
	// skips two; a later request for 5 then runs to the end of the file and fails below.
	if (!ctx->seekable || ed->dataState == K_OFFSET_POS_NOT_SET)
	{
		found = readBlockHeader(archive, &type, &id);
		while (found && id != entry->dumpId)
		{
			skipBlock(archive, type);
			found = readBlockHeader(archive, &type, &id);
		}
	}
	else
	{
		if (fseeko(archive->fileHandle, ed->dataPosition, SEEK_SET) != 0)
			reportToolFailure(modulename, "error during file seek: %s\n", strerror(errno));
		// The seek bypasses the byte routines, so the count is set by hand to stay in step with
		// the file.
		ctx->filePosition = ed->dataPosition;
		found = readBlockHeader(archive, &type, &id);
	}
	if (!found)
	{
		if (ed->dataState == K_OFFSET_POS_NOT_SET)
			reportToolFailure(modulename,
							  "could not find block ID %d in archive -- possibly due to out-of-order restore request, which cannot be handled due to lack of data offsets in archive\n",
							  entry->dumpId);
		else if (!ctx->seekable)
			reportToolFailure(modulename,
							  "could not find block ID %d in archive -- possibly due to out-of-order restore request, which cannot be handled due to non-seekable input file\n",
							  entry->dumpId);
		else
			reportToolFailure(modulename, "could not find block ID %d in archive -- possibly corrupt archive\n",
							  entry->dumpId);
	}
	// The scan stops only on a matching ID, so this catches a stored position that leads to some
	// other entry's block.
	if (id != entry->dumpId)
		reportToolFailure(modulename, "found unexpected block ID (%d) when reading data -- expected %d\n", id,
						  entry->dumpId);
	if (type == BLK_DATA)
		readCompressedData(archive, archive->compression, readChunk);
	else if (type == BLK_BLOBS)
		loadLargeObjects(archive);
	else
		reportToolFailure(modulename, "unrecognized data block type %d while restoring archive\n", type);
}

/* ---- Closing, reopening, workers ---- */

static void
customCloseArchive(ArchiveState *archive)
{
	CustomArchiveData *ctx = customData(archive);

	if (archive->mode == archModeWrite)
	{
		writeArchiveHeader(archive);
		off_t		tocPosition = ftello(archive->fileHandle);

		writeToc(archive);
		ctx->dataStartPosition = currentPosition(archive);
		writeDataChunks(archive, nullptr);
		// The second TOC overwrites the first in place, so it must take up exactly as many bytes
		// or it would run into the first block. If the seek fails, the first TOC stands, with its
		// positions marked "not set", and a restore falls back to scanning.
		if (ctx->seekable && tocPosition >= 0 && fseeko(archive->fileHandle, tocPosition, SEEK_SET) == 0)
		{
			ctx->filePosition = tocPosition;
			writeToc(archive);
		}
	}
	// Closing flushes buffered output, so a write error such as a full disk may show only here.
	if (fclose(archive->fileHandle) != 0)
		reportToolFailure(modulename, "could not close archive file: %s\n", strerror(errno));
	archive->fileHandle = nullptr;
}

// A fresh fopen gives the caller a file offset of its own, so its seeks do not disturb users of
// the earlier handle. It needs a file name and a seekable file, and starts at the old handle's
// position.
static void
customReopenArchive(ArchiveState *archive)
{
	CustomArchiveData *ctx = customData(archive);

	if (archive->mode == archModeWrite)
		reportToolFailure(modulename, "can only reopen input archives\n");
	if (archive->fileSpec == nullptr || archive->fileSpec[0] == '\0')
		reportToolFailure(modulename, "parallel restore from standard input is not supported\n");
	if (!ctx->seekable)
		reportToolFailure(modulename, "parallel restore from non-seekable file is not supported\n");
	off_t		pos = ftello(archive->fileHandle);

	if (pos < 0)
		reportToolFailure(modulename, "could not determine seek position in archive file: %s\n",
						  strerror(errno));
	FILE	   *fh = fopen(archive->fileSpec, "rb");

	if (fh == nullptr)
		reportToolFailure(modulename, "could not open input file \"%s\": %s\n", archive->fileSpec,
						  strerror(errno));
	if (fseeko(fh, pos, SEEK_SET) != 0)
		reportToolFailure(modulename, "could not set seek position in archive file: %s\n", strerror(errno));
	archive->fileHandle = fh;
}

// Expects formatData to point at the shared record and replaces it with a private copy, so that
// position count and job text are no longer shared. The original is not freed.
static void
customCloneFormatData(ArchiveState *archive)
{
	CustomArchiveData *ctx = customData(archive);

	if (ctx->compressor != nullptr)
		reportToolFailure(modulename, "compressor active\n");
	CustomArchiveData *copy = static_cast<CustomArchiveData *>(tool_malloc(sizeof(CustomArchiveData)));

	*copy = *ctx;
	archive->formatData = copy;
}

static void
customReleaseFormatData(ArchiveState *archive)
{
	tool_free(archive->formatData);
	archive->formatData = nullptr;
}

// The text lives in the archive's own record: the next call for the same archive overwrites it,
// and the caller must not free it.
static char *
customDescribeJob(ArchiveState *archive, TocItem *entry)
{
	CustomArchiveData *ctx = customData(archive);

	vq_snprintf(ctx->jobText, sizeof(ctx->jobText), "RESTORE %d", entry->dumpId);
	return ctx->jobText;
}

// Builds the reply that customFinishJob parses, so the two must change together. The text is
// allocated and belongs to the caller. The error count is sent only with WORKER_IGNORED_ERRORS and
// is 0 otherwise.
char *
runRestoreJobInWorker(ArchiveState *archive, TocItem *entry)
{
	int			status = restoreEntryInWorker(archive, entry);
	char	   *text = static_cast<char *>(tool_malloc(64));

	vq_snprintf(text, 64, "OK RESTORE %d %d %d", entry->dumpId, status,
				status == WORKER_IGNORED_ERRORS ? archive->errorCount : 0);
	return text;
}

// The text must begin with "OK RESTORE ", which is skipped by length. From "OK RESTORE 12 1 3" it
// reads ID 12 and drops it, adds 3 to the archive's error count and returns status 1.
static int
customFinishJob(ArchiveState *archive, TocItem *, const char *text)
{
	unsigned int id = 0;
	unsigned int status = 0;
	unsigned int errors = 0;
	const char *p = text + strlen("OK RESTORE ");

	id = static_cast<unsigned int>(strtoul(p, const_cast<char **>(&p), 10));
	status = static_cast<unsigned int>(strtoul(p, const_cast<char **>(&p), 10));
	errors = static_cast<unsigned int>(strtoul(p, const_cast<char **>(&p), 10));
	(void) id;
	archive->errorCount += static_cast<int>(errors);
	return static_cast<int>(status);
}

void
initCustomFormat(ArchiveState *archive)
{
	ArchiveFormatOps &ops = archive->ops;

	ops.onEntryCreated = customOnEntryCreated;
	ops.startData = customStartData;
	ops.writeData = customWriteData;
	ops.endData = customEndData;
	ops.writeByte = customWriteByte;
	ops.readByte = customReadByte;
	ops.writeBuffer = customWriteBuffer;
	ops.readBuffer = customReadBuffer;
	ops.closeArchive = customCloseArchive;
	ops.reopenArchive = customReopenArchive;
	ops.writeEntryExtra = customWriteEntryExtra;
	ops.readEntryExtra = customReadEntryExtra;
	ops.printEntryExtra = customPrintEntryExtra;
	ops.printEntryData = customPrintEntryData;
	ops.startLargeObjects = customStartLargeObjects;
	ops.endLargeObjects = customEndLargeObjects;
	ops.startLargeObject = customStartLargeObject;
	ops.endLargeObject = customEndLargeObject;
	ops.describeJob = customDescribeJob;
	ops.finishJob = customFinishJob;
	// This format offers no parallel dump job, only a restore job.
	ops.runDumpJob = nullptr;
	ops.runRestoreJob = runRestoreJobInWorker;
	ops.cloneFormatData = customCloneFormatData;
	ops.releaseFormatData = customReleaseFormatData;
	ops.bytesLeft = customBytesLeft;

	CustomArchiveData *ctx = static_cast<CustomArchiveData *>(tool_malloc0(sizeof(CustomArchiveData)));

	// Must be set before anything is read or written, because the byte routines count through it.
	archive->formatData = ctx;
	allocateLargeObjectBuffer(archive);

	if (archive->mode == archModeWrite)
	{
		openArchiveFile(archive, modulename, "could not open output file \"%s\": %s\n",
						"could not open output file: %s\n");
		ctx->seekable = canSeek(archive->fileHandle);
		// Nothing is written yet; header and TOC follow when the archive is closed.
		return;
	}
	openArchiveFile(archive, modulename, "could not open input file \"%s\": %s\n",
					"could not open input file: %s\n");
	ctx->seekable = canSeek(archive->fileHandle);
	// Bytes already taken from the file for the header check are counted in advance, so the
	// position does not start at 0.
	if (archive->headerAlreadyRead)
		ctx->filePosition = static_cast<int64>(archive->lookaheadLength);
	readArchiveHeader(archive);
	readToc(archive);
	ctx->dataStartPosition = currentPosition(archive);
}
