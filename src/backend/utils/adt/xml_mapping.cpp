/*
 * xml_mapping.cpp
 *	  Tables, query results, schemas and databases as XML, and the XML
 *	  Schema documents that describe them: simple types per column type,
 *	  row and table types, schema and catalog types, with names made from
 *	  SQL names by the name mapping.  Everything is written by formatting
 *	  text; the library is not used.
 *
 * The SQL functions read their rows and lists of tables and schemas
 * through the in-process query interface, which the server does not have
 * yet: they report that they are not available (stand-ins).  The writers
 * work on row descriptors and rows given to them.
 */
#include "vortaq.h"

#include <cinttypes>
#include <cstring>
#include <vector>

#include "access/tupdesc.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "commands/dbcommands.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/context_allocator.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/xml.h"

namespace
{

const char *const kSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
const char *const kSchemaNamespace = "http://www.w3.org/2001/XMLSchema";

/* The name of the current database, or null when it has none (outside a session). */
char *
current_database_name(void)
{
	return get_database_name(MyDatabaseId);
}

char *
table_xml_name(const char *name)
{
	return map_sql_identifier_to_xml_name(name, true, false);
}

FormData_vq_type
type_row_or_error(Oid typeoid)
{
	FormData_vq_type row;

	if (!vq_type_form(typeoid, &row))
	{
		elog(ERROR, "cache lookup failed for type %u", typeoid);
		__builtin_unreachable();
	}
	return row;
}

/* A type name with its modifier: prefix and the number. */
char *
name_with_number(const char *prefix, int n)
{
	StringInfoData buf;

	initStringInfo(&buf);
	appendStringInfo(&buf, "%s_%d", prefix, n);
	return buf.data;
}

/* A restriction of an integer type with its bounds. */
void
append_integer_restriction(StringInfo buf, const char *base, const char *max, const char *min)
{
	appendStringInfo(buf, "  <xsd:restriction base=\"xsd:%s\">\n"
					 "    <xsd:maxInclusive value=\"%s\"/>\n"
					 "    <xsd:minInclusive value=\"%s\"/>\n"
					 "  </xsd:restriction>\n", base, max, min);
}

/* Not available until the in-process query interface exists. */
void
query_interface_missing(const char *function)
{
	/* stand-in [xml-query-interface] until the server programming interface */
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					errmsg("%s is not available yet", function)));
}

}								/* namespace */

char *
xml_multipart_name(const char *prefix, const char *a, const char *b, const char *c)
{
	StringInfoData buf;

	initStringInfo(&buf);
	appendStringInfoString(&buf, map_sql_identifier_to_xml_name(prefix, true, true));
	for (const char *part : {a, b, c})
		if (part != nullptr)
			appendStringInfo(&buf, ".%s", map_sql_identifier_to_xml_name(part, true, true));
	return buf.data;
}

char *
map_sql_type_to_xml_name(Oid typeoid, int typmod)
{
	switch (typeoid)
	{
		case type_oid::bool_:
			return pstrdup("BOOLEAN");
		case type_oid::int8:
			return pstrdup("BIGINT");
		case type_oid::int2:
			return pstrdup("SMALLINT");
		case type_oid::int4:
			return pstrdup("INTEGER");
		case type_oid::xml:
			return pstrdup("XML");
		case type_oid::float4:
			return pstrdup("REAL");
		case type_oid::float8:
			return pstrdup("DOUBLE");
		case type_oid::date:
			return pstrdup("DATE");
		case type_oid::bpchar:
			return typmod == -1 ? pstrdup("CHAR") : name_with_number("CHAR", typmod - VARHDRSZ);
		case type_oid::varchar:
			return typmod == -1 ? pstrdup("VARCHAR") : name_with_number("VARCHAR", typmod - VARHDRSZ);
		case type_oid::time:
			return typmod == -1 ? pstrdup("TIME") : name_with_number("TIME", typmod);
		case type_oid::timetz:
			return typmod == -1 ? pstrdup("TIME_WTZ") : name_with_number("TIME_WTZ", typmod);
		case type_oid::timestamp:
			return typmod == -1 ? pstrdup("TIMESTAMP") : name_with_number("TIMESTAMP", typmod);
		case type_oid::timestamptz:
			return typmod == -1 ? pstrdup("TIMESTAMP_WTZ") : name_with_number("TIMESTAMP_WTZ", typmod);
		case type_oid::numeric:
			if (typmod == -1)
				return pstrdup("NUMERIC");
			return name_with_number(name_with_number("NUMERIC", ((typmod - VARHDRSZ) >> 16) & 0xffff),
									(typmod - VARHDRSZ) & 0xffff);
		default:
			break;
	}

	const FormData_vq_type row = type_row_or_error(typeoid);

	return xml_multipart_name(row.typtype == TYPTYPE_DOMAIN ? "Domain" : "UDT",
							  current_database_name(), get_namespace_name(row.typnamespace),
							  NameStr(row.typname));
}

void
xsd_header(StringInfo buf, const char *targetns)
{
	appendStringInfo(buf, "<xsd:schema\n    xmlns:xsd=\"%s\"", kSchemaNamespace);
	if (targetns[0] != '\0')
		appendStringInfo(buf, "\n    targetNamespace=\"%s\"\n    elementFormDefault=\"qualified\"",
						 targetns);
	appendStringInfoString(buf, ">\n\n");
}

void
xsd_footer(StringInfo buf)
{
	appendStringInfoString(buf, "</xsd:schema>");
}

char *
xml_schema_simple_type(Oid typeoid)
{
	StringInfoData buf;

	initStringInfo(&buf);
	if (typeoid == type_oid::xml)
	{
		appendStringInfoString(&buf, "<xsd:complexType mixed=\"true\">\n"
							   "  <xsd:sequence>\n"
							   "    <xsd:any name=\"element\" minOccurs=\"0\" maxOccurs=\"unbounded\" "
							   "processContents=\"skip\"/>\n"
							   "  </xsd:sequence>\n"
							   "</xsd:complexType>\n");
		return buf.data;
	}

	appendStringInfo(&buf, "<xsd:simpleType name=\"%s\">\n", map_sql_type_to_xml_name(typeoid, -1));
	switch (typeoid)
	{
		case type_oid::bool_:
			appendStringInfoString(&buf, "  <xsd:restriction base=\"xsd:boolean\"></xsd:restriction>\n");
			break;
		case type_oid::bytea:
			appendStringInfo(&buf, "  <xsd:restriction base=\"xsd:%s\">\n  </xsd:restriction>\n",
							 xmlbinary == XMLBINARY_HEX ? "hexBinary" : "base64Binary");
			break;
		case type_oid::int8:
			append_integer_restriction(&buf, "long", "9223372036854775807", "-9223372036854775808");
			break;
		case type_oid::int2:
			append_integer_restriction(&buf, "short", "32767", "-32768");
			break;
		case type_oid::int4:
			append_integer_restriction(&buf, "int", "2147483647", "-2147483648");
			break;
		case type_oid::text:
		case type_oid::bpchar:
		case type_oid::varchar:
			appendStringInfoString(&buf, "  <xsd:restriction base=\"xsd:string\">\n"
								   "  </xsd:restriction>\n");
			break;
		case type_oid::float4:
			appendStringInfoString(&buf, "  <xsd:restriction base=\"xsd:float\"></xsd:restriction>\n");
			break;
		case type_oid::float8:
			appendStringInfoString(&buf, "  <xsd:restriction base=\"xsd:double\"></xsd:restriction>\n");
			break;
		case type_oid::date:
			appendStringInfoString(&buf, "  <xsd:restriction base=\"xsd:date\">\n"
								   "    <xsd:pattern value=\"\\p{Nd}{4}-\\p{Nd}{2}-\\p{Nd}{2}\"/>\n"
								   "  </xsd:restriction>\n");
			break;
		case type_oid::time:
		case type_oid::timetz:
			appendStringInfo(&buf, "  <xsd:restriction base=\"xsd:time\">\n"
							 "    <xsd:pattern value=\"\\p{Nd}{2}:\\p{Nd}{2}:\\p{Nd}{2}(.\\p{Nd}+)?%s\"/>\n"
							 "  </xsd:restriction>\n",
							 typeoid == type_oid::timetz ? "(+|-)\\p{Nd}{2}:\\p{Nd}{2}" : "");
			break;
		case type_oid::timestamp:
		case type_oid::timestamptz:
			appendStringInfo(&buf, "  <xsd:restriction base=\"xsd:dateTime\">\n"
							 "    <xsd:pattern value=\"\\p{Nd}{4}-\\p{Nd}{2}-\\p{Nd}{2}T\\p{Nd}{2}:"
							 "\\p{Nd}{2}:\\p{Nd}{2}(.\\p{Nd}+)?%s\"/>\n"
							 "  </xsd:restriction>\n",
							 typeoid == type_oid::timestamptz ? "(+|-)\\p{Nd}{2}:\\p{Nd}{2}" : "");
			break;
		case type_oid::numeric:
			break;
		default:
			if (type_row_or_error(typeoid).typtype == TYPTYPE_DOMAIN)
			{
				int32		base_typmod = -1;
				Oid			base = getBaseTypeAndTypmod(typeoid, &base_typmod);

				appendStringInfo(&buf, "  <xsd:restriction base=\"%s\"/>\n",
								 map_sql_type_to_xml_name(base, base_typmod));
			}
			break;
	}
	appendStringInfoString(&buf, "</xsd:simpleType>\n");
	return buf.data;
}

char *
xml_schema_type_list(int ndescs, TupleDescData *const *descs)
{
	std::vector<Oid, vq::ContextAllocator<Oid>> types{vq::ContextAllocator<Oid>(CurrentMemoryContext)};
	auto		add = [&](Oid t) {
		for (Oid seen : types)
			if (seen == t)
				return;
		types.push_back(t);
	};

	for (int d = 0; d < ndescs; d++)
		for (int i = 0; i < descs[d]->natts; i++)
			if (!descs[d]->attrs[i]->attisdropped)
				add(descs[d]->attrs[i]->atttypid);

	/* the base types of domains, also of those added on the way */
	for (size_t i = 0; i < types.size(); i++)
		if (type_row_or_error(types[i]).typtype == TYPTYPE_DOMAIN)
			add(getBaseType(types[i]));

	StringInfoData buf;

	initStringInfo(&buf);
	for (Oid t : types)
	{
		appendStringInfoString(&buf, xml_schema_simple_type(t));
		appendStringInfoChar(&buf, '\n');
	}
	return buf.data;
}

char *
map_sql_table_to_xmlschema(TupleDescData *tupdesc, const XmlMappedTable *table, bool nulls,
						   bool tableforest, const char *targetns)
{
	const char *element_name;
	char	   *table_type;
	char	   *row_type;

	if (table != nullptr)
	{
		char	   *db = current_database_name();

		element_name = table_xml_name(table->name);
		table_type = xml_multipart_name("TableType", db, table->schema, table->name);
		row_type = xml_multipart_name("RowType", db, table->schema, table->name);
	}
	else
	{
		element_name = tableforest ? "row" : "table";
		table_type = pstrdup("TableType");
		row_type = pstrdup("RowType");
	}

	StringInfoData buf;

	initStringInfo(&buf);
	xsd_header(&buf, targetns);
	appendStringInfoString(&buf, xml_schema_type_list(1, &tupdesc));

	appendStringInfo(&buf, "<xsd:complexType name=\"%s\">\n  <xsd:sequence>\n", row_type);
	for (int i = 0; i < tupdesc->natts; i++)
	{
		const AttributeRecord *att = tupdesc->attrs[i];

		if (att->attisdropped)
			continue;
		appendStringInfo(&buf, "    <xsd:element name=\"%s\" type=\"%s\"%s></xsd:element>\n",
						 table_xml_name(att->attname), map_sql_type_to_xml_name(att->atttypid, -1),
						 nulls ? " nillable=\"true\"" : " minOccurs=\"0\"");
	}
	appendStringInfoString(&buf, "  </xsd:sequence>\n</xsd:complexType>\n\n");

	if (!tableforest)
		appendStringInfo(&buf, "<xsd:complexType name=\"%s\">\n"
						 "  <xsd:sequence>\n"
						 "    <xsd:element name=\"row\" type=\"%s\" minOccurs=\"0\" "
						 "maxOccurs=\"unbounded\"/>\n"
						 "  </xsd:sequence>\n"
						 "</xsd:complexType>\n\n", table_type, row_type);

	appendStringInfo(&buf, "<xsd:element name=\"%s\" type=\"%s\"/>\n\n", element_name,
					 tableforest ? row_type : table_type);
	xsd_footer(&buf);
	return buf.data;
}

char *
xml_schema_schema_type(const char *schema, int ntables, const char *const *tables, bool tableforest)
{
	char	   *db = current_database_name();
	char	   *schema_type = xml_multipart_name("SchemaType", db, schema, nullptr);
	StringInfoData buf;

	initStringInfo(&buf);
	appendStringInfo(&buf, "<xsd:complexType name=\"%s\">\n", schema_type);
	appendStringInfoString(&buf, tableforest ? "  <xsd:sequence>\n" : "  <xsd:all>\n");
	for (int i = 0; i < ntables; i++)
	{
		const char *table = tables[i];

		if (tableforest)
			appendStringInfo(&buf, "    <xsd:element name=\"%s\" type=\"%s\" minOccurs=\"0\" "
							 "maxOccurs=\"unbounded\"/>\n", table_xml_name(table),
							 xml_multipart_name("RowType", db, schema, table));
		else
			appendStringInfo(&buf, "    <xsd:element name=\"%s\" type=\"%s\"/>\n",
							 table_xml_name(table),
							 xml_multipart_name("TableType", db, schema, table));
	}
	appendStringInfoString(&buf, tableforest ? "  </xsd:sequence>\n" : "  </xsd:all>\n");
	appendStringInfoString(&buf, "</xsd:complexType>\n\n");
	appendStringInfo(&buf, "<xsd:element name=\"%s\" type=\"%s\"/>\n\n", table_xml_name(schema),
					 schema_type);
	return buf.data;
}

char *
xml_schema_catalog_type(int nschemas, const char *const *schemas)
{
	char	   *db = current_database_name();
	char	   *catalog_type = xml_multipart_name("CatalogType", db, nullptr, nullptr);
	StringInfoData buf;

	initStringInfo(&buf);
	appendStringInfo(&buf, "<xsd:complexType name=\"%s\">\n  <xsd:all>\n", catalog_type);
	for (int i = 0; i < nschemas; i++)
		appendStringInfo(&buf, "    <xsd:element name=\"%s\" type=\"%s\"/>\n",
						 table_xml_name(schemas[i]),
						 xml_multipart_name("SchemaType", db, schemas[i], nullptr));
	appendStringInfoString(&buf, "  </xsd:all>\n</xsd:complexType>\n\n");
	appendStringInfo(&buf, "<xsd:element name=\"%s\" type=\"%s\"/>\n\n",
					 db != nullptr ? table_xml_name(db) : "", catalog_type);
	return buf.data;
}

void
xml_root_start(StringInfo buf, const char *name, const char *xmlschema, const char *targetns,
			   bool top_level)
{
	appendStringInfo(buf, "<%s", name);
	if (top_level)
	{
		appendStringInfo(buf, " xmlns:xsi=\"%s\"", kSchemaInstanceNamespace);
		if (targetns[0] != '\0')
			appendStringInfo(buf, " xmlns=\"%s\"", targetns);
	}
	if (xmlschema != nullptr)
	{
		if (targetns[0] != '\0')
			appendStringInfo(buf, " xsi:schemaLocation=\"%s #\"", targetns);
		else
			appendStringInfoString(buf, " xsi:noNamespaceSchemaLocation=\"#\"");
	}
	appendStringInfoString(buf, ">\n");
}

void
xml_root_end(StringInfo buf, const char *name)
{
	appendStringInfo(buf, "</%s>\n", name);
}

void
xml_row_element(StringInfo buf, TupleDescData *tupdesc, const Datum *values, const bool *isnull,
				const char *table_name, bool nulls, bool tableforest, const char *targetns,
				bool top_level)
{
	const char *name = table_name != nullptr ? table_xml_name(table_name)
		: (tableforest ? "row" : "table");

	if (tableforest)
		xml_root_start(buf, name, nullptr, targetns, top_level);
	else
		appendStringInfoString(buf, "<row>\n");

	for (int i = 0; i < tupdesc->natts; i++)
	{
		const AttributeRecord *att = tupdesc->attrs[i];

		if (att->attisdropped)
			continue;

		char	   *colname = table_xml_name(att->attname);

		if (isnull[i])
		{
			if (nulls)
				appendStringInfo(buf, "  <%s xsi:nil=\"true\"/>\n", colname);
		}
		else
			appendStringInfo(buf, "  <%s>%s</%s>\n", colname,
							 map_sql_value_to_xml_value(values[i], att->atttypid, true), colname);
	}

	if (tableforest)
	{
		xml_root_end(buf, name);
		appendStringInfoChar(buf, '\n');
	}
	else
		appendStringInfoString(buf, "</row>\n\n");
}

char *
xml_rows_to_xml(TupleDescData *tupdesc, int nrows, const Datum *const *values,
				const bool *const *isnull, const char *table_name, const char *xmlschema,
				bool nulls, bool tableforest, const char *targetns, bool top_level)
{
	const char *root = table_name != nullptr ? table_xml_name(table_name) : "table";
	StringInfoData buf;

	initStringInfo(&buf);
	if (!tableforest)
	{
		xml_root_start(&buf, root, xmlschema, targetns, top_level);
		appendStringInfoChar(&buf, '\n');
	}
	if (xmlschema != nullptr)
		appendStringInfo(&buf, "%s\n\n", xmlschema);
	for (int r = 0; r < nrows; r++)
	{
		InterruptCheck();
		xml_row_element(&buf, tupdesc, values[r], isnull[r], table_name, nulls, tableforest,
						targetns, top_level);
	}
	if (!tableforest)
		xml_root_end(&buf, root);
	return buf.data;
}

/* SQL-callable routines: each reads through the in-process query interface. */

#define VQ_XML_QUERY_FUNCTION(name) \
	Datum \
	name(VQ_FUNCTION_ARGS) \
	{ \
		(void) fcinfo; \
		query_interface_missing(#name); \
		__builtin_unreachable(); \
	}

VQ_XML_QUERY_FUNCTION(table_to_xml)
VQ_XML_QUERY_FUNCTION(query_to_xml)
VQ_XML_QUERY_FUNCTION(cursor_to_xml)
VQ_XML_QUERY_FUNCTION(table_to_xmlschema)
VQ_XML_QUERY_FUNCTION(query_to_xmlschema)
VQ_XML_QUERY_FUNCTION(cursor_to_xmlschema)
VQ_XML_QUERY_FUNCTION(table_to_xml_and_xmlschema)
VQ_XML_QUERY_FUNCTION(query_to_xml_and_xmlschema)
VQ_XML_QUERY_FUNCTION(schema_to_xml)
VQ_XML_QUERY_FUNCTION(schema_to_xmlschema)
VQ_XML_QUERY_FUNCTION(schema_to_xml_and_xmlschema)
VQ_XML_QUERY_FUNCTION(database_to_xml)
VQ_XML_QUERY_FUNCTION(database_to_xmlschema)
VQ_XML_QUERY_FUNCTION(database_to_xml_and_xmlschema)
