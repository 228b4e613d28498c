/*
 * datum.h
 *	  Type-independent measuring, copying and comparing of Datums, by the two
 *	  properties the type catalog records for every type: passed by value or
 *	  not, and the length code (positive: fixed length; -1: a varlena value;
 *	  -2: a NUL-terminated string).
 */
#ifndef VQ_DATUM_H
#define VQ_DATUM_H

#include "c.h"

/* Size in bytes of the value, header included. */
extern Size datumGetSize(Datum value, bool byValue, int lengthCode);

/* A flat copy in the current memory context (by-value and null: as given). */
extern Datum datumCopy(Datum value, bool byValue, int lengthCode);

/* Binary identity of two values of one type; allocates nothing. */
extern bool datumIsEqual(Datum value1, Datum value2, bool byValue, int lengthCode);

#endif /* VQ_DATUM_H */
