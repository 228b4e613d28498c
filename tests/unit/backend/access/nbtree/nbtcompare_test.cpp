/*
 * Tests of the B-tree comparison functions and their sort-support
 * comparators: signs and the magnitudes the differences return, unsigned
 * OIDs and bytes, widening of cross-type arguments, and names compared only
 * up to their terminator and never past 64 bytes.
 */
#include "vq_test.h"

#include <cstring>
#include <vector>

#include "fmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/sortsupport.h"

namespace
{

class BtCompareTest : public ContextTest
{
};

// Calls f through the function manager with no collation and reads the result as a signed int32,
// so the tests can check exact magnitudes as well as signs.
int32
cmp(VqFunction f, Datum a, Datum b)
{
	return DatumGetInt32(DirectFunctionCall2Coll(f, InvalidOid, a, b));
}

/* An oidvector as stored: length word, one dimension, the count at 16, the OIDs from 24. */
std::vector<char>
stored_oidvector(std::vector<Oid> elems)
{
	// Zero-filled, so the header bytes not written below stay 0. Three OIDs take 24 + 4 * 3 = 36
	// bytes.
	std::vector<char> v(24 + 4 * elems.size(), 0);
	// The length word holds the total size shifted left two bits, leaving the low tag bits 0 for a
	// plain four-byte header: 36 bytes are stored as 144.
	int32		len = static_cast<int32>(v.size()) << 2;
	int32		ndim = 1;
	uint32		n = static_cast<uint32>(elems.size());

	memcpy(v.data(), &len, 4);
	memcpy(v.data() + 4, &ndim, 4);
	memcpy(v.data() + 16, &n, 4);
	// An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
	if (!elems.empty())
		memcpy(v.data() + 24, elems.data(), 4 * elems.size());
	return v;
}

}								/* namespace */

TEST_F(BtCompareTest, ResultsAndMagnitudes)
{
	// The case table keeps only pointers into these vectors, so they must outlive it. v3 against
	// v1 gives 3 - 1 = 2 although 5 < 100: the lengths decide before any element. In v3b the last
	// OID would be negative if read as signed, which would turn the expected -1 around.
	std::vector<char> v3 = stored_oidvector({5, 6, 7});
	std::vector<char> v1 = stored_oidvector({100});
	std::vector<char> v3b = stored_oidvector({5, 6, 4000000000u});
	std::vector<char> v3c = stored_oidvector({5, 6, 7});
	char		hi = static_cast<char>(0xFF);

	struct Case
	{
		const char *name;
		VqFunction	f;
		Datum		a;
		Datum		b;
		int32		expected;
	};
	// An int2 difference always fits in int32 (-32768 - 32767 = -65535), but INT32_MIN - INT32_MAX
	// would wrap to 1, so the int4 row expects a bare sign. Some cross-type rows catch narrowing:
	// 65535 cut to int2 is -1 and would compare equal, and 1LL << 40 cut to int4 is 0, below 5.
	const Case cases[] = {
		{"bool", btboolcmp, BoolGetDatum(true), BoolGetDatum(false), 1},
		{"bool equal", btboolcmp, BoolGetDatum(false), BoolGetDatum(false), 0},
		{"int2 difference", btint2cmp, Int16GetDatum(-32768), Int16GetDatum(32767), -65535},
		{"int2 difference, positive", btint2cmp, Int16GetDatum(10), Int16GetDatum(3), 7},
		{"int4 without overflow", btint4cmp, Int32GetDatum(INT32_MIN), Int32GetDatum(INT32_MAX), -1},
		{"int4 equal", btint4cmp, Int32GetDatum(5), Int32GetDatum(5), 0},
		{"int8", btint8cmp, Int64GetDatum(INT64_MAX), Int64GetDatum(INT64_MIN), 1},
		{"int48", btint48cmp, Int32GetDatum(-1), Int64GetDatum(1LL << 40), -1},
		{"int84", btint84cmp, Int64GetDatum(1LL << 40), Int32GetDatum(5), 1},
		{"int84 equal", btint84cmp, Int64GetDatum(-7), Int32GetDatum(-7), 0},
		{"int24", btint24cmp, Int16GetDatum(-1), Int32GetDatum(65535), -1},
		{"int42", btint42cmp, Int32GetDatum(-40000), Int16GetDatum(-1), -1},
		{"int28", btint28cmp, Int16GetDatum(-2), Int64GetDatum(-3), 1},
		{"int82", btint82cmp, Int64GetDatum(-70000), Int16GetDatum(-2), -1},
		{"oids are unsigned", btoidcmp, ObjectIdGetDatum(4294967295u), ObjectIdGetDatum(1), 1},
		{"chars are unsigned bytes", btcharcmp, CharGetDatum(hi), CharGetDatum(1), 254},
		{"chars, other way", btcharcmp, CharGetDatum(0), CharGetDatum(hi), -255},
		{"vectors of other lengths: the difference", btoidvectorcmp, PointerGetDatum(v3.data()),
		 PointerGetDatum(v1.data()), 2},
		{"vectors: the first differing element, unsigned", btoidvectorcmp, PointerGetDatum(v3.data()),
		 PointerGetDatum(v3b.data()), -1},
		{"vectors equal", btoidvectorcmp, PointerGetDatum(v3.data()), PointerGetDatum(v3c.data()), 0},
	};

	for (const Case &c : cases)
		EXPECT_EQ(cmp(c.f, c.a, c.b), c.expected) << c.name;
}

TEST_F(BtCompareTest, Names)
{
	NameData	a, b;

	memset(&a, 0, sizeof(a));
	memset(&b, 0, sizeof(b));
	strcpy(a.data, "abc");
	strcpy(b.data, "abc");
	b.data[5] = 'x';			/* after the terminator: ignored */
	EXPECT_EQ(cmp(btnamecmp, PointerGetDatum(&a), PointerGetDatum(&b)), 0);
	// The copy leaves the 'x' at byte 5 in place; byte 2, 'c' against 'd', now decides.
	strcpy(b.data, "abd");
	EXPECT_LT(cmp(btnamecmp, PointerGetDatum(&a), PointerGetDatum(&b)), 0);

	/* bytes compare unsigned */
	a.data[0] = static_cast<char>(0xE9);
	// 0xE9 is 233, above 'a' (97); as a signed char it would be -23 and sort first.
	EXPECT_GT(cmp(btnamecmp, PointerGetDatum(&a), PointerGetDatum(&b)), 0);

	/* 64 bytes without a terminator, followed in memory by different bytes: never read */
	struct
	{
		NameData	n;
		char		after[8];
	}			x, y;

	memset(&x, 'q', sizeof(x));
	memset(&y, 'q', sizeof(y));
	// A comparison running past byte 64 would meet 'a' against 'z' here and return nonzero.
	x.after[0] = 'a';
	y.after[0] = 'z';
	EXPECT_EQ(cmp(btnamecmp, PointerGetDatum(&x.n), PointerGetDatum(&y.n)), 0);

	SortSupportData ssup = {};

	// The support function installs the comparator in ssup, so this call must come before the two
	// below.
	DirectFunctionCall1Coll(btnamesortsupport, InvalidOid, PointerGetDatum(&ssup));
	EXPECT_EQ(ssup.comparator(PointerGetDatum(&x.n), PointerGetDatum(&y.n), &ssup), 0);
	EXPECT_GT(ssup.comparator(PointerGetDatum(&a), PointerGetDatum(&b), &ssup), 0);
}

TEST_F(BtCompareTest, SortSupportComparatorsAgreeWithTheFunctions)
{
	struct Case
	{
		VqFunction	support;
		VqFunction	cmpfn;
		std::vector<Datum> values;
	};
	const Case cases[] = {
		{btint2sortsupport, btint2cmp, {Int16GetDatum(-32768), Int16GetDatum(0), Int16GetDatum(32767)}},
		{btint4sortsupport, btint4cmp, {Int32GetDatum(INT32_MIN), Int32GetDatum(-1), Int32GetDatum(INT32_MAX)}},
		{btint8sortsupport, btint8cmp, {Int64GetDatum(INT64_MIN), Int64GetDatum(0), Int64GetDatum(INT64_MAX)}},
		{btoidsortsupport, btoidcmp, {ObjectIdGetDatum(0), ObjectIdGetDatum(7), ObjectIdGetDatum(4294967295u)}},
	};

	for (const Case &c : cases)
	{
		// Cleared for each case, so a comparator left from the previous one cannot satisfy the
		// null check.
		SortSupportData ssup = {};

		DirectFunctionCall1Coll(c.support, InvalidOid, PointerGetDatum(&ssup));
		ASSERT_NE(ssup.comparator, nullptr);
		// Nine ordered pairs per type, covering equal values and both directions; results must
		// match exactly, not just in sign.
		for (Datum a : c.values)
			for (Datum b : c.values)
				EXPECT_EQ(ssup.comparator(a, b, &ssup), cmp(c.cmpfn, a, b));
	}
}
