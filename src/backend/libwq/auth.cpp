/*
 * auth.cpp
 *	  Authenticating the client of a session.
 *
 * Until the host-based access rules are matched, a client on this machine
 * (a loopback peer address) is trusted, and any other is refused with the
 * report a missing access line gives.  The loopback test looks at the
 * address the kernel reports for the peer, never at a name.
 */
#include "vortaq.h"

#include "libwq/auth.h"
#include "libwq/libwq-be.h"
#include "libwq/libwq.h"
#include "libwq/message_format.h"
#include "lib/stringinfo.h"

#include <arpa/inet.h>
#include <netinet/in.h>

/* The request code of an accepted client. */
static constexpr int kAuthRequestOk = 0;

/* Whether the peer address is a loopback address (127/8, ::1, or 127/8 mapped into IPv6). */
static bool
peer_is_loopback(const SockAddr &peer)
{
	if (peer.addr.ss_family == AF_INET)
	{
		const auto *sin = reinterpret_cast<const struct sockaddr_in *>(&peer.addr);

		return (ntohl(sin->sin_addr.s_addr) >> 24) == 127;
	}
	if (peer.addr.ss_family == AF_INET6)
	{
		const auto *sin6 = reinterpret_cast<const struct sockaddr_in6 *>(&peer.addr);

		if (IN6_IS_ADDR_LOOPBACK(&sin6->sin6_addr))
			return true;
		return IN6_IS_ADDR_V4MAPPED(&sin6->sin6_addr) && sin6->sin6_addr.s6_addr[12] == 127;
	}
	return false;
}

/* stand-in [client-auth-trust] until authentication */
void
ClientAuthentication(Port *port)
{
	if (!peer_is_loopback(port->peer_address))
		ereport(FATAL,
				(errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
				 errmsg("no vq_hba.conf entry for host \"%s\", user \"%s\", database \"%s\", SSL off",
						port->peer_host_text != nullptr ? port->peer_host_text : "",
						port->requested_user, port->requested_database)));

	StringInfoData buf;

	wq_beginmessage(&buf, 'R');
	wq_sendint(&buf, kAuthRequestOk, 4);
	wq_endmessage(&buf);
	wq_flush();
}
