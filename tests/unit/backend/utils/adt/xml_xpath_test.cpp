/*
 * xml_xpath_test.cpp
 *	  XPath over xml values: node sets of elements, texts and attributes,
 *	  boolean, number and string results, namespace arrays, the argument
 *	  checks and the errors, and the library's handlers after each call.
 */
#include "xml_support.h"

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "utils/array.h"
#include "utils/lsyscache_types.h"

namespace
{

/* A text array of rows x columns (rows 0: no dimensions); null entries are SQL nulls. */
ArrayHeader *
text_array(int rows, int columns, const std::vector<const char *> &items)
{
	if (rows == 0)
		return construct_empty_array(type_oid::text);

	std::vector<Datum> elems;
	// Holds char because std::vector<bool> packs its bits and has no data() to hand over as a bool
	// array; each entry is 0 or 1.
	std::vector<char> nulls;

	for (const char *s : items)
	{
		elems.push_back(s ? PointerGetDatum(xml_text(s)) : Datum(0));
		nulls.push_back(s == nullptr);
	}

	int			dims[] = {rows, columns};
	int			lbs[] = {1, 1};

	return construct_md_array(elems.data(), reinterpret_cast<bool *>(nulls.data()),
							  columns == 0 ? 1 : 2, dims, lbs, type_oid::text, -1, false, 'i');
}

// Calls the builtin named fn inside xml_result, so that a raised error comes back as text to
// compare, like a result. The ns array is ignored for xmlexists, which takes two arguments.
std::string
run_xpath(const char *fn, const char *expr, const char *doc, ArrayHeader *ns)
{
	return xml_result([&] {
		Datum		r;

		if (std::string(fn) == "xmlexists")
			r = call_builtin(fn, PointerGetDatum(xml_text(expr)), PointerGetDatum(xml_text(doc)));
		else
			r = call_builtin(fn, PointerGetDatum(xml_text(expr)), PointerGetDatum(xml_text(doc)),
							 PointerGetDatum(ns));
		// An xml array is printed by its type's output function, so expected strings carry array
		// quoting: an element containing double quotes is itself quoted, with backslashes before
		// the inner ones. The other functions return a boolean.
		if (std::string(fn) == "xpath")
		{
			Oid			output;
			bool		varlena;

			getTypeOutputInfo(type_oid::_xml, &output, &varlena);
			return std::string(OidOutputFunctionCall(output, r));
		}
		return std::string(DatumGetBool(r) ? "t" : "f");
	});
}

TEST_F(XmlTest, XpathResults)
{
	const char *doc = "<a><b>x</b><b at=\"1&amp;2\">y</b></a>";
	ArrayHeader *none = text_array(0, 0, {});
	struct Case
	{
		const char *fn;
		const char *expr;
		const char *expected;
	};
	// For xmlexists only an empty node set is false: 1=0 yields a boolean, which counts as
	// existing, although xpath shows that same result as {false}.
	const std::vector<Case> cases = {
		{"xpath", "/a/b", "{<b>x</b>,\"<b at=\\\"1&amp;2\\\">y</b>\"}"},
		{"xpath", "/a/b/text()", "{x,y}"},
		{"xpath", "count(/a/b)", "{2}"},
		{"xpath", "/a/b/@at", "{1&amp;2}"},
		{"xpath", "/a/c", "{}"},
		{"xpath", "1=0", "{false}"},
		{"xpath", "string(/a/b[2]/@at)", "{1&amp;2}"},
		{"xpath", "0 div 0", "{NaN}"},
		{"xpath_exists", "/a/b", "t"},
		{"xpath_exists", "/a/zzz", "f"},
		{"xmlexists", "/a/zzz", "f"},
		{"xmlexists", "1=0", "t"},
		{"xmlexists", "//b[. = 'y']", "t"},
		{"xpath", "/a/b[", "ERROR XX000: invalid XPath expression"},
	};

	for (const Case &c : cases)
	{
		std::string got = run_xpath(c.fn, c.expr, doc, none);

		// Drops an error's detail after " / "; without that separator find gives npos and substr
		// keeps the whole string.
		EXPECT_EQ(got.substr(0, got.find(" / ")), c.expected) << c.fn << " " << c.expr;
	}
}

TEST_F(XmlTest, XpathNamespacesAndArgumentChecks)
{
	const char *doc = "<a xmlns:p=\"http://e/p\"><p:b>1</p:b><b>2</b></a>";
	const std::string bad_array = "ERROR 22000: invalid array for XML namespace mapping / The array "
		"must be two-dimensional with length of the second axis equal to 2.";
	struct Case
	{
		const char *expr;
		const char *doc;
		ArrayHeader *ns;
		std::string expected;
	};
	// Names match by URI, not by prefix: n:b finds the document's p:b, while a plain b finds only
	// the element in no namespace.
	const std::vector<Case> cases = {
		{"//n:b/text()", doc, text_array(1, 2, {"n", "http://e/p"}), "{1}"},
		{"//b/text()", doc, text_array(1, 2, {"n", "http://e/p"}), "{2}"},
		{"//n:b", doc, text_array(1, 3, {"n", "http://e/p", "x"}), bad_array},
		{"//n:b", doc, text_array(2, 0, {"n", "http://e/p"}), bad_array},
		{"//n:b", doc, text_array(1, 2, {nullptr, "http://e/p"}),
		 "ERROR 22004: neither namespace name nor URI may be null"},
		{"//n:b", doc, text_array(0, 0, {}), "ERROR XX000: could not create XPath object"},
		/* the expression is checked before the document is parsed */
		{"", "<a", text_array(0, 0, {}), "ERROR 22000: empty XPath expression"},
		{"/a", "<a/><b/>", text_array(0, 0, {}), "ERROR 2200M: could not parse XML document"},
		{"/a", "", text_array(0, 0, {}), "ERROR 2200M: could not parse XML document"},
	};

	// Taken once and compared after each case, so a failing call that leaves the library's state
	// changed is reported at its own expression.
	XmlLibraryState before = XmlLibraryState::now();

	for (const Case &c : cases)
	{
		std::string got = run_xpath("xpath", c.expr, c.doc, c.ns);

		// The detail is compared only where the expected text includes one, as bad_array does.
		if (c.expected.find(" / ") == std::string::npos)
			got = got.substr(0, got.find(" / "));
		EXPECT_EQ(got, c.expected) << c.expr << " " << c.doc;
		EXPECT_TRUE(XmlLibraryState::now() == before) << c.expr;
	}
}

}								/* namespace */
