/*
 * ps_status.cpp
 *	  The process title: what each server process shows an administrator
 *	  about what it is doing.
 *
 * On Linux the title is shown the way `ps` reads it: the process's
 * argument area (argv strings, with the environment strings that follow
 * them in one block) is overwritten with the title.  So that nothing is
 * lost, save_ps_display_args first moves the arguments and the environment
 * to memory of their own and hands back the new argument vector.  The
 * title's beginning also becomes the thread name (prctl PR_SET_NAME), which
 * `top` and the /proc comm file show.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "utils/guc.h"
#include "utils/ps_status.h"

#include <sys/prctl.h>
#include <unistd.h>

extern char **environ;

namespace
{
constexpr size_t kTitleSize = 256;

int			save_argc;
char	  **save_argv;

/* The writable argument area: its start and size (0 when there is none). */
char	   *ps_area = nullptr;
size_t		ps_area_size = 0;

/*
 * The environment moved out of the area.  Kept here as well: setenv may
 * later replace environ with an array of its own, and the strings must stay.
 */
char	  **moved_environ = nullptr;
static char **moved_environ_strings = nullptr;

char		ps_buffer[kTitleSize];
size_t		ps_prefix_len = 0;
size_t		ps_title_len = 0;

/*
 * The bytes at the area's start that may be other than zero: all of it at
 * first (the moved strings are still there), then the last title's.
 */
size_t		ps_area_used = SIZE_MAX;

/* The thread name last given to the kernel (empty: none yet). */
char		published_thread_name[16];

/*
 * Writes the title into the argument area and the thread name.  Only what
 * the last title left beyond the new one is cleared, and the thread name
 * (the title's first 15 bytes) is given to the kernel only when it has
 * changed: a session changes its title twice or more per statement, and
 * the name seldom differs.
 */
void
publish_title(void)
{
	if (ps_area != nullptr && ps_area_size > 1)
	{
		const size_t len = Min(ps_title_len, ps_area_size - 1);
		const size_t used = Min(ps_area_used, ps_area_size);

		memcpy(ps_area, ps_buffer, len);
		/* The rest of the area is cleared, so `ps` shows no stale text. */
		if (used > len)
			memset(ps_area + len, 0, used - len);
		ps_area_used = len;
	}

	char		thread_name[sizeof published_thread_name];

	strlcpy(thread_name, ps_buffer, sizeof thread_name);
	if (published_thread_name[0] != '\0' && strcmp(thread_name, published_thread_name) == 0)
		return;
	(void) prctl(PR_SET_NAME, thread_name, 0, 0, 0);
	memcpy(published_thread_name, thread_name, sizeof thread_name);
}
}

char **
save_ps_display_args(int argc, char **argv)
{
	save_argc = argc;
	save_argv = argv;
	if (argc <= 0 || argv == nullptr || argv[0] == nullptr)
		return argv;

	/* The area is the contiguous strings of argv and then of environ. */
	char	   *end = nullptr;

	for (int i = 0; i < argc; i++)
	{
		if (i == 0 || end + 1 == argv[i])
			end = argv[i] + strlen(argv[i]);
	}
	for (int i = 0; environ[i] != nullptr; i++)
	{
		if (end + 1 == environ[i])
			end = environ[i] + strlen(environ[i]);
	}

	/* Move the environment and the arguments out of the area. */
	int			nenv = 0;

	while (environ[nenv] != nullptr)
		nenv++;
	char	  **new_environ = static_cast<char **>(malloc((nenv + 1) * sizeof(char *)));
	char	  **new_argv = static_cast<char **>(malloc((argc + 1) * sizeof(char *)));

	/*
	 * The copies live as long as the process.  setenv replaces an entry of
	 * environ in place, so a second array keeps every copy reachable after
	 * its entry is replaced (the process never frees them either way).
	 */
	moved_environ_strings = static_cast<char **>(malloc((nenv + 1) * sizeof(char *)));
	if (new_environ == nullptr || new_argv == nullptr || moved_environ_strings == nullptr)
	{
		write_stderr("out of memory\n");
		exit(1);
	}
	for (int i = 0; i < nenv; i++)
		new_environ[i] = strdup(environ[i]);
	new_environ[nenv] = nullptr;
	memcpy(moved_environ_strings, new_environ, (nenv + 1) * sizeof(char *));
	environ = moved_environ = new_environ;
	for (int i = 0; i < argc; i++)
	{
		new_argv[i] = strdup(argv[i]);
		if (new_argv[i] == nullptr)
		{
			write_stderr("out of memory\n");
			exit(1);
		}
	}
	new_argv[argc] = nullptr;

	ps_area = argv[0];
	ps_area_size = static_cast<size_t>(end - argv[0]) + 1;
	save_argv = new_argv;
	return new_argv;
}

void
init_ps_display(const char *user_name, const char *database_name, const char *host,
				const char *initial_activity)
{
	if (!IsUnderVqmaster || save_argv == nullptr)
		return;

	vq_snprintf(ps_buffer, sizeof ps_buffer, "vortaq: %s %s %s ", user_name, database_name, host);
	ps_prefix_len = strlen(ps_buffer);
	ps_title_len = ps_prefix_len;
	set_ps_display(initial_activity, true);
}

void
set_ps_display(const char *activity, bool force)
{
	if (!force && !update_process_title)
		return;
	if (!IsUnderVqmaster || save_argv == nullptr)
		return;

	strlcpy(ps_buffer + ps_prefix_len, activity, sizeof ps_buffer - ps_prefix_len);
	ps_title_len = strlen(ps_buffer);
	publish_title();
}

const char *
get_ps_display(int *displen)
{
	*displen = static_cast<int>(ps_title_len - ps_prefix_len);
	return ps_buffer + ps_prefix_len;
}
