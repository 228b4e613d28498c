/*
 * wparser_def.cpp
 *	  The default text-search parser.
 *
 * Each state is an ordered list of actions guarded by character tests; the
 * first action whose test holds is taken.  Speculative paths (a dot that
 * may start a host, a sign that may start a number, an angle bracket that
 * may start a tag) push a copy of the current position and pop back to it
 * when they fail, so that the next action of the pushing state is tried.
 * Every byte of the input ends up in some token: the last resort is a
 * blank token.  Two tests (host and URL path) run a sub-parse over the
 * rest of the input.
 */
#include "vortaq.h"

#include <ctype.h>
#include <string.h>
#include <wctype.h>

#include "catalog/vq_builtin_oids.h"
#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "port/vq_strings.h"
#include "tsearch/vq_wparser.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"
#include "utils/vq_locale.h"

void		(*vq_parser_action_observer) (int state_no, int item_index) = nullptr;

namespace
{
/* State numbers. */
enum ParserState : int
{
	PS_BASE = 0,
	PS_NUM_WORD,
	PS_ASCII_WORD,
	PS_WORD,
	PS_UINT,
	PS_SIGNED_INT_FIRST,
	PS_SIGNED_INT,
	PS_SPACE,
	PS_UDECIMAL_FIRST,
	PS_UDECIMAL,
	PS_DECIMAL_FIRST,
	PS_DECIMAL,
	PS_VER_VERSION,
	PS_SVER_VERSION,
	PS_VERSION_FIRST,
	PS_VERSION,
	PS_MANTISSA_FIRST,
	PS_MANTISSA_SIGN,
	PS_MANTISSA,
	PS_ENTITY_FIRST,
	PS_ENTITY,
	PS_ENTITY_NUM_FIRST,
	PS_ENTITY_NUM,
	PS_ENTITY_HEX_FIRST,
	PS_ENTITY_HEX,
	PS_ENTITY_END,
	PS_TAG_FIRST,
	PS_XML_BEGIN,
	PS_TAG_CLOSE_FIRST,
	PS_TAG_NAME,
	PS_TAG_BEGIN_END,
	PS_TAG,
	PS_TAG_QUOTE_SINGLE,
	PS_TAG_QUOTE_DOUBLE,
	PS_TAG_BACKSLASHED,
	PS_TAG_END,
	PS_COMMENT_FIRST,
	PS_COMMENT_LAST,
	PS_COMMENT,
	PS_CLOSE_COMMENT_FIRST,
	PS_CLOSE_COMMENT_LAST,
	PS_COMMENT_END,
	PS_HOST_FIRST_DOMAIN,
	PS_HOST_DOMAIN_SECOND,
	PS_HOST_DOMAIN,
	PS_PORT_FIRST,
	PS_PORT,
	PS_HOST_FIRST_AN,
	PS_HOST,
	PS_EMAIL,
	PS_FILE_FIRST,
	PS_FILE_TWIDDLE,
	PS_PATH_FIRST,
	PS_PATH_FIRST_FIRST,
	PS_PATH_SECOND,
	PS_FILE,
	PS_FILE_NEXT,
	PS_URL_PATH_FIRST,
	PS_URL_PATH_START,
	PS_URL_PATH,
	PS_FURL,
	PS_PROTOCOL_FIRST,
	PS_PROTOCOL_SECOND,
	PS_PROTOCOL_END,
	PS_HYPHEN_ASCII_WORD_FIRST,
	PS_HYPHEN_ASCII_WORD,
	PS_HYPHEN_WORD_FIRST,
	PS_HYPHEN_WORD,
	PS_HYPHEN_NUM_WORD_FIRST,
	PS_HYPHEN_NUM_WORD,
	PS_HYPHEN_DIGIT_LOOKAHEAD,
	PS_PARSE_HYPHEN,
	PS_PARSE_HYPHEN_HYPHEN,
	PS_HYPHEN_WORD_PART,
	PS_HYPHEN_ASCII_WORD_PART,
	PS_HYPHEN_NUM_WORD_PART,
	PS_HYPHEN_UINT,
	PS_NULL						/* no change of state */
};
static_assert(PS_NULL == VQ_PARSER_STATES);

/* Spacing combining marks of Indic and South-East Asian scripts, as ranges. */
struct CodeRange
{
	vq_wchar	first;
	vq_wchar	last;
};
constexpr CodeRange combining_marks[] = {
	{0x0903, 0x0903}, {0x093E, 0x0940}, {0x0949, 0x094C}, {0x0982, 0x0983}, {0x09BE, 0x09C0},
	{0x09C7, 0x09C8}, {0x09CB, 0x09CC}, {0x09D7, 0x09D7}, {0x0A03, 0x0A03}, {0x0A3E, 0x0A40},
	{0x0A83, 0x0A83}, {0x0ABE, 0x0AC0}, {0x0AC9, 0x0AC9}, {0x0ACB, 0x0ACC}, {0x0B02, 0x0B03},
	{0x0B3E, 0x0B3E}, {0x0B40, 0x0B40}, {0x0B47, 0x0B48}, {0x0B4B, 0x0B4C}, {0x0B57, 0x0B57},
	{0x0BBE, 0x0BBF}, {0x0BC1, 0x0BC2}, {0x0BC6, 0x0BC8}, {0x0BCA, 0x0BCC}, {0x0BD7, 0x0BD7},
	{0x0C01, 0x0C03}, {0x0C41, 0x0C44}, {0x0C82, 0x0C83}, {0x0CBE, 0x0CBE}, {0x0CC0, 0x0CC4},
	{0x0CC7, 0x0CC8}, {0x0CCA, 0x0CCB}, {0x0CD5, 0x0CD6}, {0x0D02, 0x0D03}, {0x0D3E, 0x0D40},
	{0x0D46, 0x0D48}, {0x0D4A, 0x0D4C}, {0x0D57, 0x0D57}, {0x0D82, 0x0D83}, {0x0DCF, 0x0DD1},
	{0x0DD8, 0x0DDF}, {0x0DF2, 0x0DF3}, {0x0F3E, 0x0F3F}, {0x0F7F, 0x0F7F}, {0x102B, 0x102C},
	{0x1031, 0x1031}, {0x1038, 0x1038}, {0x103B, 0x103C}, {0x1056, 0x1057}, {0x1062, 0x1064},
	{0x1067, 0x106D}, {0x1083, 0x1084}, {0x1087, 0x108C}, {0x108F, 0x108F}, {0x17B6, 0x17B6},
	{0x17BE, 0x17C5}, {0x17C7, 0x17C8}, {0x1923, 0x1926}, {0x1929, 0x192B}, {0x1930, 0x1931},
	{0x1933, 0x1938}, {0x19B0, 0x19C0}, {0x19C8, 0x19C9}, {0x1A19, 0x1A1B}, {0x1B04, 0x1B04},
	{0x1B35, 0x1B35}, {0x1B3B, 0x1B3B}, {0x1B3D, 0x1B41}, {0x1B43, 0x1B44}, {0x1B82, 0x1B82},
	{0x1BA1, 0x1BA1}, {0x1BA6, 0x1BA7}, {0x1BAA, 0x1BAA}, {0x1C24, 0x1C2B}, {0x1C34, 0x1C35},
	{0xA823, 0xA824}, {0xA827, 0xA827}, {0xA880, 0xA881}, {0xA8B4, 0xA8C3}, {0xA952, 0xA953},
	{0xAA2F, 0xAA30}, {0xAA33, 0xAA34}, {0xAA4D, 0xAA4D},
};

constexpr int
combining_mark_count()
{
	int			n = 0;

	for (const CodeRange &r : combining_marks)
		n += static_cast<int>(r.last - r.first + 1);
	return n;
}
static_assert(sizeof(combining_marks) / sizeof(combining_marks[0]) == 83);
static_assert(combining_mark_count() == 228);

bool
is_combining_mark(vq_wchar c)
{
	int			lo = 0;
	int			hi = static_cast<int>(sizeof(combining_marks) / sizeof(combining_marks[0])) - 1;

	while (lo <= hi)
	{
		int			mid = (lo + hi) / 2;

		if (c < combining_marks[mid].first)
			hi = mid - 1;
		else if (c > combining_marks[mid].last)
			lo = mid + 1;
		else
			return true;
	}
	return false;
}

ParserPosition *
new_position(ParserPosition *below)
{
	ParserPosition *p = static_cast<ParserPosition *>(palloc0(sizeof(ParserPosition)));

	if (below != nullptr)
	{
		*p = *below;
		p->below = below;
		p->pushed_at = nullptr;
	}
	return p;
}

TextParser *
new_parser(const char *doc, int len)
{
	TextParser *prs = static_cast<TextParser *>(palloc0(sizeof(TextParser)));

	prs->max_char_len = vq_database_encoding_max_length();
	prs->doc = doc;
	prs->doc_len = len;
	if (prs->max_char_len > 1)
	{
		prs->use_wide = true;
		if (lc_ctype_is_c(collation_oid::default_))
		{
			prs->code_points = static_cast<vq_wchar *>(palloc0(sizeof(vq_wchar) * (static_cast<size_t>(len) + 1)));
			vq_mb2wchar_with_len(doc, prs->code_points, len);
		}
		else
		{
			prs->wide_text = static_cast<wchar_t *>(palloc0(sizeof(wchar_t) * (static_cast<size_t>(len) + 1)));
			char2wchar(prs->wide_text, static_cast<size_t>(len) + 1, doc, static_cast<size_t>(len),
					   vq_newlocale_from_collation(collation_oid::default_));
		}
	}
	prs->top = new_position(nullptr);
	return prs;
}

/* A parser over the rest of prs's input, sharing its wide arrays. */
TextParser *
new_sub_parser(TextParser *prs)
{
	TextParser *sub = static_cast<TextParser *>(palloc0(sizeof(TextParser)));
	const ParserPosition *top = prs->top;

	sub->max_char_len = prs->max_char_len;
	sub->use_wide = prs->use_wide;
	sub->doc = prs->doc + top->byte_pos;
	sub->doc_len = prs->doc_len - top->byte_pos;
	if (prs->code_points != nullptr)
		sub->code_points = prs->code_points + top->char_pos;
	if (prs->wide_text != nullptr)
		sub->wide_text = prs->wide_text + top->char_pos;
	sub->top = new_position(nullptr);
	return sub;
}

void
free_positions(TextParser *prs)
{
	while (prs->top != nullptr)
	{
		ParserPosition *p = prs->top;

		prs->top = p->below;
		pfree(p);
	}
}

/* The character at the top position as a code point, or 0 when unknown. */
vq_wchar
current_wide(const TextParser *prs)
{
	if (prs->code_points != nullptr)
		return prs->code_points[prs->top->char_pos];
	if (prs->wide_text != nullptr)
		return static_cast<vq_wchar>(prs->wide_text[prs->top->char_pos]);
	return 0;
}

enum class ClassTest
{
	alpha,
	alnum,
	digit,
	space,
	xdigit
};

int
byte_class(ClassTest c, unsigned char b)
{
	switch (c)
	{
		case ClassTest::alpha:
			return isalpha(b);
		case ClassTest::alnum:
			return isalnum(b);
		case ClassTest::digit:
			return isdigit(b);
		case ClassTest::space:
			return isspace(b);
		case ClassTest::xdigit:
			return isxdigit(b);
	}
	return 0;
}

int
wide_class(ClassTest c, wint_t w)
{
	switch (c)
	{
		case ClassTest::alpha:
			return iswalpha(w);
		case ClassTest::alnum:
			return iswalnum(w);
		case ClassTest::digit:
			return iswdigit(w);
		case ClassTest::space:
			return iswspace(w);
		case ClassTest::xdigit:
			return iswxdigit(w);
	}
	return 0;
}

/*
 * A class test of the current character.  At the end of the input nothing
 * is in any class.  negate inverts the answer, except that a code point
 * above 127 under "C" is never outside the letters-and-digits class.
 */
int
class_test(TextParser *prs, ClassTest c, bool negate)
{
	const ParserPosition *top = prs->top;

	if (top->char_len == 0)
		return negate ? 1 : 0;
	if (!prs->use_wide)
	{
		int			r = byte_class(c, static_cast<unsigned char>(prs->doc[top->byte_pos])) != 0;

		return negate ? !r : r;
	}
	if (prs->code_points != nullptr)
	{
		vq_wchar	cp = prs->code_points[top->char_pos];

		if (cp > 127)
		{
			if (negate)
				return 0;
			return (c == ClassTest::alpha || c == ClassTest::alnum) ? 1 : 0;
		}
		int			r = byte_class(c, static_cast<unsigned char>(cp)) != 0;

		return negate ? !r : r;
	}
	int			r = wide_class(c, static_cast<wint_t>(prs->wide_text[top->char_pos])) != 0;

	return negate ? !r : r;
}

int
p_isalpha(TextParser *prs)
{
	return class_test(prs, ClassTest::alpha, false);
}

int
p_isalnum(TextParser *prs)
{
	return class_test(prs, ClassTest::alnum, false);
}

int
p_isnotalnum(TextParser *prs)
{
	return class_test(prs, ClassTest::alnum, true);
}

int
p_isdigit(TextParser *prs)
{
	return class_test(prs, ClassTest::digit, false);
}

int
p_isspace(TextParser *prs)
{
	return class_test(prs, ClassTest::space, false);
}

int
p_isxdigit(TextParser *prs)
{
	return class_test(prs, ClassTest::xdigit, false);
}

int
p_iseof(TextParser *prs)
{
	return (prs->top->byte_pos == prs->doc_len || prs->top->char_len == 0) ? 1 : 0;
}

int
p_iseqC(TextParser *prs)
{
	return (prs->top->char_len == 1 && prs->doc[prs->top->byte_pos] == prs->test_char) ? 1 : 0;
}

int
p_isasclet(TextParser *prs)
{
	return (prs->top->char_len == 1 && static_cast<unsigned char>(prs->doc[prs->top->byte_pos]) < 0x80 &&
			p_isalpha(prs)) ? 1 : 0;
}

int
p_isurlchar(TextParser *prs)
{
	if (prs->top->char_len != 1)
		return 0;

	unsigned char b = static_cast<unsigned char>(prs->doc[prs->top->byte_pos]);

	if (b < 0x21 || b > 0x7E)
		return 0;
	return strchr("\"<>\\^`{|}", b) == nullptr ? 1 : 0;
}

int
p_isspecial(TextParser *prs)
{
	const ParserPosition *top = prs->top;

	if (top->char_len == 0)
		return 0;

	const char *p = prs->doc + top->byte_pos;

	/* A character cut off by the end of the input has no width to ask about. */
	if (top->byte_pos + vq_mblen(p) <= prs->doc_len && vq_dsplen(p) == 0)
		return 1;
	if (GetDatabaseEncoding() == VQ_UTF8 && prs->use_wide && is_combining_mark(current_wide(prs)))
		return 1;
	return 0;
}

int
p_isignore(TextParser *prs)
{
	return prs->in_ignored ? 1 : 0;
}

int
p_isstophost(TextParser *prs)
{
	if (!prs->want_host)
		return 0;
	prs->want_host = false;
	return 1;
}

/* Runs a one-token sub-parse; when it gives a token of type want, the top position absorbs it. */
int
sub_parse(TextParser *prs, bool host, int want)
{
	TextParser *sub = new_sub_parser(prs);
	int			result = 0;

	if (host)
		sub->want_host = true;
	else
	{
		sub->top = new_position(sub->top);
		sub->top->state_no = PS_URL_PATH_FIRST;
	}
	if (vq_parser_get(sub) && sub->token_type == want)
	{
		ParserPosition *top = prs->top;

		top->byte_pos += sub->token_bytes;
		top->scanned_bytes += sub->token_bytes;
		top->char_pos += sub->token_chars;
		top->scanned_chars += sub->token_chars;
		top->char_len = sub->top->char_len;
		result = 1;
	}
	free_positions(sub);
	pfree(sub);
	return result;
}

int
p_ishost(TextParser *prs)
{
	return sub_parse(prs, true, VQ_TOK_HOST);
}

int
p_isURLPath(TextParser *prs)
{
	return sub_parse(prs, false, VQ_TOK_URL_PATH);
}

/* Opening and closing script and style tags switch the blank mode. */
void
h_tags(TextParser *prs)
{
	const int	n = prs->top->scanned_chars;
	const char *s = prs->token_start;

	if (n == 8 && vq_strncasecmp(s, "</script", 8) == 0)
		prs->in_ignored = false;
	else if (n == 7 && vq_strncasecmp(s, "</style", 7) == 0)
		prs->in_ignored = false;
	else if (n == 7 && vq_strncasecmp(s, "<script", 7) == 0)
		prs->in_ignored = true;
	else if (n == 6 && vq_strncasecmp(s, "<style", 6) == 0)
		prs->in_ignored = true;
}

void
rewind_token(TextParser *prs)
{
	prs->top->byte_pos -= prs->top->scanned_bytes;
	prs->top->char_pos -= prs->top->scanned_chars;
}

/* After a URL, its host and path are scanned again as their own tokens. */
void
h_furl(TextParser *prs)
{
	prs->want_host = true;
	rewind_token(prs);
}

/* After a hyphenated word, its parts are scanned again. */
void
h_hyphen(TextParser *prs)
{
	rewind_token(prs);
}

void
h_version(TextParser *prs)
{
	rewind_token(prs);
	prs->top->scanned_bytes = 0;
	prs->top->scanned_chars = 0;
}

/* Items of the state lists. */
constexpr ParserActionItem
on(ParserCharTest test, char c, uint16 flags, int next, int emit = 0, ParserHandler handler = nullptr)
{
	return ParserActionItem{test, c, flags, next, emit, handler};
}

constexpr ParserActionItem
on(ParserCharTest test, uint16 flags, int next, int emit = 0, ParserHandler handler = nullptr)
{
	return ParserActionItem{test, 0, flags, next, emit, handler};
}

constexpr ParserActionItem
otherwise(uint16 flags, int next, int emit = 0, ParserHandler handler = nullptr)
{
	return ParserActionItem{nullptr, 0, flags, next, emit, handler};
}

constexpr uint16 NONE = 0;
constexpr int STAY = PS_NULL;
constexpr ParserCharTest EQ = p_iseqC;

constexpr ParserActionItem a_base[] = {
	on(p_iseof, NONE, STAY),
	on(EQ, '<', ACT_PUSH, PS_TAG_FIRST),
	on(p_isignore, NONE, PS_SPACE),
	on(p_isasclet, NONE, PS_ASCII_WORD),
	on(p_isalpha, NONE, PS_WORD),
	on(p_isdigit, NONE, PS_UINT),
	on(EQ, '-', ACT_PUSH, PS_SIGNED_INT_FIRST),
	on(EQ, '+', ACT_PUSH, PS_SIGNED_INT_FIRST),
	on(EQ, '&', ACT_PUSH, PS_ENTITY_FIRST),
	on(EQ, '~', ACT_PUSH, PS_FILE_TWIDDLE),
	on(EQ, '/', ACT_PUSH, PS_FILE_FIRST),
	on(EQ, '.', ACT_PUSH, PS_PATH_FIRST_FIRST),
	otherwise(NONE, PS_SPACE),
};

constexpr ParserActionItem a_num_word[] = {
	on(p_iseof, ACT_EMIT, PS_BASE, VQ_TOK_NUMWORD),
	on(p_isalnum, NONE, PS_NUM_WORD),
	on(p_isspecial, NONE, PS_NUM_WORD),
	on(EQ, '@', ACT_PUSH, PS_EMAIL),
	on(EQ, '/', ACT_PUSH, PS_FILE_FIRST),
	on(EQ, '.', ACT_PUSH, PS_FILE_NEXT),
	on(EQ, '-', ACT_PUSH, PS_HYPHEN_NUM_WORD_FIRST),
	otherwise(ACT_EMIT, PS_BASE, VQ_TOK_NUMWORD),
};

constexpr ParserActionItem a_ascii_word[] = {
	on(p_iseof, ACT_EMIT, PS_BASE, VQ_TOK_ASCIIWORD),
	on(p_isasclet, NONE, STAY),
	on(EQ, '.', ACT_PUSH, PS_HOST_FIRST_DOMAIN),
	on(EQ, '.', ACT_PUSH, PS_FILE_NEXT),
	on(EQ, '-', ACT_PUSH, PS_HOST_FIRST_AN),
	on(EQ, '-', ACT_PUSH, PS_HYPHEN_ASCII_WORD_FIRST),
	on(EQ, '_', ACT_PUSH, PS_HOST_FIRST_AN),
	on(EQ, '@', ACT_PUSH, PS_EMAIL),
	on(EQ, ':', ACT_PUSH, PS_PROTOCOL_FIRST),
	on(EQ, '/', ACT_PUSH, PS_FILE_FIRST),
	on(p_isdigit, ACT_PUSH, PS_HOST),
	on(p_isdigit, NONE, PS_NUM_WORD),
	on(p_isalpha, NONE, PS_WORD),
	on(p_isspecial, NONE, PS_WORD),
	otherwise(ACT_EMIT, PS_BASE, VQ_TOK_ASCIIWORD),
};

constexpr ParserActionItem a_word[] = {
	on(p_iseof, ACT_EMIT, PS_BASE, VQ_TOK_WORD),
	on(p_isalpha, NONE, STAY),
	on(p_isspecial, NONE, STAY),
	on(p_isdigit, NONE, PS_NUM_WORD),
	on(EQ, '-', ACT_PUSH, PS_HYPHEN_WORD_FIRST),
	otherwise(ACT_EMIT, PS_BASE, VQ_TOK_WORD),
};

constexpr ParserActionItem a_uint[] = {
	on(p_iseof, ACT_EMIT, PS_BASE, VQ_TOK_UINT),
	on(p_isdigit, NONE, STAY),
	on(EQ, '.', ACT_PUSH, PS_HOST_FIRST_DOMAIN),
	on(EQ, '.', ACT_PUSH, PS_UDECIMAL_FIRST),
	on(EQ, 'e', ACT_PUSH, PS_MANTISSA_FIRST),
	on(EQ, 'E', ACT_PUSH, PS_MANTISSA_FIRST),
	on(p_isasclet, ACT_PUSH, PS_HOST),
	on(p_isalpha, NONE, PS_NUM_WORD),
	on(p_isspecial, NONE, PS_NUM_WORD),
	on(EQ, '/', ACT_PUSH, PS_FILE_FIRST),
	otherwise(ACT_EMIT, PS_BASE, VQ_TOK_UINT),
};

constexpr ParserActionItem a_signed_int_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isdigit, ACT_CLEAR, PS_SIGNED_INT),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_signed_int[] = {
	on(p_iseof, ACT_EMIT, PS_BASE, VQ_TOK_INT),
	on(p_isdigit, NONE, STAY),
	on(EQ, '.', ACT_PUSH, PS_DECIMAL_FIRST),
	on(EQ, 'e', ACT_PUSH, PS_MANTISSA_FIRST),
	on(EQ, 'E', ACT_PUSH, PS_MANTISSA_FIRST),
	otherwise(ACT_EMIT, PS_BASE, VQ_TOK_INT),
};

constexpr ParserActionItem a_space[] = {
	on(p_iseof, ACT_EMIT, PS_BASE, VQ_TOK_BLANK),
	on(EQ, '<', ACT_EMIT, PS_BASE, VQ_TOK_BLANK),
	on(p_isignore, NONE, STAY),
	on(EQ, '-', ACT_EMIT, PS_BASE, VQ_TOK_BLANK),
	on(EQ, '+', ACT_EMIT, PS_BASE, VQ_TOK_BLANK),
	on(EQ, '&', ACT_EMIT, PS_BASE, VQ_TOK_BLANK),
	on(EQ, '/', ACT_EMIT, PS_BASE, VQ_TOK_BLANK),
	on(p_isnotalnum, NONE, PS_SPACE),
	otherwise(ACT_EMIT, PS_BASE, VQ_TOK_BLANK),
};

constexpr ParserActionItem a_udecimal_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isdigit, ACT_CLEAR, PS_UDECIMAL),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_udecimal[] = {
	on(p_iseof, ACT_EMIT, PS_BASE, VQ_TOK_FLOAT),
	on(p_isdigit, NONE, PS_UDECIMAL),
	on(EQ, '.', ACT_PUSH, PS_VERSION_FIRST),
	on(EQ, 'e', ACT_PUSH, PS_MANTISSA_FIRST),
	on(EQ, 'E', ACT_PUSH, PS_MANTISSA_FIRST),
	otherwise(ACT_EMIT, PS_BASE, VQ_TOK_FLOAT),
};

constexpr ParserActionItem a_decimal_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isdigit, ACT_CLEAR, PS_DECIMAL),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_decimal[] = {
	on(p_iseof, ACT_EMIT, PS_BASE, VQ_TOK_FLOAT),
	on(p_isdigit, NONE, PS_DECIMAL),
	on(EQ, '.', ACT_PUSH, PS_VER_VERSION),
	on(EQ, 'e', ACT_PUSH, PS_MANTISSA_FIRST),
	on(EQ, 'E', ACT_PUSH, PS_MANTISSA_FIRST),
	otherwise(ACT_EMIT, PS_BASE, VQ_TOK_FLOAT),
};

constexpr ParserActionItem a_ver_version[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isdigit, ACT_RERUN, PS_SVER_VERSION, 0, h_version),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_sver_version[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isdigit, ACT_EMIT | ACT_CLEAR_ALL, PS_UINT, VQ_TOK_BLANK),
	otherwise(NONE, STAY),
};

constexpr ParserActionItem a_version_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isdigit, ACT_CLEAR, PS_VERSION),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_version[] = {
	on(p_iseof, ACT_EMIT, PS_BASE, VQ_TOK_VERSION),
	on(p_isdigit, NONE, PS_VERSION),
	on(EQ, '.', ACT_PUSH, PS_VERSION_FIRST),
	otherwise(ACT_EMIT, PS_BASE, VQ_TOK_VERSION),
};

constexpr ParserActionItem a_mantissa_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isdigit, ACT_CLEAR, PS_MANTISSA),
	on(EQ, '+', NONE, PS_MANTISSA_SIGN),
	on(EQ, '-', NONE, PS_MANTISSA_SIGN),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_mantissa_sign[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isdigit, ACT_CLEAR, PS_MANTISSA),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_mantissa[] = {
	on(p_iseof, ACT_EMIT, PS_BASE, VQ_TOK_SFLOAT),
	on(p_isdigit, NONE, PS_MANTISSA),
	otherwise(ACT_EMIT, PS_BASE, VQ_TOK_SFLOAT),
};

constexpr ParserActionItem a_entity_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(EQ, '#', NONE, PS_ENTITY_NUM_FIRST),
	on(p_isasclet, NONE, PS_ENTITY),
	on(EQ, ':', NONE, PS_ENTITY),
	on(EQ, '_', NONE, PS_ENTITY),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_entity[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isalnum, NONE, PS_ENTITY),
	on(EQ, ':', NONE, PS_ENTITY),
	on(EQ, '_', NONE, PS_ENTITY),
	on(EQ, '.', NONE, PS_ENTITY),
	on(EQ, '-', NONE, PS_ENTITY),
	on(EQ, ';', NONE, PS_ENTITY_END),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_entity_num_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(EQ, 'x', NONE, PS_ENTITY_HEX_FIRST),
	on(EQ, 'X', NONE, PS_ENTITY_HEX_FIRST),
	on(p_isdigit, NONE, PS_ENTITY_NUM),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_entity_num[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isdigit, NONE, PS_ENTITY_NUM),
	on(EQ, ';', NONE, PS_ENTITY_END),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_entity_hex_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isxdigit, NONE, PS_ENTITY_HEX),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_entity_hex[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isxdigit, NONE, PS_ENTITY_HEX),
	on(EQ, ';', NONE, PS_ENTITY_END),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_entity_end[] = {
	otherwise(ACT_EMIT | ACT_CLEAR, PS_BASE, VQ_TOK_ENTITY),
};

constexpr ParserActionItem a_tag_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(EQ, '/', ACT_PUSH, PS_TAG_CLOSE_FIRST),
	on(EQ, '!', ACT_PUSH, PS_COMMENT_FIRST),
	on(EQ, '?', ACT_PUSH, PS_XML_BEGIN),
	on(p_isasclet, ACT_PUSH, PS_TAG_NAME),
	on(EQ, ':', ACT_PUSH, PS_TAG_NAME),
	on(EQ, '_', ACT_PUSH, PS_TAG_NAME),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_xml_begin[] = {
	on(p_iseof, ACT_POP, STAY),
	on(EQ, 'x', NONE, PS_TAG),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_tag_close_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isasclet, NONE, PS_TAG_NAME),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_tag_name[] = {
	on(p_iseof, ACT_POP, STAY),
	on(EQ, '/', NONE, PS_TAG_BEGIN_END),
	on(EQ, '>', NONE, PS_TAG_END, 0, h_tags),
	on(p_isspace, NONE, PS_TAG, 0, h_tags),
	on(p_isalnum, NONE, STAY),
	on(EQ, ':', NONE, STAY),
	on(EQ, '_', NONE, STAY),
	on(EQ, '.', NONE, STAY),
	on(EQ, '-', NONE, STAY),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_tag_begin_end[] = {
	on(p_iseof, ACT_POP, STAY),
	on(EQ, '>', NONE, PS_TAG_END),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_tag[] = {
	on(p_iseof, ACT_POP, STAY),
	on(EQ, '>', NONE, PS_TAG_END, 0, h_tags),
	on(EQ, '\'', NONE, PS_TAG_QUOTE_SINGLE),
	on(EQ, '"', NONE, PS_TAG_QUOTE_DOUBLE),
	on(p_isasclet, NONE, STAY),
	on(p_isdigit, NONE, STAY),
	on(EQ, '=', NONE, STAY),
	on(EQ, '-', NONE, STAY),
	on(EQ, '_', NONE, STAY),
	on(EQ, '#', NONE, STAY),
	on(EQ, '/', NONE, STAY),
	on(EQ, ':', NONE, STAY),
	on(EQ, '.', NONE, STAY),
	on(EQ, '&', NONE, STAY),
	on(EQ, '?', NONE, STAY),
	on(EQ, '%', NONE, STAY),
	on(EQ, '~', NONE, STAY),
	on(p_isspace, NONE, STAY, 0, h_tags),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_tag_quote_single[] = {
	on(p_iseof, ACT_POP, STAY),
	on(EQ, '\\', ACT_PUSH, PS_TAG_BACKSLASHED),
	on(EQ, '\'', NONE, PS_TAG),
	otherwise(NONE, PS_TAG_QUOTE_SINGLE),
};

constexpr ParserActionItem a_tag_quote_double[] = {
	on(p_iseof, ACT_POP, STAY),
	on(EQ, '\\', ACT_PUSH, PS_TAG_BACKSLASHED),
	on(EQ, '"', NONE, PS_TAG),
	otherwise(NONE, PS_TAG_QUOTE_DOUBLE),
};

constexpr ParserActionItem a_tag_backslashed[] = {
	on(p_iseof, ACT_POP, STAY),
	otherwise(ACT_MERGE, STAY),
};

constexpr ParserActionItem a_tag_end[] = {
	otherwise(ACT_EMIT | ACT_CLEAR_ALL, PS_BASE, VQ_TOK_TAG),
};

constexpr ParserActionItem a_comment_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(EQ, '-', NONE, PS_COMMENT_LAST),
	on(EQ, 'D', NONE, PS_TAG),
	on(EQ, 'd', NONE, PS_TAG),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_comment_last[] = {
	on(p_iseof, ACT_POP, STAY),
	on(EQ, '-', NONE, PS_COMMENT),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_comment[] = {
	on(p_iseof, ACT_POP, STAY),
	on(EQ, '-', NONE, PS_CLOSE_COMMENT_FIRST),
	otherwise(NONE, STAY),
};

constexpr ParserActionItem a_close_comment_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(EQ, '-', NONE, PS_CLOSE_COMMENT_LAST),
	otherwise(NONE, PS_COMMENT),
};

constexpr ParserActionItem a_close_comment_last[] = {
	on(p_iseof, ACT_POP, STAY),
	on(EQ, '-', NONE, STAY),
	on(EQ, '>', NONE, PS_COMMENT_END),
	otherwise(NONE, PS_COMMENT),
};

constexpr ParserActionItem a_comment_end[] = {
	otherwise(ACT_EMIT | ACT_CLEAR_ALL, PS_BASE, VQ_TOK_TAG),
};

constexpr ParserActionItem a_host_first_domain[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isasclet, NONE, PS_HOST_DOMAIN_SECOND),
	on(p_isdigit, NONE, PS_HOST),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_host_domain_second[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isasclet, NONE, PS_HOST_DOMAIN),
	on(p_isdigit, ACT_PUSH, PS_HOST),
	on(EQ, '-', ACT_PUSH, PS_HOST_FIRST_AN),
	on(EQ, '_', ACT_PUSH, PS_HOST_FIRST_AN),
	on(EQ, '.', ACT_PUSH, PS_HOST_FIRST_DOMAIN),
	on(EQ, '@', ACT_PUSH, PS_EMAIL),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_host_domain[] = {
	on(p_iseof, ACT_EMIT | ACT_CLEAR_ALL, PS_BASE, VQ_TOK_HOST),
	on(p_isasclet, NONE, PS_HOST_DOMAIN),
	on(p_isdigit, ACT_PUSH, PS_HOST),
	on(EQ, ':', ACT_PUSH, PS_PORT_FIRST),
	on(EQ, '-', ACT_PUSH, PS_HOST_FIRST_AN),
	on(EQ, '_', ACT_PUSH, PS_HOST_FIRST_AN),
	on(EQ, '.', ACT_PUSH, PS_HOST_FIRST_DOMAIN),
	on(EQ, '@', ACT_PUSH, PS_EMAIL),
	on(p_isdigit, ACT_POP, STAY),
	on(p_isstophost, ACT_EMIT | ACT_CLEAR_ALL, PS_URL_PATH_START, VQ_TOK_HOST),
	on(EQ, '/', ACT_PUSH, PS_FURL),
	otherwise(ACT_EMIT | ACT_CLEAR_ALL, PS_BASE, VQ_TOK_HOST),
};

constexpr ParserActionItem a_port_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isdigit, NONE, PS_PORT),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_port[] = {
	on(p_iseof, ACT_EMIT | ACT_CLEAR_ALL, PS_BASE, VQ_TOK_HOST),
	on(p_isdigit, NONE, PS_PORT),
	on(p_isstophost, ACT_EMIT | ACT_CLEAR_ALL, PS_URL_PATH_START, VQ_TOK_HOST),
	on(EQ, '/', ACT_PUSH, PS_FURL),
	otherwise(ACT_EMIT | ACT_CLEAR_ALL, PS_BASE, VQ_TOK_HOST),
};

constexpr ParserActionItem a_host_first_an[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isdigit, NONE, PS_HOST),
	on(p_isasclet, NONE, PS_HOST),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_host[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isdigit, NONE, PS_HOST),
	on(p_isasclet, NONE, PS_HOST),
	on(EQ, '@', ACT_PUSH, PS_EMAIL),
	on(EQ, '.', ACT_PUSH, PS_HOST_FIRST_DOMAIN),
	on(EQ, '-', ACT_PUSH, PS_HOST_FIRST_AN),
	on(EQ, '_', ACT_PUSH, PS_HOST_FIRST_AN),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_email[] = {
	on(p_isstophost, ACT_POP, STAY),
	on(p_ishost, ACT_EMIT | ACT_CLEAR_ALL, PS_BASE, VQ_TOK_EMAIL),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_file_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isasclet, NONE, PS_FILE),
	on(p_isdigit, NONE, PS_FILE),
	on(EQ, '.', NONE, PS_PATH_FIRST),
	on(EQ, '_', NONE, PS_FILE),
	on(EQ, '~', ACT_PUSH, PS_FILE_TWIDDLE),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_file_twiddle[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isasclet, NONE, PS_FILE),
	on(p_isdigit, NONE, PS_FILE),
	on(EQ, '_', NONE, PS_FILE),
	on(EQ, '/', NONE, PS_FILE_FIRST),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_path_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isasclet, NONE, PS_FILE),
	on(p_isdigit, NONE, PS_FILE),
	on(EQ, '_', NONE, PS_FILE),
	on(EQ, '.', NONE, PS_PATH_SECOND),
	on(EQ, '/', NONE, PS_FILE_FIRST),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_path_first_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(EQ, '.', NONE, PS_PATH_SECOND),
	on(EQ, '/', NONE, PS_FILE_FIRST),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_path_second[] = {
	on(p_iseof, ACT_EMIT | ACT_CLEAR, PS_BASE, VQ_TOK_FILE),
	on(EQ, '/', ACT_PUSH, PS_FILE_FIRST),
	on(EQ, '/', ACT_EMIT | ACT_CLEAR, PS_BASE, VQ_TOK_FILE),
	on(p_isspace, ACT_EMIT | ACT_CLEAR, PS_BASE, VQ_TOK_FILE),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_file[] = {
	on(p_iseof, ACT_EMIT, PS_BASE, VQ_TOK_FILE),
	on(p_isasclet, NONE, PS_FILE),
	on(p_isdigit, NONE, PS_FILE),
	on(EQ, '.', ACT_PUSH, PS_FILE_NEXT),
	on(EQ, '_', NONE, PS_FILE),
	on(EQ, '-', NONE, PS_FILE),
	on(EQ, '/', ACT_PUSH, PS_FILE_FIRST),
	otherwise(ACT_EMIT, PS_BASE, VQ_TOK_FILE),
};

constexpr ParserActionItem a_file_next[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isasclet, ACT_CLEAR, PS_FILE),
	on(p_isdigit, ACT_CLEAR, PS_FILE),
	on(EQ, '_', ACT_CLEAR, PS_FILE),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_url_path_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isurlchar, NONE, PS_URL_PATH),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_url_path_start[] = {
	otherwise(NONE, PS_URL_PATH),
};

constexpr ParserActionItem a_url_path[] = {
	on(p_iseof, ACT_EMIT, PS_BASE, VQ_TOK_URL_PATH),
	on(p_isurlchar, NONE, PS_URL_PATH),
	otherwise(ACT_EMIT, PS_BASE, VQ_TOK_URL_PATH),
};

constexpr ParserActionItem a_furl[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isURLPath, ACT_EMIT | ACT_CLEAR_ALL, PS_BASE, VQ_TOK_URL, h_furl),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_protocol_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(EQ, '/', NONE, PS_PROTOCOL_SECOND),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_protocol_second[] = {
	on(p_iseof, ACT_POP, STAY),
	on(EQ, '/', NONE, PS_PROTOCOL_END),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_protocol_end[] = {
	otherwise(ACT_EMIT | ACT_CLEAR_ALL, PS_BASE, VQ_TOK_PROTOCOL),
};

constexpr ParserActionItem a_hyphen_ascii_word_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isasclet, NONE, PS_HYPHEN_ASCII_WORD),
	on(p_isalpha, NONE, PS_HYPHEN_WORD),
	on(p_isdigit, NONE, PS_HYPHEN_DIGIT_LOOKAHEAD),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_hyphen_ascii_word[] = {
	on(p_iseof, ACT_EMIT | ACT_CLEAR_ALL, PS_PARSE_HYPHEN, VQ_TOK_ASCIIHWORD, h_hyphen),
	on(p_isasclet, NONE, PS_HYPHEN_ASCII_WORD),
	on(p_isalpha, NONE, PS_HYPHEN_WORD),
	on(p_isspecial, NONE, PS_HYPHEN_WORD),
	on(p_isdigit, NONE, PS_HYPHEN_NUM_WORD),
	on(EQ, '-', ACT_PUSH, PS_HYPHEN_ASCII_WORD_FIRST),
	otherwise(ACT_EMIT | ACT_CLEAR_ALL, PS_PARSE_HYPHEN, VQ_TOK_ASCIIHWORD, h_hyphen),
};

constexpr ParserActionItem a_hyphen_word_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isalpha, NONE, PS_HYPHEN_WORD),
	on(p_isdigit, NONE, PS_HYPHEN_DIGIT_LOOKAHEAD),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_hyphen_word[] = {
	on(p_iseof, ACT_EMIT | ACT_CLEAR_ALL, PS_PARSE_HYPHEN, VQ_TOK_HWORD, h_hyphen),
	on(p_isalpha, NONE, PS_HYPHEN_WORD),
	on(p_isspecial, NONE, PS_HYPHEN_WORD),
	on(p_isdigit, NONE, PS_HYPHEN_NUM_WORD),
	on(EQ, '-', ACT_PUSH, PS_HYPHEN_WORD_FIRST),
	otherwise(ACT_EMIT | ACT_CLEAR_ALL, PS_PARSE_HYPHEN, VQ_TOK_HWORD, h_hyphen),
};

constexpr ParserActionItem a_hyphen_num_word_first[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isalpha, NONE, PS_HYPHEN_NUM_WORD),
	on(p_isdigit, NONE, PS_HYPHEN_DIGIT_LOOKAHEAD),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_hyphen_num_word[] = {
	on(p_iseof, ACT_EMIT | ACT_CLEAR_ALL, PS_PARSE_HYPHEN, VQ_TOK_NUMHWORD, h_hyphen),
	on(p_isalnum, NONE, PS_HYPHEN_NUM_WORD),
	on(p_isspecial, NONE, PS_HYPHEN_NUM_WORD),
	on(EQ, '-', ACT_PUSH, PS_HYPHEN_NUM_WORD_FIRST),
	otherwise(ACT_EMIT | ACT_CLEAR_ALL, PS_PARSE_HYPHEN, VQ_TOK_NUMHWORD, h_hyphen),
};

constexpr ParserActionItem a_hyphen_digit_lookahead[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isdigit, NONE, PS_HYPHEN_DIGIT_LOOKAHEAD),
	on(p_isalpha, NONE, PS_HYPHEN_NUM_WORD),
	on(p_isspecial, NONE, PS_HYPHEN_NUM_WORD),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_parse_hyphen[] = {
	on(p_iseof, ACT_RERUN, PS_BASE),
	on(p_isasclet, NONE, PS_HYPHEN_ASCII_WORD_PART),
	on(p_isalpha, NONE, PS_HYPHEN_WORD_PART),
	on(p_isdigit, ACT_PUSH, PS_HYPHEN_UINT),
	on(EQ, '-', ACT_PUSH, PS_PARSE_HYPHEN_HYPHEN),
	otherwise(ACT_RERUN, PS_BASE),
};

constexpr ParserActionItem a_parse_hyphen_hyphen[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isalnum, ACT_EMIT | ACT_CLEAR, PS_PARSE_HYPHEN, VQ_TOK_BLANK),
	on(p_isspecial, ACT_EMIT | ACT_CLEAR, PS_PARSE_HYPHEN, VQ_TOK_BLANK),
	otherwise(ACT_POP, STAY),
};

constexpr ParserActionItem a_hyphen_word_part[] = {
	on(p_iseof, ACT_EMIT, PS_BASE, VQ_TOK_HWORD_PART),
	on(p_isalpha, NONE, PS_HYPHEN_WORD_PART),
	on(p_isspecial, NONE, PS_HYPHEN_WORD_PART),
	on(p_isdigit, NONE, PS_HYPHEN_NUM_WORD_PART),
	otherwise(ACT_EMIT, PS_PARSE_HYPHEN, VQ_TOK_HWORD_PART),
};

constexpr ParserActionItem a_hyphen_ascii_word_part[] = {
	on(p_iseof, ACT_EMIT, PS_BASE, VQ_TOK_HWORD_ASCIIPART),
	on(p_isasclet, NONE, PS_HYPHEN_ASCII_WORD_PART),
	on(p_isalpha, NONE, PS_HYPHEN_WORD_PART),
	on(p_isspecial, NONE, PS_HYPHEN_WORD_PART),
	on(p_isdigit, NONE, PS_HYPHEN_NUM_WORD_PART),
	otherwise(ACT_EMIT, PS_PARSE_HYPHEN, VQ_TOK_HWORD_ASCIIPART),
};

constexpr ParserActionItem a_hyphen_num_word_part[] = {
	on(p_iseof, ACT_EMIT, PS_BASE, VQ_TOK_HWORD_NUMPART),
	on(p_isalnum, NONE, PS_HYPHEN_NUM_WORD_PART),
	on(p_isspecial, NONE, PS_HYPHEN_NUM_WORD_PART),
	otherwise(ACT_EMIT, PS_PARSE_HYPHEN, VQ_TOK_HWORD_NUMPART),
};

constexpr ParserActionItem a_hyphen_uint[] = {
	on(p_iseof, ACT_POP, STAY),
	on(p_isdigit, NONE, STAY),
	on(p_isalpha, ACT_CLEAR, PS_HYPHEN_NUM_WORD_PART),
	on(p_isspecial, ACT_CLEAR, PS_HYPHEN_NUM_WORD_PART),
	otherwise(ACT_POP, STAY),
};

template <size_t N>
constexpr ParserStateEntry
state(const ParserActionItem (&items)[N], int no)
{
	return ParserStateEntry{items, static_cast<int>(N), no};
}

/* Item index of it in its state's list. */
int
item_index(const ParserStateEntry &st, const ParserActionItem *it)
{
	return static_cast<int>(it - st.actions);
}

/* The first item of a list whose test is test (nullptr: the last item), as its index. */
template <size_t N>
constexpr int
first_item(const ParserActionItem (&items)[N], ParserCharTest test)
{
	for (size_t i = 0; i < N; i++)
		if (items[i].test == test)
			return static_cast<int>(i);
	return -1;
}

/*
 * The items the lists of the states that plain prose passes through (the
 * start, an ASCII word, a blank) take for an ASCII letter or a space.  The
 * tests before each of them never hold for that character under any
 * locale or encoding (an ASCII letter is a letter and a space is none,
 * neither is a digit, a special mark or one of the characters compared),
 * so looking it up gives the item the scan of the list would take.
 */
constexpr int kBaseIgnored = first_item(a_base, p_isignore);
constexpr int kBaseLetter = first_item(a_base, p_isasclet);
constexpr int kBaseOther = first_item(a_base, nullptr);
constexpr int kAsciiWordLetter = first_item(a_ascii_word, p_isasclet);
constexpr int kAsciiWordEnd = first_item(a_ascii_word, nullptr);
constexpr int kSpaceIgnored = first_item(a_space, p_isignore);
constexpr int kSpaceBlank = first_item(a_space, p_isnotalnum);
constexpr int kSpaceEnd = first_item(a_space, nullptr);

static_assert(kBaseIgnored >= 0 && kBaseIgnored < kBaseLetter && kAsciiWordLetter >= 0 && kSpaceIgnored >= 0 &&
			  kSpaceIgnored < kSpaceBlank, "the plain items of the prose states");
static_assert(a_base[kBaseOther].next_state == PS_SPACE && a_space[kSpaceBlank].next_state == PS_SPACE &&
			  a_space[kSpaceIgnored].next_state == STAY, "a space in the start and blank states is blank");

/*
 * Whether the character at byte_pos and char_pos is the ASCII byte b in
 * every form the tests read (the wide form too).
 */
inline bool
plain_ascii(const TextParser *prs, int byte_pos, int char_pos, unsigned char b)
{
	if (byte_pos >= prs->doc_len || static_cast<unsigned char>(prs->doc[byte_pos]) != b)
		return false;
	if (prs->wide_text != nullptr && prs->wide_text[char_pos] != static_cast<wchar_t>(b))
		return false;
	return prs->code_points == nullptr || prs->code_points[char_pos] == b;
}

inline bool
ascii_letter(unsigned char b)
{
	return (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
}

/*
 * The item the current state's list takes for its current character when
 * that is an ASCII letter or a space in one of those states, else null
 * (then the list is scanned).
 */
const ParserActionItem *
plain_item(const TextParser *prs, int state_no)
{
	const ParserPosition *top = prs->top;

	if (top->char_len != 1)
		return nullptr;

	const unsigned char b = static_cast<unsigned char>(prs->doc[top->byte_pos]);
	const bool	space = b == ' ';
	const bool	letter = ascii_letter(b);

	if ((!space && !letter) || !plain_ascii(prs, top->byte_pos, top->char_pos, b))
		return nullptr;
	switch (state_no)
	{
		case PS_BASE:
			if (prs->in_ignored)
				return &a_base[kBaseIgnored];
			return &a_base[letter ? kBaseLetter : kBaseOther];
		case PS_ASCII_WORD:
			return &a_ascii_word[letter ? kAsciiWordLetter : kAsciiWordEnd];
		case PS_SPACE:
			if (prs->in_ignored)
				return &a_space[kSpaceIgnored];
			return &a_space[letter ? kSpaceEnd : kSpaceBlank];
		default:
			return nullptr;
	}
}
}							/* namespace */

const ParserStateEntry vq_parser_states[VQ_PARSER_STATES] = {
	state(a_base, PS_BASE),
	state(a_num_word, PS_NUM_WORD),
	state(a_ascii_word, PS_ASCII_WORD),
	state(a_word, PS_WORD),
	state(a_uint, PS_UINT),
	state(a_signed_int_first, PS_SIGNED_INT_FIRST),
	state(a_signed_int, PS_SIGNED_INT),
	state(a_space, PS_SPACE),
	state(a_udecimal_first, PS_UDECIMAL_FIRST),
	state(a_udecimal, PS_UDECIMAL),
	state(a_decimal_first, PS_DECIMAL_FIRST),
	state(a_decimal, PS_DECIMAL),
	state(a_ver_version, PS_VER_VERSION),
	state(a_sver_version, PS_SVER_VERSION),
	state(a_version_first, PS_VERSION_FIRST),
	state(a_version, PS_VERSION),
	state(a_mantissa_first, PS_MANTISSA_FIRST),
	state(a_mantissa_sign, PS_MANTISSA_SIGN),
	state(a_mantissa, PS_MANTISSA),
	state(a_entity_first, PS_ENTITY_FIRST),
	state(a_entity, PS_ENTITY),
	state(a_entity_num_first, PS_ENTITY_NUM_FIRST),
	state(a_entity_num, PS_ENTITY_NUM),
	state(a_entity_hex_first, PS_ENTITY_HEX_FIRST),
	state(a_entity_hex, PS_ENTITY_HEX),
	state(a_entity_end, PS_ENTITY_END),
	state(a_tag_first, PS_TAG_FIRST),
	state(a_xml_begin, PS_XML_BEGIN),
	state(a_tag_close_first, PS_TAG_CLOSE_FIRST),
	state(a_tag_name, PS_TAG_NAME),
	state(a_tag_begin_end, PS_TAG_BEGIN_END),
	state(a_tag, PS_TAG),
	state(a_tag_quote_single, PS_TAG_QUOTE_SINGLE),
	state(a_tag_quote_double, PS_TAG_QUOTE_DOUBLE),
	state(a_tag_backslashed, PS_TAG_BACKSLASHED),
	state(a_tag_end, PS_TAG_END),
	state(a_comment_first, PS_COMMENT_FIRST),
	state(a_comment_last, PS_COMMENT_LAST),
	state(a_comment, PS_COMMENT),
	state(a_close_comment_first, PS_CLOSE_COMMENT_FIRST),
	state(a_close_comment_last, PS_CLOSE_COMMENT_LAST),
	state(a_comment_end, PS_COMMENT_END),
	state(a_host_first_domain, PS_HOST_FIRST_DOMAIN),
	state(a_host_domain_second, PS_HOST_DOMAIN_SECOND),
	state(a_host_domain, PS_HOST_DOMAIN),
	state(a_port_first, PS_PORT_FIRST),
	state(a_port, PS_PORT),
	state(a_host_first_an, PS_HOST_FIRST_AN),
	state(a_host, PS_HOST),
	state(a_email, PS_EMAIL),
	state(a_file_first, PS_FILE_FIRST),
	state(a_file_twiddle, PS_FILE_TWIDDLE),
	state(a_path_first, PS_PATH_FIRST),
	state(a_path_first_first, PS_PATH_FIRST_FIRST),
	state(a_path_second, PS_PATH_SECOND),
	state(a_file, PS_FILE),
	state(a_file_next, PS_FILE_NEXT),
	state(a_url_path_first, PS_URL_PATH_FIRST),
	state(a_url_path_start, PS_URL_PATH_START),
	state(a_url_path, PS_URL_PATH),
	state(a_furl, PS_FURL),
	state(a_protocol_first, PS_PROTOCOL_FIRST),
	state(a_protocol_second, PS_PROTOCOL_SECOND),
	state(a_protocol_end, PS_PROTOCOL_END),
	state(a_hyphen_ascii_word_first, PS_HYPHEN_ASCII_WORD_FIRST),
	state(a_hyphen_ascii_word, PS_HYPHEN_ASCII_WORD),
	state(a_hyphen_word_first, PS_HYPHEN_WORD_FIRST),
	state(a_hyphen_word, PS_HYPHEN_WORD),
	state(a_hyphen_num_word_first, PS_HYPHEN_NUM_WORD_FIRST),
	state(a_hyphen_num_word, PS_HYPHEN_NUM_WORD),
	state(a_hyphen_digit_lookahead, PS_HYPHEN_DIGIT_LOOKAHEAD),
	state(a_parse_hyphen, PS_PARSE_HYPHEN),
	state(a_parse_hyphen_hyphen, PS_PARSE_HYPHEN_HYPHEN),
	state(a_hyphen_word_part, PS_HYPHEN_WORD_PART),
	state(a_hyphen_ascii_word_part, PS_HYPHEN_ASCII_WORD_PART),
	state(a_hyphen_num_word_part, PS_HYPHEN_NUM_WORD_PART),
	state(a_hyphen_uint, PS_HYPHEN_UINT),
};

/*
 * Scans the next token; true when one was emitted (token_start,
 * token_bytes, token_chars and token_type describe it).
 */
bool
vq_parser_get(TextParser *prs)
{
	const ParserActionItem *item = nullptr;

	if (prs->top->byte_pos >= prs->doc_len)
		return false;
	prs->token_start = prs->doc + prs->top->byte_pos;
	prs->top->pushed_at = nullptr;

	while (prs->top->byte_pos <= prs->doc_len)
	{
		ParserPosition *top = prs->top;

		if (top->byte_pos == prs->doc_len)
			top->char_len = 0;
		else if (prs->max_char_len == 1 || static_cast<unsigned char>(prs->doc[top->byte_pos]) < 0x80)
			top->char_len = 1;	/* every server encoding keeps ASCII bytes single */
		else
		{
			/* A character cut off by the end of the input ends with it. */
			top->char_len = Min(Max(vq_mblen(prs->doc + top->byte_pos), 1), prs->doc_len - top->byte_pos);
		}

		const ParserStateEntry &st = vq_parser_states[top->state_no];

		if (top->pushed_at != nullptr)
		{
			item = top->pushed_at + 1;
			top->pushed_at = nullptr;
		}
		else if ((item = plain_item(prs, top->state_no)) != nullptr)
			goto found;
		else
			item = st.actions;
		for (; item->test != nullptr; item++)
		{
			/* The tests of one character, the most frequent ones, are made here without a call. */
			if (item->test == EQ)
			{
				if (top->char_len == 1 && prs->doc[top->byte_pos] == item->test_char)
					break;
				continue;
			}
			prs->test_char = item->test_char;
			if (item->test(prs))
				break;
		}
found:
		if (item == &a_ascii_word[kAsciiWordLetter] && vq_parser_action_observer == nullptr)
		{
			/*
			 * The letters that follow take the same item, which only moves on:
			 * they are passed in one go.
			 */
			do
			{
				top->byte_pos++;
				top->scanned_bytes++;
				top->char_pos++;
				top->scanned_chars++;
			} while (top->byte_pos < prs->doc_len && ascii_letter(static_cast<unsigned char>(prs->doc[top->byte_pos])) &&
					 plain_ascii(prs, top->byte_pos, top->char_pos, static_cast<unsigned char>(prs->doc[top->byte_pos])));
			continue;
		}
		if (vq_parser_action_observer != nullptr)
			vq_parser_action_observer(st.state_no, item_index(st, item));

		if (item->handler != nullptr)
			item->handler(prs);

		if (item->action_flags & ACT_EMIT)
		{
			prs->token_bytes = prs->top->scanned_bytes;
			prs->token_chars = prs->top->scanned_chars;
			prs->top->scanned_bytes = 0;
			prs->top->scanned_chars = 0;
			prs->token_type = item->emit_type;
		}

		if (item->action_flags & ACT_POP)
		{
			ParserPosition *p = prs->top;

			/* Every pop has its push: a table that pops the last position is broken. */
			if (p->below == nullptr)
				elog(ERROR, "text-search parser popped its last position in state %d", st.state_no);
			prs->top = p->below;
			pfree(p);
		}
		else if (item->action_flags & ACT_PUSH)
		{
			prs->top->pushed_at = item;
			prs->top = new_position(prs->top);
		}
		else if (item->action_flags & ACT_CLEAR)
		{
			ParserPosition *p = prs->top->below;

			if (p != nullptr)
			{
				prs->top->below = p->below;
				pfree(p);
			}
		}
		else if (item->action_flags & ACT_CLEAR_ALL)
		{
			ParserPosition *p = prs->top->below;

			while (p != nullptr)
			{
				ParserPosition *next = p->below;

				pfree(p);
				p = next;
			}
			prs->top->below = nullptr;
		}
		else if (item->action_flags & ACT_MERGE)
		{
			ParserPosition *p = prs->top;
			ParserPosition *b = p->below;

			if (b != nullptr)
			{
				b->byte_pos = p->byte_pos;
				b->char_pos = p->char_pos;
				b->char_len = p->char_len;
				b->scanned_bytes = p->scanned_bytes;
				b->scanned_chars = p->scanned_chars;
				/*
				 * The merged position goes on in its state from the first
				 * action: resuming after its push would skip the end-of-input
				 * test, and the rest of the document would be lost.
				 */
				b->pushed_at = nullptr;
				prs->top = b;
				pfree(p);
			}
		}

		if (item->next_state != PS_NULL)
			prs->top->state_no = item->next_state;

		if (item->action_flags & ACT_EMIT)
			break;
		if (prs->top->byte_pos >= prs->doc_len && !(item->action_flags & ACT_RERUN))
			break;
		if (item->action_flags & (ACT_RERUN | ACT_POP))
			continue;
		if (prs->top->char_len != 0)
		{
			prs->top->byte_pos += prs->top->char_len;
			prs->top->scanned_bytes += prs->top->char_len;
			prs->top->char_pos++;
			prs->top->scanned_chars++;
		}
	}
	return item != nullptr && (item->action_flags & ACT_EMIT) != 0;
}

Datum
prsd_start(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(new_parser(static_cast<const char *>(VQ_GETARG_POINTER(0)), VQ_GETARG_INT32(1)));
}

Datum
prsd_nexttoken(VQ_FUNCTION_ARGS)
{
	TextParser *prs = reinterpret_cast<TextParser *>(VQ_GETARG_POINTER(0));
	const char **token = reinterpret_cast<const char **>(VQ_GETARG_POINTER(1));
	int		   *length = reinterpret_cast<int *>(VQ_GETARG_POINTER(2));

	if (!vq_parser_get(prs))
		VQ_RETURN_INT32(0);
	*token = prs->token_start;
	*length = prs->token_bytes;
	VQ_RETURN_INT32(prs->token_type);
}

Datum
prsd_end(VQ_FUNCTION_ARGS)
{
	TextParser *prs = reinterpret_cast<TextParser *>(VQ_GETARG_POINTER(0));

	free_positions(prs);
	if (prs->wide_text != nullptr)
		pfree(prs->wide_text);
	if (prs->code_points != nullptr)
		pfree(prs->code_points);
	pfree(prs);
	VQ_RETURN_VOID();
}

Datum
prsd_lextype(VQ_FUNCTION_ARGS)
{
	static const struct
	{
		const char *alias;
		const char *description;
	}			types[VQ_TOK_LAST] = {
		{"asciiword", "Word, all ASCII"},
		{"word", "Word, all letters"},
		{"numword", "Word, letters and digits"},
		{"email", "Email address"},
		{"url", "URL"},
		{"host", "Host"},
		{"sfloat", "Scientific notation"},
		{"version", "Version number"},
		{"hword_numpart", "Hyphenated word part, letters and digits"},
		{"hword_part", "Hyphenated word part, all letters"},
		{"hword_asciipart", "Hyphenated word part, all ASCII"},
		{"blank", "Space symbols"},
		{"tag", "XML tag"},
		{"protocol", "Protocol head"},
		{"numhword", "Hyphenated word, letters and digits"},
		{"asciihword", "Hyphenated word, all ASCII"},
		{"hword", "Hyphenated word, all letters"},
		{"url_path", "URL path"},
		{"file", "File or path name"},
		{"float", "Decimal notation"},
		{"int", "Signed integer"},
		{"uint", "Unsigned integer"},
		{"entity", "XML entity"},
	};
	TokenTypeDescr *list = static_cast<TokenTypeDescr *>(palloc0(sizeof(TokenTypeDescr) * (VQ_TOK_LAST + 1)));

	for (int i = 0; i < VQ_TOK_LAST; i++)
	{
		list[i].code = i + 1;
		list[i].alias = pstrdup(types[i].alias);
		list[i].description = pstrdup(types[i].description);
	}
	VQ_RETURN_POINTER(list);
}
