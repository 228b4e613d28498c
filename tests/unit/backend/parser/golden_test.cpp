/*
 * golden_test.cpp
 *	  SQL texts and the raw statement lists they parse to, in the node text
 *	  form, one file per part of the grammar under golden/.  A file holds
 *	  pairs of lines: "sql: " and the text (with \n for a line break), then
 *	  "tree: " and the expected nodeToString of the statement list.  With
 *	  VQ_UPDATE_GOLDEN set in the environment the files are rewritten from
 *	  what the parser gives, for review.
 */
#include "parser_test.h"

#include <fstream>
#include <sstream>

#include "parser/parser.h"

namespace
{

/* From the build, not from __FILE__: a compiler cache may compile this
 * file under a relative path. */
std::string
golden_dir()
{
	return std::string(VQ_PARSER_GOLDEN_DIR) + "/";
}

std::string
unescape(const std::string &s)
{
	std::string out;

	for (size_t i = 0; i < s.size(); i++)
	{
		if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n')
		{
			out += '\n';
			i++;
		}
		else
			out += s[i];
	}
	return out;
}

void
check_golden_file(const char *name)
{
	std::string path = golden_dir() + name;
	std::ifstream in(path);

	ASSERT_TRUE(in.good()) << path;
	std::string line;
	std::string sql;
	std::ostringstream updated;
	bool		update = getenv("VQ_UPDATE_GOLDEN") != nullptr;
	int			cases = 0;

	while (std::getline(in, line))
	{
		if (line.rfind("sql: ", 0) == 0)
		{
			sql = line.substr(5);
			updated << line << "\n";
		}
		else if (line.rfind("tree:", 0) == 0)
		{
			std::string expected = line.substr(line.rfind("tree: ", 0) == 0 ? 6 : 5);
			std::string text = unescape(sql);
			List	   *result = parse_ok(text.c_str());
			std::string tree = nodeToString(result);

			if (update)
				updated << "tree: " << tree << "\n";
			else
				EXPECT_EQ(tree, expected) << name << ": " << sql;
			cases++;
		}
		else
			updated << line << "\n";
	}
	EXPECT_GT(cases, 0) << path;
	if (update)
	{
		in.close();
		std::ofstream out(path);
		out << updated.str();
	}
}

}							/* namespace */

using GoldenTest = ParserTest;

TEST_F(GoldenTest, Scanner)
{
	check_golden_file("scanner.golden");
}

TEST_F(GoldenTest, StatementListAndPrecedence)
{
	check_golden_file("grammar.golden");
}

TEST_F(GoldenTest, ValueExpressions)
{
	check_golden_file("expr.golden");
}

TEST_F(GoldenTest, TypeNames)
{
	check_golden_file("typename.golden");
}

TEST_F(GoldenTest, Queries)
{
	check_golden_file("query.golden");
}
