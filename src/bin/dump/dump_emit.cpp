/*
 * dump_emit.cpp
 *	  The writers every kind of item shares: comments, security labels,
 *	  type names and function signatures.  The dispatch from an item to its
 *	  writer is in dump_dispatch.cpp.
 */
#include "c.h"

#include <stdlib.h>
#include <string.h>

#include "common/fe_memutils.h"
#include "dump_emit.h"

namespace
{

// Builds the SQL texts that accompany an object's definition and files them as table-of-contents
// entries. A caller passes a target such as "TABLE x", already quoted; the comment or labels found
// for the object's catalog key are turned into statements, and addCompanionEntry files them with a
// dependency on the object's dump ID. Security labels come from one list that is loaded at the
// first lookup and then shared. The name helpers return newly allocated strings, which the caller
// frees with tool_free.
constexpr CatalogObjectKey kNoKey = {0, 0};
constexpr const char kLargeObjectPrefix[] = "LARGE OBJECT ";

// The list must be ordered by classoid and then objoid, because securityLabelsFor does a binary
// search on that pair.
SecurityLabelRecord *labels;
// -1 means not loaded yet. A count of 0 is a finished load that found nothing, so the server is
// not asked again.
int			labelCount = -1;

/*
 * Comments and labels of large objects belong to the data, all others to
 * the schema: true when the part of the dump this target belongs to is left
 * out.
 */
bool
targetLeftOut(const char *target)
{
	// The terminator is left out of the compared length, which makes this a prefix test. With
	// dataOnly set and schemaOnly not, "LARGE OBJECT 17" is kept while "TABLE t" is left out.
	if (strncmp(target, kLargeObjectPrefix, sizeof(kLargeObjectPrefix) - 1) == 0)
		return dumpSettings.schemaOnly;
	return dumpSettings.dataOnly;
}

bool
securityLabelsOff(const ArchiveState *archive)
{
	return dumpSettings.noSecurityLabels || archive->serverVersion < 90100;
}

// A companion has no catalog key of its own, hence kNoKey and a fresh dump ID; it is tied to its
// object through the single dependency on objectId. A null owner is written as an empty string.
void
addCompanionEntry(ArchiveState *archive, const char *tag, const char *schemaName, const char *owner,
				  const char *kindText, const char *definition, DumpObjectId objectId)
{
	addTocEntry(archive, kNoKey, newDumpId(), tag, schemaName, nullptr, owner != nullptr ? owner : "", false, kindText,
				SECTION_NONE, definition, "", nullptr, &objectId, 1, nullptr, nullptr);
}

// The target goes in as it is, so identifiers in it must be quoted by then; the comment text alone
// is escaped here.
void
appendCommentStatement(ArchiveState *archive, WQbuffer buf, const char *target, const char *comment)
{
	WQbufferAppend(buf, "COMMENT ON %s IS ", target);
	appendLiteralForEncoding(buf, comment, archive->encoding, archive->standardStrings);
	WQbufferAppendStr(buf, ";\n");
}

void
appendLabelStatement(ArchiveState *archive, WQbuffer buf, const char *target, const SecurityLabelRecord &label)
{
	WQbufferAppend(buf, "SECURITY LABEL FOR %s ", formatIdentifier(label.provider));
	WQbufferAppend(buf, "ON %s IS ", target);
	appendLiteralForEncoding(buf, label.label, archive->encoding, archive->standardStrings);
	WQbufferAppendStr(buf, ";\n");
}

/* "KIND name" of a relation, the name quoted. */
void
appendRelationTarget(WQbuffer buf, const TableItem *table, const char *kindText)
{
	WQbufferAppend(buf, "%s %s", kindText, formatIdentifier(table->head.name));
}

/* "name(type, type)" of a function or aggregate; star for an aggregate over no arguments. */
char *
formatSignature(ArchiveState *archive, const FunctionItem *function, bool quoteName, bool starWhenEmpty)
{
	WQbuffer	buf = WQbufferCreate();

	// Quoted for use in SQL statements, raw for the tag of an entry. With two arguments the result
	// reads "f(integer, text)"; with none it is "f()", or "f(*)" if starWhenEmpty is set.
	WQbufferAppend(buf, "%s", quoteName ? formatIdentifier(function->head.name) : function->head.name);
	if (starWhenEmpty && function->argumentCount == 0)
		WQbufferAppendStr(buf, "(*)");
	else
	{
		WQbufferAppendStr(buf, "(");
		for (int i = 0; i < function->argumentCount; i++)
		{
			char	   *type = typeNameForOid(archive, function->argumentTypes[i], zeroTypeIsOpaque);

			WQbufferAppend(buf, "%s%s", i > 0 ? ", " : "", type);
			tool_free(type);
		}
		WQbufferAppendStr(buf, ")");
	}
	char	   *result = tool_strdup(buf->data);

	WQbufferDestroy(buf);
	return result;
}

}								/* namespace */

void
emitComment(ArchiveState *archive, const char *target, const char *schemaName, const char *owner,
			CatalogObjectKey catalogKey, int subId, DumpObjectId objectId)
{
	if (targetLeftOut(target))
		return;
	CommentRecord *comment;
	int			count = commentsOf(archive, catalogKey.tableoid, catalogKey.oid, &comment);

	while (count > 0 && comment->objsubid != subId)
	{
		comment++;
		count--;
	}
	if (count == 0)
		return;
	WQbuffer	definition = WQbufferCreate();

	appendCommentStatement(archive, definition, target, comment->description);
	addCompanionEntry(archive, target, schemaName, owner, "COMMENT", definition->data, objectId);
	WQbufferDestroy(definition);
}

// Files a separate entry for each comment, on the table or on a column, where
// emitTableSecurityLabels gathers its statements into a single one.
void
emitTableComments(ArchiveState *archive, TableItem *table, const char *kindText)
{
	if (dumpSettings.dataOnly)
		return;
	CommentRecord *comments;
	int			count = commentsOf(archive, table->head.catalogKey.tableoid, table->head.catalogKey.oid, &comments);
	WQbuffer	target = WQbufferCreate();
	WQbuffer	definition = WQbufferCreate();

	for (int i = 0; i < count; i++)
	{
		// 0 stands for the relation itself and n for its nth column: 3 reads columnNames[2]. A
		// number outside 1 to columnCount is skipped, which keeps the index within the array.
		int			subId = comments[i].objsubid;

		WQbufferReset(target);
		if (subId == 0)
			appendRelationTarget(target, table, kindText);
		else if (subId > 0 && subId <= table->columnCount)
		{
			WQbufferAppend(target, "COLUMN %s.", formatIdentifier(table->head.name));
			WQbufferAppend(target, "%s", formatIdentifier(table->columnNames[subId - 1]));
		}
		else
			continue;
		WQbufferReset(definition);
		appendCommentStatement(archive, definition, target->data, comments[i].description);
		addCompanionEntry(archive, target->data, table->head.schema->head.name, table->owner, "COMMENT",
						  definition->data, table->head.dumpId);
	}
	WQbufferDestroy(target);
	WQbufferDestroy(definition);
}

void
emitConstraintComment(ArchiveState *archive, ConstraintItem *constraint)
{
	TableItem  *table = constraint->table;
	WQbuffer	target = WQbufferCreate();

	WQbufferAppend(target, "CONSTRAINT %s ", formatIdentifier(constraint->head.name));
	WQbufferAppend(target, "ON %s", formatIdentifier(table->head.name));
	// The comment depends on the constraint's own dump ID if the constraint is separate, and
	// otherwise on the table's.
	emitComment(archive, target->data, table->head.schema->head.name, table->owner, constraint->head.catalogKey, 0,
				constraint->separate ? constraint->head.dumpId : table->head.dumpId);
	WQbufferDestroy(target);
}

// Returns the number of labels of one object and points first into the shared list, so the caller
// must not free it. Rows for the object and for its columns come back together; callers tell them
// apart by objsubid.
int
securityLabelsFor(ArchiveState *archive, Oid classOid, Oid objectOid, SecurityLabelRecord **first)
{
	if (labelCount < 0)
		labelCount = loadSecurityLabels(archive, &labels);
	int			low = 0,
				high = labelCount - 1;

	while (low <= high)
	{
		int			middle = low + (high - low) / 2;
		const SecurityLabelRecord &l = labels[middle];

		if (classOid != l.classoid ? classOid < l.classoid : objectOid < l.objoid)
			high = middle - 1;
		else if (classOid != l.classoid || objectOid != l.objoid)
			low = middle + 1;
		else
		{
			// The search may hit any one of several equal keys, so the run is widened both ways.
			// For objoids 5, 7, 7, 7, 9 in one class, a search for 7 hits index 2, widens to 1 and
			// 3 and returns 3.
			int			start = middle,
						end = middle;

			while (start > 0 && labels[start - 1].classoid == classOid && labels[start - 1].objoid == objectOid)
				start--;
			while (end < labelCount - 1 && labels[end + 1].classoid == classOid && labels[end + 1].objoid == objectOid)
				end++;
			*first = &labels[start];
			return end - start + 1;
		}
	}
	*first = nullptr;
	return 0;
}

// Labels of several providers for the same target share one entry; without a match the buffer
// stays empty and no entry is added.
void
emitSecurityLabels(ArchiveState *archive, const char *target, const char *schemaName, const char *owner,
				   CatalogObjectKey catalogKey, int subId, DumpObjectId objectId)
{
	if (securityLabelsOff(archive) || targetLeftOut(target))
		return;
	SecurityLabelRecord *found;
	int			count = securityLabelsFor(archive, catalogKey.tableoid, catalogKey.oid, &found);
	WQbuffer	definition = WQbufferCreate();

	for (int i = 0; i < count; i++)
		if (found[i].objsubid == subId)
			appendLabelStatement(archive, definition, target, found[i]);
	if (definition->len > 0)
		addCompanionEntry(archive, target, schemaName, owner, "SECURITY LABEL", definition->data, objectId);
	WQbufferDestroy(definition);
}

void
emitTableSecurityLabels(ArchiveState *archive, TableItem *table, const char *kindText)
{
	if (securityLabelsOff(archive) || dumpSettings.dataOnly)
		return;
	SecurityLabelRecord *found;
	int			count = securityLabelsFor(archive, table->head.catalogKey.tableoid, table->head.catalogKey.oid,
										  &found);
	WQbuffer	target = WQbufferCreate();
	WQbuffer	definition = WQbufferCreate();

	for (int i = 0; i < count; i++)
	{
		WQbufferReset(target);
		if (found[i].objsubid == 0)
			appendRelationTarget(target, table, kindText);
		else
		{
			WQbufferAppend(target, "COLUMN %s", formatIdentifier(table->head.name));
			WQbufferAppend(target, ".%s", formatIdentifier(columnNameByNumber(found[i].objsubid, table)));
		}
		appendLabelStatement(archive, definition, target->data, found[i]);
	}
	if (definition->len > 0)
	{
		// target still names whatever was labelled last, perhaps a column, so it is rebuilt: the
		// entry bears the relation's name, while definition holds the statements of all turns.
		WQbufferReset(target);
		appendRelationTarget(target, table, kindText);
		addCompanionEntry(archive, target->data, table->head.schema->head.name, table->owner, "SECURITY LABEL",
						  definition->data, table->head.dumpId);
	}
	WQbufferDestroy(target);
	WQbufferDestroy(definition);
}

// Gives a new string on every path. A zero OID with none of the options set goes on to the query
// like other OIDs.
char *
typeNameForOid(ArchiveState *archive, Oid typeOid, int zeroOptions)
{
	if (typeOid == 0)
	{
		if (zeroOptions & zeroTypeIsOpaque)
			return tool_strdup("opaque");
		if (zeroOptions & zeroTypeIsAny)
			return tool_strdup("'any'");
		if (zeroOptions & zeroTypeIsStar)
			return tool_strdup("*");
		if (zeroOptions & zeroTypeIsNone)
			return tool_strdup("NONE");
	}
	WQbuffer	query = WQbufferCreate();

	if (archive->serverVersion >= 70300)
		WQbufferAppend(query, "SELECT vq_catalog.format_type('%u'::vq_catalog.oid, NULL)", typeOid);
	else if (archive->serverVersion >= 70100)
		WQbufferAppend(query, "SELECT format_type('%u'::oid, NULL)", typeOid);
	else
		WQbufferAppend(query, "SELECT typname FROM vq_type WHERE oid = '%u'::oid", typeOid);
	WQresult   *res = querySingleRow(archive, query->data);
	const char *value = WQgetvalue(res, 0, 0);
	/* Servers from 7.1 quote the name themselves. */
	char	   *name = tool_strdup(archive->serverVersion >= 70100 ? value : formatIdentifier(value));

	WQclear(res);
	WQbufferDestroy(query);
	return name;
}

// Builds "f(integer, OUT n text)" for servers that do not print argument lists themselves. An
// array that is given must have argumentCount elements; a null one means no modes, no names, or
// the types in function->argumentTypes.
char *
formatFunctionArgumentsOld(ArchiveState *archive, const FunctionItem *function, int argumentCount,
						   char **allArgumentTypes, char **modes, char **names)
{
	WQbuffer	buf = WQbufferCreate();

	WQbufferAppend(buf, "%s(", formatIdentifier(function->head.name));
	for (int i = 0; i < argumentCount; i++)
	{
		const char *mode = "";

		if (modes != nullptr)
		{
			// Input is the default mode and gets no word; an unknown letter is reported and the
			// argument is then written like an input one.
			switch (modes[i][0])
			{
				case 'i':
					break;
				case 'o':
					mode = "OUT ";
					break;
				case 'b':
					mode = "INOUT ";
					break;
				default:
					reportToolMessage(nullptr, "WARNING: bogus value in proargmodes array\n");
					break;
			}
		}
		Oid			typeOid = allArgumentTypes != nullptr
			? static_cast<Oid>(strtoul(allArgumentTypes[i], nullptr, 10)) : function->argumentTypes[i];
		char	   *type = typeNameForOid(archive, typeOid, zeroTypeIsOpaque);
		bool		named = names != nullptr && names[i][0] != '\0';

		WQbufferAppend(buf, "%s%s", i > 0 ? ", " : "", mode);
		if (named)
			WQbufferAppend(buf, "%s ", formatIdentifier(names[i]));
		WQbufferAppendStr(buf, type);
		tool_free(type);
	}
	WQbufferAppendStr(buf, ")");
	char	   *result = tool_strdup(buf->data);

	WQbufferDestroy(buf);
	return result;
}

char *
formatFunctionSignature(ArchiveState *archive, const FunctionItem *function, bool quoteName)
{
	return formatSignature(archive, function, quoteName, false);
}

char *
formatAggregateSignature(ArchiveState *archive, const FunctionItem *aggregate, bool quoteName)
{
	return formatSignature(archive, aggregate, quoteName, true);
}
