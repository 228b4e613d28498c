/*
 * emit_objects_main.cpp
 *	  A test entry of vq_dump's writers of text-search objects, foreign
 *	  data, the database and large objects, for the end-to-end checks
 *	  against a real server: reads the catalog of a database, writes the
 *	  database entry and then those objects' entries, kind by kind and by
 *	  name, and prints the archive as a plain script on standard output.
 *
 *	  vq_test_emit_objects [-C] [-a] [-s] [--binary-upgrade] -p PORT -U USER DBNAME
 */
#include "c.h"

#include <algorithm>
#include <stdlib.h>
#include <string.h>

#include "dump_emit.h"

namespace
{

/* The order the entries are written in: what a definition names comes first. */
int
rank(DumpItemKind kind)
{
	constexpr DumpItemKind order[] = {ITEM_TS_PARSER, ITEM_TS_TEMPLATE, ITEM_TS_DICTIONARY, ITEM_TS_CONFIGURATION, ITEM_FOREIGN_DATA_WRAPPER, ITEM_FOREIGN_SERVER,
		ITEM_LARGE_OBJECT};

	for (size_t i = 0; i < lengthof(order); i++)
		if (order[i] == kind)
			return static_cast<int>(i);
	return -1;
}

void
emitObject(ArchiveState *archive, DumpItem *item)
{
	switch (item->kind)
	{
		case ITEM_TS_PARSER:
			emitTextSearchParser(archive, reinterpret_cast<TextSearchParserItem *>(item));
			break;
		case ITEM_TS_TEMPLATE:
			emitTextSearchTemplate(archive, reinterpret_cast<TextSearchTemplateItem *>(item));
			break;
		case ITEM_TS_DICTIONARY:
			emitTextSearchDictionary(archive, reinterpret_cast<TextSearchDictionaryItem *>(item));
			break;
		case ITEM_TS_CONFIGURATION:
			emitTextSearchConfiguration(archive, reinterpret_cast<TextSearchConfigItem *>(item));
			break;
		case ITEM_FOREIGN_DATA_WRAPPER:
			emitForeignDataWrapper(archive, reinterpret_cast<ForeignDataWrapperItem *>(item));
			break;
		case ITEM_FOREIGN_SERVER:
			emitForeignServer(archive, reinterpret_cast<ForeignServerItem *>(item));
			break;
		case ITEM_LARGE_OBJECT:
			emitLargeObject(archive, reinterpret_cast<LargeObjectItem *>(item));
			break;
		default:
			break;
	}
}

}								/* namespace */

int
main(int argc, char **argv)
{
	toolProgramName = "vq_dump";
	init_parallel_support();
	const char *port = nullptr;
	const char *user = nullptr;
	const char *database = nullptr;
	bool		createDatabase = false;

	for (int i = 1; i < argc; i++)
	{
		const char *a = argv[i];

		if (strcmp(a, "-C") == 0)
			createDatabase = true;
		else if (strcmp(a, "-a") == 0)
			dumpSettings.dataOnly = true;
		else if (strcmp(a, "-s") == 0)
			dumpSettings.schemaOnly = true;
		else if (strcmp(a, "--binary-upgrade") == 0)
			dumpSettings.binaryUpgrade = true;
		else if (strcmp(a, "-p") == 0 && i + 1 < argc)
			port = argv[++i];
		else if (strcmp(a, "-U") == 0 && i + 1 < argc)
			user = argv[++i];
		else if (a[0] != '-' && database == nullptr)
			database = a;
		else
			reportToolFailure(nullptr, "unknown option \"%s\"\n", a);
	}
	/* The archive lives until the program ends, as in the dump programs. */
	static ArchiveState *archive;

	archive = createArchive(nullptr, archNull, 0, archModeWrite, nullptr);
	archive->minServerVersion = 70000;
	archive->maxServerVersion = 90399;
	closeArchiveAtExit(archive);
	connectArchiveDatabase(archive, database, nullptr, port, user, 1);
	WQconn	   *conn = archiveConnection(archive);
	const char *strings = WQparameterStatus(conn, "standard_conforming_strings");

	archive->encoding = WQclientEncoding(conn);
	archive->standardStrings = strings != nullptr && strcmp(strings, "on") == 0;
	chooseOwnerNameSubquery(archive->serverVersion);
	executeStatement(archive, "BEGIN");
	executeStatement(archive, "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
	int			tableCount;

	readDumpCatalog(archive, &tableCount);
	readLargeObjects(archive);
	DumpItem  **items;
	int			count;

	collectDumpItems(&items, &count);
	DumpItem  **end = std::remove_if(items, items + count, [](DumpItem *item) { return rank(item->kind) < 0; });

	std::sort(items, end, [](DumpItem *a, DumpItem *b) {
		if (rank(a->kind) != rank(b->kind))
			return rank(a->kind) < rank(b->kind);
		int			order = strcmp(a->name, b->name);

		return order != 0 ? order < 0 : a->catalogKey.oid < b->catalogKey.oid;
	});
	emitEncodingEntry(archive);
	emitStandardStringsEntry(archive);
	emitDatabase(archive);
	for (DumpItem **item = items; item < end; item++)
		emitObject(archive, *item);
	free(items);
	archive->archiveDbName = const_cast<char *>(WQdb(conn));

	static RestoreSettings *settings;

	settings = makeRestoreOptions();
	settings->createDatabase = createDatabase;
	applyRestoreOptions(archive, settings);
	restoreArchiveItems(archive);
	finishArchive(archive);
	return 0;
}
