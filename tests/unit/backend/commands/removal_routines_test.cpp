/*
 * removal_routines_test.cpp
 *	  The removal routines the dependency walk calls, on the test cluster:
 *	  each deletes its object's row by OID, and a missing row is its own
 *	  internal error.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"
#include "vq_test_xact.h"

#include <functional>
#include <string>

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_conversion_writer.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_collation_writer.h"
#include "catalog/vq_largeobject_rows.h"
#include "catalog/vq_syscache_table.h"
#include "commands/defrem.h"
#include "commands/event_trigger.h"
#include "commands/extension.h"
#include "commands/proclang.h"
#include "commands/schemacmds.h"
#include "commands/trigger.h"
#include "rewrite/rewriteRemove.h"
#include "utils/acl.h"
#include "utils/syscache.h"

namespace
{

// Calls the removal routines directly by OID, with no dependency walk around them, from two tables
// of cases. The first gives every routine this OID, which must match no row in the catalogs, and
// compares the error text. The second deletes real rows inside subtransactions that are rolled
// back, watching each row through a syscache.
constexpr Oid kMissing = 987654;

class RemovalRoutinesTest : public VqCommandSessionTest
{
};

TEST_F(RemovalRoutinesTest, MissingRowsAreTheirOwnErrors)
{
	struct Case
	{
		// Holds any callable that takes an OID, so one loop can drive them all.
		std::function<void(Oid)> remove;
		const char *message;	/* with %u for the OID */
	};
	// The wording differs between routines, so each case carries its own text; a changed message
	// in a routine needs its case changed too.
	const Case	cases[] = {
		{DropCastById, "could not find tuple for cast %u"},
		{DropProceduralLanguageById, "cache lookup failed for language %u"},
		{RemoveOpClassById, "cache lookup failed for opclass %u"},
		{RemoveOpFamilyById, "cache lookup failed for opfamily %u"},
		{RemoveAmOpEntryById, "could not find tuple for amop entry %u"},
		{RemoveAmProcEntryById, "could not find tuple for amproc entry %u"},
		{RemoveSchemaById, "cache lookup failed for namespace %u"},
		{RemoveTSParserById, "cache lookup failed for text search parser %u"},
		{RemoveTSDictionaryById, "cache lookup failed for text search dictionary %u"},
		{RemoveTSTemplateById, "cache lookup failed for text search template %u"},
		{RemoveTSConfigurationById, "cache lookup failed for text search configuration %u"},
		{RemoveForeignDataWrapperById, "cache lookup failed for foreign-data wrapper %u"},
		{RemoveForeignServerById, "cache lookup failed for foreign server %u"},
		{RemoveUserMappingById, "cache lookup failed for user mapping %u"},
		{RemoveExtensionById, "could not find tuple for extension %u"},
		{RemoveTriggerById, "could not find tuple for trigger %u"},
		{RemoveEventTriggerById, "cache lookup failed for event trigger %u"},
		{RemoveRewriteRuleById, "could not find tuple for rule %u"},
		{RemoveCollationById, "could not find tuple for collation %u"},
		{RemoveConversionById, "could not find tuple for conversion %u"},
		{RemoveDefaultACLById, "could not find tuple for default ACL %u"},
		{LargeObjectDrop, "large object %u does not exist"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.message);

		char		expected[128];

		// The case's message serves as the format: "could not find tuple for cast %u" becomes
		// "could not find tuple for cast 987654".
		snprintf(expected, sizeof expected, c.message, kMissing);

		// Catching the error here lets the loop go on to the remaining routines.
		const CaughtError err = catch_error([&] { c.remove(kMissing); });

		EXPECT_TRUE(err.raised);
		EXPECT_EQ(err.message, expected);
	}
}

/* Rows that exist go, and only they: a new schema, a built-in language and collation. */
TEST_F(RemovalRoutinesTest, ExistingRowsAreDeleted)
{
	const Oid	nsp = NamespaceCreate("removal_schema", role_oid::bootstrap_superuser, false);

	// Makes the new schema's row visible to the lookups that follow in this same transaction.
	CommandCounterIncrement();

	struct Case
	{
		std::function<void(Oid)> remove;
		// The syscache keyed by OID in which the object's row is looked up before and after
		// removal.
		int			cacheId;
		Oid			objectId;
	};
	const Case	cases[] = {
		{RemoveSchemaById, SchemaByOid, nsp},
		{DropProceduralLanguageById, LanguageByOid, language_oid::sql},
		{RemoveCollationById, CollationByOid, collation_oid::POSIX},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.objectId);
		// The schema was created before this point, so rolling back undoes its removal but not its
		// creation. The built-in language and collation come back the same way.
		vq_test_begin_subtransaction();
		// Without this check, an OID that never had a row would also pass the test for absence
		// after the removal.
		ASSERT_TRUE(SearchSysCacheExists(c.cacheId, ObjectIdGetDatum(c.objectId)));
		c.remove(c.objectId);
		// The deletion shows only to later commands; without this step the lookup below would
		// still find the row.
		CommandCounterIncrement();
		EXPECT_FALSE(SearchSysCacheExists(c.cacheId, ObjectIdGetDatum(c.objectId)));
		vq_test_end_subtransaction(false);
		/* Rolled back: the row is there again. */
		EXPECT_TRUE(SearchSysCacheExists(c.cacheId, ObjectIdGetDatum(c.objectId)));
	}
}

}								/* namespace */
