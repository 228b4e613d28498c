/*
 * accounts.h
 *	  Accounts of this computer: looking one up, creating a local one,
 *	  checking a password, security identifiers, and the rights held by an
 *	  account in the local security policy.
 *
 * Every call answers with a system error code (system_errors.h), 0 for
 * success.  Account names are given as typed: "user", "DOMAIN\user" or
 * ".\user" (the utilities expand the last form first).
 *
 * The Linux backend: the computer name is the host name up to its first
 * "." (at most 15 characters); local users are the passwd database
 * (getpwnam), created with `useradd --system` and given their password
 * through `chpasswd` on a pipe; a password is checked against the shadow
 * database with crypt (which needs root: otherwise the check fails); the
 * security identifier of a user is "S-1-22-1-<uid>", of a group
 * "S-1-22-2-<gid>"; a domain other than this computer's is not known.
 * Rights of the security policy have no Linux form and are kept in the
 * backend's memory for the life of the process.
 */
#ifndef VQ_ACCOUNTS_H
#define VQ_ACCOUNTS_H

#include <cstdint>
#include <memory>
#include <string>

/* What creating a local user sets. */
struct LocalUserRequest
{
	std::string name;
	std::string password;
	std::string comment;		/* the service the account is for */
};

class Accounts
{
public:
	virtual ~Accounts() = default;

	/* The computer's name (at most 15 characters). */
	virtual std::string computer_name() = 0;

	/* The computer's full host name; empty when it cannot be had. */
	virtual std::string host_name() = 0;

	/* 0 when a local user of that name exists, else an error (kNerrUserNotFound when none does). */
	virtual uint32_t find_local_user(const std::string &name) = 0;

	/* Creates a local user with user privilege; kNerrUserExists when there is one. */
	virtual uint32_t add_local_user(const LocalUserRequest &request) = 0;

	/* The local user's password never expires. */
	virtual uint32_t set_password_never_expires(const std::string &name) = 0;

	/* A network logon of user in domain with the password; true when it succeeds. */
	virtual bool logon_network(const std::string &domain, const std::string &user, const std::string &password) = 0;

	/* True when the user of the domain belongs to the administrators (Linux: is root). */
	virtual bool is_administrator(const std::string &domain, const std::string &user) = 0;

	/*
	 * Whether a new local user of that name could have the password under
	 * this computer's password rules, without making one: 0, or the error
	 * that refuses it (Linux keeps no such rules: 0).
	 */
	virtual uint32_t check_password_rules(const std::string &name, const std::string &password) = 0;

	/* The security identifier of an account name, in string form; kErrorNoneMapped when unknown. */
	virtual uint32_t lookup_sid(const std::string &name, std::string *sid) = 0;

	/* Opens the local security policy with the access asked for. */
	virtual uint32_t open_policy(uint32_t access) = 0;

	/* Adds a right ("SeServiceLogonRight") to an account of the open policy. */
	virtual uint32_t add_account_right(const std::string &sid, const std::string &right) = 0;
};

extern std::unique_ptr<Accounts> make_linux_accounts();

/* The uid of a Linux user's identifier "S-1-22-1-<uid>"; false for any other text. */
extern bool vq_sid_linux_uid(const std::string &sid, uint32_t *uid);

/* The gid of a Linux group's identifier "S-1-22-2-<gid>"; false for any other text. */
extern bool vq_sid_linux_gid(const std::string &sid, uint32_t *gid);

#endif							/* VQ_ACCOUNTS_H */
