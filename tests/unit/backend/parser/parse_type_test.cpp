/*
 * parse_type_test.cpp
 *	  Type names resolved to a type and modifier: written modifier lists
 *	  through the type's modifier input, array bounds, and the errors for
 *	  unknown types and modifiers the type does not take.
 */
#include "parser_test.h"

#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "parser/parse_type.h"
#include "utils/errcodes.h"

namespace
{

using ParseTypeTest = ParserTest;

/* The type name of "SELECT NULL::<type>". */
const TypeName *
cast_type(const char *type)
{
	std::string sql = std::string("SELECT NULL::") + type;
	Node	   *stmt = parse_one(sql.c_str());

	EXPECT_TRUE(stmt != nullptr && IsA(stmt, SelectStmt)) << sql;
	const ResTarget *item = static_cast<const ResTarget *>(
		linitial(reinterpret_cast<const SelectStmt *>(stmt)->targetList));

	return reinterpret_cast<const TypeCast *>(item->val)->typeName;
}

}							/* namespace */

TEST_F(ParseTypeTest, TypeAndModifier)
{
	const struct
	{
		const char *type;
		Oid			typid;
		int32		typmod;
	}			cases[] = {
		{"numeric(10, 2)", 1700, ((10 << 16) | 2) + 4},
		{"numeric(5)", 1700, (5 << 16) + 4},
		{"numeric", 1700, -1},
		{"decimal(7, 1)", 1700, ((7 << 16) | 1) + 4},
		{"numeric(10, 2)[]", 1231, ((10 << 16) | 2) + 4},
		{"timestamp(3)", 1114, 3},
		{"timestamp(3) with time zone", 1184, 3},
		{"int4[]", 1007, -1},
		{"int4[][3]", 1007, -1},
		{"text", 25, -1},
	};

	for (const auto &c : cases)
	{
		Oid			typid = InvalidOid;
		int32		typmod = -7;

		typenameTypeIdAndMod(nullptr, cast_type(c.type), &typid, &typmod);
		EXPECT_EQ(typid, c.typid) << c.type;
		EXPECT_EQ(typmod, c.typmod) << c.type;
	}

	/* A type given by its identifier keeps the modifier already computed. */
	Oid			typid;
	int32		typmod;

	typenameTypeIdAndMod(nullptr, makeTypeNameFromOid(type_oid::interval, 0x7FFF0002), &typid, &typmod);
	EXPECT_EQ(typid, type_oid::interval);
	EXPECT_EQ(typmod, 0x7FFF0002);
}

TEST_F(ParseTypeTest, Errors)
{
	TypeName   *pct = makeTypeNameFromNameList(lappend(lappend(NIL, makeString(const_cast<char *>("t"))),
												   makeString(const_cast<char *>("c"))));

	pct->pct_type = true;

	const struct
	{
		const TypeName *type;
		int			sqlerrcode;
		const char *message;
	}			cases[] = {
		{cast_type("nosuch"), ERRCODE_UNDEFINED_OBJECT, "type \"nosuch\" does not exist"},
		{cast_type("nosuch[]"), ERRCODE_UNDEFINED_OBJECT, "type \"nosuch[]\" does not exist"},
		{cast_type("s.nosuch"), ERRCODE_INVALID_SCHEMA_NAME, "schema \"s\" does not exist"},
		{cast_type("int4(5)"), ERRCODE_SYNTAX_ERROR, "type modifier is not allowed for type \"int4\""},
		{cast_type("numeric(1 + 2)"), ERRCODE_SYNTAX_ERROR,
		 "type modifiers must be simple constants or identifiers"},
		/* the modifier input's own checks; an identifier goes to it as its name */
		{cast_type("numeric(1001)"), ERRCODE_INVALID_PARAMETER_VALUE,
		 "NUMERIC precision 1001 must be between 1 and 1000"},
		{cast_type("numeric(p)"), ERRCODE_INVALID_TEXT_REPRESENTATION,
		 "invalid input syntax for integer: \"p\""},
		{cast_type("timestamptz(1, 2)"), ERRCODE_INVALID_PARAMETER_VALUE, "invalid type modifier"},
	};

	for (const auto &c : cases)
	{
		CaughtError e = catch_error([&] {
			Oid			typid;
			int32		typmod;

			typenameTypeIdAndMod(nullptr, c.type, &typid, &typmod);
		});

		EXPECT_EQ(e.sqlerrcode, c.sqlerrcode) << c.message;
		EXPECT_EQ(e.message, c.message);
	}
	EXPECT_STREQ(TypeNameToString(pct), "t.c%TYPE");
}
