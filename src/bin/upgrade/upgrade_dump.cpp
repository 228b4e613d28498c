/*
 * upgrade_dump.cpp
 *	  Carrying the old cluster's definitions and counters into the new one:
 *	  the schema-only dump of the old cluster, the preparation of the new
 *	  one, the copy of the commit log and multixact files with the counters
 *	  set by vq_resetxlog, the restore with the OID-presetting support
 *	  functions installed, the TOAST tables this version needs, and in link
 *	  mode the disabling of the old cluster.
 *
 * A database name reaches vq_dump and vq_restore as a connection string
 * "dbname='...'" (quote and backslash escaped) in one shell word, so that
 * no name can end the argument, start an option or add a connection
 * keyword.
 */
#include "c.h"

#include "vq_upgrade.h"

#include "common/rmtree.h"
#include "port/vq_dirmod.h"
#include "port/vq_shell.h"
#include "port/vq_snprintf.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/* The first catalog version that keeps the multixact files of this format. */
constexpr uint32 kMultixactCatalog = 201301231;

// Each name becomes a function taking one OID and returning nothing, created by
// install_support_functions in the binary_upgrade schema. create_empty_extension has a different
// signature and is created separately.
const char *kSupportFunctions[] = {
	"set_next_vq_type_oid", "set_next_array_vq_type_oid", "set_next_toast_vq_type_oid",
	"set_next_heap_vq_class_oid", "set_next_index_vq_class_oid", "set_next_toast_vq_class_oid",
	"set_next_vq_enum_oid", "set_next_vq_authid_oid",
};

// Even the dump of the old cluster uses the programs of the new one. The path is returned as one
// quoted shell word, ready to be put into a command line.
std::string
new_program(const char *name)
{
	return vq_shell_quote(new_cluster.bindir + "/" + name);
}

// Without the option the empty string leaves just an extra blank in the command line, which the
// shell ignores.
const char *
verbose_flag()
{
	return user_opts.verbose ? "--verbose" : "";
}

// Dump and restore both build the file name from the old database's OID, which is how
// create_new_objects finds the files written by dump_old_cluster. Using the OID also keeps the
// database name out of the file name.
std::string
db_file_name(const char *format, Oid oid)
{
	char		name[MAXVQPATH];

	vq_snprintf(name, sizeof(name), format, oid);
	return name;
}

/* A text as an SQL string literal, each single quote doubled. */
std::string
sql_literal(const std::string &text)
{
	std::string out = "'";

	for (char ch : text)
	{
		// With the name o'b the result is 'o''b', so the quote inside the name does not end the
		// literal.
		if (ch == '\'')
			out.push_back('\'');
		out.push_back(ch);
	}
	out.push_back('\'');
	return out;
}

// With remove_top the directory itself goes too; without it only the contents are deleted and the
// empty directory stays.
void
remove_new_subdirectory(const char *subdir, bool remove_top)
{
	std::string path = new_cluster.vqdata + "/" + subdir;

	begin_step("Deleting files from new %s", subdir);
	if (!rmtree(path.c_str(), remove_top))
		log_fatal(_("could not delete directory \"%s\"\n"), path.c_str());
	step_ok();
}

void
copy_subdirectory(const char *subdir)
{
	std::string from = old_cluster.vqdata + "/" + subdir;
	std::string to = new_cluster.vqdata + "/" + subdir;
	std::string error;

	// The target is removed completely first, so no file of the new cluster is left among the
	// copied ones. copy_directory_tree then creates the directory again, but only its last level,
	// so the parent must exist.
	remove_new_subdirectory(subdir, true);
	begin_step("Copying old %s to new server", subdir);
	log_message(VQ_VERBOSE, "copying \"%s\" to \"%s\"\n", from.c_str(), to.c_str());
	if (!copy_directory_tree(from, to, &error))
		log_fatal(_("could not copy \"%s\" to \"%s\": %s\n"), from.c_str(), to.c_str(), error.c_str());
	step_ok();
}

// Sets the counters in the catalogs to the old cluster's next transaction and multixact IDs, for
// vq_database once and for vq_class in each database. prepare_new_databases calls it for both
// counters before the schemas are restored; create_new_objects may call it again for the multixact
// counter alone.
void
set_frozen_ids(bool minmxid_only)
{
	const ControlValues &oldc = old_cluster.controldata;

	if (minmxid_only)
		begin_step("Setting minmxid counter in new cluster");
	else
		begin_step("Setting frozenxid and minmxid counters in new cluster");

	WQconn	   *conn_template1 = connect_or_exit(new_cluster, "template1");

	if (!minmxid_only)
		WQclear(query_or_exit(conn_template1, "UPDATE vq_catalog.vq_database SET datfrozenxid = '%u'",
							  oldc.chkpnt_nxtxid));
	WQclear(query_or_exit(conn_template1, "UPDATE vq_catalog.vq_database SET datminmxid = '%u'",
						  oldc.chkpnt_nxtmulti));

	WQresult   *dbres = query_or_exit(conn_template1,
									  "SELECT datname, datallowconn FROM vq_catalog.vq_database");
	int			name_col = WQfnumber(dbres, "datname");
	int			allow_col = WQfnumber(dbres, "datallowconn");

	for (int row = 0; row < WQntuples(dbres); row++)
	{
		std::string name = WQgetvalue(dbres, row, name_col);
		bool		closed = strcmp(WQgetvalue(dbres, row, allow_col), "f") == 0;

		// A database that refuses connections is opened for the time of its update and closed
		// again afterwards. The flag is changed over the template1 connection, since the database
		// itself cannot be entered before that.
		if (closed)
			WQclear(query_or_exit(conn_template1, "UPDATE vq_catalog.vq_database SET datallowconn = true "
								  "WHERE datname = %s", sql_literal(name).c_str()));
		WQconn	   *conn = connect_or_exit(new_cluster, name.c_str());

		if (!minmxid_only)
			WQclear(query_or_exit(conn, "UPDATE vq_catalog.vq_class SET relfrozenxid = '%u' "
								  "WHERE relkind IN ('r', 'm', 't')", oldc.chkpnt_nxtxid));
		WQclear(query_or_exit(conn, "UPDATE vq_catalog.vq_class SET relminmxid = '%u' "
							  "WHERE relkind IN ('r', 'm', 't')", oldc.chkpnt_nxtmulti));
		WQfinish(conn);
		if (closed)
			WQclear(query_or_exit(conn_template1, "UPDATE vq_catalog.vq_database SET datallowconn = false "
								  "WHERE datname = %s", sql_literal(name).c_str()));
	}
	WQclear(dbres);
	WQfinish(conn_template1);
	step_ok();
}

// Can be repeated on the same database: the old schema is dropped with all it contains, so CREATE
// SCHEMA does not meet an existing one. Raising the message level keeps the notices of that drop
// out of the output.
void
install_support_functions(const char *dbname)
{
	WQconn	   *conn = connect_or_exit(new_cluster, dbname);

	WQclear(query_or_exit(conn, "SET client_min_messages = warning;"));
	WQclear(query_or_exit(conn, "DROP SCHEMA IF EXISTS binary_upgrade CASCADE;"));
	WQclear(query_or_exit(conn, "RESET client_min_messages;"));
	WQclear(query_or_exit(conn, "CREATE SCHEMA binary_upgrade;"));
	for (const char *fn : kSupportFunctions)
		WQclear(query_or_exit(conn, "CREATE OR REPLACE FUNCTION binary_upgrade.%s(OID) RETURNS VOID "
							  "AS '$libdir/vq_upgrade_support' LANGUAGE C STRICT;", fn));
	// Declared without STRICT, unlike the functions in the loop, so it is called even when an
	// argument is null.
	WQclear(query_or_exit(conn, "CREATE OR REPLACE FUNCTION binary_upgrade.create_empty_extension("
						  "text, text, bool, text, oid[], text[], text[]) RETURNS VOID "
						  "AS '$libdir/vq_upgrade_support' LANGUAGE C;"));
	WQfinish(conn);
}

// Drops the schema without IF EXISTS, so every database listed in dbarr must still have it. It
// comes last in create_new_objects because create_missing_toast_tables calls one of these
// functions.
void
remove_support_functions()
{
	begin_step("Removing support functions from new cluster");
	for (const DatabaseRecord &db : new_cluster.dbarr)
	{
		WQconn	   *conn = connect_or_exit(new_cluster, db.db_name.c_str());

		WQclear(query_or_exit(conn, "SET client_min_messages = warning;"));
		WQclear(query_or_exit(conn, "DROP SCHEMA binary_upgrade CASCADE;"));
		WQclear(query_or_exit(conn, "RESET client_min_messages;"));
		WQfinish(conn);
	}
	step_ok();
}

// Visits user tables and materialized views that have no TOAST table after the restore and leaves
// it to the server to add one where it is now needed. The support functions must still be
// installed.
void
create_missing_toast_tables()
{
	begin_step("Creating newly-required TOAST tables");
	for (const DatabaseRecord &db : new_cluster.dbarr)
	{
		WQconn	   *conn = connect_or_exit(new_cluster, db.db_name.c_str());
		WQresult   *res = query_or_exit(conn,
										"SELECT n.nspname, c.relname "
										"FROM vq_catalog.vq_class c, vq_catalog.vq_namespace n "
										"WHERE c.relnamespace = n.oid AND "
										"n.nspname NOT IN ('vq_catalog', 'information_schema') AND "
										"c.relkind IN ('r', 'm') AND c.reltoastrelid = 0");

		for (int row = 0; row < WQntuples(res); row++)
		{
			// The preset and the ALTER go over the same connection, in this order, and the preset
			// is repeated for each table.
			WQclear(query_or_exit(conn, "SELECT binary_upgrade.set_next_toast_vq_class_oid('%d'::vq_catalog.oid);",
								  10));
			WQclear(query_or_exit(conn, "ALTER TABLE %s.%s RESET (binary_upgrade_dummy_option);",
								  quote_sql_identifier(WQgetvalue(res, row, 0)).c_str(),
								  quote_sql_identifier(WQgetvalue(res, row, 1)).c_str()));
		}
		WQclear(res);
		WQfinish(conn);
	}
	step_ok();
}

// Returns true for a copied entry and also for one that is skipped; on failure it leaves the
// reason in error.
bool
copy_tree_entry(const std::string &from, const std::string &to, std::string *error)
{
	struct stat st;

	// lstat does not follow symbolic links, so a link is seen as a link. It is then skipped like a
	// socket or any other entry that is neither a directory nor a regular file.
	if (lstat(from.c_str(), &st) != 0)
	{
		*error = strerror(errno);
		return false;
	}
	if (S_ISDIR(st.st_mode))
		return copy_directory_tree(from, to, error);
	if (!S_ISREG(st.st_mode))
		return true;
	// The return value is itself an error number, with 0 for success, so it goes to strerror
	// directly and errno is not consulted.
	int			rc = copy_relation_file_contents(from.c_str(), to.c_str());

	if (rc != 0)
	{
		*error = strerror(rc);
		return false;
	}
	return true;
}

}								/* namespace */

// Quotes twice for two readers: backslashes protect the name inside the connection string, then
// the shell quoting protects the whole string. The name o'b first becomes dbname='o\'b'.
std::string
command_word(const std::string &text)
{
	std::string conn = "dbname='";

	for (char ch : text)
	{
		if (ch == '\'' || ch == '\\')
			conn.push_back('\\');
		conn.push_back(ch);
	}
	conn.push_back('\'');
	return vq_shell_quote(conn);
}

// Calls copy_tree_entry for each entry, which calls back here for subdirectories. The first
// failure ends the copy, and files already copied stay in place.
bool
copy_directory_tree(const std::string &from, const std::string &to, std::string *error)
{
	if (mkdir(to.c_str(), 0700) != 0 && errno != EEXIST)
	{
		*error = strerror(errno);
		return false;
	}
	DIR		   *dir = opendir(from.c_str());

	if (dir == nullptr)
	{
		*error = strerror(errno);
		return false;
	}
	bool		ok = true;
	struct dirent *de;

	// readdir returns null both at the end and on an error, and only errno tells them apart. It is
	// cleared here and again after each copied entry, because the copying may have changed it.
	errno = 0;
	while (ok && (de = readdir(dir)) != nullptr)
	{
		if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
			continue;
		ok = copy_tree_entry(from + "/" + de->d_name, to + "/" + de->d_name, error);
		errno = 0;
	}
	if (ok && errno != 0)
	{
		*error = strerror(errno);
		ok = false;
	}
	closedir(dir);
	return ok;
}

// Writes one file with the global objects and then one custom-format file per database.
// create_new_objects and prepare_new_databases read these files back.
void
dump_old_cluster()
{
	begin_step("Creating dump of global objects");
	run_logged_command(kUtilityLog, nullptr, true,
					   "%s %s --schema-only --globals-only --quote-all-identifiers --binary-upgrade %s -f %s",
					   new_program("vq_dumpall").c_str(), connection_options_text(old_cluster),
					   verbose_flag(), vq_shell_quote(kGlobalsDumpFile).c_str());
	step_ok();

	begin_step("Creating dump of database schemas\n");
	for (const DatabaseRecord &db : old_cluster.dbarr)
	{
		std::string dump_file = db_file_name(kDbDumpFileFormat, db.db_oid);
		std::string log_file = db_file_name(kDbLogFileFormat, db.db_oid);

		log_message(VQ_STATUS, "%s", db.db_name.c_str());
		run_parallel_command(log_file.c_str(), nullptr,
							 "%s %s --schema-only --quote-all-identifiers --binary-upgrade --format=custom %s --file=%s %s",
							 new_program("vq_dump").c_str(), connection_options_text(old_cluster),
							 verbose_flag(), vq_shell_quote(dump_file).c_str(),
							 command_word(db.db_name).c_str());
	}
	// Waits until no worker is left, so the step is reported as done only when all the dumps have
	// finished.
	while (reap_worker(true))
		;
	end_progress();
	step_ok();
}

// Analyze comes first because it stores statistics rows, which the freeze then covers as well.
// Frozen rows no longer depend on the new cluster's commit log, which
// copy_commit_log_and_reset_wal replaces with the old one.
void
prepare_new_cluster()
{
	begin_step("Analyzing all rows in the new cluster");
	run_logged_command(kUtilityLog, nullptr, true, "%s %s --all --analyze %s",
					   new_program("vq_vacuumall").c_str(), connection_options_text(new_cluster),
					   verbose_flag());
	step_ok();

	begin_step("Freezing all rows on the new cluster");
	run_logged_command(kUtilityLog, nullptr, true, "%s %s --all --freeze %s",
					   new_program("vq_vacuumall").c_str(), connection_options_text(new_cluster),
					   verbose_flag());
	step_ok();
}

// Needs the control values of both clusters, since the old counters are written into the new data
// directory and the two catalog versions decide how multixacts are treated.
void
copy_commit_log_and_reset_wal()
{
	const ControlValues &oldc = old_cluster.controldata;
	std::string resetxlog = new_program("vq_resetxlog");
	std::string new_data = vq_shell_quote(new_cluster.vqdata);

	copy_subdirectory("vq_clog");

	begin_step("Setting next transaction ID and epoch for new cluster");
	run_logged_command(kUtilityLog, nullptr, true, "%s -f -x %u %s", resetxlog.c_str(),
					   oldc.chkpnt_nxtxid, new_data.c_str());
	run_logged_command(kUtilityLog, nullptr, true, "%s -f -e %u %s", resetxlog.c_str(),
					   oldc.chkpnt_nxtepoch, new_data.c_str());
	step_ok();

	// When both clusters are at or above kMultixactCatalog, the files are copied and the old next
	// offset, next ID and oldest ID are carried over unchanged.
	if (oldc.cat_ver >= kMultixactCatalog && new_cluster.controldata.cat_ver >= kMultixactCatalog)
	{
		copy_subdirectory("vq_multixact/offsets");
		copy_subdirectory("vq_multixact/members");
		begin_step("Setting next multixact ID and offset for new cluster");
		run_logged_command(kUtilityLog, nullptr, true, "%s -O %u -m %u,%u %s", resetxlog.c_str(),
						   oldc.chkpnt_nxtmxoff, oldc.chkpnt_nxtmulti, oldc.chkpnt_oldstMulti,
						   new_data.c_str());
		step_ok();
	}
	else if (new_cluster.controldata.cat_ver >= kMultixactCatalog)
	{
		// The old multixact files are not copied here, so the new offsets are emptied and the old
		// next ID becomes the oldest one. An old next ID of 500 gives -m 501,500.
		remove_new_subdirectory("vq_multixact/offsets", false);
		begin_step("Setting oldest multixact ID on new cluster");
		run_logged_command(kUtilityLog, nullptr, true, "%s -m %u,%u %s", resetxlog.c_str(),
						   oldc.chkpnt_nxtmulti + 1, oldc.chkpnt_nxtmulti, new_data.c_str());
		step_ok();
	}

	// Skips the first eight digits of the old segment name, its timeline, and puts timeline 1 in
	// their place: 00000003000000010000000A becomes 00000001000000010000000A.
	begin_step("Resetting WAL archives");
	run_logged_command(kUtilityLog, nullptr, true, "%s -l 00000001%s %s", resetxlog.c_str(),
					   oldc.nextxlogfile + 8, new_data.c_str());
	step_ok();
}

// Restores the global objects, which include the databases' owners and roles, before any database
// schema is loaded.
void
prepare_new_databases()
{
	set_frozen_ids(false);

	begin_step("Restoring global objects in the new cluster");
	// The globals were dumped with --binary-upgrade and are replayed in template1, so the support
	// functions have to exist there before vqterm starts.
	install_support_functions("template1");
	run_logged_command(kUtilityLog, nullptr, true,
					   "%s --echo-queries --set ON_ERROR_STOP=on --no-vqtermrc --dbname=template1 %s -f %s",
					   new_program("vqterm").c_str(), connection_options_text(new_cluster),
					   vq_shell_quote(kGlobalsDumpFile).c_str());
	step_ok();

	// Refreshes new_cluster.dbarr after the restore, because create_new_objects goes through that
	// list to install the support functions.
	read_databases_and_relations(new_cluster);
}

void
create_new_objects()
{
	begin_step("Adding support functions to new cluster");
	for (const DatabaseRecord &db : new_cluster.dbarr)
		if (db.db_name != "template1")
			install_support_functions(db.db_name.c_str());
	step_ok();

	begin_step("Restoring database schemas in the new cluster\n");
	for (const DatabaseRecord &db : old_cluster.dbarr)
	{
		std::string dump_file = db_file_name(kDbDumpFileFormat, db.db_oid);
		std::string log_file = db_file_name(kDbLogFileFormat, db.db_oid);

		log_message(VQ_STATUS, "%s", db.db_name.c_str());
		run_parallel_command(log_file.c_str(), nullptr, "%s %s --exit-on-error --verbose --dbname %s %s",
							 new_program("vq_restore").c_str(), connection_options_text(new_cluster),
							 command_word(db.db_name).c_str(), vq_shell_quote(dump_file).c_str());
	}
	// All restores must have ended before the steps below, which look at the restored tables.
	while (reap_worker(true))
		;
	end_progress();
	step_ok();

	// The earlier call ran before the restored tables existed, so for old clusters before 9.3 the
	// multixact counter is set once more to reach them too.
	if (old_cluster.major_version / 100 < 903)
		set_frozen_ids(true);
	create_missing_toast_tables();
	// The list is read again after the TOAST step, so that it includes the tables added there.
	read_databases_and_relations(new_cluster);
	remove_support_functions();
}

// Renames the control file instead of deleting it, so the change can be undone by removing the
// suffix, as the closing message explains.
void
disable_old_cluster()
{
	std::string from = old_cluster.vqdata + "/global/vq_control";
	std::string to = from + ".old";

	begin_step("Adding \".old\" suffix to old global/vq_control");
	if (vqrename(from.c_str(), to.c_str()) != 0)
		log_fatal(_("Unable to rename %s to %s.\n"), from.c_str(), to.c_str());
	step_ok();
	log_message(VQ_REPORT,
				_("\nIf you want to start the old cluster, you will need to remove\n"
				  "the \".old\" suffix from %s/global/vq_control.old.\n"
				  "Because \"link\" mode was used, the old cluster cannot be safely\n"
				  "started once the new cluster has been started.\n\n"), old_cluster.vqdata.c_str());
}
