/*
 * dump_sort_test.cpp
 *	  The order of vq_dump's items on synthetic items built through the
 *	  registry: the pre-sorts by kind, name and OID, the dependency sort and
 *	  each of its loop repairs with their messages, the size order of a
 *	  parallel dump, and the item descriptions.
 */
#include "c.h"

#include <gtest/gtest.h>
#include <string.h>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "catalog/vq_relation_oids.h"
#include "common/fe_memutils.h"
#include "dump_emit.h"

namespace
{

/* A description without its "(ID n OID n)" tail, which depends on the IDs handed out so far. */
std::string
label(const DumpItem *item)
{
	char		buffer[1024];

	describeDumpItem(item, buffer, sizeof(buffer));
	std::string text = buffer;
	// Finds the blank right before the parenthesis. In "TABLE a  (ID 3 OID 20000)" that is
	// position 8, the second of two blanks.
	size_t		at = text.find(" (");

	if (at == std::string::npos)
		return text;
	// Steps back over further blanks, from 8 to 7 in that example, which leaves "TABLE a".
	// Descriptions with one blank before the parenthesis end up the same way.
	while (at > 0 && text[at - 1] == ' ')
		at--;
	return text.substr(0, at);
}

// The full text with its IDs, for comparison with messages that name the items exactly.
std::string
description(const DumpItem *item)
{
	char		buffer[1024];

	describeDumpItem(item, buffer, sizeof(buffer));
	return buffer;
}

// Joins the labels with ", " so that a whole order can be compared as one string, and a failure
// shows both orders in full.
std::string
labels(const std::vector<DumpItem *> &items)
{
	std::string out;

	for (const DumpItem *item : items)
		out += (out.empty() ? "" : ", ") + label(item);
	return out;
}

/* Items made through the registry; they live until the program ends, as the dump program's do. */
class Graph
{
public:
	// T must be a record that begins with a DumpItem called head, because the graph keeps pointers
	// to the heads and casts them back later. The memory is zeroed, so fields that a test does not
	// set read as 0 or nullptr.
	template <typename T>
	T		   *make(DumpItemKind kind, const char *name, Oid oid = 0, const char *schema = nullptr)
	{
		T		   *record = static_cast<T *>(tool_malloc0(sizeof(T)));

		record->head.kind = kind;
		record->head.catalogKey = {0, oid};
		// Registration gives the item its dumpId, which dependencies and sorting refer to.
		registerDumpItem(&record->head);
		record->head.name = tool_strdup(name);
		// A schema named for the first time is made here as an item of its own. It enters items
		// before this record and takes part in the later sorts.
		record->head.schema = schema != nullptr ? schemaNamed(schema) : nullptr;
		items.push_back(&record->head);
		return record;
	}

	// The OID comes from the rising counter, so tables and functions made one after another have
	// ascending OIDs.
	TableItem  *table(const char *name, char relationKind = 'r')
	{
		TableItem  *t = make<TableItem>(ITEM_TABLE, name, nextOid++);

		t->relationKind = relationKind;
		return t;
	}

	FunctionItem *function(const char *name)
	{
		return make<FunctionItem>(ITEM_FUNCTION, name, nextOid++);
	}

	// The data item shares the table's name and OID, and the two records point at each other.
	TableDataItem *data(TableItem *t)
	{
		TableDataItem *d = make<TableDataItem>(ITEM_TABLE_DATA, t->head.name, t->head.catalogKey.oid);

		d->table = t;
		t->dataItem = d;
		return d;
	}

	// Call this after making the items and their dependencies: only what is in the list at this
	// moment is linked. The boundaries themselves are added first, so that sorted() returns them
	// too.
	void		boundaries()
	{
		createBoundaryItems(&preData, &postData);
		items.push_back(preData);
		items.push_back(postData);
		linkItemsToBoundaries(items.data(), static_cast<int>(items.size()), preData, postData);
	}

	/* The pre-sort and the dependency sort, as the dump program runs them. */
	std::vector<DumpItem *> sorted()
	{
		// Sorts a copy, so a second call starts from the same order of creation. Dependencies
		// changed by a loop repair stay changed, because the items are shared.
		std::vector<DumpItem *> order = items;

		sortByKindAndName(order.data(), static_cast<int>(order.size()));
		// Without a call of boundaries() both IDs are passed as 0, meaning that there are no
		// boundaries.
		sortDumpItems(order.data(), static_cast<int>(order.size()), preData ? preData->dumpId : 0,
					  postData ? postData->dumpId : 0);
		return order;
	}

	// In the order of creation, including schemas made on the way and the boundaries once they
	// exist.
	std::vector<DumpItem *> items;
	DumpItem   *preData = nullptr;
	DumpItem   *postData = nullptr;

private:
	SchemaItem *schemaNamed(const char *name)
	{
		// A reference into the map: a new name gets a null entry, and the assignment below stores
		// the schema there. Later items with that name share one schema record.
		SchemaItem *&schema = schemas[name];

		if (schema == nullptr)
			schema = make<SchemaItem>(ITEM_SCHEMA, name, nextOid++);
		return schema;
	}

	std::map<std::string, SchemaItem *> schemas;
	Oid			nextOid = 20000;
};

// Takes void pointers so that any record can be passed without naming its head. This works because
// the DumpItem is the first member, and a plain DumpItem pointer works as well.
void
depends(void *item, const void *on)
{
	addItemDependency(static_cast<DumpItem *>(item), static_cast<const DumpItem *>(on)->dumpId);
}

// Looks at direct dependencies only, comparing dump IDs.
bool
hasDependency(const void *item, const void *on)
{
	const DumpItem *a = static_cast<const DumpItem *>(item);

	for (int i = 0; i < a->dependencyCount; i++)
		if (a->dependencies[i] == static_cast<const DumpItem *>(on)->dumpId)
			return true;
	return false;
}

/* Runs f with the program's message prefix and returns what it wrote on standard error. */
std::string
stderrOf(const std::function<void()> &f)
{
	// Has to be set before f runs, as the expected messages begin with this name.
	toolProgramName = "vq_dump";
	::testing::internal::CaptureStderr();
	f();
	std::string text = ::testing::internal::GetCapturedStderr();

	toolProgramName = nullptr;
	return text;
}

TEST(DumpSort, NoDependenciesKeepThePreSortedOrder)
{
	Graph		g;

	// The items are made in mixed order, and function f has a higher OID than the schema,
	// collation and type, so neither creation order nor plain OID order gives the expected list.
	g.make<FunctionItem>(ITEM_FUNCTION, "f", 300);
	g.table("b");
	g.make<SchemaItem>(ITEM_SCHEMA, "s", 10);
	g.table("a");
	g.make<OwnedItem>(ITEM_COLLATION, "c", 20);
	g.make<TypeItem>(ITEM_TYPE, "t", 30);
	std::vector<DumpItem *> order = g.items;

	sortByKindAndName(order.data(), static_cast<int>(order.size()));
	EXPECT_EQ(labels(order), "SCHEMA s, COLLATION c, TYPE t, FUNCTION f, TABLE a, TABLE b");

	std::vector<DumpItem *> presorted = order;

	// With no dependencies to satisfy, the sort must return its input unchanged, which makes the
	// pre-sort decide the order of unrelated items.
	sortDumpItems(order.data(), static_cast<int>(order.size()), 0, 0);
	EXPECT_EQ(order, presorted);

	/* without a pre-sort the input order itself is kept */
	std::vector<DumpItem *> unsorted = g.items;

	sortDumpItems(unsorted.data(), static_cast<int>(unsorted.size()), 0, 0);
	EXPECT_EQ(unsorted, g.items);
}

/* One item of an ordering case; extra is the argument count, operator kind or column number. */
struct ItemSpec
{
	DumpItemKind kind;
	// nullptr makes an item without a schema.
	const char *schema;
	const char *name;
	Oid			oid;
	int			extra;
	// Used for every argument of a function or aggregate, extra times in all; rows that leave it
	// out get 0.
	Oid			argumentType;
};

struct OrderCase
{
	const char *what;
	// Chooses the sort: sortByKindAndOid when true, otherwise sortByKindAndName.
	bool		byOid;
	// The item that must come out in front, whichever way round the two are passed in.
	ItemSpec	first;
	ItemSpec	second;
};

/* Two type items for the argument-type tie-break; 9101 sorts by name before 9100. */
constexpr Oid kTypeBeta = 9100;
constexpr Oid kTypeAlpha = 9101;

// In many rows the weaker keys point the other way: the expected first item is named "z" with OID
// 9 and the second "a" with OID 1, so the key that the row names must decide. The byte row needs
// unsigned comparison: 'z' is 122 and \xc3 is 195, but -61 as a signed char. Likewise 0x80000000
// would sort before 7 if OIDs were compared as signed.
const OrderCase kOrderCases[] = {
	{"schema before table", false, {ITEM_SCHEMA, nullptr, "z", 9}, {ITEM_TABLE, nullptr, "a", 1}},
	{"language before collation", false, {ITEM_LANGUAGE, nullptr, "z", 9}, {ITEM_COLLATION, nullptr, "a", 1}},
	{"collation before type", false, {ITEM_COLLATION, nullptr, "z", 9}, {ITEM_TYPE, nullptr, "a", 1}},
	{"table before its data", false, {ITEM_TABLE, nullptr, "z", 9}, {ITEM_TABLE_DATA, nullptr, "a", 1}},
	{"constraint before index", false, {ITEM_CONSTRAINT, nullptr, "z", 9}, {ITEM_INDEX, nullptr, "a", 1}},
	{"event trigger before refresh", false, {ITEM_EVENT_TRIGGER, nullptr, "z", 9},
	 {ITEM_MATVIEW_REFRESH, nullptr, "a", 1}},
	{"schema names first", false, {ITEM_TABLE, "a", "z", 9}, {ITEM_TABLE, "b", "a", 1}},
	{"names when one has no schema", false, {ITEM_TABLE, "z", "a", 9}, {ITEM_TABLE, nullptr, "b", 1}},
	{"names as unsigned bytes", false, {ITEM_TABLE, nullptr, "z", 9}, {ITEM_TABLE, nullptr, "\xc3\xa9", 1}},
	{"shell type before its type by OID", false, {ITEM_SHELL_TYPE, nullptr, "t", 0}, {ITEM_TYPE, nullptr, "t", 5}},
	{"fewer arguments first", false, {ITEM_FUNCTION, "s", "f", 9, 1, kTypeBeta},
	 {ITEM_FUNCTION, "s", "f", 1, 2, kTypeBeta}},
	{"argument type names", false, {ITEM_FUNCTION, "s", "f", 9, 1, kTypeAlpha},
	 {ITEM_FUNCTION, "s", "f", 1, 1, kTypeBeta}},
	{"aggregate argument types", false, {ITEM_AGGREGATE, "s", "g", 9, 1, kTypeAlpha},
	 {ITEM_AGGREGATE, "s", "g", 1, 1, kTypeBeta}},
	{"unknown argument types fall to OIDs", false, {ITEM_FUNCTION, "s", "f", 1, 1, 77},
	 {ITEM_FUNCTION, "s", "f", 9, 1, 78}},
	{"right operator before left", false, {ITEM_OPERATOR, nullptr, "+", 9, 'r'}, {ITEM_OPERATOR, nullptr, "+", 1, 'l'}},
	{"left operator before binary", false, {ITEM_OPERATOR, nullptr, "+", 9, 'l'}, {ITEM_OPERATOR, nullptr, "+", 1, 'b'}},
	{"defaults by column number", false, {ITEM_COLUMN_DEFAULT, nullptr, "t", 9, 1}, {ITEM_COLUMN_DEFAULT, nullptr, "t", 1, 2}},
	{"OIDs as unsigned", false, {ITEM_TABLE, nullptr, "t", 7}, {ITEM_TABLE, nullptr, "t", 0x80000000u}},
	{"old order: function before table", true, {ITEM_FUNCTION, nullptr, "z", 9}, {ITEM_TABLE, nullptr, "a", 1}},
	{"old order: shared priority by OID", true, {ITEM_EXTENSION, nullptr, "z", 1}, {ITEM_SCHEMA, nullptr, "a", 9}},
	{"old order: refresh shares the index's", true, {ITEM_MATVIEW_REFRESH, nullptr, "z", 1},
	 {ITEM_INDEX, nullptr, "a", 9}},
	{"old order: OIDs as unsigned", true, {ITEM_TABLE, nullptr, "b", 7}, {ITEM_TABLE, nullptr, "a", 0x80000000u}},
};

DumpItem   *
makeSpecItem(Graph &g, const ItemSpec &spec)
{
	switch (spec.kind)
	{
		case ITEM_FUNCTION:
		case ITEM_AGGREGATE:
			{
				FunctionItem *f = g.make<FunctionItem>(spec.kind, spec.name, spec.oid, spec.schema);

				f->argumentCount = spec.extra;
				// One element more than needed, so that a function without arguments still asks
				// for a size above zero.
				f->argumentTypes = static_cast<Oid *>(tool_malloc((spec.extra + 1) * sizeof(Oid)));
				for (int i = 0; i < spec.extra; i++)
					f->argumentTypes[i] = spec.argumentType;
				return &f->head;
			}
		case ITEM_OPERATOR:
			{
				OperatorItem *op = g.make<OperatorItem>(spec.kind, spec.name, spec.oid, spec.schema);

				// For operators extra holds a character, 'l', 'r' or 'b', and is narrowed back
				// here.
				op->operatorKind = static_cast<char>(spec.extra);
				return &op->head;
			}
		case ITEM_COLUMN_DEFAULT:
			{
				ColumnDefaultItem *def = g.make<ColumnDefaultItem>(spec.kind, spec.name, spec.oid, spec.schema);

				def->columnNumber = spec.extra;
				return &def->head;
			}
		default:
			/* the largest record, so that every kind's fields read as zero */
			return &g.make<TableItem>(spec.kind, spec.name, spec.oid, spec.schema)->head;
	}
}

TEST(DumpSort, KindOrderAndTieBreaks)
{
	Graph		types;
	TypeItem   *beta = types.make<TypeItem>(ITEM_TYPE, "beta", kTypeBeta, "s");
	TypeItem   *alpha = types.make<TypeItem>(ITEM_TYPE, "alpha", kTypeAlpha, "s");
	// The index takes one array of records with a fixed stride, so the two separately allocated
	// items are copied side by side, in ascending order of OID.
	TypeItem	typeRecords[2] = {*beta, *alpha};

	// Lets the name comparison turn argument type OIDs into names: 9101 is alpha and goes before
	// 9100, beta. OIDs 77 and 78 are not in the index, so that row is decided by the functions'
	// own OIDs.
	setOidIndex(ITEM_TYPE, typeRecords, 2, sizeof(TypeItem));
	for (const OrderCase &c : kOrderCases)
	{
		SCOPED_TRACE(c.what);
		Graph		g;
		DumpItem   *first = makeSpecItem(g, c.first);
		DumpItem   *second = makeSpecItem(g, c.second);

		// Both input orders are tried, since a sort that did nothing would pass with one of them.
		for (bool swapped : {false, true})
		{
			DumpItem   *order[2] = {swapped ? first : second, swapped ? second : first};

			if (c.byOid)
				sortByKindAndOid(order, 2);
			else
				sortByKindAndName(order, 2);
			EXPECT_EQ(order[0], first);
			EXPECT_EQ(order[1], second);
		}
	}
	// The index refers to typeRecords, which ends with this test, so it is cleared before
	// returning.
	setOidIndex(ITEM_TYPE, nullptr, 0, sizeof(TypeItem));
}

TEST(DumpSort, DependentItemMovesOnlyAsFarAsNeeded)
{
	Graph		g;
	FunctionItem *a = g.function("a");
	FunctionItem *b = g.function("b");

	g.function("c");
	g.table("t");
	g.make<SchemaItem>(ITEM_SCHEMA, "s", 1);
	// The pre-sort gives s, a, b, c, t. Only b has to move, to the place just before a; c and t
	// stay behind them.
	depends(a, b);
	EXPECT_EQ(labels(g.sorted()), "SCHEMA s, FUNCTION b, FUNCTION a, FUNCTION c, TABLE t");
}

TEST(DumpSort, AcyclicGraphsComeOutInDependencyOrder)
{
	// A fixed seed, so that a failing graph can be built again.
	std::mt19937 random(124);
	Graph		g;
	std::vector<DumpItem *> &items = g.items;

	/* kinds whose order needs no fields beyond the head */
	const DumpItemKind kinds[] = {ITEM_SCHEMA, ITEM_TYPE, ITEM_TABLE, ITEM_INDEX, ITEM_CONSTRAINT, ITEM_TABLE_DATA, ITEM_TRIGGER};

	for (int i = 0; i < 2000; i++)
	{
		// 2000 items share 500 names, which makes many equal names and so exercises the weaker
		// sort keys.
		std::string name = "n" + std::to_string(random() % 500);

		g.make<TableItem>(kinds[random() % (sizeof(kinds) / sizeof(kinds[0]))], name.c_str(), random() % 100000);
	}
	/* every item depends on up to three items made before it */
	for (size_t i = 1; i < items.size(); i++)
		for (int k = random() % 4; k > 0; k--)
			depends(items[i], items[random() % i]);

	std::vector<DumpItem *> order = g.sorted();
	// Sorting again from the same items must give the same order. Each dependency points to an
	// item made earlier, so the graph has no loop and no repair changes it between the two calls.
	std::vector<DumpItem *> again = g.sorted();
	std::map<DumpObjectId, size_t> place;

	ASSERT_EQ(order.size(), items.size());
	EXPECT_EQ(order, again);
	for (size_t i = 0; i < order.size(); i++)
		place[order[i]->dumpId] = i;
	// As many distinct IDs as items: together with the equal sizes this shows that no item was
	// lost or returned twice.
	EXPECT_EQ(place.size(), items.size());
	// Checks each dependency on its own: the place of the referenced item must be lower than that
	// of the dependent one.
	for (const DumpItem *item : items)
		for (int k = 0; k < item->dependencyCount; k++)
			EXPECT_LT(place[item->dependencies[k]], place[item->dumpId]);
}

/* A loop repair: the items, the order they come out in, what is written on standard error. */
struct RepairCase
{
	const char *what;
	// Makes the items and the loop, and calls boundaries() itself once they are complete.
	std::function<void(Graph &)> build;
	const char *order;
	// Runs after the sort, because it looks at the flags and dependencies that the repair has
	// changed.
	std::function<void(Graph &)> check;
};

// Matches kind and name together, since a table and its default, or a type and its shell, can
// share a name. With DumpItem as T it returns just the head.
template <typename T>
T		   *
itemNamed(Graph &g, DumpItemKind kind, const char *name)
{
	for (DumpItem *item : g.items)
		if (item->kind == kind && strcmp(item->name, name) == 0)
			return reinterpret_cast<T *>(item);
	ADD_FAILURE() << "no item " << name;
	return nullptr;
}

/* A base type with its shell, and its input function, depending on each other. */
void
buildTypeFunctionLoop(Graph &g)
{
	TypeItem   *type = g.make<TypeItem>(ITEM_TYPE, "t", 500);
	ShellTypeItem *shell = g.make<ShellTypeItem>(ITEM_SHELL_TYPE, "t");
	FunctionItem *in = g.function("t_in");

	// The shell starts as not to be dumped; the repair must switch it on.
	shell->head.dump = false;
	shell->baseType = type;
	type->shellType = shell;
	// The loop is t -> t_in -> t. Breaking it needs the shell to stand in for the type in the
	// function's dependency.
	depends(type, in);
	depends(in, type);
	g.boundaries();
}

/* A view and its ON SELECT rule. */
void
buildViewRuleLoop(Graph &g, char relationKind)
{
	TableItem  *view = g.table("v", relationKind);
	RuleItem   *rule = g.make<RuleItem>(ITEM_RULE, "_RETURN", 600);

	rule->table = view;
	// Together with instead, '1' marks the rule as the view's own ON SELECT rule. The cases that
	// warn change one of these two fields.
	rule->eventType = '1';
	rule->instead = true;
	depends(view, rule);
	depends(rule, view);
	g.boundaries();
}

/* A view whose ON SELECT rule calls a function that takes the view's row type. */
void
buildViewRuleFunctionLoop(Graph &g)
{
	TableItem  *view = g.table("v", 'v');
	RuleItem   *rule = g.make<RuleItem>(ITEM_RULE, "_RETURN", 600);
	FunctionItem *f = g.function("f");
	TriggerItem *trigger = g.make<TriggerItem>(ITEM_TRIGGER, "trg", 700);

	// Set so that the check can see the options move from the view to the rule.
	view->options = tool_strdup("security_barrier=true");
	view->triggers = trigger;
	view->triggerCount = 1;
	trigger->table = view;
	rule->table = view;
	rule->eventType = '1';
	rule->instead = true;
	// A loop of three, v -> _RETURN -> f -> v, so it cannot be settled between the view and its
	// rule alone.
	depends(view, rule);
	depends(rule, f);
	depends(f, view);
	// The trigger is outside the loop, but it must also wait for the rule once that is created
	// separately.
	depends(trigger, view);
	g.boundaries();
}

/* An owner (table or domain) with a part of it (CHECK constraint or default), in a loop of two. */
void
buildPartLoop(Graph &g, DumpItemKind ownerKind, DumpItemKind partKind, bool throughFunction)
{
	DumpItem   *owner;

	if (ownerKind == ITEM_TABLE)
	{
		TableItem  *t = g.table("t");

		// The description of a default looks up the column's name by number, so the table needs
		// its one column c for "ATTRDEF t.c".
		t->columnCount = 1;
		t->columnNames = static_cast<char **>(tool_malloc(sizeof(char *)));
		t->columnNames[0] = tool_strdup("c");
		owner = &t->head;
	}
	else
	{
		TypeItem   *dom = g.make<TypeItem>(ITEM_TYPE, "dom", 500);

		// 'd' marks the type as a domain.
		dom->typtype = 'd';
		owner = &dom->head;
	}

	DumpItem   *part;

	if (partKind == ITEM_COLUMN_DEFAULT)
	{
		ColumnDefaultItem *def = g.make<ColumnDefaultItem>(ITEM_COLUMN_DEFAULT, "t", 0);

		// The owner is cast to a table, so a column default may be asked for only with ITEM_TABLE
		// as the owner kind.
		def->table = reinterpret_cast<TableItem *>(owner);
		def->columnNumber = 1;
		part = &def->head;
	}
	else
	{
		ConstraintItem *check = g.make<ConstraintItem>(ITEM_CONSTRAINT, "chk", 800);

		// 'c' is a CHECK constraint. It refers to its owner through table or through domain, and
		// the other pointer stays null.
		check->constraintType = 'c';
		if (ownerKind == ITEM_TABLE)
			check->table = reinterpret_cast<TableItem *>(owner);
		else
			check->domain = reinterpret_cast<TypeItem *>(owner);
		part = &check->head;
	}
	depends(owner, part);
	if (throughFunction)
	{
		FunctionItem *f = g.function("f");

		depends(part, f);
		depends(f, owner);
	}
	else
		depends(part, owner);
	g.boundaries();
}

// Returns the flag of the first default or constraint in the list, which is enough because
// buildPartLoop makes exactly one.
bool
separateOf(Graph &g)
{
	for (DumpItem *item : g.items)
	{
		if (item->kind == ITEM_COLUMN_DEFAULT)
			return reinterpret_cast<ColumnDefaultItem *>(item)->separate;
		if (item->kind == ITEM_CONSTRAINT)
			return reinterpret_cast<ConstraintItem *>(item)->separate;
	}
	return false;
}

// A separate constraint also depends on the post-data boundary, which is what places it after the
// table data in the expected order.
void
checkIsSeparateAfterData(Graph &g)
{
	EXPECT_TRUE(separateOf(g));
	EXPECT_TRUE(hasDependency(itemNamed<DumpItem>(g, ITEM_CONSTRAINT, "chk"), g.postData));
}

const RepairCase kRepairCases[] = {
	{"type and its input function: the function uses the shell type", buildTypeFunctionLoop,
	 "SHELL TYPE t, FUNCTION t_in, TYPE t, PRE-DATA BOUNDARY, POST-DATA BOUNDARY",
	 [](Graph &g) {
		 TypeItem   *type = itemNamed<TypeItem>(g, ITEM_TYPE, "t");
		 FunctionItem *in = itemNamed<FunctionItem>(g, ITEM_FUNCTION, "t_in");

		 // The function's dependency moves from the type to the shell while the type still needs
		 // the function, which gives the order shell, function, type.
		 EXPECT_TRUE(type->shellType->head.dump);
		 EXPECT_FALSE(hasDependency(in, type));
		 EXPECT_TRUE(hasDependency(in, type->shellType));
	 }},
	{"view and its rule", [](Graph &g) { buildViewRuleLoop(g, 'v'); },
	 "RULE _RETURN, TABLE v, PRE-DATA BOUNDARY, POST-DATA BOUNDARY",
	 [](Graph &g) {
		 TableItem  *view = itemNamed<TableItem>(g, ITEM_TABLE, "v");

		 // In a loop of just the two, the rule's dependency on the view is dropped and the view's
		 // on the rule kept, so the rule sorts first. The view keeps its kind, and the rule is not
		 // made separate.
		 EXPECT_EQ(view->relationKind, 'v');
		 EXPECT_FALSE(itemNamed<RuleItem>(g, ITEM_RULE, "_RETURN")->separate);
	 }},
	{"materialized view and its rule", [](Graph &g) { buildViewRuleLoop(g, 'm'); },
	 "RULE _RETURN, TABLE v, PRE-DATA BOUNDARY, POST-DATA BOUNDARY",
	 [](Graph &g) { EXPECT_EQ(itemNamed<TableItem>(g, ITEM_TABLE, "v")->relationKind, 'm'); }},
	{"view, rule and function: the view becomes a table and its rule comes after", buildViewRuleFunctionLoop,
	 "TABLE v, FUNCTION f, PRE-DATA BOUNDARY, POST-DATA BOUNDARY, RULE _RETURN, TRIGGER trg",
	 [](Graph &g) {
		 TableItem  *view = itemNamed<TableItem>(g, ITEM_TABLE, "v");
		 RuleItem   *rule = itemNamed<RuleItem>(g, ITEM_RULE, "_RETURN");

		 // The view is turned into a plain table that f can refer to. Its dependency on the rule
		 // goes away, and the rule instead waits for the view and the post-data boundary.
		 EXPECT_EQ(view->relationKind, 'r');
		 EXPECT_TRUE(rule->separate);
		 EXPECT_EQ(view->options, nullptr);
		 EXPECT_STREQ(rule->options, "security_barrier=true");
		 EXPECT_TRUE(hasDependency(rule, view));
		 EXPECT_TRUE(hasDependency(rule, g.postData));
		 EXPECT_FALSE(hasDependency(view, rule));
		 // The trigger has to follow the rule, because until the rule exists v is still a table.
		 EXPECT_TRUE(hasDependency(view->triggers, rule));
	 }},
	{"materialized view reading table data: its definition is postponed",
	 [](Graph &g) {
		 TableItem  *t = g.table("t");
		 TableItem  *m = g.table("m", 'm');
		 TableDataItem *d = g.data(t);

		 // m needs the data of t, the data follows the pre-data boundary, and that boundary waits
		 // for m. The repair removes the last link, so m comes out between the two boundaries.
		 depends(m, d);
		 g.boundaries();
	 },
	 "TABLE t, PRE-DATA BOUNDARY, TABLE DATA t, TABLE m, POST-DATA BOUNDARY",
	 [](Graph &g) {
		 TableItem  *m = itemNamed<TableItem>(g, ITEM_TABLE, "m");

		 EXPECT_TRUE(m->definitionPostponed);
		 EXPECT_FALSE(hasDependency(g.preData, m));
		 EXPECT_FALSE(itemNamed<TableItem>(g, ITEM_TABLE, "t")->definitionPostponed);
	 }},
	{"table and its CHECK constraint", [](Graph &g) { buildPartLoop(g, ITEM_TABLE, ITEM_CONSTRAINT, false); },
	 "CONSTRAINT chk, TABLE t, PRE-DATA BOUNDARY, POST-DATA BOUNDARY",
	 [](Graph &g) { EXPECT_FALSE(separateOf(g)); }},
	{"table and its column default", [](Graph &g) { buildPartLoop(g, ITEM_TABLE, ITEM_COLUMN_DEFAULT, false); },
	 "ATTRDEF t.c, TABLE t, PRE-DATA BOUNDARY, POST-DATA BOUNDARY", [](Graph &g) { EXPECT_FALSE(separateOf(g)); }},
	{"domain and its CHECK constraint", [](Graph &g) { buildPartLoop(g, ITEM_TYPE, ITEM_CONSTRAINT, false); },
	 "CONSTRAINT chk, TYPE dom, PRE-DATA BOUNDARY, POST-DATA BOUNDARY",
	 [](Graph &g) { EXPECT_FALSE(separateOf(g)); }},
	{"table, CHECK constraint and function: the constraint goes after the data",
	 [](Graph &g) { buildPartLoop(g, ITEM_TABLE, ITEM_CONSTRAINT, true); },
	 "TABLE t, FUNCTION f, PRE-DATA BOUNDARY, POST-DATA BOUNDARY, CONSTRAINT chk",
	 checkIsSeparateAfterData},
	{"table, column default and function: the default is emitted on its own",
	 [](Graph &g) { buildPartLoop(g, ITEM_TABLE, ITEM_COLUMN_DEFAULT, true); },
	 "TABLE t, FUNCTION f, ATTRDEF t.c, PRE-DATA BOUNDARY, POST-DATA BOUNDARY",
	 [](Graph &g) {
		 DumpItem   *def = itemNamed<DumpItem>(g, ITEM_COLUMN_DEFAULT, "t");

		 EXPECT_TRUE(separateOf(g));
		 EXPECT_TRUE(hasDependency(def, itemNamed<DumpItem>(g, ITEM_TABLE, "t")));
		 // Unlike a separate constraint, a separate default only has to follow its table, so it
		 // stays before the pre-data boundary.
		 EXPECT_FALSE(hasDependency(def, g.postData));
	 }},
	{"domain, CHECK constraint and function: the constraint goes after the data",
	 [](Graph &g) { buildPartLoop(g, ITEM_TYPE, ITEM_CONSTRAINT, true); },
	 "TYPE dom, FUNCTION f, PRE-DATA BOUNDARY, POST-DATA BOUNDARY, CONSTRAINT chk",
	 checkIsSeparateAfterData},
};

TEST(DumpSort, LoopRepairs)
{
	for (const RepairCase &c : kRepairCases)
	{
		SCOPED_TRACE(c.what);
		Graph		g;
		std::vector<DumpItem *> order;

		// The order of steps matters: build makes the loop, sorted() repairs it, and check reads
		// the repaired items.
		c.build(g);
		/* these repairs are silent */
		EXPECT_EQ(stderrOf([&] { order = g.sorted(); }), "");
		EXPECT_EQ(labels(order), c.order);
		c.check(g);
	}
}

/* Two-item loops no repair fits: the first item is a view in the ones with a rule. */
struct UnfitCase
{
	const char *what;
	// 0 means that both items are functions; other values go into the rule's eventType.
	char		eventType;
	bool		instead;
	const char *order;
};

const UnfitCase kUnfitCases[] = {
	{"two functions", 0, false, "FUNCTION a, FUNCTION b, TABLE t"},
	{"a view and a rule without INSTEAD", '1', false, "TABLE a, TABLE t, RULE b"},
	{"a view and an INSTEAD rule on insert", '3', true, "TABLE a, TABLE t, RULE b"},
};

TEST(DumpSort, ArbitraryBreakWarns)
{
	for (const UnfitCase &c : kUnfitCases)
	{
		SCOPED_TRACE(c.what);
		Graph		g;
		DumpItem   *a;
		DumpItem   *b;

		if (c.eventType == 0)
		{
			a = &g.function("a")->head;
			b = &g.function("b")->head;
		}
		else
		{
			TableItem  *view = g.table("a", 'v');
			RuleItem   *rule = g.make<RuleItem>(ITEM_RULE, "b", 600);

			rule->table = view;
			rule->eventType = c.eventType;
			rule->instead = c.instead;
			a = &view->head;
			b = &rule->head;
		}

		TableItem  *t = g.table("t");
		std::vector<DumpItem *> order;

		depends(a, b);
		depends(b, a);
		// A third item outside the loop shows that sorting goes on after the forced break and
		// still puts t behind a.
		depends(t, a);
		std::string text = stderrOf([&] { order = g.sorted(); });

		EXPECT_EQ(text, "vq_dump: [sorter] WARNING: could not resolve dependency loop among these items:\n"
				  "vq_dump: [sorter]   " + description(a) + "\n"
				  "vq_dump: [sorter]   " + description(b) + "\n");
		EXPECT_EQ(labels(order), c.order);
		// The break drops the first item's dependency on the second and leaves the other, so a
		// comes before b. The rule's kind sorts late, which is why t can stand between them in two
		// of the cases.
		EXPECT_FALSE(hasDependency(a, b));
		EXPECT_TRUE(hasDependency(b, a));
	}
}

TEST(DumpSort, SelfDependencyWarnsWithOneDescription)
{
	Graph		g;
	FunctionItem *f = g.function("f");
	std::vector<DumpItem *> order;

	g.table("t");
	// A loop of one item: it is described once, and its dependency on itself is removed, which
	// leaves the count at 0.
	depends(f, f);
	std::string text = stderrOf([&] { order = g.sorted(); });

	EXPECT_EQ(text, "vq_dump: [sorter] WARNING: could not resolve dependency loop among these items:\n"
			  "vq_dump: [sorter]   FUNCTION f  (ID " + std::to_string(f->head.dumpId) + " OID " +
			  std::to_string(f->head.catalogKey.oid) + ")\n");
	EXPECT_EQ(f->head.dependencyCount, 0);
	EXPECT_EQ(labels(order), "FUNCTION f, TABLE t");
}

TEST(DumpSort, CircularTableDataGivesTheNotice)
{
	Graph		g;
	TableDataItem *a = g.data(g.table("a"));
	TableDataItem *b = g.data(g.table("b"));
	std::vector<DumpItem *> order;

	// Loops made only of table data come from foreign keys. They get a notice with the table names
	// instead of the warning with item descriptions, and the sort still finishes.
	depends(a, b);
	depends(b, a);
	g.boundaries();
	std::string text = stderrOf([&] { order = g.sorted(); });

	EXPECT_EQ(text, "vq_dump: NOTICE: there are circular foreign-key constraints among these table(s):\n"
			  "vq_dump:   a\n"
			  "vq_dump:   b\n"
			  "vq_dump: You might not be able to restore the dump without using --disable-triggers or temporarily "
			  "dropping the constraints.\n"
			  "vq_dump: Consider using a full dump instead of a --data-only dump to avoid this problem.\n");
	EXPECT_EQ(labels(order), "TABLE a, TABLE b, PRE-DATA BOUNDARY, TABLE DATA a, TABLE DATA b, POST-DATA BOUNDARY");
}

TEST(DumpSort, InvalidDumpIdsAreFatal)
{
	Graph		g;
	FunctionItem *f = g.function("f");
	// The first number that has not been handed out as a dump ID, so it is out of range for the
	// sorter.
	DumpObjectId beyond = highestDumpId() + 1;
	DumpItem	stray = f->head;

	stray.dumpId = beyond;
	// The copy has f's dependency pointer; a count of 0 keeps the sorter from following it.
	stray.dependencyCount = 0;
	DumpItem   *strays[1] = {&stray};
	DumpItem   *fs[1] = {&f->head};

	toolProgramName = "vq_dump";
	// The pattern is a regular expression, hence the escaped brackets. This call checks the item's
	// own ID, the next one an ID in its dependency list.
	EXPECT_EXIT(sortDumpItems(strays, 1, 0, 0), ::testing::ExitedWithCode(1),
				"vq_dump: \\[sorter\\] invalid dumpId " + std::to_string(beyond));
	depends(f, &stray);
	EXPECT_EXIT(sortDumpItems(fs, 1, 0, 0), ::testing::ExitedWithCode(1),
				"vq_dump: \\[sorter\\] invalid dependency " + std::to_string(beyond));
	toolProgramName = nullptr;
	// The exits happened in child processes, so f still carries the bad dependency here and has to
	// be cleaned up.
	removeItemDependency(&f->head, beyond);
}

struct SizeCase
{
	const char *what;
	// Sizes in pages, in the order in which the tables are made; indexPages does the same for
	// indexes.
	std::vector<int> dataPages;
	std::vector<int> indexPages;
	/* the positions the items were made at, in the expected order */
	std::vector<int> dataOrder;
	// Works like dataOrder: {1, 0} means that the second index made comes first.
	std::vector<int> indexOrder;
};

/* Sixty items of three sizes: enough for the sort to reorder ties if it were left to. */
SizeCase
manyTies()
{
	SizeCase	c = {"many equal sizes keep their order", {}, {}, {}, {}};

	// Item i gets i % 3 pages, so each size occurs twenty times.
	for (int i = 0; i < 60; i++)
		c.dataPages.push_back(i % 3);
	// The expected order is 2, 5, 8 and so on for size 2, then 1, 4, 7 for size 1, then 0, 3, 6
	// for size 0: largest first, and within a size the order of creation.
	for (int pages = 2; pages >= 0; pages--)
		for (int i = pages; i < 60; i += 3)
			c.dataOrder.push_back(i);
	return c;
}

// In the second row the sizes 10, 30, 10, 30, 20 give the positions 1, 3, 4, 0, 2: the two of 30,
// then the 20, then the two of 10.
const SizeCase kSizeCases[] = {
	{"largest first, the last item included", {10, 20, 30}, {1, 5}, {2, 1, 0}, {1, 0}},
	{"equal sizes keep their order", {10, 30, 10, 30, 20}, {4, 4, 4}, {1, 3, 4, 0, 2}, {0, 1, 2}},
	{"one item each", {7}, {3}, {0}, {0}},
	{"no indexes", {1, 2}, {}, {1, 0}, {}},
	manyTies(),
};

TEST(DumpSort, DataAndIndexesBySize)
{
	for (const SizeCase &c : kSizeCases)
	{
		SCOPED_TRACE(c.what);
		Graph		g;
		std::vector<DumpItem *> data,
					indexes;

		// The schema before and the trigger after enclose the data and index items, to show that
		// the size sort leaves other kinds in place.
		g.make<SchemaItem>(ITEM_SCHEMA, "s", 1);
		for (size_t i = 0; i < c.dataPages.size(); i++)
		{
			/* names that sort in the order the items are made */
			std::string name = "t" + std::to_string(100 + i);
			TableItem  *t = g.table(name.c_str());

			t->pages = c.dataPages[i];
			// The size is set on the table, yet the data item is what gets sorted by it, through
			// its table pointer.
			data.push_back(&g.data(t)->head);
		}
		for (size_t i = 0; i < c.indexPages.size(); i++)
		{
			std::string name = "i" + std::to_string(i);
			IndexItem  *index = g.make<IndexItem>(ITEM_INDEX, name.c_str(), 1000 + i);

			index->pages = c.indexPages[i];
			indexes.push_back(&index->head);
		}
		g.make<TriggerItem>(ITEM_TRIGGER, "trg", 2000);

		std::vector<DumpItem *> order = g.items;

		sortByKindAndName(order.data(), static_cast<int>(order.size()));
		sortDataAndIndexesBySize(order.data(), static_cast<int>(order.size()));

		// Starts from the actual order and overwrites only the data and index places, so the
		// comparison is about those two runs.
		std::vector<DumpItem *> expected = order;
		// After the kind sort come one schema, the tables, their data, the indexes and the
		// trigger. With three tables the data therefore starts at place 4.
		size_t		at = 1 + c.dataPages.size();

		for (size_t i = 0; i < c.dataOrder.size(); i++)
			expected[at + i] = data[c.dataOrder[i]];
		// The indexes follow directly behind the data items.
		at += c.dataOrder.size();
		for (size_t i = 0; i < c.indexOrder.size(); i++)
			expected[at + i] = indexes[c.indexOrder[i]];
		EXPECT_EQ(labels(order), labels(expected));
		EXPECT_EQ(order.back()->kind, ITEM_TRIGGER);
	}
}

struct DescriptionCase
{
	DumpItemKind kind;
	const char *expected;
};

// The last row has a kind without a name of its own, which is printed by its number. Some kinds
// leave out the item's name or the OID, and the event trigger has one blank before the parenthesis
// where the others have two.
const DescriptionCase kDescriptionCases[] = {
	{ITEM_SCHEMA, "SCHEMA n  (ID 7 OID 4000000000)"},
	{ITEM_TYPE, "TYPE n  (ID 7 OID 4000000000)"},
	{ITEM_SHELL_TYPE, "SHELL TYPE n  (ID 7 OID 4000000000)"},
	{ITEM_OPERATOR_FAMILY, "OPERATOR FAMILY n  (ID 7 OID 4000000000)"},
	{ITEM_FOREIGN_KEY, "FK CONSTRAINT n  (ID 7 OID 4000000000)"},
	{ITEM_LANGUAGE, "PROCEDURAL LANGUAGE n  (ID 7 OID 4000000000)"},
	{ITEM_TABLE_DATA, "TABLE DATA n  (ID 7 OID 4000000000)"},
	{ITEM_TS_CONFIGURATION, "TEXT SEARCH CONFIGURATION n  (ID 7 OID 4000000000)"},
	{ITEM_FOREIGN_DATA_WRAPPER, "FOREIGN DATA WRAPPER n  (ID 7 OID 4000000000)"},
	{ITEM_DEFAULT_PRIVILEGES, "DEFAULT ACL n  (ID 7 OID 4000000000)"},
	{ITEM_LARGE_OBJECT, "BLOB  (ID 7 OID 4000000000)"},
	{ITEM_LARGE_OBJECT_DATA, "BLOB DATA  (ID 7)"},
	{ITEM_PRE_DATA_BOUNDARY, "PRE-DATA BOUNDARY  (ID 7)"},
	{ITEM_POST_DATA_BOUNDARY, "POST-DATA BOUNDARY  (ID 7)"},
	{ITEM_EVENT_TRIGGER, "EVENT TRIGGER n (ID 7 OID 4000000000)"},
	{ITEM_MATVIEW_REFRESH, "REFRESH MATERIALIZED VIEW n  (ID 7 OID 4000000000)"},
	{static_cast<DumpItemKind>(40), "object type 40  (ID 7 OID 4000000000)"},
};

TEST(DumpSort, Descriptions)
{
	char		name[] = "n";
	char		buffer[1024];

	for (const DescriptionCase &c : kDescriptionCases)
	{
		// A zeroed TableItem serves for each of the kinds, as these descriptions need no more than
		// the head.
		TableItem	record = {};

		record.head.kind = c.kind;
		record.head.dumpId = 7;
		record.head.catalogKey = {relation_oid::vq_class, 4000000000u};
		record.head.name = name;
		describeDumpItem(&record.head, buffer, sizeof(buffer));
		EXPECT_STREQ(buffer, c.expected);
	}

	char		column[] = "col";
	char	   *columns[] = {column};
	TableItem	table = {};
	ColumnDefaultItem def = {};
	CastItem	cast = {};
	char		tableName[] = "t";

	table.head.name = tableName;
	table.columnCount = 1;
	table.columnNames = columns;
	// The remaining cases need fields beyond the head: the default is described by its table's
	// name and the column found by number, the cast by its two type OIDs, so its name may be null.
	def.head = {ITEM_COLUMN_DEFAULT, {2604, 42}, 8, tableName, nullptr, true, false, nullptr, 0, 0};
	def.table = &table;
	def.columnNumber = 1;
	describeDumpItem(&def.head, buffer, sizeof(buffer));
	EXPECT_STREQ(buffer, "ATTRDEF t.col  (ID 8 OID 42)");
	cast.head = {ITEM_CAST, {2605, 43}, 9, nullptr, nullptr, true, false, nullptr, 0, 0};
	cast.sourceType = 23;
	cast.targetType = 25;
	describeDumpItem(&cast.head, buffer, sizeof(buffer));
	EXPECT_STREQ(buffer, "CAST 23 to 25  (ID 9 OID 43)");

	/* bounded by the buffer and always terminated */
	char		small[9];

	// One byte larger than the size passed below and filled with 'x', so that a write past the
	// limit would show.
	memset(small, 'x', sizeof(small));
	// Size 8 leaves room for seven characters and the terminator, which cuts the text to "CAST
	// 23". The ninth byte must stay as it was.
	describeDumpItem(&cast.head, small, 8);
	EXPECT_STREQ(small, "CAST 23");
	EXPECT_EQ(small[8], 'x');
	// With size 1 only the terminator fits.
	describeDumpItem(&cast.head, small, 1);
	EXPECT_STREQ(small, "");
	small[0] = 'x';
	// With size 0 not even the terminator may be written, so the 'x' stays.
	describeDumpItem(&cast.head, small, 0);
	EXPECT_EQ(small[0], 'x');
}

}								/* namespace */
