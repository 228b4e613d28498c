/*
 * identifier_lists_test.cpp
 *	  Splitting comma-separated lists of identifiers and of directory paths
 *	  in place, and dotted names given as text into lists of name nodes.
 */
#include "adt_test_support.h"

#include <string>
#include <vector>

#include "mb/vq_wchar.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "utils/builtins.h"

namespace
{

class IdentifierListTest : public ContextTest
{
protected:
	void TearDown() override
	{
		SetDatabaseEncoding(VQ_SQL_ASCII);
		ContextTest::TearDown();
	}
};

using Splitter = bool (*)(char *, char, List **);

/* The names split from input joined with "|", or "FALSE" and what was read so far. */
std::string
split(Splitter splitter, const std::string &input, char sep = ',')
{
	char	   *raw = pstrdup(input.c_str());
	List	   *names;
	bool		ok = splitter(raw, sep, &names);
	std::string result = ok ? "" : "FALSE:";
	bool		first = true;

	for (ListElement *l = list_head(names); l != nullptr; l = lnext(l))
	{
		if (!first)
			result += "|";
		first = false;
		result += static_cast<const char *>(lfirst(l));
	}
	return result;
}

struct SplitCase
{
	const char *input;
	const char *expected;
};

TEST_F(IdentifierListTest, Identifiers)
{
	const std::string long_name(70, 'A');
	const std::vector<SplitCase> cases = {
		{" a , B ,\"X y\"", "a|b|X y"},
		{"\"a\"\"b\"", "a\"b"},
		{"\"\"", ""},						/* one empty quoted name */
		{"\"\",x", "|x"},
		{"\"A,B\" , c", "A,B|c"},
		{"a,,b", "FALSE:a"},
		{"a,", "FALSE:a"},
		{"a b", "FALSE:"},
		{"\"abc", "FALSE:"},
		{"a,\"b", "FALSE:a"},
		{",a", "FALSE:"},
		{"", ""},
		{"   ", ""},
		{"\tx\n", "x"},
	};

	for (const SplitCase &c : cases)
		EXPECT_EQ(split(SplitIdentifierString, c.input), c.expected) << c.input;

	/* an unquoted name is lower-cased and cut to the identifier length */
	EXPECT_EQ(split(SplitIdentifierString, long_name), std::string(63, 'a'));
	EXPECT_EQ(split(SplitIdentifierString, "\"" + long_name + "\""), std::string(63, 'A'));

	/* the list of one empty quoted name is a list of one element */
	char		raw[] = "\"\"";
	List	   *names;

	ASSERT_TRUE(SplitIdentifierString(raw, ',', &names));
	EXPECT_EQ(list_length(names), 1);
}

TEST_F(IdentifierListTest, MultibyteNameCutOnCharacterBoundary)
{
	SetDatabaseEncoding(VQ_UTF8);

	/* 62 ASCII bytes and a two-byte letter: 64 bytes, cut before the letter */
	std::string name = std::string(62, 'x') + "\xC3\xA9";

	EXPECT_EQ(split(SplitIdentifierString, "\"" + name + "\""), std::string(62, 'x'));
	EXPECT_EQ(split(SplitIdentifierString, std::string(61, 'x') + "\xC3\xA9"),
			  std::string(61, 'x') + "\xC3\xA9");
}

TEST_F(IdentifierListTest, Directories)
{
	const std::vector<SplitCase> cases = {
		/* a backslash is an ordinary character of a path here */
		{" E:\\dir one\\ ,\"d:/x\"", "E:\\dir one\\|d:/x"},
		{" /a//b/ ,\"/x\"", "/a/b|/x"},
		{"/Mixed/Case", "/Mixed/Case"},
		{"/a/b/.. , ./", "/a|."},
		{"\"/p,q\"", "/p,q"},
		{"/a,,/b", "FALSE:/a"},
		{"/a, ", "FALSE:/a"},
		{"\"/a", "FALSE:"},
		{"", ""},
	};

	for (const SplitCase &c : cases)
		EXPECT_EQ(split(SplitDirectoriesString, c.input), c.expected) << c.input;

	/* a path of 1024 bytes or more keeps its first 1023 */
	std::string path = "/" + std::string(1500, 'p');

	EXPECT_EQ(split(SplitDirectoriesString, path), path.substr(0, 1023));
}

/* The names of textToQualifiedNameList joined with "|", or the error. */
std::string
qualified(const char *input)
{
	std::string result;
	CaughtError e = catch_error([&] {
		List	   *names = textToQualifiedNameList(cstring_to_text(input));

		for (ListElement *l = list_head(names); l != nullptr; l = lnext(l))
		{
			if (!result.empty())
				result += "|";
			result += strVal(static_cast<Value *>(lfirst(l)));
		}
	});

	return e.raised ? error_text(e) : result;
}

TEST_F(IdentifierListTest, QualifiedNames)
{
	const std::vector<SplitCase> cases = {
		{"Schema.\"Table.x\"", "schema|Table.x"},
		{"a . b . C", "a|b|c"},
		{"one", "one"},
		{"", "ERROR 42602: invalid name syntax"},
		{"  ", "ERROR 42602: invalid name syntax"},
		{"a..b", "ERROR 42602: invalid name syntax"},
		{"a.", "ERROR 42602: invalid name syntax"},
		{"\"a", "ERROR 42602: invalid name syntax"},
	};

	for (const SplitCase &c : cases)
		EXPECT_EQ(qualified(c.input), c.expected) << c.input;
}

}	// namespace
