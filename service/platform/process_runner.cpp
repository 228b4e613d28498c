/*
 * process_runner.cpp
 *	  The Linux and fake backends of the process runner.
 */
#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <cerrno>

extern char **environ;

namespace
{

/* posix_spawn's file actions, destroyed on every way out. */
class SpawnActions
{
public:
	SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
	~SpawnActions()
	{
		if (ok_)
			posix_spawn_file_actions_destroy(&actions_);
	}
	SpawnActions(const SpawnActions &) = delete;
	SpawnActions &operator=(const SpawnActions &) = delete;

	bool		ok() const { return ok_; }
	posix_spawn_file_actions_t *get() { return &actions_; }

private:
	posix_spawn_file_actions_t actions_;
	bool		ok_;
};

/* A pipe's two ends, closed on every way out. */
struct Pipe
{
	int			fd[2] = {-1, -1};

	Pipe() = default;
	Pipe(const Pipe &) = delete;
	Pipe &operator=(const Pipe &) = delete;
	~Pipe()
	{
		close_end(0);
		close_end(1);
	}
	bool		open() { return pipe2(fd, O_CLOEXEC) == 0; }
	void		close_end(int i)
	{
		if (fd[i] >= 0)
			close(fd[i]);
		fd[i] = -1;
	}
};

/*
 * Writes input to `to` (closing it at its end) while reading `from` (when
 * it is open) into output, until both are done.
 */
void
exchange(Pipe &to, const std::string &input, Pipe &from, std::string *output)
{
	size_t		written = 0;

	if (to.fd[1] >= 0 && input.empty())
		to.close_end(1);
	while (to.fd[1] >= 0 || from.fd[0] >= 0)
	{
		struct pollfd waits[2];
		nfds_t		n = 0;

		if (to.fd[1] >= 0)
			waits[n++] = {to.fd[1], POLLOUT, 0};
		if (from.fd[0] >= 0)
			waits[n++] = {from.fd[0], POLLIN, 0};
		if (poll(waits, n, -1) < 0)
		{
			if (errno == EINTR)
				continue;
			break;
		}
		for (nfds_t i = 0; i < n; i++)
		{
			if (waits[i].revents == 0)
				continue;
			if (waits[i].fd == to.fd[1])
			{
				const ssize_t w = write(to.fd[1], input.data() + written, input.size() - written);

				if (w > 0)
					written += static_cast<size_t>(w);
				if ((w < 0 && errno != EINTR && errno != EAGAIN) || written == input.size())
					to.close_end(1);	/* done, or the child stopped reading */
			}
			else
			{
				char		buffer[4096];
				const ssize_t r = read(from.fd[0], buffer, sizeof(buffer));

				if (r > 0)
					output->append(buffer, static_cast<size_t>(r));
				else if (r == 0 || errno != EINTR)
					from.close_end(0);
			}
		}
	}
}

class LinuxProcessRunner : public ProcessRunner
{
public:
	RunResult	run(const RunRequest &request) override
	{
		RunResult	result;
		SpawnActions actions;
		Pipe		in;
		Pipe		out;

		if (!actions.ok() || (request.feed_input && !in.open()) || (request.collect_output && !out.open()))
		{
			result.start_error = actions.ok() ? errno : ENOMEM;
			return result;
		}
		int			rc = 0;

		if (request.feed_input)
			rc = posix_spawn_file_actions_adddup2(actions.get(), in.fd[0], 0);
		if (rc == 0 && request.collect_output)
			rc = posix_spawn_file_actions_adddup2(actions.get(), out.fd[1], 1);
		/* Nothing of ours but the three standard descriptors reaches the child. */
		if (rc == 0)
			rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
		if (rc == 0 && !request.working_directory.empty())
			rc = posix_spawn_file_actions_addchdir_np(actions.get(), request.working_directory.c_str());
		if (rc != 0)
		{
			result.start_error = rc;
			return result;
		}

		std::vector<char *> argv;

		for (const std::string &arg : request.argv)
			argv.push_back(const_cast<char *>(arg.c_str()));
		argv.push_back(nullptr);

		pid_t		pid;

		rc = posix_spawn(&pid, request.program.c_str(), actions.get(), nullptr, argv.data(), environ);
		if (rc != 0)
		{
			result.start_error = rc;
			return result;
		}
		in.close_end(0);
		out.close_end(1);
		if (request.feed_input || request.collect_output)
		{
			/* a child that stops reading early must not end us by SIGPIPE */
			struct sigaction ignore = {}, previous = {};

			ignore.sa_handler = SIG_IGN;
			sigaction(SIGPIPE, &ignore, &previous);
			exchange(in, request.input, out, &result.output);
			sigaction(SIGPIPE, &previous, nullptr);
		}
		while (waitpid(pid, &result.wait_status, 0) < 0)
		{
			if (errno != EINTR)
				break;
		}
		return result;
	}
};

}								/* namespace */

std::unique_ptr<ProcessRunner>
make_linux_process_runner()
{
	return std::make_unique<LinuxProcessRunner>();
}

RunResult
FakeProcessRunner::run(const RunRequest &request)
{
	requests.push_back(request);
	return result;
}
