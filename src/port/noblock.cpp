/*
 * noblock.cpp
 *	  Switching a socket between blocking and non-blocking mode.
 *
 * The supervisor sends its last words to a client it could not serve on a
 * non-blocking socket, and the debugger plug-in switches its sockets both
 * ways.  The mode is the descriptor's O_NONBLOCK status flag; the other
 * status flags are kept.
 */
#include "c.h"

#include <fcntl.h>

#include "port/vq_inet.h"

namespace
{

bool
set_nonblocking_flag(int sock, bool nonblocking)
{
	int			flags = fcntl(sock, F_GETFL);

	if (flags < 0)
		return false;
	flags = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
	return fcntl(sock, F_SETFL, flags) != -1;
}

}	/* namespace */

bool
vq_set_noblock(int sock)
{
	return set_nonblocking_flag(sock, true);
}

bool
vq_set_block(int sock)
{
	return set_nonblocking_flag(sock, false);
}
