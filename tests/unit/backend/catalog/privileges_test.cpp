/*
 * privileges_test.cpp
 *	  GRANT, REVOKE, default privileges and the role dependencies they keep,
 *	  in a session of the test cluster with roles of the test's own:
 *	  statements run through the utility dispatcher as the superuser or as
 *	  one of those roles.  What a grantor without grant options gets, the
 *	  vq_shdepend rows of grants, revokes and owner changes, the dependency
 *	  report of a role owning many objects here and some in two other
 *	  databases, DROP OWNED and REASSIGN OWNED.
 */
#include "vq_test.h"
#include "vq_test_acl.h"
#include "vq_test_cluster.h"
#include "catalog_session_test.h"
#include "vq_test_utility.h"
#include "vq_test_xact.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/namespace.h"
#include "catalog/vq_class.h"
#include "catalog/vq_default_acl.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_shdepend.h"
#include "commands/alter.h"
#include "commands/schemacmds.h"
#include "commands/tablecmds.h"
#include "catalog/vq_namespace.h"
#include "catalog/vq_proc.h"
#include "utils/fmgroids.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/syscache.h"

namespace
{

constexpr Oid kAlice = 16600;
constexpr Oid kBob = 16601;
constexpr Oid kCarol = 16602;
constexpr Oid kOtherDb1 = 16610;
constexpr Oid kOtherDb2 = 16611;
constexpr Oid kSuper = role_oid::bootstrap_superuser;

/* One vq_shdepend row as the tests compare them. */
using ShdepRow = std::tuple<Oid, Oid, int32, Oid, char>;	/* classid, objid, objsubid, refobjid, deptype */

class PrivilegesTest : public CatalogSessionTest
{
protected:
	void SetUp() override
	{
		CatalogSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		vq_test_start_command();
		vq_test_catalog_add_role({kAlice, "alice"});
		vq_test_catalog_add_role({kBob, "bob"});
		vq_test_catalog_add_role({kCarol, "carol"});
		/* The roles see the objects of the public schema and the built-in types. */
		run("GRANT USAGE ON SCHEMA public, vq_catalog TO PUBLIC");
	}
	void TearDown() override
	{
		vq_test_abort_command();
		CatalogSessionTest::TearDown();
	}

	static void run(const char *sql) { vq_test_run_utility(sql); }

	/* The statement's ERROR, in a subtransaction that is rolled back. */
	static CaughtError failure_of(const char *sql)
	{
		vq_test_begin_subtransaction("f");

		CaughtError err = catch_error([&] { run(sql); });

		vq_test_end_subtransaction(false);
		return err;
	}

	/* The WARNINGs the statement reports, as "SQLSTATE message". */
	static std::vector<std::string> warnings_of(const char *sql)
	{
		static std::vector<std::string> *sink;
		std::vector<std::string> out;
		emit_log_hook_type saved = emit_log_hook;
		const int	savedLog = log_min_messages;
		const int	savedClient = client_min_messages;

		log_min_messages = DEBUG5;
		client_min_messages = ERROR;
		sink = &out;
		emit_log_hook = [](ErrorData *edata) {
			if (edata->elevel == WARNING)
				sink->push_back(std::string(unpack_sql_state(edata->sqlerrcode)) + " " + edata->message);
		};
		run(sql);
		emit_log_hook = saved;
		log_min_messages = savedLog;
		client_min_messages = savedClient;
		return out;
	}

	static Oid relid(const char *name) { return RelnameGetRelid(name); }

	/* The relation's access list as text, "" when the column is null. */
	static std::string relacl(const char *name)
	{
		HeapTuple	tuple = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid(name)));
		bool		isnull = false;
		Datum		acl = SysCacheGetAttr(RelationByOid, tuple, Anum_vq_class_relacl, &isnull);
		std::string text;

		if (!isnull)
			text = DatumGetCString(DirectFunctionCall1(array_out, acl));
		ReleaseSysCache(tuple);
		return text;
	}

	static Oid relowner(const char *name)
	{
		HeapTuple	tuple = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid(name)));
		const Oid	owner = vq_row_fixed_part<FormData_vq_class>(tuple)->relowner;

		ReleaseSysCache(tuple);
		return owner;
	}

	/* The rows that reference the role, in this database or of shared objects, sorted. */
	static std::vector<ShdepRow> rows_of_role(Oid role)
	{
		std::vector<ShdepRow> rows;

		vq_test_scan_catalog(relation_oid::vq_shdepend, [&](HeapTuple tup, TupleDesc) {
			const auto *row = vq_row_fixed_part<FormData_vq_shdepend>(tup);

			if (row->refclassid == relation_oid::vq_authid && row->refobjid == role &&
				(row->dbid == MyDatabaseId || row->dbid == InvalidOid))
				rows.emplace_back(row->classid, row->objid, row->objsubid, row->refobjid, row->deptype);
		});
		std::sort(rows.begin(), rows.end());
		return rows;
	}

	/* Writes one vq_shdepend row as another database's object would have it. */
	static void add_remote_row(Oid dbid, Oid objid, Oid role)
	{
		Relation	rel = heap_open(relation_oid::vq_shdepend, RowExclusiveLock);
		Datum		values[Natts_vq_shdepend] = {
			ObjectIdGetDatum(dbid), ObjectIdGetDatum(relation_oid::vq_class), ObjectIdGetDatum(objid),
			Int32GetDatum(0), ObjectIdGetDatum(relation_oid::vq_authid), ObjectIdGetDatum(role),
			CharGetDatum(SHARED_DEPENDENCY_OWNER)};
		bool		nulls[Natts_vq_shdepend] = {};
		HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);

		simple_heap_insert(rel, tup);
		CatalogUpdateIndexes(rel, tup);
		relation_close(rel, RowExclusiveLock);
		CommandCounterIncrement();
	}

	/* The owner column of an object's row. */
	static Oid owner_of(int cacheId, Oid objectId, AttrNumber ownerColumn)
	{
		HeapTuple	tuple = SearchSysCache(cacheId, ObjectIdGetDatum(objectId));
		bool		isnull = false;
		const Oid	owner = DatumGetObjectId(SysCacheGetAttr(cacheId, tuple, ownerColumn, &isnull));

		ReleaseSysCache(tuple);
		return owner;
	}

	static void change_owner(const char *name, Oid role)
	{
		ATExecChangeOwner(relid(name), role, false, AccessExclusiveLock);
		CommandCounterIncrement();
	}
};

std::vector<std::string>
lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	size_t		start = 0;

	while (start <= text.size())
	{
		const size_t end = std::min(text.find('\n', start), text.size());

		lines.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	return lines;
}

/*
 * A grantor's rights decide what a grant gives: without a grant option
 * the grant warns and changes nothing, with none at all it is refused;
 * grant options go to roles only.
 */
TEST_F(PrivilegesTest, GrantorWithoutGrantOptions)
{
	run("CREATE TABLE t (a int)");
	run("CREATE TABLE u (a int)");
	run("GRANT SELECT ON t TO alice");
	run("GRANT UPDATE ON t TO carol WITH GRANT OPTION");

	const std::string before = relacl("t");

	{
		VqTestAsRole asAlice(kAlice);

		EXPECT_EQ(warnings_of("GRANT SELECT ON t TO bob"),
				  std::vector<std::string>{"01007 no privileges were granted for \"t\""});
		const CaughtError denied = failure_of("GRANT SELECT ON u TO bob");

		EXPECT_EQ(denied.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
		EXPECT_EQ(denied.message, "permission denied for relation u");
	}
	EXPECT_EQ(relacl("t"), before);
	{
		VqTestAsRole asCarol(kCarol);

		EXPECT_EQ(warnings_of("GRANT SELECT, UPDATE ON t TO bob"),
				  std::vector<std::string>{"01007 not all privileges were granted for \"t\""});
	}
	EXPECT_EQ(relacl("t"), "{vqsuper=arwdDxt/vqsuper,alice=r/vqsuper,carol=w*/vqsuper,bob=w/carol}");

	const CaughtError toPublic = failure_of("GRANT SELECT ON t TO PUBLIC WITH GRANT OPTION");

	EXPECT_EQ(toPublic.sqlerrcode, ERRCODE_INVALID_GRANT_OPERATION);
	EXPECT_EQ(toPublic.message, "grant options can only be granted to roles");

	/* Taking carol's grant option needs CASCADE for what she granted with it. */
	const CaughtError dependent = failure_of("REVOKE GRANT OPTION FOR UPDATE ON t FROM carol");

	EXPECT_EQ(dependent.sqlerrcode, ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST);
	run("REVOKE GRANT OPTION FOR UPDATE ON t FROM carol CASCADE");
	EXPECT_EQ(relacl("t"), "{vqsuper=arwdDxt/vqsuper,alice=r/vqsuper,carol=w/vqsuper}");
}

/*
 * The access-list rows of vq_shdepend follow the lists: a grant to a role
 * adds one (a column grant one of its column), none for PUBLIC or the
 * owner; a revoke removes it; a new owner loses its own rows.
 */
TEST_F(PrivilegesTest, AccessListRowsFollowGrantsRevokesAndOwners)
{
	run("CREATE TABLE t (a int, b int)");

	const Oid	t = relid("t");
	const Oid	cls = relation_oid::vq_class;

	run("GRANT SELECT ON t TO PUBLIC");
	run("GRANT SELECT ON t TO vqsuper");
	run("GRANT SELECT ON t TO alice");
	run("GRANT UPDATE (b) ON t TO alice, bob");
	EXPECT_EQ(rows_of_role(kAlice), (std::vector<ShdepRow>{{cls, t, 0, kAlice, 'a'}, {cls, t, 2, kAlice, 'a'}}));
	EXPECT_EQ(rows_of_role(kBob), (std::vector<ShdepRow>{{cls, t, 2, kBob, 'a'}}));
	/* The pinned superuser has its pin row only. */
	const std::vector<ShdepRow> pinOnly = {{InvalidOid, InvalidOid, 0, kSuper, 'p'}};

	EXPECT_EQ(rows_of_role(kSuper), pinOnly);

	/* REVOKE on the table takes the column's update too, and with it bob's row. */
	run("REVOKE UPDATE ON t FROM bob");
	EXPECT_EQ(rows_of_role(kBob), std::vector<ShdepRow>{});
	EXPECT_EQ(rows_of_role(kAlice), (std::vector<ShdepRow>{{cls, t, 0, kAlice, 'a'}, {cls, t, 2, kAlice, 'a'}}));

	/* Alice becomes the owner: one owner row, no access-list rows. */
	change_owner("t", kAlice);
	EXPECT_EQ(relowner("t"), kAlice);
	EXPECT_EQ(rows_of_role(kAlice), (std::vector<ShdepRow>{{cls, t, 0, kAlice, 'o'}}));
	/* The superuser, now a grantee of the list rewritten for alice, is still pinned: no row. */
	EXPECT_EQ(rows_of_role(kSuper), pinOnly);

	run("DROP TABLE t");
	EXPECT_EQ(rows_of_role(kAlice), std::vector<ShdepRow>{});
}

/*
 * A new database gets copies of its template's rows (not those of shared
 * objects); a dropped database loses its rows and those of itself.
 */
TEST_F(PrivilegesTest, DatabaseCreationCopiesAndDropDeletesRows)
{
	vq_test_catalog_add_database({kOtherDb1, "copied"});
	run("CREATE TABLE t (a int)");
	run("GRANT SELECT ON t TO alice");
	change_owner("t", kBob);
	recordDependencyOnOwner(relation_oid::vq_database, kOtherDb1, kAlice);
	CommandCounterIncrement();

	/* The rows of a database, and of the database object itself. */
	const auto rows_of_database = [](Oid dbid, Oid classid) {
		std::vector<ShdepRow> rows;

		vq_test_scan_catalog(relation_oid::vq_shdepend, [&](HeapTuple tup, TupleDesc) {
			const auto *row = vq_row_fixed_part<FormData_vq_shdepend>(tup);

			if (row->dbid == dbid && (classid == InvalidOid || row->classid == classid))
				rows.emplace_back(row->classid, row->objid, row->objsubid, row->refobjid, row->deptype);
		});
		std::sort(rows.begin(), rows.end());
		return rows;
	};
	const Oid	t = relid("t");
	const std::vector<ShdepRow> here = {{relation_oid::vq_class, t, 0, kAlice, 'a'},
										{relation_oid::vq_class, t, 0, kBob, 'o'}};

	ASSERT_EQ(rows_of_database(MyDatabaseId, InvalidOid), here);
	copyTemplateDependencies(MyDatabaseId, kOtherDb1);
	CommandCounterIncrement();
	EXPECT_EQ(rows_of_database(kOtherDb1, InvalidOid), here);
	EXPECT_EQ(rows_of_database(InvalidOid, relation_oid::vq_database).size(), 1u);

	dropDatabaseDependencies(kOtherDb1);
	CommandCounterIncrement();
	EXPECT_EQ(rows_of_database(kOtherDb1, InvalidOid), std::vector<ShdepRow>{});
	EXPECT_EQ(rows_of_database(InvalidOid, relation_oid::vq_database), std::vector<ShdepRow>{});
	EXPECT_EQ(rows_of_database(MyDatabaseId, InvalidOid), here);
}

/*
 * The report for a role owning 120 objects here and objects in two other
 * databases: 100 lines for the client with the two counts of what was left
 * out, every line for the log; the pinned superuser is refused at once.
 */
TEST_F(PrivilegesTest, DependencyReportOfARoleWithManyObjects)
{
	vq_test_catalog_add_database({kOtherDb1, "elsewhere"});
	vq_test_catalog_add_database({kOtherDb2, "faraway"});
	for (int i = 0; i < 120; i++)
	{
		const std::string name = "owned" + std::to_string(i);

		run(("CREATE TABLE " + name + " (a int)").c_str());
		change_owner(name.c_str(), kCarol);
	}
	add_remote_row(kOtherDb1, 30001, kCarol);
	add_remote_row(kOtherDb1, 30002, kCarol);
	add_remote_row(kOtherDb2, 30003, kCarol);

	char	   *detail = nullptr;
	char	   *detailLog = nullptr;

	ASSERT_TRUE(checkSharedDependencies(relation_oid::vq_authid, kCarol, &detail, &detailLog));

	const std::vector<std::string> client = lines_of(detail);
	const std::vector<std::string> log = lines_of(detailLog);

	ASSERT_EQ(client.size(), 102u);
	EXPECT_EQ(std::count_if(client.begin(), client.end(),
							[](const std::string &l) { return l.rfind("owner of table owned", 0) == 0; }),
			  100);
	EXPECT_EQ(client[100], "and 20 other objects (see server log for list)");
	EXPECT_EQ(client[101], "and objects in 2 other databases (see server log for list)");
	ASSERT_EQ(log.size(), 122u);
	/* The other databases come in the order the scan first meets them. */
	const std::vector<std::string> remote = {log[120], log[121]};

	EXPECT_TRUE(std::is_permutation(remote.begin(), remote.end(),
									std::vector<std::string>{"2 objects in database elsewhere",
															 "1 object in database faraway"}.begin()));

	/* A role nothing depends on has no report. */
	ASSERT_FALSE(checkSharedDependencies(relation_oid::vq_authid, kBob, &detail, &detailLog));
	EXPECT_EQ(detail, nullptr);
	EXPECT_EQ(detailLog, nullptr);

	const CaughtError pinned = catch_error([] {
		char	   *d = nullptr;
		char	   *l = nullptr;

		(void) checkSharedDependencies(relation_oid::vq_authid, kSuper, &d, &l);
	});

	EXPECT_EQ(pinned.sqlerrcode, ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST);
	EXPECT_EQ(pinned.message, "cannot drop role vqsuper because it is required by the database system");
}

/*
 * DROP OWNED drops the role's objects and revokes its rights on others;
 * REASSIGN OWNED hands its objects, with their indexes, to another role.
 * Default privileges: DROP OWNED deletes the role's own entries and takes
 * it out of other roles' entries, which go once they equal the default.
 */
TEST_F(PrivilegesTest, DropOwnedAndReassignOwned)
{
	run("CREATE TABLE mine (a int PRIMARY KEY)");
	run("CREATE TABLE theirs (a int)");
	run("CREATE TABLE kept (a int PRIMARY KEY)");
	change_owner("mine", kBob);
	change_owner("kept", kBob);
	EXPECT_EQ(relowner("mine_pkey"), kBob);
	run("GRANT SELECT, UPDATE (a) ON theirs TO bob");
	run("ALTER DEFAULT PRIVILEGES FOR ROLE alice GRANT SELECT ON TABLES TO bob");
	run("ALTER DEFAULT PRIVILEGES FOR ROLE bob REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC");

	int			defaultRows = 0;

	vq_test_scan_catalog(relation_oid::vq_default_acl, [&](HeapTuple, TupleDesc) { defaultRows++; });
	EXPECT_EQ(defaultRows, 2);

	/* A schema of bob's, and a function of the generic kind given to bob. */
	run("CREATE SCHEMA bobs");

	const Oid	bobs = get_namespace_oid("bobs", false);

	AlterSchemaOwner_oid(bobs, kBob);
	{
		Relation	procRel = heap_open(relation_oid::vq_proc, RowExclusiveLock);

		AlterObjectOwner_internal(procRel, fn_oid::int4pl, kBob);
		relation_close(procRel, NoLock);
	}
	CommandCounterIncrement();
	EXPECT_EQ(owner_of(SchemaByOid, bobs, Anum_vq_namespace_nspowner), kBob);
	EXPECT_EQ(owner_of(FunctionByOid, fn_oid::int4pl, Anum_vq_proc_proowner), kBob);

	/*
	 * REASSIGN OWNED moves kept and mine with their indexes, the schema and
	 * the function, and leaves bob's default entry.
	 */
	run("REASSIGN OWNED BY bob TO carol");
	EXPECT_EQ(owner_of(SchemaByOid, bobs, Anum_vq_namespace_nspowner), kCarol);
	EXPECT_EQ(owner_of(FunctionByOid, fn_oid::int4pl, Anum_vq_proc_proowner), kCarol);
	run("DROP SCHEMA bobs");
	EXPECT_EQ(relowner("mine"), kCarol);
	EXPECT_EQ(relowner("mine_pkey"), kCarol);
	EXPECT_EQ(relowner("kept"), kCarol);
	/* The dropped schema took its row along. */
	EXPECT_EQ(rows_of_role(kCarol), (std::vector<ShdepRow>{{relation_oid::vq_proc, fn_oid::int4pl, 0, kCarol, 'o'},
															{relation_oid::vq_class, relid("mine"), 0, kCarol, 'o'},
															{relation_oid::vq_class, relid("kept"), 0, kCarol, 'o'}}));

	change_owner("mine", kBob);
	run("DROP OWNED BY bob");
	EXPECT_EQ(relid("mine"), InvalidOid);
	EXPECT_NE(relid("kept"), InvalidOid);
	EXPECT_EQ(relacl("theirs"), "{vqsuper=arwdDxt/vqsuper}");
	EXPECT_EQ(rows_of_role(kBob), std::vector<ShdepRow>{});
	defaultRows = 0;
	vq_test_scan_catalog(relation_oid::vq_default_acl, [&](HeapTuple, TupleDesc) { defaultRows++; });
	EXPECT_EQ(defaultRows, 0);

	struct Refusal
	{
		const char *sql;
		const char *message;
	};
	const Refusal refusals[] = {
		{"DROP OWNED BY vqsuper",
		 "cannot drop objects owned by role vqsuper because they are required by the database system"},
		{"REASSIGN OWNED BY alice, vqsuper TO bob",
		 "cannot reassign ownership of objects owned by role vqsuper because they are required by the database "
		 "system"},
	};

	for (const Refusal &r : refusals)
	{
		SCOPED_TRACE(r.sql);
		const CaughtError err = failure_of(r.sql);

		EXPECT_EQ(err.sqlerrcode, ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST);
		EXPECT_EQ(err.message, r.message);
	}

	VqTestAsRole asAlice(kAlice);
	const CaughtError denied = failure_of("DROP OWNED BY bob");

	EXPECT_EQ(denied.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
	EXPECT_EQ(denied.message, "permission denied to drop objects");
}

/*
 * Default privileges of a new table: the database-wide list (or the
 * built-in one) merged with its schema's; none when that is the built-in
 * list, and an empty list when everything was revoked.
 */
TEST_F(PrivilegesTest, DefaultPrivilegesOfNewObjects)
{
	const Oid	publicNsp = get_namespace_oid("public", false);

	run("ALTER DEFAULT PRIVILEGES FOR ROLE alice IN SCHEMA public GRANT SELECT ON TABLES TO bob");

	Acl		   *acl = get_user_default_acl(ACL_OBJECT_RELATION, kAlice, publicNsp);

	ASSERT_NE(acl, nullptr);
	EXPECT_EQ(std::string(DatumGetCString(DirectFunctionCall1(array_out, PointerGetDatum(acl)))),
			  "{alice=arwdDxt/alice,bob=r/alice}");
	EXPECT_EQ(get_user_default_acl(ACL_OBJECT_RELATION, kAlice, namespace_oid::vq_catalog), nullptr);
	EXPECT_EQ(get_user_default_acl(ACL_OBJECT_SEQUENCE, kAlice, publicNsp), nullptr);

	run("ALTER DEFAULT PRIVILEGES FOR ROLE alice REVOKE ALL ON FUNCTIONS FROM PUBLIC, alice");
	acl = get_user_default_acl(ACL_OBJECT_FUNCTION, kAlice, publicNsp);
	ASSERT_NE(acl, nullptr);
	EXPECT_EQ(vq_acl_count(acl), 0);

	/* Granting back what the built-in list holds deletes the row again. */
	run("ALTER DEFAULT PRIVILEGES FOR ROLE alice GRANT ALL ON FUNCTIONS TO PUBLIC, alice");
	EXPECT_EQ(get_user_default_acl(ACL_OBJECT_FUNCTION, kAlice, publicNsp), nullptr);

	/*
	 * A table alice creates gets the table list and its row type the type
	 * list; bob has a row for each, besides those of the two entries of
	 * alice's default privileges that name him.
	 */
	run("ALTER DEFAULT PRIVILEGES FOR ROLE alice GRANT USAGE ON TYPES TO bob");
	run("GRANT CREATE ON SCHEMA public TO alice");
	{
		VqTestAsRole asAlice(kAlice);

		run("CREATE TABLE alices (a int)");
	}
	EXPECT_EQ(relacl("alices"), "{alice=arwdDxt/alice,bob=r/alice}");

	std::vector<ShdepRow> objectRows;
	int			defaultAclRows = 0;

	for (const ShdepRow &row : rows_of_role(kBob))
	{
		if (std::get<0>(row) == relation_oid::vq_default_acl)
			defaultAclRows++;
		else
			objectRows.push_back(row);
	}
	EXPECT_EQ(defaultAclRows, 2);
	EXPECT_EQ(objectRows, (std::vector<ShdepRow>{{relation_oid::vq_type, get_rel_type_id(relid("alices")), 0, kBob, 'a'},
												 {relation_oid::vq_class, relid("alices"), 0, kBob, 'a'}}));
}

}								/* namespace */
