/*
 * report_test.cpp
 *	  Tests of report construction: who gets a report, what level it really
 *	  has, what the setters store, %m, SQLSTATEs and the one-line elog form.
 */
#include "error_test_support.h"
#include "strerror_double.h"

#include <functional>

using namespace error_test;

namespace
{
// Adds nothing to ErrorTest but a suite name of its own. The tests look at a report in two ways:
// they copy it while it is still open, or let it finish and read it from captured. Tests that
// finish several reports in a loop clear captured themselves, so that index 0 is the current case.
class ReportTest : public ErrorTest
{
};

/* Opens a report, hands its copy to check, and drops it again. */
template <typename Check>
void
with_open_report(int elevel, Check &&check)
{
	vq::ErrorTryBlock recovery_point;	/* keeps ERROR an ERROR */

	// ASSERT_TRUE returns from the enclosing function, which must therefore return void. A failure
	// here leaves only this helper, so check does not run but the caller's loop goes on.
	ASSERT_TRUE(errstart(elevel, "src/backend/some/dir/file.cpp", 42, "somefunc", nullptr));
	ErrorData  *copy = CopyErrorData();

	// The report is examined while still open and is then flushed without errfinish. That is why a
	// caller can pass FATAL and look at the record without the process ending.
	check(to_report(copy));
	FreeErrorData(copy);
	FlushErrorState();
}

// Checks the filter twice for each row: directly through is_log_level_output, and through
// errstart, which must record the same answer in output_to_server.
TEST_F(ReportTest, ServerLogFilter)
{
	struct Case
	{
		int			elevel;
		int			setting;
		bool		logged;
	};
	// LOG is the odd one out, because its place depends on which side it stands. As a message
	// level it passes a setting of ERROR but not FATAL; as a setting it stops even ERROR, so
	// {ERROR, LOG} is false while {FATAL, LOG} is true.
	const Case	cases[] = {
		/* LOG and COMMERROR rank between ERROR and FATAL */
		{LOG, ERROR, true},
		{LOG, FATAL, false},
		{LOG, PANIC, false},
		{LOG, LOG, true},
		{LOG, WARNING, true},
		{LOG, DEBUG5, true},
		{COMMERROR, ERROR, true},
		{COMMERROR, FATAL, false},
		{COMMERROR, LOG, true},
		/* with the setting at LOG only FATAL and PANIC pass besides LOG */
		{WARNING, LOG, false},
		{ERROR, LOG, false},
		{INFO, LOG, false},
		{DEBUG1, LOG, false},
		{FATAL, LOG, true},
		{PANIC, LOG, true},
		/* otherwise by rank */
		{WARNING, WARNING, true},
		{NOTICE, WARNING, false},
		{DEBUG1, DEBUG1, true},
		{DEBUG2, DEBUG1, false},
		{ERROR, FATAL, false},
		{FATAL, FATAL, true},
		{FATAL, PANIC, false},
		{PANIC, PANIC, true},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "level " << c.elevel << " setting " << c.setting);
		EXPECT_EQ(is_log_level_output(c.elevel, c.setting), c.logged);

		/* errstart applies the same filter against log_min_messages */
		log_min_messages = c.setting;
		// Without a recovery point errstart would raise ERROR to FATAL. The row {ERROR, FATAL,
		// false} would then be tested as FATAL against FATAL and come out as logged.
		vq::ErrorTryBlock recovery_point;
		const bool	opened = errstart(c.elevel, __FILE__, __LINE__, __func__, nullptr);

		if (c.elevel < ERROR)
		{
			// Below ERROR a report opens if the log or the client wants it, so this equality needs
			// a setup in which no client takes the report. ClientFilter shows that INFO would
			// otherwise open one whatever the log setting is.
			EXPECT_EQ(opened, c.logged);
		}
		else
		{
			EXPECT_TRUE(opened) << "errstart never declines ERROR and above";
		}
		if (opened)
		{
			ErrorData  *copy = CopyErrorData();

			// An open report need not be a logged one. ERROR with the setting at LOG opens,
			// because control has to leave the caller, yet its output_to_server is false.
			EXPECT_EQ(copy->output_to_server, c.logged);
			FreeErrorData(copy);
			// Drops the entry without finishing it, so FATAL and PANIC have no effect here. An
			// entry left open would also raise the level of later errors, as LevelPromotion shows.
			FlushErrorState();
		}
	}
}

TEST_F(ReportTest, ClientFilter)
{
	struct Case
	{
		int			elevel;
		int			client_min;
		bool		authenticating;
		DestKind	dest;
		bool		sent;
	};
	// During authentication client_min is not consulted: ERROR is sent although it is PANIC, and
	// WARNING is held back although it is DEBUG5. Outside authentication the same ERROR against
	// PANIC is not sent.
	const Case	cases[] = {
		{INFO, ERROR, false, DestRemote, true},	/* INFO always reaches the client */
		{INFO, ERROR, true, DestRemote, false},	/* ...but not during authentication */
		{NOTICE, NOTICE, false, DestRemote, true},
		{NOTICE, WARNING, false, DestRemote, false},
		{WARNING, WARNING, false, DestRemote, true},
		{LOG, LOG, false, DestRemote, true},
		{LOG, NOTICE, false, DestRemote, false},
		{DEBUG1, DEBUG5, false, DestRemote, true},
		{COMMERROR, DEBUG5, false, DestRemote, false},	/* never to the client */
		{WARNING, DEBUG5, true, DestRemote, false},
		{ERROR, PANIC, true, DestRemote, true},	/* authentication: ERROR and above */
		{FATAL, PANIC, true, DestRemote, true},
		{ERROR, PANIC, false, DestRemote, false},
		{ERROR, ERROR, false, DestRemote, true},
		{WARNING, DEBUG5, false, DestDebug, false},	/* no remote client */
		{ERROR, DEBUG5, false, DestNone, false},
	};

	// With the log out of the way, whether a report below ERROR opens depends on the client alone,
	// so opened can be compared with sent.
	log_min_messages = PANIC;	/* nothing below PANIC goes to the log */
	for (const Case &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "level " << c.elevel << " client_min " << c.client_min
					 << " auth " << c.authenticating << " dest " << c.dest);
		client_min_messages = c.client_min;
		ClientAuthInProgress = c.authenticating;
		whereToSendOutput = c.dest;

		vq::ErrorTryBlock recovery_point;
		const bool	opened = errstart(c.elevel, __FILE__, __LINE__, __func__, nullptr);

		if (c.elevel < ERROR)
		{
			EXPECT_EQ(opened, c.sent);
		}
		if (opened)
		{
			ErrorData  *copy = CopyErrorData();

			// For ERROR and above this is the check that counts, since such a report opens even if
			// nobody is to receive it: ERROR against PANIC opens with output_to_client false.
			EXPECT_EQ(copy->output_to_client, c.sent);
			FreeErrorData(copy);
			FlushErrorState();
		}
	}
}

TEST_F(ReportTest, UnwantedReportEvaluatesNoSetter)
{
	log_min_messages = WARNING;
	client_min_messages = WARNING;
	// A remote client is present on purpose, so that the client threshold has to turn the NOTICE
	// down and not merely the lack of a client.
	whereToSendOutput = DestRemote;

	int			evaluated = 0;

	// The increment sits inside the argument, so the counter moves only if the macro evaluates its
	// setters. This is why callers must not put needed side effects into report arguments.
	ereport(NOTICE, (errmsg("notice %d", ++evaluated)));
	elog(NOTICE, "notice %d", ++evaluated);
	EXPECT_EQ(evaluated, 0) << "elog is an ereport: neither evaluates the arguments of an unwanted report";
	EXPECT_TRUE(captured.empty());
	EXPECT_TRUE(client_output().empty());
}

// Checks the level errstart really gives a report. Critical sections turn ERROR and FATAL into
// PANIC; a missing recovery point, ExitOnAnyError or a running proc_exit turns ERROR into FATAL;
// and an error is never weaker than a more severe report already open. WARNING is left alone
// throughout.
TEST_F(ReportTest, LevelPromotion)
{
	struct Case
	{
		const char *what;
		int			elevel;
		bool		recovery_point;
		bool		exit_on_any_error;
		bool		exit_in_progress;
		uint32		crit_sections;
		int			open_level;		/* a report already open, 0 for none */
		int			expected;
	};
	const Case	cases[] = {
		{"ERROR without recovery point", ERROR, false, false, false, 0, 0, FATAL},
		{"ERROR with recovery point", ERROR, true, false, false, 0, 0, ERROR},
		{"ExitOnAnyError", ERROR, true, true, false, 0, 0, FATAL},
		{"proc_exit in progress", ERROR, true, false, true, 0, 0, FATAL},
		{"ERROR in critical section", ERROR, true, false, false, 1, 0, PANIC},
		{"FATAL in critical section", FATAL, true, false, false, 2, 0, PANIC},
		{"WARNING in critical section", WARNING, true, false, false, 1, 0, WARNING},
		{"FATAL with ExitOnAnyError", FATAL, true, true, false, 0, 0, FATAL},
		{"ERROR under an open FATAL", ERROR, true, false, false, 0, FATAL, FATAL},
		{"ERROR under an open WARNING", ERROR, true, false, false, 0, WARNING, ERROR},
		{"FATAL under an open PANIC", FATAL, true, false, false, 0, PANIC, PANIC},
		{"WARNING under an open FATAL", WARNING, true, false, false, 0, FATAL, WARNING},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		// Held in an optional because one row needs to run with no recovery point at all. It is
		// destroyed at the end of each pass, so no row inherits the one before.
		std::optional<vq::ErrorTryBlock> recovery_point;

		if (c.recovery_point)
			recovery_point.emplace();
		// Opened before the flags are set, so that they act only on the second errstart, the one
		// under test.
		if (c.open_level != 0)
		{
			ASSERT_TRUE(errstart(c.open_level, __FILE__, __LINE__, __func__, nullptr));
		}
		ExitOnAnyError = c.exit_on_any_error;
		proc_exit_inprogress = c.exit_in_progress;
		CritSectionCount = c.crit_sections;

		const bool	opened = errstart(c.elevel, __FILE__, __LINE__, __func__, nullptr);

		// Put back before the assertion below, which returns from the test on failure and would
		// leave the flags set for whatever runs next.
		ExitOnAnyError = false;
		proc_exit_inprogress = false;
		CritSectionCount = 0;
		ASSERT_TRUE(opened);

		ErrorData  *copy = CopyErrorData();

		// The copy is of the newest entry, not the outer one: WARNING under an open FATAL must
		// read WARNING here.
		EXPECT_EQ(copy->elevel, c.expected);
		FreeErrorData(copy);
		// Must drop the outer report as well as the inner one. If the open FATAL stayed behind,
		// the next row, ERROR under an open WARNING, would come out as FATAL instead of ERROR.
		FlushErrorState();
	}
}

// Checks what errstart alone fills in, before any setter runs. The default SQLSTATE follows the
// level: 00000 below WARNING, 01000 for WARNING, XX000 from ERROR up.
TEST_F(ReportTest, RecordOfANewReport)
{
	struct Case
	{
		int			elevel;
		const char *sqlstate;
	};
	const Case	cases[] = {
		{DEBUG3, "00000"}, {LOG, "00000"}, {INFO, "00000"}, {NOTICE, "00000"},
		{WARNING, "01000"}, {ERROR, "XX000"}, {FATAL, "XX000"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.elevel);
		// Set right before the report opens, because errstart records errno at that moment.
		// Nothing that may change errno can go between this and the call.
		errno = EEXIST;
		with_open_report(c.elevel, [&](const Report &r) {
			EXPECT_EQ(r.elevel, c.elevel);
			EXPECT_EQ(r.sqlstate, c.sqlstate);
			EXPECT_EQ(r.filename, "file.cpp") << "only the part after the last '/'";
			EXPECT_EQ(r.lineno, 42);
			EXPECT_EQ(r.funcname, "somefunc");
			EXPECT_EQ(r.domain, VQ_TEXTDOMAIN_SERVER);
			EXPECT_EQ(r.context_domain, VQ_TEXTDOMAIN_SERVER);
			EXPECT_EQ(r.saved_errno, EEXIST);
			EXPECT_EQ(r.message, std::nullopt);
			EXPECT_FALSE(r.show_funcname);
			EXPECT_EQ(r.cursorpos, 0);
		});
	}

	/* names without '/' are kept whole; a plug-in's domain covers context lines too */
	struct NameCase
	{
		const char *given;
		const char *stored;
	};
	// Only '/' separates directories, so a backslash path is kept whole. A name ending in '/' has
	// nothing after the last one and is stored as an empty string, not as null.
	const NameCase names[] = {{"plain.cpp", "plain.cpp"}, {"dir\\win.cpp", "dir\\win.cpp"},
							  {"/abs/x.cpp", "x.cpp"}, {"trailing/", ""}};

	for (const NameCase &n : names)
	{
		vq::ErrorTryBlock recovery_point;

		ASSERT_TRUE(errstart(WARNING, n.given, 1, "f", "plugin-7"));
		ErrorData  *copy = CopyErrorData();

		EXPECT_STREQ(copy->filename, n.stored);
		EXPECT_STREQ(copy->domain, "plugin-7");
		EXPECT_STREQ(copy->context_domain, "plugin-7");
		FreeErrorData(copy);
		FlushErrorState();
	}
}

TEST_F(ReportTest, MessageSettersFillTheirFields)
{
	ereport(NOTICE,
			(errmsg("first %d", 1), errmsg("message %s", "two"),
			 errdetail("detail %d", 3), errdetail_log("log detail %d", 4),
			 errhint("hint %d", 5)));
	ereport(NOTICE, (errmsg_internal("internal %s", "msg"), errdetail_internal("internal %s", "det")));

	ASSERT_EQ(captured.size(), 2u);
	EXPECT_EQ(captured[0].message, "message two") << "a second errmsg replaces the first";
	EXPECT_EQ(captured[0].detail, "detail 3");
	EXPECT_EQ(captured[0].detail_log, "log detail 4");
	EXPECT_EQ(captured[0].hint, "hint 5");
	// A field no setter touched is absent, which is not the same as an empty string.
	EXPECT_EQ(captured[0].context, std::nullopt);
	EXPECT_EQ(captured[1].message, "internal msg");
	EXPECT_EQ(captured[1].detail, "internal det");
	EXPECT_EQ(captured[1].detail_log, std::nullopt);
}

TEST_F(ReportTest, PluralForms)
{
	struct Case
	{
		unsigned long n;
		const char *expected;
	};
	// The singular is used for exactly 1. The row with 21 guards against a rule based on the last
	// digit, and 0 takes the plural.
	const Case	cases[] = {{0, "0 rows"}, {1, "1 row"}, {2, "2 rows"}, {21, "21 rows"}};

	for (const Case &c : cases)
	{
		captured.clear();
		// The count is passed twice: the first chooses between the two formats, the second is the
		// argument that %lu prints.
		ereport(NOTICE, (errmsg_plural("%lu row", "%lu rows", c.n, c.n),
						 errdetail_plural("%lu row", "%lu rows", c.n, c.n)));
		ASSERT_EQ(captured.size(), 1u);
		EXPECT_EQ(captured[0].message, c.expected);
		EXPECT_EQ(captured[0].detail, c.expected);
	}
}

TEST_F(ReportTest, ErrnoText)
{
	struct Case
	{
		const char *what;
		const char *format;
		int			saved_errno;
		const char *replaced_text;	/* the C library's text for saved_errno, or keep */
		// Needed because a null replaced_text has two meanings: with replace false the library's
		// text is kept, with replace true the library is made to return null for that errno.
		bool		replace;
		std::string expected;
	};
	// The expected texts call strerror while the table is built, before any replacement is in
	// place. In "%%m" the first percent escapes the second, so m is an ordinary letter; in "100%%
	// %m" the escaped pair ends before the real %m. Percent signs within an error text must come
	// out unchanged and not act as conversions.
	const Case	cases[] = {
		{"plain", "open: %m", ENOENT, nullptr, false, std::string("open: ") + strerror(ENOENT)},
		{"twice", "%m / %m", EIO, nullptr, false,
		 std::string(strerror(EIO)) + " / " + strerror(EIO)},
		{"doubled percent before m", "%%m stays", ENOENT, nullptr, false, "%m stays"},
		{"doubled percent then %m", "100%% %m", EACCES, nullptr, false,
		 std::string("100% ") + strerror(EACCES)},
		{"percent in the error text", "write: %m", 4242, "disk 100% full %s %d", true,
		 "write: disk 100% full %s %d"},
		{"empty text falls back to the name", "%m", ENOENT, "", true, "ENOENT"},
		{"missing text falls back to the name", "%m", EXDEV, nullptr, true, "EXDEV"},
		{"'?' text falls back to the name", "%m", EIO, "?unknown", true, "EIO"},
		{"no name either", "%m", 4243, "", true, "operating system error 4243"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		captured.clear();

		std::optional<ScopedStrerror> replaced;

		// The replacement lasts until the end of this pass, so it covers the report and is gone
		// before the next row.
		if (c.replace)
			replaced.emplace(c.saved_errno, c.replaced_text);
		// Assigned after the replacement is set up, so that nothing done there can change the
		// value errstart records.
		errno = c.saved_errno;
		// No format in the table has a conversion for the 0. If an error text holding %s were
		// pasted into the format as it is, formatting would try to read arguments for it.
		ereport(NOTICE, (errmsg_internal(c.format, 0)));
		ASSERT_EQ(captured.size(), 1u);
		EXPECT_EQ(captured[0].message, c.expected);
	}
}

TEST_F(ReportTest, ErrnoIsTakenWhenTheReportOpens)
{
	errno = ENOENT;
	// The comma expression sets errno to EACCES while the arguments are evaluated, which happens
	// after errstart has saved ENOENT. The message must still carry the text for ENOENT, so
	// setters may call code that changes errno.
	ereport(NOTICE, (errmsg("%s: %m", (errno = EACCES, "file"))));

	/* and so does elog, which is the same path */
	errno = ENOENT;
	elog(NOTICE, "%s: %m", (errno = EACCES, "file"));

	ASSERT_EQ(captured.size(), 2u);
	const std::string expected = std::string("file: ") + strerror(ENOENT);

	EXPECT_EQ(captured[0].message, expected);
	EXPECT_EQ(captured[1].message, expected);
}

TEST_F(ReportTest, SqlStatePacking)
{
	struct Case
	{
		const char *text;
		int			packed;		/* -1: only the round trip is checked */
	};
	// Each character gives six bits, its distance from '0', with the first character lowest. For
	// "01000" that is 1 * 64 = 64. For "XX000", 'X' is 40 away from '0', giving 40 + 40 * 64 =
	// 2600. For "53200" it is 5 + 3 * 64 + 2 * 4096 = 8389.
	const Case	cases[] = {
		{"00000", 0}, {"01000", 64}, {"XX000", 2600}, {"53200", 8389},
		{"42P01", -1}, {"22012", -1}, {"08006", -1}, {"HV000", -1}, {"P0001", -1}, {"2BP01", -1},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.text);
		const int	packed = MAKE_SQLSTATE(c.text[0], c.text[1], c.text[2], c.text[3], c.text[4]);

		if (c.packed >= 0)
		{
			EXPECT_EQ(packed, c.packed);
		}
		EXPECT_STREQ(unpack_sql_state(packed), c.text);
	}
	// Ties the named constants to the packed values worked out in the table, for 53200 and XX000.
	EXPECT_EQ(ERRCODE_OUT_OF_MEMORY, 8389);
	EXPECT_EQ(ERRCODE_INTERNAL_ERROR, 2600);
}

TEST_F(ReportTest, ErrcodeFromSavedErrno)
{
	struct Case
	{
		int			saved_errno;
		const char *file_access;
		const char *socket_access;
	};
	// The two mappings are separate: EPIPE means a lost connection only to the socket helper, and
	// ENOENT a missing file only to the file helper. An errno that a helper does not know, 0
	// included, gives XX000.
	const Case	cases[] = {
		{EPERM, "42501", "XX000"},
		{EACCES, "42501", "XX000"},
		{EROFS, "42501", "XX000"},
		{ENOENT, "58P01", "XX000"},
		{EEXIST, "58P02", "XX000"},
		{ENOTDIR, "42809", "XX000"},
		{EISDIR, "42809", "XX000"},
		{ENOTEMPTY, "42809", "XX000"},
		{ENOSPC, "53100", "XX000"},
		{ENFILE, "53000", "XX000"},
		{EMFILE, "53000", "XX000"},
		{EIO, "58030", "XX000"},
		{EPIPE, "XX000", "08006"},
		{ECONNRESET, "XX000", "08006"},
		{ECONNREFUSED, "XX000", "XX000"},
		{EINVAL, "XX000", "XX000"},
		{0, "XX000", "XX000"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.saved_errno);
		for (const bool socket : {false, true})
		{
			// Set again on each inner pass, because the line after errstart overwrites it.
			errno = c.saved_errno;
			ASSERT_TRUE(errstart(WARNING, __FILE__, __LINE__, __func__, nullptr));
			errno = EAGAIN;		/* what counts is the errno when the report opened */
			if (socket)
				errcode_for_socket_access();
			else
				errcode_for_file_access();
			// A WARNING starts out as 01000, so reading XX000 shows that the helper stored a code
			// and did not just leave the default.
			EXPECT_STREQ(unpack_sql_state(geterrcode()), socket ? c.socket_access : c.file_access);
			FlushErrorState();
		}
	}
}

TEST_F(ReportTest, ObjectNamesAndPositions)
{
	using Field = std::optional<std::string> Report::*;
	struct Case
	{
		int			letter;
		Field		field;
	};
	// Pairs each field letter with a pointer to the member it should fill, so one loop can check
	// both that the right field is set and that the other four stay absent.
	const Case	cases[] = {
		{'s', &Report::schema_name},
		{'t', &Report::table_name},
		{'c', &Report::column_name},
		{'d', &Report::datatype_name},
		{'n', &Report::constraint_name},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(static_cast<char>(c.letter));
		captured.clear();
		ereport(NOTICE, (errmsg("m"), err_generic_string(c.letter, "old"),
						 err_generic_string(c.letter, "name")));
		ASSERT_EQ(captured.size(), 1u);
		EXPECT_EQ(captured[0].*c.field, "name");
		for (const Case &other : cases)
		{
			if (other.letter != c.letter)
			{
				EXPECT_EQ(captured[0].*other.field, std::nullopt);
			}
		}
	}

	captured.clear();
	{
		// The report is built by hand here because the getters need it open. They have to run
		// before errfinish, which closes the report and hands it on to captured.
		vq::ErrorTryBlock recovery_point;

		ASSERT_TRUE(errstart(NOTICE, __FILE__, __LINE__, __func__, nullptr));
		errposition(17);
		internalerrposition(4);
		internalerrquery("SELECT old");
		internalerrquery("SELECT 1");
		errhidestmt(true);
		errfunction("shown_function");
		EXPECT_EQ(geterrposition(), 17);
		EXPECT_EQ(getinternalerrposition(), 4);
		errfinish(0);
	}
	ASSERT_EQ(captured.size(), 1u);
	EXPECT_EQ(captured[0].cursorpos, 17);
	EXPECT_EQ(captured[0].internalpos, 4);
	EXPECT_EQ(captured[0].internalquery, "SELECT 1");
	EXPECT_TRUE(captured[0].hide_stmt);
	EXPECT_TRUE(captured[0].show_funcname);
	EXPECT_EQ(captured[0].funcname, "shown_function");

	/* a null internal query clears it */
	captured.clear();
	ereport(NOTICE, (errmsg("m"), internalerrquery("SELECT 1"), internalerrquery(nullptr)));
	ASSERT_EQ(captured.size(), 1u);
	EXPECT_EQ(captured[0].internalquery, std::nullopt);
}

TEST_F(ReportTest, UnknownObjectFieldIsAnError)
{
	auto		caught = catch_error([] {
		ereport(NOTICE, (errmsg("never emitted"), err_generic_string('x', "value")));
	});

	ASSERT_TRUE(caught.has_value());
	EXPECT_EQ(caught->elevel, ERROR);
	// 120 is the character code of 'x': the message prints the field id as a number.
	EXPECT_EQ(caught->message, "unsupported ErrorData field id: 120");
	EXPECT_EQ(caught->sqlstate, "XX000");
	EXPECT_TRUE(captured.empty()) << "the NOTICE under construction is dropped";
}

TEST_F(ReportTest, ContextDomain)
{
	vq::ErrorTryBlock recovery_point;

	// The domain given to errstart fills both fields; the calls below then change the one for
	// context lines alone.
	ASSERT_TRUE(errstart(NOTICE, __FILE__, __LINE__, __func__, "plugin-1"));
	set_errcontext_domain("plugin-2");

	ErrorData  *copy = CopyErrorData();

	EXPECT_STREQ(copy->domain, "plugin-1");
	EXPECT_STREQ(copy->context_domain, "plugin-2");
	FreeErrorData(copy);

	// Null selects the server's domain and does not go back to "plugin-1", the domain the report
	// was opened with. A fresh copy is needed to see it, since the earlier one is a snapshot.
	set_errcontext_domain(nullptr);
	copy = CopyErrorData();
	EXPECT_STREQ(copy->context_domain, VQ_TEXTDOMAIN_SERVER);
	FreeErrorData(copy);
	FlushErrorState();
}

// Each call must raise an ERROR of its own when no report is open. The rows depend on one another
// in this: if one left an entry behind, the next call would find an open report and succeed.
TEST_F(ReportTest, SettersNeedAnOpenReport)
{
	const std::pair<const char *, std::function<void()>> misuses[] = {
		{"errmsg", [] { errmsg("x"); }},
		{"errdetail", [] { errdetail("x"); }},
		{"errcontext_msg", [] { errcontext_msg("x"); }},
		{"errcode", [] { errcode(ERRCODE_INTERNAL_ERROR); }},
		{"err_generic_string", [] { err_generic_string('s', "x"); }},
		{"errfinish", [] { errfinish(0); }},
		{"geterrcode", [] { geterrcode(); }},
		{"EmitErrorReport", [] { EmitErrorReport(); }},
		{"CopyErrorData", [] { CopyErrorData(); }},
		{"elog_finish", [] { elog_finish(WARNING, "x"); }},
	};

	for (const auto &[name, misuse] : misuses)
	{
		SCOPED_TRACE(name);
		auto		caught = catch_error(misuse);

		ASSERT_TRUE(caught.has_value());
		EXPECT_EQ(caught->elevel, ERROR);
		EXPECT_EQ(caught->message, "errstart was not called");
	}
	EXPECT_TRUE(captured.empty());
}

TEST_F(ReportTest, BadFormatInASetterIsAnError)
{
	/* through a variable, to get it past the compiler's format check */
	static const char *bad = "%1$d %d";
	// The format mixes a numbered argument with an unnumbered one, which printf formats do not
	// allow. It is static so that the lambdas can use it without capturing it. In the
	// errmsg_plural row the 2 is the count and 1, 2 are the arguments.
	const std::pair<const char *, std::function<void()>> setters[] = {
		{"errmsg", [] { ereport(WARNING, (errmsg(bad, 1, 2))); }},
		{"errmsg_plural", [] { ereport(WARNING, (errmsg_plural(bad, bad, 2, 1, 2))); }},
		{"errdetail", [] { ereport(WARNING, (errmsg("m"), errdetail(bad, 1, 2))); }},
		{"errhint", [] { ereport(WARNING, (errmsg("m"), errhint(bad, 1, 2))); }},
		{"errcontext", [] { ereport(WARNING, (errmsg("m"), errcontext(bad, 1, 2))); }},
		{"elog", [] { elog(WARNING, bad, 1, 2); }},
		{"format_elog_string", [] { format_elog_string(bad, 1, 2); }},
	};

	for (const auto &[name, report] : setters)
	{
		SCOPED_TRACE(name);
		auto		caught = catch_error(report);

		ASSERT_TRUE(caught.has_value());
		EXPECT_EQ(caught->elevel, ERROR);
		EXPECT_EQ(caught->sqlstate, "XX000");
		EXPECT_EQ(caught->message, std::string("could not format string: invalid format \"") + bad + "\"");
		// Shows that the failed report's partly built strings were released too, so repeated
		// failures do not pile up memory in ErrorContext.
		EXPECT_TRUE(MemoryContextIsEmpty(ErrorContext));
	}
	EXPECT_TRUE(captured.empty()) << "the interrupted warnings are never emitted";

	/* and the reporter works as before */
	ereport(NOTICE, (errmsg("afterwards %d", 1)));
	ASSERT_EQ(captured.size(), 1u);
	EXPECT_EQ(captured[0].message, "afterwards 1");
}

TEST_F(ReportTest, OneLineReports)
{
	// The elog call must stay on the very next line. Anything put between the two, even a comment,
	// makes the lineno check below fail.
	const int	line = __LINE__ + 1;
	elog(WARNING, "value %d of %s", 5, "five");

	ASSERT_EQ(captured.size(), 1u);
	const Report &r = captured[0];

	EXPECT_EQ(r.elevel, WARNING);
	EXPECT_EQ(r.message, "value 5 of five");
	EXPECT_EQ(r.sqlstate, "01000");
	EXPECT_EQ(r.filename, "report_test.cpp");
	EXPECT_EQ(r.lineno, line);
	// Google Test puts the body of a TEST_F into a method called TestBody, and that is what
	// __func__ yields here.
	EXPECT_EQ(r.funcname, "TestBody");
	EXPECT_EQ(r.domain, VQ_TEXTDOMAIN_SERVER);

	/*
	 * A declined elog must pop the entry elog_start pushed: more declined
	 * reports than the stack has entries, then one that is wanted.
	 */
	captured.clear();
	log_min_messages = ERROR;
	for (int i = 0; i < 3 * ERRORDATA_STACK_SIZE; i++)
		elog(DEBUG1, "declined %d", i);
	// LOG ranks above ERROR for the server log, so it passes the setting that declined every
	// DEBUG1 before it.
	elog(LOG, "wanted");
	ASSERT_EQ(captured.size(), 1u);
	EXPECT_EQ(captured[0].message, "wanted");
}

TEST_F(ReportTest, FormatElogString)
{
	// Supplies the errno that %m will use, so the text does not depend on what errno holds when
	// the string is formatted.
	pre_format_elog_string(EACCES, nullptr);

	char	   *text = format_elog_string("%s: %m (%d%%)", "file", 50);

	EXPECT_EQ(std::string(text), std::string("file: ") + strerror(EACCES) + " (50%)");
	// The string belongs to ErrorContext and lives only until that context is reset. The caller's
	// current context must be the same as before the call.
	EXPECT_EQ(GetMemoryChunkContext(text), ErrorContext);
	EXPECT_EQ(CurrentMemoryContext, test_context);
	EXPECT_TRUE(captured.empty()) << "formatting opens no report";
}

TEST_F(ReportTest, TraceRecovery)
{
	struct Case
	{
		int			setting;
		int			level;
		int			expected;
	};
	// A debug level becomes LOG if it is at least as severe as the setting: with DEBUG2, both
	// DEBUG1 and DEBUG2 turn into LOG while DEBUG3 stays. Levels from LOG upwards come back
	// unchanged.
	const Case	cases[] = {
		{LOG, DEBUG1, DEBUG1},	/* default: debug levels stay debug */
		{LOG, WARNING, WARNING},
		{DEBUG2, DEBUG1, LOG},
		{DEBUG2, DEBUG2, LOG},
		{DEBUG2, DEBUG3, DEBUG3},
		{DEBUG2, LOG, LOG},
		{DEBUG5, DEBUG5, LOG},
		{DEBUG5, NOTICE, NOTICE},
	};

	for (const Case &c : cases)
	{
		trace_recovery_messages = c.setting;
		EXPECT_EQ(trace_recovery(c.level), c.expected) << c.setting << " " << c.level;
	}
}

TEST_F(ReportTest, SeverityTexts)
{
	struct Case
	{
		int			elevel;
		const char *text;
	};
	// COMMERROR shows as LOG, so the text alone does not tell the two apart. The last two rows
	// step just outside the range at either end and must give a placeholder instead of failing.
	const Case	cases[] = {
		{DEBUG5, "DEBUG"}, {DEBUG1, "DEBUG"}, {LOG, "LOG"}, {COMMERROR, "LOG"},
		{INFO, "INFO"}, {NOTICE, "NOTICE"}, {WARNING, "WARNING"}, {ERROR, "ERROR"},
		{FATAL, "FATAL"}, {PANIC, "PANIC"}, {DEBUG5 - 1, "???"}, {PANIC + 1, "???"},
	};

	for (const Case &c : cases)
		EXPECT_STREQ(error_severity(c.elevel), c.text) << c.elevel;
}
}
