/*
 * The client programs' SQL helpers: identifier quoting by keyword
 * category, qualified names by server version, literals by server version
 * and string syntax, dollar quotes, hex bytea literals, array splitting,
 * name patterns turned into conditions, string lists and the client copy
 * of the keyword table.  Connections come from the scripted fake server,
 * which reports the server version and string syntax a case needs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "libwq.h"
#include "sql_quoting.h"
#include "vq_test_fake_server.h"

namespace
{
struct BufferCloser
{
	void		operator() (WQbufferRecord *b) const { WQbufferDestroy(b); }
};
using Buffer = std::unique_ptr<WQbufferRecord, BufferCloser>;

struct ConnCloser
{
	void		operator() (WQconn *c) const { WQfinish(c); }
};
using Conn = std::unique_ptr<WQconn, ConnCloser>;

/* A connection to a fake server of the given version and string syntax. */
struct FakeConnection
{
	FakeServer	server;
	Conn		conn;

	FakeConnection(const char *version, const char *std_strings)
		: server({"--server-version", version, "--std-strings", std_strings}),
		  conn(WQconnectdb(server.conninfo().c_str()))
	{
	}
};
}

TEST(SqlQuoting, IdentifiersByKeywordCategory)
{
	struct Case
	{
		const char *name;
		const char *expected;
	}			cases[] = {
		{"plain_name1", "plain_name1"},
		{"_x", "_x"},
		{"Upper", "\"Upper\""},
		{"1abc", "\"1abc\""},
		{"a-b", "\"a-b\""},
		{"a$b", "\"a$b\""},
		{"caf\xc3\xa9", "\"caf\xc3\xa9\""},
		{"abort", "abort"},			/* unreserved */
		{"name", "name"},
		{"int", "\"int\""},			/* not a function or type name */
		{"between", "\"between\""},
		{"left", "\"left\""},		/* reserved, but a function or type name */
		{"authorization", "\"authorization\""},
		{"select", "\"select\""},	/* reserved */
		{"table", "\"table\""},
		{"", "\"\""},
		{"a\"b", "\"a\"\"b\""},
	};

	for (const auto &c : cases)
		EXPECT_STREQ(formatIdentifier(c.name), c.expected) << c.name;
	quote_all_identifiers = 1;
	EXPECT_STREQ(formatIdentifier("plain"), "\"plain\"");
	quote_all_identifiers = 0;
}

TEST(SqlQuoting, ClientKeywordTableMatchesItsCategories)
{
	EXPECT_EQ(NumScanKeywords, 401);
	for (int i = 1; i < NumScanKeywords; i++)
		EXPECT_LT(strcmp(ScanKeywords[i - 1].name, ScanKeywords[i].name), 0) << ScanKeywords[i].name;
	const ScanKeyword *kw = ScanKeywordLookup("SeLeCt", ScanKeywords, NumScanKeywords);

	ASSERT_NE(kw, nullptr);
	EXPECT_EQ(kw->category, RESERVED_KEYWORD);
	EXPECT_EQ(kw->token, 0);
	EXPECT_EQ(ScanKeywordLookup(std::string(64, 'a').c_str(), ScanKeywords, NumScanKeywords), nullptr);
	EXPECT_EQ(ScanKeywordLookup("nokeyword", ScanKeywords, NumScanKeywords), nullptr);
}

TEST(SqlQuoting, QualifiedNames)
{
	struct Case
	{
		int			version;
		const char *schema;
		const char *name;
		const char *expected;
	}			cases[] = {
		{70200, "s", "t", "t"},
		{90312, "", "t", "t"},
		{90312, nullptr, "t", "t"},
		{90312, "MySchema", "tab", "\"MySchema\".tab"},
		{90312, "select", "Tab", "\"select\".\"Tab\""},
	};

	for (const auto &c : cases)
		EXPECT_STREQ(formatQualifiedName(c.version, c.schema, c.name), c.expected);
}

TEST(SqlQuoting, LiteralsForEncodingAndConnection)
{
	int			utf8 = WQcharToEncoding("UTF8");
	struct EncodingCase
	{
		const char *text;
		bool		std_strings;
		const char *expected;
	}			encoding_cases[] = {
		{"it's", true, "'it''s'"},
		{"a\\b", true, "'a\\b'"},
		{"a\\b", false, "'a\\\\b'"},
		{"it's\\", false, "'it''s\\\\'"},
		{"caf\xc3\xa9", true, "'caf\xc3\xa9'"},
		/* the text ends inside a two-byte character: a blank for the missing byte */
		{"ab\xc3", true, "'ab\xc3 '"},
	};

	for (const auto &c : encoding_cases)
	{
		Buffer		buf(WQbufferCreate());

		appendLiteralForEncoding(buf.get(), c.text, utf8, c.std_strings);
		EXPECT_STREQ(buf->data, c.expected) << c.text;
		EXPECT_EQ(buf->len, strlen(c.expected));
	}

	struct ConnectionCase
	{
		const char *version;
		const char *std_strings;
		const char *prefix;		/* already in the buffer */
		const char *text;
		const char *expected;
	}			connection_cases[] = {
		{"9.3.12", "on", "", "a\\b", "E'a\\\\b'"},
		{"9.3.12", "on", "x =", "a\\b", "x = E'a\\\\b'"},
		{"9.3.12", "on", "x = ", "a\\b", "x = E'a\\\\b'"},
		{"9.3.12", "on", "", "it's", "'it''s'"},
		/* before 8.1: the library's escaping, no E, backslashes as that server reads them */
		{"8.0.0", "off", "", "a\\b", "'a\\\\b'"},
		{"8.0.0", "on", "", "a\\b", "'a\\b'"},
	};

	for (const auto &c : connection_cases)
	{
		SCOPED_TRACE(std::string(c.version) + " " + c.std_strings + " " + c.text);
		FakeConnection fake(c.version, c.std_strings);

		ASSERT_EQ(WQstatus(fake.conn.get()), WQ_CONN_GOOD) << WQerrorMessage(fake.conn.get());
		Buffer		buf(WQbufferCreate());

		WQbufferAppendStr(buf.get(), c.prefix);
		appendLiteralForConnection(buf.get(), c.text, fake.conn.get());
		EXPECT_STREQ(buf->data, c.expected);
		EXPECT_EQ(buf->len, strlen(c.expected));
	}
}

TEST(SqlQuoting, DollarQuotes)
{
	struct Case
	{
		const char *text;
		const char *prefix;
		const char *expected;
	}			cases[] = {
		{"body", nullptr, "$$body$$"},
		{"a $ b", nullptr, "$_$a $ b$_$"},
		{"a $_ b", nullptr, "$_X$a $_ b$_X$"},
		{"$_X and $_", nullptr, "$_XX$$_X and $_$_XX$"},
		{"body", "fn", "$fn$body$fn$"},
		{"x $fn y", "fn", "$fn_$x $fn y$fn_$"},
	};

	for (const auto &c : cases)
	{
		Buffer		buf(WQbufferCreate());

		appendDollarQuoted(buf.get(), c.text, c.prefix);
		EXPECT_STREQ(buf->data, c.expected) << c.text;
	}
}

TEST(SqlQuoting, HexByteaLiterals)
{
	struct Case
	{
		std::string bytes;
		bool		std_strings;
		const char *expected;
	}			cases[] = {
		{"", true, "'\\x'"},
		{std::string("\x00\xff", 2), false, "'\\\\x00ff'"},
		{std::string("\x00\xff", 2), true, "'\\x00ff'"},
		{"\x12\xab", true, "'\\x12ab'"},
	};

	for (const auto &c : cases)
	{
		Buffer		buf(WQbufferCreate());

		appendHexByteaLiteral(buf.get(), reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size(),
							  c.std_strings);
		EXPECT_STREQ(buf->data, c.expected);
		EXPECT_EQ(buf->len, strlen(c.expected));
	}
}

TEST(SqlQuoting, ArrayLiteralSplit)
{
	struct Case
	{
		const char *text;
		bool		ok;
		std::vector<std::string> items;
	}			cases[] = {
		{"{}", true, {}},
		{"{a,,b}", true, {"a", "", "b"}},
		{"{a,b,}", true, {"a", "b"}},
		{"{\"x,y\",z}", true, {"x,y", "z"}},
		{"{\"a\\\"b\",c\\d}", true, {"a\"b", "c\\d"}},
		{"{NULL,x}", true, {"NULL", "x"}},
		{"{a,b", false, {}},
		{"{a}}", false, {}},
		{"a,b}", false, {}},
		{"{\"ab}", false, {}},
		{"{", false, {}},
	};

	for (const auto &c : cases)
	{
		char	  **items = nullptr;
		int			n = -1;
		bool		ok = splitArrayLiteral(c.text, &items, &n);

		EXPECT_EQ(ok, c.ok) << c.text;
		if (ok)
		{
			ASSERT_EQ(n, static_cast<int>(c.items.size())) << c.text;
			for (int i = 0; i < n; i++)
				EXPECT_EQ(items[i], c.items[i]) << c.text;
		}
		else
			EXPECT_EQ(n, 0);
		free(items);
	}
}

TEST(SqlQuoting, NamePatterns)
{
	FakeConnection fake("9.3.12", "on");

	ASSERT_EQ(WQstatus(fake.conn.get()), WQ_CONN_GOOD) << WQerrorMessage(fake.conn.get());
	const char *vis = "vq_catalog.vq_table_is_visible(c.oid)";
	struct Case
	{
		const char *pattern;
		bool		where_present;
		bool		force_escape;
		const char *alt_column;
		const char *visibility;
		bool		added;
		const char *expected;
	}			cases[] = {
		{nullptr, false, false, nullptr, nullptr, false, ""},
		{nullptr, false, false, nullptr, vis, true, "WHERE vq_catalog.vq_table_is_visible(c.oid)\n"},
		{"*", false, false, nullptr, vis, true, "WHERE vq_catalog.vq_table_is_visible(c.oid)\n"},
		{"*.*", false, false, nullptr, vis, false, ""},
		{"myschema.", false, false, nullptr, vis, true, "WHERE n.nspname ~ '^(myschema)$'\n"},
		{".", false, false, nullptr, vis, true, "WHERE vq_catalog.vq_table_is_visible(c.oid)\n"},
		{"public.foo*", false, false, nullptr, vis, true,
		 "WHERE c.relname ~ '^(foo.*)$'\n  AND n.nspname ~ '^(public)$'\n"},
		{"foo", false, false, nullptr, vis, true,
		 "WHERE c.relname ~ '^(foo)$'\n  AND vq_catalog.vq_table_is_visible(c.oid)\n"},
		{"foo", true, false, nullptr, nullptr, true, "  AND c.relname ~ '^(foo)$'\n"},
		{"a.b.c", false, false, nullptr, nullptr, true, "WHERE c.relname ~ '^(c)$'\n  AND n.nspname ~ '^(b)$'\n"},
		{"FoO", false, false, nullptr, nullptr, true, "WHERE c.relname ~ '^(foo)$'\n"},
		{"\"FoO\"", false, false, nullptr, nullptr, true, "WHERE c.relname ~ '^(FoO)$'\n"},
		{"\"a\"\"b\"", false, false, nullptr, nullptr, true, "WHERE c.relname ~ '^(a\"b)$'\n"},
		{"\"a*?.b\"", false, false, nullptr, nullptr, true, "WHERE c.relname ~ E'^(a\\\\*\\\\?\\\\.b)$'\n"},
		{"a?", false, false, nullptr, nullptr, true, "WHERE c.relname ~ '^(a.)$'\n"},
		{"+*", false, true, nullptr, nullptr, true, "WHERE c.relname ~ E'^(\\\\+.*)$'\n"},
		{"+", false, false, nullptr, nullptr, true, "WHERE c.relname ~ '^(+)$'\n"},
		{"a$", false, false, nullptr, nullptr, true, "WHERE c.relname ~ E'^(a\\\\$)$'\n"},
		{"foo", false, false, "c.altname", nullptr, true,
		 "WHERE (c.relname ~ '^(foo)$'\n        OR c.altname ~ '^(foo)$')\n"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.pattern ? c.pattern : "(null)");
		Buffer		buf(WQbufferCreate());
		bool		added = translateNamePattern(fake.conn.get(), buf.get(), c.pattern, c.where_present,
												 c.force_escape, "n.nspname", "c.relname", c.alt_column,
												 c.visibility);

		EXPECT_EQ(added, c.added);
		EXPECT_STREQ(buf->data, c.expected);
	}
}

TEST(SqlQuoting, StringLists)
{
	StringList	list = {nullptr, nullptr};

	EXPECT_FALSE(string_list_contains(&list, "a"));
	string_list_append(&list, "alpha");
	string_list_append(&list, "Beta");
	EXPECT_TRUE(string_list_contains(&list, "alpha"));
	EXPECT_TRUE(string_list_contains(&list, "Beta"));
	EXPECT_FALSE(string_list_contains(&list, "beta"));
	EXPECT_FALSE(string_list_contains(&list, "alph"));
	EXPECT_STREQ(list.head->val, "alpha");
	EXPECT_STREQ(list.tail->val, "Beta");
	EXPECT_EQ(list.head->next, list.tail);
	while (list.head)
	{
		StringListCell *next = list.head->next;

		free(list.head);
		list.head = next;
	}
}
