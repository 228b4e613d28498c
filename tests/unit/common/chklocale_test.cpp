/*
 * chklocale_test.cpp
 *	  The encoding of a locale: from its code set, without switching the
 *	  process's locale.  Locales other than C and C.utf8 are compiled into a
 *	  scratch directory with localedef when it is available.
 */
#include "vq_test.h"
#include "vq_test_locale.h"

#include "mb/vq_wchar.h"

#include <clocale>
#include <cstdlib>

#ifdef VQ_SANITIZE
#include <sanitizer/lsan_interface.h>
#endif

namespace
{

std::string
current_ctype()
{
	return setlocale(LC_CTYPE, nullptr);
}

}							/* namespace */

TEST(LocaleEncoding, BuiltInLocales)
{
	std::string before = current_ctype();

	EXPECT_EQ(vq_get_encoding_from_locale("C", true), VQ_SQL_ASCII);
	EXPECT_EQ(vq_get_encoding_from_locale("posix", true), VQ_SQL_ASCII);
	EXPECT_EQ(vq_get_encoding_from_locale("C.UTF-8", true), VQ_UTF8);
	EXPECT_EQ(vq_get_encoding_from_locale("C.utf8", false), VQ_UTF8);
	/* A locale the system refuses gives -1 without a warning. */
	CaughtError err = catch_error([] { EXPECT_EQ(vq_get_encoding_from_locale("xx_NOWHERE.1252", true), -1); });

	EXPECT_FALSE(err.raised);

	/* The current locale (null), here the C locale of the test program. */
	EXPECT_EQ(vq_get_encoding_from_locale(nullptr, true), VQ_SQL_ASCII);
	EXPECT_EQ(current_ctype(), before);
}

TEST(LocaleEncoding, CompiledLocales)
{
	std::string dir = vq_test_compile_locales({{"en_US", "ISO-8859-15", "en_US.iso885915"},
											   {"ru_RU", "KOI8-R", "ru_RU.koi8r"},
											   {"th_TH", "TIS-620", "th_TH.tis620"}});

	if (dir.empty())
		GTEST_SKIP() << "localedef cannot compile locales here";

#ifdef VQ_SANITIZE
	/* The C library's newlocale leaks its copy of LOCPATH on every call. */
	__lsan::ScopedDisabler no_leak_check;
#endif
	setenv("LOCPATH", dir.c_str(), 1);

	std::string before = current_ctype();

	EXPECT_EQ(vq_get_encoding_from_locale("en_US.iso885915", true), VQ_LATIN9);
	EXPECT_EQ(vq_get_encoding_from_locale("ru_RU.koi8r", true), VQ_KOI8R);

	/* A code set the table does not know: -1, with the warning when asked. */
	EXPECT_EQ(vq_get_encoding_from_locale("th_TH.tis620", false), -1);

	CaughtError none = catch_error([] { (void) vq_get_encoding_from_locale("th_TH.tis620", true); });

	EXPECT_FALSE(none.raised);	/* a warning, not an error */
	EXPECT_EQ(current_ctype(), before);

	/* The environment's locale ("") follows LC_ALL. */
	setenv("LC_ALL", "ru_RU.koi8r", 1);
	EXPECT_EQ(vq_get_encoding_from_locale("", false), VQ_KOI8R);
	unsetenv("LC_ALL");
	unsetenv("LOCPATH");
}
