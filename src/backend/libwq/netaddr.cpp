/*
 * netaddr.cpp
 *	  Network address helpers (libwq/netaddr.h).
 *
 * The resolver itself belongs to the port layer; these wrap it so that
 * every caller sees the same treatment of empty host names and failed
 * reverse lookups.  The interface list comes from getifaddrs, which on
 * this platform has no size limit to work around.
 */
#include "vortaq.h"

#include "libwq/netaddr.h"
#include "port/vq_getaddrinfo.h"
#include "port/vq_strings.h"

#include <ifaddrs.h>

int
vq_getaddrinfo_all(const char *hostname, const char *servname,
				   const struct addrinfo *hintp, struct addrinfo **result)
{
	*result = nullptr;
	// An empty host name means the same as none, so both reach the resolver as a null pointer. The
	// result was cleared just before, so it holds no stale pointer if the lookup fails.
	if (hostname != nullptr && hostname[0] == '\0')
		hostname = nullptr;
	return vq_getaddrinfo(hostname, servname, hintp, result);
}

void
vq_freeaddrinfo_all(int hint_ai_family, struct addrinfo *ai)
{
	(void) hint_ai_family;		/* no local-socket lists on this platform */
	if (ai != nullptr)
		vq_freeaddrinfo(ai);
}

int
vq_getnameinfo_all(const struct sockaddr_storage *addr, int salen,
				   char *node, int nodelen, char *service, int servicelen, int flags)
{
	int			rc = vq_getnameinfo(reinterpret_cast<const struct sockaddr *>(addr),
									static_cast<socklen_t>(salen),
									node, node != nullptr ? static_cast<size_t>(nodelen) : 0,
									service, service != nullptr ? static_cast<size_t>(servicelen) : 0,
									flags);

	if (rc != 0)
	{
		if (node != nullptr && nodelen > 0)
			strlcpy(node, "???", static_cast<size_t>(nodelen));
		if (service != nullptr && servicelen > 0)
			strlcpy(service, "???", static_cast<size_t>(servicelen));
	}
	return rc;
}

namespace
{
/* A decimal bit count: digits after an optional sign, nothing else. */
bool
parse_bit_count(const char *text, long *bits)
{
	const char *p = text;
	bool		negative = false;
	long		value = 0;

	if (*p == '+' || *p == '-')
		negative = (*p++ == '-');
	if (*p < '0' || *p > '9')
		return false;
	for (; *p >= '0' && *p <= '9'; p++)
	{
		value = value * 10 + (*p - '0');
		// Capping here keeps a long digit string from overflowing the long, while the result stays
		// out of range: "99999" ends as 1000, which the mask builder refuses for both families.
		if (value > 1000)		/* beyond every family's length: no need to count on */
			value = 1000;
	}
	if (*p != '\0')
		return false;
	*bits = negative ? -value : value;
	return true;
}

bool
range_sockaddr_ipv4(const struct sockaddr_in *addr, const struct sockaddr_in *netaddr,
					const struct sockaddr_in *netmask)
{
	return ((addr->sin_addr.s_addr ^ netaddr->sin_addr.s_addr) & netmask->sin_addr.s_addr) == 0;
}

bool
range_sockaddr_ipv6(const struct sockaddr_in6 *addr, const struct sockaddr_in6 *netaddr,
					const struct sockaddr_in6 *netmask)
{
	for (int i = 0; i < 16; i++)
	{
		if (((addr->sin6_addr.s6_addr[i] ^ netaddr->sin6_addr.s6_addr[i]) &
			 netmask->sin6_addr.s6_addr[i]) != 0)
			return false;
	}
	return true;
}

bool
mask_is_zero(const struct sockaddr *mask)
{
	if (mask->sa_family == AF_INET)
		return reinterpret_cast<const struct sockaddr_in *>(mask)->sin_addr.s_addr == 0;
	if (mask->sa_family == AF_INET6)
		return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const struct sockaddr_in6 *>(mask)->sin6_addr);
	return false;
}
}								/* namespace */

// Builds the mask for a prefix length given as text; a null text means the full length, a single
// host. On a bad number or an unsupported family it returns -1 and leaves the mask untouched.
int
vq_sockaddr_cidr_mask(struct sockaddr_storage *mask, const char *numbits, int family)
{
	long		bits;

	if (numbits == nullptr)
		bits = (family == AF_INET) ? 32 : 128;
	else if (!parse_bit_count(numbits, &bits))
		return -1;

	switch (family)
	{
		case AF_INET:
			{
				if (bits < 0 || bits > 32)
					return -1;

				struct sockaddr_in mask4;
				// Zero is handled apart because shifting a 32-bit value by 32 is undefined. A
				// length of 24 shifts by 8 and gives 0xffffff00.
				uint32		maskl = bits > 0 ? (0xffffffffU << (32 - bits)) : 0;

				memset(&mask4, 0, sizeof(mask4));
				mask4.sin_addr.s_addr = htonl(maskl);
				memcpy(mask, &mask4, sizeof(mask4));
				break;
			}
		case AF_INET6:
			{
				if (bits < 0 || bits > 128)
					return -1;

				struct sockaddr_in6 mask6;

				memset(&mask6, 0, sizeof(mask6));
				// Each byte uses up eight bits of the length. For 20 the bytes are ff, ff, then f0
				// from the remaining 4, then zeros, as the count has gone negative.
				for (int i = 0; i < 16; i++)
				{
					if (bits <= 0)
						mask6.sin6_addr.s6_addr[i] = 0;
					else if (bits >= 8)
						mask6.sin6_addr.s6_addr[i] = 0xff;
					else
						mask6.sin6_addr.s6_addr[i] = static_cast<uint8_t>((0xff << (8 - bits)) & 0xff);
					bits -= 8;
				}
				memcpy(mask, &mask6, sizeof(mask6));
				break;
			}
		default:
			return -1;
	}
	// Set last, since the copies above overwrite the family field with zero.
	mask->ss_family = static_cast<sa_family_t>(family);
	return 0;
}

// Only the family of addr picks the comparison, so the caller must pass a network and mask of that
// same family.
bool
vq_range_sockaddr(const struct sockaddr_storage *addr, const struct sockaddr_storage *netaddr,
				  const struct sockaddr_storage *netmask)
{
	if (addr->ss_family == AF_INET)
		return range_sockaddr_ipv4(reinterpret_cast<const struct sockaddr_in *>(addr),
								   reinterpret_cast<const struct sockaddr_in *>(netaddr),
								   reinterpret_cast<const struct sockaddr_in *>(netmask));
	if (addr->ss_family == AF_INET6)
		return range_sockaddr_ipv6(reinterpret_cast<const struct sockaddr_in6 *>(addr),
								   reinterpret_cast<const struct sockaddr_in6 *>(netaddr),
								   reinterpret_cast<const struct sockaddr_in6 *>(netmask));
	return false;
}

void
call_interface_callback(VqIfaddrCallback callback, void *cb_data,
						struct sockaddr *addr, struct sockaddr *mask)
{
	struct sockaddr_storage fullmask;

	if (addr == nullptr)
		return;
	// A mask of another family or of all zeros is replaced by the full-length one, so that the
	// entry covers just its own address rather than every address.
	if (mask != nullptr && (mask->sa_family != addr->sa_family || mask_is_zero(mask)))
		mask = nullptr;
	if (mask == nullptr)
	{
		/* A family without a mask form is passed on with an empty mask record. */
		memset(&fullmask, 0, sizeof(fullmask));
		(void) vq_sockaddr_cidr_mask(&fullmask, nullptr, addr->sa_family);
		mask = reinterpret_cast<struct sockaddr *>(&fullmask);
	}
	// The substitute mask lives on this stack frame, so the callback must copy what it wants to
	// keep.
	callback(addr, mask, cb_data);
}

int
vq_foreach_ifaddr(VqIfaddrCallback callback, void *cb_data)
{
	struct ifaddrs *list;

	if (getifaddrs(&list) < 0)
		return -1;
	for (struct ifaddrs *ifa = list; ifa != nullptr; ifa = ifa->ifa_next)
	{
		/* Link-layer and other entries carry no network address. */
		if (ifa->ifa_addr == nullptr ||
			(ifa->ifa_addr->sa_family != AF_INET && ifa->ifa_addr->sa_family != AF_INET6))
			continue;
		call_interface_callback(callback, cb_data, ifa->ifa_addr, ifa->ifa_netmask);
	}
	// The addresses handed to the callback belong to this list and end with it.
	freeifaddrs(list);
	return 0;
}

bool
vq_isblank(int c)
{
	return c == ' ' || c == '\t' || c == '\r';
}
