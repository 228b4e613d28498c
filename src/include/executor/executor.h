/*
 * executor.h
 *	  Everything the executor's base header used to declare, gathered from
 *	  the headers that now hold it, for changes written before the split.
 *
 * Include the header of what you call instead, so that a change to one of
 * them recompiles only its users:
 *	  executor/execstate.h        executor state, expression contexts, start flags
 *	  executor/tupleslot.h        tuple table slots and column access
 *	  executor/setresult.h        sets of values, SetResultInfo
 *	  executor/rowtype.h          row types from target and expression lists
 *	  executor/rowoutput.h        tuple output of utility commands
 *	  executor/aggcontext.h       AggCheckCallContext
 *	  executor/plancaps.h         what the executor can do with a plan kind
 *	  executor/execIndexing.h     the indexes of a result relation
 *	  executor/planstate_setup.h  slots, row types and context of a plan state
 *	  executor/spi.h              SPI_push_conditional, SPI_pop_conditional
 *	  executor/functions.h        fmgr_sql
 * No file of the tree includes this one.
 */
#ifndef VQ_EXECUTOR_EXECUTOR_H
#define VQ_EXECUTOR_EXECUTOR_H

#include "executor/aggcontext.h"
#include "executor/execIndexing.h"
#include "executor/execstate.h"
#include "executor/functions.h"
#include "executor/planstate_setup.h"
#include "executor/plancaps.h"
#include "executor/rowoutput.h"
#include "executor/rowtype.h"
#include "executor/setresult.h"
#include "executor/spi.h"
#include "executor/tupleslot.h"

#endif							/* VQ_EXECUTOR_EXECUTOR_H */
