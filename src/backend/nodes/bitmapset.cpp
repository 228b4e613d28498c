/*
 * bitmapset.cpp
 *	  Sets of small non-negative integers, stored as arrays of 32-bit words.
 *
 * A set never shrinks: operations that drop members leave zero words behind,
 * so every routine compares and tests sets as if the shorter one were padded
 * with zero words.  Counting members and finding the lowest member use two
 * byte-indexed tables instead of bit loops.  Every routine is linear in the
 * word counts and tests stop at the first deciding word.
 */
#include "vortaq.h"

#include <array>

#include "access/hash.h"
#include "nodes/bitmapset.h"
#include "port/vq_bitcount.h"

#define WORDNUM(x) ((x) / BITS_PER_BITMAPWORD)
#define BITNUM(x) ((x) % BITS_PER_BITMAPWORD)

#define BITMAPSET_SIZE(nwords) \
	(offsetof(Bitmapset, words) + (Size) (nwords) * sizeof(bitmapword))

/* The lowest set bit of w alone, and whether w has more than one bit set. */
#define RIGHTMOST_ONE(w) ((bitmapword) ((w) & (~(w) + 1)))
#define HAS_MULTIPLE_ONES(w) ((bitmapword) (w) != RIGHTMOST_ONE(w))

namespace
{

/* Position of the lowest one bit of every byte value. */
constexpr std::array<uint8, 256>
make_rightmost_one_pos()
{
	std::array<uint8, 256> t{};

	for (int b = 1; b < 256; b++)
	{
		int			pos = 0;

		while (!((b >> pos) & 1))
			pos++;
		t[b] = (uint8) pos;
	}
	return t;
}

constexpr std::array<uint8, 256> rightmost_one_pos = make_rightmost_one_pos();

static_assert(rightmost_one_pos[0] == 0 && rightmost_one_pos[1] == 0 &&
			  rightmost_one_pos[0x80] == 7 && rightmost_one_pos[0x0c] == 2);

/* Position of the lowest one bit of a non-zero word. */
int
lowest_bit_position(bitmapword w)
{
	int			result = 0;

	while ((w & 255) == 0)
	{
		w >>= 8;
		result += 8;
	}
	return result + rightmost_one_pos[w & 255];
}

int
word_population(bitmapword w)
{
	int			result = 0;

	while (w != 0)
	{
		result += number_of_ones[w & 255];
		w >>= 8;
	}
	return result;
}

void
check_member(int x)
{
	if (x < 0)
		elog(ERROR, "negative bitmapset member not allowed");
}

/* True when no word from position `from` on is non-zero. */
bool
words_zero_from(const Bitmapset *a, int from)
{
	for (int i = from; i < a->word_count; i++)
	{
		if (a->words[i] != 0)
			return false;
	}
	return true;
}

}								/* namespace */

Bitmapset *
bms_copy(const Bitmapset *a)
{
	if (a == nullptr)
		return nullptr;

	/*
	 * Most sets have one word: copied with the size known here, that is two
	 * moves instead of a call.
	 */
	Size		size = BITMAPSET_SIZE(a->word_count);
	Bitmapset  *result = (Bitmapset *) palloc(size);

	if (a->word_count == 1)
		memcpy(result, a, BITMAPSET_SIZE(1));
	else
		memcpy(result, a, size);
	return result;
}

Bitmapset *
bms_make_singleton(int x)
{
	check_member(x);

	int			wordnum = WORDNUM(x);

	/*
	 * A member of the first word, the common case, gets a set of a size
	 * known here, which palloc0 clears inline.
	 */
	Bitmapset  *result = (Bitmapset *) (wordnum == 0 ? palloc0(BITMAPSET_SIZE(1))
										: palloc0(BITMAPSET_SIZE(wordnum + 1)));

	result->word_count = wordnum + 1;
	result->words[wordnum] = (bitmapword) 1 << BITNUM(x);
	return result;
}

void
bms_free(Bitmapset *a)
{
	if (a)
		pfree(a);
}

/* A copy of the longer set (of b on a tie) with the other's words OR-ed in. */
Bitmapset *
bms_union(const Bitmapset *a, const Bitmapset *b)
{
	if (a == nullptr)
		return bms_copy(b);
	if (b == nullptr)
		return bms_copy(a);

	Bitmapset  *result;
	const Bitmapset *other;

	if (a->word_count > b->word_count)
	{
		result = bms_copy(a);
		other = b;
	}
	else
	{
		result = bms_copy(b);
		other = a;
	}
	for (int i = 0; i < other->word_count; i++)
		result->words[i] |= other->words[i];
	return result;
}

/* A copy of the shorter set (of a on a tie) ANDed with the other. */
Bitmapset *
bms_intersect(const Bitmapset *a, const Bitmapset *b)
{
	if (a == nullptr || b == nullptr)
		return nullptr;

	Bitmapset  *result;
	const Bitmapset *other;

	if (a->word_count <= b->word_count)
	{
		result = bms_copy(a);
		other = b;
	}
	else
	{
		result = bms_copy(b);
		other = a;
	}
	for (int i = 0; i < result->word_count; i++)
		result->words[i] &= other->words[i];
	return result;
}

Bitmapset *
bms_difference(const Bitmapset *a, const Bitmapset *b)
{
	if (a == nullptr)
		return nullptr;
	if (b == nullptr)
		return bms_copy(a);

	Bitmapset  *result = bms_copy(a);
	int			shortlen = Min(a->word_count, b->word_count);

	for (int i = 0; i < shortlen; i++)
		result->words[i] &= ~b->words[i];
	return result;
}

bool
bms_is_member(int x, const Bitmapset *a)
{
	check_member(x);
	if (a == nullptr)
		return false;

	int			wordnum = WORDNUM(x);

	if (wordnum >= a->word_count)
		return false;
	return (a->words[wordnum] & ((bitmapword) 1 << BITNUM(x))) != 0;
}

bool
bms_overlap(const Bitmapset *a, const Bitmapset *b)
{
	if (a == nullptr || b == nullptr)
		return false;

	int			shortlen = Min(a->word_count, b->word_count);

	for (int i = 0; i < shortlen; i++)
	{
		if ((a->words[i] & b->words[i]) != 0)
			return true;
	}
	return false;
}

bool
bms_equal(const Bitmapset *a, const Bitmapset *b)
{
	if (a == nullptr)
		return bms_is_empty(b);
	if (b == nullptr)
		return bms_is_empty(a);

	const Bitmapset *shorter = a->word_count <= b->word_count ? a : b;
	const Bitmapset *longer = shorter == a ? b : a;

	for (int i = 0; i < shorter->word_count; i++)
	{
		if (a->words[i] != b->words[i])
			return false;
	}
	return words_zero_from(longer, shorter->word_count);
}

bool
bms_is_subset(const Bitmapset *a, const Bitmapset *b)
{
	if (a == nullptr)
		return true;
	if (b == nullptr)
		return bms_is_empty(a);

	int			shortlen = Min(a->word_count, b->word_count);

	for (int i = 0; i < shortlen; i++)
	{
		if ((a->words[i] & ~b->words[i]) != 0)
			return false;
	}
	return words_zero_from(a, shortlen);
}

BitmapsetComparison
bms_subset_compare(const Bitmapset *a, const Bitmapset *b)
{
	if (a == nullptr)
		return bms_is_empty(b) ? BMS_EQUAL : BMS_SUBSET1;
	if (b == nullptr)
		return bms_is_empty(a) ? BMS_EQUAL : BMS_SUBSET2;

	/*
	 * Walk the common words with a running verdict: finding bits of a that b
	 * lacks rules out "a is a subset", bits of b that a lacks rule out "b is
	 * a subset"; once both are ruled out the answer is known.
	 */
	BitmapsetComparison result = BMS_EQUAL;
	int			shortlen = Min(a->word_count, b->word_count);

	for (int i = 0; i < shortlen; i++)
	{
		bitmapword aw = a->words[i];
		bitmapword bw = b->words[i];

		if ((aw & ~bw) != 0)
		{
			if (result == BMS_SUBSET1)
				return BMS_DIFFERENT;
			result = BMS_SUBSET2;
		}
		if ((bw & ~aw) != 0)
		{
			if (result == BMS_SUBSET2)
				return BMS_DIFFERENT;
			result = BMS_SUBSET1;
		}
	}
	/* Extra words of the longer set are members the other lacks. */
	if (!words_zero_from(a, shortlen))
		return result == BMS_SUBSET1 ? BMS_DIFFERENT : BMS_SUBSET2;
	if (!words_zero_from(b, shortlen))
		return result == BMS_SUBSET2 ? BMS_DIFFERENT : BMS_SUBSET1;
	return result;
}

bool
bms_nonempty_difference(const Bitmapset *a, const Bitmapset *b)
{
	if (a == nullptr)
		return false;
	if (b == nullptr)
		return !bms_is_empty(a);

	int			shortlen = Min(a->word_count, b->word_count);

	for (int i = 0; i < shortlen; i++)
	{
		if ((a->words[i] & ~b->words[i]) != 0)
			return true;
	}
	return !words_zero_from(a, shortlen);
}

int
bms_singleton_member(const Bitmapset *a)
{
	if (a == nullptr)
		elog(ERROR, "bitmapset is empty");

	int			result = -1;

	for (int i = 0; i < a->word_count; i++)
	{
		bitmapword w = a->words[i];

		if (w == 0)
			continue;
		if (result >= 0 || HAS_MULTIPLE_ONES(w))
			elog(ERROR, "bitmapset has multiple members");
		result = i * BITS_PER_BITMAPWORD + lowest_bit_position(w);
	}
	if (result < 0)
		elog(ERROR, "bitmapset is empty");
	return result;
}

int
bms_num_members(const Bitmapset *a)
{
	if (a == nullptr)
		return 0;

	int			result = 0;

	for (int i = 0; i < a->word_count; i++)
		result += word_population(a->words[i]);
	return result;
}

BitmapsetMembership
bms_membership(const Bitmapset *a)
{
	if (a == nullptr)
		return BMS_EMPTY_SET;

	BitmapsetMembership result = BMS_EMPTY_SET;

	for (int i = 0; i < a->word_count; i++)
	{
		bitmapword w = a->words[i];

		if (w == 0)
			continue;
		if (result != BMS_EMPTY_SET || HAS_MULTIPLE_ONES(w))
			return BMS_MULTIPLE;
		result = BMS_SINGLETON;
	}
	return result;
}

bool
bms_is_empty(const Bitmapset *a)
{
	return a == nullptr || words_zero_from(a, 0);
}

/*
 * Hash of the words up to the last non-zero one, so that sets that differ
 * only in trailing zero words (and so are bms_equal) hash alike.
 */
uint32
bms_hash_value(const Bitmapset *a)
{
	if (a == nullptr)
		return 0;

	int			lastword = a->word_count;

	while (lastword > 0 && a->words[lastword - 1] == 0)
		lastword--;
	if (lastword == 0)
		return 0;
	return (uint32) hash_any((const unsigned char *) a->words,
							 lastword * (int) sizeof(bitmapword));
}

/*
 * Add x to a.  When x lies beyond a's words the set is rebuilt with just
 * enough words and a is freed.
 */
Bitmapset *
bms_add_member(Bitmapset *a, int x)
{
	check_member(x);
	if (a == nullptr)
		return bms_make_singleton(x);

	int			wordnum = WORDNUM(x);

	if (wordnum >= a->word_count)
	{
		Bitmapset  *result = bms_make_singleton(x);

		for (int i = 0; i < a->word_count; i++)
			result->words[i] |= a->words[i];
		pfree(a);
		return result;
	}
	a->words[wordnum] |= (bitmapword) 1 << BITNUM(x);
	return a;
}

Bitmapset *
bms_del_member(Bitmapset *a, int x)
{
	check_member(x);
	if (a == nullptr)
		return nullptr;

	int			wordnum = WORDNUM(x);

	if (wordnum < a->word_count)
		a->words[wordnum] &= ~((bitmapword) 1 << BITNUM(x));
	return a;
}

Bitmapset *
bms_add_members(Bitmapset *a, const Bitmapset *b)
{
	if (a == nullptr)
		return bms_copy(b);
	if (b == nullptr)
		return a;

	if (a->word_count < b->word_count)
	{
		Bitmapset  *result = bms_copy(b);

		for (int i = 0; i < a->word_count; i++)
			result->words[i] |= a->words[i];
		pfree(a);
		return result;
	}
	for (int i = 0; i < b->word_count; i++)
		a->words[i] |= b->words[i];
	return a;
}

Bitmapset *
bms_int_members(Bitmapset *a, const Bitmapset *b)
{
	if (a == nullptr)
		return nullptr;
	if (b == nullptr)
	{
		pfree(a);
		return nullptr;
	}

	int			shortlen = Min(a->word_count, b->word_count);

	for (int i = 0; i < shortlen; i++)
		a->words[i] &= b->words[i];
	for (int i = shortlen; i < a->word_count; i++)
		a->words[i] = 0;
	return a;
}

Bitmapset *
bms_del_members(Bitmapset *a, const Bitmapset *b)
{
	if (a == nullptr || b == nullptr)
		return a;

	int			shortlen = Min(a->word_count, b->word_count);

	for (int i = 0; i < shortlen; i++)
		a->words[i] &= ~b->words[i];
	return a;
}

/* Union that consumes both inputs: the longer set (a on a tie) receives the other. */
Bitmapset *
bms_join(Bitmapset *a, Bitmapset *b)
{
	if (a == nullptr)
		return b;
	if (b == nullptr)
		return a;

	Bitmapset  *result = a;
	Bitmapset  *other = b;

	if (a->word_count < b->word_count)
	{
		result = b;
		other = a;
	}
	for (int i = 0; i < other->word_count; i++)
		result->words[i] |= other->words[i];
	pfree(other);
	return result;
}

/*
 * Remove and return the lowest member, or -1 when the set is empty.  Repeated
 * calls enumerate the set in ascending order; the set ends all-zero, not
 * null, so the caller still owns (and frees) it.
 */
int
bms_first_member(Bitmapset *a)
{
	if (a == nullptr)
		return -1;

	for (int i = 0; i < a->word_count; i++)
	{
		bitmapword w = a->words[i];

		if (w != 0)
		{
			w = RIGHTMOST_ONE(w);
			a->words[i] &= ~w;
			return i * BITS_PER_BITMAPWORD + lowest_bit_position(w);
		}
	}
	return -1;
}
