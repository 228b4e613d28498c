/*
 * cluster_files.cpp
 *	  What vq_mkcluster writes itself, before and after the server's
 *	  bootstrap run: the directory tree of a cluster, its version files and
 *	  configuration files, the bootstrap script with its placeholders
 *	  filled in, and the final flush of the whole tree to disk.
 *
 * The server's bootstrap run creates the control file, the first WAL
 * segment, the first pages of the commit-status, subtransaction and
 * multixact logs, the relation files and the relation maps; it creates no
 * directory, so every directory it writes into is made here first.  The
 * configuration files are written with the safe defaults of a new cluster:
 * the access file admits connections over the loopback interface only, and
 * nothing here holds a password.
 */
#include "c.h"

#include "mkcluster.h"

#include "port/path.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

/* The directories of a new cluster, parents before children. */
static constexpr const char *kClusterDirectories[] = {
	"global",
	"base",
	"base/1",
	"vq_xlog",
	"vq_xlog/archive_status",
	"vq_clog",
	"vq_subtrans",
	"vq_multixact",
	"vq_multixact/offsets",
	"vq_multixact/members",
	"vq_notify",
	"vq_serial",
	"vq_snapshots",
	"vq_twophase",
	"vq_tblspc",
	"vq_stat",
	"vq_stat_tmp",
};

static const char kVortaqConf[] =
	"# vortaq.conf: the settings of this cluster's server, one \"name = value\"\n"
	"# per line (\"#\" starts a comment).  A setting not named here keeps its\n"
	"# built-in default; a setting given on the server's command line wins\n"
	"# over this file.  Written by vq_mkcluster.\n"
	"\n"
	"listen_addresses = 'localhost'\t# the loopback interface only; see vq_hba.conf\n";

static const char kHbaConf[] =
	"# vq_hba.conf: which clients may connect to which databases as which\n"
	"# roles, and how they prove who they are.  The lines are tried in order\n"
	"# and the first that matches the connection decides.\n"
	"#\n"
	"# Written by vq_mkcluster: only connections over the loopback interface\n"
	"# are admitted, without a password.  Before the server listens on other\n"
	"# addresses, give the roles passwords and replace \"trust\" by a password\n"
	"# method.\n"
	"#\n"
	"# TYPE DATABASE USER ADDRESS METHOD\n"
	"host all all 127.0.0.1/32 trust\n"
	"host all all ::1/128 trust\n";

static const char kIdentConf[] =
	"# vq_ident.conf: maps from the names that the operating system or an\n"
	"# authentication service reports to the database roles they may act as,\n"
	"# for the lines of vq_hba.conf that name a map.  One line per entry:\n"
	"# MAPNAME SYSTEM-USERNAME ROLE.  A new cluster has none.\n";

static bool
is_word_byte(char c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
		c == '_' || c == '-';
}

/* value as a double-quoted word of the script language. */
static void
append_quoted(std::string &out, const char *value)
{
	out += '"';
	for (const char *p = value; *p; p++)
	{
		if (*p == '"' || *p == '\\')
			out += '\\';
		out += *p;
	}
	out += '"';
}

/*
 * Appends the value of the placeholder `word` and returns true; false when
 * the word is no placeholder.
 */
static bool
append_placeholder_value(std::string &out, std::string_view word,
						 const MkclusterScriptValues &values)
{
	if (word == "VQ_ENCODING")
	{
		char		number[16];

		vq_snprintf(number, sizeof number, "%d", values.encoding);
		out += number;
		return true;
	}

	/* The placeholders whose values are names. */
	const struct
	{
		const char *word;
		const char *value;
	}			names[] = {
		{"VQ_SUPERUSER_NAME", values.superuser},
		{"VQ_LC_COLLATE", values.lc_collate},
		{"VQ_LC_CTYPE", values.lc_ctype},
	};

	for (const auto &name : names)
		if (word == name.word)
		{
			append_quoted(out, name.value);
			return true;
		}
	return false;
}

std::string
mkcluster_fill_script(const std::string &script, const MkclusterScriptValues &values)
{
	std::string out;
	size_t		i = 0;
	const size_t n = script.size();

	out.reserve(n + 256);
	while (i < n)
	{
		const char	c = script[i];
		size_t		end = i + 1;

		if (c == '#' && (i == 0 || script[i - 1] == '\n'))
		{
			/* A comment line is copied as it stands. */
			while (end < n && script[end] != '\n')
				end++;
		}
		else if (c == '"')
		{
			/* So is a quoted word, whatever it holds. */
			while (end < n && script[end] != '"')
				end++;
			if (end < n)
				end++;
		}
		else if (is_word_byte(c))
		{
			while (end < n && is_word_byte(script[end]))
				end++;
			if (append_placeholder_value(out, std::string_view(script).substr(i, end - i), values))
			{
				i = end;
				continue;
			}
		}
		out.append(script, i, end - i);
		i = end;
	}
	return out;
}

std::string
mkcluster_sql_lines(const std::string &sql)
{
	std::string result;
	std::string statement;
	size_t		start = 0;

	while (start < sql.size())
	{
		size_t		end = sql.find('\n', start);

		if (end == std::string::npos)
			end = sql.size();

		std::string line = sql.substr(start, end - start);

		start = end + 1;

		const size_t first = line.find_first_not_of(" \t\r");

		if (first == std::string::npos || line.compare(first, 2, "--") == 0)
			continue;

		const size_t last = line.find_last_not_of(" \t\r");

		line = line.substr(first, last - first + 1);
		if (!statement.empty())
			statement += ' ';
		statement += line;
		if (line.back() == ';')
		{
			result += statement;
			result += '\n';
			statement.clear();
		}
	}
	// A last statement without its semicolon still runs.
	if (!statement.empty())
		result += statement + "\n";
	return result;
}

bool
mkcluster_read_file(const char *path, std::string *text)
{
	int			fd = open(path, O_RDONLY | O_CLOEXEC);

	if (fd < 0)
	{
		mkcluster_error("could not open file \"%s\" for reading: %s", path, strerror(errno));
		return false;
	}
	text->clear();
	char		buf[65536];

	for (;;)
	{
		ssize_t		got = read(fd, buf, sizeof buf);

		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
		{
			mkcluster_error("could not read file \"%s\": %s", path, strerror(errno));
			close(fd);
			return false;
		}
		if (got == 0)
			break;
		text->append(buf, static_cast<size_t>(got));
	}
	close(fd);
	return true;
}

/* Writes a new file of mode 0600 below the data directory. */
static bool
write_new_file(const char *datadir, const char *name, const char *contents)
{
	char		path[MAXVQPATH];

	vq_snprintf(path, sizeof path, "%s/%s", datadir, name);
	int			fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);

	if (fd < 0)
	{
		mkcluster_error("could not create file \"%s\": %s", path, strerror(errno));
		return false;
	}
	size_t		left = strlen(contents);

	while (left > 0)
	{
		ssize_t		put = write(fd, contents, left);

		if (put < 0 && errno == EINTR)
			continue;
		if (put <= 0)
		{
			mkcluster_error("could not write file \"%s\": %s", path,
							strerror(put < 0 ? errno : ENOSPC));
			close(fd);
			return false;
		}
		contents += put;
		left -= static_cast<size_t>(put);
	}
	if (close(fd) != 0)
	{
		mkcluster_error("could not close file \"%s\": %s", path, strerror(errno));
		return false;
	}
	return true;
}

bool
mkcluster_make_tree(const char *datadir)
{
	char		path[MAXVQPATH];

	for (const char *dir : kClusterDirectories)
	{
		vq_snprintf(path, sizeof path, "%s/%s", datadir, dir);
		if (mkdir(path, S_IRWXU) != 0)
		{
			mkcluster_error("could not create directory \"%s\": %s", path, strerror(errno));
			return false;
		}
	}

	/* The server checks the major version of the cluster and of each database. */
	static const char version_line[] = VQ_MAJORVERSION "\n";

	return write_new_file(datadir, "VQ_VERSION", version_line) &&
		write_new_file(datadir, "base/1/VQ_VERSION", version_line) &&
		write_new_file(datadir, "vortaq.conf", kVortaqConf) &&
		write_new_file(datadir, "vq_hba.conf", kHbaConf) &&
		write_new_file(datadir, "vq_ident.conf", kIdentConf);
}

/* Flushes one file or directory; a directory is opened for reading. */
static bool
fsync_path(const char *path, bool is_dir)
{
	int			fd = open(path, (is_dir ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);

	if (fd < 0)
	{
		mkcluster_error("could not open \"%s\" to flush it: %s", path, strerror(errno));
		return false;
	}
	if (fsync(fd) != 0)
	{
		mkcluster_error("could not fsync \"%s\": %s", path, strerror(errno));
		close(fd);
		return false;
	}
	close(fd);
	return true;
}

/*
 * Flushes everything below dir and then dir itself; depth 0 is the data
 * directory.  Symbolic links are followed only where the server puts them:
 * the WAL directory and the entries of the tablespace directory.
 */
static bool
fsync_tree_below(const char *dir, int depth)
{
	DIR		   *d = opendir(dir);

	if (d == nullptr)
	{
		mkcluster_error("could not open directory \"%s\": %s", dir, strerror(errno));
		return false;
	}
	bool		ok = true;
	const bool	in_tblspc = vq_str_endswith(dir, "/vq_tblspc");
	struct dirent *de;

	errno = 0;
	while (ok && (de = readdir(d)) != nullptr)
	{
		if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
			continue;
		char		path[MAXVQPATH];
		struct stat st;

		vq_snprintf(path, sizeof path, "%s/%s", dir, de->d_name);
		const bool	follow = in_tblspc || (depth == 0 && strcmp(de->d_name, "vq_xlog") == 0);

		if ((follow ? stat(path, &st) : lstat(path, &st)) != 0)
		{
			mkcluster_error("could not stat \"%s\": %s", path, strerror(errno));
			ok = false;
		}
		else if (S_ISDIR(st.st_mode))
			ok = fsync_tree_below(path, depth + 1);
		else if (S_ISREG(st.st_mode))
			ok = fsync_path(path, false);
		errno = 0;
	}
	if (ok && errno != 0)
	{
		mkcluster_error("could not read directory \"%s\": %s", dir, strerror(errno));
		ok = false;
	}
	closedir(d);
	return ok && fsync_path(dir, true);
}

bool
mkcluster_fsync_tree(const char *datadir)
{
	if (!fsync_tree_below(datadir, 0))
		return false;

	/* The parent, so that the directory entry of a new data directory lasts too. */
	char		parent[MAXVQPATH];

	strlcpy(parent, datadir, sizeof parent);
	get_parent_directory(parent);
	if (parent[0] == '\0')
		strlcpy(parent, ".", sizeof parent);
	return fsync_path(parent, true);
}
