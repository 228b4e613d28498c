/*
 * service_control.cpp
 *	  The systemd backend of the service facility (see service_control.h).
 */
#include "service_control.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "process_runner.h"
#include "system_errors.h"

namespace
{

constexpr char kSystemctl[] = "/usr/bin/systemctl";

/* The part of "DOMAIN\user" after the backslash; the whole name without one. */
std::string
user_part(const std::string &account)
{
	const size_t slash = account.find('\\');

	return slash == std::string::npos ? account : account.substr(slash + 1);
}

/* A unit name may not hold a path separator or start a command-line option. */
bool
valid_service_name(const std::string &name)
{
	if (name.empty() || name[0] == '-' || name[0] == '.')
		return false;
	for (const char c : name)
		if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
			return false;
	return true;
}

class SystemdServiceControl : public ServiceControl
{
public:
	explicit SystemdServiceControl(std::string root) : root_(std::move(root)), runner_(make_linux_process_runner())
	{
		while (root_.size() > 1 && root_.back() == '/')
			root_.pop_back();
	}

	uint32_t	open_manager() override
	{
		return access(kSystemctl, X_OK) == 0 ? 0 : kErrorAccessDenied;
	}

	uint32_t	open_service(const std::string &service) override
	{
		if (!valid_service_name(service))
			return kErrorServiceDoesNotExist;
		std::string out;

		if (systemctl({"show", "--property=LoadState", "--value", unit(service)}, &out) != 0)
			return kErrorInvalidFunction;
		return out == "loaded\n" ? 0 : kErrorServiceDoesNotExist;
	}

	uint32_t	query_status(const std::string &service, ServiceStatus *status) override
	{
		if (!valid_service_name(service))
			return kErrorServiceDoesNotExist;
		std::string out;

		if (systemctl({"show", "--property=ActiveState", "--property=ExecMainStatus", unit(service)}, &out) != 0)
			return kErrorInvalidFunction;
		*status = ServiceStatus();
		std::istringstream lines(out);
		std::string line;

		while (std::getline(lines, line))
		{
			if (line == "ActiveState=active" || line == "ActiveState=reloading")
				status->state = kServiceRunning;
			else if (line == "ActiveState=activating")
				status->state = kServiceStartPending;
			else if (line == "ActiveState=deactivating")
				status->state = kServiceStopPending;
			else if (line.rfind("ExecMainStatus=", 0) == 0)
				status->win32_exit_code = static_cast<uint32_t>(strtoul(line.c_str() + 15, nullptr, 10));
		}
		return 0;
	}

	uint32_t	active_dependents(const std::string &service, std::vector<std::string> *names) override
	{
		if (!valid_service_name(service))
			return kErrorServiceDoesNotExist;
		std::string out;

		if (systemctl({"show", "--property=RequiredBy", "--value", unit(service)}, &out) != 0)
			return kErrorInvalidFunction;
		names->clear();
		std::istringstream words(out);
		std::string word;
		const std::string suffix = ".service";

		while (words >> word)
		{
			if (word.size() <= suffix.size() || word.compare(word.size() - suffix.size(), suffix.size(), suffix) != 0)
				continue;
			const std::string name = word.substr(0, word.size() - suffix.size());
			ServiceStatus status;

			if (query_status(name, &status) == 0 && status.state != kServiceStopped)
				names->push_back(name);
		}
		return 0;
	}

	uint32_t	interrogate(const std::string &service, uint32_t *state) override
	{
		if (!valid_service_name(service))
			return kErrorServiceDoesNotExist;
		const int	status = systemctl({"is-active", "--quiet", unit(service)});

		if (status == 0)
		{
			*state = kServiceRunning;
			return 0;
		}
		/* is-active answers 3 for a unit that is not active, 4 for one that does not exist */
		if (status == 3)
			return kErrorServiceNotActive;
		return status == 4 ? kErrorServiceDoesNotExist : kErrorInvalidFunction;
	}

	uint32_t	stop(const std::string &service) override
	{
		uint32_t	state = 0;
		const uint32_t e = interrogate(service, &state);

		if (e != 0)
			return e;
		return systemctl({"stop", "--no-block", unit(service)}) == 0 ? 0 : kErrorInvalidFunction;
	}

	uint32_t	start(const std::string &service) override
	{
		if (!valid_service_name(service))
			return kErrorServiceDoesNotExist;
		return systemctl({"start", "--no-block", unit(service)}) == 0 ? 0 : kErrorInvalidFunction;
	}

	uint32_t	query_start_type(const std::string &service, uint32_t *start_type) override
	{
		if (!valid_service_name(service))
			return kErrorServiceDoesNotExist;
		*start_type = systemctl({"is-enabled", "--quiet", unit(service)}) == 0 ? kServiceAutoStart : kServiceDemandStart;
		return 0;
	}

	uint32_t	change_logon(const std::string &service, uint32_t, const std::string &account,
							 const std::string &) override
	{
		if (!valid_service_name(service))
			return kErrorServiceDoesNotExist;
		const std::string user = user_part(account);

		if (user.empty() || user.find('\n') != std::string::npos)
			return kErrorInvalidFunction;
		const std::string dir = drop_in_directory(service);

		if (!make_directories(dir))
			return errno == EACCES || errno == EPERM ? kErrorAccessDenied : kErrorInvalidFunction;
		const std::string path = dir + "/runas.conf";
		const std::string temporary = path + ".new";
		{
			std::ofstream out(temporary, std::ios::trunc);

			out << "[Service]\nUser=" << user << "\n";
			if (!out.flush())
				return kErrorInvalidFunction;
		}
		if (std::rename(temporary.c_str(), path.c_str()) != 0)
			return kErrorInvalidFunction;
		if (root_ == "/")
			systemctl({"daemon-reload"});
		return 0;
	}

	uint32_t	query_account(const std::string &service, std::string *account) override
	{
		if (!valid_service_name(service))
			return kErrorServiceDoesNotExist;
		std::ifstream in(drop_in_directory(service) + "/runas.conf");
		std::string line;

		*account = "LocalSystem";
		while (std::getline(in, line))
			if (line.rfind("User=", 0) == 0)
				*account = line.substr(5);
		return 0;
	}

private:
	std::string root_;
	std::unique_ptr<ProcessRunner> runner_;

	static std::string unit(const std::string &service) { return service + ".service"; }

	std::string drop_in_directory(const std::string &service) const
	{
		return (root_ == "/" ? "" : root_) + "/etc/systemd/system/" + unit(service) + ".d";
	}

	static bool make_directories(const std::string &dir)
	{
		for (size_t pos = 1; pos <= dir.size(); pos++)
			if (pos == dir.size() || dir[pos] == '/')
			{
				const std::string prefix = dir.substr(0, pos);

				if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
					return false;
			}
		return true;
	}

	/* systemctl's exit status (its output in *out when asked for); -1 when it could not be run or did not exit. */
	int			systemctl(const std::vector<std::string> &args, std::string *out = nullptr)
	{
		RunRequest	request;

		request.program = kSystemctl;
		request.argv = {"systemctl"};
		request.argv.insert(request.argv.end(), args.begin(), args.end());
		request.collect_output = out != nullptr;
		RunResult	r = runner_->run(request);

		if (out != nullptr)
			*out = std::move(r.output);

		if (r.start_error != 0 || !WIFEXITED(r.wait_status))
			return -1;
		return WEXITSTATUS(r.wait_status);
	}
};

}								/* namespace */

std::unique_ptr<ServiceControl>
make_linux_service_control(const std::string &root)
{
	return std::make_unique<SystemdServiceControl>(root);
}
