/*
 * tar_test.cpp
 *	  Tar member headers: field layout, number fields at their octal limits,
 *	  checksums, and agreement with GNU tar in both directions.
 *
 * The GNU tar checks write small archives into a scratch directory and run
 * the installed tar on them; they are skipped when no tar is on the PATH.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "port/tar.h"
#include "vq_test_dirs.h"

namespace
{

using Block = std::vector<char>;

Block
make_header(const char *name, const char *link, uint64 size, mode_t mode, uid_t uid = 1000,
			gid_t gid = 1000, int64 mtime = 1700000000)
{
	Block		h(TAR_BLOCK_SIZE, 'X');	/* garbage: the header must clear it */

	tarCreateHeader(h.data(), name, link, size, mode, uid, gid, mtime);
	return h;
}

std::string
field(const Block &h, int offset, int len)
{
	return std::string(h.data() + offset, static_cast<size_t>(len));
}

/* A field's text up to its first zero byte. */
std::string
cfield(const Block &h, int offset, int len)
{
	std::string s = field(h, offset, len);

	return s.substr(0, s.find('\0'));
}

TEST(TarHeader, RegularFileFields)
{
	Block		h = make_header("base/1/1259", nullptr, 1000, S_IFREG | 0600, 1001, 1002,
								1700000000);

	EXPECT_EQ(cfield(h, TAR_OFFSET_NAME, TAR_LEN_NAME), "base/1/1259");
	EXPECT_EQ(field(h, TAR_OFFSET_MODE, 8), "0000600 ");
	EXPECT_EQ(field(h, TAR_OFFSET_UID, 8), "0001751 ");
	EXPECT_EQ(field(h, TAR_OFFSET_GID, 8), "0001752 ");
	EXPECT_EQ(field(h, TAR_OFFSET_SIZE, 12), "00000001750 ");
	EXPECT_EQ(field(h, TAR_OFFSET_MTIME, 12), "14524770400 ");
	EXPECT_EQ(h[TAR_OFFSET_TYPEFLAG], '0');
	EXPECT_EQ(cfield(h, TAR_OFFSET_LINKNAME, TAR_LEN_LINKNAME), "");
	EXPECT_EQ(field(h, TAR_OFFSET_MAGIC, 6), std::string("ustar\0", 6));
	EXPECT_EQ(field(h, TAR_OFFSET_VERSION, 2), "00");
	EXPECT_EQ(field(h, TAR_OFFSET_UNAME, TAR_LEN_UNAME), std::string("vortaq") + std::string(26, '\0'));
	EXPECT_EQ(field(h, TAR_OFFSET_GNAME, TAR_LEN_GNAME), std::string("vortaq") + std::string(26, '\0'));
	EXPECT_EQ(field(h, TAR_OFFSET_DEVMAJOR, 8), "0000000 ");
	EXPECT_EQ(field(h, TAR_OFFSET_DEVMINOR, 8), "0000000 ");
	EXPECT_EQ(field(h, TAR_OFFSET_PREFIX, TAR_LEN_PREFIX), std::string(TAR_LEN_PREFIX, '\0'));
	EXPECT_EQ(field(h, TAR_OFFSET_PREFIX + TAR_LEN_PREFIX, 12), std::string(12, '\0'));

	/* The checksum: seven octal digits and a space, matching the contents. */
	std::string sum = field(h, TAR_OFFSET_CHECKSUM, 8);

	EXPECT_EQ(sum[7], ' ');
	EXPECT_EQ(sum.find_first_not_of("01234567"), 7u);
	EXPECT_EQ(read_tar_number(h.data() + TAR_OFFSET_CHECKSUM, 8),
			  static_cast<uint64>(tarChecksum(h.data())));
}

TEST(TarHeader, DirectoriesAndLinks)
{
	/* A directory gets "/", type 5 and size 0 whatever size it was given. */
	Block		dir = make_header("base", nullptr, 4096, S_IFDIR | 0700);

	EXPECT_EQ(cfield(dir, TAR_OFFSET_NAME, TAR_LEN_NAME), "base/");
	EXPECT_EQ(dir[TAR_OFFSET_TYPEFLAG], '5');
	EXPECT_EQ(read_tar_number(dir.data() + TAR_OFFSET_SIZE, 12), 0u);
	EXPECT_EQ(field(dir, TAR_OFFSET_MODE, 8), "0000700 ");

	/* A link target makes a link, even with a regular file's mode. */
	Block		link = make_header("vq_tblspc/16500", "/srv/space", 77, S_IFREG | 0777);

	EXPECT_EQ(cfield(link, TAR_OFFSET_NAME, TAR_LEN_NAME), "vq_tblspc/16500/");
	EXPECT_EQ(link[TAR_OFFSET_TYPEFLAG], '2');
	EXPECT_EQ(cfield(link, TAR_OFFSET_LINKNAME, TAR_LEN_LINKNAME), "/srv/space");
	EXPECT_EQ(read_tar_number(link.data() + TAR_OFFSET_SIZE, 12), 0u);

	/* Mode bits above 07777 (the file type) are not stored. */
	EXPECT_EQ(field(make_header("f", nullptr, 0, S_IFREG | 04755), TAR_OFFSET_MODE, 8),
			  "0004755 ");
}

TEST(TarHeader, LongNamesAreCut)
{
	const std::string name99(99, 'n');
	const std::string name150(150, 'n');
	const std::string target150(150, 't');

	/* A file name keeps 99 bytes and its terminator. */
	Block		file = make_header(name150.c_str(), nullptr, 1, S_IFREG | 0600);

	EXPECT_EQ(field(file, TAR_OFFSET_NAME, TAR_LEN_NAME), name99 + std::string(1, '\0'));

	/* A directory of 99 bytes or more puts its "/" in the last byte. */
	for (const std::string *name : {&name99, &name150})
	{
		Block		dir = make_header(name->c_str(), nullptr, 0, S_IFDIR | 0700);

		EXPECT_EQ(field(dir, TAR_OFFSET_NAME, TAR_LEN_NAME), name99 + "/");
		/* The mode field right after it is untouched by the name. */
		EXPECT_EQ(field(dir, TAR_OFFSET_MODE, 8), "0000700 ");
	}

	/* A directory of 98 bytes still has room for "/" and a terminator. */
	Block		dir98 = make_header(std::string(98, 'd').c_str(), nullptr, 0, S_IFDIR | 0700);

	EXPECT_EQ(field(dir98, TAR_OFFSET_NAME, TAR_LEN_NAME), std::string(98, 'd') + "/" +
			  std::string(1, '\0'));

	Block		link = make_header("l", target150.c_str(), 0, S_IFLNK | 0777);

	EXPECT_EQ(field(link, TAR_OFFSET_LINKNAME, TAR_LEN_LINKNAME),
			  std::string(99, 't') + std::string(1, '\0'));
	EXPECT_EQ(field(link, TAR_OFFSET_MAGIC, 6), std::string("ustar\0", 6));
}

TEST(TarHeader, NumberFieldsAtTheirLimits)
{
	struct Case
	{
		const char *what;
		int			offset;
		int			len;
		uint64		value;
		std::string expected;
	};
	const uint64 k2_33 = UINT64_C(1) << 33;
	const uint64 k2_21 = UINT64_C(1) << 21;
	const Case	cases[] = {
		{"size below 2^33", TAR_OFFSET_SIZE, 12, k2_33 - 1, "77777777777 "},
		{"size 2^33", TAR_OFFSET_SIZE, 12, k2_33,
		 std::string("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12)},
		{"size 2^64-1", TAR_OFFSET_SIZE, 12, UINT64_MAX,
		 std::string("\x80\0\0\0\xff\xff\xff\xff\xff\xff\xff\xff", 12)},
		{"uid below 2^21", TAR_OFFSET_UID, 8, k2_21 - 1, "7777777 "},
		{"uid 2^21", TAR_OFFSET_UID, 8, k2_21, std::string("\x80\0\0\0\0\x20\0\0", 8)},
		{"gid 2^32-1", TAR_OFFSET_GID, 8, 0xFFFFFFFFu,
		 std::string("\x80\0\0\0\xff\xff\xff\xff", 8)},
		{"mtime 2^33", TAR_OFFSET_MTIME, 12, k2_33,
		 std::string("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12)},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		uint64		size = c.offset == TAR_OFFSET_SIZE ? c.value : 0;
		uid_t		uid = c.offset == TAR_OFFSET_UID ? static_cast<uid_t>(c.value) : 0;
		gid_t		gid = c.offset == TAR_OFFSET_GID ? static_cast<gid_t>(c.value) : 0;
		int64		mtime = c.offset == TAR_OFFSET_MTIME ? static_cast<int64>(c.value) : 0;
		Block		h = make_header("f", nullptr, size, S_IFREG | 0600, uid, gid, mtime);

		EXPECT_EQ(field(h, c.offset, c.len), c.expected);
		EXPECT_EQ(read_tar_number(h.data() + c.offset, c.len), c.value);
		EXPECT_EQ(read_tar_number(h.data() + TAR_OFFSET_CHECKSUM, 8),
				  static_cast<uint64>(tarChecksum(h.data())));
	}

	/* A modification time before 1970 cannot be stored; it becomes 0. */
	Block		old = make_header("f", nullptr, 0, S_IFREG | 0600, 0, 0, -5);

	EXPECT_EQ(field(old, TAR_OFFSET_MTIME, 12), "00000000000 ");
}

TEST(TarHeader, ReadNumber)
{
	struct Case
	{
		std::string text;
		uint64		value;
	};
	const Case	cases[] = {
		{"00000001750 ", 1000},
		{"0000644", 0644},				/* no terminator within the length */
		{std::string("000017\0 9", 9), 017},	/* a zero byte ends it */
		{"17 77", 017},					/* so does a space */
		{"0000008", 0},					/* 8 is not an octal digit */
		{"", 0},
		{std::string("\x80\x01\x02", 3), 0x0102},
		{std::string("\x80\0\0\0\0\0\0\x02\0\0\0\x05", 12), (UINT64_C(1) << 33) + 5},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.text);
		std::vector<char> buf(c.text.begin(), c.text.end());

		buf.push_back('7');		/* a digit beyond the field must not be read */
		EXPECT_EQ(read_tar_number(buf.data(), static_cast<int>(c.text.size())), c.value);
	}
}

TEST(TarHeader, Checksum)
{
	Block		zero(TAR_BLOCK_SIZE, '\0');

	EXPECT_EQ(tarChecksum(zero.data()), 256);

	/* The checksum field's own bytes never count; all others do, unsigned. */
	Block		h = zero;

	memset(h.data() + TAR_OFFSET_CHECKSUM, 0xFF, TAR_LEN_CHECKSUM);
	EXPECT_EQ(tarChecksum(h.data()), 256);
	h[0] = static_cast<char>(0xFF);
	h[TAR_BLOCK_SIZE - 1] = 1;
	h[TAR_OFFSET_CHECKSUM - 1] = 2;
	h[TAR_OFFSET_CHECKSUM + TAR_LEN_CHECKSUM] = 3;
	EXPECT_EQ(tarChecksum(h.data()), 256 + 255 + 1 + 2 + 3);

	Block		full(TAR_BLOCK_SIZE, static_cast<char>(0xFF));

	EXPECT_EQ(tarChecksum(full.data()), 256 + (TAR_BLOCK_SIZE - 8) * 255);
}

/* Scratch directory for the archives, under the test tree when ctest runs us. */
class GnuTarTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		if (system("tar --version >/dev/null 2>&1") != 0)
			GTEST_SKIP() << "no tar on the PATH";
		dir_ = make_scratch_dir("tar_test");
		ASSERT_FALSE(dir_.empty());
	}

	void TearDown() override { remove_scratch_dir(dir_); }

	/* Runs a shell command and returns its standard output. */
	static std::string run(const std::string &cmd)
	{
		std::string out;
		FILE	   *p = popen(cmd.c_str(), "r");

		if (p == nullptr)
			return out;
		char		buf[512];
		size_t		n;

		while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
			out.append(buf, n);
		EXPECT_EQ(pclose(p), 0) << cmd;
		return out;
	}

	static std::string utc_time(int64 t)
	{
		time_t		tt = static_cast<time_t>(t);
		struct tm	tm;
		char		buf[64];

		gmtime_r(&tt, &tm);
		strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S", &tm);
		return buf;
	}

	std::string dir_;
};

TEST_F(GnuTarTest, ListsOurArchive)
{
	/* Four members and the two zero blocks that end an archive. */
	std::string archive;
	const std::string data(1000, 'd');
	Block		h;

	h = make_header("data", nullptr, 0, S_IFDIR | 0750, 1000, 1000, 1700000000);
	archive.append(h.begin(), h.end());
	h = make_header("data/file1", nullptr, data.size(), S_IFREG | 0640, 1000, 1000, 1700000100);
	archive.append(h.begin(), h.end());
	archive += data;
	archive.append(TAR_BLOCK_SIZE - data.size() % TAR_BLOCK_SIZE, '\0');
	h = make_header("data/space", "/srv/space", 0, S_IFLNK | 0777, 1000, 1000, 1700000200);
	archive.append(h.begin(), h.end());
	/* Base-256 numbers: an owner id beyond 2^21 and a time beyond 2^33. */
	const int64 far_future = (INT64_C(1) << 33) + 99;

	h = make_header("data/far", nullptr, 0, S_IFREG | 0600, 3000000, 3000001, far_future);
	archive.append(h.begin(), h.end());
	archive.append(2 * TAR_BLOCK_SIZE, '\0');

	const std::string path = dir_ + "/ours.tar";
	FILE	   *f = fopen(path.c_str(), "wb");

	ASSERT_NE(f, nullptr);
	ASSERT_EQ(fwrite(archive.data(), 1, archive.size(), f), archive.size());
	ASSERT_EQ(fclose(f), 0);

	std::string listing = run("TZ=UTC0 tar --numeric-owner --full-time -tvf '" + path + "' 2>&1");
	char		expected[512];

	snprintf(expected, sizeof(expected),
			 "drwxr-x--- 1000/1000 0 %s data/\n"
			 "-rw-r----- 1000/1000 1000 %s data/file1\n"
			 "lrwxrwxrwx 1000/1000 0 %s data/space/ -> /srv/space\n"
			 "-rw------- 3000000/3000001 0 %s data/far\n",
			 utc_time(1700000000).c_str(), utc_time(1700000100).c_str(),
			 utc_time(1700000200).c_str(), utc_time(far_future).c_str());

	/* tar pads its columns; compare with runs of spaces squeezed. */
	std::string squeezed;

	for (char c : listing)
		if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' '))
			squeezed += c;
	EXPECT_EQ(squeezed, expected);

	/* Owner names are ours, and the file's data comes back intact. */
	EXPECT_NE(run("tar -tvf '" + path + "'").find("vortaq/vortaq"), std::string::npos);
	EXPECT_EQ(run("tar -xOf '" + path + "' data/file1"), data);
}

TEST_F(GnuTarTest, ReadsGnuTarHeaders)
{
	const std::string file = dir_ + "/member";
	FILE	   *f = fopen(file.c_str(), "wb");

	ASSERT_NE(f, nullptr);
	ASSERT_EQ(fwrite(std::string(1234, 'x').data(), 1, 1234, f), 1234u);
	ASSERT_EQ(fclose(f), 0);
	ASSERT_EQ(chmod(file.c_str(), 0640), 0);
	struct timeval times[2] = {{1600000000, 0}, {1600000000, 0}};

	ASSERT_EQ(utimes(file.c_str(), times), 0);

	struct Case
	{
		const char *options;
		uint64		uid;
	};
	/* ustar with small ids; GNU format writes a large id in base 256. */
	const Case	cases[] = {
		{"--format=ustar --owner=0 --group=0", 0},
		{"--format=gnu --owner=someone:3000000 --group=0", 3000000},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.options);
		std::string header = run("tar " + std::string(c.options) + " -cf - -C '" + dir_ +
								 "' member | head -c 512");

		ASSERT_EQ(header.size(), static_cast<size_t>(TAR_BLOCK_SIZE));
		const char *h = header.data();

		EXPECT_STREQ(h + TAR_OFFSET_NAME, "member");
		EXPECT_EQ(read_tar_number(h + TAR_OFFSET_MODE, 8) & 07777, 0640u);
		EXPECT_EQ(read_tar_number(h + TAR_OFFSET_UID, 8), c.uid);
		EXPECT_EQ(read_tar_number(h + TAR_OFFSET_SIZE, 12), 1234u);
		EXPECT_EQ(read_tar_number(h + TAR_OFFSET_MTIME, 12), 1600000000u);
		EXPECT_EQ(h[TAR_OFFSET_TYPEFLAG], '0');
		EXPECT_EQ(read_tar_number(h + TAR_OFFSET_CHECKSUM, 8),
				  static_cast<uint64>(tarChecksum(h)));
	}
}

}	/* namespace */
