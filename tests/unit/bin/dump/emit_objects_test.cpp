/*
 * emit_objects_test.cpp
 *	  vq_dump's writers of text-search objects, foreign-data wrappers and
 *	  servers with their user mappings, the database and large objects,
 *	  against the scripted fake server: the entries each writes, plain and
 *	  in binary-upgrade mode.
 *
 * Comments and labels are read once a program and kept, so every test here
 * serves the same canned catalog (kCatalog) and uses objects of its own.
 */
#include "c.h"

#include <gtest/gtest.h>
#include <string.h>
#include <string>

#include "catalog/vq_relation_oids.h"
#include "dump_emit.h"
#include "dump_test_archive.h"

namespace
{

// Turns a catalog OID into the decimal text that is spliced between the raw string pieces of
// kCatalog.
std::string
oid(Oid value)
{
	return std::to_string(value);
}

/* Rows as the server sends them: comments and labels sorted by catalog, object and sub-id. */
const std::string kCatalog = R"([
	["SELECT description, classoid", ["description", "classoid", "objoid", "objsubid"],
	 [["the database", ")" + oid(relation_oid::vq_database) + R"(", "16384", "0"],
	  ["a server", ")" + oid(relation_oid::vq_foreign_server) + R"(", "17020", "0"],
	  ["a wrapper", ")" + oid(relation_oid::vq_foreign_data_wrapper) + R"(", "17010", "0"],
	  ["a picture", ")" + oid(relation_oid::vq_largeobject) + R"(", "5000", "0"],
	  ["a dictionary", ")" + oid(relation_oid::vq_ts_dict) + R"(", "17003", "0"],
	  ["a parser", ")" + oid(relation_oid::vq_ts_parser) + R"(", "17001", "0"]]],
	["SELECT label, provider, classoid", ["label", "provider", "classoid", "objoid", "objsubid"],
	 [["lo label", "selinux", ")" + oid(relation_oid::vq_largeobject) + R"(", "5000", "0"]]],
	["SELECT '3717'::vq_catalog.regproc", ["regproc"], [["prsd_start"]]],
	["SELECT '3718'::vq_catalog.regproc", ["regproc"], [["prsd_nexttoken"]]],
	["SELECT '3719'::vq_catalog.regproc", ["regproc"], [["prsd_end"]]],
	["SELECT '3720'::vq_catalog.regproc", ["regproc"], [["prsd_headline"]]],
	["SELECT '3721'::vq_catalog.regproc", ["regproc"], [["prsd_lextype"]]],
	["SELECT '3725'::vq_catalog.regproc", ["regproc"], [["dsimple_init"]]],
	["SELECT '3726'::vq_catalog.regproc", ["regproc"], [["dsimple_lexize"]]],
	["SELECT nspname, tmplname FROM vq_ts_template p, vq_namespace n WHERE p.oid = '3727'", ["nspname", "tmplname"],
	 [["vq_catalog", "simple"]]],
	["SELECT nspname, tmplname FROM vq_ts_template p, vq_namespace n WHERE p.oid = '17002'", ["nspname", "tmplname"],
	 [["public", "My Template"]]],
	["SELECT nspname, prsname FROM vq_ts_parser p, vq_namespace n WHERE p.oid = '3722'", ["nspname", "prsname"],
	 [["vq_catalog", "default"]]],
	["SELECT \n  ( SELECT alias FROM vq_catalog.ts_token_type('3722'::vq_catalog.oid) AS t \n    WHERE t.tokid = m.maptokentype ) AS tokenname, \n  m.mapdict::vq_catalog.regdictionary AS dictname \nFROM vq_catalog.vq_ts_config_map AS m \nWHERE m.mapcfg = '17004' ",
	 ["tokenname", "dictname"],
	 [["asciiword", "english_stem"], ["asciiword", "simple"], ["word", "english_stem"], ["word", "vq_catalog.simple"]]],
	["SELECT fdwname FROM vq_foreign_data_wrapper w WHERE w.oid = '17010'", ["fdwname"], [["files"]]],
	["SELECT usename, array_to_string", ["usename", "umoptions"],
	 [["alice", ""], ["Bob", "password 'x''y'"]]],
	["SELECT tableoid, oid, (SELECT rolname FROM vq_catalog.vq_roles WHERE oid = datdba) AS dba, vq_encoding_to_char(encoding) AS encoding, datcollate, datctype, datfrozenxid, 0 AS datminmxid",
	 ["tableoid", "oid", "dba", "encoding", "datcollate", "datctype", "datfrozenxid", "datminmxid", "tablespace",
	  "description"],
	 [[")" + oid(relation_oid::vq_database) + R"(", "16384", "alice", "UTF8", "C", "C", "900", "0", "Fast Disk", ""]]],
	["SELECT (SELECT oid FROM vq_class WHERE relname = 'vq_database') AS tableoid", ["tableoid", "oid", "dba",
	  "encoding", "datcollate", "datctype", "datfrozenxid", "datminmxid", "tablespace"],
	 [[")" + oid(relation_oid::vq_database) + R"(", "16384", "old", "SQL_ASCII", null, null, "0", "0", null]]],
	["SELECT relfrozenxid, 0 AS relminmxid", ["relfrozenxid", "relminmxid"], [["600", "0"]]],
	["SELECT tableoid, oid, (SELECT rolname", ["tableoid", "oid", "dba", "encoding", "datcollate", "datctype",
	  "datfrozenxid", "datminmxid", "tablespace", "description"],
	 [[")" + oid(relation_oid::vq_database) + R"(", "16384", "alice", "UTF8", "C", "en_US.UTF-8", "1800", "7",
	   "vq_default", "the database"]]],
	["SELECT tableoid, oid, (SELECT usename", ["tableoid", "oid", "dba", "encoding", "datcollate", "datctype",
	  "datfrozenxid", "datminmxid", "tablespace"],
	 [[")" + oid(relation_oid::vq_database) + R"(", "16384", "alice", "LATIN1", null, null, "0", "0", null]]],
	["SELECT provider, label FROM vq_catalog.vq_shseclabel", ["provider", "label"], [["selinux", "db_t"]]],
	["SELECT relfrozenxid, relminmxid\nFROM vq_catalog.vq_class\nWHERE oid = 2613;", ["relfrozenxid", "relminmxid"],
	 [["1700", "3"]]],
	["SELECT relfrozenxid, relminmxid\nFROM vq_catalog.vq_class\nWHERE oid = 2995;", ["relfrozenxid", "relminmxid"],
	 [["1701", "4"]]]
])";

/* Restores the program's dump settings when a test ends. */
struct SettingsGuard
{
	// This covers dumpSettings alone. The owner subquery picked by chooseOwnerNameSubquery lies
	// outside it, so tests that change that must set it back themselves.
	DumpSettings saved = dumpSettings;

	~SettingsGuard() { dumpSettings = saved; }
};

// Items that name the same schema get the same SchemaItem pointer. The array is static, so the
// pointers stay valid after a test ends. It has room for four different names, and the tests here
// use one, "public".
SchemaItem *
schemaNamed(const char *name)
{
	static SchemaItem schemas[4];
	static int	used = 0;

	for (int i = 0; i < used; i++)
		if (strcmp(schemas[i].head.name, name) == 0)
			return &schemas[i];
	// The pointer is stored without copying the text, so the name must live as long as the
	// program; the callers pass string literals.
	schemas[used].head.name = const_cast<char *>(name);
	return &schemas[used++];
}

/* Registers an item (giving it a dump ID) and names it. */
template<typename Item>
Item *
newItem(DumpItemKind kind, const char *name, const char *schema, Oid catalog, Oid object)
{
	// The parentheses zero the fields, so a test sets just what it needs, and an unset OID or
	// string reads as absent. The item is not deleted, which keeps the pointer given to
	// registerDumpItem valid for later tests.
	Item	   *item = new Item();

	item->head.kind = kind;
	item->head.catalogKey = {catalog, object};
	// Registration also turns on the item's dump flag: the flag starts out zero and is not set
	// here, yet the items are written, while a dictionary with dump set to false is not. Kind and
	// catalog key are filled in first, and name and schema afterwards, where the call cannot
	// overwrite them.
	registerDumpItem(&item->head);
	item->head.name = const_cast<char *>(name);
	item->head.schema = schema != nullptr ? schemaNamed(schema) : nullptr;
	return item;
}

/* Makes an item a member of a new extension; returns the extension's dump ID. */
DumpObjectId
makeExtensionMember(DumpItem *item)
{
	// The flag and the dependency belong together. The writers find the extension's name through
	// the item's dependencies, and the flag alone ends the program with "could not find parent
	// extension", as the template test shows.
	ExtensionItem *extension = newItem<ExtensionItem>(ITEM_EXTENSION, "vq_ext", nullptr, 3079, 17100);

	item->extensionMember = true;
	addItemDependency(item, extension->head.dumpId);
	return extension->head.dumpId;
}

}								/* namespace */

// Writes a parser and then a template, each twice into one archive, with an optional support
// function added the second time. The parser's second entry is also made for a binary upgrade.
TEST(EmitTextSearch, ParserAndTemplate)
{
	SettingsGuard guard;
	CannedArchive canned(kCatalog);
	auto	   *parser = newItem<TextSearchParserItem>(ITEM_TS_PARSER, "My Parser", "public", relation_oid::vq_ts_parser,
													   17001);
	auto	   *tmpl = newItem<TextSearchTemplateItem>(ITEM_TS_TEMPLATE, "tmpl", "public", relation_oid::vq_ts_template,
													   17002);

	// Each OID is turned into a name by a canned regproc query, such as 3717 into prsd_start. The
	// headline is still zero here, so the first entry has no HEADLINE line.
	parser->start = 3717;
	parser->token = 3718;
	parser->end = 3719;
	parser->lexTypes = 3721;
	tmpl->lexize = 3726;
	emitTextSearchParser(canned.archive, parser);
	parser->headline = 3720;
	dumpSettings.binaryUpgrade = true;
	makeExtensionMember(&parser->head);
	emitTextSearchParser(canned.archive, parser);
	// Switched off again so that the template, which belongs to no extension, is written in the
	// plain form.
	dumpSettings.binaryUpgrade = false;
	emitTextSearchTemplate(canned.archive, tmpl);
	tmpl->init = 3725;
	emitTextSearchTemplate(canned.archive, tmpl);
	// Both parser entries are the same up to END. The text is cut there because HEADLINE, when
	// present, comes before LEXTYPES.
	std::string first = "TEXT SEARCH PARSER|My Parser|2|public||\n"
		"CREATE TEXT SEARCH PARSER \"My Parser\" (\n"
		"    START = prsd_start,\n"
		"    GETTOKEN = prsd_nexttoken,\n"
		"    END = prsd_end,\n";
	// The DROP statement names the schema while the CREATE statement leaves it to the search path.
	std::string drop = "--drop\nDROP TEXT SEARCH PARSER public.\"My Parser\";\n"
		"COMMENT|TEXT SEARCH PARSER \"My Parser\"|1|-||0\n"
		"COMMENT ON TEXT SEARCH PARSER \"My Parser\" IS 'a parser';\n";

	// Dump IDs come from a counter shared by all tests in the program, so their values depend on
	// what ran before. Passing the parser's ID makes entries() print IDs relative to it, and a
	// dependency on the parser itself reads as 0.
	EXPECT_EQ(canned.entries(parser->head.dumpId),
			  first + "    LEXTYPES = prsd_lextype );\n" + drop +
			  first + "    HEADLINE = prsd_headline,\n    LEXTYPES = prsd_lextype );\n"
			  "\n-- For binary upgrade, handle extension membership the hard way\n"
			  "ALTER EXTENSION vq_ext ADD TEXT SEARCH PARSER \"My Parser\";\n" + drop +
			  "TEXT SEARCH TEMPLATE|tmpl|2|public||\n"
			  "CREATE TEXT SEARCH TEMPLATE tmpl (\n    LEXIZE = dsimple_lexize );\n"
			  "--drop\nDROP TEXT SEARCH TEMPLATE public.tmpl;\n"
			  "TEXT SEARCH TEMPLATE|tmpl|2|public||\n"
			  "CREATE TEXT SEARCH TEMPLATE tmpl (\n    INIT = dsimple_init,\n    LEXIZE = dsimple_lexize );\n"
			  "--drop\nDROP TEXT SEARCH TEMPLATE public.tmpl;\n");
	/* a member without its extension among its dependencies cannot be written for a binary upgrade */
	tmpl->head.extensionMember = true;
	// The template has the flag but no dependency on an extension. The emitter exits in the child
	// process of EXPECT_EXIT, so this process goes on to the log check.
	dumpSettings.binaryUpgrade = true;
	EXPECT_EXIT(emitTextSearchTemplate(canned.archive, tmpl), testing::ExitedWithCode(1),
				"could not find parent extension for TEXT SEARCH TEMPLATE tmpl");
	/* the support functions are named with the search path on the object's schema */
	std::string log = canned.log();

	// The order matters because regproc output leaves out the schema of a function found on the
	// current search path. If the SET were missing, find would return npos, the largest value, and
	// the comparison would fail.
	EXPECT_LT(log.find("SET search_path = public, vq_catalog"), log.find("SELECT '3717'::vq_catalog.regproc")) << log;
}

/* A dictionary names its template's schema only when it is another; the options follow the template. */
TEST(EmitTextSearch, Dictionaries)
{
	SettingsGuard guard;
	CannedArchive canned(kCatalog);
	auto	   *english = newItem<TextSearchDictionaryItem>(ITEM_TS_DICTIONARY, "english", "public", relation_oid::vq_ts_dict,
															17003);
	auto	   *own = newItem<TextSearchDictionaryItem>(ITEM_TS_DICTIONARY, "own", "public", relation_oid::vq_ts_dict, 17005);

	english->owner = const_cast<char *>("alice");
	// Template 3727 is in vq_catalog and the dictionary in public, so the name is written with its
	// schema. Template 17002 is in public like its dictionary and appears as plain "My Template".
	english->templateOid = 3727;
	// The option text is already in SQL form and is copied as it stands after the template line.
	// The other dictionary leaves it null, so its definition ends with the template.
	english->initOptions = const_cast<char *>("language = 'english', stopwords = 'english'");
	own->owner = const_cast<char *>("bob");
	own->templateOid = 17002;
	emitTextSearchDictionary(canned.archive, english);
	EXPECT_EQ(canned.entries(english->head.dumpId),
			  "TEXT SEARCH DICTIONARY|english|2|public|alice|\n"
			  "CREATE TEXT SEARCH DICTIONARY english (\n"
			  "    TEMPLATE = vq_catalog.simple,\n    language = 'english', stopwords = 'english' );\n"
			  "--drop\nDROP TEXT SEARCH DICTIONARY public.english;\n"
			  "COMMENT|TEXT SEARCH DICTIONARY english|1|-|alice|0\n"
			  "COMMENT ON TEXT SEARCH DICTIONARY english IS 'a dictionary';\n");
	// A second archive keeps the first dictionary's entries out of the comparison and lets the
	// count below start from this one alone.
	CannedArchive second(kCatalog);

	emitTextSearchDictionary(second.archive, own);
	EXPECT_EQ(second.entries(),
			  "TEXT SEARCH DICTIONARY|own|2|public|bob|\n"
			  "CREATE TEXT SEARCH DICTIONARY own (\n    TEMPLATE = \"My Template\" );\n"
			  "--drop\nDROP TEXT SEARCH DICTIONARY public.own;\n");
	/* not dumped, or a data-only dump: nothing */
	own->head.dump = false;
	// The two calls test one condition each: dump is put back to true before dataOnly is set. The
	// count stays at the 1 from the earlier call.
	emitTextSearchDictionary(second.archive, own);
	own->head.dump = true;
	dumpSettings.dataOnly = true;
	emitTextSearchDictionary(second.archive, own);
	EXPECT_EQ(second.archive->tocCount, 1);
}

/* Two tokens mapped to two dictionaries each: one ALTER for each token, listing both. */
TEST(EmitTextSearch, ConfigurationMappings)
{
	SettingsGuard guard;
	CannedArchive canned(kCatalog);
	auto	   *config = newItem<TextSearchConfigItem>(ITEM_TS_CONFIGURATION, "english", "public", relation_oid::vq_ts_config,
													   17004);

	config->owner = const_cast<char *>("alice");
	// Parser 3722 resolves to vq_catalog and default, and the name is quoted because default is a
	// reserved word.
	config->parser = 3722;
	// The four mapping rows arrive grouped by token, and a change of token name starts a new
	// ALTER: two rows for asciiword, then two for word. The dictionary names come from
	// regdictionary ready to use, so vq_catalog.simple must not be quoted again. All of it goes
	// into the one entry of the configuration.
	emitTextSearchConfiguration(canned.archive, config);
	EXPECT_EQ(canned.entries(),
			  "TEXT SEARCH CONFIGURATION|english|2|public|alice|\n"
			  "CREATE TEXT SEARCH CONFIGURATION english (\n    PARSER = vq_catalog.\"default\" );\n"
			  "\nALTER TEXT SEARCH CONFIGURATION english\n    ADD MAPPING FOR asciiword WITH english_stem, simple;\n"
			  "\nALTER TEXT SEARCH CONFIGURATION english\n"
			  "    ADD MAPPING FOR word WITH english_stem, vq_catalog.simple;\n"
			  "--drop\nDROP TEXT SEARCH CONFIGURATION public.english;\n");
}

// Covers a wrapper with and without its optional parts, then a server the same way. The archives
// are separate, so each comparison starts from an empty entry list.
TEST(EmitForeignData, WrapperAndServer)
{
	SettingsGuard guard;
	CannedArchive canned(kCatalog);
	auto	   *wrapper = newItem<ForeignDataWrapperItem>(ITEM_FOREIGN_DATA_WRAPPER, "files", nullptr,
														  relation_oid::vq_foreign_data_wrapper, 17010);

	wrapper->owner = const_cast<char *>("alice");
	// A dash is how regproc prints a missing function, so here it means no HANDLER clause, and the
	// same holds for the validator further down.
	wrapper->handler = const_cast<char *>("-");
	wrapper->validator = const_cast<char *>("file_validator");
	// The options arrive already quoted and separated by a comma, a line break and four spaces.
	// The writer adds just the surrounding OPTIONS parentheses and the first indent.
	wrapper->options = const_cast<char *>("debug 'true',\n    root '/srv'");
	// U is the one privilege a wrapper has, so both grants are written as ALL. The revokes from
	// PUBLIC and the owner come first, so that the grants build on an empty list.
	wrapper->acl = const_cast<char *>("{alice=U/alice,bob=U/alice}");
	emitForeignDataWrapper(canned.archive, wrapper);
	wrapper->handler = const_cast<char *>("file_handler");
	wrapper->validator = const_cast<char *>("-");
	// Empty strings count as absent: the second definition has no OPTIONS clause, and no ACL entry
	// stands between it and the comment.
	wrapper->options = const_cast<char *>("");
	wrapper->acl = const_cast<char *>("");
	emitForeignDataWrapper(canned.archive, wrapper);
	EXPECT_EQ(canned.entries(wrapper->head.dumpId),
			  "FOREIGN DATA WRAPPER|files|2|-|alice|\n"
			  "CREATE FOREIGN DATA WRAPPER files VALIDATOR file_validator OPTIONS (\n"
			  "    debug 'true',\n    root '/srv'\n);\n"
			  "--drop\nDROP FOREIGN DATA WRAPPER files;\n"
			  "ACL|files|1|-|alice|0\n"
			  "REVOKE ALL ON FOREIGN DATA WRAPPER files FROM PUBLIC;\n"
			  "REVOKE ALL ON FOREIGN DATA WRAPPER files FROM alice;\n"
			  "GRANT ALL ON FOREIGN DATA WRAPPER files TO alice;\n"
			  "GRANT ALL ON FOREIGN DATA WRAPPER files TO bob;\n"
			  "COMMENT|FOREIGN DATA WRAPPER files|1|-|alice|0\n"
			  "COMMENT ON FOREIGN DATA WRAPPER files IS 'a wrapper';\n"
			  "FOREIGN DATA WRAPPER|files|2|-|alice|\n"
			  "CREATE FOREIGN DATA WRAPPER files HANDLER file_handler;\n"
			  "--drop\nDROP FOREIGN DATA WRAPPER files;\n"
			  "COMMENT|FOREIGN DATA WRAPPER files|1|-|alice|0\n"
			  "COMMENT ON FOREIGN DATA WRAPPER files IS 'a wrapper';\n");

	/* a server without type and version, its ACL, its user mappings (one without options), its comment */
	CannedArchive second(kCatalog);
	auto	   *server = newItem<ForeignServerItem>(ITEM_FOREIGN_SERVER, "Disk", nullptr, relation_oid::vq_foreign_server,
													17020);

	server->owner = const_cast<char *>("alice");
	// The server refers to its wrapper by OID, and a canned query turns 17010 into the name files.
	server->wrapper = 17010;
	server->serverType = const_cast<char *>("");
	server->serverVersion = const_cast<char *>("");
	server->options = const_cast<char *>("");
	// The second item has nothing before its equals sign, which stands for PUBLIC in an ACL.
	server->acl = const_cast<char *>("{alice=U/alice,=U/alice}");
	// User mappings become entries of their own, owned by the server's owner. Their tags carry the
	// bare names, "Bob SERVER Disk", while the statements quote both. The empty option string for
	// alice leaves out the OPTIONS clause.
	emitForeignServer(second.archive, server);
	EXPECT_EQ(second.entries(server->head.dumpId),
			  "SERVER|Disk|2|-|alice|\n"
			  "CREATE SERVER \"Disk\" FOREIGN DATA WRAPPER files;\n"
			  "--drop\nDROP SERVER \"Disk\";\n"
			  "ACL|Disk|1|-|alice|0\n"
			  "REVOKE ALL ON FOREIGN SERVER \"Disk\" FROM PUBLIC;\n"
			  "REVOKE ALL ON FOREIGN SERVER \"Disk\" FROM alice;\n"
			  "GRANT ALL ON FOREIGN SERVER \"Disk\" TO alice;\n"
			  "GRANT ALL ON FOREIGN SERVER \"Disk\" TO PUBLIC;\n"
			  "USER MAPPING|USER MAPPING alice SERVER Disk|2|-|alice|0\n"
			  "CREATE USER MAPPING FOR alice SERVER \"Disk\";\n"
			  "--drop\nDROP USER MAPPING FOR alice SERVER \"Disk\";\n"
			  "USER MAPPING|USER MAPPING Bob SERVER Disk|2|-|alice|0\n"
			  "CREATE USER MAPPING FOR \"Bob\" SERVER \"Disk\" OPTIONS (\n    password 'x''y'\n);\n"
			  "--drop\nDROP USER MAPPING FOR \"Bob\" SERVER \"Disk\";\n"
			  "COMMENT|SERVER \"Disk\"|1|-|alice|0\n"
			  "COMMENT ON SERVER \"Disk\" IS 'a server';\n");

	/* type, version and options; binary upgrade of an extension member; no ACL entry for an empty ACL */
	CannedArchive third(kCatalog);

	// The apostrophe checks that the type is written as a string literal: o'disk becomes
	// 'o''disk'.
	server->serverType = const_cast<char *>("o'disk");
	server->serverVersion = const_cast<char *>("2.0");
	server->options = const_cast<char *>("path '/x'");
	server->acl = const_cast<char *>("");
	dumpSettings.binaryUpgrade = true;
	// Gives the server both the flag and the dependency, without which a binary-upgrade dump could
	// not name the extension.
	makeExtensionMember(&server->head);
	emitForeignServer(third.archive, server);
	std::string entries = third.entries(server->head.dumpId);

	// The text is cut at the first user mapping, since mappings were compared above. An ACL entry
	// would stand before that point and so would still be noticed.
	EXPECT_EQ(entries.substr(0, entries.find("USER MAPPING|")),
			  "SERVER|Disk|2|-|alice|\n"
			  "CREATE SERVER \"Disk\" TYPE 'o''disk' VERSION '2.0' FOREIGN DATA WRAPPER files OPTIONS (\n"
			  "    path '/x'\n);\n"
			  "\n-- For binary upgrade, handle extension membership the hard way\n"
			  "ALTER EXTENSION vq_ext ADD SERVER \"Disk\";\n"
			  "--drop\nDROP SERVER \"Disk\";\n");
}

/* The database: definition, comment and labels; in binary-upgrade mode its XID horizons and the large-object catalogs'. */
TEST(EmitDatabase, CurrentServerAndBinaryUpgrade)
{
	SettingsGuard guard;
	// The DROP part is kept out of this string because in a binary upgrade the UPDATE of the
	// horizons follows the CREATE within the same definition.
	std::string definition = "DATABASE|db|2|-|alice|\n"
		"CREATE DATABASE db WITH TEMPLATE = template0 ENCODING = 'UTF8' LC_COLLATE = 'C' LC_CTYPE = 'en_US.UTF-8';\n";
	std::string companions = "COMMENT|db|1|-|alice|0\nCOMMENT ON DATABASE db IS 'the database';\n"
		"SECURITY LABEL|db|1|-|alice|0\nSECURITY LABEL FOR selinux ON DATABASE db IS 'db_t';\n";
	{
		CannedArchive canned(kCatalog);
		// There is no registered item for the database; emitDatabase takes a dump ID itself. The
		// next free one must therefore be worked out before the call, so that the comment and
		// label show a dependency of 0.
		DumpObjectId next = highestDumpId() + 1;

		emitDatabase(canned.archive);
		EXPECT_EQ(canned.entries(next), definition + "--drop\nDROP DATABASE db;\n" + companions);
		/* the default tablespace is not written */
		std::string log = canned.log();

		EXPECT_NE(log.find("SELECT tableoid, oid, (SELECT rolname FROM vq_catalog.vq_roles WHERE oid = datdba) AS dba, "
						   "vq_encoding_to_char(encoding) AS encoding, datcollate, datctype, datfrozenxid, datminmxid, "
						   "(SELECT spcname FROM vq_tablespace t WHERE t.oid = dattablespace) AS tablespace, "
						   "shobj_description(oid, 'vq_database') AS description FROM vq_database WHERE datname = 'db'"),
				  std::string::npos) << log;
	}
	{
		CannedArchive canned(kCatalog);
		DumpObjectId next = highestDumpId() + 1;

		dumpSettings.binaryUpgrade = true;
		// With labels switched off, the expected text ends at the comment, although the canned
		// catalog still offers the label db_t.
		dumpSettings.noSecurityLabels = true;
		emitDatabase(canned.archive);
		// Both pairs of horizons are copied from the canned answers: 1800 and 7 go into the
		// database's own entry, 1700 and 3, then 1701 and 4, into two further entries placed
		// before the comment.
		EXPECT_EQ(canned.entries(next),
				  definition +
				  "\n-- For binary upgrade, set datfrozenxid and datminmxid.\n"
				  "UPDATE vq_catalog.vq_database\nSET datfrozenxid = '1800', datminmxid = '7'\nWHERE\tdatname = 'db';\n"
				  "--drop\nDROP DATABASE db;\n"
				  "vq_largeobject|vq_largeobject|2|-||\n"
				  "\n-- For binary upgrade, set vq_largeobject relfrozenxid and relminmxid\n"
				  "UPDATE vq_catalog.vq_class\nSET relfrozenxid = '1700', relminmxid = '3'\nWHERE oid = 2613;\n"
				  "vq_largeobject_metadata|vq_largeobject_metadata|2|-||\n"
				  "\n-- For binary upgrade, set vq_largeobject_metadata relfrozenxid and relminmxid\n"
				  "UPDATE vq_catalog.vq_class\nSET relfrozenxid = '1701', relminmxid = '4'\nWHERE oid = 2995;\n"
				  "COMMENT|db|1|-|alice|0\nCOMMENT ON DATABASE db IS 'the database';\n");
	}
}

/*
 * A 7.4 server: no collation, no tablespace, the old owner subquery, the
 * comment through the comment cache (owner empty) and no labels.
 */
TEST(EmitDatabase, OldServer)
{
	SettingsGuard guard;
	CannedArchive canned(kCatalog, 70400);
	DumpObjectId next = highestDumpId() + 1;

	// The owner subquery is state of the whole program and has to fit the archive's version before
	// emitDatabase builds its query. It is set back to the 9.3 form right after, since
	// SettingsGuard does not cover it and later tests expect that form.
	chooseOwnerNameSubquery(70400);
	emitDatabase(canned.archive);
	chooseOwnerNameSubquery(90312);
	// The null collation and character type leave out the LC_COLLATE and LC_CTYPE clauses, and the
	// null tablespace leaves out TABLESPACE.
	EXPECT_EQ(canned.entries(next),
			  "DATABASE|db|2|-|alice|\n"
			  "CREATE DATABASE db WITH TEMPLATE = template0 ENCODING = 'LATIN1';\n"
			  "--drop\nDROP DATABASE db;\n"
			  "COMMENT|DATABASE db|1|-||0\nCOMMENT ON DATABASE db IS 'the database';\n");
	std::string log = canned.log();

	EXPECT_NE(log.find("NULL AS datcollate, NULL AS datctype, 0 AS datfrozenxid, 0 AS datminmxid, NULL AS tablespace "
					   "FROM vq_database WHERE datname = 'db'"), std::string::npos) << log;
}

/* A large object's ACL, comment and label are data: kept in a data-only dump, the comment and label left out of a schema-only one. */
TEST(EmitLargeObjects, DataOnlyAndSchemaOnly)
{
	SettingsGuard guard;
	auto	   *lo = newItem<LargeObjectItem>(ITEM_LARGE_OBJECT, "5000", nullptr, relation_oid::vq_largeobject, 5000);
	// This entry, with the call that creates the object and the one that removes it, is expected
	// in all three cases below.
	std::string blob = "BLOB|5000|2|-|alice|\nSELECT vq_catalog.lo_create('5000');\n"
		"--drop\nSELECT vq_catalog.lo_unlink('5000');\n";
	std::string companions = "COMMENT|LARGE OBJECT 5000|1|-|alice|0\nCOMMENT ON LARGE OBJECT 5000 IS 'a picture';\n"
		"SECURITY LABEL|LARGE OBJECT 5000|1|-|alice|0\n"
		"SECURITY LABEL FOR selinux ON LARGE OBJECT 5000 IS 'lo label';\n";
	// alice holds r and w, all that a large object offers, so her grant is ALL. bob holds r alone
	// and gets SELECT.
	std::string acl = "ACL|LARGE OBJECT 5000|1|-|alice|0\n"
		"REVOKE ALL ON LARGE OBJECT 5000 FROM PUBLIC;\nREVOKE ALL ON LARGE OBJECT 5000 FROM alice;\n"
		"GRANT ALL ON LARGE OBJECT 5000 TO alice;\nGRANT SELECT ON LARGE OBJECT 5000 TO bob;\n";

	lo->owner = const_cast<char *>("alice");
	lo->acl = const_cast<char *>("{alice=rw/alice,bob=r/alice}");
	// The first row has a null ACL, which leaves out the ACL entry without any flag set. The
	// second shows the order when everything is written: object, comment, label, then ACL.
	struct
	{
		bool		dataOnly;
		bool		schemaOnly;
		const char *acl;
		std::string expected;
	}			cases[] = {
		{false, false, nullptr, blob + companions},
		{true, false, "{alice=rw/alice,bob=r/alice}", blob + companions + acl},
		{false, true, "{alice=rw/alice,bob=r/alice}", blob + acl},
	};

	for (const auto &c : cases)
	{
		// The large object is shared by the rounds, but each has its own archive, so only this
		// round's entries are compared.
		CannedArchive canned(kCatalog);

		dumpSettings.dataOnly = c.dataOnly;
		dumpSettings.schemaOnly = c.schemaOnly;
		lo->acl = const_cast<char *>(c.acl);
		emitLargeObject(canned.archive, lo);
		EXPECT_EQ(canned.entries(lo->head.dumpId), c.expected) << c.dataOnly << c.schemaOnly;
	}
}

/*
 * Every server version's form of the database query, and the entries of a
 * binary-upgrade dump: the metadata catalog's horizons from 9.0, the labels
 * from 9.2, the comment from the query from 8.2 and from the comment cache
 * before (where the answer carries no description).
 */
TEST(EmitDatabase, VersionBranches)
{
	SettingsGuard guard;
	// The queries are put together from these pieces so that a row shows what changes with the
	// version: where the owner's name comes from, whether collation exists, and which horizons,
	// tablespace and description can be read.
	const std::string select = "SELECT tableoid, oid, (SELECT ";
	const std::string roles = "rolname FROM vq_catalog.vq_roles WHERE oid = datdba) AS dba, ";
	const std::string users = "usename FROM vq_catalog.vq_user WHERE usesysid = datdba) AS dba, ";
	// Servers before 7.3 have no schemas, so the 7.1 and 7.0 forms name vq_user without a prefix.
	const std::string oldUsers = "usename FROM vq_user WHERE usesysid = datdba) AS dba, ";
	const std::string encoding = "vq_encoding_to_char(encoding) AS encoding, ";
	const std::string noLocale = "NULL AS datcollate, NULL AS datctype, ";
	const std::string tablespace = "(SELECT spcname FROM vq_tablespace t WHERE t.oid = dattablespace) AS tablespace";
	const std::string description = ", shobj_description(oid, 'vq_database') AS description";
	const std::string where = " FROM vq_database WHERE datname = 'db'";
	const std::string noXids = "0 AS datfrozenxid, 0 AS datminmxid, NULL AS tablespace";
	// The kinds column lists the expected entry types in order. The 9.2 and 9.0 rows have no
	// COMMENT because their canned description is empty. The 8.2 query has NULL for the collation,
	// so it fits a different canned answer, one that carries a description.
	struct
	{
		int			version;
		std::string query;
		const char *kinds;
	}			cases[] = {
		{90200, select + roles + encoding + "datcollate, datctype, datfrozenxid, 0 AS datminmxid, " + tablespace +
		 description + where, "DATABASE vq_largeobject vq_largeobject_metadata SECURITY LABEL "},
		{90000, select + roles + encoding + "datcollate, datctype, datfrozenxid, 0 AS datminmxid, " + tablespace +
		 description + where, "DATABASE vq_largeobject vq_largeobject_metadata "},
		{80200, select + roles + encoding + noLocale + "datfrozenxid, 0 AS datminmxid, " + tablespace + description +
		 where, "DATABASE vq_largeobject COMMENT "},
		{80000, select + users + encoding + noLocale + "datfrozenxid, 0 AS datminmxid, " + tablespace + where,
		 "DATABASE vq_largeobject COMMENT "},
		{70300, select + users + encoding + noLocale + noXids + where, "DATABASE vq_largeobject COMMENT "},
		{70100, select + oldUsers + encoding + noLocale + noXids + where, "DATABASE vq_largeobject "},
		{70000, "SELECT (SELECT oid FROM vq_class WHERE relname = 'vq_database') AS tableoid, oid, (SELECT " +
		 oldUsers + encoding + noLocale + noXids + where, "DATABASE vq_largeobject "},
	};

	for (const auto &c : cases)
	{
		CannedArchive canned(kCatalog, c.version);
		std::string kinds;

		// Must come before emitDatabase, which puts the chosen subquery into its text; a subquery
		// for another version would give a different query.
		chooseOwnerNameSubquery(c.version);
		dumpSettings.binaryUpgrade = true;
		emitDatabase(canned.archive);
		// The entries form a ring closed by tocHead, which is no entry itself, so the walk starts
		// after it and stops on reaching it again. The space added after each kind is why the
		// expected strings end in one.
		for (TocItem *te = canned.archive->tocHead->next; te != canned.archive->tocHead; te = te->next)
			kinds += std::string(te->description) + " ";
		EXPECT_EQ(kinds, c.kinds) << c.version;
		std::string log = canned.log();

		// The separator is included so that the query has to end where the expected text ends.
		// Without it a longer query with extra columns or conditions after that point would also
		// pass.
		EXPECT_NE(log.find(c.query + "\n;;\n"), std::string::npos) << c.version << "\n" << log;
		/* the large-object catalogs' horizons: relminmxid is read from 9.3 */
		EXPECT_NE(log.find("SELECT relfrozenxid, 0 AS relminmxid\nFROM vq_catalog.vq_class\nWHERE oid = 2613;\n"),
				  std::string::npos) << c.version;
	}
	// Undoes the last round, which left the 7.0 subquery in force for the whole program.
	chooseOwnerNameSubquery(90312);
	/* a tablespace other than the default is named */
	dumpSettings.binaryUpgrade = false;
	// A 9.0 archive is used because its query fits the canned answer whose tablespace is Fast
	// Disk. The 9.3 query gets vq_default, which is not written.
	CannedArchive canned(kCatalog, 90000);

	emitDatabase(canned.archive);
	// With binaryUpgrade off the definition is the CREATE statement alone. Building a std::string
	// for the expected text makes the comparison go by content and not by address.
	EXPECT_EQ(canned.archive->tocHead->next->definition,
			  std::string("CREATE DATABASE db WITH TEMPLATE = template0 ENCODING = 'UTF8' LC_COLLATE = 'C' "
						  "LC_CTYPE = 'C' TABLESPACE = \"Fast Disk\";\n"));
}
