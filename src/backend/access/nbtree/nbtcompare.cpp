/*
 * nbtcompare.cpp
 *	  The three-way comparison functions of the B-tree operator families of
 *	  the integer, boolean, "char", OID and name types (support procedure 1),
 *	  and the sort-support functions that hand a sort the same comparison on
 *	  two datums directly (support procedure 2).
 *
 * Only the sign of a result means anything to callers, but the results are
 * what they are: btint2cmp, btcharcmp and btoidvectorcmp return differences,
 * the others -1, 0 or 1.  Cross-type comparisons widen the narrower argument
 * with its sign first.  Nothing here allocates or fails.
 */
#include "vortaq.h"

#include <cstring>

#include "fmgr.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/sortsupport.h"

template <typename T>
static inline int32
three_way(T a, T b)
{
	return a > b ? 1 : (a == b ? 0 : -1);
}

Datum
btboolcmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(static_cast<int32>(VQ_GETARG_BOOL(0)) - static_cast<int32>(VQ_GETARG_BOOL(1)));
}

Datum
btint2cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(static_cast<int32>(VQ_GETARG_INT16(0)) - static_cast<int32>(VQ_GETARG_INT16(1)));
}

static int
btint2fastcmp(Datum x, Datum y, SortSupport ssup)
{
	(void) ssup;
	return static_cast<int>(DatumGetInt16(x)) - static_cast<int>(DatumGetInt16(y));
}

Datum
btint2sortsupport(VQ_FUNCTION_ARGS)
{
	reinterpret_cast<SortSupport>(VQ_GETARG_POINTER(0))->comparator = btint2fastcmp;
	VQ_RETURN_VOID();
}

Datum
btint4cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(three_way(VQ_GETARG_INT32(0), VQ_GETARG_INT32(1)));
}

static int
btint4fastcmp(Datum x, Datum y, SortSupport ssup)
{
	(void) ssup;
	return three_way(DatumGetInt32(x), DatumGetInt32(y));
}

Datum
btint4sortsupport(VQ_FUNCTION_ARGS)
{
	reinterpret_cast<SortSupport>(VQ_GETARG_POINTER(0))->comparator = btint4fastcmp;
	VQ_RETURN_VOID();
}

Datum
btint8cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(three_way(VQ_GETARG_INT64(0), VQ_GETARG_INT64(1)));
}

/* 8-byte integers travel by reference: both datums are pointers. */
static int
btint8fastcmp(Datum x, Datum y, SortSupport ssup)
{
	(void) ssup;
	return three_way(DatumGetInt64(x), DatumGetInt64(y));
}

Datum
btint8sortsupport(VQ_FUNCTION_ARGS)
{
	reinterpret_cast<SortSupport>(VQ_GETARG_POINTER(0))->comparator = btint8fastcmp;
	VQ_RETURN_VOID();
}

Datum
btint48cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(three_way(static_cast<int64>(VQ_GETARG_INT32(0)), VQ_GETARG_INT64(1)));
}

Datum
btint84cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(three_way(VQ_GETARG_INT64(0), static_cast<int64>(VQ_GETARG_INT32(1))));
}

Datum
btint24cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(three_way(static_cast<int32>(VQ_GETARG_INT16(0)), VQ_GETARG_INT32(1)));
}

Datum
btint42cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(three_way(VQ_GETARG_INT32(0), static_cast<int32>(VQ_GETARG_INT16(1))));
}

Datum
btint28cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(three_way(static_cast<int64>(VQ_GETARG_INT16(0)), VQ_GETARG_INT64(1)));
}

Datum
btint82cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(three_way(VQ_GETARG_INT64(0), static_cast<int64>(VQ_GETARG_INT16(1))));
}

Datum
btoidcmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(three_way(VQ_GETARG_OID(0), VQ_GETARG_OID(1)));
}

static int
btoidfastcmp(Datum x, Datum y, SortSupport ssup)
{
	(void) ssup;
	return three_way(DatumGetObjectId(x), DatumGetObjectId(y));
}

Datum
btoidsortsupport(VQ_FUNCTION_ARGS)
{
	reinterpret_cast<SortSupport>(VQ_GETARG_POINTER(0))->comparator = btoidfastcmp;
	VQ_RETURN_VOID();
}

Datum
btoidvectorcmp(VQ_FUNCTION_ARGS)
{
	ArrayHeader *a = reinterpret_cast<ArrayHeader *>(VQ_GETARG_POINTER(0));
	ArrayHeader *b = reinterpret_cast<ArrayHeader *>(VQ_GETARG_POINTER(1));
	uint32		na = static_cast<uint32>(ARR_DIMS(a)[0]);
	uint32		nb = static_cast<uint32>(ARR_DIMS(b)[0]);
	const Oid  *oa = reinterpret_cast<const Oid *>(ARR_DATA_PTR(a));
	const Oid  *ob = reinterpret_cast<const Oid *>(ARR_DATA_PTR(b));

	if (na != nb)
		VQ_RETURN_INT32(static_cast<int32>(na - nb));
	for (uint32 i = 0; i < na; i++)
	{
		Oid			ea = oa[i];
		Oid			eb = ob[i];

		if (ea != eb)
			VQ_RETURN_INT32(ea > eb ? 1 : -1);
	}
	VQ_RETURN_INT32(0);
}

Datum
btcharcmp(VQ_FUNCTION_ARGS)
{
	/* "char" bytes compare as unsigned */
	VQ_RETURN_INT32(static_cast<int32>(static_cast<uint8>(VQ_GETARG_CHAR(0))) -
					static_cast<int32>(static_cast<uint8>(VQ_GETARG_CHAR(1))));
}

/* The sign of strncmp over at most the 64 bytes of a name, stopping at its NUL. */
static int
name_compare(const void *a, const void *b)
{
	int			r = strncmp(static_cast<const char *>(a), static_cast<const char *>(b), NAMEDATALEN);

	return (r > 0) - (r < 0);
}

Datum
btnamecmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(name_compare(VQ_GETARG_POINTER(0), VQ_GETARG_POINTER(1)));
}

static int
btnamefastcmp(Datum x, Datum y, SortSupport ssup)
{
	(void) ssup;
	return name_compare(DatumGetPointer(x), DatumGetPointer(y));
}

Datum
btnamesortsupport(VQ_FUNCTION_ARGS)
{
	reinterpret_cast<SortSupport>(VQ_GETARG_POINTER(0))->comparator = btnamefastcmp;
	VQ_RETURN_VOID();
}
