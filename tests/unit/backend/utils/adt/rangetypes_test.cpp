/*
 * rangetypes_test.cpp
 *	  Range values on a copy of the run's cluster: the stored form byte by
 *	  byte, binary input of hand-made messages, the constructors called
 *	  without a call expression, and properties over random ranges of
 *	  int4, numeric, date and text (a range type the tests write): text
 *	  and binary forms read back to the same bytes, range_cmp orders as a
 *	  model of the bounds does, and equal ranges, however written, hash
 *	  alike.
 */
#include "adt_test_support.h"
#include "range_test_support.h"
#include "vq_test_child.h"
#include "vq_test_cluster.h"

#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "catalog/vq_operator_oids.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/lsyscache_ops.h"
#include "utils/typcache.h"

namespace
{

namespace ty = type_oid;

/*
 * The type cache keeps its entries for the life of the process, and an
 * element type's entry made from the built-in table by a test without
 * catalogs would lack what the range routines look up: each test runs in
 * a fresh instance of the program.
 */
class RangeTypesTest : public VqClusterTransactionTest
{
protected:
	void SetUp() override
	{
		VqClusterTransactionTest::SetUp();
		if (!HasFatalFailure())
			make_text_range_type();
	}
};

std::string
hex(const std::string &bytes)
{
	static const char digits[] = "0123456789abcdef";
	std::string out;

	for (unsigned char c : bytes)
	{
		out += digits[c >> 4];
		out += digits[c & 15];
	}
	return out;
}

std::string
unhex(const std::string &h)
{
	std::string out;

	for (size_t i = 0; i + 1 < h.size(); i += 2)
		out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
	return out;
}

std::string
be32(int32 v)
{
	std::string s(4, '\0');

	for (int i = 0; i < 4; i++)
		s[i] = static_cast<char>((static_cast<uint32>(v) >> (24 - 8 * i)) & 0xFF);
	return s;
}

/* An int4 bound of a binary message: its length and value in network order. */
std::string
wire_int4(int32 v)
{
	return be32(4) + be32(v);
}

/* The stored bytes of each value, header, type, bounds and flags, as hexadecimal. */
TEST_F(RangeTypesTest, StoredForm)
{
	if (!vq_test_in_fresh_process())
		return;
	const std::string long_text(200, 'b');
	struct Case
	{
		Oid			type;
		std::string literal;
		std::string after_type;	/* the bytes after header and type OID, hexadecimal */
	};
	const std::vector<Case> cases = {
		/* the example: 17 bytes, flags 0x02 last */
		{ty::int4range, "[1,10)", "010000000a00000002"},
		{ty::int4range, "empty", "01"},
		{ty::int4range, "(,5]", "0600000008"},
		{ty::int4range, "[,)", "18"},
		/* int8 and timestamp bounds are 8 bytes aligned at 8 from the value's start */
		{ty::int8range, "[1,3)", "0100000000000000030000000000000002"},
		/* short text bounds go with 1-byte headers, unaligned, the flags right after an odd-length one */
		{kTextRangeType, "[ab,abc)", "07" "6162" "09" "616263" "02"},
		{kTextRangeType, "(\"\",a]", "03" "0561" "04"},
		/* a bound too long for a 1-byte header keeps its 4-byte one, aligned: two zero pad bytes first */
		{kTextRangeType, "[a," + long_text + "]", "0561" "0000" + hex(std::string("\x30\x03\x00\x00", 4)) +
			hex(long_text) + "06"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.literal);
		std::string stored = range_stored(range_from_text(c.type, c.literal));
		uint32		header;
		Oid			type;

		ASSERT_GE(stored.size(), 9u);
		memcpy(&header, stored.data(), 4);
		memcpy(&type, stored.data() + 4, 4);
		EXPECT_EQ(header >> 2, stored.size());
		EXPECT_EQ(type, c.type);
		EXPECT_EQ(hex(stored.substr(8)), c.after_type);
	}
	EXPECT_EQ(range_stored(range_from_text(ty::int4range, "[1,10)")).size(), 17u);
}

/* Errors of text input and the constructors: SQLSTATE, message and detail or hint. */
TEST_F(RangeTypesTest, InputErrors)
{
	if (!vq_test_in_fresh_process())
		return;
	struct Case
	{
		std::function<void()> call;
		const char *state;
		const char *message;
		const char *detail_or_hint;
	};
	auto		in = [](const char *text) { return [text] { (void) range_from_text(ty::int4range, text); }; };
	auto		flags = [](const char *f) {
		return [f] {
			(void) OidFunctionCall3(fn_oid::range_constructor3, Int32GetDatum(1), Int32GetDatum(2),
									PointerGetDatum(cstring_to_text(f)));
		};
	};
	const std::vector<Case> cases = {
		{in("[3,1]"), "22000", "range lower bound must be less than or equal to range upper bound", ""},
		{in("emptyx"), "22P02", "malformed range literal: \"emptyx\"", "Junk after \"empty\" key word."},
		{in("emp"), "22P02", "malformed range literal: \"emp\"", "Missing left parenthesis or bracket."},
		{in("[1"), "22P02", "malformed range literal: \"[1\"", "Unexpected end of input."},
		{in("[1\\"), "22P02", "malformed range literal: \"[1\\\"", "Unexpected end of input."},
		{in("[\"1,2)"), "22P02", "malformed range literal: \"[\"1,2)\"", "Unexpected end of input."},
		{in("[1 2)"), "22P02", "malformed range literal: \"[1 2)\"", "Missing comma after lower bound."},
		{in("[1,2,3)"), "22P02", "malformed range literal: \"[1,2,3)\"", "Too many commas."},
		{in("[1,2) x"), "22P02", "malformed range literal: \"[1,2) x\"", "Junk after right parenthesis or bracket."},
		{in("[x,2)"), "22P02", "invalid input syntax for integer: \"x\"", ""},
		{flags("[["), "42601", "invalid range bound flags", "Valid values are \"[]\", \"[)\", \"(]\", and \"()\"."},
		{flags("[)x"), "42601", "invalid range bound flags", "Valid values are \"[]\", \"[)\", \"(]\", and \"()\"."},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.message);
		CaughtError e = catch_error(c.call);

		ASSERT_TRUE(e.raised);
		EXPECT_EQ(std::string(unpack_sql_state(e.sqlerrcode)), c.state);
		EXPECT_EQ(e.message, c.message);
		EXPECT_EQ(e.detail.empty() ? e.hint : e.detail, c.detail_or_hint);
	}
}

/* Binary messages made by hand: reserved flag bits dropped, inconsistent ones cleaned, bad messages refused. */
TEST_F(RangeTypesTest, ReceivedMessages)
{
	if (!vq_test_in_fresh_process())
		return;
	struct Case
	{
		const char *name;
		std::string message;
		std::string text;			/* or the error */
		int			flags;			/* of the stored value */
	};
	const std::vector<Case> cases = {
		{"empty with lower absent", unhex("21"), "empty", 0x01},
		{"infinite exclusive lower", unhex("0a") + wire_int4(5), "(,5)", 0x08},
		{"reserved bit", unhex("82") + wire_int4(1) + wire_int4(10), "[1,10)", 0x02},
		{"infinite bounds lose inclusivity", unhex("1e"), "(,)", 0x18},
		{"canonical after receipt", unhex("06") + wire_int4(1) + wire_int4(1), "[1,2)", 0x02},
		{"empty ignores other bits", unhex("07"), "empty", 0x01},
		{"bounds reversed", unhex("02") + wire_int4(5) + wire_int4(1),
		 "ERROR: range lower bound must be less than or equal to range upper bound", 0},
		{"upper bound missing", unhex("02") + wire_int4(1), "ERROR: insufficient data left in message", 0},
		{"bytes left over", unhex("01") + "x", "ERROR: invalid message format", 0},
		{"negative length", unhex("02") + be32(-1), "ERROR: insufficient data left in message", 0},
		{"bound of the wrong size", unhex("02") + be32(2) + "ab" + wire_int4(1),
		 "ERROR: insufficient data left in message", 0},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		std::string text;
		int			flags = 0;
		CaughtError e = catch_error([&] {
			Datum		r = range_from_binary(ty::int4range, c.message);

			text = range_text(r);
			flags = range_get_flags(DatumGetRangeValue(r));
		});

		if (e.raised)
			text = "ERROR: " + e.message;
		EXPECT_EQ(text, c.text);
		EXPECT_EQ(flags, c.flags);
	}
}

/* Every built-in range type and the text one: what is sent reads back to the same bytes and sends the same. */
TEST_F(RangeTypesTest, SendThenReceive)
{
	if (!vq_test_in_fresh_process())
		return;
	const std::vector<std::pair<Oid, const char *>> cases = {
		{ty::int4range, "[-5,7]"},
		{ty::int8range, "(,9000000000]"},
		{ty::numrange, "(1.50,)"},
		{ty::daterange, "[2020-02-28,2020-03-01]"},
		{ty::tsrange, "[\"2020-01-01 10:00\",\"2020-01-01 10:00:00.5\")"},
		{ty::tstzrange, "(,\"2020-01-01 10:00+02\"]"},
		{kTextRangeType, "[\"\",\"a,b\\\\\")"},
		{kTextRangeType, "empty"},
	};

	for (const auto &[type, literal] : cases)
	{
		SCOPED_TRACE(literal);
		Datum		r = range_from_text(type, literal);
		std::string sent = range_binary(r);
		Datum		back = range_from_binary(type, sent);

		EXPECT_EQ(hex(range_stored(back)), hex(range_stored(r)));
		EXPECT_EQ(hex(range_binary(back)), hex(sent));
	}
}

/* The constructors take their range type from the function's row when called without an expression. */
TEST_F(RangeTypesTest, ConstructorsWithoutCallExpression)
{
	if (!vq_test_in_fresh_process())
		return;
	Datum		r = OidFunctionCall2(fn_oid::range_constructor2_3941, Int32GetDatum(10), Int32GetDatum(20));

	EXPECT_EQ(DatumGetRangeValue(r)->rangetypid, ty::daterange);
	EXPECT_EQ(range_text(r), "[2000-01-11,2000-01-21)");
	r = OidFunctionCall3(fn_oid::range_constructor3, Int32GetDatum(1), Int32GetDatum(5),
						 PointerGetDatum(cstring_to_text("(]")));
	EXPECT_EQ(range_text(r), "[2,6)");
}

/* Every range type finds the B-tree and hash classes over anyrange: range_cmp, hash_range and their equality. */
TEST_F(RangeTypesTest, TypeCacheClasses)
{
	if (!vq_test_in_fresh_process())
		return;
	for (Oid type :
		 {ty::int4range, ty::numrange, ty::daterange, ty::int8range, ty::tsrange, ty::tstzrange, kTextRangeType})
	{
		SCOPED_TRACE(type);
		TypeCacheRecord *e = lookup_type_cache(type, TYPECACHE_EQ_OPR | TYPECACHE_LT_OPR | TYPECACHE_CMP_PROC |
											   TYPECACHE_HASH_PROC);

		EXPECT_EQ(e->cmp_proc, fn_oid::range_cmp);
		EXPECT_EQ(e->hash_proc, fn_oid::hash_range);
		EXPECT_EQ(get_opcode(e->eq_opr), fn_oid::range_eq);
		EXPECT_EQ(e->lt_opr, operator_oid::range_lt);
	}
}

/* The subtype differences, float8 a - b; timestamps in seconds, also between the infinities. */
TEST_F(RangeTypesTest, SubtypeDifferences)
{
	if (!vq_test_in_fresh_process())
		return;
	struct Case
	{
		Oid			fn;
		const char *type;
		const char *a;
		const char *b;
		double		want;
	};
	const std::vector<Case> cases = {
		{fn_oid::int4range_subdiff, "int4", "2147483647", "-2147483648", 4294967295.0},
		{fn_oid::int8range_subdiff, "int8", "-5", "10", -15},
		{fn_oid::numrange_subdiff, "numeric", "1.25", "-0.5", 1.75},
		{fn_oid::daterange_subdiff, "date", "2020-03-01", "2020-02-01", 29},
		{fn_oid::tsrange_subdiff, "timestamp", "2020-01-01 00:00:01.5", "2020-01-01", 1.5},
		{fn_oid::tstzrange_subdiff, "timestamptz", "2020-01-01 00:00+00", "2020-01-01 01:00+00", -3600},
		/* the extremes' difference does not fit an int64 count of microseconds */
		{fn_oid::tsrange_subdiff, "timestamp", "infinity", "-infinity", 18446744073709.551615},
		{fn_oid::tstzrange_subdiff, "timestamptz", "-infinity", "infinity", -18446744073709.551615},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::string(c.a) + " - " + c.b);
		Oid			type = builtin_type_oid(c.type);
		Oid			input;
		Oid			ioparam;

		getTypeInputInfo(type, &input, &ioparam);

		Datum		a = OidInputFunctionCall(input, const_cast<char *>(c.a), ioparam, -1);
		Datum		b = OidInputFunctionCall(input, const_cast<char *>(c.b), ioparam, -1);

		EXPECT_DOUBLE_EQ(DatumGetFloat8(OidFunctionCall2(c.fn, a, b)), c.want);
	}
}

/* The output routine of the anyrange pseudo-type is the range output routine. */
TEST_F(RangeTypesTest, AnyrangeOut)
{
	if (!vq_test_in_fresh_process())
		return;
	const std::vector<std::pair<Oid, const char *>> cases = {
		{ty::int4range, "[1,10)"}, {ty::numrange, "(,2.50]"}, {ty::int4range, "empty"}, {kTextRangeType, "[\"a b\",)"}};

	for (const auto &[type, literal] : cases)
	{
		Datum		r = range_from_text(type, literal);

		EXPECT_STREQ(DatumGetCString(OidFunctionCall1(fn_oid::anyrange_out, r)), range_text(r).c_str()) << literal;
	}
	EXPECT_EQ(range_text(range_from_text(kTextRangeType, "[\"a b\",)")), "[\"a b\",)");
}

/* ---------- properties over random ranges ---------- */

/* A bound of the model: its value is compared by the type's own order. */
template <typename T>
struct ModelBound
{
	bool		infinite = false;
	T			value{};
	bool		inclusive = false;
	bool		lower = true;
};

template <typename T>
struct ModelRange
{
	bool		empty = false;
	ModelBound<T> lo;
	ModelBound<T> hi;
};

/* The bound order of the ranges' rules, from a three-way order of the values. */
template <typename T>
int
model_cmp_bounds(const ModelBound<T> &a, const ModelBound<T> &b, const std::function<int(const T &, const T &)> &cmp)
{
	if (a.infinite || b.infinite)
	{
		int			ka = a.infinite ? (a.lower ? -1 : 1) : 0;
		int			kb = b.infinite ? (b.lower ? -1 : 1) : 0;

		return ka < kb ? -1 : ka > kb ? 1 : 0;
	}
	int			c = cmp(a.value, b.value);

	if (c != 0)
		return c;

	/* at equal values: exclusive lower after, exclusive upper before, every inclusive bound */
	auto		rank = [](const ModelBound<T> &x) { return x.inclusive ? 0 : (x.lower ? 1 : -1); };

	return rank(a) < rank(b) ? -1 : rank(a) > rank(b) ? 1 : 0;
}

template <typename T>
int
model_cmp(const ModelRange<T> &a, const ModelRange<T> &b, const std::function<int(const T &, const T &)> &cmp)
{
	if (a.empty || b.empty)
		return a.empty == b.empty ? 0 : (a.empty ? -1 : 1);

	int			c = model_cmp_bounds(a.lo, b.lo, cmp);

	return c != 0 ? c : model_cmp_bounds(a.hi, b.hi, cmp);
}

int
sign(int v)
{
	return v < 0 ? -1 : v > 0 ? 1 : 0;
}

/*
 * One element type's generator: random ranges as literals (two spellings
 * of each) with their model, already canonical for a discrete type.
 */
template <typename T>
struct RangeGenerator
{
	Oid			type;
	std::function<T(std::mt19937 &)> value;
	std::function<int(const T &, const T &)> cmp;
	/* a bound's text, in one of two spellings */
	std::function<std::string(const T &, int spelling)> text;
	/* for a discrete type: the next value up (canonical forms are [a,b)) */
	std::function<T(const T &)> next;
};

template <typename T>
std::pair<ModelRange<T>, std::vector<std::string>>
random_range(const RangeGenerator<T> &g, std::mt19937 &rng)
{
	ModelRange<T> m;
	std::uniform_int_distribution<int> pct(0, 99);

	m.lo.lower = true;
	m.hi.lower = false;
	m.lo.infinite = pct(rng) < 10;
	m.hi.infinite = pct(rng) < 10;
	m.lo.value = g.value(rng);
	m.hi.value = g.value(rng);
	if (!m.lo.infinite && !m.hi.infinite && g.cmp(m.lo.value, m.hi.value) > 0)
		std::swap(m.lo.value, m.hi.value);
	m.lo.inclusive = pct(rng) < 50;
	m.hi.inclusive = pct(rng) < 50;

	std::vector<std::string> literals;

	for (int spelling = 0; spelling < 2; spelling++)
		literals.push_back(std::string(m.lo.inclusive ? "[" : "(") + (m.lo.infinite ? "" : g.text(m.lo.value, spelling)) +
						   "," + (m.hi.infinite ? "" : g.text(m.hi.value, spelling)) + (m.hi.inclusive ? "]" : ")"));

	/* what the range becomes: infinite bounds are exclusive; discrete ones go to [a,b) */
	if (m.lo.infinite)
		m.lo.inclusive = false;
	if (m.hi.infinite)
		m.hi.inclusive = false;
	if (!m.lo.infinite && !m.hi.infinite && g.cmp(m.lo.value, m.hi.value) == 0 && !(m.lo.inclusive && m.hi.inclusive))
		m.empty = true;
	if (!m.empty && g.next)
	{
		if (!m.lo.infinite && !m.lo.inclusive)
			m.lo = {false, g.next(m.lo.value), true, true};
		if (!m.hi.infinite && m.hi.inclusive)
			m.hi = {false, g.next(m.hi.value), false, false};
		if (!m.lo.infinite && !m.hi.infinite && g.cmp(m.lo.value, m.hi.value) >= 0)
			m.empty = true;
	}
	return {m, literals};
}

template <typename T>
void
check_properties(const RangeGenerator<T> &g, int count, uint32 seed)
{
	std::mt19937 rng(seed);
	std::vector<ModelRange<T>> models;
	std::vector<Datum> values;

	for (int i = 0; i < count; i++)
	{
		auto [m, literals] = random_range(g, rng);

		SCOPED_TRACE(literals[0]);
		Datum		r = range_from_text(g.type, literals[0]);
		Datum		other = range_from_text(g.type, literals[1]);
		std::string stored = range_stored(r);

		/* text and binary forms read back to the same bytes */
		ASSERT_EQ(hex(range_stored(range_from_text(g.type, range_text(r)))), hex(stored));
		ASSERT_EQ(hex(range_stored(range_from_binary(g.type, range_binary(r)))), hex(stored));
		/* the other spelling is the same range and hashes alike */
		EXPECT_TRUE(DatumGetBool(OidFunctionCall2(fn_oid::range_eq, r, other)));
		EXPECT_EQ(DatumGetInt32(OidFunctionCall1(fn_oid::hash_range, r)),
				  DatumGetInt32(OidFunctionCall1(fn_oid::hash_range, other)));
		EXPECT_EQ(DatumGetBool(OidFunctionCall1(fn_oid::range_empty, r)), m.empty);
		models.push_back(m);
		values.push_back(r);
	}

	/* range_cmp against the model's bound order, over every pair */
	for (size_t i = 0; i < values.size(); i++)
		for (size_t j = 0; j < values.size(); j++)
		{
			int			want = sign(model_cmp(models[i], models[j], g.cmp));
			int			got = sign(DatumGetInt32(OidFunctionCall2(fn_oid::range_cmp, values[i], values[j])));

			ASSERT_EQ(got, want) << range_text(values[i]) << " vs " << range_text(values[j]);
			if (want == 0)
			{
				ASSERT_EQ(DatumGetInt32(OidFunctionCall1(fn_oid::hash_range, values[i])),
						  DatumGetInt32(OidFunctionCall1(fn_oid::hash_range, values[j])));
			}
		}
}

int
int_cmp(const int64 &a, const int64 &b)
{
	return a < b ? -1 : a > b ? 1 : 0;
}

TEST_F(RangeTypesTest, Int4RangeProperties)
{
	if (!vq_test_in_fresh_process())
		return;
	RangeGenerator<int64> g{
		ty::int4range,
		[](std::mt19937 &rng) { return static_cast<int64>(std::uniform_int_distribution<int>(-30, 30)(rng)); },
		int_cmp,
		/* the second spelling quotes the value */
		[](const int64 &v, int spelling) { return spelling ? "\"" + std::to_string(v) + "\"" : std::to_string(v); },
		[](const int64 &v) { return v + 1; }};

	check_properties(g, 150, 1);
}

TEST_F(RangeTypesTest, NumericRangeProperties)
{
	if (!vq_test_in_fresh_process())
		return;
	/* values in hundredths; the second spelling has another display scale */
	RangeGenerator<int64> g{
		ty::numrange,
		[](std::mt19937 &rng) { return static_cast<int64>(std::uniform_int_distribution<int>(-300, 300)(rng)); },
		int_cmp,
		[](const int64 &v, int spelling) {
			std::string s = (v < 0 ? "-" : "") + std::to_string(std::abs(v) / 100) + "." +
				std::to_string(std::abs(v) % 100 / 10) + std::to_string(std::abs(v) % 10);

			return spelling ? s + "000" : s;
		},
		nullptr};

	check_properties(g, 150, 2);
}

TEST_F(RangeTypesTest, DateRangeProperties)
{
	if (!vq_test_in_fresh_process())
		return;
	RangeGenerator<int64> g{
		ty::daterange,
		[](std::mt19937 &rng) { return static_cast<int64>(std::uniform_int_distribution<int>(-800, 800)(rng)); },
		int_cmp,
		[](const int64 &v, int spelling) {
			std::string iso = DatumGetCString(OidFunctionCall1(fn_oid::date_out, Int32GetDatum(static_cast<int32>(v))));

			return spelling ? " " + iso + " " : iso;
		},
		[](const int64 &v) { return v + 1; }};

	check_properties(g, 150, 3);
}

TEST_F(RangeTypesTest, TextRangeProperties)
{
	if (!vq_test_in_fresh_process())
		return;
	static const char alphabet[] = "ab\"\\,() [x]";
	RangeGenerator<std::string> g{
		kTextRangeType,
		[](std::mt19937 &rng) {
			std::string s;
			int			len = std::uniform_int_distribution<int>(0, 4)(rng);

			for (int i = 0; i < len; i++)
				s += alphabet[std::uniform_int_distribution<int>(0, sizeof(alphabet) - 2)(rng)];
			return s;
		},
		[](const std::string &a, const std::string &b) { return sign(a.compare(b)); },
		/* quoted with backslashes, or with doubled quotes inside the quotes */
		[](const std::string &v, int spelling) {
			std::string out = "\"";

			for (char c : v)
			{
				if (c == '\\' || (c == '"' && spelling == 0))
					out += '\\';
				else if (c == '"')
					out += '"';
				out += c;
			}
			return out + "\"";
		},
		nullptr};

	check_properties(g, 150, 4);
}

}								/* namespace */
