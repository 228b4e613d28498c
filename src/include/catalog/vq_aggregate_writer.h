/*
 * vq_aggregate_writer.h
 *	  Writing an aggregate: its function row (language internal, body
 *	  aggregate_dummy) and its vq_aggregate row.
 */
#ifndef VQ_CATALOG_VQ_AGGREGATE_WRITER_H
#define VQ_CATALOG_VQ_AGGREGATE_WRITER_H

#include "c.h"

struct List;

/*
 * Creates the aggregate aggName(aggArgTypes[0..numArgs-1]) with the named
 * transition function, final function and sort operator (the last two NIL
 * when absent), the transition type and the initial value (null when
 * none); returns the OID of the aggregate's function.
 */
extern Oid	AggregateCreate(const char *aggName, Oid aggNamespace, const Oid *aggArgTypes, int numArgs,
							List *aggtransfnName, List *aggfinalfnName, List *aggsortopName, Oid aggTransType,
							const char *agginitval);

#endif							/* VQ_CATALOG_VQ_AGGREGATE_WRITER_H */
