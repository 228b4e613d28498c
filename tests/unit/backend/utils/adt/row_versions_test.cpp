/*
 * row_versions_test.cpp
 *	  Over the test cluster: the age of a transaction identifier, counted
 *	  from the transaction's stable latest identifier, and the latest
 *	  version of a row along its update chain, by relation identifier and
 *	  by name, with the privilege check and the refusals for views that
 *	  do not lead to a table's ctid.
 */
#include "builtin_call.h"
#include "vq_test_catalog.h"
#include "public_path_fixture.h"

#include <string>

#include "access/heapam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/rel.h"
#include "utils/tid.h"

namespace
{

constexpr Oid kTable = 40610;
constexpr Oid kViewWithoutCtid = 40611;
constexpr Oid kViewIntCtid = 40612;
constexpr Oid kViewNoRules = 40613;
constexpr Oid kPlainRole = 40620;

class RowVersionsTest : public PublicPathTest
{
};

std::string
xid_age_of(TransactionId xid)
{
	return std::to_string(DatumGetInt32(call_builtin("xid_age", UInt32GetDatum(xid))));
}

TEST_F(RowVersionsTest, XidAge)
{
	/* no id assigned yet: the count starts at the next id to be handed out */
	const TransactionId next = ShmemVariableCache->nextXid;

	EXPECT_EQ(xid_age_of(next), "0");
	EXPECT_EQ(xid_age_of(next - 5), "5");
	EXPECT_EQ(xid_age_of(next + 3), "-3");
	EXPECT_EQ(xid_age_of(3), std::to_string(next - 3));
	for (TransactionId special : {0u, 1u, 2u})
		EXPECT_EQ(xid_age_of(special), "2147483647") << special;
	/* ids handed out meanwhile do not change it within the transaction */
	ShmemVariableCache->nextXid = next + 10;
	EXPECT_EQ(xid_age_of(next - 5), "5");
	commit();
	begin();
	EXPECT_EQ(xid_age_of(next - 5), "15");
}

std::string
tid_text(const ItemPointerData *tid)
{
	return out_text("tidout", PointerGetDatum(tid));
}

/* currtid of the relation (by OID, or by name when name is given), or the error. */
std::string
currtid(Oid relid, const char *name, const ItemPointerData &tid)
{
	std::string result;
	CaughtError e = catch_error([&] {
		Datum		value = name != nullptr
			? call_builtin("currtid_byrelname", PointerGetDatum(cstring_to_text(name)), PointerGetDatum(&tid))
			: call_builtin("currtid_byreloid", ObjectIdGetDatum(relid), PointerGetDatum(&tid));

		result = tid_text(reinterpret_cast<const ItemPointerData *>(DatumGetPointer(value)));
	});

	return e.raised ? error_text(e) : result;
}

TEST_F(RowVersionsTest, LatestVersionAlongTheUpdateChain)
{
	vq_test_catalog_add_table({.relid = kTable, .name = "t", .columns = {{"a", type_oid::int4}}});
	CommandCounterIncrement();

	Relation	rel = heap_open(kTable, RowExclusiveLock);
	Datum		one = Int32GetDatum(1);
	bool		isnull = false;
	HeapTuple	first = heap_form_tuple(RelationGetDescr(rel), &one, &isnull);

	simple_heap_insert(rel, first);
	CommandCounterIncrement();

	const ItemPointerData first_tid = first->t_self;
	HeapTuple	second = heap_form_tuple(RelationGetDescr(rel), &one, &isnull);
	ItemPointerData old_tid = first_tid;

	simple_heap_update(rel, &old_tid, second);
	CommandCounterIncrement();

	const ItemPointerData second_tid = second->t_self;
	HeapTuple	third = heap_form_tuple(RelationGetDescr(rel), &one, &isnull);

	old_tid = second_tid;
	simple_heap_update(rel, &old_tid, third);
	relation_close(rel, RowExclusiveLock);
	commit();
	begin();

	const std::string latest = tid_text(&third->t_self);

	ASSERT_NE(latest, tid_text(&first_tid));
	EXPECT_EQ(currtid(kTable, nullptr, first_tid), latest);
	EXPECT_EQ(currtid(kTable, nullptr, second_tid), latest);
	EXPECT_EQ(currtid(kTable, nullptr, third->t_self), latest);
	EXPECT_EQ(currtid(InvalidOid, "t", first_tid), latest);
	EXPECT_EQ(currtid(InvalidOid, "public.t", second_tid), latest);
	EXPECT_EQ(currtid(InvalidOid, "nosuch", first_tid), "ERROR 42P01: relation \"nosuch\" does not exist");

	/* relation 0: the row this process stored last, whatever tid is given */
	ItemPointerData stored;

	ItemPointerSet(&stored, 77, 3);
	setLastTid(&stored);
	EXPECT_EQ(currtid(InvalidOid, nullptr, first_tid), "(77,3)");

	/* the reader needs the select privilege */
	vq_test_catalog_add_role({.oid = kPlainRole, .name = "plain"});
	CommandCounterIncrement();
	SetUserIdAndSecContext(kPlainRole, 0);
	EXPECT_EQ(currtid(kTable, nullptr, first_tid), "ERROR 42501: permission denied for relation t");
	SetUserIdAndSecContext(role_oid::bootstrap_superuser, 0);
}

TEST_F(RowVersionsTest, ViewsThatLeadToNoTable)
{
	vq_test_catalog_add_table({.relid = kViewWithoutCtid, .name = "v1", .columns = {{"a", type_oid::int4}},
							   .kind = 'v', .create_storage = false});
	vq_test_catalog_add_table({.relid = kViewIntCtid, .name = "v2", .columns = {{"ctid", type_oid::int4}},
							   .kind = 'v', .create_storage = false});
	vq_test_catalog_add_table({.relid = kViewNoRules, .name = "v3",
							   .columns = {{"a", type_oid::int4}, {"ctid", type_oid::tid}}, .kind = 'v',
							   .create_storage = false});
	CommandCounterIncrement();

	ItemPointerData tid;

	ItemPointerSet(&tid, 0, 1);
	EXPECT_EQ(currtid(kViewWithoutCtid, nullptr, tid), "ERROR XX000: currtid cannot handle views with no CTID");
	EXPECT_EQ(currtid(kViewIntCtid, nullptr, tid), "ERROR XX000: ctid isn't of type TID");
	EXPECT_EQ(currtid(InvalidOid, "v3", tid), "ERROR XX000: the view has no rules");
}

}								/* namespace */
