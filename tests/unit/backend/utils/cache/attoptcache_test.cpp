/*
 * attoptcache_test.cpp
 *	  Per-column options over a copy of the run's cluster: a column's
 *	  distinct-value overrides come back parsed, a column without options
 *	  (or a missing one) answers null and is remembered, and a change of a
 *	  column row is seen once its invalidation arrives.
 */
#include "fixture_session.h"
#include "vq_test_acl.h"

#include "catalog/vq_attribute.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_index_oids.h"
#include "utils/attoptcache.h"
#include "vqmaster/vqstat.h"
#include "utils/catcache.h"
#include "utils/inval.h"
#include "utils/syscache.h"

namespace
{

/* Columns of a catalog every cluster has: vq_class's first two. */
constexpr Oid kTable = relation_oid::vq_class;
constexpr int kWithOptions = 1;
constexpr int kWithout = 2;

class AttoptCacheTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		/* Answers kept from an earlier cluster in this process are not this one's. */
		CallSyscacheCallbacks(AttributeByNumber, 0);
	}

	void TearDown() override
	{
		vq_test_leave_transaction();
		CallSyscacheCallbacks(AttributeByNumber, 0);
		VqFixtureSessionTest::TearDown();
	}

	/* Index scans this process started on the column catalog's (relid, attnum) index. */
	static int64 catalog_scans()
	{
		const TableStatus *stats = find_tabstat_entry(index_oid::vq_attribute_attrelid_attnum_index);

		return stats != nullptr ? stats->t_numscans : 0;
	}

	static void set_options(int attnum, const std::vector<std::string> &options)
	{
		vq_test_set_column(AttributeByNumber, relation_oid::vq_attribute, Anum_vq_attribute_attoptions,
						   vq_test_text_array(options), options.empty(), ObjectIdGetDatum(kTable),
						   Int16GetDatum(static_cast<int16>(attnum)));
	}
};

}								/* namespace */

TEST_F(AttoptCacheTest, OptionsComeBackParsedAndChangesAreSeen)
{
	begin();
	set_options(kWithOptions, {"n_distinct=50", "n_distinct_inherited=-0.5"});

	ColumnOptions *opts = get_attribute_options(kTable, kWithOptions);

	ASSERT_NE(opts, nullptr);
	EXPECT_EQ(opts->n_distinct, 50);
	EXPECT_EQ(opts->n_distinct_inherited, -0.5);

	/* The answer is the caller's copy: changing it leaves the cache alone. */
	opts->n_distinct = 7;
	EXPECT_EQ(get_attribute_options(kTable, kWithOptions)->n_distinct, 50);

	set_options(kWithOptions, {"n_distinct=3"});
	opts = get_attribute_options(kTable, kWithOptions);
	ASSERT_NE(opts, nullptr);
	EXPECT_EQ(opts->n_distinct, 3);
	EXPECT_EQ(opts->n_distinct_inherited, 0) << "no longer set";

	set_options(kWithOptions, {});
	EXPECT_EQ(get_attribute_options(kTable, kWithOptions), nullptr);
	abort();
}

TEST_F(AttoptCacheTest, AColumnWithoutOptionsIsRememberedAsNull)
{
	begin();
	EXPECT_EQ(get_attribute_options(kTable, kWithout), nullptr);
	EXPECT_EQ(get_attribute_options(kTable, 999), nullptr) << "no such column";

	/*
	 * With the catalog caches emptied (their callbacks not told), any
	 * search of the column catalog scans its index: asking again for the
	 * remembered columns must start no scan, while a new column does.
	 */
	ResetCatalogCaches();

	const int64 before = catalog_scans();

	EXPECT_EQ(get_attribute_options(kTable, kWithout), nullptr);
	EXPECT_EQ(get_attribute_options(kTable, 999), nullptr);
	EXPECT_EQ(catalog_scans(), before);
	EXPECT_EQ(get_attribute_options(kTable, 3), nullptr);
	EXPECT_GT(catalog_scans(), before) << "the count sees a catalog search";
	commit();
}
