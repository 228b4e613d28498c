/*
 * datum_test.cpp
 *	  Size, copy and binary equality of Datums by passing mode and length.
 */
#include "vq_test.h"

#include <string.h>

#include "utils/datum.h"

namespace
{

class DatumTest : public ContextTest
{
};

TEST_F(DatumTest, SizesByHeaderForm)
{
	/* by value: the length code, whatever the word holds */
	EXPECT_EQ(datumGetSize((Datum) 0xffff, true, 4), 4u);
	EXPECT_EQ(datumGetSize((Datum) 0, true, 8), 8u);

	unsigned char outofline[18] = {0x01, 18};
	unsigned char shorthdr[6] = {(6 << 1) | 1, 'a', 'b', 'c', 'd', 'e'};
	unsigned char longhdr[9];
	uint32		header = 9 << 2;

	memcpy(longhdr, &header, 4);
	memcpy(longhdr + 4, "abcde", 5);

	EXPECT_EQ(datumGetSize((Datum) outofline, false, -1), 18u);
	EXPECT_EQ(datumGetSize((Datum) shorthdr, false, -1), 6u);
	EXPECT_EQ(datumGetSize((Datum) longhdr, false, -1), 9u);
	EXPECT_EQ(datumGetSize((Datum) "abc", false, -2), 4u);
	EXPECT_EQ(datumGetSize((Datum) longhdr, false, 16), 16u);

	/* the same text in two header forms is not binary-equal */
	EXPECT_FALSE(datumIsEqual((Datum) shorthdr, (Datum) longhdr, false, -1));
	EXPECT_TRUE(datumIsEqual((Datum) 7, (Datum) 7, true, 4));
	EXPECT_FALSE(datumIsEqual((Datum) 7, (Datum) 8, true, 4));
}

TEST_F(DatumTest, Copies)
{
	Datum		c = datumCopy((Datum) "abc", false, -2);

	EXPECT_STREQ((const char *) c, "abc");
	EXPECT_EQ(datumCopy((Datum) 0, false, -1), (Datum) 0);
	EXPECT_EQ(datumCopy((Datum) 12345, true, 8), (Datum) 12345);
}

TEST_F(DatumTest, Errors)
{
	CaughtError e = catch_error([] { datumGetSize((Datum) 0, false, -1); });

	EXPECT_EQ(e.message, "invalid Datum pointer");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_DATA_EXCEPTION);

	e = catch_error([] { datumIsEqual((Datum) 0, (Datum) "x", false, -2); });
	EXPECT_EQ(e.message, "invalid Datum pointer");

	/* a fixed-length by-reference type is not measured, so the pointer is checked */
	e = catch_error([] { datumIsEqual((Datum) 0, (Datum) 0, false, 4); });
	EXPECT_EQ(e.message, "invalid Datum pointer");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_DATA_EXCEPTION);

	e = catch_error([] { datumGetSize((Datum) "x", false, 0); });
	EXPECT_EQ(e.message, "invalid typLen: 0");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);
}

}								/* namespace */
