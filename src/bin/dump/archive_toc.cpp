/*
 * archive_toc.cpp
 *	  The archive object: creation and format detection, the binary
 *	  encodings of integers, strings and offsets, the header and the table
 *	  of contents of every archive version from 1.0 to 1.12, the entry
 *	  index by dump ID, and the interface through which the dump program
 *	  adds entries and writes their data.
 *
 * Archives come from outside, so what is read is checked before it is
 * used: an integer takes at most 8 bytes and must fit 32 bits, a string
 * length is -1 or more and, when the format can tell, no longer than what
 * is left of the file.  A damaged archive thus ends as a corrupt archive
 * instead of sizing an allocation or wrapping silently.
 */
#include "c.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "archive.h"
#include "common/fe_memutils.h"
#include "port/vq_snprintf.h"

// Builds an archive object and moves its header and table of contents to and from storage through
// the hooks in archive->ops, which the chosen format's init function is called to set up. When
// reading, createArchive first settles the format, then readArchiveHeader fixes the version and
// integer width on which each later read depends, and readToc follows. When writing, addTocEntry
// fills a circular list, writeToc stores the wanted entries and writeDataChunks runs their data
// dumpers, in workers or in turn. currentDataEntry ties WriteData and the large-object calls to
// the entry being dumped. The index by dump ID is built on the first lookup, so the list should be
// complete by then.
static const char *const modulename = "archiver";

// Compared with the start of an input that lacks the archive magic, so that a plain SQL script
// gets a helpful message instead of a generic refusal.
static const char kTextDumpBanner[] = "--\n-- Vortaq database dump\n--\n\n";
static const char kTextClusterBanner[] = "--\n-- Vortaq database cluster dump\n--\n\n";
// One tar header block is 512 bytes, which is what isValidTarHeader is given to judge.
constexpr size_t kLookaheadSize = 512;

/* The largest integer size an archive may declare; beyond it the archive is corrupt. */
constexpr size_t kMaxIntegerSize = 8;

/* Offsets wider than 8 bytes are read with their high bytes required to be zero. */
constexpr size_t kMaxOffsetSize = 32;

static ArchiveKind detectArchiveFormat(ArchiveState *archive);

// The worker setup used for archives opened for reading. A format without a reopenArchive hook
// gets no action here.
static void
setUpWorkerByReopening(ArchiveState *archive)
{
	if (archive->ops.reopenArchive != nullptr)
		archive->ops.reopenArchive(archive);
}

ArchiveState *
createArchive(const char *fileSpec, ArchiveKind format, int compression, ArchiveAccessMode mode,
			  SetUpWorkerRoutine setUpWorker)
{
	// The memory is zeroed, so hooks, pointers and counters not set below start as null or zero;
	// findTocEntry relies on entriesById being null to know that no index exists yet.
	ArchiveState *archive = static_cast<ArchiveState *>(tool_malloc0(sizeof(ArchiveState)));

	archive->versionMajor = 1;
	archive->versionMinor = 12;
	archive->versionRevision = 0;
	// The combined number must agree with the three parts above it: the parts go into the header,
	// while the version tests in the read functions use this number.
	archive->version = K_VERS_1_12;
	archive->encoding = 0;
	archive->standardStrings = false;
	// These are defaults; readToc replaces encoding and standardStrings when it meets an ENCODING
	// or STDSTRINGS entry.
	archive->exitOnError = true;
	archive->errorCount = 0;
	archive->archiveDumpVersion = tool_strdup(kDumpProgramVersion);
	// Stands for new archives. Reading a header of version 1.4 or later replaces it with the
	// stored time.
	archive->createDate = time(nullptr);
	// Widths for writing: an integer takes 4 bytes after its sign byte. For an archive being read,
	// the header supplies its own widths.
	archive->integerSize = 4;
	archive->offsetSize = 8;
	// An empty name is treated like a null one, and a null fileSpec later selects standard input
	// or output.
	archive->fileSpec = (fileSpec != nullptr && fileSpec[0] != '\0') ? tool_strdup(fileSpec) : nullptr;
	archive->currentUser = nullptr;
	archive->currentSchema = nullptr;
	archive->currentTablespace = nullptr;
	archive->currentWithOids = -1;
	// The head is a sentinel that carries no entry. Linking it to itself makes the empty list a
	// closed ring, so appendToToc needs no special case and loops end on returning to the head.
	archive->tocHead = static_cast<TocItem *>(tool_malloc0(sizeof(TocItem)));
	archive->tocHead->next = archive->tocHead;
	archive->tocHead->prev = archive->tocHead;
	archive->mode = mode;
	archive->compression = compression;
	archive->output = stdout;
	archive->outputCompressed = false;

	/* Standard streams are binary on this platform; nothing to switch. */
	archive->ops.setUpWorker = setUpWorker;
	// Detection needs fileSpec, and the switch below needs the result, so this step stays between
	// them. It also overwrites the default version and widths when it finds an archive header.
	archive->format = format == archUnknown ? detectArchiveFormat(archive) : format;
	archive->promptPassword = 0;

	switch (archive->format)
	{
		case archCustom:
			initCustomFormat(archive);
			break;
		case archNull:
			initPlainFormat(archive);
			break;
		case archTar:
			initTarFormat(archive);
			break;
		case archDirectory:
			initDirectoryFormat(archive);
			break;
		default:
			reportToolFailure(modulename, "unrecognized file format \"%d\"\n", format);
	}
	return archive;
}

// The compression level of 0 is only a starting value; readArchiveHeader sets the real one for
// every version it accepts.
ArchiveState *
openArchiveForReading(const char *fileSpec, ArchiveKind format)
{
	return createArchive(fileSpec, format, 0, archModeRead, setUpWorkerByReopening);
}

/* ---- Format detection ---- */

static bool
isRegularFile(const char *path)
{
	struct stat st;

	// stat follows symbolic links, so a link to a regular file counts as one.
	return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

/* Reads exactly length more bytes of the detection into the lookahead, or fails. */
static void
readLookahead(ArchiveState *archive, FILE *fh, size_t length)
{
	// Appends after the bytes already held. The header path needs at most 11 bytes in all (5
	// magic, 3 version, 2 widths, 1 format), well inside the 512-byte buffer.
	size_t		got = fread(archive->lookahead + archive->lookaheadLength, 1, length, fh);

	// The count is advanced before the check, and callers then find the newest byte at
	// lookaheadLength - 1.
	archive->lookaheadLength += got;
	if (got != length)
	{
		// A short read has two causes, and errno is meaningful only for a stream error, so end of
		// file gets its own message.
		if (ferror(fh))
			reportToolFailure(modulename, "could not read input file: %s\n", strerror(errno));
		reportToolFailure(modulename, "unexpected end of file\n");
	}
}

/*
 * The version of a header's three bytes.  Past the newest major version
 * (1) the number would not fit an int: any such version is "above the
 * newest", which the header's reader refuses.
 */
static int
headerVersionOf(int major, int minor, int revision)
{
	return major > 1 ? K_VERS_MAX + 1 : archiveVersionOf(major, minor, revision);
}

/*
 * The format byte of a header names an archive kind only when it holds one
 * of the kinds' codes; anything else (a damaged byte, or a header shifted
 * by a damaged version) is refused with the value read.
 */
static ArchiveKind
archiveKindOfByte(unsigned char code)
{
	switch (code)
	{
		case archCustom:
			return archCustom;
		case archTar:
			return archTar;
		case archNull:
			return archNull;
		case archDirectory:
			return archDirectory;
		default:
			reportToolFailure(modulename, "unrecognized file format \"%d\"\n", code);
	}
}

// Tells the format from the input itself: a directory by its toc.dat file, a single file by its
// first bytes, with tar as the last candidate. On the magic path it also records version and
// widths, because an input that cannot be rewound will not offer those bytes again.
static ArchiveKind
detectArchiveFormat(ArchiveState *archive)
{
	// Releases the buffer of an earlier detection on the same object before making a new one.
	tool_free(archive->lookahead);
	archive->lookahead = static_cast<char *>(tool_malloc0(kLookaheadSize));
	archive->lookaheadSize = kLookaheadSize;
	archive->lookaheadLength = 0;
	archive->lookaheadPosition = 0;

	const char *input = archive->fileSpec;
	FILE	   *fh;

	if (input != nullptr)
	{
		struct stat st;

		// Directories are handled before fopen, since they are recognized by the files inside them
		// and not by their own bytes.
		if (stat(input, &st) == 0 && S_ISDIR(st.st_mode))
		{
			char		path[1024];

			// The return value is the length the full path needs, so a value equal to the buffer
			// size already means truncation: 1024 characters would leave no room for the
			// terminator.
			if (vq_snprintf(path, sizeof(path), "%s/toc.dat", input) >= static_cast<int>(sizeof(path)))
				reportToolFailure(modulename, "directory name too long: \"%s\"\n", input);
			if (isRegularFile(path))
				return archDirectory;
			// The table of contents may also be stored compressed under the .gz name; either file
			// marks a directory archive.
			if (vq_snprintf(path, sizeof(path), "%s/toc.dat.gz", input) >= static_cast<int>(sizeof(path)))
				reportToolFailure(modulename, "directory name too long: \"%s\"\n", input);
			if (isRegularFile(path))
				return archDirectory;
			reportToolFailure(modulename,
							  "directory \"%s\" does not appear to be a valid archive (\"toc.dat\" does not exist)\n",
							  input);
		}
		fh = fopen(input, "rb");
		if (fh == nullptr)
			reportToolFailure(modulename, "could not open input file \"%s\": %s\n", input, strerror(errno));
	}
	else
	{
		fh = stdin;
		if (fh == nullptr)
			reportToolFailure(modulename, "could not open input file: %s\n", strerror(errno));
	}

	// Reads just the magic at first, because on a pipe any byte taken beyond the header would be
	// lost to the format's reader.
	size_t		got = fread(archive->lookahead, 1, 5, fh);

	archive->lookaheadLength = got;
	if (got != 5)
	{
		if (ferror(fh))
			reportToolFailure(modulename, "could not read input file: %s\n", strerror(errno));
		reportToolFailure(modulename, "input file is too short (read %lu, expected 5)\n",
						  static_cast<unsigned long>(got));
	}

	ArchiveKind kind;

	if (memcmp(archive->lookahead, "VQDMP", 5) == 0)
	{
		readLookahead(archive, fh, 2);
		// The cast keeps bytes from 128 up positive where char is signed; without it a damaged
		// version byte of 200 would turn into -56.
		archive->versionMajor = static_cast<unsigned char>(archive->lookahead[5]);
		archive->versionMinor = static_cast<unsigned char>(archive->lookahead[6]);
		archive->versionRevision = 0;
		// Version 1.0 headers have no revision byte. This condition must match headerHasRevision,
		// or the two header readers would disagree on where the next field lies.
		if (archive->versionMajor > 1 || (archive->versionMajor == 1 && archive->versionMinor > 0))
		{
			readLookahead(archive, fh, 1);
			archive->versionRevision = static_cast<unsigned char>(archive->lookahead[archive->lookaheadLength - 1]);
		}
		archive->version = headerVersionOf(archive->versionMajor, archive->versionMinor, archive->versionRevision);
		readLookahead(archive, fh, 1);
		archive->integerSize = static_cast<unsigned char>(archive->lookahead[archive->lookaheadLength - 1]);
		// Before 1.7 the header has no separate offset width and offsets are stored as integers,
		// so the integer width serves for both.
		if (archive->version >= K_VERS_1_7)
		{
			readLookahead(archive, fh, 1);
			archive->offsetSize = static_cast<unsigned char>(archive->lookahead[archive->lookaheadLength - 1]);
		}
		else
			archive->offsetSize = archive->integerSize;
		readLookahead(archive, fh, 1);
		// The format byte is the last one read and stays at the end of the lookahead, where
		// readArchiveHeader picks it up if the input cannot be rewound.
		kind = archiveKindOfByte(static_cast<unsigned char>(archive->lookahead[archive->lookaheadLength - 1]));
	}
	else
	{
		// Tops the 5 bytes already read up to a full 512-byte block.
		archive->lookaheadLength += fread(archive->lookahead + 5, 1, kLookaheadSize - 5, fh);
		// The cluster banner is the longer of the two, so this one length test covers both
		// comparisons.
		if (archive->lookaheadLength >= strlen(kTextClusterBanner) &&
			(memcmp(archive->lookahead, kTextClusterBanner, strlen(kTextClusterBanner)) == 0 ||
			 memcmp(archive->lookahead, kTextDumpBanner, strlen(kTextDumpBanner)) == 0))
			reportToolFailure(modulename, "input file appears to be a text format dump. Please use vqterm.\n");
		if (archive->lookaheadLength < kLookaheadSize)
			reportToolFailure(modulename, "input file does not appear to be a valid archive (too short?)\n");
		if (!isValidTarHeader(archive->lookahead))
			reportToolFailure(modulename, "input file does not appear to be a valid archive\n");
		kind = archTar;
	}

	// If the input can be rewound, the lookahead is dropped and readArchiveHeader parses the
	// header afresh. If not, as on a pipe, headerAlreadyRead tells it to use the values stored
	// above.
	if (fseeko(fh, 0, SEEK_SET) == 0)
		archive->lookaheadLength = 0;
	else
		archive->headerAlreadyRead = 1;

	// Standard input stays open because the format's reader goes on using the same stream.
	if (fh != stdin && fclose(fh) != 0)
		reportToolFailure(modulename, "could not close input file: %s\n", strerror(errno));
	return kind;
}

/* ---- Encodings ---- */

size_t
writeArchiveInt(ArchiveState *archive, int value)
{
	// An integer is stored as a sign byte followed by its magnitude, low byte first. With 4-byte
	// integers 300 (0x12C) becomes 0, 0x2C, 0x01, 0, 0, and -1 becomes 1, 1, 0, 0, 0.
	unsigned int magnitude;

	if (value < 0)
	{
		archive->ops.writeByte(archive, 1);
		// Negating in unsigned arithmetic also works for INT_MIN, whose magnitude 0x80000000 does
		// not fit an int.
		magnitude = 0u - static_cast<unsigned int>(value);
	}
	else
	{
		archive->ops.writeByte(archive, 0);
		magnitude = static_cast<unsigned int>(value);
	}
	for (size_t b = 0; b < archive->integerSize; b++)
	{
		archive->ops.writeByte(archive, magnitude & 0xFF);
		magnitude >>= 8;
	}
	// The sign byte counts too, so a 4-byte integer reports 5 bytes written.
	return 1 + archive->integerSize;
}

// Reverses writeArchiveInt using the width from the archive's header, which may differ from the
// one used for writing. The header's version and integer size must be set before the first call.
int
readArchiveInt(ArchiveState *archive)
{
	bool		negative = false;

	// Version 1.0 stored no sign byte; expecting one there would shift every later field by a
	// byte.
	if (archive->version > K_VERS_1_0)
		negative = archive->ops.readByte(archive) != 0;

	uint64		magnitude = 0;

	for (size_t b = 0; b < archive->integerSize; b++)
	{
		uint64		byte = static_cast<unsigned int>(archive->ops.readByte(archive)) & 0xFF;

		// In an 8-byte integer the upper four bytes may only be zero, since the result is an int.
		// The header check limits the width to 8, which keeps the shift below 64 bits.
		if (b >= 4 && byte != 0)
			reportToolFailure(modulename, "integer value in archive does not fit in 32 bits -- perhaps a corrupt archive\n");
		magnitude |= byte << (8 * b);
	}
	// The negative side reaches one further: a magnitude of 0x80000000 is INT_MIN with the sign
	// byte set, but is refused without it.
	if (negative ? magnitude > 0x80000000u : magnitude > 0x7FFFFFFFu)
		reportToolFailure(modulename, "integer value in archive does not fit in 32 bits -- perhaps a corrupt archive\n");
	// Negation happens in 64 bits, where the magnitude of INT_MIN can still be represented.
	return negative ? static_cast<int>(-static_cast<int64>(magnitude)) : static_cast<int>(magnitude);
}

// Stores the length as an integer and then the bytes without a terminator. A null pointer is
// stored as length -1 and an empty string as length 0, so a reader can tell them apart.
size_t
writeArchiveString(ArchiveState *archive, const char *text)
{
	if (text == nullptr)
		return writeArchiveInt(archive, -1);
	size_t		length = strlen(text);
	size_t		written = writeArchiveInt(archive, static_cast<int>(length));

	if (length > 0)
		written += archive->ops.writeBuffer(archive, text, length);
	return written;
}

// Returns a newly allocated, terminated string that the caller must free, or null for a stored
// length of -1. An empty string comes back as an allocated "" and not as null.
char *
readArchiveString(ArchiveState *archive)
{
	int			length = readArchiveInt(archive);

	if (length == -1)
		return nullptr;
	if (length < -1)
		reportToolFailure(modulename, "invalid string length %d in archive -- perhaps a corrupt archive\n", length);
	if (archive->ops.bytesLeft != nullptr)
	{
		int64		left = archive->ops.bytesLeft(archive);

		// A negative result is treated as an unknown remainder and skips the test, as does a
		// format without the hook.
		if (left >= 0 && length > left)
			reportToolFailure(modulename, "invalid string length %d in archive -- perhaps a corrupt archive\n",
							  length);
	}
	// One extra byte is for the terminator; the sum is made in size_t so that a length of INT_MAX
	// does not overflow.
	char	   *text = static_cast<char *>(tool_malloc(static_cast<size_t>(length) + 1));

	if (length > 0 && archive->ops.readBuffer(archive, text, length) != static_cast<size_t>(length))
		reportToolFailure(modulename, "unexpected end of file\n");
	text[length] = '\0';

	/*
	 * Every string is written from a C string: a zero byte inside would cut
	 * the text short unseen (a definition would become empty and its entry
	 * would drop out of the listing and the restore).
	 */
	if (memchr(text, '\0', static_cast<size_t>(length)) != nullptr)
		reportToolFailure(modulename, "invalid string in archive: zero byte inside a text of length %d -- "
						  "perhaps a corrupt archive\n", length);
	return text;
}

// Writes one state byte and then 8 bytes, low byte first. The width is fixed here, so it has to
// agree with the offsetSize that createArchive sets and the header announces.
size_t
writeArchiveOffset(ArchiveState *archive, int64 offset, int state)
{
	archive->ops.writeByte(archive, state);
	uint64		value = static_cast<uint64>(offset);

	for (int b = 0; b < 8; b++)
	{
		archive->ops.writeByte(archive, static_cast<int>(value & 0xFF));
		value >>= 8;
	}
	return 9;
}

// Returns the state and stores the position through offset, which is 0 unless a position was read.
int
readArchiveOffset(ArchiveState *archive, int64 *offset)
{
	*offset = 0;
	// Before 1.7 an offset was a plain integer whose value also carried the state: negative means
	// not set, 0 means no data, and a value such as 4096 is a position.
	if (archive->version < K_VERS_1_7)
	{
		int			value = readArchiveInt(archive);

		if (value < 0)
			return K_OFFSET_POS_NOT_SET;
		if (value == 0)
			return K_OFFSET_NO_DATA;
		*offset = value;
		return K_OFFSET_POS_SET;
	}
	int			state = archive->ops.readByte(archive);

	// Checked before the offset bytes are used, because an unknown state usually means that the
	// reader has lost its place in the file.
	if (state != K_OFFSET_POS_NOT_SET && state != K_OFFSET_POS_SET && state != K_OFFSET_NO_DATA)
		reportToolFailure(modulename, "unexpected data offset flag %d\n", state);
	uint64		value = 0;

	for (size_t b = 0; b < archive->offsetSize; b++)
	{
		uint64		byte = static_cast<unsigned int>(archive->ops.readByte(archive)) & 0xFF;

		// Bytes past the eighth are still consumed to keep the reader aligned. They cannot be
		// shifted into a 64-bit value, so they must be zero.
		if (b >= 8)
		{
			if (byte != 0)
				reportToolFailure(modulename, "file offset in dump file is too large\n");
			continue;
		}
		value |= byte << (8 * b);
	}
	*offset = static_cast<int64>(value);
	return state;
}

/* ---- Header ---- */

void
writeArchiveHeader(ArchiveState *archive)
{
	// The order of these fields is the file format. detectArchiveFormat and readArchiveHeader both
	// walk the same sequence, so a change here needs a new version and a matching branch in both.
	archive->ops.writeBuffer(archive, "VQDMP", 5);
	archive->ops.writeByte(archive, archive->versionMajor);
	archive->ops.writeByte(archive, archive->versionMinor);
	archive->ops.writeByte(archive, archive->versionRevision);
	archive->ops.writeByte(archive, static_cast<int>(archive->integerSize));
	archive->ops.writeByte(archive, static_cast<int>(archive->offsetSize));
	archive->ops.writeByte(archive, archive->format);
	// From here on the fields use the integer encoding, whose width was announced two bytes
	// earlier as raw bytes.
	writeArchiveInt(archive, archive->compression);

	struct tm	tm;

	// The creation time is stored as local calendar fields without a time zone, so a reader in
	// another zone gets a different absolute time.
	localtime_r(&archive->createDate, &tm);
	writeArchiveInt(archive, tm.tm_sec);
	writeArchiveInt(archive, tm.tm_min);
	writeArchiveInt(archive, tm.tm_hour);
	writeArchiveInt(archive, tm.tm_mday);
	writeArchiveInt(archive, tm.tm_mon);
	writeArchiveInt(archive, tm.tm_year);
	writeArchiveInt(archive, tm.tm_isdst);
	// With a live connection the name comes from it; otherwise the name read from an existing
	// archive is passed on.
	writeArchiveString(archive, archive->connection ? WQdb(archive->connection) : archive->archiveDbName);
	writeArchiveString(archive, archive->serverVersionText ? archive->serverVersionText
					   : archive->archiveServerVersion);
	writeArchiveString(archive, kDumpProgramVersion);
}

// Also true for major versions above 1, which are refused later, once the three version bytes have
// been read.
static bool
headerHasRevision(int major, int minor)
{
	return major > 1 || (major == 1 && minor > 0);
}

// Runs before readToc. If detection could not rewind the input, version, widths and format are
// taken from what it saved; otherwise they are read here. Both paths meet again at the compression
// level.
void
readArchiveHeader(ArchiveState *archive)
{
	if (!archive->headerAlreadyRead)
	{
		char		magic[5];

		if (archive->ops.readBuffer(archive, magic, 5) != 5)
			reportToolFailure(modulename, "unexpected end of file\n");
		if (memcmp(magic, "VQDMP", 5) != 0)
			reportToolFailure(modulename, "did not find magic string in file header\n");
		archive->versionMajor = archive->ops.readByte(archive);
		archive->versionMinor = archive->ops.readByte(archive);
		archive->versionRevision = headerHasRevision(archive->versionMajor, archive->versionMinor)
			? archive->ops.readByte(archive) : 0;
		archive->version = headerVersionOf(archive->versionMajor, archive->versionMinor, archive->versionRevision);
	}
	// The version is refused before any further field is read, since the layout of the rest
	// depends on it.
	if (archive->version < K_VERS_1_0 || archive->version > K_VERS_MAX)
		reportToolFailure(modulename, "unsupported version (%d.%d) in file header\n", archive->versionMajor,
						  archive->versionMinor);

	int			format;

	if (!archive->headerAlreadyRead)
	{
		archive->integerSize = static_cast<size_t>(archive->ops.readByte(archive));
		archive->offsetSize = archive->version >= K_VERS_1_7
			? static_cast<size_t>(archive->ops.readByte(archive)) : archive->integerSize;
		format = archive->ops.readByte(archive);
	}
	else
	{
		// Detection stopped right after the format byte, so that byte is the last in the lookahead
		// and the stream now stands at the compression field.
		format = static_cast<unsigned char>(archive->lookahead[archive->lookaheadLength - 1]);
		archive->lookaheadLength = 0;
	}
	// A width of 0 would read each integer as 0 without consuming its magnitude, and one above 8
	// would shift past 64 bits in readArchiveInt. No integer may be read before this test.
	if (archive->integerSize == 0 || archive->integerSize > kMaxIntegerSize)
		reportToolFailure(modulename, "sanity check on integer size (%lu) failed\n",
						  static_cast<unsigned long>(archive->integerSize));
	if (archive->offsetSize == 0 || archive->offsetSize > kMaxOffsetSize)
		reportToolFailure(modulename, "sanity check on offset size (%lu) failed\n",
						  static_cast<unsigned long>(archive->offsetSize));
	if (archive->integerSize > 4)
		reportToolMessage(modulename,
						  "WARNING: archive was made on a machine with larger integers, some operations might fail\n");
	// archive->format is what the caller asked for or detection found, and the hooks in use belong
	// to it, so a header naming another format cannot be read on.
	if (format != archive->format)
		reportToolFailure(modulename, "expected format (%d) differs from format found in file (%d)\n",
						  archive->format, format);

	if (archive->version >= K_VERS_1_4)
		archive->compression = readArchiveInt(archive);
	else if (archive->version >= K_VERS_1_2)
		archive->compression = static_cast<signed char>(archive->ops.readByte(archive));
	else
		archive->compression = Z_DEFAULT_COMPRESSION;
	if (archive->compression < Z_DEFAULT_COMPRESSION || archive->compression > 9)
		reportToolFailure(modulename, "compression level %d in file header out of range -- perhaps a corrupt "
						  "archive\n", archive->compression);

	if (archive->version >= K_VERS_1_4)
	{
		struct tm	tm;

		// Clears the members that are not stored, such as the day of the week, before mktime sees
		// the structure.
		memset(&tm, 0, sizeof(tm));
		tm.tm_sec = readArchiveInt(archive);
		tm.tm_min = readArchiveInt(archive);
		tm.tm_hour = readArchiveInt(archive);
		tm.tm_mday = readArchiveInt(archive);
		tm.tm_mon = readArchiveInt(archive);
		tm.tm_year = readArchiveInt(archive);
		tm.tm_isdst = readArchiveInt(archive);
		archive->archiveDbName = readArchiveString(archive);
		archive->createDate = mktime(&tm);
		// mktime reports failure as -1. The date is informational here, so reading continues with
		// a warning.
		if (archive->createDate == static_cast<time_t>(-1))
			reportToolMessage(modulename, "WARNING: invalid creation date in header\n");
	}
	if (archive->version >= K_VERS_1_10)
	{
		archive->archiveServerVersion = readArchiveString(archive);
		// createArchive put this program's own version here; that copy is released before the
		// archive's version takes its place.
		tool_free(archive->archiveDumpVersion);
		archive->archiveDumpVersion = readArchiveString(archive);
	}
}

/* ---- Table of contents ---- */

static TocSection
sectionOfDescription(const char *desc)
{
	// Used for archives before 1.11, which store no section. The section follows from the
	// description alone: "INDEX" goes after the data, "TABLE DATA" is data, and a description in
	// none of the lists, such as "TABLE", goes before the data.
	static const char *const none[] = {"COMMENT", "ACL", "ACL LANGUAGE"};
	static const char *const data[] = {"TABLE DATA", "BLOBS", "BLOB COMMENTS"};
	static const char *const post[] = {"CONSTRAINT", "CHECK CONSTRAINT", "FK CONSTRAINT", "INDEX", "RULE",
	"TRIGGER"};

	for (const char *d : none)
		if (strcmp(desc, d) == 0)
			return SECTION_NONE;
	for (const char *d : data)
		if (strcmp(desc, d) == 0)
			return SECTION_DATA;
	for (const char *d : post)
		if (strcmp(desc, d) == 0)
			return SECTION_POST_DATA;
	return SECTION_PRE_DATA;
}

/*
 * A number written as decimal digits into the table of contents: an OID
 * (up to 4294967295) or a dump ID (1 up to INT_MAX).  Anything else in its
 * place is damage.
 */
static uint64
parseTocNumber(const char *text, uint64 low, uint64 high, const char *what, DumpObjectId entryId)
{
	uint64		value = 0;
	const char *p = text;

	// Empty text has no digits to reject, so the value is pushed above the limit to make the final
	// test fail.
	if (*p == '\0')
		value = high + 1;
	// Stopping as soon as the value passes high keeps it far from overflowing 64 bits. "12a" stops
	// at the letter and "4294967296" exceeds the OID limit on its last digit; both fail the test
	// after the loop.
	for (; *p != '\0' && value <= high; p++)
	{
		if (*p < '0' || *p > '9')
			break;
		value = value * 10 + static_cast<uint64>(*p - '0');
	}
	if (*p != '\0' || value < low || value > high)
		reportToolFailure(modulename, "%s \"%s\" of entry %d out of range -- perhaps a corrupt TOC\n", what,
						  text, entryId);
	return value;
}

static Oid
parseOid(const char *text, DumpObjectId entryId)
{
	// A missing OID counts as 0, whereas an empty string is refused by parseTocNumber.
	if (text == nullptr)
		return 0;
	return static_cast<Oid>(parseTocNumber(text, 0, 0xFFFFFFFFu, "OID", entryId));
}

/* An integer field of an entry that must lie in low..high. */
static int
readTocInt(ArchiveState *archive, int low, int high, const char *what, DumpObjectId entryId)
{
	int			value = readArchiveInt(archive);

	// The bounds are inclusive. Checking here keeps an out-of-range number from being cast to an
	// enum or a flag by readToc.
	if (value < low || value > high)
		reportToolFailure(modulename, "%s %d of entry %d out of range -- perhaps a corrupt TOC\n", what, value,
						  entryId);
	return value;
}

static void
appendToToc(ArchiveState *archive, TocItem *entry)
{
	// The new entry's own links are set first, while the head's prev still names the old last
	// entry. Order in the list is order in the file.
	entry->prev = archive->tocHead->prev;
	entry->next = archive->tocHead;
	archive->tocHead->prev->next = entry;
	archive->tocHead->prev = entry;
}

static void
readEntryDependencies(ArchiveState *archive, TocItem *entry)
{
	if (archive->version < K_VERS_1_5)
		return;
	int			capacity = 100;
	int			count = 0;
	DumpObjectId *deps = static_cast<DumpObjectId *>(tool_malloc(sizeof(DumpObjectId) * capacity));
	char	   *text;

	while ((text = readArchiveString(archive)) != nullptr)
	{
		// The array grows by doubling, from 100 to 200 and so on, as the file gives no count in
		// advance.
		if (count >= capacity)
		{
			capacity *= 2;
			deps = static_cast<DumpObjectId *>(tool_realloc(deps, sizeof(DumpObjectId) * capacity));
		}
		deps[count++] = static_cast<DumpObjectId>(parseTocNumber(text, 1, INT_MAX, "dependency", entry->dumpId));
		tool_free(text);
	}
	// An entry without dependencies holds null instead of an unused array.
	if (count == 0)
	{
		tool_free(deps);
		deps = nullptr;
	}
	entry->dependencies = deps;
	entry->dependencyCount = count;
}

// Some entries carry settings for the whole archive instead of an object. Their value is the
// quoted part of the definition and is copied into the archive state as soon as the entry is read.
static void
applySpecialEntry(ArchiveState *archive, TocItem *entry)
{
	if (strcmp(entry->description, "ENCODING") == 0)
	{
		const char *def = entry->definition ? entry->definition : "";
		const char *open = strchr(def, '\'');
		const char *close = open ? strchr(open + 1, '\'') : nullptr;

		if (close == nullptr)
			reportToolFailure(modulename, "invalid ENCODING item: %s\n", def);
		// The distance between the quotes is one more than the length of the name, which leaves
		// room for the terminator: for 'UTF8' it is 5, giving 4 characters and a zero byte.
		char	   *name = static_cast<char *>(tool_malloc(close - open));

		memcpy(name, open + 1, close - open - 1);
		name[close - open - 1] = '\0';
		int			encoding = WQcharToEncoding(name);

		if (encoding < 0)
			reportToolFailure(modulename, "unrecognized encoding \"%s\"\n", name);
		archive->encoding = encoding;
		tool_free(name);
	}
	else if (strcmp(entry->description, "STDSTRINGS") == 0)
	{
		const char *def = entry->definition ? entry->definition : "";
		const char *open = strchr(def, '\'');

		// The closing quote is part of the comparison, so a value that merely begins with on or
		// off is not accepted.
		if (open != nullptr && strncmp(open, "'on'", 4) == 0)
			archive->standardStrings = true;
		else if (open != nullptr && strncmp(open, "'off'", 5) == 0)
			archive->standardStrings = false;
		else
			reportToolFailure(modulename, "invalid STDSTRINGS item: %s\n", def);
	}
}

// Reads entries in the exact field order of writeToc, leaving out fields that the archive's
// version did not have yet; those stay zero or get a default. The header must have been read,
// since version and integer width steer every step.
void
readToc(ArchiveState *archive)
{
	archive->tocCount = readArchiveInt(archive);
	archive->maxDumpId = 0;
	if (archive->tocCount < 0)
		reportToolFailure(modulename, "entry count %d out of range -- perhaps a corrupt TOC\n", archive->tocCount);
	for (int i = 0; i < archive->tocCount; i++)
	{
		TocItem    *entry = static_cast<TocItem *>(tool_malloc0(sizeof(TocItem)));

		entry->dumpId = readArchiveInt(archive);
		// The highest ID is kept because buildTocIndex sizes its arrays by it.
		if (entry->dumpId > archive->maxDumpId)
			archive->maxDumpId = entry->dumpId;
		if (entry->dumpId <= 0)
			reportToolFailure(modulename, "entry ID %d out of range -- perhaps a corrupt TOC\n", entry->dumpId);
		entry->hasDataDumper = readTocInt(archive, 0, 1, "data flag", entry->dumpId) != 0;

		char	   *text;

		// Older archives lack the catalog table's OID, which then stays 0 from the zeroed
		// allocation.
		if (archive->version >= K_VERS_1_8)
		{
			text = readArchiveString(archive);
			entry->catalogKey.tableoid = parseOid(text, entry->dumpId);
			tool_free(text);
		}
		text = readArchiveString(archive);
		entry->catalogKey.oid = parseOid(text, entry->dumpId);
		tool_free(text);

		entry->tag = readArchiveString(archive);
		entry->description = readArchiveString(archive);
		// Tag, description and owner become empty strings when stored as null, so that later
		// comparisons and messages can use them without a test.
		if (entry->tag == nullptr)
			entry->tag = tool_strdup("");
		if (entry->description == nullptr)
			entry->description = tool_strdup("");
		// Version 1.11 began to store the section; for earlier archives it is worked out from the
		// description, which therefore has to be read first.
		if (archive->version >= K_VERS_1_11)
			entry->section = static_cast<TocSection>(readTocInt(archive, SECTION_NONE, SECTION_POST_DATA, "section",
																entry->dumpId));
		else
			entry->section = sectionOfDescription(entry->description);

		entry->definition = readArchiveString(archive);
		entry->dropStatement = readArchiveString(archive);
		if (archive->version >= K_VERS_1_3)
			entry->copyStatement = readArchiveString(archive);
		if (archive->version >= K_VERS_1_6)
			entry->namespace_ = readArchiveString(archive);
		if (archive->version >= K_VERS_1_10)
			entry->tablespace = readArchiveString(archive);
		entry->owner = readArchiveString(archive);
		if (entry->owner == nullptr)
			entry->owner = tool_strdup("");
		if (archive->version >= K_VERS_1_9)
		{
			text = readArchiveString(archive);
			// The flag is stored as text, and a null string is tested before strcmp, which must
			// not receive one.
			if (text == nullptr || (strcmp(text, "true") != 0 && strcmp(text, "false") != 0))
				reportToolFailure(modulename, "invalid OIDs flag \"%s\" of entry %d -- perhaps a corrupt TOC\n",
								  text != nullptr ? text : "", entry->dumpId);
			entry->withOids = strcmp(text, "true") == 0;
			tool_free(text);
		}
		else
			entry->withOids = true;
		readEntryDependencies(archive, entry);

		// The format's own fields follow the dependencies, as in writeToc. Skipping them would
		// make the next entry start at the wrong byte.
		if (archive->ops.readEntryExtra != nullptr)
			archive->ops.readEntryExtra(archive, entry);
		logArchiveMessage(archive, 3, "read TOC entry %d (ID %d) for %s %s\n", i, entry->dumpId,
						  entry->description, entry->tag);
		appendToToc(archive, entry);
		applySpecialEntry(archive, entry);
	}
}

// Writes the entries that have wantedParts set, in list order. Unwanted entries are left out
// altogether, though a written entry may still name their IDs as dependencies.
void
writeToc(ArchiveState *archive)
{
	// The count precedes the entries in the file, so a first pass determines it. Both loops must
	// use the same condition, or a reader would expect the wrong number of entries.
	int			count = 0;

	for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
		if (te->wantedParts != 0)
			count++;
	writeArchiveInt(archive, count);

	for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
	{
		if (te->wantedParts == 0)
			continue;
		char		number[32];

		writeArchiveInt(archive, te->dumpId);
		// The stored flag comes from the dataDumper pointer and not from hasDataDumper, which
		// readToc fills from this value.
		writeArchiveInt(archive, te->dataDumper != nullptr ? 1 : 0);
		vq_snprintf(number, sizeof(number), "%u", te->catalogKey.tableoid);
		writeArchiveString(archive, number);
		vq_snprintf(number, sizeof(number), "%u", te->catalogKey.oid);
		writeArchiveString(archive, number);
		writeArchiveString(archive, te->tag);
		writeArchiveString(archive, te->description);
		writeArchiveInt(archive, te->section);
		writeArchiveString(archive, te->definition);
		writeArchiveString(archive, te->dropStatement);
		writeArchiveString(archive, te->copyStatement);
		writeArchiveString(archive, te->namespace_);
		writeArchiveString(archive, te->tablespace);
		writeArchiveString(archive, te->owner);
		writeArchiveString(archive, te->withOids ? "true" : "false");
		for (int i = 0; i < te->dependencyCount; i++)
		{
			vq_snprintf(number, sizeof(number), "%d", te->dependencies[i]);
			writeArchiveString(archive, number);
		}
		// The null string ends the dependency list and is written even when there are no
		// dependencies, because readEntryDependencies reads until it finds one.
		writeArchiveString(archive, nullptr);
		if (archive->ops.writeEntryExtra != nullptr)
			archive->ops.writeEntryExtra(archive, te);
	}
}

/* ---- The entry index ---- */

void
buildTocIndex(ArchiveState *archive)
{
	DumpObjectId maxId = archive->maxDumpId;
	// Slots run from 0 to the highest ID, so an ID is used directly as a subscript. Slot 0 stays
	// empty because IDs start at 1.
	size_t		slots = static_cast<size_t>(maxId) + 1;	/* maxId may be INT_MAX */

	// Zeroed memory makes unused slots read as null, or as 0 in the second array, which the
	// lookups return for "no such entry".
	archive->entriesById = static_cast<TocItem **>(tool_malloc0(sizeof(TocItem *) * slots));
	archive->tableDataIdByTableId = static_cast<DumpObjectId *>(tool_malloc0(sizeof(DumpObjectId) * slots));
	for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
	{
		if (te->dumpId <= 0 || te->dumpId > maxId)
			reportToolFailure(modulename, "bad dumpId\n");
		// If two entries share an ID, the later one in the list takes the slot.
		archive->entriesById[te->dumpId] = te;
		if (strcmp(te->description, "TABLE DATA") == 0 && te->dependencyCount > 0)
		{
			// The first dependency of a TABLE DATA entry is taken to be its table. Entry 7 with
			// dependencies starting with 3 sets slot 3 to 7, so tableDataIdOf returns 7 for table
			// 3.
			DumpObjectId tableId = te->dependencies[0];

			if (tableId <= 0 || tableId > maxId)
				reportToolFailure(modulename, "bad table dumpId for TABLE DATA item\n");
			archive->tableDataIdByTableId[tableId] = te->dumpId;
		}
	}
}

// Builds the index on first use, then looks up by subscript. addTocEntry does not update an
// existing index, so lookups belong after the last entry is added. An ID outside 1..maxDumpId or
// without an entry gives null.
TocItem *
findTocEntry(ArchiveState *archive, DumpObjectId id)
{
	if (archive->entriesById == nullptr)
		buildTocIndex(archive);
	if (id <= 0 || id > archive->maxDumpId)
		return nullptr;
	return archive->entriesById[id];
}

// Returns 0, which is no valid dump ID, when the table has no data entry.
DumpObjectId
tableDataIdOf(ArchiveState *archive, DumpObjectId tableId)
{
	if (archive->entriesById == nullptr)
		buildTocIndex(archive);
	if (tableId <= 0 || tableId > archive->maxDumpId)
		return 0;
	return archive->tableDataIdByTableId[tableId];
}

// An ID without an entry counts as not wanted, so a caller may pass a dependency that the archive
// does not contain.
int
wantedPartsOfId(ArchiveState *archive, DumpObjectId id)
{
	TocItem    *te = findTocEntry(archive, id);

	return te != nullptr ? te->wantedParts : 0;
}

/* ---- Entries and their data ---- */

TocItem *
addTocEntry(ArchiveState *archive, CatalogObjectKey catalogKey, DumpObjectId dumpId, const char *tag,
			const char *namespace_, const char *tablespace, const char *owner, bool withOids,
			const char *description, TocSection section, const char *definition,
			const char *dropStatement, const char *copyStatement, const DumpObjectId *dependencies,
			int dependencyCount, DataDumperRoutine dataDumper, void *dataDumperArgument)
{
	// Zeroed, so wantedParts starts at 0; as long as it stays 0, writeToc and writeDataChunks pass
	// over the entry.
	TocItem    *te = static_cast<TocItem *>(tool_malloc0(sizeof(TocItem)));

	archive->tocCount++;
	if (dumpId > archive->maxDumpId)
		archive->maxDumpId = dumpId;
	appendToToc(archive, te);
	te->catalogKey = catalogKey;
	te->dumpId = dumpId;
	te->section = section;
	te->tag = tool_strdup(tag);
	te->namespace_ = namespace_ ? tool_strdup(namespace_) : nullptr;
	te->tablespace = tablespace ? tool_strdup(tablespace) : nullptr;
	te->owner = tool_strdup(owner);
	te->withOids = withOids;
	te->description = tool_strdup(description);
	te->definition = tool_strdup(definition);
	te->dropStatement = tool_strdup(dropStatement);
	te->copyStatement = copyStatement ? tool_strdup(copyStatement) : nullptr;
	if (dependencyCount > 0)
	{
		// The array is copied, so the caller may reuse or free its own.
		te->dependencies = static_cast<DumpObjectId *>(tool_malloc(sizeof(DumpObjectId) * dependencyCount));
		memcpy(te->dependencies, dependencies, sizeof(DumpObjectId) * dependencyCount);
		te->dependencyCount = dependencyCount;
	}
	te->dataDumper = dataDumper;
	// The pointer itself is stored, not what it points to, so its target must live until
	// writeEntryData has called the dumper.
	te->dataDumperArgument = dataDumperArgument;
	te->hasDataDumper = dataDumper != nullptr;
	// Called last, when the entry is linked and its fields are filled in, so the format's hook
	// sees a finished entry.
	if (archive->ops.onEntryCreated != nullptr)
		archive->ops.onEntryCreated(archive, te);
	return te;
}

// The path by which a data dumper delivers its bytes. writeEntryData sets currentDataEntry around
// the dumper; outside that span the call fails, as the bytes would belong to no entry.
void
WriteData(ArchiveState *archive, const void *bytes, size_t length)
{
	if (archive->currentDataEntry == nullptr)
		reportToolFailure(modulename,
						  "internal error -- WriteData cannot be called outside the context of a DataDumper routine\n");
	archive->ops.writeData(archive, bytes, length);
}

void
archivePuts(ArchiveState *archive, const char *text)
{
	WriteData(archive, text, strlen(text));
}

/*
 * A formatted text, freed however its scope is left: a failure on a worker
 * thread leaves by an exception, and the text must not be lost then.
 */
struct FormattedText
{
	char	   *text;

	// Because the destructor frees the buffer, the functions below need no cleanup after writing.
	~FormattedText() { tool_free(text); }
};

/* Formats into a buffer that doubles until the text fits; the caller frees it. */
static char *
formatGrowing(const char *fmt, va_list ap, int *length)
{
	size_t		size = 2 * (strlen(fmt) + 256);

	for (;;)
	{
		char	   *buffer = static_cast<char *>(tool_malloc(size));
		va_list		copy;

		// Formatting consumes an argument list, so each attempt works on a fresh copy and ap stays
		// usable for the next one.
		va_copy(copy, ap);
		int			len = vq_vsnprintf(buffer, size, fmt, copy);

		va_end(copy);
		// Accepts a result only if it leaves at least one byte unused beyond the terminator: a
		// buffer of 516 takes up to 514 characters. A negative or larger result leads to another
		// round with twice the size.
		if (len >= 0 && static_cast<size_t>(len) < size - 1)
		{
			*length = len;
			return buffer;
		}
		tool_free(buffer);
		size *= 2;
	}
}

void
archivePrintf(ArchiveState *archive, const char *fmt, ...)
{
	va_list		ap;
	int			length;

	va_start(ap, fmt);
	FormattedText text{formatGrowing(fmt, ap, &length)};

	va_end(ap);
	// The measured length is passed along, so the text need not be scanned again.
	WriteData(archive, text.text, length);
}

int
printRestoreOutput(ArchiveState *archive, const char *fmt, ...)
{
	va_list		ap;
	int			length;

	va_start(ap, fmt);
	FormattedText text{formatGrowing(fmt, ap, &length)};

	va_end(ap);
	// Goes to the restore output and not through WriteData, so no current data entry is needed.
	writeRestoreOutput(text.text, 1, length, archive);
	return length;
}

int
startArchiveLargeObject(ArchiveState *archive, Oid oid)
{
	// Starting a large object is required of a format, since its data would otherwise have no
	// place to go; the matching end hook is optional.
	if (archive->ops.startLargeObject == nullptr)
		reportToolFailure(modulename, "large-object output not supported in chosen format\n");
	archive->ops.startLargeObject(archive, archive->currentDataEntry, oid);
	return 1;
}

int
endArchiveLargeObject(ArchiveState *archive, Oid oid)
{
	if (archive->ops.endLargeObject != nullptr)
		archive->ops.endLargeObject(archive, archive->currentDataEntry, oid);
	return 1;
}

// Writes the data of one entry: start hook, dumper, end hook. The entry must have a data dumper,
// which writeDataChunks checks before calling.
void
writeEntryData(ArchiveState *archive, TocItem *entry)
{
	// Set before the start hook, because the hooks and the dumper may already write data or open
	// large objects for this entry.
	archive->currentDataEntry = entry;
	bool		blobs = strcmp(entry->description, "BLOBS") == 0;
	// A BLOBS entry holds many large objects and has its own pair of hooks; other entries use the
	// plain data pair. Either hook may be null.
	void		(*start) (ArchiveState *, TocItem *) = blobs ? archive->ops.startLargeObjects : archive->ops.startData;
	void		(*end) (ArchiveState *, TocItem *) = blobs ? archive->ops.endLargeObjects : archive->ops.endData;

	if (start != nullptr)
		start(archive, entry);
	entry->dataDumper(archive, entry->dataDumperArgument);
	if (end != nullptr)
		end(archive, entry);
	// From here on a stray WriteData call is reported instead of being added to the entry just
	// finished.
	archive->currentDataEntry = nullptr;
}

void
writeDataChunks(ArchiveState *archive, ParallelWorkSet *workSet)
{
	// With a single worker or no slots, dispatching would gain nothing, so the entries are written
	// here one after another.
	bool		parallel = workSet != nullptr && workSet->workerCount > 1 && workSet->slots != nullptr;

	for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
	{
		// Entries without a dumper, such as pure definitions, and entries whose data is not wanted
		// have nothing to write.
		if (te->dataDumper == nullptr || (te->wantedParts & REQ_DATA) == 0)
			continue;
		if (parallel)
		{
			// The wait comes first so that dispatchJob finds a worker free to take the entry.
			waitForIdleWorker(archive, workSet);
			dispatchJob(archive, workSet, te, ACT_DUMP);
		}
		else
			writeEntryData(archive, te);
	}
	// Jobs may still be running after the last dispatch; waiting here lets the caller go on to
	// finish the archive with all data written.
	if (parallel)
		waitForAllWorkersIdle(archive, workSet);
}

void
finishArchive(ArchiveState *archive)
{
	// The format finishes its part first, while the output stream is still open.
	archive->ops.closeArchive(archive);
	int			res = 0;

	// The flag tells which library owns the stream, as a gzFile must not be passed to fclose.
	// Standard output is flushed but left open.
	if (archive->outputCompressed)
		res = gzclose(static_cast<gzFile>(archive->output));
	else if (archive->output != stdout)
		res = fclose(static_cast<FILE *>(archive->output));
	else
		res = fflush(stdout);
	// Reset before the result is tested, so that even after a failed close the archive does not
	// keep a pointer to a closed stream.
	archive->output = stdout;
	archive->outputCompressed = false;
	if (res != 0)
		reportToolFailure(modulename, "could not close output file: %s\n", strerror(errno));
}

FILE *
openArchiveFile(ArchiveState *archive, const char *module, const char *namedMessage, const char *unnamedMessage)
{
	bool		writing = archive->mode == archModeWrite;
	FILE	   *fh;

	if (archive->fileSpec != nullptr)
	{
		fh = fopen(archive->fileSpec, writing ? "wb" : "rb");
		// namedMessage needs two string arguments, the file name and the error text, while
		// unnamedMessage takes the error text alone.
		if (fh == nullptr)
			reportToolFailure(module, namedMessage, archive->fileSpec, strerror(errno));
	}
	else
	{
		fh = writing ? stdout : stdin;
		if (fh == nullptr)
			reportToolFailure(module, unnamedMessage, strerror(errno));
	}
	archive->fileHandle = fh;
	return fh;
}

bool
canSeek(FILE *stream)
{
	// Cleared first, because the test after ftello also looks at errno and an old value would make
	// a seekable stream look unseekable.
	errno = 0;
	off_t		pos = ftello(stream);

	if (pos < 0 || errno != 0)
		return false;
	// Seeking to the current position proves that seeking works without moving the stream.
	return fseeko(stream, pos, SEEK_SET) == 0;
}
