/*
 * mac.h
 *	  The Ethernet hardware address type macaddr.
 */
#ifndef VQ_UTILS_MAC_H
#define VQ_UTILS_MAC_H

#include "c.h"

/* Six bytes in transmission order; the first is the most significant. */
struct macaddr
{
	unsigned char a;
	unsigned char b;
	unsigned char c;
	unsigned char d;
	unsigned char e;
	unsigned char f;
};

static_assert(sizeof(macaddr) == 6);

#endif							/* VQ_UTILS_MAC_H */
