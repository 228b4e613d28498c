/*
 * vq_mkcluster.cpp
 *	  The cluster initialiser: creates the data directory of a new cluster
 *	  and has the server build its catalogs.
 *
 *	  vq_mkcluster [OPTION]... [DATADIR]
 *
 * The steps, in order: read the command line; check every input that can
 * be checked before anything is written (the server program beside this
 * one, the bootstrap script of the share directory, the superuser's name,
 * the locales and the encoding, the superuser's password when one is
 * asked for); take the data directory (create it, or use an existing empty
 * one); write the directory tree, the version files and the configuration
 * files; run the server in bootstrap mode with the script, its placeholders
 * filled in, on its standard input (stage A); run the server in single-user
 * mode on template1 with the statements that finish the cluster (stage B:
 * the initial privileges, the system views, PL/vqSQL, the password, the
 * frozen template1, template0 and the database "vortaq"); flush the tree
 * to disk.
 * When a step fails, everything created so far is removed (unless
 * --noclean) and the exit status is 1; success is status 0.
 *
 * Only this program's command line, its "-V" answer and its exit status
 * are relied on by the other programs (the control program, the test
 * drivers, the upgrade program's "--sync-only"); everything else is its
 * own.  It refuses to run as root, because the cluster's files must belong
 * to the unprivileged account that will run the server.
 */
#include "c.h"

#include "mkcluster.h"

#include "common/fe_memutils.h"
#include "common/md5.h"
#include "common/rmtree.h"
#include "common/wait_error.h"
#include "mb/vq_wchar.h"
#include "port/path.h"
#include "port/vq_exec.h"
#include "port/vq_file.h"
#include "port/vq_getopt.h"
#include "port/vq_process.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "port/vq_terminate.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libintl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

/* A message of this program's catalog; still checked as the format it translates. */
__attribute__((format_arg(1))) static inline const char *
_(const char *msgid)
{
	return gettext(msgid);
}

namespace
{

/* What the command line asked for. */
struct MkclusterOptions
{
	const char *datadir = nullptr;	/* -D, the argument, or VQDATA */
	const char *sharedir = nullptr; /* -L */
	const char *superuser = nullptr;	/* -U */
	const char *encoding = nullptr; /* -E */
	const char *locale = nullptr;	/* --locale */
	const char *lc_collate = nullptr;
	const char *lc_ctype = nullptr;
	const char *pwfile = nullptr;	/* --pwfile */
	bool		pwprompt = false;	/* -W */
	bool		checksums = false;	/* -k */
	bool		noclean = false;
	bool		nosync = false;
	bool		debug = false;
	bool		no_locale = false;
	bool		sync_only = false;
};

/* Long-only options; their values follow the characters of the short ones. */
enum LongOnlyOption : int32
{
	kOptNoclean = 256,
	kOptNosync,
	kOptDebug,
	kOptNoLocale,
	kOptSyncOnly,
	kOptLocale,
	kOptLcCollate,
	kOptLcCtype,
	kOptPwfile,
};

}							/* namespace */

const char *mkcluster_progname = "vq_mkcluster";

/* The data directory that a failure must clean up, once there is one. */
static char cleanup_dir[MAXVQPATH];
static bool cleanup_whole_dir = false;	/* this run created the directory */
static bool cleanup_noclean = false;

/* Set by the handler of the termination signals; checked between steps. */
static volatile sig_atomic_t caught_signal = 0;

void
mkcluster_error(const char *fmt, ...)
{
	va_list		args;

	vq_fprintf(stderr, "%s: ", mkcluster_progname);
	va_start(args, fmt);
	vq_vfprintf(stderr, gettext(fmt), args);
	va_end(args);
	fputc('\n', stderr);
}

/* The command-line advice line, then status 1. */
vq_attribute_noreturn static void
exit_with_advice(void)
{
	vq_fprintf(stderr, _("Try \"%s --help\" for more information.\n"), mkcluster_progname);
	exit(1);
}

/*
 * Ends a failed run: removes what this run created, unless --noclean, and
 * exits with status 1.
 */
vq_attribute_noreturn static void
exit_failure(void)
{
	if (cleanup_dir[0] != '\0')
	{
		if (cleanup_noclean)
			vq_fprintf(stderr, _("%s: the data directory \"%s\" is left as it is (--noclean)\n"),
					   mkcluster_progname, cleanup_dir);
		else if (cleanup_whole_dir)
		{
			vq_fprintf(stderr, _("%s: removing the data directory \"%s\"\n"),
					   mkcluster_progname, cleanup_dir);
			if (!rmtree(cleanup_dir, true))
				mkcluster_error("could not remove the data directory \"%s\"", cleanup_dir);
		}
		else
		{
			vq_fprintf(stderr, _("%s: removing the contents of the data directory \"%s\"\n"),
					   mkcluster_progname, cleanup_dir);
			if (!rmtree(cleanup_dir, false))
				mkcluster_error("could not remove the contents of the data directory \"%s\"",
								cleanup_dir);
		}
	}
	exit(1);
}

static void
handle_termination_signal(int signo)
{
	caught_signal = signo;
}

/* A signal that arrived during the last step ends the run as a failure. */
static void
check_for_signal(void)
{
	if (caught_signal != 0)
	{
		mkcluster_error("caught signal %d", static_cast<int>(caught_signal));
		exit_failure();
	}
}

static void
usage(void)
{
	vq_printf(_("%s creates a new Vortaq cluster: its data directory, with the catalogs\n"
				"of the template databases built by the server's bootstrap and single-user\n"
				"modes, and the database \"vortaq\" to connect to.\n\n"),
			  mkcluster_progname);
	vq_printf(_("Usage:\n  %s [OPTION]... [DATADIR]\n\n"), mkcluster_progname);
	vq_printf(_("Options:\n"));
	vq_printf(_("  -D DATADIR             where the new cluster goes (default: $VQDATA)\n"));
	vq_printf(_("  -E, --encoding=ENCODING\n"
				"                         encoding of the template database (default: that\n"
				"                         of the character-class locale)\n"));
	vq_printf(_("  --locale=LOCALE        locale of collation and character classes\n"
				"                         (default: from the environment)\n"));
	vq_printf(_("  --lc-collate=LOCALE    collation locale only\n"));
	vq_printf(_("  --lc-ctype=LOCALE      character-class locale only\n"));
	vq_printf(_("  --no-locale            the \"C\" locale for both\n"));
	vq_printf(_("  -U NAME                name of the superuser role (default: the name of\n"
				"                         the account running this program)\n"));
	vq_printf(_("  -k                     data page checksums\n"));
	vq_printf(_("  -W, --pwprompt         ask for the superuser's password (typed twice)\n"));
	vq_printf(_("  --pwfile=FILE          read the superuser's password from the first line\n"
				"                         of FILE (without either, the superuser has none)\n"));
	vq_printf(_("\nLess common options:\n"));
	vq_printf(_("  -L DIRECTORY           where to find the input files (default: the\n"
				"                         installation's share directory)\n"));
	vq_printf(_("  --debug                print what is done, and the server's debugging output\n"));
	vq_printf(_("  --noclean              leave the data directory as it is after a failure\n"));
	vq_printf(_("  --nosync               do not wait for the files to reach the disk\n"));
	vq_printf(_("  --sync-only            only flush the files of DATADIR to disk, then exit\n"));
	vq_printf(_("  -V, --version          print the version, then exit\n"));
	vq_printf(_("  -?, --help             show this help, then exit\n"));
	vq_printf(_("\nThe cluster admits connections over the loopback interface only, without a\n"
				"password; edit its vq_hba.conf before opening it to other hosts.\n"));
	vq_printf(_("\nReport bugs to <%s>.\n"), VQ_BUGREPORT);
}

static void
set_datadir(MkclusterOptions &opts, const char *dir)
{
	if (opts.datadir != nullptr)
	{
		mkcluster_error("the data directory is given twice (\"%s\" and \"%s\")", opts.datadir, dir);
		exit_with_advice();
	}
	opts.datadir = dir;
}

/*
 * Options may stand before and after the data directory; a second
 * directory is an error.
 */
static void
parse_command_line(int argc, char *argv[], MkclusterOptions &opts)
{
	static const struct vq_option long_options[] = {
		{"encoding", vq_required_argument, nullptr, 'E'},
		{"locale", vq_required_argument, nullptr, kOptLocale},
		{"lc-collate", vq_required_argument, nullptr, kOptLcCollate},
		{"lc-ctype", vq_required_argument, nullptr, kOptLcCtype},
		{"no-locale", vq_no_argument, nullptr, kOptNoLocale},
		{"noclean", vq_no_argument, nullptr, kOptNoclean},
		{"nosync", vq_no_argument, nullptr, kOptNosync},
		{"debug", vq_no_argument, nullptr, kOptDebug},
		{"sync-only", vq_no_argument, nullptr, kOptSyncOnly},
		{"pwprompt", vq_no_argument, nullptr, 'W'},
		{"pwfile", vq_required_argument, nullptr, kOptPwfile},
		{"version", vq_no_argument, nullptr, 'V'},
		{"help", vq_no_argument, nullptr, 'h'},
		{nullptr, 0, nullptr, 0},
	};
	const char *positional = nullptr;

	while (vq_optind < argc)
	{
		int			c;

		while ((c = vq_getopt_long(argc, argv, "D:E:kL:U:VW", long_options, nullptr)) != -1)
		{
			switch (c)
			{
				case 'D':
					set_datadir(opts, vq_optarg);
					break;
				case 'E':
					opts.encoding = vq_optarg;
					break;
				case 'k':
					opts.checksums = true;
					break;
				case 'L':
					opts.sharedir = vq_optarg;
					break;
				case 'U':
					opts.superuser = vq_optarg;
					break;
				case 'W':
					opts.pwprompt = true;
					break;
				case kOptPwfile:
					opts.pwfile = vq_optarg;
					break;
				case 'V':
					vq_printf("vq_mkcluster (" VQ_PACKAGE_NAME ") " VQ_VERSION "\n");
					exit(0);
				case 'h':
					usage();
					exit(0);
				case kOptLocale:
					opts.locale = vq_optarg;
					break;
				case kOptLcCollate:
					opts.lc_collate = vq_optarg;
					break;
				case kOptLcCtype:
					opts.lc_ctype = vq_optarg;
					break;
				case kOptNoLocale:
					opts.no_locale = true;
					break;
				case kOptNoclean:
					opts.noclean = true;
					break;
				case kOptNosync:
					opts.nosync = true;
					break;
				case kOptDebug:
					opts.debug = true;
					break;
				case kOptSyncOnly:
					opts.sync_only = true;
					break;
				default:
					exit_with_advice();
			}
		}
		if (vq_optind < argc)
		{
			if (positional != nullptr)
			{
				mkcluster_error("too many command-line arguments (first is \"%s\")", argv[vq_optind]);
				exit_with_advice();
			}
			positional = argv[vq_optind++];
		}
	}
	if (positional != nullptr)
		set_datadir(opts, positional);
	if (opts.datadir == nullptr)
		opts.datadir = getenv("VQDATA");
	if (opts.datadir == nullptr || opts.datadir[0] == '\0')
	{
		mkcluster_error("no data directory given: name it with -D or in the environment variable VQDATA");
		exit_with_advice();
	}
	if (opts.no_locale && (opts.locale != nullptr || opts.lc_collate != nullptr || opts.lc_ctype != nullptr))
	{
		mkcluster_error("--no-locale cannot be combined with a locale option");
		exit_with_advice();
	}
	if (opts.pwprompt && opts.pwfile != nullptr)
	{
		mkcluster_error("-W and --pwfile cannot be combined");
		exit_with_advice();
	}
}

/* The superuser's name: -U, else the name of the effective user. */
static const char *
choose_superuser(const char *given)
{
	const char *name = given;

	if (name == nullptr)
	{
		static char buf[4096];
		struct passwd pwbuf;
		struct passwd *pw = nullptr;

		if (getpwuid_r(geteuid(), &pwbuf, buf, sizeof buf, &pw) != 0 || pw == nullptr)
		{
			mkcluster_error("could not find the name of the current user (user id %d); give one with -U",
							static_cast<int>(geteuid()));
			exit(1);
		}
		name = pw->pw_name;
	}
	if (name[0] == '\0')
	{
		mkcluster_error("the superuser name must not be empty");
		exit(1);
	}
	if (strlen(name) >= NAMEDATALEN)
	{
		mkcluster_error("the superuser name \"%s\" is too long (at most %d bytes)", name, NAMEDATALEN - 1);
		exit(1);
	}
	return name;
}

/* One locale: the option given, else the environment's, checked by the C library. */
static const char *
choose_locale(const char *given, int category, int mask, const char *what)
{
	const char *name = given;

	if (name == nullptr)
	{
		const char *current = setlocale(category, nullptr);

		name = strdup(current != nullptr ? current : "C");
		if (name == nullptr)
		{
			mkcluster_error("out of memory");
			exit(1);
		}
	}
	locale_t	loc = newlocale(mask, name, static_cast<locale_t>(nullptr));

	if (loc == static_cast<locale_t>(nullptr))
	{
		mkcluster_error("invalid locale name \"%s\" for %s", name, what);
		exit(1);
	}
	freelocale(loc);
	if (strlen(name) >= NAMEDATALEN)
	{
		mkcluster_error("the locale name \"%s\" is too long (at most %d bytes)", name, NAMEDATALEN - 1);
		exit(1);
	}
	return name;
}

static bool
is_c_locale(const char *name)
{
	return strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0;
}

/*
 * The database encoding: -E, else the encoding of the character-class
 * locale.  A locale other than C or POSIX works only with its own encoding
 * (or SQL_ASCII, which checks nothing).
 */
static int
choose_encoding(const char *given, const char *lc_ctype)
{
	const int	ctype_enc = vq_get_encoding_from_locale(lc_ctype, true);

	if (given == nullptr)
	{
		if (ctype_enc < 0)
		{
			mkcluster_error("could not find the encoding of locale \"%s\"; choose one with -E", lc_ctype);
			exit(1);
		}
		if (!vq_valid_server_encoding_id(ctype_enc))
		{
			mkcluster_error("the encoding \"%s\" of locale \"%s\" cannot be a database encoding; "
							"choose another locale or an encoding with -E",
							vq_encoding_to_char(ctype_enc), lc_ctype);
			exit(1);
		}
		return ctype_enc;
	}

	const int	enc = vq_valid_server_encoding(given);

	if (enc < 0)
	{
		mkcluster_error("\"%s\" is not a valid server encoding name", given);
		exit(1);
	}
	if (!is_c_locale(lc_ctype) && enc != VQ_SQL_ASCII && ctype_enc >= 0 && ctype_enc != enc)
	{
		mkcluster_error("encoding \"%s\" does not match locale \"%s\", whose encoding is \"%s\"",
						vq_encoding_to_char(enc), lc_ctype, vq_encoding_to_char(ctype_enc));
		exit(1);
	}
	return enc;
}

/* The server program beside this one, of the same version. */
static void
find_server(const char *argv0, const char *my_exec_path, char *server_path)
{
	int			rc = find_other_exec(argv0, "vortaq", "vortaq (" VQ_PACKAGE_NAME ") " VQ_VERSION "\n",
									 server_path);

	if (rc == -1)
	{
		vq_fprintf(stderr, _("The program \"%s\" is needed by %s but was not found in the\n"
							 "same directory as \"%s\".\n"
							 "Check your installation.\n"),
				   "vortaq", mkcluster_progname, my_exec_path);
		exit(1);
	}
	if (rc != 0)
	{
		vq_fprintf(stderr, _("The program \"%s\" was found by \"%s\"\n"
							 "but was not the same version as %s.\n"
							 "Check your installation.\n"),
				   "vortaq", my_exec_path, mkcluster_progname);
		exit(1);
	}
}

/* The values of the script's placeholders, from the options and the environment. */
static MkclusterScriptValues
choose_script_values(const MkclusterOptions &opts)
{
	MkclusterScriptValues values;

	values.superuser = choose_superuser(opts.superuser);
	values.lc_collate = choose_locale(opts.no_locale ? "C" : opts.lc_collate ? opts.lc_collate : opts.locale,
									  LC_COLLATE, LC_COLLATE_MASK, "LC_COLLATE");
	values.lc_ctype = choose_locale(opts.no_locale ? "C" : opts.lc_ctype ? opts.lc_ctype : opts.locale,
									LC_CTYPE, LC_CTYPE_MASK, "LC_CTYPE");
	values.encoding = choose_encoding(opts.encoding, values.lc_ctype);
	return values;
}

/*
 * The installation this program belongs to: the server program beside it
 * into server_path, and the bootstrap script and the system views of the
 * share directory (or of the directory given with -L) into *script and
 * *views.
 */
static void
find_installation(const char *argv0, const char *given_sharedir, char *server_path, std::string *script,
				  std::string *views)
{
	char		my_exec_path[MAXVQPATH];
	char		sharedir[MAXVQPATH];

	if (find_my_exec(argv0, my_exec_path) < 0)
	{
		mkcluster_error("could not locate my own executable path");
		exit(1);
	}
	find_server(argv0, my_exec_path, server_path);
	if (given_sharedir != nullptr)
		strlcpy(sharedir, given_sharedir, sizeof sharedir);
	else
		get_share_path(my_exec_path, sharedir);
	canonicalize_path(sharedir);

	char		script_path[MAXVQPATH];

	vq_snprintf(script_path, sizeof script_path, "%s/vq_bootstrap.script", sharedir);
	char		views_path[MAXVQPATH];

	vq_snprintf(views_path, sizeof views_path, "%s/system_views.sql", sharedir);
	if (!mkcluster_read_file(script_path, script) || !mkcluster_read_file(views_path, views))
	{
		vq_fprintf(stderr, _("Check your installation, or the directory given with -L.\n"));
		exit(1);
	}
}

/*
 * Whether the data directory can be used: missing (true, *exists false) or
 * an empty directory (true, *exists true).  Refuses anything else.
 */
static void
check_data_directory(const char *datadir, bool *exists)
{
	switch (vq_check_dir(datadir))
	{
		case 0:
			*exists = false;
			return;
		case 1:
			*exists = true;
			return;
		case -1:
			mkcluster_error("could not access directory \"%s\": %s", datadir, strerror(errno));
			exit(1);
		default:
			mkcluster_error("directory \"%s\" exists but is not empty", datadir);
			vq_fprintf(stderr, _("Remove or empty it, or give another directory, to create a new cluster.\n"));
			exit(1);
	}
}

/*
 * Takes the data directory: creates it (and its missing parents) when it
 * does not exist, else makes the existing empty one private.  From here on
 * a failure cleans it up.
 */
static void
take_data_directory(const char *datadir, bool exists, bool noclean)
{
	if (!exists)
	{
		char		path[MAXVQPATH];

		strlcpy(path, datadir, sizeof path);
		if (vq_mkdir_p(path, S_IRWXU) != 0)
		{
			mkcluster_error("could not create directory \"%s\": %s", path, strerror(errno));
			exit(1);
		}
		cleanup_whole_dir = true;
	}
	else if (chmod(datadir, S_IRWXU) != 0)
	{
		mkcluster_error("could not change the permissions of directory \"%s\": %s",
						datadir, strerror(errno));
		exit(1);
	}
	strlcpy(cleanup_dir, datadir, sizeof cleanup_dir);
	cleanup_noclean = noclean;
}

/* Writes the whole text into the pipe; false when the reader went away. */
static bool
write_all(int fd, const std::string &text)
{
	size_t		done = 0;

	while (done < text.size())
	{
		ssize_t		put = write(fd, text.data() + done, text.size() - done);

		if (put < 0 && errno == EINTR)
			continue;
		if (put <= 0)
			return false;
		done += static_cast<size_t>(put);
	}
	return true;
}

/*
 * Runs the server with args (args[0] its path, a null after the last) and
 * input on its standard input, the chosen locales in its environment; its
 * standard output goes to out_fd, or to /dev/null when that is -1.  True
 * when it read
 * the whole input and exited with status 0; else a message naming what
 * (the kind of run).
 */
static bool
run_server(const char *const *args, const MkclusterScriptValues &values, const std::string &input,
		   int out_fd, const char *what)
{
	fflush(stdout);
	fflush(stderr);

	int			fds[2];

	if (pipe2(fds, O_CLOEXEC) != 0)
	{
		mkcluster_error("could not create a pipe: %s", strerror(errno));
		return false;
	}
	pid_t		pid = fork();

	if (pid < 0)
	{
		mkcluster_error("could not start the server: %s", strerror(errno));
		close(fds[0]);
		close(fds[1]);
		return false;
	}
	if (pid == 0)
	{
		if (dup2(fds[0], STDIN_FILENO) < 0)
			_exit(127);
		if (out_fd < 0)
			out_fd = open("/dev/null", O_WRONLY);
		if (out_fd < 0 || (out_fd != STDOUT_FILENO && dup2(out_fd, STDOUT_FILENO) < 0))
			_exit(127);
		setenv("LC_COLLATE", values.lc_collate, 1);
		setenv("LC_CTYPE", values.lc_ctype, 1);
		unsetenv("LC_ALL");
		signal(SIGPIPE, SIG_DFL);
		execv(args[0], const_cast<char *const *>(args));
		mkcluster_error("could not run \"%s\": %s", args[0], strerror(errno));
		_exit(127);
	}
	close(fds[0]);

	const bool	wrote = write_all(fds[1], input);

	close(fds[1]);

	int			status;

	while (waitpid(pid, &status, 0) < 0)
	{
		if (errno != EINTR)
		{
			mkcluster_error("could not wait for the server: %s", strerror(errno));
			return false;
		}
	}
	if (status != 0)
	{
		char	   *why = wait_result_to_str(status);

		mkcluster_error("the server's %s run failed: %s", what, why);
		pfree(why);
		return false;
	}
	if (!wrote)
	{
		mkcluster_error("the server's %s run ended before it read the whole input", what);
		return false;
	}
	return true;
}

/* With --debug, the command line of a server run. */
static void
show_server_command(const MkclusterOptions &opts, const char *const *args)
{
	if (!opts.debug)
		return;
	vq_printf(_("running:"));
	for (int i = 0; args[i] != nullptr; i++)
		vq_printf(" %s", args[i]);
	vq_printf("\n");
}

/*
 * Appends to args, from index n, the switches both kinds of server run
 * share: -F for --nosync, -k for checksums (when asked for in a bootstrap
 * run), -d 5 for --debug and -D datadir; returns the next index.
 */
static int
add_server_switches(const MkclusterOptions &opts, bool checksums, const char *datadir, const char **args, int n)
{
	if (opts.nosync)
		args[n++] = "-F";
	if (checksums)
		args[n++] = "-k";
	if (opts.debug)
	{
		args[n++] = "-d";
		args[n++] = "5";
	}
	args[n++] = "-D";
	args[n++] = datadir;
	return n;
}

/*
 * Stage A: runs "vortaq --boot -x1 [-F] [-k] [-d 5] -D datadir" with the
 * script on its standard input.
 */
static bool
run_bootstrap(const char *server_path, const char *datadir, const MkclusterOptions &opts,
			  const MkclusterScriptValues &values, const std::string &script)
{
	const char *args[12];
	int			n = 0;

	args[n++] = server_path;
	args[n++] = "--boot";
	args[n++] = "-x1";
	n = add_server_switches(opts, opts.checksums, datadir, args, n);
	args[n] = nullptr;

	show_server_command(opts, args);
	return run_server(args, values, script, STDOUT_FILENO, "bootstrap");
}

/*
 * The superuser's password: the first line of the --pwfile file, or typed
 * twice at the prompt of -W; empty when neither was asked for.  Read
 * before anything is written, so that a wrong one leaves nothing behind.
 */
static std::string
read_password(const MkclusterOptions &opts)
{
	std::string password;

	if (opts.pwfile != nullptr)
	{
		std::string text;

		if (!mkcluster_read_file(opts.pwfile, &text))
			exit(1);
		password = text.substr(0, text.find('\n'));
		if (!password.empty() && password.back() == '\r')
			password.pop_back();
		if (password.empty())
		{
			mkcluster_error("the password file \"%s\" has no password on its first line", opts.pwfile);
			exit(1);
		}
	}
	else if (opts.pwprompt)
	{
		constexpr int kMaxPassword = 1024;
		char	   *first = simple_prompt(_("Enter the new superuser's password: "), kMaxPassword, false);
		char	   *second = simple_prompt(_("Enter it again: "), kMaxPassword, false);

		if (first == nullptr || second == nullptr)
		{
			mkcluster_error("out of memory");
			exit(1);
		}
		if (strcmp(first, second) != 0)
		{
			mkcluster_error("the two passwords do not match");
			exit(1);
		}
		password = first;
		free(first);
		free(second);
		if (password.empty())
		{
			mkcluster_error("the password must not be empty");
			exit(1);
		}
	}
	return password;
}

/* The column name under which the first part of stage B reports template0's OID. */
static const char kTemplate0OidColumn[] = "vq_template0_oid";

/*
 * The privileges every role has in a new cluster: the bootstrap rows leave
 * the schemas and the catalogs with null lists, which give the owner
 * everything and nobody else anything.  Every role may look up names in
 * vq_catalog, create objects in public and read the catalogs, except the
 * ones that hold secrets or data the other rights do not cover: the
 * password digests (vq_authid), the user mappings' options, which may
 * carry the passwords of foreign servers (vq_user_mapping), the sampled
 * column values (vq_statistic) and the contents of large objects
 * (vq_largeobject).  The catalog grant comes before the system views,
 * which set their own privileges.
 */
static const char kInitialPrivileges[] =
	"GRANT USAGE ON SCHEMA vq_catalog TO PUBLIC;\n"
	"GRANT CREATE, USAGE ON SCHEMA public TO PUBLIC;\n"
	"GRANT SELECT ON ALL TABLES IN SCHEMA vq_catalog TO PUBLIC;\n"
	"REVOKE ALL ON vq_authid, vq_user_mapping, vq_statistic, vq_largeobject FROM PUBLIC;\n";

/*
 * PL/vqSQL in every new database: its template row (trusted, and a
 * database owner may create it again after dropping it) and the language
 * made from it, with its handlers in vq_catalog.  Made here, before
 * template0 is copied, its objects get OIDs below the first user OID, so
 * vq_dump takes them for system objects and leaves them out.
 */
static const char kProceduralLanguage[] =
	"INSERT INTO vq_pltemplate VALUES ('plvqsql', true, true, 'plvqsql_call_handler', 'plvqsql_inline_handler', "
	"'plvqsql_validator', '$libdir/plvqsql', NULL);\n"
	"CREATE LANGUAGE plvqsql;\n";

/*
 * The first part of stage B's statements, one a line (the single-user
 * session runs each line as it comes): the initial privileges, the system
 * views, PL/vqSQL, the superuser's password in its stored MD5 form, the frozen
 * template1, template0 as a copy of it that takes no connections, and
 * template0's OID read back.
 */
static bool
stage_b_first_statements(const MkclusterScriptValues &values, const std::string &password, const std::string &views,
						 std::string *out)
{
	std::string sql = kInitialPrivileges;

	sql += mkcluster_sql_lines(views);
	sql += kProceduralLanguage;

	if (!password.empty())
	{
		char		stored[VQ_MD5_PASSWD_LEN + 1];

		if (!vq_md5_encrypt(password.c_str(), values.superuser, strlen(values.superuser), stored))
		{
			mkcluster_error("out of memory");
			return false;
		}
		/* The stored form is "md5" and hexadecimal digits: nothing to quote. */
		sql += "UPDATE vq_authid SET rolpassword = '";
		sql += stored;
		sql += "' WHERE oid = 10;\n";
	}
	sql += "VACUUM FREEZE;\n";
	sql += "CREATE DATABASE template0;\n";
	sql += "UPDATE vq_database SET datistemplate = true, datallowconn = false WHERE datname = 'template0';\n";
	sql += "SELECT oid AS ";
	sql += kTemplate0OidColumn;
	sql += " FROM vq_database WHERE datname = 'template0';\n";
	*out = sql;
	return true;
}

/*
 * Template0's OID from what the first single-user run printed: the value
 * line of its one result column; 0 when there is none.  The objects of a
 * stand-alone session get OIDs from 10000 to 16383, so anything else is no
 * answer either.
 */
static Oid
template0_oid_from_output(const std::string &output)
{
	const std::string key = std::string(kTemplate0OidColumn) + " = \"";
	const size_t at = output.find(key);

	if (at == std::string::npos)
		return InvalidOid;

	const char *digits = output.c_str() + at + key.size();
	char	   *end = nullptr;

	errno = 0;
	const unsigned long oid = strtoul(digits, &end, 10);

	if (errno != 0 || end == digits || *end != '"' || oid < 10000 || oid > 16383)
		return InvalidOid;
	return static_cast<Oid>(oid);
}

/*
 * One single-user run of "vortaq --single -O -c exit_on_error=true [-F]
 * [-d 5] -D datadir template1" with the statements sql on its standard
 * input; the first error ends it with a failure.  Its standard output goes
 * to out_fd (-1: /dev/null).
 */
static bool
run_single_user(const char *server_path, const char *datadir, const MkclusterOptions &opts,
				const MkclusterScriptValues &values, const std::string &sql, int out_fd)
{
	const char *args[14];
	int			n = 0;

	args[n++] = server_path;
	args[n++] = "--single";
	args[n++] = "-O";
	args[n++] = "-c";
	args[n++] = "exit_on_error=true";
	n = add_server_switches(opts, false, datadir, args, n);
	args[n++] = "template1";
	args[n] = nullptr;

	show_server_command(opts, args);
	return run_server(args, values, sql, out_fd, "single-user");
}

/*
 * Stage B, in two single-user runs on template1: the first makes the system
 * views, sets the password, freezes template1, makes template0 and reads back its OID; the
 * second makes that OID every database's last system OID and creates the
 * database "vortaq".
 */
static bool
run_stage_b(const char *server_path, const char *datadir, const MkclusterOptions &opts,
			const MkclusterScriptValues &values, const std::string &password, const std::string &views)
{
	std::string sql;

	if (!stage_b_first_statements(values, password, views, &sql))
		return false;

	FILE	   *capture = tmpfile();

	if (capture == nullptr)
	{
		mkcluster_error("could not create a temporary file: %s", strerror(errno));
		explicit_bzero(sql.data(), sql.size());
		return false;
	}
	bool		ok = run_single_user(server_path, datadir, opts, values, sql, fileno(capture));

	/* The statements hold the password's digest: leave no copy behind. */
	explicit_bzero(sql.data(), sql.size());

	std::string output;

	if (ok)
	{
		char		buf[4096];
		size_t		got;

		rewind(capture);
		while ((got = fread(buf, 1, sizeof buf, capture)) > 0)
			output.append(buf, got);
		if (opts.debug)
			vq_printf("%s\n", output.c_str());
	}
	fclose(capture);
	if (!ok)
		return false;

	const Oid	template0 = template0_oid_from_output(output);

	if (template0 == InvalidOid)
	{
		mkcluster_error("the single-user run did not report the OID of template0");
		return false;
	}
	sql = "UPDATE vq_database SET datlastsysoid = " + std::to_string(template0) + ";\n";
	sql += "CREATE DATABASE vortaq;\n";
	return run_single_user(server_path, datadir, opts, values, sql, opts.debug ? STDOUT_FILENO : -1);
}

int
main(int argc, char *argv[])
{
	vq_install_terminate_handler(nullptr);
	mkcluster_progname = get_progname(argv[0]);
	set_vqlocale_vqservice(argv[0], "vq_mkcluster-" VQ_MAJORVERSION);

	if (argc > 1)
	{
		if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0)
		{
			usage();
			exit(0);
		}
		if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0)
		{
			vq_printf("vq_mkcluster (" VQ_PACKAGE_NAME ") " VQ_VERSION "\n");
			exit(0);
		}
	}

	if (geteuid() == 0)
	{
		vq_fprintf(stderr, _("%s: cannot be run as root (the user with administrative permissions).\n"
							 "The files of a cluster must belong to the unprivileged user that will\n"
							 "run its server: run %s as that user.\n"),
				   mkcluster_progname, mkcluster_progname);
		exit(1);
	}

	/*
	 * Nothing of the cluster is for other users, whether written here or by
	 * the server's bootstrap run, which inherits the mask.
	 */
	umask(S_IRWXG | S_IRWXO);

	MkclusterOptions opts;

	parse_command_line(argc, argv, opts);

	char		datadir[MAXVQPATH];

	strlcpy(datadir, opts.datadir, sizeof datadir);
	canonicalize_path(datadir);

	if (opts.sync_only)
	{
		if (vq_check_dir(datadir) <= 0)
		{
			mkcluster_error("\"%s\" is not an existing directory", datadir);
			exit(1);
		}
		exit(mkcluster_fsync_tree(datadir) ? 0 : 1);
	}

	/* Everything that can be checked is checked before anything is written. */
	bool		datadir_exists;

	check_data_directory(datadir, &datadir_exists);

	const MkclusterScriptValues values = choose_script_values(opts);
	char		server_path[MAXVQPATH];
	std::string script;
	std::string views;

	find_installation(argv[0], opts.sharedir, server_path, &script, &views);

	std::string password = read_password(opts);

	vq_printf(_("Creating the cluster in \"%s\": superuser \"%s\", encoding %s, collation \"%s\", "
				"character classes \"%s\"%s.\n"),
			  datadir, values.superuser, vq_encoding_to_char(values.encoding), values.lc_collate,
			  values.lc_ctype, opts.checksums ? _(", data page checksums") : "");

	/* A termination signal ends the run at the next step, cleaning up. */
	struct sigaction sa;

	memset(&sa, 0, sizeof sa);
	sa.sa_handler = handle_termination_signal;
	sigemptyset(&sa.sa_mask);
	for (int signo : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
		sigaction(signo, &sa, nullptr);
	signal(SIGPIPE, SIG_IGN);

	take_data_directory(datadir, datadir_exists, opts.noclean);
	if (!mkcluster_make_tree(datadir))
		exit_failure();
	check_for_signal();

	const std::string filled = mkcluster_fill_script(script, values);

	if (!run_bootstrap(server_path, datadir, opts, values, filled))
		exit_failure();
	check_for_signal();

	if (opts.debug)
		vq_printf(_("making template0 and the database \"vortaq\"\n"));
	const bool	finished = run_stage_b(server_path, datadir, opts, values, password, views);

	explicit_bzero(password.data(), password.size());
	if (!finished)
		exit_failure();
	check_for_signal();

	if (!opts.nosync)
	{
		if (opts.debug)
			vq_printf(_("flushing the files to disk\n"));
		if (!mkcluster_fsync_tree(datadir))
			exit_failure();
		check_for_signal();
	}

	vq_printf(_("\nSuccess.  Start the server of the new cluster with:\n\n    \"%s\" -D \"%s\"\n\n"),
			  server_path, datadir);
	return 0;
}
