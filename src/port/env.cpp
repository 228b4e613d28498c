/*
 * env.cpp
 *	  Environment changes of the portability library.
 *
 * The program entry removes LC_ALL this way, so that the per-category
 * locale variables it exported are the ones child programs see.
 */
#include "c.h"

#include "port/vq_env.h"

void
vqwin32_unsetenv(const char *name)
{
	/*
	 * A real removal: a variable set to the empty string would still be
	 * "set" for programs that test for its presence.  unsetenv fails only
	 * for an invalid name, which then cannot be in the environment.
	 */
	(void) unsetenv(name);
}
