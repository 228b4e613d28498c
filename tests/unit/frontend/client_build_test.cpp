/*
 * client_build_test.cpp
 *	  The shared libraries as a client program uses them: relation paths
 *	  from src/common with the client allocator behind palloc, and the
 *	  formatting engine of src/port.  This program links no server code, so
 *	  it also proves that the client build needs none.
 */
#include <gtest/gtest.h>

#include <string>

#include "c.h"
#include "catalog/vq_builtin_oids.h"
#include "common/fe_memutils.h"
#include "common/relpath.h"
#include "mb/vq_wchar.h"
#include "common/wait_error.h"
#include "port/vq_snprintf.h"

namespace
{

TEST(ClientBuild, RelationPathWithClientAllocator)
{
	char	   *path = relpathbackend({tablespace_oid::vq_default, 12345, 16384}, 3, FSM_FORKNUM);

	EXPECT_STREQ(path, "base/12345/t3_16384_fsm");
	pfree(path);
}

TEST(ClientBuild, AllocatorFrontEnds)
{
	char	   *copy = pnstrdup("abc\0def", 7);

	/* The copy stops at the terminating zero within the length. */
	EXPECT_STREQ(copy, "abc");
	copy = static_cast<char *>(repalloc(copy, 100));
	EXPECT_STREQ(copy, "abc");
	pfree(copy);

	unsigned char *zeroed = static_cast<unsigned char *>(palloc0(64));
	for (int i = 0; i < 64; i++)
		ASSERT_EQ(zeroed[i], 0) << i;
	pfree(zeroed);
}

TEST(ClientBuild, FormattingEngine)
{
	char		buf[64];

	vq_snprintf(buf, sizeof(buf), "%s=%05d|%-4s|", "x", 42, "ab");
	EXPECT_STREQ(buf, "x=00042|ab  |");
}

}							/* namespace */

namespace
{

/* Encoding names, character routines and exit statuses in a client. */
TEST(ClientBuild, EncodingsAndStatuses)
{
	EXPECT_EQ(vq_char_to_encoding("utf-8"), VQ_UTF8);
	EXPECT_EQ(vq_valid_server_encoding("SJIS"), -1);
	EXPECT_EQ(vq_encoding_verifymb(VQ_UTF8, "\xc3\xa9", 2), 2);
	EXPECT_EQ(vq_get_encoding_from_locale("C", false), VQ_SQL_ASCII);

	/* A name that is too long is reported, not raised. */
	testing::internal::CaptureStderr();
	EXPECT_EQ(vq_char_to_encoding(std::string(70, 'x').c_str()), -1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "encoding name too long\n");

	char	   *s = wait_result_to_str(127 << 8);

	EXPECT_STREQ(s, "command not found");
	pfree(s);
}

}							/* namespace */
