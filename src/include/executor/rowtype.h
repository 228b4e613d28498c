/*
 * rowtype.h
 *	  Row descriptors built from target lists and expression lists
 *	  (execTuples.cpp): the row type of a plan's output, with or without
 *	  its junk columns.
 */
#ifndef VQ_EXECUTOR_ROWTYPE_H
#define VQ_EXECUTOR_ROWTYPE_H

#include "access/tupdesc.h"
#include "nodes/vq_list.h"

extern TupleDesc ExecTypeFromTL(List *target_list, bool hasoid);
extern TupleDesc ExecCleanTypeFromTL(List *target_list, bool hasoid);
extern TupleDesc ExecTypeFromExprList(List *expressions, List *names);
extern void ExecTypeSetColNames(TupleDesc desc, List *names);

#endif							/* VQ_EXECUTOR_ROWTYPE_H */
