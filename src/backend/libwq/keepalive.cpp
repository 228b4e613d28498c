/*
 * keepalive.cpp
 *	  TCP keep-alive settings of the client connection.
 *
 * Until the socket layer exists the values are only recorded in the
 * connection record; handing them to the socket comes with it.
 */
#include "vortaq.h"

#include "libwq/libwq-be.h"
#include "libwq/libwq.h"

namespace
{
int
set_keepalive(int value, Port *port, int32 Port::*field)
{
	if (port != nullptr)
		port->*field = value;
	return 0;
}

int
get_keepalive(Port *port, int32 Port::*field)
{
	return port != nullptr ? port->*field : 0;
}
}

/* stand-in [keepalive-settings] until the client socket layer */
int
wq_setkeepalivesidle(int idle, Port *port)
{
	return set_keepalive(idle, port, &Port::keepalive_idle);
}

int
wq_setkeepalivesinterval(int interval, Port *port)
{
	return set_keepalive(interval, port, &Port::keepalive_interval);
}

int
wq_setkeepalivescount(int count, Port *port)
{
	return set_keepalive(count, port, &Port::keepalive_count);
}

int
wq_getkeepalivesidle(Port *port)
{
	return get_keepalive(port, &Port::keepalive_idle);
}

int
wq_getkeepalivesinterval(Port *port)
{
	return get_keepalive(port, &Port::keepalive_interval);
}

int
wq_getkeepalivescount(Port *port)
{
	return get_keepalive(port, &Port::keepalive_count);
}
