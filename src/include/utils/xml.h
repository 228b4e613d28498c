/*
 * xml.h
 *	  The xml type and its functions: parsing and checking of documents and
 *	  content fragments, the XML declaration, the publishing functions that
 *	  build XML from SQL values, the mapping between SQL identifiers and
 *	  XML names, and XPath.  The library-level pieces (error scopes, owned
 *	  library objects) are in utils/xml_scope.h.
 */
#ifndef VQ_UTILS_XML_H
#define VQ_UTILS_XML_H

#include "c.h"

#include "lib/stringinfo.h"

/* An xml value has the layout of text. */
typedef struct varlena xmltype;

/* The xmloption setting's values and the two parse modes. */
enum XmlOption
{
	XML_OPTION_DOCUMENT = 0,
	XML_OPTION_CONTENT = 1
};

/* The xmlbinary setting's values. */
enum XmlBinaryType
{
	XMLBINARY_BASE64 = 0,
	XMLBINARY_HEX = 1
};

/* The settings (registered with the configuration). */
extern int	xmloption;
extern int	xmlbinary;

/* How strictly an error scope acts on the library's reports. */
enum XmlStrictness
{
	XML_STRICT_LEGACY = 0,		/* collect every message, never act */
	XML_STRICT_WELLFORMED = 1,	/* act on well-formedness errors only */
	XML_STRICT_ALL = 2			/* act on every error */
};

/* XML declaration: reading (0 or a library error code) and writing. */
extern int	xml_read_declaration(const unsigned char *str, size_t *lenp, unsigned char **version,
								 unsigned char **encoding, int *standalone);
extern bool xml_write_declaration(StringInfo buf, const unsigned char *version, int encoding,
								  int standalone);

/* The stored text as written by output: declaration rewritten for target_encoding. */
extern char *xml_output_text(xmltype *x, int target_encoding);

/* Reports message with the detail belonging to a declaration reader's code. */
extern void xml_ereport_by_code(int level, int sqlcode, const char *msg, int code);

/* Entry points of the SQL/XML syntax (called by the expression evaluator). */
extern xmltype *xmlparse(text *data, XmlOption xmloption_arg, bool preserve_whitespace);
extern bool xml_is_document(xmltype *arg);
extern text *xmltotext_with_xmloption(xmltype *data, XmlOption xmloption_arg);

/*
 * The evaluated arguments of one XMLELEMENT: the element name and the
 * attribute names are XML names already; values with their types and
 * null flags, in order.
 */
struct XmlElementArg
{
	Datum		value;
	bool		isnull;
	Oid			type;
};

extern xmltype *xmlelement(const char *name, int nattrs, const char *const *attr_names,
						   const XmlElementArg *attrs, int nargs, const XmlElementArg *args);
extern xmltype *xmlconcat(int nvalues, xmltype *const *values);
extern xmltype *xmlpi(const char *target, text *arg, bool arg_is_null, bool *result_is_null);
extern xmltype *xmlroot(xmltype *data, text *version, int standalone);

/* Value and name mapping; escaping. */
extern char *escape_xml(const char *str);
extern char *map_sql_identifier_to_xml_name(const char *ident, bool fully_escaped,
											bool escape_period);
extern char *map_xml_name_to_sql_identifier(const char *name);
extern char *map_sql_value_to_xml_value(Datum value, Oid type, bool xml_escape_strings);

/*
 * Tables, queries, schemas and databases as XML and their XML Schema
 * documents.  A table is named by its schema and name; null stands for a
 * query's result, which has no table.
 */
struct TupleDescData;

struct XmlMappedTable
{
	const char *schema;
	const char *name;
};

extern char *xml_multipart_name(const char *prefix, const char *a, const char *b, const char *c);
extern char *map_sql_type_to_xml_name(Oid typeoid, int typmod);
extern char *xml_schema_simple_type(Oid typeoid);
extern char *xml_schema_type_list(int ndescs, TupleDescData *const *descs);
extern char *map_sql_table_to_xmlschema(TupleDescData *tupdesc, const XmlMappedTable *table,
										bool nulls, bool tableforest, const char *targetns);
extern char *xml_schema_schema_type(const char *schema, int ntables, const char *const *tables,
									bool tableforest);
extern char *xml_schema_catalog_type(int nschemas, const char *const *schemas);
extern void xsd_header(StringInfo buf, const char *targetns);
extern void xsd_footer(StringInfo buf);

extern void xml_root_start(StringInfo buf, const char *name, const char *xmlschema,
						   const char *targetns, bool top_level);
extern void xml_root_end(StringInfo buf, const char *name);
extern void xml_row_element(StringInfo buf, TupleDescData *tupdesc, const Datum *values,
							const bool *isnull, const char *table_name, bool nulls,
							bool tableforest, const char *targetns, bool top_level);
extern char *xml_rows_to_xml(TupleDescData *tupdesc, int nrows, const Datum *const *values,
							 const bool *const *isnull, const char *table_name,
							 const char *xmlschema, bool nulls, bool tableforest,
							 const char *targetns, bool top_level);

/* Small conversions shared by the XML code. */
extern xmltype *stringinfo_to_xmltype(StringInfo buf);
extern xmltype *cstring_to_xmltype(const char *string);
extern void appendStringInfoText(StringInfo str, const text *t);

#endif /* VQ_UTILS_XML_H */
