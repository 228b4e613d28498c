/*
 * md5.h
 *	  The MD5 digest (RFC 1321): as lower-case hexadecimal text, as its 16
 *	  bytes, and the stored and replied password form "md5" + hex digest.
 *	  Shared by the server and the client library.
 */
#ifndef VQ_COMMON_MD5_H
#define VQ_COMMON_MD5_H

#include "c.h"

/* The length of the password form "md5" + 32 hexadecimal digits. */
#define VQ_MD5_PASSWD_LEN	35

/*
 * Writes the 32 hexadecimal characters of the digest of len bytes and a
 * terminator into hexsum (33 bytes); false when memory was not available.
 */
extern bool vq_md5_hash(const void *buff, size_t len, char *hexsum);

/* Writes the 16 digest bytes of len bytes into outbuf. */
extern bool vq_md5_binary(const void *buff, size_t len, void *outbuf);

/*
 * Writes "md5" and the hexadecimal digest of passwd followed by salt_len
 * bytes of salt, and a terminator, into buf (VQ_MD5_PASSWD_LEN + 1 bytes);
 * false when memory runs out.
 */
extern bool vq_md5_encrypt(const char *passwd, const char *salt, size_t salt_len, char *buf);

#endif							/* VQ_COMMON_MD5_H */
