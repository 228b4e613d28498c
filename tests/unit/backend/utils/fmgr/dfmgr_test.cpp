/*
 * Plug-in loading: the magic-block check, initialisation once per file,
 * the search along dynamic_library_path and "$libdir", restricted names and
 * rendezvous slots.  The fixture libraries are built by the test suite.
 */
#include "fmgr_test_support.h"
#include "vq_test_child.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "port/vq_strings.h"
#include "miscadmin.h"
#include "utils/guc.h"
#include "utils/superuser.h"

namespace
{
class DfmgrTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		saved_path_ = Dynamic_library_path;
		strlcpy(saved_pkglib_, pkglib_path, sizeof(saved_pkglib_));
		strlcpy(pkglib_path, VQ_TEST_PLUGIN_DIR, sizeof(pkglib_path));
	}
	void TearDown() override
	{
		Dynamic_library_path = saved_path_;
		strlcpy(pkglib_path, saved_pkglib_, sizeof(pkglib_path));
		ContextTest::TearDown();
	}

	char	   *saved_path_ = nullptr;
	char		saved_pkglib_[MAXVQPATH];
};

uintptr_t
slot_value(const char *name)
{
	return reinterpret_cast<uintptr_t>(*find_rendezvous_variable(name));
}

void
set_path(const char *path)
{
	Dynamic_library_path = const_cast<char *>(path);
}
}

TEST_F(DfmgrTest, MagicBlockChecks)
{
	std::string nomagic = fixture_path("no_magic.so");
	CaughtError e = catch_error([&] { load_file(nomagic.c_str(), false); });

	EXPECT_EQ(e.message, "incompatible library \"" + nomagic + "\": missing magic block");
	EXPECT_EQ(e.hint, "Extension libraries are required to use the VQ_MODULE_MAGIC macro.");

	std::string badmagic = fixture_path("bad_magic.so");

	e = catch_error([&] { load_file(badmagic.c_str(), false); });
	EXPECT_EQ(e.message, "incompatible library \"" + badmagic + "\": magic block mismatch");
	EXPECT_EQ(e.detail, "Server has NAMEDATALEN = 64, library has 128.\n"
			  "Server has FLOAT8PASSBYVAL = false, library has true.");

	std::string badversion = fixture_path("bad_version.so");

	e = catch_error([&] { load_file(badversion.c_str(), false); });
	EXPECT_EQ(e.message, "incompatible library \"" + badversion + "\": version mismatch");
	EXPECT_EQ(e.detail, "Server is version 9.3, library is version 9.4.");

	/* Nothing was entered: the same failure again, not a silent success. */
	e = catch_error([&] { load_file(nomagic.c_str(), false); });
	EXPECT_EQ(e.message, "incompatible library \"" + nomagic + "\": missing magic block");
}

TEST_F(DfmgrTest, InitialisedOncePerFileWhateverTheSpelling)
{
	std::string lib = fixture_path("good_magic.so");
	std::string other = std::string(VQ_TEST_PLUGIN_DIR) + "/./good_magic.so";

	load_file(lib.c_str(), false);
	uintptr_t	after_first = slot_value("good_magic_init_calls");

	EXPECT_EQ(after_first, 1u);		/* whichever test of this process loaded it first */
	load_file(lib.c_str(), false);
	load_file(other.c_str(), false);	/* another spelling of the same file */
	EXPECT_EQ(slot_value("good_magic_init_calls"), 1u);

	void	   *h1;
	void	   *h2;

	EXPECT_NE(load_external_function(lib.c_str(), "plug_add", true, &h1), nullptr);
	EXPECT_NE(load_external_function(other.c_str(), "plug_add", true, &h2), nullptr);
	EXPECT_EQ(h1, h2);
	EXPECT_EQ(load_external_function(lib.c_str(), "nothing_here", false, nullptr), nullptr);
}

TEST_F(DfmgrTest, FailedInitialiserIsNotRunTwice)
{
	/* A library stays loaded, and its failure remembered, for the life of the process. */
	if (!vq_test_in_fresh_process())
		return;

	std::string lib = fixture_path("init_fails.so");
	CaughtError e = catch_error([&] { load_file(lib.c_str(), false); });

	EXPECT_EQ(e.message, "init_fails refuses to start");
	EXPECT_EQ(slot_value("init_fails_calls"), 1u);

	e = catch_error([&] { load_file(lib.c_str(), false); });
	EXPECT_EQ(e.message, "library \"" + lib + "\" failed to initialize earlier in this session");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
	EXPECT_EQ(slot_value("init_fails_calls"), 1u);
}

TEST_F(DfmgrTest, LibdirMacroAndSuffixRetry)
{
	void	   *h1;
	void	   *h2;

	/* "$libdir/" names the package library directory; ".so" is tried next. */
	EXPECT_NE(load_external_function("$libdir/good_magic", "plug_add", true, &h1), nullptr);
	EXPECT_NE(load_external_function(fixture_path("good_magic.so").c_str(), "plug_add", true,
									 &h2), nullptr);
	EXPECT_EQ(h1, h2);

	CaughtError e = catch_error([] { load_file("$libdirx/good_magic", false); });

	EXPECT_EQ(e.message, "invalid macro name in dynamic library path: $libdirx/good_magic");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_NAME);
}

TEST_F(DfmgrTest, SearchAlongDynamicLibraryPath)
{
	std::string path = std::string("/nonexistent:") + VQ_TEST_PLUGIN_DIR;
	void	   *handle;

	set_path(path.c_str());
	EXPECT_NE(load_external_function("good_magic", "plug_add", true, &handle), nullptr);
	set_path("$libdir");
	EXPECT_NE(load_external_function("good_magic.so", "plug_add", true, &handle), nullptr);

	struct
	{
		const char *path;
		const char *message;
	}			errors[] = {
		{":/lib", "zero-length component in parameter \"dynamic_library_path\""},
		{"/lib::/usr/lib", "zero-length component in parameter \"dynamic_library_path\""},
		{"relative/dir", "component in parameter \"dynamic_library_path\" is not an absolute path"},
		{"$libdirplus", "invalid macro name in dynamic library path: $libdirplus"},
	};

	for (const auto &c : errors)
	{
		set_path(c.path);
		CaughtError err = catch_error([] { load_file("not_there", false); });

		EXPECT_EQ(err.message, c.message) << c.path;
		EXPECT_EQ(err.sqlerrcode, ERRCODE_INVALID_NAME);
	}

	/* An empty path: the bare name is used as it stands and the status read fails. */
	set_path("");
	CaughtError err = catch_error([] { load_file("not_there", false); });

	EXPECT_EQ(err.message, "could not access file \"not_there\": No such file or directory");
}

TEST_F(DfmgrTest, RestrictedNames)
{
	/* Allowed: directly below "$libdir/plugins/" (the file need not exist for the check). */
	CaughtError e = catch_error([] { load_file("$libdir/plugins/absent", true); });

	EXPECT_EQ(e.message.find("access to library"), std::string::npos) << e.message;

	for (const char *name : {"$libdir/plugins/sub/absent", "$libdir/absent", "/tmp/absent"})
	{
		e = catch_error([&] { load_file(name, true); });
		EXPECT_EQ(e.message, std::string("access to library \"") + name + "\" is not allowed");
		EXPECT_EQ(e.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
	}
}

TEST_F(DfmgrTest, RendezvousSlots)
{
	void	  **slot = find_rendezvous_variable("PLvqSQL_plugin");

	EXPECT_EQ(*slot, nullptr);
	*slot = slot;
	EXPECT_EQ(find_rendezvous_variable("PLvqSQL_plugin"), slot);

	/* Names are told apart by their first 63 bytes. */
	std::string a(70, 'a');
	std::string b = std::string(63, 'a') + "bbbbbbb";

	EXPECT_EQ(find_rendezvous_variable(a.c_str()), find_rendezvous_variable(b.c_str()));
	EXPECT_NE(find_rendezvous_variable("x"), find_rendezvous_variable("y"));
	/* The slot stays for the life of the process: leave it empty again. */
	*slot = nullptr;
}
