/*
 * dump_emit_functions.cpp
 *	  The writers of functions, aggregates, operators, operator classes and
 *	  families, collations, conversions, procedural languages and casts.
 *
 * Each writer reads the object's details with a query that depends on the
 * server version (older servers lack columns; the queries fill them with
 * the values those servers behaved by), then writes the CREATE statement,
 * leaving out optional clauses that hold their default value.
 */
#include "c.h"

#include <initializer_list>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "common/fe_memutils.h"
#include "dump_emit.h"

// Turns the catalog rows of functions, operators and the like into CREATE and DROP statements and
// files them in the archive. A writer first returns for an item that is not to be dumped; most
// then select the item's schema, read its row and collect text in separate buffers for definition,
// drop and label. The label, such as "FUNCTION f(integer)", serves as the target of the comment
// and any security label. Queries for different server versions share most column names, so the
// code after them seldom has to look at the version. disableDollarQuoting makes function bodies
// come out as ordinary literals.
bool		disableDollarQuoting = false;

namespace
{

void
appendLiteral(ArchiveState *archive, WQbuffer buf, const char *text)
{
	appendLiteralForEncoding(buf, text, archive->encoding, archive->standardStrings);
}

// Looks the column up by name, so the queries may list their columns in different orders but must
// agree on the names. The text belongs to res: use it before WQclear, or copy it.
const char *
field(WQresult *res, int row, const char *column)
{
	return WQgetvalue(res, row, WQfnumber(res, column));
}

// Tells a null from an empty value. For agginitval the difference counts: an empty initial
// condition is written out, a null one is not.
bool
fieldIsNull(WQresult *res, int row, const char *column)
{
	return WQgetisnull(res, row, WQfnumber(res, column)) != 0;
}

// Only the first letter is compared, 't' for true; anything else, an empty value included, is
// false.
bool
fieldIsTrue(WQresult *res, int row, const char *column)
{
	return field(res, row, column)[0] == 't';
}

// The query text is itself the format and the OID its sole argument, so it must hold exactly one
// %u and no other conversion. The caller clears the result.
WQresult *
singleRowForOid(ArchiveState *archive, const char *format, Oid oid)
{
	WQbuffer	query = WQbufferCreate();

	WQbufferAppend(query, format, oid);
	WQresult   *res = querySingleRow(archive, query->data);

	WQbufferDestroy(query);
	return res;
}

// Like singleRowForOid, but for queries that may give any number of rows, none included.
WQresult *
rowsForOid(ArchiveState *archive, const char *format, Oid oid)
{
	WQbuffer	query = WQbufferCreate();

	WQbufferAppend(query, format, oid);
	WQresult   *res = executeQuery(archive, query->data, WQ_ROWS);

	WQbufferDestroy(query);
	return res;
}

const char *
schemaOf(const DumpItem *item)
{
	return item->schema != nullptr ? item->schema->head.name : nullptr;
}

/* "DROP <what> schema.<rest>;\n" with the schema quoted. */
void
appendSchemaDrop(WQbuffer drop, const char *what, const DumpItem *item, const char *rest)
{
	// rest is the already quoted name with its arguments, and the item must have a schema. The
	// CREATE statements leave the schema out; it is recorded in the entry instead.
	WQbufferAppend(drop, "DROP %s %s.", what, formatIdentifier(item->schema->head.name));
	WQbufferAppend(drop, "%s;\n", rest);
}

/*
 * The definition entry of an object in a schema and its comment; in
 * binary-upgrade mode the definition gains the extension-membership line.
 * commentSchema is the schema the comment entry names (none for some kinds).
 */
void
addDefinitionAndComment(ArchiveState *archive, DumpItem *item, const char *tag, const char *owner,
						const char *kindText, const char *label, WQbuffer definition, const char *drop,
						const char *commentSchema)
{
	// The line has to be in the buffer before addTocEntry is given definition->data.
	if (dumpSettings.binaryUpgrade)
		emitExtensionMemberStatement(definition, item, label);
	addTocEntry(archive, item->catalogKey, item->dumpId, tag, schemaOf(item), nullptr, owner, false, kindText,
				SECTION_PRE_DATA, definition->data, drop, nullptr, nullptr, 0, nullptr, nullptr);
	emitComment(archive, label, commentSchema, owner, item->catalogKey, 0, item->dumpId);
}

// The writers below make this test before they send a query, so a data-only dump costs them no
// round trip.
bool
skipped(const DumpItem *item)
{
	return !item->dump || dumpSettings.dataOnly;
}

const char *
functionQuery(int version)
{
	if (version >= 80400)
		return version >= 90200
			? "SELECT proretset, prosrc, probin, vq_catalog.vq_get_function_arguments(oid) AS funcargs, "
			"vq_catalog.vq_get_function_identity_arguments(oid) AS funciargs, "
			"vq_catalog.vq_get_function_result(oid) AS funcresult, proiswindow, provolatile, proisstrict, prosecdef, "
			"proleakproof, proconfig, procost, prorows, (SELECT lanname FROM vq_catalog.vq_language WHERE oid = "
			"prolang) AS lanname FROM vq_catalog.vq_proc WHERE oid = '%u'::vq_catalog.oid"
			: "SELECT proretset, prosrc, probin, vq_catalog.vq_get_function_arguments(oid) AS funcargs, "
			"vq_catalog.vq_get_function_identity_arguments(oid) AS funciargs, "
			"vq_catalog.vq_get_function_result(oid) AS funcresult, proiswindow, provolatile, proisstrict, prosecdef, "
			"false AS proleakproof, proconfig, procost, prorows, (SELECT lanname FROM vq_catalog.vq_language WHERE "
			"oid = prolang) AS lanname FROM vq_catalog.vq_proc WHERE oid = '%u'::vq_catalog.oid";
	if (version >= 80300)
		return "SELECT proretset, prosrc, probin, proallargtypes, proargmodes, proargnames, false AS proiswindow, "
			"provolatile, proisstrict, prosecdef, false AS proleakproof, proconfig, procost, prorows, (SELECT "
			"lanname FROM vq_catalog.vq_language WHERE oid = prolang) AS lanname FROM vq_catalog.vq_proc WHERE oid "
			"= '%u'::vq_catalog.oid";
	// The filler values from here down have an effect: 0 for procost and prorows makes
	// emitFunction leave out COST and ROWS, and a null proconfig yields no SET lines.
	if (version >= 80100)
		return "SELECT proretset, prosrc, probin, proallargtypes, proargmodes, proargnames, false AS proiswindow, "
			"provolatile, proisstrict, prosecdef, false AS proleakproof, null AS proconfig, 0 AS procost, 0 AS "
			"prorows, (SELECT lanname FROM vq_catalog.vq_language WHERE oid = prolang) AS lanname FROM "
			"vq_catalog.vq_proc WHERE oid = '%u'::vq_catalog.oid";
	if (version >= 80000)
		return "SELECT proretset, prosrc, probin, null AS proallargtypes, null AS proargmodes, proargnames, false "
			"AS proiswindow, provolatile, proisstrict, prosecdef, false AS proleakproof, null AS proconfig, 0 AS "
			"procost, 0 AS prorows, (SELECT lanname FROM vq_catalog.vq_language WHERE oid = prolang) AS lanname "
			"FROM vq_catalog.vq_proc WHERE oid = '%u'::vq_catalog.oid";
	if (version >= 70300)
		return "SELECT proretset, prosrc, probin, null AS proallargtypes, null AS proargmodes, null AS proargnames, "
			"false AS proiswindow, provolatile, proisstrict, prosecdef, false AS proleakproof, null AS proconfig, "
			"0 AS procost, 0 AS prorows, (SELECT lanname FROM vq_catalog.vq_language WHERE oid = prolang) AS "
			"lanname FROM vq_catalog.vq_proc WHERE oid = '%u'::vq_catalog.oid";
	// The names lose their vq_catalog prefix below 7.3. A function is either cachable or not on
	// these servers, which maps to 'i' or 'v'; 's' cannot come up.
	if (version >= 70100)
		return "SELECT proretset, prosrc, probin, null AS proallargtypes, null AS proargmodes, null AS proargnames, "
			"false AS proiswindow, CASE WHEN proiscachable THEN 'i' ELSE 'v' END AS provolatile, proisstrict, "
			"false AS prosecdef, false AS proleakproof, null AS proconfig, 0 AS procost, 0 AS prorows, (SELECT "
			"lanname FROM vq_language WHERE oid = prolang) AS lanname FROM vq_proc WHERE oid = '%u'::oid";
	return "SELECT proretset, prosrc, probin, null AS proallargtypes, null AS proargmodes, null AS proargnames, "
		"false AS proiswindow, CASE WHEN proiscachable THEN 'i' ELSE 'v' END AS provolatile, false AS proisstrict, "
		"false AS prosecdef, false AS proleakproof, null AS proconfig, 0 AS procost, 0 AS prorows, (SELECT lanname "
		"FROM vq_language WHERE oid = prolang) AS lanname FROM vq_proc WHERE oid = '%u'::oid";
}

/* The AS part of a function: the object file and symbol, or the body. */
void
appendFunctionBody(ArchiveState *archive, WQbuffer buf, const char *source, const char *binary)
{
	// A function with an object file is written as AS 'file', 'symbol', one without as AS and its
	// body. "-" in a column means not set, and if that holds for both, no AS part is written at
	// all.
	if (binary[0] != '\0' && strcmp(binary, "-") != 0)
	{
		WQbufferAppendStr(buf, "AS ");
		appendLiteral(archive, buf, binary);
		if (strcmp(source, "-") != 0)
		{
			WQbufferAppendStr(buf, ", ");
			// A link symbol is normally a plain literal. Dollar quoting is used if it holds a
			// quote or backslash that would need escaping, unless it is switched off. A body,
			// below, is dollar-quoted whatever it holds.
			if (disableDollarQuoting || (strchr(source, '\'') == nullptr && strchr(source, '\\') == nullptr))
				appendLiteral(archive, buf, source);
			else
				appendDollarQuoted(buf, source, "");
		}
	}
	else if (strcmp(source, "-") != 0)
	{
		WQbufferAppendStr(buf, "AS ");
		if (disableDollarQuoting)
			appendLiteral(archive, buf, source);
		else
			appendDollarQuoted(buf, source, "");
	}
}

/* Splits an array column of an old server; false (and the warning) when it does not parse into count elements. */
bool
splitArgumentArray(WQresult *res, const char *column, int count, char ***items)
{
	*items = nullptr;
	// No array is a valid answer: items stays null, and formatFunctionArgumentsOld takes that as
	// no modes or no names.
	if (fieldIsNull(res, 0, column) || field(res, 0, column)[0] == '\0')
		return true;
	int			n = 0;

	// The count must match, because the arrays are later indexed by argument position. Three
	// arguments with two names give the warning and a null array, and the signature then goes
	// without names.
	if (splitArrayLiteral(field(res, 0, column), items, &n) && n == count)
		return true;
	reportToolMessage(nullptr, "WARNING: could not parse %s array\n", column);
	free(*items);
	*items = nullptr;
	return false;
}

/* " SET name TO value" lines of a function's configuration. */
void
appendFunctionSettings(ArchiveState *archive, WQbuffer buf, WQresult *res)
{
	if (fieldIsNull(res, 0, "proconfig") || field(res, 0, "proconfig")[0] == '\0')
		return;
	char	  **items = nullptr;
	int			count = 0;

	// A text that does not parse costs the function its SET lines, with a warning, but not its
	// definition.
	if (!splitArrayLiteral(field(res, 0, "proconfig"), &items, &count))
	{
		reportToolMessage(nullptr, "WARNING: could not parse proconfig array\n");
		free(items);
		return;
	}
	for (int i = 0; i < count; i++)
	{
		// The split is at the first '=', so a value may contain more of them: "a=b=c" gives the
		// name a and the value b=c. An element without one is passed over.
		char	   *equals = strchr(items[i], '=');

		if (equals == nullptr)
			continue;
		*equals = '\0';
		const char *name = items[i];
		const char *setting = equals + 1;

		WQbufferAppend(buf, "\n    SET %s TO ", formatIdentifier(name));
		/* These two hold lists whose elements quoting would merge into one. */
		if (strcasecmp(name, "DateStyle") == 0 || strcasecmp(name, "search_path") == 0)
			WQbufferAppendStr(buf, setting);
		else
			appendLiteral(archive, buf, setting);
	}
	free(items);
}

/* The operator and support-function lines of an operator class or family. */
void
appendOperatorLine(WQbuffer buf, WQresult *res, int row, const char *ownSchema)
{
	WQbufferAppend(buf, "OPERATOR %s %s", field(res, row, "amopstrategy"), field(res, row, "amopopr"));
	// The queries for servers before 9.1 give a null sort family, which is read as empty here, so
	// the clause is absent. The family's schema is written if it differs from ownSchema.
	const char *sortFamily = field(res, row, "sortfamily");

	if (sortFamily[0] != '\0')
	{
		const char *sortSchema = field(res, row, "sortfamilynsp");

		WQbufferAppendStr(buf, " FOR ORDER BY ");
		if (strcmp(sortSchema, ownSchema) != 0)
			WQbufferAppend(buf, "%s.", formatIdentifier(sortSchema));
		WQbufferAppendStr(buf, formatIdentifier(sortFamily));
	}
	// RECHECK can come up for servers up to 8.3; memberOperatorQuery returns a constant false from
	// 8.4.
	if (fieldIsTrue(res, row, "amopreqcheck"))
		WQbufferAppendStr(buf, " RECHECK");
}

/*
 * The operator lines and then the support-function lines of a class or
 * family, each after " ,\n    " unless it is the first (needComma: a line
 * came before them), and the closing ";\n".  A function line names its
 * operand types always for a family, for a class only when it has them.
 */
void
appendMemberLines(WQbuffer buf, WQresult *operators, WQresult *functions, const char *ownSchema, bool needComma,
				  bool typesAlways)
{
	// needComma carries over from the operators to the functions, so the separators come out right
	// even if one list is empty. After a STORAGE line the very first member gets a comma too.
	for (int i = 0; i < WQntuples(operators); i++)
	{
		if (needComma)
			WQbufferAppendStr(buf, " ,\n    ");
		appendOperatorLine(buf, operators, i, ownSchema);
		needComma = true;
	}
	for (int i = 0; i < WQntuples(functions); i++)
	{
		if (needComma)
			WQbufferAppendStr(buf, " ,\n    ");
		WQbufferAppend(buf, "FUNCTION %s", field(functions, i, "amprocnum"));
		const char *left = field(functions, i, "amproclefttype");
		const char *right = field(functions, i, "amprocrighttype");

		// Before 8.3 the query gives empty types, so a line of a class reads FUNCTION 1 followed
		// by the function; otherwise it reads FUNCTION 1 (left, right) and then the function.
		if (typesAlways || (left[0] != '\0' && right[0] != '\0'))
			WQbufferAppend(buf, " (%s, %s)", left, right);
		WQbufferAppend(buf, " %s", field(functions, i, "amproc"));
		needComma = true;
	}
	WQbufferAppendStr(buf, ";\n");
}

/*
 * The texts of an object of a schema (kind "COLLATION", "CONVERSION",
 * "OPERATOR CLASS", "OPERATOR FAMILY"), named in its drop statement and
 * label as "name", or "name USING method" for a class or family.
 */
struct SchemaObjectTexts
{
	char	   *name;			/* quoted */
	char	   *method;			/* the access method's name, quoted, or null */
	// Names and buffers live from startSchemaObject until finishSchemaObject frees them; a copy of
	// the struct shares the same memory.
	WQbuffer	definition;
	WQbuffer	drop;
	WQbuffer	label;
};

/* The quoted names and the drop statement; the definition is left to the caller. */
SchemaObjectTexts
startSchemaObject(const char *kind, const char *schema, const char *name, const char *method)
{
	// Both names are copied, as formatIdentifier is called again for the schema below; nothing
	// here relies on an earlier result outliving a later call.
	SchemaObjectTexts texts{tool_strdup(formatIdentifier(name)),
							method != nullptr ? tool_strdup(formatIdentifier(method)) : nullptr, WQbufferCreate(),
							WQbufferCreate(), WQbufferCreate()};

	// With a method the text becomes "DROP OPERATOR CLASS s.c USING btree;", without one "DROP
	// COLLATION s.c;".
	WQbufferAppend(texts.drop, "DROP %s %s", kind, formatIdentifier(schema));
	if (texts.method != nullptr)
		WQbufferAppend(texts.drop, ".%s USING %s;\n", texts.name, texts.method);
	else
		WQbufferAppend(texts.drop, ".%s;\n", texts.name);
	return texts;
}

/*
 * The label, the entry with its comment (ownSchema: the schema the entry
 * names, or null), and the texts freed.
 */
void
finishSchemaObject(ArchiveState *archive, OwnedItem *item, const char *kind, SchemaObjectTexts &texts,
				   const char *ownSchema)
{
	// The label leaves out the schema that the drop statement names.
	WQbufferAppend(texts.label, "%s %s", kind, texts.name);
	if (texts.method != nullptr)
		WQbufferAppend(texts.label, " USING %s", texts.method);
	addDefinitionAndComment(archive, &item->head, item->head.name, item->owner, kind, texts.label->data,
							texts.definition, texts.drop->data, ownSchema);
	// The struct must not be used after this, nor a buffer pointer taken from it earlier.
	tool_free(texts.name);
	tool_free(texts.method);
	for (WQbuffer b : {texts.definition, texts.drop, texts.label})
		WQbufferDestroy(b);
}

/* The query of the operators of a class (by dependency on it from 8.3) or of a family, by version. */
const char *
memberOperatorQuery(int version, bool family)
{
	// Members are found through vq_depend. The family query lists those that depend on the family
	// itself and the class query those that depend on the class, so an operator that came with a
	// class is written there and not again under the family.
	if (version >= 90100)
		return family
			? "SELECT amopstrategy, false AS amopreqcheck, amopopr::vq_catalog.regoperator AS amopopr, opfname AS "
			"sortfamily, nspname AS sortfamilynsp FROM vq_catalog.vq_amop ao JOIN vq_catalog.vq_depend ON (classid "
			"= 'vq_catalog.vq_amop'::vq_catalog.regclass AND objid = ao.oid) LEFT JOIN vq_catalog.vq_opfamily f ON "
			"f.oid = amopsortfamily LEFT JOIN vq_catalog.vq_namespace n ON n.oid = f.opfnamespace WHERE refclassid "
			"= 'vq_catalog.vq_opfamily'::vq_catalog.regclass AND refobjid = '%u'::vq_catalog.oid ORDER BY "
			"amopstrategy"
			: "SELECT amopstrategy, false AS amopreqcheck, amopopr::vq_catalog.regoperator AS amopopr, opfname AS "
			"sortfamily, nspname AS sortfamilynsp FROM vq_catalog.vq_amop ao JOIN vq_catalog.vq_depend ON (classid "
			"= 'vq_catalog.vq_amop'::vq_catalog.regclass AND objid = ao.oid) LEFT JOIN vq_catalog.vq_opfamily f ON "
			"f.oid = amopsortfamily LEFT JOIN vq_catalog.vq_namespace n ON n.oid = f.opfnamespace WHERE refclassid "
			"= 'vq_catalog.vq_opclass'::vq_catalog.regclass AND refobjid = '%u'::vq_catalog.oid ORDER BY "
			"amopstrategy";
	// Sort families are read from 9.1 on; the nulls keep the two columns in place for
	// appendOperatorLine.
	if (version >= 80400)
		return family
			? "SELECT amopstrategy, false AS amopreqcheck, amopopr::vq_catalog.regoperator AS amopopr, NULL AS "
			"sortfamily, NULL AS sortfamilynsp FROM vq_catalog.vq_amop ao, vq_catalog.vq_depend WHERE refclassid = "
			"'vq_catalog.vq_opfamily'::vq_catalog.regclass AND refobjid = '%u'::vq_catalog.oid AND classid = "
			"'vq_catalog.vq_amop'::vq_catalog.regclass AND objid = ao.oid ORDER BY amopstrategy"
			: "SELECT amopstrategy, false AS amopreqcheck, amopopr::vq_catalog.regoperator AS amopopr, NULL AS "
			"sortfamily, NULL AS sortfamilynsp FROM vq_catalog.vq_amop ao, vq_catalog.vq_depend WHERE refclassid = "
			"'vq_catalog.vq_opclass'::vq_catalog.regclass AND refobjid = '%u'::vq_catalog.oid AND classid = "
			"'vq_catalog.vq_amop'::vq_catalog.regclass AND objid = ao.oid ORDER BY amopstrategy";
	// 8.3 is the one version here with both families and the recheck flag, so amopreqcheck is a
	// real column in this pair.
	if (version >= 80300)
		return family
			? "SELECT amopstrategy, amopreqcheck, amopopr::vq_catalog.regoperator AS amopopr, NULL AS sortfamily, "
			"NULL AS sortfamilynsp FROM vq_catalog.vq_amop ao, vq_catalog.vq_depend WHERE refclassid = "
			"'vq_catalog.vq_opfamily'::vq_catalog.regclass AND refobjid = '%u'::vq_catalog.oid AND classid = "
			"'vq_catalog.vq_amop'::vq_catalog.regclass AND objid = ao.oid ORDER BY amopstrategy"
			: "SELECT amopstrategy, amopreqcheck, amopopr::vq_catalog.regoperator AS amopopr, NULL AS sortfamily, "
			"NULL AS sortfamilynsp FROM vq_catalog.vq_amop ao, vq_catalog.vq_depend WHERE refclassid = "
			"'vq_catalog.vq_opclass'::vq_catalog.regclass AND refobjid = '%u'::vq_catalog.oid AND classid = "
			"'vq_catalog.vq_amop'::vq_catalog.regclass AND objid = ao.oid ORDER BY amopstrategy";
	// Here a member points at its class directly. The family argument is ignored, which works
	// because emitOperatorFamily returns early for servers below 8.3.
	return "SELECT amopstrategy, amopreqcheck, amopopr::vq_catalog.regoperator AS amopopr, NULL AS sortfamily, NULL "
		"AS sortfamilynsp FROM vq_catalog.vq_amop WHERE amopclaid = '%u'::vq_catalog.oid ORDER BY amopstrategy";
}

// Divides the members by dependency as memberOperatorQuery does. The empty operand types of the
// older query make appendMemberLines leave the type list out for a class.
const char *
memberFunctionQuery(int version, bool family)
{
	if (version >= 80300)
		return family
			? "SELECT amprocnum, amproc::vq_catalog.regprocedure AS amproc, amproclefttype::vq_catalog.regtype AS "
			"amproclefttype, amprocrighttype::vq_catalog.regtype AS amprocrighttype FROM vq_catalog.vq_amproc ap, "
			"vq_catalog.vq_depend WHERE refclassid = 'vq_catalog.vq_opfamily'::vq_catalog.regclass AND refobjid = "
			"'%u'::vq_catalog.oid AND classid = 'vq_catalog.vq_amproc'::vq_catalog.regclass AND objid = ap.oid "
			"ORDER BY amprocnum"
			: "SELECT amprocnum, amproc::vq_catalog.regprocedure AS amproc, amproclefttype::vq_catalog.regtype AS "
			"amproclefttype, amprocrighttype::vq_catalog.regtype AS amprocrighttype FROM vq_catalog.vq_amproc ap, "
			"vq_catalog.vq_depend WHERE refclassid = 'vq_catalog.vq_opclass'::vq_catalog.regclass AND refobjid = "
			"'%u'::vq_catalog.oid AND classid = 'vq_catalog.vq_amproc'::vq_catalog.regclass AND objid = ap.oid "
			"ORDER BY amprocnum";
	return "SELECT amprocnum, amproc::vq_catalog.regprocedure AS amproc, '' AS amproclefttype, '' AS "
		"amprocrighttype FROM vq_catalog.vq_amproc WHERE amopclaid = '%u'::vq_catalog.oid ORDER BY amprocnum";
}

/* ",\n    LABEL = reference" when the reference names something. */
void
appendReference(WQbuffer buf, const char *clause, char *reference)
{
	// A null reference drops the whole clause. Otherwise the string is taken over and freed here,
	// so callers pass the result of a lookup straight in and must not use it again.
	if (reference == nullptr)
		return;
	WQbufferAppend(buf, ",\n    %s = %s", clause, reference);
	tool_free(reference);
}

/* "schema." before a function's name when its schema differs from the one given. */
void
appendFunctionName(WQbuffer buf, const FunctionItem *function, const SchemaItem *ownSchema)
{
	if (function->head.schema != ownSchema && function->head.schema != nullptr)
		WQbufferAppend(buf, "%s.", formatIdentifier(function->head.schema->head.name));
	WQbufferAppendStr(buf, formatIdentifier(function->head.name));
}

/* A function the dump writes, or none. */
FunctionItem *
dumpedFunction(Oid oid)
{
	// An unknown OID and a function left out of the dump give the same null, so emitLanguage does
	// not name a function that the dump itself does not create.
	FunctionItem *function = functionItemByOid(oid);

	return function != nullptr && function->head.dump ? function : nullptr;
}

}								/* namespace */

void
emitFunction(ArchiveState *archive, FunctionItem *function)
{
	if (skipped(&function->head))
		return;
	const char *schema = schemaOf(&function->head);

	// Runs before the queries, because the server qualifies the type names it prints according to
	// the schemas in effect.
	setSourceSchema(archive, schema);
	WQresult   *res = singleRowForOid(archive, functionQuery(archive->serverVersion), function->head.catalogKey.oid);
	char	   *signature;
	char	   *identity;

	// Here both texts come from the server: funcargs for CREATE, and funciargs, the arguments that
	// identify the function, for DROP, the label and the privileges.
	if (archive->serverVersion >= 80400)
	{
		signature = formatFunctionSignature(function, field(res, 0, "funcargs"));
		identity = formatFunctionSignature(function, field(res, 0, "funciargs"));
	}
	else
	{
		// count starts at the input arguments. proallargtypes also lists outputs, so with one
		// input and two outputs count becomes 3, and modes and names are then checked against 3.
		// If the types do not parse, count stays 1 and a mode array of three elements is rejected
		// too, which leaves a signature of inputs alone.
		int			count = function->argumentCount;
		char	  **allTypes = nullptr;
		char	  **modes = nullptr;
		char	  **names = nullptr;

		if (!fieldIsNull(res, 0, "proallargtypes") && field(res, 0, "proallargtypes")[0] != '\0')
		{
			int			n = 0;

			// Fewer types than input arguments cannot be right, so that is handled like a parse
			// failure.
			if (splitArrayLiteral(field(res, 0, "proallargtypes"), &allTypes, &n) && n >= count)
				count = n;
			else
			{
				reportToolMessage(nullptr, "WARNING: could not parse proallargtypes array\n");
				free(allTypes);
				allTypes = nullptr;
			}
		}
		splitArgumentArray(res, "proargmodes", count, &modes);
		splitArgumentArray(res, "proargnames", count, &names);
		signature = formatFunctionArgumentsOld(archive, function, count, allTypes, modes, names);
		identity = formatFunctionArgumentsOld(archive, function, count, allTypes, modes, names);
		free(allTypes);
		free(modes);
		free(names);
	}
	// The tag is unquoted and lists argument types alone, without names or modes; it names the
	// entry, where identity is the form used in statements.
	char	   *tag = formatFunctionSignature(archive, function, false);
	WQbuffer	definition = WQbufferCreate();
	WQbuffer	drop = WQbufferCreate();
	WQbuffer	label = WQbufferCreate();
	const char *language = field(res, 0, "lanname");

	appendSchemaDrop(drop, "FUNCTION", &function->head, identity);
	WQbufferAppend(definition, "CREATE FUNCTION %s ", signature);
	if (archive->serverVersion >= 80400)
		WQbufferAppend(definition, "RETURNS %s", field(res, 0, "funcresult"));
	else
	{
		char	   *result = typeNameForOid(archive, function->returnType, zeroTypeIsOpaque);

		// SETOF is added in this branch alone, since the result text printed by servers from 8.4
		// already includes it.
		WQbufferAppend(definition, "RETURNS %s%s", fieldIsTrue(res, 0, "proretset") ? "SETOF " : "", result);
		tool_free(result);
	}
	WQbufferAppend(definition, "\n    LANGUAGE %s", formatIdentifier(language));
	if (fieldIsTrue(res, 0, "proiswindow"))
		WQbufferAppendStr(definition, " WINDOW");
	switch (field(res, 0, "provolatile")[0])
	{
		case 'i':
			WQbufferAppendStr(definition, " IMMUTABLE");
			break;
		case 's':
			WQbufferAppendStr(definition, " STABLE");
			break;
		// Volatile is the default and needs no word.
		case 'v':
			break;
		default:
			reportToolFailure(nullptr, "unrecognized provolatile value for function \"%s\"\n",
							  function->head.name);
	}
	if (fieldIsTrue(res, 0, "proisstrict"))
		WQbufferAppendStr(definition, " STRICT");
	if (fieldIsTrue(res, 0, "prosecdef"))
		WQbufferAppendStr(definition, " SECURITY DEFINER");
	if (fieldIsTrue(res, 0, "proleakproof"))
		WQbufferAppendStr(definition, " LEAKPROOF");
	/* The default cost is 1 for functions in C and internal ones, 100 for all others. */
	const char *cost = field(res, 0, "procost");
	bool		cheap = strcmp(language, "internal") == 0 || strcmp(language, "c") == 0;

	// A C function with cost 1 writes nothing, an SQL function with cost 1 writes COST 1, and the
	// filler 0 from servers before 8.3 writes nothing for either.
	if (strcmp(cost, "0") != 0 && strcmp(cost, cheap ? "1" : "100") != 0)
		WQbufferAppend(definition, " COST %s", cost);
	const char *rows = field(res, 0, "prorows");

	// ROWS applies to functions that return a set; 1000 is the default and 0 the filler.
	if (fieldIsTrue(res, 0, "proretset") && strcmp(rows, "0") != 0 && strcmp(rows, "1000") != 0)
		WQbufferAppend(definition, " ROWS %s", rows);
	appendFunctionSettings(archive, definition, res);
	WQbufferAppendStr(definition, "\n    ");
	appendFunctionBody(archive, definition, field(res, 0, "prosrc"), field(res, 0, "probin"));
	WQbufferAppendStr(definition, ";\n");
	WQbufferAppend(label, "FUNCTION %s", identity);
	addDefinitionAndComment(archive, &function->head, tag, function->owner, "FUNCTION", label->data, definition,
							drop->data, schema);
	emitSecurityLabels(archive, label->data, schema, function->owner, function->head.catalogKey, 0,
					   function->head.dumpId);
	emitPrivileges(archive, function->head.dumpId, "FUNCTION", identity, nullptr, tag, schema, function->owner,
				   function->acl);
	// language, cost and rows point into res, so it is cleared only after the last of them is
	// used.
	WQclear(res);
	for (char *s : {signature, identity, tag})
		tool_free(s);
	for (WQbuffer b : {definition, drop, label})
		WQbufferDestroy(b);
}

void
emitAggregate(ArchiveState *archive, FunctionItem *aggregate)
{
	if (skipped(&aggregate->head))
		return;
	const char *schema = schemaOf(&aggregate->head);
	int			v = archive->serverVersion;

	setSourceSchema(archive, schema);
	// The query for servers before 7.1 meets aggregates with two transition functions and two
	// states. convertok is true there if the second set is unused, because the statement written
	// below has room for one SFUNC and one STYPE; the other queries return a constant true.
	const char *query =
		v >= 80100 ? "SELECT aggtransfn, aggfinalfn, aggtranstype::vq_catalog.regtype AS aggtranstype, "
		"aggsortop::vq_catalog.regoperator AS aggsortop, agginitval, 't'::boolean AS convertok FROM "
		"vq_catalog.vq_aggregate a, vq_catalog.vq_proc p WHERE a.aggfnoid = p.oid AND p.oid = '%u'::vq_catalog.oid"
		: v >= 70300 ? "SELECT aggtransfn, aggfinalfn, aggtranstype::vq_catalog.regtype AS aggtranstype, 0 AS "
		"aggsortop, agginitval, 't'::boolean AS convertok FROM vq_catalog.vq_aggregate a, vq_catalog.vq_proc p "
		"WHERE a.aggfnoid = p.oid AND p.oid = '%u'::vq_catalog.oid"
		: v >= 70100 ? "SELECT aggtransfn, aggfinalfn, format_type(aggtranstype, NULL) AS aggtranstype, 0 AS "
		"aggsortop, agginitval, 't'::boolean AS convertok FROM vq_aggregate WHERE oid = '%u'::oid"
		: "SELECT aggtransfn1 AS aggtransfn, aggfinalfn, (SELECT typname FROM vq_type WHERE oid = aggtranstype1) "
		"AS aggtranstype, 0 AS aggsortop, agginitval1 AS agginitval, (aggtransfn2 = 0 AND aggtranstype2 = 0 AND "
		"agginitval2 IS NULL) AS convertok FROM vq_aggregate WHERE oid = '%u'::oid";
	WQresult   *res = singleRowForOid(archive, query, aggregate->head.catalogKey.oid);
	char	   *signature = formatAggregateSignature(archive, aggregate, true);
	char	   *tag = formatAggregateSignature(archive, aggregate, false);

	// Returns before the buffers are created, so just the result and the two names have to be
	// released.
	if (!fieldIsTrue(res, 0, "convertok"))
	{
		reportToolMessage(nullptr,
						  "WARNING: aggregate function %s could not be dumped correctly for this database version; "
						  "ignored\n", signature);
		WQclear(res);
		tool_free(signature);
		tool_free(tag);
		return;
	}
	WQbuffer	details = WQbufferCreate();
	WQbuffer	definition = WQbufferCreate();
	WQbuffer	drop = WQbufferCreate();
	WQbuffer	label = WQbufferCreate();
	// Which names still need quoting depends on the version. From 7.3 both are taken as the server
	// prints them; on 7.1 and 7.2 the type comes finished from format_type but the function name
	// does not; before 7.1 both are bare names and are quoted here.
	const char *transition = field(res, 0, "aggtransfn");
	const char *stateType = field(res, 0, "aggtranstype");

	if (v >= 70300)
		WQbufferAppend(details, "    SFUNC = %s,\n    STYPE = %s", transition, stateType);
	else if (v >= 70100)
		WQbufferAppend(details, "    SFUNC = %s,\n    STYPE = %s", formatIdentifier(transition), stateType);
	else
	{
		WQbufferAppend(details, "    SFUNC = %s,\n", formatIdentifier(transition));
		WQbufferAppend(details, "    STYPE = %s", formatIdentifier(stateType));
	}
	if (!fieldIsNull(res, 0, "agginitval"))
	{
		WQbufferAppendStr(details, ",\n    INITCOND = ");
		appendLiteral(archive, details, field(res, 0, "agginitval"));
	}
	// "-" is how the server prints a function reference that is not set.
	if (strcmp(field(res, 0, "aggfinalfn"), "-") != 0)
		WQbufferAppend(details, ",\n    FINALFUNC = %s", field(res, 0, "aggfinalfn"));
	appendReference(details, "SORTOP", operatorReferenceName(archive, field(res, 0, "aggsortop")));
	appendSchemaDrop(drop, "AGGREGATE", &aggregate->head, signature);
	WQbufferAppend(definition, "CREATE AGGREGATE %s (\n%s\n);\n", signature, details->data);
	WQbufferAppend(label, "AGGREGATE %s", signature);
	addDefinitionAndComment(archive, &aggregate->head, tag, aggregate->owner, "AGGREGATE", label->data, definition,
							drop->data, schema);
	emitSecurityLabels(archive, label->data, schema, aggregate->owner, aggregate->head.catalogKey, 0,
					   aggregate->head.dumpId);
	/* Privileges on aggregates are granted in function syntax. */
	char	   *functionName = formatFunctionSignature(archive, aggregate, true);
	char	   *functionTag = formatFunctionSignature(archive, aggregate, false);

	emitPrivileges(archive, aggregate->head.dumpId, "FUNCTION", functionName, nullptr, functionTag, schema,
				   aggregate->owner, aggregate->acl);
	WQclear(res);
	for (char *s : {signature, tag, functionName, functionTag})
		tool_free(s);
	for (WQbuffer b : {details, definition, drop, label})
		WQbufferDestroy(b);
}

void
emitOperator(ArchiveState *archive, OperatorItem *op)
{
	/* An operator without a function is left over from an incomplete definition. */
	if (skipped(&op->head) || op->function == 0)
		return;
	const char *schema = schemaOf(&op->head);
	int			v = archive->serverVersion;

	setSourceSchema(archive, schema);
	// The three older queries derive oprcanmerge from oprlsortop: an operator with a left sort
	// operator counts as mergeable. A missing operand comes back as "-", but the loop below goes
	// by oprkind and does not test for that.
	const char *query =
		v >= 80300 ? "SELECT oprkind, oprcode::vq_catalog.regprocedure AS oprcode, oprleft::vq_catalog.regtype AS "
		"oprleft, oprright::vq_catalog.regtype AS oprright, oprcom::vq_catalog.regoperator AS oprcom, "
		"oprnegate::vq_catalog.regoperator AS oprnegate, oprrest::vq_catalog.regprocedure AS oprrest, "
		"oprjoin::vq_catalog.regprocedure AS oprjoin, oprcanmerge, oprcanhash FROM vq_catalog.vq_operator WHERE "
		"oid = '%u'::vq_catalog.oid"
		: v >= 70300 ? "SELECT oprkind, oprcode::vq_catalog.regprocedure AS oprcode, oprleft::vq_catalog.regtype "
		"AS oprleft, oprright::vq_catalog.regtype AS oprright, oprcom::vq_catalog.regoperator AS oprcom, "
		"oprnegate::vq_catalog.regoperator AS oprnegate, oprrest::vq_catalog.regprocedure AS oprrest, "
		"oprjoin::vq_catalog.regprocedure AS oprjoin, (oprlsortop != 0) AS oprcanmerge, oprcanhash FROM "
		"vq_catalog.vq_operator WHERE oid = '%u'::vq_catalog.oid"
		: v >= 70100 ? "SELECT oprkind, oprcode, CASE WHEN oprleft = 0 THEN '-' ELSE format_type(oprleft, NULL) "
		"END AS oprleft, CASE WHEN oprright = 0 THEN '-' ELSE format_type(oprright, NULL) END AS oprright, "
		"oprcom, oprnegate, oprrest, oprjoin, (oprlsortop != 0) AS oprcanmerge, oprcanhash FROM vq_operator WHERE "
		"oid = '%u'::oid"
		: "SELECT oprkind, oprcode, CASE WHEN oprleft = 0 THEN '-'::name ELSE (SELECT typname FROM vq_type WHERE "
		"oid = oprleft) END AS oprleft, CASE WHEN oprright = 0 THEN '-'::name ELSE (SELECT typname FROM vq_type "
		"WHERE oid = oprright) END AS oprright, oprcom, oprnegate, oprrest, oprjoin, (oprlsortop != 0) AS "
		"oprcanmerge, oprcanhash FROM vq_operator WHERE oid = '%u'::oid";
	WQresult   *res = singleRowForOid(archive, query, op->head.catalogKey.oid);
	WQbuffer	details = WQbufferCreate();
	WQbuffer	identity = WQbufferCreate();
	WQbuffer	definition = WQbufferCreate();
	WQbuffer	drop = WQbufferCreate();
	WQbuffer	label = WQbufferCreate();
	char		kind = field(res, 0, "oprkind")[0];
	char	   *procedure = functionReferenceName(archive, field(res, 0, "oprcode"));

	WQbufferAppend(details, "    PROCEDURE = %s", procedure != nullptr ? procedure : "-");
	tool_free(procedure);
	// The operator name is written as it is, since a symbol such as + is not an identifier to be
	// quoted.
	WQbufferAppend(identity, "%s (", op->head.name);
	for (int side = 0; side < 2; side++)
	{
		// 'b' has both operands, 'l' the right one alone and 'r' the left one alone. For a prefix
		// minus on integers, kind 'l', identity becomes "- (NONE, integer)" and details get a
		// RIGHTARG but no LEFTARG.
		bool		present = side == 0 ? (kind == 'r' || kind == 'b') : (kind == 'l' || kind == 'b');
		const char *typeName = field(res, 0, side == 0 ? "oprleft" : "oprright");

		if (side == 1)
			WQbufferAppendStr(identity, ", ");
		if (!present)
		{
			WQbufferAppendStr(identity, "NONE");
			continue;
		}
		// Servers before 7.1 return the bare typname; the queries for later ones return names that
		// are already quoted.
		if (v < 70100)
			typeName = formatIdentifier(typeName);
		WQbufferAppend(details, ",\n    %s = %s", side == 0 ? "LEFTARG" : "RIGHTARG", typeName);
		WQbufferAppendStr(identity, typeName);
	}
	WQbufferAppendChar(identity, ')');
	appendReference(details, "COMMUTATOR", operatorReferenceName(archive, field(res, 0, "oprcom")));
	appendReference(details, "NEGATOR", operatorReferenceName(archive, field(res, 0, "oprnegate")));
	if (fieldIsTrue(res, 0, "oprcanmerge"))
		WQbufferAppendStr(details, ",\n    MERGES");
	if (fieldIsTrue(res, 0, "oprcanhash"))
		WQbufferAppendStr(details, ",\n    HASHES");
	appendReference(details, "RESTRICT", functionReferenceName(archive, field(res, 0, "oprrest")));
	appendReference(details, "JOIN", functionReferenceName(archive, field(res, 0, "oprjoin")));
	// DROP needs the operand types, as one operator name can serve several pairs of types; CREATE
	// takes them from LEFTARG and RIGHTARG.
	appendSchemaDrop(drop, "OPERATOR", &op->head, identity->data);
	WQbufferAppend(definition, "CREATE OPERATOR %s (\n%s\n);\n", op->head.name, details->data);
	WQbufferAppend(label, "OPERATOR %s", identity->data);
	addDefinitionAndComment(archive, &op->head, op->head.name, op->owner, "OPERATOR", label->data, definition,
							drop->data, schema);
	WQclear(res);
	for (WQbuffer b : {details, identity, definition, drop, label})
		WQbufferDestroy(b);
}

void
emitOperatorClass(ArchiveState *archive, OwnedItem *opclass)
{
	int			v = archive->serverVersion;

	// Classes of servers before 7.3 are passed over without a message.
	if (skipped(&opclass->head) || v < 70300)
		return;
	const char *schema = schemaOf(&opclass->head);

	setSourceSchema(archive, schema);
	const char *query =
		v >= 80300 ? "SELECT opcintype::vq_catalog.regtype AS opcintype, opckeytype::vq_catalog.regtype AS "
		"opckeytype, opcdefault, opcfamily, opfname AS opcfamilyname, nspname AS opcfamilynsp, (SELECT amname FROM "
		"vq_catalog.vq_am WHERE oid = opcmethod) AS amname FROM vq_catalog.vq_opclass c LEFT JOIN "
		"vq_catalog.vq_opfamily f ON f.oid = opcfamily LEFT JOIN vq_catalog.vq_namespace n ON n.oid = "
		"opfnamespace WHERE c.oid = '%u'::vq_catalog.oid"
		: "SELECT opcintype::vq_catalog.regtype AS opcintype, opckeytype::vq_catalog.regtype AS opckeytype, "
		"opcdefault, NULL AS opcfamily, NULL AS opcfamilyname, NULL AS opcfamilynsp, (SELECT amname FROM "
		"vq_catalog.vq_am WHERE oid = opcamid) AS amname FROM vq_catalog.vq_opclass WHERE oid = "
		"'%u'::vq_catalog.oid";
	WQresult   *res = singleRowForOid(archive, query, opclass->head.catalogKey.oid);
	SchemaObjectTexts texts = startSchemaObject("OPERATOR CLASS", schema, opclass->head.name,
												field(res, 0, "amname"));
	// This is the same buffer as in texts, not a copy: finishSchemaObject writes it out and
	// destroys it.
	WQbuffer	definition = texts.definition;

	WQbufferAppend(definition, "CREATE OPERATOR CLASS %s\n    ", texts.name);
	if (fieldIsTrue(res, 0, "opcdefault"))
		WQbufferAppendStr(definition, "DEFAULT ");
	WQbufferAppend(definition, "FOR TYPE %s USING %s", field(res, 0, "opcintype"), texts.method);
	const char *familyName = field(res, 0, "opcfamilyname");
	const char *familySchema = field(res, 0, "opcfamilynsp");

	// The family is left out if it has the name and schema of the class. Class s.c in family s.c
	// writes nothing, in family s.f it writes FAMILY f, and in family t.c it writes FAMILY t.c.
	// Before 8.3 the query gives nulls, read as empty here.
	if (familyName[0] != '\0' && (strcmp(familyName, opclass->head.name) != 0 || strcmp(familySchema, schema) != 0))
	{
		WQbufferAppendStr(definition, " FAMILY ");
		if (strcmp(familySchema, schema) != 0)
			WQbufferAppend(definition, "%s.", formatIdentifier(familySchema));
		WQbufferAppendStr(definition, formatIdentifier(familyName));
	}
	WQbufferAppendStr(definition, " AS\n    ");
	bool		needComma = false;

	// "-" means that no separate storage type is set. Otherwise STORAGE is the first item of the
	// list, and the members after it need a comma.
	if (strcmp(field(res, 0, "opckeytype"), "-") != 0)
	{
		WQbufferAppend(definition, "STORAGE %s", field(res, 0, "opckeytype"));
		needComma = true;
	}
	WQresult   *operators = rowsForOid(archive, memberOperatorQuery(v, false), opclass->head.catalogKey.oid);
	WQresult   *functions = rowsForOid(archive, memberFunctionQuery(v, false), opclass->head.catalogKey.oid);

	appendMemberLines(definition, operators, functions, schema, needComma, false);
	// The null schema affects the comment entry alone; the definition entry takes its schema from
	// the item.
	finishSchemaObject(archive, opclass, "OPERATOR CLASS", texts, nullptr);
	WQclear(res);
	WQclear(operators);
	WQclear(functions);
}

void
emitOperatorFamily(ArchiveState *archive, OwnedItem *opfamily)
{
	int			v = archive->serverVersion;

	// Families are read from 8.3 on. Returning here also keeps the member queries off their oldest
	// form, which selects by class.
	if (skipped(&opfamily->head) || v < 80300)
		return;
	const char *schema = schemaOf(&opfamily->head);
	Oid			oid = opfamily->head.catalogKey.oid;

	setSourceSchema(archive, schema);
	// The members are read first, because an empty family may turn out not to need a statement.
	WQresult   *operators = rowsForOid(archive, memberOperatorQuery(v, true), oid);
	WQresult   *functions = rowsForOid(archive, memberFunctionQuery(v, true), oid);

	if (WQntuples(operators) == 0 && WQntuples(functions) == 0)
	{
		/* A family made only for its class of the same name, schema and owner comes with that class. */
		WQresult   *others = rowsForOid(
			archive,
			"SELECT 1 FROM vq_catalog.vq_opclass c, vq_catalog.vq_opfamily f, vq_catalog.vq_depend WHERE f.oid = "
			"'%u'::vq_catalog.oid AND refclassid = 'vq_catalog.vq_opfamily'::vq_catalog.regclass AND refobjid = "
			"f.oid AND classid = 'vq_catalog.vq_opclass'::vq_catalog.regclass AND objid = c.oid AND (opcname != "
			"opfname OR opcnamespace != opfnamespace OR opcowner != opfowner) LIMIT 1",
			oid);
		// One class that differs from the family in name, schema or owner is enough to dump the
		// family, as creating that class would not bring an equal family into being; hence the
		// LIMIT 1.
		bool		alone = WQntuples(others) == 0;

		WQclear(others);
		if (alone)
		{
			WQclear(operators);
			WQclear(functions);
			return;
		}
	}
	WQresult   *res = singleRowForOid(archive,
									  "SELECT (SELECT amname FROM vq_catalog.vq_am WHERE oid = opfmethod) AS amname "
									  "FROM vq_catalog.vq_opfamily WHERE oid = '%u'::vq_catalog.oid",
									  oid);
	SchemaObjectTexts texts = startSchemaObject("OPERATOR FAMILY", schema, opfamily->head.name,
												field(res, 0, "amname"));

	// CREATE makes an empty family; members tied to the family itself follow in an ALTER within
	// the same definition. That statement is left out without members, since ADD needs at least
	// one.
	WQbufferAppend(texts.definition, "CREATE OPERATOR FAMILY %s USING %s;\n", texts.name, texts.method);
	if (WQntuples(operators) > 0 || WQntuples(functions) > 0)
	{
		WQbufferAppend(texts.definition, "ALTER OPERATOR FAMILY %s USING %s ADD\n    ", texts.name, texts.method);
		// The last argument makes the operand types appear on each function line, since a family
		// has no input type of its own to stand in for them.
		appendMemberLines(texts.definition, operators, functions, schema, false, true);
	}
	finishSchemaObject(archive, opfamily, "OPERATOR FAMILY", texts, nullptr);
	WQclear(res);
	WQclear(operators);
	WQclear(functions);
}

void
emitCollation(ArchiveState *archive, OwnedItem *collation)
{
	if (skipped(&collation->head))
		return;
	const char *schema = schemaOf(&collation->head);

	setSourceSchema(archive, schema);
	WQresult   *res = singleRowForOid(archive,
									  "SELECT collcollate, collctype FROM vq_catalog.vq_collation c WHERE c.oid = "
									  "'%u'::vq_catalog.oid",
									  collation->head.catalogKey.oid);
	SchemaObjectTexts texts = startSchemaObject("COLLATION", schema, collation->head.name, nullptr);
	WQbuffer	definition = texts.definition;

	WQbufferAppend(definition, "CREATE COLLATION %s (lc_collate = ", texts.name);
	// Locale names are string values and not identifiers, so they go through appendLiteral.
	appendLiteral(archive, definition, field(res, 0, "collcollate"));
	WQbufferAppendStr(definition, ", lc_ctype = ");
	appendLiteral(archive, definition, field(res, 0, "collctype"));
	WQbufferAppendStr(definition, ");\n");
	finishSchemaObject(archive, collation, "COLLATION", texts, schema);
	WQclear(res);
}

void
emitConversion(ArchiveState *archive, OwnedItem *conversion)
{
	if (skipped(&conversion->head))
		return;
	const char *schema = schemaOf(&conversion->head);

	setSourceSchema(archive, schema);
	WQresult   *res = singleRowForOid(archive,
									  "SELECT vq_catalog.vq_encoding_to_char(conforencoding) AS conforencoding, "
									  "vq_catalog.vq_encoding_to_char(contoencoding) AS contoencoding, conproc, "
									  "condefault FROM vq_catalog.vq_conversion c WHERE c.oid = "
									  "'%u'::vq_catalog.oid",
									  conversion->head.catalogKey.oid);
	SchemaObjectTexts texts = startSchemaObject("CONVERSION", schema, conversion->head.name, nullptr);
	WQbuffer	definition = texts.definition;

	WQbufferAppend(definition, "CREATE %sCONVERSION %s FOR ", fieldIsTrue(res, 0, "condefault") ? "DEFAULT " : "",
				   texts.name);
	appendLiteral(archive, definition, field(res, 0, "conforencoding"));
	WQbufferAppendStr(definition, " TO ");
	appendLiteral(archive, definition, field(res, 0, "contoencoding"));
	// conproc is a function reference and is written just as the server prints it.
	WQbufferAppend(definition, " FROM %s;\n", field(res, 0, "conproc"));
	finishSchemaObject(archive, conversion, "CONVERSION", texts, schema);
	WQclear(res);
}

void
emitLanguage(ArchiveState *archive, LanguageItem *language)
{
	if (skipped(&language->head))
		return;
	FunctionItem *handler = dumpedFunction(language->handler);
	// A zero OID means that the language has no such function, which differs from a function that
	// is not dumped; the test below keeps the two cases apart.
	FunctionItem *inlineHandler = language->inlineHandler != 0 ? dumpedFunction(language->inlineHandler) : nullptr;
	FunctionItem *validator = language->validator != 0 ? dumpedFunction(language->validator) : nullptr;
	/* Without all its functions in the dump the language is taken from the server's template. */
	bool		withParameters = handler != nullptr && (language->inlineHandler == 0 || inlineHandler != nullptr) &&
		(language->validator == 0 || validator != nullptr);
	char	   *name = tool_strdup(formatIdentifier(language->head.name));
	WQbuffer	definition = WQbufferCreate();
	WQbuffer	drop = WQbufferCreate();
	WQbuffer	label = WQbufferCreate();

	WQbufferAppend(drop, "DROP PROCEDURAL LANGUAGE %s;\n", name);
	// With handler and validator in the dump but an existing inline function left out,
	// withParameters is false and the short form is written, not a long one that lacks INLINE.
	if (withParameters)
	{
		WQbufferAppend(definition, "CREATE %sPROCEDURAL LANGUAGE %s", language->trusted ? "TRUSTED " : "", name);
		// HANDLER is written without a schema, because the entry below is filed under the
		// handler's schema; the other two functions are qualified if theirs is a different one.
		WQbufferAppend(definition, " HANDLER %s", formatIdentifier(handler->head.name));
		if (inlineHandler != nullptr)
		{
			WQbufferAppendStr(definition, " INLINE ");
			appendFunctionName(definition, inlineHandler, handler->head.schema);
		}
		if (validator != nullptr)
		{
			WQbufferAppendStr(definition, " VALIDATOR ");
			appendFunctionName(definition, validator, handler->head.schema);
		}
	}
	else
		WQbufferAppend(definition, "CREATE OR REPLACE PROCEDURAL LANGUAGE %s", name);
	WQbufferAppendStr(definition, ";\n");
	WQbufferAppend(label, "LANGUAGE %s", name);
	if (dumpSettings.binaryUpgrade)
		emitExtensionMemberStatement(definition, &language->head, label->data);
	const char *owner = language->owner != nullptr ? language->owner : "";

	// With parameters the entry borrows the schema of the handler, which the bare HANDLER name
	// depends on. The short form names no function, so it gets no schema.
	addTocEntry(archive, language->head.catalogKey, language->head.dumpId, language->head.name,
				withParameters ? schemaOf(&handler->head) : nullptr, nullptr, owner, false, "PROCEDURAL LANGUAGE",
				SECTION_PRE_DATA, definition->data, drop->data, nullptr, nullptr, 0, nullptr, nullptr);
	emitComment(archive, label->data, nullptr, "", language->head.catalogKey, 0, language->head.dumpId);
	emitSecurityLabels(archive, label->data, nullptr, "", language->head.catalogKey, 0, language->head.dumpId);
	// An untrusted language gets no privileges entry.
	if (language->trusted)
		emitPrivileges(archive, language->head.dumpId, "LANGUAGE", name, nullptr, language->head.name, nullptr,
					   owner, language->acl);
	tool_free(name);
	for (WQbuffer b : {definition, drop, label})
		WQbufferDestroy(b);
}

void
emitCast(ArchiveState *archive, CastItem *cast)
{
	if (skipped(&cast->head))
		return;
	// functionItemByOid is used directly here, so a function that is known but not dumped is good
	// enough, unlike in emitLanguage.
	FunctionItem *function = cast->function != 0 ? functionItemByOid(cast->function) : nullptr;

	/* A cast through a function the dump does not know of cannot be recreated. */
	if (cast->function != 0 && function == nullptr)
		return;
	// The entry of a cast is filed under vq_catalog, and the type names are read with that same
	// schema selected.
	setSourceSchema(archive, "vq_catalog");
	char	   *source = typeNameForOid(archive, cast->sourceType, zeroTypeIsNone);
	char	   *target = typeNameForOid(archive, cast->targetType, zeroTypeIsNone);
	WQbuffer	definition = WQbufferCreate();
	WQbuffer	drop = WQbufferCreate();
	WQbuffer	label = WQbufferCreate();

	WQbufferAppend(drop, "DROP CAST (%s AS %s);\n", source, target);
	WQbufferAppend(definition, "CREATE CAST (%s AS %s) ", source, target);
	// The letter chooses the clause: 'b' reuses the stored value unchanged, 'i' converts through
	// the types' text output and input, and 'f' calls a function.
	switch (cast->method)
	{
		case 'b':
			WQbufferAppendStr(definition, "WITHOUT FUNCTION");
			break;
		case 'f':
			if (function != nullptr)
			{
				char	   *signature = formatFunctionSignature(archive, function, true);

				// The schema is written out because the function may live outside vq_catalog, the
				// schema the entry names.
				WQbufferAppend(definition, "WITH FUNCTION %s.", formatIdentifier(function->head.schema->head.name));
				WQbufferAppendStr(definition, signature);
				tool_free(signature);
			}
			else
				reportToolMessage(nullptr, "WARNING: bogus value in vq_cast.castfunc or vq_cast.castmethod field\n");
			break;
		case 'i':
			WQbufferAppendStr(definition, "WITH INOUT");
			break;
		default:
			reportToolMessage(nullptr, "WARNING: bogus value in vq_cast.castmethod field\n");
			break;
	}
	// A cast with another context value applies only where it is written explicitly; that is the
	// default and has no clause.
	if (cast->context == 'a')
		WQbufferAppendStr(definition, " AS ASSIGNMENT");
	else if (cast->context == 'i')
		WQbufferAppendStr(definition, " AS IMPLICIT");
	WQbufferAppendStr(definition, ";\n");
	WQbufferAppend(label, "CAST (%s AS %s)", source, target);
	// This writer does not use addDefinitionAndComment, which would take the entry's schema from
	// the item and not the fixed vq_catalog, so the membership line is added here, again ahead of
	// addTocEntry.
	if (dumpSettings.binaryUpgrade)
		emitExtensionMemberStatement(definition, &cast->head, label->data);
	addTocEntry(archive, cast->head.catalogKey, cast->head.dumpId, label->data, "vq_catalog", nullptr, "", false,
				"CAST", SECTION_PRE_DATA, definition->data, drop->data, nullptr, nullptr, 0, nullptr, nullptr);
	emitComment(archive, label->data, nullptr, "", cast->head.catalogKey, 0, cast->head.dumpId);
	tool_free(source);
	tool_free(target);
	for (WQbuffer b : {definition, drop, label})
		WQbufferDestroy(b);
}
