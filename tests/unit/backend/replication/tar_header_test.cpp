/*
 * tar_header_test.cpp
 *	  The member headers of a base backup: names of 100 bytes or more go
 *	  into the ustar prefix, and names or link targets that cannot be stored
 *	  whole are refused instead of cut.
 */
#include "vq_test.h"

#include "port/tar.h"
#include "replication/basebackup.h"

#include <string>
#include <sys/stat.h>

namespace
{

// Builds tar member headers with write_tar_header and reads their fields back, or checks the error
// raised instead. The field helper cuts a fixed-width field at its first zero byte or at its full
// width, since a full field has no terminator. One test covers names that fit, whole or split at a
// slash; the other covers names and link targets that do not.
std::string
field(const char *h, int offset, int len)
{
	return std::string(h + offset, strnlen(h + offset, len));
}

class TarHeaderTest : public ContextTest
{
};

TEST_F(TarHeaderTest, LongNamesAreSplitIntoPrefixAndName)
{
	const std::string dir(60, 'd');
	const std::string file(80, 'f');
	struct
	{
		std::string name;
		// The mode decides the type flag and, for a directory, the slash added to the stored name.
		mode_t		mode;
		std::string prefix;
		std::string stored;		/* name field */
	} cases[] = {
		{"base/1/1259", S_IFREG | 0600, "", "base/1/1259"},
		{std::string(99, 'x'), S_IFREG | 0600, "", std::string(99, 'x')},
		{"a/" + dir + "/" + file, S_IFREG | 0600, "a/" + dir, file},
		{"a/" + dir + "/" + file, S_IFDIR | 0700, "a/" + dir, file + "/"},
		{std::string(150, 'p') + "/short", S_IFREG | 0600, std::string(150, 'p'), "short"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		char		h[TAR_BLOCK_SIZE];

		CaughtError e = catch_error([&] {
			write_tar_header(h, c.name.c_str(), nullptr, 1234, c.mode, 10, 20, 1000);
		});
		ASSERT_FALSE(e.raised) << e.message;
		EXPECT_EQ(field(h, TAR_OFFSET_PREFIX, TAR_LEN_PREFIX), c.prefix);
		EXPECT_EQ(field(h, TAR_OFFSET_NAME, TAR_LEN_NAME), c.stored);
		/* What a reader puts back together is the whole name. */
		const std::string joined = c.prefix.empty() ? c.stored : c.prefix + "/" + c.stored;
		// A directory's stored name has an extra slash at its end, so the comparison stops at the
		// length of the given name.
		EXPECT_EQ(joined.substr(0, c.name.size()), c.name);
		// The number stored in the header must equal the sum computed again over the finished
		// block.
		EXPECT_EQ(static_cast<int>(read_tar_number(&h[TAR_OFFSET_CHECKSUM], TAR_LEN_CHECKSUM)), tarChecksum(h));
		EXPECT_EQ(h[TAR_OFFSET_CHECKSUM + 7], ' ');
		EXPECT_EQ(h[TAR_OFFSET_TYPEFLAG], S_ISDIR(c.mode) ? '5' : '0');
	}
}

TEST_F(TarHeaderTest, NamesAndTargetsThatDoNotFitAreErrors)
{
	// No slash means no place to split.
	const std::string no_slash(120, 'n');
	// The only split leaves 100 bytes for the name field, one more than the longest name accepted
	// above.
	const std::string long_tail = "dir/" + std::string(100, 't');
	// The part before the only slash is 160 bytes, more than the 155 of the ustar prefix.
	const std::string long_head = std::string(160, 'h') + "/tail";
	struct
	{
		std::string name;
		const char *target;
		// Empty when the header has to be written without an error.
		std::string message;
	} cases[] = {
		{no_slash, nullptr, "file name too long for tar format: \"" + no_slash + "\""},
		{long_tail, nullptr, "file name too long for tar format: \"" + long_tail + "\""},
		{long_head, nullptr, "file name too long for tar format: \"" + long_head + "\""},
		{"vq_tblspc/16385", nullptr, ""},
	};
	// One byte over the limit: the 99-byte target below is stored whole.
	const std::string long_target(100, 'l');

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		char		h[TAR_BLOCK_SIZE];
		CaughtError e = catch_error([&] {
			write_tar_header(h, c.name.c_str(), c.target, 0, S_IFREG | 0600, 0, 0, 0);
		});
		EXPECT_EQ(e.raised, !c.message.empty());
		EXPECT_EQ(e.message, c.message);
	}

	char		h[TAR_BLOCK_SIZE];
	CaughtError e = catch_error([&] {
		write_tar_header(h, "vq_tblspc/16385", long_target.c_str(), 0, S_IFLNK | 0777, 0, 0, 0);
	});
	EXPECT_EQ(e.message, "symbolic link target too long for tar format: file name \"vq_tblspc/16385\", target \"" +
			  long_target + "\"");
	e = catch_error([&] {
		write_tar_header(h, "vq_tblspc/16385", std::string(99, 'l').c_str(), 0, S_IFLNK | 0777, 0, 0, 0);
	});
	EXPECT_FALSE(e.raised);
	EXPECT_EQ(field(h, TAR_OFFSET_LINKNAME, TAR_LEN_LINKNAME), std::string(99, 'l'));
	EXPECT_EQ(h[TAR_OFFSET_TYPEFLAG], '2');
}

}								/* namespace */
