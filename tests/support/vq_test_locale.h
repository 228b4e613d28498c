/*
 * vq_test_locale.h
 *	  Locales compiled for tests: `localedef` builds them into a directory
 *	  of the test area, and a child process (or the test, when it restores
 *	  the variable) points LOCPATH there.  Header only, no server code, so
 *	  server and frontend test programs can both use it.
 */
#ifndef VQ_TEST_LOCALE_H
#define VQ_TEST_LOCALE_H

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <unistd.h>

/* One locale to compile: its source definition, character map and name. */
struct VqTestLocale
{
	const char *source;			/* e.g. "en_US" */
	const char *charmap;		/* e.g. "UTF-8" */
	const char *name;			/* e.g. "en_US.UTF-8" */
};

/*
 * The directory `tag` under the test area (VQ_TEST_TMPDIR, else /tmp) that
 * holds compiled locales; it persists so that later runs reuse them.
 */
inline std::string
vq_test_locale_dir(const char *tag = "locales")
{
	const char *base = getenv("VQ_TEST_TMPDIR");
	std::string dir = std::string(base != nullptr && *base ? base : "/tmp") + "/" + tag;
	std::error_code ec;

	std::filesystem::create_directories(dir, ec);
	return dir;
}

/*
 * Compiles one locale into `dir` unless it is already there; false when
 * localedef cannot build it.  The locale is built under a private name and
 * renamed into place, so tests running at the same time never see a
 * half-written one.
 */
inline bool
vq_test_compile_locale(const std::string &dir, const VqTestLocale &loc)
{
	std::string target = dir + "/" + loc.name;
	std::error_code ec;

	if (std::filesystem::exists(target + "/LC_CTYPE", ec))
		return true;

	std::string scratch = target + ".build" + std::to_string((long) getpid());
	std::string cmd = "localedef -i " + std::string(loc.source) + " -f " + loc.charmap + " " +
		scratch + " >/dev/null 2>&1";
	int			rc = system(cmd.c_str());

	/* localedef returns 1 for warnings while still writing the locale */
	bool		built = (rc == 0 || std::filesystem::exists(scratch + "/LC_CTYPE", ec));

	if (built)
	{
		std::filesystem::rename(scratch, target, ec);
		if (ec)
			std::filesystem::remove_all(scratch, ec);	/* another test won the race */
	}
	else
		std::filesystem::remove_all(scratch, ec);
	return std::filesystem::exists(target + "/LC_CTYPE", ec);
}

/*
 * Compiles each of `locales` into the directory `tag`; returns the
 * directory for LOCPATH, or "" when any of them cannot be built.
 */
inline std::string
vq_test_compile_locales(std::initializer_list<VqTestLocale> locales, const char *tag = "locales")
{
	std::string dir = vq_test_locale_dir(tag);

	for (const VqTestLocale &loc : locales)
		if (!vq_test_compile_locale(dir, loc))
			return "";
	return dir;
}

#endif							/* VQ_TEST_LOCALE_H */
