/*
 * vq_crypt.h
 *	  The traditional DES-based password hash of Unix systems, with the
 *	  extended form for settings that begin with '_'.
 *
 * The server never calls it; it is there for plug-ins that need
 * crypt(3)-compatible hashes on every platform.  Results agree byte for
 * byte with the traditional crypt(3):
 *	- setting "ab..."   : salt "ab", 25 rounds; 13 characters;
 *	- setting "_CCCCSSSS...": iteration count CCCC and salt SSSS (six-bit
 *	  digits, first character lowest), keys longer than 8 bytes folded in;
 *	  20 characters.
 * Six-bit digits use "./0-9A-Za-z"; a setting character outside that
 * alphabet reads as 0 and is copied into the result unchanged, and a
 * setting shorter than its form counts the missing characters as '.'.
 *
 * The result lives in a process-wide buffer that the next call overwrites;
 * null when the hash cannot be computed (an extended setting with an
 * iteration count of 0).  Not thread-safe.
 */
#ifndef VQ_PORT_VQ_CRYPT_H
#define VQ_PORT_VQ_CRYPT_H

#include "c.h"

extern char *vq_crypt(const char *key, const char *setting);

#endif /* VQ_PORT_VQ_CRYPT_H */
