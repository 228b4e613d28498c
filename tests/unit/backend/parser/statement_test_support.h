/*
 * statement_test_support.h
 *	  What the grammar tests of the statement families share beyond
 *	  parser_test.h: reading name lists and option lists back as text, and
 *	  table-driven checks of statement forms and of the errors the grammar's
 *	  actions raise.
 */
#ifndef VQ_STATEMENT_TEST_SUPPORT_H
#define VQ_STATEMENT_TEST_SUPPORT_H

#include "parser_test.h"

#include <functional>
#include <string>
#include <vector>

#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "utils/errcodes.h"

class StatementGrammarTest : public ParserTest
{
};

/* A list of String nodes as "a.b.c"; a null element shows as "-". */
inline std::string
dotted(const List *names)
{
	std::string out;

	for (ListElement *cell = list_head(names); cell; cell = lnext(cell))
	{
		if (!out.empty())
			out += '.';
		Node	   *n = (Node *) lfirst(cell);

		out += n == nullptr ? "-" : IsA(n, String) ? strVal(n) : "?";
	}
	return out;
}

/* The defnames of a DefElem list, comma separated. */
inline std::string
option_names(const List *options)
{
	std::string out;

	for (ListElement *cell = list_head(options); cell; cell = lnext(cell))
	{
		if (!out.empty())
			out += ',';
		out += ((DefElem *) lfirst(cell))->defname;
	}
	return out;
}

inline std::string
text_or_null(const char *s)
{
	return s ? s : "(null)";
}

template <typename T>
T *
nth(const List *list, int n)
{
	return (T *) list_nth(list, n);
}

/* The one statement of sql as a record of the given kind; null otherwise. */
template <typename T>
T *
parse_as(const std::string &sql, NodeTag tag)
{
	Node	   *n = parse_one(sql.c_str());

	EXPECT_TRUE(n != nullptr && nodeTag(n) == tag) << sql;
	return n != nullptr && nodeTag(n) == tag ? (T *) n : nullptr;
}

/* One statement of a family, the node kind it must build and its fields. */
struct StatementCase
{
	const char *sql;
	NodeTag		tag;
	std::function<void(Node *)> check;
};

inline void
check_statements(const std::vector<StatementCase> &cases)
{
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.sql);
		Node	   *n = parse_one(c.sql);

		ASSERT_NE(n, nullptr);
		ASSERT_EQ(nodeTag(n), c.tag);
		if (c.check)
			c.check(n);
	}
}

/* SQL text, the message, SQLSTATE and character position of its error. */
struct GrammarErrorCase
{
	const char *sql;
	const char *message;
	int			sqlstate;
	int			position;
};

inline void
check_errors(const std::vector<GrammarErrorCase> &cases)
{
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.sql);
		CaughtError e = parse_error(c.sql);

		ASSERT_TRUE(e.raised);
		EXPECT_EQ(e.message, c.message);
		EXPECT_EQ(e.sqlerrcode, c.sqlstate);
		EXPECT_EQ(e.cursorpos, c.position);
	}
}

#endif							/* VQ_STATEMENT_TEST_SUPPORT_H */
