/*
 * keepalive.cpp
 *	  TCP keep-alive settings of the client connection.
 *
 * Each of the three values (idle time, probe interval, probe count) is a
 * socket option of its own here, set alone and read back with getsockopt.
 * The record keeps, per value, the socket's default (0 not read yet, -1 not
 * readable), read before the first change so that setting 0 can put it
 * back, and the value last applied (0 when none was).  SHOW reads the value
 * last applied, or the default.
 */
#include "vortaq.h"

#include "libwq/libwq-be.h"
#include "libwq/session_io.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

namespace
{
struct KeepaliveOption
{
	int			option;
	const char *name;
	int32 Port::*value;
	int32 Port::*socket_default;
};

constexpr KeepaliveOption kIdle{TCP_KEEPIDLE, "TCP_KEEPIDLE", &Port::keepalive_idle,
								&Port::keepalive_idle_default};
constexpr KeepaliveOption kInterval{TCP_KEEPINTVL, "TCP_KEEPINTVL", &Port::keepalive_interval,
									&Port::keepalive_interval_default};
constexpr KeepaliveOption kCount{TCP_KEEPCNT, "TCP_KEEPCNT", &Port::keepalive_count,
								 &Port::keepalive_count_default};

/* The socket's own value, read once; -1 when it cannot be read. */
int
socket_default(Port *port, const KeepaliveOption &o)
{
	if (port->*o.socket_default == 0)
	{
		int			value;
		socklen_t	size = sizeof(value);

		if (getsockopt(port->client_socket, IPPROTO_TCP, o.option, &value, &size) < 0)
		{
			ereport(LOG, (errmsg("getsockopt(%s) failed: %m", o.name)));
			port->*o.socket_default = -1;
		}
		else
			port->*o.socket_default = value;
	}
	return port->*o.socket_default;
}

int
get_keepalive(Port *port, const KeepaliveOption &o)
{
	if (port == nullptr)
		return 0;
	if (port->*o.value != 0)
		return port->*o.value;
	return socket_default(port, o);
}

int
set_keepalive(int value, Port *port, const KeepaliveOption &o)
{
	if (port == nullptr || value == port->*o.value)
		return 0;

	int			deflt = socket_default(port, o);
	int			applied = value != 0 ? value : deflt;

	/* Without a known default there is nothing to put back. */
	if (applied <= 0)
		return -1;
	if (setsockopt(port->client_socket, IPPROTO_TCP, o.option, &applied, sizeof(applied)) < 0)
	{
		ereport(LOG, (errmsg("setsockopt(%s) failed: %m", o.name)));
		return -1;
	}
	port->*o.value = value;
	return 0;
}
}								/* namespace */

int
wq_setkeepalivesidle(int idle, Port *port)
{
	return set_keepalive(idle, port, kIdle);
}

int
wq_setkeepalivesinterval(int interval, Port *port)
{
	return set_keepalive(interval, port, kInterval);
}

int
wq_setkeepalivescount(int count, Port *port)
{
	return set_keepalive(count, port, kCount);
}

int
wq_getkeepalivesidle(Port *port)
{
	return get_keepalive(port, kIdle);
}

int
wq_getkeepalivesinterval(Port *port)
{
	return get_keepalive(port, kInterval);
}

int
wq_getkeepalivescount(Port *port)
{
	return get_keepalive(port, kCount);
}
