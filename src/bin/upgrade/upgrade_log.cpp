/*
 * upgrade_log.cpp
 *	  Everything vq_upgrade prints, logs and runs: messages by level, the
 *	  step format of the console, the command runner with its output
 *	  appended to a log, and the worker threads of the parallel steps.
 *
 * Commands run through /bin/sh -c (system); their output is appended to a
 * log file by the shell's redirection.  Workers are std::threads: each one,
 * when its job is done, puts its slot and exit code on a completion queue,
 * from which reap_worker collects it.  The logs are created with mode 0600:
 * the utility log records the command lines of the dump of the roles.
 */
#include "c.h"

#include "vq_upgrade.h"

#include "port/vq_dirmod.h"
#include "port/vq_shell.h"
#include "port/vq_snprintf.h"

#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <vector>
#include <unistd.h>

namespace
{
constexpr size_t kMessageSize = 1024;
constexpr int kStepWidth = 60;
constexpr int kStatusWidth = 58;
constexpr size_t kStatusTail = 55;
constexpr int kLogOpenTries = 5;

std::thread::id main_thread_id;
bool		main_thread_known = false;
std::mutex	fatal_lock;

struct CommandArgs
{
	std::string log_file;
	std::string second_log;		/* empty: none */
	std::string command;
};

struct TransferArgs
{
	const std::vector<DatabaseRecord> *old_dbs = nullptr;
	const std::vector<DatabaseRecord> *new_dbs = nullptr;
	std::string old_data;
	std::string new_data;
	std::string tablespace;
	bool		has_tablespace = false;
};

struct WorkerSlot
{
	std::thread thread;
	bool		busy = false;
	CommandArgs command;
	TransferArgs transfer;
};

/* The worker tables, made on first use and kept for the whole run. */
std::vector<WorkerSlot> *worker_slots = nullptr;
int			running_workers = 0;
std::mutex	completion_lock;
std::condition_variable completion_signal;
std::deque<std::pair<size_t, int>> completions;

bool
in_main_thread()
{
	return !main_thread_known || std::this_thread::get_id() == main_thread_id;
}

void
vlog_message(LogLevel level, const char *fmt, va_list ap)
{
	char		message[kMessageSize];

	vq_vsnprintf(message, sizeof(message), fmt, ap);

	if ((level >= VQ_REPORT || user_opts.verbose) && os_info.internal_log != nullptr)
	{
		if (level == VQ_STATUS)
			vq_fprintf(os_info.internal_log, "  %s\n", message);
		else
			vq_fprintf(os_info.internal_log, "%s", message);
		fflush(os_info.internal_log);
	}

	switch (level)
	{
		case VQ_VERBOSE:
			if (user_opts.verbose)
				vq_printf("%s", _(message));
			break;
		case VQ_STATUS:
			if (isatty(fileno(stdout)))
			{
				std::string shown = status_line_text(message);

				vq_printf("  %-*.*s\r", kStatusWidth, kStatusWidth, shown.c_str());
			}
			else
				vq_printf("  %s\n", _(message));
			break;
		case VQ_REPORT:
		case VQ_WARNING:
			vq_printf("%s", _(message));
			break;
		case VQ_FATAL:
			{
				/* One thread ends the process; the others wait for that. */
				std::lock_guard<std::mutex> guard(fatal_lock);

				vq_printf("\n%s", _(message));
				vq_printf("%s", _("Failure, exiting\n"));
				fflush(stdout);
				exit(1);
			}
	}
	fflush(stdout);
}

/* The first line of a worker's job: a command through the runner. */
void
command_worker(size_t slot)
{
	const CommandArgs &args = (*worker_slots)[slot].command;
	bool		ok = run_logged_command(args.log_file.c_str(),
										args.second_log.empty() ? nullptr : args.second_log.c_str(),
										true, "%s", args.command.c_str());

	std::lock_guard<std::mutex> guard(completion_lock);
	completions.emplace_back(slot, ok ? 0 : 1);
	completion_signal.notify_all();
}

void
transfer_worker(size_t slot)
{
	const TransferArgs &args = (*worker_slots)[slot].transfer;

	transfer_all_databases(*args.old_dbs, *args.new_dbs, args.old_data, args.new_data,
						   args.has_tablespace ? args.tablespace.c_str() : nullptr);

	std::lock_guard<std::mutex> guard(completion_lock);
	completions.emplace_back(slot, 0);
	completion_signal.notify_all();
}

/*
 * A free slot for the next worker, after collecting those that ended and
 * waiting for one when all allowed jobs run.
 */
size_t
next_free_slot()
{
	if (worker_slots == nullptr)
		worker_slots = new std::vector<WorkerSlot>(static_cast<size_t>(user_opts.jobs));
	while (reap_worker(false))
		;
	if (running_workers >= user_opts.jobs)
		reap_worker(true);
	for (size_t i = 0; i < worker_slots->size(); i++)
		if (!(*worker_slots)[i].busy)
			return i;
	/* Not reached: a slot was freed above. */
	log_fatal(_("could not create worker thread: %s\n"), strerror(EAGAIN));
}

void
start_worker(size_t slot, void (*body)(size_t))
{
	WorkerSlot &s = (*worker_slots)[slot];

	running_workers++;
	fflush(nullptr);
	try
	{
		s.thread = std::thread(body, slot);
	}
	catch (const std::system_error &e)
	{
		log_fatal(_("could not create worker thread: %s\n"), strerror(e.code().value()));
	}
	s.busy = true;
}

}								/* namespace */

std::string
status_line_text(const std::string &message)
{
	if (message.size() <= static_cast<size_t>(kStatusWidth))
		return message;
	return "..." + message.substr(message.size() - kStatusTail);
}

void
log_message(LogLevel level, const char *fmt,...)
{
	va_list		ap;

	va_start(ap, fmt);
	vlog_message(level, fmt, ap);
	va_end(ap);
}

void
log_fatal(const char *fmt,...)
{
	va_list		ap;

	va_start(ap, fmt);
	vlog_message(VQ_FATAL, fmt, ap);
	va_end(ap);
	exit(1);
}

void
begin_step(const char *fmt,...)
{
	char		message[kMessageSize];
	va_list		ap;

	va_start(ap, fmt);
	vq_vsnprintf(message, sizeof(message), fmt, ap);
	va_end(ap);
	size_t		len = strlen(message);

	if (len > 0 && message[len - 1] == '\n')
		log_message(VQ_REPORT, "%s", message);
	else
		log_message(VQ_REPORT, "%-*s", kStepWidth, message);
}

void
step_ok()
{
	log_line(VQ_REPORT, "ok");
	fflush(stdout);
}

void
log_line(LogLevel level, const char *fmt,...)
{
	char		message[kMessageSize];
	va_list		ap;

	va_start(ap, fmt);
	vq_vsnprintf(message, sizeof(message), fmt, ap);
	va_end(ap);
	log_message(level, "%s\n", message);
}

void
end_progress()
{
	begin_step(" ");
}

FILE *
open_private_file(const char *path, const char *mode)
{
	int			flags = O_WRONLY | O_CREAT;

	if (mode[0] == 'a')
		flags |= O_APPEND;
	else if (mode[0] == 'w')
		flags |= O_TRUNC;
	else
		flags = O_RDWR | O_CREAT;
	int			fd = open(path, flags | O_CLOEXEC, 0600);

	if (fd < 0)
		return nullptr;
	FILE	   *f = fdopen(fd, mode);

	if (f == nullptr)
		close(fd);
	return f;
}

std::string
logged_command_line(const std::string &command, const char *log_file)
{
	if (command.size() > kMaxCommandLength)
		return std::string();
	std::string line = command + " >> " + vq_shell_quote(log_file) + " 2>&1";

	if (line.size() > kMaxCommandLength)
		return std::string();
	return line;
}

bool
read_command_first_line(const std::string &command, std::string *line)
{
	fflush(nullptr);
	FILE	   *out = popen(command.c_str(), "r");

	line->clear();
	if (out == nullptr)
		return false;
	char		buf[MAXVQPATH];
	bool		got = fgets(buf, sizeof(buf), out) != nullptr;

	pclose(out);
	if (!got)
		return false;
	buf[strcspn(buf, "\n")] = '\0';
	*line = buf;
	return true;
}

bool
run_logged_command(const char *log_file, const char *second_log, bool fatal, const char *fmt,...)
{
	if (!main_thread_known)
	{
		main_thread_id = std::this_thread::get_id();
		main_thread_known = true;
	}
	/* Room for more than the longest command, so that a longer one is seen. */
	std::vector<char> buf(kMaxCommandLength * 2 + 2);
	va_list		ap;

	va_start(ap, fmt);
	int			len = vq_vsnprintf(buf.data(), buf.size(), fmt, ap);

	va_end(ap);
	if (len < 0 || static_cast<size_t>(len) >= buf.size())
		log_fatal(_("command too long\n"));
	std::string text(buf.data(), static_cast<size_t>(len));
	std::string cmd = logged_command_line(text, log_file);

	if (cmd.empty())
		log_fatal(_("command too long\n"));
	log_message(VQ_VERBOSE, "%s\n", cmd.c_str());

	bool		main_thread = in_main_thread();
	int			status = 0;

	if (!main_thread)
	{
		fflush(nullptr);
		status = system(cmd.c_str());
	}

	FILE	   *log = nullptr;

	for (int tries = 0; tries < kLogOpenTries; tries++)
	{
		if ((log = open_private_file(log_file, "a")) != nullptr)
			break;
		if (tries + 1 < kLogOpenTries)
			sleep(1);
	}
	if (log == nullptr)
		log_fatal(_("cannot write to log file %s\n"), log_file);
	if (main_thread)
		vq_fprintf(log, "\n\ncommand: %s\n", cmd.c_str());
	else
		vq_fprintf(log, "command: %s\n\n\n", cmd.c_str());
	fclose(log);

	if (main_thread)
	{
		fflush(nullptr);
		status = system(cmd.c_str());
	}
	if (status == 0)
		return true;

	log_line(VQ_REPORT, "\n*failure*");
	fflush(stdout);
	log_message(VQ_VERBOSE, "There were problems executing \"%s\"\n", cmd.c_str());
	LogLevel	level = fatal ? VQ_FATAL : VQ_REPORT;

	if (second_log != nullptr)
		log_message(level, _("Consult the last few lines of \"%s\" or \"%s\" for\n"
							 "the probable cause of the failure.\n"), log_file, second_log);
	else
		log_message(level, _("Consult the last few lines of \"%s\" for\n"
							 "the probable cause of the failure.\n"), log_file);
	return false;
}

void
run_parallel_command(const char *log_file, const char *second_log, const char *fmt,...)
{
	/* A command cut short would be another command: a longer one is refused. */
	std::vector<char> buf(kMaxCommandLength + 1);
	va_list		ap;

	va_start(ap, fmt);
	int			len = vq_vsnprintf(buf.data(), buf.size(), fmt, ap);

	va_end(ap);
	if (len < 0 || static_cast<size_t>(len) >= buf.size())
		log_fatal(_("command too long\n"));
	const char *command = buf.data();

	if (user_opts.jobs <= 1)
	{
		run_logged_command(log_file, second_log, true, "%s", command);
		return;
	}
	size_t		slot = next_free_slot();
	WorkerSlot &s = (*worker_slots)[slot];

	s.command.log_file = log_file;
	s.command.second_log = second_log != nullptr ? second_log : "";
	s.command.command = command;
	start_worker(slot, command_worker);
}

void
run_parallel_transfer(const std::vector<DatabaseRecord> *old_dbs,
					  const std::vector<DatabaseRecord> *new_dbs,
					  const std::string &old_data, const std::string &new_data,
					  const char *tablespace)
{
	if (user_opts.jobs <= 1)
	{
		transfer_all_databases(*old_dbs, *new_dbs, old_data, new_data, nullptr);
		return;
	}
	size_t		slot = next_free_slot();
	WorkerSlot &s = (*worker_slots)[slot];

	s.transfer.old_dbs = old_dbs;
	s.transfer.new_dbs = new_dbs;
	s.transfer.old_data = old_data;
	s.transfer.new_data = new_data;
	s.transfer.has_tablespace = tablespace != nullptr;
	s.transfer.tablespace = tablespace != nullptr ? tablespace : "";
	start_worker(slot, transfer_worker);
}

bool
reap_worker(bool wait)
{
	if (user_opts.jobs <= 1 || running_workers == 0)
		return false;
	std::pair<size_t, int> done;

	{
		std::unique_lock<std::mutex> guard(completion_lock);

		if (completions.empty() && !wait)
			return false;
		completion_signal.wait(guard, [] { return !completions.empty(); });
		done = completions.front();
		completions.pop_front();
	}
	WorkerSlot &s = (*worker_slots)[done.first];

	s.thread.join();
	s.busy = false;
	running_workers--;
	if (done.second != 0)
		log_fatal(_("child worker exited abnormally: %s\n"), strerror(ECHILD));
	return true;
}

void
cleanup_files()
{
	if (os_info.internal_log != nullptr)
	{
		fclose(os_info.internal_log);
		os_info.internal_log = nullptr;
	}
	if (user_opts.retain)
		return;
	for (const char *name : {kInternalLog, kUtilityLog, kServerStartLog, kServerLog, kGlobalsDumpFile})
		(void) vqunlink(name);
	for (const DatabaseRecord &db : old_cluster.dbarr)
	{
		char		name[MAXVQPATH];

		vq_snprintf(name, sizeof(name), kDbDumpFileFormat, db.db_oid);
		(void) vqunlink(name);
		vq_snprintf(name, sizeof(name), kDbLogFileFormat, db.db_oid);
		(void) vqunlink(name);
	}
}
