/*
 * linux_backends_test.cpp
 *	  The Linux backends of the platform facade, where running them changes
 *	  nothing outside the test: account lookups, POSIX access lists of a
 *	  scratch directory (entries, inheritance, the access an account has),
 *	  and the service's logon drop-in under a scratch root.
 */
#include <gtest/gtest.h>

#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "accounts.h"
#include "file_acl.h"
#include "service_control.h"
#include "system_errors.h"
#include "vq_test_dirs.h"

namespace
{

// Runs the Linux account, access-list and service-control backends for real and checks their
// answers, with the writes kept under a scratch directory. SIDs carry the numeric id at their end,
// so the access-list test builds the ones it needs from numbers. That test is one sequence on one
// directory, where each write sets up the reads after it, so its steps can't be reordered. The
// logon test likewise queries the account before and after changing it.
constexpr uint32_t kNobody = 65534;

TEST(LinuxAccounts, LooksUpLocalAccounts)
{
	auto		accounts = make_linux_accounts();
	const std::string computer = accounts->computer_name();

	// The name keeps to the form of a NetBIOS name: 15 characters at most and no domain part after
	// a dot.
	EXPECT_LE(computer.size(), 15u);
	EXPECT_EQ(computer.find('.'), std::string::npos);
	EXPECT_EQ(accounts->find_local_user("root"), 0u);
	EXPECT_EQ(accounts->find_local_user("vq-no-such-user"), kNerrUserNotFound);

	std::string sid;

	EXPECT_EQ(accounts->lookup_sid("root", &sid), 0u);
	EXPECT_EQ(sid, "S-1-22-1-0");
	sid.clear();
	EXPECT_EQ(accounts->lookup_sid(computer + "\\root", &sid), 0u);
	EXPECT_EQ(sid, "S-1-22-1-0");
	EXPECT_EQ(accounts->lookup_sid(".\\root", &sid), 0u);
	EXPECT_EQ(accounts->lookup_sid("NOT-THIS-ONE\\root", &sid), kErrorNoneMapped);
	EXPECT_EQ(accounts->lookup_sid("vq-no-such-user", &sid), kErrorNoneMapped);
	EXPECT_FALSE(accounts->logon_network(computer, "vq-no-such-user", "x"));
	EXPECT_FALSE(accounts->logon_network("NOT-THIS-ONE", "root", "x"));

	uint32_t	id = 0;

	// 4294967295 is the largest 32-bit id; one more must be refused, not wrapped to 0. User and
	// group SIDs differ in the number before the id, so the user parser refuses a group SID.
	EXPECT_TRUE(vq_sid_linux_uid("S-1-22-1-4294967295", &id));
	EXPECT_EQ(id, 4294967295u);
	EXPECT_FALSE(vq_sid_linux_uid("S-1-22-1-4294967296", &id));
	EXPECT_FALSE(vq_sid_linux_uid("S-1-22-1-", &id));
	EXPECT_FALSE(vq_sid_linux_uid("S-1-22-2-5", &id));
	EXPECT_TRUE(vq_sid_linux_gid("S-1-22-2-5", &id));
}

class LinuxFileAcl : public ScratchDirTest
{
};

// The result points into the vector, so it is valid until the vector changes. Null means no entry,
// which is why callers assert before they dereference.
const AccessEntry *
entry_for(const std::vector<AccessEntry> &entries, const std::string &sid)
{
	for (const auto &e : entries)
		if (e.sid == sid)
			return &e;
	return nullptr;
}

TEST_F(LinuxFileAcl, GrantsInheritanceAndEffectiveAccess)
{
	auto		acl = make_linux_file_acl();
	const std::string dir = dir_ + "/d";

	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	const std::string owner = "S-1-22-1-" + std::to_string(geteuid());
	const std::string nobody = "S-1-22-1-" + std::to_string(kNobody);
	std::vector<AccessEntry> entries;

	ASSERT_EQ(acl->read_entries(dir, &entries), 0u);
	ASSERT_NE(entry_for(entries, owner), nullptr);
	EXPECT_EQ(entry_for(entries, owner)->mask, kFileAllAccess) << "the owner's rwx is full control";
	ASSERT_NE(entry_for(entries, kEveryoneSid), nullptr);
	EXPECT_EQ(entry_for(entries, kEveryoneSid)->mask, 0u);

	entries.push_back({nobody, kGenericRead | kGenericExecute, kObjectInherit | kContainerInherit});
	const uint32_t written = acl->write_entries(dir, entries);

	if (written == kErrorInvalidFunction && errno == ENOTSUP)
		GTEST_SKIP() << "the scratch file system has no access lists";
	ASSERT_EQ(written, 0u);
	// Cleared so that the lookups below can't find the entry pushed above instead of one read from
	// disk.
	entries.clear();
	ASSERT_EQ(acl->read_entries(dir, &entries), 0u);
	ASSERT_NE(entry_for(entries, nobody), nullptr);
	EXPECT_EQ(entry_for(entries, nobody)->mask, kFileGenericRead | kFileGenericExecute);
	EXPECT_EQ(entry_for(entries, nobody)->flags, kObjectInherit | kContainerInherit);

	uint32_t	mask = 0;

	EXPECT_EQ(acl->effective_access(nobody, dir, &mask), 0u);
	EXPECT_EQ(mask, kFileGenericRead | kFileGenericExecute);
	// Nothing here adds an entry for uid 0; root's full access does not depend on one.
	EXPECT_EQ(acl->effective_access("S-1-22-1-0", dir, &mask), 0u);
	EXPECT_EQ(mask, kFileAllAccess) << "root";
	EXPECT_EQ(acl->effective_access(kEveryoneSid, dir, &mask), 0u);
	EXPECT_EQ(mask, 0u);

	/* a file made below the directory receives the inherited entry */
	write_file(dir + "/f", "x");
	std::vector<AccessEntry> file_entries;

	ASSERT_EQ(acl->read_entries(dir + "/f", &file_entries), 0u);
	ASSERT_NE(entry_for(file_entries, nobody), nullptr);
	EXPECT_EQ(entry_for(file_entries, nobody)->flags, 0u) << "a file has no default list";

	/* an entry that is not inherited leaves no default list behind */
	for (auto &e : entries)
		e.flags = 0;
	ASSERT_EQ(acl->write_entries(dir, entries), 0u);
	// For a directory without a default list the call returns an empty list, not null. Null would
	// be an error, so emptiness shows in acl_get_entry not returning 1.
	acl_t		def = acl_get_file(dir.c_str(), ACL_TYPE_DEFAULT);

	ASSERT_NE(def, nullptr);
	acl_entry_t first;

	EXPECT_NE(acl_get_entry(def, ACL_FIRST_ENTRY, &first), 1);
	acl_free(def);

	// This SID has no Linux id in it, so it can't become a POSIX entry.
	EXPECT_EQ(acl->write_entries(dir, {{"S-1-5-32-544", kGenericAll, 0}}), kErrorInvalidSid);
	EXPECT_EQ(acl->read_entries(dir_ + "/nowhere", &entries), kErrorFileNotFound);
	EXPECT_EQ(acl->effective_access(nobody, dir_ + "/nowhere", &mask), kErrorFileNotFound);
}

class LinuxServiceControl : public ScratchDirTest
{
};

TEST_F(LinuxServiceControl, TheLogonAccountIsADropInUnderTheRoot)
{
	auto		services = make_linux_service_control(dir_);
	std::string account;

	EXPECT_EQ(services->query_account("vqsvc", &account), 0u);
	EXPECT_EQ(account, "LocalSystem");
	EXPECT_EQ(services->change_logon("vqsvc", 2, "VQHOST\\svc", "secret"), 0u);
	const std::string dropin = read_whole_file(dir_ + "/etc/systemd/system/vqsvc.service.d/runas.conf");

	// Just the part after the backslash reaches the file, so the query below answers "svc" without
	// the domain.
	EXPECT_EQ(dropin, "[Service]\nUser=svc\n");
	EXPECT_EQ(dropin.find("secret"), std::string::npos) << "the password is not stored";
	EXPECT_EQ(services->query_account("vqsvc", &account), 0u);
	EXPECT_EQ(account, "svc");
	// The service name becomes part of a directory name, so a slash, a leading dash or an empty
	// name is refused before a path is made from it.
	for (const char *bad : {"../x", "a/b", "-x", ""})
		EXPECT_EQ(services->change_logon(bad, 2, "svc", "p"), kErrorServiceDoesNotExist) << bad;
	EXPECT_EQ(services->change_logon("vqsvc", 2, "VQHOST\\", "p"), kErrorInvalidFunction);
}

}								/* namespace */
