/*
 * md5.h
 *	  The MD5 digest (RFC 1321) as lower-case hexadecimal text.
 */
#ifndef VQ_LIBWQ_MD5_H
#define VQ_LIBWQ_MD5_H

#include "c.h"

/*
 * Writes the 32 hexadecimal characters of the digest of len bytes and a
 * terminator into hexsum (33 bytes); false when memory was not available.
 */
extern bool vq_md5_hash(const void *buff, size_t len, char *hexsum);

#endif							/* VQ_LIBWQ_MD5_H */
