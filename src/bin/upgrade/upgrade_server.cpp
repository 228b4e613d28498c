/*
 * upgrade_server.cpp
 *	  Starting and stopping the old and new servers through the program
 *	  directory's vq_ctl, the exit-time safety stop, the check that the
 *	  client library's environment points at this machine, and connections
 *	  and queries that end the program on error.
 */
#include "c.h"

#include "vq_upgrade.h"

#include "port/vq_shell.h"
#include "port/vq_snprintf.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr size_t kStartCommandSize = 5096;
constexpr size_t kConnectionTextSize = 1252;
constexpr size_t kQuerySize = 8192;
/* The first catalog version whose server takes -b for binary-upgrade mode. */
constexpr uint32 kBinaryUpgradeFlagCatalog = 201104251;

// Keeps start_cluster_server, which runs several times in one upgrade, from registering the exit
// handler again at each start.
bool		exit_stop_registered = false;

// Turns the running_cluster state into its record. The result is null while no server of ours
// runs, and callers must allow for that.
ClusterRecord *
running_cluster_record()
{
	switch (os_info.running_cluster)
	{
		case RunningCluster::old_cluster:
			return &old_cluster;
		case RunningCluster::new_cluster:
			return &new_cluster;
		case RunningCluster::none:
			break;
	}
	return nullptr;
}

// Runs from atexit, so a fatal error in the middle of a step does not leave a started server
// behind. After a normal stop_cluster_server the state is none and nothing happens.
void
stop_server_at_exit()
{
	if (os_info.running_cluster == RunningCluster::none)
		return;
	ClusterRecord *cluster = running_cluster_record();

	// Cleared before the attempt, so the stop is tried once, whatever its outcome.
	os_info.running_cluster = RunningCluster::none;
	std::string cmd = vq_shell_quote(cluster->bindir + "/vq_ctl") + " -w -D " +
		vq_shell_quote(cluster->vqconfig) + " -o " + vq_shell_quote(cluster->vqopts) +
		" -m fast stop";
	std::string line = logged_command_line(cmd, kUtilityLog);

	// A failure is just printed. Calling exit again from inside an exit handler is undefined
	// behaviour.
	if (line.empty() || system(line.c_str()) != 0)
		vq_printf(_("could not stop the %s server at exit\n"), cluster_name(*cluster));
}

/* One value of a connection text in single quotes, each ' and \ escaped. */
std::string
connection_value(const std::string &value)
{
	std::string out = "'";

	for (char ch : value)
	{
		// Without the backslash a quote in the value would end it early, and the rest would be
		// read as further connection settings. The name o'b becomes 'o\'b'.
		if (ch == '\'' || ch == '\\')
			out.push_back('\\');
		out.push_back(ch);
	}
	out.push_back('\'');
	return out;
}

}								/* namespace */

std::string
server_start_command(const ClusterRecord &cluster)
{
	char		options[kStartCommandSize];

	// Old servers without -b get autovacuum switched off by settings instead, so it does not
	// change data during the upgrade. The new cluster also trades durability for speed; main runs
	// a --sync-only step after the file transfer.
	vq_snprintf(options, sizeof(options), "-p %d%s%s %s%s", cluster.port,
				cluster.controldata.cat_ver >= kBinaryUpgradeFlagCatalog ? " -b"
				: " -c autovacuum=off -c autovacuum_freeze_max_age=2000000000",
				cluster.is_new ? " -c synchronous_commit=off -c fsync=off -c full_page_writes=off" : "",
				cluster.vqopts.c_str(), cluster.sockdir.c_str());
	// The whole options text is quoted as one word, so vq_ctl receives it as the single argument
	// of -o.
	std::string cmd = vq_shell_quote(cluster.bindir + "/vq_ctl") + " -w -l " +
		vq_shell_quote(kServerLog) + " -D " + vq_shell_quote(cluster.vqconfig) + " -o " +
		vq_shell_quote(options) + " start";

	if (cmd.size() >= kStartCommandSize)
		cmd.resize(kStartCommandSize - 1);
	return cmd;
}

// With fatal false, a server that does not start gives false, which check_lock_file uses as a
// probe. A server that starts but refuses the connection ends the run in either case.
bool
start_cluster_server(ClusterRecord &cluster, bool fatal)
{
	if (!exit_stop_registered)
	{
		atexit(stop_server_at_exit);
		exit_stop_registered = true;
	}
	std::string cmd = server_start_command(cluster);
	bool		started = run_logged_command(kServerStartLog, kServerLog, false, "%s", cmd.c_str());

	if (!started && !fatal)
		return false;
	// Recorded before the connection test, so that if the test ends the program the exit handler
	// stops this server. A failed start leaves the state alone, and the handler does not touch a
	// server we did not start.
	if (started)
		os_info.running_cluster = cluster.is_new ? RunningCluster::new_cluster
			: RunningCluster::old_cluster;

	// Tried even after a failed start, because the connection error often says more than vq_ctl's
	// status. If the connection works all the same, the check after WQfinish still ends the run.
	WQconn	   *conn = open_connection(cluster, "template1");

	if (conn == nullptr || WQstatus(conn) != WQ_CONN_GOOD)
	{
		log_message(VQ_REPORT, _("\nconnection to database failed: %s\n"),
					conn != nullptr ? WQerrorMessage(conn) : "out of memory");
		if (conn != nullptr)
			WQfinish(conn);
		log_fatal(_("could not connect to %s vqmaster started with the command:\n%s\n"),
				  cluster_name(cluster), cmd.c_str());
	}
	WQfinish(conn);
	if (!started)
		log_fatal(_("vq_ctl failed to start the %s server, or connection failed\n"),
				  cluster_name(cluster));
	return true;
}

// Does nothing when no server of ours runs. The state must be none afterwards, or the exit handler
// would try to stop the server a second time.
void
stop_cluster_server(bool fast)
{
	ClusterRecord *cluster = running_cluster_record();

	if (cluster == nullptr)
		return;
	run_logged_command(kUtilityLog, nullptr, !fast, "%s -w -D %s -o %s %s stop",
					   vq_shell_quote(cluster->bindir + "/vq_ctl").c_str(),
					   vq_shell_quote(cluster->vqconfig).c_str(),
					   vq_shell_quote(cluster->vqopts).c_str(), fast ? "-m fast" : "");
	os_info.running_cluster = RunningCluster::none;
}

// connection_text names no host, so the library would take one from the environment, and a remote
// value would send the upgrade's queries to another machine.
void
check_libwq_environment()
{
	WQconninfoOption *options = WQconndefaults();

	if (options == nullptr)
		return;
	for (WQconninfoOption *o = options; o->keyword != nullptr; o++)
	{
		if (o->envvar == nullptr ||
			(strcmp(o->envvar, "VQHOST") != 0 && strcmp(o->envvar, "VQHOSTADDR") != 0))
			continue;
		const char *value = getenv(o->envvar);

		// Unset, empty, the loopback names and a socket directory (a leading /) pass; a host name
		// such as db2 ends the run.
		if (value != nullptr && value[0] != '\0' && strcmp(value, "localhost") != 0 &&
			strcmp(value, "127.0.0.1") != 0 && strcmp(value, "::1") != 0 && value[0] != '/')
			log_fatal(_("libwq environment variable %s has a non-local server value: %s\n"),
					  o->envvar, value);
	}
	WQconninfoFree(options);
}

std::string
connection_text(const ClusterRecord &cluster, const char *dbname)
{
	std::string text = "dbname = " + connection_value(dbname) + " user = " +
		connection_value(os_info.user) + " port = " + std::to_string(cluster.port);

	if (text.size() >= kConnectionTextSize)
		text.resize(kConnectionTextSize - 1);
	return text;
}

WQconn *
open_connection(const ClusterRecord &cluster, const char *dbname)
{
	return WQconnectdb(connection_text(cluster, dbname).c_str());
}

// Returns only a good connection, which the caller must close with WQfinish. On failure exit also
// runs the handler that stops the server.
WQconn *
connect_or_exit(const ClusterRecord &cluster, const char *dbname)
{
	WQconn	   *conn = open_connection(cluster, dbname);

	if (conn == nullptr || WQstatus(conn) != WQ_CONN_GOOD)
	{
		log_message(VQ_REPORT, _("connection to database failed: %s\n"),
					conn != nullptr ? WQerrorMessage(conn) : "out of memory");
		if (conn != nullptr)
			WQfinish(conn);
		vq_printf("%s", _("Failure, exiting\n"));
		exit(1);
	}
	return conn;
}

WQresult *
query_or_exit(WQconn *conn, const char *fmt,...)
{
	// The buffer is static and the next call overwrites it, so the function must not be used from
	// two threads at once.
	static char query[kQuerySize];
	va_list		ap;

	va_start(ap, fmt);
	vq_vsnprintf(query, sizeof(query), fmt, ap);
	va_end(ap);
	log_message(VQ_VERBOSE, "executing: %s\n", query);

	WQresult   *res = WQexec(conn, query);
	// A null result counts as a fatal error, so one test covers both kinds of failure. A returned
	// result belongs to the caller, who frees it with WQclear.
	WQstatusCode status = res != nullptr ? WQresultStatus(res) : WQ_FATAL_ERROR;

	if (status == WQ_ROWS || status == WQ_COMMAND_DONE)
		return res;
	log_message(VQ_REPORT, _("SQL command failed\n%s\n%s\n"), query, WQerrorMessage(conn));
	if (res != nullptr)
		WQclear(res);
	WQfinish(conn);
	vq_printf("%s", _("Failure, exiting\n"));
	exit(1);
}

const char *
connection_options_text(const ClusterRecord &cluster)
{
	// The returned pointer is into this static string and holds until the next call. Two clusters'
	// options in one command would need a copy of the first.
	static std::string text;

	text = "--port " + std::to_string(cluster.port) + " --username " + vq_shell_quote(os_info.user);
	return text.c_str();
}

std::string
quote_sql_identifier(const std::string &name)
{
	std::string out = "\"";

	for (char ch : name)
	{
		// An embedded double quote is doubled, so a"b becomes "a""b" and stays one identifier.
		if (ch == '"')
			out.push_back('"');
		out.push_back(ch);
	}
	out.push_back('"');
	return out;
}

// Tells only whether the file is there. Whether it belongs to a live server or is stale is for
// check_lock_file to find out.
bool
lock_file_present(const std::string &directory)
{
	std::string path = directory + "/vqmaster.pid";
	FILE	   *f = fopen(path.c_str(), "r");

	if (f != nullptr)
	{
		fclose(f);
		return true;
	}
	// A missing file or directory means no lock. Other errors, such as a denied permission, leave
	// the question open, so the run ends rather than risk working on a live cluster.
	if (errno == ENOENT || errno == ENOTDIR)
		return false;
	log_fatal(_("could not open file \"%s\" for reading: %s\n"), path.c_str(), strerror(errno));
}
