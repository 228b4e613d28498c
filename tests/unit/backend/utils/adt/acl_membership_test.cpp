/*
 * acl_membership_test.cpp
 *	  Role membership over the role and membership catalogs of a test
 *	  cluster: the inheritance-aware and the plain lists, their caches and
 *	  invalidation, the admin test, the best grantor through memberships,
 *	  and the privilege inquiry functions with their privilege texts.
 */
#include "acl_test_support.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/vq_auth_members.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "storage/lock.h"

namespace
{
/* r1 is a member of r2, r2 (not inheriting) of r3; r4 (not inheriting) of r5. */
constexpr Oid kR1 = 60;
constexpr Oid kR2 = 61;
constexpr Oid kR3 = 62;
constexpr Oid kR4 = 63;
constexpr Oid kR5 = 64;
/* g is a member of h1 and of h2; the owner of the test lists is w. */
constexpr Oid kG = 65;
constexpr Oid kH1 = 66;
constexpr Oid kH2 = 67;
constexpr Oid kW = 68;
constexpr Oid kTable = 16500;

/* A vq_auth_members row with its index entries, visible to the next command. */
void
add_membership(Oid role, Oid member, bool admin)
{
	Relation	rel = heap_open(relation_oid::vq_auth_members, RowExclusiveLock);
	Datum		values[Natts_vq_auth_members] = {};
	bool		nulls[Natts_vq_auth_members] = {};

	values[Anum_vq_auth_members_roleid - 1] = ObjectIdGetDatum(role);
	values[Anum_vq_auth_members_member - 1] = ObjectIdGetDatum(member);
	values[Anum_vq_auth_members_grantor - 1] = ObjectIdGetDatum(role_oid::bootstrap_superuser);
	values[Anum_vq_auth_members_admin_option - 1] = BoolGetDatum(admin);

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);

	simple_heap_insert(rel, tup);
	CatalogUpdateIndexes(rel, tup);
	relation_close(rel, RowExclusiveLock);
	CommandCounterIncrement();
}

class AclMembershipTest : public AclClusterTest
{
protected:
	void add_roles() override
	{
		const struct
		{
			Oid			oid;
			const char *name;
		}			roles[] = {{kR1, "r1"}, {kR2, "r2"}, {kR3, "r3"}, {kR4, "r4"}, {kR5, "r5"},
					   {kG, "g"}, {kH1, "h1"}, {kH2, "h2"}, {kW, "w"}};

		for (const auto &r : roles)
			vq_test_catalog_add_role({.oid = r.oid, .name = r.name});
		CommandCounterIncrement();
		for (Oid noinherit : {kR2, kR4})
			vq_test_catalog_update_role(noinherit, [](FormData_vq_authid &row) { row.rolinherit = false; });
		add_membership(kR2, kR1, true);
		add_membership(kR3, kR2, true);
		add_membership(kR5, kR4, false);
		add_membership(kH2, kG, false);
		add_membership(kH1, kG, false);
		vq_test_catalog_add_database({.oid = kVqClusterDb, .name = "clusterdb"});
		vq_test_catalog_add_table({.relid = kTable, .name = "t", .columns = {{"a", type_oid::int4}, {"b", type_oid::text}}});
		saved_user_ = GetUserId();
		GetUserIdAndSecContext(&saved_user_, &saved_context_);
	}

	void TearDown() override
	{
		SetUserIdAndSecContext(saved_user_, saved_context_);
		AclClusterTest::TearDown();
	}

	Oid			saved_user_ = InvalidOid;
	int			saved_context_ = 0;
};

TEST_F(AclMembershipTest, InheritanceStopsAtARoleThatDoesNotInherit)
{
	const struct
	{
		Oid			member;
		Oid			role;
		bool		privs;		/* has_privs_of_role */
		bool		member_of;	/* is_member_of_role */
		bool		nosuper;	/* is_member_of_role_nosuper */
	}			cases[] = {
		{kR1, kR1, true, true, true},
		{kR1, kR2, true, true, true},
		/* through r2, which does not inherit: a member, without the privileges */
		{kR1, kR3, false, true, true},
		{kR2, kR3, false, true, true},
		{kR4, kR5, false, true, true},
		{kR3, kR1, false, false, false},
		{kG, kH1, true, true, true},
		{kG, kH2, true, true, true},
		{kG, kR1, false, false, false},
		/* the superuser has every role's privileges and membership, but no real membership */
		{10, kR3, true, true, false},
		/* a role missing from the catalog inherits nothing */
		{99, kR3, false, false, false},
	};

	begin();
	for (int round = 0; round < 2; round++)
		for (const auto &c : cases)
		{
			SCOPED_TRACE(testing::Message() << c.member << " in " << c.role << ", round " << round);
			EXPECT_EQ(has_privs_of_role(c.member, c.role), c.privs);
			EXPECT_EQ(is_member_of_role(c.member, c.role), c.member_of);
			EXPECT_EQ(is_member_of_role_nosuper(c.member, c.role), c.nosuper);
		}
	commit();
}

TEST_F(AclMembershipTest, ANewMembershipEmptiesTheCachedLists)
{
	begin();
	EXPECT_FALSE(has_privs_of_role(kR1, kAlice));
	EXPECT_FALSE(is_member_of_role(kR1, kAlice));
	/* another role's list in between, then r1's again */
	EXPECT_TRUE(has_privs_of_role(kG, kH2));
	EXPECT_FALSE(has_privs_of_role(kR1, kAlice));

	/* alice granted to r2: r1 becomes a member through r2, but r2 passes on no privileges */
	add_membership(kAlice, kR2, false);
	EXPECT_FALSE(has_privs_of_role(kR1, kAlice));
	EXPECT_TRUE(is_member_of_role(kR1, kAlice));
	/* alice granted to r1 itself */
	add_membership(kAlice, kR1, false);
	EXPECT_TRUE(has_privs_of_role(kR1, kAlice));
	abort();

	begin();
	EXPECT_FALSE(has_privs_of_role(kR1, kAlice)) << "the rolled-back membership is forgotten";
	EXPECT_FALSE(is_member_of_role(kR1, kAlice));

	/* a change of rolinherit alone is seen too (the lists read the role rows when built) */
	vq_test_catalog_update_role(kR2, [](FormData_vq_authid &row) { row.rolinherit = true; });
	add_membership(kAlice, kBobSmith, false);	/* any membership change empties both lists */
	EXPECT_TRUE(has_privs_of_role(kR1, kR3));
	commit();
}

TEST_F(AclMembershipTest, AdminOptionAndMembershipChecks)
{
	begin();
	EXPECT_TRUE(is_admin_of_role(kR1, kR2));
	/* the walk for the admin option ignores rolinherit: r2 administers r3 */
	EXPECT_TRUE(is_admin_of_role(kR1, kR3));
	EXPECT_FALSE(is_admin_of_role(kR4, kR5));
	EXPECT_FALSE(is_admin_of_role(kR3, kR1));
	EXPECT_TRUE(is_admin_of_role(role_oid::bootstrap_superuser, kR5)) << "a superuser";

	/* a role administers itself only as the session user without a local identity change */
	InitializeSessionUserIdStandalone();
	EXPECT_TRUE(is_admin_of_role(role_oid::bootstrap_superuser, role_oid::bootstrap_superuser));
	EXPECT_FALSE(is_admin_of_role(kR4, kR4));
	SetUserIdAndSecContext(role_oid::bootstrap_superuser, SEC_RESTRICTED_OPERATION);
	EXPECT_FALSE(is_admin_of_role(kR1, kR1));

	check_is_member_of_role(kR1, kR3);

	CaughtError e = catch_error([] { check_is_member_of_role(kR4, kR3); });

	EXPECT_EQ(e.message, "must be member of role \"r3\"");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);

	EXPECT_EQ(get_role_oid("r4", false), kR4);
	EXPECT_EQ(get_role_oid("nobody", true), InvalidOid);
	e = catch_error([] { get_role_oid("R4", false); });
	EXPECT_EQ(e.message, "role \"R4\" does not exist");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_UNDEFINED_OBJECT);
	commit();
}

TEST_F(AclMembershipTest, BestGrantorThroughMemberships)
{
	constexpr PrivilegeMask kRA = ACL_SELECT | ACL_INSERT;
	constexpr PrivilegeMask kWD = ACL_UPDATE | ACL_DELETE;
	const struct
	{
		const char *what;
		Oid			role;
		std::vector<AclItem> acl;
		PrivilegeMask privileges;
		Oid			grantor;
		PrivilegeMask options;
	}			cases[] = {
		{"no role holds a needed option", kG, {{kH1, kW, kRA}}, kRA, kG, 0},
		{"a tie: the earlier role of the list wins", kG,
		 {{kH2, kW, kWD | ACL_GRANT_OPTION_FOR(kWD)}, {kH1, kW, kRA | ACL_GRANT_OPTION_FOR(kRA)}},
		 kRA | kWD, kH1, ACL_GRANT_OPTION_FOR(kRA)},
		{"more options win", kG,
		 {{kH1, kW, ACL_GRANT_OPTION_FOR(ACL_SELECT)}, {kH2, kW, ACL_GRANT_OPTION_FOR(kWD | ACL_INSERT)}},
		 kRA | kWD, kH2, ACL_GRANT_OPTION_FOR(kWD | ACL_INSERT)},
		{"a role holding all of them", kG,
		 {{kH1, kW, ACL_GRANT_OPTION_FOR(ACL_SELECT)}, {kH2, kW, ACL_GRANT_OPTION_FOR(kRA)}}, kRA, kH2,
		 ACL_GRANT_OPTION_FOR(kRA)},
		{"the role's own options come first", kG,
		 {{kH1, kW, ACL_GRANT_OPTION_FOR(kRA)}, {kG, kW, ACL_GRANT_OPTION_FOR(kRA)}}, kRA, kG,
		 ACL_GRANT_OPTION_FOR(kRA)},
		{"PUBLIC's options do not count", kG, {{0, kW, ACL_GRANT_OPTION_FOR(kRA)}}, kRA, kG, 0},
		{"a superuser grants as the owner", 10, {}, kRA, kW, ACL_GRANT_OPTION_FOR(kRA)},
		{"so does the owner", kW, {}, kRA, kW, ACL_GRANT_OPTION_FOR(kRA)},
		/* r1's list is r1, r2: r3's options are out of reach */
		{"not through a role that does not inherit", kR1,
		 {{kR3, kW, ACL_GRANT_OPTION_FOR(kRA)}, {kR2, kW, ACL_GRANT_OPTION_FOR(ACL_SELECT)}}, kRA, kR2,
		 ACL_GRANT_OPTION_FOR(ACL_SELECT)},
	};

	begin();
	for (const auto &c : cases)
	{
		Oid			grantor = InvalidOid;
		PrivilegeMask options = 0xDEAD;

		select_best_grantor(c.role, c.privileges, make_acl(c.acl), kW, &grantor, &options);
		EXPECT_EQ(grantor, c.grantor) << c.what;
		EXPECT_EQ(options, c.options) << c.what;
	}

	/* aclmask counts the items of roles whose privileges the role has */
	Acl		   *acl = make_acl({{kR2, kW, ACL_SELECT}, {kR3, kW, ACL_INSERT}});

	EXPECT_EQ(aclmask(acl, kR1, kW, ACL_SELECT | ACL_INSERT, PRIVILEGE_MASK_ALL), ACL_SELECT);
	/* a member with the owner's privileges holds every grant option */
	EXPECT_EQ(aclmask(make_empty_acl(), kR1, kR2, ACL_GRANT_OPTION_FOR(ACL_SELECT), PRIVILEGE_MASK_ALL),
			  ACL_GRANT_OPTION_FOR(ACL_SELECT));
	commit();
}

TEST_F(AclMembershipTest, RoleInquiry)
{
	begin();
	SetUserIdAndSecContext(kR1, 0);
	run_cases({
		{"vq_has_role_id_id", {{"oid", "63"}, {"oid", "64"}, {"text", "USAGE"}}, "bool", "f"},
		{"vq_has_role_id_id", {{"oid", "63"}, {"oid", "64"}, {"text", "member"}}, "bool", "t"},
		{"vq_has_role_id_id", {{"oid", "63"}, {"oid", "64"}, {"text", "MEMBER WITH ADMIN OPTION"}}, "bool", "f"},
		{"vq_has_role_name_name", {{"name", "r1"}, {"name", "r3"}, {"text", "usage"}}, "bool", "f"},
		{"vq_has_role_name_name", {{"name", "r1"}, {"name", "r3"}, {"text", "usage, member"}}, "bool", "t"},
		{"vq_has_role_name_id", {{"name", "r1"}, {"oid", "61"}, {"text", "USAGE"}}, "bool", "t"},
		{"vq_has_role_id_name", {{"oid", "60"}, {"name", "r3"}, {"text", "usage with grant option"}}, "bool",
		 "t"},
		{"vq_has_role_name", {{"name", "r3"}, {"text", "MEMBER WITH ADMIN OPTION"}}, "bool", "t"},
		{"vq_has_role_id", {{"oid", "64"}, {"text", "MEMBER"}}, "bool", "f"},
		/* role ids are not tested for existence */
		{"vq_has_role_id", {{"oid", "999"}, {"text", "MEMBER"}}, "bool", "f"},
		{"vq_has_role_name_name", {{"name", "public"}, {"name", "r3"}, {"text", "USAGE"}}, "bool",
		 "ERROR 42704: role \"public\" does not exist"},
		{"vq_has_role_id_id", {{"oid", "60"}, {"oid", "61"}, {"text", "CREATE"}}, "bool",
		 "ERROR 22023: unrecognized privilege type: \"CREATE\""},
	});
	commit();
}

TEST_F(AclMembershipTest, PrivilegeTextsOfTheInquiries)
{
	/* The relation lookup by name finds relations the relation cache holds. */
	held_relation(kTable);
	begin();
	SetUserIdAndSecContext(role_oid::bootstrap_superuser, 0);
	run_cases({
		/* the owner, with white space around the pieces and any case */
		{"has_table_privilege_name", {{"text", "t"}, {"text", " select , update "}}, "bool", "t"},
		/* RULE names no privilege: nothing asked is nothing held, even for a superuser */
		{"has_table_privilege_name", {{"text", "public.t"}, {"text", "Rule With Grant Option"}}, "bool", "f"},
		{"has_table_privilege_name", {{"text", "t"}, {"text", "select,,update"}}, "bool",
		 "ERROR 22023: unrecognized privilege type: \"\""},
		{"has_table_privilege_name", {{"text", "t"}, {"text", "SELECT  WITH GRANT OPTION"}}, "bool",
		 "ERROR 22023: unrecognized privilege type: \"SELECT  WITH GRANT OPTION\""},
		{"has_table_privilege_name", {{"text", "t"}, {"text", "select,"}}, "bool",
		 "ERROR 22023: unrecognized privilege type: \"\""},
		{"has_table_privilege_name", {{"text", "t"}, {"text", "usage"}}, "bool",
		 "ERROR 22023: unrecognized privilege type: \"usage\""},
		/* "public" is PUBLIC, which the owner-only built-in list grants nothing */
		{"has_table_privilege_name_name", {{"name", "public"}, {"text", "t"}, {"text", "select"}}, "bool", "f"},
		{"has_table_privilege_name", {{"text", "nosuch"}, {"text", "select"}}, "bool",
		 "ERROR 42P01: relation \"nosuch\" does not exist"},
		{"has_table_privilege_name_name", {{"name", "PUBLIC"}, {"text", "t"}, {"text", "select"}}, "bool",
		 "ERROR 42704: role \"PUBLIC\" does not exist"},
		/* an object given by id that is gone is NULL, but the text is read first */
		{"has_table_privilege_id", {{"oid", "16999"}, {"text", "select"}}, "bool", "NULL"},
		{"has_table_privilege_id_id", {{"oid", "10"}, {"oid", "16999"}, {"text", "bogus"}}, "bool",
		 "ERROR 22023: unrecognized privilege type: \"bogus\""},
		{"has_table_privilege_id", {{"oid", "16500"}, {"text", "insert"}}, "bool", "t"},
		{"has_sequence_privilege_name", {{"text", "t"}, {"text", "usage"}}, "bool",
		 "ERROR 42809: \"t\" is not a sequence"},
		{"has_sequence_privilege_id", {{"oid", "16500"}, {"text", "usage"}}, "bool",
		 "ERROR 42809: \"t\" is not a sequence"},
		{"has_sequence_privilege_id", {{"oid", "16500"}, {"text", "SELECT WITH GRANT OPTION"}}, "bool",
		 "ERROR 22023: unrecognized privilege type: \"SELECT WITH GRANT OPTION\""},
		{"has_sequence_privilege_id", {{"oid", "16999"}, {"text", "usage"}}, "bool", "NULL"},
		{"has_column_privilege_name_attnum", {{"text", "t"}, {"int2", "9"}, {"text", "select"}}, "bool", "t"},
		{"has_column_privilege_name_name", {{"text", "t"}, {"text", "b"}, {"text", "update, references"}},
		 "bool", "t"},
		{"has_column_privilege_name_name", {{"text", "t"}, {"text", "zz"}, {"text", "select"}}, "bool",
		 "ERROR 42703: column \"zz\" of relation \"t\" does not exist"},
		{"has_column_privilege_id_name", {{"oid", "16999"}, {"text", "a"}, {"text", "select"}}, "bool", "NULL"},
		{"has_column_privilege_id_attnum", {{"oid", "16999"}, {"int2", "1"}, {"text", "select"}}, "bool", "NULL"},
		{"has_column_privilege_id_name", {{"oid", "16999"}, {"text", "a"}, {"text", "bogus"}}, "bool",
		 "ERROR 22023: unrecognized privilege type: \"bogus\""},
		{"has_column_privilege_name_name", {{"text", "t"}, {"text", "a"}, {"text", "delete"}}, "bool",
		 "ERROR 22023: unrecognized privilege type: \"delete\""},
		{"has_any_column_privilege_name", {{"text", "t"}, {"text", "select with grant option"}}, "bool", "t"},
		{"has_database_privilege_id", {{"oid", "16999"}, {"text", "temp, connect"}}, "bool", "NULL"},
		{"has_database_privilege_id", {{"oid", "16999"}, {"text", "usage"}}, "bool",
		 "ERROR 22023: unrecognized privilege type: \"usage\""},
		{"has_database_privilege_name", {{"text", "clusterdb"}, {"text", "connect"}}, "bool", "t"},
		{"has_database_privilege_id", {{"oid", "16384"}, {"text", "create"}}, "bool", "t"},
		{"has_database_privilege_name", {{"text", "nosuchdb"}, {"text", "connect"}}, "bool",
		 "ERROR 3D000: database \"nosuchdb\" does not exist"},
		{"has_schema_privilege_name", {{"text", "public"}, {"text", "CREATE, usage"}}, "bool", "t"},
		{"has_schema_privilege_name", {{"text", "nowhere"}, {"text", "usage"}}, "bool",
		 "ERROR 3F000: schema \"nowhere\" does not exist"},
		{"has_schema_privilege_id", {{"oid", "16999"}, {"text", "usage"}}, "bool", "NULL"},
		{"has_function_privilege_name", {{"text", "-"}, {"text", "execute"}}, "bool",
		 "ERROR 42883: function \"-\" does not exist"},
		{"has_function_privilege_id", {{"oid", "16999"}, {"text", "execute"}}, "bool", "NULL"},
		{"has_type_privilege_name", {{"text", "-"}, {"text", "usage"}}, "bool",
		 "ERROR 42704: type \"-\" does not exist"},
		{"has_type_privilege_id", {{"oid", "16999"}, {"text", "usage"}}, "bool", "NULL"},
		/* no existence test for these three by id */
		{"has_foreign_data_wrapper_privilege_id", {{"oid", "16999"}, {"text", "usage"}}, "bool", "t"},
	});
	commit();
}

TEST_F(AclMembershipTest, CurrentAndSessionUser)
{
	InitializeSessionUserIdStandalone();
	begin();
	SetUserIdAndSecContext(kR4, 0);
	EXPECT_EQ(call_text("current_user", {}, "name"), "r4");
	EXPECT_EQ(call_text("session_user", {}, "name"), "vqsuper");
	commit();
}
}								/* namespace */
