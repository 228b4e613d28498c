/*
 * localbuf.cpp
 *	  Local buffers of temporary tables.  For now only their count, which
 *	  stays 0 until temporary tables exist.
 */
#include "vortaq.h"

#include "storage/bufmgr.h"

int			NLocBuffer = 0;
