/*
 * auth_password_test.cpp
 *	  The password check of the password and md5 methods against the roles
 *	  of a cluster copy: both stored forms serve both methods, the salt of
 *	  the stored form is the role name, and a wrong reply, a missing role,
 *	  a missing or empty password and an expired role all fail alike.
 */
#include "vq_test.h"
#include "vq_test_catalog.h"
#include "vq_test_cluster.h"

#include "common/md5.h"
#include "libwq/auth.h"
#include "libwq/hba.h"
#include "libwq/libwq-be.h"
#include "utils/timestamp.h"

#include <cstring>
#include <string>

namespace
{

constexpr Oid kClear = 17001;
constexpr Oid kHashed = 17002;
constexpr Oid kExpired = 17003;
constexpr Oid kFuture = 17004;
constexpr Oid kNoPassword = 17005;
constexpr Oid kEmpty = 17006;
constexpr Oid kLooksHashed = 17007;

/* "md5" and the hex digest of text. */
std::string
md5_form(const std::string &password, const std::string &salt)
{
	char		out[36];

	EXPECT_TRUE(vq_md5_encrypt(password.c_str(), salt.data(), salt.size(), out));
	return out;
}

/* What a client answers to the md5 request: md5(md5(password ‖ user) ‖ salt). */
std::string
md5_reply(const std::string &password, const std::string &user, const std::string &salt)
{
	return md5_form(md5_form(password, user).substr(3), salt);
}

class PasswordCheck : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		if (HasFatalFailure())
			return;

		static const std::string hashed = md5_form("s3cret", "hashed");
		static const std::string looks_hashed = "md5" + std::string(32, 'z');
		static const int64 past = GetCurrentTimestamp() - int64{3600} * 1000000;
		static const int64 future = GetCurrentTimestamp() + int64{3600} * 1000000;

		begin();
		vq_test_catalog_add_role({.oid = kClear, .name = "clear", .password = "s3cret"});
		vq_test_catalog_add_role({.oid = kHashed, .name = "hashed", .password = hashed.c_str()});
		vq_test_catalog_add_role({.oid = kExpired, .name = "expired", .password = "s3cret", .validuntil = &past});
		vq_test_catalog_add_role({.oid = kFuture, .name = "future", .password = "s3cret", .validuntil = &future});
		vq_test_catalog_add_role({.oid = kNoPassword, .name = "nopassword"});
		vq_test_catalog_add_role({.oid = kEmpty, .name = "empty", .password = ""});
		vq_test_catalog_add_role({.oid = kLooksHashed, .name = "looks", .password = looks_hashed.c_str()});
		commit();
	}

	int verify(AuthMethod method, const char *user, const std::string &reply)
	{
		HbaEntry	line{};
		Port		port{};

		line.auth_method = method;
		port.matched_access_line = &line;
		port.requested_user = const_cast<char *>(user);
		memcpy(port.password_salt, kSalt, 4);
		return md5_crypt_verify(&port, user, reply.c_str());
	}

	static constexpr char kSalt[5] = "\x01\xfe\x7f\x00";
};

TEST_F(PasswordCheck, BothStoredFormsServeBothMethods)
{
	const std::string salt(PasswordCheck::kSalt, 4);
	const struct
	{
		AuthMethod	method;
		const char *user;
		std::string reply;
		int			status;
	}			cases[] = {
		{AUTH_METHOD_MD5, "clear", md5_reply("s3cret", "clear", salt), 0},
		{AUTH_METHOD_MD5, "hashed", md5_reply("s3cret", "hashed", salt), 0},
		{AUTH_METHOD_PASSWORD, "clear", "s3cret", 0},
		{AUTH_METHOD_PASSWORD, "hashed", "s3cret", 0},
		/* The stored form's salt is the role name, never the connection's. */
		{AUTH_METHOD_MD5, "hashed", md5_form(md5_form("s3cret", salt).substr(3), salt), -1},
		{AUTH_METHOD_MD5, "clear", md5_reply("s3cret", "clear", "abcd"), -1},
		{AUTH_METHOD_MD5, "clear", md5_reply("wrong", "clear", salt), -1},
		{AUTH_METHOD_PASSWORD, "clear", "S3cret", -1},
		{AUTH_METHOD_PASSWORD, "hashed", md5_form("s3cret", "hashed"), -1},
		{AUTH_METHOD_PASSWORD, "missing", "s3cret", -1},
		{AUTH_METHOD_MD5, "missing", md5_reply("s3cret", "missing", salt), -1},
		{AUTH_METHOD_PASSWORD, "nopassword", "", -1},
		{AUTH_METHOD_PASSWORD, "empty", "", -1},
		{AUTH_METHOD_MD5, "empty", md5_reply("", "empty", salt), -1},
		{AUTH_METHOD_PASSWORD, "expired", "s3cret", -1},
		{AUTH_METHOD_MD5, "expired", md5_reply("s3cret", "expired", salt), -1},
		{AUTH_METHOD_PASSWORD, "future", "s3cret", 0},
		/* 35 characters starting with "md5" are taken as the MD5 form. */
		{AUTH_METHOD_PASSWORD, "looks", "md5" + std::string(32, 'z'), -1},
	};

	for (const auto &c : cases)
		EXPECT_EQ(verify(c.method, c.user, c.reply), c.status)
			<< c.user << " " << (c.method == AUTH_METHOD_MD5 ? "md5 " : "password ") << c.reply;
}

TEST(Md5Digests, StoredFormIsHexOfPasswordAndName)
{
	EXPECT_TRUE(isMD5("md5" "0123456789abcdef0123456789abcdef"));
	EXPECT_FALSE(isMD5("md5" "0123456789abcdef0123456789abcde"));
	EXPECT_FALSE(isMD5("MD5" "0123456789abcdef0123456789abcdef"));

	char		hex[33];

	ASSERT_TRUE(vq_md5_hash("", 0, hex));
	EXPECT_STREQ(hex, "d41d8cd98f00b204e9800998ecf8427e");
	ASSERT_TRUE(vq_md5_hash("s3cretclear", 11, hex));
	EXPECT_EQ(md5_form("s3cret", "clear"), "md5" + std::string(hex));
}

}							/* namespace */
