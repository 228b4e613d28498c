/*
 * Tests of out-of-line storage: which values of a row go to the TOAST
 * table and as which chunks, fetching them whole and by slices (reading
 * only the chunks a slice needs), updates that keep or replace a stored
 * value, deletion with the row, the checks that find a damaged chunk
 * table, and rows brought back in line.
 */
#include "vq_test.h"
#include "toast_test_support.h"
#include "vq_test_xact.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/itup.h"
#include "access/tupdesc.h"
#include "access/tuptoaster.h"
#include "access/xact.h"
#include "catalog/toasting.h"
#include "catalog/vq_type_oids.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/vq_lzcompress.h"

namespace
{

std::string
noise(size_t n, uint32 seed = 4711)
{
	return vq_toast_test_noise(n, seed);
}

struct varlena *
plain_of(const std::string &bytes)
{
	return vq_toast_test_plain(bytes);
}

std::string
bytes_of(const struct varlena *plain)
{
	EXPECT_TRUE(VARATT_IS_4B_U(plain));
	return std::string(VARDATA(const_cast<struct varlena *>(plain)), VARSIZE(plain) - VARHDRSZ);
}

/* One chunk row as the TOAST table holds it. */
using Chunk = std::tuple<Oid, int32, int32>;	/* chunk_id, chunk_seq, data length */

class ToastTest : public VqTableSessionTest
{
protected:

	/* In a transaction: the chunk rows of the table's TOAST table the running command sees, in order. */
	std::vector<Chunk> chunks(Relation rel)
	{
		Relation	toastrel = heap_open(rel->classRow->reltoastrelid, AccessShareLock);
		HeapScanDescriptor scan = heap_beginscan(toastrel, GetLatestSnapshot(), 0, nullptr);
		std::vector<Chunk> out;
		HeapTuple	tup;

		while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr)
		{
			Datum		v[3];
			bool		n[3];

			heap_deform_tuple(tup, RelationGetDescr(toastrel), v, n);
			out.emplace_back(DatumGetObjectId(v[0]), DatumGetInt32(v[1]),
							 static_cast<int32>(VARSIZE_ANY_EXHDR(DatumGetPointer(v[2]))));
		}
		heap_endscan(scan);
		relation_close(toastrel, AccessShareLock);
		std::sort(out.begin(), out.end());
		return out;
	}

	/*
	 * In a transaction: chunk rows of value id valueid written directly
	 * into the TOAST table (with index entries), each (seq, data); a
	 * compressed chunk is stored in compressed form.  The pointer to them
	 * claims extsize stored bytes.
	 */
	struct varlena *fabricate(Relation rel, Oid valueid, int32 extsize,
							  const std::vector<std::pair<int32, std::string>> &rows, bool compressed_chunk = false)
	{
		Relation	toastrel = heap_open(rel->classRow->reltoastrelid, RowExclusiveLock);
		Relation	toastidx = index_open(toastrel->classRow->reltoastidxid, RowExclusiveLock);

		for (const auto &[seq, data] : rows)
		{
			struct varlena *chunk = plain_of(data);

			if (compressed_chunk)
			{
				Datum		c = toast_compress_datum(PointerGetDatum(chunk));

				EXPECT_NE(c, 0u);
				chunk = reinterpret_cast<struct varlena *>(DatumGetPointer(c));
			}

			Datum		values[3] = {ObjectIdGetDatum(valueid), Int32GetDatum(seq), PointerGetDatum(chunk)};
			bool		isnull[3] = {false, false, false};
			HeapTuple	tup = heap_form_tuple(RelationGetDescr(toastrel), values, isnull);

			simple_heap_insert(toastrel, tup);
			index_insert(toastidx, values, isnull, &tup->t_self, toastrel, UNIQUE_CHECK_YES);
		}
		index_close(toastidx, RowExclusiveLock);
		relation_close(toastrel, RowExclusiveLock);
		CommandCounterIncrement();

		auto	   *ptr = static_cast<struct varlena *>(palloc(kToastPointerSize));

		vq_toast_pointer_write(ptr, {.rawsize = extsize + VARHDRSZ, .extsize = extsize, .valueid = valueid,
									 .toastrelid = rel->classRow->reltoastrelid});
		return ptr;
	}
};

TEST_F(ToastTest, LongValuesAreCompressedOrMovedOutAsChunks)
{
	struct Case
	{
		const char *what;
		char		storage;
		std::string data;
		bool		external;
		bool		compressed;
		std::vector<int32> chunk_lengths;
	};
	const Case	cases[] = {
		{"external storage: two chunks", 'e', noise(3000), true, false, {1996, 1004}},
		{"external storage, compressible: moved out uncompressed", 'e', std::string(3000, 'r'), true, false,
		 {1996, 1004}},
		{"extended, compressible: compressed in line", 'x', std::string(100000, 'a'), false, true, {}},
		{"extended, incompressible: moved out", 'x', noise(3000), true, false, {1996, 1004}},
		{"a row just within the target stays whole", 'e', noise(1996), false, false, {}},
		{"one chunk and one byte", 'e', noise(3993), true, false, {1996, 1996, 1}},
		{"main storage stays in line up to a page", 'm', noise(3000), false, false, {}},
		{"main storage moved out past a page", 'm', noise(9000), true, false, {1996, 1996, 1996, 1996, 1016}},
	};
	Oid			relid = 16800;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Relation	rel = toasted_table(relid++, c.storage);

		ASSERT_NE(rel, nullptr);
		begin();
		HeapTuple	tup = row(rel, 1, PointerGetDatum(plain_of(c.data)));

		heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
		CommandCounterIncrement();

		struct varlena *v = stored_value(rel, tup->t_self);
		std::vector<Chunk> got = chunks(rel);
		std::vector<int32> lengths;

		for (const Chunk &ch : got)
			lengths.push_back(std::get<2>(ch));
		EXPECT_EQ(lengths, c.chunk_lengths);
		EXPECT_EQ(VARATT_IS_EXTERNAL(v), c.external);
		EXPECT_EQ(VARATT_IS_COMPRESSED(v), c.compressed);
		EXPECT_EQ(toast_raw_datum_size(PointerGetDatum(v)), c.data.size() + VARHDRSZ);
		if (c.external)
		{
			VqToastPointer ptr = vq_toast_pointer_read(v);

			EXPECT_EQ(VARSIZE_ANY(v), kToastPointerSize);
			EXPECT_EQ(ptr.rawsize, static_cast<int32>(c.data.size()) + VARHDRSZ);
			EXPECT_EQ(ptr.extsize, static_cast<int32>(c.data.size()));
			EXPECT_EQ(ptr.toastrelid, rel->classRow->reltoastrelid);
			EXPECT_EQ(toast_datum_size(PointerGetDatum(v)), c.data.size());
			for (const Chunk &ch : got)
				EXPECT_EQ(std::get<0>(ch), ptr.valueid);
			/* Fetched in line it is the stored form, here plain. */
			EXPECT_EQ(bytes_of(heap_tuple_fetch_attr(v)), c.data);
		}
		EXPECT_EQ(bytes_of(heap_tuple_untoast_attr(v)), c.data);
		commit();
	}
}

TEST_F(ToastTest, CompressedValuesTooLongForTheRowAreStoredCompressed)
{
	/* Words of a small vocabulary compress well, yet far beyond a row's target. */
	std::string data;
	uint32		seed = 99;

	while (data.size() < 60000)
	{
		seed = seed * 1103515245u + 12345u;
		data += noise(8, seed >> 26);
	}
	data.resize(60000);

	Relation	rel = toasted_table(16830, 'x');

	ASSERT_NE(rel, nullptr);
	begin();
	HeapTuple	tup = row(rel, 1, PointerGetDatum(plain_of(data)));

	heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
	CommandCounterIncrement();

	struct varlena *v = stored_value(rel, tup->t_self);

	ASSERT_TRUE(VARATT_IS_EXTERNAL(v));

	VqToastPointer ptr = vq_toast_pointer_read(v);

	EXPECT_TRUE(vq_toast_pointer_is_compressed(ptr));
	EXPECT_EQ(ptr.rawsize, 60000 + VARHDRSZ);
	EXPECT_LT(ptr.extsize, 40000);
	EXPECT_EQ(static_cast<int32>(chunks(rel).size()), (ptr.extsize - 1) / VQ_TOAST_CHUNK_SIZE + 1);

	/* Fetching keeps it compressed; untoasting and slicing expand it. */
	struct varlena *fetched = heap_tuple_fetch_attr(v);

	EXPECT_TRUE(VARATT_IS_COMPRESSED(fetched));
	EXPECT_EQ(VARSIZE(fetched), static_cast<Size>(ptr.extsize) + VARHDRSZ);
	EXPECT_EQ(bytes_of(heap_tuple_untoast_attr(v)), data);
	EXPECT_EQ(bytes_of(heap_tuple_untoast_attr_slice(v, 30000, 17)), data.substr(30000, 17));
	commit();
}

TEST_F(ToastTest, SlicesReadOnlyTheChunksThatHoldThem)
{
	Relation	rel = toasted_table(16840, 'e');

	ASSERT_NE(rel, nullptr);

	/* A 4000-byte value whose chunk 2 is missing: slices within chunks 0 and 1 never look for it. */
	std::string data = noise(4000, 7);

	begin();
	struct varlena *damaged = fabricate(rel, 700001, 4000,
										{{0, data.substr(0, 1996)}, {1, data.substr(1996, 1996)}});

	EXPECT_EQ(bytes_of(heap_tuple_untoast_attr_slice(damaged, 1995, 2)), data.substr(1995, 2));
	EXPECT_EQ(bytes_of(heap_tuple_untoast_attr_slice(damaged, 0, 3992)), data.substr(0, 3992));
	CaughtError whole = catch_error([&] { heap_tuple_untoast_attr(damaged); });

	EXPECT_EQ(whole.message, "missing chunk number 2 for toast value 700001 in vq_toast_16840");
	abort();

	/* The bounds of slices of a whole stored value. */
	begin();
	HeapTuple	tup = row(rel, 1, PointerGetDatum(plain_of(data)));

	heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
	CommandCounterIncrement();

	struct varlena *v = stored_value(rel, tup->t_self);
	struct Case
	{
		int32		offset;
		int32		length;
		std::string expected;
	};
	const Case	slices[] = {
		{0, 1996, data.substr(0, 1996)},
		{1996, 1, data.substr(1996, 1)},
		{1995, 2, data.substr(1995, 2)},
		{3991, 9, data.substr(3991, 9)},
		{3990, 100, data.substr(3990)},
		{10, -1, data.substr(10)},
		{0, 0, ""},
		{4000, 1, ""},
		{5000, 10, ""},
		{-5, 3, data.substr(0, 3)},
	};

	for (const Case &c : slices)
	{
		SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
		EXPECT_EQ(bytes_of(heap_tuple_untoast_attr_slice(v, c.offset, c.length)), c.expected);
	}
	commit();
}

TEST_F(ToastTest, UpdatesKeepOrReplaceStoredValues)
{
	Relation	rel = toasted_table(16850, 'e');

	ASSERT_NE(rel, nullptr);
	begin();
	HeapTuple	tup = row(rel, 1, PointerGetDatum(plain_of(noise(3000, 1))));

	heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
	CommandCounterIncrement();

	struct varlena *first = stored_value(rel, tup->t_self);
	std::vector<Chunk> before = chunks(rel);

	ASSERT_EQ(before.size(), 2u);

	/* A new version carrying the same pointer: no chunk written, the pointer kept. */
	HeapTuple	same = row(rel, 2, PointerGetDatum(first));

	simple_heap_update(rel, &tup->t_self, same);
	CommandCounterIncrement();
	EXPECT_EQ(chunks(rel), before);

	struct varlena *kept = stored_value(rel, same->t_self);

	EXPECT_EQ(memcmp(kept, first, kToastPointerSize), 0);

	/* A new value: the old chunks go, the new ones come. */
	HeapTuple	changed = row(rel, 3, PointerGetDatum(plain_of(noise(5000, 2))));

	simple_heap_update(rel, &same->t_self, changed);
	CommandCounterIncrement();

	struct varlena *second = stored_value(rel, changed->t_self);

	ASSERT_TRUE(VARATT_IS_EXTERNAL(second));

	Oid			newid = vq_toast_pointer_read(second).valueid;

	EXPECT_NE(newid, vq_toast_pointer_read(first).valueid);
	EXPECT_EQ(chunks(rel), (std::vector<Chunk>{{newid, 0, 1996}, {newid, 1, 1996}, {newid, 2, 1008}}));
	EXPECT_EQ(bytes_of(heap_tuple_untoast_attr(second)), noise(5000, 2));

	/* A short value in place of it: the chunks go and nothing replaces them. */
	HeapTuple	shortened = row(rel, 4, PointerGetDatum(plain_of("tiny")));

	simple_heap_update(rel, &changed->t_self, shortened);
	CommandCounterIncrement();
	EXPECT_EQ(chunks(rel), std::vector<Chunk>{});

	/* Deleting a row deletes its chunks. */
	HeapTuple	again = row(rel, 5, PointerGetDatum(plain_of(noise(2500, 3))));

	heap_insert(rel, again, GetCurrentCommandId(true), 0, nullptr);
	CommandCounterIncrement();
	EXPECT_EQ(chunks(rel).size(), 2u);
	simple_heap_delete(rel, &again->t_self);
	CommandCounterIncrement();
	EXPECT_EQ(chunks(rel), std::vector<Chunk>{});
	commit();
}

TEST_F(ToastTest, ValuesFromAnotherRowAreStoredAgain)
{
	Relation	from = toasted_table(16860, 'e');
	Relation	to = toasted_table(16861, 'x');

	ASSERT_NE(from, nullptr);
	ASSERT_NE(to, nullptr);
	begin();
	HeapTuple	tup = row(from, 1, PointerGetDatum(plain_of(noise(3000, 5))));

	heap_insert(from, tup, GetCurrentCommandId(true), 0, nullptr);
	CommandCounterIncrement();

	/* The other table's pointer is fetched and the value stored in this table's own TOAST table. */
	struct varlena *foreign = stored_value(from, tup->t_self);
	HeapTuple	copy = row(to, 1, PointerGetDatum(foreign));

	heap_insert(to, copy, GetCurrentCommandId(true), 0, nullptr);
	CommandCounterIncrement();

	struct varlena *mine = stored_value(to, copy->t_self);

	ASSERT_TRUE(VARATT_IS_EXTERNAL(mine));
	EXPECT_EQ(vq_toast_pointer_read(mine).toastrelid, to->classRow->reltoastrelid);
	EXPECT_EQ(chunks(to).size(), 2u);
	EXPECT_EQ(chunks(from).size(), 2u);
	EXPECT_EQ(bytes_of(heap_tuple_untoast_attr(mine)), noise(3000, 5));

	/* Flattening brings the value back in line and keeps the row's identity. */
	Buffer		buf = ReadBuffer(to, ItemPointerGetBlockNumber(&copy->t_self));
	Page		page = BufferGetPage(buf);
	ItemId		lp = PageGetItemId(page, ItemPointerGetOffsetNumber(&copy->t_self));
	HeapTupleData stored;

	stored.t_len = ItemIdGetLength(lp);
	stored.t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
	stored.t_self = copy->t_self;
	stored.t_tableOid = RelationGetRelid(to);

	HeapTuple	flat = toast_flatten_tuple(&stored, RelationGetDescr(to));

	EXPECT_TRUE(ItemPointerEquals(&flat->t_self, &copy->t_self));
	EXPECT_EQ(flat->t_tableOid, RelationGetRelid(to));
	EXPECT_EQ(heap_xmin(flat->t_data), heap_xmin(stored.t_data));
	EXPECT_TRUE(ItemPointerEquals(&flat->t_data->t_ctid, &stored.t_data->t_ctid));
	EXPECT_EQ(flat->t_data->t_infomask & HEAP_XACT_MASK, stored.t_data->t_infomask & HEAP_XACT_MASK);
	EXPECT_FALSE(HeapTupleHasExternal(flat));

	Datum		out[2];
	bool		isnull[2];

	heap_deform_tuple(flat, RelationGetDescr(to), out, isnull);
	EXPECT_EQ(DatumGetInt32(out[0]), 1);
	EXPECT_EQ(bytes_of(reinterpret_cast<struct varlena *>(DatumGetPointer(out[1]))), noise(3000, 5));
	ReleaseBuffer(buf);
	commit();
}

TEST_F(ToastTest, ARewriteKeepingTheOldToastIdentityWritesEachValueOnce)
{
	Relation	old_table = toasted_table(16880, 'e');
	Relation	new_table = toasted_table(16881, 'e');

	ASSERT_NE(old_table, nullptr);
	ASSERT_NE(new_table, nullptr);

	const Oid	old_toast = old_table->classRow->reltoastrelid;

	begin();
	HeapTuple	tup = row(old_table, 1, PointerGetDatum(plain_of(noise(3000, 8))));

	heap_insert(old_table, tup, GetCurrentCommandId(true), 0, nullptr);
	CommandCounterIncrement();

	struct varlena *old_ptr = stored_value(old_table, tup->t_self);

	ASSERT_TRUE(VARATT_IS_EXTERNAL(old_ptr));

	/* The new table's chunks go under the old TOAST table's identity, as during a rewrite. */
	new_table->toastOid = old_toast;

	/* Copying the row keeps its value id; a second version of it writes no chunk again. */
	HeapTuple	copy1 = row(new_table, 1, PointerGetDatum(old_ptr));

	heap_insert(new_table, copy1, GetCurrentCommandId(true), 0, nullptr);
	CommandCounterIncrement();

	struct varlena *new_ptr = stored_value(new_table, copy1->t_self);
	Oid			valueid = vq_toast_pointer_read(old_ptr).valueid;

	EXPECT_EQ(memcmp(new_ptr, old_ptr, kToastPointerSize), 0);
	EXPECT_EQ(chunks(new_table), (std::vector<Chunk>{{valueid, 0, 1996}, {valueid, 1, 1004}}));

	HeapTuple	copy2 = row(new_table, 2, PointerGetDatum(old_ptr));

	heap_insert(new_table, copy2, GetCurrentCommandId(true), 0, nullptr);
	CommandCounterIncrement();
	EXPECT_EQ(chunks(new_table).size(), 2u);

	/* A value new to the rewrite gets an id that neither TOAST table has. */
	HeapTuple	fresh = row(new_table, 3, PointerGetDatum(plain_of(noise(2500, 9))));

	heap_insert(new_table, fresh, GetCurrentCommandId(true), 0, nullptr);
	CommandCounterIncrement();

	VqToastPointer fresh_ptr = vq_toast_pointer_read(stored_value(new_table, fresh->t_self));

	new_table->toastOid = InvalidOid;
	EXPECT_EQ(fresh_ptr.toastrelid, old_toast);
	EXPECT_NE(fresh_ptr.valueid, valueid);
	EXPECT_EQ(chunks(new_table).size(), 4u);
	for (const Chunk &ch : chunks(old_table))
		EXPECT_NE(std::get<0>(ch), fresh_ptr.valueid);
	commit();
}

TEST_F(ToastTest, IndexKeysAreFetchedInLineNeverStoredAsPointers)
{
	Relation	rel = toasted_table(16865, 'e');

	ASSERT_NE(rel, nullptr);
	begin();

	std::string data;

	for (int i = 0; i < 15; i++)
		data += noise(100, 6);
	HeapTuple	tup = row(rel, 1, PointerGetDatum(plain_of(data + data)));

	heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
	CommandCounterIncrement();

	struct varlena *v = stored_value(rel, tup->t_self);

	ASSERT_TRUE(VARATT_IS_EXTERNAL(v));

	TupleDesc	desc = CreateTemplateTupleDesc(1, false);

	TupleDescInitEntry(desc, 1, "k", type_oid::bytea, -1, 0);
	desc->attrs[0]->attstorage = 'x';

	Datum		values[1] = {PointerGetDatum(v)};
	bool		isnull[1] = {false};
	IndexTuple	itup = index_form_tuple(desc, values, isnull);
	bool		null;
	auto	   *key = reinterpret_cast<struct varlena *>(DatumGetPointer(index_getattr(itup, 1, desc, &null)));

	/* Fetched in line, then compressed, since it repeats. */
	EXPECT_FALSE(VARATT_IS_EXTERNAL(key));
	EXPECT_TRUE(VARATT_IS_COMPRESSED(key));
	EXPECT_EQ(bytes_of(heap_tuple_untoast_attr(key)), data + data);
	commit();
}

TEST_F(ToastTest, DamagedChunkTablesAreReported)
{
	std::string d = noise(5000, 11);
	const std::string full0 = d.substr(0, 1996);
	const std::string full1 = d.substr(1996, 1996);
	const std::string last2 = d.substr(3992);	/* 1008 bytes */
	struct Case
	{
		const char *what;
		std::vector<std::pair<int32, std::string>> rows;
		bool		compressed_chunk;
		int32		slice_offset;	/* a slice over chunks 1 and 2 */
		std::string whole;		/* the message of a whole fetch, %u for the value id */
		std::string slice;		/* the message of a slice of 2000 bytes at 2500 */
	};
	const Case	cases[] = {
		{"last chunk missing", {{0, full0}, {1, full1}}, false, 2500,
		 "missing chunk number 2 for toast value %u in %s", "missing chunk number 2 for toast value %u in %s"},
		{"a chunk in between missing", {{0, full0}, {2, last2}}, false, 2500,
		 "unexpected chunk number 2 (expected 1) for toast value %u in %s",
		 "unexpected chunk number 2 (expected 1) for toast value %u in %s"},
		{"a short chunk before the last", {{0, full0}, {1, full1.substr(0, 1000)}, {2, last2}}, false, 2500,
		 "unexpected chunk size 1000 (expected 1996) in chunk 1 of 3 for toast value %u in %s",
		 "unexpected chunk size 1000 (expected 1996) in chunk 1 of 3 for toast value %u in %s when fetching slice"},
		{"a long last chunk", {{0, full0}, {1, full1}, {2, last2 + "xyz"}}, false, 2500,
		 "unexpected chunk size 1011 (expected 1008) in final chunk 2 for toast value %u in %s",
		 "unexpected chunk size 1011 (expected 1008) in final chunk 2 for toast value %u in %s when fetching slice"},
		{"a chunk past the last", {{0, full0}, {1, full1}, {2, last2}, {3, "more"}}, false, 2500,
		 "unexpected chunk number 3 (out of range 0..2) for toast value %u in %s", ""},
		{"a compressed chunk", {{0, std::string(1996, 'c')}}, true, 0,
		 "found toasted toast chunk for toast value %u in %s", "found toasted toast chunk for toast value %u in %s"},
	};
	Relation	rel = toasted_table(16870, 'e');

	ASSERT_NE(rel, nullptr);

	std::string toastname = "vq_toast_16870";
	Oid			valueid = 710000;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		valueid++;
		begin();

		struct varlena *ptr = fabricate(rel, valueid, 5000, c.rows, c.compressed_chunk);
		auto		expect = [&](const std::string &fmt) {
			char		buf[300];

			snprintf(buf, sizeof(buf), fmt.c_str(), valueid, toastname.c_str());
			return std::string(buf);
		};
		CaughtError whole = catch_error([&] { heap_tuple_untoast_attr(ptr); });

		EXPECT_EQ(whole.message, expect(c.whole));

		CaughtError slice = catch_error([&] { heap_tuple_untoast_attr_slice(ptr, c.slice_offset, 2000); });

		if (c.slice.empty())
		{
			/* The slice stops at its last chunk and never meets the extra one. */
			EXPECT_FALSE(slice.raised) << slice.message;
		}
		else
			EXPECT_EQ(slice.message, expect(c.slice));
		abort();
	}
}

}								/* namespace */
