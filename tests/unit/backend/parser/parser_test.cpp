/*
 * parser_test.cpp
 *	  Support of the scanner and grammar tests (parser_test.h).
 */
#include "parser_test.h"

#include "mb/vq_wchar.h"
#include "nodes/nodetags.h"
#include "parser/gramparse.h"
#include "parser/parser.h"
#include "utils/guc.h"

// Gives the scanner and grammar tests a fixture with fixed settings and helpers that turn parser
// output into values easy to compare. parse_ok, with parse_one and parse_notices on top of it,
// reports a parse error as a test failure, while parse_error hands it back; scan drives the lexer
// alone. expr_text renders a raw tree as compact text, recursing through the list, value and type
// helpers, and select_expr joins parsing and rendering. The settings are process-wide, so SetUp
// saves what it changes and TearDown restores it.
void
ParserTest::SetUp()
{
	VqCatalogContextTest::SetUp();
	saved_scs_ = standard_conforming_strings;
	saved_warning_ = escape_string_warning;
	saved_backslash_quote_ = backslash_quote;
	saved_encoding_ = GetDatabaseEncoding();
	standard_conforming_strings = true;
	escape_string_warning = true;
	backslash_quote = BACKSLASH_QUOTE_SAFE_ENCODING;
	SetDatabaseEncoding(VQ_UTF8);
}

// Restores the globals before the base class teardown, in the reverse of the order in SetUp, so a
// test may change them freely.
void
ParserTest::TearDown()
{
	standard_conforming_strings = saved_scs_;
	escape_string_warning = saved_warning_;
	backslash_quote = saved_backslash_quote_;
	SetDatabaseEncoding(saved_encoding_);
	VqCatalogContextTest::TearDown();
}

// The failure is not fatal: after an error the test goes on with an empty list, which callers have
// to expect.
List *
parse_ok(const char *sql)
{
	List	   *result = NIL;
	CaughtError e = catch_error([&] { result = raw_parser(sql); });

	EXPECT_FALSE(e.raised) << sql << ": " << e.message;
	return result;
}

// Returns null for an empty list, so callers must check. With several statements it records a
// failure and still returns the first.
Node *
parse_one(const char *sql)
{
	List	   *result = parse_ok(sql);

	EXPECT_EQ(list_length(result), 1) << sql;
	return result ? (Node *) linitial(result) : nullptr;
}

// Text that parses is not a failure here; the result then has raised unset, and the test has to
// check for it.
CaughtError
parse_error(const char *sql)
{
	return catch_error([&] { raw_parser(sql); });
}

static std::vector<std::string> *collected_notices;

// Takes everything below ERROR, so warnings count as well as notices, and keeps it out of the
// server log. Errors pass through unchanged.
static void
collect_notice(ErrorData *edata)
{
	if (collected_notices && edata->elevel < ERROR)
	{
		collected_notices->push_back(edata->message ? edata->message : "");
		edata->output_to_server = false;
	}
}

// Returns the messages of one parse in the order they were sent; result may be null when the tree
// is not wanted.
std::vector<std::string>
parse_notices(const char *sql, List **result)
{
	std::vector<std::string> notices;
	int			saved_log = log_min_messages;
	int			saved_client = client_min_messages;
	emit_log_hook_type saved_hook = emit_log_hook;

	// The low log threshold lets every level reach the hook, while the client threshold keeps the
	// same messages from being sent to the client.
	log_min_messages = DEBUG5;
	client_min_messages = ERROR;
	collected_notices = &notices;
	emit_log_hook = collect_notice;
	// parse_ok catches a parse error, so the lines that restore the hook and thresholds run even
	// when the text does not parse. The pointer must be cleared before returning, as it refers to
	// a local vector.
	List	   *parsed = parse_ok(sql);
	emit_log_hook = saved_hook;
	collected_notices = nullptr;
	log_min_messages = saved_log;
	client_min_messages = saved_client;
	if (result)
		*result = parsed;
	return notices;
}

ScannedToken
scanned_token(int code, const TokenValue &value, int location)
{
	ScannedToken t{code, "", location};

	// The code decides which field of value is meaningful. The integer test comes first so that
	// these tokens are never read through str; a code outside the three groups keeps an empty
	// text.
	if (code == TOK_INTEGER_LITERAL || code == TOK_PARAMETER)
		t.text = std::to_string(value.ival);
	else if (code >= TOK_IDENTIFIER && code <= TOK_OPERATOR_SYMBOL)
		t.text = value.str;
	else if (code >= 269 && code <= 669)
		t.text = value.keyword;
	return t;
}

std::vector<ScannedToken>
scan(const char *sql, int64 *bytes_examined)
{
	std::vector<ScannedToken> tokens;
	// The scanner works on this state, so it has to live until scanner_finish.
	ScannerState state;
	core_yyscan_t scanner = scanner_init(sql, &state, ScanKeywords, NumScanKeywords);

	for (;;)
	{
		TokenValue	value;
		int			location;
		int			code = core_yylex(&value, &location, scanner);

		// Code 0 marks the end of the input and is not listed as a token.
		if (code == 0)
			break;
		tokens.push_back(scanned_token(code, value, location));
	}
	if (bytes_examined)
		*bytes_examined = state.bytes_examined;
	scanner_finish(scanner);
	return tokens;
}

// Joins the parts of a name or an indirection with dots. Strings appear bare and other nodes
// through expr_text, so field f followed by subscript 1 gives "f.[1]".
static std::string
name_list_text(const List *names)
{
	std::string out;
	ListElement *lc;

	foreach(lc, names)
	{
		const Node *n = (const Node *) lfirst(lc);

		if (!out.empty())
			out += ".";
		if (IsA(n, String))
			out += strVal(n);
		else if (IsA(n, A_Star))
			out += "*";
		else
			out += expr_text(n);
	}
	return out;
}

static std::string
list_text(const List *items)
{
	std::string out;
	ListElement *lc;

	foreach(lc, items)
	{
		if (!out.empty())
			out += ", ";
		out += expr_text((const Node *) lfirst(lc));
	}
	return out;
}

// The decorations keep kinds apart that would otherwise look alike: 1 is an integer, 1.5f a float
// and '1' a string. A bit string keeps its kind in its first character, so a stored b101 becomes
// b'101'.
static std::string
value_text(const Value *v)
{
	switch (nodeTag(v))
	{
		case T_Integer:
			return std::to_string(intVal(v));
		case T_Float:
			return std::string(strVal(v)) + "f";
		case T_String:
			return "'" + std::string(strVal(v)) + "'";
		case T_BitString:
			return std::string(strVal(v)).substr(0, 1) + "'" + std::string(strVal(v) + 1) + "'";
		case T_Null:
			return "null";
		default:
			return "?value";
	}
}

static std::string
type_text(const TypeName *t)
{
	std::string out = (t->setof ? "setof " : "") + name_list_text(t->names);

	if (t->pct_type)
		out += "%type";
	if (t->typmods)
		out += "(" + list_text(t->typmods) + ")";
	ListElement *lc;
	foreach(lc, t->arrayBounds)
		out += "[" + std::to_string(intVal(lfirst(lc))) + "]";
	return out;
}

// Renders a node in prefix form with parentheses, so grouping is visible: a + b * c gives "(op + a
// (op * b c))". An absent node gives "<>", and an unhandled kind gives "?" with its tag number, so
// a comparison fails with a hint instead of crashing.
std::string
expr_text(const Node *node)
{
	if (node == nullptr)
		return "<>";
	switch (nodeTag(node))
	{
		case T_A_Expr:
			{
				const A_Expr *a = (const A_Expr *) node;
				// Indexed by the expression's kind, so the order must match that enum.
				static const char *const kinds[] = {"op", "and", "or", "not", "any", "all",
													"distinct", "nullif", "of", "in"};
				std::string out = std::string("(") + kinds[a->kind];

				if (a->name)
					out += " " + name_list_text(a->name);
				// Missing operands are skipped, so a prefix operator shows just its right side, as
				// in "(op - a)".
				if (a->lexpr)
					out += " " + expr_text(a->lexpr);
				if (a->rexpr)
					out += " " + expr_text(a->rexpr);
				return out + ")";
			}
		case T_A_Const:
			return value_text(&((const A_Const *) node)->val);
		case T_Integer:
		case T_Float:
		case T_String:
		case T_BitString:
		case T_Null:
			return value_text((const Value *) node);
		case T_ColumnRef:
			return name_list_text(((const ColumnRef *) node)->fields);
		case T_ParamRef:
			return "$" + std::to_string(((const ParamRef *) node)->number);
		case T_A_Star:
			return "*";
		case T_A_Indices:
			{
				const A_Indices *i = (const A_Indices *) node;

				// A plain subscript has no lower index and prints as "[1]"; a slice prints as
				// "[1:2]".
				return "[" + (i->lidx ? expr_text(i->lidx) + ":" : "") + expr_text(i->uidx) + "]";
			}
		case T_A_Indirection:
			{
				const A_Indirection *i = (const A_Indirection *) node;

				return "(ind " + expr_text(i->arg) + " " + name_list_text(i->indirection) + ")";
			}
		case T_FuncCall:
			{
				const FuncCall *f = (const FuncCall *) node;
				std::string out = name_list_text(f->funcname) + "(";

				if (f->agg_distinct)
					out += "distinct ";
				if (f->func_variadic)
					out += "variadic ";
				// With agg_star set, the arguments are not looked at.
				out += f->agg_star ? "*" : list_text(f->args);
				if (f->agg_order)
					out += " order by " + list_text(f->agg_order);
				out += ")";
				if (f->over)
					out += " over " + expr_text((const Node *) f->over);
				return out;
			}
		case T_TypeCast:
			{
				const TypeCast *c = (const TypeCast *) node;

				return "(cast " + expr_text(c->arg) + " " + type_text(c->typeName) + ")";
			}
		case T_TypeName:
			return type_text((const TypeName *) node);
		case T_CollateClause:
			{
				const CollateClause *c = (const CollateClause *) node;

				return "(collate " + expr_text(c->arg) + " " + name_list_text(c->collname) + ")";
			}
		case T_NullTest:
			{
				const NullTest *n = (const NullTest *) node;

				return std::string(n->nulltesttype == IS_NULL ? "(isnull " : "(notnull ") +
					expr_text((const Node *) n->arg) + ")";
			}
		case T_BooleanTest:
			{
				const BooleanTest *b = (const BooleanTest *) node;

				return "(booltest " + std::to_string(b->booltesttype) + " " +
					expr_text((const Node *) b->arg) + ")";
			}
		case T_SubLink:
			{
				// The inner query is not rendered, only marked by the word select. An empty
				// operator name leaves two spaces before that word, which expected strings must
				// match.
				const SubLink *s = (const SubLink *) node;
				std::string out = "(sublink " + std::to_string(s->subLinkType);

				if (s->testexpr)
					out += " " + expr_text(s->testexpr) + " " + name_list_text(s->operName);
				return out + " select)";
			}
		case T_CaseExpression:
			{
				const CaseExpression *c = (const CaseExpression *) node;
				// CASE x WHEN 1 THEN a ELSE b END gives "(case x (when 1 a) (else b))"; without
				// ELSE the last group is left out.
				std::string out = "(case";

				if (c->arg)
					out += " " + expr_text((const Node *) c->arg);
				ListElement *lc;
				foreach(lc, c->args)
				{
					const CaseWhenArm *w = (const CaseWhenArm *) lfirst(lc);

					out += " (when " + expr_text((const Node *) w->expr) + " " +
						expr_text((const Node *) w->result) + ")";
				}
				if (c->defresult)
					out += " (else " + expr_text((const Node *) c->defresult) + ")";
				return out + ")";
			}
		case T_RowConstructorExpr:
			return "(row " + list_text(((const RowConstructorExpr *) node)->args) + ")";
		case T_CoalesceExpression:
			return "(coalesce " + list_text(((const CoalesceExpression *) node)->args) + ")";
		case T_GreatestLeastExpr:
			{
				const GreatestLeastExpr *g = (const GreatestLeastExpr *) node;

				return std::string(g->op == IS_GREATEST ? "(greatest " : "(least ") +
					list_text(g->args) + ")";
			}
		case T_A_ArrayExpr:
			return "[" + list_text(((const A_ArrayExpr *) node)->elements) + "]";
		case T_NamedArgExpr:
			{
				const NamedArgExpr *n = (const NamedArgExpr *) node;

				return std::string(n->name) + " := " + expr_text((const Node *) n->arg);
			}
		case T_XmlExpr:
			{
				const XmlExpr *x = (const XmlExpr *) node;
				std::string out = "(xml " + std::to_string(x->op);

				if (x->name)
					out += " " + std::string(x->name);
				if (x->named_args)
					out += " attrs(" + list_text(x->named_args) + ")";
				if (x->args)
					out += " " + list_text(x->args);
				return out + ")";
			}
		case T_ResTarget:
			{
				const ResTarget *r = (const ResTarget *) node;

				return expr_text(r->val) + (r->name ? std::string(" as ") + r->name : "");
			}
		case T_SortBy:
			{
				const SortBy *s = (const SortBy *) node;

				// Direction and null order are printed as enum numbers, even when the query names
				// neither.
				return expr_text(s->node) + " dir" + std::to_string(s->sortby_dir) + " nulls" +
					std::to_string(s->sortby_nulls) +
					(s->useOp ? " using " + name_list_text(s->useOp) : "");
			}
		case T_WindowDef:
			{
				const WindowDef *w = (const WindowDef *) node;
				// Large enough for "0x", eight hex digits and the terminator, 11 bytes in all.
				char		frame[16];

				snprintf(frame, sizeof(frame), "0x%x", w->frameOptions);
				std::string out = "(window";
				if (w->name)
					out += " name=" + std::string(w->name);
				if (w->refname)
					out += " ref=" + std::string(w->refname);
				if (w->partitionClause)
					out += " partition(" + list_text(w->partitionClause) + ")";
				if (w->orderClause)
					out += " order(" + list_text(w->orderClause) + ")";
				out += std::string(" frame=") + frame;
				if (w->startOffset)
					out += " start=" + expr_text(w->startOffset);
				if (w->endOffset)
					out += " end=" + expr_text(w->endOffset);
				return out + ")";
			}
		case T_SetToDefault:
			return "default";
		case T_List:
			return "{" + list_text((const List *) node) + "}";
		default:
			return "?" + std::to_string((int) nodeTag(node));
	}
}

// Renders the value of the target and not the target itself, so an alias is dropped: "a AS b"
// gives "a". A failed parse gives a marker text, so the caller's comparison fails too.
std::string
select_expr(const char *expression)
{
	std::string sql = std::string("SELECT ") + expression;
	Node	   *stmt = parse_one(sql.c_str());

	if (stmt == nullptr || !IsA(stmt, SelectStmt))
		return "<not a select>";
	const SelectStmt *s = (const SelectStmt *) stmt;

	EXPECT_EQ(list_length(s->targetList), 1) << sql;
	return expr_text(((const ResTarget *) linitial(s->targetList))->val);
}
