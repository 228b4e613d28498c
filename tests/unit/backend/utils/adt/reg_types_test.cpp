/*
 * reg_types_test.cpp
 *	  The OID alias types as the catalog data writes them: the invalid
 *	  marker of each type, plain numbers taken as OIDs unchecked, anything
 *	  else refused; output of 0 as the marker.
 */
#include "builtin_call.h"

namespace
{

class RegTypesTest : public ContextTest
{
};

TEST_F(RegTypesTest, MarkersAndNumbers)
{
	struct Case
	{
		const char *type;
		const char *text;
		const char *expect;
	};
	const Case cases[] = {
		{"regproc", "-", "-"},
		{"regproc", "1242", "1242"},
		{"regclass", "-", "-"},
		{"regclass", "1259", "1259"},
		{"regtype", "23", "23"},
		{"regoper", "0", "0"},
		{"regoperator", "0", "0"},
		{"regprocedure", "-", "-"},
		{"regconfig", "3748", "3748"},
		{"regdictionary", "-", "-"},
		/* the marker of one type is not the other's */
		{"regoper", "-", "ERROR 0A000: input of regoper values by name is not supported yet: \"-\""},
		{"regproc", "0", "-"},
		/* a sign or blanks make a name, not a number */
		{"regtype", "+23", "ERROR 0A000: input of regtype values by name is not supported yet: \"+23\""},
		{"regclass", " 1259", "ERROR 0A000: input of regclass values by name is not supported yet: \" 1259\""},
		{"regproc", "int4in", "ERROR 0A000: input of regproc values by name is not supported yet: \"int4in\""},
		{"regtype", "4294967296", "ERROR 22003: value \"4294967296\" is out of range for type oid"},
	};

	for (const Case &c : cases)
	{
		std::string in = std::string(c.type) + "in";
		std::string out = std::string(c.type) + "out";

		EXPECT_EQ(in_out_text(in.c_str(), out.c_str(), c.text), c.expect) << c.type << " " << c.text;
	}
}

}								/* namespace */
