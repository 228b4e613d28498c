/*
 * exec_main_test.cpp
 *	  Executor control: the access check of a range table with column
 *	  rights, the read-only refusal, the result-relation and row-mark
 *	  relation checks, the NOT NULL and CHECK test of a new row with its
 *	  failing-row detail, the target-relation records and row marks, and
 *	  statements run from SQL through start, run, finish and end.
 */
#include "vq_analysis_harness.h"
#include "vq_test_acl.h"
#include "vq_test_xact.h"

#include <map>
#include <optional>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "commands/trigger.h"
#include "executor/execMain.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "foreign/fdwapi.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "storage/lock.h"
#include "tcop/dest.h"
#include "tcop/querydesc.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

constexpr Oid kAlice = 16610;

/* A list of the pointers, in order. */
List *
list_of(std::initializer_list<void *> items)
{
	List	   *list = NIL;

	for (void *item : items)
		list = lappend(list, item);
	return list;
}

/* A column number as the analyser stores it in a column set. */
int
column_bit(int attnum)
{
	return attnum - FirstLowInvalidHeapAttributeNumber;
}

Bitmapset *
columns(std::initializer_list<int> attnums)
{
	Bitmapset  *set = nullptr;

	for (int attnum : attnums)
		set = bms_add_member(set, column_bit(attnum));
	return set;
}

RangeTblEntry *
relation_entry(Oid relid, PrivilegeMask required, Bitmapset *selected, Bitmapset *modified,
			   Oid check_as = InvalidOid)
{
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = relid;
	rte->relkind = get_rel_relkind(relid);
	rte->requiredPerms = required;
	rte->selectedCols = selected;
	rte->modifiedCols = modified;
	rte->checkAsUser = check_as;
	return rte;
}

/*
 * One relation of each kind, named prefix_kind, with OIDs from first on;
 * the kinds without storage (views, foreign tables, composite types) get
 * no file.
 */
std::map<char, Oid>
make_kind_relations(const char *prefix, Oid first, std::initializer_list<char> kinds)
{
	std::map<char, Oid> relids;
	Oid			next = first;

	for (char relkind : kinds)
	{
		vq_test_catalog_add_table({.relid = next, .name = std::string(prefix) + "_" + relkind,
								   .columns = {{"a", type_oid::int4}}, .kind = relkind,
								   .create_storage = relkind != 'v' && relkind != 'f' && relkind != 'c'});
		relids[relkind] = next++;
	}
	return relids;
}

class ExecMainTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		vq_test_catalog_add_role({.oid = kAlice, .name = "alice"});
	}

	void TearDown() override
	{
		XactReadOnly = false;
		ExecutorCheckPerms_hook = nullptr;
		VqAnalysisTest::TearDown();
	}

	void grant_table(Oid relid, PrivilegeMask privs)
	{
		vq_test_set_acl(RelationByOid, relation_oid::vq_class, Anum_vq_class_relacl,
						vq_test_acl({{role_oid::bootstrap_superuser, role_oid::bootstrap_superuser, 0x7F},
									 {kAlice, role_oid::bootstrap_superuser, privs}}),
						ObjectIdGetDatum(relid));
	}

	void grant_column(Oid relid, int16 attnum, PrivilegeMask privs)
	{
		vq_test_set_acl(AttributeByNumber, relation_oid::vq_attribute, Anum_vq_attribute_attacl,
						vq_test_acl({{kAlice, role_oid::bootstrap_superuser, privs}}), ObjectIdGetDatum(relid),
						Int16GetDatum(attnum));
	}
};

/*
 * Rights by column: the table's rights cover everything; without them each
 * selected column needs SELECT and each modified one the change right;
 * an empty column set needs the right on some column, the whole row on
 * all; rights that columns cannot carry need the table.
 */
TEST_F(ExecMainTest, RangeTableRightsFallBackToColumnRights)
{
	const Oid	tp = make_table("tp", {{"a", type_oid::int4}, {"b", type_oid::int4}});

	grant_column(tp, 1, ACL_SELECT | ACL_UPDATE);

	struct Case
	{
		const char *what;
		PrivilegeMask required;
		Bitmapset  *selected;
		Bitmapset  *modified;
		bool		passes;
	};
	const std::vector<Case> cases = {
		{"nothing required", 0, nullptr, nullptr, true},
		{"granted column read", ACL_SELECT, columns({1}), nullptr, true},
		{"ungranted column read", ACL_SELECT, columns({1, 2}), nullptr, false},
		{"no column read, one column granted", ACL_SELECT, nullptr, nullptr, true},
		{"whole row needs every column", ACL_SELECT, columns({0}), nullptr, false},
		{"granted column update", ACL_UPDATE, nullptr, columns({1}), true},
		{"ungranted column update", ACL_UPDATE, nullptr, columns({2}), false},
		{"read and update", ACL_SELECT | ACL_UPDATE, columns({1}), columns({1}), true},
		{"insert not granted on any column", ACL_INSERT, nullptr, nullptr, false},
		{"delete is not a column right", ACL_DELETE, nullptr, nullptr, false},
	};

	VqTestAsRole as_alice(kAlice);

	for (const Case &c : cases)
	{
		List	   *rtable = list_of({relation_entry(tp, c.required, c.selected, c.modified)});

		EXPECT_EQ(ExecCheckRTPerms(rtable, false), c.passes) << c.what;
	}

	/* Every column granted: the whole row reads. */
	grant_column(tp, 2, ACL_SELECT);
	EXPECT_TRUE(ExecCheckRTPerms(list_of({relation_entry(tp, ACL_SELECT, columns({0}), nullptr)}), false));

	/* Entries that are not relations are not checked. */
	RangeTblEntry *values = makeNode(RangeTblEntry);

	values->rtekind = RTE_VALUES;
	values->requiredPerms = ACL_DELETE;
	EXPECT_TRUE(ExecCheckRTPerms(list_of({values}), false));

	CaughtError whole = catch_error([&] {
		(void) ExecCheckRTPerms(list_of({relation_entry(tp, ACL_UPDATE, nullptr, columns({0}))}), false);
	});

	EXPECT_EQ(whole.message, "whole-row update is not implemented");
	EXPECT_EQ(whole.sqlerrcode, ERRCODE_INTERNAL_ERROR);
}

/* The first failing entry ends the walk: reported as a permission error, or false without the hook. */
TEST_F(ExecMainTest, RangeTableRefusalIsReportedOrAnswered)
{
	const Oid	open = make_table("t_open", {{"a", type_oid::int4}});
	const Oid	closed = make_table("t_closed", {{"a", type_oid::int4}});

	grant_table(open, ACL_SELECT);

	static int hook_calls;

	hook_calls = 0;
	ExecutorCheckPerms_hook = [](List *, bool) {
		hook_calls++;
		return false;
	};

	VqTestAsRole as_alice(kAlice);
	List	   *passing = list_of({relation_entry(open, ACL_SELECT, columns({1}), nullptr)});
	List	   *failing = lappend(list_copy(passing), relation_entry(closed, ACL_SELECT, columns({1}), nullptr));

	EXPECT_FALSE(ExecCheckRTPerms(passing, false)) << "the hook decides once every entry passed";
	EXPECT_EQ(hook_calls, 1);
	EXPECT_FALSE(ExecCheckRTPerms(failing, false));
	EXPECT_EQ(hook_calls, 1) << "a failing entry is not passed to the hook";

	CaughtError e = catch_error([&] { (void) ExecCheckRTPerms(failing, true); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
	EXPECT_EQ(e.message, "permission denied for relation t_closed");

	/* An entry checked as another user uses that user's rights. */
	ExecutorCheckPerms_hook = nullptr;
	EXPECT_TRUE(ExecCheckRTPerms(list_of({relation_entry(closed, ACL_SELECT, columns({1}), nullptr,
															  role_oid::bootstrap_superuser)}),
								 false));
}

/* Which relation kinds may be changed, by operation, with the error each refusal raises. */
TEST_F(ExecMainTest, ResultRelationKinds)
{
	std::map<char, Oid> relids = make_kind_relations("k", 46100, {'r', 'S', 't', 'v', 'm', 'f', 'c'});

	/* The routine tables of the foreign table's wrapper in the cases. */
	enum class Wrapper
	{
		kNone,					/* not a foreign table */
		kNoCallbacks,			/* offers no modification */
		kInsertOnly,			/* offers insertion, says nothing per table */
		kUpdatesOnly,			/* offers everything, accepts only UPDATE on the table */
	};
	struct Case
	{
		char		relkind;
		CmdType		operation;
		std::string expected;	/* "" allowed, else "SQLSTATE: message" */
		Wrapper		wrapper = Wrapper::kNone;
	};
	const std::vector<Case> cases = {
		{'r', CMD_INSERT, ""},
		{'r', CMD_DELETE, ""},
		{'S', CMD_UPDATE, "42809: cannot change sequence \"k_S\""},
		{'t', CMD_INSERT, "42809: cannot change TOAST relation \"k_t\""},
		{'v', CMD_INSERT, "55000: cannot insert into view \"k_v\""},
		{'v', CMD_UPDATE, "55000: cannot update view \"k_v\""},
		{'v', CMD_DELETE, "55000: cannot delete from view \"k_v\""},
		{'v', CMD_SELECT, "XX000: unrecognized CmdType: 1"},
		{'m', CMD_DELETE, "42809: cannot change materialized view \"k_m\""},
		{'f', CMD_INSERT, "0A000: cannot insert into foreign table \"k_f\"", Wrapper::kNoCallbacks},
		{'f', CMD_UPDATE, "0A000: cannot update foreign table \"k_f\"", Wrapper::kNoCallbacks},
		{'f', CMD_DELETE, "0A000: cannot delete from foreign table \"k_f\"", Wrapper::kNoCallbacks},
		{'f', CMD_INSERT, "", Wrapper::kInsertOnly},
		{'f', CMD_DELETE, "0A000: cannot delete from foreign table \"k_f\"", Wrapper::kInsertOnly},
		{'f', CMD_UPDATE, "", Wrapper::kUpdatesOnly},
		{'f', CMD_INSERT, "55000: foreign table \"k_f\" does not allow inserts", Wrapper::kUpdatesOnly},
		{'f', CMD_DELETE, "55000: foreign table \"k_f\" does not allow deletes", Wrapper::kUpdatesOnly},
		{'f', CMD_SELECT, "XX000: unrecognized CmdType: 1", Wrapper::kUpdatesOnly},
		{'c', CMD_INSERT, "42809: cannot change relation \"k_c\""},
	};
	const auto write_row = [](ExecutorState *, ResultRelInfo *, TupleTableSlot *slot, TupleTableSlot *) {
		return slot;
	};

	for (const Case &c : cases)
	{
		Relation	rel = relation_open(relids[c.relkind], AccessShareLock);
		FdwRoutine	routine{};
		ResultRelInfo rri;

		routine.type = T_FdwRoutine;
		if (c.wrapper == Wrapper::kInsertOnly || c.wrapper == Wrapper::kUpdatesOnly)
			routine.insert_row = write_row;
		if (c.wrapper == Wrapper::kUpdatesOnly)
		{
			routine.update_row = write_row;
			routine.delete_row = write_row;
			routine.updatable_events = [](RelationData *) { return int32{4}; };
		}
		/* The relation-cache entry answers with this table instead of asking a handler. */
		if (c.wrapper != Wrapper::kNone)
			rel->cached_fdw_routine = &routine;
		InitResultRelInfo(&rri, rel, 1, 0);
		rel->cached_fdw_routine = nullptr;

		CaughtError e = catch_error([&] { CheckValidResultRel(&rri, c.operation); });
		std::string got = e.raised ? std::string(unpack_sql_state(e.sqlerrcode)) + ": " + e.message : "";

		EXPECT_EQ(got, c.expected) << c.relkind << " " << static_cast<int>(c.operation);
		if (c.relkind == 'v' && c.operation == CMD_INSERT)
		{
			EXPECT_EQ(e.hint, "To enable inserting into the view, provide an INSTEAD OF INSERT trigger or an "
					  "unconditional ON INSERT DO INSTEAD rule.");
		}
		relation_close(rel, AccessShareLock);
	}
}

/* The target-relation record: zeroed apart from tag, index and relation when the table has no triggers. */
TEST_F(ExecMainTest, TargetRecordsAndTriggerTargets)
{
	const Oid	t1 = make_table("tt1", {{"a", type_oid::int4}});
	const Oid	t2 = make_table("tt2", {{"a", type_oid::int4}});
	ExecutorState *estate = CreateExecutorState();
	Relation	rel = heap_open(t1, RowExclusiveLock);
	ResultRelInfo *records = palloc_array<ResultRelInfo>(1);

	memset(records, 0x7F, sizeof(ResultRelInfo));
	InitResultRelInfo(&records[0], rel, 1, 1);
	EXPECT_EQ(nodeTag(&records[0]), T_ResultRelInfo);
	EXPECT_EQ(records[0].range_table_index, 1u);
	EXPECT_EQ(records[0].relation, rel);
	EXPECT_EQ(records[0].index_count, 0);
	EXPECT_EQ(records[0].trigger_desc, nullptr);
	EXPECT_EQ(records[0].trigger_functions, nullptr);
	EXPECT_EQ(records[0].trigger_instrumentation, nullptr);
	EXPECT_EQ(records[0].fdw_routine, nullptr);
	EXPECT_EQ(records[0].check_exprs, nullptr);
	estate->result_relations = records;
	estate->result_relation_count = 1;

	/* A result relation is found as it is; another relation is opened once and kept. */
	EXPECT_EQ(ExecGetTriggerResultRel(estate, t1), &records[0]);

	ResultRelInfo *other = ExecGetTriggerResultRel(estate, t2);

	EXPECT_EQ(other->range_table_index, 0u);
	EXPECT_EQ(RelationGetRelid(other->relation), t2);
	EXPECT_EQ(ExecGetTriggerResultRel(estate, t2), other);
	EXPECT_EQ(list_length(estate->trigger_target_relations), 1);

	relation_close(other->relation, NoLock);
	relation_close(rel, NoLock);
	FreeExecutorState(estate);
}

/*
 * A table with triggers: the record holds a deep copy of the descriptor
 * and one zeroed function and WHEN slot per trigger, and per-trigger
 * instrumentation only when the query is instrumented.
 */
TEST_F(ExecMainTest, TargetRecordCopiesTheTriggers)
{
	const Oid	t = make_table("ttrig", {{"a", type_oid::int4}, {"b", type_oid::int4}});
	Relation	rel = heap_open(t, RowExclusiveLock);
	int16		trigger_columns[1] = {2};
	char	   *trigger_args[2] = {pstrdup("x"), pstrdup("y")};
	TriggerEntry entries[2] = {};
	TriggerDesc desc = {};

	entries[0].name = pstrdup("first");
	entries[0].ncolumns = 1;
	entries[0].columns = trigger_columns;
	entries[0].when = pstrdup("<>");
	entries[1].name = pstrdup("second");
	entries[1].nargs = 2;
	entries[1].args = trigger_args;
	desc.triggers = entries;
	desc.numtriggers = 2;
	desc.update_instead_row = true;

	TriggerDesc *saved = rel->triggers;

	rel->triggers = &desc;

	ResultRelInfo plain;
	ResultRelInfo timed;

	InitResultRelInfo(&plain, rel, 1, 0);
	InitResultRelInfo(&timed, rel, 1, 1);
	rel->triggers = saved;

	const TriggerDesc *copy = plain.trigger_desc;

	ASSERT_NE(copy, nullptr);
	EXPECT_NE(copy, &desc);
	EXPECT_EQ(copy->numtriggers, 2);
	EXPECT_TRUE(copy->update_instead_row);
	EXPECT_NE(copy->triggers, entries);
	EXPECT_STREQ(copy->triggers[0].name, "first");
	EXPECT_NE(copy->triggers[0].name, entries[0].name);
	ASSERT_NE(copy->triggers[0].columns, trigger_columns);
	EXPECT_EQ(copy->triggers[0].columns[0], 2);
	EXPECT_STREQ(copy->triggers[0].when, "<>");
	EXPECT_EQ(copy->triggers[0].args, nullptr);
	ASSERT_NE(copy->triggers[1].args, trigger_args);
	EXPECT_STREQ(copy->triggers[1].args[1], "y");
	EXPECT_EQ(copy->triggers[1].columns, nullptr);
	EXPECT_EQ(copy->triggers[1].when, nullptr);
	ASSERT_NE(plain.trigger_functions, nullptr);
	EXPECT_EQ(plain.trigger_functions[1].fn_oid, InvalidOid);
	ASSERT_NE(plain.trigger_when_exprs, nullptr);
	EXPECT_EQ(plain.trigger_when_exprs[1], nullptr);
	EXPECT_EQ(plain.trigger_instrumentation, nullptr);
	EXPECT_NE(timed.trigger_instrumentation, nullptr);

	/* A descriptor without entries is no descriptor. */
	desc.numtriggers = 0;
	EXPECT_EQ(CopyTriggerDesc(&desc), nullptr);
	EXPECT_EQ(CopyTriggerDesc(nullptr), nullptr);

	relation_close(rel, NoLock);

	/* With an INSTEAD OF UPDATE row trigger a view can be updated, but not inserted into. */
	vq_test_catalog_add_table({.relid = 46250, .name = "tv", .columns = {{"a", type_oid::int4}}, .kind = 'v',
							   .create_storage = false});

	Relation	view = relation_open(46250, AccessShareLock);
	ResultRelInfo target;

	desc.numtriggers = 2;
	view->triggers = &desc;
	InitResultRelInfo(&target, view, 1, 0);
	view->triggers = nullptr;

	CaughtError update = catch_error([&] { CheckValidResultRel(&target, CMD_UPDATE); });
	CaughtError insert = catch_error([&] { CheckValidResultRel(&target, CMD_INSERT); });

	EXPECT_FALSE(update.raised) << update.message;
	EXPECT_EQ(insert.message, "cannot insert into view \"tv\"");
	relation_close(view, AccessShareLock);
}

/* Row marks are found by range-table index; their junk columns by name in a target list. */
TEST_F(ExecMainTest, RowMarksAndTheirJunkColumns)
{
	const Oid	t = make_table("tm", {{"a", type_oid::int4}});
	ExecutorState *estate = CreateExecutorState();
	Relation	rel = heap_open(t, AccessShareLock);
	ExecRowMark *child = palloc0_object<ExecRowMark>();
	ExecRowMark *copy = palloc0_object<ExecRowMark>();

	child->relation = rel;
	child->rti = 2;
	child->prti = 1;
	child->rowmarkId = 7;
	copy->rti = 3;
	copy->prti = 3;
	copy->rowmarkId = 8;
	copy->markType = ROW_MARK_COPY;
	estate->row_marks = list_of({child, copy});

	EXPECT_EQ(ExecFindRowMark(estate, 3), copy);

	CaughtError missing = catch_error([&] { (void) ExecFindRowMark(estate, 4); });

	EXPECT_EQ(missing.message, "failed to find ExecRowMark for rangetable index 4");

	const auto junk = [](int16 resno, const char *name, bool resjunk) {
		return makeTargetEntry(reinterpret_cast<Expr *>(makeNullConst(type_oid::int4, -1, InvalidOid)), resno,
							   pstrdup(name), resjunk);
	};
	/* A plain column of the same name does not count as the junk column. */
	List	   *tlist = list_of({junk(1, "tableoid7", false), junk(2, "ctid7", true),
								   junk(3, "wholerow8", true), junk(4, "tableoid7", true)});

	RowMarkColumns *aux = ExecBuildAuxRowMark(child, tlist);

	EXPECT_EQ(aux->rowmark, child);
	EXPECT_EQ(aux->ctid_column, 2);
	EXPECT_EQ(aux->tableoid_column, 4);
	EXPECT_EQ(aux->wholerow_column, 0);

	aux = ExecBuildAuxRowMark(copy, tlist);
	EXPECT_EQ(aux->ctid_column, 0);
	EXPECT_EQ(aux->wholerow_column, 3);

	/* An inheritance child without its tableoid column. */
	CaughtError e = catch_error([&] { (void) ExecBuildAuxRowMark(child, list_of({junk(1, "ctid7", true)})); });

	EXPECT_EQ(e.message, "could not find junk tableoid7 column");

	relation_close(rel, NoLock);
	FreeExecutorState(estate);
}

/* The caller's flags and the active result relation decide whether rows carry OIDs. */
TEST_F(ExecMainTest, ContextForcesOids)
{
	const Oid	with_oids = 46200;

	vq_test_catalog_add_table({.relid = with_oids, .name = "t_oids", .columns = {{"a", type_oid::int4}},
							   .hasoids = true});

	ExecutorState *estate = CreateExecutorState();
	PlanState	planstate{};
	bool		has_oids = false;

	planstate.state = estate;

	struct Case
	{
		int32		flags;
		bool		decided;
		bool		has_oids;
	};
	const std::vector<Case> cases = {
		{0, false, false},
		{XFLAG_WITH_OIDS, true, true},
		{XFLAG_WITHOUT_OIDS, true, false},
	};

	for (const Case &c : cases)
	{
		estate->top_flags = c.flags;
		has_oids = !c.has_oids;
		EXPECT_EQ(ExecContextForcesOids(&planstate, &has_oids), c.decided) << c.flags;
		if (c.decided)
		{
				EXPECT_EQ(has_oids, c.has_oids) << c.flags;
		}
	}

	Relation	rel = heap_open(with_oids, AccessShareLock);
	ResultRelInfo rri;

	InitResultRelInfo(&rri, rel, 1, 0);
	estate->active_result_relation = &rri;
	estate->top_flags = XFLAG_WITHOUT_OIDS;
	EXPECT_TRUE(ExecContextForcesOids(&planstate, &has_oids));
	EXPECT_TRUE(has_oids) << "the target table's flag wins over the caller's";
	relation_close(rel, NoLock);
	FreeExecutorState(estate);
}

/* The node text of one expression over a table, as a CHECK constraint stores it. */
std::string
expression_text(const char *expr, const char *table)
{
	const std::string sql = std::string("SELECT ") + expr + " FROM " + table;
	List	   *stmts = raw_parser(sql.c_str());
	Query	   *query = parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql.c_str(), nullptr, 0);

	return nodeToString(static_cast<TargetEntry *>(lfirst(list_head(query->targetList)))->expr);
}

/* Who the user is for one case of the failing-row detail. */
enum class Rights
{
	kSuperuser,					/* the session's own user */
	kNone,						/* alice without any right */
	kColumnA,					/* alice with SELECT on column a only */
	kTable,						/* alice with SELECT on the table */
};

/*
 * ExecConstraints over tc(a int4, gone int4 dropped, b int4 NOT NULL,
 * c text) with CHECK constraints a_positive (a > 0) and c_not_x
 * (c <> 'x'), both after the NOT NULL test.  The detail shows the columns
 * the user may read or changed, and every column with the table's right;
 * values are cut at 64 bytes on a character boundary.
 */
TEST_F(ExecMainTest, NewRowConstraintsAndTheFailingRowDetail)
{
	make_table("tc_model", {{"a", type_oid::int4}, {"gone", type_oid::int4}, {"b", type_oid::int4},
							{"c", type_oid::text}});

	const std::string a_positive = expression_text("a > 0", "tc_model");
	const std::string c_not_x = expression_text("c <> 'x'", "tc_model");
	const Oid	tc = 46300;

	vq_test_catalog_add_table({.relid = tc, .name = "tc",
							   .columns = {{"a", type_oid::int4}, {"gone", type_oid::int4},
										   {"b", type_oid::int4, true}, {"c", type_oid::text}},
							   .checks = {{"a_positive", a_positive.c_str()}, {"c_not_x", c_not_x.c_str()}}});
	drop_column(tc, 2);

	Relation	rel = heap_open(tc, RowExclusiveLock);
	const std::string first_check = RelationGetDescr(rel)->constr->check[0].ccname;
	const std::string y100(100, 'y');
	std::string accented = "a";

	for (int i = 0; i < 40; i++)
		accented += "\xc3\xa9";

	std::string accented_cut = "a";

	for (int i = 0; i < 31; i++)
		accented_cut += "\xc3\xa9";

	struct Case
	{
		const char *what;
		Rights		rights;
		std::vector<int> modified;
		std::optional<int> a;
		std::optional<int> b;
		std::string c;
		std::string expected;	/* "" passes, else "message | detail" */
	};
	const std::vector<Case> cases = {
		{"null b, all columns", Rights::kSuperuser, {1, 3, 4}, 1, {}, "abc",
		 "null value in column \"b\" violates not-null constraint | Failing row contains (1, null, abc)."},
		{"column right and changed column", Rights::kColumnA, {1, 3}, 1, {}, "abc",
		 "null value in column \"b\" violates not-null constraint | Failing row contains (a, b) = (1, null)."},
		{"changed column only", Rights::kNone, {4}, 1, {}, "abc",
		 "null value in column \"b\" violates not-null constraint | Failing row contains (c) = (abc)."},
		{"nothing to show", Rights::kNone, {}, 1, {}, "abc",
		 "null value in column \"b\" violates not-null constraint | "},
		{"table right", Rights::kTable, {}, 1, {}, "abc",
		 "null value in column \"b\" violates not-null constraint | Failing row contains (1, null, abc)."},
		{"one check fails", Rights::kSuperuser, {}, -1, 2, "abc",
		 "new row for relation \"tc\" violates check constraint \"a_positive\" | "
		 "Failing row contains (-1, 2, abc)."},
		{"both fail: the descriptor's first is named", Rights::kSuperuser, {}, -1, 2, "x",
		 "new row for relation \"tc\" violates check constraint \"" + first_check + "\" | "
		 "Failing row contains (-1, 2, x)."},
		{"null check passes", Rights::kSuperuser, {}, {}, 2, "abc", ""},
		{"second check fails", Rights::kSuperuser, {}, {}, 2, "x",
		 "new row for relation \"tc\" violates check constraint \"c_not_x\" | "
		 "Failing row contains (null, 2, x)."},
		{"long value cut", Rights::kSuperuser, {}, -1, 2, y100,
		 "new row for relation \"tc\" violates check constraint \"a_positive\" | "
		 "Failing row contains (-1, 2, " + std::string(64, 'y') + "...)."},
		{"cut on a character boundary", Rights::kSuperuser, {}, -1, 2, accented,
		 "new row for relation \"tc\" violates check constraint \"a_positive\" | "
		 "Failing row contains (-1, 2, " + accented_cut + "...)."},
		{"row passes", Rights::kNone, {}, 1, 2, "abc", ""},
	};

	ExecutorState *estate = CreateExecutorState();
	ResultRelInfo rri;
	TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(rel));

	InitResultRelInfo(&rri, rel, 1, 0);
	for (const Case &c : cases)
	{
		grant_table(tc, c.rights == Rights::kTable ? ACL_SELECT : 0);
		grant_column(tc, 1, c.rights == Rights::kColumnA ? ACL_SELECT : 0);

		Bitmapset  *modified = nullptr;

		for (int attnum : c.modified)
			modified = bms_add_member(modified, column_bit(attnum));
		estate->range_table = list_of({relation_entry(tc, ACL_INSERT, nullptr, modified)});

		ExecClearTuple(slot);
		slot->values[0] = Int32GetDatum(c.a.value_or(0));
		slot->nulls[0] = !c.a.has_value();
		slot->nulls[1] = true;
		slot->values[2] = Int32GetDatum(c.b.value_or(0));
		slot->nulls[2] = !c.b.has_value();
		slot->values[3] = PointerGetDatum(cstring_to_text(c.c.c_str()));
		slot->nulls[3] = false;
		ExecStoreVirtualTuple(slot);

		CaughtError e;

		if (c.rights == Rights::kSuperuser)
			e = catch_error([&] { ExecConstraints(&rri, slot, estate); });
		else
		{
			VqTestAsRole as_alice(kAlice);

			e = catch_error([&] { ExecConstraints(&rri, slot, estate); });
		}
		EXPECT_EQ(e.raised ? e.message + " | " + e.detail : "", c.expected) << c.what;
		if (e.raised && e.sqlerrcode == ERRCODE_NOT_NULL_VIOLATION)
		{
				EXPECT_EQ(e.table + "." + e.column, "tc.b") << c.what;
		}
		if (e.raised && e.sqlerrcode == ERRCODE_CHECK_VIOLATION)
		{
				EXPECT_EQ(e.table, "tc") << c.what;
		}
	}
	EXPECT_NE(rri.check_exprs, nullptr) << "the checks are prepared once, on first use";

	ExecDropSingleTupleTableSlot(slot);
	relation_close(rel, NoLock);
	FreeExecutorState(estate);
}

/*
 * A read-only transaction refuses a change of an ordinary table under the
 * statement's tag before any plan node is built, but not a change of a
 * temporary table, nor anything when only EXPLAIN is wanted.  The
 * statements that pass the check stop later, at the modification node,
 * which cannot run yet, or run.
 */
TEST_F(ExecMainTest, ReadOnlyTransactionRefusesChangesOfOrdinaryTables)
{
	make_table("ro", {{"a", type_oid::int4}});
	InitTempTableNamespace();
	CommandCounterIncrement();

	const Oid	temp = get_namespace_oid(("vq_temp_" + std::to_string(MyBackendId)).c_str(), false);

	make_table("ro_temp", {{"a", type_oid::int4}}, temp);

	XactReadOnly = true;
	EXPECT_EQ(execute_statement("UPDATE ro SET a = 1"),
			  "ERROR 25006: cannot execute UPDATE in a read-only transaction");
	EXPECT_EQ(execute_statement("DELETE FROM ro"), "ERROR 25006: cannot execute DELETE in a read-only transaction");
	EXPECT_EQ(execute_statement("SELECT a FROM ro FOR UPDATE"),
			  "ERROR 25006: cannot execute SELECT FOR UPDATE in a read-only transaction");

	const std::string temp_update = execute_statement("UPDATE ro_temp SET a = 1");

	EXPECT_EQ(temp_update.find("ERROR 25006"), std::string::npos) << temp_update;
	EXPECT_EQ(execute_statement("UPDATE ro SET a = 1", nullptr, XFLAG_EXPLAIN_ONLY).find("ERROR 25006"),
			  std::string::npos);
	EXPECT_EQ(execute_statement("SELECT 1 AS x"), "x:integer\n1");
	XactReadOnly = false;
	ResetTempTableNamespace();
}

/*
 * A receiver that counts its start-ups and shut-downs and keeps the first
 * column of every row as text.
 */
struct CountingReceiver : DestReceiver
{
	int			begins;
	int			ends;
	int			operation;
	std::vector<std::string> rows;
};

void
counting_begin(DestReceiver *self, int operation, TupleDesc typeinfo)
{
	(void) typeinfo;
	static_cast<CountingReceiver *>(self)->begins++;
	static_cast<CountingReceiver *>(self)->operation = operation;
}

void
counting_row(TupleTableSlot *slot, DestReceiver *self)
{
	bool		isnull;
	Datum		value = slot_getattr(slot, 1, &isnull);
	Oid			output;
	bool		varlena;

	getTypeOutputInfo(slot->descriptor->attrs[0]->atttypid, &output, &varlena);
	static_cast<CountingReceiver *>(self)->rows.push_back(isnull ? "NULL" : OidOutputFunctionCall(output, value));
}

void
counting_end(DestReceiver *self)
{
	static_cast<CountingReceiver *>(self)->ends++;
}

CountingReceiver
counting_receiver()
{
	CountingReceiver r{};

	r.accept_row = counting_row;
	r.begin_rows = counting_begin;
	r.end_rows = counting_end;
	r.destroy = counting_end;
	r.dest_kind = DestNone;
	return r;
}

/* A descriptor of the planned statement over the transaction's snapshot. */
QueryDesc *
describe(PlannedStmt *stmt, DestReceiver *dest)
{
	return CreateQueryDesc(stmt, "", GetTransactionSnapshot(), nullptr, dest, nullptr, 0);
}

std::string
joined(const std::vector<std::string> &rows)
{
	std::string text;

	for (const std::string &row : rows)
		text += (text.empty() ? "" : ",") + row;
	return text;
}

/*
 * The row count of a run: 0 is all rows; a count stops the run and leaves
 * the plan where the next run goes on; no movement sends nothing, but
 * the receiver is still started and shut down; a rewind starts again.
 */
TEST_F(ExecMainTest, RunCountsAndDirections)
{
	std::string log;

	const std::string result = plan_statement(
		"VALUES (1), (2), (3), (4), (5), (6), (7), (8), (9), (10)", [&](PlannedStmt *stmt) {
			CountingReceiver r = counting_receiver();
			QueryDesc  *qd = describe(stmt, &r);

			ExecutorStart(qd, 0);
			EXPECT_NE(qd->executor_state->top_flags & XFLAG_SKIP_TRIGGERS, 0) << "a plain SELECT";

			const auto run = [&](ScanDirection direction, int32 count) {
				r.rows.clear();
				ExecutorRun(qd, direction, count);
				log += "[" + joined(r.rows) + "] processed " +
					std::to_string(qd->executor_state->processed_count) + "\n";
			};

			run(ForwardScanDirection, 3);
			run(ForwardScanDirection, 3);
			run(NoMovementScanDirection, 3);
			run(ForwardScanDirection, 0);
			ExecutorRewind(qd);
			run(ForwardScanDirection, 2);
			EXPECT_EQ(r.begins, 5);
			EXPECT_EQ(r.ends, 5);
			EXPECT_EQ(r.operation, static_cast<int>(CMD_SELECT));
			ExecutorFinish(qd);
			EXPECT_TRUE(qd->executor_state->finished);
			ExecutorEnd(qd);
			EXPECT_EQ(qd->executor_state, nullptr);
			EXPECT_EQ(qd->plan_state_tree, nullptr);
			EXPECT_EQ(qd->result_descriptor, nullptr);
			FreeQueryDesc(qd);
			return std::string("ran");
		});

	EXPECT_EQ(result, "ran");
	EXPECT_EQ(log, "[1,2,3] processed 3\n"
			  "[4,5,6] processed 3\n"
			  "[] processed 0\n"
			  "[7,8,9,10] processed 4\n"
			  "[1,2] processed 2\n");
}

/*
 * Start builds a state for every subplan, in subplan-number order, before
 * the main tree, and a zeroed value for every internal parameter; a start
 * for EXPLAIN alone may go straight to the end.
 */
TEST_F(ExecMainTest, StartBuildsSubplansAndInternalParameters)
{
	std::string shown;

	(void) plan_statement("SELECT 1", [&](PlannedStmt *stmt) {
		Plan	   *first = copyObject(stmt->planTree);
		Plan	   *second = copyObject(stmt->planTree);

		stmt->subplans = list_of({first, second});
		stmt->rewindPlanIDs = bms_add_member(nullptr, 2);
		stmt->nParamExec = 2;

		CountingReceiver r = counting_receiver();
		QueryDesc  *qd = describe(stmt, &r);

		ExecutorStart(qd, XFLAG_EXPLAIN_ONLY);

		ExecutorState *estate = qd->executor_state;

		EXPECT_EQ(list_length(estate->subplan_states), 2);
		EXPECT_EQ(static_cast<PlanState *>(list_nth(estate->subplan_states, 0))->plan, first);
		EXPECT_EQ(static_cast<PlanState *>(list_nth(estate->subplan_states, 1))->plan, second);
		EXPECT_EQ(qd->plan_state_tree->plan, stmt->planTree);
		EXPECT_NE(estate->internal_params, nullptr);
		if (estate->internal_params != nullptr)
		{
			EXPECT_EQ(estate->internal_params[1].pending_plan, nullptr);
			EXPECT_FALSE(estate->internal_params[1].is_null);
		}
		EXPECT_EQ(estate->top_flags & XFLAG_EXPLAIN_ONLY, XFLAG_EXPLAIN_ONLY);
		shown = std::to_string(qd->result_descriptor->natts);
		ExecutorEnd(qd);
		FreeQueryDesc(qd);
		return std::string();
	});
	EXPECT_EQ(shown, "1");
}

/* Each control call goes through its hook when one is set; the hook may call the standard routine. */
TEST_F(ExecMainTest, ControlCallsGoThroughTheirHooks)
{
	static std::string calls;

	calls.clear();
	ExecutorStart_hook = [](QueryDesc *qd, int32 eflags) {
		calls += "start ";
		standard_ExecutorStart(qd, eflags);
	};
	ExecutorRun_hook = [](QueryDesc *qd, ScanDirection direction, int32 count) {
		calls += "run(" + std::to_string(count) + ") ";
		standard_ExecutorRun(qd, direction, count);
	};
	ExecutorFinish_hook = [](QueryDesc *qd) {
		calls += "finish ";
		standard_ExecutorFinish(qd);
	};
	ExecutorEnd_hook = [](QueryDesc *qd) {
		calls += "end";
		standard_ExecutorEnd(qd);
	};

	const std::string rows = execute_statement("SELECT 1 AS x");

	ExecutorStart_hook = nullptr;
	ExecutorRun_hook = nullptr;
	ExecutorFinish_hook = nullptr;
	ExecutorEnd_hook = nullptr;
	EXPECT_EQ(rows, "x:integer\n1");
	EXPECT_EQ(calls, "start run(0) finish end");
}

/* A junk column of the top plan's target list is filtered out of the result rows and row type. */
TEST_F(ExecMainTest, TopLevelJunkColumnsAreFiltered)
{
	CountingReceiver r = counting_receiver();
	std::string type_text;

	(void) plan_statement("SELECT 7 AS kept, 8 AS dropped", [&](PlannedStmt *stmt) {
		static_cast<TargetEntry *>(list_nth(stmt->planTree->targetlist, 1))->resjunk = true;

		QueryDesc  *qd = describe(stmt, &r);

		ExecutorStart(qd, 0);
		EXPECT_NE(qd->executor_state->junk_filter, nullptr);
		type_text = std::to_string(qd->result_descriptor->natts) + " " + qd->result_descriptor->attrs[0]->attname;
		ExecutorRun(qd, ForwardScanDirection, 0);
		ExecutorFinish(qd);
		ExecutorEnd(qd);
		FreeQueryDesc(qd);
		return std::string();
	});
	EXPECT_EQ(type_text, "1 kept");
	EXPECT_EQ(joined(r.rows), "7");
}

/*
 * Row marks at start: a relation of each kind is opened for its mark and
 * checked; a copy mark opens nothing; a parent mark makes no run-time
 * mark.
 */
TEST_F(ExecMainTest, RowMarkRelationsAreCheckedAtStart)
{
	std::map<char, Oid> relids = make_kind_relations("m", 46400, {'r', 'S', 't', 'v', 'm', 'f'});

	struct Case
	{
		char		relkind;
		RowMarkKind mark;
		std::string expected;	/* "" starts, else the error report */
	};
	const std::vector<Case> cases = {
		{'r', ROW_MARK_EXCLUSIVE, ""},
		{'r', ROW_MARK_KEYSHARE, ""},
		{'r', ROW_MARK_REFERENCE, ""},
		{'r', ROW_MARK_COPY, ""},
		{'v', ROW_MARK_COPY, ""},
		{'S', ROW_MARK_SHARE, "ERROR 42809: cannot lock rows in sequence \"m_S\""},
		{'t', ROW_MARK_EXCLUSIVE, "ERROR 42809: cannot lock rows in TOAST relation \"m_t\""},
		{'v', ROW_MARK_EXCLUSIVE, "ERROR 42809: cannot lock rows in view \"m_v\""},
		{'m', ROW_MARK_REFERENCE, ""},
		{'m', ROW_MARK_NOKEYEXCLUSIVE, "ERROR 42809: cannot lock rows in materialized view \"m_m\""},
		{'f', ROW_MARK_REFERENCE, "ERROR 42809: cannot lock rows in foreign table \"m_f\""},
		{'r', static_cast<RowMarkKind>(9), "ERROR XX000: unrecognized markType: 9"},
	};

	for (const Case &c : cases)
	{
		bool		opened = false;

		/* A refusal unwinds the case as it unwinds a real caller; the report is the result. */
		const std::string got = plan_statement("SELECT 1", [&](PlannedStmt *stmt) {
			PlanRowMark *parent = makeNode(PlanRowMark);
			PlanRowMark *mark = makeNode(PlanRowMark);

			parent->rti = parent->prti = 1;
			parent->markType = c.mark;
			parent->isParent = true;
			mark->rti = 2;
			mark->prti = 1;
			mark->rowmarkId = 5;
			mark->markType = c.mark;
			mark->noWait = true;
			stmt->rtable = list_of({relation_entry(relids[c.relkind], 0, nullptr, nullptr),
									relation_entry(relids[c.relkind], 0, nullptr, nullptr)});
			stmt->rowMarks = list_of({parent, mark});

			CountingReceiver r = counting_receiver();
			QueryDesc  *qd = describe(stmt, &r);

			ExecutorStart(qd, 0);
			EXPECT_EQ(list_length(qd->executor_state->row_marks), 1) << "the parent mark has none";

			ExecRowMark *erm = ExecFindRowMark(qd->executor_state, 2);

			opened = erm->relation != nullptr;
			EXPECT_EQ(erm->prti, 1u);
			EXPECT_EQ(erm->rowmarkId, 5u);
			EXPECT_EQ(erm->markType, c.mark);
			EXPECT_TRUE(erm->noWait);
			EXPECT_EQ(ItemPointerGetOffsetNumber(&erm->current_tid), InvalidOffsetNumber);
			ExecutorEnd(qd);
			FreeQueryDesc(qd);
			return std::string();
		});
		EXPECT_EQ(got, c.expected) << c.relkind << " " << static_cast<int>(c.mark);
		if (c.expected.empty())
		{
			EXPECT_EQ(opened, c.mark != ROW_MARK_COPY) << c.relkind << " " << static_cast<int>(c.mark);
		}
	}
}

/*
 * The three statements through the executor into the debug row printer,
 * byte for byte: the descriptor's columns, a separator, then each row's
 * non-null columns and a separator.
 */
TEST_F(ExecMainTest, StatementsRunIntoTheRowPrinter)
{
	const std::string int4_col = "\t(typeid = 23, len = 4, typmod = -1, byval = t)\n";
	const std::string text_col = "\t(typeid = 25, len = -1, typmod = -1, byval = f)\n";
	const std::vector<VqAnalysisCase> cases = {
		{"SELECT 1", "\t 1: ?column?" + int4_col + "\t----\n\t 1: ?column? = \"1\"" + int4_col + "\t----\n"},
		{"VALUES (1, 'a'), (2, 'b')",
		 "\t 1: column1" + int4_col + "\t 2: column2" + text_col + "\t----\n"
		 "\t 1: column1 = \"1\"" + int4_col + "\t 2: column2 = \"a\"" + text_col + "\t----\n"
		 "\t 1: column1 = \"2\"" + int4_col + "\t 2: column2 = \"b\"" + text_col + "\t----\n"},
		{"SELECT 1 AS x HAVING true", "\t 1: x" + int4_col + "\t----\n\t 1: x = \"1\"" + int4_col + "\t----\n"},
	};

	for (const VqAnalysisCase &c : cases)
	{
		::testing::internal::CaptureStdout();

		const std::string report = execute_statement(c.sql, CreateDestReceiver(DestDebug));
		const std::string printed = ::testing::internal::GetCapturedStdout();

		EXPECT_EQ(report, "") << c.sql;
		EXPECT_EQ(printed, c.expected) << c.sql;
	}
}

/* The recording receiver of the harness over the same statements, with nulls. */
TEST_F(ExecMainTest, StatementsRunIntoTheRecordingReceiver)
{
	expect_execute_cases({
		{"SELECT 1", "?column?:integer\n1"},
		{"VALUES (1, 'a'), (2, NULL)", "column1:integer | column2:text\n1 | a\n2 | NULL"},
		{"SELECT 1 AS x HAVING false", "x:integer"},
		{"SELECT 1 AS x HAVING true", "x:integer\n1"},
	});
}

}								/* namespace */
