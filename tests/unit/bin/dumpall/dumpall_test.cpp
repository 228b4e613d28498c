/*
 * dumpall_test.cpp
 *	  vq_dumpall's routines against the scripted server: the cluster-wide
 *	  part of the script for every server version the catalog queries
 *	  tell apart (queries and output against a golden file), the settings
 *	  writer, the connection and shell texts handed to the children, and
 *	  the failures that end the program.
 */
#include "c.h"

#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

#include "common/fe_memutils.h"
#include "dumpall.h"
#include "sql_quoting.h"
#include "vq_test_fake_server.h"

namespace
{

/* Catalog answers by query prefix: every branch of every version finds rows. */
const char *const kRows = R"json([
	["SELECT oid, rolname", ["oid", "rolname", "rolsuper", "rolinherit", "rolcreaterole", "rolcreatedb",
	  "rolcanlogin", "rolconnlimit", "rolpassword", "rolvaliduntil", "rolreplication", "rolcomment",
	  "is_current_user"],
	 [["10", "alice", "t", "t", "t", "t", "t", "-1", "md5abc", null, "t", null, "t"],
	  ["4000000000", "Bob", "f", "f", "f", "f", "f", "3", null, "2030-01-01 00:00:00+00", "f", "bob's", "f"]]],
	["SELECT 0 as oid, usename", ["oid", "rolname", "rolsuper", "rolinherit", "rolcreaterole", "rolcreatedb",
	  "rolcanlogin", "rolconnlimit", "rolpassword", "rolvaliduntil", "rolreplication", "rolcomment",
	  "is_current_user"],
	 [["0", "alice", "t", "t", "t", "t", "t", "-1", "md5abc", null, "f", null, "t"],
	  ["0", "staff", "f", "t", "f", "f", "f", "-1", null, null, "f", null, "f"]]],
	["SELECT provider, label FROM vq_catalog.vq_shseclabel", ["provider", "label"], [["selinux", "it's"]]],
	["SELECT setconfig[1] FROM vq_db_role_setting WHERE setdatabase = 0", ["setconfig"], [["search_path=a, b"]]],
	["SELECT rolconfig[1]", ["rolconfig"], [["work_mem=1MB"]]],
	["SELECT useconfig[1]", ["useconfig"], [["DateStyle=ISO, MDY"]]],
	["SELECT setconfig[1] FROM vq_db_role_setting WHERE setrole = 0", ["setconfig"], [["work_mem=2MB"]]],
	["SELECT setconfig[2] FROM vq_db_role_setting WHERE setrole = 0", ["setconfig"], [[null]]],
	["SELECT datconfig[1]", ["datconfig"], [["work_mem=2MB"]]],
	["SELECT ur.rolname AS roleid", ["roleid", "member", "admin_option", "grantor"],
	 [["alice", "Bob", "t", "alice"], ["staff", "Bob", "f", null]]],
	["SELECT groname, grolist", ["groname", "grolist"], [["empty", "{}"], ["staff", "{1,2}"]]],
	["SELECT usename FROM vq_shadow WHERE usesysid IN (1,2)", ["usename"], [["Bob"], ["staff"]]],
	["SELECT oid, spcname", ["oid", "spcname", "spcowner", "spclocation", "spcacl", "options", "comment"],
	 [["16385", "fast space", "alice", "/srv/fast", "{alice=C/alice,Bob=C/alice}", "random_page_cost=2",
	   "on ssd"]]],
	["SELECT spcname FROM", ["spcname"], [["fast space"]]],
	["SELECT vq_encoding_to_char(encoding)", ["enc", "datcollate", "datctype"], [["UTF8", "C", "C"]]],
	["SELECT datname, coalesce", ["datname", "owner", "enc", "datcollate", "datctype", "datfrozenxid",
	  "datminmxid", "datistemplate", "datacl", "datconnlimit", "dattablespace"],
	 [["shop", "Bob", "LATIN1", "de_DE", "C", "4000000001", "7", "t", "{=c/Bob,Bob=CTc/Bob}", "5", "fast space"],
	  ["template1", "alice", "UTF8", "C", "C", "1000", "1", "t", "{=c/alice,alice=CTc/alice}", "-1",
	   "fast space"],
	  ["vortaq", "alice", "UTF8", "C", "C", "1000", "1", "f", "", "-1", "vq_default"]]],
	["SELECT datname FROM vq_database d", ["datname"], [["shop"], ["template1"], ["vortaq"]]],
	["SELECT rolname FROM vq_authid", ["rolname"], [["alice"], ["Bob"]]],
	["SELECT usename as rolname", ["rolname"], [["alice"], ["staff"]]],
	["SELECT rolname, datname, unnest(setconfig)", ["rolname", "datname", "unnest"],
	 [["Bob", "shop", "work_mem=3MB"], ["Bob", "shop", "no value"]]]
])json";

std::string
readFile(const std::string &path)
{
	std::stringstream text;

	text << std::ifstream(path).rdbuf();
	return text.str();
}

/* One scripted server of the given version and the program's state pointed at it. */
struct Canned
{
	std::string dir;
	FakeServer *server = nullptr;
	WQconn	   *conn = nullptr;
	char	   *text = nullptr;
	size_t		size = 0;

	explicit Canned(const std::string &version, const char *rows = kRows, bool emptyResults = true)
	{
		char		templ[] = "/tmp/vq_dumpall_test.XXXXXX";

		dir = mkdtemp(templ);
		std::ofstream(dir + "/rows.json") << rows;
		std::vector<std::string> args = {"--server-version", version, "--rows", dir + "/rows.json", "--log",
			dir + "/log"};
		if (emptyResults)
			args.push_back("--empty-results");
		server = new FakeServer(args);
		dumpall = DumpAllState{};
		dumpall.progname = "vq_dumpall";
		dumpall.output = open_memstream(&text, &size);
		quote_all_identifiers = 0;
	}
	void connect()
	{
		conn = openClusterConnection("vortaq", server->conninfo().c_str(), nullptr, nullptr, nullptr,
									 DUMPALL_PROMPT_NEVER, true);
	}
	~Canned()
	{
		if (conn != nullptr)
			WQfinish(conn);
		fclose(dumpall.output);
		free(text);
		tool_free(dumpall.connectionString);
		dumpall = DumpAllState{};
		delete server;
		std::string cmd = "rm -rf " + dir;

		(void) !system(cmd.c_str());
	}
	std::string output()
	{
		fflush(dumpall.output);
		return std::string(text, size);
	}
	std::string log() const { return readFile(dir + "/log"); }
};

/* Each version where a catalog query changes, with clean and binary upgrade on. */
const char *const kVersions[] = {"9.3.12", "9.2.4", "9.1.0", "9.0.0", "8.4.0", "8.2.0", "8.1.0", "8.0.0", "7.3.0",
	"7.1.0", "7.0.0"};

}								/* namespace */

TEST(DumpAllGlobals, EveryServerVersion)
{
	std::string got;

	for (const char *version : kVersions)
	{
		Canned		canned(version);

		canned.connect();
		ASSERT_NE(canned.conn, nullptr) << version;
		dumpall.clean = true;
		dumpall.binaryUpgrade = 1;
		emitClusterWideObjects(canned.conn);
		got += std::string("==== server ") + version + "\n---- queries\n" + canned.log() + "---- script\n" +
			canned.output();
	}
	std::string golden = readFile(std::string(VQ_DUMPALL_GOLDEN_DIR) + "/every_version.txt");

	if (got != golden)
	{
		std::ofstream("every_version.out") << got;
		ADD_FAILURE() << "differs from golden/every_version.txt; see every_version.out in the test's directory";
	}
}

/*
 * The switches choose the parts: clean with globals-only drops no
 * databases, tablespaces-only writes only tablespaces, roles-only only
 * roles, data-only nothing, no-tablespaces no tablespace at all.
 */
TEST(DumpAllGlobals, PartsBySwitches)
{
	struct Case
	{
		const char *what;
		bool		globalsOnly, rolesOnly, tablespacesOnly, dataOnly, noTablespaces;
		const char *banners;
	}			cases[] = {
		{"everything", false, false, false, false, false,
		 "Drop databases|Drop tablespaces|Drop roles|Roles|Role memberships|Tablespaces|Database creation|"
		 "Per-Database Role Settings |"},
		{"globals only", true, false, false, false, false,
		 "Drop tablespaces|Drop roles|Roles|Role memberships|Tablespaces|Per-Database Role Settings |"},
		{"roles only", false, true, false, false, false, "Drop roles|Roles|Role memberships|"},
		{"tablespaces only", false, false, true, false, false, "Drop tablespaces|Tablespaces|"},
		{"data only", false, false, false, true, false, ""},
		{"no tablespaces", true, false, false, false, true, "Drop roles|Roles|Role memberships|"
		 "Per-Database Role Settings |"},
	};

	for (const Case &c : cases)
	{
		Canned		canned("9.3.12");

		canned.connect();
		dumpall.clean = true;
		dumpall.globalsOnly = c.globalsOnly;
		dumpall.rolesOnly = c.rolesOnly;
		dumpall.tablespacesOnly = c.tablespacesOnly;
		dumpall.dataOnly = c.dataOnly;
		dumpall.noTablespaces = c.noTablespaces;
		emitClusterWideObjects(canned.conn);
		std::string text = canned.output();
		std::string banners;

		for (size_t at = text.find("--\n-- "); at != std::string::npos; at = text.find("--\n-- ", at + 1))
			banners += text.substr(at + 6, text.find('\n', at + 6) - at - 6) + "|";
		EXPECT_EQ(banners, c.banners) << c.what;
	}
}

/* The connection string handed on holds what was used, without database and password. */
TEST(DumpAllSession, ConnectionString)
{
	Canned		canned("9.3.12");
	std::string conninfo = canned.server->conninfo("password=sekrit application_name='my app'");

	canned.conn = openClusterConnection("vortaq", conninfo.c_str(), nullptr, nullptr, "alice", DUMPALL_PROMPT_NEVER,
										true);
	ASSERT_NE(canned.conn, nullptr);
	EXPECT_EQ(std::string(dumpall.connectionString),
			  "host=127.0.0.1 port=" + std::to_string(canned.server->port()) +
			  " user=alice application_name='my app' sslmode=disable user=alice");
	EXPECT_EQ(dumpall.serverVersion, 90312);
	EXPECT_EQ(canned.log(), "SET search_path = vq_catalog\n;;\n");

	const char *keywords[] = {"host", "dbname", "password", "port", "fallback_application_name", "options",
		nullptr};
	const char *values[] = {"/tmp/sock dir", "db", "pw", "", "vq_dumpall", "-c a=b\\'", nullptr};
	char	   *built = buildConnectionString(keywords, values);

	EXPECT_STREQ(built, "host='/tmp/sock dir' port= options='-c a=b\\\\\\''");
	tool_free(built);

	struct
	{
		const char *value;
		const char *expected;
	}			values2[] = {{"", ""}, {"db_1.x", "db_1.x"}, {"we ird", "'we ird'"}, {"it's", "'it\\'s'"},
		{"a\\b", "'a\\\\b'"}, {"é", "'é'"}};

	for (const auto &v : values2)
	{
		WQbuffer	buf = WQbufferCreate();

		appendConnectionValue(buf, v.value);
		EXPECT_STREQ(buf->data, v.expected) << v.value;
		WQbufferDestroy(buf);
	}
}

/* A shell word reaches the child as exactly one argument, whatever it holds. */
TEST(DumpAllSession, ShellWords)
{
	const char *const texts[] = {"plain", "two words", "it's \"quoted\"", "back\\slash %PATH% $HOME `id` $(id)",
		"a;b|c&d>e", "line\nfeed\r", ""};

	for (const char *text : texts)
	{
		WQbuffer	command = WQbufferCreate();

		WQbufferAppendStr(command, "printf '[%s]' ");
		appendShellQuoted(command, text);
		FILE	   *out = popen(command->data, "r");
		char		buf[256] = "";
		size_t		n = out != nullptr ? fread(buf, 1, sizeof(buf) - 1, out) : 0;

		if (out != nullptr)
			pclose(out);
		EXPECT_EQ(std::string(buf, n), "[" + std::string(text) + "]") << command->data;
		WQbufferDestroy(command);
	}
}

/* Settings: name=value items, with the two list settings written as they stand. */
TEST(DumpAllGlobals, AlterSetting)
{
	Canned		canned("9.3.12");

	canned.connect();
	emitAlterSetting(canned.conn, "work_mem=1MB", "ROLE", "Bob", nullptr, nullptr);
	emitAlterSetting(canned.conn, "search_path=\"$user\", public", "ROLE", "bob", "DATABASE", "my db");
	emitAlterSetting(canned.conn, "datestyle=ISO, DMY", "DATABASE", "d", nullptr, nullptr);
	emitAlterSetting(canned.conn, "no value", "ROLE", "bob", nullptr, nullptr);
	emitAlterSetting(canned.conn, "x.y=it's", "ROLE", "bob", nullptr, nullptr);
	emitAlterSetting(canned.conn, "x.z=a\\b", "ROLE", "bob", nullptr, nullptr);
	EXPECT_EQ(canned.output(), "ALTER ROLE \"Bob\" SET work_mem TO '1MB';\n"
			  "ALTER ROLE bob IN DATABASE \"my db\" SET search_path TO \"$user\", public;\n"
			  "ALTER DATABASE d SET datestyle TO ISO, DMY;\n"
			  "ALTER ROLE bob SET \"x.y\" TO 'it''s';\n"
			  "ALTER ROLE bob SET \"x.z\" TO E'a\\\\b';\n");
}

/* An empty list of per-database role settings writes nothing at all. */
TEST(DumpAllGlobals, NoPerDatabaseRoleSettings)
{
	Canned		canned("9.3.12", "[]");

	canned.connect();
	emitPerDatabaseRoleSettings(canned.conn);
	EXPECT_EQ(canned.output(), "");
	emitDropTablespaces(canned.conn);
	EXPECT_EQ(canned.output(), "\n\n");
}

/* Versions this program cannot dump, and a failing query, end the program. */
TEST(DumpAllSessionDeathTest, Failures)
{
	for (const char *version : {"9.4.0", "6.5.3", "10.1"})
	{
		Canned		canned(version);

		EXPECT_EXIT(canned.connect(), testing::ExitedWithCode(1),
					std::string("^server version: ") + version +
					"; vq_dumpall version: 9\\.3\\.12\naborting because of server version mismatch\n$")
			<< version;
	}
	{
		/* before 7.3 no search path is set, so the first query is the failing one */
		Canned		canned("7.2.0", "[]", false);

		canned.conn = openClusterConnection("vortaq", canned.server->conninfo().c_str(), nullptr, nullptr,
											nullptr, DUMPALL_PROMPT_NEVER, false);
		EXPECT_EXIT(emitDropRoles(canned.conn), testing::ExitedWithCode(1),
					"^vq_dumpall: query failed: ERROR:  unknown canned query \"SELECT usename as rolname FROM "
					"vq_shadow UNION SELECT groname as rolname FROM vq_group ORDER BY 1\"\nvq_dumpall: query was: "
					"SELECT usename as rolname FROM vq_shadow UNION SELECT groname as rolname FROM vq_group "
					"ORDER BY 1\n$");
	}
	{
		Canned		canned("9.3.12", R"([["SELECT oid, spcname", ["a", "b", "c", "d", "e", "f", "g"],
			[["1", "s p", "o", "/x", "not an acl", "", ""]]]])");

		canned.connect();
		EXPECT_EXIT(emitTablespaces(canned.conn), testing::ExitedWithCode(1),
					"^vq_dumpall: could not parse ACL list \\(not an acl\\) for tablespace \"\"s p\"\"\n$");
	}
	{
		Canned		canned("9.3.12");

		/* no server at that port */
		EXPECT_EQ(openClusterConnection("vortaq", "host=127.0.0.1 port=1 sslmode=disable", nullptr, nullptr,
										nullptr, DUMPALL_PROMPT_NEVER, false), nullptr);
		EXPECT_EXIT(openClusterConnection("template1", "host=127.0.0.1 port=1", nullptr, nullptr, nullptr,
										  DUMPALL_PROMPT_NEVER, true),
					testing::ExitedWithCode(1), "^vq_dumpall: could not connect to database \"template1\": ");
		EXPECT_EXIT(openClusterConnection("vortaq", "port='1", nullptr, nullptr, nullptr, DUMPALL_PROMPT_NEVER,
										  true),
					testing::ExitedWithCode(1), "^vq_dumpall: ");
	}
}
