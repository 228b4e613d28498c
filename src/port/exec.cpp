/*
 * exec.cpp
 *	  Finding the running executable, and the message-domain and
 *	  environment set-up that every program makes at start.
 *
 * A program finds its executable from argv[0] the way the shell found it:
 * a name with a '/' is a path (relative to the current directory unless
 * absolute), a bare name was found along PATH.  From that path come the
 * installation's directories (port/path.h).  Part of the portability
 * library: failures are written to standard error and returned.
 */
#include "c.h"

#include "port/path.h"
#include "port/vq_exec.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"

#include <clocale>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

/* Reports one failure of this file, translated, on standard error. */
static void
report(const char *fmt, const char *arg)
{
	vq_fprintf(stderr, gettext(fmt), arg);
	fputc('\n', stderr);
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
