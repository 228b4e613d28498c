/*
 * copy.cpp
 *	  The terminal's COPY data loops.  COPY TO STDOUT writes each row the
 *	  server sends to the query output; COPY FROM STDIN sends the current
 *	  input's lines up to the one holding only a backslash and a period, so
 *	  a script carries its data inline and goes on after them.
 */
#include "c.h"

#include <cerrno>
#include <cstring>

#include "copy.h"
#include "mainloop.h"
#include "settings.h"

#include <unistd.h>

bool
copy_out_to_client(WQconn *conn, FILE *stream)
{
	bool		ok = true;
	bool		write_failed = false;
	char	   *buffer = nullptr;
	int			ret;

	while ((ret = WQgetCopyData(conn, &buffer, 0)) > 0)
	{
		if (!write_failed && fwrite(buffer, 1, static_cast<size_t>(ret), stream) != static_cast<size_t>(ret))
		{
			print_terminal_error("could not write COPY data: %s\n", strerror(errno));
			write_failed = true;
			ok = false;
		}
		WQfreemem(buffer);
	}
	if (!write_failed && fflush(stream) != 0)
	{
		print_terminal_error("could not write COPY data: %s\n", strerror(errno));
		ok = false;
	}
	if (ret == -2)
	{
		print_terminal_error("COPY data transfer failed: %s", WQerrorMessage(conn));
		ok = false;
	}
	return ok;
}

static void
show_copy_prompt(const char *prompt)
{
	if (prompt)
	{
		fputs(prompt, stdout);
		fflush(stdout);
	}
}

/* A piece that is the end marker alone, with its line end. */
static bool
copy_is_end_marker(const char *piece)
{
	return strcmp(piece, "\\.\n") == 0 || strcmp(piece, "\\.\r\n") == 0;
}

bool
copy_in_from_client(WQconn *conn, FILE *stream, bool binary)
{
	bool		ok = true;
	char		buf[8192];
	const bool	from_source = stream == terminal_settings.current_source;
	const char *prompt = nullptr;

	if (isatty(fileno(stream)))
	{
		if (!terminal_settings.quiet)
			puts("Enter data to be copied followed by a newline.\n"
				 "End with a backslash and a period on a line by itself.");
		prompt = expand_prompt(PROMPT_COPY);
	}
	if (binary)
	{
		size_t		n;

		show_copy_prompt(prompt);

		while ((n = fread(buf, 1, sizeof(buf), stream)) > 0)
			if (WQputCopyData(conn, buf, static_cast<int>(n)) <= 0)
			{
				ok = false;
				break;
			}
	}
	else
	{
		bool		done = false;

		while (!done && ok)
		{
			bool		first_piece = true;

			show_copy_prompt(prompt);
			for (;;)
			{
				if (fgets(buf, sizeof(buf), stream) == nullptr)
				{
					done = true;
					break;
				}
				if (first_piece && copy_is_end_marker(buf))
				{
					done = true;
					break;
				}
				first_piece = false;
				const size_t len = strlen(buf);

				if (WQputCopyData(conn, buf, static_cast<int>(len)) <= 0)
				{
					ok = false;
					break;
				}
				if (len > 0 && buf[len - 1] == '\n')
					break;
			}
			if (from_source)
				terminal_settings.line_number++;
		}
	}
	if (ferror(stream))
		ok = false;
	const bool	new_protocol = WQprotocolVersion(conn) >= 3;
	const char *end_message = ok ? nullptr : (new_protocol ? "aborted because of read failure" : nullptr);

	int			ended = WQputCopyEnd(conn, end_message);

	/*
	 * An end that did not get through leaves the connection in COPY IN
	 * mode: the copy has failed, and the end is sent once more so that the
	 * next statement can run.  A connection that is gone needs no retry;
	 * the result processing reports it.
	 */
	if (ended <= 0)
	{
		ok = false;
		if (WQstatus(conn) != WQ_CONN_BAD)
			WQputCopyEnd(conn, new_protocol ? "trying to exit copy mode" : nullptr);
	}
	return ok;
}
