/*
 * crypt_test.cpp
 *	  The DES password hash: fixed vectors of the traditional and extended
 *	  forms, agreement with the system's crypt(3) on random keys and salts
 *	  when the system library is present, and the edge cases of settings.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <random>
#include <string>

#include "c.h"
#include "port/vq_crypt.h"

namespace
{

std::string
hash(const char *key, const char *setting)
{
	const char *r = vq_crypt(key, setting);

	return r ? r : "(none)";
}

TEST(Crypt, KnownVectors)
{
	/* Produced by the traditional crypt(3) of a Unix system. */
	const struct
	{
		const char *key;
		const char *setting;
		const char *expected;
	} cases[] = {
		{"test", "ab", "abgOeLfPimXQo"},
		{"", "..", "..X8NBuQ4l6uQ"},
		{"password", "zz", "zzXUHfURnGg8I"},
		{"longerthan8chars", "Q2", "Q2x4Fwf487ZE."},
		{"longerth", "Q2", "Q2x4Fwf487ZE."},	/* only 8 bytes count */
		{"test", "abgOeLfPimXQo", "abgOeLfPimXQo"},	/* a stored hash as setting */
		{"test", "_J9..CCCC", "_J9..CCCCZBIc.TMGpK."},
		{"a much longer key text here", "_.../abcd", "_.../abcddHKDlKwACz6"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(hash(c.key, c.setting), c.expected) << c.key << " / " << c.setting;
}

TEST(Crypt, SettingEdgeCases)
{
	/* A missing second salt character counts, and is shown, as ".". */
	EXPECT_EQ(hash("test", "a"), hash("test", "a."));
	EXPECT_EQ(hash("test", "a").substr(0, 2), "a.");
	EXPECT_EQ(hash("test", ""), hash("test", ".."));

	/* A character outside the alphabet reads as 0 but is copied. */
	std::string odd = hash("test", "a!");

	EXPECT_EQ(odd.substr(0, 2), "a!");
	EXPECT_EQ(odd.substr(2), hash("test", "a.").substr(2));

	/* The top bit of each key byte is lost in the shift. */
	EXPECT_EQ(hash("\xC1\xC2", "ab"), hash("AB", "ab"));

	/* Extended form: lengths, a short setting, and a count of 0. */
	EXPECT_EQ(hash("k", "_J9..CCCC").size(), 20u);
	EXPECT_EQ(hash("k", "_J9"), hash("k", "_J9......"));
	EXPECT_EQ(hash("k", "_....CCCC"), "(none)");
	EXPECT_EQ(hash("test", "ab").size(), 13u);

	/* Keys differing beyond 8 bytes differ in the extended form only. */
	EXPECT_NE(hash("12345678a", "_J9..CCCC"), hash("12345678b", "_J9..CCCC"));
	EXPECT_EQ(hash("12345678a", "ab"), hash("12345678b", "ab"));
}

/* The system's crypt(3), when its library is installed. */
using crypt_fn = char *(*) (const char *, const char *);

crypt_fn
system_crypt()
{
	void	   *lib = dlopen("libcrypt.so.1", RTLD_NOW | RTLD_LOCAL);

	return lib ? reinterpret_cast<crypt_fn>(dlsym(lib, "crypt")) : nullptr;
}

TEST(Crypt, AgreesWithSystemCrypt)
{
	crypt_fn	sys = system_crypt();

	if (sys == nullptr)
		GTEST_SKIP() << "no system crypt(3) to compare with";

	static const char alphabet[] =
		"./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
	std::mt19937 rng(4711);
	int			compared = 0;
	int			compared_extended = 0;

	for (int i = 0; i < 300; i++)
	{
		std::string key;
		size_t		len = rng() % 20;

		for (size_t j = 0; j < len; j++)
			key += static_cast<char>(1 + rng() % 255);

		std::string setting;

		if (i % 3 == 0)
		{
			/* Extended form with a small iteration count (1 to 64). */
			setting = "_";
			setting += alphabet[rng() % 64];
			setting += "...";
			for (int j = 0; j < 4; j++)
				setting += alphabet[rng() % 64];
			if (setting[1] == '.')
				setting[1] = '/';
		}
		else
		{
			setting += alphabet[rng() % 64];
			setting += alphabet[rng() % 64];
		}

		const char *theirs = sys(key.c_str(), setting.c_str());

		/* Some builds of the library leave the extended form out. */
		if (theirs == nullptr || theirs[0] == '*')
			continue;
		compared++;
		if (setting[0] == '_')
			compared_extended++;
		ASSERT_EQ(hash(key.c_str(), setting.c_str()), theirs)
			<< "setting " << setting << " key length " << key.size();
	}
	EXPECT_GE(compared, 200);			/* every traditional setting is comparable */
	RecordProperty("extended_compared", compared_extended);
}

}								/* namespace */
