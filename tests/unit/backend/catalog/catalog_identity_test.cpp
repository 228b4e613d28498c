/*
 * catalog_identity_test.cpp
 *	  The catalog facts that need no catalog rows: fork names, shared, system and TOAST identities, the system columns, the
 *	  column checks of new row types, the definition checks of new types
 *	  and the TOAST decision.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"

#include <set>
#include <string>
#include <vector>

#include "access/tupdesc.h"
#include "catalog/catalog.h"
#include "catalog/heap.h"
#include "catalog/toasting.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "common/relpath.h"
#include "mb/vq_wchar.h"
#include "utils/errcodes.h"
#include "utils/palloc.h"
#include "utils/rel.h"

namespace
{

// The tests share no state through this fixture, which adds nothing to its base. Each one builds
// its inputs on the stack or as a tuple descriptor, calls the catalog function directly and
// compares the result. Refusals go through catch_error, which turns a raised error into a value,
// so message, hint and error code can be compared and the loop goes on to the next case.
class CatalogIdentityTest : public VqCatalogContextTest
{
};

TEST_F(CatalogIdentityTest, ForkNamesAreExactAndOthersAreRefusedWithTheHint)
{
	const struct
	{
		const char *name;
		ForkId		fork;
	} cases[] = {{"main", MAIN_FORKNUM}, {"fsm", FSM_FORKNUM}, {"vm", VISIBILITYMAP_FORKNUM}, {"init", INIT_FORKNUM}};

	for (const auto &c : cases)
		EXPECT_EQ(forkname_to_number(c.name), c.fork) << c.name;

	// Each bad name is a near miss: wrong case, a cut-off "main", a trailing space, an extra
	// character. A lookup that folded case, trimmed or compared only a prefix would accept one of
	// them.
	for (const char *bad : {"FSM", "mai", "main ", "", "vm2"})
	{
		CaughtError e = catch_error([&] { (void) forkname_to_number(bad); });

		EXPECT_TRUE(e.raised) << bad;
		EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE) << bad;
		EXPECT_EQ(e.message, "invalid fork name") << bad;
		EXPECT_EQ(e.hint, "Valid fork names are \"main\", \"fsm\", \"vm\", and \"init\".") << bad;
	}
}

TEST_F(CatalogIdentityTest, SharedSystemToastAndReservedIdentities)
{
	/* The shared catalogs; each of their indexes is shared, every other catalog index is not. */
	const std::set<Oid> shared = {relation_oid::vq_database, relation_oid::vq_authid, relation_oid::vq_auth_members,
								  relation_oid::vq_tablespace, relation_oid::vq_shdepend, relation_oid::vq_pltemplate,
								  relation_oid::vq_shared_description, relation_oid::vq_db_role_setting,
								  relation_oid::vq_shseclabel};

	for (Oid catalog : shared)
		EXPECT_TRUE(IsSharedRelation(catalog)) << catalog;
	// The comparison works in both directions. An index on vq_database has count 1 and must be
	// shared; an index on vq_class has count 0 and must not be. A new shared catalog with indexes
	// therefore has to be added to the set above as well.
	for (int i = 0; i < vq_ncatalog_indexes; i++)
	{
		const VqCatalogIndex &index = vq_catalog_indexes[i];

		EXPECT_EQ(IsSharedRelation(index.indexrelid), shared.count(index.relid) == 1)
			<< "index " << index.indexrelid << " of " << index.relid;
	}
	/* The TOAST tables of the shared catalogs that have them, and their indexes. */
	for (Oid toast : {toast_oid::vq_shared_description, toast_oid::vq_shared_description_index,
					  toast_oid::vq_db_role_setting, toast_oid::vq_db_role_setting_index})
		EXPECT_TRUE(IsSharedRelation(toast)) << toast;
	// A TOAST table is not shared merely for being one: that of vq_proc follows its unshared
	// catalog. OID 0 must give false too, not an error.
	for (Oid local : {relation_oid::vq_class, relation_oid::vq_attribute, relation_oid::vq_type, relation_oid::vq_proc,
					  toast_oid::vq_proc, 16384u, 0u})
		EXPECT_FALSE(IsSharedRelation(local)) << local;

	// The TOAST namespace is not a system namespace by this test, although the relations in it do
	// count as system relations in the table below.
	EXPECT_TRUE(IsSystemNamespace(namespace_oid::vq_catalog));
	EXPECT_FALSE(IsSystemNamespace(namespace_oid::vq_toast));
	EXPECT_FALSE(IsSystemNamespace(namespace_oid::public_));
	EXPECT_TRUE(IsToastNamespace(namespace_oid::vq_toast));
	EXPECT_FALSE(IsToastNamespace(namespace_oid::vq_catalog));
	EXPECT_FALSE(IsToastNamespace(namespace_oid::public_));

	/* By namespace, not by OID: a user OID in vq_catalog is a system relation, a low one in public is not. */
	const struct
	{
		Oid			nsp;
		bool		system;
		// The flags are not exclusive: namespace 99 sets both, so a TOAST relation is also a
		// system one.
		bool		toast;
	} classes[] = {{11, true, false}, {99, true, true}, {2200, false, false}};

	for (const auto &c : classes)
	{
		// Zeroed except for the namespace, so the answer can come from nothing else in the row.
		FormData_vq_class cls{};

		cls.relnamespace = c.nsp;
		EXPECT_EQ(IsSystemClass(&cls), c.system) << c.nsp;
		EXPECT_EQ(IsToastClass(&cls), c.toast) << c.nsp;

		RelationData rel{};

		rel.classRow = &cls;
		// The OID is chosen to mislead: 1000 for the relation in public, 20000 for those in the
		// other two namespaces. A check by OID range would give the opposite answer in all three
		// rounds.
		rel.relId = c.nsp == namespace_oid::public_ ? 1000 : 20000;
		EXPECT_EQ(IsSystemRelation(&rel), c.system) << c.nsp;
		EXPECT_EQ(IsToastRelation(&rel), c.toast) << c.nsp;
	}

	// The test is a case-sensitive prefix match on "vq_". The bare prefix already counts, "vq" is
	// too short, and "avq_" has the prefix in the wrong place.
	EXPECT_TRUE(IsReservedName("vq_class"));
	EXPECT_TRUE(IsReservedName("vq_"));
	EXPECT_FALSE(IsReservedName("vq"));
	EXPECT_FALSE(IsReservedName("VQ_class"));
	EXPECT_FALSE(IsReservedName("avq_"));
}

TEST_F(CatalogIdentityTest, SystemColumnsByNumberAndByName)
{
	const struct
	{
		// System columns are numbered downwards from -1, so they cannot collide with user columns,
		// which count up from 1.
		int16		attnum;
		const char *name;
		Oid			type;
		int16		len;
		bool		byval;
		char		align;
	} columns[] = {
		{-1, "ctid", 27, 6, false, 's'}, {-2, "oid", 26, 4, true, 'i'}, {-3, "xmin", 28, 4, true, 'i'},
		{-4, "cmin", 29, 4, true, 'i'}, {-5, "xmax", 28, 4, true, 'i'}, {-6, "cmax", 29, 4, true, 'i'},
		{-7, "tableoid", 26, 4, true, 'i'},
	};

	for (const auto &c : columns)
	{
		const AttributeRecord *att = SystemAttributeDefinition(c.attnum, true);

		EXPECT_EQ(att->attnum, c.attnum);
		EXPECT_STREQ(att->attname, c.name);
		EXPECT_EQ(att->atttypid, c.type) << c.name;
		EXPECT_EQ(att->attlen, c.len) << c.name;
		EXPECT_EQ(att->attbyval, c.byval) << c.name;
		EXPECT_EQ(att->attalign, c.align) << c.name;
		EXPECT_EQ(att->attstorage, 'p') << c.name;
		EXPECT_TRUE(att->attnotnull) << c.name;
		EXPECT_TRUE(att->attislocal) << c.name;
		EXPECT_EQ(att->attcacheoff, -1) << c.name;
		EXPECT_EQ(att->atttypmod, -1) << c.name;
		// Compares pointers, not contents: the lookup by name must return the very record that the
		// lookup by number returned.
		EXPECT_EQ(SystemAttributeByName(c.name, true), att) << c.name;
		// Without OIDs only "oid" (-2) disappears; the other six names are still found.
		EXPECT_EQ(SystemAttributeByName(c.name, false) == nullptr, c.attnum == -2) << c.name;
	}
	EXPECT_EQ(SystemAttributeByName("OID", true), nullptr);
	EXPECT_EQ(SystemAttributeByName("c1", true), nullptr);

	// These are the numbers just outside the valid range -7 to -1, plus the first user column
	// number. By number a miss raises an error, while by name it returns null.
	for (int16 bad : {0, -8, 1})
		EXPECT_EQ(catch_error([&] { (void) SystemAttributeDefinition(bad, true); }).message,
				  "invalid system attribute number " + std::to_string(bad));
	// A valid number is still refused when the relation has no OIDs, with the same message as an
	// unknown one.
	EXPECT_EQ(catch_error([] { (void) SystemAttributeDefinition(-2, false); }).message,
			  "invalid system attribute number -2");
	EXPECT_EQ(SystemAttributeDefinition(-1, false)->attnum, -1);
}

/* A descriptor of the named columns with the given types (collation 100 for the collatable ones). */
TupleDesc
columns(const std::vector<std::pair<const char *, Oid>> &cols, bool hasoid = false)
{
	TupleDesc	desc = CreateTemplateTupleDesc(static_cast<int>(cols.size()), hasoid);

	// Attribute numbers start at 1 while the vector starts at 0. Type modifier -1 means no length
	// limit, and the last argument 0 means the column is not declared as an array.
	for (size_t i = 0; i < cols.size(); i++)
		TupleDescInitEntry(desc, static_cast<int>(i + 1), cols[i].first, cols[i].second, -1, 0);
	return desc;
}

TEST_F(CatalogIdentityTest, ColumnListChecks)
{
	const struct
	{
		const char *what;
		std::vector<std::pair<const char *, Oid>> cols;
		bool		hasoid;
		// Decides whether system column names are refused: they are for 'r', but not for 'v' or
		// 'c'.
		char		relkind;
		// Lets anyarray through as a column type; the two anyarray cases differ only in this flag.
		bool		allow;
		const char *message;	/* null: accepted */
		int			sqlstate;
	} cases[] = {
		{"plain columns", {{"a", type_oid::int4}, {"b", type_oid::text}}, false, 'r', false, nullptr, 0},
		{"a system column name", {{"a", type_oid::int4}, {"xmin", type_oid::int4}}, false, 'r', false,
		 "column name \"xmin\" conflicts with a system column name", ERRCODE_DUPLICATE_COLUMN},
		{"oid without OIDs", {{"oid", type_oid::int4}}, false, 'r', false, nullptr, 0},
		{"oid with OIDs", {{"oid", type_oid::int4}}, true, 'r', false,
		 "column name \"oid\" conflicts with a system column name", ERRCODE_DUPLICATE_COLUMN},
		{"a view may name a column ctid", {{"ctid", type_oid::int4}}, false, 'v', false, nullptr, 0},
		{"a composite type may name a column tableoid", {{"tableoid", type_oid::int4}}, false, 'c', false, nullptr,
		 0},
		{"a name twice", {{"a", type_oid::int4}, {"b", type_oid::int4}, {"a", type_oid::text}}, false, 'r', false,
		 "column name \"a\" specified more than once", ERRCODE_DUPLICATE_COLUMN},
		{"a pseudo-type", {{"a", type_oid::record}}, false, 'r', false, "column \"a\" has pseudo-type record",
		 ERRCODE_INVALID_TABLE_DEFINITION},
		{"anyarray for users", {{"a", type_oid::anyarray}}, false, 'r', false,
		 "column \"a\" has pseudo-type anyarray", ERRCODE_INVALID_TABLE_DEFINITION},
		{"anyarray for the system", {{"a", type_oid::anyarray}}, false, 'r', true, nullptr, 0},
		{"unknown goes on with a warning", {{"a", type_oid::unknown}}, false, 'r', false, nullptr, 0},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		TupleDesc	desc = columns(c.cols, c.hasoid);
		CaughtError e = catch_error([&] { CheckAttributeNamesTypes(desc, c.relkind, c.allow); });

		// An unexpected error prints its own message here. The unknown case must count as
		// accepted, since a warning does not raise.
		EXPECT_EQ(e.raised, c.message != nullptr) << e.message;
		if (c.message != nullptr)
		{
			EXPECT_EQ(e.message, c.message);
			EXPECT_EQ(e.sqlerrcode, c.sqlstate);
		}
	}
}

TEST_F(CatalogIdentityTest, ColumnCountLimitAndCollation)
{
	/* 1600 columns pass, 1601 do not. */
	for (int n : {1600, 1601})
	{
		TupleDesc	desc = CreateTemplateTupleDesc(n, false);

		// The names c1, c2 and so on are all distinct, so the duplicate-name check cannot fail
		// first and hide the column limit.
		for (int i = 1; i <= n; i++)
			TupleDescInitEntry(desc, i, ("c" + std::to_string(i)).c_str(), type_oid::int4, -1, 0);
		CaughtError e = catch_error([&] { CheckAttributeNamesTypes(desc, 'r', false); });

		EXPECT_EQ(e.raised, n > 1600);
		if (e.raised)
		{
			EXPECT_EQ(e.message, "tables can have at most 1600 columns");
			EXPECT_EQ(e.sqlerrcode, ERRCODE_TOO_MANY_COLUMNS);
		}
	}

	/* A collatable type needs a collation; an array of one too, found at its element. */
	for (Oid type : {type_oid::text, type_oid::_text})
	{
		// For the array type the message still names text, the element type, so one expected
		// string serves both rounds.
		CaughtError e = catch_error([&] { CheckAttributeType("t", type, InvalidOid, NIL, false); });

		EXPECT_EQ(e.message, "no collation was derived for column \"t\" with collatable type text");
		EXPECT_EQ(e.hint, "Use the COLLATE clause to set the collation explicitly.");
		EXPECT_FALSE(catch_error([&] { CheckAttributeType("t", type, 100, NIL, false); }).raised);
	}
	// A type without collation support passes with no collation given.
	EXPECT_FALSE(catch_error([] { CheckAttributeType("i", type_oid::int4, InvalidOid, NIL, false); }).raised);
}

// Each case breaks one rule on size, alignment or storage, and the other arguments stay fixed.
// By-value types must have size 1, 2, 4 or 8 and the alignment that goes with it, so size 3 fails
// on size but size 8 with 'i' fails on alignment. Storage other than plain is left to length -1:
// length -2 with 'c' passes the alignment check and is then refused for storage 'x'.
TEST_F(CatalogIdentityTest, TypeDefinitionChecksComeFirst)
{
	const struct
	{
		int16		len;
		bool		byval;
		char		align;
		char		storage;
		const char *message;
	} cases[] = {
		{0, false, 'i', 'p', "invalid type internal size 0"},
		{-3, false, 'i', 'p', "invalid type internal size -3"},
		{3, true, 'i', 'p', "internal size 3 is invalid for passed-by-value type"},
		{8, true, 'i', 'p', "alignment \"i\" is invalid for passed-by-value type of size 8"},
		{1, true, 's', 'p', "alignment \"s\" is invalid for passed-by-value type of size 1"},
		{2, true, 'c', 'p', "alignment \"c\" is invalid for passed-by-value type of size 2"},
		{4, true, 'd', 'p', "alignment \"d\" is invalid for passed-by-value type of size 4"},
		{-2, false, 'i', 'p', "alignment \"i\" is invalid for variable-length type"},
		{-1, false, 'c', 'x', "alignment \"c\" is invalid for variable-length type"},
		{-1, false, 's', 'x', "alignment \"s\" is invalid for variable-length type"},
		{4, false, 'i', 'x', "fixed-size types must have storage PLAIN"},
		{-2, false, 'c', 'x', "fixed-size types must have storage PLAIN"},
	};

	for (const auto &c : cases)
	{
		CaughtError e = catch_error([&] {
			(void) TypeCreate(InvalidOid, "t", 2200, InvalidOid, 0, 10, c.len, 'b', 'U', false, ',', 1, 2, 0, 0, 0,
							  0, 0, InvalidOid, false, InvalidOid, InvalidOid, nullptr, nullptr, c.byval, c.align,
							  c.storage, -1, 0, false, InvalidOid);
		});

		EXPECT_EQ(e.message, c.message);
		EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_OBJECT_DEFINITION) << c.message;
	}
}

// The longest row is a 24-byte header plus the data, rounded up to a multiple of 8, and a table is
// needed only above 2032 bytes. For varchar(2004) that is 24 + 2008 = 2032, not over; for
// varchar(2005) 2009 rounds up to 2016 and gives 2040. A column of unlimited length exceeds any
// threshold, but the answer stays false unless some column may be stored other than plain.
TEST_F(CatalogIdentityTest, ToastTableNeededByTheLongestPossibleRow)
{
	/* varchar maxima count bytes of the database encoding. */
	ASSERT_EQ(vq_database_encoding_max_length(), 1);

	struct Column
	{
		Oid			type;
		// For varchar this is the declared length plus 4, so varchar(2000) is 2004, which is also
		// its greatest size in bytes here.
		int32		typmod;
		char		storage;	/* 0: the type's own */
	};
	const struct
	{
		// In the char case the first varchar starts at offset 4, not 1: 4 + 1004 + 1004 = 2012,
		// rounded to 2016, plus 24 is 2040. Without the char the data takes 2008 bytes and the row
		// just fits. In the last case the plain text makes the length unlimited and the short
		// varchar supplies the column that can be toasted.
		const char *what;
		std::vector<Column> cols;
		bool		needed;
	} cases[] = {
		{"fixed-length columns only", {{type_oid::int4, -1, 0}, {type_oid::int8, -1, 0}, {type_oid::name, -1, 0}},
		 false},
		{"one text column", {{type_oid::int4, -1, 0}, {type_oid::text, -1, 0}}, true},
		{"text stored plain", {{type_oid::text, -1, 'p'}}, false},
		{"varchar(2000): 2032 bytes at most", {{type_oid::varchar, 2004, 0}}, false},
		{"varchar(2004): 2008 data bytes, still 2032", {{type_oid::varchar, 2008, 0}}, false},
		{"varchar(2005): rounded up over the threshold", {{type_oid::varchar, 2009, 0}}, true},
		{"two varchar(1000)", {{type_oid::varchar, 1004, 0}, {type_oid::varchar, 1004, 0}}, false},
		{"a char before two varchar(1000) costs alignment",
		 {{type_oid::char_, -1, 0}, {type_oid::varchar, 1004, 0}, {type_oid::varchar, 1004, 0}}, true},
		{"an unlimited plain column beside a limited one",
		 {{type_oid::text, -1, 'p'}, {type_oid::varchar, 14, 0}}, true},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		TupleDesc	desc = CreateTemplateTupleDesc(static_cast<int>(c.cols.size()), false);

		for (size_t i = 0; i < c.cols.size(); i++)
		{
			TupleDescInitEntry(desc, static_cast<int>(i + 1), ("c" + std::to_string(i)).c_str(), c.cols[i].type,
							   c.cols[i].typmod, 0);
			// Must follow TupleDescInitEntry, which fills in the type's own storage and would
			// overwrite an earlier setting.
			if (c.cols[i].storage != 0)
				desc->attrs[i]->attstorage = c.cols[i].storage;
		}

		RelationData rel{};

		// Only the descriptor is set, so the decision must rest on the columns alone.
		rel.tupleDesc = desc;
		EXPECT_EQ(ToastTableNeeded(&rel), c.needed);
	}

	/* Dropped columns do not count. */
	TupleDesc	desc = CreateTemplateTupleDesc(1, false);

	TupleDescInitEntry(desc, 1, "gone", type_oid::text, -1, 0);
	// A live text column would need a TOAST table, as in the cases above, so a false answer can
	// come only from this flag.
	desc->attrs[0]->attisdropped = true;

	RelationData rel{};

	rel.tupleDesc = desc;
	EXPECT_FALSE(ToastTableNeeded(&rel));
}

}								/* namespace */
