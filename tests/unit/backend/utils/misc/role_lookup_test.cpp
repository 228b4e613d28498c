/*
 * role_lookup_test.cpp
 *	  The lookups of roles and databases through the catalog caches, over a
 *	  test cluster with rows of its own: role names and attributes, the
 *	  superuser test and its one-entry cache (emptied by any change to a
 *	  role row), the session role set by name, and database names.
 */
#include "guc_test_support.h"
#include "vq_test.h"
#include "vq_test_cluster.h"

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_relation_oids.h"
#include "commands/dbcommands.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/superuser.h"
#include "utils/syscache.h"

namespace
{
constexpr Oid kCarol = 30;		/* superuser */
constexpr Oid kDave = 31;		/* replication */
constexpr Oid kErin = 32;		/* neither */
constexpr Oid kMissingRole = 39;
constexpr Oid kOtherDb = 16390;

class RoleLookupTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		begin();
		vq_test_catalog_add_role({.oid = kCarol, .name = "carol", .super = true});
		vq_test_catalog_add_role({.oid = kDave, .name = "dave", .replication = true});
		vq_test_catalog_add_role({.oid = kErin, .name = "erin"});
		vq_test_catalog_add_database({.oid = kVqClusterDb, .name = "clusterdb"});
		vq_test_catalog_add_database({.oid = kOtherDb, .name = "otherdb"});
		commit();
		/* An answer the superuser cache kept from an earlier cluster in this process is not this one's. */
		CallSyscacheCallbacks(RoleByOid, 0);
	}
};
}

TEST_F(RoleLookupTest, NamesAndAttributesOfRoles)
{
	begin();
	const struct
	{
		Oid			role;
		const char *name;		/* null: no such role */
		bool		super;
		bool		replication;
	}			cases[] = {
		{kCarol, "carol", true, false},
		{kDave, "dave", false, true},
		{kErin, "erin", false, false},
		{kMissingRole, nullptr, false, false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.role);
		EXPECT_EQ(superuser_arg(c.role), c.super);
		EXPECT_EQ(has_rolreplication(c.role), c.replication);

		char	   *name = nullptr;
		CaughtError err = catch_error([&] { name = GetUserNameFromId(c.role); });

		if (c.name != nullptr)
		{
			ASSERT_FALSE(err.raised) << err.message;
			EXPECT_STREQ(name, c.name);
		}
		else
		{
			EXPECT_EQ(err.message, "invalid role OID: 39");
			EXPECT_EQ(err.sqlerrcode, ERRCODE_UNDEFINED_OBJECT);
		}
	}
	commit();
}

TEST_F(RoleLookupTest, DatabaseNamesByOid)
{
	begin();
	char	   *name = get_database_name(kOtherDb);

	ASSERT_NE(name, nullptr);
	EXPECT_STREQ(name, "otherdb");
	EXPECT_EQ(get_database_name(16391), nullptr);

	/* A rename is seen once its invalidation is processed (the next command). */
	vq_test_catalog_update_database(kOtherDb, [](FormData_vq_database &d) { namestrcpy(&d.datname, "renamed"); });
	name = get_database_name(kOtherDb);
	ASSERT_NE(name, nullptr);
	EXPECT_STREQ(name, "renamed");
	commit();
}

/* The cached answer goes with any change of a role row: both the change and its rollback are seen. */
TEST_F(RoleLookupTest, SuperuserAnswerFollowsChangesOfTheRole)
{
	begin();
	EXPECT_TRUE(superuser_arg(kCarol));
	vq_test_catalog_update_role(kCarol, [](FormData_vq_authid &r) { r.rolsuper = false; });
	EXPECT_FALSE(superuser_arg(kCarol));
	abort();

	begin();
	EXPECT_TRUE(superuser_arg(kCarol)) << "the rolled-back change is forgotten";
	/* A change to another role also empties the one-entry cache; the answer read again is the same. */
	vq_test_catalog_update_role(kErin, [](FormData_vq_authid &r) { r.rolsuper = true; });
	EXPECT_TRUE(superuser_arg(kCarol));
	EXPECT_TRUE(superuser_arg(kErin));
	commit();
}

TEST_F(RoleLookupTest, SessionAuthorizationByName)
{
	ensure_guc_registry();
	/* A superuser session may take any role's authorization. */
	InitializeSessionUserIdStandalone();
	begin();
	SetConfigOption("session_authorization", "erin", VQC_SUSET, VQC_S_SESSION);
	EXPECT_EQ(GetSessionUserId(), kErin);
	EXPECT_EQ(GetUserId(), kErin);

	CaughtError err = catch_error([] {
		SetConfigOption("session_authorization", "nobody", VQC_SUSET, VQC_S_SESSION);
	});

	EXPECT_EQ(err.message, "role \"nobody\" does not exist");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_UNDEFINED_OBJECT);
	EXPECT_EQ(GetSessionUserId(), kErin);
	abort();
	SetSessionAuthorization(role_oid::bootstrap_superuser, true);
}
