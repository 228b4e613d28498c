/*
 * json.cpp
 *	  The json type and the one JSON reader of the server: a hand-written
 *	  tokenizer over a byte range, a recursive-descent parser driving a
 *	  table of optional callbacks, the error reports with their context
 *	  line, and the type's input, output, receive and send routines.
 *
 * A json value is the document's text exactly as given (whitespace, key
 * order and duplicate keys kept), checked on input; nothing parsed is
 * stored, every reader re-reads the text.
 */
#include "vortaq.h"

#include <cstdarg>
#include <cstring>

#include "access/htup.h"
#include "access/transam.h"
#include "access/tupdesc.h"
#include "catalog/vq_cast.h"
#include "catalog/vq_type_oids.h"
#include "executor/executor.h"
#include "fmgr.h"
#include "libwq/message_format.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/array.h"
#include "utils/json.h"
#include "utils/lsyscache.h"
#include "utils/palloc.h"
#include "utils/syscache.h"
#include "vq_varlena.h"

// With no callback set, the parser skips every notification, so a parse with this table checks
// syntax and builds nothing.
const JsonParseCallbacks json_validation_callbacks = {};

namespace
{

/* What the parser expected where it failed; each has its own detail. */
enum JsonExpectation
{
	JEX_VALUE,
	JEX_STRING,
	JEX_ARRAY_NEXT,
	// Applies right after '{', where '}' is still allowed. After a comma the parser asks for
	// JEX_STRING instead, so {"a":1,} reports that a string was expected.
	JEX_OBJECT_FIRST,
	JEX_OBJECT_COLON,
	JEX_OBJECT_NEXT,
	JEX_END
};

/* A palloc'd string formatted like printf. */
char *
json_format(const char *fmt, ...) vq_attribute_printf(1, 2);

// Formats straight into a growing StringInfo, so no message length has to be guessed. The result
// is palloc'd in the current memory context.
char *
json_format(const char *fmt, ...)
{
	StringInfoData buf;

	initStringInfo(&buf);
	for (;;)
	{
		va_list		args;

		// The argument list is started anew on each pass, because a formatting attempt uses it up
		// and it cannot be read again.
		va_start(args, fmt);
		bool		done = appendStringInfoVA(&buf, fmt, args);

		va_end(args);
		if (done)
			return buf.data;
		// Asks for room for as many bytes again as the buffer holds now, so repeated failures grow
		// it quickly and the loop ends after a few tries.
		enlargeStringInfo(&buf, buf.capacity);
	}
}

const char *
doc_end(const JsonLexContext *lex)
{
	return lex->doc_start + lex->doc_length;
}

/* Length of the character at p, never past the end of the document. */
int
char_length_at(const JsonLexContext *lex, const char *p)
{
	int			len = (static_cast<unsigned char>(*p) & 0x80) ? vq_mblen(p) : 1;
	// A multibyte character may be cut off by the end of the document. If its first byte announces
	// three bytes but two are left, the result is 2, so callers never step or print beyond the
	// document.
	int			left = static_cast<int>(doc_end(lex) - p);

	if (len < 1)
		len = 1;
	return len > left ? left : len;
}

/*
 * The context line of an error: the text of the current line up to the end
 * of the current token, at most the last 49 bytes of it, with "..." where
 * text is left out.
 */
char *
json_error_context(const JsonLexContext *lex)
{
	// The scanner sets token_end before it reports an error, and the context stops there. Moving
	// token_end after the report would show the wrong piece of text.
	const char *context_end = lex->token_end;
	const char *line_start = lex->doc_start;
	const char *pos = lex->doc_start;
	int			line_number = 1;

	/* Count every line that ends before the context end. */
	for (const char *p = lex->doc_start; p < context_end; p++)
		if (*p == '\n')
		{
			line_number++;
			line_start = p + 1;
		}

	/* From the line's start, step characters until fewer than 50 bytes remain. */
	pos = line_start;
	// Steps by whole characters so that the excerpt never starts in the middle of a multibyte
	// character.
	while (context_end - pos >= 50)
		pos += char_length_at(lex, pos);
	// The mark "..." takes three bytes itself, so leaving out three or fewer gains nothing and the
	// whole line is shown. A 52-byte line is thus printed in full, while a 60-byte ASCII line
	// loses its first 11 bytes.
	if (pos - line_start <= 3)
		pos = line_start;

	const char *prefix = (pos > line_start) ? "..." : "";
	const char *suffix = "...";

	// The trailing mark is dropped when nothing on this line follows the token: at the end of the
	// input, the end of the document or a line break.
	if (lex->token_kind == JTK_END || context_end >= doc_end(lex) ||
		*context_end == '\n' || *context_end == '\r')
		suffix = "";

	return json_format("JSON data, line %d: %s%.*s%s", line_number, prefix,
					static_cast<int>(context_end - pos), pos, suffix);
}

/* Raises the json input error with the given detail and the context line. */
void
json_raise(const JsonLexContext *lex, const char *detail)
{
	// The context line is built before ereport, which at ERROR level does not return to the
	// caller. The return statements after such reports therefore just make the control flow plain.
	char	   *context = json_error_context(lex);

	ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
					errmsg("invalid input syntax for type json"),
					errdetail("%s", detail),
					errcontext("%s", context)));
}

/* The bytes of the current token as a NUL-terminated string. */
char *
current_token_text(const JsonLexContext *lex)
{
	// At the end of the input json_next_token leaves token_begin null, so there are no bytes to
	// copy.
	if (lex->token_begin == nullptr)
		return pstrdup("");
	return pnstrdup(lex->token_begin, lex->token_end - lex->token_begin);
}

void
json_report_invalid_token(const JsonLexContext *lex)
{
	json_raise(lex, json_format("Token \"%s\" is invalid.", current_token_text(lex)));
}

// Turns the parser's expectation into the detail text, quoting the current token as it stands in
// the document. A string token is therefore shown with its own quotes and escapes.
void
json_report_parse_error(const JsonLexContext *lex, JsonExpectation expectation)
{
	// At the end of the input there is no token to quote, so the expectation is ignored and one
	// message serves all cases.
	if (lex->token_kind == JTK_END)
	{
		json_raise(lex, "The input string ended unexpectedly.");
		return;
	}

	char	   *token = current_token_text(lex);
	const char *detail = nullptr;

	switch (expectation)
	{
		case JEX_VALUE:
			detail = json_format("Expected JSON value, but found \"%s\".", token);
			break;
		case JEX_STRING:
			detail = json_format("Expected string, but found \"%s\".", token);
			break;
		case JEX_ARRAY_NEXT:
			detail = json_format("Expected \",\" or \"]\", but found \"%s\".", token);
			break;
		case JEX_OBJECT_FIRST:
			detail = json_format("Expected string or \"}\", but found \"%s\".", token);
			break;
		case JEX_OBJECT_COLON:
			detail = json_format("Expected \":\", but found \"%s\".", token);
			break;
		case JEX_OBJECT_NEXT:
			detail = json_format("Expected \",\" or \"}\", but found \"%s\".", token);
			break;
		case JEX_END:
			detail = json_format("Expected end of input, but found \"%s\".", token);
			break;
	}
	json_raise(lex, detail);
}

// Bytes with the high bit set count as word bytes, so a multibyte character stays whole within one
// token and is quoted whole in the error message.
bool
is_word_byte(unsigned char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
		c == '_' || (c & 0x80) != 0;
}

bool
is_digit(char c)
{
	return c >= '0' && c <= '9';
}

/* Steps *pos over the digits there; false when there are none. */
bool
take_digits(const JsonLexContext *lex, int *pos)
{
	int			from = *pos;

	while (*pos < lex->doc_length && is_digit(lex->doc_start[*pos]))
		(*pos)++;
	return *pos > from;
}

/*
 * Scans a number from start (after any leading minus).  With error_out and
 * length_out given it only stores whether the number is bad and the
 * position reached, relative to the document's start; otherwise it ends
 * the current token there and reports a bad number as an invalid token.
 */
void
json_scan_number(JsonLexContext *lex, const char *start, bool *error_out, int *length_out)
{
	// Positions are offsets from the document's start, not from the number's, so that the bounds
	// tests can use doc_length directly. For the number in [-12] the minus is at offset 1 and
	// scanning starts at 2.
	int			len = static_cast<int>(start - lex->doc_start);
	const char *s = lex->doc_start;
	bool		bad = false;

	/* integer part: one 0, or 1-9 followed by digits */
	if (len < lex->doc_length && s[len] == '0')
		len++;
	else if (len < lex->doc_length && s[len] >= '1' && s[len] <= '9')
		take_digits(lex, &len);
	else
		bad = true;

	/* fraction */
	if (len < lex->doc_length && s[len] == '.')
	{
		// A point needs at least one digit after it, so "1." is bad. Scanning still goes on after
		// a fault, so that the error quotes the complete token.
		len++;
		if (!take_digits(lex, &len))
			bad = true;
	}

	/* exponent */
	if (len < lex->doc_length && (s[len] == 'e' || s[len] == 'E'))
	{
		// The sign is optional but a digit is not: "1e5" and "1E+5" pass, "1e" and "1e+" are bad.
		len++;
		if (len < lex->doc_length && (s[len] == '+' || s[len] == '-'))
			len++;
		if (!take_digits(lex, &len))
			bad = true;
	}

	/* word bytes glued to the number make it one bad token */
	for (; len < lex->doc_length && is_word_byte(static_cast<unsigned char>(s[len])); len++)
		bad = true;

	// In this mode the context is left untouched, which lets IsValidJsonNumber work on a temporary
	// one.
	if (error_out != nullptr)
	{
		*error_out = bad;
		*length_out = len;
		return;
	}

	// The old end is saved before it is overwritten. Swapping these two lines would lose the
	// position where the preceding token stopped.
	lex->previous_token_end = lex->token_end;
	lex->token_end = s + len;
	if (bad)
		json_report_invalid_token(lex);
}

/* Value of a hexadecimal digit, or -1. */
int
hex_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

void
report_unpaired_surrogate(const JsonLexContext *lex)
{
	json_raise(lex, "Unicode low surrogate must follow a high surrogate.");
}

/* Appends code point cp to the de-escaped value in the database encoding. */
void
append_code_point(JsonLexContext *lex, vq_wchar cp)
{
	// The de-escaped value is later copied as a NUL-terminated string, so a real zero byte would
	// cut it short. The six characters of the escape are kept instead.
	if (cp == 0)
		appendStringInfoString(lex->unescaped, "\\u0000");
	else if (GetDatabaseEncoding() == VQ_UTF8)
	{
		unsigned char utf8[8];

		// The encoded length is read back from the first UTF-8 byte. The buffer has room to spare,
		// as a code point takes at most four bytes.
		unicode_to_utf8(cp, utf8);
		appendBinaryStringInfo(lex->unescaped, reinterpret_cast<char *>(utf8),
							   vq_utf_mblen(utf8));
	}
	else if (cp <= 0x7F)
		appendStringInfoChar(lex->unescaped, static_cast<char>(cp));
	else
		json_raise(lex, "Unicode escape values cannot be used for code point values above 007F "
				   "when the server encoding is not UTF8.");
}

/*
 * Reads the string token whose opening quote is at token_begin, de-escaping
 * it into the unescaped buffer when the context has one.
 */
void
json_lex_string(JsonLexContext *lex)
{
	const char *end = doc_end(lex);
	const char *p = lex->token_begin + 1;
	// Without a buffer the string is still checked for control characters, bad escapes and
	// hexadecimal digits. Surrogate pairing and the limits of the database encoding are checked
	// just when de-escaping.
	bool		de_escape = lex->unescaped != nullptr;
	vq_wchar	high_bits = 0;
	bool		high_pending = false;

	// The buffer is shared by all strings of the document, so the value of the previous string is
	// gone from here on. Whoever needs it must have copied it, as json_take_token does.
	if (de_escape)
		resetStringInfo(lex->unescaped);

	// Each branch leaves p on the last byte it used, and the loop's own increment moves on to the
	// next one.
	for (;; p++)
	{
		if (p >= end)
		{
			lex->token_end = end;
			json_report_invalid_token(lex);
			return;
		}

		unsigned char c = static_cast<unsigned char>(*p);

		if (c == '"')
			break;
		if (c < 0x20)
		{
			// The token ends before the control character, so the raw byte stays out of the
			// context line. The detail gives it as hexadecimal, for instance 0x0a for a line feed
			// inside a string.
			lex->token_end = p;
			json_raise(lex, json_format("Character with value 0x%02x must be escaped.", c));
			return;
		}
		if (c != '\\')
		{
			if (de_escape)
			{
				// A high surrogate is half a character. An ordinary character after it means the
				// other half never came.
				if (high_pending)
					report_unpaired_surrogate(lex);
				appendStringInfoChar(lex->unescaped, static_cast<char>(c));
			}
			continue;
		}

		/* an escape */
		p++;
		if (p >= end)
		{
			lex->token_end = end;
			json_report_invalid_token(lex);
			return;
		}
		if (*p == 'u')
		{
			vq_wchar	unit = 0;

			for (int i = 1; i <= 4; i++)
			{
				if (p + i >= end)
				{
					lex->token_end = end;
					json_report_invalid_token(lex);
					return;
				}

				int			digit = hex_value(p[i]);

				if (digit < 0)
				{
					// The token is stretched over the whole offending character, so that the
					// context shows it without cutting a multibyte character.
					lex->token_end = p + i + char_length_at(lex, p + i);
					json_raise(lex, "\"\\u\" must be followed by four hexadecimal digits.");
					return;
				}
				unit = (unit << 4) | static_cast<vq_wchar>(digit);
			}
			// Leaves p on the fourth digit, and the loop's increment then steps past the escape.
			p += 4;
			if (!de_escape)
				continue;

			if (unit >= 0xD800 && unit <= 0xDBFF)
			{
				if (high_pending)
					json_raise(lex, "Unicode high surrogate must not follow a high surrogate.");
				high_bits = (unit & 0x3FF) << 10;
				high_pending = true;
				continue;
			}
			if (unit >= 0xDC00 && unit <= 0xDFFF)
			{
				if (!high_pending)
					report_unpaired_surrogate(lex);
				// Joins the two halves into one code point. Continuing the example, 0x10000 +
				// 0xF400 + 0x200 gives 0x1F600.
				unit = 0x10000 + high_bits + (unit & 0x3FF);
				high_pending = false;
			}
			else if (high_pending)
				report_unpaired_surrogate(lex);
			append_code_point(lex, unit);
			continue;
		}

		// A simple escape such as \n breaks a surrogate pair just as an ordinary character does.
		if (de_escape && high_pending)
			report_unpaired_surrogate(lex);

		// Holds the single byte that the two-character escape stands for. It is written after the
		// switch, so that an unknown escape is reported whether or not the string is being
		// de-escaped.
		char		append = 0;

		switch (*p)
		{
			case '"':
			case '\\':
			case '/':
				append = *p;
				break;
			case 'b':
				append = '\b';
				break;
			case 'f':
				append = '\f';
				break;
			case 'n':
				append = '\n';
				break;
			case 'r':
				append = '\r';
				break;
			case 't':
				append = '\t';
				break;
			default:
				{
					int			len = char_length_at(lex, p);

					lex->token_end = p + len;
					json_raise(lex, json_format("Escape sequence \"\\%.*s\" is invalid.", len, p));
					return;
				}
		}
		if (de_escape)
			appendStringInfoChar(lex->unescaped, append);
	}

	// The string may also end while a high surrogate still waits for its partner.
	if (de_escape && high_pending)
		report_unpaired_surrogate(lex);
	lex->previous_token_end = lex->token_end;
	// The loop stopped on the closing quote, so the token runs from the opening quote through the
	// closing one.
	lex->token_end = p + 1;
}

/* ---------- parser ---------- */

JsonTokenKind
json_current_token(const JsonLexContext *lex)
{
	return lex->token_kind;
}

/*
 * Takes the current token when it has the given kind, storing a copy of its
 * text in text_out when asked (a string's de-escaped value, null when the
 * context does not de-escape; other tokens' raw bytes), and reads the next.
 */
bool
json_take_token(JsonLexContext *lex, JsonTokenKind kind, char **text_out)
{
	if (lex->token_kind != kind)
		return false;
	// The copy has to be made before the next token is read: that call moves the token bounds, and
	// a following string overwrites the de-escaped buffer.
	if (text_out != nullptr)
	{
		if (kind == JTK_STRING)
			*text_out = lex->unescaped != nullptr ? pstrdup(lex->unescaped->data) : nullptr;
		else
			*text_out = pnstrdup(lex->token_begin, lex->token_end - lex->token_begin);
	}
	json_next_token(lex);
	return true;
}

// Takes a token that the grammar requires and whose text nobody needs, such as a colon or a
// closing bracket. Any other token raises an error.
void
json_expect_token(JsonLexContext *lex, JsonExpectation expectation, JsonTokenKind kind)
{
	if (!json_take_token(lex, kind, nullptr))
		json_report_parse_error(lex, expectation);
}

// Declared ahead because values, objects and arrays call one another in a circle.
void json_read_object(JsonLexContext *lex, const JsonParseCallbacks *cb);
void json_read_array(JsonLexContext *lex, const JsonParseCallbacks *cb);

// Handles the five kinds of value without nested content. It is also where a missing value is
// caught: in [1,] the ']' arrives here and is reported as found in place of a value.
void
json_read_scalar(JsonLexContext *lex, const JsonParseCallbacks *cb)
{
	JsonTokenKind kind = json_current_token(lex);
	char	   *text = nullptr;

	switch (kind)
	{
		case JTK_STRING:
		case JTK_NUMBER:
		case JTK_TRUE:
		case JTK_FALSE:
		case JTK_NULL:
			break;
		default:
			json_report_parse_error(lex, JEX_VALUE);
			return;
	}
	// The token is consumed before the callback runs, so the callback finds the context already at
	// the following token. The kind was saved earlier for that reason. The text copy is not freed
	// here.
	json_take_token(lex, kind, cb->on_scalar != nullptr ? &text : nullptr);
	if (cb->on_scalar != nullptr)
		cb->on_scalar(cb->state, text, kind);
}

/* Reads the value that starts at the current token. */
void
json_read_value(JsonLexContext *lex, const JsonParseCallbacks *cb)
{
	switch (json_current_token(lex))
	{
		case JTK_OBJECT_BEGIN:
			json_read_object(lex, cb);
			break;
		case JTK_ARRAY_BEGIN:
			json_read_array(lex, cb);
			break;
		default:
			json_read_scalar(lex, cb);
			break;
	}
}

void
json_read_member(JsonLexContext *lex, const JsonParseCallbacks *cb)
{
	char	   *name = nullptr;
	// The name is copied just when a callback will receive it. In a context that does not
	// de-escape it stays null even then.
	bool		want_name = cb->on_member_begin != nullptr || cb->on_member_end != nullptr;

	if (!json_take_token(lex, JTK_STRING, want_name ? &name : nullptr))
		json_report_parse_error(lex, JEX_STRING);
	json_expect_token(lex, JEX_OBJECT_COLON, JTK_COLON);

	// The next token is already read, so the callback can be told about a null value before that
	// value is parsed.
	bool		is_null = json_current_token(lex) == JTK_NULL;

	if (cb->on_member_begin != nullptr)
		cb->on_member_begin(cb->state, name, is_null);
	json_read_value(lex, cb);
	if (cb->on_member_end != nullptr)
		cb->on_member_end(cb->state, name, is_null);
	// The name is freed once the member is done, so a callback that needs it for longer must keep
	// its own copy.
	if (name != nullptr)
		pfree(name);
}

void
json_read_object(JsonLexContext *lex, const JsonParseCallbacks *cb)
{
	// Each nesting level of the document uses C stack through recursion. The check turns input
	// nested too deeply into an ordinary error instead of a crash.
	check_stack_depth();
	if (cb->on_object_begin != nullptr)
		cb->on_object_begin(cb->state);
	// The depth goes up after the begin callback and down before the end callback, so both see the
	// depth of the enclosing level: 0 for the outermost object.
	lex->depth++;
	json_next_token(lex);		/* the '{' */
	switch (json_current_token(lex))
	{
		case JTK_STRING:
			json_read_member(lex, cb);
			while (json_take_token(lex, JTK_COMMA, nullptr))
				json_read_member(lex, cb);
			break;
		case JTK_OBJECT_END:
			break;
		default:
			json_report_parse_error(lex, JEX_OBJECT_FIRST);
			return;
	}
	// Covers the empty object as well as the end of the member list. In {"a":1 "b":2} the loop
	// stops at "b", which is then reported here.
	json_expect_token(lex, JEX_OBJECT_NEXT, JTK_OBJECT_END);
	lex->depth--;
	if (cb->on_object_end != nullptr)
		cb->on_object_end(cb->state);
}

// Wraps one array value in its element callbacks. As with members, the null flag comes from the
// token already read.
void
json_read_element(JsonLexContext *lex, const JsonParseCallbacks *cb)
{
	bool		is_null = json_current_token(lex) == JTK_NULL;

	if (cb->on_element_begin != nullptr)
		cb->on_element_begin(cb->state, is_null);
	json_read_value(lex, cb);
	if (cb->on_element_end != nullptr)
		cb->on_element_end(cb->state, is_null);
}

void
json_read_array(JsonLexContext *lex, const JsonParseCallbacks *cb)
{
	check_stack_depth();
	if (cb->on_array_begin != nullptr)
		cb->on_array_begin(cb->state);
	lex->depth++;
	json_next_token(lex);		/* the '[' */
	// Tested once, for the empty array. After a comma another element is mandatory, so a closing
	// bracket there is an error.
	if (json_current_token(lex) != JTK_ARRAY_END)
	{
		json_read_element(lex, cb);
		while (json_take_token(lex, JTK_COMMA, nullptr))
			json_read_element(lex, cb);
	}
	json_expect_token(lex, JEX_ARRAY_NEXT, JTK_ARRAY_END);
	lex->depth--;
	if (cb->on_array_end != nullptr)
		cb->on_array_end(cb->state);
}

/* Validates a text value holding a document; raises on bad input. */
void
validate_json_text(text *t)
{
	// The context is made without de-escaping, as nobody receives the strings and the check needs
	// no buffer for them.
	vq_parse_json(makeJsonLexContext(t, false), &json_validation_callbacks);
}

}								/* namespace */

// Builds a context that points into the given value without copying it, so the value must outlive
// the context. VARDATA and VARSIZE expect an uncompressed value with the full-length header.
JsonLexContext *
makeJsonLexContext(struct varlena *json, bool de_escape)
{
	JsonLexContext *lex = static_cast<JsonLexContext *>(palloc0(sizeof(JsonLexContext)));

	lex->doc_start = VARDATA(json);
	lex->doc_length = static_cast<int32>(VARSIZE(json) - VARHDRSZ);
	// Scanning resumes at token_end, so this places the first json_next_token call at the start of
	// the document. No token is current until then.
	lex->token_end = lex->doc_start;
	lex->depth = 0;
	if (de_escape)
		lex->unescaped = makeStringInfo();
	return lex;
}

// Reads one token from where the last one ended and records its bounds and kind. Bad input raises
// an error from here or from the string and number scanners.
void
json_next_token(JsonLexContext *lex)
{
	const char *end = doc_end(lex);
	const char *p = lex->token_end;

	while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
		p++;

	if (p >= end)
	{
		// Further calls at the end come back here and give JTK_END again.
		lex->token_begin = nullptr;
		lex->previous_token_end = lex->token_end;
		lex->token_end = end;
		lex->token_kind = JTK_END;
		return;
	}

	lex->token_begin = p;
	switch (*p)
	{
		case '{':
		case '}':
		case '[':
		case ']':
		case ',':
		case ':':
			lex->previous_token_end = lex->token_end;
			lex->token_end = p + 1;
			lex->token_kind = *p == '{' ? JTK_OBJECT_BEGIN
				: *p == '}' ? JTK_OBJECT_END
				: *p == '[' ? JTK_ARRAY_BEGIN
				: *p == ']' ? JTK_ARRAY_END
				: *p == ',' ? JTK_COMMA
				: JTK_COLON;
			return;
		case '"':
			lex->token_kind = JTK_STRING;
			json_lex_string(lex);
			return;
		case '-':
			lex->token_kind = JTK_NUMBER;
			// The scan starts after the minus, but token_begin already points at it, so the token
			// includes the sign.
			json_scan_number(lex, p + 1, nullptr, nullptr);
			return;
		default:
			break;
	}
	if (is_digit(*p))
	{
		lex->token_kind = JTK_NUMBER;
		json_scan_number(lex, p, nullptr, nullptr);
		return;
	}

	/* a word, or one byte that starts no token */
	const char *q = p;

	// Takes the longest run of word bytes before comparing, so "truex" is one invalid token and
	// not true followed by x.
	while (q < end && is_word_byte(static_cast<unsigned char>(*q)))
		q++;
	lex->previous_token_end = lex->token_end;
	// No word byte was found, for instance at '+' or a single quote. The token is made one byte
	// long so that the error has something to quote.
	if (q == p)
	{
		lex->token_end = p + 1;
		lex->token_kind = JTK_INVALID;
		json_report_invalid_token(lex);
		return;
	}
	lex->token_end = q;

	size_t		len = static_cast<size_t>(q - p);

	// The length is tested first, so memcmp never reads past the word. The match is exact in case:
	// "True" and "NULL" are invalid.
	if (len == 4 && memcmp(p, "true", 4) == 0)
		lex->token_kind = JTK_TRUE;
	else if (len == 4 && memcmp(p, "null", 4) == 0)
		lex->token_kind = JTK_NULL;
	else if (len == 5 && memcmp(p, "false", 5) == 0)
		lex->token_kind = JTK_FALSE;
	else
	{
		lex->token_kind = JTK_INVALID;
		json_report_invalid_token(lex);
	}
}

// Accepts exactly one value with nothing but whitespace around it. For "1 2" the value 1 is read
// and "2" is reported where the end was expected. An empty document fails in json_read_value,
// since no value starts there.
void
vq_parse_json(JsonLexContext *lex, const JsonParseCallbacks *callbacks)
{
	json_next_token(lex);
	json_read_value(lex, callbacks);
	if (json_current_token(lex) != JTK_END)
		json_report_parse_error(lex, JEX_END);
}

// Tells whether the bytes form one complete JSON number. The scan needs no more than the document
// bounds, so a temporary context on the stack is enough.
bool
IsValidJsonNumber(const char *str, int len)
{
	if (len <= 0)
		return false;

	JsonLexContext lex = {};
	bool		bad = false;
	int			reached = 0;

	lex.doc_start = str;
	lex.doc_length = len;
	lex.token_end = str;
	json_scan_number(&lex, *str == '-' ? str + 1 : str, &bad, &reached);
	// The scan may stop early without an error, so the position counts too: "1 " stops at 1 of 2
	// bytes and is refused. "01" fails as bad, because the 1 is glued to a complete 0.
	return !bad && reached == len;
}

/* ---------- the type's I/O routines ---------- */

Datum
json_in(VQ_FUNCTION_ARGS)
{
	text	   *result = cstring_to_text(VQ_GETARG_CSTRING(0));

	validate_json_text(result);
	VQ_RETURN_TEXT_P(result);
}

Datum
json_out(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(text_to_cstring(VQ_GETARG_TEXT_PP(0)));
}

Datum
json_recv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	int			nbytes;
	char	   *str = wq_getmsgtext(buf, buf->content_length - buf->cursor, &nbytes);
	text	   *result = cstring_to_text_with_len(str, nbytes);

	// The bytes were copied into result above, so the message string can go before validation.
	pfree(str);
	validate_json_text(result);
	VQ_RETURN_TEXT_P(result);
}

Datum
json_send(VQ_FUNCTION_ARGS)
{
	text	   *t = VQ_GETARG_TEXT_PP(0);
	StringInfoData buf;

	wq_begintypsend(&buf);
	// The _ANY macros accept both short and full headers, which suits an argument fetched in
	// packed form.
	wq_sendtext(&buf, VARDATA_ANY(t), static_cast<int>(VARSIZE_ANY_EXHDR(t)));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

/* ---------- JSON output ---------- */

void
escape_json(StringInfo buf, const char *str)
{
	appendStringInfoChar(buf, '"');
	for (const char *p = str; *p != '\0'; p++)
	{
		// Taken as unsigned so that bytes of multibyte characters do not compare below 0x20. They
		// are copied unchanged.
		unsigned char c = static_cast<unsigned char>(*p);

		switch (c)
		{
			case '\b':
				appendStringInfoString(buf, "\\b");
				break;
			case '\f':
				appendStringInfoString(buf, "\\f");
				break;
			case '\n':
				appendStringInfoString(buf, "\\n");
				break;
			case '\r':
				appendStringInfoString(buf, "\\r");
				break;
			case '\t':
				appendStringInfoString(buf, "\\t");
				break;
			case '"':
				appendStringInfoString(buf, "\\\"");
				break;
			case '\\':
				appendStringInfoString(buf, "\\\\");
				break;
			default:
				if (c < 0x20)
					appendStringInfo(buf, "\\u%04x", static_cast<int>(c));
				else
					appendStringInfoChar(buf, static_cast<char>(c));
				break;
		}
	}
	appendStringInfoChar(buf, '"');
}

namespace
{

/*
 * The function of the cast catalog's cast from type to json when its
 * method is a function call ('f'), or 0.
 */
Oid
json_cast_function(Oid type)
{
	HeapTuple	tuple = SearchSysCache(CastBySourceTarget, ObjectIdGetDatum(type), ObjectIdGetDatum(type_oid::json));

	if (tuple == nullptr)
		return InvalidOid;

	const FormData_vq_cast *cast = vq_row_fixed_part<FormData_vq_cast>(tuple);
	// The function's OID is copied out before the release, because cast points into the cached
	// tuple.
	const Oid	function = cast->castmethod == 'f' ? cast->castfunc : InvalidOid;

	ReleaseSysCache(tuple);
	return function;
}

}							/* namespace */

// Decides how values of a type are written and which function does it. The function starts as the
// type's output function and is replaced by the cast function for JVC_CAST. Arrays and rows are
// written without it.
void
json_value_category(Oid type, JsonValueCategory *category, Oid *function)
{
	// A domain is treated like the type beneath it, so a domain over an integer type is still
	// written as a number.
	Oid			base = getBaseType(type);
	bool		varlena;

	getTypeOutputInfo(base, function, &varlena);
	switch (base)
	{
		case type_oid::bool_:
			*category = JVC_BOOLEAN;
			return;
		case type_oid::int8:
		case type_oid::int2:
		case type_oid::int4:
		case type_oid::float4:
		case type_oid::float8:
		case type_oid::numeric:
			*category = JVC_NUMBER;
			return;
		case type_oid::json:
			*category = JVC_JSON;
			return;
		default:
			break;
	}
	if (OidIsValid(get_element_type(base)))
		*category = JVC_ARRAY;
	else if (type_is_rowtype(base))
		*category = JVC_COMPOSITE;
	else
	{
		// The cast catalog is searched just for types with OIDs from FirstNormalObjectId up. Lower
		// ones skip the lookup and are written as quoted text.
		Oid			cast = base >= FirstNormalObjectId ? json_cast_function(base) : InvalidOid;

		if (OidIsValid(cast))
		{
			*category = JVC_CAST;
			*function = cast;
		}
		else
			*category = JVC_OTHER;
	}
}

void
json_append_datum(Datum value, bool is_null, StringInfo buf, JsonValueCategory category,
				  Oid function)
{
	// Arrays and rows come back here for their elements and columns, so nested data recurses
	// through this function.
	check_stack_depth();
	if (is_null)
	{
		appendStringInfoString(buf, "null");
		return;
	}

	char	   *out;

	switch (category)
	{
		case JVC_ARRAY:
			json_append_array(value, buf, false);
			return;
		case JVC_COMPOSITE:
			json_append_row(value, buf, false);
			return;
		case JVC_BOOLEAN:
			appendStringInfoString(buf, DatumGetBool(value) ? "true" : "false");
			return;
		case JVC_NUMBER:
			out = OidOutputFunctionCall(function, value);
			// Numeric output is not always a JSON number: "NaN" fails the test and is written as a
			// quoted string, while "1.5" goes out bare.
			if (IsValidJsonNumber(out, static_cast<int>(strlen(out))))
				appendStringInfoString(buf, out);
			else
				escape_json(buf, out);
			break;
		case JVC_JSON:
			out = OidOutputFunctionCall(function, value);
			// The value is JSON already, so its text goes in unquoted. Escaping it would turn a
			// document into a string.
			appendStringInfoString(buf, out);
			break;
		case JVC_CAST:
		{
			// The result of the cast function is read as a text value and pasted in as it is.
			text	   *t = reinterpret_cast<text *>(DatumGetPointer(OidFunctionCall1(function, value)));

			out = text_to_cstring(t);
			appendStringInfoString(buf, out);
			break;
		}
		default:
			out = OidOutputFunctionCall(function, value);
			escape_json(buf, out);
			break;
	}
	pfree(out);
}

// Writes a row as an object with one member per live column. line_feeds separates the outermost
// members alone, as nested values are written by json_append_datum, which passes false.
void
json_append_row(Datum composite, StringInfo buf, bool line_feeds)
{
	HeapTupleHeader header = reinterpret_cast<HeapTupleHeader>(VQ_DETOAST_DATUM(composite));
	// The row's own header names its type and typmod. The descriptor is a private copy, which is
	// why it is freed at the end.
	TupleDesc	desc = lookup_rowtype_tupdesc_copy(header->t_choice.t_datum.datum_typeid,
												   header->t_choice.t_datum.datum_typmod);
	HeapTupleData tuple{};

	// heap_deform_tuple wants a tuple, so a temporary one is wrapped around the row's header and
	// data.
	tuple.t_len = static_cast<uint32>(HeapTupleHeaderGetDatumLength(header));
	tuple.t_data = header;

	// The extra slot keeps the request above zero bytes for a row type without columns.
	Datum	   *values = static_cast<Datum *>(palloc(sizeof(Datum) * static_cast<size_t>(desc->natts + 1)));
	bool	   *nulls = static_cast<bool *>(palloc(sizeof(bool) * static_cast<size_t>(desc->natts + 1)));

	heap_deform_tuple(&tuple, desc, values, nulls);
	appendStringInfoChar(buf, '{');

	bool		first = true;

	for (int i = 0; i < desc->natts; i++)
	{
		const AttributeRecord *att = desc->attrs[i];

		// Dropped columns still hold a place in the descriptor. This is also why the comma depends
		// on a flag and not on i: the first column may be skipped.
		if (att->attisdropped)
			continue;
		if (!first)
			appendStringInfoString(buf, line_feeds ? ",\n " : ",");
		first = false;
		escape_json(buf, att->attname);
		appendStringInfoChar(buf, ':');
		if (nulls[i])
		{
			appendStringInfoString(buf, "null");
			continue;
		}

		JsonValueCategory category;
		Oid			function;

		json_value_category(att->atttypid, &category, &function);
		json_append_datum(values[i], false, buf, category, function);
	}
	appendStringInfoChar(buf, '}');
	pfree(values);
	pfree(nulls);
	FreeTupleDesc(desc);
}

namespace
{

// The state shared by the recursion over dimensions. The elements lie in one flat list, and the
// element category and function are looked up once for the whole array.
struct ArrayWriter
{
	StringInfo	buf;
	int			ndims;
	const int  *dims;
	const Datum *values;
	const bool *nulls;
	int			next;			/* running element counter */
	JsonValueCategory category;
	Oid			function;
};

// Writes one bracketed list for the given dimension. The innermost level takes elements from the
// flat list and outer levels recurse. With dims 2 and 2 and the values 1 to 4, the output is
// [[1,2],[3,4]].
void
json_append_array_dimension(ArrayWriter *w, int dim, bool line_feeds)
{
	appendStringInfoChar(w->buf, '[');
	for (int i = 1; i <= w->dims[dim]; i++)
	{
		if (i > 1)
			appendStringInfoString(w->buf, line_feeds ? ",\n " : ",");
		if (dim + 1 == w->ndims)
		{
			json_append_datum(w->values[w->next], w->nulls[w->next], w->buf, w->category,
							  w->function);
			// The counter is shared and never reset, so each inner list goes on where the last one
			// stopped. In the example the second list starts at index 2.
			w->next++;
		}
		else
			json_append_array_dimension(w, dim + 1, false);
	}
	appendStringInfoChar(w->buf, ']');
}

}							/* namespace */

void
json_append_array(Datum array_datum, StringInfo buf, bool line_feeds)
{
	ArrayHeader *array = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(array_datum));
	int			ndims = array->dim_count;
	int			nitems = ArrayGetNItems(ndims, ARR_DIMS(array));

	// An array without elements has no dimension to walk, so it is written directly and the
	// element lookups are skipped.
	if (nitems <= 0)
	{
		appendStringInfoString(buf, "[]");
		return;
	}

	int16		typlen;
	bool		typbyval;
	char		typalign;
	Datum	   *values;
	bool	   *nulls;
	int			n;
	ArrayWriter w{};

	get_typlenbyvalalign(array->element_oid, &typlen, &typbyval, &typalign);
	json_value_category(array->element_oid, &w.category, &w.function);
	// Flattens the array with the last subscript changing fastest, the order in which the
	// recursion consumes it. Null elements are marked in nulls.
	deconstruct_array(array, array->element_oid, typlen, typbyval, typalign, &values, &nulls, &n);
	w.buf = buf;
	w.ndims = ndims;
	w.dims = ARR_DIMS(array);
	w.values = values;
	w.nulls = nulls;
	json_append_array_dimension(&w, 0, line_feeds);
	pfree(values);
	pfree(nulls);
}

namespace
{

text *
buffer_text(StringInfo buf)
{
	return cstring_to_text_with_len(buf->data, buf->content_length);
}

/* The state's text followed by suffix as a new json value; the state is not changed. */
text *
json_buffer_with_suffix(StringInfo state, const char *suffix)
{
	size_t		slen = strlen(suffix);
	size_t		total = static_cast<size_t>(state->content_length) + slen;
	text	   *result = static_cast<text *>(palloc(VARHDRSZ + total));

	// The length lives in the header, so the result needs no terminating NUL.
	SET_VARSIZE(result, VARHDRSZ + total);
	memcpy(VARDATA(result), state->data, static_cast<size_t>(state->content_length));
	memcpy(VARDATA(result) + state->content_length, suffix, slen);
	return result;
}

}							/* namespace */

Datum
array_to_json(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	initStringInfo(&buf);
	json_append_array(VQ_GETARG_DATUM(0), &buf, false);
	VQ_RETURN_TEXT_P(buffer_text(&buf));
}

Datum
array_to_json_pretty(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	initStringInfo(&buf);
	json_append_array(VQ_GETARG_DATUM(0), &buf, VQ_GETARG_BOOL(1));
	VQ_RETURN_TEXT_P(buffer_text(&buf));
}

Datum
row_to_json(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	initStringInfo(&buf);
	json_append_row(VQ_GETARG_DATUM(0), &buf, false);
	VQ_RETURN_TEXT_P(buffer_text(&buf));
}

Datum
row_to_json_pretty(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	initStringInfo(&buf);
	json_append_row(VQ_GETARG_DATUM(0), &buf, VQ_GETARG_BOOL(1));
	VQ_RETURN_TEXT_P(buffer_text(&buf));
}

namespace
{

Oid
argument_type(FunctionCallFrame *fcinfo, int argnum)
{
	// The argument type is taken from the call expression. The datum itself does not tell its
	// type, so without an expression there is no way to choose an output form.
	Oid			type = get_fn_expr_argtype(fcinfo->flinfo, argnum);

	if (!OidIsValid(type))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("could not determine input data type")));
	return type;
}

}							/* namespace */

Datum
to_json(VQ_FUNCTION_ARGS)
{
	JsonValueCategory category;
	Oid			function;
	StringInfoData buf;

	json_value_category(argument_type(fcinfo, 0), &category, &function);
	initStringInfo(&buf);
	json_append_datum(VQ_GETARG_DATUM(0), false, &buf, category, function);
	VQ_RETURN_TEXT_P(buffer_text(&buf));
}

Datum
json_agg_transfn(VQ_FUNCTION_ARGS)
{
	Oid			type = argument_type(fcinfo, 1);
	MemoryContext aggcontext;

	if (!AggCheckCallContext(fcinfo, &aggcontext))
		elog(ERROR, "json_agg_transfn called in non-aggregate context");

	StringInfo	state;
	bool		first = VQ_ARGISNULL(0);

	if (first)
	{
		// The state must survive from row to row, so it is created in the aggregate's memory
		// context. The old context is restored at once to keep other allocations out of it.
		MemoryContext old = SwitchToMemoryContext(aggcontext);

		state = makeStringInfo();
		SwitchToMemoryContext(old);
		appendStringInfoChar(state, '[');
	}
	else
	{
		state = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
		appendStringInfoString(state, ", ");
	}

	// A null input is an element too: the values 1, null and 2 build up [1, null, 2. The closing
	// bracket is left to the final function.
	if (VQ_ARGISNULL(1))
	{
		check_stack_depth();
		appendStringInfoString(state, "null");
		VQ_RETURN_POINTER(state);
	}

	JsonValueCategory category;
	Oid			function;

	json_value_category(type, &category, &function);
	// From the second element on, arrays and rows start on a new line. The ", " is already in the
	// buffer, so the line break follows the comma and space.
	if (!first && (category == JVC_ARRAY || category == JVC_COMPOSITE))
		appendStringInfoString(state, "\n ");
	json_append_datum(VQ_GETARG_DATUM(1), false, state, category, function);
	VQ_RETURN_POINTER(state);
}

Datum
json_agg_finalfn(VQ_FUNCTION_ARGS)
{
	// Without any input row no state was ever made, and the result is SQL NULL, not an empty
	// array.
	if (VQ_ARGISNULL(0))
		VQ_RETURN_NULL();
	// The bracket goes into a new value and not into the state, so the state stays open for
	// further elements.
	VQ_RETURN_TEXT_P(json_buffer_with_suffix(reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0)), "]"));
}
