/*
 * spi.cpp
 *	  The in-process query interface, as far as the function manager needs
 *	  it: a type I/O routine called from inside a procedure may connect on
 *	  its own.  No procedure is ever connected yet, so there is never a level
 *	  to push.
 */
#include "vortaq.h"

#include "executor/executor.h"

/* stand-in [spi-push] until the server programming interface */
bool
SPI_push_conditional(void)
{
	return false;
}

void
SPI_pop_conditional(bool pushed)
{
	Assert(!pushed);
}
