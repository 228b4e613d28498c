/*
 * xml_publish_test.cpp
 *	  Building XML from SQL values: escaping, the mapping of SQL
 *	  identifiers to XML names and back, the XML text of booleans, dates,
 *	  timestamps, binary data, arrays and strings, and the functions
 *	  xmlcomment, XMLPI, XMLCONCAT (and xmlconcat2), XMLROOT and
 *	  XMLELEMENT.
 */
#include "xml_support.h"

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "utils/array.h"

namespace
{

// Ampersand, both angle brackets and carriage return are rewritten; quotes and newline pass
// through. The carriage return becomes a character reference because an XML parser normalizes line
// ends and would otherwise read it back as a newline.
TEST_F(XmlTest, EscapeXml)
{
	const std::vector<std::pair<const char *, const char *>> cases = {
		{"a<b & \"c\"", "a&lt;b &amp; \"c\""},
		{"x>y 'q'", "x&gt;y 'q'"},
		{"a\rb\n", "a&#x0d;b\n"},
		{"", ""},
	};

	for (const auto &[in, out] : cases)
		EXPECT_STREQ(escape_xml(in), out) << in;
}

// An escape is _xHHHH_, holding the code point in four uppercase hex digits. Position matters: a
// digit or hyphen is escaped at the start of a name, while the 1 in "a1" stays.
TEST_F(XmlTest, IdentifierToXmlName)
{
	struct Case
	{
		const char *ident;
		// Escapes a colon after the first position and the first letter of a leading "xml" in
		// either case. A leading colon is escaped with or without it.
		bool		fully_escaped;
		bool		escape_period;
		const char *name;
	};
	// Non-ASCII input is judged by code point, not by byte: the bytes C3 97 decode to U+00D7 and
	// give one escape, _x00D7_. The underscore of "_xab" is escaped so that the name cannot be
	// taken for the start of an escape when read back.
	const std::vector<Case> cases = {
		{"a:b", false, false, "a:b"},
		{"a:b", true, false, "a_x003A_b"},
		{":a", false, false, "_x003A_a"},
		{":a", true, false, "_x003A_a"},
		{"xmlcol", true, false, "_x0078_mlcol"},
		{"XmLcol", true, false, "_x0058_mLcol"},
		{"xmlcol", false, false, "xmlcol"},
		{"1st", false, false, "_x0031_st"},
		{"a1", false, false, "a1"},
		{"a b", false, false, "a_x0020_b"},
		{"a.b", false, true, "a_x002E_b"},
		{"a.b", false, false, "a.b"},
		{"_xab", false, false, "_x005F_xab"},
		{"-a", false, false, "_x002D_a"},
		{"caf\xc3\xa9", false, false, "caf\xc3\xa9"},
		{"\xc3\x97x", false, false, "_x00D7_x"},	/* U+00D7 is no letter */
		{"a\xe2\x82\xac", false, false, "a_x20AC_"},	/* nor is the euro sign a name character */
		{"\xe4\xb8\x80", false, false, "\xe4\xb8\x80"},	/* an ideograph starts a name */
	};

	for (const Case &c : cases)
		EXPECT_STREQ(map_sql_identifier_to_xml_name(c.ident, c.fully_escaped, c.escape_period),
					 c.name) << c.ident;
}

TEST_F(XmlTest, XmlNameToIdentifier)
{
	// Only a complete escape is decoded: four hex digits of either case and a closing underscore,
	// so "a_x20_b" and "a_x0020b" stay as they are. Zero, which would end a C string, and the
	// surrogate D800, which is no character, are left as text too. A decoded E9 comes out as the
	// UTF-8 bytes C3 A9.
	const std::vector<std::pair<const char *, const char *>> cases = {
		{"a_x0020_b", "a b"},
		{"a_x20_b", "a_x20_b"},
		{"a_x0020b", "a_x0020b"},
		{"_x003a__x003A_", "::"},
		{"_x00E9_t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
		{"_x0000_", "_x0000_"},
		{"_xD800_", "_xD800_"},
		{"plain", "plain"},
	};

	for (const auto &[in, out] : cases)
		EXPECT_STREQ(map_xml_name_to_sql_identifier(in), out) << in;

	/* the round trip of a name that needs escapes */
	EXPECT_STREQ(map_xml_name_to_sql_identifier(map_sql_identifier_to_xml_name("1 a:b", true, true)),
				 "1 a:b");
}

// Passes the same three arguments whichever input routine is named, so a table row needs only a
// routine name and a text.
Datum
input(const char *fn, const char *text)
{
	return call_builtin(fn, CStringGetDatum(text), ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
}

TEST_F(XmlTest, SqlValueToXmlValue)
{
	struct Case
	{
		const char *in;			/* input routine */
		const char *text;
		Oid			type;
		bool		escape;
		const char *expected;
	};
	// The timestamptz rows depend on the fixture's Europe/Paris zone. 04:05:06+01 in February is
	// already Paris winter time and keeps its hour, while 04:05:06+00 in July moves two hours on
	// to 06:05:06+02:00. Infinite values have no XML form and must raise 22008.
	const std::vector<Case> cases = {
		{"boolin", "t", type_oid::bool_, true, "true"},
		{"boolin", "f", type_oid::bool_, true, "false"},
		{"date_in", "2001-02-03", type_oid::date, true, "2001-02-03"},
		{"timestamp_in", "2001-02-03 04:05:06", type_oid::timestamp, true, "2001-02-03T04:05:06"},
		{"timestamp_in", "2001-02-03 04:05:06.5", type_oid::timestamp, true,
		 "2001-02-03T04:05:06.5"},
		{"timestamptz_in", "2001-02-03 04:05:06+01", type_oid::timestamptz, true,
		 "2001-02-03T04:05:06+01:00"},
		{"timestamptz_in", "2001-07-03 04:05:06+00", type_oid::timestamptz, true,
		 "2001-07-03T06:05:06+02:00"},
		{"timestamptz_in", "infinity", type_oid::timestamptz, true,
		 "ERROR 22008: timestamp out of range / XML does not support infinite timestamp values."},
		{"textin", "<x>", type_oid::text, true, "&lt;x&gt;"},
		{"textin", "<x>", type_oid::text, false, "<x>"},
		{"int4in", "42", type_oid::int4, true, "42"},
		{"date_in", "infinity", type_oid::date, true,
		 "ERROR 22008: date out of range / XML does not support infinite date values."},
		{"timestamp_in", "-infinity", type_oid::timestamp, true,
		 "ERROR 22008: timestamp out of range / XML does not support infinite timestamp values."},
	};

	// The input routine runs inside the lambda as well, so an error from either step becomes text
	// and is compared like any other result.
	for (const Case &c : cases)
		EXPECT_EQ(xml_result([&] {
			return std::string(map_sql_value_to_xml_value(input(c.in, c.text), c.type, c.escape));
		}), c.expected) << c.text;

	/* an xml value is never escaped */
	EXPECT_STREQ(map_sql_value_to_xml_value(PointerGetDatum(xml_text("<a>&amp;</a>")),
											type_oid::xml, true), "<a>&amp;</a>");
}

TEST_F(XmlTest, ArraysAreElementSequences)
{
	// The second element is null, so its 0 is only a filler and must not show up in the output; no
	// empty element marks its place.
	Datum		elems[] = {Int32GetDatum(1), Int32GetDatum(0), Int32GetDatum(3)};
	bool		nulls[] = {false, true, false};
	int			dims[] = {3};
	int			lbs[] = {1};
	ArrayHeader *a = construct_md_array(elems, nulls, 1, dims, lbs, type_oid::int4, 4, true, 'i');

	EXPECT_STREQ(map_sql_value_to_xml_value(PointerGetDatum(a), type_oid::_int4, true),
				 "<element>1</element><element>3</element>");

	// A 1 by 2 array comes out as one flat sequence, with nothing to mark the dimensions. The call
	// passes escape as false, yet the elements are still escaped, since they are placed inside
	// markup.
	Datum		texts[] = {PointerGetDatum(xml_text("<a")), PointerGetDatum(xml_text("b&"))};
	int			dims2[] = {1, 2};
	int			lbs2[] = {1, 1};
	ArrayHeader *t = construct_md_array(texts, nullptr, 2, dims2, lbs2, type_oid::text, -1, false,
										'i');

	EXPECT_STREQ(map_sql_value_to_xml_value(PointerGetDatum(t), type_oid::_text, false),
				 "<element>&lt;a</element><element>b&amp;</element>");
}

TEST_F(XmlTest, BinaryValuesByXmlbinary)
{
	// Two bytes show both the padding and the digit case. 01 FF splits into the six-bit groups 0,
	// 31 and 60, which are A, f and 8 in base64, and one = fills the last place; hex gives 01FF in
	// capitals.
	Datum		value = PointerGetDatum(cstring_to_text_with_len("\x01\xff", 2));

	// This is a process-wide setting, so it is set before each conversion that depends on it; the
	// fixture puts the old value back in TearDown.
	xmlbinary = XMLBINARY_BASE64;
	EXPECT_STREQ(map_sql_value_to_xml_value(value, type_oid::bytea, true), "Af8=");
	xmlbinary = XMLBINARY_HEX;
	EXPECT_STREQ(map_sql_value_to_xml_value(value, type_oid::bytea, true), "01FF");
	xmlbinary = XMLBINARY_BASE64;
	EXPECT_STREQ(map_sql_value_to_xml_value(PointerGetDatum(cstring_to_text("")), type_oid::bytea,
											true), "");
}

TEST_F(XmlTest, XmlComment)
{
	// XML forbids "--" inside a comment, and a trailing hyphen would join the closing mark to form
	// "--->". A single inner hyphen and an empty text are accepted.
	const std::vector<std::pair<const char *, const char *>> cases = {
		{"a-b", "<!--a-b-->"},
		{"", "<!---->"},
		{"a--b", "ERROR 2200S: invalid XML comment"},
		{"ab-", "ERROR 2200S: invalid XML comment"},
		{"-", "ERROR 2200S: invalid XML comment"},
	};

	for (const auto &[in, out] : cases)
		EXPECT_EQ(call_text("xmlcomment", {{"text", in}}, "xml"), out) << in;
}

TEST_F(XmlTest, XmlPi)
{
	struct Case
	{
		const char *target;
		const char *content;	/* null: none given */
		// Separates a null content from an absent one, as content is nullptr in both cases: true
		// gives a null result, false gives "<?php?>".
		bool		content_is_null;
		const char *expected;	/* NULL for a null result */
	};
	// Leading blanks of the content are dropped and one space follows the target, even when the
	// content is empty. The reserved target "xml" is refused in any letter case, and "?>" is
	// refused because it would end the instruction early.
	const std::vector<Case> cases = {
		{"php", "  echo", false, "<?php echo?>"},
		{"php", nullptr, false, "<?php?>"},
		{"php", nullptr, true, "NULL"},
		{"php", "", false, "<?php ?>"},
		{"XmL", "x", false,
		 "ERROR 42601: invalid XML processing instruction / XML processing instruction target "
		 "name cannot be \"XmL\"."},
		{"php", "a?>b", false,
		 "ERROR 2200T: invalid XML processing instruction / XML processing instruction cannot "
		 "contain \"?>\"."},
	};

	for (const Case &c : cases)
		EXPECT_EQ(xml_result([&] {
			// Must be tested before the returned pointer is used, because a null result carries no
			// text to read.
			bool		is_null = false;
			xmltype    *r = xmlpi(c.target, c.content ? xml_text(c.content) : nullptr,
								  c.content_is_null, &is_null);

			return is_null ? std::string("NULL") : text_string(r);
		}), c.expected) << c.target;
}

TEST_F(XmlTest, XmlConcatMergesDeclarations)
{
	struct Case
	{
		std::vector<const char *> values;
		const char *expected;
	};
	// A version survives only when the values agree on it, and a value without a declaration
	// counts as disagreeing, as the last row shows. Where standalone is kept without an agreed
	// version, 1.0 is written, since a declaration cannot do without a version.
	const std::vector<Case> cases = {
		{{"<?xml version=\"1.1\" standalone=\"no\"?><a/>",
		  "<?xml version=\"1.1\" standalone=\"yes\"?><b/>"},
		 "<?xml version=\"1.1\" standalone=\"no\"?><a/><b/>"},
		{{"<a/>", "<b/>"}, "<a/><b/>"},
		{{"<?xml version=\"1.0\" standalone=\"yes\"?><a/>",
		  "<?xml version=\"1.0\" standalone=\"yes\"?><b/>"},
		 "<?xml version=\"1.0\" standalone=\"yes\"?><a/><b/>"},
		/* versions differ: no version, the standalone kept */
		{{"<?xml version=\"1.1\" standalone=\"yes\"?><a/>",
		  "<?xml version=\"1.0\" standalone=\"yes\"?><b/>"},
		 "<?xml version=\"1.0\" standalone=\"yes\"?><a/><b/>"},
		{{"<?xml version=\"1.1\"?><a/>", "<?xml version=\"1.1\"?><b/>"},
		 "<?xml version=\"1.1\"?><a/><b/>"},
		{{"<?xml version=\"1.1\"?><a/>", "<b/>"}, "<a/><b/>"},
	};

	for (const Case &c : cases)
	{
		// The array's address is taken only after the last push_back, because growth can move the
		// elements.
		std::vector<xmltype *> values;

		for (const char *v : c.values)
			values.push_back(xml_text(v));
		EXPECT_EQ(text_string(xmlconcat(static_cast<int>(values.size()), values.data())),
				  c.expected) << c.values[0];
	}

	// A null argument is skipped rather than making the result null; only two nulls give null.
	const std::vector<CallCase> calls = {
		{"xmlconcat2", {{"xml", nullptr}, {"xml", nullptr}}, "xml", "NULL"},
		{"xmlconcat2", {{"xml", nullptr}, {"xml", "<b/>"}}, "xml", "<b/>"},
		{"xmlconcat2", {{"xml", "<a/>"}, {"xml", nullptr}}, "xml", "<a/>"},
		{"xmlconcat2", {{"xml", "<a/>"}, {"xml", "<b/>"}}, "xml", "<a/><b/>"},
	};

	for (const CallCase &c : calls)
		EXPECT_EQ(call_text(c.fn, c.args, c.restype), c.expected);
}

TEST_F(XmlTest, XmlRoot)
{
	struct Case
	{
		const char *value;
		const char *version;	/* null: VERSION NO VALUE */
		// 0 writes yes, 1 writes no, 2 removes the attribute and 3 keeps what the value already
		// had.
		int			standalone;
		const char *expected;
	};
	// A null version discards the old 1.1: with standalone kept, the declaration is rewritten as
	// 1.0. When only version 1.0 would remain, no declaration is written, so "1.0" with code 2
	// gives plain "<a/>".
	const std::vector<Case> cases = {
		{"<a/>", "1.0", 0, "<?xml version=\"1.0\" standalone=\"yes\"?><a/>"},
		{"<a/>", "1.0", 2, "<a/>"},
		{"<a/>", "1.1", 3, "<?xml version=\"1.1\"?><a/>"},
		{"<?xml version=\"1.1\" standalone=\"yes\"?><a/>", nullptr, 3,
		 "<?xml version=\"1.0\" standalone=\"yes\"?><a/>"},
		{"<?xml version=\"1.1\" standalone=\"yes\"?><a/>", "1.0", 1,
		 "<?xml version=\"1.0\" standalone=\"no\"?><a/>"},
		{"<?xml version=\"1.1\" standalone=\"yes\"?><a/>", nullptr, 2, "<a/>"},
	};

	for (const Case &c : cases)
		EXPECT_EQ(text_string(xmlroot(xml_text(c.value), c.version ? xml_text(c.version) : nullptr,
									  c.standalone)), c.expected) << c.value;
}

TEST_F(XmlTest, XmlElement)
{
	// A null pointer makes a null argument of type text, so the flag and the value cannot
	// disagree.
	auto		text_arg = [](const char *s) {
		return XmlElementArg{s ? PointerGetDatum(xml_text(s)) : Datum(0), s == nullptr,
							 type_oid::text};
	};
	// Names pair with attributes by index, so a null attribute drops its name too: y never appears
	// in the results.
	const char *const names[] = {"x", "y"};

	{
		// The attribute value also has its double quote escaped, as it is written between double
		// quotes. Text content is escaped, the null is left out, and the xml argument is inserted
		// as markup because of its type.
		XmlElementArg attrs[] = {text_arg("1\"<&"), text_arg(nullptr)};
		XmlElementArg args[] = {text_arg("a<b"), text_arg(nullptr),
								{PointerGetDatum(xml_text("<c/>")), false, type_oid::xml}};

		EXPECT_EQ(text_string(xmlelement("e", 2, names, attrs, 3, args)),
				  "<e x=\"1&quot;&lt;&amp;\">a&lt;b<c/></e>");
	}
	EXPECT_EQ(text_string(xmlelement("e", 0, nullptr, nullptr, 0, nullptr)), "<e/>");

	// One array serves as both attributes and content; with everything null the element closes
	// itself, just as with no arguments.
	XmlElementArg nulls[] = {text_arg(nullptr)};

	EXPECT_EQ(text_string(xmlelement("e", 1, names, nulls, 1, nulls)), "<e/>");
}

}								/* namespace */
