/*
 * vq_inet.h
 *	  Network addresses as text, and the blocking mode of sockets.
 *
 * vq_inet_aton parses dotted IPv4 text by the BSD rules; vq_inet_net_ntop
 * writes an IPv4 or IPv6 address with its prefix length, as the SQL network
 * types show them.  Both keep a vq_ prefix: the C library has functions of
 * the plain names with different rules (glibc's inet_net_ntop, for one,
 * leaves out the trailing zero octets of an IPv4 network).
 *
 * Failures are reported through errno with the native values: EINVAL,
 * EMSGSIZE (no room in the caller's buffer) and EAFNOSUPPORT.
 */
#ifndef VQ_PORT_VQ_INET_H
#define VQ_PORT_VQ_INET_H

#include "c.h"

#include <netinet/in.h>
#include <sys/socket.h>

/*
 * The family code of IPv6 values stored by the SQL network types; IPv4
 * values are stored with AF_INET.  This is a format constant, not the
 * platform's AF_INET6.
 */
#define VQSQL_AF_INET6 (AF_INET + 1)

/*
 * Parses dotted IPv4 text: one to four parts separated by ".", each decimal,
 * octal after a leading "0" or hexadecimal after "0x"; the last part fills
 * the remaining bytes.  Stores the address in network byte order in *addr
 * when addr is not null.  Returns 1 when the text is valid, 0 otherwise.
 */
extern int	vq_inet_aton(const char *cp, struct in_addr *addr);

/*
 * Writes the address at src (4 bytes for AF_INET, 16 for AF_INET6 or
 * VQSQL_AF_INET6) with its prefix length bits into dst, a buffer of size
 * bytes.  The prefix is left out when it is the full length (32 or 128; -1
 * also means "none" for IPv6).  Returns dst, or null with errno set.
 */
extern char *vq_inet_net_ntop(int af, const void *src, int bits, char *dst, size_t size);

/* Put a socket into non-blocking or blocking mode; true on success. */
extern bool vq_set_noblock(int sock);
extern bool vq_set_block(int sock);

#endif /* VQ_PORT_VQ_INET_H */
