/*
 * strings_test.cpp
 *	  Case folding and comparison (in the C locale and in a single-byte
 *	  locale where bytes above 127 are letters), bounded copies and quoting.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "c.h"
#include "port/vq_strings.h"
#include "vq_test_locale.h"

namespace
{

int
sign(int v)
{
	return (v > 0) - (v < 0);
}

TEST(Strings, CaseInsensitiveComparison)
{
	struct Case
	{
		const char *a;
		const char *b;
		int			expected_sign;
	};
	const Case cases[] = {
		{"ABC", "abd", -1},
		{"a", "A", 0},
		{"Hello", "hELLO", 0},
		{"", "", 0},
		{"abc", "ab", 1},					/* the longer text is greater */
		{"ab", "abc", -1},
		{"[", "a", -1},						/* '[' (91) is no letter: 91 < 97 */
		{"_", "A", -1},						/* '_' (95) against folded 'a' (97) */
		{"\xC4", "\xE4", -1},				/* no letters in the C locale */
		{"\xE4", "a", 1},					/* unsigned bytes */
	};

	for (const auto &c : cases)
	{
		EXPECT_EQ(sign(vq_strcasecmp(c.a, c.b)), c.expected_sign) << c.a << " / " << c.b;
		EXPECT_EQ(sign(vq_strcasecmp(c.b, c.a)), -c.expected_sign) << c.b << " / " << c.a;
	}

	/* The result is the difference of the folded bytes. */
	EXPECT_EQ(vq_strcasecmp("ABC", "abd"), 'c' - 'd');
	EXPECT_EQ(vq_strcasecmp("_", "A"), '_' - 'a');
}

TEST(Strings, BoundedCaseInsensitiveComparison)
{
	EXPECT_EQ(vq_strncasecmp("ABCx", "abcy", 3), 0);
	EXPECT_LT(vq_strncasecmp("ABCx", "abcy", 4), 0);
	EXPECT_EQ(vq_strncasecmp("x", "y", 0), 0);
	EXPECT_EQ(vq_strncasecmp("ab", "AB", 10), 0);	/* stops at the common end */
	EXPECT_GT(vq_strncasecmp("ab", "A", 10), 0);
}

TEST(Strings, FoldingInTheCLocale)
{
	for (int ch = 0; ch < 256; ch++)
	{
		unsigned char c = (unsigned char) ch;
		unsigned char lower = (ch >= 'A' && ch <= 'Z') ? c + 32 : c;
		unsigned char upper = (ch >= 'a' && ch <= 'z') ? c - 32 : c;

		EXPECT_EQ(vq_ascii_tolower(c), lower) << ch;
		EXPECT_EQ(vq_ascii_toupper(c), upper) << ch;
		/* In the C locale no byte above 127 is a letter. */
		EXPECT_EQ(vq_tolower(c), lower) << ch;
		EXPECT_EQ(vq_toupper(c), upper) << ch;
	}
}

/*
 * In a single-byte Latin-1 locale the bytes above 127 include letters, and
 * then the locale's mapping folds them (0xC4 'Ä' and 0xE4 'ä'), while the
 * ascii forms still leave them alone.  The locale is compiled into a
 * private directory; the check runs in a child so that the test program's
 * own locale stays "C".
 */
TEST(Strings, FoldingInASingleByteLocale)
{
	std::string dir = vq_test_compile_locales({{"de_DE", "ISO-8859-1", "de_DE.ISO-8859-1"}});
	bool		built = !dir.empty();

	if (built)
	{
		pid_t		pid = fork();

		ASSERT_GE(pid, 0);
		if (pid == 0)
		{
			setenv("LOCPATH", dir.c_str(), 1);
			if (setlocale(LC_CTYPE, "de_DE.ISO-8859-1") == nullptr)
				_exit(2);

			bool		ok = vq_tolower(0xC4) == 0xE4 &&
				vq_toupper(0xE4) == 0xC4 &&
				vq_tolower(0xE4) == 0xE4 &&		/* already lower case */
				vq_ascii_tolower(0xC4) == 0xC4 &&
				vq_strcasecmp("\xC4RGER", "\xE4rger") == 0 &&
				vq_strcasecmp("\xD7", "\xF7") != 0;		/* multiplication and division signs */

			_exit(ok ? 0 : 1);
		}

		int			status;

		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		ASSERT_TRUE(WIFEXITED(status));
		EXPECT_EQ(WEXITSTATUS(status), 0);
	}

	if (!built)
		GTEST_SKIP() << "localedef cannot build a Latin-1 locale here";
}

TEST(Strings, EndsWith)
{
	EXPECT_TRUE(vq_str_endswith("vortaq.conf", ".conf"));
	EXPECT_TRUE(vq_str_endswith("abc", "abc"));
	EXPECT_TRUE(vq_str_endswith("abc", ""));
	EXPECT_FALSE(vq_str_endswith("bc", "abc"));
	EXPECT_FALSE(vq_str_endswith("abc", "Bc"));
}

TEST(Strings, BoundedCopy)
{
	struct Case
	{
		const char *src;
		size_t		size;
		const char *stored;
	};
	const Case cases[] = {
		{"hello", 1, ""},					/* only the terminator */
		{"hello", 5, "hell"},
		{"hello", 6, "hello"},
		{"hello", 100, "hello"},
		{"", 4, ""},
	};

	for (const auto &c : cases)
	{
		char		buf[16];

		memset(buf, 'X', sizeof buf);
		EXPECT_EQ(strlcpy(buf, c.src, c.size), strlen(c.src));
		EXPECT_STREQ(buf, c.stored);
		if (c.size < sizeof buf)
		{
			EXPECT_EQ(buf[c.size], 'X') << "wrote past the size";
		}
	}

	/* Size 0 writes nothing and still reports the source length. */
	char		untouched = 'X';

	EXPECT_EQ(strlcpy(&untouched, "abc", 0), 3u);
	EXPECT_EQ(untouched, 'X');
}

TEST(Strings, BoundedAppend)
{
	struct Case
	{
		const char *dst;
		const char *src;
		size_t		size;
		size_t		result;
		const char *stored;
	};
	const Case cases[] = {
		{"ab", "cd", 10, 4, "abcd"},
		{"ab", "cd", 4, 4, "abc"},
		{"ab", "cd", 3, 4, "ab"},
		{"abc", "de", 2, 4, "abc"},			/* no terminator within size: left alone */
		{"", "xyz", 2, 3, "x"},
	};

	for (const auto &c : cases)
	{
		char		buf[16];

		strcpy(buf, c.dst);
		EXPECT_EQ(strlcat(buf, c.src, c.size), c.result) << c.dst << " + " << c.src;
		EXPECT_STREQ(buf, c.stored) << c.dst << " + " << c.src;
	}
}

TEST(Strings, EscapeSingleQuotes)
{
	const struct
	{
		const char *in;
		const char *out;
	} cases[] = {
		{"it's a\\b", "it''s a\\\\b"},
		{"''", "''''"},
		{"plain", "plain"},
		{"", ""},
	};

	for (const auto &c : cases)
	{
		char	   *r = escape_single_quotes_ascii(c.in);

		ASSERT_NE(r, nullptr);
		EXPECT_STREQ(r, c.out);
		free(r);
	}
}

}								/* namespace */
