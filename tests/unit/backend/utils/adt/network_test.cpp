/*
 * network_test.cpp
 *	  The network address types inet and cidr: the IPv4 rules of each type
 *	  and the IPv6 parser, text output and the abbreviated network text,
 *	  binary input and output, ordering and containment, the masks, the
 *	  text renderings, bitwise and arithmetic operators, hashing of short
 *	  and long headers, the scan bounds, the scalar mapping and the
 *	  addresses of the session's connection.
 *
 * Arguments go through inet_in and cidr_in: the type names "inet_" and
 * "cidr_" make the table helpers find those routines.
 */
#include "vq_test_cluster.h"
#include "adt_test_support.h"

#include <errno.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "builtin_call.h"
#include "catalog/vq_type_oids.h"
#include "lib/stringinfo.h"
#include "libwq/libwq-be.h"
#include "utils/builtins.h"
#include "utils/inet.h"

namespace
{

// Each test calls the address routines by builtin name, and most compare their text with tables of
// expected output. Small helpers join a type name with "_in", "_out" or "_recv", run the calls
// inside catch_error and return either the printed value or the error text. Other tests go below
// the text form, to raw message bytes, header layout, the formatting functions with exact buffer
// sizes and the planner's scalar values. The last test points the global MyProcPort at a local
// structure and has to put the old pointer back.
class NetworkTest : public VqCatalogContextTest
{
};

/* Text input and output of one type: the shown text or the error. */
std::string
round_trip(const char *type, const char *text)
{
	std::string in = std::string(type) + "_in";
	std::string out = std::string(type) + "_out";
	std::string result;
	// Input and output both run inside the catch, so an error in either replaces the result.
	CaughtError e = catch_error([&] {
		Datum		v = OidInputFunctionCall(builtin_oid(in.c_str()), const_cast<char *>(text),
											 InvalidOid, -1);

		result = OidOutputFunctionCall(builtin_oid(out.c_str()), v);
	});

	return e.raised ? error_text(e) : result;
}

struct IoCase
{
	// The bare type name without an underscore, since round_trip adds "_in" and "_out" itself; the
	// tables given to run_cases use "inet_" instead.
	const char *type;
	const char *text;
	const char *expected;
};

void
run_io_cases(const std::vector<IoCase> &cases)
{
	for (const IoCase &c : cases)
		EXPECT_EQ(round_trip(c.type, c.text), c.expected) << c.type << " '" << c.text << "'";
}

std::string
syntax_error(const char *type, const char *text)
{
	// Builds the message with the input exactly as given, so spaces at either end must show up in
	// it.
	return std::string("ERROR 22P02: invalid input syntax for type ") + type + ": \"" + text + "\"";
}

TEST_F(NetworkTest, Ipv4Input)
{
	// Two octets cover 16 bits, so "10.1/16" is taken while "10.1/24" and a bare "10.1" are
	// refused below. Leading zeros do not mean octal. For cidr, the class gives a first prefix and
	// the octets written can widen it: 0x0a01 is 10.1, where 10 alone means /8 but two bytes make
	// /16. An odd last hex digit fills the high half of its byte, so 0XA is 0xA0, or 160.
	run_io_cases({
		/* inet: four octets, or fewer with a prefix that they cover */
		{"inet", "192.168.1.5", "192.168.1.5"},
		{"inet", "192.168.1.5/24", "192.168.1.5/24"},
		{"inet", "10.1/16", "10.1.0.0/16"},
		{"inet", "1.2.3.4.", "1.2.3.4"},
		{"inet", "1.2.3.4/32", "1.2.3.4"},
		{"inet", "0.0.0.0/0", "0.0.0.0/0"},
		{"inet", "010.001.0.0", "10.1.0.0"},
		/* cidr: the prefix follows from the class of the first byte */
		{"cidr", "10", "10.0.0.0/8"},
		{"cidr", "128.1", "128.1.0.0/16"},
		{"cidr", "192.168.1", "192.168.1.0/24"},
		{"cidr", "224", "224.0.0.0/4"},
		{"cidr", "240", "240.0.0.0/32"},
		{"cidr", "10.1.2.3", "10.1.2.3/32"},
		{"cidr", "0x0a01", "10.1.0.0/16"},
		{"cidr", "0XA", "160.0.0.0/16"},
		{"cidr", "10.1.0.0/16", "10.1.0.0/16"},
		{"cidr", "1.2.3.4/32", "1.2.3.4/32"},
	});
	for (const char *bad : {"10.1", "1.2.3.4/33", " 1.2.3.4", "1.2.3.4 ", "256.1.1.1", "1.2.3.4.5",
							"1.2.3.4/", "/24", "", "1.2.3.4/24x", "1..2.3", "10.1/24"})
		EXPECT_EQ(round_trip("inet", bad), syntax_error("inet", bad)) << bad;
	// cidr refuses the trailing dot that inet takes after four octets. Nine hex digits need more
	// than the four bytes of an address.
	for (const char *bad : {"1.2.3.", "0x123456789", "1.2.3.4.5", "10/33", "x10", "10.1.2.3/8/8",
							"10 ", "1.2.3.4/"})
		EXPECT_EQ(round_trip("cidr", bad), syntax_error("cidr", bad)) << bad;
	// Well-formed text with bits set to the right of the prefix gets its own message, apart from
	// the syntax error.
	EXPECT_EQ(round_trip("cidr", "192.168.1.5/24"),
			  "ERROR 22P02: invalid cidr value: \"192.168.1.5/24\"");
	// 128 is the top bit of the last byte, the 25th of the address, and so belongs to a /25. 64 is
	// the 26th bit and does not.
	EXPECT_EQ(round_trip("cidr", "10.0.0.128/25"), "10.0.0.128/25");
	EXPECT_EQ(round_trip("cidr", "10.0.0.64/25"),
			  "ERROR 22P02: invalid cidr value: \"10.0.0.64/25\"");
}

TEST_F(NetworkTest, Ipv6Input)
{
	// inet leaves out a full prefix, cidr prints it as /128. A short dotted tail is filled with
	// zero bytes, so 1.2.3 becomes 1.2.3.0.
	run_io_cases({
		{"inet", "::", "::"},
		{"cidr", "::", "::/128"},
		{"inet", "::1", "::1"},
		{"cidr", "::1", "::1/128"},
		{"inet", "1::2:3", "1::2:3"},
		{"inet", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
		{"inet", "::ffff:1.2.3.4", "::ffff:1.2.3.4"},
		{"inet", "::1.2.3", "::1.2.3.0"},
		{"inet", "::1.2.3.4/100", "::1.2.3.4/100"},
		{"inet", "ABCD::ef/64", "abcd::ef/64"},
		{"cidr", "2001:db8::/32", "2001:db8::/32"},
		{"inet", "1:2::/0", "1:2::/0"},
	});
	// A dotted tail takes four bytes, so after seven groups of two it would end at byte 18 of 16.
	// Prefixes and dotted parts with a leading zero are refused too, unlike the IPv4 octets above.
	for (const char *bad : {"1::2::3", "1:2:3:4:5:6:7:8:9", "12345::", ":1:2", "1:2:3:4:5:6:7:8:",
							"1:2:3:4:5:6:7:8:9:a", "::1/01", "::/129", "::01.2.3.4", "::1..2",
							"::1.2.3.4.5", "1:2:3:4:5:6:7::8:9", ":", "::g", "::1/", "::1 ",
							"1:2:3:4:5:6:7:1.2.3.4"})
		EXPECT_EQ(round_trip("inet", bad), syntax_error("inet", bad)) << bad;
	// The last group lies beyond the first 64 bits, so the cidr rule applies to IPv6 as well.
	EXPECT_EQ(round_trip("cidr", "1::1/64"), "ERROR 22P02: invalid cidr value: \"1::1/64\"");
}

TEST_F(NetworkTest, AbbreviatedText)
{
	struct Case
	{
		const char *type;
		const char *value;
		const char *expected;
	};
	// cidr_abbrev prints the bytes the prefix reaches: 12 bits reach into the second byte and give
	// 172.16, 25 bits need all four. For IPv6 the longest run of zero groups is collapsed, so
	// 0:0:5:0:1:0:0:0 loses its last three and keeps its first two. A single zero group is
	// collapsed as well.
	const std::vector<Case> cases = {
		{"cidr_", "10.0.0.0/8", "10/8"},
		{"cidr_", "10.1.0.0/16", "10.1/16"},
		{"cidr_", "172.16.0.0/12", "172.16/12"},
		{"cidr_", "192.168.1.0/24", "192.168.1/24"},
		{"cidr_", "0.0.0.0/0", "0/0"},
		{"cidr_", "10.0.0.128/25", "10.0.0.128/25"},
		{"cidr_", "2001:db8::/32", "2001:db8/32"},
		{"cidr_", "::/0", "::/0"},
		{"cidr_", "1:0:2:3:4:5:6:7/128", "1::2:3:4:5:6:7/128"},
		{"cidr_", "::ffff:1.2.3.4/128", "::ffff:1.2.3.4/128"},
		{"cidr_", "::1.2.3.4/128", "::1.2.3.4/128"},
		{"cidr_", "0:0:5:0:1:0:0:0/128", "0:0:5:0:1::/128"},
		{"cidr_", "1::/16", "1::/16"},
		{"cidr_", "::1:0:0/120", "::1:0:0/120"},
		{"cidr_", "::ffff:1.2.3.0/120", "::ffff:1.2.3/120"},
		/* the inet form is the ordinary output */
		{"inet_", "10.1.2.3/32", "10.1.2.3"},
		{"inet_", "10.1.0.0/16", "10.1.0.0/16"},
	};

	for (const Case &c : cases)
	{
		// The value's type picks the routine, so one table covers both abbreviations.
		const char *fn = std::string(c.type) == "cidr_" ? "cidr_abbrev" : "inet_abbrev";

		EXPECT_EQ(call_text(fn, {{c.type, c.value}}, "text"), c.expected) << c.value;
	}
}

TEST_F(NetworkTest, FormattingLimits)
{
	// All bits set gives the longest possible text for each family, which is what the size limits
	// have to hold.
	const unsigned char v4[4] = {255, 255, 255, 255};
	const unsigned char v6[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
								  0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
	char		buf[64];

	/* IPv4 keeps a fixed reserve: room for "/32" and one byte more before the suffix */
	ASSERT_NE(inet_cidr_ntop(VQSQL_INET_IPV4, v4, 32, buf, 20), nullptr);
	EXPECT_STREQ(buf, "255.255.255.255/32");
	// errno is cleared before each failing call, so that a value left by an earlier one cannot
	// satisfy the check.
	errno = 0;
	EXPECT_EQ(inet_cidr_ntop(VQSQL_INET_IPV4, v4, 32, buf, 19), nullptr);
	EXPECT_EQ(errno, EMSGSIZE);
	// IPv6 is measured exactly: 39 characters of address, 4 of "/128" and the terminator make 44,
	// and 43 is one too few.
	ASSERT_NE(inet_cidr_ntop(VQSQL_INET_IPV6, v6, 128, buf, 44), nullptr);
	EXPECT_STREQ(buf, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff/128");
	errno = 0;
	EXPECT_EQ(inet_cidr_ntop(VQSQL_INET_IPV6, v6, 128, buf, 43), nullptr);
	EXPECT_EQ(errno, EMSGSIZE);
	errno = 0;
	// The buffer is ample here, so the failure comes from the prefix, one more than the 32 bits of
	// the address.
	EXPECT_EQ(inet_cidr_ntop(VQSQL_INET_IPV4, v4, 33, buf, sizeof(buf)), nullptr);
	EXPECT_EQ(errno, EINVAL);
	errno = 0;
	EXPECT_EQ(inet_cidr_ntop(VQSQL_INET_IPV6, v6, 129, buf, sizeof(buf)), nullptr);
	EXPECT_EQ(errno, EINVAL);
	errno = 0;
	// 4 is neither of the two family codes, which are 2 and 3 in the binary form tested further
	// down.
	EXPECT_EQ(inet_cidr_ntop(4, v4, 8, buf, sizeof(buf)), nullptr);
	EXPECT_EQ(errno, EAFNOSUPPORT);

	unsigned char addr[16];

	errno = 0;
	EXPECT_EQ(vq_inet_net_pton(4, "1.2.3.4", addr, -1), -1);
	EXPECT_EQ(errno, EAFNOSUPPORT);
	errno = 0;
	// An IPv6 address needs 16 bytes and the caller offers 8, so the parser must refuse before it
	// writes past them.
	EXPECT_EQ(vq_inet_net_pton(VQSQL_INET_IPV6, "::1", addr, 8), -1);
	EXPECT_EQ(errno, EMSGSIZE);
	// The size argument also selects the rules. With a real size the cidr rules apply, and three
	// octets imply /24; with -1 the inet rules apply, and three octets without a prefix are an
	// error.
	EXPECT_EQ(vq_inet_net_pton(VQSQL_INET_IPV4, "10.1.2", addr, 4), 24);
	EXPECT_EQ(vq_inet_net_pton(VQSQL_INET_IPV4, "10.1.2", addr, -1), -1);
	EXPECT_EQ(inet_address_size(VQSQL_INET_IPV4), 4);
	EXPECT_EQ(inet_address_size(VQSQL_INET_IPV6), 16);
	// An unknown family has size 0, not an error.
	EXPECT_EQ(inet_address_size(4), 0);
}

std::string
hex_of(bytea *b)
{
	static const char digits[] = "0123456789abcdef";
	std::string s;

	// VARSIZE and VARDATA assume the 4-byte header, so the value must not be in the short form.
	for (size_t i = 0; i < VARSIZE(b) - VARHDRSZ; i++)
	{
		// The cast matters: where char is signed, a byte of 0x80 or more would shift to a negative
		// index into digits.
		unsigned char c = static_cast<unsigned char>(VARDATA(b)[i]);

		s += digits[c >> 4];
		s += digits[c & 15];
	}
	return s;
}

/* Binary input of the bytes; the value's text output or the error. */
std::string
receive(const char *type, const std::vector<int> &bytes)
{
	std::string recv = std::string(type) + "_recv";
	std::string out = std::string(type) + "_out";
	std::string result;
	CaughtError e = catch_error([&] {
		StringInfoData msg;

		initStringInfo(&msg);
		// The bytes are appended one at a time because a message may hold zeros, at which a string
		// append would stop.
		for (int b : bytes)
			appendStringInfoChar(&msg, static_cast<char>(b));

		Datum		v = OidReceiveFunctionCall(builtin_oid(recv.c_str()), &msg, InvalidOid, -1);

		result = OidOutputFunctionCall(builtin_oid(out.c_str()), v);
	});

	return e.raised ? error_text(e) : result;
}

TEST_F(NetworkTest, BinaryInputOutput)
{
	Datum		v4 = type_input("cidr_", "10.1.0.0/16");
	Datum		v6 = type_input("inet_", "::1/64");

	// Four leading bytes, then the address: family 02, prefix 0x10 = 16, the cidr flag 01 and
	// length 04, followed by 10.1.0.0.
	EXPECT_EQ(hex_of(OidSendFunctionCall(builtin_oid("cidr_send"), v4)), "021001040a010000");
	// Family 03, prefix 0x40 = 64, flag 00 for inet and length 0x10 = 16, then the sixteen address
	// bytes.
	EXPECT_EQ(hex_of(OidSendFunctionCall(builtin_oid("inet_send"), v6)),
			  "0340001000000000000000000000000000000001");

	struct Case
	{
		const char *type;
		std::vector<int> bytes;
		const char *expected;
	};
	// The bad rows each break one rule of that layout: a family other than 2 or 3, a prefix above
	// 32, a length that does not fit the family, and a cidr value with bits set beyond its prefix.
	const std::vector<Case> cases = {
		{"inet", {2, 24, 0, 4, 192, 168, 1, 5}, "192.168.1.5/24"},
		{"cidr", {2, 16, 1, 4, 10, 1, 0, 0}, "10.1.0.0/16"},
		{"inet", {3, 128, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
		{"inet", {4, 32, 0, 4, 1, 2, 3, 4},
		 "ERROR 22P03: invalid address family in external \"inet\" value"},
		{"cidr", {2, 33, 0, 4, 1, 2, 3, 4}, "ERROR 22P03: invalid bits in external \"cidr\" value"},
		{"inet", {2, 32, 0, 16, 1, 2, 3, 4},
		 "ERROR 22P03: invalid length in external \"inet\" value"},
		{"cidr", {2, 24, 1, 4, 192, 168, 1, 5}, "ERROR 22P03: invalid external \"cidr\" value"},
	};

	for (const Case &c : cases)
		EXPECT_EQ(receive(c.type, c.bytes), c.expected) << c.type;
}

TEST_F(NetworkTest, OrderingAndContainment)
{
	/* ascending: shorter prefixes first among equal leading bits, IPv4 before IPv6 */
	const std::vector<const char *> order = {"10.0.0.0/8",		"10.1.2.3/8",	  "10.0.0.0/16",
											 "10.0.0.1/16",		"10.1.0.0/16",	  "10.1.2.3/16",
											 "192.168.1.0/24", "192.168.1.5/32", "::/0",
											 "::1"};

	// Tries each pair in both directions and each value against itself, so a comparison that is
	// not antisymmetric shows up.
	for (size_t i = 0; i < order.size(); i++)
		for (size_t j = 0; j < order.size(); j++)
		{
			std::string got;

			// The letters are collected in the order <, <=, =, <>, > and >=, so "ttftff" means
			// less, "fttfft" equal and "fffttt" greater.
			for (const char *fn : {"network_lt", "network_le", "network_eq", "network_ne",
								   "network_gt", "network_ge"})
				got += call_text(fn, {{"inet_", order[i]}, {"inet_", order[j]}}, "bool");
			EXPECT_EQ(got, i < j ? "ttftff" : i == j ? "fttfft" : "fffttt")
				<< order[i] << " " << order[j];
		}

	run_cases({
		{"network_cmp", {{"inet_", "10.1.2.3/8"}, {"inet_", "10.1.2.3/8"}}, "int4", "0"},
		{"network_sub", {{"inet_", "192.168.1.5"}, {"inet_", "192.168.1.0/24"}}, "bool", "t"},
		{"network_subeq", {{"inet_", "192.168.1.5"}, {"inet_", "192.168.1.0/24"}}, "bool", "t"},
		{"network_sub", {{"inet_", "192.168.1.0/24"}, {"inet_", "192.168.1.0/24"}}, "bool", "f"},
		{"network_subeq", {{"inet_", "192.168.1.0/24"}, {"inet_", "192.168.1.0/24"}}, "bool", "t"},
		{"network_sub", {{"inet_", "192.168.2.5"}, {"inet_", "192.168.1.0/24"}}, "bool", "f"},
		{"network_sub", {{"inet_", "10.0.0.0/9"}, {"inet_", "10.128.0.0/9"}}, "bool", "f"},
		{"network_sup", {{"inet_", "192.168.1.0/24"}, {"inet_", "192.168.1.5"}}, "bool", "t"},
		{"network_supeq", {{"inet_", "192.168.1.0/24"}, {"inet_", "192.168.1.0/24"}}, "bool", "t"},
		{"network_sup", {{"inet_", "192.168.1.0/24"}, {"inet_", "192.168.1.0/24"}}, "bool", "f"},
		{"network_sup", {{"inet_", "192.168.1.5"}, {"inet_", "192.168.1.0/24"}}, "bool", "f"},
		{"network_sub", {{"inet_", "1::1"}, {"inet_", "1::/16"}}, "bool", "t"},
	});
	/* a /0 IPv4 network contains no IPv6 address, nor the other way round */
	for (const char *fn : {"network_sub", "network_subeq", "network_sup", "network_supeq"})
	{
		// With a prefix of 0 there are no bits left to compare, so the family test alone keeps the
		// two apart.
		EXPECT_EQ(call_text(fn, {{"inet_", "0.0.0.0/0"}, {"inet_", "::/0"}}, "bool"), "f") << fn;
		EXPECT_EQ(call_text(fn, {{"inet_", "::/0"}, {"inet_", "0.0.0.0/0"}}, "bool"), "f") << fn;
	}
}

TEST_F(NetworkTest, MasksAndPrefixes)
{
	// A prefix that ends inside a byte splits it: for /20 the third byte keeps its high four bits,
	// so 255 becomes 240, and for a /12 broadcast the low four bits of the second byte are set,
	// giving 15. inet_set_masklen leaves the address alone, while cidr_set_masklen clears the bits
	// the new prefix no longer covers. A length of -1 means the full 32 or 128 bits; other
	// negative lengths are errors.
	run_cases({
		{"network_broadcast", {{"inet_", "192.168.1.5/24"}}, "inet_", "192.168.1.255/24"},
		{"network_broadcast", {{"inet_", "10.0.0.0/0"}}, "inet_", "255.255.255.255/0"},
		{"network_broadcast", {{"inet_", "10.0.0.0/12"}}, "inet_", "10.15.255.255/12"},
		{"network_network", {{"inet_", "192.168.1.5/24"}}, "inet_", "192.168.1.0/24"},
		{"network_network", {{"inet_", "192.168.255.5/20"}}, "inet_", "192.168.240.0/20"},
		{"network_netmask", {{"inet_", "192.168.1.5/20"}}, "inet_", "255.255.240.0"},
		{"network_netmask", {{"inet_", "1::/20"}}, "inet_", "ffff:f000::"},
		{"network_hostmask", {{"inet_", "192.168.1.5/20"}}, "inet_", "0.0.15.255"},
		{"network_hostmask", {{"inet_", "1.2.3.4"}}, "inet_", "0.0.0.0"},
		{"network_hostmask", {{"inet_", "1::/68"}}, "inet_", "::fff:ffff:ffff:ffff"},
		{"network_masklen", {{"inet_", "10.1/16"}}, "int4", "16"},
		{"network_family", {{"inet_", "10.1/16"}}, "int4", "4"},
		{"network_family", {{"inet_", "::1"}}, "int4", "6"},
		{"inet_set_masklen", {{"inet_", "10.1.2.3/8"}, {"int4", "16"}}, "inet_", "10.1.2.3/16"},
		{"cidr_set_masklen", {{"cidr_", "10.1.2.3/32"}, {"int4", "16"}}, "cidr_", "10.1.0.0/16"},
		{"cidr_set_masklen", {{"cidr_", "10.1.2.0/24"}, {"int4", "20"}}, "cidr_", "10.1.0.0/20"},
		{"inet_set_masklen", {{"inet_", "10.1.2.3/8"}, {"int4", "-1"}}, "inet_", "10.1.2.3"},
		{"cidr_set_masklen", {{"cidr_", "10.0.0.0/8"}, {"int4", "-1"}}, "cidr_", "10.0.0.0/32"},
		{"inet_set_masklen", {{"inet_", "::1"}, {"int4", "-1"}}, "inet_", "::1"},
		{"inet_set_masklen", {{"inet_", "10.1.2.3/8"}, {"int4", "33"}}, "inet_",
		 "ERROR 22023: invalid mask length: 33"},
		{"cidr_set_masklen", {{"cidr_", "10.0.0.0/8"}, {"int4", "-2"}}, "cidr_",
		 "ERROR 22023: invalid mask length: -2"},
		{"inet_set_masklen", {{"inet_", "::1"}, {"int4", "129"}}, "inet_",
		 "ERROR 22023: invalid mask length: 129"},
		{"inet_to_cidr", {{"inet_", "192.168.1.5/20"}}, "cidr_", "192.168.0.0/20"},
		{"inet_to_cidr", {{"inet_", "1:2:3:4::5/33"}}, "cidr_", "1:2::/33"},
		{"inet_to_cidr", {{"inet_", "1.2.3.4"}}, "cidr_", "1.2.3.4/32"},
	});
}

TEST_F(NetworkTest, TextRenderings)
{
	// network_host drops the prefix, and network_show prints it even where the ordinary output
	// would leave it out.
	run_cases({
		{"network_host", {{"inet_", "10.1.2.3/8"}}, "text", "10.1.2.3"},
		{"network_host", {{"inet_", "::1/64"}}, "text", "::1"},
		{"network_show", {{"inet_", "10.1.2.3"}}, "text", "10.1.2.3/32"},
		{"network_show", {{"inet_", "10.1.2.3/8"}}, "text", "10.1.2.3/8"},
		{"network_show", {{"inet_", "::1"}}, "text", "::1/128"},
	});
}

TEST_F(NetworkTest, BitwiseAndArithmetic)
{
	run_cases({
		{"inetnot", {{"inet_", "192.168.1.5/24"}}, "inet_", "63.87.254.250/24"},
		{"inetnot", {{"inet_", "::"}}, "inet_", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
		{"inetand", {{"inet_", "192.168.1.5/24"}, {"inet_", "0.0.255.255/8"}}, "inet_",
		 "0.0.1.5/24"},
		{"inetor", {{"inet_", "192.168.1.5/8"}, {"inet_", "0.0.255.0/16"}}, "inet_",
		 "192.168.255.5/16"},
		{"inetand", {{"inet_", "1.2.3.4"}, {"inet_", "::1"}}, "inet_",
		 "ERROR 22023: cannot AND inet values of different sizes"},
		{"inetor", {{"inet_", "1.2.3.4"}, {"inet_", "::1"}}, "inet_",
		 "ERROR 22023: cannot OR inet values of different sizes"},
		{"inetpl", {{"inet_", "10.0.0.255/24"}, {"int8", "1"}}, "inet_", "10.0.1.0/24"},
		{"inetpl", {{"inet_", "10.0.0.1"}, {"int8", "-2"}}, "inet_", "9.255.255.255"},
		{"inetpl", {{"inet_", "0.0.0.0"}, {"int8", "4294967295"}}, "inet_", "255.255.255.255"},
		{"inetpl", {{"inet_", "255.255.255.255"}, {"int8", "1"}}, "inet_",
		 "ERROR 22003: result is out of range"},
		{"inetpl", {{"inet_", "0.0.0.0"}, {"int8", "4294967296"}}, "inet_",
		 "ERROR 22003: result is out of range"},
		{"inetpl", {{"inet_", "::ffff:ffff:ffff:ffff"}, {"int8", "1"}}, "inet_", "0:0:0:1::"},
		{"inetmi_int8", {{"inet_", "0.0.0.0"}, {"int8", "1"}}, "inet_",
		 "ERROR 22003: result is out of range"},
		{"inetmi_int8", {{"inet_", "10.0.1.0"}, {"int8", "1"}}, "inet_", "10.0.0.255"},
		{"inetmi_int8", {{"inet_", "255.255.255.255"}, {"int8", "-9223372036854775808"}}, "inet_",
		 "ERROR 22003: result is out of range"},
		/* subtracting the smallest int8 adds 2^63 */
		{"inetmi_int8", {{"inet_", "::"}, {"int8", "-9223372036854775808"}}, "inet_",
		 "::8000:0:0:0"},
		{"inetmi_int8", {{"inet_", "::8000:0:0:0"}, {"int8", "-9223372036854775808"}}, "inet_",
		 "0:0:0:1::"},
		{"inetmi_int8", {{"inet_", "ffff:ffff:ffff:ffff:8000::"}, {"int8", "-9223372036854775808"}},
		 "inet_", "ERROR 22003: result is out of range"},
		{"inetmi", {{"inet_", "10.0.0.5"}, {"inet_", "10.0.0.10"}}, "int8", "-5"},
		{"inetmi", {{"inet_", "10.0.0.10/8"}, {"inet_", "10.0.0.5/24"}}, "int8", "5"},
		{"inetmi", {{"inet_", "255.255.255.255"}, {"inet_", "0.0.0.0"}}, "int8", "4294967295"},
		{"inetmi", {{"inet_", "0.0.0.0"}, {"inet_", "255.255.255.255"}}, "int8", "-4294967295"},
		{"inetmi", {{"inet_", "::1:0:0:0:0"}, {"inet_", "::"}}, "int8",
		 "ERROR 22003: result is out of range"},
		{"inetmi", {{"inet_", "::7fff:ffff:ffff:ffff"}, {"inet_", "::"}}, "int8",
		 "9223372036854775807"},
		{"inetmi", {{"inet_", "::"}, {"inet_", "::8000:0:0:0"}}, "int8", "-9223372036854775808"},
		{"inetmi", {{"inet_", "::"}, {"inet_", "::8000:0:0:1"}}, "int8",
		 "ERROR 22003: result is out of range"},
		{"inetmi", {{"inet_", "1.2.3.4"}, {"inet_", "::1"}}, "int8",
		 "ERROR 22023: cannot subtract inet values of different sizes"},
	});
}

/* The value's payload behind a 1-byte header, as a packed tuple holds it. */
Datum
short_header_copy(Datum v)
{
	struct varlena *src = reinterpret_cast<struct varlena *>(DatumGetPointer(v));
	// The payload length without the 4-byte header, which the source must still have.
	size_t		len = VARSIZE(src) - VARHDRSZ;
	char	   *s = static_cast<char *>(palloc(len + 1));

	// The size stored in a short header counts the header byte itself. This form can describe at
	// most 127 bytes, far more than an address needs.
	SET_VARSIZE_1B(s, len + 1);
	memcpy(s + 1, VARDATA(src), len);
	return PointerGetDatum(s);
}

TEST_F(NetworkTest, HashAndShortHeaders)
{
	Datum		a = type_input("inet_", "10.1.2.3/16");
	Datum		b = type_input("inet_", "10.1.2.3/24");
	Datum		c = type_input("inet_", "1::2/64");
	Oid			hash = builtin_oid("hashinet");

	// The same address with different prefixes: the prefix takes part in the hash, as it does in
	// equality.
	EXPECT_NE(OidFunctionCall1(hash, a), OidFunctionCall1(hash, b));
	// One value of each family, since their payloads differ in length.
	for (Datum v : {a, c})
	{
		Datum		s = short_header_copy(v);

		// Equal values must hash alike whichever header they carry, or a hash lookup would miss a
		// value read from a packed tuple.
		EXPECT_EQ(OidFunctionCall1(hash, v), OidFunctionCall1(hash, s));
		// One side is made a std::string so that the characters are compared and not the two
		// pointers.
		EXPECT_EQ(std::string(OidOutputFunctionCall(builtin_oid("inet_out"), s)),
				  OidOutputFunctionCall(builtin_oid("inet_out"), v));
		EXPECT_EQ(DatumGetInt32(OidFunctionCall2(builtin_oid("network_cmp"), s, v)), 0);

		/* inet_to_cidr keeps the header form it was given */
		Datum		cidr = OidFunctionCall1(builtin_oid("inet_to_cidr"), s);

		EXPECT_TRUE(VARATT_IS_SHORT(DatumGetPointer(cidr)));
		EXPECT_EQ(std::string(OidOutputFunctionCall(builtin_oid("cidr_out"), cidr)),
				  OidOutputFunctionCall(builtin_oid("cidr_out"),
										OidFunctionCall1(builtin_oid("inet_to_cidr"), v)));
	}
	// 4 bytes of header, 2 for family and prefix, and the address: 10 in all for IPv4 and 22 for
	// IPv6, with no padding.
	EXPECT_EQ(VARSIZE(DatumGetPointer(a)), 10u);
	EXPECT_EQ(VARSIZE(DatumGetPointer(c)), 22u);
}

TEST_F(NetworkTest, ScanBoundsAndScalar)
{
	Datum		v = type_input("inet_", "192.168.1.5/20");

	// The lower bound is the network with its own prefix, which sorts before longer prefixes in
	// it. The upper bound below has its host bits set and the full prefix of 32, so it sorts last
	// in the network.
	EXPECT_STREQ(OidOutputFunctionCall(builtin_oid("inet_out"), network_scan_first(v)),
			  "192.168.0.0/20");
	EXPECT_STREQ(OidOutputFunctionCall(builtin_oid("inet_out"), network_scan_last(v)),
			  "192.168.15.255");

	// The family code, 2, stands in front of the four address bytes as the most significant digit
	// in base 256, so IPv4 values stay below IPv6 ones that use the same number of bytes or more.
	EXPECT_DOUBLE_EQ(convert_network_to_scalar(type_input("inet_", "1.2.3.4"), type_oid::inet),
					 ((2.0 * 256 + 1) * 256 + 2) * 256 * 256 + 3 * 256 + 4);
	/* IPv6 takes the family and the first five bytes only */
	EXPECT_DOUBLE_EQ(convert_network_to_scalar(type_input("cidr_", "102:304:5ff::/48"), type_oid::cidr),
					 convert_network_to_scalar(type_input("cidr_", "102:304:500::/40"), type_oid::cidr));
	// With five zero bytes just the family is left: 3 * 256^5, where 256^5 is 1099511627776.
	EXPECT_DOUBLE_EQ(convert_network_to_scalar(type_input("cidr_", "::/0"), type_oid::cidr), 3.0 * 1099511627776.0);

	const unsigned char mac[6] = {1, 2, 3, 4, 5, 6};

	// The Datum points straight at six raw bytes with no header. The first three are weighted by
	// 2^24 and added to the last three.
	EXPECT_DOUBLE_EQ(convert_network_to_scalar(PointerGetDatum(mac), 829),
					 (65536.0 + 2 * 256 + 3) * 16777216.0 + (4 * 65536.0 + 5 * 256 + 6));

	// A type the function does not handle raises an error, so no made-up number can come back.
	CaughtError e = catch_error([&] { convert_network_to_scalar(v, 23); });

	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.message, "unsupported type: 23");

	// Arrays, not pointers to literals, because clean_ipv6_addr shortens the text in place.
	char		zoned[] = "fe80::1%eth0";
	char		plain[] = "10.0.0.1%x";

	// The family decides: the IPv6 text is cut at the percent sign, the IPv4 one is left as it is.
	clean_ipv6_addr(AF_INET6, zoned);
	clean_ipv6_addr(AF_INET, plain);
	EXPECT_STREQ(zoned, "fe80::1");
	EXPECT_STREQ(plain, "10.0.0.1%x");
}


/* The four functions' texts in the order client address, client port, server address, server port. */
std::string
connection_texts()
{
	std::string result;

	for (const char *fn : {"inet_client_addr", "inet_client_port", "inet_server_addr", "inet_server_port"})
	{
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;

		fmgr_info(builtin_oid(fn), &flinfo);
		// The frame is set up by hand because these functions can return NULL, and that is
		// reported in frame.isnull.
		InitFunctionCallFrame(&frame, &flinfo, 0, InvalidOid, nullptr, nullptr);

		Datum		value = FunctionCallInvoke(&frame);
		// Ports come back as int4 and addresses as inet; the function's name tells which way the
		// Datum has to be read.
		const bool	is_port = strstr(fn, "port") != nullptr;

		if (!result.empty())
			result += " ";
		// isnull is looked at first, since the Datum means nothing when it is set.
		result += frame.isnull ? "NULL" : is_port ? std::to_string(DatumGetInt32(value))
			: std::string(DatumGetCString(call_builtin("inet_out", value)));
	}
	return result;
}

TEST_F(NetworkTest, ConnectionAddresses)
{
	// Zeroed, so the fields the test does not fill have a known content.
	Port		port{};
	Port	   *saved = MyProcPort;

	// A backend without a client connection has no port structure, and the four functions must
	// then answer NULL instead of following the pointer.
	MyProcPort = nullptr;
	EXPECT_EQ(connection_texts(), "NULL NULL NULL NULL");

	// The address storage is filled through the structure of each family. Client and server get
	// different families, so a mix-up of the two would show in the result.
	auto	   *peer = reinterpret_cast<sockaddr_in *>(&port.peer_address.addr);
	auto	   *local = reinterpret_cast<sockaddr_in6 *>(&port.local_address.addr);

	peer->sin_family = AF_INET;
	// The port is stored in network byte order, and the expected text shows it converted back.
	peer->sin_port = htons(40001);
	inet_pton(AF_INET, "192.0.2.7", &peer->sin_addr);
	// The length must match the family's structure, as it tells how much of the storage is in use.
	port.peer_address.salen = sizeof(sockaddr_in);
	/* a link-local server address with its zone, which an inet value does not keep */
	local->sin6_family = AF_INET6;
	local->sin6_port = htons(5433);
	inet_pton(AF_INET6, "fe80::1", &local->sin6_addr);
	local->sin6_scope_id = 1;
	port.local_address.salen = sizeof(sockaddr_in6);
	MyProcPort = &port;
	EXPECT_EQ(connection_texts(), "192.0.2.7 40001 fe80::1 5433");

	/* a Unix-domain connection has no address of either kind */
	port.peer_address.addr.ss_family = AF_UNIX;
	// Only the family changes. The old address bytes and ports are still there, so the NULLs must
	// follow from the family alone.
	port.local_address.addr.ss_family = AF_UNIX;
	EXPECT_EQ(connection_texts(), "NULL NULL NULL NULL");
	// The structure is local to this test; without this line the global would point at a dead
	// stack frame. The checks above are EXPECTs, so a failed one still gets here.
	MyProcPort = saved;
}

}							/* namespace */
