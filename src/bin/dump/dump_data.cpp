/*
 * dump_data.cpp
 *	  Table contents as COPY data or INSERT statements, materialized-view
 *	  refreshes, large objects, and the OID presets and extension
 *	  statements of binary-upgrade mode.
 */
#include "dump_catalog.h"

#include <stdlib.h>
#include <string.h>

#include "catalog/vq_relation_oids.h"
#include "common/fe_memutils.h"

/* Open mode of a large object for reading. */
constexpr int kLargeObjectRead = 0x40000;
// Size of the read buffer in dumpLargeObjectData and of the most it asks lo_read for at once.
constexpr size_t kLargeObjectChunk = 16384;

// Decides whether a table gets a data item at all. Relation kinds 'v' and 'f' are refused first,
// then persistence 'u' if the settings leave such data out, and last the tables on the exclusion
// list, which holds OIDs, so it is matched by OID and not by name. A table refused here keeps a
// null dataItem, which the linking functions below take as "no rows in this dump".
bool
tableRowsAreDumped(const TableItem *table)
{
	if (table->relationKind == 'v' || table->relationKind == 'f')
		return false;
	if (table->persistence == 'u' && dumpSettings.noUnloggedTableData)
		return false;
	return !oidListContains(&dumpSettings.tableDataExclude, table->head.catalogKey.oid);
}

// Safe to call again for the same table: a dataItem that is already set is kept, so a table has at
// most one. The item points back to its table and the table to its item, and both pointers are
// used later.
void
makeTableDataItem(TableItem *table, bool withOids)
{
	if (table->dataItem != nullptr || !tableRowsAreDumped(table))
		return;
	TableDataItem *item = static_cast<TableDataItem *>(tool_malloc0(sizeof(TableDataItem)));

	// The rows of a materialized view are not copied; they are recomputed on restore by a REFRESH,
	// so its item gets another kind.
	item->head.kind = table->relationKind == 'm' ? ITEM_MATVIEW_REFRESH : ITEM_TABLE_DATA;
	// The class part is 0, which keeps this key apart from that of the table itself, found under
	// the OID of vq_class.
	item->head.catalogKey = {0, table->head.catalogKey.oid};
	registerDumpItem(&item->head);
	item->head.name = table->head.name;
	item->head.schema = table->head.schema;
	item->table = table;
	item->withOids = withOids;
	// Null means all rows. Otherwise the text is put as it stands right after the table name in
	// the query, so it must bring its own WHERE.
	item->filterCondition = nullptr;
	// The table must exist before it can be filled.
	addItemDependency(&item->head, table->head.dumpId);
	table->dataItem = item;
}

// Has to run before the two linking functions that follow, since they link only tables whose
// dataItem is set.
void
makeTableDataItems(TableItem *tables, int count, bool withOids)
{
	for (int i = 0; i < count; i++)
		if (tables[i].head.dump)
			makeTableDataItem(&tables[i], withOids);
}

// Orders table data so that the rows a foreign key points to are loaded before the rows that point
// to them; otherwise loading into tables whose constraints already exist would fail. If orders
// refers to customers, the data item of orders comes to depend on that of customers. Both tables
// must have a data item, or there is nothing to order.
void
linkDataOfReferencedTables(void)
{
	DumpItem  **items;
	int			count;

	collectDumpItems(&items, &count);
	for (int i = 0; i < count; i++)
	{
		if (items[i]->kind != ITEM_FOREIGN_KEY)
			continue;
		ConstraintItem *c = reinterpret_cast<ConstraintItem *>(items[i]);

		if (c->table == nullptr || c->table->dataItem == nullptr)
			continue;
		TableItem  *referenced = tableItemByOid(c->referencedTable);

		if (referenced != nullptr && referenced->dataItem != nullptr)
			addItemDependency(&c->table->dataItem->head, referenced->dataItem->head.dumpId);
	}
	// Frees only the array that listed the items, not the items.
	tool_free(items);
}

// Makes each refresh wait for the refreshes of the materialized views it reads, directly or
// through plain views. Run it before emitMaterializedViewRefresh, which relies on the populated
// flag changed here.
void
linkMaterializedViewRefreshes(ArchiveState *archive)
{
	if (archive->serverVersion < 90300)
		return;
	setSourceSchema(archive, "vq_catalog");
	// A view's dependencies hang on its rewrite rule, hence the joins through vq_rewrite. The
	// first part finds what a materialized view reads, the recursive part what those relations
	// read in turn. If m1 reads view v and v reads m2, the rows are (m1, v) and (m1, m2); the
	// final filter keeps only the second, as v needs no refresh. UNION drops duplicate rows, which
	// also lets the recursion end.
	WQresult   *res = executeQuery(archive,
								   "with recursive w as ( select d1.objid, d2.refobjid, c2.relkind as refrelkind from "
								   "vq_depend d1 join vq_class c1 on c1.oid = d1.objid and c1.relkind = 'm' join "
								   "vq_rewrite r1 on r1.ev_class = d1.objid join vq_depend d2 on d2.classid = "
								   "'vq_rewrite'::regclass and d2.objid = r1.oid and d2.refobjid <> d1.objid join "
								   "vq_class c2 on c2.oid = d2.refobjid and c2.relkind in ('m','v') where d1.classid = "
								   "'vq_class'::regclass union select w.objid, d3.refobjid, c3.relkind from w join "
								   "vq_rewrite r3 on r3.ev_class = w.refobjid join vq_depend d3 on d3.classid = "
								   "'vq_rewrite'::regclass and d3.objid = r3.oid and d3.refobjid <> w.refobjid join "
								   "vq_class c3 on c3.oid = d3.refobjid and c3.relkind in ('m','v') ) select "
								   "'vq_class'::regclass::oid as classid, objid, refobjid from w where refrelkind = 'm'",
								   WQ_ROWS);
	int			classColumn = WQfnumber(res, "classid");
	int			objColumn = WQfnumber(res, "objid");
	int			refColumn = WQfnumber(res, "refobjid");

	for (int i = 0; i < WQntuples(res); i++)
	{
		Oid			classid = static_cast<Oid>(strtoul(WQgetvalue(res, i, classColumn), nullptr, 10));
		DumpItem   *a = dumpItemByCatalogKey({classid, static_cast<Oid>(strtoul(WQgetvalue(res, i, objColumn),
																				  nullptr, 10))});
		DumpItem   *b = dumpItemByCatalogKey({classid, static_cast<Oid>(strtoul(WQgetvalue(res, i, refColumn),
																				  nullptr, 10))});

		if (a == nullptr || b == nullptr || a->kind != ITEM_TABLE || b->kind != ITEM_TABLE)
			continue;
		TableItem  *view = reinterpret_cast<TableItem *>(a);
		TableItem  *source = reinterpret_cast<TableItem *>(b);

		if (view->dataItem == nullptr || source->dataItem == nullptr)
			continue;
		addItemDependency(&view->dataItem->head, source->dataItem->head.dumpId);
		// A view over an unpopulated source cannot be refreshed, so the flag spreads to it. The
		// order of the rows does not matter: the query also returns indirect sources, so with m1
		// over m2 over m3, an unpopulated m3 is paired with m1 as well as with m2.
		if (!source->populated)
			view->populated = false;
	}
	WQclear(res);
}

void
emitMaterializedViewRefresh(ArchiveState *archive, TableDataItem *item)
{
	TableItem  *view = item->table;

	// With no entry in the archive, the restored view is simply left without a refresh.
	if (!view->populated)
		return;
	WQbuffer	definition = WQbufferCreate();

	WQbufferAppend(definition, "REFRESH MATERIALIZED VIEW %s;\n", formatIdentifier(view->head.name));
	// The REFRESH is the entry's definition, with no data writer, and goes to the post-data
	// section. All the item's dependencies are passed on, including those on other refreshes.
	addTocEntry(archive, item->head.catalogKey, item->head.dumpId, view->head.name, view->head.schema->head.name,
				nullptr, view->owner, false, "MATERIALIZED VIEW DATA", SECTION_POST_DATA, definition->data, "",
				nullptr, item->head.dependencies, item->head.dependencyCount, nullptr, nullptr);
	WQbufferDestroy(definition);
}

// Builds the list in the caller's buffer, which is reset first; the result may point into that
// buffer and lasts only until it is changed or destroyed. Columns a, b (dropped) and c give "(a,
// c)". Without a live column the result is an empty string, not "()", which COPY would not accept.
const char *
copyColumnList(const TableItem *table, WQbuffer buf)
{
	bool		any = false;

	WQbufferReset(buf);
	WQbufferAppendStr(buf, "(");
	for (int i = 0; i < table->columnCount; i++)
	{
		if (table->dropped[i])
			continue;
		if (any)
			WQbufferAppendStr(buf, ", ");
		WQbufferAppendStr(buf, formatIdentifier(table->columnNames[i]));
		any = true;
	}
	if (!any)
		return "";
	WQbufferAppendStr(buf, ")");
	return buf->data;
}

// Registers the table's data with the routine that will write it. That routine gets the item as
// its untyped argument, so the item must stay allocated until the data is written.
void
emitTableData(ArchiveState *archive, TableDataItem *item)
{
	TableItem  *table = item->table;
	WQbuffer	copy = WQbufferCreate();
	WQbuffer	columns = WQbufferCreate();
	DataDumperRoutine writer;
	const char *copyStatement = nullptr;

	// In COPY mode the entry carries the COPY ... FROM stdin statement and the writer supplies
	// only the rows. In INSERT mode the writer produces whole statements, so copyStatement stays
	// null.
	if (!dumpSettings.inserts)
	{
		writer = dumpTableDataByCopy;
		WQbufferAppend(copy, "COPY %s ", formatIdentifier(table->head.name));
		WQbufferAppend(copy, "%s %sFROM stdin;\n", copyColumnList(table, columns),
					   item->withOids && table->hasOids ? "WITH OIDS " : "");
		// Taken after the last append, because a growing buffer may move its text.
		copyStatement = copy->data;
	}
	else
		writer = dumpTableDataByInsert;
	// The only dependency recorded is the table's definition; links to the data of other tables
	// serve to order the dump and are not passed on here.
	addTocEntry(archive, item->head.catalogKey, item->head.dumpId, table->head.name, table->head.schema->head.name,
				nullptr, table->owner, false, "TABLE DATA", SECTION_DATA, "", "", copyStatement,
				&table->head.dumpId, 1, writer, item);
	WQbufferDestroy(copy);
	WQbufferDestroy(columns);
}

// Ends the program, so callers need not free their buffers or drain the connection first.
[[noreturn]] static void
copyFailed(ArchiveState *archive, const char *table, const char *step, const char *statement)
{
	reportToolMessage(nullptr, "Dumping the contents of table \"%s\" failed: %s failed.\n", table, step);
	reportToolMessage(nullptr, "Error message from server: %s", WQerrorMessage(archiveConnection(archive)));
	reportToolMessage(nullptr, "The command was: %s\n", statement);
	exit_nicely(1);
}

// Streams the server's COPY output into the archive unchanged. The column list is built by the
// same function as in emitTableData, so the rows match the columns named in the restore statement.
void
dumpTableDataByCopy(ArchiveState *archive, void *arg)
{
	TableDataItem *item = static_cast<TableDataItem *>(arg);
	TableItem  *table = item->table;
	WQconn	   *conn = archiveConnection(archive);
	WQbuffer	query = WQbufferCreate();
	WQbuffer	columnBuf = WQbufferCreate();

	if (dumpSettings.verbose)
		reportToolMessage(nullptr, "dumping contents of table %s\n", table->head.name);
	setSourceSchema(archive, table->head.schema->head.name);
	const char *columns = archive->serverVersion >= 70300 ? copyColumnList(table, columnBuf) : "";
	const char *name = formatQualifiedName(archive->serverVersion, table->head.schema->head.name, table->head.name);

	if (item->withOids && table->hasOids)
		WQbufferAppend(query, "COPY %s %s WITH OIDS TO stdout;", name, columns);
	else if (item->filterCondition != nullptr)
	{
		// Plain COPY of a table takes no condition, so a filtered dump has to go through a SELECT.
		WQbufferAppendStr(query, "COPY (SELECT ");
		if (strlen(columns) > 2)
		{
			// Strips the parentheses, which a select list must not have: "(a, c)" is 6 long, so 4
			// characters from offset 1 give "a, c". An empty list falls back to "*".
			WQbufferAppendBinary(query, columns + 1, strlen(columns) - 2);
			WQbufferAppendStr(query, " ");
		}
		else
			WQbufferAppendStr(query, "* ");
		WQbufferAppend(query, "FROM %s %s) TO stdout;", name, item->filterCondition);
	}
	else
		WQbufferAppend(query, "COPY %s %s TO stdout;", name, columns);
	// This result only says that the copy has started; the rows are then fetched from the
	// connection itself.
	WQclear(executeQuery(archive, query->data, WQ_COPY_OUT));
	int			length;

	for (;;)
	{
		char	   *data = nullptr;

		// The 0 makes the call wait for a full row. A negative length ends the loop: -1 is the
		// normal end and -2 an error, told apart below.
		length = WQgetCopyData(conn, &data, 0);
		if (length < 0)
			break;
		if (data != nullptr)
		{
			WriteData(archive, data, static_cast<size_t>(length));
			WQfreemem(data);
		}
	}
	// The end-of-data mark that COPY ... FROM stdin needs in a script.
	archivePrintf(archive, "\\.\n\n\n");
	if (length == -2)
		copyFailed(archive, table->head.name, "WQgetCopyData()", query->data);
	// An error on the server during the copy shows up in this final status, even when the loop
	// ended normally.
	WQresult   *res = WQgetResult(conn);

	if (WQresultStatus(res) != WQ_COMMAND_DONE)
		copyFailed(archive, table->head.name, "WQgetResult()", query->data);
	WQclear(res);
	// The connection accepts no new command until its results are read down to null.
	while ((res = WQgetResult(conn)) != nullptr)
		WQclear(res);
	WQbufferDestroy(query);
	WQbufferDestroy(columnBuf);
}

/* Writes one value of an INSERT statement by its column's type. */
static void
writeInsertValue(ArchiveState *archive, WQresult *res, int row, int column, WQbuffer buf)
{
	// Must come first: WQgetvalue returns an empty string for a null, which could not be told from
	// a real empty value.
	if (WQgetisnull(res, row, column))
	{
		archivePuts(archive, "NULL");
		return;
	}
	const char *value = WQgetvalue(res, row, column);

	switch (WQftype(res, column))
	{
		case 16:
			archivePuts(archive, strcmp(value, "t") == 0 ? "true" : "false");
			return;
		case 20:
		case 21:
		case 23:
		case 26:
		case 700:
		case 701:
		case 1700:
			// Values made only of these characters are written bare, such as -1.5e-07. NaN or
			// Infinity contain other letters and need quotes to be read as values.
			if (strspn(value, "0123456789 +-eE.") == strlen(value))
				archivePuts(archive, value);
			else
				archivePrintf(archive, "'%s'", value);
			return;
		case 1560:
		case 1562:
			archivePrintf(archive, "B'%s'", value);
			return;
		default:
			// The buffer is shared by all values of the table, so the previous one has to be
			// cleared.
			WQbufferReset(buf);
			appendLiteralForEncoding(buf, value, archive->encoding, archive->standardStrings);
			archivePuts(archive, buf->data);
			return;
	}
}

// Reads through a cursor, so that only one batch of rows is held in memory. A cursor declared this
// way lives within a transaction, so one must be open already.
void
dumpTableDataByInsert(ArchiveState *archive, void *arg)
{
	TableDataItem *item = static_cast<TableDataItem *>(arg);
	TableItem  *table = item->table;
	WQbuffer	query = WQbufferCreate();
	WQbuffer	literal = WQbufferCreate();

	setSourceSchema(archive, table->head.schema->head.name);
	const char *name = formatQualifiedName(archive->serverVersion, table->head.schema->head.name, table->head.name);

	// ONLY leaves out rows of child tables, which would otherwise be dumped twice, once with the
	// parent and once with the child.
	if (archive->serverVersion >= 70100)
		WQbufferAppend(query, "DECLARE _vq_dump_cursor CURSOR FOR SELECT * FROM ONLY %s", name);
	else
		WQbufferAppend(query, "DECLARE _vq_dump_cursor CURSOR FOR SELECT * FROM %s", name);
	if (item->filterCondition != nullptr)
		WQbufferAppend(query, " %s", item->filterCondition);
	executeStatement(archive, query->data);
	for (;;)
	{
		WQresult   *res = executeQuery(archive, "FETCH 100 FROM _vq_dump_cursor", WQ_ROWS);
		int			rows = WQntuples(res);
		int			columns = WQnfields(res);

		for (int r = 0; r < rows; r++)
		{
			archivePrintf(archive, "INSERT INTO %s ", formatIdentifier(table->head.name));
			// A table without columns can still have rows, and an empty VALUES list is not valid
			// SQL.
			if (columns == 0)
			{
				archivePuts(archive, "DEFAULT VALUES;\n");
				continue;
			}
			// Without the names, the values rely on the restored table having its columns in the
			// same order.
			if (dumpSettings.columnInserts)
			{
				archivePuts(archive, "(");
				for (int c = 0; c < columns; c++)
				{
					if (c > 0)
						archivePuts(archive, ", ");
					archivePuts(archive, formatIdentifier(WQfname(res, c)));
				}
				archivePuts(archive, ") ");
			}
			archivePuts(archive, "VALUES (");
			for (int c = 0; c < columns; c++)
			{
				if (c > 0)
					archivePuts(archive, ", ");
				writeInsertValue(archive, res, r, c, literal);
			}
			archivePuts(archive, ");\n");
		}
		WQclear(res);
		// Only an empty batch ends the loop: 250 rows take four fetches, of 100, 100, 50 and 0.
		if (rows == 0)
			break;
	}
	archivePuts(archive, "\n\n");
	// Frees the cursor name, which the next table uses again.
	executeStatement(archive, "CLOSE _vq_dump_cursor");
	WQbufferDestroy(query);
	WQbufferDestroy(literal);
}

// Makes one item per large object, for its owner and privileges, and a single further item for the
// contents of them all. The three queries differ by server version but return OID, owner and
// privileges in that order, as the columns are read by position. Older servers yield nulls for the
// last two, stored as an empty owner and a null acl.
void
readLargeObjects(ArchiveState *archive)
{
	if (dumpSettings.verbose)
		reportToolMessage(nullptr, "reading large objects\n");
	if (archive->serverVersion >= 70300)
		setSourceSchema(archive, "vq_catalog");
	char	   *query;

	if (archive->serverVersion >= 90000)
		query = catalogQuery("SELECT oid, (%s lomowner) AS rolname, lomacl FROM vq_largeobject_metadata");
	else if (archive->serverVersion >= 70100)
		query = tool_strdup("SELECT DISTINCT loid, NULL::oid, NULL::oid FROM vq_largeobject");
	else
		query = tool_strdup("SELECT oid, NULL::oid, NULL::oid FROM vq_class WHERE relkind = 'l'");
	WQresult   *res = executeQuery(archive, query, WQ_ROWS);
	int			count = WQntuples(res);

	tool_free(query);
	if (count > 0)
	{
		// One allocation holds all the items, and pointers into it are registered, so it must not
		// be freed or moved afterwards.
		LargeObjectItem *items = static_cast<LargeObjectItem *>(tool_malloc0(count * sizeof(LargeObjectItem)));

		for (int i = 0; i < count; i++)
		{
			LargeObjectItem *lo = &items[i];

			lo->head.kind = ITEM_LARGE_OBJECT;
			lo->head.catalogKey = {relation_oid::vq_largeobject,
								   static_cast<Oid>(strtoul(WQgetvalue(res, i, 0), nullptr, 10))};
			registerDumpItem(&lo->head);
			lo->head.name = tool_strdup(WQgetvalue(res, i, 0));
			lo->owner = tool_strdup(WQgetisnull(res, i, 1) ? "" : WQgetvalue(res, i, 1));
			lo->acl = WQgetisnull(res, i, 2) ? nullptr : tool_strdup(WQgetvalue(res, i, 2));
		}
		// Made only if there is at least one large object, so an empty database gets no contents
		// item.
		DumpItem   *data = static_cast<DumpItem *>(tool_malloc0(sizeof(DumpItem)));

		data->kind = ITEM_LARGE_OBJECT_DATA;
		data->catalogKey = {0, 0};
		registerDumpItem(data);
		data->name = tool_strdup("BLOBS");
	}
	WQclear(res);
}

// Writes the contents of all large objects in one go. The second parameter is unused and there to
// fit the writer signature. The version cases pick the same catalogs as readLargeObjects, so both
// cover the same objects.
void
dumpLargeObjectData(ArchiveState *archive, void *)
{
	WQconn	   *conn = archiveConnection(archive);

	if (dumpSettings.verbose)
		reportToolMessage(nullptr, "saving large objects\n");
	if (archive->serverVersion >= 70300)
		setSourceSchema(archive, "vq_catalog");
	if (archive->serverVersion >= 90000)
		executeStatement(archive, "DECLARE bloboid CURSOR FOR SELECT oid FROM vq_largeobject_metadata");
	else if (archive->serverVersion < 70100)
		executeStatement(archive, "DECLARE bloboid CURSOR FOR SELECT oid FROM vq_class WHERE relkind = 'l'");
	else
		executeStatement(archive, "DECLARE bloboid CURSOR FOR SELECT DISTINCT loid FROM vq_largeobject");
	char	   *buffer = static_cast<char *>(tool_malloc(kLargeObjectChunk));

	for (;;)
	{
		WQresult   *res = executeQuery(archive, "FETCH 1000 IN bloboid", WQ_ROWS);
		int			rows = WQntuples(res);

		for (int i = 0; i < rows; i++)
		{
			Oid			oid = static_cast<Oid>(strtoul(WQgetvalue(res, i, 0), nullptr, 10));
			int			fd = lo_open(conn, oid, kLargeObjectRead);

			if (fd == -1)
				reportToolFailure(nullptr, "could not open large object %u: %s", oid, WQerrorMessage(conn));
			startArchiveLargeObject(archive, oid);
			int			n;

			// The read that returns 0 also passes through WriteData, with nothing to write. An
			// object of 40000 bytes is read as 16384, 16384, 7232 and 0.
			do
			{
				n = lo_read(conn, fd, buffer, kLargeObjectChunk);
				// Checked before the cast below, which would turn a negative count into a huge
				// size.
				if (n < 0)
					reportToolFailure(nullptr, "error reading large object %u: %s", oid, WQerrorMessage(conn));
				WriteData(archive, buffer, static_cast<size_t>(n));
			} while (n > 0);
			lo_close(conn, fd);
			endArchiveLargeObject(archive, oid);
		}
		WQclear(res);
		if (rows == 0)
			break;
	}
	tool_free(buffer);
}

// Appends calls that fix the OID the next created type will get, so they must stand in buf ahead
// of the statement that creates it.
void
emitTypeOidPreset(ArchiveState *archive, WQbuffer buf, Oid typeOid)
{
	WQbuffer	query = WQbufferCreate();

	WQbufferAppend(buf, "\n-- For binary upgrade, must preserve vq_type oid\n");
	WQbufferAppend(buf, "SELECT binary_upgrade.set_next_vq_type_oid('%u'::vq_catalog.oid);\n\n", typeOid);
	WQbufferAppend(query, "SELECT typarray FROM vq_catalog.vq_type WHERE vq_type.oid = '%u'::vq_catalog.oid;",
				   typeOid);
	WQresult   *res = querySingleRow(archive, query->data);
	Oid			arrayOid = static_cast<Oid>(strtoul(WQgetvalue(res, 0, WQfnumber(res, "typarray")), nullptr, 10));

	// A typarray of 0 means that the type has no array type, and then no OID may be reserved for
	// one.
	if (arrayOid != 0)
	{
		WQbufferAppend(buf, "\n-- For binary upgrade, must preserve vq_type array oid\n");
		WQbufferAppend(buf, "SELECT binary_upgrade.set_next_array_vq_type_oid('%u'::vq_catalog.oid);\n\n", arrayOid);
	}
	WQclear(res);
	WQbufferDestroy(query);
}

// Does the same for the row type of a relation and for that of its toast table, if there is one.
// The result tells the caller whether a toast type was preset.
bool
emitRowTypeOidPreset(ArchiveState *archive, WQbuffer buf, Oid relationOid)
{
	WQbuffer	query = WQbufferCreate();

	WQbufferAppend(query, "SELECT c.reltype AS crel, t.reltype AS trel FROM vq_catalog.vq_class c LEFT JOIN "
				   "vq_catalog.vq_class t ON   (c.reltoastrelid = t.oid) WHERE c.oid = '%u'::vq_catalog.oid;",
				   relationOid);
	WQresult   *res = querySingleRow(archive, query->data);
	Oid			rowType = static_cast<Oid>(strtoul(WQgetvalue(res, 0, WQfnumber(res, "crel")), nullptr, 10));
	int			toastColumn = WQfnumber(res, "trel");
	// The left join keeps the relation's row when it has no toast table, with trel null.
	bool		toast = !WQgetisnull(res, 0, toastColumn);

	emitTypeOidPreset(archive, buf, rowType);
	if (toast)
	{
		WQbufferAppend(buf, "\n-- For binary upgrade, must preserve vq_type toast oid\n");
		WQbufferAppend(buf, "SELECT binary_upgrade.set_next_toast_vq_type_oid('%u'::vq_catalog.oid);\n\n",
					   static_cast<Oid>(strtoul(WQgetvalue(res, 0, toastColumn), nullptr, 10)));
	}
	WQclear(res);
	WQbufferDestroy(query);
	return toast;
}

// Fixes the OIDs of the relation and of whatever is created along with it. An index needs one
// call; a table with a toast table needs three: heap, toast table and toast index.
void
emitRelationOidPreset(ArchiveState *archive, WQbuffer buf, Oid relationOid, bool isIndex)
{
	WQbuffer	query = WQbufferCreate();

	WQbufferAppend(query, "SELECT c.reltoastrelid, t.reltoastidxid FROM vq_catalog.vq_class c LEFT JOIN "
				   "vq_catalog.vq_class t ON (c.reltoastrelid = t.oid) WHERE c.oid = '%u'::vq_catalog.oid;",
				   relationOid);
	WQresult   *res = querySingleRow(archive, query->data);
	Oid			toast = static_cast<Oid>(strtoul(WQgetvalue(res, 0, WQfnumber(res, "reltoastrelid")), nullptr, 10));
	// Null without a toast table, which reads as an empty string and converts to 0; it is used
	// only when toast is not 0.
	Oid			toastIndex = static_cast<Oid>(strtoul(WQgetvalue(res, 0, WQfnumber(res, "reltoastidxid")), nullptr,
													  10));

	WQbufferAppend(buf, "\n-- For binary upgrade, must preserve vq_class oids\n");
	if (isIndex)
		WQbufferAppend(buf, "SELECT binary_upgrade.set_next_index_vq_class_oid('%u'::vq_catalog.oid);\n", relationOid);
	else
	{
		WQbufferAppend(buf, "SELECT binary_upgrade.set_next_heap_vq_class_oid('%u'::vq_catalog.oid);\n", relationOid);
		if (toast != 0)
		{
			WQbufferAppend(buf, "SELECT binary_upgrade.set_next_toast_vq_class_oid('%u'::vq_catalog.oid);\n", toast);
			WQbufferAppend(buf, "SELECT binary_upgrade.set_next_index_vq_class_oid('%u'::vq_catalog.oid);\n",
						   toastIndex);
		}
	}
	WQbufferAppend(buf, "\n");
	WQclear(res);
	WQbufferDestroy(query);
}

// Appends the statement that attaches an item to its extension, found as the first extension among
// the item's dependencies. Those must therefore be recorded before this is called. The label
// follows ADD as it stands, so it has to hold both object type and name, as in "TYPE mytype".
void
emitExtensionMemberStatement(WQbuffer buf, const DumpItem *item, const char *label)
{
	if (!item->extensionMember)
		return;
	for (int i = 0; i < item->dependencyCount; i++)
	{
		DumpItem   *other = dumpItemById(item->dependencies[i]);

		if (other == nullptr || other->kind != ITEM_EXTENSION)
			continue;
		WQbufferAppend(buf, "\n-- For binary upgrade, handle extension membership the hard way\n");
		WQbufferAppend(buf, "ALTER EXTENSION %s ADD %s;\n", formatIdentifier(other->name), label);
		return;
	}
	// Reached when an item is marked as a member but none of its dependencies is an extension.
	reportToolFailure(nullptr, "could not find parent extension for %s\n", label);
}
