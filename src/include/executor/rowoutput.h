/*
 * rowoutput.h
 *	  Tuple output of utility commands (SHOW, EXPLAIN): a stand-alone slot
 *	  for the row type and the receiver the rows go to (execTuples.cpp).
 */
#ifndef VQ_EXECUTOR_ROWOUTPUT_H
#define VQ_EXECUTOR_ROWOUTPUT_H

#include "access/tupdesc.h"

struct DestReceiver;
struct TupleTableSlot;

struct RowOutputState
{
	TupleTableSlot *slot;
	DestReceiver *receiver;
};
extern RowOutputState *begin_tup_output_tupdesc(DestReceiver *dest, TupleDesc tupdesc);
extern void do_tup_output(RowOutputState *tstate, const Datum *values, const bool *isnull);
extern void do_text_output_multiline(RowOutputState *tstate, const char *txt);
extern void end_tup_output(RowOutputState *tstate);

#endif							/* VQ_EXECUTOR_ROWOUTPUT_H */
