/*
 * The archive library without a server: the exit path of a worker thread,
 * the integer and string encodings over an in-memory archive with the
 * checks that refuse a corrupt one, the compressor's chunks, and the
 * wanted parts of entries by restore settings.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "archive.h"
#include "vq_test_death.h"
#include "catalog/vq_relation_oids.h"

namespace
{

/* ---- A worker thread's exit ---- */

int			callbacks_run = 0;

void
countingCallback(int, void *)
{
	callbacks_run++;
}

void
registerCountingCallbackOnce()
{
	/* Exit callbacks can only be added: one for the whole test program. */
	static bool registered = false;

	if (!registered)
	{
		on_exit_nicely(countingCallback, nullptr);
		registered = true;
	}
}

void
failingWorker(void *arg)
{
	*static_cast<int *>(arg) = 1;
	exit_nicely(3);
}

void
returningWorker(void *arg)
{
	*static_cast<int *>(arg) = 2;
}

TEST(ArchiveExit, ExitOnAWorkerThreadEndsOnlyThatThread)
{
	init_parallel_support();
	registerCountingCallbackOnce();
	int			before = callbacks_run;

	struct Case
	{
		void		(*body) (void *);
		int			status;
		int			reached;
		int			callbacks;
	}			cases[] = {
		{failingWorker, 3, 1, 1},
		{returningWorker, 0, 2, 0},
	};

	for (const Case &c : cases)
	{
		int			reached = 0;
		int			status = -1;
		int			callbacksBefore = callbacks_run;
		std::thread worker([&] { status = runWorkerBody(c.body, &reached); });

		worker.join();
		EXPECT_EQ(status, c.status);
		EXPECT_EQ(reached, c.reached);
		EXPECT_EQ(callbacks_run - callbacksBefore, c.callbacks);
	}
	EXPECT_EQ(callbacks_run - before, 1);
}

TEST(ArchiveExit, ExitOnTheLeadingThreadEndsTheProcess)
{
	ScopedDeathTestStyle style("threadsafe");

	init_parallel_support();
	EXPECT_EXIT(exit_nicely(4), ::testing::ExitedWithCode(4), "");
}

/* ---- Encodings over memory ---- */

struct MemoryArchive
{
	ArchiveState archive;
	std::string bytes;
	size_t		position = 0;
	bool		bounded = false;	/* report the bytes left, like a seekable file */

	static MemoryArchive *of(ArchiveState *a) { return reinterpret_cast<MemoryArchive *>(a); }

	MemoryArchive()
	{
		memset(&archive, 0, sizeof(archive));
		archive.integerSize = 4;
		archive.offsetSize = 8;
		archive.version = K_VERS_1_12;
		archive.ops.writeByte = [](ArchiveState *a, int b) {
			of(a)->bytes.push_back(static_cast<char>(b));
			return 1;
		};
		archive.ops.writeBuffer = [](ArchiveState *a, const void *p, size_t n) {
			of(a)->bytes.append(static_cast<const char *>(p), n);
			return n;
		};
		archive.ops.readByte = [](ArchiveState *a) {
			MemoryArchive *m = of(a);

			if (m->position >= m->bytes.size())
				reportToolFailure("custom archiver", "unexpected end of file\n");
			return static_cast<int>(static_cast<unsigned char>(m->bytes[m->position++]));
		};
		archive.ops.readBuffer = [](ArchiveState *a, void *p, size_t n) {
			MemoryArchive *m = of(a);
			size_t		got = std::min(n, m->bytes.size() - m->position);

			memcpy(p, m->bytes.data() + m->position, got);
			m->position += got;
			return got;
		};
		archive.ops.bytesLeft = [](ArchiveState *a) -> int64 {
			MemoryArchive *m = of(a);

			return m->bounded ? static_cast<int64>(m->bytes.size() - m->position) : -1;
		};
	}
};

static_assert(offsetof(MemoryArchive, archive) == 0, "the archive is the record's first member");

TEST(ArchiveEncoding, IntegersAndStringsRoundTrip)
{
	const int	values[] = {0, 1, -1, 255, 256, 0x7FFFFFFF, -0x7FFFFFFF - 1, 123456789};

	for (int v : values)
	{
		MemoryArchive m;

		EXPECT_EQ(writeArchiveInt(&m.archive, v), 5u);
		EXPECT_EQ(readArchiveInt(&m.archive), v) << v;
		EXPECT_EQ(m.position, 5u);
	}

	MemoryArchive m;

	writeArchiveString(&m.archive, "");
	writeArchiveString(&m.archive, nullptr);
	writeArchiveString(&m.archive, "abc");
	/* The empty string and the null string differ in the file: length 0 and -1. */
	EXPECT_EQ(m.bytes, std::string("\0\0\0\0\0" "\1\1\0\0\0" "\0\3\0\0\0abc", 18));
	char	   *empty = readArchiveString(&m.archive);

	EXPECT_STREQ(empty, "");
	EXPECT_EQ(readArchiveString(&m.archive), nullptr);

	char	   *abc = readArchiveString(&m.archive);

	EXPECT_STREQ(abc, "abc");
	free(empty);
	free(abc);

	MemoryArchive wide;

	wide.archive.integerSize = 8;
	wide.bytes = std::string("\1\5\0\0\0\0\0\0\0", 9);
	EXPECT_EQ(readArchiveInt(&wide.archive), -5);

	MemoryArchive old;

	old.archive.version = K_VERS_1_0;
	old.bytes = std::string("\7\0\0\0", 4);
	EXPECT_EQ(readArchiveInt(&old.archive), 7) << "no sign byte in version 1.0";
}

TEST(ArchiveEncoding, CorruptInputEndsAsACorruptArchive)
{
	ScopedDeathTestStyle style("threadsafe");

	toolProgramName = "t";
	struct Case
	{
		const char *name;
		std::string bytes;
		size_t		integerSize;
		bool		bounded;
		bool		string;
		const char *message;
	}			cases[] = {
		{"length -2", std::string("\1\2\0\0\0", 5), 4, false, true,
		"t: [archiver] invalid string length -2 in archive -- perhaps a corrupt archive\n"},
		{"length beyond the file", std::string("\0\x10\0\0\0abc", 8), 4, true, true,
		"t: [archiver] invalid string length 16 in archive -- perhaps a corrupt archive\n"},
		{"short string", std::string("\0\x10\0\0\0abc", 8), 4, false, true, "t: [archiver] unexpected end of file\n"},
		{"2^31", std::string("\0\0\0\0\x80", 5), 4, false, false,
		"t: [archiver] integer value in archive does not fit in 32 bits -- perhaps a corrupt archive\n"},
		{"fifth byte set", std::string("\0\1\0\0\0\1\0\0\0", 9), 8, false, false,
		"t: [archiver] integer value in archive does not fit in 32 bits -- perhaps a corrupt archive\n"},
	};

	for (const Case &c : cases)
	{
		MemoryArchive m;

		m.bytes = c.bytes;
		m.bounded = c.bounded;
		m.archive.integerSize = c.integerSize;
		if (c.string)
			EXPECT_EXIT(readArchiveString(&m.archive), ::testing::ExitedWithCode(1),
						vq_test_regex_literal(c.message)) << c.name;
		else
			EXPECT_EXIT(readArchiveInt(&m.archive), ::testing::ExitedWithCode(1),
						vq_test_regex_literal(c.message)) << c.name;
	}
	toolProgramName = nullptr;
}

TEST(ArchiveEncoding, OffsetsOfVersionsBeforeAndAfter17)
{
	MemoryArchive m;

	writeArchiveOffset(&m.archive, 0x123456789LL, K_OFFSET_POS_SET);
	EXPECT_EQ(m.bytes.size(), 9u);
	int64		pos;

	EXPECT_EQ(readArchiveOffset(&m.archive, &pos), K_OFFSET_POS_SET);
	EXPECT_EQ(pos, 0x123456789LL);

	struct
	{
		int			value;
		int			state;
	}			old[] = {{-1, K_OFFSET_POS_NOT_SET}, {0, K_OFFSET_NO_DATA}, {77, K_OFFSET_POS_SET}};

	for (const auto &c : old)
	{
		MemoryArchive o;

		o.archive.version = K_VERS_1_4;
		writeArchiveInt(&o.archive, c.value);
		EXPECT_EQ(readArchiveOffset(&o.archive, &pos), c.state);
		EXPECT_EQ(pos, c.state == K_OFFSET_POS_SET ? c.value : 0);
	}
}

/* ---- The compressor ---- */

std::vector<size_t> chunk_lengths;
std::string chunk_bytes;

size_t
recordChunk(ArchiveState *, const char *bytes, size_t length)
{
	chunk_lengths.push_back(length);
	chunk_bytes.append(bytes, length);
	return length;
}

size_t	chunk_read_position;

size_t
replayChunk(ArchiveState *, char **buffer, size_t *size)
{
	static size_t next = 0;

	if (chunk_read_position == 0)
		next = 0;
	if (next >= chunk_lengths.size())
		return 0;
	size_t		length = chunk_lengths[next++];

	if (*size < length)
	{
		*buffer = static_cast<char *>(realloc(*buffer, length));
		*size = length;
	}
	memcpy(*buffer, chunk_bytes.data() + chunk_read_position, length);
	chunk_read_position += length;
	return length;
}

TEST(ArchiveCompression, ChunksAreNeverEmptyAndReadBack)
{
	for (int code : {0, 6, -1})
	{
		for (size_t total : {static_cast<size_t>(0), static_cast<size_t>(10), static_cast<size_t>(300000)})
		{
			chunk_lengths.clear();
			chunk_bytes.clear();
			std::string data;

			for (size_t i = 0; i < total; i++)
				data.push_back(static_cast<char>((i * 7919) % 251));
			DataCompressor *cs = createCompressor(code, recordChunk);

			writeCompressedData(nullptr, cs, data.data(), data.size() / 2);
			writeCompressedData(nullptr, cs, "", 0);
			writeCompressedData(nullptr, cs, data.data() + data.size() / 2, data.size() - data.size() / 2);
			finishCompressor(nullptr, cs);
			for (size_t len : chunk_lengths)
			{
				EXPECT_GT(len, 0u);
				EXPECT_LE(len, code == 0 ? total : 4096u);
			}
			/* An empty zlib stream still has its header and trailer. */
			EXPECT_EQ(chunk_lengths.empty(), code == 0 && total == 0) << code << " " << total;

			ArchiveState archive;

			memset(&archive, 0, sizeof(archive));
			FILE	   *out = tmpfile();

			archive.output = out;
			chunk_read_position = 0;
			readCompressedData(&archive, code, replayChunk);
			fflush(out);
			std::string back(static_cast<size_t>(ftell(out)), '\0');

			rewind(out);
			EXPECT_EQ(fread(back.data(), 1, back.size(), out), back.size());
			fclose(out);
			EXPECT_EQ(back, data) << code << " " << total;
		}
	}
}

/*
 * A damaged stream is an error of the entry being read: with -e it ends the
 * program, else it is counted and the rest of the block's chunks is read
 * past, so that the next entry can be read.  A cut one never loops waiting
 * for more.
 */
TEST(ArchiveCompression, DamagedStreamIsAnErrorOfItsEntry)
{
	std::string data;

	for (int i = 0; i < 20000; i++)
		data.push_back(static_cast<char>((i * 7919) % 251));
	chunk_lengths.clear();
	chunk_bytes.clear();
	DataCompressor *cs = createCompressor(6, recordChunk);

	writeCompressedData(nullptr, cs, data.data(), data.size());
	finishCompressor(nullptr, cs);
	const std::string whole = chunk_bytes;
	const struct
	{
		const char *what;
		std::string stream;
		const char *message;
	}			cases[] = {
		{"header", std::string(1, '\0') + whole.substr(1), "t: \\[compress_io\\] could not uncompress data: "
		 "incorrect header check\n"},
		{"cut short", whole.substr(0, whole.size() / 2), "t: \\[compress_io\\] could not uncompress data: "
		 "unexpected end of data\n"},
		{"only the header", whole.substr(0, 2), "t: \\[compress_io\\] could not uncompress data: "
		 "unexpected end of data\n"},
	};

	toolProgramName = "t";
	for (const auto &c : cases)
	{
		/* In chunks of up to 1000 bytes, as a block holds them. */
		chunk_bytes = c.stream;
		chunk_lengths.clear();
		for (size_t at = 0; at < c.stream.size(); at += 1000)
			chunk_lengths.push_back(std::min<size_t>(1000, c.stream.size() - at));
		ArchiveState archive;

		FILE	   *out = tmpfile();

		memset(&archive, 0, sizeof(archive));
		archive.output = out;
		archive.exitOnError = true;
		chunk_read_position = 0;
		EXPECT_EXIT(readCompressedData(&archive, 6, replayChunk), ::testing::ExitedWithCode(1), c.message)
			<< c.what;

		archive.exitOnError = false;
		chunk_read_position = 0;
		::testing::internal::CaptureStderr();
		readCompressedData(&archive, 6, replayChunk);
		std::string text = c.message;

		text.erase(std::remove(text.begin(), text.end(), '\\'), text.end());
		EXPECT_NE(::testing::internal::GetCapturedStderr().find(text), std::string::npos) << c.what;
		EXPECT_EQ(archive.errorCount, 1) << c.what;
		EXPECT_EQ(chunk_read_position, c.stream.size()) << c.what << ": the rest of the block is read past";
		fclose(out);
	}
	toolProgramName = nullptr;
}

/* ---- Wanted parts ---- */

TocItem
entry(const char *desc, const char *tag, const char *nspace, bool dumper, const char *definition = "X;")
{
	TocItem		te;

	memset(&te, 0, sizeof(te));
	te.dumpId = 1;
	te.description = const_cast<char *>(desc);
	te.tag = const_cast<char *>(tag);
	te.namespace_ = const_cast<char *>(nspace);
	te.hasDataDumper = dumper;
	te.definition = const_cast<char *>(definition);
	te.owner = const_cast<char *>("o");
	return te;
}

TEST(ArchiveRestore, WantedPartsBySettings)
{
	RestoreSettings *all = makeRestoreOptions();
	RestoreSettings *dataSection = makeRestoreOptions();
	int			mask = 255;

	chooseDumpSection("data", &mask);
	dataSection->sections = mask;
	RestoreSettings *schemaOnly = makeRestoreOptions();

	schemaOnly->schemaOnly = 1;
	RestoreSettings *noAcl = makeRestoreOptions();

	noAcl->skipPrivileges = 1;
	RestoreSettings *tableSel = makeRestoreOptions();

	tableSel->selectTypes = tableSel->selectTable = 1;
	string_list_append(&tableSel->tableNames, "t");
	RestoreSettings *inSchema = makeRestoreOptions();

	inSchema->schemaName = const_cast<char *>("s");

	struct Case
	{
		TocItem		te;
		TocSection	section;
		RestoreSettings *settings;
		int			wanted;
	}			cases[] = {
		{entry("TABLE", "t", "s", false), SECTION_PRE_DATA, all, REQ_SCHEMA},
		{entry("TABLE DATA", "t", "s", true, ""), SECTION_DATA, all, REQ_DATA},
		{entry("SEQUENCE SET", "q", "s", false), SECTION_DATA, all, REQ_DATA},
		{entry("COMMENT", "LARGE OBJECT 5", nullptr, false), SECTION_DATA, all, REQ_DATA},
		{entry("ENCODING", "ENCODING", nullptr, false), SECTION_PRE_DATA, dataSection, REQ_SPECIAL},
		{entry("TABLE", "t", "s", false), SECTION_PRE_DATA, dataSection, 0},
		{entry("TABLE DATA", "t", "s", true, ""), SECTION_DATA, dataSection, REQ_DATA},
		{entry("TABLE DATA", "t", "s", true, ""), SECTION_DATA, schemaOnly, 0},
		{entry("ACL", "t", "s", false), SECTION_PRE_DATA, noAcl, 0},
		{entry("ACL", "t", "s", false), SECTION_PRE_DATA, all, REQ_SCHEMA},
		{entry("INDEX", "i", "s", false), SECTION_POST_DATA, tableSel, 0},
		{entry("TABLE", "t", "s", false), SECTION_PRE_DATA, tableSel, REQ_SCHEMA},
		{entry("TABLE", "u", "s", false), SECTION_PRE_DATA, tableSel, 0},
		{entry("TABLE", "t", "other", false), SECTION_PRE_DATA, inSchema, 0},
		{entry("TABLE", "t", nullptr, false), SECTION_PRE_DATA, inSchema, 0},
		{entry("TABLE", "t", "s", false), SECTION_PRE_DATA, inSchema, REQ_SCHEMA},
		{entry("<Init>", "Max OID", nullptr, false), SECTION_PRE_DATA, all, 0},
		{entry("TABLE", "t", "s", false), SECTION_NONE, all, 0},
	};

	for (Case &c : cases)
		EXPECT_EQ(computeWantedParts(&c.te, c.section, c.settings), c.wanted)
			<< c.te.description << " " << c.te.tag;
	EXPECT_EQ(mask, 2);
	chooseDumpSection("post-data", &mask);
	EXPECT_EQ(mask, 6);

	for (StringListCell *cell = tableSel->tableNames.head; cell != nullptr;)
	{
		StringListCell *next = cell->next;

		free(cell);
		cell = next;
	}
	for (RestoreSettings *settings : {all, dataSection, schemaOnly, noAcl, tableSel, inSchema})
		free(settings);
}

}							/* namespace */

namespace
{

TEST(ArchiveMessages, ContextLinesOncePerStageAndEntry)
{
	ArchiveState archive;

	memset(&archive, 0, sizeof(archive));
	TocItem		te = entry("TABLE", "t", "s", false);
	TocItem		other = entry("INDEX", "i", "s", false);

	te.dumpId = 7;
	te.catalogKey = {relation_oid::vq_class, 16400};
	other.dumpId = 8;
	archive.stage = STAGE_PROCESSING;
	archive.currentEntry = &te;
	archive.exitOnError = false;
	toolProgramName = "t";
	::testing::internal::CaptureStderr();
	for (int i = 1; i <= 3; i++)
		reportArchiveError(&archive, "archiver (db)", "error %d\n", i);
	archive.currentEntry = &other;
	reportArchiveError(&archive, "archiver (db)", "error %d\n", 4);
	archive.stage = STAGE_FINALIZING;
	reportArchiveError(&archive, nullptr, "error %d\n", 5);
	std::string got = ::testing::internal::GetCapturedStderr();

	toolProgramName = nullptr;
	EXPECT_EQ(got,
			  "t: [archiver (db)] Error while PROCESSING TOC:\n"
			  "t: [archiver (db)] Error from TOC entry 7; 1259 16400 TABLE t o\n"
			  "t: [archiver (db)] error 1\n"
			  "t: [archiver (db)] error 2\n"
			  "t: [archiver (db)] error 3\n"
			  "t: [archiver (db)] Error from TOC entry 8; 0 0 INDEX i o\n"
			  "t: [archiver (db)] error 4\n"
			  "t: Error while FINALIZING:\n"
			  "t: error 5\n");
	EXPECT_EQ(archive.errorCount, 5);

	/* Without a program name there is no prefix; level 1 shows with verbose, level 2 never. */
	archive.verbose = 1;
	::testing::internal::CaptureStderr();
	logArchiveMessage(&archive, 1, "one\n");
	logArchiveMessage(&archive, 2, "two\n");
	archive.verbose = 0;
	logArchiveMessage(&archive, 1, "three\n");
	EXPECT_EQ(::testing::internal::GetCapturedStderr(), "one\n");
}

TEST(ArchiveMessages, WriteDataOutsideADataDumperIsAnInternalError)
{
	ScopedDeathTestStyle style("threadsafe");
	ArchiveState archive;

	memset(&archive, 0, sizeof(archive));
	toolProgramName = "t";
	EXPECT_EXIT(WriteData(&archive, "x", 1), ::testing::ExitedWithCode(1),
				vq_test_regex_literal("t: [archiver] internal error -- WriteData cannot be called outside the "
									  "context of a DataDumper routine\n"));
	toolProgramName = nullptr;
}

}							/* namespace */
