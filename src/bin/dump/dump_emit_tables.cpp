/*
 * dump_emit_tables.cpp
 *	  The writers of tables, views, foreign tables, sequences and sequence values.
 *
 * A relation's definition leaves out what its parents or its type already
 * give, and the defaults and CHECK constraints that the ordering split off
 * into items of their own.  In binary-upgrade mode it lists every column in
 * its physical place instead, dropped ones as dummies, and repairs the
 * catalog afterwards so that the new cluster's rows match the old ones.
 */
#include "c.h"

#include <stdlib.h>
#include <string.h>

#include "common/fe_memutils.h"
#include "dump_emit.h"

namespace
{

/* The decimal texts of the largest and the smallest default bounds of a sequence. */
constexpr const char *kSequenceMaximum = "9223372036854775807";
// The lower bound is minus the upper one, so it stands one above the lowest 64-bit integer. Both
// are kept as text because emitSequence pastes them into its query, where a bound equal to the
// default becomes NULL.
constexpr const char *kSequenceMinimum = "-9223372036854775807";

// For entries with no catalog row of their own, such as OWNED BY and SEQUENCE SET. They get a
// fresh id from newDumpId() and are tied to the sequence by listing its dump id as a dependency.
constexpr CatalogObjectKey kNoCatalogKey = {0, 0};

// The name comes back unquoted and still belongs to the schema item, so callers don't free it.
// Quote it before putting it into SQL text; the entry calls take it raw.
const char *
schemaNameOf(const TableItem *table)
{
	return table->head.schema->head.name;
}

// The result of formatIdentifier is used up before the next call can reuse its buffer. That lets
// several names be appended in a row without copies.
void
appendIdentifier(WQbuffer buf, const char *name)
{
	WQbufferAppendStr(buf, formatIdentifier(name));
}

// The escaping follows the encoding and string mode recorded in the archive, so each literal
// matches the settings the archive carries.
void
appendArchiveLiteral(ArchiveState *archive, WQbuffer buf, const char *text)
{
	appendLiteralForEncoding(buf, text, archive->encoding, archive->standardStrings);
}

/* The relation's quoted name as a string literal, for "::regclass" casts. */
void
appendQuotedNameLiteral(ArchiveState *archive, WQbuffer buf, const TableItem *table)
{
	// The name is quoted twice: first as an identifier, then as a string. A table called My Table
	// becomes "My Table" and then '"My Table"'. Without the inner quotes the regclass cast would
	// fold the case and stumble over the space. The copy keeps the identifier apart from the
	// shared quoting buffer.
	char	   *quoted = tool_strdup(formatIdentifier(table->head.name));

	appendArchiveLiteral(archive, buf, quoted);
	tool_free(quoted);
}

/* A parent's name, qualified by its schema when that differs from the child's. */
void
appendParentName(WQbuffer buf, const TableItem *table, const TableItem *parent)
{
	// Schemas are compared by pointer, so one schema must be represented by one item. An
	// unqualified name relies on the search path being the child's schema: a parent in b of a
	// child in a is written b.parent, while a parent in a is just parent.
	if (parent->head.schema != table->head.schema)
	{
		appendIdentifier(buf, schemaNameOf(parent));
		WQbufferAppendChar(buf, '.');
	}
	appendIdentifier(buf, parent->head.name);
}

// Null and empty text both mean there is nothing to write. Callers use this to avoid clauses with
// empty parentheses, such as SET () or OPTIONS ().
bool
hasText(const char *text)
{
	return text != nullptr && text[0] != '\0';
}

/* The single-row answer of a sequence query, or the sequence's own failure. */
WQresult *
querySequenceRow(ArchiveState *archive, const TableItem *sequence, const char *query)
{
	// The caller owns the returned result and must clear it. Any other row count ends the program
	// here, so callers read row 0 without a check.
	WQresult   *res = executeQuery(archive, query, WQ_ROWS);
	int			rows = WQntuples(res);

	/* The singular "returned 1 row" can never be a failure: every failure is plural. */
	if (rows != 1)
	{
		reportToolMessage(nullptr, "query to get data of sequence \"%s\" returned %d rows (expected 1)\n",
						  sequence->head.name, rows);
		exit_nicely(1);
	}
	return res;
}

/*
 * The column list of CREATE TABLE with the inline CHECK constraints;
 * returns whether anything was written.
 */
bool
appendColumnList(ArchiveState *archive, WQbuffer q, TableItem *table)
{
	bool		binaryUpgrade = dumpSettings.binaryUpgrade;
	// In binary-upgrade mode a typed table is written like a plain one, with full column types.
	// The link to its type is made afterwards by ALTER TABLE ... OF in appendBinaryUpgradeRepairs.
	bool		typed = table->typedTableType != nullptr && !binaryUpgrade;
	// Counts columns and constraints together, because whichever comes first must open the
	// parenthesis. With no columns and one check, the check writes " ("; with two columns before
	// it, it writes a comma. The closing parenthesis is left to the caller, which adds it when
	// this function returns true.
	int			written = 0;

	for (int j = 0; j < table->columnCount; j++)
	{
		if (!shouldEmitColumn(table, j))
			continue;
		ColumnDefaultItem *def = table->defaults[j];
		bool		hasDefault = def != nullptr && !def->separate;
		// An inherited NOT NULL normally comes from the parent. A binary upgrade creates the table
		// without INHERITS, so nothing arrives from the parent at that moment and the constraint
		// has to be spelled out.
		bool		hasNotNull = table->notNull[j] && (!table->inheritedNotNull[j] || binaryUpgrade);

		/* A typed table's column that overrides nothing of its type is not written. */
		if (typed && !hasDefault && !hasNotNull)
			continue;
		WQbufferAppendStr(q, written == 0 ? " (" : ",");
		WQbufferAppendStr(q, "\n    ");
		appendIdentifier(q, table->columnNames[j]);
		written++;
		if (table->dropped[j])
		{
			/* Only in binary-upgrade mode: a placeholder dropped again below. */
			WQbufferAppendStr(q, " INTEGER /* dummy */");
			// A placeholder gets no collation, default or NOT NULL. Its INTEGER type merely makes
			// the statement valid; the repairs set the old length and alignment before dropping
			// it.
			continue;
		}
		if (typed)
			WQbufferAppendStr(q, " WITH OPTIONS");
		else if (archive->serverVersion >= 70100)
			WQbufferAppend(q, " %s", table->columnTypeNames[j]);
		else
		{
			// Servers before 7.1 have the type text built here from the stored name and its
			// modifier. The string is allocated for us and freed after use.
			char	   *name = legacyTypeName(table->columnTypeNames[j], table->typeModifiers[j]);

			WQbufferAppend(q, " %s", name);
			tool_free(name);
		}
		if (table->collations[j] != 0)
		{
			OwnedItem  *collation = collationItemByOid(table->collations[j]);

			// A collation that isn't among the known items is left out without a message. The two
			// names go in by separate calls because both pass through the quoting buffer.
			if (collation != nullptr)
			{
				WQbufferAppend(q, " COLLATE %s.", formatIdentifier(collation->head.schema->head.name));
				appendIdentifier(q, collation->head.name);
			}
		}
		if (hasDefault)
			WQbufferAppend(q, " DEFAULT %s", def->expression);
		if (hasNotNull)
			WQbufferAppendStr(q, " NOT NULL");
	}
	for (int j = 0; j < table->checkCount; j++)
	{
		ConstraintItem *check = &table->checks[j];

		// Inherited checks come from the parent, or in a binary upgrade from
		// appendBinaryUpgradeRepairs. Separate ones are written as items of their own in both
		// modes.
		if (check->separate || !check->local)
			continue;
		WQbufferAppendStr(q, written == 0 ? " (\n    " : ",\n    ");
		WQbufferAppend(q, "CONSTRAINT %s ", formatIdentifier(check->head.name));
		WQbufferAppendStr(q, check->definition);
		written++;
	}
	return written > 0;
}

/* The binary-upgrade repairs of a table or foreign table after its CREATE. */
void
appendBinaryUpgradeRepairs(ArchiveState *archive, WQbuffer q, TableItem *table)
{
	const char *quotedName;

	for (int j = 0; j < table->columnCount; j++)
	{
		if (table->dropped[j])
		{
			// The placeholder was created as an integer, so its attribute row first gets the old
			// length and alignment, and then the column is dropped. The physical layout thus
			// matches rows written by the old cluster, and the later columns keep their numbers.
			WQbufferAppendStr(q, "\n-- For binary upgrade, recreate dropped column.\n");
			WQbufferAppend(q, "UPDATE vq_catalog.vq_attribute\nSET attlen = %d, attalign = '%c', attbyval = false\n"
						   "WHERE attname = ", table->lengths[j], table->alignments[j]);
			appendArchiveLiteral(archive, q, table->columnNames[j]);
			WQbufferAppendStr(q, "\n  AND attrelid = ");
			appendQuotedNameLiteral(archive, q, table);
			WQbufferAppendStr(q, "::vq_catalog.regclass;\n");
			quotedName = formatIdentifier(table->head.name);
			if (table->relationKind == 'r')
				WQbufferAppend(q, "ALTER TABLE ONLY %s ", quotedName);
			else
				WQbufferAppend(q, "ALTER FOREIGN TABLE %s ", quotedName);
			WQbufferAppend(q, "DROP COLUMN %s;\n", formatIdentifier(table->columnNames[j]));
		}
		else if (!table->local[j])
		{
			// The column was listed in CREATE TABLE like the table's own, so the server has marked
			// it local. Clearing the flag makes it purely inherited again once the INHERIT
			// statements below have run.
			WQbufferAppendStr(q, "\n-- For binary upgrade, recreate inherited column.\n");
			WQbufferAppendStr(q, "UPDATE vq_catalog.vq_attribute\nSET attislocal = false\nWHERE attname = ");
			appendArchiveLiteral(archive, q, table->columnNames[j]);
			WQbufferAppendStr(q, "\n  AND attrelid = ");
			appendQuotedNameLiteral(archive, q, table);
			WQbufferAppendStr(q, "::vq_catalog.regclass;\n");
		}
	}
	for (int j = 0; j < table->checkCount; j++)
	{
		ConstraintItem *check = &table->checks[j];

		// This is the counterpart of the test in appendColumnList. Between them, each check that
		// isn't separate is written once: a local one inline, an inherited one here.
		if (check->separate || check->local)
			continue;
		WQbufferAppendStr(q, "\n-- For binary upgrade, set up inherited constraint.\n");
		// The check is added as the table's own and then marked as not local. This comes before
		// INHERIT, since a table being attached must already hold its parents' checks.
		WQbufferAppend(q, "ALTER TABLE ONLY %s ", formatIdentifier(table->head.name));
		WQbufferAppend(q, " ADD CONSTRAINT %s ", formatIdentifier(check->head.name));
		WQbufferAppend(q, "%s;\n", check->definition);
		// Filtering on contype and conrelid as well as the name keeps the update away from other
		// kinds of constraint and from checks of the same name on other tables.
		WQbufferAppendStr(q, "UPDATE vq_catalog.vq_constraint\nSET conislocal = false\n"
						  "WHERE contype = 'c' AND conname = ");
		appendArchiveLiteral(archive, q, check->head.name);
		WQbufferAppendStr(q, "\n  AND conrelid = ");
		appendQuotedNameLiteral(archive, q, table);
		WQbufferAppendStr(q, "::vq_catalog.regclass;\n");
	}
	if (table->parentCount > 0)
	{
		WQbufferAppendStr(q, "\n-- For binary upgrade, set up inheritance this way.\n");
		// One statement for each parent, in the order the INHERITS clause would have listed them,
		// so the order of the parents is kept.
		for (int k = 0; k < table->parentCount; k++)
		{
			WQbufferAppend(q, "ALTER TABLE ONLY %s INHERIT ", formatIdentifier(table->head.name));
			appendParentName(q, table, table->parents[k]);
			WQbufferAppendStr(q, ";\n");
		}
	}
	if (table->typedTableType != nullptr)
	{
		WQbufferAppendStr(q, "\n-- For binary upgrade, set up typed tables this way.\n");
		WQbufferAppend(q, "ALTER TABLE ONLY %s OF %s;\n", formatIdentifier(table->head.name), table->typedTableType);
	}
	// The main relation is found by name through regclass. Its toast table below is found by its
	// old OID, so that update takes effect only if the toast table has the same OID in the new
	// cluster. A toast OID of 0 means there is none.
	WQbufferAppendStr(q, "\n-- For binary upgrade, set heap's relfrozenxid and relminmxid\n");
	WQbufferAppend(q, "UPDATE vq_catalog.vq_class\nSET relfrozenxid = '%u', relminmxid = '%u'\nWHERE oid = ",
				   table->frozenXid, table->minMultiXid);
	appendQuotedNameLiteral(archive, q, table);
	WQbufferAppendStr(q, "::vq_catalog.regclass;\n");
	if (table->toastOid != 0)
	{
		WQbufferAppendStr(q, "\n-- For binary upgrade, set toast's relfrozenxid and relminmxid\n");
		WQbufferAppend(q, "UPDATE vq_catalog.vq_class\nSET relfrozenxid = '%u', relminmxid = '%u'\nWHERE oid = '%u';\n",
					   table->toastFrozenXid, table->toastMinMultiXid, table->toastOid);
	}
}

/* The per-column ALTER statements: NOT NULL of unwritten columns, statistics, storage, options. */
void
appendColumnSettings(WQbuffer q, TableItem *table)
{
	for (int j = 0; j < table->columnCount; j++)
	{
		if (table->dropped[j])
			continue;
		// Has room for the table name alone. The column name follows in a second append, because
		// two quoted names in one call would share the same buffer. Every setting is a complete
		// statement of its own.
		const char *prefixFormat = "ALTER TABLE ONLY %s ";

		// Covers a column left out of CREATE TABLE whose NOT NULL does not come from a parent. If
		// the parent has a nullable column a and the child forbids nulls in it, the child's column
		// list omits a, so the constraint needs this statement.
		if (!shouldEmitColumn(table, j) && table->notNull[j] && !table->inheritedNotNull[j])
		{
			WQbufferAppend(q, prefixFormat, formatIdentifier(table->head.name));
			WQbufferAppend(q, "ALTER COLUMN %s SET NOT NULL;\n", formatIdentifier(table->columnNames[j]));
		}
		// A negative target means none was set for the column. Zero is a real setting and is
		// written as SET STATISTICS 0.
		if (table->statisticsTargets[j] >= 0)
		{
			WQbufferAppend(q, prefixFormat, formatIdentifier(table->head.name));
			WQbufferAppend(q, "ALTER COLUMN %s ", formatIdentifier(table->columnNames[j]));
			WQbufferAppend(q, "SET STATISTICS %d;\n", table->statisticsTargets[j]);
		}
		// Storage is written only where it departs from the type's own. A column with 'e' whose
		// type has 'x' yields SET STORAGE EXTERNAL; equal letters yield nothing. A letter the
		// switch doesn't know leaves the pointer null, and the statement is skipped.
		if (table->storage[j] != table->typeStorage[j])
		{
			const char *storage = nullptr;

			switch (table->storage[j])
			{
				case 'e':
					storage = "EXTERNAL";
					break;
				case 'm':
					storage = "MAIN";
					break;
				case 'p':
					storage = "PLAIN";
					break;
				case 'x':
					storage = "EXTENDED";
					break;
				default:
					break;
			}
			if (storage != nullptr)
			{
				WQbufferAppend(q, prefixFormat, formatIdentifier(table->head.name));
				WQbufferAppend(q, "ALTER COLUMN %s ", formatIdentifier(table->columnNames[j]));
				WQbufferAppend(q, "SET STORAGE %s;\n", storage);
			}
		}
		if (hasText(table->columnOptions[j]))
		{
			WQbufferAppend(q, prefixFormat, formatIdentifier(table->head.name));
			WQbufferAppend(q, "ALTER COLUMN %s ", formatIdentifier(table->columnNames[j]));
			WQbufferAppend(q, "SET (%s);\n", table->columnOptions[j]);
		}
		if (table->relationKind == 'f' && hasText(table->foreignColumnOptions[j]))
		{
			WQbufferAppend(q, "ALTER FOREIGN TABLE %s ", formatIdentifier(table->head.name));
			WQbufferAppend(q, "ALTER COLUMN %s ", formatIdentifier(table->columnNames[j]));
			WQbufferAppend(q, "OPTIONS (\n    %s\n);\n", table->foreignColumnOptions[j]);
		}
	}
}

// Gathers the whole definition in one buffer: OID presets, CREATE, upgrade repairs and column
// settings, in that order, since each part relies on those before it. The single entry made from
// it is followed by the comments and security labels.
void
emitRelationDefinition(ArchiveState *archive, TableItem *table)
{
	bool		binaryUpgrade = dumpSettings.binaryUpgrade;
	const char *schema = schemaNameOf(table);
	WQbuffer	q = WQbufferCreate();
	WQbuffer	drop = WQbufferCreate();
	WQbuffer	label = WQbufferCreate();
	const char *kindText;
	char	   *serverName = nullptr;
	char	   *foreignOptions = nullptr;

	// Must come before the queries below, as the names the server prints depend on it. CREATE uses
	// the bare relation name, while DROP is qualified and does not depend on the search path.
	setSourceSchema(archive, schema);
	// The presets fix the OIDs that the next created object will take, so they have to stand ahead
	// of CREATE in the same text.
	if (binaryUpgrade)
		emitRowTypeOidPreset(archive, q, table->head.catalogKey.oid);
	if (table->relationKind == 'v')
	{
		kindText = "VIEW";
		WQbufferAppend(drop, "DROP VIEW %s.", formatIdentifier(schema));
		WQbufferAppend(drop, "%s;\n", formatIdentifier(table->head.name));
		if (binaryUpgrade)
			emitRelationOidPreset(archive, q, table->head.catalogKey.oid, false);
		WQbufferAppend(q, "CREATE VIEW %s", formatIdentifier(table->head.name));
		if (hasRelationOptions(table->options))
		{
			WQbufferAppendStr(q, " WITH (");
			appendRelationOptions(archive, q, table->options, "");
			WQbufferAppendChar(q, ')');
		}
		WQbuffer	query = viewDefinitionClause(archive, table);

		WQbufferAppend(q, " AS\n%s;\n", query->data);
		WQbufferDestroy(query);
		WQbufferAppend(label, "VIEW %s", formatIdentifier(table->head.name));
	}
	else
	{
		// Any kind other than 'v', 'f' and 'm' is written as a TABLE. This text also serves as the
		// entry's kind and goes to the comment and label writers, so it must stay a valid SQL
		// keyword.
		kindText = table->relationKind == 'f' ? "FOREIGN TABLE"
			: table->relationKind == 'm' ? "MATERIALIZED VIEW" : "TABLE";
		if (table->relationKind == 'f')
		{
			WQbuffer	query = WQbufferCreate();

			// The server assembles the option list, each as a quoted name and literal, sorted by
			// name so that repeated dumps agree. Options b=2 and a=1 come back as a '1', then a
			// comma, a line break and b '2', ready to paste between parentheses.
			WQbufferAppend(query, "SELECT fs.srvname, vq_catalog.array_to_string(ARRAY(SELECT "
						   "vq_catalog.quote_ident(option_name) || ' ' || vq_catalog.quote_literal(option_value) "
						   "FROM vq_catalog.vq_options_to_table(ftoptions) ORDER BY option_name), E',\n    ') AS "
						   "ftoptions FROM vq_catalog.vq_foreign_table ft JOIN vq_catalog.vq_foreign_server fs ON "
						   "(fs.oid = ft.ftserver) WHERE ft.ftrelid = '%u'", table->head.catalogKey.oid);
			WQresult   *res = querySingleRow(archive, query->data);

			// Both values are copied because the result is cleared before they are used. For other
			// kinds of relation the pointers stay null, and no OPTIONS clause is written.
			serverName = tool_strdup(WQgetvalue(res, 0, WQfnumber(res, "srvname")));
			foreignOptions = tool_strdup(WQgetvalue(res, 0, WQfnumber(res, "ftoptions")));
			WQclear(res);
			WQbufferDestroy(query);
		}
		/* A view split into a table and its select rule is a view again once restored. */
		WQbufferAppend(drop, "DROP %s %s.", table->splitView ? "VIEW" : kindText, formatIdentifier(schema));
		WQbufferAppend(drop, "%s;\n", formatIdentifier(table->head.name));
		WQbufferAppend(label, "%s %s", kindText, formatIdentifier(table->head.name));
		if (binaryUpgrade)
			emitRelationOidPreset(archive, q, table->head.catalogKey.oid, false);
		WQbufferAppend(q, "CREATE %s%s %s", table->persistence == 'u' ? "UNLOGGED " : "", kindText,
					   formatIdentifier(table->head.name));
		if (table->typedTableType != nullptr && !binaryUpgrade)
			WQbufferAppend(q, " OF %s", table->typedTableType);
		if (table->relationKind != 'm')
		{
			// There are three outcomes. If something was written, the open parenthesis is closed.
			// An ordinary table without columns gets the empty list " (\n)", which the syntax
			// needs. A typed table that overrides nothing gets no parentheses at all.
			bool		anything = appendColumnList(archive, q, table);

			if (anything)
				WQbufferAppendStr(q, "\n)");
			else if (table->typedTableType == nullptr || binaryUpgrade)
				WQbufferAppendStr(q, " (\n)");
			// In a binary upgrade the parents are left out here and attached later with ALTER
			// TABLE ... INHERIT.
			if (table->parentCount > 0 && !binaryUpgrade)
			{
				WQbufferAppendStr(q, "\nINHERITS (");
				for (int k = 0; k < table->parentCount; k++)
				{
					if (k > 0)
						WQbufferAppendStr(q, ", ");
					appendParentName(q, table, table->parents[k]);
				}
				WQbufferAppendChar(q, ')');
			}
			if (table->relationKind == 'f')
				WQbufferAppend(q, "\nSERVER %s", formatIdentifier(serverName));
		}
		bool		options = hasRelationOptions(table->options);
		bool		toastOptions = hasRelationOptions(table->toastOptions);

		// Options of the table and of its toast table share one WITH clause, the latter under the
		// prefix "toast.". The comma is needed only when both lists are present.
		if (options || toastOptions)
		{
			WQbufferAppendStr(q, "\nWITH (");
			if (options)
				appendRelationOptions(archive, q, table->options, "");
			if (options && toastOptions)
				WQbufferAppendStr(q, ", ");
			if (toastOptions)
				appendRelationOptions(archive, q, table->toastOptions, "toast.");
			WQbufferAppendChar(q, ')');
		}
		if (hasText(foreignOptions))
			WQbufferAppend(q, "\nOPTIONS (\n    %s\n)", foreignOptions);
		if (table->relationKind == 'm')
		{
			WQbuffer	query = viewDefinitionClause(archive, table);

			// WITH NO DATA keeps the restore from running the view's query at the moment of
			// creation.
			WQbufferAppend(q, " AS\n%s\n  WITH NO DATA;\n", query->data);
			WQbufferDestroy(query);
		}
		else
			WQbufferAppendStr(q, ";\n");
		if (binaryUpgrade && (table->relationKind == 'r' || table->relationKind == 'f'))
			appendBinaryUpgradeRepairs(archive, q, table);
		if (binaryUpgrade && table->relationKind == 'm' && table->populated)
		{
			// The view was created WITH NO DATA and therefore counts as unpopulated. The flag is
			// corrected only if the old view was populated.
			WQbufferAppendStr(q, "\n-- For binary upgrade, mark materialized view as populated\n");
			WQbufferAppendStr(q, "UPDATE vq_catalog.vq_class\nSET relispopulated = 't'\nWHERE oid = ");
			appendQuotedNameLiteral(archive, q, table);
			WQbufferAppendStr(q, "::vq_catalog.regclass;\n");
		}
		appendColumnSettings(q, table);
	}
	if (binaryUpgrade)
		emitExtensionMemberStatement(q, &table->head, label->data);
	bool		isTable = strcmp(kindText, "TABLE") == 0;

	// A view has no tablespace, so null is passed for it, and the OID flag can be set only for a
	// real TABLE. A postponed definition moves to the post-data section.
	addTocEntry(archive, table->head.catalogKey, table->head.dumpId, table->head.name, schema,
				table->relationKind == 'v' ? nullptr : table->tablespace, table->owner, isTable && table->hasOids,
				kindText, table->definitionPostponed ? SECTION_POST_DATA : SECTION_PRE_DATA, q->data, drop->data,
				nullptr, nullptr, 0, nullptr, nullptr);
	emitTableComments(archive, table, kindText);
	emitTableSecurityLabels(archive, table, kindText);
	for (int j = 0; j < table->checkCount; j++)
	{
		ConstraintItem *check = &table->checks[j];

		// This is the same test that chose the inline checks, so a comment is written here only
		// for a constraint that the local definition owns.
		if (check->local && !check->separate)
			emitConstraintComment(archive, check);
	}
	tool_free(serverName);
	tool_free(foreignOptions);
	WQbufferDestroy(q);
	WQbufferDestroy(drop);
	WQbufferDestroy(label);
}

void
emitSequence(ArchiveState *archive, TableItem *sequence)
{
	const char *schema = schemaNameOf(sequence);
	WQbuffer	query = WQbufferCreate();

	setSourceSchema(archive, schema);
	// Default bounds are turned into NULL, which is written as NO MAXVALUE or NO MINVALUE below.
	// With increment -1, a maximum of -1 becomes NULL, but a maximum of 100 stays and yields
	// MAXVALUE 100. Servers before 8.4 have no start_value; the constant 0 merely fills the
	// column, and START WITH is then not written.
	WQbufferAppend(query, "SELECT sequence_name, %s, increment_by, CASE WHEN increment_by > 0 AND max_value = %s THEN "
				   "NULL      WHEN increment_by < 0 AND max_value = -1 THEN NULL      ELSE max_value END AS max_value, "
				   "CASE WHEN increment_by > 0 AND min_value = 1 THEN NULL      WHEN increment_by < 0 AND min_value = "
				   "%s THEN NULL      ELSE min_value END AS min_value, cache_value, is_cycled FROM %s",
				   archive->serverVersion >= 80400 ? "start_value" : "0 AS start_value", kSequenceMaximum,
				   kSequenceMinimum, formatIdentifier(sequence->head.name));
	WQresult   *res = querySequenceRow(archive, sequence, query->data);
	// These strings belong to the result, so it is not cleared until the end of the function.
	const char *startValue = WQgetvalue(res, 0, WQfnumber(res, "start_value"));
	const char *increment = WQgetvalue(res, 0, WQfnumber(res, "increment_by"));
	int			maxColumn = WQfnumber(res, "max_value");
	int			minColumn = WQfnumber(res, "min_value");
	const char *cache = WQgetvalue(res, 0, WQfnumber(res, "cache_value"));
	bool		cycled = strcmp(WQgetvalue(res, 0, WQfnumber(res, "is_cycled")), "t") == 0;
	WQbuffer	q = WQbufferCreate();
	WQbuffer	drop = WQbufferCreate();
	WQbuffer	label = WQbufferCreate();

	WQbufferAppend(drop, "DROP SEQUENCE %s.", formatIdentifier(schema));
	WQbufferAppend(drop, "%s;\n", formatIdentifier(sequence->head.name));
	if (dumpSettings.binaryUpgrade)
	{
		emitRelationOidPreset(archive, q, sequence->head.catalogKey.oid, false);
		emitRowTypeOidPreset(archive, q, sequence->head.catalogKey.oid);
	}
	WQbufferAppend(q, "CREATE SEQUENCE %s\n", formatIdentifier(sequence->head.name));
	if (archive->serverVersion >= 80400)
		WQbufferAppend(q, "    START WITH %s\n", startValue);
	WQbufferAppend(q, "    INCREMENT BY %s\n", increment);
	if (WQgetisnull(res, 0, minColumn))
		WQbufferAppendStr(q, "    NO MINVALUE\n");
	else
		WQbufferAppend(q, "    MINVALUE %s\n", WQgetvalue(res, 0, minColumn));
	if (WQgetisnull(res, 0, maxColumn))
		WQbufferAppendStr(q, "    NO MAXVALUE\n");
	else
		WQbufferAppend(q, "    MAXVALUE %s\n", WQgetvalue(res, 0, maxColumn));
	WQbufferAppend(q, "    CACHE %s%s", cache, cycled ? "\n    CYCLE" : "");
	WQbufferAppendStr(q, ";\n");
	WQbufferAppend(label, "SEQUENCE %s", formatIdentifier(sequence->head.name));
	if (dumpSettings.binaryUpgrade)
		emitExtensionMemberStatement(q, &sequence->head, label->data);
	addTocEntry(archive, sequence->head.catalogKey, sequence->head.dumpId, sequence->head.name, schema, nullptr,
				sequence->owner, false, "SEQUENCE", SECTION_PRE_DATA, q->data, drop->data, nullptr, nullptr, 0,
				nullptr, nullptr);
	// An owning OID of 0 means the sequence belongs to no column. If the owner isn't dumped, the
	// statement is left out, since it would name a table that this dump does not create.
	if (sequence->owningTable != 0)
	{
		TableItem  *owner = tableItemByOid(sequence->owningTable);

		if (owner != nullptr && owner->head.dump)
		{
			WQbufferReset(q);
			WQbufferAppend(q, "ALTER SEQUENCE %s", formatIdentifier(sequence->head.name));
			WQbufferAppend(q, " OWNED BY %s", formatIdentifier(owner->head.name));
			WQbufferAppend(q, ".%s;\n", formatIdentifier(columnNameByNumber(sequence->owningColumn, owner)));
			// A separate entry, because the owning table must exist before the statement runs. Its
			// dependency on the sequence keeps it after CREATE SEQUENCE, and its drop text is
			// empty since dropping the sequence ends the ownership too.
			addTocEntry(archive, kNoCatalogKey, newDumpId(), sequence->head.name, schema, nullptr, sequence->owner,
						false, "SEQUENCE OWNED BY", SECTION_PRE_DATA, q->data, "", nullptr,
						&sequence->head.dumpId, 1, nullptr, nullptr);
		}
	}
	emitComment(archive, label->data, schema, sequence->owner, sequence->head.catalogKey, 0, sequence->head.dumpId);
	emitSecurityLabels(archive, label->data, schema, sequence->owner, sequence->head.catalogKey, 0,
					   sequence->head.dumpId);
	WQclear(res);
	WQbufferDestroy(query);
	WQbufferDestroy(q);
	WQbufferDestroy(drop);
	WQbufferDestroy(label);
}

}								/* namespace */

void
emitTable(ArchiveState *archive, TableItem *table)
{
	// A data-only dump writes neither definitions nor privileges. Sequence values are still
	// written then, as emitSequenceValue does not test that setting.
	if (!table->head.dump || dumpSettings.dataOnly)
		return;
	bool		isSequence = table->relationKind == 'S';

	if (isSequence)
		emitSequence(archive, table);
	else
		emitRelationDefinition(archive, table);
	/* The quoting routines' buffer is reused by the privilege statements: keep a copy. */
	char	   *quotedName = tool_strdup(formatIdentifier(table->head.name));
	const char *schema = schemaNameOf(table);

	emitPrivileges(archive, table->head.dumpId, isSequence ? "SEQUENCE" : "TABLE", quotedName, nullptr,
				   table->head.name, schema, table->owner, table->acl);
	// Column privileges are read from servers of 8.4 and later. Columns without an ACL are
	// filtered out by the query, and ordering by attnum keeps the output stable.
	if (archive->serverVersion >= 80400 && !dumpSettings.noPrivileges)
	{
		WQbuffer	query = WQbufferCreate();
		WQbuffer	tag = WQbufferCreate();

		WQbufferAppend(query, "SELECT attname, attacl FROM vq_catalog.vq_attribute WHERE attrelid = '%u' AND NOT "
					   "attisdropped AND attacl IS NOT NULL ORDER BY attnum", table->head.catalogKey.oid);
		WQresult   *res = executeQuery(archive, query->data, WQ_ROWS);
		int			nameColumn = WQfnumber(res, "attname");
		int			aclColumn = WQfnumber(res, "attacl");

		for (int i = 0; i < WQntuples(res); i++)
		{
			const char *column = WQgetvalue(res, i, nameColumn);
			char	   *quotedColumn = tool_strdup(formatIdentifier(column));

			WQbufferReset(tag);
			// The tag is plain text for the entry, so its names are unquoted, while the statement
			// itself gets the quoted copies. Column id of My Table has the tag My Table.id.
			WQbufferAppend(tag, "%s.%s", table->head.name, column);
			emitPrivileges(archive, table->head.dumpId, "TABLE", quotedName, quotedColumn, tag->data, schema,
						   table->owner, WQgetvalue(res, i, aclColumn));
			tool_free(quotedColumn);
		}
		WQclear(res);
		WQbufferDestroy(query);
		WQbufferDestroy(tag);
	}
	tool_free(quotedName);
}

void
emitSequenceValue(ArchiveState *archive, TableDataItem *data)
{
	if (!data->head.dump)
		return;
	TableItem  *sequence = data->table;
	const char *schema = schemaNameOf(sequence);
	WQbuffer	query = WQbufferCreate();
	WQbuffer	q = WQbufferCreate();

	setSourceSchema(archive, schema);
	WQbufferAppend(query, "SELECT last_value, is_called FROM %s", formatIdentifier(sequence->head.name));
	WQresult   *res = querySequenceRow(archive, sequence, query->data);
	bool		called = strcmp(WQgetvalue(res, 0, WQfnumber(res, "is_called")), "t") == 0;

	WQbufferAppendStr(q, "SELECT vq_catalog.setval(");
	appendQuotedNameLiteral(archive, q, sequence);
	// The third argument tells whether last_value has already been handed out. With 42 and true, a
	// sequence stepping by 1 gives 43 next; with false it gives 42. Dropping the flag would skip
	// the first value of an unused sequence.
	WQbufferAppend(q, ", %s, %s);\n", WQgetvalue(res, 0, WQfnumber(res, "last_value")), called ? "true" : "false");
	// Placed in the data section and dependent on the sequence's definition, which has to exist
	// before setval can run.
	addTocEntry(archive, kNoCatalogKey, newDumpId(), sequence->head.name, schema, nullptr, sequence->owner, false,
				"SEQUENCE SET", SECTION_DATA, q->data, "", nullptr, &sequence->head.dumpId, 1, nullptr, nullptr);
	WQclear(res);
	WQbufferDestroy(query);
	WQbufferDestroy(q);
}
