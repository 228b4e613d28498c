/*
 * dump_emit_types.cpp
 *	  The writers of schemas, extensions and types.
 *
 * A type's entry holds its CREATE statement (in binary-upgrade mode after
 * the statements that preset the OIDs the server will give it, so that an
 * upgraded cluster keeps them) and the drop statement; the comment,
 * security-label and privilege entries follow it.
 */
#include "c.h"

#include <initializer_list>
#include <stdlib.h>
#include <string.h>

#include "common/fe_memutils.h"
#include "dump_emit.h"

namespace
{

void
appendLiteral(ArchiveState *archive, WQbuffer buf, const char *text)
{
	appendLiteralForEncoding(buf, text, archive->encoding, archive->standardStrings);
}

/* "DROP <what> schema.name<suffix>;\n" with both names quoted. */
void
appendQualifiedDrop(WQbuffer drop, const char *what, const DumpItem *item, const char *suffix)
{
	// The two names are appended separately because both go through the same quoting buffer.
	// Qualifying by schema makes the statement independent of the search path; the suffix, such as
	// " CASCADE", brings its own leading space.
	WQbufferAppend(drop, "DROP %s %s.", what, formatIdentifier(item->schema->head.name));
	WQbufferAppend(drop, "%s%s;\n", formatIdentifier(item->name), suffix);
}

/* The definition and drop statement of a type or domain. */
struct TypeTexts
{
	// Both buffers are created by startTypeTexts and destroyed by finishTypeTexts. The writers
	// hold a copy of the definition pointer, which is no longer valid after the finishing call.
	WQbuffer	definition;
	WQbuffer	drop;
};

/*
 * The texts of a type or domain (kind "TYPE" or "DOMAIN"), begun: the drop
 * statement with its suffix, and in a binary upgrade the definition opens
 * with the preset of the type's OID.
 */
TypeTexts
startTypeTexts(ArchiveState *archive, TypeItem *type, const char *kind, const char *dropSuffix)
{
	// Each call must be matched by one of finishTypeTexts, or the buffers leak and no entry is
	// made. In between, the writer appends its CREATE statement to the definition.
	TypeTexts	texts{WQbufferCreate(), WQbufferCreate()};

	appendQualifiedDrop(texts.drop, kind, &type->head, dropSuffix);
	// The preset has to be the first statement, because it fixes the OID that the following CREATE
	// will take.
	if (dumpSettings.binaryUpgrade)
		emitTypeOidPreset(archive, texts.definition, type->head.catalogKey.oid);
	return texts;
}

/*
 * The definition entry of a type or domain and its companions: comment,
 * security labels and privileges (of kind TYPE for domains too), labelled
 * "KIND name"; the texts are freed.
 */
void
finishTypeTexts(ArchiveState *archive, TypeItem *type, const char *kind, TypeTexts &texts)
{
	const char *schema = type->head.schema->head.name;
	WQbuffer	label = WQbufferCreate();

	WQbufferAppend(label, "%s %s", kind, formatIdentifier(type->head.name));
	// Appended after the complete CREATE statement, since the type must exist before it can be
	// made a member of an extension. The writer must therefore have closed its statement already.
	if (dumpSettings.binaryUpgrade)
		emitExtensionMemberStatement(texts.definition, &type->head, label->data);
	addTocEntry(archive, type->head.catalogKey, type->head.dumpId, type->head.name, schema, nullptr, type->owner,
				false, kind, SECTION_PRE_DATA, texts.definition->data, texts.drop->data, nullptr, nullptr, 0,
				nullptr, nullptr);
	emitComment(archive, label->data, schema, type->owner, type->head.catalogKey, 0, type->head.dumpId);
	emitSecurityLabels(archive, label->data, schema, type->owner, type->head.catalogKey, 0, type->head.dumpId);
	// A copy is needed because emitPrivileges does quoting of its own and would overwrite the
	// shared buffer while still using this name.
	char	   *quoted = tool_strdup(formatIdentifier(type->head.name));

	emitPrivileges(archive, type->head.dumpId, "TYPE", quoted, nullptr, type->head.name, schema, type->owner,
				   type->acl);
	tool_free(quoted);
	for (WQbuffer b : {texts.definition, texts.drop, label})
		WQbufferDestroy(b);
}

/* The collation clause of a column or domain: " COLLATE schema.name", when the collation is known. */
void
appendCollation(WQbuffer buf, Oid collationOid)
{
	// The queries return 0 when the collation equals that of the underlying type, or when the
	// server is older than 9.1. In both cases no clause is wanted. A nonzero OID without a known
	// item is skipped silently.
	if (collationOid == 0)
		return;
	OwnedItem  *collation = collationItemByOid(collationOid);

	if (collation == nullptr)
		return;
	WQbufferAppend(buf, " COLLATE %s.", formatIdentifier(collation->head.schema->head.name));
	WQbufferAppend(buf, "%s", formatIdentifier(collation->head.name));
}

Oid
oidValue(WQresult *res, int row, const char *column)
{
	// Text with no leading digits converts to 0, which the callers treat as "no such object".
	return static_cast<Oid>(strtoul(WQgetvalue(res, row, WQfnumber(res, column)), nullptr, 10));
}

// The string belongs to the result. Writers that keep such pointers, for instance for the length
// or category, must not clear the result before their last use.
const char *
value(WQresult *res, int row, const char *column)
{
	return WQgetvalue(res, row, WQfnumber(res, column));
}

// Tells a missing value from an empty one. For a default the difference matters: NULL writes no
// clause, while an empty text is a real default and is written as an empty literal.
bool
isNull(WQresult *res, int row, const char *column)
{
	return WQgetisnull(res, row, WQfnumber(res, column)) != 0;
}

/* A single-row query built from a format with one type OID. */
WQresult *
queryForOid(ArchiveState *archive, const char *format, Oid oid)
{
	WQbuffer	query = WQbufferCreate();

	// The format must contain exactly one %u and no other conversion, as the OID is the sole
	// argument. The caller owns the result and clears it.
	WQbufferAppend(query, format, oid);
	WQresult   *res = querySingleRow(archive, query->data);

	WQbufferDestroy(query);
	return res;
}

/* The query of a base type's details, by server version (older servers lack columns; they get defaults). */
const char *
baseTypeQuery(int version)
{
	if (version >= 80400)
		return version >= 90100
			? "SELECT typlen, typinput, typoutput, typreceive, typsend, typmodin, typmodout, typanalyze, "
			"typreceive::vq_catalog.oid AS typreceiveoid, typsend::vq_catalog.oid AS typsendoid, "
			"typmodin::vq_catalog.oid AS typmodinoid, typmodout::vq_catalog.oid AS typmodoutoid, "
			"typanalyze::vq_catalog.oid AS typanalyzeoid, typcategory, typispreferred, typdelim, typbyval, typalign, "
			"typstorage, (typcollation <> 0) AS typcollatable, vq_catalog.vq_get_expr(typdefaultbin, 0) AS "
			"typdefaultbin, typdefault FROM vq_catalog.vq_type WHERE oid = '%u'::vq_catalog.oid"
			: "SELECT typlen, typinput, typoutput, typreceive, typsend, typmodin, typmodout, typanalyze, "
			"typreceive::vq_catalog.oid AS typreceiveoid, typsend::vq_catalog.oid AS typsendoid, "
			"typmodin::vq_catalog.oid AS typmodinoid, typmodout::vq_catalog.oid AS typmodoutoid, "
			"typanalyze::vq_catalog.oid AS typanalyzeoid, typcategory, typispreferred, typdelim, typbyval, typalign, "
			"typstorage, false AS typcollatable, vq_catalog.vq_get_expr(typdefaultbin, 0) AS typdefaultbin, "
			"typdefault FROM vq_catalog.vq_type WHERE oid = '%u'::vq_catalog.oid";
	// Here the category and the preferred flag become constants, and the default is decoded
	// relative to the type catalog instead of 0.
	if (version >= 80300)
		return "SELECT typlen, typinput, typoutput, typreceive, typsend, typmodin, typmodout, typanalyze, "
			"typreceive::vq_catalog.oid AS typreceiveoid, typsend::vq_catalog.oid AS typsendoid, "
			"typmodin::vq_catalog.oid AS typmodinoid, typmodout::vq_catalog.oid AS typmodoutoid, "
			"typanalyze::vq_catalog.oid AS typanalyzeoid, 'U' AS typcategory, false AS typispreferred, typdelim, "
			"typbyval, typalign, typstorage, false AS typcollatable, vq_catalog.vq_get_expr(typdefaultbin, "
			"'vq_catalog.vq_type'::vq_catalog.regclass) AS typdefaultbin, typdefault FROM vq_catalog.vq_type "
			"WHERE oid = '%u'::vq_catalog.oid";
	// From here down the type modifier functions are constants too, so neither TYPMOD clause is
	// written.
	if (version >= 80000)
		return "SELECT typlen, typinput, typoutput, typreceive, typsend, '-' AS typmodin, '-' AS typmodout, "
			"typanalyze, typreceive::vq_catalog.oid AS typreceiveoid, typsend::vq_catalog.oid AS typsendoid, "
			"0 AS typmodinoid, 0 AS typmodoutoid, typanalyze::vq_catalog.oid AS typanalyzeoid, 'U' AS typcategory, "
			"false AS typispreferred, typdelim, typbyval, typalign, typstorage, false AS typcollatable, "
			"vq_catalog.vq_get_expr(typdefaultbin, 'vq_catalog.vq_type'::vq_catalog.regclass) AS typdefaultbin, "
			"typdefault FROM vq_catalog.vq_type WHERE oid = '%u'::vq_catalog.oid";
	// The analyze function is replaced as well; OID 0 suppresses its clause.
	if (version >= 70400)
		return "SELECT typlen, typinput, typoutput, typreceive, typsend, '-' AS typmodin, '-' AS typmodout, "
			"'-' AS typanalyze, typreceive::vq_catalog.oid AS typreceiveoid, typsend::vq_catalog.oid AS typsendoid, "
			"0 AS typmodinoid, 0 AS typmodoutoid, 0 AS typanalyzeoid, 'U' AS typcategory, false AS typispreferred, "
			"typdelim, typbyval, typalign, typstorage, false AS typcollatable, vq_catalog.vq_get_expr(typdefaultbin, "
			"'vq_catalog.vq_type'::vq_catalog.regclass) AS typdefaultbin, typdefault FROM vq_catalog.vq_type "
			"WHERE oid = '%u'::vq_catalog.oid";
	// The binary send and receive functions are constants from here on, leaving just the text
	// input and output functions.
	if (version >= 70300)
		return "SELECT typlen, typinput, typoutput, '-' AS typreceive, '-' AS typsend, '-' AS typmodin, "
			"'-' AS typmodout, '-' AS typanalyze, 0 AS typreceiveoid, 0 AS typsendoid, 0 AS typmodinoid, "
			"0 AS typmodoutoid, 0 AS typanalyzeoid, 'U' AS typcategory, false AS typispreferred, typdelim, typbyval, "
			"typalign, typstorage, false AS typcollatable, vq_catalog.vq_get_expr(typdefaultbin, "
			"'vq_catalog.vq_type'::vq_catalog.regclass) AS typdefaultbin, typdefault FROM vq_catalog.vq_type "
			"WHERE oid = '%u'::vq_catalog.oid";
	// Below 7.3 the catalog and the oid type are named without a schema. There is no stored
	// expression to decode, so a default can come only from the typdefault text.
	if (version >= 70200)
		return "SELECT typlen, typinput, typoutput, '-' AS typreceive, '-' AS typsend, '-' AS typmodin, "
			"'-' AS typmodout, '-' AS typanalyze, 0 AS typreceiveoid, 0 AS typsendoid, 0 AS typmodinoid, "
			"0 AS typmodoutoid, 0 AS typanalyzeoid, 'U' AS typcategory, false AS typispreferred, typdelim, typbyval, "
			"typalign, typstorage, false AS typcollatable, NULL AS typdefaultbin, typdefault FROM vq_type "
			"WHERE oid = '%u'::oid";
	// Both default columns are NULL, so no DEFAULT clause is written for these servers.
	if (version >= 70100)
		return "SELECT typlen, typinput, typoutput, '-' AS typreceive, '-' AS typsend, '-' AS typmodin, "
			"'-' AS typmodout, '-' AS typanalyze, 0 AS typreceiveoid, 0 AS typsendoid, 0 AS typmodinoid, "
			"0 AS typmodoutoid, 0 AS typanalyzeoid, 'U' AS typcategory, false AS typispreferred, typdelim, typbyval, "
			"typalign, typstorage, false AS typcollatable, NULL AS typdefaultbin, NULL AS typdefault FROM vq_type "
			"WHERE oid = '%u'::oid";
	return "SELECT typlen, typinput, typoutput, '-' AS typreceive, '-' AS typsend, '-' AS typmodin, "
		"'-' AS typmodout, '-' AS typanalyze, 0 AS typreceiveoid, 0 AS typsendoid, 0 AS typmodinoid, "
		"0 AS typmodoutoid, 0 AS typanalyzeoid, 'U' AS typcategory, false AS typispreferred, typdelim, typbyval, "
		"typalign, 'p'::char AS typstorage, false AS typcollatable, NULL AS typdefaultbin, NULL AS typdefault "
		"FROM vq_type WHERE oid = '%u'::oid";
}

/* The default of a base type or domain: the stored expression as it is, else the text as a literal. */
void
appendTypeDefault(ArchiveState *archive, WQbuffer buf, WQresult *res, const char *prefix)
{
	// The stored expression takes precedence and is already SQL, so quoting it would turn an
	// expression into a string. The plain text is a value and must be quoted: 0 becomes '0'. With
	// both NULL not even the prefix is written.
	if (!isNull(res, 0, "typdefaultbin"))
		WQbufferAppend(buf, "%s%s", prefix, value(res, 0, "typdefaultbin"));
	else if (!isNull(res, 0, "typdefault"))
	{
		WQbufferAppendStr(buf, prefix);
		appendLiteral(archive, buf, value(res, 0, "typdefault"));
	}
}

void
emitBaseType(ArchiveState *archive, TypeItem *type)
{
	WQresult   *res = queryForOid(archive, baseTypeQuery(archive->serverVersion), type->head.catalogKey.oid);
	/* Only base types go with CASCADE: their I/O functions depend on them. */
	TypeTexts	texts = startTypeTexts(archive, type, "TYPE", " CASCADE");
	WQbuffer	definition = texts.definition;
	const char *length = value(res, 0, "typlen");

	// A length of -1 marks a type of varying size and is written as "variable"; a fixed length
	// such as 16 is passed on as it stands.
	WQbufferAppend(definition, "CREATE TYPE %s (\n    INTERNALLENGTH = %s", formatIdentifier(type->head.name),
				   strcmp(length, "-1") == 0 ? "variable" : length);
	// From 7.3 on, function names are used just as the server prints them, possibly with a schema.
	// Quoting them again would turn a.f into the single name "a.f". Older servers return a bare
	// name, which is quoted here.
	if (archive->serverVersion >= 70300)
	{
		WQbufferAppend(definition, ",\n    INPUT = %s", value(res, 0, "typinput"));
		WQbufferAppend(definition, ",\n    OUTPUT = %s", value(res, 0, "typoutput"));
		static const char *const optional[][3] = {
			{"RECEIVE", "typreceive", "typreceiveoid"}, {"SEND", "typsend", "typsendoid"},
			{"TYPMOD_IN", "typmodin", "typmodinoid"}, {"TYPMOD_OUT", "typmodout", "typmodoutoid"},
			{"ANALYZE", "typanalyze", "typanalyzeoid"}};

		// Presence is decided by the function's OID, not by its name, because a missing function
		// still has a text, "-". Each row holds the clause keyword, the name column and the OID
		// column.
		for (const auto &f : optional)
			if (oidValue(res, 0, f[2]) != 0)
				WQbufferAppend(definition, ",\n    %s = %s", f[0], value(res, 0, f[1]));
	}
	else
	{
		WQbufferAppend(definition, ",\n    INPUT = %s", formatIdentifier(value(res, 0, "typinput")));
		WQbufferAppend(definition, ",\n    OUTPUT = %s", formatIdentifier(value(res, 0, "typoutput")));
	}
	if (strcmp(value(res, 0, "typcollatable"), "t") == 0)
		WQbufferAppendStr(definition, ",\n    COLLATABLE = true");
	appendTypeDefault(archive, definition, res, ",\n    DEFAULT = ");
	if (type->typelem != 0)
	{
		/* The element's name as seen from the type's own schema. */
		setSourceSchema(archive, type->head.schema->head.name);
		// The returned name is allocated for us and freed once it has been appended.
		char	   *element = typeNameForOid(archive, type->typelem, zeroTypeIsOpaque);

		WQbufferAppend(definition, ",\n    ELEMENT = %s", element);
		tool_free(element);
	}
	const char *category = value(res, 0, "typcategory");

	// 'U' is what CREATE TYPE assumes without the clause. Older servers return it as a constant,
	// so they never produce a CATEGORY.
	if (strcmp(category, "U") != 0)
	{
		WQbufferAppendStr(definition, ",\n    CATEGORY = ");
		appendLiteral(archive, definition, category);
	}
	if (strcmp(value(res, 0, "typispreferred"), "t") == 0)
		WQbufferAppendStr(definition, ",\n    PREFERRED = true");
	const char *delimiter = value(res, 0, "typdelim");

	// The comma is the default delimiter; anything else, such as a semicolon, has to be written
	// out.
	if (strcmp(delimiter, ",") != 0)
	{
		WQbufferAppendStr(definition, ",\n    DELIMITER = ");
		appendLiteral(archive, definition, delimiter);
	}
	// There is no default branch here or in the storage switch below: an unknown letter leaves the
	// clause out, and the server's own default applies.
	switch (value(res, 0, "typalign")[0])
	{
		case 'c':
			WQbufferAppendStr(definition, ",\n    ALIGNMENT = char");
			break;
		case 's':
			WQbufferAppendStr(definition, ",\n    ALIGNMENT = int2");
			break;
		case 'i':
			WQbufferAppendStr(definition, ",\n    ALIGNMENT = int4");
			break;
		case 'd':
			WQbufferAppendStr(definition, ",\n    ALIGNMENT = double");
			break;
	}
	switch (value(res, 0, "typstorage")[0])
	{
		case 'p':
			WQbufferAppendStr(definition, ",\n    STORAGE = plain");
			break;
		case 'e':
			WQbufferAppendStr(definition, ",\n    STORAGE = external");
			break;
		case 'x':
			WQbufferAppendStr(definition, ",\n    STORAGE = extended");
			break;
		case 'm':
			WQbufferAppendStr(definition, ",\n    STORAGE = main");
			break;
	}
	if (strcmp(value(res, 0, "typbyval"), "t") == 0)
		WQbufferAppendStr(definition, ",\n    PASSEDBYVALUE");
	WQbufferAppendStr(definition, "\n);\n");
	// Hands over the finished text and frees the buffers, so the local definition pointer must not
	// be used after this. The result is still ours to clear.
	finishTypeTexts(archive, type, "TYPE", texts);
	WQclear(res);
}

void
emitDomain(ArchiveState *archive, TypeItem *type)
{
	// The query compares the domain's collation with that of its base type and returns 0 when they
	// agree, so COLLATE appears only for a real override. The left join keeps the domain's row
	// even if the base type is not found. Before 9.1 the collation is a constant 0.
	const char *query =
		archive->serverVersion >= 90100
		? "SELECT t.typnotnull, vq_catalog.format_type(t.typbasetype, t.typtypmod) AS typdefn, "
		"vq_catalog.vq_get_expr(t.typdefaultbin, 'vq_catalog.vq_type'::vq_catalog.regclass) AS typdefaultbin, "
		"t.typdefault, CASE WHEN t.typcollation <> u.typcollation THEN t.typcollation ELSE 0 END AS typcollation "
		"FROM vq_catalog.vq_type t LEFT JOIN vq_catalog.vq_type u ON (t.typbasetype = u.oid) "
		"WHERE t.oid = '%u'::vq_catalog.oid"
		: "SELECT typnotnull, vq_catalog.format_type(typbasetype, typtypmod) AS typdefn, "
		"vq_catalog.vq_get_expr(typdefaultbin, 'vq_catalog.vq_type'::vq_catalog.regclass) AS typdefaultbin, "
		"typdefault, 0 AS typcollation FROM vq_catalog.vq_type WHERE oid = '%u'::vq_catalog.oid";
	WQresult   *res = queryForOid(archive, query, type->head.catalogKey.oid);
	TypeTexts	texts = startTypeTexts(archive, type, "DOMAIN", "");
	WQbuffer	definition = texts.definition;

	WQbufferAppend(definition, "CREATE DOMAIN %s AS %s", formatIdentifier(type->head.name), value(res, 0, "typdefn"));
	appendCollation(definition, oidValue(res, 0, "typcollation"));
	if (value(res, 0, "typnotnull")[0] == 't')
		WQbufferAppendStr(definition, " NOT NULL");
	appendTypeDefault(archive, definition, res, " DEFAULT ");
	for (int i = 0; i < type->domainCheckCount; i++)
	{
		ConstraintItem *check = &type->domainChecks[i];

		// Checks split off as separate items are skipped, since they get statements of their own.
		// The others follow without commas, as the domain syntax requires.
		if (!check->separate)
			WQbufferAppend(definition, "\n\tCONSTRAINT %s %s", formatIdentifier(check->head.name),
						   check->definition);
	}
	WQbufferAppendStr(definition, ";\n");
	finishTypeTexts(archive, type, "DOMAIN", texts);
	WQclear(res);
}

void
emitCompositeType(ArchiveState *archive, TypeItem *type)
{
	// The condition attnum > 0 leaves out system columns, and the ordering restores the declared
	// order. Dropped attributes are returned too, because a binary upgrade needs them; otherwise
	// the loop below skips them.
	const char *query =
		archive->serverVersion >= 90100
		? "SELECT a.attname, vq_catalog.format_type(a.atttypid, a.atttypmod) AS atttypdefn, a.attlen, a.attalign, "
		"a.attisdropped, CASE WHEN a.attcollation <> at.typcollation THEN a.attcollation ELSE 0 END AS "
		"attcollation FROM vq_catalog.vq_attribute a LEFT JOIN vq_catalog.vq_type at ON (at.oid = a.atttypid) "
		"WHERE a.attrelid = '%u'::vq_catalog.oid AND a.attnum > 0 ORDER BY a.attnum"
		: "SELECT a.attname, vq_catalog.format_type(a.atttypid, a.atttypmod) AS atttypdefn, a.attlen, a.attalign, "
		"a.attisdropped, 0 AS attcollation FROM vq_catalog.vq_attribute a "
		"WHERE a.attrelid = '%u'::vq_catalog.oid AND a.attnum > 0 ORDER BY a.attnum";
	WQbuffer	text = WQbufferCreate();

	WQbufferAppend(text, query, type->relationOid);
	// Any number of rows is accepted, including none: a composite type without attributes is
	// written with an empty list.
	WQresult   *res = executeQuery(archive, text->data, WQ_ROWS);
	TypeTexts	texts = startTypeTexts(archive, type, "TYPE", "");
	WQbuffer	definition = texts.definition;
	// Collects the repairs for dropped attributes apart from the definition, because they can run
	// only after the CREATE TYPE statement is complete.
	WQbuffer	dropped = WQbufferCreate();
	char	   *quotedName = tool_strdup(formatIdentifier(type->head.name));
	bool		first = true;

	// The type's own preset is already in the buffer; this adds one for the relation behind the
	// composite type. Both must stand before CREATE TYPE.
	if (dumpSettings.binaryUpgrade)
		emitRelationOidPreset(archive, definition, type->relationOid, false);
	WQbufferAppend(definition, "CREATE TYPE %s AS (", quotedName);
	for (int i = 0; i < WQntuples(res); i++)
	{
		bool		isDropped = value(res, i, "attisdropped")[0] == 't';
		const char *name = value(res, i, "attname");

		if (isDropped && !dumpSettings.binaryUpgrade)
			continue;
		// The row number can't decide the comma, because skipped rows count in it. If row 0 is
		// dropped and row 1 is live, row 1 is the first one written and must not have a comma
		// before it.
		if (!first)
			WQbufferAppendChar(definition, ',');
		first = false;
		WQbufferAppendStr(definition, "\n\t");
		if (!isDropped)
		{
			WQbufferAppend(definition, "%s ", formatIdentifier(name));
			WQbufferAppendStr(definition, value(res, i, "atttypdefn"));
			appendCollation(definition, oidValue(res, i, "attcollation"));
			continue;
		}
		/* A placeholder of the dropped column keeps the numbers of the later ones. */
		WQbufferAppend(definition, "%s INTEGER /* dummy */", formatIdentifier(name));
		WQbufferAppendStr(dropped, "\n-- For binary upgrade, recreate dropped column.\n");
		// The row of the placeholder gets the old attribute's length and alignment before it is
		// dropped, so that the layout agrees with values stored by the old cluster.
		WQbufferAppend(dropped, "UPDATE vq_catalog.vq_attribute\nSET attlen = %s, attalign = '%s', attbyval = false\n"
					   "WHERE attname = ", value(res, i, "attlen"), value(res, i, "attalign"));
		appendLiteral(archive, dropped, name);
		WQbufferAppendStr(dropped, "\n  AND attrelid = ");
		// The identifier is quoted already and is quoted again as a string, since the regclass
		// cast parses it like an SQL name. The raw name would lose upper-case letters.
		appendLiteral(archive, dropped, quotedName);
		WQbufferAppendStr(dropped, "::vq_catalog.regclass;\n");
		WQbufferAppend(dropped, "ALTER TYPE %s ", quotedName);
		WQbufferAppend(dropped, "DROP ATTRIBUTE %s;\n", formatIdentifier(name));
	}
	WQbufferAppendStr(definition, "\n);\n");
	// Outside a binary upgrade this text is empty and adds nothing.
	WQbufferAppendStr(definition, dropped->data);
	finishTypeTexts(archive, type, "TYPE", texts);
	emitCompositeColumnComments(archive, type);
	WQclear(res);
	tool_free(quotedName);
	for (WQbuffer b : {text, dropped})
		WQbufferDestroy(b);
}

void
emitEnumType(ArchiveState *archive, TypeItem *type)
{
	/* The labels come out the same whatever the search path; read them with the system schema's. */
	setSourceSchema(archive, "vq_catalog");
	WQbuffer	query = WQbufferCreate();

	// Label order is part of an enum's meaning, because it decides comparisons. From 9.1 it has a
	// column of its own; on older servers the order of the OIDs gives it.
	WQbufferAppend(query, archive->serverVersion >= 90100
				   ? "SELECT oid, enumlabel FROM vq_catalog.vq_enum WHERE enumtypid = '%u'ORDER BY enumsortorder"
				   : "SELECT oid, enumlabel FROM vq_catalog.vq_enum WHERE enumtypid = '%u'ORDER BY oid",
				   type->head.catalogKey.oid);
	WQresult   *res = executeQuery(archive, query->data, WQ_ROWS);
	int			labels = WQntuples(res);
	TypeTexts	texts = startTypeTexts(archive, type, "TYPE", "");
	WQbuffer	definition = texts.definition;
	char	   *quotedName = tool_strdup(formatIdentifier(type->head.name));

	WQbufferAppend(definition, "CREATE TYPE %s AS ENUM (", quotedName);
	if (!dumpSettings.binaryUpgrade)
	{
		for (int i = 0; i < labels; i++)
		{
			if (i > 0)
				WQbufferAppendChar(definition, ',');
			WQbufferAppendStr(definition, "\n    ");
			appendLiteral(archive, definition, value(res, i, "enumlabel"));
		}
	}
	WQbufferAppendStr(definition, "\n);\n");
	if (dumpSettings.binaryUpgrade)
	{
		/* Created empty, then each label added with the OID it had. */
		for (int i = 0; i < labels; i++)
		{
			if (i == 0)
				WQbufferAppendStr(definition, "\n-- For binary upgrade, must preserve vq_enum oids\n");
			// Each preset must stand directly before the ADD VALUE that uses its OID. ADD VALUE
			// without a position puts the label last, so the loop order also rebuilds the sort
			// order.
			WQbufferAppend(definition, "SELECT binary_upgrade.set_next_vq_enum_oid('%u'::vq_catalog.oid);\n",
						   oidValue(res, i, "oid"));
			// The schema is written out here, in a call of its own because its name also needs the
			// quoting buffer. The type name is a copy and can't be overwritten by it.
			WQbufferAppend(definition, "ALTER TYPE %s.", formatIdentifier(type->head.schema->head.name));
			WQbufferAppend(definition, "%s ADD VALUE ", quotedName);
			appendLiteral(archive, definition, value(res, i, "enumlabel"));
			WQbufferAppendStr(definition, ";\n\n");
		}
	}
	finishTypeTexts(archive, type, "TYPE", texts);
	WQclear(res);
	tool_free(quotedName);
	WQbufferDestroy(query);
}

void
emitRangeType(ArchiveState *archive, TypeItem *type)
{
	// The subtype and its operator class are joined in, so exactly one row is expected for the
	// range type. The collation comes back as 0 when it is the subtype's own.
	WQresult   *res = queryForOid(
		archive,
		"SELECT vq_catalog.format_type(rngsubtype, NULL) AS rngsubtype, opc.opcname AS opcname, (SELECT nspname "
		"FROM vq_catalog.vq_namespace nsp   WHERE nsp.oid = opc.opcnamespace) AS opcnsp, opc.opcdefault, CASE WHEN "
		"rngcollation = st.typcollation THEN 0      ELSE rngcollation END AS collation, rngcanonical, rngsubdiff "
		"FROM vq_catalog.vq_range r, vq_catalog.vq_type st,      vq_catalog.vq_opclass opc WHERE st.oid = "
		"rngsubtype AND opc.oid = rngsubopc AND rngtypid = '%u'",
		type->head.catalogKey.oid);
	TypeTexts	texts = startTypeTexts(archive, type, "TYPE", "");
	WQbuffer	definition = texts.definition;

	WQbufferAppend(definition, "CREATE TYPE %s AS RANGE (", formatIdentifier(type->head.name));
	WQbufferAppend(definition, "\n    subtype = %s", value(res, 0, "rngsubtype"));
	// The default operator class of the subtype is implied and left out. Another one is written
	// with its schema, for example public.my_ops, so that a class of the same name elsewhere isn't
	// picked.
	if (value(res, 0, "opcdefault")[0] != 't')
	{
		WQbufferAppend(definition, ",\n    subtype_opclass = %s.", formatIdentifier(value(res, 0, "opcnsp")));
		WQbufferAppendStr(definition, formatIdentifier(value(res, 0, "opcname")));
	}
	Oid			collationOid = oidValue(res, 0, "collation");
	// The lookup is made only for a nonzero OID. If the collation is not a known item, the clause
	// is omitted.
	OwnedItem  *collation = collationOid != 0 ? collationItemByOid(collationOid) : nullptr;

	if (collation != nullptr)
	{
		WQbufferAppend(definition, ",\n    collation = %s.", formatIdentifier(collation->head.schema->head.name));
		WQbufferAppendStr(definition, formatIdentifier(collation->head.name));
	}
	// A missing function is printed as "-", so that text means no clause. A real name is used as
	// the server prints it and is not quoted again.
	if (strcmp(value(res, 0, "rngcanonical"), "-") != 0)
		WQbufferAppend(definition, ",\n    canonical = %s", value(res, 0, "rngcanonical"));
	if (strcmp(value(res, 0, "rngsubdiff"), "-") != 0)
		WQbufferAppend(definition, ",\n    subtype_diff = %s", value(res, 0, "rngsubdiff"));
	WQbufferAppendStr(definition, "\n);\n");
	finishTypeTexts(archive, type, "TYPE", texts);
	WQclear(res);
}

void
emitUndefinedType(ArchiveState *archive, TypeItem *type)
{
	TypeTexts	texts = startTypeTexts(archive, type, "TYPE", "");

	// Writes only the name, with no body. That reserves the type so that other definitions can
	// refer to it.
	WQbufferAppend(texts.definition, "CREATE TYPE %s;\n", formatIdentifier(type->head.name));
	finishTypeTexts(archive, type, "TYPE", texts);
}

}								/* namespace */

void
emitSchema(ArchiveState *archive, SchemaItem *schema)
{
	/* The stand-in schemas of servers without schemas have no name. */
	if (!schema->head.dump || dumpSettings.dataOnly || schema->head.name[0] == '\0')
		return;
	// Copied because the name is used in three statements and again by emitPrivileges, with other
	// quoting calls in between.
	char	   *quoted = tool_strdup(formatIdentifier(schema->head.name));
	WQbuffer	definition = WQbufferCreate();
	WQbuffer	drop = WQbufferCreate();
	WQbuffer	label = WQbufferCreate();

	WQbufferAppend(definition, "CREATE SCHEMA %s;\n", quoted);
	WQbufferAppend(drop, "DROP SCHEMA %s;\n", quoted);
	WQbufferAppend(label, "SCHEMA %s", quoted);
	if (dumpSettings.binaryUpgrade)
		emitExtensionMemberStatement(definition, &schema->head, label->data);
	// The schema argument is null here and in the companion entries, as a schema doesn't lie
	// inside another one.
	addTocEntry(archive, schema->head.catalogKey, schema->head.dumpId, schema->head.name, nullptr, nullptr,
				schema->owner, false, "SCHEMA", SECTION_PRE_DATA, definition->data, drop->data, nullptr, nullptr, 0,
				nullptr, nullptr);
	emitComment(archive, label->data, nullptr, schema->owner, schema->head.catalogKey, 0, schema->head.dumpId);
	emitSecurityLabels(archive, label->data, nullptr, schema->owner, schema->head.catalogKey, 0,
					   schema->head.dumpId);
	emitPrivileges(archive, schema->head.dumpId, "SCHEMA", quoted, nullptr, schema->head.name, nullptr, schema->owner,
				   schema->acl);
	tool_free(quoted);
	for (WQbuffer b : {definition, drop, label})
		WQbufferDestroy(b);
}

void
emitExtension(ArchiveState *archive, ExtensionItem *extension)
{
	if (!extension->head.dump || dumpSettings.dataOnly)
		return;
	char	   *quoted = tool_strdup(formatIdentifier(extension->head.name));
	WQbuffer	definition = WQbufferCreate();
	WQbuffer	drop = WQbufferCreate();
	WQbuffer	label = WQbufferCreate();

	WQbufferAppend(drop, "DROP EXTENSION %s;\n", quoted);
	if (!dumpSettings.binaryUpgrade)
	{
		// IF NOT EXISTS lets the restore go on when the target database already has the extension.
		WQbufferAppend(definition, "CREATE EXTENSION IF NOT EXISTS %s WITH SCHEMA ", quoted);
		WQbufferAppend(definition, "%s;\n", formatIdentifier(extension->schemaName));
	}
	else
	{
		/* An empty extension; its members are written one by one and added to it. */
		WQbufferAppendStr(definition,
						  "-- For binary upgrade, create an empty extension and insert objects into it\n");
		// An extension of this name in the new database would collide with the empty one created
		// next, so it is removed first.
		WQbufferAppend(definition, "DROP EXTENSION IF EXISTS %s;\n", quoted);
		WQbufferAppendStr(definition, "SELECT binary_upgrade.create_empty_extension(");
		appendLiteral(archive, definition, extension->head.name);
		WQbufferAppendStr(definition, ", ");
		appendLiteral(archive, definition, extension->schemaName);
		WQbufferAppendStr(definition, ", ");
		WQbufferAppendStr(definition, extension->relocatable ? "true" : "false");
		WQbufferAppendStr(definition, ", ");
		appendLiteral(archive, definition, extension->version);
		// Both are texts of SQL arrays, and an empty array prints as "{}", two characters long.
		// That and a null pointer become NULL; a longer text such as "{16385}" is passed as a
		// literal. The order of the two must match the function's arguments.
		for (const char *list : {extension->configTables, extension->conditions})
		{
			WQbufferAppendStr(definition, ", ");
			if (list != nullptr && strlen(list) > 2)
				appendLiteral(archive, definition, list);
			else
				WQbufferAppendStr(definition, "NULL");
		}
		WQbufferAppendStr(definition, ", ARRAY[");
		// Counts the names written, not the dependencies seen, so that commas come out right. With
		// a schema followed by extensions a and b, the schema is skipped and the result is
		// ARRAY['a','b'].
		int			required = 0;

		for (int i = 0; i < extension->head.dependencyCount; i++)
		{
			DumpItem   *other = dumpItemById(extension->head.dependencies[i]);

			// Dependencies may lead to other kinds of object, or to an id without an item; neither
			// is a required extension.
			if (other == nullptr || other->kind != ITEM_EXTENSION)
				continue;
			if (required++ > 0)
				WQbufferAppendChar(definition, ',');
			appendLiteral(archive, definition, other->name);
		}
		// The cast is needed when no extension is required, because the server can't tell the
		// element type of a bare ARRAY[].
		WQbufferAppendStr(definition, "]::vq_catalog.text[]");
		WQbufferAppendStr(definition, ");\n");
	}
	WQbufferAppend(label, "EXTENSION %s", quoted);
	// Extensions are entered with an empty owner, and no privilege entry is made for them.
	addTocEntry(archive, extension->head.catalogKey, extension->head.dumpId, extension->head.name, nullptr, nullptr,
				"", false, "EXTENSION", SECTION_PRE_DATA, definition->data, drop->data, nullptr, nullptr, 0, nullptr,
				nullptr);
	emitComment(archive, label->data, nullptr, "", extension->head.catalogKey, 0, extension->head.dumpId);
	emitSecurityLabels(archive, label->data, nullptr, "", extension->head.catalogKey, 0, extension->head.dumpId);
	tool_free(quoted);
	for (WQbuffer b : {definition, drop, label})
		WQbufferDestroy(b);
}

void
emitType(ArchiveState *archive, TypeItem *type)
{
	if (!type->head.dump || dumpSettings.dataOnly)
		return;
	/* Names the server prints (functions, types, defaults) are qualified relative to the type's schema. */
	setSourceSchema(archive, type->head.schema->head.name);
	// Each writer called here makes its own entry and returns straight from the switch. Whatever
	// leaves it by break reaches the warning at the end.
	switch (type->typtype)
	{
		case 'b':
			emitBaseType(archive, type);
			return;
		case 'c':
			emitCompositeType(archive, type);
			return;
		case 'd':
			emitDomain(archive, type);
			return;
		case 'e':
			emitEnumType(archive, type);
			return;
		case 'r':
			emitRangeType(archive, type);
			return;
		case 'p':
			// A pseudo-type is written only while it is an undefined shell. A defined one has no
			// CREATE form here and falls through to the warning.
			if (!type->isDefined)
			{
				emitUndefinedType(archive, type);
				return;
			}
			break;
		default:
			break;
	}
	// Just a message: the type gets no entry, and the dump carries on with the next item.
	reportToolMessage(nullptr, "WARNING: typtype of data type \"%s\" appears to be invalid\n", type->head.name);
}
