/*
 * auth.h
 *	  Authenticating the client of a session.
 */
#ifndef VQ_LIBWQ_AUTH_H
#define VQ_LIBWQ_AUTH_H

#include "c.h"

struct Port;

/*
 * Decides whether the connection's client may start its session, telling
 * it so ('R' with code 0); a refusal is FATAL and does not return.
 */
extern void ClientAuthentication(Port *port);

#endif /* VQ_LIBWQ_AUTH_H */
