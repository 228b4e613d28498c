/*
 * netaddr_test.cpp
 *	  Network address helpers: masks from bit counts, range tests, the
 *	  stand-in mask of an interface, resolution with an empty host name,
 *	  failed reverse lookups, the machine's interfaces and blanks.
 */
#include "vq_test.h"

#include "libwq/netaddr.h"

#include <arpa/inet.h>

#include <string>
#include <vector>

namespace
{

/* The address bytes of an IPv4 or IPv6 socket address, as hexadecimal. */
std::string
address_hex(const struct sockaddr *sa)
{
	const unsigned char *p;
	size_t		n;

	// Any family but AF_INET is taken as IPv6, so callers must pass one of the two. The text is 8
	// or 32 digits long, which also tells the families apart.
	if (sa->sa_family == AF_INET)
	{
		p = reinterpret_cast<const unsigned char *>(&reinterpret_cast<const struct sockaddr_in *>(sa)->sin_addr);
		n = 4;
	}
	else
	{
		p = reinterpret_cast<const unsigned char *>(&reinterpret_cast<const struct sockaddr_in6 *>(sa)->sin6_addr);
		n = 16;
	}

	std::string out;
	// Two digits and the terminator that snprintf writes.
	char		two[3];

	for (size_t i = 0; i < n; i++)
	{
		snprintf(two, sizeof(two), "%02x", p[i]);
		out += two;
	}
	return out;
}

struct sockaddr_storage
make_address(int family, const char *text)
{
	struct sockaddr_storage ss;

	// Port, flow label and scope stay zero, so that two addresses can be compared byte by byte.
	memset(&ss, 0, sizeof(ss));
	ss.ss_family = static_cast<sa_family_t>(family);
	// inet_pton returns 1 only for a well-formed address. The check is an EXPECT because ASSERT
	// cannot be used in a function that returns a value.
	if (family == AF_INET)
		EXPECT_EQ(inet_pton(AF_INET, text, &reinterpret_cast<struct sockaddr_in *>(&ss)->sin_addr), 1);
	else
		EXPECT_EQ(inet_pton(AF_INET6, text, &reinterpret_cast<struct sockaddr_in6 *>(&ss)->sin6_addr), 1);
	return ss;
}

TEST(NetAddr, MaskFromBitCount)
{
	// A null bit count asks for the full width, 32 or 128 bits. The count must be a whole decimal
	// number within that width: "24x", the empty string and a number too large for a long are all
	// refused, as is a family other than the two IP ones. A count inside a byte sets its high
	// bits: 65 gives eight bytes of ff and then 80, and 7 gives fe.
	const struct
	{
		int			family;
		const char *bits;
		int			result;
		const char *mask;
	}			cases[] = {
		{AF_INET, "24", 0, "ffffff00"},
		{AF_INET, "0", 0, "00000000"},
		{AF_INET, "32", 0, "ffffffff"},
		{AF_INET, "1", 0, "80000000"},
		{AF_INET, nullptr, 0, "ffffffff"},
		{AF_INET, "33", -1, nullptr},
		{AF_INET, "-1", -1, nullptr},
		{AF_INET, "", -1, nullptr},
		{AF_INET, "24x", -1, nullptr},
		{AF_INET, "x", -1, nullptr},
		{AF_INET, "99999999999999999999", -1, nullptr},
		{AF_INET6, "65", 0, "ffffffffffffffff8000000000000000"},
		{AF_INET6, "128", 0, "ffffffffffffffffffffffffffffffff"},
		{AF_INET6, "0", 0, "00000000000000000000000000000000"},
		{AF_INET6, "7", 0, "fe000000000000000000000000000000"},
		{AF_INET6, nullptr, 0, "ffffffffffffffffffffffffffffffff"},
		{AF_INET6, "129", -1, nullptr},
		{AF_UNIX, "8", -1, nullptr},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.family << " " << (c.bits ? c.bits : "(none)"));
		struct sockaddr_storage mask;

		// A filler other than zero, so that a field the function forgets to clear shows up in the
		// comparison below.
		memset(&mask, 0x5a, sizeof(mask));
		ASSERT_EQ(vq_sockaddr_cidr_mask(&mask, c.bits, c.family), c.result);
		// After a refusal the contents of the mask are not looked at.
		if (c.result != 0)
			continue;
		EXPECT_EQ(mask.ss_family, c.family);
		EXPECT_EQ(address_hex(reinterpret_cast<struct sockaddr *>(&mask)), c.mask);

		/* Nothing but family and mask is set in the socket address. */
		struct sockaddr_storage expect = make_address(c.family, c.family == AF_INET ? "0.0.0.0" : "::");

		// Only the address bytes are copied from the result, already checked above, into an
		// otherwise zero address. The memcmp that follows therefore tests the remaining fields,
		// such as the port, for zero.
		memcpy(c.family == AF_INET
			   ? static_cast<void *>(&reinterpret_cast<struct sockaddr_in *>(&expect)->sin_addr)
			   : static_cast<void *>(&reinterpret_cast<struct sockaddr_in6 *>(&expect)->sin6_addr),
			   c.family == AF_INET
			   ? static_cast<void *>(&reinterpret_cast<struct sockaddr_in *>(&mask)->sin_addr)
			   : static_cast<void *>(&reinterpret_cast<struct sockaddr_in6 *>(&mask)->sin6_addr),
			   c.family == AF_INET ? 4 : 16);

		// The comparison ends with the structure of the family; the rest of the storage may still
		// hold the filler.
		size_t		len = c.family == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6);

		EXPECT_EQ(memcmp(&mask, &expect, len), 0);
	}
}

TEST(NetAddr, RangeOfANetwork)
{
	// The edges lie one bit apart. With 127 bits, ::5 and ::4 differ only in the ignored last bit,
	// while ::6 differs in the bit before it. fe80 and fec0 first differ in their tenth bit, so a
	// prefix of 10 separates them. With 0 bits every address of the family is inside.
	const struct
	{
		int			family;
		const char *addr;
		const char *net;
		const char *bits;
		bool		inside;
	}			cases[] = {
		{AF_INET, "192.168.1.77", "192.168.1.0", "24", true},
		{AF_INET, "192.168.2.1", "192.168.1.0", "24", false},
		{AF_INET, "10.9.8.7", "192.168.1.0", "0", true},
		{AF_INET, "10.0.0.1", "10.0.0.1", "32", true},
		{AF_INET, "10.0.0.2", "10.0.0.1", "32", false},
		{AF_INET6, "fe80::1", "fe80::", "10", true},
		{AF_INET6, "fec0::1", "fe80::", "10", false},
		{AF_INET6, "2001:db8::5", "2001:db8::4", "127", true},
		{AF_INET6, "2001:db8::6", "2001:db8::4", "127", false},
		{AF_INET6, "::1", "fe80::", "0", true},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.addr << " in " << c.net << "/" << c.bits);
		struct sockaddr_storage addr = make_address(c.family, c.addr);
		struct sockaddr_storage net = make_address(c.family, c.net);
		struct sockaddr_storage mask;

		ASSERT_EQ(vq_sockaddr_cidr_mask(&mask, c.bits, c.family), 0);
		EXPECT_EQ(vq_range_sockaddr(&addr, &net, &mask), c.inside);
	}

	/* Another family is never inside. */
	struct sockaddr_storage other;

	memset(&other, 0, sizeof(other));
	other.ss_family = AF_UNIX;
	// Address, network and mask are the same object, so a plain byte comparison would match; the
	// refusal can only come from the family.
	EXPECT_FALSE(vq_range_sockaddr(&other, &other, &other));
}

// Keeps text and numbers instead of pointers, so an entry stays valid after the addresses handed
// to the callback are gone.
struct Seen
{
	std::string addr;
	std::string mask;
	int			mask_family;
};

// `data` must be the vector of Seen that was passed along with this callback. Both pointers are
// read without a null check, so it relies on being handed an address and a mask on every call.
void
record(struct sockaddr *addr, struct sockaddr *mask, void *data)
{
	static_cast<std::vector<Seen> *>(data)->push_back({address_hex(addr), address_hex(mask), mask->sa_family});
}

TEST(NetAddr, InterfaceCallbackMaskStandIn)
{
	struct sockaddr_storage a4 = make_address(AF_INET, "192.168.1.5");
	struct sockaddr_storage m4 = make_address(AF_INET, "255.255.0.0");
	struct sockaddr_storage z4 = make_address(AF_INET, "0.0.0.0");
	struct sockaddr_storage a6 = make_address(AF_INET6, "fd00::2");
	struct sockaddr_storage z6 = make_address(AF_INET6, "::");
	// Takes its argument by reference; by value, the pointer would refer to a copy that dies when
	// the lambda returns.
	auto		sa = [](struct sockaddr_storage &s) { return reinterpret_cast<struct sockaddr *>(&s); };
	const struct
	{
		const char *name;
		struct sockaddr *addr;
		struct sockaddr *mask;
		// A mask is passed on only if it is present, of the address's family and not all zero.
		// Otherwise the full mask of that family stands in, 32 or 128 one bits, so the address
		// covers only itself.
		const char *seen_mask;	/* none: no call */
	}			cases[] = {
		{"no address", nullptr, sa(m4), nullptr},
		{"a real mask", sa(a4), sa(m4), "ffff0000"},
		{"no mask", sa(a4), nullptr, "ffffffff"},
		{"a zero mask", sa(a4), sa(z4), "ffffffff"},
		{"a mask of another family", sa(a4), sa(z6), "ffffffff"},
		{"a zero IPv6 mask", sa(a6), sa(z6), "ffffffffffffffffffffffffffffffff"},
		{"an IPv6 address with an IPv4 mask", sa(a6), sa(m4), "ffffffffffffffffffffffffffffffff"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<Seen> seen;

		call_interface_callback(record, &seen, c.addr, c.mask);
		if (c.seen_mask == nullptr)
		{
			EXPECT_TRUE(seen.empty());
			continue;
		}
		ASSERT_EQ(seen.size(), 1u);
		EXPECT_EQ(seen[0].addr, address_hex(c.addr));
		EXPECT_EQ(seen[0].mask, c.seen_mask);
		EXPECT_EQ(seen[0].mask_family, c.addr->sa_family);
	}
}

TEST(NetAddr, InterfacesOfTheMachine)
{
	std::vector<Seen> seen;

	ASSERT_EQ(vq_foreach_ifaddr(record, &seen), 0);

	bool		loopback = false;

	for (const auto &s : seen)
	{
		if (s.addr == "7f000001")
		{
			loopback = true;
			EXPECT_EQ(s.mask, "ff000000");
		}
		EXPECT_TRUE(s.mask_family == AF_INET || s.mask_family == AF_INET6);
		EXPECT_EQ(s.mask.size(), s.addr.size()) << "each mask is of its address's family";
	}
	EXPECT_TRUE(loopback) << "the loopback interface is listed";
}

TEST(NetAddr, ResolutionTreatsAnEmptyHostAsNone)
{
	struct addrinfo hints;
	// A non-null junk pointer, so that the result checks show the function wrote to it and did not
	// merely leave it alone.
	struct addrinfo *result = reinterpret_cast<struct addrinfo *>(0x1);

	memset(&hints, 0, sizeof(hints));
	hints.ai_family = AF_INET;
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_flags = AI_PASSIVE;
	ASSERT_EQ(vq_getaddrinfo_all("", "5432", &hints, &result), 0);
	ASSERT_NE(result, nullptr);
	EXPECT_EQ(address_hex(result->ai_addr), "00000000") << "the passive wildcard address";
	// The IPv4 family and the stream type in the hints narrow the answer to a single entry.
	EXPECT_EQ(result->ai_next, nullptr);
	vq_freeaddrinfo_all(AF_INET, result);

	/* A failure leaves no list behind. */
	hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
	result = reinterpret_cast<struct addrinfo *>(0x1);
	EXPECT_NE(vq_getaddrinfo_all(nullptr, "not-a-number", &hints, &result), 0);
	EXPECT_EQ(result, nullptr);
	vq_freeaddrinfo_all(AF_INET, nullptr);
}

TEST(NetAddr, NameLookupFailureReadsAsQuestionMarks)
{
	struct sockaddr_storage addr = make_address(AF_INET, "127.0.0.1");

	// Ports are stored in network byte order; without htons the service would not read as 5432.
	reinterpret_cast<struct sockaddr_in *>(&addr)->sin_port = htons(5432);

	char		host[64];
	char		service[32];

	ASSERT_EQ(vq_getnameinfo_all(&addr, sizeof(struct sockaddr_in), host, sizeof(host), service,
								 sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV), 0);
	EXPECT_STREQ(host, "127.0.0.1");
	EXPECT_STREQ(service, "5432");

	/* An address of no family the resolver knows. */
	struct sockaddr_storage bad;

	memset(&bad, 0, sizeof(bad));
	bad.ss_family = AF_UNSPEC;

	char		small[2];

	EXPECT_NE(vq_getnameinfo_all(&bad, sizeof(struct sockaddr_in), host, sizeof(host), service,
								 sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV), 0);
	EXPECT_STREQ(host, "???");
	EXPECT_STREQ(service, "???");
	// Also covers a caller that wants no service name: a null buffer of size 0.
	EXPECT_NE(vq_getnameinfo_all(&bad, sizeof(struct sockaddr_in), small, sizeof(small), nullptr, 0,
								 NI_NUMERICHOST), 0);
	EXPECT_STREQ(small, "?") << "cut to the buffer";
}

TEST(NetAddr, Blanks)
{
	// Runs through every byte value, so that other white space such as the newline is shown not to
	// count as blank.
	for (int c = 0; c < 256; c++)
		EXPECT_EQ(vq_isblank(c), c == ' ' || c == '\t' || c == '\r') << c;
}

}								/* namespace */
