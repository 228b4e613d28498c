/*
 * xml_mapping.cpp
 *	  Tables, query results, schemas and databases as XML, and the XML
 *	  Schema documents that describe them: simple types per column type,
 *	  row and table types, schema and catalog types, with names made from
 *	  SQL names by the name mapping.  Everything is written by formatting
 *	  text; the library is not used.
 *
 * The SQL functions read their rows and the lists of visible tables and
 * schemas through the server programming interface; the writers work on
 * row descriptors and rows given to them.
 */
#include "vortaq.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "catalog/namespace.h"
#include "commands/dbcommands.h"
#include "executor/spi.h"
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

// Bound to the prefix xsi by xml_root_start; the one below is bound to xsd by xsd_header.
const char *const kSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
const char *const kSchemaNamespace = "http://www.w3.org/2001/XMLSchema";

/* The name of the current database, or null when it has none (outside a session). */
char *
current_database_name(void)
{
	return get_database_name(MyDatabaseId);
}

// Element names in the data and in the schema documents both come from here, which keeps them
// equal; change one use and a document no longer matches its schema.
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
		// elog(ERROR) does not return; this tells the compiler that row is not returned unset.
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
	// For "CHAR" and 10 the result is CHAR_10. Calls can be chained to add a second number, as for
	// numeric.
	appendStringInfo(&buf, "%s_%d", prefix, n);
	return buf.data;
}

/* A restriction of an integer type with its bounds. */
void
append_integer_restriction(StringInfo buf, const char *base, const char *max, const char *min)
{
	// The bounds are passed as text and the upper one comes first, in the order the facets are
	// written.
	appendStringInfo(buf, "  <xsd:restriction base=\"xsd:%s\">\n"
					 "    <xsd:maxInclusive value=\"%s\"/>\n"
					 "    <xsd:minInclusive value=\"%s\"/>\n"
					 "  </xsd:restriction>\n", base, max, min);
}

}								/* namespace */

// Joins the mapped parts with periods: "RowType", "db", "public" and "t" give RowType.db.public.t.
// Null parts are left out together with their period, which is how schema and catalog names get by
// with fewer parts. The prefix must not be null.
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

// Names a column type for use in a schema document. A typmod of -1 means no modifier and gives the
// bare name. The result is palloc'd in all cases.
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
		// The length modifiers of bpchar and varchar include the header size, so it is taken off:
		// varchar(10) has typmod 14 and becomes VARCHAR_10.
		case type_oid::bpchar:
			return typmod == -1 ? pstrdup("CHAR") : name_with_number("CHAR", typmod - VARHDRSZ);
		case type_oid::varchar:
			return typmod == -1 ? pstrdup("VARCHAR") : name_with_number("VARCHAR", typmod - VARHDRSZ);
		// For the time types the modifier is the precision itself, with nothing to subtract:
		// time(3) becomes TIME_3.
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
			// Precision is in the upper 16 bits and scale in the lower, after the header size is
			// taken off. numeric(10,2) has typmod 655366; less 4 that is 10 * 65536 + 2, so the
			// inner call gives NUMERIC_10 and the outer NUMERIC_10_2.
			return name_with_number(name_with_number("NUMERIC", ((typmod - VARHDRSZ) >> 16) & 0xffff),
									(typmod - VARHDRSZ) & 0xffff);
		default:
			break;
	}

	// Types without a fixed name, text and bytea among them, are looked up in the catalog and
	// named by database, schema and type.
	const FormData_vq_type row = type_row_or_error(typeoid);

	return xml_multipart_name(row.typtype == TYPTYPE_DOMAIN ? "Domain" : "UDT",
							  current_database_name(), get_namespace_name(row.typnamespace),
							  NameStr(row.typname));
}

// Leaves the schema element open for the definitions; xsd_footer closes it. targetns may be empty,
// which leaves out the target namespace, but not null, since its first character is read.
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
	// An xml value can hold elements as well as text, so it is described by a mixed complex type
	// and not by a simple one.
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

	// Named with typmod -1, as map_sql_table_to_xmlschema does when it refers to a column's type;
	// the two must agree for the reference to resolve.
	appendStringInfo(&buf, "<xsd:simpleType name=\"%s\">\n", map_sql_type_to_xml_name(typeoid, -1));
	switch (typeoid)
	{
		case type_oid::bool_:
			appendStringInfoString(&buf, "  <xsd:restriction base=\"xsd:boolean\"></xsd:restriction>\n");
			break;
		case type_oid::bytea:
			// Follows the xmlbinary setting at the time of the call.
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
			// Both time types share the pattern; the one with a time zone appends an offset such
			// as +02:00.
			appendStringInfo(&buf, "  <xsd:restriction base=\"xsd:time\">\n"
							 "    <xsd:pattern value=\"\\p{Nd}{2}:\\p{Nd}{2}:\\p{Nd}{2}(.\\p{Nd}+)?%s\"/>\n"
							 "  </xsd:restriction>\n",
							 typeoid == type_oid::timetz ? "(+|-)\\p{Nd}{2}:\\p{Nd}{2}" : "");
			break;
		case type_oid::timestamp:
		case type_oid::timestamptz:
			// Same scheme as for the time types, with the date and a T in front.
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

// Defines the column types of all given descriptors, once each, in order of first appearance. Two
// tables with two integer columns each lead to a single INTEGER definition.
char *
xml_schema_type_list(int ndescs, TupleDescData *const *descs)
{
	// The storage is tied to the current memory context, unlike that of a plain vector.
	std::vector<Oid, vq::ContextAllocator<Oid>> types{vq::ContextAllocator<Oid>(CurrentMemoryContext)};
	// Adds a type unless it is already listed. This may move the vector's storage, so the domain
	// pass below, which adds while it walks, goes by index and reads the size anew each time.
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

	// The definitions are written in list order, so a domain comes before a base type that was
	// added on its account.
	StringInfoData buf;

	initStringInfo(&buf);
	for (Oid t : types)
	{
		appendStringInfoString(&buf, xml_schema_simple_type(t));
		appendStringInfoChar(&buf, '\n');
	}
	return buf.data;
}

// Writes the schema document for one table, or for a query or cursor when table is null. It
// consists of the column types, the row type, the table type unless tableforest is set, and the
// element that a document starts with.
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
		// The same default names as in xml_row_element and xml_rows_to_xml, where no table name is
		// given either.
		element_name = tableforest ? "row" : "table";
		table_type = pstrdup("TableType");
		row_type = pstrdup("RowType");
	}

	StringInfoData buf;

	initStringInfo(&buf);
	xsd_header(&buf, targetns);
	// The type definitions come first, for the names that the row type refers to.
	appendStringInfoString(&buf, xml_schema_type_list(1, &tupdesc));

	appendStringInfo(&buf, "<xsd:complexType name=\"%s\">\n  <xsd:sequence>\n", row_type);
	for (int i = 0; i < tupdesc->natts; i++)
	{
		const AttributeRecord *att = tupdesc->attrs[i];

		// Dropped columns keep their slot in the descriptor but do not appear in the document.
		if (att->attisdropped)
			continue;
		// The two ways of showing a null: with nulls set the element is present and marked nil,
		// without it the element is missing. xml_row_element follows the same flag.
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

	// In a forest each row is an element of its own, so the element has the row type; otherwise it
	// has the table type, which holds the repeated rows.
	appendStringInfo(&buf, "<xsd:element name=\"%s\" type=\"%s\"/>\n\n", element_name,
					 tableforest ? row_type : table_type);
	xsd_footer(&buf);
	return buf.data;
}

// Describes the element of a schema that holds its tables. The table or row type names it refers
// to are built from the same parts as in map_sql_table_to_xmlschema.
char *
xml_schema_schema_type(const char *schema, int ntables, const char *const *tables, bool tableforest)
{
	char	   *db = current_database_name();
	char	   *schema_type = xml_multipart_name("SchemaType", db, schema, nullptr);
	StringInfoData buf;

	initStringInfo(&buf);
	appendStringInfo(&buf, "<xsd:complexType name=\"%s\">\n", schema_type);
	// In xsd:all a child can occur at most once, which fits one element per table. A forest
	// repeats an element for each row and so needs a sequence.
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
	// The element is named after the schema, like the root that schema_to_xml_tables writes.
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
	// One element per schema, referring to the type name that xml_schema_schema_type builds for
	// it.
	for (int i = 0; i < nschemas; i++)
		appendStringInfo(&buf, "    <xsd:element name=\"%s\" type=\"%s\"/>\n",
						 table_xml_name(schemas[i]),
						 xml_multipart_name("SchemaType", db, schemas[i], nullptr));
	appendStringInfoString(&buf, "  </xsd:all>\n</xsd:complexType>\n\n");
	appendStringInfo(&buf, "<xsd:element name=\"%s\" type=\"%s\"/>\n\n",
					 db != nullptr ? table_xml_name(db) : "", catalog_type);
	return buf.data;
}

// Writes an opening tag that the caller must close with xml_root_end and the same name. xmlschema
// is tested for null here and not written: it decides whether the tag points to a schema, and the
// caller appends the text itself.
void
xml_root_start(StringInfo buf, const char *name, const char *xmlschema, const char *targetns,
			   bool top_level)
{
	appendStringInfo(buf, "<%s", name);
	// The namespaces are declared on the outermost element only; elements nested inside it inherit
	// them.
	if (top_level)
	{
		appendStringInfo(buf, " xmlns:xsi=\"%s\"", kSchemaInstanceNamespace);
		if (targetns[0] != '\0')
			appendStringInfo(buf, " xmlns=\"%s\"", targetns);
	}
	if (xmlschema != nullptr)
	{
		// The location "#" refers to the document itself, where the schema is embedded. With a
		// target namespace the attribute takes a pair, namespace and location; without one it
		// takes the location alone.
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

// Writes one row. With tableforest the row is an element named after the table, and it can carry
// the namespace declarations; otherwise it is a plain row element, for the caller to wrap in a
// table element.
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

	// values and isnull are indexed by attribute position with dropped columns included, so these
	// are skipped and not squeezed out.
	for (int i = 0; i < tupdesc->natts; i++)
	{
		const AttributeRecord *att = tupdesc->attrs[i];

		if (att->attisdropped)
			continue;

		char	   *colname = table_xml_name(att->attname);

		if (isnull[i])
		{
			// Without nulls a null column leaves no trace in the row, which is what minOccurs="0"
			// in the schema allows.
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

// Turns rows into a document: one table element around them, or with tableforest just a sequence
// of row elements with no common root.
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
	// The schema text goes inside the table element, or ahead of the first row in a forest.
	if (xmlschema != nullptr)
		appendStringInfo(&buf, "%s\n\n", xmlschema);
	for (int r = 0; r < nrows; r++)
	{
		// Lets a cancel request take effect between rows of a large result.
		InterruptCheck();
		xml_row_element(&buf, tupdesc, values[r], isnull[r], table_name, nulls, tableforest,
						targetns, top_level);
	}
	if (!tableforest)
		xml_root_end(&buf, root);
	return buf.data;
}

/* SQL-callable routines: each reads through the server programming interface. */

namespace
{

/* A text built while connected, copied into memory that outlives the connection. */
char *
copy_out(const char *text)
{
	// The length includes the terminator. The copy has to be made before SPI_finish, which
	// releases memory allocated while connected, the text itself included.
	const size_t len = strlen(text) + 1;
	char	   *copy = static_cast<char *>(SPI_palloc(len));

	memcpy(copy, text, len);
	return copy;
}

void
connect_or_error(void)
{
	// Each successful call must be matched by SPI_finish on the normal path.
	if (SPI_connect() != SPI_OK_CONNECT)
		elog(ERROR, "SPI_connect failed");
}

/* The values of every row of the last result, for the row writers. */
struct ResultRows
{
	std::vector<Datum *> values;
	std::vector<bool *> isnull;

	// Unpacks the rows into one pair of arrays per row, the layout xml_rows_to_xml expects. Values
	// passed by reference still point into the tuples, so an object must not be used after its
	// result table is released.
	explicit ResultRows(const SPITupleTable *table, uint32 nrows)
	{
		const int	natts = table->tupdesc->natts;

		for (uint32 r = 0; r < nrows; r++)
		{
			// At least one entry is requested, so a result without columns does not ask for zero
			// bytes.
			Datum	   *v = static_cast<Datum *>(palloc(std::max(natts, 1) * sizeof(Datum)));
			bool	   *n = static_cast<bool *>(palloc(std::max(natts, 1) * sizeof(bool)));

			heap_deform_tuple(table->vals[r], table->tupdesc, v, n);
			values.push_back(v);
			isnull.push_back(n);
		}
	}
};

// Runs a query and writes its rows. A null table_name gives the default element names. Everything
// between connecting and finishing lives in the connection's memory, apart from the copied result.
char *
query_to_xml_internal(const char *query, const char *table_name, const char *xmlschema, bool nulls,
					  bool tableforest, const char *targetns, bool top_level)
{
	connect_or_error();
	// Run read-only, with 0 for no row limit. A statement that is not a plain SELECT is reported
	// as the user's mistake.
	if (SPI_execute(query, true, 0) != SPI_OK_SELECT)
		ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION), errmsg("invalid query")));

	ResultRows	rows(SPI_tuptable, SPI_processed);
	// The text is complete and copied out before the connection is closed below; the descriptor
	// and rows it is made from go away with it.
	char	   *result = copy_out(xml_rows_to_xml(SPI_tuptable->tupdesc, static_cast<int>(SPI_processed),
												  rows.values.data(), rows.isnull.data(), table_name,
												  xmlschema, nulls, tableforest, targetns, top_level));

	SPI_finish();
	return result;
}

char *
table_to_xml_rows(Oid relid, const char *xmlschema, bool nulls, bool tableforest, const char *targetns,
				  bool top_level)
{
	StringInfoData query;

	initStringInfo(&query);
	// regclassout quotes the name and adds the schema where needed, so the result can be put into
	// the query as it stands.
	appendStringInfo(&query, "SELECT * FROM %s",
					 DatumGetCString(DirectFunctionCall1(regclassout, ObjectIdGetDatum(relid))));
	// The element name is made from the bare table name, without the schema.
	return query_to_xml_internal(query.data, get_rel_name(relid), xmlschema, nulls, tableforest, targetns,
								 top_level);
}

/* The OIDs the query returns in its first column, while connected. */
std::vector<Oid>
oid_list(const char *query)
{
	// Needs an open connection. These queries are built in this file, so a failure is an internal
	// error, unlike in query_to_xml_internal.
	if (SPI_execute(query, true, 0) != SPI_OK_SELECT)
		elog(ERROR, "SPI_execute failed");

	std::vector<Oid> oids;

	// The OIDs are copied into the vector, so they remain usable when later queries replace the
	// current result table.
	for (uint32 i = 0; i < SPI_processed; i++)
	{
		bool		isnull;
		Datum		d = SPI_getbinval(SPI_tuptable->vals[i], SPI_tuptable->tupdesc, 1, &isnull);

		if (!isnull)
			oids.push_back(DatumGetObjectId(d));
	}
	return oids;
}

/* Tables, materialised views and views of the schema that the user may read, by name. */
std::vector<Oid>
schema_visible_tables(Oid nspid)
{
	StringInfoData query;

	initStringInfo(&query);
	// Sorting by name gives the same table order in the data and in the schema document.
	appendStringInfo(&query,
					 "SELECT oid FROM vq_catalog.vq_class WHERE relnamespace = %u AND relkind IN ('r', 'm', 'v')"
					 " AND vq_catalog.has_table_privilege(vq_class.oid, 'SELECT') ORDER BY relname", nspid);
	return oid_list(query.data);
}

/* Schemas the user may use, without the system's own, by name. */
std::vector<Oid>
database_visible_schemas(void)
{
	// strpos() with <> 1 drops names that begin with the prefix. In a LIKE pattern the underscore
	// would stand for any character.
	return oid_list("SELECT oid FROM vq_catalog.vq_namespace"
					" WHERE vq_catalog.has_schema_privilege(vq_namespace.oid, 'USAGE')"
					" AND vq_catalog.strpos(nspname, 'vq_') <> 1 AND nspname <> 'information_schema'"
					" ORDER BY nspname");
}

// Writes one element per schema with its tables inside. At top level it is the whole document;
// database_to_xml_schemas calls it for nested elements.
char *
schema_to_xml_tables(Oid nspid, const char *xmlschema, bool nulls, bool tableforest, const char *targetns,
					 bool top_level)
{
	const char *xmlsn = table_xml_name(get_namespace_name(nspid));
	StringInfoData result;

	// Set up before connecting, so the buffer belongs to the caller's memory context and outlives
	// SPI_finish; no copy is needed at the end.
	initStringInfo(&result);
	xml_root_start(&result, xmlsn, xmlschema, targetns, top_level);
	appendStringInfoChar(&result, '\n');
	if (xmlschema != nullptr)
		appendStringInfo(&result, "%s\n\n", xmlschema);

	connect_or_error();

	const std::vector<Oid> tables = schema_visible_tables(nspid);

	// table_to_xml_rows opens a connection of its own, so the current one is pushed aside for the
	// loop and taken back before it is finished.
	SPI_push();
	for (Oid relid : tables)
	{
		// Tables get neither a schema text nor namespace declarations: both belong to the outer
		// element.
		appendStringInfoString(&result, table_to_xml_rows(relid, nullptr, nulls, tableforest, targetns, false));
		appendStringInfoChar(&result, '\n');
	}
	SPI_pop();
	SPI_finish();

	xml_root_end(&result, xmlsn);
	return result.data;
}

char *
database_to_xml_schemas(const char *xmlschema, bool nulls, bool tableforest, const char *targetns)
{
	const char *xmlcn = table_xml_name(current_database_name());
	StringInfoData result;

	// As in schema_to_xml_tables, the buffer is made before connecting and can be returned
	// directly.
	initStringInfo(&result);
	xml_root_start(&result, xmlcn, xmlschema, targetns, true);
	appendStringInfoChar(&result, '\n');
	if (xmlschema != nullptr)
		appendStringInfo(&result, "%s\n\n", xmlschema);

	connect_or_error();

	const std::vector<Oid> schemas = database_visible_schemas();

	// Each schema opens a connection and then one per table, so connections are up to three deep
	// here.
	SPI_push();
	for (Oid nspid : schemas)
	{
		appendStringInfoString(&result, schema_to_xml_tables(nspid, nullptr, nulls, tableforest, targetns, false));
		appendStringInfoChar(&result, '\n');
	}
	SPI_pop();
	SPI_finish();

	xml_root_end(&result, xmlcn);
	return result.data;
}

/* The row descriptor of a relation, opened with a shared read lock that is kept. */
TupleDesc
relation_descriptor(Oid relid)
{
	// The descriptor is copied because the relation's own may go away once it is closed.
	Relation	rel = relation_open(relid, AccessShareLock);
	TupleDesc	desc = CreateTupleDescCopy(RelationGetDescr(rel));

	// NoLock keeps the lock until the transaction ends, so the columns cannot be altered between
	// writing the schema and reading the rows in table_to_xml_and_xmlschema.
	relation_close(rel, NoLock);
	return desc;
}

char *
table_xmlschema_text(Oid relid, bool nulls, bool tableforest, const char *targetns)
{
	// Schema name first, then table name; both become parts of the type names.
	XmlMappedTable table = {get_namespace_name(get_rel_namespace(relid)), get_rel_name(relid)};

	return map_sql_table_to_xmlschema(relation_descriptor(relid), &table, nulls, tableforest, targetns);
}

// Finds a query's columns without reading rows: it opens a cursor and uses the descriptor of its
// result.
char *
query_xmlschema_text(const char *query, bool nulls, bool tableforest, const char *targetns)
{
	connect_or_error();

	SPIPlanPtr	plan = SPI_prepare(query, 0, nullptr);

	if (plan == nullptr)
		elog(ERROR, "SPI_prepare(\"%s\") failed", query);

	// No cursor name is given, so one is chosen for it; the cursor is opened read-only, as the
	// query is run elsewhere.
	Portal		portal = SPI_cursor_open(nullptr, plan, nullptr, nullptr, true);

	if (portal == nullptr)
		elog(ERROR, "SPI_cursor_open(\"%s\") failed", query);

	// The descriptor belongs to the cursor, so the text is made and copied before the cursor is
	// closed.
	char	   *result = copy_out(map_sql_table_to_xmlschema(portal->result_desc, nullptr, nulls, tableforest,
															 targetns));

	SPI_cursor_close(portal);
	SPI_finish();
	return result;
}

Portal
find_cursor_or_error(const char *name)
{
	// The name comes from the caller of the SQL function, so a missing cursor gets an ordinary
	// error with its own code.
	Portal		portal = SPI_cursor_find(name);

	if (portal == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CURSOR_NAME),
				 errmsg("cursor \"%s\" does not exist", name)));
	return portal;
}

/* The descriptors of the tables, read while connected. */
std::vector<TupleDesc>
table_descriptors(const std::vector<Oid> &tables)
{
	std::vector<TupleDesc> descs;

	// Returned in the order of the OIDs. The read lock on each table is kept, as
	// relation_descriptor does for one.
	for (Oid relid : tables)
		descs.push_back(relation_descriptor(relid));
	return descs;
}

// Describes a whole schema in one document: the types used by its visible tables, then the schema
// type.
char *
schema_xmlschema_text(Oid nspid, bool tableforest, const char *targetns)
{
	StringInfoData result;

	initStringInfo(&result);
	xsd_header(&result, targetns);

	connect_or_error();

	const std::vector<Oid> tables = schema_visible_tables(nspid);
	const std::vector<TupleDesc> descs = table_descriptors(tables);
	std::vector<const char *> names;

	// Built in the order of tables, so the elements follow the order in which schema_to_xml_tables
	// writes them.
	for (Oid relid : tables)
		names.push_back(get_rel_name(relid));
	// One call for all descriptors, so that a type shared by several tables is defined once; a
	// call per table would repeat it.
	appendStringInfoString(&result, xml_schema_type_list(static_cast<int>(descs.size()), descs.data()));
	appendStringInfoString(&result, xml_schema_schema_type(get_namespace_name(nspid), static_cast<int>(names.size()),
														   names.data(), tableforest));
	xsd_footer(&result);

	char	   *out = copy_out(result.data);

	SPI_finish();
	return out;
}

char *
database_xmlschema_text(const char *targetns)
{
	StringInfoData result;

	initStringInfo(&result);
	xsd_header(&result, targetns);

	connect_or_error();

	// These tables only supply column types. The schema conditions repeat those of
	// database_visible_schemas, and the two have to be changed together, or types and listed
	// schemas would cover different sets.
	const std::vector<Oid> tables = oid_list(
		"SELECT oid FROM vq_catalog.vq_class WHERE relkind IN ('r', 'm', 'v')"
		" AND vq_catalog.has_table_privilege(vq_class.oid, 'SELECT')"
		" AND relnamespace IN (SELECT oid FROM vq_catalog.vq_namespace"
		" WHERE vq_catalog.has_schema_privilege(vq_namespace.oid, 'USAGE')"
		" AND vq_catalog.strpos(nspname, 'vq_') <> 1 AND nspname <> 'information_schema')");
	const std::vector<Oid> schemas = database_visible_schemas();
	const std::vector<TupleDesc> descs = table_descriptors(tables);
	std::vector<const char *> names;

	// The schema elements follow the name order in which the data writer goes through the schemas.
	for (Oid nspid : schemas)
		names.push_back(get_namespace_name(nspid));
	appendStringInfoString(&result, xml_schema_type_list(static_cast<int>(descs.size()), descs.data()));
	appendStringInfoString(&result, xml_schema_catalog_type(static_cast<int>(names.size()), names.data()));
	xsd_footer(&result);

	char	   *out = copy_out(result.data);

	SPI_finish();
	return out;
}

// The argument macros use a variable called fcinfo, so the parameter here and in text_arg has to
// keep that name.
Oid
schema_oid_arg(FunctionCallFrame *fcinfo, int n)
{
	// With false a schema that does not exist raises an error instead of giving an invalid OID.
	return LookupExplicitNamespace(NameStr(*VQ_GETARG_NAME(n)), false);
}

char *
text_arg(FunctionCallFrame *fcinfo, int n)
{
	return text_to_cstring(VQ_GETARG_TEXT_PP(n));
}

Datum
xml_result(const char *text)
{
	return PointerGetDatum(cstring_to_xmltype(text));
}

}								/* namespace */

// Arguments are the table, nulls, tableforest and the target namespace; the related table and
// query functions take them in the same order.
Datum
table_to_xml(VQ_FUNCTION_ARGS)
{
	return xml_result(table_to_xml_rows(VQ_GETARG_OID(0), nullptr, VQ_GETARG_BOOL(1), VQ_GETARG_BOOL(2),
										text_arg(fcinfo, 3), true));
}

Datum
query_to_xml(VQ_FUNCTION_ARGS)
{
	return xml_result(query_to_xml_internal(text_arg(fcinfo, 0), nullptr, nullptr, VQ_GETARG_BOOL(1),
											VQ_GETARG_BOOL(2), text_arg(fcinfo, 3), true));
}

// Fetches the next count rows of a cursor the session has open and writes them without an
// enclosing table element. The fetch moves the cursor, so a second call goes on after the rows of
// the first.
Datum
cursor_to_xml(VQ_FUNCTION_ARGS)
{
	// The arguments are read before connecting, so the strings are not in the memory that
	// SPI_finish releases.
	const char *name = text_arg(fcinfo, 0);
	const int32 count = VQ_GETARG_INT32(1);
	const bool	nulls = VQ_GETARG_BOOL(2);
	const bool	tableforest = VQ_GETARG_BOOL(3);
	const char *targetns = text_arg(fcinfo, 4);
	StringInfoData result;

	initStringInfo(&result);
	connect_or_error();

	Portal		portal = find_cursor_or_error(name);

	SPI_cursor_fetch(portal, true, count);

	ResultRows	rows(SPI_tuptable, SPI_processed);

	for (uint32 i = 0; i < SPI_processed; i++)
		xml_row_element(&result, SPI_tuptable->tupdesc, rows.values[i], rows.isnull[i], nullptr, nulls,
						tableforest, targetns, true);

	// rows and the fetched tuples are no longer needed after this; the copy is what outlives the
	// connection.
	char	   *out = copy_out(result.data);

	SPI_finish();
	return xml_result(out);
}

Datum
table_to_xmlschema(VQ_FUNCTION_ARGS)
{
	return xml_result(table_xmlschema_text(VQ_GETARG_OID(0), VQ_GETARG_BOOL(1), VQ_GETARG_BOOL(2),
										   text_arg(fcinfo, 3)));
}

Datum
query_to_xmlschema(VQ_FUNCTION_ARGS)
{
	return xml_result(query_xmlschema_text(text_arg(fcinfo, 0), VQ_GETARG_BOOL(1), VQ_GETARG_BOOL(2),
										   text_arg(fcinfo, 3)));
}

// Reads the cursor's descriptor only: no row is fetched, so its position does not change, and the
// cursor is left open because it belongs to the session.
Datum
cursor_to_xmlschema(VQ_FUNCTION_ARGS)
{
	const char *name = text_arg(fcinfo, 0);
	const bool	nulls = VQ_GETARG_BOOL(1);
	const bool	tableforest = VQ_GETARG_BOOL(2);
	const char *targetns = text_arg(fcinfo, 3);

	connect_or_error();

	Portal		portal = find_cursor_or_error(name);
	char	   *out = copy_out(map_sql_table_to_xmlschema(portal->result_desc, nullptr, nulls, tableforest,
														  targetns));

	SPI_finish();
	return xml_result(out);
}

Datum
table_to_xml_and_xmlschema(VQ_FUNCTION_ARGS)
{
	const Oid	relid = VQ_GETARG_OID(0);
	const bool	nulls = VQ_GETARG_BOOL(1);
	const bool	tableforest = VQ_GETARG_BOOL(2);
	const char *targetns = text_arg(fcinfo, 3);
	// The schema is made first, under the lock that relation_descriptor keeps, and with the same
	// flags as the data, so that the nil marks and element names match what it declares.
	const char *xmlschema = table_xmlschema_text(relid, nulls, tableforest, targetns);

	return xml_result(table_to_xml_rows(relid, xmlschema, nulls, tableforest, targetns, true));
}

Datum
query_to_xml_and_xmlschema(VQ_FUNCTION_ARGS)
{
	const char *query = text_arg(fcinfo, 0);
	const bool	nulls = VQ_GETARG_BOOL(1);
	const bool	tableforest = VQ_GETARG_BOOL(2);
	const char *targetns = text_arg(fcinfo, 3);
	// The query is opened once for its columns and then run for its rows; both take the same
	// flags.
	const char *xmlschema = query_xmlschema_text(query, nulls, tableforest, targetns);

	return xml_result(query_to_xml_internal(query, nullptr, xmlschema, nulls, tableforest, targetns, true));
}

Datum
schema_to_xml(VQ_FUNCTION_ARGS)
{
	return xml_result(schema_to_xml_tables(schema_oid_arg(fcinfo, 0), nullptr, VQ_GETARG_BOOL(1),
										   VQ_GETARG_BOOL(2), text_arg(fcinfo, 3), true));
}

Datum
schema_to_xmlschema(VQ_FUNCTION_ARGS)
{
	// Argument 1 is not read: how nulls are shown has no effect on this document, which describes
	// no columns.
	return xml_result(schema_xmlschema_text(schema_oid_arg(fcinfo, 0), VQ_GETARG_BOOL(2), text_arg(fcinfo, 3)));
}

Datum
schema_to_xml_and_xmlschema(VQ_FUNCTION_ARGS)
{
	const Oid	nspid = schema_oid_arg(fcinfo, 0);
	const bool	nulls = VQ_GETARG_BOOL(1);
	const bool	tableforest = VQ_GETARG_BOOL(2);
	const char *targetns = text_arg(fcinfo, 3);
	// Runs on its own connection, finished before the data is read. The text is then embedded in
	// the schema element.
	const char *xmlschema = schema_xmlschema_text(nspid, tableforest, targetns);

	return xml_result(schema_to_xml_tables(nspid, xmlschema, nulls, tableforest, targetns, true));
}

Datum
database_to_xml(VQ_FUNCTION_ARGS)
{
	return xml_result(database_to_xml_schemas(nullptr, VQ_GETARG_BOOL(0), VQ_GETARG_BOOL(1),
											  text_arg(fcinfo, 2)));
}

Datum
database_to_xmlschema(VQ_FUNCTION_ARGS)
{
	// Only the target namespace is read; the catalog type does not depend on the first two
	// arguments.
	return xml_result(database_xmlschema_text(text_arg(fcinfo, 2)));
}

Datum
database_to_xml_and_xmlschema(VQ_FUNCTION_ARGS)
{
	const bool	nulls = VQ_GETARG_BOOL(0);
	const bool	tableforest = VQ_GETARG_BOOL(1);
	const char *targetns = text_arg(fcinfo, 2);
	// Made without nulls and tableforest, as in database_to_xmlschema; the flags shape only the
	// data that follows.
	const char *xmlschema = database_xmlschema_text(targetns);

	return xml_result(database_to_xml_schemas(xmlschema, nulls, tableforest, targetns));
}
