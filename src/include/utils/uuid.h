/*
 * uuid.h
 *	  The 16-byte universally unique identifier type uuid.
 */
#ifndef VQ_UTILS_UUID_H
#define VQ_UTILS_UUID_H

#include "c.h"

#define VQ_UUID_LEN 16

/* The bytes in the order written; no length word. */
struct VqUuid
{
	unsigned char data[VQ_UUID_LEN];
};

#endif							/* VQ_UTILS_UUID_H */
