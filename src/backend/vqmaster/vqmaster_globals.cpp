/*
 * vqmaster_globals.cpp
 *	  State that the supervisor side sets for a session process and that the
 *	  rest of the server reads.
 */
#include "vortaq.h"

#include "vqmaster/vqmaster.h"

bool		ClientAuthInProgress = false;

int64		VqmasterStartTime = 0;
