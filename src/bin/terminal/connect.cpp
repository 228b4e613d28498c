/*
 * connect.cpp
 *	  Replacing, describing and changing the password of the terminal's
 *	  connection, and its client encoding.
 */
#include "c.h"

#include "connect.h"

#include "common.h"
#include "settings.h"
#include "variables.h"

#include "common/fe_memutils.h"
#include "libwq.h"
#include "port/vq_process.h"
#include "port/vq_snprintf.h"
#include "sql_quoting.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

/* What the protocol carries in a password message. */
constexpr int password_max_length = 1000;

// Needs server_version from publish_connection_variables, so that must run first. If client and
// server versions are equal, it prints a line only at startup and stays silent on a later
// \connect.
void
show_connection_banner(bool at_startup)
{
	int			version = terminal_settings.server_version;

	if (terminal_settings.quiet || terminal_settings.not_a_terminal)
		return;
	if (version != VQ_VERSION_NUM)
	{
		const char *server = WQparameterStatus(terminal_settings.connection, "server_version");
		char		built[32];

		// Without a reported version the text is built from the number: 90304 becomes 9.3.4.
		if (!server)
		{
			vq_snprintf(built, sizeof(built), "%d.%d.%d", version / 10000, (version / 100) % 100,
						version % 100);
			server = built;
		}
		printf("%s (%s, server %s)\n", terminal_settings.program_name, VQ_VERSION, server);
	}
	else if (at_startup)
		printf("%s (%s)\n", terminal_settings.program_name, VQ_VERSION);
	// Dropping the last two digits leaves the major version, so 90304 gives 903 and no warning,
	// while 90400 gives 904 and warns.
	if (version / 100 > 903)
		printf("WARNING: %s major version %d.%d, server major version %d.%d.\n"
			   "         Some vqterm features might not work.\n",
			   terminal_settings.program_name, 9, 3, version / 10000, (version / 100) % 100);
}

/*
 * Asks for a password at the console.  The prompt reads one byte more than
 * the longest password the protocol carries, so that a longer entry is cut
 * with a warning instead of being sent cut without one.
 */
char *
read_password(const char *prompt)
{
	char	   *password = simple_prompt(prompt, password_max_length + 1, false);

	if (!password)
	{
		fprintf(stderr, "%s: out of memory\n", terminal_settings.program_name);
		exit(1);
	}
	if (strlen(password) > static_cast<size_t>(password_max_length))
	{
		// An entry of 1001 bytes ends up with the terminator at index 1000, which leaves exactly
		// the 1000 bytes allowed.
		password[password_max_length] = '\0';
		fprintf(stderr, "%s: warning: password cut to %d bytes\n", terminal_settings.program_name,
				password_max_length);
	}
	return password;
}

namespace
{

/* The console prompt for a password, naming the user when one is known. */
char *
ask_password(const char *user)
{
	std::string prompt = user ? std::string("Password for user ") + user + ": " : "Password: ";

	return read_password(prompt.c_str());
}

// Any "=" is enough, so "host=db1 port=5000" counts as a connection string, and so does a plain
// database name that contains "=".
bool
looks_like_conninfo(const char *text)
{
	return strncmp(text, "vortaq://", 9) == 0 || strchr(text, '=') != nullptr;
}

/*
 * A host that names a socket directory.  The client library names the
 * host it reached when none was given, so an absent host never shows.
 */
bool
is_socket_host(const char *host)
{
	// Matches "/tmp", a leading backslash and drive paths such as "C:/run". The tests run from
	// left to right and stop at the terminator, so a one-letter host is not read past its end.
	return host && (host[0] == '/' || host[0] == '\\' ||
		(isalpha(static_cast<unsigned char>(host[0])) && host[1] == ':' &&
		 (host[2] == '/' || host[2] == '\\')));
}

bool
same_text(const char *a, const char *b)
{
	// Two absent values are equal, and an absent one differs from any text, even an empty one.
	if (!a || !b)
		return a == b;
	return strcmp(a, b) == 0;
}

/* One \c argument: a quoted one as given; an unquoted empty one or "-" keeps the current value. */
char *
read_connection_argument(StatementScanner *scanner)
{
	char		quote = 0;
	char	   *arg = scan_command_argument(scanner, ARG_SQL_IDENT_KEEP_CASE, &quote, true);

	// Quoting is the way to name a database that is really called "-".
	if (!arg || quote)
		return arg;
	if (!*arg || strcmp(arg, "-") == 0)
	{
		tool_free(arg);
		return nullptr;
	}
	return arg;
}

// Makes one connection attempt and always leaves the status check to the caller, who also has to
// finish the connection.
WQconn *
attempt(const char *dbname, const char *host, const char *port, const char *user,
		const char *password, bool conninfo)
{
	const char *encoding = terminal_settings.not_a_terminal || getenv("VQCLIENTENCODING") ? nullptr : "auto";
	// Filled to the last place: seven keywords at most plus the null that ends the list. Another
	// keyword needs larger arrays.
	const char *keywords[8];
	const char *values[8];
	int			n = 0;

	keywords[n] = "dbname";
	values[n++] = dbname;
	// With a connection string, host, port and user are left out so that they do not compete with
	// the values inside the string.
	if (!conninfo)
	{
		keywords[n] = "host";
		values[n++] = host;
		keywords[n] = "port";
		values[n++] = port;
		keywords[n] = "user";
		values[n++] = user;
	}
	keywords[n] = "password";
	values[n++] = password;
	keywords[n] = "fallback_application_name";
	values[n++] = terminal_settings.program_name;
	keywords[n] = "client_encoding";
	values[n++] = encoding;
	keywords[n] = nullptr;
	values[n] = nullptr;
	return WQconnectdbParams(keywords, values, 1);
}

// Overwrites the text before freeing it; explicit_bzero is used because a plain memset just before
// free may be optimized away. Null is accepted, as a connection may need no password.
void
wipe(char *password)
{
	if (password)
	{
		explicit_bzero(password, strlen(password));
		free(password);
	}
}

/* Where a connection goes, in the words of the connection reports. */
void
report_place(const char *lead, WQconn *conn)
{
	const char *host = WQhost(conn);

	if (is_socket_host(host))
		printf("%s to database \"%s\" as user \"%s\" via socket in \"%s\" at port \"%s\".\n", lead,
			   WQdb(conn), WQuser(conn), host, WQport(conn));
	else
		printf("%s to database \"%s\" as user \"%s\" on host \"%s\" at port \"%s\".\n", lead,
			   WQdb(conn), WQuser(conn), host ? host : "", WQport(conn));
}

}								/* namespace */

// Arguments that are null take their value from the present connection, which stays open until the
// new one is known to work. Without a present connection all four are required.
bool
connect_to_database(const char *dbname, const char *user, const char *host, const char *port)
{
	WQconn	   *old = terminal_settings.connection;

	if (!old && (!dbname || !user || !host || !port))
	{
		print_terminal_error("All connection parameters must be supplied because no database "
							 "connection exists\n");
		return false;
	}
	if (old)
	{
		if (!user)
			user = WQuser(old);
		if (!host)
			host = WQhost(old);
		if (!port)
			port = WQport(old);
	}
	bool		conninfo = dbname && looks_like_conninfo(dbname);
	// The stored password is used again only for the same user, host and port, so it is not sent
	// to another server. A connection string rules this out, since it may name a different place.
	bool		reuse = !conninfo && old && same_text(user, WQuser(old)) && same_text(host, WQhost(old)) &&
		port && WQport(old) && strcmp(port, WQport(old)) == 0;
	char	   *password = nullptr;

	if (terminal_settings.password_mode == 2)
		password = ask_password(user);
	else if (reuse && WQpass(old) && *WQpass(old))
		password = tool_strdup(WQpass(old));
	if (!dbname && old)
		dbname = WQdb(old);

	WQconn	   *conn;

	// Runs at most twice: the first failure for want of a password asks for one, and the second
	// pass has a password and leaves the loop whatever the outcome. Mode 2 has asked before the
	// loop, and mode 1 never asks.
	for (;;)
	{
		conn = attempt(dbname, host, port, user, password, conninfo);
		if (WQstatus(conn) == WQ_CONN_GOOD || password || !WQconnectionNeedsPassword(conn) ||
			terminal_settings.password_mode == 1)
			break;
		WQfinish(conn);
		password = ask_password(user);
	}
	wipe(password);
	if (WQstatus(conn) != WQ_CONN_GOOD)
	{
		// An interactive user sees the error and can go on with the old connection. A script loses
		// it, because its next statements were meant for the new database and must not run against
		// the old one.
		if (terminal_settings.current_source_is_interactive)
		{
			print_terminal_error("%s", WQerrorMessage(conn));
			if (old)
				print_terminal_error("Previous connection kept\n");
		}
		else
		{
			print_terminal_error("\\connect: %s", WQerrorMessage(conn));
			if (old)
			{
				WQfinish(old);
				terminal_settings.connection = nullptr;
				withdraw_connection_variables();
			}
		}
		WQfinish(conn);
		return false;
	}
	WQsetNoticeProcessor(conn, notice_printer, nullptr);
	// The connection is stored before its variables are published, as publishing reads it from the
	// settings, and the banner in turn needs the version published there.
	terminal_settings.connection = conn;
	publish_connection_variables();
	show_connection_banner(false);
	if (!terminal_settings.quiet)
	{
		const char *new_host = WQhost(conn);
		const char *new_port = WQport(conn);
		const char *old_host = old ? WQhost(old) : nullptr;
		const char *old_port = old ? WQport(old) : nullptr;

		// The short message is used when host and port are unchanged; otherwise the place is
		// spelled out. A new host or port that is not reported counts as unchanged.
		if (old && (!new_host || (old_host && strcmp(new_host, old_host) == 0)) &&
			(!new_port || (old_port && strcmp(new_port, old_port) == 0)))
			printf("You are now connected to database \"%s\" as user \"%s\".\n", WQdb(conn),
				   WQuser(conn));
		else
			report_place("You are now connected", conn);
	}
	// Closed last, because the defaults taken above and the host and port just compared come from
	// the old connection.
	if (old)
		WQfinish(old);
	return true;
}

bool
command_connect(StatementScanner *scanner)
{
	char	   *args[4];

	// All four are read before connecting, in the order database, user, host, port, so "\c -
	// alice" keeps the database and changes the user.
	for (char *&arg : args)
		arg = read_connection_argument(scanner);
	bool		ok = connect_to_database(args[0], args[1], args[2], args[3]);

	for (char *arg : args)
		tool_free(arg);
	return ok;
}

void
command_conninfo(void)
{
	WQconn	   *conn = terminal_settings.connection;

	if (!conn || !WQdb(conn))
	{
		puts("You are currently not connected to a database.");
		return;
	}
	report_place("You are connected", conn);
}

// Both prompts come before the connection is checked and before the user argument is scanned. True
// means the server accepted the change; false also covers echo-only mode, in which nothing is
// sent.
bool
command_password(StatementScanner *scanner)
{
	char	   *first = read_password("Enter new password: ");
	char	   *second = read_password("Enter it again: ");
	bool		ok = false;

	if (strcmp(first, second) != 0)
		print_terminal_error("Passwords didn't match.\n");
	else if (!terminal_settings.connection)
		print_terminal_error("You are currently not connected to a database.\n");
	else
	{
		char	   *arg = scan_command_argument(scanner, ARG_SQL_IDENT, nullptr, true);
		const char *user = arg ? arg : WQuser(terminal_settings.connection);
		// The password is encrypted here with the user name as part of the input, so the statement
		// does not carry the typed text, and the name must be that of the role being altered.
		char	   *encrypted = WQencryptPassword(first, user);

		if (!encrypted)
			print_terminal_error("Password encryption failed.\n");
		else
		{
			/*
			 * The md5 text logs in as well as the password itself under md5
			 * authentication, so the echoed and logged statement shows the
			 * literal as '...'.
			 */
			std::string sql = std::string("ALTER USER ") + formatIdentifier(user) + " PASSWORD ";
			// Copied before the real literal is appended to sql, so the two texts differ from this
			// point on.
			std::string shown = sql + "'...'";
			WQbuffer	literal = WQbufferCreate();

			appendLiteralForConnection(literal, encrypted, terminal_settings.connection);
			sql += literal->data;
			WQbufferDestroy(literal);
			// False means no BEGIN is sent even with autocommit off, so outside an open
			// transaction the change takes effect at once.
			WQresult   *result = run_internal_query_shown(sql.c_str(), shown.c_str(), false);

			explicit_bzero(&sql[0], sql.size());
			WQfreemem(encrypted);
			ok = result != nullptr;
			WQclear(result);
		}
		tool_free(arg);
	}
	wipe(first);
	wipe(second);
	return ok;
}

void
command_encoding(StatementScanner *scanner)
{
	char	   *name = scan_command_argument(scanner, ARG_NORMAL, nullptr, false);

	if (!name)
	{
		puts(WQencodingToChar(terminal_settings.encoding));
		return;
	}
	// Nonzero from the library means the name was refused. Having no connection gives the same
	// message, and the settings stay as they were.
	if (!terminal_settings.connection || WQsetClientEncoding(terminal_settings.connection, name) != 0)
		print_terminal_error("%s: invalid encoding name or conversion procedure not found\n", name);
	else
	{
		// Read back from the connection and not taken from the typed name, so the variable shows
		// the library's own spelling of the encoding.
		terminal_settings.encoding = WQclientEncoding(terminal_settings.connection);
		terminal_settings.print_options.table.encoding_id = terminal_settings.encoding;
		var_set(terminal_settings.variables, "ENCODING", WQencodingToChar(terminal_settings.encoding));
	}
	tool_free(name);
}
