/*
 * account_actions.cpp
 *	  The service account the user enters: validating its name and
 *	  password, telling whether it is an administrator, granting it the
 *	  right to log on as a service, and refusing another account on upgrade.
 *
 * The password is never written to the log, a property or a message.
 */
#include <cstdio>

#include "platform_context.h"
#include "srv32_action.h"
#include "system_errors.h"
#include "text_units.h"

namespace
{

constexpr size_t kUserNameCharacters = 20;
constexpr char kServiceLogonRight[] = "SeServiceLogonRight";
/* What opening the security policy asks for: to create accounts and to look up names. */
constexpr uint32_t kPolicyAccess = 0x00000010 | 0x00000800;

struct Validation
{
	int			code = 0;
	std::string text;			/* for codes 5 and 6 */
};

bool
same_ignoring_case(const std::string &a, const std::string &b)
{
	return vq_text_lower(a) == vq_text_lower(b);
}

/* The pieces of text between runs of backslashes. */
std::vector<std::string>
backslash_pieces(const std::string &text)
{
	std::vector<std::string> pieces;
	std::string piece;

	for (const char c : text)
		if (c == '\\')
		{
			if (!piece.empty())
				pieces.push_back(piece);
			piece.clear();
		}
		else
			piece += c;
	if (!piece.empty())
		pieces.push_back(piece);
	return pieces;
}

/* The part after the first backslash; the whole text without one. */
std::string
after_first_backslash(const std::string &text)
{
	const size_t slash = text.find('\\');

	return slash == std::string::npos ? text : text.substr(slash + 1);
}

}								/* namespace */

/* The system's text for an error code; with the code in front in lower-case hexadecimal. */
std::string
FormatSystemError(uint32_t code, bool withCode)
{
	const std::string text = vq_text_prefix(vq_system_error_text(code), 1023);

	if (!withCode)
		return text;
	char		hex[16];

	snprintf(hex, sizeof(hex), "%lx", static_cast<unsigned long>(code));
	return std::string(hex) + ": " + text;
}

/*
 * Checks an account and its password.  An account that exists must take
 * the password at a network logon; a local one that does not exist is
 * checked against the computer's password rules without making one.  A
 * failure of the account directory itself leaves the account unverified,
 * which counts as not valid.
 */
Validation
ValidateCredentials(Accounts &accounts, const std::string &account, const std::string &password)
{
	if (account.empty())
		return {1, ""};
	if (password.empty())
		return {2, ""};
	std::string domain;
	std::string user = account;

	if (account.find('\\') != std::string::npos)
	{
		const std::vector<std::string> pieces = backslash_pieces(account);

		domain = pieces.empty() ? "" : pieces[0];
		user = pieces.size() > 1 ? pieces[1] : "";
		if (user.empty())
			return {1, ""};		/* a domain without a user names no account */
	}
	if (vq_text_characters(user) > kUserNameCharacters)
		return {3, ""};
	const std::string computer = accounts.computer_name();
	const std::string lookup = domain.empty() ? computer : domain;

	if (same_ignoring_case(account, computer))
		return {4, ""};

	uint32_t	found;

	if (same_ignoring_case(lookup, computer))
		found = accounts.find_local_user(user);
	else
	{
		std::string sid;

		found = accounts.lookup_sid(lookup + "\\" + user, &sid);
	}
	if (found == 0)
		return accounts.logon_network(lookup, user, password) ? Validation {0, ""} : Validation {7, ""};
	if (!domain.empty())
		return {5, FormatSystemError(static_cast<uint32_t>(hresult_from_system_error(found)), true)};
	if (found != kNerrUserNotFound)
		return {6, FormatSystemError(found, false)};
	if (const uint32_t refused = accounts.check_password_rules(account, password))
		return {6, FormatSystemError(refused, false)};
	return {0, ""};
}

VQ_SRV32_ACTION
IsValidUser(uint32_t handle)
{
	return RunSrv32Action(handle, [](Srv32Run &run) -> uint32_t {
		const std::string name = GetInstallerProperty(run.handle, "USER_NAME");
		const std::string password = GetInstallerProperty(run.handle, "PASSWORD");
		const std::string upgrade = GetInstallerProperty(run.handle, "UPGRADE_THIS");
		const Validation v = ValidateCredentials(run.platform->accounts(), name, password);

		if (v.code == 0)
			return 0;
		SetInstallerProperty(run.handle, "USER_OK", "FALSE");
		WriteActionLog(run.handle, LogText(kLogCharacters, "MsiLog: Credentials for %s are not valid. %s",
										   name.c_str(), v.text.c_str()));
		static const char *const kErrorProperties[] = {"", "CRED_ERR_1", "CRED_ERR_1", "CRED_ERR_3", "CRED_ERR_4",
			"", "", "CRED_ERR_7"};
		static const int kWarnings[] = {0, 28808, 28808, 28801, 28802, 28803, 28804, 28805};

		SetInstallerProperty(run.handle, "SERVER_ERROR_MESSAGE",
							 v.code == 5 || v.code == 6 ? v.text
							 : GetInstallerProperty(run.handle, kErrorProperties[v.code]));
		if (!upgrade.empty())
		{
			SendInstallerMessage(run.handle, kInstallMessageError, 28809, name);
			return kActionUserExit;
		}
		SendInstallerMessage(run.handle, kInstallMessageWarning, kWarnings[v.code],
							 v.code == 5 || v.code == 6 ? v.text : name);
		return 0;
	});
}

VQ_SRV32_ACTION
MsiIsAdminUser(uint32_t handle)
{
	return RunSrv32Action(handle, [](Srv32Run &run) -> uint32_t {
		const std::string name = GetInstallerProperty(run.handle, "USER_NAME");
		const std::string password = GetInstallerProperty(run.handle, "PASSWORD");
		std::string domain;
		std::string user = name;

		if (name.find('@') != std::string::npos)
			domain.clear();
		else if (name.find('\\') != std::string::npos)
		{
			domain = name.substr(0, name.find('\\'));
			user = after_first_backslash(name);
		}
		else
			domain = GetInstallerProperty(run.handle, "ComputerName");
		Accounts   &accounts = run.platform->accounts();

		/* a network logon whose token holds the administrators group */
		if (accounts.logon_network(domain, user, password) && accounts.is_administrator(domain, user))
		{
			SetInstallerProperty(run.handle, "ISADMINUSER", "True");
			SendInstallerMessage(run.handle, kInstallMessageWarning, 28809, name);
		}
		return 0;
	});
}

/* The account's security identifier, looked up on this computer; 0 or the failure in HRESULT form. */
uint32_t
GetAccountSid(Accounts &accounts, const std::string &account, std::string *sid)
{
	const uint32_t e = accounts.lookup_sid(account, sid);

	return e == 0 ? 0 : static_cast<uint32_t>(hresult_from_system_error(e));
}

/* Adds one right to the account through the local security policy; 0 or the failure. */
uint32_t
GrantAccountRight(Accounts &accounts, const std::string &account, const std::string &right)
{
	if (const uint32_t e = accounts.open_policy(kPolicyAccess))
		return e;
	std::string sid;

	if (const uint32_t e = GetAccountSid(accounts, account, &sid))
		return e;
	return accounts.add_account_right(sid, right);
}

VQ_SRV32_ACTION
SetLogonAsServicePrivelege(uint32_t handle)
{
	return RunSrv32Action(handle, [](Srv32Run &run) -> uint32_t {
		const std::string data = GetInstallerProperty(run.handle, "CustomActionData");
		std::string account;
		std::string domain;
		const size_t bar = data.find('|');

		if (bar != std::string::npos)
		{
			account = data.substr(0, bar);
			domain = data.substr(bar + 1);
		}
		if (account.find('@') == std::string::npos && account.find('\\') == std::string::npos)
			account = domain + "\\" + account;
		WriteActionLog(run.handle, vq_text_prefix(account, kLogCharacters - 1));
		GrantAccountRight(run.platform->accounts(), account, kServiceLogonRight);
		return 0;
	});
}

VQ_SRV32_ACTION
CompareUserNames(uint32_t handle)
{
	return RunSrv32Action(handle, [](Srv32Run &run) -> uint32_t {
		if (GetInstallerProperty(run.handle, "ACCOUNT") == "UseConfigFile")
			return 0;
		const std::string next = GetInstallerProperty(run.handle, "NEW_USERNAME");
		const std::string previous = GetInstallerProperty(run.handle, "PREVIOUS_USERNAME");

		WriteActionLog(run.handle, LogText(kLogCharacters, "Previous UserName:%s", previous.c_str()));
		WriteActionLog(run.handle, LogText(kLogCharacters, "New UserName: %s", next.c_str()));
		const auto	reduce = [](std::string name) {
			for (char &c : name)
				if (c == '/')
					c = '\\';
			return after_first_backslash(vq_text_lower(name));
		};
		const std::string a = reduce(previous);
		const std::string b = reduce(next);

		WriteActionLog(run.handle, LogText(kLogCharacters, "Previous UserName:%s ", a.c_str()));
		WriteActionLog(run.handle, LogText(kLogCharacters, "New UserName: %s", b.c_str()));
		if (a != b)
		{
			WriteActionLog(run.handle, "UserNames are not identical. Cannot upgrade");
			SendInstallerMessage(run.handle, kInstallMessageError, 28809, previous);
			return kActionUserExit;
		}
		WriteActionLog(run.handle, "UserNames are identical");
		return 0;
	});
}
