/*
 * syslogger.h
 *	  The log collector's interface towards the other server processes.
 *
 * Once the supervisor has pointed standard error of every process at the
 * collector's pipe (redirection_done), a process no longer writes log text
 * itself: it cuts each message into LogPipeChunks and writes every chunk with
 * one write(2) on descriptor 2.  A chunk of at most PIPE_CHUNK_SIZE bytes is
 * below PIPE_BUF, so the kernel never interleaves two chunks; the collector
 * reassembles each message from the chunks of one process id up to the one
 * marked as the last.  The collector itself writes its own reports straight
 * into the log files with write_syslogger_file.
 */
#ifndef VQ_SYSLOGGER_H
#define VQ_SYSLOGGER_H

#include "c.h"

#include <climits>
#include <cstddef>

/* One chunk on the pipe, in native byte order. */
struct LogPipeChunk
{
	char		nuls[2];		/* always two zero bytes */
	uint16		len;			/* bytes of data in this chunk, 1 .. PIPE_MAX_PAYLOAD */
	int32		pid;			/* process id of the writer */
	char		is_last;		/* 'f'/'t' plain text, 'F'/'T' CSV; t/T ends a message */
	char		data[503];		/* the message bytes (only len of them are written) */
};

#define PIPE_CHUNK_SIZE 512
#define PIPE_HEADER_SIZE offsetof(LogPipeChunk, data)
#define PIPE_MAX_PAYLOAD ((int) (PIPE_CHUNK_SIZE - PIPE_HEADER_SIZE))

static_assert(offsetof(LogPipeChunk, nuls) == 0, "chunk layout");
static_assert(offsetof(LogPipeChunk, len) == 2, "chunk layout");
static_assert(offsetof(LogPipeChunk, pid) == 4, "chunk layout");
static_assert(offsetof(LogPipeChunk, is_last) == 8, "chunk layout");
static_assert(offsetof(LogPipeChunk, data) == 9, "chunk layout");
static_assert(sizeof(LogPipeChunk) == PIPE_CHUNK_SIZE, "a full chunk is 512 bytes");
static_assert(PIPE_MAX_PAYLOAD == 503, "payload of a full chunk");
static_assert(PIPE_CHUNK_SIZE <= PIPE_BUF, "a chunk must be one atomic pipe write");

/* Standard error now leads to the collector's pipe; inherited by children. */
extern bool redirection_done;

/* This process is the log collector. */
extern bool am_syslogger;

/*
 * In the collector: append a message to the current log file of the
 * destination (LOG_DESTINATION_STDERR for plain text, LOG_DESTINATION_CSVLOG
 * for CSV).  A failed write is reported on standard error.
 */
extern void write_syslogger_file(const char *buffer, int count, int destination);

/*
 * The collector's current plain and CSV log files (none until it opens them;
 * a message for a destination without a file goes to the plain file, and
 * without that to standard error).
 */
extern FILE *syslogFile;
extern FILE *csvlogFile;

#endif /* VQ_SYSLOGGER_H */
