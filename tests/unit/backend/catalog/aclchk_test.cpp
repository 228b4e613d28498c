/*
 * aclchk_test.cpp
 *	  Privilege and ownership checks over the rows of the run's cluster: in
 *	  a stand-alone child over a copy, a transaction adds roles, changes
 *	  access lists and owners and asks the checks, and is rolled back.  The
 *	  catalog-update rule, the built-in lists of null columns, array types
 *	  answered by their element type, column lists, the ownership checks
 *	  with their missing-object errors; and the refusal messages of every
 *	  kind.
 */
#include "cluster_test_support.h"
#include "vq_test.h"
#include "vq_test_acl.h"
#include "vq_test_child.h"
#include "vq_test_datadir.h"

#include <functional>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_authid.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_database.h"
#include "catalog/vq_language.h"
#include "catalog/vq_largeobject_metadata.h"
#include "catalog/vq_namespace.h"
#include "catalog/vq_opclass_oids.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "storage/ipc.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/palloc.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

/* Roles the children add: two plain ones and a superuser without the catalog-update right. */
constexpr Oid kAlice = 16600;
constexpr Oid kBob = 16601;
// Superuser rights and the catalog-update right are separate columns of a role; this role has the
// first without the second, which lets the tests tell their effects apart.
constexpr Oid kNoCatUpdate = 16602;
constexpr Oid kSuper = role_oid::bootstrap_superuser;

/* Objects of the cluster. */
constexpr Oid kClassCatalog = relation_oid::vq_class;
// Serves twice: its class row is the model for add_class_row, and its three columns are the ones
// the column checks work on. The expected messages there contain its OID, 2615.
constexpr Oid kNamespaceCatalog = relation_oid::vq_namespace;
constexpr Oid kInt4 = type_oid::int4;
constexpr Oid kInt4Array = type_oid::_int4;
constexpr Oid kText = type_oid::text;
constexpr Oid kInt4Eq = fn_oid::int4eq;
constexpr Oid kInternalLanguage = language_oid::internal;
constexpr Oid kInternalValidator = fn_oid::fmgr_internal_validator;
// The expected messages spell this number out as 99999, so the two must change together, and no
// row added by the tests may use it.
constexpr Oid kMissing = 99999;

/* Access-list and other columns the children change. */

/* One problem for the parent unless the two are equal. */
template <typename T>
void
expect_eq(const T &got, const T &want, const std::string &what)
{
	// Both values must have the same type T, which is why callers write PrivilegeMask(0x7F) and
	// not a bare number. A mismatch is only recorded and the child goes on, so one run can report
	// several problems.
	if (!(got == want))
		vq_cluster_problem(what + ": got " + std::to_string(got) + ", want " + std::to_string(want));
}

/* One problem unless f raises exactly this ERROR. */
void
expect_error(const std::function<void()> &f, int code, const std::string &message, const std::string &what)
{
	// Code and message must both match; either one alone could come from a different error. When
	// nothing is raised, that is reported on its own, as there is no message to show.
	const CaughtError err = catch_error(f);

	if (!err.raised)
		vq_cluster_problem(what + ": no error");
	else if (err.sqlerrcode != code || err.message != message)
		vq_cluster_problem(what + ": got \"" + err.message + "\" (" + std::to_string(err.sqlerrcode) + ")");
}

/* Stores the row under that OID with its index entries and closes the catalog; the next command sees it. */
void
insert_row(Relation rel, HeapTuple tup, Oid oid)
{
	// The OID goes into the tuple header before the insert, so that the stored row and the index
	// entries made from it carry the same one.
	HeapTupleHeaderSetOid(tup->t_data, oid);
	simple_heap_insert(rel, tup);
	// Index entries come after the heap insert, because they point at the place the row has been
	// given. Without them the lookups by OID that the checks make would not find the row.
	CatalogUpdateIndexes(rel, tup);
	// The caller opens the catalog with RowExclusiveLock and hands it over; it must not use the
	// relation afterwards. The lock mode here has to match the one of heap_open.
	relation_close(rel, RowExclusiveLock);
	// A command does not see its own changes. Counting up here makes the row visible to the checks
	// that follow in the same transaction.
	CommandCounterIncrement();
}

/* A role row: password and expiry null. */
void
add_role(Oid oid, const char *name, bool super, bool catupdate)
{
	Relation	rel = heap_open(relation_oid::vq_authid, RowExclusiveLock);
	NameData	rolname;

	// The datum below points at this local variable, which therefore has to live until
	// heap_form_tuple has copied the name into the tuple.
	namestrcpy(&rolname, name);

	Datum		values[Natts_vq_authid] = {};
	bool		nulls[Natts_vq_authid] = {};

	// Column numbers count from 1 and the arrays from 0, hence the minus one throughout.
	values[Anum_vq_authid_rolname - 1] = PointerGetDatum(&rolname);
	values[Anum_vq_authid_rolsuper - 1] = BoolGetDatum(super);
	values[Anum_vq_authid_rolinherit - 1] = BoolGetDatum(true);
	// The right to create roles follows the superuser flag, so for a plain role it is false. The
	// checks of has_createrole_privilege rely on this.
	values[Anum_vq_authid_rolcreaterole - 1] = BoolGetDatum(super);
	values[Anum_vq_authid_rolcreatedb - 1] = BoolGetDatum(super);
	// Set apart from the superuser flag, so that a superuser without this right can be made.
	values[Anum_vq_authid_rolcatupdate - 1] = BoolGetDatum(catupdate);
	values[Anum_vq_authid_rolcanlogin - 1] = BoolGetDatum(true);
	values[Anum_vq_authid_rolreplication - 1] = BoolGetDatum(false);
	values[Anum_vq_authid_rolconnlimit - 1] = Int32GetDatum(-1);
	// A null column needs its flag set; the zero in values would otherwise be taken for a real
	// value.
	nulls[Anum_vq_authid_rolpassword - 1] = true;
	nulls[Anum_vq_authid_rolvaliduntil - 1] = true;

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);

	insert_row(rel, tup, oid);
}

/*
 * A relation row of the given kind, namespace and owner, made from the
 * class row of vq_namespace with a new name and a null access list (no
 * columns, no storage: only its class row is read here).
 */
void
add_class_row(Oid oid, const char *name, Oid nsp, char relkind, Oid owner)
{
	Relation	rel = heap_open(relation_oid::vq_class, RowExclusiveLock);
	// Works on a copy, so the row held by the cache stays as it is.
	HeapTuple	model = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(kNamespaceCatalog));
	const int	natts = RelationGetDescr(rel)->natts;
	std::vector<Datum> values(natts);
	// Bytes and not bool, because std::vector<bool> packs its elements and cannot be passed as an
	// array of bool. The casts below rely on a bool taking one byte.
	std::vector<uint8> nulls(natts);
	std::vector<uint8> replace(natts);
	NameData	relname;

	namestrcpy(&relname, name);
	values[Anum_vq_class_relname - 1] = PointerGetDatum(&relname);
	values[Anum_vq_class_relnamespace - 1] = ObjectIdGetDatum(nsp);
	values[Anum_vq_class_relowner - 1] = ObjectIdGetDatum(owner);
	values[Anum_vq_class_relkind - 1] = CharGetDatum(relkind);

	// Replaced by null explicitly: otherwise the new relation would inherit the access list of the
	// model, and the tests of the default rights would not see a null list.
	nulls[Anum_vq_class_relacl - 1] = true;
	// Just these five columns are replaced; the rest keeps the values of the model row, so the new
	// row is complete although no table stands behind it.
	for (AttrNumber attnum : {Anum_vq_class_relname, Anum_vq_class_relnamespace, Anum_vq_class_relowner,
							  Anum_vq_class_relkind, Anum_vq_class_relacl})
		replace[attnum - 1] = true;

	HeapTuple	tup = heap_modify_tuple(model, RelationGetDescr(rel), values.data(),
										reinterpret_cast<const bool *>(nulls.data()),
										reinterpret_cast<const bool *>(replace.data()));

	// Gives the row the OID asked for; the later checks address the relation by it.
	insert_row(rel, tup, oid);
}

/* A large object's metadata row: its owner, its list null. */
void
add_large_object(Oid oid, Oid owner)
{
	// The row holds an owner and a list and no data: the checks need no content of the large
	// object.
	Relation	rel = heap_open(relation_oid::vq_largeobject_metadata, RowExclusiveLock);
	Datum		values[Natts_vq_largeobject_metadata] = {};
	bool		nulls[Natts_vq_largeobject_metadata] = {};

	values[Anum_vq_largeobject_metadata_lomowner - 1] = ObjectIdGetDatum(owner);
	nulls[Anum_vq_largeobject_metadata_lomacl - 1] = true;

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);

	insert_row(rel, tup, oid);
}

/* Starts the copy, runs the checks in one transaction that is rolled back, and exits. */
int
run_checks(char **argv, const std::function<void()> &checks)
{
	// The order is fixed: the server parts must be up before a transaction can begin, and the
	// roles must be in the catalog before a check asks about them.
	vq_test_start_standalone(argv[1], argv[2]);
	vq_cluster_begin();
	add_role(kAlice, "alice", false, false);
	add_role(kBob, "bob", false, false);
	add_role(kNoCatUpdate, "nocat", true, false);
	// Runs with the three roles visible. Whatever it changes in lists, owners and rows stays
	// inside this one transaction.
	checks();
	// The rollback leaves the copy without the roles and changes, so another child can start on it
	// and add rows with the same OIDs.
	AbortCurrentTransaction();
	// Ends the child with the status that expect_clean asks for.
	proc_exit(0);
	return 0;
}

// Runs the named child over the cluster copy and turns its report into test results. The name must
// be the one given to VQ_TEST_CHILD, as it is passed as a string.
void
expect_clean(const char *child)
{
	const std::string &dir = vq_shared_cluster_copy();

	// Without a copy there is nothing to run on, so the test stops here.
	ASSERT_NE(dir, "");

	const VqStandaloneRun run = vq_test_run_standalone(dir, child);

	// Both results are needed. A child that found mismatches still exits with 0, and a child that
	// broke off halfway may have reported no mismatch.
	EXPECT_EQ(run.exit_code, 0) << run.text();
	EXPECT_EQ(vq_cluster_problems(run), std::vector<std::string>{});
}

/* argv: the data directory, the log path. */
VQ_TEST_CHILD(vq_aclchk_relations_child)
{
	return run_checks(argv, [] {
		// The rights that change a catalog, kept apart from the reading ones. Of the rights in
		// asked, a superuser without the update right keeps only SELECT and REFERENCES, which is
		// asked without change.
		const PrivilegeMask change = ACL_INSERT | ACL_UPDATE | ACL_DELETE | ACL_TRUNCATE | ACL_USAGE;
		const PrivilegeMask asked = change | ACL_SELECT | ACL_REFERENCES;

		/* A catalog: the change rights need the catalog-update right, even for a superuser. */
		expect_eq(vq_class_aclmask(kClassCatalog, kNoCatUpdate, asked, PRIVILEGE_MASK_ALL),
				  ACL_SELECT | ACL_REFERENCES, "catalog, superuser without the update right");
		// The same question for a role with the update right gives the full mask, so the loss
		// above is due to that right and not to the catalog.
		expect_eq(vq_class_aclmask(kClassCatalog, kSuper, asked, PRIVILEGE_MASK_ALL), asked,
				  "catalog, superuser with the update right");
		// The setting lifts the rule for the role that has just been refused, so the same call now
		// returns everything asked.
		allowSystemTableMods = true;
		expect_eq(vq_class_aclmask(kClassCatalog, kNoCatUpdate, asked, PRIVILEGE_MASK_ALL), asked,
				  "catalog with allow_system_table_mods");
		// Must be off again before the next checks: with the rule lifted, the view and the user
		// table would pass whether or not they are exempt from it.
		allowSystemTableMods = false;

		/* A view among the catalogs and a table of public are not covered by the rule. */
		add_class_row(16700, "vq_test_view", namespace_oid::vq_catalog, 'v', kSuper);
		// Alice owns the table and the sequence, so one role can show the owner's defaults of both
		// kinds, while Bob stands for everybody else.
		add_class_row(16701, "t", namespace_oid::public_, 'r', kAlice);
		add_class_row(16702, "s", namespace_oid::public_, 'S', kAlice);
		// The view lies in the catalog schema like vq_class, and the role lacks the update right;
		// only the relation kind makes the difference.
		expect_eq(vq_class_aclmask(16700, kNoCatUpdate, ACL_INSERT, PRIVILEGE_MASK_ALL), ACL_INSERT, "system view");
		expect_eq(vq_class_aclmask(16701, kNoCatUpdate, ACL_INSERT, PRIVILEGE_MASK_ALL), ACL_INSERT, "user table");

		/* Null lists: the owner's default (arwdDxt for a table, rwU for a sequence), nothing for others. */
		expect_eq(vq_class_aclmask(16701, kAlice, 0x7F | ACL_USAGE, PRIVILEGE_MASK_ALL), PrivilegeMask(0x7F),
				  "owner of a table");
		// Owner and mask are those of the table check above, yet the result differs by kind. The
		// table gives 0x7F without usage; the sequence gives 0x106, which is 0x100 for usage plus
		// 0x4 and 0x2 for update and select.
		expect_eq(vq_class_aclmask(16702, kAlice, 0x7F | ACL_USAGE, PRIVILEGE_MASK_ALL), PrivilegeMask(0x106),
				  "owner of a sequence");
		expect_eq(vq_class_aclcheck(16701, kBob, ACL_SELECT), ACLCHECK_NO_PRIV, "other role, null list");
		// Replaces the null list. From here on the entries decide: Bob, who had nothing, gets
		// SELECT, the first role of an entry being the one that receives the right.
		vq_test_set_acl(RelationByOid, relation_oid::vq_class, Anum_vq_class_relacl,
						vq_test_acl({{kAlice, kAlice, 0x7F}, {kBob, kAlice, ACL_SELECT}}), ObjectIdGetDatum(16701));
		// With PRIVILEGE_MASK_ALL the result is the part of the asked rights that is held: SELECT
		// and UPDATE are asked, SELECT comes back.
		expect_eq(vq_class_aclmask(16701, kBob, ACL_SELECT | ACL_UPDATE, PRIVILEGE_MASK_ALL), ACL_SELECT,
				  "granted SELECT only");
		// A caller that needs several rights together cannot use this check: Bob lacks UPDATE, and
		// the answer is still ACLCHECK_OK because SELECT is held. Such a caller has to compare the
		// mask.
		expect_eq(vq_class_aclcheck(16701, kBob, ACL_SELECT | ACL_UPDATE), ACLCHECK_OK, "check asks for any");
		// The general entry picks the check by the kind. The 0 is the column number, which matters
		// for the column kind only.
		expect_eq(vq_aclmask(VQ_PRIVKIND_SEQUENCE, 16702, 0, kAlice, ACL_USAGE, PRIVILEGE_MASK_ALL), ACL_USAGE,
				  "vq_aclmask of a sequence");
		expect_error([] { (void) vq_class_aclmask(kMissing, kBob, ACL_SELECT, PRIVILEGE_MASK_ANY); },
					 ERRCODE_UNDEFINED_TABLE, "relation with OID 99999 does not exist", "missing relation");
		// The refusal concerns the kind, which has no access list, and not the object number
		// given.
		expect_error([] { (void) vq_aclmask(VQ_PRIVKIND_EVENT_TRIGGER, 1, 0, kBob, 1, PRIVILEGE_MASK_ANY); },
					 ERRCODE_INTERNAL_ERROR, "grantable rights not supported for event triggers", "event trigger");
	});
}

TEST(AclchkClusterTest, RelationsFollowTheCatalogRuleAndTheirLists)
{
	// The expectations live in the child above; this test only starts it and collects its report.
	expect_clean("vq_aclchk_relations_child");
}

VQ_TEST_CHILD(vq_aclchk_columns_child)
{
	return run_checks(argv, [] {
		// Sets the list of one column of vq_namespace. A column row is found by two keys, the
		// relation and the attribute number.
		const auto set_column_acl = [](int16 attnum, const Acl *acl) {
			vq_test_set_acl(AttributeByNumber, relation_oid::vq_attribute, Anum_vq_attribute_attacl, acl,
							ObjectIdGetDatum(kNamespaceCatalog), Int16GetDatum(attnum));
		};
		// Asks for SELECT over all columns for Alice; only the way of combining the columns varies
		// between the calls.
		const auto all = [](PrivilegeMaskHow how) {
			return vq_attribute_aclcheck_all(kNamespaceCatalog, kAlice, ACL_SELECT, how);
		};

		/* No column list: nothing, whatever the table grants. */
		expect_eq(vq_attribute_aclmask(kNamespaceCatalog, 1, kAlice, ACL_SELECT, PRIVILEGE_MASK_ALL), PrivilegeMask(0),
				  "null column list");
		// Any and all agree while no column grants anything. They part below, once one of the
		// three columns does.
		expect_eq(all(PRIVILEGE_MASK_ANY), ACLCHECK_NO_PRIV, "no column lists, any");
		expect_eq(all(PRIVILEGE_MASK_ALL), ACLCHECK_NO_PRIV, "no column lists, all");

		set_column_acl(2, vq_test_acl({{kAlice, kSuper, ACL_SELECT}}));
		expect_eq(vq_attribute_aclcheck(kNamespaceCatalog, 2, kAlice, ACL_SELECT), ACLCHECK_OK, "granted column");
		expect_eq(vq_attribute_aclcheck(kNamespaceCatalog, 2, kBob, ACL_SELECT), ACLCHECK_NO_PRIV,
				  "column granted to another role");
		// Column 2 alone satisfies any; all fails in the next check because columns 1 and 3 still
		// have no list.
		expect_eq(all(PRIVILEGE_MASK_ANY), ACLCHECK_OK, "one of three columns, any");
		expect_eq(all(PRIVILEGE_MASK_ALL), ACLCHECK_NO_PRIV, "one of three columns, all");
		// The column kind joins what the column's list and the table's list give. INSERT is asked
		// as well but Alice has it from neither, so only SELECT is left.
		expect_eq(vq_aclmask(VQ_PRIVKIND_COLUMN, kNamespaceCatalog, 2, kAlice, ACL_SELECT | ACL_INSERT,
							 PRIVILEGE_MASK_ALL),
				  ACL_SELECT, "column kind: the column's and the table's rights");

		// With column 2 from before, these two complete the set, and the answer for all changes to
		// ACLCHECK_OK.
		set_column_acl(1, vq_test_acl({{kAlice, kSuper, ACL_SELECT}}));
		set_column_acl(3, vq_test_acl({{kAlice, kSuper, ACL_SELECT}}));
		expect_eq(all(PRIVILEGE_MASK_ALL), ACLCHECK_OK, "every column, all");

		/* A dropped column is refused by name and left out of the all-columns check. */
		set_column_acl(3, vq_test_acl({}));
		// An empty list is not a null one, but it grants nothing either. This refusal is needed
		// for the next step: column 3 must be the one thing in the way before it is dropped.
		expect_eq(all(PRIVILEGE_MASK_ALL), ACLCHECK_NO_PRIV, "a column with an empty list, all");
		// Only the dropped flag is set. The column row and its empty list stay, so the change of
		// the answer below comes from the flag alone.
		vq_test_set_column(AttributeByNumber, relation_oid::vq_attribute, Anum_vq_attribute_attisdropped,
						   BoolGetDatum(true),
						   false, ObjectIdGetDatum(kNamespaceCatalog), Int16GetDatum(3));
		expect_eq(all(PRIVILEGE_MASK_ALL), ACLCHECK_OK, "dropped column skipped, all");
		expect_error([] { (void) vq_attribute_aclmask(kNamespaceCatalog, 3, kAlice, ACL_SELECT, PRIVILEGE_MASK_ANY); },
					 ERRCODE_UNDEFINED_COLUMN, "attribute 3 of relation with OID 2615 does not exist",
					 "dropped column");
		// There is no row for number 40 at all, while the dropped column 3 still has one; both are
		// reported in the same words.
		expect_error([] { (void) vq_attribute_aclmask(kNamespaceCatalog, 40, kAlice, ACL_SELECT, PRIVILEGE_MASK_ANY); },
					 ERRCODE_UNDEFINED_COLUMN, "attribute 40 of relation with OID 2615 does not exist",
					 "missing column");
		// Differs from vq_class_aclmask, which raises an ERROR for a missing relation: here the
		// answer is a plain refusal.
		expect_eq(vq_attribute_aclcheck_all(kMissing, kAlice, ACL_SELECT, PRIVILEGE_MASK_ANY), ACLCHECK_NO_PRIV,
				  "all columns of a missing table");
	});
}

TEST(AclchkClusterTest, ColumnsGrantOnlyThroughTheirOwnLists)
{
	// Runs the child that tests the column checks. Its changes to the columns of vq_namespace are
	// rolled back with it.
	expect_clean("vq_aclchk_columns_child");
}

VQ_TEST_CHILD(vq_aclchk_objects_child)
{
	return run_checks(argv, [] {
		/* Types: null lists give PUBLIC usage; an array type answers by its element type's list. */
		expect_eq(vq_type_aclcheck(kText, kAlice, ACL_USAGE), ACLCHECK_OK, "type with a null list");
		// Any list takes the place of the defaults: PUBLIC had usage of int4 while its list was
		// null, and loses it here because the new list names the superuser only.
		vq_test_set_acl(TypeByOid, relation_oid::vq_type, Anum_vq_type_typacl, vq_test_acl({{kSuper, kSuper,
																							 ACL_USAGE}}),
						ObjectIdGetDatum(kInt4));
		// The array type is given a list that would admit Alice, the opposite of its element
		// type's. The refusal of the array below therefore shows which of the two lists is read.
		vq_test_set_acl(TypeByOid, relation_oid::vq_type, Anum_vq_type_typacl, vq_test_acl({{kAlice, kSuper,
																							 ACL_USAGE}}),
						ObjectIdGetDatum(kInt4Array));
		expect_eq(vq_type_aclcheck(kInt4, kAlice, ACL_USAGE), ACLCHECK_NO_PRIV, "element type revoked");
		expect_eq(vq_type_aclcheck(kInt4Array, kAlice, ACL_USAGE), ACLCHECK_NO_PRIV,
				  "array type's own list does not count");
		// The mirror case: Bob appears in the list of int4 and not in that of the array, and the
		// array admits him.
		vq_test_set_acl(TypeByOid, relation_oid::vq_type, Anum_vq_type_typacl, vq_test_acl({{kBob, kSuper, ACL_USAGE}}),
						ObjectIdGetDatum(kInt4));
		expect_eq(vq_type_aclcheck(kInt4Array, kBob, ACL_USAGE), ACLCHECK_OK, "array type by its element type");
		// The list that counts names Bob alone by now, so the superuser passes without being in
		// it.
		expect_eq(vq_type_aclcheck(kInt4Array, kSuper, ACL_USAGE), ACLCHECK_OK, "superuser");
		// The message is built from the element type's display name: "integer" for _int4, not the
		// name of the array.
		expect_error([] { aclcheck_error_type(ACLCHECK_NOT_OWNER, kInt4Array); }, ERRCODE_INSUFFICIENT_PRIVILEGE,
					 "must be owner of type integer", "array type named by its element type");
		expect_error([] { aclcheck_error_type(ACLCHECK_NO_PRIV, kText); }, ERRCODE_INSUFFICIENT_PRIVILEGE,
					 "permission denied for type text", "type refusal");
		// The code is that of an internal error. The ownership check of a missing type uses the
		// same text with ERRCODE_UNDEFINED_OBJECT.
		expect_error([] { (void) vq_type_aclcheck(kMissing, kAlice, ACL_USAGE); }, ERRCODE_INTERNAL_ERROR,
					 "type with OID 99999 does not exist", "missing type");

		/* Databases: PUBLIC may connect and make temporary tables until the list says otherwise. */
		const Oid	db = MyDatabaseId;

		// Three rights are asked, 0x200, 0x400 and 0x800, together 0xE00. A role that is not the
		// owner gets 0xC00, the two that PUBLIC has by default, and not 0x200.
		expect_eq(vq_database_aclmask(db, kAlice, 0xE00, PRIVILEGE_MASK_ALL), PrivilegeMask(0xC00), "database, null list");
		// The new list has no entry for PUBLIC, so the default rights are gone, and Alice, who
		// could connect a moment ago, is refused.
		vq_test_set_acl(DatabaseByOid, relation_oid::vq_database, Anum_vq_database_datacl,
						vq_test_acl({{kSuper, kSuper, 0xE00}}), ObjectIdGetDatum(db));
		expect_eq(vq_database_aclcheck(db, kAlice, ACL_CONNECT), ACLCHECK_NO_PRIV, "CONNECT revoked");
		expect_error([] { (void) vq_database_aclcheck(kMissing, kAlice, ACL_CONNECT); },
					 ERRCODE_INVALID_CATALOG_NAME, "database with OID 99999 does not exist", "missing database");

		/* Schemas: the owner's UC only, nothing for PUBLIC; a grant of usage gives usage alone. */
		vq_test_set_acl(SchemaByOid, relation_oid::vq_namespace, Anum_vq_namespace_nspacl, nullptr,
						ObjectIdGetDatum(namespace_oid::public_));
		// Bob becomes the owner so that the owner's defaults can be seen on a plain role. A
		// superuser would get the rights in any case.
		vq_test_set_column(SchemaByOid, relation_oid::vq_namespace, Anum_vq_namespace_nspowner,
						   ObjectIdGetDatum(kBob), false,
						   ObjectIdGetDatum(namespace_oid::public_));
		expect_eq(vq_namespace_aclmask(namespace_oid::public_, kBob, ACL_USAGE | ACL_CREATE, PRIVILEGE_MASK_ALL),
				  ACL_USAGE | ACL_CREATE, "schema owner, null list");
		expect_eq(vq_namespace_aclcheck(namespace_oid::public_, kAlice, ACL_USAGE), ACLCHECK_NO_PRIV,
				  "schema, null list");
		// The list replaces the null one set above. Alice changes from no right to usage, while
		// CREATE, asked together with it, is still withheld.
		vq_test_set_acl(SchemaByOid, relation_oid::vq_namespace, Anum_vq_namespace_nspacl,
						vq_test_acl({{kAlice, kSuper, ACL_USAGE}}), ObjectIdGetDatum(namespace_oid::public_));
		expect_eq(vq_namespace_aclmask(namespace_oid::public_, kAlice, ACL_USAGE | ACL_CREATE, PRIVILEGE_MASK_ALL),
				  ACL_USAGE, "schema usage granted");
		expect_error([] { (void) vq_namespace_aclcheck(kMissing, kAlice, ACL_USAGE); },
					 ERRCODE_INVALID_SCHEMA_NAME, "schema with OID 99999 does not exist", "missing schema");

		/* Functions and languages: PUBLIC holds EXECUTE and USAGE by default. */
		expect_eq(vq_proc_aclcheck(kInt4Eq, kAlice, ACL_EXECUTE), ACLCHECK_OK, "function, null list");
		expect_eq(vq_language_aclcheck(kInternalLanguage, kAlice, ACL_USAGE), ACLCHECK_OK, "language, null list");
		// Unlike functions and languages, a tablespace gives PUBLIC nothing while its list is
		// null.
		expect_eq(vq_tablespace_aclcheck(tablespace_oid::vq_default, kAlice, ACL_CREATE), ACLCHECK_NO_PRIV,
				  "tablespace, null list");
		expect_error([] { (void) vq_proc_aclcheck(kMissing, kAlice, ACL_EXECUTE); }, ERRCODE_UNDEFINED_FUNCTION,
					 "function with OID 99999 does not exist", "missing function");
		// The access check reports a missing language as an undefined object; the ownership check,
		// in kOwnerCases, as an undefined function. Callers that look at the code must know which
		// check they called.
		expect_error([] { (void) vq_language_aclcheck(kMissing, kAlice, ACL_USAGE); }, ERRCODE_UNDEFINED_OBJECT,
					 "language with OID 99999 does not exist", "missing language");
		expect_error([] { (void) vq_tablespace_aclcheck(kMissing, kAlice, ACL_CREATE); }, ERRCODE_UNDEFINED_OBJECT,
					 "tablespace with OID 99999 does not exist", "missing tablespace");

		/* Large objects are found through their metadata's index: rw for the owner, nothing for others. */
		add_large_object(16800, kAlice);
		// The question covers the eleven lowest bits; 0x6 comes back, which is 0x2 for reading and
		// 0x4 for writing. The row was made in this transaction and is seen because insert_row has
		// counted up the command.
		expect_eq(vq_largeobject_aclmask_snapshot(16800, kAlice, 0x7FF, PRIVILEGE_MASK_ALL, SnapshotNow), PrivilegeMask(0x6),
				  "large object owner");
		expect_eq(vq_largeobject_aclcheck_snapshot(16800, kBob, ACL_SELECT, SnapshotNow), ACLCHECK_NO_PRIV,
				  "large object, another role");
		expect_eq(vq_largeobject_ownercheck(16800, kAlice), true, "large object owned");
		expect_eq(vq_largeobject_ownercheck(16800, kBob), false, "large object not owned");
		expect_error([] { (void) vq_largeobject_aclcheck_snapshot(kMissing, kBob, ACL_SELECT, SnapshotNow); },
					 ERRCODE_UNDEFINED_OBJECT, "large object 99999 does not exist", "missing large object");

		/*
		 * A validator runs only for a user with usage on the language and
		 * execute on the function; the validator's own lookups read the
		 * cluster's rows of int4eq and of the internal language, whose
		 * validator it is.
		 */
		{
			// The validator check asks about the current user, not about a role argument, so the
			// block runs as Alice. The guard ends with the block.
			VqTestAsRole alice(kAlice);

			// Both lists are still null here, and the defaults of PUBLIC are enough.
			expect_eq(CheckFunctionValidatorAccess(kInternalValidator, kInt4Eq), true, "validator access");
			// Closes the function to Alice while the language remains open to her, so the error
			// names the function.
			vq_test_set_acl(FunctionByOid, relation_oid::vq_proc, Anum_vq_proc_proacl,
							vq_test_acl({{kSuper, kSuper, ACL_EXECUTE}}), ObjectIdGetDatum(kInt4Eq));
			expect_error([] { (void) CheckFunctionValidatorAccess(kInternalValidator, kInt4Eq); },
						 ERRCODE_INSUFFICIENT_PRIVILEGE, "permission denied for function int4eq",
						 "validator without EXECUTE");
			// Now both are closed to her. The error names the language, which shows that the
			// language is checked before the function.
			vq_test_set_acl(LanguageByOid, relation_oid::vq_language, Anum_vq_language_lanacl,
							vq_test_acl({{kSuper, kSuper, ACL_USAGE}}), ObjectIdGetDatum(kInternalLanguage));
			expect_error([] { (void) CheckFunctionValidatorAccess(kInternalValidator, kInt4Eq); },
						 ERRCODE_INSUFFICIENT_PRIVILEGE, "permission denied for language internal",
						 "validator without USAGE on the language");
		}
	});
}

TEST(AclchkClusterTest, ObjectsOfOtherKindsAndArrayTypes)
{
	// Runs the child for types, databases, schemas, functions, languages, tablespaces and large
	// objects, all in one transaction.
	expect_clean("vq_aclchk_objects_child");
}

/* An ownership check, an object of the cluster owned by the bootstrap superuser (0: none), the missing-object error. */
struct OwnerCase
{
	const char *name;
	// The object comes first and the role second. The checks share this signature, which is what
	// allows one loop to run them.
	bool		(*check)(Oid, Oid);
	// With 0 the loop leaves out the two checks on an existing object and still tests the missing
	// one.
	Oid			object;
	int			code;
	// The full text for kMissing. Large objects word it differently from the rest, without "with
	// OID".
	const char *missing;
};

// The codes follow each check and not a common rule: relations, schemas and databases have a code
// of their own, operators, functions and languages share that of functions, and the others use
// ERRCODE_UNDEFINED_OBJECT.
const OwnerCase kOwnerCases[] = {
	{"relation", vq_class_ownercheck, kClassCatalog, ERRCODE_UNDEFINED_TABLE, "relation with OID 99999 does not exist"},
	{"type", vq_type_ownercheck, kInt4, ERRCODE_UNDEFINED_OBJECT, "type with OID 99999 does not exist"},
	{"operator", vq_oper_ownercheck, 5000, ERRCODE_UNDEFINED_FUNCTION, "operator with OID 99999 does not exist"},
	{"function", vq_proc_ownercheck, kInt4Eq, ERRCODE_UNDEFINED_FUNCTION, "function with OID 99999 does not exist"},
	{"language", vq_language_ownercheck, kInternalLanguage, ERRCODE_UNDEFINED_FUNCTION,
	 "language with OID 99999 does not exist"},
	{"large object", vq_largeobject_ownercheck, 0, ERRCODE_UNDEFINED_OBJECT, "large object 99999 does not exist"},
	{"schema", vq_namespace_ownercheck, namespace_oid::vq_catalog, ERRCODE_INVALID_SCHEMA_NAME,
	 "schema with OID 99999 does not exist"},
	{"tablespace", vq_tablespace_ownercheck, tablespace_oid::vq_default, ERRCODE_UNDEFINED_OBJECT,
	 "tablespace with OID 99999 does not exist"},
	{"operator class", vq_opclass_ownercheck, opclass_oid::btree_int4_ops, ERRCODE_UNDEFINED_OBJECT,
	 "operator class with OID 99999 does not exist"},
	{"operator family", vq_opfamily_ownercheck, opfamily_oid::btree_integer_ops, ERRCODE_UNDEFINED_OBJECT,
	 "operator family with OID 99999 does not exist"},
	{"text search dictionary", vq_ts_dict_ownercheck, 0, ERRCODE_UNDEFINED_OBJECT,
	 "text search dictionary with OID 99999 does not exist"},
	{"text search configuration", vq_ts_config_ownercheck, 0, ERRCODE_UNDEFINED_OBJECT,
	 "text search configuration with OID 99999 does not exist"},
	{"foreign-data wrapper", vq_foreign_data_wrapper_ownercheck, 0, ERRCODE_UNDEFINED_OBJECT,
	 "foreign-data wrapper with OID 99999 does not exist"},
	{"foreign server", vq_foreign_server_ownercheck, 0, ERRCODE_UNDEFINED_OBJECT,
	 "foreign server with OID 99999 does not exist"},
	{"event trigger", vq_event_trigger_ownercheck, 0, ERRCODE_UNDEFINED_OBJECT,
	 "event trigger with OID 99999 does not exist"},
	{"database", vq_database_ownercheck, database_oid::template1, ERRCODE_INVALID_CATALOG_NAME,
	 "database with OID 99999 does not exist"},
	{"collation", vq_collation_ownercheck, 100, ERRCODE_UNDEFINED_OBJECT, "collation with OID 99999 does not exist"},
	{"conversion", vq_conversion_ownercheck, 0, ERRCODE_UNDEFINED_OBJECT, "conversion with OID 99999 does not exist"},
	{"extension", vq_extension_ownercheck, 0, ERRCODE_UNDEFINED_OBJECT, "extension with OID 99999 does not exist"},
};

VQ_TEST_CHILD(vq_aclchk_owners_child)
{
	return run_checks(argv, [] {
		for (const OwnerCase &c : kOwnerCases)
		{
			if (c.object != InvalidOid)
			{
				// Asked for a plain role first, so that the true answer for the superuser in the
				// next check cannot be one that everybody gets.
				expect_eq(c.check(c.object, kAlice), false, std::string(c.name) + ": not the owner");
				// The superuser without the catalog-update right is used on purpose: ownership
				// does not depend on that right.
				expect_eq(c.check(c.object, kNoCatUpdate), true, std::string(c.name) + ": a superuser");
			}
			// The missing object is asked about as Alice, because the error arises only when the
			// row has to be read. The lambda may hold c by reference, since it is called before
			// the loop moves on.
			expect_error([&] { (void) c.check(kMissing, kAlice); }, c.code, c.missing,
						 std::string(c.name) + ": missing");
			/* A superuser is answered without the row. */
			expect_eq(c.check(kMissing, kSuper), true, std::string(c.name) + ": superuser, missing object");
		}

		/* The owner, after the schema changes hands. */
		vq_test_set_column(SchemaByOid, relation_oid::vq_namespace, Anum_vq_namespace_nspowner,
						   ObjectIdGetDatum(kAlice), false,
						   ObjectIdGetDatum(namespace_oid::public_));
		// Alice has no superuser flag, so this true answer comes from the owner column changed
		// above. Bob, a role of the same make, is the counterexample.
		expect_eq(vq_namespace_ownercheck(namespace_oid::public_, kAlice), true, "new owner");
		expect_eq(vq_namespace_ownercheck(namespace_oid::public_, kBob), false, "another role");

		/* Role attributes. */
		expect_eq(has_createrole_privilege(kSuper), true, "CREATEROLE of a superuser");
		expect_eq(has_createrole_privilege(kAlice), false, "CREATEROLE of a plain role");
		// A missing role simply has no such privilege; the catalog-update check below raises an
		// ERROR for the same role.
		expect_eq(has_createrole_privilege(kMissing), false, "CREATEROLE of a missing role");
		expect_eq(has_rolcatupdate(kNoCatUpdate), false, "catalog-update right");
		expect_error([] { (void) has_rolcatupdate(kMissing); }, ERRCODE_UNDEFINED_OBJECT,
					 "role with OID 99999 does not exist", "catalog-update right of a missing role");
	});
}

TEST(AclchkClusterTest, OwnershipChecksAndTheirMissingObjects)
{
	// Runs the child that walks through kOwnerCases.
	expect_clean("vq_aclchk_owners_child");
}

/* The refusal of each kind, both results; a column's not-owner message is its relation's. */
TEST(AclchkMessagesTest, EveryKindHasItsTwoMessages)
{
	struct KindCase
	{
		// The same value is passed with three results below, so one entry covers the silent case
		// and both messages.
		PrivilegeObjectKind kind;
		const char *noPrivilege;
		const char *notOwner;
	};
	// The object is named by the text "x" and is never looked up, so this test needs no cluster
	// and runs in the test process itself. The order of the entries does not matter.
	const KindCase cases[] = {
		{VQ_PRIVKIND_COLUMN, "permission denied for column x", "must be owner of relation x"},
		{VQ_PRIVKIND_RELATION, "permission denied for relation x", "must be owner of relation x"},
		{VQ_PRIVKIND_SEQUENCE, "permission denied for sequence x", "must be owner of sequence x"},
		{VQ_PRIVKIND_DATABASE, "permission denied for database x", "must be owner of database x"},
		{VQ_PRIVKIND_FUNCTION, "permission denied for function x", "must be owner of function x"},
		{VQ_PRIVKIND_OPERATOR, "permission denied for operator x", "must be owner of operator x"},
		{VQ_PRIVKIND_TYPE, "permission denied for type x", "must be owner of type x"},
		{VQ_PRIVKIND_LANGUAGE, "permission denied for language x", "must be owner of language x"},
		{VQ_PRIVKIND_LARGEOBJECT, "permission denied for large object x", "must be owner of large object x"},
		{VQ_PRIVKIND_NAMESPACE, "permission denied for schema x", "must be owner of schema x"},
		{VQ_PRIVKIND_OPCLASS, "permission denied for operator class x", "must be owner of operator class x"},
		{VQ_PRIVKIND_OPFAMILY, "permission denied for operator family x", "must be owner of operator family x"},
		{VQ_PRIVKIND_COLLATION, "permission denied for collation x", "must be owner of collation x"},
		{VQ_PRIVKIND_CONVERSION, "permission denied for conversion x", "must be owner of conversion x"},
		{VQ_PRIVKIND_TABLESPACE, "permission denied for tablespace x", "must be owner of tablespace x"},
		{VQ_PRIVKIND_TSDICTIONARY, "permission denied for text search dictionary x",
		 "must be owner of text search dictionary x"},
		{VQ_PRIVKIND_TSCONFIGURATION, "permission denied for text search configuration x",
		 "must be owner of text search configuration x"},
		{VQ_PRIVKIND_FDW, "permission denied for foreign-data wrapper x", "must be owner of foreign-data wrapper x"},
		{VQ_PRIVKIND_FOREIGN_SERVER, "permission denied for foreign server x", "must be owner of foreign server x"},
		{VQ_PRIVKIND_EVENT_TRIGGER, "permission denied for event trigger x", "must be owner of event trigger x"},
		{VQ_PRIVKIND_EXTENSION, "permission denied for extension x", "must be owner of extension x"},
	};

	// Ties the table to the enumeration: a kind added there stops the build until it gets an entry
	// here. It compares the counts only, so a kind listed twice would hide one left out.
	static_assert(std::size(cases) == VQ_PRIVKIND_COUNT);
	for (const KindCase &c : cases)
	{
		// Adds the number of the kind to a failure message, as the expectations below are the same
		// for all entries.
		SCOPED_TRACE(c.kind);
		// ACLCHECK_OK must return without an ERROR, which is why callers can pass any check's
		// result straight on.
		const CaughtError none = catch_error([&] { aclcheck_error(ACLCHECK_OK, c.kind, "x"); });
		const CaughtError denied = catch_error([&] { aclcheck_error(ACLCHECK_NO_PRIV, c.kind, "x"); });
		const CaughtError notOwner = catch_error([&] { aclcheck_error(ACLCHECK_NOT_OWNER, c.kind, "x"); });

		EXPECT_FALSE(none.raised);
		EXPECT_EQ(denied.message, c.noPrivilege);
		EXPECT_EQ(denied.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
		EXPECT_EQ(notOwner.message, c.notOwner);
		EXPECT_EQ(notOwner.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
	}

	// With a column name the refusal names both the column and its relation, in quotes. The plain
	// function above, which has one name, cannot do that.
	const CaughtError column = catch_error([] { aclcheck_error_col(ACLCHECK_NO_PRIV, VQ_PRIVKIND_COLUMN, "t", "c"); });
	const CaughtError columnOwner =
		catch_error([] { aclcheck_error_col(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_COLUMN, "t", "c"); });

	EXPECT_EQ(column.message, "permission denied for column \"c\" of relation \"t\"");
	EXPECT_EQ(column.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
	// Columns have no owner of their own, so the column name is dropped and the message is about
	// the relation.
	EXPECT_EQ(columnOwner.message, "must be owner of relation t");
	EXPECT_FALSE(catch_error([] { aclcheck_error_col(ACLCHECK_OK, VQ_PRIVKIND_COLUMN, "t", "c"); }).raised);
	// A value outside the enumeration is reported with its number and is not taken for a refusal.
	EXPECT_EQ(catch_error([] { aclcheck_error(static_cast<AclResult>(7), VQ_PRIVKIND_TYPE, "x"); }).message,
			  "unrecognized AclResult: 7");
	// The count is one past the last valid kind. The 21 entries above have the numbers 0 to 20, so
	// 21 is the first that has no message.
	EXPECT_EQ(catch_error([] { aclcheck_error(ACLCHECK_NO_PRIV, VQ_PRIVKIND_COUNT, "x"); }).message,
			  "unrecognized objkind: 21");
	// The column variant has to refuse an unknown result too, and does so in the same words.
	EXPECT_EQ(catch_error([] { aclcheck_error_col(static_cast<AclResult>(7), VQ_PRIVKIND_COLUMN, "t", "c"); })
				  .message,
			  "unrecognized AclResult: 7");
}

}								/* namespace */
