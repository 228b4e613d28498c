/*
 * test_cluster_test.cpp
 *	  The test cluster writer: every described catalog and its indexes with
 *	  their own class, column and index rows, index entries for every row,
 *	  the access method, operator classes and their procedures, both map
 *	  files, and a test table with an index, a default, a check and a rule.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "access/htup.h"
#include "catalog/vq_am.h"
#include "catalog/vq_class.h"
#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_index.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/relmapper.h"

namespace
{

const char *
row_data(HeapTuple tup)
{
	return reinterpret_cast<const char *>(tup->t_data) + tup->t_data->t_hoff;
}

/* The elements of an int2vector or oidvector column. */
template <typename T>
std::vector<T>
vector_column(HeapTuple tup, TupleDesc desc, int attno)
{
	bool		isnull = true;
	Datum		d = heap_getattr(tup, attno, desc, &isnull);

	if (isnull)
		return {};

	auto	   *arr = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(d));
	const T    *data = reinterpret_cast<const T *>(ARR_DATA_PTR(arr));

	return std::vector<T>(data, data + ARR_DIMS(arr)[0]);
}

std::string
text_column(HeapTuple tup, TupleDesc desc, int attno)
{
	bool		isnull = true;
	Datum		d = heap_getattr(tup, attno, desc, &isnull);

	return isnull ? std::string("(null)") : std::string(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(d))));
}

/* Class rows by relation OID. */
std::map<Oid, FormData_vq_class>
class_rows()
{
	std::map<Oid, FormData_vq_class> rows;

	vq_test_scan_catalog(relation_oid::vq_class, [&](HeapTuple tup, TupleDesc) {
		EXPECT_TRUE(rows.emplace(HeapTupleGetOid(tup), *reinterpret_cast<const FormData_vq_class *>(row_data(tup))).second)
			<< "two rows for " << HeapTupleGetOid(tup);
	});
	return rows;
}

/* Column rows by relation OID, in column-number order. */
std::map<Oid, std::map<int, AttributeRecord>>
column_rows()
{
	std::map<Oid, std::map<int, AttributeRecord>> rows;

	vq_test_scan_catalog(relation_oid::vq_attribute, [&](HeapTuple tup, TupleDesc) {
		const auto *col = reinterpret_cast<const AttributeRecord *>(row_data(tup));

		EXPECT_TRUE(rows[col->attrelid].emplace(col->attnum, *col).second)
			<< "two rows for column " << col->attnum << " of " << col->attrelid;
	});
	return rows;
}

class TestClusterTest : public VqClusterSessionTest
{
};

/*
 * Every described catalog and each of its indexes has one class row whose
 * column count matches its column rows, and a catalog's column rows are
 * its built-in description.
 */
TEST_F(TestClusterTest, EveryCatalogAndIndexHasItsOwnRows)
{
	begin();
	auto		classes = class_rows();
	auto		columns = column_rows();

	std::set<Oid> expected;

	for (int i = 0; i < vq_ncatalog_descriptions; i++)
	{
		const VqCatalogDescription &cat = vq_core_catalogs[i];

		expected.insert(cat.relid);
		SCOPED_TRACE(cat.relname);
		ASSERT_EQ(classes.count(cat.relid), 1u);

		const FormData_vq_class &cls = classes[cat.relid];

		EXPECT_STREQ(NameStr(cls.relname), cat.relname);
		EXPECT_EQ(cls.relkind, RELKIND_RELATION);
		EXPECT_EQ(cls.relnatts, cat.natts);
		EXPECT_EQ(cls.relhasoids, cat.relhasoids);
		EXPECT_EQ(cls.relisshared, cat.relisshared);
		EXPECT_EQ(cls.reltype, cat.reltype);
		EXPECT_NE(cls.relowner, InvalidOid);
		ASSERT_EQ(columns[cat.relid].size(), static_cast<size_t>(cat.natts));
		for (int a = 1; a <= cat.natts; a++)
		{
			const AttributeRecord &got = columns[cat.relid][a];
			const AttributeRecord &want = cat.attrs[a - 1];

			EXPECT_STREQ(got.attname, want.attname);
			EXPECT_EQ(got.atttypid, want.atttypid);
			EXPECT_EQ(got.attlen, want.attlen);
			EXPECT_EQ(got.attalign, want.attalign);
			EXPECT_EQ(got.attnotnull, want.attnotnull);
		}
	}
	for (int i = 0; i < vq_ncatalog_indexes; i++)
	{
		const VqCatalogIndex &x = vq_catalog_indexes[i];

		if (vq_catalog_description(x.relid) == nullptr)
		{
			EXPECT_EQ(classes.count(x.indexrelid), 0u) << x.indexrelid;
			continue;
		}
		expected.insert(x.indexrelid);
		SCOPED_TRACE(x.name);
		ASSERT_EQ(classes.count(x.indexrelid), 1u);
		EXPECT_STREQ(NameStr(classes[x.indexrelid].relname), x.name);
		EXPECT_EQ(classes[x.indexrelid].relkind, RELKIND_INDEX);
		EXPECT_EQ(classes[x.indexrelid].relam, kVqBtreeAm);
		EXPECT_EQ(classes[x.indexrelid].relnatts, x.nkeys);
		EXPECT_EQ(columns[x.indexrelid].size(), static_cast<size_t>(x.nkeys));
	}
	std::set<Oid> got;

	for (auto &[oid, cls] : classes)
		got.insert(oid);
	EXPECT_EQ(got, expected);
	commit();
}

/* Where each relation's file is: in its row, or (mapped) in the map files read back from disk. */
TEST_F(TestClusterTest, MappedRelationsAreInTheMapFilesTheOthersInTheirRows)
{
	struct Case
	{
		Oid			relid;
		bool		shared;
		bool		mapped;
	};
	const Case	cases[] = {
		{relation_oid::vq_class, false, true},	{2662, false, true},	{2659, false, true},
		{relation_oid::vq_type, false, true},	{relation_oid::vq_proc, false, true},
		{relation_oid::vq_database, true, true}, {2671, true, true},	{2677, true, true},
		{2695, true, true},						{relation_oid::vq_index, false, false},
		{2679, false, false},					{2678, false, false},	{relation_oid::vq_opclass, false, false},
		{2655, false, false},					{2701, false, false},
	};

	for (const char *path : {"global/vq_filenode.map", "base/16384/vq_filenode.map"})
	{
		struct stat st;

		ASSERT_EQ(stat(path, &st), 0) << path;
		EXPECT_EQ(st.st_size, 512) << path;
	}
	RelationMapInitialize();
	RelationMapInitializePhase2();
	RelationMapInitializePhase3();
	begin();
	auto		classes = class_rows();

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.relid);
		ASSERT_EQ(classes.count(c.relid), 1u);
		EXPECT_EQ(classes[c.relid].relisshared, c.shared);
		EXPECT_EQ(classes[c.relid].reltablespace, c.shared ? tablespace_oid::vq_global : InvalidOid);
		EXPECT_EQ(classes[c.relid].relfilenode, c.mapped ? InvalidOid : c.relid);
		EXPECT_EQ(RelationMapOidToFilenode(c.relid, c.shared), c.mapped ? c.relid : InvalidOid);
		EXPECT_EQ(RelationMapOidToFilenode(c.relid, !c.shared), InvalidOid) << "in the other map";

		std::string file = (c.shared ? std::string("global/") : std::string("base/16384/")) + std::to_string(c.relid);
		struct stat st;

		EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
	}
	commit();
}

/* Index rows: table, keys, operator classes and flags, for the indexes the caches and the relation cache read. */
TEST_F(TestClusterTest, IndexRowsNameTheirKeysAndOperatorClasses)
{
	struct Case
	{
		Oid			index;
		Oid			table;
		std::vector<int16> keys;
		std::vector<Oid> classes;
		bool		unique;
	};
	const std::vector<Case> cases = {
		{2662, relation_oid::vq_class, {ObjectIdAttributeNumber}, {kVqOidBtreeOpclass}, true},
		{2659, relation_oid::vq_attribute, {1, 6}, {kVqOidBtreeOpclass, kVqInt2BtreeOpclass}, true},
		{2678, relation_oid::vq_index, {2}, {kVqOidBtreeOpclass}, false},
		{2665, relation_oid::vq_constraint, {7}, {kVqOidBtreeOpclass}, false},
		{2656, relation_oid::vq_attrdef, {1, 2}, {kVqOidBtreeOpclass, kVqInt2BtreeOpclass}, true},
		{2693, relation_oid::vq_rewrite, {2, 1}, {kVqOidBtreeOpclass, vq_test_btree_opclass(type_oid::name)}, true},
		{2655, relation_oid::vq_amproc, {1, 2, 3, 4},
		 {kVqOidBtreeOpclass, kVqOidBtreeOpclass, kVqOidBtreeOpclass, kVqInt2BtreeOpclass}, true},
	};
	std::map<Oid, int> seen;

	begin();
	vq_test_scan_catalog(relation_oid::vq_index, [&](HeapTuple tup, TupleDesc desc) {
		const auto *row = reinterpret_cast<const FormData_vq_index *>(row_data(tup));

		seen[row->indexrelid]++;
		EXPECT_TRUE(row->indisvalid && row->indisready && row->indislive && row->indimmediate) << row->indexrelid;
		for (const Case &c : cases)
		{
			if (c.index != row->indexrelid)
				continue;
			SCOPED_TRACE(c.index);
			EXPECT_EQ(row->indrelid, c.table);
			EXPECT_EQ(row->indnatts, static_cast<int16>(c.keys.size()));
			EXPECT_EQ(row->indisunique, c.unique);
			EXPECT_EQ(vector_column<int16>(tup, desc, 13), c.keys);
			EXPECT_EQ(vector_column<Oid>(tup, desc, 15), c.classes);
			EXPECT_EQ(vector_column<int16>(tup, desc, 16), std::vector<int16>(c.keys.size(), 0));
			EXPECT_TRUE(heap_attisnull(tup, 17) && heap_attisnull(tup, 18)) << "no expressions, no predicate";
		}
	});
	for (const Case &c : cases)
		EXPECT_EQ(seen[c.index], 1) << c.index;
	commit();
}

/*
 * The B-tree's row with its two support procedures, each operator class
 * with its family and input type where the index support code reads them,
 * and per family the comparison procedure and, where the type has one, the
 * sort support procedure.
 */
TEST_F(TestClusterTest, AccessMethodOperatorClassesAndProcedures)
{
	begin();
	int			amRows = 0;

	vq_test_scan_catalog(relation_oid::vq_am, [&](HeapTuple tup, TupleDesc) {
		const auto *am = reinterpret_cast<const FormData_vq_am *>(row_data(tup));

		amRows++;
		EXPECT_EQ(HeapTupleGetOid(tup), kVqBtreeAm);
		EXPECT_STREQ(NameStr(am->amname), "btree");
		EXPECT_EQ(am->amsupport, 2);
		EXPECT_EQ(am->aminsert, fn_oid::btinsert);
		EXPECT_EQ(am->optionsProc, fn_oid::btoptions);
	});
	EXPECT_EQ(amRows, 1);

	struct Case
	{
		Oid			opclass;
		Oid			type;
		Oid			proc;
		Oid			sortProc;	/* 0: none */
	};
	const Case	cases[] = {
		{kVqOidBtreeOpclass, type_oid::oid, fn_oid::btoidcmp, fn_oid::btoidsortsupport},
		{kVqInt2BtreeOpclass, type_oid::int2, fn_oid::btint2cmp, fn_oid::btint2sortsupport},
		{kVqInt4BtreeOpclass, type_oid::int4, fn_oid::btint4cmp, fn_oid::btint4sortsupport},
		{vq_test_btree_opclass(type_oid::name), type_oid::name, fn_oid::btnamecmp, fn_oid::btnamesortsupport},
		{vq_test_btree_opclass(type_oid::char_), type_oid::char_, fn_oid::btcharcmp, InvalidOid},
	};
	std::map<Oid, std::pair<Oid, Oid>> classes;	/* class -> (family, input type) */
	std::map<Oid, std::vector<std::pair<int16, Oid>>> procs;	/* family -> (number, procedure) */

	vq_test_scan_catalog(relation_oid::vq_opclass, [&](HeapTuple tup, TupleDesc) {
		const char *row = row_data(tup);
		Oid			method,
					family,
					input;

		memcpy(&method, row, sizeof(Oid));
		memcpy(&family, row + 76, sizeof(Oid));
		memcpy(&input, row + 80, sizeof(Oid));
		EXPECT_EQ(method, kVqBtreeAm);
		classes[HeapTupleGetOid(tup)] = {family, input};
	});
	vq_test_scan_catalog(relation_oid::vq_amproc, [&](HeapTuple tup, TupleDesc desc) {
		bool		isnull;
		Oid			family = DatumGetObjectId(heap_getattr(tup, 1, desc, &isnull));
		Oid			left = DatumGetObjectId(heap_getattr(tup, 2, desc, &isnull));
		Oid			right = DatumGetObjectId(heap_getattr(tup, 3, desc, &isnull));

		EXPECT_EQ(left, right);
		procs[family].emplace_back(DatumGetInt16(heap_getattr(tup, 4, desc, &isnull)),
								   DatumGetObjectId(heap_getattr(tup, 5, desc, &isnull)));
	});
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.opclass);
		ASSERT_EQ(classes.count(c.opclass), 1u);
		EXPECT_EQ(classes[c.opclass].second, c.type);
		EXPECT_EQ(classes[c.opclass].first, vq_test_btree_opfamily(c.opclass));
		EXPECT_NE(classes[c.opclass].first, c.opclass) << "a family of its own";

		std::vector<std::pair<int16, Oid>> want{{1, c.proc}};

		if (c.sortProc != InvalidOid)
			want.emplace_back(2, c.sortProc);
		std::sort(procs[classes[c.opclass].first].begin(), procs[classes[c.opclass].first].end());
		EXPECT_EQ(procs[classes[c.opclass].first], want);
	}
	commit();
}

/* Each catalog index is a sound B-tree with exactly one entry per row of its catalog. */
TEST_F(TestClusterTest, CatalogIndexesHoldEveryRowOnce)
{
	begin();
	std::vector<std::string> problems = vq_test_check_catalog_indexes();

	EXPECT_TRUE(problems.empty()) << problems.front();
	commit();
}

/*
 * A table added by a test: its class and column rows, its default, check
 * and rule rows, and its index's rows, all in the catalogs and their
 * indexes after the commit.
 */
TEST_F(TestClusterTest, AddedTableAndIndexHaveCatalogRows)
{
	constexpr Oid kTable = 16400;
	constexpr Oid kIndex = 16401;

	begin();
	vq_test_catalog_add_table({.relid = kTable, .name = "orders",
							   .columns = {{"id", type_oid::int4, true, nullptr},
										   {"note", type_oid::text, false, "{CONST :consttype 25}"}},
							   .checks = {{"orders_id_check", "{OPEXPR :opno 521}"}},
							   .rules = {{.oid = 16410, .name = "_RETURN"}}});
	vq_test_catalog_add_index({.relid = kIndex, .name = "orders_id", .table = kTable, .keys = {1}, .unique = true});
	commit();

	begin();
	auto		classes = class_rows();
	auto		columns = column_rows();

	ASSERT_EQ(classes.count(kTable), 1u);
	EXPECT_STREQ(NameStr(classes[kTable].relname), "orders");
	EXPECT_EQ(classes[kTable].relnatts, 2);
	EXPECT_EQ(classes[kTable].relchecks, 1);
	EXPECT_TRUE(classes[kTable].relhasrules);
	EXPECT_EQ(classes[kTable].relfilenode, kTable);
	EXPECT_EQ(classes[kTable].relnamespace, namespace_oid::public_);
	ASSERT_EQ(columns[kTable].size(), 2u);
	EXPECT_STREQ(columns[kTable][1].attname, "id");
	EXPECT_TRUE(columns[kTable][1].attnotnull);
	EXPECT_FALSE(columns[kTable][1].atthasdef);
	EXPECT_EQ(columns[kTable][2].atttypid, type_oid::text);
	EXPECT_TRUE(columns[kTable][2].atthasdef);
	ASSERT_EQ(classes.count(kIndex), 1u);
	EXPECT_EQ(classes[kIndex].relam, kVqBtreeAm);
	EXPECT_STREQ(columns[kIndex][1].attname, "id");

	std::vector<std::string> defaults;

	vq_test_scan_catalog(relation_oid::vq_attrdef, [&](HeapTuple tup, TupleDesc desc) {
		bool		isnull;

		if (DatumGetObjectId(heap_getattr(tup, 1, desc, &isnull)) == kTable)
			defaults.push_back(std::to_string(DatumGetInt16(heap_getattr(tup, 2, desc, &isnull))) + " " +
							   text_column(tup, desc, 3));
	});
	EXPECT_EQ(defaults, std::vector<std::string>{"2 {CONST :consttype 25}"});

	std::vector<std::string> checks;

	vq_test_scan_catalog(relation_oid::vq_constraint, [&](HeapTuple tup, TupleDesc desc) {
		bool		isnull;

		if (DatumGetObjectId(heap_getattr(tup, 7, desc, &isnull)) == kTable)
			checks.push_back(std::string(reinterpret_cast<const char *>(DatumGetPointer(heap_getattr(tup, 1, desc, &isnull)))) + " " +
							 DatumGetChar(heap_getattr(tup, 3, desc, &isnull)) + " " + text_column(tup, desc, 23));
	});
	EXPECT_EQ(checks, std::vector<std::string>{"orders_id_check c {OPEXPR :opno 521}"});

	std::vector<std::string> rules;

	vq_test_scan_catalog(relation_oid::vq_rewrite, [&](HeapTuple tup, TupleDesc desc) {
		bool		isnull;

		if (DatumGetObjectId(heap_getattr(tup, 2, desc, &isnull)) == kTable)
			rules.push_back(std::to_string(HeapTupleGetOid(tup)) + " " +
							reinterpret_cast<const char *>(DatumGetPointer(heap_getattr(tup, 1, desc, &isnull))) + " " +
							DatumGetChar(heap_getattr(tup, 4, desc, &isnull)));
	});
	EXPECT_EQ(rules, std::vector<std::string>{"16410 _RETURN 1"});

	int			indexRows = 0;

	vq_test_scan_catalog(relation_oid::vq_index, [&](HeapTuple tup, TupleDesc desc) {
		const auto *row = reinterpret_cast<const FormData_vq_index *>(row_data(tup));

		if (row->indexrelid != kIndex)
			return;
		indexRows++;
		EXPECT_EQ(row->indrelid, kTable);
		EXPECT_TRUE(row->indisunique);
		EXPECT_EQ(vector_column<int16>(tup, desc, 13), std::vector<int16>{1});
		EXPECT_EQ(vector_column<Oid>(tup, desc, 15), std::vector<Oid>{kVqInt4BtreeOpclass});
	});
	EXPECT_EQ(indexRows, 1);

	std::vector<std::string> problems = vq_test_check_catalog_indexes();

	EXPECT_TRUE(problems.empty()) << problems.front();

	struct stat st;

	EXPECT_EQ(stat("base/16384/16400", &st), 0);
	EXPECT_EQ(stat("base/16384/16401", &st), 0);
	commit();
}

}							/* namespace */

namespace
{

/*
 * Indexes with an expression key and a predicate, and with exclusion
 * operators: their text in the index row, the expression column's type,
 * and the exclusion constraint's row naming the index.
 */
TEST_F(TestClusterTest, ExpressionPredicateAndExclusionIndexes)
{
	constexpr Oid kTable = 16420;
	constexpr Oid kExprIndex = 16421;
	constexpr Oid kExclIndex = 16422;
	constexpr Oid kExclOp = 521;

	begin();
	vq_test_catalog_add_table({.relid = kTable, .name = "spans",
							   .columns = {{"lo", type_oid::int4}, {"hi", type_oid::int4}}});
	vq_test_catalog_add_index({.relid = kExprIndex, .name = "spans_expr", .table = kTable, .keys = {2, 0},
							   .exprs = "({OPEXPR :opno 551})", .expr_types = {type_oid::int4},
							   .pred = "{OPEXPR :opno 525}"});
	vq_test_catalog_add_index({.relid = kExclIndex, .name = "spans_excl", .table = kTable, .keys = {1},
							   .exclusion_ops = {kExclOp}});
	commit();

	struct Case
	{
		Oid			index;
		std::vector<int16> keys;
		bool		exclusion;
		std::string exprs;
		std::string pred;
	};
	const Case	cases[] = {
		{kExprIndex, {2, 0}, false, "({OPEXPR :opno 551})", "{OPEXPR :opno 525}"},
		{kExclIndex, {1}, true, "(null)", "(null)"},
	};
	std::map<Oid, int> seen;

	begin();
	vq_test_scan_catalog(relation_oid::vq_index, [&](HeapTuple tup, TupleDesc desc) {
		const auto *row = reinterpret_cast<const FormData_vq_index *>(row_data(tup));

		for (const Case &c : cases)
		{
			if (c.index != row->indexrelid)
				continue;
			SCOPED_TRACE(c.index);
			seen[c.index]++;
			EXPECT_EQ(vector_column<int16>(tup, desc, 13), c.keys);
			EXPECT_EQ(row->indisexclusion, c.exclusion);
			EXPECT_EQ(vector_column<Oid>(tup, desc, 15), std::vector<Oid>(c.keys.size(), kVqInt4BtreeOpclass));
			EXPECT_EQ(text_column(tup, desc, 17), c.exprs);
			EXPECT_EQ(text_column(tup, desc, 18), c.pred);
		}
	});
	for (const Case &c : cases)
		EXPECT_EQ(seen[c.index], 1) << c.index;

	auto		columns = column_rows();

	EXPECT_STREQ(columns[kExprIndex][1].attname, "hi");
	EXPECT_STREQ(columns[kExprIndex][2].attname, "expr");
	EXPECT_EQ(columns[kExprIndex][2].atttypid, type_oid::int4);

	int			exclusionRows = 0;

	vq_test_scan_catalog(relation_oid::vq_constraint, [&](HeapTuple tup, TupleDesc desc) {
		bool		isnull;

		if (DatumGetObjectId(heap_getattr(tup, 7, desc, &isnull)) != kTable)
			return;
		exclusionRows++;
		EXPECT_EQ(DatumGetChar(heap_getattr(tup, 3, desc, &isnull)), 'x');
		EXPECT_EQ(DatumGetObjectId(heap_getattr(tup, 9, desc, &isnull)), kExclIndex);
		EXPECT_EQ(vector_column<Oid>(tup, desc, 22), std::vector<Oid>{kExclOp});
		EXPECT_EQ(vector_column<int16>(tup, desc, 17), std::vector<int16>{1});
		EXPECT_TRUE(heap_attisnull(tup, 23)) << "no check expression";
	});
	EXPECT_EQ(exclusionRows, 1);
	EXPECT_TRUE(vq_test_check_catalog_indexes().empty());
	commit();
}

}							/* namespace */

namespace
{

/*
 * A column added to a committed table: one visible class row with the new
 * count, the new column row and its default, and every stored version of
 * the class row reachable from the catalog's indexes.
 */
TEST_F(TestClusterTest, AddedColumnUpdatesTheClassRow)
{
	constexpr Oid kTable = 16430;

	begin();
	vq_test_catalog_add_table({.relid = kTable, .name = "grows", .columns = {{"a", type_oid::int4}}});
	commit();
	begin();
	vq_test_catalog_add_column(kTable, {"b", type_oid::int2, true, "{CONST :consttype 21}"});
	commit();

	begin();
	int			visible = 0;

	vq_test_scan_catalog(relation_oid::vq_class, [&](HeapTuple tup, TupleDesc) {
		if (HeapTupleGetOid(tup) != kTable)
			return;
		visible++;
		EXPECT_EQ(reinterpret_cast<const FormData_vq_class *>(row_data(tup))->relnatts, 2);
	});
	EXPECT_EQ(visible, 1);

	auto		columns = column_rows();

	ASSERT_EQ(columns[kTable].size(), 2u);
	EXPECT_STREQ(columns[kTable][2].attname, "b");
	EXPECT_EQ(columns[kTable][2].atttypid, type_oid::int2);
	EXPECT_EQ(columns[kTable][2].attnum, 2);
	EXPECT_TRUE(columns[kTable][2].attnotnull);
	EXPECT_TRUE(columns[kTable][2].atthasdef);

	std::vector<int16> defaults;

	vq_test_scan_catalog(relation_oid::vq_attrdef, [&](HeapTuple tup, TupleDesc desc) {
		bool		isnull;

		if (DatumGetObjectId(heap_getattr(tup, 1, desc, &isnull)) == kTable)
			defaults.push_back(DatumGetInt16(heap_getattr(tup, 2, desc, &isnull)));
	});
	EXPECT_EQ(defaults, std::vector<int16>{2});

	std::vector<std::string> problems = vq_test_check_catalog_indexes();

	EXPECT_TRUE(problems.empty()) << problems.front();
	commit();
}

}							/* namespace */

namespace
{

/* Removing a test table deletes every row that describes it and no other. */
TEST_F(TestClusterTest, RemovedTableLeavesNoRows)
{
	constexpr Oid kGone = 16440;
	constexpr Oid kKept = 16441;

	begin();
	for (Oid relid : {kGone, kKept})
		vq_test_catalog_add_table({.relid = relid, .name = "t" + std::to_string(relid),
								   .columns = {{"a", type_oid::int4, false, "{CONST :consttype 23}"}},
								   .checks = {{"a_check", "{OPEXPR :opno 521}"}},
								   .rules = {{.oid = relid + 100, .name = "r"}}});
	commit();
	begin();
	vq_test_catalog_remove_relation(kGone);
	commit();

	struct Case
	{
		Oid			catalog;
		int			attno;
	};
	const Case	cases[] = {
		{relation_oid::vq_class, ObjectIdAttributeNumber},
		{relation_oid::vq_attribute, 1},
		{relation_oid::vq_attrdef, 1},
		{relation_oid::vq_constraint, 7},
		{relation_oid::vq_rewrite, 2},
	};

	begin();
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.catalog);
		std::map<Oid, int> rows;

		vq_test_scan_catalog(c.catalog, [&](HeapTuple tup, TupleDesc desc) {
			bool		isnull = true;

			rows[c.attno == ObjectIdAttributeNumber ? HeapTupleGetOid(tup)
													 : DatumGetObjectId(heap_getattr(tup, c.attno, desc, &isnull))]++;
		});
		EXPECT_EQ(rows[kGone], 0);
		EXPECT_EQ(rows[kKept], 1);
	}

	std::vector<std::string> problems = vq_test_check_catalog_indexes();

	EXPECT_TRUE(problems.empty()) << problems.front();
	commit();
}

}							/* namespace */

namespace
{

/*
 * Requests the writer cannot carry out are errors that leave the process
 * able to write the next table (the writer's storage handles are closed on
 * the way out).
 */
TEST_F(TestClusterTest, BadRequestsAreErrorsAndTheNextWriteWorks)
{
	constexpr Oid kTable = 16450;

	begin();
	vq_test_catalog_add_table({.relid = kTable, .name = "flags",
							   .columns = {{"a", type_oid::int4}, {"b", type_oid::bool_}}});
	commit();

	struct Case
	{
		const char *desc;
		std::function<void()> request;
		const char *message;
	};
	const Case	cases[] = {
		{"index of a missing table", [] { vq_test_catalog_add_index({.relid = 16451, .name = "i", .table = 16499, .keys = {1}}); },
		 "the test cluster has no relation 16499"},
		{"key type without a class", [] { vq_test_catalog_add_index({.relid = 16452, .name = "i", .table = kTable, .keys = {2}}); },
		 "the test cluster has no B-tree operator class for type 16"},
		{"expression without a type",
		 [] { vq_test_catalog_add_index({.relid = 16453, .name = "e", .table = kTable, .keys = {0}, .exprs = "({CONST})"}); },
		 "expression key 1 of index \"e\" has no type"},
		{"exclusion operators short of the keys",
		 [] {
			 vq_test_catalog_add_index({.relid = 16454, .name = "x", .table = kTable, .keys = {1, 1},
										.exclusion_ops = {521}});
		 },
		 "index \"x\" needs one exclusion operator per key"},
		{"key beyond the columns", [] { vq_test_catalog_add_index({.relid = 16456, .name = "k", .table = kTable, .keys = {3}}); },
		 "table 16450 has no column 3 to key index \"k\""},
		{"OID key of a table without OIDs",
		 [] { vq_test_catalog_add_index({.relid = 16457, .name = "o", .table = kTable, .keys = {-2}}); },
		 "table 16450 has no column -2 to key index \"o\""},
		{"removal of a missing relation", [] { vq_test_catalog_remove_relation(16498); },
		 "the test cluster has no relation 16498"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		begin();
		CaughtError e = catch_error(c.request);

		EXPECT_TRUE(e.raised);
		EXPECT_EQ(e.message, c.message);
		abort();
	}

	begin();
	vq_test_catalog_add_index({.relid = 16455, .name = "flags_a", .table = kTable, .keys = {1}});
	commit();
	begin();
	std::vector<std::string> problems = vq_test_check_catalog_indexes();

	EXPECT_TRUE(problems.empty()) << problems.front();

	int			indexRows = 0;

	vq_test_scan_catalog(relation_oid::vq_index, [&](HeapTuple tup, TupleDesc) {
		indexRows += reinterpret_cast<const FormData_vq_index *>(row_data(tup))->indrelid == kTable;
	});
	EXPECT_EQ(indexRows, 1) << "only the good index";
	commit();
}

}							/* namespace */
