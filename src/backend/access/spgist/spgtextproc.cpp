/*
 * spgtextproc.cpp
 *	  The radix-tree operator class for text: an inner tuple's prefix holds
 *	  bytes shared by every value below it and each node is labelled with
 *	  the next byte (-1: the value ends after the prefix; -2: the node that
 *	  leads to the lower tuple when an all-the-same tuple is split).  Leaf
 *	  tuples store only the rest of the value; searches rebuild the path's
 *	  bytes on the way down.
 *
 * Inner tuples prune by byte comparison only; comparisons under a
 * collation other than the byte order are made at the leaves, on whole
 * values.
 */
#include "vortaq.h"

#include <cstring>

#include "access/spgist.h"
#include "catalog/vq_type_oids.h"
#include "utils/builtins.h"
#include "utils/datum.h"
#include "utils/vq_locale.h"
#include "port/vq_qsort.h"

namespace
{

/* The longest prefix: room for a full set of nodes besides it in one inner tuple. */
constexpr int SPG_TEXT_MAX_PREFIX = 3964;

// Both special labels are negative and so cannot clash with a byte, which is stored unsigned as 0
// to 255.
constexpr int16 kLabelEnd = -1;
constexpr int16 kLabelDummy = -2;

// A view, not a copy: data points into the datum or its detoasted form, has no terminating zero,
// and lives no longer than that memory.
struct TextBytes
{
	const char *data;
	int			len;
};

TextBytes
text_bytes(Datum d)
{
	const struct varlena *v = vq_detoast_datum_packed(reinterpret_cast<struct varlena *>(DatumGetPointer(d)));

	return {VARDATA_ANY(v), static_cast<int>(VARSIZE_ANY_EXHDR(v))};
}

// Uses the 1-byte header whenever header and bytes fit in 127: 126 bytes of text take 127 in all,
// while 127 bytes need the 4-byte header and take 131. data may be null if len is 0, which gives
// an empty text.
Datum
makeTextValue(const char *data, int len)
{
	if (len + 1 <= 127)
	{
		char	   *t = static_cast<char *>(palloc(len + 1));

		SET_VARSIZE_1B(t, len + 1);
		if (len > 0)
			memcpy(t + 1, data, len);
		return PointerGetDatum(t);
	}

	char	   *t = static_cast<char *>(palloc(len + VARHDRSZ));

	SET_VARSIZE(t, len + VARHDRSZ);
	memcpy(t + VARHDRSZ, data, len);
	return PointerGetDatum(t);
}

/* A text with a 4-byte header, as reconstructed values always are. */
char *
makeLongText(int len)
{
	char	   *t = static_cast<char *>(palloc(len + VARHDRSZ));

	SET_VARSIZE(t, len + VARHDRSZ);
	return t;
}

int
sharedPrefixLength(const char *a, const char *b, int lena, int lenb)
{
	int			i = 0;

	while (i < lena && i < lenb && a[i] == b[i])
		i++;
	return i;
}

// Binary search over ascending labels, the order that spg_text_picksplit creates. On a miss *i is
// the position that keeps the order: among -1, 97 and 100 a search for 98 ends with *i = 2.
bool
searchLabel(const Datum *labels, int n, int16 c, int *i)
{
	int			lo = 0;
	int			hi = n;

	while (lo < hi)
	{
		int			mid = (lo + hi) >> 1;
		int16		label = DatumGetInt16(labels[mid]);

		if (c < label)
			hi = mid;
		else if (c > label)
			lo = mid + 1;
		else
		{
			*i = mid;
			return true;
		}
	}
	*i = hi;
	return false;
}

int
byte_compare(const char *a, const char *b, int n)
{
	return memcmp(a, b, n);
}

struct LabelIndex
{
	int16		label;
	int			i;
};

// Both operands are widened to int, so the subtraction cannot overflow.
int
cmpLabels(const void *a, const void *b)
{
	return static_cast<const LabelIndex *>(a)->label - static_cast<const LabelIndex *>(b)->label;
}

}							/* namespace */

Datum
spg_text_config(VQ_FUNCTION_ARGS)
{
	SpgConfigResult *cfg = reinterpret_cast<SpgConfigResult *>(VQ_GETARG_POINTER(1));

	cfg->prefixTypeId = type_oid::text;
	cfg->labelTypeId = type_oid::int2;
	cfg->returnsValues = true;
	// Long values can be taken because prefix and label bytes passed on the way down are removed
	// from what the leaf stores.
	cfg->acceptsLongValues = true;
	VQ_RETURN_VOID();
}

// The levels above used up the first L bytes of the value, so only the rest is compared. A prefix
// mismatch is settled first, since no node applies unless the whole prefix matches; after that a
// node is followed or added, or the tuple is split.
Datum
spg_text_choose(VQ_FUNCTION_ARGS)
{
	SpgChooseInput *in = reinterpret_cast<SpgChooseInput *>(VQ_GETARG_POINTER(0));
	SpgChooseResult *out = reinterpret_cast<SpgChooseResult *>(VQ_GETARG_POINTER(1));
	TextBytes	v = text_bytes(in->value);
	int			L = in->level;
	int			commonLen = 0;
	int16		nodeChar = 0;

	if (in->hasPrefix)
	{
		TextBytes	p = text_bytes(in->prefix);

		commonLen = sharedPrefixLength(v.data + L, p.data, v.len - L, p.len);
		if (commonLen == p.len)
			nodeChar = v.len - L > commonLen ? static_cast<int16>(static_cast<uint8>(v.data[L + commonLen])) : kLabelEnd;
		else
		{
			// Cuts the prefix at the first differing byte. With the prefix "abcd" and a rest of
			// "abxy", commonLen is 2: the upper tuple keeps "ab" with a node for 'c', and the
			// lower tuple gets "d", as the 'c' has moved into the label.
			out->kind = SpgSplitTuple;
			out->result.splitTuple.upperHasPrefix = commonLen > 0;
			out->result.splitTuple.upperPrefix = commonLen > 0 ? makeTextValue(p.data, commonLen) : Datum(0);
			out->result.splitTuple.upperNodeLabel =
				Int16GetDatum(static_cast<int16>(static_cast<uint8>(p.data[commonLen])));
			if (p.len - commonLen == 1)
			{
				out->result.splitTuple.lowerHasPrefix = false;
				out->result.splitTuple.lowerPrefix = Datum(0);
			}
			else
			{
				out->result.splitTuple.lowerHasPrefix = true;
				out->result.splitTuple.lowerPrefix = makeTextValue(p.data + commonLen + 1, p.len - commonLen - 1);
			}
			VQ_RETURN_VOID();
		}
	}
	else
		nodeChar = v.len > L ? static_cast<int16>(static_cast<uint8>(v.data[L])) : kLabelEnd;

	int			i = 0;

	if (searchLabel(in->labels, in->nodeCount, nodeChar, &i))
	{
		// The end label uses up no byte. For "hello" at level 0 with the prefix "he", the node 'l'
		// gives levelAdd 3 and leaves "lo" to store.
		int			levelAdd = commonLen + (nodeChar >= 0 ? 1 : 0);
		int			restLen = v.len - L - levelAdd;

		out->kind = SpgMatchNode;
		out->result.matchNode.node = i;
		out->result.matchNode.levelIncrement = levelAdd;
		out->result.matchNode.restValue = restLen > 0 ? makeTextValue(v.data + L + levelAdd, restLen)
			: makeTextValue(nullptr, 0);
	}
	else if (in->allTheSame)
	{
		// The nodes here share one label, so a different one is not added beside them. A new upper
		// tuple takes over the prefix and leads down through a dummy node; the lower tuple has no
		// prefix left.
		out->kind = SpgSplitTuple;
		out->result.splitTuple.upperHasPrefix = in->hasPrefix;
		out->result.splitTuple.upperPrefix = in->prefix;
		out->result.splitTuple.upperNodeLabel = Int16GetDatum(kLabelDummy);
		out->result.splitTuple.lowerHasPrefix = false;
		out->result.splitTuple.lowerPrefix = Datum(0);
	}
	else
	{
		out->kind = SpgAddNode;
		out->result.addNode.label = Int16GetDatum(nodeChar);
		out->result.addNode.position = i;
	}
	VQ_RETURN_VOID();
}

// Takes the bytes common to all values as prefix and groups the values by the next byte. "apple",
// "apply" and "app" give the prefix "app", node 0 labelled -1 for "app" and node 1 labelled 'l'
// for the others, with the leaf values "e", "y" and an empty text. At least one value is required,
// as texts[0] is read unconditionally.
Datum
spg_text_picksplit(VQ_FUNCTION_ARGS)
{
	SpgPickSplitInput *in = reinterpret_cast<SpgPickSplitInput *>(VQ_GETARG_POINTER(0));
	SpgPickSplitResult *out = reinterpret_cast<SpgPickSplitResult *>(VQ_GETARG_POINTER(1));
	TextBytes  *texts = static_cast<TextBytes *>(palloc(sizeof(TextBytes) * in->tupleCount));

	for (int i = 0; i < in->tupleCount; i++)
		texts[i] = text_bytes(in->values[i]);

	int			commonLen = texts[0].len;

	for (int i = 1; i < in->tupleCount && commonLen > 0; i++)
		commonLen = Min(commonLen, sharedPrefixLength(texts[0].data, texts[i].data, texts[0].len, texts[i].len));
	commonLen = Min(commonLen, SPG_TEXT_MAX_PREFIX);

	out->hasPrefix = commonLen > 0;
	out->prefix = commonLen > 0 ? makeTextValue(texts[0].data, commonLen) : Datum(0);

	LabelIndex *nodes = static_cast<LabelIndex *>(palloc(sizeof(LabelIndex) * in->tupleCount));

	for (int i = 0; i < in->tupleCount; i++)
	{
		nodes[i].label = texts[i].len > commonLen ? static_cast<int16>(static_cast<uint8>(texts[i].data[commonLen]))
			: kLabelEnd;
		nodes[i].i = i;
	}
	// Sorting brings equal labels together, so a new node starts wherever the label changes, and
	// it leaves the labels in the order searchLabel needs. nodes[i].i leads back to the input
	// position.
	vq_qsort(nodes, in->tupleCount, sizeof(LabelIndex), cmpLabels);

	out->nodeCount = 0;
	out->labels = static_cast<Datum *>(palloc(sizeof(Datum) * in->tupleCount));
	out->nodeOfTuple = static_cast<int *>(palloc(sizeof(int) * in->tupleCount));
	out->leafValues = static_cast<Datum *>(palloc(sizeof(Datum) * in->tupleCount));
	for (int i = 0; i < in->tupleCount; i++)
	{
		const TextBytes &t = texts[nodes[i].i];

		if (i == 0 || nodes[i].label != nodes[i - 1].label)
			out->labels[out->nodeCount++] = Int16GetDatum(nodes[i].label);
		out->nodeOfTuple[nodes[i].i] = out->nodeCount - 1;
		out->leafValues[nodes[i].i] = t.len > commonLen ? makeTextValue(t.data + commonLen + 1, t.len - commonLen - 1)
			: makeTextValue(nullptr, 0);
	}
	VQ_RETURN_VOID();
}

// Rebuilds the bytes that values below each node start with and keeps a node unless a key excludes
// them all. At level 2 with "ab" from above, the prefix "cd" and the label 'e', maxLen is 5, the
// path is "abcde" and the level increment is 3.
Datum
spg_text_inner_consistent(VQ_FUNCTION_ARGS)
{
	SpgInnerConsistentInput *in = reinterpret_cast<SpgInnerConsistentInput *>(VQ_GETARG_POINTER(0));
	SpgInnerConsistentResult *out = reinterpret_cast<SpgInnerConsistentResult *>(VQ_GETARG_POINTER(1));
	bool		byteOrder = lc_collate_is_c(VQ_GET_COLLATION());
	int			L = in->level;
	TextBytes	prefix = in->hasPrefix ? text_bytes(in->prefix) : TextBytes{nullptr, 0};
	int			maxLen = L + 1 + prefix.len;
	char	   *buf = static_cast<char *>(palloc(maxLen));

	if (L > 0)
		memcpy(buf, text_bytes(in->reconstructed).data, L);
	if (prefix.len > 0)
		memcpy(buf + L, prefix.data, prefix.len);

	out->nodes = static_cast<int *>(palloc(sizeof(int) * in->nodeCount));
	out->levelIncrements = static_cast<int *>(palloc(sizeof(int) * in->nodeCount));
	out->reconstructedValues = static_cast<Datum *>(palloc(sizeof(Datum) * in->nodeCount));
	out->nodeCount = 0;

	for (int i = 0; i < in->nodeCount; i++)
	{
		int16		nodeChar = DatumGetInt16(in->labels[i]);
		int			thisLen;

		if (nodeChar <= 0)
			thisLen = maxLen - 1;
		else
		{
			buf[maxLen - 1] = static_cast<char>(nodeChar);
			thisLen = maxLen;
		}

		bool		res = true;

		for (int j = 0; j < in->keyCount && res; j++)
		{
			StrategyNumber strategy = in->keys[j].sk_strategy;

			if (strategy > 10)
			{
				// Byte order says nothing about order under another collation, so the key cannot
				// prune here and is left to spg_text_leaf_consistent.
				if (!byteOrder)
					continue;
				strategy = static_cast<StrategyNumber>(strategy - 10);
			}

			TextBytes	q = text_bytes(in->keys[j].sk_argument);
			// Only the length both have is compared, so r is 0 if either is a prefix of the other,
			// and an ordering key then keeps the node. The path "ab" against the query "abc" gives
			// 0: values on both sides of the query may lie below.
			int			r = byte_compare(buf, q.data, Min(q.len, thisLen));

			switch (strategy)
			{
				case 1:
				case 2:
					if (r > 0)
						res = false;
					break;
				case 3:
					// An equal value starts with the whole path, so a query shorter than the path
					// matches nothing below.
					if (r != 0 || q.len < thisLen)
						res = false;
					break;
				case 4:
				case 5:
					if (r < 0)
						res = false;
					break;
				default:
					elog(ERROR, "unrecognized strategy number: %d", static_cast<int>(in->keys[j].sk_strategy));
			}
		}

		if (res)
		{
			char	   *recon = makeLongText(thisLen);

			memcpy(recon + VARHDRSZ, buf, thisLen);
			out->nodes[out->nodeCount] = i;
			out->levelIncrements[out->nodeCount] = thisLen - L;
			out->reconstructedValues[out->nodeCount] = PointerGetDatum(recon);
			out->nodeCount++;
		}
	}
	VQ_RETURN_VOID();
}

// Joins the L bytes of the path and the leaf's own bytes into the whole value and tests each key
// on it exactly, so recheck stays false.
Datum
spg_text_leaf_consistent(VQ_FUNCTION_ARGS)
{
	SpgLeafConsistentInput *in = reinterpret_cast<SpgLeafConsistentInput *>(VQ_GETARG_POINTER(0));
	SpgLeafConsistentResult *out = reinterpret_cast<SpgLeafConsistentResult *>(VQ_GETARG_POINTER(1));
	int			L = in->level;
	TextBytes	leaf = text_bytes(in->leafValue);
	const char *full;
	int			fullLen = L + leaf.len;

	out->recheck = false;
	// If the leaf adds nothing, the inherited value is passed on without a copy. It belongs to the
	// stack entry, which spgWalk frees only after the match is stored.
	if (leaf.len == 0 && L > 0)
	{
		const struct varlena *r = vq_detoast_datum(reinterpret_cast<struct varlena *>(DatumGetPointer(in->reconstructed)));

		full = VARDATA_ANY(r);
		out->value = in->reconstructed;
	}
	else
	{
		char	   *t = makeLongText(fullLen);

		if (L > 0)
		{
			const struct varlena *r =
				vq_detoast_datum(reinterpret_cast<struct varlena *>(DatumGetPointer(in->reconstructed)));

			memcpy(t + VARHDRSZ, VARDATA_ANY(r), L);
		}
		if (leaf.len > 0)
			memcpy(t + VARHDRSZ + L, leaf.data, leaf.len);
		full = t + VARHDRSZ;
		out->value = PointerGetDatum(t);
	}

	bool		res = true;

	for (int j = 0; j < in->keyCount && res; j++)
	{
		StrategyNumber strategy = in->keys[j].sk_strategy;
		TextBytes	q = text_bytes(in->keys[j].sk_argument);
		int			r;

		if (strategy > 10)
		{
			/* Whole values: a collation need not order a value after its own prefixes. */
			strategy = static_cast<StrategyNumber>(strategy - 10);
			r = varstr_cmp(full, fullLen, q.data, q.len, VQ_GET_COLLATION());
		}
		else
		{
			// memcmp sees only the shared length, so a tie is decided by length: "ab" against
			// "abc" gives -1.
			r = byte_compare(full, q.data, Min(q.len, fullLen));
			if (r == 0)
				r = q.len > fullLen ? -1 : (q.len < fullLen ? 1 : 0);
		}

		switch (strategy)
		{
			case 1:
				res = r < 0;
				break;
			case 2:
				res = r <= 0;
				break;
			case 3:
				res = r == 0;
				break;
			case 4:
				res = r >= 0;
				break;
			case 5:
				res = r > 0;
				break;
			default:
				elog(ERROR, "unrecognized strategy number: %d", static_cast<int>(in->keys[j].sk_strategy));
		}
	}
	VQ_RETURN_BOOL(res);
}
