/*
 * configuration_files_test.cpp
 *	  The product and user configuration files: the printer's output byte
 *	  for byte, the readers' required elements and list walks (a comment in
 *	  first place of a list is visited and refused), partial reads, the
 *	  user file's password and mode.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "configuration_model.h"
#include "encrypt.h"
#include "vq_test_dirs.h"

namespace
{

// Gives the tests named files in a scratch directory, which the model's readers and writers then
// work on. The tests follow two paths: a model is written and its bytes compared with expected
// text, or hand-made XML is read and the result code and the model's fields are checked. Two
// result codes matter for readers: E_FAIL for a file that cannot be read or parsed, and 1 for a
// parsed file that lacks a needed element. After a 1, what was read before the gap stays in the
// model.
class ConfigurationFiles : public ScratchDirTest
{
protected:
	// The model takes UTF-16 paths while the test helpers take byte strings, so the scratch path
	// is converted here and used unconverted in contents().
	std::u16string file(const char *name) const { return vq_wide_from_ansi(dir_ + "/" + name); }

	/* Writes text into the scratch file `name` and gives its path. */
	std::u16string fixture(const char *name, const std::string &text) const
	{
		write_file(dir_ + "/" + name, text.c_str());
		return file(name);
	}

	std::string contents(const char *name) const { return read_whole_file(dir_ + "/" + name); }
};

// Braces fill DirectoryEntry by position, so the arguments must keep the order label, path,
// rights, modifiable, dirName. Each call makes a new entry; tests change paths through these
// pointers without touching one another.
std::shared_ptr<DirectoryEntry>
directory(const char16_t *label, const char16_t *path, const char16_t *rights, const char16_t *modifiable,
		  const char16_t *dirName)
{
	return std::make_shared<DirectoryEntry>(DirectoryEntry{label, path, rights, modifiable, dirName});
}

// The values are picked for their edge cases: "&" and "<index>" need escaping, one path is empty,
// and the flags hold both spellings that count as modifiable, "Yes" and "yes", next to a "No".
// kSampleProductFile and the user file test spell out the resulting XML, so a change here must be
// repeated there.
ConfigurationModel
sample_model()
{
	ConfigurationModel model;

	model.productName = u"Tirmano Data Server";
	model.serviceName = u"vortaq-9.3";
	model.userName = u".\\svcuser";
	// Has markup characters and a letter beyond ASCII. In the user file it appears as hexadecimal
	// text, so none of them shows up there, yet the read must bring them all back.
	model.password = u"pa<ss>&\u00e9";
	model.directories = {directory(u"Data & logs", u"[InstallDir]/data", u"Full", u"Yes", u"data"),
						 directory(u"Programs", u"[InstallDir]/bin", u"Read", u"No", u"bin"),
						 directory(u"Backups", u"", u"Full", u"yes", u"backup")};
	// Fills the token list but not tokenPaths, so a test that finds a path in that map knows that
	// a read put it there.
	model.tokens = {std::make_shared<TokenEntry>(TokenEntry{u"[InstallDir]", u"/opt/tirmano"})};
	model.helpFileUrl = u"http://help.invalid/<index>";
	return model;
}

// The expected output for sample_model(). Indentation is four spaces a level, "&" becomes "&amp;",
// and the empty path of Backups is a pair of tags, not one closed tag. The user name and password
// of the model do not belong in this file.
const char kSampleProductFile[] =
	"<?xml version=\"1.0\" ?>\n"
	"<!-- Product Configuration settings for Tirmano products -->\n"
	"<runasconf>\n"
	"    <Product>Tirmano Data Server</Product>\n"
	"    <ServiceName>vortaq-9.3</ServiceName>\n"
	"    <Directories>\n"
	"        <Directory>\n"
	"            <label>Data &amp; logs</label>\n"
	"            <path>[InstallDir]/data</path>\n"
	"            <accessRights>Full</accessRights>\n"
	"            <isUserModifiable>Yes</isUserModifiable>\n"
	"            <dirName>data</dirName>\n"
	"        </Directory>\n"
	"        <Directory>\n"
	"            <label>Programs</label>\n"
	"            <path>[InstallDir]/bin</path>\n"
	"            <accessRights>Read</accessRights>\n"
	"            <isUserModifiable>No</isUserModifiable>\n"
	"            <dirName>bin</dirName>\n"
	"        </Directory>\n"
	"        <Directory>\n"
	"            <label>Backups</label>\n"
	"            <path></path>\n"
	"            <accessRights>Full</accessRights>\n"
	"            <isUserModifiable>yes</isUserModifiable>\n"
	"            <dirName>backup</dirName>\n"
	"        </Directory>\n"
	"    </Directories>\n"
	"    <Tokens>\n"
	"        <Token>\n"
	"            <name>[InstallDir]</name>\n"
	"            <path>/opt/tirmano</path>\n"
	"        </Token>\n"
	"    </Tokens>\n"
	"    <HelpFileURL>http://help.invalid/&lt;index&gt;</HelpFileURL>\n"
	"</runasconf>\n";

// Compares the printed bytes first and then reads the same file into a fresh model. The second
// half catches an escape that is printed as expected but not undone by the reader.
TEST_F(ConfigurationFiles, ProductFileIsPrintedByteForByteAndReadsBack)
{
	const ConfigurationModel model = sample_model();

	ASSERT_EQ(model.WriteProductConfiguration(file("ProductConfiguration.xml")), 0);
	EXPECT_EQ(contents("ProductConfiguration.xml"), kSampleProductFile);

	ConfigurationModel read;

	ASSERT_EQ(read.ReadProductConfiguration(file("ProductConfiguration.xml")), 0);
	EXPECT_EQ(read.productName, model.productName);
	EXPECT_EQ(read.serviceName, model.serviceName);
	EXPECT_EQ(read.helpFileUrl, model.helpFileUrl);
	// Must be an ASSERT: the loop below indexes three entries and would run past a shorter list.
	ASSERT_EQ(read.directories.size(), 3u);
	for (size_t i = 0; i < 3; i++)
	{
		EXPECT_EQ(read.directories[i]->label, model.directories[i]->label);
		EXPECT_EQ(read.directories[i]->path, model.directories[i]->path);
		EXPECT_EQ(read.directories[i]->accessRights, model.directories[i]->accessRights);
		EXPECT_EQ(read.directories[i]->isUserModifiable, model.directories[i]->isUserModifiable);
		EXPECT_EQ(read.directories[i]->dirName, model.directories[i]->dirName);
	}
	ASSERT_EQ(read.tokens.size(), 1u);
	EXPECT_EQ(read.tokenPaths.at(u"[InstallDir]"), u"/opt/tirmano");
}

// Shows the two forms of emptiness side by side: a list without entries is one closed tag,
// "<Directories />", while an empty text keeps its opening and closing tags.
TEST_F(ConfigurationFiles, EmptyListsArePrintedAsEmptyElementTags)
{
	ConfigurationModel model;

	ASSERT_EQ(model.WriteProductConfiguration(file("p.xml")), 0);
	EXPECT_EQ(contents("p.xml"), "<?xml version=\"1.0\" ?>\n"
								 "<!-- Product Configuration settings for Tirmano products -->\n"
								 "<runasconf>\n"
								 "    <Product></Product>\n"
								 "    <ServiceName></ServiceName>\n"
								 "    <Directories />\n"
								 "    <Tokens />\n"
								 "    <HelpFileURL></HelpFileURL>\n"
								 "</runasconf>\n");
}

/* A product file around a Directories and a Tokens element given as text. */
std::string
product_file(const std::string &directories, const std::string &tokens)
{
	// The root is called anyroot, unlike the printed runasconf, and reads of this text still
	// succeed: the reader does not depend on the root's name.
	return "<?xml version=\"1.0\" ?>\n<anyroot>\n<Product>P</Product><ServiceName>S</ServiceName>" + directories +
		tokens + "<HelpFileURL>H</HelpFileURL></anyroot>\n";
}

// Children in the order the printer uses, with text in each.
const std::string kDir1 = "<Directory><label>L1</label><path>/p1</path><accessRights>Full</accessRights>"
	"<isUserModifiable>Yes</isUserModifiable><dirName>d1</dirName></Directory>";
// Children in another order, with two closed empty tags, so a reader that went by position would
// mix up the fields.
const std::string kDir2 = "<Directory><dirName>d2</dirName><isUserModifiable/><accessRights>Read</accessRights>"
	"<path>/p2</path><label/></Directory>";
const std::string kToken = "<Token><name>[T]</name><path>/t</path></Token>";

// The result is 0 for a full read and 1 for a refused entry, and the two counts tell how far the
// read came. With a comment first in Tokens, the directory before it has been stored, giving 1, 1,
// 0. With the second of three directories incomplete, the first stays, the third is not reached
// and the tokens are not read, again 1, 1, 0. Missing or empty lists are no error.
TEST_F(ConfigurationFiles, ProductReaderWalksListsFromTheirFirstNodeOfAnyKind)
{
	const struct
	{
		const char *what;
		std::string text;
		HRESULT		result;
		size_t		directories;
		size_t		tokens;
	}			cases[] = {
		{"two directories and a token", product_file("<Directories>" + kDir1 + kDir2 + "</Directories>",
													 "<Tokens>" + kToken + "</Tokens>"), 0, 2, 1},
		{"a comment first in Directories is visited and refused",
		 product_file("<Directories><!-- first -->" + kDir1 + "</Directories>", "<Tokens>" + kToken + "</Tokens>"),
		 1, 0, 0},
		{"a comment first in Tokens is visited and refused",
		 product_file("<Directories>" + kDir1 + "</Directories>", "<Tokens><!-- c -->" + kToken + "</Tokens>"), 1,
		 1, 0},
		{"a comment after the first directory is passed over",
		 product_file("<Directories>" + kDir1 + "<!-- between -->" + kDir2 + "</Directories>", ""), 0, 2, 0},
		{"text first in Directories is visited and refused",
		 product_file("<Directories>stray" + kDir1 + "</Directories>", ""), 1, 0, 0},
		{"a directory without dirName stops the read after the ones before",
		 product_file("<Directories>" + kDir1 +
					  "<Directory><label/><path/><accessRights/><isUserModifiable/></Directory>" + kDir2 +
					  "</Directories>", "<Tokens>" + kToken + "</Tokens>"), 1, 1, 0},
		{"a token without its path", product_file("", "<Tokens><Token><name>x</name></Token></Tokens>"), 1, 0, 0},
		{"no Directories and no Tokens", product_file("", ""), 0, 0, 0},
		{"empty lists", product_file("<Directories/>", "<Tokens></Tokens>"), 0, 0, 0},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		// A new model for each row, so the sizes count what this read added.
		ConfigurationModel model;

		EXPECT_EQ(model.ReadProductConfiguration(fixture("p.xml", c.text)), c.result);
		// Holds for the refused rows too, because Product is read before the lists.
		EXPECT_EQ(model.productName, u"P");
		EXPECT_EQ(model.directories.size(), c.directories);
		EXPECT_EQ(model.tokens.size(), c.tokens);
	}
}

// kDir2 covers shuffled children and empty tags; the second entry covers a comment inside a text
// element, an escaped character and a repeated path.
TEST_F(ConfigurationFiles, ProductReaderTakesChildrenByNameAndEmptyTagsAsEmptyText)
{
	ConfigurationModel model;

	ASSERT_EQ(model.ReadProductConfiguration(
				  fixture("p.xml", product_file("<Directories>" + kDir2 +
												"<Directory><label><!-- c -->x</label><path>a&lt;b</path>"
												"<accessRights>Full</accessRights><isUserModifiable>Yes"
												"</isUserModifiable><dirName>d3</dirName><path>second</path>"
												"</Directory></Directories>", ""))),
			  0);
	// Both entries are dereferenced below, so a short list has to end the test here.
	ASSERT_EQ(model.directories.size(), 2u);
	const DirectoryEntry &d2 = *model.directories[0];

	EXPECT_EQ(d2.dirName, u"d2");
	EXPECT_EQ(d2.path, u"/p2");
	EXPECT_EQ(d2.accessRights, u"Read");
	EXPECT_EQ(d2.label, u"");
	EXPECT_EQ(d2.isUserModifiable, u"");
	/* The first child of label is a comment: its text is empty; the first path counts. */
	EXPECT_EQ(model.directories[1]->label, u"");
	EXPECT_EQ(model.directories[1]->path, u"a<b");
}

// Pins the order of the read: Product, then ServiceName, then HelpFileURL. In the row without
// ServiceName, the help address stays "old" although the file has one, because the read ended
// earlier.
TEST_F(ConfigurationFiles, ProductReaderStopsAtTheFirstMissingElementKeepingWhatItRead)
{
	const struct
	{
		const char *what;
		std::string text;
		std::u16string product, service, help;
	}			cases[] = {
		{"no root element", "<?xml version=\"1.0\" ?>\n<!-- only a comment -->\n", u"old", u"old", u"old"},
		{"no Product", "<r><ServiceName>S</ServiceName><HelpFileURL>H</HelpFileURL></r>", u"old", u"old", u"old"},
		{"no ServiceName", "<r><Product>P</Product><HelpFileURL>H</HelpFileURL></r>", u"P", u"old", u"old"},
		{"no HelpFileURL", "<r><Product>P</Product><ServiceName>S</ServiceName></r>", u"P", u"S", u"old"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		ConfigurationModel model;

		// The marker "old" tells a field that was not reached from one that was set, even to empty
		// text.
		model.productName = model.serviceName = model.helpFileUrl = u"old";
		// None of the texts has a Directories element, so this entry must survive the read,
		// including the row that gets as far as the missing HelpFileURL.
		model.directories.push_back(directory(u"kept", u"/k", u"Full", u"No", u"k"));
		EXPECT_EQ(model.ReadProductConfiguration(fixture("p.xml", c.text)), 1);
		EXPECT_EQ(model.productName, c.product);
		EXPECT_EQ(model.serviceName, c.service);
		EXPECT_EQ(model.helpFileUrl, c.help);
		EXPECT_EQ(model.directories.size(), 1u);
	}
}

// Unlike a missing element, a file that cannot be parsed changes nothing, even when a readable
// Product comes first. In the fifth text the byte e9 opens a three-byte UTF-8 form but "<"
// follows; in the last one f0 opens a four-byte form and the text ends.
TEST_F(ConfigurationFiles, UnreadableFilesGiveEFailAndLeaveTheModelAlone)
{
	/*
	 * Files that are not UTF-8 are refused before the parser sees them: a
	 * multibyte lead byte near the end made it read past its buffer.
	 */
	const std::string texts[] = {
		"", "<r><Product>P</Product>", "<r><Product>P</Wrong></r>", "not xml at all <",
		"<r><Product>caf\xe9</Product><ServiceName>S</ServiceName><HelpFileURL>H</HelpFileURL></r>",
		"<r><Product>P</Product><ServiceName>S</ServiceName><HelpFileURL>H</HelpFileURL></r>\n<\xf0",
	};

	for (const std::string &text : texts)
	{
		ConfigurationModel model;

		// Chained so that both readers, run on the same bad text, have a field of their own to
		// leave alone.
		model.productName = model.userName = u"old";
		EXPECT_EQ(model.ReadProductConfiguration(fixture("bad.xml", text)), E_FAIL) << text;
		EXPECT_EQ(model.ReadUserConfiguration(fixture("bad.xml", text)), E_FAIL) << text;
		EXPECT_EQ(model.productName, u"old");
		EXPECT_EQ(model.userName, u"old");
	}
	ConfigurationModel model;

	EXPECT_EQ(model.ReadProductConfiguration(file("missing.xml")), E_FAIL);
	EXPECT_EQ(model.ReadUserConfiguration(file("missing.xml")), E_FAIL);
	// The writers do not create missing parent directories.
	EXPECT_EQ(sample_model().WriteProductConfiguration(file("no/such/dir.xml")), E_FAIL);
	EXPECT_EQ(sample_model().WriteUserConfiguration(file("no/such/dir.xml")), E_FAIL);

	/* A password with no form in the ANSI code page cannot be protected: no file. */
	model.password = std::u16string(1, char16_t(0xDC00));
	EXPECT_EQ(model.WriteUserConfiguration(file("u.xml")), E_FAIL);
	// Checks the order inside the writer as well: a file opened before the password was protected
	// would be left behind here.
	EXPECT_FALSE(path_exists(dir_ + "/u.xml"));
}

// The lists are replaced by a read while the map is added to. After two reads there is still 1
// directory and not 2, and 3 tokens and not 6, since both [T] tokens stay in the list. The map has
// 3 names: [Earlier], [T] and [U].
TEST_F(ConfigurationFiles, ReadingTwiceKeepsOneCopyAndTheLastPathOfATokenName)
{
	const std::u16string path = fixture(
		"p.xml", product_file("<Directories>" + kDir1 + "</Directories>",
							  "<Tokens>" + kToken + "<Token><name>[T]</name><path>/later</path></Token>"
							  "<Token><name>[U]</name><path>/u</path></Token></Tokens>"));
	ConfigurationModel model;

	// A name that the file does not have, so it can be there at the end just because reads leave
	// the map's other names in place.
	model.tokenPaths[u"[Earlier]"] = u"/e";
	ASSERT_EQ(model.ReadProductConfiguration(path), 0);
	ASSERT_EQ(model.ReadProductConfiguration(path), 0);
	EXPECT_EQ(model.directories.size(), 1u);
	EXPECT_EQ(model.tokens.size(), 3u);
	EXPECT_EQ(model.tokenPaths.size(), 3u);	/* not cleared by a read */
	EXPECT_EQ(model.tokenPaths.at(u"[T]"), u"/later");
}

// Two of the three sample directories go into the user file, with path and dirName alone; Programs
// is marked "No" and left out.
TEST_F(ConfigurationFiles, UserFileHoldsTheProtectedPasswordAndTheModifiableDirectories)
{
	ConfigurationModel model = sample_model();

	// The sample leaves this path empty; with a value, the printed entry and the path read back
	// can be told from a missing one.
	model.directories[2]->path = u"/backups";
	ASSERT_EQ(model.WriteUserConfiguration(file("serviceconfiguration.xml")), 0);
	const std::string text = contents("serviceconfiguration.xml");
	// The protected password differs from write to write, so the file cannot be compared whole.
	// The fixed text before and after it is compared, and what remains between them is the
	// hexadecimal text.
	const std::string before = "<?xml version=\"1.0\" ?>\n"
		"<!-- User configuration settings for Tirmano products -->\n"
		"<runasconf>\n"
		"    <UserName>.\\svcuser</UserName>\n"
		"    <Password>";
	const std::string after = "</Password>\n"
		"    <Directories>\n"
		"        <Directory>\n"
		"            <path>[InstallDir]/data</path>\n"
		"            <dirName>data</dirName>\n"
		"        </Directory>\n"
		"        <Directory>\n"
		"            <path>/backups</path>\n"
		"            <dirName>backup</dirName>\n"
		"        </Directory>\n"
		"    </Directories>\n"
		"</runasconf>\n";

	// Guards the arithmetic below: the sizes are unsigned, and a shorter text would make the
	// subtraction wrap.
	ASSERT_GT(text.size(), before.size() + after.size());
	EXPECT_EQ(text.substr(0, before.size()), before);
	EXPECT_EQ(text.substr(text.size() - after.size()), after);
	const std::string hex = text.substr(before.size(), text.size() - before.size() - after.size());

	// The first four digits are the format, 0002, and the last two the closing zero byte. The
	// middle changes with each write; reading the file back, further down, checks it.
	EXPECT_EQ(hex.substr(0, 8), "00022e68");
	EXPECT_EQ(hex.substr(hex.size() - 4), "2a00");

	/* Read over the product file: the user's paths and password come back. */
	ConfigurationModel read;

	ASSERT_EQ(model.WriteProductConfiguration(file("ProductConfiguration.xml")), 0);
	ASSERT_EQ(read.ReadProductConfiguration(file("ProductConfiguration.xml")), 0);
	// A path found in neither file, so the later match proves that the user file's entry was
	// applied.
	read.directories[0]->path = u"/product/default";
	ASSERT_EQ(read.ReadUserConfiguration(file("serviceconfiguration.xml")), 0);
	EXPECT_EQ(read.userName, u".\\svcuser");
	EXPECT_EQ(read.password, model.password);
	EXPECT_EQ(read.directories[0]->path, u"[InstallDir]/data");
	// Programs is not in the user file and keeps the path from the product file.
	EXPECT_EQ(read.directories[1]->path, u"[InstallDir]/bin");
	EXPECT_EQ(read.directories[2]->path, u"/backups");
}

// Leaves no modifiable entry: the resize drops Backups, "YES" in capitals does not count, and
// Programs says "No".
TEST_F(ConfigurationFiles, UserFileWithoutModifiableDirectoriesHasAnEmptyList)
{
	ConfigurationModel model = sample_model();

	model.directories.resize(2);
	model.directories[0]->isUserModifiable = u"YES";
	// An empty password has one fixed form, 000200, which lets the whole file be compared here.
	model.password.clear();
	ASSERT_EQ(model.WriteUserConfiguration(file("u.xml")), 0);
	EXPECT_EQ(contents("u.xml"), "<?xml version=\"1.0\" ?>\n"
								 "<!-- User configuration settings for Tirmano products -->\n"
								 "<runasconf>\n"
								 "    <UserName>.\\svcuser</UserName>\n"
								 "    <Password>000200</Password>\n"
								 "    <Directories />\n"
								 "</runasconf>\n");
}

/* A user file with the given Password element and directory list. */
std::string
user_file(const std::string &password, const std::string &directories)
{
	// Both arguments are whole elements, so passing "" leaves the element out, which is not the
	// same as passing an empty one.
	return "<runasconf><UserName>dom\\me</UserName>" + password + directories + "</runasconf>";
}

// A Password that is there but cannot be decrypted reads as empty with result 0, and the
// directories are still applied. A missing Password ends the read with 1 before the directories,
// so d1 keeps /p1. An incomplete directory also gives 1, but by then the password has been stored.
TEST_F(ConfigurationFiles, UserReaderOutcomes)
{
	Encrypt		encrypt;
	VqVariantOwner value;
	VqComStringOwner hex;

	// The protected text is made at run time, as it is not the same twice and could not be written
	// into the table.
	ASSERT_EQ(encrypt.EncryptString(u"pw", value.out(), true), 0);
	ASSERT_EQ(encrypt.ToString(value.get(), hex.out()), 0);
	const std::string good = "<Password>" + vq_ansi_from_wide(hex.view()) + "</Password>";
	// The second entry names a directory the model lacks; it is passed over without an error and
	// without adding an entry.
	const std::string dirs = "<Directories><Directory><dirName>d1</dirName><path>/user1</path></Directory>"
		"<Directory><path>/x</path><dirName>unknown</dirName></Directory></Directories>";
	const struct
	{
		const char *what;
		std::string text;
		HRESULT		result;
		std::u16string password;
		std::u16string d1_path;
	}			cases[] = {
		{"a protected password and a known and an unknown directory", user_file(good, dirs), 0, u"pw", u"/user1"},
		{"an empty Password element", user_file("<Password/>", dirs), 0, u"", u"/user1"},
		{"a Password that does not decrypt", user_file("<Password>0002414200</Password>", dirs), 0, u"",
		 u"/user1"},
		{"a Password that is not hexadecimal", user_file("<Password>secret</Password>", ""), 0, u"", u"/p1"},
		{"no Password element", user_file("", dirs), 1, u"old", u"/p1"},
		{"a directory without path",
		 user_file(good, "<Directories><Directory><dirName>d1</dirName></Directory></Directories>"), 1, u"pw",
		 u"/p1"},
		{"a comment first in Directories", user_file(good, "<Directories><!-- c --></Directories>"), 1, u"pw",
		 u"/p1"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		ConfigurationModel model;

		// Lets the table tell a password left alone ("old") from one replaced by empty text.
		model.password = u"old";
		model.directories = {directory(u"L1", u"/p1", u"Full", u"Yes", u"d1")};
		EXPECT_EQ(model.ReadUserConfiguration(fixture("u.xml", c.text)), c.result);
		EXPECT_EQ(model.userName, u"dom\\me");
		EXPECT_EQ(model.password, c.password);
		EXPECT_EQ(model.directories[0]->path, c.d1_path);
	}
}

TEST_F(ConfigurationFiles, UserFileIsWrittenPrivateEvenOverAnOpenFile)
{
	// With no mask, the mode the writer asks for is the mode the file gets; a usual umask could
	// hide too wide a request. The mask belongs to the whole process, so it is put back before the
	// first ASSERT, which may leave the test.
	const mode_t old_umask = umask(0);
	const std::string existing = dir_ + "/existing.xml";

	write_file(existing, "old");
	// Opening an existing file for writing keeps its mode, so this row fails unless the writer
	// narrows the mode itself.
	chmod(existing.c_str(), 0644);
	const ConfigurationModel model = sample_model();
	const HRESULT created = model.WriteUserConfiguration(file("new.xml"));
	const HRESULT replaced = model.WriteUserConfiguration(file("existing.xml"));
	const HRESULT product = model.WriteProductConfiguration(file("product.xml"));

	umask(old_umask);
	ASSERT_EQ(created, 0);
	ASSERT_EQ(replaced, 0);
	ASSERT_EQ(product, 0);
	for (const char *name : {"new.xml", "existing.xml"})
	{
		struct stat st;

		ASSERT_EQ(stat((dir_ + "/" + name).c_str(), &st), 0);
		// The mask drops the file type bits and keeps the permission and special bits.
		EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
	}
	/* The old file's contents are replaced, not added to. */
	EXPECT_EQ(contents("existing.xml").substr(0, 22), "<?xml version=\"1.0\" ?>");
}

}								/* namespace */
