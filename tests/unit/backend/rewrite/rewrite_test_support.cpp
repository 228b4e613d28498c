/*
 * rewrite_test_support.cpp
 *	  Relations, views and rules of the rewriter's SQL fixture.
 */
#include "rewrite_test_support.h"

#include <regex>

#include "access/heapam.h"
#include "access/xact.h"
#include "nodes/makefuncs.h"
#include "parser/analyze.h"
#include "parser/parse_clause.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "parser/parser.h"
#include "storage/lock.h"

namespace
{

/* A parse state whose range table starts with the "old" and "new" placeholders over shape. */
ParseState *
placeholder_state(const char *sql, Oid shape, bool visible)
{
	ParseState *pstate = make_parsestate(nullptr);

	pstate->source_text = sql;

	Relation	rel = relation_open(shape, AccessShareLock);
	// "old" goes in first and "new" second, so in a fresh range table they are entries 1 and 2,
	// and the statement's own relations start at 3.
	RangeTblEntry *oldrte = addRangeTableEntryForRelation(pstate, rel, makeAlias("old", NIL), false,
														  false);
	RangeTblEntry *newrte = addRangeTableEntryForRelation(pstate, rel, makeAlias("new", NIL), false,
														  false);

	relation_close(rel, NoLock);
	if (visible)
	{
		// The first flag is false: both names can be referred to, but neither becomes a FROM item,
		// which would join it in.
		addRTEtoQuery(pstate, oldrte, false, true, true);
		addRTEtoQuery(pstate, newrte, false, true, true);
	}
	return pstate;
}

/* The text with every mapped OID replaced, relation entries of it getting the mapped kind. */
std::string
map_oids(std::string text, const std::vector<VqOidMapping> &map)
{
	// Pairs are applied in turn to the text already changed, so a pair's "from" must not equal an
	// earlier pair's "to".
	for (const VqOidMapping &m : map)
	{
		const std::string from = std::to_string(m.from);
		const std::string to = std::to_string(m.to);

		// This runs before the general replacement: once the number has changed, ":relid from" no
		// longer matches and the entry would keep the shape's kind.
		text = std::regex_replace(text, std::regex(":relid " + from + " :relkind [a-z]"),
								  ":relid " + to + " :relkind " + std::string(1, m.kind));
		// "$01" rather than "$1": with 47001 appended, "$147001" would be read as group 14. The
		// lookahead leaves the closing character in place to open the next match.
		text = std::regex_replace(text, std::regex("([^0-9])" + from + "(?=[^0-9])"), "$01" + to);
	}
	return text;
}

}								/* namespace */

Oid
VqRewriteTest::relation(const char *name, const std::vector<VqTestColumn> &columns, char kind,
						const std::vector<VqTestRule> &rules, const std::vector<std::string> &options,
						Oid relid)
{
	VqTestTable table{.relid = OidIsValid(relid) ? relid : next_relid_++, .name = name,
					  .columns = columns};

	table.kind = kind;
	table.rules = rules;
	table.options = options;
	table.create_storage = kind == 'r' || kind == 'm';
	vq_test_catalog_add_table(table);
	// Makes the new catalog rows visible to the commands that follow.
	CommandCounterIncrement();
	return table.relid;
}

std::string
VqRewriteTest::action(const char *sql, Oid shape, const std::vector<VqOidMapping> &map,
					  bool placeholders_visible)
{
	List	   *stmts = raw_parser(sql);
	ParseState *pstate = placeholder_state(sql, shape, placeholders_visible);
	Query	   *query = transformStmt(pstate, static_cast<Node *>(lfirst(list_head(stmts))));

	free_parsestate(pstate);
	return map_oids(nodeToString(lappend(NIL, query)), map);
}

std::string
VqRewriteTest::condition(const char *expr, Oid shape, const std::vector<VqOidMapping> &map)
{
	// The grammar does not accept a bare expression, so it is parsed as a WHERE clause and only
	// that clause is analysed.
	const std::string sql = std::string("SELECT 1 WHERE ") + expr;
	List	   *stmts = raw_parser(sql.c_str());
	auto	   *select = static_cast<SelectStmt *>(lfirst(list_head(stmts)));
	ParseState *pstate = placeholder_state(sql.c_str(), shape, true);
	Node	   *qual = transformWhereClause(pstate, select->whereClause, PARSE_EXPR_WHERE, "WHERE");

	free_parsestate(pstate);
	return map_oids(nodeToString(qual), map);
}

const char *
VqRewriteTest::keep(const std::string &text)
{
	// A list never moves its elements, so pointers returned earlier stay valid; a growing vector
	// could move short strings held inside the objects.
	texts_.push_back(text);
	return texts_.back().c_str();
}

VqTestRule
VqRewriteTest::rule(const char *name, char event, bool instead, const std::string &action_text,
					const std::string &qual_text, char enabled)
{
	VqTestRule r{.oid = next_rule_++, .name = name};

	r.ev_type = event;
	r.is_instead = instead;
	r.ev_enabled = enabled;
	r.qual = keep(qual_text);
	r.action = keep(action_text);
	return r;
}

VqTestRule
VqRewriteTest::view_rule(const char *sql, Oid shape, const std::vector<VqOidMapping> &map)
{
	// The placeholders are hidden because an unqualified column such as a would otherwise match
	// old and new as well as the table read.
	return rule("_RETURN", '1', true, action(sql, shape, map, false));
}
