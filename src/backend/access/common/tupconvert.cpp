/*
 * tupconvert.cpp
 *	  Conversion maps between row types: by position (rows a function
 *	  returns, checked against the expected row type) and by name (rows of
 *	  inheritance children, row-type conversion expressions).
 *
 * A map names for every output column the input column that feeds it; the
 * input arrays carry one extra leading slot that is always null, which
 * output columns without a partner (dropped ones) take.
 */
#include "vortaq.h"

#include "access/tupconvert.h"
#include "utils/builtins.h"

/* The caller's (already translated) message, with a detail of its own. */
#define mismatch_error(msg, ...) \
	ereport(ERROR, \
			(errcode(ERRCODE_DATATYPE_MISMATCH), \
			 errmsg_internal("%s", msg), \
			 errdetail(__VA_ARGS__)))

/*
 * Null when the map is the identity (same count and row type, each column
 * fed by itself or both dropped alike); otherwise the map with its arrays.
 */
static RowConversionMap *
finish_map(TupleDesc indesc, TupleDesc outdesc, int16 *attrMap)
{
	int			n = outdesc->natts;

	if (indesc->natts == outdesc->natts && indesc->tdtypeid == outdesc->tdtypeid)
	{
		bool		same = true;

		for (int i = 0; i < n && same; i++)
		{
			if (attrMap[i] == i + 1)
				continue;
			const AttributeRecord *inatt = indesc->attrs[i];
			const AttributeRecord *outatt = outdesc->attrs[i];

			same = attrMap[i] == 0 && inatt->attisdropped && outatt->attisdropped &&
				inatt->attlen == outatt->attlen && inatt->attalign == outatt->attalign;
		}
		if (same)
		{
			pfree(attrMap);
			return nullptr;
		}
	}

	RowConversionMap *map = palloc_object<RowConversionMap>();
	int			nin = indesc->natts + 1;

	map->indesc = indesc;
	map->outdesc = outdesc;
	map->attrMap = attrMap;
	map->outvalues = palloc_array<Datum>(Max(n, 1));
	map->outisnull = palloc_array<bool>(Max(n, 1));
	map->invalues = palloc_array<Datum>(nin);
	map->inisnull = palloc_array<bool>(nin);
	map->invalues[0] = 0;
	map->inisnull[0] = true;
	return map;
}

RowConversionMap *
convert_tuples_by_position(TupleDesc indesc, TupleDesc outdesc, const char *msg)
{
	int			n = outdesc->natts;
	int16	   *attrMap = palloc0_array<int16>(Max(n, 1));
	int			nincols = 0;
	int			noutcols = 0;
	int			j = 0;
	bool		same = true;

	for (int i = 0; i < n; i++)
	{
		const AttributeRecord *att = outdesc->attrs[i];

		if (att->attisdropped)
			continue;
		noutcols++;
		for (; j < indesc->natts; j++)
		{
			const AttributeRecord *inatt = indesc->attrs[j];

			if (inatt->attisdropped)
				continue;
			nincols++;
			if (att->atttypid != inatt->atttypid || (att->atttypmod != inatt->atttypmod && att->atttypmod >= 0))
			{
				mismatch_error(msg, "Returned type %s does not match expected type %s in column %d.",
							   format_type_with_typemod(inatt->atttypid, inatt->atttypmod),
							   format_type_with_typemod(att->atttypid, att->atttypmod), noutcols);
			}
			attrMap[i] = static_cast<int16>(j + 1);
			j++;
			break;
		}
		if (attrMap[i] == 0)
			same = false;		/* an output column left without partner */
	}

	/* Non-dropped input columns left over. */
	for (; j < indesc->natts; j++)
	{
		if (indesc->attrs[j]->attisdropped)
			continue;
		nincols++;
		same = false;
	}

	if (!same)
	{
		mismatch_error(msg, "Number of returned columns (%d) does not match expected column count (%d).",
					   nincols, noutcols);
	}
	return finish_map(indesc, outdesc, attrMap);
}

RowConversionMap *
convert_tuples_by_name(TupleDesc indesc, TupleDesc outdesc, const char *msg)
{
	int			n = outdesc->natts;
	int16	   *attrMap = palloc0_array<int16>(Max(n, 1));

	for (int i = 0; i < n; i++)
	{
		const AttributeRecord *att = outdesc->attrs[i];

		if (att->attisdropped)
			continue;
		for (int j = 0; j < indesc->natts; j++)
		{
			const AttributeRecord *inatt = indesc->attrs[j];

			if (inatt->attisdropped || strcmp(att->attname, inatt->attname) != 0)
				continue;
			if (att->atttypid != inatt->atttypid || att->atttypmod != inatt->atttypmod)
				mismatch_error(msg, "Attribute \"%s\" of type %s does not match corresponding attribute of type %s.",
													   att->attname, format_type_be(outdesc->tdtypeid),
													   format_type_be(indesc->tdtypeid));
			attrMap[i] = static_cast<int16>(j + 1);
			break;
		}
		if (attrMap[i] == 0)
			mismatch_error(msg, "Attribute \"%s\" of type %s does not exist in type %s.",
												   att->attname, format_type_be(outdesc->tdtypeid),
												   format_type_be(indesc->tdtypeid));
	}
	return finish_map(indesc, outdesc, attrMap);
}

HeapTuple
do_convert_tuple(HeapTuple tuple, RowConversionMap *map)
{
	int			outnatts = map->outdesc->natts;

	/* Slot 0 stays null for output columns that no input column feeds. */
	heap_deform_tuple(tuple, map->indesc, map->invalues + 1, map->inisnull + 1);
	for (int i = 0; i < outnatts; i++)
	{
		int			j = map->attrMap[i];

		map->outvalues[i] = map->invalues[j];
		map->outisnull[i] = map->inisnull[j];
	}
	return heap_form_tuple(map->outdesc, map->outvalues, map->outisnull);
}

void
free_conversion_map(RowConversionMap *map)
{
	pfree(map->attrMap);
	pfree(map->invalues);
	pfree(map->inisnull);
	pfree(map->outvalues);
	pfree(map->outisnull);
	pfree(map);
}
