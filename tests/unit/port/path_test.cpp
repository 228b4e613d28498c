/*
 * path_test.cpp
 *	  Canonical paths, joins, parent directories, path predicates, program
 *	  names and the installation directories derived from the executable.
 */
#include <gtest/gtest.h>

#include <string>

#include "c.h"
#include "port/path.h"

namespace
{

// Runs tables of path strings through the path routines and compares the resulting text, pointers
// or truth values. Routines that edit a path in place get a writable copy in a buffer of MAXVQPATH
// bytes, since the table entries are literals. The canonical helper also supplies the expected
// values for the installation directories, because the configured ones need not be in canonical
// form. The home directory test changes the process environment and restores it at its end.
std::string
canonical(const char *in)
{
	char		buf[MAXVQPATH];

	strcpy(buf, in);
	canonicalize_path(buf);
	return buf;
}

struct InOut
{
	const char *in;
	const char *out;
};

TEST(Path, CanonicalForms)
{
	// Trailing ".." components each cancel one name before them. In "a/b/../../.." two of the
	// three cancel b and a, and the third is left over, giving ".."; in "/a/b/../../.." the
	// leftover is dropped, because the root has no parent.
	const InOut cases[] = {
		{"/", "/"},
		{"//", "/"},
		{"///", "/"},
		{"", ""},
		{"/a//b/", "/a/b"},
		{"a//b///c", "a/b/c"},
		{"//srv//share/x", "/srv/share/x"},	/* no network paths here */
		{"/a/b/..", "/a"},
		{"a/..", "."},
		{"../..", "../.."},
		{"/../..", "/"},
		{"./..", ".."},
		{"../a/..", ".."},
		{"a/b/../..", "."},
		{"a/b/../../..", ".."},
		{"/a/b/../../..", "/"},
		{"/a/b/./../c/..", "/a"},
		{"a/../b", "a/../b"},				/* only trailing components resolve */
		{"/a/.", "/a"},
		{"/.", "/"},
		{".", "."},
		{"./", "."},
		{"x/./.", "x"},
		{"a\\b\\", "a\\b\\"},				/* a backslash is an ordinary byte */
		{"/a/b\\\"", "/a/b\\\""},
		{"/a/..b", "/a/..b"},
		{"/a/b.", "/a/b."},
	};

	for (const auto &c : cases)
		EXPECT_EQ(canonical(c.in), c.out) << "input \"" << c.in << "\"";
}

TEST(Path, CanonicalFormIsStable)
{
	// Each input needs some rewriting, so a second pass would expose a result that was only partly
	// reduced.
	const char *inputs[] = {"/a//b/../", "a/./b/.", "../../x/..", "//", "a/b/c/../../.."};

	for (const char *in : inputs)
	{
		std::string once = canonical(in);

		EXPECT_EQ(canonical(once.c_str()), once) << "input \"" << in << "\"";
	}
}

TEST(Path, Join)
{
	struct Case
	{
		const char *head;
		const char *tail;
		const char *out;
	};
	// Leading "./" pairs are dropped from the tail, and the separator is added only if something
	// remains: "/a" with "./" stays "/a". The head is not inspected for a trailing slash, so "/"
	// and "b" give "//b".
	const Case cases[] = {
		{"", "x", "x"},						/* no separator after an empty head */
		{"/a", "b", "/a/b"},
		{"/a", "././b", "/a/b"},
		{"/a", "./", "/a"},
		{"/a", "", "/a"},
		{"/a", "../b", "/a/../b"},			/* ".." is left to canonicalize_path */
		{"/", "b", "//b"},
		{"/a", ".\\b", "/a/.\\b"},
	};

	for (const auto &c : cases)
	{
		char		buf[MAXVQPATH];

		join_path_components(buf, c.head, c.tail);
		EXPECT_STREQ(buf, c.out) << "head \"" << c.head << "\" tail \"" << c.tail << "\"";

		/* The result buffer may be the head itself. */
		strcpy(buf, c.head);
		join_path_components(buf, buf, c.tail);
		EXPECT_STREQ(buf, c.out) << "in place: head \"" << c.head << "\" tail \"" << c.tail << "\"";
	}
}

TEST(Path, JoinIsBoundedToThePathBuffer)
{
	// The full join has 1000 + 1 + 100 = 1101 characters. It must be longer than MAXVQPATH - 1 for
	// the cut to be tested, so a larger path limit needs longer strings here.
	std::string head(1000, 'h');
	std::string tail(100, 't');
	// The 16 extra bytes are a guard zone; they keep their 'X' filler unless the join overruns the
	// limit.
	char		buf[MAXVQPATH + 16];

	memset(buf, 'X', sizeof buf);
	join_path_components(buf, head.c_str(), tail.c_str());
	ASSERT_EQ(strlen(buf), (size_t) MAXVQPATH - 1);
	EXPECT_EQ(std::string(buf), (head + "/" + tail).substr(0, MAXVQPATH - 1));
	EXPECT_EQ(buf[MAXVQPATH], 'X');		/* nothing written past the buffer */
}

TEST(Path, ParentDirectory)
{
	// Trailing slashes go first, then the last name, then the slashes before it: "/a//b//" becomes
	// "/a". The root is its own parent, and a single relative name leaves an empty string.
	const InOut cases[] = {
		{"/a/b", "/a"},
		{"/a", "/"},
		{"a", ""},
		{"/", "/"},
		{"", ""},
		{"a/b", "a"},
		{"/a//b//", "/a"},
		{"//a", "/"},
	};

	for (const auto &c : cases)
	{
		char		buf[MAXVQPATH];

		strcpy(buf, c.in);
		get_parent_directory(buf);
		EXPECT_STREQ(buf, c.out) << "input \"" << c.in << "\"";
	}
}

TEST(Path, Predicates)
{
	struct Case
	{
		const char *path;
		bool		parent_ref;
		bool		relative_below_cwd;
	};
	// Two dots count only as a whole component, so "..a" and "a.." are ordinary names. "a/../b" is
	// refused as below the current directory even though it would end up there, because any parent
	// reference is enough.
	const Case cases[] = {
		{"..", true, false},
		{"../x", true, false},
		{"a/../b", true, false},
		{"a/..", true, false},
		{"/..", true, false},
		{"...", false, true},
		{"a..", false, true},
		{"..a", false, true},
		{"a/..b", false, true},
		{".", false, true},
		{"a/b", false, true},
		{"E:abc", false, true},				/* an ordinary name here */
		{"/x", false, false},
		{"/x/y", false, false},
	};

	for (const auto &c : cases)
	{
		EXPECT_EQ(path_contains_parent_reference(c.path), c.parent_ref) << c.path;
		EXPECT_EQ(path_is_relative_and_below_cwd(c.path), c.relative_below_cwd) << c.path;
	}
}

TEST(Path, PrefixOfPath)
{
	struct Case
	{
		const char *path1;
		const char *path2;
		bool		expected;
	};
	// A match must end at a component boundary: "/a/b" is followed by "c" in "/a/bc" and by "/" in
	// "/a/b/c". A path counts as a prefix of itself.
	const Case cases[] = {
		{"/a/b", "/a/bc", false},
		{"/a/b", "/a/b/c", true},
		{"/a/b", "/a/b", true},
		{"/a/b", "/a", false},
		{"/A/b", "/a/b/c", false},			/* case matters */
		{"/a/b", "/a/b\\c", false},
	};

	for (const auto &c : cases)
		EXPECT_EQ(path_is_prefix_of_path(c.path1, c.path2), c.expected)
			<< c.path1 << " / " << c.path2;
}

TEST(Path, Separators)
{
	const char *p = "a/b/c";

	EXPECT_EQ(first_dir_separator(p), p + 1);
	EXPECT_EQ(last_dir_separator(p), p + 3);
	EXPECT_EQ(first_dir_separator("abc"), nullptr);
	EXPECT_EQ(last_dir_separator("a\\b"), nullptr);

	const char *s = "//srv";

	// Of two adjacent separators the later one is returned, here at index 1.
	EXPECT_EQ(last_dir_separator(s), s + 1);
	EXPECT_FALSE(has_drive_prefix("C:/x"));

	const char *list = "/a:/b;c";

	EXPECT_EQ(first_path_var_separator(list), list + 2);
	EXPECT_EQ(first_path_var_separator("/a;/b"), nullptr);
}

TEST(Path, ProgramName)
{
	const InOut cases[] = {
		{"/x/y/vortaq", "vortaq"},
		{"vortaq", "vortaq"},
		{"./bin/VORTAQ.EXE", "VORTAQ.EXE"},	/* no suffix is stripped here */
		{".exe", ".exe"},
		{"dir/", ""},
	};

	for (const auto &c : cases)
	{
		/* The result is a process-lifetime copy; the test gives it back. */
		char	   *name = const_cast<char *>(get_progname(c.in));

		EXPECT_STREQ(name, c.out) << c.in;
		// This relies on get_progname returning malloc'd memory even for a name without a
		// directory; freeing a pointer into the literal would be an error.
		free(name);
	}
}

TEST(Path, HomePath)
{
	const char *saved = getenv("HOME");
	// Copied, because the setenv calls below may invalidate the pointer that getenv returned.
	std::string saved_value = saved ? saved : "";
	char		buf[MAXVQPATH];

	setenv("HOME", "/home/u", 1);
	ASSERT_TRUE(get_home_path(buf));
	EXPECT_STREQ(buf, "/home/u/.vortaq");

	// An empty HOME has to fail like a missing one, instead of yielding "/.vortaq".
	setenv("HOME", "", 1);
	EXPECT_FALSE(get_home_path(buf));

	unsetenv("HOME");
	EXPECT_FALSE(get_home_path(buf));

	// If HOME was not set at the start, the unsetenv above has already restored that state.
	if (saved)
		setenv("HOME", saved_value.c_str(), 1);
}

TEST(Path, RelativeInstallationDirectory)
{
	struct Case
	{
		const char *target;
		const char *bin;
		const char *exec;
		const char *expected;
	};
	// In the first row target and bin share "/usr/local/", leaving "share/vortaq" and "bin". The
	// executable's directory "/opt/x/bin" ends in "bin"; removing that and adding the target's
	// rest gives "/opt/x/share/vortaq". For "/etc/vortaq" and "/usr/bin" only "/" is shared, so
	// the directory must end in "usr/bin", which "/home/u/inst/bin" does not.
	const Case cases[] = {
		/* moved installation: the layout below the common prefix is kept */
		{"/usr/local/share/vortaq", "/usr/local/bin", "/opt/x/bin/vortaq", "/opt/x/share/vortaq"},
		{"/usr/local/share/locale", "/usr/local/bin", "/opt/x/bin/vortaq", "/opt/x/share/locale"},
		{"/usr/lib/vortaq", "/usr/bin", "/home/u/inst/bin/vortaq", "/home/u/inst/lib/vortaq"},
		{"/usr/local/share/vortaq", "/usr/local/bin", "/opt/x/bin//vortaq", "/opt/x/share/vortaq"},
		{"/usr/local/share/vortaq", "/usr/local/bin", "/bin/vortaq", "/share/vortaq"},
		{"/usr/share/vortaq/", "/usr/bin", "/usr/bin/vortaq", "/usr/share/vortaq"},
		{"/etc/vortaq", "/usr/bin", "/x/usr/bin/vortaq", "/x/etc/vortaq"},
		/* the tail must match whole components, byte for byte */
		{"/usr/local/share/vortaq", "/usr/local/bin", "/opt/x/sbin/vortaq", "/usr/local/share/vortaq"},
		{"/usr/local/share/vortaq", "/usr/local/bin", "/opt/x/BIN/vortaq", "/usr/local/share/vortaq"},
		{"/etc/vortaq", "/usr/bin", "/home/u/inst/bin/vortaq", "/etc/vortaq"},
		/* not in an installed layout: the configured directory */
		{"/usr/local/share/vortaq", "/usr/local/bin", "/work/build/vortaq", "/usr/local/share/vortaq"},
		{"share", "bin", "/x/bin/vortaq", "share"},
	};

	for (const auto &c : cases)
	{
		char		buf[MAXVQPATH];

		make_relative_path(buf, c.target, c.bin, c.exec);
		EXPECT_STREQ(buf, c.expected) << c.target << " from " << c.exec;
	}
}

TEST(Path, DirectoryOperationsUseTheirConfiguredDirectory)
{
	struct Case
	{
		// All the directory routines share this shape: the executable's path, then the buffer for
		// the result.
		void		(*get) (const char *, char *);
		const char *configured;
	};
	const Case cases[] = {
		{get_share_path, VQ_SHAREDIR},
		{get_etc_path, VQ_SYSCONFDIR},
		{get_include_path, VQ_INCLUDEDIR},
		{get_pkginclude_path, VQ_PKGINCLUDEDIR},
		{get_includeserver_path, VQ_INCLUDEDIR_SERVER},
		{get_lib_path, VQ_LIBDIR},
		{get_pkglib_path, VQ_PKGLIBDIR},
		{get_locale_path, VQ_LOCALEDIR},
		{get_doc_path, VQ_DOCDIR},
		{get_html_path, VQ_HTMLDIR},
		{get_man_path, VQ_MANDIR},
	};

	for (const auto &c : cases)
	{
		char		buf[MAXVQPATH];

		/* An executable outside any "bin" directory gets the directory as configured. */
		c.get("/nowhere/vortaq", buf);
		EXPECT_EQ(std::string(buf), canonical(c.configured));

		/* Beside the configured executables, too. */
		std::string exec = std::string(VQ_BINDIR) + "/vortaq";

		// Here the executable's directory equals the configured one, so relocation must reproduce
		// the configured path.
		c.get(exec.c_str(), buf);
		EXPECT_EQ(std::string(buf), canonical(c.configured));
	}
}

}								/* namespace */
