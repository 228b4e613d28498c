/*
 * miscinit.cpp
 *	  Process identity: the processing mode, the roles the process acts for
 *	  with their security context, the data directory, the data-directory
 *	  lock file and the check of the data files' major version.
 *
 * The lock file "vqmaster.pid" stops two servers from using one data
 * directory.  Its first line (the owner's process id) is read by the
 * control program, so its format is fixed: one item per line, each ending
 * with a newline.
 */
#include "vortaq.h"

#include "catalog/vq_authid.h"
#include "catalog/vq_builtin_oids.h"
#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "port/path.h"
#include "port/vq_process.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/vq_shmem.h"
#include "utils/elog.h"
#include "utils/builtins.h"
#include "utils/custom_variables.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/syscache.h"
#include "vqmaster/vqmaster.h"

#include <cerrno>
#include <libintl.h>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Keeps who this process acts for, where its data lives, and its claim on the data directory. A
// role change runs downwards: setting the session role resets the outer role, which resets the
// current one. SetUserIdAndSecContext and SetUserIdAndContext change the current role alone.
// Data-directory lock file names are relative, so ChangeToDataDir must come before those calls,
// and SetDataDir before that. CreateLockFile records its files in a list that the exit callback
// deletes. The remaining functions check the version of the data files, load preload libraries and
// bind message catalogs.
int32		Mode = PROCESSING_INIT;
// Owned here and allocated in TopMemoryContext; SetDatabasePath frees the old string when it
// replaces it.
char	   *DatabasePath = nullptr;

namespace
{
// The role the process logged in as. Only the two InitializeSessionUserId functions write it, so
// later role switches leave it intact.
Oid			AuthenticatedUserId = InvalidOid;
// Decides in SetSessionAuthorization whether another role may become the session role.
bool		AuthenticatedUserIsSuperuser = false;
Oid			SessionUserId = InvalidOid;
bool		SessionUserIsSuperuser = false;
// The role chosen by SET ROLE, or the session role when none is active.
Oid			OuterUserId = InvalidOid;
// May differ from OuterUserId for a while, when a caller switches roles through
// SetUserIdAndSecContext or SetUserIdAndContext.
Oid			CurrentUserId = InvalidOid;
// A bit mask of SEC_ flags that is saved and restored together with CurrentUserId.
int			SecurityRestrictionContext = 0;
// Tells an explicit SET ROLE from the default, even where both give the same outer role.
bool		SetRoleIsActive = false;

/* Lock files this process created, newest first; deleted at process exit. */
struct LockFile
{
	LockFile   *next;
	// A malloc'd copy owned by the entry; UnlinkLockFiles frees it with free.
	char	   *path;
};
LockFile   *lock_files = nullptr;

// A relative name, resolved against the working directory, which must be the data directory
// whenever this file is opened or deleted.
constexpr const char *kDataDirLockFile = "vqmaster.pid";

/* Longest text of lines 1 to 5 of a lock file. */
constexpr int kLockFileTextMax = 2303;
}

/* ---- Roles and security context ---- */

Oid
GetUserId(void)
{
	return CurrentUserId;
}

// Stays the same while SetUserIdAndSecContext switches the current role.
Oid
GetOuterUserId(void)
{
	return OuterUserId;
}

Oid
GetSessionUserId(void)
{
	return SessionUserId;
}

Oid
GetAuthenticatedUserId(void)
{
	return AuthenticatedUserId;
}

/* The outer role; the current role follows it. */
static void
SetOuterUserId(Oid userid)
{
	OuterUserId = userid;
	CurrentUserId = userid;
}

/* The session role; SET ROLE ends and the outer and current role follow. */
static void
SetSessionUserId(Oid userid, bool is_superuser)
{
	SessionUserId = userid;
	SessionUserIsSuperuser = is_superuser;
	SetRoleIsActive = false;
	SetOuterUserId(userid);
}

// Updates the is_superuser setting that clients and SQL can see. SetSessionUserId and
// SetOuterUserId do not do this, so their callers must.
static void
publish_is_superuser(bool is_superuser)
{
	SetConfigOption("is_superuser", is_superuser ? "on" : "off", VQC_INTERNAL, VQC_S_OVERRIDE);
}

// Saves both values so that a later SetUserIdAndSecContext can put them back as a pair.
void
GetUserIdAndSecContext(Oid *userid, int *sec_context)
{
	*userid = CurrentUserId;
	*sec_context = SecurityRestrictionContext;
}

// Makes no check and raises no error, so it can restore saved values during error cleanup. Both
// values are replaced, so the caller must pass every flag it wants to keep.
void
SetUserIdAndSecContext(Oid userid, int sec_context)
{
	CurrentUserId = userid;
	SecurityRestrictionContext = sec_context;
}

bool
InLocalUserIdChange(void)
{
	return (SecurityRestrictionContext & SEC_LOCAL_USERID_CHANGE) != 0;
}

bool
InSecurityRestrictedOperation(void)
{
	return (SecurityRestrictionContext & SEC_RESTRICTED_OPERATION) != 0;
}

// The narrower form of GetUserIdAndSecContext: it reports just the local-change flag, not the
// whole mask.
void
GetUserIdAndContext(Oid *role, bool *local_change)
{
	*role = CurrentUserId;
	*local_change = InLocalUserIdChange();
}

// Changes one flag and keeps the other bits of the mask, unlike SetUserIdAndSecContext.
void
SetUserIdAndContext(Oid role, bool local_change)
{
	// Tested before anything is assigned, so a refused call leaves role and flags as they were.
	if (InSecurityRestrictedOperation())
		ereport(ERROR,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
				 errmsg("cannot set parameter \"%s\" within security-restricted operation",
						"role")));
	CurrentUserId = role;
	if (local_change)
		SecurityRestrictionContext |= SEC_LOCAL_USERID_CHANGE;
	else
		SecurityRestrictionContext &= ~SEC_LOCAL_USERID_CHANGE;
}

// Looks the role up by name and makes it the authenticated, session, outer and current role at
// once. Each failure is FATAL, since a process without a valid role cannot go on.
void
InitializeSessionUserId(const char *rolename)
{
	HeapTuple	tuple = SearchSysCache(RoleByName, CStringGetDatum(rolename));

	if (tuple == nullptr)
		ereport(FATAL,
				(errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
				 errmsg("role \"%s\" does not exist", rolename)));

	// Points into the cached row, so it may be used only until ReleaseSysCache below.
	const FormData_vq_authid *role = vq_row_fixed_part<FormData_vq_authid>(tuple);
	const Oid	roleid = HeapTupleGetOid(tuple);

	AuthenticatedUserId = roleid;
	AuthenticatedUserIsSuperuser = role->rolsuper;
	SetSessionUserId(roleid, role->rolsuper);
	/* Read by others without a lock: a single aligned word. */
	if (MyProc != nullptr)
		MyProc->roleId = roleid;

	/* Login and connection-limit checks apply only under the supervisor. */
	if (IsUnderVqmaster)
	{
		// A standalone process skips these checks, so a role without login right can still be used
		// there. A negative rolconnlimit means no limit, and superusers are exempt from it.
		if (!role->rolcanlogin)
			ereport(FATAL,
					(errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
					 errmsg("role \"%s\" is not permitted to log in", rolename)));
		/* Counted without a lock: two processes starting at once may both pass. */
		if (role->rolconnlimit >= 0 && !AuthenticatedUserIsSuperuser &&
			CountUserBackends(roleid) > role->rolconnlimit)
			ereport(FATAL,
					(errcode(ERRCODE_TOO_MANY_CONNECTIONS),
					 errmsg("too many connections for role \"%s\"", rolename)));
	}
	ReleaseSysCache(tuple);

	SetConfigOption("session_authorization", rolename, VQC_BACKEND, VQC_S_OVERRIDE);
	publish_is_superuser(AuthenticatedUserIsSuperuser);
}

// A role that does not exist counts as one without the replication right; no error is raised.
bool
has_rolreplication(Oid roleid)
{
	HeapTuple	tuple = SearchSysCache(RoleByOid, ObjectIdGetDatum(roleid));

	if (tuple == nullptr)
		return false;

	// Copied out before the row is released, because the row may not be read afterwards.
	const bool	result = vq_row_fixed_part<FormData_vq_authid>(tuple)->rolreplication;

	ReleaseSysCache(tuple);
	return result;
}

// Returns a palloc'd copy in the current memory context, which outlives the release of the cached
// row. An unknown OID raises an ERROR instead of returning null.
char *
GetUserNameFromId(Oid roleid)
{
	HeapTuple	tuple = SearchSysCache(RoleByOid, ObjectIdGetDatum(roleid));

	if (tuple == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("invalid role OID: %u", roleid)));

	char	   *result = pstrdup(NameStr(vq_row_fixed_part<FormData_vq_authid>(tuple)->rolname));

	ReleaseSysCache(tuple);
	return result;
}

// Takes the bootstrap superuser without a catalog lookup, so it works even when the role catalog
// cannot be read.
void
InitializeSessionUserIdStandalone(void)
{
	AuthenticatedUserId = role_oid::bootstrap_superuser;
	AuthenticatedUserIsSuperuser = true;
	SetSessionUserId(role_oid::bootstrap_superuser, true);
}

// The caller supplies is_superuser for userid; it is stored as given and not looked up here.
void
SetSessionAuthorization(Oid userid, bool is_superuser)
{
	// Tests the login role, not the session role. A superuser who has switched to an ordinary role
	// can therefore switch back, and anyone may return to the role they logged in as.
	if (userid != AuthenticatedUserId && !AuthenticatedUserIsSuperuser)
		ereport(ERROR,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
				 errmsg("permission denied to set session authorization")));
	SetSessionUserId(userid, is_superuser);
	publish_is_superuser(is_superuser);
}

// InvalidOid stands for SET ROLE NONE, so the result can be passed back to SetCurrentRoleId.
Oid
GetCurrentRoleId(void)
{
	return SetRoleIsActive ? OuterUserId : InvalidOid;
}

// With session role 10, setting role 16384 makes the outer and current role 16384. Passing
// InvalidOid afterwards makes both 10 again, and GetCurrentRoleId returns InvalidOid.
void
SetCurrentRoleId(Oid roleid, bool is_superuser)
{
	if (roleid == InvalidOid)
	{
		/* SET ROLE NONE before there is a session role: the settings' first set-up. */
		if (SessionUserId == InvalidOid)
			return;
		// The caller's is_superuser describes no role here, so the session role's own flag
		// replaces it.
		roleid = SessionUserId;
		is_superuser = SessionUserIsSuperuser;
		SetRoleIsActive = false;
	}
	else
		SetRoleIsActive = true;

	SetOuterUserId(roleid);
	publish_is_superuser(is_superuser);
}

/* ---- Directories ---- */

char *
make_absolute_path(const char *path)
{
	// A null path gives a null result, so an unset option can be passed straight through.
	if (path == nullptr)
		return nullptr;

	char	   *result;

	if (is_absolute_path(path))
	{
		// Uses strdup and malloc, not palloc, in both branches, so the caller releases the result
		// with free.
		result = strdup(path);
		if (result == nullptr)
			ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
	}
	else
	{
		size_t		buflen = 1024;
		char	   *buf;

		// getcwd reports a buffer that is too small with ERANGE; the size then doubles from 1024
		// to 2048 and so on. Any other error ends the process.
		for (;;)
		{
			buf = static_cast<char *>(malloc(buflen));
			if (buf == nullptr)
				ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
			if (getcwd(buf, buflen) != nullptr)
				break;
			if (errno == ERANGE)
			{
				free(buf);
				buflen *= 2;
				continue;
			}
			// free may change errno, and the %m in the message needs the value from getcwd.
			const int	save_errno = errno;

			free(buf);
			errno = save_errno;
			ereport(FATAL, (errmsg("could not get current working directory: %m")));
		}

		// The extra 2 covers the slash and the terminating zero: "/srv" and "data" need 4 + 4 + 2
		// = 10 bytes for "/srv/data".
		const size_t len = strlen(buf) + strlen(path) + 2;

		result = static_cast<char *>(malloc(len));
		if (result == nullptr)
		{
			free(buf);
			ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
		}
		vq_snprintf(result, len, "%s/%s", buf, path);
		free(buf);
	}

	canonicalize_path(result);
	return result;
}

void
SetDataDir(const char *dir)
{
	Assert(dir != nullptr);
	// Built before the old value is freed, so dir may point at DataDir itself.
	char	   *newdir = make_absolute_path(dir);

	free(DataDir);
	DataDir = newdir;
}

// Must follow SetDataDir. From here on the relative lock file name refers to the data directory.
void
ChangeToDataDir(void)
{
	Assert(DataDir != nullptr);
	if (chdir(DataDir) < 0)
		ereport(FATAL,
				(errcode_for_file_access(),
				 errmsg("could not change directory to \"%s\": %m", DataDir)));
}

void
SetDatabasePath(const char *path)
{
	// The old string goes first, so path must not point into the current DatabasePath.
	if (DatabasePath != nullptr)
		pfree(DatabasePath);
	DatabasePath = MemoryContextStrdup(TopMemoryContext, path);
}

/* ---- Lock files ---- */

/* At process exit: deletes every lock file this process created. */
static void
UnlinkLockFiles(int code, Datum arg)
{
	(void) code;
	(void) arg;
	while (lock_files != nullptr)
	{
		// Read before the entry is freed. A failed unlink is ignored, so one stubborn file does
		// not keep the others from being deleted.
		LockFile   *next = lock_files->next;

		(void) fd_sys_unlink(lock_files->path);
		free(lock_files->path);
		free(lock_files);
		lock_files = next;
	}
}

/* Removes a half-written lock file and reports the write failure. */
static void
fail_lock_file_write(int fd, const char *filename, int save_errno)
{
	(void) fd_sys_close(fd, filename);
	(void) fd_sys_unlink(filename);
	// A short write may leave errno at 0; a full disk is then the likeliest cause and gives %m
	// something to report.
	errno = save_errno != 0 ? save_errno : ENOSPC;
	ereport(FATAL,
			(errcode_for_file_access(),
			 errmsg("could not write lock file \"%s\": %m", filename)));
}

/*
 * Creates a lock file, or fails when a live process owns it.  report_name
 * is the data directory or the socket file the lock stands for.
 */
static void
CreateLockFile(const char *filename, bool am_supervisor, bool is_data_dir,
			   const char *report_name, const char *socket_dir)
{
	const pid_t my_pid = getpid();
	pid_t		grandparent_pid = 0;
	int			fd = -1;

	/* A lock file naming the process that started us (through vq_ctl) is not another server's. */
	if (const char *envvar = getenv("VQ_GRANDPARENT_PID"))
		grandparent_pid = static_cast<pid_t>(atol(envvar));

	// Each pass either creates the file, fails, or finds a file left by a dead owner, removes it
	// and tries again.
	for (int ntries = 0;; ntries++)
	{
		// O_EXCL makes creation itself the test: of several processes starting together, only one
		// can create the file. The others get EEXIST and go on to examine it.
		fd = fd_sys_open(filename, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
		if (fd >= 0)
			break;

		// Only EEXIST and EACCES lead to a look at the existing file. The limit on ntries ends the
		// loop if files keep appearing and vanishing.
		if ((errno != EEXIST && errno != EACCES) || ntries > 100)
			ereport(FATAL,
					(errcode_for_file_access(),
					 errmsg("could not create lock file \"%s\": %m", filename)));

		fd = fd_sys_open(filename, O_RDONLY | O_CLOEXEC, 0600);
		if (fd < 0)
		{
			if (errno == ENOENT)
				continue;		/* vanished meanwhile: try again */
			ereport(FATAL,
					(errcode_for_file_access(),
					 errmsg("could not open lock file \"%s\": %m", filename)));
		}

		// One byte more than is ever read, which leaves room for the terminating zero added below.
		char		buffer[kLockFileTextMax + 1];
		const ssize_t len = fd_sys_read(fd, buffer, kLockFileTextMax, filename);

		if (len < 0)
		{
			// Closing the file may overwrite errno before %m is formatted.
			const int	save_errno = errno;

			(void) fd_sys_close(fd, filename);
			errno = save_errno;
			ereport(FATAL,
					(errcode_for_file_access(),
					 errmsg("could not read lock file \"%s\": %m", filename)));
		}
		(void) fd_sys_close(fd, filename);

		// The owner creates the file first and writes it afterwards, so an empty file may belong
		// to a server in the middle of starting. It is not removed automatically.
		if (len == 0)
			ereport(FATAL,
					(errcode(ERRCODE_LOCK_FILE_EXISTS),
					 errmsg("lock file \"%s\" is empty", filename),
					 errhint("Either another server is starting, or the lock file is the remnant of a previous server startup crash.")));

		buffer[len] = '\0';
		const long	stored_pid = atol(buffer);
		// A process without supervisor stores its id negated. For "-4711" the process to test is
		// 4711, and the negative sign picks the hint that names vortaq, not vqmaster.
		const pid_t other_pid = static_cast<pid_t>(labs(stored_pid));

		if (other_pid <= 0)
			ereport(FATAL,
					(errmsg("bogus data in lock file \"%s\": \"%s\"", filename, buffer)));

		bool		owner_alive = false;

		// After a reboot, process ids are handed out afresh, so an old file may happen to hold our
		// own id. That does not prove another server.
		if (other_pid != my_pid && other_pid != grandparent_pid)
		{
			// Signal 0 tests for existence and delivers nothing. ESRCH means no such process;
			// EPERM means the process belongs to another user and is not taken for the owner.
			if (vqkill(other_pid, 0) == 0 || (errno != ESRCH && errno != EPERM))
				owner_alive = true;
		}
		else if (other_pid == grandparent_pid && other_pid != my_pid && is_data_dir &&
				 VQSharedMemoryIsInUse(0, 0))
		{
			/*
			 * The process that started us is exempt from the liveness test,
			 * but a server whose shared memory is still in use is alive
			 * whoever started us: its lock file is never taken over.
			 */
			owner_alive = true;
		}

		if (owner_alive)
		{
			const char *hint;

			if (is_data_dir)
				hint = stored_pid < 0
					? gettext_noop("Is another vortaq (PID %d) running in data directory \"%s\"?")
					: gettext_noop("Is another vqmaster (PID %d) running in data directory \"%s\"?");
			else
				hint = stored_pid < 0
					? gettext_noop("Is another vortaq (PID %d) using socket file \"%s\"?")
					: gettext_noop("Is another vqmaster (PID %d) using socket file \"%s\"?");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
			// The format is picked at run time, which is why the warning is switched off around
			// this call. Both %d and %s must appear in this order in all four hints.
			ereport(FATAL,
					(errcode(ERRCODE_LOCK_FILE_EXISTS),
					 errmsg("lock file \"%s\" already exists", filename),
					 errhint(hint, static_cast<int>(other_pid), report_name)));
#pragma GCC diagnostic pop
		}

		/* Line 7 names a shared-memory block; refuse while it is still in use. */
		if (is_data_dir)
		{
			const char *ptr = buffer;

			for (int lineno = 1; lineno < 7 && ptr != nullptr; lineno++)
			{
				ptr = strchr(ptr, '\n');
				if (ptr != nullptr)
					ptr++;
			}
			unsigned long id1;
			unsigned long id2;
			char	   *end;

			if (ptr != nullptr && *ptr >= '0' && *ptr <= '9')
			{
				// Expects two decimal numbers with one space between them, such as "5432001
				// 32768". Any other text is treated as no shared memory recorded.
				id1 = strtoul(ptr, &end, 10);
				if (end != ptr && *end == ' ')
				{
					ptr = end + 1;
					id2 = strtoul(ptr, &end, 10);
					if (end != ptr && VQSharedMemoryIsInUse(id1, id2))
						ereport(FATAL,
								(errcode(ERRCODE_LOCK_FILE_EXISTS),
								 errmsg("pre-existing shared memory block (key %lu, ID %lu) is still in use",
										id1, id2),
								 errhint("If you're sure there are no old server processes still running, remove the shared memory block or just delete the file \"%s\".",
										 filename)));
				}
			}
		}

		// With the old file gone, the loop goes back to the exclusive create, which fails if
		// another process has made a new file meanwhile.
		if (fd_sys_unlink(filename) < 0)
			ereport(FATAL,
					(errcode_for_file_access(),
					 errmsg("could not remove old lock file \"%s\": %m", filename),
					 errhint("The file seems accidentally left over, but it could not be removed. Please remove the file by hand and try again.")));
	}

	char		buffer[kLockFileTextMax + 1];

	vq_snprintf(buffer, sizeof buffer, "%d\n%s\n%ld\n%d\n%s\n",
				static_cast<int>(am_supervisor ? my_pid : -my_pid), DataDir,
				static_cast<long>(static_cast<int32>(MyStartTime)), VqmasterPortNumber,
				socket_dir);
	/* Only the supervisor opens listen sockets; the others leave line 6 empty at once. */
	if (is_data_dir && !am_supervisor)
		strlcat(buffer, "\n", sizeof buffer);

	const size_t len = strlen(buffer);

	// Cleared so that a short write, which sets no errno, can be told from a real error.
	errno = 0;
	if (fd_sys_write(fd, buffer, len, filename) != static_cast<ssize_t>(len))
		fail_lock_file_write(fd, filename, errno);
	// Forces the contents to disk, so that a crash is less likely to leave an empty file that
	// blocks the next start.
	if (vq_fsync(fd, filename) != 0)
		fail_lock_file_write(fd, filename, errno);
	if (fd_sys_close(fd, filename) != 0)
	{
		const int	save_errno = errno;

		(void) fd_sys_unlink(filename);
		errno = save_errno;
		ereport(FATAL,
				(errcode_for_file_access(),
				 errmsg("could not write lock file \"%s\": %m", filename)));
	}

	// Registered just once, with the first lock file, because the callback works through the whole
	// list.
	if (lock_files == nullptr)
		on_proc_exit(UnlinkLockFiles, 0);

	LockFile   *entry = static_cast<LockFile *>(malloc(sizeof(LockFile)));
	// A copy is needed: CreateSocketLockFile passes a buffer on its own stack.
	char	   *path = strdup(filename);

	if (entry == nullptr || path == nullptr)
		ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
	entry->path = path;
	entry->next = lock_files;
	lock_files = entry;
}

void
CreateDataDirLockFile(bool am_supervisor)
{
	CreateLockFile(kDataDirLockFile, am_supervisor, true, DataDir, "");
}

// For socket file "/tmp/x" the lock is "/tmp/x.lock". Such a lock skips both shared-memory tests,
// which apply only to data directories.
void
CreateSocketLockFile(const char *socket_file, bool am_supervisor, const char *socket_dir)
{
	char		lockfile[MAXVQPATH];

	vq_snprintf(lockfile, sizeof lockfile, "%s.lock", socket_file);
	CreateLockFile(lockfile, am_supervisor, false, socket_file, socket_dir);
}

// Refreshes the file times, so that cleaners that delete old files from temporary directories
// leave the socket locks alone. Failures are ignored.
void
TouchSocketLockFiles(void)
{
	for (LockFile *l = lock_files; l != nullptr; l = l->next)
	{
		// The data-directory lock shares the list but does not live in a temporary directory.
		if (strcmp(l->path, kDataDirLockFile) == 0)
			continue;
		(void) fd_sys_utime(l->path);
	}
}

// Replaces line target_line, counted from 1, or appends it if the file ends just before it.
// Failures are only logged, so the server keeps running with the file as it is.
void
AddToDataDirLockFile(int target_line, const char *str)
{
	const int	fd = fd_sys_open(kDataDirLockFile, O_RDWR | O_CLOEXEC, 0);

	if (fd < 0)
	{
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not open file \"%s\": %m", kDataDirLockFile)));
		return;
	}

	char		srcbuffer[8192];
	const ssize_t len = fd_sys_read(fd, srcbuffer, sizeof srcbuffer - 1, kDataDirLockFile);

	if (len < 0)
	{
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not read from file \"%s\": %m", kDataDirLockFile)));
		(void) fd_sys_close(fd, kDataDirLockFile);
		return;
	}
	srcbuffer[len] = '\0';

	/* Find the start of the target line. */
	char	   *srcptr = srcbuffer;

	for (int lineno = 1; lineno < target_line; lineno++)
	{
		char	   *eol = strchr(srcptr, '\n');

		if (eol == nullptr)
		{
			ereport(LOG,
					(errmsg("incomplete data in \"%s\": found only %d newlines while trying to add line %d",
							kDataDirLockFile, lineno - 1, target_line)));
			(void) fd_sys_close(fd, kDataDirLockFile);
			return;
		}
		srcptr = eol + 1;
	}

	char		destbuffer[8192 + MAXVQPATH];
	const size_t before = static_cast<size_t>(srcptr - srcbuffer);

	memcpy(destbuffer, srcbuffer, before);
	vq_snprintf(destbuffer + before, sizeof destbuffer - before, "%s\n", str);

	/* Keep the lines after the replaced one. */
	if (const char *eol = strchr(srcptr, '\n'))
		strlcat(destbuffer, eol + 1, sizeof destbuffer);

	/*
	 * One write, so readers see the whole change at once; then cut the file
	 * to the new length, so that a shorter text leaves no stale bytes of the
	 * old one behind the last line.
	 */
	const size_t newlen = strlen(destbuffer);

	errno = 0;
	// The read moved the file position to the end, so it goes back to 0 before writing. Truncation
	// comes last, so the old text is not cut off before the new one is in place.
	if (fd_sys_lseek(fd, 0, SEEK_SET, kDataDirLockFile) != 0 ||
		fd_sys_write(fd, destbuffer, newlen, kDataDirLockFile) != static_cast<ssize_t>(newlen) ||
		fd_sys_ftruncate(fd, static_cast<off_t>(newlen), kDataDirLockFile) != 0)
	{
		if (errno == 0)
			errno = ENOSPC;
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not write to file \"%s\": %m", kDataDirLockFile)));
		(void) fd_sys_close(fd, kDataDirLockFile);
		return;
	}
	if (vq_fsync(fd, kDataDirLockFile) != 0)
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not write to file \"%s\": %m", kDataDirLockFile)));
	if (fd_sys_close(fd, kDataDirLockFile) != 0)
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not write to file \"%s\": %m", kDataDirLockFile)));
}

// Returns false only if the file is gone or names another process. Other open or read errors are
// logged and count as true, so a passing fault does not look like a lost lock.
bool
RecheckDataDirLockFile(void)
{
	const int	fd = fd_sys_open(kDataDirLockFile, O_RDWR | O_CLOEXEC, 0);

	if (fd < 0)
	{
		if (errno == ENOENT || errno == ENOTDIR)
		{
			ereport(LOG,
					(errcode_for_file_access(),
					 errmsg("could not open file \"%s\": %m", kDataDirLockFile)));
			return false;
		}
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not open file \"%s\": %m; continuing anyway", kDataDirLockFile)));
		return true;
	}

	char		buffer[kLockFileTextMax + 1];
	const ssize_t len = fd_sys_read(fd, buffer, kLockFileTextMax, kDataDirLockFile);

	if (len < 0)
	{
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not read from file \"%s\": %m", kDataDirLockFile)));
		(void) fd_sys_close(fd, kDataDirLockFile);
		return true;
	}
	(void) fd_sys_close(fd, kDataDirLockFile);
	buffer[len] = '\0';

	// An empty file gives 0 and therefore a mismatch. The comparison expects the positive id that
	// a supervisor writes; a negated one does not match.
	const long	file_pid = atol(buffer);

	if (file_pid == getpid())
		return true;
	ereport(LOG,
			(errmsg("lock file \"%s\" contains wrong PID: %ld instead of %ld",
					kDataDirLockFile, file_pid, static_cast<long>(getpid()))));
	return false;
}

/* ---- Version of the data files ---- */

void
ValidateVqVersion(const char *path)
{
	char		full_path[MAXVQPATH];
	long		my_major = 0;
	long		my_minor = 0;
	long		file_major;
	long		file_minor;
	char	   *endptr;

	/* This server's major version: the first two numbers of its version text. */
	my_major = strtol(VQ_VERSION, &endptr, 10);
	// The second strtol stops at the first character that is not a digit, so a text like "9.4.1"
	// or "9.4beta" gives 9 and 4.
	if (*endptr == '.')
		my_minor = strtol(endptr + 1, nullptr, 10);

	vq_snprintf(full_path, sizeof full_path, "%s/VQ_VERSION", path);

	// Opened through AllocateFile, so it must be closed with FreeFile and not fclose.
	FILE	   *file = AllocateFile(full_path, "r");

	if (file == nullptr)
	{
		if (errno == ENOENT)
			ereport(FATAL,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("\"%s\" is not a valid data directory", path),
					 errdetail("File \"%s\" is missing.", full_path)));
		ereport(FATAL,
				(errcode_for_file_access(),
				 errmsg("could not open file \"%s\": %m", full_path)));
	}

	/* Read "%ld.%ld": two decimal numbers around one point. */
	char		text[64];
	const size_t n = fread(text, 1, sizeof text - 1, file);

	text[n] = '\0';
	FreeFile(file);

	const char *p = text;
	bool		valid = false;

	while (*p == ' ' || *p == '\t' || *p == '\n')
		p++;
	// strtol reports overflow only through errno, so it must be 0 beforehand.
	errno = 0;
	file_major = strtol(p, &endptr, 10);
	if (endptr != p && *endptr == '.' && errno == 0)
	{
		p = endptr + 1;
		file_minor = strtol(p, &endptr, 10);
		// strtol itself would accept a sign or a leading space. The tests on *p refuse "9.-4" and
		// "9. 4", and the endptr test refuses "9.", which has no second number.
		valid = endptr != p && errno == 0 && *p != '-' && *p != '+' && *p != ' ';
	}
	if (!valid)
		ereport(FATAL,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("\"%s\" is not a valid data directory", path),
				 errdetail("File \"%s\" does not contain valid data.", full_path),
				 errhint("You might need to vq_mkcluster.")));

	// Both numbers must match exactly; an older data directory is refused just like a newer one.
	if (my_major != file_major || my_minor != file_minor)
		ereport(FATAL,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("database files are incompatible with server"),
				 errdetail("The data directory was initialized by Vortaq version %ld.%ld, which is not compatible with this version %s.",
						   file_major, file_minor, VQ_VERSION)));
}

/* ---- Preload libraries ---- */

/*
 * Loads the libraries of a comma-separated setting.  The local list is
 * restricted to the plug-in directory: a bare name is looked for there.
 */
static void
load_libraries(const char *libraries, const char *gucname, bool restricted)
{
	if (libraries == nullptr || libraries[0] == '\0')
		return;

	char	   *rawstring = pstrdup(libraries);
	List	   *elemlist = NIL;

	// A syntax error is only logged and nothing from the list is loaded; start-up goes on.
	if (!SplitIdentifierString(rawstring, ',', &elemlist))
	{
		ereport(LOG,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("invalid list syntax in parameter \"%s\"", gucname)));
		pfree(rawstring);
		return;
	}

	for (ListElement *l = list_head(elemlist); l != nullptr; l = lnext(l))
	{
		// A private copy, because canonicalize_path edits the string in place and the name may be
		// replaced below.
		char	   *filename = pstrdup(static_cast<const char *>(lfirst(l)));

		canonicalize_path(filename);
		// A bare name such as "tool" becomes "$libdir/plugins/tool". A name with a directory
		// separator stays as it is, and load_file gets the restricted flag to judge it.
		if (restricted && first_dir_separator(filename) == nullptr)
		{
			const size_t len = strlen("$libdir/plugins/") + strlen(filename) + 1;
			char	   *expanded = static_cast<char *>(palloc(len));

			vq_snprintf(expanded, len, "$libdir/plugins/%s", filename);
			pfree(filename);
			filename = expanded;
		}
		load_file(filename, restricted);
		/* A child loading the supervisor's list again says so quietly. */
		ereport(IsUnderVqmaster && !restricted ? DEBUG2 : LOG,
				(errmsg("loaded library \"%s\"", filename)));
		pfree(filename);
	}
	pfree(rawstring);
}

void
process_shared_preload_libraries(void)
{
	// Set around the load, so that code run by a library while it loads can tell it is being
	// preloaded.
	process_shared_preload_libraries_in_progress = true;
	load_libraries(shared_preload_libraries_string, "shared_preload_libraries", false);
	process_shared_preload_libraries_in_progress = false;
}

void
process_local_preload_libraries(void)
{
	load_libraries(local_preload_libraries_string, "local_preload_libraries", true);
}

/* ---- Message catalogs of plug-ins ---- */

void
vq_bindtextdomain(const char *domain)
{
	// The locale directory is derived from the path of the executable. Until that path is known,
	// the domain stays unbound.
	if (my_exec_path[0] == '\0')
		return;

	char		locale_path[MAXVQPATH];

	get_locale_path(my_exec_path, locale_path);
	bindtextdomain(domain, locale_path);
	vq_bind_textdomain_codeset(domain);
}
