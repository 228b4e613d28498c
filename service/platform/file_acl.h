/*
 * file_acl.h
 *	  The access lists of files and directories: reading and writing the
 *	  allowed entries of a path, and the access an account has on it.
 *
 * An entry gives an account (by security identifier) an access mask; the
 * inheritance flags say whether files and subdirectories created below a
 * directory receive it.  Every call answers with a system error code
 * (system_errors.h), 0 for success.
 *
 * The Linux backend works on POSIX access lists (libacl).  The owner's,
 * the owning group's and the others' entries stand for the owner's
 * identifier, the group's and "Everyone" (S-1-1-0); named user and group
 * entries for "S-1-22-1-<uid>" and "S-1-22-2-<gid>".  Masks map to
 * permission bits: read access (GENERIC_READ or FILE_READ_DATA) gives r,
 * write access w, execute access x, GENERIC_ALL all three; back, r gives
 * 0x120089, w 0x120116, x 0x1200A0, and the owner holds full control
 * (0x1F01FF) when it has all three, else its bits plus the rights to
 * delete and to change the access list.  An inherited entry of a directory
 * is also an entry of its default access list.  The access an account has
 * follows the POSIX check: root has full control, the owner its entry, a
 * named user its entry under the mask, a member of the groups the union of
 * their entries under the mask, everybody else the others' entry.
 */
#ifndef VQ_FILE_ACL_H
#define VQ_FILE_ACL_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr uint32_t kGenericAll = 0x10000000u;
constexpr uint32_t kGenericExecute = 0x20000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kFileAllAccess = 0x001F01FFu;
constexpr uint32_t kFileGenericRead = 0x00120089u;
constexpr uint32_t kFileGenericWrite = 0x00120116u;
constexpr uint32_t kFileGenericExecute = 0x001200A0u;
constexpr uint32_t kDeleteAccess = 0x00010000u;

/* Inheritance flags of an entry. */
constexpr uint32_t kObjectInherit = 0x1u;
constexpr uint32_t kContainerInherit = 0x2u;

/* The identifier every account belongs to. */
inline const char kEveryoneSid[] = "S-1-1-0";

struct AccessEntry
{
	std::string sid;
	uint32_t	mask = 0;
	uint32_t	flags = 0;		/* kObjectInherit | kContainerInherit */
};

class FileAcl
{
public:
	virtual ~FileAcl() = default;

	/* The allowed entries of the path's access list, in order. */
	virtual uint32_t read_entries(const std::string &path, std::vector<AccessEntry> *entries) = 0;

	/* Replaces the path's access list by the entries. */
	virtual uint32_t write_entries(const std::string &path, const std::vector<AccessEntry> &entries) = 0;

	/* The access mask the account (by identifier) has on the path. */
	virtual uint32_t effective_access(const std::string &sid, const std::string &path, uint32_t *mask) = 0;
};

extern std::unique_ptr<FileAcl> make_linux_file_acl();

#endif							/* VQ_FILE_ACL_H */
