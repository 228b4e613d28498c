/*
 * guc_file_test.cpp
 *	  The configuration file: one case per edge of the token rules, the
 *	  unescaping of quoted values, includes and their depth, directories,
 *	  syntax errors with their line numbers, and the outcomes of a reload.
 */
#include "guc_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "fmgr.h"
#include "optimizer/cost.h"
#include "port/vq_snprintf.h"
#include "utils/timestamp.h"

namespace
{

/* A fresh directory under the test area for the files of one test. */
std::string
make_test_dir()
{
	// Returns an empty string on failure, which SetUp turns into a fatal failure.
	const char *base = getenv("VQ_TEST_TMPDIR");
	std::string root = base != nullptr ? base : "/tmp";

	// The result is ignored because the directory usually exists already; if it really cannot be
	// made, mkdtemp below fails.
	mkdir(root.c_str(), 0700);
	std::string templ = root + "/guc_file_XXXXXX";
	// mkdtemp overwrites the X characters in place, so it needs a writable buffer with its own
	// terminator.
	std::vector<char> buf(templ.begin(), templ.end());

	buf.push_back('\0');
	if (mkdtemp(buf.data()) == nullptr)
		return "";
	return buf.data();
}

// Replaces any earlier content, which lets a test rewrite one file between loads. The stream is
// flushed and closed on return, so a parse right after sees the whole text, and binary mode keeps
// the bytes as given.
void
write_file(const std::string &path, const std::string &text)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);

	out << text;
}

class ConfigFileTest : public GucTest
{
protected:
	void SetUp() override
	{
		GucTest::SetUp();
		dir_ = make_test_dir();
		ASSERT_FALSE(dir_.empty());
	}
	void TearDown() override
	{
		std::string cmd = "rm -rf '" + dir_ + "'";

		// A nonfatal failure, so the base class is still torn down.
		if (system(cmd.c_str()) != 0)
			ADD_FAILURE() << "could not remove " << dir_;
		GucTest::TearDown();
	}

	std::string path(const std::string &name) const { return dir_ + "/" + name; }

	/* Parses a file; items as "name=value@line", one per item. */
	bool		parse(const std::string &name, std::vector<std::string> *items,
					  int elevel = LOG)
	{
		ConfigVariable *head = nullptr;
		ConfigVariable *tail = nullptr;
		// Keeps the path alive while its c_str() is in use.
		const std::string p = path(name);
		const bool	ok = ParseConfigFile(p.c_str(), nullptr, true, 0, elevel, &head, &tail);

		// The list is filled even when parsing fails, so tests can check which settings survived
		// the errors. Clearing it first lets one vector serve several calls.
		items->clear();
		for (ConfigVariable *item = head; item; item = item->next)
			items->push_back(std::string(item->name) + "=" + item->value + "@" +
							 std::to_string(item->sourceline));
		// The items were copied into strings above, so the list can go. It is freed on failure as
		// well.
		FreeConfigVariables(head);
		return ok;
	}

	std::string dir_;
};

TEST_F(ConfigFileTest, ThreeWaysToWriteOneSetting)
{
	// The equals sign and the spaces around it are optional. Comment and blank lines give no item.
	write_file(path("a.conf"), "shared_buffers = 128MB\n"
			   "shared_buffers 128MB\n"
			   "\t shared_buffers=128MB   # a comment\n"
			   "# only a comment\n"
			   "\n");
	std::vector<std::string> items;

	ASSERT_TRUE(parse("a.conf", &items));
	// Repeated names all stay in the list, in file order; the parser does not merge them.
	EXPECT_EQ(items, (std::vector<std::string>{"shared_buffers=128MB@1", "shared_buffers=128MB@2",
												"shared_buffers=128MB@3"}));
}

// Exactly one of item and error is set, and a null item is what marks a case as a syntax error.
struct TokenCase
{
	const char *line;			/* one line of a file */
	const char *item;			/* "name=value", or null for a syntax error */
	const char *error;			/* the syntax error's message (file name as %s) */
};

TEST_F(ConfigFileTest, TokenRules)
{
	const TokenCase cases[] = {
		{"a.b = 'x'\n", "a.b=x", nullptr},
		{"x = a.b\n", nullptr, "syntax error in file \"%s\" line 1, near token \"a.b\""},
		{"x = 'vq_catalog.simple'\n", "x=vq_catalog.simple", nullptr},
		{"x = a.b/c\n", "x=a.b/c", nullptr},
		{"x = a.b.c\n", "x=a.b.c", nullptr},
		{"x = /abs/path\n", nullptr, "syntax error in file \"%s\" line 1, near token \"/\""},
		{"x = 1e5\n", nullptr, "syntax error in file \"%s\" line 1, near token \"5\""},
		{"x = 1.5e3\n", "x=1.5e3", nullptr},
		{"x = -.5\n", "x=-.5", nullptr},
		{"x = 127.0.0.1\n", nullptr, "syntax error in file \"%s\" line 1, near token \".0\""},
		{"x = '127.0.0.1'\n", "x=127.0.0.1", nullptr},
		{"x = 0x1F\n", "x=0x1F", nullptr},
		{"x = 0X1F\n", nullptr, "syntax error in file \"%s\" line 1, near token \"1F\""},
		{"x = -12kB\n", "x=-12kB", nullptr},
		{"x = ''\n", "x=", nullptr},
		{"x = on\n", "x=on", nullptr},
		{"x = 'it''s'\n", "x=it's", nullptr},
		{"x = 'it\\'s'\n", "x=it's", nullptr},
		{"x = '\\101'\n", "x=A", nullptr},
		{"x = 'a\\nb'\n", "x=a\nb", nullptr},
		{"x = 'a\\\\b'\n", "x=a\\b", nullptr},
		{"x = 'open\n", nullptr, "syntax error in file \"%s\" line 1, near token \"'\""},
		{"a.b.c = 1\n", nullptr, "syntax error in file \"%s\" line 1, near token \"a.b.c\""},
		{"x = 1 2\n", nullptr, "syntax error in file \"%s\" line 1, near token \"2\""},
		{"x = = 1\n", nullptr, "syntax error in file \"%s\" line 1, near token \"=\""},
		{"x =\n", nullptr, "syntax error in file \"%s\" line 1, near end of line"},
		{"x =", nullptr, "syntax error in file \"%s\" line 1, near end of line"},
		{"x", nullptr, "syntax error in file \"%s\" line 1, near end of line"},
		{"= 1\n", nullptr, "syntax error in file \"%s\" line 1, near token \"=\""},
		{"x = 'last line without newline'", "x=last line without newline", nullptr},
		{"x = \xc3\xa9t\xc3\xa9\n", "x=\xc3\xa9t\xc3\xa9", nullptr},
		{"x = @\n", nullptr, "syntax error in file \"%s\" line 1, near token \"@\""},
	};

	for (const TokenCase &c : cases)
	{
		write_file(path("t.conf"), c.line);
		// A new recorder for each case, so the reports checked below belong to this line only.
		ReportRecorder rec;
		std::vector<std::string> items;
		const bool	ok = parse("t.conf", &items);

		EXPECT_EQ(ok, c.item != nullptr) << c.line;
		if (c.item)
		{
			// Fatal, because the next line reads items[0].
			ASSERT_EQ(items.size(), 1u) << c.line;
			EXPECT_EQ(items[0], std::string(c.item) + "@1") << c.line;
			// The streamed text is evaluated only when the check fails, that is, when reports[0]
			// exists.
			EXPECT_TRUE(rec.reports.empty()) << c.line << ": " << rec.reports[0].message;
		}
		else
		{
			char		expected[512];

			// The message carries the file's full path, which differs on every run, so it is
			// filled in here.
			vq_snprintf(expected, sizeof expected, c.error, path("t.conf").c_str());
			ASSERT_FALSE(rec.reports.empty()) << c.line;
			EXPECT_EQ(rec.reports[0].message, expected) << c.line;
			EXPECT_EQ(rec.reports[0].sqlerrcode, ERRCODE_SYNTAX_ERROR) << c.line;
			EXPECT_TRUE(items.empty()) << c.line;
		}
	}
}

TEST_F(ConfigFileTest, SyntaxErrorsNameTheirLinesAndReadingGoesOn)
{
	write_file(path("e.conf"), "a = 1\n"
			   "b = = 2\n"
			   "\n"
			   "c = 3\n"
			   "d e f\n"
			   "g = 4");
	ReportRecorder rec;
	std::vector<std::string> items;
	const std::string p = path("e.conf");

	EXPECT_FALSE(parse("e.conf", &items));
	EXPECT_EQ(items, (std::vector<std::string>{"a=1@1", "c=3@4", "g=4@6"}));
	EXPECT_EQ(rec.messages_at(LOG),
			  (std::vector<std::string>{
				  "syntax error in file \"" + p + "\" line 2, near token \"=\"",
				  "syntax error in file \"" + p + "\" line 5, near token \"f\""}));
}

TEST_F(ConfigFileTest, TooManySyntaxErrorsAbandonTheFile)
{
	std::string text;

	// More bad lines than the limit of 100, so the last few and the good line after them are never
	// reached.
	for (int i = 0; i < 105; i++)
		text += "= bad\n";
	text += "ok = 1\n";
	write_file(path("many.conf"), text);
	const std::string abandon =
		"too many syntax errors found, abandoning file \"" + path("many.conf") + "\"";
	std::vector<std::string> items;
	{
		ReportRecorder rec;

		EXPECT_FALSE(parse("many.conf", &items));
		// 100 syntax errors and the message that abandons the file.
		EXPECT_EQ(rec.messages_at(LOG).size(), 101u);
		EXPECT_EQ(rec.messages_at(LOG).back(), abandon);
		EXPECT_EQ(rec.reports.back().sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
		EXPECT_TRUE(items.empty());
	}
	{
		/* At a child's level the first error abandons the file. */
		ReportRecorder rec;

		EXPECT_FALSE(parse("many.conf", &items, DEBUG2));
		// One syntax error and the abandoning message.
		EXPECT_EQ(rec.messages_at(DEBUG2).size(), 2u);
		EXPECT_EQ(rec.messages_at(DEBUG2).back(), abandon);
	}
}

TEST_F(ConfigFileTest, IncludesAreReadInPlaceRelativeToTheIncludingFile)
{
	mkdir(path("sub").c_str(), 0700);
	// The directive in capitals is recognized too, and a file missing there is only logged, so the
	// parse still succeeds.
	write_file(path("main.conf"), "a = 1\n"
			   "include 'sub/inner.conf'\n"
			   "INCLUDE_IF_EXISTS 'missing.conf'\n"
			   "b = 2\n");
	// deeper.conf is looked for in sub/, beside the file that names it, and not beside main.conf.
	write_file(path("sub/inner.conf"), "c = 3\ninclude 'deeper.conf'\n");
	write_file(path("sub/deeper.conf"), "d = 4\n");
	ReportRecorder rec;
	ConfigVariable *head = nullptr;
	ConfigVariable *tail = nullptr;
	const std::string p = path("main.conf");

	// Called directly because the parse helper leaves out the file name, which is what matters
	// here.
	ASSERT_TRUE(ParseConfigFile(p.c_str(), nullptr, true, 0, LOG, &head, &tail));
	std::vector<std::string> items;

	for (ConfigVariable *item = head; item; item = item->next)
		items.push_back(std::string(item->name) + "=" + item->value + " " + item->filename + ":" +
						std::to_string(item->sourceline));
	FreeConfigVariables(head);
	// Included settings stand where the include line was, so b, read after them, would override an
	// earlier b from an included file.
	EXPECT_EQ(items, (std::vector<std::string>{
						 "a=1 " + p + ":1",
						 "c=3 " + path("sub/inner.conf") + ":1",
						 "d=4 " + path("sub/deeper.conf") + ":1",
						 "b=2 " + p + ":4",
					 }));
	EXPECT_EQ(rec.messages_at(LOG),
			  (std::vector<std::string>{"skipping missing configuration file \"" +
										path("missing.conf") + "\""}));
}

TEST_F(ConfigFileTest, MissingIncludeAndNestingDepthAreErrors)
{
	write_file(path("main.conf"), "a = 1\ninclude 'nothere.conf'\nb = 2\n");
	ReportRecorder rec;
	std::vector<std::string> items;

	// A missing plain include makes the result false, but the lines after it are still read.
	EXPECT_FALSE(parse("main.conf", &items));
	EXPECT_EQ(items, (std::vector<std::string>{"a=1@1", "b=2@3"}));
	ASSERT_EQ(rec.reports.size(), 1u);
	EXPECT_EQ(rec.reports[0].message, "could not open configuration file \"" +
			  path("nothere.conf") + "\": No such file or directory");

	/* A file that includes itself stops at the depth limit instead of looping. */
	write_file(path("self.conf"), "x = 1\ninclude 'self.conf'\n");
	rec.reports.clear();
	EXPECT_FALSE(parse("self.conf", &items));
	// The file is read at depths 0 to 10, each adding x = 1, which makes 11 items; the next
	// include is refused.
	EXPECT_EQ(items.size(), 11u);
	ASSERT_EQ(rec.reports.size(), 1u);
	EXPECT_EQ(rec.reports[0].message,
			  "could not open configuration file \"self.conf\": maximum nesting depth exceeded");
	EXPECT_EQ(rec.reports[0].sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
}

TEST_F(ConfigFileTest, IncludeDirReadsConfFilesInByteOrder)
{
	mkdir(path("conf.d").c_str(), 0700);
	// A directory whose name ends in .conf must be skipped, not opened as a file.
	mkdir(path("conf.d/dir.conf").c_str(), 0700);
	// Byte order puts 10-a.conf before 9-b.conf, since '1' sorts before '9'; the numbers are not
	// compared as numbers.
	write_file(path("conf.d/9-b.conf"), "b = 9\n");
	write_file(path("conf.d/10-a.conf"), "a = 10\n");
	write_file(path("conf.d/.hidden.conf"), "hidden = 1\n");
	write_file(path("conf.d/notes.txt"), "txt = 1\n");
	write_file(path("conf.d/x.con"), "con = 1\n");
	write_file(path("conf.d/.conf"), "short = 1\n");
	write_file(path("main.conf"), "include_dir 'conf.d'\nlast = 1\n");
	std::vector<std::string> items;

	ASSERT_TRUE(parse("main.conf", &items));
	EXPECT_EQ(items, (std::vector<std::string>{"a=10@1", "b=9@1", "last=1@2"}));

	write_file(path("bad.conf"), "include_dir 'no_such_dir'\n");
	ReportRecorder rec;

	EXPECT_FALSE(parse("bad.conf", &items));
	ASSERT_EQ(rec.reports.size(), 1u);
	EXPECT_EQ(rec.reports[0].message, "could not open configuration directory \"" +
			  path("no_such_dir") + "\": No such file or directory");
}

TEST_F(ConfigFileTest, UnescapeQuotedValues)
{
	// An octal escape takes at most three digits: \0101 is \010, a backspace, followed by the
	// character 1. \777 is 511, of which the low eight bits, 0xff, are kept. A backslash before
	// any other character simply disappears, and a doubled quote gives one.
	const struct
	{
		const char *token;
		const char *value;
	}			cases[] = {
		{"''", ""},
		{"'plain'", "plain"},
		{"'\\b\\f\\n\\r\\t'", "\b\f\n\r\t"},
		{"'\\0101'", "\b1"},
		{"'\\777'", "\xff"},
		{"'\\q\\''", "q'"},
		{"''''", "'"},
		{"'a''b''c'", "a'b'c"},
	};

	for (const auto &c : cases)
	{
		char	   *v = unescape_config_string(c.token);

		EXPECT_STREQ(v, c.value) << c.token;
		// The caller owns the returned string, even for an empty value.
		pfree(v);
	}
}

TEST_F(ConfigFileTest, AbsoluteLocations)
{
	char	   *p = AbsoluteConfigLocation("/etc/x.conf", "/data/vortaq.conf");

	EXPECT_STREQ(p, "/etc/x.conf");
	pfree(p);
	// A relative name is resolved against the directory of the second argument, and the doubled
	// slash is collapsed.
	p = AbsoluteConfigLocation("sub//x.conf", "/data/conf/vortaq.conf");
	EXPECT_STREQ(p, "/data/conf/sub/x.conf");
	pfree(p);

	// Without a calling file, the data directory is the base.
	SetConfigOption("data_directory", "/srv/vq", VQC_VQMASTER, VQC_S_OVERRIDE);
	p = AbsoluteConfigLocation("extra.conf", nullptr);
	EXPECT_STREQ(p, "/srv/vq/extra.conf");
	pfree(p);
	// The setting outlives the test, so it has to be put back here.
	guc_restore_boot("data_directory");
}

/* Reloads of a configuration file in the supervisor. */
class ReloadTest : public ConfigFileTest
{
protected:
	void SetUp() override
	{
		ConfigFileTest::SetUp();
		file_ = path("vortaq.conf");
		// ProcessConfigFile takes no path; it finds the file through this setting. The file itself
		// does not exist until a test writes it.
		SetConfigOption("config_file", file_.c_str(), VQC_VQMASTER, VQC_S_OVERRIDE);
	}
	void TearDown() override
	{
		// Settings persist between tests. A test that sets a name not listed here must restore it
		// itself, as the custom setting in UnknownNamesOrSyntaxErrorsApplyNothing does.
		for (const char *name : {"config_file", "work_mem", "log_line_prefix", "shared_buffers",
								 "enable_sort", "max_connections", "timezone_abbreviations",
								 "client_encoding", "DateStyle"})
			guc_restore_boot(name);
		ConfigFileTest::TearDown();
	}

	std::string file_;
};

TEST_F(ReloadTest, StartAppliesTheFileAndRecordsWhereValuesCameFrom)
{
	write_file(file_, "work_mem = 2MB\n"
			   "log_line_prefix = '%m [%p] '\n"
			   "work_mem = 3MB\n"
			   "shared_buffers = 16MB\n");
	ProcessConfigFile(VQC_VQMASTER);
	// The last of the repeated lines wins: 3MB is 3072 in the kilobytes work_mem is kept in, and
	// the recorded line is 3.
	EXPECT_EQ(work_mem, 3072);
	EXPECT_STREQ(Log_line_prefix, "%m [%p] ");
	// Counted in buffers of 8kB: 16MB / 8kB = 2048.
	EXPECT_EQ(NBuffers, 2048);
	ConfigVariableCommon *wm = guc_record("work_mem");

	EXPECT_EQ(wm->source, VQC_S_FILE);
	// The reset value comes from the file as well, so resetting the setting returns to the file's
	// value and not to the built-in one.
	EXPECT_EQ(wm->reset_source, VQC_S_FILE);
	EXPECT_STREQ(wm->sourcefile, file_.c_str());
	EXPECT_EQ(wm->sourceline, 3);
	EXPECT_NE(config_load_time, 0);
}

TEST_F(ReloadTest, RemovedAndChangedSettings)
{
	write_file(file_, "work_mem = 2MB\nlog_line_prefix = '%m '\nenable_sort = off\n");
	// The first load makes the file the source of these values; only then can a reload see
	// log_line_prefix as removed.
	ProcessConfigFile(VQC_VQMASTER);

	write_file(file_, "work_mem = 4MB\nenable_sort = off\n");
	ReportRecorder rec;

	ProcessConfigFile(VQC_SIGHUP);
	// Removals are reported before changes, and enable_sort, whose value is the same in both
	// files, is not mentioned.
	EXPECT_EQ(rec.messages_at(LOG),
			  (std::vector<std::string>{
				  "parameter \"log_line_prefix\" removed from configuration file, reset to default",
				  "parameter \"work_mem\" changed to \"4MB\""}));
	EXPECT_STREQ(Log_line_prefix, "");
	EXPECT_EQ(guc_source("log_line_prefix"), VQC_S_DEFAULT);
	EXPECT_EQ(work_mem, 4096);
	EXPECT_FALSE(enable_sort);
}

/* vq_conf_load_time gives the time of the latest load, and a reload moves it. */
TEST_F(ReloadTest, ReloadMovesTheLoadTime)
{
	const Oid	fn = fmgr_internal_function("vq_conf_load_time");

	ASSERT_NE(fn, InvalidOid);
	write_file(file_, "work_mem = 2MB\n");
	ProcessConfigFile(VQC_VQMASTER);
	// The function returns the very value the load stored, so exact equality holds.
	EXPECT_EQ(DatumGetInt64(OidFunctionCall0(fn)), config_load_time);

	/* backdated, so that a reload within the same microsecond still shows */
	config_load_time = 0;

	const TimestampTz before = GetCurrentTimestamp();

	write_file(file_, "work_mem = 3MB\n");
	ProcessConfigFile(VQC_SIGHUP);
	EXPECT_GE(DatumGetInt64(OidFunctionCall0(fn)), before);
}

TEST_F(ReloadTest, RestartOnlySettingsAndBadValuesLeaveTheRestApplied)
{
	write_file(file_, "shared_buffers = 16MB\nmax_connections = 50\nwork_mem = 2MB\n");
	ProcessConfigFile(VQC_VQMASTER);

	/* shared_buffers removed, max_connections changed, a bad value, a good change. */
	write_file(file_, "max_connections = 60\nenable_sort = maybe\nwork_mem = 8MB\n");
	ReportRecorder rec;

	ProcessConfigFile(VQC_SIGHUP);
	// The removed setting comes first, then the others in file order. Neither the two restart-only
	// settings nor the bad value stops work_mem, which comes last, from being applied.
	EXPECT_EQ(rec.messages_at(LOG),
			  (std::vector<std::string>{
				  "parameter \"shared_buffers\" cannot be changed without restarting the server",
				  "parameter \"max_connections\" cannot be changed without restarting the server",
				  "parameter \"enable_sort\" requires a Boolean value",
				  "parameter \"work_mem\" changed to \"8MB\"",
				  "configuration file \"" + file_ +
					  "\" contains errors; unaffected changes were applied"}));
	EXPECT_EQ(rec.reports.back().sqlerrcode, ERRCODE_CONFIG_FILE_ERROR);
	// Removing shared_buffers does not reset it either: the running value stays until a restart.
	EXPECT_EQ(NBuffers, 2048);
	EXPECT_EQ(MaxConnections, 50);
	EXPECT_EQ(work_mem, 8192);
	EXPECT_TRUE(enable_sort);
}

TEST_F(ReloadTest, UnknownNamesOrSyntaxErrorsApplyNothing)
{
	write_file(file_, "work_mem = 2MB\n");
	ProcessConfigFile(VQC_VQMASTER);

	// Both files begin with a valid work_mem change, so a value still at 2048 afterwards shows
	// that nothing was applied, not even the lines before the error.
	const struct
	{
		const char *text;
		const char *first_error;
	}			cases[] = {
		{"work_mem = 4MB\nno_such_setting = 1\n",
		 "unrecognized configuration parameter \"no_such_setting\" in file \"%s\" line 2"},
		{"work_mem = 4MB\nwork_mem = = 1\n", "syntax error in file \"%s\" line 2, near token \"=\""},
	};

	for (const auto &c : cases)
	{
		write_file(file_, c.text);
		ReportRecorder rec;

		ProcessConfigFile(VQC_SIGHUP);
		char		expected[512];

		vq_snprintf(expected, sizeof expected, c.first_error, file_.c_str());
		const std::vector<std::string> logged = rec.messages_at(LOG);

		// The specific error and one closing summary, nothing else.
		ASSERT_EQ(logged.size(), 2u) << c.text;
		EXPECT_EQ(logged[0], expected);
		EXPECT_EQ(logged[1], "configuration file \"" + file_ +
				  "\" contains errors; no changes were applied");
		EXPECT_EQ(work_mem, 2048) << c.text;
	}

	/* A dotted name is a custom setting: accepted without a test. */
	write_file(file_, "regtest_reload.opt = 'x'\nwork_mem = 4MB\n");
	ProcessConfigFile(VQC_SIGHUP);
	EXPECT_EQ(work_mem, 4096);
	EXPECT_EQ(guc_value("regtest_reload.opt"), "x");
	// Not in the list TearDown restores.
	guc_restore_boot("regtest_reload.opt");
}

TEST_F(ReloadTest, ErrorsAtStartAreFatalToTheStart)
{
	write_file(file_, "work_mem = 1\n");
	ReportRecorder rec;
	// In the start context a bad value raises an error, whereas a reload only logs it and carries
	// on.
	const CaughtError e = catch_error([] { ProcessConfigFile(VQC_VQMASTER); });

	EXPECT_EQ(e.message, "configuration file \"" + file_ + "\" contains errors");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_CONFIG_FILE_ERROR);

	unlink(file_.c_str());
	const CaughtError missing = catch_error([] { ProcessConfigFile(VQC_VQMASTER); });

	// The raised message is the same for a missing file; the actual reason is found only in the
	// log, which rec has been collecting since before the first call.
	EXPECT_EQ(missing.message, "configuration file \"" + file_ + "\" contains errors");
	EXPECT_TRUE(rec.has("could not open configuration file \"" + file_ +
						"\": No such file or directory"));
}

TEST_F(ReloadTest, ChildrenReloadQuietly)
{
	write_file(file_, "work_mem = 2MB\n");
	ProcessConfigFile(VQC_VQMASTER);
	// "bad line" is well-formed, since the equals sign is optional: it sets an unknown parameter
	// named bad, so the whole reload is refused.
	write_file(file_, "work_mem = 4MB\nbad line\n");
	// Set only after the first load, which runs as the supervisor. The flag is global and must be
	// cleared again, or later tests would find their messages at DEBUG2 instead of LOG.
	IsUnderVqmaster = true;
	{
		ReportRecorder rec;

		ProcessConfigFile(VQC_SIGHUP);
		EXPECT_TRUE(rec.messages_at(LOG).empty());
		EXPECT_FALSE(rec.messages_at(DEBUG2).empty());
	}
	write_file(file_, "work_mem = 4MB\n");
	{
		ReportRecorder rec;

		ProcessConfigFile(VQC_SIGHUP);
		// Even a successful change is not announced at LOG in a child; the check of work_mem below
		// shows that it did take effect.
		EXPECT_TRUE(rec.messages_at(LOG).empty());
	}
	IsUnderVqmaster = false;
	EXPECT_EQ(work_mem, 4096);
}

}							/* namespace */
