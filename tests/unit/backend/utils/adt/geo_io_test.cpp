/*
 * geo_io_test.cpp
 *	  The geometric types' text and binary forms: each notation every type
 *	  accepts and what it refuses, the numbers read (decimal, and the
 *	  infinity and NaN spellings our output writes; hexadecimal refused),
 *	  the output precision, the binary round trips and the checks of the
 *	  receive routines, and the line type's refusals.
 */
#include "vq_test_cluster.h"
#include "geo_test_support.h"

#include <math.h>
#include <string.h>

#include <random>

#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "port/vq_snprintf.h"
#include "utils/guc.h"

namespace
{

/* The text a type's input routine reads, written back by its output routine. */
std::string
text_round_trip(const char *type, const char *in)
{
	std::string result;
	CaughtError e = catch_error([&] { result = type_output(type, type_input(type, in)); });

	return e.raised ? error_text(e) : result;
}

/* The stored bytes of a value (its length word included). */
std::string
value_bytes(const char *type, Datum value)
{
	const char *p = DatumGetPointer(value);
	std::string t(type);
	size_t		len = t == "point" ? 16 : t == "circle" ? 24 : t == "path" || t == "polygon" ?
		VARSIZE(p) : 32;

	return std::string(p, len);
}

std::string
routine(const char *type, const char *what)
{
	return std::string(std::string(type) == "polygon" ? "poly" : type) + what;
}

/* The value's send routine's bytes appended to msg. */
void
send_into(const char *type, Datum value, StringInfo msg)
{
	bytea	   *sent = reinterpret_cast<bytea *>(
		DatumGetPointer(call_builtin(routine(type, "_send").c_str(), value)));

	appendBinaryStringInfo(msg, VARDATA(sent), VARSIZE(sent) - VARHDRSZ);
}

Datum
receive_datum(const char *type, StringInfo msg)
{
	msg->cursor = 0;
	return call_builtin(routine(type, "_recv").c_str(), PointerGetDatum(msg));
}

/* The received value's text, or the error. */
std::string
receive(const char *type, StringInfo msg)
{
	std::string result;
	CaughtError e = catch_error([&] { result = type_output(type, receive_datum(type, msg)); });

	return e.raised ? error_text(e) : result;
}

class GeoIoTest : public VqCatalogContextTest
{
protected:
	void TearDown() override
	{
		extra_float_digits = saved_digits_;
		VqCatalogContextTest::TearDown();
	}

	int			saved_digits_ = extra_float_digits;
};

struct TextCase
{
	const char *type;
	const char *in;
	const char *out;			/* nullptr: the type's syntax error */
};

TEST_F(GeoIoTest, TextInputAndOutput)
{
	const TextCase cases[] = {
		{"point", "(1,2)", "(1,2)"},
		{"point", " 1 , 2 ", "(1,2)"},
		{"point", " ( 1 , 2 ) ", "(1,2)"},
		{"point", "(1,2", nullptr},
		{"point", "(1,2) x", nullptr},
		{"point", "1,", nullptr},
		{"point", "", nullptr},
		{"point", "(1.5e2,-.25)", "(150,-0.25)"},
		{"point", "(1.,2E-1)", "(1,0.2)"},
		{"point", "(1e,2)", nullptr},
		/* our output's spellings read back; hexadecimal and others do not */
		{"point", "(inf,-inf)", "(inf,-inf)"},
		{"point", "(nan,+INF)", "(nan,inf)"},
		{"point", "(0x10,1)", nullptr},
		{"point", "(infinity,1)", nullptr},
		{"point", "(-nan,1)", nullptr},
		{"point", "(nan(1),1)", nullptr},
		{"lseg", "[(1,2),(3,4)]", "[(1,2),(3,4)]"},
		{"lseg", "(1,2),(3,4)", "[(1,2),(3,4)]"},
		{"lseg", "((1,2),(3,4))", "[(1,2),(3,4)]"},
		{"lseg", "1,2,3,4", "[(1,2),(3,4)]"},
		{"lseg", "[(1,2),(3,4)", nullptr},
		{"lseg", "[(1,2),(3,4)] x", nullptr},
		{"box", "(3,4),(1,2)", "(3,4),(1,2)"},
		{"box", "(1,2),(3,4)", "(3,4),(1,2)"},
		{"box", "(1,4),(3,2)", "(3,4),(1,2)"},
		{"box", "((1,2),(3,4))", "(3,4),(1,2)"},
		{"box", "[(1,2),(3,4)]", nullptr},
		{"path", "((1,2),(3,4))", "((1,2),(3,4))"},
		{"path", "(1,2),(3,4)", "((1,2),(3,4))"},
		{"path", "1,2,3,4", "((1,2),(3,4))"},
		{"path", "(1,2,3,4)", "((1,2),(3,4))"},
		{"path", "[(1,2),(3,4)]", "[(1,2),(3,4)]"},
		{"path", "(1,2)", "((1,2))"},
		{"path", "((0,0),(1,0),(1,1))", "((0,0),(1,0),(1,1))"},
		/* an even number of commas is refused before any number is read */
		{"path", "(1,2),(3)", nullptr},
		{"path", "(x,2),(3)", nullptr},
		{"path", "", nullptr},
		{"path", "[(1,2),(3,4)", nullptr},
		{"path", "((1,2),(3,4)", nullptr},
		{"polygon", "((0,0),(1,1),(1,0))", "((0,0),(1,1),(1,0))"},
		{"polygon", "(0,0),(1,1),(1,0)", "((0,0),(1,1),(1,0))"},
		{"polygon", "0,0,1,1,1,0", "((0,0),(1,1),(1,0))"},
		{"polygon", "[(0,0),(1,1),(1,0)]", nullptr},
		{"polygon", "(0,0),(1,1),(1", nullptr},
		{"circle", "<(1,2),3>", "<(1,2),3>"},
		{"circle", "((1,2),3)", "<(1,2),3>"},
		{"circle", "1,2,3", "<(1,2),3>"},
		{"circle", " < ( 1 , 2 ) , 3 > ", "<(1,2),3>"},
		{"circle", "(1,2),3", nullptr},
		{"circle", "(1,2,3)", nullptr},
		{"circle", "<1,2,3>", nullptr},
		{"circle", "<(1,2),-1>", nullptr},
		{"circle", "<(1,2),-0>", "<(1,2),-0>"},
		{"circle", "<(1,2),nan>", "<(1,2),nan>"},
		{"circle", "<(1,2),3> x", nullptr},
	};

	for (const TextCase &c : cases)
	{
		std::string want = c.out != nullptr ? std::string(c.out) :
			std::string("ERROR 22P02: invalid input syntax for type ") + c.type + ": \"" + c.in + "\"";

		EXPECT_EQ(text_round_trip(c.type, c.in), want) << c.type << " " << c.in;
	}
}

/* The bounding box is computed from the vertices read. */
TEST_F(GeoIoTest, PolygonBoundingBox)
{
	run_geo_cases({
		{"poly_box", {{"polygon", "((0,0),(1,0),(1,1))"}}, "box", "(1,1),(0,0)"},
		{"poly_box", {{"polygon", "((3,-1),(-2,5),(0,0))"}}, "box", "(3,5),(-2,-1)"},
		{"path_isclosed", {{"path", "[(1,2),(3,4)]"}}, "bool", "f"},
		{"path_isclosed", {{"path", "(1,2),(3,4)"}}, "bool", "t"},
	});
}

TEST_F(GeoIoTest, OutputPrecisionFollowsExtraFloatDigits)
{
	struct
	{
		int			digits;
		const char *in;
		const char *out;
	}			cases[] = {
		{0, "(0.1,2.75)", "(0.1,2.75)"},
		{3, "(0.1,2.75)", "(0.100000000000000006,2.75)"},
		{-15, "(1.25,2.75)", "(1,3)"},
		{-13, "(1.25,2.75)", "(1.2,2.8)"},
		{0, "(123456789012345678,1e-300)", "(1.23456789012346e+17,1e-300)"},
	};

	for (const auto &c : cases)
	{
		extra_float_digits = c.digits;
		EXPECT_EQ(text_round_trip("point", c.in), c.out) << c.digits;
	}
}

/* A value printed with every digit reads back as the same bytes. */
TEST_F(GeoIoTest, PrintedValuesReadBack)
{
	extra_float_digits = 3;

	const TextCase cases[] = {
		{"point", "(0.1,-1e-310)", nullptr},
		{"point", "(inf,nan)", nullptr},
		{"lseg", "[(1.7976931348623157e308,-0),(-inf,3)]", nullptr},
		{"box", "(nan,1),(0,inf)", nullptr},
		{"path", "[(0.3,0.7),(1e22,2),(5,nan)]", nullptr},
		{"polygon", "((0.1,0.2),(0.3,-inf),(4,5))", nullptr},
		{"circle", "<(0.1,0.2),inf>", nullptr},
	};

	for (const TextCase &c : cases)
	{
		Datum		first = type_input(c.type, c.in);
		std::string text = type_output(c.type, first);
		Datum		again = type_input(c.type, text.c_str());

		EXPECT_EQ(value_bytes(c.type, first), value_bytes(c.type, again)) << c.in << " -> " << text;
	}
}

TEST_F(GeoIoTest, LineHasNoTextOrBinaryForm)
{
	const std::string refused = "ERROR 0A000: type \"line\" not yet implemented";

	EXPECT_EQ(text_round_trip("line", "{1,2,3}"), refused);
	EXPECT_EQ(geo_call("line_out", {{"line", "(0,0),(1,1)"}}, "cstring"), refused);
	EXPECT_EQ(geo_call("line_send", {{"line", "(0,0),(1,1)"}}, "bytea"), refused);

	StringInfoData msg;

	initStringInfo(&msg);
	for (int i = 0; i < 4; i++)
		wq_sendfloat8(&msg, 1.0);
	EXPECT_EQ(receive("line", &msg), refused);
}

/* send, then receive: the same bytes, and the message read to its end. */
TEST_F(GeoIoTest, BinaryRoundTrips)
{
	const TextCase cases[] = {
		{"point", "(1.5,-2)", nullptr},
		{"point", "(nan,inf)", nullptr},
		{"lseg", "[(3,4),(1,2)]", nullptr},
		{"box", "(3,4),(1,2)", nullptr},
		{"box", "(nan,1),(0,2)", nullptr},
		{"path", "[(1,2),(3,4),(5,6)]", nullptr},
		{"path", "((1,2))", nullptr},
		{"polygon", "((0,0),(1,1),(1,0))", nullptr},
		{"circle", "<(1,2),3>", nullptr},
	};

	for (const TextCase &c : cases)
	{
		Datum		value = type_input(c.type, c.in);
		StringInfoData msg;

		initStringInfo(&msg);
		send_into(c.type, value, &msg);

		Datum		back = receive_datum(c.type, &msg);

		EXPECT_EQ(msg.cursor, msg.content_length) << c.in;
		EXPECT_EQ(value_bytes(c.type, value), value_bytes(c.type, back)) << c.in;
	}
}

/*
 * Random values of every type but line, with coordinates of every kind
 * (finite of any magnitude, subnormal, signed zeros, infinities, NaN),
 * written with every digit: the text reads back as the same bytes, and so
 * does what the send routine writes.
 */
TEST_F(GeoIoTest, RandomValuesRoundTrip)
{
	std::mt19937_64 rng(20261230);
	auto coordinate = [&rng]() -> std::string {
		static const char *const special[] = {"inf", "-inf", "nan", "0", "-0", "4.9e-324",
											  "1.7976931348623157e308"};
		uint64		pick = rng() % 10;

		if (pick < 2)
			return special[rng() % 7];

		double		v;
		uint64		bits = rng();

		memcpy(&v, &bits, sizeof(v));
		if (!isfinite(v))
			v = static_cast<double>(static_cast<int64>(bits >> 11)) / 1024.0;

		char		buf[64];

		vq_snprintf(buf, sizeof(buf), "%.17g", v);
		return buf;
	};
	auto points = [&](int n) {
		std::string text;

		for (int i = 0; i < n; i++)
			text += (i > 0 ? "," : "") + std::string("(") + coordinate() + "," + coordinate() + ")";
		return text;
	};

	extra_float_digits = 3;
	for (int round = 0; round < 300; round++)
	{
		int			n = 1 + static_cast<int>(rng() % 6);
		const std::pair<const char *, std::string> values[] = {
			{"point", points(1)},
			{"lseg", "[" + points(2) + "]"},
			{"box", points(2)},
			{"path", (rng() % 2 ? "[" : "(") + points(n) + (round % 2 ? "]" : ")")},
			{"polygon", "(" + points(n) + ")"},
			{"circle", "<" + points(1) + "," + std::to_string(rng() % 1000) + "." +
			 std::to_string(rng() % 1000) + ">"},
		};

		for (const auto &v : values)
		{
			const char *type = v.first;
			const std::string &text = v.second;
			std::string where = std::string(type) + " " + text;
			CaughtError e = catch_error([&] {
				Datum		value = type_input(type, text.c_str());
				std::string printed = type_output(type, value);

				EXPECT_EQ(value_bytes(type, value), value_bytes(type, type_input(type, printed.c_str())))
					<< where << " -> " << printed;

				StringInfoData msg;

				initStringInfo(&msg);
				send_into(type, value, &msg);
				EXPECT_EQ(value_bytes(type, value), value_bytes(type, receive_datum(type, &msg))) << where;
				EXPECT_EQ(msg.cursor, msg.content_length) << where;
			});

			/* a path opened by '(' and closed by ']' is the one text refused */
			bool		refused = std::string(type) == "path" && text[0] == '(' && text.back() == ']';

			EXPECT_EQ(e.raised, refused) << where << ": " << e.message;
		}
	}
}

/* What the receive routines check and normalise. */
TEST_F(GeoIoTest, ReceiveChecks)
{
	struct
	{
		const char *type;
		int			flag;		/* path: closed byte, else -1 */
		int			count;		/* path, polygon: point count, else -1 */
		std::vector<double> values;
		const char *want;
	}			cases[] = {
		{"box", -1, -1, {1, 2, 3, 4}, "(3,4),(1,2)"},
		{"box", -1, -1, {3, 2, 1, 4}, "(3,4),(1,2)"},
		{"path", 2, 1, {1, 2}, "((1,2))"},
		{"path", 0, 2, {1, 2, 3, 4}, "[(1,2),(3,4)]"},
		{"path", 1, 0, {}, "ERROR 22P03: invalid number of points in external \"path\" value"},
		{"path", 1, -1, {}, "ERROR 22P03: invalid number of points in external \"path\" value"},
		{"path", 1, 134217726, {}, "ERROR 22P03: invalid number of points in external \"path\" value"},
		{"path", 1, 2, {1, 2}, "ERROR 08P01: insufficient data left in message"},
		{"path", 1, 134217725, {1, 2}, "ERROR 08P01: insufficient data left in message"},
		{"polygon", -1, 0, {}, "ERROR 22P03: invalid number of points in external \"polygon\" value"},
		{"polygon", -1, 134217725, {}, "ERROR 22P03: invalid number of points in external \"polygon\" value"},
		{"polygon", -1, 134217724, {1, 2}, "ERROR 08P01: insufficient data left in message"},
		{"polygon", -1, 3, {0, 0, 2, 5, -1, 1}, "((0,0),(2,5),(-1,1))"},
		{"circle", -1, -1, {1, 2, -1}, "ERROR 22P03: invalid radius in external \"circle\" value"},
		{"circle", -1, -1, {1, 2, -0.0}, "<(1,2),-0>"},
		{"circle", -1, -1, {1, 2}, "ERROR 08P01: insufficient data left in message"},
	};

	for (const auto &c : cases)
	{
		StringInfoData msg;

		initStringInfo(&msg);
		if (c.flag >= 0)
			wq_sendbyte(&msg, c.flag);
		if (c.count != -1 || std::string(c.type) == "path" || std::string(c.type) == "polygon")
			wq_sendint(&msg, c.count, 4);
		for (double v : c.values)
			wq_sendfloat8(&msg, v);
		EXPECT_EQ(receive(c.type, &msg), c.want) << c.type << " " << c.count;
	}

	/* the received polygon's bounding box is its own vertices' */
	StringInfoData msg;

	initStringInfo(&msg);
	wq_sendint(&msg, 3, 4);
	for (double v : {0.0, 0.0, 2.0, 5.0, -1.0, 1.0})
		wq_sendfloat8(&msg, v);

	POLYGON    *poly = DatumGetPolygonP(receive_datum("polygon", &msg));

	EXPECT_EQ(poly->bounding_box.high.x, 2.0);
	EXPECT_EQ(poly->bounding_box.high.y, 5.0);
	EXPECT_EQ(poly->bounding_box.low.x, -1.0);
	EXPECT_EQ(poly->bounding_box.low.y, 0.0);
}

}								/* namespace */
