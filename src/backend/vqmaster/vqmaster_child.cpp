/*
 * vqmaster_child.cpp
 *	  Starting a child of the supervisor, and the child's entry.
 *
 * Every server process other than the supervisor is a new instance of the
 * server program, started with "--fork..." as its first argument.  The
 * supervisor writes the parameter block (what the child cannot read from
 * the configuration: the connection, the segment's address and descriptor,
 * the shared addresses, its slot and cancel key, the paths, and the access
 * rules it last loaded) into a memory file that only this child inherits;
 * the descriptor's number is the third argument.  The child starts with
 * every signal blocked, reads the block, maps the segment at the recorded
 * address, takes its process record and then runs its role.  The exit of
 * every child reaches the supervisor as SIGCHLD, which `reaper` serves.
 */
#include "vortaq.h"

#include "libwq/hba.h"
#include "libwq/libwq-be.h"
#include "miscadmin.h"
#include "port/vq_child.h"
#include "port/vq_strings.h"
#include "port/vq_signal.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/ipc.h"
#include "storage/vqmaster_deathwatch.h"
#include "storage/proc.h"
#include "storage/shmem.h"
#include "storage/vq_shmem.h"
#include "storage/vqmsignal.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/timestamp.h"
#include "vqmaster/vqstat.h"
#include "vqmaster/bgworker.h"
#include "vqmaster/syslogger.h"
#include "vqmaster/vqarch.h"
#include "vqmaster/vqmaster.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/vqmaster_internal.h"

#include <cstdlib>
#include <ctime>
#include <sys/mman.h>
#include <unistd.h>

/* The segment's descriptors and address (port/shmem_segment.cpp). */
extern void *UsedShmemSegAddr;
extern int	UsedShmemSegID;
extern int	UsedShmemLockID;

namespace
{

/*
 * The parameter block.  Its fields follow the order in which the block
 * has always been written; the listen sockets and the logger pipe are not
 * in it, because every descriptor is close-on-exec here and a child
 * inherits only what it is handed.
 */
struct BackendVariables
{
	uint32		block_size;		/* sizeof(BackendVariables): a stray descriptor is refused */
	Port		port;			/* the connection of a session child; zero otherwise */
	char		DataDir[MAXVQPATH];
	int32		SessionCancelKey;
	int32		MyVqChildSlot;
	int32		UsedShmemSegID;
	int32		UsedShmemLockID;	/* the data directory's lock, held with the segment */
	void	   *UsedShmemSegAddr;
	ShmemHandover handover;
	ChildRecord *ShmemBackendArray;
	int32		vqStatSock;		/* handed over with the block, -1 none */
	int32		VqmasterPid;
	TimestampTz VqmasterStartTime;
	TimestampTz config_load_time;
	bool		redirection_done;
	time_t		first_syslogger_file_time;
	int32		syslogPipe[2];
	bool		IsBinaryUpgrade;
	int32		max_safe_fds;
	int32		MaxBackends;
	int32		VqmasterHandle;
	char		my_exec_path[MAXVQPATH];
	char		pkglib_path[MAXVQPATH];
	char		extra_session_options[sizeof(::extra_session_options)];
	/* The access rules in force follow the block: the two images' sizes, -1 none. */
	int64		hba_rules_size;
	int64		ident_rules_size;
};

/* The block position in the argument vector; the starter leaves it for us. */
constexpr int kBlockArgument = 2;

/* The shared addresses from the block, restored once the segment is mapped. */
ShmemHandover child_handover;

void
fill_parameter_block(BackendVariables *param, const Port *port)
{
	memset(static_cast<void *>(param), 0, sizeof(*param));
	param->block_size = sizeof(*param);
	if (port != nullptr)
		memcpy(static_cast<void *>(&param->port), port, sizeof(Port));
	else
		param->port.client_socket = -1;
	strlcpy(param->DataDir, DataDir, sizeof param->DataDir);
	param->SessionCancelKey = SessionCancelKey;
	param->MyVqChildSlot = MyVqChildSlot;
	param->UsedShmemSegID = UsedShmemSegID;
	param->UsedShmemLockID = UsedShmemLockID;
	param->UsedShmemSegAddr = UsedShmemSegAddr;
	SaveShmemHandover(&param->handover);
	param->ShmemBackendArray = ShmemBackendArray;
	param->vqStatSock = vqStatSock;
	param->VqmasterPid = VqmasterPid;
	param->VqmasterStartTime = VqmasterStartTime;
	param->config_load_time = config_load_time;
	param->redirection_done = redirection_done;
	param->first_syslogger_file_time = first_syslogger_file_time;
	param->syslogPipe[0] = syslogPipe[0];
	param->syslogPipe[1] = syslogPipe[1];
	param->IsBinaryUpgrade = IsBinaryUpgrade;
	param->max_safe_fds = max_safe_fds;
	param->MaxBackends = MaxBackends;
	param->VqmasterHandle = VqmasterHandle;
	strlcpy(param->my_exec_path, my_exec_path, sizeof param->my_exec_path);
	strlcpy(param->pkglib_path, pkglib_path, sizeof param->pkglib_path);
	strlcpy(param->extra_session_options, extra_session_options,
			sizeof param->extra_session_options);

	size_t		len;

	param->hba_rules_size = rules_image(RulesFile::Hba, &len) != nullptr ? static_cast<int64>(len) : -1;
	param->ident_rules_size = rules_image(RulesFile::Ident, &len) != nullptr ? static_cast<int64>(len) : -1;
}

void
apply_parameter_block(const BackendVariables *param, Port *port)
{
	memcpy(static_cast<void *>(port), &param->port, sizeof(Port));
	SetDataDir(param->DataDir);
	SessionCancelKey = param->SessionCancelKey;
	MyVqChildSlot = param->MyVqChildSlot;
	UsedShmemSegID = param->UsedShmemSegID;
	UsedShmemLockID = param->UsedShmemLockID;
	UsedShmemSegAddr = param->UsedShmemSegAddr;
	ShmemBackendArray = param->ShmemBackendArray;
	child_handover = param->handover;
	vqStatSock = param->vqStatSock;
	VqmasterPid = param->VqmasterPid;
	VqmasterStartTime = param->VqmasterStartTime;
	config_load_time = param->config_load_time;
	redirection_done = param->redirection_done;
	first_syslogger_file_time = param->first_syslogger_file_time;
	syslogPipe[0] = param->syslogPipe[0];
	syslogPipe[1] = param->syslogPipe[1];
	IsBinaryUpgrade = param->IsBinaryUpgrade;
	max_safe_fds = param->max_safe_fds;
	MaxBackends = param->MaxBackends;
	VqmasterHandle = param->VqmasterHandle;
	strlcpy(my_exec_path, param->my_exec_path, sizeof my_exec_path);
	strlcpy(pkglib_path, param->pkglib_path, sizeof pkglib_path);
	strlcpy(extra_session_options, param->extra_session_options, sizeof extra_session_options);
}

/*
 * In the child: reads the block from the inherited memory file named by
 * `text` and closes it.  Failures are printed and end the process with 1:
 * nothing else works before the block is in place.
 */
void
load_parameter_block(const char *text, Port *port)
{
	char	   *end;
	long		fd = strtol(text, &end, 10);
	auto	   *param = static_cast<BackendVariables *>(malloc(sizeof(BackendVariables)));

	errno = 0;
	if (param == nullptr || *text == '\0' || *end != '\0' || fd < 0 || fd > INT_MAX ||
		fd_sys_pread(static_cast<int>(fd), param, sizeof(*param), 0, nullptr) != static_cast<ssize_t>(sizeof(*param)) ||
		param->block_size != sizeof(*param))
	{
		if (errno == 0)
			errno = EINVAL;
		write_stderr("could not map view of backend variables: error code %d\n", errno);
		exit(1);
	}

	/* The access rules the supervisor last loaded: a session parses these, not the files. */
	char	   *images[2] = {nullptr, nullptr};
	const int64 sizes[2] = {param->hba_rules_size, param->ident_rules_size};
	off_t		offset = sizeof(*param);

	for (int i = 0; i < 2; i++)
	{
		if (sizes[i] < 0)
			continue;
		images[i] = static_cast<char *>(malloc(static_cast<size_t>(sizes[i]) + 1));
		errno = 0;
		if (images[i] == nullptr ||
			fd_sys_pread(static_cast<int>(fd), images[i], static_cast<size_t>(sizes[i]), offset, nullptr) != sizes[i])
		{
			if (errno == 0)
				errno = images[i] == nullptr ? ENOMEM : EINVAL;
			write_stderr("could not map view of backend variables: error code %d\n", errno);
			exit(1);
		}
		offset += static_cast<off_t>(sizes[i]);
	}
	adopt_rules_images(images[0], sizes[0] < 0 ? 0 : static_cast<size_t>(sizes[0]),
					   images[1], sizes[1] < 0 ? 0 : static_cast<size_t>(sizes[1]));

	if (fd_sys_close(static_cast<int>(fd), nullptr) != 0)
	{
		write_stderr("could not close handle to backend parameter variables: error code %d\n",
					 errno);
		exit(1);
	}
	apply_parameter_block(param, port);
	free(param);
}

/* Takes a process record first, then finds the shared structures. */
void
attach_shared_memory(bool auxiliary)
{
	if (auxiliary)
		InitAuxiliaryProcess();
	else
		InitProcess();
	CreateSharedMemoryAndSemaphores(false, 0);
}

/* The arguments after the block slot, as the child's main routine counts them. */
int
role_argc(int argc)
{
	return argc - kBlockArgument;
}

void
run_session(int, char *[], Port *port)
{
	/* A re-executed child has no SSL context of its own yet. */
	if (EnableSSL)
		secure_initialize();
	BackendInitialize(port);
	attach_shared_memory(false);
	BackendRun(port);
}

void
run_autovac_launcher(int argc, char *argv[], Port *)
{
	/* Before the process record: the autovacuum processes take theirs from a list of their own. */
	AutovacuumLauncherIAm();
	attach_shared_memory(false);
	AutoVacLauncherMain(role_argc(argc), argv + kBlockArgument);
}

void
run_autovac_worker(int argc, char *argv[], Port *)
{
	AutovacuumWorkerIAm();
	attach_shared_memory(false);
	AutoVacWorkerMain(role_argc(argc), argv + kBlockArgument);
}

/* The "--forkboot" processes: the "-x" argument tells AuxiliaryProcessMain which. */
void
run_boot(int argc, char *argv[], Port *)
{
	attach_shared_memory(true);
	AuxiliaryProcessMain(role_argc(argc), argv + kBlockArgument);
}

void
run_bgworker(int, char *argv[], Port *)
{
	/* The preload registered the same workers in the same order. */
	RegisteredWorker *rw = find_registered_worker(atoi(strchr(argv[1], '=') + 1));

	/* Set first: a worker's process record comes from the workers' own free list. */
	IsBackgroundWorker = true;
	MyBgworkerEntry = rw != nullptr ? &rw->worker : nullptr;
	if (MyBgworkerEntry != nullptr && (MyBgworkerEntry->flags & BACKGROUND_WORKER_SHMEM_ACCESS))
		attach_shared_memory(false);
	StartBackgroundWorker();
}

void
run_stats_collector(int argc, char *argv[], Port *)
{
	VqstatCollectorMain(argc, argv);
}

void
run_archiver(int argc, char *argv[], Port *)
{
	VqArchiverMain(argc, argv);
}

void
run_logger(int argc, char *argv[], Port *)
{
	SysLoggerMain(argc, argv);
}

/* The row of the role named by a child's first argument, or null. */
const ChildKindRow *
child_kind_by_role(const char *role)
{
	for (const ChildKindRow &row : kChildKindRows)
	{
		const size_t len = strlen(row.role);

		if (row.role[len - 1] == '=' ? strncmp(role, row.role, len) == 0 : strcmp(role, row.role) == 0)
			return &row;
	}
	return nullptr;
}

}								/* namespace */

/*
 * The kinds of child, one row each, in the order of ChildKind.  The
 * auxiliary processes of "--forkboot" share their role and its row's start
 * columns; their "-x" type picks the process.  told_to_quit,
 * ends_before_checkpoint, restart, runs and start are columns of the
 * auxiliary kinds: the session-type children are found by their child
 * records.
 */
constexpr ChildKindRow kChildKindRows[kChildKindCount] = {
	{.kind = ChildKind::Logger, .role = "--forklog", .boot_type = NotAnAuxProcess,
	 .name = "system logger process", .fork_name = "system logger",
	 .attaches_shmem = false, .keeps_log_pipe = true, .told_to_quit = false,
	 .ends_before_checkpoint = false, .exit = ChildExit::LoggedOnly,
	 .restart = ChildRestart::AtOnce, .runs = ChildRuns::WithLoggingCollector,
	 .start = SysLogger_Start, .run = run_logger},
	{.kind = ChildKind::Startup, .role = "--forkboot", .boot_type = StartupProcess,
	 .name = "startup process", .fork_name = "startup process",
	 .attaches_shmem = true, .keeps_log_pipe = false, .told_to_quit = true,
	 .ends_before_checkpoint = true, .exit = ChildExit::StartupEnd,
	 .restart = ChildRestart::No, .runs = ChildRuns::OnRequest,
	 .start = nullptr, .run = run_boot},
	{.kind = ChildKind::Checkpointer, .role = "--forkboot", .boot_type = CheckpointerProcess,
	 .name = "checkpointer process", .fork_name = "checkpointer process",
	 .attaches_shmem = true, .keeps_log_pipe = false, .told_to_quit = true,
	 .ends_before_checkpoint = false, .exit = ChildExit::CheckpointerEnd,
	 .restart = ChildRestart::No, .runs = ChildRuns::FromRecovery,
	 .start = nullptr, .run = run_boot},
	{.kind = ChildKind::BgWriter, .role = "--forkboot", .boot_type = BgWriterProcess,
	 .name = "background writer process", .fork_name = "background writer process",
	 .attaches_shmem = true, .keeps_log_pipe = false, .told_to_quit = true,
	 .ends_before_checkpoint = true, .exit = ChildExit::CrashUnlessZero,
	 .restart = ChildRestart::No, .runs = ChildRuns::FromRecovery,
	 .start = nullptr, .run = run_boot},
	{.kind = ChildKind::WalWriter, .role = "--forkboot", .boot_type = WalWriterProcess,
	 .name = "WAL writer process", .fork_name = "WAL writer process",
	 .attaches_shmem = true, .keeps_log_pipe = false, .told_to_quit = true,
	 .ends_before_checkpoint = true, .exit = ChildExit::CrashUnlessZero,
	 .restart = ChildRestart::No, .runs = ChildRuns::WhenRunning,
	 .start = nullptr, .run = run_boot},
	{.kind = ChildKind::WalReceiver, .role = "--forkboot", .boot_type = WalReceiverProcess,
	 .name = "WAL receiver process", .fork_name = "WAL receiver process",
	 .attaches_shmem = true, .keeps_log_pipe = false, .told_to_quit = true,
	 .ends_before_checkpoint = true, .exit = ChildExit::CrashUnlessZeroOrOne,
	 .restart = ChildRestart::No, .runs = ChildRuns::OnRequest,
	 .start = nullptr, .run = run_boot},
	{.kind = ChildKind::AutovacLauncher, .role = "--forkavlauncher", .boot_type = NotAnAuxProcess,
	 .name = "autovacuum launcher process", .fork_name = "autovacuum launcher process",
	 .attaches_shmem = true, .keeps_log_pipe = false, .told_to_quit = true,
	 .ends_before_checkpoint = true, .exit = ChildExit::CrashUnlessZeroOrOne,
	 .restart = ChildRestart::No, .runs = ChildRuns::WhenRunning,
	 .start = StartAutoVacLauncher, .run = run_autovac_launcher},
	{.kind = ChildKind::StatsCollector, .role = "--forkcol", .boot_type = NotAnAuxProcess,
	 .name = "statistics collector process", .fork_name = "statistics collector",
	 .attaches_shmem = false, .keeps_log_pipe = false, .told_to_quit = true,
	 .ends_before_checkpoint = false, .exit = ChildExit::LoggedOnly,
	 .restart = ChildRestart::WhileRunning, .runs = ChildRuns::WhenRunning,
	 .start = vqstat_start, .run = run_stats_collector},
	{.kind = ChildKind::Archiver, .role = "--forkarch", .boot_type = NotAnAuxProcess,
	 .name = "archiver process", .fork_name = "archiver",
	 .attaches_shmem = false, .keeps_log_pipe = false, .told_to_quit = true,
	 .ends_before_checkpoint = false, .exit = ChildExit::LoggedOnly,
	 .restart = ChildRestart::WhileRunning, .runs = ChildRuns::WhenRunning,
	 .start = vqarch_start, .run = run_archiver},
	{.kind = ChildKind::Session, .role = "--forkbackend", .boot_type = NotAnAuxProcess,
	 .name = "server process", .fork_name = "new process for connection",
	 .attaches_shmem = true, .keeps_log_pipe = false, .told_to_quit = false,
	 .ends_before_checkpoint = false, .exit = ChildExit::SessionEnd,
	 .restart = ChildRestart::No, .runs = ChildRuns::OnRequest,
	 .start = nullptr, .run = run_session},
	{.kind = ChildKind::AutovacWorker, .role = "--forkavworker", .boot_type = NotAnAuxProcess,
	 .name = "server process", .fork_name = "autovacuum worker process",
	 .attaches_shmem = true, .keeps_log_pipe = false, .told_to_quit = false,
	 .ends_before_checkpoint = false, .exit = ChildExit::SessionEnd,
	 .restart = ChildRestart::No, .runs = ChildRuns::OnRequest,
	 .start = nullptr, .run = run_autovac_worker},
	{.kind = ChildKind::BgWorker, .role = "--forkbgworker=", .boot_type = NotAnAuxProcess,
	 .name = "worker process", .fork_name = "worker process",
	 .attaches_shmem = true, .keeps_log_pipe = false, .told_to_quit = false,
	 .ends_before_checkpoint = false, .exit = ChildExit::WorkerEnd,
	 .restart = ChildRestart::No, .runs = ChildRuns::OnRequest,
	 .start = nullptr, .run = run_bgworker},
};

static_assert([] {
	for (int i = 0; i < kChildKindCount; i++)
		if (static_cast<int>(kChildKindRows[i].kind) != i)
			return false;
	return true;
}(), "every child kind has its row, in the order of the kinds");

pid_t
internal_forkexec(int argc, char *argv[], Port *port)
{
	Assert(argc > kBlockArgument && argv[argc] == nullptr);

	int			fd = memfd_create("vortaq parameters", MFD_CLOEXEC);

	if (fd < 0)
	{
		ereport(LOG,
				(errmsg("could not create backend parameter file mapping: error code %d", errno)));
		return -1;
	}

	auto	   *param = static_cast<BackendVariables *>(malloc(sizeof(BackendVariables)));

	if (param == nullptr)
	{
		(void) fd_sys_close(fd, nullptr);
		errno = ENOMEM;
		return -1;
	}
	fill_parameter_block(param, port);

	ssize_t		written = fd_sys_pwrite(fd, param, sizeof(*param), 0, nullptr);
	bool		complete = written == static_cast<ssize_t>(sizeof(*param));
	off_t		offset = sizeof(*param);

	/* The access rules in force follow the block, in the order of its sizes. */
	for (RulesFile which : {RulesFile::Hba, RulesFile::Ident})
	{
		size_t		len;
		const char *image = rules_image(which, &len);

		if (!complete || image == nullptr || len == 0)
			continue;
		written = fd_sys_pwrite(fd, image, len, offset, nullptr);
		complete = written == static_cast<ssize_t>(len);
		offset += static_cast<off_t>(len);
	}

	const int	write_errno = errno;

	free(param);
	if (!complete)
	{
		ereport(LOG,
				(errmsg("could not map backend parameter memory: error code %d",
						written < 0 ? write_errno : ENOSPC)));
		(void) fd_sys_close(fd, nullptr);
		return -1;
	}

	char		fdtext[32];

	snprintf(fdtext, sizeof fdtext, "%d", fd);
	argv[kBlockArgument] = fdtext;
	/* The child finds its installation from its own path, as the supervisor did. */
	argv[0] = my_exec_path;

	int			handover[3] = {fd, -1, -1};
	int			nhandover = 1;

	if (port != nullptr && port->client_socket >= 0)
		handover[nhandover++] = port->client_socket;
	if (vqStatSock >= 0)
		handover[nhandover++] = vqStatSock;

	pid_t		pid = vq_exec_child(my_exec_path, argv, handover, nhandover);
	const int	save_errno = errno;

	if (fd_sys_close(fd, nullptr) != 0)
		ereport(LOG,
				(errmsg("could not close handle to backend parameter file: error code %d", errno)));
	errno = save_errno;
	if (pid < 0)
		ereport(LOG, (errmsg("CreateProcess call failed: %m (error code %d)", save_errno)));
	errno = save_errno;
	return pid;
}

pid_t
vq_start_child(ChildKind kind, const char *role_suffix, const char *extra, Port *port)
{
	const ChildKindRow &row = child_kind_row(kind);
	char		progname[] = "vortaq";
	char		role[64];
	char		extra_arg[64];

	snprintf(role, sizeof role, "%s%s", row.role, role_suffix != nullptr ? role_suffix : "");
	snprintf(extra_arg, sizeof extra_arg, "%s", extra != nullptr ? extra : "");

	char	   *av[] = {progname, role, nullptr, extra != nullptr ? extra_arg : nullptr, nullptr};
	const pid_t pid = internal_forkexec(extra != nullptr ? 4 : 3, av, port);

	if (pid > 0)
		return pid;

	const int	save_errno = errno;

	ereport(LOG, (errmsg("could not fork %s: %m", row.fork_name)));
	errno = save_errno;
	return 0;
}

pid_t
start_aux_child(ChildKind kind)
{
	const ChildKindRow &row = child_kind_row(kind);

	Assert(static_cast<int>(kind) < kAuxChildKinds);
	if (row.start != nullptr)
		return row.start();

	char		typebuf[32];

	snprintf(typebuf, sizeof typebuf, "-x%d", static_cast<int>(row.boot_type));

	const pid_t pid = vq_start_child(kind, nullptr, typebuf);

	/* Without a start-up process the server cannot run at all. */
	if (pid == 0 && kind == ChildKind::Startup)
		ExitVqmaster(1);
	return pid;
}

void
SubVqmasterMain(int argc, char *argv[])
{
	Port		port;

	IsUnderVqmaster = true;
	MyProcPid = getpid();
	MyStartTime = time(nullptr);
	on_exit_reset();
	whereToSendOutput = DestNone;
	InitializeGUCOptions();

	memset(static_cast<void *>(&port), 0, sizeof(port));
	if (argc < 3)
		ereport(FATAL, (errmsg("invalid subvqmaster invocation")));
	load_parameter_block(argv[kBlockArgument], &port);
	(void) set_stack_base();

	const ChildKindRow *row = child_kind_by_role(argv[1]);

	if (row != nullptr && row->attaches_shmem)
	{
		VQSharedMemoryReAttach();
		InitShmemAccess(static_cast<SharedMemoryHeader *>(UsedShmemSegAddr));
		RestoreShmemHandover(&child_handover);
	}
	else
		VQSharedMemoryNoReAttach();

	vqwin32_signal_initialize();
	wqinitmask();
	wqsigsetmask(SignalMaskBlocked);
	read_nondefault_variables();
	process_shared_preload_libraries();

	if (row != nullptr)
	{
		CloseVqmasterPorts(row->keeps_log_pipe);
		row->run(argc, argv, &port);
	}
	abort();
}
