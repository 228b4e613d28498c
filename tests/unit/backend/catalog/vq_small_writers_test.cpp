/*
 * vq_small_writers_test.cpp
 *	  The writers of the small catalogs on the test cluster: enum labels
 *	  (sort orders, the even-OID promise, halving between neighbours until
 *	  float runs out and the renumbering after it), inheritance walks over a
 *	  diamond, large objects, collations, conversions, range rows, and the
 *	  settings stored for databases and roles.
 */
#include "vq_writer_fixture.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "catalog/inheritance.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_collation_writer.h"
#include "catalog/vq_conversion_writer.h"
#include "catalog/vq_db_role_setting.h"
#include "catalog/vq_db_role_setting_writer.h"
#include "catalog/vq_enum.h"
#include "catalog/vq_enum_writer.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_largeobject_rows.h"
#include "catalog/vq_range_writer.h"
#include "catalog/vq_syscache_table.h"
#include "guc_test_support.h"
#include "mb/vq_wchar.h"
#include "nodes/value.h"
#include "parser/parser.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/syscache.h"
#include "vq_test_acl.h"

namespace
{

// Only the label rows carry this number, as enumtypid; the tests add no type row for it, so it
// stands apart from real enums.
constexpr Oid kEnumType = 92100;

/* One label as stored: its OID, sort order and text. */
struct Label
{
	Oid			oid;
	float		order;
	std::string text;
};

class SmallWritersTest : public VqWriterTest
{
protected:
	/* The enum's labels by sort order. */
	static std::vector<Label> labels()
	{
		// Rows written by the current command are invisible to a scan until the counter moves on,
		// so callers can look right after a write or a delete.
		CommandCounterIncrement();

		std::vector<Label> out;

		// The scan passes over the whole catalog and comes back in no useful order, hence the
		// filter on the type and the sort by enumsortorder below.
		vq_test_scan_catalog(relation_oid::vq_enum, [&](HeapTuple tup, TupleDesc) {
			const auto *e = vq_row_fixed_part<FormData_vq_enum>(tup);

			if (e->enumtypid == kEnumType)
				out.push_back({HeapTupleGetOid(tup), e->enumsortorder, NameStr(e->enumlabel)});
		});
		std::sort(out.begin(), out.end(), [](const Label &a, const Label &b) { return a.order < b.order; });
		return out;
	}

	// Reads the catalog afresh on each call, since a renumbering can change the order of labels
	// added earlier. A missing label marks the test failed but lets it go on; the -1 returned
	// equals no order expected here.
	static float order_of(const std::string &text)
	{
		for (const Label &l : labels())
			if (l.text == text)
				return l.order;
		ADD_FAILURE() << "no label " << text;
		return -1;
	}

	/* Among the labels with even OIDs, OID order is sort order. */
	static void expect_even_oids_in_order()
	{
		// InvalidOid is 0, so the first even OID passes whatever it is.
		Oid			last = InvalidOid;

		for (const Label &l : labels())
		{
			// An odd OID promises nothing about its place, so such a label neither fails the check
			// nor moves the mark that the next even one is held against.
			if (l.oid % 2 != 0)
				continue;
			EXPECT_GT(l.oid, last) << l.text;
			last = l.oid;
		}
	}

	// The position in vals decides the sort order: the first label gets 1, the second 2. The
	// literals are copied with pstrdup because the list nodes take writable strings.
	static void create_enum(const std::vector<const char *> &vals)
	{
		List	   *list = NIL;

		for (const char *v : vals)
			list = lappend(list, makeString(pstrdup(v)));
		EnumValuesCreate(kEnumType, list);
		/* The labels are read by the next command. */
		CommandCounterIncrement();
	}
};

}								/* namespace */

TEST_F(SmallWritersTest, NewEnumsGetOrdersOneToNAndAscendingEvenOids)
{
	create_enum({"a", "b", "c"});

	const std::vector<Label> got = labels();

	// Stops here on a wrong count; with no labels at all the loop below would check nothing and
	// pass.
	ASSERT_EQ(got.size(), 3u);
	// For i = 2 this expects order 3, text "c" and an even OID above that of "b".
	for (size_t i = 0; i < got.size(); i++)
	{
		SCOPED_TRACE(got[i].text);
		EXPECT_EQ(got[i].order, static_cast<float>(i + 1));
		EXPECT_EQ(got[i].text, std::string(1, static_cast<char>('a' + i)));
		EXPECT_EQ(got[i].oid % 2, 0u);
		if (i > 0)
		{
			EXPECT_GT(got[i].oid, got[i - 1].oid);
		}
	}

	// Takes the type and not single labels; labels() advances the command counter itself, so the
	// deletion is already visible to the check.
	EnumValuesDelete(kEnumType);
	EXPECT_TRUE(labels().empty());
}

TEST_F(SmallWritersTest, AddedLabelsTakeTheirPlace)
{
	create_enum({"a", "b"});

	// The rows build on one another and must run in this order. Starting from a = 1 and b = 2,
	// "last" goes one past the highest (3), "first" one below a (0), and "after_last" one past 3
	// (4). "mid" is the mean of 1 and 2, and "mid2", placed before b, finds mid as its lower
	// neighbour: (1.5 + 2) / 2 = 1.75.
	const struct
	{
		const char *label;
		const char *neighbor;	/* null: at the end */
		bool		after;
		float		order;
	}			cases[] = {
		{"last", nullptr, false, 3},
		{"first", "a", false, 0},
		{"after_last", "last", true, 4},
		{"mid", "a", true, 1.5},
		{"mid2", "b", false, 1.75},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.label);
		AddEnumLabel(kEnumType, c.label, c.neighbor, c.after, false);
		// Exact comparison is fine: these halves and quarters have exact float values.
		EXPECT_EQ(order_of(c.label), c.order);
	}
	expect_even_oids_in_order();

	/* Refusals, and the notice of IF NOT EXISTS. */
	const std::string long_label(64, 'x');
	// 64 characters is one over the limit. "z" would be a fine label in itself, so only its
	// neighbor can cause that refusal.
	const struct
	{
		std::string label;
		const char *neighbor;
		std::string message;
		const char *detail;
		int			sqlstate;
	}			refusals[] = {
		{"a", nullptr, "enum label \"a\" already exists", "", ERRCODE_DUPLICATE_OBJECT},
		{long_label, nullptr, "invalid enum label \"" + long_label + "\"", "Labels must be 63 characters or less.",
		 ERRCODE_INVALID_NAME},
		{"z", "nope", "\"nope\" is not an existing enum label", "", ERRCODE_INVALID_PARAMETER_VALUE},
	};

	for (const auto &r : refusals)
	{
		SCOPED_TRACE(r.label);
		CaughtError e = catch_error([&] { AddEnumLabel(kEnumType, r.label.c_str(), r.neighbor, false, false); });

		EXPECT_EQ(e.sqlerrcode, r.sqlstate);
		EXPECT_EQ(e.message, r.message);
		EXPECT_EQ(e.detail, r.detail);
	}

	// The count is compared after the skipped add, to show that the notice comes without a new
	// row.
	const size_t before = labels().size();
	ReportRecorder rec;

	AddEnumLabel(kEnumType, "a", nullptr, false, true);
	EXPECT_EQ(rec.messages_at(NOTICE), std::vector<std::string>{"enum label \"a\" already exists, skipping"});
	EXPECT_EQ(labels().size(), before);
}

TEST_F(SmallWritersTest, HalvingTheGapUntilFloatRunsOutThenRenumbering)
{
	create_enum({"a", "b"});

	/* Each new label goes right after a: 1.5, 1.25, ... until float cannot tell the mean from 1. */
	int			steps = 0;
	// Starts as the order of b, the upper end of the gap above a; the first halving gives 1 + (2 -
	// 1) / 2 = 1.5.
	float		expected = 2;

	for (;; steps++)
	{
		const std::string label = "x" + std::to_string(steps);

		AddEnumLabel(kEnumType, label.c_str(), "a", true, false);

		const float got = order_of(label);

		// Step 0 yields 1.5 by plain halving, so only a later 1.5 tells of a renumbering: a is 1
		// again, its next neighbour 2, and the new label lands between them.
		if (steps > 0 && got == 1.5f)
			break;
		// Step k expects 1 + 2^-(k+1). Step 22 reaches 1 + 2^-23, the float next above 1; one more
		// halving would round back to 1, the order of a itself.
		expected = 1 + (expected - 1) / 2;
		ASSERT_EQ(got, expected) << label;
		// Bounds the loop should no renumbering ever come.
		ASSERT_LT(steps, 100);
	}
	/* 23 halvings fit float's mantissa; the 24th renumbered first. */
	EXPECT_EQ(steps, 23);

	/* After the renumbering every label but the newest has an order 1 .. n. */
	const std::vector<Label> got = labels();
	// The break skips the increment, so steps still names the label added last, x23.
	const std::string newest = "x" + std::to_string(steps);
	float		next = 1;

	// Later labels sit closer to a, so the sequence is a = 1, x23 = 1.5, x22 = 2, down to x0 = 24
	// and b = 25. The newest label is passed over without advancing next.
	for (const Label &l : got)
	{
		if (l.text == newest)
		{
			EXPECT_EQ(l.order, 1.5f);
			continue;
		}
		EXPECT_EQ(l.order, next) << l.text;
		next++;
	}
	EXPECT_EQ(got.front().text, "a");
	EXPECT_EQ(got.back().text, "b");
	// Renumbering must leave the even OIDs in step with the new orders too.
	expect_even_oids_in_order();
}

TEST_F(SmallWritersTest, InheritanceWalksOverADiamond)
{
	/* d inherits b and c, both inheriting a: four catalogs every cluster has stand in for them. */
	const Oid	a = relation_oid::vq_class;
	const Oid	b = relation_oid::vq_type;
	const Oid	c = relation_oid::vq_proc;
	const Oid	d = relation_oid::vq_attribute;

	// The seqno counts the parents of one child, so only d, with two parents, has a row numbered
	// 2.
	for (auto [child, parent, seqno] : {std::tuple{b, a, 1}, std::tuple{c, a, 1}, std::tuple{d, b, 1},
										std::tuple{d, c, 2}})
		vq_test_catalog_add_row(relation_oid::vq_inherits, InvalidOid,
								{{"inhrelid", ObjectIdGetDatum(child)},
								 {"inhparent", ObjectIdGetDatum(parent)},
								 {"inhseqno", Int32GetDatum(seqno)}});
	CommandCounterIncrement();

	/* Without the has-subclass flag the rows are not looked at. */
	EXPECT_EQ(find_inheritance_children(a, NoLock), NIL);

	// d is left without the flag, as nothing inherits from it. The flag sits in the relation's own
	// vq_class row, which is why the OIDs must belong to existing relations.
	for (Oid parent : {a, b, c})
		vq_test_set_column(RelationByOid, relation_oid::vq_class, Anum_vq_class_relhassubclass, BoolGetDatum(true),
						   false, ObjectIdGetDatum(parent));

	List	   *numparents = NIL;
	List	   *all = find_all_inheritors(a, NoLock, &numparents);
	std::vector<std::pair<Oid, int>> got;
	ListElement *lo;
	ListElement *li;

	// The two lists run in parallel, one parent count for each OID, so a single end test serves
	// both. The root has count 0; d is reached through b and through c, which makes 2.
	for (lo = list_head(all), li = list_head(numparents); lo != nullptr; lo = lnext(lo), li = lnext(li))
		got.emplace_back(lfirst_oid(lo), lfirst_int(li));

	/* The parent first, children in OID order, d once but counted twice. */
	const std::vector<std::pair<Oid, int>> expected = {{a, 0}, {b, 1}, {c, 1}, {d, 2}};

	EXPECT_EQ(got, expected);
}

TEST_F(SmallWritersTest, LargeObjectsComeAndGo)
{
	// InvalidOid asks for a fresh OID to be picked, while any other value is used as given.
	const Oid	assigned = LargeObjectCreate(InvalidOid);
	const Oid	wanted = LargeObjectCreate(92200);

	CommandCounterIncrement();
	EXPECT_NE(assigned, InvalidOid);
	EXPECT_EQ(wanted, 92200u);
	EXPECT_TRUE(LargeObjectExists(assigned));
	EXPECT_TRUE(LargeObjectExists(wanted));

	LargeObjectDrop(wanted);
	CommandCounterIncrement();
	EXPECT_FALSE(LargeObjectExists(wanted));
	// Dropping one object must leave the other's row alone.
	EXPECT_TRUE(LargeObjectExists(assigned));

	// The drop before is visible by now, so the same OID counts as unknown and raises an error
	// instead of passing silently.
	CaughtError e = catch_error([&] { LargeObjectDrop(wanted); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_UNDEFINED_OBJECT);
	EXPECT_EQ(e.message, "large object 92200 does not exist");
}

TEST_F(SmallWritersTest, CollationsAndConversionsRefuseDuplicates)
{
	const int	utf8 = vq_char_to_encoding("UTF8");
	const int	latin1 = vq_char_to_encoding("LATIN1");

	(void) CollationCreate("vq_coll", namespace_oid::public_, role_oid::bootstrap_superuser, utf8, "C", "C");
	(void) CollationCreate("vq_any", namespace_oid::public_, role_oid::bootstrap_superuser, -1, "C", "C");
	(void) ConversionCreate("vq_conv", namespace_oid::public_, role_oid::bootstrap_superuser, utf8, latin1,
							fn_oid::int4pl, true);
	CommandCounterIncrement();

	// An encoding of -1 means any encoding, so "vq_any" clashes with a UTF8 collation of that name
	// and the message names no encoding. A conversion's name is taken within its schema even with
	// the encodings swapped and no default asked for. A new name does not help "vq_conv2", because
	// the schema already has a default from UTF8 to LATIN1.
	const struct
	{
		std::function<void()> create;
		const char *message;
	}			cases[] = {
		{[&] { (void) CollationCreate("vq_coll", namespace_oid::public_, 10, utf8, "C", "C"); },
		 "collation \"vq_coll\" for encoding \"UTF8\" already exists"},
		{[&] { (void) CollationCreate("vq_any", namespace_oid::public_, 10, utf8, "C", "C"); },
		 "collation \"vq_any\" already exists"},
		{[&] { (void) ConversionCreate("vq_conv", namespace_oid::public_, 10, latin1, utf8, fn_oid::int4pl, false); },
		 "conversion \"vq_conv\" already exists"},
		{[&] { (void) ConversionCreate("vq_conv2", namespace_oid::public_, 10, utf8, latin1, fn_oid::int4pl, true); },
		 "default conversion for UTF8 to LATIN1 already exists"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.message);
		CaughtError e = catch_error(c.create);

		EXPECT_EQ(e.sqlerrcode, ERRCODE_DUPLICATE_OBJECT);
		EXPECT_EQ(e.message, c.message);
	}

	/* Another schema may have its own default for the pair. */
	const Oid	nsp = NamespaceCreate("vq_conv_schema", role_oid::bootstrap_superuser, false);
	// A function made here, unlike int4pl, is not pinned, so the conversion's dependency on it
	// gets a row that can be checked.
	FunctionSpec fs;

	fs.name = "vq_conv_fn";
	const Oid	fn = vq_test_create_function(fs);

	CommandCounterIncrement();

	const Oid	other = ConversionCreate("vq_conv", nsp, 10, utf8, latin1, fn, true);

	CommandCounterIncrement();
	// The lookup yields the OID of the conversion function, not of the conversion.
	EXPECT_EQ(FindDefaultConversion(nsp, utf8, latin1), fn);

	/* The conversion depends on its function and its schema (built-in ones are pinned: no rows). */
	std::vector<DependRow> expected = {
		{relation_oid::vq_conversion, other, 0, relation_oid::vq_namespace, nsp, 0, 'n'},
		{relation_oid::vq_conversion, other, 0, relation_oid::vq_proc, fn, 0, 'n'},
	};

	// Vectors compare element by element, so the expected rows need a fixed order whatever OIDs
	// were handed out.
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(vq_test_dependencies_of(relation_oid::vq_conversion, other), expected);

	RemoveConversionById(other);
	CommandCounterIncrement();
	// The default in the public schema still exists for this pair, so InvalidOid also shows that
	// the lookup stays within the schema given.
	EXPECT_EQ(FindDefaultConversion(nsp, utf8, latin1), InvalidOid);
}

TEST_F(SmallWritersTest, RangeRowsDependOnWhatTheyName)
{
	constexpr Oid kRange = 92300;
	FunctionSpec fs;

	fs.name = "vq_canonical";
	const Oid	canonical = vq_test_create_function(fs);
	const Oid	coll = CollationCreate("vq_range_coll", namespace_oid::public_, 10, -1, "C", "C");

	CommandCounterIncrement();
	/* Subtype and operator class are built-in (pinned); no subtype-difference function. */
	RangeCreate(kRange, type_oid::int4, coll, vq_test_btree_opclass(type_oid::int4), canonical, InvalidOid);
	CommandCounterIncrement();
	EXPECT_TRUE(SearchSysCacheExists(RangeByType, ObjectIdGetDatum(kRange)));

	// The dependent object is the range type, under vq_type, and not the row in the range catalog.
	std::vector<DependRow> expected = {
		{relation_oid::vq_type, kRange, 0, relation_oid::vq_collation, coll, 0, 'n'},
		{relation_oid::vq_type, kRange, 0, relation_oid::vq_proc, canonical, 0, 'n'},
	};

	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(vq_test_dependencies_of(relation_oid::vq_type, kRange), expected);

	RangeDelete(kRange);
	CommandCounterIncrement();
	EXPECT_FALSE(SearchSysCacheExists(RangeByType, ObjectIdGetDatum(kRange)));
}

namespace
{

/* The SET or RESET statement of the text, as the grammar makes it. */
SetVariableStmt *
set_stmt(const char *sql)
{
	// Only the first statement is taken and its node type is not checked, so sql must be a single
	// SET or RESET.
	List	   *stmts = raw_parser(sql);

	return reinterpret_cast<SetVariableStmt *>(lfirst(list_head(stmts)));
}

/* The stored settings as "db/role: items" lines, sorted. */
std::vector<std::string>
stored_settings()
{
	CommandCounterIncrement();

	std::vector<std::string> out;

	vq_test_scan_catalog(relation_oid::vq_db_role_setting, [&](HeapTuple tup, TupleDesc desc) {
		const auto *row = vq_row_fixed_part<FormData_vq_db_role_setting>(tup);
		bool		isnull;
		// setconfig is variable-length and may be null, so it is fetched by attribute number and
		// not through the struct.
		Datum		config = heap_getattr(tup, Anum_vq_db_role_setting_setconfig, desc, &isnull);
		std::string line = std::to_string(row->setdatabase) + "/" + std::to_string(row->setrole) + ":";

		if (!isnull)
		{
			Datum	   *elems;
			int			n;

			// The length -1, by-reference and 'i' alignment arguments describe text and must match
			// the element type for the array to be split correctly.
			deconstruct_array(reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(config)), type_oid::text, -1, false,
							  'i', &elems, nullptr, &n);
			for (int i = 0; i < n; i++)
				line += std::string(" ") + text_to_cstring(reinterpret_cast<const text *>(DatumGetPointer(elems[i])));
		}
		out.push_back(line);
	});
	// Lines sort as text, so "1/0:" comes before "1/10:". The items within a line keep their
	// stored order.
	std::sort(out.begin(), out.end());
	return out;
}

}								/* namespace */

TEST_F(SmallWritersTest, StoredSettingsAreSetResetAndDropped)
{
	// Must come before the first AlterSetting, which works on settings by name.
	ensure_guc_registry();

	const Oid	db = database_oid::template1;
	const Oid	role = role_oid::bootstrap_superuser;
	// Each step starts from what the one before left, and after lists the whole catalog, so a
	// change to a wrong row shows up as well. A 0 stands for all databases or all roles. Setting
	// work_mem again replaces the item in place, ahead of geqo.
	const struct
	{
		Oid			db;
		Oid			role;
		const char *sql;
		std::vector<std::string> after;
	}			steps[] = {
		{db, role, "SET work_mem = 64", {"1/10: work_mem=64"}},
		{db, role, "SET geqo = off", {"1/10: work_mem=64 geqo=off"}},
		{db, role, "SET work_mem = 128", {"1/10: work_mem=128 geqo=off"}},
		{db, role, "RESET geqo", {"1/10: work_mem=128"}},
		{0, role, "SET geqo = off", {"0/10: geqo=off", "1/10: work_mem=128"}},
		{db, 0, "SET enable_sort = off", {"0/10: geqo=off", "1/0: enable_sort=off", "1/10: work_mem=128"}},
		{db, role, "RESET work_mem", {"0/10: geqo=off", "1/0: enable_sort=off"}},	/* the last item: the row goes */
		{db, role, "RESET work_mem", {"0/10: geqo=off", "1/0: enable_sort=off"}},	/* no row: nothing */
		{0, role, "RESET ALL", {"1/0: enable_sort=off"}},	/* a superuser's RESET ALL deletes the row */
	};

	for (const auto &step : steps)
	{
		SCOPED_TRACE(step.sql);
		AlterSetting(step.db, step.role, set_stmt(step.sql));
		EXPECT_EQ(stored_settings(), step.after);
	}

	/* DropSetting(0, role) takes the role's settings of every database; (db, 0) all of the database's. */
	for (auto [d, r, sql] : {std::tuple{db, role, "SET work_mem = 100"}, std::tuple{Oid(0), role, "SET work_mem = 200"},
							 std::tuple{Oid(2), role, "SET work_mem = 300"}})
	{
		AlterSetting(d, r, set_stmt(sql));
		CommandCounterIncrement();
	}
	// The three rows just made, 1/10, 0/10 and 2/10, all go; 1/0 stays because its role is 0.
	DropSetting(0, role);
	EXPECT_EQ(stored_settings(), std::vector<std::string>{"1/0: enable_sort=off"});
	// Puts 1/10 beside the surviving 1/0, so dropping by database has both a role's row and the
	// all-roles row to remove.
	AlterSetting(db, role, set_stmt("SET work_mem = 100"));
	CommandCounterIncrement();
	DropSetting(db, 0);
	EXPECT_EQ(stored_settings(), std::vector<std::string>{});
}
