/*
 * vq_conversion.cpp
 *	  Reading the conversion catalog: the default conversion of a schema
 *	  for a pair of encodings, through the cache of default conversions.
 *	  The search of the path is FindDefaultConversionProc's (namespace).
 *	  A process whose cluster lacks the catalog keeps the conversions it
 *	  was given instead.
 */
#include "vortaq.h"

#include "catalog/vq_conversion.h"

#include "utils/catcache.h"
#include "utils/elog.h"
#include "utils/syscache.h"

Oid
FindDefaultConversion(Oid name_space, int32 for_encoding, int32 to_encoding)
{
	CatCacheList *catlist = SearchSysCacheList(DefaultConversion, 3, ObjectIdGetDatum(name_space),
											   Int32GetDatum(for_encoding), Int32GetDatum(to_encoding));
	Oid			proc = InvalidOid;

	for (int i = 0; i < catlist->n_members; i++)
	{
		HeapTuple	tup = &catlist->members[i]->tuple;
		bool		isnull;

		if (DatumGetBool(SysCacheGetAttr(DefaultConversion, tup, kConversionDefaultColumn, &isnull)) && !isnull)
		{
			proc = DatumGetObjectId(SysCacheGetAttr(DefaultConversion, tup, kConversionProcColumn, &isnull));
			break;
		}
	}
	ReleaseCatCacheList(catlist);
	return proc;
}

namespace
{

struct ConversionRow
{
	int32		src;
	int32		dest;
	Oid			proc;
};

constexpr int kMaxConversionRows = 128;

ConversionRow conversion_rows[kMaxConversionRows];
int			n_conversion_rows = 0;

}								/* namespace */

/* stand-in [conversion-rows] until the conversion catalog */
void
vq_conversion_row_store(int32 src_encoding, int32 dest_encoding, Oid proc)
{
	for (int i = 0; i < n_conversion_rows; i++)
	{
		if (conversion_rows[i].src == src_encoding && conversion_rows[i].dest == dest_encoding)
		{
			if (proc == InvalidOid)
				conversion_rows[i] = conversion_rows[--n_conversion_rows];
			else
				conversion_rows[i].proc = proc;
			return;
		}
	}
	if (proc == InvalidOid)
		return;
	if (n_conversion_rows >= kMaxConversionRows)
		elog(ERROR, "too many conversions");
	conversion_rows[n_conversion_rows++] = {src_encoding, dest_encoding, proc};
}

Oid
vq_conversion_row(int32 src_encoding, int32 dest_encoding)
{
	for (int i = 0; i < n_conversion_rows; i++)
		if (conversion_rows[i].src == src_encoding && conversion_rows[i].dest == dest_encoding)
			return conversion_rows[i].proc;
	return InvalidOid;
}
