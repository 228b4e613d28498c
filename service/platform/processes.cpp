/*
 * processes.cpp
 *	  The Linux and fake backends of the process facility.
 */
#include "processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

/* This C library's header declares the pidfd calls without C linkage. */
extern "C"
{
#include <sys/pidfd.h>
}

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace
{

/* The target of a symbolic link, however long; nothing when it cannot be read. */
std::optional<std::string>
read_link(const std::string &path)
{
	std::string buffer(256, '\0');

	for (;;)
	{
		const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());

		if (n < 0)
			return std::nullopt;
		if (size_t(n) < buffer.size())
		{
			buffer.resize(size_t(n));
			return buffer;
		}
		buffer.resize(buffer.size() * 2);
	}
}

class LinuxProcessHandle : public ProcessHandle
{
public:
	LinuxProcessHandle(uint32_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
	~LinuxProcessHandle() override { close(pidfd_); }
	LinuxProcessHandle(const LinuxProcessHandle &) = delete;
	LinuxProcessHandle &operator=(const LinuxProcessHandle &) = delete;

	std::optional<std::string> image_path() override
	{
		std::optional<std::string> path = read_link("/proc/" + std::to_string(pid_) + "/exe");

		/*
		 * While the opened process lives its identifier cannot pass to
		 * another one, so a path read before this test succeeds is its own.
		 */
		if (!path || pidfd_send_signal(pidfd_, 0, nullptr, 0) != 0)
			return std::nullopt;
		return path;
	}

	/* SIGKILL carries no exit code: the code asked for is not seen by anyone. */
	bool terminate(uint32_t) override { return pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0) == 0; }

private:
	uint32_t	pid_;
	int			pidfd_;
};

class LinuxProcesses : public Processes
{
public:
	std::optional<std::vector<uint32_t>> enumerate() override
	{
		DIR		   *dir = opendir("/proc");
		std::vector<uint32_t> pids;

		if (dir == nullptr)
			return std::nullopt;
		errno = 0;
		while (const dirent *entry = readdir(dir))
		{
			if (const uint32_t pid = parse_process_id(entry->d_name); pid != 0)
				pids.push_back(pid);
			errno = 0;
		}
		const int	read_errno = errno;

		closedir(dir);
		if (read_errno != 0)
			return std::nullopt;
		return pids;
	}

	std::unique_ptr<ProcessHandle> open(uint32_t pid) override
	{
		/* 0 and identifiers beyond a pid_t never name one process. */
		if (pid == 0 || pid > uint32_t(INT_MAX))
			return nullptr;
		const int	fd = pidfd_open(pid_t(pid), 0);

		if (fd < 0)
			return nullptr;
		return std::make_unique<LinuxProcessHandle>(pid, fd);
	}

	std::optional<std::string> device_form(const std::string &directory) override
	{
		if (directory.empty())
			return std::nullopt;
		char	   *resolved = realpath(directory.c_str(), nullptr);

		if (resolved == nullptr)
			return std::nullopt;
		std::string result(resolved);

		free(resolved);
		return result;
	}

	uint32_t	current_process() override { return uint32_t(getpid()); }
};

class FakeProcessHandle : public ProcessHandle
{
public:
	FakeProcessHandle(FakeProcesses &owner, uint32_t pid) : owner_(owner), pid_(pid) {}

	std::optional<std::string> image_path() override
	{
		const FakeProcess *process = owner_.find(pid_);

		if (process == nullptr || !process->can_read_path)
			return std::nullopt;
		return process->image_path;
	}

	bool terminate(uint32_t exit_code) override
	{
		FakeProcess *process = owner_.find(pid_);

		if (process == nullptr || !process->can_terminate || process->terminated)
			return false;
		process->terminated = true;
		process->exit_code = exit_code;
		return true;
	}

private:
	FakeProcesses &owner_;
	uint32_t	pid_;
};

}								/* namespace */

uint32_t
parse_process_id(std::string_view text)
{
	uint32_t	pid = 0;

	if (text.empty())
		return 0;
	for (const char c : text)
	{
		if (c < '0' || c > '9')
			return 0;
		if (__builtin_mul_overflow(pid, 10u, &pid) || __builtin_add_overflow(pid, uint32_t(c - '0'), &pid))
			return 0;
	}
	return pid <= uint32_t(INT_MAX) ? pid : 0;
}

std::unique_ptr<Processes>
make_linux_processes()
{
	return std::make_unique<LinuxProcesses>();
}

FakeProcess *
FakeProcesses::find(uint32_t pid)
{
	for (FakeProcess &process : table)
		if (process.pid == pid)
			return &process;
	return nullptr;
}

std::optional<std::vector<uint32_t>>
FakeProcesses::enumerate()
{
	if (enumeration_fails)
		return std::nullopt;
	std::vector<uint32_t> pids;

	for (const FakeProcess &process : table)
		if (!process.terminated)
			pids.push_back(process.pid);
	return pids;
}

std::unique_ptr<ProcessHandle>
FakeProcesses::open(uint32_t pid)
{
	const FakeProcess *process = find(pid);

	if (process == nullptr || process->terminated || !process->can_open)
		return nullptr;
	return std::make_unique<FakeProcessHandle>(*this, pid);
}

std::optional<std::string>
FakeProcesses::device_form(const std::string &directory)
{
	std::string form = directory;

	while (form.size() > 1 && form.back() == '/')
		form.pop_back();
	return form;
}

uint32_t
FakeProcesses::current_process()
{
	return self_pid;
}

std::optional<std::string>
vq_installation_form(Processes &processes, const std::string &directory)
{
	std::optional<std::string> form = processes.device_form(directory);

	if (!form || form->empty() || *form == "/")
		return std::nullopt;
	return form;
}

bool
vq_path_under_directory(std::string_view path, std::string_view directory_form)
{
	return path.size() > directory_form.size() && path.compare(0, directory_form.size(), directory_form) == 0 &&
		path[directory_form.size()] == '/';
}
