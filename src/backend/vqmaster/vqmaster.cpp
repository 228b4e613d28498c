/*
 * vqmaster.cpp
 *	  The supervisor: its start-up, the server loop, and the reload and
 *	  child-request handlers.
 *
 * The program entry hands the process to VqmasterMain when no other mode
 * was asked for.  The supervisor reads its options and the configuration,
 * checks and locks the data directory, opens the listen sockets (TCP only),
 * creates shared memory, starts the start-up process and then runs
 * ServerLoop: it waits for connections and signals, starts a session child
 * for each connection, and (re)starts the auxiliary processes the current
 * state calls for.  The supervisor itself never touches shared data: a
 * crashed child can take a session down, never the supervisor.
 *
 * Signal handlers (reaper, pmdie, SIGHUP_handler, sigusr1_handler) run
 * only while ServerLoop waits; everywhere else the supervisor's signals are
 * blocked in the signal layer, so no handler runs in the middle of a
 * change to the child list.
 */
#include "vortaq.h"

#include "access/xlog.h"
#include "libwq/hba.h"
#include "libwq/libwq-be.h"
#include "libwq/session_io.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "port/vq_strings.h"
#include "port/vq_exec.h"
#include "port/vq_getopt.h"
#include "port/path.h"
#include "port/vq_inet.h"
#include "port/vq_signal.h"
#include "port/vq_snprintf.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/ipc.h"
#include "storage/vqmaster_deathwatch.h"
#include "storage/vqmsignal.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/builtins.h"
#include "utils/datetime.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/init_pending_services.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"
#include "vqmaster/bgworker.h"
#include "vqmaster/syslogger.h"
#include "vqmaster/vqarch.h"
#include "vqmaster/vqmaster.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/vqmaster_internal.h"
#include "vqmaster/vqstat.h"

#include <cerrno>
#include <libintl.h>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

int			listen_sockets[VQ_MAX_LISTEN];

/* Every entry starts invalid, in children too (no listen socket reaches them). */
static const bool listen_sockets_cleared = [] {
	for (int &sock : listen_sockets)
		sock = VQ_INVALID_SOCKET;
	return true;
}();
char		extra_session_options[1024];
bool		send_stop = false;
SupervisorStateKind SupervisorState = SupervisorStateKind::Init;
ShutdownKind ShutdownMode = ShutdownKind::None;
bool		crash_pending = false;
StartupStatusKind StartupProcessStatus = StartupStatusKind::NotRunning;
bool		normal_running = false;
bool		launcher_needs_signal = false;
bool		launcher_start_requested = false;
ChildRecord *child_list = nullptr;

pid_t		aux_child_pids[kAuxChildKinds];

/* The server executable that children are started from. */
static char vqmaster_exec_path[MAXVQPATH];

/* Seconds between the checks of the lock file, and between touches of the socket files. */
static constexpr time_t kLockFileRecheckSeconds = 60;
static constexpr time_t kSocketTouchSeconds = 58 * 60;

void
ExitVqmaster(int status)
{
	supervisor_actions->exit(status);
	/* Every action's exit ends the process or unwinds (a test's). */
	__builtin_unreachable();
}

/* Sets one option from the command line. */
static void
set_argv_option(const char *name, const char *value)
{
	SetConfigOption(name, value, VQC_VQMASTER, VQC_S_ARGV);
}

/* Reports a bad option argument and ends the process (no log yet). */
vq_attribute_noreturn static void
bad_option_argument(const char *progname, char option, const char *arg)
{
	write_stderr("%s: invalid argument for option -%c: \"%s\"\n", progname, option, arg);
	exit(1);
}

/* Reads the options; the data directory option goes to *data_dir_option. */
static void
parse_vqmaster_options(int argc, char *argv[], char **data_dir_option,
					   const char **output_config_variable)
{
	const char *progname = ServerProgramName;
	int			opt;

	vq_opterr = 1;
	while ((opt = vq_getopt(argc, argv, "A:B:bc:C:D:d:EeFf:h:ijk:lN:nOo:Pp:r:S:sTt:W:-:")) != -1)
	{
		switch (opt)
		{
			case 'A':
				set_argv_option("debug_assertions", vq_optarg);
				break;
			case 'B':
				set_argv_option("shared_buffers", vq_optarg);
				break;
			case 'b':
				IsBinaryUpgrade = true;
				break;
			case 'C':
				*output_config_variable = vq_optarg;
				break;
			case 'D':
				*data_dir_option = strdup(vq_optarg);
				break;
			case 'd':
				set_debug_options(atoi(vq_optarg), VQC_VQMASTER, VQC_S_ARGV);
				break;
			case 'E':
				set_argv_option("log_statement", "all");
				break;
			case 'e':
				set_argv_option("datestyle", "euro");
				break;
			case 'F':
				set_argv_option("fsync", "false");
				break;
			case 'f':
				if (!set_plan_disabling_options(vq_optarg, VQC_VQMASTER, VQC_S_ARGV))
					bad_option_argument(progname, 'f', vq_optarg);
				break;
			case 'h':
				set_argv_option("listen_addresses", vq_optarg);
				break;
			case 'i':
				set_argv_option("listen_addresses", "*");
				break;
			case 'j':
			case 'n':
			case 'r':
				break;
			case 'k':
				set_argv_option("unix_socket_directories", vq_optarg);
				break;
			case 'l':
				set_argv_option("ssl", "true");
				break;
			case 'N':
				set_argv_option("max_connections", vq_optarg);
				break;
			case 'O':
				set_argv_option("allow_system_table_mods", "true");
				break;
			case 'o':
				/* Each -o text goes to every session's own argument list. */
				strlcat(extra_session_options, " ", sizeof extra_session_options);
				strlcat(extra_session_options, vq_optarg, sizeof extra_session_options);
				break;
			case 'P':
				set_argv_option("ignore_system_indexes", "true");
				break;
			case 'p':
				set_argv_option("port", vq_optarg);
				break;
			case 'S':
				set_argv_option("work_mem", vq_optarg);
				break;
			case 's':
				set_argv_option("log_statement_stats", "true");
				break;
			case 'T':
				send_stop = true;
				break;
			case 't':
				{
					const char *name = get_stats_option_name(vq_optarg);

					if (name == nullptr)
						bad_option_argument(progname, 't', vq_optarg);
					set_argv_option(name, "true");
					break;
				}
			case 'W':
				set_argv_option("post_auth_delay", vq_optarg);
				break;
			case 'c':
			case '-':
				SetConfigOptionArgument(opt, vq_optarg, VQC_VQMASTER, VQC_S_ARGV);
				break;
			default:
				write_stderr("Try \"%s --help\" for more information.\n", progname);
				exit(1);
		}
	}

	if (vq_optind < argc)
	{
		write_stderr("%s: invalid argument: \"%s\"\n", progname, argv[vq_optind]);
		write_stderr("Try \"%s --help\" for more information.\n", progname);
		exit(1);
	}
}

/* This program's path, the server executable beside it and the library directory. */
static void
getInstallationPaths(const char *argv0)
{
	if (find_my_exec(argv0, my_exec_path) < 0)
		elog(FATAL, "%s: could not locate my own executable path", argv0);
	if (find_other_exec(argv0, "vortaq", "vortaq (" VQ_PACKAGE_NAME ") " VQ_VERSION "\n",
						vqmaster_exec_path) < 0)
		ereport(FATAL,
				(errmsg("%s: could not locate matching vortaq executable", argv0)));
	get_pkglib_path(my_exec_path, pkglib_path);

	DIR		   *pdir = AllocateDir(pkglib_path);

	if (pdir == nullptr)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not open directory \"%s\": %m", pkglib_path),
				 errhint("This may indicate an incomplete Vortaq installation, or that the file \"%s\" has been moved away from its proper location.",
						 my_exec_path)));
	FreeDir(pdir);
}

/* The data directory exists, is a directory, has a version file and a control file. */
static void
checkDataDir(void)
{
	struct stat st;

	if (stat(DataDir, &st) != 0)
	{
		if (errno == ENOENT)
			ereport(FATAL,
					(errcode_for_file_access(),
					 errmsg("data directory \"%s\" does not exist", DataDir)));
		ereport(FATAL,
				(errcode_for_file_access(),
				 errmsg("could not read permissions of directory \"%s\": %m", DataDir)));
	}
	if (!S_ISDIR(st.st_mode))
		ereport(FATAL,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("specified data directory \"%s\" is not a directory", DataDir)));
	/* Existing clusters go on starting: a warning, not a refusal. */
	if (st.st_mode & S_IRWXO)
		ereport(WARNING,
				(errmsg("data directory \"%s\" has mode %04o, which grants access to other accounts",
						DataDir, static_cast<unsigned>(st.st_mode & 07777)),
				 errhint("Run \"chmod 0700 %s\" as the server's account.", DataDir)));

	ValidateVqVersion(DataDir);

	char		path[MAXVQPATH];

	vq_snprintf(path, sizeof path, "%s/global/vq_control", DataDir);

	FILE	   *fp = AllocateFile(path, "rb");

	if (fp == nullptr)
	{
		write_stderr("%s: could not find the database system\n"
					 "Expected to find it in the directory \"%s\",\n"
					 "but could not open file \"%s\": %s\n",
					 ServerProgramName, DataDir, path, strerror(errno));
		exit(2);
	}
	FreeFile(fp);
}

/*
 * The TLS private key must be the server account's own.  One that other
 * accounts may read, write or run ends the start; one its group may reach
 * is taken with a WARNING, since a group that holds the keys of several
 * services is a common set-up that an update must not stop.  A key that
 * cannot be reached at all is reported by the TLS set-up itself.
 */
static void
check_private_key_mode(void)
{
	char		path[MAXVQPATH];
	struct stat st;

	if (is_absolute_path(ssl_key_file))
		strlcpy(path, ssl_key_file, sizeof path);
	else
		join_path_components(path, DataDir, ssl_key_file);
	if (stat(path, &st) != 0)
		return;

	const unsigned mode = static_cast<unsigned>(st.st_mode & 07777);

	if (st.st_mode & S_IRWXO)
		ereport(FATAL,
				(errcode(ERRCODE_CONFIG_FILE_ERROR),
				 errmsg("private key file \"%s\" has mode %04o, which grants access to other accounts",
						path, mode),
				 errhint("The key must be readable by the server's account alone: run \"chmod 0600 %s\".",
						 path)));
	if (st.st_mode & S_IRWXG)
		ereport(WARNING,
				(errcode(ERRCODE_CONFIG_FILE_ERROR),
				 errmsg("private key file \"%s\" has mode %04o, which grants access to its group",
						path, mode),
				 errhint("Unless that group must read the key, run \"chmod 0600 %s\".", path)));
}

/* The settings that cannot go together; the first failing one ends start-up. */
static void
check_setting_consistency(void)
{
	const char *progname = ServerProgramName;

	if (ReservedBackends >= MaxConnections)
	{
		write_stderr("%s: superuser_reserved_connections must be less than max_connections\n",
					 progname);
		exit(1);
	}
	if (max_wal_senders >= MaxConnections)
	{
		write_stderr("%s: max_wal_senders must be less than max_connections\n", progname);
		exit(1);
	}
	if (XLogArchiveMode && wal_level == WAL_LEVEL_MINIMAL)
		ereport(ERROR,
				(errmsg("WAL archival (archive_mode=on) requires wal_level \"archive\" or \"hot_standby\"")));
	if (max_wal_senders > 0 && wal_level == WAL_LEVEL_MINIMAL)
		ereport(ERROR,
				(errmsg("WAL streaming (max_wal_senders > 0) requires wal_level \"archive\" or \"hot_standby\"")));
	if (!CheckDateTokenTables())
	{
		write_stderr("%s: invalid datetoken tables, please fix\n", progname);
		exit(1);
	}
}

extern char **environ;

/* At DEBUG3, the environment the server was started with. */
static void
log_initial_environment(void)
{
	static const char kRule[] = "-----------------------------------------";

	ereport(DEBUG3, (errmsg_internal("%s: VqmasterMain: initial environment dump:", ServerProgramName)));
	ereport(DEBUG3, (errmsg_internal("%s", kRule)));
	for (char **p = environ; *p != nullptr; ++p)
		ereport(DEBUG3, (errmsg_internal("\t%s", *p)));
	ereport(DEBUG3, (errmsg_internal("%s", kRule)));
}

/* Exit callback: the listen sockets go. */
static void
CloseServerPorts(int status, Datum arg)
{
	(void) status;
	(void) arg;
	for (int &sock : listen_sockets)
	{
		if (sock != VQ_INVALID_SOCKET)
		{
			StreamClose(sock);
			sock = VQ_INVALID_SOCKET;
		}
	}
	RemoveSocketFiles();
}

void
CloseVqmasterPorts(bool am_syslogger)
{
	(void) am_syslogger;
	for (int &sock : listen_sockets)
	{
		if (sock != VQ_INVALID_SOCKET)
		{
			StreamClose(sock);
			sock = VQ_INVALID_SOCKET;
		}
	}
}

/* Opens a listen socket for each element of listen_addresses; FATAL when none. */
static void
open_listen_sockets(void)
{
	for (int &sock : listen_sockets)
		sock = VQ_INVALID_SOCKET;
	on_proc_exit(CloseServerPorts, 0);

	bool		listen_addr_saved = false;

	if (ListenAddresses != nullptr)
	{
		char	   *rawstring = pstrdup(ListenAddresses);
		List	   *elemlist;
		int			success = 0;

		if (!SplitIdentifierString(rawstring, ',', &elemlist))
			ereport(FATAL,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("invalid list syntax in parameter \"%s\"", "listen_addresses")));

		ListElement *l;

		foreach(l, elemlist)
		{
			char	   *curhost = static_cast<char *>(lfirst(l));
			const char *host = strcmp(curhost, "*") == 0 ? nullptr : curhost;

			if (StreamServerPort(AF_UNSPEC, host, static_cast<unsigned short>(VqmasterPortNumber),
								 nullptr, listen_sockets, VQ_MAX_LISTEN) == 0)
			{
				success++;
				if (!listen_addr_saved)
				{
					AddToDataDirLockFile(6, curhost);
					listen_addr_saved = true;
				}
			}
			else
				ereport(WARNING,
						(errmsg("could not create listen socket for \"%s\"", curhost)));
		}
		if (elemlist != NIL && success == 0)
			ereport(FATAL, (errmsg("could not create any TCP/IP sockets")));
		list_free(elemlist);
		pfree(rawstring);
	}

	if (listen_sockets[0] == VQ_INVALID_SOCKET)
		ereport(FATAL, (errmsg("no socket created for listening")));
	if (!listen_addr_saved)
		AddToDataDirLockFile(6, "");
}

/*
 * "vqmaster.opts": the program's path, then each argument after a blank in
 * double quotes, so that the server can be started again the same way.
 */
static bool
CreateOptsFile(int argc, char *argv[], const char *fullprogname)
{
	static const char kOptsFile[] = "vqmaster.opts";
	FILE	   *fp = AllocateFile(kOptsFile, "w");

	if (fp == nullptr)
	{
		elog(LOG, "could not create file \"%s\": %m", kOptsFile);
		return false;
	}
	fprintf(fp, "%s", fullprogname);
	for (int i = 1; i < argc; i++)
		fprintf(fp, " \"%s\"", argv[i]);
	fputs("\n", fp);
	if (FreeFile(fp) != 0)
	{
		elog(LOG, "could not write file \"%s\": %m", kOptsFile);
		return false;
	}
	return true;
}

/* Exit callback of the external PID file. */
static void
unlink_external_pid_file(int status, Datum arg)
{
	(void) status;
	(void) arg;
	if (external_pid_file != nullptr)
		(void) fd_sys_unlink(external_pid_file);
}

static void
write_external_pid_file(void)
{
	if (external_pid_file == nullptr || external_pid_file[0] == '\0')
		return;

	FILE	   *fp = AllocateFile(external_pid_file, "w");

	if (fp != nullptr)
	{
		fprintf(fp, "%d\n", MyProcPid);
		(void) FreeFile(fp);
		if (fd_sys_chmod(external_pid_file, S_IRUSR | S_IWUSR) != 0)
			write_stderr("%s: could not change permissions of external PID file \"%s\": %s\n",
						 ServerProgramName, external_pid_file, strerror(errno));
	}
	else
		write_stderr("%s: could not write external PID file \"%s\": %s\n", ServerProgramName,
					 external_pid_file, strerror(errno));
	on_proc_exit(unlink_external_pid_file, 0);
}

/* A handler that does nothing (SIGUSR2 in the supervisor). */
static void
dummy_handler(int signo)
{
	(void) signo;
}

static void SIGHUP_handler(int signo);
static int	ServerLoop(void);

static void
install_vqmaster_signals(void)
{
	wqinitmask();
	wqsigsetmask(SignalMaskBlocked);
	wqsignal(SIGHUP, SIGHUP_handler);
	wqsignal(SIGINT, pmdie);
	wqsignal(SIGQUIT, pmdie);
	wqsignal(SIGTERM, pmdie);
	wqsignal(SIGUSR1, sigusr1_handler);
	wqsignal(SIGUSR2, dummy_handler);
	wqsignal(SIGCHLD, reaper);
	wqsignal(SIGALRM, SIG_IGN);
	wqsignal(SIGPIPE, SIG_IGN);
	wqsignal(SIGTTIN, SIG_IGN);
	wqsignal(SIGTTOU, SIG_IGN);
}

void
VqmasterMain(int argc, char *argv[])
{
	char	   *data_dir_option = nullptr;
	const char *output_config_variable = nullptr;

	VqmasterPid = MyProcPid = getpid();
	MyStartTime = time(nullptr);
	IsUnderVqmaster = false;
	/* Files the server makes are its own: nobody else may read or write them. */
	umask(S_IRWXG | S_IRWXO);

	VqmasterContext = AllocSetContextCreate(TopMemoryContext, "Vqmaster", 8 * 1024, 8 * 1024,
											8 * 1024 * 1024);
	SwitchToMemoryContext(VqmasterContext);

	getInstallationPaths(argv[0]);
	install_vqmaster_signals();

	InitializeGUCOptions();
	parse_vqmaster_options(argc, argv, &data_dir_option, &output_config_variable);

	if (!SelectConfigFiles(data_dir_option, ServerProgramName))
		exit(2);

	if (output_config_variable != nullptr)
	{
		/* The value as it would be shown, without units; the process then ends. */
		const char *value = GetConfigOption(output_config_variable, false, false);

		vq_printf("%s\n", value != nullptr ? value : "");
		exit(0);
	}

	checkDataDir();
	ChangeToDataDir();
	check_setting_consistency();

	vq_optind = 1;
	log_initial_environment();
	CreateDataDirLockFile(true);

	if (EnableSSL)
	{
		check_private_key_mode();
		secure_initialize();
	}

	process_shared_preload_libraries();
	InitializeMaxBackends();

	open_listen_sockets();

	CreateSharedMemoryAndSemaphores(false, VqmasterPortNumber);
	set_max_safe_fds();
	(void) set_stack_base();
	InitVqmasterDeathWatchHandle();

	if (!CreateOptsFile(argc, argv, my_exec_path))
		ExitVqmaster(1);
	write_nondefault_variables(VQC_VQMASTER);
	write_external_pid_file();

	RemoveVqTempFiles();
	RemovePromoteSignalFiles();

	start_aux(ChildKind::Logger);
	if (!(Log_destination & LOG_DESTINATION_STDERR))
		ereport(LOG,
				(errmsg("ending log output to stderr"),
				 errhint("Future log output will go to log destination \"%s\".",
						 Log_destination_string)));

	whereToSendOutput = DestNone;
	vqstat_init();
	autovac_init();
	if (!load_hba())
		ereport(FATAL, (errmsg("could not load vq_hba.conf")));
	load_ident();

	VqmasterStartTime = GetCurrentTimestamp();

	start_aux(ChildKind::Startup);
	StartupProcessStatus = StartupStatusKind::Running;
	SupervisorState = SupervisorStateKind::Starting;
	/* Workers that start with the supervisor start now. */
	launch_next_worker(static_cast<int>(SupervisorState), crash_pending);

	ExitVqmaster(ServerLoop() != 0 ? 1 : 0);
}

/*
 * The supervisor's random numbers come from the kernel's generator, so a
 * cancel key or a password salt cannot be guessed from the time of day.
 */
long
supervisor_random(void)
{
	uint32		value;

	while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
	{
		if (errno != EINTR)
			ereport(FATAL, (errmsg("could not generate random number: %m")));
	}
	return static_cast<long>(value & 0x7FFFFFFF);
}

void
choose_password_salt(char salt[4])
{
	for (int i = 0; i < 4; i++)
		salt[i] = static_cast<char>(supervisor_random() % 255 + 1);
}

AdmissionState
connection_admission_state(void)
{
	AdmissionState result;

	switch (SupervisorState)
	{
		case SupervisorStateKind::Running:
			result = ADMIT_OK;
			break;
		case SupervisorStateKind::WaitBackup:
			result = ADMIT_WAIT_BACKUP;
			break;
		default:
			if (ShutdownMode > ShutdownKind::None)
				return ADMIT_SHUTTING_DOWN;
			if (crash_pending)
				return ADMIT_RECOVERY;
			if (SupervisorState == SupervisorStateKind::Starting ||
				SupervisorState == SupervisorStateKind::Recovering)
				return ADMIT_STARTING;
			if (SupervisorState == SupervisorStateKind::HotStandby)
				result = ADMIT_OK;
			else
				return ADMIT_RECOVERY;
			break;
	}
	if (count_children(CHILD_KIND_ALL) >= MaxLiveVqmasterChildren())
		return ADMIT_TOO_MANY;
	return result;
}

/* A new connection record for an accepted connection, or none. */
static Port *
ConnCreate(int serverFd)
{
	auto	   *port = static_cast<Port *>(calloc(1, sizeof(Port)));

	if (port == nullptr)
	{
		ereport(LOG, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
		ExitVqmaster(1);
	}
	if (StreamConnection(serverFd, port) != 0)
	{
		if (port->client_socket >= 0)
			StreamClose(port->client_socket);
		secure_close(port);
		free(port);
		return nullptr;
	}
	choose_password_salt(port->password_salt);
	return port;
}

/* Tells a client whose session child could not be started why, in the old error format. */
static void
report_fork_failure_to_client(Port *port, int errnum)
{
	char		buffer[1000];

	vq_snprintf(buffer, sizeof buffer, "E%s%s\n",
				dgettext(VQ_TEXTDOMAIN_SERVER, "could not fork new process for connection: "), strerror(errnum));
	if (!vq_set_noblock(port->client_socket))
		return;
	ssize_t		rc;

	do
		rc = send(port->client_socket, buffer, strlen(buffer) + 1, MSG_NOSIGNAL);
	while (rc < 0 && errno == EINTR);
}

/* Starts the session child of a connection.  0, or -1 when none was started. */
static int
BackendStartup(Port *port)
{
	auto	   *child = static_cast<ChildRecord *>(calloc(1, sizeof(ChildRecord)));

	if (child == nullptr)
	{
		ereport(LOG, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
		return -1;
	}

	SessionCancelKey = static_cast<int32>(supervisor_random());
	child->cancel_key = SessionCancelKey;

	port->admission_state = connection_admission_state();
	child->dead_end = port->admission_state != ADMIT_OK && port->admission_state != ADMIT_WAIT_BACKUP;
	MyVqChildSlot = child->dead_end ? 0 : AssignVqmasterChildSlot();
	child->child_slot = MyVqChildSlot;

	const pid_t pid = vq_start_child(ChildKind::Session, nullptr, nullptr, port);

	if (pid == 0)
	{
		const int	save_errno = errno;

		if (!child->dead_end)
			(void) ReleaseVqmasterChildSlot(child->child_slot);
		free(child);
		report_fork_failure_to_client(port, save_errno);
		return -1;
	}

	ereport(DEBUG2, (errmsg_internal("forked new backend, pid=%d socket=%d", static_cast<int>(pid),
									 port->client_socket)));
	child->pid = pid;
	child->kind = CHILD_KIND_NORMAL;
	add_child_record(child);
	if (!child->dead_end)
		cancel_array_add(child);
	return 0;
}

/*
 * How long the loop may wait, in milliseconds: not at all while a worker
 * start is pending, until the earliest restart of a worker that waits for
 * its interval, and otherwise (or during a shutdown) a minute.
 */
static int
server_loop_wait_time(void)
{
	constexpr long kLongest = 60 * 1000;

	if (ShutdownMode > ShutdownKind::None || (!StartWorkerNeeded && !HaveCrashedWorker))
		return kLongest;
	if (StartWorkerNeeded)
		return 0;

	const long	wait = worker_restart_wait_ms(GetCurrentTimestamp());

	return static_cast<int>(wait < 0 || wait > kLongest ? kLongest : wait);
}

/* Signals the autovacuum launcher when a failed worker start asked for it. */
static void
signal_autovac_launcher(void)
{
	if (launcher_needs_signal)
	{
		launcher_needs_signal = false;
		if (aux_pid(ChildKind::AutovacLauncher) != 0)
			(void) kill(aux_pid(ChildKind::AutovacLauncher), SIGUSR2);
	}
}

/* Starts one autovacuum worker on the launcher's request; a failure is reported back to the launcher. */
static void
StartAutovacuumWorker(void)
{
	if (connection_admission_state() == ADMIT_OK)
	{
		auto	   *child = static_cast<ChildRecord *>(calloc(1, sizeof(ChildRecord)));

		if (child == nullptr)
			ereport(LOG, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
		else
		{
			SessionCancelKey = static_cast<int32>(supervisor_random());
			child->cancel_key = SessionCancelKey;
			child->dead_end = false;
			child->child_slot = MyVqChildSlot = AssignVqmasterChildSlot();

			const int	pid = StartAutoVacWorker();

			if (pid > 0)
			{
				child->pid = pid;
				child->kind = CHILD_KIND_AUTOVAC;
				add_child_record(child);
				cancel_array_add(child);
				return;
			}
			(void) ReleaseVqmasterChildSlot(child->child_slot);
			free(child);
		}
	}
	if (aux_pid(ChildKind::AutovacLauncher) != 0)
	{
		AutoVacWorkerFailed();
		launcher_needs_signal = true;
	}
}

/* Starts what the state calls for and does the periodic checks. */
static void
server_loop_housekeeping(time_t *last_lockfile_check, time_t *last_touch)
{
	kill_children_past_quit_grace();
	start_children_for_state();
	if (SupervisorState == SupervisorStateKind::Running)
		signal_autovac_launcher();
	if (StartWorkerNeeded || HaveCrashedWorker)
		launch_next_worker(static_cast<int>(SupervisorState), crash_pending);

	const time_t now = time(nullptr);

	if (now - *last_lockfile_check >= kLockFileRecheckSeconds)
	{
		*last_lockfile_check = now;
		if (!RecheckDataDirLockFile())
		{
			ereport(LOG,
					(errmsg("performing immediate shutdown because data directory lock file is invalid")));
			kill(MyProcPid, SIGQUIT);
		}
	}
	if (now - *last_touch >= kSocketTouchSeconds)
	{
		TouchSocketFiles();
		TouchSocketLockFiles();
		*last_touch = now;
	}
}

/* Accepts the connections of the readable listen sockets and starts their children. */
static void
accept_connections(const struct pollfd *pfds, int nsockets)
{
	for (int i = 0; i < nsockets; i++)
	{
		if ((pfds[i + 1].revents & POLLIN) == 0)
			continue;

		Port	   *port = ConnCreate(pfds[i + 1].fd);

		if (port == nullptr)
			continue;
		(void) BackendStartup(port);
		StreamClose(port->client_socket);
		secure_close(port);
		free(port);
	}
}

/* Runs the handlers of the signals that came, then blocks them again. */
static void
serve_signals(void)
{
	wqsigsetmask(SignalMaskUnblocked);
	wqsigsetmask(SignalMaskBlocked);
}

static int
ServerLoop(void)
{
	struct pollfd pfds[VQ_MAX_LISTEN + 1];
	int			nsockets = 0;

	for (int sock : listen_sockets)
	{
		if (sock == VQ_INVALID_SOCKET)
			break;
		pfds[++nsockets] = {sock, POLLIN, 0};
	}

	time_t		last_lockfile_check = time(nullptr);
	time_t		last_touch = last_lockfile_check;

	for (;;)
	{
		pfds[0] = {vq_signal_event_fd(), POLLIN, 0};
		for (int i = 1; i <= nsockets; i++)
			pfds[i].revents = 0;

		/*
		 * Handlers of signals that came since the last pass run first: what
		 * they change (a worker that ended, a state move) decides the wait.
		 * The dispatch drains the signal event, so a wait computed before
		 * them would sleep through their news.
		 */
		serve_signals();

		/* Waiting for dead-end children: no new connection is taken. */
		const int	npoll = SupervisorState == SupervisorStateKind::WaitDeadEnd ? 1 : nsockets + 1;
		int			timeout = SupervisorState == SupervisorStateKind::WaitDeadEnd ? 100
			: server_loop_wait_time();
		const long	grace_left = quit_grace_remaining_ms();

		if (grace_left >= 0 && grace_left < timeout)
			timeout = static_cast<int>(grace_left);
		int			rc = poll(pfds, static_cast<nfds_t>(npoll), timeout);
		const int	save_errno = errno;

		serve_signals();
		if (rc < 0)
		{
			if (save_errno != EINTR && save_errno != EAGAIN)
			{
				errno = save_errno;
				ereport(LOG,
						(errcode_for_socket_access(),
						 errmsg("select() failed in vqmaster: %m")));
				return -1;
			}
		}
		else if (rc > 0 && npoll > 1)
			accept_connections(pfds, nsockets);

		server_loop_housekeeping(&last_lockfile_check, &last_touch);
	}
}

/* Writes the ERROR a reload step raised as a WARNING: its code, texts and context lines. */
static void
report_failed_reload_step(void)
{
	ErrorData  *edata = CopyErrorData();

	FlushErrorState();
	ereport(WARNING,
			(errcode(edata->sqlerrcode),
			 errmsg_internal("%s", edata->message != nullptr ? edata->message : ""),
			 edata->detail != nullptr ? errdetail_internal("%s", edata->detail) : 0,
			 edata->hint != nullptr ? errhint("%s", edata->hint) : 0,
			 edata->context != nullptr ? errcontext_msg("%s", edata->context) : 0));
	FreeErrorData(edata);
}

/*
 * Runs one step of a reload under a recovery point of its own.  The
 * supervisor has no other, so an ERROR raised by the step (an access-file
 * line too long, a configuration directory that cannot be read to its
 * end, no memory) would end it, and every session with it.  Such an ERROR
 * ends the step instead: it is written as a WARNING and the step counts as
 * failed.  Each step closes the files it opened and frees what it made on
 * the way out, and installs what it read only once the whole read
 * succeeded, so the state in force stays.
 */
static bool
reload_step(bool (*step)(void))
{
	MemoryContext oldcxt = CurrentMemoryContext;
	bool		done = false;

	VQ_TRY();
	{
		done = step();
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(oldcxt);
		report_failed_reload_step();
	}
	VQ_END_TRY();
	return done;
}

static bool
reload_settings(void)
{
	ProcessConfigFile(VQC_SIGHUP);
	return true;
}

static bool
save_settings_for_children(void)
{
	write_nondefault_variables(VQC_SIGHUP);
	return true;
}

/*
 * SIGHUP: reread the configuration and pass the reload on to every child.
 * No step of it ends the supervisor (see reload_step).
 */
static void
SIGHUP_handler(int signo)
{
	(void) signo;
	const int	save_errno = errno;
	VqmasterHandlerBlock block;

	if (ShutdownMode <= ShutdownKind::Smart)
	{
		ereport(LOG, (errmsg("received SIGHUP, reloading configuration files")));
		(void) reload_step(reload_settings);
		SignalSomeChildren(SIGHUP, CHILD_KIND_ALL);
		SignalUnconnectedWorkers(SIGHUP);
		for (pid_t pid : aux_child_pids)
			if (pid != 0)
				signal_child(pid, SIGHUP);
		if (!reload_step(load_hba))
			ereport(WARNING, (errmsg("vq_hba.conf not reloaded")));
		if (!reload_step(load_ident))
			ereport(WARNING, (errmsg("vq_ident.conf not reloaded")));
		(void) reload_step(save_settings_for_children);
	}
	errno = save_errno;
}

/* The states in which the start-up process may still be recovering. */
static bool
before_normal_running(void)
{
	return SupervisorState == SupervisorStateKind::Starting ||
		SupervisorState == SupervisorStateKind::Recovering ||
		SupervisorState == SupervisorStateKind::HotStandby ||
		SupervisorState == SupervisorStateKind::WaitReadOnly;
}

void
sigusr1_handler(int signo)
{
	(void) signo;
	const int	save_errno = errno;
	VqmasterHandlerBlock block;

	if (CheckVqmasterSignal(VQMSIGNAL_RECOVERY_STARTED) &&
		SupervisorState == SupervisorStateKind::Starting && ShutdownMode == ShutdownKind::None)
	{
		crash_pending = false;
		start_aux(ChildKind::Checkpointer);
		start_aux(ChildKind::BgWriter);
		SupervisorState = SupervisorStateKind::Recovering;
	}
	if (CheckVqmasterSignal(VQMSIGNAL_BEGIN_HOT_STANDBY) &&
		SupervisorState == SupervisorStateKind::Recovering && ShutdownMode == ShutdownKind::None)
	{
		ereport(LOG, (errmsg("database system is ready to accept read only connections")));
		SupervisorState = SupervisorStateKind::HotStandby;
		launch_next_worker(static_cast<int>(SupervisorState), crash_pending);
	}
	if (CheckVqmasterSignal(VQMSIGNAL_WAKEN_ARCHIVER) && aux_pid(ChildKind::Archiver) != 0)
		signal_child(aux_pid(ChildKind::Archiver), SIGUSR1);
	if (CheckVqmasterSignal(VQMSIGNAL_ROTATE_LOGFILE) && aux_pid(ChildKind::Logger) != 0)
		signal_child(aux_pid(ChildKind::Logger), SIGUSR1);
	if (CheckVqmasterSignal(VQMSIGNAL_START_AUTOVAC_LAUNCHER) && ShutdownMode == ShutdownKind::None)
		launcher_start_requested = true;
	if (CheckVqmasterSignal(VQMSIGNAL_START_AUTOVAC_WORKER) && ShutdownMode == ShutdownKind::None)
		StartAutovacuumWorker();
	if (CheckVqmasterSignal(VQMSIGNAL_START_WALRECEIVER) && aux_pid(ChildKind::WalReceiver) == 0 &&
		ShutdownMode == ShutdownKind::None &&
		before_normal_running())
		start_aux(ChildKind::WalReceiver);
	if (CheckVqmasterSignal(VQMSIGNAL_ADVANCE_STATE_MACHINE) &&
		(SupervisorState == SupervisorStateKind::WaitBackup ||
		 SupervisorState == SupervisorStateKind::WaitChildren))
		VqmasterStateMachine();

	if (CheckPromoteSignal() && aux_pid(ChildKind::Startup) != 0 &&
		before_normal_running())
		signal_child(aux_pid(ChildKind::Startup), SIGUSR2);
	errno = save_errno;
}
