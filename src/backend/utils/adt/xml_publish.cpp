/*
 * xml_publish.cpp
 *	  Building XML from SQL values: XMLELEMENT, XMLCONCAT, XMLPI, XMLROOT,
 *	  xmlcomment and the xmlagg step, the XML text of SQL values (XML
 *	  Schema forms of booleans, dates and timestamps, Base64 or hex for
 *	  binary data, arrays as element sequences), escaping, and the mapping
 *	  between SQL identifiers and XML names with "_xHHHH_" escapes.
 */
#include "vortaq.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include <libxml/chvalid.h>

#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache_types.h"
#include "utils/timestamp.h"
#include "utils/xml_scope.h"
#include "vq_varlena.h"
#include "vqtime.h"

namespace
{

/* A letter of XML 1.0 (BaseChar or Ideographic). */
bool
is_xml_letter(vq_wchar c)
{
	return xmlIsBaseChar(c) || xmlIsIdeographic(c);
}

// Accepts a colon as XML 1.0 does, so map_sql_identifier_to_xml_name has to catch a leading colon
// itself before it gets here.
bool
is_name_start(vq_wchar c)
{
	return is_xml_letter(c) || c == '_' || c == ':';
}

// Takes whatever is_name_start takes plus digits, '.', '-', combining characters and extenders,
// which may follow the first character but not open a name.
bool
is_name_char(vq_wchar c)
{
	return is_xml_letter(c) || xmlIsDigit(c) || c == '.' || c == '-' || c == '_' || c == ':' ||
		xmlIsCombining(c) || xmlIsExtender(c);
}

/* The Unicode code point of the database-encoded character at p (len bytes). */
vq_wchar
code_point(const char *p, int len)
{
	char	   *utf8 = vq_server_to_any(p, len, VQ_UTF8);
	vq_wchar	c = utf8_to_unicode(reinterpret_cast<const unsigned char *>(utf8));

	// The conversion can hand back its own input, so only a separate result may be freed; freeing
	// p would release part of the caller's string.
	if (utf8 != p)
		pfree(utf8);
	return c;
}

// Matches the seven bytes of "_xHHHH_" with a lower-case x and hex digits of either case. The
// tests run left to right and stop at the first mismatch, so a terminating NUL ends them before
// anything past the string is read.
bool
is_hex4_escape(const char *p)
{
	return p[0] == '_' && p[1] == 'x' && isxdigit(static_cast<unsigned char>(p[2])) &&
		isxdigit(static_cast<unsigned char>(p[3])) && isxdigit(static_cast<unsigned char>(p[4])) &&
		isxdigit(static_cast<unsigned char>(p[5])) && p[6] == '_';
}

/* Binary data in XML through the library's text writer: Base64 or hex. */
char *
binary_to_xml(const bytea *value)
{
	VqXmlErrorScope scope(XML_STRICT_ALL);
	// Declared before the writer so that it is destroyed after it: the writer flushes into this
	// buffer when it is freed.
	VqXmlBuffer buf(xmlBufferCreate());

	scope.fail_if(buf == nullptr, ERRCODE_OUT_OF_MEMORY, "could not allocate xmlBuffer");

	VqXmlWriter writer(xmlNewTextWriterMemory(buf.get(), 0));

	scope.fail_if(writer == nullptr, ERRCODE_OUT_OF_MEMORY, "could not allocate xmlTextWriter");

	// The ANY macros read short and full varlena headers alike, but the value must already be
	// detoasted, as map_sql_value_to_xml_value does.
	const char *data = VARDATA_ANY(value);
	int			len = static_cast<int>(VARSIZE_ANY_EXHDR(value));

	if (xmlbinary == XMLBINARY_BASE64)
		xmlTextWriterWriteBase64(writer.get(), data, 0, len);
	else
		xmlTextWriterWriteBinHex(writer.get(), data, 0, len);
	writer.reset();				/* flushes into the buffer */
	// Checked only after the flush, so that errors raised while writing out the last bytes are
	// seen too.
	scope.check();

	// The result is copied into palloc'd memory because the library buffer goes away with buf on
	// return.
	return pnstrdup(reinterpret_cast<const char *>(xmlBufferContent(buf.get())),
					static_cast<Size>(xmlBufferLength(buf.get())));
}

/* A date in XML Schema form. */
char *
date_to_xml(DateValue d)
{
	// Infinite dates are special values of the day number, so they must be refused before the
	// arithmetic below treats them as ordinary days.
	if (DATE_NOT_FINITE(d))
		ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("date out of range"),
						errdetail("XML does not support infinite date values.")));

	BrokenDownTime tm;
	char		buf[MAXDATELEN + 1];

	// j2date fills in only year, month and day; the other fields stay zero.
	memset(&tm, 0, sizeof tm);
	j2date(d + VQ_EPOCH_JDATE, &tm.year, &tm.month, &tm.month_day);
	EncodeDateOnly(&tm, USE_XSD_DATES, buf);
	return pstrdup(buf);
}

/* A timestamp in XML Schema form; with zone, in the session's zone. */
char *
timestamp_to_xml(Timestamp ts, bool zoned)
{
	if (TIMESTAMP_NOT_FINITE(ts))
		ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
						errmsg("timestamp out of range"),
						errdetail("XML does not support infinite timestamp values.")));

	BrokenDownTime tm;
	int32		fsec;
	int			tz = 0;
	const char *tzn = nullptr;
	char		buf[MAXDATELEN + 1];

	// The zone offset and name are requested only for the zoned form; null pointers leave them out
	// for a plain timestamp.
	if (timestamp2tm(ts, zoned ? &tz : nullptr, &tm, &fsec, zoned ? &tzn : nullptr, nullptr) != 0)
		ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
						errmsg("timestamp out of range")));
	EncodeDateTime(&tm, fsec, zoned, tz, tzn, USE_XSD_DATES, buf);
	return pstrdup(buf);
}

}								/* namespace */

// Quotes are copied unchanged, so the result suits element content, not a quoted attribute value.
// A carriage return becomes a character reference because an XML parser would otherwise normalize
// it to a newline. For example, "a<b&c" gives "a&lt;b&amp;c".
char *
escape_xml(const char *str)
{
	StringInfoData buf;

	initStringInfo(&buf);
	for (const char *p = str; *p; p++)
	{
		switch (*p)
		{
			case '&':
				appendStringInfoString(&buf, "&amp;");
				break;
			case '<':
				appendStringInfoString(&buf, "&lt;");
				break;
			case '>':
				appendStringInfoString(&buf, "&gt;");
				break;
			case '\r':
				appendStringInfoString(&buf, "&#x0d;");
				break;
			default:
				appendStringInfoChar(&buf, *p);
				break;
		}
	}
	return buf.data;
}

// Walks the identifier by whole characters and replaces what an XML name cannot hold, or what
// would be ambiguous, with an escape. The special cases come first because the characters they
// catch could pass the general name tests at the end.
char *
map_sql_identifier_to_xml_name(const char *ident, bool fully_escaped, bool escape_period)
{
	StringInfoData buf;

	initStringInfo(&buf);
	for (const char *p = ident; *p; p += vq_mblen(p))
	{
		// A leading colon is always escaped, an inner one only under fully_escaped: "a:b" then
		// becomes "a_x003A_b" and otherwise stays as it is.
		if (*p == ':' && (p == ident || fully_escaped))
			appendStringInfoString(&buf, "_x003A_");
		else if (*p == '_' && p[1] == 'x')
			appendStringInfoString(&buf, "_x005F_");
		else if (fully_escaped && p == ident && strncasecmp(p, "xml", 3) == 0)
			appendStringInfoString(&buf, *p == 'x' ? "_x0078_" : "_x0058_");
		else if (escape_period && *p == '.')
			appendStringInfoString(&buf, "_x002E_");
		else
		{
			int			len = vq_mblen(p);
			vq_wchar	c = code_point(p, len);

			// The first character faces the stricter test, so "1a" becomes "_x0031_a" while "a1"
			// is kept. The code is padded to at least four digits: a space gives "_x0020_".
			if (p == ident ? !is_name_start(c) : !is_name_char(c))
				appendStringInfo(&buf, "_x%04X_", static_cast<unsigned int>(c));
			else
				appendBinaryStringInfo(&buf, p, len);
		}
	}
	return buf.data;
}

// Undoes the escapes: "a_x0020_b" becomes "a b", and "_x005F_x" becomes "_x" without being decoded
// a second time, since scanning resumes after the escape. Anything that is not a valid escape is
// copied character by character.
char *
map_xml_name_to_sql_identifier(const char *name)
{
	StringInfoData buf;

	initStringInfo(&buf);
	for (const char *p = name; *p; p += vq_mblen(p))
	{
		if (is_hex4_escape(p))
		{
			// Parsing starts after "_x" and stops at the closing '_', which is no hex digit.
			unsigned int u = static_cast<unsigned int>(strtoul(p + 2, nullptr, 16));
			// Zero-filled, so the encoded character is NUL-terminated when it is appended as a
			// string below.
			unsigned char utf8[8] = {};

			unicode_to_utf8(u, utf8);

			int			len = vq_utf_mblen(utf8);

			/* a code point no identifier can hold (NUL, a surrogate) stays escaped */
			if (u != 0 && vq_verify_mbstr(VQ_UTF8, reinterpret_cast<char *>(utf8), len, true))
			{
				char	   *local = vq_any_to_server(reinterpret_cast<char *>(utf8), len, VQ_UTF8);

				appendStringInfoString(&buf, local);
				// An escape is seven bytes: six are skipped here and vq_mblen adds one for the
				// '_'. The continue keeps the escape's text from being copied as well.
				p += 6;			/* the loop steps over the closing '_' */
				continue;
			}
		}
		appendBinaryStringInfo(&buf, p, vq_mblen(p));
	}
	return buf.data;
}

// Arrays are handled first, by recursion on their elements; then a few base types get fixed XML
// forms, and the rest go through the type's output function. Null must be handled by the caller,
// as there is no null argument. With xml_escape_strings false the text comes back raw, for callers
// whose writer does the escaping.
char *
map_sql_value_to_xml_value(Datum value, Oid type, bool xml_escape_strings)
{
	Oid			element_type = get_base_element_type(type);

	if (element_type != InvalidOid)
	{
		ArrayHeader *array = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(value));
		int16		elmlen;
		bool		elmbyval;
		char		elmalign;
		Datum	   *elems;
		bool	   *nulls;
		int			nelems;
		StringInfoData buf;

		get_typlenbyvalalign(element_type, &elmlen, &elmbyval, &elmalign);
		deconstruct_array(array, element_type, elmlen, elmbyval, elmalign, &elems, &nulls, &nelems);

		initStringInfo(&buf);
		for (int i = 0; i < nelems; i++)
		{
			// Null elements leave no trace: {1,NULL,2} gives
			// "<element>1</element><element>2</element>".
			if (nulls[i])
				continue;
			appendStringInfoString(&buf, "<element>");
			// Elements are escaped whatever the caller's flag says, because they are placed
			// between tags here.
			appendStringInfoString(&buf, map_sql_value_to_xml_value(elems[i], element_type, true));
			appendStringInfoString(&buf, "</element>");
		}
		pfree(elems);
		pfree(nulls);
		return buf.data;
	}

	// Domains are reduced to their base type, so a domain over boolean is also written as true or
	// false.
	Oid			base = getBaseType(type);

	// These forms skip escape_xml: words, date and time digits, Base64 and hex contain no markup
	// characters.
	switch (base)
	{
		case type_oid::bool_:
			return pstrdup(DatumGetBool(value) ? "true" : "false");
		case type_oid::date:
			return date_to_xml(DatumGetInt32(value));
		case type_oid::timestamp:
			return timestamp_to_xml(DatumGetInt64(value), false);
		case type_oid::timestamptz:
			return timestamp_to_xml(DatumGetInt64(value), true);
		case type_oid::bytea:
			return binary_to_xml(reinterpret_cast<bytea *>(VQ_DETOAST_DATUM_PACKED(value)));
		default:
			break;
	}

	Oid			output;
	bool		is_varlena;

	getTypeOutputInfo(type, &output, &is_varlena);

	char	   *str = OidOutputFunctionCall(output, value);

	// XML values are already markup; escaping them would turn their tags into text.
	if (base == type_oid::xml || !xml_escape_strings)
		return str;
	return escape_xml(str);
}

// Converts arguments to text, then lets the library writer assemble the element. The name and
// attribute names are passed on as given, so they must already be valid XML names.
xmltype *
xmlelement(const char *name, int nattrs, const char *const *attr_names, const XmlElementArg *attrs,
		   int nargs, const XmlElementArg *args)
{
	/* the values first: their output routines run outside the library scope */
	char	  **attr_values = palloc0_array<char *>(static_cast<size_t>(nattrs) + 1);
	// The extra slot keeps the allocation from being empty when there are no arguments.
	char	  **contents = palloc0_array<char *>(static_cast<size_t>(nargs) + 1);
	int			ncontents = 0;

	// Attribute values stay at the index of their name, and a null one leaves its zeroed slot,
	// which later omits the attribute. They are not escaped here because
	// xmlTextWriterWriteAttribute does that; doing both would turn '&' into "&amp;amp;".
	for (int i = 0; i < nattrs; i++)
		if (!attrs[i].isnull)
			attr_values[i] = map_sql_value_to_xml_value(attrs[i].value, attrs[i].type, false);
	// Null contents are dropped and the rest packed together, so ncontents may be less than nargs.
	for (int i = 0; i < nargs; i++)
		if (!args[i].isnull)
			contents[ncontents++] = map_sql_value_to_xml_value(args[i].value, args[i].type, true);

	VqXmlErrorScope scope(XML_STRICT_ALL);
	VqXmlBuffer buf(xmlBufferCreate());

	scope.fail_if(buf == nullptr, ERRCODE_OUT_OF_MEMORY, "could not allocate xmlBuffer");

	VqXmlWriter writer(xmlNewTextWriterMemory(buf.get(), 0));

	scope.fail_if(writer == nullptr, ERRCODE_OUT_OF_MEMORY, "could not allocate xmlTextWriter");

	xmlTextWriterStartElement(writer.get(), reinterpret_cast<const xmlChar *>(name));
	for (int i = 0; i < nattrs; i++)
		if (attr_values[i] != nullptr)
			xmlTextWriterWriteAttribute(writer.get(), reinterpret_cast<const xmlChar *>(attr_names[i]),
										reinterpret_cast<const xmlChar *>(attr_values[i]));
	// Written raw because the contents are already escaped or are XML themselves.
	for (int i = 0; i < ncontents; i++)
		xmlTextWriterWriteRaw(writer.get(), reinterpret_cast<const xmlChar *>(contents[i]));
	xmlTextWriterEndElement(writer.get());
	writer.reset();				/* flushes into the buffer */
	scope.check();

	return xmlBuffer_to_xmltype(buf.get());
}

// Joins the values without their own declarations, since a declaration may stand only at the
// start, and writes one merged declaration in front when there is something to state.
xmltype *
xmlconcat(int nvalues, xmltype *const *values)
{
	int			global_standalone = 1;
	unsigned char *global_version = nullptr;
	bool		version_differs = false;
	StringInfoData body;

	initStringInfo(&body);
	for (int i = 0; i < nvalues; i++)
	{
		char	   *str = text_to_cstring(values[i]);
		size_t		len;
		unsigned char *version;
		int			standalone;

		(void) xml_read_declaration(reinterpret_cast<unsigned char *>(str), &len, &version,
									nullptr, &standalone);
		// Starting from 1, a 0 lowers the result to 0 and a negative value, meaning not stated,
		// makes it -1 for good: 1, 0, 1 gives 0, while 1, -1, 0 gives -1.
		if (standalone == 0 && global_standalone == 1)
			global_standalone = 0;
		if (standalone < 0)
			global_standalone = -1;

		// A missing version counts as a difference too, so a version survives only if the values
		// all state the same one.
		if (version == nullptr)
			version_differs = true;
		else if (global_version == nullptr)
			global_version = version;
		else if (strcmp(reinterpret_cast<char *>(version),
						reinterpret_cast<char *>(global_version)) != 0)
			version_differs = true;

		// len is where the declaration ends, so only the content after it is added.
		appendStringInfoString(&body, str + len);
		pfree(str);
	}

	// With neither a common version nor a standalone setting, the body goes out without a
	// declaration.
	if (version_differs && global_standalone < 0)
		return stringinfo_to_xmltype(&body);

	StringInfoData buf;

	initStringInfo(&buf);
	xml_write_declaration(&buf, version_differs ? nullptr : global_version, VQ_SQL_ASCII,
						  global_standalone);
	appendBinaryStringInfo(&buf, body.data, body.content_length);
	pfree(body.data);
	return stringinfo_to_xmltype(&buf);
}

xmltype *
xmlpi(const char *target, text *arg, bool arg_is_null, bool *result_is_null)
{
	// Tested before the null argument, so a reserved target fails even when the result would be
	// null. The whole name is compared in any case: "XML" is refused, "xml-stylesheet" is not.
	if (strcasecmp(target, "xml") == 0)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid XML processing instruction"),
						errdetail("XML processing instruction target name cannot be \"%s\".",
								  target)));

	*result_is_null = arg_is_null;
	if (*result_is_null)
		return nullptr;

	StringInfoData buf;

	initStringInfo(&buf);
	appendStringInfo(&buf, "<?%s", target);
	// A null arg with arg_is_null false means no content was given, which yields just
	// "<?target?>".
	if (arg != nullptr)
	{
		char	   *content = text_to_cstring(arg);

		// This sequence would end the instruction early and leave the rest as stray content.
		if (strstr(content, "?>") != nullptr)
			ereport(ERROR, (errcode(ERRCODE_INVALID_XML_PROCESSING_INSTRUCTION),
							errmsg("invalid XML processing instruction"),
							errdetail("XML processing instruction cannot contain \"?>\".")));

		const char *p = content;

		// Leading spaces are replaced by the single separator: target "t" with "  a b" gives "<?t
		// a b?>".
		while (*p == ' ')
			p++;
		appendStringInfoChar(&buf, ' ');
		appendStringInfoString(&buf, p);
		pfree(content);
	}
	appendStringInfoString(&buf, "?>");
	return stringinfo_to_xmltype(&buf);
}

// Replaces the declaration and keeps the content after it as it was. A null version does not fall
// back on the old one.
xmltype *
xmlroot(xmltype *data, text *version, int standalone)
{
	char	   *str = text_to_cstring(data);
	size_t		len;
	unsigned char *old_version;
	int			old_standalone;

	(void) xml_read_declaration(reinterpret_cast<unsigned char *>(str), &len, &old_version, nullptr,
								&old_standalone);

	unsigned char *new_version = version != nullptr
		? reinterpret_cast<unsigned char *>(text_to_cstring(version)) : nullptr;
	int			new_standalone;

	// Maps the caller's codes to declaration values: 0 becomes 1, 1 becomes 0, 2 becomes -1 for no
	// setting, and any other code keeps what the old declaration said.
	switch (standalone)
	{
		case 0:
			new_standalone = 1;
			break;
		case 1:
			new_standalone = 0;
			break;
		case 2:
			new_standalone = -1;
			break;
		default:
			new_standalone = old_standalone;
			break;
	}

	StringInfoData buf;

	initStringInfo(&buf);
	xml_write_declaration(&buf, new_version, VQ_SQL_ASCII, new_standalone);
	appendStringInfoString(&buf, str + len);
	pfree(str);
	return stringinfo_to_xmltype(&buf);
}

// An xmltype is stored like text, so this and the two converters below only wrap bytes; none of
// them parses or checks the content.
xmltype *
stringinfo_to_xmltype(StringInfo buf)
{
	return cstring_to_text_with_len(buf->data, buf->content_length);
}

xmltype *
cstring_to_xmltype(const char *string)
{
	return cstring_to_text(string);
}

xmltype *
xmlBuffer_to_xmltype(xmlBufferPtr buf)
{
	return cstring_to_text_with_len(reinterpret_cast<const char *>(xmlBufferContent(buf)),
									xmlBufferLength(buf));
}

// Works from the stored length, as text data has no terminating NUL. The value must be detoasted,
// though a short header is fine.
void
appendStringInfoText(StringInfo str, const text *t)
{
	appendBinaryStringInfo(str, VARDATA_ANY(t), static_cast<int>(VARSIZE_ANY_EXHDR(t)));
}

/* SQL-callable routines. */

Datum
xmlcomment(VQ_FUNCTION_ARGS)
{
	text	   *arg = VQ_GETARG_TEXT_PP(0);
	const char *data = VARDATA_ANY(arg);
	int			len = static_cast<int>(VARSIZE_ANY_EXHDR(arg));

	// XML forbids "--" inside a comment. Starting at 1 lets each byte be compared with the one
	// before it, and empty input skips the loop.
	for (int i = 1; i < len; i++)
		if (data[i] == '-' && data[i - 1] == '-')
			ereport(ERROR, (errcode(ERRCODE_INVALID_XML_COMMENT), errmsg("invalid XML comment")));
	// A final hyphen would join the closing mark and form "--->", which is also forbidden. Empty
	// input passes and gives "<!---->".
	if (len > 0 && data[len - 1] == '-')
		ereport(ERROR, (errcode(ERRCODE_INVALID_XML_COMMENT), errmsg("invalid XML comment")));

	StringInfoData buf;

	initStringInfo(&buf);
	appendStringInfoString(&buf, "<!--");
	appendStringInfoText(&buf, arg);
	appendStringInfoString(&buf, "-->");
	VQ_RETURN_POINTER(stringinfo_to_xmltype(&buf));
}

// Serves as an aggregate step: a null side is ignored and the other returned untouched,
// declaration included, so null is the neutral start value. Only two non-null values reach the
// merging in xmlconcat.
Datum
xmlconcat2(VQ_FUNCTION_ARGS)
{
	if (VQ_ARGISNULL(0))
	{
		if (VQ_ARGISNULL(1))
			VQ_RETURN_NULL();
		VQ_RETURN_POINTER(VQ_GETARG_TEXT_P(1));
	}
	if (VQ_ARGISNULL(1))
		VQ_RETURN_POINTER(VQ_GETARG_TEXT_P(0));

	xmltype    *values[2] = {VQ_GETARG_TEXT_P(0), VQ_GETARG_TEXT_P(1)};

	VQ_RETURN_POINTER(xmlconcat(2, values));
}
