/*
 * regex_locale.cpp
 *	  Character classes, case mapping and the collation selection of the
 *	  regular-expression engine.
 *
 * A collation picks one of five strategies.  The wide strategies classify
 * and fold every character up to U+10FFFF with the platform's wide
 * functions (Linux wchar_t holds 32 bits), on the collation's locale object
 * when it has one.  Class members are cached per probe and collation: the
 * characters 0 to 2047 are probed one by one, and above that the platform
 * is asked block by block, so that a class holds letters of every script
 * while building it stays cheap.
 */
#include "regex_internal.h"

#include <cctype>
#include <cstring>
#include <cwctype>

namespace vqre
{

Strategy	current_strategy = STRATEGY_ASCII;
vq_regex_oid current_collation = REGEX_C_COLLATION;
static locale_t current_locale = nullptr;

static bool default_ctype_is_c(vq_regex_oid collation)
{
	if (collation == REGEX_C_COLLATION || collation == REGEX_POSIX_COLLATION)
		return true;
	if (collation == 0)
		return false;
	const char *ctype = setlocale(LC_CTYPE, nullptr);
	return ctype == nullptr || strcmp(ctype, "C") == 0 || strcmp(ctype, "POSIX") == 0;
}

static locale_t default_locale_of(vq_regex_oid)
{
	return nullptr;
}

static bool default_is_utf8(void)
{
	return true;
}

static void default_invalid_collation(void)
{
	/* Without the server there is no error to raise: treat it as plain. */
}

static RegexCollationHooks hooks = {default_ctype_is_c, default_locale_of, default_is_utf8,
									default_invalid_collation};

}							/* namespace vqre */

using namespace vqre;

void
vq_regex_install_collation_hooks(const RegexCollationHooks *h)
{
	hooks = *h;
}

void
vq_set_regex_collation(vq_regex_oid collation)
{
	if (collation != 0 && hooks.ctype_is_c(collation))
	{
		current_strategy = STRATEGY_ASCII;
		current_locale = nullptr;
		current_collation = REGEX_C_COLLATION;
		return;
	}
	locale_t	loc = nullptr;
	if (collation == 0)
	{
		hooks.invalid_collation();
		/* only reached without the server's hooks */
		current_strategy = STRATEGY_ASCII;
		current_locale = nullptr;
		current_collation = REGEX_C_COLLATION;
		return;
	}
	if (collation != REGEX_DEFAULT_COLLATION)
		loc = hooks.locale_of(collation);
	if (hooks.database_is_utf8())
		current_strategy = loc ? STRATEGY_WIDE_LOCALE : STRATEGY_WIDE;
	else
		current_strategy = loc ? STRATEGY_BYTE_LOCALE : STRATEGY_BYTE;
	current_locale = loc;
	current_collation = collation;
}

namespace vqre
{

/* The fixed ASCII table: bit per probe. */
static unsigned ascii_bits(chr c)
{
	if (c > 127)
		return 0;
	unsigned	b = 0;
	bool		digit = c >= '0' && c <= '9';
	bool		upper = c >= 'A' && c <= 'Z';
	bool		lower = c >= 'a' && c <= 'z';
	bool		graph = c >= 33 && c <= 126;
	if (digit)
		b |= 1u << PROBE_DIGIT;
	if (upper || lower)
		b |= 1u << PROBE_ALPHA;
	if (digit || upper || lower)
		b |= 1u << PROBE_ALNUM;
	if (upper)
		b |= 1u << PROBE_UPPER;
	if (lower)
		b |= 1u << PROBE_LOWER;
	if (graph)
		b |= (1u << PROBE_GRAPH) | (1u << PROBE_PRINT);
	if (c == 32)
		b |= 1u << PROBE_PRINT;
	if (graph && !digit && !upper && !lower)
		b |= 1u << PROBE_PUNCT;
	if ((c >= 9 && c <= 13) || c == 32)
		b |= 1u << PROBE_SPACE;
	return b;
}

static bool wide_probe(ClassProbe probe, wint_t w, locale_t loc)
{
	switch (probe)
	{
		case PROBE_DIGIT:
			return loc ? iswdigit_l(w, loc) : iswdigit(w);
		case PROBE_ALPHA:
			return loc ? iswalpha_l(w, loc) : iswalpha(w);
		case PROBE_ALNUM:
			return loc ? iswalnum_l(w, loc) : iswalnum(w);
		case PROBE_UPPER:
			return loc ? iswupper_l(w, loc) : iswupper(w);
		case PROBE_LOWER:
			return loc ? iswlower_l(w, loc) : iswlower(w);
		case PROBE_GRAPH:
			return loc ? iswgraph_l(w, loc) : iswgraph(w);
		case PROBE_PRINT:
			return loc ? iswprint_l(w, loc) : iswprint(w);
		case PROBE_PUNCT:
			return loc ? iswpunct_l(w, loc) : iswpunct(w);
		case PROBE_SPACE:
			return loc ? iswspace_l(w, loc) : iswspace(w);
		default:
			return false;
	}
}

static bool byte_probe(ClassProbe probe, int c, locale_t loc)
{
	switch (probe)
	{
		case PROBE_DIGIT:
			return loc ? isdigit_l(c, loc) : isdigit(c);
		case PROBE_ALPHA:
			return loc ? isalpha_l(c, loc) : isalpha(c);
		case PROBE_ALNUM:
			return loc ? isalnum_l(c, loc) : isalnum(c);
		case PROBE_UPPER:
			return loc ? isupper_l(c, loc) : isupper(c);
		case PROBE_LOWER:
			return loc ? islower_l(c, loc) : islower(c);
		case PROBE_GRAPH:
			return loc ? isgraph_l(c, loc) : isgraph(c);
		case PROBE_PRINT:
			return loc ? isprint_l(c, loc) : isprint(c);
		case PROBE_PUNCT:
			return loc ? ispunct_l(c, loc) : ispunct(c);
		case PROBE_SPACE:
			return loc ? isspace_l(c, loc) : isspace(c);
		default:
			return false;
	}
}

/* The last character of Unicode; the wide strategies go this far. */
constexpr chr UNICODE_MAX = 0x10FFFF;

bool
char_probe(ClassProbe probe, chr c)
{
	switch (current_strategy)
	{
		case STRATEGY_ASCII:
			return (ascii_bits(c) >> probe) & 1;
		case STRATEGY_WIDE:
		case STRATEGY_WIDE_LOCALE:
			if (c > UNICODE_MAX)
				return false;
			return wide_probe(probe, (wint_t) c, current_locale);
		case STRATEGY_BYTE:
		case STRATEGY_BYTE_LOCALE:
			if (c > 255)
				return false;
			return byte_probe(probe, (int) c, current_locale);
	}
	return false;
}

static chr ascii_upper(chr c)
{
	return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

static chr ascii_lower(chr c)
{
	return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

chr
char_to_upper(chr c)
{
	switch (current_strategy)
	{
		case STRATEGY_ASCII:
			return ascii_upper(c);
		case STRATEGY_WIDE:
			if (c <= 127)
				return ascii_upper(c);
			return c <= UNICODE_MAX ? (chr) towupper((wint_t) c) : c;
		case STRATEGY_WIDE_LOCALE:
			return c <= UNICODE_MAX ? (chr) towupper_l((wint_t) c, current_locale) : c;
		case STRATEGY_BYTE:
			if (c <= 127)
				return ascii_upper(c);
			return c <= 255 ? (chr) (unsigned char) toupper((int) c) : c;
		case STRATEGY_BYTE_LOCALE:
			return c <= 255 ? (chr) (unsigned char) toupper_l((int) c, current_locale) : c;
	}
	return c;
}

chr
char_to_lower(chr c)
{
	switch (current_strategy)
	{
		case STRATEGY_ASCII:
			return ascii_lower(c);
		case STRATEGY_WIDE:
			if (c <= 127)
				return ascii_lower(c);
			return c <= UNICODE_MAX ? (chr) towlower((wint_t) c) : c;
		case STRATEGY_WIDE_LOCALE:
			return c <= UNICODE_MAX ? (chr) towlower_l((wint_t) c, current_locale) : c;
		case STRATEGY_BYTE:
			if (c <= 127)
				return ascii_lower(c);
			return c <= 255 ? (chr) (unsigned char) tolower((int) c) : c;
		case STRATEGY_BYTE_LOCALE:
			return c <= 255 ? (chr) (unsigned char) tolower_l((int) c, current_locale) : c;
	}
	return c;
}

struct CacheEntry
{
	CacheEntry *next;
	ClassProbe	probe;
	vq_regex_oid collation;
	Strategy	strategy;
	ClassMembers members;
};

static CacheEntry *class_cache = nullptr;

/* Appends c to the run list, joining it to the last range when adjacent. */
static bool push_member(Vec<CharRange> &v, chr lo, chr hi)
{
	if (!v.empty() && v.back().hi + 1 == lo)
	{
		v.back().hi = hi;
		return true;
	}
	return v.push({lo, hi});
}

/*
 * Above the probed characters the wide strategies decide by blocks of 128:
 * a block is probed at its first, middle and last characters and at a few
 * more, and only a block where any of them passes is probed in full.
 * Unassigned planes cost a handful of calls each.
 */
static void probe_wide_blocks(ClassProbe probe, Vec<CharRange> &v)
{
	constexpr chr BLOCK = 128;
	for (chr base = 2048; base <= UNICODE_MAX; base += BLOCK)
	{
		/* Planes 3 to 13 and the private-use planes hold no class members. */
		if (base >= 0x40000 && base < 0xE0000)
		{
			base = 0xE0000 - BLOCK;
			continue;
		}
		if (base >= 0xF0000)
			break;
		bool		any = false;
		for (chr off = 0; off < BLOCK && !any; off += 8)
			any = char_probe(probe, base + off) || char_probe(probe, base + off + 7);
		if (!any)
			continue;
		for (chr c = base; c < base + BLOCK; c++)
			if (char_probe(probe, c))
				push_member(v, c, c);
	}
}

const ClassMembers *
class_cache_lookup(ClassProbe probe)
{
	for (CacheEntry *e = class_cache; e; e = e->next)
		if (e->probe == probe && e->collation == current_collation && e->strategy == current_strategy)
			return &e->members;

	Vec<CharRange> v;
	chr			limit = 127;
	if (current_strategy == STRATEGY_WIDE || current_strategy == STRATEGY_WIDE_LOCALE)
		limit = 2047;
	else if (current_strategy == STRATEGY_BYTE || current_strategy == STRATEGY_BYTE_LOCALE)
		limit = 255;
	for (chr c = 0; c <= limit; c++)
		if (char_probe(probe, c))
			push_member(v, c, c);
	if (limit == 2047)
		probe_wide_blocks(probe, v);
	if (v.failed)
		return nullptr;
	CacheEntry *e = (CacheEntry *) malloc(sizeof(CacheEntry));
	if (e == nullptr)
		return nullptr;
	e->members.count = v.size;
	e->members.ranges = v.release();
	e->probe = probe;
	e->collation = current_collation;
	e->strategy = current_strategy;
	e->next = class_cache;
	class_cache = e;
	return &e->members;
}

struct CollatingName
{
	const char *name;
	int			code;
};

static const CollatingName collating_names[] = {
	{"NUL", 0}, {"SOH", 1}, {"STX", 2}, {"ETX", 3}, {"EOT", 4}, {"ENQ", 5}, {"ACK", 6},
	{"BEL", 7}, {"alert", 7}, {"BS", 8}, {"backspace", 8}, {"HT", 9}, {"tab", 9},
	{"LF", 10}, {"newline", 10}, {"VT", 11}, {"vertical-tab", 11}, {"FF", 12},
	{"form-feed", 12}, {"CR", 13}, {"carriage-return", 13}, {"SO", 14}, {"SI", 15},
	{"DLE", 16}, {"DC1", 17}, {"DC2", 18}, {"DC3", 19}, {"DC4", 20}, {"NAK", 21},
	{"SYN", 22}, {"ETB", 23}, {"CAN", 24}, {"EM", 25}, {"SUB", 26}, {"ESC", 27},
	{"IS4", 28}, {"FS", 28}, {"IS3", 29}, {"GS", 29}, {"IS2", 30}, {"RS", 30},
	{"IS1", 31}, {"US", 31}, {"space", 32}, {"exclamation-mark", 33},
	{"quotation-mark", 34}, {"number-sign", 35}, {"dollar-sign", 36},
	{"percent-sign", 37}, {"ampersand", 38}, {"apostrophe", 39},
	{"left-parenthesis", 40}, {"right-parenthesis", 41}, {"asterisk", 42},
	{"plus-sign", 43}, {"comma", 44}, {"hyphen", 45}, {"hyphen-minus", 45},
	{"period", 46}, {"full-stop", 46}, {"slash", 47}, {"solidus", 47}, {"zero", 48},
	{"one", 49}, {"two", 50}, {"three", 51}, {"four", 52}, {"five", 53}, {"six", 54},
	{"seven", 55}, {"eight", 56}, {"nine", 57}, {"colon", 58}, {"semicolon", 59},
	{"less-than-sign", 60}, {"equals-sign", 61}, {"greater-than-sign", 62},
	{"question-mark", 63}, {"commercial-at", 64}, {"left-square-bracket", 91},
	{"backslash", 92}, {"reverse-solidus", 92}, {"right-square-bracket", 93},
	{"circumflex", 94}, {"circumflex-accent", 94}, {"underscore", 95}, {"low-line", 95},
	{"grave-accent", 96}, {"left-brace", 123}, {"left-curly-bracket", 123},
	{"vertical-line", 124}, {"right-brace", 125}, {"right-curly-bracket", 125},
	{"tilde", 126}, {"DEL", 127},
};

int
collating_element_code(const chr *name, size_t len)
{
	for (const CollatingName &n : collating_names)
	{
		size_t		nl = strlen(n.name);
		if (nl != len)
			continue;
		size_t		i = 0;
		while (i < len && name[i] == (chr) (unsigned char) n.name[i])
			i++;
		if (i == len)
			return n.code;
	}
	return -1;
}

}							/* namespace vqre */
