/*
 * Tests of heap and minimal tuples: the exact bytes of formed tuples, form
 * and deform round trips over a matrix of column types and null positions,
 * the access paths for columns missing from older tuples, cached offsets,
 * system columns, copies and modifications, and the lazy, incremental
 * column extraction of tuple slots.
 */
#include "vq_test_cluster.h"
#include "tuple_test_support.h"
#include "vq_test_relation.h"

#include "access/tuptoaster.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "executor/tupleslot.h"
#include "storage/backendid.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "utils/guc.h"
#include "utils/rel.h"
#include "utils/resowner.h"
#include "vq_test_dirs.h"
#include "vq_test_storage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace tuple_test;

namespace
{

// Adds nothing to the catalog fixture; it names the suite and serves as the base of the buffer pin
// fixture further down.
class HeapTupleTest : public VqCatalogContextTest
{
};

// One row layout and the header and data bytes it must produce. values is a function, called once
// the descriptor exists, and gives one Datum per entry of types; the entry of a null column is a
// placeholder.
struct ByteCase
{
	const char *name;
	std::vector<Oid> types;
	std::vector<bool> nulls;
	std::vector<Datum> (*values)();
	uint8		hoff;
	uint16		infomask;
	std::vector<uint8> bitmap;	/* the bitmap bytes, when the tuple has nulls */
	std::vector<uint8> data;
};

// Takes ints so that a list can mix character literals and numbers without narrowing errors; each
// is cut to its low byte.
std::vector<uint8>
hex_words(std::initializer_list<int> bytes)
{
	return std::vector<uint8>(bytes.begin(), bytes.end());
}

}								/* namespace */

TEST_F(HeapTupleTest, ExactBytesOfFormedTuples)
{
	// Multi-byte values are spelled low byte first. In the second case the bitmap is 0x06 because
	// bit 0, the null int4, is clear and bits 1 and 2 are set. The null takes no space, so the
	// text starts at 0 with header 0x07, which is (3 << 1) | 1 for three bytes including itself,
	// and five zero bytes bring the int8 to offset 8. In the third case the C string ends at 5 and
	// the int4 is padded to 8.
	const ByteCase cases[] = {
		{"fixed columns, no nulls", {type_oid::int4, type_oid::int2, type_oid::bool_}, {false, false, false},
		 [] { return std::vector<Datum>{Int32GetDatum(1), Int16GetDatum(2), BoolGetDatum(true)}; },
		 24, 0, {}, hex_words({1, 0, 0, 0, 2, 0, 1})},
		{"null, short text, int8 aligned to 8", {type_oid::int4, type_oid::text, type_oid::int8}, {true, false, false},
		 [] { return std::vector<Datum>{0, text_value("ab"), Int64GetDatum(5)}; },
		 24, HEAP_HASNULL | HEAP_HASVARWIDTH, hex_words({0x06}),
		 hex_words({0x07, 'a', 'b', 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0})},
		{"int2 then C string then int4", {type_oid::int2, type_oid::cstring, type_oid::int4}, {false, false, false},
		 [] { return std::vector<Datum>{Int16GetDatum(-1), CStringGetDatum("xy"), Int32GetDatum(0x01020304)}; },
		 24, HEAP_HASVARWIDTH, {}, hex_words({0xFF, 0xFF, 'x', 'y', 0, 0, 0, 0, 4, 3, 2, 1})},
		{"8-byte by-value column", {type_oid::bool_, type_oid::internal}, {false, false},
		 [] { return std::vector<Datum>{BoolGetDatum(false), static_cast<Datum>(0x1122334455667788ULL)}; },
		 24, 0, {}, hex_words({0, 0, 0, 0, 0, 0, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11})},
	};

	for (const ByteCase &c : cases)
	{
		TupleDesc	desc = make_desc(c.types);
		std::vector<Datum> values = c.values();
		// heap_form_tuple wants a bool array, which a packed std::vector<bool> cannot supply.
		// Eight entries bound the number of columns a case may have.
		bool		isnull[8];

		for (size_t i = 0; i < c.nulls.size(); i++)
			isnull[i] = c.nulls[i];

		HeapTuple	tuple = heap_form_tuple(desc, values.data(), isnull);
		HeapTupleHeader td = tuple->t_data;

		EXPECT_EQ(td->t_hoff, c.hoff) << c.name;
		EXPECT_EQ(td->t_infomask, c.infomask) << c.name;
		EXPECT_EQ(HeapTupleHeaderGetNatts(td), static_cast<int>(c.types.size())) << c.name;
		// No padding follows the last column: the first case is 24 + 7 = 31 bytes long.
		EXPECT_EQ(tuple->t_len, c.hoff + c.data.size()) << c.name;
		// Cases without nulls list no bitmap bytes, so nothing is compared for them.
		for (size_t i = 0; i < c.bitmap.size(); i++)
			EXPECT_EQ(td->t_bits[i], c.bitmap[i]) << c.name;
		EXPECT_EQ(data_bytes(tuple), c.data) << c.name;
		/* usable as a composite datum at once; a fresh handle points nowhere */
		EXPECT_EQ(VARSIZE(td), tuple->t_len) << c.name;
		EXPECT_EQ(td->t_choice.t_datum.datum_typeid, type_oid::record);
		EXPECT_EQ(td->t_choice.t_datum.datum_typmod, -1);
		EXPECT_EQ(ItemPointerGetBlockNumber(&tuple->t_self), InvalidBlockNumber);
		EXPECT_EQ(ItemPointerGetOffsetNumber(&tuple->t_self), 0);
		// The header and data follow the HeapTupleData in the same allocation, so freeing the
		// tuple pointer frees both.
		EXPECT_EQ(reinterpret_cast<char *>(td), reinterpret_cast<char *>(tuple) + HEAPTUPLESIZE);
	}
}

TEST_F(HeapTupleTest, ShortHeaderConversionAndAlignmentOfTexts)
{
	/* After an int2, 126 data bytes get a 1-byte header (0xFF) at offset 2; 127 keep 4 bytes, aligned to 4. */
	struct Case
	{
		int			len;
		char		storage;
		bool		compressed;
		Size		text_offset;
		// Length including the header: 127 is 126 bytes plus a 1-byte header, and 131 is 127 bytes
		// plus a 4-byte one.
		Size		stored_len;
	};
	const Case cases[] = {
		{126, 'x', false, 2, 127},
		{127, 'x', false, 4, 131},
		{1, 'm', false, 2, 2},
		{126, 'p', false, 4, 130},	/* plain storage: never converted */
		{20, 'x', true, 4, 24},		/* a compressed 4-byte header is never converted */
	};

	for (const Case &c : cases)
	{
		TupleDesc	desc = make_desc({type_oid::int2, type_oid::text});

		// Must be set before the tuple is formed, since forming reads the storage code from the
		// descriptor to decide whether the header may shrink.
		desc->attrs[1]->attstorage = c.storage;

		Datum		v = text_value(std::string(c.len, 'q'));

		if (c.compressed)
		{
			char	   *p = DatumGetPointer(v);
			// Marks the value as compressed by hand: for 20 bytes the word is (24 << 2) | 2 = 98.
			// The content stays plain, which is enough because the test reads its length and never
			// decompresses it.
			uint32		h = (static_cast<uint32>(c.len + 4) << 2) | 0x02;

			memcpy(p, &h, 4);
		}

		Datum		values[2] = {Int16GetDatum(7), v};
		bool		isnull[2] = {false, false};
		HeapTuple	tuple = heap_form_tuple(desc, values, isnull);
		std::vector<uint8> data = data_bytes(tuple);

		ASSERT_EQ(data.size(), c.text_offset + c.stored_len) << c.len << c.storage;
		// The 1-byte header holds the total length shifted left by one with the low bit set: 127
		// gives 0xFF and 2 gives 0x05. It has no alignment, so the text follows the int2 directly
		// at offset 2.
		if (c.stored_len <= 127 && c.text_offset == 2)
		{
			EXPECT_EQ(data[2], static_cast<uint8>((c.stored_len << 1) | 1)) << c.len;
		}
		else
		{
			// The low two bits of a 4-byte header tell the forms apart: 00 is plain and 10 is
			// compressed. A set lowest bit would mean a 1-byte header.
			EXPECT_EQ(data[c.text_offset] & 0x03, c.compressed ? 0x02 : 0x00) << c.len;
		}
		if (c.text_offset == 4)
		{
			// The zeros matter to readers too: a nonzero byte at offset 2 would be taken for the
			// start of a 1-byte header instead of padding.
			EXPECT_EQ(data[2] | data[3], 0) << "padding is zero";
		}

		Datum		out[2];
		bool		outnull[2];

		heap_deform_tuple(tuple, desc, out, outnull);
		// Measures the data without its header, so the same check holds for the 1-byte, 4-byte and
		// compressed forms.
		EXPECT_EQ(VARSIZE_ANY_EXHDR(DatumGetPointer(out[1])), static_cast<Size>(c.len)) << c.len;
	}
}

// Forms the same row as a heap and as a minimal tuple, then reads it by full deform, by single
// column and through a slot. All three must give back the values put in, whether the descriptor's
// offsets are cached or not.
TEST_F(HeapTupleTest, RoundTripOverTypesAndNullPositions)
{
	const std::vector<Oid> types = {type_oid::int4, type_oid::text, type_oid::bool_, type_oid::int8, type_oid::int2, type_oid::name, type_oid::text, type_oid::cstring, type_oid::float8, type_oid::float4, type_oid::internal, type_oid::text};
	const int	n = static_cast<int>(types.size());
	TupleDesc	desc = make_desc(types);

	/* no null, a null at every position, every column null */
	for (int nullpos = -1; nullpos <= n; nullpos++)
	{
		std::vector<Datum> values(n);
		bool		isnull[16];

		for (int i = 0; i < n; i++)
		{
			// The seed moves with the row and the column, so neighbouring columns and successive
			// rows are built from different seeds; the smallest is 1.
			values[i] = sample_value(types[i], i + nullpos + 2);
			// At nullpos = -1 neither condition holds and the row has no null; at nullpos = n no
			// column matches the first condition and the second makes them all null.
			isnull[i] = (i == nullpos) || nullpos == n;
		}

		HeapTuple	tuple = heap_form_tuple(desc, values.data(), isnull);
		MinimalTuple mtup = heap_form_minimal_tuple(desc, values.data(), isnull);
		HeapTuple	fromMinimal = heap_tuple_from_minimal_tuple(mtup);

		// Going through the minimal form must lose nothing: the data area and the flags equal
		// those of the directly formed tuple.
		EXPECT_EQ(data_bytes(fromMinimal), data_bytes(tuple)) << nullpos;
		EXPECT_EQ(fromMinimal->t_data->t_infomask, tuple->t_data->t_infomask);

		/* every access path, with the cache cold and warm */
		for (int pass = 0; pass < 2; pass++)
		{
			reset_cache(desc);

			Datum		out[16];
			bool		outnull[16];

			heap_deform_tuple(tuple, desc, out, outnull);
			for (int i = 0; i < n; i++)
			{
				ASSERT_EQ(outnull[i], isnull[i]) << nullpos << " col " << i;
				if (!isnull[i])
				{
					EXPECT_TRUE(same_value(desc->attrs[i], out[i], values[i])) << nullpos << " col " << i;
				}
			}
			// The first pass drops the offsets the deform has just cached, so the single-column
			// reads below start cold. The second pass keeps them, so the same reads start warm.
			if (pass == 0)
				reset_cache(desc);

			/* single columns in descending order, so each walks past the others */
			for (int i = n - 1; i >= 0; i--)
			{
				bool		null;
				Datum		v = heap_getattr(tuple, i + 1, desc, &null);

				ASSERT_EQ(null, isnull[i]);
				// heap_attisnull must agree with the null flag of heap_getattr for the same
				// column.
				EXPECT_EQ(heap_attisnull(tuple, i + 1), isnull[i]);
				if (!null)
				{
					EXPECT_TRUE(same_value(desc->attrs[i], v, values[i])) << nullpos << " col " << i;
				}
			}

			TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);

			// The false keeps ownership here: the slot must not free mtup, because the next pass
			// stores it again.
			ExecStoreMinimalTuple(mtup, slot, false);
			// The order mixes both directions. In a row without nulls, column 5 deforms the first
			// five, column 2 is answered from what is there, column 12 resumes and reads the rest,
			// and columns 8 and 1 come from the arrays again.
			for (int i : {4, 1, 11, 7, 0})
			{
				bool		null;
				Datum		v = slot_getattr(slot, i + 1, &null);

				ASSERT_EQ(null, isnull[i]);
				if (!null)
				{
					EXPECT_TRUE(same_value(desc->attrs[i], v, values[i])) << nullpos << " col " << i;
				}
			}
			ExecDropSingleTupleTableSlot(slot);
		}
	}
}

// Reads a three-column tuple with a five-column descriptor, as happens after columns are added to
// a table. The tuple's own column count, not the descriptor's, must decide where the stored data
// ends.
TEST_F(HeapTupleTest, MissingTrailingColumnsReadAsNullEverywhere)
{
	TupleDesc	oldDesc = make_desc({type_oid::int4, type_oid::text, type_oid::int4});
	TupleDesc	newDesc = make_desc({type_oid::int4, type_oid::text, type_oid::int4, type_oid::int8, type_oid::text});
	Datum		values[3] = {Int32GetDatum(1), text_value("x"), Int32GetDatum(3)};
	bool		isnull[3] = {false, false, false};
	HeapTuple	tuple = heap_form_tuple(oldDesc, values, isnull);
	Datum		out[5];
	bool		outnull[5];

	heap_deform_tuple(tuple, newDesc, out, outnull);
	EXPECT_FALSE(outnull[2]);
	EXPECT_TRUE(outnull[3] && outnull[4]);

	for (int attnum : {4, 5})
	{
		// Starts as false so that a read that forgets to set the flag fails the check.
		bool		null = false;

		heap_getattr(tuple, attnum, newDesc, &null);
		EXPECT_TRUE(null) << attnum;
		EXPECT_TRUE(heap_attisnull(tuple, attnum)) << attnum;
	}

	TupleTableSlot *slot = MakeSingleTupleTableSlot(newDesc);

	ExecStoreTuple(tuple, slot, 0, false);

	bool		null = false;

	slot_getattr(slot, 5, &null);
	EXPECT_TRUE(null);
	// The column number is compared with the tuple's count of 3 first, so no column is extracted.
	EXPECT_EQ(slot->valid_count, 0) << "a missing column is null without deforming";
	EXPECT_TRUE(slot_attisnull(slot, 4));
	slot_getsomeattrs(slot, 4);
	// Three columns come from the tuple and the fourth is filled in as null. It counts as valid,
	// so a later request does not go back to the tuple for it.
	EXPECT_EQ(slot->valid_count, 4);
	EXPECT_TRUE(slot->nulls[3]);
	EXPECT_EQ(DatumGetInt32(slot->values[2]), 3);
	slot_getallattrs(slot);
	EXPECT_EQ(slot->valid_count, 5);
	EXPECT_TRUE(slot->nulls[4]);
	ExecDropSingleTupleTableSlot(slot);
}

// Detects when a column is read by changing its stored bytes between reads. This works because the
// slot points at the tuple instead of copying it, while by-value columns are copied into
// slot->values once extracted.
TEST_F(HeapTupleTest, SlotDeformsLazilyAndIncrementally)
{
	/* variable-width columns in between, so resuming needs the saved offset */
	TupleDesc	desc = make_desc({type_oid::int4, type_oid::text, type_oid::int4, type_oid::text, type_oid::int4, type_oid::text, type_oid::int4, type_oid::int4});
	Datum		values[8];
	bool		isnull[8] = {};

	// Odd positions hold texts of 3, 9 and 15 bytes, the others 100 plus their index. No two
	// integers are equal, so a read at a wrong offset shows up as a wrong number.
	for (int i = 0; i < 8; i++)
		values[i] = desc->attrs[i]->atttypid == type_oid::text ? text_value(std::string(i * 3, 't')) : Int32GetDatum(100 + i);

	HeapTuple	tuple = heap_form_tuple(desc, values, isnull);
	TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);

	ExecStoreTuple(tuple, slot, 0, false);

	/* where the int4 of column 5 (the value 104) is stored */
	bool		null;
	char	   *data = reinterpret_cast<char *>(tuple->t_data) + tuple->t_data->t_hoff;
	char	   *col5ptr = nullptr;

	// Searches every byte position, since the short texts before it make the offset awkward to
	// state. The bound stops where four bytes still fit, and memcpy copes with unaligned
	// positions.
	for (char *p = data; p < reinterpret_cast<char *>(tuple->t_data) + tuple->t_len - 3; p++)
	{
		int32		v;

		memcpy(&v, p, 4);
		if (v == 104)
			col5ptr = p;
	}
	ASSERT_NE(col5ptr, nullptr);

	EXPECT_EQ(DatumGetInt32(slot_getattr(slot, 3, &null)), 102);
	// Column 3 lies behind a text and has no cached offset, so the slot has to deform up to it,
	// and it must stop there.
	EXPECT_EQ(slot->valid_count, 3) << "only as far as asked";

	/* column 5 was not read yet: a change to its bytes shows when column 7 is read */
	int32		changed = 555;

	memcpy(col5ptr, &changed, 4);
	EXPECT_EQ(DatumGetInt32(slot_getattr(slot, 7, &null)), 106);
	// Extraction resumed at column 4 from the saved offset and stopped at 7, which picked up the
	// changed column 5 on the way.
	EXPECT_EQ(slot->valid_count, 7);
	EXPECT_EQ(DatumGetInt32(slot->values[4]), 555);

	/* and it is not read again: a second change is not seen */
	int32		again = 777;

	memcpy(col5ptr, &again, 4);
	EXPECT_EQ(DatumGetInt32(slot_getattr(slot, 5, &null)), 555);
	// Column 8 continues from the saved offset; the text of column 6 is still reachable, as its
	// Datum points into the tuple.
	EXPECT_EQ(DatumGetInt32(slot_getattr(slot, 8, &null)), 107);
	EXPECT_EQ(std::string(VARDATA_ANY(DatumGetPointer(slot_getattr(slot, 6, &null))), 15), std::string(15, 't'));
	ExecDropSingleTupleTableSlot(slot);
}

// Checks which reads take the short path that fetches one column at its cached offset. valid_count
// shows it: it stays 0 when nothing was deformed, and otherwise equals the number of the column
// asked for.
TEST_F(HeapTupleTest, SlotReadsACachedFixedWidthColumnInPlace)
{
	TupleDesc	desc = make_desc({type_oid::int4, type_oid::int8, type_oid::text, type_oid::int4});
	TupleDesc	narrow = make_desc({type_oid::int4});
	Datum		values[4] = {Int32GetDatum(11), Int64GetDatum(22), text_value("thirty-three"), Int32GetDatum(44)};
	bool		no_nulls[4] = {};
	bool		first_null[4] = {true, false, false, false};
	HeapTuple	plain = heap_form_tuple(desc, values, no_nulls);
	HeapTuple	with_null = heap_form_tuple(desc, values, first_null);
	// Formed with the one-column descriptor, so it takes just the first value and flag although
	// the arrays hold four.
	HeapTuple	older = heap_form_tuple(narrow, values, no_nulls);	/* stored before columns 2-4 were added */

	/* The offsets of the leading fixed-width columns are cached by a first deform. */
	{
		TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);

		ExecStoreTuple(plain, slot, 0, false);
		slot_getallattrs(slot);
		ExecDropSingleTupleTableSlot(slot);
	}
	// The int4 ends at 4 and the int8 is aligned to 8. The last column follows a text, so its
	// offset differs from row to row and must stay uncached.
	ASSERT_EQ(desc->attrs[1]->attcacheoff, 8);
	ASSERT_EQ(desc->attrs[3]->attcacheoff, -1);

	struct Case
	{
		const char *name;
		TupleDesc	desc;
		HeapTuple	tuple;
		int			attnum;
		bool		null;
		int64		value;
		int32		deformed;	/* valid_count after the read */
	};
	// A null earlier in the row rules the short path out: without the int4 the int8 moves from
	// offset 8 to offset 0, and the cached 8 would read wrong bytes. For the older row the column
	// count has to be checked before the cached offset is used, as its data ends after 4 bytes.
	const Case cases[] = {
		{"a cached int8, no nulls: in place", desc, plain, 2, false, 22, 0},
		{"a cached int4, no nulls: in place", desc, plain, 1, false, 11, 0},
		{"after a text column: deformed", desc, plain, 4, false, 44, 4},
		{"a row with a null before it: deformed", desc, with_null, 2, false, 22, 2},
		{"the null column itself", desc, with_null, 1, true, 0, 0},
		{"a cached column the row does not have", desc, older, 2, true, 0, 0},
	};

	for (const Case &c : cases)
	{
		TupleTableSlot *slot = MakeSingleTupleTableSlot(c.desc);
		// Starts as the opposite of the expected flag, so the read has to write it.
		bool		null = !c.null;

		ExecStoreTuple(c.tuple, slot, 0, false);

		Datum		v = slot_getattr(slot, c.attnum, &null);

		EXPECT_EQ(null, c.null) << c.name;
		if (!c.null)
		{
			EXPECT_EQ(c.desc->attrs[c.attnum - 1]->attlen == 8 ? DatumGetInt64(v) : DatumGetInt32(v), c.value)
				<< c.name;
		}
		EXPECT_EQ(slot->valid_count, c.deformed) << c.name;

		/* A later read of every column deforms all of them as before. */
		slot_getallattrs(slot);
		// After an in-place read valid_count is still 0, so this deforms from the first column; it
		// must not skip the column already handed out.
		EXPECT_EQ(slot->nulls[c.attnum - 1], c.null) << c.name;
		ExecDropSingleTupleTableSlot(slot);
	}

	/* A dropped column reads as null even where its bytes are still stored. */
	TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
	bool		null = false;

	// The offset 8 is still cached and the row has no nulls, so the in-place path would apply; the
	// dropped flag has to win over it. It is cleared again afterwards.
	desc->attrs[1]->attisdropped = true;
	ExecStoreTuple(plain, slot, 0, false);
	slot_getattr(slot, 2, &null);
	EXPECT_TRUE(null);
	desc->attrs[1]->attisdropped = false;
	ExecDropSingleTupleTableSlot(slot);
}

// A cached offset belongs to the descriptor and is used for every later row, so a deform may store
// it only if it holds for all rows. The cases show where that ends.
TEST_F(HeapTupleTest, CachedOffsetsStopAtNullsAndVariableWidthColumns)
{
	struct Case
	{
		const char *name;
		std::vector<Oid> types;
		std::vector<bool> nulls;
		std::vector<int32> cached;	/* attcacheoff after a deform */
	};
	// In the second case the text begins at 4, which is aligned for a 4-byte header and equally
	// right for a 1-byte one, so its own offset can be kept. What follows depends on its length.
	// In the third, the null shifts all that come after it.
	const Case cases[] = {
		{"fixed only", {type_oid::int4, type_oid::int2, type_oid::int8}, {false, false, false}, {0, 4, 8}},
		{"text at an aligned offset is cached, later columns not", {type_oid::int4, type_oid::text, type_oid::int4, type_oid::int4},
		 {false, false, false, false}, {0, 4, -1, -1}},
		{"after a null nothing is cached", {type_oid::int4, type_oid::int4, type_oid::int4}, {true, false, false}, {-1, -1, -1}},
	};

	for (const Case &c : cases)
	{
		// Each case gets its own descriptor, so no offset cached by an earlier case can satisfy
		// the check.
		TupleDesc	desc = make_desc(c.types);
		std::vector<Datum> values;
		bool		isnull[8];

		for (size_t i = 0; i < c.types.size(); i++)
		{
			values.push_back(sample_value(c.types[i], 1));
			isnull[i] = c.nulls[i];
		}

		HeapTuple	tuple = heap_form_tuple(desc, values.data(), isnull);
		Datum		out[8];
		bool		outnull[8];

		heap_deform_tuple(tuple, desc, out, outnull);
		for (size_t i = 0; i < c.types.size(); i++)
			EXPECT_EQ(desc->attrs[i]->attcacheoff, c.cached[i]) << c.name << " col " << i;
	}

	/* a single fetch caches every leading fixed-length column of the descriptor */
	TupleDesc	desc = make_desc({type_oid::int2, type_oid::int4, type_oid::int8, type_oid::text, type_oid::int4});
	Datum		values[5] = {Int16GetDatum(1), Int32GetDatum(2), Int64GetDatum(3), text_value("abc"), Int32GetDatum(5)};
	bool		isnull[5] = {};
	HeapTuple	tuple = heap_form_tuple(desc, values, isnull);

	reset_cache(desc);
	// Asking for column 2 also fills in column 3, whose offset is 8. Unlike a full deform, this
	// path leaves the text's own offset uncached.
	EXPECT_EQ(DatumGetInt32(nocachegetattr(tuple, 2, desc)), 2);
	EXPECT_EQ(desc->attrs[2]->attcacheoff, 8);
	EXPECT_EQ(desc->attrs[3]->attcacheoff, -1);
	// Column 5 lies behind the text, so it is found by walking over the text's actual length.
	EXPECT_EQ(DatumGetInt32(nocachegetattr(tuple, 5, desc)), 5);
}

namespace
{

/* Stores a row of the sample values of seed (null at null_at, -1 none) in slot; its values are in values. */
void
store_sample_row(TupleTableSlot *slot, const std::vector<Oid> &types, int seed, int null_at, Datum *values,
				 bool *isnull)
{
	for (size_t i = 0; i < types.size(); i++)
	{
		values[i] = sample_value(types[i], seed + static_cast<int>(i));
		isnull[i] = static_cast<int>(i) == null_at;
	}
	// The slot does not own the tuple, so clearing the slot leaves it allocated in the current
	// memory context. values and isnull belong to the caller, need room for all types, and are
	// what the slot is compared with afterwards.
	ExecStoreTuple(heap_form_tuple(slot->descriptor, values, isnull), slot, 0, false);
}

/* The slot's first count columns are the row's. */
void
expect_slot_columns(const TupleTableSlot *slot, int count, const Datum *values, const bool *isnull)
{
	// More columns than count may be valid. A fatal failure here leaves just this helper; the
	// calling loop goes on.
	ASSERT_GE(slot->valid_count, count);
	for (int i = 0; i < count; i++)
	{
		SCOPED_TRACE(testing::Message() << "column " << i);
		ASSERT_EQ(slot->nulls[i], isnull[i]);
		if (!isnull[i])
		{
			EXPECT_TRUE(same_value(slot->descriptor->attrs[i], slot->values[i], values[i]));
		}
	}
}

}								/* namespace */

TEST_F(HeapTupleTest, SlotReadsEverySplitOfFixedAndVariableColumnsWithPartlyCachedOffsets)
{
	/*
	 * Leading fixed-length columns of every width, by value and by
	 * reference, then variable and fixed ones.  A first row, read only up
	 * to column warm, leaves offsets cached that far; a second row is read
	 * in two steps split at column split.  Every pair, with no null or one
	 * at each position in the second row.
	 */
	const std::vector<Oid> types = {type_oid::bool_, type_oid::int8, type_oid::int2, type_oid::float8, type_oid::name,
									type_oid::int4, type_oid::text, type_oid::int8, type_oid::float4};
	const int	n = static_cast<int>(types.size());
	TupleDesc	desc = make_desc(types);
	TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
	Datum		values[16];
	bool		isnull[16];

	// Ten null positions, ten warm levels and nine splits give 900 combinations, so the trace
	// below is what tells a failing one apart.
	for (int null_at = -1; null_at < n; null_at++)
	{
		for (int warm = 0; warm <= n; warm++)
		{
			for (int split = 1; split <= n; split++)
			{
				SCOPED_TRACE(testing::Message() << "null at " << null_at << ", warm " << warm << ", split " << split);
				// Without the reset, offsets cached by earlier rounds would remain and warm would
				// no longer say how far the cache reaches.
				reset_cache(desc);
				// The first row has no null, so nothing but warm and the first variable-width
				// column limits which offsets get cached.
				store_sample_row(slot, types, 1 + warm, -1, values, isnull);
				if (warm > 0)
					slot_getsomeattrs(slot, warm);
				expect_slot_columns(slot, warm, values, isnull);
				ExecClearTuple(slot);

				store_sample_row(slot, types, 5 + split + null_at, null_at, values, isnull);
				// Where split lies beyond warm, one call crosses from cached to uncached offsets.
				// Where the null comes early, the offsets cached from the first row are wrong for
				// this one and must not be used past it.
				slot_getsomeattrs(slot, split);
				expect_slot_columns(slot, split, values, isnull);
				// Resumes at column split + 1 from the offset saved by the call before; checking
				// all n columns also shows that the earlier ones were left intact.
				slot_getallattrs(slot);
				expect_slot_columns(slot, n, values, isnull);
				ExecClearTuple(slot);
			}
		}
	}
	ExecDropSingleTupleTableSlot(slot);
}

// Tries the largest allowed column count and the next one, for both tuple forms.
TEST_F(HeapTupleTest, ColumnLimit)
{
	for (int natts : {1664, 1665})
	{
		TupleDesc	desc = CreateTemplateTupleDesc(natts, false);
		std::vector<Datum> values(natts, BoolGetDatum(true));
		// One char per flag, passed as a bool array below; std::vector<bool> would pack the flags
		// into bits.
		std::vector<char> nulls(natts, 0);

		for (int i = 1; i <= natts; i++)
			TupleDescInitEntry(desc, i, nullptr, type_oid::bool_, -1, 0);

		CaughtError err = catch_error([&] {
			heap_form_tuple(desc, values.data(), reinterpret_cast<bool *>(nulls.data()));
		});

		if (natts == 1664)
		{
			EXPECT_FALSE(err.raised);
		}
		else
		{
			EXPECT_EQ(err.message, "number of columns (1665) exceeds limit (1664)");
			EXPECT_EQ(err.sqlerrcode, ERRCODE_TOO_MANY_COLUMNS);
		}
		EXPECT_EQ(catch_error([&] {
			heap_form_minimal_tuple(desc, values.data(), reinterpret_cast<bool *>(nulls.data()));
		}).raised, natts > 1664);
	}
}

// Sets each header field by hand and reads it back as a system column, then tries the numbers just
// outside the valid range.
TEST_F(HeapTupleTest, SystemColumnsAndAttnumErrors)
{
	TupleDesc	desc = make_desc({type_oid::int4}, true);
	Datum		values[1] = {Int32GetDatum(9)};
	bool		isnull[1] = {false};
	HeapTuple	tuple = heap_form_tuple(desc, values, isnull);

	EXPECT_EQ(tuple->t_data->t_hoff, 32);	/* 23 + 4 rounded to 8 */
	EXPECT_EQ(tuple->t_data->t_infomask, HEAP_HASOID);
	// There is room for the oid only because the descriptor was made with oids; the header grew
	// from 24 to 32 bytes for it.
	HeapTupleHeaderSetOid(tuple->t_data, 4242);
	tuple->t_data->t_choice.t_heap.t_xmin = 100;
	tuple->t_data->t_choice.t_heap.t_xmax = 200;
	// Both command id columns read this single field, which is why the table below expects 7 for
	// each.
	tuple->t_data->t_choice.t_heap.t_field3.t_cid = 7;
	// This is the address in the tuple handle. The ctid column must report it, not the t_ctid
	// stored in the header.
	ItemPointerSet(&tuple->t_self, 3, 4);
	tuple->t_tableOid = relation_oid::vq_class;

	struct
	{
		int			attnum;
		Datum		expected;
	}			cases[] = {
		{ObjectIdAttributeNumber, 4242}, {MinTransactionIdAttributeNumber, 100},
		{MinCommandIdAttributeNumber, 7}, {MaxTransactionIdAttributeNumber, 200},
		{MaxCommandIdAttributeNumber, 7}, {TableOidAttributeNumber, relation_oid::vq_class},
	};

	for (const auto &c : cases)
	{
		bool		null = true;

		EXPECT_EQ(heap_getattr(tuple, c.attnum, desc, &null), c.expected) << c.attnum;
		EXPECT_FALSE(null);
		EXPECT_FALSE(heap_attisnull(tuple, c.attnum));
	}

	bool		null;
	// The ctid does not travel by value: the Datum is a pointer to an ItemPointerData.
	const ItemPointerData *ctid = reinterpret_cast<const ItemPointerData *>(
		DatumGetPointer(heap_getsysattr(tuple, SelfItemPointerAttributeNumber, desc, &null)));

	EXPECT_EQ(ItemPointerGetBlockNumber(ctid), 3u);
	EXPECT_EQ(ItemPointerGetOffsetNumber(ctid), 4);

	// System columns are numbered -1 to -7, so -8 is the first number past them, and 0 is neither
	// a user nor a system column. heap_getsysattr is tried with the negative one alone.
	for (int attnum : {0, -8})
	{
		EXPECT_EQ(catch_error([&] { heap_attisnull(tuple, attnum); }).message,
				  "invalid attnum: " + std::to_string(attnum));
		if (attnum < 0)
		{
			EXPECT_EQ(catch_error([&] { heap_getsysattr(tuple, attnum, desc, &null); }).message,
					  "invalid attnum: -8");
		}
	}
}

// Gives the tuple an oid, two different addresses and a table oid first, so that each conversion
// below can be checked for what it carries over and what it resets.
TEST_F(HeapTupleTest, CopiesModificationsAndConversions)
{
	TupleDesc	desc = make_desc({type_oid::int4, type_oid::text, type_oid::int2}, true);
	Datum		values[3] = {Int32GetDatum(1), text_value("old"), Int16GetDatum(3)};
	bool		isnull[3] = {false, false, false};
	HeapTuple	tuple = heap_form_tuple(desc, values, isnull);

	HeapTupleHeaderSetOid(tuple->t_data, 77);
	ItemPointerSet(&tuple->t_data->t_ctid, 5, 6);
	ItemPointerSet(&tuple->t_self, 8, 9);
	tuple->t_tableOid = 4000;

	/* replace column 2 by null and column 3 by 30 */
	Datum		repl[3] = {0, 0, Int16GetDatum(30)};
	bool		replnull[3] = {false, true, false};
	bool		doReplace[3] = {false, true, true};
	// Column 1 is not marked for replacement, so its 0 in repl is ignored and the old value 1 is
	// kept.
	HeapTuple	mod = heap_modify_tuple(tuple, desc, repl, replnull, doReplace);
	bool		null;

	EXPECT_EQ(DatumGetInt32(heap_getattr(mod, 1, desc, &null)), 1);
	EXPECT_TRUE(heap_attisnull(mod, 2));
	EXPECT_EQ(DatumGetInt16(heap_getattr(mod, 3, desc, &null)), 30);
	// A modified tuple keeps the identity of its source: both addresses, the table oid and the
	// row's oid.
	EXPECT_TRUE(ItemPointerEquals(&mod->t_data->t_ctid, &tuple->t_data->t_ctid));
	EXPECT_TRUE(ItemPointerEquals(&mod->t_self, &tuple->t_self));
	EXPECT_EQ(mod->t_tableOid, 4000u);
	EXPECT_EQ(HeapTupleGetOid(mod), 77u);

	/* the character-flag form gives the same tuple */
	HeapTuple	old = heap_modifytuple(tuple, desc, repl, " n ", " rr");
	HeapTuple	viaFlags = heap_formtuple(desc, values, "   ");
	char		flags[3];
	Datum		out[3];

	EXPECT_EQ(data_bytes(viaFlags), data_bytes(tuple));
	EXPECT_EQ(data_bytes(old), data_bytes(mod));
	EXPECT_TRUE(heap_attisnull(old, 2));
	heap_deformtuple(mod, desc, out, flags);
	// flags has no terminating zero, hence the explicit length.
	EXPECT_EQ(std::string(flags, 3), " n ");

	/* copies: one allocation each, same contents */
	HeapTuple	copy = heap_copytuple(tuple);

	EXPECT_EQ(copy->t_len, tuple->t_len);
	EXPECT_EQ(memcmp(copy->t_data, tuple->t_data, tuple->t_len), 0);
	EXPECT_EQ(heap_copytuple(nullptr), nullptr);

	HeapTupleData dest;

	// Fills a HeapTupleData the caller supplies, here on the stack, so dest itself must not be
	// given to heap_freetuple.
	heap_copytuple_with_tuple(tuple, &dest);
	EXPECT_EQ(memcmp(dest.t_data, tuple->t_data, tuple->t_len), 0);
	EXPECT_TRUE(ItemPointerEquals(&dest.t_self, &tuple->t_self));

	/* composite datum: header words set from the descriptor */
	desc->tdtypeid = 88888;
	desc->tdtypmod = 4;

	HeapTupleHeader datum = reinterpret_cast<HeapTupleHeader>(DatumGetPointer(heap_copy_tuple_as_datum(tuple, desc)));

	EXPECT_EQ(VARSIZE(datum), tuple->t_len);
	EXPECT_EQ(datum->t_choice.t_datum.datum_typeid, 88888u);
	EXPECT_EQ(datum->t_choice.t_datum.datum_typmod, 4);

	/* minimal and back: identical data and flags; transaction fields and ctid zero */
	MinimalTuple mtup = minimal_tuple_from_heap_tuple(tuple);
	HeapTuple	full = heap_tuple_from_minimal_tuple(mtup);
	MinimalTuple again = minimal_tuple_from_heap_tuple(full);

	// The minimal header is 8 bytes shorter, and converting back restores them. The data keeps its
	// alignment because the difference is a multiple of 8.
	EXPECT_EQ(mtup->t_len, tuple->t_len - 8);
	EXPECT_EQ(full->t_len, tuple->t_len);
	EXPECT_EQ(data_bytes(full), data_bytes(tuple));
	EXPECT_EQ(full->t_data->t_infomask, tuple->t_data->t_infomask);
	EXPECT_EQ(full->t_data->t_infomask2, tuple->t_data->t_infomask2);
	// The oid survives because the minimal header keeps it; the transaction fields are not kept
	// and come back as zero.
	EXPECT_EQ(HeapTupleGetOid(full), 77u);
	EXPECT_EQ(full->t_data->t_choice.t_heap.t_xmin, 0u);
	EXPECT_EQ(full->t_data->t_choice.t_heap.t_xmax, 0u);
	EXPECT_EQ(full->t_data->t_choice.t_heap.t_field3.t_cid, 0u);
	EXPECT_EQ(ItemPointerGetBlockNumber(&full->t_data->t_ctid), 0u);
	EXPECT_EQ(full->t_tableOid, 0u);
	/* the padding holds whatever the full header had there; flags and data are identical */
	ASSERT_EQ(again->t_len, mtup->t_len);
	// Starts the comparison at t_infomask2, behind the length already checked and the padding.
	EXPECT_EQ(memcmp(reinterpret_cast<char *>(again) + offsetof(MinimalTupleData, t_infomask2),
					 reinterpret_cast<char *>(mtup) + offsetof(MinimalTupleData, t_infomask2),
					 mtup->t_len - offsetof(MinimalTupleData, t_infomask2)), 0);

	MinimalTuple mcopy = heap_copy_minimal_tuple(mtup);

	EXPECT_EQ(memcmp(mcopy, mtup, mtup->t_len), 0);
	heap_free_minimal_tuple(mcopy);
	heap_freetuple(copy);
}

TEST_F(HeapTupleTest, UnsupportedByValueLength)
{
	TupleDesc	desc = make_desc({type_oid::int4});

	// The column is still by value, and a by-value column can be stored with 1, 2, 4 or 8 bytes
	// only, so forming the tuple must raise an error instead of writing something.
	desc->attrs[0]->attlen = 3;
	Datum		values[1] = {Int32GetDatum(1)};
	bool		isnull[1] = {false};

	EXPECT_EQ(catch_error([&] { heap_form_tuple(desc, values, isnull); }).message, "unsupported byval length: 3");
}

// Puts one slot into each state it can have and asks for something that state cannot give. The
// second half checks the neighbouring requests that do succeed.
TEST_F(HeapTupleTest, SlotErrors)
{
	TupleDesc	desc = make_desc({type_oid::int4, type_oid::int4});
	Datum		values[2] = {Int32GetDatum(1), Int32GetDatum(2)};
	bool		isnull[2] = {false, false};
	TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
	bool		null;

	struct Case
	{
		const char *state;
		std::function<void()> f;
		const char *message;
	};

	// Follows the order a virtual row needs: clear the slot, fill values and nulls for all
	// columns, then declare the row stored. There is no tuple behind it, hence no system columns.
	auto		virtual_row = [&] {
		ExecClearTuple(slot);
		slot->values[0] = values[0];
		slot->nulls[0] = false;
		slot->values[1] = values[1];
		slot->nulls[1] = false;
		ExecStoreVirtualTuple(slot);
	};
	// Every case sets up its own slot state first, so what an earlier error left behind does not
	// matter. The last one asks for column 3 of a two-column descriptor.
	const Case cases[] = {
		{"empty", [&] { ExecClearTuple(slot); slot_getattr(slot, 1, &null); },
		 "cannot extract attribute from empty tuple slot"},
		{"empty", [&] { ExecClearTuple(slot); slot_getallattrs(slot); },
		 "cannot extract attribute from empty tuple slot"},
		{"empty", [&] { ExecClearTuple(slot); slot_attisnull(slot, 2); },
		 "cannot extract attribute from empty tuple slot"},
		{"virtual", [&] { virtual_row(); slot_getattr(slot, -1, &null); },
		 "cannot extract system attribute from virtual tuple"},
		{"virtual", [&] { virtual_row(); slot_attisnull(slot, -7); },
		 "cannot extract system attribute from virtual tuple"},
		{"minimal", [&] {
			 // The true hands the tuple to the slot, which frees it when the next case clears or
			 // refills the slot.
			 ExecStoreMinimalTuple(heap_form_minimal_tuple(desc, values, isnull), slot, true);
			 slot_getattr(slot, -3, &null);
		 }, "cannot extract system attribute from minimal tuple"},
		/* the oid's own short path has the same refusals */
		{"virtual", [&] { virtual_row(); slot_getattr(slot, ObjectIdAttributeNumber, &null); },
		 "cannot extract system attribute from virtual tuple"},
		{"minimal", [&] {
			 ExecStoreMinimalTuple(heap_form_minimal_tuple(desc, values, isnull), slot, true);
			 slot_getattr(slot, ObjectIdAttributeNumber, &null);
		 }, "cannot extract system attribute from minimal tuple"},
		{"any", [&] { ExecStoreTuple(heap_form_tuple(desc, values, isnull), slot, 0, true); slot_getsomeattrs(slot, 3); },
		 "invalid attribute number 3"},
	};

	for (const Case &c : cases)
		EXPECT_EQ(catch_error(c.f).message, c.message) << c.state;

	/* a stored row gives its oid from the header, and the invalid oid when it has none */
	TupleDesc	with_oids = make_desc({type_oid::int4, type_oid::int4}, true);

	for (bool has_oid : {true, false})
	{
		TupleTableSlot *stored = MakeSingleTupleTableSlot(has_oid ? with_oids : desc);
		// Formed with the slot's own descriptor, so the header has room for an oid exactly when
		// has_oid is set; writing one is limited to that case below.
		HeapTuple	tuple = heap_form_tuple(stored->descriptor, values, isnull);

		if (has_oid)
			HeapTupleHeaderSetOid(tuple->t_data, 4711);
		ExecStoreTuple(tuple, stored, InvalidBuffer, true);
		// Preset to true, because an absent oid is to be reported as the invalid oid and not as
		// null.
		null = true;
		EXPECT_EQ(DatumGetObjectId(slot_getattr(stored, ObjectIdAttributeNumber, &null)),
				  has_oid ? 4711u : InvalidOid);
		EXPECT_FALSE(null);
		EXPECT_EQ(DatumGetInt32(slot_getattr(stored, 2, &null)), 2) << "a user column after the oid";
		ExecDropSingleTupleTableSlot(stored);
	}

	/* a virtual row answers from its arrays; above the descriptor's count is null */
	virtual_row();
	// In contrast to slot_getsomeattrs, which raised an error for column 3 above, reading that
	// single column past the end gives null.
	EXPECT_EQ(DatumGetInt32(slot_getattr(slot, 2, &null)), 2);
	slot_getattr(slot, 3, &null);
	EXPECT_TRUE(null);
	EXPECT_TRUE(slot_attisnull(slot, 3));
	ExecDropSingleTupleTableSlot(slot);
}

TEST_F(HeapTupleTest, CStringsAreNeverAligned)
{
	/* even when the descriptor gives another alignment code */
	TupleDesc	desc = make_desc({type_oid::int2, type_oid::cstring, type_oid::int2});

	// If this code were followed, the string would start at offset 4. The expected bytes have it
	// at 2, right after the int2, and the second int2 at 6.
	desc->attrs[1]->attalign = 'i';

	Datum		values[3] = {Int16GetDatum(1), CStringGetDatum("abc"), Int16GetDatum(2)};
	bool		isnull[3] = {false, false, false};
	HeapTuple	tuple = heap_form_tuple(desc, values, isnull);

	EXPECT_EQ(data_bytes(tuple), std::vector<uint8>({1, 0, 'a', 'b', 'c', 0, 2, 0}));

	Datum		out[3];
	bool		outnull[3];

	heap_deform_tuple(tuple, desc, out, outnull);
	EXPECT_STREQ(DatumGetCString(out[1]), "abc");
	EXPECT_EQ(DatumGetInt16(out[2]), 2);
	// Drops the offsets cached by the deform, so the single fetch has to work out the string's
	// position itself and must skip the alignment as well.
	reset_cache(desc);

	bool		null;

	EXPECT_STREQ(DatumGetCString(heap_getattr(tuple, 2, desc, &null)), "abc");
}

namespace
{

/* Slots over tuples that lie in pages of local buffers of a temporary relation. */
class SlotBufferPinTest : public HeapTupleTest
{
protected:
	static void SetUpTestSuite()
	{
		ensure_file_access();
		// A temporary relation belongs to one backend. SetUp copies this id into rel_, which makes
		// the relation this process's own.
		MyBackendId = 3;
		num_temp_buffers = 100;
	}
	static void TearDownTestSuite() { MyBackendId = InvalidBackendId; }
	void SetUp() override
	{
		HeapTupleTest::SetUp();
		// A fatal failure in the base SetUp returns only from that function, so it has to be
		// checked before going on.
		if (HasFatalFailure())
			return;
		owner_ = ResourceOwnerCreate(nullptr, "slot test");
		CurrentResourceOwner = owner_;
		rel_.classRow = vq_test_class_row("temp", RELPERSISTENCE_TEMP);
		rel_.fileLocator = RelFileNode{tablespace_oid::vq_default, 5, 901};
		rel_.tempBackend = MyBackendId;
		rel_.isLocalTemp = true;
	}
	void TearDown() override
	{
		// The phase before locks is the one that gives up buffer pins, including those a failed
		// test left behind. It must run before the owner is deleted and before the buffers are
		// dropped, as a pinned buffer cannot be dropped.
		ResourceOwnerRelease(owner_, RESOURCE_RELEASE_BEFORE_LOCKS, false, true);
		CurrentResourceOwner = nullptr;
		ResourceOwnerDelete(owner_);
		/*
		 * The relation ends with the test: its local buffers, and its
		 * storage handle, which points back at rel_ as its owner.
		 */
		RelFileNodeWithBackend rnode = {rel_.fileLocator, rel_.tempBackend};

		DropRelFileNodesAllBuffers(&rnode, 1);
		// The handle exists only if the test touched a block.
		if (rel_.storage != nullptr)
			smgrclose(rel_.storage);
		HeapTupleTest::TearDown();
	}
	Buffer read_block(BlockNumber blkno)
	{
		// RBM_ZERO hands out a zeroed page without reading the block, so the relation needs no
		// file on disk.
		return ReadBufferExtended(&rel_, MAIN_FORKNUM, blkno, RBM_ZERO, nullptr);
	}
	// Local buffers have negative numbers counted from -1: buffer -1 is entry 0 and buffer -3 is
	// entry 2.
	static int32 pins(Buffer b) { return LocalRefCount[-b - 1]; }

	RelationData rel_{};
	ResourceOwner owner_ = nullptr;
};

}								/* namespace */

// Stores a tuple under changing buffers and follows both pin counts. The slot must add one pin of
// its own to the caller's and give it up whenever its content changes.
TEST_F(SlotBufferPinTest, SlotHoldsItsOwnPinOnTheTuplesPage)
{
	TupleDesc	desc = make_desc({type_oid::int4});
	Datum		value = Int32GetDatum(7);
	bool		isnull = false;
	// The tuple lies in ordinary memory, not in either page. That is enough here, because the pin
	// depends on the buffer number passed along with it.
	HeapTuple	tuple = heap_form_tuple(desc, &value, &isnull);
	TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
	Buffer		a = read_block(0);
	Buffer		b = read_block(1);

	// pins() computes a valid index for negative buffer numbers only, so this has to hold before
	// the counts mean anything.
	ASSERT_LT(a, 0);
	ASSERT_EQ(pins(a), 1);

	/* Each step, then the pins held on a and b (the caller's pin is one of them). */
	struct Step
	{
		const char *what;
		std::function<void()> f;
		int32		pins_a;
		int32		pins_b;
	};
	// The steps build on each other and must stay in order. Storing in a raises it from 1 to 2;
	// storing there again must not make it 3; storing in b returns a to 1 and raises b to 2. The
	// last step destroys the slot, so nothing may follow it.
	const Step steps[] = {
		{"store in a", [&] { ExecStoreTuple(tuple, slot, a, false); }, 2, 1},
		{"store in a again", [&] { ExecStoreTuple(tuple, slot, a, false); }, 2, 1},
		{"store in b", [&] { ExecStoreTuple(tuple, slot, b, false); }, 1, 2},
		{"store in memory", [&] { ExecStoreTuple(tuple, slot, InvalidBuffer, false); }, 1, 1},
		{"store in a, then clear", [&] {
			 ExecStoreTuple(tuple, slot, a, false);
			 ExecClearTuple(slot);
		 }, 1, 1},
		{"store in b, then a minimal tuple", [&] {
			 ExecStoreTuple(tuple, slot, b, false);
			 ExecStoreMinimalTuple(heap_form_minimal_tuple(desc, &value, &isnull), slot, true);
		 }, 1, 1},
		{"store in a, then drop the slot", [&] {
			 ExecStoreTuple(tuple, slot, a, false);
			 ExecDropSingleTupleTableSlot(slot);
		 }, 1, 1},
	};

	for (const Step &s : steps)
	{
		s.f();
		EXPECT_EQ(pins(a), s.pins_a) << s.what;
		EXPECT_EQ(pins(b), s.pins_b) << s.what;
	}
	// Gives back the pins taken by read_block. That both counts reach 0 shows the slot left none
	// behind.
	ReleaseBuffer(a);
	ReleaseBuffer(b);
	EXPECT_EQ(pins(a), 0);
	EXPECT_EQ(pins(b), 0);
}
