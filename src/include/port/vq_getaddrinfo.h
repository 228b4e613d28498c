/*
 * vq_getaddrinfo.h
 *	  Host and service name resolution for the server and the client
 *	  programs.
 *
 * vq_getaddrinfo, vq_freeaddrinfo and vq_getnameinfo are the platform's
 * getaddrinfo, freeaddrinfo and getnameinfo (this platform always has
 * them); their results are the platform's EAI_* codes, and vq_gai_strerror
 * gives our own text for each.  The routines of the IPv4-only fallback
 * resolver, which would serve a platform without those functions, are
 * declared below as well: they are pure apart from the host-name lookup of
 * a non-numeric name, and the unit tests exercise them directly.
 *
 * Address records are the platform's struct addrinfo.  A list must be freed
 * by the same resolver that made it.
 */
#ifndef VQ_PORT_VQ_GETADDRINFO_H
#define VQ_PORT_VQ_GETADDRINFO_H

#include "c.h"

#include <netdb.h>
#include <sys/socket.h>

/*
 * Resolves host and service (either may be null, not both) to a list of
 * socket addresses in *result.  Returns 0 or an EAI_* code.
 */
extern int	vq_getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
						   struct addrinfo **result);

/* Frees a list returned by vq_getaddrinfo; nothing for null. */
extern void vq_freeaddrinfo(struct addrinfo *res);

/*
 * The text of a resolver code: "Not enough memory", "Invalid argument",
 * "Socket type not supported", "Address family not supported", "Class type
 * not found", "Unknown host", "Host name lookup failure", and "Unknown
 * server error" for every other code.
 */
extern const char *vq_gai_strerror(int errcode);

/*
 * Turns a socket address into host and service texts (either buffer may be
 * null, not both).  Returns 0 or an EAI_* code.
 */
extern int	vq_getnameinfo(const struct sockaddr *sa, socklen_t salen, char *node, size_t nodelen,
						   char *service, size_t servicelen, int flags);

/*
 * Looks a host name up in the system's host database.  On this platform the
 * lookup is reentrant: when resultbuf and a buffer are given, the entry is
 * built in them; otherwise the C library's static entry is used.  Stores the
 * entry (or null) in *result and the lookup's h_errno code in *herrno (when
 * not null).  Returns 0 when an entry was found, -1 otherwise.
 */
extern int	wqGethostbyname(const char *name, struct hostent *resultbuf, char *buffer,
							size_t buflen, struct hostent **result, int *herrno);

/*
 * The IPv4-only fallback resolver.  It knows the empty host (0.0.0.0), no
 * host (0.0.0.0 when passive, else 127.0.0.1), numeric dotted hosts, host
 * names through wqGethostbyname, and decimal service numbers; it never
 * looks names up in reverse.  Codes as above.
 */
extern int	vq_fallback_getaddrinfo(const char *node, const char *service,
									const struct addrinfo *hintp, struct addrinfo **res);
extern void vq_fallback_freeaddrinfo(struct addrinfo *res);
extern int	vq_fallback_getnameinfo(const struct sockaddr *sa, socklen_t salen, char *node,
									size_t nodelen, char *service, size_t servicelen, int flags);

#endif /* VQ_PORT_VQ_GETADDRINFO_H */
