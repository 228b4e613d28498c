/*
 * syslogger.cpp
 *	  The log collector: the process that reads the log output of every
 *	  server process from one pipe and writes it into the log files,
 *	  rotating them by age, by size or on request.
 *
 * With logging_collector on, the supervisor creates the pipe, makes its
 * write end its own standard error (inherited by every child started
 * afterwards) and starts the collector.  Every process writes its messages
 * as LogPipeChunks (utils/error/server_log.cpp); a chunk is one atomic pipe
 * write, so chunks of different processes interleave but never mix, and
 * the collector puts each message back together from the chunks of its
 * sender.  The collector ignores the termination signals: it ends when the
 * pipe reports end of file, that is once every process holding the write
 * end has gone, and then writes what partial messages it still holds.
 *
 * The collector is one thread: its wait covers both its latch (reload and
 * rotation requests) and the pipe's read end, so that the files, names and
 * partial messages are only ever touched by the main thread, which is also
 * the only one that may raise an error here.
 */
#include "vortaq.h"

#include "vqmaster/syslogger.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "storage/fd_fault.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "tcop/tcopprot.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "vqmaster/vqmaster.h"
#include "vqtime.h"

bool		redirection_done = false;
bool		am_syslogger = false;

int			syslogPipe[2] = {-1, -1};
time_t		first_syslogger_file_time = 0;

FILE	   *syslogFile = nullptr;
FILE	   *csvlogFile = nullptr;

/* The log file names are built in a buffer of this size. */
#define MAXLOGFILENAME 1024

/* The capacity the collector's pipe is given, so that writers seldom wait. */
#define SYSLOG_PIPE_SIZE 32768

/* The longest timed wait of the main loop, in seconds. */
#define MAX_ROTATION_WAIT_SECS 2147483

namespace
{

/* A message whose first chunks have arrived; pid 0 marks a free entry. */
struct PartialMessageBuffer
{
	int32		pid;
	StringInfoData data;
	PartialMessageBuffer *next;
};

/* Lists of partial messages by sender id modulo this. */
constexpr int NBUFFER_LISTS = 256;

struct CollectorState
{
	PartialMessageBuffer *buffer_lists[NBUFFER_LISTS];

	char	   *last_file_name;		/* palloc'd in TopMemoryContext, or null */
	char	   *last_csv_file_name;

	char	   *currentLogDir;
	char	   *currentLogFilename;
	int			currentLogRotationAge;

	time_t		next_rotation_time;
	bool		rotation_disabled;
	bool		pipe_eof_seen;
};

CollectorState collector;

/* Set by the signal handlers, acted on by the main loop. */
volatile sig_atomic_t got_SIGHUP = false;
volatile sig_atomic_t rotation_requested = false;

Latch		sysLoggerLatch;

char *
top_strdup(const char *s)
{
	return MemoryContextStrdup(TopMemoryContext, s);
}

void
replace_name(char **slot, const char *name)
{
	if (*slot != nullptr)
		pfree(*slot);
	*slot = name != nullptr ? top_strdup(name) : nullptr;
}

/* The offset of the log zone from UTC at `t`, seconds east. */
int32
log_zone_offset(time_t t)
{
	const BrokenDownTime *tm = vq_localtime(t, log_timezone);

	return tm != nullptr ? tm->utc_offset : 0;
}

/* The current position of a log file, or 0 for none. */
long
file_position(FILE *file)
{
	return file != nullptr ? ftell(file) : 0;
}

void
write_to_file(FILE *logfile, const char *buffer, int count)
{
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

/* Appends a chunk's payload to its sender's partial message, starting one when needed. */
void
append_partial(PartialMessageBuffer **list, PartialMessageBuffer *existing,
			   PartialMessageBuffer *free_slot, int32 pid, const char *data, int len)
{
	PartialMessageBuffer *entry = existing;

	if (entry == nullptr)
	{
		entry = free_slot;
		if (entry == nullptr)
		{
			entry = static_cast<PartialMessageBuffer *>(
				MemoryContextAllocZero(TopMemoryContext, sizeof(PartialMessageBuffer)));
			entry->next = *list;
			*list = entry;
		}
		MemoryContext old = SwitchToMemoryContext(TopMemoryContext);

		initStringInfo(&entry->data);
		SwitchToMemoryContext(old);
		entry->pid = pid;
	}
	appendBinaryStringInfo(&entry->data, data, len);
}

void
release_partial(PartialMessageBuffer *entry)
{
	pfree(entry->data.data);
	entry->data.data = nullptr;
	entry->pid = 0;
}

/* Does `p` (with `avail` bytes held) start with a valid chunk header? */
bool
is_chunk_header(const char *p, const LogPipeChunk &hdr)
{
	return p[0] == '\0' && p[1] == '\0' &&
		hdr.len > 0 && hdr.len <= PIPE_MAX_PAYLOAD &&
		hdr.pid != 0 &&
		(hdr.is_last == 't' || hdr.is_last == 'f' ||
		 hdr.is_last == 'T' || hdr.is_last == 'F');
}

/* Handles one whole chunk. */
void
process_chunk(const LogPipeChunk &hdr, const char *payload)
{
	const int	dest = (hdr.is_last == 'T' || hdr.is_last == 'F') ?
		LOG_DESTINATION_CSVLOG : LOG_DESTINATION_STDERR;
	PartialMessageBuffer **list =
		&collector.buffer_lists[((uint32) hdr.pid) % NBUFFER_LISTS];
	PartialMessageBuffer *existing = nullptr;
	PartialMessageBuffer *free_slot = nullptr;

	for (PartialMessageBuffer *e = *list; e != nullptr; e = e->next)
	{
		if (e->pid == hdr.pid)
		{
			existing = e;
			break;
		}
		if (e->pid == 0 && free_slot == nullptr)
			free_slot = e;
	}

	if (hdr.is_last == 'f' || hdr.is_last == 'F')
	{
		append_partial(list, existing, free_slot, hdr.pid, payload, hdr.len);
		return;
	}

	if (existing != nullptr)
	{
		appendBinaryStringInfo(&existing->data, payload, hdr.len);
		write_syslogger_file(existing->data.data, existing->data.content_length, dest);
		release_partial(existing);
	}
	else
		write_syslogger_file(payload, hdr.len, dest);
}

/* Opens the log directory when it is missing; failures show when a file is opened. */
void
make_log_directory(void)
{
	(void) fd_sys_mkdir(Log_directory, S_IRWXU);
}

/*
 * Switches one destination's file: returns false (keeping the old file)
 * when the new one cannot be opened.
 */
bool
rotate_one(FILE **current, char **last_name, const char *filename, bool time_based)
{
	const char *mode = "a";

	if (Log_truncate_on_rotation && time_based && *last_name != nullptr &&
		strcmp(filename, *last_name) != 0)
		mode = "w";

	FILE	   *fh = logfile_open(filename, mode, true);

	if (fh == nullptr)
	{
		/* Out of descriptors is passing; anything else would fail every time. */
		if (errno != ENFILE && errno != EMFILE)
		{
			ereport(LOG,
					(errmsg("disabling automatic rotation (use SIGHUP to re-enable)")));
			collector.rotation_disabled = true;
		}
		return false;
	}

	if (*current != nullptr)
		(void) fd_sys_fclose(*current, *last_name);
	*current = fh;
	replace_name(last_name, filename);
	return true;
}

void
sigHupHandler(int)
{
	got_SIGHUP = true;
	SetLatch(&sysLoggerLatch);
}

void
sigUsr1Handler(int)
{
	rotation_requested = true;
	SetLatch(&sysLoggerLatch);
}

/* The reload step of the main loop: re-reads the configuration and notes what changed. */
void
process_reload(void)
{
	got_SIGHUP = false;
	ProcessConfigFile(VQC_SIGHUP);

	if (strcmp(Log_directory, collector.currentLogDir) != 0)
	{
		replace_name(&collector.currentLogDir, Log_directory);
		rotation_requested = true;
		make_log_directory();
	}
	if (strcmp(Log_filename, collector.currentLogFilename) != 0)
	{
		replace_name(&collector.currentLogFilename, Log_filename);
		rotation_requested = true;
	}
	if (collector.currentLogRotationAge != Log_RotationAge)
	{
		collector.currentLogRotationAge = Log_RotationAge;
		collector.next_rotation_time = compute_rotation_deadline(time(nullptr));
	}
	if (collector.rotation_disabled)
	{
		collector.rotation_disabled = false;
		rotation_requested = true;
	}
}

/* Reads what the pipe holds; marks the end of file. */
void
read_log_pipe(char *logbuffer, int *bytes_in_logbuffer)
{
	ssize_t		n = read(syslogPipe[0], logbuffer + *bytes_in_logbuffer,
						 LOGGER_READ_BUF_SIZE - *bytes_in_logbuffer);

	if (n > 0)
	{
		*bytes_in_logbuffer += (int) n;
		consume_log_pipe_bytes(logbuffer, bytes_in_logbuffer);
	}
	else if (n == 0)
	{
		collector.pipe_eof_seen = true;
		flush_partial_log_messages(logbuffer, bytes_in_logbuffer);
	}
	else if (errno != EINTR && errno != EAGAIN)
		ereport(LOG,
				(errcode_for_socket_access(),
				 errmsg("could not read from logger pipe: %m")));
}

/* Makes this process's copy of `fd` inheritable or not. */
void
set_inheritable(int fd, bool inheritable)
{
	int			flags = fcntl(fd, F_GETFD);

	if (flags >= 0)
		(void) fcntl(fd, F_SETFD, inheritable ? (flags & ~FD_CLOEXEC) : (flags | FD_CLOEXEC));
}

/* Step 5 of the start: standard error becomes the pipe's write end. */
void
redirect_stderr_to_pipe(void)
{
	ereport(LOG,
			(errmsg("redirecting log output to logging collector process"),
			 errhint("Future log output will appear in directory \"%s\".",
					 Log_directory)));
	fflush(stdout);
	fflush(stderr);
	if (dup2(syslogPipe[1], STDERR_FILENO) < 0)
		ereport(FATAL,
				(errcode_for_file_access(),
				 errmsg("could not redirect stderr: %m")));
	close(syslogPipe[1]);
	syslogPipe[1] = -1;
	redirection_done = true;
}

}							/* namespace */

FILE *
logfile_open(const char *filename, const char *mode, bool allow_errors)
{
	const int	flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY |
		(mode[0] == 'w' ? O_TRUNC : O_APPEND);
	const mode_t file_mode = (mode_t) (Log_file_mode & 0777);

	/*
	 * The mask lets exactly log_file_mode through, whatever the process's
	 * own mask is, so a new file gets that mode and no other.
	 */
	const mode_t oumask = umask((mode_t) (~file_mode & 0777));
	int			fd = fd_sys_open(filename, flags, file_mode);
	int			save_errno = errno;

	umask(oumask);

	FILE	   *fh = fd >= 0 ? fd_sys_fdopen(fd, mode[0] == 'w' ? "w" : "a", filename) : nullptr;

	if (fh == nullptr)
	{
		if (fd >= 0)
		{
			save_errno = errno;
			(void) fd_sys_close(fd, filename);
		}
		errno = save_errno;
		ereport(allow_errors ? LOG : FATAL,
				(errcode_for_file_access(),
				 errmsg("could not open log file \"%s\": %m", filename)));
		errno = save_errno;
		return nullptr;
	}

	setvbuf(fh, nullptr, _IONBF, 0);
	return fh;
}

char *
log_file_name(time_t timestamp, const char *suffix)
{
	char	   *filename = static_cast<char *>(palloc(MAXLOGFILENAME));
	int			len;

	vq_snprintf(filename, MAXLOGFILENAME, "%s/", Log_directory);
	len = (int) strlen(filename);

	const BrokenDownTime *tm = vq_localtime(timestamp, log_timezone);

	if (tm == nullptr || vq_strftime(filename + len, MAXLOGFILENAME - len, Log_filename, tm) == 0)
		filename[MAXLOGFILENAME - 1] = '\0';

	if (suffix != nullptr)
	{
		len = (int) strlen(filename);
		if (len > 4 && strcmp(filename + (len - 4), ".log") == 0)
			len -= 4;
		strlcpy(filename + len, suffix, MAXLOGFILENAME - len);
	}

	return filename;
}

time_t
compute_rotation_deadline(time_t now)
{
	if (Log_RotationAge <= 0)
		return collector.next_rotation_time;

	const int64 rotinterval = (int64) Log_RotationAge * 60;
	const int32 offset = log_zone_offset(now);
	int64		local = (int64) now + offset;

	local -= local % rotinterval;
	local += rotinterval;
	return (time_t) (local - offset);
}

void
logfile_rotate(bool time_based, int destinations)
{
	rotation_requested = false;

	const time_t fntime = time_based ? collector.next_rotation_time : time(nullptr);
	char	   *filename = log_file_name(fntime, nullptr);
	char	   *csvfilename = csvlogFile != nullptr ? log_file_name(fntime, ".csv") : nullptr;

	bool		ok = true;

	if (time_based || (destinations & LOG_DESTINATION_STDERR))
		ok = rotate_one(&syslogFile, &collector.last_file_name, filename, time_based);

	if (ok && csvlogFile != nullptr &&
		(time_based || (destinations & LOG_DESTINATION_CSVLOG)))
		ok = rotate_one(&csvlogFile, &collector.last_csv_file_name, csvfilename, time_based);

	pfree(filename);
	if (csvfilename != nullptr)
		pfree(csvfilename);

	if (ok)
		collector.next_rotation_time = compute_rotation_deadline(time(nullptr));
}

int
size_rotation_due(void)
{
	if (Log_RotationSize <= 0 || collector.rotation_disabled)
		return 0;

	const long	limit = (long) Log_RotationSize * 1024L;
	int			due = 0;

	if (syslogFile != nullptr && file_position(syslogFile) >= limit)
		due |= LOG_DESTINATION_STDERR;
	if (csvlogFile != nullptr && file_position(csvlogFile) >= limit)
		due |= LOG_DESTINATION_CSVLOG;
	return due;
}

void
consume_log_pipe_bytes(char *buffer, int *count)
{
	char	   *cursor = buffer;
	int			avail = *count;

	/* A chunk header and at least a few bytes: fewer are never examined. */
	while (avail >= (int) PIPE_HEADER_SIZE + 3)
	{
		LogPipeChunk hdr;

		memcpy(&hdr, cursor, PIPE_HEADER_SIZE);
		if (is_chunk_header(cursor, hdr))
		{
			const int	chunklen = (int) PIPE_HEADER_SIZE + hdr.len;

			if (avail < chunklen)
				break;
			process_chunk(hdr, cursor + PIPE_HEADER_SIZE);
			cursor += chunklen;
			avail -= chunklen;
			continue;
		}

		/*
		 * Not a chunk: output of something that writes to standard error by
		 * itself.  It goes through up to the next zero byte, where a chunk
		 * may begin.
		 */
		int			chunklen = 1;

		while (chunklen < avail && cursor[chunklen] != '\0')
			chunklen++;
		write_syslogger_file(cursor, chunklen, LOG_DESTINATION_STDERR);
		cursor += chunklen;
		avail -= chunklen;
	}

	if (avail > 0 && cursor != buffer)
		memmove(buffer, cursor, avail);
	*count = avail;
}

void
flush_partial_log_messages(char *buffer, int *count)
{
	for (PartialMessageBuffer *&list : collector.buffer_lists)
	{
		for (PartialMessageBuffer *e = list; e != nullptr; e = e->next)
		{
			if (e->pid == 0)
				continue;
			write_syslogger_file(e->data.data, e->data.content_length, LOG_DESTINATION_STDERR);
			release_partial(e);
		}
	}

	if (*count > 0)
		write_syslogger_file(buffer, *count, LOG_DESTINATION_STDERR);
	*count = 0;
}

void
write_syslogger_file(const char *buffer, int count, int destination)
{
	if (destination == LOG_DESTINATION_CSVLOG && csvlogFile == nullptr)
	{
		char	   *filename = log_file_name(time(nullptr), ".csv");

		csvlogFile = logfile_open(filename, "a", false);
		replace_name(&collector.last_csv_file_name, filename);
		pfree(filename);
	}

	FILE	   *logfile = destination == LOG_DESTINATION_CSVLOG ? csvlogFile : syslogFile;

	write_to_file(logfile != nullptr ? logfile : stderr, buffer, count);
}

void
syslogger_reset_state(void)
{
	for (PartialMessageBuffer *&list : collector.buffer_lists)
	{
		while (list != nullptr)
		{
			PartialMessageBuffer *next = list->next;

			if (list->pid != 0)
				release_partial(list);
			pfree(list);
			list = next;
		}
	}
	if (syslogFile != nullptr)
		(void) fd_sys_fclose(syslogFile, collector.last_file_name);
	if (csvlogFile != nullptr)
		(void) fd_sys_fclose(csvlogFile, collector.last_csv_file_name);
	syslogFile = csvlogFile = nullptr;
	replace_name(&collector.last_file_name, nullptr);
	replace_name(&collector.last_csv_file_name, nullptr);
	replace_name(&collector.currentLogDir, nullptr);
	replace_name(&collector.currentLogFilename, nullptr);
	collector.currentLogRotationAge = 0;
	collector.next_rotation_time = 0;
	collector.rotation_disabled = false;
	collector.pipe_eof_seen = false;
	rotation_requested = false;
	got_SIGHUP = false;
}

int
SysLogger_Start(void)
{
	if (!Logging_collector)
		return 0;

	/* A restarted collector reads the same pipe, so nothing written meanwhile is lost. */
	if (syslogPipe[0] < 0)
	{
		if (pipe(syslogPipe) < 0)
			ereport(FATAL,
					(errcode_for_socket_access(),
					 errmsg("could not create pipe for syslog: %m")));
		(void) fcntl(syslogPipe[0], F_SETPIPE_SZ, SYSLOG_PIPE_SIZE);
	}

	make_log_directory();
	first_syslogger_file_time = time(nullptr);

	char	   *filename = log_file_name(first_syslogger_file_time, nullptr);

	syslogFile = logfile_open(filename, "a", false);
	pfree(filename);

	/* The first file is handed to the collector by its descriptor. */
	char		filenobuf[32];

	vq_snprintf(filenobuf, sizeof(filenobuf), "%d", fileno(syslogFile));
	set_inheritable(fileno(syslogFile), true);

	const pid_t pid = vq_start_child(ChildKind::Logger, nullptr, filenobuf);

	if (pid == 0)
	{
		(void) fd_sys_fclose(syslogFile, nullptr);
		syslogFile = nullptr;
		return 0;
	}

	if (!redirection_done)
		redirect_stderr_to_pipe();

	(void) fd_sys_fclose(syslogFile, nullptr);
	syslogFile = nullptr;
	return (int) pid;
}

void
SysLoggerMain(int argc, char *argv[])
{
	char		logbuffer[LOGGER_READ_BUF_SIZE];
	int			bytes_in_logbuffer = 0;

	IsUnderVqmaster = true;
	MyProcPid = getpid();
	MyStartTime = time(nullptr);

	if (argc > 3)
	{
		const int	fd = atoi(argv[3]);

		if (fd != 0)
		{
			set_inheritable(fd, false);
			syslogFile = fd_sys_fdopen(fd, "a", nullptr);
			if (syslogFile != nullptr)
				setvbuf(syslogFile, nullptr, _IONBF, 0);
		}
	}

	am_syslogger = true;
	init_ps_display("logger process", "", "", "");

	/*
	 * A collector that replaces a dead one has the pipe as its standard
	 * error: writing there would feed its own input.
	 */
	if (redirection_done)
	{
		const int	devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);

		if (devnull >= 0)
		{
			fflush(stdout);
			fflush(stderr);
			(void) dup2(devnull, STDOUT_FILENO);
			(void) dup2(devnull, STDERR_FILENO);
			close(devnull);
		}
	}

	/* Only the processes that write may keep the write end, or the end of file never comes. */
	if (syslogPipe[1] >= 0)
	{
		close(syslogPipe[1]);
		syslogPipe[1] = -1;
	}
	set_inheritable(syslogPipe[0], false);

	InitializeLatchSupport();
	InitLatch(&sysLoggerLatch);

	wqsignal(SIGHUP, sigHupHandler);
	wqsignal(SIGINT, SIG_IGN);
	wqsignal(SIGTERM, SIG_IGN);
	wqsignal(SIGQUIT, SIG_IGN);
	wqsignal(SIGALRM, SIG_IGN);
	wqsignal(SIGPIPE, SIG_IGN);
	wqsignal(SIGUSR1, sigUsr1Handler);
	wqsignal(SIGUSR2, SIG_IGN);
	wqsignal(SIGCHLD, SIG_DFL);
	wqsignal(SIGTTIN, SIG_DFL);
	wqsignal(SIGTTOU, SIG_DFL);
	wqsignal(SIGCONT, SIG_DFL);
	wqsignal(SIGWINCH, SIG_DFL);
	wqsigsetmask(SignalMaskUnblocked);

	{
		char	   *first = log_file_name(first_syslogger_file_time, nullptr);

		replace_name(&collector.last_file_name, first);
		pfree(first);
	}
	replace_name(&collector.currentLogDir, Log_directory);
	replace_name(&collector.currentLogFilename, Log_filename);
	collector.currentLogRotationAge = Log_RotationAge;
	collector.next_rotation_time = compute_rotation_deadline(time(nullptr));

	while (!collector.pipe_eof_seen)
	{
		bool		time_based_rotation = false;
		int			size_rotation_for = 0;

		ResetLatch(&sysLoggerLatch);

		if (got_SIGHUP)
			process_reload();

		const time_t now = time(nullptr);

		if (Log_RotationAge > 0 && !collector.rotation_disabled &&
			now >= collector.next_rotation_time)
			rotation_requested = time_based_rotation = true;

		if (!rotation_requested)
		{
			size_rotation_for = size_rotation_due();
			if (size_rotation_for != 0)
				rotation_requested = true;
		}

		if (rotation_requested)
		{
			/* A request by signal or reload switches both files. */
			if (!time_based_rotation && size_rotation_for == 0)
				size_rotation_for = LOG_DESTINATION_STDERR | LOG_DESTINATION_CSVLOG;
			logfile_rotate(time_based_rotation, size_rotation_for);
		}

		int			events = WAKE_LATCH_SET | WAKE_SOCKET_READABLE;
		long		timeout_ms = 0;

		if (Log_RotationAge > 0 && !collector.rotation_disabled)
		{
			const time_t later = time(nullptr);
			int64		delay = collector.next_rotation_time > later ?
				(int64) (collector.next_rotation_time - later) : 0;

			if (delay > MAX_ROTATION_WAIT_SECS)
				delay = MAX_ROTATION_WAIT_SECS;
			timeout_ms = (long) delay * 1000L;
			events |= WAKE_TIMEOUT;
		}

		const int	rc = WaitLatchOrSocket(&sysLoggerLatch, events, syslogPipe[0], timeout_ms);

		if (rc & WAKE_SOCKET_READABLE)
			read_log_pipe(logbuffer, &bytes_in_logbuffer);
	}

	ereport(DEBUG1,
			(errmsg("logger shutting down")));
	proc_exit(0);
}
