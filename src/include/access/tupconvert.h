/*
 * tupconvert.h
 *	  Converting tuples of one row type into another, by column position or
 *	  by column name.
 */
#ifndef VQ_ACCESS_TUPCONVERT_H
#define VQ_ACCESS_TUPCONVERT_H

#include "access/htup.h"

/* The map does not own the two descriptors. */
struct RowConversionMap
{
	TupleDesc	indesc;
	TupleDesc	outdesc;
	int16	   *attrMap;		/* per output column: its 1-based input column, 0 for none */
	Datum	   *invalues;		/* input count + 1 entries; slot 0 is always null */
	bool	   *inisnull;
	Datum	   *outvalues;
	bool	   *outisnull;
};

/* Null when the types match without conversion; msg is the error's primary message. */
extern RowConversionMap *convert_tuples_by_position(TupleDesc indesc, TupleDesc outdesc, const char *msg);
extern RowConversionMap *convert_tuples_by_name(TupleDesc indesc, TupleDesc outdesc, const char *msg);
extern HeapTuple do_convert_tuple(HeapTuple tuple, RowConversionMap *map);
extern void free_conversion_map(RowConversionMap *map);

#endif							/* VQ_ACCESS_TUPCONVERT_H */
