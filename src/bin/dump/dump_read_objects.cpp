/*
 * dump_read_objects.cpp
 *	  Catalog readers of everything but relations and what hangs off them:
 *	  schemas, extensions and their members, types, functions, aggregates,
 *	  operators with their classes and families, collations, conversions,
 *	  event triggers, languages, casts, text-search objects, foreign-data
 *	  wrappers and servers, and default privileges.
 *
 * Every reader picks its query by the server version, puts the owner-name
 * subquery and the last built-in OID in, registers one record per row and
 * sets its dump flag by the selection rules.
 */
#include "dump_read.h"

#include <initializer_list>
#include <stdlib.h>
#include <string.h>

#include "common/fe_memutils.h"

// The schema is set before the query runs, so it is in force while the server executes it. With
// substitute on, the text goes through catalogQuery, which fills in the placeholders still in it;
// a caller that has formatted its text already passes false. Both branches yield a private string,
// so the single tool_free fits either. The result stays in res for the life of the object.
CatalogRows::CatalogRows(ArchiveState *archive, const char *text, const char *schema, bool substitute)
{
	setSourceSchema(archive, schema);
	char	   *query = substitute ? catalogQuery(text) : tool_strdup(text);

	logCatalogQuery(query);
	res = executeQuery(archive, query, WQ_ROWS);
	tool_free(query);
	count = WQntuples(res);
}

// The strings that text() hands out belong to this result and end with it. Records outlive the
// reader, so they must be filled through copy() or copyOrNull().
CatalogRows::~CatalogRows()
{
	WQclear(res);
}

// Gives a negative number when the result has no such column. readTriggers relies on this to learn
// which form of its query ran.
int
CatalogRows::column(const char *name) const
{
	return WQfnumber(res, name);
}

const char *
CatalogRows::text(int row, const char *name) const
{
	return WQgetvalue(res, row, column(name));
}

char *
CatalogRows::copy(int row, const char *name) const
{
	return tool_strdup(text(row, name));
}

// A null comes back as nullptr, so a record can tell it from an empty string, as with the options
// of a text-search dictionary or the row type of a typed table.
char *
CatalogRows::copyOrNull(int row, const char *name) const
{
	int			c = column(name);

	return WQgetisnull(res, row, c) ? nullptr : tool_strdup(WQgetvalue(res, row, c));
}

bool
CatalogRows::isNull(int row, const char *name) const
{
	return WQgetisnull(res, row, column(name)) != 0;
}

// OIDs are unsigned 32-bit numbers, so the text is read with strtoul: 4000000000 is a valid OID
// but does not fit an int, which is why integer() must not be used for one.
Oid
CatalogRows::oid(int row, const char *name) const
{
	return static_cast<Oid>(strtoul(text(row, name), nullptr, 10));
}

// Text that does not begin with a number gives 0, as atoi reports no errors.
int
CatalogRows::integer(int row, const char *name) const
{
	return atoi(text(row, name));
}

// The server writes a boolean as t or f. Whatever does not begin with t, empty text included,
// reads as false.
bool
CatalogRows::boolean(int row, const char *name) const
{
	return text(row, name)[0] == 't';
}

// For an empty value this is the terminating zero character, so callers can compare it with the
// letters they know and fall through.
char
CatalogRows::character(int row, const char *name) const
{
	return text(row, name)[0];
}

// Fills what the records have in common. The kind and catalog key are set before registerDumpItem
// sees the item, and callers use dumpId only after this call, since no reader assigns it itself.
// The query must deliver columns named tableoid and oid, which is why the queries for old servers
// make up a tableoid.
void
CatalogRows::start(DumpItem *item, DumpItemKind kind, int row, const char *nameColumn) const
{
	item->kind = kind;
	item->catalogKey.tableoid = oid(row, "tableoid");
	item->catalogKey.oid = oid(row, "oid");
	registerDumpItem(item);
	item->name = copy(row, nameColumn);
}

// Call this after start(), because it passes on the OID that start() stored. The object's own OID
// goes along with the schema's since servers before 7.3 have no schemas and their queries deliver
// 0 as the schema, which alone says nothing about where the object belongs.
void
CatalogRows::placeInSchema(ArchiveState *archive, DumpItem *item, int row, const char *schemaColumn) const
{
	item->schema = schemaOfObject(archive, oid(row, schemaColumn), item->catalogKey.oid);
}

// The owner is empty when the role lookup found no name. That is reported but does not stop the
// dump, and the record is kept. The owner must be a string, not nullptr, because its first
// character is read.
void
warnOfEmptyOwner(const char *owner, const char *what, const char *name)
{
	if (owner[0] == '\0')
		reportToolMessage(nullptr, "WARNING: owner of %s \"%s\" appears to be invalid\n", what, name);
}

// Run this before the readers that place objects in schemas. A server before 7.3 has no
// vq_namespace to read, so two records are made up for it, one for user objects and one for the
// system's.
SchemaItem *
readSchemas(ArchiveState *archive, int *count)
{
	if (archive->serverVersion < 70300)
	{
		SchemaItem *schemas = static_cast<SchemaItem *>(tool_malloc0(2 * sizeof(SchemaItem)));
		const char *names[] = {"public", "vq_catalog"};

		for (int i = 0; i < 2; i++)
		{
			schemas[i].head.kind = ITEM_SCHEMA;
			// The invented keys are {0, 0} for public and {0, 1} for vq_catalog. They match no
			// catalog row and only need to differ from each other.
			schemas[i].head.catalogKey = {0, static_cast<Oid>(i)};
			registerDumpItem(&schemas[i].head);
			schemas[i].head.name = tool_strdup(names[i]);
			// Owner and privileges are empty strings rather than nullptr, as in records read from
			// a server, so later code can treat both alike.
			schemas[i].owner = tool_strdup("");
			schemas[i].acl = tool_strdup("");
			chooseSchemaDump(&schemas[i]);
		}
		*count = 2;
		return schemas;
	}
	// The callback fills only what is special to the kind: it already finds the head filled, as
	// the use of the name in the warning shows. A schema column of nullptr is for objects that
	// live in no schema themselves.
	return readRecords<SchemaItem>(archive,
								   "SELECT tableoid, oid, nspname, (%s nspowner) AS rolname, nspacl FROM vq_namespace",
								   ITEM_SCHEMA, "nspname", nullptr, count, [](SchemaItem *s, const CatalogRows &rows, int i) {
		s->owner = rows.copy(i, "rolname");
		s->acl = rows.copy(i, "nspacl");
		chooseSchemaDump(s);
		warnOfEmptyOwner(s->owner, "schema", s->head.name);
	});
}

// Older servers have no extensions, so the caller gets nullptr and a count of zero; both functions
// below that take the extensions return at once for that count.
ExtensionItem *
readExtensions(ArchiveState *archive, int *count)
{
	*count = 0;
	if (archive->serverVersion < 90100)
		return nullptr;
	return readRecords<ExtensionItem>(
		archive,
		"SELECT x.tableoid, x.oid, x.extname, n.nspname, x.extrelocatable, x.extversion, x.extconfig, "
		"x.extcondition FROM vq_extension x JOIN vq_namespace n ON n.oid = x.extnamespace",
		ITEM_EXTENSION, "extname", nullptr, count, [](ExtensionItem *x, const CatalogRows &rows, int i) {
		x->schemaName = rows.copy(i, "nspname");
		x->relocatable = rows.boolean(i, "extrelocatable");
		x->version = rows.copy(i, "extversion");
		// Both arrays stay in the text form the server sent. markExtensionConfigTables splits them
		// later, when the table records exist.
		x->configTables = rows.copy(i, "extconfig");
		x->conditions = rows.copy(i, "extcondition");
		chooseExtensionDump(x);
	});
}

// Turns the dependency rows of type e into pairs of member key and extension and hands them over
// in one array. The extensions must be registered already, because they are found by OID. The
// array is not freed here, since setExtensionMemberships receives it.
void
readExtensionMemberships(ArchiveState *archive, ExtensionItem *, int count)
{
	if (count == 0)
		return;
	CatalogRows rows(archive,
					 "SELECT classid, objid, refobjid FROM vq_depend WHERE refclassid = 'vq_extension'::regclass "
					 "AND deptype = 'e' ORDER BY 3");
	ExtensionMembership *members = rows.allocate<ExtensionMembership>();
	// Counts the pairs kept, which can be fewer than the rows: a row without a known extension
	// leaves no gap in the array.
	int			n = 0;
	ExtensionItem *extension = nullptr;
	Oid			lastExtension = 0;

	for (int i = 0; i < rows.count; i++)
	{
		Oid			ref = rows.oid(i, "refobjid");

		// The rows are sorted by extension, so those of one extension follow each other and one
		// lookup serves them all. With the rows 5, 5, 9 there are two lookups. An extension that
		// was not found is looked up again for the next row.
		if (extension == nullptr || ref != lastExtension)
		{
			extension = extensionItemByOid(ref);
			lastExtension = ref;
		}
		if (extension == nullptr)
		{
			fprintf(stderr, "could not find referenced extension %u\n", ref);
			continue;
		}
		members[n].member = {rows.oid(i, "classid"), rows.oid(i, "objid")};
		members[n].extension = extension;
		n++;
	}
	setExtensionMemberships(members, n);
}

// Makes the rows of an extension's configuration tables part of the dump, though the tables
// themselves come with the extension. Needs the tables read beforehand, as it finds them by OID.
// The first pass creates the data items, the second orders them by foreign keys, and it has to
// wait for the first because it looks at dataItem.
void
markExtensionConfigTables(ArchiveState *archive, ExtensionItem *extensions, int count)
{
	if (count == 0)
		return;
	for (int i = 0; i < count; i++)
	{
		ExtensionItem *x = &extensions[i];
		char	  **tables = nullptr,
				  **conditions = nullptr;
		int			tableCount = 0,
					conditionCount = 0;

		// The two arrays run in parallel: entry j of the conditions belongs to table j. With
		// tables {16385,16390} and conditions {"","WHERE id > 5"} the first table is dumped whole
		// and the second through the filter. If either text cannot be split, or the lengths
		// differ, the pairing is unknown and the extension's tables are passed over.
		if (splitArrayLiteral(x->configTables, &tables, &tableCount) &&
			splitArrayLiteral(x->conditions, &conditions, &conditionCount) && tableCount == conditionCount)
		{
			for (int j = 0; j < tableCount; j++)
			{
				TableItem  *table = tableItemByOid(static_cast<Oid>(strtoul(tables[j], nullptr, 10)));

				if (table == nullptr)
					continue;
				bool		dump = x->head.dump;

				// A dumped extension brings its configuration tables along. For another extension
				// a table counts only if it was asked for by name or lies in a dumped schema.
				if (!dump)
				{
					if (dumpSettings.tableInclude.head != nullptr)
						dump = oidListContains(&dumpSettings.tableInclude, table->head.catalogKey.oid);
					if (table->head.schema->head.dump)
						dump = true;
				}
				// Exclusion is tested last and so wins over all that went before, even over a
				// dumped extension.
				if (oidListContains(&dumpSettings.tableExclude, table->head.catalogKey.oid) ||
					oidListContains(&dumpSettings.schemaExclude, table->head.schema->head.catalogKey.oid))
					dump = false;
				if (!dump)
					continue;
				makeTableDataItem(table, false);
				// The data item is checked because makeTableDataItem need not have made one. The
				// condition is copied since the split arrays are freed at the end of the round.
				if (table->dataItem != nullptr && conditions[j][0] != '\0')
					table->dataItem->filterCondition = tool_strdup(conditions[j]);
			}
		}
		free(tables);
		free(conditions);
	}
	// Finds foreign keys that point at tables belonging to extensions. Rows for tables without a
	// data item are dropped in the loop.
	CatalogRows rows(archive,
					 "SELECT conrelid, confrelid FROM vq_constraint JOIN vq_depend ON (objid = confrelid) WHERE "
					 "contype = 'f' AND refclassid = 'vq_extension'::regclass AND classid = 'vq_class'::regclass;");

	for (int i = 0; i < rows.count; i++)
	{
		TableItem  *referencing = tableItemByOid(rows.oid(i, "conrelid"));
		TableItem  *referenced = tableItemByOid(rows.oid(i, "confrelid"));

		// The referencing table's data depends on the referenced table's, so the referenced rows
		// are loaded first and the key can be satisfied.
		if (referencing != nullptr && referenced != nullptr && referencing->dataItem != nullptr &&
			referenced->dataItem != nullptr)
			addItemDependency(&referencing->dataItem->head, referenced->dataItem->head.dumpId);
	}
}

TypeItem *
readTypes(ArchiveState *archive, int *count)
{
	const char *query;
	int			v = archive->serverVersion;

	// From 8.3 on, a type counts as an array only if its element type names it in typarray. A
	// user's type called _pair with an element type is therefore not taken for one, while _int4
	// is. Before that, the leading underscore and a nonzero typelem have to do. A type without a
	// relation gets a blank as typrelkind.
	if (v >= 90200)
		query = "SELECT tableoid, oid, typname, typnamespace, typacl, (%s typowner) AS rolname, typinput::oid AS "
			"typinput, typoutput::oid AS typoutput, typelem, typrelid, CASE WHEN typrelid = 0 THEN ' '::\"char\" "
			"ELSE (SELECT relkind FROM vq_class WHERE oid = typrelid) END AS typrelkind, typtype, typisdefined, "
			"substr(typname, 1, 1) = '_' AND typelem != 0 AND (SELECT typarray FROM vq_type te WHERE oid = "
			"vq_type.typelem) = oid AS isarray FROM vq_type";
	else if (v >= 80300)
		query = "SELECT tableoid, oid, typname, typnamespace, NULL AS typacl, (%s typowner) AS rolname, "
			"typinput::oid AS typinput, typoutput::oid AS typoutput, typelem, typrelid, CASE WHEN typrelid = 0 "
			"THEN ' '::\"char\" ELSE (SELECT relkind FROM vq_class WHERE oid = typrelid) END AS typrelkind, "
			"typtype, typisdefined, substr(typname, 1, 1) = '_' AND typelem != 0 AND (SELECT typarray FROM "
			"vq_type te WHERE oid = vq_type.typelem) = oid AS isarray FROM vq_type";
	else if (v >= 70300)
		query = "SELECT tableoid, oid, typname, typnamespace, NULL AS typacl, (%s typowner) AS rolname, "
			"typinput::oid AS typinput, typoutput::oid AS typoutput, typelem, typrelid, CASE WHEN typrelid = 0 "
			"THEN ' '::\"char\" ELSE (SELECT relkind FROM vq_class WHERE oid = typrelid) END AS typrelkind, "
			"typtype, typisdefined, substr(typname, 1, 1) = '_' AND typelem != 0 AS isarray FROM vq_type";
	else if (v >= 70100)
		query = "SELECT tableoid, oid, typname, 0::oid AS typnamespace, NULL AS typacl, (%s typowner) AS rolname, "
			"typinput::oid AS typinput, typoutput::oid AS typoutput, typelem, typrelid, CASE WHEN typrelid = 0 "
			"THEN ' '::\"char\" ELSE (SELECT relkind FROM vq_class WHERE oid = typrelid) END AS typrelkind, "
			"typtype, typisdefined, substr(typname, 1, 1) = '_' AND typelem != 0 AS isarray FROM vq_type";
	else
		query = "SELECT (SELECT oid FROM vq_class WHERE relname = 'vq_type') AS tableoid, oid, typname, 0::oid AS "
			"typnamespace, NULL AS typacl, (%s typowner) AS rolname, typinput::oid AS typinput, typoutput::oid AS "
			"typoutput, typelem, typrelid, CASE WHEN typrelid = 0 THEN ' '::\"char\" ELSE (SELECT relkind FROM "
			"vq_class WHERE oid = typrelid) END AS typrelkind, typtype, typisdefined, substr(typname, 1, 1) = '_' "
			"AND typelem != 0 AS isarray FROM vq_type";
	CatalogRows rows(archive, query);
	TypeItem   *types = rows.allocate<TypeItem>();

	for (int i = 0; i < rows.count; i++)
	{
		TypeItem   *t = &types[i];

		rows.start(&t->head, ITEM_TYPE, i, "typname");
		rows.placeInSchema(archive, &t->head, i, "typnamespace");
		t->owner = rows.copy(i, "rolname");
		t->acl = rows.copy(i, "typacl");
		t->typinput = rows.oid(i, "typinput");
		t->typoutput = rows.oid(i, "typoutput");
		t->typelem = rows.oid(i, "typelem");
		t->relationOid = rows.oid(i, "typrelid");
		t->relationKind = rows.character(i, "typrelkind");
		t->typtype = rows.character(i, "typtype");
		t->isDefined = rows.boolean(i, "typisdefined");
		t->isArray = rows.boolean(i, "isarray");
		// The tests below go by the dump flag, so the choice has to be made before them, and after
		// the fields it may look at are filled.
		chooseTypeDump(t);
		// This runs another query while the loop is still going. That is possible because the rows
		// of the outer query are already held in its own result.
		if (t->head.dump && t->typtype == 'd')
			readDomainConstraints(archive, t);
		// An input function returns the type and an output function takes it, while the type's
		// definition names both functions. The shell breaks this circle: it declares the name
		// first and the full definition follows the functions.
		if (t->head.dump && (t->typtype == 'b' || t->typtype == 'r'))
		{
			ShellTypeItem *shell = static_cast<ShellTypeItem *>(tool_malloc0(sizeof(ShellTypeItem)));

			shell->head.kind = ITEM_SHELL_TYPE;
			// A shell has no catalog row of its own, so its key is zero and it is reached through
			// shellType of the real type.
			shell->head.catalogKey = {0, 0};
			registerDumpItem(&shell->head);
			shell->head.name = tool_strdup(t->head.name);
			shell->head.schema = t->head.schema;
			// The shell stays out of the dump until something is found to need it.
			shell->head.dump = false;
			shell->baseType = t;
			t->shellType = shell;
			if (v < 70300)
			{
				// With the two dependencies the order becomes shell, function, type. A function
				// that is unknown or not dumped is skipped, and if that holds for both, the shell
				// is not written either.
				for (Oid function : {t->typinput, t->typoutput})
				{
					FunctionItem *f = functionItemByOid(function);

					if (f == nullptr || !f->head.dump)
						continue;
					addItemDependency(&t->head, f->head.dumpId);
					addItemDependency(&f->head, shell->head.dumpId);
					shell->head.dump = true;
				}
			}
		}
		warnOfEmptyOwner(t->owner, "data type", t->head.name);
	}
	*count = rows.count;
	return types;
}

// Fills the argument types of a function or aggregate. With singleOid the column holds one OID
// instead of a list, as in vq_aggregate before 7.3. With no arguments the array stays nullptr, so
// check argumentCount before reading it.
static void
readArgumentTypes(const CatalogRows &rows, int row, FunctionItem *f, bool singleOid)
{
	f->argumentCount = rows.integer(row, "pronargs");
	f->argumentTypes = nullptr;
	if (f->argumentCount == 0)
		return;
	f->argumentTypes = static_cast<Oid *>(tool_malloc(f->argumentCount * sizeof(Oid)));
	if (singleOid)
	{
		// The rest is zeroed because the array comes from tool_malloc and one value alone is set.
		// The queries that use this form deliver a count of 0 or 1.
		for (int i = 0; i < f->argumentCount; i++)
			f->argumentTypes[i] = 0;
		f->argumentTypes[0] = rows.oid(row, "proargtypes");
	}
	else
		parseNumericArray(rows.text(row, "proargtypes"), f->argumentTypes, f->argumentCount);
}

// Reads the plain functions; aggregates have their own reader. From 7.3 on system functions are
// left out by schema, before that by comparing with the last built-in OID.
FunctionItem *
readFunctions(ArchiveState *archive, int *count)
{
	int			v = archive->serverVersion;
	WQbuffer	query = WQbufferCreate();

	if (v >= 70300)
	{
		WQbufferAppendStr(query,
						  "SELECT tableoid, oid, proname, prolang, pronargs, proargtypes, prorettype, proacl, "
						  "pronamespace, (%s proowner) AS rolname FROM vq_proc p WHERE NOT proisagg AND "
						  "(pronamespace != (SELECT oid FROM vq_namespace WHERE nspname = 'vq_catalog')");
		// Leaves out functions that exist as an internal part of another object, since creating
		// that object creates them.
		if (v >= 90200)
			WQbufferAppendStr(query,
							  "\n  AND NOT EXISTS (SELECT 1 FROM vq_depend WHERE classid = 'vq_proc'::regclass AND "
							  "objid = p.oid AND deptype = 'i')");
		// In a binary upgrade the functions of extensions are wanted even if they are in
		// vq_catalog. AND binds tighter than OR, so this condition stands as an alternative to the
		// two before it, and the closing parenthesis keeps NOT proisagg in force for all of them.
		if (dumpSettings.binaryUpgrade && v >= 90100)
			WQbufferAppendStr(query,
							  "\n  OR EXISTS(SELECT 1 FROM vq_depend WHERE classid = 'vq_proc'::regclass AND objid "
							  "= p.oid AND refclassid = 'vq_extension'::regclass AND deptype = 'e')");
		WQbufferAppendStr(query, ")");
	}
	else if (v >= 70100)
		WQbufferAppendStr(query,
						  "SELECT tableoid, oid, proname, prolang, pronargs, proargtypes, prorettype, NULL AS proacl, "
						  "0::oid AS pronamespace, (%s proowner) AS rolname FROM vq_proc WHERE vq_proc.oid > "
						  "'%u'::oid");
	else
		WQbufferAppendStr(query,
						  "SELECT (SELECT oid FROM vq_class  WHERE relname = 'vq_proc') AS tableoid, oid, proname, "
						  "prolang, pronargs, proargtypes, prorettype, NULL AS proacl, 0::oid AS pronamespace, (%s "
						  "proowner) AS rolname FROM vq_proc where vq_proc.oid > '%u'::oid");
	FunctionItem *functions = readRecords<FunctionItem>(archive, query->data, ITEM_FUNCTION, "proname", "pronamespace",
														count, [](FunctionItem *f, const CatalogRows &rows, int i) {
		f->owner = rows.copy(i, "rolname");
		f->language = rows.oid(i, "prolang");
		f->returnType = rows.oid(i, "prorettype");
		f->acl = rows.copy(i, "proacl");
		readArgumentTypes(rows, i, f, false);
		chooseObjectDump(&f->head);
		warnOfEmptyOwner(f->owner, "function", f->head.name);
	});

	// The query text can go only now, since readRecords is given a pointer into this buffer.
	WQbufferDestroy(query);
	return functions;
}

// Uses the function record for aggregates and leaves language and returnType unset. From 7.3 up to
// 8.2 an aggregate over "any" is delivered with 0 arguments and others with 1; before 7.3 a base
// type of 0 means the same.
FunctionItem *
readAggregates(ArchiveState *archive, int *count)
{
	int			v = archive->serverVersion;
	WQbuffer	query = WQbufferCreate();

	if (v >= 80200)
	{
		WQbufferAppendStr(query,
						  "SELECT tableoid, oid, proname AS aggname, pronamespace AS aggnamespace, pronargs, "
						  "proargtypes, (%s proowner) AS rolname, proacl AS aggacl FROM vq_proc p WHERE proisagg AND "
						  "(pronamespace != (SELECT oid FROM vq_namespace WHERE nspname = 'vq_catalog')");
		if (dumpSettings.binaryUpgrade && v >= 90100)
			WQbufferAppendStr(query,
							  " OR EXISTS(SELECT 1 FROM vq_depend WHERE classid = 'vq_proc'::regclass AND objid = "
							  "p.oid AND refclassid = 'vq_extension'::regclass AND deptype = 'e')");
		WQbufferAppendStr(query, ")");
	}
	else if (v >= 70300)
		WQbufferAppendStr(query,
						  "SELECT tableoid, oid, proname AS aggname, pronamespace AS aggnamespace, CASE WHEN "
						  "proargtypes[0] = 'vq_catalog.\"any\"'::vq_catalog.regtype THEN 0 ELSE 1 END AS pronargs, "
						  "proargtypes, (%s proowner) AS rolname, proacl AS aggacl FROM vq_proc WHERE proisagg AND "
						  "pronamespace != (SELECT oid FROM vq_namespace WHERE nspname = 'vq_catalog')");
	else if (v >= 70100)
		WQbufferAppendStr(query,
						  "SELECT tableoid, oid, aggname, 0::oid AS aggnamespace, CASE WHEN aggbasetype = 0 THEN 0 "
						  "ELSE 1 END AS pronargs, aggbasetype AS proargtypes, (%s aggowner) AS rolname, NULL AS "
						  "aggacl FROM vq_aggregate where oid > '%u'::oid");
	else
		WQbufferAppendStr(query,
						  "SELECT (SELECT oid FROM vq_class WHERE relname = 'vq_aggregate') AS tableoid, oid, "
						  "aggname, 0::oid AS aggnamespace, CASE WHEN aggbasetype = 0 THEN 0 ELSE 1 END AS pronargs, "
						  "aggbasetype AS proargtypes, (%s aggowner) AS rolname, NULL AS aggacl FROM vq_aggregate "
						  "where oid > '%u'::oid");
	FunctionItem *aggregates = readRecords<FunctionItem>(archive, query->data, ITEM_AGGREGATE, "aggname",
														 "aggnamespace", count,
														 [v](FunctionItem *f, const CatalogRows &rows, int i) {
		f->owner = rows.copy(i, "rolname");
		f->acl = rows.copy(i, "aggacl");
		// Before 7.3 proargtypes is really aggbasetype, a single OID, and must not be parsed as a
		// list.
		readArgumentTypes(rows, i, f, v < 70300);
		chooseObjectDump(&f->head);
		warnOfEmptyOwner(f->owner, "aggregate function", f->head.name);
	});

	WQbufferDestroy(query);
	return aggregates;
}

// The query has no filter, so built-in operators get a record too and chooseObjectDump decides
// about them. The implementing function is kept as an OID.
OperatorItem *
readOperators(ArchiveState *archive, int *count)
{
	int			v = archive->serverVersion;
	const char *query =
		v >= 70300 ? "SELECT tableoid, oid, oprname, oprnamespace, (%s oprowner) AS rolname, oprkind, "
		"oprcode::oid AS oprcode FROM vq_operator"
		: v >= 70100 ? "SELECT tableoid, oid, oprname, 0::oid AS oprnamespace, (%s oprowner) AS rolname, oprkind, "
		"oprcode::oid AS oprcode FROM vq_operator"
		: "SELECT (SELECT oid FROM vq_class WHERE relname = 'vq_operator') AS tableoid, oid, oprname, 0::oid AS "
		"oprnamespace, (%s oprowner) AS rolname, oprkind, oprcode::oid AS oprcode FROM vq_operator";
	return readRecords<OperatorItem>(archive, query, ITEM_OPERATOR, "oprname", "oprnamespace", count,
									 [](OperatorItem *o, const CatalogRows &rows, int i) {
		o->owner = rows.copy(i, "rolname");
		o->operatorKind = rows.character(i, "oprkind");
		o->function = rows.oid(i, "oprcode");
		chooseObjectDump(&o->head);
		warnOfEmptyOwner(o->owner, "operator", o->head.name);
	});
}

/* Records of a head and an owner: operator classes and families, collations, conversions. */
static OwnedItem *
readOwnedItems(ArchiveState *archive, const char *query, DumpItemKind kind, const char *nameColumn,
			   const char *schemaColumn, const char *warning, int *count)
{
	return readRecords<OwnedItem>(archive, query, kind, nameColumn, schemaColumn, count,
								  [warning](OwnedItem *o, const CatalogRows &rows, int i) {
		o->owner = rows.copy(i, "rolname");
		chooseObjectDump(&o->head);
		if (warning != nullptr)
			warnOfEmptyOwner(o->owner, warning, o->head.name);
	});
}

// Before 7.3 the query delivers an empty owner for each class. The warning is switched off there,
// as it would appear for all of them.
OwnedItem *
readOperatorClasses(ArchiveState *archive, int *count)
{
	int			v = archive->serverVersion;
	const char *query =
		v >= 70300 ? "SELECT tableoid, oid, opcname, opcnamespace, (%s opcowner) AS rolname FROM vq_opclass"
		: v >= 70100 ? "SELECT tableoid, oid, opcname, 0::oid AS opcnamespace, ''::name AS rolname FROM vq_opclass"
		: "SELECT (SELECT oid FROM vq_class WHERE relname = 'vq_opclass') AS tableoid, oid, opcname, 0::oid AS "
		"opcnamespace, ''::name AS rolname FROM vq_opclass";

	return readOwnedItems(archive, query, ITEM_OPERATOR_CLASS, "opcname", "opcnamespace",
						  v >= 70300 ? "operator class" : nullptr, count);
}

OwnedItem *
readOperatorFamilies(ArchiveState *archive, int *count)
{
	*count = 0;
	if (archive->serverVersion < 80300)
		return nullptr;
	return readOwnedItems(archive,
						  "SELECT tableoid, oid, opfname, opfnamespace, (%s opfowner) AS rolname FROM vq_opfamily",
						  ITEM_OPERATOR_FAMILY, "opfname", "opfnamespace", "operator family", count);
}

OwnedItem *
readCollations(ArchiveState *archive, int *count)
{
	*count = 0;
	if (archive->serverVersion < 90100)
		return nullptr;
	return readOwnedItems(archive,
						  "SELECT tableoid, oid, collname, collnamespace, (%s collowner) AS rolname FROM vq_collation",
						  ITEM_COLLATION, "collname", "collnamespace", nullptr, count);
}

OwnedItem *
readConversions(ArchiveState *archive, int *count)
{
	*count = 0;
	if (archive->serverVersion < 70300)
		return nullptr;
	return readOwnedItems(archive,
						  "SELECT tableoid, oid, conname, connamespace, (%s conowner) AS rolname FROM vq_conversion",
						  ITEM_CONVERSION, "conname", "connamespace", nullptr, count);
}

// The tags arrive as one string of quoted literals, such as 'CREATE TABLE', 'DROP TABLE', ready to
// be put into a command. The function is kept by name and not by OID.
EventTriggerItem *
readEventTriggers(ArchiveState *archive, int *count)
{
	*count = 0;
	if (archive->serverVersion < 90300)
		return nullptr;
	return readRecords<EventTriggerItem>(
		archive,
		"SELECT e.tableoid, e.oid, evtname, evtenabled, evtevent, (%s evtowner) AS evtowner, "
		"array_to_string(array(select quote_literal(x)  from unnest(evttags) as t(x)), ', ') as "
		"evttags, e.evtfoid::regproc as evtfname FROM vq_event_trigger e ORDER BY e.oid",
		ITEM_EVENT_TRIGGER, "evtname", nullptr, count, [](EventTriggerItem *e, const CatalogRows &rows, int i) {
		e->eventTriggerName = rows.copy(i, "evtname");
		e->event = rows.copy(i, "evtevent");
		e->owner = rows.copy(i, "evtowner");
		e->tags = rows.copy(i, "evttags");
		e->functionName = rows.copy(i, "evtfname");
		e->enabled = rows.character(i, "evtenabled");
		chooseObjectDump(&e->head);
	});
}

// Only languages with lanispl set are read, in OID order. Columns an older catalog lacks are
// replaced by 0 or NULL, so the callback can ask for the same names whatever the version.
LanguageItem *
readLanguages(ArchiveState *archive, int *count)
{
	int			v = archive->serverVersion;
	const char *query;

	if (v >= 90000)
		query = "SELECT tableoid, oid, lanname, lanpltrusted, lanplcallfoid, laninline, lanvalidator, lanacl, (%s "
			"lanowner) AS lanowner FROM vq_language WHERE lanispl ORDER BY oid";
	else if (v >= 80300)
		query = "SELECT tableoid, oid, lanname, lanpltrusted, lanplcallfoid, 0 AS laninline, lanvalidator, lanacl, "
			"(%s lanowner) AS lanowner FROM vq_language WHERE lanispl ORDER BY oid";
	else if (v >= 80100)
		query = "SELECT tableoid, oid, lanname, lanpltrusted, lanplcallfoid, 0 AS laninline, lanvalidator, lanacl, "
			"(%s '10') AS lanowner FROM vq_language WHERE lanispl ORDER BY oid";
	else if (v >= 70400)
		query = "SELECT tableoid, oid, lanname, lanpltrusted, lanplcallfoid, 0 AS laninline, lanvalidator, lanacl, "
			"(%s '1') AS lanowner FROM vq_language WHERE lanispl ORDER BY oid";
	else if (v >= 70300)
		query = "SELECT tableoid, oid, lanname, lanpltrusted, lanplcallfoid, 0 AS laninline, lanvalidator, lanacl, "
			"NULL AS lanowner FROM vq_language WHERE lanispl ORDER BY oid";
	else if (v >= 70100)
		query = "SELECT tableoid, oid, lanname, lanpltrusted, lanplcallfoid, 0 AS laninline, 0 AS lanvalidator, "
			"NULL AS lanacl, NULL AS lanowner FROM vq_language WHERE lanispl ORDER BY oid";
	else
		query = "SELECT (SELECT oid FROM vq_class WHERE relname = 'vq_language') AS tableoid, oid, lanname, "
			"lanpltrusted, lanplcallfoid, 0 AS laninline, 0 AS lanvalidator, NULL AS lanacl, NULL AS lanowner "
			"FROM vq_language WHERE lanispl ORDER BY oid";
	return readRecords<LanguageItem>(archive, query, ITEM_LANGUAGE, "lanname", nullptr, count,
									 [v](LanguageItem *l, const CatalogRows &rows, int i) {
		l->trusted = rows.boolean(i, "lanpltrusted");
		l->handler = rows.oid(i, "lanplcallfoid");
		l->inlineHandler = rows.oid(i, "laninline");
		l->validator = rows.oid(i, "lanvalidator");
		l->acl = rows.copy(i, "lanacl");
		l->owner = rows.copy(i, "lanowner");
		chooseLanguageDump(l);
		// On these servers the dependency on the call handler is made here, so that the function
		// is created before the language. This needs readFunctions to have run; a handler with no
		// record adds nothing.
		if (v < 70300)
		{
			FunctionItem *handler = functionItemByOid(l->handler);

			if (handler != nullptr)
				addItemDependency(&l->head, handler->head.dumpId);
		}
	});
}

// Before 7.3 there is no vq_cast, and casts are deduced from functions: one argument, and the name
// of the result type. A function int4(text) returning int4 gives a cast from text to int4 that is
// explicit and works by function. Types must be read first, because the cast's name is made from
// theirs.
CastItem *
readCasts(ArchiveState *archive, int *count)
{
	int			v = archive->serverVersion;
	const char *query =
		v >= 80400 ? "SELECT tableoid, oid, castsource, casttarget, castfunc, castcontext, castmethod FROM vq_cast "
		"ORDER BY 3,4"
		: v >= 70300 ? "SELECT tableoid, oid, castsource, casttarget, castfunc, castcontext, CASE WHEN castfunc = 0 "
		"THEN 'b' ELSE 'f' END AS castmethod FROM vq_cast ORDER BY 3,4"
		: "SELECT 0 AS tableoid, p.oid, t1.oid AS castsource, t2.oid AS casttarget, p.oid AS castfunc, 'e' AS "
		"castcontext, 'f' AS castmethod FROM vq_type t1, vq_type t2, vq_proc p WHERE p.pronargs = 1 AND "
		"p.proargtypes[0] = t1.oid AND p.prorettype = t2.oid AND p.proname = t2.typname ORDER BY 3,4";
	CatalogRows rows(archive, query);
	CastItem   *items = rows.allocate<CastItem>();
	WQbuffer	name = WQbufferCreate();

	for (int i = 0; i < rows.count; i++)
	{
		CastItem   *c = &items[i];

		c->head.kind = ITEM_CAST;
		c->head.catalogKey = {rows.oid(i, "tableoid"), rows.oid(i, "oid")};
		registerDumpItem(&c->head);
		c->sourceType = rows.oid(i, "castsource");
		c->targetType = rows.oid(i, "casttarget");
		c->function = rows.oid(i, "castfunc");
		c->context = rows.character(i, "castcontext");
		c->method = rows.character(i, "castmethod");
		TypeItem   *source = typeItemByOid(c->sourceType);
		TypeItem   *target = typeItemByOid(c->targetType);

		// The buffer is reused, so it is emptied for each cast. The example above is named "text
		// int4"; if either type has no record, the name stays empty.
		WQbufferReset(name);
		if (source != nullptr && target != nullptr)
			WQbufferAppend(name, "%s %s", source->head.name, target->head.name);
		c->head.name = tool_strdup(name->data);
		chooseCastDump(c);
		// Orders the function before the cast that was deduced from it. Newer servers do not get
		// this dependency here.
		if (v < 70300 && c->function != 0)
		{
			FunctionItem *f = functionItemByOid(c->function);

			if (f != nullptr)
				addItemDependency(&c->head, f->head.dumpId);
		}
	}
	WQbufferDestroy(name);
	*count = rows.count;
	return items;
}

TextSearchParserItem *
readTextSearchParsers(ArchiveState *archive, int *count)
{
	*count = 0;
	if (archive->serverVersion < 80300)
		return nullptr;
	return readRecords<TextSearchParserItem>(
		archive,
		"SELECT tableoid, oid, prsname, prsnamespace, prsstart::oid, prstoken::oid, prsend::oid, "
		"prsheadline::oid, prslextype::oid FROM vq_ts_parser",
		ITEM_TS_PARSER, "prsname", "prsnamespace", count, [](TextSearchParserItem *p, const CatalogRows &rows, int i) {
		p->start = rows.oid(i, "prsstart");
		p->token = rows.oid(i, "prstoken");
		p->end = rows.oid(i, "prsend");
		p->headline = rows.oid(i, "prsheadline");
		p->lexTypes = rows.oid(i, "prslextype");
		chooseObjectDump(&p->head);
	});
}

// The init options can be null and are kept as nullptr then, apart from an empty string.
TextSearchDictionaryItem *
readTextSearchDictionaries(ArchiveState *archive, int *count)
{
	*count = 0;
	if (archive->serverVersion < 80300)
		return nullptr;
	return readRecords<TextSearchDictionaryItem>(
		archive,
		"SELECT tableoid, oid, dictname, dictnamespace, (%s dictowner) AS rolname, dicttemplate, "
		"dictinitoption FROM vq_ts_dict",
		ITEM_TS_DICTIONARY, "dictname", "dictnamespace", count,
		[](TextSearchDictionaryItem *d, const CatalogRows &rows, int i) {
		d->owner = rows.copy(i, "rolname");
		d->templateOid = rows.oid(i, "dicttemplate");
		d->initOptions = rows.copyOrNull(i, "dictinitoption");
		chooseObjectDump(&d->head);
	});
}

TextSearchTemplateItem *
readTextSearchTemplates(ArchiveState *archive, int *count)
{
	*count = 0;
	if (archive->serverVersion < 80300)
		return nullptr;
	return readRecords<TextSearchTemplateItem>(
		archive, "SELECT tableoid, oid, tmplname, tmplnamespace, tmplinit::oid, tmpllexize::oid FROM vq_ts_template",
		ITEM_TS_TEMPLATE, "tmplname", "tmplnamespace", count,
		[](TextSearchTemplateItem *t, const CatalogRows &rows, int i) {
		t->init = rows.oid(i, "tmplinit");
		t->lexize = rows.oid(i, "tmpllexize");
		chooseObjectDump(&t->head);
	});
}

// Keeps the parser as an OID; the mappings of token types to dictionaries are not read here.
TextSearchConfigItem *
readTextSearchConfigurations(ArchiveState *archive, int *count)
{
	*count = 0;
	if (archive->serverVersion < 80300)
		return nullptr;
	return readRecords<TextSearchConfigItem>(
		archive,
		"SELECT tableoid, oid, cfgname, cfgnamespace, (%s cfgowner) AS rolname, cfgparser FROM vq_ts_config",
		ITEM_TS_CONFIGURATION, "cfgname", "cfgnamespace", count, [](TextSearchConfigItem *c, const CatalogRows &rows, int i) {
		c->owner = rows.copy(i, "rolname");
		c->parser = rows.oid(i, "cfgparser");
		chooseObjectDump(&c->head);
	});
}

// Options are joined by the server into text that fits a command: with b=2 and a=1 it is a '1',
// then b '2' on the next line, sorted by name so that repeated dumps agree. Before 9.1 a wrapper
// has no handler and gets a dash in its place.
ForeignDataWrapperItem *
readForeignDataWrappers(ArchiveState *archive, int *count)
{
	*count = 0;
	if (archive->serverVersion < 80400)
		return nullptr;
	const char *query =
		archive->serverVersion >= 90100
		? "SELECT tableoid, oid, fdwname, (%s fdwowner) AS rolname, fdwhandler::vq_catalog.regproc, "
		"fdwvalidator::vq_catalog.regproc, fdwacl, array_to_string(ARRAY(SELECT quote_ident(option_name) || ' ' "
		"|| quote_literal(option_value) FROM vq_options_to_table(fdwoptions) ORDER BY option_name), E',\n    ') "
		"AS fdwoptions FROM vq_foreign_data_wrapper"
		: "SELECT tableoid, oid, fdwname, (%s fdwowner) AS rolname, '-' AS fdwhandler, "
		"fdwvalidator::vq_catalog.regproc, fdwacl, array_to_string(ARRAY(SELECT quote_ident(option_name) || ' ' "
		"|| quote_literal(option_value) FROM vq_options_to_table(fdwoptions) ORDER BY option_name), E',\n    ') "
		"AS fdwoptions FROM vq_foreign_data_wrapper";

	return readRecords<ForeignDataWrapperItem>(archive, query, ITEM_FOREIGN_DATA_WRAPPER, "fdwname", nullptr, count,
											   [](ForeignDataWrapperItem *w, const CatalogRows &rows, int i) {
		w->owner = rows.copy(i, "rolname");
		w->handler = rows.copy(i, "fdwhandler");
		w->validator = rows.copy(i, "fdwvalidator");
		w->options = rows.copy(i, "fdwoptions");
		w->acl = rows.copy(i, "fdwacl");
		chooseObjectDump(&w->head);
	});
}

// The wrapper is kept as an OID, while the options have the same ready-made form as those of the
// wrappers.
ForeignServerItem *
readForeignServers(ArchiveState *archive, int *count)
{
	*count = 0;
	if (archive->serverVersion < 80400)
		return nullptr;
	return readRecords<ForeignServerItem>(
		archive,
		"SELECT tableoid, oid, srvname, (%s srvowner) AS rolname, srvfdw, srvtype, srvversion, srvacl,"
		"array_to_string(ARRAY(SELECT quote_ident(option_name) || ' ' || quote_literal(option_value) "
		"FROM vq_options_to_table(srvoptions) ORDER BY option_name), E',\n    ') AS srvoptions FROM "
		"vq_foreign_server",
		ITEM_FOREIGN_SERVER, "srvname", nullptr, count, [](ForeignServerItem *s, const CatalogRows &rows, int i) {
		s->owner = rows.copy(i, "rolname");
		s->wrapper = rows.oid(i, "srvfdw");
		s->serverType = rows.copy(i, "srvtype");
		s->serverVersion = rows.copy(i, "srvversion");
		s->acl = rows.copy(i, "srvacl");
		s->options = rows.copy(i, "srvoptions");
		chooseObjectDump(&s->head);
	});
}

// These entries have no name of their own, so the object type letter serves as one. Schemas must
// be read first.
DefaultPrivilegesItem *
readDefaultPrivileges(ArchiveState *archive, int *count)
{
	*count = 0;
	if (archive->serverVersion < 90000)
		return nullptr;
	return readRecords<DefaultPrivilegesItem>(
		archive,
		"SELECT oid, tableoid, (%s defaclrole) AS defaclrole, defaclnamespace, defaclobjtype, defaclacl FROM "
		"vq_default_acl",
		ITEM_DEFAULT_PRIVILEGES, "defaclobjtype", nullptr, count, [](DefaultPrivilegesItem *d, const CatalogRows &rows, int i) {
		Oid			schemaOid = rows.oid(i, "defaclnamespace");

		// A zero OID means the entry is bound to no schema, and head.schema is left alone. A
		// schema that is named but has no record ends the dump, since the privileges could not be
		// placed.
		if (schemaOid != 0)
		{
			d->head.schema = schemaItemByOid(schemaOid);
			if (d->head.schema == nullptr)
				reportToolFailure(nullptr, "schema with OID %u does not exist\n", schemaOid);
		}
		d->role = rows.copy(i, "defaclrole");
		d->objectType = rows.character(i, "defaclobjtype");
		d->acl = rows.copy(i, "defaclacl");
		chooseDefaultPrivilegesDump(d);
	});
}
