/*
 * parse_target_names_test.cpp
 *	  Names of result and index columns the user did not name, from the
 *	  shape of the raw expression: strong names win over weak ones.
 */
#include "parser_test.h"

#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "parser/parse_target.h"

namespace
{

using FigureColnameTest = ParserTest;

/* The raw expression of "SELECT <expression>". */
Node *
select_item(const char *expression)
{
	std::string sql = std::string("SELECT ") + expression;
	Node	   *stmt = parse_one(sql.c_str());

	EXPECT_TRUE(stmt != nullptr && IsA(stmt, SelectStmt)) << sql;
	const ResTarget *item = static_cast<const ResTarget *>(
		linitial(reinterpret_cast<const SelectStmt *>(stmt)->targetList));

	return item->val;
}

}							/* namespace */

TEST_F(FigureColnameTest, NamesByShapeAndStrength)
{
	/* The expected index column name is null where the result column gets "?column?". */
	const struct
	{
		const char *expression;
		const char *name;
	}			cases[] = {
		{"1", nullptr},
		{"1 + 2", nullptr},
		{"a + b", nullptr},
		{"$1", nullptr},
		{"a", "a"},
		{"t.a", "a"},
		{"s.t.a", "a"},
		{"t.*", "t"},
		{"(a).b", "b"},
		{"(a).b[1]", "b"},
		{"a[1]", "a"},
		{"(f(x))[2]", "f"},
		{"((1, 2))[1]", "row"},
		{"f(x)", "f"},
		{"s.f(x)", "f"},
		{"count(*)", "count"},
		{"nullif(a, b)", "nullif"},
		/* a cast: a strong name of its argument, else the type's last name as a weak one */
		{"a::text", "a"},
		{"1::text", "text"},
		{"CAST(1 AS s.mytype)", "mytype"},
		{"'x'::varchar(3)", "varchar"},
		{"1::int4::text", "text"},
		{"a::int4::text", "a"},
		{"CURRENT_DATE", "date"},
		{"a COLLATE \"C\"", "a"},
		{"1 COLLATE \"C\"", nullptr},
		{"'x'::text COLLATE \"C\"", "text"},
		/* CASE: a strong name of the ELSE result, else "case" */
		{"CASE WHEN x THEN y END", "case"},
		{"CASE WHEN x THEN y ELSE z END", "z"},
		{"CASE WHEN x THEN y ELSE 2::text END", "case"},
		{"CASE WHEN x THEN y ELSE CASE WHEN p THEN q ELSE r END END", "r"},
		{"ARRAY[1, 2]", "array"},
		{"ARRAY(SELECT 1)", "array"},
		{"ROW(1, 2)", "row"},
		{"(1, 2)", "row"},
		{"coalesce(a, b)", "coalesce"},
		{"greatest(1, 2)", "greatest"},
		{"least(1, 2)", "least"},
		{"xmlconcat(a, b)", "xmlconcat"},
		{"xmlelement(name x)", "xmlelement"},
		{"xmlforest(a)", "xmlforest"},
		{"xmlparse(document a)", "xmlparse"},
		{"xmlpi(name x)", "xmlpi"},
		{"xmlroot(a, version no value)", "xmlroot"},
		{"xmlserialize(content a as text)", "xmlserialize"},
		{"a IS DOCUMENT", nullptr},
		{"EXISTS (SELECT 1)", "exists"},
		/* not analysed yet: the sub-select's columns are unknown */
		{"(SELECT b FROM t)", nullptr},
		{"-a", nullptr},
		{"a IS NULL", nullptr},
	};

	for (const auto &c : cases)
	{
		Node	   *node = select_item(c.expression);
		const char *index_name = FigureIndexColname(node);

		EXPECT_STREQ(FigureColname(node), c.name != nullptr ? c.name : "?column?") << c.expression;
		EXPECT_STREQ(index_name, c.name) << c.expression;
	}
}

TEST_F(FigureColnameTest, AnalysedScalarSubselectNamesByItsFirstColumn)
{
	auto sublink = [](const char *first, const char *second) {
		Query	   *query = makeNode(Query);

		query->commandType = CMD_SELECT;
		query->targetList = lappend(lappend(NIL, makeTargetEntry(nullptr, 1, const_cast<char *>(first), false)),
									makeTargetEntry(nullptr, 2, const_cast<char *>(second), false));

		SubLink    *s = makeNode(SubLink);

		s->subLinkType = EXPR_SUBLINK;
		s->subselect = reinterpret_cast<Node *>(query);
		return reinterpret_cast<Node *>(s);
	};

	EXPECT_STREQ(FigureColname(sublink("b", "c")), "b");
	EXPECT_STREQ(FigureColname(sublink(nullptr, "c")), "?column?");

	/* its strong name wins over a cast around it */
	TypeCast   *cast = makeNode(TypeCast);

	cast->arg = sublink("b", nullptr);
	cast->typeName = makeTypeName(const_cast<char *>("text"));
	EXPECT_STREQ(FigureColname(reinterpret_cast<Node *>(cast)), "b");
}
