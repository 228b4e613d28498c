/*
 * test_cluster_test.cpp
 *	  The tests' tables, indexes and rows on a copy of the run's cluster:
 *	  the catalog indexes hold every row once, and a test table with an
 *	  index, a default, a check and a rule has the rows it asked for.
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
#include "catalog/vq_attrdef.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_class.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_index.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_rewrite.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/relmapper.h"

namespace
{

/* Node texts of expressions for defaults and checks: null constants of the types. */
constexpr const char *kNullText = "{CONST :consttype 25 :consttypmod -1 :constcollid 100 :constlen -1 :constbyval false :constisnull true :location -1 :constvalue <>}";
// The length and by-value flag in each text belong to its type: 1 byte for type 16, 2 for 21, 4
// for 23, and -1, not by value, for the variable-length 25. A constant for another type needs all
// of these changed together.
constexpr const char *kNullBool = "{CONST :consttype 16 :consttypmod -1 :constcollid 0 :constlen 1 :constbyval true :constisnull true :location -1 :constvalue <>}";
constexpr const char *kNullInt2 = "{CONST :consttype 21 :consttypmod -1 :constcollid 0 :constlen 2 :constbyval true :constisnull true :location -1 :constvalue <>}";
constexpr const char *kNullInt4 = "{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true :constisnull true :location -1 :constvalue <>}";

// The columns start t_hoff bytes into the tuple, past the header and any null bitmap. Casting the
// result to a catalog struct works only for the leading fixed-width columns; nullable or
// variable-length ones go through heap_getattr. The pointer reaches into the tuple, so a caller
// that keeps a row has to copy it.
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

	// A null column gives an empty vector, so a comparison with a non-empty expected list fails
	// instead of following a null datum.
	if (isnull)
		return {};

	// Both vector types are one-dimensional arrays, so the first dimension is the element count:
	// keys {2, 0} give 2. T has to match the stored element width, int16 for int2vector and Oid
	// for oidvector, since the data is read through a plain cast.
	auto	   *arr = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(d));
	const T    *data = reinterpret_cast<const T *>(ARR_DATA_PTR(arr));

	// The elements are copied, so the result does not depend on the tuple after the scan moves on.
	return std::vector<T>(data, data + ARR_DIMS(arr)[0]);
}

// A null column becomes the marker "(null)", so a table of expected strings can also say that a
// column must be null.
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
		// emplace keeps the first row and returns false for a second one with the same OID, so a
		// duplicate visible row is reported here and not lost in the map. The struct is copied by
		// value, because the tuple belongs to the scan.
		EXPECT_TRUE(rows.emplace(HeapTupleGetOid(tup), *reinterpret_cast<const FormData_vq_class *>(row_data(tup))).second)
			<< "two rows for " << HeapTupleGetOid(tup);
	});
	return rows;
}

/* Column rows by relation OID, in column-number order. */
std::map<Oid, std::map<int, AttributeRecord>>
column_rows()
{
	// The inner map sorts by column number, which puts the negative system columns ahead of column
	// 1. The tests use this to cut them off with lower_bound(1).
	std::map<Oid, std::map<int, AttributeRecord>> rows;

	vq_test_scan_catalog(relation_oid::vq_attribute, [&](HeapTuple tup, TupleDesc) {
		const auto *col = reinterpret_cast<const AttributeRecord *>(row_data(tup));

		EXPECT_TRUE(rows[col->attrelid].emplace(col->attnum, *col).second)
			<< "two rows for column " << col->attnum << " of " << col->attrelid;
	});
	return rows;
}

// The fixture keeps no state of its own. Each test that writes picks OIDs the other tests do not
// use and opens and closes its transactions itself.
class TestClusterTest : public VqClusterSessionTest
{
};

/* Each catalog index is a sound B-tree with exactly one entry per row of its catalog. */
TEST_F(TestClusterTest, CatalogIndexesHoldEveryRowOnce)
{
	begin();
	std::vector<std::string> problems = vq_test_check_catalog_indexes();

	// The streamed message is evaluated only when the expectation fails, so front() is not called
	// on an empty vector.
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
	// The two columns are opposites: id is not null and has no default, note is nullable and has
	// one. A flag written to the wrong column therefore shows up below.
	vq_test_catalog_add_table({.relid = kTable, .name = "orders",
							   .columns = {{"id", type_oid::int4, true, nullptr},
										   {"note", type_oid::text, false, kNullText}},
							   .checks = {{"orders_id_check", kNullBool}},
							   .rules = {{.oid = 16410, .name = "_RETURN"}}});
	// Keys are column numbers counted from 1, so {1} indexes id.
	vq_test_catalog_add_index({.relid = kIndex, .name = "orders_id", .table = kTable, .keys = {1}, .unique = true});
	commit();

	// The rows are read in a second transaction, so the checks see the committed state.
	begin();
	auto		classes = class_rows();
	auto		columns = column_rows();

	// operator[] would add a zeroed row for a missing key, so presence is asserted before the
	// fields are looked at.
	ASSERT_EQ(classes.count(kTable), 1u);
	EXPECT_STREQ(NameStr(classes[kTable].relname), "orders");
	EXPECT_EQ(classes[kTable].relnatts, 2);
	EXPECT_EQ(classes[kTable].relchecks, 1);
	EXPECT_TRUE(classes[kTable].relhasrules);
	// The storage file is named by relfilenode; the stat calls at the end rely on it being equal
	// to the OID.
	EXPECT_EQ(classes[kTable].relfilenode, kTable);
	EXPECT_EQ(classes[kTable].relnamespace, namespace_oid::public_);
	/* The system columns' rows, numbered below zero, come with the table. */
	columns[kTable].erase(columns[kTable].begin(), columns[kTable].lower_bound(1));
	ASSERT_EQ(columns[kTable].size(), 2u);
	EXPECT_STREQ(columns[kTable][1].attname, "id");
	EXPECT_TRUE(columns[kTable][1].attnotnull);
	EXPECT_FALSE(columns[kTable][1].atthasdef);
	EXPECT_EQ(columns[kTable][2].atttypid, type_oid::text);
	EXPECT_TRUE(columns[kTable][2].atthasdef);
	// An index has a class row and column rows like a table, so the same two maps serve for both.
	ASSERT_EQ(classes.count(kIndex), 1u);
	EXPECT_EQ(classes[kIndex].relam, kVqBtreeAm);
	EXPECT_STREQ(columns[kIndex][1].attname, "id");

	std::vector<std::string> defaults;

	vq_test_scan_catalog(relation_oid::vq_attrdef, [&](HeapTuple tup, TupleDesc desc) {
		bool		isnull;

		// The scan passes the defaults of the whole cluster, so only those of the new table are
		// collected.
		if (DatumGetObjectId(heap_getattr(tup, Anum_vq_attrdef_adrelid, desc, &isnull)) == kTable)
			defaults.push_back(std::to_string(DatumGetInt16(heap_getattr(tup, Anum_vq_attrdef_adnum, desc,
																		 &isnull))) + " " +
							   text_column(tup, desc, Anum_vq_attrdef_adbin));
	});
	// A single element also shows that column 1 got no default row. The expected text is the
	// column number 2, a space and the node text exactly as it was requested.
	EXPECT_EQ(defaults, std::vector<std::string>{std::string("2 ") + kNullText});

	std::vector<std::string> checks;

	vq_test_scan_catalog(relation_oid::vq_constraint, [&](HeapTuple tup, TupleDesc desc) {
		bool		isnull;

		if (DatumGetObjectId(heap_getattr(tup, Anum_vq_constraint_conrelid, desc, &isnull)) != kTable)
			return;

		Datum		conname = heap_getattr(tup, Anum_vq_constraint_conname, desc, &isnull);
		const char	contype = DatumGetChar(heap_getattr(tup, Anum_vq_constraint_contype, desc, &isnull));

		// A name column is zero-terminated within its fixed width, so its datum can be read as a C
		// string. The joined form is name, constraint type, expression, with 'c' as the type of a
		// check.
		checks.push_back(std::string(reinterpret_cast<const char *>(DatumGetPointer(conname))) + " " + contype + " " +
						 text_column(tup, desc, Anum_vq_constraint_conbin));
	});
	EXPECT_EQ(checks, std::vector<std::string>{std::string("orders_id_check c ") + kNullBool});

	std::vector<std::string> rules;

	vq_test_scan_catalog(relation_oid::vq_rewrite, [&](HeapTuple tup, TupleDesc desc) {
		bool		isnull;

		if (DatumGetObjectId(heap_getattr(tup, Anum_vq_rewrite_ev_class, desc, &isnull)) != kTable)
			return;

		Datum		rulename = heap_getattr(tup, Anum_vq_rewrite_rulename, desc, &isnull);

		// The request gave only the OID and the name of the rule; the event type '1' comes from
		// the helper's own defaults.
		rules.push_back(std::to_string(HeapTupleGetOid(tup)) + " " +
						reinterpret_cast<const char *>(DatumGetPointer(rulename)) + " " +
						DatumGetChar(heap_getattr(tup, Anum_vq_rewrite_ev_type, desc, &isnull)));
	});
	EXPECT_EQ(rules, std::vector<std::string>{"16410 _RETURN 1"});

	// The expectations in the callback run only for a matching row. Without the count, a missing
	// index row would pass unnoticed.
	int			indexRows = 0;

	vq_test_scan_catalog(relation_oid::vq_index, [&](HeapTuple tup, TupleDesc desc) {
		const auto *row = reinterpret_cast<const FormData_vq_index *>(row_data(tup));

		if (row->indexrelid != kIndex)
			return;
		indexRows++;
		EXPECT_EQ(row->indrelid, kTable);
		EXPECT_TRUE(row->indisunique);
		EXPECT_EQ(vector_column<int16>(tup, desc, Anum_vq_index_indkey), std::vector<int16>{1});
		// The request names no operator class; the writer picks it from the type of the key
		// column, int4 here.
		EXPECT_EQ(vector_column<Oid>(tup, desc, Anum_vq_index_indclass), std::vector<Oid>{kVqInt4BtreeOpclass});
	});
	EXPECT_EQ(indexRows, 1);

	// This runs after the new rows are committed, so it also covers the index entries written for
	// them.
	std::vector<std::string> problems = vq_test_check_catalog_indexes();

	EXPECT_TRUE(problems.empty()) << problems.front();

	struct stat st;

	// The paths are relative, so the working directory has to be the cluster's data directory. The
	// last part is the relation's relfilenode, under the directory of its database.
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
	// This OID goes into the index request and has to come back in the constraint row's operator
	// list.
	constexpr Oid kExclOp = 521;

	begin();
	vq_test_catalog_add_table({.relid = kTable, .name = "spans",
							   .columns = {{"lo", type_oid::int4}, {"hi", type_oid::int4}}});
	// A key of 0 stands for an expression. The first key is column 2, hi, and the second takes the
	// first entry of exprs, with its type from expr_types.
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
	// Counts the matches per index, since the checks inside the scan say nothing about an index
	// whose row was never met.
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
			EXPECT_EQ(vector_column<int16>(tup, desc, Anum_vq_index_indkey), c.keys);
			EXPECT_EQ(row->indisexclusion, c.exclusion);
			// There is one operator class per key, expression keys included: two for {2, 0} and
			// one for {1}. The expression's class follows from the int4 given in expr_types.
			EXPECT_EQ(vector_column<Oid>(tup, desc, Anum_vq_index_indclass), std::vector<Oid>(c.keys.size(),
																							  kVqInt4BtreeOpclass));
			EXPECT_EQ(text_column(tup, desc, Anum_vq_index_indexprs), c.exprs);
			EXPECT_EQ(text_column(tup, desc, Anum_vq_index_indpred), c.pred);
		}
	});
	for (const Case &c : cases)
		EXPECT_EQ(seen[c.index], 1) << c.index;

	auto		columns = column_rows();

	// A plain key's column row takes the name of the table column, while an expression key is
	// called "expr".
	EXPECT_STREQ(columns[kExprIndex][1].attname, "hi");
	EXPECT_STREQ(columns[kExprIndex][2].attname, "expr");
	EXPECT_EQ(columns[kExprIndex][2].atttypid, type_oid::int4);

	// The table has two indexes and no checks, so one constraint row in all means that the
	// expression index produced none.
	int			exclusionRows = 0;

	vq_test_scan_catalog(relation_oid::vq_constraint, [&](HeapTuple tup, TupleDesc desc) {
		bool		isnull;

		if (DatumGetObjectId(heap_getattr(tup, Anum_vq_constraint_conrelid, desc, &isnull)) != kTable)
			return;
		exclusionRows++;
		EXPECT_EQ(DatumGetChar(heap_getattr(tup, Anum_vq_constraint_contype, desc, &isnull)), 'x');
		EXPECT_EQ(DatumGetObjectId(heap_getattr(tup, Anum_vq_constraint_conindid, desc, &isnull)), kExclIndex);
		EXPECT_EQ(vector_column<Oid>(tup, desc, Anum_vq_constraint_conexclop), std::vector<Oid>{kExclOp});
		EXPECT_EQ(vector_column<int16>(tup, desc, Anum_vq_constraint_conkey), std::vector<int16>{1});
		EXPECT_TRUE(heap_attisnull(tup, Anum_vq_constraint_conbin)) << "no check expression";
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

	// The table is committed on its own first, so adding the column has to update a class row that
	// already exists and leaves its older version in the heap.
	begin();
	vq_test_catalog_add_table({.relid = kTable, .name = "grows", .columns = {{"a", type_oid::int4}}});
	commit();
	begin();
	vq_test_catalog_add_column(kTable, {"b", type_oid::int2, true, kNullInt2});
	commit();

	begin();
	// Both versions of the class row may still be stored, but the scan must show one, and its
	// column count must have gone from 1 to 2.
	int			visible = 0;

	vq_test_scan_catalog(relation_oid::vq_class, [&](HeapTuple tup, TupleDesc) {
		if (HeapTupleGetOid(tup) != kTable)
			return;
		visible++;
		EXPECT_EQ(reinterpret_cast<const FormData_vq_class *>(row_data(tup))->relnatts, 2);
	});
	EXPECT_EQ(visible, 1);

	auto		columns = column_rows();

	/* The system columns' rows, numbered below zero, come with the table. */
	columns[kTable].erase(columns[kTable].begin(), columns[kTable].lower_bound(1));
	ASSERT_EQ(columns[kTable].size(), 2u);
	EXPECT_STREQ(columns[kTable][2].attname, "b");
	EXPECT_EQ(columns[kTable][2].atttypid, type_oid::int2);
	// The new column is numbered after the existing ones: one column before, so it gets 2.
	EXPECT_EQ(columns[kTable][2].attnum, 2);
	EXPECT_TRUE(columns[kTable][2].attnotnull);
	EXPECT_TRUE(columns[kTable][2].atthasdef);

	std::vector<int16> defaults;

	vq_test_scan_catalog(relation_oid::vq_attrdef, [&](HeapTuple tup, TupleDesc desc) {
		bool		isnull;

		if (DatumGetObjectId(heap_getattr(tup, Anum_vq_attrdef_adrelid, desc, &isnull)) == kTable)
			defaults.push_back(DatumGetInt16(heap_getattr(tup, Anum_vq_attrdef_adnum, desc, &isnull)));
	});
	// Column a was made without a default, so only the new column's number is listed.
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
	// Both tables have the same shape and even the same check and rule names, so a removal that
	// matched on names and not on the relation would also hit the kept one. The rule OIDs, 16540
	// and 16541, stay clear of the table OIDs.
	for (Oid relid : {kGone, kKept})
		vq_test_catalog_add_table({.relid = relid, .name = "t" + std::to_string(relid),
								   .columns = {{"a", type_oid::int4, false, kNullInt4}},
								   .checks = {{"a_check", kNullBool}},
								   .rules = {{.oid = relid + 100, .name = "r"}}});
	commit();
	begin();
	vq_test_catalog_remove_relation(kGone);
	commit();

	struct Case
	{
		Oid			catalog;
		// The column that holds the OID of the described relation. ObjectIdAttributeNumber means
		// the row's own OID, as in the class catalog.
		int			attno;
		int			kept;		/* the rows of the kept table */
	};
	const Case	cases[] = {
		{relation_oid::vq_class, ObjectIdAttributeNumber, 1},
		{relation_oid::vq_attribute, Anum_vq_attribute_attrelid, 7},	/* its column and the six system columns */
		{relation_oid::vq_attrdef, Anum_vq_attrdef_adrelid, 1},
		{relation_oid::vq_constraint, Anum_vq_constraint_conrelid, 1},
		{relation_oid::vq_rewrite, Anum_vq_rewrite_ev_class, 1},
		{relation_oid::vq_type, Anum_vq_type_typrelid, 1},		/* its row type (typrelid) */
	};

	begin();
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.catalog);
		std::map<Oid, int> rows;

		vq_test_scan_catalog(c.catalog, [&](HeapTuple tup, TupleDesc desc) {
			bool		isnull = true;

			// Counts rows per relation. The row's own OID is taken from the tuple itself, the
			// others from the column named by the case.
			rows[c.attno == ObjectIdAttributeNumber ? HeapTupleGetOid(tup)
													 : DatumGetObjectId(heap_getattr(tup, c.attno, desc, &isnull))]++;
		});
		// A relation without rows has no entry, and operator[] then creates one with the value 0,
		// which is what is expected here.
		EXPECT_EQ(rows[kGone], 0);
		EXPECT_EQ(rows[kKept], c.kept);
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
	// Column b is there for its type: xml has no B-tree operator class, so a key on it must be
	// refused.
	vq_test_catalog_add_table({.relid = kTable, .name = "flags",
							   .columns = {{"a", type_oid::int4}, {"b", type_oid::xml}}});
	commit();

	struct Case
	{
		const char *desc;
		// The request is stored as a function so that it runs inside catch_error and not while the
		// table of cases is built.
		std::function<void()> request;
		const char *message;
	};
	// The numbers in the messages come from the requests: relation 16499 is never made, 142 is the
	// type of column b, and column 3 is one past the table's two. Each index request uses its own
	// OID, which leaves 16455 free for the good index.
	const Case	cases[] = {
		{"index of a missing table", [] { vq_test_catalog_add_index({.relid = 16451, .name = "i", .table = 16499, .keys = {1}}); },
		 "the test cluster has no relation 16499"},
		{"key type without a class", [] { vq_test_catalog_add_index({.relid = 16452, .name = "i", .table = kTable, .keys = {2}}); },
		 "the test cluster has no B-tree operator class for type 142"},
		{"expression without a type",
		 [] { vq_test_catalog_add_index({.relid = 16453, .name = "e", .table = kTable, .keys = {0}, .exprs = "({CONST})"}); },
		 "expression key 1 of index \"e\" has no type"},
		{"exclusion operators short of the keys",
		 [] {
			 // Two keys but one operator, so the counts do not match.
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
		// Every case has a transaction of its own, and the abort below drops whatever the request
		// wrote before it failed.
		begin();
		CaughtError e = catch_error(c.request);

		EXPECT_TRUE(e.raised);
		EXPECT_EQ(e.message, c.message);
		abort();
	}

	// The good index is added in the same process after all the failures, which shows that none of
	// them blocks a later write.
	begin();
	vq_test_catalog_add_index({.relid = 16455, .name = "flags_a", .table = kTable, .keys = {1}});
	commit();
	begin();
	std::vector<std::string> problems = vq_test_check_catalog_indexes();

	EXPECT_TRUE(problems.empty()) << problems.front();

	int			indexRows = 0;

	vq_test_scan_catalog(relation_oid::vq_index, [&](HeapTuple tup, TupleDesc) {
		// The comparison adds 0 or 1. Counting by table and not by index OID lets a row left by a
		// refused request push the total above 1.
		indexRows += reinterpret_cast<const FormData_vq_index *>(row_data(tup))->indrelid == kTable;
	});
	EXPECT_EQ(indexRows, 1) << "only the good index";
	commit();
}

}							/* namespace */
