/*
 * fd.h
 *	  Files opened by server code.
 *
 * Virtual file descriptors (File) let a process use more files than the
 * operating system lets it hold at once: the least recently used one is
 * closed, remembering its position, and reopened on its next use.  Streams,
 * pipes, directory scans and transient descriptors (the allocated
 * descriptors) are tracked per subtransaction and count against the same
 * budget, max_safe_fds.  The durable routines flush files and directories
 * so that a change survives an operating-system crash; the start-up sweep
 * removes leftover temporary files.
 *
 * Openers return -1 or null with errno set; the caller words the error.
 * Every descriptor is opened close-on-exec.  Paths are relative to the
 * data directory (the working directory of a server process).
 */
#ifndef VQ_STORAGE_FD_H
#define VQ_STORAGE_FD_H

#include "c.h"

#include <dirent.h>
#include <sys/types.h>

typedef int File;

/* The temporary-file directory and the prefix of every temporary file. */
#define VQ_TEMP_FILES_DIR "vqsql_tmp"
#define VQ_TEMP_FILE_PREFIX "vqsql_tmp"

/* Descriptors this layer may hold at once (32 until set_max_safe_fds). */
extern int	max_safe_fds;

/* Virtual files. */
extern File PathNameOpenFile(const char *fileName, int fileFlags, int fileMode);
extern File OpenTemporaryFile(bool interXact);
extern void FileClose(File file);
extern int	FilePrefetch(File file, off_t offset, int amount);
extern int	FileRead(File file, char *buffer, int amount);
extern int	FileWrite(File file, const char *buffer, int amount);
extern int	FileSync(File file);
extern off_t FileSeek(File file, off_t offset, int whence);
extern int	FileTruncate(File file, off_t offset);
extern char *FilePathName(File file);

/* Operations on the whole set. */
extern void InitFileAccess(void);
extern void set_max_safe_fds(void);
extern void closeAllVfds(void);
extern int	BasicOpenFile(const char *fileName, int fileFlags, int fileMode);

/* Temporary tablespaces of the current transaction. */
extern void SetTempTablespaces(Oid *tableSpaces, int numSpaces);
extern bool TempTablespacesAreSet(void);
extern Oid	GetNextTempTableSpace(void);

/* Allocated descriptors. */
extern FILE *AllocateFile(const char *name, const char *mode);
extern int	FreeFile(FILE *file);
/* fflush of a stream of AllocateFile: hands what it buffers to the file (EOF and errno on failure). */
extern int	FlushFile(FILE *file);
extern FILE *OpenPipeStream(const char *command, const char *mode);
extern int	ClosePipeStream(FILE *file);
extern DIR *AllocateDir(const char *dirname);
extern struct dirent *ReadDir(DIR *dir, const char *dirname);
extern struct dirent *ReadDirExtended(DIR *dir, const char *dirname, int elevel);
extern int	FreeDir(DIR *dir);
extern int	OpenTransientFile(const char *fileName, int fileFlags, int fileMode);
extern int	CloseTransientFile(int fd);

/* Transaction and process ends. */
extern void AtEOXact_Files(void);
extern void AtEOSubXact_Files(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);

/*
 * Flushing.  path names the file for the fault seam (storage/fd_fault.h),
 * so that a test can fail the sync of one file alone; callers that know
 * the path pass it.
 */
extern int	vq_fsync(int fd, const char *path = nullptr);
extern int	vq_fsync_no_writethrough(int fd, const char *path = nullptr);
extern int	vq_fsync_writethrough(int fd, const char *path = nullptr);
extern int	vq_fdatasync(int fd, const char *path = nullptr);
extern int	vq_flush_data(int fd, off_t offset, off_t amount);
extern void fsync_fname(const char *fname, bool isdir);
extern int	fsync_fname_ext(const char *fname, bool isdir, bool ignore_perm, int elevel);
extern int	durable_rename(const char *oldfile, const char *newfile, int elevel);
extern int	durable_link_or_rename(const char *oldfile, const char *newfile, int elevel);
extern int	FsyncParentDirectory(const char *path, int elevel);
extern void SyncDataDirectory(void);

/* Start-up sweep of leftover temporary files. */
extern void RemoveVqTempFiles(void);
extern bool IsTempRelationFileName(const char *name);

/* Counters, for tests and statistics. */
extern uint64 fd_temp_files_total_bytes(void);
extern int	fd_open_vfd_count(void);
extern int	fd_allocated_desc_count(void);
extern int	fd_max_allocated_descs(void);

/* A virtual file descriptor. */
typedef int File;

/* Closes the file (deleting it when temporary) and forgets it from CurrentResourceOwner. */
extern void FileClose(File file);

#endif /* VQ_STORAGE_FD_H */
