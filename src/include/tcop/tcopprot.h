/*
 * tcopprot.h
 *	  The per-connection command loop and its process state.
 */
#ifndef VQ_TCOPPROT_H
#define VQ_TCOPPROT_H

#include "c.h"

/* Text of the statement being executed; null when idle. */
extern const char *debug_query_string;

/* The command loop of a session (and of single-user mode); never returns. */
vq_attribute_noreturn extern void VortaqMain(int argc, char *argv[], const char *dbname,
											 const char *username);

#endif /* VQ_TCOPPROT_H */
