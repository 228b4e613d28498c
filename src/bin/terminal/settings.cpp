/*
 * settings.cpp
 *	  The terminal's settings record and its error output.
 */
#include "c.h"

#include "settings.h"

#include "port/vq_snprintf.h"

#include <cstdarg>

// Holds the one shared settings record and a printf-style error printer that takes its output
// stream, program name, script name and line number from that record.
TerminalSettings terminal_settings;

void
print_terminal_error(const char *fmt, ...)
{
	va_list		args;

	fflush(stdout);
	// Comparing with stdout avoids flushing the same stream twice.
	if (terminal_settings.query_output && terminal_settings.query_output != stdout)
		fflush(terminal_settings.query_output);
	if (terminal_settings.input_file_name)
		vq_fprintf(stderr, "%s:%s:" UINT64_FORMAT ": ", terminal_settings.program_name,
				   terminal_settings.input_file_name, terminal_settings.line_number);
	va_start(args, fmt);
	vq_vfprintf(stderr, fmt, args);
	va_end(args);
}
