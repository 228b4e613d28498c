/*
 * role_tablespace_settings_test.cpp
 *	  The role and tablespace settings over a test cluster with roles and
 *	  tablespaces of its own, as a session that is not a superuser sees
 *	  them: SET ROLE needs membership, both role settings need a
 *	  transaction, and the names of temp_tablespaces are resolved (or
 *	  dropped, or refused) by the value's source and the user's CREATE
 *	  right, in the setting's check and in the list a transaction makes for
 *	  its temporary files.
 */
#include "guc_test_support.h"
#include "vq_test.h"
#include "vq_test_cluster.h"

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/vq_relation_oids.h"
#include "commands/tablespace.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/syscache.h"

namespace
{
/* carol is a superuser; erin is a member of dave; frank is neither. */
constexpr Oid kCarol = 40;
constexpr Oid kDave = 41;
constexpr Oid kErin = 42;
constexpr Oid kFrank = 43;
/* spc_open is owned by erin (so she may create in it), spc_closed by the bootstrap superuser. */
constexpr Oid kOpenSpace = 16700;
constexpr Oid kClosedSpace = 16701;

class RoleTablespaceSettingsTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		ensure_guc_registry();
		begin();
		vq_test_catalog_add_role({.oid = kCarol, .name = "carol", .super = true});
		vq_test_catalog_add_role({.oid = kDave, .name = "dave"});
		vq_test_catalog_add_role({.oid = kErin, .name = "erin"});
		vq_test_catalog_add_role({.oid = kFrank, .name = "frank"});
		vq_test_catalog_add_row(relation_oid::vq_auth_members, InvalidOid,
								{{"roleid", ObjectIdGetDatum(kDave)}, {"member", ObjectIdGetDatum(kErin)},
								 {"grantor", ObjectIdGetDatum(role_oid::bootstrap_superuser)},
								 {"admin_option", BoolGetDatum(false)}});
		add_tablespace(kOpenSpace, "spc_open", kErin);
		add_tablespace(kClosedSpace, "spc_closed", role_oid::bootstrap_superuser);
		commit();
		/* Answers kept from an earlier cluster in this process are not this one's. */
		CallSyscacheCallbacks(RoleByOid, 0);
		CallSyscacheCallbacks(RoleMembershipByRole, 0);
		InitializeSessionUserIdStandalone();
	}

	void TearDown() override
	{
		vq_test_leave_transaction();
		SetSessionAuthorization(role_oid::bootstrap_superuser, true);
		for (const char *name : {"role", "session_authorization", "temp_tablespaces", "default_tablespace"})
			guc_restore_boot(name);
		/* No list of temporary tablespaces, as before the first transaction. */
		SetTempTablespaces(nullptr, -1);
		CallSyscacheCallbacks(RoleByOid, 0);
		CallSyscacheCallbacks(RoleMembershipByRole, 0);
		VqClusterSessionTest::TearDown();
	}

	static void add_tablespace(Oid oid, const char *name, Oid owner)
	{
		NameData	spcname;

		namestrcpy(&spcname, name);
		vq_test_catalog_add_row(relation_oid::vq_tablespace, oid,
								{{"spcname", PointerGetDatum(&spcname)}, {"spcowner", ObjectIdGetDatum(owner)}});
	}

	/* Sets name to value as SET (or the source given) would; an ERROR is caught into the result. */
	static CaughtError set(const char *name, const char *value, GucSource source = VQC_S_SESSION,
						   bool changeVal = true)
	{
		return catch_error([&] {
			(void) set_config_option(name, value, source == VQC_S_FILE ? VQC_SIGHUP : VQC_SUSET, source,
									 GUC_ACTION_SET, changeVal, ERROR);
		});
	}

	/* The session becomes erin's, as SET SESSION AUTHORIZATION by a superuser makes it. */
	void become_erin()
	{
		begin();
		CaughtError e = set("session_authorization", "erin");

		ASSERT_FALSE(e.raised) << e.message;
		ASSERT_EQ(GetSessionUserId(), kErin);
		commit();
	}

	/* Whether the installed list of temporary tablespaces is expected, in its round-robin order. */
	static ::testing::AssertionResult installed_list_is(const std::vector<Oid> &expected)
	{
		if (!TempTablespacesAreSet())
			return ::testing::AssertionFailure() << "no list is installed";

		std::vector<Oid> got;

		for (size_t i = 0; i < expected.size(); i++)
			got.push_back(GetNextTempTableSpace());
		/* The rotation starts anywhere: got must be expected turned round. */
		std::vector<Oid> twice = expected;

		twice.insert(twice.end(), expected.begin(), expected.end());
		if (!expected.empty() && std::search(twice.begin(), twice.end(), got.begin(), got.end()) == twice.end())
			return ::testing::AssertionFailure() << "the list hands out " << ::testing::PrintToString(got);
		/* Nothing more than expected: the round starts again. */
		if (!expected.empty() && GetNextTempTableSpace() != got[0])
			return ::testing::AssertionFailure() << "the list is longer than " << expected.size();
		if (expected.empty() && GetNextTempTableSpace() != InvalidOid)
			return ::testing::AssertionFailure() << "the list is not empty";
		return ::testing::AssertionSuccess();
	}
};

}								/* namespace */

/* A session that is not a superuser may become only roles it is a member of. */
TEST_F(RoleTablespaceSettingsTest, SetRoleNeedsMembership)
{
	ASSERT_NO_FATAL_FAILURE(become_erin());

	const struct
	{
		const char *value;
		int			sqlstate;	/* 0: accepted */
		const char *message;
		Oid			current;	/* the current user afterwards */
		const char *shown;
		bool		superuser;
	}			cases[] = {
		{"dave", 0, "", kDave, "dave", false},
		{"carol", ERRCODE_INSUFFICIENT_PRIVILEGE, "permission denied to set role \"carol\"", kDave, "dave", false},
		{"frank", ERRCODE_INSUFFICIENT_PRIVILEGE, "permission denied to set role \"frank\"", kDave, "dave", false},
		{"nobody", ERRCODE_UNDEFINED_OBJECT, "role \"nobody\" does not exist", kDave, "dave", false},
		{"erin", 0, "", kErin, "erin", false},
		{"none", 0, "", kErin, "none", false},
	};

	begin();
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.value);
		CaughtError e = set("role", c.value);

		EXPECT_EQ(e.sqlerrcode, c.sqlstate) << e.message;
		EXPECT_EQ(e.message, c.message);
		EXPECT_EQ(GetUserId(), c.current);
		EXPECT_EQ(GetSessionUserId(), kErin);
		EXPECT_EQ(guc_value("role"), c.shown);
		EXPECT_EQ(guc_value("is_superuser"), c.superuser ? "on" : "off");
	}
	commit();

	/* A superuser session is a member of every role; the current role's rights follow it. */
	begin();
	ASSERT_FALSE(set("session_authorization", "carol").raised);
	EXPECT_FALSE(set("role", "frank").raised);
	EXPECT_EQ(GetUserId(), kFrank);
	EXPECT_EQ(guc_value("is_superuser"), "off");
	EXPECT_FALSE(set("role", "none").raised);
	EXPECT_EQ(GetUserId(), kCarol);
	EXPECT_EQ(guc_value("is_superuser"), "on");
	commit();
}

/* Outside a transaction no role can be looked up: only "none" and the reset value pass. */
TEST_F(RoleTablespaceSettingsTest, RoleSettingsOutsideATransaction)
{
	ASSERT_NO_FATAL_FAILURE(become_erin());

	const struct
	{
		const char *name;
		const char *value;
		bool		accepted;
	}			cases[] = {
		{"role", "dave", false},
		{"role", "none", true},
		{"session_authorization", "erin", false},
		{"session_authorization", nullptr, true},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(std::string(c.name) + " " + (c.value ? c.value : "(reset)"));
		CaughtError e = set(c.name, c.value);

		if (c.accepted)
			EXPECT_FALSE(e.raised) << e.message;
		else
		{
			EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
			EXPECT_EQ(e.message, std::string("invalid value for parameter \"") + c.name + "\": \"" + c.value + "\"");
		}
		EXPECT_EQ(GetUserId(), kErin);
	}
}

/*
 * Each name of temp_tablespaces by source: the database's own tablespace
 * and an empty name stand for the default (0); a missing name is an error
 * for SET and dropped otherwise (with a notice when the value is only
 * tested); a tablespace erin may not create in is an error for SET and
 * dropped silently from a file.
 */
TEST_F(RoleTablespaceSettingsTest, TempTablespacesResolvedBySourceAndRight)
{
	ASSERT_NO_FATAL_FAILURE(become_erin());

	const struct
	{
		const char *value;
		GucSource	source;
		int			sqlstate;	/* 0: accepted */
		const char *message;	/* of the error, or of the one notice */
		std::vector<Oid> list;	/* installed when accepted */
	}			cases[] = {
		{"spc_open, \"\", vq_default", VQC_S_SESSION, 0, "", {kOpenSpace, 0, 0}},
		{"spc_closed", VQC_S_SESSION, ERRCODE_INSUFFICIENT_PRIVILEGE, "permission denied for tablespace spc_closed", {}},
		{"spc_closed, spc_open", VQC_S_FILE, 0, "", {kOpenSpace}},
		{"nope, spc_open", VQC_S_SESSION, ERRCODE_UNDEFINED_OBJECT, "tablespace \"nope\" does not exist", {}},
		{"nope, spc_open", VQC_S_USER, 0, "", {kOpenSpace}},
		{"nope, spc_open", VQC_S_TEST, 0, "tablespace \"nope\" does not exist", {}},
		{"spc_closed", VQC_S_FILE, 0, "", {}},
		{"\"spc_open", VQC_S_SESSION, ERRCODE_INVALID_PARAMETER_VALUE,
		 "invalid value for parameter \"temp_tablespaces\": \"\"spc_open\"", {}},
	};

	begin();
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.value + std::string(" from source ") + std::to_string(c.source));
		ReportRecorder rec;
		/* A tested value is only checked, as ALTER ROLE ... SET checks one. */
		const bool	test_only = c.source == VQC_S_TEST;

		/* A value of a lower source than the last case's would not replace it. */
		guc_restore_boot("temp_tablespaces");

		CaughtError e = set("temp_tablespaces", c.value, c.source, !test_only);

		EXPECT_EQ(e.sqlerrcode, c.sqlstate) << e.message;
		if (c.sqlstate != 0)
		{
			EXPECT_EQ(e.message, c.message);
			continue;
		}
		EXPECT_EQ(rec.messages_at(NOTICE),
				  *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
		if (!test_only)
		{
			EXPECT_TRUE(installed_list_is(c.list));
		}
	}
	commit();
}

/*
 * The list a transaction makes for its temporary files from a value set
 * outside any transaction (kept unresolved then): missing tablespaces and
 * those erin may not create in are left out without a word.
 */
TEST_F(RoleTablespaceSettingsTest, TransactionListFromAnUnresolvedValue)
{
	ASSERT_NO_FATAL_FAILURE(become_erin());
	ASSERT_FALSE(set("temp_tablespaces", "nope, spc_closed, spc_open, \"\"", VQC_S_FILE).raised);
	/* The first transaction's end clears what the assignment outside any transaction installed. */
	begin();
	commit();

	PrepareTempTablespaces();
	EXPECT_FALSE(TempTablespacesAreSet()) << "outside a transaction nothing is made";

	begin();
	EXPECT_FALSE(TempTablespacesAreSet());
	PrepareTempTablespaces();
	EXPECT_TRUE(installed_list_is({kOpenSpace, 0}));
	commit();
	EXPECT_FALSE(TempTablespacesAreSet()) << "the list lives for one transaction";
}

/* A missing default tablespace stored for later is noted; SET refuses it (with the detail). */
TEST_F(RoleTablespaceSettingsTest, MissingDefaultTablespaceBySource)
{
	begin();
	{
		ReportRecorder rec;
		CaughtError e = set("default_tablespace", "nope", VQC_S_TEST, false);

		EXPECT_FALSE(e.raised) << e.message;
		EXPECT_EQ(rec.messages_at(NOTICE), (std::vector<std::string>{"tablespace \"nope\" does not exist"}));
	}

	CaughtError e = set("default_tablespace", "nope");

	EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
	EXPECT_EQ(e.detail, "Tablespace \"nope\" does not exist.");
	EXPECT_FALSE(set("default_tablespace", "spc_closed").raised) << "no right is needed to name it";
	EXPECT_EQ(guc_value("default_tablespace"), "spc_closed");
	commit();
}
