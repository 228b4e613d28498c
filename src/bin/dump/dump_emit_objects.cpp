/*
 * dump_emit_objects.cpp
 *	  The writers of text-search objects, foreign-data wrappers and servers
 *	  with their user mappings, the database and large objects.
 */
#include "c.h"

#include <stdlib.h>
#include <string.h>
#include <initializer_list>
#include <utility>

#include "catalog/vq_relation_oids.h"
#include "common/fe_memutils.h"
#include "dump_emit.h"

namespace
{

constexpr CatalogObjectKey kNoKey = {0, 0};

bool
skipped(const DumpItem *item)
{
	return !item->dump || dumpSettings.dataOnly;
}

Oid
oidValue(WQresult *res, int row, const char *column)
{
	return static_cast<Oid>(strtoul(WQgetvalue(res, row, WQfnumber(res, column)), nullptr, 10));
}

const char *
textValue(WQresult *res, int row, const char *column)
{
	return WQgetvalue(res, row, WQfnumber(res, column));
}

void
appendLiteral(ArchiveState *archive, WQbuffer buf, const char *text)
{
	appendLiteralForEncoding(buf, text, archive->encoding, archive->standardStrings);
}

/* Appends "    WORD = function,\n" (or the given ending) with the function's name by OID. */
void
appendSupportFunction(ArchiveState *archive, WQbuffer buf, const char *word, Oid function, const char *ending)
{
	char	   *name = textSearchFunctionName(archive, function);

	WQbufferAppend(buf, "    %s = %s%s", word, name, ending);
	tool_free(name);
}

/*
 * The definition entry of a text-search object and its comment: the drop
 * text and label are built from the kind words ("PARSER", "DICTIONARY",
 * ...), the comment has no schema.
 */
void
addTextSearchEntries(ArchiveState *archive, DumpItem *item, const char *words, const char *owner, WQbuffer definition)
{
	const char *schema = item->schema->head.name;
	WQbuffer	kindText = WQbufferCreate();
	WQbuffer	drop = WQbufferCreate();
	WQbuffer	label = WQbufferCreate();

	WQbufferAppend(kindText, "TEXT SEARCH %s", words);
	WQbufferAppend(drop, "DROP %s %s", kindText->data, formatIdentifier(schema));
	WQbufferAppend(drop, ".%s;\n", formatIdentifier(item->name));
	WQbufferAppend(label, "%s %s", kindText->data, formatIdentifier(item->name));
	if (dumpSettings.binaryUpgrade)
		emitExtensionMemberStatement(definition, item, label->data);
	addTocEntry(archive, item->catalogKey, item->dumpId, item->name, schema, nullptr, owner, false, kindText->data,
				SECTION_PRE_DATA, definition->data, drop->data, nullptr, nullptr, 0, nullptr, nullptr);
	emitComment(archive, label->data, nullptr, owner, item->catalogKey, 0, item->dumpId);
	for (WQbuffer b : {kindText, drop, label})
		WQbufferDestroy(b);
}

/*
 * Starts the definition of a dictionary or configuration: "CREATE TEXT
 * SEARCH words name (\n    WORD = " and the template or parser it is
 * built on, read by the single-row query with the search path on the system
 * schema and named relative to the object's own schema (the search path
 * the routine leaves set).
 */
void
beginTextSearchDefinition(ArchiveState *archive, const DumpItem *item, const char *words, const char *word,
						  const char *query, const char *nameColumn, WQbuffer definition)
{
	const char *schema = item->schema->head.name;

	setSourceSchema(archive, "vq_catalog");
	WQresult   *res = querySingleRow(archive, query);

	setSourceSchema(archive, schema);
	WQbufferAppend(definition, "CREATE TEXT SEARCH %s %s (\n", words, formatIdentifier(item->name));
	WQbufferAppend(definition, "    %s = ", word);
	const char *baseSchema = textValue(res, 0, "nspname");

	if (strcmp(baseSchema, schema) != 0)
		WQbufferAppend(definition, "%s.", formatIdentifier(baseSchema));
	WQbufferAppendStr(definition, formatIdentifier(textValue(res, 0, nameColumn)));
	WQclear(res);
}

/* The definition entry of a foreign-data wrapper or server, without schema, and its label for the companions. */
void
addForeignEntry(ArchiveState *archive, DumpItem *item, const char *kindText, const char *owner,
				WQbuffer definition, WQbuffer label)
{
	WQbuffer	drop = WQbufferCreate();

	WQbufferAppend(label, "%s %s", kindText, formatIdentifier(item->name));
	WQbufferAppend(drop, "DROP %s;\n", label->data);
	if (dumpSettings.binaryUpgrade)
		emitExtensionMemberStatement(definition, item, label->data);
	addTocEntry(archive, item->catalogKey, item->dumpId, item->name, nullptr, nullptr, owner, false, kindText,
				SECTION_PRE_DATA, definition->data, drop->data, nullptr, nullptr, 0, nullptr, nullptr);
	WQbufferDestroy(drop);
}

void
appendOptions(WQbuffer buf, const char *options)
{
	if (options != nullptr && options[0] != '\0')
		WQbufferAppend(buf, " OPTIONS (\n    %s\n)", options);
}

/* The binary-upgrade entry that carries over the frozen-XID horizons of a large-object catalog. */
void
emitLargeObjectCatalogHorizons(ArchiveState *archive, Oid relation, const char *relationName)
{
	WQbuffer	query = WQbufferCreate();
	WQbuffer	definition = WQbufferCreate();

	if (archive->serverVersion >= 90300)
		WQbufferAppend(query, "SELECT relfrozenxid, relminmxid\nFROM vq_catalog.vq_class\nWHERE oid = %u;\n", relation);
	else
		WQbufferAppend(query, "SELECT relfrozenxid, 0 AS relminmxid\nFROM vq_catalog.vq_class\nWHERE oid = %u;\n",
					   relation);
	WQresult   *res = querySingleRow(archive, query->data);

	WQbufferAppend(definition, "\n-- For binary upgrade, set %s relfrozenxid and relminmxid\n", relationName);
	WQbufferAppend(definition, "UPDATE vq_catalog.vq_class\nSET relfrozenxid = '%u', relminmxid = '%u'\nWHERE oid = %u;\n",
				   oidValue(res, 0, "relfrozenxid"), oidValue(res, 0, "relminmxid"), relation);
	addTocEntry(archive, kNoKey, newDumpId(), relationName, nullptr, nullptr, "", false, relationName,
				SECTION_PRE_DATA, definition->data, "", nullptr, nullptr, 0, nullptr, nullptr);
	WQclear(res);
	WQbufferDestroy(query);
	WQbufferDestroy(definition);
}

/* The query on the program's database, by server version. */
char *
databaseQuery(ArchiveState *archive, const char *name)
{
	int			version = archive->serverVersion;
	WQbuffer	query = WQbufferCreate();

	WQbufferAppendStr(query, version >= 70100 ? "SELECT tableoid, oid, "
					  : "SELECT (SELECT oid FROM vq_class WHERE relname = 'vq_database') AS tableoid, oid, ");
	WQbufferAppendStr(query, "(%s datdba) AS dba, vq_encoding_to_char(encoding) AS encoding, ");
	WQbufferAppendStr(query, version >= 80400 ? "datcollate, datctype, " : "NULL AS datcollate, NULL AS datctype, ");
	WQbufferAppendStr(query, version >= 90300 ? "datfrozenxid, datminmxid, "
					  : version >= 80000 ? "datfrozenxid, 0 AS datminmxid, "
					  : "0 AS datfrozenxid, 0 AS datminmxid, ");
	WQbufferAppendStr(query, version >= 80000
					  ? "(SELECT spcname FROM vq_tablespace t WHERE t.oid = dattablespace) AS tablespace"
					  : "NULL AS tablespace");
	if (version >= 80200)
		WQbufferAppendStr(query, ", shobj_description(oid, 'vq_database') AS description");
	WQbufferAppendStr(query, " FROM vq_database WHERE datname = ");
	appendLiteralForConnection(query, name, archiveConnection(archive));
	char	   *text = catalogQuery(query->data);

	WQbufferDestroy(query);
	return text;
}

/* A companion entry of the database (its comment or labels): the database's catalog id, tag and owner. */
void
addDatabaseCompanion(ArchiveState *archive, CatalogObjectKey key, const char *name, const char *owner,
					 const char *kindText, const char *definition, DumpObjectId databaseId)
{
	addTocEntry(archive, key, newDumpId(), name, nullptr, nullptr, owner, false, kindText, SECTION_NONE, definition,
				"", nullptr, &databaseId, 1, nullptr, nullptr);
}

}								/* namespace */

void
emitTextSearchParser(ArchiveState *archive, TextSearchParserItem *parser)
{
	if (skipped(&parser->head))
		return;
	setSourceSchema(archive, parser->head.schema->head.name);
	WQbuffer	definition = WQbufferCreate();

	WQbufferAppend(definition, "CREATE TEXT SEARCH PARSER %s (\n", formatIdentifier(parser->head.name));
	appendSupportFunction(archive, definition, "START", parser->start, ",\n");
	appendSupportFunction(archive, definition, "GETTOKEN", parser->token, ",\n");
	appendSupportFunction(archive, definition, "END", parser->end, ",\n");
	if (parser->headline != 0)
		appendSupportFunction(archive, definition, "HEADLINE", parser->headline, ",\n");
	appendSupportFunction(archive, definition, "LEXTYPES", parser->lexTypes, " );\n");
	addTextSearchEntries(archive, &parser->head, "PARSER", "", definition);
	WQbufferDestroy(definition);
}

void
emitTextSearchTemplate(ArchiveState *archive, TextSearchTemplateItem *tmpl)
{
	if (skipped(&tmpl->head))
		return;
	setSourceSchema(archive, tmpl->head.schema->head.name);
	WQbuffer	definition = WQbufferCreate();

	WQbufferAppend(definition, "CREATE TEXT SEARCH TEMPLATE %s (\n", formatIdentifier(tmpl->head.name));
	if (tmpl->init != 0)
		appendSupportFunction(archive, definition, "INIT", tmpl->init, ",\n");
	appendSupportFunction(archive, definition, "LEXIZE", tmpl->lexize, " );\n");
	addTextSearchEntries(archive, &tmpl->head, "TEMPLATE", "", definition);
	WQbufferDestroy(definition);
}

void
emitTextSearchDictionary(ArchiveState *archive, TextSearchDictionaryItem *dictionary)
{
	if (skipped(&dictionary->head))
		return;
	WQbuffer	query = WQbufferCreate();
	WQbuffer	definition = WQbufferCreate();

	WQbufferAppend(query, "SELECT nspname, tmplname FROM vq_ts_template p, vq_namespace n WHERE p.oid = '%u' AND "
				   "n.oid = tmplnamespace", dictionary->templateOid);
	beginTextSearchDefinition(archive, &dictionary->head, "DICTIONARY", "TEMPLATE", query->data, "tmplname",
							  definition);
	if (dictionary->initOptions != nullptr && dictionary->initOptions[0] != '\0')
		WQbufferAppend(definition, ",\n    %s", dictionary->initOptions);
	WQbufferAppendStr(definition, " );\n");
	addTextSearchEntries(archive, &dictionary->head, "DICTIONARY", dictionary->owner, definition);
	WQbufferDestroy(query);
	WQbufferDestroy(definition);
}

void
emitTextSearchConfiguration(ArchiveState *archive, TextSearchConfigItem *config)
{
	if (skipped(&config->head))
		return;
	WQbuffer	query = WQbufferCreate();
	WQbuffer	definition = WQbufferCreate();

	WQbufferAppend(query, "SELECT nspname, prsname FROM vq_ts_parser p, vq_namespace n WHERE p.oid = '%u' AND "
				   "n.oid = prsnamespace", config->parser);
	beginTextSearchDefinition(archive, &config->head, "CONFIGURATION", "PARSER", query->data, "prsname", definition);
	WQbufferAppendStr(definition, " );\n");

	WQbufferReset(query);
	WQbufferAppend(query, "SELECT \n  ( SELECT alias FROM vq_catalog.ts_token_type('%u'::vq_catalog.oid) AS t \n"
				   "    WHERE t.tokid = m.maptokentype ) AS tokenname, \n"
				   "  m.mapdict::vq_catalog.regdictionary AS dictname \nFROM vq_catalog.vq_ts_config_map AS m \n"
				   "WHERE m.mapcfg = '%u' \nORDER BY m.mapcfg, m.maptokentype, m.mapseqno",
				   config->parser, config->head.catalogKey.oid);
	WQresult   *res = executeQuery(archive, query->data, WQ_ROWS);
	int			rows = WQntuples(res);
	int			tokenColumn = WQfnumber(res, "tokenname");
	int			dictionaryColumn = WQfnumber(res, "dictname");

	for (int i = 0; i < rows; i++)
	{
		const char *token = WQgetvalue(res, i, tokenColumn);
		const char *dictionary = WQgetvalue(res, i, dictionaryColumn);

		if (i > 0 && strcmp(token, WQgetvalue(res, i - 1, tokenColumn)) == 0)
		{
			WQbufferAppend(definition, ", %s", dictionary);
			continue;
		}
		if (i > 0)
			WQbufferAppendStr(definition, ";\n");
		WQbufferAppend(definition, "\nALTER TEXT SEARCH CONFIGURATION %s\n", formatIdentifier(config->head.name));
		WQbufferAppend(definition, "    ADD MAPPING FOR %s WITH %s", formatIdentifier(token), dictionary);
	}
	if (rows > 0)
		WQbufferAppendStr(definition, ";\n");
	WQclear(res);
	addTextSearchEntries(archive, &config->head, "CONFIGURATION", config->owner, definition);
	WQbufferDestroy(query);
	WQbufferDestroy(definition);
}

void
emitForeignDataWrapper(ArchiveState *archive, ForeignDataWrapperItem *wrapper)
{
	if (skipped(&wrapper->head))
		return;
	WQbuffer	definition = WQbufferCreate();
	WQbuffer	label = WQbufferCreate();

	WQbufferAppend(definition, "CREATE FOREIGN DATA WRAPPER %s", formatIdentifier(wrapper->head.name));
	if (strcmp(wrapper->handler, "-") != 0)
		WQbufferAppend(definition, " HANDLER %s", wrapper->handler);
	if (strcmp(wrapper->validator, "-") != 0)
		WQbufferAppend(definition, " VALIDATOR %s", wrapper->validator);
	appendOptions(definition, wrapper->options);
	WQbufferAppendStr(definition, ";\n");
	addForeignEntry(archive, &wrapper->head, "FOREIGN DATA WRAPPER", wrapper->owner, definition, label);
	emitPrivileges(archive, wrapper->head.dumpId, "FOREIGN DATA WRAPPER", formatIdentifier(wrapper->head.name),
				   nullptr, wrapper->head.name, nullptr, wrapper->owner, wrapper->acl);
	emitComment(archive, label->data, nullptr, wrapper->owner, wrapper->head.catalogKey, 0, wrapper->head.dumpId);
	WQbufferDestroy(definition);
	WQbufferDestroy(label);
}

void
emitForeignServer(ArchiveState *archive, ForeignServerItem *server)
{
	if (skipped(&server->head))
		return;
	WQbuffer	query = WQbufferCreate();
	WQbuffer	definition = WQbufferCreate();
	WQbuffer	label = WQbufferCreate();

	setSourceSchema(archive, "vq_catalog");
	WQbufferAppend(query, "SELECT fdwname FROM vq_foreign_data_wrapper w WHERE w.oid = '%u'", server->wrapper);
	WQresult   *res = querySingleRow(archive, query->data);

	WQbufferAppend(definition, "CREATE SERVER %s", formatIdentifier(server->head.name));
	if (server->serverType != nullptr && server->serverType[0] != '\0')
	{
		WQbufferAppendStr(definition, " TYPE ");
		appendLiteral(archive, definition, server->serverType);
	}
	if (server->serverVersion != nullptr && server->serverVersion[0] != '\0')
	{
		WQbufferAppendStr(definition, " VERSION ");
		appendLiteral(archive, definition, server->serverVersion);
	}
	WQbufferAppend(definition, " FOREIGN DATA WRAPPER %s", formatIdentifier(textValue(res, 0, "fdwname")));
	WQclear(res);
	appendOptions(definition, server->options);
	WQbufferAppendStr(definition, ";\n");
	addForeignEntry(archive, &server->head, "SERVER", server->owner, definition, label);
	emitPrivileges(archive, server->head.dumpId, "FOREIGN SERVER", formatIdentifier(server->head.name), nullptr,
				   server->head.name, nullptr, server->owner, server->acl);
	emitUserMappings(archive, server->head.name, nullptr, server->owner, server->head.catalogKey, server->head.dumpId);
	emitComment(archive, label->data, nullptr, server->owner, server->head.catalogKey, 0, server->head.dumpId);
	for (WQbuffer b : {query, definition, label})
		WQbufferDestroy(b);
}

void
emitUserMappings(ArchiveState *archive, const char *serverName, const char *schemaName, const char *owner,
				 CatalogObjectKey serverKey, DumpObjectId serverId)
{
	if (archive->serverVersion >= 70300)
		setSourceSchema(archive, "vq_catalog");
	WQbuffer	query = WQbufferCreate();
	WQbuffer	definition = WQbufferCreate();
	WQbuffer	drop = WQbufferCreate();
	WQbuffer	tag = WQbufferCreate();

	WQbufferAppend(query, "SELECT usename, array_to_string(ARRAY(SELECT quote_ident(option_name) || ' ' || "
				   "quote_literal(option_value) FROM vq_options_to_table(umoptions) ORDER BY option_name), "
				   "E',\n    ') AS umoptions FROM vq_user_mappings WHERE srvid = '%u' ORDER BY usename",
				   serverKey.oid);
	WQresult   *res = executeQuery(archive, query->data, WQ_ROWS);
	int			userColumn = WQfnumber(res, "usename");
	int			optionsColumn = WQfnumber(res, "umoptions");

	for (int i = 0; i < WQntuples(res); i++)
	{
		const char *user = WQgetvalue(res, i, userColumn);

		WQbufferReset(definition);
		WQbufferAppend(definition, "CREATE USER MAPPING FOR %s", formatIdentifier(user));
		WQbufferAppend(definition, " SERVER %s", formatIdentifier(serverName));
		appendOptions(definition, WQgetvalue(res, i, optionsColumn));
		WQbufferAppendStr(definition, ";\n");
		WQbufferReset(drop);
		WQbufferAppend(drop, "DROP USER MAPPING FOR %s", formatIdentifier(user));
		WQbufferAppend(drop, " SERVER %s;\n", formatIdentifier(serverName));
		WQbufferReset(tag);
		WQbufferAppend(tag, "USER MAPPING %s SERVER %s", user, serverName);
		addTocEntry(archive, kNoKey, newDumpId(), tag->data, schemaName, nullptr, owner, false, "USER MAPPING",
					SECTION_PRE_DATA, definition->data, drop->data, nullptr, &serverId, 1, nullptr, nullptr);
	}
	WQclear(res);
	for (WQbuffer b : {query, definition, drop, tag})
		WQbufferDestroy(b);
}

void
emitDatabase(ArchiveState *archive)
{
	if (dumpSettings.verbose)
		reportToolMessage(nullptr, "saving database definition\n");
	setSourceSchema(archive, "vq_catalog");
	const char *name = WQdb(archiveConnection(archive));
	char	   *query = databaseQuery(archive, name);
	WQresult   *res = querySingleRow(archive, query);
	CatalogObjectKey key = {oidValue(res, 0, "tableoid"), oidValue(res, 0, "oid")};
	const char *owner = textValue(res, 0, "dba");
	const char *collate = textValue(res, 0, "datcollate");
	const char *ctype = textValue(res, 0, "datctype");
	const char *encoding = textValue(res, 0, "encoding");
	const char *tablespace = textValue(res, 0, "tablespace");
	DumpObjectId databaseId = newDumpId();
	WQbuffer	definition = WQbufferCreate();
	WQbuffer	drop = WQbufferCreate();

	WQbufferAppend(definition, "CREATE DATABASE %s WITH TEMPLATE = template0", formatIdentifier(name));
	for (auto [clause, value] : {std::pair{" ENCODING = ", encoding}, std::pair{" LC_COLLATE = ", collate},
								 std::pair{" LC_CTYPE = ", ctype}})
		if (value[0] != '\0')
		{
			WQbufferAppendStr(definition, clause);
			appendLiteral(archive, definition, value);
		}
	if (tablespace[0] != '\0' && strcmp(tablespace, "vq_default") != 0)
		WQbufferAppend(definition, " TABLESPACE = %s", formatIdentifier(tablespace));
	WQbufferAppendStr(definition, ";\n");
	if (dumpSettings.binaryUpgrade)
	{
		WQbufferAppendStr(definition, "\n-- For binary upgrade, set datfrozenxid and datminmxid.\n");
		WQbufferAppend(definition, "UPDATE vq_catalog.vq_database\nSET datfrozenxid = '%u', datminmxid = '%u'\n"
					   "WHERE\tdatname = ", oidValue(res, 0, "datfrozenxid"), oidValue(res, 0, "datminmxid"));
		appendLiteral(archive, definition, name);
		WQbufferAppendStr(definition, ";\n");
	}
	WQbufferAppend(drop, "DROP DATABASE %s;\n", formatIdentifier(name));
	addTocEntry(archive, key, databaseId, name, nullptr, nullptr, owner, false, "DATABASE", SECTION_PRE_DATA,
				definition->data, drop->data, nullptr, nullptr, 0, nullptr, nullptr);
	if (dumpSettings.binaryUpgrade)
	{
		emitLargeObjectCatalogHorizons(archive, relation_oid::vq_largeobject, "vq_largeobject");
		if (archive->serverVersion >= 90000)
			emitLargeObjectCatalogHorizons(archive, relation_oid::vq_largeobject_metadata, "vq_largeobject_metadata");
	}

	if (archive->serverVersion >= 80200)
	{
		const char *description = textValue(res, 0, "description");

		if (description[0] != '\0')
		{
			WQbufferReset(definition);
			WQbufferAppend(definition, "COMMENT ON DATABASE %s IS ", formatIdentifier(name));
			appendLiteral(archive, definition, description);
			WQbufferAppendStr(definition, ";\n");
			addDatabaseCompanion(archive, key, name, owner, "COMMENT", definition->data, databaseId);
		}
	}
	else
	{
		WQbufferReset(definition);
		WQbufferAppend(definition, "DATABASE %s", formatIdentifier(name));
		emitComment(archive, definition->data, nullptr, "", key, 0, databaseId);
	}

	if (!dumpSettings.noSecurityLabels && archive->serverVersion >= 90200)
	{
		WQbuffer	labelQuery = WQbufferCreate();

		buildSharedLabelQuery("vq_database", key.oid, labelQuery);
		WQresult   *labels = executeQuery(archive, labelQuery->data, WQ_ROWS);

		WQbufferReset(definition);
		emitSharedLabels(archiveConnection(archive), labels, definition, "DATABASE", name);
		if (definition->len > 0)
			addDatabaseCompanion(archive, key, name, owner, "SECURITY LABEL", definition->data, databaseId);
		WQclear(labels);
		WQbufferDestroy(labelQuery);
	}
	WQclear(res);
	tool_free(query);
	WQbufferDestroy(definition);
	WQbufferDestroy(drop);
}

void
emitLargeObject(ArchiveState *archive, LargeObjectItem *largeObject)
{
	const char *oidText = largeObject->head.name;
	WQbuffer	definition = WQbufferCreate();
	WQbuffer	drop = WQbufferCreate();
	WQbuffer	label = WQbufferCreate();

	WQbufferAppend(definition, "SELECT vq_catalog.lo_create('%s');\n", oidText);
	WQbufferAppend(drop, "SELECT vq_catalog.lo_unlink('%s');\n", oidText);
	WQbufferAppend(label, "LARGE OBJECT %s", oidText);
	addTocEntry(archive, largeObject->head.catalogKey, largeObject->head.dumpId, oidText, nullptr, nullptr,
				largeObject->owner, false, "BLOB", SECTION_PRE_DATA, definition->data, drop->data, nullptr, nullptr,
				0, nullptr, nullptr);
	emitComment(archive, label->data, nullptr, largeObject->owner, largeObject->head.catalogKey, 0,
				largeObject->head.dumpId);
	emitSecurityLabels(archive, label->data, nullptr, largeObject->owner, largeObject->head.catalogKey, 0,
					   largeObject->head.dumpId);
	if (largeObject->acl != nullptr)
		emitPrivileges(archive, largeObject->head.dumpId, "LARGE OBJECT", oidText, nullptr, label->data, nullptr,
					   largeObject->owner, largeObject->acl);
	for (WQbuffer b : {definition, drop, label})
		WQbufferDestroy(b);
}
