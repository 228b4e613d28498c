/*
 * Tests of private dynamic hash tables: randomised comparison with
 * std::unordered_map, growth by single bucket splits, string keys,
 * sequential scans and their registry, freezing, key changes, fixed-size
 * tables and allocation failures, and the size routines.
 */
#include "hash_test_util.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <unordered_map>

#include "access/hash.h"
#include "nodes/bitmapset.h"

namespace
{

// These tests drive hash tables through hash_create and hash_search and compare the results with
// standard containers or exact expected values. Tables are configured by control_for from the
// fixture, filled and probed mostly through enter and find, and then walked by check_structure,
// which ties contents back to buckets, masks and counts. Many tests also read the header directly,
// because growth shows in max_bucket and not in lookup results. Expected errors are captured by
// catch_error, so a test can go on to examine the table after a refused operation.
struct IntEntry
{
	uint32		key;
	uint32		check;			/* a function of key, to catch mixed-up entries */
	uint64		value;
};

// Returns 0 to 6, so at most seven buckets are ever used, however far the table grows. Keys such
// as 3 and 10 share the whole hash value and not merely a bucket, which leaves the key comparison
// to separate them.
uint32
weak_hash(const void *key, Size keysize)
{
	/* Few distinct values: long chains, so match() decides most lookups. */
	uint32		k;

	memcpy(&k, key, sizeof(k));
	return k % 7;
}

// Gives each key the same stored hash, so a table holds a single chain. Tests use it to isolate
// the key comparison, and to change a key without changing its bucket.
uint32
constant_hash(const void *, Size)
{
	return 5;
}

// Fills in check and value for a new entry only, so entering an existing key keeps its data. The
// result is used without a null test because a failed HASH_ACTION_ENTER raises an error; callers
// expecting that wrap the call in catch_error.
IntEntry *
enter(DynaHashTable *table, uint32 key, bool *found = nullptr)
{
	bool		was_found;
	IntEntry   *e = (IntEntry *) hash_search(table, &key, HASH_ACTION_ENTER, &was_found);

	if (!was_found)
	{
		e->check = ~key;
		e->value = 0;
	}
	if (found)
		*found = was_found;
	return e;
}

// Returns null when the key is absent. The found flag is not needed for a lookup, so null is
// passed for it.
IntEntry *
find(DynaHashTable *table, uint32 key)
{
	return (IntEntry *) hash_search(table, &key, HASH_ACTION_FIND, nullptr);
}

// Collects into a multiset so that an entry returned twice shows up as a duplicate instead of
// being merged. The scan is run to its end, which also takes it out of the registry, so no
// hash_seq_term is needed.
std::multiset<uint32>
scan_keys(DynaHashTable *table)
{
	std::multiset<uint32> keys;
	DynaHashScan scan;

	hash_seq_init(&scan, table);
	while (IntEntry *e = (IntEntry *) hash_seq_search(&scan))
		keys.insert(e->key);
	return keys;
}

}								/* namespace */

/* ---------------------------------------------------------------- */

struct DifferentialCase
{
	const char *name;
	DynaHashValueFunc hash;
	// Entries allowed per bucket on average before an insert splits a bucket.
	int			fill_factor;
	// Size passed to hash_create; it sets the starting number of buckets and is not a limit on
	// entries here.
	int64		expected_entries;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void
PrintTo(const DifferentialCase &c, std::ostream *os)
{
	*os << c.name;
}

class DynaHashDifferential : public HashTableTest,
							 public ::testing::WithParamInterface<DifferentialCase>
{
};

// Applies one random stream of operations to the table and to a model map. A second map remembers
// the address of each live entry, so lookups are checked for identity as well as for contents.
TEST_P(DynaHashDifferential, MatchesUnorderedMap)
{
	const DifferentialCase &param = GetParam();
	DynaHashControl ctl = control_for(sizeof(uint32), sizeof(IntEntry));

	ctl.hash = param.hash;
	ctl.fill_factor = param.fill_factor;
	DynaHashTable *table = hash_create("differential", param.expected_entries, &ctl,
									   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_FILL_FACTOR |
									   DHC_MEMORY_CONTEXT);
	std::unordered_map<uint32, uint64> model;
	std::unordered_map<uint32, IntEntry *> where; /* entries never move */
	// The fixed seed makes the sequence repeatable, so a failing step can be reproduced.
	std::mt19937 rng(1234);
	// With seven hash values, 300 keys give chains of at most 43 entries. A range of 5000 would
	// allow chains of 715 and make each lookup slow.
	const uint32 key_range = param.hash == weak_hash ? 300 : 5000;
	uint32		prev_max_bucket = table->header->max_bucket;

	for (int step = 0; step < 20000; step++)
	{
		const uint32 key = rng() % key_range;
		// Values 0 to 4 insert, 5 to 7 look up and 8 to 9 remove. Inserts outnumber removals, so
		// the table fills up while keys still come and go.
		const int	op = (int) (rng() % 10);
		bool		found;

		if (op < 5)
		{
			HashSearchAction action = (op == 4) ? HASH_ACTION_ENTER_OR_NULL : HASH_ACTION_ENTER;
			IntEntry   *e = (IntEntry *) hash_search(table, &key, action, &found);

			ASSERT_NE(e, nullptr);
			ASSERT_EQ(found, model.count(key) == 1);
			if (!found)
			{
				ASSERT_EQ(e->key, key) << "key copied in";
				e->check = ~key;
				e->value = 0;
				where[key] = e;
			}
			else
				ASSERT_EQ(e, where[key]);
			// Adding the step on both sides makes the value depend on the entry's whole history
			// since its insertion. An update that went to the wrong entry would show up in a later
			// lookup.
			e->value += step;
			model[key] += step;

			/* Growth: at most one bucket per insert, and the load stays at the fill factor. */
			const uint32 max_bucket = table->header->max_bucket;

			// prev_max_bucket is refreshed only after inserts, so the lower bound also shows that
			// the removals in between did not shrink the table. As an example of the load bound,
			// with fill factor 4 and max_bucket 24 there are 25 buckets, which may hold up to 100
			// entries.
			ASSERT_LE(max_bucket, prev_max_bucket + 1);
			ASSERT_GE(max_bucket, prev_max_bucket);
			ASSERT_LE((int64) hash_get_num_entries(table),
					  (int64) param.fill_factor * (max_bucket + 1));
			prev_max_bucket = max_bucket;
		}
		else if (op < 8)
		{
			IntEntry   *e = find(table, key);

			if (model.count(key))
			{
				ASSERT_EQ(e, where[key]);
				ASSERT_EQ(e->check, ~key);
				ASSERT_EQ(e->value, model[key]);
			}
			else
				ASSERT_EQ(e, nullptr);
		}
		else
		{
			// The returned pointer refers to an element that has already left the table. Its key
			// can still be read here because no insert has come in between; a later insert may
			// reuse the element.
			IntEntry   *e = (IntEntry *) hash_search(table, &key, HASH_ACTION_REMOVE, &found);

			ASSERT_EQ(found, model.count(key) == 1);
			if (found)
			{
				ASSERT_EQ(e, where[key]) << "removal returns the removed entry";
				ASSERT_EQ(e->key, key);
				model.erase(key);
				where.erase(key);
			}
			else
				ASSERT_EQ(e, nullptr);
		}
		ASSERT_EQ(hash_get_num_entries(table), (int32) model.size());
		// The structural check walks the whole table and rehashes the keys, so it runs only at
		// steps 0, 997, 1994 and so on up to 19940, which is 21 times in 20000 steps.
		if (step % 997 == 0)
		{
			// An ASSERT inside a helper returns from the helper alone. This wrapper makes such a
			// failure end the test as well.
			ASSERT_NO_FATAL_FAILURE(check_structure(table));
		}
	}

	ASSERT_NO_FATAL_FAILURE(check_structure(table));
	std::multiset<uint32> expected;

	for (const auto &kv : model)
		expected.insert(kv.first);
	EXPECT_EQ(scan_keys(table), expected);
	hash_destroy(table);
}

// The cases vary the starting size as well as the hash: 0 forces growth from a single bucket,
// while 5000 covers the full key range in advance. The name becomes part of the test name, so it
// must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
	HashFunctions, DynaHashDifferential,
	::testing::Values(DifferentialCase{"oid_hash", oid_hash, 1, 0},
					  DifferentialCase{"tag_hash_ff4", tag_hash, 4, 100},
					  DifferentialCase{"weak_hash", weak_hash, 1, 16},
					  DifferentialCase{"oid_hash_presized", oid_hash, 1, 5000}),
	[](const ::testing::TestParamInfo<DifferentialCase> &info) { return std::string(info.param.name); });

/* ---------------------------------------------------------------- */

TEST_F(HashTableTest, ExpectedSizeZeroGrowsOneBucketPerInsert)
{
	DynaHashControl ctl = control_for(sizeof(uint32), sizeof(IntEntry));

	ctl.hash = oid_hash;
	DynaHashTable *table = hash_create("tiny", 0, &ctl,
									   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);

	// max_bucket is the highest bucket number and not a count, so 0 means that one bucket exists.
	EXPECT_EQ(table->header->max_bucket, 0u);
	EXPECT_EQ(table->header->segment_count, 1);

	/* With fill factor 1, n entries live in exactly n buckets. */
	for (uint32 n = 1; n <= 3000; n++)
	{
		// The products are distinct and at most 23757000, well inside uint32, so each call adds a
		// new entry. The first insert fits the one existing bucket, and each later one splits
		// once: after 2 inserts max_bucket is 1, after 3 it is 2.
		enter(table, n * 7919);
		ASSERT_EQ(table->header->max_bucket, n - 1) << "after " << n << " inserts";
	}
	ASSERT_NO_FATAL_FAILURE(check_structure(table));
	// Rounds up to whole segments of 256 buckets: 3255 / 256 gives 12, since 11 segments would
	// hold only 2816 buckets.
	EXPECT_EQ(table->header->segment_count, (3000 + 255) / 256);
}

TEST_F(HashTableTest, SplitMovesOnlyTheBuddyBucketAndKeepsChainOrder)
{
	/* 4 buckets; keys chosen by hash so that bucket 0 holds a long chain. */
	DynaHashControl ctl = control_for(sizeof(uint32), sizeof(IntEntry));

	ctl.hash = oid_hash;
	DynaHashTable *table = hash_create("split", 4, &ctl,
									   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
	ASSERT_EQ(table->header->max_bucket, 3u);

	std::vector<uint32> keys;

	// With four buckets the two low bits of the hash choose the bucket. oid_hash gives the same
	// value as hash_uint32 on the key, so the bucket can be predicted without asking the table.
	for (uint32 k = 0; keys.size() < 4; k++)
		if ((hash_uint32(k) & 3) == 0)
			keys.push_back(k);
	for (uint32 k : keys)
		enter(table, k);
	ASSERT_EQ(hash_get_num_entries(table), 4);

	/* The chain of bucket 0, and the other buckets' chains, before the split. */
	auto chain_keys = [&](uint32 b) {
		std::vector<uint32> out;

		// The entry starts directly behind its DynaHashElement header, and the key is the first
		// field of the entry.
		for (DynaHashElement *e = bucket_chain(table, b); e; e = e->link)
			out.push_back(((IntEntry *) ((char *) e + sizeof(DynaHashElement)))->key);
		return out;
	};
	std::vector<uint32> before = chain_keys(0);

	ASSERT_EQ(before, keys) << "appended at the chain's end";

	/* Table of 4 buckets holding 4 entries: the next insert splits bucket 4 & 3 = 0 into 4. */
	uint32		newcomer = 0;

	// A hash with low bits 001 falls in bucket 1 both before and after the split. The newcomer
	// therefore cannot disturb the chains of buckets 0 and 4, and it differs from the chosen keys,
	// whose two low bits are zero.
	while ((hash_uint32(newcomer) & 7) != 1)
		newcomer++;
	enter(table, newcomer);
	ASSERT_EQ(table->header->max_bucket, 4u);

	// With five buckets a third hash bit counts: low bits 100 now select bucket 4, while 000 stays
	// in bucket 0. Filling both lists in the order of the old chain makes the comparisons below
	// check order as well as membership.
	std::vector<uint32> stay, move;

	for (uint32 k : before)
			((hash_uint32(k) & 7) == 4 ? move : stay).push_back(k);
	EXPECT_EQ(chain_keys(0), stay);
	EXPECT_EQ(chain_keys(4), move);
	EXPECT_EQ(chain_keys(1), std::vector<uint32>{newcomer});
	ASSERT_NO_FATAL_FAILURE(check_structure(table));
}

TEST_F(HashTableTest, DirectoryGrowsOnlyWhenAllowed)
{
	struct Case
	{
		// With -1 the directory may keep doubling: 100 entries at fill factor 1 need 100 buckets,
		// hence 25 segments of 4. With 2 the directory stays at its initial size, and growth stops
		// at bucket 7.
		int32		max_directory_size;
		uint32		expected_max_bucket;
	};
	/* segments of 4 buckets, a directory of 2 slots: 8 buckets without doubling */
	const Case cases[] = {{-1, 99}, {2, 7}};

	for (const Case &c : cases)
	{
		DynaHashControl ctl = control_for(sizeof(uint32), sizeof(IntEntry));

		ctl.hash = oid_hash;
		ctl.segment_size = 4;
		ctl.directory_size = 2;
		ctl.max_directory_size = c.max_directory_size;
		DynaHashTable *table = hash_create("dir", 1, &ctl,
										   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_SEGMENT_SIZE |
										   DHC_DIRECTORY_SIZE | DHC_MEMORY_CONTEXT);

		for (uint32 k = 0; k < 100; k++)
			enter(table, k)->value = k;
		// In the limited case inserts still succeed after splitting has stopped. The 100 entries
		// then share 8 buckets, so the chains grow longer, and the lookups below show that nothing
		// is lost.
		EXPECT_EQ(table->header->max_bucket, c.expected_max_bucket) << c.max_directory_size;
		EXPECT_GE(table->header->directory_size * 4, (int32) c.expected_max_bucket + 1);
		for (uint32 k = 0; k < 100; k++)
		{
			IntEntry   *e = find(table, k);

			ASSERT_NE(e, nullptr);
			EXPECT_EQ(e->value, k);
		}
		ASSERT_NO_FATAL_FAILURE(check_structure(table));
		hash_destroy(table);
	}
}

/* ---------------------------------------------------------------- */

TEST_F(HashTableTest, StringKeysAreCutToKeySizeLessOne)
{
	struct NameEntry
	{
		// The array is as long as the key size of 8, which leaves 7 characters and the terminator.
		char		name[8];
		int			value;
	};
	DynaHashControl ctl = control_for(8, sizeof(NameEntry));
	DynaHashTable *table = hash_create("names", 16, &ctl, DHC_ENTRY_SIZES | DHC_MEMORY_CONTEXT);
	std::map<std::string, int> model;
	std::mt19937 rng(99);

	EXPECT_EQ(table->hash, string_hash) << "strings are the default";

	for (int i = 0; i < 3000; i++)
	{
		/* lengths 0 to 12: about half are longer than the 7 bytes kept */
		std::string s;
		size_t		len = rng() % 13;

		// Drawing from three letters makes repeats common: there are 3 possible one-letter keys
		// and 2187 of seven letters. Both new and existing keys are thus met in 3000 rounds.
		for (size_t j = 0; j < len; j++)
			s.push_back((char) ('a' + rng() % 3));

		// The model is keyed by the cut string, so different inputs may count as one key:
		// "abcabcabca" and "abcabcaa" both become "abcabca".
		const std::string stored = s.substr(0, 7);
		bool		found;
		NameEntry  *e = (NameEntry *) hash_search(table, s.c_str(), HASH_ACTION_ENTER, &found);

		ASSERT_EQ(found, model.count(stored) == 1) << s;
		ASSERT_STREQ(e->name, stored.c_str()) << "stored cut and terminated";
		if (!found)
			e->value = 0;
		e->value++;
		model[stored]++;
	}
	ASSERT_EQ(hash_get_num_entries(table), (int32) model.size());
	for (const auto &kv : model)
	{
		// For a stored "ab" the probe is "abzzz", a different key. For a stored "abcabca" the
		// added letters lie beyond the seventh byte and are cut off, so the probe equals the
		// stored key.
		NameEntry  *e = (NameEntry *) hash_search(table, (kv.first + "zzz").c_str(),
												  HASH_ACTION_FIND, nullptr);

		/* only keys of 7 bytes are found with a longer probe ('z' is never stored) */
		if (kv.first.size() == 7)
		{
			ASSERT_NE(e, nullptr);
			EXPECT_EQ(e->value, kv.second);
		}
		else
			EXPECT_EQ(e, nullptr) << kv.first;
		e = (NameEntry *) hash_search(table, kv.first.c_str(), HASH_ACTION_FIND, nullptr);
		ASSERT_NE(e, nullptr) << kv.first;
		EXPECT_EQ(e->value, kv.second);
	}
	ASSERT_NO_FATAL_FAILURE(check_structure(table));
}

TEST_F(HashTableTest, RawKeysCompareEveryByte)
{
	/* Keys that differ only in their last byte are different keys, whatever the size. */
	for (Size key_size : {(Size) 1, (Size) 4, (Size) 8, (Size) 12, (Size) 20})
	{
		DynaHashControl ctl = control_for(key_size, key_size + 8);

		ctl.hash = constant_hash;	/* every key in one chain: only the compare tells them apart */
		DynaHashTable *table = hash_create("raw", 8, &ctl,
										   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
		std::vector<unsigned char> key(key_size, 0xAB);

		for (int last = 0; last < 3; last++)
		{
			key[key_size - 1] = (unsigned char) last;
			bool		found;

			hash_search(table, key.data(), HASH_ACTION_ENTER, &found);
			EXPECT_FALSE(found) << key_size << " " << last;
		}
		// Changes the first byte to make a key that was never entered. For size 1 this is also the
		// last byte, where 2 becomes 3, again a value not stored. The second flip restores the
		// last key entered.
		key[0] ^= 1;
		EXPECT_EQ(hash_search(table, key.data(), HASH_ACTION_FIND, nullptr), nullptr) << key_size;
		key[0] ^= 1;
		void	   *e = hash_search(table, key.data(), HASH_ACTION_FIND, nullptr);

		ASSERT_NE(e, nullptr) << key_size;
		EXPECT_EQ(memcmp(e, key.data(), key_size), 0);
		EXPECT_EQ(hash_get_num_entries(table), 3);
		hash_destroy(table);
	}
}

TEST(HashFunctions, KeyHelpers)
{
	/* string_hash hashes what the table keeps of the key */
	EXPECT_EQ(string_hash("abcdefghij", 8), hash_any("abcdefg", 7));
	EXPECT_EQ(string_hash("abc", 8), hash_any("abc", 3));
	EXPECT_EQ(string_hash("abcdefgX", 8), string_hash("abcdefgY", 8));

	/* tag_hash: exactly the key bytes, terminators and all */
	const char	raw[6] = {'a', 0, 'b', 0, 'c', 0};

	EXPECT_EQ(tag_hash(raw, 6), hash_any(raw, 6));
	// string_hash stops at the zero after 'a' and covers one byte, while tag_hash covers all six.
	// Binary keys with embedded zeros therefore need tag_hash.
	EXPECT_NE(tag_hash(raw, 6), string_hash(raw, 6));

	Oid			oid = 16384;

	EXPECT_EQ(oid_hash(&oid, sizeof(oid)), hash_uint32(16384));
}

TEST_F(HashTableTest, BitmapsetKeysMatchByMembers)
{
	/* {1, 40} minus 40 has two words; {1} has one: the same key */
	Bitmapset  *one_word = bms_make_singleton(1);
	Bitmapset  *two_words = bms_del_member(bms_add_member(bms_make_singleton(1), 40), 40);
	Bitmapset  *other = bms_make_singleton(2);

	// The key is the pointer variable itself, so these functions are given the address of a
	// pointer. Like memcmp, bitmap_match returns 0 for equal keys.
	EXPECT_EQ(bitmap_hash(&one_word, sizeof(Bitmapset *)), bitmap_hash(&two_words, sizeof(Bitmapset *)));
	EXPECT_EQ(bitmap_match(&one_word, &two_words, sizeof(Bitmapset *)), 0);
	EXPECT_EQ(bitmap_match(&one_word, &other, sizeof(Bitmapset *)), 1);

	struct SetEntry
	{
		Bitmapset  *set;
		int			value;
	};
	DynaHashControl ctl = control_for(sizeof(Bitmapset *), sizeof(SetEntry));

	ctl.hash = bitmap_hash;
	// The hash and match functions must be set together and agree: sets with equal members need
	// equal hashes, or the lookup would search the wrong bucket. Comparing the pointer bytes would
	// treat the two equal sets as different keys.
	ctl.match = bitmap_match;
	DynaHashTable *table = hash_create("sets", 8, &ctl,
									   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_COMPARE_FUNCTION |
									   DHC_MEMORY_CONTEXT);
	bool		found;

	((SetEntry *) hash_search(table, &one_word, HASH_ACTION_ENTER, &found))->value = 7;
	EXPECT_FALSE(found);
	SetEntry   *e = (SetEntry *) hash_search(table, &two_words, HASH_ACTION_FIND, nullptr);

	ASSERT_NE(e, nullptr);
	EXPECT_EQ(e->value, 7);
	EXPECT_EQ(hash_search(table, &other, HASH_ACTION_FIND, nullptr), nullptr);
}

/* ---------------------------------------------------------------- */

class HashScanTest : public HashTableTest
{
protected:
	// Enters keys 0 to count - 1 into a table that starts with one bucket. At the default fill
	// factor it ends with as many buckets as entries, so the next insert would need a split.
	DynaHashTable *make_table(uint32 count)
	{
		DynaHashControl ctl = control_for(sizeof(uint32), sizeof(IntEntry));

		ctl.hash = oid_hash;
		DynaHashTable *table = hash_create("scanned", 0, &ctl,
										   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);

		for (uint32 k = 0; k < count; k++)
			enter(table, k);
		return table;
	}
};

TEST_F(HashScanTest, RemovingTheReturnedEntryVisitsEveryOtherOnce)
{
	DynaHashTable *table = make_table(1000);
	std::multiset<uint32> seen;
	DynaHashScan scan;

	hash_seq_init(&scan, table);
	while (IntEntry *e = (IntEntry *) hash_seq_search(&scan))
	{
		// The key is copied out first because the entry is given back to the table by the removal,
		// while the search still needs a key to compare with.
		const uint32 key = e->key;

		seen.insert(key);
		if (key % 3 != 0)
		{
			ASSERT_NE(hash_search(table, &key, HASH_ACTION_REMOVE, nullptr), nullptr);
		}
	}
	ASSERT_EQ(seen.size(), 1000u);
	EXPECT_EQ(std::set<uint32>(seen.begin(), seen.end()).size(), 1000u) << "no entry twice";
	// The multiples of 3 from 0 to 999 remain, and there are 334 of them.
	EXPECT_EQ(hash_get_num_entries(table), 334);
	for (uint32 k = 0; k < 1000; k++)
		EXPECT_EQ(find(table, k) != nullptr, k % 3 == 0) << k;

	/* The finished scan is deregistered: the table may be frozen. */
	EXPECT_FALSE(catch_error([&] { hash_freeze(table); }).raised);
}

TEST_F(HashScanTest, ActiveScanSuppressesSplitsAndSeesEachEntryOnce)
{
	DynaHashTable *table = make_table(500);
	const uint32 buckets_before = table->header->max_bucket;
	std::multiset<uint32> seen;
	DynaHashScan scan;
	int			returned = 0;

	hash_seq_init(&scan, table);
	while (IntEntry *e = (IntEntry *) hash_seq_search(&scan))
	{
		seen.insert(e->key);
		/* halfway through, grow the table far beyond its fill factor */
		if (++returned == 250)
		{
			// These keys do not overlap with 0 to 499, so 2000 new entries are added. The table
			// then holds 2500 entries in 500 buckets, five times its fill factor.
			for (uint32 k = 10000; k < 12000; k++)
				enter(table, k);
			ASSERT_EQ(table->header->max_bucket, buckets_before) << "no split under a scan";
		}
	}
	for (uint32 k = 0; k < 500; k++)
		EXPECT_EQ(seen.count(k), 1u) << k;
	// Entries added during the scan may be returned or missed, depending on whether their bucket
	// was already passed, but none may appear twice. The original 500 must each appear exactly
	// once, as checked above.
	for (uint32 k : seen)
		EXPECT_LE(seen.count(k), 1u) << k;
	ASSERT_NO_FATAL_FAILURE(check_structure(table));

	/* With the scan over, the next insert splits again. */
	enter(table, 20000);
	// The postponed splits are not made up at once: one insert adds one bucket, although the table
	// is far above its fill factor.
	EXPECT_EQ(table->header->max_bucket, buckets_before + 1);
}

TEST_F(HashScanTest, RegistryLimitAndTermination)
{
	DynaHashTable *table = make_table(10);
	DynaHashScan scans[MAX_SEQ_SCANS + 1];

	for (int i = 0; i < MAX_SEQ_SCANS; i++)
		hash_seq_init(&scans[i], table);
	// The registry is full at this point, so the extra scan must be refused and is not registered.
	// The loop below therefore terminates just the first MAX_SEQ_SCANS scans.
	CaughtError err = catch_error([&] { hash_seq_init(&scans[MAX_SEQ_SCANS], table); });

	EXPECT_TRUE(err.raised);
	EXPECT_EQ(err.message, "too many active hash_seq_search scans, cannot start one on \"scanned\"");

	for (int i = 0; i < MAX_SEQ_SCANS; i++)
		hash_seq_term(&scans[i]);
	// The scan was already taken out of the registry, so ending it a second time finds no match
	// and raises an error.
	err = catch_error([&] { hash_seq_term(&scans[0]); });
	EXPECT_EQ(err.message, "no hash_seq_search scan for hash table \"scanned\"");

	/* Scans of a frozen table are not registered: any number may run. */
	hash_freeze(table);
	std::vector<DynaHashScan> many(3 * MAX_SEQ_SCANS);

	for (auto &s : many)
		hash_seq_init(&s, table);
	for (auto &s : many)
	{
		int			n = 0;

		while (hash_seq_search(&s))
			n++;
		ASSERT_EQ(n, 10);
	}
}

TEST_F(HashScanTest, TransactionEndEmptiesTheRegistry)
{
	struct Case
	{
		bool		subtransaction;
		bool		is_commit;
		int			nesting_level;	/* for the subtransaction case */
		// A commit warns about each scan left open, here one on each of the two tables. An abort
		// drops them silently, since an error may have cut a scan short.
		size_t		warnings;
		bool		still_registered;
	};
	/* Scans are registered at the nesting level the transaction system reports (0 here). */
	const Case cases[] = {
		{false, true, 0, 2, false},
		{false, false, 0, 0, false},
		{true, true, 0, 2, false},
		{true, false, 0, 0, false},
		{true, true, 1, 0, true},	/* a deeper level leaves outer scans alone */
	};

	for (const Case &c : cases)
	{
		DynaHashTable *a = make_table(3);
		DynaHashTable *b = make_table(3);
		DynaHashScan sa, sb;
		// Declared inside the loop so that each case starts with an empty list and the previous
		// log hook is restored before the next case. It must exist before the end-of-transaction
		// call whose warnings it collects.
		ReportCollector reports;

		hash_seq_init(&sa, a);
		hash_seq_init(&sb, b);
		if (c.subtransaction)
			AtEOSubXact_HashTables(c.is_commit, c.nesting_level);
		else
			AtEOXact_HashTables(c.is_commit);

		ASSERT_EQ(reports.warnings.size(), c.warnings);
		if (c.warnings)
		{
			char		expected[64];

			snprintf(expected, sizeof(expected), "leaked hash_seq_search scan for hash table %p", (void *) a);
			EXPECT_NE(std::find(reports.warnings.begin(), reports.warnings.end(), expected),
					  reports.warnings.end());
		}
		/* a table with a registered scan cannot be frozen */
		EXPECT_EQ(catch_error([&] { hash_freeze(a); }).raised, c.still_registered);
		// Clears the scans that the deeper-level case leaves registered, so that they do not
		// outlive their tables or count in a later case. Passing false keeps this quiet.
		AtEOXact_HashTables(false);
		hash_destroy(a);
		hash_destroy(b);
	}
}

/* ---------------------------------------------------------------- */

TEST_F(HashTableTest, FrozenTableRefusesChanges)
{
	DynaHashControl ctl = control_for(sizeof(uint32), sizeof(IntEntry));

	ctl.hash = oid_hash;
	DynaHashTable *table = hash_create("frozen", 4, &ctl,
									   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
	IntEntry   *one = enter(table, 1);

	/* An active scan prevents freezing. */
	DynaHashScan scan;

	hash_seq_init(&scan, table);
	EXPECT_EQ(catch_error([&] { hash_freeze(table); }).message,
			  "cannot freeze hashtable \"frozen\" because it has active scans");
	hash_seq_term(&scan);

	hash_freeze(table);
	EXPECT_FALSE(catch_error([&] { hash_freeze(table); }).raised) << "freezing twice is fine";

	EXPECT_EQ(catch_error([&] { enter(table, 2); }).message,
			  "cannot insert into frozen hashtable \"frozen\"");
	// Starts as false so that the true seen below must have been set by the call.
	bool		found = false;

	EXPECT_EQ(enter(table, 1, &found), one) << "entering an existing key still finds it";
	EXPECT_TRUE(found);
	uint32		new_key = 3;

	EXPECT_EQ(catch_error([&] { hash_update_hash_key(table, one, &new_key); }).message,
			  "cannot update in frozen hashtable \"frozen\"");
	/* removal is allowed */
	uint32		key = 1;

	EXPECT_EQ(hash_search(table, &key, HASH_ACTION_REMOVE, nullptr), one);
	EXPECT_EQ(hash_get_num_entries(table), 0);
}

TEST_F(HashTableTest, UpdateHashKey)
{
	struct Case
	{
		const char *name;
		DynaHashValueFunc hash;
	};
	/* oid_hash moves entries between buckets; constant_hash keeps them in one */
	const Case cases[] = {{"moving", oid_hash}, {"same bucket", constant_hash}};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		DynaHashControl ctl = control_for(sizeof(uint32), sizeof(IntEntry));

		ctl.hash = c.hash;
		DynaHashTable *table = hash_create("rekey", 64, &ctl,
										   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);

		// Values of 100 + k identify the entries after a key change: the entry first entered as 10
		// carries 110, whatever its key becomes.
		for (uint32 k = 0; k < 50; k++)
			enter(table, k)->value = 100 + k;

		/* to a key that exists: false, nothing changes */
		IntEntry   *e10 = find(table, 10);
		uint32		taken = 20;

		EXPECT_FALSE(hash_update_hash_key(table, e10, &taken));
		EXPECT_EQ(find(table, 10), e10);
		EXPECT_EQ(find(table, 20)->value, 120u);

		/* to a free key: the same entry, data untouched, found only by its new key */
		uint32		fresh = 1000;

		/* with oid_hash, a key that really lands in another bucket */
		while (c.hash == oid_hash &&
			   bucket_of(table->header, hash_uint32(fresh)) == bucket_of(table->header, hash_uint32(10)))
			fresh++;
		auto		chain_of = [&](IntEntry *e) {
			std::vector<DynaHashElement *> chain;
			// Steps back from the entry to its header to read the stored hash. After a key change
			// the same lambda therefore follows the entry to its new bucket.
			uint32		b = bucket_of(table->header, ((DynaHashElement *) e - 1)->hash_value);

			for (DynaHashElement *el = bucket_chain(table, b); el; el = el->link)
				chain.push_back(el);
			return chain;
		};
		// Taken before the key change, because the comparison for the single-bucket case needs the
		// old order of the links.
		const std::vector<DynaHashElement *> chain_before = chain_of(e10);

		EXPECT_TRUE(hash_update_hash_key(table, e10, &fresh));
		if (c.hash == constant_hash)
		{
			EXPECT_EQ(chain_of(e10), chain_before) << "same bucket: the links stay as they were";
		}
		else
		{
			EXPECT_EQ(chain_of(e10).back(), (DynaHashElement *) e10 - 1) << "appended to its new chain";
		}
		EXPECT_EQ(find(table, fresh), e10);
		EXPECT_EQ(e10->key, fresh);
		EXPECT_EQ(e10->value, 110u);
		EXPECT_EQ(find(table, 10), nullptr);
		EXPECT_EQ(hash_get_num_entries(table), 50);
		ASSERT_NO_FATAL_FAILURE(check_structure(table));

		/* an entry no longer in the table */
		uint32		gone = 30;
		// The old pointer is kept on purpose, as an argument that looks like an entry but is no
		// longer linked into any chain.
		void	   *removed = hash_search(table, &gone, HASH_ACTION_REMOVE, nullptr);
		uint32		other = 2000;

		EXPECT_EQ(catch_error([&] { hash_update_hash_key(table, removed, &other); }).message,
				  "hash_update_hash_key argument is not in hashtable \"rekey\"");
		hash_destroy(table);
	}
}

/* ---------------------------------------------------------------- */

TEST_F(HashTableTest, FixedSizeTableRefusesToGrowItsEntries)
{
	DynaHashControl ctl = control_for(sizeof(uint32), sizeof(IntEntry));

	ctl.hash = oid_hash;
	// With DHC_FIXED_SIZE the expected size of 5 becomes a hard limit on the entries held at one
	// time.
	DynaHashTable *table = hash_create("fixed", 5, &ctl,
									   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_FIXED_SIZE |
									   DHC_MEMORY_CONTEXT);

	for (uint32 k = 0; k < 5; k++)
		ASSERT_NE(enter(table, k), nullptr);

	uint32		extra = 5;
	// Starts as true so that the false checked below must come from the failed call.
	bool		found = true;

	// HASH_ACTION_ENTER_OR_NULL reports a full table by returning null, where HASH_ACTION_ENTER
	// raises the error tested next.
	EXPECT_EQ(hash_search(table, &extra, HASH_ACTION_ENTER_OR_NULL, &found), nullptr);
	EXPECT_FALSE(found);
	CaughtError err = catch_error([&] { enter(table, extra); });

	EXPECT_EQ(err.message, "out of memory");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_OUT_OF_MEMORY);
	EXPECT_EQ(hash_get_num_entries(table), 5) << "a failed insert changes nothing";
	ASSERT_NO_FATAL_FAILURE(check_structure(table));

	/* a removed element is reused */
	uint32		first = 0;

	// Removing key 0 frees one element, so key 5 can be entered and the table is back at five
	// entries.
	hash_search(table, &first, HASH_ACTION_REMOVE, nullptr);
	EXPECT_NE(enter(table, extra), nullptr);
	EXPECT_EQ(find(table, extra)->key, extra);
}

TEST_F(HashTableTest, UnrecognizedAction)
{
	DynaHashControl ctl = control_for(sizeof(uint32), sizeof(IntEntry));

	ctl.hash = oid_hash;
	DynaHashTable *table = hash_create("actions", 4, &ctl,
									   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
	uint32		key = 1;

	EXPECT_EQ(catch_error([&] { hash_search(table, &key, (HashSearchAction) 7, nullptr); }).message,
			  "unrecognized hash action code: 7");
}

/* An allocator that gives out `budget` blocks (from the test's context), then none. */
namespace
{
int			alloc_budget;
int			alloc_calls;
// Must be set before a table using budget_alloc is created, since creation already allocates.
MemoryContext alloc_cxt;

void *
budget_alloc(Size size)
{
	// Counted before the budget test, so the refused request is included as well.
	alloc_calls++;
	// Tests the old value and then lowers it: with a budget of 2, the first two calls succeed and
	// the third returns null, as do later ones until the budget is set again.
	if (alloc_budget-- <= 0)
		return nullptr;
	return MemoryContextAlloc(alloc_cxt, size);
}
}								/* namespace */

TEST_F(HashTableTest, CreationFailuresLeaveNothingBehind)
{
	struct Case
	{
		int			budget;		/* allocations that succeed */
		const char *message;
	};
	/* in order: header, directory, the one segment, the preallocated elements */
	const Case cases[] = {
		{0, "out of memory"},
		{1, "failed to initialize hash table \"doomed\""},
		{2, "failed to initialize hash table \"doomed\""},
		{3, "out of memory"},
	};
	// A separate parent makes cleanup visible: the table's context would be its child, so a null
	// firstchild means that the context was deleted.
	MemoryContext parent = AllocSetContextCreate(context_, "parent", ALLOCSET_DEFAULT_SIZES);

	alloc_cxt = context_;
	for (const Case &c : cases)
	{
		DynaHashControl ctl = control_for(sizeof(uint32), sizeof(IntEntry));

		ctl.hash = oid_hash;
		ctl.alloc = budget_alloc;
		ctl.context = parent;
		alloc_budget = c.budget;
		alloc_calls = 0;
		CaughtError err = catch_error([&] {
			hash_create("doomed", 10, &ctl,
						DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_ALLOCATOR | DHC_MEMORY_CONTEXT);
		});

		EXPECT_TRUE(err.raised) << c.budget;
		EXPECT_EQ(err.message, c.message) << c.budget;
		// Creation must stop at the first refused request: with a budget of 2 there are two
		// granted calls and one refused, so 3 in all.
		EXPECT_EQ(alloc_calls, c.budget + 1);
		if (std::string(c.message) == "out of memory")
		{
			EXPECT_EQ(err.sqlerrcode, ERRCODE_OUT_OF_MEMORY);
		}
		EXPECT_EQ(parent->firstchild, nullptr) << "the table's context is gone";
	}

	/* With enough memory the same table works, and later batches come from the allocator. */
	DynaHashControl ctl = control_for(sizeof(uint32), sizeof(IntEntry));

	ctl.hash = oid_hash;
	ctl.alloc = budget_alloc;
	ctl.context = parent;
	// Creation uses the four allocations listed above, so a budget of 5 is enough for it. The ten
	// preallocated elements then serve the inserts below.
	alloc_budget = 5;
	DynaHashTable *table = hash_create("doomed", 10, &ctl,
									   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_ALLOCATOR |
									   DHC_MEMORY_CONTEXT);

	for (uint32 k = 0; k < 10; k++)
		ASSERT_NE(enter(table, k), nullptr);
	alloc_budget = 0;			/* the 11th entry needs a batch */
	uint32		k = 10;

	EXPECT_EQ(hash_search(table, &k, HASH_ACTION_ENTER_OR_NULL, nullptr), nullptr);
	EXPECT_EQ(catch_error([&] { enter(table, k); }).message, "out of memory");
	EXPECT_EQ(hash_get_num_entries(table), 10);
	ASSERT_NO_FATAL_FAILURE(check_structure(table));
}

TEST_F(HashTableTest, DestroyTakesTheContext)
{
	MemoryContext parent = AllocSetContextCreate(context_, "parent", ALLOCSET_DEFAULT_SIZES);
	DynaHashControl ctl = control_for(sizeof(uint32), sizeof(IntEntry));

	ctl.hash = oid_hash;
	ctl.context = parent;
	DynaHashTable *table = hash_create("mine", 100, &ctl,
									   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);

	// The table gets a context of its own under the one given in ctl.context, named after the
	// table. Destroying the table deletes that context and leaves the parent in place.
	ASSERT_EQ(parent->firstchild, table->context);
	EXPECT_STREQ(table->context->name, "mine");
	EXPECT_STREQ(table->name, "mine");
	hash_destroy(table);
	EXPECT_EQ(parent->firstchild, nullptr);
	// A null table is accepted.
	hash_destroy(nullptr);
}

using HashCorruptionDeathTest = HashTableTest;

TEST_F(HashCorruptionDeathTest, MissingSegmentIsFatal)
{
	DynaHashControl ctl = control_for(sizeof(uint32), sizeof(IntEntry));

	ctl.hash = oid_hash;
	DynaHashTable *table = hash_create("broken", 4, &ctl,
									   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);

	// Four buckets fit in one segment, so directory slot 0 serves any key and the lookup is
	// certain to meet the null pointer.
	table->directory[0] = nullptr;
	uint32		key = 1;

	// The lookup runs in a child process, because the error ends the process with status 1 instead
	// of returning to the caller. The message is matched against the child's error output.
	EXPECT_EXIT(hash_search(table, &key, HASH_ACTION_FIND, nullptr), ::testing::ExitedWithCode(1),
				"hash table \"broken\" corrupted");
}

/* ---------------------------------------------------------------- */

TEST(HashSizes, MyLog2)
{
	// The result is the logarithm rounded up, so 3 gives 2 and 5 gives 3. Values of 1 or less give
	// 0, and results stop at 30, even for INT64_MAX.
	const struct
	{
		int64		n;
		int			log2;
	}			cases[] = {
		{-5, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {1024, 10}, {1025, 11},
		{(int64) 1 << 30, 30}, {((int64) 1 << 30) + 1, 30}, {INT64_MAX, 30},
	};

	for (const auto &c : cases)
		EXPECT_EQ(my_log2(c.n), c.log2) << c.n;
}

TEST(HashSizes, SelectDirsize)
{
	/* 256 slots of 256 buckets cover 65536 entries; beyond, powers of two. */
	const struct
	{
		// The entry count is rounded up to a power of two and divided by 256 buckets per segment:
		// 65537 becomes 131072 and needs 512 slots, and 1000000 becomes 1048576 and needs 4096.
		// Small counts still get the minimum of 256.
		int64		entries;
		int32		dirsize;
	}			cases[] = {
		{0, 256}, {1, 256}, {65536, 256}, {65537, 512}, {131072, 512}, {1000000, 4096},
	};

	for (const auto &c : cases)
		EXPECT_EQ(hash_select_dirsize(c.entries), c.dirsize) << c.entries;
}

TEST(HashSizes, EstimateOverflowIsAnError)
{
	// About 2^62 entries of 2^40 bytes need far more than 64 bits can express. The estimate must
	// raise an error, since a wrapped product would look like a small, valid size.
	CaughtError err = catch_error([] { hash_estimate_size(INT64_MAX / 2, (Size) 1 << 40); });

	EXPECT_EQ(err.message, "requested shared memory size overflows size_t");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
}
