/*
 * walwriter.cpp
 *	  The WAL writer process.
 */
#include "vortaq.h"

#include <csignal>

#include "vqmaster/aux_idle.h"
#include "vqmaster/walwriter.h"

/* stand-in [aux-process-mains] until the auxiliary processes */
void
WalWriterMain(void)
{
	aux_process_idle_main("wal writer process", SIGTERM, nullptr);
}
