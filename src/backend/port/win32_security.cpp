/*
 * win32_security.cpp
 *	  The administrator and service checks of the server's port layer.
 *
 * The program entry refuses to start a server as an administrator; here
 * that is the superuser, tested on the effective user id, which is what
 * decides the rights of every file and signal operation.
 */
#include "vortaq.h"

#include "port/win32_security.h"

#include <unistd.h>

bool
vqwin32_is_admin(void)
{
	return geteuid() == 0;
}

int
vqwin32_is_service(void)
{
	return 0;
}
