/*
 * vq_strtol32.h
 *	  32-bit forms of strtol and strtoul, the same on every platform
 *	  whatever the width of long.
 *
 * Both read like the C library routines (leading white space, one
 * optional sign, the base prefixes of the base given) and report range
 * errors through errno.  vq_strtoul32 negates a minus-signed value modulo
 * 2^32 ("-1" is 4294967295) and gives 4294967295 with ERANGE for a
 * magnitude past the 32-bit range; vq_strtol32 clamps to the int32 range
 * with ERANGE.  When no digits are read, *end is s and the result 0.
 */
#ifndef VQ_STRTOL32_H
#define VQ_STRTOL32_H

#include "c.h"

extern uint32 vq_strtoul32(const char *s, char **end, int base);
extern int32 vq_strtol32(const char *s, char **end, int base);

#endif							/* VQ_STRTOL32_H */
