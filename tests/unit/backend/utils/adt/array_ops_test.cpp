/*
 * array_ops_test.cpp
 *	  Arrays as values: element and slice access and assignment (growth with
 *	  null gaps, fixed-length array types, bounds near the int32 limits),
 *	  element mapping, equality, the total order and a hash that agrees with
 *	  it, containment, the shape inspectors, fill, remove and replace, the
 *	  set-returning functions, append, concatenation and the accumulator of
 *	  the array aggregate.
 */
#include "array_test_support.h"

#include "catalog/vq_type_oids.h"
#include "nodes/nodetags.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "vq_agg_call_context.h"

namespace
{

// Adds nothing to the base fixture, so the tests built on it keep their state in local variables.
// ArrayAggTest below is a fixture of its own because its call frame and aggregate node have to
// last across several calls.
class ArrayOpsTest : public ArrayTestBase
{
};

/* ---------- element access and assignment ---------- */

struct RefCase
{
	const char *array;
	std::vector<int> subscripts;
	// A miss and a null element are both spelled as the string "NULL", not as a null pointer,
	// because the check compares this field with a std::string.
	const char *expected;		/* the element's text or NULL */
};

// Reading an element does not raise an error for a bad subscript. A subscript outside the bounds,
// too few subscripts for the dimensions and a subscript into an empty array all give null, just as
// a null element does.
TEST_F(ArrayOpsTest, ElementFetch)
{
	// Elements lie in row-major order, so {2,1} in a 2x2 array is offset (2-1)*2 + (1-1) = 2,
	// which is the third element, 3. The last row sets the lowest int32 against a lower bound of
	// 2147483647, where a plain int32 subtraction of the two would overflow. That value is written
	// as -2147483647 - 1 because 2147483648 does not fit an int.
	const std::vector<RefCase> cases = {
		{"{1,2,3}", {2}, "2"},
		{"{1,2,3}", {0}, "NULL"},
		{"{1,2,3}", {4}, "NULL"},
		{"[-2:0]={7,8,9}", {-2}, "7"},
		{"{1,NULL,3}", {2}, "NULL"},
		{"{1,NULL,3}", {3}, "3"},
		{"{{1,2},{3,4}}", {2, 1}, "3"},
		{"{{1,2},{3,4}}", {2}, "NULL"},
		{"{{1,2},{3,4}}", {1, 3}, "NULL"},
		{"{}", {1}, "NULL"},
		{"[2147483647:2147483647]={5}", {2147483647}, "5"},
		{"[2147483647:2147483647]={5}", {-2147483647 - 1}, "NULL"},
	};

	for (const RefCase &c : cases)
	{
		ArrayHeader *a = array_from(c.array, type_oid::int4);
		std::vector<int> subs = c.subscripts;
		bool		isnull;
		// The arguments after the subscripts describe the types: -1 for an ordinary array with a
		// header (a fixed-length type passes its byte size, see FixedLengthArrayType), then the
		// element's length, by-value flag and alignment. They have to match the element type: 4,
		// true, 'i' for int4 and -1, false, 'i' for text.
		Datum		d = array_ref(a, static_cast<int>(subs.size()), subs.data(), -1, 4, true, 'i',
								  &isnull);

		EXPECT_EQ(isnull ? std::string("NULL") : std::to_string(DatumGetInt32(d)), c.expected)
			<< c.array;
	}

	/* Text elements are pointers into the array. */
	ArrayHeader *t = array_from("{ab,NULL,cde}", type_oid::text);
	int			three = 3;
	bool		isnull;
	Datum		d = array_ref(t, 1, &three, -1, -1, false, 'i', &isnull);

	// This has to be an assertion, not an expectation, because the next check follows d as a
	// pointer, and a null result would leave nothing to follow.
	ASSERT_FALSE(isnull);
	EXPECT_EQ(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(d))), std::string("cde"));
	// The two bounds prove that no copy was made: the result lies past the start of t and before t
	// + VARSIZE(t). A caller may therefore use it only as long as the array itself lives.
	EXPECT_GT(DatumGetPointer(d), reinterpret_cast<char *>(t));
	EXPECT_LT(DatumGetPointer(d), reinterpret_cast<char *>(t) + VARSIZE(t));
}

struct SetCase
{
	const char *array;
	std::vector<int> subscripts;
	const char *value;			/* null: assign NULL */
	// Holds either the text of the resulting array or, when the assignment fails, "ERROR", the
	// SQLSTATE and the message, so one table covers both outcomes.
	const char *expected;
};

// Unlike a fetch, an assignment checks its subscripts strictly. A one-dimensional array grows in
// either direction, an empty array takes its shape from the subscripts, and an array of more
// dimensions cannot grow at all.
TEST_F(ArrayOpsTest, ElementAssignment)
{
	// Writing subscript 5 of {1,2} stretches the bounds to 1..5 and fills 3 and 4 with nulls.
	// Writing -1 moves the lower bound, so the text needs the prefix [-1:2], with a null at 0.
	// Growth fails when the new length leaves int32: from -2147483648 to 1 there are 2147483650
	// elements. The last row touches the top subscript but has only two elements, so it succeeds.
	const std::vector<SetCase> cases = {
		{"{1,2}", {5}, "5", "{1,2,NULL,NULL,5}"},
		{"{1,2}", {3}, "3", "{1,2,3}"},
		{"{1,2}", {0}, "0", "[0:2]={0,1,2}"},
		{"{1,2}", {-1}, "9", "[-1:2]={9,NULL,1,2}"},
		{"{1,2}", {1}, nullptr, "{NULL,2}"},
		{"{1,2,3}", {2}, "7", "{1,7,3}"},
		{"{1,NULL,3}", {2}, "2", "{1,2,3}"},
		{"{NULL,NULL,3}", {4}, nullptr, "{NULL,NULL,3,NULL}"},
		{"{}", {3, 4}, "7", "[3:3][4:4]={{7}}"},
		{"{}", {1}, nullptr, "{NULL}"},
		{"{{1,2},{3,4}}", {2, 2}, "9", "{{1,2},{3,9}}"},
		{"{{1,2},{3,4}}", {3, 1}, "9", "ERROR 2202E: array subscript out of range"},
		{"{{1,2},{3,4}}", {1}, "9", "ERROR 2202E: wrong number of array subscripts"},
		{"{1,2}", {1, 1}, "9", "ERROR 2202E: wrong number of array subscripts"},
		{"{1,2}", {1, 1, 1, 1, 1, 1, 1}, "9", "ERROR 2202E: wrong number of array subscripts"},
		{"{1,2}", {}, "9", "ERROR 2202E: wrong number of array subscripts"},
		/* growth that would take a bound past the int32 range */
		{"{1}", {-2147483647 - 1}, "9", "ERROR 2202E: array subscript out of range"},
		{"[-2147483648:-2147483648]={1}", {2147483647}, "9",
		 "ERROR 2202E: array subscript out of range"},
		{"[2147483646:2147483646]={1}", {2147483647}, "2",
		 "[2147483646:2147483647]={1,2}"},
	};

	for (const SetCase &c : cases)
	{
		// The array is parsed and assigned inside the lambda, so an error from either step comes
		// back as text to compare with the expected string and does not end the test.
		std::string got = array_or_error([&] {
			ArrayHeader *a = array_from(c.array, type_oid::int4);
			std::vector<int> subs = c.subscripts;
			// For a null assignment the Datum is just a filler, since the separate null flag
			// passed to array_set says that the value is null.
			Datum		v = c.value ? Int32GetDatum(atoi(c.value)) : 0;

			return array_set(a, static_cast<int>(subs.size()), subs.data(), v, c.value == nullptr,
							 -1, 4, true, 'i');
		});

		EXPECT_EQ(got, c.expected) << c.array;
	}

	/* Replacing the only null keeps a bitmap whose bits are all set. */
	ArrayHeader *a = array_from("{1,NULL}", type_oid::int4);
	int			two = 2;
	ArrayHeader *r = array_set(a, 1, &two, Int32GetDatum(2), false, -1, 4, true, 'i');

	// ARR_HASNULL only tells that a bitmap is present, so it is true here although no element is
	// null. array_contains_nulls looks at the bits. A set bit marks an element that is not null,
	// so two such elements give binary 11, or 0x03.
	EXPECT_TRUE(ARR_HASNULL(r));
	EXPECT_FALSE(array_contains_nulls(r));
	EXPECT_EQ(ARR_NULLBITMAP(r)[0], 0x03);

	/* Variable-length elements before and after the target are kept byte for byte. */
	ArrayHeader *t = array_from("{aaaaa,bb,NULL,ccccccc}", type_oid::text);
	Datum		nv = PointerGetDatum(cstring_to_text("x"));

	EXPECT_EQ(array_text(array_set(t, 1, &two, nv, false, -1, -1, false, 'i')),
			  "{aaaaa,x,NULL,ccccccc}");
	int			six = 6;

	// The result still has bb in second place, which shows that the assignment above built a new
	// array and left t as it was. Subscript 5 becomes the null gap.
	EXPECT_EQ(array_text(array_set(t, 1, &six, nv, false, -1, -1, false, 'i')),
			  "{aaaaa,bb,NULL,ccccccc,NULL,x}");
}

TEST_F(ArrayOpsTest, FixedLengthArrayType)
{
	/* A fixed-length type of two int4 elements: subscripts 0 and 1. */
	int32		raw[2] = {10, 20};
	// A fixed-length array has no header, only its elements, so plain int32 storage can stand for
	// one. The cast is usable only with a positive array length in the calls below; with -1 the
	// element bytes would be read as header fields.
	ArrayHeader *fixed = reinterpret_cast<ArrayHeader *>(raw);
	bool		isnull;

	// The 8 bytes hold 8 / 4 = 2 elements, counted from 0. The loop covers both valid subscripts
	// and the first one outside on each side, which have to read as null.
	for (int sub = -1; sub <= 2; sub++)
	{
		Datum		d = array_ref(fixed, 1, &sub, 8, 4, true, 'i', &isnull);

		if (sub == 0 || sub == 1)
			EXPECT_EQ(DatumGetInt32(d), raw[sub]);
		else
			EXPECT_TRUE(isnull) << sub;
	}

	int			one = 1;
	// The result has no header either, so it is read back as bare int32 values. The check that
	// raw[1] is still 20 shows that array_set changed a copy and not its input.
	int32	   *changed = reinterpret_cast<int32 *>(
		array_set(fixed, 1, &one, Int32GetDatum(99), false, 8, 4, true, 'i'));

	EXPECT_EQ(changed[0], 10);
	EXPECT_EQ(changed[1], 99);
	EXPECT_EQ(raw[1], 20);

	int			two = 2;
	int			subs2[2] = {0, 0};
	// The lambdas capture fixed, one, two and subs2 by reference and run only in the loop below,
	// so those variables have to outlive this table. Reading past the end gives null, but writing
	// there is an error, because the type has no room to grow. Nulls are refused too, since there
	// is no bitmap to record them.
	const std::vector<std::pair<std::function<void()>, std::string>> errors = {
		{[&] { array_set(fixed, 1, &two, Int32GetDatum(1), false, 8, 4, true, 'i'); },
		 "ERROR 2202E: array subscript out of range"},
		{[&] { array_set(fixed, 2, subs2, Int32GetDatum(1), false, 8, 4, true, 'i'); },
		 "ERROR 2202E: wrong number of array subscripts"},
		{[&] { array_set(fixed, 1, &one, 0, true, 8, 4, true, 'i'); },
		 "ERROR 22004: cannot assign null value to an element of a fixed-length array"},
		{[&] { array_get_slice(fixed, 1, &one, &one, 8, 4, true, 'i'); },
		 "ERROR 0A000: slices of fixed-length arrays not implemented"},
		{[&] {
			 array_set_slice(fixed, 1, &one, &one, array_from("{1}", type_oid::int4), false, 8, 4, true,
							 'i');
		 },
		 "ERROR 0A000: updates on slices of fixed-length arrays not implemented"},
	};

	for (const auto &[f, expected] : errors)
		EXPECT_EQ(error_text(catch_error(f)), expected);
}

/* ---------- slices ---------- */

struct SliceCase
{
	const char *array;
	// The bounds are inclusive, with one entry in lower and one in upper for each subscripted
	// dimension.
	std::vector<int> lower;
	std::vector<int> upper;
	const char *expected;
};

// A slice fetch is lenient, like an element fetch: the bounds are cut to what the array holds, and
// a slice with nothing in it gives an empty array, not an error. More subscripts than dimensions
// also give an empty array.
TEST_F(ArrayOpsTest, SliceFetch)
{
	// The result is numbered from 1 again, so 6:7 of [5:7]={1,2,3} prints as {2,3} without a
	// bounds prefix. Dimensions left out are taken whole: 2:2 of a 2x3 array is its full second
	// row. With 1:2 and 2:3 on the same array, columns 2 and 3 are cut from both rows, giving
	// {{2,3},{5,6}}.
	const std::vector<SliceCase> cases = {
		{"{1,2,3}", {2}, {3}, "{2,3}"},
		{"{1,2,3}", {0}, {10}, "{1,2,3}"},
		{"{1,2,3}", {3}, {2}, "{}"},
		{"{1,2,3}", {4}, {9}, "{}"},
		{"[5:7]={1,2,3}", {6}, {7}, "{2,3}"},
		{"{1,NULL,3,NULL}", {2}, {4}, "{NULL,3,NULL}"},
		{"{{1,2,3},{4,5,6}}", {1, 2}, {2, 3}, "{{2,3},{5,6}}"},
		{"{{1,2,3},{4,5,6}}", {2}, {2}, "{{4,5,6}}"},
		{"{{1,NULL,3},{4,5,NULL}}", {1, 2}, {2, 3}, "{{NULL,3},{5,NULL}}"},
		{"{{{1,2},{3,4}},{{5,6},{7,8}}}", {2, 1, 2}, {2, 2, 2}, "{{{6},{8}}}"},
		{"{1,2}", {1, 1}, {1, 1}, "{}"},
		{"{}", {1}, {1}, "{}"},
		{"[2147483646:2147483647]={1,2}", {2147483647}, {2147483647}, "{2}"},
	};

	for (const SliceCase &c : cases)
	{
		ArrayHeader *a = array_from(c.array, type_oid::int4);
		std::vector<int> lo = c.lower;
		std::vector<int> up = c.upper;

		// The upper bounds come before the lower bounds in this call. Both have the same type, so
		// swapping them would still compile and would ask for a different slice.
		EXPECT_EQ(array_text(array_get_slice(a, static_cast<int>(lo.size()), up.data(), lo.data(),
											 -1, 4, true, 'i')),
				  c.expected) << c.array;
	}

	/* Text slices carry their elements' bytes and bits. */
	ArrayHeader *t = array_from("{a,NULL,\"b c\",dddd,NULL}", type_oid::text);
	int			lo = 2;
	int			up = 4;

	// The slice starts at a null, which takes up no data bytes, so the copied bytes begin with the
	// second element of the result. The null bits also have to move down by one place, because the
	// slice starts at the array's second element.
	EXPECT_EQ(array_text(array_get_slice(t, 1, &up, &lo, -1, -1, false, 'i')),
			  "{NULL,\"b c\",dddd}");
}

struct SetSliceCase
{
	const char *array;
	std::vector<int> lower;
	std::vector<int> upper;
	const char *source;
	const char *expected;
};

// The source is read as a flat list in storage order. Its own shape does not matter and surplus
// elements are ignored, but too few elements are an error. The target grows only if it is empty or
// has one dimension.
TEST_F(ArrayOpsTest, SliceAssignment)
{
	// Writing -3:-2 into {1,2} gives the bounds -3..2, with nulls at -1 and 0. In a 2x3 array, 1:2
	// by 2:3 takes four values, 7 and 8 for the first row and 9 and 10 for the second. A dimension
	// left out is covered in full, so 2:2 alone needs three values. The range
	// -2147483648..2147483647 fails because its length, 4294967296, does not fit an int32.
	const std::vector<SetSliceCase> cases = {
		{"{1,2}", {4}, {5}, "{8,9}", "{1,2,NULL,8,9}"},
		{"{1,2}", {4}, {5}, "{8}", "ERROR 2202E: source array too small"},
		{"{1,2}", {4}, {5}, "{8,9,10}", "{1,2,NULL,8,9}"},
		{"{1,2}", {3}, {3}, "{{8}}", "{1,2,8}"},
		{"{1,2}", {-1}, {0}, "{8,9}", "[-1:2]={8,9,1,2}"},
		{"{1,2}", {-3}, {-2}, "{8,9}", "[-3:2]={8,9,NULL,NULL,1,2}"},
		{"{1,2}", {0}, {3}, "{7,8,9,10}", "[0:3]={7,8,9,10}"},
		{"{1,2,3,4}", {2}, {3}, "{NULL,9}", "{1,NULL,9,4}"},
		{"{1,NULL,3,4}", {3}, {4}, "{7,8}", "{1,NULL,7,8}"},
		{"{1,2}", {3}, {2}, "{8}", "ERROR 2202E: upper bound cannot be less than lower bound"},
		{"{}", {3}, {4}, "{8,9}", "[3:4]={8,9}"},
		{"{}", {1, 1}, {2, 1}, "{8,9,10}", "{{8},{9}}"},
		{"{}", {1}, {2}, "{8}", "ERROR 2202E: source array too small"},
		{"{{1,2,3},{4,5,6}}", {1, 2}, {2, 3}, "{7,8,9,10}", "{{1,7,8},{4,9,10}}"},
		{"{{1,2,3},{4,5,6}}", {2}, {2}, "{7,NULL,9}", "{{1,2,3},{7,NULL,9}}"},
		{"{{1,2,3},{NULL,5,6}}", {1, 1}, {1, 2}, "{7,8}", "{{7,8,3},{NULL,5,6}}"},
		{"{{1,2,3},{4,5,6}}", {1, 2}, {2, 4}, "{7,8,9,10,11,12}",
		 "ERROR 2202E: array subscript out of range"},
		{"{{1,2,3},{4,5,6}}", {2, 1}, {1, 1}, "{7}",
		 "ERROR 2202E: upper bound cannot be less than lower bound"},
		{"{1,2}", {1, 1}, {1, 1}, "{7}", "ERROR 2202E: wrong number of array subscripts"},
		/* bounds past the int32 range */
		{"{1}", {-2147483647 - 1}, {-2147483647 - 1}, "{7}",
		 "ERROR 2202E: array subscript out of range"},
		{"{}", {-2147483647 - 1}, {2147483647}, "{7}",
		 "ERROR 2202E: array subscript out of range"},
	};

	for (const SetSliceCase &c : cases)
	{
		std::string got = array_or_error([&] {
			ArrayHeader *a = array_from(c.array, type_oid::int4);
			std::vector<int> lo = c.lower;
			std::vector<int> up = c.upper;

			// Both buffers are widened to kMaxDim, but the subscript count passed below still
			// comes from c.lower. Taking it from lo.size() after the resize would count the
			// padding as subscripts and make each case look like kMaxDim dimensions.
			lo.resize(kMaxDim);
			up.resize(kMaxDim);
			return array_set_slice(a, static_cast<int>(c.lower.size()), up.data(), lo.data(),
								   array_from(c.source, type_oid::int4), false, -1, 4, true, 'i');
		});

		EXPECT_EQ(got, c.expected) << c.array << " from " << c.source;
	}

	/* A null source leaves the target as it is; upper one below lower gives zero length. */
	ArrayHeader *a = array_from("{1,2}", type_oid::int4);
	int			lo = 1;
	int			up = 0;

	// Comparing pointers checks that the target itself comes back, not an equal copy.
	EXPECT_EQ(array_set_slice(a, 1, &up, &lo, nullptr, true, -1, 4, true, 'i'), a);

	// An empty target accepts an upper bound one below the lower: the length is 0 - 1 + 1 = 0, and
	// the 5 in the source goes unused. The result has one dimension of length 0, unlike "{}",
	// which has no dimensions. The same kind of bounds on a target with elements is an error, as
	// the 3:2 row above shows.
	ArrayHeader *zero = array_set_slice(array_from("{}", type_oid::int4), 1, &up, &lo,
										array_from("{5}", type_oid::int4), false, -1, 4, true, 'i');

	EXPECT_EQ(zero->dim_count, 1);
	EXPECT_EQ(ARR_DIMS(zero)[0], 0);

	/* Text elements keep their bytes around the replaced ones. */
	ArrayHeader *t = array_from("{aaa,b,NULL,cccc}", type_oid::text);
	int			tlo = 2;
	int			tup = 3;

	// The value xy is longer than the b it replaces, so cccc has to move to a new offset, and the
	// null in third place has to stay marked in the bitmap.
	EXPECT_EQ(array_text(array_set_slice(t, 1, &tup, &tlo, array_from("{xy,NULL}", type_oid::text),
										 false, -1, -1, false, 'i')),
			  "{aaa,xy,NULL,cccc}");
}

// array_map takes its input array from the first argument of a frame already set up for the
// element function. It keeps the dimensions, the lower bounds and the nulls of that array and
// builds the result with the requested element type.
TEST_F(ArrayOpsTest, ElementMapping)
{
	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;
	// The cache starts out zeroed because array_map receives it before anything has been stored in
	// it. The mapping to another type below uses a second cache.
	ArrayMapCache cache{};

	fmgr_info(fn_oid::int4um, &flinfo);
	InitFunctionCallFrame(&frame, &flinfo, 1, InvalidOid, nullptr, nullptr);
	frame.arg[0] = PointerGetDatum(array_from("[2:4]={1,NULL,3}", type_oid::int4));
	frame.argnull[0] = false;
	EXPECT_EQ(array_text(reinterpret_cast<ArrayHeader *>(
				  DatumGetPointer(array_map(&frame, type_oid::int4, type_oid::int4, &cache)))),
			  "[2:4]={-1,NULL,-3}");

	/* To another element type, passed by reference: int4 to float8. */
	FunctionLookupInfo outinfo;
	ArrayMapCache tcache{};

	fmgr_info(fn_oid::i4tod, &outinfo);
	// The frame is used again for another function, so it is set up afresh and its argument and
	// null flag are filled in once more.
	InitFunctionCallFrame(&frame, &outinfo, 1, InvalidOid, nullptr, nullptr);
	frame.arg[0] = PointerGetDatum(array_from("{{1,22},{333,4444}}", type_oid::int4));
	frame.argnull[0] = false;

	ArrayHeader *texts = reinterpret_cast<ArrayHeader *>(
		DatumGetPointer(array_map(&frame, type_oid::int4, type_oid::float8, &tcache)));

	// Whole float8 values print like integers, so the text below would look the same for an int4
	// array. This check is the one that shows the element type really changed.
	EXPECT_EQ(texts->element_oid, type_oid::float8);
	EXPECT_EQ(array_text(texts), "{{1,22},{333,4444}}");

	frame.arg[0] = PointerGetDatum(array_from("{}", type_oid::int4));

	// The frame still points at i4tod, which does not produce text. That does no harm here, since
	// an empty input has no elements to convert, and the result is just an empty array labelled
	// with the requested type.
	ArrayHeader *empty = reinterpret_cast<ArrayHeader *>(
		DatumGetPointer(array_map(&frame, type_oid::int4, type_oid::text, &tcache)));

	EXPECT_EQ(empty->dim_count, 0);
	EXPECT_EQ(empty->element_oid, type_oid::text);

	frame.argnull[0] = true;
	EXPECT_EQ(error_text(catch_error([&] { array_map(&frame, type_oid::int4, type_oid::text, &tcache); })),
			  "ERROR XX000: null input array");
	// The null flag set above is still on, yet the error is now about nargs, which shows that the
	// argument count is checked before the argument itself.
	frame.nargs = 0;
	EXPECT_EQ(error_text(catch_error([&] { array_map(&frame, type_oid::int4, type_oid::text, &tcache); })),
			  "ERROR XX000: invalid nargs: 0");
}

/* ---------- comparison ---------- */

struct BinaryCase
{
	Oid			fn;
	const char *a;
	const char *b;
	Oid			type;			/* of both operands */
	const char *expected;
};

// Runs each case through call_typed, which parses the operands from text, calls the function by
// OID and returns the result, or the error, as text. Both operands share one type here, so tests
// with mixed types call call_typed directly.
void
run_binary(const std::vector<BinaryCase> &cases, Oid restype)
{
	for (const BinaryCase &c : cases)
		EXPECT_EQ(call_typed(c.fn, {{c.type, c.a}, {c.type, c.b}}, restype), c.expected)
			<< c.fn << " " << c.a << " " << c.b;
}

TEST_F(ArrayOpsTest, Equality)
{
	// Equal arrays need the same dimensions and lower bounds as well as equal elements, so {1,2}
	// differs from [0:1]={1,2}. Two nulls count as equal. Elements are compared with their type's
	// own operator and not byte by byte, which is why numeric 1.0 equals 1.00.
	run_binary({
		{fn_oid::array_eq, "{1,2}", "{1,2}", type_oid::_int4, "t"},
		{fn_oid::array_eq, "{1,2}", "[0:1]={1,2}", type_oid::_int4, "f"},
		{fn_oid::array_eq, "{1,2}", "{{1,2}}", type_oid::_int4, "f"},
		{fn_oid::array_eq, "{1,NULL}", "{1,NULL}", type_oid::_int4, "t"},
		{fn_oid::array_eq, "{1,NULL}", "{1,2}", type_oid::_int4, "f"},
		{fn_oid::array_eq, "{1,2}", "{1,3}", type_oid::_int4, "f"},
		{fn_oid::array_eq, "{}", "{}", type_oid::_int4, "t"},
		{fn_oid::array_eq, "{1.0,2}", "{1.00,2.000}", type_oid::_numeric, "t"},
		{fn_oid::array_ne, "{1,2}", "{1,2}", type_oid::_int4, "f"},
		{fn_oid::array_ne, "{1,2}", "{2,1}", type_oid::_int4, "t"},
	}, type_oid::bool_);

	EXPECT_EQ(call_typed(fn_oid::array_eq, {{type_oid::_int4, "{1}"}, {type_oid::_text, "{1}"}}, type_oid::bool_),
			  "ERROR 42804: cannot compare arrays of different element types");
}

// Elements are compared first, with null above any value, and the first difference decides, so {2}
// is above {1,9}. If one array runs out, the shorter is the smaller. With all elements equal, the
// number of dimensions decides, then the dimension lengths, then the lower bounds: {{1,2},{3,4}}
// is above {{1,2,3,4}} because its first length is 2 against 1.
TEST_F(ArrayOpsTest, TotalOrder)
{
	/* Numeric elements: their comparison support is built. */
	const std::vector<BinaryCase> cmp = {
		{fn_oid::btarraycmp, "{1,2}", "{1,3}", type_oid::_numeric, "-1"},
		{fn_oid::btarraycmp, "{1,3}", "{1,2}", type_oid::_numeric, "1"},
		{fn_oid::btarraycmp, "{1,2}", "{1,2,3}", type_oid::_numeric, "-1"},
		{fn_oid::btarraycmp, "{1,NULL}", "{1,2}", type_oid::_numeric, "1"},
		{fn_oid::btarraycmp, "{1,2}", "{1,NULL}", type_oid::_numeric, "-1"},
		{fn_oid::btarraycmp, "{NULL}", "{NULL}", type_oid::_numeric, "0"},
		{fn_oid::btarraycmp, "{1,2}", "{{1,2}}", type_oid::_numeric, "-1"},
		{fn_oid::btarraycmp, "{{1,2},{3,4}}", "{{1,2,3,4}}", type_oid::_numeric, "1"},
		{fn_oid::btarraycmp, "[0:1]={1,2}", "{1,2}", type_oid::_numeric, "-1"},
		{fn_oid::btarraycmp, "{1.0,2}", "{1.00,2.0}", type_oid::_numeric, "0"},
		{fn_oid::btarraycmp, "{}", "{}", type_oid::_numeric, "0"},
		{fn_oid::btarraycmp, "{}", "{1}", type_oid::_numeric, "-1"},
		{fn_oid::btarraycmp, "{-5}", "{1}", type_oid::_numeric, "-1"},
		{fn_oid::array_lt, "{1,2}", "{1,3}", type_oid::_numeric, "t"},
		{fn_oid::array_le, "{1,2}", "{1,2}", type_oid::_numeric, "t"},
		{fn_oid::array_gt, "{1,2}", "{1,2}", type_oid::_numeric, "f"},
		{fn_oid::array_ge, "{2}", "{1,9}", type_oid::_numeric, "t"},
		{fn_oid::array_larger, "{1,2}", "{1,3}", type_oid::_numeric, "{1,3}"},
		{fn_oid::array_smaller, "{1,2}", "{1,3}", type_oid::_numeric, "{1,2}"},
	};

	for (const BinaryCase &c : cmp)
	{
		// The result type selects how the value is printed: an int4 for btarraycmp, an array for
		// array_larger and array_smaller, and a boolean for the plain comparison operators.
		Oid			restype = c.fn == fn_oid::btarraycmp ? type_oid::int4 :
			(c.fn == fn_oid::array_larger || c.fn == fn_oid::array_smaller) ? type_oid::_numeric
			: type_oid::bool_;

		EXPECT_EQ(call_typed(c.fn, {{c.type, c.a}, {c.type, c.b}}, restype), c.expected)
			<< c.a << " " << c.b;
	}

	/* The order agrees with equality over every pair of a sample. */
	const char *const sample[] = {"{}", "{1}", "{1.0}", "{1,2}", "{{1,2}}", "[0:1]={1,2}",
								  "{1,NULL}", "{NULL,1}", "{2}", "{1,2,3}"};

	// Ten arrays give 100 ordered pairs, including each array with itself. The sample mixes equal
	// values written differently, such as {1} and {1.0}, with arrays that have the same elements
	// but another shape. Swapping the operands has to negate the result exactly, so an order that
	// depends on the argument position would fail here.
	for (const char *x : sample)
		for (const char *y : sample)
		{
			std::string eq = call_typed(fn_oid::array_eq, {{type_oid::_numeric, x}, {type_oid::_numeric, y}},
										type_oid::bool_);
			std::string c = call_typed(fn_oid::btarraycmp,
									   {{type_oid::_numeric, x}, {type_oid::_numeric, y}}, type_oid::int4);
			std::string back = call_typed(fn_oid::btarraycmp,
										  {{type_oid::_numeric, y}, {type_oid::_numeric, x}}, type_oid::int4);

			EXPECT_EQ(eq == "t", c == "0") << x << " " << y;
			EXPECT_EQ(std::stoi(c), -std::stoi(back)) << x << " " << y;
		}
}

TEST_F(ArrayOpsTest, LargerOfEqualArraysIsTheSecondArgument)
{
	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;
	ArrayHeader *a = array_from("{1,2}", type_oid::numeric);
	ArrayHeader *b = array_from("{1.0,2.0}", type_oid::numeric);

	fmgr_info(fn_oid::array_larger, &flinfo);
	InitFunctionCallFrame(&frame, &flinfo, 2, InvalidOid, nullptr, nullptr);
	frame.arg[0] = PointerGetDatum(a);
	frame.arg[1] = PointerGetDatum(b);
	frame.argnull[0] = frame.argnull[1] = false;
	// The two arrays are equal in the total order but are separate objects, so the pointer tells
	// which one was chosen. It also shows that the argument is returned as it is, without a copy.
	EXPECT_EQ(DatumGetPointer(FunctionCallInvoke(&frame)), reinterpret_cast<char *>(b));
}

TEST_F(ArrayOpsTest, HashAgreesWithEquality)
{
	// The hash is printed as a signed int4, so it may carry a minus sign. Converting the parsed
	// number to uint32 restores the bit pattern, so that it can be compared with the unsigned
	// arithmetic below.
	auto hash = [](const char *text) {
		return static_cast<uint32>(std::stoll(
			call_typed(fn_oid::hash_array, {{type_oid::_numeric, text}}, type_oid::int4)));
	};
	auto element_hash = [](const char *text) {
		return static_cast<uint32>(DatumGetInt32(OidFunctionCall1(
			fn_oid::hash_numeric, typed_input(type_oid::numeric, text))));
	};

	EXPECT_EQ(hash("{}"), 1u);
	// The hash starts at 1, and each element turns h into h * 31 + the element's hash, wrapping in
	// uint32. For {1,2} that is (1 * 31 + hash of 1) * 31 + hash of 2. A null adds 0 but still
	// takes its multiplication by 31, and an empty array stays at 1.
	EXPECT_EQ(hash("{1,2}"), (31u + element_hash("1")) * 31u + element_hash("2"));
	EXPECT_EQ(hash("{1,NULL}"), (31u + element_hash("1")) * 31u);
	// Shape and bounds do not enter the hash, although array_eq tells these arrays apart. That is
	// allowed: equal arrays need equal hashes, but unequal ones may collide.
	EXPECT_EQ(hash("{1,2}"), hash("{{1,2}}"));
	EXPECT_EQ(hash("{1,2}"), hash("[5:6]={1,2}"));
	EXPECT_EQ(hash("{1.0,NULL,2}"), hash("{1.000,NULL,2.0}"));
	EXPECT_NE(hash("{1,2}"), hash("{2,1}"));
}

TEST_F(ArrayOpsTest, ElementTypesWithoutSupport)
{
	/* point has no equality, comparison or hash support. */
	struct Case
	{
		Oid			fn;
		int			nargs;
		const char *expected;
	};
	const std::vector<Case> cases = {
		{fn_oid::array_eq, 2,
		 "ERROR 42883: could not identify an equality operator for type point"},
		{fn_oid::btarraycmp, 2,
		 "ERROR 42883: could not identify a comparison function for type point"},
		{fn_oid::hash_array, 1, "ERROR 42883: could not identify a hash function for type point"},
		{fn_oid::arraycontains, 2,
		 "ERROR 42883: could not identify an equality operator for type point"},
	};

	for (const Case &c : cases)
	{
		CaughtError e = catch_error([&] {
			// Empty arrays are enough to raise the error. The support function is looked up from
			// the element type before any element is read, so the failure does not depend on the
			// contents.
			Datum		empty = PointerGetDatum(construct_empty_array(type_oid::point));

			if (c.nargs == 1)
				OidFunctionCall1(c.fn, empty);
			else
				OidFunctionCall2(c.fn, empty, empty);
		});

		EXPECT_EQ(error_text(e), c.expected);
	}
}

// Containment treats arrays as plain collections: shape is ignored, and so are repeats, so {1,2,3}
// contains {1,1}. A null matches nothing, not even another null, unlike in array_eq. The empty
// array is contained in any array, even an empty one, but overlaps with none.
TEST_F(ArrayOpsTest, Containment)
{
	run_binary({
		{fn_oid::arraycontains, "{1,2,3}", "{3,1}", type_oid::_int4, "t"},
		{fn_oid::arraycontains, "{1,2,3}", "{1,1}", type_oid::_int4, "t"},
		{fn_oid::arraycontains, "{1,2,3}", "{1,NULL}", type_oid::_int4, "f"},
		{fn_oid::arraycontains, "{1,2,3}", "{4}", type_oid::_int4, "f"},
		{fn_oid::arraycontains, "{1,2,3}", "{}", type_oid::_int4, "t"},
		{fn_oid::arraycontains, "{}", "{}", type_oid::_int4, "t"},
		{fn_oid::arraycontains, "{{1,2},{3,4}}", "{4,1}", type_oid::_int4, "t"},
		{fn_oid::arraycontained, "{3,1}", "{1,2,3}", type_oid::_int4, "t"},
		{fn_oid::arraycontained, "{1,2,3}", "{3,1}", type_oid::_int4, "f"},
		{fn_oid::arraycontained, "{NULL}", "{1,NULL}", type_oid::_int4, "f"},
		{fn_oid::arrayoverlap, "{}", "{1}", type_oid::_int4, "f"},
		{fn_oid::arrayoverlap, "{1,NULL}", "{1}", type_oid::_int4, "t"},
		{fn_oid::arrayoverlap, "{NULL}", "{NULL}", type_oid::_int4, "f"},
		{fn_oid::arrayoverlap, "{1,2}", "{3,4}", type_oid::_int4, "f"},
		{fn_oid::arrayoverlap, "{1,2}", "{3,2}", type_oid::_int4, "t"},
	}, type_oid::bool_);

	EXPECT_EQ(call_typed(fn_oid::arrayoverlap, {{type_oid::_int4, "{1}"}, {type_oid::_numeric, "{1}"}},
						 type_oid::bool_),
			  "ERROR 42804: cannot compare arrays of different element types");
}

/* ---------- shape inspectors ---------- */

TEST_F(ArrayOpsTest, ShapeInspectors)
{
	struct Case
	{
		Oid			fn;
		const char *array;
		const char *dim;		/* null: one-argument routine */
		Oid			restype;
		const char *expected;
	};
	// An empty array has no dimensions, so even array_ndims answers null and not 0. Asking for a
	// dimension below 1 or above the array's own count also gives null, not an error.
	const std::vector<Case> cases = {
		{fn_oid::array_ndims, "{}", nullptr, type_oid::int4, "NULL"},
		{fn_oid::array_ndims, "{{1},{2}}", nullptr, type_oid::int4, "2"},
		{fn_oid::array_dims, "{}", nullptr, type_oid::text, "NULL"},
		{fn_oid::array_dims, "[0:1]={1,2}", nullptr, type_oid::text, "[0:1]"},
		{fn_oid::array_dims, "{{1,2,3},{4,5,6}}", nullptr, type_oid::text, "[1:2][1:3]"},
		{fn_oid::array_lower, "[0:1]={1,2}", "1", type_oid::int4, "0"},
		{fn_oid::array_lower, "[0:1]={1,2}", "0", type_oid::int4, "NULL"},
		{fn_oid::array_lower, "[0:1]={1,2}", "2", type_oid::int4, "NULL"},
		{fn_oid::array_lower, "{}", "1", type_oid::int4, "NULL"},
		{fn_oid::array_upper, "[0:1]={1,2}", "1", type_oid::int4, "1"},
		{fn_oid::array_upper, "{{1,2,3},{4,5,6}}", "2", type_oid::int4, "3"},
		{fn_oid::array_length, "{{1,2,3},{4,5,6}}", "1", type_oid::int4, "2"},
		{fn_oid::array_length, "{{1,2,3},{4,5,6}}", "3", type_oid::int4, "NULL"},
	};

	for (const Case &c : cases)
	{
		std::vector<TArg> args = {{type_oid::_int4, c.array}};

		if (c.dim)
			args.push_back({type_oid::int4, c.dim});
		EXPECT_EQ(call_typed(c.fn, args, c.restype), c.expected) << c.array;
	}
}

/* ---------- fill, remove, replace ---------- */

TEST_F(ArrayOpsTest, Fill)
{
	struct Case
	{
		TArg		value;
		const char *dims;
		const char *lbs;		/* null: array_fill */
		Oid			restype;
		const char *expected;
	};
	// A length of 0 gives an empty array, while a negative one is reported as a size error. The
	// text case passes the limit on the number of elements, which is exactly 134217727, but fails
	// the limit on bytes: nine characters each already need 1207959543 bytes, above 1073741823.
	const std::vector<Case> cases = {
		{{type_oid::int4, "7"}, "{2,2}", nullptr, type_oid::_int4, "{{7,7},{7,7}}"},
		{{type_oid::int4, "7"}, "{2,2}", "{0,0}", type_oid::_int4, "[0:1][0:1]={{7,7},{7,7}}"},
		{{type_oid::int4, nullptr}, "{2,2}", nullptr, type_oid::_int4, "{{NULL,NULL},{NULL,NULL}}"},
		{{type_oid::text, "ab"}, "{3}", nullptr, type_oid::_text, "{ab,ab,ab}"},
		{{type_oid::numeric, "1.5"}, "{2}", "{-3}", type_oid::_numeric, "[-3:-2]={1.5,1.5}"},
		{{type_oid::int4, "7"}, "{0}", nullptr, type_oid::_int4, "{}"},
		{{type_oid::int4, "7"}, "{1,NULL}", nullptr, type_oid::_int4, "ERROR 22004: dimension values cannot be null"},
		{{type_oid::int4, "7"}, "{{1}}", nullptr, type_oid::_int4, "ERROR 2202E: wrong number of array subscripts"},
		{{type_oid::int4, "7"}, "{}", nullptr, type_oid::_int4, "ERROR 2202E: wrong number of array subscripts"},
		{{type_oid::int4, "7"}, "[0:0]={1}", nullptr, type_oid::_int4, "ERROR 2202E: wrong range of array subscripts"},
		{{type_oid::int4, "7"}, "{2}", "{1,1}", type_oid::_int4, "ERROR 2202E: wrong number of array subscripts"},
		{{type_oid::int4, "7"}, "{2}", "{NULL}", type_oid::_int4, "ERROR 22004: dimension values cannot be null"},
		{{type_oid::int4, "7"}, "{1,1,1,1,1,1,1}", nullptr, type_oid::_int4,
		 "ERROR 54000: number of array dimensions (7) exceeds the maximum allowed (6)"},
		{{type_oid::int4, "7"}, "{-1}", nullptr, type_oid::_int4,
		 "ERROR 54000: array size exceeds the maximum allowed (134217727)"},
		{{type_oid::text, "abcdefghi"}, "{134217727}", nullptr, type_oid::_text,
		 "ERROR 54000: array size exceeds the maximum allowed (1073741823)"},
		{{type_oid::int4, "7"}, nullptr, nullptr, type_oid::_int4,
		 "ERROR 22004: dimension array or low bound array cannot be null"},
	};

	for (const Case &c : cases)
	{
		std::vector<TArg> args = {c.value, {type_oid::_int4, c.dims}};

		if (c.lbs)
			args.push_back({type_oid::_int4, c.lbs});
		// The presence of lower bounds selects the function, so a null lbs means the form without
		// them. A lower bound argument that is itself null cannot be written in the table and has
		// its own check after the loop.
		EXPECT_EQ(call_typed(c.lbs ? fn_oid::array_fill_with_lower_bounds : fn_oid::array_fill,
							 args, c.restype), c.expected) << c.dims;
	}
	EXPECT_EQ(call_typed(fn_oid::array_fill_with_lower_bounds,
						 {{type_oid::int4, "7"}, {type_oid::_int4, "{1}"}, {type_oid::_int4, nullptr}}, type_oid::_int4),
			  "ERROR 22004: dimension array or low bound array cannot be null");

	/* The details of the shape errors. */
	struct DetailCase
	{
		const char *dims;
		const char *lbs;
		const char *detail;
	};
	const std::vector<DetailCase> details = {
		{"{{1}}", "{1}", "Dimension array must be one dimensional."},
		{"{1}", "{{1}}", "Dimension array must be one dimensional."},
		{"[0:0]={1}", "{1}", "Lower bound of dimension array must be one."},
		{"{1}", "[2:2]={1}", "Lower bound of dimension array must be one."},
		{"{1}", "{1,1}", "Low bound array has different size than dimensions array."},
	};

	for (const DetailCase &d : details)
	{
		// call_typed returns only the error line, without the detail. The call is therefore
		// prepared and invoked by hand inside catch_error, which keeps the whole error.
		CaughtError e = catch_error([&] {
			FunctionLookupInfo flinfo;
			FunctionCallFrame frame;
			bool		skip;

			prepare_call(&flinfo, &frame, fn_oid::array_fill_with_lower_bounds,
						 {{type_oid::int4, "7"}, {type_oid::_int4, d.dims}, {type_oid::_int4, d.lbs}}, type_oid::_int4,
						 InvalidOid, nullptr, nullptr, &skip);
			FunctionCallInvoke(&frame);
		});

		EXPECT_EQ(e.detail, d.detail) << d.dims << " " << d.lbs;
	}

	/* Without a call site the element type is unknown. */
	CaughtError e = catch_error([&] {
		DirectFunctionCall2(array_fill, Int32GetDatum(7),
							PointerGetDatum(array_from("{1}", type_oid::int4)));
	});

	EXPECT_EQ(error_text(e), "ERROR XX000: could not determine data type of input");
}

TEST_F(ArrayOpsTest, RemoveAndReplace)
{
	struct Case
	{
		Oid			fn;
		const char *array;
		const char *search;
		// For array_remove this field is not used. For array_replace a null pointer means that the
		// replacement is NULL.
		const char *replacement;
		const char *expected;
	};
	// A null search value matches null elements here, unlike in the containment functions.
	// Removing keeps the lower bound, so [3:5] shrinks to [3:4], and removing the last element
	// gives an empty array. Only array_remove refuses several dimensions, since taking out one
	// element would leave the rows uneven; a replacement keeps the shape.
	const std::vector<Case> cases = {
		{fn_oid::array_remove, "{1,2,3,2}", "2", nullptr, "{1,3}"},
		{fn_oid::array_remove, "{1,2,3,2}", "5", nullptr, "{1,2,3,2}"},
		{fn_oid::array_remove, "{1,NULL}", nullptr, nullptr, "{1}"},
		{fn_oid::array_remove, "{1,NULL,3}", "3", nullptr, "{1,NULL}"},
		{fn_oid::array_remove, "{2}", "2", nullptr, "{}"},
		{fn_oid::array_remove, "[3:5]={1,2,1}", "2", nullptr, "[3:4]={1,1}"},
		{fn_oid::array_remove, "{}", "2", nullptr, "{}"},
		{fn_oid::array_remove, "{{1,2},{3,4}}", "2", nullptr,
		 "ERROR 0A000: removing elements from multidimensional arrays is not supported"},
		{fn_oid::array_replace, "{1,NULL}", nullptr, "0", "{1,0}"},
		{fn_oid::array_replace, "{1,NULL}", "1", nullptr, "{NULL,NULL}"},
		{fn_oid::array_replace, "{1,NULL}", nullptr, nullptr, "{1,NULL}"},
		{fn_oid::array_replace, "{{1,2},{1,4}}", "1", "9", "{{9,2},{9,4}}"},
		{fn_oid::array_replace, "[0:2]={1,2,1}", "1", "5", "[0:2]={5,2,5}"},
	};

	for (const Case &c : cases)
	{
		std::vector<TArg> args = {{type_oid::_int4, c.array}, {type_oid::int4, c.search}};

		if (c.fn == fn_oid::array_replace)
			args.push_back({type_oid::int4, c.replacement});
		EXPECT_EQ(call_typed(c.fn, args, type_oid::_int4), c.expected) << c.array;
	}
	EXPECT_EQ(call_typed(fn_oid::array_remove, {{type_oid::_int4, nullptr}, {type_oid::int4, "1"}}, type_oid::_int4),
			  "NULL");

	/* Replacing by a null leaves a bitmap; removing nothing returns the input itself. */
	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;
	ArrayHeader *a = array_from("{1,2}", type_oid::int4);

	fmgr_info(fn_oid::array_remove, &flinfo);
	InitFunctionCallFrame(&frame, &flinfo, 2, InvalidOid, nullptr, nullptr);
	frame.arg[0] = PointerGetDatum(a);
	frame.arg[1] = Int32GetDatum(7);
	frame.argnull[0] = frame.argnull[1] = false;
	EXPECT_EQ(DatumGetPointer(FunctionCallInvoke(&frame)), reinterpret_cast<char *>(a));
}

/* ---------- set-returning functions ---------- */

TEST_F(ArrayOpsTest, SetReturningFunctions)
{
	using Rows = std::vector<std::string>;

	// The rows come out in storage order with all dimensions flattened, and a null element gives a
	// row of its own. An empty array gives no rows at all.
	EXPECT_EQ(call_rows(fn_oid::array_unnest, {{type_oid::_int4, "{{1,2},{3,NULL}}"}}, type_oid::int4),
			  (Rows{"1", "2", "3", "NULL"}));
	EXPECT_EQ(call_rows(fn_oid::array_unnest, {{type_oid::_int4, "{}"}}, type_oid::int4), Rows{});
	EXPECT_EQ(call_rows(fn_oid::array_unnest, {{type_oid::_text, "{a,\"b c\"}"}}, type_oid::text),
			  (Rows{"a", "b c"}));

	struct Case
	{
		const char *array;
		const char *dim;
		const char *reverse;	/* null: the two-argument form */
		Rows		expected;
	};
	// The subscripts run from the lower to the upper bound of the chosen dimension, or back if
	// reverse is true. A dimension the array does not have gives no rows. In the rows at the int32
	// limits, stepping once more after the last subscript would overflow, so the walk has to stop
	// before that step.
	const std::vector<Case> cases = {
		{"[3:5]={1,2,3}", "1", nullptr, {"3", "4", "5"}},
		{"[3:5]={1,2,3}", "1", "t", {"5", "4", "3"}},
		{"[3:5]={1,2,3}", "1", "f", {"3", "4", "5"}},
		{"[3:5]={1,2,3}", "2", nullptr, {}},
		{"[3:5]={1,2,3}", "0", nullptr, {}},
		{"{{1,2,3},{4,5,6}}", "2", nullptr, {"1", "2", "3"}},
		{"{}", "1", nullptr, {}},
		/* the walk ends at the largest subscript instead of wrapping */
		{"[2147483646:2147483647]={1,2}", "1", nullptr, {"2147483646", "2147483647"}},
		{"[-2147483648:-2147483647]={1,2}", "1", "t", {"-2147483647", "-2147483648"}},
	};

	for (const Case &c : cases)
	{
		std::vector<TArg> args = {{type_oid::_int4, c.array}, {type_oid::int4, c.dim}};

		if (c.reverse)
			args.push_back({type_oid::bool_, c.reverse});
		EXPECT_EQ(call_rows(c.reverse ? fn_oid::generate_subscripts
							: fn_oid::generate_subscripts_nodir, args, type_oid::int4),
				  c.expected) << c.array << " " << c.dim;
	}
}

/* ---------- append and concatenation ---------- */

TEST_F(ArrayOpsTest, AppendAndPrepend)
{
	struct Case
	{
		Oid			fn;
		TArg		a;
		TArg		b;
		const char *expected;
	};
	// array_push takes the array first, and array_push_379 takes the element first and puts it in
	// front. Both keep the lower bound, so prepending to [5:6] gives [5:7]. A null array counts as
	// empty. Appending after subscript 2147483647 or prepending before -2147483648 is an int32
	// overflow, even though a prepended result would be numbered from the old lower bound.
	const std::vector<Case> cases = {
		{fn_oid::array_push, {type_oid::_int4, nullptr}, {type_oid::int4, "1"}, "{1}"},
		{fn_oid::array_push_379, {type_oid::int4, "1"}, {type_oid::_int4, nullptr}, "{1}"},
		{fn_oid::array_push, {type_oid::_int4, "[0:1]={1,2}"}, {type_oid::int4, "3"}, "[0:2]={1,2,3}"},
		{fn_oid::array_push_379, {type_oid::int4, "0"}, {type_oid::_int4, "{1,2}"}, "{0,1,2}"},
		{fn_oid::array_push_379, {type_oid::int4, "0"}, {type_oid::_int4, "[5:6]={1,2}"}, "[5:7]={0,1,2}"},
		{fn_oid::array_push, {type_oid::_int4, "{1,2}"}, {type_oid::int4, nullptr}, "{1,2,NULL}"},
		{fn_oid::array_push, {type_oid::_int4, "{}"}, {type_oid::int4, "5"}, "{5}"},
		{fn_oid::array_push, {type_oid::_text, "{a}"}, {type_oid::text, "b c"}, "{a,\"b c\"}"},
		{fn_oid::array_push, {type_oid::_int4, "{{1}}"}, {type_oid::int4, "2"},
		 "ERROR 22000: argument must be empty or one-dimensional array"},
		{fn_oid::array_push, {type_oid::_int4, "[2147483647:2147483647]={1}"}, {type_oid::int4, "2"},
		 "ERROR 22003: integer out of range"},
		{fn_oid::array_push_379, {type_oid::int4, "2"}, {type_oid::_int4, "[-2147483648:-2147483648]={1}"},
		 "ERROR 22003: integer out of range"},
		{fn_oid::array_push, {type_oid::int4, "1"}, {type_oid::int4, "2"},
		 "ERROR 42804: neither input type is an array"},
	};

	// The result type stays an int4 array even for the text case. That row can print correctly
	// only because array output follows the element type stored in the array itself.
	for (const Case &c : cases)
		EXPECT_EQ(call_typed(c.fn, {c.a, c.b}, type_oid::_int4), c.expected) << c.expected;

	/* A null appended to a null array: one null element. */
	ArrayHeader *r = reinterpret_cast<ArrayHeader *>(DatumGetPointer(typed_input(
		type_oid::_int4, call_typed(fn_oid::array_push, {{type_oid::_int4, nullptr}, {type_oid::int4, nullptr}},
							   type_oid::_int4).c_str())));

	// The array checked here was printed and parsed again, so these two lines really confirm the
	// text of the result: one null element and no bounds prefix.
	EXPECT_TRUE(ARR_HASNULL(r));
	EXPECT_EQ(ARR_LBOUND(r)[0], 1);

	// A direct call carries no information about the argument types, so array_push cannot tell
	// which argument is the array and reports that instead of guessing.
	CaughtError e = catch_error([&] {
		DirectFunctionCall2(array_push, PointerGetDatum(array_from("{1}", type_oid::int4)),
							Int32GetDatum(2));
	});

	EXPECT_EQ(error_text(e), "ERROR 22023: could not determine input data types");
}

TEST_F(ArrayOpsTest, Concatenation)
{
	struct Case
	{
		const char *a;
		const char *b;
		const char *expected;
		const char *detail;
	};
	// With equal dimension counts the outer lengths add up and the inner ones have to match. If
	// the counts differ by one, the smaller array becomes a single outer element: {1,2} before a
	// 2x2 array gives 3x2. A larger difference is an error. An empty operand gives back the other
	// one. In [0:1]={1,2} with {3} the first array's lower bound stays, giving [0:2].
	const std::vector<Case> cases = {
		{"{1,2}", "{3}", "{1,2,3}", ""},
		{"{{1,2}}", "{3,4}", "{{1,2},{3,4}}", ""},
		{"{1,2}", "{{3,4},{5,6}}", "{{1,2},{3,4},{5,6}}", ""},
		{"{{1,2},{3,4}}", "{{5,6}}", "{{1,2},{3,4},{5,6}}", ""},
		{"[0:1]={1,2}", "{3}", "[0:2]={1,2,3}", ""},
		{"{}", "{1}", "{1}", ""},
		{"{1}", "{}", "{1}", ""},
		{"{1,NULL}", "{NULL,4}", "{1,NULL,NULL,4}", ""},
		{"{1,2}", "{NULL}", "{1,2,NULL}", ""},
		{"{1,2}", "{{3}}", "ERROR 2202E: cannot concatenate incompatible arrays",
		 "Arrays with differing dimensions are not compatible for concatenation."},
		{"{{1,2}}", "{{3}}", "ERROR 2202E: cannot concatenate incompatible arrays",
		 "Arrays with differing element dimensions are not compatible for concatenation."},
		{"{1}", "{{{1}}}", "ERROR 2202E: cannot concatenate incompatible arrays",
		 "Arrays of 1 and 3 dimensions are not compatible for concatenation."},
		{"[2147483647:2147483647]={1}", "{2}", "ERROR 2202E: array subscript out of range", ""},
	};

	for (const Case &c : cases)
	{
		CaughtError e;
		std::string got = array_or_error([&] {
			return reinterpret_cast<ArrayHeader *>(DatumGetPointer(OidFunctionCall2(
				fn_oid::array_cat, PointerGetDatum(array_from(c.a, type_oid::int4)),
				PointerGetDatum(array_from(c.b, type_oid::int4)))));
		});

		EXPECT_EQ(got, c.expected) << c.a << " || " << c.b;
		// array_or_error keeps only the message, so a case that expects a detail is run a second
		// time through catch_error. An empty detail means there is nothing more to check.
		if (*c.detail)
		{
			e = catch_error([&] {
				OidFunctionCall2(fn_oid::array_cat, PointerGetDatum(array_from(c.a, type_oid::int4)),
								 PointerGetDatum(array_from(c.b, type_oid::int4)));
			});
			EXPECT_EQ(e.detail, c.detail);
		}
	}

	CaughtError e = catch_error([&] {
		OidFunctionCall2(fn_oid::array_cat, PointerGetDatum(array_from("{1}", type_oid::int4)),
						 PointerGetDatum(array_from("{a}", type_oid::text)));
	});

	EXPECT_EQ(error_text(e), "ERROR 42804: cannot concatenate incompatible arrays");
	EXPECT_EQ(e.detail,
			  "Arrays with element types integer and text are not compatible for concatenation.");

	// A null operand is passed over and the other array is returned. Only two nulls give a null
	// result.
	EXPECT_EQ(call_typed(fn_oid::array_cat, {{type_oid::_int4, nullptr}, {type_oid::_int4, "{1}"}},
						 type_oid::_int4), "{1}");
	EXPECT_EQ(call_typed(fn_oid::array_cat, {{type_oid::_int4, nullptr}, {type_oid::_int4, nullptr}},
						 type_oid::_int4), "NULL");
}

/* ---------- accumulation ---------- */

class ArrayAggTest : public ArrayTestBase
{
protected:
	/* The aggregate's calls as the aggregation node makes them. */
	Datum transition(Datum state, bool state_null, const TArg &value)
	{
		bool		skip;

		// The state is of type internal and has no text form, so the frame is first built with a
		// null in its place. The real state and its null flag are written in afterwards; this
		// order matters because prepare_call fills in the arguments itself. The aggregate node
		// passed here is what makes the function accept the call as part of an aggregate.
		prepare_call(&flinfo_, &frame_, fn_oid::array_agg_transfn, {{type_oid::internal, nullptr}, value},
					 type_oid::internal, InvalidOid, agg_node_.node(), nullptr, &skip);
		frame_.arg[0] = state;
		frame_.argnull[0] = state_null;
		return FunctionCallInvoke(&frame_);
	}
	// Uses the same aggregate node as transition but a frame of its own, so running it between two
	// transitions does not disturb flinfo_ or frame_.
	std::string final(Datum state, bool state_null)
	{
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;

		fmgr_info(fn_oid::array_agg_finalfn, &flinfo);
		InitFunctionCallFrame(&frame, &flinfo, 1, InvalidOid, agg_node_.node(), nullptr);
		frame.arg[0] = state;
		frame.argnull[0] = state_null;

		// The call has to finish before frame.isnull is read, since the function sets that flag
		// while it runs. The Datum may be used as an array only if the flag is off.
		Datum		r = FunctionCallInvoke(&frame);

		return frame.isnull ? "NULL" : array_text(reinterpret_cast<ArrayHeader *>(
			DatumGetPointer(r)));
	}

	// One node serves all calls of a test, so the transition and final functions work in the same
	// aggregate context and the state stays valid between them.
	VqAggCallContext agg_node_;
	FunctionLookupInfo flinfo_;
	FunctionCallFrame frame_;
};

TEST_F(ArrayAggTest, AggregateOverRows)
{
	// With no input rows there is no state, and the aggregate gives NULL, not an empty array.
	EXPECT_EQ(final(0, true), "NULL");

	Datum		state = transition(0, true, {type_oid::int4, "1"});

	state = transition(state, false, {type_oid::int4, nullptr});
	state = transition(state, false, {type_oid::int4, "3"});

	/* The final function may run again on the same state (window aggregation). */
	EXPECT_EQ(final(state, false), "{1,NULL,3}");
	EXPECT_EQ(final(state, false), "{1,NULL,3}");
	// Adding a row after the final function has run shows that building a result neither frees nor
	// closes the state.
	state = transition(state, false, {type_oid::int4, "4"});
	EXPECT_EQ(final(state, false), "{1,NULL,3,4}");

	// The same arguments are passed as in a normal first transition, but with a null pointer where
	// the aggregate node belongs, so only the missing context can cause the error.
	CaughtError e = catch_error([&] {
		bool		skip;

		prepare_call(&flinfo_, &frame_, fn_oid::array_agg_transfn,
					 {{type_oid::internal, nullptr}, {type_oid::int4, "1"}}, type_oid::internal, InvalidOid, nullptr, nullptr, &skip);
		FunctionCallInvoke(&frame_);
	});

	EXPECT_EQ(error_text(e), "ERROR XX000: array_agg_transfn called in non-aggregate context");

	// This call lacks both an aggregate context and type information. The error names the type, so
	// the element type is worked out before the context is checked.
	e = catch_error([&] {
		DirectFunctionCall2(array_agg_transfn, 0, Int32GetDatum(1));
	});
	EXPECT_EQ(error_text(e), "ERROR 22023: could not determine input data type");
}

TEST_F(ArrayAggTest, AccumulatorOwnsItsValuesInItsContext)
{
	MemoryContext parent = AllocSetContextCreate(CurrentMemoryContext, "agg", ALLOCSET_DEFAULT_SIZES);
	ArrayBuildAccumulator *state = nullptr;
	char		buf[8] = "value0";

	// The value buffers hold 64 entries at first. After i = 63 they are full but have not grown
	// yet, and the 65th value doubles them to 128. The count of 65 also suits the 5 x 13 array
	// built later.
	for (int i = 0; i < 65; i++)
	{
		buf[5] = static_cast<char>('0' + i % 10);

		text	   *t = cstring_to_text(buf);

		// The first call passes a null state and gets a new one back, so the result has to be
		// assigned each time. For i = 3 the null flag wins over the text passed with it, and the
		// element is stored as NULL.
		state = accumArrayResult(state, PointerGetDatum(t), i == 3, type_oid::text, parent);
		pfree(t);				/* the state keeps its own copy */
		if (i == 63)
		{
			EXPECT_EQ(state->alen, 64);
		}
	}
	EXPECT_EQ(state->alen, 128);
	EXPECT_EQ(state->nelems, 65);
	// The state has its own memory context, a child of the one passed in, so everything it has
	// gathered can be freed in one step.
	EXPECT_EQ(state->mcontext->parent, parent);
	EXPECT_STREQ(state->mcontext->name, "accumArrayResult");

	// The product of the dimensions has to equal the number of gathered elements, 5 * 13 = 65. The
	// lower bounds 1 and 0 give the printed ranges [1:5][0:12].
	int			dims[2] = {5, 13};
	int			lbs[2] = {1, 0};
	std::string twice = array_text(reinterpret_cast<ArrayHeader *>(DatumGetPointer(
		makeMdArrayResult(state, 2, dims, lbs, CurrentMemoryContext, false))));

	// rfind with start position 0 can match only at the beginning, so this is a prefix check on a
	// long text. The next line shows that the state's context is still there, because the last
	// argument, false, asked not to release it.
	EXPECT_EQ(twice.rfind("[1:5][0:12]={{value0,value1,value2,NULL,value4,", 0), 0u) << twice;
	EXPECT_EQ(parent->firstchild, state->mcontext);

	/* makeArrayResult gives one dimension and frees the state's context. */
	ArrayHeader *flat = reinterpret_cast<ArrayHeader *>(
		DatumGetPointer(makeArrayResult(state, CurrentMemoryContext)));

	EXPECT_EQ(ARR_DIMS(flat)[0], 65);
	// After makeArrayResult the state's memory is gone, so state must not be used from here on.
	EXPECT_EQ(parent->firstchild, nullptr);
	MemoryContextDelete(parent);
	// Reading the array after its parent context was deleted shows that the result was copied into
	// the current context and holds no pointers into the accumulator's memory.
	EXPECT_EQ(array_text(flat).rfind("{value0,value1,value2,NULL,value4,", 0), 0u);
}

TEST_F(ArrayAggTest, SingletonArrays)
{
	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;

	fmgr_info(fn_oid::array_eq, &flinfo);
	// array_eq is never called in this test. It is looked up only to give the frame a valid
	// function entry to pass to create_singleton_array, so no arguments are needed.
	InitFunctionCallFrame(&frame, &flinfo, 0, InvalidOid, nullptr, nullptr);
	// Each requested dimension has length 1, so two dimensions wrap the single value in two pairs
	// of braces. Valid counts run from 1 to 6, and the checks below try 0 and 7, the first values
	// outside, which fail with different error codes.
	EXPECT_EQ(array_text(create_singleton_array(&frame, type_oid::int4, Int32GetDatum(5), 2)), "{{5}}");
	EXPECT_EQ(error_text(catch_error([&] {
				  create_singleton_array(&frame, type_oid::int4, Int32GetDatum(5), 0);
			  })), "ERROR 22023: invalid number of dimensions: 0");
	EXPECT_EQ(error_text(catch_error([&] {
				  create_singleton_array(&frame, type_oid::int4, Int32GetDatum(5), 7);
			  })),
			  "ERROR 54000: number of array dimensions (7) exceeds the maximum allowed (6)");
}

}								/* namespace */
