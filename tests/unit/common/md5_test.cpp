/*
 * md5_test.cpp
 *	  The MD5 digest against the test messages of RFC 1321 (the empty one
 *	  included, and lengths on both sides of the one- and two-block tails),
 *	  its binary form, and the password form "md5" + hex(password + salt).
 */
#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include "c.h"
#include "common/md5.h"

namespace
{
struct Vector
{
	std::string message;
	const char *hex;
};

const Vector kVectors[] = {
	{"", "d41d8cd98f00b204e9800998ecf8427e"},
	{"a", "0cc175b9c0f1b6a831c399e269772661"},
	{"abc", "900150983cd24fb0d6963f7d28e17f72"},
	{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
	{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
	{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
	{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
	 "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, DigestsOfTheReferenceMessages)
{
	for (const auto &v : kVectors)
	{
		char		hex[33];
		unsigned char bin[16];

		ASSERT_TRUE(vq_md5_hash(v.message.data(), v.message.size(), hex));
		EXPECT_STREQ(hex, v.hex) << v.message;
		ASSERT_TRUE(vq_md5_binary(v.message.data(), v.message.size(), bin));
		/* The binary form is the hex form's bytes. */
		for (int i = 0; i < 16; i++)
		{
			unsigned int byte;

			sscanf(v.hex + 2 * i, "%2x", &byte);
			EXPECT_EQ(bin[i], byte) << v.message << " byte " << i;
		}
	}
}

TEST(Md5, PasswordForm)
{
	char		stored[VQ_MD5_PASSWD_LEN + 1];
	char		expected[33];

	/* The stored form: md5 of the password followed by the user name. */
	ASSERT_TRUE(vq_md5_encrypt("secret", "alice", 5, stored));
	ASSERT_TRUE(vq_md5_hash("secretalice", 11, expected));
	EXPECT_EQ(strlen(stored), static_cast<size_t>(VQ_MD5_PASSWD_LEN));
	EXPECT_EQ(std::string(stored), "md5" + std::string(expected));

	/* A salt may hold zero bytes: its length decides, not a terminator. */
	char		reply[VQ_MD5_PASSWD_LEN + 1];
	const char	salt[4] = {'\x01', '\0', '\x03', '\0'};
	std::string input = std::string(stored + 3) + std::string(salt, 4);

	ASSERT_TRUE(vq_md5_encrypt(stored + 3, salt, 4, reply));
	ASSERT_TRUE(vq_md5_hash(input.data(), input.size(), expected));
	EXPECT_EQ(std::string(reply), "md5" + std::string(expected));
}
}
