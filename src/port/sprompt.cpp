/*
 * sprompt.cpp
 *	  Reading a line, usually a password, from the terminal.
 *
 * The terminal is /dev/tty, so that a password prompt works while standard
 * input and output are redirected; without one, standard input and
 * standard error serve.  Echo is turned off with termios and restored.
 */
#include "c.h"

#include "port/vq_file.h"
#include "port/vq_process.h"
#include "port/vq_snprintf.h"

#include <libintl.h>
#include <termios.h>
#include <unistd.h>

char *
simple_prompt(const char *prompt, int maxlen, bool echo)
{
	char	   *destination = static_cast<char *>(malloc(maxlen + 1));

	if (destination == nullptr)
		return nullptr;

	FILE	   *termin = vqwin32_fopen("/dev/tty", "r");
	FILE	   *termout = vqwin32_fopen("/dev/tty", "w");

	if (termin == nullptr || termout == nullptr)
	{
		if (termin != nullptr)
			fclose(termin);
		if (termout != nullptr)
			fclose(termout);
		termin = stdin;
		termout = stderr;
	}

	struct termios t_orig;
	bool		echo_off = false;

	if (!echo && isatty(fileno(termin)) && tcgetattr(fileno(termin), &t_orig) == 0)
	{
		struct termios t = t_orig;

		t.c_lflag &= ~ECHO;
		echo_off = tcsetattr(fileno(termin), TCSAFLUSH, &t) == 0;
	}

	if (prompt != nullptr)
	{
		fputs(gettext(prompt), termout);
		fflush(termout);
	}

	if (fgets(destination, maxlen + 1, termin) == nullptr)
		destination[0] = '\0';

	size_t		length = strlen(destination);

	if (length > 0 && destination[length - 1] != '\n')
	{
		/* Drop the rest of the line. */
		char		buf[128];
		size_t		buflen;

		do
		{
			if (fgets(buf, sizeof buf, termin) == nullptr)
				break;
			buflen = strlen(buf);
		} while (buflen > 0 && buf[buflen - 1] != '\n');
	}
	if (length > 0 && destination[length - 1] == '\n')
		destination[length - 1] = '\0';

	if (!echo)
	{
		/* The user's Enter was not echoed. */
		if (echo_off)
			tcsetattr(fileno(termin), TCSAFLUSH, &t_orig);
		fputs("\n", termout);
		fflush(termout);
	}

	if (termin != stdin)
	{
		fclose(termin);
		fclose(termout);
	}
	return destination;
}
