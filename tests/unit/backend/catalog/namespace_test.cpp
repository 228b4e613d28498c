/*
 * namespace_test.cpp
 *	  The search path of one session on the test cluster: the path worked
 *	  out from the setting ($user, duplicates, missing schemas, vq_catalog
 *	  placed by the setting, USAGE and the current role), the temporary
 *	  schema created on demand and forgotten with a rolled-back
 *	  (sub)transaction, override paths; qualified names, relation lookup
 *	  and creation schemas; function candidates and visibility; operator
 *	  classes along the path.
 */
#include "namespace_test_support.h"
#include "vq_test_cluster.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "commands/defrem.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "parser/gramstmts.h"
#include "storage/lock.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/syscache.h"

namespace
{

// Plays the privileged role: it owns most schemas the tests make, and its path keeps schemas that
// drop out for alice. SetUp makes it the current role, so a test that wants a privilege check to
// bite has to call become(kAlice) first.
constexpr Oid kAdmin = role_oid::bootstrap_superuser;
constexpr Oid kAlice = 16600;

// Copies the list into a vector so that EXPECT_EQ compares the OIDs one by one, order included. An
// empty list gives an empty vector, which is what the explicit part of an empty search path is
// compared with.
std::vector<Oid>
oids(List *list)
{
	std::vector<Oid> out;
	ListElement *l;

	foreach(l, list)
		out.push_back(lfirst_oid(l));
	return out;
}

// Builds the list of String nodes that name lookups take, one node per dotted part: names({"b",
// "f"}) stands for b.f. Each part is copied with pstrdup, so the list does not point into the
// caller's literals.
List *
names(std::initializer_list<const char *> parts)
{
	List	   *list = NIL;

	for (const char *p : parts)
		list = lappend(list, makeString(pstrdup(p)));
	return list;
}

// A null schema makes an unqualified name, to be resolved along the search path. Some calls under
// test rewrite relpersistence in the RangeVar they are given, so a case that reads it afterwards
// needs a fresh one.
RangeVar *
rv(const char *schema, const char *rel, char persistence = RELPERSISTENCE_PERMANENT)
{
	RangeVar   *r = makeRangeVar(schema != nullptr ? pstrdup(schema) : nullptr, pstrdup(rel), -1);

	r->relpersistence = persistence;
	return r;
}

// Holds what the tests share: the role and security context to put back, and the OIDs of the
// schemas made. The search path belongs to the process rather than to the fixture object, so SetUp
// and TearDown both set it to the same default.
class NamespaceTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		// The flag is static because googletest builds a new fixture object for each test while
		// the backend state lives as long as the process; a member would run InitializeSearchPath
		// again for the second test.
		static bool initialized = false;

		if (!initialized)
		{
			InitializeSearchPath();
			initialized = true;
		}
		// Taken before become() changes the role, so that TearDown puts back the role the session
		// had on entry and not kAdmin.
		GetUserIdAndSecContext(&savedUser_, &savedContext_);
		begin();
		// The current database needs a name here: three-part names are accepted when their first
		// part is "regression" and refused otherwise. The role row gives alice a name for "$user"
		// to turn into a schema name.
		vq_test_catalog_add_database({.oid = kVqClusterDb, .name = "regression"});
		vq_test_catalog_add_role({.oid = kAlice, .name = "alice"});
		commit();
		become(kAdmin);
		set_path("\"$user\",public");
	}
	void TearDown() override
	{
		// A failed ASSERT returns from the test with its transaction still open, so that is ended
		// first. The order matters for the path as well: a setting changed inside a transaction is
		// undone when that transaction rolls back, so the reset has to come after it.
		vq_test_leave_transaction();
		SetUserIdAndSecContext(savedUser_, savedContext_);
		set_path("\"$user\",public");
		VqClusterSessionTest::TearDown();
	}

	// Changes the current role without a login; the zero clears the security context flags. Path
	// entries are chosen by the current role's privileges, so the next path() call may give
	// another answer with the setting untouched.
	static void become(Oid role) { SetUserIdAndSecContext(role, 0); }
	static void set_path(const char *value)
	{
		// Follows the transaction it is called in: called before begin() the value outlasts a
		// later abort(), called after begin() it goes back with the rollback. Several tests below
		// depend on which of the two they use.
		SetConfigOption("search_path", value, VQC_USERSET, VQC_S_SESSION);
	}
	// With implicit true the result includes schemas the setting did not name, such as vq_catalog
	// put in front; with false those are left out. For "s2, public" that is {vq_catalog, s2,
	// public} against {s2, public}. Fetching can also create a pending temporary schema, so this
	// is not a pure read.
	static std::vector<Oid> path(bool implicit = true) { return oids(fetch_search_path(implicit)); }

	/* Schemas made in a transaction of their own, by name. */
	void schemas(std::initializer_list<std::pair<const char *, Oid>> list)
	{
		// Committed at once, so the schemas outlive the abort() most tests end with and are there
		// for each later transaction of the test. It follows that schemas() has to be called
		// outside a transaction.
		begin();
		for (const auto &[name, owner] : list)
			schema_[name] = NamespaceCreate(name, owner, false);
		commit();
	}

	// Filled by schemas(). Reading it with operator[] for a name that was not made does not fail
	// but yields 0, which is InvalidOid, so the spelling has to match the one given to schemas().
	std::map<std::string, Oid> schema_;
	Oid			savedUser_ = InvalidOid;
	int			savedContext_ = 0;
};

}								/* namespace */

TEST_F(NamespaceTest, SearchPathFromTheSetting)
{
	// The schema vqsuper_not starts with the administrator's role name without being equal to it,
	// so the first case also shows that "$user" needs the whole name to match. The schema alice is
	// owned by the role alice, which gives her USAGE on it.
	schemas({{"s1", kAdmin}, {"s2", kAdmin}, {"alice", kAlice}, {"vqsuper_not", kAdmin}});

	const Oid	s1 = schema_["s1"];
	const Oid	s2 = schema_["s2"];
	const Oid	al = schema_["alice"];
	const Oid	cat = namespace_oid::vq_catalog;
	const Oid	pub = namespace_oid::public_;
	const struct
	{
		const char *setting;
		Oid			role;
		// The path as searched, then the same without the schemas added implicitly. For "s1, s1,
		// nosuch, public, s1" the repeats and the missing schema drop out, leaving {s1, public},
		// and vq_catalog goes in front of the full form. Where the setting names vq_catalog
		// itself, both columns are equal and it stays where it was written.
		std::vector<Oid> full;
		std::vector<Oid> explicit_part;
	}			cases[] = {
		{"\"$user\",public", kAdmin, {cat, pub}, {pub}},	/* no schema named vqsuper */
		{"public, vq_catalog", kAdmin, {pub, cat}, {pub, cat}},
		{"", kAdmin, {cat}, {}},
		{"s1, s1, nosuch, public, s1", kAdmin, {cat, s1, pub}, {s1, pub}},
		{"vq_catalog, s2", kAdmin, {cat, s2}, {cat, s2}},
		{"\"$user\", s1", kAlice, {cat, al}, {al}},	/* s1 is not alice's to use */
		{"\"S1\", s2", kAdmin, {cat, s2}, {s2}},	/* quoted: case kept */
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.setting);
		become(c.role);
		set_path(c.setting);
		begin();
		EXPECT_EQ(path(true), c.full);
		EXPECT_EQ(path(false), c.explicit_part);

		// One slot is less than most cases need: for {vq_catalog, s1, public} the call returns 3
		// with room for one entry. A caller has to compare the result with its array size before
		// reading that many entries.
		Oid			sarray[1];

		/* A short array still gets the full count. */
		EXPECT_EQ(fetch_search_path_array(sarray, 1), static_cast<int>(c.full.size()));
		abort();
	}

	/* An empty path has no schema to create in. */
	become(kAdmin);
	// vq_catalog is still searched under this setting, as the third case shows, but being there
	// implicitly does not make it a target for new objects, hence the error.
	set_path("");
	begin();

	char	   *objname;
	CaughtError err = catch_error([&] { (void) QualifiedNameGetCreationNamespace(names({"x"}), &objname); });

	EXPECT_EQ(err.message, "no schema has been selected to create in");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INVALID_SCHEMA_NAME);
	// The call frame is built by hand because the answer expected is SQL null, which is read from
	// frame.isnull; a helper that returns just a Datum would have no place for it.
	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;

	fmgr_info(fn_oid::current_schema, &flinfo);
	InitFunctionCallFrame(&frame, &flinfo, 0, InvalidOid, nullptr, nullptr);
	(void) FunctionCallInvoke(&frame);
	EXPECT_TRUE(frame.isnull) << "current_schema of an empty path";
	abort();
}

// The setting is written once and just the role changes between the checks. A path remembered by
// its setting alone would pass the first check and fail the second, so this guards the rule that
// the role is part of what makes a worked-out path valid.
TEST_F(NamespaceTest, UsageFollowsTheCurrentRole)
{
	schemas({{"locked", kAdmin}, {"mine", kAlice}});
	set_path("locked, mine, public");

	const Oid	cat = namespace_oid::vq_catalog;

	begin();
	EXPECT_EQ(path(), (std::vector<Oid>{cat, schema_["locked"], schema_["mine"], namespace_oid::public_}));
	/*
	 * The same setting for a role without USAGE on locked: it drops out,
	 * silently; public stays, every role holding USAGE on it in a new cluster.
	 */
	become(kAlice);
	EXPECT_EQ(path(), (std::vector<Oid>{cat, schema_["mine"], namespace_oid::public_}));
	/* And come back with the role that has it, without any change of the setting. */
	become(kAdmin);
	EXPECT_EQ(path(), (std::vector<Oid>{cat, schema_["locked"], schema_["mine"], namespace_oid::public_}));

	/* A name looked up explicitly in a schema without USAGE is refused. */
	become(kAlice);

	// Contrast with the path above: the same missing privilege that quietly drops a schema from
	// the path is an error when the caller names the schema.
	CaughtError err = catch_error([] { (void) LookupExplicitNamespace("locked", false); });

	EXPECT_EQ(err.message, "permission denied for schema locked");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
	abort();
}

TEST_F(NamespaceTest, TemporarySchemaOnDemand)
{
	// The schema name carries the backend number of the session, so backend 3 would use vq_temp_3.
	// The alias vq_temp stands for it whatever the number is.
	const std::string tempname = "vq_temp_" + std::to_string(MyBackendId);

	set_path("vq_temp, public");
	begin();
	ASSERT_EQ(DatumGetObjectId(OidFunctionCall0Coll(fn_oid::vq_my_temp_schema, InvalidOid)), InvalidOid);

	/* Creation is pending on the temporary schema: fetching the path makes it. */
	std::vector<Oid> p = path(false);

	// An ASSERT, since p[0] and p[1] are read next. Two entries are expected although path(false)
	// leaves out implicit schemas, because the setting names vq_temp itself.
	ASSERT_EQ(p.size(), 2u);

	const Oid	temp = p[0];

	EXPECT_EQ(get_namespace_name(temp), tempname);
	EXPECT_EQ(p[1], namespace_oid::public_);
	EXPECT_EQ(DatumGetObjectId(OidFunctionCall0Coll(fn_oid::vq_my_temp_schema, InvalidOid)), temp);
	EXPECT_TRUE(isTempNamespace(temp));
	EXPECT_EQ(GetTempNamespaceBackendId(temp), MyBackendId);
	EXPECT_EQ(get_namespace_name(GetTempToastNamespace()), "vq_toast_temp_" + std::to_string(MyBackendId));
	EXPECT_FALSE(DatumGetBool(OidFunctionCall1Coll(fn_oid::vq_is_other_temp_schema, InvalidOid, ObjectIdGetDatum(temp))));
	EXPECT_EQ(LookupExplicitNamespace("vq_temp", false), temp);

	/* The default setting: the temporary schema, vq_catalog, public. */
	set_path("\"$user\",public");
	// vq_temp is not in this setting, so the schema is now an implicit entry and goes ahead of
	// even vq_catalog. It is still where an unqualified temporary table is created, while public
	// remains the schema named by the setting.
	EXPECT_EQ(path(), (std::vector<Oid>{temp, namespace_oid::vq_catalog, namespace_oid::public_}));
	EXPECT_EQ(RangeVarGetCreationNamespace(rv(nullptr, "t", RELPERSISTENCE_TEMP)), temp);
	// Takes back both the new schema and the set_path made after begin(). That is why the default
	// setting is written again before the next transaction starts.
	abort();

	/* Rolled back: forgotten (the setting went back to "vq_temp, public" with the transaction). */
	set_path("\"$user\",public");
	begin();
	EXPECT_EQ(DatumGetObjectId(OidFunctionCall0Coll(fn_oid::vq_my_temp_schema, InvalidOid)), InvalidOid);
	EXPECT_EQ(path(), (std::vector<Oid>{namespace_oid::vq_catalog, namespace_oid::public_}));

	/* Made in a subtransaction that rolls back: forgotten too; the next temporary table makes it again. */
	vq_test_begin_subtransaction("s");
	// Makes the schema directly, without going through a path or a table name. The checks after
	// the rollback look at the remembered OID and at the catalog row separately, since a session
	// that forgot one but kept the other would either use a schema that is gone or miss one that
	// exists.
	InitTempTableNamespace();
	EXPECT_NE(DatumGetObjectId(OidFunctionCall0Coll(fn_oid::vq_my_temp_schema, InvalidOid)), InvalidOid);
	vq_test_end_subtransaction(false);
	EXPECT_EQ(DatumGetObjectId(OidFunctionCall0Coll(fn_oid::vq_my_temp_schema, InvalidOid)), InvalidOid);
	EXPECT_EQ(LookupNamespaceNoError("vq_temp"), InvalidOid);
	EXPECT_EQ(get_namespace_oid(tempname.c_str(), true), InvalidOid) << "its row went with the subtransaction";

	// The earlier rollback must leave the session able to start over: asking for a place for a
	// temporary table makes the schema anew under the same name.
	const Oid	again = RangeVarGetCreationNamespace(rv(nullptr, "t", RELPERSISTENCE_TEMP));

	EXPECT_EQ(get_namespace_name(again), tempname);
	/* One committed into its parent stays. */
	vq_test_begin_subtransaction("s2");
	// The RangeVar is permanent by default, yet the alias vq_temp is enough to lead to the
	// temporary schema. As it exists already, the same OID comes back and the subtransaction has
	// nothing of its own to create.
	EXPECT_EQ(RangeVarGetCreationNamespace(rv("vq_temp", "t")), again);
	vq_test_end_subtransaction(true);
	EXPECT_TRUE(isTempNamespace(again));
	abort();
}

TEST_F(NamespaceTest, TemporarySchemasOfOtherSessions)
{
	// The first two names end in a backend number, 9999 and 77, which GetTempNamespaceBackendId
	// reads back. The third lacks the underscore and number, so it must count as an ordinary
	// schema despite its beginning.
	schemas({{"vq_temp_9999", kAdmin}, {"vq_toast_temp_77", kAdmin}, {"vq_tempx", kAdmin}});

	const Oid	other = schema_["vq_temp_9999"];

	begin();
	EXPECT_TRUE(isOtherTempNamespace(other));
	EXPECT_TRUE(isAnyTempNamespace(schema_["vq_toast_temp_77"]));
	EXPECT_EQ(GetTempNamespaceBackendId(other), 9999);
	EXPECT_EQ(GetTempNamespaceBackendId(schema_["vq_toast_temp_77"]), 77);
	EXPECT_EQ(GetTempNamespaceBackendId(schema_["vq_tempx"]), InvalidBackendId);
	EXPECT_EQ(GetTempNamespaceBackendId(namespace_oid::public_), InvalidBackendId);
	EXPECT_FALSE(isAnyTempNamespace(namespace_oid::public_));
	EXPECT_FALSE(isAnyTempNamespace(987654));
	EXPECT_TRUE(DatumGetBool(OidFunctionCall1Coll(fn_oid::vq_is_other_temp_schema, InvalidOid, ObjectIdGetDatum(other))));

	// Needed before the table of cases: it creates this session's own temporary schema, which the
	// cases set against the one of backend 9999.
	const Oid	mine = RangeVarGetCreationNamespace(rv("vq_temp", "t"));
	const struct
	{
		char		persistence;
		Oid			nsp;
		const char *error;		/* null: accepted */
		// The persistence the RangeVar should have afterwards, read for accepted cases alone;
		// refused ones hold 0. A permanent relation in the session's own temporary schema is
		// turned into a temporary one, whereas an unlogged one is refused there, and refused with
		// that same message in another session's schema.
		char		after;
	}			cases[] = {
		{RELPERSISTENCE_TEMP, namespace_oid::public_, "cannot create temporary relation in non-temporary schema", 0},
		{RELPERSISTENCE_TEMP, other, "cannot create relations in temporary schemas of other sessions", 0},
		{RELPERSISTENCE_PERMANENT, other, "cannot create relations in temporary schemas of other sessions", 0},
		{RELPERSISTENCE_UNLOGGED, mine, "only temporary relations may be created in temporary schemas", 0},
		{RELPERSISTENCE_UNLOGGED, other, "only temporary relations may be created in temporary schemas", 0},
		{RELPERSISTENCE_PERMANENT, mine, nullptr, RELPERSISTENCE_TEMP},
		{RELPERSISTENCE_TEMP, mine, nullptr, RELPERSISTENCE_TEMP},
		{RELPERSISTENCE_UNLOGGED, namespace_oid::public_, nullptr, RELPERSISTENCE_UNLOGGED},
	};

	for (const auto &c : cases)
	{
		// A new RangeVar for each case, because an accepted call may change its persistence and
		// would otherwise alter the input of the next case.
		RangeVar   *r = rv(nullptr, "t", c.persistence);
		CaughtError err = catch_error([&] { RangeVarAdjustRelationPersistence(r, c.nsp); });

		SCOPED_TRACE(std::string(1, c.persistence) + " in " + std::to_string(c.nsp));
		if (c.error == nullptr)
		{
			EXPECT_FALSE(err.raised) << err.message;
			EXPECT_EQ(r->relpersistence, c.after);
		}
		else
		{
			EXPECT_EQ(err.message, c.error);
			EXPECT_EQ(err.sqlerrcode, ERRCODE_INVALID_TABLE_DEFINITION);
		}
	}
	abort();
}

/*
 * A temporary relation's entry, built from the catalogs, belongs to this
 * session only when it lives in this session's temporary schema; one in
 * another session's temporary schema names that session's backend.
 */
TEST_F(NamespaceTest, TemporaryRelationsKnowTheirOwner)
{
	schemas({{"vq_temp_9999", kAdmin}});
	begin();

	const Oid	mine = RangeVarGetCreationNamespace(rv("vq_temp", "t"));
	const struct
	{
		Oid			relid;
		const char *name;
		Oid			nsp;
		// What the relation cache should work out from the schema alone, since both rows have the
		// same persistence: this session's number for the first, and 9999, taken from the name
		// vq_temp_9999, for the second.
		BackendId	backend;
		bool		local;
	}			cases[] = {
		{71001, "mine_t", mine, MyBackendId, true},
		{71002, "other_t", schema_["vq_temp_9999"], 9999, false},
	};

	for (const auto &c : cases)
		vq_test_catalog_add_table({.relid = c.relid, .name = c.name, .columns = {{"a", type_oid::int4}},
								   .persistence = RELPERSISTENCE_TEMP, .relnamespace = c.nsp,
								   .create_storage = false});
	// Makes the rows just written visible to later lookups in this same transaction; without it
	// RelationIdGetRelation would not find them. No storage was created for either table, so the
	// test reads the cache entry and not the table.
	CommandCounterIncrement();
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		Relation	rel = RelationIdGetRelation(c.relid);

		ASSERT_NE(rel, nullptr);
		EXPECT_EQ(rel->tempBackend, c.backend);
		EXPECT_EQ(rel->isLocalTemp, c.local);
		// Gives back the reference that RelationIdGetRelation took on the cache entry.
		RelationClose(rel);
	}
	abort();
}

TEST_F(NamespaceTest, SavedPathMatchesOnlyTheSameSchemasInTheSameOrder)
{
	schemas({{"s1", kAdmin}, {"s2", kAdmin}});
	set_path("s2, s1, public");
	begin();

	// Records the path in force as a list of schemas plus two flags: here {s2, s1, public}, with
	// vq_catalog implied and no temporary schema. Matching compares the schemas found, not the
	// text of the setting, so different spacing or a repeated name still matches.
	OverrideSearchPath *saved = GetOverrideSearchPath(CurrentMemoryContext);

	struct Case
	{
		const char *setting;
		bool		matches;
	};
	const Case	cases[] = {
		{"s2, s1, public", true},
		{"s2,s1,public", true},
		{"s2, s1", false},
		{"s2, s1, public, s1", true},	/* a schema named twice is searched once */
		{"s1, s2, public", false},
		{"s2, public", false},
		{"s2, s1, public, vq_catalog", false},	/* the catalog named last is no longer implicit */
		{"vq_catalog, s2, s1, public", false},	/* named first, it is the first schema as written */
	};

	for (const Case &c : cases)
	{
		set_path(c.setting);
		EXPECT_EQ(OverrideSearchPathMatchesCurrent(saved), c.matches) << c.setting;
	}

	// The loop ends on a setting that does not match. The original one is restored and checked
	// first, so that the two mismatches below can come from the flags alone.
	set_path("s2, s1, public");
	EXPECT_TRUE(OverrideSearchPathMatchesCurrent(saved));

	// Both copies share the saved schema list and differ from it in one flag each, the catalog
	// flag here and the temporary-schema flag in the next.
	OverrideSearchPath without_catalog{saved->schemas, false, false};
	OverrideSearchPath with_temp{saved->schemas, true, true};

	EXPECT_FALSE(OverrideSearchPathMatchesCurrent(&without_catalog));
	EXPECT_FALSE(OverrideSearchPathMatchesCurrent(&with_temp));
	abort();
}

TEST_F(NamespaceTest, OverridePaths)
{
	schemas({{"s1", kAdmin}, {"s2", kAdmin}});
	set_path("s2, public");
	begin();

	OverrideSearchPath *saved = GetOverrideSearchPath(CurrentMemoryContext);

	EXPECT_EQ(oids(saved->schemas), (std::vector<Oid>{schema_["s2"], namespace_oid::public_}));
	EXPECT_TRUE(saved->addCatalog);
	EXPECT_FALSE(saved->addTemp);

	// The two flags ask for the catalog and for no temporary schema, so the path while this is
	// pushed is {vq_catalog, s1}.
	OverrideSearchPath fixed{lappend_oid(NIL, schema_["s1"]), true, false};

	PushOverrideSearchPath(&fixed);
	EXPECT_EQ(path(), (std::vector<Oid>{namespace_oid::vq_catalog, schema_["s1"]}));
	EXPECT_FALSE(OverrideSearchPathMatchesCurrent(saved));

	char	   *objname;

	// An override moves the creation target too: an unqualified name goes to s1, its first listed
	// schema, and not to s2 from the setting.
	EXPECT_EQ(QualifiedNameGetCreationNamespace(names({"x"}), &objname), schema_["s1"]);
	/* A new setting does not show while the override stands. */
	set_path("public");
	EXPECT_EQ(path(), (std::vector<Oid>{namespace_oid::vq_catalog, schema_["s1"]}));
	PopOverrideSearchPath();
	EXPECT_EQ(path(), (std::vector<Oid>{namespace_oid::vq_catalog, namespace_oid::public_}));

	// The one pushed entry is gone by now, so a second pop finds nothing to remove and has to
	// raise an error.
	CaughtError err = catch_error([] { PopOverrideSearchPath(); });

	EXPECT_EQ(err.message, "bogus PopOverrideSearchPath call");

	/* An entry of the outer level cannot be popped in a subtransaction; it goes at the end of its level. */
	PushOverrideSearchPath(&fixed);
	vq_test_begin_subtransaction("s");
	err = catch_error([] { PopOverrideSearchPath(); });
	EXPECT_EQ(err.message, "bogus PopOverrideSearchPath call");
	vq_test_end_subtransaction(true);
	EXPECT_EQ(path(), (std::vector<Oid>{namespace_oid::vq_catalog, schema_["s1"]})) << "kept by the subtransaction's end";
	vq_test_begin_subtransaction("s");
	// Pushed on top of the outer entry and deliberately not popped. The rollback that follows must
	// remove this one and uncover the outer entry, which shows that entries are tied to the
	// nesting level that pushed them.
	PushOverrideSearchPath(saved);
	EXPECT_EQ(path(false), (std::vector<Oid>{schema_["s2"], namespace_oid::public_}));
	vq_test_end_subtransaction(false);
	EXPECT_EQ(path(), (std::vector<Oid>{namespace_oid::vq_catalog, schema_["s1"]})) << "the inner one leaked, popped";
	// Commit rather than abort, which matters for the next check: it keeps the setting "public"
	// made inside this transaction. A rollback would have brought back "s2, public", and the path
	// expected below would be wrong.
	commit();
	begin();
	EXPECT_EQ(path(), (std::vector<Oid>{namespace_oid::vq_catalog, namespace_oid::public_})) << "leaked: popped at commit";
	abort();
}

TEST_F(NamespaceTest, QualifiedNames)
{
	begin();

	// The list is split from its end: the last part is the object, the one before it the schema. A
	// third part in front must be the current database, "regression" here, and is then dropped;
	// "other" is refused. Four parts are too many whatever they are.
	const struct
	{
		std::vector<const char *> parts;
		const char *schema;
		const char *object;
		const char *error;
		int			sqlstate;
	}			cases[] = {
		{{"a"}, nullptr, "a", nullptr, 0},
		{{"s", "a"}, "s", "a", nullptr, 0},
		{{"regression", "s", "a"}, "s", "a", nullptr, 0},
		{{"other", "s", "a"}, nullptr, nullptr, "cross-database references are not implemented: other.s.a",
		 ERRCODE_FEATURE_NOT_SUPPORTED},
		{{"a", "b", "c", "d"}, nullptr, nullptr, "improper qualified name (too many dotted names): a.b.c.d",
		 ERRCODE_SYNTAX_ERROR},
	};

	for (const auto &c : cases)
	{
		List	   *list = NIL;

		for (const char *p : c.parts)
			list = lappend(list, makeString(pstrdup(p)));
		SCOPED_TRACE(NameListToString(list));

		char	   *schema = nullptr;
		char	   *object = nullptr;
		CaughtError err = catch_error([&] { DeconstructQualifiedName(list, &schema, &object); });

		if (c.error != nullptr)
		{
			EXPECT_EQ(err.message, c.error);
			EXPECT_EQ(err.sqlerrcode, c.sqlstate);
			continue;
		}
		ASSERT_FALSE(err.raised) << err.message;
		// A missing schema arrives as a null pointer, which must not be passed to std::string, so
		// both sides are turned into an empty string before they are compared.
		EXPECT_EQ(schema == nullptr ? "" : std::string(schema), c.schema == nullptr ? "" : c.schema);
		EXPECT_STREQ(object, c.object);
	}

	// Relation names keep to the same limit of three parts but are reported with their own
	// wording.
	CaughtError err = catch_error([] { (void) makeRangeVarFromNameList(names({"a", "b", "c", "d"})); });

	EXPECT_EQ(err.message, "improper relation name (too many dotted names): a.b.c.d");
	// Quotes are added where a part needs them: the capital letter in My would be folded without
	// them, while t can stand bare.
	EXPECT_STREQ(NameListToQuotedString(names({"My", "t"})), "\"My\".t");
	abort();
}

TEST_F(NamespaceTest, RelationLookupAndVisibility)
{
	schemas({{"s1", kAdmin}, {"s2", kAdmin}});
	begin();
	// The table in s2 is made first and has the lower OID, while s1 comes first in the path.
	// Finding 40101 for a bare "t" therefore proves that the path decides, not the order of
	// creation or of OIDs.
	vq_test_catalog_add_table({.relid = 40100, .name = "t", .columns = {{"c", type_oid::int4}},
							   .relnamespace = schema_["s2"]});
	vq_test_catalog_add_table({.relid = 40101, .name = "t", .columns = {{"c", type_oid::int4}},
							   .relnamespace = schema_["s1"]});
	vq_test_catalog_add_table({.relid = 40102, .name = "only2", .columns = {{"c", type_oid::int4}},
							   .relnamespace = schema_["s2"]});
	commit();
	set_path("s1, s2");
	begin();

	const struct
	{
		const char *db;
		const char *schema;
		const char *rel;
		// Accepts a missing schema or relation, giving InvalidOid instead of an error. It does not
		// cover a foreign database: the last case sets it and still expects the error.
		bool		missing_ok;
		Oid			expected;
		const char *error;
		int			sqlstate;
	}			cases[] = {
		{nullptr, nullptr, "t", false, 40101, nullptr, 0},
		{nullptr, "s2", "t", false, 40100, nullptr, 0},
		{"regression", "s2", "t", false, 40100, nullptr, 0},
		{nullptr, nullptr, "only2", false, 40102, nullptr, 0},
		{nullptr, "nosuch", "t", true, InvalidOid, nullptr, 0},
		{nullptr, "nosuch", "t", false, InvalidOid, "schema \"nosuch\" does not exist", ERRCODE_INVALID_SCHEMA_NAME},
		{nullptr, "s1", "only2", false, InvalidOid, "relation \"s1.only2\" does not exist", ERRCODE_UNDEFINED_TABLE},
		{nullptr, nullptr, "zz", false, InvalidOid, "relation \"zz\" does not exist", ERRCODE_UNDEFINED_TABLE},
		{nullptr, nullptr, "zz", true, InvalidOid, nullptr, 0},
		{"other", "s2", "t", true, InvalidOid, "cross-database references are not implemented: \"other.s2.t\"",
		 ERRCODE_FEATURE_NOT_SUPPORTED},
	};

	for (const auto &c : cases)
	{
		RangeVar   *r = rv(c.schema, c.rel);

		r->dbname = c.db != nullptr ? pstrdup(c.db) : nullptr;
		SCOPED_TRACE(std::string(c.schema ? c.schema : "-") + "." + c.rel);

		// Reset for each case, so that a lookup that finds nothing cannot pass on the OID left by
		// the case before.
		Oid			found = InvalidOid;
		CaughtError err = catch_error(
			[&] { found = RangeVarGetRelidExtended(r, AccessShareLock, c.missing_ok, false, nullptr, nullptr); });

		if (c.error != nullptr)
		{
			EXPECT_EQ(err.message, c.error);
			EXPECT_EQ(err.sqlerrcode, c.sqlstate);
		}
		else
		{
			EXPECT_FALSE(err.raised) << err.message;
			EXPECT_EQ(found, c.expected);
		}
	}

	/* The callback sees each pass's answer before the lock. */
	std::vector<std::pair<Oid, Oid>> seen;

	(void) RangeVarGetRelidExtended(
		rv(nullptr, "t"), NoLock, false, false,
		[](const RangeVar *, Oid relId, Oid oldRelId, void *arg) {
			// The lambda captures nothing, as it has to convert to a plain function pointer, so
			// the results travel through the untyped argument. With NoLock there is no wait that
			// could call for another pass, hence a single entry: 40101 now, and InvalidOid as the
			// earlier answer because there was none.
			static_cast<std::vector<std::pair<Oid, Oid>> *>(arg)->push_back({relId, oldRelId});
		},
		&seen);
	EXPECT_EQ(seen, (std::vector<std::pair<Oid, Oid>>{{40101, InvalidOid}}));

	/* The earlier schema's table hides the later one's; once it goes, the later one shows. */
	EXPECT_TRUE(RelationIsVisible(40101));
	EXPECT_FALSE(RelationIsVisible(40100));
	EXPECT_TRUE(RelationIsVisible(40102));
	set_path("s1");
	EXPECT_FALSE(RelationIsVisible(40102)) << "its schema is not searched";
	set_path("s1, s2");
	EXPECT_TRUE(OidFunctionCall1Coll(fn_oid::vq_table_is_visible, InvalidOid, ObjectIdGetDatum(40101)) != 0);
	commit();
	begin();
	// Removed and committed in a transaction of its own, so the lookups after it start from a
	// catalog where s1 has no "t" and fall through to the one in s2.
	vq_test_catalog_remove_relation(40101);
	commit();
	begin();
	EXPECT_TRUE(RelationIsVisible(40100));
	EXPECT_EQ(RelnameGetRelid("t"), 40100u);

	/* An OID that is no relation: null from the SQL function, an internal error from the routine. */
	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;

	fmgr_info(fn_oid::vq_table_is_visible, &flinfo);
	InitFunctionCallFrame(&frame, &flinfo, 1, InvalidOid, nullptr, nullptr);
	// The OID removed above, so the function gets a well-formed argument that no longer names a
	// relation. The argument and its null flag are set by hand because the frame has to be read
	// for a null result.
	frame.arg[0] = ObjectIdGetDatum(40101);
	frame.argnull[0] = false;
	(void) FunctionCallInvoke(&frame);
	EXPECT_TRUE(frame.isnull);

	CaughtError err = catch_error([] { (void) RelationIsVisible(40101); });

	EXPECT_EQ(err.message, "cache lookup failed for relation 40101");
	abort();
}

TEST_F(NamespaceTest, CreationSchemaCheckedAndLocked)
{
	schemas({{"s1", kAdmin}, {"mine", kAlice}});
	begin();
	vq_test_catalog_add_table({.relid = 40110, .name = "t", .columns = {{"c", type_oid::int4}},
							   .relnamespace = schema_["s1"]});
	vq_test_catalog_add_table({.relid = 40111, .name = "tm", .columns = {{"c", type_oid::int4}},
							   .relnamespace = schema_["mine"]});
	commit();
	set_path("s1, public");
	begin();

	/* The existing relation of the name comes back, locked, with the schema. */
	Oid			existing = InvalidOid;

	EXPECT_EQ(RangeVarGetAndCheckCreationNamespace(rv(nullptr, "t"), AccessShareLock, &existing), schema_["s1"]);
	EXPECT_EQ(existing, 40110u);
	// The name is free this time, and the output variable, still 40110 from the call before, has
	// to be overwritten with InvalidOid; a caller reads it to learn whether the name is taken.
	EXPECT_EQ(RangeVarGetAndCheckCreationNamespace(rv("s1", "nosuch"), AccessShareLock, &existing), schema_["s1"]);
	EXPECT_EQ(existing, InvalidOid);

	/* "vq_temp" makes the temporary schema and the relation temporary. */
	RangeVar   *r = rv("vq_temp", "x");
	const Oid	temp = RangeVarGetAndCheckCreationNamespace(r, NoLock, nullptr);

	EXPECT_TRUE(isTempNamespace(temp));
	EXPECT_EQ(r->relpersistence, RELPERSISTENCE_TEMP);

	CaughtError err = catch_error(
		[] { (void) RangeVarGetAndCheckCreationNamespace(rv("public", "x", RELPERSISTENCE_TEMP), NoLock, nullptr); });

	EXPECT_EQ(err.message, "cannot create temporary relation in non-temporary schema");

	/* Without CREATE on the schema, and on a relation another role owns. */
	become(kAlice);
	err = catch_error([] { (void) RangeVarGetAndCheckCreationNamespace(rv("s1", "y"), NoLock, nullptr); });
	EXPECT_EQ(err.message, "permission denied for schema s1");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
	// The same privilege is asked for when just the schema name is looked up for creation, without
	// a relation.
	err = catch_error([] { (void) LookupCreationNamespace("s1"); });
	EXPECT_EQ(err.message, "permission denied for schema s1");
	EXPECT_EQ(LookupCreationNamespace("mine"), schema_["mine"]);
	/* Alice may create in her schema, but the table of that name there is not hers to lock. */
	err = catch_error([&] { (void) RangeVarGetAndCheckCreationNamespace(rv("mine", "tm"), AccessShareLock, &existing); });
	EXPECT_EQ(err.message, "must be owner of relation tm");
	EXPECT_EQ(RangeVarGetAndCheckCreationNamespace(rv("mine", "tm"), NoLock, &existing), schema_["mine"]);
	EXPECT_EQ(existing, 40111u) << "without a lock mode the owner is not asked";
	abort();
}

TEST_F(NamespaceTest, FunctionCandidates)
{
	schemas({{"a", kAdmin}, {"b", kAdmin}, {"c", kAdmin}});

	const Oid	num = type_oid::numeric;
	const Oid	i4 = type_oid::int4;

	begin();
	// The fields are name, schema, parameter types, number of trailing defaults, variadic element
	// type and parameter names. So h2 is h(int4, int4) with a default for the second parameter,
	// and gvar takes a numeric array that a call may spell out as separate numeric arguments.
	const Oid	fa = vq_test_add_function({"f", schema_["a"], {num}});
	const Oid	fb = vq_test_add_function({"f", schema_["b"], {num}});
	const Oid	gplain = vq_test_add_function({"g", schema_["c"], {num}});
	const Oid	gvar = vq_test_add_function({"g", schema_["c"], {type_oid::_numeric}, 0, num});
	const Oid	h1 = vq_test_add_function({"h", schema_["c"], {i4}});
	const Oid	h2 = vq_test_add_function({"h", schema_["c"], {i4, i4}, 1});
	const Oid	k = vq_test_add_function({"k", schema_["c"], {i4, type_oid::text}, 0, InvalidOid, {"a", "b"}});
	const Oid	kd = vq_test_add_function({"kd", schema_["c"], {i4, i4, i4}, 1, InvalidOid, {"x", "y", "z"}});
	const Oid	kv = vq_test_add_function({"kv", schema_["c"], {type_oid::_int4}, 0, i4, {"v"}});
	commit();
	set_path("a, b, c");
	begin();

	// A copy of the parts of a candidate that the cases compare. Its arg_positions stays empty
	// when the candidate has none, which is how calls without argument names differ here from
	// named ones.
	struct Cand
	{
		Oid			oid;
		std::vector<Oid> arg_types;
		std::vector<int> arg_positions;
		int			variadic_count;
		int			default_count;

		bool operator==(const Cand &) const = default;
	};
	auto		candidates = [](FuncCandidateList list) {
		std::vector<Cand> out;

		for (FuncCandidateList c = list; c != nullptr; c = c->next)
		{
			Cand		x{c->oid, std::vector<Oid>(c->arg_types, c->arg_types + c->arg_count), {}, c->variadic_count, c->default_count};

			if (c->arg_positions != nullptr)
				x.arg_positions.assign(c->arg_positions, c->arg_positions + c->arg_count);
			out.push_back(x);
		}
		return out;
	};
	// Argument names are passed as a list of plain strings, not of String nodes as names() builds
	// for the function's own name, so the two helpers cannot replace each other.
	auto		argnames = [](std::initializer_list<const char *> list) {
		List	   *out = NIL;

		for (const char *n : list)
			out = lappend(out, pstrdup(n));
		return out;
	};
	// Argument names belong to the last arguments, so two arguments with the one name "a" give k's
	// a twice, first by position. For kd(x, y, z) called with y and x, the arguments fill
	// positions 1 and 0, and z, position 2, comes from its default: {1, 0, 2} with one default
	// used. With h and one argument, h1 and h2 both reduce to (int4), and the clash is returned as
	// one candidate with InvalidOid.
	const struct
	{
		const char *what;
		List	   *names;
		int			nargs;
		List	   *argnames;
		bool		variadic;
		bool		defaults;
		std::vector<Cand> expected;
	}			cases[] = {
		{"the earlier schema wins", names({"f"}), 1, NIL, true, true, {{fa, {num}, {}, 0, 0}}},
		{"a named schema", names({"b", "f"}), 1, NIL, true, true, {{fb, {num}, {}, 0, 0}}},
		{"plain beats variadic", names({"g"}), 1, NIL, true, true, {{gplain, {num}, {}, 0, 0}}},
		{"variadic expanded", names({"g"}), 3, NIL, true, true, {{gvar, {num, num, num}, {}, 3, 0}}},
		{"variadic not expanded", names({"g"}), 1, NIL, false, true,
		 {{gvar, {type_oid::_numeric}, {}, 0, 0}, {gplain, {num}, {}, 0, 0}}},
		{"defaults make an ambiguous candidate", names({"h"}), 1, NIL, true, true, {{InvalidOid, {i4}, {}, 0, 0}}},
		{"without defaults", names({"h"}), 1, NIL, true, false, {{h1, {i4}, {}, 0, 0}}},
		{"named arguments in another order", names({"k"}), 2, argnames({"b", "a"}), true, true,
		 {{k, {type_oid::text, i4}, {1, 0}, 0, 0}}},
		{"a parameter named twice", names({"k"}), 2, argnames({"a", "a"}), true, true, {}},
		{"a parameter given by position and by name", names({"k"}), 2, argnames({"a"}), true, true, {}},
		{"an unknown name", names({"k"}), 2, argnames({"b", "q"}), true, true, {}},
		{"omitted defaulted parameter appended", names({"kd"}), 2, argnames({"y", "x"}), true, true,
		 {{kd, {i4, i4, i4}, {1, 0, 2}, 0, 1}}},
		{"omitted parameter without default", names({"kd"}), 2, argnames({"z", "x"}), true, true, {}},
		{"variadic in a named call with expansion", names({"kv"}), 1, argnames({"v"}), true, true, {}},
		{"variadic in a named call without expansion", names({"kv"}), 1, argnames({"v"}), false, true,
		 {{kv, {type_oid::_int4}, {0}, 0, 0}}},
		{"every parameter count", names({"h"}), -1, NIL, false, false,
		 {{h2, {i4, i4}, {}, 0, 0}, {h1, {i4}, {}, 0, 0}}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);

		std::vector<Cand> got = candidates(FuncnameGetCandidates(c.names, c.nargs, c.argnames, c.variadic, c.defaults));

		// Equal sizes plus finding each expected entry makes the comparison independent of the
		// order in which candidates are returned. An empty expectation is fully checked by the
		// size alone.
		ASSERT_EQ(got.size(), c.expected.size());
		for (const Cand &e : c.expected)
			EXPECT_NE(std::find(got.begin(), got.end(), e), got.end()) << "candidate " << e.oid;
	}

	/* Visibility: the function in a is visible, the one in b hidden by it. */
	EXPECT_TRUE(FunctionIsVisible(fa));
	EXPECT_FALSE(FunctionIsVisible(fb));
	// Swapping the two schemas swaps which function hides the other, as both have the same name
	// and parameter types.
	set_path("b, a");
	EXPECT_TRUE(FunctionIsVisible(fb));
	EXPECT_FALSE(FunctionIsVisible(fa));
	abort();
}

TEST_F(NamespaceTest, OperatorClassesAlongThePath)
{
	schemas({{"ops", kAdmin}});
	/* The writer puts the class in vq_catalog, as a default class of xml (which has none of its own). */
	begin();
	vq_test_catalog_add_opclass({.oid = 40200, .name = "my_int8_ops", .method = kVqBtreeAm,
								 .family = vq_test_btree_opfamily(kVqInt4BtreeOpclass), .type = type_oid::xml});
	commit();
	// vq_catalog is not named here, so the bare name below is found through its implicit place in
	// the path.
	set_path("ops, public");
	begin();
	EXPECT_EQ(get_opclass_oid(kVqBtreeAm, names({"my_int8_ops"}), false), 40200u);
	EXPECT_EQ(get_opclass_oid(kVqBtreeAm, names({"vq_catalog", "my_int8_ops"}), false), 40200u);
	// The schema exists but does not hold the class. A qualified name is looked up in that schema
	// alone and does not fall back on the path, where the class would be found.
	EXPECT_EQ(get_opclass_oid(kVqBtreeAm, names({"ops", "my_int8_ops"}), true), InvalidOid);
	EXPECT_EQ(OpclassnameGetOpcid(kVqBtreeAm, "my_int8_ops"), 40200u);
	EXPECT_EQ(OpclassnameGetOpcid(kVqBtreeAm, "no_ops"), InvalidOid);
	EXPECT_TRUE(OpclassIsVisible(40200));

	CaughtError err = catch_error([] { (void) get_opclass_oid(kVqBtreeAm, names({"no_ops"}), false); });

	EXPECT_EQ(err.message, "operator class \"no_ops\" does not exist for access method \"btree\"");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_UNDEFINED_OBJECT);
	// Neither the schema nor the class exists, and the schema is the one reported, since it has to
	// be resolved first.
	err = catch_error([] { (void) get_opclass_oid(kVqBtreeAm, names({"nosuch", "no_ops"}), false); });
	EXPECT_EQ(err.message, "schema \"nosuch\" does not exist");

	/* The default class of a type is its exact match; a type without one (nor a cast to one) has none. */
	EXPECT_EQ(GetDefaultOpClass(type_oid::xml, kVqBtreeAm), 40200u);
	EXPECT_EQ(GetDefaultOpClass(type_oid::int4, kVqBtreeAm), kVqInt4BtreeOpclass);
	EXPECT_EQ(GetDefaultOpClass(type_oid::json, kVqBtreeAm), InvalidOid);
	abort();
}
