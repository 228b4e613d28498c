/*
 * vq_locale.cpp
 *	  Permanent changes of the server's process locale.
 *
 * Collation and character classes are fixed for the life of a process (at
 * start, and by a session once it knows its database), and the remaining
 * categories are set at start.  Each change is exported to the environment
 * as well, so that programs the server starts see the same locale.
 */
#include "vortaq.h"

#include "utils/vq_locale.h"

const char *
vq_perm_setlocale(int category, const char *locale)
{
	const char *envvar;

	switch (category)
	{
		case LC_COLLATE:
			envvar = "LC_COLLATE";
			break;
		case LC_CTYPE:
			envvar = "LC_CTYPE";
			break;
		case LC_MESSAGES:
			envvar = "LC_MESSAGES";
			break;
		case LC_MONETARY:
			envvar = "LC_MONETARY";
			break;
		case LC_NUMERIC:
			envvar = "LC_NUMERIC";
			break;
		case LC_TIME:
			envvar = "LC_TIME";
			break;
		default:
			elog(FATAL, "unrecognized LC category: %d", category);
	}

	const char *result = setlocale(category, locale);

	if (result == nullptr)
		return nullptr;

	/*
	 * setenv copies the name.  Failing to export is no reason to refuse the
	 * locale, which is in force already; it only runs out of memory.
	 */
	(void) setenv(envvar, result, 1);
	return result;
}
