/*
 * xml_scope.h
 *	  The libxml2 side of the XML code: the error scope that catches the
 *	  library's reports, the entity loader that reads nothing, owners of
 *	  library objects, and parsing of xml values into library documents.
 *
 * The library's structured-error handler, its context and its external
 * entity loader are process-wide.  A scope installs ours and puts the saved
 * ones back when it ends, by any path:
 *
 *		VqXmlErrorScope scope(XML_STRICT_ALL);
 *		VqXmlDoc doc(xmlReadMemory(...));
 *		scope.check();			// a report kept by a callback is raised here
 *		if (doc == nullptr || vq_xml_error_occurred(scope.context()))
 *			xml_ereport(scope.context(), ERROR, ..., "...");
 *
 * Nothing is thrown through the library's C frames: the callbacks run
 * their bodies through the scope's CallbackBoundary, which keeps an ERROR
 * until the library call has returned.  The library keeps its own malloc.
 */
#ifndef VQ_UTILS_XML_SCOPE_H
#define VQ_UTILS_XML_SCOPE_H

#include "c.h"

#include <memory>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlwriter.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "utils/c_callback.h"
#include "utils/xml.h"

/* The error collection of one library error scope. */
struct VqXmlErrorContext
{
	int32		magic;			/* VQ_XML_ERROR_MAGIC while valid, 0 after */
	XmlStrictness strictness;
	bool		error_occurred;
	StringInfo	error_buffer;	/* error texts, one a line */
	xmlStructuredErrorFunc saved_error_handler;
	void	   *saved_error_context;
	xmlExternalEntityLoader saved_entity_loader;
	vq::CallbackBoundary *boundary; /* catches errors raised in callbacks */
};

extern void vq_xml_init_library(void);
extern VqXmlErrorContext *vq_xml_init(XmlStrictness strictness);
extern void vq_xml_done(VqXmlErrorContext *errcxt, bool is_error) noexcept;
extern bool vq_xml_error_occurred(VqXmlErrorContext *errcxt);
extern void xml_ereport(VqXmlErrorContext *errcxt, int level, int sqlcode, const char *msg);

/* The callbacks installed by a scope. */
extern void xml_errorHandler(void *data, xmlErrorPtr error);
extern xmlParserInputPtr xml_empty_entity_loader(const char *URL, const char *ID,
												 xmlParserCtxtPtr ctxt);

/*
 * An error scope as an object: vq_xml_init on construction, vq_xml_done on
 * destruction (with the error flag when an exception is unwinding).
 */
class VqXmlErrorScope
{
public:
	explicit VqXmlErrorScope(XmlStrictness strictness) : context_(vq_xml_init(strictness)),
		unwinding_(std::uncaught_exceptions()) {}
	~VqXmlErrorScope() { vq_xml_done(context_, std::uncaught_exceptions() > unwinding_); }
	VqXmlErrorScope(const VqXmlErrorScope &) = delete;
	VqXmlErrorScope &operator=(const VqXmlErrorScope &) = delete;

	VqXmlErrorContext *context() const noexcept { return context_; }

	/* Raises the report a callback kept, once the library has returned. */
	void		check() { context_->boundary->rethrow_if_failed(); }

	/* check(), then xml_ereport at ERROR when failed or an error was collected. */
	void		fail_if(bool failed, int sqlcode, const char *msg);

private:
	VqXmlErrorContext *context_;
	int			unwinding_;
};

/* Owners of library objects: each frees its object on every path. */
template <auto Free>
struct VqXmlFree
{
	template <typename T>
	void		operator()(T *p) const noexcept { Free(p); }
};

using VqXmlDoc = std::unique_ptr<xmlDoc, VqXmlFree<xmlFreeDoc>>;
using VqXmlParserCtxt = std::unique_ptr<xmlParserCtxt, VqXmlFree<xmlFreeParserCtxt>>;
using VqXmlXPathContext = std::unique_ptr<xmlXPathContext, VqXmlFree<xmlXPathFreeContext>>;
using VqXmlXPathComp = std::unique_ptr<xmlXPathCompExpr, VqXmlFree<xmlXPathFreeCompExpr>>;
using VqXmlXPathObject = std::unique_ptr<xmlXPathObject, VqXmlFree<xmlXPathFreeObject>>;
using VqXmlBuffer = std::unique_ptr<xmlBuffer, VqXmlFree<xmlBufferFree>>;
using VqXmlWriter = std::unique_ptr<xmlTextWriter, VqXmlFree<xmlFreeTextWriter>>;
using VqXmlNode = std::unique_ptr<xmlNode, VqXmlFree<xmlFreeNode>>;

/* A string the library allocated (xmlChar *), freed with the library's free. */
struct VqXmlCharFree
{
	void		operator()(xmlChar *p) const noexcept { xmlFree(p); }
};
using VqXmlChars = std::unique_ptr<xmlChar, VqXmlCharFree>;

/*
 * Parses an xml value (its bytes in the given encoding) as a document or a
 * content fragment; raises the xml errors.  The caller owns the document.
 */
extern VqXmlDoc xml_parse_value(text *data, XmlOption xmloption_arg, bool preserve_whitespace,
								int encoding);

/* The text of a library buffer as an xml value. */
extern xmltype *xmlBuffer_to_xmltype(xmlBufferPtr buf);

#endif /* VQ_UTILS_XML_SCOPE_H */
