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
 * until the clock has moved that far, and one whose start takes time
 * "start pending", then ends in the state it is scripted to reach; while
 * pending, each status query raises its check point unless it is scripted
 * to make no progress.  Registry keys hold values; the file dialog gives
 * the scripted answer (none: cancelled), and windows hold child windows
 * whose texts the actions set.
 */
#ifndef VQ_FAKE_COMPUTER_H
#define VQ_FAKE_COMPUTER_H

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "accounts.h"
#include "clock.h"
#include "dialogs.h"
#include "file_acl.h"
#include "registry.h"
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
	bool		administrator = false;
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
	uint32_t	start_delay_ms = 0;	/* how long a start takes */
	uint64_t	started_at_ms = 0;	/* when a pending start completes */
	uint32_t	start_result = kServiceRunning; /* the state a start ends in */
	bool		progress = true;	/* the check point moves while pending */
	uint32_t	check_point = 0;
	uint32_t	wait_hint_ms = 0;
	uint32_t	exit_code = 0;
	std::vector<std::string> dependents;	/* services that depend on this one */
};

struct FakeRegistryKey
{
	uint32_t	root = static_cast<uint32_t>(RegistryRoot::local_machine);
	std::string path;
	std::map<std::string, RegistryValue> values;	/* by name as written */
};

struct FakeWindow
{
	std::string title;
	std::vector<ChildWindow> children;
	std::vector<std::string> texts;	/* the children's texts */
};

struct FakeRight
{
	std::string sid;
	std::string right;
};

class FakeWorld : public Accounts, public FileAcl, public ServiceControl, public Clock, public Registry,
	public Dialogs
{
public:
	std::string computer = "VQHOST";
	std::string host = "vqhost.example.net";
	std::vector<FakeUser> users;
	std::vector<FakeAccountName> names;
	std::vector<FakeFile> files;
	std::vector<FakeService> services;
	std::vector<FakeRight> rights;
	std::vector<FakeRegistryKey> registry;
	std::optional<std::string> dialog_answer;
	std::vector<FakeWindow> windows;
	std::map<std::string, uint32_t> failures;
	size_t		password_min_length = 0;	/* the password rule of new local users */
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
	bool		is_administrator(const std::string &domain, const std::string &user) override;
	uint32_t	check_password_rules(const std::string &name, const std::string &password) override;
	uint32_t	lookup_sid(const std::string &name, std::string *sid) override;
	uint32_t	open_policy(uint32_t access) override;
	uint32_t	add_account_right(const std::string &sid, const std::string &right) override;

	/* FileAcl */
	uint32_t	read_entries(const std::string &path, std::vector<AccessEntry> *entries) override;
	uint32_t	write_entries(const std::string &path, const std::vector<AccessEntry> &entries) override;
	uint32_t	effective_access(const std::string &sid, const std::string &path, uint32_t *mask) override;

	/* ServiceControl */
	uint32_t	open_manager() override;
	uint32_t	open_service(const std::string &service) override;
	uint32_t	query_status(const std::string &service, ServiceStatus *status) override;
	uint32_t	active_dependents(const std::string &service, std::vector<std::string> *names) override;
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

	/* Registry */
	uint32_t	open_key(RegistryRoot root, const std::string &key, bool for_write) override;
	uint32_t	read_value(RegistryRoot root, const std::string &key, const std::string &name,
						   RegistryValue *value) override;
	uint32_t	write_value(RegistryRoot root, const std::string &key, const std::string &name,
							const RegistryValue &value) override;

	/* Dialogs */
	std::optional<std::string> choose_file(const FileDialogRequest &request) override;
	std::optional<uint64_t> find_window(const std::string &title) override;
	std::vector<ChildWindow> child_windows(uint64_t window) override;
	void		set_window_text(uint64_t window, const std::string &text) override;
	void		message_box(const std::string &text, const std::string &caption) override;

private:
	/* Records the call; the scripted failure's code, or 0. */
	uint32_t	enter(const std::string &call, const std::string &argument);
	void		settle(FakeService &service);
	FakeRegistryKey *find_key(RegistryRoot root, const std::string &key);
};

#endif							/* VQ_FAKE_COMPUTER_H */
