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
#include <cstdio>
#include <ctime>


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
 * The collector's pipe: read end, write end (-1 when absent).  Both ends are
 * inheritable, so that a restarted collector and every child get them.
 */
extern int	syslogPipe[2];

/* When the collector's first log file was named (handed to the collector). */
extern time_t first_syslogger_file_time;

/*
 * In the supervisor: starts the collector (creating the pipe on the first
 * start, and pointing the supervisor's standard error at it); the
 * collector's process id, or 0 when collection is off or the start failed.
 */
extern int	SysLogger_Start(void);

/* The collector process ("--forklog"); argv[3] is its first log file's descriptor or "0". */
vq_attribute_noreturn extern void SysLoggerMain(int argc, char *argv[]);

/*
 * In the collector: append a message to the current log file of the
 * destination (LOG_DESTINATION_STDERR for plain text, LOG_DESTINATION_CSVLOG
 * for CSV; the CSV file is opened on its first message).  A failed write is
 * reported on standard error.
 */
extern void write_syslogger_file(const char *buffer, int count, int destination);

/*
 * The collector's current plain and CSV log files (none until it opens them;
 * without a plain file the text goes to standard error).
 */
extern FILE *syslogFile;
extern FILE *csvlogFile;

/*
 * The collector's steps, which its main loop runs and its tests drive one by
 * one.
 *
 * consume_log_pipe_bytes takes `*count` bytes read from the pipe at the
 * start of `buffer` (at most two chunks' worth), writes every message that
 * is complete and the non-protocol text, and leaves the incomplete rest at
 * the start of the buffer with its length in *count.
 * flush_partial_log_messages writes every partly received message and the
 * held bytes to the plain log file (at the pipe's end).
 */
#define LOGGER_READ_BUF_SIZE (2 * PIPE_CHUNK_SIZE)
extern void consume_log_pipe_bytes(char *buffer, int *count);
extern void flush_partial_log_messages(char *buffer, int *count);

/*
 * Opens a log file with mode "a" or "w", created with log_file_mode exactly;
 * on failure LOG (allow_errors) or FATAL, and none (errno kept).
 */
extern FILE *logfile_open(const char *filename, const char *mode, bool allow_errors);

/*
 * The name of the log file for `timestamp` (log_directory/log_filename
 * formatted in the log zone), with `suffix` in place of a final ".log"
 * when one is given; palloc'd.
 */
extern char *log_file_name(time_t timestamp, const char *suffix);

/*
 * The next time-based rotation after `now`: now moved on to the next
 * multiple of log_rotation_age in the log zone; unchanged when the age is
 * off.
 */
extern time_t compute_rotation_deadline(time_t now);

/*
 * Switches the files of `destinations` (LOG_DESTINATION_STDERR,
 * LOG_DESTINATION_CSVLOG; both when time_based) to the names for now, or
 * for the due rotation time when time_based.
 */
extern void logfile_rotate(bool time_based, int destinations);

/*
 * The destinations whose current file has reached log_rotation_size; 0
 * when none has or size rotation is off.
 */
extern int	size_rotation_due(void);

/* Forgets the collector's files, names and partial messages (for tests). */
extern void syslogger_reset_state(void);

#endif /* VQ_SYSLOGGER_H */
