/*
 * runasconf_status.cpp
 *	  Status mode of the account utility: one question about accounts, file
 *	  rights or services, answered with one line of JSON.
 *
 * Values are written as JSON strings (account names hold backslashes), so
 * that every answer is valid JSON.
 */
#include <strings.h>

#include <utility>

#include "accounts.h"
#include "file_acl.h"
#include "json_value.h"
#include "runasconf.h"
#include "service_control.h"

namespace
{

constexpr size_t kMaxPermissionWord = 127;

/* The answer's line: members in order, each value a JSON string. */
int
answer(FILE *out, std::initializer_list<std::pair<const char *, std::string>> members, int status)
{
	std::string line = "{";
	bool		first = true;

	for (const auto &[key, value] : members)
	{
		if (!first)
			line += ", ";
		first = false;
		line += vq_json_quote(key) + ": " + vq_json_quote(value);
	}
	line += "}\n";
	fputs(line.c_str(), out);
	fflush(out);
	return status;
}

int
invalid_parameters(FILE *out)
{
	return answer(out, {{"status", "failed"}, {"message", "Invalid parameters"}}, 1);
}

int
operation_failed(FILE *out)
{
	return answer(out, {{"status", "failed"}, {"message", "Operation failed"}}, 1);
}

int
succeeded(FILE *out)
{
	return answer(out, {{"status", "succeeded"}}, 0);
}

bool
same_word(const std::string &a, const char *b)
{
	return strcasecmp(a.c_str(), b) == 0;
}

/* An account name with ".\" expanded to this host's name. */
std::string
account_name(RunAsPlatform &platform, const std::string &name)
{
	auto		expanded = ExpandLocalAccountName(platform, name);

	return expanded ? *expanded : name;
}

bool
effective_access(RunAsPlatform &platform, const std::string &account, const std::string &path, uint32_t *mask)
{
	std::string sid;

	return platform.accounts.lookup_sid(account, &sid) == 0 && platform.acl.effective_access(sid, path, mask) == 0;
}

const char	kUsage[] =
	"\n"
	"Usages: \n"
	"1. Get users permission on a file or folder :\n"
	"   acl get <account> <path> \n"
	"2. Grant permission on file or folder to a user :\n"
	"   acl grant <account> <path> <permission>\n"
	"3. Revoke permission on file or folder to a user :\n"
	"   acl revoke <account> <path> <permission>\n"
	"4. Get the RUNAS user for a service:\n"
	"   service get account <service - name>\n"
	"5. Get the RUNAS user's permission on a file or folder:\n"
	"   service get userperm <service - name> <filepath>\n"
	"6. Get the SID string for a user:\n"
	"   user getsid <account>\n"
	"7. Check whether two account are same:\n"
	"   user issame <account1> <account2>\n";

int
acl_command(const std::vector<std::string> &argv, RunAsPlatform &platform, FILE *out)
{
	if (argv.size() < 6)
		return invalid_parameters(out);
	const std::string &sub = argv[3];
	const std::string account = account_name(platform, argv[4]);
	const std::string &path = argv[5];

	if (same_word(sub, "get"))
	{
		uint32_t	mask = 0;

		if (!effective_access(platform, account, path, &mask))
			return operation_failed(out);
		return answer(out, {{"status", "succeeded"}, {"permissions", vq_permission_text(mask, ',')}}, 0);
	}
	const bool	grant = same_word(sub, "grant");

	if (!grant && !same_word(sub, "revoke"))
		return 0;
	if (argv.size() < 7)
		return invalid_parameters(out);
	std::string sid;
	std::vector<AccessEntry> entries;

	if (platform.accounts.lookup_sid(account, &sid) != 0 || platform.acl.read_entries(path, &entries) != 0)
		return operation_failed(out);
	if (grant)
	{
		uint32_t	mask = 0;

		if (platform.acl.effective_access(sid, path, &mask) != 0)
			return operation_failed(out);
		mask |= vq_permission_mask(argv[6]);
		bool		merged = false;

		for (auto &e : entries)
			if (e.sid == sid)
			{
				e.mask |= mask;
				e.flags = kObjectInherit | kContainerInherit;
				merged = true;
				break;
			}
		if (!merged)
			entries.push_back({sid, mask, kObjectInherit | kContainerInherit});
	}
	else
		std::erase_if(entries, [&sid](const AccessEntry &e) { return e.sid == sid; });
	if (platform.acl.write_entries(path, entries) != 0)
		return operation_failed(out);
	return succeeded(out);
}

int
service_command(const std::vector<std::string> &argv, RunAsPlatform &platform, FILE *out)
{
	if (argv.size() < 6 || !same_word(argv[3], "get"))
		return invalid_parameters(out);
	const std::string &word = argv[4];
	const std::string &service = argv[5];
	const bool	want_account = same_word(word, "account");

	if (!want_account && !same_word(word, "userperm"))
		return invalid_parameters(out);
	if (!want_account && argv.size() < 7)
		return invalid_parameters(out);
	std::string account;

	if (platform.services.query_account(service, &account) != 0)
		return operation_failed(out);
	if (want_account)
		return answer(out, {{"status", "succeeded"}, {"account", account}}, 0);
	uint32_t	mask = 0;

	if (!effective_access(platform, account_name(platform, account), argv[6], &mask))
		return operation_failed(out);
	return answer(out, {{"status", "succeeded"}, {"permissions", vq_permission_text(mask, '|')}}, 0);
}

int
user_command(const std::vector<std::string> &argv, RunAsPlatform &platform, FILE *out)
{
	if (argv.size() < 4)
		return invalid_parameters(out);
	const std::string &sub = argv[3];

	if (same_word(sub, "getsid"))
	{
		if (argv.size() < 5)
			return invalid_parameters(out);
		std::string sid;

		if (platform.accounts.lookup_sid(account_name(platform, argv[4]), &sid) != 0)
			return operation_failed(out);
		return answer(out, {{"status", "succeeded"}, {"SID", sid}}, 0);
	}
	if (same_word(sub, "issame"))
	{
		if (argv.size() < 6)
			return invalid_parameters(out);
		std::string first,
					second;

		if (platform.accounts.lookup_sid(account_name(platform, argv[4]), &first) != 0 ||
			platform.accounts.lookup_sid(account_name(platform, argv[5]), &second) != 0)
			return operation_failed(out);
		return answer(out, {{"status", "succeeded"}, {"isSame", first == second ? "true" : "false"}}, 0);
	}
	return invalid_parameters(out);
}

}								/* namespace */

std::string
vq_permission_text(uint32_t mask, char separator)
{
	if ((mask & kFileAllAccess) == kFileAllAccess || (mask & kGenericAll) != 0)
		return "Full";
	std::string text;
	const auto	add = [&text, separator](const char *word) {
		if (!text.empty())
			text += separator;
		text += word;
	};

	if ((mask & 0x120089u) == 0x120089u || (mask & kGenericRead) != 0)
		add("Read");
	if ((mask & 0x120116u) == 0x120116u || (mask & kGenericWrite) != 0)
		add("Write");
	if ((mask & 0x1200A0u) == 0x1200A0u || (mask & kGenericExecute) != 0)
		add(text.empty() ? "Execute" : "Excute");
	if ((mask & kDeleteAccess) != 0)
		add("Delete");
	return text;
}

uint32_t
vq_permission_mask(const std::string &words)
{
	static const std::pair<const char *, uint32_t> table[] = {
		{"Full", 0x001F01FFu},
		{"Read", 0x80120089u},
		{"Write", 0x40120116u},
		{"Execute", 0x201200A0u},
		{"Delete", 0x00010000u},
	};
	uint32_t	mask = 0;
	size_t		pos = 0;

	while (pos <= words.size())
	{
		const size_t comma = words.find(',', pos);
		const std::string word = words.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);

		if (word.size() <= kMaxPermissionWord)
			for (const auto &[name, bits] : table)
				if (strcasecmp(word.c_str(), name) == 0)
					mask |= bits;
		if (comma == std::string::npos)
			break;
		pos = comma + 1;
	}
	return mask;
}

int
RunStatusMode(const std::vector<std::string> &argv, RunAsPlatform &platform, FILE *out)
{
	if (argv.size() < 3)
		return invalid_parameters(out);
	const std::string &category = argv[2];

	if (same_word(category, "--help"))
	{
		fputs(kUsage, out);
		fflush(out);
		return 1;
	}
	if (same_word(category, "acl"))
		return acl_command(argv, platform, out);
	if (same_word(category, "service"))
		return service_command(argv, platform, out);
	if (same_word(category, "user"))
		return user_command(argv, platform, out);
	return 0;
}
