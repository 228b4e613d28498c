/*
 * bgwriter.cpp
 *	  The background writer process.
 */
#include "vortaq.h"

#include <csignal>

#include "vqmaster/aux_idle.h"
#include "vqmaster/bgwriter.h"

/* stand-in [aux-process-mains] until the auxiliary processes */
void
BackgroundWriterMain(void)
{
	aux_process_idle_main("writer process", SIGTERM, nullptr);
}
