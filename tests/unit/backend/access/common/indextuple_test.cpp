/*
 * Tests of index tuples (size and flag bits, the null bitmap, in-line
 * compression of large keys and the fetch of out-of-line ones, the limits)
 * and of scan keys.
 */
#include "vq_test_cluster.h"
#include "tuple_test_support.h"

#include <random>

#include "access/itup.h"
#include "access/skey.h"
#include "access/tuptoaster.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "utils/fmgroids.h"

using namespace tuple_test;

namespace
{

// Adds nothing to the catalog fixture, so the tests pass no state to one another. The tuple tests
// build a descriptor and datums, form a tuple, then check both its raw bytes and the values read
// back. The scan key test needs the catalog because filling a key looks up its comparison
// function.
class IndexTupleTest : public VqCatalogContextTest
{
};

// The fixed seed gives the same text on every run. Characters run from '!' to 'z' with no planned
// repetition, so the compressor finds too little to save.
std::string
random_text(size_t n, uint32 seed)
{
	std::mt19937 rng(seed);
	std::string s(n, ' ');

	for (char &ch : s)
		ch = static_cast<char>('!' + rng() % 90);
	return s;
}

}								/* namespace */

TEST_F(IndexTupleTest, SizeFlagsAndNullBitmap)
{
	struct Case
	{
		const char *name;
		std::vector<Oid> types;
		std::vector<bool> nulls;
		Size		size;
		uint16		flags;
		Size		data_offset;
	};
	// Sizes are the data offset plus the data, rounded up to 8. One int4 gives 8 + 4 = 12, so 16.
	// With a null, the bitmap after the 8-byte header pushes the data to 16, and 16 + 4 = 20
	// becomes 24. The text "k" counts as 2 bytes because it is packed with a one-byte header: 8 +
	// 4 + 2 = 14, so 16.
	const Case cases[] = {
		{"one int4", {type_oid::int4}, {false}, 16, 0, 8},
		{"one null makes the data start at 16", {type_oid::int4, type_oid::int4}, {true, false}, 24, INDEX_NULL_MASK, 16},
		{"a text column sets the variable-width bit", {type_oid::int4, type_oid::text}, {false, false}, 16, INDEX_VAR_MASK, 8},
		{"both", {type_oid::text, type_oid::int8}, {false, true}, 24, INDEX_NULL_MASK | INDEX_VAR_MASK, 16},
	};

	for (const Case &c : cases)
	{
		TupleDesc	desc = make_desc(c.types);
		std::vector<Datum> values;
		// A plain array is needed because std::vector<bool> packs its bits and cannot supply a
		// bool pointer.
		bool		isnull[4];

		for (size_t i = 0; i < c.types.size(); i++)
		{
			values.push_back(c.types[i] == type_oid::text ? text_value("k") : sample_value(c.types[i], 2));
			isnull[i] = c.nulls[i];
		}

		IndexTuple	itup = index_form_tuple(desc, values.data(), isnull);

		EXPECT_EQ(IndexTupleSize(itup), c.size) << c.name;
		EXPECT_EQ(itup->t_info & ~INDEX_SIZE_MASK, c.flags) << c.name;
		EXPECT_EQ(IndexInfoFindDataOffset(itup->t_info), c.data_offset) << c.name;
		EXPECT_EQ(ItemPointerGetBlockNumber(&itup->t_tid), 0u) << "the locator starts zero";

		/* deforming gives back nulls exactly for the clear bits */
		reset_cache(desc);

		Datum		out[4];
		bool		outnull[4];

		index_deform_tuple(itup, desc, out, outnull);
		for (size_t i = 0; i < c.types.size(); i++)
		{
			EXPECT_EQ(outnull[i], c.nulls[i]) << c.name << " col " << i;
			// The datum of a null column carries no meaning, so only its null flag is compared.
			if (!c.nulls[i])
			{
				EXPECT_TRUE(same_value(desc->attrs[i], out[i], values[i])) << c.name << " col " << i;
			}
		}

		IndexTuple	copy = CopyIndexTuple(itup);

		EXPECT_EQ(memcmp(copy, itup, IndexTupleSize(itup)), 0);
	}

	/* the null bitmap byte of the second case: only column 2 present */
	TupleDesc	desc = make_desc({type_oid::int4, type_oid::int4, type_oid::int2});
	Datum		values[3] = {0, Int32GetDatum(5), Int16GetDatum(6)};
	bool		isnull[3] = {true, false, false};
	IndexTuple	itup = index_form_tuple(desc, values, isnull);

	// A set bit means present, lowest bit first: the null in column 1 leaves bit 0 clear, while
	// columns 2 and 3 give 0x02 + 0x04 = 0x06. The bitmap starts right after the 8-byte header.
	EXPECT_EQ(reinterpret_cast<uint8 *>(itup)[8], 0x06);
	EXPECT_EQ(DatumGetInt16(nocache_index_getattr(itup, 3, desc)), 6);
}

TEST_F(IndexTupleTest, LargeKeysAreOfferedToCompression)
{
	struct Case
	{
		const char *name;
		Size		total;		/* with the 4-byte header */
		char		storage;
		bool		compressible;
		bool		stored_compressed;
	};
	// The cutoff lies between 510 and 511 bytes, header included. Above it, only storage 'x' and
	// 'm' are compressed, and a value that does not shrink is stored as it was.
	const Case cases[] = {
		{"511 bytes, extended", 511, 'x', true, true},
		{"511 bytes, main", 511, 'm', true, true},
		{"510 bytes stays as it is", 510, 'x', true, false},
		{"external storage is never compressed", 511, 'e', true, false},
		{"plain storage is never compressed", 600, 'p', true, false},
		{"incompressible", 600, 'x', false, false},
	};

	for (const Case &c : cases)
	{
		TupleDesc	desc = make_desc({type_oid::text});

		// Must be set before the tuple is formed, since forming reads the storage kind from the
		// descriptor.
		desc->attrs[0]->attstorage = c.storage;

		std::string content = c.compressible ? std::string(c.total - 4, 'r') : random_text(c.total - 4, 5);
		Datum		values[1] = {text_value(content)};
		bool		isnull[1] = {false};
		IndexTuple	itup = index_form_tuple(desc, values, isnull);
		// With no nulls there is no bitmap, so the only key starts directly after the 8-byte
		// header.
		const char *stored = reinterpret_cast<char *>(itup) + 8;

		EXPECT_EQ(VARATT_IS_COMPRESSED(stored), c.stored_compressed) << c.name;
		// The header of a compressed value holds its compressed size, so the original total can be
		// expected only of the others.
		if (!c.stored_compressed)
		{
			EXPECT_EQ(VARSIZE(stored), c.total) << c.name;
		}

		/* whatever the form, the key reads back as the same text */
		bool		null;
		struct varlena *key = heap_tuple_untoast_attr(
			reinterpret_cast<struct varlena *>(DatumGetPointer(index_getattr(itup, 1, desc, &null))));

		EXPECT_EQ(std::string(VARDATA(key), VARSIZE(key) - 4), content) << c.name;
	}
}

TEST_F(IndexTupleTest, CompressionOfADatum)
{
	struct Case
	{
		const char *name;
		std::string content;
		bool		compressed;
	};
	const Case cases[] = {
		{"31 bytes are never compressed", std::string(31, 'a'), false},
		{"32 repeated bytes", std::string(32, 'a'), true},
		{"random bytes", random_text(3000, 9), false},
		{"3000 repeated bytes", std::string(3000, 'z'), true},
	};

	for (const Case &c : cases)
	{
		Datum		compressed = toast_compress_datum(text_value(c.content));

		// A zero datum is the answer for "not compressed", whether the input was too short or
		// saved too little.
		EXPECT_EQ(compressed != 0, c.compressed) << c.name;
		if (compressed == 0)
			continue;
		EXPECT_TRUE(VARATT_IS_COMPRESSED(DatumGetPointer(compressed)));
		// Compression has to save more than 2 bytes, headers counted: 32 bytes of content must end
		// up below 30.
		EXPECT_LT(VARSIZE(DatumGetPointer(compressed)), c.content.size() - 2) << c.name;
		// The raw size includes the 4-byte header of the uncompressed form, so 32 bytes of content
		// report 36.
		EXPECT_EQ(toast_raw_datum_size(compressed), c.content.size() + 4);

		struct varlena *plain = heap_tuple_untoast_attr(reinterpret_cast<struct varlena *>(DatumGetPointer(compressed)));

		EXPECT_EQ(std::string(VARDATA(plain), c.content.size()), c.content) << c.name;
	}

	/* a value with a short header is compressed from its data */
	char		shortval[40];

	// A short header keeps the total length, itself included, above a low bit of 1: 40 becomes 81.
	// That leaves 39 data bytes, enough to pass the 32-byte minimum.
	shortval[0] = static_cast<char>((40 << 1) | 1);
	memset(shortval + 1, 'y', 39);
	EXPECT_NE(toast_compress_datum(PointerGetDatum(shortval)), 0u);
}

TEST_F(IndexTupleTest, InLineKeysPassTheFetchUnchanged)
{
	/* out-of-line keys, which need a TOAST table, are tested with the TOAST tables (access/heap) */
	struct varlena *inl = reinterpret_cast<struct varlena *>(DatumGetPointer(text_value("abc")));

	// Comparing pointers shows that no copy is made, so the caller must not assume it owns a fresh
	// value.
	EXPECT_EQ(heap_tuple_fetch_attr(inl), inl);
}

TEST_F(IndexTupleTest, Limits)
{
	TupleDesc	desc = make_desc({type_oid::text});
	// Random text keeps compression from bringing the row under the limit. The message counts 9000
	// + 4 for the text header + 8 for the tuple header = 9012, rounded up to 9016.
	Datum		values[1] = {text_value(random_text(9000, 3))};
	bool		isnull[1] = {false};
	CaughtError err = catch_error([&] { index_form_tuple(desc, values, isnull); });

	EXPECT_EQ(err.message, "index row requires 9016 bytes, maximum size is 8191");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);

	// One column over the limit, with only 132 bytes of data, so the size limit cannot be the
	// error raised.
	std::vector<Oid> many(33, type_oid::int4);
	TupleDesc	wide = make_desc(many);
	std::vector<Datum> zeros(33, 0);
	std::vector<char> nulls(33, 0);

	err = catch_error([&] { index_form_tuple(wide, zeros.data(), reinterpret_cast<bool *>(nulls.data())); });
	EXPECT_EQ(err.message, "number of index columns (33) exceeds limit (32)");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_TOO_MANY_COLUMNS);
}

TEST_F(IndexTupleTest, ScanKeys)
{
	ScanKeyData key;

	// Filling the key with junk first exposes any field the initializer leaves unset.
	memset(&key, 0x7F, sizeof(key));
	ScanKeyInit(&key, 2, 3, fn_oid::btint4cmp, Int32GetDatum(42));
	EXPECT_EQ(key.sk_flags, 0);
	EXPECT_EQ(key.sk_attno, 2);
	EXPECT_EQ(key.sk_strategy, 3);
	EXPECT_EQ(key.sk_subtype, 0u);
	EXPECT_EQ(key.sk_collation, collation_oid::default_);
	EXPECT_EQ(key.sk_func.fn_oid, fn_oid::btint4cmp);
	// The stored argument goes second, so this compares 50 with 42 and yields 1. It also proves
	// that the argument and the looked-up function are usable.
	EXPECT_EQ(DatumGetInt32(FunctionCall2Coll(&key.sk_func, key.sk_collation, Int32GetDatum(50), key.sk_argument)), 1);

	ScanKeyData nullkey;

	memset(&nullkey, 0x7F, sizeof(nullkey));
	ScanKeyEntryInitialize(&nullkey, SK_ISNULL, 1, 0, type_oid::int4, collation_oid::C, InvalidOid, 0);
	EXPECT_EQ(nullkey.sk_flags, SK_ISNULL);
	EXPECT_EQ(nullkey.sk_subtype, type_oid::int4);
	EXPECT_EQ(nullkey.sk_collation, collation_oid::C);

	FunctionLookupInfo zero;

	memset(&zero, 0, sizeof(zero));
	// Comparing whole structs with memcmp includes padding, which is why the expected record is
	// zeroed with memset.
	EXPECT_EQ(memcmp(&nullkey.sk_func, &zero, sizeof(zero)), 0) << "procedure 0 leaves an all-zero lookup record";

	ScanKeyData copy;

	// Takes over the finished lookup from the first key instead of an OID. The function and its
	// address carry over, while the memory context becomes the current one and strategy and
	// subtype come from the arguments.
	ScanKeyEntryInitializeWithInfo(&copy, 0, 1, 4, type_oid::int8, 0, &key.sk_func, Int32GetDatum(7));
	EXPECT_EQ(copy.sk_func.fn_oid, fn_oid::btint4cmp);
	EXPECT_EQ(copy.sk_func.fn_addr, key.sk_func.fn_addr);
	EXPECT_EQ(copy.sk_func.fn_mcxt, CurrentMemoryContext);
	EXPECT_EQ(copy.sk_strategy, 4);
	EXPECT_EQ(copy.sk_subtype, type_oid::int8);

	// No function has this OID, so the lookup inside the initializer raises an error. The key may
	// be left half filled and is not used again.
	EXPECT_TRUE(catch_error([&] { ScanKeyInit(&key, 1, 3, 999999, 0); }).raised);
}
