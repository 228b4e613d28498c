/*
 * netaddr.h
 *	  Network address helpers shared by the listen sockets, the start-up
 *	  code, the access file and the external authentication methods: name
 *	  resolution with uniform results, masks from a bit count, network-range
 *	  tests for IPv4 and IPv6, and the machine's network interfaces.
 *
 * Addresses are held in socket-address storage (128 bytes) whose family
 * field says what follows.  A mask is an address of the same family whose
 * address bytes are the mask.  IN6_IS_ADDR_UNSPECIFIED (all 16 bytes zero)
 * is the system's own, from <netinet/in.h>.
 */
#ifndef VQ_LIBWQ_NETADDR_H
#define VQ_LIBWQ_NETADDR_H

#include "c.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

/*
 * Resolves host and service (an empty host name counts as none), setting
 * *result to none first; the resolver's code, 0 on success.
 */
extern int	vq_getaddrinfo_all(const char *hostname, const char *servname,
							   const struct addrinfo *hintp, struct addrinfo **result);

/* Frees a list made by vq_getaddrinfo_all; nothing for none. */
extern void vq_freeaddrinfo_all(int hint_ai_family, struct addrinfo *ai);

/*
 * Turns an address into host and service texts (either buffer may be
 * absent); the resolver's code.  On failure each buffer given reads "???"
 * (cut to its size).
 */
extern int	vq_getnameinfo_all(const struct sockaddr_storage *addr, int salen,
							   char *node, int nodelen, char *service, int servicelen,
							   int flags);

/*
 * Fills mask with the mask of `numbits` leading one bits (decimal text; none
 * means the whole address) for AF_INET or AF_INET6.  0, or -1 for a bad
 * count or another family.
 */
extern int	vq_sockaddr_cidr_mask(struct sockaddr_storage *mask, const char *numbits, int family);

/*
 * Whether addr lies in the network netaddr/netmask, which the caller gives
 * in addr's family; false for families other than AF_INET and AF_INET6.
 */
extern bool vq_range_sockaddr(const struct sockaddr_storage *addr,
							  const struct sockaddr_storage *netaddr,
							  const struct sockaddr_storage *netmask);

typedef void (*VqIfaddrCallback) (struct sockaddr *addr, struct sockaddr *netmask, void *cb_data);

/*
 * Calls callback once for each IPv4 and IPv6 address of the machine's
 * network interfaces, with its mask.  0, or -1 with errno set.
 */
extern int	vq_foreach_ifaddr(VqIfaddrCallback callback, void *cb_data);

/*
 * Calls callback with addr and its mask; a mask that is absent, of another
 * family or zero is replaced by the full mask of addr's family.  Nothing
 * happens without an address.
 */
extern void call_interface_callback(VqIfaddrCallback callback, void *cb_data,
									struct sockaddr *addr, struct sockaddr *mask);

/* Blanks of the access and map files and of ident replies: space, tab, carriage return. */
extern bool vq_isblank(int c);

#endif /* VQ_LIBWQ_NETADDR_H */
