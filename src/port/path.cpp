/*
 * path.cpp
 *	  Path names: the canonical form, joining and splitting, the program
 *	  name, and the installation directories relative to the executable.
 *
 * Every program of the system handles file names through these routines,
 * so that a path read from the command line, the environment or a
 * configuration file compares equal to the same path built inside the code.
 * The installation directories are derived from the executable's location
 * (see make_relative_path), which lets a whole installation tree be moved.
 *
 * This file belongs to the portability library: no server code, no
 * allocation except in get_progname.
 */
#include "c.h"

#include "port/path.h"
#include "port/vq_strings.h"

#include <unistd.h>

/* Where a routine works "after the prefix": here there is never a prefix. */
static inline char *
skip_drive(const char *path)
{
	return const_cast<char *>(path);
}

bool
has_drive_prefix(const char *path)
{
	return skip_drive(path) != path;
}

char *
first_dir_separator(const char *filename)
{
	for (const char *p = skip_drive(filename); *p; p++)
		if (IS_DIR_SEP(*p))
			return const_cast<char *>(p);
	return nullptr;
}

char *
last_dir_separator(const char *filename)
{
	const char *ret = nullptr;

	for (const char *p = skip_drive(filename); *p; p++)
		if (IS_DIR_SEP(*p))
			ret = p;
	return const_cast<char *>(ret);
}

char *
first_path_var_separator(const char *pathlist)
{
	return const_cast<char *>(strchr(pathlist, VQ_PATH_VAR_SEP));
}

void
make_native_path(char *filename)
{
	/* The canonical form already is the native form. */
	(void) filename;
}

/*
 * Removes trailing separators, but never the first byte after the prefix,
 * so that "/" stays "/".
 */
static void
trim_trailing_separator(char *path)
{
	char	   *start = skip_drive(path);
	size_t		len = strlen(start);

	if (len <= 1)
		return;
	for (char *p = start + len - 1; p > start && IS_DIR_SEP(*p); p--)
		*p = '\0';
}

/*
 * Removes the last component and the separators before it, keeping a root
 * separator: "/a/b" -> "/a", "/a//b/" -> "/a", "/a" -> "/", "a" -> "".
 */
static void
trim_directory(char *path)
{
	char	   *start = skip_drive(path);

	if (*start == '\0')
		return;

	char	   *p = start + strlen(start) - 1;

	while (p > start && IS_DIR_SEP(*p))		/* trailing separators */
		p--;
	while (p > start && !IS_DIR_SEP(*p))	/* the last name */
		p--;
	while (p > start && IS_DIR_SEP(p[-1]))	/* separators before it */
		p--;
	if (p == start && IS_DIR_SEP(*p))		/* a root stays a root */
		p++;
	*p = '\0';
}

void
join_path_components(char *ret_path, const char *head, const char *tail)
{
	if (ret_path != head)
		strlcpy(ret_path, head, MAXVQPATH);

	/* Leading "./" pairs add nothing. */
	while (tail[0] == '.' && IS_DIR_SEP(tail[1]))
		tail += 2;

	if (*tail == '\0')
		return;

	/* Decided before appending: ret_path may be head itself. */
	bool		need_sep = *skip_drive(ret_path) != '\0';

	if (need_sep)
		strlcat(ret_path, "/", MAXVQPATH);
	strlcat(ret_path, tail, MAXVQPATH);
}

void
canonicalize_path(char *path)
{
	trim_trailing_separator(path);

	/* Collapse each run of separators into one. */
	{
		char	   *to = path;
		bool		was_sep = false;

		for (const char *from = path; *from; from++)
		{
			if (IS_DIR_SEP(*from) && was_sep)
				continue;
			was_sep = IS_DIR_SEP(*from);
			*to++ = *from;
		}
		*to = '\0';
	}

	/*
	 * Resolve trailing "." and ".." components.  pending_strips counts the
	 * ".." components removed whose parent has not been removed yet.
	 */
	char	   *spath = skip_drive(path);
	int			pending_strips = 0;

	for (;;)
	{
		size_t		len = strlen(spath);

		if (len >= 2 && strcmp(spath + len - 2, "/.") == 0)
			trim_directory(path);
		else if (strcmp(spath, ".") == 0)
		{
			/* What is left is the current directory: drop it if a ".." follows. */
			if (pending_strips > 0)
				*spath = '\0';
			break;
		}
		else if ((len >= 3 && strcmp(spath + len - 3, "/..") == 0) ||
				 strcmp(spath, "..") == 0)
		{
			trim_directory(path);
			pending_strips++;
		}
		else if (pending_strips > 0 && *spath != '\0')
		{
			/* This is the name that a ".." cancels. */
			trim_directory(path);
			pending_strips--;
			if (*spath == '\0')
				strcpy(spath, ".");
		}
		else
			break;
	}

	if (pending_strips > 0)
	{
		/*
		 * More ".." than names: the path emptied, so what remains is that
		 * many levels up.  Each "../" is shorter than the components it
		 * replaces, so the text still fits where the original was.
		 */
		while (--pending_strips > 0)
			strcat(path, "../");
		strcat(path, "..");
	}
}

void
get_parent_directory(char *path)
{
	trim_directory(path);
}

bool
path_contains_parent_reference(const char *path)
{
	path = skip_drive(path);

	size_t		len = strlen(path);

	return strcmp(path, "..") == 0 ||
		strncmp(path, "../", 3) == 0 ||
		strstr(path, "/../") != nullptr ||
		(len > 2 && strcmp(path + len - 3, "/..") == 0);
}

bool
path_is_relative_and_below_cwd(const char *path)
{
	if (is_absolute_path(path))
		return false;
	if (path_contains_parent_reference(path))
		return false;
	return true;
}

bool
path_is_prefix_of_path(const char *path1, const char *path2)
{
	size_t		len = strlen(path1);

	return strncmp(path1, path2, len) == 0 &&
		(path2[len] == '\0' || IS_DIR_SEP(path2[len]));
}

const char *
get_progname(const char *argv0)
{
	const char *nodir_name = last_dir_separator(argv0);

	nodir_name = nodir_name ? nodir_name + 1 : skip_drive(argv0);

	char	   *progname = strdup(nodir_name);

	if (progname == nullptr)
	{
		fputs(nodir_name, stderr);
		fputs(": out of memory\n", stderr);
		abort();
	}
	return progname;
}

bool
get_home_path(char *ret_path)
{
	const char *home = getenv("HOME");

	if (home == nullptr || home[0] == '\0')
		return false;
	strlcpy(ret_path, home, MAXVQPATH);
	strlcat(ret_path, "/.vortaq", MAXVQPATH);
	return true;
}

void
make_relative_path(char *ret_path, const char *target_path,
				   const char *bin_path, const char *my_exec_path)
{
	/*
	 * The longest common prefix of target and bin path that ends at a
	 * separator: "/usr/local/" for "/usr/local/share/vortaq" and
	 * "/usr/local/bin".
	 */
	size_t		prefix_len = 0;

	for (size_t i = 0; target_path[i] && bin_path[i]; i++)
	{
		if (IS_DIR_SEP(target_path[i]) && IS_DIR_SEP(bin_path[i]))
			prefix_len = i + 1;
		else if (target_path[i] != bin_path[i])
			break;
	}

	if (prefix_len > 0)
	{
		/* The part of the bin path to find at the end of the executable's directory. */
		const char *bin_tail = bin_path + prefix_len;
		size_t		tail_len = strlen(bin_tail);

		strlcpy(ret_path, my_exec_path, MAXVQPATH);
		trim_directory(ret_path);	/* the executable's file name */
		canonicalize_path(ret_path);

		size_t		dir_len = strlen(ret_path);

		/*
		 * The tail must match whole components ("sbin" does not end in
		 * "bin"), byte for byte, since file names are case-sensitive here.
		 */
		if (dir_len > tail_len &&
			IS_DIR_SEP(ret_path[dir_len - tail_len - 1]) &&
			strcmp(ret_path + dir_len - tail_len, bin_tail) == 0)
		{
			ret_path[dir_len - tail_len] = '\0';
			trim_trailing_separator(ret_path);
			join_path_components(ret_path, ret_path, target_path + prefix_len);
			canonicalize_path(ret_path);
			return;
		}
	}

	/* The executable is not in an installed layout: use the configured path. */
	strlcpy(ret_path, target_path, MAXVQPATH);
	canonicalize_path(ret_path);
}

void
get_share_path(const char *my_exec_path, char *ret_path)
{
	make_relative_path(ret_path, VQ_SHAREDIR, VQ_BINDIR, my_exec_path);
}

void
get_etc_path(const char *my_exec_path, char *ret_path)
{
	make_relative_path(ret_path, VQ_SYSCONFDIR, VQ_BINDIR, my_exec_path);
}

void
get_include_path(const char *my_exec_path, char *ret_path)
{
	make_relative_path(ret_path, VQ_INCLUDEDIR, VQ_BINDIR, my_exec_path);
}

void
get_pkginclude_path(const char *my_exec_path, char *ret_path)
{
	make_relative_path(ret_path, VQ_PKGINCLUDEDIR, VQ_BINDIR, my_exec_path);
}

void
get_includeserver_path(const char *my_exec_path, char *ret_path)
{
	make_relative_path(ret_path, VQ_INCLUDEDIR_SERVER, VQ_BINDIR, my_exec_path);
}

void
get_lib_path(const char *my_exec_path, char *ret_path)
{
	make_relative_path(ret_path, VQ_LIBDIR, VQ_BINDIR, my_exec_path);
}

void
get_pkglib_path(const char *my_exec_path, char *ret_path)
{
	make_relative_path(ret_path, VQ_PKGLIBDIR, VQ_BINDIR, my_exec_path);
}

void
get_locale_path(const char *my_exec_path, char *ret_path)
{
	make_relative_path(ret_path, VQ_LOCALEDIR, VQ_BINDIR, my_exec_path);
}

void
get_doc_path(const char *my_exec_path, char *ret_path)
{
	make_relative_path(ret_path, VQ_DOCDIR, VQ_BINDIR, my_exec_path);
}

void
get_html_path(const char *my_exec_path, char *ret_path)
{
	make_relative_path(ret_path, VQ_HTMLDIR, VQ_BINDIR, my_exec_path);
}

void
get_man_path(const char *my_exec_path, char *ret_path)
{
	make_relative_path(ret_path, VQ_MANDIR, VQ_BINDIR, my_exec_path);
}
