/*
 * dump_depends_test.cpp
 *	  The dependency catalog read into dependencies between dumpable items,
 *	  against canned rows of the scripted fake server.
 */
#include "c.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "catalog/vq_relation_oids.h"
#include "dump_emit.h"
#include "dump_test_archive.h"

namespace
{

constexpr Oid kClass = relation_oid::vq_class;
constexpr Oid kType = relation_oid::vq_type;
constexpr Oid kProc = relation_oid::vq_proc;

/*
 * The registry lives as long as the program and the tests run more than
 * once in one process: every run registers its items under OIDs of its own.
 */
Oid
freshOids(void)
{
	static Oid	next = 100000;

	next += 1000;
	return next;
}

DumpItem *
registered(DumpItemKind kind, Oid catalog, Oid oid)
{
	DumpItem   *item = static_cast<DumpItem *>(calloc(1, sizeof(DumpItem)));

	item->kind = kind;
	item->catalogKey = {catalog, oid};
	registerDumpItem(item);
	return item;
}

std::vector<DumpObjectId>
dependenciesOf(const DumpItem *item)
{
	return std::vector<DumpObjectId>(item->dependencies, item->dependencies + item->dependencyCount);
}

std::string
dependRow(Oid classid, Oid objid, Oid refclassid, Oid refobjid, char deptype)
{
	return "[\"" + std::to_string(classid) + "\", \"" + std::to_string(objid) + "\", \"" + std::to_string(refclassid) +
		"\", \"" + std::to_string(refobjid) + "\", \"" + std::string(1, deptype) + "\"]";
}

}								/* namespace */

/*
 * Each row whose two ends are items makes the dependent depend on the
 * referenced item; an internal dependency of a relation on a type turns
 * round; rows naming an object that is not an item are skipped.
 */
TEST(ReadDependencies, RowsBecomeItemDependencies)
{
	Oid			base = freshOids();
	DumpItem   *table = registered(ITEM_TABLE, kClass, base + 1);
	DumpItem   *composite = registered(ITEM_TYPE, kType, base + 2);
	DumpItem   *function = registered(ITEM_FUNCTION, kProc, base + 3);
	DumpItem   *view = registered(ITEM_TABLE, kClass, base + 4);
	DumpItem   *domain = registered(ITEM_TYPE, kType, base + 5);
	std::string rows = "[[\"SELECT classid, objid, refclassid, refobjid, deptype FROM vq_depend\", "
		"[\"classid\", \"objid\", \"refclassid\", \"refobjid\", \"deptype\"], [" +
		dependRow(kClass, base + 1, kType, base + 2, 'i') + ", " +	/* the composite's relation */
		dependRow(kClass, base + 1, kType, base + 5, 'n') + ", " +	/* a column of the domain */
		dependRow(kClass, base + 1, kProc, base + 999, 'n') + ", " +	/* no such item */
		dependRow(kClass, base + 4, kProc, base + 3, 'n') + ", " +
		dependRow(kClass, base + 4, kClass, base + 1, 'n') + ", " +
		dependRow(kProc, base + 998, kClass, base + 1, 'n') + ", " +	/* no such dependent */
		dependRow(kProc, base + 3, kType, base + 5, 'i') + "]]]";
	CannedArchive canned(rows);

	dumpSettings.verbose = false;
	readDependencies(canned.archive);
	EXPECT_EQ(dependenciesOf(table), std::vector<DumpObjectId>({domain->dumpId}));
	EXPECT_EQ(dependenciesOf(composite), std::vector<DumpObjectId>({table->dumpId}));
	EXPECT_EQ(dependenciesOf(view), std::vector<DumpObjectId>({function->dumpId, table->dumpId}));
	/* an internal dependency of anything but a relation keeps its direction */
	EXPECT_EQ(dependenciesOf(function), std::vector<DumpObjectId>({domain->dumpId}));
	EXPECT_EQ(domain->dependencyCount, 0);
	EXPECT_EQ(canned.log(), "SET search_path = vq_catalog\n;;\n"
			  "SELECT classid, objid, refclassid, refobjid, deptype FROM vq_depend "
			  "WHERE deptype != 'p' AND deptype != 'e' ORDER BY 1,2\n;;\n");
}

/* Servers before 7.3 keep no dependency catalog: nothing is asked; -v says what is read. */
TEST(ReadDependencies, ServerVersions)
{
	{
		CannedArchive canned("[]", 70200);

		dumpSettings.verbose = true;
		testing::internal::CaptureStderr();
		readDependencies(canned.archive);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
		EXPECT_EQ(canned.log(), "");
	}
	{
		CannedArchive canned("[]", 70300);
		const char *saved = toolProgramName;

		toolProgramName = "vq_dump";
		testing::internal::CaptureStderr();
		readDependencies(canned.archive);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), "vq_dump: reading dependency data\n");
		toolProgramName = saved;
		EXPECT_NE(canned.log().find("FROM vq_depend WHERE"), std::string::npos);
	}
	dumpSettings.verbose = false;
}
