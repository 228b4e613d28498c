/*
 * spell.cpp
 *	  The Ispell dictionary's build: the word list read into entries, its
 *	  flag sets, the word trie and the two affix tries; allocation in
 *	  chunks for what stays with the dictionary.
 */
#include "vortaq.h"

#include <stdlib.h>
#include <string.h>

#include "mb/vq_wchar.h"
#include "tsearch/spell.h"
#include "tsearch/ts_locale.h"
#include "utils/elog.h"
#include "utils/memutils.h"
#include "utils/palloc.h"

namespace
{
constexpr size_t kCompactChunkSize = 8192;
// A new chunk is begun only when a request of at most this size does not fit, so the tail given up
// in the old chunk is always under 1024 bytes.
constexpr size_t kCompactMaxRequest = 1024;
constexpr int kInitialWordCapacity = 20480;

/* The flag set text of a dictionary word, or of a rule's flag character. */
const char *
flag_set_text(const IspellDictionary *dict, uint32 index)
{
	return dict->flag_sets[index];
}

// ORs together the compound bits of each flag in the set; an empty set gives 0. The bits come from
// flag_compound, which the import of the affix file fills, so that import has to run before
// NISortDictionary.
uint8
flag_set_compound(const IspellDictionary *dict, const char *set)
{
	uint8		flags = 0;

	for (const unsigned char *p = reinterpret_cast<const unsigned char *>(set); *p != '\0'; p++)
		flags |= dict->flag_compound[*p];
	return static_cast<uint8>(flags & VQ_COMPOUND_DICT_MASK);
}

int
compare_entry_flags(const void *a, const void *b)
{
	const DictWordEntry *x = *static_cast<DictWordEntry *const *>(a);
	const DictWordEntry *y = *static_cast<DictWordEntry *const *>(b);

	return strncmp(x->u.flag_text, y->u.flag_text, VQ_SPELL_FLAG_TEXT_MAX + 1);
}

// strcmp puts a word ahead of its extensions and keeps words with a common start together, which
// build_word_trie needs to find its runs.
int
compare_entry_words(const void *a, const void *b)
{
	return strcmp((*static_cast<DictWordEntry *const *>(a))->text, (*static_cast<DictWordEntry *const *>(b))->text);
}

/* A flag set holding both texts, joined by a blank; returns its index. */
uint32
merge_flag_sets(IspellDictionary *dict, uint32 first, uint32 second)
{
	// NISortDictionary leaves the array exactly full, so the first merge already grows it: 5 sets
	// in 5 slots become 10 slots.
	while (dict->flag_set_count + 2 > dict->flag_sets_capacity)
	{
		int			capacity = dict->flag_sets_capacity > 0 ? dict->flag_sets_capacity * 2 : 16;
		char	  **grown = static_cast<char **>(vq_spell_compact_alloc(dict, sizeof(char *) * static_cast<size_t>(capacity)));

		if (dict->flag_set_count > 0)
			memcpy(grown, dict->flag_sets, sizeof(char *) * static_cast<size_t>(dict->flag_set_count));
		dict->flag_sets = grown;
		dict->flag_sets_capacity = capacity;
	}

	const char *a = dict->flag_sets[first];
	const char *b = dict->flag_sets[second];
	size_t		la = strlen(a);
	size_t		lb = strlen(b);
	char	   *joined = static_cast<char *>(vq_spell_compact_alloc(dict, la + lb + 2));

	memcpy(joined, a, la);
	joined[la] = ' ';
	memcpy(joined + la + 1, b, lb + 1);
	dict->flag_sets[dict->flag_set_count] = joined;
	return static_cast<uint32>(dict->flag_set_count++);
}

// Builds the node for one byte position. Entries low to high - 1 agree in their first level bytes
// and are sorted by word, so equal bytes at this level form one run. The first loop counts the
// runs to size the node; the second fills an edge for each run and recurses into it. For "a",
// "an", "at", "be", level 0 gets the edges a and b; below a, the entry "a" is passed over and n
// and t become edges.
WordTrieNode *
build_word_trie(IspellDictionary *dict, int low, int high, int level)
{
	DictWordEntry **e = dict->word_entries;
	int			count = 0;
	int			last = -1;

	for (int i = low; i < high; i++)
	{
		if (e[i]->u.sorted.word_len > level)
		{
			int			c = static_cast<unsigned char>(e[i]->text[level]);

			if (c != last)
				count++;
			last = c;
		}
	}
	if (count == 0)
		return nullptr;

	auto	   *node = static_cast<WordTrieNode *>(
		vq_spell_compact_alloc(dict, sizeof(WordTrieNode) + sizeof(WordTrieEdge) * static_cast<size_t>(count)));

	node->edges = reinterpret_cast<WordTrieEdge *>(node + 1);

	node->edge_count = static_cast<uint32>(count);

	WordTrieEdge *edge = nullptr;
	int			run_start = low;

	last = -1;
	for (int i = low; i < high; i++)
	{
		if (e[i]->u.sorted.word_len <= level)
			continue;

		int			c = static_cast<unsigned char>(e[i]->text[level]);

		if (c != last)
		{
			// The end of a run is known only when the next byte turns up, so each child is built
			// one run late and the last one after the loop.
			if (edge != nullptr)
				edge->child = build_word_trie(dict, run_start, i, level + 1);
			edge = edge == nullptr ? node->edges : edge + 1;
			edge->byte = static_cast<uint8>(c);
			run_start = i;
			last = c;
		}
		if (e[i]->u.sorted.word_len == level + 1)
		{
			uint32		set = static_cast<uint32>(e[i]->u.sorted.flag_set);
			bool		clear_only = false;

			if (edge->ends_word && edge->flag_set != set)
			{
				/* The word is listed twice: it carries the union of both sets. */
				uint8		new_flags = flag_set_compound(dict, flag_set_text(dict, set));

				// A word listed twice stays compound-only if both listings say so; one listing
				// without the bit clears it.
				clear_only = !((edge->word_compound & VQ_COMPOUND_ONLY) && (new_flags & VQ_COMPOUND_ONLY));
				edge->flag_set = merge_flag_sets(dict, edge->flag_set, set);
			}
			else
				edge->flag_set = set;
			edge->ends_word = true;

			uint8		flags = flag_set_compound(dict, flag_set_text(dict, edge->flag_set));

			if ((flags & VQ_COMPOUND_ONLY) && !(flags & VQ_COMPOUND_FLAG))
				flags |= VQ_COMPOUND_FLAG;
			// Done after the compound bit has been added, so a word that loses the only bit still
			// counts as a compound part.
			if (clear_only)
				flags &= static_cast<uint8>(~VQ_COMPOUND_ONLY);
			edge->word_compound = flags;
		}
	}
	if (edge != nullptr)
		edge->child = build_word_trie(dict, run_start, high, level + 1);
	return node;
}

AffixTrieNode *
new_affix_node(IspellDictionary *dict, int edge_count)
{
	auto	   *node = static_cast<AffixTrieNode *>(
		vq_spell_compact_alloc(dict, sizeof(AffixTrieNode) + sizeof(AffixTrieEdge) * static_cast<size_t>(edge_count)));

	node->edges = reinterpret_cast<AffixTrieEdge *>(node + 1);
	node->edge_count = static_cast<uint32>(edge_count);
	return node;
}

/* The byte of an affix at a level: from the start for prefixes, the end for suffixes. */
uint8
affix_byte(const AffixRule *rule, int level)
{
	const char *t = rule->append_text;

	// For the suffix "ing", levels 0, 1 and 2 give g, n and i; level must be below append_len.
	return static_cast<uint8>(rule->suffix_bit ? t[rule->append_len - 1 - level] : t[level]);
}

// Works like build_word_trie on sorted rules of one kind, but an edge gathers all the rules whose
// text ends there, as several may share one affix. The edges point into dict->rules, so that array
// must not be sorted again, or moved by a growing NIAddAffix, once the tries exist.
AffixTrieNode *
build_affix_trie(IspellDictionary *dict, int low, int high, int level)
{
	AffixRule  *r = dict->rules;
	int			count = 0;
	int			last = -1;

	for (int i = low; i < high; i++)
	{
		if (r[i].append_len > level)
		{
			int			c = affix_byte(&r[i], level);

			if (c != last)
				count++;
			last = c;
		}
	}
	if (count == 0)
		return nullptr;

	AffixTrieNode *node = new_affix_node(dict, count);

	node->edge_count = static_cast<uint32>(count);

	AffixTrieEdge *edge = nullptr;
	int			run_start = low;
	AffixRule **ending = static_cast<AffixRule **>(
		MemoryContextAlloc(dict->build_context, sizeof(AffixRule *) * static_cast<size_t>(high - low)));
	int			ending_count = 0;

	// Reads edge, run_start and ending_count by reference, so it has to run before they are set
	// for the next run.
	auto		finish_edge = [&](int run_end) {
		if (ending_count > 0)
		{
			edge->edge_rules = static_cast<AffixRule **>(
				vq_spell_compact_alloc(dict, sizeof(AffixRule *) * static_cast<size_t>(ending_count)));
			memcpy(edge->edge_rules, ending, sizeof(AffixRule *) * static_cast<size_t>(ending_count));
			edge->edge_rule_count = static_cast<uint32>(ending_count);
		}
		edge->child = build_affix_trie(dict, run_start, run_end, level + 1);
	};

	last = -1;
	for (int i = low; i < high; i++)
	{
		if (r[i].append_len <= level)
			continue;

		int			c = affix_byte(&r[i], level);

		if (c != last)
		{
			if (edge != nullptr)
				finish_edge(i);
			edge = edge == nullptr ? node->edges : edge + 1;
			edge->byte = static_cast<uint8>(c);
			run_start = i;
			ending_count = 0;
			last = c;
		}
		if (r[i].append_len == level + 1)
			ending[ending_count++] = &r[i];
	}
	if (edge != nullptr)
		finish_edge(high);
	pfree(ending);
	return node;
}

/* The empty-affix node in front of a trie: its rules are those with no append text. */
AffixTrieNode *
empty_affix_node(IspellDictionary *dict, int low, int high, AffixTrieNode *trie)
{
	AffixTrieNode *node = new_affix_node(dict, 1);
	int			count = 0;

	node->is_empty_affix = true;
	node->edge_count = 1;
	// The child is null when no rule of this kind has append text; the node itself is made all the
	// same.
	node->edges[0].child = trie;
	for (int i = low; i < high; i++)
		if (dict->rules[i].append_len == 0)
			count++;
	if (count > 0)
	{
		node->edges[0].edge_rules = static_cast<AffixRule **>(
			vq_spell_compact_alloc(dict, sizeof(AffixRule *) * static_cast<size_t>(count)));
		count = 0;
		for (int i = low; i < high; i++)
			if (dict->rules[i].append_len == 0)
				node->edges[0].edge_rules[count++] = &dict->rules[i];
		node->edges[0].edge_rule_count = static_cast<uint32>(count);
	}
	return node;
}

/* Suffixes compared from their last byte backwards; a tail sorts before the longer text. */
int
compare_suffix_text(const char *a, int la, const char *b, int lb)
{
	while (la > 0 && lb > 0)
	{
		unsigned char ca = static_cast<unsigned char>(a[--la]);
		unsigned char cb = static_cast<unsigned char>(b[--lb]);

		if (ca != cb)
			return ca < cb ? -1 : 1;
	}
	// For "s" against "es" the last bytes agree, then 0 and 1 bytes are left, so "s" sorts first.
	return la == lb ? 0 : (la < lb ? -1 : 1);
}

// Prefixes go before suffixes, so NISortAffixes can split the array at one index; within a kind,
// rules are ordered by the bytes their trie reads first.
int
compare_rules(const void *a, const void *b)
{
	const AffixRule *x = static_cast<const AffixRule *>(a);
	const AffixRule *y = static_cast<const AffixRule *>(b);

	if (x->suffix_bit != y->suffix_bit)
		return x->suffix_bit ? 1 : -1;
	if (!x->suffix_bit)
		return strcmp(x->append_text, y->append_text);
	return compare_suffix_text(x->append_text, x->append_len, y->append_text, y->append_len);
}

bool
flag_used(const IspellDictionary *dict, uint8 flag)
{
	for (int i = 0; i < dict->flag_set_count; i++)
		if (strchr(dict->flag_sets[i], flag) != nullptr)
			return true;
	return false;
}
}							/* namespace */

// Cuts zeroed pieces from a chunk in turn; callers count on the zeros, as for an edge without
// rules. New memory comes from the current memory context, so that has to be one that lives as
// long as the dictionary, not the build context. A piece of a chunk must not be passed to pfree.
void *
vq_spell_compact_alloc(IspellDictionary *dict, size_t size)
{
	if (size > kCompactMaxRequest)
		return palloc0(size);
	// Rounded up to a multiple of 8 so that the next piece stays aligned: 13 becomes 16.
	size = (size + 7) & ~static_cast<size_t>(7);
	if (size > dict->chunk_left)
	{
		dict->chunk_next = static_cast<char *>(palloc0(kCompactChunkSize));
		dict->chunk_left = kCompactChunkSize;
	}

	char	   *p = dict->chunk_next;

	dict->chunk_next += size;
	dict->chunk_left -= size;
	return p;
}

char *
vq_spell_compact_strdup(IspellDictionary *dict, const char *s)
{
	size_t		len = strlen(s);
	char	   *copy = static_cast<char *>(vq_spell_compact_alloc(dict, len + 1));

	memcpy(copy, s, len + 1);
	return copy;
}

// Has to run before the imports, which put their scratch data here. As a child of the
// transaction's context, it also goes away when an error ends the build.
void
NIStartBuild(IspellDictionary *dict)
{
	dict->build_context = AllocSetContextCreate(CurTransactionContext, "Ispell dictionary init context",
												ALLOCSET_DEFAULT_SIZES);
}

// Drops the word entries and scratch copies in one step, so it comes after the sorting. The tries
// survive it: flag sets were copied out by NISortDictionary, and words remain as edge bytes.
void
NIFinishBuild(IspellDictionary *dict)
{
	MemoryContextDelete(dict->build_context);
	dict->build_context = nullptr;
	dict->word_entries = nullptr;
	dict->chunk_next = nullptr;
	dict->chunk_left = 0;
}

// Reads one word a line and appends an entry for it. "Cats/AB noun" gives the word "cats" with the
// flags "AB"; without a slash the flag text is empty. Only the word is lower-cased, since "a" and
// "A" are different flags.
void
NIImportDictionary(IspellDictionary *dict, const char *path)
{
	ConfigLineReader reader;

	if (!tsearch_readline_begin(&reader, path))
		ereport(ERROR,
				(errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("could not open dictionary file \"%s\": %m", path)));

	char	   *line;

	while ((line = tsearch_readline(&reader)) != nullptr)
	{
		const char *flags = "";

		// Stepping by whole characters keeps a byte inside a multibyte character from being taken
		// for the slash.
		for (char *p = line; *p != '\0'; p += vq_mblen(p))
		{
			if (*p == '/')
			{
				*p = '\0';
				flags = p + 1;

				char	   *q = p + 1;

				while (*q != '\0' && vq_mblen(q) == 1 && t_isprint(q) && !t_isspace(q))
					q++;
				*q = '\0';
				break;
			}
		}
		for (char *p = line; *p != '\0'; p += vq_mblen(p))
		{
			if (t_isspace(p))
			{
				*p = '\0';
				break;
			}
		}

		MemoryContext old = SwitchToMemoryContext(dict->build_context);
		char	   *word = lowerstr(line);
		size_t		wlen = strlen(word);

		if (dict->word_count >= dict->word_capacity)
		{
			int			capacity = dict->word_capacity > 0 ? dict->word_capacity * 2 : kInitialWordCapacity;

			dict->word_entries = dict->word_entries == nullptr
				? static_cast<DictWordEntry **>(palloc(sizeof(DictWordEntry *) * static_cast<size_t>(capacity)))
				: static_cast<DictWordEntry **>(repalloc(dict->word_entries, sizeof(DictWordEntry *) * static_cast<size_t>(capacity)));
			dict->word_capacity = capacity;
		}

		auto	   *entry = static_cast<DictWordEntry *>(palloc0(sizeof(DictWordEntry) + wlen + 1));

		entry->text = reinterpret_cast<char *>(entry + 1);

		// The flags point into line, which is freed only after this copy. Text over the maximum is
		// cut, and the zeroed entry supplies the terminator.
		strncpy(entry->u.flag_text, flags, VQ_SPELL_FLAG_TEXT_MAX);
		memcpy(entry->text, word, wlen + 1);
		dict->word_entries[dict->word_count++] = entry;
		pfree(word);
		SwitchToMemoryContext(old);
		pfree(line);
	}
	tsearch_readline_end(&reader);
}

// Sorts twice: by flag text, to number the distinct sets, then by word, for the trie. The flag
// texts "", "A", "A", "B" get the set numbers 0, 1, 1, 2.
void
NISortDictionary(IspellDictionary *dict)
{
	int			n = dict->word_count;
	DictWordEntry **e = dict->word_entries;

	if (n > 1)
		qsort(e, static_cast<size_t>(n), sizeof(DictWordEntry *), compare_entry_flags);

	int			distinct = 0;

	for (int i = 0; i < n; i++)
		if (i == 0 || compare_entry_flags(&e[i], &e[i - 1]) != 0)
			distinct++;

	dict->flag_sets = static_cast<char **>(
		vq_spell_compact_alloc(dict, sizeof(char *) * static_cast<size_t>(distinct > 0 ? distinct : 1)));

	int			current = -1;

	for (int i = 0; i < n; i++)
	{
		char		text[VQ_SPELL_FLAG_TEXT_MAX + 1];

		// The text is copied out before the entry's sorted fields are written, and is compared
		// with the stored set, so flag_text is never read from an entry already converted.
		memcpy(text, e[i]->u.flag_text, sizeof(text));
		if (current < 0 || strncmp(text, dict->flag_sets[current], VQ_SPELL_FLAG_TEXT_MAX + 1) != 0)
			dict->flag_sets[++current] = vq_spell_compact_strdup(dict, text);
		e[i]->u.sorted.flag_set = current;
		e[i]->u.sorted.word_len = static_cast<int>(strlen(e[i]->text));
	}
	dict->flag_sets_capacity = distinct;
	dict->flag_set_count = distinct;

	if (n > 1)
		qsort(e, static_cast<size_t>(n), sizeof(DictWordEntry *), compare_entry_words);
	dict->word_root = build_word_trie(dict, 0, n, 0);
}

// Has to run after NISortDictionary, because flag_used searches the flag sets stored there. With
// no rules it returns at once and leaves the roots and the compound list untouched.
void
NISortAffixes(IspellDictionary *dict)
{
	if (dict->rule_count == 0)
		return;
	if (dict->rule_count > 1)
		qsort(dict->rules, static_cast<size_t>(dict->rule_count), sizeof(AffixRule), compare_rules);

	int			first_suffix = dict->rule_count;

	for (int i = 0; i < dict->rule_count; i++)
		if (dict->rules[i].suffix_bit)
		{
			first_suffix = i;
			break;
		}

	// One slot more than there are rules, for the null affix_text that ends the list.
	dict->compound_affixes = static_cast<CompoundAffixEntry *>(
		vq_spell_compact_alloc(dict, sizeof(CompoundAffixEntry) * static_cast<size_t>(dict->rule_count + 1)));

	CompoundAffixEntry *ptr = dict->compound_affixes;

	for (int i = 0; i < dict->rule_count; i++)
	{
		AffixRule  *r = &dict->rules[i];

		if (!(r->compound_flags & VQ_COMPOUND_FLAG) || r->append_len == 0 || !flag_used(dict, r->flag_char))
			continue;
		if (ptr > dict->compound_affixes)
		{
			const CompoundAffixEntry *prev = ptr - 1;

			// Drops a suffix that ends in the one listed just before, since a word ending in the
			// longer also ends in the shorter: after "s", "es" is left out. The length test comes
			// first and keeps the offset from going negative.
			if (prev->is_suffix == r->suffix_bit && prev->affix_len <= r->append_len &&
				memcmp(prev->affix_text, r->append_text + (r->append_len - prev->affix_len),
					   static_cast<size_t>(prev->affix_len)) == 0)
				continue;
		}
		ptr->affix_text = r->append_text;
		ptr->affix_len = r->append_len;
		ptr->is_suffix = r->suffix_bit;
		ptr++;
	}
	ptr->affix_text = nullptr;

	dict->prefix_root = empty_affix_node(dict, 0, first_suffix, build_affix_trie(dict, 0, first_suffix, 0));
	dict->suffix_root = empty_affix_node(dict, first_suffix, dict->rule_count,
										 build_affix_trie(dict, first_suffix, dict->rule_count, 0));
}
