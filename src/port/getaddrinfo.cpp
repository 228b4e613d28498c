/*
 * getaddrinfo.cpp
 *	  Name resolution: the platform's resolver, our texts for its codes, and
 *	  an IPv4-only fallback resolver.
 *
 * The SQL network functions, the host-based access checks and connection
 * set-up resolve names through vq_getaddrinfo and vq_getnameinfo.  This
 * platform's C library always provides getaddrinfo, freeaddrinfo and
 * getnameinfo, so the choice of resolver is made once, here, at build time:
 * the three routines pass their arguments straight through.  The fallback
 * resolver is what a platform without them would use; it is kept complete
 * and is exercised by the unit tests through its own entry points.
 *
 * All codes are the platform's EAI_* values, whichever resolver produced
 * them, so callers compare against one set of names (EAI_NONAME is "host
 * not found").
 */
#include "c.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "port/vq_getaddrinfo.h"
#include "port/vq_inet.h"
#include "port/vq_snprintf.h"

int
vq_getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
			   struct addrinfo **result)
{
	return getaddrinfo(node, service, hints, result);
}

void
vq_freeaddrinfo(struct addrinfo *res)
{
	if (res)
		freeaddrinfo(res);
}

int
vq_getnameinfo(const struct sockaddr *sa, socklen_t salen, char *node, size_t nodelen,
			   char *service, size_t servicelen, int flags)
{
	return getnameinfo(sa, salen, node, static_cast<socklen_t>(nodelen), service,
					   static_cast<socklen_t>(servicelen), flags);
}

const char *
vq_gai_strerror(int errcode)
{
	switch (errcode)
	{
		case EAI_MEMORY:
			return "Not enough memory";
		case EAI_BADFLAGS:
			return "Invalid argument";
		case EAI_SOCKTYPE:
			return "Socket type not supported";
		case EAI_FAMILY:
			return "Address family not supported";
		case EAI_SERVICE:
			return "Class type not found";
		case EAI_NONAME:
		case EAI_NODATA:		/* a name without addresses is not found either */
			return "Unknown host";
		case EAI_AGAIN:
			return "Host name lookup failure";
		default:
			/* Including EAI_FAIL, which has no text of its own. */
			return "Unknown server error";
	}
}

namespace
{

/*
 * The service as a decimal number, read the way the C library's atoi reads
 * it (leading white space, a sign, digits), saturating at the int range
 * instead of overflowing.
 */
int
service_number(const char *s)
{
	while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
		s++;
	bool		negative = (*s == '-');

	if (*s == '-' || *s == '+')
		s++;
	int64		value = 0;

	for (; *s >= '0' && *s <= '9'; s++)
	{
		value = value * 10 + (*s - '0');
		if (value > static_cast<int64>(INT_MAX) + 1)
			value = static_cast<int64>(INT_MAX) + 1;
	}
	if (negative)
		return static_cast<int>(-value);
	return static_cast<int>(Min(value, static_cast<int64>(INT_MAX)));
}

/* Maps the h_errno code of a failed host lookup to a resolver code. */
int
lookup_failure_code(int herr)
{
	switch (herr)
	{
		case HOST_NOT_FOUND:
		case NO_DATA:
			return EAI_NONAME;
		case TRY_AGAIN:
			return EAI_AGAIN;
		default:
			return EAI_FAIL;
	}
}

}	/* namespace */

int
vq_fallback_getaddrinfo(const char *node, const char *service, const struct addrinfo *hintp,
						struct addrinfo **res)
{
	struct addrinfo hints;

	if (hintp)
		memcpy(&hints, hintp, sizeof(hints));
	else
	{
		memset(&hints, 0, sizeof(hints));
		hints.ai_family = AF_INET;
		hints.ai_socktype = SOCK_STREAM;
	}

	if (hints.ai_family != AF_INET && hints.ai_family != AF_UNSPEC)
		return EAI_FAMILY;
	if (node == nullptr && service == nullptr)
		return EAI_NONAME;

	struct sockaddr_in sin;

	memset(&sin, 0, sizeof(sin));
	sin.sin_family = AF_INET;

	if (node)
	{
		if (node[0] == '\0')
			sin.sin_addr.s_addr = htonl(INADDR_ANY);
		else if (hints.ai_flags & AI_NUMERICHOST)
		{
			if (!vq_inet_aton(node, &sin.sin_addr))
				return EAI_NONAME;
		}
		else
		{
			struct hostent hbuf;
			struct hostent *hp;
			char		buf[8192];
			int			herr;

			if (wqGethostbyname(node, &hbuf, buf, sizeof(buf), &hp, &herr) != 0)
				return lookup_failure_code(herr);
			if (hp->h_addrtype != AF_INET || hp->h_length != sizeof(sin.sin_addr) ||
				hp->h_addr_list[0] == nullptr)
				return EAI_FAIL;
			memcpy(&sin.sin_addr, hp->h_addr_list[0], sizeof(sin.sin_addr));
		}
	}
	else if (hints.ai_flags & AI_PASSIVE)
		sin.sin_addr.s_addr = htonl(INADDR_ANY);
	else
		sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

	if (service)
		sin.sin_port = htons(static_cast<unsigned short>(service_number(service)));

	struct addrinfo *ai = static_cast<struct addrinfo *>(malloc(sizeof(struct addrinfo)));

	if (ai == nullptr)
		return EAI_MEMORY;
	struct sockaddr_in *psin = static_cast<struct sockaddr_in *>(malloc(sizeof(sin)));

	if (psin == nullptr)
	{
		free(ai);
		return EAI_MEMORY;
	}
	memcpy(psin, &sin, sizeof(sin));

	ai->ai_flags = 0;
	ai->ai_family = AF_INET;
	ai->ai_socktype = hints.ai_socktype ? hints.ai_socktype : SOCK_STREAM;
	ai->ai_protocol = hints.ai_protocol;
	ai->ai_addrlen = sizeof(*psin);
	ai->ai_canonname = nullptr;
	ai->ai_addr = reinterpret_cast<struct sockaddr *>(psin);
	ai->ai_next = nullptr;

	*res = ai;
	return 0;
}

void
vq_fallback_freeaddrinfo(struct addrinfo *res)
{
	if (res)
	{
		free(res->ai_addr);
		free(res);
	}
}

int
vq_fallback_getnameinfo(const struct sockaddr *sa, socklen_t salen, char *node, size_t nodelen,
						char *service, size_t servicelen, int flags)
{
	/* Without an address, or without anything to fill, there is nothing to do. */
	if (sa == nullptr || salen < sizeof(sa_family_t) || (node == nullptr && service == nullptr))
		return EAI_FAIL;
	if (sa->sa_family == AF_INET6)
		return EAI_FAMILY;
	/* Names are never looked up, so a caller that requires one cannot have it. */
	if (flags & NI_NAMEREQD)
		return EAI_AGAIN;

	const bool	ipv4 = (sa->sa_family == AF_INET && salen >= sizeof(struct sockaddr_in));
	const struct sockaddr_in *sin = reinterpret_cast<const struct sockaddr_in *>(sa);

	if (node)
	{
		if (!ipv4 || vq_inet_net_ntop(AF_INET, &sin->sin_addr, 32, node, nodelen) == nullptr)
			return EAI_MEMORY;
	}

	if (service)
	{
		char		tmp[sizeof("-2147483648")];

		if (!ipv4)
			return EAI_MEMORY;
		int			len = vq_snprintf(tmp, sizeof(tmp), "%d", static_cast<int>(ntohs(sin->sin_port)));

		if (len < 0 || static_cast<size_t>(len) + 1 > servicelen)
			return EAI_MEMORY;
		memcpy(service, tmp, static_cast<size_t>(len) + 1);
	}
	return 0;
}
