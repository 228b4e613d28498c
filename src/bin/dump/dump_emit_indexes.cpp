/*
 * dump_emit_indexes.cpp
 *	  The writers of indexes, constraints, rewrite rules, triggers and event triggers.
 *
 * Everything here belongs to the post-data section.  The statements come
 * mostly from the server's own rendering of each definition; the writers
 * add the ALTER TABLE framing, the CLUSTER mark and the enable state, and
 * rebuild what old servers do not render.
 */
#include "c.h"

#include <string.h>

#include "common/fe_memutils.h"
#include "dump_emit.h"

namespace
{

/* Bits of a trigger's type. */
constexpr int kTriggerRow = 1 << 0;
constexpr int kTriggerBefore = 1 << 1;
constexpr int kTriggerInsert = 1 << 2;
constexpr int kTriggerDelete = 1 << 3;
constexpr int kTriggerUpdate = 1 << 4;
constexpr int kTriggerTruncate = 1 << 5;
constexpr int kTriggerInstead = 1 << 6;

const char *
schemaNameOf(const TableItem *table)
{
	return table->head.schema->head.name;
}

void
appendIdentifier(WQbuffer buf, const char *name)
{
	WQbufferAppendStr(buf, formatIdentifier(name));
}

void
appendClusterMark(WQbuffer q, const TableItem *table, const IndexItem *index)
{
	WQbufferAppend(q, "\nALTER TABLE %s CLUSTER", formatIdentifier(table->head.name));
	WQbufferAppend(q, " ON %s;\n", formatIdentifier(index->head.name));
}

/* "ALTER TABLE [ONLY] schema.table DROP CONSTRAINT name;\n" */
void
appendConstraintDrop(WQbuffer drop, const char *prefix, const char *schema, const char *object, const char *name)
{
	WQbufferAppend(drop, "%s %s.", prefix, formatIdentifier(schema));
	WQbufferAppend(drop, "%s ", formatIdentifier(object));
	WQbufferAppend(drop, "DROP CONSTRAINT %s;\n", formatIdentifier(name));
}

/* A primary key, unique or exclusion constraint with the index it creates. */
void
appendIndexConstraint(ArchiveState *archive, WQbuffer q, const ConstraintItem *constraint, const IndexItem *index)
{
	TableItem  *table = constraint->table;

	if (dumpSettings.binaryUpgrade)
		emitRelationOidPreset(archive, q, index->head.catalogKey.oid, true);
	WQbufferAppend(q, "ALTER TABLE ONLY %s\n", formatIdentifier(table->head.name));
	WQbufferAppend(q, "    ADD CONSTRAINT %s ", formatIdentifier(constraint->head.name));
	if (constraint->definition != nullptr)
		WQbufferAppend(q, "%s;\n", constraint->definition);
	else
	{
		WQbufferAppend(q, "%s (", constraint->constraintType == 'p' ? "PRIMARY KEY" : "UNIQUE");
		for (int k = 0; k < index->keyCount; k++)
		{
			int			number = static_cast<int>(index->keys[k]);

			if (number == 0)
				break;
			if (k > 0)
				WQbufferAppendStr(q, ", ");
			appendIdentifier(q, columnNameByNumber(number, table));
		}
		WQbufferAppendChar(q, ')');
		if (hasRelationOptions(index->options))
		{
			WQbufferAppendStr(q, " WITH (");
			appendRelationOptions(archive, q, index->options, "");
			WQbufferAppendChar(q, ')');
		}
		if (constraint->deferrable)
		{
			WQbufferAppendStr(q, " DEFERRABLE");
			if (constraint->deferred)
				WQbufferAppendStr(q, " INITIALLY DEFERRED");
		}
		WQbufferAppendStr(q, ";\n");
	}
	if (index->clustered)
		appendClusterMark(q, table, index);
}

/*
 * The arguments of an old server's trigger: the bytea text unescaped holds
 * them one after the other, each ended by a NUL byte.
 */
void
appendTriggerArguments(ArchiveState *archive, WQbuffer q, const TriggerItem *trigger)
{
	size_t		length = 0;
	unsigned char *bytes = WQunescapeBytea(reinterpret_cast<const unsigned char *>(trigger->arguments), &length);

	if (bytes == nullptr)
		reportToolFailure(nullptr, "out of memory\n");
	const char *p = reinterpret_cast<const char *>(bytes);
	const char *end = p + length;

	for (int i = 0; i < trigger->argumentCount; i++)
	{
		const char *terminator = static_cast<const char *>(memchr(p, '\0', end - p));

		if (terminator == nullptr)
			reportToolFailure(nullptr, "invalid argument string (%s) for trigger \"%s\" on table \"%s\"\n",
							  trigger->arguments, trigger->head.name, trigger->table->head.name);
		if (i > 0)
			WQbufferAppendStr(q, ", ");
		appendLiteralForEncoding(q, p, archive->encoding, archive->standardStrings);
		p = terminator + 1;
	}
	WQfreemem(bytes);
}

/* CREATE [CONSTRAINT] TRIGGER built from the catalog fields, for servers that do not render it. */
void
appendRebuiltTrigger(ArchiveState *archive, WQbuffer q, const TriggerItem *trigger)
{
	const TableItem *table = trigger->table;
	bool		old = archive->serverVersion < 70300;

	if (trigger->isConstraint)
	{
		WQbufferAppendStr(q, "CREATE CONSTRAINT TRIGGER ");
		appendIdentifier(q, trigger->constraintName);
	}
	else
	{
		WQbufferAppendStr(q, "CREATE TRIGGER ");
		appendIdentifier(q, trigger->head.name);
	}
	WQbufferAppendStr(q, "\n    ");
	bool		before = (trigger->type & kTriggerBefore) != 0;
	bool		instead = (trigger->type & kTriggerInstead) != 0;

	if (before && instead)
		reportToolFailure(nullptr, "unexpected tgtype value: %d\n", trigger->type);
	WQbufferAppendStr(q, before ? "BEFORE" : instead ? "INSTEAD OF" : "AFTER");
	const struct
	{
		int			bit;
		const char *word;
	}			events[] = {{kTriggerInsert, "INSERT"}, {kTriggerDelete, "DELETE"}, {kTriggerUpdate, "UPDATE"},
		{kTriggerTruncate, "TRUNCATE"}};
	int			written = 0;

	for (const auto &event : events)
	{
		if ((trigger->type & event.bit) == 0)
			continue;
		WQbufferAppend(q, "%s %s", written > 0 ? " OR" : "", event.word);
		written++;
	}
	WQbufferAppend(q, " ON %s\n", formatIdentifier(table->head.name));
	if (trigger->isConstraint)
	{
		if (trigger->constraintRelation != 0)
			WQbufferAppend(q, "    FROM %s\n    ",
						   old ? formatIdentifier(trigger->constraintRelationName) : trigger->constraintRelationName);
		if (!trigger->deferrable)
			WQbufferAppendStr(q, "NOT ");
		WQbufferAppendStr(q, "DEFERRABLE INITIALLY ");
		WQbufferAppendStr(q, trigger->initiallyDeferred ? "DEFERRED\n" : "IMMEDIATE\n");
	}
	if (trigger->type & kTriggerRow)
		WQbufferAppendStr(q, "    FOR EACH ROW\n    ");
	else
		WQbufferAppendStr(q, "    FOR EACH STATEMENT\n    ");
	WQbufferAppend(q, "EXECUTE PROCEDURE %s(",
				   old ? formatIdentifier(trigger->functionName) : trigger->functionName);
	appendTriggerArguments(archive, q, trigger);
	WQbufferAppendStr(q, ");\n");
}

}								/* namespace */

void
emitIndex(ArchiveState *archive, IndexItem *index)
{
	if (dumpSettings.dataOnly)
		return;
	TableItem  *table = index->table;
	const char *schema = schemaNameOf(table);
	WQbuffer	label = WQbufferCreate();

	WQbufferAppend(label, "INDEX %s", formatIdentifier(index->head.name));
	/* An index that carries a constraint is made by the constraint's item. */
	if (index->constraint == 0)
	{
		WQbuffer	q = WQbufferCreate();
		WQbuffer	drop = WQbufferCreate();

		if (dumpSettings.binaryUpgrade)
			emitRelationOidPreset(archive, q, index->head.catalogKey.oid, true);
		WQbufferAppend(q, "%s;\n", index->definition);
		if (index->clustered)
			appendClusterMark(q, table, index);
		WQbufferAppend(drop, "DROP INDEX %s.", formatIdentifier(schema));
		WQbufferAppend(drop, "%s;\n", formatIdentifier(index->head.name));
		addTocEntry(archive, index->head.catalogKey, index->head.dumpId, index->head.name, schema, index->tablespace,
					table->owner, false, "INDEX", SECTION_POST_DATA, q->data, drop->data, nullptr, nullptr, 0, nullptr,
					nullptr);
		WQbufferDestroy(q);
		WQbufferDestroy(drop);
	}
	emitComment(archive, label->data, schema, table->owner, index->head.catalogKey, 0,
				index->constraint != 0 ? index->constraint : index->head.dumpId);
	WQbufferDestroy(label);
}

void
emitConstraint(ArchiveState *archive, ConstraintItem *constraint)
{
	if (!constraint->head.dump || dumpSettings.dataOnly)
		return;
	TableItem  *table = constraint->table;
	WQbuffer	q = WQbufferCreate();
	WQbuffer	drop = WQbufferCreate();
	const char *name = constraint->head.name;

	switch (constraint->constraintType)
	{
		case 'p':
		case 'u':
		case 'x':
			{
				DumpItem   *found = dumpItemById(constraint->index);

				if (found == nullptr || found->kind != ITEM_INDEX)
					reportToolFailure(nullptr, "missing index for constraint \"%s\"\n", name);
				IndexItem  *index = reinterpret_cast<IndexItem *>(found);

				appendIndexConstraint(archive, q, constraint, index);
				appendConstraintDrop(drop, "ALTER TABLE ONLY", schemaNameOf(table), table->head.name, name);
				addTocEntry(archive, constraint->head.catalogKey, constraint->head.dumpId, name, schemaNameOf(table),
							index->tablespace, table->owner, false, "CONSTRAINT", SECTION_POST_DATA, q->data,
							drop->data, nullptr, nullptr, 0, nullptr, nullptr);
				break;
			}
		case 'f':
			WQbufferAppend(q, "ALTER TABLE ONLY %s\n", formatIdentifier(table->head.name));
			WQbufferAppend(q, "    ADD CONSTRAINT %s %s;\n", formatIdentifier(name), constraint->definition);
			appendConstraintDrop(drop, "ALTER TABLE ONLY", schemaNameOf(table), table->head.name, name);
			addTocEntry(archive, constraint->head.catalogKey, constraint->head.dumpId, name, schemaNameOf(table),
						nullptr, table->owner, false, "FK CONSTRAINT", SECTION_POST_DATA, q->data, drop->data,
						nullptr, nullptr, 0, nullptr, nullptr);
			break;
		case 'c':
			if (table != nullptr)
			{
				/* One that is not separate was written inside the table's definition. */
				if (!constraint->separate || !constraint->local)
					break;
				WQbufferAppend(q, "ALTER TABLE %s\n", formatIdentifier(table->head.name));
				WQbufferAppend(q, "    ADD CONSTRAINT %s %s;\n", formatIdentifier(name), constraint->definition);
				appendConstraintDrop(drop, "ALTER TABLE", schemaNameOf(table), table->head.name, name);
				addTocEntry(archive, constraint->head.catalogKey, constraint->head.dumpId, name,
							schemaNameOf(table), nullptr, table->owner, false, "CHECK CONSTRAINT",
							SECTION_POST_DATA, q->data, drop->data, nullptr, nullptr, 0, nullptr, nullptr);
			}
			else if (constraint->domain != nullptr && constraint->separate)
			{
				TypeItem   *domain = constraint->domain;
				const char *schema = domain->head.schema->head.name;

				WQbufferAppend(q, "ALTER DOMAIN %s\n", formatIdentifier(domain->head.name));
				WQbufferAppend(q, "    ADD CONSTRAINT %s %s;\n", formatIdentifier(name), constraint->definition);
				appendConstraintDrop(drop, "ALTER DOMAIN", schema, domain->head.name, name);
				addTocEntry(archive, constraint->head.catalogKey, constraint->head.dumpId, name, schema, nullptr,
							domain->owner, false, "CHECK CONSTRAINT", SECTION_POST_DATA, q->data, drop->data,
							nullptr, nullptr, 0, nullptr, nullptr);
			}
			break;
		default:
			reportToolFailure(nullptr, "unrecognized constraint type: %c\n", constraint->constraintType);
	}
	/* Also when nothing was written here: the comment of an inline CHECK follows its table. */
	if (table != nullptr && constraint->separate)
		emitConstraintComment(archive, constraint);
	WQbufferDestroy(q);
	WQbufferDestroy(drop);
}

/*
 * The drop of a split view's select rule.  The view cannot lose that rule,
 * and it sits in a loop (its query uses an object that depends on the
 * view), so neither can be dropped first: the view is replaced by one of
 * the same columns that uses nothing, which opens the loop for the drops
 * that follow (the other objects, then the view itself).
 */
static void
appendPlaceholderView(WQbuffer drop, const char *schema, const TableItem *view)
{
	WQbufferAppend(drop, "CREATE OR REPLACE VIEW %s.", formatIdentifier(schema));
	WQbufferAppend(drop, "%s AS SELECT", formatIdentifier(view->head.name));
	bool		first = true;

	for (int j = 0; j < view->columnCount; j++)
	{
		if (view->dropped[j])
			continue;
		WQbufferAppend(drop, "%s NULL::%s", first ? "" : ",", view->columnTypeNames[j]);
		WQbufferAppend(drop, " AS %s", formatIdentifier(view->columnNames[j]));
		first = false;
	}
	WQbufferAppendStr(drop, ";\n");
}

void
emitRule(ArchiveState *archive, RuleItem *rule)
{
	if (!rule->head.dump || dumpSettings.dataOnly || !rule->separate)
		return;
	TableItem  *table = rule->table;
	const char *schema = schemaNameOf(table);
	WQbuffer	query = WQbufferCreate();

	setSourceSchema(archive, schema);
	if (archive->serverVersion >= 70300)
		WQbufferAppend(query, "SELECT vq_catalog.vq_get_ruledef('%u'::vq_catalog.oid) AS definition",
					   rule->head.catalogKey.oid);
	else
	{
		/* The name is sent as a literal, so that no rule name can change the query. */
		WQbufferAppendStr(query, "SELECT vq_get_ruledef(");
		appendLiteralForConnection(query, rule->head.name, archiveConnection(archive));
		WQbufferAppendStr(query, ") AS definition");
	}
	WQresult   *res = executeQuery(archive, query->data, WQ_ROWS);

	if (WQntuples(res) != 1)
		reportToolFailure(nullptr, "query to get rule \"%s\" for table \"%s\" failed: wrong number of rows returned\n",
						  rule->head.name, table->head.name);
	WQbuffer	q = WQbufferCreate();
	WQbuffer	drop = WQbufferCreate();
	WQbuffer	label = WQbufferCreate();

	WQbufferAppend(q, "%s\n", WQgetvalue(res, 0, 0));
	const char *state = nullptr;

	switch (rule->enabled)
	{
		case 'A':
			state = "ENABLE ALWAYS RULE %s;\n";
			break;
		case 'D':
			state = "DISABLE RULE %s;\n";
			break;
		case 'R':
			state = "ENABLE REPLICA RULE %s;\n";
			break;
		default:
			break;
	}
	if (state != nullptr)
	{
		WQbufferAppend(q, "ALTER TABLE %s ", formatIdentifier(table->head.name));
		WQbufferAppend(q, state, formatIdentifier(rule->head.name));
	}
	if (hasRelationOptions(rule->options))
	{
		WQbufferAppend(q, "ALTER VIEW %s SET (", formatIdentifier(table->head.name));
		appendRelationOptions(archive, q, rule->options, "");
		WQbufferAppendStr(q, ");\n");
	}
	if (table->splitView)
		appendPlaceholderView(drop, schema, table);
	else
	{
		WQbufferAppend(drop, "DROP RULE %s ", formatIdentifier(rule->head.name));
		WQbufferAppend(drop, "ON %s.", formatIdentifier(schema));
		WQbufferAppend(drop, "%s;\n", formatIdentifier(table->head.name));
	}
	WQbufferAppend(label, "RULE %s", formatIdentifier(rule->head.name));
	WQbufferAppend(label, " ON %s", formatIdentifier(table->head.name));
	addTocEntry(archive, rule->head.catalogKey, rule->head.dumpId, rule->head.name, schema, nullptr, table->owner,
				false, "RULE", SECTION_POST_DATA, q->data, drop->data, nullptr, nullptr, 0, nullptr, nullptr);
	emitComment(archive, label->data, schema, table->owner, rule->head.catalogKey, 0, rule->head.dumpId);
	WQclear(res);
	WQbufferDestroy(query);
	WQbufferDestroy(q);
	WQbufferDestroy(drop);
	WQbufferDestroy(label);
}

void
emitTrigger(ArchiveState *archive, TriggerItem *trigger)
{
	if (dumpSettings.dataOnly)
		return;
	TableItem  *table = trigger->table;
	const char *schema = schemaNameOf(table);
	WQbuffer	q = WQbufferCreate();
	WQbuffer	drop = WQbufferCreate();
	WQbuffer	label = WQbufferCreate();

	WQbufferAppend(drop, "DROP TRIGGER %s ", formatIdentifier(trigger->head.name));
	WQbufferAppend(drop, "ON %s.", formatIdentifier(schema));
	WQbufferAppend(drop, "%s;\n", formatIdentifier(table->head.name));
	if (trigger->definition != nullptr)
		WQbufferAppend(q, "%s;\n", trigger->definition);
	else
		appendRebuiltTrigger(archive, q, trigger);
	if (trigger->enabled != 't' && trigger->enabled != 'O')
	{
		const char *state;

		switch (trigger->enabled)
		{
			case 'A':
				state = "ENABLE ALWAYS";
				break;
			case 'D':
			case 'f':
				state = "DISABLE";
				break;
			case 'R':
				state = "ENABLE REPLICA";
				break;
			default:
				state = "ENABLE";
				break;
		}
		WQbufferAppend(q, "\nALTER TABLE %s ", formatIdentifier(table->head.name));
		WQbufferAppend(q, "%s TRIGGER %s;\n", state, formatIdentifier(trigger->head.name));
	}
	WQbufferAppend(label, "TRIGGER %s ", formatIdentifier(trigger->head.name));
	WQbufferAppend(label, "ON %s", formatIdentifier(table->head.name));
	addTocEntry(archive, trigger->head.catalogKey, trigger->head.dumpId, trigger->head.name, schema, nullptr,
				table->owner, false, "TRIGGER", SECTION_POST_DATA, q->data, drop->data, nullptr, nullptr, 0, nullptr,
				nullptr);
	emitComment(archive, label->data, schema, table->owner, trigger->head.catalogKey, 0, trigger->head.dumpId);
	WQbufferDestroy(q);
	WQbufferDestroy(drop);
	WQbufferDestroy(label);
}

void
emitEventTrigger(ArchiveState *archive, EventTriggerItem *trigger)
{
	if (!trigger->head.dump || dumpSettings.dataOnly)
		return;
	WQbuffer	q = WQbufferCreate();
	WQbuffer	drop = WQbufferCreate();
	WQbuffer	label = WQbufferCreate();

	WQbufferAppendStr(q, "CREATE EVENT TRIGGER ");
	appendIdentifier(q, trigger->head.name);
	WQbufferAppendStr(q, " ON ");
	appendIdentifier(q, trigger->event);
	if (trigger->tags != nullptr && trigger->tags[0] != '\0')
		WQbufferAppend(q, "\n         WHEN TAG IN (%s)", trigger->tags);
	WQbufferAppend(q, "\n   EXECUTE PROCEDURE %s();\n", trigger->functionName);
	if (trigger->enabled != 'O')
	{
		const char *state;

		switch (trigger->enabled)
		{
			case 'A':
				state = "ENABLE ALWAYS";
				break;
			case 'D':
				state = "DISABLE";
				break;
			case 'R':
				state = "ENABLE REPLICA";
				break;
			default:
				state = "ENABLE";
				break;
		}
		WQbufferAppend(q, "\nALTER EVENT TRIGGER %s ", formatIdentifier(trigger->head.name));
		WQbufferAppend(q, "%s;\n", state);
	}
	WQbufferAppend(label, "EVENT TRIGGER %s", formatIdentifier(trigger->head.name));
	WQbufferAppend(drop, "DROP EVENT TRIGGER %s;\n", formatIdentifier(trigger->head.name));
	addTocEntry(archive, trigger->head.catalogKey, trigger->head.dumpId, trigger->head.name, nullptr, nullptr,
				trigger->owner, false, "EVENT TRIGGER", SECTION_POST_DATA, q->data, drop->data, nullptr, nullptr, 0,
				nullptr, nullptr);
	emitComment(archive, label->data, nullptr, trigger->owner, trigger->head.catalogKey, 0, trigger->head.dumpId);
	WQbufferDestroy(q);
	WQbufferDestroy(drop);
	WQbufferDestroy(label);
}
