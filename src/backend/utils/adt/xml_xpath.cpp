/*
 * xml_xpath.cpp
 *	  XPath 1.0 over xml values: xpath, xpath_exists and xmlexists.  The
 *	  library parses the document, registers the namespaces, compiles and
 *	  evaluates the expression inside an error scope; every library object
 *	  has an owner that frees it on every path.
 */
#include "vortaq.h"

#include <cstring>

#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/xml_scope.h"
#include "vq_varlena.h"

namespace
{

/* The xml value of one result node. */
xmltype *
xml_node_to_xml(xmlNodePtr node, VqXmlErrorScope &scope)
{
	if (node->type == XML_ELEMENT_NODE)
	{
		VqXmlBuffer buf(xmlBufferCreate());

		scope.fail_if(buf == nullptr, ERRCODE_OUT_OF_MEMORY, "could not allocate xmlBuffer");

		VqXmlNode	copy(xmlCopyNode(node, 1));

		scope.fail_if(copy == nullptr, ERRCODE_OUT_OF_MEMORY, "could not copy node");
		xmlNodeDump(buf.get(), nullptr, copy.get(), 0, 1);
		scope.check();
		return xmlBuffer_to_xmltype(buf.get());
	}

	VqXmlChars	str(xmlXPathCastNodeToString(node));

	scope.check();
	if (str == nullptr)
		ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
	return cstring_to_xmltype(escape_xml(reinterpret_cast<const char *>(str.get())));
}

/* Converts a result object; returns the item count, accumulating when asked. */
int
xml_xpathobjtoxmlarray(xmlXPathObjectPtr result, ArrayBuildAccumulator **astate,
					   VqXmlErrorScope &scope)
{
	const char *text;

	switch (result->type)
	{
		case XPATH_NODESET:
			{
				if (result->nodesetval == nullptr)
					return 0;

				int			count = result->nodesetval->nodeNr;

				if (astate != nullptr)
					for (int i = 0; i < count; i++)
						*astate = accumArrayResult(
							*astate,
							PointerGetDatum(xml_node_to_xml(result->nodesetval->nodeTab[i], scope)),
							false, type_oid::xml, CurrentMemoryContext);
				return count;
			}
		case XPATH_BOOLEAN:
			if (astate == nullptr)
				return 1;
			text = map_sql_value_to_xml_value(BoolGetDatum(result->boolval), type_oid::bool_, true);
			break;
		case XPATH_NUMBER:
			if (astate == nullptr)
				return 1;
			text = map_sql_value_to_xml_value(Float8GetDatum(result->floatval), type_oid::float8,
											  true);
			break;
		case XPATH_STRING:
			if (astate == nullptr)
				return 1;
			text = escape_xml(reinterpret_cast<const char *>(result->stringval));
			break;
		default:
			elog(ERROR, "xpath expression result type %d is unsupported", result->type);
			__builtin_unreachable();
	}

	*astate = accumArrayResult(*astate, PointerGetDatum(cstring_to_xmltype(text)), false,
							   type_oid::xml, CurrentMemoryContext);
	return 1;
}

/* Evaluates xpath over the document; the item count, accumulating when asked. */
int
xpath_internal(text *xpath_expr_text, xmltype *data, ArrayHeader *namespaces,
			   ArrayBuildAccumulator **astate)
{
	Datum	   *ns_names_uris = nullptr;
	bool	   *ns_names_uris_nulls = nullptr;
	int			ns_count = 0;

	if (namespaces != nullptr && namespaces->dim_count != 0)
	{
		if (namespaces->dim_count != 2 || ARR_DIMS(namespaces)[1] != 2)
			ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION),
							errmsg("invalid array for XML namespace mapping"),
							errdetail("The array must be two-dimensional with length of the second "
									  "axis equal to 2.")));

		int			nelems;

		deconstruct_array(namespaces, type_oid::text, -1, false, 'i', &ns_names_uris,
						  &ns_names_uris_nulls, &nelems);
		ns_count = nelems / 2;
	}

	int			xpath_len = static_cast<int>(VARSIZE_ANY_EXHDR(xpath_expr_text));

	if (xpath_len == 0)
		ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION), errmsg("empty XPath expression")));

	char	   *doc_string = text_to_cstring(data);
	int			doc_len = static_cast<int>(strlen(doc_string));
	char	   *xpath_expr = text_to_cstring(xpath_expr_text);

	VqXmlErrorScope scope(XML_STRICT_ALL);

	xmlInitParser();

	VqXmlParserCtxt ctxt(xmlNewParserCtxt());

	scope.fail_if(ctxt == nullptr, ERRCODE_OUT_OF_MEMORY, "could not allocate parser context");

	VqXmlDoc	doc(xmlCtxtReadMemory(ctxt.get(), doc_string, doc_len, nullptr, nullptr, 0));

	scope.fail_if(doc == nullptr, ERRCODE_INVALID_XML_DOCUMENT, "could not parse XML document");

	VqXmlXPathContext xpathctx(xmlXPathNewContext(doc.get()));

	scope.fail_if(xpathctx == nullptr, ERRCODE_OUT_OF_MEMORY, "could not allocate XPath context");
	xpathctx->node = xmlDocGetRootElement(doc.get());
	scope.fail_if(xpathctx->node == nullptr, ERRCODE_INTERNAL_ERROR,
				  "could not find root XML element");

	for (int i = 0; i < ns_count; i++)
	{
		if (ns_names_uris_nulls[i * 2] || ns_names_uris_nulls[i * 2 + 1])
			ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
							errmsg("neither namespace name nor URI may be null")));

		char	   *ns_name = text_to_cstring(reinterpret_cast<text *>(
			DatumGetPointer(ns_names_uris[i * 2])));
		char	   *ns_uri = text_to_cstring(reinterpret_cast<text *>(
			DatumGetPointer(ns_names_uris[i * 2 + 1])));
		int			res = xmlXPathRegisterNs(xpathctx.get(),
											 reinterpret_cast<const xmlChar *>(ns_name),
											 reinterpret_cast<const xmlChar *>(ns_uri));

		scope.check();
		if (res != 0)
			ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
							errmsg("could not register XML namespace with name \"%s\" and URI "
								   "\"%s\"", ns_name, ns_uri)));
	}

	VqXmlXPathComp xpathcomp(xmlXPathCompile(reinterpret_cast<const xmlChar *>(xpath_expr)));

	scope.fail_if(xpathcomp == nullptr, ERRCODE_INTERNAL_ERROR, "invalid XPath expression");

	VqXmlXPathObject xpathobj(xmlXPathCompiledEval(xpathcomp.get(), xpathctx.get()));

	scope.fail_if(xpathobj == nullptr, ERRCODE_INTERNAL_ERROR, "could not create XPath object");

	return xml_xpathobjtoxmlarray(xpathobj.get(), astate, scope);
}

ArrayHeader *
namespaces_arg(FunctionCallFrame *fcinfo, int n)
{
	return reinterpret_cast<ArrayHeader *>(VQ_GETARG_VARLENA_P(n));
}

}								/* namespace */

Datum
xpath(VQ_FUNCTION_ARGS)
{
	ArrayBuildAccumulator *astate = nullptr;
	int			count = xpath_internal(VQ_GETARG_TEXT_P(0), VQ_GETARG_TEXT_P(1),
									   namespaces_arg(fcinfo, 2), &astate);

	if (count == 0 || astate == nullptr)
		VQ_RETURN_POINTER(construct_empty_array(type_oid::xml));
	VQ_RETURN_DATUM(makeArrayResult(astate, CurrentMemoryContext));
}

Datum
xpath_exists(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(xpath_internal(VQ_GETARG_TEXT_P(0), VQ_GETARG_TEXT_P(1),
								  namespaces_arg(fcinfo, 2), nullptr) > 0);
}

Datum
xmlexists(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(xpath_internal(VQ_GETARG_TEXT_P(0), VQ_GETARG_TEXT_P(1), nullptr, nullptr) > 0);
}
