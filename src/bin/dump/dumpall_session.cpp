/*
 * dumpall_session.cpp
 *	  vq_dumpall's connection and the texts it hands on: connecting with a
 *	  password prompt and the server version check, the query routines
 *	  that end the program on failure, the time-stamp comments, and the
 *	  connection string and shell words of a child's command line.
 *
 * A password prompt reads up to the 1000 bytes a password message of the
 * protocol carries and says so when it had to cut the answer.  The
 * connection string handed to the children is rebuilt from the values
 * this program used, without its password and database name.
 */
#include "c.h"

#include <libintl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "common/fe_memutils.h"
#include "dumpall.h"
#include "port/vq_process.h"
#include "port/vq_shell.h"
#include "port/vq_snprintf.h"

DumpAllState dumpall = {};

namespace
{

/* The longest password read at a prompt: what the protocol carries. */
constexpr int kPasswordMaxLength = 1000;

/* The last minor release of the server line this program belongs to. */
constexpr int kProgramServerVersion = 90312;
constexpr const char *kProgramVersionText = "9.3.12";
constexpr int kOldestServerVersion = 70000;
constexpr int kNewestServerMajor = 903;

char *
readPassword(void)
{
	char	   *password = simple_prompt("Password: ", kPasswordMaxLength + 1, false);

	if (password == nullptr)
	{
		vq_fprintf(stderr, gettext("%s: out of memory\n"), dumpall.progname);
		exit(1);
	}
	if (strlen(password) > static_cast<size_t>(kPasswordMaxLength))
	{
		password[kPasswordMaxLength] = '\0';
		vq_fprintf(stderr, gettext("%s: warning: password cut to %d bytes\n"), dumpall.progname,
				   kPasswordMaxLength);
	}
	return password;
}

[[noreturn]] void
failQuery(WQconn *conn, const char *query)
{
	vq_fprintf(stderr, gettext("%s: query failed: %s"), dumpall.progname, WQerrorMessage(conn));
	vq_fprintf(stderr, gettext("%s: query was: %s\n"), dumpall.progname, query);
	WQfinish(conn);
	exit(1);
}

WQresult *
executeOrExit(WQconn *conn, const char *query, WQstatusCode wanted)
{
	if (dumpall.verbose)
		vq_fprintf(stderr, gettext("%s: executing %s\n"), dumpall.progname, query);
	WQresult   *result = WQexec(conn, query);

	if (result == nullptr || WQresultStatus(result) != wanted)
		failQuery(conn, query);
	return result;
}

/* Ends the program unless the server's version is one this program can dump. */
void
checkServerVersion(WQconn *conn)
{
	const char *text = WQparameterStatus(conn, "server_version");

	if (text == nullptr)
	{
		vq_fprintf(stderr, gettext("%s: could not get server version\n"), dumpall.progname);
		exit(1);
	}
	int			version = WQserverVersion(conn);

	if (version == 0)
	{
		vq_fprintf(stderr, gettext("%s: could not parse server version \"%s\"\n"), dumpall.progname, text);
		exit(1);
	}
	if (version != kProgramServerVersion &&
		(version < kOldestServerVersion || version / 100 > kNewestServerMajor))
	{
		vq_fprintf(stderr, gettext("server version: %s; %s version: %s\n"), text, dumpall.progname,
				   kProgramVersionText);
		vq_fprintf(stderr, gettext("aborting because of server version mismatch\n"));
		exit(1);
	}
	dumpall.serverVersion = version;
}

}								/* namespace */

WQconn *
openClusterConnection(const char *database, const char *connectionString, const char *host, const char *port,
					  const char *user, DumpAllPrompt prompt, bool failOnError)
{
	WQconninfoOption *parsed = nullptr;
	int			parsedCount = 0;

	if (prompt == DUMPALL_PROMPT_ALWAYS && dumpall.password == nullptr)
		dumpall.password = readPassword();
	if (connectionString != nullptr)
	{
		char	   *error = nullptr;

		parsed = WQconninfoParse(connectionString, &error);
		if (parsed == nullptr)
		{
			vq_fprintf(stderr, "%s: %s", dumpall.progname, error != nullptr ? error : "out of memory\n");
			exit(1);
		}
		for (WQconninfoOption *option = parsed; option->keyword != nullptr; option++)
			parsedCount++;
	}

	const char **keywords = nullptr;
	const char **values = nullptr;
	WQconn	   *conn = nullptr;

	for (;;)
	{
		int			count = 0;

		keywords = static_cast<const char **>(tool_malloc0((6 + parsedCount + 1) * sizeof(char *)));
		values = static_cast<const char **>(tool_malloc0((6 + parsedCount + 1) * sizeof(char *)));
		for (int i = 0; i < parsedCount; i++)
		{
			if (parsed[i].val != nullptr && parsed[i].val[0] != '\0')
			{
				keywords[count] = parsed[i].keyword;
				values[count++] = parsed[i].val;
			}
		}
		auto		add = [&](const char *keyword, const char *value) {
			if (value != nullptr)
			{
				keywords[count] = keyword;
				values[count++] = value;
			}
		};

		add("host", host);
		add("port", port);
		add("user", user);
		add("password", dumpall.password);
		add("dbname", database);
		add("fallback_application_name", dumpall.progname);

		conn = WQconnectdbParams(keywords, values, 1);
		if (conn == nullptr)
		{
			vq_fprintf(stderr, gettext("%s: could not connect to database \"%s\"\n"), dumpall.progname,
					   database);
			exit(1);
		}
		if (WQstatus(conn) == WQ_CONN_BAD && WQconnectionNeedsPassword(conn) && dumpall.password == nullptr &&
			prompt != DUMPALL_PROMPT_NEVER)
		{
			WQfinish(conn);
			tool_free(keywords);
			tool_free(values);
			dumpall.password = readPassword();
			continue;
		}
		break;
	}

	if (WQstatus(conn) == WQ_CONN_BAD)
	{
		if (failOnError)
		{
			vq_fprintf(stderr, gettext("%s: could not connect to database \"%s\": %s\n"), dumpall.progname,
					   database, WQerrorMessage(conn));
			exit(1);
		}
		WQfinish(conn);
		tool_free(keywords);
		tool_free(values);
		if (parsed != nullptr)
			WQconninfoFree(parsed);
		return nullptr;
	}

	tool_free(dumpall.connectionString);
	dumpall.connectionString = buildConnectionString(keywords, values);
	tool_free(keywords);
	tool_free(values);
	if (parsed != nullptr)
		WQconninfoFree(parsed);

	checkServerVersion(conn);
	if (dumpall.serverVersion >= 70300)
		runCommandOrExit(conn, "SET search_path = vq_catalog");
	return conn;
}

WQresult *
runQueryOrExit(WQconn *conn, const char *query)
{
	return executeOrExit(conn, query, WQ_ROWS);
}

void
runCommandOrExit(WQconn *conn, const char *command)
{
	WQclear(executeOrExit(conn, command, WQ_COMMAND_DONE));
}

void
writeTimestampComment(const char *label)
{
	time_t		now = time(nullptr);
	struct tm	local;
	char		text[256];

	if (localtime_r(&now, &local) != nullptr && strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local) != 0)
		vq_fprintf(dumpall.output, "-- %s %s\n\n", label, text);
}

void
appendConnectionValue(WQbuffer buf, const char *value)
{
	bool		plain = true;

	for (const char *c = value; *c != '\0'; c++)
	{
		if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_' ||
			  *c == '.'))
		{
			plain = false;
			break;
		}
	}
	if (plain)
	{
		WQbufferAppendStr(buf, value);
		return;
	}
	WQbufferAppendChar(buf, '\'');
	for (const char *c = value; *c != '\0'; c++)
	{
		if (*c == '\'' || *c == '\\')
			WQbufferAppendChar(buf, '\\');
		WQbufferAppendChar(buf, *c);
	}
	WQbufferAppendChar(buf, '\'');
}

void
appendShellQuoted(WQbuffer buf, const char *text)
{
	WQbufferAppendStr(buf, vq_shell_quote(text).c_str());
}

char *
buildConnectionString(const char *const *keywords, const char *const *values)
{
	WQbuffer	buf = WQbufferCreate();
	bool		first = true;

	for (int i = 0; keywords[i] != nullptr; i++)
	{
		if (strcmp(keywords[i], "dbname") == 0 || strcmp(keywords[i], "password") == 0 ||
			strcmp(keywords[i], "fallback_application_name") == 0)
			continue;
		if (!first)
			WQbufferAppendChar(buf, ' ');
		first = false;
		WQbufferAppend(buf, "%s=", keywords[i]);
		appendConnectionValue(buf, values[i]);
	}
	char	   *result = tool_strdup(buf->data);

	WQbufferDestroy(buf);
	return result;
}

void
requireOneLineName(const char *what, const char *name)
{
	if (strpbrk(name, "\n\r") != nullptr)
	{
		vq_fprintf(stderr, gettext("%s: %s name contains a newline or carriage return: \"%s\"\n"),
				   dumpall.progname, what, name);
		exit(1);
	}
}
