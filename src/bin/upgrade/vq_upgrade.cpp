/*
 * vq_upgrade.cpp
 *	  vq_upgrade: the entry of the upgrade program.  Options and their
 *	  environment defaults, the restricted re-execution, the set-up checks
 *	  and the order of every step.
 *
 * There is no restricted token here: reexecute_restricted only marks the
 * environment as the restricted child's and goes on in this process; the
 * servers it starts through vq_ctl refuse root by themselves.
 */
#include "c.h"

#include "vq_upgrade.h"

#include "port/path.h"
#include "port/vq_env.h"
#include "port/vq_exec.h"
#include "port/vq_getopt.h"
#include "port/vq_shell.h"
#include "port/vq_snprintf.h"
#include "port/vq_terminate.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/* The four logs of a run, in the order the run header is written to them. */
constexpr const char *kRunLogs[] = {kServerLog, kServerStartLog, kUtilityLog, kInternalLog};

// Gives the name of the effective user, cut to 127 bytes, or an empty string when the system has
// no entry for the id. The text is copied because getpwuid's record may be overwritten by a later
// call.
std::string
current_user_name()
{
	struct passwd *pw = getpwuid(geteuid());

	if (pw == nullptr || pw->pw_name == nullptr)
		return std::string();
	return std::string(pw->pw_name).substr(0, 127);
}

// The defaults shown are the current values in the records, so parse_upgrade_options must read the
// environment and the user name before it calls this.
void
print_upgrade_usage()
{
	vq_printf(_("vq_upgrade upgrades a Vortaq cluster to a different major version.\n\n"
				"Usage:\n  vq_upgrade [OPTION]...\n\nOptions:\n"));
	vq_printf(_("  -b, --old-bindir=OLDBINDIR    old cluster executable directory\n"));
	vq_printf(_("  -B, --new-bindir=NEWBINDIR    new cluster executable directory\n"));
	vq_printf(_("  -c, --check                   check clusters only, don't change any data\n"));
	vq_printf(_("  -d, --old-datadir=OLDDATADIR  old cluster data directory\n"));
	vq_printf(_("  -D, --new-datadir=NEWDATADIR  new cluster data directory\n"));
	vq_printf(_("  -j, --jobs                    number of simultaneous processes or threads to use\n"));
	vq_printf(_("  -k, --link                    link instead of copying files to new cluster\n"));
	vq_printf(_("  -o, --old-options=OPTIONS     old cluster options to pass to the server\n"));
	vq_printf(_("  -O, --new-options=OPTIONS     new cluster options to pass to the server\n"));
	vq_printf(_("  -p, --old-port=OLDPORT        old cluster port number (default %d)\n"),
			  old_cluster.port);
	vq_printf(_("  -P, --new-port=NEWPORT        new cluster port number (default %d)\n"),
			  new_cluster.port);
	vq_printf(_("  -r, --retain                  retain SQL and log files after success\n"));
	vq_printf(_("  -u, --user=NAME               cluster superuser (default \"%s\")\n"),
			  os_info.user.c_str());
	vq_printf(_("  -v, --verbose                 enable verbose internal logging\n"));
	vq_printf(_("  -V, --version                 display version information, then exit\n"));
	vq_printf(_("  -?, -h, --help                show this help, then exit\n"));
	vq_printf(_("\nBefore running vq_upgrade you must:\n"
				"  create a new database cluster (using the new version of vq_mkcluster)\n"
				"  shutdown the vqmaster servicing the old cluster\n"
				"  shutdown the vqmaster servicing the new cluster\n"
				"\nWhen you run vq_upgrade, you must provide the following information:\n"
				"  the data directory for the old cluster  (-d OLDDATADIR)\n"
				"  the data directory for the new cluster  (-D NEWDATADIR)\n"
				"  the \"bin\" directory for the old version (-b OLDBINDIR)\n"
				"  the \"bin\" directory for the new version (-B NEWBINDIR)\n"
				"\nFor example:\n"
				"  vq_upgrade -d oldCluster/data -D newCluster/data -b oldCluster/bin -B newCluster/bin\n"
				"or\n"));
	vq_printf(_("  $ export VQDATAOLD=oldCluster/data\n"
				"  $ export VQDATANEW=newCluster/data\n"
				"  $ export VQBINOLD=oldCluster/bin\n"
				"  $ export VQBINNEW=newCluster/bin\n"
				"  $ vq_upgrade\n"));
	vq_printf(_("\nReport bugs to <%s>.\n"), VQ_BUGREPORT);
}

/* A port of -p, -P or the environment: atoi kept in 16 bits, as the option gives it. */
unsigned short
port_value(const char *text)
{
	// Text that does not start with a number gives 0, which -p and -P refuse as invalid.
	return static_cast<unsigned short>(atoi(text));
}

/*
 * The directory of an option or, when it is missing or empty, of its
 * environment variable; neither: fatal.
 */
void
directory_default(std::string *dir, std::string *config_dir, const char *envvar,
				  const char *description, const char *option)
{
	// A value from the command line wins, and the environment is then not read. For -d and -D the
	// option has already set the configuration directory as well, so it is filled here only
	// together with dir.
	if (dir->empty())
	{
		const char *env = getenv(envvar);

		if (env == nullptr || env[0] == '\0')
			log_fatal(_("You must identify the directory where the %s.\n"
						"Please use the %s command-line option or the %s environment variable.\n"),
					  description, option, envvar);
		*dir = env;
		if (config_dir != nullptr)
			*config_dir = env;
	}
	// Done for values from either source, because later code appends names such as /vq_ctl to
	// these directories.
	remove_trailing_separator(dir);
	if (config_dir != nullptr)
		remove_trailing_separator(config_dir);
}

// Handles a cluster whose configuration lives apart from its data. It needs bindir and vqconfig,
// so it must run after the options are read, and before the lock file is looked for in vqdata.
void
find_real_data_directory(ClusterRecord &cluster)
{
	struct stat st;
	std::string conf = cluster.vqconfig + "/vortaq.conf";
	std::string version = cluster.vqconfig + "/VQ_VERSION";

	// A configuration-only directory has vortaq.conf but no VQ_VERSION. In other cases vqdata
	// stays as the user gave it.
	if (stat(conf.c_str(), &st) != 0 || stat(version.c_str(), &st) == 0)
		return;
	begin_step("Finding the real data directory for the %s cluster", cluster_name(cluster));
	// Asks the cluster's own server program for the setting instead of parsing the configuration
	// file here.
	std::string cmd = vq_shell_quote(cluster.bindir + "/vortaq") + " -D " +
		vq_shell_quote(cluster.vqconfig) + " -C data_directory";
	std::string line;

	// The failure may leave errno at 0, whose text would read like success, so EIO stands in for
	// it.
	if (!read_command_first_line(cmd, &line))
		log_fatal(_("Could not get data directory using %s: %s\n"), cmd.c_str(),
				  strerror(errno != 0 ? errno : EIO));
	// Only vqdata changes. vqconfig keeps the configuration directory, which the vq_ctl commands
	// pass as -D.
	cluster.vqdata = line;
	step_ok();
}

/*
 * A live server refuses to start a second time on the same directory; a
 * stale lock file is cleared by a start and stop.
 */
void
check_lock_file(ClusterRecord &cluster, bool allow_live)
{
	if (!lock_file_present(cluster.vqdata))
		return;
	// The lock file alone does not tell a crash from a running server, so a start is tried with
	// fatal false. If it succeeds, the file was stale, and the stop leaves the cluster shut down
	// in good order.
	if (start_cluster_server(cluster, false))
	{
		stop_cluster_server(false);
		return;
	}
	// A running old server is accepted only for --check, which changes no data. The new cluster is
	// passed with allow_live false, so a live server there ends the run.
	if (allow_live && user_opts.check)
	{
		os_info.live_check = true;
		return;
	}
	if (cluster.is_new)
		log_fatal(_("There seems to be a vqmaster servicing the new cluster.\n"
					"Please shutdown that vqmaster and try again.\n"));
	log_fatal(_("There seems to be a vqmaster servicing the old cluster.\n"
				"Please shutdown that vqmaster and try again.\n"));
}

// The environment check comes first because the lock file checks may start a server and connect to
// it. The old cluster is tested before the new one, which also settles live_check for the banner.
void
upgrade_setup(const char *argv0)
{
	check_libwq_environment();
	check_directories();
	check_lock_file(old_cluster, true);
	check_lock_file(new_cluster, false);

	char		path[MAXVQPATH];

	if (find_my_exec(argv0, path) < 0)
		log_fatal(_("Could not get path name to vq_upgrade: %s\n"), strerror(errno));
	char	   *sep = last_dir_separator(path);

	// Cuts off the program's name, so that exec_path holds just the directory it was started from.
	if (sep != nullptr)
		*sep = '\0';
	canonicalize_path(path);
	os_info.exec_path = path;
}

void
print_check_banner()
{
	if (user_opts.check && os_info.live_check)
		log_message(VQ_REPORT, "%s", _("Performing Consistency Checks on Old Live Server\n"
									   "------------------------------------------------\n"));
	else
		log_message(VQ_REPORT, "%s", _("Performing Consistency Checks\n"
									   "-----------------------------\n"));
}

// With --check the run ends here with status 0, after stopping the new server that main started
// for the checks. Otherwise it returns with the server still running, as prepare_new_cluster
// follows before main stops it.
void
report_compatible()
{
	if (user_opts.check)
	{
		log_message(VQ_REPORT, "%s", _("\n*Clusters are compatible*\n"));
		stop_cluster_server(false);
		exit(0);
	}
	log_message(VQ_REPORT, "%s", _("\nIf vq_upgrade fails after this point, you must re-vq_mkcluster the\n"
								   "new cluster before continuing.\n"));
}

}								/* namespace */

void
remove_trailing_separator(std::string *dir)
{
	// The size test keeps the root directory / from becoming an empty string.
	if (dir->size() > 1 && dir->back() == '/')
		dir->pop_back();
}

void
parse_upgrade_options(int argc, char *argv[])
{
	// Each long name maps to its short letter, so one switch serves both forms.
	static const vq_option long_options[] = {
		{"old-datadir", vq_required_argument, nullptr, 'd'},
		{"new-datadir", vq_required_argument, nullptr, 'D'},
		{"old-bindir", vq_required_argument, nullptr, 'b'},
		{"new-bindir", vq_required_argument, nullptr, 'B'},
		{"old-options", vq_required_argument, nullptr, 'o'},
		{"new-options", vq_required_argument, nullptr, 'O'},
		{"old-port", vq_required_argument, nullptr, 'p'},
		{"new-port", vq_required_argument, nullptr, 'P'},
		{"user", vq_required_argument, nullptr, 'u'},
		{"check", vq_no_argument, nullptr, 'c'},
		{"link", vq_no_argument, nullptr, 'k'},
		{"retain", vq_no_argument, nullptr, 'r'},
		{"jobs", vq_required_argument, nullptr, 'j'},
		{"verbose", vq_no_argument, nullptr, 'v'},
		{nullptr, 0, nullptr, 0}
	};
	time_t		run_time = time(nullptr);

	os_info.progname = get_progname(argv[0]);
	// start_cluster_server and server_start_command choose by this flag, so it has to be set
	// before a server is started.
	new_cluster.is_new = true;
	// The environment is read before the options, so that -p, -P and -u override it and the help
	// text shows the resulting defaults.
	if (const char *env = getenv("VQPORTOLD"))
		old_cluster.port = port_value(env);
	if (const char *env = getenv("VQPORTNEW"))
		new_cluster.port = port_value(env);
	os_info.user = current_user_name();
	if (const char *env = getenv("VQUSER"))
		os_info.user = env;

	// Help and version are recognised only as the first argument. They are answered before the log
	// is opened, so they leave no files behind.
	if (argc > 1)
	{
		if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 ||
			strcmp(argv[1], "-?") == 0)
		{
			print_upgrade_usage();
			exit(0);
		}
		if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0)
		{
			puts("vq_upgrade (Vortaq) 9.3.12");
			exit(0);
		}
	}

	// Opened ahead of the option loop, because -v already writes a message while the options are
	// being read.
	if ((os_info.internal_log = open_private_file(kInternalLog, "a")) == nullptr)
		log_fatal(_("cannot write to log file %s\n"), kInternalLog);

	int			c;

	while ((c = vq_getopt_long(argc, argv, "d:D:b:B:cj:ko:O:p:P:ru:v", long_options,
							   nullptr)) != -1)
	{
		switch (c)
		{
			case 'b':
				old_cluster.bindir = vq_optarg;
				break;
			case 'B':
				new_cluster.bindir = vq_optarg;
				break;
			case 'c':
				user_opts.check = true;
				break;
			case 'd':
				// Both fields start out equal; find_real_data_directory may later move vqdata
				// elsewhere.
				old_cluster.vqdata = old_cluster.vqconfig = vq_optarg;
				break;
			case 'D':
				new_cluster.vqdata = new_cluster.vqconfig = vq_optarg;
				break;
			case 'j':
				user_opts.jobs = atoi(vq_optarg);
				break;
			case 'k':
				user_opts.transfer_mode = TransferMode::link;
				break;
			case 'o':
				old_cluster.vqopts = vq_optarg;
				break;
			case 'O':
				new_cluster.vqopts = vq_optarg;
				break;
			case 'p':
				if ((old_cluster.port = port_value(vq_optarg)) == 0)
					log_fatal(_("invalid old port number\n"));
				break;
			case 'P':
				if ((new_cluster.port = port_value(vq_optarg)) == 0)
					log_fatal(_("invalid new port number\n"));
				break;
			case 'r':
				user_opts.retain = true;
				break;
			case 'u':
				{
					// The name is also put in the environment, so that programs started by this
					// one use the same user.
					os_info.user = vq_optarg;
					/* The environment keeps the text: it lives to the end. */
					std::string *env = new std::string("VQUSER=" + os_info.user);

					vqwin32_putenv(env->c_str());
				}
				break;
			case 'v':
				log_message(VQ_REPORT, "%s", _("Running in verbose mode\n"));
				user_opts.verbose = true;
				break;
			default:
				log_fatal(_("Try \"%s --help\" for more information.\n"), os_info.progname);
		}
	}

	char		header[256];

	// The text from ctime ends in a newline of its own, so the format has none after the %s.
	vq_snprintf(header, sizeof(header),
				"\n-----------------------------------------------------------------\n"
				"  vq_upgrade run on %s"
				"-----------------------------------------------------------------\n\n",
				ctime(&run_time));
	// The logs are opened for appending, which keeps earlier runs; the header marks where this one
	// begins.
	for (const char *name : kRunLogs)
	{
		FILE	   *f = open_private_file(name, "a");

		if (f == nullptr)
			log_fatal(_("cannot write to log file %s\n"), name);
		fputs(header, f);
		fclose(f);
	}

	// Only now is it known which directories the options left empty. Each is filled from its
	// variable, or the run ends with a message naming both ways to give it.
	directory_default(&old_cluster.bindir, nullptr, "VQBINOLD", "old cluster binaries reside", "-b");
	directory_default(&new_cluster.bindir, nullptr, "VQBINNEW", "new cluster binaries reside", "-B");
	directory_default(&old_cluster.vqdata, &old_cluster.vqconfig, "VQDATAOLD",
					  "old cluster data resides", "-d");
	directory_default(&new_cluster.vqdata, &new_cluster.vqconfig, "VQDATANEW",
					  "new cluster data resides", "-D");
}

void
reexecute_restricted()
{
	const char *flag = getenv("VQ_RESTRICT_EXEC");

	// A value of 1 means the mark is already set, so there is nothing left to do.
	if (flag != nullptr && strcmp(flag, "1") == 0)
		return;
	vqwin32_putenv("VQ_RESTRICT_EXEC=1");
}

int
main(int argc, char *argv[])
{
	vq_install_terminate_handler(nullptr);
	set_vqlocale_vqservice(argv[0], "vq_upgrade-9.3");
	// Unbuffered, so error text appears at once and in order with the output of child programs.
	setvbuf(stderr, nullptr, _IONBF, 0);
	/*
	 * Every file of the run is the owner's alone: the logs, the dumps (the
	 * globals hold the roles' password hashes) and what the shell or a
	 * child creates for us.
	 */
	umask(077);

	// The records filled here are used by every step that follows, so this has to come first.
	parse_upgrade_options(argc, argv);
	reexecute_restricted();
	find_real_data_directory(old_cluster);
	find_real_data_directory(new_cluster);
	upgrade_setup(argv[0]);

	print_check_banner();
	check_cluster_versions();
	// server_start_command appends sockdir to the server's options. Empty, it adds nothing to the
	// starts that follow.
	old_cluster.sockdir.clear();
	new_cluster.sockdir.clear();
	check_cluster_compatibility(os_info.live_check);
	std::string sequence_script = check_and_dump_old_cluster(os_info.live_check);

	start_cluster_server(new_cluster, true);
	check_new_cluster();
	// With --check this call does not return. The steps below change the new cluster, so work that
	// --check must not do belongs after it.
	report_compatible();

	log_message(VQ_REPORT, "%s", _("\nPerforming Upgrade\n------------------\n"));
	prepare_new_cluster();
	// The server has to be down before the commit log and the WAL are replaced, since it would
	// otherwise write over them from its own state.
	stop_cluster_server(false);
	copy_commit_log_and_reset_wal();

	// Started again on the carried-over transaction state, to create the databases and their
	// objects. Their empty files are what the transfer replaces, so this must come before it.
	start_cluster_server(new_cluster, true);
	prepare_new_databases();
	create_new_objects();
	stop_cluster_server(false);

	// Must come before the first link: from then on both clusters share files, and starting the
	// old one could damage the new.
	if (user_opts.transfer_mode == TransferMode::link)
		disable_old_cluster();
	transfer_all_tablespaces(old_cluster.dbarr, new_cluster.dbarr, old_cluster.vqdata,
							 new_cluster.vqdata);

	// The counter continues from the old cluster's value, so new objects do not take OIDs that the
	// old data already uses. It is set while the server is down, because a running server keeps
	// its own counter.
	begin_step("Setting next OID for new cluster");
	run_logged_command(kUtilityLog, nullptr, true, "%s -o %u %s",
					   vq_shell_quote(new_cluster.bindir + "/vq_resetxlog").c_str(),
					   old_cluster.controldata.chkpnt_nxtoid,
					   vq_shell_quote(new_cluster.vqdata).c_str());
	step_ok();

	// The new server ran with fsync off and the copy loop does not sync its files, so the data may
	// still sit in the system's cache. This step has it written to disk.
	begin_step("Sync data directory to disk");
	run_logged_command(kUtilityLog, nullptr, true, "%s --sync-only %s",
					   vq_shell_quote(new_cluster.bindir + "/vq_mkcluster").c_str(),
					   vq_shell_quote(new_cluster.vqdata).c_str());
	step_ok();

	std::string analyze_script = write_analyze_script();
	std::string delete_script = write_delete_script();

	// Needs the transferred files in place, because its fix-ups work on the new cluster's real
	// data. The sequence script is the one made by the dump step and may be empty.
	issue_warnings(sequence_script);
	log_message(VQ_REPORT, "%s", _("\nUpgrade Complete\n----------------\n"));
	print_completion(analyze_script, delete_script);
	// Reached only after success; a fatal error exits earlier and leaves the files for the
	// administrator to look at.
	cleanup_files();
	return 0;
}
