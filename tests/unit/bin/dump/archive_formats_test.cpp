/*
 * The directory and tar formats and the large-object restore without a
 * real server: the parsing of damaged "blobs.toc" lines, tar archives
 * written by the library and then damaged byte by byte (each damage must
 * end the restore with its message, never read past a field), and the
 * writes of the large-object buffer, counted by the scripted server's log
 * of function calls and in a script's lowrite calls.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "archive.h"
#include "port/tar.h"
#include "vq_test_death.h"
#include "vq_test_fake_server.h"

namespace
{

/* Archives live as long as the program that made them: keep them reachable. */
std::vector<ArchiveState *> &
keptArchives()
{
	/* Never destroyed, so that what it holds stays reachable at exit. */
	static auto *archives = new std::vector<ArchiveState *>;

	return *archives;
}

// A path that cannot be opened gives an empty string, the same as an empty file, so a caller that
// needs the difference must look at the contents.
std::string
readFile(const std::string &path)
{
	std::stringstream text;

	text << std::ifstream(path, std::ios::binary).rdbuf();
	return text.str();
}

void
writeFile(const std::string &path, const std::string &bytes)
{
	// The unnamed stream is destroyed at the end of this statement, which flushes and closes it,
	// so the bytes are in the file before a caller opens it again.
	std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Each object makes its own directory and removes it with all its contents when it goes out of
// scope. The tests declare it first, so it is destroyed last, after whatever still uses files in
// it.
struct TempDir
{
	std::string path;

	TempDir()
	{
		char		templ[] = "/tmp/vq_formats_test.XXXXXX";

		path = mkdtemp(templ);
	}
	~TempDir()
	{
		std::string cmd = "rm -rf " + path;

		(void) !system(cmd.c_str());
	}
};

/* ---- blobs.toc lines ---- */

TEST(DirectoryArchive, LargeObjectTocLinesAreParsedWithBoundedFields)
{
	// nameSize counts the terminator: with 8, the seven letters of "abcdefg" fit and the eight of
	// "abcdefgh" are refused, not shortened. 4294967295 is the largest 32-bit OID; one more must
	// be refused, not wrapped to 0. Extra spaces before the name and words after it are ignored,
	// but a leading space, a tab as separator, a sign and a name that leaves the directory are
	// refused.
	struct Case
	{
		const char *line;
		size_t		nameSize;
		bool		ok;
		Oid			oid;
		const char *name;
	}			cases[] = {
		{"5 blob_5.dat\n", 1024, true, 5, "blob_5.dat"},
		{"4294967295 blob_4294967295.dat", 1024, true, 4294967295u, "blob_4294967295.dat"},
		{"7   spaced.dat  trailing words\n", 1024, true, 7, "spaced.dat"},
		{"5 abcdefg\n", 8, true, 5, "abcdefg"},
		{"5 abcdefgh\n", 8, false, 0, nullptr},
		{"4294967296 blob.dat\n", 1024, false, 0, nullptr},
		{"99999999999999999999999999 blob.dat\n", 1024, false, 0, nullptr},
		{"5\n", 1024, false, 0, nullptr},
		{"5 \n", 1024, false, 0, nullptr},
		{"5", 1024, false, 0, nullptr},
		{"", 1024, false, 0, nullptr},
		{"\n", 1024, false, 0, nullptr},
		{"x blob_1.dat\n", 1024, false, 0, nullptr},
		{"-5 blob.dat\n", 1024, false, 0, nullptr},
		{" 5 blob_5.dat\n", 1024, false, 0, nullptr},
		{"5\tblob_5.dat\n", 1024, false, 0, nullptr},
		{"5 ../secret\n", 1024, false, 0, nullptr},
		{"5 /etc/passwd\n", 1024, false, 0, nullptr},
		{"5 ..\n", 1024, false, 0, nullptr},
		{"5 .\n", 1024, false, 0, nullptr},
	};

	for (const Case &c : cases)
	{
		Oid			oid = 0;
		// Filled with '#' so that a name stored without its own terminator would run on into the
		// filler and fail the string comparison.
		std::string name(c.nameSize, '#');

		bool		ok = parseLargeObjectTocLine(c.line, &oid, name.data(), c.nameSize);

		EXPECT_EQ(ok, c.ok) << c.line;
		// Rejected lines carry no expected OID or name, so the outputs are compared only when the
		// parse succeeded and was meant to.
		if (ok && c.ok)
		{
			EXPECT_EQ(oid, c.oid) << c.line;
			EXPECT_STREQ(name.c_str(), c.name) << c.line;
		}
	}
}

/* ---- Archives written by the library ---- */

void
writeTableRows(ArchiveState *archive, void *arg)
{
	// The text comes from the argument registered with the TOC entry, and it brings its own "\."
	// line to end the COPY data.
	archivePuts(archive, static_cast<const char *>(arg));
}

void
writeLargeObject(ArchiveState *archive, void *)
{
	// The start and end calls bracket the data and must name the same OID. The five bytes go in
	// without a terminator and come back in scripts as the hex digits 736576656e.
	startArchiveLargeObject(archive, 700);
	WriteData(archive, "seven", 5);
	endArchiveLargeObject(archive, 700);
}

/* Two tables with rows and one large object "seven" (OID 700); no STDSTRINGS entry, so literals escape. */
void
writeTestArchive(const std::string &path, ArchiveKind kind)
{
	ArchiveState *a = createArchive(path.c_str(), kind, 0, archModeWrite, nullptr);
	// Each of these is the ID of a table's entry below and also the one-element list handed to
	// that table's data entry.
	DumpObjectId tableT = 1;
	DumpObjectId tableU = 3;

	keptArchives().push_back(a);
	addTocEntry(a, {0, 0}, 1, "t", "public", nullptr, "o", false, "TABLE", SECTION_PRE_DATA,
				"CREATE TABLE t (a integer, b text);\n", "DROP TABLE public.t;\n", nullptr, nullptr, 0, nullptr,
				nullptr);
	addTocEntry(a, {0, 0}, 3, "u", "public", nullptr, "o", false, "TABLE", SECTION_PRE_DATA,
				"CREATE TABLE u (n integer);\n", "DROP TABLE public.u;\n", nullptr, nullptr, 0, nullptr, nullptr);
	// The entry's ID names its data: 2 and 4 become "2.dat" and "4.dat". The large-object entry 5
	// gives no "5.dat" but "blob_700.dat" and the list "blobs.toc".
	addTocEntry(a, {0, 0}, 2, "t", "public", nullptr, "o", false, "TABLE DATA", SECTION_DATA, "", "",
				"COPY t (a, b) FROM stdin;\n", &tableT, 1, writeTableRows,
				const_cast<char *>("1\tone\n2\ttwo\n\\.\n\n\n"));
	addTocEntry(a, {0, 0}, 4, "u", "public", nullptr, "o", false, "TABLE DATA", SECTION_DATA, "", "",
				"COPY u (n) FROM stdin;\n", &tableU, 1, writeTableRows, const_cast<char *>("42\n\\.\n\n\n"));
	addTocEntry(a, {0, 0}, 5, "BLOBS", nullptr, nullptr, "o", false, "BLOBS", SECTION_DATA, "", "", nullptr,
				nullptr, 0, writeLargeObject, nullptr);
	RestoreSettings *settings = makeRestoreOptions();

	applyRestoreOptions(a, settings);
	// The file can be read back only after this call; a tar archive then also holds its
	// "restore.sql".
	finishArchive(a);
}

/* Restores an archive into the script script; returns the script. */
std::string
restoreToScript(const std::string &path, const std::string &script, int debugLevel = 0)
{
	// With archUnknown the library finds the format from the input itself, so this helper serves
	// both tar files and directories.
	ArchiveState *a = openArchiveForReading(path.c_str(), archUnknown);
	RestoreSettings *settings = makeRestoreOptions();

	keptArchives().push_back(a);
	a->debugLevel = debugLevel;
	// The settings get their own heap copy of the name, so they do not depend on how long the
	// caller's string lives.
	settings->fileName = strdup(script.c_str());
	applyRestoreOptions(a, settings);
	restoreArchiveItems(a);
	return readFile(script);
}

/* The offsets of the member headers of a tar archive, by member name. */
std::vector<std::pair<std::string, size_t>>
tarMembers(const std::string &bytes)
{
	// Meant for intact archives: the walk ends at the first zero block, and a name is read up to
	// its terminator, so a padding block or an unterminated name would mislead it.
	std::vector<std::pair<std::string, size_t>> members;
	size_t		pos = 0;

	while (pos + TAR_BLOCK_SIZE <= bytes.size() && bytes[pos] != '\0')
	{
		uint64		length = read_tar_number(bytes.data() + pos + TAR_OFFSET_SIZE, TAR_LEN_SIZE);

		members.emplace_back(std::string(bytes.data() + pos), pos);
		// Data is padded to whole blocks, so a member of 5 bytes takes a header and one data
		// block, 1024 bytes, while an empty member takes its header alone.
		pos += TAR_BLOCK_SIZE + (length + TAR_BLOCK_SIZE - 1) / TAR_BLOCK_SIZE * TAR_BLOCK_SIZE;
	}
	return members;
}

// Call this after every other change to the header, since the sum covers the whole block. The
// checksum field itself counts as blanks, so its old value does not matter. Seven octal digits and
// a space fill the eight bytes; the terminator written by snprintf is not copied.
void
fixChecksum(std::string &bytes, size_t header)
{
	char		field[TAR_LEN_CHECKSUM + 1];

	snprintf(field, sizeof(field), "%07o ", static_cast<unsigned>(tarChecksum(bytes.data() + header)));
	memcpy(&bytes[header + TAR_OFFSET_CHECKSUM], field, TAR_LEN_CHECKSUM);
}

TEST(TarArchive, MembersAndTheirScript)
{
	TempDir		dir;
	std::string path = dir.path + "/a.tar";

	writeTestArchive(path, archTar);
	std::string bytes = readFile(path);
	std::vector<std::string> names;

	for (const auto &m : tarMembers(bytes))
		names.push_back(m.first);
	// The order matters to the restore, which reads forward: the table of contents comes first,
	// the data follows in the order of the entries, each large object precedes the list that names
	// it, and the script is last.
	EXPECT_EQ(names, (std::vector<std::string>{"toc.dat", "2.dat", "4.dat", "blob_700.dat", "blobs.toc",
			  "restore.sql"}));
	EXPECT_EQ(bytes.size() % TAR_BLOCK_SIZE, 0u);
	// Two blocks of zeros mark the end of a tar archive.
	EXPECT_EQ(bytes.substr(bytes.size() - 1024), std::string(1024, '\0'));

	size_t		blobsToc = tarMembers(bytes)[4].second;

	// The line is 17 bytes long: three digits, a space, the 12 characters of the file name and the
	// newline.
	EXPECT_EQ(bytes.substr(blobsToc + TAR_BLOCK_SIZE, 17), "700 blob_700.dat\n");

	std::string script = restoreToScript(path, dir.path + "/out.sql");

	EXPECT_NE(script.find("COPY t (a, b) FROM stdin;\n1\tone\n2\ttwo\n\\.\n"), std::string::npos) << script;
	EXPECT_NE(script.find("COPY u (n) FROM stdin;\n42\n\\.\n"), std::string::npos) << script;
	// The four backslashes here are two in the script, because the backslash is doubled inside an
	// escaped literal. The digits 73 65 76 65 6e spell "seven".
	EXPECT_NE(script.find("SELECT vq_catalog.lo_open('700', 131072);\nSELECT vq_catalog.lowrite(0, "
						  "'\\\\x736576656e');\nSELECT vq_catalog.lo_close(0);\n"), std::string::npos) << script;

	/* restore.sql: cleaning first, each table's data from its extracted member. */
	size_t		sqlHeader = tarMembers(bytes)[5].second;
	uint64		sqlLength = read_tar_number(bytes.data() + sqlHeader + TAR_OFFSET_SIZE, TAR_LEN_SIZE);
	std::string restoreSql = bytes.substr(sqlHeader + TAR_BLOCK_SIZE, sqlLength);

	EXPECT_EQ(restoreSql.find("--\n-- NOTE:\n--\n-- File paths need to be edited."), 0u) << restoreSql;
	EXPECT_NE(restoreSql.find("DROP TABLE public.t;\n"), std::string::npos) << restoreSql;
	// The COPY from stdin is ended at once by "\." and loads nothing; the second COPY takes the
	// rows from the extracted member, under a path placeholder.
	EXPECT_NE(restoreSql.find("COPY t (a, b) FROM stdin;\n\\.\nCOPY t (a, b) FROM '$$PATH$$/2.dat';\n\n"),
			  std::string::npos) << restoreSql;
}

// Starts no large object, so the archive gets an empty "blobs.toc" and no blob member.
void
writeNoLargeObjects(ArchiveState *, void *)
{
}

TEST(TarArchive, NoLargeObjectsBeforeAnotherEntrysData)
{
	TempDir		dir;
	std::string path = dir.path + "/a.tar";
	ArchiveState *a = createArchive(path.c_str(), archTar, 0, archModeWrite, nullptr);
	DumpObjectId table = 1;

	keptArchives().push_back(a);
	addTocEntry(a, {0, 0}, 1, "t", "public", nullptr, "o", false, "TABLE", SECTION_PRE_DATA,
				"CREATE TABLE t (a integer);\n", "DROP TABLE public.t;\n", nullptr, nullptr, 0, nullptr, nullptr);
	// Unlike in writeTestArchive, the large objects come before a table's data, so reading their
	// list must stop where that member ends.
	addTocEntry(a, {0, 0}, 2, "BLOBS", nullptr, nullptr, "o", false, "BLOBS", SECTION_DATA, "", "", nullptr,
				nullptr, 0, writeNoLargeObjects, nullptr);
	addTocEntry(a, {0, 0}, 3, "t", "public", nullptr, "o", false, "TABLE DATA", SECTION_DATA, "", "",
				"COPY t (a) FROM stdin;\n", &table, 1, writeTableRows, const_cast<char *>("5\n\\.\n\n\n"));
	applyRestoreOptions(a, makeRestoreOptions());
	finishArchive(a);

	std::vector<std::string> names;

	for (const auto &m : tarMembers(readFile(path)))
		names.push_back(m.first);
	EXPECT_EQ(names, (std::vector<std::string>{"toc.dat", "blobs.toc", "3.dat", "restore.sql"}));
	/* The empty list ends the large objects: the table's member after it is still found. */
	std::string script = restoreToScript(path, dir.path + "/out.sql");

	// The batch of large objects still opens and closes its transaction although nothing lies
	// between.
	EXPECT_NE(script.find("BEGIN;\n\nCOMMIT;\n"), std::string::npos) << script;
	EXPECT_NE(script.find("COPY t (a) FROM stdin;\n5\n\\.\n"), std::string::npos) << script;
}

TEST(TarArchive, DamagedHeadersEndTheRestoreWithTheirMessages)
{
	// A fast death test only forks, so the child sees the files and variables prepared so far. It
	// leaves through exit, which does not run the destructor of dir, and the directory stays for
	// the parent.
	ScopedDeathTestStyle style("fast");
	TempDir		dir;
	std::string path = dir.path + "/a.tar";

	writeTestArchive(path, archTar);
	const std::string intact = readFile(path);
	const auto	members = tarMembers(intact);
	// Damage is done to the second member so that the table of contents before it still reads well
	// and the error comes up while data is being restored.
	const size_t second = members[1].second;	/* "2.dat" */

	struct Case
	{
		const char *name;
		std::string bytes;
		int			debugLevel;
		std::string message;	/* a regular expression; empty: the restore succeeds */
	};
	std::vector<Case> cases;

	cases.push_back({"intact", intact, 0, ""});
	{
		std::string b = intact;

		// Everything from "2.dat" on moves up by one block, so the offsets in members no longer
		// fit this copy.
		b.insert(second, std::string(TAR_BLOCK_SIZE, '\0'));
		cases.push_back({"a zero block between members is padding", b, 0, ""});
	}
	{
		/* A name filling its 100 bytes without a terminator, checksum right. */
		std::string b = intact;

		// The next header field follows directly, so a reader without a bound would run into it
		// and print more than the 100 letters. The checksum is recomputed, or the restore would
		// stop there first. The renamed member is then skipped, and "4.dat" turns up where "2.dat"
		// is wanted.
		memset(&b[second], 'x', TAR_LEN_NAME);
		fixChecksum(b, second);
		cases.push_back({"unterminated name", b, 4,
				"skipping tar member x{100}\n(.|\n)*t: \\[tar archiver\\] restoring data out of order is not "
				"supported in this archive format: \"4\\.dat\" is required, but comes before \"2\\.dat\" in the "
				"archive file\\.\n"});
	}
	{
		std::string b = intact;

		// Either branch stores a digit different from the old one, so the sum changes while the
		// checksum field keeps its former value.
		b[second + TAR_OFFSET_MTIME] = b[second + TAR_OFFSET_MTIME] == '1' ? '2' : '1';
		int			stored = static_cast<int>(read_tar_number(b.data() + second + TAR_OFFSET_CHECKSUM,
															  TAR_LEN_CHECKSUM));
		int			computed = tarChecksum(b.data() + second);

		// The position reported is the one after the header has been read, hence one block past
		// its start.
		cases.push_back({"wrong checksum", b, 0,
				vq_test_regex_literal("t: [tar archiver] corrupt tar header found in 2.dat (expected " +
									  std::to_string(stored) + ", computed " + std::to_string(computed) +
									  ") file position " + std::to_string(second + TAR_BLOCK_SIZE) + "\n")});
	}
	cases.push_back({"cut inside a header", intact.substr(0, second + 100), 0,
			vq_test_regex_literal("t: [tar archiver] incomplete tar header found (100 bytes)\n")});
	// Covers the singular "byte" in the message.
	cases.push_back({"cut after one byte of a header", intact.substr(0, second + 1), 0,
			vq_test_regex_literal("t: [tar archiver] incomplete tar header found (1 byte)\n")});
	cases.push_back({"cut inside a member", intact.substr(0, second + TAR_BLOCK_SIZE + 5), 0,
			vq_test_regex_literal("t: [tar archiver] unexpected end of file\n")});
	{
		/* A length of 2^63 in the binary form: it runs into the end of the file. */
		std::string b = intact;

		// The high bit of the first byte marks a binary, big-endian number. Byte 4 has seven bytes
		// after it, so its top bit is bit 7 + 56 = 63 of the length; taken as a signed 64-bit
		// value it would be negative.
		memset(&b[second + TAR_OFFSET_SIZE], 0, TAR_LEN_SIZE);
		b[second + TAR_OFFSET_SIZE] = static_cast<char>(0x80);
		b[second + TAR_OFFSET_SIZE + 4] = static_cast<char>(0x80);
		fixChecksum(b, second);
		cases.push_back({"huge length", b, 0, vq_test_regex_literal("t: [tar archiver] unexpected end of file\n")});
	}
	{
		std::string b = intact;

		b.erase(members[2].second);	/* no "4.dat" nor anything after it */
		cases.push_back({"missing member", b, 0,
				vq_test_regex_literal("t: [tar archiver] could not find header for file \"4.dat\" in tar archive\n")});
	}
	{
		std::string b = intact;

		// Turns "ustar" into "ustaR" in the first header, with a right checksum, so that the magic
		// alone decides.
		b[TAR_OFFSET_MAGIC + 4] = 'R';
		fixChecksum(b, 0);
		cases.push_back({"not ustar", b, 0,
				vq_test_regex_literal("t: [archiver] input file does not appear to be a valid archive\n")});
	}
	{
		/* GNU tar's magic is accepted. */
		std::string b = intact;

		for (const auto &m : members)
		{
			// The explicit length of 8 covers the two blanks and the terminator, which overwrite
			// the version field as well as the magic.
			memcpy(&b[m.second + TAR_OFFSET_MAGIC], "ustar  \0", 8);
			fixChecksum(b, m.second);
		}
		cases.push_back({"GNU magic", b, 0, ""});
	}

	// Supplies the "t: " that begins the expected messages; it is reset after the loop.
	toolProgramName = "t";
	// A restore that fails ends its process, so cases with a message run in a child; those without
	// one run here and their script is checked.
	for (const Case &c : cases)
	{
		std::string damaged = dir.path + "/damaged.tar";
		std::string script = dir.path + "/out.sql";

		writeFile(damaged, c.bytes);
		if (c.message.empty())
		{
			std::string text = restoreToScript(damaged, script);

			// Both texts come from members behind the first altered place, so finding them shows
			// that the reading went on past it.
			EXPECT_NE(text.find("COPY u (n) FROM stdin;\n42\n"), std::string::npos) << c.name;
			EXPECT_NE(text.find("lowrite(0, '\\\\x736576656e')"), std::string::npos) << c.name;
		}
		else
			EXPECT_EXIT(restoreToScript(damaged, script, c.debugLevel), ::testing::ExitedWithCode(1), c.message)
				<< c.name;
	}
	toolProgramName = nullptr;
}

TEST(DirectoryArchive, DamagedLargeObjectListsEndTheRestore)
{
	ScopedDeathTestStyle style("fast");
	TempDir		dir;
	std::string path = dir.path + "/a.dir";

	writeTestArchive(path, archDirectory);
	std::string blobsToc = path + "/blobs.toc";

	EXPECT_EQ(readFile(blobsToc), "700 blob_700.dat\n");
	EXPECT_EQ(readFile(path + "/toc.dat").substr(0, 5), "VQDMP");

	// Longer than what is read as one line: the message is expected to quote just its first 1023
	// characters.
	std::string longLine(2000, 'a');
	// A last line without a newline is accepted, an empty line is not. The name
	// "../a.dir/blob_700.dat" leads to a file that exists, so its refusal is due to the name. The
	// line for 701 is well formed and fails only when its file is opened.
	struct Case
	{
		std::string contents;
		std::string message;	/* empty: the restore succeeds */
	}			cases[] = {
		{"700 blob_700.dat\n", ""},
		{"700 blob_700.dat", ""},
		{"700\n", "invalid line in large object TOC file \"" + blobsToc + "\": \"700\"\n"},
		{"700 blob_700.dat\n\n", "invalid line in large object TOC file \"" + blobsToc + "\": \"\"\n"},
		{longLine, "invalid line in large object TOC file \"" + blobsToc + "\": \"" + longLine.substr(0, 1023) +
		 "\"\n"},
		{"700 ../a.dir/blob_700.dat\n", "invalid line in large object TOC file \"" + blobsToc +
		 "\": \"700 ../a.dir/blob_700.dat\"\n"},
		{"701 blob_701.dat\n", "could not open input file \"" + path + "/blob_701.dat\": No such file or directory\n"},
	};

	toolProgramName = "t";
	{
		/* A data file name in the table of contents that leaves the directory. */
		std::string toc = readFile(path + "/toc.dat");
		size_t		at = toc.find("4.dat");

		ASSERT_NE(at, std::string::npos);
		// The name must occur once, or the bytes replaced below might not be the file name of
		// entry 4.
		ASSERT_EQ(toc.find("4.dat", at + 1), std::string::npos);
		// "../td" is as long as "4.dat", five bytes, so nothing after it in the file moves.
		writeFile(path + "/toc.dat", toc.substr(0, at) + "../td" + toc.substr(at + 5));
		EXPECT_EXIT(restoreToScript(path, dir.path + "/out.sql"), ::testing::ExitedWithCode(1),
					vq_test_regex_literal("t: [directory archiver] invalid file name \"../td\" in TOC entry 4\n"));
		// The cases below need a readable table of contents, as they damage just the list of large
		// objects.
		writeFile(path + "/toc.dat", toc);
	}
	for (const Case &c : cases)
	{
		std::string script = dir.path + "/out.sql";

		writeFile(blobsToc, c.contents);
		if (c.message.empty())
			EXPECT_NE(restoreToScript(path, script).find("SELECT vq_catalog.lo_open('700', 131072);\n"
														 "SELECT vq_catalog.lowrite(0, '\\\\x736576656e');\n"),
					  std::string::npos) << c.contents;
		else
			EXPECT_EXIT(restoreToScript(path, script), ::testing::ExitedWithCode(1),
						vq_test_regex_literal("t: [directory archiver] " + c.message)) << c.contents;
	}
	toolProgramName = nullptr;
}

/* ---- The large-object buffer ---- */

struct WriteCase
{
	const char *name;
	std::vector<size_t> pieces;
	// The lengths of the expected lowrite calls, which depend on the total and not on how it was
	// cut into pieces.
	std::vector<size_t> writes;
};

// 40000 bytes are two full buffers of 16384 and a rest of 7232, whether they come at once or as
// nine pieces of 4096 and one of 3136. A total that just fills the buffer must not cause an extra
// empty write, and an empty object causes none.
const WriteCase kWriteCases[] = {
	{"empty", {}, {}},
	{"one buffer in one piece", {16384}, {16384}},
	{"40000 bytes in one piece", {40000}, {16384, 16384, 7232}},
	{"40000 bytes in pieces of 4096", {4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 3136},
	{16384, 16384, 7232}},
	{"one buffer in two pieces", {16383, 1}, {16384}},
	{"one byte more", {16384, 1}, {16384, 1}},
};

std::string
patternBytes(size_t length, size_t seed)
{
	// The values repeat every 251 bytes, which divides neither 4096 nor 16384, so a buffer written
	// twice or in the wrong order shows up in the comparison. Zero bytes and bytes above 127 occur
	// too.
	std::string bytes(length, '\0');

	for (size_t i = 0; i < length; i++)
		bytes[i] = static_cast<char>((i * 31 + seed * 7) % 251);
	return bytes;
}

/* Restores one large object of the case's pieces; returns its bytes. */
std::string
restoreObject(ArchiveState *archive, Oid oid, const WriteCase &c)
{
	std::string all;

	// The calls nest: the batch encloses the object, and the object encloses its writes.
	startLargeObjectBatch(archive);
	startLargeObjectRestore(archive, oid, false);
	for (size_t piece : c.pieces)
	{
		// Seeded with the number of bytes before it, so that pieces of equal size differ.
		std::string bytes = patternBytes(piece, all.size());

		writeRestoreOutput(bytes.data(), 1, bytes.size(), archive);
		all += bytes;
	}
	// Writes out what is left in the buffer, such as the 7232 bytes after two full writes.
	endLargeObjectRestore(archive, oid);
	endLargeObjectBatch(archive);
	return all;
}

TEST(LargeObjectRestore, WritesOfTheBufferIntoADatabase)
{
	TempDir		dir;
	std::string calls = dir.path + "/calls";
	FakeServer	server({"--empty-results", "--calls", calls});
	ArchiveState *archive = createArchive(nullptr, archNull, 0, archModeWrite, nullptr);
	RestoreSettings *settings = makeRestoreOptions();

	keptArchives().push_back(archive);
	settings->useDatabase = 1;
	archive->restoreSettings = settings;
	archive->connection = WQconnectdb(server.conninfo().c_str());
	ASSERT_EQ(WQstatus(archive->connection), WQ_CONN_GOOD);
	// Set by hand because the connection was opened here and not by the library.
	archive->serverVersion = 90312;
	/* An archive before 1.12 creates each object itself. */
	archive->version = K_VERS_1_11;

	// Each case takes a new OID, so none reads back the object of another.
	Oid			oid = 900;

	for (const WriteCase &c : kWriteCases)
	{
		// Empties the log before each case; otherwise it would still hold the earlier calls,
		// including those of the read-back below, and the checks of its first and last lines would
		// fail.
		unlink(calls.c_str());
		std::string expected = restoreObject(archive, oid, c);
		std::string log = readFile(calls);
		std::vector<size_t> writes;
		std::istringstream lines(log);
		std::string function;
		size_t		length;

		// A log line is a function name and a number, which for lowrite is the count of bytes
		// written.
		while (lines >> function >> length)
			if (function == "lowrite")
				writes.push_back(length);
		EXPECT_EQ(writes, c.writes) << c.name;
		EXPECT_EQ(log.find("lo_create 4\nlo_open 4\n"), 0u) << c.name << ": " << log;
		// The compared line is 11 characters long with its newline.
		EXPECT_EQ(log.substr(log.size() - 11), "lo_close 4\n") << c.name;
		EXPECT_EQ(archive->largeObjectDescriptor, -1);

		/* What was written reads back. */
		WQconn	   *conn = archive->connection;
		int			fd = lo_open(conn, oid, WQ_LO_READ);
		// Ten bytes more than expected, so that an object that came out too long is noticed.
		std::string back(expected.size() + 10, '\0');

		ASSERT_GE(fd, 0);
		int			got = lo_read(conn, fd, back.data(), back.size());

		lo_close(conn, fd);
		EXPECT_EQ(back.substr(0, got > 0 ? got : 0), expected) << c.name;
		oid++;
	}
	WQfinish(archive->connection);
	// The archive stays in keptArchives, so it must not keep a pointer to the closed connection.
	archive->connection = nullptr;
}

TEST(LargeObjectRestore, WritesOfTheBufferIntoAScript)
{
	ArchiveState *archive = createArchive(nullptr, archNull, 0, archModeWrite, nullptr);
	RestoreSettings *settings = makeRestoreOptions();

	keptArchives().push_back(archive);
	archive->restoreSettings = settings;
	// Literals are then written with a single backslash, which the search for the calls below
	// relies on.
	archive->standardStrings = true;

	// Without a single transaction each batch is wrapped in its own BEGIN and COMMIT; with one,
	// the batch writes neither.
	for (bool single : {false, true})
	{
		for (const WriteCase &c : kWriteCases)
		{
			FILE	   *out = tmpfile();

			settings->singleTransaction = single;
			archive->output = out;
			std::string expected = restoreObject(archive, 600, c);

			fflush(out);
			// After writing, the stream stands at its end, so its position is the length of the
			// script.
			std::string text(static_cast<size_t>(ftell(out)), '\0');

			// A stream must be repositioned between writing and reading.
			rewind(out);
			ASSERT_EQ(fread(text.data(), 1, text.size(), out), text.size());
			fclose(out);
			// The temporary stream is closed, so the archive must not go on pointing to it.
			archive->output = stdout;

			std::vector<size_t> writes;
			std::string hex;
			const std::string call = "SELECT vq_catalog.lowrite(0, '\\x";

			for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1))
			{
				size_t		start = at + call.size();
				size_t		stop = text.find("');\n", start);

				ASSERT_NE(stop, std::string::npos) << c.name;
				// Two hex digits stand for one byte.
				writes.push_back((stop - start) / 2);
				hex += text.substr(start, stop - start);
			}
			EXPECT_EQ(writes, c.writes) << c.name;

			std::string bytes;

			for (size_t i = 0; i + 1 < hex.size(); i += 2)
				bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
			EXPECT_EQ(bytes, expected) << c.name;
			std::string begin = single ? "" : "BEGIN;\n\n";
			std::string end = single ? "" : "COMMIT;\n\n";

			// The script begins with lo_open and has no lo_create, unlike the database test, which
			// sets the older archive version.
			EXPECT_EQ(text.find(begin + "SELECT vq_catalog.lo_open('600', 131072);\n"), 0u) << c.name << text;
			std::string close = "SELECT vq_catalog.lo_close(0);\n\n" + end;

			// A shorter text would make the unsigned subtraction below wrap around.
			ASSERT_GE(text.size(), close.size()) << c.name;
			EXPECT_EQ(text.substr(text.size() - close.size()), close) << c.name;
		}
	}
}

}							/* namespace */
