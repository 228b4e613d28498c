/*
 * tuptoaster.cpp
 *	  Expansion of variable-length values, compression of large ones in
 *	  line, out-of-line storage in TOAST tables, and rows and composite
 *	  values with every column brought back in line.
 *
 * Values too long for a row even when compressed are moved out of line:
 * stored as numbered chunk rows of the table's TOAST table, found through
 * its unique index on (chunk_id, chunk_seq), and replaced in the row by an
 * 18-byte pointer.  They are fetched back whole or by slices, and deleted
 * with the row version that points to them.
 */
#include "vortaq.h"

#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/tuptoaster.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/vq_index.h"
#include "miscadmin.h"
#include "utils/fmgroids.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/vq_lzcompress.h"
#include "vq_datum.h"

/* Data bytes of every chunk row but a value's last. */
constexpr int32 kChunkSize = VQ_TOAST_CHUNK_SIZE;

/* Columns of a TOAST table. */
constexpr AttrNumber kChunkIdColumn = 1;
constexpr AttrNumber kChunkSeqColumn = 2;
constexpr AttrNumber kChunkDataColumn = 3;

/* The index of a TOAST table, which its class row names. */
static Relation
open_toast_index(Relation toastrel, LockMode lockmode)
{
	Oid			indexid = RelationGetForm(toastrel)->reltoastidxid;

	if (!OidIsValid(indexid))
		elog(ERROR, "TOAST table \"%s\" has no index", RelationGetRelationName(toastrel));
	return index_open(indexid, lockmode);
}

/* The data of a chunk row, which must be stored plain (a 4-byte or a 1-byte header). */
static void
chunk_data(HeapTuple chunktup, TupleDesc toastdesc, Oid valueid, Relation toastrel, const char **data,
		   int32 *size)
{
	bool		isnull;
	const void *chunk = DatumGetPointer(fastgetattr(chunktup, kChunkDataColumn, toastdesc, &isnull));

	if (isnull)
		elog(ERROR, "found toasted toast chunk for toast value %u in %s", valueid, RelationGetRelationName(toastrel));
	if (!VARATT_IS_EXTENDED(chunk))
	{
		*size = static_cast<int32>(VARSIZE(chunk) - kVarHdrSz);
		*data = static_cast<const char *>(chunk) + kVarHdrSz;
	}
	else if (VARATT_IS_SHORT(chunk))
	{
		*size = static_cast<int32>(VARSIZE_1B(chunk) - 1);
		*data = static_cast<const char *>(chunk) + 1;
	}
	else
	{
		elog(ERROR, "found toasted toast chunk for toast value %u in %s", valueid, RelationGetRelationName(toastrel));
		__builtin_unreachable();
	}
}

static int32
chunk_seq(HeapTuple chunktup, TupleDesc toastdesc)
{
	bool		isnull;

	return DatumGetInt32(fastgetattr(chunktup, kChunkSeqColumn, toastdesc, &isnull));
}

/* An ordered scan, under the TOAST snapshot, of chunk rows of one value. */
struct ChunkScan
{
	Relation	toastrel;
	Relation	toastidx;
	SysScanDescriptor scan;
	Oid			valueid;
	const char *relname;		/* the TOAST table's, for the messages */
};

/* keys[0] is set here (chunk_id equal to the value id); keys[1..] are the caller's. */
static ChunkScan
begin_chunk_scan(const VqToastPointer &ptr, ScanKeyData *keys, int nkeys)
{
	ChunkScan	cs;

	cs.toastrel = heap_open(ptr.toastrelid, AccessShareLock);
	cs.toastidx = open_toast_index(cs.toastrel, AccessShareLock);
	cs.valueid = ptr.valueid;
	cs.relname = RelationGetRelationName(cs.toastrel);
	ScanKeyInit(&keys[0], kChunkIdColumn, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(ptr.valueid));
	cs.scan = systable_beginscan_ordered(cs.toastrel, cs.toastidx, SnapshotToast, nkeys, keys);
	return cs;
}

/* The next chunk in chunk order: its number and data; false after the last. */
static bool
next_chunk(ChunkScan &cs, int32 *residx, const char **data, int32 *size)
{
	HeapTuple	ttup = systable_getnext_ordered(cs.scan, ForwardScanDirection);

	if (ttup == nullptr)
		return false;

	TupleDesc	toastdesc = RelationGetDescr(cs.toastrel);

	*residx = chunk_seq(ttup, toastdesc);
	chunk_data(ttup, toastdesc, cs.valueid, cs.toastrel, data, size);
	return true;
}

static void
end_chunk_scan(ChunkScan &cs)
{
	systable_endscan_ordered(cs.scan);
	index_close(cs.toastidx, AccessShareLock);
	relation_close(cs.toastrel, AccessShareLock);
}

/*
 * The whole stored form of an out-of-line value, read chunk by chunk in
 * chunk order: plain with a 4-byte header, or compressed when it was
 * stored so.
 */
static struct varlena *
toast_fetch_datum(const struct varlena *attr)
{
	VqToastPointer ptr = vq_toast_pointer_read(attr);
	int32		ressize = ptr.extsize;
	int32		numchunks = ressize > 0 ? (ressize - 1) / kChunkSize + 1 : 0;
	struct varlena *result = static_cast<struct varlena *>(palloc(static_cast<Size>(ressize) + kVarHdrSz));

	if (vq_toast_pointer_is_compressed(ptr))
		vq_set_varsize_compressed(result, static_cast<Size>(ressize) + kVarHdrSz);
	else
		SET_VARSIZE(result, static_cast<Size>(ressize) + kVarHdrSz);

	ScanKeyData key;
	ChunkScan	cs = begin_chunk_scan(ptr, &key, 1);
	const char *relname = cs.relname;
	int32		nextidx = 0;
	int32		residx;
	const char *data;
	int32		chunksize;

	while (next_chunk(cs, &residx, &data, &chunksize))
	{
		if (residx != nextidx)
			elog(ERROR, "unexpected chunk number %d (expected %d) for toast value %u in %s", residx, nextidx,
				 ptr.valueid, relname);
		if (residx < numchunks - 1)
		{
			if (chunksize != kChunkSize)
				elog(ERROR, "unexpected chunk size %d (expected %d) in chunk %d of %d for toast value %u in %s",
					 chunksize, kChunkSize, residx, numchunks, ptr.valueid, relname);
		}
		else if (residx == numchunks - 1)
		{
			if (chunksize != ressize - residx * kChunkSize)
				elog(ERROR, "unexpected chunk size %d (expected %d) in final chunk %d for toast value %u in %s",
					 chunksize, ressize - residx * kChunkSize, residx, ptr.valueid, relname);
		}
		else
			elog(ERROR, "unexpected chunk number %d (out of range %d..%d) for toast value %u in %s", residx, 0,
				 numchunks - 1, ptr.valueid, relname);
		memcpy(VARDATA(result) + static_cast<Size>(residx) * kChunkSize, data, static_cast<Size>(chunksize));
		nextidx++;
	}
	if (nextidx != numchunks)
		elog(ERROR, "missing chunk number %d for toast value %u in %s", nextidx, ptr.valueid, relname);

	end_chunk_scan(cs);
	return result;
}

/*
 * Bytes [sliceoffset, sliceoffset + length) of an out-of-line value stored
 * plain, as a plain value: only the chunks holding them are read.  An
 * offset at or past the end gives an empty value; a negative length, or
 * one reaching past the end, runs to the end.
 */
static struct varlena *
toast_fetch_datum_slice(const struct varlena *attr, int32 sliceoffset, int32 length)
{
	VqToastPointer ptr = vq_toast_pointer_read(attr);
	int32		attrsize = ptr.extsize;
	int32		totalchunks = attrsize > 0 ? (attrsize - 1) / kChunkSize + 1 : 0;

	Assert(!vq_toast_pointer_is_compressed(ptr));
	if (sliceoffset >= attrsize)
	{
		sliceoffset = 0;
		length = 0;
	}
	if (length < 0 || static_cast<int64>(sliceoffset) + length > attrsize)
		length = attrsize - sliceoffset;

	struct varlena *result = static_cast<struct varlena *>(palloc(static_cast<Size>(length) + kVarHdrSz));

	SET_VARSIZE(result, static_cast<Size>(length) + kVarHdrSz);
	if (length == 0)
		return result;

	int32		startchunk = sliceoffset / kChunkSize;
	int32		endchunk = (sliceoffset + length - 1) / kChunkSize;
	int32		startoffset = sliceoffset % kChunkSize;
	int32		endoffset = (sliceoffset + length - 1) % kChunkSize;

	ScanKeyData keys[3];
	int			nkeys;

	if (startchunk == endchunk)
	{
		ScanKeyInit(&keys[1], kChunkSeqColumn, BTREE_EQUAL, fn_oid::int4eq, Int32GetDatum(startchunk));
		nkeys = 2;
	}
	else
	{
		ScanKeyInit(&keys[1], kChunkSeqColumn, BTREE_GREATER_EQUAL, fn_oid::int4ge, Int32GetDatum(startchunk));
		ScanKeyInit(&keys[2], kChunkSeqColumn, BTREE_LESS_EQUAL, fn_oid::int4le, Int32GetDatum(endchunk));
		nkeys = 3;
	}

	ChunkScan	cs = begin_chunk_scan(ptr, keys, nkeys);
	const char *relname = cs.relname;
	int32		nextidx = startchunk;
	int32		residx;
	const char *data;
	int32		chunksize;

	while (next_chunk(cs, &residx, &data, &chunksize))
	{
		if (residx != nextidx || residx < startchunk || residx > endchunk)
			elog(ERROR, "unexpected chunk number %d (expected %d) for toast value %u in %s", residx, nextidx,
				 ptr.valueid, relname);
		if (residx < totalchunks - 1)
		{
			if (chunksize != kChunkSize)
				elog(ERROR,
					 "unexpected chunk size %d (expected %d) in chunk %d of %d for toast value %u in %s when "
					 "fetching slice",
					 chunksize, kChunkSize, residx, totalchunks, ptr.valueid, relname);
		}
		else if (chunksize != attrsize - residx * kChunkSize)
			elog(ERROR,
				 "unexpected chunk size %d (expected %d) in final chunk %d for toast value %u in %s when fetching "
				 "slice",
				 chunksize, attrsize - residx * kChunkSize, residx, ptr.valueid, relname);

		/* Only the requested bytes of the first and the last chunk. */
		int32		from = residx == startchunk ? startoffset : 0;
		int32		to = residx == endchunk ? endoffset : chunksize - 1;

		memcpy(VARDATA(result) + (static_cast<int64>(residx) * kChunkSize - sliceoffset) + from, data + from,
			   static_cast<Size>(to - from + 1));
		nextidx++;
	}
	if (nextidx != endchunk + 1)
		elog(ERROR, "missing chunk number %d for toast value %u in %s", nextidx, ptr.valueid, relname);

	end_chunk_scan(cs);
	return result;
}

/* The plain value of raw size that a compressed value expands to. */
static struct varlena *
toast_decompress_datum(const struct varlena *attr)
{
	const LzCompressedHeader *lz = reinterpret_cast<const LzCompressedHeader *>(attr);

	if (lz->rawsize < 0)
		elog(ERROR, "compressed data is corrupt");

	struct varlena *result = static_cast<struct varlena *>(palloc(static_cast<Size>(lz->rawsize) + kVarHdrSz));

	SET_VARSIZE(result, static_cast<Size>(lz->rawsize) + kVarHdrSz);
	vqlz_decompress(lz, VARDATA(result));
	return result;
}

struct varlena *
heap_tuple_untoast_attr(struct varlena *attr)
{
	if (VARATT_IS_EXTERNAL(attr))
	{
		struct varlena *fetched = toast_fetch_datum(attr);

		if (!VARATT_IS_COMPRESSED(fetched))
			return fetched;

		struct varlena *result = toast_decompress_datum(fetched);

		pfree(fetched);
		return result;
	}
	if (VARATT_IS_COMPRESSED(attr))
		return toast_decompress_datum(attr);

	Size		len;
	const char *data;

	if (VARATT_IS_SHORT(attr))
	{
		len = VARSIZE_1B(attr) - 1;
		data = reinterpret_cast<const char *>(attr) + 1;
	}
	else
	{
		len = VARSIZE(attr) - kVarHdrSz;
		data = VARDATA(attr);
	}

	struct varlena *result = static_cast<struct varlena *>(palloc(len + kVarHdrSz));

	SET_VARSIZE(result, len + kVarHdrSz);
	memcpy(VARDATA(result), data, len);
	return result;
}

struct varlena *
heap_tuple_untoast_attr_slice(struct varlena *attr, int32 sliceoffset, int32 slicelength)
{
	if (sliceoffset < 0)
		sliceoffset = 0;

	/* Stored plain out of line: only the chunks holding the slice are read. */
	if (VARATT_IS_EXTERNAL(attr) && !vq_toast_pointer_is_compressed(vq_toast_pointer_read(attr)))
		return toast_fetch_datum_slice(attr, sliceoffset, slicelength);

	struct varlena *whole = heap_tuple_untoast_attr(attr);
	int32		size = static_cast<int32>(VARSIZE(whole) - kVarHdrSz);

	if (sliceoffset > size)
		sliceoffset = size;
	if (slicelength < 0 || slicelength > size - sliceoffset)
		slicelength = size - sliceoffset;

	struct varlena *result = static_cast<struct varlena *>(palloc(static_cast<Size>(slicelength) + kVarHdrSz));

	SET_VARSIZE(result, static_cast<Size>(slicelength) + kVarHdrSz);
	memcpy(VARDATA(result), VARDATA(whole) + sliceoffset, static_cast<Size>(slicelength));
	pfree(whole);
	return result;
}

Size
toast_raw_datum_size(Datum value)
{
	const void *attr = DatumGetPointer(value);

	if (VARATT_IS_EXTERNAL(attr))
		return static_cast<Size>(vq_toast_pointer_read(attr).rawsize);
	if (VARATT_IS_COMPRESSED(attr))
	{
		int32		rawsize;

		memcpy(&rawsize, static_cast<const char *>(attr) + kVarHdrSz, sizeof(rawsize));
		return static_cast<Size>(rawsize) + kVarHdrSz;
	}
	if (VARATT_IS_SHORT(attr))
		return VARSIZE_1B(attr) - 1 + kVarHdrSz;
	return VARSIZE(attr);
}

Size
toast_datum_size(Datum value)
{
	const void *attr = DatumGetPointer(value);

	if (VARATT_IS_EXTERNAL(attr))
		return static_cast<Size>(vq_toast_pointer_read(attr).extsize);
	if (VARATT_IS_SHORT(attr))
		return VARSIZE_1B(attr);
	return VARSIZE(attr);
}

struct varlena *
heap_tuple_fetch_attr(struct varlena *attr)
{
	if (VARATT_IS_EXTERNAL(attr))
		return toast_fetch_datum(attr);
	return attr;
}

/* Values with fewer data bytes are never compressed. */
constexpr int32 kCompressionFloor = 32;

Datum
toast_compress_datum(Datum value)
{
	const struct varlena *attr = reinterpret_cast<const struct varlena *>(DatumGetPointer(value));

	Assert(!VARATT_IS_EXTERNAL(attr) && !VARATT_IS_COMPRESSED(attr));

	int32		valsize = static_cast<int32>(VARSIZE_ANY_EXHDR(attr));

	if (valsize < kCompressionFloor)
		return 0;

	LzCompressedHeader *tmp = static_cast<LzCompressedHeader *>(palloc(valsize + 12));

	/*
	 * Keep the result only when it saves more than the longer header and a
	 * possible alignment of the column would lose again.
	 */
	if (vqlz_compress(VARDATA_ANY(attr), valsize, tmp, VQLZ_strategy_default) &&
		vqlz_total_length(tmp) < static_cast<Size>(valsize - 2))
		return PointerGetDatum(tmp);
	pfree(tmp);
	return 0;
}

/* Values at most this long are never compressed or moved: an out-of-line pointer, 8-aligned. */
constexpr int32 kSmallestCandidate = 24;
/* Passes 1 to 3 reduce the data part of a row to this less its header. */
constexpr Size kToastTupleTarget = TOAST_TUPLE_THRESHOLD;

/* What toast_insert_or_update does with one column. */
enum ToastAction : char
{
	ToastActionDefault = ' ',	/* may be compressed or moved */
	ToastActionDone = 'p',		/* left alone from now on */
	ToastActionIncompressible = 'x',	/* may be moved, not compressed */
};

/* The per-column work of toast_insert_or_update. */
struct ToastColumns
{
	TupleDesc	desc;
	int			natts;
	Datum		values[MaxHeapAttributeNumber];
	bool		isnull[MaxHeapAttributeNumber];
	char		action[MaxHeapAttributeNumber];
	int32		size[MaxHeapAttributeNumber];
	bool		freeable[MaxHeapAttributeNumber];	/* values[i] is a copy of our own */
	bool		delete_old[MaxHeapAttributeNumber]; /* the old version's value goes after the update */
	Datum		fetched_from[MaxHeapAttributeNumber];	/* the out-of-line pointer values[i] came from, or 0 */
};

static bool
value_is_external(Datum value)
{
	return VARATT_IS_EXTERNAL(DatumGetPointer(value));
}

/*
 * The largest column (more than the smallest candidate size, the first of
 * equal sizes) whose storage is one of the given and which the filter
 * accepts; -1 when none.
 */
template <typename Filter>
static int
largest_candidate(const ToastColumns &cols, const char *storages, Filter accept)
{
	int			best = -1;
	int32		best_size = kSmallestCandidate;

	for (int i = 0; i < cols.natts; i++)
	{
		if (cols.isnull[i] || cols.action[i] == ToastActionDone || value_is_external(cols.values[i]))
			continue;
		if (strchr(storages, cols.desc->attrs[i]->attstorage) == nullptr || !accept(i))
			continue;
		if (cols.size[i] > best_size)
		{
			best = i;
			best_size = cols.size[i];
		}
	}
	return best;
}

/* Replaces column i by its compressed form; false (nothing changed) when that does not pay. */
static bool
compress_column(ToastColumns &cols, int i)
{
	Datum		compressed = toast_compress_datum(cols.values[i]);

	if (compressed == 0)
		return false;
	if (cols.freeable[i])
		pfree(DatumGetPointer(cols.values[i]));
	cols.values[i] = compressed;
	cols.freeable[i] = true;
	cols.size[i] = static_cast<int32>(VARSIZE(DatumGetPointer(compressed)));
	return true;
}

/* Some chunk of the value is in the TOAST table (of any transaction not aborted). */
static bool
toast_valueid_exists(Relation toastrel, Oid valueid)
{
	ScanKeyData key;

	ScanKeyInit(&key, kChunkIdColumn, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(valueid));

	SysScanDescriptor scan =
		systable_beginscan(toastrel, RelationGetForm(toastrel)->reltoastidxid, true, SnapshotToast, 1, &key);
	bool		found = systable_getnext(scan) != nullptr;

	systable_endscan(scan);
	return found;
}

static bool
toast_id_valueid_exists(Oid toastrelid, Oid valueid)
{
	Relation	toastrel = heap_open(toastrelid, AccessShareLock);
	bool		found = toast_valueid_exists(toastrel, valueid);

	relation_close(toastrel, AccessShareLock);
	return found;
}

/*
 * Stores the value as chunk rows of the table's TOAST table and returns
 * the out-of-line pointer to them.  oldexternal is the pointer the value
 * was fetched from, or 0: a table rewrite that keeps the old TOAST table's
 * identity reuses its value id, and writes no chunks when an earlier
 * version of the row has written them already.
 */
static Datum
toast_save_value(Relation rel, Datum value, Datum oldexternal, int options)
{
	Relation	toastrel = heap_open(RelationGetForm(rel)->reltoastrelid, RowExclusiveLock);
	TupleDesc	toastdesc = RelationGetDescr(toastrel);
	Relation	toastidx = open_toast_index(toastrel, RowExclusiveLock);
	CommandId	cid = GetCurrentCommandId(true);
	const struct varlena *attr = reinterpret_cast<const struct varlena *>(DatumGetPointer(value));
	const char *data;
	int32		datasize;
	VqToastPointer ptr;

	if (VARATT_IS_SHORT(attr))
	{
		data = reinterpret_cast<const char *>(attr) + 1;
		datasize = static_cast<int32>(VARSIZE_1B(attr) - 1);
		ptr.rawsize = datasize + VARHDRSZ;
	}
	else if (VARATT_IS_COMPRESSED(attr))
	{
		data = VARDATA(const_cast<struct varlena *>(attr));
		datasize = static_cast<int32>(VARSIZE(attr) - kVarHdrSz);
		ptr.rawsize = reinterpret_cast<const LzCompressedHeader *>(attr)->rawsize + VARHDRSZ;
	}
	else
	{
		Assert(!VARATT_IS_EXTERNAL(attr));
		data = VARDATA(const_cast<struct varlena *>(attr));
		datasize = static_cast<int32>(VARSIZE(attr) - kVarHdrSz);
		ptr.rawsize = static_cast<int32>(VARSIZE(attr));
	}
	ptr.extsize = datasize;

	Oid			substitute = rel->toastOid;
	Oid			indexid = RelationGetRelid(toastidx);
	bool		write_chunks = true;

	ptr.toastrelid = OidIsValid(substitute) ? substitute : RelationGetRelid(toastrel);
	if (!OidIsValid(substitute))
		ptr.valueid = GetNewOidWithIndex(toastrel, indexid, kChunkIdColumn);
	else
	{
		ptr.valueid = InvalidOid;
		if (oldexternal != 0 && VARATT_IS_EXTERNAL(DatumGetPointer(oldexternal)))
		{
			VqToastPointer old = vq_toast_pointer_read(DatumGetPointer(oldexternal));

			if (old.toastrelid == substitute)
			{
				ptr.valueid = old.valueid;
				/* An earlier version of the same row was copied with this value already. */
				if (toast_valueid_exists(toastrel, ptr.valueid))
					write_chunks = false;
			}
		}
		if (!OidIsValid(ptr.valueid))
		{
			do
				ptr.valueid = GetNewOidWithIndex(toastrel, indexid, kChunkIdColumn);
			while (toast_id_valueid_exists(substitute, ptr.valueid));
		}
	}

	if (write_chunks)
	{
		union
		{
			struct varlena hdr;
			char		data[kChunkSize + kVarHdrSz];
			int64		align;		/* the chunk is read through its header word */
		}			chunk;
		Datum		t_values[3];
		bool		t_isnull[3] = {false, false, false};
		UniqueCheckMode check = toastidx->indexRow->indisunique ? UNIQUE_CHECK_YES : UNIQUE_CHECK_NONE;
		int32		seq = 0;

		t_values[0] = ObjectIdGetDatum(ptr.valueid);
		t_values[2] = PointerGetDatum(&chunk);
		for (int32 done = 0; done < datasize; done += kChunkSize, seq++)
		{
			InterruptCheck();

			int32		n = Min(kChunkSize, datasize - done);

			SET_VARSIZE(&chunk, static_cast<Size>(n) + kVarHdrSz);
			memcpy(VARDATA(&chunk.hdr), data + done, static_cast<Size>(n));
			t_values[1] = Int32GetDatum(seq);

			HeapTuple	toasttup = heap_form_tuple(toastdesc, t_values, t_isnull);

			heap_insert(toastrel, toasttup, cid, options, nullptr);
			index_insert(toastidx, t_values, t_isnull, &toasttup->t_self, toastrel, check);
			heap_freetuple(toasttup);
		}
	}

	index_close(toastidx, RowExclusiveLock);
	relation_close(toastrel, RowExclusiveLock);

	void	   *result = palloc(kToastPointerSize);

	vq_toast_pointer_write(result, ptr);
	return PointerGetDatum(result);
}

/* Moves column i of the row out of line. */
static void
toast_save_column(Relation rel, ToastColumns &cols, int i, int options)
{
	Datum		pointer = toast_save_value(rel, cols.values[i], cols.fetched_from[i], options);

	if (cols.freeable[i])
		pfree(DatumGetPointer(cols.values[i]));
	cols.values[i] = pointer;
	cols.freeable[i] = true;
	cols.size[i] = static_cast<int32>(kToastPointerSize);
}

/* Deletes every chunk of an out-of-line value; nothing for a value in line. */
static void
toast_delete_value(Datum value)
{
	if (!value_is_external(value))
		return;

	VqToastPointer ptr = vq_toast_pointer_read(DatumGetPointer(value));
	Relation	toastrel = heap_open(ptr.toastrelid, RowExclusiveLock);
	Relation	toastidx = open_toast_index(toastrel, RowExclusiveLock);
	ScanKeyData key;

	ScanKeyInit(&key, kChunkIdColumn, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(ptr.valueid));

	SysScanDescriptor scan = systable_beginscan_ordered(toastrel, toastidx, SnapshotToast, 1, &key);
	HeapTuple	ttup;

	while ((ttup = systable_getnext_ordered(scan, ForwardScanDirection)) != nullptr)
		simple_heap_delete(toastrel, &ttup->t_self);

	systable_endscan_ordered(scan);
	index_close(toastidx, RowExclusiveLock);
	relation_close(toastrel, RowExclusiveLock);
}

void
toast_delete(Relation rel, HeapTuple oldtup)
{
	TupleDesc	desc = RelationGetDescr(rel);
	int			natts = desc->natts;
	Datum	   *values = palloc_array<Datum>(natts);
	bool	   *isnull = palloc_array<bool>(natts);

	heap_deform_tuple(oldtup, desc, values, isnull);
	for (int i = 0; i < natts; i++)
		if (!isnull[i] && desc->attrs[i]->attlen == -1)
			toast_delete_value(values[i]);
	pfree(values);
	pfree(isnull);
}

HeapTuple
toast_insert_or_update(Relation rel, HeapTuple newtup, HeapTuple oldtup, int options)
{
	ToastColumns *cols = palloc0_object<ToastColumns>();
	TupleDesc	desc = RelationGetDescr(rel);
	bool		has_toast_table = RelationGetForm(rel) != nullptr && RelationGetForm(rel)->reltoastrelid != InvalidOid;
	bool		has_nulls = false;
	bool		need_change = false;
	bool		has_oid = newtup->t_data->t_infomask & HEAP_HASOID;
	Datum	   *old_values = nullptr;
	bool	   *old_isnull = nullptr;

	cols->desc = desc;
	cols->natts = desc->natts;
	if (cols->natts > MaxHeapAttributeNumber)
		elog(ERROR, "number of columns (%d) exceeds limit (%d)", cols->natts, MaxHeapAttributeNumber);

	heap_deform_tuple(newtup, desc, cols->values, cols->isnull);
	if (oldtup != nullptr)
	{
		old_values = palloc_array<Datum>(cols->natts);
		old_isnull = palloc_array<bool>(cols->natts);
		heap_deform_tuple(oldtup, desc, old_values, old_isnull);
	}

	for (int i = 0; i < cols->natts; i++)
	{
		const AttributeRecord *att = desc->attrs[i];

		cols->action[i] = ToastActionDefault;

		/* An out-of-line value the update keeps needs nothing; one it replaces goes afterwards. */
		if (oldtup != nullptr && !old_isnull[i] && att->attlen == -1 && value_is_external(old_values[i]))
		{
			if (cols->isnull[i] || !value_is_external(cols->values[i]) ||
				memcmp(DatumGetPointer(old_values[i]), DatumGetPointer(cols->values[i]),
					   VARSIZE_ANY(DatumGetPointer(old_values[i]))) != 0)
				cols->delete_old[i] = true;
			else
			{
				cols->action[i] = ToastActionDone;
				continue;
			}
		}

		if (cols->isnull[i])
		{
			cols->action[i] = ToastActionDone;
			has_nulls = true;
			continue;
		}
		if (att->attlen != -1)
		{
			cols->action[i] = ToastActionDone;
			continue;
		}
		if (att->attstorage == 'p')
			cols->action[i] = ToastActionDone;

		struct varlena *v = reinterpret_cast<struct varlena *>(DatumGetPointer(cols->values[i]));

		if (VARATT_IS_EXTERNAL(v))
		{
			/* A value stored out of line for another row: brought in line, the row rebuilt. */
			cols->fetched_from[i] = cols->values[i];
			cols->values[i] = PointerGetDatum(att->attstorage == 'p' ? heap_tuple_untoast_attr(v)
											  : heap_tuple_fetch_attr(v));
			cols->freeable[i] = true;
			need_change = true;
		}
		cols->size[i] = static_cast<int32>(VARSIZE_ANY(DatumGetPointer(cols->values[i])));
	}

	Size		hoff = heap_header_length(SizeofHeapTupleHeader, cols->natts, has_nulls, has_oid);
	Size		maxDataLen = kToastTupleTarget - hoff;
	auto		data_size = [&] { return heap_compute_data_size(desc, cols->values, cols->isnull); };
	auto		untouched = [&](int i) {
		return cols->action[i] == ToastActionDefault && !VARATT_IS_COMPRESSED(DatumGetPointer(cols->values[i]));
	};

	/* Pass 1: compress extended columns, largest first; move out one that alone is too long. */
	while (data_size() > maxDataLen)
	{
		int			i = largest_candidate(*cols, "xe", untouched);

		if (i < 0)
			break;
		if (desc->attrs[i]->attstorage == 'x' && compress_column(*cols, i))
			need_change = true;
		else
			cols->action[i] = ToastActionIncompressible;
		if (static_cast<Size>(cols->size[i]) > maxDataLen && has_toast_table)
		{
			toast_save_column(rel, *cols, i, options);
			need_change = true;
			cols->action[i] = ToastActionDone;
		}
	}

	/* Moves columns of the storages out, largest first, while the row is longer than limit. */
	auto		move_out = [&](const char *storages, Size limit) {
		while (has_toast_table && data_size() > limit)
		{
			int			i = largest_candidate(*cols, storages, [](int) { return true; });

			if (i < 0)
				break;
			toast_save_column(rel, *cols, i, options);
			need_change = true;
			cols->action[i] = ToastActionDone;
		}
	};

	/* Pass 2: move extended and external columns out, compressed ones included. */
	move_out("xe", maxDataLen);

	/* Pass 3: compress main columns. */
	while (data_size() > maxDataLen)
	{
		int			i = largest_candidate(*cols, "m", untouched);

		if (i < 0)
			break;
		if (compress_column(*cols, i))
			need_change = true;
		else
			cols->action[i] = ToastActionIncompressible;
	}

	/* Pass 4: move main columns out, against the limit of a whole page. */
	move_out("m", MaxHeapTupleSize - hoff);

	HeapTuple	result = newtup;

	if (need_change)
	{
		/* The old row may have fewer columns than the descriptor: the header is recomputed. */
		Size		new_hoff = heap_header_length(SizeofHeapTupleHeader, cols->natts, has_nulls, has_oid);
		Size		new_data_len = data_size();
		Size		new_len = new_hoff + new_data_len;
		HeapTupleHeader olddata = newtup->t_data;

		result = static_cast<HeapTuple>(palloc0(HEAPTUPLESIZE + new_len));
		result->t_data = reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(result) + HEAPTUPLESIZE);
		result->t_len = static_cast<uint32>(new_len);
		result->t_self = newtup->t_self;
		result->t_tableOid = newtup->t_tableOid;

		HeapTupleHeader td = result->t_data;

		memcpy(td, olddata, SizeofHeapTupleHeader);
		HeapTupleHeaderSetNatts(td, cols->natts);
		td->t_hoff = static_cast<uint8>(new_hoff);
		if (has_oid)
			HeapTupleHeaderSetOid(td, HeapTupleHeaderGetOid(olddata));
		heap_fill_tuple(desc, cols->values, cols->isnull, reinterpret_cast<char *>(td) + new_hoff, new_data_len,
						&td->t_infomask, has_nulls ? td->t_bits : nullptr);
	}

	for (int i = 0; i < cols->natts; i++)
		if (cols->freeable[i])
			pfree(DatumGetPointer(cols->values[i]));
	for (int i = 0; i < cols->natts; i++)
		if (cols->delete_old[i])
			toast_delete_value(old_values[i]);

	if (oldtup != nullptr)
	{
		pfree(old_values);
		pfree(old_isnull);
	}
	pfree(cols);
	return result;
}

HeapTuple
toast_flatten_tuple(HeapTuple tup, TupleDesc tupleDesc)
{
	int			numAttrs = tupleDesc->natts;
	Datum	   *values = palloc_array<Datum>(Max(numAttrs, 1));
	bool	   *isnull = palloc_array<bool>(Max(numAttrs, 1));
	bool	   *fetched = palloc0_array<bool>(Max(numAttrs, 1));

	heap_deform_tuple(tup, tupleDesc, values, isnull);
	for (int i = 0; i < numAttrs; i++)
	{
		if (isnull[i] || tupleDesc->attrs[i]->attlen != -1 || !value_is_external(values[i]))
			continue;
		values[i] = PointerGetDatum(heap_tuple_fetch_attr(reinterpret_cast<struct varlena *>(DatumGetPointer(values[i]))));
		fetched[i] = true;
	}

	HeapTuple	result = heap_form_tuple(tupleDesc, values, isnull);
	HeapTupleHeader from = tup->t_data;
	HeapTupleHeader to = result->t_data;

	/* The copy is the same row version: its identity and transaction state come along. */
	result->t_self = tup->t_self;
	result->t_tableOid = tup->t_tableOid;
	to->t_choice = from->t_choice;
	to->t_ctid = from->t_ctid;
	to->t_infomask = static_cast<uint16>((to->t_infomask & ~HEAP_XACT_MASK) | (from->t_infomask & HEAP_XACT_MASK));
	to->t_infomask2 =
		static_cast<uint16>((to->t_infomask2 & ~HEAP2_XACT_MASK) | (from->t_infomask2 & HEAP2_XACT_MASK));
	if (tupleDesc->tdhasoid)
		HeapTupleHeaderSetOid(to, HeapTupleHeaderGetOid(from));

	for (int i = 0; i < numAttrs; i++)
		if (fetched[i])
			pfree(DatumGetPointer(values[i]));
	pfree(values);
	pfree(isnull);
	pfree(fetched);
	return result;
}

Datum
toast_flatten_tuple_to_datum(HeapTupleHeader tup, uint32 tup_len, TupleDesc tupleDesc)
{
	int			numAttrs = tupleDesc->natts;
	Datum	   *values = palloc_array<Datum>(Max(numAttrs, 1));
	bool	   *isnull = palloc_array<bool>(Max(numAttrs, 1));
	bool	   *copied = palloc0_array<bool>(Max(numAttrs, 1));
	HeapTupleData tmptup;

	tmptup.t_len = tup_len;
	ItemPointerSetInvalid(&tmptup.t_self);
	tmptup.t_tableOid = InvalidOid;
	tmptup.t_data = tup;
	heap_deform_tuple(&tmptup, tupleDesc, values, isnull);

	for (int i = 0; i < numAttrs; i++)
	{
		if (isnull[i] || tupleDesc->attrs[i]->attlen != -1)
			continue;

		struct varlena *v = reinterpret_cast<struct varlena *>(DatumGetPointer(values[i]));

		if (VARATT_IS_EXTERNAL(v) || VARATT_IS_COMPRESSED(v))
		{
			values[i] = PointerGetDatum(heap_tuple_untoast_attr(v));
			copied[i] = true;
		}
	}

	/* The new tuple, in one piece, carrying the row type's identity. */
	HeapTuple	flat = heap_form_tuple(tupleDesc, values, isnull);
	HeapTupleHeader result = static_cast<HeapTupleHeader>(palloc(flat->t_len));

	memcpy(result, flat->t_data, flat->t_len);
	if (tupleDesc->tdhasoid)
		HeapTupleHeaderSetOid(result, HeapTupleHeaderGetOid(tup));
	HeapTupleHeaderSetDatumLength(result, flat->t_len);
	result->t_choice.t_datum.datum_typmod = tupleDesc->tdtypmod;
	result->t_choice.t_datum.datum_typeid = tupleDesc->tdtypeid;

	heap_freetuple(flat);
	for (int i = 0; i < numAttrs; i++)
		if (copied[i])
			pfree(DatumGetPointer(values[i]));
	pfree(values);
	pfree(isnull);
	pfree(copied);
	return PointerGetDatum(result);
}
