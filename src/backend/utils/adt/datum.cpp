/*
 * datum.cpp
 *	  Measuring, copying and comparing Datums of any type without calling a
 *	  type-specific routine: the node copier, the executor, the planner, the
 *	  aggregate and sort code use these for values of every type.
 *
 * A varlena value's size is read from its first bytes as they lie in memory:
 * exactly 0x01 is a pointer to a value stored out of line, whose second byte
 * is the pointer's total size; a set lowest bit is a 1-byte header holding
 * the size in its upper seven bits; otherwise the 32-bit header word holds
 * the size in its upper 30 bits (a compressed value reports its compressed
 * size).  Copies are flat: compressed and out-of-line values are copied as
 * they are.
 */
#include "vortaq.h"

#include <string.h>

#include "utils/datum.h"

static Size
varlena_size(const unsigned char *p)
{
	if (p[0] == 0x01)
		return p[1];
	if (p[0] & 0x01)
		return p[0] >> 1;

	uint32		header;

	memcpy(&header, p, sizeof(header));
	return header >> 2;
}

Size
datumGetSize(Datum value, bool byValue, int lengthCode)
{
	if (byValue || lengthCode > 0)
		return (Size) lengthCode;

	const unsigned char *p = (const unsigned char *) value;

	if (lengthCode == -1 || lengthCode == -2)
	{
		if (p == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_DATA_EXCEPTION),
					 errmsg("invalid Datum pointer")));
		if (lengthCode == -1)
			return varlena_size(p);
		return strlen((const char *) p) + 1;
	}
	elog(ERROR, "invalid typLen: %d", lengthCode);
	return 0;					/* keep the compiler quiet */
}

Datum
datumCopy(Datum value, bool byValue, int lengthCode)
{
	if (byValue || value == 0)
		return value;

	Size		size = datumGetSize(value, byValue, lengthCode);
	void	   *copy = palloc(size);

	memcpy(copy, (const void *) value, size);
	return (Datum) copy;
}

bool
datumIsEqual(Datum value1, Datum value2, bool byValue, int lengthCode)
{
	if (byValue)
		return value1 == value2;

	Size		size1 = datumGetSize(value1, byValue, lengthCode);
	Size		size2 = datumGetSize(value2, byValue, lengthCode);

	if (size1 != size2)
		return false;
	/* a fixed-length type measures no pointer; a missing one is refused here */
	if (value1 == 0 || value2 == 0)
		ereport(ERROR,
				(errcode(ERRCODE_DATA_EXCEPTION),
				 errmsg("invalid Datum pointer")));
	return memcmp((const void *) value1, (const void *) value2, size1) == 0;
}
