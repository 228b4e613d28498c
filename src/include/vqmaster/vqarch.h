/*
 * vqarch.h
 *	  The WAL archiver: it runs archive_command for each WAL file the WAL
 *	  layer marked ready ("vq_xlog/archive_status/<file>.ready") and marks
 *	  the file done when the command succeeded.
 */
#ifndef VQ_VQMASTER_VQARCH_H
#define VQ_VQMASTER_VQARCH_H

#include "c.h"

/*
 * In the supervisor: starts the archiver when archiving is active and the
 * last start is at least 10 s ago; its process id, or 0.
 */
extern int	vqarch_start(void);

/* Main routine of the archiver ("--forkarch"); never returns. */
vq_attribute_noreturn extern void VqArchiverMain(int argc, char *argv[]);

/*
 * Whether `fname`, an entry of the status directory, is a ready file: 22 to
 * 46 characters ending in ".ready", the WAL file name before it made of
 * hexadecimal digits in upper case and the letters of "history" and
 * "backup".
 */
extern bool vqarch_is_ready_file(const char *fname);

#endif /* VQ_VQMASTER_VQARCH_H */
