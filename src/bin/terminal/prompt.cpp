/*
 * prompt.cpp
 *	  The prompt shown before a console line.
 */
#include "c.h"

#include "mainloop.h"

#include "settings.h"

#include "libwq.h"
#include "port/vq_strings.h"

#include <cstring>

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

/*
 * stand-in [terminal-prompt-escapes] until the terminal's prompts
 * Only %/, %R, %# and %% (any other character after % stands for itself)
 * are expanded.
 */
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
		}
		else if (!*++p)
			break;
		else if (*p == '/')
			strlcpy(piece, conn ? WQdb(conn) : "", sizeof(piece));
		else if (*p == 'R')
			strlcpy(piece, status_mark(status), sizeof(piece));
		else if (*p == '#')
		{
			const char *super = conn ? WQparameterStatus(conn, "is_superuser") : nullptr;

			strlcpy(piece, super && strcmp(super, "on") == 0 ? "#" : ">", sizeof(piece));
		}
		else
		{
			piece[0] = *p;
			piece[1] = '\0';
		}
		strlcat(area, piece, sizeof(area));
	}
	return area;
}
