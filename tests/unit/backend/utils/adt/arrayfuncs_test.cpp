/*
 * arrayfuncs_test.cpp
 *	  Array values: byte dumps of the stored layout with and without nulls,
 *	  variable-length elements and their padding, construction and
 *	  deconstruction with nulls, iteration by element and by slice, the
 *	  index arithmetic and the limits.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "funcapi.h"
#include "utils/array.h"
#include "utils/builtins.h"

namespace
{

// The helpers are static and the fixture adds no state of its own, so each test builds the arrays
// it inspects.
class ArrayTest : public VqCatalogContextTest
{
protected:
	// Copies the whole value, as many bytes as its length word says. Comparing two dumps therefore
	// checks the header, the bitmap, the padding and the data at once, and a stray byte in the
	// padding fails the test.
	static std::vector<uint8> bytes_of(ArrayHeader *a)
	{
		const uint8 *p = reinterpret_cast<const uint8 *>(a);

		return std::vector<uint8>(p, p + VARSIZE(a));
	}

	/* Little-endian 32-bit words, for building expected dumps. */
	static void put32(std::vector<uint8> &v, uint32 w)
	{
		// The lowest byte goes first: 0x0102 is appended as 02 01 00 00. The expected dumps match
		// only where integers are stored in that order.
		for (int i = 0; i < 4; i++)
			v.push_back(static_cast<uint8>(w >> (8 * i)));
	}
};

TEST_F(ArrayTest, LayoutOfTenIntegers)
{
	Datum		values[10];
	bool		nulls[10] = {};

	for (int i = 0; i < 10; i++)
		values[i] = Int32GetDatum(i + 1);

	int			dims[1] = {10};
	int			lbs[1] = {1};
	ArrayHeader *a = construct_md_array(values, nulls, 1, dims, lbs, 23, 4, true, 'i');
	std::vector<uint8> want;

	// The length word holds the total size shifted left by two bits. Here that is 16 bytes of
	// fixed header, 4 for the dimension, 4 for the lower bound and 10 * 4 of data, 64 in all.
	put32(want, 64 << 2);
	put32(want, 1);				/* dimensions */
	put32(want, 0);				/* no bitmap */
	put32(want, 23);
	put32(want, 10);
	put32(want, 1);
	for (int i = 0; i < 10; i++)
		put32(want, i + 1);
	EXPECT_EQ(bytes_of(a), want);

	/* item 3 null: a 2-byte bitmap at 24, data at 32, total 68 */
	nulls[3] = true;
	a = construct_md_array(values, nulls, 1, dims, lbs, 23, 4, true, 'i');
	want.clear();
	put32(want, 68 << 2);
	put32(want, 1);
	// This word was 0 without a bitmap; with one it gives the offset where the data starts. The
	// header and bitmap end at 26, which is rounded up to 32.
	put32(want, 32);
	put32(want, 23);
	put32(want, 10);
	put32(want, 1);
	// A set bit means "not null", counted from the low-order bit. 0xF7 has only bit 3 clear, for
	// item 3, and 0x03 covers items 8 and 9.
	want.push_back(0xF7);
	want.push_back(0x03);
	// The six bytes between the bitmap and the data must be zero, and the null item takes no room
	// in the data that follows.
	want.resize(32, 0);
	for (int i = 0; i < 10; i++)
		if (i != 3)
			put32(want, i + 1);
	EXPECT_EQ(bytes_of(a), want);
	EXPECT_TRUE(array_contains_nulls(a));

	Datum	   *out;
	bool	   *outnulls;
	int			n;

	deconstruct_array(a, 23, 4, true, 'i', &out, &outnulls, &n);
	ASSERT_EQ(n, 10);
	for (int i = 0; i < 10; i++)
	{
		EXPECT_EQ(outnulls[i], i == 3);
		EXPECT_EQ(out[i], i == 3 ? 0 : Int32GetDatum(i + 1));
	}
	// Without a place to report nulls, deconstruction must fail rather than hand back a 0 that
	// looks like a real element.
	CaughtError e = catch_error([&] { deconstruct_array(a, 23, 4, true, 'i', &out, nullptr, &n); });

	EXPECT_EQ(e.message, "null array element not allowed in this context");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_NULL_VALUE_NOT_ALLOWED);
}

TEST_F(ArrayTest, EmptyAndZeroLength)
{
	ArrayHeader *zero = construct_array(nullptr, 0, 23, 4, true, 'i');
	std::vector<uint8> want;

	// No elements, but still one dimension of length 0 with lower bound 1, so the header takes 24
	// bytes. The array without dimensions below takes only 16.
	put32(want, 24 << 2);
	put32(want, 1);
	put32(want, 0);
	put32(want, 23);
	put32(want, 0);
	put32(want, 1);
	EXPECT_EQ(bytes_of(zero), want);

	// With zero dimensions the bounds must not be read or stored; the 99s would show in the dump
	// if they were.
	int			junk[2] = {99, 99};
	ArrayHeader *empty = construct_md_array(nullptr, nullptr, 0, junk, junk, 25, -1, false, 'i');

	want.clear();
	// 0x40 is 16 << 2: the fixed header alone.
	put32(want, 0x40);
	put32(want, 0);
	put32(want, 0);
	put32(want, 25);
	EXPECT_EQ(bytes_of(empty), want);
	EXPECT_EQ(bytes_of(construct_empty_array(25)), want);
}

TEST_F(ArrayTest, VariableLengthElementsArePadded)
{
	/*
	 * A 5-byte text takes 8 bytes; the next element starts after the padding,
	 * and the data area ends with the last element's padding too.
	 */
	Datum		values[2] = {PointerGetDatum(cstring_to_text("x")),
							 PointerGetDatum(cstring_to_text("yz"))};
	ArrayHeader *a = construct_array(values, 2, 25, -1, false, 'i');

	// The 4-byte length word plus 1 or 2 characters gives 5 or 6 bytes, and each is rounded up to
	// 8.
	ASSERT_EQ(VARSIZE(a), 24u + 8u + 8u);

	const uint8 *data = reinterpret_cast<const uint8 *>(ARR_DATA_PTR(a));
	const uint8 want[] = {5 << 2, 0, 0, 0, 'x', 0, 0, 0, 6 << 2, 0, 0, 0, 'y', 'z'};

	EXPECT_EQ(memcmp(data, want, sizeof(want)), 0);

	/* a short-header element is stored in its plain form */
	text	   *shortv = static_cast<text *>(palloc(3));

	// The one-byte header counts itself, so 3 means two characters. Stored with a 4-byte header
	// the element needs 6 bytes, padded to 8.
	SET_VARSIZE_1B(shortv, 3);
	memcpy(reinterpret_cast<char *>(shortv) + 1, "ab", 2);
	values[0] = PointerGetDatum(shortv);
	a = construct_array(values, 1, 25, -1, false, 'i');
	EXPECT_EQ(VARSIZE(a), 24u + 8u);

	Datum	   *out;
	int			n;

	deconstruct_array(a, 25, -1, false, 'i', &out, nullptr, &n);
	ASSERT_EQ(n, 1);
	EXPECT_STREQ(text_to_cstring(reinterpret_cast<text *>(out[0])), "ab");
	/* by-reference elements point into the array */
	EXPECT_EQ(DatumGetPointer(out[0]), ARR_DATA_PTR(a));
}

TEST_F(ArrayTest, NullsOfVariableLengthElements)
{
	Datum		values[3] = {PointerGetDatum(cstring_to_text("one")), 0,
							 PointerGetDatum(cstring_to_text("three"))};
	bool		nulls[3] = {false, true, false};
	int			dims[1] = {3};
	int			lbs[1] = {0};
	ArrayHeader *a = construct_md_array(values, nulls, 1, dims, lbs, 25, -1, false, 'i');
	Datum	   *out;
	bool	   *outnulls;
	int			n;

	// Three items need one bitmap byte, so the header ends at 25 and the data starts at the next
	// multiple of 8.
	EXPECT_EQ(a->data_start, 32);
	deconstruct_array(a, 25, -1, false, 'i', &out, &outnulls, &n);
	ASSERT_EQ(n, 3);
	EXPECT_STREQ(text_to_cstring(reinterpret_cast<text *>(out[0])), "one");
	EXPECT_TRUE(outnulls[1]);
	EXPECT_STREQ(text_to_cstring(reinterpret_cast<text *>(out[2])), "three");

	/* a bitmap whose bits are all 1 holds no null */
	bool		none[3] = {};
	Datum		all[3] = {values[0], PointerGetDatum(cstring_to_text("two")), values[2]};

	a = construct_md_array(all, none, 1, dims, lbs, 25, -1, false, 'i');
	// A null-flag array was passed, but no flag is set, so no bitmap is stored and the offset
	// stays 0.
	EXPECT_EQ(a->data_start, 0);
	ArrayHeader *withmap = construct_md_array(values, nulls, 1, dims, lbs, 25, -1, false, 'i');

	// Sets the bits of all three items by hand. The bitmap is still present, so the check has to
	// look at the bits and not merely at whether a bitmap exists.
	ARR_NULLBITMAP(withmap)[0] = 0x07;
	EXPECT_FALSE(array_contains_nulls(withmap));
}

TEST_F(ArrayTest, Limits)
{
	// 65536 * 65536 is 2^32, which wraps to 0 in 32 bits; the overflow has to be noticed before
	// the product is cut down. The next two arrays are one above the limit and exactly at it.
	int			d1[2] = {65536, 65536};
	int			d2[1] = {134217728};
	int			d3[1] = {134217727};
	int			d4[2] = {0, -1};

	EXPECT_EQ(catch_error([&] { ArrayGetNItems(2, d1); }).message,
			  "array size exceeds the maximum allowed (134217727)");
	EXPECT_EQ(catch_error([&] { ArrayGetNItems(1, d2); }).sqlerrcode,
			  ERRCODE_PROGRAM_LIMIT_EXCEEDED);
	EXPECT_EQ(ArrayGetNItems(1, d3), 134217727);
	// The leading 0 would make the product 0, yet the negative dimension after it must still raise
	// an error.
	EXPECT_TRUE(catch_error([&] { ArrayGetNItems(2, d4); }).raised);
	EXPECT_EQ(ArrayGetNItems(0, d4), 0);

	int			dims[7] = {1, 1, 1, 1, 1, 1, 1};
	Datum		v = Int32GetDatum(1);
	CaughtError e = catch_error([&] {
		construct_md_array(&v, nullptr, 7, dims, dims, 23, 4, true, 'i');
	});

	EXPECT_EQ(e.message, "number of array dimensions (7) exceeds the maximum allowed (6)");
	e = catch_error([&] { construct_md_array(&v, nullptr, -1, dims, dims, 23, 4, true, 'i'); });
	EXPECT_EQ(e.message, "invalid number of dimensions: -1");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
}

TEST_F(ArrayTest, IndexArithmetic)
{
	int			dims[2] = {2, 3};
	int			lbs[2] = {1, 1};
	int			subs[2] = {2, 1};

	// Subscripts are taken relative to the lower bounds and the last dimension varies fastest:
	// (2-1)*3 + (1-1) = 3.
	EXPECT_EQ(ArrayGetOffset(2, dims, lbs, subs), 3);

	int			scale[2] = {3, 1};
	int			tup[2] = {1, 2};

	// Here the tuple is already zero-based and the scale holds the items per step: 1*3 + 2*1 = 5.
	EXPECT_EQ(ArrayGetOffset0(2, tup, scale), 5);

	int			span[2] = {2, 2};
	int			curr[2] = {0, 0};
	std::vector<int> steps;
	std::vector<std::pair<int, int>> visited;

	for (int i = 0; i < 4; i++)
	{
		// The tuple is advanced in place and the result names the dimension that moved: (0,0) to
		// (0,1) gives 1, then (1,0) gives 0. After the last tuple it is back at zeros and the
		// result is -1.
		steps.push_back(mda_next_tuple(2, curr, span));
		visited.emplace_back(curr[0], curr[1]);
	}
	EXPECT_EQ(steps, (std::vector<int>{1, 0, 1, -1}));
	EXPECT_EQ(visited, (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {1, 1}, {0, 0}}));
	EXPECT_EQ(mda_next_tuple(0, curr, span), -1);

	int			first[3] = {1, 2, 3};
	int			last[3] = {2, 4, 7};
	int			range[3];
	int			prod[3];
	int			dist[3];
	int			full[3] = {4, 5, 6};

	// Both ends count, so the last range is 7 - 3 + 1 = 5.
	mda_get_range(3, range, first, last);
	EXPECT_EQ(std::vector<int>(range, range + 3), (std::vector<int>{2, 3, 5}));
	// Each entry is the number of items one step in that dimension covers: 5*6 = 30, then 6, then
	// 1.
	mda_get_prod(3, full, prod);
	EXPECT_EQ(std::vector<int>(prod, prod + 3), (std::vector<int>{30, 6, 1}));
	mda_get_offset_values(3, dist, prod, range);
	/* after a run of 5 in the last dimension skip 1; after 3 rows skip 30-1-(2*6+4) */
	EXPECT_EQ(std::vector<int>(dist, dist + 3), (std::vector<int>{13, 1, 0}));
}

TEST_F(ArrayTest, IterationBySlices)
{
	Datum		values[6];
	bool		nulls[6] = {false, false, true, false, false, false};

	for (int i = 0; i < 6; i++)
		values[i] = Int32GetDatum(10 * i);

	int			dims[2] = {2, 3};
	// The second lower bound is 5 so that the loop can tell a slice keeping its own dimension's
	// bound from one reset to 1.
	int			lbs[2] = {1, 5};
	ArrayHeader *a = construct_md_array(values, nulls, 2, dims, lbs, 23, 4, true, 'i');
	ArrayElementIterator *it = array_create_iterator(a, 1);
	Datum		slice;
	bool		isnull;
	int			count = 0;

	while (array_iterate(it, &slice, &isnull))
	{
		ArrayHeader *s = reinterpret_cast<ArrayHeader *>(DatumGetPointer(slice));

		// The flag speaks for the slice as a whole, so it is false even for the first row, which
		// has a null inside at item 2.
		EXPECT_FALSE(isnull);
		EXPECT_EQ(s->dim_count, 1);
		EXPECT_EQ(ARR_DIMS(s)[0], 3);
		EXPECT_EQ(ARR_LBOUND(s)[0], 5);
		EXPECT_EQ(array_contains_nulls(s), count == 0);
		count++;
	}
	EXPECT_EQ(count, 2);
	array_free_iterator(it);

	// A slice depth of 0 yields single elements in storage order, with the null reported through
	// the flag.
	it = array_create_iterator(a, 0);
	std::vector<std::string> seen;
	Datum		v;

	while (array_iterate(it, &v, &isnull))
		seen.push_back(isnull ? "null" : std::to_string(DatumGetInt32(v)));
	EXPECT_EQ(seen, (std::vector<std::string>{"0", "10", "null", "30", "40", "50"}));
	array_free_iterator(it);

	// A slice cannot have more dimensions than the array, which has two.
	EXPECT_EQ(catch_error([&] { array_create_iterator(a, 3); }).message,
			  "invalid arguments to array_create_iterator");
	it = array_create_iterator(construct_empty_array(23), 0);
	EXPECT_FALSE(array_iterate(it, &v, &isnull));
}

TEST_F(ArrayTest, BitmapCopyAndTypmods)
{
	bits8		src[2] = {0xA5, 0x01};
	bits8		dst[3] = {0x00, 0xFF, 0x00};

	array_bitmap_copy(dst, 3, src, 1, 9);
	/* source bits 1..9 = 0,1,0,0,1,0,1,1,0 land at destination bits 3..11 */
	EXPECT_EQ(dst[0], 0x90);
	// Destination bits 8 to 11 receive 0,1,1,0, which is 6. The upper half of the byte lies
	// outside the range and keeps its F.
	EXPECT_EQ(dst[1], 0xF6);
	EXPECT_EQ(dst[2], 0x00);
	// A null source stands for "no nulls": bits 0 to 2 are set to 1 and the rest stay, so 0x90
	// becomes 0x97.
	array_bitmap_copy(dst, 0, nullptr, 0, 3);
	EXPECT_EQ(dst[0], 0x97);

	// Each modifier is parsed as integer text, and blanks around the number are accepted.
	Datum		mods[2] = {CStringGetDatum("12"), CStringGetDatum(" 4 ")};
	ArrayHeader *a = construct_array(mods, 2, type_oid::cstring, -2, false, 'c');
	int			n;
	int32	   *out = ArrayGetIntegerTypmods(a, &n);

	ASSERT_EQ(n, 2);
	EXPECT_EQ(out[0], 12);
	EXPECT_EQ(out[1], 4);

	// The array has no elements, so the error below comes from the element type alone.
	ArrayHeader *ints = construct_array(mods, 0, 23, 4, true, 'i');

	EXPECT_EQ(catch_error([&] { ArrayGetIntegerTypmods(ints, &n); }).message,
			  "typmod array must be type cstring[]");
	mods[0] = CStringGetDatum("x");
	a = construct_array(mods, 1, type_oid::cstring, -2, false, 'c');
	EXPECT_EQ(catch_error([&] { ArrayGetIntegerTypmods(a, &n); }).message,
			  "invalid input syntax for integer: \"x\"");
}

}							/* namespace */
