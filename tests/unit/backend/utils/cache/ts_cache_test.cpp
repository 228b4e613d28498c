/*
 * ts_cache_test.cpp
 *	  The setting default_text_search_config over a cluster with text-search
 *	  configurations of its own: inside a transaction a name is resolved
 *	  along the search path and stored schema-qualified and quoted; a
 *	  missing one is refused, or only noted when the value is being tested
 *	  for storage; outside a transaction every name is kept as given.
 */
#include "fixture_session.h"
#include "guc_test_support.h"

#include <string>
#include <vector>

#include "catalog/vq_relation_oids.h"
#include "utils/guc.h"

namespace
{

class TsConfigSettingTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		ensure_guc_registry();
		begin();
		for (auto [oid, name] : {std::pair{Oid{91900}, "plain_cfg"}, std::pair{Oid{91901}, "Mixed Cfg"}})
		{
			NameData	cfgname;

			namestrcpy(&cfgname, name);
			vq_test_catalog_add_row(relation_oid::vq_ts_config, oid,
									{{"cfgname", PointerGetDatum(&cfgname)},
									 {"cfgnamespace", ObjectIdGetDatum(namespace_oid::public_)},
									 {"cfgowner", ObjectIdGetDatum(role_oid::bootstrap_superuser)}});
		}
		commit();
	}

	void TearDown() override
	{
		vq_test_leave_transaction();
		guc_restore_boot("default_text_search_config");
		VqFixtureSessionTest::TearDown();
	}

	static CaughtError set(const char *value, GucSource source = VQC_S_SESSION, bool changeVal = true)
	{
		return catch_error([&] {
			(void) set_config_option("default_text_search_config", value, VQC_USERSET, source, GUC_ACTION_SET,
									 changeVal, ERROR);
		});
	}
};

}								/* namespace */

TEST_F(TsConfigSettingTest, NamesAreResolvedInsideATransaction)
{
	const struct
	{
		const char *value;
		GucSource	source;
		const char *stored;		/* null: refused */
		const char *notice;		/* null: none */
	}			cases[] = {
		{"plain_cfg", VQC_S_SESSION, "public.plain_cfg", nullptr},
		{"\"Mixed Cfg\"", VQC_S_SESSION, "public.\"Mixed Cfg\"", nullptr},
		{"public.plain_cfg", VQC_S_SESSION, "public.plain_cfg", nullptr},
		{"nope", VQC_S_SESSION, nullptr, nullptr},
		{"vq_catalog.plain_cfg", VQC_S_SESSION, nullptr, nullptr},
		{"nope", VQC_S_TEST, "", "text search configuration \"nope\" does not exist"},
	};

	begin();
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.value);
		ReportRecorder rec;
		/* A tested value is only checked, as ALTER ROLE ... SET checks one. */
		const bool	test_only = c.source == VQC_S_TEST;

		ASSERT_FALSE(set("plain_cfg").raised);

		CaughtError e = set(c.value, c.source, !test_only);

		if (c.stored == nullptr)
		{
			EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
			EXPECT_EQ(e.message,
					  std::string("invalid value for parameter \"default_text_search_config\": \"") + c.value + "\"");
			EXPECT_EQ(guc_value("default_text_search_config"), "public.plain_cfg");
			continue;
		}
		EXPECT_FALSE(e.raised) << e.message;
		if (!test_only)
		{
			EXPECT_EQ(guc_value("default_text_search_config"), c.stored);
		}
		EXPECT_EQ(rec.messages_at(NOTICE),
				  c.notice ? std::vector<std::string>{c.notice} : std::vector<std::string>{});
	}
	commit();

	/* Outside a transaction there is no catalog to read: the name stays as it was given. */
	CaughtError e = set("nope");

	EXPECT_FALSE(e.raised) << e.message;
	EXPECT_EQ(guc_value("default_text_search_config"), "nope");
}
