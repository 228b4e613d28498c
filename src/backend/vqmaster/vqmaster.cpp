/*
 * vqmaster.cpp
 *	  The supervisor, and the entry of the child processes it starts.
 *
 * The program entry hands the process to VqmasterMain when no other mode
 * was asked for, and to SubVqmasterMain when the first argument begins
 * with "--fork".  Neither mode exists yet: both say so and end the process
 * with a failure status, so that nobody mistakes a start for a running
 * server.
 */
#include "vortaq.h"

#include "vqmaster/vqmaster.h"

void
VqmasterMain(int argc, char *argv[])
{
	ereport(FATAL,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("server mode is not available yet")));
}

void
SubVqmasterMain(int argc, char *argv[])
{
	ereport(FATAL,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("child processes of the supervisor are not available yet")));
}
