/*
 * netaddr_test.cpp
 *	  Network address routines: dotted-text parsing, address text with
 *	  prefixes, the resolver entry points and their texts, the fallback
 *	  resolver, and the blocking switch of sockets.
 *
 * Input addresses for the IPv6 cases come from the C library's inet_pton,
 * and the C library's inet_ntop serves as a reference for the compressed
 * IPv6 form, which both follow.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <random>
#include <string>

#include "port/vq_getaddrinfo.h"
#include "port/vq_inet.h"

namespace
{

// Checks the address parsers and formatters and both resolvers, mostly by running tables of inputs
// through one call and comparing text, so that an expected failure is just another string. The
// platform resolver and the fallback resolver are each exercised in both directions: a host and
// service become a socket address, and that address is turned back into text. Every address list
// obtained goes back to the free routine of the resolver that made it. Name lookups for localhost
// depend on the system's host database, so that test skips itself when there is no IPv4 entry. The
// last test switches one end of a socket pair between non-blocking and blocking mode.
std::string
dotted(const struct in_addr &a)
{
	char		buf[INET_ADDRSTRLEN];

	// The pointer returned is buf itself; the conversion to std::string copies the text before buf
	// goes out of scope.
	return inet_ntop(AF_INET, &a, buf, sizeof(buf));
}

TEST(InetAton, BsdForms)
{
	struct Case
	{
		const char *text;
		const char *address;	/* null when the text is invalid */
	};
	const Case	cases[] = {
		{"127.0.0.1", "127.0.0.1"},
		{"127.1", "127.0.0.1"},
		{"0x7f.1", "127.0.0.1"},
		{"0X7F.0.0.1", "127.0.0.1"},
		{"010.1", "8.0.0.1"},			/* octal */
		{"09.1", "9.0.0.1"},			/* 8 and 9 still count in an octal part */
		{"1.2.65535", "1.2.255.255"},
		{"1.16777215", "1.255.255.255"},
		{"4294967295", "255.255.255.255"},
		{"0xffffffff", "255.255.255.255"},
		{"", "0.0.0.0"},				/* empty parts count as 0 */
		{"1..2", "1.0.0.2"},
		{"0x", "0.0.0.0"},
		{"10.0.0.1 ", "10.0.0.1"},		/* trailing white space ends the number */
		{"10.0.0.1\tjunk", "10.0.0.1"},
		{"1.2.3.256", nullptr},
		{"256.1.2.3", nullptr},
		{"1.2.65536", nullptr},
		{"1.16777216", nullptr},
		{"4294967296", nullptr},
		{"99999999999999999999999", nullptr},	/* never wraps into range */
		{"1.2.3.4.5", nullptr},
		{"1.2.3.4x", nullptr},
		{"1.2.3.", "1.2.3.0"},
		{"1.2.3.4.", nullptr},			/* a fifth, empty part */
		{"0x1g", nullptr},
		{"a.b.c.d", nullptr},
		{" 1.2.3.4", "0.0.0.0"},		/* an empty part, then white space */
		{"-1", nullptr},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.text);
		struct in_addr addr;

		// A recognisable pattern, so that the invalid rows can show that a failed parse leaves the
		// caller's address untouched.
		addr.s_addr = 0xdeadbeef;
		int			valid = vq_inet_aton(c.text, &addr);

		// A null result pointer asks for validation only and must give the same verdict as the
		// call that stores.
		EXPECT_EQ(vq_inet_aton(c.text, nullptr), valid);
		if (c.address)
		{
			EXPECT_EQ(valid, 1);
			EXPECT_EQ(dotted(addr), c.address);
		}
		else
		{
			EXPECT_EQ(valid, 0);
			EXPECT_EQ(addr.s_addr, 0xdeadbeef);
		}
	}
}

/* Formats with a buffer of the given size; "errno N" on failure. */
std::string
ntop(int af, const void *src, int bits, size_t size = 64)
{
	// The filler makes stale bytes visible in a mismatch. A size of 0 still passes a valid
	// pointer, because std::string keeps a terminator of its own.
	std::string buf(size, '#');

	// Cleared first, so that an error reported below comes from this call and not from an earlier
	// one.
	errno = 0;
	char	   *r = vq_inet_net_ntop(af, src, bits, buf.data(), size);

	if (r == nullptr)
		return "errno " + std::to_string(errno);
	// On success the routine must return the start of the caller's buffer, not the end of the text
	// or storage of its own.
	EXPECT_EQ(r, buf.data());
	// Copies only up to the terminator, which drops the remaining filler.
	return std::string(r);
}

std::string
err(int e)
{
	// Must spell errors exactly as ntop does, since the tables compare the two as strings.
	return "errno " + std::to_string(e);
}

TEST(InetNetNtop, IPv4)
{
	struct Case
	{
		const char *address;
		int			bits;
		size_t		size;
		std::string expected;
	};
	const Case	cases[] = {
		{"10.1.0.0", 16, 64, "10.1.0.0/16"},
		{"10.1.0.0", 32, 64, "10.1.0.0"},
		{"0.0.0.0", 0, 64, "0.0.0.0/0"},
		{"255.255.255.255", 32, 64, "255.255.255.255"},
		{"10.1.0.0", 33, 64, err(EINVAL)},
		{"10.1.0.0", -1, 64, err(EINVAL)},
		/* Room: 6 bytes before each octet, 5 before the prefix. */
		{"1.2.3.4", 24, 12, "1.2.3.4/24"},
		{"1.2.3.4", 24, 11, err(EMSGSIZE)},
		{"1.2.3.4", 32, 12, "1.2.3.4"},
		{"1.2.3.4", 32, 11, err(EMSGSIZE)},
		{"255.255.255.255", 32, 18, "255.255.255.255"},
		{"255.255.255.255", 32, 17, err(EMSGSIZE)},
		{"1.2.3.4", 32, 0, err(EMSGSIZE)},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.address << "/" << c.bits << " in " << c.size);
		struct in_addr a;

		ASSERT_EQ(inet_pton(AF_INET, c.address, &a), 1);
		EXPECT_EQ(ntop(AF_INET, &a, c.bits, c.size), c.expected);
	}

	// Sixteen bytes cover either address size, so these calls can fail only because of the family.
	unsigned char any[16] = {};

	EXPECT_EQ(ntop(AF_UNIX, any, 0), err(EAFNOSUPPORT));
	EXPECT_EQ(ntop(VQSQL_AF_INET6 + 1, any, 0), err(EAFNOSUPPORT));
}

TEST(InetNetNtop, IPv6)
{
	struct Case
	{
		const char *address;
		int			bits;
		const char *expected;
	};
	// The longest run of zero words becomes "::", and the first one wins a tie. 0:0:1:0:0:0:1:0
	// has runs of two, three and one; the run of three is replaced, giving 0:0:1::1:0. A prefix of
	// 128 is not written, and -1 is accepted here with the same effect, whereas the IPv4 table
	// expects EINVAL for -1.
	const Case	cases[] = {
		{"2001:db8:0:0:1:0:0:1", 128, "2001:db8::1:0:0:1"},	/* first of equal runs */
		{"0:0:1:0:0:0:1:0", 128, "0:0:1::1:0"},	/* the longer run wins */
		{"::1", 128, "::1"},
		{"::", 128, "::"},
		{"1::", 128, "1::"},
		{"1:0:0:0:0:0:0:2", 128, "1::2"},
		{"1:0:2:3:4:5:6:7", 128, "1:0:2:3:4:5:6:7"},	/* one zero word stays */
		{"1:2:3:4:5:6:7:8", 128, "1:2:3:4:5:6:7:8"},
		{"fe80::a:bc:def:1234", 128, "fe80::a:bc:def:1234"},
		{"::ffff:1.2.3.4", 128, "::ffff:1.2.3.4"},	/* IPv4-mapped */
		{"::1.2.3.4", 128, "::1.2.3.4"},	/* IPv4-compatible */
		{"::2", 128, "::0.0.0.2"},		/* seven zero words, last not 1 */
		{"::1:0:0", 128, "::1:0:0"},
		{"0:0:0:0:0:fffe:1.2.3.4", 128, "::fffe:102:304"},
		{"2001:db8::", 64, "2001:db8::/64"},
		{"2001:db8::", 0, "2001:db8::/0"},
		{"2001:db8::", -1, "2001:db8::"},
		{"2001:db8::", 129, nullptr},
		{"2001:db8::", -2, nullptr},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.address << "/" << c.bits);
		unsigned char a[16];

		ASSERT_EQ(inet_pton(AF_INET6, c.address, a), 1);
		// A null expectation in the table stands for a prefix length that is refused.
		std::string expected = c.expected ? c.expected : err(EINVAL);

		/* The SQL types' family code and the platform's family agree. */
		EXPECT_EQ(ntop(VQSQL_AF_INET6, a, c.bits), expected);
		EXPECT_EQ(ntop(AF_INET6, a, c.bits), expected);
	}

	/* The text is copied only when it fits with its terminator. */
	unsigned char a[16];

	ASSERT_EQ(inet_pton(AF_INET6, "2001:db8::1", a), 1);
	// The text has 14 characters, so 15 bytes are just enough and 14 must fail with EMSGSIZE.
	const std::string text = "2001:db8::1/48";

	EXPECT_EQ(ntop(AF_INET6, a, 48, text.size() + 1), text);
	EXPECT_EQ(ntop(AF_INET6, a, 48, text.size()), err(EMSGSIZE));

	/* The longest text fits the documented buffer. */
	ASSERT_EQ(inet_pton(AF_INET6, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", a), 1);
	// Uses 127 because 128 would leave the prefix out; 39 characters of address and 4 of prefix
	// make 43, within the helper's default of 64.
	EXPECT_EQ(ntop(AF_INET6, a, 127), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff/127");
}

TEST(InetNetNtop, IPv6AgreesWithTheCLibrary)
{
	/* Random addresses rich in zero runs, 0xffff and 1, against inet_ntop. */
	std::mt19937 rng(12345);
	// Zero fills four of the seven entries, so long and competing zero runs come up often. The
	// fixed seed makes every run test the same addresses, which keeps a failure repeatable.
	const unsigned choices[] = {0, 0, 0, 0, 1, 0xffff, 0x1234};

	for (int n = 0; n < 5000; n++)
	{
		unsigned char a[16];

		for (int w = 0; w < 8; w++)
		{
			unsigned	v = choices[rng() % lengthof(choices)];

			// The high byte goes first, as in network order: 0x1234 is stored as 0x12, 0x34.
			a[2 * w] = static_cast<unsigned char>(v >> 8);
			a[2 * w + 1] = static_cast<unsigned char>(v);
		}
		/*
		 * The C library writes ::w for seven leading zero words; we write the
		 * last 32 bits dotted there (unless w is 1), as the table above shows.
		 */
		bool		seven_zero = true;

		// Fourteen bytes are the first seven words; the last word is judged separately below.
		for (int i = 0; i < 14; i++)
			seven_zero = seven_zero && a[i] == 0;
		if (seven_zero && !(a[14] == 0 && a[15] <= 1))
			continue;

		char		ref[INET6_ADDRSTRLEN];

		ASSERT_NE(inet_ntop(AF_INET6, a, ref, sizeof(ref)), nullptr);
		// A fatal check, so that one disagreement ends the loop instead of being repeated for
		// thousands of addresses.
		ASSERT_EQ(ntop(AF_INET6, a, 128), ref);
	}
}

TEST(Resolver, ErrorTexts)
{
	struct Case
	{
		int			code;
		const char *text;
	};
	// Several codes share a text on purpose: EAI_NONAME and EAI_NODATA both read as an unknown
	// host. Codes without a text of their own, including 0 for success, get the general server
	// error.
	const Case	cases[] = {
		{EAI_MEMORY, "Not enough memory"},
		{EAI_BADFLAGS, "Invalid argument"},
		{EAI_SOCKTYPE, "Socket type not supported"},
		{EAI_FAMILY, "Address family not supported"},
		{EAI_SERVICE, "Class type not found"},
		{EAI_NONAME, "Unknown host"},
		{EAI_NODATA, "Unknown host"},
		{EAI_AGAIN, "Host name lookup failure"},
		{EAI_FAIL, "Unknown server error"},
		{EAI_SYSTEM, "Unknown server error"},
		{0, "Unknown server error"},
		{12345, "Unknown server error"},
	};

	for (const Case &c : cases)
		EXPECT_STREQ(vq_gai_strerror(c.code), c.text) << c.code;
}

/* Resolves numerically and turns the first address back into text. */
std::pair<std::string, std::string>
numeric_round_trip(const char *host, const char *service, int family)
{
	struct addrinfo hints;
	struct addrinfo *res = nullptr;

	// getaddrinfo requires the hint fields that are not set to be zero or null, so stack garbage
	// must not reach it.
	memset(&hints, 0, sizeof(hints));
	hints.ai_family = family;
	hints.ai_socktype = SOCK_STREAM;
	// Both flags keep the lookup away from DNS and the services database, so the result depends
	// only on the strings passed in.
	hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
	int			rc = vq_getaddrinfo(host, service, &hints, &res);

	EXPECT_EQ(rc, 0) << vq_gai_strerror(rc);
	// The fatal ASSERT macros cannot be used in a function that returns a value, so this return is
	// what keeps a null res from being dereferenced below.
	if (rc != 0)
		return {};
	EXPECT_EQ(res->ai_family, family);

	char		node[NI_MAXHOST];
	char		serv[NI_MAXSERV];

	rc = vq_getnameinfo(res->ai_addr, res->ai_addrlen, node, sizeof(node), serv, sizeof(serv),
						NI_NUMERICHOST | NI_NUMERICSERV);
	EXPECT_EQ(rc, 0) << vq_gai_strerror(rc);
	// The reverse lookup wrote into local buffers, so the list can be released before the result
	// is built.
	vq_freeaddrinfo(res);
	return {node, serv};
}

TEST(Resolver, NumericRoundTrips)
{
	EXPECT_EQ(numeric_round_trip("10.20.30.40", "5432", AF_INET),
			  std::make_pair(std::string("10.20.30.40"), std::string("5432")));
	EXPECT_EQ(numeric_round_trip("::1", "5433", AF_INET6),
			  std::make_pair(std::string("::1"), std::string("5433")));
	EXPECT_EQ(numeric_round_trip("2001:db8::7", "1", AF_INET6),
			  std::make_pair(std::string("2001:db8::7"), std::string("1")));

	/* An IPv6 address resolved by the platform formats through its family. */
	struct addrinfo hints;
	struct addrinfo *res = nullptr;

	memset(&hints, 0, sizeof(hints));
	// The family stays 0, which is AF_UNSPEC, so the text of the address alone must select
	// AF_INET6.
	hints.ai_flags = AI_NUMERICHOST;
	ASSERT_EQ(vq_getaddrinfo("fe80::1:2", nullptr, &hints, &res), 0);
	ASSERT_EQ(res->ai_family, AF_INET6);
	char		buf[64];
	auto	   *sin6 = reinterpret_cast<struct sockaddr_in6 *>(res->ai_addr);

	// Passes the platform's family straight from the resolver's result, without translating it to
	// VQSQL_AF_INET6 first.
	EXPECT_STREQ(vq_inet_net_ntop(res->ai_family, &sin6->sin6_addr, 128, buf, sizeof(buf)),
				 "fe80::1:2");
	vq_freeaddrinfo(res);
	vq_freeaddrinfo(nullptr);
}

TEST(Resolver, NumericHostThatIsANameIsNotFound)
{
	/* The access-file parser takes this code to mean "a host name". */
	struct addrinfo hints;
	struct addrinfo *res = nullptr;

	memset(&hints, 0, sizeof(hints));
	hints.ai_flags = AI_NUMERICHOST;
	// With AI_NUMERICHOST no name lookup takes place, so the outcome does not depend on the
	// network.
	int			rc = vq_getaddrinfo("db.example", nullptr, &hints, &res);

	EXPECT_EQ(rc, EAI_NONAME);
	EXPECT_STREQ(vq_gai_strerror(rc), "Unknown host");
}

// One call of the fallback resolver and its expected result. When with_hints is false, family,
// flags and socktype never reach the call; when code is not 0, address, port and result_socktype
// are not compared.
struct FallbackCase
{
	const char *what;
	const char *node;
	const char *service;
	bool		with_hints;
	int			family;
	int			flags;
	int			socktype;
	int			code;			/* expected result */
	const char *address;
	unsigned	port;
	int			result_socktype;
};

TEST(FallbackResolver, Getaddrinfo)
{
	// A socket type of 0, or no hints at all, is expected to come back as SOCK_STREAM. Services
	// are read as plain numbers cut to 16 bits: 70000 - 65536 leaves port 4464. The last two rows
	// fix the order of checks: a missing host and service gives EAI_NONAME, but with AF_INET6 the
	// family error comes first.
	const FallbackCase cases[] = {
		{"empty host", "", "5432", false, 0, 0, 0, 0, "0.0.0.0", 5432, SOCK_STREAM},
		{"no host, passive", nullptr, "5432", true, AF_UNSPEC, AI_PASSIVE, 0, 0, "0.0.0.0",
		 5432, SOCK_STREAM},
		{"no host, active", nullptr, "5432", true, AF_INET, 0, SOCK_STREAM, 0, "127.0.0.1",
		 5432, SOCK_STREAM},
		{"numeric host", "10.1.2.3", "80", true, AF_INET, AI_NUMERICHOST, SOCK_DGRAM, 0,
		 "10.1.2.3", 80, SOCK_DGRAM},
		{"short numeric form", "127.1", nullptr, true, AF_UNSPEC, AI_NUMERICHOST, 0, 0,
		 "127.0.0.1", 0, SOCK_STREAM},
		{"dotted text through the host lookup", "192.0.2.9", "7", false, 0, 0, 0, 0,
		 "192.0.2.9", 7, SOCK_STREAM},
		{"service as atoi reads it", "", " 42x", false, 0, 0, 0, 0, "0.0.0.0", 42,
		 SOCK_STREAM},
		{"service beyond 16 bits", "", "70000", false, 0, 0, 0, 0, "0.0.0.0", 70000 & 0xffff,
		 SOCK_STREAM},
		{"name with the numeric flag", "db.example", "80", true, AF_INET, AI_NUMERICHOST, 0,
		 EAI_NONAME, nullptr, 0, 0},
		{"neither host nor service", nullptr, nullptr, false, 0, 0, 0, EAI_NONAME, nullptr,
		 0, 0},
		{"IPv6 family", "::1", "80", true, AF_INET6, AI_NUMERICHOST, 0, EAI_FAMILY, nullptr,
		 0, 0},
		{"IPv6 family before anything else", nullptr, nullptr, true, AF_INET6, 0, 0,
		 EAI_FAMILY, nullptr, 0, 0},
	};

	for (const FallbackCase &c : cases)
	{
		SCOPED_TRACE(c.what);
		struct addrinfo hints;
		struct addrinfo *res = nullptr;

		memset(&hints, 0, sizeof(hints));
		hints.ai_family = c.family;
		hints.ai_flags = c.flags;
		hints.ai_socktype = c.socktype;
		hints.ai_protocol = c.with_hints ? 17 : 0;	/* passed through untouched */
		int			rc = vq_fallback_getaddrinfo(c.node, c.service,
												 c.with_hints ? &hints : nullptr, &res);

		EXPECT_EQ(rc, c.code) << vq_gai_strerror(rc);
		if (rc != 0)
		{
			// res started out null and must still be null after a failure, so there is nothing to
			// free on this path.
			EXPECT_EQ(res, nullptr);
			continue;
		}
		ASSERT_NE(res, nullptr);
		// The flags from the hints are not copied to the result, unlike the protocol checked
		// below.
		EXPECT_EQ(res->ai_flags, 0);
		EXPECT_EQ(res->ai_family, AF_INET);
		EXPECT_EQ(res->ai_socktype, c.result_socktype);
		EXPECT_EQ(res->ai_protocol, c.with_hints ? 17 : 0);
		EXPECT_EQ(res->ai_addrlen, sizeof(struct sockaddr_in));
		EXPECT_EQ(res->ai_canonname, nullptr);
		EXPECT_EQ(res->ai_next, nullptr);
		auto	   *sin = reinterpret_cast<struct sockaddr_in *>(res->ai_addr);

		EXPECT_EQ(sin->sin_family, AF_INET);
		EXPECT_EQ(dotted(sin->sin_addr), c.address);
		// The port is held in network byte order and has to be converted before it is compared
		// with the table.
		EXPECT_EQ(ntohs(sin->sin_port), c.port);

		/* And back through the fallback's reverse lookup. */
		char		node[32];
		char		serv[8];

		ASSERT_EQ(vq_fallback_getnameinfo(res->ai_addr, res->ai_addrlen, node, sizeof(node),
										  serv, sizeof(serv), NI_NUMERICHOST), 0);
		EXPECT_STREQ(node, c.address);
		EXPECT_EQ(std::to_string(c.port), serv);
		vq_fallback_freeaddrinfo(res);
	}
	vq_fallback_freeaddrinfo(nullptr);
}

TEST(FallbackResolver, HostNames)
{
	/* Needs the system's host database; localhost is in every one we know. */
	struct hostent hbuf;
	struct hostent *hp = nullptr;
	char		buf[4096];
	// Starts at a value other than 0, so the check after the lookup shows that success really
	// stores 0.
	int			herr = -1;

	// The return code is tested first, because hp is only worth reading after a successful lookup.
	if (wqGethostbyname("localhost", &hbuf, buf, sizeof(buf), &hp, &herr) != 0 ||
		hp->h_addrtype != AF_INET)
		GTEST_SKIP() << "localhost has no IPv4 entry here";
	EXPECT_EQ(herr, 0);
	// With a caller's buffer, the result must be the caller's own hostent and not shared storage.
	EXPECT_EQ(hp, &hbuf);

	struct addrinfo *res = nullptr;

	ASSERT_EQ(vq_fallback_getaddrinfo("localhost", "1", nullptr, &res), 0);
	auto	   *sin = reinterpret_cast<struct sockaddr_in *>(res->ai_addr);

	// The resolver is expected to take the first address of the entry; both sides are four bytes
	// in network order, so no conversion is needed.
	EXPECT_EQ(memcmp(&sin->sin_addr, hp->h_addr_list[0], 4), 0);
	vq_fallback_freeaddrinfo(res);

	/* Without a buffer the C library's own entry is used. */
	EXPECT_EQ(wqGethostbyname("localhost", nullptr, nullptr, 0, &hp, nullptr), 0);
	EXPECT_NE(hp, nullptr);

	/* A name that cannot exist is not found (or, without DNS, not answered). */
	EXPECT_EQ(wqGethostbyname("no-such-host.invalid", &hbuf, buf, sizeof(buf), &hp, &herr), -1);
	// hp pointed to the localhost entry before this call, so a failed lookup has to reset it.
	EXPECT_EQ(hp, nullptr);
	EXPECT_TRUE(herr == HOST_NOT_FOUND || herr == NO_DATA || herr == TRY_AGAIN) << herr;
	int			rc = vq_fallback_getaddrinfo("no-such-host.invalid", "1", nullptr, &res);

	// The fallback does its own lookup, and its code must follow from the error of the direct one:
	// TRY_AGAIN becomes EAI_AGAIN, and the other two become EAI_NONAME.
	EXPECT_TRUE(rc == (herr == TRY_AGAIN ? EAI_AGAIN : EAI_NONAME)) << rc;
}

TEST(FallbackResolver, Getnameinfo)
{
	struct sockaddr_in sin;

	memset(&sin, 0, sizeof(sin));
	sin.sin_family = AF_INET;
	sin.sin_port = htons(5432);
	ASSERT_EQ(inet_pton(AF_INET, "10.1.2.3", &sin.sin_addr), 1);
	const auto *sa = reinterpret_cast<const struct sockaddr *>(&sin);

	struct sockaddr_in6 sin6;

	memset(&sin6, 0, sizeof(sin6));
	sin6.sin6_family = AF_INET6;
	struct sockaddr_un sunix;

	memset(&sunix, 0, sizeof(sunix));
	sunix.sun_family = AF_UNIX;

	struct Case
	{
		const char *what;
		const struct sockaddr *sa;
		socklen_t	salen;
		size_t		nodelen;	/* 0: no host buffer */
		size_t		servlen;	/* 0: no service buffer */
		int			flags;
		int			code;
		const char *node;
		const char *serv;
	};
	const Case	cases[] = {
		{"both", sa, sizeof(sin), 64, 16, 0, 0, "10.1.2.3", "5432"},
		{"host only", sa, sizeof(sin), 64, 0, 0, 0, "10.1.2.3", nullptr},
		{"service only", sa, sizeof(sin), 0, 16, 0, 0, nullptr, "5432"},
		{"service just fits", sa, sizeof(sin), 0, 5, 0, 0, nullptr, "5432"},
		{"service too long", sa, sizeof(sin), 0, 4, 0, EAI_MEMORY, nullptr, nullptr},
		{"host too long", sa, sizeof(sin), 8, 0, 0, EAI_MEMORY, nullptr, nullptr},
		{"neither buffer", sa, sizeof(sin), 0, 0, 0, EAI_FAIL, nullptr, nullptr},
		{"no address", nullptr, 0, 64, 16, 0, EAI_FAIL, nullptr, nullptr},
		{"IPv6", reinterpret_cast<const struct sockaddr *>(&sin6), sizeof(sin6), 64, 16, 0,
		 EAI_FAMILY, nullptr, nullptr},
		{"name required", sa, sizeof(sin), 64, 16, NI_NAMEREQD, EAI_AGAIN, nullptr, nullptr},
		{"other family", reinterpret_cast<const struct sockaddr *>(&sunix), sizeof(sunix), 64, 0,
		 0, EAI_MEMORY, nullptr, nullptr},
		{"truncated IPv4 address", sa, 8, 64, 0, 0, EAI_MEMORY, nullptr, nullptr},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		std::string node(64, '#');
		std::string serv(16, '#');
		// A length of 0 in the table also turns the buffer into a null pointer, which is how a
		// caller says that it does not want that half.
		int			rc = vq_fallback_getnameinfo(c.sa, c.salen, c.nodelen ? node.data() : nullptr,
												 c.nodelen, c.servlen ? serv.data() : nullptr,
												 c.servlen, c.flags);

		EXPECT_EQ(rc, c.code);
		if (c.node)
		{
			EXPECT_STREQ(node.c_str(), c.node);
		}
		if (c.serv)
		{
			EXPECT_STREQ(serv.c_str(), c.serv);
		}
	}
}

TEST(SocketMode, BlockAndNoblock)
{
	int			sv[2];

	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
	// The flags without O_NONBLOCK serve as the baseline; comparing whole flag words shows that
	// the switches change that bit and no other.
	const int	other = fcntl(sv[0], F_GETFL) & ~O_NONBLOCK;

	ASSERT_TRUE(vq_set_noblock(sv[0]));
	EXPECT_EQ(fcntl(sv[0], F_GETFL), other | O_NONBLOCK);
	char		c;

	// Nothing has been sent yet, so only a socket that is really non-blocking returns here; a
	// blocking one would hang the test.
	EXPECT_EQ(recv(sv[0], &c, 1, 0), -1);
	EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);

	ASSERT_TRUE(vq_set_block(sv[0]));
	EXPECT_EQ(fcntl(sv[0], F_GETFL), other);
	// The byte is sent before the blocking receive, which therefore has something to return.
	ASSERT_EQ(send(sv[1], "x", 1, 0), 1);
	EXPECT_EQ(recv(sv[0], &c, 1, 0), 1);

	close(sv[0]);
	close(sv[1]);
	// The descriptor is closed by now, so reading or setting its flags fails and the routine has
	// to report that.
	EXPECT_FALSE(vq_set_noblock(sv[0]));
	EXPECT_FALSE(vq_set_block(-1));
}

}	/* namespace */
