/*
 * tsvector_selfuncs.cpp
 *	  The planner's statistics for tsvector columns and the estimate of @@.
 *
 * ANALYZE gathers the most common lexemes of the sampled documents by lossy
 * counting over a hash table and stores them, ordered by length and bytes,
 * as a most-common-elements slot with their frequencies and then the
 * smallest and largest frequency.  The restriction estimator of @@
 * evaluates a constant query over those frequencies by its AND, OR and NOT
 * structure.
 */
#include "vortaq.h"

#include <string.h>

#include "access/hash.h"
#include "access/tuptoaster.h"
#include "catalog/vq_operator_oids.h"
#include "catalog/vq_type_oids.h"
#include "commands/vacuum.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "port/vq_qsort.h"
#include "tsearch/ts_type.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/lsyscache_stats.h"
#include "utils/palloc.h"
#include "utils/selfuncs.h"

namespace
{
constexpr double kDefaultMatchSel = 0.005;
constexpr double kDefaultPrefixSel = 4 * kDefaultMatchSel;

// The key only points into the bytes of a tsvector or a stored text and owns nothing, so those
// bytes must outlive it. They are not NUL-terminated; length is the sole bound.
struct LexemeStatsKey
{
	const char *lexeme;
	int			length;
};

struct LexemeStatsEntry
{
	LexemeStatsKey lexeme_key;
	int			count;
	// Upper limit on the occurrences that may have been counted and pruned before this entry was
	// made, so the true count lies between count and count + max_missed.
	int			max_missed;
};

uint32
lexeme_hash(const void *key, Size keysize)
{
	const auto *k = static_cast<const LexemeStatsKey *>(key);

	return hash_any(k->lexeme, k->length);
}

// Zero means equal, as the hash table expects. Unequal lengths answer 1 before memcmp could read
// past the shorter lexeme.
int
lexeme_match(const void *key1, const void *key2, Size keysize)
{
	const auto *a = static_cast<const LexemeStatsKey *>(key1);
	const auto *b = static_cast<const LexemeStatsKey *>(key2);

	return a->length == b->length ? memcmp(a->lexeme, b->lexeme, a->length) : 1;
}

// Shorter lexemes sort first and bytes decide only between equal lengths, so "zoo" comes before
// "apple". The stored list is sorted by this order and the estimator bisects by it, so a change
// here would make lookups miss in statistics already stored.
int
lexeme_compare(const LexemeStatsKey &a, const LexemeStatsKey &b)
{
	if (a.length != b.length)
		return a.length > b.length ? 1 : -1;
	return strncmp(a.lexeme, b.lexeme, a.length);
}

// Counts are at least 1, so the subtraction cannot overflow.
int
trackitem_compare_frequencies_desc(const void *a, const void *b)
{
	const auto *x = *static_cast<LexemeStatsEntry *const *>(a);
	const auto *y = *static_cast<LexemeStatsEntry *const *>(b);

	return y->count - x->count;
}

int
trackitem_compare_lexemes(const void *a, const void *b)
{
	return lexeme_compare((*static_cast<LexemeStatsEntry *const *>(a))->lexeme_key,
						  (*static_cast<LexemeStatsEntry *const *>(b))->lexeme_key);
}

// Drops the entries whose highest possible count does not exceed the number of buckets read. At
// the end of bucket 3, a lexeme first seen in that bucket (max_missed 2) goes with count 1, since
// 1 + 2 <= 3, and stays with count 2. This bounds the table's size at the price of undercounting a
// lexeme by at most one per finished bucket.
void
prune_lexemes_hashtable(DynaHashTable *table, int b_current)
{
	DynaHashScan scan;
	LexemeStatsEntry *item;

	hash_seq_init(&scan, table);
	// The hash table allows a scan to remove the entry it has just returned, but no other.
	while ((item = static_cast<LexemeStatsEntry *>(hash_seq_search(&scan))) != nullptr)
		if (item->count + item->max_missed <= b_current)
			if (hash_search(table, &item->lexeme_key, HASH_ACTION_REMOVE, nullptr) == nullptr)
				elog(ERROR, "hash table corrupted");
}

// Reads the sample in one pass, counting lexemes and pruning at each bucket's end, then keeps the
// frequent ones as the slot that tsquerysel reads back. The table and its entries live in the
// caller's current context; only the result goes to analyze_memory.
void
compute_tsvector_stats(AnalyzeColumnStats *stats, AnalyzeFetchRoutine fetch, int samplerows, double totalrows)
{
	int			num_mcelem = stats->column_row->attstattarget * 10;
	// The bucket width sets the counting error to one occurrence per bucket_width lexemes. With a
	// target of 100, num_mcelem is 1000 and the width is 1010 * 1000 / 7 = 144285.
	int			bucket_width = (num_mcelem + 10) * 1000 / 7;
	DynaHashControl ctl = {};

	ctl.key_size = sizeof(LexemeStatsKey);
	ctl.entry_size = sizeof(LexemeStatsEntry);
	ctl.hash = lexeme_hash;
	ctl.match = lexeme_match;
	ctl.context = CurrentMemoryContext;

	DynaHashTable *	lexemes_tab = hash_create("Analyzed lexemes table", num_mcelem, &ctl,
										  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_COMPARE_FUNCTION | DHC_MEMORY_CONTEXT);
	int			b_current = 1;
	int			lexeme_no = 0;
	int			null_cnt = 0;
	double		total_width = 0;

	for (int vector_no = 0; vector_no < samplerows; vector_no++)
	{
		vacuum_delay_point();

		bool		isnull;
		Datum		value = fetch(stats, vector_no, &isnull);

		if (isnull)
		{
			null_cnt++;
			continue;
		}
		// The width is taken from the value as fetched, before DatumGetTSVector.
		total_width += VARSIZE_ANY(DatumGetPointer(value));

		TSVector	vector = DatumGetTSVector(value);
		LexemeEntry *curentryptr = tsv_entries(vector);
		const char *lexemesptr = tsv_strings(vector);

		for (int j = 0; j < vector->size; j++)
		{
			// The key stored in the table points into this vector, so the vector must not be freed
			// before the texts are built from the keys below.
			LexemeStatsKey key{lexemesptr + lexeme_offset(curentryptr[j]), lexeme_len(curentryptr[j])};
			bool		found;
			auto	   *item = static_cast<LexemeStatsEntry *>(hash_search(lexemes_tab, &key, HASH_ACTION_ENTER, &found));

			if (found)
				item->count++;
			else
			{
				item->count = 1;
				// A lexeme seen for the first time in bucket 4 may have been pruned at the end of
				// each of the three before it, hence 3.
				item->max_missed = b_current - 1;
			}
			lexeme_no++;
			// Buckets count lexemes and not vectors, so one can end in the middle of a vector. The
			// prune may remove the entry just counted, so item must not be used after it.
			if (lexeme_no % bucket_width == 0)
			{
				prune_lexemes_hashtable(lexemes_tab, b_current);
				b_current++;
			}
		}
	}

	if (null_cnt < samplerows)
	{
		int			nonnull_cnt = samplerows - null_cnt;

		stats->statistics_ready = true;
		stats->null_fraction = static_cast<float>(null_cnt) / static_cast<float>(samplerows);
		stats->average_width = static_cast<int32>(total_width / nonnull_cnt);
		// Distinct vectors are not counted; the estimate is a fixed value.
		stats->distinct_estimate = -1.0f;

		// The cutoff is nine times the counting error. With a width of 144285 and 1,000,000
		// lexemes it is 62, so a lexeme needs 63 counted occurrences; below 16032 lexemes it is 0
		// and all entries left in the table qualify.
		int			cutoff_freq = 9 * lexeme_no / bucket_width;
		long		nentries = hash_get_num_entries(lexemes_tab);
		auto	  **sort_table = static_cast<LexemeStatsEntry **>(palloc(sizeof(LexemeStatsEntry *) * (nentries + 1)));
		int			track_len = 0;
		// Starts at a value no count can exceed, so the first qualifying entry replaces it.
		int			minfreq = lexeme_no;
		int			maxfreq = 0;
		DynaHashScan scan;
		LexemeStatsEntry *item;

		hash_seq_init(&scan, lexemes_tab);
		while ((item = static_cast<LexemeStatsEntry *>(hash_seq_search(&scan))) != nullptr)
			if (item->count > cutoff_freq)
			{
				sort_table[track_len++] = item;
				minfreq = Min(minfreq, item->count);
				maxfreq = Max(maxfreq, item->count);
			}

		elog(DEBUG3,
			 "tsvector_stats: target # mces = %d, bucket width = %d, # lexemes = %d, hashtable size = %d, usable entries = %d",
			 num_mcelem, bucket_width, lexeme_no, static_cast<int>(nentries), track_len);

		// With too many candidates only the most frequent stay, and the smallest frequency rises
		// to that of the last one kept. maxfreq needs no change, since the top entry is kept.
		if (num_mcelem < track_len)
		{
			vq_qsort(sort_table, track_len, sizeof(LexemeStatsEntry *), trackitem_compare_frequencies_desc);
			minfreq = sort_table[num_mcelem - 1]->count;
		}
		else
			num_mcelem = track_len;

		if (num_mcelem > 0)
		{
			// The second sort replaces the order by frequency with the lexeme order the binary
			// search depends on.
			vq_qsort(sort_table, num_mcelem, sizeof(LexemeStatsEntry *), trackitem_compare_lexemes);

			// The arrays and the texts made in the loop must survive this function's working
			// memory, so all of them are allocated in analyze_memory.
			MemoryContext old = SwitchToMemoryContext(stats->analyze_memory);
			Datum	   *mcelem_values = static_cast<Datum *>(palloc(num_mcelem * sizeof(Datum)));
			float	   *mcelem_freqs = static_cast<float *>(palloc((num_mcelem + 2) * sizeof(float)));

			for (int i = 0; i < num_mcelem; i++)
			{
				LexemeStatsEntry *e = sort_table[i];

				mcelem_values[i] = PointerGetDatum(cstring_to_text_with_len(e->lexeme_key.lexeme, e->lexeme_key.length));
				// A tsvector holds a lexeme once, so count is a number of documents and the
				// quotient a fraction of the non-null rows. tsquerysel later scales by the null
				// fraction.
				mcelem_freqs[i] = static_cast<float>(static_cast<double>(e->count) / nonnull_cnt);
			}
			mcelem_freqs[num_mcelem] = static_cast<float>(static_cast<double>(minfreq) / nonnull_cnt);
			mcelem_freqs[num_mcelem + 1] = static_cast<float>(static_cast<double>(maxfreq) / nonnull_cnt);
			SwitchToMemoryContext(old);

			stats->slot_kinds[0] = STATS_SLOT_MOST_COMMON_ELEMENTS;
			stats->slot_operators[0] = operator_oid::texteq;
			stats->slot_numbers[0] = mcelem_freqs;
			// Two more numbers than values, the minimum and maximum; tsquerysel checks for this
			// difference before it trusts the layout.
			stats->slot_number_counts[0] = num_mcelem + 2;
			stats->slot_values[0] = mcelem_values;
			stats->slot_value_counts[0] = num_mcelem;
			// The elements are texts although the column is a tsvector, so the slot describes
			// their type, length and alignment itself.
			stats->slot_value_types[0] = type_oid::text;
			stats->slot_value_lengths[0] = -1;
			stats->slot_values_by_value[0] = false;
			stats->slot_value_alignments[0] = 'i';
		}
	}
	else
	{
		stats->statistics_ready = true;
		stats->null_fraction = 1.0f;
		stats->average_width = 0;
		stats->distinct_estimate = 0.0f;
	}
	hash_destroy(lexemes_tab);
}

/* ---- the estimate ---- */

struct LexemeFrequency
{
	text	   *lexeme_text;
	float		fraction;
};

int
compare_lexeme_frequency(const LexemeStatsKey &key, const LexemeFrequency &f)
{
	LexemeStatsKey other{VARDATA_ANY(f.lexeme_text), static_cast<int>(VARSIZE_ANY_EXHDR(f.lexeme_text))};

	return lexeme_compare(key, other);
}

// Walks the query's item array recursively and returns a fraction of the non-null rows. A null
// lookup means no statistics, and operands then get the default constants while the operators
// combine as usual. minfreq matters only with a lookup.
double
tsquery_opr_selec(QueryItem *item, char *operand, LexemeFrequency *lookup, int length, float minfreq)
{
	check_stack_depth();

	double		selec;

	if (item->type == VQ_QI_OPERAND)
	{
		QueryOperand *oper = &item->operand;
		LexemeStatsKey key{operand + operand_offset(*oper), operand_len(*oper)};

		if (oper->prefix)
		{
			// Fewer than 100 common lexemes are taken as too small a sample to judge a prefix by.
			if (lookup == nullptr || length < 100)
				return kDefaultPrefixSel;

			double		matched = 0;
			double		allmce = 0;
			int			n_matched = 0;

			// All entries are visited: allmce needs each of them, and the order by length scatters
			// the matches of a prefix over the list.
			for (int i = 0; i < length; i++)
			{
				const LexemeFrequency &t = lookup[i];
				int			tlen = static_cast<int>(VARSIZE_ANY_EXHDR(t.lexeme_text));

				if (tlen >= key.length && strncmp(key.lexeme, VARDATA_ANY(t.lexeme_text), key.length) == 0)
				{
					// Chance that a document holds at least one match, taking lexemes as
					// independent: 0.1 and then 0.2 give 0.1 + 0.2 - 0.02 = 0.28.
					matched += t.fraction - matched * t.fraction;
					n_matched++;
				}
				allmce += t.fraction - allmce * t.fraction;
			}
			matched = clamp_fraction(matched);
			allmce = clamp_fraction(allmce);
			// Documents without a common lexeme are assumed to match in the same proportion as the
			// list does. With matched 0.28, allmce 0.9 and 5 matches in 100 entries this is 0.28 +
			// 0.1 * 0.05 = 0.285.
			selec = matched + (1.0 - allmce) * (static_cast<double>(n_matched) / length);
			selec = Max(Min(kDefaultMatchSel, minfreq / 2), selec);
		}
		else
		{
			if (lookup == nullptr)
				return kDefaultMatchSel;

			int			lo = 0;
			int			hi = length;
			bool		found = false;

			while (lo < hi)
			{
				int			mid = (lo + hi) / 2;
				int			c = compare_lexeme_frequency(key, lookup[mid]);

				if (c == 0)
				{
					selec = lookup[mid].fraction;
					found = true;
					break;
				}
				if (c > 0)
					lo = mid + 1;
				else
					hi = mid;
			}
			// A lexeme missing from the list should be rarer than the rarest one in it, so half of
			// minfreq is used, capped at the default: 0.004 gives 0.002, and 0.02 gives 0.005.
			if (!found)
				selec = Min(kDefaultMatchSel, minfreq / 2);
		}
	}
	else
	{
		double		s1;
		double		s2;

		switch (item->oper.oper)
		{
			case VQ_TSOP_NOT:
				selec = 1.0 - tsquery_opr_selec(item + 1, operand, lookup, length, minfreq);
				break;
			case VQ_TSOP_AND:
				// One operand follows its operator directly and the other starts at the offset in
				// left. Both are treated as independent, so 0.1 and 0.2 give 0.02 here and 0.28
				// under OR.
				s1 = tsquery_opr_selec(item + 1, operand, lookup, length, minfreq);
				s2 = tsquery_opr_selec(item + item->oper.left, operand, lookup, length, minfreq);
				selec = s1 * s2;
				break;
			case VQ_TSOP_OR:
				s1 = tsquery_opr_selec(item + 1, operand, lookup, length, minfreq);
				s2 = tsquery_opr_selec(item + item->oper.left, operand, lookup, length, minfreq);
				selec = s1 + s2 - s1 * s2;
				break;
			default:
				elog(ERROR, "unrecognized operator: %d", item->oper.oper);
				selec = 0;
		}
	}
	return clamp_fraction(selec);
}

double
tsquerysel(VariableStats *vardata, Datum constval)
{
	TSQuery		query = DatumGetTSQuery(constval);

	// An empty query matches no document.
	if (query->size == 0)
		return 0.0;

	if (vardata->stats_row == nullptr)
		return tsquery_opr_selec(tsq_items(query), tsq_operands(query), nullptr, 0, 0);

	Datum	   *values;
	int			nvalues;
	float	   *numbers;
	int			nnumbers;
	double		selec;

	if (get_attstatsslot(vardata->stats_row, type_oid::text, -1, STATS_SLOT_MOST_COMMON_ELEMENTS, InvalidOid,
						 nullptr, &values, &nvalues, &numbers, &nnumbers))
	{
		if (nnumbers != nvalues + 2)
			selec = tsquery_opr_selec(tsq_items(query), tsq_operands(query), nullptr, 0, 0);
		else
		{
			auto	   *lookup = static_cast<LexemeFrequency *>(palloc(sizeof(LexemeFrequency) * (nvalues + 1)));

			for (int i = 0; i < nvalues; i++)
			{
				// lookup borrows the texts in values, so the slot may be freed only after the
				// estimate is done.
				lookup[i].lexeme_text = reinterpret_cast<text *>(DatumGetPointer(values[i]));
				lookup[i].fraction = numbers[i];
			}
			// The last number but one is the smallest frequency.
			selec = tsquery_opr_selec(tsq_items(query), tsq_operands(query), lookup, nvalues, numbers[nnumbers - 2]);
			pfree(lookup);
		}
		free_attstatsslot(type_oid::text, values, nvalues, numbers, nnumbers);
	}
	else
		selec = tsquery_opr_selec(tsq_items(query), tsq_operands(query), nullptr, 0, 0);

	// The frequencies cover non-null rows only: 0.2 with a quarter of the rows null becomes 0.15.
	return selec * (1.0 - stats_null_fraction(vardata));
}
}	/* namespace */

Datum
ts_typanalyze(VQ_FUNCTION_ARGS)
{
	auto	   *stats = reinterpret_cast<AnalyzeColumnStats *>(VQ_GETARG_POINTER(0));
	AttributeRecord *attr = stats->column_row;

	// The default is written back to the column row because compute_tsvector_stats reads the
	// target from there.
	if (attr->attstattarget < 0)
		attr->attstattarget = default_statistics_target;
	stats->compute_routine = compute_tsvector_stats;
	stats->rows_wanted = 300 * attr->attstattarget;
	VQ_RETURN_BOOL(true);
}

Datum
tsmatchsel(VQ_FUNCTION_ARGS)
{
	auto	   *root = reinterpret_cast<PlannerInfo *>(VQ_GETARG_POINTER(0));
	auto	   *args = reinterpret_cast<List *>(VQ_GETARG_POINTER(2));
	int			varRelid = VQ_GETARG_INT32(3);
	VariableStats vardata;
	Node	   *other;
	bool		varonleft;

	// Once this call succeeds, every way out must release vardata.
	if (!get_restriction_variable(root, args, varRelid, &vardata, &other, &varonleft))
		VQ_RETURN_FLOAT8(kDefaultMatchSel);

	if (!IsA(other, Const))
	{
		release_variable_stats(&vardata);
		VQ_RETURN_FLOAT8(kDefaultMatchSel);
	}

	const Const *constant = reinterpret_cast<const Const *>(other);

	if (constant->constisnull)
	{
		release_variable_stats(&vardata);
		VQ_RETURN_FLOAT8(0.0);
	}

	// Only a tsquery constant can be evaluated against lexeme frequencies; a constant of another
	// type gets the default.
	double		selec = constant->consttype == type_oid::tsquery ? tsquerysel(&vardata, constant->constvalue)
		: kDefaultMatchSel;

	release_variable_stats(&vardata);
	VQ_RETURN_FLOAT8(clamp_fraction(selec));
}

Datum
tsmatchjoinsel(VQ_FUNCTION_ARGS)
{
	// The arguments are ignored; a join clause gets the fixed default.
	VQ_RETURN_FLOAT8(kDefaultMatchSel);
}
