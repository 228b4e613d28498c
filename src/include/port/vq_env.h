/*
 * vq_env.h
 *	  Changes to the process environment that child programs inherit.
 *
 * The environment is process-wide and unguarded: only the main thread
 * changes it, and only at start-up or between commands.
 */
#ifndef VQ_PORT_VQ_ENV_H
#define VQ_PORT_VQ_ENV_H

#include "c.h"

/* Removes the variable from the environment; nothing happens when it is unset. */
extern void vqwin32_unsetenv(const char *name);

#endif /* VQ_PORT_VQ_ENV_H */
