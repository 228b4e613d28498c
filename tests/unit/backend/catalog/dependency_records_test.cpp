/*
 * dependency_records_test.cpp
 *	  The rows of vq_depend on the test cluster: recording (pinned targets
 *	  skipped, nothing in bootstrap mode, duplicates kept), deleting by
 *	  object and by referenced catalog, and the questions answered from the
 *	  rows (extension membership, owned sequences, constraint indexes).
 */
#include "vq_test.h"
#include "vq_test_cluster.h"
#include "vq_test_xact.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_depend.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "commands/extension.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "storage/lock.h"
#include "storage/smgr.h"
#include "utils/rel.h"

namespace
{

constexpr Oid kPublic = namespace_oid::public_;
constexpr Oid kProc = relation_oid::vq_proc;			/* vq_proc */
constexpr Oid kExtension = relation_oid::vq_extension;	/* vq_extension */

/* Object OIDs no catalog row uses; the rows here need not name real objects. */
constexpr Oid kObj = 900001;
constexpr Oid kOther = 900002;
constexpr Oid kThird = 900003;

using Row = std::tuple<Oid, Oid, int32, Oid, Oid, int32, char>;

ObjectAddress
addr(Oid classId, Oid objectId, int32 subId = 0)
{
	return {classId, objectId, subId};
}

/* Every vq_depend row whose depending or referenced object is that OID, sorted. */
std::vector<Row>
rows_of(Oid objectId)
{
	std::vector<Row> out;

	vq_test_scan_catalog(relation_oid::vq_depend, [&](HeapTuple tup, TupleDesc) {
		const auto *d = vq_row_fixed_part<FormData_vq_depend>(tup);

		if (d->objid == objectId || d->refobjid == objectId)
			out.emplace_back(d->classid, d->objid, d->objsubid, d->refclassid, d->refobjid, d->refobjsubid,
							 d->deptype);
	});
	std::sort(out.begin(), out.end());
	return out;
}

/* Pins the object as cluster initialisation does: a pin row with a zero depender. */
void
pin(const ObjectAddress &object)
{
	const ObjectAddress none = addr(0, 0);

	recordDependencyOn(&none, &object, DEPENDENCY_PIN);
	CommandCounterIncrement();
}

Oid
create_relation(const char *name, char relkind)
{
	TupleDesc	desc = CreateTemplateTupleDesc(1, false);

	TupleDescInitEntry(desc, 1, "a", type_oid::int4, -1, 0);
	return heap_create_with_catalog(name, kPublic, 0, InvalidOid, InvalidOid, InvalidOid, 10, desc, NIL, relkind,
									RELPERSISTENCE_PERMANENT, false, false, true, 0, ONCOMMIT_NOOP, 0, true, false,
									false);
}

class DependencyRecordsTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		CurrentResourceOwner = owner_;
		vq_test_start_command();
	}
	void TearDown() override
	{
		Mode = PROCESSING_NORMAL;
		vq_test_abort_command();
		/*
		 * The files of the relations made here are unlinked only after a
		 * checkpoint; finish them now so that the next test, which starts
		 * from the same OID counter, finds its file numbers free.
		 */
		smgrpreckpt();
		smgrpostckpt();
		VqClusterSessionTest::TearDown();
	}
};

TEST_F(DependencyRecordsTest, RowsAreWrittenForUnpinnedTargetsOnlyAndDuplicatesStay)
{
	const ObjectAddress fn = addr(kProc, kObj);
	const ObjectAddress pinned = addr(kProc, kThird);
	const ObjectAddress refs[] = {addr(kProc, kOther), pinned, addr(relation_oid::vq_class, kOther, 2)};

	pin(pinned);
	recordMultipleDependencies(&fn, refs, 3, DEPENDENCY_NORMAL);
	recordDependencyOn(&fn, &refs[0], DEPENDENCY_NORMAL);
	/* A count of zero or less writes nothing. */
	recordMultipleDependencies(&fn, refs, 0, DEPENDENCY_AUTO);
	recordMultipleDependencies(&fn, refs, -1, DEPENDENCY_AUTO);
	CommandCounterIncrement();

	EXPECT_EQ(rows_of(kObj), (std::vector<Row>{
								  {kProc, kObj, 0, kProc, kOther, 0, 'n'},
								  {kProc, kObj, 0, kProc, kOther, 0, 'n'},
								  {kProc, kObj, 0, relation_oid::vq_class, kOther, 2, 'n'},
							  }));
	/* The pinned object keeps its pin row as the only row that references it. */
	EXPECT_EQ(rows_of(kThird), (std::vector<Row>{{0, 0, 0, kProc, kThird, 0, 'p'}}));
	EXPECT_EQ(vq_test_check_catalog_indexes(), std::vector<std::string>{});

	Relation	depRel = heap_open(relation_oid::vq_depend, AccessShareLock);
	const ObjectAddress column = addr(kProc, kThird, 4);

	EXPECT_TRUE(object_is_pinned(&pinned, depRel));
	/* The sub-id is not compared: a column of a pinned object is pinned. */
	EXPECT_TRUE(object_is_pinned(&column, depRel));
	/* Referenced by a normal row only: not pinned. */
	EXPECT_FALSE(object_is_pinned(&refs[0], depRel));
	EXPECT_FALSE(object_is_pinned(&fn, depRel));
	relation_close(depRel, AccessShareLock);
}

TEST_F(DependencyRecordsTest, BootstrapModeRecordsNothing)
{
	const ObjectAddress fn = addr(kProc, kObj);
	const ObjectAddress ref = addr(kProc, kOther);

	Mode = PROCESSING_BOOTSTRAP;
	recordDependencyOn(&fn, &ref, DEPENDENCY_NORMAL);
	Mode = PROCESSING_NORMAL;
	CommandCounterIncrement();
	EXPECT_EQ(rows_of(kObj), std::vector<Row>{});
}

TEST_F(DependencyRecordsTest, DeletingByObjectTakesEverySubIdAndCanKeepMembership)
{
	struct Case
	{
		bool		keepMembers;
		long		deleted;
		std::vector<Row> left;
	};
	const Case	cases[] = {
		{false, 3, {}},
		{true, 2, {{relation_oid::vq_class, kObj, 0, kExtension, kThird, 0, 'e'}}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.keepMembers);
		vq_test_begin_subtransaction();

		const ObjectAddress rel = addr(relation_oid::vq_class, kObj);
		const ObjectAddress col = addr(relation_oid::vq_class, kObj, 1);
		const ObjectAddress type = addr(1247, kOther);
		const ObjectAddress ext = addr(kExtension, kThird);

		recordDependencyOn(&rel, &type, DEPENDENCY_NORMAL);
		recordDependencyOn(&col, &type, DEPENDENCY_NORMAL);
		recordDependencyOn(&rel, &ext, DEPENDENCY_EXTENSION);
		CommandCounterIncrement();

		EXPECT_EQ(deleteDependencyRecordsFor(relation_oid::vq_class, kObj, c.keepMembers), c.deleted);
		CommandCounterIncrement();
		EXPECT_EQ(rows_of(kObj), c.left);
		vq_test_end_subtransaction(false);
	}
}

TEST_F(DependencyRecordsTest, DeletingByClassMatchesCatalogAndKindOnly)
{
	const ObjectAddress seq = addr(relation_oid::vq_class, kObj);
	const ObjectAddress tableCol = addr(relation_oid::vq_class, kOther, 3);
	const ObjectAddress schema = addr(2615, kThird);

	recordDependencyOn(&seq, &tableCol, DEPENDENCY_AUTO);
	recordDependencyOn(&seq, &schema, DEPENDENCY_AUTO);
	recordDependencyOn(&seq, &tableCol, DEPENDENCY_NORMAL);
	CommandCounterIncrement();

	Oid			table = InvalidOid;
	int32		column = 0;

	ASSERT_TRUE(sequenceIsOwned(kObj, &table, &column));
	EXPECT_EQ(table, kOther);
	EXPECT_EQ(column, 3);

	markSequenceUnowned(kObj);
	CommandCounterIncrement();
	EXPECT_EQ(rows_of(kObj), (std::vector<Row>{
								  {relation_oid::vq_class, kObj, 0, relation_oid::vq_class, kOther, 3, 'n'},
								  {relation_oid::vq_class, kObj, 0, relation_oid::vq_namespace, kThird, 0, 'a'},
							  }));
	EXPECT_FALSE(sequenceIsOwned(kObj, &table, &column));
	EXPECT_EQ(deleteDependencyRecordsForClass(relation_oid::vq_class, kObj, relation_oid::vq_namespace, 'n'), 0);
	EXPECT_EQ(deleteDependencyRecordsForClass(relation_oid::vq_class, kObj, relation_oid::vq_namespace, 'a'), 1);
}

TEST_F(DependencyRecordsTest, ExtensionOfAnObjectIsItsExtensionRow)
{
	const ObjectAddress fn = addr(kProc, kObj);
	const ObjectAddress ext = addr(kExtension, kThird);
	const ObjectAddress normalOnExt = addr(kExtension, kOther);

	EXPECT_EQ(getExtensionOfObject(kProc, kObj), InvalidOid);
	/* Only an extension row counts, not a normal one on an extension. */
	recordDependencyOn(&fn, &normalOnExt, DEPENDENCY_NORMAL);
	CommandCounterIncrement();
	EXPECT_EQ(getExtensionOfObject(kProc, kObj), InvalidOid);
	recordDependencyOn(&fn, &ext, DEPENDENCY_EXTENSION);
	CommandCounterIncrement();
	EXPECT_EQ(getExtensionOfObject(kProc, kObj), kThird);
	EXPECT_EQ(getExtensionOfObject(kProc, kOther), InvalidOid);
}

TEST_F(DependencyRecordsTest, MembershipIsRecordedOnlyWhileAScriptRuns)
{
	const ObjectAddress fn = addr(kProc, kObj);
	const ObjectAddress other = addr(kProc, kOther);
	const Row	member = {kProc, kObj, 0, kExtension, kThird, 0, 'e'};

	/* Outside a script nothing is recorded, replacing or not. */
	recordDependencyOnCurrentExtension(&fn, false);
	recordDependencyOnCurrentExtension(&fn, true);
	CommandCounterIncrement();
	EXPECT_EQ(rows_of(kObj), std::vector<Row>{});

	creating_extension = true;
	CurrentExtensionObject = kThird;
	recordDependencyOnCurrentExtension(&fn, false);
	CommandCounterIncrement();
	EXPECT_EQ(rows_of(kObj), std::vector<Row>{member});
	/* A replaced member keeps its one row. */
	recordDependencyOnCurrentExtension(&fn, true);
	CommandCounterIncrement();
	EXPECT_EQ(rows_of(kObj), std::vector<Row>{member});

	/* A member of another extension cannot be taken over by replacing it. */
	const ObjectAddress elsewhere = addr(kExtension, kOther);

	recordDependencyOn(&other, &elsewhere, DEPENDENCY_EXTENSION);
	CommandCounterIncrement();

	CaughtError e = catch_error([&] { recordDependencyOnCurrentExtension(&other, true); });

	creating_extension = false;
	CurrentExtensionObject = InvalidOid;
	EXPECT_EQ(e.message.rfind("function ", 0), 0u) << e.message;
	EXPECT_NE(e.message.find(" is already a member of extension "), std::string::npos) << e.message;
	EXPECT_EQ(rows_of(kOther), (std::vector<Row>{{kProc, kOther, 0, kExtension, kOther, 0, 'e'}}));
}

TEST_F(DependencyRecordsTest, OwnedSequencesAreColumnOwnedSequencesOnly)
{
	const Oid	table = create_relation("dep_t", RELKIND_RELATION);
	const Oid	owned = create_relation("dep_s1", RELKIND_SEQUENCE);
	const Oid	wholeTable = create_relation("dep_s2", RELKIND_SEQUENCE);
	const Oid	notSequence = create_relation("dep_r", RELKIND_RELATION);

	CommandCounterIncrement();

	const ObjectAddress col = addr(relation_oid::vq_class, table, 1);
	const ObjectAddress whole = addr(relation_oid::vq_class, table);
	const ObjectAddress o1 = addr(relation_oid::vq_class, owned);
	const ObjectAddress o2 = addr(relation_oid::vq_class, wholeTable);
	const ObjectAddress o3 = addr(relation_oid::vq_class, notSequence);
	const ObjectAddress o1col = addr(relation_oid::vq_class, owned, 1);

	recordDependencyOn(&o1, &col, DEPENDENCY_AUTO);
	recordDependencyOn(&o2, &whole, DEPENDENCY_AUTO);
	recordDependencyOn(&o3, &col, DEPENDENCY_AUTO);
	recordDependencyOn(&o1col, &col, DEPENDENCY_AUTO);
	recordDependencyOn(&o2, &col, DEPENDENCY_NORMAL);
	CommandCounterIncrement();

	List	   *seqs = getOwnedSequences(table);

	ASSERT_EQ(list_length(seqs), 1);
	EXPECT_EQ(lfirst_oid(list_head(seqs)), owned);
	EXPECT_EQ(getOwnedSequences(notSequence), NIL);
}

TEST_F(DependencyRecordsTest, ConstraintAndIndexAreLinkedByTheirInternalRow)
{
	/* A catalog index stands for the implementing index; a plain table for a non-index. */
	constexpr Oid kIndex = index_oid::vq_depend_classid_objid_objsubid_index;
	const Oid	table = create_relation("dep_notindex", RELKIND_RELATION);

	CommandCounterIncrement();

	const ObjectAddress con = addr(relation_oid::vq_constraint, kObj);
	const ObjectAddress idx = addr(relation_oid::vq_class, kIndex);
	const ObjectAddress tab = addr(relation_oid::vq_class, table);
	const ObjectAddress con2 = addr(relation_oid::vq_constraint, kOther);
	const ObjectAddress con2col = addr(relation_oid::vq_constraint, kOther, 1);

	EXPECT_EQ(get_constraint_index(kObj), InvalidOid);
	EXPECT_EQ(get_index_constraint(kIndex), InvalidOid);

	recordDependencyOn(&tab, &con, DEPENDENCY_INTERNAL);
	recordDependencyOn(&idx, &con2col, DEPENDENCY_INTERNAL);
	recordDependencyOn(&idx, &con2, DEPENDENCY_AUTO);
	CommandCounterIncrement();
	/* Neither a non-index, a column reference nor another kind links them. */
	EXPECT_EQ(get_constraint_index(kObj), InvalidOid);
	EXPECT_EQ(get_constraint_index(kOther), InvalidOid);
	EXPECT_EQ(get_index_constraint(kIndex), InvalidOid);

	recordDependencyOn(&idx, &con, DEPENDENCY_INTERNAL);
	CommandCounterIncrement();
	EXPECT_EQ(get_constraint_index(kObj), kIndex);
	EXPECT_EQ(get_index_constraint(kIndex), kObj);
}

}								/* namespace */
