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

#endif /* VQ_BOOTSTRAP_BOOTSTRAP_H */
