/*
 * auth_password.cpp
 *	  Checking a client's password reply against the password that the
 *	  role catalog stores, for the password and md5 methods.
 *
 * A stored password is in MD5 form ("md5" and 32 hex digits of the digest
 * of password and user name) or clear text; either form serves both
 * methods.  Nothing here is logged and no reason is given: a wrong
 * password, a missing role or password and an expired role all look the
 * same to the caller, so that a client cannot tell them apart.
 */
#include "vortaq.h"

#include "libwq/auth.h"

#include "catalog/vq_authid.h"
#include "common/md5.h"
#include "libwq/hba.h"
#include "libwq/libwq-be.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/syscache.h"
#include "utils/timestamp.h"

#include <cstring>

/* "md5" and 32 hex digits: the MD5 form of a stored password. */
static constexpr size_t kMd5PasswdLen = 35;

bool
isMD5(const char *passwd)
{
	return strncmp(passwd, "md5", 3) == 0 && strlen(passwd) == kMd5PasswdLen;
}

int
md5_crypt_verify(const Port *port, const char *role, const char *client_pass)
{
	ImmediateInterruptOK = false;

	HeapTuple	roletup = SearchSysCache(RoleByName, CStringGetDatum(role));

	if (roletup == nullptr)
		return -1;

	bool		isnull;
	Datum		datum = SysCacheGetAttr(RoleByName, roletup, Anum_vq_authid_rolpassword, &isnull);

	if (isnull)
	{
		ReleaseSysCache(roletup);
		return -1;
	}

	char	   *shadow_pass = text_to_cstring(reinterpret_cast<const text *>(DatumGetPointer(datum)));

	datum = SysCacheGetAttr(RoleByName, roletup, Anum_vq_authid_rolvaliduntil, &isnull);

	const bool	has_valuntil = !isnull;
	const TimestampTz valuntil = has_valuntil ? DatumGetInt64(datum) : 0;

	ReleaseSysCache(roletup);

	if (shadow_pass[0] == '\0')
	{
		pfree(shadow_pass);
		return -1;
	}

	ImmediateInterruptOK = true;
	InterruptCheck();

	char		expected[kMd5PasswdLen + 1];
	const char *compare_to = nullptr;	/* what the reply must equal */
	const char *reply = client_pass;	/* the reply as compared */
	char		crypt_client[kMd5PasswdLen + 1];
	const char *const salt = port->password_salt;

	if (port->matched_access_line->auth_method == AUTH_METHOD_MD5)
	{
		char		stored_md5[kMd5PasswdLen + 1];
		const char *md5_form = shadow_pass;

		if (!isMD5(shadow_pass))
		{
			if (!vq_md5_encrypt(shadow_pass, port->requested_user, strlen(port->requested_user), stored_md5))
			{
				pfree(shadow_pass);
				return -1;
			}
			md5_form = stored_md5;
		}
		if (!vq_md5_encrypt(md5_form + strlen("md5"), salt, 4, expected))
		{
			pfree(shadow_pass);
			return -1;
		}
		compare_to = expected;
	}
	else
	{
		if (isMD5(shadow_pass))
		{
			if (!vq_md5_encrypt(client_pass, port->requested_user, strlen(port->requested_user), crypt_client))
			{
				pfree(shadow_pass);
				return -1;
			}
			reply = crypt_client;
		}
		compare_to = shadow_pass;
	}

	int			retval = strcmp(reply, compare_to) == 0 ? 0 : -1;

	if (retval == 0 && has_valuntil && valuntil < GetCurrentTimestamp())
		retval = -1;

	/* The intermediate forms of the password do not outlive the check. */
	explicit_bzero(expected, sizeof(expected));
	explicit_bzero(crypt_client, sizeof(crypt_client));
	pfree(shadow_pass);
	return retval;
}
