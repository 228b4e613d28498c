/*
 * regexp.cpp
 *	  The server's side of the regular-expression engine: the operations
 *	  table (cancel and stack tests) and the collation hooks that tie the
 *	  engine to the process's interrupts, stack limit, collations and
 *	  database encoding; the per-process cache of compiled patterns; and the
 *	  SQL pattern functions over it (match operators, substring, replace,
 *	  matches, splitting, SIMILAR TO conversion, fixed prefixes).
 *
 * The engine works on 32-bit characters: every string is converted with
 * vq_mb2wchar_with_len first, and match offsets are character offsets.
 *
 * The compiled-pattern cache (src/backend/utils/adt/regexp.cpp) is a fixed
 * array of VQ_REGEX_CACHE_SIZE (32) entries, most recently used first;
 * each holds a malloc'd copy of the pattern bytes and a malloc'd engine
 * handle, keyed by bytes, flags and collation. A compile is done into a
 * handle on the stack and copied into storage only after it succeeded, so a
 * failed compile (bad pattern, pending cancel, collation 0) caches and
 * leaks nothing; the least recently used entry is freed with vq_regfree
 * when a 33rd pattern arrives. Handles stay valid until evicted, so a
 * caller uses its handle before compiling another pattern. The wide copies
 * of subjects and patterns are palloc'd.
 */
#include "vortaq.h"

#include <cstdlib>
#include <cstring>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "regex/regex.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/regexp.h"
#include "utils/string_search.h"
#include "utils/timeout.h"
#include "utils/vq_locale.h"
#include "vq_varlena.h"

/* The engine, a library that sees no catalog header, knows the built-in collations by number. */
static_assert(REGEX_DEFAULT_COLLATION == collation_oid::default_ &&
			  REGEX_C_COLLATION == collation_oid::C && REGEX_POSIX_COLLATION == collation_oid::POSIX);

namespace
{

/*
 * The engine never dispatches signals, and the handlers that set the
 * interrupt flags run only at a dispatch: so besides the flags, a queued
 * and unblocked cancel (SIGINT) or termination (SIGTERM) counts, and so
 * does a queued alarm once the statement timeout is due.  The caller's
 * interrupt check after REG_CANCEL then runs those handlers and raises.
 */
bool
server_cancel_pending(void)
{
	if (InterruptPending && (QueryCancelPending || ProcDiePending))
		return true;
	if (vq_signal_queued(SIGINT) || vq_signal_queued(SIGTERM))
		return true;
	return vq_signal_queued(SIGALRM) && vq_timeout_passed(TIMEOUT_STATEMENT);
}

bool
server_stack_exhausted(void)
{
	return stack_is_too_deep();
}

bool
server_ctype_is_c(vq_regex_oid collation)
{
	return lc_ctype_is_c(collation);
}

locale_t
server_locale_of(vq_regex_oid collation)
{
	return vq_newlocale_from_collation(collation);
}

bool
server_database_is_utf8(void)
{
	return GetDatabaseEncoding() == VQ_UTF8;
}

void
server_invalid_collation(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_INDETERMINATE_COLLATION),
			 errmsg("could not determine which collation to use for regular expression"),
			 errhint("Use the COLLATE clause to set the collation explicitly.")));
}

const RegexCollationHooks server_hooks = {server_ctype_is_c, server_locale_of,
										  server_database_is_utf8, server_invalid_collation};

}							/* namespace */

/* Ties the engine to this server process; called before the first pattern. */
void
RE_install_server_hooks(void)
{
	vq_regex_install_ops(server_cancel_pending, server_stack_exhausted);
	vq_regex_install_collation_hooks(&server_hooks);
}


/*
 * The compiled-pattern cache: at most VQ_REGEX_CACHE_SIZE patterns, index 0
 * the most recently used.  Pattern copies and handles come from malloc and
 * the engine keeps its internals there too, so entries outlive statements
 * and transactions; an entry leaves only when it is the least recently used
 * and a new pattern needs its place.
 */
namespace
{

struct CachedPattern
{
	char	   *pattern;		/* payload bytes in the database encoding */
	int32		pattern_len;
	int32		flags;
	Oid			collation;
	RegexHandle *regex;
};

CachedPattern pattern_cache[VQ_REGEX_CACHE_SIZE];
int			pattern_cache_count = 0;
bool		hooks_installed = false;

/* Raises the engine's error for code after servicing a pending interrupt. */
[[noreturn]] void
raise_regex_error(int code, const RegexHandle *handle, const char *what)
{
	char		message[100];

	InterruptCheck();
	(void) vq_regerror(code, handle, message, sizeof(message));
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_REGULAR_EXPRESSION),
			 errmsg("%s: %s", what, message)));
	__builtin_unreachable();
}

}							/* namespace */

RegexHandle *
RE_compile_and_cache(text *pattern, int flags, Oid collation)
{
	const char *bytes = VARDATA_ANY(pattern);
	int32		len = static_cast<int32>(VARSIZE_ANY_EXHDR(pattern));

	for (int i = 0; i < pattern_cache_count; i++)
	{
		CachedPattern &e = pattern_cache[i];

		if (e.pattern_len == len && e.flags == flags && e.collation == collation &&
			memcmp(e.pattern, bytes, static_cast<size_t>(len)) == 0)
		{
			if (i > 0)
			{
				CachedPattern hit = e;

				memmove(&pattern_cache[1], &pattern_cache[0], sizeof(CachedPattern) * static_cast<size_t>(i));
				pattern_cache[0] = hit;
			}
			return pattern_cache[0].regex;
		}
	}

	if (!hooks_installed)
	{
		RE_install_server_hooks();
		hooks_installed = true;
	}

	vq_regex_char *wide = static_cast<vq_regex_char *>(palloc(sizeof(vq_regex_char) * (static_cast<size_t>(len) + 1)));
	int			wide_len = vq_mb2wchar_with_len(bytes, wide, len);
	RegexHandle compiled{};
	int			rc = vq_regcomp(&compiled, wide, static_cast<size_t>(wide_len), flags, collation);

	pfree(wide);
	if (rc != REG_OKAY)
		raise_regex_error(rc, &compiled, "invalid regular expression");

	char	   *copy = static_cast<char *>(malloc(static_cast<size_t>(len > 0 ? len : 1)));
	RegexHandle *handle = static_cast<RegexHandle *>(malloc(sizeof(RegexHandle)));

	if (copy == nullptr || handle == nullptr)
	{
		free(copy);
		free(handle);
		vq_regfree(&compiled);
		ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
	}
	memcpy(copy, bytes, static_cast<size_t>(len));
	*handle = compiled;

	if (pattern_cache_count == VQ_REGEX_CACHE_SIZE)
	{
		CachedPattern &last = pattern_cache[VQ_REGEX_CACHE_SIZE - 1];

		vq_regfree(last.regex);
		free(last.regex);
		free(last.pattern);
		pattern_cache_count--;
	}
	memmove(&pattern_cache[1], &pattern_cache[0], sizeof(CachedPattern) * static_cast<size_t>(pattern_cache_count));
	pattern_cache[0] = CachedPattern{copy, len, flags, collation, handle};
	pattern_cache_count++;
	return handle;
}

bool
RE_wchar_execute(RegexHandle *handle, const vq_regex_char *data, int len, int start, int nslots,
				 RegexMatch *slots)
{
	int			rc = vq_regexec(handle, data, static_cast<size_t>(len), static_cast<size_t>(start),
								nullptr, static_cast<size_t>(nslots), slots, 0);

	if (rc == REG_OKAY)
		return true;
	if (rc == REG_NOMATCH)
		return false;
	raise_regex_error(rc, handle, "regular expression failed");
}

namespace
{

/* The bytes as wide characters in a palloc'd array; its length in *wide_len. */
vq_regex_char *
to_wide(const char *bytes, int len, int *wide_len)
{
	vq_regex_char *wide = static_cast<vq_regex_char *>(palloc(sizeof(vq_regex_char) * (static_cast<size_t>(len) + 1)));

	*wide_len = vq_mb2wchar_with_len(bytes, wide, len);
	return wide;
}

bool
re_execute_on_bytes(RegexHandle *handle, const char *bytes, int len, int nslots, RegexMatch *slots)
{
	int			wide_len;
	vq_regex_char *wide = to_wide(bytes, len, &wide_len);
	bool		found = RE_wchar_execute(handle, wide, wide_len, 0, nslots, slots);

	pfree(wide);
	return found;
}

bool
re_compile_and_run(text *pattern, const char *bytes, int len, int flags, Oid collation,
				   int nslots, RegexMatch *slots)
{
	return re_execute_on_bytes(RE_compile_and_cache(pattern, flags, collation), bytes, len, nslots,
							   slots);
}

bool
text_matches(text *subject, text *pattern, int flags, Oid collation)
{
	return re_compile_and_run(pattern, VARDATA_ANY(subject),
							  static_cast<int>(VARSIZE_ANY_EXHDR(subject)), flags, collation, 0,
							  nullptr);
}

bool
name_matches(const NameData *subject, text *pattern, int flags, Oid collation)
{
	const char *s = NameStr(*subject);

	return re_compile_and_run(pattern, s, static_cast<int>(strlen(s)), flags, collation, 0, nullptr);
}

}							/* namespace */

void
parse_re_flags(text *options, int *flags, bool *global)
{
	*flags = REG_ADVANCED;
	*global = false;
	if (options == nullptr)
		return;

	const char *p = VARDATA_ANY(options);
	size_t		n = VARSIZE_ANY_EXHDR(options);

	for (size_t i = 0; i < n; i++)
	{
		switch (p[i])
		{
			case 'b':
			case 'e':
				*flags &= ~0x07;
				break;
			case 'c':
				*flags &= ~REG_ICASE;
				break;
			case 'g':
				*global = true;
				break;
			case 'i':
				*flags |= REG_ICASE;
				break;
			case 'm':
			case 'n':
				*flags |= REG_NEWLINE;
				break;
			case 'p':
				*flags |= REG_LINE_DOT;
				*flags &= ~REG_LINE_ANCHORS;
				break;
			case 'q':
				*flags &= ~REG_ADVANCED;
				*flags |= REG_LITERAL;
				break;
			case 's':
				*flags &= ~REG_NEWLINE;
				break;
			case 't':
				*flags &= ~REG_COMMENTS;
				break;
			case 'w':
				*flags &= ~REG_LINE_DOT;
				*flags |= REG_LINE_ANCHORS;
				break;
			case 'x':
				*flags |= REG_COMMENTS;
				break;
			default:
				ereport(ERROR,
						(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						 errmsg("invalid regexp option: \"%c\"", p[i])));
		}
	}
}

Datum
textregexeq(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(text_matches(VQ_GETARG_TEXT_PP(0), VQ_GETARG_TEXT_PP(1), REG_ADVANCED,
								VQ_GET_COLLATION()));
}

Datum
textregexne(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(!text_matches(VQ_GETARG_TEXT_PP(0), VQ_GETARG_TEXT_PP(1), REG_ADVANCED,
								 VQ_GET_COLLATION()));
}

Datum
texticregexeq(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(text_matches(VQ_GETARG_TEXT_PP(0), VQ_GETARG_TEXT_PP(1),
								REG_ADVANCED | REG_ICASE, VQ_GET_COLLATION()));
}

Datum
texticregexne(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(!text_matches(VQ_GETARG_TEXT_PP(0), VQ_GETARG_TEXT_PP(1),
								 REG_ADVANCED | REG_ICASE, VQ_GET_COLLATION()));
}

Datum
nameregexeq(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(name_matches(VQ_GETARG_NAME(0), VQ_GETARG_TEXT_PP(1), REG_ADVANCED,
								VQ_GET_COLLATION()));
}

Datum
nameregexne(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(!name_matches(VQ_GETARG_NAME(0), VQ_GETARG_TEXT_PP(1), REG_ADVANCED,
								 VQ_GET_COLLATION()));
}

Datum
nameicregexeq(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(name_matches(VQ_GETARG_NAME(0), VQ_GETARG_TEXT_PP(1),
								REG_ADVANCED | REG_ICASE, VQ_GET_COLLATION()));
}

Datum
nameicregexne(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(!name_matches(VQ_GETARG_NAME(0), VQ_GETARG_TEXT_PP(1),
								 REG_ADVANCED | REG_ICASE, VQ_GET_COLLATION()));
}

Datum
textregexsubstr(VQ_FUNCTION_ARGS)
{
	text	   *s = VQ_GETARG_TEXT_PP(0);
	RegexHandle *re = RE_compile_and_cache(VQ_GETARG_TEXT_PP(1), REG_ADVANCED, VQ_GET_COLLATION());
	RegexMatch	slots[2];

	if (!re_execute_on_bytes(re, VARDATA_ANY(s), static_cast<int>(VARSIZE_ANY_EXHDR(s)), 2, slots))
		VQ_RETURN_NULL();

	const RegexMatch &m = re->subexpression_count > 0 ? slots[1] : slots[0];

	if (m.start < 0 || m.end < 0)
		VQ_RETURN_NULL();
	VQ_RETURN_TEXT_P(text_substring_at(PointerGetDatum(s), m.start + 1, m.end - m.start, true));
}

namespace
{

bool
has_backslash(const char *p, int len)
{
	if (vq_database_encoding_max_length() == 1)
		return memchr(p, '\\', static_cast<size_t>(len)) != nullptr;
	for (int i = 0; i < len; i += vq_mblen(p + i))
		if (p[i] == '\\')
			return true;
	return false;
}

/* Appends the characters [from, to) of the subject, whose first byte is at base (character from_base). */
void
append_chars(StringInfo buf, const char *base, int base_char, const RegexMatch &m)
{
	if (m.start < 0 || m.end < 0)
		return;

	const char *from = base + chars_to_bytes(base, m.start - base_char);

	appendBinaryStringInfo(buf, from, chars_to_bytes(from, m.end - m.start));
}

/*
 * The replacement with its back-references: \1 .. \9 a group, \& the whole
 * match, \\ one backslash; any other backslash stands for itself.  base is
 * the subject's byte at character offset base_char, at or before the match.
 */
void
append_replacement(StringInfo buf, const char *repl, int repl_len, const char *base, int base_char,
				   const RegexMatch *slots, int nslots)
{
	const char *p = repl;
	const char *end = repl + repl_len;

	while (p < end)
	{
		const char *run = p;

		while (p < end && *p != '\\')
			p += vq_mblen(p);
		appendBinaryStringInfo(buf, run, static_cast<int>(p - run));
		if (p >= end)
			break;
		p++;					/* the backslash */
		if (p >= end)
		{
			appendStringInfoChar(buf, '\\');
			break;
		}
		if (*p >= '1' && *p <= '9')
		{
			int			group = *p - '0';

			if (group < nslots)
				append_chars(buf, base, base_char, slots[group]);
			p++;
		}
		else if (*p == '&')
		{
			append_chars(buf, base, base_char, slots[0]);
			p++;
		}
		else if (*p == '\\')
		{
			appendStringInfoChar(buf, '\\');
			p++;
		}
		else
			appendStringInfoChar(buf, '\\');
	}
}

}							/* namespace */

text *
replace_text_regexp(text *src, RegexHandle *re, text *repl, bool global)
{
	const char *src_bytes = VARDATA_ANY(src);
	int			src_len = static_cast<int>(VARSIZE_ANY_EXHDR(src));
	const char *repl_bytes = VARDATA_ANY(repl);
	int			repl_len = static_cast<int>(VARSIZE_ANY_EXHDR(repl));
	int			wide_len;
	vq_regex_char *wide = to_wide(src_bytes, src_len, &wide_len);
	bool		backslashes = has_backslash(repl_bytes, repl_len);
	constexpr int nslots = 10;
	RegexMatch	slots[nslots];
	StringInfoData buf;
	int			next_start = 0;
	int			copied_upto = 0;
	const char *copy_from = src_bytes;

	initStringInfo(&buf);
	while (next_start <= wide_len)
	{
		InterruptCheck();
		if (!RE_wchar_execute(re, wide, wide_len, next_start, nslots, slots))
			break;

		int			gap = chars_to_bytes(copy_from, slots[0].start - copied_upto);

		appendBinaryStringInfo(&buf, copy_from, gap);
		copy_from += gap;
		copied_upto = slots[0].start;
		if (backslashes)
			append_replacement(&buf, repl_bytes, repl_len, copy_from, copied_upto, slots, nslots);
		else
			appendBinaryStringInfo(&buf, repl_bytes, repl_len);
		copy_from += chars_to_bytes(copy_from, slots[0].end - copied_upto);
		copied_upto = slots[0].end;
		if (!global)
			break;
		next_start = slots[0].end + (slots[0].start == slots[0].end ? 1 : 0);
	}
	if (copy_from < src_bytes + src_len)
		appendBinaryStringInfo(&buf, copy_from, static_cast<int>(src_bytes + src_len - copy_from));

	text	   *result = cstring_to_text_with_len(buf.data, buf.content_length);

	pfree(buf.data);
	pfree(wide);
	return result;
}

Datum
textregexreplace_noopt(VQ_FUNCTION_ARGS)
{
	RegexHandle *re = RE_compile_and_cache(VQ_GETARG_TEXT_PP(1), REG_ADVANCED, VQ_GET_COLLATION());

	VQ_RETURN_TEXT_P(replace_text_regexp(VQ_GETARG_TEXT_PP(0), re, VQ_GETARG_TEXT_PP(2), false));
}

Datum
textregexreplace(VQ_FUNCTION_ARGS)
{
	int			flags;
	bool		global;

	parse_re_flags(VQ_GETARG_TEXT_PP(3), &flags, &global);

	RegexHandle *re = RE_compile_and_cache(VQ_GETARG_TEXT_PP(1), flags, VQ_GET_COLLATION());

	VQ_RETURN_TEXT_P(replace_text_regexp(VQ_GETARG_TEXT_PP(0), re, VQ_GETARG_TEXT_PP(2), global));
}

Datum
similar_escape(VQ_FUNCTION_ARGS)
{
	if (VQ_ARGISNULL(0))
		VQ_RETURN_NULL();

	text	   *pat = VQ_GETARG_TEXT_PP(0);
	const char *p = VARDATA_ANY(pat);
	int			plen = static_cast<int>(VARSIZE_ANY_EXHDR(pat));
	char		escape = '\\';
	bool		has_escape = true;

	if (!VQ_ARGISNULL(1))
	{
		text	   *esc = VQ_GETARG_TEXT_PP(1);
		size_t		elen = VARSIZE_ANY_EXHDR(esc);

		if (elen == 0)
			has_escape = false;
		else if (elen == 1)
			escape = *VARDATA_ANY(esc);
		else
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_ESCAPE_SEQUENCE),
					 errmsg("invalid escape string"),
					 errhint("Escape string must be empty or one character.")));
	}

	text	   *result = static_cast<text *>(palloc(VARHDRSZ + 3 * static_cast<size_t>(plen) + 6));
	char	   *r = VARDATA(result);
	bool		after_escape = false;
	bool		in_bracket = false;
	int			quotes = 0;

	memcpy(r, "^(?:", 4);
	r += 4;
	for (int i = 0; i < plen; i++)
	{
		char		c = p[i];

		if (after_escape)
		{
			if (c == '"' && !in_bracket)
				*r++ = (quotes++ % 2 == 0) ? '(' : ')';
			else
			{
				*r++ = '\\';
				*r++ = c;
			}
			after_escape = false;
		}
		else if (has_escape && c == escape)
			after_escape = true;
		else if (in_bracket)
		{
			if (c == '\\')
				*r++ = '\\';
			*r++ = c;
			if (c == ']')
				in_bracket = false;
		}
		else if (c == '[')
		{
			*r++ = c;
			in_bracket = true;
		}
		else if (c == '%')
		{
			*r++ = '.';
			*r++ = '*';
		}
		else if (c == '_')
			*r++ = '.';
		else if (c == '(')
		{
			memcpy(r, "(?:", 3);
			r += 3;
		}
		else if (c == '\\' || c == '.' || c == '^' || c == '$')
		{
			*r++ = '\\';
			*r++ = c;
		}
		else
			*r++ = c;
	}
	*r++ = ')';
	*r++ = '$';
	SET_VARSIZE(result, static_cast<Size>(r - reinterpret_cast<char *>(result)));
	VQ_RETURN_TEXT_P(result);
}

namespace
{

/*
 * Maps the engine's character offsets to byte offsets of the subject by
 * walking forward from the last position it reached; an offset before that
 * position starts again from the match the cursor was last placed at.
 */
struct CharCursor
{
	const char *data;
	int32		chars = 0;
	int32		bytes = 0;
};

int32
advance_cursor(CharCursor *cursor, int32 char_offset)
{
	if (char_offset < cursor->chars)
	{
		cursor->chars = 0;
		cursor->bytes = 0;
	}
	while (cursor->chars < char_offset)
	{
		cursor->bytes += vq_mblen(cursor->data + cursor->bytes);
		cursor->chars++;
	}
	return cursor->bytes;
}

/* A piece's byte offset, walking from the start of its match; -1 stays -1. */
int32
piece_byte_offset(const CharCursor &match_start, int32 char_offset)
{
	if (char_offset < 0)
		return -1;

	CharCursor	walk = match_start;

	return advance_cursor(&walk, char_offset);
}

}							/* namespace */

RegexpMatchState *
setup_regexp_matches(text *subject, text *pattern, text *options, Oid collation, bool force_global,
					 bool use_subexpressions, bool ignore_degenerate)
{
	RegexpMatchState *state = palloc0_object<RegexpMatchState>();
	int			wide_len;
	vq_regex_char *wide = to_wide(VARDATA_ANY(subject), static_cast<int>(VARSIZE_ANY_EXHDR(subject)),
								  &wide_len);
	int			flags;
	bool		global;

	state->subject = subject;
	parse_re_flags(options, &flags, &global);
	if (force_global)
	{
		if (global)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("regexp_split does not support the global option")));
		global = true;
	}

	RegexHandle *re = RE_compile_and_cache(pattern, flags, collation);
	int			nslots;

	if (use_subexpressions && re->subexpression_count > 0)
	{
		state->pairs_per_match = static_cast<int32>(re->subexpression_count);
		nslots = state->pairs_per_match + 1;
	}
	else
	{
		state->pairs_per_match = 1;
		nslots = 1;
		use_subexpressions = false;
	}

	RegexMatch *slots = static_cast<RegexMatch *>(palloc(sizeof(RegexMatch) * static_cast<size_t>(nslots)));
	int			capacity = global ? 256 : 32;
	int			used = 0;
	CharCursor	at_match{VARDATA_ANY(subject)};

	state->offsets = static_cast<int32 *>(palloc(sizeof(int32) * static_cast<size_t>(capacity)));

	int			start = 0;
	int			prev_end = 0;

	/* Each search resumes where the last match ended. */
	while (RE_wchar_execute(re, wide, wide_len, start, nslots, slots))
	{
		InterruptCheck();
		if (!ignore_degenerate ||
			(slots[0].start < wide_len && slots[0].end > prev_end))
		{
			while (used + 2 * state->pairs_per_match > capacity)
			{
				capacity *= 2;
				state->offsets = static_cast<int32 *>(repalloc(state->offsets,
															   sizeof(int32) * static_cast<size_t>(capacity)));
			}
			(void) advance_cursor(&at_match, static_cast<int32>(slots[0].start));
			for (int i = use_subexpressions ? 1 : 0; i <= (use_subexpressions ? state->pairs_per_match : 0); i++)
			{
				state->offsets[used++] = piece_byte_offset(at_match, static_cast<int32>(slots[i].start));
				state->offsets[used++] = piece_byte_offset(at_match, static_cast<int32>(slots[i].end));
			}
			state->match_count++;
		}
		prev_end = slots[0].end;
		if (!global)
			break;
		start = slots[0].end + (slots[0].start == slots[0].end ? 1 : 0);
		if (start > wide_len)
			break;
	}
	pfree(wide);
	pfree(slots);
	return state;
}

namespace
{

/* The subject's bytes [start, end) as text, or null when either is -1. */
Datum
subject_piece(const RegexpMatchState *state, int32 start, int32 end, bool *isnull)
{
	*isnull = start < 0 || end < 0;
	if (*isnull)
		return Datum(0);
	return PointerGetDatum(cstring_to_text_with_len(VARDATA_ANY(state->subject) + start, end - start));
}

/* The flags argument when there is one. */
text *
flags_argument(FunctionCallFrame *fcinfo)
{
	return VQ_NARGS() > 2 ? VQ_GETARG_TEXT_PP(2) : nullptr;
}

/* The state of a set-returning pattern function, built on its first call. */
RegexpMatchState *
first_call_matches(FunctionCallFrame *fcinfo, MultiFuncCallContext *funcctx, bool split)
{
	MemoryContext old = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);
	text	   *subject = VQ_GETARG_TEXT_P_COPY(0);
	RegexpMatchState *state = setup_regexp_matches(subject, VQ_GETARG_TEXT_PP(1),
												   flags_argument(fcinfo), VQ_GET_COLLATION(),
												   split, !split, split);

	state->row_values = static_cast<Datum *>(palloc(sizeof(Datum) * static_cast<size_t>(state->pairs_per_match)));
	state->row_nulls = static_cast<bool *>(palloc(sizeof(bool) * static_cast<size_t>(state->pairs_per_match)));
	SwitchToMemoryContext(old);
	return state;
}

}							/* namespace */

Datum
regexp_matches(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		funcctx = SRF_FIRSTCALL_INIT();
		funcctx->user_fctx = first_call_matches(fcinfo, funcctx, false);
	}
	funcctx = SRF_PERCALL_SETUP();

	RegexpMatchState *state = static_cast<RegexpMatchState *>(funcctx->user_fctx);

	if (state->next_index < state->match_count)
	{
		const int32 *pairs = state->offsets + 2 * state->pairs_per_match * state->next_index;

		for (int i = 0; i < state->pairs_per_match; i++)
			state->row_values[i] = subject_piece(state, pairs[2 * i], pairs[2 * i + 1],
												 &state->row_nulls[i]);

		int			dims[1] = {state->pairs_per_match};
		int			lbs[1] = {1};
		ArrayHeader *row = construct_md_array(state->row_values, state->row_nulls, 1, dims, lbs,
											  type_oid::text, -1, false, 'i');

		state->next_index++;
		SRF_RETURN_NEXT(funcctx, PointerGetDatum(row));
	}
	SRF_RETURN_DONE(funcctx);
}

Datum
regexp_matches_no_flags(VQ_FUNCTION_ARGS)
{
	return regexp_matches(fcinfo);
}

text *
build_regexp_split_result(RegexpMatchState *state)
{
	int32		start = state->next_index > 0 ? state->offsets[2 * state->next_index - 1] : 0;

	if (start < 0)
		elog(ERROR, "invalid match ending position");

	bool		isnull;

	if (state->next_index < state->match_count)
	{
		int32		end = state->offsets[2 * state->next_index];

		if (end < start)
			elog(ERROR, "invalid match starting position");
		return reinterpret_cast<text *>(DatumGetPointer(subject_piece(state, start, end, &isnull)));
	}
	return reinterpret_cast<text *>(DatumGetPointer(
		subject_piece(state, start, static_cast<int32>(VARSIZE_ANY_EXHDR(state->subject)), &isnull)));
}

Datum
regexp_split_to_table(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		funcctx = SRF_FIRSTCALL_INIT();
		funcctx->user_fctx = first_call_matches(fcinfo, funcctx, true);
	}
	funcctx = SRF_PERCALL_SETUP();

	RegexpMatchState *state = static_cast<RegexpMatchState *>(funcctx->user_fctx);

	if (state->next_index <= state->match_count)
	{
		text	   *piece = build_regexp_split_result(state);

		state->next_index++;
		SRF_RETURN_NEXT(funcctx, PointerGetDatum(piece));
	}
	SRF_RETURN_DONE(funcctx);
}

Datum
regexp_split_to_table_no_flags(VQ_FUNCTION_ARGS)
{
	return regexp_split_to_table(fcinfo);
}

Datum
regexp_split_to_array(VQ_FUNCTION_ARGS)
{
	RegexpMatchState *state = setup_regexp_matches(VQ_GETARG_TEXT_PP(0), VQ_GETARG_TEXT_PP(1),
												   flags_argument(fcinfo), VQ_GET_COLLATION(),
												   true, false, true);
	ArrayBuildAccumulator *acc = nullptr;

	for (state->next_index = 0; state->next_index <= state->match_count; state->next_index++)
	{
		InterruptCheck();
		acc = accumArrayResult(acc, PointerGetDatum(build_regexp_split_result(state)), false,
							   type_oid::text, CurrentMemoryContext);
	}
	VQ_RETURN_DATUM(makeArrayResult(acc, CurrentMemoryContext));
}

Datum
regexp_split_to_array_no_flags(VQ_FUNCTION_ARGS)
{
	return regexp_split_to_array(fcinfo);
}

char *
regexp_fixed_prefix(text *pattern, bool case_insensitive, Oid collation, bool *exact)
{
	*exact = false;

	RegexHandle *re = RE_compile_and_cache(pattern, REG_ADVANCED | (case_insensitive ? REG_ICASE : 0),
										   collation);
	vq_regex_char *prefix = nullptr;
	size_t		len = 0;
	int			rc = vq_regprefix(re, &prefix, &len);

	if (rc == REG_NOMATCH)
		return nullptr;
	if (rc == REG_PREFIX_EXACT)
		*exact = true;
	else if (rc != REG_PREFIX_ONLY)
		raise_regex_error(rc, re, "regular expression failed");

	char	   *result = static_cast<char *>(palloc(static_cast<size_t>(vq_database_encoding_max_length()) * len + 1));

	(void) vq_wchar2mb_with_len(prefix, result, static_cast<int>(len));
	free(prefix);
	return result;
}
