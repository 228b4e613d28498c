/*
 * vq_dirmod.h
 *	  Renaming, removing and linking files, listing and removing directory
 *	  trees: what the routines guarantee.
 *
 * Links to directories (tablespaces under "vq_tblspc") are symbolic links.
 *
 * Guarantees:
 *	- vqrename replaces an existing target atomically.
 *	- No routine here waits and retries: on this system an open file can be
 *	  renamed and deleted, so a failure is final and returned at once.
 *	- rmtree never follows a symbolic link: a link inside the tree is
 *	  removed itself, and what it points to stays untouched.
 * The listing and tree removal report each problem as a WARNING (through
 * port/vq_report.h) and carry on; their result says whether anything was
 * left behind.
 */
#ifndef VQ_PORT_VQ_DIRMOD_H
#define VQ_PORT_VQ_DIRMOD_H

#include "c.h"

#include <sys/types.h>

/* 0, or -1 with errno. */
extern int	vqrename(const char *from, const char *to);
extern int	vqunlink(const char *path);

/* Creates the link `newpath` to the directory `oldpath`: 0, or -1 with errno. */
extern int	vqsymlink(const char *oldpath, const char *newpath);

/*
 * The target of the link `path` into buf (not terminated when it fills
 * it): its length, or -1 with errno (EINVAL when `path` is no link).
 * A result of `size` or more means the target did not fit.
 */
extern int	vqreadlink(const char *path, char *buf, size_t size);

/* True when `path` itself is a symbolic link. */
extern bool vqwin32_is_junction(const char *path);

#endif /* VQ_PORT_VQ_DIRMOD_H */
