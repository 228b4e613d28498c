/*
 * init_pending_services.cpp
 *	  The start-up flags of subsystems without a file of their own yet (see
 *	  utils/init_pending_services.h).
 */
#include "vortaq.h"

#include "utils/init_pending_services.h"

bool		am_walsender = false;
