/*
 * dict_thesaurus.cpp
 *	  The thesaurus dictionary template: phrases replaced by other phrases.
 *
 * Each rule of the file is "sample words : substitute words".  Both sides
 * are normalised by a sub-dictionary, so that a rule written with plain
 * words matches inflected text; "?" in a sample stands for any stop word,
 * and a substitute word written with a leading '*' is kept as written.
 * The thesaurus sees a phrase one token at a time: it keeps the rules
 * still possible (the candidates) in the pipeline's private slot and asks
 * for the next token while any remains.
 */
#include "vortaq.h"

#include <stdlib.h>
#include <string.h>

#include "catalog/namespace.h"
#include "commands/defrem.h"
#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/vq_list.h"
#include "port/vq_strings.h"
#include "tsearch/ts_cache.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_public.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"

namespace
{
/* A substitute word kept as written, while the file is read. */
constexpr uint16 SUBST_AS_IS = 0x1000;

// One occurrence of a sample lexeme in a rule. It can be on two lists at once: next_ref links the
// occurrences of one lexeme and is fixed once the samples are compiled, while next_candidate links
// the rules still possible for the phrase being read and is rewritten by thesaurus_lexize.
struct ThesaurusRuleRef
{
	uint32		rule;
	uint16		position;		/* in the rule's sample phrase, from 0 */
	uint16		variant_size;	/* lexemes of the variant this one came from */
	ThesaurusRuleRef *next_ref;
	ThesaurusRuleRef *next_candidate;
};

// While the file is read there is one entry per written word, each with a single reference. After
// compile_samples there is one entry per distinct lexeme, sorted for find_sample, with the
// stop-word marker at the end.
struct ThesaurusSampleWord
{
	char	   *sample_text;	/* null: the stop-word marker */
	ThesaurusRuleRef *refs;
};

// The outcome of one rule, found by its rule number. last_position is the index of the final
// sample word, so a sample of three words has 2, and the rule is complete when a token matches
// there. result ends with a null lexeme that result_len does not count.
struct ThesaurusSubstitute
{
	uint16		last_position;
	uint16		result_len;
	TSDictLexeme *result;
	int			result_capacity;	/* while the file is read */
};

// The samples and rules arrays hold the words as written after read_rules, then their normalised
// forms after the two compile steps. The id is kept beside the cache entry so that the entry can
// be looked up again once it is no longer valid.
struct ThesaurusData
{
	Oid			subdictionary_id;
	TextSearchDictionaryEntry *subdictionary;
	ThesaurusSampleWord *samples;
	int			sample_count;
	int			samples_capacity;
	ThesaurusSubstitute *rules;
	int			rule_count;
	int			rules_capacity;
};

// Makes room for needed elements by doubling: a capacity of 16 with 17 needed becomes 32. repalloc
// does not clear what it adds, so the new tail is zeroed here. The array may move, so callers take
// element pointers only after the call.
template <typename T>
T *
grown(T *array, int *capacity, int needed, int first)
{
	if (needed <= *capacity)
		return array;

	int			n = *capacity == 0 ? first : *capacity;

	while (n < needed)
		n *= 2;
	array = array == nullptr ? static_cast<T *>(palloc0(sizeof(T) * static_cast<size_t>(n)))
		: static_cast<T *>(repalloc(array, sizeof(T) * static_cast<size_t>(n)));
	memset(array + *capacity, 0, sizeof(T) * static_cast<size_t>(n - *capacity));
	*capacity = n;
	return array;
}

// Appends one entry with one reference and copies the word, so the caller may free its text. A
// null word makes the stop-word marker, and len is then unused.
void
add_sample(ThesaurusData *d, const char *word, int len, int rule, int position, int variant_size)
{
	d->samples = grown(d->samples, &d->samples_capacity, d->sample_count + 1, 16);

	ThesaurusSampleWord *s = &d->samples[d->sample_count++];
	ThesaurusRuleRef *ref = static_cast<ThesaurusRuleRef *>(palloc0(sizeof(ThesaurusRuleRef)));

	s->sample_text = word != nullptr ? pnstrdup(word, static_cast<size_t>(len)) : nullptr;
	ref->rule = static_cast<uint32>(rule);
	ref->position = static_cast<uint16>(position);
	ref->variant_size = static_cast<uint16>(variant_size);
	s->refs = ref;
}

// Index 0 opens the rule, so the first substitute of a rule must arrive before its others, and
// rules must arrive in ascending order for rule_count to be right. Room is asked for two more
// elements: the new lexeme and the null one that ends the list.
void
add_substitute(ThesaurusData *d, const char *word, int len, int rule, int index, int sample_words, bool as_is)
{
	if (index == 0)
	{
		d->rules = grown(d->rules, &d->rules_capacity, rule + 1, 16);
		d->rules[rule].result = nullptr;
		d->rules[rule].result_capacity = 0;
		d->rules[rule].result_len = 0;
		d->rule_count = rule + 1;
	}

	ThesaurusSubstitute *r = &d->rules[rule];

	r->last_position = static_cast<uint16>(sample_words - 1);
	r->result = grown(r->result, &r->result_capacity, r->result_len + 2, 2);

	TSDictLexeme *l = &r->result[r->result_len++];

	l->lexeme = pnstrdup(word, static_cast<size_t>(len));
	l->variant = static_cast<uint16>(index);
	l->flags = as_is ? SUBST_AS_IS : 0;
	r->result[r->result_len].lexeme = nullptr;
}

// Parses each line with a four-state scanner. "one two : *12" stores "one" at position 0 and "two"
// at position 1, turns to substitutes at the ':', then stores "12" marked as-is. Rules are
// numbered by the lines that hold one, so blank lines and '#' lines do not count. Words are stored
// raw, since the sub-dictionary may not be known yet.
void
read_rules(ThesaurusData *d, const char *filename)
{
	char	   *path = get_tsearch_config_filename(filename, "ths");
	ConfigLineReader reader;

	if (!tsearch_readline_begin(&reader, path))
		ereport(ERROR,
				(errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("could not open thesaurus file \"%s\": %m", path)));

	enum
	{
		WAIT_SAMPLE,
		IN_SAMPLE,
		WAIT_SUBST,
		IN_SUBST
	}			state;
	int			rule = 0;
	char	   *line;

	while ((line = tsearch_readline(&reader)) != nullptr)
	{
		char	   *p = line;

		while (*p != '\0' && t_isspace(p))
			p += vq_mblen(p);
		if (*p == '\0' || *p == '#' || *p == '\n' || *p == '\r')
		{
			pfree(line);
			continue;
		}

		int			nsample = 0;
		int			nsubst = 0;
		bool		as_is = false;
		char	   *begin = nullptr;

		auto		store_subst = [&](char *end) {
			// Reached when a leading '*' or backslash has no word behind it.
			if (end == begin)
				ereport(ERROR,
						(errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("unexpected end of line or lexeme")));
			add_substitute(d, begin, static_cast<int>(end - begin), rule, nsubst++, nsample, as_is);
		};

		state = WAIT_SAMPLE;
		for (; *p != '\0'; p += vq_mblen(p))
		{
			const bool	space = t_isspace(p) != 0;

			switch (state)
			{
				case WAIT_SAMPLE:
					if (*p == ':')
					{
						if (nsample == 0)
							ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("unexpected delimiter")));
						state = WAIT_SUBST;
					}
					else if (!space)
					{
						begin = p;
						state = IN_SAMPLE;
					}
					break;
				case IN_SAMPLE:
					// The ':' may touch the word before it, so "one:two" is a complete rule.
					if (*p == ':' || space)
					{
						add_sample(d, begin, static_cast<int>(p - begin), rule, nsample++, 1);
						state = *p == ':' ? WAIT_SUBST : WAIT_SAMPLE;
					}
					break;
				case WAIT_SUBST:
					// Either mark is dropped from the word, but only '*' sets as_is. The backslash
					// lets a normalised word start with '*': "\*x" is stored as "*x". Later in a
					// word both are ordinary characters, as is ':' on this side.
					if (*p == '*' || *p == '\\')
					{
						as_is = *p == '*';
						begin = p + 1;
						state = IN_SUBST;
					}
					else if (!space)
					{
						as_is = false;
						begin = p;
						state = IN_SUBST;
					}
					break;
				case IN_SUBST:
					if (space)
					{
						store_subst(p);
						state = WAIT_SUBST;
					}
					break;
			}
		}
		// A line with no white space after its last substitute ends inside that word, which still
		// has to be stored. A line that ends within the sample falls through to the nsubst test
		// below.
		if (state == IN_SUBST)
			store_subst(p);
		if (nsample == 0 || nsubst == 0)
			ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("unexpected end of line")));
		// Positions and substitute indexes are kept in uint16 fields.
		if (nsample > 65535 || nsubst > 65535)
			ereport(ERROR,
					(errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("too many lexemes in thesaurus entry")));
		rule++;
		pfree(line);
	}
	tsearch_readline_end(&reader);
}

// Runs the sub-dictionary on one word. A null result means an unknown word, and an array that
// starts with a null lexeme means a stop word. The call state passed is null, so a thesaurus used
// as sub-dictionary raises the error at the top of thesaurus_lexize.
TSDictLexeme *
sub_lexize(ThesaurusData *d, const char *word, int len)
{
	return reinterpret_cast<TSDictLexeme *>(DatumGetPointer(
		FunctionCall4Coll(&d->subdictionary->lexize, InvalidOid, PointerGetDatum(d->subdictionary->dictData),
						  PointerGetDatum(word), Int32GetDatum(len), PointerGetDatum(nullptr))));
}

int
compare_refs(const ThesaurusRuleRef *a, const ThesaurusRuleRef *b)
{
	if (a->rule != b->rule)
		return a->rule < b->rule ? -1 : 1;
	if (a->position != b->position)
		return a->position < b->position ? -1 : 1;
	if (a->variant_size != b->variant_size)
		return a->variant_size < b->variant_size ? -1 : 1;
	return 0;
}

// Null equals null and sorts after every text. compare_samples and find_sample share this order,
// which lets the search find the stop-word marker like any other entry.
int
compare_text(const char *a, const char *b)
{
	if (a == nullptr || b == nullptr)
		return a == b ? 0 : (a == nullptr ? 1 : -1);
	return strcmp(a, b);
}

/* By lexeme (the marker last), equal lexemes by reference descending. */
int
compare_samples(const void *x, const void *y)
{
	const ThesaurusSampleWord *a = static_cast<const ThesaurusSampleWord *>(x);
	const ThesaurusSampleWord *b = static_cast<const ThesaurusSampleWord *>(y);
	int			r = compare_text(a->sample_text, b->sample_text);

	return r != 0 ? r : -compare_refs(a->refs, b->refs);
}

// Replaces the written sample words by the lexemes the sub-dictionary gives, then sorts them and
// merges equal ones. Needs d->subdictionary set. A word the sub-dictionary does not know, or
// treats as a stop word, is an error, because the rule could not be matched as written.
void
compile_samples(ThesaurusData *d)
{
	ThesaurusSampleWord *read = d->samples;
	const int	nread = d->sample_count;

	d->samples = nullptr;
	d->sample_count = 0;
	d->samples_capacity = 0;
	for (int i = 0; i < nread; i++)
	{
		const ThesaurusSampleWord &w = read[i];
		const ThesaurusRuleRef *ref = w.refs;

		if (strcmp(w.sample_text, "?") == 0)
		{
			add_sample(d, nullptr, 0, static_cast<int>(ref->rule), ref->position, 1);
			continue;
		}

		TSDictLexeme *res = sub_lexize(d, w.sample_text, static_cast<int>(strlen(w.sample_text)));

		if (res == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_CONFIG_FILE_ERROR),
					 errmsg("thesaurus sample word \"%s\" isn't recognized by subdictionary (rule %d)",
							w.sample_text, static_cast<int>(ref->rule) + 1)));
		if (res[0].lexeme == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_CONFIG_FILE_ERROR),
					 errmsg("thesaurus sample word \"%s\" is a stop word (rule %d)", w.sample_text,
							static_cast<int>(ref->rule) + 1),
					 errhint("Use \"?\" to represent a stop word within a sample phrase.")));
		// Lexemes with the same variant number belong together, so each run is stored with its
		// length. A word split into two parts gives two entries with the same rule and position
		// and variant_size 2, and add_matching_rules later demands both.
		for (TSDictLexeme *v = res; v->lexeme != nullptr;)
		{
			int			n = 0;

			while (v[n].lexeme != nullptr && v[n].variant == v->variant)
				n++;
			for (int j = 0; j < n; j++)
				add_sample(d, v[j].lexeme, static_cast<int>(strlen(v[j].lexeme)), static_cast<int>(ref->rule),
						   ref->position, n);
			v += n;
		}
	}

	if (d->sample_count > 1)
	{
		qsort(d->samples, static_cast<size_t>(d->sample_count), sizeof(ThesaurusSampleWord), compare_samples);

		// u is the last entry kept. Equal texts are adjacent after the sort, so their references
		// are gathered under that entry and exact duplicates dropped. For rules 0 and 2 sharing a
		// lexeme, 2 comes first and 0 is put before it, giving an ascending list.
		int			u = 0;

		for (int i = 1; i < d->sample_count; i++)
		{
			ThesaurusSampleWord *cur = &d->samples[u];
			ThesaurusSampleWord *w = &d->samples[i];

			if (compare_text(cur->sample_text, w->sample_text) == 0)
			{
				/* Smaller references come later in the sort: each goes to the head. */
				if (compare_refs(cur->refs, w->refs) != 0)
				{
					w->refs->next_ref = cur->refs;
					cur->refs = w->refs;
				}
				continue;
			}
			d->samples[++u] = *w;
		}
		d->sample_count = u + 1;
	}
}

// Rebuilds each rule's result from its raw words. One written word may give several lexemes, so
// result_len can grow. Needs d->subdictionary set, and fails on words it does not know or drops.
void
compile_substitutes(ThesaurusData *d)
{
	for (int r = 0; r < d->rule_count; r++)
	{
		ThesaurusSubstitute *rule = &d->rules[r];
		TSDictLexeme *read = rule->result;
		const int	nread = rule->result_len;

		rule->result = nullptr;
		rule->result_capacity = 0;
		rule->result_len = 0;
		for (int i = 0; i < nread; i++)
		{
			const int	first = rule->result_len;

			if (read[i].flags & SUBST_AS_IS)
			{
				rule->result = grown(rule->result, &rule->result_capacity, rule->result_len + 2, 2);
				rule->result[rule->result_len].lexeme = pstrdup(read[i].lexeme);
				// Clears SUBST_AS_IS, which has done its work and must not reach the callers of
				// the dictionary.
				rule->result[rule->result_len].flags = 0;
				rule->result[rule->result_len].variant = read[i].variant;
				rule->result_len++;
			}
			else
			{
				TSDictLexeme *res = sub_lexize(d, read[i].lexeme, static_cast<int>(strlen(read[i].lexeme)));

				if (res == nullptr)
					ereport(ERROR,
							(errcode(ERRCODE_CONFIG_FILE_ERROR),
							 errmsg("thesaurus substitute word \"%s\" isn't recognized by subdictionary (rule %d)",
									read[i].lexeme, r + 1)));
				if (res[0].lexeme == nullptr)
					ereport(ERROR,
							(errcode(ERRCODE_CONFIG_FILE_ERROR),
							 errmsg("thesaurus substitute word \"%s\" is a stop word (rule %d)", read[i].lexeme, r + 1)));
				for (TSDictLexeme *p = res; p->lexeme != nullptr; p++)
				{
					rule->result = grown(rule->result, &rule->result_capacity, rule->result_len + 2, 2);
					rule->result[rule->result_len] = *p;
					rule->result[rule->result_len].lexeme = pstrdup(p->lexeme);
					rule->result_len++;
				}
			}
			// The first lexeme of each substitute word after the first is marked to move to a new
			// position; the other lexemes of that word stay at the same one. For "a b", only b's
			// first lexeme gets TSL_ADDPOS.
			if (i > 0 && rule->result_len > first)
				rule->result[first].flags |= TSL_ADDPOS;
			rule->result[rule->result_len].lexeme = nullptr;
		}
		if (rule->result_len == 0)
			ereport(ERROR,
					(errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("thesaurus substitute phrase is empty (rule %d)", r + 1)));
	}
}

/* The sample word of text, or null; text null finds the stop-word marker. */
const ThesaurusSampleWord *
find_sample(const ThesaurusData *d, const char *text)
{
	int			lo = 0;
	int			hi = d->sample_count - 1;

	// Binary search over the sorted, merged samples. With no samples hi starts at -1 and the
	// result is null.
	while (lo <= hi)
	{
		int			mid = (lo + hi) / 2;
		int			c = compare_text(text, d->samples[mid].sample_text);

		if (c == 0)
			return &d->samples[mid];
		if (c < 0)
			hi = mid - 1;
		else
			lo = mid + 1;
	}
	return nullptr;
}

// Compares rule numbers only; the references on the list may stand at another position than the
// one being tested.
bool
in_candidates(const ThesaurusRuleRef *list, uint32 rule)
{
	for (; list != nullptr; list = list->next_candidate)
		if (list->rule == rule)
			return true;
	return false;
}

/*
 * Adds the rules in which all n lexemes of one variant stand at position
 * pos (each from a variant of n lexemes) and that were still candidates.
 */
void
add_matching_rules(ThesaurusRuleRef **lists, int n, const ThesaurusRuleRef *previous, uint16 pos,
				   ThesaurusRuleRef **found)
{
	// Walking the first lexeme's list is enough, since a matching rule must appear on every list.
	// The remaining lists are then searched for the same rule, position and variant size.
	for (ThesaurusRuleRef *r = lists[0]; r != nullptr; r = r->next_ref)
	{
		if (r->position != pos || r->variant_size != n)
			continue;

		bool		all = true;

		for (int i = 1; i < n && all; i++)
		{
			bool		has = false;

			for (const ThesaurusRuleRef *o = lists[i]; o != nullptr && !has; o = o->next_ref)
				has = o->rule == r->rule && o->position == pos && o->variant_size == n;
			all = has;
		}
		if (!all)
			continue;
		// previous is null at the first token, when every rule may start. Later, a rule must have
		// matched all the earlier tokens too.
		if (previous != nullptr && !in_candidates(previous, r->rule))
			continue;
		// Two variants of a token can lead to the same rule. Adding it once keeps the list free of
		// repeats and avoids relinking a reference already on it, which would close the list into
		// a loop.
		if (in_candidates(*found, r->rule))
			continue;
		// The link is in the dictionary's own reference, so nothing is allocated. The previous
		// list stays intact, because its references stand one position earlier than these.
		r->next_candidate = *found;
		*found = r;
	}
}
}							/* namespace */

Datum
thesaurus_init(VQ_FUNCTION_ARGS)
{
	List	   *options = reinterpret_cast<List *>(VQ_GETARG_POINTER(0));
	ThesaurusData *d = static_cast<ThesaurusData *>(palloc0(sizeof(ThesaurusData)));
	bool		file_seen = false;
	char	   *subdictionary = nullptr;
	ListElement *lc;

	foreach(lc, options)
	{
		DefElem    *def = static_cast<DefElem *>(lfirst(lc));

		if (vq_strcasecmp("DictFile", def->defname) == 0)
		{
			if (file_seen)
				ereport(ERROR,
						(errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("multiple DictFile parameters")));
			// The file is read at once, but compiling waits until the loop is over, as Dictionary
			// may come after DictFile.
			read_rules(d, defGetString(def));
			file_seen = true;
		}
		else if (vq_strcasecmp("Dictionary", def->defname) == 0)
		{
			if (subdictionary != nullptr)
				ereport(ERROR,
						(errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("multiple Dictionary parameters")));
			subdictionary = pstrdup(defGetString(def));
		}
		else
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("unrecognized Thesaurus parameter: \"%s\"", def->defname)));
	}
	if (!file_seen)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("missing DictFile parameter")));
	if (subdictionary == nullptr)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("missing Dictionary parameter")));

	// The name may be schema-qualified. Both compile steps call the sub-dictionary, so it must be
	// looked up first.
	d->subdictionary_id = get_ts_dict_oid(stringToQualifiedNameList(subdictionary), false);
	d->subdictionary = lookup_ts_dictionary_cache(d->subdictionary_id);
	compile_samples(d);
	compile_substitutes(d);
	VQ_RETURN_POINTER(d);
}

// Handles one token of a phrase. The token is normalised, matched against the samples at the
// current position, and the surviving rules are left in dict_private for the next call. With rules
// "one : 1" and "one two : 12", the token "one" returns "1" and asks for more; "two" then returns
// "12" and asks for nothing.
Datum
thesaurus_lexize(VQ_FUNCTION_ARGS)
{
	ThesaurusData *d = reinterpret_cast<ThesaurusData *>(VQ_GETARG_POINTER(0));
	DictCallState *state = fcinfo->nargs == 4 ? reinterpret_cast<DictCallState *>(VQ_GETARG_POINTER(3)) : nullptr;

	if (state == nullptr)
		ereport(ERROR, (errmsg("forbidden call of thesaurus or nested call")));
	// No further token is coming, so no longer phrase can match. ts_lexize keeps the earlier
	// result when this call returns null.
	if (state->at_end)
		VQ_RETURN_POINTER(nullptr);

	const ThesaurusRuleRef *previous = static_cast<const ThesaurusRuleRef *>(state->dict_private);
	// All candidates stand at the same position, so the first one tells how far the phrase has
	// come.
	const uint16 pos = previous != nullptr ? static_cast<uint16>(previous->position + 1) : 0;

	if (!d->subdictionary->isvalid)
		d->subdictionary = lookup_ts_dictionary_cache(d->subdictionary_id);

	TSDictLexeme *res = sub_lexize(d, reinterpret_cast<const char *>(VQ_GETARG_POINTER(1)), VQ_GETARG_INT32(2));
	ThesaurusRuleRef *found = nullptr;

	if (res != nullptr && res[0].lexeme != nullptr)
	{
		for (TSDictLexeme *v = res; v->lexeme != nullptr;)
		{
			int			n = 0;

			while (v[n].lexeme != nullptr && v[n].variant == v->variant)
				n++;

			ThesaurusRuleRef **lists = static_cast<ThesaurusRuleRef **>(palloc(sizeof(ThesaurusRuleRef *) * static_cast<size_t>(n)));
			bool		all = true;

			for (int i = 0; i < n && all; i++)
			{
				const ThesaurusSampleWord *s = find_sample(d, v[i].lexeme);

				all = s != nullptr;
				if (all)
					lists[i] = s->refs;
			}
			// A variant counts only if each of its lexemes occurs in some sample; one unknown part
			// rules the whole variant out.
			if (all)
				add_matching_rules(lists, n, previous, pos, &found);
			pfree(lists);
			v += n;
		}
	}
	else if (res != nullptr)
	{
		// The sub-dictionary dropped the token as a stop word, so only rules with "?" at this
		// position can go on.
		const ThesaurusSampleWord *stop = find_sample(d, nullptr);

		if (stop != nullptr)
		{
			ThesaurusRuleRef *lists[1] = {stop->refs};

			add_matching_rules(lists, 1, previous, pos, &found);
		}
	}

	// Also stored when null, so that a token that breaks the phrase makes the next call start
	// again at position 0.
	state->dict_private = found;
	if (found == nullptr)
	{
		state->want_next = false;
		VQ_RETURN_POINTER(nullptr);
	}

	bool		more = false;

	// Looks for a candidate that ends at this token. more becomes true whenever the list has more
	// than one candidate, even if the finished rule is the last on it, because another rule may
	// still grow into a longer match.
	for (const ThesaurusRuleRef *c = found; c != nullptr; c = c->next_candidate)
	{
		if (c->next_candidate != nullptr)
			more = true;

		const ThesaurusSubstitute *rule = &d->rules[c->rule];

		if (rule->last_position == pos)
		{
			// The extra zeroed element ends the array. Lexemes are copied since the caller may
			// free them, while the rule is used again.
			TSDictLexeme *out = static_cast<TSDictLexeme *>(palloc0(sizeof(TSDictLexeme) * (rule->result_len + 1u)));

			for (int i = 0; i < rule->result_len; i++)
			{
				out[i] = rule->result[i];
				out[i].lexeme = pstrdup(rule->result[i].lexeme);
			}
			state->want_next = more;
			VQ_RETURN_POINTER(out);
		}
	}
	// Candidates remain but none is complete: no result yet, only a request for the next token.
	state->want_next = true;
	VQ_RETURN_POINTER(nullptr);
}
