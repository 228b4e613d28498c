/*
 * heaptuple.cpp
 *	  Forming heap and minimal tuples from value and null arrays, deforming
 *	  them back, fetching single columns and system columns, copying and
 *	  modifying tuples, and the lazy column extraction of tuple slots.
 *
 * Column data follows the descriptor: nulls take no space, fixed-length
 * values are aligned by their alignment code, variable-length values with a
 * 1-byte header (or out-of-line pointers) are stored unaligned, and a short
 * plain value in a column that is not stored 'p' is converted to a 1-byte
 * header on forming.  Offsets of leading columns are cached in the
 * descriptor (attcacheoff): an offset is valid for every tuple of the
 * descriptor only while all earlier columns are fixed-length and present,
 * so the walks below stop using and setting the cache ("slow") at the first
 * null or variable-width column.
 *
 * Everything here is computation on memory: no buffers, locks or WAL.
 */
#include "vortaq.h"

#include <cstring>

#include "access/htup.h"
#include "access/tuptoaster.h"
#include "executor/tupleslot.h"
#include "utils/memutils.h"

/* A plain 4-byte-header value short enough for a 1-byte header, and its size then. */
static inline bool
can_make_short(Datum value)
{
	const void *p = DatumGetPointer(value);

	return VARATT_IS_4B_U(p) && VARSIZE(p) - kVarHdrSz + 1 <= 127;
}
static inline Size
converted_short_size(Datum value)
{
	return VARSIZE(DatumGetPointer(value)) - kVarHdrSz + 1;
}
/* C strings are stored unaligned whatever the descriptor says. */
static inline char
att_column_align(const AttributeRecord *att)
{
	return att->attlen == -2 ? 'c' : att->attalign;
}

static inline bool
att_is_packable(const AttributeRecord *att)
{
	return att->attlen == -1 && att->attstorage != 'p';
}

Size
heap_compute_data_size(TupleDesc tupleDesc, const Datum *values, const bool *isnull)
{
	Size		data_length = 0;

	for (int i = 0; i < tupleDesc->natts; i++)
	{
		const AttributeRecord *att = tupleDesc->attrs[i];
		Datum		val = values[i];

		if (isnull[i])
			continue;
		if (att_is_packable(att) && can_make_short(val))
			data_length += converted_short_size(val);
		else
		{
			data_length = att_align_datum(data_length, att_column_align(att), att->attlen, val);
			data_length = att_addlength_datum(data_length, att->attlen, val);
		}
	}
	return data_length;
}

void
att_unsupported_byval_length(int attlen)
{
	elog(ERROR, "unsupported byval length: %d", attlen);
	__builtin_unreachable();
}

void
heap_fill_tuple(TupleDesc tupleDesc, const Datum *values, const bool *isnull, char *data,
				Size dataSize, uint16 *infomask, bits8 *bit)
{
	bits8	   *bitP = nullptr;
	int			bitmask = 0;
	char	   *start = data;

	*infomask &= ~(HEAP_HASNULL | HEAP_HASVARWIDTH | HEAP_HASEXTERNAL);
	if (bit != nullptr)
	{
		bitP = &bit[-1];
		bitmask = 0x80;			/* moves to bit 0 of bit[0] at the first column */
	}

	for (int i = 0; i < tupleDesc->natts; i++)
	{
		const AttributeRecord *att = tupleDesc->attrs[i];
		Size		data_length;

		if (bit != nullptr)
		{
			if (bitmask != 0x80)
				bitmask <<= 1;
			else
			{
				bitP += 1;
				*bitP = 0;
				bitmask = 1;
			}
			if (isnull[i])
			{
				*infomask |= HEAP_HASNULL;
				continue;
			}
			*bitP |= static_cast<bits8>(bitmask);
		}

		if (att->attbyval)
		{
			data = reinterpret_cast<char *>(att_align_nominal(reinterpret_cast<uintptr_t>(data), att->attalign));
			store_att_byval(data, values[i], att->attlen);
			data_length = att->attlen;
		}
		else if (att->attlen == -1)
		{
			const char *val = DatumGetPointer(values[i]);

			*infomask |= HEAP_HASVARWIDTH;
			if (VARATT_IS_EXTERNAL(val))
			{
				*infomask |= HEAP_HASEXTERNAL;
				data_length = VARSIZE_ANY(val);
				memcpy(data, val, data_length);
			}
			else if (VARATT_IS_SHORT(val))
			{
				data_length = VARSIZE_1B(val);
				memcpy(data, val, data_length);
			}
			else if (att_is_packable(att) && can_make_short(values[i]))
			{
				data_length = converted_short_size(values[i]);
				SET_VARSIZE_1B(data, data_length);
				memcpy(data + 1, val + kVarHdrSz, data_length - 1);
			}
			else
			{
				data = reinterpret_cast<char *>(att_align_nominal(reinterpret_cast<uintptr_t>(data), att->attalign));
				data_length = VARSIZE(val);
				memcpy(data, val, data_length);
			}
		}
		else if (att->attlen == -2)
		{
			*infomask |= HEAP_HASVARWIDTH;
			data_length = strlen(DatumGetCString(values[i])) + 1;
			memcpy(data, DatumGetPointer(values[i]), data_length);
		}
		else
		{
			data = reinterpret_cast<char *>(att_align_nominal(reinterpret_cast<uintptr_t>(data), att->attalign));
			data_length = att->attlen;
			memcpy(data, DatumGetPointer(values[i]), data_length);
		}
		data += data_length;
	}
	Assert(static_cast<Size>(data - start) == dataSize);
	(void) start;
	(void) dataSize;
}

static void
check_column_limit(int natts)
{
	if (natts > MaxTupleAttributeNumber)
		ereport(ERROR,
				(errcode(ERRCODE_TOO_MANY_COLUMNS),
				 errmsg("number of columns (%d) exceeds limit (%d)", natts, MaxTupleAttributeNumber)));
}

static bool
any_null(const bool *isnull, int natts)
{
	for (int i = 0; i < natts; i++)
		if (isnull[i])
			return true;
	return false;
}

HeapTuple
heap_form_tuple(TupleDesc tupleDescriptor, const Datum *values, const bool *isnull)
{
	int			natts = tupleDescriptor->natts;

	check_column_limit(natts);

	bool		hasnull = any_null(isnull, natts);
	Size		hoff = heap_header_length(SizeofHeapTupleHeader, natts, hasnull, tupleDescriptor->tdhasoid);
	Size		data_len = heap_compute_data_size(tupleDescriptor, values, isnull);
	Size		len = hoff + data_len;

	HeapTuple	tuple = static_cast<HeapTuple>(palloc0(HEAPTUPLESIZE + len));
	HeapTupleHeader td = reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(tuple) + HEAPTUPLESIZE);

	tuple->t_data = td;
	tuple->t_len = static_cast<uint32>(len);
	ItemPointerSetInvalid(&tuple->t_self);
	tuple->t_tableOid = InvalidOid;

	/* Usable at once as a composite datum. */
	HeapTupleHeaderSetDatumLength(td, len);
	td->t_choice.t_datum.datum_typmod = tupleDescriptor->tdtypmod;
	td->t_choice.t_datum.datum_typeid = tupleDescriptor->tdtypeid;

	HeapTupleHeaderSetNatts(td, natts);
	td->t_hoff = static_cast<uint8>(hoff);
	if (tupleDescriptor->tdhasoid)
		td->t_infomask = HEAP_HASOID;

	heap_fill_tuple(tupleDescriptor, values, isnull, reinterpret_cast<char *>(td) + hoff, data_len,
					&td->t_infomask, hasnull ? td->t_bits : nullptr);
	return tuple;
}

MinimalTuple
heap_form_minimal_tuple(TupleDesc tupleDescriptor, const Datum *values, const bool *isnull)
{
	int			natts = tupleDescriptor->natts;

	check_column_limit(natts);

	bool		hasnull = any_null(isnull, natts);
	Size		hoff = heap_header_length(SizeofMinimalTupleHeader, natts, hasnull, tupleDescriptor->tdhasoid);
	Size		data_len = heap_compute_data_size(tupleDescriptor, values, isnull);
	Size		len = hoff + data_len;

	MinimalTuple tuple = static_cast<MinimalTuple>(palloc0(len));

	tuple->t_len = static_cast<uint32>(len);
	tuple->t_infomask2 = static_cast<uint16>(natts);
	tuple->t_hoff = static_cast<uint8>(hoff + MINIMAL_TUPLE_OFFSET);
	if (tupleDescriptor->tdhasoid)
		tuple->t_infomask = HEAP_HASOID;

	heap_fill_tuple(tupleDescriptor, values, isnull, reinterpret_cast<char *>(tuple) + hoff, data_len,
					&tuple->t_infomask, hasnull ? tuple->t_bits : nullptr);
	return tuple;
}

/*
 * Deforms columns [*start, natts) of the data at tp into values and isnull,
 * resuming at offset *offp with the slow flag *slowp, and saves where it
 * stopped.  bp is the null bitmap, or null when the tuple has no nulls.
 */
[[gnu::always_inline]] static inline void
deform_columns(TupleDesc tupleDesc, const char *tp, const bits8 *bp, int start, int natts,
			   Datum *values, bool *isnull, long *offp, bool *slowp)
{
	uintptr_t	off = static_cast<uintptr_t>(*offp);
	bool		slow = *slowp;
	int			attnum = start;

	/*
	 * Without nulls and before any column of variable place, the leading
	 * fixed-length columns whose offsets are known are read straight from
	 * them; the general loop below takes over at the first other column.
	 */
	if (bp == nullptr && !slow)
	{
		for (; attnum < natts; attnum++)
		{
			const AttributeRecord *thisatt = tupleDesc->attrs[attnum];

			if (thisatt->attcacheoff < 0 || thisatt->attlen <= 0)
				break;
			off = static_cast<uintptr_t>(thisatt->attcacheoff);
			isnull[attnum] = false;
			values[attnum] = fetch_att(tp + off, thisatt->attbyval, thisatt->attlen);
			off += static_cast<uintptr_t>(thisatt->attlen);
		}
	}

	for (; attnum < natts; attnum++)
	{
		AttributeRecord *thisatt = tupleDesc->attrs[attnum];

		if (bp != nullptr && att_isnull(attnum, bp))
		{
			values[attnum] = 0;
			isnull[attnum] = true;
			slow = true;
			continue;
		}
		isnull[attnum] = false;

		if (!slow && thisatt->attcacheoff >= 0)
			off = static_cast<uintptr_t>(thisatt->attcacheoff);
		else if (thisatt->attlen == -1)
		{
			if (!slow && off == att_align_nominal(off, thisatt->attalign))
				thisatt->attcacheoff = static_cast<int32>(off);
			else
			{
				off = att_align_pointer(off, thisatt->attalign, -1, tp + off);
				slow = true;
			}
		}
		else
		{
			off = att_align_nominal(off, att_column_align(thisatt));
			if (!slow)
				thisatt->attcacheoff = static_cast<int32>(off);
		}

		values[attnum] = fetch_att(tp + off, thisatt->attbyval, thisatt->attlen);
		off = att_addlength_pointer(off, thisatt->attlen, tp + off);
		if (thisatt->attlen <= 0)
			slow = true;
	}
	*offp = static_cast<long>(off);
	*slowp = slow;
}

void
heap_deform_tuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *values, bool *isnull)
{
	heap_deform_tuple_prefix(tuple, tupleDesc, tupleDesc->natts, values, isnull);
}

void
heap_deform_tuple_prefix(HeapTuple tuple, TupleDesc tupleDesc, int ncolumns, Datum *values, bool *isnull)
{
	HeapTupleHeader tup = tuple->t_data;

	Assert(ncolumns >= 0 && ncolumns <= tupleDesc->natts);

	int			natts = Min(HeapTupleHeaderGetNatts(tup), ncolumns);
	long		off = 0;
	bool		slow = false;

	deform_columns(tupleDesc, reinterpret_cast<const char *>(tup) + tup->t_hoff,
				   HeapTupleHasNulls(tuple) ? tup->t_bits : nullptr, 0, natts, values, isnull, &off, &slow);

	/* Columns added after the tuple was stored read as null. */
	for (int attnum = natts; attnum < ncolumns; attnum++)
	{
		values[attnum] = 0;
		isnull[attnum] = true;
	}
}

/*
 * Column attnum (from 0) of the data at tp when its offset is not known
 * from the cache; shared by heap and index tuples.  bp is the null bitmap
 * (null when the tuple has none); the caller has handled a null column.
 */
Datum
nocache_getattr_common(const char *tp, const bits8 *bp, bool hasvarwidth, int attnum, TupleDesc tupleDesc)
{
	AttributeRecord **att = tupleDesc->attrs;
	bool		slow = false;

	if (bp != nullptr)
	{
		/* Any null before the column?  Bits below it in its byte, then whole bytes. */
		int			byte = attnum >> 3;
		int			finalbit = attnum & 0x07;

		if ((~bp[byte]) & ((1 << finalbit) - 1))
			slow = true;
		else
		{
			for (int i = 0; i < byte; i++)
			{
				if (bp[i] != 0xFF)
				{
					slow = true;
					break;
				}
			}
		}
	}

	if (!slow)
	{
		if (att[attnum]->attcacheoff >= 0)
			return fetch_att(tp + att[attnum]->attcacheoff, att[attnum]->attbyval, att[attnum]->attlen);

		if (hasvarwidth)
		{
			for (int j = 0; j <= attnum; j++)
			{
				if (att[j]->attlen <= 0)
				{
					slow = true;
					break;
				}
			}
		}
	}

	if (!slow)
	{
		/* Every leading fixed-length column of the descriptor gets its offset. */
		int			natts = tupleDesc->natts;
		int			j = 1;

		att[0]->attcacheoff = 0;
		while (j < natts && att[j]->attcacheoff > 0)
			j++;

		uintptr_t	off = att[j - 1]->attcacheoff + att[j - 1]->attlen;

		for (; j < natts; j++)
		{
			if (att[j]->attlen <= 0)
				break;
			off = att_align_nominal(off, att[j]->attalign);
			att[j]->attcacheoff = static_cast<int32>(off);
			off += att[j]->attlen;
		}
		Assert(att[attnum]->attcacheoff >= 0);
		return fetch_att(tp + att[attnum]->attcacheoff, att[attnum]->attbyval, att[attnum]->attlen);
	}

	/* Walk from the first column, using and setting the cache only while it holds. */
	uintptr_t	off = 0;
	bool		usecache = true;

	for (int i = 0;; i++)
	{
		if (bp != nullptr && att_isnull(i, bp))
		{
			usecache = false;
			continue;
		}
		if (usecache && att[i]->attcacheoff >= 0)
			off = static_cast<uintptr_t>(att[i]->attcacheoff);
		else if (att[i]->attlen == -1)
		{
			if (usecache && off == att_align_nominal(off, att[i]->attalign))
				att[i]->attcacheoff = static_cast<int32>(off);
			else
			{
				off = att_align_pointer(off, att[i]->attalign, -1, tp + off);
				usecache = false;
			}
		}
		else
		{
			off = att_align_nominal(off, att_column_align(att[i]));
			if (usecache)
				att[i]->attcacheoff = static_cast<int32>(off);
		}
		if (i == attnum)
			break;
		off = att_addlength_pointer(off, att[i]->attlen, tp + off);
		if (usecache && att[i]->attlen <= 0)
			usecache = false;
	}
	return fetch_att(tp + off, att[attnum]->attbyval, att[attnum]->attlen);
}

Datum
nocachegetattr(HeapTuple tuple, int attnum, TupleDesc tupleDesc)
{
	HeapTupleHeader tup = tuple->t_data;

	return nocache_getattr_common(reinterpret_cast<const char *>(tup) + tup->t_hoff,
								  HeapTupleHasNulls(tuple) ? tup->t_bits : nullptr,
								  HeapTupleHasVarWidth(tuple), attnum - 1, tupleDesc);
}

static void
invalid_attnum(int attnum)
{
	elog(ERROR, "invalid attnum: %d", attnum);
}

bool
heap_attisnull(HeapTuple tup, int attnum)
{
	if (attnum > HeapTupleHeaderGetNatts(tup->t_data))
		return true;
	if (attnum > 0)
	{
		if (HeapTupleNoNulls(tup))
			return false;
		return att_isnull(attnum - 1, tup->t_data->t_bits);
	}
	if (attnum < 0 && attnum > FirstLowInvalidHeapAttributeNumber)
		return false;
	invalid_attnum(attnum);
	return false;
}

Datum
heap_getsysattr(HeapTuple tup, int attnum, TupleDesc tupleDesc, bool *isnull)
{
	(void) tupleDesc;
	*isnull = false;
	switch (attnum)
	{
		case SelfItemPointerAttributeNumber:
			return PointerGetDatum(&tup->t_self);
		case ObjectIdAttributeNumber:
			return ObjectIdGetDatum(HeapTupleGetOid(tup));
		case MinTransactionIdAttributeNumber:
			return UInt32GetDatum(tup->t_data->t_choice.t_heap.t_xmin);
		case MaxTransactionIdAttributeNumber:
			return UInt32GetDatum(tup->t_data->t_choice.t_heap.t_xmax);
		case MinCommandIdAttributeNumber:
		case MaxCommandIdAttributeNumber:
			return UInt32GetDatum(tup->t_data->t_choice.t_heap.t_field3.t_cid);
		case TableOidAttributeNumber:
			return ObjectIdGetDatum(tup->t_tableOid);
		default:
			invalid_attnum(attnum);
	}
	return 0;
}

HeapTuple
heap_copytuple(HeapTuple tuple)
{
	if (tuple == nullptr || tuple->t_data == nullptr)
		return nullptr;

	HeapTuple	newTuple = static_cast<HeapTuple>(palloc(HEAPTUPLESIZE + tuple->t_len));

	newTuple->t_len = tuple->t_len;
	newTuple->t_self = tuple->t_self;
	newTuple->t_tableOid = tuple->t_tableOid;
	newTuple->t_data = reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(newTuple) + HEAPTUPLESIZE);
	memcpy(newTuple->t_data, tuple->t_data, tuple->t_len);
	return newTuple;
}

void
heap_copytuple_with_tuple(HeapTuple src, HeapTuple dest)
{
	if (src == nullptr || src->t_data == nullptr)
	{
		dest->t_data = nullptr;
		return;
	}
	dest->t_len = src->t_len;
	dest->t_self = src->t_self;
	dest->t_tableOid = src->t_tableOid;
	dest->t_data = static_cast<HeapTupleHeader>(palloc(src->t_len));
	memcpy(dest->t_data, src->t_data, src->t_len);
}

void
heap_freetuple(HeapTuple htup)
{
	pfree(htup);
}

Datum
heap_copy_tuple_as_datum(HeapTuple tuple, TupleDesc tupleDesc)
{
	if (HeapTupleHasExternal(tuple))
		return toast_flatten_tuple_to_datum(tuple->t_data, tuple->t_len, tupleDesc);

	HeapTupleHeader td = static_cast<HeapTupleHeader>(palloc(tuple->t_len));

	memcpy(td, tuple->t_data, tuple->t_len);
	HeapTupleHeaderSetDatumLength(td, tuple->t_len);
	td->t_choice.t_datum.datum_typmod = tupleDesc->tdtypmod;
	td->t_choice.t_datum.datum_typeid = tupleDesc->tdtypeid;
	return PointerGetDatum(td);
}

HeapTuple
heap_modify_tuple(HeapTuple tuple, TupleDesc tupleDesc, const Datum *replValues, const bool *replIsnull,
				  const bool *doReplace)
{
	int			numberOfAttributes = tupleDesc->natts;
	Datum	   *values = palloc_array<Datum>(numberOfAttributes);
	bool	   *isnull = palloc_array<bool>(numberOfAttributes);

	heap_deform_tuple(tuple, tupleDesc, values, isnull);
	for (int attoff = 0; attoff < numberOfAttributes; attoff++)
	{
		if (doReplace[attoff])
		{
			values[attoff] = replValues[attoff];
			isnull[attoff] = replIsnull[attoff];
		}
	}

	HeapTuple	newTuple = heap_form_tuple(tupleDesc, values, isnull);

	pfree(values);
	pfree(isnull);

	newTuple->t_data->t_ctid = tuple->t_data->t_ctid;
	newTuple->t_self = tuple->t_self;
	newTuple->t_tableOid = tuple->t_tableOid;
	if (tupleDesc->tdhasoid)
		HeapTupleHeaderSetOid(newTuple->t_data, HeapTupleGetOid(tuple));
	return newTuple;
}

/* ---------- the forms with character flags ---------- */

static bool *
flags_from_chars(const char *flags, int n, char mark)
{
	bool	   *result = palloc_array<bool>(Max(n, 1));

	for (int i = 0; i < n; i++)
		result[i] = flags[i] == mark;
	return result;
}

HeapTuple
heap_formtuple(TupleDesc tupleDescriptor, const Datum *values, const char *nulls)
{
	bool	   *isnull = flags_from_chars(nulls, tupleDescriptor->natts, 'n');
	HeapTuple	tuple = heap_form_tuple(tupleDescriptor, values, isnull);

	pfree(isnull);
	return tuple;
}

void
heap_deformtuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *values, char *nulls)
{
	int			natts = tupleDesc->natts;
	bool	   *isnull = palloc_array<bool>(Max(natts, 1));

	heap_deform_tuple(tuple, tupleDesc, values, isnull);
	for (int i = 0; i < natts; i++)
		nulls[i] = isnull[i] ? 'n' : ' ';
	pfree(isnull);
}

HeapTuple
heap_modifytuple(HeapTuple tuple, TupleDesc tupleDesc, const Datum *replValues, const char *replNulls,
				 const char *replActions)
{
	int			natts = tupleDesc->natts;
	bool	   *replIsnull = flags_from_chars(replNulls, natts, 'n');
	bool	   *doReplace = flags_from_chars(replActions, natts, 'r');
	HeapTuple	result = heap_modify_tuple(tuple, tupleDesc, replValues, replIsnull, doReplace);

	pfree(replIsnull);
	pfree(doReplace);
	return result;
}

/* ---------- minimal tuples ---------- */

MinimalTuple
heap_copy_minimal_tuple(MinimalTuple mtup)
{
	MinimalTuple result = static_cast<MinimalTuple>(palloc(mtup->t_len));

	memcpy(result, mtup, mtup->t_len);
	return result;
}

void
heap_free_minimal_tuple(MinimalTuple mtup)
{
	pfree(mtup);
}

HeapTuple
heap_tuple_from_minimal_tuple(MinimalTuple mtup)
{
	uint32		len = mtup->t_len + MINIMAL_TUPLE_OFFSET;
	HeapTuple	result = static_cast<HeapTuple>(palloc(HEAPTUPLESIZE + len));

	result->t_len = len;
	ItemPointerSetInvalid(&result->t_self);
	result->t_tableOid = InvalidOid;
	result->t_data = reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(result) + HEAPTUPLESIZE);
	memcpy(reinterpret_cast<char *>(result->t_data) + MINIMAL_TUPLE_OFFSET, mtup, mtup->t_len);
	/* The transaction fields and the ctid (and the minimal length word) start zero. */
	memset(result->t_data, 0, offsetof(HeapTupleHeaderData, t_infomask2));
	return result;
}

MinimalTuple
minimal_tuple_from_heap_tuple(HeapTuple htup)
{
	Assert(htup->t_len > MINIMAL_TUPLE_OFFSET);

	uint32		len = htup->t_len - MINIMAL_TUPLE_OFFSET;
	MinimalTuple result = static_cast<MinimalTuple>(palloc(len));

	memcpy(result, reinterpret_cast<char *>(htup->t_data) + MINIMAL_TUPLE_OFFSET, len);
	result->t_len = len;
	return result;
}

/* ---------- column access through tuple slots ---------- */

static void
empty_slot_error(void)
{
	elog(ERROR, "cannot extract attribute from empty tuple slot");
}

/* The body of slot_deform_incremental, inlined into the slot readers of this file. */
[[gnu::always_inline]] static inline void
deform_slot_columns(TupleTableSlot *slot, int natts)
{
	HeapTupleHeader tup = slot->tuple->t_data;
	int			attnum = slot->valid_count;
	long		off;
	bool		slow;

	if (attnum == 0)
	{
		off = 0;
		slow = false;
	}
	else
	{
		off = slot->offset;
		slow = slot->slow;
	}
	deform_columns(slot->descriptor, reinterpret_cast<const char *>(tup) + tup->t_hoff,
				   (tup->t_infomask & HEAP_HASNULL) ? tup->t_bits : nullptr, attnum, natts,
				   slot->values, slot->nulls, &off, &slow);
	slot->valid_count = Max(natts, attnum);
	slot->offset = off;
	slot->slow = slow;
}

void
slot_deform_incremental(TupleTableSlot *slot, int natts)
{
	deform_slot_columns(slot, natts);
}

static void
system_attribute_checks(TupleTableSlot *slot)
{
	if (slot->tuple == nullptr)
		elog(ERROR, "cannot extract system attribute from virtual tuple");
	if (slot->tuple == &slot->min_header)
		elog(ERROR, "cannot extract system attribute from minimal tuple");
}

Datum
slot_getattr_general(TupleTableSlot *slot, int attnum, bool *isnull)
{
	HeapTuple	tuple = slot->tuple;
	TupleDesc	tupleDesc = slot->descriptor;

	if (attnum <= 0)
	{
		system_attribute_checks(slot);
		return heap_getsysattr(tuple, attnum, tupleDesc, isnull);
	}

	if (attnum <= slot->valid_count)
	{
		*isnull = slot->nulls[attnum - 1];
		return slot->values[attnum - 1];
	}
	if (attnum > tupleDesc->natts)
	{
		*isnull = true;
		return 0;
	}
	if (tuple == nullptr)
		empty_slot_error();

	HeapTupleHeader tup = tuple->t_data;
	const AttributeRecord *attr = tupleDesc->attrs[attnum - 1];

	/* Missing, null or dropped: null without deforming anything. */
	if (attnum > HeapTupleHeaderGetNatts(tup) ||
		((tup->t_infomask & HEAP_HASNULL) && att_isnull(attnum - 1, tup->t_bits)) || attr->attisdropped)
	{
		*isnull = true;
		return 0;
	}

	slot_deform_incremental(slot, attnum);
	*isnull = slot->nulls[attnum - 1];
	return slot->values[attnum - 1];
}

/* Deforms the slot's first attnum columns; those past the tuple's own are null. */
[[gnu::always_inline]] static inline void
slot_deform_through(TupleTableSlot *slot, int attnum)
{
	if (slot->tuple == nullptr)
		empty_slot_error();

	int			stored = Min(HeapTupleHeaderGetNatts(slot->tuple->t_data), attnum);

	deform_slot_columns(slot, stored);
	for (int i = stored; i < attnum; i++)
	{
		slot->values[i] = 0;
		slot->nulls[i] = true;
	}
	slot->valid_count = attnum;
}

void
slot_getallattrs(TupleTableSlot *slot)
{
	if (slot->valid_count != slot->descriptor->natts)
		slot_deform_through(slot, slot->descriptor->natts);
}

void
slot_getsomeattrs(TupleTableSlot *slot, int attnum)
{
	if (slot->valid_count >= attnum)
		return;
	if (attnum <= 0 || attnum > slot->descriptor->natts)
		elog(ERROR, "invalid attribute number %d", attnum);
	slot_deform_through(slot, attnum);
}

bool
slot_attisnull(TupleTableSlot *slot, int attnum)
{
	if (attnum > 0)
	{
		if (attnum <= slot->valid_count)
			return slot->nulls[attnum - 1];
		if (attnum > slot->descriptor->natts)
			return true;
		if (slot->tuple == nullptr)
			empty_slot_error();
	}
	else
		system_attribute_checks(slot);
	return heap_attisnull(slot->tuple, attnum);
}
