/*
 * ping.h
 *	  The process killer: lists or terminates the processes of one installed
 *	  server product, those whose executable lies under its installation
 *	  directory.
 *
 * The whole program is ping_main, over a process facility and an
 * environment lookup passed in, so that tests can run it on a fake table
 * of processes; the program's own main passes the real ones.
 */
#ifndef VQ_PING_H
#define VQ_PING_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class Processes;

/* Exit status of a usage error, a missing installation and a failed enumeration (-1 of the program). */
constexpr int kPingFailure = 255;

/*
 * Runs the program on args (argv without the program name), writing its
 * lines to out; lookup reads an environment variable (null when unset).
 * Returns the exit status.
 */
extern int	ping_main(const std::vector<std::string> &args, Processes &processes,
					  const std::function<const char *(const char *)> &lookup, FILE *out);

#endif							/* VQ_PING_H */
