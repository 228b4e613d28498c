/*
 * formatting_template.cpp
 *	  The keyword tables of date and number templates, the parser that turns
 *	  a template text into nodes, the two per-process caches of parsed
 *	  templates, and the ordinal suffix of a number.
 */
#include "vortaq.h"

#include <cctype>
#include <cstring>

#include "port/vq_strings.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/formatting_template.h"
#include "utils/palloc.h"

/*
 * Date keywords: the upper-case and mixed-case ones with ids 0 .. 47 in row
 * order, then the lower-case ones.  Within one first character a keyword
 * that is a prefix of another comes after it, so the first match is the
 * longest.
 */
#define DK(name, id, digit, conv) {name, sizeof(name) - 1, id, digit, conv}
// These one-letter names keep the table rows short. Unlike the DK and NK macros, they stay defined
// to the end of the file.
constexpr int32 G = kConventionGregorian;
constexpr int32 I = kConventionIso;
constexpr int32 N = kConventionNone;

// A lower-case row repeats the id of its upper-case twin where the two are told apart no further
// ("cc" has 6, like "CC"). Otherwise its id is its own row number, as with "day" at 55. Rows
// sharing a first character must stay together, because the lookup stops at the first row that
// starts differently.
constexpr TemplateKeyword date_keywords[] = {
	DK("A.D.", 0, false, N), DK("A.M.", 1, false, N), DK("AD", 2, false, N),
	DK("AM", 3, false, N), DK("B.C.", 4, false, N), DK("BC", 5, false, N),
	DK("CC", 6, true, N), DK("DAY", 7, false, N), DK("DDD", 8, true, G),
	DK("DD", 9, true, G), DK("DY", 10, false, N), DK("Day", 11, false, N),
	DK("Dy", 12, false, N), DK("D", 13, true, G), DK("FX", 14, false, N),
	DK("HH24", 15, true, N), DK("HH12", 16, true, N), DK("HH", 17, true, N),
	DK("IDDD", 18, true, I), DK("ID", 19, true, I), DK("IW", 20, true, I),
	DK("IYYY", 21, true, I), DK("IYY", 22, true, I), DK("IY", 23, true, I),
	DK("I", 24, true, I), DK("J", 25, true, N), DK("MI", 26, true, N),
	DK("MM", 27, true, G), DK("MONTH", 28, false, G), DK("MON", 29, false, G),
	DK("MS", 30, true, N), DK("Month", 31, false, G), DK("Mon", 32, false, G),
	DK("P.M.", 33, false, N), DK("PM", 34, false, N), DK("Q", 35, true, N),
	DK("RM", 36, false, G), DK("SSSS", 37, true, N), DK("SS", 38, true, N),
	DK("TZ", 39, false, N), DK("US", 40, true, N), DK("WW", 41, true, G),
	DK("W", 42, true, G), DK("Y,YYY", 43, true, G), DK("YYYY", 44, true, G),
	DK("YYY", 45, true, G), DK("YY", 46, true, G), DK("Y", 47, true, G),
	DK("a.d.", 48, false, N), DK("a.m.", 49, false, N), DK("ad", 50, false, N),
	DK("am", 51, false, N), DK("b.c.", 52, false, N), DK("bc", 53, false, N),
	DK("cc", 6, true, N), DK("day", 55, false, N), DK("ddd", 8, true, G),
	DK("dd", 9, true, G), DK("dy", 58, false, N), DK("d", 13, true, G),
	DK("fx", 14, false, N), DK("hh24", 15, true, N), DK("hh12", 16, true, N),
	DK("hh", 17, true, N), DK("iddd", 18, true, I), DK("id", 19, true, I),
	DK("iw", 20, true, I), DK("iyyy", 21, true, I), DK("iyy", 22, true, I),
	DK("iy", 23, true, I), DK("i", 24, true, I), DK("j", 25, true, N),
	DK("mi", 26, true, N), DK("mm", 27, true, G), DK("month", 74, false, G),
	DK("mon", 75, false, G), DK("ms", 30, true, N), DK("p.m.", 77, false, N),
	DK("pm", 78, false, N), DK("q", 35, true, N), DK("rm", 80, false, G),
	DK("ssss", 37, true, N), DK("ss", 38, true, N), DK("tz", 83, false, N),
	DK("us", 40, true, N), DK("ww", 41, true, G), DK("w", 42, true, G),
	DK("y,yyy", 43, true, G), DK("yyyy", 44, true, G), DK("yyy", 45, true, G),
	DK("yy", 46, true, G), DK("y", 47, true, G),
	{nullptr, 0, 0, false, N},
};

/* Number keywords: every lower-case one acts like its twin except rn and th. */
#define NK(name, id) {name, sizeof(name) - 1, id, false, N}
// The ordering rules of the date table hold here too: "SG" and "SP" stand before "S", or the
// single letter would match first and leave the second one behind.
constexpr TemplateKeyword number_keywords[] = {
	NK(",", 0), NK(".", 1), NK("0", 2), NK("9", 3), NK("B", 4), NK("C", 5),
	NK("D", 6), NK("EEEE", 7), NK("FM", 8), NK("G", 9), NK("L", 10), NK("MI", 11),
	NK("PL", 12), NK("PR", 13), NK("RN", 14), NK("SG", 15), NK("SP", 16), NK("S", 17),
	NK("TH", 18), NK("V", 19), NK("b", 4), NK("c", 5), NK("d", 6), NK("eeee", 7),
	NK("fm", 8), NK("g", 9), NK("l", 10), NK("mi", 11), NK("pl", 12), NK("pr", 13),
	NK("rn", 30), NK("sg", 15), NK("sp", 16), NK("s", 17), NK("th", 34), NK("v", 19),
	{nullptr, 0, 0, false, N},
};
#undef DK
#undef NK

namespace
{
/* First-character index: entry c - 32 is the first row starting with c, or -1. */
struct KeywordIndex
{
	// Covers the characters from space (32) to '}' (125), so valid positions run from 0 to 93.
	int32		entry[94];
};

// Runs at compile time, so the index follows the table without being kept by hand.
constexpr KeywordIndex
build_index(const TemplateKeyword *table)
{
	KeywordIndex index {};

	// Row 0 is a real keyword, so "no such keyword" needs a value that is no row number.
	for (int32 &e : index.entry)
		e = -1;
	for (int32 row = 0; table[row].name != nullptr; row++)
	{
		int			c = static_cast<unsigned char>(table[row].name[0]);

		// Only the first row seen for a character is stored. 'D' is 68, so entry 36 gets row 7
		// ("DAY"), and the later D rows leave it alone.
		if (c >= 32 && c < 32 + 94 && index.entry[c - 32] < 0)
			index.entry[c - 32] = row;
	}
	return index;
}

constexpr KeywordIndex kDateIndex = build_index(date_keywords);
constexpr KeywordIndex kNumberIndex = build_index(number_keywords);

// The counts include the closing null row: 92 date keywords and 36 number keywords. Adding or
// removing a row has to be matched here and in the row numbers checked below.
static_assert(sizeof(date_keywords) / sizeof(date_keywords[0]) == 93);
static_assert(sizeof(number_keywords) / sizeof(number_keywords[0]) == 37);
static_assert(kDateIndex.entry['D' - 32] == 7 && kDateIndex.entry['y' - 32] == 87);
static_assert(kNumberIndex.entry['t' - 32] == 34 && kNumberIndex.entry['9' - 32] == 3);
}							/* namespace */

// Each index holds row numbers of one table, so it must be passed along with that same table.
const int32 *const date_keyword_index = kDateIndex.entry;
const int32 *const number_keyword_index = kNumberIndex.entry;

// Matching is case-sensitive and "SP" has no lower-case row, so "sp" after a date keyword is not
// taken as a suffix.
constexpr TemplateSuffix date_suffixes[] = {
	{"FM", 2, kSuffixFillMode, kSuffixPrefix},
	{"fm", 2, kSuffixFillMode, kSuffixPrefix},
	{"TM", 2, kSuffixTranslate, kSuffixPrefix},
	{"tm", 2, kSuffixTranslate, kSuffixPrefix},
	{"TH", 2, kSuffixUpperTh, kSuffixPostfix},
	{"th", 2, kSuffixLowerTh, kSuffixPostfix},
	{"SP", 2, kSuffixSpell, kSuffixPostfix},
	{nullptr, 0, 0, 0},
};

// Returns the longest keyword that text starts with, or null. For "DDTH" the scan starts at "DAY",
// passes "DDD" and stops at "DD". The text must be NUL-terminated, since strncmp may look at as
// many bytes as the keyword has.
const TemplateKeyword *
lookup_template_keyword(const char *text, const TemplateKeyword *table, const int32 *index)
{
	int			c = static_cast<unsigned char>(*text);

	// This keeps the subscript below within 1 to 93. It also turns away the terminating NUL and
	// all bytes above '}', which covers every byte of a multibyte character in UTF-8.
	if (c < '!' || c > '}')
		return nullptr;

	int32		row = index[c - 32];

	if (row < 0)
		return nullptr;
	for (const TemplateKeyword *k = table + row; k->name != nullptr && k->name[0] == *text; k++)
		if (strncmp(text, k->name, k->length) == 0)
			return k;
	return nullptr;
}

// The kind keeps the two positions apart: "TH" counts only after a keyword and "FM" only before
// one.
const TemplateSuffix *
lookup_template_suffix(const char *text, const TemplateSuffix *table, int32 kind)
{
	for (const TemplateSuffix *s = table; s->name != nullptr; s++)
		if (s->kind == kind && strncmp(text, s->name, s->length) == 0)
			return s;
	return nullptr;
}

// The caller provides room for len + 1 nodes: every node but the end node uses up at least one
// byte of text. For example, "FMDDth-" gives three nodes: DD with the fill-mode and lower-case th
// bits, a literal '-', and the end node. The number variant never reads suffixes, and the date
// variant never reads desc, so each may be null there.
void
parse_template(TemplateNode *nodes, const char *template_text, int len,
			   const TemplateKeyword *table, const TemplateSuffix *suffixes, const int32 *index,
			   TemplateVariant variant, NumberFormatDesc *desc)
{
	const char *p;
	const char *end;
	TemplateNode *n = nodes;
	// Set when a backslash has just been skipped in front of a quote, so that the next round takes
	// the quote as a literal instead of opening quoted text.
	bool		backslash_marker = false;

	// Captures n by reference, so each call fills the current node and moves the parser on to the
	// next one.
	auto literal = [&n](char c) {
		n->kind = kNodeLiteral;
		n->key = nullptr;
		n->character = c;
		n->suffix = 0;
		n++;
	};

	/*
	 * The keyword lookups compare up to a keyword's length; the text may be
	 * shorter than that, so they run on a NUL-terminated copy.  A NUL byte
	 * inside the text ends the template there.
	 */
	char	   *copy = pnstrdup(template_text, len);

	p = copy;
	end = copy + strlen(copy);
	while (p < end)
	{
		// Starts at zero for each round, so a prefix affects only a keyword directly behind it.
		int32		prefix_bit = 0;

		if (variant == TemplateVariant::date)
		{
			// Only date templates have prefixes; in a number template "FM" is a keyword of its
			// own.
			const TemplateSuffix *s = lookup_template_suffix(p, suffixes, kSuffixPrefix);

			if (s != nullptr)
			{
				prefix_bit = s->bit;
				p += s->length;
			}
		}

		const TemplateKeyword *k = p < end ? lookup_template_keyword(p, table, index) : nullptr;

		if (k != nullptr)
		{
			int32		postfix_bit = 0;

			n->kind = kNodeKeyword;
			n->key = k;
			n->character = '\0';
			p += k->length;
			if (variant == TemplateVariant::number)
			{
				// The node is complete, suffix included, before it is handed to NUMDesc_prepare.
				n->suffix = 0;
				NUMDesc_prepare(desc, n);
			}
			else if (p < end)
			{
				const TemplateSuffix *s = lookup_template_suffix(p, suffixes, kSuffixPostfix);

				if (s != nullptr)
				{
					postfix_bit = s->bit;
					p += s->length;
				}
			}
			n->suffix = variant == TemplateVariant::number ? 0 : (prefix_bit | postfix_bit);
			n++;
			continue;
		}
		if (p >= end)
			break;				/* a prefix with nothing after it is dropped */

		if (*p == '"' && !backslash_marker)
		{
			/* quoted text: literal up to the closing quote (or the end) */
			bool		after_backslash = false;

			for (p++; p < end; p++)
			{
				// The closing quote is consumed without producing a node.
				if (*p == '"' && !after_backslash)
				{
					p++;
					break;
				}
				// The backslash itself is dropped and the byte after it is kept, so a\"b inside
				// quotes yields a, a quote and b.
				if (*p == '\\' && !after_backslash)
				{
					after_backslash = true;
					continue;
				}
				literal(*p);
				after_backslash = *p == '\\';
			}
			backslash_marker = false;
		}
		else if (*p == '\\' && !backslash_marker && p + 1 < end && p[1] == '"')
		{
			// Outside quotes a backslash escapes nothing but a quote. Before any other character,
			// or at the end of the text, it becomes a literal itself.
			backslash_marker = true;
			p++;
		}
		else
		{
			literal(*p);
			backslash_marker = false;
			p++;
		}
	}
	// Readers find the end of the node array by this node, as no length is returned.
	n->kind = kNodeEnd;
	n->key = nullptr;
	n->character = '\0';
	n->suffix = 0;
	pfree(copy);
}

DateTemplateCache date_template_cache;
// The last pointer starts at the first entry, so number_template_cache_drop never meets a null
// pointer.
NumberTemplateCache number_template_cache = {{}, 0, 0, &number_template_cache.entries[0]};

namespace
{
// Keeps the age counter from growing without bound. Past the limit the entries get ages 1, 2, 3
// and so on in slot order, which gives up the previous order of use, and the counter goes on from
// the highest of them.
template <typename Cache>
void
renumber_ages(Cache &cache)
{
	if (cache.age_counter <= kTemplateCacheAgeLimit)
		return;
	for (int i = 0; i < kTemplateCacheEntries; i++)
		cache.entries[i].age = i + 1;
	cache.age_counter = kTemplateCacheEntries;
}

/*
 * The entry holding text.  In the number cache an emptied entry (a template
 * that failed half-way) is never found, not even by a template whose text
 * is empty.
 */
template <typename Cache>
auto
cache_search(Cache &cache, const char *text, bool skip_emptied) -> decltype(&cache.entries[0])
{
	// Done before any new age is given out, so the increment below starts from a counter within
	// the limit.
	renumber_ages(cache);
	for (int i = 0; i < cache.in_use; i++)
		if (strcmp(cache.entries[i].text, text) == 0 &&
			!(skip_emptied && cache.entries[i].text[0] == '\0'))
		{
			// A hit makes the entry the youngest, so the slot replaced later is the least recently
			// used one.
			cache.entries[i].age = ++cache.age_counter;
			return &cache.entries[i];
		}
	return nullptr;
}

/* A slot for a new template: a free one, an emptied one, else the oldest. */
template <typename Cache>
auto
cache_take(Cache &cache, const char *text, size_t max_text, bool prefer_empty)
	-> decltype(&cache.entries[0])
{
	decltype(&cache.entries[0]) slot = nullptr;

	renumber_ages(cache);
	// in_use only grows; once it reaches the full size, every new template replaces an existing
	// entry.
	if (cache.in_use < kTemplateCacheEntries)
		slot = &cache.entries[cache.in_use++];
	else
	{
		for (int i = 0; prefer_empty && i < kTemplateCacheEntries; i++)
			if (cache.entries[i].text[0] == '\0')
			{
				slot = &cache.entries[i];
				break;
			}
		if (slot == nullptr)
		{
			slot = &cache.entries[0];
			for (int i = 1; i < kTemplateCacheEntries; i++)
				if (cache.entries[i].age < slot->age)
					slot = &cache.entries[i];
		}
	}
	// strlcpy takes the buffer size, hence the extra byte for the NUL. Callers keep longer texts
	// out of the cache; a shortened copy would not match its own template again.
	strlcpy(slot->text, text, max_text + 1);
	slot->age = ++cache.age_counter;
	// Only text and age are new at this point. The nodes still belong to the slot's former
	// template until the caller parses into them.
	return slot;
}
}							/* namespace */

DateTemplateCacheEntry *
date_template_cache_search(const char *text)
{
	// Date entries are never emptied, so an empty text is an ordinary key here.
	return cache_search(date_template_cache, text, false);
}

DateTemplateCacheEntry *
date_template_cache_new(const char *text)
{
	return cache_take(date_template_cache, text, kDateCacheTextMax, false);
}

NumberTemplateCacheEntry *
number_template_cache_search(const char *text)
{
	NumberTemplateCacheEntry *e = cache_search(number_template_cache, text, true);

	// last follows both hits and new entries, because number_template_cache_drop works on whatever
	// it points to.
	if (e != nullptr)
		number_template_cache.last = e;
	return e;
}

NumberTemplateCacheEntry *
number_template_cache_new(const char *text)
{
	NumberTemplateCacheEntry *e = cache_take(number_template_cache, text, kNumberCacheTextMax,
											 true);

	// A reused slot still holds the description of its former template, which must not leak into
	// the new one.
	memset(&e->desc, 0, sizeof e->desc);
	number_template_cache.last = e;
	return e;
}

// Must run before another search or insertion moves last. The slot stays counted in in_use, and
// cache_take picks it up again once the cache is full.
void
number_template_cache_drop(void)
{
	number_template_cache.last->text[0] = '\0';
	number_template_cache.last->age = 0;
}

// With must_free false the nodes belong to the cache: the caller must not free them, and a later
// call may overwrite them when it replaces the entry. With must_free true they are the caller's to
// pfree.
TemplateNode *
get_date_template(const char *template_text, int len, bool *must_free)
{
	if (len <= kDateCacheTextMax)
	{
		// The cache compares with strcmp, so it needs a terminated copy of the text.
		char	   *text = pnstrdup(template_text, len);
		DateTemplateCacheEntry *e = date_template_cache_search(text);

		if (e == nullptr)
		{
			e = date_template_cache_new(text);
			parse_template(e->nodes, text, len, date_keywords, date_suffixes, date_keyword_index,
						   TemplateVariant::date, nullptr);
		}
		pfree(text);
		*must_free = false;
		return e->nodes;
	}

	TemplateNode *nodes = palloc_array<TemplateNode>(static_cast<size_t>(len) + 1);

	parse_template(nodes, template_text, len, date_keywords, date_suffixes, date_keyword_index,
				   TemplateVariant::date, nullptr);
	*must_free = true;
	return nodes;
}

// Ownership of the nodes is as in get_date_template. The description is copied out to the caller,
// so changing it leaves the cached one as it was.
TemplateNode *
get_number_template(int len, NumberFormatDesc *desc, const char *template_text, bool *must_free)
{
	char	   *text = pnstrdup(template_text, len);
	TemplateNode *nodes;

	if (len <= kNumberCacheTextMax)
	{
		NumberTemplateCacheEntry *e = number_template_cache_search(text);

		if (e == nullptr)
		{
			e = number_template_cache_new(text);
			// The entry already carries its text while parsing is under way, so an error here
			// would otherwise leave it to be found with incomplete nodes.
			VQ_TRY();
			{
				parse_template(e->nodes, text, len, number_keywords, nullptr,
							   number_keyword_index, TemplateVariant::number, &e->desc);
			}
			VQ_CATCH();
			{
				/* a half-parsed template must never be found again */
				number_template_cache_drop();
				vq_re_throw();
			}
			VQ_END_TRY();
		}
		*desc = e->desc;
		*must_free = false;
		nodes = e->nodes;
	}
	else
	{
		// Nothing is cached on this path, so the description is built directly in the caller's
		// struct and a failed parse has no entry to undo.
		memset(desc, 0, sizeof *desc);
		nodes = palloc_array<TemplateNode>(static_cast<size_t>(len) + 1);
		*must_free = true;
		parse_template(nodes, text, len, number_keywords, nullptr, number_keyword_index,
					   TemplateVariant::number, desc);
	}
	pfree(text);
	return nodes;
}

// Returns a constant string that must not be changed or freed. Any value of which other than
// kThUpper gives the lower-case form.
const char *
get_th(const char *number_text, int which)
{
	size_t		len = strlen(number_text);

	// Only the last character is checked. The length test comes first so that an empty text is not
	// read before its start.
	if (len == 0 || !isdigit(static_cast<unsigned char>(number_text[len - 1])))
		ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
						errmsg("\"%s\" is not a number", number_text)));

	const char *upper = "TH";
	const char *lower = "th";

	// A tens digit of 1 keeps "th": 11, 12 and 112 get it, while 21 gets "st" and 102 gets "nd".
	if (len < 2 || number_text[len - 2] != '1')
		switch (number_text[len - 1])
		{
			case '1':
				upper = "ST";
				lower = "st";
				break;
			case '2':
				upper = "ND";
				lower = "nd";
				break;
			case '3':
				upper = "RD";
				lower = "rd";
				break;
			default:
				break;
		}
	return which == kThUpper ? upper : lower;
}

// dest needs room for the number, two letters and the NUL: "22" becomes "22nd" and takes five
// bytes.
char *
append_ordinal_suffix(char *dest, const char *number_text, int which)
{
	// Worked out before dest is written, so an error leaves dest unchanged.
	const char *suffix = get_th(number_text, which);

	// dest may be number_text itself, in which case the suffix is appended in place; strcpy must
	// not be given overlapping strings.
	if (dest != number_text)
		strcpy(dest, number_text);
	strcat(dest, suffix);
	return dest;
}
