/*
 * xml.cpp
 *	  The xml type: input, output, binary send and receive, the casts from
 *	  and to text, the well-formedness tests, the reader and writer of the
 *	  XML declaration, and the error scope that every XML function opens
 *	  around its libxml2 calls.
 *
 * An xml value is the text exactly as accepted; every function that needs
 * structure parses it again.  The library's reports reach us through
 * structured-error callbacks; their bodies run inside the scope's
 * CallbackBoundary, so nothing is thrown through the library's C frames
 * and an ERROR raised in a callback (out of memory while collecting a
 * message) is raised once the library call has returned.  Every scope also
 * installs an entity loader that reads nothing: no file or network
 * resource is ever fetched, and external entities expand to nothing.
 * Nothing asks for XML_PARSE_HUGE, so the library's limits on entity
 * expansion stay in force.
 */
#include "vortaq.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include <libxml/parserInternals.h>

#include "fmgr.h"
#include "libwq/message_format.h"
#include "mb/vq_wchar.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/xml_scope.h"
#include "vq_varlena.h"

namespace
{

/* Marks a live VqXmlErrorContext. */
constexpr int32 VQ_XML_ERROR_MAGIC = 0x56515846;

/* Removes trailing newlines. */
void
chop_newlines(StringInfo str)
{
	// Shrinks the text in place and rewrites the terminator at each step: "a\n\n" of length 3 ends
	// as "a" of length 1. The length is tested first, so an empty text is left alone and nothing
	// before its start is read.
	while (str->content_length > 0 && str->data[str->content_length - 1] == '\n')
		str->data[--str->content_length] = '\0';
}

/* The line separator between collected messages. */
void
append_line_separator(StringInfo str)
{
	// Trailing newlines go first so that exactly one separates two messages, and an empty buffer
	// gets none: the first message does not start with a blank line.
	chop_newlines(str);
	if (str->content_length > 0)
		appendStringInfoChar(str, '\n');
}

/* What the temporary generic-error function appends to, and its boundary. */
struct GenericErrorTarget
{
	StringInfo	text;
	// The same boundary that xml_errorHandler is already running in, so a failure here can be seen
	// there with failed().
	vq::CallbackBoundary *boundary;
};

/* The generic-error function of the library while a file context is printed. */
void
append_generic_error(void *data, const char *msg, ...)
{
	GenericErrorTarget *target = static_cast<GenericErrorTarget *>(data);
	va_list		args;

	// The arguments are started and ended outside the guarded body, so va_end is reached also when
	// the body failed and the boundary holds the error.
	va_start(args, msg);
	target->boundary->run(0, [&] {
		for (;;)
		{
			va_list		copy;

			// Formatting uses up a va_list, so each attempt works on a fresh copy; reusing args
			// after a failed attempt would be undefined.
			va_copy(copy, args);
			bool		done = appendStringInfoVA(target->text, msg, copy);

			va_end(copy);
			if (done)
				break;
			// The text did not fit: ask for as much room again as the buffer has now and format
			// once more from the start.
			enlargeStringInfo(target->text, target->text->capacity);
		}
		return 0;
	});
	va_end(args);
}

// The four white space characters of XML. isspace() would also accept vertical tab and form feed.
bool
is_xml_space(unsigned char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The terminating zero is not a space, so the scan ends there at the latest; the input must be
// zero-terminated.
const unsigned char *
skip_xml_space(const unsigned char *p)
{
	while (is_xml_space(*p))
		p++;
	return p;
}

/*
 * Whether the character at p could continue an XML name: then "<?xml" is
 * the start of a processing instruction's target, not a declaration.
 */
bool
continues_name(const unsigned char *p)
{
	// The length comes from the lead byte alone, so the loop below looks for the terminator among
	// the following bytes before they are decoded; otherwise a sequence cut off by the end of the
	// text would be read past it.
	int			len = vq_utf_mblen(p);

	for (int i = 1; i < len; i++)
		if (p[i] == '\0')
			return false;		/* a cut-off sequence is not a name character */

	vq_wchar	c = len > 1 ? utf8_to_unicode(p) : *p;

	// For "<?xml-stylesheet" the character is '-', so the text is a processing instruction; for
	// "<?xml version" it is a space and a declaration follows. 0xD7 and 0xF7, the multiplication
	// and division signs, are left out of the ranges.
	return (c < 0x80 && (isalnum(static_cast<int>(c)) || c == '.' || c == '-' || c == '_' ||
						 c == ':')) ||
		c == 0xB7 || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || c >= 0xF8;
}

/* A quoted value at p: its copy and the position after the closing quote, or null. */
const unsigned char *
read_quoted(const unsigned char *p, unsigned char **value)
{
	if (*p != '\'' && *p != '"')
		return nullptr;

	// Looks for the same kind of quote that opened the value, so the other kind may stand inside
	// it. On either null return the caller's value pointer is left untouched.
	const unsigned char *close =
		reinterpret_cast<const unsigned char *>(strchr(reinterpret_cast<const char *>(p + 1), *p));

	if (close == nullptr)
		return nullptr;
	*value = reinterpret_cast<unsigned char *>(
		pnstrdup(reinterpret_cast<const char *>(p + 1), static_cast<Size>(close - p - 1)));
	return close + 1;
}

bool
starts_with(const unsigned char *p, const char *word)
{
	// strncmp stops at a terminator, so a text shorter than the word is simply no match and is not
	// read beyond its end.
	return strncmp(reinterpret_cast<const char *>(p), word, strlen(word)) == 0;
}

/* An encoding name of a declaration as an encoding identifier. */
int
xmlChar_to_encoding(const unsigned char *encoding_name)
{
	// The name comes from the user's document, so an unknown one is an ordinary ERROR naming it,
	// not an internal failure.
	int			encoding = vq_char_to_encoding(reinterpret_cast<const char *>(encoding_name));

	if (encoding < 0)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("invalid encoding name \"%s\"",
							   reinterpret_cast<const char *>(encoding_name))));
	return encoding;
}

/*
 * Whether the value parses in the mode.  A failure with the SQLSTATE
 * swallowed (any failure when it is 0) is the answer false; any other
 * error propagates.
 */
bool
parses_as(text *data, XmlOption xmloption_arg, int swallowed)
{
	// Remembered because an error can leave a different memory context current; the catch block
	// returns to this one before it touches the error state.
	MemoryContext caller = CurrentMemoryContext;
	bool		ok = false;

	VQ_TRY();
	{
		// The document is wanted only for the errors that making it may raise; it is released at
		// the end of this block.
		VqXmlDoc	doc = xml_parse_value(data, xmloption_arg, true, GetDatabaseEncoding());

		ok = true;
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(caller);
		// The code is compared before the error state is flushed, so an error that is passed on
		// still has its full report.
		if (swallowed != 0 && geterrcode() != swallowed)
			vq_re_throw();
		FlushErrorState();
	}
	VQ_END_TRY();
	return ok;
}

/* The well-formedness test: whether the value parses in the mode, raising nothing. */
bool
xml_check_well_formed(text *data, XmlOption xmloption_arg)
{
	return parses_as(data, xmloption_arg, 0);
}

}								/* namespace */

void
vq_xml_init_library(void)
{
	static bool checked = false;

	// Done once per process; later scopes find the flag set and skip the check.
	if (!checked)
	{
		/* the library aborts the process when it is not compatible */
		xmlCheckVersion(20901);
		checked = true;
	}
}

// Opens a scope: allocates its state in the current memory context and puts its handler and entity
// loader in place of the current ones. The old ones are kept in the state, so scopes can nest,
// provided they are closed in reverse order by vq_xml_done.
VqXmlErrorContext *
vq_xml_init(XmlStrictness strictness)
{
	vq_xml_init_library();

	VqXmlErrorContext *errcxt = palloc0_object<VqXmlErrorContext>();

	// Set before the handler is installed, since the handler ends the session when it meets a
	// context without this mark.
	errcxt->magic = VQ_XML_ERROR_MAGIC;
	errcxt->strictness = strictness;
	errcxt->error_occurred = false;
	errcxt->error_buffer = makeStringInfo();
	// Built by hand in palloc'd memory. pfree runs no destructor, so each place that gives up the
	// scope has to call it explicitly.
	errcxt->boundary = new (palloc(sizeof(vq::CallbackBoundary))) vq::CallbackBoundary();

	errcxt->saved_error_handler = xmlStructuredError;
	errcxt->saved_error_context = xmlStructuredErrorContext;
	xmlSetStructuredErrorFunc(errcxt, xml_errorHandler);

	// Reads the setting back: if the library stored it somewhere other than where the headers
	// look, reports would not reach this context.
	if (xmlStructuredErrorContext != errcxt)
	{
		/* put the library back as it was before the scope is abandoned */
		xmlSetStructuredErrorFunc(errcxt->saved_error_context, errcxt->saved_error_handler);
		errcxt->boundary->~CallbackBoundary();
		errcxt->magic = 0;
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("could not set up XML error handler"),
						errhint("This probably indicates that the version of libxml2 being used "
								"is not compatible with the libxml2 header files that Vortaq "
								"was built with.")));
	}

	// The loader is replaced last, so the failure path above has only the error handler to put
	// back.
	errcxt->saved_entity_loader = xmlGetExternalEntityLoader();
	xmlSetExternalEntityLoader(xml_empty_entity_loader);
	return errcxt;
}

// Closes the scope and frees its state; errcxt must not be used afterwards. Being noexcept, it
// would end the process if an exception left it, which is why the warning below is caught.
void
vq_xml_done(VqXmlErrorContext *errcxt, bool is_error) noexcept
{
	(void) is_error;
	Assert(errcxt->magic == VQ_XML_ERROR_MAGIC);

	// Some other code changed the handler and did not restore it. That is worth a warning only:
	// the saved handlers are put back all the same.
	if (xmlStructuredErrorContext != errcxt)
	{
		MemoryContext caller = CurrentMemoryContext;

		/* a failure to write the warning must not leave the handlers installed */
		VQ_TRY();
		{
			elog(WARNING, "libxml error handling state is out of sync with xml");
		}
		VQ_CATCH();
		{
			SwitchToMemoryContext(caller);
			FlushErrorState();
		}
		VQ_END_TRY();
	}

	// The library must let go of errcxt before it is freed, or its next report would go to
	// released memory.
	xmlSetStructuredErrorFunc(errcxt->saved_error_context, errcxt->saved_error_handler);
	xmlSetExternalEntityLoader(errcxt->saved_entity_loader);

	errcxt->magic = 0;
	errcxt->boundary->~CallbackBoundary();
	pfree(errcxt->boundary);
	pfree(errcxt->error_buffer->data);
	pfree(errcxt->error_buffer);
	pfree(errcxt);
}

// The flag is set for reports of level error or higher that pass the strictness filter, and not at
// all under XML_STRICT_LEGACY, where messages are merely collected.
bool
vq_xml_error_occurred(VqXmlErrorContext *errcxt)
{
	return errcxt->error_occurred;
}

void
xml_ereport(VqXmlErrorContext *errcxt, int level, int sqlcode, const char *msg)
{
	if (errcxt->magic != VQ_XML_ERROR_MAGIC)
		elog(ERROR, "xml_ereport called with invalid VqXmlErrorContext");

	/* a report a callback could not make (out of memory) comes first */
	errcxt->boundary->rethrow_if_failed();

	// Cleared before reporting, because with a level below ERROR the call returns and the scope
	// goes on being used.
	errcxt->error_occurred = false;

	StringInfo	detail = errcxt->error_buffer;

	// The collected messages become the detail. They are passed through "%s", as text quoted from
	// a document may contain percent signs.
	chop_newlines(detail);
	if (detail->content_length > 0)
		ereport(level, (errcode(sqlcode), errmsg_internal("%s", msg),
						errdetail_internal("%s", detail->data)));
	else
		ereport(level, (errcode(sqlcode), errmsg_internal("%s", msg)));
}

void
VqXmlErrorScope::fail_if(bool failed, int sqlcode, const char *msg)
{
	check();
	// Either sign is enough: the library's own result, or an error recorded by the handler
	// although the result looked good.
	if (failed || context_->error_occurred)
		xml_ereport(context_, ERROR, sqlcode, msg);
}

// Turns a code returned by xml_read_declaration into a detail message; the cases cover the codes
// that function can return.
void
xml_ereport_by_code(int level, int sqlcode, const char *msg, int code)
{
	const char *detail;

	switch (code)
	{
		case XML_ERR_INVALID_CHAR:
			detail = "Invalid character value.";
			break;
		case XML_ERR_SPACE_REQUIRED:
			detail = "Space required.";
			break;
		case XML_ERR_STANDALONE_VALUE:
			detail = "standalone accepts only 'yes' or 'no'.";
			break;
		case XML_ERR_VERSION_MISSING:
			detail = "Malformed declaration: missing version.";
			break;
		case XML_ERR_MISSING_ENCODING:
			detail = "Missing encoding in text declaration.";
			break;
		case XML_ERR_XMLDECL_NOT_FINISHED:
			detail = "Parsing XML declaration: '?>' expected.";
			break;
		default:
			// Returns after its own report: below ERROR level control comes back here, and detail
			// has no value to print.
			ereport(level, (errcode(sqlcode), errmsg_internal("%s", msg),
							errdetail("Unrecognized libxml error code: %d.", code)));
			return;
	}
	ereport(level, (errcode(sqlcode), errmsg_internal("%s", msg), errdetail("%s", detail)));
}

xmlParserInputPtr
xml_empty_entity_loader(const char *URL, const char *ID, xmlParserCtxtPtr ctxt)
{
	(void) URL;
	(void) ID;
	// An empty stream counts as a successful load of nothing, whereas a null result would make the
	// library treat the entity as failed to load.
	return xmlNewStringInputStream(ctxt, reinterpret_cast<const xmlChar *>(""));
}

void
xml_errorHandler(void *data, xmlErrorPtr error)
{
	VqXmlErrorContext *errcxt = static_cast<VqXmlErrorContext *>(data);

	// Without a valid context there is no boundary to hold an ERROR until the library returns, so
	// the session is ended instead.
	if (errcxt == nullptr || errcxt->magic != VQ_XML_ERROR_MAGIC)
		ereport(FATAL, (errmsg_internal("xml_errorHandler called with invalid VqXmlErrorContext")));

	vq::CallbackBoundary *boundary = errcxt->boundary;

	boundary->run(0, [&] {
		// Copies, so that both can be reclassified below without changing the library's own error
		// record.
		int			domain = error->domain;
		int			level = error->level;

		/* namespace errors are reported in other domains: count them as namespace errors */
		switch (error->code)
		{
			case XML_WAR_NS_URI:
				// The library gives this one as a warning; raised to an error, it is recorded as a
				// failure wherever namespace reports are not filtered out.
				level = XML_ERR_ERROR;
				domain = XML_FROM_NAMESPACE;
				break;
			case XML_ERR_NS_DECL_ERROR:
			case XML_WAR_NS_URI_RELATIVE:
			case XML_WAR_NS_COLUMN:
			case XML_NS_ERR_XML_NAMESPACE:
			case XML_NS_ERR_UNDEFINED_NAMESPACE:
			case XML_NS_ERR_QNAME:
			case XML_NS_ERR_ATTRIBUTE_REDEFINED:
			case XML_NS_ERR_EMPTY:
				domain = XML_FROM_NAMESPACE;
				break;
			default:
				break;
		}

		switch (domain)
		{
			case XML_FROM_NONE:
			case XML_FROM_PARSER:
			case XML_FROM_MEMORY:
			case XML_FROM_IO:
				/* external DTDs are never read, so undeclared entities are expected */
				if (error->code == XML_WAR_UNDECLARED_ENTITY)
					return 0;
				break;
			default:
				// A well-formedness scope drops what lies outside the core parser domains. An
				// element <p:a/> with an undeclared prefix is therefore accepted: its code was
				// moved to the namespace domain above and ends here.
				if (errcxt->strictness == XML_STRICT_WELLFORMED)
					return 0;
				break;
		}

		StringInfo	text = makeStringInfo();
		xmlNodePtr	node = static_cast<xmlNodePtr>(error->node);

		if (error->line > 0)
			appendStringInfo(text, "line %d: ", error->line);
		if (node != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr)
			appendStringInfo(text, "element %s: ", reinterpret_cast<const char *>(node->name));
		if (error->message != nullptr)
			appendStringInfoString(text, error->message);

		// What error->ctxt points to depends on the domain, so it is taken as a parser context for
		// parser errors only. The domain tested is the adjusted one: namespace errors get no file
		// context.
		xmlParserCtxtPtr ctxt = domain == XML_FROM_PARSER
			? static_cast<xmlParserCtxtPtr>(error->ctxt) : nullptr;

		if (ctxt != nullptr && ctxt->input != nullptr)
		{
			GenericErrorTarget target = {text, boundary};
			// xmlParserPrintFileContext writes through the library's generic-error function, so
			// that is redirected into text for one call.
			xmlGenericErrorFunc saved_func = xmlGenericError;
			void	   *saved_context = xmlGenericErrorContext;

			append_line_separator(text);
			xmlSetGenericErrorFunc(&target, append_generic_error);
			xmlParserPrintFileContext(ctxt->input);
			// Restored before the failure test, because target lives on this stack frame and must
			// not stay installed after the return.
			xmlSetGenericErrorFunc(saved_context, saved_func);
			if (boundary->failed())
				return 0;
		}
		chop_newlines(text);

		// Legacy scopes collect messages of any level and leave error_occurred alone; their
		// callers have to judge failure by the library's results.
		if (errcxt->strictness == XML_STRICT_LEGACY)
		{
			append_line_separator(errcxt->error_buffer);
			appendBinaryStringInfo(errcxt->error_buffer, text->data, text->content_length);
		}
		else if (level >= XML_ERR_ERROR)
		{
			append_line_separator(errcxt->error_buffer);
			appendBinaryStringInfo(errcxt->error_buffer, text->data, text->content_length);
			errcxt->error_occurred = true;
		}
		else if (level >= XML_ERR_WARNING)
			ereport(WARNING, (errmsg_internal("%s", text->data)));
		else
			ereport(NOTICE, (errmsg_internal("%s", text->data)));

		pfree(text->data);
		pfree(text);
		return 0;
	});
}

// Reads a leading XML declaration by hand and returns 0 or a library error code. For <?xml
// version="1.0"?><a/> the length is 21, the version "1.0" and standalone -1. Text without a
// declaration also gives 0, with length 0. Any output pointer may be null; copies handed back are
// palloc'd.
int
xml_read_declaration(const unsigned char *str, size_t *lenp, unsigned char **version,
					 unsigned char **encoding, int *standalone)
{
	const unsigned char *p = str;
	unsigned char *found_version = nullptr;
	unsigned char *found_encoding = nullptr;
	int			found_standalone = -1;

	// Defaults are stored before anything is parsed, so the outputs are defined on an error return
	// too. xml_recv relies on this: it ignores the result and looks at the encoding alone.
	if (version)
		*version = nullptr;
	if (encoding)
		*encoding = nullptr;
	if (standalone)
		*standalone = -1;
	if (lenp)
		*lenp = 0;

	if (starts_with(p, "<?xml") && !continues_name(p + 5))
	{
		p += 5;

		/* version */
		if (!is_xml_space(*p))
			return XML_ERR_SPACE_REQUIRED;
		p = skip_xml_space(p);
		if (!starts_with(p, "version"))
			return XML_ERR_VERSION_MISSING;
		p = skip_xml_space(p + 7);
		if (*p != '=')
			return XML_ERR_VERSION_MISSING;
		p = read_quoted(skip_xml_space(p + 1), &found_version);
		if (p == nullptr)
			return XML_ERR_VERSION_MISSING;

		/* encoding */
		const unsigned char *ahead = skip_xml_space(p);

		// ahead looks past the spaces while p stays right behind the version, so that the test
		// below can insist on a space: version="1.0"encoding= is refused.
		if (starts_with(ahead, "encoding"))
		{
			if (!is_xml_space(*p))
				return XML_ERR_SPACE_REQUIRED;
			p = skip_xml_space(ahead + 8);
			if (*p != '=')
				return XML_ERR_MISSING_ENCODING;
			p = read_quoted(skip_xml_space(p + 1), &found_encoding);
			if (p == nullptr)
				return XML_ERR_MISSING_ENCODING;
			ahead = skip_xml_space(p);
		}

		/* standalone */
		if (starts_with(ahead, "standalone"))
		{
			// p is behind the last value read, version or encoding, and a space is required there
			// as well.
			if (!is_xml_space(*p))
				return XML_ERR_SPACE_REQUIRED;
			p = skip_xml_space(ahead + 10);
			if (*p != '=')
				return XML_ERR_STANDALONE_VALUE;
			p = skip_xml_space(p + 1);
			if (starts_with(p, "'yes'") || starts_with(p, "\"yes\""))
			{
				found_standalone = 1;
				// Five characters for yes with its quotes, four for no below.
				p += 5;
			}
			else if (starts_with(p, "'no'") || starts_with(p, "\"no\""))
			{
				found_standalone = 0;
				p += 4;
			}
			else
				return XML_ERR_STANDALONE_VALUE;
		}

		// When the optional parts are missing, p still stands behind the last value, so spaces
		// before the end mark are skipped here.
		p = skip_xml_space(p);
		if (!starts_with(p, "?>"))
			return XML_ERR_XMLDECL_NOT_FINISHED;
		p += 2;
	}

	// Covers the declaration alone, which must be pure ASCII. Without one p equals str and nothing
	// is checked.
	for (const unsigned char *q = str; q < p; q++)
		if (*q >= 0x80)
			return XML_ERR_INVALID_CHAR;

	if (lenp)
		*lenp = static_cast<size_t>(p - str);
	if (version)
		*version = found_version;
	if (encoding)
		*encoding = found_encoding;
	if (standalone)
		*standalone = found_standalone;
	return 0;
}

// Returns false and writes nothing when a declaration would say nothing beyond the defaults.
// Version 1.0 with standalone 1 and VQ_SQL_ASCII gives <?xml version="1.0" standalone="yes"?>; for
// VQ_SQL_ASCII and VQ_UTF8 no encoding is named.
bool
xml_write_declaration(StringInfo buf, const unsigned char *version, int encoding, int standalone)
{
	const char *v = reinterpret_cast<const char *>(version);

	if ((v == nullptr || strcmp(v, "1.0") == 0) &&
		(encoding == VQ_SQL_ASCII || encoding == VQ_UTF8) && standalone == -1)
		return false;

	appendStringInfoString(buf, "<?xml");
	appendStringInfo(buf, " version=\"%s\"", v != nullptr ? v : "1.0");
	if (encoding != VQ_SQL_ASCII && encoding != VQ_UTF8)
		appendStringInfo(buf, " encoding=\"%s\"", vq_encoding_to_char(encoding));
	if (standalone == 1)
		appendStringInfoString(buf, " standalone=\"yes\"");
	else if (standalone == 0)
		appendStringInfoString(buf, " standalone=\"no\"");
	appendStringInfoString(buf, "?>");
	return true;
}

char *
xml_output_text(xmltype *x, int target_encoding)
{
	// The encoding named in the stored declaration is not asked for: the new declaration is
	// written for target_encoding.
	char	   *str = text_to_cstring(x);
	size_t		len;
	unsigned char *version;
	int			standalone;
	int			res = xml_read_declaration(reinterpret_cast<unsigned char *>(str), &len, &version,
										   nullptr, &standalone);

	if (res != 0)
	{
		// A warning, not an error, so that a stored value can still be read out, unchanged.
		xml_ereport_by_code(WARNING, ERRCODE_INTERNAL_ERROR,
							"could not parse XML declaration in stored value", res);
		return str;
	}

	StringInfoData buf;

	initStringInfo(&buf);

	/* a dropped declaration takes its line break along (only a declaration's) */
	if (!xml_write_declaration(&buf, version, target_encoding, standalone) && len > 0 &&
		str[len] == '\n')
		len++;
	// Copies what follows the old declaration. With <?xml version="1.0"?>, a newline and <a/>, len
	// goes from 21 to 22 and the output is <a/>.
	appendStringInfoString(&buf, str + len);
	pfree(str);
	return buf.data;
}

VqXmlDoc
xml_parse_value(text *data, XmlOption xmloption_arg, bool preserve_whitespace, int encoding)
{
	int			len = static_cast<int>(VARSIZE_ANY_EXHDR(data));
	char	   *copy = static_cast<char *>(palloc(static_cast<Size>(len) + 1));

	memcpy(copy, VARDATA_ANY(data), static_cast<size_t>(len));
	copy[len] = '\0';

	// The library works on UTF-8. Converting before the scope is opened means a conversion error
	// is raised with no handler of ours installed.
	const xmlChar *utf8string = vq_do_encoding_conversion(reinterpret_cast<unsigned char *>(copy),
														  len, encoding, VQ_UTF8);

	VqXmlErrorScope scope(XML_STRICT_WELLFORMED);

	xmlInitParser();

	// Declared after the scope and so destroyed before it: the parser is freed while the handlers
	// are still in place, on errors too.
	VqXmlParserCtxt ctxt(xmlNewParserCtxt());

	scope.fail_if(ctxt == nullptr, ERRCODE_OUT_OF_MEMORY, "could not allocate parser context");

	VqXmlDoc	doc;

	if (xmloption_arg == XML_OPTION_DOCUMENT)
	{
		// Entities are replaced by their content and attribute defaults are taken from the DTD.
		// preserve_whitespace matters in this branch alone.
		int			options = XML_PARSE_NOENT | XML_PARSE_DTDATTR |
			(preserve_whitespace ? 0 : XML_PARSE_NOBLANKS);

		// "UTF-8" is given explicitly because the text has been converted and its declaration may
		// still name another encoding.
		doc.reset(xmlCtxtReadDoc(ctxt.get(), utf8string, nullptr, "UTF-8", options));
		scope.fail_if(doc == nullptr, ERRCODE_INVALID_XML_DOCUMENT, "invalid XML document");
	}
	else
	{
		size_t		count;
		unsigned char *version;
		int			standalone;
		// The chunk parser does not accept a declaration, so it is read here and skipped by count
		// below.
		int			res = xml_read_declaration(utf8string, &count, &version, nullptr, &standalone);

		if (res != 0)
			xml_ereport_by_code(ERROR, ERRCODE_INVALID_XML_CONTENT,
								"invalid XML content: invalid XML declaration", res);

		// A null version makes the library use 1.0.
		doc.reset(xmlNewDoc(version));
		scope.fail_if(doc == nullptr, ERRCODE_OUT_OF_MEMORY, "could not allocate XML document");
		// Freed together with the document by the library, so it has to come from the library's
		// allocator and not from palloc.
		doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar *>("UTF-8"));
		doc->standalone = standalone;

		// No node list is requested: the parse is a check, and the document returned for content
		// does not hold the parsed nodes.
		res = xmlParseBalancedChunkMemory(doc.get(), nullptr, nullptr, 0, utf8string + count,
										  nullptr);
		scope.fail_if(res != 0, ERRCODE_INVALID_XML_CONTENT, "invalid XML content");
	}
	return doc;
}

xmltype *
xmlparse(text *data, XmlOption xmloption_arg, bool preserve_whitespace)
{
	// Parsed for its errors alone; the argument itself is returned, so text and result are the
	// same memory.
	VqXmlDoc	doc = xml_parse_value(data, xmloption_arg, preserve_whitespace,
									  GetDatabaseEncoding());

	return data;
}

bool
xml_is_document(xmltype *arg)
{
	// Only "invalid XML document" means no; other errors, such as running out of memory, are
	// passed on.
	return parses_as(arg, XML_OPTION_DOCUMENT, ERRCODE_INVALID_XML_DOCUMENT);
}

text *
xmltotext_with_xmloption(xmltype *data, XmlOption xmloption_arg)
{
	if (xmloption_arg == XML_OPTION_DOCUMENT && !xml_is_document(data))
		ereport(ERROR, (errcode(ERRCODE_NOT_AN_XML_DOCUMENT), errmsg("not an XML document")));
	return data;
}

/* SQL-callable routines. */

Datum
xml_in(VQ_FUNCTION_ARGS)
{
	text	   *value = cstring_to_text(VQ_GETARG_CSTRING(0));

	(void) xmlparse(value, static_cast<XmlOption>(xmloption), true);
	VQ_RETURN_POINTER(value);
}

Datum
xml_out(VQ_FUNCTION_ARGS)
{
	// VQ_SQL_ASCII keeps an encoding name out of the declaration.
	VQ_RETURN_CSTRING(xml_output_text(VQ_GETARG_TEXT_P(0), VQ_SQL_ASCII));
}

Datum
xml_recv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	int			nbytes = buf->content_length - buf->cursor;
	const char *bytes = wq_getmsgbytes(buf, nbytes);
	// One byte more than the value needs, for a terminator that the size set below does not count;
	// the declaration reader needs a zero-terminated text.
	xmltype    *result = static_cast<xmltype *>(palloc(static_cast<Size>(nbytes) + VARHDRSZ + 1));

	SET_VARSIZE(result, static_cast<Size>(nbytes) + VARHDRSZ);
	memcpy(VARDATA(result), bytes, static_cast<size_t>(nbytes));

	char	   *str = VARDATA(result);

	str[nbytes] = '\0';

	unsigned char *encoding_name = nullptr;

	(void) xml_read_declaration(reinterpret_cast<unsigned char *>(str), nullptr, nullptr,
								&encoding_name, nullptr);

	// Bytes without a declared encoding are taken as UTF-8. A malformed declaration also leaves
	// the name null, and the parse below then reports it.
	int			encoding = encoding_name != nullptr ? xmlChar_to_encoding(encoding_name) : VQ_UTF8;

	{
		// The bytes are checked in the encoding they arrived in, before they are converted for
		// storage.
		VqXmlDoc	doc = xml_parse_value(result, static_cast<XmlOption>(xmloption), true,
										  encoding);
	}

	// The same pointer back means nothing was converted and result already holds the value;
	// otherwise a new one is made from the converted text.
	char	   *converted = vq_any_to_server(str, nbytes, encoding);

	if (converted != str)
		result = cstring_to_text(converted);
	VQ_RETURN_POINTER(result);
}

Datum
xml_send(VQ_FUNCTION_ARGS)
{
	// Unlike xml_out, the declaration is written for the client's encoding.
	char	   *out = xml_output_text(VQ_GETARG_TEXT_P(0), vq_get_client_encoding());
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendtext(&buf, out, static_cast<int>(strlen(out)));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

Datum
texttoxml(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(xmlparse(VQ_GETARG_TEXT_P(0), static_cast<XmlOption>(xmloption), true));
}

Datum
xmltotext(VQ_FUNCTION_ARGS)
{
	// No parse and no copy: an xml value is stored as its text.
	VQ_RETURN_POINTER(VQ_GETARG_TEXT_P(0));
}

Datum
xml_is_well_formed(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(xml_check_well_formed(VQ_GETARG_TEXT_P(0), static_cast<XmlOption>(xmloption)));
}

Datum
xml_is_well_formed_document(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(xml_check_well_formed(VQ_GETARG_TEXT_P(0), XML_OPTION_DOCUMENT));
}

Datum
xml_is_well_formed_content(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(xml_check_well_formed(VQ_GETARG_TEXT_P(0), XML_OPTION_CONTENT));
}

Datum
xmlvalidate(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("xmlvalidate is not implemented")));
	__builtin_unreachable();
}
