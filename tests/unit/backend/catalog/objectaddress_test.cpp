/*
 * objectaddress_test.cpp
 *	  Object addresses and descriptions on the test cluster: the object
 *	  property table checked against the catalogs it describes, the address
 *	  of named objects with its errors, the ownership check, and the
 *	  descriptions, identities and type words of objects of many classes.
 */
#include "vq_test.h"
#include "vq_test_catalog.h"
#include "vq_test_cluster.h"
#include "vq_test_xact.h"

#include <algorithm>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/objectaddress.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_cast.h"
#include "catalog/vq_class.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_opclass_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "storage/lock.h"
#include "storage/smgr.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/typcache.h"

namespace
{

constexpr Oid kSuperuser = role_oid::bootstrap_superuser;
constexpr Oid kPublic = namespace_oid::public_;
constexpr Oid kCatalogSchema = namespace_oid::vq_catalog;
// The OIDs from 40300 up are chosen by hand so that expected values can be written as constants.
// They must stay distinct from one another and from the ones DescriptionsIdentitiesAndTypeWords
// adds, and the number 40300 also appears in an expected error message.
constexpr Oid kOtherSchema = 40300;
constexpr Oid kQuotedSchema = 40301;
constexpr Oid kTable = 40310;		/* public.t (a int4, b text) with check t_a_check and rule r1 */
constexpr Oid kHidden = 40311;		/* s.h, off the search path */
constexpr Oid kAggregate = 40330;
constexpr Oid kRole = 40340;
constexpr Oid kRuleOid = 40350;
constexpr Oid kInt4Ops = opclass_oid::btree_int4_ops;		/* btree int4_ops */

/* The node texts of the default and the check of t: constants 1 and true. */
constexpr const char *kOneInt4 = "{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true "
								 ":constisnull false :location -1 :constvalue 4 [ 1 0 0 0 0 0 0 0 ]}";
constexpr const char *kTrueBool = "{CONST :consttype 16 :consttypmod -1 :constcollid 0 :constlen 1 :constbyval true "
								  ":constisnull false :location -1 :constvalue 1 [ 1 0 0 0 0 0 0 0 ]}";

// Builds one possibly qualified name, a list of String nodes with one node for each part:
// names({"s", "h"}) is the single name s.h. The strings are copied into the current memory
// context, so the list lives as long as that context does.
List *
names(std::initializer_list<const char *> parts)
{
	List	   *list = NIL;

	for (const char *p : parts)
		list = lappend(list, makeString(pstrdup(p)));
	return list;
}

/* The + operator of int4. */
Oid
int4_plus(void)
{
	// The name is unqualified, so it is resolved through the search path in force at the time of
	// the call.
	return OpernameGetOprid(names({"+"}), type_oid::int4, type_oid::int4);
}

// Here the elements are separate types and not parts of one name: type_names({"int4", "int4"})
// gives two TypeName nodes, the argument list of a two-argument function or operator.
List *
type_names(std::initializer_list<const char *> types)
{
	List	   *list = NIL;

	for (const char *t : types)
		list = lappend(list, makeTypeNameFromNameList(names({t})));
	return list;
}

// A subId of 0 addresses the whole object; for a relation a positive one is a column number, so 2
// on kTable means t.b.
ObjectAddress
addr(Oid classId, Oid objectId, int32 subId = 0)
{
	return {classId, objectId, subId};
}

/* A name column's value. */
Datum
name_datum(const char *name)
{
	// A name column has a fixed width and its full length is copied into the row, so the buffer is
	// a whole zeroed NameData and not just the string. It is allocated in the current memory
	// context and has to last until the row is formed.
	auto	   *n = static_cast<NameData *>(palloc0(sizeof(NameData)));

	namestrcpy(n, name);
	return PointerGetDatum(n);
}

/* Inserts a row with that OID whose leading columns are given and the others null. */
void
insert_row(Oid catalog, Oid oid, std::initializer_list<Datum> leading)
{
	// No command counter increment happens here, so the new row is not yet visible when this
	// returns. A caller can insert several rows and then increment once.
	Relation	rel = heap_open(catalog, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(rel);
	Datum		values[32] = {};
	bool		nulls[32];

	// A failed ASSERT leaves just this function, before a row is formed; the calling test goes on
	// unless it checks for the failure.
	ASSERT_LE(desc->natts, 32);
	// With three leading values, nulls[0] to nulls[2] are false and the rest true. A leading
	// InvalidOid is therefore stored as a real zero and not as null, which the user mapping and
	// default privilege rows depend on.
	for (int i = 0; i < 32; i++)
		nulls[i] = i >= static_cast<int>(leading.size());
	std::copy(leading.begin(), leading.end(), values);

	HeapTuple	tup = heap_form_tuple(desc, values, nulls);

	// The OID has to be in the header before the insert, so that the stored row and its index
	// entry carry the chosen number, by which the tests then look the row up.
	HeapTupleHeaderSetOid(tup->t_data, oid);
	simple_heap_insert(rel, tup);
	CatalogUpdateIndexes(rel, tup);
	relation_close(rel, RowExclusiveLock);
}

/* What the recording hook saw: the event, the object and its argument record as text. */
struct HookCall
{
	ObjectAccessEvent event;
	Oid			classId;
	Oid			objectId;
	int32		subId;
	// The form depends on the event: "user" or "internal" for a creation, the flags as a number
	// for a drop, such as "3", the auxiliary OID and the origin for an alteration, "raise" or
	// "quiet" for a schema search, "none" or "record" for a function call.
	std::string arg;

	// Compares the members one by one, so that a whole vector of calls can be checked at once, for
	// its order as well as its content.
	bool operator==(const HookCall &) const = default;
};

// The hook is a plain function pointer with no room for a context argument, so what it records and
// what it should refuse are kept at file level. InvalidOid as the refused schema matches no real
// one, so by default nothing is refused.
std::vector<HookCall> hook_calls;
Oid			hook_refused_schema = InvalidOid;

void
recording_hook(ObjectAccessEvent event, Oid classId, Oid objectId, int32 subId, void *arg)
{
	std::string text;

	// The type behind arg is known from the event alone, so each cast is valid only under its own
	// label.
	switch (event)
	{
		case OAT_POST_CREATE:
			text = static_cast<ObjectAccessPostCreate *>(arg)->is_internal ? "internal" : "user";
			break;
		case OAT_DROP:
			text = std::to_string(static_cast<ObjectAccessDrop *>(arg)->dropflags);
			break;
		case OAT_POST_ALTER:
		{
			// An alteration of t with kHidden as the auxiliary object and the internal flag set
			// gives "40311 internal".
			const auto *alter = static_cast<ObjectAccessPostAlter *>(arg);

			text = std::to_string(alter->auxiliary_id) + (alter->is_internal ? " internal" : " user");
			break;
		}
		case OAT_NAMESPACE_SEARCH:
		{
			auto	   *search = static_cast<ObjectAccessNamespaceSearch *>(arg);

			text = search->ereport_on_violation ? "raise" : "quiet";
			// A refusal takes one of two forms, as the caller asks: an error, or a false result
			// that the caller must act on. For other schemas the result is left as the caller set
			// it.
			if (objectId == hook_refused_schema)
			{
				// ereport at ERROR does not return, so a search refused this way never reaches the
				// push_back below and leaves no entry in hook_calls.
				if (search->ereport_on_violation)
					ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("schema %u refused", objectId)));
				search->result = false;
			}
			break;
		}
		case OAT_FUNCTION_EXECUTE:
			// The record pointer is only compared with null here and not read, since this event
			// may come without one.
			text = arg == nullptr ? "none" : "record";
			break;
	}
	hook_calls.push_back({event, classId, objectId, subId, text});
}

/* Installs the recording hook for one scope. */
struct HookGuard
{
	// The list is cleared before the hook goes in, so it starts with the first call made inside
	// the scope. Rows that SetUp created earlier do not show up in it.
	HookGuard()
	{
		hook_calls.clear();
		object_access_hook = recording_hook;
	}
	~HookGuard()
	{
		// The destructor also runs when a failed ASSERT leaves the test early, so neither the hook
		// nor a refused schema carries over into the next test. The recorded calls are kept and
		// can still be read after the scope.
		object_access_hook = nullptr;
		hook_refused_schema = InvalidOid;
	}
};

class ObjectAddressTest : public VqClusterTransactionTest
{
protected:
	void SetUp() override
	{
		VqClusterTransactionTest::SetUp();
		// A failed ASSERT in the base SetUp returns from that function only. Without this check
		// the rows below would be added to a cluster or transaction that was never set up.
		if (HasFatalFailure())
			return;
		// The static flag limits the search path initialization to the first test of the process
		// that gets this far; the later tests find it done.
		static bool initialized = false;

		if (!initialized)
		{
			InitializeSearchPath();
			initialized = true;
		}
		// With public alone on the path, the plain name t finds kTable while h is not found
		// without its schema. The expected descriptions, such as "table t" against "table s.h",
		// depend on this setting.
		SetConfigOption("search_path", "public", VQC_USERSET, VQC_S_SESSION);
		vq_test_catalog_add_namespace(kOtherSchema, "s");
		vq_test_catalog_add_namespace(kQuotedSchema, "My Schema");
		vq_test_catalog_add_role({.oid = kRole, .name = "plain"});
		vq_test_catalog_add_table({.relid = kTable,
								   .name = "t",
								   .columns = {{"a", type_oid::int4, true, kOneInt4},
											   {"b", type_oid::text}},
								   .checks = {{"t_a_check", kTrueBool}},
								   .rules = {{.oid = kRuleOid, .name = "r1"}}});
		vq_test_catalog_add_table({.relid = kHidden, .name = "h", .columns = {{"c", type_oid::int4}},
								   .relnamespace = kOtherSchema});
		// The key covers column 1, a. Its OID is not chosen here, so it is kept in a member for
		// the tests to compare with.
		constraint_ = vq_test_catalog_add_primary_key("t_pkey", kTable, {1}, false);
		// The row is marked as an aggregate so that its type word differs from that of an ordinary
		// function: the same object is described as "function agg(integer)" but has the word
		// "aggregate".
		vq_test_catalog_add_function({.oid = kAggregate, .name = "agg", .lang = 12, .argtypes = {type_oid::int4},
									  .rettype = type_oid::int4, .src = "aggregate_dummy", .isagg = true});
		// Makes the rows added so far visible to the lookups in the test body, which runs in the
		// same transaction.
		CommandCounterIncrement();
	}
	void TearDown() override
	{
		// The transaction has to end first, because its end is what hands the files of the new
		// tables over for removal. A checkpoint run before that would find nothing of theirs to
		// finish.
		vq_test_leave_transaction();
		/*
		 * The files of the tables made here are unlinked only after a
		 * checkpoint; finish them so that the next test can make its own.
		 */
		smgrpreckpt();
		smgrpostckpt();
		// The path is put back after the transaction has ended, so that its end cannot undo the
		// value set here and the next test starts from the usual one.
		SetConfigOption("search_path", "\"$user\",public", VQC_USERSET, VQC_S_SESSION);
		VqClusterTransactionTest::TearDown();
	}

	// Set anew by SetUp for each test, since the helper that creates the key returns the OID it
	// was given.
	Oid			constraint_ = InvalidOid;	/* primary key t_pkey on t */

	// Scans the whole catalog and compares one column with the name. The column must be of type
	// name, because its value is read as a NameData. Without a match the result is InvalidOid;
	// with several, the last row scanned wins, so the name should be unique in the catalog.
	static Oid row_oid_by_name(Oid catalog, AttrNumber column, const char *name)
	{
		Oid			found = InvalidOid;

		vq_test_scan_catalog(catalog, [&](HeapTuple tup, TupleDesc desc) {
			bool		isnull = false;
			const Datum d = heap_getattr(tup, column, desc, &isnull);

			if (!isnull && strcmp(NameStr(*reinterpret_cast<NameData *>(DatumGetPointer(d))), name) == 0)
				found = HeapTupleGetOid(tup);
		});
		return found;
	}
};

TEST_F(ObjectAddressTest, ObjectAccessHooksGetTheirEventRecords)
{
	{
		HookGuard	guard;

		// The calls differ in one respect at a time: the plain creation hook must report a user
		// action, while the variant with the extra argument passes the internal flag and column 2
		// through. The list compared below fixes both the order of the calls and their records.
		InvokeObjectPostCreateHook(relation_oid::vq_class, kTable, 0);
		InvokeObjectPostCreateHookArg(relation_oid::vq_class, kTable, 2, true);
		RunObjectDropHook(relation_oid::vq_proc, fn_oid::int4pl, 0, 3);
		InvokeObjectPostAlterHookArg(relation_oid::vq_class, kTable, 1, kHidden, true);
		RunFunctionExecuteHook(fn_oid::int4pl);
		// The hook leaves the result of a quiet search alone when the schema is not the refused
		// one, so true here shows that the search starts out as permitted.
		EXPECT_TRUE(RunNamespaceSearchHook(kPublic, false));
		EXPECT_EQ(hook_calls, (std::vector<HookCall>{
								  {OAT_POST_CREATE, relation_oid::vq_class, kTable, 0, "user"},
								  {OAT_POST_CREATE, relation_oid::vq_class, kTable, 2, "internal"},
								  {OAT_DROP, relation_oid::vq_proc, fn_oid::int4pl, 0, "3"},
								  {OAT_POST_ALTER, relation_oid::vq_class, kTable, 1, std::to_string(kHidden) + " internal"},
								  {OAT_FUNCTION_EXECUTE, relation_oid::vq_proc, fn_oid::int4pl, 0, "none"},
								  {OAT_NAMESPACE_SEARCH, relation_oid::vq_namespace, kPublic, 0, "quiet"},
							  }));

		/* A refused schema drops out of the search path; naming it raises the hook's error. */
		hook_refused_schema = kOtherSchema;
		// Assigning the path makes the next fetch work it out again, this time with the hook in
		// place. Schema s exists, so its absence from the result can only come from the refusal.
		SetConfigOption("search_path", "s, public", VQC_USERSET, VQC_S_SESSION);

		std::vector<Oid> path;
		ListElement *l;

		// The false argument leaves out the schemas that are searched implicitly; with them the
		// system catalog schema would be in the list beside public.
		foreach(l, fetch_search_path(false))
			path.push_back(lfirst_oid(l));
		EXPECT_EQ(path, std::vector<Oid>{kPublic});

		// An explicitly named schema is looked up with missing_ok false, and the hook is then
		// asked to raise. The quiet form of refusal above is for schemas that merely stand on the
		// path.
		CaughtError err = catch_error([] { (void) LookupExplicitNamespace("s", false); });

		EXPECT_EQ(err.message, "schema 40300 refused");
	}
	/* Without a hook nothing is called and every schema may be searched. */
	hook_calls.clear();
	// The guard's scope has ended and the hook pointer is null again, so this call must pass
	// without reaching recording_hook.
	InvokeObjectPostCreateHook(relation_oid::vq_class, kTable, 0);
	EXPECT_TRUE(hook_calls.empty());
}

/* The rows of the table agree with the catalogs: indexes, caches and the types of the columns named. */
TEST_F(ObjectAddressTest, PropertyTableDescribesTheCatalogs)
{
	std::vector<Oid> catalogs;

	// Collects the ordinary tables of the catalog schema from vq_class itself, so the test follows
	// the catalogs that exist and not a list kept here. The schema condition leaves out the tables
	// made by SetUp.
	vq_test_scan_catalog(relation_oid::vq_class, [&](HeapTuple tup, TupleDesc) {
		const auto *rel = vq_row_fixed_part<FormData_vq_class>(tup);

		if (rel->relnamespace == kCatalogSchema && rel->relkind == 'r')
			catalogs.push_back(HeapTupleGetOid(tup));
	});

	int			supported = 0;

	/* Twice, so that the remembered last row never answers for another catalog. */
	for (int pass = 0; pass < 2; pass++)
	{
		for (Oid catalog : catalogs)
		{
			if (!is_objectclass_supported(catalog))
				continue;
			SCOPED_TRACE(get_rel_name(catalog));
			// Adds one in the first pass and zero in the second, so the total counts catalogs and
			// not visits: 26 and not 52.
			supported += pass == 0;

			// The index named in the property table must identify a row by its OID alone: it
			// belongs to this catalog, is unique and has the OID system column as its single key.
			const VqCatalogIndex *index = vq_catalog_index(get_object_oid_index(catalog));

			ASSERT_NE(index, nullptr);
			EXPECT_EQ(index->relid, catalog);
			EXPECT_TRUE(index->unique);
			EXPECT_EQ(index->nkeys, 1);
			EXPECT_EQ(index->keys[0], ObjectIdAttributeNumber);

			const int	oidCache = get_object_catcache_oid(catalog);
			const int	nameCache = get_object_catcache_name(catalog);

			// A negative number means that the catalog has no such cache. Where a by-OID cache
			// exists, it must be built on the same index, or a cache lookup and an index scan
			// could give different answers.
			if (oidCache >= 0)
			{
				EXPECT_EQ(vq_syscache_table[oidCache].indoid, index->indexrelid);
			}
			// For the name cache only the catalog is compared, as its index is keyed by name and
			// differs from the OID index checked above.
			if (nameCache >= 0)
			{
				EXPECT_EQ(vq_syscache_table[nameCache].reloid, catalog);
			}

			struct Column
			{
				const char *what;
				AttrNumber	attnum;
				Oid			type;
				const char *name_part;	/* a part of the column's name, or null (owner columns vary) */
			};
			const Column columns[] = {
				{"name", get_object_attnum_name(catalog), type_oid::name, "name"},
				{"schema", get_object_attnum_namespace(catalog), type_oid::oid, "namespace"},
				{"owner", get_object_attnum_owner(catalog), type_oid::oid, nullptr},
				{"acl", get_object_attnum_acl(catalog), 1034, "acl"},
			};

			for (const Column &c : columns)
			{
				SCOPED_TRACE(c.what);
				// Attribute number 0 says that the catalog has no such column. There is then no
				// type or name to compare, so the column is passed over.
				if (c.attnum == 0)
					continue;
				EXPECT_EQ(get_atttype(catalog, c.attnum), c.type);
				if (c.name_part != nullptr)
				{
					EXPECT_NE(std::string(get_attname(catalog, c.attnum)).find(c.name_part), std::string::npos);
				}
			}
			/* An access list always comes with an owner and a privilege kind. */
			if (get_object_attnum_acl(catalog) != 0)
			{
				EXPECT_NE(get_object_attnum_owner(catalog), 0);
				EXPECT_GE(get_object_aclkind(catalog), 0);
			}
		}
	}
	// An exact count, so that an entry added to or removed from the property table shows up here;
	// without it, a lost entry would just be skipped by the loop above. It has to change together
	// with the table.
	EXPECT_EQ(supported, 26);
	EXPECT_FALSE(is_objectclass_supported(relation_oid::vq_attribute));
	// These are column positions, so they shift when a column is added to the catalog ahead of its
	// access list.
	EXPECT_EQ(get_object_attnum_acl(relation_oid::vq_database), 13);
	EXPECT_EQ(get_object_attnum_acl(relation_oid::vq_class), 28);
	EXPECT_FALSE(get_object_namensp_unique(relation_oid::vq_operator));
	EXPECT_TRUE(get_object_namensp_unique(relation_oid::vq_type));

	// A catalog without an entry raises an error and does not answer 0, which would mean an entry
	// with no access list. The number in the message is the OID of vq_attribute.
	CaughtError err = catch_error([] { (void) get_object_attnum_acl(relation_oid::vq_attribute); });

	EXPECT_EQ(err.message, "unrecognized class id: 1249");
}

TEST_F(ObjectAddressTest, CatalogRowsByOidThroughCacheOrIndex)
{
	// The OID of the cast is found through its source and target types, the key of this cache, so
	// the test does not rely on a fixed number for it.
	const Oid	cast = GetSysCacheOid(CastBySourceTarget, ObjectIdGetDatum(type_oid::int4),
									  ObjectIdGetDatum(type_oid::int8));

	ASSERT_TRUE(OidIsValid(cast));

	/* vq_cast has no by-OID cache: its OID index is scanned. */
	Relation	castRel = heap_open(relation_oid::vq_cast, AccessShareLock);
	HeapTuple	tup = get_catalog_object_by_oid(castRel, cast);

	ASSERT_NE(tup, nullptr);
	EXPECT_EQ(vq_row_fixed_part<FormData_vq_cast>(tup)->castsource, type_oid::int4);
	EXPECT_EQ(vq_row_fixed_part<FormData_vq_cast>(tup)->casttarget, type_oid::int8);
	// An OID without a row gives a null tuple and no error, so callers have to check for null and
	// raise their own message.
	EXPECT_EQ(get_catalog_object_by_oid(castRel, 987654), nullptr);
	relation_close(castRel, AccessShareLock);

	Relation	classRel = heap_open(relation_oid::vq_class, AccessShareLock);

	// The same function on a catalog that does have a by-OID cache; the caller sees no difference
	// between the two ways.
	tup = get_catalog_object_by_oid(classRel, kTable);
	ASSERT_NE(tup, nullptr);
	EXPECT_EQ(HeapTupleGetOid(tup), kTable);
	relation_close(classRel, AccessShareLock);

	const ObjectAddress table = addr(relation_oid::vq_class, kTable);
	const ObjectAddress role = addr(relation_oid::vq_authid, kSuperuser);

	EXPECT_EQ(get_object_namespace(&table), kPublic);
	// Roles belong to no schema, so the answer is InvalidOid and not an error.
	EXPECT_EQ(get_object_namespace(&role), InvalidOid);
}

/* Kinds named by one unqualified name: a qualified name is refused with the kind's message. */
TEST_F(ObjectAddressTest, UnqualifiedKindsRefuseQualifiedNames)
{
	struct Case
	{
		SqlObjectType kind;
		const char *message;
	};
	const Case	cases[] = {
		{OBJECT_DATABASE, "database name cannot be qualified"},
		{OBJECT_EVENT_TRIGGER, "event trigger name cannot be qualified"},
		{OBJECT_EXTENSION, "extension name cannot be qualified"},
		{OBJECT_FDW, "foreign-data wrapper name cannot be qualified"},
		{OBJECT_FOREIGN_SERVER, "server name cannot be qualified"},
		{OBJECT_LANGUAGE, "language name cannot be qualified"},
		{OBJECT_ROLE, "role name cannot be qualified"},
		{OBJECT_SCHEMA, "schema name cannot be qualified"},
		{OBJECT_TABLESPACE, "tablespace name cannot be qualified"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.message);
		// The call passes missing_ok as true, so a missing object would not raise. An error
		// therefore shows that the form of the name is checked regardless of whether the object
		// exists. rel is not read afterwards.
		CaughtError err = catch_error([&] {
			Relation	rel;

			(void) get_object_address(c.kind, names({"a", "b"}), NIL, &rel, AccessShareLock, true);
		});

		EXPECT_EQ(err.message, c.message);
		EXPECT_EQ(err.sqlerrcode, ERRCODE_SYNTAX_ERROR);
	}
}

TEST_F(ObjectAddressTest, NamedObjectsResolveToTheirAddresses)
{
	struct Case
	{
		const char *what;
		SqlObjectType kind;
		List	   *objname;
		List	   *objargs;
		ObjectAddress expected;
		// Whether the relation comes back open through the last pointer argument. That is the case
		// for relations that are found, and for columns, constraints and rules on them.
		bool		opens_relation;
	};
	const Oid	cast = GetSysCacheOid(CastBySourceTarget, ObjectIdGetDatum(type_oid::int4),
									  ObjectIdGetDatum(type_oid::int8));
	// With missing_ok, a missing object keeps its class but has InvalidOid and sub-ID 0, even for
	// a column. The exception is the large object, whose OID is the name itself: 424242 comes back
	// although there is no such object. A rule can also be named without its table, which is then
	// found from the rule and opened.
	const Case	cases[] = {
		{"schema", OBJECT_SCHEMA, names({"public"}), NIL, addr(relation_oid::vq_namespace, kPublic), false},
		{"role", OBJECT_ROLE, names({"plain"}), NIL, addr(relation_oid::vq_authid, kRole), false},
		{"missing role", OBJECT_ROLE, names({"nobody"}), NIL, addr(relation_oid::vq_authid, InvalidOid), false},
		{"table", OBJECT_TABLE, names({"t"}), NIL, addr(relation_oid::vq_class, kTable), true},
		{"qualified table", OBJECT_TABLE, names({"s", "h"}), NIL, addr(relation_oid::vq_class, kHidden), true},
		{"missing table", OBJECT_TABLE, names({"nosuch"}), NIL, addr(relation_oid::vq_class, InvalidOid), false},
		{"column", OBJECT_COLUMN, names({"t", "b"}), NIL, addr(relation_oid::vq_class, kTable, 2), true},
		{"missing column", OBJECT_COLUMN, names({"t", "zz"}), NIL, addr(relation_oid::vq_class, InvalidOid), false},
		{"constraint", OBJECT_CONSTRAINT, names({"t", "t_pkey"}), NIL, addr(relation_oid::vq_constraint, constraint_),
		 true},
		{"missing constraint", OBJECT_CONSTRAINT, names({"t", "nosuch"}), NIL,
		 addr(relation_oid::vq_constraint, InvalidOid), false},
		{"rule on its table", OBJECT_RULE, names({"t", "r1"}), NIL, addr(relation_oid::vq_rewrite, kRuleOid), true},
		{"rule by name alone", OBJECT_RULE, names({"r1"}), NIL, addr(relation_oid::vq_rewrite, kRuleOid), true},
		{"missing trigger", OBJECT_TRIGGER, names({"t", "tg"}), NIL, addr(relation_oid::vq_trigger, InvalidOid),
		 false},
		{"type", OBJECT_TYPE, names({"int4"}), NIL, addr(relation_oid::vq_type, type_oid::int4), false},
		{"function", OBJECT_FUNCTION, names({"int4pl"}), type_names({"int4", "int4"}),
		 addr(relation_oid::vq_proc, fn_oid::int4pl), false},
		{"operator", OBJECT_OPERATOR, names({"+"}), type_names({"int4", "int4"}),
		 addr(relation_oid::vq_operator, int4_plus()), false},
		{"operator class", OBJECT_OPCLASS, names({"int4_ops"}), names({"btree"}),
		 addr(relation_oid::vq_opclass, kInt4Ops), false},
		{"cast", OBJECT_CAST, type_names({"int4"}), type_names({"int8"}), addr(relation_oid::vq_cast, cast), false},
		{"missing large object keeps its OID", OBJECT_LARGEOBJECT, lappend(NIL, makeInteger(424242)), NIL,
		 addr(relation_oid::vq_largeobject, 424242), false},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		// Starts as a non-null value that is no relation, so that a null afterwards proves that
		// the call stored it. With a null start, a call that forgot to set the pointer would pass
		// unnoticed.
		Relation	rel = reinterpret_cast<Relation>(1);
		const ObjectAddress got = get_object_address(c.kind, c.objname, c.objargs, &rel, AccessShareLock, true);

		EXPECT_EQ(got.classId, c.expected.classId);
		EXPECT_EQ(got.objectId, c.expected.objectId);
		EXPECT_EQ(got.objectSubId, c.expected.objectSubId);
		EXPECT_EQ(rel != nullptr, c.opens_relation);
		// Closing with NoLock drops the reference but keeps the lock until the transaction ends,
		// as a command does when it goes on to change the object it has named.
		if (rel != nullptr)
			relation_close(rel, NoLock);
	}
}

TEST_F(ObjectAddressTest, AddressErrors)
{
	struct Case
	{
		const char *what;
		SqlObjectType kind;
		List	   *objname;
		List	   *objargs;
		const char *message;
		int			sqlerrcode;
	};
	// The calls below use missing_ok false, so several names that gave InvalidOid in the previous
	// test raise here. The text for the attribute kind contains the numeric value of its
	// enumerator, so it changes if a kind is inserted before OBJECT_ATTRIBUTE.
	const Case	cases[] = {
		{"table as index", OBJECT_INDEX, names({"t"}), NIL, "\"t\" is not an index", ERRCODE_WRONG_OBJECT_TYPE},
		{"table as view", OBJECT_VIEW, names({"t"}), NIL, "\"t\" is not a view", ERRCODE_WRONG_OBJECT_TYPE},
		{"unqualified column", OBJECT_COLUMN, names({"b"}), NIL, "column name must be qualified",
		 ERRCODE_SYNTAX_ERROR},
		{"missing column", OBJECT_COLUMN, names({"t", "zz"}), NIL, "column \"zz\" of relation \"t\" does not exist",
		 ERRCODE_UNDEFINED_COLUMN},
		{"missing type", OBJECT_TYPE, names({"nosuch"}), NIL, "type \"nosuch\" does not exist",
		 ERRCODE_UNDEFINED_OBJECT},
		{"type as domain", OBJECT_DOMAIN, names({"int4"}), NIL, "\"int4\" is not a domain",
		 ERRCODE_WRONG_OBJECT_TYPE},
		{"missing large object", OBJECT_LARGEOBJECT, lappend(NIL, makeInteger(424242)), NIL,
		 "large object 424242 does not exist", ERRCODE_UNDEFINED_OBJECT},
		{"missing constraint", OBJECT_CONSTRAINT, names({"t", "nosuch"}), NIL,
		 "constraint \"nosuch\" for table \"t\" does not exist", ERRCODE_UNDEFINED_OBJECT},
		{"constraint without table", OBJECT_CONSTRAINT, names({"t_pkey"}), NIL,
		 "must specify relation and object name", ERRCODE_INTERNAL_ERROR},
		{"attribute", OBJECT_ATTRIBUTE, names({"t"}), NIL, "unrecognized objtype: 1", ERRCODE_INTERNAL_ERROR},
		{"missing database", OBJECT_DATABASE, names({"nodb"}), NIL, "database \"nodb\" does not exist",
		 ERRCODE_INVALID_CATALOG_NAME},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		// An error can be raised when the table is already open and locked, as for a table named
		// as an index. Each case therefore runs in its own subtransaction, which is ended before
		// the next one starts, so that such leftovers do not build up.
		vq_test_begin_subtransaction();
		CaughtError err = catch_error([&] {
			Relation	rel;

			(void) get_object_address(c.kind, c.objname, c.objargs, &rel, AccessShareLock, false);
		});
		vq_test_end_subtransaction(false);

		EXPECT_EQ(err.message, c.message);
		EXPECT_EQ(err.sqlerrcode, c.sqlerrcode);
	}
}

/* A column that does not exist, with missing_ok: the table is closed and its lock released. */
TEST_F(ObjectAddressTest, MissingColumnLeavesTheTableUnlocked)
{
	// Lock modes are held separately, so the probe needs a mode that SetUp does not itself hold on
	// t at this point. With this one, a lock still held after the call can only come from the
	// call.
	Relation	rel = nullptr;
	const ObjectAddress got =
		get_object_address(OBJECT_COLUMN, names({"t", "zz"}), NIL, &rel, ShareUpdateExclusiveLock, true);

	EXPECT_FALSE(OidIsValid(got.objectId));
	EXPECT_EQ(rel, nullptr);

	/* Releasing a lock answers whether it was held. */
	LockTag		tag;

	// The tag must name the lock as the relation code does, by database and relation; with another
	// tag the release would report "not held" whatever the call had done.
	SET_LOCKTAG_RELATION(tag, MyDatabaseId, kTable);
	EXPECT_FALSE(LockRelease(&tag, ShareUpdateExclusiveLock, false));

	(void) get_object_address(OBJECT_COLUMN, names({"t", "b"}), NIL, &rel, ShareUpdateExclusiveLock, true);
	ASSERT_NE(rel, nullptr);
	// This close keeps the lock, so the release below must succeed. It is the counterpart to the
	// check above and shows that the probe does notice a lock that is held.
	relation_close(rel, NoLock);
	EXPECT_TRUE(LockRelease(&tag, ShareUpdateExclusiveLock, false));
}

TEST_F(ObjectAddressTest, OwnershipChecks)
{
	struct Case
	{
		const char *what;
		SqlObjectType kind;
		List	   *objname;
		List	   *objargs;
		const char *message;	/* for the plain role; the superuser always passes */
	};
	// The expected message shows whose ownership counts: a column goes by its table, a cast by its
	// two types. Roles go by privileges instead: a superuser role needs a superuser, and another
	// role needs CREATEROLE, which plain lacks even when the role addressed is plain itself.
	const Case	cases[] = {
		{"table", OBJECT_TABLE, names({"t"}), NIL, "must be owner of relation t"},
		{"column", OBJECT_COLUMN, names({"t", "b"}), NIL, "must be owner of relation t"},
		{"function", OBJECT_FUNCTION, names({"int4pl"}), type_names({"int4", "int4"}),
		 "must be owner of function int4pl"},
		{"schema", OBJECT_SCHEMA, names({"public"}), NIL, "must be owner of schema public"},
		{"cast", OBJECT_CAST, type_names({"int4"}), type_names({"int8"}),
		 "must be owner of type integer or type bigint"},
		{"superuser role", OBJECT_ROLE, names({"vqsuper"}), NIL, "must be superuser"},
		{"other role", OBJECT_ROLE, names({"plain"}), NIL, "must have CREATEROLE privilege"},
		{"text search parser", OBJECT_TSPARSER, names({"default"}), NIL, "must be superuser"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Relation	rel = nullptr;
		const ObjectAddress address =
			get_object_address(c.kind, c.objname, c.objargs, &rel, AccessShareLock, true);

		// The parser case does not require that the name was found: it expects the superuser
		// requirement to decide the outcome. For the other kinds an invalid address would make the
		// check fail for the wrong reason.
		if (c.kind != OBJECT_TSPARSER)
		{
			ASSERT_TRUE(OidIsValid(address.objectId));
		}

		// The same address and open relation are checked for two roles. The superuser's pass shows
		// that the refusal that follows depends on the role and not on a bad address.
		CaughtError ok = catch_error([&] {
			check_object_ownership(kSuperuser, c.kind, address, c.objname, c.objargs, rel);
		});
		CaughtError err = catch_error([&] {
			check_object_ownership(kRole, c.kind, address, c.objname, c.objargs, rel);
		});

		EXPECT_FALSE(ok.raised) << ok.message;
		EXPECT_EQ(err.message, c.message);
		EXPECT_EQ(err.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
		if (rel != nullptr)
			relation_close(rel, NoLock);
	}
}

/* Descriptions, identities and type words of objects of many classes. */
TEST_F(ObjectAddressTest, DescriptionsIdentitiesAndTypeWords)
{
	struct Case
	{
		ObjectAddress object;
		const char *description;
		const char *identity;
		const char *words;
	};
	const Oid	cast = GetSysCacheOid(CastBySourceTarget, ObjectIdGetDatum(type_oid::int4),
									  ObjectIdGetDatum(type_oid::int8));
	// Column 1 of vq_constraint is the constraint's name. The table helper created this check
	// along with t, so its OID has to be looked up.
	const Oid	check = row_oid_by_name(relation_oid::vq_constraint, 1, "t_a_check");
	Oid			attrdef = InvalidOid;

	// The table's OID is the first column of vq_attrdef, so the row is read as an array of OIDs
	// and element 0 compared. Only column a of t has a default, so there is one match.
	vq_test_scan_catalog(relation_oid::vq_attrdef, [&](HeapTuple tup, TupleDesc) {
		if (vq_row_fixed_part<Oid>(tup)[0] == kTable)
			attrdef = HeapTupleGetOid(tup);
	});
	ASSERT_TRUE(OidIsValid(check));
	ASSERT_TRUE(OidIsValid(attrdef));

	constexpr Oid kServer = 40360, kPublicMapping = 40361, kRoleMapping = 40362, kSchemaDefacl = 40363,
		kRoleDefacl = 40364;

	insert_row(relation_oid::vq_foreign_server, kServer,
			   {name_datum("srv"), ObjectIdGetDatum(kSuperuser), ObjectIdGetDatum(InvalidOid)});
	// A user of InvalidOid stands for public; it is stored as zero, and the description turns it
	// into the word "public" in place of a role name.
	insert_row(relation_oid::vq_user_mapping, kPublicMapping, {ObjectIdGetDatum(InvalidOid), ObjectIdGetDatum(kServer)});
	insert_row(relation_oid::vq_user_mapping, kRoleMapping, {ObjectIdGetDatum(kRole), ObjectIdGetDatum(kServer)});
	// The letter is the kind of object the privileges apply to, 'f' for functions and 'r' for
	// relations. The second row has no schema, so its texts must leave out the "in schema" part.
	insert_row(relation_oid::vq_default_acl, kSchemaDefacl,
			   {ObjectIdGetDatum(kRole), ObjectIdGetDatum(kOtherSchema), CharGetDatum('f')});
	insert_row(relation_oid::vq_default_acl, kRoleDefacl,
			   {ObjectIdGetDatum(kRole), ObjectIdGetDatum(InvalidOid), CharGetDatum('r')});
	/* A constraint of a type rather than a table (a domain's). */
	const Oid	domainCheck = CreateConstraintEntry("pos", kPublic, 'c', false, false, true, InvalidOid, nullptr, 0,
													type_oid::int4, InvalidOid, InvalidOid, nullptr, nullptr, nullptr,
													nullptr, 0, ' ', ' ', ' ', nullptr, nullptr, kTrueBool, "true",
													true, 0, false, false);

	// insert_row does not increment the counter itself, so this one call makes the rows inserted
	// above visible to the lookups that follow.
	CommandCounterIncrement();

	// The description is for people and follows the search path: "table t", and My Schema without
	// quotes. The identity does not depend on the path and is quoted where needed: public.t and
	// "My Schema". Built-in types keep their SQL names, so int4 appears as integer in both. Large
	// object 77 was never created; its number is all that the texts need.
	const Case	cases[] = {
		{addr(relation_oid::vq_class, kTable), "table t", "public.t", "table"},
		{addr(relation_oid::vq_constraint, domainCheck), "constraint pos", "pos on integer", "domain constraint"},
		{addr(relation_oid::vq_class, kTable, 2), "table t column b", "public.t.b", "table column"},
		{addr(relation_oid::vq_class, kHidden), "table s.h", "s.h", "table"},
		{addr(relation_oid::vq_constraint, check), "constraint t_a_check on table t", "t_a_check on public.t",
		 "table constraint"},
		{addr(relation_oid::vq_constraint, constraint_), "constraint t_pkey on table t", "t_pkey on public.t",
		 "table constraint"},
		{addr(relation_oid::vq_attrdef, attrdef), "default for table t column a", "for public.t.a",
		 "default value"},
		{addr(relation_oid::vq_rewrite, kRuleOid), "rule r1 on table t", "r1 on public.t", "rule"},
		{addr(relation_oid::vq_proc, fn_oid::int4pl), "function int4pl(integer,integer)",
		 "vq_catalog.int4pl(integer,integer)", "function"},
		{addr(relation_oid::vq_proc, kAggregate), "function agg(integer)", "public.agg(integer)", "aggregate"},
		{addr(relation_oid::vq_type, type_oid::int4), "type integer", "integer", "type"},
		{addr(relation_oid::vq_cast, cast), "cast from integer to bigint", "(integer AS bigint)", "cast"},
		{addr(relation_oid::vq_operator, int4_plus()), "operator +(integer,integer)",
		 "vq_catalog.+(integer,integer)", "operator"},
		{addr(relation_oid::vq_opclass, kInt4Ops), "operator class int4_ops for access method btree",
		 "vq_catalog.int4_ops for btree", "operator class"},
		{addr(relation_oid::vq_namespace, kPublic), "schema public", "public", "schema"},
		{addr(relation_oid::vq_namespace, kQuotedSchema), "schema My Schema", "\"My Schema\"", "schema"},
		{addr(relation_oid::vq_authid, kSuperuser), "role vqsuper", "vqsuper", "role"},
		{addr(relation_oid::vq_largeobject, 77), "large object 77", "77", "large object"},
		{addr(relation_oid::vq_language, 12), "language internal", "internal", "language"},
		{addr(relation_oid::vq_foreign_server, kServer), "server srv", "srv", "server"},
		{addr(relation_oid::vq_user_mapping, kPublicMapping), "user mapping for public on server srv",
		 "public on server srv", "user mapping"},
		{addr(relation_oid::vq_user_mapping, kRoleMapping), "user mapping for plain on server srv",
		 "plain on server srv", "user mapping"},
		{addr(relation_oid::vq_default_acl, kSchemaDefacl),
		 "default privileges on new functions belonging to role plain in schema s",
		 "for role plain in schema s on functions", "default acl"},
		{addr(relation_oid::vq_default_acl, kRoleDefacl), "default privileges on new relations belonging to role plain",
		 "for role plain on tables", "default acl"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.description);
		EXPECT_EQ(std::string(getObjectDescription(&c.object)), c.description);
		EXPECT_EQ(std::string(getObjectIdentity(&c.object)), c.identity);
		EXPECT_EQ(std::string(getObjectTypeDescription(&c.object)), c.words);
	}
	// This form takes the class and the OID without a sub-ID, so it describes the whole table.
	EXPECT_EQ(std::string(getObjectDescriptionOids(relation_oid::vq_class, kTable)), "table t");

	/* Off the search path the description qualifies the table; its identity never changes. */
	SetConfigOption("search_path", "s", VQC_USERSET, VQC_S_SESSION);

	const ObjectAddress table = addr(relation_oid::vq_class, kTable);
	const ObjectAddress hidden = addr(relation_oid::vq_class, kHidden);

	// The path is now the reverse of the one in SetUp: t needs its schema and h loses it. "table
	// s.h" in the list above has become "table h".
	EXPECT_EQ(std::string(getObjectDescription(&table)), "table public.t");
	EXPECT_EQ(std::string(getObjectDescription(&hidden)), "table h");
	EXPECT_EQ(std::string(getObjectIdentity(&table)), "public.t");
}

TEST_F(ObjectAddressTest, VanishedObjectsAreInternalErrors)
{
	struct Case
	{
		ObjectAddress object;
		const char *message;
	};
	// The wording tells how the row was sought: "cache lookup failed" for a catalog with a by-OID
	// cache, "could not find tuple" for one whose index is scanned, such as vq_cast.
	const Case	cases[] = {
		{addr(relation_oid::vq_class, 987654), "cache lookup failed for relation 987654"},
		{addr(relation_oid::vq_cast, 987654), "could not find tuple for cast 987654"},
		{addr(relation_oid::vq_namespace, 987654), "cache lookup failed for namespace 987654"},
		{addr(relation_oid::vq_rewrite, 987654), "could not find tuple for rule 987654"},
		{addr(relation_oid::vq_collation, 987654), "cache lookup failed for collation 987654"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.message);
		CaughtError err = catch_error([&] { (void) getObjectDescription(&c.object); });

		EXPECT_EQ(err.message, c.message);
	}
}

/* An address in a catalog that is no object class is described by its numbers. */
TEST_F(ObjectAddressTest, AddressesOutsideTheObjectClassesAreDescribedByNumber)
{
	// The object number here is merely the OID of another catalog, 1259. It is never looked up,
	// and the three parts are printed as given: class 1249, object 1259, sub-ID 0.
	const ObjectAddress object = addr(relation_oid::vq_attribute, relation_oid::vq_class);

	EXPECT_STREQ(getObjectDescription(&object), "unrecognized object 1249 1259 0");
	EXPECT_STREQ(getObjectIdentity(&object), "unrecognized object 1249 1259 0");
	EXPECT_STREQ(getObjectTypeDescription(&object), "unrecognized 1249");
}

TEST_F(ObjectAddressTest, SqlDescribeAndIdentify)
{
	// The call frame is built by hand because the result may be null: the usual call helpers treat
	// a null result as an error and give the caller no isnull to look at.
	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;

	fmgr_info(fn_oid::vq_describe_object, &flinfo);
	InitFunctionCallFrame(&frame, &flinfo, 3, InvalidOid, nullptr, nullptr);
	for (int i = 0; i < 3; i++)
	{
		frame.arg[i] = 0;
		frame.argnull[i] = false;
	}
	(void) FunctionCallInvoke(&frame);
	EXPECT_TRUE(frame.isnull) << "no object at (0, 0, 0)";

	frame.arg[0] = ObjectIdGetDatum(relation_oid::vq_class);
	frame.arg[1] = ObjectIdGetDatum(kTable);
	frame.arg[2] = Int32GetDatum(2);
	// The frame is used a second time and isnull is still true from the first call. A function
	// sets the flag only when it returns null, so it has to be cleared before the next call.
	frame.isnull = false;

	const Datum described = FunctionCallInvoke(&frame);

	ASSERT_FALSE(frame.isnull);
	EXPECT_EQ(std::string(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(described)))),
			  "table t column b");

	struct Case
	{
		ObjectAddress object;
		const char *type;
		const char *schema;		/* null: a null column */
		const char *name;
		const char *identity;
	};
	// The name and schema columns are filled only where they identify the object: an operator also
	// needs its argument types, so its name is null. A name that is present is quoted as in SQL,
	// so My Schema comes back with its quotes.
	const Case	cases[] = {
		{addr(relation_oid::vq_class, kTable), "table", "public", "t", "public.t"},
		/* Operators are not identified by name and schema: no name, but the schema. */
		{addr(relation_oid::vq_operator, int4_plus()), "operator", "vq_catalog", nullptr,
		 "vq_catalog.+(integer,integer)"},
		{addr(relation_oid::vq_namespace, kQuotedSchema), "schema", nullptr, "\"My Schema\"", "\"My Schema\""},
		{addr(relation_oid::vq_largeobject, 77), "large object", nullptr, nullptr, "77"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.identity);

		const Datum row = OidFunctionCall3Coll(fn_oid::vq_identify_object, InvalidOid,
											   ObjectIdGetDatum(c.object.classId),
											   ObjectIdGetDatum(c.object.objectId), Int32GetDatum(0));
		// The result is a composite value, a pointer to a tuple header with no HeapTupleData
		// around it. heap_getattr expects the latter, so one is made on the stack with the length
		// and data pointer that it needs; it borrows the row and must not be freed.
		HeapTupleHeader header = reinterpret_cast<HeapTupleHeader>(DatumGetPointer(row));
		HeapTupleData tuple;

		tuple.t_len = HeapTupleHeaderGetDatumLength(header);
		tuple.t_data = header;

		// The row's type is read from its own header, where the type OID and typmod together
		// identify the descriptor, also for a record without a named type. The descriptor comes
		// back with a reference that has to be given up after use.
		TupleDesc	desc = lookup_rowtype_tupdesc(header->t_choice.t_datum.datum_typeid,
												  header->t_choice.t_datum.datum_typmod);
		const char *expected[4] = {c.type, c.schema, c.name, c.identity};

		ASSERT_EQ(desc->natts, 4);
		for (int i = 0; i < 4; i++)
		{
			SCOPED_TRACE(i);
			bool		isnull = false;
			// Attribute numbers count from 1 and the expected array from 0, so the type is
			// attribute 1 and expected[0].
			const Datum d = heap_getattr(&tuple, i + 1, desc, &isnull);

			EXPECT_EQ(isnull, expected[i] == nullptr);
			// Both sides are tested again because EXPECT_EQ does not stop the test. After a
			// mismatch one of them may be null and could not be read as a string.
			if (!isnull && expected[i] != nullptr)
			{
				EXPECT_EQ(std::string(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(d)))), expected[i]);
			}
		}
		// Gives up the reference only after the last heap_getattr, which needs the descriptor to
		// find the columns.
		DecrTupleDescRefCount(desc);
	}
}

}								/* namespace */
