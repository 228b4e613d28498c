/*
 * syslogger.cpp
 *	  The log collector: the state every process reads to decide where its
 *	  log text goes, and the collector's own writes into its log files.
 *
 * Only what the server log needs so far lives here: the redirection flag
 * that children inherit, the flag that marks the collector process, and the
 * append to the current log file.  Starting the collector, reading the pipe,
 * reassembling chunks and rotating files come with the supervisor.
 */
#include "vortaq.h"

#include "vqmaster/syslogger.h"

#include <cstring>

#include "utils/elog.h"

/* stand-in [syslogger-files] until the logger process */
bool		redirection_done = false;
bool		am_syslogger = false;

FILE	   *syslogFile = nullptr;
FILE	   *csvlogFile = nullptr;

void
write_syslogger_file(const char *buffer, int count, int destination)
{
	FILE	   *logfile;

	if (destination == LOG_DESTINATION_CSVLOG && csvlogFile != nullptr)
		logfile = csvlogFile;
	else
		logfile = syslogFile != nullptr ? syslogFile : stderr;

	if (count <= 0)
		return;

	size_t		written = fwrite(buffer, 1, (size_t) count, logfile);

	/* Nowhere better to complain than our own standard error. */
	if (written != (size_t) count)
	{
		char		errbuf[128];

		write_stderr("could not write to log file: %s\n",
					 strerror_r(errno, errbuf, sizeof(errbuf)));
	}
}
