/*
 * mac_test.cpp
 *	  The macaddr type: the six text notations and what each rejects, the
 *	  octet range, output, ordering, hashing, binary forms and the bitwise
 *	  and truncation functions.
 */
#include "builtin_call.h"

#include "lib/stringinfo.h"

namespace
{

class MacTest : public ContextTest
{
};

Datum
mac(const char *in)
{
	return call_builtin("macaddr_in", CStringGetDatum(in));
}

TEST_F(MacTest, TextInput)
{
	const std::string syn = "ERROR 22P02: invalid input syntax for type macaddr: \"";
	const std::string octet = "ERROR 22003: invalid octet value in \"macaddr\" value: \"";

	struct
	{
		const char *in;
		const char *out;		/* nullptr: syntax error; "" : octet error */
	}			cases[] = {
		{"08:00:2b:01:02:03", "08:00:2b:01:02:03"},
		{"08-00-2b-01-02-03", "08:00:2b:01:02:03"},
		{"08002b:010203", "08:00:2b:01:02:03"},
		{"08002b-010203", "08:00:2b:01:02:03"},
		{"0800.2b01.0203", "08:00:2b:01:02:03"},
		{"08002b010203", "08:00:2b:01:02:03"},
		{"08:00:2B:01:02:0A", "08:00:2b:01:02:0a"},
		{"8:0:2b:1:2:3", "08:00:2b:01:02:03"},
		{" 08:00:2b:01:02:03 ", "08:00:2b:01:02:03"},
		{"0x8:0X0:+2b:1:2:3", "08:00:2b:01:02:03"},
		{"08: 00: 2b: 01: 02: 03", "08:00:2b:01:02:03"},
		{"08 :00:2b:01:02:03", nullptr},
		{"08:00:2b:01:02:03:04", nullptr},
		{"08:00:2b:01:02", nullptr},
		{"08:00-2b:01:02:03", nullptr},
		{"08002b01020", "08:00:2b:01:02:00"},	/* a last field of one digit */
		{"08002b0102030", nullptr},
		{"0800.2b01.0203x", nullptr},
		{"08:00:2b:01:02:03 x", nullptr},
		{"", nullptr},
		{"g8:00:2b:01:02:03", nullptr},
		{"08:00:2b:01:02:100", ""},
		{"08:00:2b:01:02:-1", ""},
		{"08:00:2b:01:02:0000000000ff", "08:00:2b:01:02:ff"},
		{"08:00:2b:01:02:ffffffffffffffffffffffff", ""},
		{"-ffffffff:00:2b:01:02:03", "01:00:2b:01:02:03"},
	};

	for (const auto &c : cases)
	{
		std::string want = c.out == nullptr ? syn + c.in + "\"" :
			*c.out == '\0' ? octet + c.in + "\"" : std::string(c.out);

		EXPECT_EQ(in_out_text("macaddr_in", "macaddr_out", c.in), want) << c.in;
	}
}

TEST_F(MacTest, OrderingAndHash)
{
	struct
	{
		const char *a;
		const char *b;
		int			cmp;
	}			cases[] = {
		{"00:00:00:ff:ff:ff", "00:00:01:00:00:00", -1},
		{"ff:00:00:00:00:00", "7f:ff:ff:ff:ff:ff", 1},
		{"12:34:56:78:9a:bc", "12-34-56-78-9A-BC", 0},
		{"12:34:56:78:9a:bc", "12:34:56:78:9a:bd", -1},
	};
	static const struct
	{
		const char *fn;
		bool		(*want)(int);
	}			ops[] = {
		{"macaddr_lt", [](int c) { return c < 0; }},
		{"macaddr_le", [](int c) { return c <= 0; }},
		{"macaddr_eq", [](int c) { return c == 0; }},
		{"macaddr_ge", [](int c) { return c >= 0; }},
		{"macaddr_gt", [](int c) { return c > 0; }},
		{"macaddr_ne", [](int c) { return c != 0; }},
	};

	for (const auto &c : cases)
	{
		Datum		a = mac(c.a);
		Datum		b = mac(c.b);

		EXPECT_EQ(DatumGetInt32(call_builtin("macaddr_cmp", a, b)), c.cmp) << c.a << " " << c.b;
		EXPECT_EQ(DatumGetInt32(call_builtin("macaddr_cmp", b, a)), -c.cmp) << c.a << " " << c.b;
		for (const auto &op : ops)
			EXPECT_EQ(DatumGetBool(call_builtin(op.fn, a, b)), op.want(c.cmp))
				<< op.fn << " " << c.a << " " << c.b;
	}
	EXPECT_EQ(DatumGetUInt32(call_builtin("hashmacaddr", mac("12:34:56:78:9a:bc"))),
			  DatumGetUInt32(call_builtin("hashmacaddr", mac("123456789ABC"))));
	EXPECT_NE(DatumGetUInt32(call_builtin("hashmacaddr", mac("12:34:56:78:9a:bc"))),
			  DatumGetUInt32(call_builtin("hashmacaddr", mac("12:34:56:78:9a:bd"))));
}

TEST_F(MacTest, BitwiseAndTruncation)
{
	struct
	{
		const char *fn;
		const char *a;
		const char *b;			/* nullptr for one argument */
		const char *want;
	}			cases[] = {
		{"macaddr_trunc", "12:34:56:78:9a:bc", nullptr, "12:34:56:00:00:00"},
		{"macaddr_not", "00:00:00:00:00:00", nullptr, "ff:ff:ff:ff:ff:ff"},
		{"macaddr_not", "12:34:56:78:9a:bc", nullptr, "ed:cb:a9:87:65:43"},
		{"macaddr_and", "12:34:56:78:9a:bc", "ff:00:ff:00:ff:0f", "12:00:56:00:9a:0c"},
		{"macaddr_or", "12:34:56:78:9a:bc", "ff:00:ff:00:ff:0f", "ff:34:ff:78:ff:bf"},
	};

	for (const auto &c : cases)
	{
		Datum		r = c.b == nullptr ? call_builtin(c.fn, mac(c.a)) :
			call_builtin(c.fn, mac(c.a), mac(c.b));

		EXPECT_EQ(out_text("macaddr_out", r), c.want) << c.fn << " " << c.a;
	}
}

TEST_F(MacTest, BinaryForms)
{
	bytea	   *b = OidSendFunctionCall(builtin_oid("macaddr_send"), mac("08:00:2b:01:02:03"));

	ASSERT_EQ(VARSIZE(b) - VARHDRSZ, 6u);
	EXPECT_EQ(memcmp(VARDATA(b), "\x08\x00\x2b\x01\x02\x03", 6), 0);

	StringInfoData msg;

	initStringInfo(&msg);
	appendBinaryStringInfo(&msg, "\xfe\xdc\xba\x98\x76\x54", 6);
	EXPECT_EQ(out_text("macaddr_out", call_builtin("macaddr_recv", PointerGetDatum(&msg))),
			  "fe:dc:ba:98:76:54");

	StringInfoData shortmsg;

	initStringInfo(&shortmsg);
	appendBinaryStringInfo(&shortmsg, "\x01\x02\x03\x04\x05", 5);
	CaughtError e = catch_error([&] { call_builtin("macaddr_recv", PointerGetDatum(&shortmsg)); });

	EXPECT_EQ(error_text(e), "ERROR 08P01: no data left in message");
}

}							/* namespace */
