/*
 * spell.h
 *	  The Ispell dictionary: a word list with one-character flags and affix
 *	  rules in either affix-file format, compiled into a word trie and two
 *	  affix tries, and the lookup that reduces a word to its base forms and
 *	  splits compound words.
 */
#ifndef VQ_TSEARCH_SPELL_H
#define VQ_TSEARCH_SPELL_H

#include "c.h"

/* The compiled regular expression of a condition (regex/regex.h, kept out of this header). */
struct RegexHandle;

#include "tsearch/ts_public.h"
#include "utils/palloc.h"

/* Compound flags of flag characters and affix rules. */
constexpr uint8 VQ_COMPOUND_ONLY = 0x01;
constexpr uint8 VQ_COMPOUND_BEGIN = 0x02;
constexpr uint8 VQ_COMPOUND_MIDDLE = 0x04;
constexpr uint8 VQ_COMPOUND_LAST = 0x08;
constexpr uint8 VQ_COMPOUND_FLAG = VQ_COMPOUND_BEGIN | VQ_COMPOUND_MIDDLE | VQ_COMPOUND_LAST;
constexpr uint8 VQ_COMPOUND_DICT_MASK = 0x0F;
constexpr uint8 VQ_COMPOUND_PERMIT = 0x10;
constexpr uint8 VQ_COMPOUND_FORBID = 0x20;
constexpr uint8 VQ_CROSS_PRODUCT = 0x40;

/* Longest flag text a dictionary line keeps. */
constexpr int VQ_SPELL_FLAG_TEXT_MAX = 15;

struct SimplePatternNode
{
	uint8		kind;			/* 1 one-of, 2 none-of */
	uint16		chars_len;
	SimplePatternNode *following;
	char	   *chars;
};

constexpr uint8 VQ_PATTERN_ONE_OF = 1;
constexpr uint8 VQ_PATTERN_NONE_OF = 2;

struct SimplePattern
{
	SimplePatternNode *first_node;
	bool		is_suffix;
	uint16		element_count;
};

struct AffixRule
{
	uint8		flag_char;
	bool		suffix_bit;
	uint8		compound_flags;
	bool		no_condition;
	bool		simple_condition;
	uint16		append_len;
	char	   *strip_text;
	char	   *append_text;
	union
	{
		RegexHandle *regex;
		SimplePattern simple;
	}			condition;
};

struct WordTrieNode;

struct WordTrieEdge
{
	uint8		byte;
	bool		ends_word;
	uint8		word_compound;
	uint32		flag_set;
	WordTrieNode *child;
};

struct WordTrieNode
{
	uint32		edge_count;
	WordTrieEdge *edges;		/* edge_count of them, right after the node */
};

struct AffixTrieNode;

struct AffixTrieEdge
{
	uint8		byte;
	uint32		edge_rule_count;
	AffixRule **edge_rules;
	AffixTrieNode *child;
};

struct AffixTrieNode
{
	bool		is_empty_affix;
	uint32		edge_count;
	AffixTrieEdge *edges;		/* edge_count of them, right after the node */
};

struct CompoundAffixEntry
{
	char	   *affix_text;
	int			affix_len;
	bool		is_suffix;
};

struct DictWordEntry
{
	union
	{
		char		flag_text[VQ_SPELL_FLAG_TEXT_MAX + 1];
		struct
		{
			int			flag_set;
			int			word_len;
		}			sorted;
	}			u;
	char	   *text;			/* lower-cased, stored right after the entry */
};

struct IspellDictionary
{
	int			rules_capacity;
	int			rule_count;
	AffixRule  *rules;
	AffixTrieNode *suffix_root;
	AffixTrieNode *prefix_root;
	WordTrieNode *word_root;
	char	  **flag_sets;
	int			flag_sets_capacity;
	int			flag_set_count;
	CompoundAffixEntry *compound_affixes;
	uint8		flag_compound[256];
	bool		has_compounds;
	MemoryContext build_context;
	DictWordEntry **word_entries;
	int			word_count;
	int			word_capacity;
	char	   *chunk_next;
	size_t		chunk_left;
};

extern void NIStartBuild(IspellDictionary *dict);
extern void NIImportDictionary(IspellDictionary *dict, const char *path);
extern void NIImportAffixes(IspellDictionary *dict, const char *path);
extern void NISortDictionary(IspellDictionary *dict);
extern void NISortAffixes(IspellDictionary *dict);
extern void NIFinishBuild(IspellDictionary *dict);
extern TSDictLexeme *NINormalizeWord(IspellDictionary *dict, const char *word);

/* Building blocks shared by the two files of the build. */
extern void *vq_spell_compact_alloc(IspellDictionary *dict, size_t size);
extern char *vq_spell_compact_strdup(IspellDictionary *dict, const char *s);
extern void NIAddAffix(IspellDictionary *dict, int flag, int compound_flags, const char *mask,
					   const char *strip, const char *append, bool is_suffix);

/* The matcher of conditions made of letters and bracket groups. */
extern bool RS_isRegis(const char *mask);
extern void RS_compile(SimplePattern *pattern, bool is_suffix, const char *mask);
extern bool RS_execute(const SimplePattern *pattern, const char *word);
extern void RS_free(SimplePattern *pattern);

#endif /* VQ_TSEARCH_SPELL_H */
