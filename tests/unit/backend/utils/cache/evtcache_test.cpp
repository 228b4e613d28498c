/*
 * evtcache_test.cpp
 *	  The event-trigger cache over a copy of the run's cluster: per event,
 *	  the enabled triggers in name order with their sorted tags; disabled
 *	  triggers and unknown events left out; a malformed tags column refused;
 *	  a change of the catalog seen on the next lookup; and the dependency
 *	  walk's question whether anything listens to sql_drop.
 */
#include "fixture_session.h"
#include "vq_test_acl.h"

#include <string>
#include <vector>

#include "catalog/vq_event_trigger.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "commands/event_trigger.h"
#include "utils/array.h"
#include "utils/evtcache.h"
#include "utils/inval.h"
#include "utils/syscache.h"

namespace
{

class EventTriggerCacheTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		/* A cache built over an earlier cluster in this process is not this one's. */
		CallSyscacheCallbacks(EventTriggerByOid, 0);
	}

	void TearDown() override
	{
		vq_test_leave_transaction();
		CallSyscacheCallbacks(EventTriggerByOid, 0);
		VqFixtureSessionTest::TearDown();
	}

	static void add_trigger(Oid oid, const char *name, const char *event, Oid func, char enabled,
							const std::vector<std::string> &tags)
	{
		NameData	evtname;
		NameData	evtevent;

		namestrcpy(&evtname, name);
		namestrcpy(&evtevent, event);

		std::map<std::string, Datum> columns = {{"evtname", PointerGetDatum(&evtname)},
												{"evtevent", PointerGetDatum(&evtevent)},
												{"evtowner", ObjectIdGetDatum(role_oid::bootstrap_superuser)},
												{"evtfoid", ObjectIdGetDatum(func)},
												{"evtenabled", CharGetDatum(enabled)}};

		if (!tags.empty())
			columns["evttags"] = vq_test_text_array(tags);
		vq_test_catalog_add_row(relation_oid::vq_event_trigger, oid, columns);
	}

	/* The event's list as "func/enabled[tag,tag] ..." in list order. */
	static std::string listing(EventTriggerEvent event)
	{
		std::string out;
		ListElement *lc;

		foreach(lc, EventCacheLookup(event))
		{
			const auto *item = static_cast<const CachedEventTrigger *>(lfirst(lc));

			out += (out.empty() ? "" : " ") + std::to_string(item->fnoid) + "/" + item->enabled + "[";
			for (int i = 0; i < item->ntags; i++)
				out += std::string(i > 0 ? "," : "") + item->tag[i];
			out += "]";
		}
		return out;
	}
};

}								/* namespace */

TEST_F(EventTriggerCacheTest, EnabledTriggersPerEventInNameOrder)
{
	begin();
	EXPECT_EQ(listing(EVT_DDLCommandStart), "");
	EXPECT_FALSE(trackDroppedObjectsNeeded());

	/* Written out of name order: the function OIDs tell which is which. */
	add_trigger(92010, "zeta", "ddl_command_start", 2010, 'O', {});
	add_trigger(92011, "alpha", "ddl_command_start", 2011, 'A', {"DROP TABLE", "CREATE TABLE", "ALTER TABLE"});
	add_trigger(92012, "beta", "ddl_command_start", 2012, 'D', {});	/* disabled */
	add_trigger(92013, "gamma", "ddl_command_end", 2013, 'R', {});
	add_trigger(92014, "delta", "table_rewrite", 2014, 'O', {});	/* an event the cache does not know */
	add_trigger(92015, "eta", "sql_drop", 2015, 'D', {});
	CommandCounterIncrement();

	const struct
	{
		EventTriggerEvent event;
		const char *expected;
	}			cases[] = {
		{EVT_DDLCommandStart, "2011/A[ALTER TABLE,CREATE TABLE,DROP TABLE] 2010/O[]"},
		{EVT_DDLCommandEnd, "2013/R[]"},
		{EVT_SQLDrop, ""},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.event);
		EXPECT_EQ(listing(c.event), c.expected);
	}
	EXPECT_FALSE(trackDroppedObjectsNeeded()) << "the only sql_drop trigger is disabled";

	/* Enabling it is seen on the next lookup. */
	vq_test_set_column(EventTriggerByOid, relation_oid::vq_event_trigger, Anum_vq_event_trigger_evtenabled,
					   CharGetDatum('O'), false, ObjectIdGetDatum(92015));
	EXPECT_EQ(listing(EVT_SQLDrop), "2015/O[]");
	EXPECT_TRUE(trackDroppedObjectsNeeded());
	abort();
}

TEST_F(EventTriggerCacheTest, TagsMustBeAOneDimensionalTextArray)
{
	begin();
	add_trigger(92020, "bad", "ddl_command_start", 2020, 'O', {});

	/* A two-dimensional array of text in the tags column. */
	Datum		elems[] = {PointerGetDatum(cstring_to_text("A")), PointerGetDatum(cstring_to_text("B"))};
	int			dims[] = {1, 2};
	int			lbs[] = {1, 1};
	ArrayHeader *twod = construct_md_array(elems, nullptr, 2, dims, lbs, type_oid::text, -1, false, 'i');

	vq_test_set_column(EventTriggerByOid, relation_oid::vq_event_trigger, Anum_vq_event_trigger_evttags,
					   PointerGetDatum(twod), false, ObjectIdGetDatum(92020));

	CaughtError e = catch_error([] { (void) EventCacheLookup(EVT_DDLCommandStart); });

	EXPECT_EQ(e.message, "expected 1-D text array");

	/* The failed build is not taken as valid: once the row is mended the next lookup builds again. */
	vq_test_set_column(EventTriggerByOid, relation_oid::vq_event_trigger, Anum_vq_event_trigger_evttags,
					   vq_test_text_array({"B", "A"}), false, ObjectIdGetDatum(92020));
	EXPECT_EQ(listing(EVT_DDLCommandStart), "2020/O[A,B]");
	abort();
}
