/*
 * wqcomm.h
 *	  Definitions of the client/server protocol shared by the server and the
 *	  client library: protocol version numbers and socket addresses.
 *
 * A protocol version is one 32-bit number with the major version in the
 * high 16 bits and the minor version in the low 16 bits.  Everything that
 * differs between protocol versions tests the major number.
 */
#ifndef VQ_LIBWQ_WQCOMM_H
#define VQ_LIBWQ_WQCOMM_H

#include "c.h"

#include <sys/socket.h>

typedef uint32 ProtocolVersion;

#define VQ_PROTOCOL(major, minor) ((ProtocolVersion) (((major) << 16) | (minor)))
#define VQ_PROTOCOL_MAJOR(v) ((v) >> 16)
#define VQ_PROTOCOL_MINOR(v) ((v) & 0x0000ffff)

/* Oldest and newest protocol versions the server speaks. */
#define VQ_PROTOCOL_EARLIEST VQ_PROTOCOL(1, 0)
#define VQ_PROTOCOL_LATEST VQ_PROTOCOL(3, 0)

/* A socket address with its length, as accept(2) and getsockname(2) fill it. */
struct SockAddr
{
	struct sockaddr_storage addr;
	int32		salen;
};
static_assert(sizeof(struct sockaddr_storage) == 128, "address storage is 128 bytes");

#endif /* VQ_LIBWQ_WQCOMM_H */
