/*
 * tuplesort_test.cpp
 *	  The sort engine in a session of the test cluster, on values and on
 *	  rows, in memory and spilled to tapes under a 64 kB budget: the
 *	  statistics of each way a sort can end, bounded sorts and the heap
 *	  switch, backward reads, rescan, mark and restore in memory and on a
 *	  frozen tape, duplicates and nulls first or last against std::sort of
 *	  the same keys (integers, texts, null-heavy rows; sorted and reversed
 *	  input), a spilled sort of a million values, and the temporary files
 *	  of a sort that an error or the end of its transaction abandons.
 */
#include "vq_test_cluster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "access/tupdesc.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "executor/tupleslot.h"
#include "miscadmin.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/tuplesort.h"

namespace
{

// Drives one sorter per case through the same fixed sequence: begin, optionally set a bound, put
// the input, perform the sort, read, end. The fixture opens a transaction around each test, and
// its static helpers feed int4 values and read them back as vectors, so that most checks are a
// comparison with a list built independently. Inputs come from seeded generators. Choosing the 64
// kB or the 64 MB budget, together with random access, steers the same data through memory,
// through a merge done while reading, or onto one finished tape.
constexpr int kSmallBudget = 64;	/* kB: the least work_mem; spills after about two thousand values */
constexpr int kLargeBudget = 64 * 1024;

class TuplesortTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		// A fatal assertion in the base SetUp only returns from that function, so it has to be
		// checked here before a transaction is begun.
		if (HasFatalFailure())
			return;
		begin();
	}
	void TearDown() override
	{
		abort();
		VqClusterSessionTest::TearDown();
	}

	// Looks up the operator taking the same type on both sides, so "<" with int4 is int4 < int4.
	// This reads the catalogs and therefore needs the transaction that SetUp begins.
	static Oid op(const char *name, Oid type)
	{
		return OpernameGetOprid(lappend(NIL, makeString(pstrdup(name))), type, type);
	}

	// Counts the entries of the temporary directory, relative to the working directory; a
	// directory that does not exist yet counts as 0. Entries are not tied to a sort, so a caller
	// compares against a count taken beforehand.
	static int temp_files()
	{
		int			n = 0;

		if (std::filesystem::exists("base/vqsql_tmp"))
			for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("base/vqsql_tmp"))
				n++;
		return n;
	}

	/* An int4 value sort, ascending, nulls last. */
	TupleSorter *int_sort(int budget, bool randomAccess, bool descending = false, bool nullsFirst = false)
	{
		return tuplesort_begin_datum(type_oid::int4, op(descending ? ">" : "<", type_oid::int4), InvalidOid,
									 nullsFirst, budget, randomAccess);
	}

	static void put_ints(TupleSorter *sort, const std::vector<int> &values)
	{
		for (int v : values)
			tuplesort_putdatum(sort, Int32GetDatum(v), false);
	}

	/* Up to n values read in the direction asked; fewer at the end. */
	static std::vector<int> read_ints(TupleSorter *sort, bool forward, size_t n = SIZE_MAX)
	{
		std::vector<int> out;
		Datum		v;
		bool		isnull;

		// The size is tested before the read, so that reaching n does not consume one more value.
		// The bounded test and the mark tests depend on the position staying exactly after the nth
		// value. Without n the loop ends on a failed read, which leaves the sort past its end and
		// ready to be read backward from the last value. A null is returned as INT32_MIN.
		while (out.size() < n && tuplesort_getdatum(sort, forward, &v, &isnull))
			out.push_back(isnull ? INT32_MIN : DatumGetInt32(v));
		return out;
	}

	// Joins the two names the statistics give, as in "quicksort/Memory", and drops the amount
	// used. The tests call it after tuplesort_performsort and before the first read.
	static std::string method_of(TupleSorter *sort)
	{
		const char *method;
		const char *space;
		long		used;

		tuplesort_get_stats(sort, &method, &space, &used);
		return std::string(method) + "/" + space;
	}
};

// A permutation of 1 to n without duplicates, so the sorted result is simply iota_from(1, n). The
// fixed seed repeats the same order on every run of a build, and n = 0 gives an empty vector.
std::vector<int>
shuffled(int n, unsigned seed)
{
	std::vector<int> v(static_cast<size_t>(n));

	for (int i = 0; i < n; i++)
		v[static_cast<size_t>(i)] = i + 1;
	std::shuffle(v.begin(), v.end(), std::mt19937(seed));
	return v;
}

// Both ends are included, and from greater than to gives an empty vector: iota_from(1, 0) is the
// expected result for a sort of nothing.
std::vector<int>
iota_from(int from, int to)
{
	std::vector<int> v;

	for (int i = from; i <= to; i++)
		v.push_back(i);
	return v;
}

}								/* namespace */

// The 20000-value inputs are about ten times what the small budget holds, while 5000 values fit
// easily in the large one. With random input, the access mode alone decides between "external
// merge", where the last merge is left to the reads, and "external sort", where the result is a
// finished tape.
TEST_F(TuplesortTest, EachWayOfEndingReportsItsMethodAndSpace)
{
	const struct
	{
		const char *what;
		int			budget;
		bool		randomAccess;
		std::vector<int> input;
		const char *method;
	}			cases[] = {
		{"nothing put", kLargeBudget, false, {}, "quicksort/Memory"},
		{"one value", kLargeBudget, false, {5}, "quicksort/Memory"},
		{"in memory", kLargeBudget, false, shuffled(5000, 1), "quicksort/Memory"},
		/* Sorted input is one run however long: it becomes the result tape at once. */
		{"sorted input spilled", kSmallBudget, false, iota_from(1, 20000), "external sort/Disk"},
		{"random input spilled, read once", kSmallBudget, false, shuffled(20000, 2), "external merge/Disk"},
		{"random input spilled, random access", kSmallBudget, true, shuffled(20000, 3), "external sort/Disk"},
		{"reversed input spilled", kSmallBudget, false, iota_from(1, 20000) /* reversed below */, "external merge/Disk"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);

		std::vector<int> input = c.input;

		// The label selects the reversal: a case whose text starts with "reversed" has its
		// ascending input turned round. Rewording that label would silently turn the case into the
		// sorted one.
		if (std::string(c.what).rfind("reversed", 0) == 0)
			std::reverse(input.begin(), input.end());

		TupleSorter *sort = int_sort(c.budget, c.randomAccess);

		put_ints(sort, input);
		tuplesort_performsort(sort);
		// The method is read before any value is fetched, so it shows how tuplesort_performsort
		// left the sort.
		EXPECT_EQ(method_of(sort), c.method);

		std::vector<int> expect = input;

		std::sort(expect.begin(), expect.end());
		EXPECT_EQ(read_ints(sort, true), expect);
		EXPECT_TRUE(read_ints(sort, true).empty()) << "past the end stays there";
		tuplesort_end(sort);
	}
}

/* With trace_sort on, each sort announces its kind, keys, budget and access mode when it begins. */
TEST_F(TuplesortTest, TraceSortAnnouncesEachSortAsItBegins)
{
	// A lambda assigned to a plain function pointer cannot capture, so the hook reaches the local
	// vector through this static pointer.
	static std::vector<std::string> *sink;
	std::vector<std::string> lines;
	const emit_log_hook_type savedHook = emit_log_hook;
	const int	savedLog = log_min_messages;
	const int	savedClient = client_min_messages;
	TupleDesc	desc = CreateTemplateTupleDesc(1, false);

	TupleDescInitEntry(desc, 1, "a", type_oid::int4, -1, 0);

	const AttrNumber cols[] = {1};
	const Oid	ops[] = {op("<", type_oid::int4)};
	const Oid	colls[] = {InvalidOid};
	const bool	nullsFirst[] = {false};

	sink = &lines;
	// LOG lets the trace messages through to the server log, where the hook sees them; ERROR for
	// the client keeps them off the session's connection.
	log_min_messages = LOG;
	client_min_messages = ERROR;
	emit_log_hook = [](ErrorData *edata) {
		// Only messages starting with the six characters "begin " are kept, so other LOG output
		// does not disturb the comparison. The text is copied into a std::string and outlives the
		// error data.
		if (edata->elevel == LOG && strncmp(edata->message, "begin ", 6) == 0)
			sink->push_back(edata->message);
	};
	trace_sort = true;
	tuplesort_end(int_sort(kSmallBudget, true));
	tuplesort_end(int_sort(kLargeBudget, false));
	tuplesort_end(tuplesort_begin_heap(desc, 1, cols, ops, colls, nullsFirst, kSmallBudget, false));
	trace_sort = false;
	// The fourth sort begins with tracing off and must add no line, which is why three lines are
	// expected from four sorts.
	tuplesort_end(int_sort(kSmallBudget, true));
	// The hook must be put back before the test returns, since it writes through a pointer to a
	// local vector.
	emit_log_hook = savedHook;
	log_min_messages = savedLog;
	client_min_messages = savedClient;

	EXPECT_EQ(lines, (std::vector<std::string>{
						 "begin datum sort: workMem = 64, randomAccess = t",
						 "begin datum sort: workMem = 65536, randomAccess = f",
						 "begin tuple sort: nkeys = 1, workMem = 64, randomAccess = f",
					 }));
}

// With a bound of 10, 20 values are sorted whole and the 21st brings the heap. For the bound of
// 1300, twice the bound is 2600, more than the roughly two thousand values the small budget holds,
// yet the sort must still end as a heap in memory. The oversized bound, 1073741824, doubles to
// 2^31, one more than a 32-bit int can hold.
TEST_F(TuplesortTest, ABoundKeepsTheFirstItemsAndAHeapOnlyPastTwiceTheBound)
{
	const struct
	{
		const char *what;
		int64		bound;
		int			count;
		int			budget;
		const char *method;
		bool		eleventh_fails;	/* the read after the bound's last */
	}			cases[] = {
		{"twice the bound is still sorted whole", 10, 20, kLargeBudget, "quicksort/Memory", false},
		{"one more builds the heap", 10, 21, kLargeBudget, "top-N heapsort/Memory", true},
		{"25 items", 10, 25, kLargeBudget, "top-N heapsort/Memory", true},
		{"under the smallest budget", 1300, 5000, kSmallBudget, "top-N heapsort/Memory", true},
		{"a bound too large is ignored", 1073741824LL, 25, kLargeBudget, "quicksort/Memory", false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);

		TupleSorter *sort = int_sort(c.budget, false);

		// The bound is given before the first value, because it decides how values are kept while
		// they are put.
		tuplesort_set_bound(sort, c.bound);
		put_ints(sort, shuffled(c.count, 7));
		tuplesort_performsort(sort);
		EXPECT_EQ(method_of(sort), c.method);

		// A bound above the count leaves the count: 25 values under the oversized bound give 25,
		// while 25 values under a bound of 10 give 10.
		const size_t wanted = static_cast<size_t>(std::min<int64>(c.bound, c.count));

		EXPECT_EQ(read_ints(sort, true, wanted), iota_from(1, static_cast<int>(wanted)));
		// Reading past the bound of a heap is an error and not an end of data, since the values
		// beyond it were discarded. When the bound exceeds the count, the next read is an ordinary
		// end. The case of 20 values under a bound of 10 fits neither branch, and its 11th read is
		// left untried.
		if (c.eleventh_fails)
		{
			EXPECT_EQ(catch_error([&] { (void) read_ints(sort, true, 1); }).message,
					  "retrieved too many tuples in a bounded sort");
		}
		else if (c.bound > c.count)
		{
			EXPECT_TRUE(read_ints(sort, true).empty());
		}
		tuplesort_end(sort);
	}
}

// The values put are 3, 1, 4, 2, so the reads give 1 to 4 and 0 is free to mean "none". Two
// scripts differ only in whether the end was hit before the mark. In "fffffmrbf" the fifth read
// failed first, so after the restore a backward read returns 4. In "ffffmfrbf" the mark follows
// the read of 4, so backward returns 3. A mark must therefore keep the end-of-data state as well
// as the position.
TEST_F(TuplesortTest, RandomAccessReadsBackwardRescansAndRestoresInMemory)
{
	/* one step: 'f' forward, 'b' backward, 'm' mark, 'r' restore, 's' rescan; the values read by f and b */
	const struct
	{
		const char *what;
		std::string steps;
		std::vector<int> reads;		/* 0 for "none" */
	}			scripts[] = {
		{"backward after the end returns the last first", "fffffbbb", {1, 2, 3, 4, 0, 4, 3, 2}},
		{"backward past the first gives none, then forward the first", "ffbbbf", {1, 2, 1, 0, 0, 1}},
		{"mark, three reads, restore reads them again", "fmfffrfff", {1, 2, 3, 4, 2, 3, 4}},
		{"restore at the end", "fffffmrbf", {1, 2, 3, 4, 0, 4, 0}},
		{"restore of a mark before the end", "ffffmfrbf", {1, 2, 3, 4, 0, 3, 4}},
		{"rescan starts over", "fffsff", {1, 2, 3, 1, 2}},
		{"backward from the start", "bf", {0, 1}},
	};

	for (const auto &s : scripts)
	{
		SCOPED_TRACE(s.what);

		TupleSorter *sort = int_sort(kLargeBudget, true);

		put_ints(sort, {3, 1, 4, 2});
		tuplesort_performsort(sort);

		std::vector<int> reads;

		for (char step : s.steps)
		{
			if (step == 'f' || step == 'b')
			{
				std::vector<int> got = read_ints(sort, step == 'f', 1);

				reads.push_back(got.empty() ? 0 : got[0]);
			}
			else if (step == 'm')
				tuplesort_markpos(sort);
			else if (step == 'r')
				tuplesort_restorepos(sort);
			else
				tuplesort_rescan(sort);
		}
		EXPECT_EQ(reads, s.reads);
		tuplesort_end(sort);
	}
}

// Counts 0 and 1 cover the empty and single-value results, which stay in memory; 30000 values
// overflow the 64 kB budget, and random access makes the result one tape.
TEST_F(TuplesortTest, ATapeResultReadsBackwardToTheStartAndMarksAcrossBlocks)
{
	for (int count : {0, 1, 30000})
	{
		SCOPED_TRACE(count);

		TupleSorter *sort = int_sort(kSmallBudget, true);
		std::vector<int> input = shuffled(count, 5);

		put_ints(sort, input);
		tuplesort_performsort(sort);
		if (count > 1)
		{
			EXPECT_EQ(method_of(sort), "external sort/Disk");
		}

		std::vector<int> forward = read_ints(sort, true);
		// This relies on the forward read having run past the end, so that the first backward read
		// returns the last value.
		std::vector<int> backward = read_ints(sort, false);

		std::reverse(backward.begin(), backward.end());
		EXPECT_EQ(forward, iota_from(1, count));
		EXPECT_EQ(backward, iota_from(1, count));
		EXPECT_TRUE(read_ints(sort, false).empty());
		if (count > 20000)
		{
			/* A mark far into the tape, many blocks of reading, and back. */
			tuplesort_rescan(sort);
			(void) read_ints(sort, true, 12345);
			tuplesort_markpos(sort);
			// The mark stands after 12345, so 10000 more reads end at 12345 + 10000 = 22345. After
			// the restore, two reads give 12346 and 12347, and going backward from there gives
			// 12346 and then 12345.
			EXPECT_EQ(read_ints(sort, true, 10000).back(), 22345);
			tuplesort_restorepos(sort);
			EXPECT_EQ(read_ints(sort, true, 2), std::vector<int>({12346, 12347}));
			EXPECT_EQ(read_ints(sort, false, 2), std::vector<int>({12346, 12345}));

			/* A mark at the end, a step back, and the end again. */
			(void) read_ints(sort, true);
			tuplesort_markpos(sort);
			EXPECT_EQ(read_ints(sort, false, 1), std::vector<int>({count}));
			tuplesort_restorepos(sort);
			EXPECT_TRUE(read_ints(sort, true).empty());
			// Had the restore lost the end-of-data state, this backward read would give 29999
			// instead of 30000.
			EXPECT_EQ(read_ints(sort, false, 1), std::vector<int>({count}));
		}
		tuplesort_end(sort);
	}
}

/* One row of the differential cases: an int4 key (nullable), a text key (nullable), an id. */
using RowKey = std::tuple<std::optional<int>, std::optional<std::string>>;

TEST_F(TuplesortTest, RowsComeOutInTheOrderStdSortGivesTheirKeys)
{
	TupleDesc	desc = CreateTemplateTupleDesc(3, false);

	TupleDescInitEntry(desc, 1, "a", type_oid::int4, -1, 0);
	TupleDescInitEntry(desc, 2, "b", type_oid::text, -1, 0);
	TupleDescInitEntry(desc, 3, "id", type_oid::int4, -1, 0);
	// The C collation compares bytes, which is also how std::string compares, so the expected
	// order can be computed without the database.
	TupleDescInitEntryCollation(desc, 2, collation_oid::C);

	const struct
	{
		const char *what;
		int			nulls_per_100;
		int			distinct_a;		/* few: many ties on the first key */
		bool		a_desc;
		bool		a_nulls_first;
		bool		b_desc;
		bool		b_nulls_first;
	}			inputs[] = {
		{"integers, then texts, ascending", 0, 1000000, false, false, false, false},
		{"few integers, texts descending nulls first", 10, 7, false, false, true, true},
		{"null-heavy, integers descending nulls last", 70, 50, true, false, false, true},
		{"null-heavy, integers nulls first", 60, 3, false, true, true, false},
	};
	const AttrNumber cols[] = {1, 2};
	const Oid	colls[] = {InvalidOid, collation_oid::C};
	TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
	TupleTableSlot *out = MakeSingleTupleTableSlot(desc);

	for (const auto &in : inputs)
		for (int budget : {kSmallBudget, kLargeBudget})
			for (bool randomAccess : {false, true})
			{
				SCOPED_TRACE(std::string(in.what) + (budget == kSmallBudget ? ", 64 kB" : ", 64 MB") +
							 (randomAccess ? ", random access" : ""));

				// Seeded anew inside the loops, so both budgets and both access modes sort
				// identical rows for a given input.
				std::mt19937 rng(42);
				std::vector<RowKey> keys;
				constexpr int kRows = 12000;

				for (int i = 0; i < kRows; i++)
				{
					std::optional<int> a;
					std::optional<std::string> b;

					// With 0 nulls per 100 the test always passes, so no key is null. The
					// subtraction centres the range on zero: distinct_a = 7 gives -3 to 3, and 50
					// gives -25 to 24.
					if (static_cast<int>(rng() % 100) >= in.nulls_per_100)
						a = static_cast<int>(rng() % static_cast<unsigned>(in.distinct_a)) - in.distinct_a / 2;
					// One character from 'A' to 'z' repeated 1 to 12 times, so many texts are
					// prefixes of others and length decides their order.
					if (static_cast<int>(rng() % 100) >= in.nulls_per_100)
						b = std::string(1 + rng() % 12, static_cast<char>('A' + rng() % 58));
					keys.emplace_back(a, b);
				}

				const Oid	ops[] = {op(in.a_desc ? ">" : "<", type_oid::int4), op(in.b_desc ? ">" : "<", type_oid::text)};
				const bool	nullsFirst[] = {in.a_nulls_first, in.b_nulls_first};
				TupleSorter *sort = tuplesort_begin_heap(desc, 2, cols, ops, colls, nullsFirst, budget, randomAccess);

				for (int i = 0; i < kRows; i++)
				{
					const auto &[a, b] = keys[static_cast<size_t>(i)];
					Datum		values[3] = {Int32GetDatum(a.value_or(0)),
											 b ? PointerGetDatum(cstring_to_text(b->c_str())) : 0, Int32GetDatum(i)};
					bool		nulls[3] = {!a.has_value(), !b.has_value(), false};

					// The final true hands the tuple to the slot, which frees it when the next one
					// is stored; the sort therefore has to keep its own copy of each row.
					ExecStoreTuple(heap_form_tuple(desc, values, nulls), slot, InvalidBuffer, true);
					tuplesort_puttupleslot(sort, slot);
				}
				tuplesort_performsort(sort);

				/* The same order by hand: nulls placed by their flag alone, values by the direction. */
				auto		key_less = [&](const RowKey &x, const RowKey &y) {
					auto		col = [](const auto &p, const auto &q, bool desc, bool nullsFirst) {
						// With exactly one null, x goes first when "x is null" equals nullsFirst.
						// For a null x and nulls last, true == false fails and gives 1, so x comes
						// after. The direction plays no part here.
						if (!p || !q)
							return (!p && !q) ? 0 : (!p == nullsFirst ? -1 : 1);
						// Descending flips the comparison: for 3 and 5, (3 < 5) != true is false,
						// giving 1, so 3 comes after 5.
						return *p == *q ? 0 : ((*p < *q) != desc ? -1 : 1);
					};
					int			r = col(std::get<0>(x), std::get<0>(y), in.a_desc, in.a_nulls_first);

					if (r == 0)
						r = col(std::get<1>(x), std::get<1>(y), in.b_desc, in.b_nulls_first);
					return r < 0;
				};
				std::vector<RowKey> expect = keys;

				// Rows that tie on both keys may land in any order, but their keys are identical,
				// so the comparison with the sorter's output is unaffected. The ids are checked
				// separately for that reason.
				std::sort(expect.begin(), expect.end(), key_less);

				std::vector<RowKey> got;
				std::vector<int> ids;

				while (tuplesort_gettupleslot(sort, true, out))
				{
					bool		anull;
					bool		bnull;
					bool		idnull;
					const Datum a = slot_getattr(out, 1, &anull);
					const Datum b = slot_getattr(out, 2, &bnull);

					ids.push_back(DatumGetInt32(slot_getattr(out, 3, &idnull)));
					got.emplace_back(anull ? std::nullopt : std::optional<int>(DatumGetInt32(a)),
									 bnull ? std::nullopt
									 : std::optional<std::string>(text_to_cstring(reinterpret_cast<text *>(
										 DatumGetPointer(b)))));
				}
				EXPECT_TRUE(out->is_empty) << "the slot is emptied at the end";
				EXPECT_TRUE(got == expect);

				/* Every row once, with its own keys. */
				std::vector<int> sorted_ids = ids;

				std::sort(sorted_ids.begin(), sorted_ids.end());
				EXPECT_EQ(sorted_ids, iota_from(0, kRows - 1));
				// Ties the id of each output row back to the keys it was put with, which catches a
				// row whose columns were mixed up with another's. It stops at the first mismatch
				// to keep the report short.
				for (size_t i = 0; i < ids.size() && i < got.size(); i++)
					if (keys[static_cast<size_t>(ids[i])] != got[i])
					{
						ADD_FAILURE() << "row " << ids[i] << " came out with other keys";
						break;
					}
				tuplesort_end(sort);
			}
	ExecDropSingleTupleTableSlot(slot);
	ExecDropSingleTupleTableSlot(out);
}

/*
 * A leading key of eight bytes passed by reference (float8, int8) is held
 * in the sort's items themselves: the rows come out in the key's order, in
 * memory and spilled, alone or with a second key, with nulls, ties, NaN
 * and both zeros, and each with its own key.
 */
TEST_F(TuplesortTest, EightByteLeadingKeysOrderRowsInMemoryAndSpilled)
{
	for (Oid type : {type_oid::float8, type_oid::int8})
	{
		TupleDesc	desc = CreateTemplateTupleDesc(2, false);

		TupleDescInitEntry(desc, 1, "k", type, -1, 0);
		TupleDescInitEntry(desc, 2, "id", type_oid::int4, -1, 0);

		TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
		TupleTableSlot *out = MakeSingleTupleTableSlot(desc);
		const bool	isFloat = type == type_oid::float8;
		const double specials[] = {std::numeric_limits<double>::quiet_NaN(), -0.0, 0.0,
								   -std::numeric_limits<double>::infinity(), 1e300};

		for (int nkeys : {1, 2})
			for (bool desc_order : {false, true})
				for (int budget : {kSmallBudget, kLargeBudget})
				{
					SCOPED_TRACE(std::string(isFloat ? "float8" : "int8") + ", " + std::to_string(nkeys) + " keys" +
								 (desc_order ? ", descending" : "") + (budget == kSmallBudget ? ", 64 kB" : ", 64 MB"));

					std::mt19937 rng(7);
					constexpr int kRows = 9000;
					std::vector<std::optional<double>> keys;

					for (int i = 0; i < kRows; i++)
					{
						std::optional<double> k;

						// About one key in ten is null, and for float8 about one in twenty of the
						// rest is a special value. The others are whole numbers from -250 to 249,
						// so the cast to int64 loses nothing and ties are frequent.
						if (rng() % 10 != 0)
							k = isFloat && rng() % 20 == 0 ? specials[rng() % 5]
								: static_cast<double>(static_cast<int>(rng() % 500) - 250);
						keys.push_back(k);
					}

					const AttrNumber cols[] = {1, 2};
					// The id key is ascending even when the leading key is descending. With nkeys
					// = 1 the second entry of each array is unused.
					const Oid	ops[] = {op(desc_order ? ">" : "<", type), op("<", type_oid::int4)};
					const Oid	colls[] = {InvalidOid, InvalidOid};
					const bool	nullsFirst[] = {false, false};
					TupleSorter *sort = tuplesort_begin_heap(desc, nkeys, cols, ops, colls, nullsFirst, budget, false);

					for (int i = 0; i < kRows; i++)
					{
						const auto &k = keys[static_cast<size_t>(i)];
						Datum		values[2] = {!k ? 0 : isFloat ? Float8GetDatum(*k)
												 : Int64GetDatum(static_cast<int64>(*k)), Int32GetDatum(i)};
						bool		nulls[2] = {!k, false};

						ExecStoreTuple(heap_form_tuple(desc, values, nulls), slot, InvalidBuffer, true);
						tuplesort_puttupleslot(sort, slot);
					}
					tuplesort_performsort(sort);

					/* NaN above every number, the zeros equal, nulls last either way. */
					auto		cmp = [&](const std::optional<double> &x, const std::optional<double> &y) {
						// Nulls return before the sign is flipped, so a descending sort still has
						// them last.
						if (!x || !y)
							return (!x && !y) ? 0 : (!x ? 1 : -1);
						const bool	xn = std::isnan(*x);
						const bool	yn = std::isnan(*y);
						const int	r = (xn || yn) ? (xn == yn ? 0 : (xn ? 1 : -1))
							: (*x == *y ? 0 : (*x < *y ? -1 : 1));

						return desc_order ? -r : r;
					};
					std::vector<int> ids;

					while (tuplesort_gettupleslot(sort, true, out))
					{
						bool		isnull;

						ids.push_back(DatumGetInt32(slot_getattr(out, 2, &isnull)));
					}
					tuplesort_end(sort);

					std::vector<int> sorted_ids = ids;

					std::sort(sorted_ids.begin(), sorted_ids.end());
					// Fatal, because the ids are used as indexes into keys right after. The sort
					// has already been ended by then.
					ASSERT_EQ(sorted_ids, iota_from(0, kRows - 1)) << "every row once";
					for (size_t i = 1; i < ids.size(); i++)
					{
						const int	r = cmp(keys[static_cast<size_t>(ids[i - 1])], keys[static_cast<size_t>(ids[i])]);

						// Checking neighbours is enough, since the comparison is transitive. Ties
						// must have rising ids only when the id is the second key; with one key
						// their order is open.
						if (r > 0 || (nkeys == 2 && r == 0 && ids[i - 1] > ids[i]))
						{
							ADD_FAILURE() << "rows " << ids[i - 1] << " and " << ids[i] << " out of order at " << i;
							break;
						}
					}
				}
		ExecDropSingleTupleTableSlot(slot);
		ExecDropSingleTupleTableSlot(out);
	}
}

TEST_F(TuplesortTest, ValuesByValueAndByReferenceWithNullsSpillAndReadBack)
{
	const struct
	{
		const char *what;
		Oid			type;
		bool		descending;
		bool		nullsFirst;
	}			cases[] = {
		{"int4 ascending, nulls last", type_oid::int4, false, false},
		{"int4 descending, nulls first", type_oid::int4, true, true},
		{"text ascending, nulls first", type_oid::text, false, true},
		{"text descending, nulls last", type_oid::text, true, false},
	};

	for (const auto &c : cases)
		for (int budget : {kSmallBudget, kLargeBudget})
			for (bool randomAccess : {false, true})
			{
				SCOPED_TRACE(std::string(c.what) + (budget == kSmallBudget ? ", 64 kB" : ", 64 MB") +
							 (randomAccess ? ", random access" : ""));

				std::mt19937 rng(9);
				std::vector<std::optional<int>> input;

				// About a fifth are null, and the remaining 12000 or so values fall on 3000
				// numbers, so each appears about four times.
				for (int i = 0; i < 15000; i++)
					input.push_back(rng() % 5 == 0 ? std::nullopt : std::optional<int>(static_cast<int>(rng() % 3000)));

				TupleSorter *sort = tuplesort_begin_datum(c.type, op(c.descending ? ">" : "<", c.type),
														  collation_oid::C, c.nullsFirst, budget, randomAccess);
				auto		as_text = [](int v) {
					char		buf[16];

					// Zero padding makes text order match number order: 7 and 10 become "000007"
					// and "000010", whereas "10" would sort before "7".
					snprintf(buf, sizeof buf, "%06d", v);
					return std::string(buf);
				};

				for (const auto &v : input)
				{
					if (!v)
						tuplesort_putdatum(sort, 0, true);
					else if (c.type == type_oid::int4)
						tuplesort_putdatum(sort, Int32GetDatum(*v), false);
					else
					{
						text	   *t = cstring_to_text(as_text(*v).c_str());

						tuplesort_putdatum(sort, PointerGetDatum(t), false);
						pfree(t);
					}
				}
				tuplesort_performsort(sort);

				std::vector<std::optional<int>> expect = input;

				std::stable_sort(expect.begin(), expect.end(), [&](const auto &x, const auto &y) {
					// Two nulls must compare as neither less, hence the first test; after it, a
					// null x is less only with nulls first, and a non-null x only with nulls last.
					if (!x || !y)
						return !x != !y && !x == c.nullsFirst;
					return c.descending ? *x > *y : *x < *y;
				});

				std::vector<std::optional<int>> got;
				Datum		v;
				bool		isnull;

				while (tuplesort_getdatum(sort, true, &v, &isnull))
				{
					if (isnull)
						got.push_back(std::nullopt);
					else if (c.type == type_oid::int4)
						got.push_back(DatumGetInt32(v));
					else
					{
						got.push_back(std::stoi(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(v)))));
						pfree(DatumGetPointer(v));
					}
				}
				EXPECT_TRUE(got == expect);
				tuplesort_end(sort);
			}
}

TEST_F(TuplesortTest, AMillionSpilledValuesMatchStdSort)
{
	std::mt19937 rng(2027);
	std::vector<int> input(1000000);

	// Converting the generator's full 32-bit output to int gives negative and positive values
	// alike. A million of them is about five hundred times what the small budget holds.
	for (int &v : input)
		v = static_cast<int>(rng());

	for (bool randomAccess : {false, true})
	{
		SCOPED_TRACE(randomAccess ? "merged to one tape" : "final merge while reading");

		TupleSorter *sort = int_sort(kSmallBudget, randomAccess);

		put_ints(sort, input);
		tuplesort_performsort(sort);
		// The same input ends differently by access mode: backward reads need a single finished
		// tape, while a forward-only sort can merge as it is read.
		EXPECT_EQ(method_of(sort), randomAccess ? "external sort/Disk" : "external merge/Disk");

		std::vector<int> expect = input;

		std::sort(expect.begin(), expect.end());
		EXPECT_TRUE(read_ints(sort, true) == expect);
		tuplesort_end(sort);
	}
}

TEST_F(TuplesortTest, TapeFilesGoWithTheSortTheErrorOrTheTransaction)
{
	const int	before = temp_files();

	/* Ended normally. */
	TupleSorter *sort = int_sort(kSmallBudget, false);

	put_ints(sort, shuffled(20000, 1));
	// Checked before tuplesort_performsort: the values spill while they are still being put.
	EXPECT_GT(temp_files(), before);
	tuplesort_performsort(sort);
	tuplesort_end(sort);
	EXPECT_EQ(temp_files(), before);

	/* Abandoned with its transaction. */
	sort = int_sort(kSmallBudget, false);
	put_ints(sort, shuffled(20000, 2));
	EXPECT_GT(temp_files(), before);
	// The sort is never ended here, so the abort alone must remove its file. The pointer is dead
	// afterwards and is assigned anew below.
	abort();
	EXPECT_EQ(temp_files(), before);

	/* Stopped by the temporary file limit: the error leaves the file to the transaction's abort. */
	begin();

	const int	savedLimit = temp_file_limit;

	temp_file_limit = 1024;

	CaughtError e = catch_error([&] {
		TupleSorter *big = int_sort(kSmallBudget, true);

		// 400000 values of four bytes are 1600000 bytes before any overhead, more than the 1024 kB
		// limit of 1048576 bytes.
		put_ints(big, shuffled(400000, 3));
		tuplesort_performsort(big);
	});

	// Restored before the checks so that the lowered limit does not reach the later sorts.
	temp_file_limit = savedLimit;
	EXPECT_EQ(e.sqlerrcode, ERRCODE_CONFIGURATION_LIMIT_EXCEEDED);
	EXPECT_EQ(e.message, "temporary file size exceeds temp_file_limit (1024kB)");
	abort();
	EXPECT_EQ(temp_files(), before);

	/* Cancelled while it merges: the merge checks for interrupts. */
	begin();
	// Random access makes tuplesort_performsort carry out the whole merge itself, so the
	// cancellation has merging to interrupt inside that call.
	sort = int_sort(kSmallBudget, true);
	put_ints(sort, shuffled(100000, 4));
	EXPECT_GT(temp_files(), before);
	// Set only after the values are in, so the request is met by the merge. The general flag makes
	// the interrupt check act, and the second says that the request is a query cancel.
	InterruptPending = true;
	QueryCancelPending = true;
	e = catch_error([&] { tuplesort_performsort(sort); });
	// Both flags are cleared so that the abort and later work in the session do not meet a
	// leftover cancel request.
	InterruptPending = false;
	QueryCancelPending = false;
	EXPECT_EQ(e.sqlerrcode, ERRCODE_QUERY_CANCELED);
	abort();
	EXPECT_EQ(temp_files(), before);
	// Leaves a transaction open for the abort in TearDown, as in the other tests.
	begin();
}
