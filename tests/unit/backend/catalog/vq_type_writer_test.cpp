/*
 * vq_type_writer_test.cpp
 *	  Type rows on the test cluster: size, passing convention, alignment and
 *	  storage checked before anything is written, the binary-upgrade OID
 *	  preset taken once, and removal.
 */
#include "vq_writer_fixture.h"

#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_writer.h"
#include "commands/typecmds.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/syscache.h"

namespace
{

// Only the layout arguments vary between calls; kind, category, delimiter and the int4 input and
// output functions are fixed. With newOid left at InvalidOid the writer finds the OID itself. The
// types all go into the public schema, so calls within one test need different names.
Oid
create_type(const char *name, int16 length, bool byval, char align, char storage, Oid newOid = InvalidOid)
{
	return TypeCreate(newOid, name, namespace_oid::public_, InvalidOid, 0, role_oid::bootstrap_superuser, length,
					  'b', 'U', false, ',', fn_oid::int4in, fn_oid::int4out, 0, 0, 0, 0, 0, InvalidOid, false,
					  InvalidOid, InvalidOid, nullptr, nullptr, byval, align, storage, -1, 0, false, InvalidOid);
}

class TypeWriterTest : public VqWriterTest
{
protected:
	// Both variables belong to the process and are not rolled back with the catalog rows. They are
	// reset here so that a preset left by one test cannot give its OID to a type of the next.
	void TearDown() override
	{
		IsBinaryUpgrade = false;
		binary_upgrade_next_vq_type_oid = InvalidOid;
		VqWriterTest::TearDown();
	}
};

TEST_F(TypeWriterTest, SizePassingAlignmentAndStorageMustAgree)
{
	const struct
	{
		int16		length;
		bool		byval;
		char		align;
		char		storage;
		const char *message;	/* null: accepted */
	}			cases[] = {
		{1, true, 'c', 'p', nullptr},
		{2, true, 's', 'p', nullptr},
		{4, true, 'i', 'p', nullptr},
		{8, true, 'd', 'p', nullptr},
		{8, true, 'i', 'p', "alignment \"i\" is invalid for passed-by-value type of size 8"},
		{2, true, 'c', 'p', "alignment \"c\" is invalid for passed-by-value type of size 2"},
		{3, true, 'c', 'p', "internal size 3 is invalid for passed-by-value type"},
		{0, false, 'i', 'p', "invalid type internal size 0"},
		{-3, false, 'i', 'p', "invalid type internal size -3"},
		{-1, false, 'd', 'x', nullptr},
		{-1, false, 'i', 'p', nullptr},
		{-1, false, 's', 'p', "alignment \"s\" is invalid for variable-length type"},
		{-2, false, 'c', 'p', nullptr},
		{-2, false, 'i', 'p', "alignment \"i\" is invalid for variable-length type"},
		{12, false, 'd', 'p', nullptr},
		{12, false, 'd', 'x', "fixed-size types must have storage PLAIN"},
		{-2, false, 'c', 'x', "fixed-size types must have storage PLAIN"},
	};
	int			n = 0;

	for (const auto &c : cases)
	{
		// Accepted types stay in the catalog until TearDown, so each case takes its own name; a
		// shared one would fail as a duplicate instead of on its layout.
		const std::string name = "sized" + std::to_string(n++);
		CaughtError e = catch_error([&] { (void) create_type(name.c_str(), c.length, c.byval, c.align, c.storage); });
		// A label for failures: the fifth case reads "8 by value ip".
		const std::string what = std::to_string(c.length) + (c.byval ? " by value " : " ") + c.align + c.storage;

		if (c.message == nullptr)
		{
			EXPECT_FALSE(e.raised) << what << ": " << e.message;
			continue;
		}
		EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_OBJECT_DEFINITION) << what;
		EXPECT_EQ(e.message, c.message) << what;
		/* Refused before anything is written. */
		CommandCounterIncrement();
		// The increment above matters: a row written by the current command would be invisible
		// without it, and this check would pass for the wrong reason.
		EXPECT_FALSE(SearchSysCacheExists(TypeByNameSchema, CStringGetDatum(name.c_str()),
										  ObjectIdGetDatum(namespace_oid::public_)))
			<< what;
	}
}

TEST_F(TypeWriterTest, TheBinaryUpgradePresetServesOneTypeOnly)
{
	IsBinaryUpgrade = true;
	binary_upgrade_next_vq_type_oid = 40500;
	EXPECT_EQ(TypeShellMake("up1", namespace_oid::public_, role_oid::bootstrap_superuser), 40500u);
	EXPECT_EQ(binary_upgrade_next_vq_type_oid, InvalidOid);

	/* The next one gets a new OID; a preset is ignored outside binary upgrade. */
	EXPECT_NE(create_type("up2", 4, true, 'i', 'p'), 40500u);
	// The preset of 40501 must survive up3, which is created outside binary upgrade. That up4 then
	// receives 40501 shows it was neither used nor cleared.
	IsBinaryUpgrade = false;
	binary_upgrade_next_vq_type_oid = 40501;
	EXPECT_NE(create_type("up3", 4, true, 'i', 'p'), 40501u);

	IsBinaryUpgrade = true;
	EXPECT_EQ(create_type("up4", 4, true, 'i', 'p'), 40501u);
}

TEST_F(TypeWriterTest, RemovalDeletesTheRow)
{
	const Oid	typeOid = create_type("gone", 4, true, 'i', 'p');

	// The first increment lets the removal find the new row, the second lets the lookup see that
	// it is gone.
	CommandCounterIncrement();
	RemoveTypeById(typeOid);
	CommandCounterIncrement();
	EXPECT_FALSE(SearchSysCacheExists(TypeByOid, ObjectIdGetDatum(typeOid)));
	// A second removal must raise an error, not pass silently.
	EXPECT_EQ(catch_error([&] { RemoveTypeById(typeOid); }).message,
			  "cache lookup failed for type " + std::to_string(typeOid));
	EXPECT_EQ(vq_test_check_catalog_indexes(), std::vector<std::string>{});
}

}								/* namespace */
