/*
 * dump_read_tables.cpp
 *	  Catalog readers of relations and of what hangs off them: tables and
 *	  their share locks, inheritance, columns with defaults and checks,
 *	  indexes with the constraints they implement, foreign keys, domain
 *	  checks, rewrite rules and triggers.
 */
#include "dump_read.h"

#include <stdlib.h>
#include <string.h>

#include "common/fe_memutils.h"
#include "port/vq_snprintf.h"

namespace
{

/* The relation query of a server version. */
void
buildTableQuery(WQbuffer q, int v)
{
	// Two thresholds steer the text. From 7.3 on vq_depend is joined to find the owner column of a
	// sequence, so relations need the alias c. From 8.2 on the TOAST table is joined too; it is
	// another vq_class row, so from there on each column needs its prefix or it would be
	// ambiguous.
	bool		joined = v >= 70300;
	bool		qualified = v >= 80200;
	const char *c = qualified ? "c." : "";

	WQbufferAppendStr(q, "SELECT ");
	if (v >= 70100)
		WQbufferAppendStr(q, joined ? "c.tableoid, c.oid, " : "tableoid, oid, ");
	else
		WQbufferAppendStr(q, "(SELECT oid FROM vq_class WHERE relname = 'vq_class') AS tableoid, oid, ");
	WQbufferAppend(q, "%srelname, %srelacl, ", c, c);
	// Before 7.1 a view is stored as an ordinary table with a select rule. The expression turns
	// such a row into v, so later code sees one kind for views. That is also why the oldest WHERE
	// clause lists only r and S.
	if (v >= 70100)
		WQbufferAppend(q, "%srelkind, ", c);
	else
		WQbufferAppendStr(q, "CASE WHEN relhasrules and relkind = 'r' and EXISTS(SELECT rulename FROM vq_rewrite r "
						  "WHERE r.ev_class = vq_class.oid AND r.ev_type = '1') THEN 'v'::char ELSE relkind END AS "
						  "relkind, ");
	if (joined)
		WQbufferAppend(q, "%srelnamespace, ", c);
	else
		WQbufferAppendStr(q, "0::oid AS relnamespace, ");
	// The doubled percent sign survives this formatting as a plain %s, which catalogQuery later
	// replaces by the owner lookup. For 9.0 the text becomes (%s c.relowner) AS rolname. Parts
	// added by WQbufferAppendStr are not formatted and need no doubling.
	WQbufferAppend(q, "(%%s %srelowner) AS rolname, %srelchecks, ", c, c);
	if (v >= 80400)
		WQbufferAppendStr(q, "c.relhastriggers, ");
	else
		WQbufferAppend(q, "(%sreltriggers <> 0) AS relhastriggers, ", c);
	WQbufferAppend(q, "%srelhasindex, %srelhasrules, ", c, c);
	if (v >= 70200)
		WQbufferAppend(q, "%srelhasoids, ", c);
	else
		WQbufferAppendStr(q, "'t'::bool AS relhasoids, ");
	// Columns that a server lacks are replaced by constants: 0 for transaction numbers and the
	// TOAST table, p for the persistence and t for populated. readTables can then fetch all of
	// them by name without asking for the version.
	if (v >= 90300)
		WQbufferAppendStr(q, "c.relfrozenxid, c.relminmxid, tc.oid AS toid, tc.relfrozenxid AS tfrozenxid, "
						  "tc.relminmxid AS tminmxid, c.relpersistence, c.relispopulated, ");
	else if (v >= 90100)
		WQbufferAppendStr(q, "c.relfrozenxid, 0 AS relminmxid, tc.oid AS toid, tc.relfrozenxid AS tfrozenxid, "
						  "0 AS tminmxid, c.relpersistence, 't' as relispopulated, ");
	else if (v >= 80200)
		WQbufferAppendStr(q, "c.relfrozenxid, 0 AS relminmxid, tc.oid AS toid, tc.relfrozenxid AS tfrozenxid, "
						  "0 AS tminmxid, 'p' AS relpersistence, 't' as relispopulated, ");
	else
		WQbufferAppendStr(q, "0 AS relfrozenxid, 0 AS relminmxid,0 AS toid, 0 AS tfrozenxid, 0 AS tminmxid,'p' AS "
						  "relpersistence, 't' as relispopulated, ");
	if (v >= 70100)
		WQbufferAppend(q, "%srelpages, ", c);
	else
		WQbufferAppendStr(q, "0 AS relpages, ");
	if (v >= 90000)
		WQbufferAppendStr(q, "CASE WHEN c.reloftype <> 0 THEN c.reloftype::vq_catalog.regtype ELSE NULL END AS "
						  "reloftype, ");
	else
		WQbufferAppendStr(q, "NULL AS reloftype, ");
	if (joined)
		WQbufferAppendStr(q, "d.refobjid AS owning_tab, d.refobjsubid AS owning_col, ");
	else
		WQbufferAppendStr(q, "NULL::oid AS owning_tab, NULL::int4 AS owning_col, ");
	if (v >= 80000)
		WQbufferAppend(q, "(SELECT spcname FROM vq_tablespace t WHERE t.oid = %sreltablespace) AS reltablespace, ",
					   c);
	else
		WQbufferAppendStr(q, "NULL AS reltablespace, ");
	if (v >= 80200)
		WQbufferAppendStr(q, "c.reloptions AS reloptions, ");
	else
		WQbufferAppendStr(q, "NULL AS reloptions, ");
	if (v >= 80400)
		WQbufferAppendStr(q, "tc.reloptions AS toast_reloptions ");
	else
		WQbufferAppendStr(q, "NULL AS toast_reloptions ");
	if (joined)
	{
		// The join finds a row only for a sequence that depends on a column; other relations keep
		// nulls as their owner. The dependency has the type a from 8.2 on and i before that.
		WQbufferAppend(q, "FROM vq_class c LEFT JOIN vq_depend d ON (c.relkind = '%c' AND d.classid = c.tableoid AND "
					   "d.objid = c.oid AND d.objsubid = 0 AND d.refclassid = c.tableoid AND d.deptype = '%c') ",
					   'S', v >= 80200 ? 'a' : 'i');
		if (v >= 80200)
			WQbufferAppendStr(q, "LEFT JOIN vq_class tc ON (c.reltoastrelid = tc.oid) ");
	}
	else
		WQbufferAppendStr(q, "FROM vq_class ");
	if (v >= 90100)
		WQbufferAppend(q, "WHERE %srelkind in ('%c', '%c', '%c', '%c', '%c', '%c') ", c, 'r', 'S', 'v', 'c', 'm',
					   'f');
	else if (v >= 70300)
		WQbufferAppend(q, "WHERE %srelkind in ('%c', '%c', '%c', '%c') ", c, 'r', 'S', 'v', 'c');
	else if (v >= 70100)
		WQbufferAppend(q, "WHERE relkind in ('%c', '%c', '%c') ", 'r', 'S', 'v');
	else
		WQbufferAppend(q, "WHERE relkind in ('%c', '%c') ", 'r', 'S');
	// A fixed order makes the tables get their numbers and their locks in the same sequence each
	// time.
	WQbufferAppendStr(q, joined ? "ORDER BY c.oid" : "ORDER BY oid");
}

// The format must take exactly one string, the name. Nothing is written unless verbose output was
// asked for.
void
progress(const char *fmt, const char *name)
{
	if (dumpSettings.verbose)
		reportToolMessage(nullptr, fmt, name);
}

// Needs the schema to be set, so it can be used only after placeInSchema has run for the table.
const char *
schemaName(const TableItem *table)
{
	return table->head.schema->head.name;
}

/* The dump writes the table's rows (a plain table's: a materialized view's are not read). */
bool
rowsAreDumped(const TableItem *table)
{
	return table->head.dump && table->relationKind == 'r' && !dumpSettings.schemaOnly && dumpSettings.dataSection &&
		tableRowsAreDumped(table);
}

/*
 * A table rewritten or truncated by a transaction that committed after the
 * dump's snapshot and before its lock has a new file, in which the old
 * snapshot sees no rows: its data would be dumped empty.  Once every lock
 * is held, the file each dumped table has under the snapshot is compared
 * with the one it has now (the relation cache reads the latest catalog),
 * and such a table ends the dump.  Only tables whose rows the dump
 * writes are checked: a table dumped by its definition alone (a schema-only
 * dump, a table whose data is excluded) is the same under either file.
 */
void
checkTableFilesUnchanged(ArchiveState *archive, const TableItem *tables, int count)
{
	// Older servers are not compared at all.
	if (archive->serverVersion < 90000)
		return;
	bool		anyLocked = false;

	// Looks for a table that was locked, by the same test readTables uses for locking. Without one
	// the query is not sent.
	for (int i = 0; i < count && !anyLocked; i++)
		anyLocked = tables[i].head.dump && tables[i].relationKind == 'r';
	if (!anyLocked)
		return;
	// c.relfilenode comes from the snapshot and the function gives the present file. IS DISTINCT
	// FROM also reports a row when the function returns null, which a plain <> would lose. A
	// stored number of 0 is no file number and is left out.
	const char *query = "SELECT c.oid FROM vq_catalog.vq_class c WHERE c.relkind = 'r' AND c.relfilenode <> 0 "
		"AND c.relfilenode IS DISTINCT FROM vq_catalog.vq_relation_filenode(c.oid)";

	logCatalogQuery(query);
	WQresult   *res = executeQuery(archive, query, WQ_ROWS);

	for (int r = 0; r < WQntuples(res) && WQnfields(res) == 1; r++)
	{
		Oid			oid = static_cast<Oid>(strtoul(WQgetvalue(res, r, 0), nullptr, 10));

		for (int i = 0; i < count; i++)
		{
			const TableItem *t = &tables[i];

			// Most differing relations do not matter to this dump, so each is matched against the
			// records and reported only if its rows would be written. The failure ends the run at
			// the first such table.
			if (rowsAreDumped(t) && t->head.catalogKey.oid == oid)
				reportToolFailure(nullptr,
								  "table \"%s.%s\" was rewritten or truncated by a transaction that committed "
								  "after this dump started; its rows cannot be dumped, run the dump again\n",
								  schemaName(t), t->head.name);
		}
	}
	WQclear(res);
}

}								/* namespace */

// Builds a record for each relation and locks the plain tables to be dumped. Schemas must be read
// first. The steps follow a strict order: read the list, take the locks one by one, lift the
// timeout, and then compare the files, because that comparison means something only once no table
// can change any more.
TableItem *
readTables(ArchiveState *archive, int *count)
{
	WQbuffer	query = WQbufferCreate();

	buildTableQuery(query, archive->serverVersion);
	CatalogRows rows(archive, query->data);

	// The reader made its own string from the query, so the buffer can go while the rows are still
	// in use.
	WQbufferDestroy(query);
	TableItem  *tables = rows.allocate<TableItem>();
	bool		timeout = dumpSettings.lockWaitTimeout != nullptr && archive->serverVersion >= 70300;

	// The limit holds for each statement and is meant for the LOCK commands, which can wait for
	// other sessions. The value comes from the user, so it is added as a quoted literal.
	if (timeout)
	{
		WQbuffer	set = WQbufferCreate();

		WQbufferAppendStr(set, "SET statement_timeout = ");
		appendLiteralForConnection(set, dumpSettings.lockWaitTimeout, archiveConnection(archive));
		executeStatement(archive, set->data);
		WQbufferDestroy(set);
	}
	for (int i = 0; i < rows.count; i++)
	{
		TableItem  *t = &tables[i];

		rows.start(&t->head, ITEM_TABLE, i, "relname");
		rows.placeInSchema(archive, &t->head, i, "relnamespace");
		t->owner = rows.copy(i, "rolname");
		t->acl = rows.copy(i, "relacl");
		t->relationKind = rows.character(i, "relkind");
		t->persistence = rows.character(i, "relpersistence");
		t->populated = strcmp(rows.text(i, "relispopulated"), "t") == 0;
		t->tablespace = rows.copy(i, "reltablespace");
		t->options = rows.copy(i, "reloptions");
		t->toastOptions = rows.copy(i, "toast_reloptions");
		t->hasIndexes = strcmp(rows.text(i, "relhasindex"), "t") == 0;
		t->hasRules = strcmp(rows.text(i, "relhasrules"), "t") == 0;
		t->hasTriggers = strcmp(rows.text(i, "relhastriggers"), "t") == 0;
		t->hasOids = strcmp(rows.text(i, "relhasoids"), "t") == 0;
		t->frozenXid = rows.oid(i, "relfrozenxid");
		t->minMultiXid = rows.oid(i, "relminmxid");
		t->toastOid = rows.oid(i, "toid");
		t->toastFrozenXid = rows.oid(i, "tfrozenxid");
		t->toastMinMultiXid = rows.oid(i, "tminmxid");
		t->checkCount = rows.integer(i, "relchecks");
		// Null means that the table was not created from a composite type, and it is kept as
		// nullptr.
		t->typedTableType = rows.copyOrNull(i, "reloftype");
		// Null is the answer for relations that are not sequences owned by a column. Zero then
		// stands for having no owner.
		if (rows.isNull(i, "owning_tab"))
		{
			t->owningTable = 0;
			t->owningColumn = 0;
		}
		else
		{
			t->owningTable = rows.oid(i, "owning_tab");
			t->owningColumn = rows.integer(i, "owning_col");
		}
		t->pages = rows.integer(i, "relpages");
		// The row of a composite type is recorded so that it can be looked up, but it is not
		// dumped as a table and the selection rules are not asked.
		if (t->relationKind == 'c')
			t->head.dump = false;
		else
			chooseTableDump(t);
		// readColumns goes by this flag and not by head.dump, so columns can also be read for a
		// table that is not written.
		t->needsColumnDetails = t->head.dump;
		t->definitionPostponed = false;
		// The lock keeps other sessions from dropping or altering the table while later readers
		// ask for its parts; reading and writing rows stays possible for them. Views and sequences
		// are not locked. Each lock is a statement of its own, so the wait for each table is
		// limited separately.
		if (t->head.dump && t->relationKind == 'r')
		{
			WQbuffer	lock = WQbufferCreate();

			WQbufferAppend(lock, "LOCK TABLE %s IN ACCESS SHARE MODE",
						   formatQualifiedName(archive->serverVersion, schemaName(t), t->head.name));
			logCatalogQuery(lock->data);
			executeStatement(archive, lock->data);
			WQbufferDestroy(lock);
		}
		warnOfEmptyOwner(t->owner, "table", t->head.name);
	}
	// Setting 0 turns the limit off, so that long queries after this point are not cut short.
	if (timeout)
		executeStatement(archive, "SET statement_timeout = 0");
	checkTableFilesUnchanged(archive, tables, rows.count);
	*count = rows.count;
	return tables;
}

// Only pairs of OIDs are stored. They are no dump items, so nothing is registered, and turning
// them into links between tables is left to the caller.
InheritancePair *
readInheritance(ArchiveState *archive, int *count)
{
	CatalogRows rows(archive, "SELECT inhrelid, inhparent FROM vq_inherits");
	InheritancePair *pairs = rows.allocate<InheritancePair>();

	for (int i = 0; i < rows.count; i++)
	{
		pairs[i].child = rows.oid(i, "inhrelid");
		pairs[i].parent = rows.oid(i, "inhparent");
	}
	*count = rows.count;
	return pairs;
}

namespace
{

// The rows must come in the order of attnum and include dropped columns, because readColumns
// checks that they count 1, 2, 3 without a gap. The left join serves the same end: a column
// without a matching type still yields a row. System columns have negative numbers and are
// filtered out.
void
buildColumnQuery(WQbuffer q, int v, Oid relation)
{
	if (v >= 70300)
	{
		WQbufferAppendStr(q, "SELECT a.attnum, a.attname, a.atttypmod, a.attstattarget, a.attstorage, t.typstorage, "
						  "a.attnotnull, a.atthasdef, a.attisdropped, a.attlen, a.attalign, a.attislocal, "
						  "vq_catalog.format_type(t.oid,a.atttypmod) AS atttypname, ");
		WQbufferAppendStr(q, v >= 90000 ? "array_to_string(a.attoptions, ', ') AS attoptions, "
						  : "'' AS attoptions, ");
		// The collation is delivered only where it differs from that of the type; 0 says that
		// nothing needs to be written for it.
		WQbufferAppendStr(q, v >= 90100 ? "CASE WHEN a.attcollation <> t.typcollation THEN a.attcollation ELSE 0 END "
						  "AS attcollation, " : "0 AS attcollation, ");
		WQbufferAppendStr(q, v >= 90200 ? "vq_catalog.array_to_string(ARRAY(SELECT vq_catalog.quote_ident(option_name) "
						  "|| ' ' || vq_catalog.quote_literal(option_value) FROM "
						  "vq_catalog.vq_options_to_table(attfdwoptions) ORDER BY option_name), E',\n    ') AS "
						  "attfdwoptions " : "NULL AS attfdwoptions ");
		WQbufferAppend(q, "FROM vq_catalog.vq_attribute a LEFT JOIN vq_catalog.vq_type t ON a.atttypid = t.oid WHERE "
					   "a.attrelid = '%u'::vq_catalog.oid AND a.attnum > 0::vq_catalog.int2 ORDER BY a.attrelid, "
					   "a.attnum", relation);
	}
	else if (v >= 70100)
		WQbufferAppend(q, "SELECT a.attnum, a.attname, a.atttypmod, -1 AS attstattarget, a.attstorage, t.typstorage, "
					   "a.attnotnull, a.atthasdef, false AS attisdropped, a.attlen, a.attalign, true AS attislocal, "
					   "format_type(t.oid,a.atttypmod) AS atttypname, '' AS attoptions, 0 AS attcollation, NULL AS "
					   "attfdwoptions FROM vq_attribute a LEFT JOIN vq_type t ON a.atttypid = t.oid WHERE a.attrelid "
					   "= '%u'::oid AND a.attnum > 0::int2 ORDER BY a.attrelid, a.attnum", relation);
	else
		WQbufferAppend(q, "SELECT attnum, attname, atttypmod, -1 AS attstattarget, attstorage, attstorage AS "
					   "typstorage, attnotnull, atthasdef, false AS attisdropped, attlen, attalign, true AS "
					   "attislocal, (SELECT typname FROM vq_type WHERE oid = atttypid) AS atttypname, '' AS "
					   "attoptions, 0 AS attcollation, NULL AS attfdwoptions FROM vq_attribute a WHERE attrelid = "
					   "'%u'::oid AND attnum > 0::int2 ORDER BY attrelid, attnum", relation);
}

// Reads the default expressions of one table and ties each to its column. Call it only after
// columnCount, dropped and defaults are set up, as readColumns does, since it uses all three.
void
readColumnDefaults(ArchiveState *archive, TableItem *t)
{
	int			v = archive->serverVersion;
	WQbuffer	q = WQbufferCreate();
	Oid			relation = t->head.catalogKey.oid;

	progress("finding default expressions of table \"%s\"\n", t->head.name);
	if (v >= 70300)
		WQbufferAppend(q, "SELECT tableoid, oid, adnum, vq_catalog.vq_get_expr(adbin, adrelid) AS adsrc FROM "
					   "vq_catalog.vq_attrdef WHERE adrelid = '%u'::vq_catalog.oid", relation);
	else if (v >= 70200)
		WQbufferAppend(q, "SELECT tableoid, 0 AS oid, adnum, vq_get_expr(adbin, adrelid) AS adsrc FROM vq_attrdef "
					   "WHERE adrelid = '%u'::oid", relation);
	else if (v >= 70100)
		WQbufferAppend(q, "SELECT tableoid, oid, adnum, adsrc FROM vq_attrdef WHERE adrelid = '%u'::oid", relation);
	else
		WQbufferAppend(q, "SELECT (SELECT oid FROM vq_class WHERE relname = 'vq_attrdef') AS tableoid, oid, adnum, "
					   "adsrc FROM vq_attrdef WHERE adrelid = '%u'::oid", relation);
	// The text is complete, with the OID filled in, so nothing is substituted. The table's schema
	// is set for the query, because the way the server writes names in an expression depends on
	// the current search path.
	CatalogRows rows(archive, q->data, schemaName(t), false);

	WQbufferDestroy(q);
	ColumnDefaultItem *defaults = rows.allocate<ColumnDefaultItem>();

	for (int i = 0; i < rows.count; i++)
	{
		// The values are taken by position, so the order tableoid, oid, adnum, adsrc must stay the
		// same in all four queries.
		int			number = atoi(WQgetvalue(rows.res, i, 2));

		// The number is used as an index right after this. With three columns 1 to 3 are accepted
		// and become 0 to 2; anything else ends the dump.
		if (number <= 0 || number > t->columnCount)
			reportToolFailure(nullptr, "invalid adnum value %d for table \"%s\"\n", number, t->head.name);
		// A default left on a dropped column gets no item, and the column's entry in defaults
		// remains nullptr.
		if (t->dropped[number - 1])
			continue;
		ColumnDefaultItem *d = &defaults[i];

		d->head.kind = ITEM_COLUMN_DEFAULT;
		d->head.catalogKey = {static_cast<Oid>(strtoul(WQgetvalue(rows.res, i, 0), nullptr, 10)),
							  static_cast<Oid>(strtoul(WQgetvalue(rows.res, i, 1), nullptr, 10))};
		registerDumpItem(&d->head);
		d->table = t;
		d->columnNumber = number;
		d->expression = tool_strdup(WQgetvalue(rows.res, i, 3));
		d->head.name = tool_strdup(t->head.name);
		d->head.schema = t->head.schema;
		d->head.dump = t->head.dump;
		// A default is written by a command of its own if the table is a view or if its column
		// does not appear in the table's definition. It then depends on the table. Otherwise it is
		// part of CREATE TABLE and the table depends on it, so that whatever the expression uses
		// exists beforehand. Having both dependencies would make a circle.
		if (t->relationKind == 'v' || !shouldEmitColumn(t, number - 1))
		{
			d->separate = true;
			addItemDependency(&d->head, t->head.dumpId);
		}
		else
		{
			d->separate = false;
			addItemDependency(&t->head, d->head.dumpId);
		}
		// Column numbers start at 1 and the array at 0.
		t->defaults[number - 1] = d;
	}
}

// Reads the check constraints of one table. It is called only when checkCount is above zero, and
// the number found must equal it.
void
readCheckConstraints(ArchiveState *archive, TableItem *t)
{
	int			v = archive->serverVersion;
	WQbuffer	q = WQbufferCreate();
	Oid			relation = t->head.catalogKey.oid;
	// This is the common end of the query. It is a format of its own with one place for the OID,
	// and the branches before 7.3 replace it because their checks are in vq_relcheck.
	const char *tail = "FROM vq_catalog.vq_constraint WHERE conrelid = '%u'::vq_catalog.oid    AND contype = 'c' "
		"ORDER BY conname";

	progress("finding check constraints for table \"%s\"\n", t->head.name);
	if (v >= 90200)
		WQbufferAppendStr(q, "SELECT tableoid, oid, conname, vq_catalog.vq_get_constraintdef(oid) AS consrc, "
						  "conislocal, convalidated ");
	else if (v >= 80400)
		WQbufferAppendStr(q, "SELECT tableoid, oid, conname, vq_catalog.vq_get_constraintdef(oid) AS consrc, "
						  "conislocal, true AS convalidated ");
	else if (v >= 70400)
		WQbufferAppendStr(q, "SELECT tableoid, oid, conname, vq_catalog.vq_get_constraintdef(oid) AS consrc, true "
						  "AS conislocal, true AS convalidated ");
	else if (v >= 70300)
		WQbufferAppendStr(q, "SELECT tableoid, oid, conname, 'CHECK (' || consrc || ')' AS consrc, true AS "
						  "conislocal, true AS convalidated ");
	else if (v >= 70200)
	{
		WQbufferAppendStr(q, "SELECT tableoid, 0 AS oid, rcname AS conname, 'CHECK (' || rcsrc || ')' AS consrc, "
						  "true AS conislocal, true AS convalidated ");
		tail = "FROM vq_relcheck WHERE rcrelid = '%u'::oid ORDER BY rcname";
	}
	else if (v >= 70100)
	{
		WQbufferAppendStr(q, "SELECT tableoid, oid, rcname AS conname, 'CHECK (' || rcsrc || ')' AS consrc, true AS "
						  "conislocal, true AS convalidated ");
		tail = "FROM vq_relcheck WHERE rcrelid = '%u'::oid ORDER BY rcname";
	}
	else
	{
		WQbufferAppendStr(q, "SELECT (SELECT oid FROM vq_class WHERE relname = 'vq_relcheck') AS tableoid, oid, "
						  "rcname AS conname, 'CHECK (' || rcsrc || ')' AS consrc, true AS conislocal, true AS "
						  "convalidated ");
		tail = "FROM vq_relcheck WHERE rcrelid = '%u'::oid ORDER BY rcname";
	}
	WQbufferAppend(q, tail, relation);
	CatalogRows rows(archive, q->data, schemaName(t), false);

	WQbufferDestroy(q);
	// A difference means that a constraint would be lost or added without notice, so the dump
	// ends. The first message gives both numbers and the second call stops the run.
	if (rows.count != t->checkCount)
	{
		if (t->checkCount == 1)
			reportToolMessage(nullptr, "expected %d check constraint on table \"%s\" but found %d\n", t->checkCount,
							  t->head.name, rows.count);
		else
			reportToolMessage(nullptr, "expected %d check constraints on table \"%s\" but found %d\n", t->checkCount,
							  t->head.name, rows.count);
		reportToolFailure(nullptr, "(The system catalogs might be corrupted.)\n");
	}
	t->checks = rows.allocate<ConstraintItem>();
	for (int i = 0; i < rows.count; i++)
	{
		ConstraintItem *c = &t->checks[i];
		// Position 5 is convalidated in each of the queries, and 4 is conislocal.
		bool		validated = WQgetvalue(rows.res, i, 5)[0] == 't';

		c->head.kind = ITEM_CONSTRAINT;
		c->head.catalogKey = {static_cast<Oid>(strtoul(WQgetvalue(rows.res, i, 0), nullptr, 10)),
							  static_cast<Oid>(strtoul(WQgetvalue(rows.res, i, 1), nullptr, 10))};
		registerDumpItem(&c->head);
		c->head.name = tool_strdup(WQgetvalue(rows.res, i, 2));
		c->head.schema = t->head.schema;
		c->table = t;
		c->constraintType = 'c';
		c->definition = tool_strdup(WQgetvalue(rows.res, i, 3));
		c->local = WQgetvalue(rows.res, i, 4)[0] == 't';
		// A constraint that was never validated may be violated by rows already there. As part of
		// CREATE TABLE it would reject them while loading, so it is written separately.
		c->separate = !validated;
		c->head.dump = t->head.dump;
		// A validated check is part of the table's definition, and the table has to wait for what
		// the check uses. For the separate ones no dependency is added here.
		if (validated)
			addItemDependency(&t->head, c->head.dumpId);
	}
}

}								/* namespace */

// Loads the columns of the relations marked by readTables into parallel arrays in which index j
// stands for column j + 1, then the defaults and the checks. Sequences are skipped. The arrays
// have to be complete before the two helpers run, because readColumnDefaults indexes them.
void
readColumns(ArchiveState *archive, TableItem *tables, int count)
{
	WQbuffer	q = WQbufferCreate();

	for (int ti = 0; ti < count; ti++)
	{
		TableItem  *t = &tables[ti];

		if (t->relationKind == 'S' || !t->needsColumnDetails)
			continue;
		progress("finding the columns and types of table \"%s\"\n", t->head.name);
		WQbufferReset(q);
		buildColumnQuery(q, archive->serverVersion, t->head.catalogKey.oid);
		// Created anew for each table and released at the end of the round, so only one table's
		// columns are held as a query result at a time.
		CatalogRows rows(archive, q->data, schemaName(t), false);
		int			n = rows.count;

		t->columnCount = n;
		// The arrays have one element more than there are columns, so a table without columns
		// still gets a real allocation. Being zeroed, defaults holds nullptr and inheritedNotNull
		// false until something sets them.
		t->columnNames = static_cast<char **>(tool_malloc0((n + 1) * sizeof(char *)));
		t->columnTypeNames = static_cast<char **>(tool_malloc0((n + 1) * sizeof(char *)));
		t->typeModifiers = static_cast<int *>(tool_malloc0((n + 1) * sizeof(int)));
		t->statisticsTargets = static_cast<int *>(tool_malloc0((n + 1) * sizeof(int)));
		t->storage = static_cast<char *>(tool_malloc0(n + 1));
		t->typeStorage = static_cast<char *>(tool_malloc0(n + 1));
		t->dropped = static_cast<bool *>(tool_malloc0((n + 1) * sizeof(bool)));
		t->lengths = static_cast<int *>(tool_malloc0((n + 1) * sizeof(int)));
		t->alignments = static_cast<char *>(tool_malloc0(n + 1));
		t->local = static_cast<bool *>(tool_malloc0((n + 1) * sizeof(bool)));
		t->columnOptions = static_cast<char **>(tool_malloc0((n + 1) * sizeof(char *)));
		t->collations = static_cast<Oid *>(tool_malloc0((n + 1) * sizeof(Oid)));
		t->foreignColumnOptions = static_cast<char **>(tool_malloc0((n + 1) * sizeof(char *)));
		t->notNull = static_cast<bool *>(tool_malloc0((n + 1) * sizeof(bool)));
		t->inheritedNotNull = static_cast<bool *>(tool_malloc0((n + 1) * sizeof(bool)));
		t->defaults = static_cast<ColumnDefaultItem **>(tool_malloc0((n + 1) * sizeof(ColumnDefaultItem *)));
		bool		anyDefault = false;

		for (int j = 0; j < n; j++)
		{
			// The rest of the program takes the position for the column number. If the rows were
			// numbered 1, 3 the second would fail here, as 3 is not 2.
			if (rows.integer(j, "attnum") != j + 1)
				reportToolFailure(nullptr, "invalid column numbering in table \"%s\"\n", t->head.name);
			t->columnNames[j] = rows.copy(j, "attname");
			t->columnTypeNames[j] = rows.copy(j, "atttypname");
			t->typeModifiers[j] = rows.integer(j, "atttypmod");
			t->statisticsTargets[j] = rows.integer(j, "attstattarget");
			t->storage[j] = rows.character(j, "attstorage");
			t->typeStorage[j] = rows.character(j, "typstorage");
			t->dropped[j] = rows.boolean(j, "attisdropped");
			t->lengths[j] = rows.integer(j, "attlen");
			t->alignments[j] = rows.character(j, "attalign");
			t->local[j] = rows.boolean(j, "attislocal");
			t->columnOptions[j] = rows.copy(j, "attoptions");
			t->collations[j] = rows.oid(j, "attcollation");
			t->foreignColumnOptions[j] = rows.copy(j, "attfdwoptions");
			t->notNull[j] = rows.boolean(j, "attnotnull");
			// Remembers whether at least one column has a default, to spare the extra query for
			// tables that have none.
			if (strcmp(rows.text(j, "atthasdef"), "t") == 0)
				anyDefault = true;
		}
		if (anyDefault)
			readColumnDefaults(archive, t);
		if (t->checkCount > 0)
			readCheckConstraints(archive, t);
	}
	WQbufferDestroy(q);
}

// Marks a check as inherited when a parent has one of the same name, so that it is not written
// again for the child. If both parent and child have a check named positive, the child's local
// becomes false. The conditions are not compared. Parents must be linked and their checks read
// before this, since a parent's checks are followed as far as its checkCount.
void
guessInheritedChecks(TableItem *tables, int count)
{
	for (int i = 0; i < count; i++)
	{
		TableItem  *t = &tables[i];

		if (t->relationKind == 'S' || t->relationKind == 'v' || !t->head.dump || t->parentCount == 0)
			continue;
		for (int j = 0; j < t->checkCount; j++)
			for (int k = 0; k < t->parentCount; k++)
			{
				TableItem  *parent = t->parents[k];
				bool		found = false;

				for (int m = 0; m < parent->checkCount && !found; m++)
					found = strcmp(parent->checks[m].head.name, t->checks[j].head.name) == 0;
				if (found)
				{
					// One parent with the name is enough, so the remaining parents are not
					// searched.
					t->checks[j].local = false;
					break;
				}
			}
	}
}

namespace
{

// The query gives one row per index, with the constraint it implements or nulls in its place. From
// 9.0 on the constraint names its index directly; before that the way goes through the internal
// dependency of the index on the constraint.
void
buildIndexQuery(WQbuffer q, int v, Oid relation)
{
	if (v >= 80000)
	{
		WQbufferAppendStr(q, "SELECT t.tableoid, t.oid, t.relname AS indexname, "
						  "vq_catalog.vq_get_indexdef(i.indexrelid) AS indexdef, t.relnatts AS indnkeys, i.indkey, "
						  "i.indisclustered, t.relpages, c.contype, c.conname, c.condeferrable, c.condeferred, "
						  "c.tableoid AS contableoid, c.oid AS conoid, ");
		WQbufferAppendStr(q, v >= 90000 ? "vq_catalog.vq_get_constraintdef(c.oid, false) AS condef, "
						  : "null AS condef, ");
		WQbufferAppendStr(q, "(SELECT spcname FROM vq_catalog.vq_tablespace s WHERE s.oid = t.reltablespace) AS "
						  "tablespace, ");
		WQbufferAppendStr(q, v >= 80200 ? "t.reloptions AS indreloptions " : "null AS indreloptions ");
		WQbufferAppendStr(q, "FROM vq_catalog.vq_index i JOIN vq_catalog.vq_class t ON (t.oid = i.indexrelid) ");
		if (v >= 90000)
			WQbufferAppendStr(q, "LEFT JOIN vq_catalog.vq_constraint c ON (i.indrelid = c.conrelid AND i.indexrelid "
							  "= c.conindid AND c.contype IN ('p','u','x')) ");
		else
			WQbufferAppendStr(q, "LEFT JOIN vq_catalog.vq_depend d ON (d.classid = t.tableoid AND d.objid = t.oid "
							  "AND d.deptype = 'i') LEFT JOIN vq_catalog.vq_constraint c ON (d.refclassid = "
							  "c.tableoid AND d.refobjid = c.oid) ");
		WQbufferAppend(q, "WHERE i.indrelid = '%u'::vq_catalog.oid ", relation);
		// Leaves out indexes that the server does not consider usable, such as those left by a
		// failed concurrent build. Before 8.2 there is no such mark to test.
		if (v >= 90000)
			WQbufferAppendStr(q, "AND i.indisvalid AND i.indisready ");
		else if (v >= 80200)
			WQbufferAppendStr(q, "AND i.indisvalid ");
		WQbufferAppendStr(q, "ORDER BY indexname");
	}
	else if (v >= 70300)
		WQbufferAppend(q, "SELECT t.tableoid, t.oid, t.relname AS indexname, vq_catalog.vq_get_indexdef(i.indexrelid) "
					   "AS indexdef, t.relnatts AS indnkeys, i.indkey, i.indisclustered, t.relpages, c.contype, "
					   "c.conname, c.condeferrable, c.condeferred, c.tableoid AS contableoid, c.oid AS conoid, null "
					   "AS condef, NULL AS tablespace, null AS indreloptions FROM vq_catalog.vq_index i JOIN "
					   "vq_catalog.vq_class t ON (t.oid = i.indexrelid) LEFT JOIN vq_catalog.vq_depend d ON "
					   "(d.classid = t.tableoid AND d.objid = t.oid AND d.deptype = 'i') LEFT JOIN "
					   "vq_catalog.vq_constraint c ON (d.refclassid = c.tableoid AND d.refobjid = c.oid) WHERE "
					   "i.indrelid = '%u'::vq_catalog.oid ORDER BY indexname", relation);
	else
		WQbufferAppend(q, "SELECT %s, t.oid, t.relname AS indexname, vq_get_indexdef(i.indexrelid) AS indexdef, "
					   "t.relnatts AS indnkeys, i.indkey, false AS indisclustered, t.relpages, CASE WHEN "
					   "i.indisprimary THEN 'p'::char ELSE '0'::char END AS contype, t.relname AS conname, false AS "
					   "condeferrable, false AS condeferred, 0::oid AS contableoid, t.oid AS conoid, null AS condef, "
					   "NULL AS tablespace, null AS indreloptions FROM vq_index i, vq_class t WHERE t.oid = "
					   "i.indexrelid AND i.indrelid = '%u'::oid ORDER BY indexname",
					   v >= 70100 ? "t.tableoid" : "(SELECT oid FROM vq_class WHERE relname = 'vq_class') AS tableoid",
					   relation);
}

}								/* namespace */

// Makes an index record for each row and a constraint record beside it where the index implements
// one. Only tables and materialized views that are dumped are visited, and hasIndexes saves the
// query for those without an index.
void
readIndexes(ArchiveState *archive, TableItem *tables, int count)
{
	WQbuffer	q = WQbufferCreate();

	for (int ti = 0; ti < count; ti++)
	{
		TableItem  *t = &tables[ti];

		if ((t->relationKind != 'r' && t->relationKind != 'm') || !t->hasIndexes || !t->head.dump)
			continue;
		progress("reading indexes for table \"%s\"\n", t->head.name);
		WQbufferReset(q);
		buildIndexQuery(q, archive->serverVersion, t->head.catalogKey.oid);
		CatalogRows rows(archive, q->data, schemaName(t), false);
		IndexItem  *indexes = rows.allocate<IndexItem>();
		// Allocated for the worst case, in which all indexes carry a constraint. Index i and
		// constraint i belong together, so entries for plain indexes stay unused.
		ConstraintItem *constraints = rows.allocate<ConstraintItem>();
		bool		anyConstraint = false;

		for (int i = 0; i < rows.count; i++)
		{
			IndexItem  *x = &indexes[i];

			rows.start(&x->head, ITEM_INDEX, i, "indexname");
			x->head.schema = t->head.schema;
			x->table = t;
			x->definition = rows.copy(i, "indexdef");
			x->keyCount = rows.integer(i, "indnkeys");
			x->tablespace = rows.copy(i, "tablespace");
			x->options = rows.copy(i, "indreloptions");
			parseNumericArray(rows.text(i, "indkey"), x->keys, 32);
			x->clustered = rows.boolean(i, "indisclustered");
			x->pages = rows.integer(i, "relpages");
			char		type = rows.character(i, "contype");

			// Primary key, unique and exclusion constraints are the ones built on an index.
			// Anything else, including the missing value of an index without a constraint, makes
			// it a plain index, and 0 says so in the record.
			if (type != 'p' && type != 'u' && type != 'x')
			{
				x->constraint = 0;
				continue;
			}
			ConstraintItem *c = &constraints[i];

			c->head.kind = ITEM_CONSTRAINT;
			c->head.catalogKey = {rows.oid(i, "contableoid"), rows.oid(i, "conoid")};
			registerDumpItem(&c->head);
			anyConstraint = true;
			c->head.name = rows.copy(i, "conname");
			c->head.schema = t->head.schema;
			c->table = t;
			c->constraintType = type;
			// Only an exclusion constraint needs the server's text. For the other two the columns
			// in keys are enough to write the command.
			c->definition = type == 'x' ? rows.copy(i, "condef") : nullptr;
			// Index and constraint refer to each other by dump number, so both must be registered
			// before these links are set. The index comes first through start().
			c->index = x->head.dumpId;
			c->deferrable = rows.boolean(i, "condeferrable");
			c->deferred = rows.boolean(i, "condeferred");
			c->local = true;
			c->separate = true;
			// The constraint is added by ALTER TABLE and so has to follow its table.
			addItemDependency(&c->head, t->head.dumpId);
			x->constraint = c->head.dumpId;
		}
		/* no index of the table carries a constraint: nothing refers to their records */
		if (!anyConstraint && rows.count > 0)
			tool_free(constraints);
	}
	WQbufferDestroy(q);
}

// Before 7.3 foreign keys are known only as triggers, and readTriggers delivers them. Later
// servers also enforce them by triggers, so a table without any cannot have a key and is skipped.
void
readForeignKeys(ArchiveState *archive, TableItem *tables, int count)
{
	if (archive->serverVersion < 70300)
		return;
	WQbuffer	q = WQbufferCreate();

	for (int ti = 0; ti < count; ti++)
	{
		TableItem  *t = &tables[ti];

		if (!t->hasTriggers || !t->head.dump)
			continue;
		progress("reading foreign key constraints for table \"%s\"\n", t->head.name);
		WQbufferReset(q);
		WQbufferAppend(q, "SELECT tableoid, oid, conname, confrelid, vq_catalog.vq_get_constraintdef(oid) AS condef "
					   "FROM vq_catalog.vq_constraint WHERE conrelid = '%u'::vq_catalog.oid AND contype = 'f'",
					   t->head.catalogKey.oid);
		CatalogRows rows(archive, q->data, schemaName(t), false);
		ConstraintItem *keys = rows.allocate<ConstraintItem>();

		for (int i = 0; i < rows.count; i++)
		{
			ConstraintItem *c = &keys[i];

			rows.start(&c->head, ITEM_FOREIGN_KEY, i, "conname");
			c->head.schema = t->head.schema;
			c->table = t;
			c->constraintType = 'f';
			c->definition = rows.copy(i, "condef");
			// The referenced table is kept as an OID and no dependency on it is added here. A key
			// is always marked separate, so two tables that refer to each other can both be
			// created before their keys.
			c->referencedTable = rows.oid(i, "confrelid");
			c->local = true;
			c->separate = true;
		}
	}
	WQbufferDestroy(q);
}

// Called by readTypes for a domain that is to be dumped, after its head and schema are filled. The
// domain's schema is set for the query, as it is for the checks of a table.
void
readDomainConstraints(ArchiveState *archive, TypeItem *type)
{
	int			v = archive->serverVersion;

	if (v < 70300)
		return;
	WQbuffer	q = WQbufferCreate();
	Oid			oid = type->head.catalogKey.oid;

	if (v >= 90100)
		WQbufferAppend(q, "SELECT tableoid, oid, conname, vq_catalog.vq_get_constraintdef(oid) AS consrc, "
					   "convalidated FROM vq_catalog.vq_constraint WHERE contypid = '%u'::vq_catalog.oid ORDER BY "
					   "conname", oid);
	else if (v >= 70400)
		WQbufferAppend(q, "SELECT tableoid, oid, conname, vq_catalog.vq_get_constraintdef(oid) AS consrc, true as "
					   "convalidated FROM vq_catalog.vq_constraint WHERE contypid = '%u'::vq_catalog.oid ORDER BY "
					   "conname", oid);
	else
		WQbufferAppend(q, "SELECT tableoid, oid, conname, 'CHECK (' || consrc || ')' AS consrc, true as convalidated "
					   "FROM vq_catalog.vq_constraint WHERE contypid = '%u'::vq_catalog.oid ORDER BY conname", oid);
	CatalogRows rows(archive, q->data, type->head.schema->head.name, false);

	WQbufferDestroy(q);
	type->domainCheckCount = rows.count;
	type->domainChecks = rows.allocate<ConstraintItem>();
	for (int i = 0; i < rows.count; i++)
	{
		ConstraintItem *c = &type->domainChecks[i];
		// Position 4 is convalidated, one place earlier than in the query for table checks, since
		// a domain has no conislocal.
		bool		validated = WQgetvalue(rows.res, i, 4)[0] == 't';

		rows.start(&c->head, ITEM_CONSTRAINT, i, "conname");
		c->head.schema = type->head.schema;
		c->domain = type;
		c->constraintType = 'c';
		c->definition = rows.copy(i, "consrc");
		c->local = true;
		c->separate = !validated;
		// A validated check is written inside CREATE DOMAIN, so the domain waits for what it uses.
		// One that was not validated is marked separate and gets no dependency here.
		if (validated)
			addItemDependency(&type->head, c->head.dumpId);
	}
}

// Reads the rules of all relations in one query and attaches each to its table by OID, so
// readTables must have run. The OID order keeps the output the same from one dump to the next.
RuleItem *
readRules(ArchiveState *archive, int *count)
{
	int			v = archive->serverVersion;
	const char *query =
		v >= 80300 ? "SELECT tableoid, oid, rulename, ev_class AS ruletable, ev_type, is_instead, ev_enabled FROM "
		"vq_rewrite ORDER BY oid"
		: v >= 70100 ? "SELECT tableoid, oid, rulename, ev_class AS ruletable, ev_type, is_instead, 'O'::char AS "
		"ev_enabled FROM vq_rewrite ORDER BY oid"
		: "SELECT (SELECT oid FROM vq_class WHERE relname = 'vq_rewrite') AS tableoid, oid, rulename, ev_class AS "
		"ruletable, ev_type, is_instead, 'O'::char AS ev_enabled FROM vq_rewrite ORDER BY oid";
	CatalogRows rows(archive, query);
	RuleItem   *rules = rows.allocate<RuleItem>();

	for (int i = 0; i < rows.count; i++)
	{
		RuleItem   *r = &rules[i];

		rows.start(&r->head, ITEM_RULE, i, "rulename");
		Oid			tableOid = rows.oid(i, "ruletable");

		r->table = tableItemByOid(tableOid);
		// All kinds of relation that can have rules are read by readTables, so a miss means the
		// catalogs do not agree. The lines below use the table without further checks.
		if (r->table == nullptr)
			reportToolFailure(nullptr, "failed sanity check, parent table OID %u of vq_rewrite entry OID %u not found\n",
							  tableOid, r->head.catalogKey.oid);
		r->head.schema = r->table->head.schema;
		r->head.dump = r->table->head.dump;
		r->eventType = rows.character(i, "ev_type");
		r->instead = rows.boolean(i, "is_instead");
		r->enabled = rows.character(i, "ev_enabled");
		r->options = nullptr;
		// A view consists of its select rule, which has the event type 1 and is an INSTEAD rule.
		// It is written as part of the view, so the view depends on it and gets what the query
		// needs first. Any other rule is a command of its own and depends on its relation.
		if ((r->table->relationKind == 'v' || r->table->relationKind == 'm') && r->instead && r->eventType == '1')
		{
			addItemDependency(&r->table->head, r->head.dumpId);
			r->separate = false;
		}
		else
		{
			addItemDependency(&r->head, r->table->head.dumpId);
			r->separate = true;
		}
	}
	*count = rows.count;
	return rules;
}

// Reads the triggers users have created. From 9.0 on the server delivers the whole command; before
// that it comes in parts, and the fields are filled one by one for putting it together later.
// Triggers that only implement a foreign key are left out from 7.3 on, because readForeignKeys has
// read the key itself.
void
readTriggers(ArchiveState *archive, TableItem *tables, int count)
{
	int			v = archive->serverVersion;
	WQbuffer	q = WQbufferCreate();

	for (int ti = 0; ti < count; ti++)
	{
		TableItem  *t = &tables[ti];

		if (!t->hasTriggers || !t->head.dump)
			continue;
		progress("reading triggers for table \"%s\"\n", t->head.name);
		WQbufferReset(q);
		Oid			oid = t->head.catalogKey.oid;

		// The four filters express the same wish with what each catalog offers: tgisinternal, then
		// an empty tgconstraint, then a search through the dependencies for a foreign key. The
		// last one, before 7.3, keeps all triggers, since there they are the only trace of a key.
		if (v >= 90000)
			WQbufferAppend(q, "SELECT tgname, tgfoid::vq_catalog.regproc AS tgfname, "
						   "vq_catalog.vq_get_triggerdef(oid, false) AS tgdef, tgenabled, tableoid, oid FROM "
						   "vq_catalog.vq_trigger t WHERE tgrelid = '%u'::vq_catalog.oid AND NOT tgisinternal", oid);
		else if (v >= 80300)
			WQbufferAppend(q, "SELECT tgname, tgfoid::vq_catalog.regproc AS tgfname, tgtype, tgnargs, tgargs, "
						   "tgenabled, tgisconstraint, tgconstrname, tgdeferrable, tgconstrrelid, tginitdeferred, "
						   "tableoid, oid, tgconstrrelid::vq_catalog.regclass AS tgconstrrelname FROM "
						   "vq_catalog.vq_trigger t WHERE tgrelid = '%u'::vq_catalog.oid AND tgconstraint = 0", oid);
		else if (v >= 70300)
			WQbufferAppend(q, "SELECT tgname, tgfoid::vq_catalog.regproc AS tgfname, tgtype, tgnargs, tgargs, "
						   "tgenabled, tgisconstraint, tgconstrname, tgdeferrable, tgconstrrelid, tginitdeferred, "
						   "tableoid, oid, tgconstrrelid::vq_catalog.regclass AS tgconstrrelname FROM "
						   "vq_catalog.vq_trigger t WHERE tgrelid = '%u'::vq_catalog.oid AND (NOT tgisconstraint  OR "
						   "NOT EXISTS  (SELECT 1 FROM vq_catalog.vq_depend d    JOIN vq_catalog.vq_constraint c ON "
						   "(d.refclassid = c.tableoid AND d.refobjid = c.oid)    WHERE d.classid = t.tableoid AND "
						   "d.objid = t.oid AND d.deptype = 'i' AND c.contype = 'f'))", oid);
		else
			WQbufferAppend(q, "SELECT tgname, tgfoid::regproc AS tgfname, tgtype, tgnargs, tgargs, tgenabled, "
						   "tgisconstraint, tgconstrname, tgdeferrable, tgconstrrelid, tginitdeferred, %s, oid, "
						   "(SELECT relname FROM vq_class WHERE oid = tgconstrrelid) \t\tAS tgconstrrelname FROM "
						   "vq_trigger WHERE tgrelid = '%u'::oid",
						   v >= 70100 ? "tableoid" : "(SELECT oid FROM vq_class WHERE relname = 'vq_trigger') AS tableoid",
						   oid);
		CatalogRows rows(archive, q->data, schemaName(t), false);
		// Asks the result rather than the version which form came back. A negative column number
		// means that tgdef was not selected.
		bool		hasDefinition = rows.column("tgdef") >= 0;

		t->triggerCount = rows.count;
		t->triggers = rows.allocate<TriggerItem>();
		for (int i = 0; i < rows.count; i++)
		{
			TriggerItem *g = &t->triggers[i];

			rows.start(&g->head, ITEM_TRIGGER, i, "tgname");
			g->head.schema = t->head.schema;
			g->table = t;
			g->enabled = rows.character(i, "tgenabled");
			// With a finished definition the remaining fields are not needed, and their columns
			// are not in the result either, so they must not be asked for.
			if (hasDefinition)
			{
				g->definition = rows.copy(i, "tgdef");
				continue;
			}
			g->functionName = rows.copy(i, "tgfname");
			g->type = rows.integer(i, "tgtype");
			g->argumentCount = rows.integer(i, "tgnargs");
			g->arguments = rows.copy(i, "tgargs");
			g->isConstraint = rows.boolean(i, "tgisconstraint");
			g->deferrable = rows.boolean(i, "tgdeferrable");
			g->initiallyDeferred = rows.boolean(i, "tginitdeferred");
			// Only constraint triggers have a name and possibly a second table. For others those
			// fields stay as allocated.
			if (!g->isConstraint)
				continue;
			g->constraintName = rows.copy(i, "tgconstrname");
			g->constraintRelation = rows.oid(i, "tgconstrrelid");
			// Zero means that the trigger refers to no other table. This has to be tested before
			// the name, which says nothing in that case.
			if (g->constraintRelation == 0)
				continue;
			// An OID without a name points at a table that no longer exists. The command could not
			// name it, so the dump ends here.
			if (rows.isNull(i, "tgconstrrelname"))
				reportToolFailure(nullptr, "query produced null referenced table name for foreign key trigger \"%s\" "
								  "on table \"%s\" (OID of table: %u)\n", g->head.name, t->head.name,
								  g->constraintRelation);
			g->constraintRelationName = rows.copy(i, "tgconstrrelname");
		}
	}
	WQbufferDestroy(q);
}
