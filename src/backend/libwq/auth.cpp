/*
 * auth.cpp
 *	  Authenticating the client of a session: the access line that governs
 *	  the connection chooses the method, whose exchange runs here over the
 *	  wire protocol; success queues 'R' 0, any failure ends the process
 *	  with one generic report per method.
 *
 * The reason of a failure goes to the server log only (the method checks
 * log it themselves); the client learns only that it failed, so that it
 * cannot tell a wrong password from a missing role.  A client that goes
 * away during the exchange ends the process quietly with status 0.
 */
#include "vortaq.h"

#include "libwq/auth.h"

#include "lib/stringinfo.h"
#include "libwq/hba.h"
#include "libwq/libwq-be.h"
#include "libwq/message_format.h"
#include "libwq/netaddr.h"
#include "libwq/session_io.h"
#include "miscadmin.h"
#include "port/vq_getaddrinfo.h"
#include "storage/ipc.h"
#include "utils/guc.h"
#include "utils/init_pending_services.h"

#include <cstring>
#include <libintl.h>

// Null until something installs a function. ClientAuthentication calls it after the method has
// given its verdict and before the client is told, for failures as well as successes.
ClientAuthentication_hook_type ClientAuthentication_hook = nullptr;

/* A text of the server's message catalogue. */
__attribute__((format_arg(1))) static const char *
_(const char *msgid)
{
	return dgettext(VQ_TEXTDOMAIN_SERVER, msgid);
}

/* Longest password message accepted. */
static constexpr int kMaxPasswordPacket = 1000;
/* Room for a numeric host address. */
static constexpr int kMaxHostText = 1025;

/* The report of a failed method: message and SQLSTATE, by method code. */
struct AuthFailure
{
	// Holds exactly one %s, for the user name, because auth_failed formats it with
	// port->requested_user alone. The text is kept untranslated here; gettext_noop just marks it
	// for the message catalogue.
	const char *message;
	int			sqlstate;
};

// Password and MD5 share one text and the one SQLSTATE that differs from the rest. A code without
// a case of its own takes the default, so there is a report for any value. ClientAuthentication
// ends rejected connections in reject_connection, so they do not arrive by that route.
static AuthFailure
auth_failure_of(int method)
{
	const int	auth = ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION;

	switch (method)
	{
		case AUTH_METHOD_REJECT:
		case AUTH_METHOD_IMPLICIT_REJECT:
			return {gettext_noop("authentication failed for user \"%s\": host rejected"), auth};
		case AUTH_METHOD_KRB5:
			return {gettext_noop("Kerberos 5 authentication failed for user \"%s\""), auth};
		case AUTH_METHOD_TRUST:
			return {gettext_noop("\"trust\" authentication failed for user \"%s\""), auth};
		case AUTH_METHOD_IDENT:
			return {gettext_noop("Ident authentication failed for user \"%s\""), auth};
		case AUTH_METHOD_PASSWORD:
		case AUTH_METHOD_MD5:
			return {gettext_noop("password authentication failed for user \"%s\""), ERRCODE_INVALID_PASSWORD};
		case AUTH_METHOD_GSS:
			return {gettext_noop("GSSAPI authentication failed for user \"%s\""), auth};
		case AUTH_METHOD_SSPI:
			return {gettext_noop("SSPI authentication failed for user \"%s\""), auth};
		case AUTH_METHOD_PAM:
			return {gettext_noop("PAM authentication failed for user \"%s\""), auth};
		case AUTH_METHOD_LDAP:
			return {gettext_noop("LDAP authentication failed for user \"%s\""), auth};
		case AUTH_METHOD_CERT:
			return {gettext_noop("certificate authentication failed for user \"%s\""), auth};
		case AUTH_METHOD_RADIUS:
			return {gettext_noop("RADIUS authentication failed for user \"%s\""), auth};
		case AUTH_METHOD_PEER:
			return {gettext_noop("Peer authentication failed for user \"%s\""), auth};
		default:
			return {gettext_noop("authentication failed for user \"%s\": invalid authentication method"), auth};
	}
}

// Both paths end the process, so ClientAuthentication needs no further test before its success
// steps. Except for STATUS_EOF, port->matched_access_line must already be set.
[[noreturn]] static void
auth_failed(Port *port, int status)
{
	/* The client went away: nothing to report, and nobody to tell. */
	if (status == STATUS_EOF)
		proc_exit(0);

	const HbaEntry *line = port->matched_access_line;
	const AuthFailure failure = auth_failure_of(line->auth_method);

	// The number and text of the matched line go through errdetail_log, which writes them to the
	// server log and not to the client. A line without its raw text gets no detail.
	ereport(FATAL,
			(errcode(failure.sqlstate),
			 errmsg(failure.message, port->requested_user),
			 line->rawline != nullptr
			 ? errdetail_log("Connection matched vq_hba.conf line %d: \"%s\"", line->linenumber, line->rawline)
			 : 0));
	__builtin_unreachable();
}

// The body is the 4-byte request code, followed for MD5 by the 4 salt bytes that the client mixes
// into its hash: 8 bytes for an MD5 request, 4 for the others.
void
sendAuthRequest(Port *port, AuthRequestCode areq)
{
	StringInfoData buf;

	wq_beginmessage(&buf, 'R');
	wq_sendint(&buf, areq, 4);
	if (areq == AUTH_REQ_MD5)
		wq_sendbytes(&buf, port->password_salt, 4);
	wq_endmessage(&buf);
	// A request that wants an answer must leave at once, or server and client would wait for each
	// other. AUTH_REQ_OK wants none, so it may stay queued and go out with later output.
	if (areq != AUTH_REQ_OK)
		wq_flush();
}

// Returns palloc'd text that the caller wipes and frees, or null when the client has gone, sent
// another message type or sent a message that could not be read. The callers turn null into
// STATUS_EOF, which ends the session without a report to the client.
char *
recv_password_packet(Port *port)
{
	wq_startmsgread();
	// From protocol 3 on, a message starts with a type byte, 'p' for a password. Older protocols
	// send none, so there the next byte is peeked at and stays in place for wq_getmessage.
	if (VQ_PROTOCOL_MAJOR(port->protocol_version) >= 3)
	{
		const int	mtype = wq_getbyte();

		if (mtype != 'p')
		{
			// EOF means the client closed the connection and gets no log entry. COMMERROR goes to
			// the server log alone, and control returns here afterwards.
			if (mtype != EOF)
				ereport(COMMERROR,
						(errcode(ERRCODE_PROTOCOL_VIOLATION),
						 errmsg("expected password response, got message type %d", mtype)));
			return nullptr;
		}
	}
	else if (wq_peekbyte() == EOF)
		return nullptr;

	StringInfoData buf;

	initStringInfo(&buf);
	if (wq_getmessage(&buf, kMaxPasswordPacket) != 0)
	{
		pfree(buf.data);
		return nullptr;
	}
	// The body should be one string with its terminating NUL: "abc" arrives as 4 bytes, and 3 + 1
	// matches. A NUL inside the text or bytes after it make the two lengths differ.
	if (strlen(buf.data) + 1 != static_cast<size_t>(buf.content_length))
		ereport(COMMERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("invalid password packet size")));

	ereport(DEBUG5, (errmsg("received password packet")));
	return buf.data;
}

// Serves both the clear-text and the MD5 method; the request sent beforehand decides which form
// the reply has, and md5_crypt_verify judges it.
static int
verify_password_reply(Port *port)
{
	char	   *passwd = recv_password_packet(port);

	if (passwd == nullptr)
		return STATUS_EOF;

	const int	result = md5_crypt_verify(port, port->requested_user, passwd);

	// explicit_bzero is used because the compiler may drop a plain memset on memory that is about
	// to be freed. The wipe has to precede pfree.
	explicit_bzero(passwd, strlen(passwd));
	pfree(passwd);
	return result;
}

// Exchanges nothing with the client: the name was taken from its certificate earlier, and the
// access line's user map decides whether that name may act as the requested user.
static int
CheckCertAuth(Port *port)
{
	if (port->peer_common_name == nullptr || port->peer_common_name[0] == '\0')
	{
		ereport(LOG,
				(errmsg("certificate authentication failed for user \"%s\": client certificate contains no user name",
						port->requested_user)));
		return STATUS_ERROR;
	}
	return check_usermap(port->matched_access_line->usermap, port->requested_user,
						 port->peer_common_name, false);
}

/* The detail of an implicit reject: what became of the client's host name, for the log. */
static int
host_name_detail(const Port *port)
{
	// With a known name, the state tells how the forward lookup went: 1 matches, 0 not checked, -1
	// differs, -2 failed. Without a name, -2 means that the address itself could not be turned
	// into one, hence the separate test below.
	if (port->peer_host_name != nullptr)
	{
		switch (port->peer_host_name_state)
		{
			case 1:
				return errdetail_log("Client IP address resolved to \"%s\", forward lookup matches.",
									 port->peer_host_name);
			case 0:
				return errdetail_log("Client IP address resolved to \"%s\", forward lookup not checked.",
									 port->peer_host_name);
			case -1:
				return errdetail_log("Client IP address resolved to \"%s\", forward lookup does not match.",
									 port->peer_host_name);
			case -2:
				return errdetail_log("Could not translate client host name \"%s\" to IP address: %s.",
									 port->peer_host_name, vq_gai_strerror(port->peer_host_name_error));
			default:
				return 0;
		}
	}
	if (port->peer_host_name_state == -2)
		return errdetail_log("Could not resolve client IP address to a host name: %s.",
							 vq_gai_strerror(port->peer_host_name_error));
	// Zero stands for "no detail"; the result is used directly as an argument of ereport.
	return 0;
}

/* Refuses the connection that a reject line or no line governs. */
[[noreturn]] static void
reject_connection(Port *port, bool implicit)
{
	char		hostinfo[kMaxHostText];

	(void) vq_getnameinfo_all(&port->peer_address.addr, port->peer_address.salen,
							  hostinfo, sizeof(hostinfo), nullptr, 0, NI_NUMERICHOST);

	const char *ssl = port->ssl_session != nullptr ? _("SSL on") : _("SSL off");
	const int	code = ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION;

	// A written reject line and the absence of any matching line get different texts. Only the
	// second adds host_name_detail, since a failed name lookup can explain why no line matched.
	if (!implicit)
	{
		if (am_walsender)
			ereport(FATAL,
					(errcode(code),
					 errmsg("vq_hba.conf rejects replication connection for host \"%s\", user \"%s\", %s",
							hostinfo, port->requested_user, ssl)));
		ereport(FATAL,
				(errcode(code),
				 errmsg("vq_hba.conf rejects connection for host \"%s\", user \"%s\", database \"%s\", %s",
						hostinfo, port->requested_user, port->requested_database, ssl)));
	}
	if (am_walsender)
		ereport(FATAL,
				(errcode(code),
				 errmsg("no vq_hba.conf entry for replication connection from host \"%s\", user \"%s\", %s",
						hostinfo, port->requested_user, ssl),
				 host_name_detail(port)));
	ereport(FATAL,
			(errcode(code),
			 errmsg("no vq_hba.conf entry for host \"%s\", user \"%s\", database \"%s\", %s",
					hostinfo, port->requested_user, port->requested_database, ssl),
			 host_name_detail(port)));
	__builtin_unreachable();
}

// Returns only if the client is accepted; a refusal or a lost client ends the process.
// hba_getauthmethod must run first, because everything below, auth_failed included, reads the
// access line it leaves in the port.
void
ClientAuthentication(Port *port)
{
	int			status = STATUS_ERROR;

	hba_getauthmethod(port);

	// The exchange can block on the client or on another server, so interrupts may act at once
	// from here on. The check that follows handles one that arrived before the flag was set.
	ImmediateInterruptOK = true;
	InterruptCheck();

	const HbaEntry *line = port->matched_access_line;

	// Comes before the choice of method, so a line that demands a certificate demands it for trust
	// as well.
	if (line->clientcert && port->peer_certificate == nullptr)
		ereport(FATAL,
				(errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
				 errmsg("connection requires a valid client certificate")));

	switch (line->auth_method)
	{
		// No break is needed after the two reject cases, as reject_connection does not return.
		case AUTH_METHOD_REJECT:
			reject_connection(port, false);
		case AUTH_METHOD_IMPLICIT_REJECT:
			reject_connection(port, true);
		case AUTH_METHOD_TRUST:
			status = STATUS_OK;
			break;
		case AUTH_METHOD_IDENT:
			status = ident_inet(port);
			break;
		case AUTH_METHOD_PASSWORD:
			sendAuthRequest(port, AUTH_REQ_PASSWORD);
			status = verify_password_reply(port);
			break;
		case AUTH_METHOD_MD5:
			// An MD5 reply is hashed over the user name as well as the password, so it cannot
			// match when db_user_namespace makes the server's name differ from the one the client
			// used.
			if (Db_user_namespace)
				ereport(FATAL,
						(errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
						 errmsg("MD5 authentication is not supported when \"db_user_namespace\" is enabled")));
			sendAuthRequest(port, AUTH_REQ_MD5);
			status = verify_password_reply(port);
			break;
		case AUTH_METHOD_LDAP:
			status = CheckLDAPAuth(port);
			break;
		case AUTH_METHOD_CERT:
			status = CheckCertAuth(port);
			break;
		case AUTH_METHOD_RADIUS:
			status = CheckRADIUSAuth(port);
			break;
		default:
			/* Kerberos, GSSAPI, SSPI, PAM and peer have no exchange in this build. */
			status = STATUS_ERROR;
			break;
	}

	if (ClientAuthentication_hook != nullptr)
		ClientAuthentication_hook(port, status);

	if (status == STATUS_OK)
		sendAuthRequest(port, AUTH_REQ_OK);
	else
		auth_failed(port, status);

	// Reached on success alone, because auth_failed does not return.
	ImmediateInterruptOK = false;
}
