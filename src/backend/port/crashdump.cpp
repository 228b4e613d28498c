/*
 * crashdump.cpp
 *	  The crash-dump handler of the server's port layer.
 *
 * When a server process dies of a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE)
 * or aborts (SIGABRT) and its working directory -- the data directory once
 * the server has started -- holds a directory named "crashdumps", the
 * handler writes a text backtrace to
 * "crashdumps/vortaq-pid<pid>-<milliseconds since boot>.txt", so crashes of
 * several processes never collide.  Then the signal's default action runs
 * (a core file follows where the system allows one).
 *
 * The handler runs on an alternate stack (a stack overflow must still be
 * reported) and uses only async-signal-safe calls: it must not rely on any
 * server state, the heap or stdio, since the crash may have broken them.
 */
#include "vortaq.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "port/win32_security.h"

constexpr int kMaxFrames = 100;
constexpr Size kAltStackSize = 64 * 1024;

static const int crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

/* The alternate stack: static, so that installing it needs no allocation. */
alignas(16) static char crash_stack[kAltStackSize];

/* Appends a NUL-terminated string; returns the new end. */
static char *
append_str(char *p, char *end, const char *s)
{
	while (*s && p < end - 1)
		*p++ = *s++;
	*p = '\0';
	return p;
}

/* Appends an unsigned decimal number (async-signal-safe, no formatting engine). */
static char *
append_num(char *p, char *end, uint64 value)
{
	char		digits[24];
	int			n = 0;

	do
	{
		digits[n++] = static_cast<char>('0' + value % 10);
		value /= 10;
	} while (value > 0);
	while (n > 0 && p < end - 1)
		*p++ = digits[--n];
	*p = '\0';
	return p;
}

static void
write_all(int fd, const char *s, Size len)
{
	while (len > 0)
	{
		ssize_t		n = write(fd, s, len);

		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return;
		s += n;
		len -= static_cast<Size>(n);
	}
}

static void
write_str(int fd, const char *s)
{
	write_all(fd, s, strlen(s));
}

void
vqwin32_write_crash_report(int signo)
{
	int			save_errno = errno;
	struct stat st;

	if (stat("crashdumps", &st) == 0 && S_ISDIR(st.st_mode))
	{
		struct timespec since_boot;
		char		path[260];
		char	   *p = path;
		char	   *end = path + sizeof(path);

		if (clock_gettime(CLOCK_BOOTTIME, &since_boot) != 0)
			since_boot = {0, 0};
		p = append_str(p, end, "crashdumps/vortaq-pid");
		p = append_num(p, end, static_cast<uint64>(getpid()));
		p = append_str(p, end, "-");
		p = append_num(p, end, static_cast<uint64>(since_boot.tv_sec) * 1000 +
					   static_cast<uint64>(since_boot.tv_nsec) / 1000000);
		p = append_str(p, end, ".txt");

		int			fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

		if (fd < 0)
		{
			char		msg[400];
			char	   *m = msg;
			char	   *mend = msg + sizeof(msg);

			m = append_str(m, mend, "could not open crash dump file \"");
			m = append_str(m, mend, path);
			m = append_str(m, mend, "\" for writing: error code ");
			m = append_num(m, mend, static_cast<uint64>(errno));
			append_str(m, mend, "\n");
			write_str(STDERR_FILENO, msg);
		}
		else
		{
			void	   *frames[kMaxFrames];
			int			nframes = backtrace(frames, kMaxFrames);
			char		head[100];
			char	   *h = head;
			char	   *hend = head + sizeof(head);

			h = append_str(h, hend, "vortaq process ");
			h = append_num(h, hend, static_cast<uint64>(getpid()));
			h = append_str(h, hend, " received signal ");
			h = append_num(h, hend, static_cast<uint64>(signo));
			append_str(h, hend, "\nbacktrace:\n");
			write_str(fd, head);
			backtrace_symbols_fd(frames, nframes, fd);
			close(fd);

			char		msg[400];
			char	   *m = msg;
			char	   *mend = msg + sizeof(msg);

			m = append_str(m, mend, "wrote crash dump to file \"");
			m = append_str(m, mend, path);
			append_str(m, mend, "\"\n");
			write_str(STDERR_FILENO, msg);
		}
	}

	errno = save_errno;
}

static void
crashdump_handler(int signo)
{
	int			save_errno = errno;

	vqwin32_write_crash_report(signo);

	/*
	 * Let the default action end the process: the signal raised here stays
	 * pending until the handler returns and is then delivered with the
	 * default action, whether the crash was a fault or a sent signal.
	 */
	struct sigaction dfl;

	memset(&dfl, 0, sizeof(dfl));
	dfl.sa_handler = SIG_DFL;
	sigemptyset(&dfl.sa_mask);
	sigaction(signo, &dfl, nullptr);
	errno = save_errno;
	raise(signo);
}

void
vqwin32_install_crashdump_handler(void)
{
	stack_t		ss;
	struct sigaction act;
	void	   *warm_up[1];

	/* backtrace() loads its unwinder on first use; do that now, not in the handler. */
	(void) backtrace(warm_up, 1);

	memset(&ss, 0, sizeof(ss));
	ss.ss_sp = crash_stack;
	ss.ss_size = sizeof(crash_stack);
	if (sigaltstack(&ss, nullptr) != 0)
		write_stderr("could not set up the crash-dump stack: %m\n");

	memset(&act, 0, sizeof(act));
	act.sa_handler = crashdump_handler;
	sigemptyset(&act.sa_mask);
	act.sa_flags = SA_ONSTACK;
	for (int signo : crash_signals)
		sigaction(signo, &act, nullptr);
}
