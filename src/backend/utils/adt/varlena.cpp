/*
 * varlena.cpp
 *	  Text values: the constructors and converters between NUL-terminated
 *	  strings and text that the whole server uses, and the splitting of
 *	  identifier lists for the list-valued settings.
 *
 * Every text value built here has the plain 4-byte header and no
 * terminator; the readers take every header form, expanding compressed and
 * out-of-line values first (the packed fetch leaves short headers alone).
 */
#include "vortaq.h"

#include "access/tuptoaster.h"
#include "fmgr.h"
#include "nodes/vq_list.h"
#include "parser/scansup.h"
#include "port/vq_strings.h"
#include "utils/builtins.h"

/* ---------- constructors and converters ---------- */

text *
cstring_to_text(const char *s)
{
	return cstring_to_text_with_len(s, static_cast<int>(strlen(s)));
}

text *
cstring_to_text_with_len(const char *s, int len)
{
	text	   *result = static_cast<text *>(palloc(len + kVarHdrSz));

	SET_VARSIZE(result, len + kVarHdrSz);
	memcpy(VARDATA(result), s, len);
	return result;
}

/* The packed form of a text that a caller passed as const: never written to. */
static text *
text_packed(const text *t)
{
	return static_cast<text *>(vq_detoast_datum_packed(const_cast<text *>(t)));
}

char *
text_to_cstring(const text *t)
{
	text	   *tunpacked = text_packed(t);
	Size		len = VARSIZE_ANY_EXHDR(tunpacked);
	char	   *result = static_cast<char *>(palloc(len + 1));

	memcpy(result, VARDATA_ANY(tunpacked), len);
	result[len] = '\0';
	if (tunpacked != t)
		pfree(tunpacked);
	return result;
}

int
text_clip_len(const char *s, int len, int limit)
{
	/*
	 * The database encoding is single-byte until the encoding tables exist,
	 * so no character spans a byte boundary.
	 */
	(void) s;
	return len < limit ? len : limit;
}

void
text_to_cstring_buffer(const text *src, char *dst, size_t dst_len)
{
	if (dst_len == 0)
		return;

	text	   *srcunpacked = text_packed(src);
	Size		src_len = VARSIZE_ANY_EXHDR(srcunpacked);

	dst_len--;
	if (src_len > dst_len)
		src_len = static_cast<Size>(text_clip_len(VARDATA_ANY(srcunpacked),
												  static_cast<int>(src_len),
												  static_cast<int>(dst_len)));
	memcpy(dst, VARDATA_ANY(srcunpacked), src_len);
	dst[src_len] = '\0';
	if (srcunpacked != src)
		pfree(srcunpacked);
}

int32
text_char_count(Datum str)
{
	/* Single-byte database encoding: characters are bytes, read from the header. */
	return static_cast<int32>(toast_raw_datum_size(str) - kVarHdrSz);
}

text *
text_concat_pair(text *t1, text *t2)
{
	int			len1 = static_cast<int>(VARSIZE_ANY_EXHDR(t1));
	int			len2 = static_cast<int>(VARSIZE_ANY_EXHDR(t2));

	if (len1 < 0)
		len1 = 0;
	if (len2 < 0)
		len2 = 0;

	text	   *result = static_cast<text *>(palloc(len1 + len2 + kVarHdrSz));

	SET_VARSIZE(result, len1 + len2 + kVarHdrSz);
	memcpy(VARDATA(result), VARDATA_ANY(t1), len1);
	memcpy(VARDATA(result) + len1, VARDATA_ANY(t2), len2);
	return result;
}

namespace
{
bool
is_list_space(char ch)
{
	return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}
}

bool
SplitIdentifierString(char *rawstring, char separator, List **namelist)
{
	char	   *nextp = rawstring;

	*namelist = nullptr;
	while (is_list_space(*nextp))
		nextp++;
	if (*nextp == '\0')
		return true;			/* an empty list */

	for (;;)
	{
		char	   *curname;
		char	   *endp;

		if (*nextp == '"')
		{
			/* Quoted: up to the closing quote; a doubled quote is one quote. */
			curname = nextp + 1;
			for (;;)
			{
				endp = strchr(nextp + 1, '"');
				if (endp == nullptr)
					return false;	/* no closing quote */
				if (endp[1] != '"')
					break;
				memmove(endp, endp + 1, strlen(endp));
				nextp = endp;
			}
			*endp = '\0';
			nextp = endp + 1;
		}
		else
		{
			curname = nextp;
			while (*nextp != '\0' && *nextp != separator && !is_list_space(*nextp))
				nextp++;
			endp = nextp;
			if (curname == nextp)
				return false;	/* an empty unquoted name */
			for (char *p = curname; p < endp; p++)
				*p = static_cast<char>(vq_ascii_tolower(static_cast<unsigned char>(*p)));
		}

		while (is_list_space(*nextp))
			nextp++;
		bool		more = false;

		if (*nextp == separator)
		{
			more = true;
			nextp++;
			while (is_list_space(*nextp))
				nextp++;
		}
		else if (*nextp != '\0')
			return false;		/* something else after a name */

		*endp = '\0';
		if (*curname == '\0')
			return false;		/* an empty quoted name */
		truncate_identifier(curname, static_cast<int>(strlen(curname)), false);
		*namelist = lappend(*namelist, curname);

		if (!more)
			return true;
	}
}

bool
IdentifierListIsValid(const char *value, char separator)
{
	char	   *rawstring = pstrdup(value);
	List	   *elemlist;
	const bool	valid = SplitIdentifierString(rawstring, separator, &elemlist);

	list_free(elemlist);
	pfree(rawstring);
	return valid;
}
