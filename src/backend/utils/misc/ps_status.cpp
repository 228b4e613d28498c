/*
 * ps_status.cpp
 *	  The process title.
 *
 * The program entry saves the argument vector here first thing; setting a
 * title (which only processes started by the supervisor do) comes with the
 * supervisor.  Until then the activity is always empty.
 */
#include "vortaq.h"

#include "utils/ps_status.h"

/* The program's arguments, as saved at start. */
static int	save_argc;
static char **save_argv;

/* The activity text shown after the title's fixed prefix. */
static char ps_activity[256];

char **
save_ps_display_args(int argc, char **argv)
{
	save_argc = argc;
	save_argv = argv;
	return argv;
}

const char *
get_ps_display(int *displen)
{
	*displen = static_cast<int>(strlen(ps_activity));
	return ps_activity;
}
