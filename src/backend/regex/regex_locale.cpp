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

// These three are set together by vq_set_regex_collation and steer all probing and case mapping
// below. A null current_locale means no locale object is passed to the platform.
Strategy	current_strategy = STRATEGY_ASCII;
vq_regex_oid current_collation = REGEX_C_COLLATION;
static locale_t current_locale = nullptr;

// Stands in until a server installs its hooks. Collations other than C and POSIX are judged by the
// process's LC_CTYPE, which setlocale with a null argument reports without changing it.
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
	// The structure is copied, so the caller need not keep it. Its functions are later called
	// without null tests.
	hooks = *h;
}

void
vq_set_regex_collation(vq_regex_oid collation)
{
	if (collation != 0 && hooks.ctype_is_c(collation))
	{
		current_strategy = STRATEGY_ASCII;
		current_locale = nullptr;
		// Every collation with plain C behavior is recorded under the same id, so they all share
		// the entries of the class cache.
		current_collation = REGEX_C_COLLATION;
		return;
	}
	locale_t	loc = nullptr;
	if (collation == 0)
	{
		// The server's hook is expected not to return. If it does, the selection falls back to
		// ASCII.
		hooks.invalid_collation();
		/* only reached without the server's hooks */
		current_strategy = STRATEGY_ASCII;
		current_locale = nullptr;
		current_collation = REGEX_C_COLLATION;
		return;
	}
	// The default collation has no locale object of its own and uses the locale of the process.
	if (collation != REGEX_DEFAULT_COLLATION)
		loc = hooks.locale_of(collation);
	// The encoding chooses between wide and byte functions, and the locale object between the
	// plain and the _l variants. The hooks run before any of the three variables changes, so one
	// that does not return leaves the old selection whole.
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
	// No character above 127 belongs to a class in this strategy.
	if (c > 127)
		return 0;
	// Each bit is numbered by its ClassProbe, which lets char_probe answer with one shift. 'A'
	// gets the bits for alpha, alnum, upper, graph and print.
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
	// The space is printable but not graphic, so it gets this bit apart from the graphic
	// characters.
	if (c == 32)
		b |= 1u << PROBE_PRINT;
	if (graph && !digit && !upper && !lower)
		b |= 1u << PROBE_PUNCT;
	if ((c >= 9 && c <= 13) || c == 32)
		b |= 1u << PROBE_SPACE;
	return b;
}

// A null loc selects the functions that follow the process's locale. A value that is no real
// probe, such as PROBE_COUNT, gives false.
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

// c must lie between 0 and 255, as the byte functions are defined for unsigned char values and
// EOF; char_probe filters larger characters out.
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

// The one entry point for classification, used by the scanner as well as by the class cache.
// Characters beyond the strategy's range belong to no class.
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
			// ASCII letters map by the fixed table here, whatever the process's locale says about
			// them. The strategies with a locale object follow that object for ASCII too.
			if (c <= 127)
				return ascii_upper(c);
			return c <= UNICODE_MAX ? (chr) towupper((wint_t) c) : c;
		case STRATEGY_WIDE_LOCALE:
			return c <= UNICODE_MAX ? (chr) towupper_l((wint_t) c, current_locale) : c;
		case STRATEGY_BYTE:
			if (c <= 127)
				return ascii_upper(c);
			// The cast through unsigned char keeps the result between 0 and 255. Characters above
			// 255 are returned unchanged.
			return c <= 255 ? (chr) (unsigned char) toupper((int) c) : c;
		case STRATEGY_BYTE_LOCALE:
			return c <= 255 ? (chr) (unsigned char) toupper_l((int) c, current_locale) : c;
	}
	return c;
}

// Works like char_to_upper with the same limits: ASCII is fixed without a locale object, and
// characters out of range stay as they are.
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

// One computed class. Probe, collation and strategy together are the key, because the same probe
// has other members under another collation. The entry owns members.
struct ClassProbeCache
{
	ClassProbeCache *next;
	ClassProbe	probe;
	vq_regex_oid collation;
	Strategy	strategy;
	CharVector *members;
};

static ClassProbeCache *class_probe_cache = nullptr;

// Header, single characters and ranges share one block, so a single free() releases it all. A
// range takes two chr values: a vector for 2 characters and 3 ranges has 8 of them behind the
// header.
CharVector *
charvec_new(int nchrs, int nranges)
{
	size_t		size = sizeof(CharVector) + (size_t) nchrs * sizeof(chr) + (size_t) nranges * 2 * sizeof(chr);
	CharVector *cv = (CharVector *) malloc(size);
	if (cv == nullptr)
		return nullptr;
	cv->nchrs = cv->nranges = 0;
	cv->chrspace = nchrs;
	cv->rangespace = nranges;
	// The arrays start right behind the header, the ranges after the last slot for single
	// characters. The capacities are fixed from now on.
	cv->chrs = (chr *) (cv + 1);
	cv->ranges = cv->chrs + nchrs;
	return cv;
}

// Hands out the vector kept in v->cv, emptied, or replaces it by a larger one. The next call
// overwrites it, so a result must be used before then, and the caller must not free it.
CharVector *
charvec_get(CompileState *v, int nchrs, int nranges)
{
	if (v->cv != nullptr && v->cv->chrspace >= nchrs && v->cv->rangespace >= nranges)
	{
		v->cv->nchrs = v->cv->nranges = 0;
		return v->cv;
	}
	// The old contents are not needed, so the vector is freed and not resized. If the allocation
	// fails, v->cv is null and REG_ESPACE is set.
	free(v->cv);
	v->cv = charvec_new(nchrs, nranges);
	if (v->cv == nullptr)
		set_error(v, REG_ESPACE);
	return v->cv;
}

/* A growing member list of a cache entry: singles and ranges. */
struct MemberList
{
	chr		   *chrs = nullptr;
	int			nchrs = 0;
	int			chrspace = 0;
	// Holds pairs of first and last character; nranges and rangespace count pairs, not characters.
	chr		   *ranges = nullptr;
	int			nranges = 0;
	int			rangespace = 0;
	// Stays set after the first failed allocation, so the list is incomplete and must not be
	// cached.
	bool		failed = false;

	// Starts at 64 elements and doubles; per is the number of chr values in one element. On
	// failure the old array stays valid and still has to be freed.
	static bool grow(chr *&arr, int &space, int per)
	{
		int			n = space ? space * 2 : 64;
		chr		   *p = (chr *) realloc(arr, (size_t) n * per * sizeof(chr));
		if (p == nullptr)
			return false;
		arr = p;
		space = n;
		return true;
	}
	/* Records the run first..last of characters that pass. */
	void run(chr first, chr last)
	{
		if (failed)
			return;
		// A run of one character goes to the single characters, which takes one slot where a range
		// takes two.
		if (first == last)
		{
			if (nchrs == chrspace && !grow(chrs, chrspace, 1))
			{
				failed = true;
				return;
			}
			chrs[nchrs++] = first;
			return;
		}
		if (nranges == rangespace && !grow(ranges, rangespace, 2))
		{
			failed = true;
			return;
		}
		ranges[nranges * 2] = first;
		ranges[nranges * 2 + 1] = last;
		nranges++;
	}
};

/* Collects maximal runs of passing characters, fed in ascending order. */
struct RunCollector
{
	MemberList &list;
	bool		open = false;
	chr			first = 0;
	chr			last = 0;

	explicit RunCollector(MemberList &l):list(l) {}
	// Extends the open run or starts a new one. Fed 65, 66, 67 and 97, it passes on the range 65
	// to 67 when 97 arrives and then holds 97 open.
	void add(chr c)
	{
		if (open && c == last + 1)
		{
			last = c;
			return;
		}
		flush();
		open = true;
		first = last = c;
	}
	// Has to be called once more after the last character, or the run still open would be lost.
	// Calling it with no open run does nothing.
	void flush()
	{
		if (open)
			list.run(first, last);
		open = false;
	}
};

/*
 * Above the probed characters the wide strategies decide by blocks of 128:
 * a block is probed at a few characters, and only a block where any of
 * them passes is probed in full.  Unassigned planes cost nothing.
 */
static void probe_wide_blocks(ClassProbe probe, RunCollector &out)
{
	constexpr chr BLOCK = 128;
	for (chr base = 2048; base <= UNICODE_MAX; base += BLOCK)
	{
		/* Planes 3 to 13 and the private-use planes hold no class members. */
		if (base >= 0x40000 && base < 0xE0000)
		{
			// One block short of the target because the loop's own step adds a block: 0xDFF80 +
			// 0x80 is 0xE0000.
			base = 0xE0000 - BLOCK;
			continue;
		}
		if (base >= 0xF0000)
			break;
		bool		any = false;
		// Looks at offsets 0, 7, 8, 15 and so on up to 120 and 127, which is 32 probes for a block
		// of 128.
		for (chr off = 0; off < BLOCK && !any; off += 8)
			any = char_probe(probe, base + off) || char_probe(probe, base + off + 7);
		if (!any)
			continue;
		// The collector stays open from block to block, so a run that crosses a block boundary
		// still becomes one range.
		for (chr c = base; c < base + BLOCK; c++)
			if (char_probe(probe, c))
				out.add(c);
	}
}

// Returns the members of a class under the current collation, computing them on first use. The
// vector belongs to the cache and is shared by later lookups, so callers must not change or free
// it. Null means memory ran out, and then nothing is cached.
const CharVector *
class_cache_lookup(ClassProbe probe)
{
	for (ClassProbeCache *e = class_probe_cache; e; e = e->next)
		if (e->probe == probe && e->collation == current_collation && e->strategy == current_strategy)
			return e->members;

	MemberList	list;
	RunCollector out(list);
	chr			limit = 127;
	if (current_strategy == STRATEGY_WIDE || current_strategy == STRATEGY_WIDE_LOCALE)
		limit = 2047;
	else if (current_strategy == STRATEGY_BYTE || current_strategy == STRATEGY_BYTE_LOCALE)
		limit = 255;
	for (chr c = 0; c <= limit; c++)
		if (char_probe(probe, c))
			out.add(c);
	if (limit == 2047)
		probe_wide_blocks(probe, out);
	// Comes after both passes, so a run reaching from 2047 to 2048 is not split.
	out.flush();
	// The final vector is allocated at exactly the size that was collected.
	CharVector *cv = list.failed ? nullptr : charvec_new(list.nchrs, list.nranges);
	ClassProbeCache *e = cv ? (ClassProbeCache *) malloc(sizeof(ClassProbeCache)) : nullptr;
	if (e == nullptr)
	{
		// All failures meet here. Pointers that were never allocated are null, which free()
		// ignores.
		free(cv);
		free(list.chrs);
		free(list.ranges);
		return nullptr;
	}
	// An empty list has a null array, which must not be passed to memcpy even for zero bytes.
	if (list.nchrs)
		memcpy(cv->chrs, list.chrs, list.nchrs * sizeof(chr));
	if (list.nranges)
		memcpy(cv->ranges, list.ranges, list.nranges * 2 * sizeof(chr));
	cv->nchrs = list.nchrs;
	cv->nranges = list.nranges;
	free(list.chrs);
	free(list.ranges);
	e->members = cv;
	e->probe = probe;
	e->collation = current_collation;
	e->strategy = current_strategy;
	// The entry is linked in after it is completely filled, at the head of the list.
	e->next = class_probe_cache;
	class_probe_cache = e;
	return cv;
}

struct CollatingName
{
	const char *name;
	int			code;
};

// Several names may share a code, as "LF" and "newline" do. Letters are absent because
// collating_element takes a single character as itself.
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

/* Whether the pattern's text name[0..len) spells the ASCII word. */
static bool
name_is(const chr *name, size_t len, const char *word)
{
	// Comparing the lengths first rules out prefixes: "ta" does not match "tab". Upper and lower
	// case count as different.
	if (strlen(word) != len)
		return false;
	for (size_t i = 0; i < len; i++)
		if (name[i] != (chr) (unsigned char) word[i])
			return false;
	return true;
}

// Returns -1 for an unknown name, since 0 is the valid code of NUL.
static int
collating_code(const chr *name, size_t len)
{
	for (const CollatingName &n : collating_names)
		if (name_is(name, len, n.name))
			return n.code;
	return -1;
}

chr
collating_element(CompileState *v, const chr *start, const chr *end)
{
	// A single character stands for itself and needs no lookup. An empty name is not in the table
	// and ends in REG_ECOLLATE.
	if (end - start == 1)
		return *start;
	note_info(v, INFO_LOCALE);
	int			code = collating_code(start, (size_t) (end - start));
	if (code < 0)
	{
		set_error(v, REG_ECOLLATE);
		// NUL also yields 0, so a caller has to look at the error state and not at the result.
		return 0;
	}
	return (chr) code;
}

/* Highest character whose case may differ under the current strategy. */
static chr
case_limit(void)
{
	switch (current_strategy)
	{
		case STRATEGY_ASCII:
			return 127;
		case STRATEGY_BYTE:
		case STRATEGY_BYTE_LOCALE:
			return 255;
		default:
			return UNICODE_MAX;
	}
}

// Builds the range first..last in the vector of v. With fold it adds the case variants that lie
// outside: 'a' to 'c' gives that range plus 'A', 'B' and 'C'.
CharVector *
char_range(CompileState *v, chr first, chr last, bool fold)
{
	if (first > last)
	{
		set_error(v, REG_ERANGE);
		return nullptr;
	}
	if (!fold)
	{
		CharVector *cv = charvec_get(v, 0, 1);
		if (cv != nullptr)
			charvec_push_range(cv, first, last);
		return cv;
	}
	// Computed in 64 bits so that adding 1 cannot wrap around for the widest range.
	uint64_t	length = (uint64_t) last - first + 1;
	// The room for variants is capped at 100000 characters. A range that needs more fails with
	// REG_ETOOBIG below.
	int			room = length > 100000 ? 100000 : (int) length;
	CharVector *cv = charvec_get(v, room, 1);
	if (cv == nullptr)
		return nullptr;
	charvec_push_range(cv, first, last);
	/* characters above the strategy's limit are their own case variants */
	chr			top = last < case_limit() ? last : case_limit();
	for (uint64_t c = first; c <= top; c++)
	{
		chr			variants[2] = {char_to_lower((chr) c), char_to_upper((chr) c)};
		for (chr cc : variants)
			if (cc != (chr) c && (cc < first || cc > last))
			{
				if (cv->nchrs >= cv->chrspace)
				{
					set_error(v, REG_ETOOBIG);
					return nullptr;
				}
				charvec_push_char(cv, cc);
			}
		// Large ranges take long to fold, so cancellation is checked for each character.
		if (compile_cancel(v))
			return nullptr;
	}
	return cv;
}

// Yields one to three distinct characters: '1' gives just itself, 'a' gives 'a' and 'A'.
CharVector *
case_variants(CompileState *v, chr c)
{
	chr			lc = char_to_lower(c);
	chr			uc = char_to_upper(c);
	CharVector *cv = charvec_get(v, 3, 0);
	if (cv == nullptr)
		return nullptr;
	charvec_push_char(cv, lc);
	if (uc != lc)
		charvec_push_char(cv, uc);
	/* a title-case letter is neither its lower nor its upper form */
	if (c != lc && c != uc)
		charvec_push_char(cv, c);
	return cv;
}

CharVector *
equivalence_class(CompileState *v, chr c, bool fold)
{
	// The test flag makes 'x' and 'y' equivalent. Otherwise a character is equivalent to itself
	// and, with fold, to its case variants.
	if ((v->cflags & REG_TEST_EQUIVALENCE) && c == 'x')
	{
		CharVector *cv = charvec_get(v, 4, 0);
		if (cv == nullptr)
			return nullptr;
		charvec_push_char(cv, 'x');
		charvec_push_char(cv, 'y');
		if (fold)
		{
			charvec_push_char(cv, 'X');
			charvec_push_char(cv, 'Y');
		}
		return cv;
	}
	if (fold)
		return case_variants(v, c);
	CharVector *cv = charvec_get(v, 1, 0);
	if (cv != nullptr)
		charvec_push_char(cv, c);
	return cv;
}

CharVector *
char_class(CompileState *v, const chr *start, const chr *end, bool fold)
{
	/* the classes the platform decides have a probe; the rest are fixed sets */
	static const struct
	{
		// PROBE_COUNT marks the classes with a fixed set, which are built at the end of the
		// function.
		const char *name;
		ClassProbe	probe;
	}			classes[] = {{"alnum", PROBE_ALNUM}, {"alpha", PROBE_ALPHA}, {"ascii", PROBE_COUNT},
	{"blank", PROBE_COUNT}, {"cntrl", PROBE_COUNT}, {"digit", PROBE_DIGIT}, {"graph", PROBE_GRAPH},
	{"lower", PROBE_LOWER}, {"print", PROBE_PRINT}, {"punct", PROBE_PUNCT}, {"space", PROBE_SPACE},
	{"upper", PROBE_UPPER}, {"xdigit", PROBE_COUNT}};
	size_t		len = (size_t) (end - start);
	const char *name = nullptr;
	ClassProbe	probe = PROBE_COUNT;
	for (const auto &c : classes)
		if (name_is(start, len, c.name))
		{
			name = c.name;
			probe = c.probe;
			break;
		}
	if (name == nullptr)
	{
		set_error(v, REG_ECTYPE);
		return nullptr;
	}
	// Without regard to case, an upper- or lower-case class has to accept both forms, so it is
	// widened to all letters.
	if (fold && (probe == PROBE_LOWER || probe == PROBE_UPPER))
		probe = PROBE_ALPHA;
	if (probe != PROBE_COUNT)
	{
		// This result belongs to the cache, while the fixed sets below live in v->cv. The caller
		// may free neither.
		const CharVector *cv = class_cache_lookup(probe);
		if (cv == nullptr)
			set_error(v, REG_ESPACE);
		/* the parser only reads class vectors */
		return const_cast<CharVector *>(cv);
	}
	// Enough for the largest fixed sets: two characters for "blank" and three ranges for "xdigit".
	CharVector *cv = charvec_get(v, 2, 3);
	if (cv == nullptr)
		return nullptr;
	if (strcmp(name, "ascii") == 0)
		charvec_push_range(cv, 0, 127);
	else if (strcmp(name, "blank") == 0)
	{
		charvec_push_char(cv, 9);
		charvec_push_char(cv, 32);
	}
	else if (strcmp(name, "cntrl") == 0)
	{
		// The same under every strategy: characters 0 to 31 and 127 to 159.
		charvec_push_range(cv, 0, 31);
		charvec_push_range(cv, 127, 159);
	}
	else
	{
		// "xdigit" is the one name left here. Both letter cases are listed, so fold changes
		// nothing.
		charvec_push_range(cv, '0', '9');
		charvec_push_range(cv, 'a', 'f');
		charvec_push_range(cv, 'A', 'F');
	}
	return cv;
}

// Gives 0 for equal and 1 for different texts, not an order. len counts characters, hence the
// multiplication.
int
compare_exact(const chr *a, const chr *b, size_t len)
{
	return memcmp(a, b, len * sizeof(chr)) == 0 ? 0 : 1;
}

// Two characters match if they are identical or share a lower-case form; the cheap comparison
// comes first and spares most mappings when the texts agree. The result has the same meaning as in
// compare_exact, and empty texts are equal.
int
compare_nocase(const chr *a, const chr *b, size_t len)
{
	for (size_t i = 0; i < len; i++)
		if (a[i] != b[i] && char_to_lower(a[i]) != char_to_lower(b[i]))
			return 1;
	return 0;
}

}							/* namespace vqre */
