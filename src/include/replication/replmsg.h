/*
 * replmsg.h
 *	  The integers of the streaming messages that the WAL sender and the WAL
 *	  receiver exchange inside CopyData ('w', 'k', 'r', 'h'): big-endian,
 *	  written into and read from message buffers in place.
 */
#ifndef VQ_REPLICATION_REPLMSG_H
#define VQ_REPLICATION_REPLMSG_H

#include "c.h"

static inline void
repl_put_uint64(char *p, uint64 v)
{
	for (int i = 7; i >= 0; i--)
	{
		p[i] = static_cast<char>(v & 0xff);
		v >>= 8;
	}
}

static inline uint64
repl_get_uint64(const char *p)
{
	uint64		v = 0;

	for (int i = 0; i < 8; i++)
		v = (v << 8) | static_cast<unsigned char>(p[i]);
	return v;
}

static inline void
repl_put_uint32(char *p, uint32 v)
{
	for (int i = 3; i >= 0; i--)
	{
		p[i] = static_cast<char>(v & 0xff);
		v >>= 8;
	}
}

#endif /* VQ_REPLICATION_REPLMSG_H */
