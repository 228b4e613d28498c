/*
 * vq_conversion.cpp
 *	  Reading the conversion catalog: the default conversion of a schema
 *	  for a pair of encodings, through the cache of default conversions.
 *	  The search of the path is FindDefaultConversionProc's (namespace).
 */
#include "vortaq.h"

#include "catalog/vq_conversion.h"

#include "catalog/vq_conversion_columns.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "commands/vq_remove_rows.h"

#include "utils/catcache.h"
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

		if (DatumGetBool(SysCacheGetAttr(DefaultConversion, tup, Anum_vq_conversion_condefault, &isnull)) && !isnull)
		{
			proc = DatumGetObjectId(SysCacheGetAttr(DefaultConversion, tup, Anum_vq_conversion_conproc, &isnull));
			break;
		}
	}
	ReleaseCatCacheList(catlist);
	return proc;
}

/* stand-in [catalog-removal-routines] until the small catalog writers */
void
RemoveConversionById(Oid conversionOid)
{
	vq_remove_cached_row(relation_oid::vq_conversion, ConversionByOid, conversionOid,
						 "cache lookup failed for conversion %u");
}
