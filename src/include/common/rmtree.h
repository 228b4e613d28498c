/*
 * rmtree.h
 *	  Listing the names in a directory and removing a directory tree.
 *
 * The names are allocated in the current memory context (a client program's
 * palloc is its own); problems are reported as WARNINGs through
 * port/vq_report.h and the work goes on.  rmtree never follows a symbolic
 * link: it removes the link and leaves what it points to alone.
 */
#ifndef VQ_COMMON_RMTREE_H
#define VQ_COMMON_RMTREE_H

#include "c.h"

/* The names other than "." and "..", in the order the system gives them, ending in none. */
extern char **vqfnames(const char *path);

/* Frees every name and the list. */
extern void vqfnames_cleanup(char **filenames);

/* Removes everything under `path`, and `path` too when asked; true when nothing is left behind. */
extern bool rmtree(const char *path, bool rmtopdir);

#endif /* VQ_COMMON_RMTREE_H */
