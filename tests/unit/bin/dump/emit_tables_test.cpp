/*
 * emit_tables_test.cpp
 *	  vq_dump's writers of tables, views, foreign tables, sequences,
 *	  indexes, constraints, rules, triggers and event triggers: the
 *	  table-of-contents entries each writes (tag, kind, section, schema,
 *	  owner, definition, drop text, dependencies), normal and in
 *	  binary-upgrade mode, over a scripted server that answers the writers'
 *	  queries with canned rows, for current and old server versions.
 *
 * The comment and label caches are loaded once per process, so every case
 * answers their queries with the same rows (kSharedRows).
 */
#include "c.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "catalog/vq_relation_oids.h"
#include "common/fe_memutils.h"
#include "dump_emit.h"
#include "dump_test_archive.h"

namespace
{

// These OIDs also appear as text in kSharedRows: 16400 is the people table, 16410 its check, 16450
// the sequence, and so on. A number changed here without the matching objoid there makes the
// expected comments, labels and column privileges vanish from the output.
constexpr Oid kPeople = 16400;
constexpr Oid kPeopleCheck = 16410;
constexpr Oid kKeyIndex = 16420;
constexpr Oid kKey = 16421;
constexpr Oid kTrigger = 16430;
constexpr Oid kRule = 16440;
constexpr Oid kCounter = 16450;

/* Comments, labels, binary-upgrade OIDs, view text and column privileges. */
const char *const kSharedRows = R"(
	["SELECT description, classoid", ["description", "classoid", "objoid", "objsubid"],
	 [["the people", "1259", "16400", "0"], ["display name", "1259", "16400", "2"],
	  ["pk index", "1259", "16420", "0"], ["the counter", "1259", "16450", "0"],
	  ["positive ids", "2606", "16410", "0"], ["the key", "2606", "16421", "0"],
	  ["returns", "2618", "16440", "0"], ["fires", "2620", "16430", "0"]]],
	["SELECT label, provider, classoid", ["label", "provider", "classoid", "objoid", "objsubid"],
	 [["secret", "selinux", "1259", "16400", "0"], ["hidden", "selinux", "1259", "16400", "3"]]],
	["SELECT c.reltype AS crel", ["crel", "trel"], [["16401", null]]],
	["SELECT typarray FROM vq_catalog.vq_type", ["typarray"], [["16402"]]],
	["SELECT c.reltoastrelid, t.reltoastidxid", ["reltoastrelid", "reltoastidxid"], [["0", null]]],
	["SELECT vq_catalog.vq_get_viewdef(", ["viewdef"], [[" SELECT people.id\n   FROM people;"]]],
	["SELECT attname, attacl FROM vq_catalog.vq_attribute WHERE attrelid = '16400'", ["attname", "attacl"],
	 [["title", "{bob=r/alice}"]]],
	["SELECT attname, attacl", ["attname", "attacl"], []],
	["SELECT fs.srvname", ["srvname", "ftoptions"], [["files", "filename '/tmp/x'"]]]
)";

/* The case's rows before the shared ones. */
std::string
withSharedRows(const std::string &rows)
{
	// The case's rows need a comma after them only when there are some; an empty string followed
	// by a comma would break the JSON array. kSharedRows brings the rest of the list without its
	// own outer brackets, which are added here.
	return "[" + rows + (rows.empty() ? "" : ",") + kSharedRows + "]";
}

/* An archive over the fake server answering with the case's rows and the shared ones. */
struct Canned : CannedArchive
{
	// Called without arguments, this gives an archive with the shared rows alone on a 9.3 server.
	// Versions are one number, so 80300 means 8.3 and 70200 means 7.2. The writers pick their
	// queries and syntax by it, which is why the old-server cases pass it explicitly.
	explicit Canned(const std::string &rows = "", int version = 90312)
		: CannedArchive(withSharedRows(rows), version)
	{
	}
	// The table of contents is a circular list with tocHead as its sentinel, so the walk starts
	// after the head and stops on coming back to it. Null means that no entry with this id was
	// written, which is a normal answer: described() then falls back to the dump item.
	const TocItem *entryById(DumpObjectId id) const
	{
		for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
			if (te->dumpId == id)
				return te;
		return nullptr;
	}
	/*
	 * Every entry as a header line (kind, tag, section, schema, owner,
	 * tablespace, OIDs flag, what it depends on by kind and tag), its
	 * definition and its drop text.
	 */
	std::string described() const
	{
		// Indexed directly by te->section, so the order of these names has to follow the numeric
		// values of the sections, and a section beyond 4 would need a new name here. Slot 0 is
		// blank.
		static const char *const sections[] = {"", "none", "pre-data", "data", "post-data"};
		std::string out;

		for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
		{
			// Kind, tag and owner are joined as C strings and so must not be null, unlike the
			// schema, for which a dash stands in. Event triggers show that dash, since they are
			// made with a null schema.
			out += std::string("-- ") + te->description + " \"" + te->tag + "\" " + sections[te->section] +
				" schema=" + (te->namespace_ ? te->namespace_ : "-") + " owner=" + te->owner;
			// Left out when empty, so that most expectations need not mention it. The view in
			// ViewsAndForeignTables relies on this: its item has tablespace "fast", yet its header
			// is expected without one, while the materialized view keeps it.
			if (te->tablespace != nullptr && te->tablespace[0] != '\0')
				out += std::string(" tablespace=") + te->tablespace;
			if (te->withOids)
				out += " oids";
			// Marks entries that carry no catalog OID of their own. In the expectations these are
			// comments, labels, privileges, SEQUENCE OWNED BY and SEQUENCE SET, which all hang on
			// another object's entry.
			if (te->catalogKey.oid == 0)
				out += " no-key";
			// Ids are turned into kind and tag because the numbers depend on how many items
			// earlier cases registered. An id with an entry prints that entry; one that is merely
			// registered prints "item" and its name, as in a data-only dump where SEQUENCE SET
			// points to "item counter"; an unknown one prints "?".
			for (int i = 0; i < te->dependencyCount; i++)
			{
				const TocItem *other = entryById(te->dependencies[i]);
				DumpItem   *item = dumpItemById(te->dependencies[i]);

				out += std::string(" -> ") + (other ? std::string(other->description) + " " + other->tag
											  : item ? std::string("item ") + item->name : std::string("?"));
			}
			// The definition must not be null, and it follows the header's line break as it
			// stands. No line break is added after it or after the drop text, so both must end in
			// one of their own for the next header to start on a fresh line.
			out += std::string("\n") + te->definition;
			if (te->dropStatement != nullptr && te->dropStatement[0] != '\0')
				out += std::string("-- drop: ") + te->dropStatement;
		}
		return out;
	}
};

/* Puts the settings back as they were when the case ends. */
struct SettingsGuard
{
	// Copied when the guard is constructed, so a case has to declare it before touching
	// dumpSettings. The settings are global to the process; without the guard, a case that turns
	// on binaryUpgrade or dataOnly would change the output of the cases run after it.
	DumpSettings saved = dumpSettings;

	~SettingsGuard() { dumpSettings = saved; }
};

template <typename Record>
Record *
newItem(DumpItemKind kind, Oid catalog, Oid oid, const char *name, SchemaItem *schema)
{
	Record	   *item = static_cast<Record *>(tool_malloc0(sizeof(Record)));

	item->head.kind = kind;
	item->head.catalogKey = {catalog, oid};
	registerDumpItem(&item->head);
	item->head.name = tool_strdup(name);
	item->head.schema = schema;
	return item;
}

// Schemas are kept for the whole process, so two tables made with "public", even in different
// cases, share one SchemaItem and can be recognized as being in the same schema by pointer. The
// vector holds pointers, so growing it doesn't move the items.
SchemaItem *
schemaNamed(const char *name)
{
	static std::vector<SchemaItem *> schemas;

	for (SchemaItem *s : schemas)
		if (strcmp(s->head.name, name) == 0)
			return s;
	// The OID is 2200 plus the number of schemas made so far: the first name asked for gets 2200,
	// the second 2201. It therefore depends on which cases ran before, and no expectation should
	// mention it.
	SchemaItem *s = newItem<SchemaItem>(ITEM_SCHEMA, relation_oid::vq_namespace, 2200 + schemas.size(), name, nullptr);

	schemas.push_back(s);
	return s;
}

// The defaults describe a plain, local, nullable integer column, and a case names just what
// differs. Designated initializers must follow the order of declaration, so moving a field here
// breaks the lists that name it, such as the one in makePeople().
struct Column
{
	const char *name;
	const char *type = "integer";
	bool		notNull = false;
	bool		inheritedNotNull = false;
	bool		local = true;
	bool		dropped = false;
	const char *defaultExpression = nullptr;
	// A separate default is written by an entry of its own, so emitTable() must leave it out of
	// the column list. That is why people.split is expected as a bare "split integer".
	bool		defaultSeparate = false;
	// -1 stands for no explicit target and writes nothing; 100 on people.note gives ALTER COLUMN
	// note SET STATISTICS 100.
	int			statistics = -1;
	// A storage clause is expected only where the column's storage differs from its type's. Column
	// note has 'e' against 'x' and gets SET STORAGE EXTERNAL; the default pair 'p' and 'p' gets
	// nothing.
	char		storage = 'p';
	char		typeStorage = 'p';
	// 0 means no COLLATE clause. Any other value is an OID that must be findable when the table is
	// written, as useCollationC() arranges for 100.
	Oid			collation = 0;
	const char *options = "";
	const char *foreignOptions = "";
};

// A check goes inside CREATE TABLE when it is local and not separate. Of the three checks in
// makePeople(), people_later is separate and from_parent is not local, so people_id_check alone is
// expected there.
struct Check
{
	const char *name;
	Oid			oid;
	const char *definition;
	bool		local = true;
	bool		separate = false;
};

/* Replaces a text field of a record, freeing the old text. */
void
setText(char *&field, const char *text)
{
	// The old text is freed before the new one is copied, so text must not point into the field's
	// current value. The field itself must hold null, as in a zeroed record, or memory from
	// tool_strdup; a string literal assigned directly could not be freed here.
	tool_free(field);
	field = text != nullptr ? tool_strdup(text) : nullptr;
}

// One element more than asked for is allocated, so a table without columns still gets a real
// pointer and each array ends in a zeroed element. No constructors run, so T must be a type for
// which all-zero bytes are a valid value.
template <typename T>
T *
arrayOf(size_t n)
{
	return static_cast<T *>(tool_malloc0((n + 1) * sizeof(T)));
}

// Builds a table as the catalog reader would hand it to the writers. The column arrays run in
// parallel: index j in each describes the same column, whose attribute number is j + 1. Parents,
// toast table, typed-table name and options are left empty for the case to fill in afterwards.
TableItem *
makeTable(const char *schema, const char *name, Oid oid, char kind, const std::vector<Column> &columns,
		  const std::vector<Check> &checks = {})
{
	TableItem  *t = newItem<TableItem>(ITEM_TABLE, relation_oid::vq_class, oid, name, schemaNamed(schema));
	int			n = static_cast<int>(columns.size());

	// Empty texts are stored as allocated copies, not as null or literals, so that a case can swap
	// them with setText().
	t->owner = tool_strdup("alice");
	t->acl = tool_strdup("");
	t->relationKind = kind;
	t->persistence = 'p';
	t->tablespace = tool_strdup("");
	t->options = tool_strdup("");
	t->toastOptions = tool_strdup("");
	// These two values come back in the binary-upgrade expectations as relfrozenxid = '600' and
	// relminmxid = '1', so a change here has to be made there too.
	t->frozenXid = 600;
	t->minMultiXid = 1;
	t->columnCount = n;
	t->columnNames = arrayOf<char *>(n);
	t->columnTypeNames = arrayOf<char *>(n);
	t->typeModifiers = arrayOf<int>(n);
	t->statisticsTargets = arrayOf<int>(n);
	t->storage = arrayOf<char>(n);
	t->typeStorage = arrayOf<char>(n);
	t->dropped = arrayOf<bool>(n);
	t->lengths = arrayOf<int>(n);
	t->alignments = arrayOf<char>(n);
	t->local = arrayOf<bool>(n);
	t->columnOptions = arrayOf<char *>(n);
	t->collations = arrayOf<Oid>(n);
	t->foreignColumnOptions = arrayOf<char *>(n);
	t->notNull = arrayOf<bool>(n);
	t->inheritedNotNull = arrayOf<bool>(n);
	t->defaults = arrayOf<ColumnDefaultItem *>(n);
	for (int j = 0; j < n; j++)
	{
		const Column &c = columns[j];

		t->columnNames[j] = tool_strdup(c.name);
		t->columnTypeNames[j] = tool_strdup(c.type);
		// -1 means the type has no modifier. OldTypeNamesAndTypedUpgrade overwrites it to get
		// lengths and precisions.
		t->typeModifiers[j] = -1;
		t->statisticsTargets[j] = c.statistics;
		t->storage[j] = c.storage;
		t->typeStorage[j] = c.typeStorage;
		t->dropped[j] = c.dropped;
		// Length and alignment show up just for dropped columns in binary-upgrade mode, as "attlen
		// = 4, attalign = 'i'". They are the same whatever the column's type, so a text column
		// also gets 4 here.
		t->lengths[j] = 4;
		t->alignments[j] = 'i';
		t->local[j] = c.local;
		t->columnOptions[j] = tool_strdup(c.options);
		t->collations[j] = c.collation;
		t->foreignColumnOptions[j] = tool_strdup(c.foreignOptions);
		t->notNull[j] = c.notNull;
		t->inheritedNotNull[j] = c.inheritedNotNull;
		// A default is an item of its own that points back to its table; its name is the table's,
		// not the column's. The OID is the table's plus 50 plus j: for people (16400), title at
		// index 1 gets 16451 and split at index 3 gets 16453. Columns without a default keep a
		// null slot.
		if (c.defaultExpression != nullptr)
		{
			ColumnDefaultItem *d = newItem<ColumnDefaultItem>(ITEM_COLUMN_DEFAULT, relation_oid::vq_attrdef, oid + 50 + j, name,
															  t->head.schema);

			d->table = t;
			// Attribute numbers start at 1 while the arrays start at 0, hence the + 1 here and
			// plain j for the slot in defaults.
			d->columnNumber = j + 1;
			d->expression = tool_strdup(c.defaultExpression);
			d->separate = c.defaultSeparate;
			t->defaults[j] = d;
		}
	}
	t->checkCount = static_cast<int>(checks.size());
	// The checks lie side by side in one array instead of being made by newItem(), so the steps of
	// newItem() are repeated in the loop. Each is registered by its address inside the array,
	// which therefore must not be moved or freed afterwards.
	t->checks = arrayOf<ConstraintItem>(checks.size());
	for (size_t j = 0; j < checks.size(); j++)
	{
		ConstraintItem *c = &t->checks[j];

		c->head.kind = ITEM_CONSTRAINT;
		c->head.catalogKey = {relation_oid::vq_constraint, checks[j].oid};
		registerDumpItem(&c->head);
		c->head.name = tool_strdup(checks[j].name);
		c->head.schema = t->head.schema;
		c->table = t;
		c->constraintType = 'c';
		c->definition = tool_strdup(checks[j].definition);
		c->local = checks[j].local;
		c->separate = checks[j].separate;
	}
	return t;
}

TableItem *
makePeople()
{
	// Between them the columns cover the clauses emitTable() knows: id is just NOT NULL, title
	// adds a collation and an inline default, note has statistics, storage and options that need
	// ALTER statements, and split has a default written elsewhere. Each call builds a new record
	// with the same OIDs, so a case may change its copy freely.
	return makeTable("shop", "people", kPeople, 'r',
					 {{.name = "id", .notNull = true},
					  {.name = "title", .type = "text", .notNull = true, .defaultExpression = "'x'::text", .collation = 100},
					  {.name = "note", .type = "text", .statistics = 100, .storage = 'e', .typeStorage = 'x',
					   .options = "n_distinct=5"},
					  {.name = "split", .defaultExpression = "nextval('s'::regclass)", .defaultSeparate = true}},
					 {{"people_id_check", kPeopleCheck, "CHECK ((id > 0))"},
					  {"people_later", 16411, "CHECK ((id < 100)) NOT VALID", true, true},
					  {"from_parent", 16412, "CHECK ((id <> 7))", false}});
}

/* The child of shop.people: one local column, two inherited ones and a dropped one. */
TableItem *
makeKids(TableItem *parent)
{
	// Both id and title are NOT NULL by inheritance and not local, so a normal dump leaves them to
	// INHERITS and lists extra alone. The dropped column is last; it matters in binary-upgrade
	// mode, where it must still take up its attribute number.
	TableItem  *kids = makeTable("public", "kids", 16460, 'r',
								 {{.name = "id", .notNull = true, .inheritedNotNull = true, .local = false},
								  {.name = "title", .type = "text", .notNull = true, .inheritedNotNull = true,
								   .local = false},
								  {.name = "extra"},
								  {.name = "gone", .local = false, .dropped = true}},
								 {{"people_id_check", 16461, "CHECK ((id > 0))", false}});

	// The parent is in schema shop and the child in public, which is why the expectations name it
	// as shop.people and not by its bare name.
	kids->parentCount = 1;
	kids->parents = arrayOf<TableItem *>(1);
	kids->parents[0] = parent;
	// With a toast OID set, binary-upgrade output gets a second UPDATE for the toast table, found
	// by OID 16465 and carrying 700 and 1. Tables straight from makeTable() have toast OID 0 and
	// expect no such statement.
	kids->toastOid = 16465;
	kids->toastFrozenXid = 700;
	kids->toastMinMultiXid = 1;
	return kids;
}

// The OIDs 16401 and 16402 come from the crel and typarray rows in kSharedRows, which answer alike
// for any relation, so one constant serves every table, view and sequence here. The trel value in
// that row is null, hence no line for a toast type.
const char *const kPresets =
	"\n-- For binary upgrade, must preserve vq_type oid\n"
	"SELECT binary_upgrade.set_next_vq_type_oid('16401'::vq_catalog.oid);\n\n"
	"\n-- For binary upgrade, must preserve vq_type array oid\n"
	"SELECT binary_upgrade.set_next_array_vq_type_oid('16402'::vq_catalog.oid);\n\n";

// Used for tables, views, materialized views, foreign tables and sequences alike. Tables and views
// expect it after kPresets, sequences before.
std::string
heapPreset(Oid oid)
{
	return "\n-- For binary upgrade, must preserve vq_class oids\nSELECT binary_upgrade.set_next_heap_vq_class_oid('" +
		std::to_string(oid) + "'::vq_catalog.oid);\n\n";
}

// Differs from heapPreset() in the function called, since indexes have a separate preset function.
// For a primary key it must come ahead of the constraint, because adding the constraint is what
// creates the index.
std::string
indexPreset(Oid oid)
{
	return "\n-- For binary upgrade, must preserve vq_class oids\n"
		"SELECT binary_upgrade.set_next_index_vq_class_oid('" + std::to_string(oid) + "'::vq_catalog.oid);\n\n";
}

// Makes OID 100, the collation of people.title, resolvable to vq_catalog."C". The item is made
// once per process, while the index is set on each call. The last argument is the size of one
// record, as the index takes records of any kind; here the array has a single element.
void
useCollationC()
{
	static OwnedItem *collation = nullptr;

	if (collation == nullptr)
		collation = newItem<OwnedItem>(ITEM_COLLATION, relation_oid::vq_collation, 100, "C", schemaNamed("vq_catalog"));
	setOidIndex(ITEM_COLLATION, collation, 1, sizeof(OwnedItem));
}

}								/* namespace */

/* A table with every column clause, inline and split-off checks, its comments, labels and privileges. */
TEST(EmitTables, TableWithCompanions)
{
	SettingsGuard guard;
	Canned canned;
	TableItem  *people = makePeople();

	// Has to run before emitTable(), which looks up the collation of column title by its OID.
	useCollationC();
	// Expected as the "oids" flag in the entry's header and not inside the WITH clause, which
	// holds fillfactor alone.
	people->hasOids = true;
	setText(people->options, "{fillfactor=70}");
	// In this form, the name before = is the grantee and an empty one means PUBLIC. The full set
	// arwdDxt for alice becomes GRANT ALL, and =r becomes GRANT SELECT to PUBLIC. The grant to bob
	// on column title comes from the shared rows and gets an entry of its own.
	setText(people->acl, "{alice=arwdDxt/alice,=r/alice}");
	emitTable(canned.archive, people);
	// The objsubid in the shared rows is the column number: 2 puts a comment on title, 3 puts a
	// label on note, 0 means the table itself. What is missing counts as well: no entry or clause
	// for the split-off default of split, for people_later or for from_parent.
	EXPECT_EQ(canned.described(),
			  "-- TABLE \"people\" pre-data schema=shop owner=alice oids\n"
			  "CREATE TABLE people (\n"
			  "    id integer NOT NULL,\n"
			  "    title text COLLATE vq_catalog.\"C\" DEFAULT 'x'::text NOT NULL,\n"
			  "    note text,\n"
			  "    split integer,\n"
			  "    CONSTRAINT people_id_check CHECK ((id > 0))\n"
			  ")\n"
			  "WITH (fillfactor='70');\n"
			  "ALTER TABLE ONLY people ALTER COLUMN note SET STATISTICS 100;\n"
			  "ALTER TABLE ONLY people ALTER COLUMN note SET STORAGE EXTERNAL;\n"
			  "ALTER TABLE ONLY people ALTER COLUMN note SET (n_distinct=5);\n"
			  "-- drop: DROP TABLE shop.people;\n"
			  "-- COMMENT \"TABLE people\" none schema=shop owner=alice no-key -> TABLE people\n"
			  "COMMENT ON TABLE people IS 'the people';\n"
			  "-- COMMENT \"COLUMN people.title\" none schema=shop owner=alice no-key -> TABLE people\n"
			  "COMMENT ON COLUMN people.title IS 'display name';\n"
			  "-- SECURITY LABEL \"TABLE people\" none schema=shop owner=alice no-key -> TABLE people\n"
			  "SECURITY LABEL FOR selinux ON TABLE people IS 'secret';\n"
			  "SECURITY LABEL FOR selinux ON COLUMN people.note IS 'hidden';\n"
			  "-- COMMENT \"CONSTRAINT people_id_check ON people\" none schema=shop owner=alice no-key -> TABLE people\n"
			  "COMMENT ON CONSTRAINT people_id_check ON people IS 'positive ids';\n"
			  "-- ACL \"people\" none schema=shop owner=alice no-key -> TABLE people\n"
			  "REVOKE ALL ON TABLE people FROM PUBLIC;\n"
			  "REVOKE ALL ON TABLE people FROM alice;\n"
			  "GRANT ALL ON TABLE people TO alice;\n"
			  "GRANT SELECT ON TABLE people TO PUBLIC;\n"
			  "-- ACL \"people.title\" none schema=shop owner=alice no-key -> TABLE people\n"
			  "REVOKE ALL(title) ON TABLE people FROM PUBLIC;\n"
			  "REVOKE ALL(title) ON TABLE people FROM alice;\n"
			  "GRANT SELECT(title) ON TABLE people TO bob;\n");
	// The output alone can't show how it was obtained, so the queries are checked too: the path
	// must be set to the table's own schema, and the column privileges must be asked for without
	// dropped columns and in attribute order.
	std::string log = canned.log();

	EXPECT_NE(log.find("SET search_path = shop, vq_catalog\n"), std::string::npos) << log;
	EXPECT_NE(log.find("SELECT attname, attacl FROM vq_catalog.vq_attribute WHERE attrelid = '16400' AND NOT "
					   "attisdropped AND attacl IS NOT NULL ORDER BY attnum\n"), std::string::npos) << log;
}

/* Only the local column and INHERITS; in binary-upgrade mode every column in place and the catalog repairs. */
TEST(EmitTables, InheritedTable)
{
	// The same item is written twice, first normally and then in binary-upgrade mode, so the two
	// results differ through the setting alone.
	SettingsGuard guard;
	TableItem  *kids = makeKids(makePeople());
	const char *normal =
		"-- TABLE \"kids\" pre-data schema=public owner=alice\n"
		"CREATE TABLE kids (\n"
		"    extra integer\n"
		")\n"
		"INHERITS (shop.people);\n"
		"-- drop: DROP TABLE public.kids;\n";

	{
		// Each mode needs its own archive, because described() lists everything written to an
		// archive since it was made.
		Canned canned;

		emitTable(canned.archive, kids);
		EXPECT_EQ(canned.described(), normal);
	}
	dumpSettings.binaryUpgrade = true;
	Canned canned;

	emitTable(canned.archive, kids);
	// Every column is now created in place, even the dropped one as a dummy INTEGER, so that
	// attribute numbers match the old cluster's data files. The statements after it undo the side
	// effects in turn: id and title are marked as not local, gone gets its length and alignment
	// and is dropped, and the check is added and marked as inherited. Only then does INHERIT link
	// the parent, which takes the place of the INHERITS clause.
	EXPECT_EQ(canned.described(),
			  "-- TABLE \"kids\" pre-data schema=public owner=alice\n" + std::string(kPresets) + heapPreset(16460) +
			  "CREATE TABLE kids (\n"
			  "    id integer NOT NULL,\n"
			  "    title text NOT NULL,\n"
			  "    extra integer,\n"
			  "    gone INTEGER /* dummy */\n"
			  ");\n"
			  "\n-- For binary upgrade, recreate inherited column.\n"
			  "UPDATE vq_catalog.vq_attribute\nSET attislocal = false\nWHERE attname = 'id'\n"
			  "  AND attrelid = 'kids'::vq_catalog.regclass;\n"
			  "\n-- For binary upgrade, recreate inherited column.\n"
			  "UPDATE vq_catalog.vq_attribute\nSET attislocal = false\nWHERE attname = 'title'\n"
			  "  AND attrelid = 'kids'::vq_catalog.regclass;\n"
			  "\n-- For binary upgrade, recreate dropped column.\n"
			  "UPDATE vq_catalog.vq_attribute\nSET attlen = 4, attalign = 'i', attbyval = false\n"
			  "WHERE attname = 'gone'\n  AND attrelid = 'kids'::vq_catalog.regclass;\n"
			  "ALTER TABLE ONLY kids DROP COLUMN gone;\n"
			  "\n-- For binary upgrade, set up inherited constraint.\n"
			  "ALTER TABLE ONLY kids  ADD CONSTRAINT people_id_check CHECK ((id > 0));\n"
			  "UPDATE vq_catalog.vq_constraint\nSET conislocal = false\n"
			  "WHERE contype = 'c' AND conname = 'people_id_check'\n"
			  "  AND conrelid = 'kids'::vq_catalog.regclass;\n"
			  "\n-- For binary upgrade, set up inheritance this way.\n"
			  "ALTER TABLE ONLY kids INHERIT shop.people;\n"
			  "\n-- For binary upgrade, set heap's relfrozenxid and relminmxid\n"
			  "UPDATE vq_catalog.vq_class\nSET relfrozenxid = '600', relminmxid = '1'\n"
			  "WHERE oid = 'kids'::vq_catalog.regclass;\n"
			  "\n-- For binary upgrade, set toast's relfrozenxid and relminmxid\n"
			  "UPDATE vq_catalog.vq_class\nSET relfrozenxid = '700', relminmxid = '1'\nWHERE oid = '16465';\n"
			  "-- drop: DROP TABLE public.kids;\n");
}

/* Column lists that are empty, typed, unlogged or without a split-off default; NOT NULL set apart. */
TEST(EmitTables, ColumnListVariants)
{
	SettingsGuard guard;
	Canned canned;
	// A table without columns still needs its parentheses: "CREATE TABLE nothing (" and then ");".
	TableItem  *nothing = makeTable("public", "nothing", 16470, 'r', {});
	TableItem  *typedPlain = makeTable("public", "typed_plain", 16471, 'r', {{.name = "a"}, {.name = "b"}});
	TableItem  *typedOverride = makeTable("public", "typed_nn", 16472, 'r',
										  {{.name = "a", .notNull = true}, {.name = "b"}});
	TableItem  *scratch = makeTable("public", "scratch", 16473, 'r',
									{{.name = "a", .defaultExpression = "nextval('s'::regclass)",
									  .defaultSeparate = true}});
	/* an inherited column that became NOT NULL in the child only */
	TableItem  *child = makeTable("public", "child", 16474, 'r',
								  {{.name = "a", .notNull = true, .local = false}, {.name = "b"}});

	// A typed table takes its columns from the type, so its list holds just the columns that add
	// something. With neither a default nor NOT NULL, typed_plain has no list at all, while
	// typed_nn expects "a WITH OPTIONS NOT NULL" and no mention of b.
	setText(typedPlain->typedTableType, "pair");
	setText(typedOverride->typedTableType, "pair");
	// Persistence 'u' is what brings the word UNLOGGED; makeTable() sets 'p'.
	scratch->persistence = 'u';
	for (TableItem *t : {nothing, typedPlain, typedOverride, scratch, child})
		emitTable(canned.archive, t);
	// In child, column a is not local and so is missing from the list, but its NOT NULL isn't
	// inherited either and would be lost; hence the ALTER COLUMN a SET NOT NULL. No parent is
	// attached to this item, so no INHERITS clause is expected. None of these OIDs has a shared
	// comment row, which keeps the output to the table entries.
	EXPECT_EQ(canned.described(),
			  "-- TABLE \"nothing\" pre-data schema=public owner=alice\n"
			  "CREATE TABLE nothing (\n);\n"
			  "-- drop: DROP TABLE public.nothing;\n"
			  "-- TABLE \"typed_plain\" pre-data schema=public owner=alice\n"
			  "CREATE TABLE typed_plain OF pair;\n"
			  "-- drop: DROP TABLE public.typed_plain;\n"
			  "-- TABLE \"typed_nn\" pre-data schema=public owner=alice\n"
			  "CREATE TABLE typed_nn OF pair (\n    a WITH OPTIONS NOT NULL\n);\n"
			  "-- drop: DROP TABLE public.typed_nn;\n"
			  "-- TABLE \"scratch\" pre-data schema=public owner=alice\n"
			  "CREATE UNLOGGED TABLE scratch (\n    a integer\n);\n"
			  "-- drop: DROP TABLE public.scratch;\n"
			  "-- TABLE \"child\" pre-data schema=public owner=alice\n"
			  "CREATE TABLE child (\n    b integer\n);\n"
			  "ALTER TABLE ONLY child ALTER COLUMN a SET NOT NULL;\n"
			  "-- drop: DROP TABLE public.child;\n");
}

/* Storage options of the table and of its toast table, each alone and both together. */
TEST(EmitTables, StorageOptions)
{
	SettingsGuard guard;
	Canned canned;
	// Both "" and "{}" stand for no options and must leave no empty WITH () behind. When both sets
	// are present they share one clause, the table's own options first and those of the toast
	// table with the prefix "toast.", so autovacuum_enabled can appear twice with different
	// values.
	const struct
	{
		const char *name;
		const char *options;
		const char *toastOptions;
		const char *clause;
	}			cases[] = {
		{"heap_only", "{fillfactor=70}", "{}", "\nWITH (fillfactor='70')"},
		{"toast_only", "", "{autovacuum_enabled=false}", "\nWITH (toast.autovacuum_enabled='false')"},
		{"heap_and_toast", "{fillfactor=70,autovacuum_enabled=true}", "{autovacuum_enabled=false}",
		 "\nWITH (fillfactor='70', autovacuum_enabled='true', toast.autovacuum_enabled='false')"},
		{"neither", "{}", "{}", ""},
	};
	std::string expected;
	// The four tables take 16477 to 16480, OIDs for which kSharedRows has no comment or label, so
	// one entry per table is all that is expected.
	Oid			oid = 16477;

	for (const auto &c : cases)
	{
		TableItem  *t = makeTable("public", c.name, oid++, 'r', {{.name = "a"}});

		setText(t->options, c.options);
		setText(t->toastOptions, c.toastOptions);
		emitTable(canned.archive, t);
		// All four tables go into one archive, so the expected text is gathered along the way and
		// compared once after the loop.
		expected += std::string("-- TABLE \"") + c.name + "\" pre-data schema=public owner=alice\n" +
			"CREATE TABLE " + c.name + " (\n    a integer\n)" + c.clause + ";\n" +
			"-- drop: DROP TABLE public." + c.name + ";\n";
	}
	EXPECT_EQ(canned.described(), expected);
}

/* Types of servers before 7.1 are spelled by the dump; a typed table in binary-upgrade mode lists its columns. */
TEST(EmitTables, OldTypeNamesAndTypedUpgrade)
{
	SettingsGuard guard;
	TableItem  *old = makeTable("public", "old", 16475, 'r',
								{{.name = "code", .type = "bpchar"}, {.name = "amount", .type = "numeric"}});
	TableItem  *typed = makeTable("public", "typed_up", 16476, 'r', {{.name = "a"}});

	// The modifier of a character type is its length plus 4, so 14 reads as character(10).
	old->typeModifiers[0] = 14;
	// A numeric modifier is precision times 65536 plus scale, plus 4. Here 655366 - 4 = 655362 =
	// 10 * 65536 + 2, which gives numeric(10,2).
	old->typeModifiers[1] = 655366;
	setText(typed->typedTableType, "pair");
	{
		// At 7.0 the writer has to build the type names from the raw name and modifier: "bpchar"
		// with 14 must come out as character(10).
		Canned canned("", 70000);

		emitTable(canned.archive, old);
		EXPECT_EQ(canned.described(),
				  "-- TABLE \"old\" pre-data schema=public owner=alice\n"
				  "CREATE TABLE old (\n    code character(10),\n    amount numeric(10,2)\n);\n"
				  "-- drop: DROP TABLE public.old;\n");
		/* no schemas, no column privileges: nothing but the comment cache is asked */
		std::string log = canned.log();

		EXPECT_EQ(log.find("search_path"), std::string::npos) << log;
		EXPECT_EQ(log.find("attacl"), std::string::npos) << log;
	}
	// The typed table is expected with a full column list and no OF clause; ALTER TABLE ... OF
	// pair then ties it to its type afterwards, much as INHERIT does for child tables.
	dumpSettings.binaryUpgrade = true;
	Canned canned;

	emitTable(canned.archive, typed);
	EXPECT_EQ(canned.described(),
			  "-- TABLE \"typed_up\" pre-data schema=public owner=alice\n" + std::string(kPresets) +
			  heapPreset(16476) +
			  "CREATE TABLE typed_up (\n    a integer\n);\n"
			  "\n-- For binary upgrade, set up typed tables this way.\n"
			  "ALTER TABLE ONLY typed_up OF pair;\n"
			  "\n-- For binary upgrade, set heap's relfrozenxid and relminmxid\n"
			  "UPDATE vq_catalog.vq_class\nSET relfrozenxid = '600', relminmxid = '1'\n"
			  "WHERE oid = 'typed_up'::vq_catalog.regclass;\n"
			  "-- drop: DROP TABLE public.typed_up;\n");
}

/* Views, materialized views (one postponed) and foreign tables, normal and in binary-upgrade mode. */
TEST(EmitTables, ViewsAndForeignTables)
{
	SettingsGuard guard;
	TableItem  *view = makeTable("public", "v", 16480, 'v', {{.name = "id"}});
	TableItem  *matview = makeTable("public", "mv", 16481, 'm', {{.name = "id"}});
	TableItem  *foreign = makeTable("public", "ft", 16482, 'f',
									{{.name = "c", .type = "text", .foreignOptions = "delimiter ','"},
									 {.name = "d", .dropped = true}});

	// View options go between the name and AS in CREATE VIEW, not into an ALTER afterwards.
	// Options that belong to a separate rule are covered by the Rules case.
	setText(view->options, "{security_barrier=true}");
	setText(view->tablespace, "fast");
	setText(matview->tablespace, "fast");
	// A postponed definition moves the entry from pre-data to post-data; its text stays the same.
	matview->definitionPostponed = true;
	// Has no effect on a normal dump. In binary-upgrade mode it adds the UPDATE of relispopulated,
	// needed because the view is created WITH NO DATA and would otherwise count as unpopulated.
	matview->populated = true;
	{
		Canned canned;

		for (TableItem *t : {view, matview, foreign})
			emitTable(canned.archive, t);
		// The canned view text ends in a semicolon. The writer must take it off before adding its
		// own ending, or WITH NO DATA would come after the end of the statement. The foreign table
		// leaves out its dropped column d, and the options of column c follow in an ALTER of their
		// own.
		EXPECT_EQ(canned.described(),
				  "-- VIEW \"v\" pre-data schema=public owner=alice\n"
				  "CREATE VIEW v WITH (security_barrier='true') AS\n SELECT people.id\n   FROM people;\n"
				  "-- drop: DROP VIEW public.v;\n"
				  "-- MATERIALIZED VIEW \"mv\" post-data schema=public owner=alice tablespace=fast\n"
				  "CREATE MATERIALIZED VIEW mv AS\n SELECT people.id\n   FROM people\n  WITH NO DATA;\n"
				  "-- drop: DROP MATERIALIZED VIEW public.mv;\n"
				  "-- FOREIGN TABLE \"ft\" pre-data schema=public owner=alice\n"
				  "CREATE FOREIGN TABLE ft (\n    c text\n)\nSERVER files\nOPTIONS (\n    filename '/tmp/x'\n);\n"
				  "ALTER FOREIGN TABLE ft ALTER COLUMN c OPTIONS (\n    delimiter ','\n);\n"
				  "-- drop: DROP FOREIGN TABLE public.ft;\n");
		// The server joins the table's options with a comma, a line break and four blanks, so the
		// writer can paste the result straight into the OPTIONS list. The canned row has one
		// option and can't show that, so the query text is checked instead.
		EXPECT_NE(canned.log().find("SELECT fs.srvname, vq_catalog.array_to_string(ARRAY(SELECT "
									"vq_catalog.quote_ident(option_name) || ' ' || "
									"vq_catalog.quote_literal(option_value) FROM "
									"vq_catalog.vq_options_to_table(ftoptions) ORDER BY option_name), E',\n    ') "
									"AS ftoptions FROM vq_catalog.vq_foreign_table ft JOIN "
									"vq_catalog.vq_foreign_server fs ON (fs.oid = ft.ftserver) WHERE ft.ftrelid = "
									"'16482'\n"), std::string::npos) << canned.log();
	}
	dumpSettings.binaryUpgrade = true;
	Canned canned;

	for (TableItem *t : {view, matview, foreign})
		emitTable(canned.archive, t);
	// Belongs to the foreign table alone: neither the view nor the materialized view expects an
	// xid statement here. It comes after column d is dropped and before the options of column c.
	std::string frozen = "\n-- For binary upgrade, set heap's relfrozenxid and relminmxid\n"
		"UPDATE vq_catalog.vq_class\nSET relfrozenxid = '600', relminmxid = '1'\n"
		"WHERE oid = 'ft'::vq_catalog.regclass;\n";

	EXPECT_EQ(canned.described(),
			  "-- VIEW \"v\" pre-data schema=public owner=alice\n" + std::string(kPresets) + heapPreset(16480) +
			  "CREATE VIEW v WITH (security_barrier='true') AS\n SELECT people.id\n   FROM people;\n"
			  "-- drop: DROP VIEW public.v;\n"
			  "-- MATERIALIZED VIEW \"mv\" post-data schema=public owner=alice tablespace=fast\n" +
			  kPresets + heapPreset(16481) +
			  "CREATE MATERIALIZED VIEW mv AS\n SELECT people.id\n   FROM people\n  WITH NO DATA;\n"
			  "\n-- For binary upgrade, mark materialized view as populated\n"
			  "UPDATE vq_catalog.vq_class\nSET relispopulated = 't'\nWHERE oid = 'mv'::vq_catalog.regclass;\n"
			  "-- drop: DROP MATERIALIZED VIEW public.mv;\n"
			  "-- FOREIGN TABLE \"ft\" pre-data schema=public owner=alice\n" + kPresets + heapPreset(16482) +
			  "CREATE FOREIGN TABLE ft (\n    c text,\n    d INTEGER /* dummy */\n)\nSERVER files\n"
			  "OPTIONS (\n    filename '/tmp/x'\n);\n"
			  "\n-- For binary upgrade, recreate dropped column.\n"
			  "UPDATE vq_catalog.vq_attribute\nSET attlen = 4, attalign = 'i', attbyval = false\n"
			  "WHERE attname = 'd'\n  AND attrelid = 'ft'::vq_catalog.regclass;\n"
			  "ALTER FOREIGN TABLE ft DROP COLUMN d;\n" + frozen +
			  "ALTER FOREIGN TABLE ft ALTER COLUMN c OPTIONS (\n    delimiter ','\n);\n"
			  "-- drop: DROP FOREIGN TABLE public.ft;\n");
}

namespace
{

/* The query of sequence counter's settings, with the start value as given. */
std::string
sequenceQuery(const char *startValue)
{
	// The server turns bounds that are the defaults for the sequence's direction into null, and
	// the writer prints null as NO MAXVALUE or NO MINVALUE. An ascending sequence with maximum
	// 9223372036854775807 gives null, one with maximum 100 gives 100. The runs of blanks are part
	// of the query and must match exactly, since the log is searched for this text.
	return std::string("SELECT sequence_name, ") + startValue +
		", increment_by, CASE WHEN increment_by > 0 AND max_value = 9223372036854775807 THEN NULL      WHEN "
		"increment_by < 0 AND max_value = -1 THEN NULL      ELSE max_value END AS max_value, CASE WHEN "
		"increment_by > 0 AND min_value = 1 THEN NULL      WHEN increment_by < 0 AND min_value = "
		"-9223372036854775807 THEN NULL      ELSE min_value END AS min_value, cache_value, is_cycled FROM counter\n";
}

}								/* namespace */

/* Default and explicit bounds, OWNED BY only for a dumped table, the 8.3 query without a start value. */
TEST(EmitTables, Sequences)
{
	SettingsGuard guard;
	TableItem  *people = makePeople();
	TableItem  *counter = makeTable("shop", "counter", kCounter, 'S', {});

	// The sequence knows its owning table by OID alone, so the table must be in the index before
	// emitTable() can turn 16400 and column 1 into "people.id".
	setOidIndex(ITEM_TABLE, people, 1, sizeof(TableItem));
	counter->owningTable = kPeople;
	counter->owningColumn = 1;
	// For a sequence rwU is the full set, so alice gets GRANT ALL, while U alone gives bob GRANT
	// USAGE.
	setText(counter->acl, "{alice=rwU/alice,bob=U/alice}");
	{
		Canned canned(R"(["SELECT sequence_name, start_value", ["sequence_name", "start_value",
			"increment_by", "max_value", "min_value", "cache_value", "is_cycled"],
			[["counter", "1", "1", null, null, "1", "f"]]])");

		emitTable(canned.archive, counter);
		// OWNED BY is an entry of its own, depending on the sequence, and not a clause of CREATE
		// SEQUENCE. The two null bounds of the canned row come out as NO MINVALUE and NO MAXVALUE.
		EXPECT_EQ(canned.described(),
				  "-- SEQUENCE \"counter\" pre-data schema=shop owner=alice\n"
				  "CREATE SEQUENCE counter\n    START WITH 1\n    INCREMENT BY 1\n    NO MINVALUE\n"
				  "    NO MAXVALUE\n    CACHE 1;\n"
				  "-- drop: DROP SEQUENCE shop.counter;\n"
				  "-- SEQUENCE OWNED BY \"counter\" pre-data schema=shop owner=alice no-key -> SEQUENCE counter\n"
				  "ALTER SEQUENCE counter OWNED BY people.id;\n"
				  "-- COMMENT \"SEQUENCE counter\" none schema=shop owner=alice no-key -> SEQUENCE counter\n"
				  "COMMENT ON SEQUENCE counter IS 'the counter';\n"
				  "-- ACL \"counter\" none schema=shop owner=alice no-key -> SEQUENCE counter\n"
				  "REVOKE ALL ON SEQUENCE counter FROM PUBLIC;\n"
				  "REVOKE ALL ON SEQUENCE counter FROM alice;\n"
				  "GRANT ALL ON SEQUENCE counter TO alice;\n"
				  "GRANT USAGE ON SEQUENCE counter TO bob;\n");
		EXPECT_NE(canned.log().find(sequenceQuery("start_value")), std::string::npos) << canned.log();
	}
	/* The owning table left out of the dump: no OWNED BY. */
	people->head.dump = false;
	setText(counter->acl, "");
	// A descending sequence with a null minimum, an explicit maximum of -5 and cycling on. On 8.3
	// the start value is the constant 0 from the query and not a real setting, so no START WITH
	// line may appear.
	Canned canned(R"(["SELECT sequence_name, 0 AS start_value", ["sequence_name", "start_value",
		"increment_by", "max_value", "min_value", "cache_value", "is_cycled"],
		[["counter", "0", "-1", "-5", null, "10", "t"]]])", 80300);

	emitTable(canned.archive, counter);
	EXPECT_EQ(canned.described(),
			  "-- SEQUENCE \"counter\" pre-data schema=shop owner=alice\n"
			  "CREATE SEQUENCE counter\n    INCREMENT BY -1\n    NO MINVALUE\n    MAXVALUE -5\n"
			  "    CACHE 10\n    CYCLE;\n"
			  "-- drop: DROP SEQUENCE shop.counter;\n"
			  "-- COMMENT \"SEQUENCE counter\" none schema=shop owner=alice no-key -> SEQUENCE counter\n"
			  "COMMENT ON SEQUENCE counter IS 'the counter';\n");
	/* before 8.4 no column privileges are read, and the start value is a constant */
	EXPECT_EQ(canned.log().find("attacl"), std::string::npos) << canned.log();
	// The first half of the case checks the same query with the real start_value column; here the
	// constant must have taken its place.
	EXPECT_NE(canned.log().find(sequenceQuery("0 AS start_value")), std::string::npos) << canned.log();
}

/* Binary-upgrade presets and extension membership of a sequence; its value as a data item; row-count failures. */
TEST(EmitTables, SequenceValuesAndFailures)
{
	SettingsGuard guard;
	TableItem  *counter = makeTable("shop", "counter", kCounter, 'S', {});
	ExtensionItem *extension = newItem<ExtensionItem>(ITEM_EXTENSION, relation_oid::vq_extension, 16490, "counting",
													  nullptr);
	// A data item has no catalog row of its own, so its catalog is 0 and its OID is merely the
	// sequence's. Its link to the sequence is the table pointer set below.
	TableDataItem *data = newItem<TableDataItem>(ITEM_TABLE_DATA, 0, kCounter, "counter", counter->head.schema);

	data->table = counter;
	// Both parts are needed for the ALTER EXTENSION line: the flag says the sequence is a member,
	// and the dependency on the extension's item tells which extension, here "counting".
	counter->head.extensionMember = true;
	addItemDependency(&counter->head, extension->head.dumpId);
	const char *rows = R"(["SELECT sequence_name, start_value", ["sequence_name", "start_value",
		"increment_by", "max_value", "min_value", "cache_value", "is_cycled"],
		[["counter", "5", "2", "100", "5", "1", "f"]]],
		["SELECT last_value, is_called FROM counter", ["last_value", "is_called"], [["42", "t"]]])";

	dumpSettings.binaryUpgrade = true;
	{
		Canned canned(rows);

		emitTable(canned.archive, counter);
		emitSequenceValue(canned.archive, data);
		// For a sequence the class OID preset comes first and the type presets second, the reverse
		// of a table. Minimum 5 and maximum 100 are not null in the canned row, so both are
		// printed as numbers. The pair 42 and "t" becomes setval('counter', 42, true).
		EXPECT_EQ(canned.described(),
				  "-- SEQUENCE \"counter\" pre-data schema=shop owner=alice\n" + heapPreset(kCounter) + kPresets +
				  "CREATE SEQUENCE counter\n    START WITH 5\n    INCREMENT BY 2\n    MINVALUE 5\n"
				  "    MAXVALUE 100\n    CACHE 1;\n"
				  "\n-- For binary upgrade, handle extension membership the hard way\n"
				  "ALTER EXTENSION counting ADD SEQUENCE counter;\n"
				  "-- drop: DROP SEQUENCE shop.counter;\n"
				  "-- COMMENT \"SEQUENCE counter\" none schema=shop owner=alice no-key -> SEQUENCE counter\n"
				  "COMMENT ON SEQUENCE counter IS 'the counter';\n"
				  "-- SEQUENCE SET \"counter\" data schema=shop owner=alice no-key -> SEQUENCE counter\n"
				  "SELECT vq_catalog.setval('counter', 42, true);\n");
		// In the log ";;" follows each statement, so this checks that the path is set directly
		// before the value is read. The query names the sequence without its schema and depends on
		// that path.
		EXPECT_NE(canned.log().find("SET search_path = shop, vq_catalog\n;;\n"
									"SELECT last_value, is_called FROM counter\n"), std::string::npos) << canned.log();
	}
	/* A data-only dump writes the value and nothing of the definition. */
	dumpSettings.binaryUpgrade = false;
	// emitTable() now adds nothing, so the id of the sequence has no entry and the dependency of
	// SEQUENCE SET is shown as "item counter" instead of "SEQUENCE counter".
	dumpSettings.dataOnly = true;
	{
		Canned canned(rows);

		emitTable(canned.archive, counter);
		emitSequenceValue(canned.archive, data);
		EXPECT_EQ(canned.described(), "-- SEQUENCE SET \"counter\" data schema=shop owner=alice no-key -> item counter\n"
				  "SELECT vq_catalog.setval('counter', 42, true);\n");
	}
	// Two rows for the value query and none for the settings query: the writers need exactly one
	// row from each and must stop the program on either count.
	Canned canned(R"(["SELECT last_value, is_called FROM counter", ["last_value", "is_called"],
		[["1", "f"], ["2", "f"]]], ["SELECT sequence_name", ["sequence_name"], []])");

	// EXPECT_EXIT runs the statement in a child process, so the exit doesn't end the test program
	// and the items stay usable for the next check.
	EXPECT_EXIT(emitSequenceValue(canned.archive, data), testing::ExitedWithCode(1),
				"query to get data of sequence \"counter\" returned 2 rows \\(expected 1\\)");
	// Must be switched off first: in data-only mode emitTable() returns without querying the
	// sequence, as the block above shows, and the expected exit would not happen.
	dumpSettings.dataOnly = false;
	EXPECT_EXIT(emitTable(canned.archive, counter), testing::ExitedWithCode(1),
				"query to get data of sequence \"counter\" returned 0 rows \\(expected 1\\)");
}

namespace
{

// A table t (id, code) with a clustered primary key on id, plus helpers for adding more indexes
// and constraints to the same table. The table is made first because both helpers take their table
// and schema from it.
struct IndexFixture
{
	TableItem  *table;
	IndexItem  *keyIndex;
	ConstraintItem *key;

	IndexFixture()
	{
		table = makeTable("public", "t", 16600, 'r', {{.name = "id"}, {.name = "code", .type = "text"}});
		keyIndex = makeIndex("t_pkey", kKeyIndex, "CREATE UNIQUE INDEX t_pkey ON t USING btree (id)");
		// The mark is set on the index, but the CLUSTER statement is expected in the constraint's
		// entry, since the index of a key has no entry of its own.
		keyIndex->clustered = true;
		keyIndex->keyCount = 1;
		// Keys are attribute numbers counted from 1, so 1 means id and 2 means code.
		keyIndex->keys[0] = 1;
		// The definition is null because primary and unique keys are spelled from the columns of
		// their index. Foreign keys, exclusion and check constraints bring their text along.
		key = makeConstraint("t_pkey", kKey, 'p', nullptr);
		attach(key, keyIndex);
	}
	// The index starts without a constraint and is written as a plain CREATE INDEX. Once attach()
	// links it to one, its definition text is no longer used.
	IndexItem  *makeIndex(const char *name, Oid oid, const char *definition)
	{
		IndexItem  *x = newItem<IndexItem>(ITEM_INDEX, relation_oid::vq_class, oid, name, table->head.schema);

		x->table = table;
		x->definition = tool_strdup(definition);
		setText(x->tablespace, "");
		setText(x->options, "");
		return x;
	}
	// Type 'f' gets an item kind of its own, because foreign keys are written later than other
	// constraints. The new constraint is local and separate, without which a check would not be
	// written as an entry.
	ConstraintItem *makeConstraint(const char *name, Oid oid, char type, const char *definition)
	{
		ConstraintItem *c = newItem<ConstraintItem>(type == 'f' ? ITEM_FOREIGN_KEY : ITEM_CONSTRAINT,
													 relation_oid::vq_constraint, oid, name, table->head.schema);

		c->table = table;
		c->constraintType = type;
		c->definition = definition ? tool_strdup(definition) : nullptr;
		c->local = true;
		c->separate = true;
		return c;
	}
	// Links the two in both directions by dump id, not by OID or pointer, so both items must
	// already be registered. The constraint needs its index for the columns, options and
	// tablespace; the index needs its constraint to know that it must not write a CREATE INDEX.
	static void attach(ConstraintItem *c, IndexItem *x)
	{
		c->index = x->head.dumpId;
		x->constraint = c->head.dumpId;
	}
};

}								/* namespace */

/*
 * A clustered primary key is one CONSTRAINT item with its CLUSTER mark; its
 * index writes no item, only its comment, which depends on the constraint.
 */
TEST(EmitIndexes, IndexesAndConstraints)
{
	SettingsGuard guard;
	Canned canned;
	IndexFixture f;
	IndexItem  *plain = f.makeIndex("t_code_idx", 16601, "CREATE INDEX t_code_idx ON t USING btree (code)");
	IndexItem  *uniqueIndex = f.makeIndex("t_code_key", 16602, "CREATE UNIQUE INDEX t_code_key ON t (code, id)");
	ConstraintItem *unique = f.makeConstraint("t_code_key", 16603, 'u', nullptr);
	IndexItem  *exclusionIndex = f.makeIndex("t_code_excl", 16604, "CREATE INDEX t_code_excl ON t USING gist (code)");
	ConstraintItem *exclusion = f.makeConstraint("t_code_excl", 16605, 'x', "EXCLUDE USING gist (code WITH =)");
	ConstraintItem *foreignKey = f.makeConstraint("t_id_fkey", 16606, 'f', "FOREIGN KEY (id) REFERENCES people(id)");
	ConstraintItem *later = f.makeConstraint("t_later", 16607, 'c', "CHECK ((id > 1)) NOT VALID");
	ConstraintItem *inherited = f.makeConstraint("t_inherited", 16608, 'c', "CHECK ((id > 2)) NOT VALID");
	TypeItem   *domain = newItem<TypeItem>(ITEM_TYPE, relation_oid::vq_type, 16609, "posint", schemaNamed("public"));
	ConstraintItem *domainCheck = newItem<ConstraintItem>(ITEM_CONSTRAINT, relation_oid::vq_constraint, 16610,
														  "posint_check", domain->head.schema);

	setText(plain->tablespace, "fast");
	setText(uniqueIndex->tablespace, "fast");
	// Three keys are announced but only two are filled in, so the third stays 0. No column has
	// number 0, and the expected list is (code, id) without it: keys 2, 1, 0 give code, then id,
	// then nothing.
	uniqueIndex->keyCount = 3;
	uniqueIndex->keys[0] = 2;
	uniqueIndex->keys[1] = 1;
	// Options and tablespace of the index move to the constraint's entry: WITH (fillfactor='50')
	// stands between the column list and the deferral words, and the tablespace is in the header.
	setText(uniqueIndex->options, "{fillfactor=50}");
	unique->deferrable = true;
	unique->deferred = true;
	IndexFixture::attach(unique, uniqueIndex);
	IndexFixture::attach(exclusion, exclusionIndex);
	// An inherited constraint comes with the parent table, so t_inherited must not show up in the
	// output.
	inherited->local = false;
	// A check of a domain has no table, so its owner comes from the domain: the header is expected
	// with carol, while the table's constraints have alice. It is also written with ALTER DOMAIN
	// instead of ALTER TABLE.
	setText(domain->owner, "carol");
	domainCheck->domain = domain;
	domainCheck->constraintType = 'c';
	domainCheck->definition = tool_strdup("CHECK ((VALUE > 0)) NOT VALID");
	domainCheck->separate = true;
	emitConstraint(canned.archive, f.key);
	emitIndex(canned.archive, f.keyIndex);
	emitIndex(canned.archive, plain);
	for (ConstraintItem *c : {unique, exclusion, foreignKey, later, inherited, domainCheck})
		emitConstraint(canned.archive, c);
	emitIndex(canned.archive, uniqueIndex);
	// Keys, exclusion constraints and foreign keys use ALTER TABLE ONLY, but the check on t uses
	// plain ALTER TABLE, so that child tables get the check too. The index t_code_key was passed
	// to emitIndex() last and leaves no trace, having a constraint and no comment.
	EXPECT_EQ(canned.described(),
			  "-- CONSTRAINT \"t_pkey\" post-data schema=public owner=alice\n"
			  "ALTER TABLE ONLY t\n    ADD CONSTRAINT t_pkey PRIMARY KEY (id);\n"
			  "\nALTER TABLE t CLUSTER ON t_pkey;\n"
			  "-- drop: ALTER TABLE ONLY public.t DROP CONSTRAINT t_pkey;\n"
			  "-- COMMENT \"CONSTRAINT t_pkey ON t\" none schema=public owner=alice no-key -> CONSTRAINT t_pkey\n"
			  "COMMENT ON CONSTRAINT t_pkey ON t IS 'the key';\n"
			  "-- COMMENT \"INDEX t_pkey\" none schema=public owner=alice no-key -> CONSTRAINT t_pkey\n"
			  "COMMENT ON INDEX t_pkey IS 'pk index';\n"
			  "-- INDEX \"t_code_idx\" post-data schema=public owner=alice tablespace=fast\n"
			  "CREATE INDEX t_code_idx ON t USING btree (code);\n"
			  "-- drop: DROP INDEX public.t_code_idx;\n"
			  "-- CONSTRAINT \"t_code_key\" post-data schema=public owner=alice tablespace=fast\n"
			  "ALTER TABLE ONLY t\n    ADD CONSTRAINT t_code_key UNIQUE (code, id) WITH (fillfactor='50') "
			  "DEFERRABLE INITIALLY DEFERRED;\n"
			  "-- drop: ALTER TABLE ONLY public.t DROP CONSTRAINT t_code_key;\n"
			  "-- CONSTRAINT \"t_code_excl\" post-data schema=public owner=alice\n"
			  "ALTER TABLE ONLY t\n    ADD CONSTRAINT t_code_excl EXCLUDE USING gist (code WITH =);\n"
			  "-- drop: ALTER TABLE ONLY public.t DROP CONSTRAINT t_code_excl;\n"
			  "-- FK CONSTRAINT \"t_id_fkey\" post-data schema=public owner=alice\n"
			  "ALTER TABLE ONLY t\n    ADD CONSTRAINT t_id_fkey FOREIGN KEY (id) REFERENCES people(id);\n"
			  "-- drop: ALTER TABLE ONLY public.t DROP CONSTRAINT t_id_fkey;\n"
			  "-- CHECK CONSTRAINT \"t_later\" post-data schema=public owner=alice\n"
			  "ALTER TABLE t\n    ADD CONSTRAINT t_later CHECK ((id > 1)) NOT VALID;\n"
			  "-- drop: ALTER TABLE public.t DROP CONSTRAINT t_later;\n"
			  "-- CHECK CONSTRAINT \"posint_check\" post-data schema=public owner=carol\n"
			  "ALTER DOMAIN posint\n    ADD CONSTRAINT posint_check CHECK ((VALUE > 0)) NOT VALID;\n"
			  "-- drop: ALTER DOMAIN public.posint DROP CONSTRAINT posint_check;\n");

	/* Binary-upgrade mode presets the index's OID before the constraint makes it. */
	dumpSettings.binaryUpgrade = true;
	// A new archive, as the first one already holds the normal entries. The key's index isn't
	// written this time, so its comment is absent; its OID 16420 is still preset in the
	// constraint's entry.
	Canned upgrade;

	emitConstraint(upgrade.archive, f.key);
	emitIndex(upgrade.archive, plain);
	EXPECT_EQ(upgrade.described(),
			  "-- CONSTRAINT \"t_pkey\" post-data schema=public owner=alice\n" + indexPreset(kKeyIndex) +
			  "ALTER TABLE ONLY t\n    ADD CONSTRAINT t_pkey PRIMARY KEY (id);\n"
			  "\nALTER TABLE t CLUSTER ON t_pkey;\n"
			  "-- drop: ALTER TABLE ONLY public.t DROP CONSTRAINT t_pkey;\n"
			  "-- COMMENT \"CONSTRAINT t_pkey ON t\" none schema=public owner=alice no-key -> CONSTRAINT t_pkey\n"
			  "COMMENT ON CONSTRAINT t_pkey ON t IS 'the key';\n"
			  "-- INDEX \"t_code_idx\" post-data schema=public owner=alice tablespace=fast\n" + indexPreset(16601) +
			  "CREATE INDEX t_code_idx ON t USING btree (code);\n"
			  "-- drop: DROP INDEX public.t_code_idx;\n");
}

// Broken input ends the program with a message that names the constraint or its type, while input
// that is merely left out of the dump passes silently.
TEST(EmitIndexes, ConstraintFailures)
{
	SettingsGuard guard;
	Canned canned;
	IndexFixture f;
	ConstraintItem *orphan = f.makeConstraint("t_orphan", 16620, 'u', nullptr);
	ConstraintItem *odd = f.makeConstraint("t_odd", 16621, 'z', nullptr);

	// The id is valid but belongs to a table. The writer must check what kind of item it found and
	// not just that there is one.
	orphan->index = f.table->head.dumpId;
	EXPECT_EXIT(emitConstraint(canned.archive, orphan), testing::ExitedWithCode(1),
				"missing index for constraint \"t_orphan\"");
	EXPECT_EXIT(emitConstraint(canned.archive, odd), testing::ExitedWithCode(1), "unrecognized constraint type: z");
	/* data-only dumps and items left out write nothing */
	f.key->head.dump = false;
	// The two reasons for writing nothing are tried apart: first the constraint is left out with
	// dataOnly off, then it is put back and dataOnly turned on. An empty description at the end
	// proves both, and the failing calls above left nothing behind because they ran in child
	// processes.
	emitConstraint(canned.archive, f.key);
	dumpSettings.dataOnly = true;
	f.key->head.dump = true;
	emitConstraint(canned.archive, f.key);
	emitIndex(canned.archive, f.keyIndex);
	EXPECT_EQ(canned.described(), "");
}

/* Rules: the enable states, view options moved to a rule, the query of old servers, a wrong row count. */
TEST(EmitIndexes, Rules)
{
	SettingsGuard guard;
	TableItem  *view = makeTable("public", "v", 16700, 'v', {{.name = "id"}});
	RuleItem   *plain = newItem<RuleItem>(ITEM_RULE, relation_oid::vq_rewrite, kRule, "r", view->head.schema);
	RuleItem   *disabled = newItem<RuleItem>(ITEM_RULE, relation_oid::vq_rewrite, 16441, "r2", view->head.schema);
	RuleItem   *inline_ = newItem<RuleItem>(ITEM_RULE, relation_oid::vq_rewrite, 16442, "_RETURN", view->head.schema);

	// All three start alike, and the changes after the loop single out one trait each. State 'O'
	// is the normal one and needs no ALTER TABLE.
	for (RuleItem *r : {plain, disabled, inline_})
	{
		r->table = view;
		r->enabled = 'O';
		r->separate = true;
	}
	disabled->enabled = 'D';
	// When a view's rule is split off, the options of the view travel with it and are set by ALTER
	// VIEW once the rule exists.
	setText(disabled->options, "{security_barrier=true}");
	// A rule that isn't separate is written as part of its view, so _RETURN expects no entry. The
	// script has no answer for its OID 16442 either.
	inline_->separate = false;
	{
		Canned canned(R"(["SELECT vq_catalog.vq_get_ruledef('16440'", ["definition"],
			[["CREATE RULE r AS ON INSERT TO v DO INSTEAD NOTHING;"]]],
			["SELECT vq_catalog.vq_get_ruledef('16441'", ["definition"],
			[["CREATE RULE r2 AS ON DELETE TO v DO INSTEAD NOTHING;"]]])");

		for (RuleItem *r : {plain, disabled, inline_})
			emitRule(canned.archive, r);
		EXPECT_EQ(canned.described(),
				  "-- RULE \"r\" post-data schema=public owner=alice\n"
				  "CREATE RULE r AS ON INSERT TO v DO INSTEAD NOTHING;\n"
				  "-- drop: DROP RULE r ON public.v;\n"
				  "-- COMMENT \"RULE r ON v\" none schema=public owner=alice no-key -> RULE r\n"
				  "COMMENT ON RULE r ON v IS 'returns';\n"
				  "-- RULE \"r2\" post-data schema=public owner=alice\n"
				  "CREATE RULE r2 AS ON DELETE TO v DO INSTEAD NOTHING;\n"
				  "ALTER TABLE v DISABLE RULE r2;\n"
				  "ALTER VIEW v SET (security_barrier='true');\n"
				  "-- drop: DROP RULE r2 ON public.v;\n");
		EXPECT_NE(canned.log().find("SELECT vq_catalog.vq_get_ruledef('16441'::vq_catalog.oid) AS definition\n"),
				  std::string::npos) << canned.log();
	}
	// Before 7.3 the rule is asked for by its name, 'r2', and not by OID, so the scripted query
	// differs from the one above.
	Canned canned(R"(["SELECT vq_get_ruledef('r2') AS definition", ["definition"],
		[["CREATE RULE r2 AS ON DELETE TO v DO INSTEAD NOTHING;"]]])", 70200);

	disabled->enabled = 'A';
	// Null options, unlike the text used before, must leave out the ALTER VIEW statement.
	setText(disabled->options, nullptr);
	emitRule(canned.archive, disabled);
	EXPECT_EQ(canned.described(),
			  "-- RULE \"r2\" post-data schema=public owner=alice\n"
			  "CREATE RULE r2 AS ON DELETE TO v DO INSTEAD NOTHING;\n"
			  "ALTER TABLE v ENABLE ALWAYS RULE r2;\n"
			  "-- drop: DROP RULE r2 ON public.v;\n");
	/* servers before 7.3 have no schemas: no search path is set */
	std::string log = canned.log();

	EXPECT_NE(log.find("SELECT vq_get_ruledef('r2') AS definition\n;;\n"), std::string::npos) << log;
	EXPECT_EQ(log.find("search_path"), std::string::npos) << log;
	// Nothing in this script answers the query for rule r, so its definition doesn't come back as
	// the single row that is required.
	EXPECT_EXIT(emitRule(canned.archive, plain), testing::ExitedWithCode(1),
				"query to get rule \"r\" for table \"v\" failed: wrong number of rows returned");
}

/* Triggers rendered by the server with their enable state, and rebuilt from the catalog for old servers. */
TEST(EmitIndexes, Triggers)
{
	SettingsGuard guard;
	TableItem  *t = makeTable("public", "t", 16800, 'r', {{.name = "id"}});
	TriggerItem *rendered = newItem<TriggerItem>(ITEM_TRIGGER, relation_oid::vq_trigger, kTrigger, "trg",
												 t->head.schema);
	TriggerItem *constraint = newItem<TriggerItem>(ITEM_TRIGGER, relation_oid::vq_trigger, 16801, "RI_1",
												   t->head.schema);
	TriggerItem *old = newItem<TriggerItem>(ITEM_TRIGGER, relation_oid::vq_trigger, 16802, "Trg", t->head.schema);

	rendered->table = t;
	// A trigger with a definition is written just as the server rendered it, with a semicolon
	// added. The other two items have null here, and their statements are put together from the
	// separate fields.
	rendered->definition = tool_strdup("CREATE TRIGGER trg BEFORE INSERT ON t FOR EACH ROW EXECUTE PROCEDURE f()");
	rendered->enabled = 'D';
	constraint->table = t;
	constraint->enabled = 'O';
	// The bits are 1 for each row, 2 before, 4 insert, 8 delete, 16 update, 32 truncate and 64
	// instead of. Here 1 + 4 + 16 = 21 reads as AFTER INSERT OR UPDATE, FOR EACH ROW; AFTER is
	// what remains when neither 2 nor 64 is set.
	constraint->type = 1 | 4 | 16;
	constraint->isConstraint = true;
	// The statement uses this name, while the header and the drop text use the item's own name,
	// "RI_1".
	constraint->constraintName = tool_strdup("chk");
	constraint->constraintRelation = kPeople;
	constraint->constraintRelationName = tool_strdup("shop.people");
	constraint->deferrable = true;
	constraint->initiallyDeferred = true;
	constraint->functionName = tool_strdup("check_it");
	constraint->argumentCount = 2;
	// Each argument ends in a backslash and three zeros, written out as four characters. The text
	// therefore holds the two arguments a and it's, matching argumentCount, and the quote in the
	// second must be doubled: 'a', 'it''s'.
	setText(constraint->arguments, "a\\000it's\\000");
	old->table = t;
	// Older servers store the state as a boolean, and 'f' there means disabled, just like 'D' on
	// newer ones.
	old->enabled = 'f';
	// Without bit 1 the trigger is FOR EACH STATEMENT; 2, 8 and 32 give BEFORE DELETE OR TRUNCATE.
	old->type = 2 | 8 | 32;
	old->functionName = tool_strdup("Fn");
	setText(old->arguments, "");
	{
		Canned canned(R"()", 80400);

		emitTrigger(canned.archive, rendered);
		emitTrigger(canned.archive, constraint);
		EXPECT_EQ(canned.described(),
				  "-- TRIGGER \"trg\" post-data schema=public owner=alice\n"
				  "CREATE TRIGGER trg BEFORE INSERT ON t FOR EACH ROW EXECUTE PROCEDURE f();\n"
				  "\nALTER TABLE t DISABLE TRIGGER trg;\n"
				  "-- drop: DROP TRIGGER trg ON public.t;\n"
				  "-- COMMENT \"TRIGGER trg ON t\" none schema=public owner=alice no-key -> TRIGGER trg\n"
				  "COMMENT ON TRIGGER trg ON t IS 'fires';\n"
				  "-- TRIGGER \"RI_1\" post-data schema=public owner=alice\n"
				  "CREATE CONSTRAINT TRIGGER chk\n    AFTER INSERT OR UPDATE ON t\n    FROM shop.people\n"
				  "    DEFERRABLE INITIALLY DEFERRED\n    FOR EACH ROW\n"
				  "    EXECUTE PROCEDURE check_it('a', 'it''s');\n"
				  "-- drop: DROP TRIGGER \"RI_1\" ON public.t;\n");
	}
	Canned canned(R"()", 70200);

	emitTrigger(canned.archive, old);
	EXPECT_EQ(canned.described(),
			  "-- TRIGGER \"Trg\" post-data schema=public owner=alice\n"
			  "CREATE TRIGGER \"Trg\"\n    BEFORE DELETE OR TRUNCATE ON t\n    FOR EACH STATEMENT\n"
			  "    EXECUTE PROCEDURE \"Fn\"();\n"
			  "\nALTER TABLE t DISABLE TRIGGER \"Trg\";\n"
			  "-- drop: DROP TRIGGER \"Trg\" ON public.t;\n");
	// 2 + 64 = 66 sets both BEFORE and INSTEAD OF, which exclude each other, so the writer has to
	// refuse the value.
	old->type = 2 | 64;
	EXPECT_EXIT(emitTrigger(canned.archive, old), testing::ExitedWithCode(1), "unexpected tgtype value: 66");
	// The second of the two announced arguments lacks its ending \000. The writer must stop there
	// and not read past the end of the text.
	setText(constraint->arguments, "a\\000b");
	EXPECT_EXIT(emitTrigger(canned.archive, constraint), testing::ExitedWithCode(1),
				"invalid argument string \\(a\\\\000b\\) for trigger \"RI_1\" on table \"t\"");
}

/* The enable state of a trigger, a rule and an event trigger, letter by letter. */
TEST(EmitIndexes, EnableStates)
{
	SettingsGuard guard;
	TableItem  *t = makeTable("public", "t", 16810, 'r', {{.name = "id"}});
	TriggerItem *trigger = newItem<TriggerItem>(ITEM_TRIGGER, relation_oid::vq_trigger, 16811, "tg", t->head.schema);
	RuleItem   *rule = newItem<RuleItem>(ITEM_RULE, relation_oid::vq_rewrite, 16812, "ru", t->head.schema);
	EventTriggerItem *event = newItem<EventTriggerItem>(ITEM_EVENT_TRIGGER, relation_oid::vq_event_trigger, 16813, "ev",
														nullptr);

	trigger->table = t;
	trigger->definition = tool_strdup("CREATE TRIGGER tg AFTER DELETE ON t FOR EACH ROW EXECUTE PROCEDURE f()");
	rule->table = t;
	// Without this emitRule() would write nothing, whatever the state.
	rule->separate = true;
	setText(event->owner, "alice");
	event->event = tool_strdup("sql_drop");
	event->functionName = tool_strdup("public.log_ddl");
	setText(event->tags, "");
	// The three writers treat letters differently. For 't' the trigger and the rule stay silent,
	// but the event trigger is enabled explicitly. An unknown letter such as 'X' makes the trigger
	// and the event trigger print ENABLE, while the rule prints nothing. 'f' disables a trigger,
	// yet counts as unknown for the other two.
	const struct
	{
		char		letter;
		const char *triggerState;	/* after the trigger's definition */
		const char *ruleState;		/* after the rule's definition */
		const char *eventState;		/* after the event trigger's definition */
	}			cases[] = {
		{'O', "", "", ""},
		{'t', "", "", "\nALTER EVENT TRIGGER ev ENABLE;\n"},
		{'A', "\nALTER TABLE t ENABLE ALWAYS TRIGGER tg;\n", "ALTER TABLE t ENABLE ALWAYS RULE ru;\n",
		 "\nALTER EVENT TRIGGER ev ENABLE ALWAYS;\n"},
		{'D', "\nALTER TABLE t DISABLE TRIGGER tg;\n", "ALTER TABLE t DISABLE RULE ru;\n",
		 "\nALTER EVENT TRIGGER ev DISABLE;\n"},
		{'f', "\nALTER TABLE t DISABLE TRIGGER tg;\n", "", "\nALTER EVENT TRIGGER ev ENABLE;\n"},
		{'R', "\nALTER TABLE t ENABLE REPLICA TRIGGER tg;\n", "ALTER TABLE t ENABLE REPLICA RULE ru;\n",
		 "\nALTER EVENT TRIGGER ev ENABLE REPLICA;\n"},
		{'X', "\nALTER TABLE t ENABLE TRIGGER tg;\n", "", "\nALTER EVENT TRIGGER ev ENABLE;\n"},
	};

	for (const auto &c : cases)
	{
		// A new archive for each letter keeps the entries of one round out of the next comparison.
		Canned canned(R"(["SELECT vq_catalog.vq_get_ruledef('16812'", ["definition"],
			[["CREATE RULE ru AS ON UPDATE TO t DO INSTEAD NOTHING;"]]])");

		trigger->enabled = c.letter;
		rule->enabled = c.letter;
		event->enabled = c.letter;
		emitTrigger(canned.archive, trigger);
		emitRule(canned.archive, rule);
		emitEventTrigger(canned.archive, event);
		EXPECT_EQ(canned.described(),
				  "-- TRIGGER \"tg\" post-data schema=public owner=alice\n"
				  "CREATE TRIGGER tg AFTER DELETE ON t FOR EACH ROW EXECUTE PROCEDURE f();\n" +
				  std::string(c.triggerState) +
				  "-- drop: DROP TRIGGER tg ON public.t;\n"
				  "-- RULE \"ru\" post-data schema=public owner=alice\n"
				  "CREATE RULE ru AS ON UPDATE TO t DO INSTEAD NOTHING;\n" + c.ruleState +
				  "-- drop: DROP RULE ru ON public.t;\n"
				  "-- EVENT TRIGGER \"ev\" post-data schema=- owner=alice\n"
				  "CREATE EVENT TRIGGER ev ON sql_drop\n   EXECUTE PROCEDURE public.log_ddl();\n" + c.eventState +
				  "-- drop: DROP EVENT TRIGGER ev;\n")
			<< "letter " << c.letter;
	}
}

/*
 * Triggers rebuilt for servers that do not render them: timing and events,
 * and for constraint triggers the referenced table (quoted for servers
 * before 7.3, or absent) and the deferral words.
 */
TEST(EmitIndexes, RebuiltTriggers)
{
	SettingsGuard guard;
	TableItem  *t = makeTable("public", "t", 16820, 'r', {{.name = "id"}});
	TriggerItem *trigger = newItem<TriggerItem>(ITEM_TRIGGER, relation_oid::vq_trigger, 16821, "RI_2", t->head.schema);

	// The definition is left null throughout, which is what makes emitTrigger() build the
	// statement from the fields set here and in the loop.
	trigger->table = t;
	trigger->enabled = 'O';
	trigger->constraintName = tool_strdup("Chk");
	trigger->constraintRelationName = tool_strdup("People");
	trigger->functionName = tool_strdup("check_it");
	setText(trigger->arguments, "x\\000");
	trigger->argumentCount = 1;
	// Events come out in the fixed order INSERT, DELETE, UPDATE, TRUNCATE. The referenced table
	// People is quoted by the writer for 7.2 but printed as it stands for 8.4. With relation 0 the
	// FROM line drops out, even though a relation name is set, and the deferral words then start
	// at the margin.
	const struct
	{
		int			version;
		int			type;
		bool		isConstraint;
		Oid			relation;
		bool		deferrable;
		bool		deferred;
		const char *statement;	/* up to the EXECUTE line */
	}			cases[] = {
		{80400, 1 | 4, false, 0, false, false, "CREATE TRIGGER \"RI_2\"\n    AFTER INSERT ON t\n    FOR EACH ROW\n"},
		{80400, 1 | 64 | 4 | 16, false, 0, false, false,
		 "CREATE TRIGGER \"RI_2\"\n    INSTEAD OF INSERT OR UPDATE ON t\n    FOR EACH ROW\n"},
		{80400, 2 | 16 | 32, false, 0, false, false,
		 "CREATE TRIGGER \"RI_2\"\n    BEFORE UPDATE OR TRUNCATE ON t\n    FOR EACH STATEMENT\n"},
		{80400, 4 | 8 | 16 | 32, false, 0, false, false,
		 "CREATE TRIGGER \"RI_2\"\n    AFTER INSERT OR DELETE OR UPDATE OR TRUNCATE ON t\n    FOR EACH STATEMENT\n"},
		{70200, 1 | 8, true, kPeople, false, false,
		 "CREATE CONSTRAINT TRIGGER \"Chk\"\n    AFTER DELETE ON t\n    FROM \"People\"\n"
		 "    NOT DEFERRABLE INITIALLY IMMEDIATE\n    FOR EACH ROW\n"},
		{80400, 1 | 8, true, kPeople, true, false,
		 "CREATE CONSTRAINT TRIGGER \"Chk\"\n    AFTER DELETE ON t\n    FROM People\n"
		 "    DEFERRABLE INITIALLY IMMEDIATE\n    FOR EACH ROW\n"},
		{80400, 1 | 8, true, 0, true, true,
		 "CREATE CONSTRAINT TRIGGER \"Chk\"\n    AFTER DELETE ON t\nDEFERRABLE INITIALLY DEFERRED\n    FOR EACH ROW\n"},
	};

	for (const auto &c : cases)
	{
		Canned canned("", c.version);

		// One trigger item is reused, so a round must overwrite every field that differs between
		// rows, or a value from the row before would leak in.
		trigger->type = c.type;
		trigger->isConstraint = c.isConstraint;
		trigger->constraintRelation = c.relation;
		trigger->deferrable = c.deferrable;
		trigger->initiallyDeferred = c.deferred;
		emitTrigger(canned.archive, trigger);
		EXPECT_EQ(canned.described(),
				  "-- TRIGGER \"RI_2\" post-data schema=public owner=alice\n" + std::string(c.statement) +
				  "    EXECUTE PROCEDURE check_it('x');\n"
				  "-- drop: DROP TRIGGER \"RI_2\" ON public.t;\n")
			<< "server " << c.version << ", type " << c.type;
	}
}

// Event triggers belong to no schema, so the header shows a dash and the drop text has a bare
// name. The tag list is pasted into WHEN TAG IN (...) as it is, with its quotes already in place,
// and an empty list leaves the whole clause out.
TEST(EmitIndexes, EventTriggers)
{
	SettingsGuard guard;
	Canned canned;
	EventTriggerItem *quiet = newItem<EventTriggerItem>(ITEM_EVENT_TRIGGER, relation_oid::vq_event_trigger, 16900, "e1",
														nullptr);
	EventTriggerItem *tagged = newItem<EventTriggerItem>(ITEM_EVENT_TRIGGER, relation_oid::vq_event_trigger, 16901, "e2",
														 nullptr);

	for (EventTriggerItem *e : {quiet, tagged})
	{
		setText(e->owner, "alice");
		e->functionName = tool_strdup("log_ddl");
		setText(e->tags, "");
		e->event = tool_strdup("ddl_command_start");
		e->enabled = 'O';
	}
	setText(tagged->tags, "'CREATE TABLE', 'DROP TABLE'");
	tagged->enabled = 'R';
	emitEventTrigger(canned.archive, quiet);
	emitEventTrigger(canned.archive, tagged);
	EXPECT_EQ(canned.described(),
			  "-- EVENT TRIGGER \"e1\" post-data schema=- owner=alice\n"
			  "CREATE EVENT TRIGGER e1 ON ddl_command_start\n   EXECUTE PROCEDURE log_ddl();\n"
			  "-- drop: DROP EVENT TRIGGER e1;\n"
			  "-- EVENT TRIGGER \"e2\" post-data schema=- owner=alice\n"
			  "CREATE EVENT TRIGGER e2 ON ddl_command_start\n         WHEN TAG IN ('CREATE TABLE', 'DROP TABLE')\n"
			  "   EXECUTE PROCEDURE log_ddl();\n"
			  "\nALTER EVENT TRIGGER e2 ENABLE REPLICA;\n"
			  "-- drop: DROP EVENT TRIGGER e2;\n");
}

namespace
{

/* The writers of this file by kind, in the order a restore needs them. */
void
emitRelationsAndAttachments(ArchiveState *archive, DumpItem **items, int count)
{
	/* a key's constraint before its index, whose comment needs the index made */
	const DumpItemKind order[] = {ITEM_TABLE, ITEM_COLUMN_DEFAULT, ITEM_TABLE_DATA, ITEM_CONSTRAINT, ITEM_INDEX, ITEM_FOREIGN_KEY,
		ITEM_RULE, ITEM_TRIGGER};

	// One pass over the items per kind: the kinds come out in the order listed, and items of one
	// kind keep their order in the array. Kinds missing from the list are skipped. Foreign keys
	// come after the other constraints because the keys they refer to must exist by then.
	for (DumpItemKind kind : order)
		for (int i = 0; i < count; i++)
		{
			DumpItem   *item = items[i];

			if (item->kind != kind)
				continue;
			switch (kind)
			{
				// The casts in this switch rely on the common head being the first member of each
				// record.
				case ITEM_TABLE:
					emitTable(archive, reinterpret_cast<TableItem *>(item));
					break;
				case ITEM_COLUMN_DEFAULT:
					emitColumnDefault(archive, reinterpret_cast<ColumnDefaultItem *>(item));
					break;
				case ITEM_TABLE_DATA:
					// Only the values of sequences are written; the data items of ordinary tables
					// pass through without an entry.
					if (reinterpret_cast<TableDataItem *>(item)->table->relationKind == 'S')
						emitSequenceValue(archive, reinterpret_cast<TableDataItem *>(item));
					break;
				case ITEM_INDEX:
					emitIndex(archive, reinterpret_cast<IndexItem *>(item));
					break;
				case ITEM_CONSTRAINT:
				case ITEM_FOREIGN_KEY:
					emitConstraint(archive, reinterpret_cast<ConstraintItem *>(item));
					break;
				case ITEM_RULE:
					emitRule(archive, reinterpret_cast<RuleItem *>(item));
					break;
				// Triggers are the one kind in the order list without a case label, so they land
				// here. A kind added to the list needs its own case, or its items would be taken
				// for triggers.
				default:
					/* the readers list a table's triggers with it; those of tables not dumped are skipped */
					if (reinterpret_cast<TriggerItem *>(item)->table->head.dump)
						emitTrigger(archive, reinterpret_cast<TriggerItem *>(item));
					break;
			}
		}
}

}								/* namespace */

/*
 * The writers over a real server's catalog, as a plain script: run alone by
 * tests/cli/vq_dump_emit_server.py with VQ_EMIT_PORT, VQ_EMIT_USER,
 * VQ_EMIT_DB and VQ_EMIT_OUT (and VQ_EMIT_BINARY_UPGRADE) set, which
 * restores the script and compares a second run over the copy; skipped
 * without them.
 */
TEST(EmitRealServer, CatalogAsScript)
{
	const char *port = getenv("VQ_EMIT_PORT");

	if (port == nullptr)
		GTEST_SKIP() << "needs a server: run by tests/cli/vq_dump_emit_server.sh";
	SettingsGuard guard;

	// Being set is enough: even an empty value or "0" turns the mode on.
	dumpSettings.binaryUpgrade = getenv("VQ_EMIT_BINARY_UPGRADE") != nullptr;
	const char *out = getenv("VQ_EMIT_OUT");
	/* lives as long as the program, as in the dump programs */
	static ArchiveState *archive;

	archive = createArchive(out, archNull, 0, archModeWrite, nullptr);
	// The range of server versions, 7.0 up to 9.3, is put in place before the connection is
	// opened.
	archive->minServerVersion = 70000;
	archive->maxServerVersion = 90399;
	connectArchiveDatabase(archive, getenv("VQ_EMIT_DB"), "127.0.0.1", port, getenv("VQ_EMIT_USER"), 1);
	WQconn	   *conn = archiveConnection(archive);
	const char *strings = WQparameterStatus(conn, "standard_conforming_strings");

	archive->encoding = WQclientEncoding(conn);
	// A server that doesn't report the setting gives null, which counts as off. This and the
	// encoding are copied from the connection before the two entries that record them are written.
	archive->standardStrings = strings != nullptr && strcmp(strings, "on") == 0;
	// Needs the server version, so it comes after connecting, and it must be done before the
	// catalog queries that ask for owner names.
	chooseOwnerNameSubquery(archive->serverVersion);
	executeStatement(archive, "BEGIN");
	// Must follow BEGIN and come before the first query of the transaction. With REPEATABLE READ
	// all catalog queries see the same snapshot, so an object dropped by another session halfway
	// through can't leave the items inconsistent.
	executeStatement(archive, "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
	int			tableCount;
	TableItem  *tables = readDumpCatalog(archive, &tableCount);

	// The data items have to exist before collectDumpItems() gathers the items, or the sequence
	// values would be missing from the script.
	makeTableDataItems(tables, tableCount, false);
	DumpItem  **items;
	int			count;

	collectDumpItems(&items, &count);
	emitEncodingEntry(archive);
	emitStandardStringsEntry(archive);
	emitRelationsAndAttachments(archive, items, count);
	// Frees the array of pointers; the items it pointed to are left alone.
	tool_free(items);
	// The encoding and the string setting come first, so a count above 2 shows that something from
	// the catalog was written as well.
	EXPECT_GT(archive->tocCount, 2);
	// The name is borrowed from the connection and not copied, so the connection must stay open
	// until the script has been written; disconnecting is the last step.
	archive->archiveDbName = const_cast<char *>(WQdb(conn));
	RestoreSettings *settings = makeRestoreOptions();

	// The script goes to the same file name that was given to createArchive(). The settings must
	// be applied before restoreArchiveItems(), which turns the entries gathered so far into the
	// script.
	settings->fileName = const_cast<char *>(out);
	applyRestoreOptions(archive, settings);
	restoreArchiveItems(archive);
	finishArchive(archive);
	disconnectArchiveDatabase(archive);
}
