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

/*
 * Sets the variable of `text` ("NAME=value"), which must stay valid while it
 * is set (the environment keeps the pointer); an empty value removes the
 * variable.  0, or -1 (with errno EINVAL when there is no '=').
 */
extern int	vqwin32_putenv(const char *text);

/* Removes the variable from the environment; nothing happens when it is unset. */
extern void vqwin32_unsetenv(const char *name);

#endif /* VQ_PORT_VQ_ENV_H */
