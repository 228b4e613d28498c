/*
 * vq_test_fake_server.h
 *	  Starts the scripted protocol server tests/cli/lib/wq_fake_server.py
 *	  for one test and ends it with the test; header-only, for the client
 *	  tests.  VQ_FAKE_SERVER names the script (set by the test's build).
 */
#ifndef VQ_TEST_FAKE_SERVER_H
#define VQ_TEST_FAKE_SERVER_H

#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

/* One fake server process, started for a test and ended with it. */
class FakeServer
{
public:
	explicit FakeServer(std::vector<std::string> args)
	{
		int			fds[2];

		if (pipe(fds) != 0)
			return;
		std::vector<std::string> argv = {"python3", VQ_FAKE_SERVER};
		argv.insert(argv.end(), args.begin(), args.end());
		std::vector<char *> cargv;
		for (auto &a : argv)
			cargv.push_back(a.data());
		cargv.push_back(nullptr);
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
		posix_spawn_file_actions_addclose(&actions, fds[0]);
		if (posix_spawnp(&pid_, "python3", &actions, nullptr, cargv.data(), environ) != 0)
			pid_ = -1;
		posix_spawn_file_actions_destroy(&actions);
		close(fds[1]);
		/* The first line says the port; it comes once the socket listens. */
		FILE	   *out = fdopen(fds[0], "r");
		char		line[64] = "";

		if (out && fgets(line, sizeof(line), out))
			sscanf(line, "PORT %d", &port_);
		if (out)
			fclose(out);
	}
	~FakeServer()
	{
		if (pid_ > 0)
		{
			kill(pid_, SIGTERM);
			waitpid(pid_, nullptr, 0);
		}
	}
	int			port() const { return port_; }
	std::string conninfo(const std::string &extra = "") const
	{
		return "host=127.0.0.1 port=" + std::to_string(port_) + " user=alice dbname=db sslmode=disable " + extra;
	}

private:
	pid_t		pid_ = -1;
	int			port_ = 0;
};

#endif							/* VQ_TEST_FAKE_SERVER_H */
