/*
 * htup.h
 *	  Heap tuples: the on-page row format (a 23-byte header, an optional null
 *	  bitmap and object id, then the column data laid out by the rules of the
 *	  row's descriptor), the in-memory handle around it, and the minimal form
 *	  used by sorts, hash tables and tuple stores.
 *
 * A minimal tuple is the header without the transaction fields; every field
 * lies exactly 8 bytes before its place in a full header and its stored hoff
 * is the offset the data would have in a full header, so a full-header
 * pointer placed 8 bytes before a minimal tuple reads all of its fields.
 */
#ifndef VQ_ACCESS_HTUP_H
#define VQ_ACCESS_HTUP_H

#include "c.h"

#include "access/tupdesc.h"
#include "access/tupmacs.h"
#include "storage/itemptr.h"
#include "vq_datum.h"

/* Columns a formed heap or minimal tuple may have; tables stop at 1600. */
constexpr int MaxTupleAttributeNumber = 1664;
constexpr int MaxHeapAttributeNumber = 1600;

struct HeapTupleFields
{
	TransactionId t_xmin;		/* inserting transaction */
	TransactionId t_xmax;		/* deleting or locking transaction */
	union
	{
		CommandId	t_cid;		/* insertion or deletion command (or combo) id */
		TransactionId t_xvac;	/* old-style move's transaction */
	}			t_field3;
};

/* The same words in a composite datum. */
struct DatumTupleFields
{
	int32		datum_len_;		/* variable-length header: total length << 2 */
	int32		datum_typmod;	/* row type modifier */
	Oid			datum_typeid;	/* row type */
};

struct HeapTupleHeaderData
{
	union
	{
		HeapTupleFields t_heap;
		DatumTupleFields t_datum;
	}			t_choice;
	ItemPointerData t_ctid;		/* this tuple or its newer version */
	uint16		t_infomask2;	/* attribute count and update flags */
	uint16		t_infomask;		/* HEAP_* flags */
	uint8		t_hoff;			/* offset of the column data, a multiple of 8 */
	bits8		t_bits[];		/* null bitmap: a set bit means not null */
};
typedef HeapTupleHeaderData *HeapTupleHeader;

constexpr Size SizeofHeapTupleHeader = 23;
static_assert(offsetof(HeapTupleHeaderData, t_ctid) == 12 &&
			  offsetof(HeapTupleHeaderData, t_infomask2) == 18 &&
			  offsetof(HeapTupleHeaderData, t_infomask) == 20 &&
			  offsetof(HeapTupleHeaderData, t_hoff) == 22 &&
			  offsetof(HeapTupleHeaderData, t_bits) == SizeofHeapTupleHeader, "heap tuple header layout");

struct MinimalTupleData
{
	uint32		t_len;			/* the minimal tuple's own length */
	char		mt_padding[6];
	uint16		t_infomask2;
	uint16		t_infomask;
	uint8		t_hoff;			/* offset of the data in the equivalent full header */
	bits8		t_bits[];
};
typedef MinimalTupleData *MinimalTuple;

constexpr Size SizeofMinimalTupleHeader = 15;
constexpr Size MINIMAL_TUPLE_OFFSET = 8;
static_assert(offsetof(MinimalTupleData, t_infomask2) == 10 && offsetof(MinimalTupleData, t_infomask) == 12 &&
			  offsetof(MinimalTupleData, t_hoff) == 14 &&
			  offsetof(MinimalTupleData, t_bits) == SizeofMinimalTupleHeader, "minimal tuple layout");
static_assert(offsetof(HeapTupleHeaderData, t_infomask2) - offsetof(MinimalTupleData, t_infomask2) ==
			  MINIMAL_TUPLE_OFFSET, "a minimal tuple's fields lie 8 bytes before the full header's");

/* The handle: the formed tuple's header lies right behind it, in one allocation. */
struct HeapTupleData
{
	uint32		t_len;			/* header plus data */
	ItemPointerData t_self;		/* the tuple's own locator */
	Oid			t_tableOid;
	HeapTupleHeader t_data;
};
typedef HeapTupleData *HeapTuple;

constexpr Size HEAPTUPLESIZE = MAXALIGN(sizeof(HeapTupleData));

/* infomask bits. */
constexpr uint16 HEAP_HASNULL = 0x0001;
constexpr uint16 HEAP_HASVARWIDTH = 0x0002;
constexpr uint16 HEAP_HASEXTERNAL = 0x0004;
constexpr uint16 HEAP_HASOID = 0x0008;
constexpr uint16 HEAP_XMAX_KEYSHR_LOCK = 0x0010;
constexpr uint16 HEAP_COMBOCID = 0x0020;
constexpr uint16 HEAP_XMAX_EXCL_LOCK = 0x0040;
constexpr uint16 HEAP_XMAX_LOCK_ONLY = 0x0080;
constexpr uint16 HEAP_XMIN_COMMITTED = 0x0100;
constexpr uint16 HEAP_XMIN_INVALID = 0x0200;
constexpr uint16 HEAP_XMAX_COMMITTED = 0x0400;
constexpr uint16 HEAP_XMAX_INVALID = 0x0800;
constexpr uint16 HEAP_XMAX_IS_MULTI = 0x1000;
constexpr uint16 HEAP_UPDATED = 0x2000;
constexpr uint16 HEAP_MOVED_OFF = 0x4000;
constexpr uint16 HEAP_MOVED_IN = 0x8000;
constexpr uint16 HEAP_XACT_MASK = 0xFFF0;

/* infomask2 bits. */
constexpr uint16 HEAP_NATTS_MASK = 0x07FF;
constexpr uint16 HEAP_KEYS_UPDATED = 0x2000;
constexpr uint16 HEAP_HOT_UPDATED = 0x4000;
constexpr uint16 HEAP_ONLY_TUPLE = 0x8000;
constexpr uint16 HEAP2_XACT_MASK = 0xE000;

/* Two lock bits together: a share locker. */
constexpr uint16 HEAP_XMAX_SHARE_LOCK = HEAP_XMAX_EXCL_LOCK | HEAP_XMAX_KEYSHR_LOCK;
/* Every bit that describes xmax (multi, invalid, committed, lock-only, the lock kinds). */
constexpr uint16 HEAP_XMAX_BITS = HEAP_XMAX_COMMITTED | HEAP_XMAX_INVALID | HEAP_XMAX_IS_MULTI |
	HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_EXCL_LOCK | HEAP_XMAX_KEYSHR_LOCK;
/* Both moved bits of an old-style vacuum. */
constexpr uint16 HEAP_MOVED = HEAP_MOVED_OFF | HEAP_MOVED_IN;

/* The transaction fields of a stored header. */
static inline TransactionId heap_xmin(const HeapTupleHeaderData *tup) { return tup->t_choice.t_heap.t_xmin; }
static inline TransactionId heap_raw_xmax(const HeapTupleHeaderData *tup) { return tup->t_choice.t_heap.t_xmax; }
static inline void heap_set_xmin(HeapTupleHeaderData *tup, TransactionId xid) { tup->t_choice.t_heap.t_xmin = xid; }
static inline void heap_set_xmax(HeapTupleHeaderData *tup, TransactionId xid) { tup->t_choice.t_heap.t_xmax = xid; }
/* The raw command-id field (a combo id when HEAP_COMBOCID is set). */
static inline CommandId heap_raw_command_id(const HeapTupleHeaderData *tup) { return tup->t_choice.t_heap.t_field3.t_cid; }

/* The transaction that moved the tuple (an old-style vacuum), 0 when it was not moved. */
static inline TransactionId
heap_xvac(const HeapTupleHeaderData *tup)
{
	return (tup->t_infomask & HEAP_MOVED) ? tup->t_choice.t_heap.t_field3.t_xvac : 0;
}

static inline void heap_set_xvac(HeapTupleHeaderData *tup, TransactionId xid) { tup->t_choice.t_heap.t_field3.t_xvac = xid; }

/*
 * xmax only locks the tuple: the lock-only bit, or an exclusive lock bit
 * alone (neither multi nor key share), as older versions wrote a lock.
 */
static inline bool
heap_xmax_is_lock_only(uint16 infomask)
{
	return (infomask & HEAP_XMAX_LOCK_ONLY) ||
		(infomask & (HEAP_XMAX_IS_MULTI | HEAP_XMAX_SHARE_LOCK)) == HEAP_XMAX_EXCL_LOCK;
}

/* The kind of lock a locking xmax holds. */
static inline bool heap_xmax_is_keyshare_locked(uint16 infomask) { return (infomask & HEAP_XMAX_SHARE_LOCK) == HEAP_XMAX_KEYSHR_LOCK; }
static inline bool heap_xmax_is_share_locked(uint16 infomask) { return (infomask & HEAP_XMAX_SHARE_LOCK) == HEAP_XMAX_SHARE_LOCK; }
static inline bool heap_xmax_is_excl_locked(uint16 infomask) { return (infomask & HEAP_XMAX_SHARE_LOCK) == HEAP_XMAX_EXCL_LOCK; }

/*
 * A multixact xmax written by an older server version: multi and lock-only
 * without either lock bit.  Its members are read allowing old multixacts.
 */
static inline bool
heap_locked_upgraded(uint16 infomask)
{
	return (infomask & HEAP_XMAX_IS_MULTI) && (infomask & HEAP_XMAX_LOCK_ONLY) &&
		!(infomask & HEAP_XMAX_SHARE_LOCK);
}

/* Updated in place along a HOT chain: HOT-updated, and neither xmin nor xmax invalid. */
static inline bool
heap_is_hot_updated(const HeapTupleHeaderData *tup)
{
	return (tup->t_infomask2 & HEAP_HOT_UPDATED) && !(tup->t_infomask & (HEAP_XMIN_INVALID | HEAP_XMAX_INVALID));
}

static inline bool heap_is_heap_only(const HeapTupleHeaderData *tup) { return tup->t_infomask2 & HEAP_ONLY_TUPLE; }

/* System attribute numbers. */
constexpr int SelfItemPointerAttributeNumber = -1;
constexpr int ObjectIdAttributeNumber = -2;
constexpr int MinTransactionIdAttributeNumber = -3;
constexpr int MinCommandIdAttributeNumber = -4;
constexpr int MaxTransactionIdAttributeNumber = -5;
constexpr int MaxCommandIdAttributeNumber = -6;
constexpr int TableOidAttributeNumber = -7;
constexpr int FirstLowInvalidHeapAttributeNumber = -8;

static inline int
HeapTupleHeaderGetNatts(const HeapTupleHeaderData *tup)
{
	return tup->t_infomask2 & HEAP_NATTS_MASK;
}
static inline void
HeapTupleHeaderSetNatts(HeapTupleHeaderData *tup, int natts)
{
	tup->t_infomask2 = static_cast<uint16>((tup->t_infomask2 & ~HEAP_NATTS_MASK) | natts);
}
static inline bool HeapTupleHasNulls(const HeapTupleData *t) { return t->t_data->t_infomask & HEAP_HASNULL; }
static inline bool HeapTupleNoNulls(const HeapTupleData *t) { return !HeapTupleHasNulls(t); }
static inline bool HeapTupleHasVarWidth(const HeapTupleData *t) { return t->t_data->t_infomask & HEAP_HASVARWIDTH; }
static inline bool HeapTupleHasExternal(const HeapTupleData *t) { return t->t_data->t_infomask & HEAP_HASEXTERNAL; }

/* The object id lies in the last 4 bytes before the data. */
static inline Oid
HeapTupleHeaderGetOid(const HeapTupleHeaderData *tup)
{
	Oid			oid;

	if (!(tup->t_infomask & HEAP_HASOID))
		return InvalidOid;
	memcpy(&oid, reinterpret_cast<const char *>(tup) + tup->t_hoff - sizeof(Oid), sizeof(oid));
	return oid;
}
static inline void
HeapTupleHeaderSetOid(HeapTupleHeaderData *tup, Oid oid)
{
	memcpy(reinterpret_cast<char *>(tup) + tup->t_hoff - sizeof(Oid), &oid, sizeof(oid));
}
static inline Oid HeapTupleGetOid(const HeapTupleData *t) { return HeapTupleHeaderGetOid(t->t_data); }

/* The fixed-length leading columns of a catalog row, as the catalog's row record T. */
template <typename T>
inline const T *
vq_row_fixed_part(const HeapTupleData *t)
{
	return reinterpret_cast<const T *>(reinterpret_cast<const char *>(t->t_data) + t->t_data->t_hoff);
}

/* The composite-datum words. */
static inline void
HeapTupleHeaderSetDatumLength(HeapTupleHeaderData *tup, Size len)
{
	tup->t_choice.t_datum.datum_len_ = static_cast<int32>(len << 2);
}
static inline Size
HeapTupleHeaderGetDatumLength(const HeapTupleHeaderData *tup)
{
	return VARSIZE(tup);
}

/* Header length of a tuple of natts columns: fixed part, bitmap, object id, rounded to 8. */
static inline Size
heap_header_length(Size fixed, int natts, bool hasnulls, bool hasoid)
{
	Size		len = fixed;

	if (hasnulls)
		len += (static_cast<Size>(natts) + 7) / 8;
	if (hasoid)
		len += sizeof(Oid);
	return MAXALIGN(len);
}

extern Size heap_compute_data_size(TupleDesc tupleDesc, const Datum *values, const bool *isnull);
extern void heap_fill_tuple(TupleDesc tupleDesc, const Datum *values, const bool *isnull, char *data,
							Size dataSize, uint16 *infomask, bits8 *bit);
extern HeapTuple heap_form_tuple(TupleDesc tupleDescriptor, const Datum *values, const bool *isnull);
extern MinimalTuple heap_form_minimal_tuple(TupleDesc tupleDescriptor, const Datum *values,
											const bool *isnull);
extern void heap_deform_tuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *values, bool *isnull);
/* The first ncolumns columns only (the rest of values and isnull is left alone). */
extern void heap_deform_tuple_prefix(HeapTuple tuple, TupleDesc tupleDesc, int ncolumns, Datum *values,
									 bool *isnull);
extern Datum nocachegetattr(HeapTuple tuple, int attnum, TupleDesc tupleDesc);
/*
 * The walk of nocachegetattr over any column data at tp (index tuples use
 * it too): column attnum counted from 0, bp the null bitmap or null.
 */
extern Datum nocache_getattr_common(const char *tp, const bits8 *bp, bool hasvarwidth, int attnum,
									TupleDesc tupleDesc);
extern bool heap_attisnull(HeapTuple tup, int attnum);
extern Datum heap_getsysattr(HeapTuple tup, int attnum, TupleDesc tupleDesc, bool *isnull);
extern HeapTuple heap_copytuple(HeapTuple tuple);
extern void heap_copytuple_with_tuple(HeapTuple src, HeapTuple dest);
extern void heap_freetuple(HeapTuple htup);
extern Datum heap_copy_tuple_as_datum(HeapTuple tuple, TupleDesc tupleDesc);
extern HeapTuple heap_modify_tuple(HeapTuple tuple, TupleDesc tupleDesc, const Datum *replValues,
								   const bool *replIsnull, const bool *doReplace);

/* Older forms with character null flags: 'n' null, anything else (' ') not null; 'r' replaces. */
extern HeapTuple heap_formtuple(TupleDesc tupleDescriptor, const Datum *values, const char *nulls);
extern void heap_deformtuple(HeapTuple tuple, TupleDesc tupleDesc, Datum *values, char *nulls);
extern HeapTuple heap_modifytuple(HeapTuple tuple, TupleDesc tupleDesc, const Datum *replValues,
								  const char *replNulls, const char *replActions);

extern MinimalTuple heap_copy_minimal_tuple(MinimalTuple mtup);
extern void heap_free_minimal_tuple(MinimalTuple mtup);
extern HeapTuple heap_tuple_from_minimal_tuple(MinimalTuple mtup);
extern MinimalTuple minimal_tuple_from_heap_tuple(HeapTuple htup);

/*
 * One column of a heap tuple: past the stored attribute count or marked in
 * the bitmap it is null; a leading column of a tuple without nulls whose
 * offset is cached is read directly; the rest walk the tuple.
 */
static inline Datum
fastgetattr(HeapTuple tup, int attnum, TupleDesc tupleDesc, bool *isnull)
{
	const AttributeRecord *att = tupleDesc->attrs[attnum - 1];

	*isnull = false;
	if (HeapTupleNoNulls(tup))
	{
		if (att->attcacheoff >= 0)
			return fetch_att(reinterpret_cast<char *>(tup->t_data) + tup->t_data->t_hoff + att->attcacheoff,
							 att->attbyval, att->attlen);
		return nocachegetattr(tup, attnum, tupleDesc);
	}
	if (att_isnull(attnum - 1, tup->t_data->t_bits))
	{
		*isnull = true;
		return 0;
	}
	return nocachegetattr(tup, attnum, tupleDesc);
}

static inline Datum
heap_getattr(HeapTuple tup, int attnum, TupleDesc tupleDesc, bool *isnull)
{
	if (attnum > 0)
	{
		if (attnum > HeapTupleHeaderGetNatts(tup->t_data))
		{
			*isnull = true;
			return 0;
		}
		return fastgetattr(tup, attnum, tupleDesc, isnull);
	}
	return heap_getsysattr(tup, attnum, tupleDesc, isnull);
}

#endif							/* VQ_ACCESS_HTUP_H */
