/*
 * tsrank.cpp
 *	  Relevance of a tsvector for a tsquery: the frequency ranking (ts_rank),
 *	  which scores the occurrences of the query's lexemes and, under an AND
 *	  root, their proximity, and the cover density ranking (ts_rank_cd),
 *	  which scores the shortest stretches of the document that satisfy the
 *	  query by length, density and weight.
 *
 * An entry without positions counts as one occurrence of weight D at the
 * fixed position 16383 in both rankings, so neither depends on what ran
 * before in the process.
 */
#include "vortaq.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "fmgr.h"
#include "miscadmin.h"
#include "tsearch/ts_rank.h"
#include "tsearch/ts_type.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"

namespace
{
constexpr float kDefaultWeights[4] = {0.1f, 0.2f, 0.4f, 1.0f};
constexpr int kPlaceholderPosition = VQ_MAX_POSITION;
/* The placeholder list: one position of weight D for an entry without positions. */
const LexemePos kPlaceholder = make_lexpos(kPlaceholderPosition, 0);

// These bits may be combined; the ranking functions test each in turn and apply the divisions one
// after another.
constexpr int kNormLogLength = 0x01;
constexpr int kNormLength = 0x02;
constexpr int kNormExtDist = 0x04;
constexpr int kNormUniq = 0x08;
constexpr int kNormLogUniq = 0x10;
constexpr int kNormRankPlusOne = 0x20;

/* A position list of one entry, or the placeholder. */
struct PositionList
{
	const LexemePos *pos;
	int			count;
	// Tells a made-up position from a real one with the same number, which rank_all_terms needs
	// when two positions coincide.
	bool		placeholder;
};

PositionList
entry_positions(TSVector t, LexemeEntry e)
{
	int			n = tsv_poscount(t, e);

	if (n == 0)
		return PositionList{&kPlaceholder, 1, true};
	return PositionList{tsv_positions(t, e), n, false};
}

LexemePos
position_at(const PositionList &l, int i)
{
	LexemePos	p;

	// Copying the bytes avoids relying on the alignment of the stored list.
	memcpy(&p, l.pos + i, sizeof(p));
	return p;
}

/*
 * The entries matching an operand: the first and their count (0 when none).
 * A prefix operand matches the run of entries that begin with its text.
 */
LexemeEntry *
find_lexeme_entries(TSVector t, TSQuery q, const QueryOperand &item, int *nitem)
{
	LexemeEntry *arr = tsv_entries(t);
	LexemeEntry *lo = arr;
	LexemeEntry *hi = arr + t->size;
	const char *strs = tsv_strings(t);
	const char *word = tsq_operands(q) + operand_offset(item);
	int			wlen = operand_len(item);

	*nitem = 0;
	// Binary search, which relies on the entries being sorted by tsCompareString. Without an exact
	// match, lo ends at the first entry greater than the word.
	while (lo < hi)
	{
		LexemeEntry *mid = lo + (hi - lo) / 2;
		int			diff = tsCompareString(word, wlen, strs + lexeme_offset(*mid), lexeme_len(*mid), false);

		if (diff == 0)
		{
			*nitem = 1;
			lo = mid;
			break;
		}
		if (diff > 0)
			lo = mid + 1;
		else
			hi = mid;
	}

	if (item.prefix)
	{
		*nitem = 0;
		// Entries beginning with the word sort directly from the word's own place onward, so the
		// run starts at lo whether or not the exact word exists. For "ab" among aa, abc, abd, b,
		// lo stops at abc and the count is 2.
		for (LexemeEntry *e = lo; e < arr + t->size; e++)
		{
			if (tsCompareString(word, wlen, strs + lexeme_offset(*e), lexeme_len(*e), true) != 0)
				break;
			(*nitem)++;
		}
	}
	return *nitem > 0 ? lo : nullptr;
}

int
compare_operand_text(const char *operands, const QueryOperand *a, const QueryOperand *b)
{
	return tsCompareString(operands + operand_offset(*a), operand_len(*a), operands + operand_offset(*b),
						   operand_len(*b), false);
}

/* The query's operands, one per distinct text, in text order. */
std::vector<QueryOperand *>
distinct_query_operands(TSQuery q)
{
	std::vector<QueryOperand *> res;
	QueryItem  *items = tsq_items(q);
	const char *operands = tsq_operands(q);

	for (int i = 0; i < q->size; i++)
		if (items[i].type == VQ_QI_OPERAND)
			res.push_back(&items[i].operand);
	// Sorting brings equal texts together, as std::unique drops only adjacent repeats. Being
	// stable, it lets the earliest operand in the query stand for its text, so a & b & a yields
	// two operands.
	std::stable_sort(res.begin(), res.end(), [operands](const QueryOperand *a, const QueryOperand *b) {
		return compare_operand_text(operands, a, b) < 0;
	});
	res.erase(std::unique(res.begin(), res.end(),
						  [operands](const QueryOperand *a, const QueryOperand *b) {
							  return compare_operand_text(operands, a, b) == 0;
						  }),
			  res.end());
	return res;
}

// Falls from about 0.98 at distance 1 to about 0.16 at distance 10; past 100 it is a tiny constant
// that stays above zero.
float
proximity_weight(int d)
{
	if (d > 100)
		return 1e-30f;
	return static_cast<float>(1.0 / (1.005 + 0.05 * exp(static_cast<double>(d) / 1.5 - 2)));
}

int
vector_position_count(TSVector t)
{
	int			len = 0;

	for (int i = 0; i < t->size; i++)
	{
		int			n = tsv_poscount(t, tsv_entries(t)[i]);

		// An entry without positions counts as one, in line with the placeholder used for scoring.
		len += n > 0 ? n : 1;
	}
	return len;
}

float
weight_of(const float *w, LexemePos p)
{
	return w[lexpos_weight(p)];
}

// Sums a score for each matching entry and divides by the number of distinct operands, so an
// operand that matches nothing still lowers the result. A prefix operand may add several entries
// but counts once in the divisor.
float
rank_any_terms(const float *w, TSVector t, TSQuery q)
{
	std::vector<QueryOperand *> ops = distinct_query_operands(q);
	float		res = 0.0f;

	for (QueryOperand *op : ops)
	{
		int			nitem;
		LexemeEntry *first = find_lexeme_entries(t, q, *op, &nitem);

		for (int e = 0; first != nullptr && e < nitem; e++)
		{
			PositionList l = entry_positions(t, first[e]);
			float		resj = 0.0f;
			// Starts below any valid weight, so the first position is always taken as the maximum,
			// even at weight 0.
			float		wjm = -1.0f;
			int			jm = 0;

			for (int j = 0; j < l.count; j++)
			{
				float		wj = weight_of(w, position_at(l, j));

				// For weights 0.1 then 1.0 the series gives 0.1 + 1/4 = 0.35. The maximum's own
				// 1/4 is then swapped for its full 1.0, making 1.1, and the divisor, the limit of
				// the sum of 1/j^2, brings that to about 0.67.
				resj += wj / static_cast<float>((j + 1) * (j + 1));
				if (wj > wjm)
				{
					wjm = wj;
					jm = j;
				}
			}
			/* the greatest weight counts in full, the rest as the series 1/j^2 */
			res += (wjm + resj - wjm / static_cast<float>((jm + 1) * (jm + 1))) / 1.64493406685f;
		}
	}
	if (!ops.empty())
		res /= static_cast<float>(ops.size());
	return res;
}

// Scores pairs of positions from different operands, each operand against those before it in text
// order. Returns -1 when no pair was weighed, which ts_rank_frequency turns into a tiny positive
// rank.
float
rank_all_terms(const float *w, TSVector t, TSQuery q)
{
	std::vector<QueryOperand *> ops = distinct_query_operands(q);

	// Proximity needs two different words; a & a has one distinct operand and is ranked by
	// frequency.
	if (ops.size() < 2)
		return rank_any_terms(w, t, q);

	std::vector<PositionList> slots(ops.size(), PositionList{nullptr, 0, false});
	float		res = -1.0f;

	for (size_t i = 0; i < ops.size(); i++)
	{
		int			nitem;
		LexemeEntry *first = find_lexeme_entries(t, q, *ops[i], &nitem);

		for (int e = 0; first != nullptr && e < nitem; e++)
		{
			slots[i] = entry_positions(t, first[e]);
			const PositionList &a = slots[i];

			for (size_t k = 0; k < i; k++)
			{
				const PositionList &b = slots[k];

				/* Every pair of operands' positions is weighed: let a long query be cancelled. */
				InterruptCheck();
				// An earlier operand that matched nothing left its slot empty.
				if (b.pos == nullptr)
					continue;
				for (int l = 0; l < a.count; l++)
					for (int p = 0; p < b.count; p++)
					{
						LexemePos	pa = position_at(a, l);
						LexemePos	pb = position_at(b, p);
						int			dist = abs(lexpos_position(pa) - lexpos_position(pb));

						// Two real occurrences at one position say nothing about distance and are
						// skipped. If either is a placeholder the true distance is unknown, so the
						// pair counts with a tiny factor instead.
						if (dist == 0 && !a.placeholder && !b.placeholder)
							continue;
						float		curw = sqrtf(weight_of(w, pa) * weight_of(w, pb) *
												 (dist == 0 ? 1e-30f : proximity_weight(dist)));

						// Combines scores like independent probabilities: 0.5 and 0.5 give 0.75.
						// More pairs raise the rank, yet it never passes 1 while the weights are
						// at most 1. The first pair replaces the -1 marker.
						res = res < 0 ? curw : 1.0f - (1.0f - res) * (1.0f - curw);
					}
			}
		}
	}
	return res;
}

/* The weights array, checked, or the defaults; negative or NaN elements take their default. */
void
get_weights(ArrayHeader *win, float *ws)
{
	if (win == nullptr)
	{
		memcpy(ws, kDefaultWeights, sizeof(kDefaultWeights));
		return;
	}
	if (win->dim_count != 1)
		ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("array of weight must be one-dimensional")));
	if (ArrayGetNItems(win->dim_count, ARR_DIMS(win)) < 4)
		ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("array of weight is too short")));
	// Nulls must be ruled out first because the elements are read below as four consecutive
	// floats.
	if (array_contains_nulls(win))
		ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("array of weight must not contain nulls")));

	const char *data = ARR_DATA_PTR(win);

	for (int i = 0; i < 4; i++)
	{
		float		v;

		memcpy(&v, data + i * sizeof(float), sizeof(v));
		// The comparison is false for NaN too, so NaN takes the default just as a negative number
		// does.
		ws[i] = v >= 0 ? v : kDefaultWeights[i];
		if (ws[i] > 1.0f)
			ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("weight out of range")));
	}
}

/* ---- cover density ---- */

struct DocumentPosition
{
	QueryItem **items;			/* the operand items whose text this occurrence matches */
	int16		nitem;
	uint8		weight;
	int32		pos;
};

struct CoverState
{
	int			start;			/* first record to look at */
	int			p;
	int			q;
	int			first;			/* index of the cover's first record */
	int			last;			/* and of its last */
};

struct CoverCheck
{
	QueryItem  *items;
	std::vector<bool> *present;
};

bool
cover_operand_present(void *checkval, QueryOperand *val)
{
	auto	   *c = static_cast<CoverCheck *>(checkval);

	// The operand's index in the item array is its index in the flags, so val must point into that
	// same array.
	return (*c->present)[reinterpret_cast<QueryItem *>(val) - c->items];
}

// Makes one record per occurrence of a query word and sorts them by position for next_cover. Here
// `present` marks operands already handled through an earlier one of the same text; next_cover
// clears it and reuses it for matching.
std::vector<DocumentPosition>
build_document_positions(TSVector t, TSQuery q, std::vector<bool> &present)
{
	std::vector<DocumentPosition> doc;
	QueryItem  *items = tsq_items(q);
	const char *operands = tsq_operands(q);

	doc.reserve(4 * static_cast<size_t>(q->size));
	for (int i = 0; i < q->size; i++)
	{
		/* Each operand is compared with the ones after it. */
		InterruptCheck();
		if (items[i].type != VQ_QI_OPERAND || present[i])
			continue;

		int			nitem;
		LexemeEntry *first = find_lexeme_entries(t, q, items[i].operand, &nitem);

		for (int e = 0; first != nullptr && e < nitem; e++)
		{
			PositionList l = entry_positions(t, first[e]);
			QueryItem **shared = nullptr;
			int16		nshared = 0;

			for (int j = 0; j < l.count; j++)
			{
				// The list of operands with this text is built once per entry, and all records of
				// that entry share it. Searching from i is enough, since an earlier operand of the
				// same text that found entries has marked this one as done.
				if (j == 0)
				{
					shared = static_cast<QueryItem **>(palloc(sizeof(QueryItem *) * q->size));
					for (int k = i; k < q->size; k++)
						if (items[k].type == VQ_QI_OPERAND &&
							(k == i || compare_operand_text(operands, &items[i].operand, &items[k].operand) == 0))
						{
							shared[nshared++] = &items[k];
							present[k] = true;
						}
				}
				LexemePos	lp = position_at(l, j);

				doc.push_back(DocumentPosition{shared, nshared, static_cast<uint8>(lexpos_weight(lp)),
											   lexpos_position(lp)});
			}
		}
	}
	std::stable_sort(doc.begin(), doc.end(),
					 [](const DocumentPosition &a, const DocumentPosition &b) { return a.pos < b.pos; });
	return doc;
}

void
flag_items(const DocumentPosition &d, QueryItem *items, std::vector<bool> &present)
{
	for (int k = 0; k < d.nitem; k++)
		present[d.items[k] - items] = true;
}

// Finds the next cover in two passes: forward from start until the records seen satisfy the query,
// then back from there until they satisfy it again. For a & b over a at 1, a at 3 and b at 5, the
// forward pass ends at 5 and the backward pass at 3, so the cover is 3 to 5.
bool
next_cover(const std::vector<DocumentPosition> &doc, TSQuery q, std::vector<bool> &present, CoverState *s)
{
	QueryItem  *items = tsq_items(q);
	CoverCheck	check{items, &present};
	int			n = static_cast<int>(doc.size());

	for (;;)
	{
		bool		found = false;
		int			last = 0;

		std::fill(present.begin(), present.end(), false);
		// Sentinels: p starts above and q below any real position, so the first match replaces
		// both.
		s->p = 0x7FFFFFFF;
		s->q = 0;
		for (int i = s->start; i < n; i++)
		{
			/* Each cover is searched for over the rest of the document: let it be cancelled. */
			InterruptCheck();
			flag_items(doc[i], items, present);
			if (TS_execute(items, &check, false, cover_operand_present))
			{
				if (doc[i].pos > s->q)
				{
					s->q = doc[i].pos;
					s->last = i;
					last = i;
					found = true;
				}
				break;
			}
		}
		if (!found)
			return false;

		// The backward pass must start from clean flags, or records before the cover would count
		// as already seen.
		std::fill(present.begin(), present.end(), false);
		int			stop = s->start;

		for (int i = last; i >= s->start; i--)
		{
			InterruptCheck();
			flag_items(doc[i], items, present);
			if (TS_execute(items, &check, false, cover_operand_present))
			{
				if (doc[i].pos < s->p)
				{
					s->p = doc[i].pos;
					s->first = i;
				}
				stop = i;
				break;
			}
		}
		if (s->p <= s->q)
		{
			// The next search begins just after this cover's first record, so covers may overlap
			// but the same one is not returned twice and the caller's loop ends.
			s->start = stop + 1;
			return true;
		}
		s->start++;
	}
}

}	/* namespace */

float
ts_rank_frequency(const float *w, TSVector t, TSQuery q, int method)
{
	if (t->size == 0 || q->size == 0)
		return 0.0f;

	// Item 0 is the root of the query; any root but AND, including a single word, is ranked by
	// frequency alone.
	float		res = tsq_items(q)[0].type == VQ_QI_OPERATOR && tsq_items(q)[0].oper.oper == VQ_TSOP_AND
		? rank_all_terms(w, t, q)
		: rank_any_terms(w, t, q);

	// No pair was weighed, so the rank becomes tiny but stays above zero.
	if (res < 0)
		res = 1e-20f;

	if ((method & kNormLogLength) && t->size > 0)
		res /= static_cast<float>(log(static_cast<double>(vector_position_count(t) + 1)) / log(2.0));
	if (method & kNormLength)
	{
		int			len = vector_position_count(t);

		if (len > 0)
			res /= static_cast<float>(len);
	}
	/* the extent-distance bit belongs to the cover density ranking alone */
	if ((method & kNormUniq) && t->size > 0)
		res /= static_cast<float>(t->size);
	if ((method & kNormLogUniq) && t->size > 0)
		res /= static_cast<float>(log(static_cast<double>(t->size + 1)) / log(2.0));
	// Maps the rank into the range below 1, so 0.6 becomes 0.375; it runs last to act on the
	// already normalized value.
	if (method & kNormRankPlusOne)
		res /= res + 1;
	return res;
}

float
ts_rank_cover_density(const float *w, TSVector t, TSQuery q, int method)
{
	double		invws[4];

	for (int i = 0; i < 4; i++)
	{
		double		v = w[i] >= 0 ? w[i] : kDefaultWeights[i];

		if (v > 1.0)
			ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("weight out of range")));
		// A zero weight becomes infinity in IEEE arithmetic, so a cover holding such an occurrence
		// adds 0.
		invws[i] = 1.0 / v;
	}

	if (t->size == 0 || q->size == 0)
		return 0.0f;

	std::vector<bool> present(q->size, false);
	std::vector<DocumentPosition> doc = build_document_positions(t, q, present);

	if (doc.empty())
		return 0.0f;

	CoverState	s{};
	double		wsum = 0.0;
	double		sumdist = 0.0;
	double		prevcentre = 0.0;
	int			ncover = 0;

	while (next_cover(doc, q, present, &s))
	{
		double		invsum = 0.0;
		int			nrec = s.last - s.first + 1;

		for (int i = s.first; i <= s.last; i++)
			invsum += invws[doc[i].weight];
		// This is the harmonic mean of the weights in the cover, so one weak occurrence pulls it
		// down strongly: 1.0 and 0.1 give 2 / 11, about 0.18.
		double		cpos = nrec / invsum;
		// Counts the positions inside the cover that no record fills. A cover from 3 to 5 with two
		// records has (5 - 3) - 1 = 1, which halves its score.
		int			noise = (s.q - s.p) - (nrec - 1);

		// Several records can share a position, for instance at the position ceiling, leaving more
		// records than positions. Half the record span then serves as an estimate.
		if (noise < 0)
			noise = (nrec - 1) / 2;
		wsum += cpos / (1.0 + noise);

		double		centre = (s.p + s.q) / 2.0;

		// Covers with the same centre are left out, which also avoids dividing by zero.
		if (ncover > 0 && centre > prevcentre)
			sumdist += 1.0 / (centre - prevcentre);
		prevcentre = centre;
		ncover++;
	}

	if ((method & kNormLogLength) && t->size > 0)
		wsum /= log(static_cast<double>(vector_position_count(t) + 1));
	if (method & kNormLength)
	{
		int			len = vector_position_count(t);

		if (len > 0)
			wsum /= static_cast<double>(len);
	}
	// Divides by the mean gap between covers: centres 2, 6 and 8 give 1/4 + 1/2 = 0.75, and 3 /
	// 0.75 = 4. A single cover has no gap, so sumdist is 0 and the step is skipped.
	if ((method & kNormExtDist) && ncover > 0 && sumdist > 0)
		wsum /= static_cast<double>(ncover) / sumdist;
	if ((method & kNormUniq) && t->size > 0)
		wsum /= static_cast<double>(t->size);
	if ((method & kNormLogUniq) && t->size > 0)
		wsum /= log(static_cast<double>(t->size + 1)) / log(2.0);
	if (method & kNormRankPlusOne)
		wsum /= wsum + 1;
	return static_cast<float>(wsum);
}

namespace
{
/*
 * The ranking functions with their optional leading weights array and
 * trailing method: ncore is 2 + (weights given) + (method given).
 */
Datum
rank_call(FunctionCallFrame *fcinfo, bool has_weights, bool has_method, bool cover)
{
	int			a = 0;
	float		ws[4];
	// The index advances only past arguments that are present: with weights the vector is argument
	// 1 and the query 2, without them 0 and 1. A null array makes get_weights fill in the
	// defaults.
	ArrayHeader *win = has_weights ? reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(VQ_GETARG_DATUM(a++))) : nullptr;

	get_weights(win, ws);

	TSVector	t = VQ_GETARG_TSVECTOR(a++);
	TSQuery		q = DatumGetTSQuery(VQ_GETARG_DATUM(a++));
	// Method 0 sets no bit, so the rank is returned without normalization.
	int			method = has_method ? VQ_GETARG_INT32(a) : 0;
	float		res = cover ? ts_rank_cover_density(ws, t, q, method) : ts_rank_frequency(ws, t, q, method);

	VQ_RETURN_FLOAT4(res);
}
}	/* namespace */

Datum ts_rank_wttf(VQ_FUNCTION_ARGS) { return rank_call(fcinfo, true, true, false); }
Datum ts_rank_wtt(VQ_FUNCTION_ARGS) { return rank_call(fcinfo, true, false, false); }
Datum ts_rank_ttf(VQ_FUNCTION_ARGS) { return rank_call(fcinfo, false, true, false); }
Datum ts_rank_tt(VQ_FUNCTION_ARGS) { return rank_call(fcinfo, false, false, false); }
Datum ts_rankcd_wttf(VQ_FUNCTION_ARGS) { return rank_call(fcinfo, true, true, true); }
Datum ts_rankcd_wtt(VQ_FUNCTION_ARGS) { return rank_call(fcinfo, true, false, true); }
Datum ts_rankcd_ttf(VQ_FUNCTION_ARGS) { return rank_call(fcinfo, false, true, true); }
Datum ts_rankcd_tt(VQ_FUNCTION_ARGS) { return rank_call(fcinfo, false, false, true); }
