/*
 * single_user_process_test.cpp
 *	  The server program in single-user mode as its user meets it: a real
 *	  `vortaq --single` over a new cluster, fed through a pipe while the
 *	  test reads what it writes and sends it signals.  Signals that arrive
 *	  while it waits for a command leave the session running; savepoint
 *	  statements outside a transaction block are refused without ending the
 *	  session, whatever the number of statements in the line; a cancel, a
 *	  termination request or the statement timeout stops long pattern work
 *	  while it runs.
 *
 * The server refuses root: run as root, the cluster and the server belong
 * to VQ_TEST_USER, as in the test command.  Every wait is scaled
 * (vq_test_time.h); a long case is sized to run for minutes without the
 * cancel, so only a cancel that works ends it within the wait.
 */
#include "vq_test.h"
#include "vq_test_child.h"
#include "vq_test_dirs.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "miscadmin.h"

namespace
{

/* The account the server programs run as; resolved once. */
struct TestAccount
{
	bool		switch_user = false;	/* running as root: become uid/gid */
	uid_t		uid = 0;
	gid_t		gid = 0;
	std::string problem;		/* why no account can be used, or "" */
};

const TestAccount &
test_account()
{
	static const TestAccount account = [] {
		TestAccount a;

		if (geteuid() != 0)
			return a;

		const char *name = getenv("VQ_TEST_USER");

		if (name == nullptr || *name == '\0')
		{
			a.problem = "running as root without VQ_TEST_USER";
			return a;
		}

		struct passwd *pw = getpwnam(name);

		if (pw == nullptr)
		{
			a.problem = std::string("no account \"") + name + "\"";
			return a;
		}
		a.switch_user = true;
		a.uid = pw->pw_uid;
		a.gid = pw->pw_gid;
		return a;
	}();

	return account;
}

/* The directory of the server program (the build's bin directory). */
std::string
program_dir()
{
	std::string path = my_exec_path;

	return path.substr(0, path.rfind('/'));
}

/*
 * Starts argv[0] with argv as the test account, its standard input, output
 * and error on the given descriptors (-1: /dev/null), every signal at its
 * default action and none blocked.
 */
pid_t
spawn_as_test_user(const std::vector<std::string> &argv, int in_fd, int out_fd, int err_fd)
{
	const TestAccount &account = test_account();
	pid_t		pid = fork();

	if (pid != 0)
		return pid;

	int			null_fd = open("/dev/null", O_RDWR);
	int			fds[3] = {in_fd, out_fd, err_fd};

	for (int i = 0; i < 3; i++)
		(void) dup2(fds[i] >= 0 ? fds[i] : null_fd, i);
	closefrom(3);

	sigset_t	none;

	sigemptyset(&none);
	(void) sigprocmask(SIG_SETMASK, &none, nullptr);
	for (int signo = 1; signo < NSIG; signo++)
		(void) signal(signo, SIG_DFL);
	if (account.switch_user &&
		(setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0))
		_exit(126);

	std::vector<char *> args;

	for (const std::string &a : argv)
		args.push_back(const_cast<char *>(a.c_str()));
	args.push_back(nullptr);
	execv(args[0], args.data());
	_exit(127);
}

/* One `vortaq --single` over a cluster of its own. */
class SingleUserServer
{
public:
	SingleUserServer() = default;
	SingleUserServer(const SingleUserServer &) = delete;
	SingleUserServer &operator=(const SingleUserServer &) = delete;

	~SingleUserServer()
	{
		if (pid_ > 0)
		{
			(void) kill(pid_, SIGKILL);
			(void) waitpid(pid_, nullptr, 0);
		}
		for (int fd : {in_, out_, err_})
			if (fd >= 0)
				close(fd);
		if (!dir_.empty())
			remove_scratch_dir(dir_);
	}

	/*
	 * Makes a cluster with the given encoding and starts the server on its
	 * template1, errors reported in the verbose form (with the SQLSTATE).
	 * False, after a failed expectation saying why, when it could not.
	 */
	bool start(const char *encoding)
	{
		const TestAccount &account = test_account();

		if (!account.problem.empty())
		{
			ADD_FAILURE() << account.problem;
			return false;
		}

		char		tmpl[] = "/tmp/vq_single_user_XXXXXX";

		if (mkdtemp(tmpl) == nullptr || chmod(tmpl, 0755) != 0)
		{
			ADD_FAILURE() << "no scratch directory: " << strerror(errno);
			return false;
		}
		dir_ = tmpl;

		std::string data = dir_ + "/data";

		if (mkdir(data.c_str(), 0700) != 0 ||
			(account.switch_user && chown(data.c_str(), account.uid, account.gid) != 0))
		{
			ADD_FAILURE() << "cannot make " << data << ": " << strerror(errno);
			return false;
		}

		int			log_fd = open((dir_ + "/mkcluster.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		pid_t		mk = spawn_as_test_user({program_dir() + "/vq_mkcluster", "-D", data, "--no-locale",
											 "-E", encoding, "-U", "vqsuper", "--nosync"},
											-1, log_fd, log_fd);

		close(log_fd);
		if (vq_test_exit_code(vq_test_wait_child(mk, 60000)) != 0)
		{
			std::ifstream log(dir_ + "/mkcluster.log");
			std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());

			ADD_FAILURE() << "vq_mkcluster failed:\n" << text;
			return false;
		}

		int			in_pipe[2],
					out_pipe[2],
					err_pipe[2];

		if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
			pipe2(err_pipe, O_CLOEXEC) != 0)
		{
			ADD_FAILURE() << "pipe: " << strerror(errno);
			return false;
		}
		pid_ = spawn_as_test_user({my_exec_path, "--single", "-D", data, "-c",
								   "log_error_verbosity=verbose", "template1"},
								  in_pipe[0], out_pipe[1], err_pipe[1]);
		close(in_pipe[0]);
		close(out_pipe[1]);
		close(err_pipe[1]);
		in_ = in_pipe[1];
		out_ = out_pipe[0];
		err_ = err_pipe[0];
		for (int fd : {out_, err_})
			(void) fcntl(fd, F_SETFL, O_NONBLOCK);
		return pid_ > 0;
	}

	pid_t		pid() const { return pid_; }
	const std::string &out() const { return out_text_; }
	const std::string &err() const { return err_text_; }

	void send(const std::string &text)
	{
		size_t		done = 0;

		while (done < text.size())
		{
			ssize_t		n = write(in_, text.data() + done, text.size() - done);

			if (n < 0 && errno == EINTR)
				continue;
			ASSERT_GT(n, 0) << "the server stopped reading its input";
			done += static_cast<size_t>(n);
		}
	}

	/* How many times the server has asked for a command so far. */
	size_t prompts() const
	{
		size_t		count = 0;

		for (size_t at = out_text_.find("backend> "); at != std::string::npos;
			 at = out_text_.find("backend> ", at + 1))
			count++;
		return count;
	}

	/*
	 * Waits (scaled timeout_ms) until the server has asked for its n-th
	 * command and sleeps in the read of it.  False when it did not.
	 */
	bool wait_reading_command(size_t n, int timeout_ms = 20000)
	{
		return wait_until([&] { return prompts() >= n && process_state() == 'S'; }, timeout_ms);
	}

	/* Waits until standard output or error holds text; false when it did not. */
	bool wait_for_output(const std::string &text, int timeout_ms = 20000)
	{
		return wait_until([&] {
			return out_text_.find(text) != std::string::npos || err_text_.find(text) != std::string::npos;
		}, timeout_ms);
	}

	/* Waits until the server has used cpu_ms more processor time than when called. */
	bool wait_busy_for(long cpu_ms, int timeout_ms = 20000)
	{
		const long	from = cpu_time_ms();

		return from >= 0 && wait_until([&] { return cpu_time_ms() >= from + cpu_ms; }, timeout_ms);
	}

	/* Closes the server's input and returns its exit code (-1: killed or still running). */
	int finish(int timeout_ms = 20000)
	{
		close(in_);
		in_ = -1;

		int			status = vq_test_wait_child(pid_, timeout_ms);

		pid_ = -1;
		drain();
		return vq_test_exit_code(status);
	}

	/* What the server wrote, for failure messages. */
	std::string transcript() const
	{
		return "standard output:\n" + out_text_.substr(out_text_.size() > 2000 ? out_text_.size() - 2000 : 0) +
			"\nstandard error:\n" + err_text_.substr(err_text_.size() > 2000 ? err_text_.size() - 2000 : 0);
	}

private:
	/* Reads whatever the server has written without waiting. */
	void drain()
	{
		char		buf[65536];

		for (auto [fd, text] : {std::pair{out_, &out_text_}, std::pair{err_, &err_text_}})
		{
			ssize_t		n;

			while (fd >= 0 && (n = read(fd, buf, sizeof(buf))) > 0)
				text->append(buf, static_cast<size_t>(n));
		}
	}

	template <typename Done>
	bool wait_until(Done done, int timeout_ms)
	{
		const long	deadline = vq_test_deadline(timeout_ms);

		for (;;)
		{
			drain();
			if (done())
				return true;
			if (monotonic_ms() >= deadline)
				return false;

			struct pollfd pfd[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};

			(void) poll(pfd, 2, 10);
		}
	}

	/* Fields of /proc/<pid>/stat after the command name; empty when the process is gone. */
	std::vector<std::string> stat_fields() const
	{
		std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
		std::string line;

		if (!std::getline(f, line) || line.rfind(')') == std::string::npos)
			return {};

		std::vector<std::string> fields;
		std::istringstream rest(line.substr(line.rfind(')') + 2));

		for (std::string field; rest >> field;)
			fields.push_back(field);
		return fields;
	}

	char process_state() const
	{
		std::vector<std::string> f = stat_fields();

		return f.empty() ? '?' : f[0][0];
	}

	/* User plus system time of the server, in milliseconds; -1 when it is gone. */
	long cpu_time_ms() const
	{
		std::vector<std::string> f = stat_fields();

		/* utime and stime are the 14th and 15th fields, the 12th and 13th after the name. */
		if (f.size() < 13)
			return -1;
		return (std::stol(f[11]) + std::stol(f[12])) * 1000 / sysconf(_SC_CLK_TCK);
	}

	std::string dir_;
	pid_t		pid_ = -1;
	int			in_ = -1;
	int			out_ = -1;
	int			err_ = -1;
	std::string out_text_;
	std::string err_text_;
};

/* A result line of the single-user printer for a one-column row. */
std::string
printed_value(const std::string &column, const std::string &value)
{
	return "1: " + column + " = \"" + value + "\"";
}

}								/* namespace */

TEST(SingleUserProcessTest, SignalsWhileWaitingForACommandLeaveTheSessionRunning)
{
	SingleUserServer server;

	ASSERT_TRUE(server.start("SQL_ASCII"));

	const int	signals[] = {SIGINT, SIGHUP, SIGUSR1, SIGALRM, SIGWINCH, SIGCHLD};
	size_t		prompt = 1;

	for (int signo : signals)
	{
		SCOPED_TRACE(strsignal(signo));
		ASSERT_TRUE(server.wait_reading_command(prompt)) << server.transcript();
		ASSERT_EQ(kill(server.pid(), signo), 0);

		/* The session still reads and runs the next command. */
		const std::string n = std::to_string(100 + signo);

		server.send("SELECT " + n + " AS n;\n");
		ASSERT_TRUE(server.wait_for_output(printed_value("n", n))) << server.transcript();
		prompt++;
	}
	EXPECT_EQ(server.finish(), 0) << server.transcript();
	EXPECT_EQ(server.err().find("FATAL"), std::string::npos) << server.err();
}

TEST(SingleUserProcessTest, SavepointStatementsOutsideABlockAreRefused)
{
	SingleUserServer server;

	ASSERT_TRUE(server.start("SQL_ASCII"));
	server.send("SAVEPOINT a;\n"
				"SAVEPOINT a; SELECT 1;\n"
				"RELEASE a; SELECT 1;\n"
				"ROLLBACK TO a; SELECT 1;\n"
				"BEGIN;\n"
				"SAVEPOINT a; SELECT 3 AS n;\n"
				"ROLLBACK TO a; SELECT 4 AS n;\n"
				"RELEASE a; SELECT 5 AS n;\n"
				"COMMIT;\n"
				"SELECT 6 AS n;\n");
	ASSERT_TRUE(server.wait_for_output(printed_value("n", "6"))) << server.transcript();
	EXPECT_EQ(server.finish(), 0) << server.transcript();

	const std::string &err = server.err();
	struct Refusal
	{
		const char *message;
		int			times;
	} refusals[] = {
		{"ERROR:  25P01: SAVEPOINT can only be used in transaction blocks", 2},
		{"ERROR:  25P01: RELEASE SAVEPOINT can only be used in transaction blocks", 1},
		{"ERROR:  25P01: ROLLBACK TO SAVEPOINT can only be used in transaction blocks", 1},
	};

	for (const Refusal &r : refusals)
	{
		int			seen = 0;

		for (size_t at = err.find(r.message); at != std::string::npos; at = err.find(r.message, at + 1))
			seen++;
		EXPECT_EQ(seen, r.times) << r.message << "\n" << err;
	}
	EXPECT_EQ(err.find("FATAL"), std::string::npos) << err;
	for (const char *n : {"3", "4", "5"})
		EXPECT_NE(server.out().find(printed_value("n", n)), std::string::npos)
			<< "inside the block the savepoints work: " << n << "\n" << server.transcript();
}

/*
 * Each statement runs for minutes when nothing stops it (a pattern of 3,000
 * nested groups takes longer than that to compile; the split of 200,000
 * pieces, each cut by counting characters from the start, longer still), so
 * the answer within the wait comes from the cancel alone.
 */
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VQ_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VQ_TEST_ADDRESS_SANITIZER 1
#endif

TEST(SingleUserProcessTest, CancelStopsLongPatternWork)
{
#ifdef VQ_TEST_ADDRESS_SANITIZER
	/*
	 * The sanitizer keeps locals on stacks of its own, so the server's stack
	 * depth check refuses a deeply nested pattern at once ("regular
	 * expression is too complex") and no long work is left to cancel.
	 */
	GTEST_SKIP() << "the address sanitizer's stacks defeat the stack depth check this work runs under";
#endif
	const std::string nested = "'a' ~ (repeat('(', 3000) || 'a' || repeat(')', 3000))";
	struct Case
	{
		const char *what;
		const char *encoding;
		std::string setup;			/* a line run first, or "" */
		std::string statement;
		int			signo;			/* 0: the statement timeout ends it */
		const char *answer;
	};
	const Case cases[] = {
		{"SIGINT during a compile", "SQL_ASCII", "", "SELECT " + nested + ";\n", SIGINT,
		 "ERROR:  57014: canceling statement due to user request"},
		{"statement timeout during a compile", "SQL_ASCII", "SET statement_timeout = '300ms';\n",
		 "SELECT " + nested + ";\n", 0, "ERROR:  57014: canceling statement due to statement timeout"},
		{"SIGTERM during a compile", "SQL_ASCII", "", "SELECT " + nested + ";\n", SIGTERM,
		 "FATAL:  57P01: terminating connection due to administrator command"},
		{"SIGINT during a split of a multibyte subject", "UTF8", "",
		 "SELECT array_length(regexp_split_to_array(repeat('é,', 200000), ','), 1), " + nested + ";\n",
		 SIGINT, "ERROR:  57014: canceling statement due to user request"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);

		SingleUserServer server;

		ASSERT_TRUE(server.start(c.encoding));
		size_t		prompt = 1;

		if (!c.setup.empty())
		{
			server.send(c.setup);
			prompt++;
		}
		ASSERT_TRUE(server.wait_reading_command(prompt)) << server.transcript();
		server.send(c.statement);
		if (c.signo != 0)
		{
			/* Well inside the long work: a second of processor time past the read. */
			ASSERT_TRUE(server.wait_busy_for(1000)) << server.transcript();
			ASSERT_EQ(kill(server.pid(), c.signo), 0);
		}
		EXPECT_TRUE(server.wait_for_output(c.answer, 10000)) << server.transcript();
	}
}
