/*
 * prompt.cpp
 *	  The prompt shown before a console line.
 */
#include "c.h"

#include "mainloop.h"

#include "settings.h"
#include "variables.h"

#include "libwq.h"
#include "port/vq_strings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

/* The status character of %R. */
static const char *
status_mark(PromptStatus status)
{
	switch (status)
	{
		case PROMPT_READY:
			if (!terminal_settings.connection)
				return "!";
			return terminal_settings.single_line ? "^" : "=";
		case PROMPT_CONTINUE:
			return "-";
		case PROMPT_COMMENT:
			return "*";
		case PROMPT_SINGLEQUOTE:
			return "'";
		case PROMPT_DOUBLEQUOTE:
			return "\"";
		case PROMPT_DOLLARQUOTE:
			return "$";
		case PROMPT_PAREN:
			return "(";
		default:
			return "";
	}
}

/* A host that names a socket directory rather than a machine. */
static bool
is_socket_path(const char *host)
{
	return host[0] == '/' || host[0] == '\\' ||
		(isalpha(static_cast<unsigned char>(host[0])) && host[1] == ':' &&
		 (host[2] == '/' || host[2] == '\\'));
}

/* The first line of a command's output, at most 256 characters. */
static void
command_output(const char *command, char *piece, size_t size)
{
	fflush(stdout);
	fflush(stderr);
	FILE	   *pipe = popen(command, "r");

	piece[0] = '\0';
	if (!pipe)
		return;
	if (!fgets(piece, static_cast<int>(size), pipe))
		piece[0] = '\0';
	pclose(pipe);
	size_t		length = strlen(piece);

	if (length > 0 && piece[length - 1] == '\n')
		piece[length - 1] = '\0';
}

/* The transaction mark of %x. */
static const char *
transaction_mark(WQconn *conn)
{
	if (!conn)
		return "?";
	switch (WQtransactionStatus(conn))
	{
		case WQ_XACT_IDLE:
			return "";
		case WQ_XACT_ACTIVE:
		case WQ_XACT_IN_BLOCK:
			return "*";
		case WQ_XACT_FAILED:
			return "!";
		default:
			return "?";
	}
}

const char *
expand_prompt(PromptStatus status)
{
	static char area[257];
	const char *template_;
	WQconn	   *conn = terminal_settings.connection;

	if (status == PROMPT_READY)
		template_ = terminal_settings.prompt1;
	else if (status >= PROMPT_CONTINUE && status <= PROMPT_PAREN)
		template_ = terminal_settings.prompt2;
	else if (status == PROMPT_COPY)
		template_ = terminal_settings.prompt3;
	else
		template_ = "? ";
	area[0] = '\0';
	for (const char *p = template_ ? template_ : ""; *p && strlen(area) <= 255; p++)
	{
		char		piece[257];

		piece[0] = '\0';
		if (*p != '%')
		{
			piece[0] = *p;
			piece[1] = '\0';
			strlcat(area, piece, sizeof(area));
			continue;
		}
		if (!*++p)
			break;
		switch (*p)
		{
			case '/':
				if (conn)
					strlcpy(piece, WQdb(conn), sizeof(piece));
				break;
			case '~':
				if (conn)
				{
					const char *db = WQdb(conn);
					const char *env = getenv("VQDATABASE");

					if (strcmp(db, WQuser(conn)) == 0 || (env && strcmp(db, env) == 0))
						strlcpy(piece, "~", sizeof(piece));
					else
						strlcpy(piece, db, sizeof(piece));
				}
				break;
			case 'M':
			case 'm':
				if (conn)
				{
					const char *host = WQhost(conn);

					if (host && *host && !is_socket_path(host))
					{
						strlcpy(piece, host, sizeof(piece));
						if (*p == 'm')
							piece[strcspn(piece, ".")] = '\0';
					}
				}
				break;
			case '>':
				if (conn && WQport(conn))
					strlcpy(piece, WQport(conn), sizeof(piece));
				break;
			case 'n':
				if (conn)
				{
					const char *user = WQparameterStatus(conn, "session_authorization");

					strlcpy(piece, user ? user : WQuser(conn), sizeof(piece));
				}
				break;
			case '#':
				{
					const char *super = conn ? WQparameterStatus(conn, "is_superuser") : nullptr;

					strlcpy(piece, super && strcmp(super, "on") == 0 ? "#" : ">", sizeof(piece));
				}
				break;
			case 'R':
				strlcpy(piece, status_mark(status), sizeof(piece));
				break;
			case 'x':
				strlcpy(piece, transaction_mark(conn), sizeof(piece));
				break;
			case '0':
			case '1':
			case '2':
			case '3':
			case '4':
			case '5':
			case '6':
			case '7':
				{
					char	   *end;

					piece[0] = static_cast<char>(strtol(p, &end, 8));
					piece[1] = '\0';
					p = end - 1;
				}
				break;
			case ':':
				{
					const char *close = strchr(p + 1, ':');

					if (!close)
						break;
					std::string name(p + 1, close - p - 1);
					const char *value = var_get(terminal_settings.variables, name.c_str());

					if (value)
						strlcpy(piece, value, sizeof(piece));
					p = close;
				}
				break;
			case '`':
				{
					const char *close = strchr(p + 1, '`');

					if (!close)
						break;
					std::string command(p + 1, close - p - 1);

					command_output(command.c_str(), piece, sizeof(piece));
					p = close;
				}
				break;
			case '?':
			case '[':
			case ']':
				break;
			default:
				piece[0] = *p;
				piece[1] = '\0';
				break;
		}
		strlcat(area, piece, sizeof(area));
	}
	return area;
}
