/*
 * server_params.cpp
 *	  What the terminal reads from the server's reported parameters.
 */
#include "c.h"

#include "scanner.h"
#include "settings.h"

#include "libwq.h"

#include <cstring>

static bool
parameter_is_on(const char *name)
{
	const char *value;

	if (!terminal_settings.connection)
		return false;
	value = WQparameterStatus(terminal_settings.connection, name);
	return value && strcmp(value, "on") == 0;
}

bool
standard_strings_on(void)
{
	return parameter_is_on("standard_conforming_strings");
}
