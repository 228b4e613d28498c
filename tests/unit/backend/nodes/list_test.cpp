/*
 * list_test.cpp
 *	  Lists of pointers, integers and object identifiers, checked against a
 *	  std::vector model.
 *
 * The four comparison families (structural, by address, integer, OID) are
 * run through the same typed tests: random sequences of operations with
 * many duplicate values, so the duplicate rules of union, difference,
 * intersection and the "unique" operations are exercised on every step, and
 * the list's shape (tag, length, head, tail, cell chain) is checked after
 * each one.
 */
#include "vq_test.h"

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "nodes/nodetags.h"
#include "nodes/vq_list.h"
#include "utils/memutils.h"

namespace
{

using Keys = std::vector<int>;

/*
 * One comparison family.  Values are made from small integer keys and read
 * back as keys, so one model serves all four families.
 */

/* Pointers to nodes compared with equal(): every value is a fresh node. */
struct NodeFamily
{
	using V = void *;
	static constexpr NodeTag tag = T_List;
	// Set for the one family that also has an intersection operation. The tests read it to skip or
	// replace the intersection step elsewhere.
	static constexpr bool structural = true;
	// The value is itself a one-cell integer list holding the key. Two calls with the same key
	// return different addresses that equal() still treats as the same value, so a comparison by
	// address would miss every duplicate.
	static V make(int key) { return lappend_int(NIL, key); }
	// Two levels of list are unwrapped here: the cell's pointer leads to the inner list, and the
	// key sits in that list's first cell.
	static int key(const ListElement *c) { return lfirst_int(list_head((List *) lfirst(c))); }
	static List *append(List *l, V v) { return lappend(l, v); }
	static List *cons(V v, List *l) { return lcons(v, l); }
	static ListElement *append_cell(List *l, ListElement *p, V v) { return lappend_cell(l, p, v); }
	static V nth(const List *l, int n) { return list_nth(l, n); }
	static int key_of(V v) { return lfirst_int(list_head((List *) v)); }
	static bool member(const List *l, V v) { return list_member(l, v); }
	static List *del(List *l, V v) { return list_delete(l, v); }
	static List *append_unique(List *l, V v) { return list_append_unique(l, v); }
	static List *concat_unique(List *a, List *b) { return list_concat_unique(a, b); }
	static List *union_(const List *a, const List *b) { return list_union(a, b); }
	static List *difference(const List *a, const List *b) { return list_difference(a, b); }
};

/* Pointers compared by address: values are addresses of a fixed pool. */
int		pointer_pool[16];

struct PtrFamily
{
	using V = void *;
	static constexpr NodeTag tag = T_List;
	static constexpr bool structural = false;
	// The same key gives the same address each time, which is what makes duplicates by address
	// possible. Keys must stay within 0 to 15, the bounds of the pool.
	static V make(int key) { return &pointer_pool[key]; }
	static int key_of(V v) { return (int) ((int *) v - pointer_pool); }
	static int key(const ListElement *c) { return key_of(lfirst(c)); }
	static List *append(List *l, V v) { return lappend(l, v); }
	static List *cons(V v, List *l) { return lcons(v, l); }
	static ListElement *append_cell(List *l, ListElement *p, V v) { return lappend_cell(l, p, v); }
	static V nth(const List *l, int n) { return list_nth(l, n); }
	static bool member(const List *l, V v) { return list_member_ptr(l, v); }
	static List *del(List *l, V v) { return list_delete_ptr(l, v); }
	static List *append_unique(List *l, V v) { return list_append_unique_ptr(l, v); }
	static List *concat_unique(List *a, List *b) { return list_concat_unique_ptr(a, b); }
	static List *union_(const List *a, const List *b) { return list_union_ptr(a, b); }
	static List *difference(const List *a, const List *b) { return list_difference_ptr(a, b); }
};

/* Integers, negative ones included. */
struct IntFamily
{
	using V = int;
	static constexpr NodeTag tag = T_IntList;
	static constexpr bool structural = false;
	// The shift by 3 turns keys 0 to 5 into the values -3 to 2, so negative numbers, zero and
	// positive numbers all occur. A test that fills a list with plain integers and checks it
	// through this family must therefore expect each value plus 3.
	static V make(int key) { return key - 3; }
	static int key_of(V v) { return v + 3; }
	static int key(const ListElement *c) { return key_of(lfirst_int(c)); }
	static List *append(List *l, V v) { return lappend_int(l, v); }
	static List *cons(V v, List *l) { return lcons_int(v, l); }
	static ListElement *append_cell(List *l, ListElement *p, V v) { return lappend_cell_int(l, p, v); }
	static V nth(const List *l, int n) { return list_nth_int(l, n); }
	static bool member(const List *l, V v) { return list_member_int(l, v); }
	static List *del(List *l, V v) { return list_delete_int(l, v); }
	static List *append_unique(List *l, V v) { return list_append_unique_int(l, v); }
	static List *concat_unique(List *a, List *b) { return list_concat_unique_int(a, b); }
	static List *union_(const List *a, const List *b) { return list_union_int(a, b); }
	static List *difference(const List *a, const List *b) { return list_difference_int(a, b); }
};

/* Object identifiers above the signed 32-bit range. */
struct OidFamily
{
	using V = Oid;
	static constexpr NodeTag tag = T_OidList;
	static constexpr bool structural = false;
	static V make(int key) { return 0xFFFFFFF0u + (Oid) key; }
	// The subtraction is done in unsigned arithmetic and narrowed afterwards, so key 2, stored as
	// 0xFFFFFFF2, comes back as 2. Keys up to 15 fit before the identifier would wrap round.
	static int key_of(V v) { return (int) (v - 0xFFFFFFF0u); }
	static int key(const ListElement *c) { return key_of(lfirst_oid(c)); }
	static List *append(List *l, V v) { return lappend_oid(l, v); }
	static List *cons(V v, List *l) { return lcons_oid(v, l); }
	static ListElement *append_cell(List *l, ListElement *p, V v) { return lappend_cell_oid(l, p, v); }
	static V nth(const List *l, int n) { return list_nth_oid(l, n); }
	static bool member(const List *l, V v) { return list_member_oid(l, v); }
	static List *del(List *l, V v) { return list_delete_oid(l, v); }
	static List *append_unique(List *l, V v) { return list_append_unique_oid(l, v); }
	static List *concat_unique(List *a, List *b) { return list_concat_unique_oid(a, b); }
	static List *union_(const List *a, const List *b) { return list_union_oid(a, b); }
	static List *difference(const List *a, const List *b) { return list_difference_oid(a, b); }
};

bool
has(const Keys &keys, int k)
{
	return std::find(keys.begin(), keys.end(), k) != keys.end();
}

/* The model's rules for the set operations. */
Keys
model_union(const Keys &a, const Keys &b)
{
	// Starting from a copy of the first list keeps that list's own duplicates. The test below
	// looks in the growing result, not in a, so repeats inside b collapse too: aab with bcc gives
	// aabc. The same rule serves as the model for concat_unique.
	Keys		r = a;

	for (int k : b)
		if (!has(r, k))
			r.push_back(k);
	return r;
}

// With keep_members false this models difference, with true intersection. Order and duplicates
// come from a alone, and b only decides membership: aba filtered by a gives aa when members are
// kept and b when they are dropped.
Keys
model_filter(const Keys &a, const Keys &b, bool keep_members)
{
	Keys		r;

	std::copy_if(a.begin(), a.end(), std::back_inserter(r),
				 [&](int k) { return has(b, k) == keep_members; });
	return r;
}

template <class F>
List *
build(const Keys &keys)
{
	// An empty key vector never enters the loop and yields NIL, which is the form Matches expects
	// for an empty list.
	List	   *l = NIL;

	for (int k : keys)
		l = F::append(l, F::make(k));
	return l;
}

// Maps a to 0, b to 1 and so on, so "aab" becomes {0, 0, 1}. Letters have to be lower case and no
// later than p, or the key would fall outside the pool used by PtrFamily.
Keys
keys_of_letters(const std::string &s)
{
	Keys		keys;

	for (char c : s)
		keys.push_back(c - 'a');
	return keys;
}

/* Check the list's shape and contents against the model. */
template <class F>
::testing::AssertionResult
Matches(const List *l, const Keys &model)
{
	// An empty list has exactly one valid form, NIL. A header with length 0 is reported as a
	// failure, so an operation that removes the last cell must give up the header as well.
	if (model.empty())
	{
		if (l == NIL)
			return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << "expected NIL, got a list of length " << l->length;
	}
	if (l == NIL)
		return ::testing::AssertionFailure() << "expected " << model.size() << " cells, got NIL";
	if (nodeTag(l) != F::tag)
		return ::testing::AssertionFailure() << "tag " << (int) nodeTag(l);
	// The accessor macro or function and the length routine are both compared with the model, so a
	// disagreement between the two is caught here.
	if (list_length(l) != (int) model.size() || length(l) != (int) model.size())
		return ::testing::AssertionFailure() << "length " << l->length << " vs " << model.size();

	Keys		got;
	const ListElement *last = nullptr;

	for (const ListElement *c = list_head(l); c; c = lnext(c))
	{
		// This bounds the walk, so a chain that loops back on itself ends in a failure instead of
		// running forever. A chain with just one cell too many passes this test and is caught by
		// the comparison of values below.
		if (got.size() > model.size())
			return ::testing::AssertionFailure() << "cell chain longer than length";
		got.push_back(F::key(c));
		last = c;
	}
	// A stale tail does not show when the list is only read from the head, but the next append
	// would link its cell in the wrong place. Checking it after each operation reports the fault
	// at the step that caused it.
	if (last != l->tail)
		return ::testing::AssertionFailure() << "tail is not the last cell";
	// Comparing whole vectors covers order and number as well as values, including a chain that
	// ends earlier than the stored length says.
	if (got != model)
		return ::testing::AssertionFailure() << "values differ from the model";
	return ::testing::AssertionSuccess();
}

template <class F>
class ListFamilyTest : public ContextTest
{
};

using Families = ::testing::Types<NodeFamily, PtrFamily, IntFamily, OidFamily>;
// Each TYPED_TEST below is instantiated once per family, with the family available as TypeParam.
TYPED_TEST_SUITE(ListFamilyTest, Families);

TYPED_TEST(ListFamilyTest, FirstCellCreatesListOfTheFamilysKind)
{
	using F = TypeParam;

	// Append and cons are both started from NIL, because each has to create the header itself when
	// there is no list yet.
	List	   *appended = F::append(NIL, F::make(1));
	List	   *prepended = F::cons(F::make(2), NIL);

	for (List *l : {appended, prepended})
	{
		ASSERT_NE(l, NIL);
		EXPECT_EQ(nodeTag(l), F::tag);
		EXPECT_EQ(l->length, 1);
		EXPECT_EQ(l->head, l->tail);
		// A one-cell list needs head and tail on the same cell and no successor.
		EXPECT_EQ(l->tail->next, nullptr);
	}

	/* lcons keeps the tail; lappend keeps the head. */
	ListElement *tail = appended->tail;

	// Prepending 3 to the list {1} must put the new cell in front and leave the tail on the cell
	// that holds 1.
	appended = F::cons(F::make(3), appended);
	EXPECT_EQ(appended->tail, tail);
	EXPECT_TRUE(Matches<F>(appended, {3, 1}));

	ListElement *head = prepended->head;

	prepended = F::append(prepended, F::make(4));
	EXPECT_EQ(prepended->head, head);
	EXPECT_TRUE(Matches<F>(prepended, {2, 4}));
}

/* The documented duplicate rules, one row per case; letters stand for values. */
TYPED_TEST(ListFamilyTest, SetOperationDuplicateRules)
{
	using F = TypeParam;
	struct Case
	{
		const char *op;
		const char *a;
		const char *b;
		const char *expected;
	};
	// The expected column fixes the order of the result as well as its members. For example, the
	// intersection of abc with ceb is bc, in the order of the first list.
	const Case cases[] = {
		{"union", "aab", "bcc", "aabc"},
		{"union", "", "bcb", "bc"},
		{"union", "aa", "", "aa"},
		{"union", "", "", ""},
		{"difference", "aba", "b", "aa"},
		{"difference", "aba", "", "aba"},
		{"difference", "", "ab", ""},
		{"difference", "ab", "ba", ""},
		{"concat_unique", "a", "bba", "ab"},
		{"concat_unique", "", "aba", "ab"},
		{"concat_unique", "aa", "", "aa"},
		{"intersection", "aba", "a", "aa"},
		{"intersection", "ab", "", ""},
		{"intersection", "", "ab", ""},
		{"intersection", "abc", "ceb", "bc"},
	};

	for (const Case &c : cases)
	{
		// Names the row in any failure message, since all rows share the same assertions.
		SCOPED_TRACE(std::string(c.op) + "(" + c.a + ", " + c.b + ")");
		Keys		a = keys_of_letters(c.a);
		Keys		b = keys_of_letters(c.b);
		List	   *la = build<F>(a);
		List	   *lb = build<F>(b);
		List	   *result;
		std::string op = c.op;

		if (op == "union")
			result = F::union_(la, lb);
		else if (op == "difference")
			result = F::difference(la, lb);
		else if (op == "concat_unique")
			result = F::concat_unique(la, lb);
		else
		{
			// Leaving the iteration here also matters for result, which has not been assigned on
			// this path.
			if (!F::structural)
				continue;		/* only the structural form exists */
			result = list_intersection(la, lb);
		}
		EXPECT_TRUE(Matches<F>(result, keys_of_letters(c.expected)));
		if (op == "concat_unique")
		{
			// With an empty first list there is no header to extend, so the result cannot be the
			// same list and the identity check is left out.
			if (la != NIL)
			{
				EXPECT_EQ(result, la) << "concat_unique extends its first list in place";
			}
		}
		else
		{
			/* The other operations build new lists and leave both inputs alone. */
			if (result != NIL)
			{
				EXPECT_NE(result, la);
				// A new header alone is not enough: if the result shared cells with the first
				// list, a later in-place change to one would show up in the other.
				EXPECT_NE(result->head, list_head(la));
			}
			EXPECT_TRUE(Matches<F>(la, a));
		}
		// The second list must come through unchanged for each operation, concat_unique included,
		// so its values are copied into new cells and not linked.
		EXPECT_TRUE(Matches<F>(lb, b));
	}
}

/*
 * Random operations on a few lists at once, with values drawn from a small
 * domain so that duplicates are everywhere.
 */
TYPED_TEST(ListFamilyTest, RandomOperationsMatchModel)
{
	using F = TypeParam;
	// The fixed seed makes every run take the same steps, so the step number in a failure message
	// is enough to reach it again. Adding, removing or reordering a draw changes all the steps
	// that follow.
	std::mt19937 rng(20240611);
	auto		rand_key = [&] { return (int) (rng() % 6); };
	auto		rand_keys = [&] {
		// Zero to five keys, so an empty second operand also comes up.
		Keys		k(rng() % 6);

		for (int &x : k)
			x = rand_key();
		return k;
	};

	constexpr int kLists = 3;
	List	   *lists[kLists] = {NIL, NIL, NIL};
	Keys		models[kLists];

	for (int step = 0; step < 6000; step++)
	{
		int			i = (int) (rng() % kLists);
		// List and model are held by reference, so assignments in the cases below update the
		// arrays. Each case must apply the same change to both, or the check at the end of the
		// step fails.
		List	   *&l = lists[i];
		Keys	   &m = models[i];
		// Values 0 to 13 have cases of their own; 14 and 15 fall to the default, which only reads.
		int			op = (int) (rng() % 16);
		int			k = rand_key();

		SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
		switch (op)
		{
			case 0:
				l = F::append(l, F::make(k));
				m.push_back(k);
				break;
			case 1:
				l = F::cons(F::make(k), l);
				m.insert(m.begin(), k);
				break;
			case 2:
				// An empty list is passed over: there is no cell to append after, and the modulo
				// by the model's size would divide by zero.
				if (l != NIL)
				{
					int			pos = (int) (rng() % m.size());
					ListElement *prev = l->head;

					for (int n = 0; n < pos; n++)
						prev = prev->next;
					ListElement *cell = F::append_cell(l, prev, F::make(k));

					ASSERT_EQ(prev->next, cell);
					// The new value lands just behind position pos: with {4, 5} and pos 0, key 1
					// gives {4, 1, 5}. When pos is the last position, the new cell must also
					// become the tail, which the check after the switch verifies.
					m.insert(m.begin() + pos + 1, k);
				}
				break;
			case 3:
				{
					// Only the first match goes: deleting 1 from {1, 2, 1} leaves {2, 1}. A key
					// that is absent leaves both list and model as they were.
					l = F::del(l, F::make(k));
					auto		it = std::find(m.begin(), m.end(), k);

					if (it != m.end())
						m.erase(it);
				}
				break;
			case 4:
				l = list_delete_first(l);
				if (!m.empty())
					m.erase(m.begin());
				break;
			case 5:
				if (l != NIL)
				{
					int			pos = (int) (rng() % m.size());
					// The cells are singly linked, so the caller has to supply the predecessor. It
					// stays null when the head itself is deleted, and otherwise trails the cell by
					// one.
					ListElement *prev = nullptr;
					ListElement *cell = l->head;

					for (int n = 0; n < pos; n++)
						prev = cell, cell = cell->next;
					l = list_delete_cell(l, cell, prev);
					m.erase(m.begin() + pos);
				}
				break;
			case 6:
				{
					// Draws lengths from -2 to 7, so negative, zero and overlong requests all
					// occur. The model clamps them: -2 empties the list, and 7 on a list of three
					// changes nothing.
					int			n = (int) (rng() % 10) - 2;

					l = list_truncate(l, n);
					m.resize(std::clamp(n, 0, (int) m.size()));
				}
				break;
			case 7:
				l = F::append_unique(l, F::make(k));
				if (!has(m, k))
					m.push_back(k);
				break;
			case 8:
				{
					Keys		other = rand_keys();

					// The second list is built for this call alone, so none of the lists kept in
					// the array is involved in the in-place change.
					l = F::concat_unique(l, build<F>(other));
					m = model_union(m, other);
				}
				break;
			case 9:
			case 10:
			case 11:
				{
					// The index may equal i, in which case both operands are the same list. Union
					// then gives the list back with its duplicates and difference gives NIL.
					int			j = (int) (rng() % kLists);
					List	   *result;
					Keys		expected;

					// Only the structural family has an intersection, so op 11 does a second
					// difference in the other three.
					if (op == 9)
					{
						result = F::union_(l, lists[j]);
						expected = model_union(m, models[j]);
					}
					else if (op == 10 || !F::structural)
					{
						result = F::difference(l, lists[j]);
						expected = model_filter(m, models[j], false);
					}
					else
					{
						result = list_intersection(l, lists[j]);
						expected = model_filter(m, models[j], true);
					}
					ASSERT_TRUE(Matches<F>(result, expected));
					// Both inputs are checked again after the result, because these operations
					// must not alter either of them.
					ASSERT_TRUE(Matches<F>(l, m));
					ASSERT_TRUE(Matches<F>(lists[j], models[j]));
					// Half of the time the result replaces the list, so later steps also work on
					// lists made by these operations. This relies on the result having cells of
					// its own; otherwise in-place steps could change another list behind its
					// model's back.
					if (rng() % 2)
					{
						l = result;
						m = expected;
					}
				}
				break;
			case 12:
				{
					int			n = (int) (rng() % 9) - 2;
					List	   *copy = list_copy_tail(l, n);
					// The start is clamped to the model's bounds: on four values, -2 copies
					// everything, 3 copies the last one, and 6 gives an empty tail, expected as
					// NIL.
					Keys		expected(m.begin() + std::clamp(n, 0, (int) m.size()), m.end());

					ASSERT_TRUE(Matches<F>(copy, expected));
					ASSERT_TRUE(Matches<F>(l, m));
					// Carrying on with the copy subjects it to all later operations, which would
					// reveal a wrong tail or length in it.
					l = list_copy(l);
				}
				break;
			case 13:
				{
					Keys		other = rand_keys();

					// Concatenation links the second list's cells into the first, so the operand
					// must be a fresh list. Passing one of the kept lists would leave two entries
					// sharing cells, and passing l itself raises an error.
					l = list_concat(l, build<F>(other));
					m.insert(m.end(), other.begin(), other.end());
				}
				break;
			default:
				/* membership and positional reads */
				for (int key = 0; key < 6; key++)
					ASSERT_EQ(F::member(l, F::make(key)), has(m, key)) << "key " << key;
				for (int n = 0; n < (int) m.size(); n++)
					ASSERT_EQ(F::key_of(F::nth(l, n)), m[n]) << "position " << n;
				break;
		}
		// Checking the list touched in this step is enough, as the other lists are meant to be
		// read at most.
		ASSERT_TRUE(Matches<F>(l, m));
		/* Keep the lists short enough that every operation stays cheap. */
		if (m.size() > 12)
		{
			l = list_truncate(l, 4);
			m.resize(4);
		}
	}
}

class ListTest : public ContextTest
{
};

List *
int_list(std::initializer_list<int> values)
{
	// Stores the numbers as given, without the shift that IntFamily::make applies. int_list({1,
	// 2}) therefore matches the keys {4, 5}.
	List	   *l = NIL;

	for (int v : values)
		l = lappend_int(l, v);
	return l;
}

/*
 * Every operation that turns NIL into a one-cell list: the list has the
 * kind's tag and the value, and its header and cell are chunks of the
 * current context, which is then no longer empty (the list is built with
 * the context read once).
 */
TEST_F(ListTest, OneCellListsAreChunksOfTheCurrentContext)
{
	// Static storage lets the lambdas below use the address without capturing it, and the check
	// after the call can compare against the same address.
	static int	target;
	const struct
	{
		const char *op;
		std::function<List *()> make;
		NodeTag		tag;
	}			cases[] = {
		{"lappend", [] { return lappend(NIL, &target); }, T_List},
		{"lcons", [] { return lcons(&target, NIL); }, T_List},
		{"lappend_int", [] { return lappend_int(NIL, -7); }, T_IntList},
		{"lcons_int", [] { return lcons_int(-7, NIL); }, T_IntList},
		{"lappend_oid", [] { return lappend_oid(NIL, 4000000000u); }, T_OidList},
		{"lcons_oid", [] { return lcons_oid(4000000000u, NIL); }, T_OidList},
	};
	for (const auto &c : cases)
	{
		// A separate context for each row ensures that whatever is found in it was allocated by
		// that one call.
		MemoryContext set = AllocSetContextCreate(context_, "one cell", ALLOCSET_SMALL_SIZES);
		MemoryContext outer = SwitchToMemoryContext(set);
		List	   *l = c.make();

		// Switching back comes before the first assertion, since a failing ASSERT leaves the test
		// at once and would otherwise keep this context current. It also has to come before the
		// context is deleted.
		SwitchToMemoryContext(outer);
		ASSERT_NE(l, NIL) << c.op;
		EXPECT_EQ(l->type, c.tag) << c.op;
		EXPECT_EQ(l->length, 1) << c.op;
		ASSERT_NE(l->head, nullptr) << c.op;
		EXPECT_EQ(l->head, l->tail) << c.op;
		EXPECT_EQ(l->head->next, nullptr) << c.op;
		if (c.tag == T_List)
			EXPECT_EQ(lfirst(l->head), &target) << c.op;
		else if (c.tag == T_IntList)
			EXPECT_EQ(lfirst_int(l->head), -7) << c.op;
		else
			EXPECT_EQ(lfirst_oid(l->head), 4000000000u) << c.op;
		// Header and cell are looked up separately, so an allocation of either one in another
		// context is noticed.
		EXPECT_EQ(GetMemoryChunkContext(l), set) << c.op;
		EXPECT_EQ(GetMemoryChunkContext(l->head), set) << c.op;
		EXPECT_FALSE(MemoryContextIsEmpty(set)) << c.op;
		MemoryContextDelete(set);
	}
}

TEST_F(ListTest, ConcatLinksCellsAndRefusesSelf)
{
	List	   *x = int_list({1, 2});
	List	   *y = int_list({3});

	EXPECT_EQ(list_concat(NIL, x), x) << "the second list itself, not a copy";
	EXPECT_EQ(list_concat(x, NIL), x);

	// Noted before the call, so the join can be shown to have reused this very cell.
	ListElement *y_head = y->head;
	List	   *joined = list_concat(x, y);

	EXPECT_EQ(joined, x);
	EXPECT_EQ(x->head->next->next, y_head) << "cells are linked, not copied";
	// Appending after the join shows that the tail moved to the cell from y. Had it stayed on the
	// cell holding 2, the new cell would have replaced the link to 3.
	joined = lappend_int(joined, 4);
	EXPECT_TRUE(Matches<IntFamily>(joined, {4, 5, 6, 7}));

	// Linking a list's tail to its own head would close the chain into a ring. The error has to
	// come before any field is changed, which the last check of this test confirms.
	auto		err = catch_error([&] { list_concat(x, x); });

	ASSERT_TRUE(err.raised);
	EXPECT_EQ(err.message, "cannot list_concat() a list to itself");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INTERNAL_ERROR);
	EXPECT_TRUE(Matches<IntFamily>(x, {4, 5, 6, 7})) << "a refused concat changes nothing";
}

TEST_F(ListTest, TruncateAndCopyTailBounds)
{
	struct Case
	{
		int			n;
		Keys		truncated;
		Keys		tail_copy;
	};
	// Each row applies n to a list of four cells. Truncation keeps the first n and the tail copy
	// skips the first n, so together they make up the whole list, with n below 0 treated as 0 and
	// n above 4 as 4.
	const Case cases[] = {
		{-5, {}, {0, 1, 2, 3}},
		{-1, {}, {0, 1, 2, 3}},
		{0, {}, {0, 1, 2, 3}},
		{1, {0}, {1, 2, 3}},
		{3, {0, 1, 2}, {3}},
		{4, {0, 1, 2, 3}, {}},
		{9, {0, 1, 2, 3}, {}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE("n = " + std::to_string(c.n));
		List	   *l = build<IntFamily>({0, 1, 2, 3});

		// The copy is taken first because truncation below changes the list in place.
		EXPECT_TRUE(Matches<IntFamily>(list_copy_tail(l, c.n), c.tail_copy));
		EXPECT_TRUE(Matches<IntFamily>(l, {0, 1, 2, 3})) << "copy_tail leaves its input";

		List	   *t = list_truncate(l, c.n);

		EXPECT_TRUE(Matches<IntFamily>(t, c.truncated));
		if (c.n >= 4)
		{
			EXPECT_EQ(t, l) << "truncating to the length or more returns the same list";
		}
	}
}

TEST_F(ListTest, DeletingTailMovesTailToPredecessor)
{
	List	   *l = int_list({1, 2, 3});
	// Kept so that the test can follow this cell from middle to tail and then back to an inner
	// position.
	ListElement *middle = l->head->next;

	l = list_delete_int(l, 3);
	EXPECT_EQ(l->tail, middle);
	l = lappend_int(l, 9);
	EXPECT_EQ(middle->next, l->tail) << "appending links behind the new tail";
	// The additions spell out the shift between stored values and IntFamily keys: 1, 2 and 9 are
	// read back as 4, 5 and 12.
	EXPECT_TRUE(Matches<IntFamily>(l, {1 + 3, 2 + 3, 9 + 3}));

	/* No match: the same list comes back unchanged. */
	EXPECT_EQ(list_delete_int(l, 42), l);
	EXPECT_EQ(list_length(l), 3);

	/* The last cell going takes the header with it. */
	List	   *one = int_list({5});

	EXPECT_EQ(list_delete_int(one, 5), NIL);
	EXPECT_EQ(list_delete_first(NIL), NIL);
}

TEST_F(ListTest, MemberAndDeleteCompareNodesByStructure)
{
	List	   *node = int_list({1, 2});
	// The copy holds the same integers at another address, which is what separates the structural
	// operations from those by address.
	List	   *copy = list_copy(node);
	List	   *l = lappend(NIL, node);

	EXPECT_TRUE(list_member(l, copy));
	EXPECT_FALSE(list_member_ptr(l, copy));
	EXPECT_TRUE(list_member_ptr(l, node));

	// The deletion by address has to run first: it finds no match and leaves the list whole for
	// the structural deletion, which then removes the only cell and returns NIL.
	EXPECT_EQ(list_delete_ptr(l, copy), l) << "a different address is not the same pointer";
	EXPECT_EQ(list_delete(l, copy), NIL) << "a structurally equal node is the same value";
}

TEST_F(ListTest, CopyIsIndependentOfOriginal)
{
	List	   *l = int_list({1, 2, 3});
	List	   *copy = list_copy(l);

	EXPECT_NE(copy, l);
	// The two chains are walked in step, and the loop tests only the original's cell, so it
	// depends on the copy being at least as long.
	for (ListElement *a = l->head, *b = copy->head; a; a = a->next, b = b->next)
		EXPECT_NE(a, b);
	// One list grows at the end and the other shrinks at the front, so a shared cell or header
	// would disturb at least one of the two expected results.
	l = lappend_int(l, 4);
	copy = list_delete_first(copy);
	EXPECT_TRUE(Matches<IntFamily>(l, {4, 5, 6, 7}));
	EXPECT_TRUE(Matches<IntFamily>(copy, {5, 6}));
	EXPECT_EQ(list_copy(NIL), NIL);
	// An identifier list must stay one when copied, not fall back to the pointer or integer kind.
	EXPECT_EQ(nodeTag(list_copy(lappend_oid(NIL, 7))), T_OidList);
}

TEST_F(ListTest, FreeAcceptsEmptyAndNullValues)
{
	list_free(NIL);
	list_free_deep(NIL);

	// The three cells hold a plain allocation, a null pointer and a string, so the deep free must
	// pass over the null one and release the other two. After it the list itself is gone and l
	// must not be used.
	List	   *l = lappend(NIL, palloc(16));

	l = lappend(l, nullptr);
	l = lappend(l, pstrdup("owned"));
	EXPECT_EQ(list_length(l), 3);
	list_free_deep(l);			/* ASan build: every value and cell freed once */
}

/* equal() on lists: tags first, then lengths, then cells in order. */
TEST_F(ListTest, EqualComparesListsCellByCell)
{
	List	   *nested1 = lappend(lappend(NIL, int_list({1})), int_list({2, 3}));
	List	   *nested2 = lappend(lappend(NIL, int_list({1})), int_list({2, 3}));
	// Differs from the first list only in the order of the inner values, so it comes out unequal
	// only if the comparison descends into nested lists and respects order.
	List	   *nested3 = lappend(lappend(NIL, int_list({1})), int_list({3, 2}));
	List	   *oids = lappend_oid(lappend_oid(NIL, 2), 3);
	struct Case
	{
		const void *a;
		const void *b;
		bool		expected;
	};
	const Case cases[] = {
		{nullptr, nullptr, true},
		{nested1, nullptr, false},
		{nested1, nested2, true},
		{nested1, nested3, false},
		{int_list({2, 3}), oids, false},	/* same values, different kinds */
		{int_list({2, 3}), int_list({2}), false},
		{int_list({2, 3}), int_list({2, 3}), true},
		{oids, lappend_oid(lappend_oid(NIL, 2), 3), true},
		{lappend(NIL, nullptr), lappend(NIL, nullptr), true},
		{lappend(NIL, nullptr), lappend(NIL, int_list({1})), false},
	};

	for (size_t i = 0; i < lengthof(cases); i++)
	{
		EXPECT_EQ(equal(cases[i].a, cases[i].b), cases[i].expected) << "case " << i;
		// Running each pair the other way round checks that the result does not depend on which
		// side is null, shorter or of another kind.
		EXPECT_EQ(equal(cases[i].b, cases[i].a), cases[i].expected) << "case " << i << " reversed";
	}

	/* A kind without a comparer is a programming error, not "unequal". */
	Node		a{T_AllocSetContext};
	// A second node with the same tag as the first, so a difference in tags cannot settle the
	// comparison before the kind is looked up.
	Node		b{T_AllocSetContext};
	auto		err = catch_error([&] { equal(&a, &b); });

	ASSERT_TRUE(err.raised);
	EXPECT_EQ(err.message, "unrecognized node type: 601");
}

}								/* namespace */
