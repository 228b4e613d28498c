/*
 * upgrade_scripts.cpp
 *	  The last steps: the shell scripts for the administrator (one gathers
 *	  optimizer statistics on the new cluster in three passes, one deletes
 *	  the old cluster's files), the fix-ups that 8.3 and 8.4 clusters need
 *	  once the new cluster holds their data, and the closing advice.
 *
 * The scripts are "analyze_new_cluster.sh" and "delete_old_cluster.sh",
 * created with mode 0700; every path in them is one vq_shell_quote word.
 */
#include "c.h"

#include "vq_upgrade.h"

#include "port/path.h"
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
constexpr const char *kAnalyzeScript = "analyze_new_cluster.sh";
constexpr const char *kDeleteScript = "delete_old_cluster.sh";

// Opens a script for writing under the mode 0700 and ends the run if a step fails, so callers get
// a usable stream and must fclose it themselves.
FILE *
open_script(const char *name)
{
	int			fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
	FILE	   *f = nullptr;

	// open applies its mode only to a file it creates, and the umask may narrow it. fchmod gives a
	// script left by an earlier run the same 0700.
	if (fd >= 0 && fchmod(fd, 0700) == 0)
		f = fdopen(fd, "w");
	if (f == nullptr)
	{
		// errno is saved first because close may overwrite it before the message is built.
		int			err = errno;

		if (fd >= 0)
			close(fd);
		log_fatal(_("Could not open file \"%s\": %s\n"), name, strerror(err));
	}
	return f;
}

void
echo(FILE *f, const std::string &text)
{
	// Empty text becomes a bare echo. Other text is quoted as one word, so the shell does not act
	// on characters such as the parentheses and the ? in "(100 targets?)".
	if (text.empty())
		vq_fprintf(f, "echo\n");
	else
		vq_fprintf(f, "echo %s\n", vq_shell_quote(text).c_str());
}

std::string
canonical(const std::string &path)
{
	std::string copy = path;

	// canonicalize_path edits the buffer in place as a C string and may shorten it. The resize
	// then drops what lies behind the new terminator, so the string's length matches its text
	// again.
	copy.push_back('\0');
	canonicalize_path(copy.data());
	copy.resize(strlen(copy.c_str()));
	return copy;
}

}								/* namespace */

std::string
write_analyze_script()
{
	std::string vacuumall = vq_shell_quote(new_cluster.bindir + "/vq_vacuumall");
	// Dividing by 100 drops the last two digits: 80400 gives 804 and takes --analyze-only. An 8.3
	// cluster gives 803 and takes --analyze, since its free space information is not carried over
	// (transfer_database_files copies _fsm from 8.4 on).
	const char *analyze_option = old_cluster.major_version / 100 >= 804 ? "--analyze-only" : "--analyze";

	begin_step("Creating script to analyze new cluster");
	FILE	   *f = open_script(kAnalyzeScript);

	vq_fprintf(f, "#!/bin/sh\n\n");
	echo(f, "This script will generate minimal optimizer statistics rapidly");
	echo(f, "so your system is usable, and then gather statistics twice more");
	echo(f, "with increasing accuracy.  When it is done, your system will");
	echo(f, "have the default level of optimizer statistics.");
	echo(f, "");
	vq_fprintf(f, "\n");
	echo(f, "If you have used ALTER TABLE to modify the statistics target for");
	echo(f, "any tables, you might want to remove them and restore them after");
	echo(f, "running this script because they will delay fast statistics generation.");
	echo(f, "");
	vq_fprintf(f, "\n");
	echo(f, "If you would like default statistics as quickly as possible, cancel");
	echo(f, "this script and run:");
	// vacuumall is already a quoted shell word and is quoted again as part of this text. The
	// running script strips the outer layer, so the command it shows can be pasted into a shell.
	echo(f, "    " + vacuumall + " --all " + analyze_option);
	echo(f, "");
	vq_fprintf(f, "\n");

	vq_fprintf(f, "sleep 2\n");
	// The variable is exported so that the vq_vacuumall started below inherits it. The first pass
	// collects with target 1 and no cost delay, the second with target 10.
	vq_fprintf(f, "VQOPTIONS='-c default_statistics_target=1 -c vacuum_cost_delay=0'\nexport VQOPTIONS\n");
	echo(f, "Generating minimal optimizer statistics (1 target)");
	echo(f, "--------------------------------------------------");
	vq_fprintf(f, "%s --all --analyze-only\n", vacuumall.c_str());
	echo(f, "");
	echo(f, "The server is now available with minimal optimizer statistics.");
	echo(f, "Query performance will be optimal once this script completes.");
	echo(f, "");
	vq_fprintf(f, "\n");

	vq_fprintf(f, "sleep 2\n");
	vq_fprintf(f, "VQOPTIONS='-c default_statistics_target=10'\nexport VQOPTIONS\n");
	echo(f, "Generating medium optimizer statistics (10 targets)");
	echo(f, "---------------------------------------------------");
	vq_fprintf(f, "%s --all --analyze-only\n", vacuumall.c_str());
	echo(f, "");
	vq_fprintf(f, "\n");

	// Without the unset the last pass would still run with target 10 instead of the server's
	// default.
	vq_fprintf(f, "unset VQOPTIONS\n");
	echo(f, "Generating default (full) optimizer statistics (100 targets?)");
	echo(f, "-------------------------------------------------------------");
	vq_fprintf(f, "%s --all %s\n", vacuumall.c_str(), analyze_option);
	echo(f, "");
	vq_fprintf(f, "\n");
	echo(f, "Done");
	// The text is buffered, so a write error such as a full disk may show only when fclose flushes
	// it.
	if (fclose(f) != 0)
		log_fatal(_("Could not open file \"%s\": %s\n"), kAnalyzeScript, strerror(errno));
	step_ok();
	return kAnalyzeScript;
}

std::string
write_delete_script()
{
	// Both paths are brought to one form first, because the prefix test below compares them as
	// text.
	std::string old_data = canonical(old_cluster.vqdata);
	std::string new_data = canonical(new_cluster.vqdata);

	// With the old data in /db/old and the new in /db/old/new, the script's rm -rf would delete
	// the new cluster too. No script is written then, and one left by an earlier run is removed so
	// that nobody runs it by mistake.
	if (path_is_prefix_of_path(old_data.c_str(), new_data.c_str()))
	{
		log_message(VQ_REPORT, _("\nWARNING:  new data directory should not be inside the old data directory, e.g. %s\n"),
					old_cluster.vqdata.c_str());
		(void) vqunlink(kDeleteScript);
		return std::string();
	}
	// A tablespace inside the old data directory would go with the rm -rf, whatever else it holds.
	// The empty result makes print_completion tell the administrator to delete by hand.
	for (const std::string &location : os_info.old_tablespaces)
		if (path_is_prefix_of_path(old_data.c_str(), canonical(location).c_str()))
		{
			(void) vqunlink(kDeleteScript);
			return std::string();
		}

	begin_step("Creating script to delete old cluster");
	FILE	   *f = open_script(kDeleteScript);

	/*
	 * The script names the old directory absolutely: run from elsewhere,
	 * a relative name would delete another directory.
	 */
	std::string old_dir = old_cluster.vqdata;

	if (!is_absolute_path(old_dir.c_str()))
	{
		char		cwd[MAXVQPATH];

		if (getcwd(cwd, sizeof(cwd)) == nullptr)
			log_fatal(_("could not identify current directory: %s\n"), strerror(errno));
		// With the working directory /srv/up, the relative name data becomes /srv/up/data.
		old_dir = canonical(std::string(cwd) + "/" + old_dir);
	}
	vq_fprintf(f, "#!/bin/sh\n\n");
	vq_fprintf(f, "rm -rf %s\n", vq_shell_quote(old_dir).c_str());
	for (const std::string &location : os_info.old_tablespaces)
	{
		std::string dir = location + old_cluster.tablespace_suffix;

		// With a suffix the old cluster has a subdirectory of its own in the tablespace, which can
		// go as a whole. Without one its files lie directly in the location, so just its version
		// file and its database directories are named: location /ts1 and database OID 16384 give
		// /ts1/16384.
		if (!old_cluster.tablespace_suffix.empty())
			vq_fprintf(f, "rm -rf %s\n", vq_shell_quote(dir).c_str());
		else
		{
			vq_fprintf(f, "\n");
			vq_fprintf(f, "rm -f %s\n", vq_shell_quote(dir + "/VQ_VERSION").c_str());
			for (const DatabaseRecord &db : old_cluster.dbarr)
				vq_fprintf(f, "rm -rf %s\n", vq_shell_quote(dir + "/" + std::to_string(db.db_oid)).c_str());
		}
	}
	if (fclose(f) != 0)
		log_fatal(_("Could not open file \"%s\": %s\n"), kDeleteScript, strerror(errno));
	step_ok();
	return kDeleteScript;
}

void
issue_warnings(const std::string &sequence_script)
{
	// An 8.3 cluster gives 803 and passes both tests of this function, so the new server is
	// started and stopped twice. An 8.4 cluster gets the large object step alone, and later ones
	// start no server here.
	if (old_cluster.major_version / 100 <= 803)
	{
		start_cluster_server(new_cluster, true);
		// An empty name means there are no sequences to adjust. The connection options go in
		// unquoted because they are several words, with the user name already quoted.
		if (!sequence_script.empty())
		{
			begin_step("Adjusting sequences");
			run_logged_command(kUtilityLog, nullptr, true,
							   "%s --echo-queries --set ON_ERROR_STOP=on --no-vqtermrc --dbname=template1 %s -f %s",
							   vq_shell_quote(new_cluster.bindir + "/vqterm").c_str(),
							   connection_options_text(new_cluster),
							   vq_shell_quote(sequence_script).c_str());
			(void) vqunlink(sequence_script.c_str());
			step_ok();
		}
		handle_tsvector_columns(new_cluster, false);
		handle_hash_gin_indexes(new_cluster, false);
		handle_bpchar_ops_indexes(new_cluster, false);
		stop_cluster_server(false);
	}
	if (old_cluster.major_version / 100 <= 804)
	{
		start_cluster_server(new_cluster, true);
		handle_large_objects(new_cluster, false);
		stop_cluster_server(false);
	}
}

void
print_completion(const std::string &analyze_script, const std::string &delete_script)
{
	// The wording follows what the transfer did: from 8.4 on the _fsm files were carried over, so
	// only the statistics are missing.
	if (old_cluster.major_version / 100 > 803)
		log_message(VQ_REPORT, _("Optimizer statistics are not transferred by vq_upgrade so,\n"
								 "once you start the new server, consider running:\n"
								 "    %s\n\n"), analyze_script.c_str());
	else
		log_message(VQ_REPORT, _("Optimizer statistics and free space information are not transferred\n"
								 "by vq_upgrade so, once you start the new server, consider running:\n"
								 "    %s\n\n"), analyze_script.c_str());
	// An empty name is write_delete_script's sign that it wrote no script.
	if (!delete_script.empty())
		log_message(VQ_REPORT, _("Running this script will delete the old cluster's data files:\n"
								 "    %s\n"), delete_script.c_str());
	else
		log_message(VQ_REPORT, "%s",
					_("Could not create a script to delete the old cluster's data files\n"
					  "because user-defined tablespaces or the new cluster's data directory\n"
					  "exist in the old cluster directory.  The old cluster's contents must\n"
					  "be deleted manually.\n"));
}
