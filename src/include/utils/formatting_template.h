/*
 * formatting_template.h
 *	  Templates of to_char, to_number, to_timestamp and to_date: keyword
 *	  tables, the template parser, the per-process caches of parsed
 *	  templates and the ordinal suffix shared by the date and number
 *	  formatters.
 */
#ifndef VQ_UTILS_FORMATTING_TEMPLATE_H
#define VQ_UTILS_FORMATTING_TEMPLATE_H

#include "c.h"

/* One keyword of a template language (read-only tables). */
struct TemplateKeyword
{
	const char *name;			/* as written in templates, case-sensitive */
	int32		length;
	int32		id;				/* the formatter's action; equal ids act alike */
	bool		is_digit;		/* the field's text is digits */
	int32		convention;		/* 0 none, 1 Gregorian, 2 ISO week date */
};

constexpr int32 kConventionNone = 0;
constexpr int32 kConventionGregorian = 1;
constexpr int32 kConventionIso = 2;

/* One prefix or postfix of date keywords. */
struct TemplateSuffix
{
	const char *name;
	int32		length;
	int32		bit;
	int32		kind;			/* kSuffixPrefix or kSuffixPostfix */
};

constexpr int32 kSuffixPrefix = 1;
constexpr int32 kSuffixPostfix = 2;

/* Suffix bits of a keyword node. */
constexpr int32 kSuffixFillMode = 0x01;
constexpr int32 kSuffixUpperTh = 0x02;
constexpr int32 kSuffixLowerTh = 0x04;
constexpr int32 kSuffixSpell = 0x08;
constexpr int32 kSuffixTranslate = 0x10;

/* Node kinds. */
constexpr int32 kNodeEnd = 1;
constexpr int32 kNodeKeyword = 2;
constexpr int32 kNodeLiteral = 3;

/* One parsed item of a template; a parsed template ends with a kNodeEnd node. */
struct TemplateNode
{
	int32		kind;
	const TemplateKeyword *key; /* kNodeKeyword */
	char		character;		/* kNodeLiteral */
	int32		suffix;			/* kNodeKeyword; 0 otherwise */
};

/* What a number template asks for, built keyword by keyword while parsing. */
struct NumberFormatDesc
{
	int32		pre;			/* digit positions before the decimal point */
	int32		post;			/* digit positions after it */
	int32		lsign;			/* locale sign: -1 before the number, 1 after, 0 none */
	int32		flag;			/* kNum... bits */
	int32		pre_lsign_num;	/* pre when a leading S was seen */
	int32		multi;			/* V digit positions */
	int32		zero_start;		/* 1-based position of the first 0 before the point */
	int32		zero_end;		/* pre + post at the last 0 */
	int32		need_locale;	/* S, D, L or G present */
};

/* Bits of NumberFormatDesc.flag. */
constexpr int32 kNumDecimal = 0x2;
constexpr int32 kNumLocaleDecimal = 0x4;
constexpr int32 kNumZeroFill = 0x8;
constexpr int32 kNumBlank = 0x10;
constexpr int32 kNumFillMode = 0x20;
constexpr int32 kNumLocaleSign = 0x40;
constexpr int32 kNumBrackets = 0x80;
constexpr int32 kNumMinus = 0x100;
constexpr int32 kNumPlus = 0x200;
constexpr int32 kNumRoman = 0x400;
constexpr int32 kNumMultiply = 0x800;
constexpr int32 kNumPlusAfterPoint = 0x1000;
constexpr int32 kNumMinusAfterPoint = 0x2000;
constexpr int32 kNumScientific = 0x4000;

/* The keyword tables, their first-character indexes and the suffix table. */
extern const TemplateKeyword date_keywords[];
extern const TemplateKeyword number_keywords[];
extern const int32 *const date_keyword_index;
extern const int32 *const number_keyword_index;
extern const TemplateSuffix date_suffixes[];

enum class TemplateVariant
{
	date,
	number
};

/* The keyword row at text (longest match first), or null. */
extern const TemplateKeyword *lookup_template_keyword(const char *text, const TemplateKeyword *table,
													  const int32 *index);

/* The first suffix row of kind at text, or null. */
extern const TemplateSuffix *lookup_template_suffix(const char *text, const TemplateSuffix *table,
													int32 kind);

/*
 * Parse template (len bytes) into nodes, which has room for len + 1 nodes.
 * For numbers each keyword passes through NUMDesc_prepare, which may raise
 * an error.
 */
extern void parse_template(TemplateNode *nodes, const char *template_text, int len,
						   const TemplateKeyword *table, const TemplateSuffix *suffixes,
						   const int32 *index, TemplateVariant variant, NumberFormatDesc *desc);

/* Templates shorter than these are cached. */
constexpr int kDateCacheTextMax = 128;
constexpr int kNumberCacheTextMax = 64;
constexpr int kTemplateCacheEntries = 17;
/* An age counter above this renumbers the entries 1 .. 17. */
constexpr int32 kTemplateCacheAgeLimit = 2147483629;

struct DateTemplateCacheEntry
{
	TemplateNode nodes[kDateCacheTextMax + 1];
	char		text[kDateCacheTextMax + 1];
	int32		age;
};

struct DateTemplateCache
{
	DateTemplateCacheEntry entries[kTemplateCacheEntries];
	int			in_use;
	int32		age_counter;
};

struct NumberTemplateCacheEntry
{
	TemplateNode nodes[kNumberCacheTextMax + 1];
	char		text[kNumberCacheTextMax + 1];
	int32		age;
	NumberFormatDesc desc;
};

struct NumberTemplateCache
{
	NumberTemplateCacheEntry entries[kTemplateCacheEntries];
	int			in_use;
	int32		age_counter;
	NumberTemplateCacheEntry *last;
};

/* The process's two caches (never freed; entries only emptied on errors). */
extern DateTemplateCache date_template_cache;
extern NumberTemplateCache number_template_cache;

extern DateTemplateCacheEntry *date_template_cache_search(const char *text);
extern DateTemplateCacheEntry *date_template_cache_new(const char *text);
extern NumberTemplateCacheEntry *number_template_cache_search(const char *text);
extern NumberTemplateCacheEntry *number_template_cache_new(const char *text);
extern void number_template_cache_drop(void);

/*
 * The parsed nodes of a date template of len bytes: from the cache when
 * shorter than 129 bytes (*must_free false), else a fresh palloc'd array
 * (*must_free true).
 */
extern TemplateNode *get_date_template(const char *template_text, int len, bool *must_free);

/*
 * The parsed nodes of a number template, its description copied to *desc;
 * *must_free as for dates (65 bytes or more are not cached).
 */
extern TemplateNode *get_number_template(int len, NumberFormatDesc *desc, const char *template_text,
										 bool *must_free);

/* Ordinal suffix of a decimal number text; case 1 upper, 2 lower. */
constexpr int kThUpper = 1;
constexpr int kThLower = 2;
extern const char *get_th(const char *number_text, int which);
extern char *append_ordinal_suffix(char *dest, const char *number_text, int which);

/* Applied by the parser to each keyword of a number template. */
extern void NUMDesc_prepare(NumberFormatDesc *desc, const TemplateNode *node);

#endif							/* VQ_UTILS_FORMATTING_TEMPLATE_H */
