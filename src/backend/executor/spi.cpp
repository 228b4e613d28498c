/*
 * spi.cpp
 *	  The in-process query interface, as far as the function manager needs
 *	  it: a type I/O routine called from inside a procedure may connect on
 *	  its own.  No procedure is ever connected yet, so there is never a level
 *	  to push, nor a tuple table for the rows of the DestSPI receiver.
 */
#include "vortaq.h"

#include "access/tupdesc.h"
#include "executor/spi.h"
#include "executor/tupleslot.h"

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

/* stand-in [spi-dest-receiver] until the server programming interface */
void
spi_dest_startup(DestReceiver *self, int operation, TupleDescData *typeinfo)
{
	(void) self;
	(void) operation;
	(void) typeinfo;
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("results of the server programming interface are not available yet")));
}

/* stand-in [spi-dest-receiver] until the server programming interface */
void
spi_printtup(TupleTableSlot *slot, DestReceiver *self)
{
	(void) slot;
	(void) self;
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("results of the server programming interface are not available yet")));
}
