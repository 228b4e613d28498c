/*
 * inet.h
 *	  The stored form of the network address types inet and cidr, and the
 *	  routines other subsystems call on them.
 *
 * Both types store a varlena whose payload is the family code (2 for IPv4,
 * 3 for IPv6), the prefix length in bits and the address bytes in network
 * order.  The family codes are format constants, not the platform's socket
 * address families.  Values are read in either header form; new values get
 * a 4-byte header with the exact length (10 bytes for IPv4, 22 for IPv6).
 */
#ifndef VQ_UTILS_INET_H
#define VQ_UTILS_INET_H

#include "c.h"
#include "fmgr.h"

/* The stored family codes. */
#define VQSQL_INET_IPV4 2
#define VQSQL_INET_IPV6 3

struct inet_struct
{
	unsigned char family;		/* VQSQL_INET_IPV4 or VQSQL_INET_IPV6 */
	unsigned char bits;			/* prefix length */
	unsigned char ipaddr[16];	/* up to 128 bits of address */
};

/* A value at its largest (an IPv6 address with a 4-byte header). */
struct inet
{
	char		vl_len_[4];
	inet_struct inet_data;
};

/* Address bytes for a family code: 4, 16, or 0 for an unknown code. */
extern int	inet_address_size(int family);

/*
 * Text to address bytes: the prefix length, or -1 with errno set.  size -1
 * reads by the inet rules, the address length by the cidr rules.
 */
extern int	vq_inet_net_pton(int family, const char *src, void *dst, int size);

/* The abbreviated network text of a cidr value; dst, or null with errno set. */
extern char *inet_cidr_ntop(int family, const void *src, int bits, char *dst, size_t size);

/* The text input shared by inet_in, cidr_in and the connection addresses. */
extern inet *network_in(const char *src, bool is_cidr);

/* The network's lowest and highest address, bounds of a containment scan. */
extern Datum network_scan_first(Datum in);
extern Datum network_scan_last(Datum in);

/* A number that orders network and MAC addresses, for selectivity estimates. */
extern double convert_network_to_scalar(Datum value, Oid typid);

/* Cuts a zone suffix ("%eth0") from IPv6 address text of socket family sa_family. */
extern void clean_ipv6_addr(int sa_family, char *addr);

#endif /* VQ_UTILS_INET_H */
