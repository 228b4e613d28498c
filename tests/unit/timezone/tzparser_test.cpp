/*
 * tzparser_test.cpp
 *	  Loading abbreviation files: entries, merging across included files,
 *	  override mode, and the messages of every refusal.
 */
#include "tz_test_util.h"

#include "port/vq_strings.h"
#include "storage/fd.h"
#include "timezone/tzparser.h"
#include "utils/datetime.h"
#include "utils/guc.h"

namespace
{

/* Each test gets a share directory of its own with the files it writes. */
class AbbrevFiles : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		root_ = make_scratch_directory();
		strlcpy(my_exec_path, (root_ + "/bin/vortaq").c_str(), MAXVQPATH);
		sets_ = root_ + "/share/vortaq/timezonesets";
	}

	void file(const std::string &name, const std::string &text) { write_file(sets_, name, text); }

	/*
	 * Loads a file with cleared report slots; the table is freed by the
	 * fixture.  A load runs in a transaction, whose end closes the files a
	 * refused load left open; a load that succeeds leaves none.
	 */
	ZoneAbbrevTable *load(const char *name)
	{
		int			open_before = fd_allocated_desc_count();

		GUC_check_errmsg_string = GUC_check_errdetail_string = GUC_check_errhint_string = nullptr;
		free(table_);
		table_ = load_tzoffsets(name);
		if (table_ != nullptr)
		{
			EXPECT_EQ(fd_allocated_desc_count(), open_before) << name;
		}
		AtEOXact_Files();
		return table_;
	}
	static std::string slot(const char *s) { return s != nullptr ? s : ""; }
	std::string message() const { return slot(GUC_check_errmsg_string); }
	std::string detail() const { return slot(GUC_check_errdetail_string); }
	std::string hint() const { return slot(GUC_check_errhint_string); }

	~AbbrevFiles() override { free(table_); }

	std::string root_;
	std::string sets_;
	ZoneAbbrevTable *table_ = nullptr;
};

}							/* namespace */

TEST_F(AbbrevFiles, EntriesAreSortedAndFolded)
{
	file("Basic", "# comment\n\n   EST -18000   # Eastern\n\tEDT -14400 D\nXYZ America/New_York\nZZZ +3600 d\n");

	ZoneAbbrevTable *t = load("Basic");

	ASSERT_NE(t, nullptr) << message();
	ASSERT_EQ(t->numabbrevs, 4);
	EXPECT_STREQ(t->abbrevs[0].token, "edt");
	EXPECT_EQ(t->abbrevs[0].kind, AbbrevKind::Daylight);
	EXPECT_EQ(t->abbrevs[0].value, -14400);
	EXPECT_STREQ(t->abbrevs[1].token, "est");
	EXPECT_EQ(t->abbrevs[1].kind, AbbrevKind::Fixed);
	EXPECT_EQ(t->abbrevs[1].value, -18000);
	EXPECT_STREQ(t->abbrevs[2].token, "xyz");
	EXPECT_EQ(t->abbrevs[2].kind, AbbrevKind::Dynamic);
	EXPECT_STREQ(TimeZoneAbbrevZoneName(t, &t->abbrevs[2]), "America/New_York");
	EXPECT_STREQ(t->abbrevs[3].token, "zzz");
	EXPECT_EQ(t->abbrevs[3].kind, AbbrevKind::Daylight);
}

TEST_F(AbbrevFiles, MergeAndOverride)
{
	/* The same definition in an included file is no conflict. */
	file("Outer", "est -18000\n@INCLUDE Inner\n");
	file("Inner", "EST -18000\nCET 3600\n");
	ASSERT_NE(load("Outer"), nullptr) << message();
	EXPECT_EQ(table_->numabbrevs, 2);

	/* A different one is, with both places named, the existing one first. */
	file("Clash", "EST -18000\nCST -21600\nEST -14400\n");
	EXPECT_EQ(load("Clash"), nullptr);
	EXPECT_EQ(message(), "time zone abbreviation \"est\" is multiply defined");
	EXPECT_EQ(detail(), "Entry in time zone file \"Clash\", line 1, conflicts with entry in file \"Clash\", line 3.");

	/* Override mode from its line on, in its own file only. */
	file("Regional", "@INCLUDE Base\n@OVERRIDE\nIST 19800\n");
	file("Base", "IST 7200\nEST -18000\n");
	ASSERT_NE(load("Regional"), nullptr) << message();
	ASSERT_EQ(table_->numabbrevs, 2);
	EXPECT_STREQ(table_->abbrevs[1].token, "ist");
	EXPECT_EQ(table_->abbrevs[1].value, 19800);

	file("LateOverride", "IST 7200\nIST 19800\n@override\n");
	EXPECT_EQ(load("LateOverride"), nullptr);
	file("IncludedOverride", "@INCLUDE Overrider\nIST 19800\n");
	file("Overrider", "@OVERRIDE\nIST 7200\n");
	EXPECT_EQ(load("IncludedOverride"), nullptr);
	EXPECT_EQ(message(), "time zone abbreviation \"ist\" is multiply defined");

	/* Fixed against dynamic is a conflict; two dynamic ones for one zone are not. */
	file("Dyn", "MSK Europe/Moscow\nmsk Europe/Moscow\n");
	EXPECT_NE(load("Dyn"), nullptr) << message();
	file("DynClash", "MSK Europe/Moscow\nMSK 10800\n");
	EXPECT_EQ(load("DynClash"), nullptr);
}

TEST_F(AbbrevFiles, ManyEntriesGrowTheArray)
{
	std::string text;

	for (int i = 0; i < 300; i++)
	{
		char		name[8];

		snprintf(name, sizeof name, "Z%03d", 299 - i);
		text += std::string(name) + " " + std::to_string((i % 56) * 900) + "\n";
	}
	file("Big", text);
	ASSERT_NE(load("Big"), nullptr) << message();
	ASSERT_EQ(table_->numabbrevs, 300);
	for (int i = 1; i < 300; i++)
		ASSERT_LT(strcmp(table_->abbrevs[i - 1].token, table_->abbrevs[i].token), 0);
}

TEST_F(AbbrevFiles, RefusedLines)
{
	struct Case
	{
		const char *text;
		const char *message;
	};
	const Case	cases[] = {
		{"ABCDEFGHIJ 0\n", nullptr},
		{"ABCDEFGHIJK 0\n", "time zone abbreviation \"ABCDEFGHIJK\" is too long (maximum 10 characters) in time zone file \"Lines\", line 1"},
		{"A 50400\nB -50400\n", nullptr},
		{"A 0\nB 50401\n", "time zone offset 50401 is out of range in time zone file \"Lines\", line 2"},
		{"B -99999999999\n", "time zone offset -2147483647 is out of range in time zone file \"Lines\", line 1"},
		{"A 5h\n", "invalid number for time zone offset in time zone file \"Lines\", line 1"},
		{"A +\n", "invalid number for time zone offset in time zone file \"Lines\", line 1"},
		{"\n\nA\n", "missing time zone offset in time zone file \"Lines\", line 3"},
		{"A 3600 D extra\n", "invalid syntax in time zone file \"Lines\", line 1"},
		{"A 3600 extra\n", "invalid syntax in time zone file \"Lines\", line 1"},
		{"A Europe/Paris D\n", "invalid syntax in time zone file \"Lines\", line 1"},
		{"A 3600 D #fine\nB Europe/Paris # fine\n", nullptr},
		{"@INCLUDE\n", "@INCLUDE without file name in time zone file \"Lines\", line 1"},
		{"@INCLUDE  \t\n", "@INCLUDE without file name in time zone file \"Lines\", line 1"},
		{"@include Bad.txt\n", "invalid time zone file name \"Bad.txt\""},
		{"@INCLUDE Missing\n", "could not read time zone file \"Missing\": No such file or directory"},
	};

	for (const Case &c : cases)
	{
		file("Lines", c.text);

		ZoneAbbrevTable *t = load("Lines");

		if (c.message == nullptr)
			EXPECT_NE(t, nullptr) << c.text << message();
		else
		{
			EXPECT_EQ(t, nullptr) << c.text;
			EXPECT_EQ(message(), c.message) << c.text;
		}
	}

	/* A line of 1023 characters with its newline fills the buffer. */
	file("Lines", "A 0 #" + std::string(1016, 'x') + "\n");
	EXPECT_NE(load("Lines"), nullptr) << message();
	file("Lines", "B 0\nA 0 #" + std::string(1017, 'x') + "\n");
	EXPECT_EQ(load("Lines"), nullptr);
	EXPECT_EQ(message(), "line is too long in time zone file \"Lines\", line 2");
}

TEST_F(AbbrevFiles, FileNamesAndNesting)
{
	/* Bad names and missing files at the top level fail without a message. */
	file("Good", "A 0\n");
	for (const char *name : {"Default.txt", "../Good", "Go od", "", "Nonexistent"})
	{
		EXPECT_EQ(load(name), nullptr) << name;
		EXPECT_EQ(message(), "") << name;
	}

	/* Three levels below the named file are allowed, the fourth is not. */
	file("Zero", "@INCLUDE One\n");
	file("One", "@INCLUDE Two\n");
	file("Two", "@INCLUDE Three\n");
	file("Three", "A 0\n");
	EXPECT_NE(load("Zero"), nullptr) << message();
	file("Three", "@INCLUDE Four\n");
	file("Four", "A 0\n");
	EXPECT_EQ(load("Zero"), nullptr);
	EXPECT_EQ(message(), "time zone file recursion limit exceeded in file \"Four\"");

	/* A file that includes itself ends at the same limit. */
	file("Loop", "@INCLUDE Loop\n");
	EXPECT_EQ(load("Loop"), nullptr);
	EXPECT_EQ(message(), "time zone file recursion limit exceeded in file \"Loop\"");
}

TEST_F(AbbrevFiles, MissingDirectory)
{
	strlcpy(my_exec_path, "/nonexistent/bin/vortaq", MAXVQPATH);
	EXPECT_EQ(load("Default"), nullptr);
	EXPECT_EQ(message(), "could not open directory \"/nonexistent/share/vortaq/timezonesets\": No such file or directory");
	EXPECT_EQ(hint(), "This may indicate an incomplete Vortaq installation, or that the file \"/nonexistent/bin/vortaq\" has been moved away from its proper location.");
}

TEST_F(AbbrevFiles, InstalledSetsLoad)
{
	use_build_share_directory();
	for (const char *set : {"Default", "Australia", "India"})
		EXPECT_NE(load(set), nullptr) << set << ": " << message();

	ASSERT_NE(load("India"), nullptr);

	bool		found = false;

	for (int i = 0; i < table_->numabbrevs; i++)
		if (strcmp(table_->abbrevs[i].token, "ist") == 0)
			found = table_->abbrevs[i].value == 19800;
	EXPECT_TRUE(found);

	/* The temporary context is gone again. */
	EXPECT_EQ(CurrentMemoryContext->firstchild, nullptr);
}
