/*
 * rule_definition_test.cpp
 *	  CREATE RULE through the analysis harness, over tables the catalog
 *	  writers make: the checks on the actions and their RETURNING lists, a
 *	  rule row and the relation's has-rules flag, the removal of a rule, and
 *	  the ON SELECT rule that turns an empty table into a view (refused for a
 *	  table with a row or an index, also when the row came after the
 *	  snapshot the statement runs under).
 */
#include "vq_analysis_harness.h"

#include <string>

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/toasting.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_rewrite.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/vq_list.h"
#include "parser/parse_utilcmd.h"
#include "parser/parser.h"
#include "rewrite/rewriteDefine.h"
#include "rewrite/rewriteRemove.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "vq_test_xact.h"

namespace
{

namespace ty = type_oid;

constexpr int32 kVarchar20 = 24;	/* varchar(20): the length plus the 4-byte header */

RuleStmt *
rule_statement(const char *sql)
{
	List	   *stmts = raw_parser(sql);
	auto	   *node = static_cast<Node *>(lfirst(list_head(stmts)));

	// elog at ERROR does not return, so the cast below is reached only with a rule statement.
	if (!IsA(node, RuleStmt))
		elog(ERROR, "not a rule statement: %s", sql);
	return reinterpret_cast<RuleStmt *>(node);
}

FormData_vq_class
class_row(Oid relid)
{
	HeapTuple	tup = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid));
	// A relation without a catalog row gives this zeroed struct: kind 0, flags false, OIDs
	// invalid.
	FormData_vq_class row{};

	if (tup != nullptr)
	{
		// The fixed part is copied out, since the cached tuple may not be used once it has been
		// released.
		row = *vq_row_fixed_part<FormData_vq_class>(tup);
		ReleaseSysCache(tup);
	}
	return row;
}

bool
relation_exists(Oid relid)
{
	HeapTuple	tup = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid));

	if (tup == nullptr)
		return false;
	ReleaseSysCache(tup);
	return true;
}

int
rule_count(Oid relid)
{
	Relation	rel = relation_open(relid, AccessShareLock);
	// Counts the rules loaded into the relation's cache entry, not the catalog rows. A relation
	// without rules may have no rules structure, which counts as 0.
	const int	n = rel->rules != nullptr ? rel->rules->numLocks : 0;

	relation_close(rel, AccessShareLock);
	return n;
}

class RuleDefinitionTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		rt_ = table("rt", {{"a", ty::int4}, {"b", ty::varchar}});
		// Gives the RETURNING checks a declared length to compare with; lg.b is left without one.
		set_typmod(rt_, "b", kVarchar20);
		lg_ = table("lg", {{"a", ty::int4}, {"b", ty::varchar}});
	}

	Oid			table(const char *name, const std::vector<VqTestColumn> &columns)
	{
		const Oid	relid = next_relid_++;

		vq_test_catalog_add_table({.relid = relid, .name = name, .columns = columns});
		CommandCounterIncrement();
		return relid;
	}

	/* The column's type modifier, as a declared length leaves it. */
	static void set_typmod(Oid relid, const char *column, int32 typmod)
	{
		Relation	attributes = heap_open(relation_oid::vq_attribute, RowExclusiveLock);
		// A private copy, because a tuple in the cache is shared and must not be changed in place.
		HeapTuple	tup = SearchSysCacheCopyAttName(relid, column);
		// The column values start t_hoff bytes after the beginning of the tuple header.
		auto	   *att = reinterpret_cast<AttributeRecord *>(reinterpret_cast<char *>(tup->t_data) +
															 tup->t_data->t_hoff);

		att->atttypmod = typmod;
		// Stores a new version of the row found through the copy's t_self. The heap update leaves
		// the indexes alone, so they are brought up to date right after it, or index lookups would
		// miss the new version.
		simple_heap_update(attributes, &tup->t_self, tup);
		CatalogUpdateIndexes(attributes, tup);
		relation_close(attributes, RowExclusiveLock);
		CommandCounterIncrement();
	}

	/* A row stored in the table by the current command. */
	static void insert_row(Oid relid, Datum value)
	{
		Relation	rel = heap_open(relid, RowExclusiveLock);
		// Room for two columns, the second one null. heap_form_tuple reads as many values as the
		// table has columns, so wider tables need longer arrays.
		Datum		values[2] = {value, 0};
		bool		nulls[2] = {false, true};
		HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);

		// The row stays invisible to later reads until the command counter moves on, which is left
		// to the caller.
		simple_heap_insert(rel, tup);
		relation_close(rel, RowExclusiveLock);
	}

	/* "" when CREATE RULE succeeds, else the error report; the rule stays when it succeeds. */
	std::string define(const char *sql)
	{
		// Each definition runs in its own subtransaction, so a refused one is undone completely
		// and the next starts from the same catalog state.
		vq_test_begin_subtransaction();

		CaughtError e = catch_error([&] {
			(void) DefineRule(rule_statement(sql), sql);
			// Inside the guarded block, so that an error raised while the new rows become visible
			// is caught and reported as well.
			CommandCounterIncrement();
		});

		// True commits and keeps the rule; after an error the subtransaction is rolled back.
		vq_test_end_subtransaction(!e.raised);
		return e.raised ? vq_analysis_report_text(e) : "";
	}

	void		expect_define_cases(const std::vector<VqAnalysisCase> &cases)
	{
		for (const VqAnalysisCase &c : cases)
			EXPECT_EQ(define(c.sql), c.expected) << c.sql;
	}

	Oid			rt_ = InvalidOid;
	Oid			lg_ = InvalidOid;

private:
	Oid			next_relid_ = 48000;
};

}								/* namespace */

TEST_F(RuleDefinitionTest, ActionChecksAndReturningLists)
{
	// The cases can share the rule name r because none of them succeeds. In the first, the type
	// matches and only the length differs: varchar(10) carries modifier 10 + 4 = 14, the column
	// 24, so the report speaks of size; the integer in the second case is a difference of type.
	expect_define_cases({
		{"CREATE RULE r AS ON INSERT TO rt DO INSTEAD INSERT INTO lg VALUES (new.a) RETURNING lg.a, "
		 "'x'::varchar(10)",
		 "ERROR 42P17: RETURNING list's entry 2 has different size from column \"b\"\n"
		 "DETAIL: RETURNING list entry has type character varying(10), but column has type character "
		 "varying(20)."},
		{"CREATE RULE r AS ON INSERT TO rt DO INSTEAD INSERT INTO lg VALUES (new.a) RETURNING lg.a, 1",
		 "ERROR 42P17: RETURNING list's entry 2 has different type from column \"b\"\n"
		 "DETAIL: RETURNING list entry has type integer, but column has type character varying."},
		{"CREATE RULE r AS ON INSERT TO rt DO INSTEAD INSERT INTO lg VALUES (new.a) RETURNING lg.a, lg.b, 1",
		 "ERROR 42P17: RETURNING list has too many entries"},
		{"CREATE RULE r AS ON INSERT TO rt DO INSTEAD INSERT INTO lg VALUES (new.a) RETURNING lg.a",
		 "ERROR 42P17: RETURNING list has too few entries"},
		{"CREATE RULE r AS ON INSERT TO rt DO ALSO INSERT INTO lg VALUES (new.a) RETURNING lg.a, lg.b",
		 "ERROR 0A000: RETURNING lists are not supported in non-INSTEAD rules"},
		{"CREATE RULE r AS ON INSERT TO rt WHERE new.a > 0 DO INSTEAD INSERT INTO lg VALUES (new.a) "
		 "RETURNING lg.a, lg.b",
		 "ERROR 0A000: RETURNING lists are not supported in conditional rules"},
		{"CREATE RULE r AS ON INSERT TO rt DO INSTEAD (INSERT INTO lg VALUES (1) RETURNING lg.a, lg.b; "
		 "INSERT INTO lg VALUES (2) RETURNING lg.a, lg.b)",
		 "ERROR 0A000: cannot have multiple RETURNING lists in a rule"},
		{"CREATE RULE r AS ON INSERT TO rt DO INSTEAD INSERT INTO lg VALUES (old.a)",
		 "ERROR 42P17: ON INSERT rule cannot use OLD"},
		{"CREATE RULE r AS ON DELETE TO rt DO INSTEAD INSERT INTO lg VALUES (new.a)",
		 "ERROR 42P17: ON DELETE rule cannot use NEW"},
		{"CREATE RULE r AS ON SELECT TO rt DO INSTEAD SELECT 1::int4 AS a, 'x'::varchar AS b",
		 "ERROR 42P17: view rule for \"rt\" must be named \"_RETURN\""},
		{"CREATE RULE \"_RETURN\" AS ON SELECT TO rt DO INSTEAD NOTHING",
		 "ERROR 0A000: rules on SELECT must have action INSTEAD SELECT"},
		{"CREATE RULE \"_RETURN\" AS ON SELECT TO rt DO INSTEAD SELECT 'x'::text AS a, 'x'::varchar AS b",
		 "ERROR 42P17: SELECT rule's target entry 1 has different type from column \"a\"\n"
		 "DETAIL: SELECT target entry has type text, but column has type integer."},
		{"CREATE RULE \"_RETURN\" AS ON SELECT TO rt DO INSTEAD SELECT 1::int4 AS a",
		 "ERROR 42P17: SELECT rule's target list has too few entries"},
		{"CREATE RULE \"_RETURN\" AS ON SELECT TO rt DO INSTEAD SELECT 1::int4 AS x, 'x'::varchar AS b",
		 "ERROR 42P17: SELECT rule's target entry 1 has different column name from \"a\"\n"
		 "DETAIL: SELECT target entry is named \"x\"."},
		{"CREATE RULE r AS ON INSERT TO vq_catalog.vq_class DO INSTEAD NOTHING",
		 "ERROR 42501: permission denied: \"vq_class\" is a system catalog"},
	});
	/* None of them stored anything. */
	EXPECT_EQ(rule_count(rt_), 0);
	// The flag is read from the catalog row, while the count above comes from the relation's cache
	// entry.
	EXPECT_FALSE(class_row(rt_).relhasrules);
}

TEST_F(RuleDefinitionTest, ActionOnNewRefused)
{
	const char *sql = "CREATE RULE r AS ON UPDATE TO rt DO INSTEAD UPDATE lg SET a = new.a";
	// The two steps of CREATE RULE are taken apart here: the statement is analysed first, then its
	// action is altered before it is handed to DefineQueryRewrite. The statement itself targets
	// lg, so its text alone would not lead to these errors.
	RuleStmt   *stmt = rule_statement(sql);
	List	   *actions = NIL;
	Node	   *qual = nullptr;

	transformRuleStmt(stmt, sql, &actions, &qual);

	/* The action's result relation made the rule's NEW entry. */
	static_cast<Query *>(lfirst(list_head(actions)))->resultRelation = 2;

	// Of the placeholders "old" is entry 1 and "new" entry 2, so the result relation 2 set above
	// makes NEW the target.
	CaughtError e = catch_error([&] { (void) DefineQueryRewrite("r", rt_, qual, CMD_UPDATE, true, false, actions); });

	EXPECT_EQ(vq_analysis_report_text(e), "ERROR 0A000: rule actions on NEW are not implemented\n"
			  "HINT: Use triggers instead.");

	// The same action list is used again, now with OLD as the target.
	static_cast<Query *>(lfirst(list_head(actions)))->resultRelation = 1;
	e = catch_error([&] { (void) DefineQueryRewrite("r", rt_, qual, CMD_UPDATE, true, false, actions); });
	EXPECT_EQ(vq_analysis_report_text(e), "ERROR 0A000: rule actions on OLD are not implemented\n"
			  "HINT: Use views or triggers instead.");
}

TEST_F(RuleDefinitionTest, ARuleWithoutActionsThatIsNotInsteadStoresNothing)
{
	// The arguments say: no condition, a DELETE rule, not INSTEAD, no replacing and an empty
	// action list. Such a rule would have no effect, so nothing is stored and there is no OID to
	// return.
	EXPECT_EQ(DefineQueryRewrite("r", rt_, nullptr, CMD_DELETE, false, false, NIL), InvalidOid);
	CommandCounterIncrement();
	// The last argument lets a missing rule come back as InvalidOid; with false the lookup would
	// raise an error.
	EXPECT_EQ(get_rewrite_oid(rt_, "r", true), InvalidOid);
	EXPECT_FALSE(class_row(rt_).relhasrules);
}

TEST_F(RuleDefinitionTest, StoredRuleAndItsRemoval)
{
	ASSERT_EQ(define("CREATE RULE r AS ON UPDATE TO rt DO INSTEAD UPDATE lg SET a = new.a WHERE lg.b = old.b"), "");

	const Oid	rule = get_rewrite_oid(rt_, "r", false);
	HeapTuple	tup = SearchSysCache(RuleByRelationName, ObjectIdGetDatum(rt_), CStringGetDatum("r"));

	ASSERT_NE(tup, nullptr);

	// Points into the cached tuple and does not copy it, so every field is checked before the
	// tuple is released.
	const auto *row = vq_row_fixed_part<FormData_vq_rewrite>(tup);

	// Events are stored as digit characters; UPDATE is '2'.
	EXPECT_EQ(row->ev_type, '2');
	EXPECT_EQ(row->ev_enabled, 'O');
	EXPECT_EQ(row->ev_attr, -1);
	EXPECT_TRUE(row->is_instead);
	ReleaseSysCache(tup);
	EXPECT_TRUE(class_row(rt_).relhasrules);
	EXPECT_EQ(rule_count(rt_), 1);

	/* The same name again fails; OR REPLACE keeps the OID. */
	EXPECT_EQ(define("CREATE RULE r AS ON UPDATE TO rt DO INSTEAD NOTHING"),
			  "ERROR 42710: rule \"r\" for relation \"rt\" already exists");
	EXPECT_EQ(define("CREATE OR REPLACE RULE r AS ON UPDATE TO rt DO INSTEAD NOTHING"), "");
	// An unchanged OID shows that the existing row was updated and not removed and inserted anew,
	// so whatever refers to the rule by OID still finds it.
	EXPECT_EQ(get_rewrite_oid(rt_, "r", false), rule);

	/* Removal: the rule is gone from the relation's entry, the flag stays. */
	RemoveRewriteRuleById(rule);
	// The removal shows in the lookups below only after the command counter has moved on.
	CommandCounterIncrement();
	EXPECT_EQ(get_rewrite_oid(rt_, "r", true), InvalidOid);
	EXPECT_EQ(rule_count(rt_), 0);
	// The flag therefore means that there may be rules: code reading it has to cope with true and
	// a count of 0.
	EXPECT_TRUE(class_row(rt_).relhasrules);

	// A second removal finds no row. Only the message is compared, put together with the OID that
	// was assigned during the run.
	CaughtError e = catch_error([&] { RemoveRewriteRuleById(rule); });

	EXPECT_EQ(e.message, "could not find tuple for rule " + std::to_string(rule));
}

TEST_F(RuleDefinitionTest, EmptyTableBecomesAView)
{
	// The text column matters: a table holding nothing but int4 has no need of a toast table, and
	// none would be made.
	const Oid	tv = table("tv", {{"a", ty::int4}, {"t", ty::text}});

	AlterTableCreateToastTable(tv, 0);
	CommandCounterIncrement();

	// Remembered now, because the conversion clears this field and the toast table could not be
	// found afterwards.
	const Oid	toast = class_row(tv).reltoastrelid;

	// Fatal if there is none, as the later checks that it is gone would then hold without proving
	// anything.
	ASSERT_TRUE(OidIsValid(toast));

	/* "_RET" and the relation's name is taken for "_RETURN". */
	ASSERT_EQ(define("CREATE RULE \"_RETtv\" AS ON SELECT TO tv DO INSTEAD SELECT 1::int4 AS a, 'x'::text AS t"), "");

	const FormData_vq_class row = class_row(tv);

	// A view has no storage, so everything that describes storage has to be cleared along with the
	// change of kind: toast table, tablespace, index flag and frozen transaction ID.
	EXPECT_EQ(row.relkind, 'v');
	EXPECT_EQ(row.reltoastrelid, InvalidOid);
	EXPECT_EQ(row.reltoastidxid, InvalidOid);
	EXPECT_EQ(row.reltablespace, InvalidOid);
	EXPECT_FALSE(row.relhasindex);
	EXPECT_EQ(row.relfrozenxid, InvalidTransactionId);
	EXPECT_TRUE(row.relhasrules);
	// Clearing the field is not enough; the toast table itself has to be dropped, or it would be
	// left with no owner.
	EXPECT_FALSE(relation_exists(toast));
	// The rule was created as "_RETtv" but is stored under the standard name.
	EXPECT_TRUE(OidIsValid(get_rewrite_oid(tv, "_RETURN", true)));

	/* A view already: without OR REPLACE a second view rule is refused. */
	EXPECT_EQ(define("CREATE RULE \"_RETURN\" AS ON SELECT TO tv DO INSTEAD SELECT 2::int4 AS a, 'y'::text AS t"),
			  "ERROR 55000: \"tv\" is already a view");

	RangeVar   *rv = makeRangeVar(nullptr, pstrdup("tv"), -1);
	// The name "_RETURN" is what marks a view's rule, as the check on its creation also demands,
	// so renaming is refused whatever the new name.
	CaughtError e = catch_error([&] { (void) RenameRewriteRule(rv, "_RETURN", "other"); });

	EXPECT_EQ(vq_analysis_report_text(e), "ERROR 42P17: renaming an ON SELECT rule is not allowed");
}

TEST_F(RuleDefinitionTest, TableWithRowsOrIndexesIsNotConverted)
{
	const Oid	full = table("full1", {{"a", ty::int4}});
	const Oid	indexed = table("indexed1", {{"a", ty::int4}});

	// The row has to be visible before the conversion is tried, hence the command counter step
	// after it.
	insert_row(full, Int32GetDatum(1));
	CommandCounterIncrement();
	// The OID is picked by hand, far above those that table() hands out from 48000 on, so the two
	// cannot meet in this test. The key is column 1.
	vq_test_catalog_add_index({.relid = 48900, .name = "indexed1_a", .table = indexed, .keys = {1}});
	CommandCounterIncrement();

	expect_define_cases({
		{"CREATE RULE \"_RETURN\" AS ON SELECT TO full1 DO INSTEAD SELECT 1::int4 AS a",
		 "ERROR 55000: could not convert table \"full1\" to a view because it is not empty"},
		{"CREATE RULE \"_RETURN\" AS ON SELECT TO indexed1 DO INSTEAD SELECT 1::int4 AS a",
		 "ERROR 55000: could not convert table \"indexed1\" to a view because it has indexes"},
	});
	// A refusal must leave the relation as it was, not halfway to a view.
	EXPECT_EQ(class_row(full).relkind, 'r');
	EXPECT_EQ(class_row(indexed).relkind, 'r');
}

TEST_F(RuleDefinitionTest, RowNewerThanTheStatementSnapshotStillRefusesConversion)
{
	const Oid	late = table("late1", {{"a", ty::int4}});

	/* The statement's snapshot is taken while the table is empty; the row comes after it. */
	PushActiveSnapshot(GetTransactionSnapshot());
	// The order is what this test is about: snapshot first, then the row. Under that snapshot the
	// table still looks empty, so a check relying on it would convert the table and lose the row.
	insert_row(late, Int32GetDatum(1));
	CommandCounterIncrement();

	// The result is kept in a string so that the snapshot can be popped before anything is
	// compared.
	const std::string outcome = define("CREATE RULE \"_RETURN\" AS ON SELECT TO late1 DO INSTEAD SELECT 1::int4 AS a");

	PopActiveSnapshot();
	EXPECT_EQ(outcome, "ERROR 55000: could not convert table \"late1\" to a view because it is not empty");
	EXPECT_EQ(class_row(late).relkind, 'r');
}

TEST_F(RuleDefinitionTest, FiringModeSurvivesReplaceAndRenameChecks)
{
	ASSERT_EQ(define("CREATE RULE r AS ON DELETE TO rt DO INSTEAD NOTHING"), "");
	// This rule is the name clash for the renaming further down, and it is also left untouched
	// when r is disabled.
	ASSERT_EQ(define("CREATE RULE s AS ON DELETE TO rt DO ALSO DELETE FROM lg WHERE lg.a = old.a"), "");

	Relation	rel = relation_open(rt_, AccessShareLock);

	// 'D' is the disabled mode; a newly created rule has 'O'.
	EnableDisableRule(rel, "r", 'D');
	relation_close(rel, AccessShareLock);
	CommandCounterIncrement();

	// Reads the mode from the catalog row, with '?' for a missing rule, so a lost rule does not
	// pass for one in another mode. The character is copied before the tuple is released.
	auto		enabled = [&](const char *name) {
		HeapTuple	tup = SearchSysCache(RuleByRelationName, ObjectIdGetDatum(rt_), CStringGetDatum(name));
		const char	mode = tup != nullptr ? vq_row_fixed_part<FormData_vq_rewrite>(tup)->ev_enabled : '?';

		if (tup != nullptr)
			ReleaseSysCache(tup);
		return mode;
	};

	EXPECT_EQ(enabled("r"), 'D');
	// The replacement brings a new action but says nothing about the mode, so a disabled rule must
	// not start firing again because it was redefined.
	ASSERT_EQ(define("CREATE OR REPLACE RULE r AS ON DELETE TO rt DO INSTEAD DELETE FROM lg"), "");
	EXPECT_EQ(enabled("r"), 'D');

	RangeVar   *rv = makeRangeVar(nullptr, pstrdup("rt"), -1);
	// Refused before anything changes: r keeps its name and can still be renamed below.
	CaughtError e = catch_error([&] { (void) RenameRewriteRule(rv, "r", "s"); });

	EXPECT_EQ(vq_analysis_report_text(e), "ERROR 42710: rule \"s\" for relation \"rt\" already exists");
	e = catch_error([&] { (void) RenameRewriteRule(rv, "nope", "t"); });
	EXPECT_EQ(vq_analysis_report_text(e), "ERROR 42704: rule \"nope\" for relation \"rt\" does not exist");

	// Taken before the renaming, to show that it is the same rule that answers to the new name.
	const Oid	r = get_rewrite_oid(rt_, "r", false);

	EXPECT_EQ(RenameRewriteRule(rv, "r", "t"), r);
	CommandCounterIncrement();
	EXPECT_EQ(get_rewrite_oid(rt_, "t", true), r);
	EXPECT_EQ(get_rewrite_oid(rt_, "r", true), InvalidOid);
	// Renaming changes the name alone; the mode set at the start is still there.
	EXPECT_EQ(enabled("t"), 'D');
}
