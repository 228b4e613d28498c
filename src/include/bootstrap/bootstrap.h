/*
 * bootstrap.h
 *	  Bootstrap mode and the auxiliary processes.
 */
#ifndef VQ_BOOTSTRAP_BOOTSTRAP_H
#define VQ_BOOTSTRAP_BOOTSTRAP_H

#include "c.h"

/*
 * Entry of bootstrap mode ("--boot" as the first argument) and of the
 * auxiliary processes: parses the options, initialises the process and
 * runs the mode chosen by "-x" (bootstrap reads its commands from standard
 * input).  Ends the process; never returns.
 */
vq_attribute_noreturn extern void AuxiliaryProcessMain(int argc, char *argv[]);

/* Which auxiliary process this is ("-x"). */
enum AuxProcType : int32
{
	NotAnAuxProcess = -1,
	CheckerProcess = 0,
	BootstrapProcess,
	StartupProcess,
	BgWriterProcess,
	CheckpointerProcess,
	WalWriterProcess,
	WalReceiverProcess,
};

extern AuxProcType MyAuxProcType;

#define AmStartupProcess() (MyAuxProcType == StartupProcess)
#define AmCheckpointerProcess() (MyAuxProcType == CheckpointerProcess)

#endif /* VQ_BOOTSTRAP_BOOTSTRAP_H */
