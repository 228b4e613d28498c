/*
 * runasconf_account.cpp
 *	  The three account steps of the utility (the account, rights on the
 *	  product's directories, the service's logon account), the service
 *	  control the driver uses, and the message log they report through.
 */
#include <strings.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "accounts.h"
#include "clock.h"
#include "configuration_model.h"
#include "file_acl.h"
#include "runasconf.h"
#include "service_control.h"
#include "system_errors.h"

namespace
{

// Puts a service under a chosen account in three steps, which ApplyRunAsSettings runs in order,
// each only if the one before returned 0: make sure the account exists, grant it rights on the
// configured directories, make it the service's logon. The steps reach the computer through the
// platform facade and report into one process-wide message log, which is written out and emptied
// after each step. Stopping and starting the service is the caller's part; a message logged while
// stopping it appears with those of the first step.
constexpr uint32_t kPolicyCreateAccountAndLookupNames = 0x810;
constexpr char kServiceLogonRight[] = "SeServiceLogonRight";
constexpr uint32_t kStopPollMs = 500;
constexpr uint32_t kStopTimeoutMs = 90000;

const std::map<int, const char *> &
message_table()
{
	static const std::map<int, const char *> table = {
		{101, "Error adding user:  %1!s!."},
		{102, "User: %1!s!, already exists."},
		{103, "Successfully added user: %1!s!"},
		{107, "Password permissions set."},
		{108, "Error setting password permissions."},
		{109, "Failed getting service start up type."},
		{113, "Failed in assigning Logon privilege for user."},
		{114, "Failed in setting directory permissions for: %1!s!."},
		{116, "Failed to stop service: %1!s!."},
		{117, "Failed to start service: %1!s!."},
		{118, "Failed to determine the state for service: %1!s!."},
		{119, "User %1!s! already exists. Skipping user creation."},
		{120, "User is NOT authenticated. Incorrect username or password."},
		{200, "Access Denied. Insufficient Rights."},
	};
	return table;
}

std::string &
message_log()
{
	static std::string log;

	return log;
}

/* The well-known accounts resolved when the name lookup fails. */
const char *
well_known_sid(const std::string &name)
{
	static const std::pair<const char *, const char *> table[] = {
		{"INTERACTIVE", "S-1-5-4"},
		{"SYSTEM", "S-1-5-18"},
		{"Everyone", "S-1-1-0"},
		{"Administrators", "S-1-5-32-544"},
		{"Users", "S-1-5-32-545"},
	};

	// Case is ignored but the whole name must match: "users" is found, "BUILTIN\Users" is not.
	for (const auto &[known, sid] : table)
		if (strcasecmp(known, name.c_str()) == 0)
			return sid;
	return nullptr;
}

/* Grants the account the mask on one directory, merged into its entry there. */
HRESULT
grant_on_directory(RunAsPlatform &platform, const std::string &account, const std::string &path, uint32_t mask)
{
	// The list is read, changed and handed back whole, so that the entries of other accounts are
	// passed on unchanged.
	std::vector<AccessEntry> entries;

	if (const uint32_t e = platform.acl.read_entries(path, &entries))
	{
		vq_message_log_add(114, path);
		return hresult_from_system_error(e);
	}
	std::string sid;

	if (ResolveAccountSid(platform, account, &sid) != 0)
	{
		// The 1 returned below is positive, so callers must compare the result with 0; a test of
		// the sign would take it for success.
		vq_message_log_add(114, path);
		return 1;
	}
	bool		merged = false;

	// Bits are only added: an account that already has more than the mask keeps it. The first
	// entry with the identifier is the one widened.
	for (auto &entry : entries)
		if (entry.sid == sid)
		{
			entry.mask |= mask;
			entry.flags |= kObjectInherit | kContainerInherit;
			merged = true;
			break;
		}
	if (!merged)
		entries.push_back({sid, mask, kObjectInherit | kContainerInherit});
	if (const uint32_t e = platform.acl.write_entries(path, entries))
	{
		vq_message_log_add(114, path);
		return hresult_from_system_error(e);
	}
	return 0;
}

}								/* namespace */

/* ---- the message log ---- */

void
vq_message_log_add(int number, const std::string &insert)
{
	// A number without a table entry is logged as its digits. The insert is used only where the
	// text has the placeholder, so passing a name along with message 200 changes nothing.
	auto		it = message_table().find(number);
	std::string text = it == message_table().end() ? std::to_string(number) : it->second;
	const size_t at = text.find("%1!s!");

	if (at != std::string::npos)
		text.replace(at, 5, insert);
	message_log() += text + "\n";
}

std::string
vq_message_log_text()
{
	return message_log();
}

void
vq_message_log_clear()
{
	message_log().clear();
}

/* ---- names ---- */

void
SplitAccountName(RunAsPlatform &platform, const std::string &name, std::string *domain, std::string *user)
{
	if (name.find('\\') == std::string::npos)
	{
		*domain = platform.accounts.computer_name();
		*user = name;
		return;
	}
	/* the first two pieces between backslashes, as a tokeniser gives them */
	std::vector<std::string> tokens;
	size_t		pos = 0;

	// Empty pieces are skipped and a third is ignored: "DOM\bob\x" gives DOM and bob, while "\bob"
	// gives the domain bob and an empty user.
	while (pos <= name.size() && tokens.size() < 2)
	{
		const size_t next = name.find('\\', pos);
		const std::string piece = name.substr(pos, next == std::string::npos ? std::string::npos : next - pos);

		if (!piece.empty())
			tokens.push_back(piece);
		if (next == std::string::npos)
			break;
		pos = next + 1;
	}
	*domain = tokens.size() > 0 ? tokens[0] : "";
	*user = tokens.size() > 1 ? tokens[1] : "";
}

std::optional<std::string>
ExpandLocalAccountName(RunAsPlatform &platform, const std::string &name)
{
	if (name.compare(0, 2, ".\\") != 0)
		return std::nullopt;
	std::string host = platform.accounts.host_name();
	const size_t dot = host.find('.');

	if (dot != std::string::npos)
		host.resize(dot);
	// Dropping only the dot keeps the backslash: ".\bob" on host "pc1.lan" becomes "pc1\bob".
	return host + name.substr(1);
}

HRESULT
ResolveAccountSid(RunAsPlatform &platform, const std::string &name, std::string *sid)
{
	// The lookup goes first, so the computer's own answer wins over the fixed table.
	if (platform.accounts.lookup_sid(name, sid) == 0)
		return 0;
	if (const char *known = well_known_sid(name))
	{
		*sid = known;
		return 0;
	}
	return E_FAIL;
}

bool
CheckCredentials(RunAsPlatform &platform, const std::string &userName, const std::string &password)
{
	std::string domain,
				user;

	SplitAccountName(platform, userName, &domain, &user);
	return platform.accounts.logon_network(domain, user, password);
}

/* ---- step 1: the account ---- */

HRESULT
EnsureServiceUser(RunAsPlatform &platform, const std::string &userName, const std::string &password,
				  const std::string &serviceName)
{
	const uint32_t found = platform.accounts.find_local_user(userName);

	if (found == kErrorAccessDenied || found == kNerrInvalidComputer)
		vq_message_log_add(200);
	// Only kNerrUserNotFound leads on to creating the account. Any other answer, a refused lookup
	// included, ends the step with 0, and the credential check of the next step decides whether
	// the account can be used.
	if (found != kNerrUserNotFound)
	{
		vq_message_log_add(119, userName);
		return 0;
	}
	std::string domain,
				user;

	SplitAccountName(platform, userName, &domain, &user);
	// Accounts are created on this computer only. A plain "bob" passes, since SplitAccountName
	// gave it the computer's name; "DOM\bob" of another domain is left as it is, without an error.
	if (domain != platform.accounts.computer_name())
		return 0;
	const uint32_t added = platform.accounts.add_local_user({userName, password, serviceName});

	if (added == 0)
		vq_message_log_add(103, userName);
	else if (added == kNerrUserExists)
		vq_message_log_add(102, userName);
	else
	{
		vq_message_log_add(added == kErrorAccessDenied ? 200 : 101, userName);
		return hresult_from_system_error(added);
	}
	// Reached also when the add answered kNerrUserExists. A failure here fails the step, though
	// the account stays.
	const uint32_t flags = platform.accounts.set_password_never_expires(userName);

	if (flags == 0)
		vq_message_log_add(107);
	else
		vq_message_log_add(flags == kErrorAccessDenied ? 200 : 108);
	return hresult_from_system_error(flags);
}

/* ---- step 2: rights on the directories ---- */

HRESULT
ApplyDirectoryRights(RunAsPlatform &platform, const ConfigurationModel &original)
{
	// Checked before any access list is touched, so a wrong password changes no directory.
	if (!CheckCredentials(platform, vq_ansi_from_wide(original.userName), vq_ansi_from_wide(original.password)))
	{
		vq_message_log_add(120);
		return E_FAIL;
	}
	/* the copy shares the directory entries: expansions show in the original */
	ConfigurationModel model = original;

	for (const auto &dir : model.directories)
		for (const auto &[name, token_path] : model.tokenPaths)
		{
			std::string path = vq_ansi_from_wide(dir->path);
			const std::string token = vq_ansi_from_wide(name);
			// An empty token would be found at position 0 and put its path in front of every
			// directory, so it is skipped. Each token replaces its first occurrence only, and
			// later tokens search the already expanded path.
			const size_t at = token.empty() ? std::string::npos : path.find(token);

			if (at != std::string::npos)
			{
				path.replace(at, token.size(), vq_ansi_from_wide(token_path));
				dir->path = vq_wide_from_ansi(path);
			}
		}
	const std::string account = vq_ansi_from_wide(model.userName);
	HRESULT		result = 0;

	/* every directory is tried; the step fails when any of them failed */
	for (const auto &dir : model.directories)
	{
		// Only the exact word "Full" gives full access; any other value gets read access.
		const uint32_t mask = dir->accessRights == u"Full" ? kGenericAll : kGenericRead;
		const HRESULT r = grant_on_directory(platform, account, vq_ansi_from_wide(dir->path), mask);

		// The first failure is the one returned; later ones show only in the log.
		if (r != 0 && result == 0)
			result = r;
	}
	return result;
}

/* ---- step 3: the service's logon ---- */

HRESULT
ConfigureServiceLogon(RunAsPlatform &platform, const std::string &userName, const std::string &password,
					  const std::string &serviceName)
{
	if (!CheckCredentials(platform, userName, password))
	{
		vq_message_log_add(120);
		return E_FAIL;
	}
	std::string domain,
				user;

	SplitAccountName(platform, userName, &domain, &user);
	// "bob" on PC1 becomes "PC1\bob", so the lookup and the service manager are given the same
	// full name.
	const std::string qualified = domain + "\\" + user;

	if (platform.accounts.open_policy(kPolicyCreateAccountAndLookupNames) != 0)
	{
		vq_message_log_add(113);
		return E_FAIL;
	}
	std::string sid;

	// The order matters: the lookup fills in the identifier that the right is added to, and the
	// right is in place before the service is switched to the account.
	if (platform.accounts.lookup_sid(qualified, &sid) != 0 ||
		platform.accounts.add_account_right(sid, kServiceLogonRight) != 0)
		return E_FAIL;
	uint32_t	start_type = kServiceAutoStart;

	// change_logon sets the start type together with the account, so the present one is read to be
	// handed back unchanged. If it can't be read the step goes on with automatic start, assigned
	// again in case the failed call wrote to the variable.
	if (platform.services.query_start_type(serviceName, &start_type) != 0)
	{
		vq_message_log_add(109);
		start_type = kServiceAutoStart;
	}
	return hresult_from_system_error(platform.services.change_logon(serviceName, start_type, qualified, password));
}

HRESULT
ApplyRunAsSettings(ConfigurationModel &model, RunAsPlatform &platform, ConsoleOutput &output)
{
	const std::string user = vq_ansi_from_wide(model.userName);
	const std::string password = vq_ansi_from_wide(model.password);
	const std::string service = vq_ansi_from_wide(model.serviceName);
	const auto	show_log = [&output]() {
		output.Write(vq_message_log_text());
		vq_message_log_clear();
	};

	if (EnsureServiceUser(platform, user, password, service) != 0)
	{
		show_log();
		return E_FAIL;
	}
	show_log();
	// The model's directory entries hold expanded paths after this call, and the caller sees them
	// too.
	if (ApplyDirectoryRights(platform, model) != 0)
	{
		show_log();
		return E_FAIL;
	}
	show_log();
	const HRESULT logon = ConfigureServiceLogon(platform, user, password, service);

	show_log();
	return logon != 0 ? E_FAIL : 0;
}

/* ---- service control ---- */

bool
IsServiceRunning(RunAsPlatform &platform, const std::string &serviceName)
{
	uint32_t	state = 0;
	const uint32_t e = platform.services.interrogate(serviceName, &state);

	// A pending state counts as not running, so the driver neither stops nor restarts a service
	// that is still starting.
	if (e == 0)
		return state == kServiceRunning;
	if (e != kErrorServiceNotActive)
		vq_message_log_add(118, serviceName);
	return false;
}

void
StopServiceWithTimeout(RunAsPlatform &platform, const std::string &serviceName)
{
	const uint32_t e = platform.services.stop(serviceName);

	// Already stopped is the wanted result, so nothing is logged.
	if (e == kErrorServiceNotActive)
		return;
	if (e != 0)
	{
		vq_message_log_add(116, serviceName);
		return;
	}
	const uint64_t start = platform.clock.now_ms();

	for (;;)
	{
		uint32_t	state = 0;
		const uint32_t q = platform.services.interrogate(serviceName, &state);

		if (q == kErrorServiceNotActive || (q == 0 && state == kServiceStopped))
			return;
		// The state is asked before the clock, so a service that stops during the last sleep still
		// counts as stopped. With 500 ms sleeps the 90000 ms allow about 180 rounds. An
		// interrogation that fails in another way ends the wait at once.
		if (q != 0 || platform.clock.now_ms() - start >= kStopTimeoutMs)
		{
			vq_message_log_add(116, serviceName);
			return;
		}
		platform.clock.sleep_ms(kStopPollMs);
	}
}

HRESULT
StartServiceNow(RunAsPlatform &platform, const std::string &serviceName)
{
	const uint32_t e = platform.services.start(serviceName);

	if (e != 0)
	{
		vq_message_log_add(117, serviceName);
		return hresult_from_system_error(e);
	}
	// 0 says that the start was accepted, not that the service is running yet.
	return 0;
}
