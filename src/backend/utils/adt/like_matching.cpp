/*
 * like_matching.cpp
 *	  LIKE and ILIKE over text, name and bytea, and the rewrite of a pattern
 *	  written with an ESCAPE character of the user's choice.
 *
 * Inside the matcher the escape is always the backslash: "%" matches any
 * run of characters, "_" exactly one, a backslash makes the next character
 * literal.  One recursive matcher serves every encoding; its variants
 * differ only in how they step over a character of the text after a
 * wildcard and in how they compare two bytes.  Elsewhere text and pattern
 * advance byte by byte in lockstep: no server encoding uses the bytes of
 * "%", "_" or the backslash inside a multibyte character, and a literal
 * multibyte character can only match byte for byte.
 *
 * The matcher answers 1 for a match, 0 for none, and -1 when neither this
 * nor any later text position can match, which ends the callers' scans.
 */
#include "vortaq.h"

#include <ctype.h>
#include <locale.h>
#include <wctype.h>

#include "catalog/vq_builtin_oids.h"
#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "port/vq_strings.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/vq_locale.h"

namespace
{

constexpr int kLikeTrue = 1;
constexpr int kLikeFalse = 0;
constexpr int kLikeAbort = -1;

[[noreturn]] void
pattern_ends_with_escape()
{
	ereport(ERROR, (errcode(ERRCODE_INVALID_ESCAPE_SEQUENCE),
					errmsg("LIKE pattern must not end with escape character")));
	__builtin_unreachable();
}

/* Single-byte encodings and bytea: a character is a byte. */
struct ByteSteps
{
	static void next_char(const char *&t, int &tlen)
	{
		t++;
		tlen--;
	}
	unsigned char fold(unsigned char c) const { return c; }
};

/* UTF-8: a lead byte and its continuation bytes, found without a length call. */
struct Utf8Steps
{
	static void next_char(const char *&t, int &tlen)
	{
		t++;
		tlen--;
		while (tlen > 0 && (static_cast<unsigned char>(*t) & 0xC0) == 0x80)
		{
			t++;
			tlen--;
		}
	}
	unsigned char fold(unsigned char c) const { return c; }
};

/* Other multibyte encodings: the character's length from the encoding. */
struct MultibyteSteps
{
	static void next_char(const char *&t, int &tlen)
	{
		int			l = vq_mblen(t);

		t += l;
		tlen -= l;
	}
	unsigned char fold(unsigned char c) const { return c; }
};

/* Single-byte case-insensitive matching: each byte folded to lower case. */
struct FoldingByteSteps
{
	enum class How
	{
		ascii,
		locale_object,
		server
	};

	How			how;
	locale_t	loc;

	static void next_char(const char *&t, int &tlen) { ByteSteps::next_char(t, tlen); }

	unsigned char fold(unsigned char c) const
	{
		switch (how)
		{
			case How::ascii:
				return vq_ascii_tolower(c);
			case How::locale_object:
				return static_cast<unsigned char>(tolower_l(c, loc));
			case How::server:
				return vq_tolower(c);
		}
		return c;
	}
};

template <typename V>
bool
same(const V &v, char a, char b)
{
	return v.fold(static_cast<unsigned char>(a)) == v.fold(static_cast<unsigned char>(b));
}

template <typename V>
int
match_like(const char *t, int tlen, const char *p, int plen, const V &v)
{
	if (plen == 1 && *p == '%')
		return kLikeTrue;

	check_stack_depth();

	while (tlen > 0 && plen > 0)
	{
		if (*p == '\\')
		{
			p++;
			plen--;
			if (plen <= 0)
				pattern_ends_with_escape();
			if (!same(v, *p, *t))
				return kLikeFalse;
		}
		else if (*p == '%')
		{
			p++;
			plen--;
			while (plen > 0)
			{
				if (*p == '%')
				{
					p++;
					plen--;
				}
				else if (*p == '_')
				{
					if (tlen <= 0)
						return kLikeAbort;
					V::next_char(t, tlen);
					p++;
					plen--;
				}
				else
					break;
			}
			if (plen <= 0)
				return kLikeTrue;

			unsigned char first;

			if (*p == '\\')
			{
				if (plen < 2)
					pattern_ends_with_escape();
				first = v.fold(static_cast<unsigned char>(p[1]));
			}
			else
				first = v.fold(static_cast<unsigned char>(*p));

			while (tlen > 0)
			{
				if (v.fold(static_cast<unsigned char>(*t)) == first)
				{
					int			r = match_like(t, tlen, p, plen, v);

					if (r != kLikeFalse)
						return r;
				}
				V::next_char(t, tlen);
			}
			return kLikeAbort;
		}
		else if (*p == '_')
		{
			V::next_char(t, tlen);
			p++;
			plen--;
			continue;
		}
		else if (!same(v, *p, *t))
			return kLikeFalse;

		t++;
		tlen--;
		p++;
		plen--;
	}

	if (tlen > 0)
		return kLikeFalse;
	while (plen > 0 && *p == '%')
	{
		p++;
		plen--;
	}
	return plen <= 0 ? kLikeTrue : kLikeAbort;
}

/* The case-sensitive matcher that the database encoding needs. */
int
match_by_encoding(const char *t, int tlen, const char *p, int plen)
{
	if (vq_database_encoding_max_length() == 1)
		return match_like(t, tlen, p, plen, ByteSteps{});
	if (GetDatabaseEncoding() == VQ_UTF8)
		return match_like(t, tlen, p, plen, Utf8Steps{});
	return match_like(t, tlen, p, plen, MultibyteSteps{});
}

int
match_texts(const text *t, const text *p)
{
	return match_by_encoding(VARDATA_ANY(t), static_cast<int>(VARSIZE_ANY_EXHDR(t)),
							 VARDATA_ANY(p), static_cast<int>(VARSIZE_ANY_EXHDR(p)));
}

int
match_name(Name n, const text *p)
{
	const char *s = NameStr(*n);

	return match_by_encoding(s, static_cast<int>(strlen(s)), VARDATA_ANY(p),
							 static_cast<int>(VARSIZE_ANY_EXHDR(p)));
}

int
match_bytes(const bytea *t, const bytea *p)
{
	return match_like(VARDATA_ANY(t), static_cast<int>(VARSIZE_ANY_EXHDR(t)), VARDATA_ANY(p),
					  static_cast<int>(VARSIZE_ANY_EXHDR(p)), ByteSteps{});
}

/* How single-byte ILIKE folds a byte under the collation. */
FoldingByteSteps
folding_for(Oid collation)
{
	if (lc_ctype_is_c(collation))
		return {FoldingByteSteps::How::ascii, nullptr};
	if (collation != collation_oid::default_)
	{
		if (!OidIsValid(collation))
			ereport(ERROR, (errcode(ERRCODE_INDETERMINATE_COLLATION),
							errmsg("could not determine which collation to use for ILIKE"),
							errhint("Use the COLLATE clause to set the collation explicitly.")));
		return {FoldingByteSteps::How::locale_object, vq_newlocale_from_collation(collation)};
	}
	return {FoldingByteSteps::How::server, nullptr};
}

/*
 * Case-insensitive matching: byte by byte folded in single-byte
 * encodings, otherwise over both strings lower-cased whole.
 */
int
match_case_insensitive(text *t, text *p, Oid collation)
{
	if (vq_database_encoding_max_length() < 2)
		return match_like(VARDATA_ANY(t), static_cast<int>(VARSIZE_ANY_EXHDR(t)), VARDATA_ANY(p),
						  static_cast<int>(VARSIZE_ANY_EXHDR(p)), folding_for(collation));

	text	   *lp = reinterpret_cast<text *>(
		DatumGetPointer(DirectFunctionCall1Coll(lower, collation, PointerGetDatum(p))));
	text	   *lt = reinterpret_cast<text *>(
		DatumGetPointer(DirectFunctionCall1Coll(lower, collation, PointerGetDatum(t))));
	const char *s = VARDATA_ANY(lt);
	int			slen = static_cast<int>(VARSIZE_ANY_EXHDR(lt));
	const char *q = VARDATA_ANY(lp);
	int			qlen = static_cast<int>(VARSIZE_ANY_EXHDR(lp));

	if (GetDatabaseEncoding() == VQ_UTF8)
		return match_like(s, slen, q, qlen, Utf8Steps{});
	return match_like(s, slen, q, qlen, MultibyteSteps{});
}

/* The length of the character at s: always 1 in the byte form. */
int
char_length(const char *s, bool multibyte)
{
	return multibyte ? vq_mblen(s) : 1;
}

/*
 * The pattern with the escape character e rewritten into backslash form.
 * The byte form (multibyte false) treats every byte as a character.
 */
varlena *
rewrite_escape(const varlena *pat, const varlena *esc, bool multibyte)
{
	const char *p = VARDATA_ANY(pat);
	int			plen = static_cast<int>(VARSIZE_ANY_EXHDR(pat));
	const char *e = VARDATA_ANY(esc);
	int			elen = static_cast<int>(VARSIZE_ANY_EXHDR(esc));
	varlena    *result = static_cast<varlena *>(palloc(static_cast<Size>(plen) * 2 + VARHDRSZ));
	char	   *r = VARDATA(result);

	if (elen == 0)
	{
		/* No escape: every backslash is doubled so that none escapes. */
		for (int i = 0; i < plen; i++)
		{
			if (p[i] == '\\')
				*r++ = '\\';
			*r++ = p[i];
		}
	}
	else
	{
		if (char_length(e, multibyte) != elen)
			ereport(ERROR, (errcode(ERRCODE_INVALID_ESCAPE_SEQUENCE),
							errmsg("invalid escape string"),
							errhint("Escape string must be empty or one character.")));

		if (elen == 1 && *e == '\\')
		{
			/* The matcher's own escape: the pattern as it is. */
			Size		size = VARSIZE_ANY(pat);

			pfree(result);
			result = static_cast<varlena *>(palloc(size));
			memcpy(result, pat, size);
			return result;
		}

		bool		after_escape = false;

		while (plen > 0)
		{
			int			clen = char_length(p, multibyte);

			if (!after_escape && clen == elen && memcmp(p, e, static_cast<size_t>(elen)) == 0)
			{
				*r++ = '\\';
				after_escape = true;
			}
			else if (*p == '\\')
			{
				*r++ = '\\';
				if (!after_escape)
					*r++ = '\\';
				after_escape = false;
			}
			else
			{
				memcpy(r, p, static_cast<size_t>(clen));
				r += clen;
				after_escape = false;
			}
			p += clen;
			plen -= clen;
		}
	}
	SET_VARSIZE(result, r - reinterpret_cast<char *>(result));
	return result;
}

}							/* namespace */

Datum
textlike(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(match_texts(VQ_GETARG_TEXT_PP(0), VQ_GETARG_TEXT_PP(1)) == kLikeTrue);
}

Datum
textnlike(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(match_texts(VQ_GETARG_TEXT_PP(0), VQ_GETARG_TEXT_PP(1)) != kLikeTrue);
}

Datum
namelike(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(match_name(VQ_GETARG_NAME(0), VQ_GETARG_TEXT_PP(1)) == kLikeTrue);
}

Datum
namenlike(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(match_name(VQ_GETARG_NAME(0), VQ_GETARG_TEXT_PP(1)) != kLikeTrue);
}

Datum
bytealike(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(match_bytes(VQ_GETARG_BYTEA_PP(0), VQ_GETARG_BYTEA_PP(1)) == kLikeTrue);
}

Datum
byteanlike(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(match_bytes(VQ_GETARG_BYTEA_PP(0), VQ_GETARG_BYTEA_PP(1)) != kLikeTrue);
}

Datum
texticlike(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(match_case_insensitive(VQ_GETARG_TEXT_PP(0), VQ_GETARG_TEXT_PP(1),
										  VQ_GET_COLLATION()) == kLikeTrue);
}

Datum
texticnlike(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(match_case_insensitive(VQ_GETARG_TEXT_PP(0), VQ_GETARG_TEXT_PP(1),
										  VQ_GET_COLLATION()) != kLikeTrue);
}

/* The name as text, matched case-insensitively. */
static int
match_name_case_insensitive(FunctionCallFrame *fcinfo)
{
	text	   *s = reinterpret_cast<text *>(
		DatumGetPointer(DirectFunctionCall1(name_text, VQ_GETARG_DATUM(0))));

	return match_case_insensitive(s, VQ_GETARG_TEXT_PP(1), VQ_GET_COLLATION());
}

Datum
nameiclike(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(match_name_case_insensitive(fcinfo) == kLikeTrue);
}

Datum
nameicnlike(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(match_name_case_insensitive(fcinfo) != kLikeTrue);
}

Datum
like_escape(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(rewrite_escape(VQ_GETARG_TEXT_PP(0), VQ_GETARG_TEXT_PP(1),
									vq_database_encoding_max_length() > 1));
}

Datum
like_escape_bytea(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BYTEA_P(rewrite_escape(VQ_GETARG_BYTEA_PP(0), VQ_GETARG_BYTEA_PP(1), false));
}
