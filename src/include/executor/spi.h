/*
 * spi.h
 *	  The in-process query interface: its result destination, and the
 *	  level a called I/O routine runs in.
 *
 * Rows of a query run through the interface go to a receiver of kind
 * DestSPI, which collects them in the connected level's tuple table.
 */
#ifndef VQ_EXECUTOR_SPI_H
#define VQ_EXECUTOR_SPI_H

#include "tcop/dest.h"

/* Start-up and receive operations of the DestSPI receiver (tcop/dest.cpp). */
extern void spi_dest_startup(DestReceiver *self, int operation, TupleDescData *typeinfo);
extern void spi_printtup(TupleTableSlot *slot, DestReceiver *self);

/* A new level for a called I/O routine, when a level is open. */
extern bool SPI_push_conditional(void);
extern void SPI_pop_conditional(bool pushed);

#endif							/* VQ_EXECUTOR_SPI_H */
