/*
 * itup.h
 *	  Index tuples: the entries of the B-tree and hash indexes.  A heap row
 *	  locator, a 16-bit info word, an optional fixed 4-byte null bitmap and
 *	  the key columns laid out by the heap tuple column rules.  They carry no
 *	  transaction information.
 */
#ifndef VQ_ACCESS_ITUP_H
#define VQ_ACCESS_ITUP_H

#include "access/htup.h"

struct IndexTupleData
{
	ItemPointerData t_tid;		/* the heap row; set by the caller after forming */
	uint16		t_info;			/* size, flags */
};
typedef IndexTupleData *IndexTuple;

static_assert(sizeof(IndexTupleData) == 8, "index tuple header is 8 bytes");

constexpr uint16 INDEX_SIZE_MASK = 0x1FFF;
constexpr uint16 INDEX_AM_RESERVED_BIT = 0x2000;
constexpr uint16 INDEX_VAR_MASK = 0x4000;
constexpr uint16 INDEX_NULL_MASK = 0x8000;

constexpr Size IndexInfoFindDataOffset_nonulls = 8;
constexpr Size IndexInfoFindDataOffset_nulls = MAXALIGN(sizeof(IndexTupleData) + INDEX_MAX_KEYS / 8);

static inline Size IndexTupleSize(const IndexTupleData *itup) { return itup->t_info & INDEX_SIZE_MASK; }
static inline bool IndexTupleHasNulls(const IndexTupleData *itup) { return itup->t_info & INDEX_NULL_MASK; }
static inline bool IndexTupleHasVarwidths(const IndexTupleData *itup) { return itup->t_info & INDEX_VAR_MASK; }
static inline Size
IndexInfoFindDataOffset(uint16 t_info)
{
	return (t_info & INDEX_NULL_MASK) ? IndexInfoFindDataOffset_nulls : IndexInfoFindDataOffset_nonulls;
}
static inline const bits8 *
IndexTupleNullBitmap(const IndexTupleData *itup)
{
	return reinterpret_cast<const bits8 *>(itup) + sizeof(IndexTupleData);
}

extern IndexTuple index_form_tuple(TupleDesc tupleDescriptor, const Datum *values, const bool *isnull);
extern Datum nocache_index_getattr(IndexTuple tup, int attnum, TupleDesc tupleDesc);
extern void index_deform_tuple(IndexTuple tup, TupleDesc tupleDescriptor, Datum *values, bool *isnull);
extern IndexTuple CopyIndexTuple(IndexTuple source);

/* One column of an index tuple (1-based); null columns read as null. */
static inline Datum
index_getattr(IndexTuple tup, int attnum, TupleDesc tupleDesc, bool *isnull)
{
	const AttributeRecord *att = tupleDesc->attrs[attnum - 1];

	*isnull = false;
	if (!IndexTupleHasNulls(tup))
	{
		if (att->attcacheoff >= 0)
			return fetch_att(reinterpret_cast<const char *>(tup) + IndexInfoFindDataOffset(tup->t_info) +
							 att->attcacheoff, att->attbyval, att->attlen);
		return nocache_index_getattr(tup, attnum, tupleDesc);
	}
	if (att_isnull(attnum - 1, IndexTupleNullBitmap(tup)))
	{
		*isnull = true;
		return 0;
	}
	return nocache_index_getattr(tup, attnum, tupleDesc);
}

#endif							/* VQ_ACCESS_ITUP_H */
