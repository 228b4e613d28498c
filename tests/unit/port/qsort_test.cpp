/*
 * qsort_test.cpp
 *	  The sort against std::sort on random, duplicate-heavy, sorted and
 *	  reversed inputs of several element sizes and alignments; the
 *	  comparison counts of sorted input; the pivot choice by array size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "c.h"
#include "port/vq_qsort.h"

namespace
{

/* Elements of `Size` bytes whose key is the first 4 bytes. */
template<size_t Size>
struct Elem
{
	unsigned char bytes[Size];
};

int32
key_of(const void *p)
{
	int32		k;

	memcpy(&k, p, sizeof k);
	return k;
}

int
cmp_key(const void *a, const void *b)
{
	int32		x = key_of(a);
	int32		y = key_of(b);

	return (x > y) - (x < y);
}

int
cmp_key_arg(const void *a, const void *b, void *arg)
{
	/* arg is the direction: 1 ascending, -1 descending. */
	return cmp_key(a, b) * *static_cast<int *>(arg);
}

int
cmp_byte(const void *a, const void *b)
{
	return *static_cast<const unsigned char *>(a) - *static_cast<const unsigned char *>(b);
}

enum class Shape
{
	Random,
	FewDistinct,
	AllEqual,
	Sorted,
	Reversed,
	SawTooth,
};

std::vector<int32>
make_keys(Shape shape, size_t n, std::mt19937 &rng)
{
	std::vector<int32> keys(n);

	for (size_t i = 0; i < n; i++)
	{
		switch (shape)
		{
			case Shape::Random:
				keys[i] = static_cast<int32>(rng());
				break;
			case Shape::FewDistinct:
				keys[i] = static_cast<int32>(rng() % 4);
				break;
			case Shape::AllEqual:
				keys[i] = 7;
				break;
			case Shape::Sorted:
				keys[i] = static_cast<int32>(i / 3);
				break;
			case Shape::Reversed:
				keys[i] = static_cast<int32>(n - i);
				break;
			case Shape::SawTooth:
				keys[i] = static_cast<int32>(i % 17);
				break;
		}
	}
	return keys;
}

/*
 * Sorts elements carrying keys and a distinct payload; the result must be
 * ordered by key and hold exactly the input elements.
 */
template<size_t Size>
void
check_sort(const std::vector<int32> &keys, size_t offset, bool with_arg)
{
	static_assert(Size >= 8);
	size_t		n = keys.size();
	std::vector<unsigned char> storage(n * Size + offset + 8);
	unsigned char *base = storage.data() + offset;
	std::vector<std::pair<int32, uint32>> expected;

	for (size_t i = 0; i < n; i++)
	{
		uint32		payload = static_cast<uint32>(i);

		memcpy(base + i * Size, &keys[i], 4);
		memcpy(base + i * Size + 4, &payload, 4);
		memset(base + i * Size + 8, static_cast<int>(i & 0xFF), Size - 8);
		expected.emplace_back(keys[i], payload);
	}

	if (with_arg)
	{
		int			ascending = 1;

		qsort_arg(base, n, Size, cmp_key_arg, &ascending);
	}
	else
		vq_qsort(base, n, Size, cmp_key);

	std::vector<std::pair<int32, uint32>> got;

	for (size_t i = 0; i < n; i++)
	{
		int32		k;
		uint32		payload;

		memcpy(&k, base + i * Size, 4);
		memcpy(&payload, base + i * Size + 4, 4);
		for (size_t j = 8; j < Size; j++)
			ASSERT_EQ(base[i * Size + j], payload & 0xFF) << "element torn apart";
		got.emplace_back(k, payload);
	}

	for (size_t i = 1; i < n; i++)
		ASSERT_LE(got[i - 1].first, got[i].first) << "out of order at " << i;

	std::sort(expected.begin(), expected.end());
	std::sort(got.begin(), got.end());
	ASSERT_EQ(got, expected) << "elements lost or duplicated";
}

TEST(Qsort, AgreesWithStdSort)
{
	std::mt19937 rng(20240611);
	const Shape shapes[] = {Shape::Random, Shape::FewDistinct, Shape::AllEqual,
		Shape::Sorted, Shape::Reversed, Shape::SawTooth};
	const size_t sizes[] = {0, 1, 2, 6, 7, 8, 40, 41, 100, 1000, 5000};

	for (Shape shape : shapes)
		for (size_t n : sizes)
		{
			SCOPED_TRACE(testing::Message() << "shape " << static_cast<int>(shape) << " n " << n);
			std::vector<int32> keys = make_keys(shape, n, rng);

			check_sort<8>(keys, 0, false);		/* one-word swaps do not apply: 8 bytes */
			check_sort<12>(keys, 0, true);		/* word by word */
			check_sort<11>(keys, 0, false);		/* odd size: byte by byte */
			check_sort<16>(keys, 1, true);		/* unaligned base: byte by byte */
		}
}

TEST(Qsort, FourByteElements)
{
	std::mt19937 rng(7);

	for (size_t n : {5, 50, 3000})
	{
		std::vector<int32> v(n);

		for (auto &x : v)
			x = static_cast<int32>(rng() % 50) - 25;

		std::vector<int32> expected = v;

		std::sort(expected.begin(), expected.end());
		vq_qsort(v.data(), n, sizeof(int32), cmp_key);
		EXPECT_EQ(v, expected);
	}
}

TEST(Qsort, SingleBytesAndArgument)
{
	std::mt19937 rng(11);
	std::vector<unsigned char> v(777);

	for (auto &x : v)
		x = static_cast<unsigned char>(rng());

	std::vector<unsigned char> expected = v;

	std::sort(expected.begin(), expected.end());
	vq_qsort(v.data(), v.size(), 1, cmp_byte);
	EXPECT_EQ(v, expected);

	/* The argument reaches every comparison: here it reverses the order. */
	std::vector<int32> w(300);

	for (auto &x : w)
		x = static_cast<int32>(rng() % 1000);

	std::vector<int32> descending = w;

	std::sort(descending.begin(), descending.end(), std::greater<int32>());

	int			direction = -1;

	qsort_arg(w.data(), w.size(), sizeof(int32), cmp_key_arg, &direction);
	EXPECT_EQ(w, descending);
}

/* A comparison that records the keys it sees. */
std::vector<std::pair<int32, int32>> *seen;

int
cmp_logged(const void *a, const void *b)
{
	seen->emplace_back(key_of(a), key_of(b));
	return cmp_key(a, b);
}

TEST(Qsort, SortedInputCostsOnePass)
{
	std::vector<int32> v(1000);

	for (size_t i = 0; i < v.size(); i++)
		v[i] = static_cast<int32>(i / 2);

	std::vector<int32> before = v;
	std::vector<std::pair<int32, int32>> log;

	seen = &log;
	vq_qsort(v.data(), v.size(), sizeof(int32), cmp_logged);
	EXPECT_EQ(log.size(), 999u);
	EXPECT_EQ(v, before);
}

/*
 * The first comparisons after the sortedness pass show the pivot choice:
 * up to 7 elements the middle one, above 7 a median of first, middle and
 * last, above 40 a median of three medians of three with step n/8.
 */
TEST(Qsort, PivotChoiceBySize)
{
	struct Case
	{
		size_t		n;
		std::vector<std::pair<int32, int32>> median_comparisons;
	};

	/*
	 * Keys are 100 + index, except that the first two are swapped, so the
	 * sortedness pass stops after its first comparison.
	 */
	auto		key = [](size_t i) { return static_cast<int32>(i == 0 ? 101 : i == 1 ? 100 : 100 + i); };
	const Case	cases[] = {
		/* 7: no median; the partition compares against the middle (index 3) */
		{7, {}},
		/* 8: median of indexes 0, 4, 7 */
		{8, {{key(0), key(4)}, {key(4), key(7)}}},
		/* 41: step 5; medians of (0,5,10), (15,20,25), (30,35,40), then of the three */
		{41, {{key(0), key(5)}, {key(5), key(10)},
			  {key(15), key(20)}, {key(20), key(25)},
			  {key(30), key(35)}, {key(35), key(40)},
			  {key(5), key(20)}, {key(20), key(35)}}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "n " << c.n);
		std::vector<int32> v(c.n);

		for (size_t i = 0; i < c.n; i++)
			v[i] = key(i);

		std::vector<std::pair<int32, int32>> log;

		seen = &log;
		vq_qsort(v.data(), v.size(), sizeof(int32), cmp_logged);

		ASSERT_GT(log.size(), 1 + c.median_comparisons.size());
		EXPECT_EQ(log[0], std::make_pair(key(0), key(1)));	/* the sortedness pass */

		std::vector<std::pair<int32, int32>> medians(log.begin() + 1,
													 log.begin() + 1 + c.median_comparisons.size());

		EXPECT_EQ(medians, c.median_comparisons);

		/* The pivot now sits at the front: the partition compares against it. */
		int32		pivot = c.n == 7 ? key(3) : c.n == 8 ? key(4) : key(20);

		EXPECT_EQ(log[1 + c.median_comparisons.size()].second, pivot);

		for (size_t i = 1; i < c.n; i++)
			ASSERT_LT(v[i - 1], v[i]);
	}
}

/*
 * The adversary of McIlroy's "A Killer Adversary for Quicksort" (1999),
 * which assigns values lazily.  The elements are indexes; every value starts
 * as "gas", above all others, and when the sort compares two gas elements
 * the second is frozen to the next solid value.  This breaks the sortedness
 * pass at its first comparison and, in the partition, freezes the pivot
 * below everything still gas, so a plain quicksort of this design peels off
 * a few elements per pass: about 0.08 n^2 comparisons.  The values frozen by
 * the end form an input on which the sort makes the same comparisons again.
 */
class Adversary
{
public:
	explicit Adversary(size_t n) : gas_(static_cast<int32>(n)), val_(n, gas_) {}

	/* Sorts 0 .. n-1 against the adversary; returns the comparisons made. */
	long Run(std::vector<int32> &indexes)
	{
		indexes.resize(val_.size());
		for (size_t i = 0; i < indexes.size(); i++)
			indexes[i] = static_cast<int32>(i);
		current_ = this;
		comparisons_ = 0;
		qsort_arg(indexes.data(), indexes.size(), sizeof(int32), Compare, nullptr);
		return comparisons_;
	}

	/* The input the adversary built: every value frozen, gas last. */
	std::vector<int32> Frozen() const
	{
		std::vector<int32> values = val_;

		for (int32 &v : values)
			if (v == gas_)
				v = nsolid_++;
		return values;
	}

private:
	static inline Adversary *current_;
	static inline long comparisons_;
	const int32 gas_;
	std::vector<int32> val_;
	mutable int32 nsolid_ = 0;

	static int Compare(const void *a, const void *b, void *)
	{
		Adversary *adv = current_;
		int32		x = key_of(a);
		int32		y = key_of(b);

		comparisons_++;
		if (adv->val_[x] == adv->gas_ && adv->val_[y] == adv->gas_)
			adv->val_[y] = adv->nsolid_++;
		return (adv->val_[x] > adv->val_[y]) - (adv->val_[x] < adv->val_[y]);
	}
};

long
count_comparisons(std::vector<int32> &v)
{
	static long count;

	count = 0;
	qsort_arg(v.data(), v.size(), sizeof(int32),
			  [](const void *a, const void *b, void *) { count++; return cmp_key(a, b); }, nullptr);
	return count;
}

/* Every input takes O(n log n) comparisons, the adversary's included. */
TEST(Qsort, AdversarialInputStaysNLogN)
{
	for (size_t n : {size_t(1000), size_t(20000)})
	{
		SCOPED_TRACE(testing::Message() << "n " << n);
		const double bound = 8.0 * static_cast<double>(n) * std::log2(static_cast<double>(n));
		Adversary	adversary(n);
		std::vector<int32> indexes;
		long		live = adversary.Run(indexes);

		EXPECT_LT(static_cast<double>(live), bound);

		/* the frozen input costs the same, and both come out sorted */
		std::vector<int32> frozen = adversary.Frozen();
		std::vector<int32> sorted = frozen;

		EXPECT_EQ(count_comparisons(sorted), live);
		EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
		for (size_t i = 1; i < n; i++)
			ASSERT_LT(frozen[indexes[i - 1]], frozen[indexes[i]]) << i;

		/* wider elements, other swap modes: the same comparisons, still sorted */
		check_sort<12>(frozen, 0, false);
		check_sort<9>(frozen, 1, true);
	}
}

/*
 * Ordinary inputs never reach the depth limit: the comparisons made are
 * exactly those of the quicksort alone.
 */
TEST(Qsort, OrdinaryInputsCostWhatTheQuicksortAloneCosts)
{
	const struct
	{
		Shape		shape;
		long		comparisons;	/* counted with the quicksort alone */
	}			cases[] = {
		{Shape::Random, 1775506},
		{Shape::FewDistinct, 200111},
		{Shape::Reversed, 1976059},
		{Shape::SawTooth, 358960},
	};
	for (const auto &c : cases)
	{
		std::mt19937 rng(77);
		std::vector<int32> v = make_keys(c.shape, 100000, rng);

		EXPECT_EQ(count_comparisons(v), c.comparisons) << static_cast<int>(c.shape);
		EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
	}
}

TEST(Qsort, TextPointerComparison)
{
	const char *words[] = {"pear", "Apple", "apple", "\xE9t\xE9", "", "app"};
	const char *expected[] = {"", "Apple", "app", "apple", "pear", "\xE9t\xE9"};

	vq_qsort(words, lengthof(words), sizeof(char *), vq_qsort_strcmp);
	for (size_t i = 0; i < lengthof(words); i++)
		EXPECT_STREQ(words[i], expected[i]);

	const char *a = "b";
	const char *b = "a";

	EXPECT_EQ(vq_qsort_strcmp(&a, &b), 1);
	EXPECT_EQ(vq_qsort_strcmp(&b, &a), -1);
	EXPECT_EQ(vq_qsort_strcmp(&a, &a), 0);
}

}								/* namespace */
