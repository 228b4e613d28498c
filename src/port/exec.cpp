/*
 * exec.cpp
 *	  Finding the running executable, and the message-domain and
 *	  environment set-up that every program makes at start.
 *
 * A program finds its executable from argv[0] the way the shell found it:
 * a name with a '/' is a path (relative to the current directory unless
 * absolute), a bare name was found along PATH.  From that path come the
 * installation's directories (port/path.h).  A sibling program is found
 * beside the running one and accepted only when its "-V" line is the
 * expected one.  Part of the portability library: failures are written to
 * standard error, or handed to the reporter the server installs (which
 * logs them), and returned.
 */
#include "c.h"

#include "port/path.h"
#include "port/vq_exec.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"

#include <clocale>
#include <fcntl.h>
#include <libintl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

/* How long a sibling may take to print its version line. */
constexpr int kVersionWaitMs = 10000;

/* The line buffer of a sibling's version output. */
constexpr size_t kVersionLineSize = 100;

static vq_exec_reporter exec_reporter = nullptr;

void
vq_set_exec_reporter(vq_exec_reporter reporter)
{
	exec_reporter = reporter;
}

/* Reports one failure of this file, translated. */
static void
report(const char *fmt, const char *arg)
{
	char		text[MAXVQPATH + 256];

	vq_snprintf(text, sizeof text, gettext(fmt), arg);
	if (exec_reporter != nullptr)
		exec_reporter(text);
	else
	{
		fputs(text, stderr);
		fputc('\n', stderr);
	}
}

int
check_exec_file(const char *path)
{
	struct stat st;

	if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
		return -1;

	/* Permission for the user running us, not the owner's bits. */
	if (access(path, X_OK) != 0)
		return -1;
	if (access(path, R_OK) != 0)
		return -2;
	return 0;
}

int
find_my_exec(const char *argv0, char *retpath)
{
	char		cwd[MAXVQPATH];

	if (getcwd(cwd, sizeof cwd) == nullptr)
	{
		report("could not identify current directory: %s", strerror(errno));
		return -1;
	}

	if (first_dir_separator(argv0) != nullptr)
	{
		if (is_absolute_path(argv0))
			strlcpy(retpath, argv0, MAXVQPATH);
		else
			join_path_components(retpath, cwd, argv0);
		canonicalize_path(retpath);
		if (check_exec_file(retpath) == 0)
			return 0;
		report("invalid binary \"%s\"", retpath);
		return -1;
	}

	/* A bare name: the shell found it along PATH; an empty entry is ".". */
	const char *path = getenv("PATH");

	if (path != nullptr && path[0] != '\0')
	{
		const char *start = path;

		for (;;)
		{
			const char *endp = first_path_var_separator(start);
			char		entry[MAXVQPATH];
			size_t		len = endp ? static_cast<size_t>(endp - start) : strlen(start);

			strlcpy(entry, start, Min(len + 1, sizeof entry));

			if (is_absolute_path(entry))
				join_path_components(retpath, entry, argv0);
			else
			{
				join_path_components(retpath, cwd, entry);
				join_path_components(retpath, retpath, argv0);
			}
			canonicalize_path(retpath);

			switch (check_exec_file(retpath))
			{
				case 0:
					return 0;
				case -2:
					report("could not read binary \"%s\"", retpath);
					break;
				default:
					break;
			}

			if (endp == nullptr)
				break;
			start = endp + 1;
		}
	}

	report("could not find a \"%s\" to execute", argv0);
	return -1;
}

void
set_vqlocale_vqservice(const char *argv0, const char *app)
{
	char		path[MAXVQPATH];
	char		my_exec_path[MAXVQPATH];

	/* The server sets its locale category by category itself. */
	if (strcmp(app, VQ_TEXTDOMAIN_SERVER) != 0)
		setlocale(LC_ALL, "");

	if (find_my_exec(argv0, my_exec_path) < 0)
		return;

	get_locale_path(my_exec_path, path);
	bindtextdomain(app, path);
	textdomain(app);

	/* setenv copies, so the values stay valid for the life of the process. */
	if (getenv("VQLOCALEDIR") == nullptr)
		setenv("VQLOCALEDIR", path, 1);

	if (getenv("VQSYSCONFDIR") == nullptr)
	{
		get_etc_path(my_exec_path, path);
		setenv("VQSYSCONFDIR", path, 1);
	}
}

bool
vq_read_command_line(const char *path, const char *arg, char *line, size_t size, int timeout_ms)
{
	int			fds[2];

	line[0] = '\0';
	if (size < 2 || pipe2(fds, O_CLOEXEC) != 0)
		return false;

	/*
	 * The program runs without a shell, so no byte of its path can act as
	 * shell syntax.  Both of its output streams go to the pipe; it reads
	 * from /dev/null.
	 */
	posix_spawn_file_actions_t actions;
	pid_t		pid;
	char	   *argv[] = {const_cast<char *>(path), const_cast<char *>(arg), nullptr};
	bool		spawned = false;

	if (posix_spawn_file_actions_init(&actions) == 0)
	{
		if (posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
			posix_spawn_file_actions_adddup2(&actions, fds[1], 1) == 0 &&
			posix_spawn_file_actions_adddup2(&actions, fds[1], 2) == 0)
			spawned = posix_spawn(&pid, path, &actions, nullptr, argv, environ) == 0;
		posix_spawn_file_actions_destroy(&actions);
	}
	close(fds[1]);
	if (!spawned)
	{
		close(fds[0]);
		return false;
	}

	size_t		filled = 0;

	while (filled < size - 1)
	{
		struct pollfd pfd = {fds[0], POLLIN, 0};
		int			rc = poll(&pfd, 1, timeout_ms);

		if (rc < 0 && errno == EINTR)
			continue;
		if (rc <= 0)
			break;

		ssize_t		got = read(fds[0], line + filled, size - 1 - filled);

		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			break;
		filled += static_cast<size_t>(got);
		line[filled] = '\0';
		if (memchr(line, '\n', filled) != nullptr)
			break;
	}
	close(fds[0]);

	/*
	 * Collect the child if it has finished, so that no zombie stays behind;
	 * one that is still running is left alone.
	 */
	(void) waitpid(pid, nullptr, WNOHANG);

	if (filled == 0)
		return false;

	char	   *nl = strchr(line, '\n');

	if (nl != nullptr)
		nl[1] = '\0';

	size_t		len = strlen(line);

	if (len >= 2 && line[len - 2] == '\r' && line[len - 1] == '\n')
	{
		line[len - 2] = '\n';
		line[len - 1] = '\0';
		len--;
	}
	if (len == 0 || line[len - 1] != '\n')
	{
		/* An over-long line is cut to make room; it never equals a version line. */
		if (len >= size - 1)
			len = size - 2;
		line[len] = '\n';
		line[len + 1] = '\0';
	}
	return true;
}

int
find_other_exec(const char *argv0, const char *target, const char *versionstr, char *retpath)
{
	if (find_my_exec(argv0, retpath) < 0)
		return -1;

	/* The sibling lies in our own directory. */
	char	   *last = last_dir_separator(retpath);

	if (last != nullptr)
		*last = '\0';
	canonicalize_path(retpath);

	size_t		len = strlen(retpath);

	vq_snprintf(retpath + len, MAXVQPATH - len, "/%s", target);

	if (check_exec_file(retpath) != 0)
		return -1;

	char		line[kVersionLineSize];

	if (!vq_read_command_line(retpath, "-V", line, sizeof line, kVersionWaitMs))
		return -1;
	return strcmp(line, versionstr) == 0 ? 0 : -2;
}

void
vq_describe_wait_status(int exitstatus, char *buf, size_t size)
{
	if (WIFEXITED(exitstatus))
	{
		int			code = WEXITSTATUS(exitstatus);

		if (code == 126)
			vq_snprintf(buf, size, "%s", gettext("command not executable"));
		else if (code == 127)
			vq_snprintf(buf, size, "%s", gettext("command not found"));
		else
			vq_snprintf(buf, size, gettext("child process exited with exit code %d"), code);
	}
	else if (WIFSIGNALED(exitstatus))
		vq_snprintf(buf, size, gettext("child process was terminated by signal %d: %s"),
					WTERMSIG(exitstatus), strsignal(WTERMSIG(exitstatus)));
	else
		vq_snprintf(buf, size, gettext("child process exited with unrecognized status %d"),
					exitstatus);
}

int
pclose_check(FILE *stream)
{
	int			exitstatus = pclose(stream);

	if (exitstatus == 0)
		return 0;
	if (exitstatus == -1)
		report("pclose failed: %s", strerror(errno));
	else
	{
		char		text[512];

		vq_describe_wait_status(exitstatus, text, sizeof text);
		report("%s", text);
	}
	return exitstatus;
}

bool
AddUserToTokenDacl(void *)
{
	/* Processes here have no token access lists to extend. */
	return true;
}
