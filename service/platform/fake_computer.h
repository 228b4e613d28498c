/*
 * fake_computer.h
 *	  A fake computer for tests of the service utilities: its accounts, the
 *	  access lists of its files, its services and a clock, all in memory and
 *	  scriptable, behind the same interfaces as the Linux backends.
 *
 * A test sets the state up (or writes it as world.json), runs the utility
 * over it and looks at the state afterwards: which calls were made (in
 * `calls`), what accounts, entries, rights and service settings there are.
 * A call named in `failures` answers with the code given there and changes
 * nothing.  The clock moves only when slept on.  The programs use the fake
 * when the environment variable VQ_PLATFORM_WORLD names a directory: they
 * read "<dir>/world.json" at start and write it back before they exit.
 *
 * Names of accounts are compared case-insensitively.  A user belongs to a
 * domain (the computer's name for a local one); "DOMAIN\user" names the
 * user of that domain and a bare name the local one.  A file's access for
 * an account is the union of the masks of its entries for the account and
 * for "Everyone".  A service whose stop takes time stays "stop pending"
 * until the clock has moved that far.
 */
#ifndef VQ_FAKE_COMPUTER_H
#define VQ_FAKE_COMPUTER_H

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "accounts.h"
#include "clock.h"
#include "file_acl.h"
#include "service_control.h"

class JsonValue;

struct FakeUser
{
	std::string name;
	std::string domain;			/* the computer's name for a local user */
	std::string password;
	std::string sid;
	std::string comment;
	bool		password_never_expires = false;
};

/* A name the lookup knows besides the users: groups, well-known and domain accounts. */
struct FakeAccountName
{
	std::string name;
	std::string sid;
};

struct FakeFile
{
	std::string path;
	std::vector<AccessEntry> entries;
};

struct FakeService
{
	std::string name;
	uint32_t	state = kServiceStopped;
	uint32_t	start_type = kServiceAutoStart;
	std::string account = "LocalSystem";
	std::string password;
	uint32_t	stop_delay_ms = 0;	/* how long a stop takes */
	uint64_t	stopped_at_ms = 0;	/* when a pending stop completes */
};

struct FakeRight
{
	std::string sid;
	std::string right;
};

class FakeWorld : public Accounts, public FileAcl, public ServiceControl, public Clock
{
public:
	std::string computer = "VQHOST";
	std::string host = "vqhost.example.net";
	std::vector<FakeUser> users;
	std::vector<FakeAccountName> names;
	std::vector<FakeFile> files;
	std::vector<FakeService> services;
	std::vector<FakeRight> rights;
	std::map<std::string, uint32_t> failures;
	uint64_t	clock = 0;
	std::vector<std::string> calls;

	/* The world of a JSON text; nothing when the text is not a world. */
	static std::optional<FakeWorld> from_json_text(const std::string &text);
	std::string to_json_text() const;

	/* Reads or writes "<dir>/world.json"; a missing file reads as the default world. */
	static std::optional<FakeWorld> load(const std::string &dir);
	bool		save(const std::string &dir) const;

	FakeUser   *find_user(const std::string &domain, const std::string &name);
	FakeFile   *find_file(const std::string &path);
	FakeService *find_service(const std::string &name);
	bool		has_right(const std::string &sid, const std::string &right) const;

	/* Accounts */
	std::string computer_name() override;
	std::string host_name() override;
	uint32_t	find_local_user(const std::string &name) override;
	uint32_t	add_local_user(const LocalUserRequest &request) override;
	uint32_t	set_password_never_expires(const std::string &name) override;
	bool		logon_network(const std::string &domain, const std::string &user,
							  const std::string &password) override;
	uint32_t	lookup_sid(const std::string &name, std::string *sid) override;
	uint32_t	open_policy(uint32_t access) override;
	uint32_t	add_account_right(const std::string &sid, const std::string &right) override;

	/* FileAcl */
	uint32_t	read_entries(const std::string &path, std::vector<AccessEntry> *entries) override;
	uint32_t	write_entries(const std::string &path, const std::vector<AccessEntry> &entries) override;
	uint32_t	effective_access(const std::string &sid, const std::string &path, uint32_t *mask) override;

	/* ServiceControl */
	uint32_t	interrogate(const std::string &service, uint32_t *state) override;
	uint32_t	stop(const std::string &service) override;
	uint32_t	start(const std::string &service) override;
	uint32_t	query_start_type(const std::string &service, uint32_t *start_type) override;
	uint32_t	change_logon(const std::string &service, uint32_t start_type, const std::string &account,
							 const std::string &password) override;
	uint32_t	query_account(const std::string &service, std::string *account) override;

	/* Clock */
	uint64_t	now_ms() override;
	void		sleep_ms(uint32_t ms) override;

private:
	/* Records the call; the scripted failure's code, or 0. */
	uint32_t	enter(const std::string &call, const std::string &argument);
	void		settle(FakeService &service);
};

#endif							/* VQ_FAKE_COMPUTER_H */
