/*
 * dump_select.cpp
 *	  What vq_dump dumps: its help text, the output-format argument, the
 *	  expansion of schema and table patterns into OIDs, and the rules that
 *	  set each item's dump flag.
 */
#include "dump_catalog.h"

#include <libintl.h>
#include <stdlib.h>
#include <strings.h>

#include "access/transam.h"
#include "port/vq_snprintf.h"


void
printDumpUsage(const char *programName)
{
	vq_printf(gettext("%s dumps a database as a text file or to other formats.\n\n"), programName);
	vq_printf(gettext("Usage:\n"));
	vq_printf(gettext("  %s [OPTION]... [DBNAME]\n"), programName);
	vq_printf(gettext("\nGeneral options:\n"));
	vq_printf(gettext("  -f, --file=FILENAME          output file or directory name\n"));
	vq_printf(gettext("  -F, --format=c|d|t|p         output file format (custom, directory, tar,\n"
			  "                               plain text (default))\n"));
	vq_printf(gettext("  -j, --jobs=NUM               use this many parallel jobs to dump\n"));
	vq_printf(gettext("  -v, --verbose                verbose mode\n"));
	vq_printf(gettext("  -V, --version                output version information, then exit\n"));
	vq_printf(gettext("  -Z, --compress=0-9           compression level for compressed formats\n"));
	vq_printf(gettext("  --lock-wait-timeout=TIMEOUT  fail after waiting TIMEOUT for a table lock\n"));
	vq_printf(gettext("  -?, --help                   show this help, then exit\n"));
	vq_printf(gettext("\nOptions controlling the output content:\n"));
	vq_printf(gettext("  -a, --data-only              dump only the data, not the schema\n"));
	vq_printf(gettext("  -b, --blobs                  include large objects in dump\n"));
	vq_printf(gettext("  -c, --clean                  clean (drop) database objects before recreating\n"));
	vq_printf(gettext("  -C, --create                 include commands to create database in dump\n"));
	vq_printf(gettext("  -E, --encoding=ENCODING      dump the data in encoding ENCODING\n"));
	vq_printf(gettext("  -n, --schema=SCHEMA          dump the named schema(s) only\n"));
	vq_printf(gettext("  -N, --exclude-schema=SCHEMA  do NOT dump the named schema(s)\n"));
	vq_printf(gettext("  -o, --oids                   include OIDs in dump\n"));
	vq_printf(gettext("  -O, --no-owner               skip restoration of object ownership in\n"
			  "                               plain-text format\n"));
	vq_printf(gettext("  -s, --schema-only            dump only the schema, no data\n"));
	vq_printf(gettext("  -S, --superuser=NAME         superuser user name to use in plain-text format\n"));
	vq_printf(gettext("  -t, --table=TABLE            dump the named table(s) only\n"));
	vq_printf(gettext("  -T, --exclude-table=TABLE    do NOT dump the named table(s)\n"));
	vq_printf(gettext("  -x, --no-privileges          do not dump privileges (grant/revoke)\n"));
	vq_printf(gettext("  --binary-upgrade             for use by upgrade utilities only\n"));
	vq_printf(gettext("  --column-inserts             dump data as INSERT commands with column names\n"));
	vq_printf(gettext("  --disable-dollar-quoting     disable dollar quoting, use SQL standard quoting\n"));
	vq_printf(gettext("  --disable-triggers           disable triggers during data-only restore\n"));
	vq_printf(gettext("  --exclude-table-data=TABLE   do NOT dump data for the named table(s)\n"));
	vq_printf(gettext("  --inserts                    dump data as INSERT commands, rather than COPY\n"));
	vq_printf(gettext("  --no-security-labels         do not dump security label assignments\n"));
	vq_printf(gettext("  --no-synchronized-snapshots  do not use synchronized snapshots in parallel jobs\n"));
	vq_printf(gettext("  --no-tablespaces             do not dump tablespace assignments\n"));
	vq_printf(gettext("  --no-unlogged-table-data     do not dump unlogged table data\n"));
	vq_printf(gettext("  --quote-all-identifiers      quote all identifiers, even if not key words\n"));
	vq_printf(gettext("  --section=SECTION            dump named section (pre-data, data, or post-data)\n"));
	vq_printf(gettext("  --serializable-deferrable    wait until the dump can run without anomalies\n"));
	vq_printf(gettext("  --use-set-session-authorization\n"
			  "                               use SET SESSION AUTHORIZATION commands instead of\n"
			  "                               ALTER OWNER commands to set ownership\n"));
	vq_printf(gettext("\nConnection options:\n"));
	vq_printf(gettext("  -d, --dbname=DBNAME      database to dump\n"));
	vq_printf(gettext("  -h, --host=HOSTNAME      database server host or socket directory\n"));
	vq_printf(gettext("  -p, --port=PORT          database server port number\n"));
	vq_printf(gettext("  -U, --username=NAME      connect as specified database user\n"));
	vq_printf(gettext("  -w, --no-password        never prompt for password\n"));
	vq_printf(gettext("  -W, --password           force password prompt (should happen automatically)\n"));
	vq_printf(gettext("  --role=ROLENAME          do SET ROLE before dump\n"));
	vq_printf(gettext("\nIf no database name is supplied, then the VQDATABASE environment\n"
			  "variable value is used.\n\n"));
	vq_printf(gettext("Report bugs to <%s>.\n"), VQ_BUGREPORT);
}

ArchiveKind
parseOutputFormat(const char *format, ArchiveAccessMode *mode)
{
	*mode = archModeWrite;
	if (strcasecmp(format, "a") == 0 || strcasecmp(format, "append") == 0)
	{
		*mode = archModeAppend;
		return archNull;
	}
	if (strcasecmp(format, "c") == 0 || strcasecmp(format, "custom") == 0)
		return archCustom;
	if (strcasecmp(format, "d") == 0 || strcasecmp(format, "directory") == 0)
		return archDirectory;
	if (strcasecmp(format, "p") == 0 || strcasecmp(format, "plain") == 0)
		return archNull;
	if (strcasecmp(format, "t") == 0 || strcasecmp(format, "tar") == 0)
		return archTar;
	reportToolFailure(nullptr, "invalid output format \"%s\" specified\n", format);
}

static void
appendOidsOfQuery(ArchiveState *archive, WQbuffer query, OidChain *oids)
{
	WQresult   *res = executeQuery(archive, query->data, WQ_ROWS);

	for (int i = 0; i < WQntuples(res); i++)
		oidListAppend(oids, static_cast<Oid>(strtoul(WQgetvalue(res, i, 0), nullptr, 10)));
	WQclear(res);
}

void
expandSchemaPatterns(ArchiveState *archive, const StringList *patterns, OidChain *oids)
{
	if (patterns->head == nullptr)
		return;
	if (archive->serverVersion < 70300)
		reportToolFailure(nullptr, "server version must be at least 7.3 to use schema selection switches\n");
	WQbuffer	query = WQbufferCreate();

	for (StringListCell *cell = patterns->head; cell != nullptr; cell = cell->next)
	{
		if (cell != patterns->head)
			WQbufferAppendStr(query, "UNION ALL\n");
		WQbufferAppendStr(query, "SELECT oid FROM vq_catalog.vq_namespace n\n");
		translateNamePattern(archiveConnection(archive), query, cell->val, false, false, nullptr, "n.nspname",
							 nullptr, nullptr);
	}
	appendOidsOfQuery(archive, query, oids);
	WQbufferDestroy(query);
}

void
expandTablePatterns(ArchiveState *archive, const StringList *patterns, OidChain *oids)
{
	if (patterns->head == nullptr)
		return;
	WQbuffer	query = WQbufferCreate();

	for (StringListCell *cell = patterns->head; cell != nullptr; cell = cell->next)
	{
		if (cell != patterns->head)
			WQbufferAppendStr(query, "UNION ALL\n");
		WQbufferAppend(query,
					   "SELECT c.oid\nFROM vq_catalog.vq_class c\n"
					   "     LEFT JOIN vq_catalog.vq_namespace n ON n.oid = c.relnamespace\n"
					   "WHERE c.relkind in ('%c', '%c', '%c', '%c', '%c')\n",
					   'r', 'S', 'v', 'm', 'f');
		translateNamePattern(archiveConnection(archive), query, cell->val, true, false, "n.nspname", "c.relname",
							 nullptr, "vq_catalog.vq_table_is_visible(c.oid)");
	}
	appendOidsOfQuery(archive, query, oids);
	WQbufferDestroy(query);
}

bool
applyExtensionMembership(DumpItem *item)
{
	ExtensionItem *extension = owningExtensionOf(item->catalogKey);

	if (extension == nullptr)
		return false;
	item->extensionMember = true;
	addItemDependency(item, extension->head.dumpId);
	item->dump = dumpSettings.binaryUpgrade ? extension->head.dump : false;
	return true;
}

void
chooseSchemaDump(SchemaItem *schema)
{
	if (applyExtensionMembership(&schema->head))
		return;
	bool		dump;

	if (dumpSettings.tableInclude.head != nullptr)
		dump = false;
	else if (dumpSettings.schemaInclude.head != nullptr)
		dump = oidListContains(&dumpSettings.schemaInclude, schema->head.catalogKey.oid);
	else
		dump = !(strncmp(schema->head.name, "vq_", 3) == 0 || strcmp(schema->head.name, "information_schema") == 0);
	if (dump && oidListContains(&dumpSettings.schemaExclude, schema->head.catalogKey.oid))
		dump = false;
	schema->head.dump = dump;
}

void
chooseTableDump(TableItem *table)
{
	if (applyExtensionMembership(&table->head))
		return;
	bool		dump;

	if (dumpSettings.tableInclude.head != nullptr)
		dump = oidListContains(&dumpSettings.tableInclude, table->head.catalogKey.oid);
	else
		dump = table->head.schema->head.dump;
	if (dump && oidListContains(&dumpSettings.tableExclude, table->head.catalogKey.oid))
		dump = false;
	table->head.dump = dump;
}

void
chooseTypeDump(TypeItem *type)
{
	if (type->relationOid != 0 && type->relationKind != 'c')
	{
		TableItem  *table = tableItemByOid(type->relationOid);

		type->head.kind = ITEM_DUMMY_TYPE;
		type->head.dump = table != nullptr ? table->head.dump : false;
		return;
	}
	if (type->isArray)
		type->head.kind = ITEM_DUMMY_TYPE;
	if (applyExtensionMembership(&type->head))
		return;
	type->head.dump = type->head.schema->head.dump;
}

void
chooseDefaultPrivilegesDump(DefaultPrivilegesItem *item)
{
	item->head.dump = item->head.schema != nullptr ? item->head.schema->head.dump : dumpSettings.includeEverything;
}

static void
chooseBuiltinOrEverything(DumpItem *item)
{
	if (applyExtensionMembership(item))
		return;
	item->dump = item->catalogKey.oid < FirstNormalObjectId ? false : dumpSettings.includeEverything;
}

void
chooseCastDump(CastItem *cast)
{
	chooseBuiltinOrEverything(&cast->head);
}

void
chooseLanguageDump(LanguageItem *language)
{
	chooseBuiltinOrEverything(&language->head);
}

void
chooseExtensionDump(ExtensionItem *extension)
{
	if (dumpSettings.binaryUpgrade && extension->head.catalogKey.oid < FirstNormalObjectId)
		extension->head.dump = false;
	else
		extension->head.dump = dumpSettings.includeEverything;
}

void
chooseObjectDump(DumpItem *item)
{
	if (applyExtensionMembership(item))
		return;
	item->dump = item->schema != nullptr ? item->schema->head.dump : dumpSettings.includeEverything;
}

void
chooseOwnerNameSubquery(int serverVersion)
{
	if (serverVersion >= 80100)
		dumpSettings.ownerNameSubquery = "SELECT rolname FROM vq_catalog.vq_roles WHERE oid =";
	else if (serverVersion >= 70300)
		dumpSettings.ownerNameSubquery = "SELECT usename FROM vq_catalog.vq_user WHERE usesysid =";
	else
		dumpSettings.ownerNameSubquery = "SELECT usename FROM vq_user WHERE usesysid =";
}
