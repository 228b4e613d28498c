/*
 * secure.cpp
 *	  The one door between the socket layer and the client socket: every
 *	  read and write of the connection passes here, through the
 *	  connection's SSL session when it has one, else straight on the socket.
 *
 * The plain path uses the interruptible socket calls of the port layer, so
 * a signal that arrives while a read or write waits runs its handlers and
 * ends the call with EINTR.  A read is bracketed as a client read: while
 * the session waits for a command, interrupts are served at once inside
 * the wait instead of after the client has spoken.
 */
#include "vortaq.h"

#include "libwq/libwq-be.h"
#include "port/vq_socket.h"
#include "tcop/tcopprot.h"

ssize_t
secure_read(Port *port, void *ptr, size_t len)
{
	/* stand-in [ssl-sessions] until the SSL layer */
	if (port->ssl_session != nullptr)
	{
		errno = ECONNRESET;
		return -1;
	}

	prepare_for_client_read();
	ssize_t		n = vqwin32_recv(port->client_socket, ptr, len, 0);
	int			save_errno = errno;

	client_read_ended();
	errno = save_errno;
	return n;
}

ssize_t
secure_write(Port *port, const void *ptr, size_t len)
{
	/* stand-in [ssl-sessions] until the SSL layer */
	if (port->ssl_session != nullptr)
	{
		errno = ECONNRESET;
		return -1;
	}
	return vqwin32_send(port->client_socket, ptr, len, 0);
}

void
secure_close(Port *port)
{
	/* stand-in [ssl-sessions] until the SSL layer */
	port->ssl_session = nullptr;
	port->peer_certificate = nullptr;
	port->peer_common_name = nullptr;
}

/* stand-in [ssl-sessions] until the SSL layer */
void
secure_initialize(void)
{
	ereport(FATAL,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("SSL is not available yet")));
}

/* Whether root certificates for checking client certificates were loaded. */
bool
secure_loaded_verify_locations(void)
{
	/* stand-in [ssl-sessions] until the SSL layer */
	return false;
}
