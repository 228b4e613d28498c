/*
 * vq_service.cpp
 *	  The service layer of port/vq_service.h: records, status and event
 *	  logs as files of the registry directory, and the control thread of a
 *	  dispatching service.
 *
 * Files are written whole: a record is made with O_EXCL, a status is
 * written to a temporary name and renamed over the last one, an event is
 * one append of one line.  The control thread is the only thread that
 * takes the control signals: they are blocked in the dispatching thread
 * before the control thread exists, so every thread made later inherits
 * the block and sigwait on the control thread receives them all.
 */
#include "c.h"

#include "port/vq_service.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
constexpr const char *kDefaultRegistry = "/var/lib/vortaq/services";

struct ControlSignal
{
	int			sig;
	VqServiceControl control;
};

/* The first signal of a control is the one vq_service_send_control sends. */
constexpr ControlSignal kControlSignals[] = {
	{SIGTERM, VqServiceControl::stop},
	{SIGINT, VqServiceControl::stop},
	{SIGPWR, VqServiceControl::shutdown},
	{SIGUSR1, VqServiceControl::pause},
	{SIGUSR2, VqServiceControl::resume},
};

/* The dispatching service of this process. */
std::string dispatching_name;
// Set only after the name and handler are stored, so a thread that reads true can use
// dispatching_name. While it is false, status reports are dropped and events go to syslog alone.
std::atomic<bool> dispatching{false};
// Tells the control thread that the signal it has just taken is the wake-up from
// vq_service_dispatch and not a control.
std::atomic<bool> dispatch_done{false};
// A plain pointer is enough: it is stored before pthread_create, which makes it visible to the
// control thread.
VqServiceControlHandler control_handler = nullptr;
// Status reports share one temporary file name. Without the lock, a report from the control
// handler could truncate or rename the file another thread is still writing.
std::mutex status_lock;

/* A name whose files fit in a directory (the status's temporary name is the longest). */
bool
valid_name(const std::string &name)
{
	// A slash would lead out of the registry directory and a line break would split a record line.
	// With 200 bytes, the longest suffix ".status.tmp" gives 211, under the usual limit of 255.
	return !name.empty() && name.size() <= 200 && name[0] != '.' &&
		name.find_first_of("/\n\r") == std::string::npos;
}

std::string
registry_file(const std::string &name, const char *suffix)
{
	return vq_service_registry_dir() + "/" + name + suffix;
}

/* Writes all of `text` to `fd`: 0 or an errno. */
int
write_all(int fd, const std::string &text)
{
	size_t		done = 0;

	// write may take only part of the text: if 60 of 100 bytes go out, the next call starts at
	// offset 60 with 40 left.
	while (done < text.size())
	{
		ssize_t		n = write(fd, text.data() + done, text.size() - done);

		if (n < 0)
		{
			if (errno == EINTR)
				continue;
			return errno;
		}
		done += static_cast<size_t>(n);
	}
	return 0;
}

/* The "key: value" lines of a file: 0, or the errno of the open or read. */
int
read_fields(const std::string &path, std::vector<std::pair<std::string, std::string>> *fields)
{
	FILE	   *f = fopen(path.c_str(), "re");

	if (f == nullptr)
		return errno;
	char		line[4096];

	while (fgets(line, sizeof(line), f) != nullptr)
	{
		std::string l(line);

		if (!l.empty() && l.back() == '\n')
			l.pop_back();
		// The first ": " splits the line, so a value may contain one itself: "command: run a: b"
		// gives "command" and "run a: b". Lines without a separator are skipped.
		size_t		colon = l.find(": ");

		if (colon != std::string::npos)
			fields->emplace_back(l.substr(0, colon), l.substr(colon + 2));
	}
	// fgets returns null both at the end of the file and on a read error; only ferror tells them
	// apart.
	int			err = ferror(f) ? EIO : 0;

	fclose(f);
	return err;
}

/* Makes the registry directory and those above it: 0 or an errno. */
int
make_registry_dir()
{
	std::string dir = vq_service_registry_dir();

	// The search starts at 1 to pass over a leading slash. For "/var/lib/vortaq/services" the
	// steps are "/var", "/var/lib", "/var/lib/vortaq" and then the whole path, where pos is npos.
	for (size_t pos = dir.find('/', 1);; pos = dir.find('/', pos + 1))
	{
		std::string part = pos == std::string::npos ? dir : dir.substr(0, pos);

		if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
			return errno;
		if (pos == std::string::npos)
			return 0;
	}
}

// Handlers run here as ordinary thread code, not inside a signal handler, so they may take locks
// and write files. A slow handler delays the next control.
void *
control_thread(void *)
{
	sigset_t	set;

	sigemptyset(&set);
	for (const ControlSignal &c : kControlSignals)
		sigaddset(&set, c.sig);
	for (;;)
	{
		int			sig;

		if (sigwait(&set, &sig) != 0)
			continue;
		// Tested before the table lookup, otherwise the final SIGTERM would reach the handler as a
		// stop.
		if (dispatch_done.load())
			return nullptr;
		for (const ControlSignal &c : kControlSignals)
			if (c.sig == sig)
			{
				control_handler(c.control);
				break;
			}
	}
}

// These words are the file format of the status: vq_service_read_status finds a state by comparing
// against them.
const char *
state_word(VqServiceState state)
{
	switch (state)
	{
		case VqServiceState::stopped:
			return "stopped";
		case VqServiceState::start_pending:
			return "start pending";
		case VqServiceState::stop_pending:
			return "stop pending";
		case VqServiceState::running:
			return "running";
	}
	return "stopped";
}
}								/* namespace */

std::string
vq_service_registry_dir()
{
	// Read anew on each call. A program that sends controls must see the same value as the
	// service, or it looks for the status file in another directory.
	const char *dir = getenv("VQ_SERVICE_REGISTRY");

	return dir != nullptr && dir[0] != '\0' ? dir : kDefaultRegistry;
}

int
vq_service_open_registry()
{
	if (int err = make_registry_dir(); err != 0)
		return err;
	return access(vq_service_registry_dir().c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

int
vq_service_register(const VqServiceRecord &record)
{
	// A line break in a value would end its line and let the rest be read as another field.
	if (!valid_name(record.name) || record.command_line.find('\n') != std::string::npos ||
		record.account.find('\n') != std::string::npos ||
		record.display_name.find('\n') != std::string::npos)
		return EINVAL;
	if (int err = make_registry_dir(); err != 0)
		return err;
	std::string path = registry_file(record.name, ".service");
	// O_EXCL makes a second registration of a name fail with EEXIST and leaves the first record as
	// it was.
	int			fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

	if (fd < 0)
		return errno;
	std::string text = "name: " + record.name + "\n" +
		"display name: " + record.display_name + "\n" +
		"command: " + record.command_line + "\n" +
		"start type: " + (record.start_type == VQ_SERVICE_DEMAND_START ? "demand" : "auto") + "\n" +
		"account: " + record.account + "\n" +
		"password given: " + (record.password_given ? "yes" : "no") + "\n";
	int			err = write_all(fd, text);

	if (close(fd) != 0 && err == 0)
		err = errno;
	// A partly written record is removed, since it would block a later registration of the name.
	if (err != 0)
		unlink(path.c_str());
	return err;
}

int
vq_service_read(const std::string &name, VqServiceRecord *record)
{
	if (!valid_name(name))
		return ENOENT;
	std::vector<std::pair<std::string, std::string>> fields;

	if (int err = read_fields(registry_file(name, ".service"), &fields); err != 0)
		return err;
	*record = VqServiceRecord();
	// Unknown keys are ignored, missing ones keep the defaults, and the last of a repeated key
	// wins.
	for (const auto &[key, value] : fields)
	{
		if (key == "name")
			record->name = value;
		else if (key == "display name")
			record->display_name = value;
		else if (key == "command")
			record->command_line = value;
		else if (key == "start type")
			record->start_type = value == "demand" ? VQ_SERVICE_DEMAND_START : VQ_SERVICE_AUTO_START;
		else if (key == "account")
			record->account = value;
		else if (key == "password given")
			record->password_given = value == "yes";
	}
	return 0;
}

int
vq_service_unregister(const std::string &name)
{
	if (!valid_name(name))
		return ENOENT;
	// The record decides the result. The status and event files may never have been made, so
	// failures to remove them are ignored.
	if (unlink(registry_file(name, ".service").c_str()) != 0)
		return errno;
	unlink(registry_file(name, ".status").c_str());
	unlink(registry_file(name, ".events").c_str());
	return 0;
}

int
vq_service_dispatch(const std::string &name, VqServiceMain main, VqServiceControlHandler handler)
{
	VqServiceRecord record;

	// The record's contents are not used; reading it only proves that the service is registered.
	if (int err = vq_service_read(name, &record); err != 0)
		return err;
	sigset_t	set,
				old;

	sigemptyset(&set);
	for (const ControlSignal &c : kControlSignals)
		sigaddset(&set, c.sig);
	pthread_sigmask(SIG_BLOCK, &set, &old);
	dispatching_name = name;
	control_handler = handler;
	dispatch_done = false;
	dispatching = true;
	pthread_t	thread;

	if (int err = pthread_create(&thread, nullptr, control_thread, nullptr); err != 0)
	{
		dispatching = false;
		pthread_sigmask(SIG_SETMASK, &old, nullptr);
		return err;
	}
	main();
	/* The control thread ends at its next signal, which we send it. */
	dispatch_done = true;
	pthread_kill(thread, SIGTERM);
	// Waits for a handler still running, which can report status until dispatching is cleared
	// below.
	pthread_join(thread, nullptr);
	dispatching = false;
	pthread_sigmask(SIG_SETMASK, &old, nullptr);
	return 0;
}

bool
vq_service_dispatching()
{
	return dispatching.load();
}

void
vq_service_report_status(const VqServiceStatus &status)
{
	if (!dispatching.load())
		return;
	std::lock_guard<std::mutex> guard(status_lock);
	std::string path = registry_file(dispatching_name, ".status");
	std::string temp = path + ".tmp";
	char		text[256];

	snprintf(text, sizeof(text), "state: %s\nexit code: %u\ncheck point: %u\nwait hint: %u\npid: %ld\n",
			 state_word(status.state), status.exit_code, status.check_point, status.wait_hint_ms,
			 static_cast<long>(getpid()));
	int			fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

	if (fd < 0)
		return;
	int			err = write_all(fd, text);

	// The tests run left to right: the file is closed even after a failed write, and renamed only
	// if both succeeded. Otherwise the previous status stays in place.
	if (close(fd) != 0 || err != 0 || rename(temp.c_str(), path.c_str()) != 0)
		unlink(temp.c_str());
}

int
vq_service_read_status(const std::string &name, VqServiceStatus *status, long *pid)
{
	if (!valid_name(name))
		return ENOENT;
	std::vector<std::pair<std::string, std::string>> fields;

	if (int err = read_fields(registry_file(name, ".status"), &fields); err != 0)
		return err;
	*status = VqServiceStatus();
	*pid = 0;
	for (const auto &[key, value] : fields)
	{
		if (key == "state")
		{
			for (VqServiceState s : {VqServiceState::stopped, VqServiceState::start_pending,
					VqServiceState::stop_pending, VqServiceState::running})
				if (value == state_word(s))
					status->state = s;
		}
		else if (key == "exit code")
			status->exit_code = static_cast<unsigned>(strtoul(value.c_str(), nullptr, 10));
		else if (key == "check point")
			status->check_point = static_cast<unsigned>(strtoul(value.c_str(), nullptr, 10));
		else if (key == "wait hint")
			status->wait_hint_ms = static_cast<unsigned>(strtoul(value.c_str(), nullptr, 10));
		else if (key == "pid")
			*pid = strtol(value.c_str(), nullptr, 10);
	}
	return 0;
}

int
vq_service_send_control(const std::string &name, VqServiceControl control)
{
	VqServiceStatus status;
	long		pid;

	// No status file means that no process has reported for this name, hence ESRCH.
	if (int err = vq_service_read_status(name, &status, &pid); err != 0)
		return err == ENOENT ? ESRCH : err;
	// kill treats zero and negative ids as process groups, and the cast to a 32-bit pid_t would
	// turn 4294967297 into 1.
	if (status.state == VqServiceState::stopped || pid <= 0 || pid > INT32_MAX)
		return ESRCH;
	for (const ControlSignal &c : kControlSignals)
		if (c.control == control)
			return kill(static_cast<pid_t>(pid), c.sig) == 0 ? 0 : errno;
	return EINVAL;
}

void
vq_service_write_event(const char *source, VqServiceEventType type, const char *text)
{
	static const struct
	{
		VqServiceEventType type;
		int			priority;
		const char *word;
	}			kinds[] = {
		{VqServiceEventType::error, LOG_ERR, "error"},
		{VqServiceEventType::warning, LOG_WARNING, "warning"},
		{VqServiceEventType::information, LOG_INFO, "information"},
	};
	// A type not in the table is logged as an error.
	int			priority = LOG_ERR;
	const char *word = "error";

	for (const auto &k : kinds)
		if (k.type == type)
		{
			priority = k.priority;
			word = k.word;
		}
	std::string body(text);

	while (!body.empty() && body.back() == '\n')
		body.pop_back();
	openlog(source, LOG_PID, LOG_USER);
	// The text goes in as an argument, so a '%' in it is not taken as a conversion.
	syslog(priority, "%s", body.c_str());
	closelog();
	if (!dispatching.load())
		return;
	/* One line per event: the line breaks of a message become blanks. */
	for (char &ch : body)
		if (ch == '\n')
			ch = ' ';
	std::string line = std::string(source) + " " + word + ": " + body + "\n";
	// O_APPEND puts each write at the current end of the file, so events need no lock. Source "db"
	// with the warning "low\nspace\n" adds "db warning: low space".
	int			fd = open(registry_file(dispatching_name, ".events").c_str(),
						  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

	if (fd < 0)
		return;
	write_all(fd, line);
	close(fd);
}
