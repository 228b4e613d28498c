/*
 * vq_core_catalogs_test.cpp
 *	  The built-in descriptions of the core catalogs, the fixed row
 *	  descriptors made from them, the row records they generate and the
 *	  catalog cache table.
 */
#include "vq_test.h"

#include "access/htup.h"
#include "catalog/vq_aggregate.h"
#include "catalog/vq_am.h"
#include "catalog/vq_amop.h"
#include "catalog/vq_amproc.h"
#include "catalog/vq_attrdef.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_auth_members.h"
#include "catalog/vq_authid.h"
#include "catalog/vq_class.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_conversion.h"
#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_database.h"
#include "catalog/vq_index.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_namespace.h"
#include "catalog/vq_opclass.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_rewrite.h"
#include "catalog/vq_trigger.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_user_mapping.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

// The tests hold several accounts of the same catalogs against each other: numbers written out
// here, the built-in descriptions, the C row records and the descriptors made from the
// descriptions. A changed column usually has to be followed in more than one of them.
class CoreCatalogsTest : public ContextTest
{
};

// Finds a column of a core catalog by its number, which starts at 1 while the array starts at 0.
// An unknown catalog, a system column such as -2 or a number past natts gives null, so callers
// check before they dereference.
const AttributeRecord *
column(Oid relid, int attnum)
{
	const VqCatalogDescription *cat = vq_core_catalog(relid);

	if (cat == nullptr || attnum < 1 || attnum > cat->natts)
		return nullptr;
	return &cat->attrs[attnum - 1];
}

TEST_F(CoreCatalogsTest, EachCatalogHasItsColumnCountRowTypeAndFlags)
{
	struct Case
	{
		const char *name;
		Oid			relid;
		int			natts;
		Oid			reltype;
		bool		shared;
		bool		hasoids;
		bool		nailed;
	};
	const Case	cases[] = {
		{"vq_class", relation_oid::vq_class, 29, 83, false, true, true},
		{"vq_attribute", relation_oid::vq_attribute, 21, 75, false, false, true},
		{"vq_proc", relation_oid::vq_proc, 27, 81, false, true, true},
		{"vq_type", relation_oid::vq_type, 30, 71, false, true, true},
		{"vq_database", relation_oid::vq_database, 13, 1248, true, true, true},
		{"vq_authid", relation_oid::vq_authid, 11, 2842, true, true, true},
		{"vq_auth_members", relation_oid::vq_auth_members, 4, 2843, true, false, true},
		{"vq_index", relation_oid::vq_index, 18, InvalidOid, false, false, false},
	};

	// A catalog added to the core set fails here until it has a row in the table above. The test
	// stops at this point because the sum below would be wrong as well.
	ASSERT_EQ(vq_ncore_catalogs, static_cast<int>(std::size(cases)));
	int			total = 0;

	for (const Case &c : cases)
	{
		const VqCatalogDescription *cat = vq_core_catalog(c.relid);

		ASSERT_NE(cat, nullptr) << c.name;
		EXPECT_STREQ(cat->relname, c.name);
		EXPECT_EQ(cat->natts, c.natts) << c.name;
		EXPECT_EQ(cat->reltype, c.reltype) << c.name;
		EXPECT_EQ(cat->relisshared, c.shared) << c.name;
		EXPECT_EQ(cat->relhasoids, c.hasoids) << c.name;
		EXPECT_EQ(cat->nailed, c.nailed) << c.name;
		total += cat->natts;
	}
	// 29 + 21 + 27 + 30 + 13 + 11 + 4 + 18 columns.
	EXPECT_EQ(total, 153);
	// vq_namespace has a description, but it comes after the core ones and this lookup does not
	// reach it.
	EXPECT_EQ(vq_core_catalog(relation_oid::vq_namespace), nullptr);
}

TEST_F(CoreCatalogsTest, SpotColumnsMatchTheirDescriptions)
{
	struct Case
	{
		Oid			relid;
		int			attnum;
		const char *name;
		Oid			type;
		// Length in bytes, or -1 for a type of variable length.
		int			len;
		bool		byval;
		// Alignment is 'c' for 1 byte, 's' for 2, 'i' for 4 and 'd' for 8. Storage is 'p' for
		// plain, or 'x' for a value that may be compressed or moved out of line.
		char		align;
		char		storage;
		bool		notnull;
		int			ndims;
		Oid			collation;
	};
	// In the rows below, text, text array and node tree columns carry the default collation. The
	// others have 0, and that includes the name columns.
	const Oid	dflt = collation_oid::default_;
	// The less regular rows deserve care when editing: proargtypes and indkey have variable length
	// yet are plain and not null, and rolvaliduntil is 8 bytes wide but passed by reference.
	const Case	cases[] = {
		{relation_oid::vq_class, Anum_vq_class_relname, "relname", type_oid::name, 64, false, 'c', 'p', true,
		 0, 0},
		{relation_oid::vq_class, Anum_vq_class_reltuples, "reltuples", type_oid::float4, 4, true, 'i', 'p',
		 true, 0, 0},
		{relation_oid::vq_class, Anum_vq_class_relnatts, "relnatts", type_oid::int2, 2, true, 's', 'p', true,
		 0, 0},
		{relation_oid::vq_class, Anum_vq_class_relminmxid, "relminmxid", type_oid::xid, 4, true, 'i', 'p',
		 true, 0, 0},
		{relation_oid::vq_class, Anum_vq_class_relacl, "relacl", type_oid::_aclitem, -1, false, 'i', 'x',
		 false, 1, 0},
		{relation_oid::vq_class, Anum_vq_class_reloptions, "reloptions", type_oid::_text, -1, false, 'i', 'x',
		 false, 1, dflt},
		{relation_oid::vq_attribute, Anum_vq_attribute_attname, "attname", type_oid::name, 64, false, 'c',
		 'p', true, 0, 0},
		{relation_oid::vq_attribute, Anum_vq_attribute_attcollation, "attcollation", type_oid::oid, 4, true,
		 'i', 'p', true, 0, 0},
		{relation_oid::vq_attribute, Anum_vq_attribute_attfdwoptions, "attfdwoptions", type_oid::_text, -1,
		 false, 'i', 'x', false, 1, dflt},
		{relation_oid::vq_proc, Anum_vq_proc_protransform, "protransform", type_oid::regproc, 4, true, 'i',
		 'p', true, 0, 0},
		{relation_oid::vq_proc, Anum_vq_proc_proargtypes, "proargtypes", type_oid::oidvector, -1, false, 'i',
		 'p', true, 1, 0},
		{relation_oid::vq_proc, Anum_vq_proc_proargdefaults, "proargdefaults", type_oid::vq_node_tree, -1,
		 false, 'i', 'x', false, 0, dflt},
		{relation_oid::vq_type, Anum_vq_type_typalign, "typalign", type_oid::char_, 1, true, 'c', 'p', true,
		 0, 0},
		{relation_oid::vq_type, Anum_vq_type_typacl, "typacl", type_oid::_aclitem, -1, false, 'i', 'x', false,
		 1, 0},
		{relation_oid::vq_database, Anum_vq_database_datcollate, "datcollate", type_oid::name, 64, false, 'c',
		 'p', true, 0, 0},
		{relation_oid::vq_database, Anum_vq_database_dattablespace, "dattablespace", type_oid::oid, 4, true,
		 'i', 'p', true, 0, 0},
		{relation_oid::vq_authid, Anum_vq_authid_rolpassword, "rolpassword", type_oid::text, -1, false, 'i',
		 'x', false, 0, dflt},
		{relation_oid::vq_authid, Anum_vq_authid_rolvaliduntil, "rolvaliduntil", type_oid::timestamptz, 8,
		 false, 'd', 'p', false, 0, 0},
		{relation_oid::vq_auth_members, Anum_vq_auth_members_admin_option, "admin_option", type_oid::bool_, 1,
		 true, 'c', 'p', true, 0, 0},
		{relation_oid::vq_index, Anum_vq_index_indkey, "indkey", type_oid::int2vector, -1, false, 'i', 'p',
		 true, 1, 0},
		{relation_oid::vq_index, Anum_vq_index_indpred, "indpred", type_oid::vq_node_tree, -1, false, 'i',
		 'x', false, 0, dflt},
	};

	for (const Case &c : cases)
	{
		const AttributeRecord *a = column(c.relid, c.attnum);

		// The checks that follow read through the pointer, so a missing column ends the test here.
		ASSERT_NE(a, nullptr) << c.name;
		EXPECT_STREQ(a->attname, c.name);
		EXPECT_EQ(a->atttypid, c.type) << c.name;
		EXPECT_EQ(a->attlen, c.len) << c.name;
		EXPECT_EQ(a->attbyval, c.byval) << c.name;
		EXPECT_EQ(a->attalign, c.align) << c.name;
		EXPECT_EQ(a->attstorage, c.storage) << c.name;
		EXPECT_EQ(a->attnotnull, c.notnull) << c.name;
		EXPECT_EQ(a->attndims, c.ndims) << c.name;
		EXPECT_EQ(a->attcollation, c.collation) << c.name;
	}
}

TEST_F(CoreCatalogsTest, EveryRecordBelongsToItsCatalogWithTheCommonValues)
{
	for (int i = 0; i < vq_ncore_catalogs; i++)
	{
		const VqCatalogDescription &cat = vq_core_catalogs[i];
		// Declared inside the loop, so a name has to be unique within its catalog but may recur in
		// another one.
		std::set<std::string> names;

		for (int n = 0; n < cat.natts; n++)
		{
			const AttributeRecord &a = cat.attrs[n];

			EXPECT_EQ(a.attrelid, cat.relid) << cat.relname << " " << n;
			// The position in the array fixes the number. Each lookup of the form attrs[attnum -
			// 1] depends on this.
			EXPECT_EQ(a.attnum, n + 1) << cat.relname;
			EXPECT_EQ(a.attstattarget, -1) << a.attname;
			// -1 means that no offset is cached. The descriptors made from these records set it to
			// 0 for their first column.
			EXPECT_EQ(a.attcacheoff, -1) << a.attname;
			EXPECT_EQ(a.atttypmod, -1) << a.attname;
			EXPECT_FALSE(a.atthasdef) << a.attname;
			EXPECT_FALSE(a.attisdropped) << a.attname;
			EXPECT_TRUE(a.attislocal) << a.attname;
			EXPECT_EQ(a.attinhcount, 0) << a.attname;
			// insert reports false in second when the name is already there, which exposes a
			// duplicate column.
			EXPECT_TRUE(names.insert(a.attname).second) << cat.relname << "." << a.attname;
			/* a name is NUL-padded to the end of its field */
			const size_t len = strnlen(a.attname, NAMEDATALEN);

			// The terminator has to lie inside the field, so the longest usable name has
			// NAMEDATALEN - 1 characters.
			ASSERT_LT(len, static_cast<size_t>(NAMEDATALEN));
			for (size_t k = len; k < NAMEDATALEN; k++)
				EXPECT_EQ(a.attname[k], '\0') << a.attname;
		}
	}
}

/* Offsets of the columns before the first variable one, by the alignment rule. */
std::vector<int>
fixed_offsets(const VqCatalogDescription *cat, int *size)
{
	// The result is indexed by column number minus one, and its size is the number of fixed
	// columns.
	std::vector<int> offsets;
	int			off = 0;

	// From the first column of variable length on, offsets depend on the data of each row, so the
	// walk ends there even if fixed columns follow.
	for (int n = 0; n < cat->natts && cat->attrs[n].attlen > 0; n++)
	{
		const AttributeRecord &a = cat->attrs[n];
		const int	align = a.attalign == 'd' ? 8 : a.attalign == 'i' ? 4 : a.attalign == 's' ? 2 : 1;

		// Rounds up to the next multiple of the alignment. In vq_amproc the int2 amprocnum lies at
		// 12 and ends at 14; the next column needs 4, and (14 + 3) / 4 * 4 gives 16.
		off = (off + align - 1) / align * align;
		offsets.push_back(off);
		// After the last round this is the end of the last fixed column, with no padding behind
		// it. It matches sizeof of a record if that record needs no padding at its end.
		off += a.attlen;
	}
	*size = off;
	return offsets;
}

TEST_F(CoreCatalogsTest, RowRecordsLieWhereTheDescriptionsPutTheColumns)
{
	int			size;
	std::vector<int> cls = fixed_offsets(vq_core_catalog(relation_oid::vq_class), &size);

	// Of the 29 columns, relacl and reloptions at the end have variable length and are not part of
	// the record.
	EXPECT_EQ(cls.size(), 27u);
	EXPECT_EQ(size, static_cast<int>(sizeof(FormData_vq_class)));
	// The spots include places where the alignment changes: relnatts follows the one-byte relkind,
	// and relfrozenxid follows the one-byte relispopulated. A miscounted column before them would
	// shift their offsets.
	const std::pair<int, size_t> class_fields[] = {
		{1, offsetof(FormData_vq_class, relname)},
		{10, offsetof(FormData_vq_class, reltuples)},
		{15, offsetof(FormData_vq_class, relisshared)},
		{18, offsetof(FormData_vq_class, relnatts)},
		{25, offsetof(FormData_vq_class, relispopulated)},
		{26, offsetof(FormData_vq_class, relfrozenxid)},
		{27, offsetof(FormData_vq_class, relminmxid)},
	};

	for (const auto &[attnum, offset] : class_fields)
		EXPECT_EQ(static_cast<size_t>(cls[attnum - 1]), offset) << attnum;

	std::vector<int> att = fixed_offsets(vq_core_catalog(relation_oid::vq_attribute), &size);

	// Three of the 21 columns are variable, so the record ends with attcollation, column 18.
	EXPECT_EQ(att.size(), 18u);
	EXPECT_EQ(size, static_cast<int>(sizeof(AttributeRecord)));
	EXPECT_EQ(static_cast<size_t>(att[16]), offsetof(AttributeRecord, attinhcount));
	EXPECT_EQ(static_cast<size_t>(att[17]), offsetof(AttributeRecord, attcollation));
}

TEST_F(CoreCatalogsTest, ARowFormedWithTheClassDescriptorReadsAsTheClassRecord)
{
	TupleDesc	desc = ClassRowDescriptor();
	Datum		values[Natts_vq_class] = {};
	bool		nulls[Natts_vq_class] = {};
	NameData	name = {};

	strcpy(name.data, "some_table");
	// A name is passed by reference, so the local variable has to stay alive until heap_form_tuple
	// has copied it into the tuple.
	values[Anum_vq_class_relname - 1] = PointerGetDatum(&name);
	// The index is the column number minus one, so this starts at the second column and stops
	// before relacl, covering 1 to 26. The values below are built from that index and not from the
	// column number.
	for (int i = Anum_vq_class_relname; i < Anum_vq_class_relacl - 1; i++)
	{
		// The column's type decides how the value is packed, since the tuple stores as many bytes
		// as the type is long. Integer columns of 4 bytes share the last branch, as relpages does
		// with oid values.
		const AttributeRecord *a = desc->attrs[i];

		/* each column gets a value telling it apart: its number */
		if (a->atttypid == type_oid::float4)
			values[i] = Float4GetDatum(static_cast<float>(i) + 0.5f);
		else if (a->atttypid == type_oid::bool_)
			values[i] = BoolGetDatum(true);
		else if (a->atttypid == type_oid::char_)
			values[i] = CharGetDatum(static_cast<char>('a' + i));
		else if (a->attlen == 2)
			values[i] = Int16GetDatum(static_cast<int16>(i * 100));
		else
			values[i] = ObjectIdGetDatum(1000u + i);
	}
	// The two variable columns are null, so no data follows the fixed part of the row.
	nulls[Anum_vq_class_relacl - 1] = nulls[Anum_vq_class_reloptions - 1] = true;
	HeapTuple	tup = heap_form_tuple(desc, values, nulls);
	FormData_vq_class row;

	// t_hoff is where the data begins, behind the header and the null bitmap. Copying the bytes
	// into a local record tests the layout itself, with no help from the attribute access
	// functions.
	memcpy(&row, reinterpret_cast<const char *>(tup->t_data) + tup->t_data->t_hoff, sizeof(row));
	EXPECT_STREQ(row.relname.data, "some_table");
	// relnamespace is column 2, index 1, so it holds 1000 + 1.
	EXPECT_EQ(row.relnamespace, 1001u);
	EXPECT_EQ(row.reltablespace, 1007u);
	EXPECT_EQ(row.relpages, 1008);
	// Index 9 plus a half. The fraction shows that the value went through as a float and not as an
	// integer.
	EXPECT_EQ(row.reltuples, 9.5f);
	EXPECT_EQ(row.reltoastidxid, 1012u);
	EXPECT_TRUE(row.relisshared);
	// Index 15 gives 'a' + 15, which is 'p'. relkind next to it gets 'q', so swapped one-byte
	// columns would be noticed.
	EXPECT_EQ(row.relpersistence, 'a' + 15);
	EXPECT_EQ(row.relkind, 'a' + 16);
	// Index 17 times 100. The factor keeps the two-byte values apart from the others.
	EXPECT_EQ(row.relnatts, 1700);
	EXPECT_EQ(row.relchecks, 1800);
	EXPECT_TRUE(row.relispopulated);
	// The first 4-byte column after a run of shorter ones, so it reads 1025 only if tuple and
	// record pad alike.
	EXPECT_EQ(row.relfrozenxid, 1025u);
	EXPECT_EQ(row.relminmxid, 1026u);
	heap_freetuple(tup);
}

TEST_F(CoreCatalogsTest, FixedRowDescriptorsAreMadeOnceFromTheDescriptions)
{
	struct Case
	{
		// The getter is kept as a function pointer so that it can be called twice, to compare the
		// two results.
		TupleDesc	(*get)(void);
		Oid			relid;
		int			natts;
		bool		hasoid;
	};
	const Case	cases[] = {
		{ClassRowDescriptor, relation_oid::vq_class, 29, true},
		{IndexRowDescriptor, relation_oid::vq_index, 18, false},
	};

	for (const Case &c : cases)
	{
		TupleDesc	desc = c.get();
		const VqCatalogDescription *cat = vq_core_catalog(c.relid);

		ASSERT_NE(desc, nullptr);
		// The second call has to return the very same pointer, not an equal copy.
		EXPECT_EQ(c.get(), desc) << "made once for the process";
		EXPECT_EQ(desc->natts, c.natts);
		EXPECT_EQ(desc->tdhasoid, c.hasoid);
		// The descriptor carries the generic record type, even for vq_class, whose description
		// names a row type of its own, 83.
		EXPECT_EQ(desc->tdtypeid, type_oid::record);
		EXPECT_EQ(desc->tdtypmod, -1);
		EXPECT_EQ(desc->constr, nullptr);
		for (int i = 0; i < desc->natts; i++)
		{
			// Works on a copy, since the shared description has to keep its own attcacheoff of -1.
			AttributeRecord expected = cat->attrs[i];

			// The first column starts at offset 0 in any row, so this much is known beforehand.
			// The others remain uncached.
			expected.attcacheoff = i == 0 ? 0 : -1;
			// Compares whole records, so a field added to AttributeRecord is covered without a
			// change here.
			EXPECT_EQ(memcmp(desc->attrs[i], &expected, sizeof(expected)), 0) << cat->relname << " " << i;
		}
		// The descriptor is handed out again on later calls, so it has to live in the long-lived
		// cache context and not in the one that was current at the first call.
		EXPECT_EQ(GetMemoryChunkContext(desc), CacheMemoryContext);
	}
	EXPECT_NE(ClassRowDescriptor(), IndexRowDescriptor());
}

TEST_F(CoreCatalogsTest, CacheTableHasSixtyTwoCachesInOrder)
{
	ASSERT_EQ(vq_syscache_count, 62);
	std::set<std::string> names;
	std::set<Oid> indexes;
	// Several caches can read one catalog, as RelationByNameSchema and RelationByOid do with
	// vq_class. The set counts such a catalog once.
	std::set<Oid> all;

	for (int i = 0; i < vq_syscache_count; i++)
	{
		const VqCacheDescriptor &c = vq_syscache_table[i];

		// The identifier serves as the subscript into the table, so an entry out of place would
		// answer for another cache.
		EXPECT_EQ(c.id, i);
		EXPECT_TRUE(names.insert(c.name).second) << c.name;
		EXPECT_TRUE(indexes.insert(c.indoid).second) << c.name << ": each cache has its own index";
		all.insert(c.reloid);
		all.insert(c.indoid);
		EXPECT_GT(c.nbuckets, 0) << c.name;
		// Holds for powers of two: 2048 & 2047 is 0, while 96 & 95 leaves 64. Zero would pass as
		// well, which is why the count is first checked to be positive.
		EXPECT_EQ(c.nbuckets & (c.nbuckets - 1), 0) << c.name << " buckets " << c.nbuckets;
		ASSERT_GE(c.nkeys, 1) << c.name;
		ASSERT_LE(c.nkeys, 4) << c.name;
		for (int k = c.nkeys; k < 4; k++)
			EXPECT_EQ(c.key[k], 0) << c.name;

		// Null for a catalog outside the core set. For those the loop checks the range of the key
		// numbers and no more.
		const VqCatalogDescription *cat = vq_core_catalog(c.reloid);

		for (int k = 0; k < c.nkeys; k++)
		{
			const int	attnum = c.key[k];

			// -2 is the system column that holds the row's OID. No other system column is accepted
			// as a key.
			EXPECT_TRUE(attnum == -2 || attnum >= 1) << c.name;
			if (cat == nullptr)
				continue;
			// The OID has no entry among the described columns, so what can be checked is that the
			// catalog has OIDs.
			if (attnum == -2)
			{
				EXPECT_TRUE(cat->relhasoids) << c.name << ": the OID key of a catalog without OIDs";
				continue;
			}
			// Guards the subscript on the next line.
			ASSERT_LE(attnum, cat->natts) << c.name;
			const Oid	type = cat->attrs[attnum - 1].atttypid;
			const std::set<Oid> key_types = {type_oid::bool_, type_oid::char_, type_oid::name,
											 type_oid::int2, type_oid::int2vector, type_oid::int4,
											 type_oid::text, type_oid::oid, type_oid::oidvector,
											 type_oid::regproc};

			EXPECT_TRUE(key_types.count(type)) << c.name << " key " << attnum;
		}
	}
	/* 37 catalogs and 62 indexes, no identifier shared between them */
	EXPECT_EQ(all.size(), 99u);
	// Pins two identifiers by value, so that an entry inserted or removed before them is noticed.
	EXPECT_EQ(RelationByNameSchema, 44);
	EXPECT_EQ(RelationByOid, 45);
}

TEST_F(CoreCatalogsTest, SpotCachesMatchTheirDescriptions)
{
	struct Case
	{
		// Unused places in key are zero-initialized when a row lists fewer than four, which is
		// what the cache table holds there too.
		CatalogCacheId id;
		const char *name;
		Oid			reloid;
		int			nkeys;
		int			key[4];
		int			nbuckets;
	};
	// The order of the keys is part of the check, as a lookup passes its values in that order.
	// RoleMembershipByMember, for instance, takes the member before the role. DefaultConversion
	// fills all four places, with the OID last.
	const Case	cases[] = {
		{AggregateByFunction, "AggregateByFunction", relation_oid::vq_aggregate, 1,
		 {Anum_vq_aggregate_aggfnoid}, 32},
		{OperatorFamilyMemberByOperator, "OperatorFamilyMemberByOperator", relation_oid::vq_amop, 3,
		 {Anum_vq_amop_amopopr, Anum_vq_amop_amoppurpose, Anum_vq_amop_amopfamily}, 64},
		{OperatorFamilyMemberByStrategy, "OperatorFamilyMemberByStrategy", relation_oid::vq_amop, 4,
		 {Anum_vq_amop_amopfamily, Anum_vq_amop_amoplefttype, Anum_vq_amop_amoprighttype, Anum_vq_amop_amopstrategy},
		 64},
		{AttributeByNumber, "AttributeByNumber", relation_oid::vq_attribute, 2,
		 {Anum_vq_attribute_attrelid, Anum_vq_attribute_attnum}, 2048},
		{RoleMembershipByMember, "RoleMembershipByMember", relation_oid::vq_auth_members, 2,
		 {Anum_vq_auth_members_member, Anum_vq_auth_members_roleid}, 128},
		{DefaultConversion, "DefaultConversion", relation_oid::vq_conversion, 4,
		 {Anum_vq_conversion_connamespace, Anum_vq_conversion_conforencoding, Anum_vq_conversion_contoencoding, -2},
		 128},
		{DatabaseByOid, "DatabaseByOid", relation_oid::vq_database, 1, {-2}, 4},
		{FunctionByNameArgsSchema, "FunctionByNameArgsSchema", relation_oid::vq_proc, 3,
		 {Anum_vq_proc_proname, Anum_vq_proc_proargtypes, Anum_vq_proc_pronamespace}, 2048},
		{RelationByNameSchema, "RelationByNameSchema", relation_oid::vq_class, 2,
		 {Anum_vq_class_relname, Anum_vq_class_relnamespace}, 1024},
		{RelationByOid, "RelationByOid", relation_oid::vq_class, 1, {-2}, 1024},
		{RuleByRelationName, "RuleByRelationName", relation_oid::vq_rewrite, 2,
		 {Anum_vq_rewrite_ev_class, Anum_vq_rewrite_rulename}, 1024},
		{TablespaceByOid, "TablespaceByOid", relation_oid::vq_tablespace, 1, {-2}, 16},
		{UserMappingByUserServer, "UserMappingByUserServer", relation_oid::vq_user_mapping, 2,
		 {Anum_vq_user_mapping_umrole, Anum_vq_user_mapping_umsrv}, 128},
	};

	for (const Case &c : cases)
	{
		const VqCacheDescriptor &d = vq_syscache_table[c.id];

		EXPECT_STREQ(d.name, c.name);
		EXPECT_EQ(d.reloid, c.reloid) << c.name;
		EXPECT_EQ(d.nkeys, c.nkeys) << c.name;
		// Runs over all four places and not just nkeys, so leftovers behind the last key fail too.
		for (int k = 0; k < 4; k++)
			EXPECT_EQ(d.key[k], c.key[k]) << c.name << " key " << k;
		EXPECT_EQ(d.nbuckets, c.nbuckets) << c.name;
	}
	// Identifiers start at 0, so the last of the 62 is 61.
	EXPECT_EQ(UserMappingByUserServer, vq_syscache_count - 1);
}

}							/* namespace */

namespace
{

/*
 * The catalogs the relation cache reads beyond the core ones: described
 * after them (vq_core_catalog does not answer them), with the columns it
 * reads at their generated numbers, and the access method's fixed part
 * where its hand-written record has it.
 */
TEST_F(CoreCatalogsTest, OtherCatalogsAreDescribedAfterTheCoreOnes)
{
	struct Column
	{
		int			attnum;
		const char *name;
		Oid			type;
		int			offset;		/* in the fixed part, -1 past it */
	};
	struct Case
	{
		Oid			relid;
		const char *name;
		int			natts;
		std::vector<Column> columns;
	};
	// The offsets of vq_am come mostly from its C record, while those of the other catalogs are
	// written as numbers. Both are compared with what the alignment rule yields for the
	// description.
	const std::vector<Case> cases = {
		{relation_oid::vq_am, "vq_am", Natts_vq_am,
		 {{Anum_vq_am_amname, "amname", type_oid::name, 0},
		  {Anum_vq_am_amsupport, "amsupport", type_oid::int2, offsetof(FormData_vq_am, amsupport)},
		  {Anum_vq_am_predicateLocks, "predicateLocks", type_oid::bool_, offsetof(FormData_vq_am, predicateLocks)},
		  {Anum_vq_am_aminsert, "aminsert", type_oid::regproc, offsetof(FormData_vq_am, aminsert)},
		  {Anum_vq_am_amcanreturn, "amcanreturn", type_oid::regproc, offsetof(FormData_vq_am, amcanreturn)},
		  {Anum_vq_am_optionsProc, "optionsProc", type_oid::regproc, offsetof(FormData_vq_am, optionsProc)}}},
		{relation_oid::vq_amproc, "vq_amproc", Natts_vq_amproc,
		 {{Anum_vq_amproc_amproclefttype, "amproclefttype", type_oid::oid, 4},
		  {Anum_vq_amproc_amprocnum, "amprocnum", type_oid::int2, 12},
		  {Anum_vq_amproc_amproc, "amproc", type_oid::regproc, 16}}},
		{relation_oid::vq_attrdef, "vq_attrdef", Natts_vq_attrdef,
		 {{Anum_vq_attrdef_adrelid, "adrelid", type_oid::oid, 0},
		  {Anum_vq_attrdef_adnum, "adnum", type_oid::int2, 4},
		  {Anum_vq_attrdef_adbin, "adbin", type_oid::vq_node_tree, -1}}},
		{relation_oid::vq_constraint, "vq_constraint", Natts_vq_constraint,
		 {{Anum_vq_constraint_contype, "contype", type_oid::char_, 68},
		  {Anum_vq_constraint_conrelid, "conrelid", type_oid::oid, 72},
		  {Anum_vq_constraint_conexclop, "conexclop", type_oid::_oid, -1},
		  {Anum_vq_constraint_conbin, "conbin", type_oid::vq_node_tree, -1}}},
		{relation_oid::vq_namespace, "vq_namespace", Natts_vq_namespace,
		 {{Anum_vq_namespace_nspname, "nspname", type_oid::name, 0}}},
		{relation_oid::vq_opclass, "vq_opclass", Natts_vq_opclass,
		 {{Anum_vq_opclass_opcmethod, "opcmethod", type_oid::oid, 0},
		  {Anum_vq_opclass_opcfamily, "opcfamily", type_oid::oid, 76},
		  {Anum_vq_opclass_opcintype, "opcintype", type_oid::oid, 80}}},
		{relation_oid::vq_rewrite, "vq_rewrite", Natts_vq_rewrite,
		 {{Anum_vq_rewrite_ev_class, "ev_class", type_oid::oid, 64},
		  {Anum_vq_rewrite_ev_type, "ev_type", type_oid::char_, 70},
		  {Anum_vq_rewrite_ev_qual, "ev_qual", type_oid::vq_node_tree, -1},
		  {Anum_vq_rewrite_ev_action, "ev_action", type_oid::vq_node_tree, -1}}},
		{relation_oid::vq_trigger, "vq_trigger", Natts_vq_trigger,
		 {{Anum_vq_trigger_tgrelid, "tgrelid", type_oid::oid, 0},
		  {Anum_vq_trigger_tgname, "tgname", type_oid::name, 4},
		  {Anum_vq_trigger_tgtype, "tgtype", type_oid::int2, 72},
		  {Anum_vq_trigger_tgargs, "tgargs", type_oid::bytea, -1}}},
	};

	// Eight core catalogs and the eight listed here make 16. A further description fails this
	// check until it is listed.
	EXPECT_EQ(vq_ncatalog_descriptions, vq_ncore_catalogs + static_cast<int>(cases.size()));
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		// The core lookup must not find these catalogs; the wider vq_catalog_description must.
		EXPECT_EQ(vq_core_catalog(c.relid), nullptr);

		const VqCatalogDescription *cat = vq_catalog_description(c.relid);

		ASSERT_NE(cat, nullptr);
		EXPECT_STREQ(cat->relname, c.name);
		EXPECT_EQ(cat->natts, c.natts);
		EXPECT_TRUE(cat->relhasoids);
		EXPECT_FALSE(cat->relisshared);
		EXPECT_FALSE(cat->nailed);

		int			size;
		std::vector<int> offsets = fixed_offsets(cat, &size);

		for (const Column &col : c.columns)
		{
			SCOPED_TRACE(col.name);
			EXPECT_STREQ(cat->attrs[col.attnum - 1].attname, col.name);
			EXPECT_EQ(cat->attrs[col.attnum - 1].atttypid, col.type);
			EXPECT_EQ(cat->attrs[col.attnum - 1].attrelid, c.relid);
			if (col.offset < 0)
			{
				// With k fixed columns their numbers are 1 to k, so a variable one has a number of
				// at least k + 1.
				EXPECT_GE(col.attnum, static_cast<int>(offsets.size()) + 1) << "past the fixed part";
			}
			else
			{
				// Guards the subscript below, and fails if a column expected in the fixed part
				// lies behind a variable one.
				ASSERT_LT(col.attnum - 1, static_cast<int>(offsets.size()));
				EXPECT_EQ(offsets[col.attnum - 1], col.offset);
			}
		}
		if (c.relid == relation_oid::vq_am)
		{
			// The columns listed for vq_am are a sample. The total size also covers the ones
			// between them, where a missing column would shorten the row.
			EXPECT_EQ(size, static_cast<int>(sizeof(FormData_vq_am)));
		}
	}
}

/*
 * The indexes the relation cache and its start-up read: catalog, keys,
 * uniqueness; every name of a described catalog's index fits a name and
 * is used once.
 */
TEST_F(CoreCatalogsTest, CatalogIndexTableHasTheIndexesTheRelationCacheReads)
{
	struct Case
	{
		Oid			index;
		Oid			relid;
		// Column numbers in index order, with -2 for the OID column.
		std::vector<int16> keys;
		bool		unique;
		// Null means that the exact name is left open and just its presence is checked.
		const char *name;
	};
	// The indexes on indrelid and conrelid are not unique, because one table can have several
	// indexes and several constraints.
	const std::vector<Case> cases = {
		{index_oid::vq_class_oid_index, relation_oid::vq_class, {-2}, true, "vq_class_oid_index"},
		{index_oid::vq_attribute_attrelid_attnum_index, relation_oid::vq_attribute,
		 {Anum_vq_attribute_attrelid, Anum_vq_attribute_attnum}, true, "vq_attribute_attrelid_attnum_index"},
		{index_oid::vq_index_indexrelid_index, relation_oid::vq_index, {Anum_vq_index_indexrelid}, true,
		 "vq_index_indexrelid_index"},
		{index_oid::vq_index_indrelid_index, relation_oid::vq_index, {Anum_vq_index_indrelid}, false,
		 "vq_index_indrelid_index"},
		{index_oid::vq_opclass_oid_index, relation_oid::vq_opclass, {-2}, true, "vq_opclass_oid_index"},
		{index_oid::vq_amproc_2655_index, relation_oid::vq_amproc,
		 {Anum_vq_amproc_amprocfamily, Anum_vq_amproc_amproclefttype, Anum_vq_amproc_amprocrighttype,
		  Anum_vq_amproc_amprocnum},
		 true, "vq_amproc_2655_index"},
		{index_oid::vq_rewrite_ev_class_rulename_index, relation_oid::vq_rewrite,
		 {Anum_vq_rewrite_ev_class, Anum_vq_rewrite_rulename}, true, "vq_rewrite_ev_class_rulename_index"},
		{index_oid::vq_trigger_tgrelid_tgname_index, relation_oid::vq_trigger,
		 {Anum_vq_trigger_tgrelid, Anum_vq_trigger_tgname}, true, "vq_trigger_tgrelid_tgname_index"},
		{index_oid::vq_attrdef_adrelid_adnum_index, relation_oid::vq_attrdef,
		 {Anum_vq_attrdef_adrelid, Anum_vq_attrdef_adnum}, true, "vq_attrdef_adrelid_adnum_index"},
		{index_oid::vq_constraint_conrelid_index, relation_oid::vq_constraint, {Anum_vq_constraint_conrelid},
		 false, "vq_constraint_conrelid_index"},
		{index_oid::vq_database_datname_index, relation_oid::vq_database, {Anum_vq_database_datname}, true,
		 nullptr},
		{index_oid::vq_database_oid_index, relation_oid::vq_database, {-2}, true, nullptr},
		{index_oid::vq_authid_rolname_index, relation_oid::vq_authid, {Anum_vq_authid_rolname}, true,
		 nullptr},
		{index_oid::vq_authid_oid_index, relation_oid::vq_authid, {-2}, true, nullptr},
		{index_oid::vq_auth_members_member_roleid_index, relation_oid::vq_auth_members,
		 {Anum_vq_auth_members_member, Anum_vq_auth_members_roleid}, true, nullptr},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.index);
		const VqCatalogIndex *x = vq_catalog_index(c.index);

		ASSERT_NE(x, nullptr);
		EXPECT_EQ(x->relid, c.relid);
		// Building a vector from the first nkeys entries checks the number of keys and their order
		// in one comparison.
		EXPECT_EQ(std::vector<int16>(x->keys, x->keys + x->nkeys), c.keys);
		EXPECT_EQ(x->unique, c.unique);
		if (c.name != nullptr)
		{
			EXPECT_STREQ(x->name, c.name);
		}
		else
		{
			EXPECT_NE(x->name, nullptr);
		}
	}
	// An OID that belongs to no index in the table gives null.
	EXPECT_EQ(vq_catalog_index(index_oid::vq_class_relname_relnamespace_index + 100000), nullptr);

	std::set<std::string> names;

	for (int i = 0; i < vq_ncatalog_indexes; i++)
	{
		const VqCatalogIndex &x = vq_catalog_indexes[i];

		if (i > 0)
		{
			// Strictly ascending, so the table is sorted by index OID and an OID cannot occur
			// twice.
			EXPECT_GT(x.indexrelid, vq_catalog_indexes[i - 1].indexrelid);
		}
		// An index has a name exactly when its catalog has a description. Entries of undescribed
		// catalogs are therefore skipped before the name is read.
		EXPECT_EQ(x.name != nullptr, vq_catalog_description(x.relid) != nullptr) << x.indexrelid;
		if (x.name == nullptr)
			continue;
		// Strictly less, which leaves room for the terminating NUL in a name field.
		EXPECT_LT(strlen(x.name), static_cast<size_t>(NAMEDATALEN)) << x.name;
		EXPECT_TRUE(names.insert(x.name).second) << x.name;
	}
}

}							/* namespace */
