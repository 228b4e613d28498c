/*
 * auth_external.cpp
 *	  The methods that ask a service outside the server who the client is:
 *	  ident (the identification protocol, TCP port 113 on the client's own
 *	  host) and RADIUS (a clear-text password checked by a RADIUS server
 *	  over UDP) and LDAP (a bind with the client's clear-text password,
 *	  after a search for the user's entry when a search base is set).
 *
 * Every reason for a refusal is logged here at LOG; the client sees only
 * the generic report of its method.  The ident exchange is bounded by the
 * authentication timeout of the caller; RADIUS waits at most 3 seconds for
 * its answer and ignores datagrams that fail a check until then.
 */
#include "vortaq.h"

#include "libwq/auth.h"

#include "common/md5.h"
#include "libwq/hba.h"
#include "libwq/libwq-be.h"
#include "libwq/netaddr.h"
#include "port/vq_getaddrinfo.h"
#include "port/vq_socket.h"
#include "port/vq_strings.h"
#include "lib/stringinfo.h"
#include "utils/timestamp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include <ldap.h>
#include <openssl/rand.h>

/* ------------------------------------------------------------------ ident */

static constexpr int kIdentPort = 113;
/* Longest ident reply received, and longest user name taken from it. */
static constexpr int kIdentReplyMax = 591;
// Buffers for the name need one byte more than this, for the terminator.
static constexpr int kIdentUsernameMax = 512;

// Takes the user name from a reply such as "40001,5432:USERID:UNIX:joe\r\n", giving "joe". Reads
// four fields separated by colons: the ports, the reply type, the operating system and the name.
// Any type other than USERID, ERROR for instance, gives false. ident_user needs room for
// kIdentUsernameMax + 1 bytes and is written only when the reply is accepted.
bool
parse_ident_reply(const char *ident_response, char *ident_user)
{
	const size_t len = strlen(ident_response);

	// The scans below look for ':' or '\r' and not for the end of the text, so a '\r' in the last
	// place but one is required first. An empty reply fails on its length, before len - 2 could
	// wrap around.
	if (len < 2 || ident_response[len - 2] != '\r')
		return false;

	const char *cursor = ident_response;

	// Skips the port pair without comparing it with the ports that were asked about.
	while (*cursor != ':' && *cursor != '\r')
		cursor++;
	if (*cursor != ':')
		return false;
	cursor++;
	while (vq_isblank(static_cast<unsigned char>(*cursor)))
		cursor++;

	char		response_type[80];
	size_t		i = 0;

	// Copies at most 79 bytes, leaving one for the terminator. A longer type is cut, and then
	// fails the comparison with USERID.
	while (*cursor != ':' && *cursor != '\r' && !vq_isblank(static_cast<unsigned char>(*cursor)) &&
		   i < sizeof(response_type) - 1)
		response_type[i++] = *cursor++;
	response_type[i] = '\0';
	while (vq_isblank(static_cast<unsigned char>(*cursor)))
		cursor++;
	if (strcmp(response_type, "USERID") != 0 || *cursor != ':')
		return false;

	cursor++;					/* the operating-system field */
	while (*cursor != ':' && *cursor != '\r')
		cursor++;
	if (*cursor != ':')
		return false;
	cursor++;
	while (vq_isblank(static_cast<unsigned char>(*cursor)))
		cursor++;

	i = 0;
	// The name runs to the '\r', so blanks and colons inside it are kept, while blanks before it
	// were skipped above. A name longer than 512 bytes is cut to that length.
	while (*cursor != '\r' && *cursor != '\0' && i < static_cast<size_t>(kIdentUsernameMax))
		ident_user[i++] = *cursor++;
	ident_user[i] = '\0';
	return true;
}

/* Resolves a numeric host (and service) of one family for a stream socket. */
static int
resolve_numeric(const char *host, const char *service, int family, struct addrinfo **result)
{
	struct addrinfo hints = {};

	// AI_NUMERICHOST keeps the resolver from doing a name lookup: the host texts come from
	// vq_getnameinfo_all in numeric form and just need turning back into socket addresses.
	hints.ai_flags = AI_NUMERICHOST;
	hints.ai_family = family;
	hints.ai_socktype = SOCK_STREAM;
	const int	rc = vq_getaddrinfo_all(host, service, &hints, result);

	return rc != 0 || *result == nullptr ? -1 : 0;
}

/* Asks the client's ident server who owns the connection; the name, or false after logging. */
static bool
query_ident_server(const char *remote_addr, const char *remote_port, const char *local_addr,
				   const char *local_port, const struct addrinfo *ident_serv,
				   const struct addrinfo *la, char *ident_user)
{
	char		ident_port[8];

	snprintf(ident_port, sizeof(ident_port), "%d", kIdentPort);

	const int	sock = vqwin32_socket(ident_serv->ai_family, ident_serv->ai_socktype, ident_serv->ai_protocol);

	if (sock < 0)
	{
		ereport(LOG,
				(errcode_for_socket_access(),
				 errmsg("could not create socket for Ident connection: %m")));
		return false;
	}

	// Stays false through each failed step below, so every path after the socket was opened meets
	// at the one close at the end.
	bool		ok = false;

	// The query must leave from the address on which the client reached us, because the ident
	// server looks up the connection by both hosts' addresses. The local address was resolved
	// without a service, so its port is 0 and the system picks a free one.
	if (bind(sock, la->ai_addr, la->ai_addrlen) != 0)
		ereport(LOG,
				(errcode_for_socket_access(),
				 errmsg("could not bind to local address \"%s\": %m", local_addr)));
	else if (vqwin32_connect(sock, ident_serv->ai_addr, ident_serv->ai_addrlen) != 0)
		ereport(LOG,
				(errcode_for_socket_access(),
				 errmsg("could not connect to Ident server at address \"%s\", port %s: %m",
						remote_addr, ident_port)));
	else
	{
		char		ident_query[80];
		char		ident_response[kIdentReplyMax + 1];
		ssize_t		rc;

		// The ports are given as the ident server sees them: first the one on its own host, which
		// is the client's, then ours. A client on port 40001 talking to 5432 gives
		// "40001,5432\r\n".
		snprintf(ident_query, sizeof(ident_query), "%s,%s\r\n", remote_port, local_port);
		do
			rc = vqwin32_send(sock, ident_query, strlen(ident_query), 0);
		while (rc < 0 && errno == EINTR);

		if (rc < 0)
			ereport(LOG,
					(errcode_for_socket_access(),
					 errmsg("could not send query to Ident server at address \"%s\", port %s: %m",
							remote_addr, ident_port)));
		else
		{
			// A signal may interrupt the call before any data has arrived, so EINTR means try
			// again and not failure.
			do
				rc = vqwin32_recv(sock, ident_response, kIdentReplyMax, 0);
			while (rc < 0 && errno == EINTR);

			if (rc < 0)
				ereport(LOG,
						(errcode_for_socket_access(),
						 errmsg("could not receive response from Ident server at address \"%s\", port %s: %m",
								remote_addr, ident_port)));
			else
			{
				// At most kIdentReplyMax bytes were asked for and the buffer holds one more, so
				// the terminator fits. If the peer closes without answering, rc is 0 and the
				// parser refuses the empty text.
				ident_response[rc] = '\0';
				ok = parse_ident_reply(ident_response, ident_user);
				if (!ok)
					ereport(LOG,
							(errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
							 errmsg("invalidly formatted response from Ident server: \"%s\"", ident_response)));
			}
		}
	}
	close(sock);
	return ok;
}

// Rebuilds both ends of the session's connection as numeric text, asks the client's host who owns
// that connection, and lets the access line's user map decide whether this name may act as the
// requested user.
int
ident_inet(Port *port)
{
	const SockAddr remote_addr = port->peer_address;
	const SockAddr local_addr = port->local_address;
	char		remote_addr_s[1025];
	char		remote_port[32];
	char		local_addr_s[1025];
	char		local_port[32];
	char		ident_port[8];
	char		ident_user[kIdentUsernameMax + 1];

	(void) vq_getnameinfo_all(&remote_addr.addr, remote_addr.salen, remote_addr_s, sizeof(remote_addr_s),
							  remote_port, sizeof(remote_port), NI_NUMERICHOST | NI_NUMERICSERV);
	(void) vq_getnameinfo_all(&local_addr.addr, local_addr.salen, local_addr_s, sizeof(local_addr_s),
							  local_port, sizeof(local_port), NI_NUMERICHOST | NI_NUMERICSERV);
	snprintf(ident_port, sizeof(ident_port), "%d", kIdentPort);

	struct addrinfo *ident_serv = nullptr;
	struct addrinfo *la = nullptr;
	bool		ok = false;

	// The second address is resolved only if the first was, and the query needs both. ident_user
	// has a value only when ok is true, which is why it is not looked at before that test.
	if (resolve_numeric(remote_addr_s, ident_port, remote_addr.addr.ss_family, &ident_serv) == 0 &&
		resolve_numeric(local_addr_s, nullptr, local_addr.addr.ss_family, &la) == 0)
		ok = query_ident_server(remote_addr_s, remote_port, local_addr_s, local_port, ident_serv, la, ident_user);

	vq_freeaddrinfo_all(remote_addr.addr.ss_family, ident_serv);
	vq_freeaddrinfo_all(local_addr.addr.ss_family, la);

	if (!ok)
		return STATUS_ERROR;
	return check_usermap(port->matched_access_line->usermap, port->requested_user, ident_user, false);
}

/* ----------------------------------------------------------------- RADIUS */

static constexpr int kRadiusDefaultPort = 1812;
// The size of RadiusMessage and of the receive buffer. With the 20-byte header, 1004 bytes remain
// for attributes.
static constexpr int kRadiusBufferSize = 1024;
static constexpr int kRadiusHeaderLength = 20;
static constexpr int kRadiusVectorLength = 16;
// One MD5 digest is 16 bytes, and the password is hidden by XOR with a single digest, so this is
// also the longest password that CheckRADIUSAuth lets through.
static constexpr int kRadiusMaxPasswordLength = 16;
static constexpr int kRadiusTimeoutSeconds = 3;

enum RadiusCode : uint8
{
	RADIUS_ACCESS_REQUEST = 1,
	RADIUS_ACCESS_ACCEPT = 2,
	RADIUS_ACCESS_REJECT = 3
};

enum RadiusAttribute : uint8
{
	RADIUS_USER_NAME = 1,
	RADIUS_PASSWORD = 2,
	RADIUS_SERVICE_TYPE = 6,
	RADIUS_NAS_IDENTIFIER = 32
};

/* Service-Type "authenticate only". */
static constexpr uint32 kRadiusAuthenticateOnly = 8;

// Laid out as on the wire and sent as it stands, so the order and sizes of the fields matter: 1 +
// 1 + 2 + 16 bytes make the 20-byte header.
struct RadiusMessage
{
	uint8		code;
	uint8		id;
	// In host order while attributes are being added, since it also marks where the next one goes.
	// radius_exchange swaps it for the send and then puts the host value back.
	uint16		length;			/* big-endian on the wire */
	uint8		vector[kRadiusVectorLength];
	uint8		attributes[kRadiusBufferSize - kRadiusHeaderLength];
};
// These stop the build if padding or a changed constant moves a field, because the struct is sent,
// and received bytes are read through it, without any conversion.
static_assert(sizeof(RadiusMessage) == kRadiusBufferSize, "a RADIUS message fills its buffer");
static_assert(offsetof(RadiusMessage, vector) == 4 && offsetof(RadiusMessage, attributes) == kRadiusHeaderLength,
			  "RADIUS header layout");

// Appends one attribute at packet->length and advances that length, which must therefore start at
// the header size. An attribute that does not fit is left out with a WARNING, and the packet stays
// as it was.
static void
radius_add_attribute(RadiusMessage *packet, uint8 attr, const unsigned char *data, int len)
{
	// The length byte counts the two bytes of type and length too, so 253 data bytes give 255, the
	// most that one byte can hold.
	if (len > 253 || packet->length + len + 2 > kRadiusBufferSize)
	{
		ereport(WARNING,
				(errmsg("Adding attribute code %d with length %d to radius packet would create oversize packet, ignoring",
						attr, len)));
		return;
	}

	uint8	   *at = reinterpret_cast<uint8 *>(packet) + packet->length;

	at[0] = attr;
	// For example, the 4-byte service type is stored with length 6 and moves packet->length from
	// 20 to 26.
	at[1] = static_cast<uint8>(len + 2);
	memcpy(at + 2, data, static_cast<size_t>(len));
	packet->length = static_cast<uint16>(packet->length + len + 2);
}

/* The port of a socket address, host order. */
static int
address_port(const struct sockaddr_storage &addr)
{
	if (addr.ss_family == AF_INET6)
		return ntohs(reinterpret_cast<const struct sockaddr_in6 *>(&addr)->sin6_port);
	return ntohs(reinterpret_cast<const struct sockaddr_in *>(&addr)->sin_port);
}

/* Whether a received datagram is the right answer; 0 accept, -1 reject, 1 ignore (logged). */
static int
check_radius_response(const HbaEntry *line, const char *user, const RadiusMessage *request,
					  const uint8 *received, int packetlength, const struct sockaddr_storage &from)
{
	const auto *response = reinterpret_cast<const RadiusMessage *>(received);

	// CheckRADIUSAuth has replaced a port of 0 by the default before this runs, so the configured
	// value can be compared directly.
	if (address_port(from) != line->radiusport)
	{
		ereport(LOG, (errmsg("RADIUS response was sent from incorrect port: %d", address_port(from))));
		return 1;
	}
	// Must come before the header fields are read; a shorter datagram would leave some of them
	// unset in the receive buffer.
	if (packetlength < kRadiusHeaderLength)
	{
		ereport(LOG, (errmsg("RADIUS response too short: %d", packetlength)));
		return 1;
	}

	// Put together from two bytes, high byte first, which works in any host byte order: 0x01 and
	// 0x2C give 300.
	const int	declared = (received[2] << 8) | received[3];

	if (declared != packetlength)
	{
		ereport(LOG, (errmsg("RADIUS response has corrupt length: %d (actual length %d)", declared, packetlength)));
		return 1;
	}
	// The id ties an answer to this request, so a late answer to another one is skipped and the
	// wait goes on.
	if (response->id != request->id)
	{
		ereport(LOG, (errmsg("RADIUS response is to a different request: %d (should be %d)", response->id, request->id)));
		return 1;
	}

	/* MD5(code, id, length, request authenticator, attributes, secret). */
	const size_t secretlen = strlen(line->radiussecret);
	const size_t attrlen = static_cast<size_t>(packetlength - kRadiusHeaderLength);
	// packetlength already counts the header, so this is room for the whole answer plus the secret
	// behind it.
	auto	   *cryptvector = static_cast<uint8 *>(palloc(static_cast<size_t>(packetlength) + secretlen));
	uint8		encryptedpassword[kRadiusVectorLength];

	memcpy(cryptvector, received, 4);
	// The answer's own authenticator field holds the digest being checked, so the request's random
	// vector takes its place in the hashed text. This ties the answer to our request and to the
	// shared secret.
	memcpy(cryptvector + 4, request->vector, kRadiusVectorLength);
	memcpy(cryptvector + kRadiusHeaderLength, received + kRadiusHeaderLength, attrlen);
	memcpy(cryptvector + packetlength, line->radiussecret, secretlen);

	const bool	hashed = vq_md5_binary(cryptvector, static_cast<size_t>(packetlength) + secretlen, encryptedpassword);

	pfree(cryptvector);
	if (!hashed)
	{
		ereport(LOG, (errmsg("could not perform MD5 encryption of received packet")));
		return 1;
	}
	if (memcmp(response->vector, encryptedpassword, kRadiusVectorLength) != 0)
	{
		ereport(LOG, (errmsg("RADIUS response has incorrect MD5 signature")));
		return 1;
	}
	// The code is looked at only after the digest has matched, so a datagram without the right
	// digest can neither accept nor refuse the user.
	if (response->code == RADIUS_ACCESS_ACCEPT)
		return 0;
	if (response->code == RADIUS_ACCESS_REJECT)
		return -1;
	ereport(LOG, (errmsg("RADIUS response has invalid code (%d) for user \"%s\"", response->code, user)));
	return 1;
}

/* Builds the Access-Request for user and password; false after logging. */
static bool
build_radius_request(RadiusMessage *packet, const HbaEntry *line, const char *user, const char *passwd)
{
	memset(packet, 0, sizeof(*packet));
	// The vector has to be unpredictable: it is hashed into the password's mask and into the
	// digest expected of the answer. Without random bytes no request is built.
	if (RAND_bytes(packet->vector, kRadiusVectorLength) != 1)
	{
		ereport(LOG, (errmsg("could not generate random encryption vector")));
		return false;
	}
	packet->code = RADIUS_ACCESS_REQUEST;
	// Taking the id from the random vector makes it differ between most requests without keeping a
	// counter.
	packet->id = packet->vector[0];
	// Must be set before the first radius_add_attribute, which writes at this offset.
	packet->length = kRadiusHeaderLength;

	const uint32 service = htonl(kRadiusAuthenticateOnly);
	const char *identifier = line->radiusidentifier != nullptr && line->radiusidentifier[0] != '\0'
		? line->radiusidentifier : "vortaq";

	radius_add_attribute(packet, RADIUS_SERVICE_TYPE, reinterpret_cast<const unsigned char *>(&service), 4);
	radius_add_attribute(packet, RADIUS_USER_NAME, reinterpret_cast<const unsigned char *>(user),
						 static_cast<int>(strlen(user)));
	radius_add_attribute(packet, RADIUS_NAS_IDENTIFIER, reinterpret_cast<const unsigned char *>(identifier),
						 static_cast<int>(strlen(identifier)));

	/* The password: NUL-padded to 16 bytes, XORed with MD5(secret, authenticator). */
	const size_t secretlen = strlen(line->radiussecret);
	auto	   *cryptvector = static_cast<uint8 *>(palloc(secretlen + kRadiusVectorLength));
	uint8		encryptedpassword[kRadiusMaxPasswordLength];

	memcpy(cryptvector, line->radiussecret, secretlen);
	memcpy(cryptvector + secretlen, packet->vector, kRadiusVectorLength);
	const bool	hashed = vq_md5_binary(cryptvector, secretlen + kRadiusVectorLength, encryptedpassword);

	pfree(cryptvector);
	if (!hashed)
	{
		ereport(LOG, (errmsg("could not perform MD5 encryption of password")));
		return false;
	}

	const size_t passlen = strlen(passwd);

	// Past the end of the password the XOR is with 0, so the rest of the digest goes out unchanged
	// and the attribute has 16 bytes for any password. With "abc", bytes 0 to 2 are masked and 3
	// to 15 are plain digest. A password over 16 bytes would be cut here, so the caller refuses
	// it.
	for (size_t i = 0; i < kRadiusMaxPasswordLength; i++)
		encryptedpassword[i] ^= i < passlen ? static_cast<uint8>(passwd[i]) : 0;
	radius_add_attribute(packet, RADIUS_PASSWORD, encryptedpassword, kRadiusMaxPasswordLength);
	return true;
}

/* Sends the request and waits for the answer; the status. */
static int
radius_exchange(const HbaEntry *line, const char *user, RadiusMessage *packet, const struct addrinfo *serveraddrs)
{
	// Only the first address of the list is used; there is no second attempt with another address
	// and the request is not sent again.
	const int	sock = socket(serveraddrs->ai_family, SOCK_DGRAM, 0);

	if (sock < 0)
	{
		ereport(LOG, (errcode_for_socket_access(), errmsg("could not create RADIUS socket: %m")));
		return STATUS_ERROR;
	}

	struct sockaddr_storage localaddr = {};

	localaddr.ss_family = static_cast<sa_family_t>(serveraddrs->ai_family);
	const socklen_t addrsize = serveraddrs->ai_family == AF_INET6 ? sizeof(struct sockaddr_in6)
		: sizeof(struct sockaddr_in);

	if (bind(sock, reinterpret_cast<struct sockaddr *>(&localaddr), addrsize) != 0)
	{
		ereport(LOG, (errcode_for_socket_access(), errmsg("could not bind local RADIUS socket: %m")));
		close(sock);
		return STATUS_ERROR;
	}

	// The size is saved in host order first, because sendto needs it after the field has been
	// swapped to network order.
	const int	packetlength = packet->length;

	packet->length = htons(packet->length);
	if (sendto(sock, packet, static_cast<size_t>(packetlength), 0, serveraddrs->ai_addr, serveraddrs->ai_addrlen) < 0)
	{
		ereport(LOG, (errcode_for_socket_access(), errmsg("could not send RADIUS packet: %m")));
		close(sock);
		return STATUS_ERROR;
	}
	packet->length = static_cast<uint16>(packetlength);

	// A fixed end time in microseconds. Datagrams that are ignored and interrupted waits use up
	// the same 3 seconds and do not start them afresh.
	const TimestampTz endtime = GetCurrentTimestamp() + int64{kRadiusTimeoutSeconds} * 1000000;

	for (;;)
	{
		const int64 timeout = endtime - GetCurrentTimestamp();

		if (timeout <= 0)
		{
			ereport(LOG, (errmsg("timeout waiting for RADIUS response")));
			break;
		}

		struct pollfd pfd = {sock, POLLIN, 0};
		// poll takes milliseconds, so the rest is rounded up: 500 microseconds become 1 ms.
		// Rounded down they would be 0, and poll would return at once and report a timeout too
		// early.
		const int	r = poll(&pfd, 1, static_cast<int>((timeout + 999) / 1000));

		if (r < 0)
		{
			// Going round the loop works out the remaining time again before the next wait.
			if (errno == EINTR)
				continue;
			ereport(LOG, (errcode_for_socket_access(), errmsg("could not check status on RADIUS socket: %m")));
			break;
		}
		if (r == 0)
		{
			ereport(LOG, (errmsg("timeout waiting for RADIUS response")));
			break;
		}

		uint8		receive_buffer[kRadiusBufferSize];
		struct sockaddr_storage remoteaddr = {};
		socklen_t	addrlen = sizeof(remoteaddr);
		const ssize_t received = recvfrom(sock, receive_buffer, sizeof(receive_buffer), 0,
										  reinterpret_cast<struct sockaddr *>(&remoteaddr), &addrlen);

		if (received < 0)
		{
			ereport(LOG, (errcode_for_socket_access(), errmsg("could not read RADIUS response: %m")));
			break;
		}

		const int	verdict = check_radius_response(line, user, packet, receive_buffer, static_cast<int>(received),
													remoteaddr);

		// Accept and reject both end the wait. A verdict of 1 means the datagram was not a usable
		// answer, so the loop listens on for the right one.
		if (verdict <= 0)
		{
			close(sock);
			return verdict == 0 ? STATUS_OK : STATUS_ERROR;
		}
	}
	close(sock);
	return STATUS_ERROR;
}

int
CheckRADIUSAuth(Port *port)
{
	HbaEntry   *line = port->matched_access_line;

	if (line->radiusserver == nullptr || line->radiusserver[0] == '\0')
	{
		ereport(LOG, (errmsg("RADIUS server not specified")));
		return STATUS_ERROR;
	}
	if (line->radiussecret == nullptr || line->radiussecret[0] == '\0')
	{
		ereport(LOG, (errmsg("RADIUS secret not specified")));
		return STATUS_ERROR;
	}
	// Written back to the access line because the port is needed twice: here to resolve the server
	// and in check_radius_response to compare with the sender's port.
	if (line->radiusport == 0)
		line->radiusport = kRadiusDefaultPort;

	char		portstr[16];
	struct addrinfo hint = {};
	struct addrinfo *serveraddrs = nullptr;

	hint.ai_socktype = SOCK_DGRAM;
	hint.ai_family = AF_UNSPEC;
	snprintf(portstr, sizeof(portstr), "%d", line->radiusport);
	const int	r = vq_getaddrinfo_all(line->radiusserver, portstr, &hint, &serveraddrs);

	// The server name is resolved before the client is asked for its password, so a name that
	// cannot be resolved fails without sending the password request.
	if (r != 0 || serveraddrs == nullptr)
	{
		ereport(LOG,
				(errmsg("could not translate RADIUS server name \"%s\" to address: %s",
						line->radiusserver, vq_gai_strerror(r))));
		vq_freeaddrinfo_all(hint.ai_family, serveraddrs);
		return STATUS_ERROR;
	}

	sendAuthRequest(port, AUTH_REQ_PASSWORD);

	char	   *passwd = recv_password_packet(port);
	int			status = STATUS_ERROR;

	// status starts as STATUS_ERROR, so the branches that just log are refusals; only a completed
	// exchange can make it STATUS_OK.
	if (passwd == nullptr)
		status = STATUS_EOF;
	else if (passwd[0] == '\0')
		ereport(LOG, (errmsg("empty password returned by client")));
	else if (strlen(passwd) > static_cast<size_t>(kRadiusMaxPasswordLength))
		ereport(LOG, (errmsg("RADIUS authentication does not support passwords longer than 16 characters")));
	else
	{
		RadiusMessage packet;

		if (build_radius_request(&packet, line, port->requested_user, passwd))
			status = radius_exchange(line, port->requested_user, &packet, serveraddrs);
	}

	if (passwd != nullptr)
	{
		explicit_bzero(passwd, strlen(passwd));
		pfree(passwd);
	}
	vq_freeaddrinfo_all(hint.ai_family, serveraddrs);
	return status;
}

/* ------------------------------------------------------------------- LDAP */

static constexpr int kLdapDefaultPort = 389;

/* A palloc'd text made of three parts (an absent one is empty). */
static char *
concat3(const char *a, const char *b, const char *c)
{
	StringInfoData buf;

	initStringInfo(&buf);
	appendStringInfoString(&buf, a != nullptr ? a : "");
	appendStringInfoString(&buf, b != nullptr ? b : "");
	appendStringInfoString(&buf, c != nullptr ? c : "");
	return buf.data;
}

// These characters have a meaning in a search filter or a distinguished name. The name goes into
// the filter without escaping, and "*" as a name would match every entry that has the attribute.
bool
ldap_user_name_valid(const char *user)
{
	return strpbrk(user, "()*/\\") == nullptr;
}

// With no attribute configured, the user "joe" gives "(uid=joe)". The name is inserted as it is,
// so it must have passed ldap_user_name_valid. The caller frees the result.
char *
ldap_search_filter(const HbaEntry *line, const char *user)
{
	const char *attribute = line->ldapsearchattribute != nullptr ? line->ldapsearchattribute : "uid";
	char	   *prefix = concat3("(", attribute, "=");
	char	   *filter = concat3(prefix, user, ")");

	pfree(prefix);
	return filter;
}

// Used when no search base is set: the name to bind with is made from the configured texts around
// the user's name. With the prefix "cn=" and the suffix ",dc=example", the user "joe" becomes
// "cn=joe,dc=example". The caller frees the result.
char *
ldap_bind_name(const HbaEntry *line, const char *user)
{
	return concat3(line->ldapprefix, user, line->ldapsuffix);
}

/* A simple bind; the library's result code. */
static int
simple_bind(LDAP *ldap, const char *dn, const char *password)
{
	struct berval cred;

	// The library's struct has a non-const pointer; the cast only satisfies that type.
	cred.bv_val = const_cast<char *>(password);
	cred.bv_len = strlen(password);
	return ldap_sasl_bind_s(ldap, dn, LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
}

// On STATUS_OK the caller owns *ldap and must unbind it. If a later step fails, the handle is
// unbound here, so after STATUS_ERROR the caller must not use it.
static int
InitializeLDAPConnection(Port *port, LDAP **ldap)
{
	const HbaEntry *line = port->matched_access_line;
	StringInfoData uri;

	initStringInfo(&uri);
	appendStringInfo(&uri, "ldap://%s:%d", line->ldapserver, line->ldapport);
	int			r = ldap_initialize(ldap, uri.data);

	pfree(uri.data);
	if (r != LDAP_SUCCESS || *ldap == nullptr)
	{
		ereport(LOG, (errmsg("could not initialize LDAP: error code %d", r)));
		return STATUS_ERROR;
	}

	const int	version = LDAP_VERSION3;

	// Has to come before the TLS step, because StartTLS is an extended operation that exists only
	// from LDAP version 3 on.
	if ((r = ldap_set_option(*ldap, LDAP_OPT_PROTOCOL_VERSION, &version)) != LDAP_SUCCESS)
	{
		ldap_unbind_ext_s(*ldap, nullptr, nullptr);
		ereport(LOG, (errmsg("could not set LDAP protocol version: %s", ldap_err2string(r))));
		return STATUS_ERROR;
	}
	if (line->ldaptls && (r = ldap_start_tls_s(*ldap, nullptr, nullptr)) != LDAP_SUCCESS)
	{
		ldap_unbind_ext_s(*ldap, nullptr, nullptr);
		ereport(LOG, (errmsg("could not start LDAP TLS session: %s", ldap_err2string(r))));
		return STATUS_ERROR;
	}
	return STATUS_OK;
}

/* Search-and-bind: the distinguished name of the one entry whose attribute is the user's name, or null after logging. */
static char *
ldap_find_user(Port *port, LDAP *ldap)
{
	const HbaEntry *line = port->matched_access_line;

	// Checked before any traffic with the LDAP server, and needed because the name is put into the
	// filter below.
	if (!ldap_user_name_valid(port->requested_user))
	{
		ereport(LOG, (errmsg("invalid character in user name for LDAP authentication")));
		return nullptr;
	}

	int			r = simple_bind(ldap, line->ldapbinddn != nullptr ? line->ldapbinddn : "",
								line->ldapbindpasswd != nullptr ? line->ldapbindpasswd : "");

	if (r != LDAP_SUCCESS)
	{
		ereport(LOG,
				(errmsg("could not perform initial LDAP bind for ldapbinddn \"%s\" on server \"%s\": %s",
						line->ldapbinddn != nullptr ? line->ldapbinddn : "", line->ldapserver, ldap_err2string(r))));
		return nullptr;
	}

	char	   *filter = ldap_search_filter(line, port->requested_user);
	char		attribute_buf[256];
	// The list of attributes to fetch ends with a null pointer. Only the entry's distinguished
	// name is used afterwards, so asking for this one attribute keeps the answer small.
	char	   *attributes[2] = {attribute_buf, nullptr};
	LDAPMessage *search_message = nullptr;

	strlcpy(attribute_buf, line->ldapsearchattribute != nullptr ? line->ldapsearchattribute : "uid",
			sizeof(attribute_buf));
	r = ldap_search_ext_s(ldap, line->ldapbasedn, LDAP_SCOPE_SUBTREE, filter, attributes, 0, nullptr, nullptr,
						  nullptr, 0, &search_message);
	if (r != LDAP_SUCCESS)
	{
		ereport(LOG,
				(errmsg("could not search LDAP for filter \"%s\" on server \"%s\": %s",
						filter, line->ldapserver, ldap_err2string(r))));
		if (search_message != nullptr)
			ldap_msgfree(search_message);
		pfree(filter);
		return nullptr;
	}

	const int	count = ldap_count_entries(ldap, search_message);

	// Exactly one entry must match. With none there is nobody to bind as, and with several it
	// would be unclear whose password is to be checked.
	if (count != 1)
	{
		if (count == 0)
			ereport(LOG,
					(errmsg("LDAP user \"%s\" does not exist", port->requested_user),
					 errdetail("LDAP search for filter \"%s\" on server \"%s\" returned no entries.",
							   filter, line->ldapserver)));
		else
			ereport(LOG,
					(errmsg("LDAP user \"%s\" is not unique", port->requested_user),
					 errdetail_plural("LDAP search for filter \"%s\" on server \"%s\" returned %d entry.",
									  "LDAP search for filter \"%s\" on server \"%s\" returned %d entries.",
									  count, filter, line->ldapserver, count)));
		ldap_msgfree(search_message);
		pfree(filter);
		return nullptr;
	}

	char	   *dn = ldap_get_dn(ldap, ldap_first_entry(ldap, search_message));

	if (dn == nullptr)
	{
		int			error;

		(void) ldap_get_option(ldap, LDAP_OPT_RESULT_CODE, &error);
		ereport(LOG,
				(errmsg("could not get dn for the first entry matching \"%s\" on server \"%s\": %s",
						filter, line->ldapserver, ldap_err2string(error))));
		ldap_msgfree(search_message);
		pfree(filter);
		return nullptr;
	}

	// The library's text must be released with ldap_memfree, so a palloc'd copy is returned. The
	// caller can then pfree it just like the result of ldap_bind_name.
	char	   *fulluser = pstrdup(dn);

	ldap_memfree(dn);
	ldap_msgfree(search_message);
	pfree(filter);

	if ((r = ldap_unbind_ext_s(ldap, nullptr, nullptr)) != LDAP_SUCCESS)
	{
		ereport(LOG,
				(errmsg("could not unbind after searching for user \"%s\" on server \"%s\": %s",
						fulluser, line->ldapserver, ldap_err2string(r))));
		pfree(fulluser);
		return nullptr;
	}
	return fulluser;
}

// Has two ways to find the name to bind with: a search when ldapbasedn is set, otherwise prefix,
// user and suffix. In both cases the password is checked by the LDAP server itself, through a bind
// with that name.
int
CheckLDAPAuth(Port *port)
{
	HbaEntry   *line = port->matched_access_line;

	if (line->ldapserver == nullptr || line->ldapserver[0] == '\0')
	{
		ereport(LOG, (errmsg("LDAP server not specified")));
		return STATUS_ERROR;
	}
	if (line->ldapport == 0)
		line->ldapport = kLdapDefaultPort;

	sendAuthRequest(port, AUTH_REQ_PASSWORD);

	char	   *passwd = recv_password_packet(port);

	if (passwd == nullptr)
		return STATUS_EOF;
	// Must be refused here: many LDAP servers treat a simple bind with a name and no password as
	// an anonymous one and report success, which would let the user in without a password.
	if (passwd[0] == '\0')
	{
		ereport(LOG, (errmsg("empty password returned by client")));
		pfree(passwd);
		return STATUS_ERROR;
	}

	LDAP	   *ldap = nullptr;
	char	   *fulluser = nullptr;
	int			status = InitializeLDAPConnection(port, &ldap);

	if (status == STATUS_OK && line->ldapbasedn != nullptr)
	{
		fulluser = ldap_find_user(port, ldap);
		/* The search connection is gone (unbound, or left as it failed): bind on a new one. */
		if (fulluser == nullptr)
		{
			ldap_unbind_ext_s(ldap, nullptr, nullptr);
			status = STATUS_ERROR;
		}
		else
			status = InitializeLDAPConnection(port, &ldap);
	}
	else if (status == STATUS_OK)
		fulluser = ldap_bind_name(line, port->requested_user);

	if (status == STATUS_OK)
	{
		// This bind is the actual password check; the connection has no other use and is closed
		// whatever the result.
		const int	r = simple_bind(ldap, fulluser, passwd);

		ldap_unbind_ext_s(ldap, nullptr, nullptr);
		if (r != LDAP_SUCCESS)
		{
			ereport(LOG,
					(errmsg("LDAP login failed for user \"%s\" on server \"%s\": %s",
							fulluser, line->ldapserver, ldap_err2string(r))));
			status = STATUS_ERROR;
		}
	}

	if (fulluser != nullptr)
		pfree(fulluser);
	// Both outcomes of the connection and bind steps arrive here, so the password is wiped before
	// its memory is released.
	explicit_bzero(passwd, strlen(passwd));
	pfree(passwd);
	return status;
}
