/*
 * tsgistidx.cpp
 *	  Support functions of the GiST operator classes of tsvector and of
 *	  tsquery.
 *
 * A tsvector key is lossy: on leaf pages the sorted distinct checksums of
 * the lexemes, or a 992-bit signature once that array passes 510 bytes; on
 * inner pages the signature of everything below, or an all-true marker
 * without bit data.  A query is tested against a key by evaluating it with
 * answers that say whether an operand may be present, so every hit is
 * rechecked.  A tsquery key is the 64-bit signature of its operands and
 * serves containment between queries.
 */
#include "vortaq.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "access/gist.h"
#include "fmgr.h"
#include "port/vq_qsort.h"
#include "tsearch/ts_type.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"

namespace
{
// Builds, merges, tests and splits the keys of two GiST index classes. For tsvector,
// compress_vector makes the leaf key, gtsvector_union folds keys into a signature for inner pages,
// and gtsvector_consistent evaluates a query against either form. For tsquery, a key is a plain
// 64-bit value carried in the datum itself, merged with OR and tested with AND. Both penalty and
// picksplit functions steer by the number of differing bits. The functions share no state between
// calls; they agree only through the stored layout, so a change to flags, signature width or bit
// choice makes them misread existing keys.
constexpr int32 KEY_ARRAY = 0x01;
constexpr int32 KEY_SIGNATURE = 0x02;
// Set together with KEY_SIGNATURE. Such a key is only the 8-byte header, so this flag must be
// tested before bits are read through key_sign.
constexpr int32 KEY_ALL_TRUE = 0x04;

constexpr int kSignatureBytes = 124;
constexpr int kSignatureBits = kSignatureBytes * 8;	/* 992 */
// Bytes before data. sizeof(VectorSignatureKey) would not do, as it also counts data[1] and
// padding.
constexpr size_t kKeyHeader = 8;
constexpr size_t kMaxArrayKey = 510;

typedef unsigned char Signature[kSignatureBytes];

// One variable-length datum serves all forms: flags tells whether data holds int32 checksums, 124
// signature bytes or nothing.
struct VectorSignatureKey
{
	int32		vl_len_;
	int32		flags;
	char		data[1];
};

// Bits set in each byte value, built two bits at a time: B2 gives the four counts of the lowest
// pair, B4 and B6 each add a pair, and the last line adds the top one, making 4 * 64 = 256
// entries.
constexpr unsigned char kByteBits[256] = {
#define B2(n) n, n + 1, n + 1, n + 2
#define B4(n) B2(n), B2(n + 1), B2(n + 1), B2(n + 2)
#define B6(n) B4(n), B4(n + 1), B4(n + 1), B4(n + 2)
	B6(0), B6(1), B6(1), B6(2)
#undef B6
#undef B4
#undef B2
};
static_assert(kByteBits[0xFF] == 8 && kByteBits[0x80] == 1 && kByteBits[0x77] == 6, "byte bit counts");

bool key_is_array(const VectorSignatureKey *k) { return (k->flags & KEY_ARRAY) != 0; }
bool key_is_all_true(const VectorSignatureKey *k) { return (k->flags & KEY_ALL_TRUE) != 0; }
// The count is not stored but follows from the datum length: 20 bytes give (20 - 8) / 4 = 3
// checksums. Valid for array keys only.
int
key_array_len(const VectorSignatureKey *k)
{
	return static_cast<int>((VARSIZE(k) - kKeyHeader) / sizeof(int32));
}
int32 *key_array(VectorSignatureKey *k) { return reinterpret_cast<int32 *>(k->data); }
unsigned char *key_sign(VectorSignatureKey *k) { return reinterpret_cast<unsigned char *>(k->data); }

int
checksum_bit(int32 h)
{
	// The cast keeps the remainder from being negative, which would index before the signature: -1
	// becomes 4294967295, and modulo 992 that is bit 127, the top bit of byte 15.
	return static_cast<int>(static_cast<uint32>(h) % kSignatureBits);
}

void
set_bit(unsigned char *sign, int32 h)
{
	int			b = checksum_bit(h);

	sign[b / 8] |= static_cast<unsigned char>(1 << (b % 8));
}

bool
bit_is_set(const unsigned char *sign, int32 h)
{
	int			b = checksum_bit(h);

	return (sign[b / 8] >> (b % 8)) & 1;
}

int
signature_bit_count(const unsigned char *sign)
{
	int			n = 0;

	for (int i = 0; i < kSignatureBytes; i++)
		n += kByteBits[sign[i]];
	return n;
}

int
hamming(const unsigned char *a, const unsigned char *b)
{
	int			n = 0;

	for (int i = 0; i < kSignatureBytes; i++)
		n += kByteBits[a[i] ^ b[i]];
	return n;
}

// Allocates a signature key or the bare all-true marker, for which sign is ignored. With a null
// sign and no all-true flag the zeroed allocation leaves an empty signature.
VectorSignatureKey *
make_key(int32 flags, const unsigned char *sign)
{
	size_t		size = (flags & KEY_ALL_TRUE) ? kKeyHeader : kKeyHeader + kSignatureBytes;
	auto	   *k = static_cast<VectorSignatureKey *>(palloc0(size));

	SET_VARSIZE(k, size);
	k->flags = flags;
	if (!(flags & KEY_ALL_TRUE) && sign != nullptr)
		memcpy(k->data, sign, kSignatureBytes);
	return k;
}

// Clears sign first, so callers may pass uninitialised memory. Different checksums can fall on one
// bit, as 5 and 997 both do on bit 5, so the array cannot be recovered from the result.
void
array_to_signature(VectorSignatureKey *k, unsigned char *sign)
{
	memset(sign, 0, kSignatureBytes);
	for (int i = 0; i < key_array_len(k); i++)
		set_bit(sign, key_array(k)[i]);
}

// Counts the differing bits of two non-array keys. An all-true key has no bits to read, so it
// counts as 992 ones: its distance to a signature with 100 bits set is 892.
int
signature_distance(VectorSignatureKey *a, VectorSignatureKey *b)
{
	if (key_is_all_true(a))
		return key_is_all_true(b) ? 0 : kSignatureBits - signature_bit_count(key_sign(b));
	if (key_is_all_true(b))
		return kSignatureBits - signature_bit_count(key_sign(a));
	return hamming(key_sign(a), key_sign(b));
}

int
compare_int32(const void *a, const void *b)
{
	int32		x = *static_cast<const int32 *>(a);
	int32		y = *static_cast<const int32 *>(b);

	// Compares instead of subtracting, as x - y could overflow for checksums of opposite sign.
	return x == y ? 0 : (x > y ? 1 : -1);
}

// Fills an array key with one checksum per lexeme, sorts it and drops duplicates, then falls back
// to a signature if the key is still too long. An empty vector gives an array key of length zero.
VectorSignatureKey *
compress_vector(TSVector val)
{
	int			n = val->size;
	size_t		len = kKeyHeader + sizeof(int32) * static_cast<size_t>(n);
	auto	   *res = static_cast<VectorSignatureKey *>(palloc(len));

	SET_VARSIZE(res, len);
	res->flags = KEY_ARRAY;

	int32	   *arr = key_array(res);
	LexemeEntry *e = tsv_entries(val);

	for (int i = 0; i < n; i++)
		arr[i] = lexeme_checksum(tsv_strings(val) + lexeme_offset(e[i]), lexeme_len(e[i]));

	if (n > 1)
	{
		// The order serves three users: the duplicate removal below, the binary search in
		// hash_in_array, and gtsvector_same, which compares arrays byte by byte.
		vq_qsort(arr, static_cast<size_t>(n), sizeof(int32), compare_int32);

		// Elements before k are the distinct ones kept so far, so 3 3 7 7 9 becomes 3 7 9 with k =
		// 3.
		int			k = 1;

		for (int i = 1; i < n; i++)
			if (arr[i] != arr[k - 1])
				arr[k++] = arr[i];
		if (k != n)
		{
			// The length must shrink with the array, because key_array_len derives the count from
			// it and would otherwise include the leftover tail.
			len = kKeyHeader + sizeof(int32) * static_cast<size_t>(k);
			SET_VARSIZE(res, len);
		}
	}

	// Measured after duplicates are gone: 125 checksums take 8 + 4 * 125 = 508 bytes and stay an
	// array, while 126 take 512 and become a signature of 132 bytes.
	if (len > kMaxArrayKey)
	{
		unsigned char sign[kSignatureBytes];

		array_to_signature(res, sign);
		pfree(res);
		res = make_key(KEY_SIGNATURE, sign);
	}
	return res;
}

// The sorted checksums of a leaf key as a half-open range; arre points one past the last, and an
// empty range makes each non-prefix operand absent.
struct ArrayCheck
{
	int32	   *arrb;
	int32	   *arre;
};

/*
 * A key answers only whether an operand may be present: a prefix operand
 * may match any lexeme, a checksum may be shared by another lexeme, and
 * weights are not stored.  Only an absent checksum is certain.
 */
VqTsAnswer
hash_in_array(void *checkval, QueryOperand *val)
{
	// Checksums are of whole lexemes, so a prefix cannot be looked up and must not be reported
	// absent.
	if (val->prefix)
		return VQ_TS_UNSURE;

	auto	   *c = static_cast<ArrayCheck *>(checkval);
	int32	   *lo = c->arrb;
	int32	   *hi = c->arre;

	// The checksum, if present, lies in [lo, hi). Each step either moves lo past mid or brings hi
	// down to it, so the range shrinks until it is empty.
	while (lo < hi)
	{
		int32	   *mid = lo + (hi - lo) / 2;

		if (*mid == val->checksum)
			return VQ_TS_UNSURE;
		if (*mid < val->checksum)
			lo = mid + 1;
		else
			hi = mid;
	}
	return VQ_TS_FALSE;
}

// The signature counterpart of hash_in_array. A clear bit proves the lexeme absent, since the
// signature has the bit of each checksum merged into it; a set bit may come from another lexeme.
VqTsAnswer
hash_bit_set(void *checkval, QueryOperand *val)
{
	if (val->prefix || bit_is_set(static_cast<const unsigned char *>(checkval), val->checksum))
		return VQ_TS_UNSURE;
	return VQ_TS_FALSE;
}

// The result may be the stored datum itself or a new copy, so callers that free or replace it
// compare pointers first.
VectorSignatureKey *
key_arg(Datum d)
{
	return reinterpret_cast<VectorSignatureKey *>(VQ_DETOAST_DATUM(d));
}

// A key in signature form, expanded once per split so that the pairwise distance loop need not
// decode keys again.
struct SplitCacheEntry
{
	// When set, sign is zeroed and does not describe the key, so this must be tested before sign
	// is used.
	bool		alltrue;
	Signature	sign;
};

// Follows the rule of signature_distance, with an all-true entry standing for 992 set bits.
int
cache_distance(const SplitCacheEntry &a, const SplitCacheEntry &b)
{
	if (a.alltrue)
		return b.alltrue ? 0 : kSignatureBits - signature_bit_count(b.sign);
	if (b.alltrue)
		return kSignatureBits - signature_bit_count(a.sign);
	return hamming(a.sign, b.sign);
}

// An entry's offset with its sort cost, so that the offset survives sorting; both picksplit
// functions use it.
struct SplitCost
{
	OffsetNumber pos;
	int32		cost;
};

int
compare_cost(const void *a, const void *b)
{
	int32		x = static_cast<const SplitCost *>(a)->cost;
	int32		y = static_cast<const SplitCost *>(b)->cost;

	return x == y ? 0 : (x > y ? 1 : -1);
}

/* The distance of a cache entry to a union key while a split assigns entries. */
int
union_distance(const SplitCacheEntry &c, VectorSignatureKey *u)
{
	if (key_is_all_true(u))
		return c.alltrue ? 0 : kSignatureBits - signature_bit_count(c.sign);
	if (c.alltrue)
		return kSignatureBits - signature_bit_count(key_sign(u));
	return hamming(c.sign, key_sign(u));
}

// Widens a half's union key in place to cover one more entry. An all-true union already covers
// everything and has no bit data to write to.
void
union_add(VectorSignatureKey *u, const SplitCacheEntry &c)
{
	if (key_is_all_true(u))
		return;
	if (c.alltrue)
	{
		// The key was allocated with signature bytes and keeps its form, so all-true is written
		// out as bits; gtsvector_compress can turn such a key into the marker.
		memset(key_sign(u), 0xFF, kSignatureBytes);
		return;
	}
	for (int i = 0; i < kSignatureBytes; i++)
		key_sign(u)[i] |= c.sign[i];
}

int
query_hamming(QuerySignature a, QuerySignature b)
{
	return __builtin_popcountll(a ^ b);
}

// The signature travels bit for bit as a signed 64-bit datum; the cast back restores a set top bit
// unchanged.
QuerySignature
query_key(Datum d)
{
	return static_cast<QuerySignature>(DatumGetInt64(d));
}
}	/* namespace */

/* ---- the tsvector class ---- */

Datum
gtsvectorin(VQ_FUNCTION_ARGS)
{
	// Keys are lossy and are made only from vectors, so there is no text form to read; the error
	// ends the call before the return.
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("gtsvector_in not implemented")));
	VQ_RETURN_DATUM(0);
}

Datum
gtsvectorout(VQ_FUNCTION_ARGS)
{
	VectorSignatureKey *key = key_arg(VQ_GETARG_DATUM(0));
	char	   *out = static_cast<char *>(palloc(64));

	if (key_is_array(key))
		snprintf(out, 64, "%d unique words", key_array_len(key));
	else
	{
		// An all-true key has no bits to count and is shown as 992 true bits, 0 false bits.
		int			cnttrue = key_is_all_true(key) ? kSignatureBits : signature_bit_count(key_sign(key));

		snprintf(out, 64, "%d true bits, %d false bits", cnttrue, kSignatureBits - cnttrue);
	}
	VQ_FREE_IF_COPY(key, 0);
	VQ_RETURN_CSTRING(out);
}

// Leaf entries hold a tsvector and become an array or signature key. Inner entries already hold a
// key, which is replaced only if its signature is full; otherwise the entry is returned as it
// came.
Datum
gtsvector_compress(VQ_FUNCTION_ARGS)
{
	auto	   *entry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(0));
	GistKeyEntry *retval = entry;

	if (entry->leafkey)
	{
		TSVector	val = DatumGetTSVector(entry->key);
		VectorSignatureKey *res = compress_vector(val);

		// Only a copy made while fetching the vector may be freed; the original belongs to the
		// caller.
		if (val != reinterpret_cast<TSVector>(DatumGetPointer(entry->key)))
			pfree(val);
		retval = static_cast<GistKeyEntry *>(palloc(sizeof(GistKeyEntry)));
		gistentryinit(*retval, PointerGetDatum(res), entry->rel, entry->page, entry->offset, false);
	}
	else
	{
		VectorSignatureKey *key = key_arg(entry->key);

		// Arrays have no signature to test, and the marker has no bytes behind its header, so both
		// must be kept out of the scan.
		if (!key_is_array(key) && !key_is_all_true(key))
		{
			bool		all = true;

			for (int i = 0; i < kSignatureBytes && all; i++)
				all = key_sign(key)[i] == 0xFF;
			if (all)
			{
				// With all 992 bits set the signature tells nothing more than the marker, which
				// needs 8 bytes instead of 132.
				retval = static_cast<GistKeyEntry *>(palloc(sizeof(GistKeyEntry)));
				gistentryinit(*retval, PointerGetDatum(make_key(KEY_SIGNATURE | KEY_ALL_TRUE, nullptr)),
							  entry->rel, entry->page, entry->offset, false);
			}
		}
	}
	VQ_RETURN_POINTER(retval);
}

// Hands the key on in readable form. A new entry is built only when detoasting produced a copy;
// otherwise the given entry is reused.
Datum
gtsvector_decompress(VQ_FUNCTION_ARGS)
{
	auto	   *entry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(0));
	VectorSignatureKey *key = key_arg(entry->key);

	if (key != reinterpret_cast<VectorSignatureKey *>(DatumGetPointer(entry->key)))
	{
		auto	   *retval = static_cast<GistKeyEntry *>(palloc(sizeof(GistKeyEntry)));

		gistentryinit(*retval, PointerGetDatum(key), entry->rel, entry->page, entry->offset, false);
		VQ_RETURN_POINTER(retval);
	}
	VQ_RETURN_POINTER(entry);
}

Datum
gtsvector_consistent(VQ_FUNCTION_ARGS)
{
	auto	   *entry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(0));
	TSQuery		query = VQ_GETARG_TSQUERY(1);
	bool	   *recheck = reinterpret_cast<bool *>(VQ_GETARG_POINTER(4));
	VectorSignatureKey *key = key_arg(entry->key);

	*recheck = true;
	// An empty query matches no row, so it is answered before the evaluator looks at a first item
	// that does not exist.
	if (query->size == 0)
		VQ_RETURN_BOOL(false);

	if (!key_is_array(key))
	{
		// Nothing can be ruled out below an all-true key, and there is no signature to pass to the
		// evaluator.
		if (key_is_all_true(key))
			VQ_RETURN_BOOL(true);
		// Only a certain no prunes the entry. With !a and the bit of a set, the operand is unsure,
		// its negation is too, and the entry is kept.
		VQ_RETURN_BOOL(vq_ts_eval3(tsq_items(query), key_sign(key), hash_bit_set) != VQ_TS_FALSE);
	}

	/* NOT of a maybe is a maybe: the row is kept for the recheck. */
	ArrayCheck	chk{key_array(key), key_array(key) + key_array_len(key)};

	VQ_RETURN_BOOL(vq_ts_eval3(tsq_items(query), &chk, hash_in_array) != VQ_TS_FALSE);
}

// ORs the keys together, hashing array keys into bits on the way, so the result is a signature
// even if the input was all arrays. The first all-true key ends the loop, as nothing can widen the
// union further.
Datum
gtsvector_union(VQ_FUNCTION_ARGS)
{
	auto	   *entryvec = reinterpret_cast<GistKeyVector *>(VQ_GETARG_POINTER(0));
	int		   *size = reinterpret_cast<int *>(VQ_GETARG_POINTER(1));
	Signature	base;
	bool		alltrue = false;

	memset(base, 0, sizeof(base));
	for (int i = 0; i < entryvec->n && !alltrue; i++)
	{
		VectorSignatureKey *k = key_arg(entryvec->vector[i].key);

		if (key_is_array(k))
			for (int j = 0; j < key_array_len(k); j++)
				set_bit(base, key_array(k)[j]);
		else if (key_is_all_true(k))
			alltrue = true;
		else
			for (int j = 0; j < kSignatureBytes; j++)
				base[j] |= key_sign(k)[j];
	}

	// For an all-true result make_key ignores the partly filled base.
	VectorSignatureKey *res = make_key(alltrue ? KEY_SIGNATURE | KEY_ALL_TRUE : KEY_SIGNATURE, base);

	*size = static_cast<int>(VARSIZE(res));
	VQ_RETURN_POINTER(res);
}

Datum
gtsvector_same(VQ_FUNCTION_ARGS)
{
	VectorSignatureKey *a = key_arg(VQ_GETARG_DATUM(0));
	VectorSignatureKey *b = key_arg(VQ_GETARG_DATUM(1));
	bool	   *result = reinterpret_cast<bool *>(VQ_GETARG_POINTER(2));

	// The form of a decides how b is read, so both keys must be of the same form. If either is
	// all-true, the signatures must not be compared, since the marker has none.
	if (!key_is_array(a))
	{
		if (key_is_all_true(a) || key_is_all_true(b))
			*result = key_is_all_true(a) && key_is_all_true(b);
		else
			*result = memcmp(key_sign(a), key_sign(b), kSignatureBytes) == 0;
	}
	else
	{
		// Lengths are compared first, so memcmp stays within both arrays; sorting makes equal sets
		// equal byte for byte.
		int			n = key_array_len(a);

		*result = n == key_array_len(b) && memcmp(key_array(a), key_array(b), sizeof(int32) * n) == 0;
	}
	VQ_RETURN_POINTER(result);
}

// The cost of putting the new key under an existing one is the number of bits in which they
// differ. The existing key is read as a signature or marker, so it must not be an array.
Datum
gtsvector_penalty(VQ_FUNCTION_ARGS)
{
	auto	   *origentry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(0));
	auto	   *newentry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(1));
	float	   *penalty = reinterpret_cast<float *>(VQ_GETARG_POINTER(2));
	VectorSignatureKey *o = key_arg(origentry->key);
	VectorSignatureKey *n = key_arg(newentry->key);

	if (key_is_array(n))
	{
		Signature	s;

		array_to_signature(n, s);
		// Dividing by 993 keeps the penalty below 1, so an all-true page is preferred to a
		// signature that differs by even one bit, but still loses to an exact match. With 92 bits
		// set, the result is 900 / 993, about 0.91.
		if (key_is_all_true(o))
			*penalty = static_cast<float>(kSignatureBits - signature_bit_count(s)) /
				static_cast<float>(kSignatureBits + 1);
		else
			*penalty = static_cast<float>(hamming(s, key_sign(o)));
	}
	else
		*penalty = static_cast<float>(signature_distance(o, n));
	VQ_RETURN_POINTER(penalty);
}

// Splits a page in two: the two most distant candidates seed the halves, then the other entries
// join the nearer half in order of cost, with a correction for balance. Entries are numbered from
// 1, and at least two are needed, as both seeds are read.
Datum
gtsvector_picksplit(VQ_FUNCTION_ARGS)
{
	auto	   *entryvec = reinterpret_cast<GistKeyVector *>(VQ_GETARG_POINTER(0));
	auto	   *v = reinterpret_cast<GistSplitResult *>(VQ_GETARG_POINTER(1));
	/* entries 1..n-1; the last is no seed candidate */
	OffsetNumber nentries = static_cast<OffsetNumber>(entryvec->n - 1);
	auto	   *cache = static_cast<SplitCacheEntry *>(palloc(sizeof(SplitCacheEntry) * entryvec->n));

	for (OffsetNumber j = 1; j <= nentries; j++)
	{
		VectorSignatureKey *k = key_arg(entryvec->vector[j].key);

		cache[j].alltrue = false;
		if (key_is_array(k))
			array_to_signature(k, cache[j].sign);
		else if (key_is_all_true(k))
		{
			cache[j].alltrue = true;
			memset(cache[j].sign, 0, kSignatureBytes);
		}
		else
			memcpy(cache[j].sign, key_sign(k), kSignatureBytes);
	}
	OffsetNumber seed_1 = 0;
	OffsetNumber seed_2 = 0;
	// Starting below zero lets a pair at distance 0 become the seeds, so identical keys still
	// yield two of them.
	int			waste = -1;

	for (OffsetNumber k = 1; k < nentries; k++)
		for (OffsetNumber j = static_cast<OffsetNumber>(k + 1); j < nentries; j++)
		{
			int			d = cache_distance(cache[k], cache[j]);

			if (d > waste)
			{
				waste = d;
				seed_1 = k;
				seed_2 = j;
			}
		}
	// With just two entries the loops above compare no pair, and entries 1 and 2 become the seeds.
	if (seed_1 == 0 || seed_2 == 0)
	{
		seed_1 = 1;
		seed_2 = 2;
	}

	// One slot more than there are entries, for the closing element written after each list.
	size_t		nbytes = (static_cast<size_t>(nentries) + 1) * sizeof(OffsetNumber);

	v->spl_left = static_cast<OffsetNumber *>(palloc(nbytes));
	v->spl_right = static_cast<OffsetNumber *>(palloc(nbytes));
	v->spl_nleft = 0;
	v->spl_nright = 0;

	// Each half starts with a private copy of its seed's key, which union_add then widens; the
	// cache stays unchanged.
	VectorSignatureKey *datum_l = cache[seed_1].alltrue ? make_key(KEY_SIGNATURE | KEY_ALL_TRUE, nullptr)
		: make_key(KEY_SIGNATURE, cache[seed_1].sign);
	VectorSignatureKey *datum_r = cache[seed_2].alltrue ? make_key(KEY_SIGNATURE | KEY_ALL_TRUE, nullptr)
		: make_key(KEY_SIGNATURE, cache[seed_2].sign);

	auto	   *costvector = static_cast<SplitCost *>(palloc(sizeof(SplitCost) * nentries));

	for (OffsetNumber j = 1; j <= nentries; j++)
	{
		costvector[j - 1].pos = j;
		// The cost is how strongly an entry prefers one seed: distances 100 and 90 give 10, while
		// 20 and 300 give 280. Ascending order places the undecided entries first.
		costvector[j - 1].cost = abs(cache_distance(cache[seed_1], cache[j]) - cache_distance(cache[seed_2], cache[j]));
	}
	vq_qsort(costvector, nentries, sizeof(SplitCost), compare_cost);

	for (int k = 0; k < nentries; k++)
	{
		OffsetNumber j = costvector[k].pos;

		// The seeds are in the sorted list too and go to their own halves without a test; their
		// keys are already in the unions.
		if (j == seed_1)
		{
			v->spl_left[v->spl_nleft++] = j;
			continue;
		}
		if (j == seed_2)
		{
			v->spl_right[v->spl_nright++] = j;
			continue;
		}

		// Measured against the grown unions, not the seeds, so earlier assignments influence later
		// ones.
		int			size_alpha = union_distance(cache[j], datum_l);
		int			size_beta = union_distance(cache[j], datum_r);
		int			diff = v->spl_nleft - v->spl_nright;

		// The cubic term pulls the halves level. With 5 more entries on the left, 0.1 * 125 = 12.5
		// comes off the right distance, so distances 40 and 50 give 40 < 37.5, which is false, and
		// the entry goes right. At equal counts a tie also goes right.
		if (size_alpha < size_beta - 0.1 * static_cast<double>(diff * diff * diff))
		{
			union_add(datum_l, cache[j]);
			v->spl_left[v->spl_nleft++] = j;
		}
		else
		{
			union_add(datum_r, cache[j]);
			v->spl_right[v->spl_nright++] = j;
		}
	}
	v->spl_left[v->spl_nleft] = 1;
	v->spl_right[v->spl_nright] = 1;
	v->spl_ldatum = PointerGetDatum(datum_l);
	v->spl_rdatum = PointerGetDatum(datum_r);
	pfree(costvector);
	pfree(cache);
	VQ_RETURN_POINTER(v);
}

/* ---- the tsquery class ---- */

Datum
gtsquery_compress(VQ_FUNCTION_ARGS)
{
	auto	   *entry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(0));

	// Inner entries already carry a signature; reading one as a tsquery would treat its bits as a
	// pointer.
	if (!entry->leafkey)
		VQ_RETURN_POINTER(entry);

	auto	   *retval = static_cast<GistKeyEntry *>(palloc(sizeof(GistKeyEntry)));

	gistentryinit(*retval, Int64GetDatum(static_cast<int64>(makeTSQuerySign(DatumGetTSQuery(entry->key)))),
				  entry->rel, entry->page, entry->offset, false);
	VQ_RETURN_POINTER(retval);
}

// The key is stored in the form the other functions use, so the entry passes through unchanged.
Datum
gtsquery_decompress(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_DATUM(VQ_GETARG_DATUM(0));
}

// Compares operand signatures by bits alone. Different operands can share a bit, so a hit has to
// be rechecked against the query itself.
Datum
gtsquery_consistent(VQ_FUNCTION_ARGS)
{
	auto	   *entry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(0));
	TSQuery		query = VQ_GETARG_TSQUERY(1);
	StrategyNumber strategy = static_cast<StrategyNumber>(VQ_GETARG_INT32(2) & 0xFFFF);
	bool	   *recheck = reinterpret_cast<bool *>(VQ_GETARG_POINTER(4));
	QuerySignature key = query_key(entry->key);
	QuerySignature sq = makeTSQuerySign(query);
	// An entry without a page is treated as an inner one and gets the looser test.
	bool		leaf = entry->page != nullptr && GistPageIsLeaf(entry->page);
	bool		retval;

	*recheck = true;
	switch (strategy)
	{
		case RTContainsStrategyNumber:
			// On a leaf the key must have all bits of the query: key 0110 contains 0010, because
			// the AND gives 0010 again. An inner key mixes the bits of several queries, so one
			// shared bit is enough to descend.
			retval = leaf ? (key & sq) == sq : (key & sq) != 0;
			break;
		case RTContainedByStrategyNumber:
			// The reverse test: key 0110 is not contained in 0010, as the AND loses a bit of the
			// key. On an inner page this cannot be asked, since the union also has bits from
			// unrelated queries.
			retval = leaf ? (key & sq) == key : (key & sq) != 0;
			break;
		default:
			retval = false;
	}
	VQ_RETURN_BOOL(retval);
}

// The OR keeps each bit of the keys below, which the shared-bit test on inner pages relies on.
Datum
gtsquery_union(VQ_FUNCTION_ARGS)
{
	auto	   *entryvec = reinterpret_cast<GistKeyVector *>(VQ_GETARG_POINTER(0));
	int		   *size = reinterpret_cast<int *>(VQ_GETARG_POINTER(1));
	QuerySignature sign = 0;

	for (int i = 0; i < entryvec->n; i++)
		sign |= query_key(entryvec->vector[i].key);
	*size = sizeof(QuerySignature);
	VQ_RETURN_DATUM(Int64GetDatum(static_cast<int64>(sign)));
}

Datum
gtsquery_same(VQ_FUNCTION_ARGS)
{
	QuerySignature a = query_key(VQ_GETARG_DATUM(0));
	QuerySignature b = query_key(VQ_GETARG_DATUM(1));
	bool	   *result = reinterpret_cast<bool *>(VQ_GETARG_POINTER(2));

	*result = a == b;
	VQ_RETURN_POINTER(result);
}

// Counts differing bits in both directions: 0110 against 0011 costs 2, one bit to add and one that
// the new key lacks.
Datum
gtsquery_penalty(VQ_FUNCTION_ARGS)
{
	QuerySignature o = query_key(reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(0))->key);
	QuerySignature n = query_key(reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(1))->key);
	float	   *penalty = reinterpret_cast<float *>(VQ_GETARG_POINTER(2));

	*penalty = static_cast<float>(query_hamming(o, n));
	VQ_RETURN_POINTER(penalty);
}

// Works like gtsvector_picksplit, but signatures are plain integers, so no cache is needed and a
// half's union grows by OR. It also needs at least two entries.
Datum
gtsquery_picksplit(VQ_FUNCTION_ARGS)
{
	auto	   *entryvec = reinterpret_cast<GistKeyVector *>(VQ_GETARG_POINTER(0));
	auto	   *v = reinterpret_cast<GistSplitResult *>(VQ_GETARG_POINTER(1));
	OffsetNumber nentries = static_cast<OffsetNumber>(entryvec->n - 1);
	OffsetNumber seed_1 = 0;
	OffsetNumber seed_2 = 0;
	int			waste = -1;

	for (OffsetNumber k = 1; k < nentries; k++)
		for (OffsetNumber j = static_cast<OffsetNumber>(k + 1); j < nentries; j++)
		{
			int			d = query_hamming(query_key(entryvec->vector[k].key), query_key(entryvec->vector[j].key));

			if (d > waste)
			{
				waste = d;
				seed_1 = k;
				seed_2 = j;
			}
		}
	// Reached without a pair when there are only two entries, which then become the seeds.
	if (seed_1 == 0 || seed_2 == 0)
	{
		seed_1 = 1;
		seed_2 = 2;
	}

	size_t		nbytes = (static_cast<size_t>(nentries) + 1) * sizeof(OffsetNumber);

	v->spl_left = static_cast<OffsetNumber *>(palloc(nbytes));
	v->spl_right = static_cast<OffsetNumber *>(palloc(nbytes));
	v->spl_nleft = 0;
	v->spl_nright = 0;

	QuerySignature datum_l = query_key(entryvec->vector[seed_1].key);
	QuerySignature datum_r = query_key(entryvec->vector[seed_2].key);
	auto	   *costvector = static_cast<SplitCost *>(palloc(sizeof(SplitCost) * nentries));

	for (OffsetNumber j = 1; j <= nentries; j++)
	{
		QuerySignature s = query_key(entryvec->vector[j].key);

		costvector[j - 1].pos = j;
		// datum_l and datum_r still equal the seeds here; they grow only in the loop below, after
		// the order is fixed.
		costvector[j - 1].cost = abs(query_hamming(s, datum_l) - query_hamming(s, datum_r));
	}
	vq_qsort(costvector, nentries, sizeof(SplitCost), compare_cost);

	for (int k = 0; k < nentries; k++)
	{
		OffsetNumber j = costvector[k].pos;
		QuerySignature s = query_key(entryvec->vector[j].key);

		if (j == seed_1)
		{
			v->spl_left[v->spl_nleft++] = j;
			continue;
		}
		if (j == seed_2)
		{
			v->spl_right[v->spl_nright++] = j;
			continue;
		}

		int			diff = v->spl_nleft - v->spl_nright;

		// The balance term is half as strong as for vectors: a lead of 5 on the left takes 0.05 *
		// 125 = 6.25 off the right distance, so distances 10 and 15 give 10 < 8.75, false, and the
		// entry goes right.
		if (query_hamming(s, datum_l) < query_hamming(s, datum_r) - 0.05 * static_cast<double>(diff * diff * diff))
		{
			datum_l |= s;
			v->spl_left[v->spl_nleft++] = j;
		}
		else
		{
			datum_r |= s;
			v->spl_right[v->spl_nright++] = j;
		}
	}
	// Written one past each list and not counted in spl_nleft or spl_nright; the extra slot in
	// nbytes makes room for it.
	v->spl_left[v->spl_nleft] = 1;
	v->spl_right[v->spl_nright] = 1;
	v->spl_ldatum = Int64GetDatum(static_cast<int64>(datum_l));
	v->spl_rdatum = Int64GetDatum(static_cast<int64>(datum_r));
	pfree(costvector);
	VQ_RETURN_POINTER(v);
}
