/*
 * dbsize_genfile_test.cpp
 *	  Byte counts for people at every unit boundary, in integer and numeric
 *	  form, and the byte ranges that read_binary_file returns from a file:
 *	  from the end, past the end, a whole empty file, and the lengths it
 *	  refuses; which file names the file functions accept.
 */
#include "vq_test_cluster.h"
#include "builtin_call.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/genfile.h"
#include "utils/guc.h"

namespace
{

class SizePrettyTest : public VqCatalogContextTest
{
};

TEST_F(SizePrettyTest, UnitBoundaries)
{
	const int64 kb = int64{20479} << 9;
	const int64 mb = int64{20479} << 19;
	const int64 gb = int64{20479} << 29;
	const struct
	{
		int64		n;
		const char *want;
	}			cases[] = {
		{10239, "10239 bytes"},
		{10240, "10 kB"},
		{10485248, "10 MB"},
		{kb - 1, "10239 kB"},
		{kb, "10 MB"},
		{mb - 1, "10239 MB"},
		{mb, "10 GB"},
		{gb - 1, "10239 GB"},
		{gb, "10 TB"},
		{-1, "-1 bytes"},
		{0, "0 bytes"},
		{INT64_MAX, "8388608 TB"},
	};

	for (const auto &c : cases)
	{
		const std::string n = std::to_string(c.n);

		EXPECT_EQ(call_text("vq_size_pretty", {{"int8", n.c_str()}}, "text"), c.want) << c.n;
		/* The numeric form agrees on integers. */
		EXPECT_EQ(call_text("vq_size_pretty_numeric", {{"numeric", n.c_str()}}, "text"), c.want) << c.n;
	}

	/* Below 10240 the numeric form keeps its fraction; above it prints integers. */
	EXPECT_EQ(call_text("vq_size_pretty_numeric", {{"numeric", "123.5"}}, "text"), "123.5 bytes");
	EXPECT_EQ(call_text("vq_size_pretty_numeric", {{"numeric", "10240.9"}}, "text"), "10 kB");
}

class ReadBinaryFileTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		char		tmpl[] = "/tmp/vq_genfile_XXXXXX";

		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir_ = tmpl;
		write_file("alphabet", "abcdefghijklmnopqrstuvwxyz");
		write_file("short", "abc");
		write_file("empty", "");
	}

	void TearDown() override
	{
		for (const char *name : {"alphabet", "short", "empty"})
			unlink(path(name).c_str());
		rmdir(dir_.c_str());
		ContextTest::TearDown();
	}

	std::string path(const char *name) const { return dir_ + "/" + name; }

	void write_file(const char *name, const char *content)
	{
		FILE	   *f = fopen(path(name).c_str(), "wb");

		ASSERT_NE(f, nullptr);
		fputs(content, f);
		fclose(f);
	}

	/* The bytes read, or the error. */
	std::string read(const char *name, int64 offset, int64 length)
	{
		std::string result;
		CaughtError e = catch_error([&] {
			bytea	   *b = read_binary_file(path(name).c_str(), offset, length);

			result.assign(VARDATA(b), VARSIZE(b) - VARHDRSZ);
		});

		return e.raised ? error_text(e) : result;
	}

	std::string dir_;
};

TEST_F(ReadBinaryFileTest, Ranges)
{
	const std::string too_large = "ERROR 22023: requested length too large";
	const struct
	{
		const char *name;
		int64		offset;
		int64		length;
		const char *want;
	}			cases[] = {
		{"alphabet", 0, -1, "abcdefghijklmnopqrstuvwxyz"},
		{"alphabet", -10, -1, "qrstuvwxyz"},
		{"alphabet", -10, 3, "qrs"},
		{"alphabet", 20, 100, "uvwxyz"},		/* a length past the end stops there */
		{"alphabet", 26, -1, ""},
		{"alphabet", 30, 5, ""},
		{"alphabet", 27, -1, nullptr},			/* the rest from past the end */
		{"alphabet", 0, VQ_MAX_FILE_READ + 1, nullptr},
		{"short", -10, -1, "abc"},				/* fewer bytes from a shorter file */
		{"short", -5, 3, "a"},
		{"short", -10, 2, ""},
		{"empty", 0, -1, ""},
	};

	for (const auto &c : cases)
		EXPECT_EQ(read(c.name, c.offset, c.length), c.want != nullptr ? c.want : too_large)
			<< c.name << " " << c.offset << " " << c.length;

	EXPECT_EQ(read("missing", 0, -1).rfind("ERROR 58P01: could not stat file \"", 0), 0u);
	EXPECT_EQ(read("missing", 0, 5).rfind("ERROR 58P01: could not open file \"", 0), 0u);
}

class FileNameCheckTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		saved_data_ = DataDir;
		saved_log_ = Log_directory;
		DataDir = const_cast<char *>("/srv/data");
	}

	void TearDown() override
	{
		DataDir = saved_data_;
		Log_directory = saved_log_;
		ContextTest::TearDown();
	}

	/* The checked name, or the error. */
	static std::string check(const char *name)
	{
		std::string result;
		CaughtError e = catch_error([&] { result = convert_and_check_filename(cstring_to_text(name)); });

		return e.raised ? error_text(e) : result;
	}

	char	   *saved_data_ = nullptr;
	char	   *saved_log_ = nullptr;
};

TEST_F(FileNameCheckTest, Confinement)
{
	const std::string parent = "ERROR 42501: reference to parent directory (\"..\") not allowed";
	const std::string absolute = "ERROR 42501: absolute path not allowed";
	const std::string below = "ERROR 42501: path must be in or below the current directory";
	char		relative_log[] = "vq_log";
	char		absolute_log[] = "/var/log/vortaq";

	const struct
	{
		char	   *log_directory;
		const char *name;
		std::string want;
	}			cases[] = {
		{relative_log, "vq_log/server.log", "vq_log/server.log"},
		{relative_log, "base//1/", "base/1"},
		{relative_log, "./base/.", "./base"},
		{relative_log, "../x", below},
		{relative_log, "base/../../x", below},
		{relative_log, "base/..", "."},
		{relative_log, "/srv/data", "/srv/data"},
		{relative_log, "/srv/data/base/1", "/srv/data/base/1"},
		{relative_log, "/srv/data/base/../global", parent},
		{relative_log, "/srv/data2/x", absolute},	/* a prefix only as whole components */
		{relative_log, "/srv", absolute},
		{relative_log, "/vq_log/server.log", absolute},	/* a relative log directory gives no absolute names */
		{relative_log, "/var/log/vortaq/server.log", absolute},
		{absolute_log, "/var/log/vortaq/server.log", "/var/log/vortaq/server.log"},
		{absolute_log, "/var/log/vortaq", "/var/log/vortaq"},
		{absolute_log, "/var/log/vortaqx/server.log", absolute},
		{absolute_log, "/var/log/vortaq/../secret", parent},
		{absolute_log, "/etc/passwd", absolute},
	};

	for (const auto &c : cases)
	{
		Log_directory = c.log_directory;
		EXPECT_EQ(check(c.name), c.want) << c.log_directory << " " << c.name;
	}
}

}								/* namespace */
