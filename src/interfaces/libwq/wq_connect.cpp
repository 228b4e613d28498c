/*
 * wq_connect.cpp
 *	  Connections: options from connection strings, keyword arrays and the
 *	  environment; the TCP connection, TLS negotiation, start-up packet and
 *	  authentication; server parameters; ping; cancel; close and reset.
 */
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/md5.h"
#include "mb/vq_wchar.h"
#include "wq_internal.h"

namespace
{
// Turns connection options into a logged-in session, and also serves pings, cancel requests,
// resets and shutdown. Options from a string or from arrays become a WQconninfoOption array, are
// copied into a WQconn, and apply_defaults fills the gaps. connect_conn then walks the resolved
// addresses, and for each one try_address opens the socket, negotiates TLS if wanted and runs the
// start-up exchange. Results travel in the WQconn: status, error text, startup_sqlstate,
// server_answered and password_needed, which the ping functions and accessors read afterwards. A
// cancel uses a separate copy of the address and backend key, so it needs no WQconn.
constexpr uint32_t kProtocol3 = 3u << 16;
// This code and the next travel where a start-up packet carries its protocol version. A major
// number of 1234 is no protocol version, so the server can tell these requests apart: the value
// here is 80877102 and the SSL one is 80877103, against 196608 for protocol 3.0.
constexpr uint32_t kCancelRequestCode = (1234u << 16) | 5678u;
constexpr uint32_t kSslRequestCode = (1234u << 16) | 5679u;

/* The options a connection understands: name, environment variable, default. */
struct OptionRow
{
	const char *keyword;
	const char *envvar;
	const char *compiled;
	// A pointer to the WQconn string that holds this option, so loops over the table can write
	// conn->*row.member without a case for each option.
	std::string WQconn::*member;
};

// The position in this table is a shared index: new_option_array builds its array in the same
// order, and the given[] flags use it too. Code that copies options[i].val through
// kOptions[i].member relies on that match. A new option needs its row here and a string member in
// WQconn.
const OptionRow kOptions[] = {
	{"host", "VQHOST", nullptr, &WQconn::host},
	{"hostaddr", "VQHOSTADDR", nullptr, &WQconn::hostaddr},
	{"port", "VQPORT", "5432", &WQconn::port},
	{"user", "VQUSER", nullptr, &WQconn::user},
	{"password", "VQPASSWORD", nullptr, &WQconn::password},
	{"dbname", "VQDATABASE", nullptr, &WQconn::dbname},
	{"options", "VQOPTIONS", "", &WQconn::options},
	{"application_name", nullptr, nullptr, &WQconn::application_name},
	{"fallback_application_name", nullptr, nullptr, &WQconn::fallback_application_name},
	{"client_encoding", "VQCLIENTENCODING", nullptr, &WQconn::client_encoding},
	{"sslmode", "VQSSLMODE", "prefer", &WQconn::sslmode},
	{"connect_timeout", "VQCONNECT_TIMEOUT", nullptr, &WQconn::connect_timeout},
	{"datestyle", "VQDATESTYLE", nullptr, &WQconn::datestyle},
	{"timezone", "VQTZ", nullptr, &WQconn::timezone},
	{"replication", nullptr, nullptr, &WQconn::replication},
};
constexpr size_t kNumOptions = sizeof(kOptions) / sizeof(kOptions[0]);

const OptionRow *
find_option(const char *keyword)
{
	for (const auto &row : kOptions)
		if (strcmp(row.keyword, keyword) == 0)
			return &row;
	return nullptr;
}

// Makes an array with one entry per table row plus one zeroed entry. The null keyword of that last
// entry ends the loops in set_option_value and WQconninfoFree. The calloc also leaves each val
// null, which means "not given". The caller frees the array with WQconninfoFree.
WQconninfoOption *
new_option_array()
{
	WQconninfoOption *options = static_cast<WQconninfoOption *>(calloc(kNumOptions + 1, sizeof(WQconninfoOption)));

	if (options == nullptr)
		return nullptr;
	for (size_t i = 0; i < kNumOptions; i++)
	{
		options[i].keyword = kOptions[i].keyword;
		options[i].envvar = kOptions[i].envvar;
		options[i].compiled = kOptions[i].compiled;
	}
	return options;
}

// Stores a private copy of value and frees the previous one, so a repeated keyword keeps its last
// value. The copy is made before the old value is freed, so a failed strdup leaves the option as
// it was. False means either no memory or an unknown keyword.
bool
set_option_value(WQconninfoOption *options, const char *keyword, const char *value)
{
	for (WQconninfoOption *o = options; o->keyword; o++)
		if (strcmp(o->keyword, keyword) == 0)
		{
			char	   *copy = strdup(value);

			if (copy == nullptr)
				return false;
			free(o->val);
			o->val = copy;
			return true;
		}
	return false;
}

/*
 * Reads "keyword = value" pairs; a value may be single-quoted, with
 * backslash escaping a quote or a backslash.  Null with *errmsg on a
 * syntax error or an unknown keyword.
 */
WQconninfoOption *
parse_conninfo_string(const char *conninfo, std::string *errmsg)
{
	WQconninfoOption *options = new_option_array();

	if (options == nullptr)
	{
		*errmsg = "out of memory\n";
		return nullptr;
	}
	const char *p = conninfo;

	for (;;)
	{
		while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
			p++;
		if (*p == '\0')
			break;
		std::string keyword;

		// The keyword ends at white space or "=", and white space may stand on both sides of the
		// "=". Thus "port = 5433" and "port=5433" give the same pair, while "port 5433" stops with
		// the missing "=" error.
		while (*p && *p != '=' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
			keyword += *p++;
		while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
			p++;
		if (*p != '=')
		{
			*errmsg = "missing \"=\" after \"" + keyword + "\" in connection info string\n";
			WQconninfoFree(options);
			return nullptr;
		}
		p++;
		while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
			p++;
		std::string value;

		if (*p == '\'')
		{
			p++;
			for (;;)
			{
				if (*p == '\0')
				{
					*errmsg = "unterminated quoted string in connection info string\n";
					WQconninfoFree(options);
					return nullptr;
				}
				// Inside quotes a backslash makes the next character literal, whatever it is:
				// 'it\'s' yields it's. The p[1] test keeps a backslash at the very end of the
				// string from stepping over the terminator.
				if (*p == '\\' && p[1])
				{
					value += p[1];
					p += 2;
					continue;
				}
				if (*p == '\'')
				{
					p++;
					break;
				}
				value += *p++;
			}
		}
		else
		{
			while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
			{
				if (*p == '\\' && p[1])
					p++;
				value += *p++;
			}
		}
		// Checking the keyword first leaves lack of memory as the one reason for set_option_value
		// to fail below, so each failure gets its own message.
		if (find_option(keyword.c_str()) == nullptr)
		{
			*errmsg = "invalid connection option \"" + keyword + "\"\n";
			WQconninfoFree(options);
			return nullptr;
		}
		if (!set_option_value(options, keyword.c_str(), value.c_str()))
		{
			*errmsg = "out of memory\n";
			WQconninfoFree(options);
			return nullptr;
		}
	}
	return options;
}

// The name belongs to the effective user id, not the real one. When the account database has no
// entry the result is empty, and the user and database names then stay empty unless they were
// given.
std::string
account_name()
{
	struct passwd pwbuf;
	struct passwd *pw = nullptr;
	char		buf[1024];

	if (getpwuid_r(geteuid(), &pwbuf, buf, sizeof(buf), &pw) == 0 && pw != nullptr)
		return pw->pw_name;
	return "";
}

/* Fills the options not given from the environment and the defaults. */
void
apply_defaults(WQconn *conn, const bool given[kNumOptions])
{
	for (size_t i = 0; i < kNumOptions; i++)
	{
		if (given[i])
			continue;
		// The order of preference is given option, environment, built-in default. A variable that
		// is set but empty still counts as set: VQPORT="" leaves the port empty instead of 5432.
		const char *env = kOptions[i].envvar ? getenv(kOptions[i].envvar) : nullptr;

		if (env != nullptr)
			conn->*kOptions[i].member = env;
		else if (kOptions[i].compiled)
			conn->*kOptions[i].member = kOptions[i].compiled;
	}
	const size_t sslmode_index = static_cast<size_t>(find_option("sslmode") - kOptions);

	/* VQREQUIRESSL=1 stands for sslmode require when neither names a mode. */
	if (!given[sslmode_index] && getenv("VQSSLMODE") == nullptr)
	{
		const char *require = getenv("VQREQUIRESSL");

		if (require && require[0] == '1')
			conn->sslmode = "require";
	}
	if (conn->host.empty() && conn->hostaddr.empty())
		conn->host = "localhost";
	if (conn->user.empty())
		conn->user = account_name();
	// This must follow the step for the user, since the database name falls back to whatever user
	// was settled on, be it given, from the environment or the account name.
	if (conn->dbname.empty())
		conn->dbname = conn->user;
	// Set after the environment was read, so a password from VQPASSWORD counts as given too.
	// WQconnectionNeedsPassword depends on this to tell "none supplied" from "supplied".
	conn->password_given = !conn->password.empty();
}

std::string
locale_encoding_name()
{
	/* The code set of the environment's locale, without changing ours for good. */
	locale_t	loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
	std::string name;

	if (loc != static_cast<locale_t>(0))
	{
		const char *codeset = nl_langinfo_l(CODESET, loc);

		if (codeset)
			name = codeset;
		freelocale(loc);
	}
	int			enc = name.empty() ? -1 : vq_char_to_encoding(name.c_str());

	// This is the name the C library gives plain ASCII, as in the "C" locale. It is matched by its
	// text, and code sets without a known encoding also end up as SQL_ASCII.
	if (name == "ANSI_X3.4-1968")
		return "SQL_ASCII";
	if (enc < 0)
		return "SQL_ASCII";
	return vq_encoding_to_char(enc);
}

bool
send_startup_packet(WQconn *conn)
{
	conn->out_msg_start = 0;
	/* No type byte: the length comes first, then the version. */
	conn->out.assign(4, '\0');
	wq_put_int32(conn, static_cast<int32_t>(kProtocol3));
	// Empty settings are left out of the packet, so the server applies its own defaults for them.
	// The names and values are zero-terminated strings in pairs.
	auto		put = [conn](const char *name, const std::string &value) {
		if (value.empty())
			return;
		wq_put_string(conn, name);
		wq_put_string(conn, value.c_str());
	};

	put("user", conn->user);
	put("database", conn->dbname);
	put("options", conn->options);
	put("application_name", conn->application_name.empty() ? conn->fallback_application_name :
		conn->application_name);
	std::string encoding = conn->client_encoding;

	if (encoding == "auto")
		encoding = locale_encoding_name();
	put("client_encoding", encoding);
	put("datestyle", conn->datestyle);
	put("timezone", conn->timezone);
	put("replication", conn->replication);
	// An empty name ends the list of pairs. With user and database "bob" and nothing else set, the
	// packet is 4 bytes of length, 4 of version, 9 for the user pair, 13 for the database pair and
	// this byte: 31 in all.
	conn->out.push_back('\0');
	uint32_t	len = static_cast<uint32_t>(conn->out.size());

	// The length goes out with its highest byte first and counts itself. It can be filled in only
	// now, after the last setting was added, which is why four bytes were reserved at the start.
	conn->out[0] = char(len >> 24);
	conn->out[1] = char(len >> 16);
	conn->out[2] = char(len >> 8);
	conn->out[3] = char(len);
	/* The length is already in place: send as it stands. */
	conn->out_msg_start = conn->out.size();
	return wq_flush_message(conn);
}

/* Waits for one whole message; false when the stream ended first. */
bool
read_message(WQconn *conn, char *type, const char **body, size_t *len)
{
	for (;;)
	{
		size_t		avail = conn->in_end - conn->in_start;

		// Five bytes are the type and the length word, the least needed to know how long the
		// message is.
		if (avail >= 5)
		{
			const unsigned char *m = reinterpret_cast<const unsigned char *>(conn->in + conn->in_start);
			uint32_t	mlen = (uint32_t(m[1]) << 24) | (uint32_t(m[2]) << 16) | (uint32_t(m[3]) << 8) | m[4];

			// The length counts its own four bytes, so anything below 4 is malformed, and mlen - 4
			// below would wrap around. The upper bound of 1 GB stops a garbled stream from making
			// the loop wait for a huge message.
			if (mlen < 4 || mlen > 0x40000000)
			{
				wq_set_conn_error(conn, "invalid message length from server during start-up\n");
				return false;
			}
			// The type byte is not part of the length. For a length word of 8 the whole message
			// takes 9 bytes: the body is 4 bytes long and in_start moves on by 9. The body points
			// into the input buffer and is not copied, so callers must use it before they read the
			// next message.
			if (avail - 1 >= mlen)
			{
				*type = static_cast<char>(m[0]);
				*body = conn->in + conn->in_start + 5;
				*len = mlen - 4;
				conn->in_start += 1 + mlen;
				return true;
			}
		}
		if (wq_read_more(conn, true) < 0)
		{
			wq_set_conn_error(conn,
							  "server closed the connection unexpectedly\n"
							  "\tThis probably means the server terminated abnormally\n"
							  "\tbefore or while processing the request.\n");
			return false;
		}
	}
}

uint32_t
body_int32(const char *p)
{
	const unsigned char *u = reinterpret_cast<const unsigned char *>(p);

	return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}

bool
send_password(WQconn *conn, const char *reply)
{
	wq_begin_message(conn, 'p');
	wq_put_string(conn, reply);
	conn->password_used = true;
	return wq_flush_message(conn);
}

/* Answers one authentication request; false with the error text set. */
bool
answer_auth_request(WQconn *conn, const char *body, size_t len)
{
	if (len < 4)
	{
		wq_set_conn_error(conn, "invalid authentication request from server\n");
		return false;
	}
	uint32_t	code = body_int32(body);

	switch (code)
	{
		// The server is satisfied, but the session is not ready yet: run_startup keeps reading
		// until 'Z' arrives.
		case 0:
			return true;
		case 3:
		case 5:
			if (conn->password.empty())
			{
				// Leaves a mark that outlives the failed attempt: connect_conn stops trying
				// further addresses, and a client can ask through WQconnectionNeedsPassword
				// whether to prompt and connect again.
				conn->password_needed = true;
				wq_set_conn_error(conn, "no password supplied\n");
				return false;
			}
			if (code == 3)
				return send_password(conn, conn->password.c_str());
			// The MD5 request carries four bytes of salt after the four-byte code, so a shorter
			// body must be refused before body + 4 is read.
			if (len < 8)
			{
				wq_set_conn_error(conn, "invalid authentication request from server\n");
				return false;
			}
			{
				/* md5(md5(password + user) + salt), each step as "md5" + hex. */
				char		first[VQ_MD5_PASSWD_LEN + 1];
				char		second[VQ_MD5_PASSWD_LEN + 1];

				// The first result is "md5" plus 32 hex digits. The second round hashes just the
				// digits with the salt, so first + 3 skips the prefix; hashing the prefix as well
				// would give an answer the server rejects.
				if (!vq_md5_encrypt(conn->password.c_str(), conn->user.c_str(), conn->user.size(), first) ||
					!vq_md5_encrypt(first + 3, body + 4, 4, second))
				{
					wq_set_conn_error(conn, "out of memory\n");
					return false;
				}
				return send_password(conn, second);
			}
		default:
			wq_set_conn_error(conn, "authentication method %u not supported\n", code);
			return false;
	}
}

/* Start-up after the socket (and TLS) is up: until ReadyForQuery. */
bool
run_startup(WQconn *conn)
{
	if (!send_startup_packet(conn))
		return false;
	for (;;)
	{
		char		type;
		const char *body;
		size_t		len;

		if (!read_message(conn, &type, &body, &len))
			return false;
		switch (type)
		{
			case 'R':
				// Noted before the request is handled, so a ping that stops for want of a password
				// still knows that a server replied.
				conn->server_answered = true;
				if (!answer_auth_request(conn, body, len))
					return false;
				break;
			case 'E':
				{
					WQresult   *res = wq_read_report(conn, body, len, WQ_FATAL_ERROR);

					conn->server_answered = true;
					if (res == nullptr)
					{
						wq_set_conn_error(conn, "out of memory\n");
						return false;
					}
					const char *code = wq_result_field(res, WQ_FIELD_SQLSTATE);

					// The SQLSTATE is copied out because code belongs to res, which is cleared
					// below. ping_conn compares it later to recognize a server that is starting up
					// or shutting down.
					snprintf(conn->startup_sqlstate, sizeof(conn->startup_sqlstate), "%s", code ? code : "");
					// The server's text is passed as an argument and not as the format, so a
					// percent sign in it is printed as it stands.
					wq_set_conn_error(conn, "%s", res->error_message);
					WQclear(res);
					return false;
				}
			case 'Z':
				if (len >= 1)
					conn->xact_status = body[0] == 'I' ? WQ_XACT_IDLE : body[0] == 'T' ? WQ_XACT_IN_BLOCK :
						body[0] == 'E' ? WQ_XACT_FAILED : WQ_XACT_UNKNOWN;
				return true;
			default:
				// The other messages of this phase, such as parameter settings and the backend's
				// cancel key, go to the common handler. A type it does not accept ends the
				// attempt, since the stream can no longer be followed.
				if (!wq_handle_async_message(conn, type, body, len))
				{
					wq_set_conn_error(conn, "expected authentication request from server, but received %c\n", type);
					return false;
				}
				break;
		}
	}
}

/* The host's address text for messages. */
std::string
address_text(const struct sockaddr *addr)
{
	char		host[NI_MAXHOST];

	if (getnameinfo(addr, addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in),
					host, sizeof(host), nullptr, 0, NI_NUMERICHOST) != 0)
		return "???";
	return host;
}

// Gives the limit for one connect call in milliseconds, or -1 for none. Zero, negative and
// non-numeric settings mean no limit, and 1 is raised to 2, so "1" gives 2000 and "10" gives
// 10000. The limit applies to each address separately and does not cover TLS or start-up.
int
connect_timeout_ms(const WQconn *conn)
{
	if (conn->connect_timeout.empty())
		return -1;
	int			seconds = atoi(conn->connect_timeout.c_str());

	if (seconds <= 0)
		return -1;
	return (seconds < 2 ? 2 : seconds) * 1000;
}

/* Connects to one address; 0, or the errno of the failure. */
int
connect_address(WQconn *conn, const struct addrinfo *ai)
{
	int			fd = socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);

	if (fd < 0)
		return errno;
	int			timeout = connect_timeout_ms(conn);
	int			rc;

	if (timeout < 0)
	{
		do
			rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
		while (rc < 0 && errno == EINTR);
	}
	else
	{
		/* A bounded connect: non-blocking, a poll, then blocking again. */
		int			flags = fcntl(fd, F_GETFL);

		fcntl(fd, F_SETFL, flags | O_NONBLOCK);
		rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
		if (rc < 0 && errno == EINPROGRESS)
		{
			struct pollfd pfd = {fd, POLLOUT, 0};

			do
				rc = poll(&pfd, 1, timeout);
			while (rc < 0 && errno == EINTR);
			if (rc == 0)
			{
				errno = ETIMEDOUT;
				rc = -1;
			}
			else if (rc > 0)
			{
				int			err = 0;
				socklen_t	errlen = sizeof(err);

				// A writable socket means that the connect has finished, not that it succeeded.
				// The outcome is in SO_ERROR: 0 for a connection, otherwise the errno that connect
				// would have returned.
				getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errlen);
				errno = err;
				rc = err ? -1 : 0;
			}
		}
		// The rest of the code expects a blocking socket; the recv in negotiate_ssl, for one,
		// waits for its single byte. So the old flags come back after success and failure alike.
		fcntl(fd, F_SETFL, flags);
	}
	if (rc < 0)
	{
		// Saved first because close may change errno.
		int			err = errno;

		close(fd);
		return err;
	}
	int			on = 1;

	// Sends small messages at once instead of holding them back to be merged. Keepalive lets the
	// system notice a peer that vanished while the connection was idle.
	setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
	setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
	conn->sock = fd;
	// The address is kept for WQgetCancel, which must reach the same server again without looking
	// up the name.
	memcpy(&conn->raddr, ai->ai_addr, ai->ai_addrlen);
	conn->raddrlen = static_cast<socklen_t>(ai->ai_addrlen);
	return 0;
}

/* Asks the server for TLS; 1 it agreed (and TLS is up), 0 it refused, -1 failure. */
int
negotiate_ssl(WQconn *conn)
{
	conn->out.clear();
	// The request is 8 bytes, length and code, without a type byte. As its length is already
	// written, out_msg_start is moved to the end, just as for the start-up packet.
	wq_put_int32(conn, 8);
	wq_put_int32(conn, static_cast<int32_t>(kSslRequestCode));
	conn->out_msg_start = conn->out.size();
	if (!wq_flush_message(conn))
		return -1;
	char		answer;
	ssize_t		n;

	// Reads exactly one byte, straight from the socket. Whatever follows an 'S' belongs to the TLS
	// handshake and must be left for OpenSSL.
	do
		n = recv(conn->sock, &answer, 1, 0);
	while (n < 0 && errno == EINTR);
	if (n != 1)
	{
		wq_set_conn_error(conn, "server closed the connection unexpectedly during the SSL request\n");
		return -1;
	}
	if (answer == 'N')
		return 0;
	if (answer == 'E')
	{
		wq_set_conn_error(conn, "server does not support SSL, but SSL was required\n");
		return -1;
	}
	if (answer != 'S')
	{
		wq_set_conn_error(conn, "received invalid response to SSL negotiation: %c\n", answer);
		return -1;
	}
	return wq_ssl_open(conn) == 0 ? 1 : -1;
}

/* How one attempt on an address ended. */
enum class Attempt
{
	connected,
	failed,						/* the server answered, then refused or failed */
	unreachable					/* no connection was made: refused, timed out */
};

/* Socket, TLS and start-up on one address with one TLS choice. */
Attempt
try_address(WQconn *conn, const struct addrinfo *ai, bool use_ssl, const std::string &host_label)
{
	int			err = connect_address(conn, ai);

	if (err != 0)
	{
		char		port_text[16];

		snprintf(port_text, sizeof(port_text), "%s", conn->port.c_str());
		// Appended, so that a host with several addresses can report each one that could not be
		// reached.
		wq_append_conn_error(conn,
							 "could not connect to server: %s\n"
							 "\tIs the server running on host \"%s\" (%s) and accepting\n"
							 "\tTCP/IP connections on port %s?\n",
							 strerror(err), host_label.c_str(), address_text(ai->ai_addr).c_str(), port_text);
		return Attempt::unreachable;
	}
	if (use_ssl)
	{
		int			rc = negotiate_ssl(conn);

		// A refusal is fatal only under "require". Under the other modes the same socket goes on
		// to run_startup without encryption.
		if (rc < 0 || (rc == 0 && conn->sslmode == "require"))
		{
			if (rc == 0)
				wq_set_conn_error(conn, "server does not support SSL, but SSL was required\n");
			wq_close_socket(conn);
			return Attempt::failed;
		}
	}
	if (!run_startup(conn))
	{
		wq_close_socket(conn);
		return Attempt::failed;
	}
	return Attempt::connected;
}

bool
valid_sslmode(const std::string &mode)
{
	return mode == "disable" || mode == "allow" || mode == "prefer" || mode == "require";
}

/* The whole connection attempt: every address of the host, as the TLS mode asks. */
void
connect_conn(WQconn *conn)
{
	// Everything starts out as failed, so the early returns below need only set their message. Old
	// error text is dropped first because try_address appends to it.
	conn->status = WQ_CONN_BAD;
	WQbufferReset(&conn->error);
	conn->ending_report.clear();
	if (!conn->host.empty() && conn->host[0] == '/')
	{
		wq_set_conn_error(conn,
						  "could not connect to \"%s\": only TCP connections are supported\n",
						  conn->host.c_str());
		return;
	}
	if (!valid_sslmode(conn->sslmode))
	{
		wq_set_conn_error(conn, "invalid sslmode value: \"%s\"\n", conn->sslmode.c_str());
		return;
	}
	struct addrinfo hints = {};

	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	struct addrinfo *list = nullptr;
	const std::string &target = conn->hostaddr.empty() ? conn->host : conn->hostaddr;

	// With hostaddr given, the text must be a numeric address and no name lookup takes place. The
	// host name then serves only as a label in messages.
	if (!conn->hostaddr.empty())
		hints.ai_flags = AI_NUMERICHOST;
	int			rc = getaddrinfo(target.c_str(), conn->port.c_str(), &hints, &list);

	if (rc != 0)
	{
		wq_set_conn_error(conn, "could not translate host name \"%s\" to address: %s\n",
						  target.c_str(), gai_strerror(rc));
		return;
	}
	const std::string label = conn->host.empty() ? conn->hostaddr : conn->host;
	bool		ok = false;

	for (const struct addrinfo *ai = list; ai && !ok; ai = ai->ai_next)
	{
		/*
		 * allow and prefer try the other TLS choice only when the server
		 * answered the first: an address that refused or did not answer
		 * is not tried (and reported, and waited for) twice.
		 */
		bool		with_ssl = conn->sslmode == "prefer" || conn->sslmode == "require";
		Attempt		attempt = try_address(conn, ai, with_ssl, label);

		// "prefer" tries TLS and then plain, "allow" plain and then TLS, while "disable" and
		// "require" make one attempt. Each attempt opens a new socket, as try_address closes the
		// one that failed.
		if (attempt == Attempt::failed && (conn->sslmode == "allow" || conn->sslmode == "prefer"))
			attempt = try_address(conn, ai, !with_ssl, label);
		ok = attempt == Attempt::connected;
		/* A password the server asked for will not appear on the next address. */
		if (conn->password_needed)
			break;
	}
	freeaddrinfo(list);
	if (ok)
	{
		conn->status = WQ_CONN_GOOD;
		conn->async = WqAsync::idle;
		WQbufferReset(&conn->error);
		/* Messages of failed attempts before the one that worked are dropped. */
		conn->in_start = conn->in_end = 0;
	}
}

WQconn *
connect_from_options(WQconninfoOption *options)
{
	WQconn	   *conn = wq_conn_alloc();

	if (conn == nullptr)
		return nullptr;
	bool		given[kNumOptions] = {};

	// A value counts as given even when empty, so it blocks the environment: "host=''" ignores
	// VQHOST and then becomes "localhost". WQping treats empty values as not given.
	for (size_t i = 0; i < kNumOptions; i++)
		if (options[i].val != nullptr)
		{
			conn->*kOptions[i].member = options[i].val;
			given[i] = true;
		}
	apply_defaults(conn, given);
	connect_conn(conn);
	return conn;
}

/* Options from keyword and value arrays; dbname may be a connection string. */
WQconninfoOption *
options_from_params(const char *const *keywords, const char *const *values, int expand_dbname,
					std::string *errmsg)
{
	WQconninfoOption *options = new_option_array();

	if (options == nullptr)
	{
		*errmsg = "out of memory\n";
		return nullptr;
	}
	for (int i = 0; keywords && keywords[i]; i++)
	{
		const char *value = values[i];

		// Null and empty values are skipped, so callers can pass optional settings without testing
		// them, and an earlier value for the same keyword stays.
		if (value == nullptr || value[0] == '\0')
			continue;
		if (expand_dbname && strcmp(keywords[i], "dbname") == 0 && strchr(value, '='))
		{
			WQconninfoOption *inner = parse_conninfo_string(value, errmsg);

			if (inner == nullptr)
			{
				WQconninfoFree(options);
				return nullptr;
			}
			// Values from the connection string replace those earlier in the arrays, and entries
			// after it replace them in turn. Clearing expand_dbname means that just the first such
			// dbname is expanded; a later one containing "=" is taken as a plain database name.
			for (WQconninfoOption *o = inner; o->keyword; o++)
				if (o->val)
					set_option_value(options, o->keyword, o->val);
			WQconninfoFree(inner);
			expand_dbname = 0;
			continue;
		}
		if (!set_option_value(options, keywords[i], value))
		{
			*errmsg = std::string("invalid connection option \"") + keywords[i] + "\"\n";
			WQconninfoFree(options);
			return nullptr;
		}
	}
	return options;
}

// Wraps an option error in a WQconn of status bad, so callers of the connect functions read the
// text with WQerrorMessage as for any other failure. They must still call WQfinish on it. Null is
// left for lack of memory.
WQconn *
failed_conn(const std::string &errmsg)
{
	WQconn	   *conn = wq_conn_alloc();

	if (conn != nullptr)
		wq_set_conn_error(conn, "%s", errmsg.c_str());
	return conn;
}
}

WQconn *
wq_conn_alloc(void)
{
	WQconn	   *conn = new (std::nothrow) WQconn();

	if (conn == nullptr)
		return nullptr;
	WQbufferInit(&conn->error);
	return conn;
}

// Ends the network side only: options, parameters, results and error text stay for WQreset or the
// caller. Setting sock to -1 lets it be called again without closing a descriptor number that may
// by then belong to something else.
void
wq_close_socket(WQconn *conn)
{
	wq_ssl_close(conn);
	if (conn->sock >= 0)
		close(conn->sock);
	conn->sock = -1;
	conn->status = WQ_CONN_BAD;
	conn->xact_status = WQ_XACT_UNKNOWN;
}

void
wq_save_parameter(WQconn *conn, const char *name, const char *value)
{
	try
	{
		bool		found = false;

		for (auto &param : conn->params)
			if (param.first == name)
			{
				param.second = value;
				found = true;
			}
		if (!found)
			conn->params.emplace_back(name, value);
	}
	catch (...)
	{
		// If memory runs out the setting is dropped, and the fields derived from it below keep
		// their old values too. The exception must not reach callers through the C interface.
		return;
	}
	if (strcmp(name, "server_version") == 0)
	{
		int			major = 0,
					minor = 0,
					patch = 0;
		int			n = sscanf(value, "%d.%d.%d", &major, &minor, &patch);

		// "9.2.4" becomes 90204, and "9.3devel" stops after two numbers and becomes 90300. A text
		// with fewer than two numbers gives 0, the same value as "unknown".
		conn->server_version = n >= 2 ? major * 10000 + minor * 100 + (n == 3 ? patch : 0) : 0;
	}
	else if (strcmp(name, "standard_conforming_strings") == 0)
		conn->std_strings = strcmp(value, "on") == 0;
	else if (strcmp(name, "client_encoding") == 0)
	{
		int			enc = vq_char_to_encoding(value);

		conn->encoding = enc < 0 ? 0 : enc;
	}
}

WQconn *
WQconnectdb(const char *conninfo)
{
	std::string errmsg;
	WQconninfoOption *options = parse_conninfo_string(conninfo ? conninfo : "", &errmsg);

	if (options == nullptr)
		return failed_conn(errmsg);
	WQconn	   *conn = connect_from_options(options);

	WQconninfoFree(options);
	return conn;
}

WQconn *
WQconnectdbParams(const char *const *keywords, const char *const *values, int expand_dbname)
{
	std::string errmsg;
	WQconninfoOption *options = options_from_params(keywords, values, expand_dbname, &errmsg);

	if (options == nullptr)
		return failed_conn(errmsg);
	WQconn	   *conn = connect_from_options(options);

	WQconninfoFree(options);
	return conn;
}

/*
 * Whether a server is there and takes connections.  A refusal with 57P03
 * (starting up, shutting down) is "rejecting"; any other answer of the
 * server, even an authentication failure, means it accepts connections.
 * No password is ever sent: the attempt stops at the request for one.
 */
static WQpingResult
ping_conn(WQconn *conn)
{
	if (conn == nullptr)
		return WQ_PING_NO_ATTEMPT;
	WQpingResult result;

	// The order matters: an error report sets both the SQLSTATE and server_answered, so 57P03 must
	// be tested first or a server that is starting up would count as accepting. A request for a
	// password sets server_answered alone and gives "accepting".
	if (conn->status == WQ_CONN_GOOD)
		result = WQ_PING_ACCEPTING;
	else if (strcmp(conn->startup_sqlstate, "57P03") == 0)
		result = WQ_PING_REJECTING;
	else if (conn->server_answered)
		result = WQ_PING_ACCEPTING;
	else
		result = WQ_PING_NO_RESPONSE;
	WQfinish(conn);
	return result;
}

WQpingResult
WQping(const char *conninfo)
{
	std::string errmsg;
	WQconninfoOption *options = parse_conninfo_string(conninfo ? conninfo : "", &errmsg);

	if (options == nullptr)
		return WQ_PING_NO_ATTEMPT;
	/* Never a password: a request for one already answers the question. */
	set_option_value(options, "password", "");
	WQconn	   *conn = wq_conn_alloc();

	if (conn == nullptr)
	{
		WQconninfoFree(options);
		return WQ_PING_NO_ATTEMPT;
	}
	bool		given[kNumOptions] = {};

	for (size_t i = 0; i < kNumOptions; i++)
		if (options[i].val != nullptr && options[i].val[0] != '\0')
		{
			conn->*kOptions[i].member = options[i].val;
			given[i] = true;
		}
	WQconninfoFree(options);
	apply_defaults(conn, given);
	// apply_defaults may have taken a password from VQPASSWORD, so it is cleared again here, after
	// the defaults and before connecting.
	conn->password.clear();
	// Tested here because connect_conn would fail on such a host without any network traffic, and
	// ping_conn would report that as "no response" instead of "no attempt".
	if (!conn->host.empty() && conn->host[0] == '/')
	{
		WQfinish(conn);
		return WQ_PING_NO_ATTEMPT;
	}
	connect_conn(conn);
	return ping_conn(conn);
}

WQpingResult
WQpingParams(const char *const *keywords, const char *const *values, int expand_dbname)
{
	std::string errmsg;
	WQconninfoOption *options = options_from_params(keywords, values, expand_dbname, &errmsg);

	if (options == nullptr)
		return WQ_PING_NO_ATTEMPT;
	std::string conninfo;

	for (WQconninfoOption *o = options; o->keyword; o++)
		if (o->val && strcmp(o->keyword, "password") != 0)
		{
			conninfo += o->keyword;
			conninfo += "='";
			// The options are written back as a quoted string for WQping to parse again. Escaping
			// quotes and backslashes makes the values survive unchanged: it's is written as
			// 'it\'s'.
			for (const char *p = o->val; *p; p++)
			{
				if (*p == '\'' || *p == '\\')
					conninfo += '\\';
				conninfo += *p;
			}
			conninfo += "' ";
		}
	WQconninfoFree(options);
	return WQping(conninfo.c_str());
}

WQconninfoOption *
WQconninfoParse(const char *conninfo, char **errmsg)
{
	std::string text;
	WQconninfoOption *options = parse_conninfo_string(conninfo ? conninfo : "", &text);

	// Sets *errmsg in both cases, to null on success. The text comes from strdup and is the
	// caller's to free.
	if (errmsg)
		*errmsg = options == nullptr ? strdup(text.c_str()) : nullptr;
	return options;
}

WQconninfoOption *
WQconndefaults(void)
{
	WQconninfoOption *options = new_option_array();

	if (options == nullptr)
		return nullptr;
	// A temporary WQconn that never connects; it lets the real rules for defaults run, so the
	// result includes "localhost" and the account name. Options that stay empty keep a null val.
	WQconn		defaults;
	bool		given[kNumOptions] = {};

	apply_defaults(&defaults, given);
	for (size_t i = 0; i < kNumOptions; i++)
	{
		const std::string &value = defaults.*kOptions[i].member;

		if (!value.empty())
			set_option_value(options, kOptions[i].keyword, value.c_str());
	}
	return options;
}

void
WQconninfoFree(WQconninfoOption *options)
{
	if (options == nullptr)
		return;
	for (WQconninfoOption *o = options; o->keyword; o++)
		free(o->val);
	free(options);
}

static void
discard_results(WQconn *conn)
{
	WQclear(conn->result);
	conn->result = nullptr;
	// Results before done_head have been handed out and belong to the caller; the ones from there
	// on are still the connection's to free.
	for (size_t i = conn->done_head; i < conn->done.size(); i++)
		WQclear(conn->done[i]);
	conn->done.clear();
	conn->done_head = 0;
}

void
WQfinish(WQconn *conn)
{
	if (conn == nullptr)
		return;
	if (conn->sock >= 0 && conn->status == WQ_CONN_GOOD)
	{
		/* Terminate, so the server ends the session without a complaint. */
		conn->out.clear();
		// Must come before wq_close_socket, which closes the descriptor and marks the connection
		// bad. The result is not checked, as the connection ends either way.
		wq_begin_message(conn, 'X');
		wq_flush_message(conn);
	}
	wq_close_socket(conn);
	if (conn->ssl_ctx)
		wq_ssl_close(conn);
	discard_results(conn);
	for (size_t i = conn->notify_head; i < conn->notifies.size(); i++)
		free(conn->notifies[i]);
	free(conn->in);
	WQbufferTerm(&conn->error);
	delete conn;
}

void
WQreset(WQconn *conn)
{
	if (conn == nullptr)
		return;
	if (conn->sock >= 0)
		wq_close_socket(conn);
	discard_results(conn);
	// What the old server session reported is forgotten, and unread input from it must not be
	// taken for the new server's replies. The options in conn stay, so the new connection uses the
	// same settings.
	conn->params.clear();
	conn->in_start = conn->in_end = 0;
	conn->server_version = 0;
	conn->password_needed = false;
	connect_conn(conn);
}

/* Accessors */

WQconnStatus
WQstatus(const WQconn *conn)
{
	return conn ? conn->status : WQ_CONN_BAD;
}

int
WQconnectionNeedsPassword(const WQconn *conn)
{
	return conn && conn->password_needed && !conn->password_given;
}

int
WQconnectionUsedPassword(const WQconn *conn)
{
	return conn && conn->password_used;
}

// The pointers lead into the connection's own strings: callers must not write to or free them, and
// they end with the connection.
#define STRING_ACCESSOR(fn, member) \
	char *fn(const WQconn *conn) \
	{ \
		return conn ? const_cast<char *>(conn->member.c_str()) : nullptr; \
	}

STRING_ACCESSOR(WQdb, dbname)
STRING_ACCESSOR(WQuser, user)
STRING_ACCESSOR(WQpass, password)
STRING_ACCESSOR(WQport, port)

char *
WQhost(const WQconn *conn)
{
	if (conn == nullptr)
		return nullptr;
	const std::string &host = conn->host.empty() ? conn->hostaddr : conn->host;

	return const_cast<char *>(host.c_str());
}

int
WQserverVersion(const WQconn *conn)
{
	return conn && conn->status == WQ_CONN_GOOD ? conn->server_version : 0;
}

int
WQprotocolVersion(const WQconn *conn)
{
	return conn && conn->status == WQ_CONN_GOOD ? 3 : 0;
}

const char *
WQparameterStatus(const WQconn *conn, const char *paramName)
{
	if (conn == nullptr || paramName == nullptr)
		return nullptr;
	for (const auto &param : conn->params)
		if (param.first == paramName)
			return param.second.c_str();
	return nullptr;
}

/*
 * Reads only the atomic status, so another thread may ask while the
 * connection's own thread runs a query: sending one makes it "active",
 * ReadyForQuery sets the server's answer, a closed connection "unknown".
 */
WQxactStatus
WQtransactionStatus(const WQconn *conn)
{
	if (conn == nullptr)
		return WQ_XACT_UNKNOWN;
	return static_cast<WQxactStatus>(conn->xact_status.load());
}

char *
WQerrorMessage(const WQconn *conn)
{
	static char none[] = "connection pointer is NULL\n";

	if (conn == nullptr)
		return none;
	return conn->error.data ? conn->error.data : const_cast<char *>("");
}

int
WQsocket(const WQconn *conn)
{
	return conn ? conn->sock : -1;
}

int
WQbackendPID(const WQconn *conn)
{
	return conn && conn->status == WQ_CONN_GOOD ? conn->be_pid : 0;
}

WQnoticeProcessor
WQsetNoticeProcessor(WQconn *conn, WQnoticeProcessor proc, void *arg)
{
	if (conn == nullptr)
		return nullptr;
	WQnoticeProcessor old = conn->notice_proc;

	// Only the old function is returned, not its argument, so a caller who wants to restore both
	// must remember the argument itself.
	conn->notice_proc = proc;
	conn->notice_arg = arg;
	return old;
}

WQverbosity
WQsetErrorVerbosity(WQconn *conn, WQverbosity verbosity)
{
	if (conn == nullptr)
		return WQ_DEFAULT;
	WQverbosity old = conn->verbosity;

	conn->verbosity = verbosity;
	return old;
}

int
WQclientEncoding(const WQconn *conn)
{
	return conn && conn->status == WQ_CONN_GOOD ? conn->encoding : -1;
}

int
WQsetClientEncoding(WQconn *conn, const char *encoding)
{
	if (conn == nullptr || conn->status != WQ_CONN_GOOD || encoding == nullptr)
		return -1;
	std::string name = strcmp(encoding, "auto") == 0 ? locale_encoding_name() : encoding;
	std::string query = "set client_encoding to '";

	// Quotes are doubled so that the name stays one SQL literal. conn->encoding is not touched
	// here; wq_save_parameter sets it from a client_encoding report.
	for (char ch : name)
	{
		if (ch == '\'')
			query += '\'';
		query += ch;
	}
	query += "'";
	WQresult   *res = WQexec(conn, query.c_str());
	int			rc = res && WQresultStatus(res) == WQ_COMMAND_DONE ? 0 : -1;

	WQclear(res);
	return rc;
}

/* Cancel */

WQcancel *
WQgetCancel(WQconn *conn)
{
	if (conn == nullptr || conn->sock < 0)
		return nullptr;
	WQcancel   *cancel = static_cast<WQcancel *>(malloc(sizeof(WQcancel)));

	if (cancel == nullptr)
		return nullptr;
	// A full copy, so the record can be used while another thread works on the connection and even
	// after WQfinish. It names one backend: after WQreset a new one is needed.
	memcpy(&cancel->addr, &conn->raddr, sizeof(cancel->addr));
	cancel->addrlen = conn->raddrlen;
	cancel->be_pid = conn->be_pid;
	cancel->be_key = conn->be_key;
	return cancel;
}

void
WQfreeCancel(WQcancel *cancel)
{
	free(cancel);
}

/* Copies a message into errbuf without the heap or formatting. */
static void
cancel_error(char *errbuf, int errbufsize, const char *text, int err)
{
	if (errbuf == nullptr || errbufsize <= 0)
		return;
	size_t		size = static_cast<size_t>(errbufsize);
	size_t		n = strlen(text);

	if (n >= size)
		n = size - 1;
	memcpy(errbuf, text, n);
	errbuf[n] = '\0';
	if (err != 0)
	{
		char		tmp[128];
		const char *reason = strerror_r(err, tmp, sizeof(tmp));
		size_t		m = strlen(reason);

		// The reason is added only if it fits whole, with its newline and terminator. For
		// "WQsendCancel() -- connect() failed: " (36 characters) and "Connection refused" (18),
		// errbuf needs at least 56 bytes; with less, the first part stands alone.
		if (n + m + 1 < size)
		{
			memcpy(errbuf + n, reason, m);
			errbuf[n + m] = '\n';
			errbuf[n + m + 1] = '\0';
		}
	}
}

/*
 * Sends the cancel request over a new connection.  Runs on any thread,
 * also in a signal handler: only the cancel record and the stack.
 */
int
WQsendCancel(WQcancel *cancel, char *errbuf, int errbufsize)
{
	if (cancel == nullptr)
	{
		cancel_error(errbuf, errbufsize, "WQsendCancel() -- no cancel object supplied", 0);
		return 0;
	}
	// errno is restored on each way out after this point, so code interrupted by a handler that
	// calls this function does not see it change.
	int			saved_errno = errno;
	int			fd = socket(cancel->addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);

	if (fd < 0)
	{
		cancel_error(errbuf, errbufsize, "WQsendCancel() -- socket() failed: ", errno);
		errno = saved_errno;
		return 0;
	}
	int			rc;

	do
		rc = connect(fd, reinterpret_cast<const struct sockaddr *>(&cancel->addr), cancel->addrlen);
	while (rc < 0 && errno == EINTR);
	if (rc < 0)
	{
		cancel_error(errbuf, errbufsize, "WQsendCancel() -- connect() failed: ", errno);
		close(fd);
		errno = saved_errno;
		return 0;
	}
	unsigned char packet[16];
	// Four words, sent highest byte first: the length of 16, the request code, and the process id
	// and key by which the server finds the session to cancel.
	uint32_t	words[4] = {16, kCancelRequestCode, static_cast<uint32_t>(cancel->be_pid),
		static_cast<uint32_t>(cancel->be_key)};

	for (int i = 0; i < 4; i++)
	{
		packet[4 * i] = static_cast<unsigned char>(words[i] >> 24);
		packet[4 * i + 1] = static_cast<unsigned char>(words[i] >> 16);
		packet[4 * i + 2] = static_cast<unsigned char>(words[i] >> 8);
		packet[4 * i + 3] = static_cast<unsigned char>(words[i]);
	}
	size_t		sent = 0;

	while (sent < sizeof(packet))
	{
		ssize_t		n = send(fd, packet + sent, sizeof(packet) - sent, MSG_NOSIGNAL);

		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
		{
			cancel_error(errbuf, errbufsize, "WQsendCancel() -- send() failed: ", errno);
			close(fd);
			errno = saved_errno;
			return 0;
		}
		sent += static_cast<size_t>(n);
	}
	/* The server closes the connection once it has read the request. */
	char		ignored;
	ssize_t		n;

	// The wait ends when the server closes, so the request has been read by the time the caller
	// goes on and is less likely to hit a later query. What recv returns does not matter.
	do
		n = recv(fd, &ignored, 1, 0);
	while (n < 0 && errno == EINTR);
	close(fd);
	errno = saved_errno;
	// Means that the request was sent, not that a query was cancelled. The effect, if there is
	// one, shows up as an error on the original connection.
	return 1;
}
