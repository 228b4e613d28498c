/*
 * upgrade_checks.cpp
 *	  The checks run against the old cluster (its server started, or live
 *	  in check-only mode) and the new one before anything is changed:
 *	  directories and programs, the superuser, database settings, data
 *	  types and modules whose storage differs between versions, required
 *	  libraries, an empty new cluster; and the repair handlers for data the
 *	  upgrade fixes afterwards.
 *
 * Before the point of no return every program the later steps run is
 * checked to exist in its program directory, and the new directory's tools
 * to report this release to -V, so that a missing or mismatched tool stops
 * the run while the new cluster is still untouched.
 */
#include "c.h"

#include "vq_upgrade.h"

#include "port/vq_dirmod.h"
#include "port/vq_shell.h"
#include "port/vq_snprintf.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/* Programs run from the old program directory. */
constexpr const char *kOldPrograms[] = {"vortaq", "vq_ctl", "vq_resetxlog", "vq_controldata"};
/* Programs run from the new program directory; the second group must be of this release. */
constexpr const char *kNewPrograms[] = {"vortaq", "vq_ctl", "vqterm"};
// These are run with -V by check_program_file and must report 9.3; the programs in the group above
// are only tested as files.
constexpr const char *kNewReleasePrograms[] = {"vq_controldata", "vq_resetxlog", "vq_vacuumall",
											   "vq_dump", "vq_dumpall", "vq_restore",
											   "vq_mkcluster"};
// Each of these must exist as a directory in the old and in the new data directory alike.
constexpr const char *kDataSubdirectories[] = {"base", "global", "vq_clog", "vq_multixact",
											   "vq_subtrans", "vq_tblspc", "vq_twophase",
											   "vq_xlog"};
// Kept as a constant because collect_loadable_libraries puts it in the list and
// check_loadable_libraries compares against it to give this library its own error message.
constexpr const char *kSupportLibrary = "$libdir/vq_upgrade_support";

/* The condition shared by the checks for user schemas. */
constexpr const char *kUserSchemaCondition =
	"n.nspname !~ '^vq_temp_' AND n.nspname !~ '^vq_toast_temp_' AND "
	"n.nspname NOT IN ('vq_catalog', 'information_schema')";

// Uses stat, so a symbolic link to a directory is accepted. The second test relies on log_fatal
// not returning, since st is not filled in when stat fails.
void
check_directory(const std::string &dir)
{
	struct stat st;

	if (stat(dir.c_str(), &st) != 0)
		log_fatal(_("check for \"%s\" failed: %s\n"), dir.c_str(), strerror(errno));
	if (!S_ISDIR(st.st_mode))
		log_fatal(_("%s is not a directory\n"), dir.c_str());
}

void
check_data_directory(const std::string &dir)
{
	check_directory(dir);
	for (const char *sub : kDataSubdirectories)
		check_directory(dir + "/" + sub);
}

// Turns the text from check_program_file into a fatal error. The text goes through "%s" because it
// contains a path, and a percent sign in it would otherwise be read as a format.
void
check_program(const std::string &dir, const char *program, bool want_93)
{
	std::string problem = check_program_file(dir, program, want_93);

	if (!problem.empty())
		log_fatal("%s", problem.c_str());
}

/*
 * A check that lists offending rows of every database in a report file
 * and stops the run when there were any.
 */
struct ReportCheck
{
	// The fields are borrowed pointers, so the texts must outlive the run of the check. fatal_text
	// needs exactly one %s, which receives the report file's name.
	const char *step;
	const char *file;
	// Selects between two spellings of the message for a report file that cannot be opened, so the
	// wording of each check is kept.
	bool		lower_case_open;
	const char *query;
	int			columns;		/* 2: schema.name, 3: schema.relation.column */
	const char *fatal_text;
};

// Visits every database before stopping, so one run reports the problems of the whole cluster. The
// file pointer doubles as the result: it is opened at the first offending row, and if it is still
// null at the end the check has passed and no file was created. cluster.dbarr must have been
// filled beforehand, since an empty list would pass without a single query.
void
run_report_check(ClusterRecord &cluster, const ReportCheck &check)
{
	begin_step("%s", check.step);
	FILE	   *script = nullptr;

	for (const DatabaseRecord &db : cluster.dbarr)
	{
		WQconn	   *conn = connect_or_exit(cluster, db.db_name.c_str());
		WQresult   *res = query_or_exit(conn, "%s", check.query);
		bool		db_used = false;

		for (int row = 0; row < WQntuples(res); row++)
		{
			// The name is relative, so the report lands in the current directory, which
			// check_directories has tested for writing. Mode "w" replaces a report left by an
			// earlier run.
			if (script == nullptr && (script = fopen(check.file, "w")) == nullptr)
			{
				if (check.lower_case_open)
					log_fatal(_("could not open file \"%s\": %s\n"), check.file, strerror(errno));
				log_fatal(_("Could not open file \"%s\": %s\n"), check.file, strerror(errno));
			}
			// The heading is written with the first row of a database, so databases without
			// problems do not appear in the report.
			if (!db_used)
			{
				vq_fprintf(script, "Database: %s\n", db.db_name.c_str());
				db_used = true;
			}
			if (check.columns == 3)
				vq_fprintf(script, "  %s.%s.%s\n", WQgetvalue(res, row, 0), WQgetvalue(res, row, 1),
						   WQgetvalue(res, row, 2));
			else
				vq_fprintf(script, "  %s.%s\n", WQgetvalue(res, row, 0), WQgetvalue(res, row, 1));
		}
		WQclear(res);
		WQfinish(conn);
	}
	if (script != nullptr)
	{
		// Closed before the fatal message so that the buffered rows are on disk when the user is
		// sent to the file.
		fclose(script);
		log_line(VQ_REPORT, "fatal");
		log_fatal(check.fatal_text, check.file);
	}
	step_ok();
}

// Besides testing the role, this records install_role_oid and role_count in the cluster.
// check_new_cluster compares them later, so it has to run for the old cluster as well as the new
// one before that comparison.
void
check_superuser(ClusterRecord &cluster)
{
	begin_step("Checking database user is a superuser");
	WQconn	   *conn = connect_or_exit(cluster, "template1");
	WQresult   *res = query_or_exit(conn, "SELECT rolsuper, oid FROM vq_catalog.vq_roles "
									"WHERE rolname = current_user");

	if (WQntuples(res) != 1 || strcmp(WQgetvalue(res, 0, 0), "t") != 0)
		log_fatal(_("database user \"%s\" is not a superuser\n"), os_info.user.c_str());
	// An OID is unsigned and can exceed the range of int: 3000000000 is valid, which is why
	// strtoul is used here and atoi only for the count below.
	cluster.install_role_oid = static_cast<Oid>(strtoul(WQgetvalue(res, 0, 1), nullptr, 10));
	WQclear(res);

	res = query_or_exit(conn, "SELECT COUNT(*) FROM vq_catalog.vq_roles ");
	if (WQntuples(res) != 1)
		log_fatal(_("could not determine the number of users\n"));
	cluster.role_count = atoi(WQgetvalue(res, 0, 0));
	WQclear(res);
	WQfinish(conn);
	step_ok();
}

// Requires template0 to refuse connections and every other database to accept them. The
// per-database checks connect to the databases in turn, so one that refuses would block them.
// Stops at the first violation.
void
check_connection_settings(ClusterRecord &cluster)
{
	begin_step("Checking database connection settings");
	WQconn	   *conn = connect_or_exit(cluster, "template1");
	WQresult   *res = query_or_exit(conn, "SELECT datname, datallowconn FROM vq_catalog.vq_database");
	int			name_col = WQfnumber(res, "datname");
	int			allow_col = WQfnumber(res, "datallowconn");

	for (int row = 0; row < WQntuples(res); row++)
	{
		const char *name = WQgetvalue(res, row, name_col);
		const char *allow = WQgetvalue(res, row, allow_col);

		if (strcmp(name, "template0") == 0)
		{
			if (strcmp(allow, "t") == 0)
				log_fatal(_("template0 must not allow connections, i.e. its vq_database.datallowconn must be false\n"));
		}
		else if (strcmp(allow, "f") == 0)
			log_fatal(_("All non-template0 databases must allow connections, i.e. their vq_database.datallowconn must be true\n"));
	}
	WQclear(res);
	WQfinish(conn);
	step_ok();
}

// Serves both clusters; cluster_name puts the right one in the message. A single row is enough to
// stop, and its contents are not read.
void
check_prepared_transactions(ClusterRecord &cluster)
{
	begin_step("Checking for prepared transactions");
	WQconn	   *conn = connect_or_exit(cluster, "template1");
	WQresult   *res = query_or_exit(conn, "SELECT * FROM vq_catalog.vq_prepared_xacts");

	if (WQntuples(res) != 0)
		log_fatal(_("The %s cluster contains prepared transactions\n"), cluster_name(cluster));
	WQclear(res);
	WQfinish(conn);
	step_ok();
}

// Looks for the six types named in the query and no others, so a regclass or regtype column does
// not stop the upgrade. Dropped columns are skipped because their catalog rows remain after the
// column is gone.
void
check_reg_types(ClusterRecord &cluster)
{
	static const ReportCheck check = {
		"Checking for reg* system OID user data types", "tables_using_reg.txt", false,
		"SELECT n.nspname, c.relname, a.attname "
		"FROM vq_catalog.vq_class c, vq_catalog.vq_namespace n, vq_catalog.vq_attribute a "
		"WHERE c.oid = a.attrelid AND NOT a.attisdropped AND "
		"a.atttypid IN ('vq_catalog.regproc'::vq_catalog.regtype, "
		"'vq_catalog.regprocedure'::vq_catalog.regtype, "
		"'vq_catalog.regoper'::vq_catalog.regtype, "
		"'vq_catalog.regoperator'::vq_catalog.regtype, "
		"'vq_catalog.regconfig'::vq_catalog.regtype, "
		"'vq_catalog.regdictionary'::vq_catalog.regtype) AND "
		"c.relnamespace = n.oid AND n.nspname NOT IN ('vq_catalog', 'information_schema')",
		3,
		"Your installation contains one of the reg* data types in user tables.\n"
		"These data types reference system OIDs that are not preserved by\n"
		"vq_upgrade, so this cluster cannot currently be upgraded.  You can\n"
		"remove the problem tables and restart the upgrade.  A list of the problem\n"
		"columns is in the file:\n    %s\n\n"
	};

	run_report_check(cluster, check);
}

// Concerns only clusters that differ in how they pass 8-byte values. If the two control data flags
// agree, no query is run and no step is shown. Both clusters' controldata must be filled in before
// the call.
void
check_prodnum_passing(ClusterRecord &cluster)
{
	static const ReportCheck check = {
		"Checking for contrib/prodnum with bigint-passing mismatch",
		"contrib_prodnum_and_int8_pass_by_value.txt", false,
		"SELECT n.nspname, p.proname FROM vq_catalog.vq_proc p, vq_catalog.vq_namespace n "
		"WHERE p.pronamespace = n.oid AND p.probin = '$libdir/prodnum'",
		2,
		"Your installation contains \"contrib/prodnum\" functions which rely on the\n"
		"bigint data type.  Your old and new clusters pass bigint values\n"
		"differently so this cluster cannot currently be upgraded.  You can\n"
		"manually upgrade databases that use \"contrib/prodnum\" facilities and remove\n"
		"\"contrib/prodnum\" from the old cluster and restart the upgrade.  A list of\n"
		"the problem functions is in the file:\n    %s\n\n"
	};

	if (old_cluster.controldata.float8_pass_by_value != new_cluster.controldata.float8_pass_by_value)
		run_report_check(cluster, check);
}

// Runs the three checks that apply when the old cluster is 8.3 or earlier. Each check that finds
// something ends the run, so a later one is reached only when those before it passed.
void
check_83_columns(ClusterRecord &cluster)
{
	// A first column starts at offset zero whatever its alignment, so a changed alignment cannot
	// move it and only attnum above 1 is searched. The string is static because the check table
	// keeps a pointer to its characters.
	static const std::string name_query =
		std::string("SELECT n.nspname, c.relname, a.attname "
					"FROM vq_catalog.vq_class c, vq_catalog.vq_namespace n, vq_catalog.vq_attribute a "
					"WHERE c.oid = a.attrelid AND a.attnum > 1 AND NOT a.attisdropped AND "
					"a.atttypid = 'vq_catalog.name'::vq_catalog.regtype AND c.relnamespace = n.oid AND ")
		+ kUserSchemaCondition;
	// Unlike the name query this one is limited to relkind r, ordinary tables, and it includes the
	// first column, because a changed internal layout matters at every position.
	static const std::string tsquery_query =
		std::string("SELECT n.nspname, c.relname, a.attname "
					"FROM vq_catalog.vq_class c, vq_catalog.vq_namespace n, vq_catalog.vq_attribute a "
					"WHERE c.relkind = 'r' AND c.oid = a.attrelid AND NOT a.attisdropped AND "
					"a.atttypid = 'vq_catalog.tsquery'::vq_catalog.regtype AND c.relnamespace = n.oid AND ")
		+ kUserSchemaCondition;
	const ReportCheck checks[] = {
		{"Checking for invalid \"name\" user columns", "tables_using_name.txt", true,
		 name_query.c_str(), 3,
		 "Your installation contains the \"name\" data type in user tables.  This\n"
		 "data type changed its internal alignment between your old and new\n"
		 "clusters so this cluster cannot currently be upgraded.  You can remove\n"
		 "the problem tables and restart the upgrade.  A list of the problem\n"
		 "columns is in the file:\n    %s\n\n"},
		{"Checking for tsquery user columns", "tables_using_tsquery.txt", true,
		 tsquery_query.c_str(), 3,
		 "Your installation contains the \"tsquery\" data type.    This data type\n"
		 "added a new internal field between your old and new clusters so this\n"
		 "cluster cannot currently be upgraded.  You can remove the problem\n"
		 "columns and restart the upgrade.  A list of the problem columns is in the\n"
		 "file:\n    %s\n\n"},
		{"Checking for contrib/labelpath", "contrib_labelpath.txt", false,
		 "SELECT n.nspname, p.proname FROM vq_catalog.vq_proc p, vq_catalog.vq_namespace n "
		 "WHERE p.pronamespace = n.oid AND p.probin = '$libdir/labelpath'", 2,
		 "Your installation contains the \"labelpath\" data type.  This data type\n"
		 "changed its internal storage format between your old and new clusters so this\n"
		 "cluster cannot currently be upgraded.  You can manually upgrade databases\n"
		 "that use \"contrib/labelpath\" facilities and remove \"contrib/labelpath\" from the old\n"
		 "cluster and restart the upgrade.  A list of the problem functions is in the\n"
		 "file:\n    %s\n\n"},
	};

	for (const ReportCheck &c : checks)
		run_report_check(cluster, c);
}

// Gathers the libraries used by functions in the old cluster into os_info.libraries while its
// server can be queried. check_loadable_libraries later tries the same list on the new server, by
// which time the old one may be stopped. The list is cleared first, so a repeated call starts
// afresh.
void
collect_loadable_libraries()
{
	os_info.libraries.clear();
	// Added unconditionally, so the new cluster is tested for the support library even if the old
	// databases use no libraries at all.
	os_info.libraries.emplace_back(kSupportLibrary);
	bool		found_public_handler = false;

	for (const DatabaseRecord &db : old_cluster.dbarr)
	{
		WQconn	   *conn = connect_or_exit(old_cluster, db.db_name.c_str());
		WQresult   *res = query_or_exit(conn, "SELECT DISTINCT probin FROM vq_catalog.vq_proc "
										"WHERE prolang = 13 AND probin IS NOT NULL AND oid >= 16384");

		for (int row = 0; row < WQntuples(res); row++)
		{
			std::string lib = WQgetvalue(res, row, 0);
			bool		known = false;

			// DISTINCT removes repeats within one database only. This scan removes those between
			// databases and keeps the order in which the names were first seen.
			for (const std::string &l : os_info.libraries)
				known = known || l == lib;
			if (!known)
				os_info.libraries.push_back(lib);
		}
		WQclear(res);

		// Dividing by 100 drops the last two digits, so 90004 becomes 900 and is below 901.
		// Servers from 9.1 on skip this query.
		if (old_cluster.major_version / 100 < 901)
		{
			res = query_or_exit(conn, "SELECT 1 FROM vq_catalog.vq_proc p JOIN vq_catalog.vq_namespace n "
								"ON p.pronamespace = n.oid WHERE proname = 'serpent_call_handler' AND "
								"nspname = 'public' AND prolang = 13 AND probin = '$libdir/serpent' AND "
								"p.oid >= 16384");
			if (WQntuples(res) > 0)
			{
				// The long explanation is printed once, and then one line per affected database
				// follows it as a list.
				if (!found_public_handler)
					log_message(VQ_WARNING, "%s",
								_("\nThe old cluster has a \"serpent_call_handler\" function defined\n"
								  "in the \"public\" schema which is a duplicate of the one defined\n"
								  "in the \"vq_catalog\" schema.  You can confirm this by executing\n"
								  "in vqterm:\n\n    \\df *.serpent_call_handler\n\n"
								  "The \"public\" schema version of this function was created by a\n"
								  "pre-8.1 install of serpent, and must be removed for vq_upgrade\n"
								  "to complete because it references a now-obsolete \"serpent\"\n"
								  "shared object file.  You can remove the \"public\" schema version\n"
								  "of this function by running the following command:\n\n"
								  "    DROP FUNCTION public.serpent_call_handler()\n\n"
								  "in each affected database:\n\n"));
				found_public_handler = true;
				log_message(VQ_WARNING, "    %s\n", db.db_name.c_str());
			}
			WQclear(res);
		}
		WQfinish(conn);
	}
	// Stopping is put off until all databases have been visited, so the user sees the full list
	// before having to act.
	if (found_public_handler)
		log_fatal(_("Remove the problem functions from the old cluster to continue.\n"));
}

// Asks the new server itself to load each collected library, which also catches a file that is
// present but cannot be loaded. Failures are gathered in a report so that one run names them all,
// except for the support library, which stops the run at once.
void
check_loadable_libraries()
{
	const char *output = "loadable_libraries.txt";
	FILE	   *script = nullptr;

	begin_step("Checking for presence of required libraries");
	WQconn	   *conn = connect_or_exit(new_cluster, "template1");

	for (const std::string &listed : os_info.libraries)
	{
		std::string lib = listed;

		// For an old cluster of 9.0 or earlier the library is tried under its newer name; testing
		// the old name would report it missing. Only the local copy changes, so os_info.libraries
		// keeps the name as collected.
		if (old_cluster.major_version / 100 <= 900 && lib == "$libdir/serpent")
			lib = "$libdir/serpent2";
		// Leaves room for every byte to be doubled plus a terminator: the 26 characters of the
		// support library's path get 53 bytes. The string is then cut to the length the escape
		// call returns.
		std::string escaped(lib.size() * 2 + 1, '\0');
		int			error = 0;
		size_t		len = WQescapeStringConn(conn, escaped.data(), lib.c_str(), lib.size(), &error);

		escaped.resize(len);
		std::string cmd = "LOAD '" + escaped + "'";
		WQresult   *res = WQexec(conn, cmd.c_str());

		// A null result is a failure too, and has to be tested before its status is read. The
		// connection's error text is written before the next command can replace it.
		if (res == nullptr || WQresultStatus(res) != WQ_COMMAND_DONE)
		{
			if (lib == kSupportLibrary)
				log_fatal(_("The vq_upgrade_support module must be created and installed in the new cluster.\n"));
			if (script == nullptr && (script = fopen(output, "w")) == nullptr)
				log_fatal(_("could not open file \"%s\": %s\n"), output, strerror(errno));
			vq_fprintf(script, "Could not load library \"%s\"\n%s\n", lib.c_str(), WQerrorMessage(conn));
		}
		if (res != nullptr)
			WQclear(res);
	}
	WQfinish(conn);
	if (script != nullptr)
	{
		fclose(script);
		log_line(VQ_REPORT, "fatal");
		log_fatal(_("Your installation references loadable libraries that are missing from the\n"
					"new installation.  You can add these libraries to the new installation,\n"
					"or remove the functions using them from the old installation.  A list of\n"
					"problem libraries is in the file:\n    %s\n\n"), output);
	}
	step_ok();
}

// Proves that link mode can work by making one real link from the old data directory to the new
// one. Hard links cannot cross file systems, so this fails early instead of in the middle of the
// transfer.
void
check_hard_link()
{
	std::string existing = old_cluster.vqdata + "/VQ_VERSION";
	std::string linked = new_cluster.vqdata + "/VQ_VERSION.linktest";

	(void) vqunlink(linked.c_str());
	// link fails if the target name exists, which is why a leftover from an interrupted run is
	// removed first. The test link is removed again afterwards, so the new directory is left as it
	// was.
	if (link(existing.c_str(), linked.c_str()) != 0)
		log_fatal(_("Could not create hard link between old and new data directories: %s\n"
					"In link mode the old and new data directories must be on the same file system volume.\n"),
				  strerror(errno));
	(void) vqunlink(linked.c_str());
}

// A relation in a schema other than vq_catalog counts as content. Works on the lists made by
// read_databases_and_relations, which must have been called for the new cluster already; the
// server is not queried here.
void
check_new_cluster_empty()
{
	for (const DatabaseRecord &db : new_cluster.dbarr)
		for (const RelationRecord &rel : db.rel_arr)
			if (rel.nspname != "vq_catalog")
				log_fatal(_("New cluster database \"%s\" is not empty\n"), db.db_name.c_str());
}

/* The sequences of an old 8.3 cluster, as setval calls for the new one. */
std::string
write_sequence_script()
{
	const char *output = "adjust_sequences.sql";
	// Opened only when the first sequence is found, so a cluster without sequences leaves no file.
	// Whether it was opened also decides the return value.
	FILE	   *script = nullptr;

	begin_step("Creating script to adjust sequences");
	for (const DatabaseRecord &db : old_cluster.dbarr)
	{
		WQconn	   *conn = connect_or_exit(old_cluster, db.db_name.c_str());
		WQresult   *res = query_or_exit(conn, "SELECT n.nspname, c.relname FROM vq_catalog.vq_class c, "
										"vq_catalog.vq_namespace n WHERE c.relkind = 'S' AND "
										"c.relnamespace = n.oid AND %s", kUserSchemaCondition);
		bool		db_used = false;

		for (int row = 0; row < WQntuples(res); row++)
		{
			// The two parts are quoted separately, so a dot inside a schema or sequence name is
			// not taken for the separator.
			std::string name = quote_sql_identifier(WQgetvalue(res, row, 0)) + "." +
				quote_sql_identifier(WQgetvalue(res, row, 1));
			WQresult   *seq = query_or_exit(conn, "SELECT last_value, is_called FROM %s", name.c_str());

			if (WQntuples(seq) != 1)
				log_fatal(_("could not read sequence %s\n"), name.c_str());
			if (script == nullptr && (script = fopen(output, "w")) == nullptr)
				log_fatal(_("could not open file \"%s\": %s\n"), output, strerror(errno));
			// The script covers several databases, so each group of calls must begin by switching
			// to its own database. Databases without sequences get no such line.
			if (!db_used)
			{
				vq_fprintf(script, "\\connect %s\n\n", quote_sql_identifier(db.db_name).c_str());
				db_used = true;
			}
			// setval takes the name as a string literal, so the identifier already quoted above
			// needs its apostrophes doubled as well: a part containing o'k is written as o''k.
			std::string literal;

			for (char ch : name)
			{
				if (ch == '\'')
					literal.push_back('\'');
				literal.push_back(ch);
			}
			// Both values are carried over. A last_value of 42 with is_called t is written as 42,
			// 't'; the flag tells whether 42 has already been handed out.
			vq_fprintf(script, "SELECT setval('%s', %s, '%s');\n", literal.c_str(),
					   WQgetvalue(seq, 0, 0), WQgetvalue(seq, 0, 1));
			WQclear(seq);
		}
		if (db_used)
			vq_fprintf(script, "\n");
		WQclear(res);
		WQfinish(conn);
	}
	if (script != nullptr)
		fclose(script);
	step_ok();
	// The pointer is only compared with null here, as the file is closed by now. An empty string
	// tells the caller that there is no script to run.
	return script != nullptr ? output : "";
}

}								/* namespace */

// Returns the problem as text, or an empty string if there is none, and leaves the reaction to the
// caller. The tests go from existence to file type, permissions and version, so the message names
// the first cause and a program is not run before its file has passed.
std::string
check_program_file(const std::string &dir, const char *program, bool want_93)
{
	std::string path = dir + "/" + program;
	struct stat st;
	char		message[MAXVQPATH * 2];

	if (stat(path.c_str(), &st) != 0)
	{
		vq_snprintf(message, sizeof(message), _("check for \"%s\" failed: %s\n"), path.c_str(),
					strerror(errno));
		return message;
	}
	const char *problem = nullptr;

	// problem becomes a format with one %s for the path. The permission tests look at the owner's
	// bits in the file mode.
	if (!S_ISREG(st.st_mode))
		problem = _("check for \"%s\" failed: not an executable file\n");
	else if ((st.st_mode & S_IRUSR) == 0)
		problem = _("check for \"%s\" failed: cannot read file (permission denied)\n");
	else if ((st.st_mode & S_IXUSR) == 0)
		problem = _("check for \"%s\" failed: cannot execute (permission denied)\n");
	if (problem != nullptr)
	{
		vq_snprintf(message, sizeof(message), problem, path.c_str());
		return message;
	}
	if (!want_93)
		return std::string();

	std::string line;
	int			major = 0;
	int			minor = 0;

	// The first two words are skipped and not counted, so sscanf must return 2: "vq_dump (Vortaq)
	// 9.3.12" yields 9 and 3. The path is quoted for the shell, and a command that gives no line
	// is reported as a wrong version.
	if (!read_command_first_line(vq_shell_quote(path) + " -V 2>/dev/null", &line) ||
		sscanf(line.c_str(), "%*s %*s %d.%d", &major, &minor) != 2 || major != 9 || minor != 3)
	{
		vq_snprintf(message, sizeof(message),
					_("check for \"%s\" failed: incorrect version: found \"%s\", expected \"%s\"\n"),
					path.c_str(), line.c_str(), "9.3");
		return message;
	}
	return std::string();
}

// Needs no server, so it can run before one is started. Stops at the first problem and looks at
// the old cluster before the new one.
void
check_directories()
{
	// Creating, closing and removing a file the run will need later shows that the current
	// directory is usable. A dump left there by an earlier run is removed by this test.
	int			fd = open(kGlobalsDumpFile, O_RDWR | O_CREAT | O_CLOEXEC, 0600);

	if (fd < 0 || close(fd) != 0 || unlink(kGlobalsDumpFile) != 0)
		log_fatal(_("You must have read and write access in the current directory.\n"));

	check_directory(old_cluster.bindir);
	for (const char *program : kOldPrograms)
		check_program(old_cluster.bindir, program, false);
	check_data_directory(old_cluster.vqdata);
	check_directory(new_cluster.bindir);
	for (const char *program : kNewPrograms)
		check_program(new_cluster.bindir, program, false);
	for (const char *program : kNewReleasePrograms)
		check_program(new_cluster.bindir, program, true);
	check_data_directory(new_cluster.vqdata);
}

// Runs everything that needs the old server, then dumps it unless only checking. With live set the
// server belongs to the user and is neither started nor stopped here. Returns the name of the
// sequence script, or an empty string when none was written.
std::string
check_and_dump_old_cluster(bool live)
{
	std::string sequence_script;

	if (!live)
		start_cluster_server(old_cluster, true);
	// Reading the databases must come early: the library collection and the report checks walk
	// old_cluster.dbarr.
	read_locale_and_encoding(old_cluster);
	read_databases_and_relations(old_cluster);
	init_tablespaces();
	collect_loadable_libraries();

	check_superuser(old_cluster);
	check_connection_settings(old_cluster);
	check_prepared_transactions(old_cluster);
	check_reg_types(old_cluster);
	check_prodnum_passing(old_cluster);

	// 80304 divided by 100 gives 803, so minor releases do not matter. Check-only mode goes
	// through the handlers for data that would need repair; a real run writes the sequence script
	// instead.
	if (old_cluster.major_version / 100 <= 803)
	{
		check_83_columns(old_cluster);
		if (user_opts.check)
		{
			handle_tsvector_columns(old_cluster, true);
			handle_hash_gin_indexes(old_cluster, true);
			handle_bpchar_ops_indexes(old_cluster, true);
		}
		else
			sequence_script = write_sequence_script();
	}
	if (old_cluster.major_version / 100 <= 804)
		handle_large_objects(old_cluster, true);

	// The dump needs the running server, so it comes before the stop, and after the checks so that
	// a cluster that fails them is not dumped.
	if (!user_opts.check)
		dump_old_cluster();
	if (!live)
		stop_cluster_server(false);
	return sequence_script;
}

// Expects a new server that accepts connections and an old cluster already examined by
// check_and_dump_old_cluster, whose locale data, library list and install role are compared or
// used here.
void
check_new_cluster()
{
	read_locale_and_encoding(new_cluster);
	compare_locale_and_encoding(old_cluster.controldata, new_cluster.controldata);
	read_databases_and_relations(new_cluster);
	check_new_cluster_empty();
	check_loadable_libraries();
	if (user_opts.transfer_mode == TransferMode::link)
		check_hard_link();
	check_superuser(new_cluster);
	// Both OIDs were stored by check_superuser, so this comparison is meaningful only after it has
	// run for both clusters.
	if (old_cluster.install_role_oid != new_cluster.install_role_oid)
		log_fatal(_("Old and new cluster install users have different values for vq_authid.oid.\n"));
	// The count includes the install user, so 1 means that no other role exists.
	if (new_cluster.role_count != 1)
		log_fatal(_("Only the install user can be defined in the new cluster.\n"));
	check_prepared_transactions(new_cluster);
}
