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

#include <cctype>

#include "access/tuptoaster.h"
#include "fmgr.h"
#include "common/md5.h"
#include "libwq/message_format.h"
#include "mb/vq_wchar.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "parser/scansup.h"
#include "port/path.h"
#include "port/vq_strings.h"
#include "utils/builtins.h"
#include "vq_varlena.h"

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

void
text_to_cstring_buffer(const text *src, char *dst, size_t dst_len)
{
	if (dst_len == 0)
		return;

	text	   *srcunpacked = text_packed(src);
	Size		src_len = VARSIZE_ANY_EXHDR(srcunpacked);

	dst_len--;
	if (src_len > dst_len)
		src_len = static_cast<Size>(vq_mbcliplen(VARDATA_ANY(srcunpacked),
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
	/* In a single-byte encoding characters are bytes: read from the header. */
	if (vq_database_encoding_max_length() == 1)
		return static_cast<int32>(toast_raw_datum_size(str) - kVarHdrSz);

	text	   *t = static_cast<text *>(VQ_DETOAST_DATUM_PACKED(str));
	int32		result = vq_mbstrlen_with_len(VARDATA_ANY(t),
											  static_cast<int>(VARSIZE_ANY_EXHDR(t)));

	if (reinterpret_cast<Pointer>(t) != DatumGetPointer(str))
		pfree(t);
	return result;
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

/* ---------- SQL-callable routines of text and unknown ---------- */

Datum
textin(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(cstring_to_text(VQ_GETARG_CSTRING(0)));
}

Datum
textout(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(text_to_cstring(reinterpret_cast<text *>(VQ_GETARG_POINTER(0))));
}

/* The rest of a message as text, converted from the client encoding. */
static char *
message_rest_text(FunctionCallFrame *fcinfo, int *nbytes)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));

	return wq_getmsgtext(buf, buf->content_length - buf->cursor, nbytes);
}

Datum
textrecv(VQ_FUNCTION_ARGS)
{
	int			nbytes;
	char	   *str = message_rest_text(fcinfo, &nbytes);
	text	   *result = cstring_to_text_with_len(str, nbytes);

	pfree(str);
	VQ_RETURN_TEXT_P(result);
}

/* A send buffer holding len bytes of text in the client encoding. */
static bytea *
send_text_bytes(const char *s, int len)
{
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendtext(&buf, s, len);
	return wq_endtypsend(&buf);
}

Datum
textsend(VQ_FUNCTION_ARGS)
{
	text	   *t = VQ_GETARG_TEXT_PP(0);

	VQ_RETURN_BYTEA_P(send_text_bytes(VARDATA_ANY(t), static_cast<int>(VARSIZE_ANY_EXHDR(t))));
}

Datum
unknownin(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(pstrdup(VQ_GETARG_CSTRING(0)));
}

Datum
unknownout(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(pstrdup(VQ_GETARG_CSTRING(0)));
}

Datum
unknownrecv(VQ_FUNCTION_ARGS)
{
	int			nbytes;

	VQ_RETURN_CSTRING(message_rest_text(fcinfo, &nbytes));
}

Datum
unknownsend(VQ_FUNCTION_ARGS)
{
	const char *s = VQ_GETARG_CSTRING(0);

	VQ_RETURN_BYTEA_P(send_text_bytes(s, static_cast<int>(strlen(s))));
}

Datum
textlen(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(text_char_count(VQ_GETARG_DATUM(0)));
}

Datum
textoctetlen(VQ_FUNCTION_ARGS)
{
	/* From the header or pointer: the value is neither fetched nor expanded. */
	VQ_RETURN_INT32(static_cast<int32>(toast_raw_datum_size(VQ_GETARG_DATUM(0)) - kVarHdrSz));
}

Datum
textcat(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(text_concat_pair(VQ_GETARG_TEXT_PP(0), VQ_GETARG_TEXT_PP(1)));
}

Datum
text_name(VQ_FUNCTION_ARGS)
{
	text	   *s = VQ_GETARG_TEXT_PP(0);
	int			len = static_cast<int>(VARSIZE_ANY_EXHDR(s));

	if (len >= NAMEDATALEN)
		len = vq_mbcliplen(VARDATA_ANY(s), len, NAMEDATALEN - 1);

	Name		result = static_cast<Name>(palloc0(NAMEDATALEN));

	memcpy(NameStr(*result), VARDATA_ANY(s), len);
	VQ_RETURN_NAME(result);
}

Datum
name_text(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(cstring_to_text(NameStr(*VQ_GETARG_NAME(0))));
}

/* Lower-case hexadecimal digits of an unsigned value, no leading zeros. */
static text *
hex_text(uint64 value)
{
	static const char digits[] = "0123456789abcdef";
	char		buf[32];
	char	   *ptr = buf + sizeof(buf) - 1;

	*ptr = '\0';
	do
	{
		*--ptr = digits[value % 16];
		value /= 16;
	} while (value != 0);
	return cstring_to_text(ptr);
}

Datum
to_hex32(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(hex_text(static_cast<uint32>(VQ_GETARG_INT32(0))));
}

Datum
to_hex64(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(hex_text(static_cast<uint64>(VQ_GETARG_INT64(0))));
}

Datum
md5_text(VQ_FUNCTION_ARGS)
{
	text	   *in_text = VQ_GETARG_TEXT_PP(0);
	char		hexsum[33];

	if (!vq_md5_hash(VARDATA_ANY(in_text), VARSIZE_ANY_EXHDR(in_text), hexsum))
		ereport(ERROR,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("out of memory")));
	VQ_RETURN_TEXT_P(cstring_to_text(hexsum));
}

Datum
vq_column_size(VQ_FUNCTION_ARGS)
{
	Datum		value = VQ_GETARG_DATUM(0);
	int16	   *typlen_cell = static_cast<int16 *>(fcinfo->flinfo->fn_extra);

	if (typlen_cell == nullptr)
	{
		/* The argument's declared type is looked up once per lookup record. */
		Oid			argtypeid = get_fn_expr_argtype(fcinfo->flinfo, 0);
		int16		typlen;
		bool		typbyval;

		get_typlenbyval(argtypeid, &typlen, &typbyval);
		if (typlen == 0)
			elog(ERROR, "cache lookup failed for type %u", argtypeid);
		typlen_cell = static_cast<int16 *>(MemoryContextAlloc(fcinfo->flinfo->fn_mcxt,
															 sizeof(int16)));
		*typlen_cell = typlen;
		fcinfo->flinfo->fn_extra = typlen_cell;
	}

	int32		result;

	if (*typlen_cell == -1)
		result = static_cast<int32>(toast_datum_size(value));
	else if (*typlen_cell == -2)
		result = static_cast<int32>(strlen(DatumGetCString(value)) + 1);
	else
		result = *typlen_cell;
	VQ_RETURN_INT32(result);
}

/* ---------- identifier lists ---------- */

namespace
{
bool
is_list_space(char ch)
{
	return isspace(static_cast<unsigned char>(ch)) != 0;
}

constexpr size_t kMaxListPath = 1024;	/* a listed path keeps fewer bytes than this */

/*
 * The common scan of the two splitters.  At each name, returns through the
 * callback the name's bytes, terminated in place; paths: unquoted names run
 * to the separator and lose their trailing white space, nothing is folded.
 */
template <typename AddName>
bool
split_list(char *rawstring, char separator, bool paths, AddName add_name)
{
	char	   *nextp = rawstring;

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
			nextp = endp + 1;
		}
		else if (paths)
		{
			curname = nextp;
			while (*nextp != '\0' && *nextp != separator)
				nextp++;
			endp = nextp;
			while (endp > curname && is_list_space(endp[-1]))
				endp--;
			if (curname == endp)
				return false;	/* an empty unquoted path */
		}
		else
		{
			curname = nextp;
			while (*nextp != '\0' && *nextp != separator && !is_list_space(*nextp))
				nextp++;
			endp = nextp;
			if (curname == nextp)
				return false;	/* an empty unquoted name */

			int			len = static_cast<int>(endp - curname);
			char	   *folded = downcase_truncate_identifier(curname, len, false);

			/* folding never lengthens the name */
			memcpy(curname, folded, strlen(folded));
			pfree(folded);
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
		add_name(curname);

		if (!more)
			return true;
	}
}
}	// namespace

bool
SplitIdentifierString(char *rawstring, char separator, List **namelist)
{
	*namelist = nullptr;
	return split_list(rawstring, separator, false, [&](char *name) {
		truncate_identifier(name, static_cast<int>(strlen(name)), false);
		*namelist = lappend(*namelist, name);
	});
}

bool
SplitDirectoriesString(char *rawstring, char separator, List **namelist)
{
	*namelist = nullptr;
	return split_list(rawstring, separator, true, [&](char *name) {
		if (strlen(name) >= kMaxListPath)
			name[kMaxListPath - 1] = '\0';

		char	   *path = pstrdup(name);

		canonicalize_path(path);
		*namelist = lappend(*namelist, path);
	});
}

List *
textToQualifiedNameList(const struct varlena *textval)
{
	char	   *rawname = text_to_cstring(textval);
	List	   *result = stringToQualifiedNameList(rawname);

	pfree(rawname);
	return result;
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

