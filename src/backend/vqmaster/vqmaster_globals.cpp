/*
 * vqmaster_globals.cpp
 *	  State that the supervisor side sets for a session process and that the
 *	  rest of the server reads.
 */
#include "vortaq.h"

#include "utils/timestamp.h"
#include "vqmaster/vqmaster.h"

/* stand-in [client-auth-in-progress] until authentication */
bool		ClientAuthInProgress = false;

TimestampTz supervisor_start_time = 0;
