/*
 * xml_mapping_test.cpp
 *	  Tables and query results as XML and their XML Schema documents, on
 *	  hand-built row descriptors and rows, byte for byte: root and row
 *	  elements with the null, forest and target-namespace options, names
 *	  that need escapes, the simple types of column types, the table,
 *	  schema and catalog documents; and the SQL entry points, which wait
 *	  for the in-process query interface.
 */
#include "xml_support.h"
#include "vq_test_cluster.h"

#include <string>
#include <vector>

#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "miscadmin.h"

namespace
{

// Calls the XML mapping functions directly on row descriptors and rows built in memory and
// compares whole documents as strings, so spacing and blank lines count too. The fixture adds a
// database row, fixes the encoding and date settings, and leaves a transaction open for the test
// body. Expected documents are put together from shared pieces such as these namespace attributes
// and the INTEGER type. The tests go from rows and root elements to schema documents, then to the
// type mappings beneath them, including a domain created in the catalog. The last one checks that
// an error raised inside a subtransaction is cleaned up by its abort.
const std::string kXsi = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
const std::string kXsd = "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";

// Ends in a blank line because a type list writes one after each type; the definition of a single
// type ends in one newline.
const std::string kIntegerType =
	"<xsd:simpleType name=\"INTEGER\">\n"
	"  <xsd:restriction base=\"xsd:int\">\n"
	"    <xsd:maxInclusive value=\"2147483647\"/>\n"
	"    <xsd:minInclusive value=\"-2147483648\"/>\n"
	"  </xsd:restriction>\n"
	"</xsd:simpleType>\n\n";

/*
 * The fixture is a session of database 16384 of a test cluster, whose row
 * names it "regression"; settings as the other xml tests have them.
 */
class XmlMappingTest : public VqClusterSessionTest
{
protected:
	// The database row is committed in a transaction of its own before the settings change. The
	// old encoding, xmloption and xmlbinary are saved before anything overwrites them, and the
	// second begin() opens the transaction the test body runs in.
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		begin();
		// This name appears as the first part of qualified type names, as in
		// "UDT.regression.vq_catalog.text".
		vq_test_catalog_add_database({.oid = kVqClusterDb, .name = "regression", .encoding = VQ_UTF8});
		commit();
		saved_encoding_ = GetDatabaseEncoding();
		saved_option_ = xmloption;
		saved_binary_ = xmlbinary;
		SetDatabaseEncoding(VQ_UTF8);
		SetConfigOption("timezone_abbreviations", "Default", VQC_USERSET, VQC_S_SESSION);
		SetConfigOption("DateStyle", "ISO, MDY", VQC_USERSET, VQC_S_SESSION);
		SetConfigOption("TimeZone", "Europe/Paris", VQC_USERSET, VQC_S_SESSION);
		begin();
	}
	void TearDown() override
	{
		// Ends the transaction from SetUp, or whatever state the test left it in, before the
		// settings are put back and the base class shuts the session down.
		vq_test_leave_transaction();
		SetConfigOption("TimeZone", "GMT", VQC_USERSET, VQC_S_SESSION);
		xmloption = saved_option_;
		xmlbinary = saved_binary_;
		SetDatabaseEncoding(saved_encoding_);
		VqClusterSessionTest::TearDown();
	}

	// Tests may assign xmlbinary directly, as the one for simple types does; TearDown puts these
	// saved values back.
	int			saved_encoding_ = 0;
	int			saved_option_ = 0;
	int			saved_binary_ = 0;
};

// One column for descriptor(). The default for dropped lets most lists give just a name and a
// type.
struct Column
{
	const char *name;
	Oid			type;
	bool		dropped = false;
};

// Builds a row descriptor from the list, each column with type modifier -1, so no length or
// precision is attached.
TupleDesc
descriptor(const std::vector<Column> &columns)
{
	TupleDesc	desc = CreateTemplateTupleDesc(static_cast<int>(columns.size()), false);

	for (size_t i = 0; i < columns.size(); i++)
	{
		// Attribute numbers start at 1 while the attrs array starts at 0. The dropped flag is set
		// afterwards, on the entry this call has filled.
		TupleDescInitEntry(desc, static_cast<int>(i) + 1, columns[i].name, columns[i].type, -1, 0);
		desc->attrs[i]->attisdropped = columns[i].dropped;
	}
	return desc;
}

/* One row (1, null) over (a int4, b int4) and the rows of the query writer. */
struct OneRow
{
	// The second value is a placeholder, since its null flag is set. The row arrays below point
	// into this same object, so a copy of the struct would still refer to the arrays of the
	// original.
	Datum		values[2] = {Int32GetDatum(1), Datum(0)};
	bool		nulls[2] = {false, true};
	const Datum *rows[1] = {values};
	const bool *row_nulls[1] = {nulls};
};

TEST_F(XmlMappingTest, QueryResultsAsXml)
{
	TupleDesc	desc = descriptor({{"a", type_oid::int4}, {"b", type_oid::int4}});
	OneRow		r;
	struct Case
	{
		const char *table;
		bool		nulls;
		bool		tableforest;
		const char *targetns;
		std::string expected;
	};
	// With nulls on, a null column becomes an element with xsi:nil; with it off, the column is
	// left out. In forest mode there is no root element, so the row element carries the namespace
	// attributes and takes the table's name when there is one. The name "xmltab" has its first
	// letter written as _x0078_, the code of "x", because XML reserves names that begin with
	// "xml".
	const std::vector<Case> cases = {
		{nullptr, true, false, "",
		 "<table " + kXsi + ">\n\n<row>\n  <a>1</a>\n  <b xsi:nil=\"true\"/>\n</row>\n\n</table>\n"},
		{nullptr, false, false, "",
		 "<table " + kXsi + ">\n\n<row>\n  <a>1</a>\n</row>\n\n</table>\n"},
		{nullptr, true, true, "",
		 "<row " + kXsi + ">\n  <a>1</a>\n  <b xsi:nil=\"true\"/>\n</row>\n\n"},
		{nullptr, false, false, "http://e/t",
		 "<table " + kXsi + " xmlns=\"http://e/t\">\n\n<row>\n  <a>1</a>\n</row>\n\n</table>\n"},
		{"xmltab", false, false, "",
		 "<_x0078_mltab " + kXsi + ">\n\n<row>\n  <a>1</a>\n</row>\n\n</_x0078_mltab>\n"},
		{"xmltab", false, true, "http://e/t",
		 "<_x0078_mltab " + kXsi + " xmlns=\"http://e/t\">\n  <a>1</a>\n</_x0078_mltab>\n\n"},
	};

	// The trailing true marks the top level. The text after << tells which case failed, by its
	// table and options.
	for (const Case &c : cases)
		EXPECT_EQ(std::string(xml_rows_to_xml(desc, 1, r.rows, r.row_nulls, c.table, nullptr, c.nulls,
											  c.tableforest, c.targetns, true)), c.expected)
			<< (c.table ? c.table : "query") << " " << c.nulls << c.tableforest << c.targetns;

	/* below the top level no namespace is declared; no rows, no row elements */
	EXPECT_EQ(std::string(xml_rows_to_xml(desc, 0, nullptr, nullptr, "t", nullptr, true, false, "u",
										  false)), "<t>\n\n</t>\n");
}

TEST_F(XmlMappingTest, RowElementsEscapeNamesAndValuesAndSkipDroppedColumns)
{
	// The space in "a b" is character 0x20 and becomes _x0020_ in the element name, while the "<"
	// in the value becomes an entity.
	TupleDesc	desc = descriptor({{"a b", type_oid::text}, {"gone", type_oid::int4, true},
								   {"c", type_oid::bool_}});
	// Values and null flags run parallel to the descriptor, dropped columns included. The 7 is not
	// null, so its absence from the output comes from the dropped flag alone.
	Datum		values[] = {PointerGetDatum(xml_text("x<y")), Int32GetDatum(7), BoolGetDatum(true)};
	bool		nulls[] = {false, false, false};
	StringInfoData buf;

	initStringInfo(&buf);
	// The row carries no namespace attribute although it is top level: outside forest mode those
	// belong to the root element.
	xml_row_element(&buf, desc, values, nulls, nullptr, true, false, "", true);
	EXPECT_EQ(std::string(buf.data), "<row>\n  <a_x0020_b>x&lt;y</a_x0020_b>\n  <c>true</c>\n</row>\n\n");
}

TEST_F(XmlMappingTest, EmbeddedSchemaLocation)
{
	TupleDesc	desc = descriptor({{"a", type_oid::int4}, {"b", type_oid::int4}});
	OneRow		r;

	// Without a target namespace the root points at the schema inside the document through
	// noNamespaceSchemaLocation, and the schema text comes before the first row.
	EXPECT_EQ(std::string(xml_rows_to_xml(desc, 1, r.rows, r.row_nulls, nullptr, "<S/>", false,
										  false, "", true)),
			  "<table " + kXsi + " xsi:noNamespaceSchemaLocation=\"#\">\n\n<S/>\n\n"
			  "<row>\n  <a>1</a>\n</row>\n\n</table>\n");
	// A forest has no root to hold the schema or a location attribute, so the schema is written
	// ahead of the rows.
	EXPECT_EQ(std::string(xml_rows_to_xml(desc, 1, r.rows, r.row_nulls, nullptr, "<S/>", false,
										  true, "u", true)),
			  "<S/>\n\n<row " + kXsi + " xmlns=\"u\">\n  <a>1</a>\n</row>\n\n");

	StringInfoData buf;

	initStringInfo(&buf);
	// With a target namespace the location becomes the pair "u #". The start function writes the
	// attribute but not the schema text itself, so "<S/>" is missing from the expected output.
	xml_root_start(&buf, "t", "<S/>", "u", true);
	xml_root_end(&buf, "t");
	EXPECT_EQ(std::string(buf.data), "<t " + kXsi + " xmlns=\"u\" xsi:schemaLocation=\"u #\">\n</t>\n");
}

TEST_F(XmlMappingTest, QuerySchemaDocument)
{
	TupleDesc	desc = descriptor({{"a", type_oid::int4}});
	// The form for nulls off: a column that may be left out is declared with minOccurs="0".
	const std::string row_type_min =
		"<xsd:complexType name=\"RowType\">\n  <xsd:sequence>\n"
		"    <xsd:element name=\"a\" type=\"INTEGER\" minOccurs=\"0\"></xsd:element>\n"
		"  </xsd:sequence>\n</xsd:complexType>\n\n";
	// Needed when rows sit inside a table element; the forest document below has no such type.
	const std::string table_type =
		"<xsd:complexType name=\"TableType\">\n  <xsd:sequence>\n"
		"    <xsd:element name=\"row\" type=\"RowType\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n"
		"  </xsd:sequence>\n</xsd:complexType>\n\n";

	// A query has no table to name its types after, so they are plain RowType and TableType and
	// the root element is "table".
	EXPECT_EQ(std::string(map_sql_table_to_xmlschema(desc, nullptr, false, false, "")),
			  "<xsd:schema\n    " + kXsd + ">\n\n" + kIntegerType + row_type_min + table_type +
			  "<xsd:element name=\"table\" type=\"TableType\"/>\n\n</xsd:schema>");

	std::string nillable = row_type_min;

	// The 14 is the length of the attribute text with its leading space, so exactly that part is
	// exchanged and the rest of the row type stays as it was.
	nillable.replace(nillable.find(" minOccurs=\"0\""), 14, " nillable=\"true\"");
	// Nulls and forest are both on here: columns become nillable, and the global element is a row
	// of RowType instead of a table.
	EXPECT_EQ(std::string(map_sql_table_to_xmlschema(desc, nullptr, true, true, "http://e/t")),
			  "<xsd:schema\n    " + kXsd + "\n    targetNamespace=\"http://e/t\"\n"
			  "    elementFormDefault=\"qualified\">\n\n" + kIntegerType + nillable +
			  "<xsd:element name=\"row\" type=\"RowType\"/>\n\n</xsd:schema>");
}

TEST_F(XmlMappingTest, TableSchemaDocumentNamesItsTypes)
{
	TupleDesc	desc = descriptor({{"t", type_oid::text}, {"x", type_oid::xml}});
	// Schema name, then table name. Given a table, the row and table types are named by database,
	// schema and table, and the escape of "xmltab" carries over into each of those names.
	XmlMappedTable table = {"public", "xmltab"};
	std::string doc = map_sql_table_to_xmlschema(desc, &table, false, false, "");
	const std::string expected =
		"<xsd:schema\n    " + kXsd + ">\n\n"
		"<xsd:simpleType name=\"UDT.regression.vq_catalog.text\">\n"
		"  <xsd:restriction base=\"xsd:string\">\n  </xsd:restriction>\n</xsd:simpleType>\n\n"
		"<xsd:complexType mixed=\"true\">\n  <xsd:sequence>\n"
		"    <xsd:any name=\"element\" minOccurs=\"0\" maxOccurs=\"unbounded\" processContents=\"skip\"/>\n"
		"  </xsd:sequence>\n</xsd:complexType>\n\n"
		"<xsd:complexType name=\"RowType.regression.public._x0078_mltab\">\n  <xsd:sequence>\n"
		"    <xsd:element name=\"t\" type=\"UDT.regression.vq_catalog.text\" minOccurs=\"0\"></xsd:element>\n"
		"    <xsd:element name=\"x\" type=\"XML\" minOccurs=\"0\"></xsd:element>\n"
		"  </xsd:sequence>\n</xsd:complexType>\n\n"
		"<xsd:complexType name=\"TableType.regression.public._x0078_mltab\">\n  <xsd:sequence>\n"
		"    <xsd:element name=\"row\" type=\"RowType.regression.public._x0078_mltab\" minOccurs=\"0\" "
		"maxOccurs=\"unbounded\"/>\n"
		"  </xsd:sequence>\n</xsd:complexType>\n\n"
		"<xsd:element name=\"_x0078_mltab\" type=\"TableType.regression.public._x0078_mltab\"/>\n\n"
		"</xsd:schema>";

	EXPECT_EQ(doc, expected);
}

TEST_F(XmlMappingTest, TypeNamesAndSimpleTypes)
{
	struct NameCase
	{
		Oid			type;
		int			typmod;
		const char *name;
	};
	// Character lengths and numeric modifiers are stored with 4 added: 14 gives CHAR_10, and (10
	// << 16 | 2) + 4 = 655366 gives precision 10 and scale 2. For time types the modifier is the
	// precision itself, for float8 it is ignored, and -1 adds no suffix to varchar or numeric. A
	// type without an SQL name of its own here, such as bytea, gets the qualified UDT form.
	const std::vector<NameCase> names = {
		{type_oid::bool_, -1, "BOOLEAN"},
		{type_oid::int8, -1, "BIGINT"},
		{type_oid::float8, 5, "DOUBLE"},
		{type_oid::bpchar, 14, "CHAR_10"},
		{type_oid::varchar, -1, "VARCHAR"},
		{type_oid::varchar, 14, "VARCHAR_10"},
		{type_oid::time, 3, "TIME_3"},
		{type_oid::timestamptz, 0, "TIMESTAMP_WTZ_0"},
		{type_oid::numeric, ((10 << 16) | 2) + 4, "NUMERIC_10_2"},
		{type_oid::numeric, -1, "NUMERIC"},
		{type_oid::bytea, -1, "UDT.regression.vq_catalog.bytea"},
	};

	for (const NameCase &c : names)
		EXPECT_STREQ(map_sql_type_to_xml_name(c.type, c.typmod), c.name) << c.type;

	// xml_result turns a raised error into text with its SQLSTATE, so a failure can be compared
	// like any other result.
	EXPECT_EQ(xml_result([] { return std::string(map_sql_type_to_xml_name(99999, -1)); }),
			  "ERROR XX000: cache lookup failed for type 99999");

	struct TypeCase
	{
		Oid			type;
		const char *body;
	};
	// Bodies between the opening and closing simpleType tags. Numeric without a modifier has no
	// limits to state, so its body is empty; integer types list their largest value before their
	// smallest.
	const std::vector<TypeCase> types = {
		{type_oid::numeric, ""},
		{type_oid::bool_, "  <xsd:restriction base=\"xsd:boolean\"></xsd:restriction>\n"},
		{type_oid::int2, "  <xsd:restriction base=\"xsd:short\">\n    <xsd:maxInclusive value=\"32767\"/>\n"
		 "    <xsd:minInclusive value=\"-32768\"/>\n  </xsd:restriction>\n"},
		{type_oid::int8, "  <xsd:restriction base=\"xsd:long\">\n"
		 "    <xsd:maxInclusive value=\"9223372036854775807\"/>\n"
		 "    <xsd:minInclusive value=\"-9223372036854775808\"/>\n  </xsd:restriction>\n"},
		{type_oid::date, "  <xsd:restriction base=\"xsd:date\">\n"
		 "    <xsd:pattern value=\"\\p{Nd}{4}-\\p{Nd}{2}-\\p{Nd}{2}\"/>\n  </xsd:restriction>\n"},
		{type_oid::timetz, "  <xsd:restriction base=\"xsd:time\">\n"
		 "    <xsd:pattern value=\"\\p{Nd}{2}:\\p{Nd}{2}:\\p{Nd}{2}(.\\p{Nd}+)?(+|-)\\p{Nd}{2}:\\p{Nd}{2}\"/>\n"
		 "  </xsd:restriction>\n"},
		{type_oid::timestamp, "  <xsd:restriction base=\"xsd:dateTime\">\n"
		 "    <xsd:pattern value=\"\\p{Nd}{4}-\\p{Nd}{2}-\\p{Nd}{2}T\\p{Nd}{2}:\\p{Nd}{2}:\\p{Nd}{2}(.\\p{Nd}+)?\"/>\n"
		 "  </xsd:restriction>\n"},
		{type_oid::float4, "  <xsd:restriction base=\"xsd:float\"></xsd:restriction>\n"},
	};

	// The name comes from the mapping function itself, so a wrong name shows up in the table above
	// and these cases test the body.
	for (const TypeCase &c : types)
		EXPECT_EQ(std::string(xml_schema_simple_type(c.type)),
				  std::string("<xsd:simpleType name=\"") + map_sql_type_to_xml_name(c.type, -1) +
				  "\">\n" + c.body + "</xsd:simpleType>\n") << c.type;

	// The base type of bytea follows the current xmlbinary setting, so it is switched between the
	// two calls.
	xmlbinary = XMLBINARY_HEX;
	EXPECT_NE(std::string(xml_schema_simple_type(type_oid::bytea)).find("xsd:hexBinary"),
			  std::string::npos);
	xmlbinary = XMLBINARY_BASE64;
	EXPECT_NE(std::string(xml_schema_simple_type(type_oid::bytea)).find("xsd:base64Binary"),
			  std::string::npos);
}

/*
 * A domain over numeric(10,2), written by the type writer: its name is a
 * Domain multipart name, its simple type restricts the base type's name
 * under the domain's modifier, the type list adds the base type after it,
 * and its values are written as the base type's.
 */
TEST_F(XmlMappingTest, DomainOverNumericRestrictsTheModifiedBaseType)
{
	// Precision 10 and scale 2 packed as numeric stores them, with the header size added: 655362 +
	// VARHDRSZ.
	const int32 typmod = ((10 << 16) | 2) + VARHDRSZ;
	// The 'd' makes the new type a domain, type_oid::numeric is its base, and typmod is the
	// modifier it puts on that base.
	const Oid	price = TypeCreate(InvalidOid, "price", namespace_oid::public_, InvalidOid, 0, 10, -1, 'd', 'N',
								   false, ',', 2597, 1702, 2598, 2461, InvalidOid, InvalidOid, InvalidOid,
								   InvalidOid, false, InvalidOid, type_oid::numeric, nullptr, nullptr, false,
								   'i', 'm', typmod, 0, false, InvalidOid);

	// Makes the new type row visible to later lookups in the same transaction; without it the
	// mapping functions would not find the domain.
	CommandCounterIncrement();

	const std::string domain_type =
		"<xsd:simpleType name=\"Domain.regression.public.price\">\n"
		"  <xsd:restriction base=\"NUMERIC_10_2\"/>\n</xsd:simpleType>\n";
	const std::string numeric_type = "<xsd:simpleType name=\"NUMERIC\">\n</xsd:simpleType>\n";

	// The caller passes no modifier: the 10 and 2 in the restriction below come from the domain's
	// own catalog row.
	EXPECT_STREQ(map_sql_type_to_xml_name(price, -1), "Domain.regression.public.price");
	EXPECT_EQ(std::string(xml_schema_simple_type(price)), domain_type);

	TupleDesc	desc = descriptor({{"p", price}});

	// The address of the single descriptor serves as an array of one. The base type follows the
	// domain although no column uses it directly.
	EXPECT_EQ(std::string(xml_schema_type_list(1, &desc)), domain_type + "\n" + numeric_type + "\n");
	EXPECT_EQ(std::string(map_sql_table_to_xmlschema(desc, nullptr, false, false, "")),
			  "<xsd:schema\n    " + kXsd + ">\n\n" + domain_type + "\n" + numeric_type + "\n"
			  "<xsd:complexType name=\"RowType\">\n  <xsd:sequence>\n"
			  "    <xsd:element name=\"p\" type=\"Domain.regression.public.price\" minOccurs=\"0\">"
			  "</xsd:element>\n  </xsd:sequence>\n</xsd:complexType>\n\n"
			  "<xsd:complexType name=\"TableType\">\n  <xsd:sequence>\n"
			  "    <xsd:element name=\"row\" type=\"RowType\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n"
			  "  </xsd:sequence>\n</xsd:complexType>\n\n"
			  "<xsd:element name=\"table\" type=\"TableType\"/>\n\n</xsd:schema>");

	// The modifier's scale of 2 is applied on input, so "12.5" is held as 12.50 and both outputs
	// below show two decimals.
	Datum		value = call_builtin("numeric_in", CStringGetDatum("12.5"), ObjectIdGetDatum(type_oid::numeric),
									 Int32GetDatum(typmod));
	Datum		values[] = {value};
	bool		nulls[] = {false};
	StringInfoData buf;

	// Passed the domain's OID, not numeric's, so the function has to reach the base type to write
	// the value.
	EXPECT_STREQ(map_sql_value_to_xml_value(value, price, true), "12.50");
	initStringInfo(&buf);
	xml_row_element(&buf, desc, values, nulls, nullptr, false, false, "", true);
	EXPECT_EQ(std::string(buf.data), "<row>\n  <p>12.50</p>\n</row>\n\n");
}

TEST_F(XmlMappingTest, TypeListIsDistinctInOrderOfAppearance)
{
	// The dropped float8 column must add no type, and the second descriptor repeats bool and int4
	// in the other order. What remains is int4, bool, then date: the first appearance decides the
	// place.
	TupleDesc	d1 = descriptor({{"a", type_oid::int4}, {"b", type_oid::bool_},
								 {"c", type_oid::float8, true}});
	TupleDesc	d2 = descriptor({{"x", type_oid::bool_}, {"y", type_oid::int4}, {"z", type_oid::date}});
	TupleDescData *descs[] = {d1, d2};

	EXPECT_EQ(std::string(xml_schema_type_list(2, descs)),
			  std::string(xml_schema_simple_type(type_oid::int4)) + "\n" +
			  xml_schema_simple_type(type_oid::bool_) + "\n" +
			  xml_schema_simple_type(type_oid::date) + "\n");
}

TEST_F(XmlMappingTest, SchemaAndCatalogTypes)
{
	const char *const tables[] = {"t1", "xmltab"};

	// Without forest each table is one element of its table type, inside xsd:all.
	EXPECT_EQ(std::string(xml_schema_schema_type("public", 2, tables, false)),
			  "<xsd:complexType name=\"SchemaType.regression.public\">\n  <xsd:all>\n"
			  "    <xsd:element name=\"t1\" type=\"TableType.regression.public.t1\"/>\n"
			  "    <xsd:element name=\"_x0078_mltab\" type=\"TableType.regression.public._x0078_mltab\"/>\n"
			  "  </xsd:all>\n</xsd:complexType>\n\n"
			  "<xsd:element name=\"public\" type=\"SchemaType.regression.public\"/>\n\n");
	// In forest mode a table's rows stand directly in the schema element, so they are a repeatable
	// sequence of the row type. The count of 1 leaves the second table out.
	EXPECT_EQ(std::string(xml_schema_schema_type("public", 1, tables, true)),
			  "<xsd:complexType name=\"SchemaType.regression.public\">\n  <xsd:sequence>\n"
			  "    <xsd:element name=\"t1\" type=\"RowType.regression.public.t1\" minOccurs=\"0\" "
			  "maxOccurs=\"unbounded\"/>\n"
			  "  </xsd:sequence>\n</xsd:complexType>\n\n"
			  "<xsd:element name=\"public\" type=\"SchemaType.regression.public\"/>\n\n");

	// A dot is legal in an element name and stays there, but it separates the parts of a type
	// name, so there it is escaped as _x002E_.
	const char *const schemas[] = {"public", "s.2"};

	EXPECT_EQ(std::string(xml_schema_catalog_type(2, schemas)),
			  "<xsd:complexType name=\"CatalogType.regression\">\n  <xsd:all>\n"
			  "    <xsd:element name=\"public\" type=\"SchemaType.regression.public\"/>\n"
			  "    <xsd:element name=\"s.2\" type=\"SchemaType.regression.s_x002E_2\"/>\n"
			  "  </xsd:all>\n</xsd:complexType>\n\n"
			  "<xsd:element name=\"regression\" type=\"CatalogType.regression\"/>\n\n");
}

TEST_F(XmlMappingTest, CursorSchemaNamesTheCursorThatIsNotOpen)
{
	const Datum name = PointerGetDatum(cstring_to_text("nope"));
	const Datum ns = PointerGetDatum(cstring_to_text(""));

	/* Each call in a subtransaction, whose abort closes the connection the error left open. */
	auto		in_subtransaction = [](auto &&call) {
		vq_test_begin_subtransaction();

		// The error is caught here, so the subtransaction is still ended below. If nothing is
		// raised, the text "no error" makes the comparison fail.
		std::string out = xml_result([&] {
			call();
			return std::string("no error");
		});

		// The false asks for an abort rather than a commit.
		vq_test_end_subtransaction(false);
		return out;
	};

	// Both calls must get as far as looking up the cursor; they differ in their two flags, which
	// must not change the error.
	EXPECT_EQ(in_subtransaction([&] {
				  call_builtin("cursor_to_xmlschema", name, BoolGetDatum(true), BoolGetDatum(false), ns);
			  }),
			  "ERROR 34000: cursor \"nope\" does not exist");
	/* The aborted call left nothing connected: the next one gets as far again. */
	EXPECT_EQ(in_subtransaction([&] {
				  call_builtin("cursor_to_xmlschema", name, BoolGetDatum(false), BoolGetDatum(true), ns);
			  }),
			  "ERROR 34000: cursor \"nope\" does not exist");
}

}								/* namespace */
