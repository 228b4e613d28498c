/*
 * dependency_walk_test.cpp
 *	  Drops through the dependency walk on the test cluster: what is
 *	  refused, what cascades and what goes silently; the reports for the
 *	  client and the server log; parts redirected to their owners; pinned
 *	  objects; loops; emptying a schema; the rows recorded for expressions
 *	  and the retargeting of rows; address arrays and object classes.
 *
 *	  The objects are relations made by the relation writer; the rows that
 *	  a view's rule or a sequence's ownership would record are recorded
 *	  here directly.
 */
#include "guc_test_support.h"
#include "vq_test.h"
#include "vq_test_cluster.h"
#include "vq_test_xact.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "catalog/objectaddress.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_depend.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "commands/defrem.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/vq_list.h"
#include "storage/smgr.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/syscache.h"

namespace
{

constexpr Oid kPublic = namespace_oid::public_;
constexpr Oid kUserFunction = 900001;	/* no row needed: recording looks nothing up */

using Row = std::tuple<Oid, Oid, int32, Oid, Oid, int32, char>;

ObjectAddress
rel_addr(Oid relid, int32 column = 0)
{
	return {relation_oid::vq_class, relid, column};
}

std::string
desc(const ObjectAddress &object)
{
	return getObjectDescription(&object);
}

/* Every vq_depend row whose depending object is objectId, sorted. */
std::vector<Row>
rows_from(Oid objectId)
{
	std::vector<Row> out;

	vq_test_scan_catalog(relation_oid::vq_depend, [&](HeapTuple tup, TupleDesc) {
		const auto *d = vq_row_fixed_part<FormData_vq_depend>(tup);

		if (d->objid == objectId)
			out.emplace_back(d->classid, d->objid, d->objsubid, d->refclassid, d->refobjid, d->refobjsubid,
							 d->deptype);
	});
	std::sort(out.begin(), out.end());
	return out;
}

bool
relation_exists(Oid relid)
{
	return SearchSysCacheExists(RelationByOid, ObjectIdGetDatum(relid));
}

Oid
create_relation(const char *name, char relkind, Oid nsp = kPublic)
{
	TupleDesc	desc = CreateTemplateTupleDesc(2, false);

	TupleDescInitEntry(desc, 1, "a", type_oid::int4, -1, 0);
	TupleDescInitEntry(desc, 2, "b", type_oid::int4, -1, 0);

	const Oid	relid = heap_create_with_catalog(name, nsp, 0, InvalidOid, InvalidOid, InvalidOid, 10, desc, NIL,
												 relkind, RELPERSISTENCE_PERMANENT, false, false, true, 0,
												 ONCOMMIT_NOOP, 0, true, false, false);

	CommandCounterIncrement();
	return relid;
}

void
depend(const ObjectAddress &depender, const ObjectAddress &referenced, DependencyKind kind)
{
	recordDependencyOn(&depender, &referenced, kind);
	CommandCounterIncrement();
}

/* The reports at elevel, in order. */
std::vector<RecordedReport>
reports_at(const ReportRecorder &recorder, int elevel)
{
	std::vector<RecordedReport> out;

	for (const RecordedReport &r : recorder.reports)
		if (r.elevel == elevel)
			out.push_back(r);
	return out;
}

class DependencyWalkTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		CurrentResourceOwner = owner_;
		vq_test_start_command();

		/* Objects of public are described unqualified ("table t1"). */
		static bool initialized = false;

		if (!initialized)
		{
			InitializeSearchPath();
			initialized = true;
		}
		SetConfigOption("search_path", "public", VQC_USERSET, VQC_S_SESSION);
	}
	void TearDown() override
	{
		vq_test_abort_command();
		SetConfigOption("search_path", "\"$user\",public", VQC_USERSET, VQC_S_SESSION);
		/* The next test starts from the same OID counter: its relation files must be free. */
		smgrpreckpt();
		smgrpostckpt();
		VqClusterSessionTest::TearDown();
	}
};

/* A plain index on the columns, as CREATE INDEX makes it; a unique constraint's with isConstraint. */
Oid
create_index(Oid table, const char *name, const char *column, bool isConstraint)
{
	IndexStmt  *stmt = makeNode(IndexStmt);
	IndexElem  *elem = makeNode(IndexElem);

	elem->name = pstrdup(column);
	stmt->indexParams = lappend(NIL, elem);
	stmt->idxname = pstrdup(name);
	stmt->accessMethod = pstrdup("btree");
	stmt->unique = isConstraint;
	stmt->isconstraint = isConstraint;

	const Oid	index = DefineIndex(table, stmt, InvalidOid, false, false, false, true);

	CommandCounterIncrement();
	return index;
}

/*
 * A table with a dependent view, an index and a sequence owned by one of
 * its columns: RESTRICT names only the view; CASCADE sends one notice, the
 * line for the view; the index and the sequence go silently (DEBUG2 only)
 * in both.
 */
TEST_F(DependencyWalkTest, RestrictRefusesAndCascadeNamesOnlyNormalDependents)
{
	const Oid	t1 = create_relation("t1", RELKIND_RELATION);
	const Oid	v1 = create_relation("v1", RELKIND_VIEW);
	const Oid	s1 = create_relation("s1", RELKIND_SEQUENCE);
	const Oid	i1 = create_index(t1, "t1_a_idx", "a", false);
	const ObjectAddress table = rel_addr(t1);

	depend(rel_addr(v1), rel_addr(t1, 1), DEPENDENCY_NORMAL);
	depend(rel_addr(s1), rel_addr(t1, 2), DEPENDENCY_AUTO);

	{
		ReportRecorder reports;

		vq_test_begin_subtransaction();

		const CaughtError err = catch_error([&] { performDeletion(&table, DROP_RESTRICT, 0); });

		vq_test_end_subtransaction(false);
		EXPECT_EQ(err.elevel, ERROR);
		EXPECT_EQ(err.sqlerrcode, ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST);
		EXPECT_EQ(err.message, "cannot drop table t1 because other objects depend on it");
		EXPECT_EQ(err.detail, "view v1 depends on table t1");
		EXPECT_EQ(err.detail_log, err.detail);
		EXPECT_EQ(err.hint, "Use DROP ... CASCADE to drop the dependent objects too.");
		EXPECT_EQ(reports.messages_at(NOTICE), std::vector<std::string>{});

		std::vector<std::string> debug = reports.messages_at(DEBUG2);

		std::sort(debug.begin(), debug.end());
		/* The row types are parts of their relations. */
		EXPECT_EQ(debug, (std::vector<std::string>{"drop auto-cascades to index t1_a_idx",
												   "drop auto-cascades to sequence s1", "drop auto-cascades to type s1",
												   "drop auto-cascades to type t1", "drop auto-cascades to type v1"}));
		EXPECT_TRUE(relation_exists(t1));
		EXPECT_TRUE(relation_exists(v1));
	}

	ReportRecorder reports;

	performDeletion(&table, DROP_CASCADE, 0);
	CommandCounterIncrement();

	const std::vector<RecordedReport> notices = reports_at(reports, NOTICE);

	ASSERT_EQ(notices.size(), 1u);
	EXPECT_EQ(notices[0].message, "drop cascades to view v1");
	EXPECT_EQ(notices[0].detail, "");
	for (Oid relid : {t1, v1, s1, i1})
		EXPECT_FALSE(relation_exists(relid)) << relid;
	/* Everything the dropped objects depended on went with them. */
	for (Oid relid : {t1, v1, s1, i1})
		EXPECT_EQ(rows_from(relid), std::vector<Row>{}) << relid;
}

/*
 * An index that implements a constraint is a part of the constraint: named
 * alone it is refused in favour of the constraint; its table's drop takes
 * the constraint and the index along silently.
 */
TEST_F(DependencyWalkTest, ConstraintIndexGoesWithItsConstraint)
{
	const Oid	t2 = create_relation("t2", RELKIND_RELATION);
	const Oid	index = create_index(t2, "t2_a_key", "a", true);
	const Oid	constraint = get_index_constraint(index);
	const ObjectAddress indexAddr = rel_addr(index);
	const ObjectAddress table = rel_addr(t2);

	ASSERT_NE(constraint, InvalidOid);
	vq_test_begin_subtransaction();

	const CaughtError err = catch_error([&] { performDeletion(&indexAddr, DROP_CASCADE, 0); });

	vq_test_end_subtransaction(false);
	EXPECT_EQ(err.sqlerrcode, ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST);
	EXPECT_EQ(err.message, "cannot drop index t2_a_key because constraint t2_a_key on table t2 requires it");
	EXPECT_EQ(err.hint, "You can drop constraint t2_a_key on table t2 instead.");

	ReportRecorder reports;

	performDeletion(&table, DROP_RESTRICT, 0);
	CommandCounterIncrement();
	EXPECT_EQ(reports.messages_at(NOTICE), std::vector<std::string>{});
	EXPECT_FALSE(relation_exists(t2));
	EXPECT_FALSE(relation_exists(index));
	EXPECT_FALSE(SearchSysCacheExists(ConstraintByOid, ObjectIdGetDatum(constraint)));
}

/*
 * Many dependents: the client detail stops at 100 lines and counts the
 * rest (singular and plural), the log detail has every line, and the
 * message counts all of them.
 */
TEST_F(DependencyWalkTest, LongReportsAreCutForTheClientOnly)
{
	struct Case
	{
		int			dependents;
		DropBehavior behavior;
		const char *tail;
	};
	const Case	cases[] = {
		{150, DROP_CASCADE, "\nand 50 other objects (see server log for list)"},
		{101, DROP_RESTRICT, "\nand 1 other object (see server log for list)"},
		{3, DROP_CASCADE, ""},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.dependents);
		vq_test_begin_subtransaction();

		const Oid	t = create_relation("walk_many", RELKIND_RELATION);
		const ObjectAddress table = rel_addr(t);
		std::vector<std::string> lines;

		for (int i = 0; i < c.dependents; i++)
		{
			const std::string name = "walk_many_v" + std::to_string(i);
			const Oid	v = create_relation(name.c_str(), RELKIND_VIEW);

			depend(rel_addr(v), table, DEPENDENCY_NORMAL);
			lines.push_back(c.behavior == DROP_RESTRICT ? desc(rel_addr(v)) + " depends on " + desc(table)
														: "drop cascades to " + desc(rel_addr(v)));
		}
		/* The report follows the walk's order; compare line sets and the cut separately. */
		std::vector<std::string> sortedLines = lines;

		std::sort(sortedLines.begin(), sortedLines.end());

		ReportRecorder reports;
		RecordedReport got;

		if (c.behavior == DROP_RESTRICT)
		{
			const CaughtError err = catch_error([&] { performDeletion(&table, c.behavior, 0); });

			EXPECT_EQ(err.message, "cannot drop " + desc(table) + " because other objects depend on it");
			got.detail = err.detail;
			got.detail_log = err.detail_log;
		}
		else
		{
			performDeletion(&table, c.behavior, 0);
			ASSERT_EQ(reports_at(reports, NOTICE).size(), 1u);
			got = reports_at(reports, NOTICE)[0];
			EXPECT_EQ(got.message, "drop cascades to " + std::to_string(c.dependents) + " other objects");
		}

		auto		split = [](const std::string &text) {
			std::vector<std::string> out;
			size_t		start = 0;

			for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
				out.push_back(text.substr(start, nl - start));
			out.push_back(text.substr(start));
			return out;
		};
		std::vector<std::string> logLines = split(got.detail_log);

		std::sort(logLines.begin(), logLines.end());
		EXPECT_EQ(logLines, sortedLines);

		const std::string tail = c.tail;
		const std::string expectedClientStart = got.detail_log.substr(0, got.detail.size() - tail.size());

		ASSERT_GE(got.detail.size(), tail.size());
		EXPECT_EQ(got.detail.substr(got.detail.size() - tail.size()), tail);
		EXPECT_EQ(split(got.detail.substr(0, got.detail.size() - tail.size())).size(),
				  static_cast<size_t>(std::min(c.dependents, 100)));
		/* The client's lines are the log's first ones. */
		EXPECT_EQ(got.detail.substr(0, got.detail.size() - tail.size()), expectedClientStart);
		vq_test_end_subtransaction(false);
	}
}

/* A loop among dependents ends; each object is dropped once. */
TEST_F(DependencyWalkTest, CircularChainsEnd)
{
	const Oid	t = create_relation("walk_loop_t", RELKIND_RELATION);
	const Oid	a = create_relation("walk_loop_a", RELKIND_VIEW);
	const Oid	b = create_relation("walk_loop_b", RELKIND_VIEW);
	const ObjectAddress table = rel_addr(t);

	depend(rel_addr(a), table, DEPENDENCY_NORMAL);
	depend(rel_addr(a), rel_addr(b), DEPENDENCY_NORMAL);
	depend(rel_addr(b), rel_addr(a), DEPENDENCY_NORMAL);

	ReportRecorder reports;

	performDeletion(&table, DROP_CASCADE, 0);
	CommandCounterIncrement();

	const std::vector<RecordedReport> notices = reports_at(reports, NOTICE);

	ASSERT_EQ(notices.size(), 1u);
	EXPECT_EQ(notices[0].message, "drop cascades to 2 other objects");
	for (Oid relid : {t, a, b})
		EXPECT_FALSE(relation_exists(relid)) << relid;
}

/*
 * A part of another object: named alone it is refused in favour of its
 * owner; named with its owner it goes with it; reached from something it
 * depends on, the walk takes the owner instead.
 */
TEST_F(DependencyWalkTest, PartsGoWithTheirOwners)
{
	const Oid	owner = create_relation("walk_owner", RELKIND_RELATION);
	const Oid	part = create_relation("walk_part", RELKIND_VIEW);
	const Oid	base = create_relation("walk_base", RELKIND_RELATION);
	const ObjectAddress ownerAddr = rel_addr(owner);
	const ObjectAddress partAddr = rel_addr(part);
	const ObjectAddress baseAddr = rel_addr(base);

	depend(partAddr, ownerAddr, DEPENDENCY_INTERNAL);
	depend(partAddr, baseAddr, DEPENDENCY_NORMAL);

	vq_test_begin_subtransaction();

	const CaughtError err = catch_error([&] { performDeletion(&partAddr, DROP_CASCADE, 0); });

	vq_test_end_subtransaction(false);
	EXPECT_EQ(err.sqlerrcode, ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST);
	EXPECT_EQ(err.message, "cannot drop " + desc(partAddr) + " because " + desc(ownerAddr) + " requires it");
	EXPECT_EQ(err.hint, "You can drop " + desc(ownerAddr) + " instead.");

	/* Both named: the part waits for its owner, no error. */
	vq_test_begin_subtransaction();
	{
		ObjectAddresses *both = new_object_addresses();

		add_exact_object_address(&partAddr, both);
		add_exact_object_address(&ownerAddr, both);
		performMultipleDeletions(both, DROP_RESTRICT, 0);
		CommandCounterIncrement();
		EXPECT_FALSE(relation_exists(part));
		EXPECT_FALSE(relation_exists(owner));
		EXPECT_TRUE(relation_exists(base));
		free_object_addresses(both);
	}
	vq_test_end_subtransaction(false);

	/* Reached from the base: the owner is what depends on it, and the part goes silently with the owner. */
	const std::string ownerLine = "drop cascades to " + desc(ownerAddr);
	ReportRecorder reports;

	vq_test_begin_subtransaction();
	performDeletion(&baseAddr, DROP_CASCADE, 0);
	CommandCounterIncrement();
	EXPECT_EQ(reports.messages_at(NOTICE), std::vector<std::string>{ownerLine});
	for (Oid relid : {owner, part, base})
		EXPECT_FALSE(relation_exists(relid)) << relid;
	vq_test_end_subtransaction(false);
}

/* A table and one of its columns named together: the column goes first, the table once. */
TEST_F(DependencyWalkTest, ColumnAndItsTableNamedTogether)
{
	const Oid	t = create_relation("walk_col_t", RELKIND_RELATION);
	const Oid	v = create_relation("walk_col_v", RELKIND_VIEW);
	const ObjectAddress column = rel_addr(t, 2);
	const ObjectAddress table = rel_addr(t);

	depend(rel_addr(v), column, DEPENDENCY_NORMAL);

	const std::string viewLine = "drop cascades to " + desc(rel_addr(v));
	ObjectAddresses *named = new_object_addresses();

	add_exact_object_address(&column, named);
	add_exact_object_address(&table, named);

	ReportRecorder reports;

	performMultipleDeletions(named, DROP_CASCADE, 0);
	CommandCounterIncrement();
	free_object_addresses(named);
	EXPECT_EQ(reports.messages_at(NOTICE), std::vector<std::string>{viewLine});
	EXPECT_FALSE(relation_exists(t));
	EXPECT_FALSE(relation_exists(v));
	EXPECT_EQ(rows_from(t), std::vector<Row>{});
}

/* Objects of the new cluster are pinned: no drop reaches them; the public schema is not. */
TEST_F(DependencyWalkTest, BuiltInObjectsArePinnedByClusterInitialisation)
{
	struct Case
	{
		ObjectAddress object;
		bool		pinned;
	};
	const Case	cases[] = {
		{{relation_oid::vq_type, type_oid::int4, 0}, true},
		{{relation_oid::vq_namespace, namespace_oid::vq_catalog, 0}, true},
		{{relation_oid::vq_class, relation_oid::vq_class, 0}, true},
		{{relation_oid::vq_class, index_oid::vq_depend_classid_objid_objsubid_index, 0}, true},	/* a catalog index */
		{{relation_oid::vq_proc, fn_oid::int4eq, 0}, true},
		{{relation_oid::vq_language, language_oid::internal, 0}, true},
		{{relation_oid::vq_collation, collation_oid::C, 0}, true},
		{{relation_oid::vq_namespace, namespace_oid::public_, 0}, false},
	};
	Relation	depRel = heap_open(relation_oid::vq_depend, AccessShareLock);

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.object.objectId);
		EXPECT_EQ(object_is_pinned(&c.object, depRel), c.pinned);
	}
	relation_close(depRel, AccessShareLock);

	for (const Case &c : cases)
	{
		if (!c.pinned)
			continue;
		SCOPED_TRACE(c.object.objectId);
		vq_test_begin_subtransaction();

		const CaughtError err = catch_error([&] { performDeletion(&c.object, DROP_CASCADE, 0); });

		vq_test_end_subtransaction(false);
		EXPECT_EQ(err.sqlerrcode, ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST);
		EXPECT_EQ(err.message, "cannot drop " + desc(c.object) + " because it is required by the database system");
	}
}

/* Emptying a schema drops what is in it, quietly, and keeps the schema; an empty one reports nothing. */
TEST_F(DependencyWalkTest, DeleteWhatDependsOnKeepsTheObject)
{
	const Oid	nsp = NamespaceCreate("walk_schema", 10, false);

	CommandCounterIncrement();

	const ObjectAddress schema = {relation_oid::vq_namespace, nsp, 0};

	{
		ReportRecorder reports;

		deleteWhatDependsOn(&schema, true);
		CommandCounterIncrement();
		EXPECT_EQ(reports.messages_at(NOTICE), std::vector<std::string>{});
		EXPECT_EQ(reports.messages_at(DEBUG2), std::vector<std::string>{});
	}

	const Oid	t = create_relation("walk_in_schema", RELKIND_RELATION, nsp);
	const Oid	v = create_relation("walk_view_elsewhere", RELKIND_VIEW);

	depend(rel_addr(v), rel_addr(t), DEPENDENCY_NORMAL);

	ReportRecorder reports;

	deleteWhatDependsOn(&schema, false);
	CommandCounterIncrement();
	/* Without notices the lines go to DEBUG2; the view outside the schema goes too. */
	EXPECT_EQ(reports.messages_at(NOTICE), std::vector<std::string>{});
	EXPECT_EQ(reports_at(reports, DEBUG2).empty(), false);
	EXPECT_FALSE(relation_exists(t));
	EXPECT_FALSE(relation_exists(v));
	EXPECT_TRUE(SearchSysCacheExists(SchemaByOid, ObjectIdGetDatum(nsp)));
}

/*
 * The session's temporary schema is emptied through the walk: what is in
 * it and what depends on that goes, the schema stays.
 */
TEST_F(DependencyWalkTest, TemporarySchemaIsEmptiedThroughTheWalk)
{
	InitTempTableNamespace();
	CommandCounterIncrement();

	const Oid	temp = get_namespace_oid(("vq_temp_" + std::to_string(MyBackendId)).c_str(), false);
	const Oid	inTemp = create_relation("walk_temp_v", RELKIND_VIEW, temp);
	const Oid	outside = create_relation("walk_uses_temp", RELKIND_VIEW);
	const Oid	rowtype = get_rel_type_id(inTemp);

	depend(rel_addr(outside), rel_addr(inTemp), DEPENDENCY_NORMAL);
	ASSERT_TRUE(isTempNamespace(temp));

	ResetTempTableNamespace();
	CommandCounterIncrement();
	EXPECT_FALSE(relation_exists(inTemp));
	EXPECT_FALSE(relation_exists(outside));
	EXPECT_FALSE(SearchSysCacheExists(TypeByOid, ObjectIdGetDatum(rowtype)));
	EXPECT_EQ(rows_from(inTemp), std::vector<Row>{});
	EXPECT_TRUE(SearchSysCacheExists(SchemaByOid, ObjectIdGetDatum(temp)));
}

/*
 * Expression dependencies over one table: its columns get the self kind
 * (never the whole table), other objects the other kind, built-in objects
 * nothing; duplicates collapse.
 */
TEST_F(DependencyWalkTest, SingleRelationExpressionsRecordColumnsAndUserObjects)
{
	const Oid	t = create_relation("walk_expr_t", RELKIND_RELATION);
	const Oid	other = create_relation("walk_expr_other", RELKIND_RELATION);
	const Oid	depender = create_relation("walk_expr_index", RELKIND_VIEW);

	auto		var = [](int16 attno) {
		return reinterpret_cast<Node *>(makeVar(1, attno, type_oid::int4, -1, InvalidOid, 0));
	};
	auto		call = [](Oid fn, List *args) {
		return reinterpret_cast<Node *>(makeFuncExpr(fn, type_oid::int4, args, InvalidOid, InvalidOid,
													 COERCE_EXPLICIT_CALL));
	};
	auto		regclass = [](Oid relid) {
		return reinterpret_cast<Node *>(makeConst(type_oid::regclass, -1, InvalidOid, 4, ObjectIdGetDatum(relid),
												  false, true));
	};

	struct Case
	{
		const char *what;
		Node	   *expr;
		std::vector<Row> rows;
	};
	const Oid	kClass = relation_oid::vq_class;
	const Oid	kProc = relation_oid::vq_proc;
	const Case	cases[] = {
		{"user function over two columns", call(kUserFunction, lappend(lappend(NIL, var(1)), var(2))),
		 {{kClass, depender, 0, kClass, t, 1, 'a'},
		  {kClass, depender, 0, kClass, t, 2, 'a'},
		  {kClass, depender, 0, kProc, kUserFunction, 0, 'n'}}},
		{"built-in function, one column twice", call(fn_oid::int4eq, lappend(lappend(NIL, var(1)), var(1))),
		 {{kClass, depender, 0, kClass, t, 1, 'a'}}},
		{"a relation named by a constant", regclass(other), {{kClass, depender, 0, kClass, other, 0, 'n'}}},
		{"a constant naming no relation", regclass(900077), {}},
		{"whole row only", var(0), {}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		vq_test_begin_subtransaction();

		const ObjectAddress dep = rel_addr(depender);

		/* The depender's own rows from its creation are not part of the case. */
		const std::vector<Row> before = rows_from(depender);

		recordDependencyOnSingleRelExpr(&dep, c.expr, t, DEPENDENCY_NORMAL, DEPENDENCY_AUTO);
		CommandCounterIncrement();

		std::vector<Row> added;

		for (const Row &r : rows_from(depender))
			if (std::find(before.begin(), before.end(), r) == before.end())
				added.push_back(r);
		std::vector<Row> expected = c.rows;

		std::sort(expected.begin(), expected.end());
		EXPECT_EQ(added, expected);
		vq_test_end_subtransaction(false);
	}

	/* A Var outside the range tables is an internal error. */
	const ObjectAddress dep = rel_addr(depender);
	Node	   *outer = reinterpret_cast<Node *>(makeVar(1, 1, type_oid::int4, -1, InvalidOid, 1));
	Node	   *badVarno = reinterpret_cast<Node *>(makeVar(2, 1, type_oid::int4, -1, InvalidOid, 0));

	EXPECT_EQ(catch_error([&] { recordDependencyOnSingleRelExpr(&dep, outer, t, DEPENDENCY_NORMAL, DEPENDENCY_AUTO); })
				  .message,
			  "invalid varlevelsup 1");
	EXPECT_EQ(catch_error([&] { recordDependencyOnSingleRelExpr(&dep, badVarno, t, DEPENDENCY_NORMAL, DEPENDENCY_AUTO); })
				  .message,
			  "invalid varno 2");
}

/* Retargeting rows: away from a pinned object refused; onto one the rows go, still counted. */
TEST_F(DependencyWalkTest, ChangeDependencyForRetargetsOrDeletes)
{
	const Oid	t = create_relation("walk_move_t", RELKIND_RELATION);
	const Oid	nsp = NamespaceCreate("walk_move_nsp", 10, false);

	CommandCounterIncrement();

	const Oid	kNsp = relation_oid::vq_namespace;
	const Oid	kClass = relation_oid::vq_class;

	/* The table's row on public moves to the new schema. */
	EXPECT_EQ(changeDependencyFor(kClass, t, kNsp, kPublic, nsp), 1);
	CommandCounterIncrement();
	{
		const std::vector<Row> rows = rows_from(t);

		EXPECT_NE(std::find(rows.begin(), rows.end(), Row{kClass, t, 0, kNsp, nsp, 0, 'n'}), rows.end());
		EXPECT_EQ(std::find(rows.begin(), rows.end(), Row{kClass, t, 0, kNsp, kPublic, 0, 'n'}), rows.end());
	}

	/* Onto the pinned system schema: the row goes, and is counted. */
	EXPECT_EQ(changeDependencyFor(kClass, t, kNsp, nsp, namespace_oid::vq_catalog), 1);
	CommandCounterIncrement();
	for (const Row &r : rows_from(t))
		EXPECT_NE(std::get<3>(r), kNsp);

	/* Away from it: nothing could be stored there to move. */
	const ObjectAddress system = {kNsp, namespace_oid::vq_catalog, 0};
	const CaughtError err = catch_error([&] { changeDependencyFor(kClass, t, kNsp, namespace_oid::vq_catalog, nsp); });

	EXPECT_EQ(err.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(err.message, "cannot remove dependency on " + desc(system) + " because it is a system object");
}

TEST_F(DependencyWalkTest, ObjectClassesAndAddressArrays)
{
	struct Case
	{
		ObjectAddress object;
		int			objclass;	/* -1: an error */
		const char *error;
	};
	const Case	cases[] = {
		{{relation_oid::vq_class, 5, 3}, CLASS_RELATION, nullptr},
		{{relation_oid::vq_proc, 5, 0}, CLASS_FUNCTION, nullptr},
		{{relation_oid::vq_largeobject, 5, 0}, CLASS_LARGE_OBJECT, nullptr},
		{{relation_oid::vq_event_trigger, 5, 0}, CLASS_EVENT_TRIGGER, nullptr},
		{{relation_oid::vq_type, 5, 1}, -1, "invalid non-zero objectSubId for object class 1247"},
		{{relation_oid::vq_attribute, 5, 0}, -1, "unrecognized object class: 1249"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.object.classId);

		int			got = -1;
		const CaughtError err = catch_error([&] { got = getObjectClass(&c.object); });

		EXPECT_EQ(got, c.objclass);
		EXPECT_EQ(err.message, c.error != nullptr ? c.error : "");
	}

	/* The array grows past its first 32 entries and keeps their order. */
	ObjectAddresses *addrs = new_object_addresses();

	for (Oid i = 1; i <= 70; i++)
	{
		const ObjectAddress a = rel_addr(i, static_cast<int32>(i % 3));

		add_exact_object_address(&a, addrs);
	}
	ASSERT_EQ(addrs->numrefs, 70);
	EXPECT_EQ(addrs->refs[69].objectId, 70u);

	struct Presence
	{
		ObjectAddress object;
		bool		present;
	};
	/* Entry i has sub-id i % 3: (3, 0) is a whole object, (4, 1) a column. */
	const Presence presence[] = {
		{rel_addr(3, 0), true},
		{rel_addr(3, 2), true},		/* a column of a whole object that is there */
		{rel_addr(4, 1), true},
		{rel_addr(4, 0), false},	/* only its column 1 is there */
		{rel_addr(4, 2), false},
		{{relation_oid::vq_proc, 3, 0}, false},
	};

	for (const Presence &p : presence)
	{
		SCOPED_TRACE(p.object.objectId * 10 + p.object.objectSubId);
		EXPECT_EQ(object_address_present(&p.object, addrs), p.present);
	}
	free_object_addresses(addrs);
}

}								/* namespace */
