/*
 * tsindex_support_test.cpp
 *	  The support functions of the GIN class of tsvector and of the GiST
 *	  classes of tsvector and tsquery, called through the function manager
 *	  with the records the index methods pass.
 */
#include "vq_test_cluster.h"
#include "builtin_call.h"

#include <string>
#include <vector>

#include "access/gist.h"
#include "storage/bufpage.h"
#include "tsearch/ts_type.h"
#include "utils/builtins.h"

namespace
{
class TsIndexSupportTest : public VqCatalogContextTest
{
};

Datum
vec(const char *text)
{
	return call_builtin("tsvectorin", CStringGetDatum(text));
}

Datum
qry(const char *text)
{
	return call_builtin("tsqueryin", CStringGetDatum(text));
}

// Calls a function by name with a hand-built frame. The argument count comes from the vector, so a
// test can pass fewer arguments than the function wants. No argument is marked null: a null
// pointer travels as an ordinary value, and a null pointer can come back as the result.
Datum
call_frame(const char *name, const std::vector<Datum> &args)
{
	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;

	fmgr_info(builtin_oid(name), &flinfo);
	InitFunctionCallFrame(&frame, &flinfo, static_cast<int>(args.size()), InvalidOid, nullptr, nullptr);
	for (size_t i = 0; i < args.size(); i++)
	{
		frame.arg[i] = args[i];
		frame.argnull[i] = false;
	}
	return FunctionCallInvoke(&frame);
}

// The _ANY macros accept both short and long length headers, and the text is copied with its
// length because it has no terminating zero.
std::string
text_of(Datum d)
{
	text	   *t = reinterpret_cast<text *>(DatumGetPointer(d));

	return std::string(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t));
}

// What key extraction hands to the consistent function. The mode starts at -1 so a test can tell
// whether extraction wrote it.
struct QueryKeys
{
	std::vector<std::string> keys;
	std::vector<bool> partial;
	Pointer    *extra = nullptr;
	int32		mode = -1;
	int32		n = 0;
};

QueryKeys
extract_query(Datum q)
{
	QueryKeys	r;
	bool	   *partial = nullptr;
	bool	   *nulls = nullptr;
	// The function returns the key array and fills the rest through the addresses passed: key
	// count, partial-match flags, per-key extra data, null flags and search mode.
	Datum		res = call_frame("gin_extract_tsquery",
								 {q, PointerGetDatum(&r.n), Int16GetDatum(1), PointerGetDatum(&partial),
								  PointerGetDatum(&r.extra), PointerGetDatum(&nulls), PointerGetDatum(&r.mode)});
	auto	   *keys = reinterpret_cast<Datum *>(DatumGetPointer(res));

	// With no keys the loop does not run, so the key and flag arrays are not touched and may be
	// null.
	for (int i = 0; i < r.n; i++)
	{
		r.keys.push_back(text_of(keys[i]));
		r.partial.push_back(partial[i]);
	}
	return r;
}

/* The consistent function's answer and recheck flag for the found flags of the keys. */
std::pair<bool, bool>
consistent(Datum q, QueryKeys &k, std::vector<bool> found)
{
	// The function wants a plain bool array, and std::vector<bool> does not store one, so the
	// flags are copied. There is room for 16 keys, and found should hold one flag for each key of
	// the query.
	bool		check[16];
	// Starts as true, so an expected false shows that the function cleared it.
	bool		recheck = true;

	for (size_t i = 0; i < found.size(); i++)
		check[i] = found[i];
	bool		res = DatumGetBool(call_frame("gin_tsquery_consistent",
											  {PointerGetDatum(check), Int16GetDatum(1), q, Int32GetDatum(k.n),
											   PointerGetDatum(k.extra), PointerGetDatum(&recheck),
											   PointerGetDatum(nullptr), PointerGetDatum(nullptr)}));

	return {res, recheck};
}

TEST_F(TsIndexSupportTest, GinKeysOfVectorsAndQueries)
{
	int32		n = -1;
	Datum		res = call_frame("gin_extract_tsvector", {vec("b:2 a:1 ccc"), PointerGetDatum(&n), PointerGetDatum(nullptr)});
	auto	   *keys = reinterpret_cast<Datum *>(DatumGetPointer(res));

	// The keys come out sorted, whatever their order in the text, and without the positions.
	ASSERT_EQ(n, 3);
	EXPECT_EQ(text_of(keys[0]), "a");
	EXPECT_EQ(text_of(keys[1]), "b");
	EXPECT_EQ(text_of(keys[2]), "ccc");

	// Set to -1 again so that the zero for an empty vector is seen to be written by the function.
	n = -1;
	EXPECT_EQ(DatumGetPointer(call_frame("gin_extract_tsvector", {vec(""), PointerGetDatum(&n), PointerGetDatum(nullptr)})),
			  nullptr);
	EXPECT_EQ(n, 0);

	QueryKeys	prefix = extract_query(qry("a:*"));

	ASSERT_EQ(prefix.n, 1);
	EXPECT_EQ(prefix.keys[0], "a");
	EXPECT_TRUE(prefix.partial[0]);
	EXPECT_EQ(prefix.mode, 0);

	// Repeated operands are not merged: each gets its own key, and the map below ties the query
	// items to them.
	QueryKeys	twice = extract_query(qry("a & a"));

	ASSERT_EQ(twice.n, 2);
	EXPECT_EQ(twice.keys[0], "a");
	EXPECT_EQ(twice.keys[1], "a");
	EXPECT_FALSE(twice.partial[0]);
	/* items 1 and 2 are the operands; each maps to its own key */
	const int  *map = reinterpret_cast<const int *>(twice.extra[0]);

	// Both keys carry the same map pointer, so the consistent function can take it from whichever
	// entry it likes. Item 0 is the AND operator, which has no key.
	EXPECT_EQ(twice.extra[0], twice.extra[1]);
	EXPECT_EQ(map[1], 0);
	EXPECT_EQ(map[2], 1);

	// A row holding none of the keys can satisfy !a, and likewise b | !a, so looking up keys would
	// miss it and mode 2 is requested. b & !a needs b to be present, so the default mode 0 is
	// enough.
	EXPECT_EQ(extract_query(qry("!a")).mode, 2);
	EXPECT_EQ(extract_query(qry("b | !a")).mode, 2);
	EXPECT_EQ(extract_query(qry("b & !a")).mode, 0);

	QueryKeys	empty = extract_query(qry(""));

	EXPECT_EQ(empty.n, 0);
	EXPECT_EQ(empty.mode, -1);	/* left as the method set it */
}

TEST_F(TsIndexSupportTest, GinConsistency)
{
	Datum		weighted = qry("a:B");
	QueryKeys	kw = extract_query(weighted);

	// The index holds lexemes without their weights, so finding "a" cannot prove a:B and the row
	// must be rechecked. A missing "a" is a definite no.
	EXPECT_EQ(consistent(weighted, kw, {true}), std::make_pair(true, true));
	EXPECT_EQ(consistent(weighted, kw, {false}).first, false);

	Datum		both = qry("a & b");
	QueryKeys	kb = extract_query(both);

	// Without weights the found flags settle the answer, and no recheck is requested.
	EXPECT_EQ(consistent(both, kb, {true, true}), std::make_pair(true, false));
	EXPECT_EQ(consistent(both, kb, {true, false}), std::make_pair(false, false));

	Datum		negated = qry("!a");
	QueryKeys	kn = extract_query(negated);

	/* A row without any key may be an empty vector, which matches nothing: rechecked. */
	EXPECT_EQ(consistent(negated, kn, {false}), std::make_pair(true, true));
	EXPECT_FALSE(consistent(negated, kn, {true}).first);

	/* A found key with a weight mask may lack those weights: NOT of it keeps the row, rechecked. */
	Datum		negated_weight = qry("!a:B");
	QueryKeys	knw = extract_query(negated_weight);

	EXPECT_EQ(consistent(negated_weight, knw, {true}), std::make_pair(true, true));
	EXPECT_EQ(consistent(negated_weight, knw, {false}), std::make_pair(true, true));

	Datum		both_weight = qry("b & !a:B");
	QueryKeys	kbw = extract_query(both_weight);

	// Looks up which key is "b" instead of assuming an order; the found flags below are built from
	// this to mean "a only" or "b only".
	const bool	b_at_0 = kbw.keys.at(0) == "b";

	EXPECT_EQ(consistent(both_weight, kbw, {true, true}), std::make_pair(true, true));
	EXPECT_EQ(consistent(both_weight, kbw, {!b_at_0, b_at_0}).first, false); /* a only */
	EXPECT_EQ(consistent(both_weight, kbw, {b_at_0, !b_at_0}), std::make_pair(true, true)); /* b only */

	Datum		either = qry("b | !a");
	QueryKeys	ke2 = extract_query(either);

	const bool	b_first = ke2.keys.at(0) == "b";

	// Finding b proves the row is not an empty vector and satisfies the OR, so no recheck is
	// needed. With neither key found the row might be empty, and the answer is only a maybe.
	EXPECT_EQ(consistent(either, ke2, {b_first, !b_first}), std::make_pair(true, false)); /* b only */
	EXPECT_EQ(consistent(either, ke2, {false, false}), std::make_pair(true, true));
	EXPECT_EQ(consistent(either, ke2, {!b_first, b_first}), std::make_pair(false, false)); /* a only */

	Datum		empty = qry("");
	QueryKeys	ke = extract_query(empty);

	// An empty query has no keys and matches nothing, with certainty.
	EXPECT_EQ(consistent(empty, ke, {}), std::make_pair(false, false));
}

TEST_F(TsIndexSupportTest, GinComparisons)
{
	// The last two arguments, strategy and extra data, complete the call for the prefix
	// comparison; the same frame is used for the plain one.
	auto		cmp = [](const char *fn, const char *a, const char *b) {
		return DatumGetInt32(call_frame(fn, {PointerGetDatum(cstring_to_text(a)), PointerGetDatum(cstring_to_text(b)),
											 Int16GetDatum(1), PointerGetDatum(nullptr)}));
	};

	// Bytes decide first, and a lexeme that is the beginning of another sorts before it.
	EXPECT_LT(cmp("gin_cmp_tslexeme", "ab", "b"), 0);
	EXPECT_LT(cmp("gin_cmp_tslexeme", "a", "ab"), 0);
	EXPECT_EQ(cmp("gin_cmp_tslexeme", "ab", "ab"), 0);
	EXPECT_GT(cmp("gin_cmp_tslexeme", "b", "ab"), 0);
	/* the partial match: 0 while the index key begins with the prefix, else positive */
	EXPECT_EQ(cmp("gin_cmp_prefix", "a", "ab"), 0);
	EXPECT_EQ(cmp("gin_cmp_prefix", "a", "a"), 0);
	EXPECT_GT(cmp("gin_cmp_prefix", "a", "b"), 0);
	// The result does not follow the sort order: a key below the prefix gives a positive value
	// just like a key above it.
	EXPECT_GT(cmp("gin_cmp_prefix", "b", "a"), 0);
}

TEST_F(TsIndexSupportTest, GinOlderEntriesCheckTheirArguments)
{
	int32		n = 0;
	// The entry is named for two arguments, but calling it with two is an error; the call below
	// with three works and returns both keys.
	CaughtError e = catch_error([&] { call_frame("gin_extract_tsvector_2args", {vec("a"), PointerGetDatum(&n)}); });

	ASSERT_TRUE(e.raised);
	EXPECT_EQ(e.message, "gin_extract_tsvector requires three arguments");
	n = 0;
	call_frame("gin_extract_tsvector_2args", {vec("a b"), PointerGetDatum(&n), PointerGetDatum(nullptr)});
	EXPECT_EQ(n, 2);

	e = catch_error([&] { call_frame("gin_extract_tsquery_5args", {qry("a"), PointerGetDatum(&n)}); });
	EXPECT_EQ(e.message, "gin_extract_tsquery requires seven arguments");
	// The argument count is refused first, so the null pointer passed as the first argument does
	// not matter.
	e = catch_error([&] { call_frame("gin_tsquery_consistent_6args", {PointerGetDatum(nullptr), Int16GetDatum(1)}); });
	EXPECT_EQ(e.message, "gin_tsquery_consistent requires eight arguments");
}

/* ---- GiST ---- */

std::string
many_lexemes(int n)
{
	std::string s;

	for (int i = 0; i < n; i++)
		s += "w" + std::to_string(i) + " ";
	return s;
}

GistKeyEntry *
compress(const char *fn, Datum value, Page page = nullptr)
{
	GistKeyEntry in;

	// The final true marks the value as a leaf value, a whole tsvector or tsquery, from which the
	// function builds the index key.
	gistentryinit(in, value, nullptr, page, 1, true);
	return reinterpret_cast<GistKeyEntry *>(DatumGetPointer(call_frame(fn, {PointerGetDatum(&in)})));
}

std::string
key_out(Datum key)
{
	return DatumGetCString(call_builtin("gtsvectorout", key));
}

bool
vector_consistent(Datum key, const char *q, bool *recheck)
{
	GistKeyEntry e;

	gistentryinit(e, key, nullptr, nullptr, 1, false);
	return DatumGetBool(call_frame("gtsvector_consistent", {PointerGetDatum(&e), qry(q), Int32GetDatum(1),
															 ObjectIdGetDatum(0), PointerGetDatum(recheck)}));
}

Datum
vector_union(const std::vector<Datum> &keys, int *size)
{
	// The header is followed by a variable number of entries, so the space is computed by hand.
	std::vector<char> buf(GEVHDRSZ + sizeof(GistKeyEntry) * keys.size());
	auto	   *vecp = reinterpret_cast<GistKeyVector *>(buf.data());

	vecp->n = static_cast<int32>(keys.size());
	// Union reads its entries from slot 0, unlike the split function, which counts from 1.
	for (size_t i = 0; i < keys.size(); i++)
		gistentryinit(vecp->vector[i], keys[i], nullptr, nullptr, 1, false);
	return call_frame("gtsvector_union", {PointerGetDatum(vecp), PointerGetDatum(size)});
}

TEST_F(TsIndexSupportTest, GistVectorKeys)
{
	// A key keeps one 4-byte checksum per lexeme while it is small: 8 + 125 * 4 = 508 bytes. One
	// more lexeme would make 512, and the key becomes a fixed signature of 132 bytes, an 8-byte
	// head and 124 bytes of bits.
	Datum		k125 = compress("gtsvector_compress", vec(many_lexemes(125).c_str()))->key;
	Datum		k126 = compress("gtsvector_compress", vec(many_lexemes(126).c_str()))->key;

	EXPECT_EQ(VARSIZE(DatumGetPointer(k125)), 508u);
	EXPECT_EQ(key_out(k125), "125 unique words");
	EXPECT_EQ(VARSIZE(DatumGetPointer(k126)), 132u);
	// Only the wording is checked, since several of the 126 lexemes can fall on the same bit and
	// the exact count depends on the hash.
	EXPECT_EQ(key_out(k126).find(" false bits") != std::string::npos, true);

	Datum		k3 = compress("gtsvector_compress", vec("a:1 b c:3"))->key;

	EXPECT_EQ(key_out(k3), "3 unique words");

	int			size = 0;
	// A union is a signature even when its inputs are checksum arrays. Joining a key with itself
	// adds nothing: 3 bits set out of 124 * 8 = 992 leaves 989.
	Datum		u = vector_union({k3, k3}, &size);

	EXPECT_EQ(size, 132);
	EXPECT_EQ(key_out(u), "3 true bits, 989 false bits");

	/* a signature with every bit set compacts to the all-true key */
	std::vector<char> full(132, static_cast<char>(0xFF));

	// The length word and the flag word overwrite the first 8 bytes, and the remaining 124 bytes
	// keep all their bits set.
	SET_VARSIZE(full.data(), 132);
	int32		sigflag = 2;

	memcpy(full.data() + 4, &sigflag, 4);
	GistKeyEntry in;

	gistentryinit(in, PointerGetDatum(full.data()), nullptr, nullptr, 1, false);
	auto	   *out = reinterpret_cast<GistKeyEntry *>(DatumGetPointer(call_frame("gtsvector_compress", {PointerGetDatum(&in)})));

	// A new entry must come back, as the key has changed; the all-true form is the 8-byte head
	// with no bits stored.
	ASSERT_NE(out, &in);
	EXPECT_EQ(VARSIZE(DatumGetPointer(out->key)), 8u);
	EXPECT_EQ(key_out(out->key), "992 true bits, 0 false bits");
	// Nothing can be added to an all-true key, so the union keeps that form and reports 8 bytes,
	// not 132.
	EXPECT_EQ(key_out(vector_union({k3, out->key}, &size)), "992 true bits, 0 false bits");
	EXPECT_EQ(size, 8);

	CaughtError e = catch_error([&] { call_builtin("gtsvectorin", CStringGetDatum("x")); });

	EXPECT_EQ(error_text(e), "ERROR 0A000: gtsvector_in not implemented");
}

TEST_F(TsIndexSupportTest, GistVectorConsistency)
{
	Datum		arr = compress("gtsvector_compress", vec("a b"))->key;
	int			size;
	// The union of a single key gives the same two lexemes in signature form, so each query can be
	// tried on both representations.
	Datum		sig = vector_union({arr}, &size);
	bool		recheck = false;

	// Only absence is certain: a missing checksum or bit rules a lexeme out, while a present one
	// means maybe. So !!zzz is false, because NOT of a certain no is a yes and NOT of that is no
	// again, and zzz & !a fails on zzz alone.
	struct Case
	{
		const char *query;
		bool		on_array;
		bool		on_signature;
	} cases[] = {
		{"a", true, true},
		{"a & b", true, true},
		{"a & zzz", false, false},
		{"zz:*", true, true},	/* a prefix may always be present */
		/* a present checksum may be another lexeme's: NOT of it is unsure */
		{"!a", true, true},
		{"!zzz", true, true},
		{"!!zzz", false, false},
		/* NOT of an unsure prefix or weighted operand is unsure, not false */
		{"!zz:*", true, true},
		{"!a:*", true, true},
		{"b & !a:A", true, true},
		{"!(a | zzz)", true, true},
		{"zzz & !a", false, false},
		{"", false, false},
	};

	for (const Case &c : cases)
	{
		// Cleared for each query, so the check after the first call proves that the flag was set,
		// also for queries that are refused.
		recheck = false;
		EXPECT_EQ(vector_consistent(arr, c.query, &recheck), c.on_array) << c.query;
		EXPECT_TRUE(recheck);
		EXPECT_EQ(vector_consistent(sig, c.query, &recheck), c.on_signature) << c.query;
	}
}

TEST_F(TsIndexSupportTest, GistVectorSplitSeparatesDistantKeys)
{
	/* two groups of keys with disjoint lexemes split into the two sides */
	std::vector<Datum> keys;

	for (int i = 0; i < 6; i++)
	{
		std::string s = i % 2 == 0 ? "a0 a1 a2 a3 a" + std::to_string(i) : "z0 z1 z2 z3 z" + std::to_string(i);

		keys.push_back(compress("gtsvector_compress", vec(s.c_str()))->key);
	}
	// One extra slot, because the split function numbers its entries from 1 and leaves slot 0
	// unused; n counts that slot as well.
	std::vector<char> buf(GEVHDRSZ + sizeof(GistKeyEntry) * (keys.size() + 1));
	auto	   *vecp = reinterpret_cast<GistKeyVector *>(buf.data());

	vecp->n = static_cast<int32>(keys.size() + 1);
	for (size_t i = 0; i < keys.size(); i++)
		gistentryinit(vecp->vector[i + 1], keys[i], nullptr, nullptr, 1, false);

	GistSplitResult v{};

	call_frame("gtsvector_picksplit", {PointerGetDatum(vecp), PointerGetDatum(&v)});
	// Each of the six keys must be assigned, and neither side may be empty.
	ASSERT_EQ(v.spl_nleft + v.spl_nright, 6);
	ASSERT_GT(v.spl_nleft, 0);
	ASSERT_GT(v.spl_nright, 0);
	// Offsets start at 1, so offset - 1 is the index i of the loop above: even for the "a" group,
	// odd for the "z" group. Which group goes left is up to the function, so the first left entry
	// decides what the rest must match.
	int			left_parity = (v.spl_left[0] - 1) % 2;

	for (int i = 0; i < v.spl_nleft; i++)
		EXPECT_EQ((v.spl_left[i] - 1) % 2, left_parity);
	for (int i = 0; i < v.spl_nright; i++)
		EXPECT_NE((v.spl_right[i] - 1) % 2, left_parity);
	// The list ends with one element beyond its count, set to offset 1.
	EXPECT_EQ(v.spl_left[v.spl_nleft], 1);

	bool		recheck;

	EXPECT_TRUE(vector_consistent(v.spl_ldatum, left_parity == 0 ? "a0" : "z0", &recheck));
	// Three lexemes are joined with AND because a single one could share its bit with a lexeme of
	// the other group and appear present.
	EXPECT_FALSE(vector_consistent(v.spl_ldatum, left_parity == 0 ? "z0 & z1 & z2" : "a0 & a1 & a2", &recheck));
}

TEST_F(TsIndexSupportTest, GistQueryContainment)
{
	// The consistent function learns from the page whether an entry is a leaf, so two minimal
	// pages are prepared that differ only in their flags.
	alignas(8) char leafbuf[BLCKSZ];
	alignas(8) char innerbuf[BLCKSZ];

	PageInit(leafbuf, BLCKSZ, sizeof(GistPageSpecial));
	PageInit(innerbuf, BLCKSZ, sizeof(GistPageSpecial));
	GistPageGetOpaque(leafbuf)->flags = F_LEAF;
	GistPageGetOpaque(innerbuf)->flags = 0;

	auto		check = [&](const char *key, const char *arg, int strategy, Page page) {
		// The key is built without a page; the page is attached only to the entry being tested.
		GistKeyEntry *k = compress("gtsquery_compress", qry(key));
		GistKeyEntry e;
		bool		recheck = false;

		gistentryinit(e, k->key, nullptr, page, 1, false);
		bool		res = DatumGetBool(call_frame("gtsquery_consistent", {PointerGetDatum(&e), qry(arg), Int32GetDatum(strategy),
																		ObjectIdGetDatum(0), PointerGetDatum(&recheck)}));

		// Query keys are bit signatures too, so every answer asks for a recheck, including a
		// refusal.
		EXPECT_TRUE(recheck);
		return res;
	};

	/* strategy 7: the key's query contains the argument */
	EXPECT_TRUE(check("a & b", "a", 7, leafbuf));
	// On a leaf all bits of the argument must be in the key, and b is missing. On an inner page
	// the key stands for many queries, so one shared bit is enough to descend.
	EXPECT_FALSE(check("a", "a & b", 7, leafbuf));
	EXPECT_TRUE(check("a", "a & b", 7, innerbuf));	/* shares a bit */
	/* strategy 8: the key's query is contained in the argument */
	EXPECT_TRUE(check("a", "a & b", 8, leafbuf));
	// The roles are swapped: a leaf needs all bits of the key in the argument, and b is not there.
	EXPECT_FALSE(check("a & b", "a", 8, leafbuf));
	EXPECT_TRUE(check("a & b", "a", 8, innerbuf));
	// A strategy number other than these two matches nothing, even for identical queries.
	EXPECT_FALSE(check("a", "a", 3, leafbuf));
}
}	/* namespace */
