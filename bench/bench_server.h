/*
 * bench_server.h
 *	  For the benchmarks that are client programs: a copy of the tests'
 *	  cluster (build/test-cluster, or the one VQ_TEST_CLUSTER names) made
 *	  under $VQ_BENCH_DIR (default /tmp) and owned by the server's user
 *	  (VQ_TEST_USER when run as root), a server started on it listening on
 *	  a free loopback port, and the CPU time server processes spent, read
 *	  from /proc.
 *
 * The including program defines VQ_BENCH_CLUSTER (the build's test
 * cluster; the server program is bin/vortaq beside it) and links libwq.
 */
#ifndef VQ_BENCH_SERVER_H
#define VQ_BENCH_SERVER_H

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "libwq.h"

namespace vq_bench
{

/* Where the server is, what it runs on and as whom. */
struct Setup
{
	std::string vortaq;			/* the server program */
	std::string datadir;		/* the copy of the test cluster */
	std::string scratch;		/* the directory holding it, removed at the end */
	uid_t		uid = 0;		/* the server's user (when run as root) */
	gid_t		gid = 0;
	bool		switch_user = false;
};

[[noreturn]] inline void
die(const std::string &why)
{
	fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
	exit(1);
}

/* The child's side of a server program's start: the server's user, its streams, then the program. */
[[noreturn]] inline void
exec_child(const Setup &setup, const std::vector<std::string> &argv, int in_fd, int out_fd, int err_fd)
{
	if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0)
		_exit(126);
	if (setup.switch_user &&
		(setgroups(0, nullptr) != 0 || setgid(setup.gid) != 0 || setuid(setup.uid) != 0))
		_exit(126);
	unsetenv("VQDATA");

	std::vector<char *> args;

	for (const std::string &a : argv)
		args.push_back(const_cast<char *>(a.c_str()));
	args.push_back(nullptr);
	execvp(args[0], args.data());
	_exit(127);
}

/* A copy of the test cluster that the server's user owns, in a scratch directory named after prefix. */
inline Setup
make_setup(const std::string &prefix)
{
	namespace fs = std::filesystem;
	Setup		s;
	const char *cluster = getenv("VQ_TEST_CLUSTER") != nullptr ? getenv("VQ_TEST_CLUSTER") : VQ_BENCH_CLUSTER;
	const char *base = getenv("VQ_BENCH_DIR");
	std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "_XXXXXX";

	s.vortaq = (fs::path(VQ_BENCH_CLUSTER).parent_path() / "bin" / "vortaq").string();
	if (access(s.vortaq.c_str(), X_OK) != 0)
		die("no server program at " + s.vortaq + ": build the target vortaq");
	if (!fs::exists(fs::path(cluster) / "VQ_VERSION"))
		die(std::string("no cluster at ") + cluster + ": run `ctest -R cluster_template1` first");
	if (mkdtemp(tmpl.data()) == nullptr)
		die(std::string("mkdtemp: ") + strerror(errno));
	s.scratch = tmpl;
	chmod(s.scratch.c_str(), 0755);
	s.datadir = s.scratch + "/data";

	std::error_code err;

	fs::copy(cluster, s.datadir, fs::copy_options::recursive, err);
	if (err)
		die("could not copy the cluster: " + err.message());
	chmod(s.datadir.c_str(), 0700);
	if (geteuid() == 0)
	{
		const char *user = getenv("VQ_TEST_USER");
		struct passwd *pw = user != nullptr ? getpwnam(user) : nullptr;

		if (pw == nullptr)
			die("run as root: VQ_TEST_USER must name the user the server runs as");
		s.uid = pw->pw_uid;
		s.gid = pw->pw_gid;
		s.switch_user = true;
		for (const auto &entry : fs::recursive_directory_iterator(s.datadir))
			(void) lchown(entry.path().c_str(), s.uid, s.gid);
		(void) lchown(s.datadir.c_str(), s.uid, s.gid);
		(void) lchown(s.scratch.c_str(), s.uid, s.gid);
	}
	return s;
}

/* A server started on a setup's data directory. */
struct LoopbackServer
{
	pid_t		pid = 0;
	std::string conninfo;
};

/* A loopback port the kernel had free a moment ago. */
inline int
free_loopback_port()
{
	int			fd = socket(AF_INET, SOCK_STREAM, 0);
	struct sockaddr_in addr = {};
	socklen_t	len = sizeof addr;

	if (fd < 0)
		die(std::string("socket: ") + strerror(errno));
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0 ||
		getsockname(fd, reinterpret_cast<struct sockaddr *>(&addr), &len) != 0)
		die(std::string("no free loopback port: ") + strerror(errno));
	close(fd);
	return ntohs(addr.sin_port);
}

/*
 * Starts a server on the data directory, listening on a free loopback port
 * (another one when the server could not have it), its log in the scratch
 * directory, with settings ("name=value") of its own; waits until it
 * accepts connections.
 */
inline void
start_loopback_server(const Setup &setup, LoopbackServer *server, const std::vector<std::string> &settings = {})
{
	const std::string log = setup.scratch + "/server.log";

	for (int attempt = 0; attempt < 5; attempt++)
	{
		const int	port = free_loopback_port();
		int			log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
		int			null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);

		if (log_fd < 0 || null_fd < 0)
			die("could not open " + log + " or /dev/null");

		std::vector<std::string> argv = {setup.vortaq, "-D", setup.datadir, "-p", std::to_string(port), "-c",
										 "listen_addresses=127.0.0.1", "-c",
										 "unix_socket_directories=" + setup.scratch};

		for (const std::string &s : settings)
		{
			argv.push_back("-c");
			argv.push_back(s);
		}
		server->conninfo = "host=127.0.0.1 port=" + std::to_string(port) + " user=vqsuper dbname=template1";
		server->pid = fork();
		if (server->pid < 0)
			die(std::string("fork: ") + strerror(errno));
		if (server->pid == 0)
			exec_child(setup, argv, null_fd, log_fd, log_fd);
		close(log_fd);
		close(null_fd);

		/* Start-up takes a second or so; a minute is room for a machine under load. */
		for (int wait = 0; wait < 1200; wait++)
		{
			int			status;

			if (WQping(server->conninfo.c_str()) == WQ_PING_ACCEPTING)
				return;
			if (waitpid(server->pid, &status, WNOHANG) == server->pid)
				break;
			usleep(50000);
		}
		if (kill(server->pid, 0) == 0)
			die("the server did not accept connections within a minute: see " + log);
		server->pid = 0;
	}
	die("the server could not be started: see " + log);
}

/* A fast shut-down of the server, waited for. */
inline void
stop_loopback_server(LoopbackServer *server)
{
	int			status;

	if (server->pid == 0)
		return;
	(void) kill(server->pid, SIGINT);
	while (waitpid(server->pid, &status, 0) < 0 && errno == EINTR)
		;
	server->pid = 0;
}

/* The text of a file under /proc; empty when it cannot be read (the process has gone meanwhile). */
inline std::string
proc_file(pid_t pid, const char *name)
{
	const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
	std::string text;
	char		buf[4096];
	const int	fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);

	if (fd < 0)
		return text;
	for (;;)
	{
		const ssize_t n = read(fd, buf, sizeof buf);

		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		text.append(buf, static_cast<size_t>(n));
	}
	close(fd);
	return text;
}

/* Fields 3 on of /proc/PID/stat (after the command in parentheses); empty when the process is gone. */
inline std::vector<std::string>
process_stat_fields(pid_t pid)
{
	const std::string text = proc_file(pid, "stat");
	std::vector<std::string> fields;
	const size_t close_paren = text.rfind(')');

	if (close_paren == std::string::npos || close_paren + 2 > text.size())
		return fields;

	std::istringstream in(text.substr(close_paren + 2));
	std::string field;

	while (in >> field)
		fields.push_back(field);
	return fields;
}

/* Clock ticks of stat field n (counted from 1, as proc(5) numbers them) in microseconds; 0 when absent. */
inline double
stat_ticks_us(const std::vector<std::string> &fields, size_t n)
{
	if (fields.size() < n - 2)
		return 0;
	return static_cast<double>(std::stoull(fields[n - 3])) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

/* The CPU time a process has spent so far, in microseconds. */
inline double
process_cpu_us(pid_t pid)
{
	const std::string sched = proc_file(pid, "schedstat");

	if (!sched.empty() && isdigit(static_cast<unsigned char>(sched[0])))
		return static_cast<double>(std::stoull(sched)) / 1000.0;

	/* Without the scheduler's account: utime and stime, fields 14 and 15 of stat. */
	const std::vector<std::string> fields = process_stat_fields(pid);

	return stat_ticks_us(fields, 14) + stat_ticks_us(fields, 15);
}

/* The write calls a process has made so far (syscw of /proc/PID/io: files, not sockets; 0 when unreadable). */
inline double
process_write_calls(pid_t pid)
{
	std::istringstream in(proc_file(pid, "io"));
	std::string key;
	unsigned long long value;

	while (in >> key >> value)
		if (key == "syscw:")
			return static_cast<double>(value);
	return 0;
}

/* The sum of figure over the supervisor and each of its live children. */
template <typename Figure>
double
sum_over_server(pid_t supervisor, Figure figure)
{
	double		total = figure(supervisor);
	DIR		   *proc = opendir("/proc");

	if (proc == nullptr)
		die(std::string("opendir /proc: ") + strerror(errno));
	while (struct dirent *entry = readdir(proc))
	{
		char	   *end;
		const long	pid = strtol(entry->d_name, &end, 10);

		if (*end != '\0' || pid <= 0 || pid == supervisor)
			continue;

		const std::vector<std::string> fields = process_stat_fields(static_cast<pid_t>(pid));

		/* Field 4 is the parent. */
		if (fields.size() > 1 && std::stol(fields[1]) == supervisor)
			total += figure(static_cast<pid_t>(pid));
	}
	closedir(proc);
	return total;
}

/*
 * The CPU time of a server so far, in microseconds: the supervisor's, each
 * of its live children's, and that of the children it has already reaped
 * (cutime and cstime, fields 16 and 17 of its stat).
 */
inline double
server_cpu_us(pid_t supervisor)
{
	const std::vector<std::string> own = process_stat_fields(supervisor);

	return sum_over_server(supervisor, process_cpu_us) + stat_ticks_us(own, 16) + stat_ticks_us(own, 17);
}

/* The file write calls of a server's supervisor and live children so far (WAL, data files, logs). */
inline double
server_write_calls(pid_t supervisor)
{
	return sum_over_server(supervisor, process_write_calls);
}

}								/* namespace vq_bench */

#endif							/* VQ_BENCH_SERVER_H */
