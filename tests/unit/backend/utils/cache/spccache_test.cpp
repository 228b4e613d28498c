/*
 * spccache_test.cpp
 *	  The page costs of tablespaces over a cluster with tablespaces of its
 *	  own: a tablespace's options override the settings, an option it does
 *	  not set (or a missing tablespace) leaves the setting, and a change of
 *	  its row is seen once the change's invalidation arrives.
 */
#include "fixture_session.h"
#include "vq_test_acl.h"

#include <string>
#include <vector>

#include "catalog/vq_relation_oids.h"
#include "catalog/vq_tablespace.h"
#include "optimizer/cost.h"
#include "utils/inval.h"
#include "utils/spccache.h"

namespace
{

constexpr Oid kFastSpace = 16800;		/* random_page_cost=1.5 */
constexpr Oid kPlainSpace = 16801;		/* no options */
constexpr Oid kNegativeSpace = 16802;	/* random_page_cost=-1, seq_page_cost=0 */

class TablespaceCostTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		saved_random_ = random_page_cost;
		saved_seq_ = seq_page_cost;
		random_page_cost = 4.0;
		seq_page_cost = 1.0;
		begin();
		add_tablespace(kFastSpace, "fast", {"random_page_cost=1.5"});
		add_tablespace(kPlainSpace, "plain", {});
		add_tablespace(kNegativeSpace, "negative", {"random_page_cost=-1", "seq_page_cost=0"});
		commit();
		/* Answers kept from an earlier cluster in this process are not this one's. */
		CallSyscacheCallbacks(TablespaceByOid, 0);
	}

	void TearDown() override
	{
		random_page_cost = saved_random_;
		seq_page_cost = saved_seq_;
		CallSyscacheCallbacks(TablespaceByOid, 0);
		VqFixtureSessionTest::TearDown();
	}

	static void add_tablespace(Oid oid, const char *name, const std::vector<std::string> &options)
	{
		NameData	spcname;
		std::map<std::string, Datum> columns = {{"spcname", PointerGetDatum(&spcname)},
												{"spcowner", ObjectIdGetDatum(role_oid::bootstrap_superuser)}};

		namestrcpy(&spcname, name);
		if (!options.empty())
			columns["spcoptions"] = vq_test_text_array(options);
		vq_test_catalog_add_row(relation_oid::vq_tablespace, oid, columns);
	}

	/* "random seq" as the cache answers them. */
	static std::string costs(Oid spc)
	{
		double		random = -1;
		double		seq = -1;

		get_tablespace_page_costs(spc, &random, &seq);
		return std::to_string(random) + " " + std::to_string(seq);
	}

	double		saved_random_ = 0;
	double		saved_seq_ = 0;
};

}								/* namespace */

TEST_F(TablespaceCostTest, OptionsOverrideTheSettings)
{
	begin();
	const struct
	{
		Oid			spc;
		const char *expected;
	}			cases[] = {
		{kFastSpace, "1.500000 1.000000"},
		{kPlainSpace, "4.000000 1.000000"},
		{kNegativeSpace, "4.000000 0.000000"},	/* a negative cost is not set; 0 is */
		{InvalidOid, "4.000000 1.000000"},	/* the database's, which sets nothing */
		{16899, "4.000000 1.000000"},		/* no such tablespace */
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.spc);
		EXPECT_EQ(costs(c.spc), c.expected);
	}

	/* The settings are read at each call; only the options are kept. */
	random_page_cost = 3.0;
	EXPECT_EQ(costs(kPlainSpace), "3.000000 1.000000");
	EXPECT_EQ(costs(kFastSpace), "1.500000 1.000000");

	/* Either output may be left out. */
	double		seq = -1;

	get_tablespace_page_costs(kFastSpace, nullptr, &seq);
	EXPECT_EQ(seq, 1.0);
	commit();
}

TEST_F(TablespaceCostTest, ChangedOptionsAreSeenAfterTheInvalidation)
{
	begin();
	ASSERT_EQ(costs(kFastSpace), "1.500000 1.000000");
	vq_test_set_column(TablespaceByOid, relation_oid::vq_tablespace, Anum_vq_tablespace_spcoptions,
					   vq_test_text_array({"seq_page_cost=0.25"}), false, ObjectIdGetDatum(kFastSpace));
	EXPECT_EQ(costs(kFastSpace), "4.000000 0.250000") << "random_page_cost is no longer set";
	abort();

	begin();
	EXPECT_EQ(costs(kFastSpace), "1.500000 1.000000") << "the rolled-back change is forgotten";
	commit();
}
