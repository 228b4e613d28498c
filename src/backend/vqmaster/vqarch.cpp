/*
 * vqarch.cpp
 *	  The WAL archiver process (vqmaster/vqarch.h).
 *
 * The archiver works outside shared memory: the WAL layer leaves a ".ready"
 * file for each finished segment or history file and asks the supervisor
 * to wake it.  It archives the ready files smallest name first (a
 * timeline's history file before its segments), each with up to three
 * attempts, and renames the status file to ".done" when the command
 * succeeded, which lets the WAL layer recycle the segment.  It keeps
 * running through a shutdown; after the shutdown checkpoint the supervisor
 * sends SIGUSR2 and it makes one last pass.
 */
#include "vortaq.h"

#include "access/xlog.h"
#include "access/xlogarchive.h"
#include "miscadmin.h"
#include "port/vq_child.h"
#include "port/vq_signal.h"
#include "port/vq_snprintf.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/vqmaster_deathwatch.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/ps_status.h"
#include "vqmaster/vqarch.h"
#include "vqmaster/vqmaster.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

/* Seconds between archiver starts, and between passes when nothing wakes it. */
constexpr unsigned kArchiverRestartInterval = 10;
constexpr int kArchiveTimeout = 60;
constexpr int kArchiveAttempts = 3;

time_t		last_vqarch_start_time = 0;

Latch		mainloop_latch;

std::atomic<bool> got_reload{false};
std::atomic<bool> got_terminate{false};
std::atomic<bool> wakened{false};
std::atomic<bool> ready_to_stop{false};

void
raise_and_wake(std::atomic<bool> &flag)
{
	flag.store(true);
	SetLatch(&mainloop_latch);
}

void
ArchSigHupHandler(int)
{
	raise_and_wake(got_reload);
}

void
ArchSigTermHandler(int)
{
	raise_and_wake(got_terminate);
}

void
vqarch_waken(int)
{
	raise_and_wake(wakened);
}

void
vqarch_waken_stop(int)
{
	raise_and_wake(ready_to_stop);
}

/* An immediate stop or a crash elsewhere: nothing of this process needs to run. */
void
vqarch_exit(int)
{
	_exit(1);
}

void
reload_if_asked(void)
{
	if (got_reload.exchange(false))
		ProcessConfigFile(VQC_SIGHUP);
}

/* The smallest ready file's WAL file name into `xlog` (MAXFNAMELEN bytes); false when none. */
bool
vqarch_readyXlog(char *xlog)
{
	const char *dir = XLOG_ARCHIVE_STATUS_DIR;
	DIR		   *rldir = AllocateDir(dir);

	if (rldir == nullptr)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not open archive status directory \"%s\": %m", dir)));

	bool		found = false;
	struct dirent *rlde;

	while ((rlde = ReadDir(rldir, dir)) != nullptr)
	{
		if (!vqarch_is_ready_file(rlde->d_name))
			continue;

		char		candidate[MAXFNAMELEN];
		const size_t basenamelen = strlen(rlde->d_name) - 6;

		memcpy(candidate, rlde->d_name, basenamelen);
		candidate[basenamelen] = '\0';
		if (!found || strcmp(candidate, xlog) < 0)
		{
			strcpy(xlog, candidate);
			found = true;
		}
	}
	FreeDir(rldir);
	return found;
}

/* Runs archive_command for one file; true when it succeeded. */
bool
vqarch_archiveXlog(const char *xlog)
{
	char		pathname[MAXVQPATH];
	char		activitymsg[MAXFNAMELEN + 16];

	vq_snprintf(pathname, sizeof pathname, XLOGDIR "/%s", xlog);

	/* Expanded into a text that grows: a command cut short could succeed without archiving. */
	char	   *xlogarchcmd = expand_command(XLogArchiveCommand, pathname, xlog, nullptr);

	ereport(DEBUG3,
			(errmsg_internal("executing archive command \"%s\"", xlogarchcmd)));

	vq_snprintf(activitymsg, sizeof activitymsg, "archiving %s", xlog);
	set_ps_display(activitymsg, false);

	const int	rc = vq_run_shell(xlogarchcmd);

	if (rc == 0)
	{
		pfree(xlogarchcmd);
		ereport(DEBUG1,
				(errmsg("archived transaction log file \"%s\"", xlog)));
		vq_snprintf(activitymsg, sizeof activitymsg, "last was %s", xlog);
		set_ps_display(activitymsg, false);
		return true;
	}

	/*
	 * An ordinary failure (the archive is full, a copy failed) is retried;
	 * a command the shell cannot run or that a signal ended ends the
	 * archiver, and the supervisor starts a new one.
	 */
	const int	lev = command_failed_hard(rc) ? FATAL : LOG;

	if (rc == -1)
		ereport(lev,
				(errcode_for_file_access(),
				 errmsg("could not start archive command: %m"),
				 errdetail("The failed archive command was: %s", xlogarchcmd)));
	else if (WIFSIGNALED(rc))
		ereport(lev,
				(errmsg("archive command was terminated by signal %d: %s",
						WTERMSIG(rc), strsignal(WTERMSIG(rc))),
				 errdetail("The failed archive command was: %s", xlogarchcmd)));
	else
		ereport(lev,
				(errmsg("archive command failed with exit code %d", WEXITSTATUS(rc)),
				 errdetail("The failed archive command was: %s", xlogarchcmd)));
	pfree(xlogarchcmd);

	vq_snprintf(activitymsg, sizeof activitymsg, "failed on %s", xlog);
	set_ps_display(activitymsg, false);
	return false;
}

/* Marks a file archived; a failed rename only means the file is archived again. */
void
vqarch_archiveDone(const char *xlog)
{
	char		rlogready[MAXVQPATH];
	char		rlogdone[MAXVQPATH];

	vq_snprintf(rlogready, sizeof rlogready, XLOG_ARCHIVE_STATUS_DIR "/%s%s", xlog, ".ready");
	vq_snprintf(rlogdone, sizeof rlogdone, XLOG_ARCHIVE_STATUS_DIR "/%s%s", xlog, ".done");
	(void) durable_rename(rlogready, rlogdone, WARNING);
}

void
vqarch_ArchiverCopyLoop(void)
{
	char		xlog[MAXFNAMELEN];

	while (vqarch_readyXlog(xlog))
	{
		int			failures = 0;

		for (;;)
		{
			/* Leave the rest to the next archiver rather than be killed half-way. */
			if (got_terminate.load() || !VqmasterIsAlive())
				return;

			reload_if_asked();

			if (XLogArchiveCommand == nullptr || XLogArchiveCommand[0] == '\0')
			{
				ereport(WARNING,
						(errmsg("archive_mode enabled, yet archive_command is not set")));
				return;
			}

			if (vqarch_archiveXlog(xlog))
			{
				vqarch_archiveDone(xlog);
				break;
			}
			if (++failures >= kArchiveAttempts)
			{
				ereport(WARNING,
						(errmsg("archiving transaction log file \"%s\" failed too many times, will try again later",
								xlog)));
				return;
			}
			vq_usleep(1000000L);
		}
	}
}

void
archiver_main_loop(void)
{
	time_t		last_copy_time = 0;
	time_t		terminate_time = 0;
	bool		time_to_stop;

	wakened.store(true);
	do
	{
		ResetLatch(&mainloop_latch);

		time_to_stop = ready_to_stop.load();

		reload_if_asked();

		/*
		 * A terminate request alone (the supervisor normally sends SIGUSR2
		 * after the shutdown checkpoint) ends the archiver after 60 s.
		 */
		if (got_terminate.load())
		{
			const time_t curtime = time(nullptr);

			if (terminate_time == 0)
				terminate_time = curtime;
			else if (static_cast<unsigned>(curtime - terminate_time) >= 60)
				break;
		}

		if (wakened.load() || time_to_stop)
		{
			wakened.store(false);
			vqarch_ArchiverCopyLoop();
			last_copy_time = time(nullptr);
		}

		if (!time_to_stop)
		{
			const time_t curtime = time(nullptr);
			const int	timeout = kArchiveTimeout - static_cast<int>(curtime - last_copy_time);

			if (timeout <= 0)
				wakened.store(true);
			else
			{
				const int	rc = WaitLatch(&mainloop_latch,
										   WAKE_LATCH_SET | WAKE_TIMEOUT | WAKE_SUPERVISOR_DEATH,
										   timeout * 1000L);

				if (rc & WAKE_TIMEOUT)
					wakened.store(true);
			}
		}
	} while (VqmasterIsAlive() && !time_to_stop);
}

}								/* namespace */

bool
vqarch_is_ready_file(const char *fname)
{
	static const char kNameChars[] = "0123456789ABCDEF.history.backup";
	const size_t len = strlen(fname);

	if (len < 22 || len > 46 || strcmp(fname + len - 6, ".ready") != 0)
		return false;
	for (size_t i = 0; i < len - 6; i++)
		if (strchr(kNameChars, fname[i]) == nullptr)
			return false;
	return true;
}

int
vqarch_start(void)
{
	if (!XLogArchivingActive())
		return 0;

	const time_t curtime = time(nullptr);

	if (static_cast<unsigned>(curtime - last_vqarch_start_time) < kArchiverRestartInterval)
		return 0;
	last_vqarch_start_time = curtime;

	return static_cast<int>(vq_start_child(ChildKind::Archiver));
}

void
VqArchiverMain(int argc, char *argv[])
{
	(void) argc;
	(void) argv;
	IsUnderVqmaster = true;
	MyProcPid = getpid();
	MyStartTime = time(nullptr);
	InitializeLatchSupport();
	InitLatch(&mainloop_latch);

	wqsignal(SIGHUP, ArchSigHupHandler);
	wqsignal(SIGINT, SIG_IGN);
	wqsignal(SIGTERM, ArchSigTermHandler);
	wqsignal(SIGQUIT, vqarch_exit);
	wqsignal(SIGALRM, SIG_IGN);
	wqsignal(SIGPIPE, SIG_IGN);
	wqsignal(SIGUSR1, vqarch_waken);
	wqsignal(SIGUSR2, vqarch_waken_stop);
	for (int signo : {SIGCHLD, SIGTTIN, SIGTTOU, SIGCONT, SIGWINCH})
		wqsignal(signo, SIG_DFL);
	wqsigsetmask(SignalMaskUnblocked);

	init_ps_display("archiver process", "", "", "");

	archiver_main_loop();

	exit(0);
}
