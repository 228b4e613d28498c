/*
 * scansup_test.cpp
 *	  Truncation of over-long identifiers at a character boundary.
 */
#include "vq_test.h"

#include "mb/vq_wchar.h"
#include "parser/scansup.h"

TEST(TruncateIdentifier, CutsAtACharacterBoundary)
{
	/* 62 ASCII bytes and then two-byte characters: byte 63 would split one. */
	std::string ident = std::string(62, 'a') + "\xc3\xa9\xc3\xa9";

	SetDatabaseEncoding(VQ_UTF8);

	std::string copy = ident;

	truncate_identifier(copy.data(), static_cast<int>(copy.size()), false);
	EXPECT_EQ(std::string(copy.c_str()), std::string(62, 'a'));

	/* A single-byte encoding cuts at 63 bytes. */
	SetDatabaseEncoding(VQ_LATIN1);
	copy = ident;
	truncate_identifier(copy.data(), static_cast<int>(copy.size()), false);
	EXPECT_EQ(strlen(copy.c_str()), 63u);

	/* Short identifiers stay. */
	copy = "short";
	truncate_identifier(copy.data(), 5, true);
	EXPECT_EQ(std::string(copy.c_str()), "short");
	SetDatabaseEncoding(VQ_SQL_ASCII);
}
