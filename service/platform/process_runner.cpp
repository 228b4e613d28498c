/*
 * process_runner.cpp
 *	  The Linux and fake backends of the process runner.
 */
#include "process_runner.h"

#include <spawn.h>
#include <sys/wait.h>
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

class LinuxProcessRunner : public ProcessRunner
{
public:
	RunResult	run(const RunRequest &request) override
	{
		RunResult	result;
		SpawnActions actions;

		if (!actions.ok())
		{
			result.start_error = ENOMEM;
			return result;
		}
		/* Nothing of ours but the three standard descriptors reaches the child. */
		int			rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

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
