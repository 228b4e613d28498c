/*
 * parser_test.h
 *	  Support of the scanner and grammar tests: parsing with the error or
 *	  the notices caught, scanning into a token list, and a compact text of
 *	  raw expression trees that the expectations are written in.
 */
#ifndef VQ_PARSER_TEST_H
#define VQ_PARSER_TEST_H

#include "vq_test_cluster.h"
#include "vq_test.h"

#include <string>
#include <vector>

#include "nodes/parsenodes.h"
#include "parser/gramparse.h"

/*
 * A fixture whose tests parse in their own memory context, with the
 * scanner's settings at their defaults and a UTF8 database.
 */
class ParserTest : public VqCatalogContextTest
{
protected:
	void SetUp() override;
	void TearDown() override;

private:
	bool		saved_scs_ = false;
	bool		saved_warning_ = false;
	int			saved_backslash_quote_ = 0;
	int			saved_encoding_ = 0;
};

/* The statements of sql; the test fails on an error. */
List	   *parse_ok(const char *sql);

/* The one statement of sql. */
Node	   *parse_one(const char *sql);

/* The error parsing sql raised (raised is false when it parsed). */
CaughtError parse_error(const char *sql);

/* The messages of the notices and warnings raised while parsing sql. */
std::vector<std::string> parse_notices(const char *sql, List **result = nullptr);

/* One token of the scanner. */
struct ScannedToken
{
	int			code;
	std::string text;			/* string value; the number for integer tokens */
	int			location;
};
ScannedToken scanned_token(int code, const TokenValue &value, int location);
/* The tokens of sql; with bytes_examined, what the scan's counter showed at the end. */
std::vector<ScannedToken> scan(const char *sql, int64 *bytes_examined = nullptr);

/*
 * A compact text of a raw expression: operators (op NAME left right),
 * AND/OR/NOT as (and ...), constants as 5, 1.5f, 'text', b'bits', null,
 * column references as a.b.*, calls as name(args), casts as (cast x type),
 * type names with their modifiers and array bounds.
 */
std::string expr_text(const Node *node);

/* expr_text of the single select item of "SELECT <expression>". */
std::string select_expr(const char *expression);

#endif							/* VQ_PARSER_TEST_H */
