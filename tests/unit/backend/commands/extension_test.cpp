/*
 * extension_test.cpp
 *	  The file side of extensions without a server: the shortest update
 *	  path and its tie-break over several graphs in both orders of
 *	  discovery, which script names make the version graph, the control
 *	  files (a share directory of the test's own), the script paths and
 *	  the name rules.
 */
#include "vq_test.h"
#include "vq_test_dirs.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/extension.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "port/vq_strings.h"
#include "utils/errcodes.h"

namespace
{

// Tests how extension versions, control files and script paths are worked out, using graphs built
// in memory and small files in a scratch directory. Graph tests make nodes with version_node_for,
// link them by hand and turn the path found into text. The file tests use a derived fixture that
// points my_exec_path into the scratch directory, so the loading functions look there for control
// files and scripts. That path is a global, so the fixture saves it first and puts it back
// afterwards.
class ExtensionFiles : public ContextTest
{
};

struct Edge
{
	const char *from;
	const char *to;
};

/* The path as "v1 v2 ...", "" when there is none. */
std::string
path_text(List *path)
{
	std::string text;
	ListElement *cell;

	// The starting version is not part of a path: going from 1.0 to 2.0 through 1.1 reads "1.1
	// 2.0". An empty list runs the loop zero times and gives "".
	foreach(cell, path)
	{
		if (!text.empty())
			text += " ";
		text += static_cast<const char *>(lfirst(cell));
	}
	return text;
}

// Builds a new graph from the edges and searches it once. version_node_for returns the node of
// that name or adds one, so edges that share a version meet in the same node. With reversed set,
// nodes and neighbours are added in the opposite order, which must not change the answer.
std::string
shortest(const std::vector<Edge> &edges, bool reversed, const char *from, const char *to)
{
	List	   *versions = NIL;

	for (size_t i = 0; i < edges.size(); i++)
	{
		// With four edges, the reversed run takes index 3 first and index 0 last.
		const Edge &e = edges[reversed ? edges.size() - 1 - i : i];
		ExtensionVersionNode *a = version_node_for(e.from, &versions);
		ExtensionVersionNode *b = version_node_for(e.to, &versions);

		a->next_versions = lappend(a->next_versions, b);
	}
	return path_text(shortest_update_path(versions, version_node_for(from, &versions),
										  version_node_for(to, &versions), false));
}

TEST_F(ExtensionFiles, ShortestPathAndItsTieBreak)
{
	struct Case
	{
		const char *what;
		std::vector<Edge> edges;
		const char *from;
		const char *to;
		const char *path;
	};
	// Ties are settled from the target backwards. From 1 to 4 both 2a 3b 4 and 2b 3a 4 have three
	// steps; the versions next to the target are compared first, 3a sorts before 3b, and so the
	// path through 2b wins although 2a is the lower name. A version that appears in no edge
	// becomes a node without links, and the result is an empty path.
	const Case	cases[] = {
		{"two paths of two steps: the lower version first", {{"1.0", "1.1"}, {"1.1", "2.0"}, {"1.0", "1.2"},
		 {"1.2", "2.0"}}, "1.0", "2.0", "1.1 2.0"},
		{"fewer steps win over names", {{"1.0", "1.1"}, {"1.1", "1.2"}, {"1.2", "2.0"}, {"1.0", "2.0"}}, "1.0",
		 "2.0", "2.0"},
		{"names counted back from the target", {{"1", "2a"}, {"1", "2b"}, {"2a", "3b"}, {"2b", "3a"}, {"3b", "4"},
		 {"3a", "4"}}, "1", "4", "2b 3a 4"},
		{"a longer tie", {{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}, {"d", "e"}}, "a", "e", "b d e"},
		{"updates go one way only", {{"2.0", "1.0"}}, "1.0", "2.0", ""},
		{"a loop does not hang", {{"1", "2"}, {"2", "1"}, {"2", "3"}}, "1", "3", "2 3"},
		{"a version no script names", {{"1", "2"}}, "1", "9", ""},
	};

	for (const Case &c : cases)
		for (bool reversed : {false, true})
		{
			SCOPED_TRACE(std::string(c.what) + (reversed ? ", reversed" : ""));
			EXPECT_EQ(shortest(c.edges, reversed, c.from, c.to), c.path);
		}
}

// Searches one graph several times with the last argument true, so results of an earlier search
// must not leak into the next. The direct edge from 1 to 3 makes "3 4" shorter than going through
// 2.
TEST_F(ExtensionFiles, ResetSearchesAgainFromAnotherStart)
{
	List	   *versions = NIL;
	const Edge	edges[] = {{"1", "2"}, {"2", "3"}, {"1", "3"}, {"3", "4"}};

	for (const Edge &e : edges)
	{
		ExtensionVersionNode *a = version_node_for(e.from, &versions);

		a->next_versions = lappend(a->next_versions, version_node_for(e.to, &versions));
	}

	ExtensionVersionNode *one = version_node_for("1", &versions);
	ExtensionVersionNode *two = version_node_for("2", &versions);
	ExtensionVersionNode *four = version_node_for("4", &versions);

	EXPECT_EQ(path_text(shortest_update_path(versions, one, four, true)), "3 4");
	EXPECT_EQ(path_text(shortest_update_path(versions, two, four, true)), "3 4");
	// Nothing leads out of 4, so this search fails, and the one after it must still find its path.
	EXPECT_EQ(path_text(shortest_update_path(versions, four, one, true)), "");
	EXPECT_EQ(path_text(shortest_update_path(versions, one, two, true)), "2");
	// Looking up names that exist and searching must not add nodes: the four edges name four
	// versions.
	EXPECT_EQ(list_length(versions), 4);
}

/* A share directory of the test's own: the program's path is pointed into it. */
class ExtensionShare : public ExtensionFiles
{
protected:
	void SetUp() override
	{
		ExtensionFiles::SetUp();
		root_ = make_scratch_dir("vq_extension");
		ASSERT_FALSE(root_.empty());
		std::filesystem::create_directories(root_ + "/bin");
		std::filesystem::create_directories(extdir());
		// The old path has to be saved before the next line overwrites it. No program is created
		// at the new path; only its location counts, because the share directory is found relative
		// to it.
		strlcpy(saved_exec_path_, my_exec_path, MAXVQPATH);
		strlcpy(my_exec_path, (root_ + "/bin/vortaq").c_str(), MAXVQPATH);
	}
	void TearDown() override
	{
		// my_exec_path is shared by the whole process, so it must not go on pointing into a
		// directory that is about to be deleted.
		strlcpy(my_exec_path, saved_exec_path_, MAXVQPATH);
		remove_scratch_dir(root_);
		ExtensionFiles::TearDown();
	}

	// This must agree with what the tested code derives from root_/bin/vortaq, otherwise the files
	// written here would not be found.
	std::string share() const
	{
		return root_ + "/share/vortaq";
	}
	std::string extdir() const
	{
		return share() + "/extension";
	}
	// Writing a name again must replace the old contents: the control file test reuses ext.control
	// for every case.
	void file(const std::string &name, const char *text)
	{
		write_file(extdir() + "/" + name, text);
	}

	std::string root_;
	char		saved_exec_path_[MAXVQPATH];
};

std::string
names_text(List *names)
{
	return path_text(names);
}

// Only two of these names count for foo: "foo--1.0.sql" gives a version and "foo--1.0--1.1.sql" a
// step. The rest are left out for having three versions, another extension's name that merely
// starts with foo, a single dash, or an ending other than a lower-case ".sql". That is why 1.5,
// 2.0 and 3.0 must not appear.
TEST_F(ExtensionShare, WhichScriptNamesMakeTheGraph)
{
	for (const char *name : {"foo--1.0.sql", "foo--1.0--1.1.sql", "foo--1.0--1.1--1.2.sql", "foobar--1.0.sql",
							 "foobar--1.0--3.0.sql", "foo--1.0.sql.bak", "foo--2.0.control", "foo.control",
							 "foo-1.5.sql", "foo--1.1--2.0.SQL"})
		file(name, "");

	ExtensionControlData *control = load_primary_control("foo");
	List	   *versions = scan_version_graph(control);
	std::vector<std::string> seen;
	ListElement *cell;

	foreach(cell, versions)
	{
		const auto *node = static_cast<const ExtensionVersionNode *>(lfirst(cell));

		seen.push_back(node->version);
		if (strcmp(node->version, "1.0") == 0)
		{
			// Has to stop the test on a mismatch, because the next statement reads the first
			// element of this list.
			ASSERT_EQ(list_length(node->next_versions), 1);
			EXPECT_STREQ(static_cast<ExtensionVersionNode *>(lfirst(list_head(node->next_versions)))->version,
						 "1.1");
		}
		else
			EXPECT_EQ(node->next_versions, NIL) << node->version;
	}
	// Sorted because the order in which a directory lists its files is not fixed.
	std::sort(seen.begin(), seen.end());
	EXPECT_EQ(seen, (std::vector<std::string>{"1.0", "1.1"}));
	EXPECT_EQ(path_text(identify_update_path(control, "1.0", "1.1")), "1.1");

	// The graph has no step back from 1.1. Where shortest_update_path returns an empty list,
	// identify_update_path raises an error that names both versions.
	CaughtError e = catch_error([&] { (void) identify_update_path(control, "1.1", "1.0"); });

	EXPECT_EQ(e.message, "extension \"foo\" has no update path from version \"1.1\" to version \"1.0\"");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
}

TEST_F(ExtensionShare, ControlFileParameters)
{
	const std::string primary = extdir() + "/ext.control";
	const std::string secondary = extdir() + "/ext--1.0.control";
	struct Case
	{
		const char *primary;
		const char *version;	/* its control file, or null for none */
		// An accepted case expects an empty message and code 0, which is what catch_error returns
		// when nothing was raised, so the loop needs no separate branch for it.
		std::string message;	/* "" = accepted */
		int			code;
	};
	// Relocatable and schema exclude each other even when they come from different files, in
	// either order, so the rule applies to the combined settings. Parameter names are
	// case-sensitive: "comment" is known, "Comment" is not.
	const Case	cases[] = {
		{"comment = 'x'\nrelocatable = true\n", nullptr, "", 0},
		{"Comment = 'x'\n", nullptr, "unrecognized parameter \"Comment\" in file \"" + primary + "\"",
		 ERRCODE_SYNTAX_ERROR},
		{"relocatable = true\nschema = s\n", nullptr,
		 "parameter \"schema\" cannot be specified when \"relocatable\" is true", ERRCODE_SYNTAX_ERROR},
		{"relocatable = true\n", "schema = s\n",
		 "parameter \"schema\" cannot be specified when \"relocatable\" is true", ERRCODE_SYNTAX_ERROR},
		{"schema = s\n", "relocatable = yes\n",
		 "parameter \"schema\" cannot be specified when \"relocatable\" is true", ERRCODE_SYNTAX_ERROR},
		{"comment = 'x'\n", "directory = 'elsewhere'\n",
		 "parameter \"directory\" cannot be set in a secondary extension control file", ERRCODE_SYNTAX_ERROR},
		{"comment = 'x'\n", "default_version = '2.0'\n",
		 "parameter \"default_version\" cannot be set in a secondary extension control file",
		 ERRCODE_SYNTAX_ERROR},
		{"relocatable = maybe\n", nullptr, "parameter \"relocatable\" requires a Boolean value",
		 ERRCODE_INVALID_PARAMETER_VALUE},
		{"encoding = 'nosuch'\n", nullptr, "\"nosuch\" is not a valid encoding name", ERRCODE_UNDEFINED_OBJECT},
		{"requires = 'a,,b'\n", nullptr, "parameter \"requires\" must be a list of extension names",
		 ERRCODE_INVALID_PARAMETER_VALUE},
		{"comment = \n", nullptr, "syntax error in file \"" + primary + "\" line 1, near end of line",
		 ERRCODE_SYNTAX_ERROR},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.primary + std::string(" / ") + (c.version ? c.version : "(none)"));
		// Removes the version's file of the previous case, which would otherwise be merged into a
		// case that has none. Removing a file that does not exist is not an error here.
		std::filesystem::remove(secondary);
		file("ext.control", c.primary);
		if (c.version != nullptr)
			file("ext--1.0.control", c.version);

		// Both loads run inside one call because a refusal may come from either file. A version
		// without a control file of its own is accepted; a missing primary file is not, as the
		// check after the loop shows.
		CaughtError e = catch_error([&] { (void) load_version_control(load_primary_control("ext"), "1.0"); });

		EXPECT_EQ(e.message, c.message);
		EXPECT_EQ(e.sqlerrcode, c.code);
	}

	CaughtError missing = catch_error([] { (void) load_primary_control("nosuch"); });

	EXPECT_EQ(missing.message, "could not open extension control file \"" + extdir() +
			  "/nosuch.control\": No such file or directory");
}

// Repeated requires lines add up, within one file and from the primary file to the version's file.
// The quoted "B" keeps its capital letter.
TEST_F(ExtensionShare, AVersionsRequiresAddToACopy)
{
	file("ext.control", "requires = 'a, \"B\"'\nrequires = c\nsuperuser = false\nencoding = UTF8\n");
	file("ext--2.0.control", "requires = d\ncomment = 'two'\n");

	ExtensionControlData *primary = load_primary_control("ext");
	ExtensionControlData *two = load_version_control(primary, "2.0");
	ExtensionControlData *three = load_version_control(primary, "3.0");

	// Read after both versions were loaded: had loading 2.0 changed the primary data in place, "d"
	// would show up here and in the list for 3.0, which has no file.
	EXPECT_EQ(names_text(primary->requires_), "a B c");
	EXPECT_EQ(names_text(two->requires_), "a B c d");
	EXPECT_EQ(names_text(three->requires_), "a B c");
	EXPECT_FALSE(primary->superuser);
	EXPECT_GE(primary->encoding, 0);
	EXPECT_EQ(primary->comment, nullptr);
	EXPECT_STREQ(two->comment, "two");
	EXPECT_EQ(three->comment, nullptr);
}

TEST_F(ExtensionShare, ScriptPaths)
{
	struct Case
	{
		const char *directory;
		std::string dir;
	};
	const Case	cases[] = {
		{nullptr, extdir()},
		{"/opt/ext", "/opt/ext"},
		{"ext", share() + "/ext"},
		/* Only a leading slash makes a directory absolute. */
		{"d:/ext", share() + "/d:/ext"},
		{"\\ext", share() + "/\\ext"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.directory ? c.directory : "(none)");
		// Filled in by hand, so no control file is read and only the name and the directory decide
		// the paths.
		ExtensionControlData control = {};

		control.name = pstrdup("foo");
		control.directory = c.directory ? pstrdup(c.directory) : nullptr;
		EXPECT_EQ(extension_script_dir(&control), c.dir);
		// A null starting version asks for the install script, with one version in its name. With
		// a starting version the name holds both, joined by "--".
		EXPECT_EQ(extension_script_path(&control, nullptr, "1.0"), c.dir + "/foo--1.0.sql");
		EXPECT_EQ(extension_script_path(&control, "1.0", "1.1"), c.dir + "/foo--1.0--1.1.sql");
	}

	/* A path beyond the file-name limit is refused whole, never cut. */
	ExtensionControlData control = {};
	// The directory is MAXVQPATH - 11 characters long and fits. Adding the 18 characters of
	// "/foo--1.0--1.1.sql" makes MAXVQPATH + 7, so only the script path is refused.
	const std::string longdir = "/" + std::string(MAXVQPATH - 12, 'd');

	control.name = pstrdup("foo");
	control.directory = pstrdup(longdir.c_str());
	EXPECT_EQ(extension_script_dir(&control), longdir);

	CaughtError e = catch_error([&] { (void) extension_script_path(&control, "1.0", "1.1"); });

	EXPECT_EQ(e.message, "extension file path \"" + longdir + "/foo--1.0--1.1.sql\" is too long");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
}

TEST_F(ExtensionFiles, NameRules)
{
	struct Case
	{
		const char *name;
		const char *detail;		/* after "Extension names " or "Version names "; null = valid */
	};
	// Three rows have more to them than one broken rule. "-a--" reports the double dash before the
	// dash at the ends, "-a/b" reports the end dash before the separator, and a backslash counts
	// as a separator in names although it does not make a directory absolute.
	const Case	cases[] = {
		{"plain", nullptr},
		{"a-b.c_1", nullptr},
		{"", "must not be empty."},
		{"a--b", "must not contain \"--\"."},
		{"-a--", "must not contain \"--\"."},
		{"-a", "must not begin or end with \"-\"."},
		{"a-", "must not begin or end with \"-\"."},
		{"a/b", "must not contain directory separator characters."},
		{"a\\b", "must not contain directory separator characters."},
		{"-a/b", "must not begin or end with \"-\"."},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		CaughtError ext = catch_error([&] { check_valid_extension_name(c.name); });
		CaughtError ver = catch_error([&] { check_valid_version_name(c.name); });

		EXPECT_EQ(ext.raised, c.detail != nullptr);
		EXPECT_EQ(ver.raised, c.detail != nullptr);
		// A valid name has no error to compare, and appending the null detail to a string below
		// would be undefined.
		if (c.detail == nullptr)
			continue;
		EXPECT_EQ(ext.message, std::string("invalid extension name: \"") + c.name + "\"");
		EXPECT_EQ(ext.detail, std::string("Extension names ") + c.detail);
		EXPECT_EQ(ver.message, std::string("invalid extension version name: \"") + c.name + "\"");
		EXPECT_EQ(ver.detail, std::string("Version names ") + c.detail);
		EXPECT_EQ(ext.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
	}
}

}								/* namespace */
