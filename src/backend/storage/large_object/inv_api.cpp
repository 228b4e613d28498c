/*
 * inv_api.cpp
 *	  The page storage of large objects (storage/large_object.h): create,
 *	  open, read, write, seek, tell, truncate, close and drop.
 *
 * Pages are ordinary transactional catalog rows (object, page number,
 * data), so the work of an aborted transaction goes with it.  Every scan
 * walks the unique index on (object, page number) in page order from the
 * page of the position; a page number the scan skips is a hole of zeros.
 * The catalog and its index are opened once per transaction, under the
 * top-level resource owner, so that they stay open (and locked) across
 * statements and subtransactions until close_lo_relation at its end.
 * Every change ends with CommandCounterIncrement, so that the next call
 * of the transaction sees the pages it wrote.
 */
#include "vortaq.h"

#include "storage/large_object.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_largeobject.h"
#include "catalog/vq_largeobject_rows.h"
#include "catalog/vq_relation_oids.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace
{

/* The catalog and its page index, open for the rest of the transaction once used. */
Relation	lo_heap_r = nullptr;
Relation	lo_index_r = nullptr;

/* A page's bytes with room for a varlena header, aligned for one. */
union PageBuffer
{
	int32		align;
	char		bytes[LOBLKSIZE + VARHDRSZ];

	varlena    *value() { return reinterpret_cast<varlena *>(bytes); }
	char	   *data() { return VARDATA(value()); }
};

void
lo_open_catalog(void)
{
	if (lo_heap_r != nullptr && lo_index_r != nullptr)
		return;

	/* The guard puts the caller's owner back on every exit, an ERROR's too. */
	CurrentResourceOwnerGuard guard;

	CurrentResourceOwner = TopTransactionResourceOwner;
	if (lo_heap_r == nullptr)
		lo_heap_r = heap_open(relation_oid::vq_largeobject, RowExclusiveLock);
	if (lo_index_r == nullptr)
		lo_index_r = index_open(index_oid::vq_largeobject_loid_pn_index, RowExclusiveLock);
}

/* The page number of a row of the catalog. */
int32
page_number(HeapTuple tuple)
{
	return vq_row_fixed_part<FormData_vq_largeobject>(tuple)->pageno;
}

/*
 * The data of a page row, de-toasted when it must be (then *pfreeit), and
 * its length, which must fit one page.
 */
bytea *
getdatafield(HeapTuple tuple, int *len, bool *pfreeit)
{
	if (HeapTupleHasNulls(tuple))
		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("null field found in vq_largeobject")));

	bool		isnull;
	bytea	   *datafield = reinterpret_cast<bytea *>(
		DatumGetPointer(heap_getattr(tuple, Anum_vq_largeobject_data, RelationGetDescr(lo_heap_r), &isnull)));

	*pfreeit = false;
	if (VARATT_IS_EXTENDED(datafield))
	{
		datafield = vq_detoast_datum(datafield);
		*pfreeit = true;
	}

	const int64 size = static_cast<int64>(VARSIZE(datafield)) - VARHDRSZ;

	if (size < 0 || size > LOBLKSIZE)
	{
		const FormData_vq_largeobject *row = vq_row_fixed_part<FormData_vq_largeobject>(tuple);

		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
						errmsg("vq_largeobject entry for OID %u, page %d has invalid data field size %d", row->loid,
							   row->pageno, static_cast<int>(size))));
	}
	*len = static_cast<int>(size);
	return datafield;
}

/* Keys for the object's pages from page number pageno on. */
void
page_keys(ScanKeyData keys[2], Oid loid, int32 pageno)
{
	ScanKeyInit(&keys[0], Anum_vq_largeobject_loid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(loid));
	ScanKeyInit(&keys[1], Anum_vq_largeobject_pageno, BTREE_GREATER_EQUAL, fn_oid::int4ge, Int32GetDatum(pageno));
}

/* A new page row: the object, the page number and len bytes of the buffer. */
HeapTuple
form_page(Oid loid, int32 pageno, PageBuffer *buf, int len)
{
	Datum		values[Natts_vq_largeobject] = {};
	bool		nulls[Natts_vq_largeobject] = {};

	SET_VARSIZE(buf->value(), len + VARHDRSZ);
	values[Anum_vq_largeobject_loid - 1] = ObjectIdGetDatum(loid);
	values[Anum_vq_largeobject_pageno - 1] = Int32GetDatum(pageno);
	values[Anum_vq_largeobject_data - 1] = PointerGetDatum(buf->value());
	return heap_form_tuple(RelationGetDescr(lo_heap_r), values, nulls);
}

/* The row with its data replaced by len bytes of the buffer. */
HeapTuple
replace_page(HeapTuple oldtuple, PageBuffer *buf, int len)
{
	Datum		values[Natts_vq_largeobject] = {};
	bool		nulls[Natts_vq_largeobject] = {};
	bool		replace[Natts_vq_largeobject] = {};

	SET_VARSIZE(buf->value(), len + VARHDRSZ);
	values[Anum_vq_largeobject_data - 1] = PointerGetDatum(buf->value());
	replace[Anum_vq_largeobject_data - 1] = true;
	return heap_modify_tuple(oldtuple, RelationGetDescr(lo_heap_r), values, nulls, replace);
}

/* Copies the row's data into the page buffer; its length. */
int
load_page(HeapTuple tuple, PageBuffer *buf)
{
	int			len;
	bool		pfreeit;
	bytea	   *datafield = getdatafield(tuple, &len, &pfreeit);

	memcpy(buf->data(), VARDATA(datafield), static_cast<size_t>(len));
	if (pfreeit)
		pfree(datafield);
	return len;
}

/* The object's length: from its highest page, 0 without pages. */
int64
inv_getsize(LargeObjectHandle *obj_desc)
{
	lo_open_catalog();

	ScanKeyData key;

	ScanKeyInit(&key, Anum_vq_largeobject_loid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(obj_desc->id));

	SysScanDescriptor sd = systable_beginscan_ordered(lo_heap_r, lo_index_r, obj_desc->snapshot, 1, &key);
	HeapTuple	tuple = systable_getnext_ordered(sd, BackwardScanDirection);
	int64		lastbyte = 0;

	if (tuple != nullptr)
	{
		int			len;
		bool		pfreeit;
		bytea	   *datafield = getdatafield(tuple, &len, &pfreeit);

		lastbyte = static_cast<int64>(page_number(tuple)) * LOBLKSIZE + len;
		if (pfreeit)
			pfree(datafield);
	}
	systable_endscan_ordered(sd);
	return lastbyte;
}

}								/* namespace */

Oid
inv_create(Oid lobjId)
{
	const Oid	lobjId_new = LargeObjectCreate(lobjId);

	recordDependencyOnOwner(relation_oid::vq_largeobject, lobjId_new, GetUserId());
	if (object_access_hook != nullptr)
		RunObjectPostCreateHook(relation_oid::vq_largeobject, lobjId_new, 0, false);

	/* Later opens of the transaction see the new object. */
	CommandCounterIncrement();
	return lobjId_new;
}

LargeObjectHandle *
inv_open(Oid lobjId, int flags, MemoryContext mcxt)
{
	Snapshot	snapshot;
	int			descflags;

	if (flags & INV_WRITE)
	{
		snapshot = SnapshotNow;
		descflags = IFS_RDLOCK | IFS_WRLOCK;
	}
	else if (flags & INV_READ)
	{
		snapshot = GetActiveSnapshot();
		descflags = IFS_RDLOCK;
	}
	else
	{
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("invalid flags for opening a large object: %d", flags)));
		__builtin_unreachable();
	}

	if (!LargeObjectExistsInSnapshot(lobjId, snapshot))
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("large object %u does not exist", lobjId)));

	/* Registered last, so that no earlier error leaves the registration behind. */
	if (snapshot != SnapshotNow)
		snapshot = RegisterSnapshotOnOwner(snapshot, TopTransactionResourceOwner);

	auto	   *retval = static_cast<LargeObjectHandle *>(MemoryContextAlloc(mcxt, sizeof(LargeObjectHandle)));

	retval->id = lobjId;
	retval->subid = GetCurrentSubTransactionId();
	retval->offset = 0;
	retval->snapshot = snapshot;
	retval->flags = descflags;
	return retval;
}

void
inv_close(LargeObjectHandle *obj_desc)
{
	Assert(obj_desc != nullptr);
	if (obj_desc->snapshot != SnapshotNow)
		UnregisterSnapshotFromOwner(obj_desc->snapshot, TopTransactionResourceOwner);
	pfree(obj_desc);
}

int
inv_drop(Oid lobjId)
{
	ObjectAddress object;

	object.classId = relation_oid::vq_largeobject;
	object.objectId = lobjId;
	object.objectSubId = 0;
	performDeletion(&object, DROP_CASCADE, 0);

	/* Later calls of the transaction see it gone. */
	CommandCounterIncrement();
	return 1;
}

int64
inv_seek(LargeObjectHandle *obj_desc, int64 offset, int whence)
{
	Assert(obj_desc != nullptr);

	int64		base;

	switch (whence)
	{
		case SEEK_SET:
			base = 0;
			break;
		case SEEK_CUR:
			base = obj_desc->offset;
			break;
		case SEEK_END:
			base = inv_getsize(obj_desc);
			break;
		default:
			ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid whence setting: %d", whence)));
			__builtin_unreachable();
	}

	int64		newoffset;

	if (__builtin_add_overflow(base, offset, &newoffset) || newoffset < 0 || newoffset > MAX_LARGE_OBJECT_SIZE)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("invalid large object seek target: %lld", static_cast<long long>(offset))));

	obj_desc->offset = newoffset;
	return newoffset;
}

int64
inv_tell(LargeObjectHandle *obj_desc)
{
	Assert(obj_desc != nullptr);
	return obj_desc->offset;
}

int
inv_read(LargeObjectHandle *obj_desc, char *buf, int nbytes)
{
	Assert(obj_desc != nullptr);
	Assert(buf != nullptr);

	if (nbytes <= 0)
		return 0;

	lo_open_catalog();

	ScanKeyData keys[2];

	page_keys(keys, obj_desc->id, static_cast<int32>(obj_desc->offset / LOBLKSIZE));

	SysScanDescriptor sd = systable_beginscan_ordered(lo_heap_r, lo_index_r, obj_desc->snapshot, 2, keys);
	int			nread = 0;
	HeapTuple	tuple;

	while ((tuple = systable_getnext_ordered(sd, ForwardScanDirection)) != nullptr)
	{
		const int64 pageoff = static_cast<int64>(page_number(tuple)) * LOBLKSIZE;

		/* A hole before this page reads as zeros. */
		if (pageoff > obj_desc->offset)
		{
			const int	n = static_cast<int>(std::min<int64>(pageoff - obj_desc->offset, nbytes - nread));

			memset(buf + nread, 0, static_cast<size_t>(n));
			nread += n;
			obj_desc->offset += n;
		}

		if (nread < nbytes)
		{
			Assert(obj_desc->offset >= pageoff);

			const int	off = static_cast<int>(obj_desc->offset - pageoff);
			int			len;
			bool		pfreeit;
			bytea	   *datafield = getdatafield(tuple, &len, &pfreeit);

			if (len > off)
			{
				const int	n = std::min(len - off, nbytes - nread);

				memcpy(buf + nread, VARDATA(datafield) + off, static_cast<size_t>(n));
				nread += n;
				obj_desc->offset += n;
			}
			if (pfreeit)
				pfree(datafield);
		}

		if (nread >= nbytes)
			break;
	}
	systable_endscan_ordered(sd);
	return nread;
}

int
inv_write(LargeObjectHandle *obj_desc, const char *buf, int nbytes)
{
	Assert(obj_desc != nullptr);
	Assert(buf != nullptr);
	/* The callers check that the handle was opened for writing. */
	Assert(obj_desc->flags & IFS_WRLOCK);

	if (nbytes <= 0)
		return 0;

	if (obj_desc->offset + nbytes > MAX_LARGE_OBJECT_SIZE)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("invalid large object write request size: %d", nbytes)));

	lo_open_catalog();

	CatalogIndexSet indstate = CatalogOpenIndexes(lo_heap_r);
	int32		pageno = static_cast<int32>(obj_desc->offset / LOBLKSIZE);
	ScanKeyData keys[2];

	page_keys(keys, obj_desc->id, pageno);

	SysScanDescriptor sd = systable_beginscan_ordered(lo_heap_r, lo_index_r, obj_desc->snapshot, 2, keys);
	HeapTuple	oldtuple = nullptr;
	bool		neednextpage = true;
	int			nwritten = 0;
	PageBuffer	workbuf;
	char	   *workb = workbuf.data();

	while (nwritten < nbytes)
	{
		/* The next existing page, unless the one found lies beyond this one. */
		if (neednextpage)
		{
			oldtuple = systable_getnext_ordered(sd, ForwardScanDirection);
			neednextpage = false;
		}

		const int	off = static_cast<int>(obj_desc->offset % LOBLKSIZE);
		const int	n = std::min(LOBLKSIZE - off, nbytes - nwritten);
		HeapTuple	newtup;

		if (oldtuple != nullptr && page_number(oldtuple) == pageno)
		{
			/* Update the page: its bytes, zeros up to the position, the new bytes. */
			int			len = load_page(oldtuple, &workbuf);

			if (off > len)
				memset(workb + len, 0, static_cast<size_t>(off - len));
			memcpy(workb + off, buf + nwritten, static_cast<size_t>(n));
			len = std::max(len, off + n);

			newtup = replace_page(oldtuple, &workbuf, len);
			simple_heap_update(lo_heap_r, &oldtuple->t_self, newtup);
			neednextpage = true;
		}
		else
		{
			/* A hole or past the end: a new page of zeros up to the position, then the bytes. */
			if (off > 0)
				memset(workb, 0, static_cast<size_t>(off));
			memcpy(workb + off, buf + nwritten, static_cast<size_t>(n));
			newtup = form_page(obj_desc->id, pageno, &workbuf, off + n);
			simple_heap_insert(lo_heap_r, newtup);
		}
		CatalogIndexInsert(indstate, newtup);
		heap_freetuple(newtup);

		nwritten += n;
		obj_desc->offset += n;
		pageno++;
	}

	systable_endscan_ordered(sd);
	CatalogCloseIndexes(indstate);

	/* Later calls of the transaction see the new pages. */
	CommandCounterIncrement();
	return nwritten;
}

void
inv_truncate(LargeObjectHandle *obj_desc, int64 len)
{
	Assert(obj_desc != nullptr);
	Assert(obj_desc->flags & IFS_WRLOCK);

	if (len < 0 || len > MAX_LARGE_OBJECT_SIZE)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("invalid large object truncation target: %lld", static_cast<long long>(len))));

	const int32 pageno = static_cast<int32>(len / LOBLKSIZE);
	const int	off = static_cast<int>(len % LOBLKSIZE);

	lo_open_catalog();

	CatalogIndexSet indstate = CatalogOpenIndexes(lo_heap_r);
	ScanKeyData keys[2];

	page_keys(keys, obj_desc->id, pageno);

	SysScanDescriptor sd = systable_beginscan_ordered(lo_heap_r, lo_index_r, obj_desc->snapshot, 2, keys);
	HeapTuple	oldtuple = systable_getnext_ordered(sd, ForwardScanDirection);
	PageBuffer	workbuf;
	char	   *workb = workbuf.data();
	HeapTuple	newtup;

	if (oldtuple != nullptr && page_number(oldtuple) == pageno)
	{
		/* The page at the cut keeps its first off bytes, zero-filled when it was shorter. */
		const int	oldlen = load_page(oldtuple, &workbuf);

		if (off > oldlen)
			memset(workb + oldlen, 0, static_cast<size_t>(off - oldlen));
		newtup = replace_page(oldtuple, &workbuf, off);
		simple_heap_update(lo_heap_r, &oldtuple->t_self, newtup);
	}
	else
	{
		/* The page found (if any) lies beyond the cut; a page of zeros marks the end. */
		if (oldtuple != nullptr)
			simple_heap_delete(lo_heap_r, &oldtuple->t_self);
		memset(workb, 0, static_cast<size_t>(off));
		newtup = form_page(obj_desc->id, pageno, &workbuf, off);
		simple_heap_insert(lo_heap_r, newtup);
	}
	CatalogIndexInsert(indstate, newtup);
	heap_freetuple(newtup);

	/* Every later page goes. */
	if (oldtuple != nullptr)
	{
		while ((oldtuple = systable_getnext_ordered(sd, ForwardScanDirection)) != nullptr)
			simple_heap_delete(lo_heap_r, &oldtuple->t_self);
	}

	systable_endscan_ordered(sd);
	CatalogCloseIndexes(indstate);

	/* Later calls of the transaction see the change. */
	CommandCounterIncrement();
}

void
close_lo_relation(bool isCommit)
{
	if ((lo_heap_r != nullptr || lo_index_r != nullptr) && isCommit)
	{
		/* The locks stay until the transaction's end; at abort the relation cache cleans up. */
		CurrentResourceOwnerGuard guard;

		CurrentResourceOwner = TopTransactionResourceOwner;
		if (lo_index_r != nullptr)
			index_close(lo_index_r, NoLock);
		if (lo_heap_r != nullptr)
			relation_close(lo_heap_r, NoLock);
	}
	lo_heap_r = nullptr;
	lo_index_r = nullptr;
}
