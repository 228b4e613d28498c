/*
 * configuration_model_test.cpp
 *	  The model in memory: copies share their entries, SetDirectoryPath
 *	  changes the first match only, and the token map keeps the last path
 *	  of a name.
 */
#include <gtest/gtest.h>

#include "configuration_model.h"

namespace
{

// Builds small models in memory, without files, and checks what a copy shares and how names are
// looked up. Entries are held by shared pointer, so a path set through one model shows in its
// copies, while strings, lists and the token map are separate. The lookup tests use this helper's
// entries, which differ just in name, label and path.
std::shared_ptr<DirectoryEntry>
directory(const char16_t *dirName, const char16_t *path)
{
	auto		entry = std::make_shared<DirectoryEntry>();

	entry->label = u"label of " + std::u16string(dirName);
	entry->path = path;
	entry->accessRights = u"Full";
	entry->isUserModifiable = u"Yes";
	entry->dirName = dirName;
	return entry;
}

TEST(ConfigurationModel, CopiesShareEntriesButNotTheirOwnFields)
{
	ConfigurationModel model;

	model.userName = u"svc";
	model.directories.push_back(directory(u"data", u"[InstallDir]/data"));
	model.tokenPaths[u"[InstallDir]"] = u"/opt/product";

	// Copying the list copies the pointers, not the entries behind them.
	ConfigurationModel copy = model;

	/* An entry changed through the copy is the model's entry. */
	copy.directories[0]->path = u"/opt/product/data";
	EXPECT_EQ(model.directories[0]->path, u"/opt/product/data");
	// The path is written into the shared entry, so the original sees this change as well.
	copy.SetDirectoryPath(u"data", u"/srv/data");
	EXPECT_EQ(model.directories[0]->path, u"/srv/data");

	/* The strings, the lists themselves and the map are the copy's own. */
	copy.userName = u"other";
	copy.directories.push_back(directory(u"logs", u"/var/log"));
	copy.tokenPaths[u"[InstallDir]"] = u"/elsewhere";
	EXPECT_EQ(model.userName, u"svc");
	EXPECT_EQ(model.directories.size(), 1u);
	EXPECT_EQ(model.tokenPaths[u"[InstallDir]"], u"/opt/product");

	/* An entry outlives the model it was read into while a copy refers to it. */
	auto		kept = std::make_unique<ConfigurationModel>(model);

	// Drops this model's references; the entry lives on through the pointers of its copies.
	model = ConfigurationModel();
	EXPECT_EQ(kept->directories[0]->path, u"/srv/data");
}

// The list has "data" at positions 0 and 1, an empty name at 2 and a non-ASCII name at 3. Looking
// up "data" therefore gives /new, /b, /c, /d.
TEST(ConfigurationModel, SetDirectoryPathChangesTheFirstMatchOnly)
{
	const struct
	{
		const char *what;
		std::u16string name;
		std::u16string first, second, third, fourth;
	}			cases[] = {
		{"two entries of one name: the first", u"data", u"/new", u"/b", u"/c", u"/d"},
		{"a name no entry has", u"nothing", u"/a", u"/b", u"/c", u"/d"},
		{"names are case-sensitive", u"DATA", u"/a", u"/b", u"/c", u"/d"},
		{"the empty name matches the empty dirName", u"", u"/a", u"/b", u"/new", u"/d"},
		{"a name beyond ASCII", u"d\u00e9p\u00f4t", u"/a", u"/b", u"/c", u"/new"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		ConfigurationModel model;

		// Entries are built anew for each row, since a changed path would otherwise carry over to
		// the next.
		model.directories = {directory(u"data", u"/a"), directory(u"data", u"/b"), directory(u"", u"/c"),
							 directory(u"d\u00e9p\u00f4t", u"/d")};
		// The result is 0 whether or not a name matched, so a caller cannot learn from it that
		// nothing changed.
		EXPECT_EQ(model.SetDirectoryPath(c.name, u"/new"), 0);
		EXPECT_EQ(model.directories[0]->path, c.first);
		EXPECT_EQ(model.directories[1]->path, c.second);
		EXPECT_EQ(model.directories[2]->path, c.third);
		EXPECT_EQ(model.directories[3]->path, c.fourth);
	}
}

// The comparison is exact: other capitals, a short form or a trailing blank make the directory not
// modifiable.
TEST(ConfigurationModel, UserModifiableIsExactlyYesOrLowerCaseYes)
{
	const struct
	{
		const char16_t *value;
		bool		modifiable;
	}			cases[] = {{u"Yes", true}, {u"yes", true}, {u"YES", false}, {u"y", false}, {u"", false},
				   {u"Yes ", false}, {u"No", false}};

	for (const auto &c : cases)
	{
		DirectoryEntry entry;

		entry.isUserModifiable = c.value;
		EXPECT_EQ(directory_is_user_modifiable(entry), c.modifiable) << vq_ansi_from_wide(c.value);
	}
}

TEST(ConfigurationModel, TokenNamesAreCaseSensitiveKeys)
{
	ConfigurationModel model;

	model.tokenPaths[u"[Dir]"] = u"/one";
	model.tokenPaths[u"[dir]"] = u"/two";
	model.tokenPaths[u"[Dir]"] = u"/three";
	// Three assignments leave two names, as the third replaces the path of the first.
	EXPECT_EQ(model.tokenPaths.size(), 2u);
	EXPECT_EQ(model.tokenPaths[u"[Dir]"], u"/three");
	EXPECT_EQ(model.tokenPaths[u"[dir]"], u"/two");
}

}								/* namespace */
