/*
 * shell_quote.cpp
 *	  POSIX single-quote quoting of one word for /bin/sh (port/vq_shell.h).
 */
#include "c.h"

#include "port/vq_shell.h"

std::string
vq_shell_quote(std::string_view text)
{
	std::string quoted = "'";

	for (char ch : text)
	{
		/* Inside single quotes nothing is special but the quote itself. */
		if (ch == '\'')
			quoted += "'\\''";
		else
			quoted += ch;
	}
	quoted += '\'';
	return quoted;
}
