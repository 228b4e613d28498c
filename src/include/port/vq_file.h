/*
 * vq_file.h
 *	  Opening files, file status, and directory creation and tests: what
 *	  the routines guarantee.
 *
 * vqwin32_open takes the native open(2) flags (O_RDONLY, O_CREAT, O_DSYNC
 * for write-through, O_DIRECT for bypassing the page cache, whose callers
 * align buffers and offsets to 4096 bytes) plus the access hints below.
 *
 * Guarantees:
 *	- Every descriptor opened here is close-on-exec: a child process gets a
 *	  file only when it is handed over on purpose (port/vq_child.h).
 *	- Another process may rename or delete a file while it is open (the
 *	  POSIX semantics), so no open ever waits for a sharing conflict.
 *	- Sizes are the full 64-bit off_t.
 * Directory scans are the C library's opendir/readdir/closedir (they
 * return "." and ".." too, and readdir leaves errno 0 at the end).
 */
#ifndef VQ_PORT_VQ_FILE_H
#define VQ_PORT_VQ_FILE_H

#include "c.h"

#include <fcntl.h>
#include <sys/stat.h>

/* Access hints beside the native flags. */
#define VQ_O_RANDOM 0x10000000		/* random access: no read-ahead */
#define VQ_O_SEQUENTIAL 0x20000000	/* sequential scan: more read-ahead */
#define VQ_O_SHORT_LIVED 0x40000000 /* hint to keep the data in memory; none here */

/* Text and binary mode are one here. */
#define VQ_BINARY 0

/*
 * Opens a file like open(2), close-on-exec, and applies the access hints.
 * Returns the descriptor, or -1 with errno.  An unknown flag bit is a
 * programming error (assertion).
 */
extern int	vqwin32_open(const char *path, int flags, mode_t mode = 0600);

/*
 * Opens a stream: "r" reads, "w" writes (creating or truncating), "a"
 * appends (creating); a '+' after the letter ("r+", "rb+", "a+") reads and
 * writes; 'b' and 't' change nothing.  Close-on-exec.  None with errno on
 * failure (EINVAL for a mode that starts with another letter).
 */
extern FILE *vqwin32_fopen(const char *path, const char *mode);

/* stat(2): the size is always the current one. */
extern int	vqwin32_safestat(const char *path, struct stat *buf);

/* 0 the directory does not exist, 1 it is empty, 4 it is not, -1 trouble (errno). */
extern int	vq_check_dir(const char *dir);

/*
 * Creates the directory `path` and every missing parent; `path` uses '/'
 * and is cut while working.  Parents get mode 0777 (less the umask, but at
 * least owner write and execute), the last one `omode`.  On failure the
 * path stays cut after the component that failed.  0, or -1 with errno.
 */
extern int	vq_mkdir_p(char *path, int omode);

#endif /* VQ_PORT_VQ_FILE_H */
