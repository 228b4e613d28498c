/*
 * vqmaster.h
 *	  The supervisor process and the state it hands to its children.
 */
#ifndef VQ_VQMASTER_VQMASTER_H
#define VQ_VQMASTER_VQMASTER_H

#include "c.h"

/*
 * True while a session is authenticating its client; meanwhile only reports
 * of level ERROR and above reach the client, so that nothing is told to a
 * client that has not proved who it is.
 */
extern bool ClientAuthInProgress;

/*
 * The supervisor: parses the server options, loads the configuration,
 * locks the data directory, opens the listen sockets, creates shared
 * memory and runs the server loop.  Ends the process with its exit status.
 */
vq_attribute_noreturn extern void VqmasterMain(int argc, char *argv[]);

/*
 * Entry of a child process of a running supervisor, chosen by a first
 * argument that begins with "--fork"; never returns.
 */
vq_attribute_noreturn extern void SubVqmasterMain(int argc, char *argv[]);

/*
 * Starts a child of the supervisor that has no client connection: argv[0]
 * "vortaq", argv[1] the "--fork..." role, argv[2] the place of the
 * parameter block's handle, then the role's own arguments.  Returns the
 * child's process id, or -1 with errno set.
 */
extern int	vqmaster_forkexec(int argc, char *argv[]);

#endif /* VQ_VQMASTER_VQMASTER_H */
