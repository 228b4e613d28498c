/*
 * spell_lookup.cpp
 *	  Reducing a lower-cased word to its base forms with a built Ispell
 *	  dictionary: the word itself, words it derives from by one suffix, one
 *	  prefix or a suffix and then a prefix, and, where the affix file allows
 *	  compounds, its splits into dictionary words.
 */
#include "vortaq.h"

#include <string.h>

#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "regex/regex.h"
#include "tsearch/spell.h"
#include "utils/palloc.h"

namespace
{
/* Longest word or compound part that has forms. */
constexpr int kMaxWordLen = 256;
// Result arrays are allocated with kMaxForms + 1 slots, so a full list of 1023 entries still has
// room for the null that ends it.
constexpr int kMaxForms = 1023;
constexpr int kInitialParts = 16;

// One way to cut a word into parts, linked to the other ways through following. The part strings
// belong to the variant that the splitter returns, and NINormalizeWord frees them.
struct SplitVariant
{
	int			part_count;
	int			parts_capacity;
	char	  **parts;
	SplitVariant *following;
};

// Walks the word trie one byte per level with a binary search among the edges, which therefore
// must be sorted by unsigned byte. An empty word is not found, since the answer is given at the
// word's last byte.
bool
find_dictionary_word(const IspellDictionary *dict, const char *word, int required_flag, int kind)
{
	const WordTrieNode *node = dict->word_root;
	const unsigned char *p = reinterpret_cast<const unsigned char *>(word);

	// A kind with no bit inside the mask counts as 0 from here on, that is, as a standalone word.
	kind &= VQ_COMPOUND_DICT_MASK;
	while (node != nullptr && *p != '\0')
	{
		int			low = 0;
		int			high = static_cast<int>(node->edge_count);
		const WordTrieEdge *edge = nullptr;

		while (low < high)
		{
			int			mid = (low + high) / 2;

			if (node->edges[mid].byte == *p)
			{
				edge = &node->edges[mid];
				break;
			}
			if (node->edges[mid].byte < *p)
				low = mid + 1;
			else
				high = mid;
		}
		if (edge == nullptr)
			return false;
		if (p[1] == '\0')
		{
			if (!edge->ends_word)
				return false;
			// A standalone lookup refuses words that may occur just inside compounds; a compound
			// lookup needs at least one position bit in common with the word.
			if (kind == 0 && (edge->word_compound & VQ_COMPOUND_ONLY))
				return false;
			if (kind != 0 && (edge->word_compound & kind) == 0)
				return false;
			// With required_flag 0 the word's affix flags do not matter. Otherwise the word must
			// carry the flag of the rule that led to it.
			return required_flag == 0 || strchr(dict->flag_sets[edge->flag_set], required_flag) != nullptr;
		}
		node = edge->child;
		p++;
	}
	return false;
}

// Finds the next edge on the word's path that carries rules, reading from the end of the word for
// suffixes. The depth lives with the caller: to get longer affixes, call again with the returned
// edge's child and the same depth. For "books" the first suffix step reads 's' and leaves depth at
// 1.
const AffixTrieEdge *
find_affix_edge(const AffixTrieNode *node, const char *word, int word_len, int *depth, bool is_suffix)
{
	if (node != nullptr && node->is_empty_affix)
	{
		// Rules for an empty affix consume no byte, so depth stays as it is, and the search
		// resumes at this edge's child.
		if (node->edges[0].edge_rule_count > 0)
			return &node->edges[0];
		node = node->edges[0].child;
	}
	while (node != nullptr && *depth < word_len)
	{
		uint8		c = static_cast<uint8>(is_suffix ? word[word_len - 1 - *depth] : word[*depth]);
		int			low = 0;
		int			high = static_cast<int>(node->edge_count);
		const AffixTrieEdge *edge = nullptr;

		while (low < high)
		{
			int			mid = (low + high) / 2;

			if (node->edges[mid].byte == c)
			{
				edge = &node->edges[mid];
				break;
			}
			if (node->edges[mid].byte < c)
				low = mid + 1;
			else
				high = mid;
		}
		if (edge == nullptr)
			return nullptr;
		(*depth)++;
		if (edge->edge_rule_count > 0)
			return edge;
		node = edge->child;
	}
	return nullptr;
}

/*
 * The base form the rule derives the word from, or null.  The form is
 * allocated at the length it needs: a long word with a long strip text
 * gets all of it.  kept_len, when given, is what a suffix rule keeps of
 * the word, and what a following prefix rule must leave standing.
 */
char *
apply_affix_rule(const char *word, int len, const AffixRule *rule, int kind, int *kept_len)
{
	// The affix must suit the part's place in the compound. BEGIN is tested before MIDDLE and
	// LAST, so a kind with several bits follows the first one that matches.
	if (kind == 0 && (rule->compound_flags & VQ_COMPOUND_ONLY))
		return nullptr;
	if (kind & VQ_COMPOUND_BEGIN)
	{
		// A suffix on the first part would sit at an inner seam of the compound, so it needs
		// explicit permission, while a prefix there stands at the word's outer edge. The LAST case
		// mirrors this for prefixes.
		if ((rule->compound_flags & VQ_COMPOUND_FORBID) ||
			(rule->suffix_bit && !(rule->compound_flags & VQ_COMPOUND_BEGIN)))
			return nullptr;
	}
	else if (kind & VQ_COMPOUND_MIDDLE)
	{
		if (!(rule->compound_flags & VQ_COMPOUND_MIDDLE) || (rule->compound_flags & VQ_COMPOUND_FORBID))
			return nullptr;
	}
	else if (kind & VQ_COMPOUND_LAST)
	{
		if ((rule->compound_flags & VQ_COMPOUND_FORBID) ||
			(!rule->suffix_bit && !(rule->compound_flags & VQ_COMPOUND_LAST)))
			return nullptr;
	}

	int			strip_len = static_cast<int>(strlen(rule->strip_text));
	// The affix is removed by length alone, without comparing its bytes; the callers have already
	// matched it through the affix trie.
	int			rest = len - rule->append_len;

	if (rest < 0)
		return nullptr;

	char	   *base = static_cast<char *>(palloc(static_cast<size_t>(rest + strip_len) + 1));

	if (rule->suffix_bit)
	{
		// With "tries", an append_len of 3 and strip text "y", rest is 2 and the base becomes "tr"
		// + "y" = "try". The second copy brings the terminator along.
		memcpy(base, word, static_cast<size_t>(rest));
		memcpy(base + rest, rule->strip_text, static_cast<size_t>(strip_len) + 1);
		if (kept_len != nullptr)
			*kept_len = rest;
	}
	else
	{
		// Refuses a prefix that would use up all that the suffix rule kept. With an empty strip
		// text and a 3-byte prefix, kept_len 3 is refused and 4 passes.
		if (kept_len != nullptr && *kept_len + strip_len <= rule->append_len)
		{
			pfree(base);
			return nullptr;
		}
		memcpy(base, rule->strip_text, static_cast<size_t>(strip_len));
		// The extra byte is the word's terminator, so word must end exactly at len.
		memcpy(base + strip_len, word + rule->append_len, static_cast<size_t>(rest) + 1);
	}

	bool		matches;

	// The condition is checked against the rebuilt base form, not the word that came in.
	if (rule->no_condition)
		matches = true;
	else if (rule->simple_condition)
		matches = RS_execute(&rule->condition.simple, base);
	else
	{
		int			blen = static_cast<int>(strlen(base));
		vq_wchar   *wide = static_cast<vq_wchar *>(palloc(sizeof(vq_wchar) * (static_cast<size_t>(blen) + 1)));
		int			wlen = vq_mb2wchar_with_len(base, wide, blen);

		matches = vq_regexec(rule->condition.regex, wide, static_cast<size_t>(wlen), 0, nullptr, 0, nullptr, 0) == REG_OKAY;
		pfree(wide);
	}
	if (!matches)
	{
		pfree(base);
		return nullptr;
	}
	return base;
}

struct FormList
{
	char	  **forms;
	int			count;
};

// Stores its own copy, so the caller still frees form. Just a repeat of the latest entry is
// dropped; an equal form found earlier may appear twice. Further forms are ignored once the list
// is full.
void
add_form(FormList *list, const char *form)
{
	if (list->count >= kMaxForms || (list->count > 0 && strcmp(list->forms[list->count - 1], form) == 0))
		return;
	list->forms[list->count++] = pstrdup(form);
	list->forms[list->count] = nullptr;
}

// Returns a null-terminated array of allocated strings that the caller must free, or null when the
// word is longer than kMaxWordLen or has no form. The kind is passed to both the rule check and
// the dictionary lookup, so both must allow the position.
char **
normalize_sub_word(const IspellDictionary *dict, const char *word, int kind)
{
	int			len = static_cast<int>(strlen(word));

	if (len > kMaxWordLen)
		return nullptr;

	FormList	list = {static_cast<char **>(palloc0(sizeof(char *) * (kMaxForms + 1))), 0};

	if (find_dictionary_word(dict, word, 0, kind))
		add_form(&list, word);

	/* Prefixes alone. */
	{
		const AffixTrieNode *node = dict->prefix_root;
		const AffixTrieEdge *edge;
		int			depth = 0;

		while ((edge = find_affix_edge(node, word, len, &depth, false)) != nullptr)
		{
			for (uint32 i = 0; i < edge->edge_rule_count; i++)
			{
				const AffixRule *rule = edge->edge_rules[i];
				char	   *base = apply_affix_rule(word, len, rule, kind, nullptr);

				if (base != nullptr)
				{
					if (find_dictionary_word(dict, base, rule->flag_char, kind))
						add_form(&list, base);
					pfree(base);
				}
			}
			node = edge->child;
		}
	}

	/* Suffixes, each followed by the prefixes of what it leaves. */
	const AffixTrieNode *snode = dict->suffix_root;
	const AffixTrieEdge *sedge;
	int			sdepth = 0;

	while ((sedge = find_affix_edge(snode, word, len, &sdepth, true)) != nullptr)
	{
		for (uint32 i = 0; i < sedge->edge_rule_count; i++)
		{
			const AffixRule *srule = sedge->edge_rules[i];
			int			kept_len = 0;
			char	   *base = apply_affix_rule(word, len, srule, kind, &kept_len);

			if (base == nullptr)
				continue;
			if (find_dictionary_word(dict, base, srule->flag_char, kind))
				add_form(&list, base);

			// Prefixes are tried even when the suffix-free base is not itself a dictionary word,
			// because the word may exist only without both affixes.
			int			blen = static_cast<int>(strlen(base));
			const AffixTrieNode *pnode = dict->prefix_root;
			const AffixTrieEdge *pedge;
			int			pdepth = 0;

			while ((pedge = find_affix_edge(pnode, base, blen, &pdepth, false)) != nullptr)
			{
				for (uint32 j = 0; j < pedge->edge_rule_count; j++)
				{
					const AffixRule *prule = pedge->edge_rules[j];
					// Each prefix rule gets a fresh copy, so kept_len keeps the suffix rule's
					// value for the next one.
					int			prefix_kept = kept_len;
					char	   *base2 = apply_affix_rule(base, blen, prule, kind, &prefix_kept);

					if (base2 == nullptr)
						continue;

					// When both rules allow cross products, the lookup asks for no flag; otherwise
					// the word must carry the prefix rule's flag.
					int			required = ((prule->compound_flags & VQ_CROSS_PRODUCT) &&
											(srule->compound_flags & VQ_CROSS_PRODUCT))
						? 0 : prule->flag_char;

					if (find_dictionary_word(dict, base2, required, kind))
						add_form(&list, base2);
					pfree(base2);
				}
				pnode = pedge->child;
			}
			pfree(base);
		}
		snode = sedge->child;
	}

	if (list.count == 0)
	{
		pfree(list.forms);
		return nullptr;
	}
	return list.forms;
}

// Returns how many bytes past text the split falls, or -1 once the list is used up. The cursor
// moves past a matched entry, so repeated calls yield further matches. A suffix stays with the
// part before it; any other affix gives 0, leaving it to the next part.
int
match_compound_affix(const CompoundAffixEntry **entry, const char *text, int len, bool in_word)
{
	while ((*entry)->affix_text != nullptr)
	{
		const CompoundAffixEntry *e = (*entry)++;

		// The affix must be shorter than the remaining text.
		if (e->affix_len >= len)
			continue;
		if (in_word)
		{
			if (strncmp(text, e->affix_text, static_cast<size_t>(e->affix_len)) == 0)
				return e->is_suffix ? e->affix_len : 0;
		}
		else
		{
			// Off the trie path the affix may lie further on, so the whole remaining text is
			// searched.
			for (int off = 0; off + e->affix_len <= len; off++)
				if (memcmp(text + off, e->affix_text, static_cast<size_t>(e->affix_len)) == 0)
					return e->is_suffix ? e->affix_len + off : 0;
		}
	}
	return -1;
}

// Takes over the string. Doubling relies on a nonzero capacity, which copy_variant provides by
// starting at kInitialParts or more.
void
append_part(SplitVariant *v, char *part)
{
	if (v->part_count >= v->parts_capacity)
	{
		v->parts_capacity *= 2;
		v->parts = static_cast<char **>(repalloc(v->parts, sizeof(char *) * static_cast<size_t>(v->parts_capacity)));
	}
	v->parts[v->part_count++] = part;
}

/* A variant with the parts of origin (copied strings, or shared ones). */
SplitVariant *
copy_variant(const SplitVariant *origin, bool copy_strings)
{
	auto	   *v = static_cast<SplitVariant *>(palloc0(sizeof(SplitVariant)));

	v->parts_capacity = origin != nullptr && origin->parts_capacity > kInitialParts ? origin->parts_capacity : kInitialParts;
	v->parts = static_cast<char **>(palloc(sizeof(char *) * static_cast<size_t>(v->parts_capacity)));
	if (origin != nullptr)
	{
		for (int i = 0; i < origin->part_count; i++)
			v->parts[i] = copy_strings ? pstrdup(origin->parts[i]) : origin->parts[i];
		v->part_count = origin->part_count;
	}
	return v;
}

void
append_variants(SplitVariant *list, SplitVariant *more)
{
	while (list->following != nullptr)
		list = list->following;
	list->following = more;
}

// The end of the word is tested first: with word_len 10, depth 9 gives LAST even when start is 0,
// while depth 4 gives BEGIN for start 0 and MIDDLE for start 3.
uint8
part_kind_in_walk(int start, int depth, int word_len)
{
	if (depth == word_len - 1)
		return VQ_COMPOUND_LAST;
	/* The first part of a compound is its beginning. */
	return start == 0 ? VQ_COMPOUND_BEGIN : VQ_COMPOUND_MIDDLE;
}

// Returns a list of variants, each starting with copies of orig's parts. A null node starts a new
// part at start; otherwise the walk resumes inside a word at min_end and must find an end beyond
// it.
SplitVariant *
split_compound_variants(const IspellDictionary *dict, const WordTrieNode *node, const SplitVariant *orig,
						const char *word, int word_len, int start, int min_end)
{
	// Each alternative split recurses, so a long word with many possible splits can nest deeply.
	check_stack_depth();

	SplitVariant *result = copy_variant(orig, true);
	// Indexed by the last byte of a part; false means that this call has already split there after
	// an affix, so the same cut is not made again.
	bool	   *not_probed = static_cast<bool *>(palloc(static_cast<size_t>(word_len)));

	memset(not_probed, true, static_cast<size_t>(word_len));

	int			depth = node != nullptr ? min_end : start;

	if (node == nullptr)
		node = dict->word_root;

	while (depth < word_len)
	{
		const CompoundAffixEntry *entry = dict->compound_affixes;
		int			affix_len;

		while (entry != nullptr && depth > start &&
			   (affix_len = match_compound_affix(&entry, word + depth, word_len - depth, node != nullptr)) >= 0)
		{
			// In "arbeitsamt" with the linking suffix "s", depth 6 and affix_len 1 give length 7:
			// the part is "arbeits" and the next starts at 7.
			int			length = depth - start + affix_len;

			if (!not_probed[start + length - 1] || depth + length - 1 <= min_end || length >= kMaxWordLen)
				continue;

			char	   *part = pnstrdup(word + start, static_cast<size_t>(length));
			char	  **forms = normalize_sub_word(dict, part,
												   depth == word_len - 1 ? VQ_COMPOUND_LAST : VQ_COMPOUND_MIDDLE);

			pfree(part);
			if (forms == nullptr)
				continue;
			not_probed[start + length - 1] = false;

			// Sharing the strings is enough, since the recursive call duplicates the parts it is
			// given.
			SplitVariant *copy = copy_variant(result, false);

			for (char **f = forms; *f != nullptr; f++)
				append_part(copy, *f);
			pfree(forms);
			append_variants(result, split_compound_variants(dict, nullptr, copy, word, word_len, start + length,
															start + length));
			pfree(copy->parts);
			pfree(copy);
		}

		// No dictionary word continues this way. The affixes have had their last try above, and
		// the rest of the word becomes the final part.
		if (node == nullptr)
			break;

		uint8		c = static_cast<uint8>(word[depth]);
		int			low = 0;
		int			high = static_cast<int>(node->edge_count);
		const WordTrieEdge *edge = nullptr;

		while (low < high)
		{
			int			mid = (low + high) / 2;

			if (node->edges[mid].byte == c)
			{
				edge = &node->edges[mid];
				break;
			}
			if (node->edges[mid].byte < c)
				low = mid + 1;
			else
				high = mid;
		}
		if (edge == nullptr)
			node = nullptr;
		else
		{
			uint8		kind = part_kind_in_walk(start, depth, word_len);

			if (edge->ends_word && (edge->word_compound & kind) && not_probed[depth] && depth > min_end)
			{
				if (depth + 1 == word_len)
				{
					append_part(result, pnstrdup(word + start, static_cast<size_t>(word_len - start)));
					pfree(not_probed);
					return result;
				}
				// Branch for a longer word from the same node, before this part is appended, so
				// that the branch does not inherit it. With "foot" and "football" in
				// "footballclub", this call takes "foot" and the branch looks for "football".
				append_variants(result, split_compound_variants(dict, node, result, word, word_len, start, depth));
				depth++;
				append_part(result, pnstrdup(word + start, static_cast<size_t>(depth - start)));
				node = dict->word_root;
				start = depth;
				continue;
			}
			node = edge->child;
		}
		depth++;
	}
	// The remainder is added unchecked; NINormalizeWord drops the variant if this last part has no
	// forms.
	append_part(result, pnstrdup(word + start, static_cast<size_t>(word_len - start)));
	pfree(not_probed);
	return result;
}

struct LexemeList
{
	TSDictLexeme *lexemes;
	int			count;
};

/* Adds a lexeme, taking the string; false when the list is full (the string is then not taken). */
bool
add_lexeme(LexemeList *list, char *lexeme, uint16 variant)
{
	if (list->lexemes == nullptr)
		list->lexemes = static_cast<TSDictLexeme *>(palloc0(sizeof(TSDictLexeme) * (kMaxForms + 1)));
	if (list->count >= kMaxForms)
		return false;
	list->lexemes[list->count].lexeme = lexeme;
	list->lexemes[list->count].flags = 0;
	list->lexemes[list->count].variant = variant;
	list->count++;
	list->lexemes[list->count].lexeme = nullptr;
	return true;
}
}							/* namespace */

// Returns a null-terminated lexeme array, or null when nothing was found. Lexemes sharing a
// variant number belong together: each plain form has its own number, while a compound's parts
// share one.
TSDictLexeme *
NINormalizeWord(IspellDictionary *dict, const char *word)
{
	LexemeList	list = {nullptr, 0};
	uint16		variant = 1;
	char	  **forms = normalize_sub_word(dict, word, 0);

	if (forms != nullptr)
	{
		for (char **f = forms; *f != nullptr; f++)
		{
			if (!add_lexeme(&list, *f, variant))
				pfree(*f);
			variant++;
		}
		pfree(forms);
	}

	if (dict->has_compounds)
	{
		SplitVariant *v = split_compound_variants(dict, nullptr, nullptr, word, static_cast<int>(strlen(word)), 0, -1);

		while (v != nullptr)
		{
			// A single part means the word was not split, and its plain forms are already in the
			// list.
			if (v->part_count > 1)
			{
				char	  **last_forms = normalize_sub_word(dict, v->parts[v->part_count - 1], VQ_COMPOUND_LAST);

				// Every form of the last part yields a variant of its own that repeats the earlier
				// parts. Parts "foot", "ball" with one form "ball" add two lexemes under one
				// number. The earlier parts are duplicated because the variant's strings are freed
				// below.
				for (char **f = last_forms; f != nullptr && *f != nullptr; f++)
				{
					for (int i = 0; i < v->part_count - 1; i++)
						if (!add_lexeme(&list, pstrdup(v->parts[i]), variant))
							break;
					if (!add_lexeme(&list, *f, variant))
						pfree(*f);
					variant++;
				}
				if (last_forms != nullptr)
					pfree(last_forms);
			}
			for (int i = 0; i < v->part_count; i++)
				pfree(v->parts[i]);
			pfree(v->parts);

			SplitVariant *next = v->following;

			pfree(v);
			v = next;
		}
	}
	return list.lexemes;
}
