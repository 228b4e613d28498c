/*
 * accounts.cpp
 *	  The Linux backend of the account facility (see accounts.h).
 */
#include "accounts.h"

#include <crypt.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <shadow.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "process_runner.h"
#include "system_errors.h"

extern char **environ;

namespace
{

bool
parse_sid_number(const std::string &sid, const char *prefix, uint32_t *value)
{
	const size_t n = strlen(prefix);

	if (sid.compare(0, n, prefix) != 0 || sid.size() == n || sid.size() > n + 10)
		return false;
	uint64_t	v = 0;

	for (size_t i = n; i < sid.size(); i++)
	{
		if (sid[i] < '0' || sid[i] > '9')
			return false;
		v = v * 10 + static_cast<uint64_t>(sid[i] - '0');
	}
	if (v > UINT32_MAX)
		return false;
	*value = static_cast<uint32_t>(v);
	return true;
}

/* Compares two texts in time that does not depend on where they differ. */
bool
same_secret(const char *a, const char *b)
{
	const size_t la = strlen(a),
				lb = strlen(b);
	unsigned	diff = la == lb ? 0 : 1;

	for (size_t i = 0; i < la && i < lb; i++)
		diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
	return diff == 0;
}

class LinuxAccounts : public Accounts
{
public:
	LinuxAccounts() : runner_(make_linux_process_runner()) {}

	std::string computer_name() override
	{
		std::string name = host_name();
		const size_t dot = name.find('.');

		if (dot != std::string::npos)
			name.resize(dot);
		if (name.size() > 15)
			name.resize(15);
		return name;
	}

	std::string host_name() override
	{
		char		buf[HOST_NAME_MAX + 1] = {};

		if (gethostname(buf, sizeof(buf) - 1) != 0)
			return "";
		return buf;
	}

	uint32_t	find_local_user(const std::string &name) override
	{
		errno = 0;
		if (getpwnam(name.c_str()) != nullptr)
			return 0;
		return errno == EACCES || errno == EPERM ? kErrorAccessDenied : kNerrUserNotFound;
	}

	uint32_t	add_local_user(const LocalUserRequest &request) override
	{
		if (geteuid() != 0)
			return kErrorAccessDenied;
		if (getpwnam(request.name.c_str()) != nullptr)
			return kNerrUserExists;
		const RunResult added = runner_->run({"/usr/sbin/useradd",
											  {"useradd", "--system", "--no-create-home", "--shell",
											   "/usr/sbin/nologin", "--comment", request.comment, "--",
											   request.name},
											  ""});

		if (added.start_error != 0 || !WIFEXITED(added.wait_status))
			return kErrorInvalidFunction;
		/* useradd's status for a name already in use */
		if (WEXITSTATUS(added.wait_status) == 9)
			return kNerrUserExists;
		if (WEXITSTATUS(added.wait_status) != 0)
			return kErrorInvalidFunction;
		return set_password(request.name, request.password);
	}

	uint32_t	set_password_never_expires(const std::string &name) override
	{
		if (geteuid() != 0)
			return kErrorAccessDenied;
		const RunResult r = runner_->run({"/usr/bin/chage", {"chage", "-M", "-1", "--", name}, ""});

		return r.start_error == 0 && WIFEXITED(r.wait_status) && WEXITSTATUS(r.wait_status) == 0
			? 0
			: kErrorInvalidFunction;
	}

	bool		logon_network(const std::string &domain, const std::string &user, const std::string &password) override
	{
		if (strcasecmp(domain.c_str(), computer_name().c_str()) != 0)
			return false;
		const struct spwd *sp = getspnam(user.c_str());

		if (sp == nullptr || sp->sp_pwdp == nullptr || sp->sp_pwdp[0] == '\0' || sp->sp_pwdp[0] == '!' ||
			sp->sp_pwdp[0] == '*')
			return false;
		struct crypt_data data;

		memset(&data, 0, sizeof(data));
		const char *hashed = crypt_r(password.c_str(), sp->sp_pwdp, &data);
		const bool	ok = hashed != nullptr && hashed[0] != '*' && same_secret(hashed, sp->sp_pwdp);

		explicit_bzero(&data, sizeof(data));
		return ok;
	}

	bool		is_administrator(const std::string &domain, const std::string &user) override
	{
		if (strcasecmp(domain.c_str(), computer_name().c_str()) != 0)
			return false;
		const struct passwd *pw = getpwnam(user.c_str());

		return pw != nullptr && pw->pw_uid == 0;
	}

	uint32_t	check_password_rules(const std::string &, const std::string &) override { return 0; }

	uint32_t	lookup_sid(const std::string &name, std::string *sid) override
	{
		std::string user = name;
		const size_t slash = name.find('\\');

		if (slash != std::string::npos)
		{
			const std::string domain = name.substr(0, slash);

			if (domain != "." && strcasecmp(domain.c_str(), computer_name().c_str()) != 0)
				return kErrorNoneMapped;
			user = name.substr(slash + 1);
		}
		if (const struct passwd *pw = getpwnam(user.c_str()))
		{
			*sid = "S-1-22-1-" + std::to_string(pw->pw_uid);
			return 0;
		}
		if (const struct group *gr = getgrnam(user.c_str()))
		{
			*sid = "S-1-22-2-" + std::to_string(gr->gr_gid);
			return 0;
		}
		return kErrorNoneMapped;
	}

	uint32_t	open_policy(uint32_t) override { return 0; }

	uint32_t	add_account_right(const std::string &sid, const std::string &right) override
	{
		rights_.insert({sid, right});
		return 0;
	}

private:
	std::unique_ptr<ProcessRunner> runner_;
	std::set<std::pair<std::string, std::string>> rights_;

	/* Gives the password to chpasswd on a pipe, never on a command line. */
	static uint32_t set_password(const std::string &name, const std::string &password)
	{
		int			fds[2];

		if (pipe2(fds, O_CLOEXEC) != 0)
			return kErrorInvalidFunction;
		posix_spawn_file_actions_t actions;

		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
		char		arg0[] = "chpasswd";
		char	   *argv[] = {arg0, nullptr};
		pid_t		pid = 0;
		const int	rc = posix_spawn(&pid, "/usr/sbin/chpasswd", &actions, nullptr, argv, environ);

		posix_spawn_file_actions_destroy(&actions);
		close(fds[0]);
		if (rc != 0)
		{
			close(fds[1]);
			return kErrorInvalidFunction;
		}
		std::string line = name + ":" + password + "\n";
		size_t		done = 0;

		while (done < line.size())
		{
			const ssize_t n = write(fds[1], line.data() + done, line.size() - done);

			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0)
				break;
			done += static_cast<size_t>(n);
		}
		explicit_bzero(line.data(), line.size());
		close(fds[1]);
		int			status = 0;

		while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
		{
		}
		return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : kErrorInvalidFunction;
	}
};

}								/* namespace */

bool
vq_sid_linux_uid(const std::string &sid, uint32_t *uid)
{
	return parse_sid_number(sid, "S-1-22-1-", uid);
}

bool
vq_sid_linux_gid(const std::string &sid, uint32_t *gid)
{
	return parse_sid_number(sid, "S-1-22-2-", gid);
}

std::unique_ptr<Accounts>
make_linux_accounts()
{
	return std::make_unique<LinuxAccounts>();
}
