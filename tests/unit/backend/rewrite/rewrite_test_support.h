/*
 * rewrite_test_support.h
 *	  The rewriter's SQL fixture: tables, views and rules put in place as
 *	  catalog rows (vq_class, vq_attrdef, vq_rewrite), with rule actions and
 *	  conditions analysed against a "shape" table that has the columns of
 *	  the rule's relation and then stored with the real relation's OID.
 */
#ifndef VQ_REWRITE_TEST_SUPPORT_H
#define VQ_REWRITE_TEST_SUPPORT_H

#include "vq_analysis_harness.h"

#include <list>
#include <string>
#include <vector>

#include "nodes/parsenodes.h"

/* One OID written into a stored tree in place of another (and the relation kind its entries get). */
struct VqOidMapping
{
	Oid			from;
	Oid			to;
	char		kind = 'r';
};

class VqRewriteTest : public VqAnalysisTest
{
protected:
	/* A relation of the test: a table, or a view ('v') or materialized view ('m') with its rules. */
	Oid			relation(const char *name, const std::vector<VqTestColumn> &columns, char kind = 'r',
						 const std::vector<VqTestRule> &rules = {},
						 const std::vector<std::string> &options = {}, Oid relid = InvalidOid);
	/* An OID for a relation made later (its stored trees need it first). */
	Oid			reserve_oid() { return next_relid_++; }

	/*
	 * The stored form of a rule action (a one-element action list): sql
	 * analysed with the "old" and "new" placeholders over shape, visible by
	 * name unless hidden (a view's placeholders are not), OIDs mapped.
	 */
	std::string action(const char *sql, Oid shape, const std::vector<VqOidMapping> &map,
					   bool placeholders_visible = true);

	/* The stored form of a rule condition over the placeholders of shape. */
	std::string condition(const char *expr, Oid shape, const std::vector<VqOidMapping> &map);

	/* A rule row: the next rule OID, the event ('1' SELECT ... '4' DELETE) and the trees. */
	VqTestRule	rule(const char *name, char event, bool instead, const std::string &action_text,
					 const std::string &qual_text = "<>", char enabled = 'O');

	/* The ON SELECT rule of a view over shape (the view's columns), its query sql. */
	VqTestRule	view_rule(const char *sql, Oid shape, const std::vector<VqOidMapping> &map);

private:
	/* Keeps the texts the rule rows point into alive for the test. */
	const char *keep(const std::string &text);

	std::list<std::string> texts_;
	Oid			next_relid_ = 47000;
	Oid			next_rule_ = 47800;
};

#endif							/* VQ_REWRITE_TEST_SUPPORT_H */
