/*
 * env.cpp
 *	  Environment changes of the portability library.
 *
 * The program entry removes LC_ALL this way, so that the per-category
 * locale variables it exported are the ones child programs see.
 */
#include "c.h"

#include "port/vq_env.h"

#include <string>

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

int
vqwin32_putenv(const char *text)
{
	const char *eq = strchr(text, '=');

	if (eq == nullptr || eq == text)
	{
		errno = EINVAL;
		return -1;
	}
	if (eq[1] == '\0')
	{
		/* "NAME=" removes the variable, as it does for the other platform's runtime. */
		std::string name(text, eq - text);

		return unsetenv(name.c_str());
	}
	return putenv(const_cast<char *>(text));
}
