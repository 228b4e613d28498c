/*
 * file_acl.cpp
 *	  The Linux backend of the access-list facility: POSIX access lists
 *	  through libacl (see file_acl.h for the mapping).
 */
#include "file_acl.h"

#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>

#include "accounts.h"
#include "system_errors.h"

namespace
{

constexpr uint32_t kOwnerExtras = 0x000D0000u;	/* delete, change the list, take ownership */
constexpr uint32_t kInherit = kObjectInherit | kContainerInherit;

uint32_t
error_of_errno(int e)
{
	switch (e)
	{
		case ENOENT:
		case ENOTDIR:
			return kErrorFileNotFound;
		case EACCES:
		case EPERM:
			return kErrorAccessDenied;
		default:
			return kErrorInvalidFunction;
	}
}

/* Frees an object of libacl at the end of a scope. */
struct AclOwner
{
	acl_t		acl = nullptr;
	explicit AclOwner(acl_t a) : acl(a) {}
	AclOwner(const AclOwner &) = delete;
	AclOwner &operator=(const AclOwner &) = delete;
	~AclOwner()
	{
		if (acl != nullptr)
			acl_free(acl);
	}
};

unsigned
bits_of_permset(acl_permset_t permset)
{
	return (acl_get_perm(permset, ACL_READ) == 1 ? 4u : 0u) | (acl_get_perm(permset, ACL_WRITE) == 1 ? 2u : 0u) |
		(acl_get_perm(permset, ACL_EXECUTE) == 1 ? 1u : 0u);
}

uint32_t
mask_of_bits(unsigned bits)
{
	return ((bits & 4u) ? kFileGenericRead : 0u) | ((bits & 2u) ? kFileGenericWrite : 0u) |
		((bits & 1u) ? kFileGenericExecute : 0u);
}

uint32_t
owner_mask_of_bits(unsigned bits)
{
	return bits == 7u ? kFileAllAccess : mask_of_bits(bits) | kOwnerExtras;
}

unsigned
bits_of_mask(uint32_t mask)
{
	unsigned	bits = 0;

	if (mask & (kGenericRead | kGenericAll | 0x1u))
		bits |= 4u;
	if (mask & (kGenericWrite | kGenericAll | 0x2u))
		bits |= 2u;
	if (mask & (kGenericExecute | kGenericAll | 0x20u))
		bits |= 1u;
	return bits;
}

std::string
user_sid(uid_t uid)
{
	return "S-1-22-1-" + std::to_string(uid);
}

std::string
group_sid(gid_t gid)
{
	return "S-1-22-2-" + std::to_string(gid);
}

struct PosixEntry
{
	acl_tag_t	tag = ACL_UNDEFINED_TAG;
	unsigned	qualifier = 0;
	unsigned	bits = 0;
};

std::vector<PosixEntry>
entries_of(acl_t acl)
{
	std::vector<PosixEntry> out;
	acl_entry_t entry;

	for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY)
	{
		PosixEntry	e;
		acl_permset_t permset;

		acl_get_tag_type(entry, &e.tag);
		if (e.tag == ACL_USER || e.tag == ACL_GROUP)
		{
			void	   *q = acl_get_qualifier(entry);

			if (q != nullptr)
			{
				e.qualifier = e.tag == ACL_USER ? *static_cast<uid_t *>(q) : *static_cast<gid_t *>(q);
				acl_free(q);
			}
		}
		if (acl_get_permset(entry, &permset) == 0)
			e.bits = bits_of_permset(permset);
		out.push_back(e);
	}
	return out;
}

/* The list of the entries; null (with errno) when libacl refuses. */
acl_t
acl_of(const std::vector<PosixEntry> &entries)
{
	acl_t		acl = acl_init(static_cast<int>(entries.size()) + 1);

	if (acl == nullptr)
		return nullptr;
	for (const auto &e : entries)
	{
		acl_entry_t entry;
		acl_permset_t permset;

		if (acl_create_entry(&acl, &entry) != 0 || acl_set_tag_type(entry, e.tag) != 0)
		{
			acl_free(acl);
			return nullptr;
		}
		if (e.tag == ACL_USER || e.tag == ACL_GROUP)
		{
			const id_t	q = e.qualifier;

			if (acl_set_qualifier(entry, &q) != 0)
			{
				acl_free(acl);
				return nullptr;
			}
		}
		acl_get_permset(entry, &permset);
		acl_clear_perms(permset);
		if (e.bits & 4u)
			acl_add_perm(permset, ACL_READ);
		if (e.bits & 2u)
			acl_add_perm(permset, ACL_WRITE);
		if (e.bits & 1u)
			acl_add_perm(permset, ACL_EXECUTE);
		acl_set_permset(entry, permset);
	}
	if (acl_calc_mask(&acl) != 0 || acl_valid(acl) != 0)
	{
		acl_free(acl);
		return nullptr;
	}
	return acl;
}

class LinuxFileAcl : public FileAcl
{
public:
	uint32_t	read_entries(const std::string &path, std::vector<AccessEntry> *entries) override
	{
		struct stat st;

		if (stat(path.c_str(), &st) != 0)
			return error_of_errno(errno);
		AclOwner	access(acl_get_file(path.c_str(), ACL_TYPE_ACCESS));

		if (access.acl == nullptr)
			return error_of_errno(errno);
		std::vector<PosixEntry> inherited;

		if (S_ISDIR(st.st_mode))
		{
			AclOwner	def(acl_get_file(path.c_str(), ACL_TYPE_DEFAULT));

			if (def.acl != nullptr)
				inherited = entries_of(def.acl);
		}
		entries->clear();
		for (const auto &e : entries_of(access.acl))
		{
			AccessEntry out;

			switch (e.tag)
			{
				case ACL_USER_OBJ:
					out = {user_sid(st.st_uid), owner_mask_of_bits(e.bits), 0};
					break;
				case ACL_USER:
					out = {user_sid(e.qualifier), mask_of_bits(e.bits), 0};
					break;
				case ACL_GROUP_OBJ:
					out = {group_sid(st.st_gid), mask_of_bits(e.bits), 0};
					break;
				case ACL_GROUP:
					out = {group_sid(e.qualifier), mask_of_bits(e.bits), 0};
					break;
				case ACL_OTHER:
					out = {kEveryoneSid, mask_of_bits(e.bits), 0};
					break;
				default:
					continue;
			}
			for (const auto &d : inherited)
				if (d.tag == e.tag && d.qualifier == e.qualifier)
					out.flags = kInherit;
			entries->push_back(std::move(out));
		}
		return 0;
	}

	uint32_t	write_entries(const std::string &path, const std::vector<AccessEntry> &entries) override
	{
		struct stat st;

		if (stat(path.c_str(), &st) != 0)
			return error_of_errno(errno);
		std::vector<PosixEntry> access = {{ACL_USER_OBJ, 0, 0}, {ACL_GROUP_OBJ, 0, 0}, {ACL_OTHER, 0, 0}};
		std::vector<PosixEntry> inherited = access;
		bool		any_inherited = false;

		for (const auto &e : entries)
		{
			PosixEntry	p;

			if (!to_posix(e.sid, st, &p))
				return kErrorInvalidSid;
			p.bits = bits_of_mask(e.mask);
			merge(access, p);
			if (S_ISDIR(st.st_mode) && (e.flags & kInherit) != 0)
			{
				merge(inherited, p);
				any_inherited = true;
			}
		}
		AclOwner	acl(acl_of(access));

		if (acl.acl == nullptr)
			return kErrorInvalidFunction;
		if (acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl.acl) != 0)
			return error_of_errno(errno);
		if (!S_ISDIR(st.st_mode))
			return 0;
		if (!any_inherited)
			return acl_delete_def_file(path.c_str()) == 0 || errno == ENOTSUP ? 0 : error_of_errno(errno);
		AclOwner	def(acl_of(inherited));

		if (def.acl == nullptr)
			return kErrorInvalidFunction;
		return acl_set_file(path.c_str(), ACL_TYPE_DEFAULT, def.acl) == 0 ? 0 : error_of_errno(errno);
	}

	uint32_t	effective_access(const std::string &sid, const std::string &path, uint32_t *mask) override
	{
		struct stat st;

		if (stat(path.c_str(), &st) != 0)
			return error_of_errno(errno);
		AclOwner	acl(acl_get_file(path.c_str(), ACL_TYPE_ACCESS));

		if (acl.acl == nullptr)
			return error_of_errno(errno);
		const std::vector<PosixEntry> entries = entries_of(acl.acl);

		*mask = 0;
		uint32_t	uid = 0;
		uint32_t	gid = 0;
		const bool	is_user = vq_sid_linux_uid(sid, &uid);
		const bool	is_group = !is_user && vq_sid_linux_gid(sid, &gid);

		if (!is_user && !is_group && sid != kEveryoneSid)
			return kErrorInvalidSid;
		unsigned	mask_bits = 7u;
		bool		has_mask = false;

		for (const auto &e : entries)
			if (e.tag == ACL_MASK)
			{
				mask_bits = e.bits;
				has_mask = true;
			}
		if (is_user && uid == 0)
		{
			*mask = kFileAllAccess;
			return 0;
		}
		if (is_user && uid == st.st_uid)
		{
			for (const auto &e : entries)
				if (e.tag == ACL_USER_OBJ)
					*mask = owner_mask_of_bits(e.bits);
			return 0;
		}
		if (is_user)
			for (const auto &e : entries)
				if (e.tag == ACL_USER && e.qualifier == uid)
				{
					*mask = mask_of_bits(e.bits & mask_bits);
					return 0;
				}
		const std::vector<gid_t> groups = is_user ? groups_of(uid) : std::vector<gid_t>(is_group ? 1 : 0, gid);
		bool		matched = false;
		unsigned	group_bits = 0;

		for (const auto &e : entries)
			for (const gid_t g : groups)
				if ((e.tag == ACL_GROUP_OBJ && g == st.st_gid) || (e.tag == ACL_GROUP && g == e.qualifier))
				{
					matched = true;
					group_bits |= e.bits;
				}
		if (matched)
		{
			*mask = mask_of_bits(has_mask ? group_bits & mask_bits : group_bits);
			return 0;
		}
		for (const auto &e : entries)
			if (e.tag == ACL_OTHER)
				*mask = mask_of_bits(e.bits);
		return 0;
	}

private:
	static bool to_posix(const std::string &sid, const struct stat &st, PosixEntry *p)
	{
		uint32_t	id = 0;

		if (sid == kEveryoneSid)
			*p = {ACL_OTHER, 0, 0};
		else if (vq_sid_linux_uid(sid, &id))
			*p = id == st.st_uid ? PosixEntry {ACL_USER_OBJ, 0, 0} : PosixEntry {ACL_USER, id, 0};
		else if (vq_sid_linux_gid(sid, &id))
			*p = id == st.st_gid ? PosixEntry {ACL_GROUP_OBJ, 0, 0} : PosixEntry {ACL_GROUP, id, 0};
		else
			return false;
		return true;
	}

	/* Adds the entry's bits to the list's entry of the same account, or appends it. */
	static void merge(std::vector<PosixEntry> &list, const PosixEntry &p)
	{
		for (auto &e : list)
			if (e.tag == p.tag && e.qualifier == p.qualifier)
			{
				e.bits |= p.bits;
				return;
			}
		list.push_back(p);
	}

	static std::vector<gid_t> groups_of(uid_t uid)
	{
		const struct passwd *pw = getpwuid(uid);

		if (pw == nullptr)
			return {};
		int			count = 16;
		std::vector<gid_t> groups(static_cast<size_t>(count));

		while (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0)
			groups.resize(static_cast<size_t>(count));
		groups.resize(static_cast<size_t>(count));
		return groups;
	}
};

}								/* namespace */

std::unique_ptr<FileAcl>
make_linux_file_acl()
{
	return std::make_unique<LinuxFileAcl>();
}
