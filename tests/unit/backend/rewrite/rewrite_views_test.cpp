/*
 * rewrite_views_test.cpp
 *	  View expansion and rewrite locks, and automatically updatable views,
 *	  through SQL: row locks pushed into a view's tables, views that are not
 *	  expanded, security-barrier subqueries, the cache's definitions left
 *	  unchanged, recursion through views, each obstacle to automatic
 *	  updating, statements rewritten onto base relations and the answers
 *	  of relation_is_updatable.
 */
#include "rewrite_test_support.h"

#include <regex>

#include "catalog/vq_type_oids.h"
#include "commands/trigger.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "rewrite/rewriteManip.h"
#include "rewrite/rewriteHandler.h"
#include "storage/lock.h"
#include "utils/memutils.h"
#include "utils/relcache.h"

namespace
{

/* Whether this process holds the relation lock of that mode. */
bool
holds_lock(Oid relid, LOCKMODE mode)
{
	LockData   *data = GetLockStatusData();

	for (int i = 0; i < data->nelements; i++)
	{
		const LockHolderInfo &h = data->locks[i];

		// holdMask has one bit per mode, so this asks for exactly that mode: holding a stronger
		// lock does not count. Locks of other processes are skipped.
		if (h.locktag.kind == LOCKTAG_RELATION && h.locktag.field2 == relid && h.pid == MyProcPid &&
			(h.holdMask & LOCKBIT_ON(mode)) != 0)
			return true;
	}
	return false;
}

/* The kind and flags of the first query's range-table entries: "relation", "subquery(sb)". */
std::string
entries_of(List *queries)
{
	auto	   *q = static_cast<Query *>(lfirst(list_head(queries)));
	std::string text;
	ListElement *cell;

	// Only this level is listed. An expanded view shows as one "subquery"; to see inside it, a
	// caller passes the inner query in a list of its own.
	foreach(cell, q->rtable)
	{
		auto	   *rte = static_cast<RangeTblEntry *>(lfirst(cell));

		if (!text.empty())
			text += " ";
		if (rte->rtekind == RTE_RELATION)
			text += "relation";
		else if (rte->rtekind == RTE_SUBQUERY)
			text += std::string("subquery") + (rte->security_barrier ? "(sb)" : "");
		else
			text += "other";
	}
	return text;
}

class RewriteViewsTest : public VqRewriteTest
{
protected:
	void SetUp() override
	{
		VqRewriteTest::SetUp();
		// A fatal assertion in the base SetUp only returns from that function, so it has to be
		// tested here before the catalog is used.
		if (HasFatalFailure())
			return;
		t2_ = relation("t2", {{"a", type_oid::int4}, {"b", type_oid::text}});
		t3_ = relation("t3", {{"c", type_oid::int4}});
		// The shapes are never read by a statement. They lend their columns to the placeholders
		// while a view's query is analysed, and their OIDs are then replaced by the view's.
		one_ = relation("one_shape", {{"a", type_oid::int4}});
		two_ = relation("two_shape", {{"a", type_oid::int4}, {"b", type_oid::int4}});
	}

	/* A view over the given shape (its columns) defined by sql; options are reloptions. */
	Oid			view(const char *name, const char *sql, Oid shape,
					 const std::vector<VqTestColumn> &columns, char kind = 'v',
					 const std::vector<std::string> &options = {},
					 const std::vector<VqOidMapping> &more = {})
	{
		// The OID is drawn before the relation exists because the rule's stored text has to name
		// the view; relation() then gets the same OID as its last argument.
		const Oid	relid = reserve_oid();
		// Turns the "old" and "new" entries from the shape into the view itself, with the view's
		// own kind.
		std::vector<VqOidMapping> map = {{shape, relid, kind}};

		// Extra pairs come last, so they work on text in which the shape has already been
		// replaced.
		map.insert(map.end(), more.begin(), more.end());
		relation(name, columns, kind, {view_rule(sql, shape, map)}, options, relid);
		return relid;
	}

	Oid			t2_ = InvalidOid;
	Oid			t3_ = InvalidOid;
	Oid			one_ = InvalidOid;
	Oid			two_ = InvalidOid;
};

TEST_F(RewriteViewsTest, ExpansionOfViewsTheQueryReads)
{
	view("v", "SELECT a FROM t2", one_, {{"a", type_oid::int4}});
	view("vsb", "SELECT a FROM t2", one_, {{"a", type_oid::int4}}, 'v', {"security_barrier=true"});
	view("mv", "SELECT a FROM t2", one_, {{"a", type_oid::int4}}, 'm');

	const std::vector<VqAnalysisCase> cases = {
		{"SELECT a FROM v", "subquery"},
		{"SELECT a FROM vsb", "subquery(sb)"},
		/* a materialized view is read from its own storage */
		{"SELECT a FROM mv", "relation"},
		/* named only inside a sub-select: expanded there, the outer entry is a plain table */
		{"SELECT a FROM t2 WHERE a IN (SELECT a FROM v)", "relation"},
	};

	// The rewritten query lists one entry for each of these statements, because the placeholders
	// of a view sit in the subquery's range table and not in the outer one.
	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(rewrite_statement(c.sql, entries_of), c.expected) << c.sql;

	/* the sub-select's view is expanded */
	EXPECT_EQ(rewrite_statement("SELECT a FROM t2 WHERE a IN (SELECT a FROM v)", [](List *qs) {
				  auto	   *q = static_cast<Query *>(lfirst(list_head(qs)));
				  // The IN test is the whole WHERE clause, so the condition is the sub-link
				  // itself, with no AND node around it.
				  auto	   *link = (SubLink *) q->jointree->quals;

				  // Wrapped in a one-element list so that entries_of can describe the inner query
				  // as it does an outer one.
				  return entries_of(lappend(NIL, link->subselect));
			  }),
			  "subquery");
}

TEST_F(RewriteViewsTest, AViewNamedButNotUsedIsNotExpanded)
{
	view("vu", "SELECT a FROM t2", one_, {{"a", type_oid::int4}});

	/* the entry stays when nothing of the query refers to it */
	EXPECT_EQ(rewrite_statement("SELECT 1 FROM vu", [](List *qs) {
				  auto	   *q = static_cast<Query *>(lfirst(list_head(qs)));

				  // The statement arrives already expanded. The callback takes the view out of
				  // FROM and turns its entry back into a plain relation, then runs the expansion
				  // once more on a query that no longer refers to it.
				  q->jointree->fromlist = NIL;
				  auto	   *rte = static_cast<RangeTblEntry *>(lfirst(list_head(q->rtable)));

				  rte->rtekind = RTE_RELATION;
				  // The view's OID is taken from the subquery's first entry, its "old"
				  // placeholder, which the OID mapping made the view itself. It has to be read
				  // before the subquery is detached.
				  rte->relid = static_cast<RangeTblEntry *>(
					  lfirst(list_head(rte->subquery->rtable)))->relid;
				  rte->subquery = nullptr;
				  // Expansion leaves the entry alone because neither the target list (the constant
				  // 1) nor the emptied FROM list points at it; otherwise this would report
				  // "subquery" again.
				  return entries_of(lappend(NIL, fireRIRrules(q, NIL, false)));
			  }),
			  "relation");
}

TEST_F(RewriteViewsTest, RowLocksOnAViewArePushedIntoItsTables)
{
	// A table of its own: no other statement of this test touches it, so the lock looked for at
	// the end belongs to the FOR UPDATE.
	const Oid	locked = relation("locked", {{"a", type_oid::int4}});

	view("vl", "SELECT a FROM locked", one_, {{"a", type_oid::int4}});

	EXPECT_EQ(rewrite_statement("SELECT a FROM vl FOR UPDATE", [](List *qs) {
				  auto	   *q = static_cast<Query *>(lfirst(list_head(qs)));
				  auto	   *outer = static_cast<RangeTblEntry *>(lfirst(list_head(q->rtable)));
				  Query	   *sub = outer->subquery;
				  // list_nth counts from 0, so 2 is the third entry: "old" and "new" come first,
				  // then the table read. The row mark counts from 1 and calls the same entry 3.
				  auto	   *base = static_cast<RangeTblEntry *>(list_nth(sub->rtable, 2));
				  auto	   *mark = static_cast<RowMarkClause *>(lfirst(list_head(sub->rowMarks)));

				  return "mark on " + std::to_string(mark->rti) + " strength " +
					  std::to_string(mark->strength) + (mark->pushedDown ? " pushed down" : "") +
					  ", perms " + std::to_string(base->requiredPerms);
			  }),
			  "mark on 3 strength 3 pushed down, perms 6");
	EXPECT_TRUE(holds_lock(locked, RowShareLock));
}

TEST_F(RewriteViewsTest, CachedDefinitionsStayAsTheyWere)
{
	const Oid	vc = view("vc", "SELECT a FROM t2 WHERE a > 1", one_, {{"a", type_oid::int4}});
	// The entry is held open across both rewrites, so the two texts are taken from the same cached
	// rule and not from one reloaded in between.
	Relation	rel = RelationIdGetRelation(vc);
	const std::string before = nodeToString(rel->rules->rules[0]->actions);

	// Two rounds, because expansion that scribbled on the cached tree might still succeed the
	// first time and go wrong only when the damaged definition is used again.
	for (int i = 0; i < 2; i++)
		EXPECT_EQ(rewrite_statement("SELECT a FROM vc", entries_of), "subquery") << i;
	EXPECT_EQ(nodeToString(rel->rules->rules[0]->actions), before);
	RelationClose(rel);
}

TEST_F(RewriteViewsTest, AViewDefinedOnItselfThroughAnotherIsInfiniteRecursion)
{
	const Oid	s1 = relation("s1", {{"a", type_oid::int4}});
	const Oid	s2 = relation("s2", {{"a", type_oid::int4}});
	// Both OIDs are reserved before either view is made, since each stored rule names the other
	// view.
	const Oid	va = reserve_oid();
	const Oid	vb = reserve_oid();

	/* va reads vb, vb reads va: each written over the other's shape */
	relation("va", {{"a", type_oid::int4}}, 'v',
			 {view_rule("SELECT a FROM s2", s1, {{s1, va, 'v'}, {s2, vb, 'v'}})}, {}, va);
	// Both tables of the analysed text are replaced: s2, the shape behind the placeholders,
	// becomes vb, and s1, the table read, becomes va. The analysis itself needs only plain tables,
	// so the cycle exists in the stored rules alone.
	relation("vb", {{"a", type_oid::int4}}, 'v',
			 {view_rule("SELECT a FROM s1", s2, {{s2, vb, 'v'}, {s1, va, 'v'}})}, {}, vb);

	// Expanding va leads to vb and from there back to va, which is still being expanded; the error
	// names the relation met for the second time.
	EXPECT_EQ(rewrite_statement("SELECT a FROM va"),
			  "ERROR 42P17: infinite recursion detected in rules for relation \"va\"");

	/* the walk to the base relation stops at the cycle */
	EXPECT_EQ(relation_is_updatable(va, true), 0);
}

TEST_F(RewriteViewsTest, EveryObstacleToAutomaticUpdating)
{
	struct Obstacle
	{
		const char *name;
		const char *sql;
		std::vector<VqTestColumn> columns;
		std::vector<std::string> options;
		// The part of the report that differs from case to case; the loop builds the ERROR and
		// HINT around it.
		const char *detail;
	};
	const std::vector<VqTestColumn> a_col = {{"a", type_oid::int4}};
	const std::vector<Obstacle> obstacles = {
		{"o_distinct", "SELECT DISTINCT a FROM t2", a_col, {},
		 "Views containing DISTINCT are not automatically updatable."},
		{"o_group", "SELECT a FROM t2 GROUP BY a", a_col, {},
		 "Views containing GROUP BY are not automatically updatable."},
		{"o_having", "SELECT 1 AS a FROM t2 HAVING count(*) > 0", a_col, {},
		 "Views containing HAVING are not automatically updatable."},
		{"o_union", "SELECT a FROM t2 UNION SELECT c FROM t3", a_col, {},
		 "Views containing UNION, INTERSECT, or EXCEPT are not automatically updatable."},
		{"o_with", "WITH w AS (SELECT a FROM t2) SELECT a FROM w", a_col, {},
		 "Views containing WITH are not automatically updatable."},
		{"o_limit", "SELECT a FROM t2 LIMIT 1", a_col, {},
		 "Views containing LIMIT or OFFSET are not automatically updatable."},
		{"o_barrier", "SELECT a FROM t2", a_col, {"security_barrier=true"},
		 "Security-barrier views are not automatically updatable."},
		{"o_join", "SELECT a FROM t2, t3", a_col, {},
		 "Views that do not select from a single table or view are not automatically updatable."},
		{"o_expr", "SELECT a + 1 AS a FROM t2", a_col, {},
		 "Views that return columns that are not columns of their base relation are not automatically updatable."},
		{"o_system", "SELECT ctid AS a FROM t2", {{"a", type_oid::tid}}, {},
		 "Views that return system columns are not automatically updatable."},
		{"o_whole", "SELECT t2 AS a FROM t2", {{"a", row_type(t2_)}}, {},
		 "Views that return whole-row references are not automatically updatable."},
	};

	for (const Obstacle &o : obstacles)
	{
		// Each case gets a shape of its own because the column types differ: o_system returns a
		// tid and o_whole a row of t2.
		const Oid	shape = relation((std::string(o.name) + "_shape").c_str(), o.columns);

		view(o.name, o.sql, shape, o.columns, 'v', o.options);
		// DELETE names no column, so one statement fits every case, whatever the view returns. For
		// o_limit the report is "cannot delete from view", the LIMIT detail and the DELETE hint.
		EXPECT_EQ(rewrite_statement((std::string("DELETE FROM ") + o.name).c_str()),
				  std::string("ERROR 55000: cannot delete from view \"") + o.name + "\"\nDETAIL: " +
				  o.detail + "\nHINT: To enable deleting from the view, provide an INSTEAD OF DELETE "
				  "trigger or an unconditional ON DELETE DO INSTEAD rule.") << o.sql;
	}

	/* the same column twice, through UPDATE and INSERT */
	view("vd", "SELECT a, a AS a2 FROM t2", two_, {{"a", type_oid::int4}, {"a2", type_oid::int4}});
	// The verb and the event in the hint follow the statement: "update" with ON UPDATE here,
	// "insert into" with ON INSERT below, while the detail stays the same.
	EXPECT_EQ(rewrite_statement("UPDATE vd SET a = 1"),
			  "ERROR 55000: cannot update view \"vd\"\n"
			  "DETAIL: Views that return the same column more than once are not automatically updatable.\n"
			  "HINT: To enable updating the view, provide an INSTEAD OF UPDATE trigger or an unconditional "
			  "ON UPDATE DO INSTEAD rule.");
	EXPECT_EQ(rewrite_statement("INSERT INTO vd (a) VALUES (1)"),
			  "ERROR 55000: cannot insert into view \"vd\"\n"
			  "DETAIL: Views that return the same column more than once are not automatically updatable.\n"
			  "HINT: To enable inserting into the view, provide an INSTEAD OF INSERT trigger or an "
			  "unconditional ON INSERT DO INSTEAD rule.");
}

/* The first query's result relation, its target columns and its WHERE condition in brief. */
std::string
statement_on_base(List *queries)
{
	auto	   *q = static_cast<Query *>(lfirst(list_head(queries)));
	// resultRelation counts from 1 and list_nth from 0, hence the subtraction.
	auto	   *target = static_cast<RangeTblEntry *>(list_nth(q->rtable, q->resultRelation - 1));
	std::string text = vq_rewritten_list_text(queries) + " on " + std::to_string(target->relid) + " cols";
	ListElement *cell;

	foreach(cell, q->targetList)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(cell));

		// Column numbers are those of the target relation. A "j" marks a junk entry, which is
		// carried along with the row but not stored in a column.
		text += " " + std::to_string(tle->resno) + (tle->resjunk ? "j" : "");
	}
	return text + (q->jointree->quals != nullptr ? " with condition" : "");
}

TEST_F(RewriteViewsTest, StatementsOnUpdatableViewsRunOnTheBaseRelation)
{
	const Oid	base = relation("base", {{"x", type_oid::int4}, {"y", type_oid::int4}});
	// The view lists the columns in the opposite order to the table, so a rewrite that kept the
	// view's column numbers would change the wrong column and show up in the expected text.
	const Oid	inner = view("v_inner", "SELECT y, x FROM base WHERE x > 0", two_,
							 {{"y", type_oid::int4}, {"x", type_oid::int4}});
	const Oid	outer_shape = relation("outer_shape", {{"x", type_oid::int4}});
	// Only the outer shape needs a mapping: v_inner already exists as a view when the outer query
	// is analysed, so its entry has the right OID and kind from the start.
	const Oid	outer = reserve_oid();

	/* a view over a view over a table: rewritten twice */
	relation("v_outer", {{"x", type_oid::int4}}, 'v',
			 {view_rule("SELECT x FROM v_inner", outer_shape,
						{{outer_shape, outer, 'v'}})}, {}, outer);

	const std::string on_base = " on " + std::to_string(base) + " cols";
	// In the UPDATE cases the target list is filled up to the whole base row: columns 1 and 2, one
	// of them assigned and the other carried over, then a junk entry. For v_outer, column 1 is x,
	// which is column 2 of v_inner and column 1 of base; the condition it shows is v_inner's x >
	// 0.
	const std::vector<VqAnalysisCase> cases = {
		/* the view's column 1 is base column 2; INSERT does not take the view's condition */
		{"INSERT INTO v_inner (y) VALUES (5)", "INSERT source=0 tag=1 id=4242" + on_base + " 2"},
		{"UPDATE v_inner SET y = 5", "UPDATE source=0 tag=1 id=4242" + on_base + " 1 2 3j with condition"},
		{"DELETE FROM v_inner", "DELETE source=0 tag=1 id=4242" + on_base + " 1j with condition"},
		{"INSERT INTO v_outer VALUES (5)", "INSERT source=0 tag=1 id=4242" + on_base + " 1"},
		{"UPDATE v_outer SET x = 5", "UPDATE source=0 tag=1 id=4242" + on_base + " 1 2 3j with condition"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(rewrite_statement(c.sql, statement_on_base), c.expected) << c.sql;
	(void) inner;

	/* the base relation's lock is taken for the change */
	EXPECT_TRUE(holds_lock(base, RowExclusiveLock));
	// The answer has one bit for each event, at the event's number: UPDATE 1 << 2 = 4, INSERT 1 <<
	// 3 = 8 and DELETE 1 << 4 = 16, together 28.
	EXPECT_EQ(relation_is_updatable(outer, false), 28);
}

TEST_F(RewriteViewsTest, UpdatabilityOfRelations)
{
	const Oid	ins_shape = relation("vj_shape", {{"a", type_oid::int4}});
	const Oid	vj = reserve_oid();

	/* a join view that only an unconditional ON INSERT DO INSTEAD rule makes insertable */
	relation("vj", {{"a", type_oid::int4}}, 'v',
			 {view_rule("SELECT a FROM t2, t3", ins_shape, {{ins_shape, vj, 'v'}}),
			  rule("ins", '3', true, action("INSERT INTO t3 VALUES (new.a)", ins_shape, {{ins_shape, vj, 'v'}}))},
			 {}, vj);

	EXPECT_EQ(relation_is_updatable(t2_, false), 28);
	// The join rules out automatic updating, so only the INSERT rule counts: event 3, hence 1 << 3
	// = 8.
	EXPECT_EQ(relation_is_updatable(vj, true), 8);

	/* with an INSTEAD OF UPDATE trigger, counted only when asked */
	Relation	rel = RelationIdGetRelation(vj);
	// Allocated in the cache's own context because it is hung on a cached relation entry, and
	// zeroed so that every trigger flag but the one set below reads false.
	TriggerDesc *desc = static_cast<TriggerDesc *>(MemoryContextAllocZero(CacheMemoryContext,
																		   sizeof(TriggerDesc)));

	desc->update_instead_row = true;
	// The function under test finds the trigger through this same cached entry, which the open
	// reference keeps in place.
	rel->triggers = desc;
	// The trigger adds the UPDATE bit to the rule's INSERT bit: 8 + 4 = 12. With false as the
	// second argument the trigger is left out and 8 remains.
	EXPECT_EQ(relation_is_updatable(vj, true), 12);
	EXPECT_EQ(relation_is_updatable(vj, false), 8);
	// Detached before it is freed, or the cached entry would go on pointing at released memory
	// after the test.
	rel->triggers = nullptr;
	pfree(desc);
	RelationClose(rel);

	/* an OID that names no relation (any more) */
	EXPECT_EQ(relation_is_updatable(reserve_oid(), true), 0);
}

}								/* namespace */

namespace
{

TEST_F(RewriteViewsTest, WholeRowOverATableKeepsPlacesForDroppedColumns)
{
	const Oid	td = relation("td", {{"a", type_oid::int4}, {"gone", type_oid::int4}, {"c", type_oid::int4}});

	// A dropped column keeps its attribute number, so c is still column 3 and the row still has
	// three places.
	drop_column(td, 2);

	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = td;
	rte->relkind = 'r';
	rte->eref = makeAlias("td", NIL);

	List	   *tlist = NIL;

	// Each entry's resno is the table column it stands for. There is none for column 2, and varno
	// 4 marks what came from this list.
	tlist = lappend(tlist, makeTargetEntry((Expr *) makeVar(4, 1, type_oid::int4, -1, InvalidOid, 0),
										   1, nullptr, false));
	tlist = lappend(tlist, makeTargetEntry((Expr *) makeVar(4, 3, type_oid::int4, -1, InvalidOid, 0),
										   3, nullptr, false));

	// Attribute number 0 means the whole row.
	Var		   *whole = makeVar(1, 0, row_type(td), -1, InvalidOid, 0);
	// With REPLACEVARS_REPORT_ERROR a column missing from the list is an error, so the call
	// succeeds only if the dropped column is filled in without looking it up there.
	auto	   *row = (RowConstructorExpr *) ReplaceVarsFromTargetList((Node *) whole, 1, 0, rte, tlist,
																	   REPLACEVARS_REPORT_ERROR, 0,
																	   nullptr);

	ASSERT_TRUE(IsA(row, RowConstructorExpr));
	// Three and not two: leaving out the dropped column would move c to place 2, where a reader of
	// the row type expects the dropped one.
	ASSERT_EQ(list_length(row->args), 3);

	Node	   *middle = static_cast<Node *>(lfirst(lnext(list_head(row->args))));

	ASSERT_TRUE(IsA(middle, Const));
	EXPECT_TRUE(((Const *) middle)->constisnull);
	EXPECT_EQ(((Var *) lfirst(list_tail(row->args)))->varno, 4u);
}

TEST_F(RewriteViewsTest, StoredQueriesRoundTripThroughTheNodeTextForm)
{
	relation("rt", {{"a", type_oid::int4}, {"b", type_oid::int4}});

	// Between them the statements fill most parts of a query tree: WITH, RETURNING, DEFAULT,
	// sub-selects, DISTINCT ON, window functions, grouping, limits, row marks and set operations.
	const char *const statements[] = {
		"WITH w AS (SELECT a FROM rt) INSERT INTO rt SELECT a, 1 FROM w RETURNING a, b",
		"UPDATE rt SET b = DEFAULT WHERE a IN (SELECT a FROM t2) RETURNING *",
		("SELECT DISTINCT ON (a) a, count(*) OVER () FROM rt GROUP BY a HAVING a > 0 "
		 "ORDER BY a LIMIT 2 OFFSET 1"),
		"SELECT a FROM rt FOR UPDATE",
		"SELECT a FROM rt UNION SELECT c FROM t3",
		"DELETE FROM rt WHERE a = 1",
	};

	for (const char *sql : statements)
		EXPECT_EQ(rewrite_statement(sql, [](List *qs) {
					  Query	   *q = static_cast<Query *>(lfirst(list_head(qs)));
					  Query	   *back = static_cast<Query *>(stringToNode(nodeToString(q)));

					  /*
					   * Reading back forgets locations and operator function
					   * identifiers (looked up again); everything else stays.
					   */
					  static const std::regex opfuncid(":opfuncid [0-9]+");
					  // Only the original's identifiers are set to 0. The text read back is
					  // compared as it is, so the reader has to leave 0 there itself.
					  const std::string a = std::regex_replace(vq_node_text_without_locations(q), opfuncid, ":opfuncid 0");
					  const std::string b = vq_node_text_without_locations(back);

					  // On a difference both texts are returned, so the failed comparison prints
					  // them.
					  return a == b ? std::string("same") : "differs: " + a + "\n" + b;
				  }),
				  "same") << sql;
}

}								/* namespace */

namespace
{

TEST_F(RewriteViewsTest, SubSelectsOfAnUpdatableViewTakeTheirRewriteLocks)
{
	const Oid	lk = relation("lk", {{"c", type_oid::int4}});

	/*
	 * The stored sub-select names lk with a stale kind; taking its rewrite
	 * lock reads the relation's current kind into the entry.
	 */
	view("vs", "SELECT a FROM t2 WHERE a IN (SELECT c FROM lk)", one_, {{"a", type_oid::int4}}, 'v', {},
		 {{lk, lk, 'v'}});

	EXPECT_EQ(rewrite_statement("DELETE FROM vs", [](List *qs) {
				  auto	   *q = static_cast<Query *>(lfirst(list_head(qs)));
				  auto	   *link = (SubLink *) q->jointree->quals;

				  // Tested before the cast, so a lost condition fails as a readable mismatch and
				  // not as a crash.
				  if (link == nullptr || !IsA(link, SubLink))
					  return std::string("no sub-link");

				  auto	   *sub = (Query *) link->subselect;
				  auto	   *rte = static_cast<RangeTblEntry *>(lfirst(list_head(sub->rtable)));

				  // The entry was stored with kind 'v', so 'r' shows that it was refreshed. The
				  // flag has to be set too, as the outer DELETE had no sub-link before the view's
				  // condition was added.
				  return std::string("kind ") + rte->relkind + (q->hasSubLinks ? ", has sub-links" : "");
			  }),
			  "kind r, has sub-links");
	EXPECT_TRUE(holds_lock(lk, AccessShareLock));
}

}								/* namespace */
