/*
 * exec_grouping_test.cpp
 *	  Rows compared and grouped on key columns with the equality and hash
 *	  functions of real operators: nulls in keys, the hash table's groups,
 *	  its bucket cap, lookups that must not create, cross-type lookups; and
 *	  the junk filter: clean rows, dropped columns of a conversion and junk
 *	  columns found by name.
 */
#include "vq_test.h"
#include "exec_state_fixture.h"

#include <string>
#include <vector>

#include "access/tupdesc.h"
#include "catalog/namespace.h"
#include "catalog/vq_type_oids.h"
#include "executor/execGrouping.h"
#include "executor/execProject.h"
#include "executor/tupleslot.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/lsyscache_ops.h"
#include "utils/memutils.h"

namespace
{

// Drives tuple comparison, the tuple hash table and the junk filter directly, without a plan. Rows
// are written as lists of int64, where kNull marks a null, and slot_of turns each into a slot of a
// given descriptor. The grouping tests first turn operator OIDs into function lookup records, then
// pass these with the key columns to the comparison or the table. The junk filter tests build a
// target list, make a filter from it and read the filtered row back as text. The fixture owns the
// two memory contexts and restores work_mem, which one test changes.
constexpr int64 kNull = kNullColumn;

/* A caller's group entry: the stored row first, then per-group data. */
struct CountingEntry
{
	// Must stay the first member: the table hands out TupleHashEntry pointers, which the tests
	// cast to CountingEntry. The table learns of the extra fields only through the entry size
	// given when it is built.
	TupleHashEntry head;
	int64		count;
	int64		marker;
};

class GroupingTest : public ExecStateTest
{
protected:
	void SetUp() override
	{
		ExecStateTest::SetUp();
		if (HasFatalFailure())
			return;
		saved_work_mem_ = work_mem;
		table_memory_ = AllocSetContextCreate(CurrentMemoryContext, "grouping test tables",
											  ALLOCSET_DEFAULT_SIZES);
		temp_memory_ = AllocSetContextCreate(CurrentMemoryContext, "grouping test temp",
											 ALLOCSET_DEFAULT_SIZES);
		int4_eq_ = equality("int4", type_oid::int4);
	}
	void TearDown() override
	{
		work_mem = saved_work_mem_;
		// SetUp returns before it creates the contexts when the base fixture fails, and TearDown
		// still runs then. The two are created together, so testing one pointer covers both.
		if (table_memory_ != nullptr)
		{
			MemoryContextDelete(table_memory_);
			MemoryContextDelete(temp_memory_);
		}
		ExecStateTest::TearDown();
	}

	// Finds the "=" operator by its operand type OIDs; the type name passed first plays no part in
	// the lookup. Leaving out the right type gives a same-type operator, while int8 with int4
	// gives the cross-type one.
	static Oid equality(const char *, Oid type, Oid right = InvalidOid)
	{
		return OpernameGetOprid(lappend(NIL, makeString(const_cast<char *>("="))), type,
								right == InvalidOid ? type : right);
	}

	int			saved_work_mem_ = 0;
	MemoryContext table_memory_ = nullptr;
	MemoryContext temp_memory_ = nullptr;
	Oid			int4_eq_ = InvalidOid;
};

TEST_F(GroupingTest, RowsMatchOnKeysWithNullsEqualAndUnequalOnlyWhereBothHaveValues)
{
	TupleDesc	desc = desc_of({type_oid::int4, type_oid::int4, type_oid::int4});
	Oid			ops[2] = {int4_eq_, int4_eq_};
	FunctionLookupInfo *eq = execTuplesMatchPrepare(2, ops);

	struct Case
	{
		std::vector<int64> first;
		std::vector<int64> second;
		std::vector<int16> keys;
		bool		match;
		bool		unequal;
	};
	// A match treats two nulls as equal and a null against a value as different. Unequal needs a
	// key column where both sides have values that differ. So {null, 2} against {1, 2} is neither,
	// while {null, 2} against {1, 3} is unequal through column 2. The last two cases show that
	// columns outside the key list are ignored and that keys may come in any order.
	const Case	cases[] = {
		{{1, 2, 0}, {1, 2, 9}, {1, 2}, true, false},
		{{1, 2, 0}, {1, 3, 0}, {1, 2}, false, true},
		{{kNull, 2, 0}, {kNull, 2, 0}, {1, 2}, true, false},
		{{kNull, 2, 0}, {1, 2, 0}, {1, 2}, false, false},
		{{1, 2, 0}, {1, kNull, 0}, {1, 2}, false, false},
		{{kNull, 2, 0}, {1, 3, 0}, {1, 2}, false, true},
		{{kNull, kNull, 0}, {kNull, kNull, 0}, {1, 2}, true, false},
		{{4, 2, 0}, {5, 2, 0}, {2}, true, false},
		{{4, 2, 7}, {4, 2, 8}, {3, 1}, false, true},
	};

	for (size_t i = 0; i < std::size(cases); i++)
	{
		const Case &c = cases[i];

		SCOPED_TRACE(i);
		TupleTableSlot *a = slot_of(desc, c.first);
		TupleTableSlot *b = slot_of(desc, c.second);
		// The case is const, so this copy supplies a key array that can be passed as a pointer to
		// non-const.
		std::vector<int16> keys = c.keys;
		const int32 n = static_cast<int32>(keys.size());

		// Each check is repeated with the rows swapped, since neither answer may depend on which
		// side holds the null.
		EXPECT_EQ(execTuplesMatch(a, b, n, keys.data(), eq, temp_memory_), c.match);
		EXPECT_EQ(execTuplesMatch(b, a, n, keys.data(), eq, temp_memory_), c.match);
		EXPECT_EQ(execTuplesUnequal(a, b, n, keys.data(), eq, temp_memory_), c.unequal);
		EXPECT_EQ(execTuplesUnequal(b, a, n, keys.data(), eq, temp_memory_), c.unequal);
	}
}

TEST_F(GroupingTest, TheHashTableGroupsRowsAndKeepsTheFirstOfEach)
{
	TupleDesc	desc = desc_of({type_oid::int4, type_oid::int4, type_oid::int4});
	Oid			ops[2] = {int4_eq_, int4_eq_};
	FunctionLookupInfo *eq;
	FunctionLookupInfo *hash;
	int16		keys[2] = {1, 2};

	execTuplesHashPrepare(2, ops, &eq, &hash);

	TupleHashTable *table = BuildTupleHashTable(2, keys, eq, hash, 16, sizeof(CountingEntry),
												table_memory_, temp_memory_);

	/* key 1, key 2, payload: the payload of a group's first row is the one kept */
	const std::vector<std::vector<int64>> rows = {
		{1, 1, 100}, {1, 2, 101}, {kNull, 1, 102}, {1, 1, 103}, {kNull, 1, 104},
		{kNull, kNull, 105}, {kNull, kNull, 106}, {2, kNull, 107}, {1, 2, 108}, {1, kNull, 109},
	};
	// Six rows open a group: 0, 1, 2, 5, 7 and 9. Row 3 joins row 0, row 4 joins row 2, row 6
	// joins row 5 and row 8 joins row 1.
	const std::vector<bool> expect_created = {true, true, true, false, false,
											  true, false, true, false, true};
	// Entry pointers are kept across later insertions, so the comparisons after the loop also rely
	// on an entry keeping its address while the table grows.
	std::vector<CountingEntry *> entries;

	for (size_t i = 0; i < rows.size(); i++)
	{
		SCOPED_TRACE(i);
		bool		created = false;
		auto	   *entry = reinterpret_cast<CountingEntry *>(
			LookupTupleHashEntry(table, slot_of(desc, rows[i]), &created));

		ASSERT_NE(entry, nullptr);
		EXPECT_EQ(created, expect_created[i]);
		if (created)
		{
			EXPECT_EQ(entry->count, 0) << "the caller's part of a new entry is zero";
			EXPECT_EQ(entry->marker, 0);
		}
		entry->count++;
		entries.push_back(entry);
	}
	EXPECT_EQ(hash_get_num_entries(table->table), 6);
	EXPECT_EQ(entries[0], entries[3]);
	EXPECT_EQ(entries[2], entries[4]) << "nulls in the same key columns group together";
	EXPECT_EQ(entries[5], entries[6]);
	// {2, null} and {1, null} share only the null, so the non-null key must still keep them apart.
	EXPECT_NE(entries[7], entries[9]);
	EXPECT_EQ(entries[0]->count, 2);
	EXPECT_EQ(entries[5]->count, 2);

	/* The stored row is a copy of the group's first row, made in the table memory. */
	TupleTableSlot *stored = MakeSingleTupleTableSlot(desc);
	bool		is_null;

	// Rows 2 and 4 are both {null, 1} with payloads 102 and 104; reading 102 shows that the later
	// row did not replace the stored one.
	ExecStoreMinimalTuple(entries[2]->head.first_row, stored, false);
	EXPECT_EQ(DatumGetInt32(slot_getattr(stored, 3, &is_null)), 102);
	EXPECT_EQ(GetMemoryChunkContext(entries[2]->head.first_row), table_memory_);

	/* Without created: found or null, never made. */
	EXPECT_EQ(reinterpret_cast<CountingEntry *>(LookupTupleHashEntry(table, slot_of(desc, {1, 2, 0}), nullptr)),
			  entries[1]);
	EXPECT_EQ(LookupTupleHashEntry(table, slot_of(desc, {3, 3, 0}), nullptr), nullptr);
	// {null, 1} and {1, 2} are both stored, but {null, 2} is not: a null key matches only another
	// null, not any value.
	EXPECT_EQ(LookupTupleHashEntry(table, slot_of(desc, {kNull, 2, 0}), nullptr), nullptr);
	EXPECT_EQ(hash_get_num_entries(table->table), 6);
}

TEST_F(GroupingTest, FindLooksUpARowOfAnotherTypeWithTheCallersFunctions)
{
	TupleDesc	stored_desc = desc_of({type_oid::int4});
	TupleDesc	probe_desc = desc_of({type_oid::int8});
	Oid			ops[1] = {int4_eq_};
	FunctionLookupInfo *eq;
	FunctionLookupInfo *hash;
	int16		keys[1] = {1};

	execTuplesHashPrepare(1, ops, &eq, &hash);

	TupleHashTable *table = BuildTupleHashTable(1, keys, eq, hash, 16, sizeof(TupleHashEntry),
												table_memory_, temp_memory_);
	bool		created;

	for (int64 v : {5, -7, 40})
		LookupTupleHashEntry(table, slot_of(stored_desc, {v}), &created);

	/* int8 = int4, with the int8 hash function for the probing side */
	FunctionLookupInfo cross_eq[1];
	FunctionLookupInfo probe_hash[1];
	RegProcedure left_hash;
	RegProcedure right_hash;

	// The operand order matters: the probing int8 row is the left argument and the stored int4 row
	// the right one.
	fmgr_info(get_opcode(equality("int8", type_oid::int8, type_oid::int4)), &cross_eq[0]);
	// The probe's hash function comes from int8's own equality operator. A stored row can only be
	// found if this function gives an int8 the same hash as the table's int4 function gives the
	// equal int4.
	ASSERT_TRUE(get_op_hash_functions(equality("int8", type_oid::int8), &left_hash, &right_hash));
	fmgr_info(left_hash, &probe_hash[0]);

	struct Case
	{
		int64		probe;
		bool		found;
	};
	// The value -7 checks that the two hash functions agree on negative numbers too. The last
	// probe is 4294967301, whose low 32 bits are 5; it would wrongly find the stored 5 if the
	// comparison narrowed it to int4.
	const Case	cases[] = {{5, true}, {-7, true}, {40, true}, {6, false}, {(int64{1} << 32) + 5, false}};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.probe);
		TupleHashEntry *entry = FindTupleHashEntry(table, slot_of(probe_desc, {c.probe}), cross_eq, probe_hash);

		EXPECT_EQ(entry != nullptr, c.found);
	}
	EXPECT_EQ(hash_get_num_entries(table->table), 3);
}

TEST_F(GroupingTest, TheInitialBucketCountIsCappedByWorkMem)
{
	Oid			ops[1] = {int4_eq_};
	FunctionLookupInfo *eq;
	FunctionLookupInfo *hash;
	int16		keys[1] = {1};
	constexpr Size entry_size = 64;

	execTuplesHashPrepare(1, ops, &eq, &hash);
	work_mem = 64;				/* kB: the cap is 64 * 1024 / 64 = 1024 buckets */

	auto		buckets_of = [&](int32 request) {
		TupleHashTable *table = BuildTupleHashTable(1, keys, eq, hash, request, entry_size,
													table_memory_, temp_memory_);

		// max_bucket is the highest bucket number, counted from zero, hence the added one.
		return table->table->header->max_bucket + 1;
	};
	// The capped requests are compared with this measured count rather than with a literal 1024,
	// so the test does not depend on how the hash table rounds a request.
	const uint32 at_cap = buckets_of(1024);

	EXPECT_EQ(buckets_of(1000000), at_cap);
	// At 64 bytes an entry this request comes to 2^36 bytes, more than 32 bits can hold, and the
	// cap must still apply.
	EXPECT_EQ(buckets_of(1 << 30), at_cap);
	EXPECT_LT(buckets_of(64), at_cap) << "a request below the cap is kept";
	// The cap rises to 1024 * 1024 / 64 = 16384 entries, still below the request.
	work_mem = 1024;
	EXPECT_GT(buckets_of(1000000), at_cap) << "the cap follows work_mem";
}

TEST_F(GroupingTest, AnOperatorWithoutHashSupportCannotHash)
{
	Oid			less = OpernameGetOprid(lappend(NIL, makeString(const_cast<char *>("<"))),
										type_oid::int4, type_oid::int4);
	// The hashable operator comes first, so the error has to come from checking the second one,
	// and the message must carry that operator's OID.
	Oid			ops[2] = {int4_eq_, less};
	FunctionLookupInfo *eq;
	FunctionLookupInfo *hash;
	CaughtError err = catch_error([&] { execTuplesHashPrepare(2, ops, &eq, &hash); });

	EXPECT_TRUE(err.raised);
	EXPECT_EQ(err.message, "could not find hash function for hash operator " + std::to_string(less));
}

class JunkFilterTest : public GroupingTest
{
protected:
	// The entry's resno is also the input column its Var reads, so numbers in a filter's clean map
	// can be compared directly with input columns.
	static TargetEntry *column(int16 resno, const char *name, bool junk, Oid type = type_oid::int4)
	{
		return makeTargetEntry(reinterpret_cast<Expr *>(makeVar(1, resno, type, -1, InvalidOid, 0)), resno,
							   const_cast<char *>(name), junk);
	}
};

TEST_F(JunkFilterTest, CleanRowsLoseTheirJunkColumns)
{
	struct Case
	{
		const char *what;
		std::vector<bool> junk;
		const char *clean;
		bool		given_slot;
	};
	// The input row is {1, 2, 3, 4}, so the expected text lists the numbers of the columns that
	// survive. Some cases supply a result slot and others leave it to the filter to make one.
	const Case	cases[] = {
		{"junk in the middle", {false, true, false, true}, "1,3", false},
		{"no junk", {false, false, false, false}, "1,2,3,4", true},
		{"junk first", {true, false, false, false}, "2,3,4", true},
		{"only junk", {true, true, true, true}, "", false},
	};
	TupleDesc	full = desc_of({type_oid::int4, type_oid::int4, type_oid::int4, type_oid::int4});

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		List	   *tlist = NIL;

		for (int16 i = 0; i < 4; i++)
			tlist = lappend(tlist, column(i + 1, "x", c.junk[i]));

		// A supplied slot starts with the full four-column descriptor. The filter must give it the
		// clean one: with the first column junk, it ends up with three columns.
		TupleTableSlot *given = c.given_slot ? MakeSingleTupleTableSlot(full) : nullptr;
		JunkFilter *filter = ExecInitJunkFilter(tlist, false, given);

		if (given != nullptr)
		{
			EXPECT_EQ(filter->result_slot, given);
		}
		EXPECT_EQ(filter->clean_desc->natts, ExecCleanTargetListLength(tlist));
		EXPECT_EQ(filter->result_slot->descriptor, filter->clean_desc);
		// With only junk there is nothing to map, so the map is null; any clean column requires
		// one.
		EXPECT_EQ(filter->clean_map == nullptr, filter->clean_desc->natts == 0);
		EXPECT_EQ(text_of(ExecFilterJunk(filter, slot_of(full, {1, 2, 3, 4}))), c.clean);
	}
}

TEST_F(JunkFilterTest, AConversionToARowTypeWithADroppedColumnGivesNullThere)
{
	TupleDesc	clean = desc_of({type_oid::int4, type_oid::int4, type_oid::int4});

	// Marked before the filter is made, because the map is worked out at that point and not for
	// each row.
	clean->attrs[1]->attisdropped = true;

	/* Two real columns and a junk one: they fill clean columns 1 and 3. */
	List	   *tlist = NIL;

	tlist = lappend(tlist, column(1, "a", false));
	tlist = lappend(tlist, column(2, "ctid1", true));
	tlist = lappend(tlist, column(3, "c", false));

	JunkFilter *filter = ExecInitJunkFilterConversion(tlist, clean, nullptr);

	// Compares pointers: the filter uses the caller's descriptor itself, not a copy.
	EXPECT_EQ(filter->clean_desc, clean);
	ASSERT_NE(filter->clean_map, nullptr);
	EXPECT_EQ(filter->clean_map[0], 1);
	// Zero means that no input column feeds this one, so it comes out null. The junk entry is
	// skipped, and the next real entry, input column 3, goes to clean column 3.
	EXPECT_EQ(filter->clean_map[1], 0);
	EXPECT_EQ(filter->clean_map[2], 3);

	TupleDesc	full = desc_of({type_oid::int4, type_oid::int4, type_oid::int4});

	EXPECT_EQ(text_of(ExecFilterJunk(filter, slot_of(full, {10, 20, 30}))), "10,null,30");
	// A null from a real input column comes through as null next to the one made for the dropped
	// column, and the junk value 5 does not slip into the gap.
	EXPECT_EQ(text_of(ExecFilterJunk(filter, slot_of(full, {kNull, 5, 6}))), "null,null,6");
}

TEST_F(JunkFilterTest, JunkColumnsAreFoundByNameAmongJunkEntriesOnly)
{
	List	   *tlist = NIL;

	tlist = lappend(tlist, column(1, "ctid1", false));	/* same name, not junk */
	tlist = lappend(tlist, column(2, "wholerow1", true));
	tlist = lappend(tlist, column(3, "ctid1", true));
	tlist = lappend(tlist, column(4, "ctid1", true));	/* a later one of the same name */
	tlist = lappend(tlist, column(5, nullptr, true));	/* unnamed */

	JunkFilter *filter = ExecInitJunkFilter(tlist, false, nullptr);

	struct Case
	{
		const char *name;
		int16		resno;
	};
	// A resno of 0 means not found. For "ctid1", entry 1 is passed over because it is not junk,
	// and entry 3 wins over entry 4 because it comes first. The search for "tableoid1" runs
	// through the whole list, so it also has to get past the unnamed entry.
	const Case	cases[] = {{"ctid1", 3}, {"wholerow1", 2}, {"tableoid1", 0}, {"", 0}};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_EQ(ExecFindJunkAttributeInTlist(tlist, c.name), c.resno);
		EXPECT_EQ(ExecFindJunkAttribute(filter, c.name), c.resno);
	}

	TupleDesc	full = desc_of({type_oid::int4, type_oid::int4, type_oid::int4, type_oid::int4, type_oid::int4});
	TupleTableSlot *row = slot_of(full, {1, kNull, 3, 4, 5});
	bool		is_null;

	EXPECT_EQ(DatumGetInt32(ExecGetJunkAttribute(row, 3, &is_null)), 3);
	EXPECT_FALSE(is_null);
	// The returned datum is ignored, as only the null flag has meaning for a null column.
	ExecGetJunkAttribute(row, 2, &is_null);
	EXPECT_TRUE(is_null);
}

}								/* namespace */
