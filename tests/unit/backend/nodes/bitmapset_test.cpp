/*
 * bitmapset_test.cpp
 *	  Bitmapsets checked against std::set<int>.
 *
 * The random test keeps a few sets side by side with their models and
 * applies every operation, with members clustered around the word
 * boundaries (31/32/33, 63/64/65, ...).  Empty sets are deliberately held in
 * both forms, null and all-zero words, and non-empty sets sometimes carry
 * extra trailing zero words, since every routine must treat those alike.
 * Besides the members, it checks the word counts each routine is documented
 * to produce and which routines may return null.
 */
#include "vq_test.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "access/hash.h"
#include "nodes/bitmapset.h"

namespace
{

using Members = std::set<int>;

class BitmapsetTest : public ContextTest
{
};

/* A set holding exactly `members`, with `words` words (at least enough). */
Bitmapset *
make_set(const Members &members, int words = 0)
{
	int			needed = members.empty() ? 1 : *members.rbegin() / 32 + 1;

	words = std::max(words, needed);

	Bitmapset  *a = (Bitmapset *) palloc0(sizeof(int32) + words * sizeof(bitmapword));

	a->word_count = words;
	for (int m : members)
		a->words[m / 32] |= (bitmapword) 1 << (m % 32);
	return a;
}

/* Read the members straight from the words, independently of the routines. */
Members
members_of(const Bitmapset *a)
{
	Members		m;

	if (a == nullptr)
		return m;
	for (int w = 0; w < a->word_count; w++)
		for (int bit = 0; bit < 32; bit++)
			if (a->words[w] & ((bitmapword) 1 << bit))
				m.insert(w * 32 + bit);
	return m;
}

int
words_of(const Bitmapset *a)
{
	return a ? a->word_count : 0;
}

Members
set_union(const Members &a, const Members &b)
{
	Members		r;

	std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::inserter(r, r.end()));
	return r;
}

Members
set_intersection(const Members &a, const Members &b)
{
	Members		r;

	std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(r, r.end()));
	return r;
}

Members
set_difference(const Members &a, const Members &b)
{
	Members		r;

	std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(r, r.end()));
	return r;
}

BitmapsetComparison
model_compare(const Members &a, const Members &b)
{
	bool		a_in_b = std::includes(b.begin(), b.end(), a.begin(), a.end());
	bool		b_in_a = std::includes(a.begin(), a.end(), b.begin(), b.end());

	if (a_in_b && b_in_a)
		return BMS_EQUAL;
	if (a_in_b)
		return BMS_SUBSET1;
	if (b_in_a)
		return BMS_SUBSET2;
	return BMS_DIFFERENT;
}

/* Members near word boundaries most of the time, anything up to 160 otherwise. */
int
random_member(std::mt19937 &rng)
{
	static const int boundaries[] = {0, 1, 30, 31, 32, 33, 63, 64, 65, 95, 96, 97, 127, 128, 129};

	if (rng() % 4 != 0)
		return boundaries[rng() % lengthof(boundaries)];
	return (int) (rng() % 161);
}

TEST_F(BitmapsetTest, RandomOperationsMatchStdSet)
{
	std::mt19937 rng(424242);
	constexpr int kSets = 4;
	Bitmapset  *sets[kSets] = {};
	Members		models[kSets];

	for (int step = 0; step < 20000; step++)
	{
		int			i = (int) (rng() % kSets);
		int			j = (int) (rng() % kSets);
		Bitmapset *&a = sets[i];
		Members    &ma = models[i];
		const Bitmapset *b = sets[j];
		const Members mb = models[j];
		int			wa = words_of(a);
		int			wb = words_of(b);
		int			x = random_member(rng);
		int			op = (int) (rng() % 15);

		SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
		switch (op)
		{
			case 0:
			case 1:
				{
					Bitmapset  *old = a;

					a = bms_add_member(a, x);
					ma.insert(x);
					ASSERT_EQ(words_of(a), std::max(wa, x / 32 + 1));
					if (old != nullptr && x / 32 < wa)
					{
						ASSERT_EQ(a, old) << "a member inside the words is set in place";
					}
				}
				break;
			case 2:
				a = bms_del_member(a, x);
				ma.erase(x);
				ASSERT_EQ(words_of(a), wa) << "deleting never shrinks or frees";
				break;
			case 3:
				if (i != j)
				{
					a = bms_add_members(a, b);
					ma = set_union(ma, mb);
					ASSERT_EQ(words_of(a), std::max(wa, wb));
				}
				break;
			case 4:
				if (i != j)
				{
					a = bms_int_members(a, b);
					ma = set_intersection(ma, mb);
					ASSERT_EQ(words_of(a), (wa == 0 || wb == 0) ? 0 : wa)
						<< "null when either input is null, else a's word count";
				}
				break;
			case 5:
				if (i != j)
				{
					Bitmapset  *old = a;

					a = bms_del_members(a, b);
					ma = set_difference(ma, mb);
					ASSERT_EQ(a, old);
					ASSERT_EQ(words_of(a), wa);
				}
				break;
			case 6:
				if (i != j)
				{
					a = bms_join(a, bms_copy(b));
					ma = set_union(ma, mb);
					ASSERT_EQ(words_of(a), std::max(wa, wb));
				}
				break;
			case 7:
				{
					int			first = bms_first_member(a);

					if (ma.empty())
						ASSERT_EQ(first, -1);
					else
					{
						ASSERT_EQ(first, *ma.begin());
						ma.erase(ma.begin());
					}
					ASSERT_EQ(words_of(a), wa);
				}
				break;
			case 8:
			case 9:
				{
					/* New sets: inputs untouched, documented word counts. */
					Bitmapset  *u = bms_union(a, b);
					Bitmapset  *n = bms_intersect(a, b);
					Bitmapset  *d = bms_difference(a, b);
					Bitmapset  *c = bms_copy(a);

					ASSERT_EQ(members_of(u), set_union(ma, mb));
					ASSERT_EQ(words_of(u), std::max(wa, wb));
					ASSERT_EQ(members_of(n), set_intersection(ma, mb));
					ASSERT_EQ(words_of(n), (wa == 0 || wb == 0) ? 0 : std::min(wa, wb));
					ASSERT_EQ(members_of(d), set_difference(ma, mb));
					ASSERT_EQ(words_of(d), wa);
					ASSERT_EQ(members_of(c), ma);
					ASSERT_EQ(words_of(c), wa);
					for (Bitmapset *r : {u, n, d, c})
					{
						if (r != nullptr)
						{
							ASSERT_TRUE(r != a && r != b) << "a new set, not an input";
						}
					}
					ASSERT_EQ(members_of(a), ma);
					ASSERT_EQ(members_of(b), mb);
					ASSERT_EQ(words_of(a), wa);
					ASSERT_EQ(words_of(b), wb);
					if (op == 9)
					{
						bms_free(a);
						a = u;
						ma = set_union(ma, mb);
					}
				}
				break;
			case 10:
				/* Change the representation, not the value. */
				if (ma.empty())
				{
					bms_free(a);
					a = (rng() % 2) ? nullptr : make_set({}, (int) (rng() % 4) + 1);
				}
				else
				{
					Bitmapset  *padded = make_set(ma, words_of(a) + (int) (rng() % 3));

					bms_free(a);
					a = padded;
				}
				break;
			default:
				{
					/* Every test, between a and b and on a alone. */
					ASSERT_EQ(bms_overlap(a, b), !set_intersection(ma, mb).empty());
					ASSERT_EQ(bms_equal(a, b), ma == mb);
					ASSERT_EQ(bms_is_subset(a, b),
							  std::includes(mb.begin(), mb.end(), ma.begin(), ma.end()));
					ASSERT_EQ(bms_subset_compare(a, b), model_compare(ma, mb));
					ASSERT_EQ(bms_nonempty_difference(a, b), !set_difference(ma, mb).empty());
					ASSERT_EQ(bms_is_empty(a), ma.empty());
					ASSERT_EQ(bms_num_members(a), (int) ma.size());
					ASSERT_EQ(bms_membership(a),
							  ma.empty() ? BMS_EMPTY_SET : ma.size() == 1 ? BMS_SINGLETON : BMS_MULTIPLE);
					if (ma == mb)
					{
						ASSERT_EQ(bms_hash_value(a), bms_hash_value(b));
					}
					for (int probe : {x, x + 1, 0, 200, 1000})
						ASSERT_EQ(bms_is_member(probe, a), ma.count(probe) == 1) << probe;

					int			singleton = -1;
					auto		err = catch_error([&] { singleton = bms_singleton_member(a); });

					if (ma.size() == 1)
					{
						ASSERT_FALSE(err.raised);
						ASSERT_EQ(singleton, *ma.begin());
					}
					else
					{
						ASSERT_TRUE(err.raised);
						ASSERT_EQ(err.message,
								  ma.empty() ? "bitmapset is empty" : "bitmapset has multiple members");
					}
				}
				break;
		}
		ASSERT_EQ(members_of(a), ma);
		if (a != nullptr)
		{
			ASSERT_GE(a->word_count, 1);
		}
	}
}

TEST_F(BitmapsetTest, SingletonAndGrowthShapes)
{
	struct Case
	{
		int			x;
		int			words;
	};
	const Case cases[] = {{0, 1}, {31, 1}, {32, 2}, {63, 2}, {64, 3}, {65, 3}};

	for (const Case &c : cases)
	{
		Bitmapset  *s = bms_make_singleton(c.x);

		EXPECT_EQ(s->word_count, c.words) << c.x;
		EXPECT_EQ(members_of(s), Members{c.x});
		EXPECT_EQ(bms_singleton_member(s), c.x);
	}
	Bitmapset  *zero = bms_make_singleton(0);

	EXPECT_EQ(zero->words[0], 1u);
	Bitmapset  *s32 = bms_make_singleton(32);

	EXPECT_EQ(s32->words[0], 0u);
	EXPECT_EQ(s32->words[1], 1u);

	/* Growing beyond the words makes a new, longer set holding the old members. */
	Bitmapset  *a = make_set({1, 5});
	Bitmapset  *grown = bms_add_member(a, 40);

	EXPECT_NE(grown, a);
	EXPECT_EQ(grown->word_count, 2);
	EXPECT_EQ(members_of(grown), (Members{1, 5, 40}));
}

/* The empty set in its two forms, and sets that differ only in trailing zeros. */
TEST_F(BitmapsetTest, EmptyAndPaddedFormsBehaveAlike)
{
	Bitmapset  *all_zero = bms_intersect(make_set({1}), make_set({2}));

	ASSERT_NE(all_zero, nullptr);
	EXPECT_EQ(all_zero->word_count, 1);
	EXPECT_TRUE(bms_is_empty(all_zero));
	EXPECT_TRUE(bms_equal(all_zero, nullptr));
	EXPECT_TRUE(bms_equal(nullptr, all_zero));
	EXPECT_EQ(bms_num_members(all_zero), 0);
	EXPECT_EQ(bms_membership(all_zero), BMS_EMPTY_SET);
	EXPECT_EQ(bms_subset_compare(nullptr, all_zero), BMS_EQUAL);
	EXPECT_EQ(bms_subset_compare(all_zero, nullptr), BMS_EQUAL);
	EXPECT_EQ(bms_hash_value(all_zero), 0u);
	EXPECT_EQ(bms_hash_value(nullptr), 0u);

	Bitmapset  *one_word = make_set({1});
	Bitmapset  *two_words = bms_del_member(bms_add_member(make_set({1}), 40), 40);

	EXPECT_EQ(two_words->word_count, 2);
	EXPECT_TRUE(bms_equal(one_word, two_words));
	EXPECT_TRUE(bms_equal(two_words, one_word));
	EXPECT_EQ(bms_subset_compare(one_word, two_words), BMS_EQUAL);
	EXPECT_EQ(bms_hash_value(one_word), bms_hash_value(two_words));

	/* bms_first_member empties the set but leaves it allocated. */
	Bitmapset  *s = make_set({3, 35});

	EXPECT_EQ(bms_first_member(s), 3);
	EXPECT_EQ(bms_first_member(s), 35);
	EXPECT_EQ(bms_first_member(s), -1);
	EXPECT_EQ(s->word_count, 2);
	EXPECT_TRUE(bms_is_empty(s));
	EXPECT_EQ(bms_first_member(nullptr), -1);
}

TEST_F(BitmapsetTest, SubsetCompareCases)
{
	struct Case
	{
		Members		a;
		Members		b;
		BitmapsetComparison expected;
	};
	const Case cases[] = {
		{{1}, {1, 2}, BMS_SUBSET1},
		{{1, 2}, {1}, BMS_SUBSET2},
		{{1}, {2}, BMS_DIFFERENT},
		{{1}, {1}, BMS_EQUAL},
		{{1}, {1, 70}, BMS_SUBSET1},	/* decided by b's extra word */
		{{1, 70}, {1}, BMS_SUBSET2},	/* decided by a's extra word */
		{{2, 70}, {1}, BMS_DIFFERENT},
		{{1}, {2, 70}, BMS_DIFFERENT},
		{{}, {5}, BMS_SUBSET1},
	};

	for (const Case &c : cases)
	{
		EXPECT_EQ(bms_subset_compare(make_set(c.a), make_set(c.b)), c.expected);
		if (c.a.empty())
		{
			EXPECT_EQ(bms_subset_compare(nullptr, make_set(c.b)), c.expected);
		}
	}
}

TEST_F(BitmapsetTest, ConsumingOperations)
{
	/* bms_join keeps the longer set and frees the other. */
	Bitmapset  *small = make_set({1});
	Bitmapset  *large = make_set({33});

	EXPECT_EQ(bms_join(small, large), large);
	EXPECT_EQ(members_of(large), (Members{1, 33}));
	Bitmapset  *tie_a = make_set({1});
	Bitmapset  *tie_b = make_set({2});

	EXPECT_EQ(bms_join(tie_a, tie_b), tie_a);
	EXPECT_EQ(bms_join(nullptr, nullptr), nullptr);

	/* bms_int_members with null frees and returns null; bms_del_members returns a. */
	EXPECT_EQ(bms_int_members(make_set({1, 2}), nullptr), nullptr);
	Bitmapset  *a = make_set({1, 2});

	EXPECT_EQ(bms_del_members(a, nullptr), a);
	EXPECT_EQ(members_of(a), (Members{1, 2}));

	/* bms_add_members: a shorter a is replaced by a copy of b. */
	Bitmapset  *shorter = make_set({1});
	Bitmapset  *longer = make_set({64});
	Bitmapset  *sum = bms_add_members(shorter, longer);

	EXPECT_NE(sum, shorter);
	EXPECT_NE(sum, longer);
	EXPECT_EQ(members_of(sum), (Members{1, 64}));
	EXPECT_EQ(members_of(longer), Members{64});
}

TEST_F(BitmapsetTest, DocumentedErrors)
{
	Bitmapset  *one = make_set({1});
	struct Case
	{
		const char *what;
		std::function<void()> call;
		const char *message;
	};
	const Case cases[] = {
		{"make_singleton(-1)", [] { bms_make_singleton(-1); }, "negative bitmapset member not allowed"},
		{"is_member(-1, null)", [] { bms_is_member(-1, nullptr); }, "negative bitmapset member not allowed"},
		{"is_member(-1, set)", [&] { bms_is_member(-1, one); }, "negative bitmapset member not allowed"},
		{"add_member(null, -3)", [] { bms_add_member(nullptr, -3); }, "negative bitmapset member not allowed"},
		{"add_member(set, INT_MIN)", [&] { one = bms_add_member(one, INT_MIN); }, "negative bitmapset member not allowed"},
		{"del_member(set, -1)", [&] { one = bms_del_member(one, -1); }, "negative bitmapset member not allowed"},
		{"del_member(null, -1)", [] { bms_del_member(nullptr, -1); }, "negative bitmapset member not allowed"},
		{"singleton_member(null)", [] { bms_singleton_member(nullptr); }, "bitmapset is empty"},
		{"singleton_member(all-zero)", [] { bms_singleton_member(make_set({}, 3)); }, "bitmapset is empty"},
		{"singleton_member({1, 70})", [] { bms_singleton_member(make_set({1, 70})); }, "bitmapset has multiple members"},
		{"singleton_member({1, 2})", [] { bms_singleton_member(make_set({1, 2})); }, "bitmapset has multiple members"},
	};

	for (const Case &c : cases)
	{
		auto		err = catch_error(c.call);

		ASSERT_TRUE(err.raised) << c.what;
		EXPECT_EQ(err.message, c.message) << c.what;
		EXPECT_EQ(err.sqlerrcode, ERRCODE_INTERNAL_ERROR) << c.what;
	}
	EXPECT_EQ(members_of(one), Members{1}) << "a refused member leaves the set unchanged";
	EXPECT_EQ(one->word_count, 1);
	EXPECT_FALSE(bms_is_member(100, one)) << "beyond the words is simply absent";
}

/* The hash covers the words up to the last non-zero one, in memory order. */
TEST_F(BitmapsetTest, HashValue)
{
	const unsigned char word_one[4] = {1, 0, 0, 0};

	EXPECT_EQ(bms_hash_value(make_set({0}, 3)), hash_any(word_one, 4));

	std::set<uint32> hashes;

	for (int m = 0; m < 256; m++)
		hashes.insert(bms_hash_value(make_set({m})));
	EXPECT_EQ(hashes.size(), 256u) << "singletons should not collide";
}

}								/* namespace */
