/*
 * test_dump_main.cpp
 *	  A test entry of vq_dump's catalog side, until the program's own entry,
 *	  emitters and object sort exist: connects, reads the catalog, and
 *	  writes the setting, table-data, large-object, ACL and comment entries
 *	  into an archive (in dump-ID order).
 *
 *	  vq_dump [OPTION]... [DBNAME]
 *
 * Besides the usual options (-f -F -Z -p -h -U -d -v -n -N -t -T -a -s -x -b
 * -o --inserts --column-inserts --exclude-table-data --no-unlogged-table-data
 * --binary-upgrade --lock-wait-timeout --help) it takes:
 *   --list-items     print the registry to standard output instead of an archive
 *   --preset K:OID   print the binary-upgrade presets of a relation (K = r),
 *                    an index (K = i), a row type (K = c) or a type (K = t)
 *   --log-queries FILE  write the readers' catalog queries to FILE, one a line
 *   --wait-after-snapshot  export the dump's snapshot, say "snapshot taken: ID"
 *                    on standard error and wait for a line on standard input
 *                    (so a test can change the database meanwhile)
 */
#include "c.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dump_catalog.h"
#include "port/vq_snprintf.h"

namespace
{

// Indexed directly by a DumpItem's kind, so the strings must stay in the order of the DumpItemKind
// values and there must be one for each kind. A kind added in the middle of the enumeration
// without a string here would shift each later name by one.
const char *const kKindNames[] = {
	"schema", "extension", "type", "shell type", "function", "aggregate", "operator", "operator class",
	"operator family", "collation", "conversion", "table", "default", "index", "rule", "trigger", "constraint",
	"fk constraint", "language", "cast", "table data", "dummy type", "ts parser", "ts dictionary", "ts template",
	"ts configuration", "fdw", "foreign server", "default acl", "large object", "large object data",
	"pre-data boundary", "post-data boundary", "event trigger", "refresh"};

// Returns the caller's own buffer, so the call can stand as a printf argument. A table t in schema
// s gives "table s.t"; without a schema the dot goes too, and a null name prints as nothing.
// Longer text is cut to fit size.
const char *
describe(const DumpItem *item, char *buf, size_t size)
{
	vq_snprintf(buf, size, "%s %s%s%s", kKindNames[item->kind], item->schema ? item->schema->head.name : "",
				item->schema ? "." : "", item->name ? item->name : "");
	return buf;
}

/* Items of the built-in schemas are left out: their number follows the server's catalog. */
bool
worthListing(const DumpItem *item)
{
	// Schemas and extension members are listed even when they are not dumped, which is why the
	// listing can show dump=0 for them.
	if (item->kind == DO_SCHEMA || item->extensionMember)
		return true;
	// This drops an undumped item of any schema, tables included, so the test for DO_TABLE below
	// matters only for a table that has no schema.
	if (item->schema != nullptr && !item->dump)
		return false;
	return item->dump || item->kind == DO_TABLE || item->extensionMember;
}

// Prints one line per item: its description and dump flag, then details that depend on the kind,
// then the items it depends on. It reads the registry afresh, so main calls it only after the
// boundaries have been made and linked.
void
listItems(void)
{
	DumpItem  **items;
	int			count;
	char		a[512],
				b[512];

	collectDumpItems(&items, &count);
	for (int i = 0; i < count; i++)
	{
		DumpItem   *item = items[i];

		if (!worthListing(item))
			continue;
		vq_printf("%s dump=%d%s", describe(item, a, sizeof(a)), item->dump ? 1 : 0,
				  item->extensionMember ? " member" : "");
		// The kind decides which larger struct the item really is. Each cast below is valid only
		// under its own kind test, so a new detail needs such a test as well.
		if (item->kind == DO_ATTRDEF)
		{
			ColumnDefaultItem *d = reinterpret_cast<ColumnDefaultItem *>(item);

			// Column numbers start at 1 and the array of names at 0: column 3 is found at
			// columnNames[2].
			vq_printf(" column=%s expr=%s separate=%d", d->table->columnNames[d->columnNumber - 1], d->expression,
					  d->separate ? 1 : 0);
		}
		if (item->kind == DO_TABLE)
		{
			TableItem  *t = reinterpret_cast<TableItem *>(item);

			vq_printf(" relkind=%c columns=%d parents=%d", t->relationKind, t->columnCount, t->parentCount);
			for (int j = 0; j < t->columnCount; j++)
				if (t->inheritedNotNull[j])
					vq_printf(" inherited-not-null=%s", t->columnNames[j]);
		}
		if (item->kind == DO_CONSTRAINT || item->kind == DO_FK_CONSTRAINT)
		{
			ConstraintItem *c = reinterpret_cast<ConstraintItem *>(item);

			vq_printf(" type=%c separate=%d local=%d%s", c->constraintType, c->separate ? 1 : 0, c->local ? 1 : 0,
					  c->index != 0 ? " with-index" : "");
		}
		if (item->kind == DO_TABLE_DATA && reinterpret_cast<TableDataItem *>(item)->filterCondition != nullptr)
			vq_printf(" filter=%s", reinterpret_cast<TableDataItem *>(item)->filterCondition);
		if (item->kind == DO_RULE)
			vq_printf(" separate=%d", reinterpret_cast<RuleItem *>(item)->separate ? 1 : 0);
		if (item->kind == DO_INDEX)
			vq_printf(" with-constraint=%d", reinterpret_cast<IndexItem *>(item)->constraint != 0 ? 1 : 0);
		if (item->kind == DO_TRIGGER)
			vq_printf(" def=%s", reinterpret_cast<TriggerItem *>(item)->definition);
		/* The boundaries depend on nearly everything: only the count is shown. */
		if (item->kind == DO_PRE_DATA_BOUNDARY || item->kind == DO_POST_DATA_BOUNDARY)
		{
			vq_printf(" dependencies=%s\n", item->dependencyCount > 0 ? "some" : "none");
			// The line has already been ended above, so this skips both the list of dependencies
			// and the closing newline.
			continue;
		}
		for (int j = 0; j < item->dependencyCount; j++)
		{
			// A dependency may name an ID that has no item in the registry; the lookup then gives
			// null and nothing is printed for it. Boundaries are passed over too, so that only
			// links between real objects show.
			DumpItem   *dep = dumpItemById(item->dependencies[j]);

			if (dep != nullptr && dep->kind != DO_PRE_DATA_BOUNDARY && dep->kind != DO_POST_DATA_BOUNDARY)
				vq_printf(" -> %s", describe(dep, b, sizeof(b)));
		}
		vq_printf("\n");
	}
	// Only the array belongs to this function; the items themselves stay in the registry.
	free(items);
}

// Makes one COMMENT entry for each comment record of the table and its columns. commentsOf returns
// the number of records and points first at them. For table t with a second column b, a record
// with objsubid 2 gives the tag "COLUMN t.b" and the definition "COMMENT ON COLUMN t.b IS ...;",
// while objsubid 0 stands for the table itself.
void
emitComments(ArchiveState *archive, TableItem *table)
{
	CommentRecord *first;
	int			n = commentsOf(archive, table->head.catalogKey.tableoid, table->head.catalogKey.oid, &first);
	WQbuffer	target = WQbufferCreate();
	WQbuffer	definition = WQbufferCreate();

	for (int i = 0; i < n; i++)
	{
		WQbufferReset(target);
		if (first[i].objsubid == 0)
			WQbufferAppend(target, "TABLE %s", formatIdentifier(table->head.name));
		else
		{
			// The table and column names are appended in two calls, so each result of
			// formatIdentifier is used up before the next one is asked for.
			WQbufferAppend(target, "COLUMN %s.", formatIdentifier(table->head.name));
			WQbufferAppendStr(target, formatIdentifier(columnNameByNumber(first[i].objsubid, table)));
		}
		WQbufferReset(definition);
		WQbufferAppend(definition, "COMMENT ON %s IS ", target->data);
		// The literal is written for the archive's encoding and string syntax, which main takes
		// from the connection; both have to be set before any entry is made.
		appendLiteralForEncoding(definition, first[i].description, archive->encoding, archive->standardStrings);
		WQbufferAppendStr(definition, ";\n");
		// A comment has no registry item of its own, so it gets a zero catalog key and a fresh
		// dump ID. Its single dependency is the table's dump ID, which ties it to the table it
		// describes.
		addTocEntry(archive, {0, 0}, newDumpId(), target->data, table->head.schema->head.name, nullptr, table->owner,
					false, "COMMENT", SECTION_NONE, definition->data, "", nullptr, &table->head.dumpId, 1, nullptr,
					nullptr);
	}
	WQbufferDestroy(target);
	WQbufferDestroy(definition);
}

// Turns one registry item into its archive entries, or into none: kinds without a case fall to the
// default and are silently skipped. For a table only the privileges and comments are written, not
// its CREATE command.
void
emitItem(ArchiveState *archive, DumpItem *item)
{
	switch (item->kind)
	{
		case DO_TABLE:
			{
				TableItem  *t = reinterpret_cast<TableItem *>(item);

				if (!item->dump || t->relationKind == 'c')
					return;
				// A private copy keeps the quoted name independent of later formatIdentifier
				// calls, such as those in emitComments; it is freed once the privileges are
				// written.
				char	   *name = strdup(formatIdentifier(t->head.name));

				emitPrivileges(archive, item->dumpId, t->relationKind == 'S' ? "SEQUENCE" : "TABLE", name, nullptr,
							   t->head.name, t->head.schema->head.name, t->owner, t->acl);
				free(name);
				if (t->columnCount > 0)
					emitComments(archive, t);
				return;
			}
		case DO_TABLE_DATA:
			// A data item whose table is a sequence (relation kind 'S') yields no entry.
			if (reinterpret_cast<TableDataItem *>(item)->table->relationKind != 'S')
				emitTableData(archive, reinterpret_cast<TableDataItem *>(item));
			return;
		case DO_REFRESH_MATVIEW:
			emitMaterializedViewRefresh(archive, reinterpret_cast<TableDataItem *>(item));
			return;
		case DO_DEFAULT_ACL:
			emitDefaultPrivileges(archive, reinterpret_cast<DefaultPrivilegesItem *>(item));
			return;
		case DO_ATTRDEF:
			emitColumnDefault(archive, reinterpret_cast<ColumnDefaultItem *>(item));
			return;
		case DO_SHELL_TYPE:
			emitShellType(archive, reinterpret_cast<ShellTypeItem *>(item));
			return;
		case DO_BLOB:
			{
				LargeObjectItem *lo = reinterpret_cast<LargeObjectItem *>(item);
				char		definition[128];
				char		drop[128];

				// For a large object named 16385 the definition is "SELECT
				// vq_catalog.lo_create('16385');" and the drop text is the matching lo_unlink
				// call. The contents are not here but in the BLOBS entry.
				vq_snprintf(definition, sizeof(definition), "SELECT vq_catalog.lo_create('%s');\n", lo->head.name);
				vq_snprintf(drop, sizeof(drop), "SELECT vq_catalog.lo_unlink('%s');\n", lo->head.name);
				addTocEntry(archive, item->catalogKey, item->dumpId, item->name, nullptr, nullptr, lo->owner, false,
							"BLOB", SECTION_PRE_DATA, definition, drop, nullptr, nullptr, 0, nullptr, nullptr);
				if (lo->acl != nullptr)
					emitPrivileges(archive, item->dumpId, "LARGE OBJECT", item->name, nullptr, item->name, nullptr,
								   lo->owner, lo->acl);
				return;
			}
		case DO_BLOB_DATA:
			// One entry stands for the contents of the large objects. Its definition is empty
			// because the data comes from the dumpLargeObjectData callback, and it carries over
			// the dependencies the item has gathered.
			addTocEntry(archive, item->catalogKey, item->dumpId, "BLOBS", nullptr, nullptr, "", false, "BLOBS",
						SECTION_DATA, "", "", nullptr, item->dependencies, item->dependencyCount,
						dumpLargeObjectData, nullptr);
			return;
		default:
			return;
	}
}

/* 0 pre-data, 1 data, 2 post-data. */
int
sectionOf(DumpItemKind kind)
{
	switch (kind)
	{
		case DO_TABLE_DATA:
		case DO_BLOB_DATA:
			return 1;
		case DO_INDEX:
		case DO_RULE:
		case DO_TRIGGER:
		case DO_CONSTRAINT:
		case DO_FK_CONSTRAINT:
		case DO_DEFAULT_ACL:
		case DO_EVENT_TRIGGER:
		case DO_REFRESH_MATVIEW:
			return 2;
		// Everything not named above counts as pre-data, including tables, column defaults and
		// DO_BLOB, whose entry is itself marked SECTION_PRE_DATA. A new kind lands here unless it
		// is given a case.
		default:
			return 0;
	}
}

// Expects a letter, a colon and a decimal OID: "i:16390" selects the index form with OID 16390.
// The result goes to standard output and no archive entry is made. Any letter other than r, i or c
// is treated as a type.
void
printPresets(ArchiveState *archive, const char *what)
{
	WQbuffer	buf = WQbufferCreate();
	Oid			oid = static_cast<Oid>(strtoul(what + 2, nullptr, 10));

	switch (what[0])
	{
		case 'r':
			emitRelationOidPreset(archive, buf, oid, false);
			break;
		case 'i':
			emitRelationOidPreset(archive, buf, oid, true);
			break;
		case 'c':
			if (!emitRowTypeOidPreset(archive, buf, oid))
				WQbufferAppendStr(buf, "-- no toast row type\n");
			break;
		default:
			emitTypeOidPreset(archive, buf, oid);
			break;
	}
	vq_printf("%s", buf->data);
	WQbufferDestroy(buf);
}

}								/* namespace */

// Runs in a fixed order: options, connection, transaction, selection, catalog, boundaries, then
// either the listing or the archive. Later steps read what earlier ones left in dumpSettings and
// the registry, so they can't be moved freely.
int
main(int argc, char **argv)
{
	toolProgramName = "vq_dump";
	init_parallel_support();
	const char *file = nullptr;
	const char *format = "p";
	const char *host = nullptr;
	const char *port = nullptr;
	const char *user = nullptr;
	const char *database = nullptr;
	const char *preset = nullptr;
	bool		listOnly = false;
	bool		blobs = false;
	bool		withOids = false;
	bool		waitAfterSnapshot = false;
	int			compression = 0;
	/* the patterns live as long as the program (the selection reads them to the end) */
	static StringList schemaIn, schemaOut, tableIn, tableOut, dataOut;

	for (int i = 1; i < argc; i++)
	{
		const char *a = argv[i];
		// Captures i by reference, so taking an argument also moves the loop past it. For "-F p"
		// the p is consumed here and is not mistaken for a database name.
		auto		next = [&]() -> const char * {
			if (i + 1 >= argc)
				reportToolFailure(nullptr, "option \"%s\" needs an argument\n", a);
			return argv[++i];
		};

		if (strcmp(a, "--help") == 0 || strcmp(a, "-?") == 0)
		{
			printDumpUsage(toolProgramName);
			return 0;
		}
		else if (strcmp(a, "-F") == 0)
			format = next();
		else if (strcmp(a, "-Z") == 0)
			compression = atoi(next());
		else if (strcmp(a, "-f") == 0)
			file = next();
		else if (strcmp(a, "-h") == 0)
			host = next();
		else if (strcmp(a, "-p") == 0)
			port = next();
		else if (strcmp(a, "-U") == 0)
			user = next();
		else if (strcmp(a, "-d") == 0)
			database = next();
		else if (strcmp(a, "-v") == 0)
			dumpSettings.verbose = true;
		else if (strcmp(a, "-n") == 0)
			string_list_append(&schemaIn, next());
		else if (strcmp(a, "-N") == 0)
			string_list_append(&schemaOut, next());
		else if (strcmp(a, "-t") == 0)
			string_list_append(&tableIn, next());
		else if (strcmp(a, "-T") == 0)
			string_list_append(&tableOut, next());
		else if (strcmp(a, "--exclude-table-data") == 0)
			string_list_append(&dataOut, next());
		else if (strcmp(a, "-a") == 0)
			dumpSettings.dataOnly = true;
		else if (strcmp(a, "-s") == 0)
			dumpSettings.schemaOnly = true;
		else if (strcmp(a, "-x") == 0)
			dumpSettings.noPrivileges = true;
		else if (strcmp(a, "-b") == 0)
			blobs = true;
		else if (strcmp(a, "-o") == 0)
			withOids = true;
		else if (strcmp(a, "--inserts") == 0)
			dumpSettings.inserts = true;
		else if (strcmp(a, "--column-inserts") == 0)
			dumpSettings.inserts = dumpSettings.columnInserts = true;
		else if (strcmp(a, "--no-unlogged-table-data") == 0)
			dumpSettings.noUnloggedTableData = true;
		else if (strcmp(a, "--binary-upgrade") == 0)
			dumpSettings.binaryUpgrade = true;
		else if (strcmp(a, "--lock-wait-timeout") == 0)
			dumpSettings.lockWaitTimeout = next();
		else if (strcmp(a, "--list-items") == 0)
			listOnly = true;
		else if (strcmp(a, "--log-queries") == 0)
		{
			const char *path = next();

			dumpSettings.queryLog = fopen(path, "w");
			if (dumpSettings.queryLog == nullptr)
				reportToolFailure(nullptr, "could not open \"%s\": %m\n", path);
		}
		else if (strcmp(a, "--wait-after-snapshot") == 0)
			waitAfterSnapshot = true;
		else if (strcmp(a, "--preset") == 0)
			preset = next();
		else if (a[0] != '-' && database == nullptr)
			database = a;
		else
			reportToolFailure(nullptr, "unknown option \"%s\"\n", a);
	}
	ArchiveAccessMode mode;
	ArchiveKind kind = parseOutputFormat(format, &mode);

	// Only -n and -t narrow the dump. With just -N or -T this stays true, and large objects are
	// still read further down.
	dumpSettings.includeEverything = schemaIn.head == nullptr && tableIn.head == nullptr;
	/* The archive lives until the program ends, as in the dump programs. */
	static ArchiveState *archive;

	archive = createArchive(file, kind, compression, mode, nullptr);
	archive->verbose = dumpSettings.verbose;
	// The bounds are set before connecting. Versions are numbered as 90312 for 9.3.12, so 90399
	// lets in the 9.3 minor releases.
	archive->minServerVersion = 70000;
	archive->maxServerVersion = 90399;
	// The early returns below do not close the archive themselves and rely on this call.
	closeArchiveAtExit(archive);
	connectArchiveDatabase(archive, database, host, port, user, 1);
	WQconn	   *conn = archiveConnection(archive);
	const char *strings = WQparameterStatus(conn, "standard_conforming_strings");

	archive->encoding = WQclientEncoding(conn);
	// The status is null when the server did not report the setting; strings are then taken as
	// nonstandard.
	archive->standardStrings = strings != nullptr && strcmp(strings, "on") == 0;
	chooseOwnerNameSubquery(archive->serverVersion);
	// Zero turns the timeout off, so that a long COPY or catalog query is not cut short. Servers
	// before 7.3 do not have the setting.
	if (archive->serverVersion >= 70300)
		executeStatement(archive, "SET statement_timeout = 0");
	executeStatement(archive, "BEGIN");
	// This must come before the transaction's first query. All later reads then share one
	// snapshot, so catalog and data agree. From 9.1 on REPEATABLE READ gives exactly that, while
	// SERIALIZABLE adds conflict checks; older servers offer the single snapshot under the name
	// SERIALIZABLE.
	executeStatement(archive, archive->serverVersion >= 90100
					 ? "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"
					 : "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE");
	if (waitAfterSnapshot)
	{
		char		line[16];

		char	   *snapshot = exportSnapshot(archive);

		fprintf(stderr, "snapshot taken: %s\n", snapshot);
		free(snapshot);
		fflush(stderr);
		// The transaction stays open during the wait, so what others commit meanwhile does not
		// appear in the dump. End of input instead of a line ends the program with status 1.
		if (fgets(line, sizeof(line), stdin) == nullptr)
			return 1;
	}
	if (preset != nullptr)
	{
		printPresets(archive, preset);
		return 0;
	}
	expandSchemaPatterns(archive, &schemaIn, &dumpSettings.schemaInclude);
	// A -n or -t pattern that matches nothing is an error, since the dump would otherwise come out
	// empty without a word. Exclusion patterns may match nothing. The lists must be complete
	// before readDumpCatalog runs.
	if (schemaIn.head != nullptr && dumpSettings.schemaInclude.head == nullptr)
		reportToolFailure(nullptr, "No matching schemas were found\n");
	expandSchemaPatterns(archive, &schemaOut, &dumpSettings.schemaExclude);
	expandTablePatterns(archive, &tableIn, &dumpSettings.tableInclude);
	if (tableIn.head != nullptr && dumpSettings.tableInclude.head == nullptr)
		reportToolFailure(nullptr, "No matching tables were found\n");
	expandTablePatterns(archive, &tableOut, &dumpSettings.tableExclude);
	expandTablePatterns(archive, &dataOut, &dumpSettings.tableDataExclude);

	int			tableCount;
	TableItem  *tables = readDumpCatalog(archive, &tableCount);

	// Catalogs before 8.4 do not record whether a check constraint was inherited, so it has to be
	// worked out from the tables.
	if (archive->serverVersion < 80400)
		guessInheritedChecks(tables, tableCount);
	if (!dumpSettings.schemaOnly)
	{
		makeTableDataItems(tables, tableCount, withOids);
		linkMaterializedViewRefreshes(archive);
		// In a data-only dump the foreign keys may already exist in the target, so referenced
		// tables should be loaded first. A full dump creates the keys after the data and needs no
		// such order.
		if (dumpSettings.dataOnly)
			linkDataOfReferencedTables();
	}
	// With -n or -t, large objects are left out unless -b asks for them; -b also brings them in
	// under -s.
	if (blobs || (dumpSettings.includeEverything && !dumpSettings.schemaOnly))
		readLargeObjects(archive);
	DumpItem   *preData,
			   *postData;

	createBoundaryItems(&preData, &postData);
	DumpItem  **items;
	int			count;

	// Collected only now, so that the array includes the data items, large objects and both
	// boundaries made above.
	collectDumpItems(&items, &count);
	linkItemsToBoundaries(items, count, preData, postData);
	if (dumpSettings.queryLog != nullptr)
		fclose(dumpSettings.queryLog);
	if (listOnly)
	{
		listItems();
		free(items);
		return 0;
	}
	// These settings go in ahead of the other entries, because the literals in later definitions
	// depend on them.
	emitEncodingEntry(archive);
	emitStandardStringsEntry(archive);
	/* In section order, as the sort will leave them: pre-data, data, post-data. */
	for (int section = 0; section < 3; section++)
		for (int i = 0; i < count; i++)
			if (sectionOf(items[i]->kind) == section)
				emitItem(archive, items[i]);
	free(items);
	// The name belongs to the connection: it must not be freed and is good only while conn exists.
	archive->archiveDbName = const_cast<char *>(WQdb(conn));

	static RestoreSettings *settings;

	settings = makeRestoreOptions();
	applyRestoreOptions(archive, settings);
	// Only the plain-script kind passes through restoreArchiveItems; the others go straight to
	// finishArchive. Without -f, fileName keeps the value makeRestoreOptions gave it.
	if (kind == archNull)
	{
		if (file != nullptr)
			settings->fileName = const_cast<char *>(file);
		restoreArchiveItems(archive);
	}
	finishArchive(archive);
	return 0;
}
