/*
 * xlog_recovery_settings_test.cpp
 *	  "recovery.conf": the values it sets and the report of each, every
 *	  refusal, which target wins, the 32-bit ids and the masked password;
 *	  where replay stops for each kind of target; the hot-standby parameter
 *	  check; promotion requests; the pause; following a newer timeline; and
 *	  the standby source loop with a fake clock.
 */
#include "transam_test_support.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "access/timeline.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlog_recovery.h"
#include "access/xlog_recovery_settings.h"
#include "access/xlog_redo.h"
#include "access/xlogarchive.h"
#include "catalog/vq_control.h"
#include "storage/lwlock.h"
#include "storage/standby.h"
#include "port/vq_strings.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"

namespace
{

/* The settings file as the test writes it: each value single-quoted. */
std::string
quoted(const std::string &value)
{
	// Escapes the two characters that have a meaning inside a quoted value, so the parser hands
	// back the very text given: it's is written as 'it\'s'. An empty value becomes two quotes,
	// which is still a value.
	std::string out = "'";

	for (char c : value)
	{
		if (c == '\'' || c == '\\')
			out += '\\';
		out += c;
	}
	return out + "'";
}

/* Sets a string setting back to none, giving back its copy. */
void
forget(char *&setting)
{
	// Works on a setting that was never made, too. Clearing the pointer afterwards lets a test and
	// then TearDown both call this without freeing the same copy twice.
	if (setting)
		pfree(setting);
	setting = nullptr;
}

// The settings and the replay state are globals of the process, so one test would leak into the
// next. The fixture starts from target timeline 1 and puts the globals named in TearDown back; a
// test that changes others must restore them itself.
class RecoverySettingsTest : public StatusLogTest
{
protected:
	void SetUp() override
	{
		StatusLogTest::SetUp();
		saved_target_tli_ = recoveryTargetTLI;
		saved_this_tli_ = ThisTimeLineID;
		recoveryTargetTLI = 1;
	}
	void TearDown() override
	{
		// A test of the source loop may leave a segment open. It must be closed before the
		// descriptor is overwritten with -1, or it would stay open for the rest of the process.
		if (readFile >= 0)
			close(readFile);
		readFile = -1;
		readSource = 0;
		readSegNo = 0;
		curFileTLI = 0;
		forget(recoveryRestoreCommand);
		forget(recoveryEndCommand);
		forget(archiveCleanupCommand);
		forget(PrimaryConnInfo);
		forget(TriggerFile);
		// Not everything goes back to zero: pausing at the target and the inclusive target are on
		// when no settings file says otherwise.
		recoveryPauseAtTarget = true;
		recoveryTarget = RECOVERY_TARGET_UNSET;
		recoveryTargetXid = 0;
		recoveryTargetTime = 0;
		recoveryTargetName[0] = '\0';
		recoveryTargetInclusive = true;
		recoveryTargetIsLatest = false;
		StandbyModeRequested = false;
		recoveryStopXid = 0;
		recoveryStopTime = 0;
		recoveryStopName[0] = '\0';
		recoveryStopAfter = false;
		ArchiveRecoveryRequested = false;
		InArchiveRecovery = false;
		StandbyMode = false;
		reachedConsistency = false;
		standbyState = 0;
		promoteTriggered = false;
		fast_promote = false;
		lastSourceFailTime = 0;
		currentSource = 0;
		lastSourceFailed = false;
		XLogReceiptSource = 0;
		XLogReceiptTime = 0;
		receivedUpto = 0;
		receiveTLI = 0;
		EndRecPtr = 0;
		// The entries of the history are freed along with the list, and the pointer is cleared so
		// that the next test does not follow a stale one.
		if (expectedTLEs)
			list_free_deep(expectedTLEs);
		expectedTLEs = nullptr;
		// The fake clocks and sleeps reach their state through pointers to locals of a test body.
		// Those locals are gone by now, so a hook left in place would read dead memory at its next
		// call.
		vq_standby_clock = saved_clock_;
		vq_standby_sleep = saved_sleep_;
		recoveryTargetTLI = saved_target_tli_;
		ThisTimeLineID = saved_this_tli_;
		// The base fixture was set up first, so it is taken down last.
		StatusLogTest::TearDown();
	}

	/* Writes "recovery.conf" with these lines. */
	static void write_settings(const std::vector<std::string> &lines)
	{
		std::string text;

		for (const std::string &line : lines)
			text += line + "\n";
		write_bytes(RECOVERY_COMMAND_FILE, text);
	}

	TimeLineID	saved_target_tli_ = 0;
	TimeLineID	saved_this_tli_ = 0;
	// Initialised when the fixture object is built, which is before SetUp and the test body, and
	// gtest builds a new fixture for each test. So these hold the hooks as they were before the
	// test replaced them.
	VqStandbyClock saved_clock_ = vq_standby_clock;
	VqStandbySleep saved_sleep_ = vq_standby_sleep;
};

/* ---- reading the settings ---- */

TEST_F(RecoverySettingsTest, NoFileAsksForNoArchiveRecovery)
{
	(void) unlink(RECOVERY_COMMAND_FILE);
	// A missing file is the normal case of a server that is not asked to recover from an archive:
	// the call returns without an error and leaves the settings alone.
	readRecoveryCommandFile();
	EXPECT_FALSE(ArchiveRecoveryRequested);
	EXPECT_EQ(recoveryRestoreCommand, nullptr);
}

TEST_F(RecoverySettingsTest, EachSettingAndItsReport)
{
	// Quoted and bare values are mixed on purpose: both forms must be read. Nothing here is
	// refused, since restore_command is given and timeline 1 can be named without a history file.
	write_settings({
		"restore_command = 'cp /archive/%f %p'",
		"recovery_end_command = 'echo end'",
		"archive_cleanup_command = 'echo clean %r'",
		"pause_at_recovery_target = off",
		"recovery_target_xid = 0x10",
		"recovery_target_inclusive = false",
		"standby_mode = 'on'",
		"primary_conninfo = 'host=primary port=5433'",
		"trigger_file = '/tmp/go'",
		"recovery_target_timeline = 1",
	});
	readRecoveryCommandFile();

	EXPECT_TRUE(ArchiveRecoveryRequested);
	EXPECT_STREQ(recoveryRestoreCommand, "cp /archive/%f %p");
	EXPECT_STREQ(recoveryEndCommand, "echo end");
	EXPECT_STREQ(archiveCleanupCommand, "echo clean %r");
	EXPECT_FALSE(recoveryPauseAtTarget);
	EXPECT_EQ(recoveryTarget, RECOVERY_TARGET_XID);
	EXPECT_EQ(recoveryTargetXid, 16u) << "base 0: hexadecimal";
	EXPECT_FALSE(recoveryTargetInclusive);
	EXPECT_TRUE(StandbyModeRequested);
	EXPECT_STREQ(PrimaryConnInfo, "host=primary port=5433");
	EXPECT_STREQ(TriggerFile, "/tmp/go");
	EXPECT_EQ(recoveryTargetTLI, 1u) << "timeline 1 needs no history file";
	EXPECT_FALSE(recoveryTargetIsLatest);

	// The report shows the parsed value, not the text of the file: 0x10 comes back as 16, and the
	// bare off of pause_at_recovery_target comes back in quotes.
	for (const char *report : {
			 "restore_command = 'cp /archive/%f %p'",
			 "recovery_end_command = 'echo end'",
			 "archive_cleanup_command = 'echo clean %r'",
			 "pause_at_recovery_target = 'off'",
			 "recovery_target_xid = 16",
			 "recovery_target_inclusive = false",
			 "standby_mode = 'on'",
			 "primary_conninfo = 'host=primary port=5433'",
			 "trigger_file = '/tmp/go'",
			 "recovery_target_timeline = 1",
		 })
	{
		const LoggedReport *r = log_.find(report);

		// Must be an ASSERT: the next line reads through the pointer.
		ASSERT_NE(r, nullptr) << report;
		EXPECT_EQ(r->elevel, DEBUG2) << report;
	}
}

TEST_F(RecoverySettingsTest, TimeAndNameTargets)
{
	write_settings({"restore_command = 'false'", "recovery_target_time = '2020-02-03 04:05:06+00'"});
	readRecoveryCommandFile();
	EXPECT_EQ(recoveryTarget, RECOVERY_TARGET_TIME);
	ASSERT_NE(recoveryTargetTime, 0);
	// The expected text is made with the same formatter as the report, so the check does not
	// depend on the time zone the test runs in.
	EXPECT_NE(log_.find(std::string("recovery_target_time = '") + timestamptz_to_str(recoveryTargetTime) + "'"),
			  nullptr);

	/* Another zone, the same instant one hour later. */
	const TimestampTz first = recoveryTargetTime;

	// 06:05:06 at +01 is 05:05:06 UTC, and the first target was 04:05:06 UTC. The difference is
	// 3600 seconds, counted in microseconds.
	write_settings({"restore_command = 'false'", "recovery_target_time = '2020-02-03 06:05:06+01'"});
	readRecoveryCommandFile();
	EXPECT_EQ(recoveryTargetTime - first, 3600LL * 1000000);

	// The longest name that is still accepted; EachRefusalIsFatal tries one character more. The
	// time target of the reading before is still set here, and the name replaces it.
	const std::string longest(kRecoveryTargetNameMax, 'n');

	write_settings({"restore_command = 'false'", "recovery_target_name = '" + longest + "'"});
	readRecoveryCommandFile();
	EXPECT_EQ(recoveryTarget, RECOVERY_TARGET_NAME);
	EXPECT_EQ(std::string(recoveryTargetName), longest);
	EXPECT_NE(log_.find("recovery_target_name = '" + longest + "'"), nullptr);
}

TEST_F(RecoverySettingsTest, TransactionIdWinsAndNameBeatsTimeInAnyOrder)
{
	const std::string xid = "recovery_target_xid = 700";
	const std::string time = "recovery_target_time = '2020-01-01 00:00:00+00'";
	const std::string name = "recovery_target_name = 'before upgrade'";

	std::vector<std::string> lines = {xid, time, name};

	// std::next_permutation visits every order only when it starts from the sorted one. Three
	// different lines give six files.
	std::sort(lines.begin(), lines.end());
	do
	{
		SCOPED_TRACE(lines[0] + " / " + lines[1] + " / " + lines[2]);
		// The target kind of the round before would otherwise remain, and a kind that should have
		// been set by this file could seem right without it.
		recoveryTarget = RECOVERY_TARGET_UNSET;
		std::vector<std::string> file = {"restore_command = 'false'"};

		file.insert(file.end(), lines.begin(), lines.end());
		write_settings(file);
		readRecoveryCommandFile();
		EXPECT_EQ(recoveryTarget, RECOVERY_TARGET_XID);
		EXPECT_EQ(recoveryTargetXid, 700u);
	} while (std::next_permutation(lines.begin(), lines.end()));

	// With the transaction id out of the way, the name must win both as the first and as the last
	// line, which rules out that the later line simply replaces the earlier one.
	for (const auto &order : {std::vector<std::string>{time, name}, std::vector<std::string>{name, time}})
	{
		SCOPED_TRACE(order[0]);
		recoveryTarget = RECOVERY_TARGET_UNSET;
		std::vector<std::string> file = {"restore_command = 'false'"};

		file.insert(file.end(), order.begin(), order.end());
		write_settings(file);
		readRecoveryCommandFile();
		EXPECT_EQ(recoveryTarget, RECOVERY_TARGET_NAME);
		EXPECT_STREQ(recoveryTargetName, "before upgrade");
	}
}

TEST_F(RecoverySettingsTest, IdsAreUnsigned32BitNumbers)
{
	struct
	{
		const char *value;
		uint32		parsed;
	} accepted[] = {
		{"4294967295", 4294967295u},
		{"0xFFFFFFFF", 4294967295u},
		{"010", 8u},
		{"' 42'", 42u},
	};

	for (const auto &c : accepted)
	{
		SCOPED_TRACE(c.value);
		// The values go into the file as they stand in the table, bare or with their own quotes.
		// 010 is read as octal and gives 8, a leading blank is skipped, and 4294967295 is the
		// largest number that fits in 32 bits.
		write_settings({"restore_command = 'false'", std::string("recovery_target_xid = ") + c.value});
		readRecoveryCommandFile();
		EXPECT_EQ(recoveryTargetXid, c.parsed);
	}

	// 4294967296 is 2 to the power 32, one too many. A sign is refused even for +1 and even behind
	// a blank, so that -1 cannot wrap round to a large id. Trailing letters, an empty value and a
	// word other than latest are no numbers either.
	struct
	{
		const char *setting;
		const char *value;
	} refused[] = {
		{"recovery_target_xid", "4294967296"},
		{"recovery_target_xid", "0x100000000"},
		{"recovery_target_xid", "-1"},
		{"recovery_target_xid", "+1"},
		{"recovery_target_xid", " -5"},
		{"recovery_target_xid", "12abc"},
		{"recovery_target_xid", ""},
		{"recovery_target_timeline", "-1"},
		{"recovery_target_timeline", "99999999999"},
		{"recovery_target_timeline", "lastest"},
	};

	for (const auto &c : refused)
	{
		SCOPED_TRACE(std::string(c.setting) + " = " + c.value);
		// Unlike the accepted values these are quoted here, so that the empty one and the one with
		// a leading blank reach the number check unchanged.
		write_settings({"restore_command = 'false'", std::string(c.setting) + " = " + quoted(c.value)});
		// FATAL ends the process, so the reading runs in a child that must exit with code 1. The
		// log hook is cleared there because gtest compares the pattern with what the child writes
		// to stderr. The globals of the test process are untouched.
		EXPECT_EXIT({
			emit_log_hook = nullptr;
			readRecoveryCommandFile();
		}, ::testing::ExitedWithCode(1),
			death_pattern({std::string("FATAL:  ") + c.setting + " is not a valid number: \"" + c.value + "\""}));
	}
}

TEST_F(RecoverySettingsTest, EachRefusalIsFatal)
{
	// One character over the limit: 64 where 63 are allowed.
	const std::string too_long(kRecoveryTargetNameMax + 1, 'x');

	// Each file has one fault, so the message shows which check refused it. In the third one
	// primary_conninfo is given but standby_mode is off: a connection does not replace
	// restore_command outside standby mode.
	struct
	{
		std::vector<std::string> lines;
		const char *message;
	} cases[] = {
		{{"restore_command = 'false'", "foo = 1"}, "FATAL:  unrecognized recovery parameter \"foo\""},
		{{"recovery_target_xid = 5"},
		 "FATAL:  recovery command file \"recovery.conf\" must specify restore_command when standby mode is not enabled"},
		{{"standby_mode = off", "primary_conninfo = 'host=p'"},
		 "FATAL:  recovery command file \"recovery.conf\" must specify restore_command when standby mode is not enabled"},
		{{"restore_command = 'false'", "recovery_target_name = '" + too_long + "'"},
		 "FATAL:  recovery_target_name is too long (maximum 63 characters)"},
		{{"restore_command = 'false'", "recovery_target_timeline = 7"},
		 "FATAL:  recovery target timeline 7 does not exist"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.message);
		write_settings(c.lines);
		EXPECT_EXIT({
			emit_log_hook = nullptr;
			readRecoveryCommandFile();
		}, ::testing::ExitedWithCode(1), death_pattern({c.message}));
	}

	/* A file that cannot be opened (not merely missing). */
	(void) unlink(RECOVERY_COMMAND_FILE);
	// A link that points to itself exists but cannot be resolved, so opening it fails with an
	// error other than "no such file". That separates this case from the missing file, which is
	// accepted. The old file has to go first, as symlink() does not replace one.
	ASSERT_EQ(symlink(RECOVERY_COMMAND_FILE, RECOVERY_COMMAND_FILE), 0);
	EXPECT_EXIT({
		emit_log_hook = nullptr;
		readRecoveryCommandFile();
	}, ::testing::ExitedWithCode(1),
		death_pattern({"FATAL:  could not open recovery command file \"recovery.conf\": "}));
	(void) unlink(RECOVERY_COMMAND_FILE);
}

TEST_F(RecoverySettingsTest, BadBooleanIsAnError)
{
	for (const char *setting : {"pause_at_recovery_target", "recovery_target_inclusive", "standby_mode"})
	{
		SCOPED_TRACE(setting);
		write_settings({"restore_command = 'false'", std::string(setting) + " = maybe"});
		// This refusal is an ERROR, not FATAL, so it can be caught in the test process and needs
		// no child.
		CaughtError e = catch_error([] { readRecoveryCommandFile(); });

		EXPECT_TRUE(e.raised);
		EXPECT_EQ(e.elevel, ERROR);
		EXPECT_EQ(e.message, std::string("parameter \"") + setting + "\" requires a Boolean value");
		EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
		// The error leaves the reader before it asks for archive recovery, so a half-read file
		// does not switch recovery on.
		EXPECT_FALSE(ArchiveRecoveryRequested);
	}
}

TEST_F(RecoverySettingsTest, StandbyWithoutSourcesPollsTheWalDirectory)
{
	write_settings({"standby_mode = on"});
	readRecoveryCommandFile();

	EXPECT_TRUE(ArchiveRecoveryRequested);
	EXPECT_TRUE(StandbyModeRequested);
	expect_warning(log_, "recovery command file \"recovery.conf\" specified neither primary_conninfo nor restore_command",
				   nullptr,
				   "The database server will regularly poll the vq_xlog subdirectory to check for files placed there.");

	/* Either source alone is enough. */
	for (const char *source : {"primary_conninfo = 'host=p'", "restore_command = 'false'"})
	{
		// The first reading logged the warning that must be absent now.
		log_.clear();
		write_settings({"standby_mode = on", source});
		readRecoveryCommandFile();
		EXPECT_EQ(log_.find_prefix("recovery command file"), nullptr) << source;
		// Both settings are dropped after each round. Otherwise the connection of the first round
		// would still be set in the second, which could then pass without restore_command being
		// enough by itself.
		forget(PrimaryConnInfo);
		forget(recoveryRestoreCommand);
	}
}

TEST_F(RecoverySettingsTest, LatestTimelineIsTheNewestFound)
{
	// Each line names a parent timeline and where it was left. Timeline 2 leaves 1 at 0/3000000;
	// timeline 3 goes through 1 and 2, leaving 2 at 0/5000000. The newest is therefore 3.
	write_bytes("vq_xlog/00000002.history", "1\t0/3000000\tr\n");
	write_bytes("vq_xlog/00000003.history", "1\t0/3000000\tr\n2\t0/5000000\tr\n");

	// The number 0 means the same as the word latest, and both are reported as latest.
	for (const char *value : {"latest", "0"})
	{
		SCOPED_TRACE(value);
		// The round before left 3 here; starting from 1 again shows that this reading did the
		// search.
		recoveryTargetTLI = 1;
		log_.clear();
		write_settings({"restore_command = 'false'", std::string("recovery_target_timeline = ") + quoted(value)});
		readRecoveryCommandFile();
		EXPECT_EQ(recoveryTargetTLI, 3u);
		EXPECT_TRUE(recoveryTargetIsLatest);
		EXPECT_NE(log_.find("recovery_target_timeline = latest"), nullptr);
	}

	// Timeline 3 still exists, but a number asks for exactly that timeline. The loop above left
	// recoveryTargetIsLatest true, so the check for false below also shows that a number clears
	// it.
	recoveryTargetTLI = 1;
	write_settings({"restore_command = 'false'", "recovery_target_timeline = 2"});
	readRecoveryCommandFile();
	EXPECT_EQ(recoveryTargetTLI, 2u) << "a timeline whose history file exists";
	EXPECT_FALSE(recoveryTargetIsLatest);
}

/* The report of primary_conninfo never shows a password; the setting keeps it. */
TEST_F(RecoverySettingsTest, ReportMasksThePassword)
{
	// The mask has a fixed length, so it does not tell how long the password is, and an empty one
	// is masked too. Blanks after the equals sign are skipped, so in "password= host=h" the
	// password is "host=h". From a place that cannot be parsed, such as a keyword without "=", the
	// rest is masked, as a password may be in it. Only the exact keyword counts: passwordx stays
	// readable.
	struct
	{
		const char *conninfo;
		const char *shown;
	} cases[] = {
		{"host=h password=secret user=u", "host=h password=******** user=u"},
		{"password=secret", "password=********"},
		{"host=h password = secret", "host=h password = ********"},
		{"password='two words' port=1", "password=******** port=1"},
		{"password='it\\'s' port=1", "password=******** port=1"},
		{"password=a\\ b port=1", "password=******** port=1"},
		{"host=h password=", "host=h password=********"},
		{"password= host=h", "password= ********"},
		{"host=h password='unterminated", "host=h password=********"},
		{"passwordx=1 xpassword=2", "passwordx=1 xpassword=2"},
		{"host=h password", "host=h ********"},
		{"host=h =x password=y", "host=h ********"},
		{"  host=h\tport=1  ", "  host=h\tport=1  "},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.conninfo);
		log_.clear();
		// The connection string has its own quotes and backslashes, and quoted() adds the escapes
		// of the settings file on top. The value password='it\'s' is written as
		// 'password=\'it\\\'s\''.
		write_settings({"standby_mode = on", "primary_conninfo = " + quoted(c.conninfo)});
		readRecoveryCommandFile();
		// Masking touches the report only. The setting must keep the real password, or the standby
		// could not connect with it.
		EXPECT_STREQ(PrimaryConnInfo, c.conninfo);

		// Searching by prefix finds the report even if its mask is wrong, so a failure below
		// prints the text that was logged.
		const LoggedReport *r = log_.find_prefix("primary_conninfo = ");

		ASSERT_NE(r, nullptr);
		EXPECT_EQ(r->message, std::string("primary_conninfo = '") + c.shown + "'");
		forget(PrimaryConnInfo);
	}
}

/* ---- where replay stops ---- */

/* A record of one resource manager and kind with its main data. */
struct TestRecord
{
	// Header and data in one piece, as replay expects them: the data begins right after
	// SizeOfWalRecordHeader bytes.
	std::vector<char> bytes;

	// The buffer starts zeroed and has room for the header and len bytes of data. xl_tot_len
	// counts both, xl_len the data alone: 4 bytes of data give xl_len 4 and a total of 4 more than
	// the header size.
	TestRecord(RmgrId rmid, uint8 info, TransactionId xid, const void *data, size_t len)
		: bytes(SizeOfWalRecordHeader + len, 0)
	{
		WalRecordHeader header{};

		header.xl_tot_len = (uint32) bytes.size();
		header.xl_xid = xid;
		header.xl_len = (uint32) len;
		header.xl_info = info;
		header.xl_rmid = rmid;
		memcpy(bytes.data(), &header, sizeof header);
		// A record without data, such as the XLOG_SWITCH one below, passes a null pointer, which
		// memcpy must not be given even for zero bytes.
		if (len)
			memcpy(bytes.data() + SizeOfWalRecordHeader, data, len);
	}
	// The pointer leads into bytes, so it is good only while the record exists and its buffer is
	// not resized.
	WalRecordHeader *get() { return reinterpret_cast<WalRecordHeader *>(bytes.data()); }
};

TestRecord
xact_record(uint8 kind, TransactionId xid, TimestampTz time)
{
	// The record that finishes a prepared transaction carries the id in its data, not in its
	// header. The header id is left 0 here, so a stop at 900 can only come from reading the data.
	if (kind == XLOG_XACT_COMMIT_PREPARED || kind == XLOG_XACT_ABORT_PREPARED)
	{
		/* The prepared transaction's id, then the body with its time. */
		char		body[8 + sizeof(xl_xact_abort)] = {};

		// The id takes the first four bytes; the time begins at offset 8, which keeps it aligned.
		// The bytes between stay zero.
		memcpy(body, &xid, sizeof xid);
		memcpy(body + 8, &time, sizeof time);
		return TestRecord(RM_XACT_ID, kind, 0, body, sizeof body);
	}

	char		body[MinSizeOfXactCommit] = {};

	// The time is put at the very start of the body for commit, compact commit and abort alike.
	// The rest is zero.
	memcpy(body, &time, sizeof time);
	return TestRecord(RM_XACT_ID, kind, xid, body, sizeof body);
}

TestRecord
restore_point(const char *name, TimestampTz time)
{
	xl_restore_point rp{};

	rp.rp_time = time;
	// Cuts a name that is too long and terminates it in every case, so the record never holds an
	// open-ended string.
	strlcpy(rp.rp_name, name, sizeof rp.rp_name);
	return TestRecord(RM_XLOG_ID, XLOG_RESTORE_POINT, 0, &rp, sizeof rp);
}

// A time in microseconds. The LL makes the product 64 bits wide: 700000000 times 1000000 does not
// fit in 32. Adding or taking 1 gives the nearest later or earlier time, which is how the table
// tests the boundary.
constexpr TimestampTz kTarget = 700000000LL * 1000000;

TEST_F(RecoverySettingsTest, WhereReplayStops)
{
	// Copied into strings at once, so that the second call cannot disturb the text of the first.
	const std::string at_target = timestamptz_to_str(kTarget);
	const std::string after_target = timestamptz_to_str(kTarget + 1);

	// For an id target, inclusive decides whether the matching record is still applied. For a time
	// target it decides what counts as past: inclusive stops at kTarget + 1 but not at kTarget,
	// exclusive stops at kTarget already, and the record that stops replay is not applied in
	// either case. sets_xact_time is true for a commit or abort that will be applied; restore
	// points and stops before the record leave the time alone.
	struct
	{
		const char *name;
		RecoveryTargetKind kind;
		bool		inclusive;
		TestRecord	record;
		bool		stops;
		bool		applied;
		std::string report;
		bool		sets_xact_time;
	} cases[] = {
		{"commit of the target id, inclusive", RECOVERY_TARGET_XID, true,
		 xact_record(XLOG_XACT_COMMIT, 900, kTarget), true, true,
		 "recovery stopping after commit of transaction 900, time " + at_target, true},
		{"commit of another id", RECOVERY_TARGET_XID, true,
		 xact_record(XLOG_XACT_COMMIT, 901, kTarget), false, false, "", true},
		{"abort of the target id, exclusive", RECOVERY_TARGET_XID, false,
		 xact_record(XLOG_XACT_ABORT, 900, kTarget), true, false,
		 "recovery stopping before abort of transaction 900, time " + at_target, false},
		{"abort of the target id, inclusive", RECOVERY_TARGET_XID, true,
		 xact_record(XLOG_XACT_ABORT, 900, kTarget), true, true,
		 "recovery stopping after abort of transaction 900, time " + at_target, true},
		{"compact commit, exclusive", RECOVERY_TARGET_XID, false,
		 xact_record(XLOG_XACT_COMMIT_COMPACT, 900, kTarget), true, false,
		 "recovery stopping before commit of transaction 900, time " + at_target, false},
		{"commit prepared: the id of the data", RECOVERY_TARGET_XID, true,
		 xact_record(XLOG_XACT_COMMIT_PREPARED, 900, kTarget + 1), true, true,
		 "recovery stopping after commit of transaction 900, time " + after_target, true},
		{"abort prepared: the id of the data", RECOVERY_TARGET_XID, false,
		 xact_record(XLOG_XACT_ABORT_PREPARED, 900, kTarget), true, false,
		 "recovery stopping before abort of transaction 900, time " + at_target, false},
		{"time inclusive: at the target goes on", RECOVERY_TARGET_TIME, true,
		 xact_record(XLOG_XACT_COMMIT, 5, kTarget), false, false, "", true},
		{"time inclusive: strictly after stops", RECOVERY_TARGET_TIME, true,
		 xact_record(XLOG_XACT_COMMIT, 5, kTarget + 1), true, false,
		 "recovery stopping before commit of transaction 5, time " + after_target, false},
		{"time exclusive: at the target stops", RECOVERY_TARGET_TIME, false,
		 xact_record(XLOG_XACT_ABORT, 5, kTarget), true, false,
		 "recovery stopping before abort of transaction 5, time " + at_target, false},
		{"time exclusive: before the target goes on", RECOVERY_TARGET_TIME, false,
		 xact_record(XLOG_XACT_COMMIT, 5, kTarget - 1), false, false, "", true},
		{"the restore point named", RECOVERY_TARGET_NAME, true,
		 restore_point("rp1", kTarget), true, false,
		 "recovery stopping at restore point \"rp1\", time " + at_target, false},
		{"another restore point", RECOVERY_TARGET_NAME, true,
		 restore_point("rp2", kTarget), false, false, "", false},
		{"a transaction never matches a name", RECOVERY_TARGET_NAME, true,
		 xact_record(XLOG_XACT_COMMIT, 5, kTarget), false, false, "", true},
		{"no target: the time is still recorded", RECOVERY_TARGET_UNSET, true,
		 xact_record(XLOG_XACT_COMMIT, 900, kTarget), false, false, "", true},
		{"no target: a restore point records nothing", RECOVERY_TARGET_UNSET, true,
		 restore_point("rp1", kTarget), false, false, "", false},
		{"prepare records do not matter", RECOVERY_TARGET_XID, true,
		 TestRecord(RM_XACT_ID, XLOG_XACT_PREPARE, 900, "\0\0\0\0\0\0\0\0", 8), false, false, "", false},
		{"assignment records do not matter", RECOVERY_TARGET_TIME, false,
		 TestRecord(RM_XACT_ID, XLOG_XACT_ASSIGNMENT, 900, "\0\0\0\0\0\0\0\0", 8), false, false, "", false},
		{"other XLOG records do not matter", RECOVERY_TARGET_TIME, false,
		 TestRecord(RM_XLOG_ID, XLOG_SWITCH, 0, nullptr, 0), false, false, "", false},
		{"other resource managers do not matter", RECOVERY_TARGET_XID, true,
		 TestRecord(RM_CLOG_ID, 0x00, 900, "\0\0\0\0", 4), false, false, "", false},
	};

	// Not const, because get() hands out a writable pointer.
	for (auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		log_.clear();
		// The id, the time and the name are all set in every round, and only the kind selects one.
		// So a record that matches the wrong sort of target, like the commit at kTarget under a
		// name target, must not stop replay.
		recoveryTarget = c.kind;
		recoveryTargetXid = 900;
		recoveryTargetTime = kTarget;
		strlcpy(recoveryTargetName, "rp1", sizeof recoveryTargetName);
		recoveryTargetInclusive = c.inclusive;
		recoveryStopXid = 0;
		recoveryStopName[0] = '\0';
		// Starts from zero so that GetLatestXTime() at the end of the round tells whether this one
		// call recorded a time.
		SetLastReplayedXactTime(0);

		// Starts as true, so a false afterwards was surely written by the call, and a true in the
		// rounds that go on shows that it was not touched.
		bool		applied = true;

		EXPECT_EQ(recoveryStopsHere(c.record.get(), &applied), c.stops);
		if (c.stops)
		{
			EXPECT_EQ(applied, c.applied);
			EXPECT_EQ(recoveryStopAfter, c.applied);
			// An ASSERT, as back() on an empty vector is undefined.
			ASSERT_FALSE(log_.reports.empty());
			EXPECT_EQ(log_.reports.back().message, c.report);
			EXPECT_EQ(log_.reports.back().elevel, LOG);
			// The id of the record that stopped replay is kept: 900 in the rounds with an id
			// target, 5 in those with a time target. A restore point belongs to no transaction, so
			// it leaves 0.
			EXPECT_EQ(recoveryStopXid, c.kind == RECOVERY_TARGET_XID ? 900u : c.kind == RECOVERY_TARGET_TIME ? 5u : 0u);
			if (c.record.get()->xl_rmid == RM_XLOG_ID)
			{
				EXPECT_STREQ(recoveryStopName, "rp1");
			}
		}
		else
		{
			EXPECT_TRUE(applied) << "left alone when replay goes on";
			EXPECT_EQ(log_.find_prefix("recovery stopping"), nullptr);
		}
		EXPECT_EQ(GetLatestXTime() != 0, c.sets_xact_time);
	}
}

/* ---- the primary's parameters ---- */

TEST_F(RecoverySettingsTest, HotStandbyNeedsThePrimarysParameters)
{
	// TearDown does not know these values, so the test puts them back at its end. A failing ASSERT
	// in the loop would return before that; use EXPECT there.
	const ControlFileData saved = *ControlFile;
	const bool	saved_hot_standby = EnableHotStandby;
	const int	saved_connections = MaxConnections;
	const int	saved_prepared = max_prepared_xacts;
	const int	saved_locks = max_locks_per_xact;

	// The rows show the order of the checks. With local values {10, 0, 10} against {100, 5, 64}
	// all three are too low, yet only max_connections is reported; with {100, 4, 10} it is the
	// prepared transactions; 63 locks against 64 come last. The row for the WAL level has ample
	// local values, so only the level can fail. Without hot standby low values do not matter.
	struct
	{
		const char *name;
		bool		archive_recovery;
		bool		hot_standby;
		int			wal_level;
		int			primary[3];	/* connections, prepared, locks */
		int			local[3];
		const char *warning;
		const char *error;
		const char *hint;
	} cases[] = {
		{"crash recovery checks nothing", false, true, 0, {100, 5, 64}, {10, 0, 10}, nullptr, nullptr, nullptr},
		{"minimal WAL warns", true, false, 0, {100, 5, 64}, {10, 0, 10},
		 "WAL was generated with wal_level=minimal, data may be missing", nullptr,
		 "This happens if you temporarily set wal_level=minimal without taking a new base backup."},
		{"archive WAL without hot standby is fine", true, false, 1, {100, 5, 64}, {10, 0, 10}, nullptr, nullptr,
		 nullptr},
		{"hot standby needs its WAL level", true, true, 1, {10, 0, 10}, {100, 5, 64}, nullptr,
		 "hot standby is not possible because wal_level was not set to \"hot_standby\" on the master server",
		 "Either set wal_level to \"hot_standby\" on the master, or turn off hot_standby here."},
		{"connections are checked first", true, true, 2, {100, 5, 64}, {10, 0, 10}, nullptr,
		 "hot standby is not possible because max_connections = 10 is a lower setting than on the master server (its value was 100)",
		 nullptr},
		{"then prepared transactions", true, true, 2, {100, 5, 64}, {100, 4, 10}, nullptr,
		 "hot standby is not possible because max_prepared_transactions = 4 is a lower setting than on the master server (its value was 5)",
		 nullptr},
		{"then locks", true, true, 2, {100, 5, 64}, {100, 5, 63}, nullptr,
		 "hot standby is not possible because max_locks_per_transaction = 63 is a lower setting than on the master server (its value was 64)",
		 nullptr},
		{"equal or higher is fine", true, true, 2, {100, 5, 64}, {100, 6, 64}, nullptr, nullptr, nullptr},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		log_.clear();
		// Without archive recovery the function checks nothing, which the first row shows with
		// minimal WAL and low values together.
		ArchiveRecoveryRequested = c.archive_recovery;
		EnableHotStandby = c.hot_standby;
		ControlFile->wal_level = c.wal_level;
		ControlFile->MaxConnections = c.primary[0];
		ControlFile->max_prepared_xacts = c.primary[1];
		ControlFile->max_locks_per_xact = c.primary[2];
		MaxConnections = c.local[0];
		max_prepared_xacts = c.local[1];
		max_locks_per_xact = c.local[2];

		CaughtError e = catch_error([] { CheckRequiredParameterValues(); });

		if (c.warning)
			expect_warning(log_, c.warning, nullptr, c.hint);
		else
			EXPECT_EQ(log_.find_prefix("WAL was generated"), nullptr);
		EXPECT_EQ(e.raised, c.error != nullptr);
		if (c.error)
		{
			EXPECT_EQ(e.message, c.error);
			EXPECT_EQ(e.hint, c.hint ? c.hint : "");
			// The rows without a hint are the ones about a parameter that is set too low, and
			// these carry the error code for a bad parameter value.
			if (!c.hint)
			{
				EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
			}
		}
	}

	*ControlFile = saved;
	EnableHotStandby = saved_hot_standby;
	MaxConnections = saved_connections;
	max_prepared_xacts = saved_prepared;
	max_locks_per_xact = saved_locks;
}

/* ---- promotion ---- */

TEST_F(RecoverySettingsTest, PromotionRequests)
{
	// Kept in the test's own directory, so a file left by another program cannot trigger a
	// promotion.
	const std::string trigger = dir_ + "/go_now";

	// configured says whether TriggerFile is set; trigger_file whether the file is there. Only
	// both together promote. When both signal files exist, the fast promotion wins over the one
	// with a checkpoint.
	struct
	{
		const char *name;
		bool		promote;
		bool		fallback;
		bool		trigger_file;
		bool		configured;
		bool		triggered;
		bool		fast;
		const char *report;
	} cases[] = {
		{"nothing asked", false, false, false, true, false, false, nullptr},
		{"promote: fast", true, false, false, false, true, true, "received promote request"},
		{"fallback_promote: with a checkpoint", false, true, false, false, true, false, "received promote request"},
		{"both: fast", true, true, false, false, true, true, "received promote request"},
		{"the trigger file: fast", false, false, true, true, true, true, nullptr},
		{"a trigger file not configured", false, false, true, false, false, false, nullptr},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		log_.clear();
		promoteTriggered = false;
		// Set to the opposite of what is expected, so the check below passes only if the call
		// itself wrote the value.
		fast_promote = !c.fast;
		forget(TriggerFile);
		// Copied into a memory context because forget() gives it back with pfree. The long-lived
		// context keeps it until then.
		if (c.configured)
			TriggerFile = MemoryContextStrdup(TopMemoryContext, trigger.c_str());
		if (c.promote)
			write_bytes(PROMOTE_SIGNAL_FILE, "");
		if (c.fallback)
			write_bytes(FALLBACK_PROMOTE_SIGNAL_FILE, "");
		if (c.trigger_file)
			write_bytes(trigger, "");
		// This call only looks and must leave the files in place, since CheckForStandbyTrigger()
		// below still has to find them. The trigger file does not count as a signal.
		EXPECT_EQ(CheckPromoteSignal(), c.promote || c.fallback);

		// Acts on the request: it removes the files it found, chooses fast or not, and remembers
		// the promotion in promoteTriggered.
		EXPECT_EQ(CheckForStandbyTrigger(), c.triggered);
		if (c.triggered)
		{
			EXPECT_EQ(fast_promote, c.fast);
		}
		EXPECT_FALSE(CheckPromoteSignal()) << "the signal files are gone";
		if (c.configured)
		{
			EXPECT_FALSE(path_exists(trigger)) << "the trigger file is gone";
		}
		if (c.report)
		{
			EXPECT_NE(log_.find(c.report), nullptr);
		}
		if (c.trigger_file && c.configured)
		{
			EXPECT_NE(log_.find("trigger file found: " + trigger), nullptr);
		}

		/* Once seen, a promotion stays asked for. */
		if (c.triggered)
		{
			// The files are gone by now, so this answer comes from promoteTriggered. That is why
			// each round has to clear it first.
			EXPECT_TRUE(CheckForStandbyTrigger());
		}
		(void) unlink(trigger.c_str());
	}

	write_bytes(PROMOTE_SIGNAL_FILE, "");
	write_bytes(FALLBACK_PROMOTE_SIGNAL_FILE, "");
	// Drops both requests without acting on them.
	RemovePromoteSignalFiles();
	EXPECT_FALSE(path_exists(PROMOTE_SIGNAL_FILE));
	EXPECT_FALSE(path_exists(FALLBACK_PROMOTE_SIGNAL_FILE));
}

/* ---- the pause ---- */

int			pause_sleeps = 0;

void
sleep_then_resume(long microseconds)
{
	// The pause looks for a resume once a second.
	EXPECT_EQ(microseconds, 1000000L);
	// Resuming at the third call is what ends the loop in recoveryPausesHere(); without it the
	// test would never return. The loop must then leave after exactly three sleeps.
	if (++pause_sleeps == 3)
		SetRecoveryPause(false);
}

TEST_F(RecoverySettingsTest, PauseWaitsUntilResumed)
{
	vq_standby_sleep = sleep_then_resume;
	pause_sleeps = 0;
	SetRecoveryPause(true);

	/* Without hot standby nobody could resume: no pause. */
	recoveryPausesHere();
	// The pause is requested, yet the call returned at once. Had it waited, the counter would be
	// 3.
	EXPECT_EQ(pause_sleeps, 0);
	EXPECT_EQ(log_.find("recovery has paused"), nullptr);

	/* Hot standby is active in this process once replay opened it. */
	LocalHotStandbyActive = true;
	recoveryPausesHere();
	// Reset right after the call, as TearDown does not touch it and later tests would run as if
	// hot standby were open.
	LocalHotStandbyActive = false;
	EXPECT_EQ(pause_sleeps, 3);
	EXPECT_FALSE(RecoveryIsPaused());
	const LoggedReport *r = log_.find("recovery has paused");

	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->elevel, LOG);
	EXPECT_EQ(r->hint, "Execute vq_xlog_replay_resume() to continue.");
}

/* ---- following a newer timeline ---- */

TEST_F(RecoverySettingsTest, RescanFindsOnlyAChildThatForkedLater)
{
	recoveryTargetTLI = 1;
	EXPECT_FALSE(rescanLatestTimeLine()) << "no newer timeline";

	write_bytes("vq_xlog/00000002.history", "1\t0/5000000\tr\n");
	// Timeline 2 leaves timeline 1 at 0/5000000, but replay has already gone on to 0/6000000 along
	// timeline 1. Switching would keep changes that are not in the history of timeline 2, so the
	// target stays 1.
	EndRecPtr = 0x6000000;
	EXPECT_FALSE(rescanLatestTimeLine());
	EXPECT_NE(log_.find("new timeline 2 forked off current database system timeline 1 before current "
						"recovery point 0/6000000"),
			  nullptr);
	EXPECT_EQ(recoveryTargetTLI, 1u);

	// Now replay is before the fork at 0/5000000, so everything applied so far is common to both
	// timelines and the switch is allowed.
	EndRecPtr = 0x4000000;
	EXPECT_TRUE(rescanLatestTimeLine());
	EXPECT_EQ(recoveryTargetTLI, 2u);
	EXPECT_NE(log_.find("new target timeline is 2"), nullptr);
	ASSERT_NE(expectedTLEs, nullptr);
	// The list of expected timelines has to change along with the target. Its first entry is the
	// newest timeline.
	EXPECT_EQ(static_cast<TimeLineHistoryEntry *>(list_nth(expectedTLEs, 0))->tli, 2u);

	/* Timeline 3 descends from 1 only, not from the target 2. */
	write_bytes("vq_xlog/00000003.history", "1\t0/5000000\tr\n");
	// Timeline 3 is newer by number, but its history does not name 2. Following it would leave the
	// branch already chosen, so the target does not move.
	EXPECT_FALSE(rescanLatestTimeLine());
	EXPECT_NE(log_.find("new timeline 3 is not a child of database system timeline 2"), nullptr);
	EXPECT_EQ(recoveryTargetTLI, 2u);
}

/* ---- the standby source loop ---- */

/*
 * A fake clock that moves by `step` seconds at each reading and by what is
 * slept; after `rounds_before_promotion` readings the promote file appears,
 * which ends standby mode at the next failure.
 */
struct FakeTime
{
	// Starts above zero because 0 in lastSourceFailTime means that no round has failed yet.
	int64		now = 1000;
	int64		step = 0;
	int			readings = 0;
	// Counts readings of the clock, not rounds. With 0 the file never appears, since the counter
	// is raised before it is compared.
	int			rounds_before_promotion = 0;
	std::vector<long> sleeps;
	std::vector<int64> round_ends;	/* each new time of the last failure round */
};

// The hooks are plain functions without an argument for their state, so they find it here. Each
// test, or round of a test, points this at its own object before the first call.
FakeTime *fake_time = nullptr;

int64
fake_clock(void)
{
	// The caller gets the time before the step, so the step stands for the work done between this
	// reading and the next.
	int64		reading = fake_time->now;

	// The loop does not report its rounds, so a change of lastSourceFailTime is noticed at the
	// next reading. The end of a round that is followed by no further reading is not recorded.
	if (lastSourceFailTime != 0 &&
		(fake_time->round_ends.empty() || fake_time->round_ends.back() != lastSourceFailTime))
		fake_time->round_ends.push_back(lastSourceFailTime);

	fake_time->now += fake_time->step;
	if (++fake_time->readings == fake_time->rounds_before_promotion)
	{
		// An empty file is enough, as its existence is the request.
		FILE	   *f = fopen(PROMOTE_SIGNAL_FILE, "w");

		if (f)
			fclose(f);
	}
	return reading;
}

void
fake_sleep(long microseconds)
{
	fake_time->sleeps.push_back(microseconds);
	// Counts whole seconds, like the clock; a sleep below one second would not move it.
	fake_time->now += microseconds / 1000000;
}

/* A segment that is nowhere, and a position in it. */
constexpr WalSegmentNumber kMissingSeg = 40;
// 8192 bytes into segment 40. With segments of 16 MB that is 0/28002000.
constexpr WalPosition kMissing = (WalPosition) kMissingSeg * XLOG_SEG_SIZE + 8192;

/* What the page reader does before it asks: the segment of the page, no failure yet. */
void
ask_for_segment(WalSegmentNumber segno)
{
	// The loop opens the segment in readSegNo, so this must be set before each call. Clearing
	// lastSourceFailed makes the call try the current source first instead of moving on at once.
	readSegNo = segno;
	lastSourceFailed = false;
}

TEST_F(RecoverySettingsTest, OutsideStandbyTheFirstFailureEnds)
{
	FakeTime	t;

	fake_time = &t;
	vq_standby_clock = fake_clock;
	vq_standby_sleep = fake_sleep;

	/* Crash recovery reads the WAL directory only. */
	ask_for_segment(kMissingSeg);
	EXPECT_FALSE(WaitForWALToBecomeAvailable(kMissing, false, false, kMissing));
	EXPECT_EQ(currentSource, XLOG_FROM_VQ_XLOG);
	EXPECT_TRUE(lastSourceFailed);
	EXPECT_LT(readFile, 0);

	/* The end of the bytes asked for may be the next segment's start: the page's segment is opened. */
	ask_for_segment(1);
	// The first position, 2 * XLOG_SEG_SIZE, already belongs to segment 2, while the page 8192
	// bytes before it is in segment 1. readSegNo stays 1, and that is the file opened.
	EXPECT_TRUE(WaitForWALToBecomeAvailable(2 * XLOG_SEG_SIZE, false, false, 2 * XLOG_SEG_SIZE - 8192));
	EXPECT_GE(readFile, 0);
	EXPECT_EQ(readSource, XLOG_FROM_VQ_XLOG);
	EXPECT_EQ(readSegNo, 1u);

	/* Archive recovery: the archive first, then the WAL directory, then no more. */
	InArchiveRecovery = true;
	currentSource = 0;
	// The file of segment 1 from the call before is still open. The loop has to close it before it
	// searches, so a failed search must end without an open file.
	ask_for_segment(kMissingSeg);
	EXPECT_FALSE(WaitForWALToBecomeAvailable(kMissing, false, false, kMissing));
	EXPECT_EQ(currentSource, XLOG_FROM_ARCHIVE);
	EXPECT_LT(readFile, 0) << "the file open before was closed";

	/* A segment found in the WAL directory: the next one is looked for in the archive first. */
	currentSource = XLOG_FROM_VQ_XLOG;
	ask_for_segment(1);
	log_.clear();
	// Starting from the WAL directory with no failure noted, the loop goes back to the archive for
	// the new request, hence "after success" in the message. The segment itself is then still
	// found.
	EXPECT_TRUE(WaitForWALToBecomeAvailable(XLOG_SEG_SIZE + 8192, true, false, XLOG_SEG_SIZE));
	EXPECT_EQ(currentSource, XLOG_FROM_ARCHIVE);
	EXPECT_NE(log_.find("switched WAL source from vq_xlog to archive after success"), nullptr);

	EXPECT_TRUE(t.sleeps.empty());
	EXPECT_EQ(t.readings, 0) << "no failure round is timed outside standby mode";
}

TEST_F(RecoverySettingsTest, StandbyRoundsStartFiveSecondsApart)
{
	// The wait is five seconds less what the round took: with a step of 2 it is 3, with 6 there is
	// none. The first failure has no earlier round to wait for, so four rounds give three sleeps.
	// A round that sleeps reads the clock before and after: 1 + 3 * 2 = 7 readings until the
	// promote file, against 4 when no round sleeps.
	struct
	{
		int64		step;			/* seconds a round takes besides its sleep */
		std::vector<long> sleeps;
	} cases[] = {
		{0, {5000000, 5000000, 5000000}},
		{2, {3000000, 3000000, 3000000}},
		{6, {}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.step);
		FakeTime	t;

		t.step = c.step;
		/* Rounds 1 to 4 fail; the promote file appears during round 4. */
		t.rounds_before_promotion = c.sleeps.empty() ? 4 : 7;
		// The object lives for one round of the loop, so the pointer must be renewed before the
		// hooks are used again.
		fake_time = &t;
		vq_standby_clock = fake_clock;
		vq_standby_sleep = fake_sleep;
		// Set again for every case, because the promotion that ended the case before also ended
		// standby mode.
		InArchiveRecovery = true;
		StandbyMode = true;
		currentSource = 0;
		ask_for_segment(kMissingSeg);
		// The time left by the case before would make the first failure wait and would add a round
		// end that is not ours.
		lastSourceFailTime = 0;
		promoteTriggered = false;
		log_.clear();

		// The call does not return while standby mode lasts, however often the sources fail. It
		// gives up only after the promotion.
		EXPECT_FALSE(WaitForWALToBecomeAvailable(kMissing, false, false, kMissing));

		EXPECT_EQ(t.sleeps, c.sleeps);
		EXPECT_TRUE(promoteTriggered);
		EXPECT_TRUE(fast_promote);
		EXPECT_NE(log_.find("received promote request"), nullptr);
		EXPECT_FALSE(path_exists(PROMOTE_SIGNAL_FILE));
		// The loop passes through the stream stage although no primary_conninfo is set; the stage
		// then simply fails and leads back to the archive.
		EXPECT_NE(log_.find("switched WAL source from archive to stream after failure"), nullptr);
		EXPECT_NE(log_.find("switched WAL source from stream to archive after failure"), nullptr);
		/* Every round ended at least five seconds after the one before. */
		ASSERT_GE(t.round_ends.size(), 3u);
		// With a step of 2 the recorded ends are 1000, 1007 and 1014. The fourth round is missing,
		// because no reading follows it.
		for (size_t i = 1; i < t.round_ends.size(); i++)
			EXPECT_GE(t.round_ends[i] - t.round_ends[i - 1], 5) << i;
	}
}

/* A wait that each call of the sleep ends after one second; the promote file appears at one call. */
struct WakingSleep
{
	int64		now = 1000;
	int			calls = 0;
	int			promote_at = 0;
	std::vector<long> sleeps;
};

WakingSleep *waking = nullptr;

int64
waking_clock(void)
{
	// Reading does not move this clock; only the sleep does, so the lengths of the sleeps can be
	// worked out exactly.
	return waking->now;
}

void
waking_sleep(long microseconds)
{
	waking->sleeps.push_back(microseconds);
	// One second passes whatever was asked for, as when something else wakes the process early.
	waking->now += 1;
	if (++waking->calls == waking->promote_at)
	{
		FILE	   *f = fopen(PROMOTE_SIGNAL_FILE, "w");

		if (f)
			fclose(f);
	}
}

/*
 * The wait between two failure rounds after the stream failed one second
 * into the round: a promotion seen already is not kept waiting, a promote
 * request during the wait ends it, and a wait ended early by anything else
 * goes on for the rest of the five seconds.
 */
TEST_F(RecoverySettingsTest, APromotionEndsTheWaitForTheNextRound)
{
	// The stream failed one second after the last round, so the first wait is 5 - 1 = 4 seconds.
	// Each early wake-up uses one second, and the loop asks for the rest: 4, 3, 2. The promote
	// file made in the last sleep listed ends the wait, so no further one follows.
	const struct
	{
		const char *what;
		bool		seen_before;
		int			promote_at;
		std::vector<long> sleeps;
	} cases[] = {
		{"promotion seen before the wait", true, 0, {}},
		{"promote request during the wait", false, 1, {4000000}},
		{"other wake-ups", false, 3, {4000000, 3000000, 2000000}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		WakingSleep w;

		w.promote_at = c.promote_at;
		waking = &w;
		vq_standby_clock = waking_clock;
		vq_standby_sleep = waking_sleep;
		InArchiveRecovery = true;
		StandbyMode = true;
		ask_for_segment(kMissingSeg);
		// Stream as the current source, already marked as failed, puts the call right at the end
		// of a round. The mark has to be set after ask_for_segment(), which clears it.
		currentSource = XLOG_FROM_STREAM;
		lastSourceFailed = true;
		lastSourceFailTime = w.now - 1;
		// In the first case no promote file is written at all: the remembered promotion alone must
		// keep the loop from sleeping.
		promoteTriggered = c.seen_before;

		EXPECT_FALSE(WaitForWALToBecomeAvailable(kMissing, false, false, kMissing));

		EXPECT_EQ(w.sleeps, c.sleeps);
		EXPECT_TRUE(promoteTriggered);
		EXPECT_FALSE(path_exists(PROMOTE_SIGNAL_FILE));
	}
}

TEST_F(RecoverySettingsTest, SourceLoopErrors)
{
	/* Streaming would start on a timeline older than the file read last. */
	InArchiveRecovery = true;
	StandbyMode = true;
	PrimaryConnInfo = MemoryContextStrdup(TopMemoryContext, "host=p");
	// The history of timeline 1 alone, so the position asked for belongs to timeline 1, while the
	// last file is said to come from timeline 2. Going back to an older timeline must be refused.
	expectedTLEs = readTimeLineHistory(1);
	curFileTLI = 2;
	// The archive has failed, so the next stage is streaming, and with a connection set the loop
	// works out the timeline to ask the primary for.
	currentSource = XLOG_FROM_ARCHIVE;
	ask_for_segment(kMissingSeg);
	lastSourceFailed = true;

	CaughtError streaming = catch_error([] { (void) WaitForWALToBecomeAvailable(kMissing, false, false, kMissing); });
	char		expected[200];

	// A position is printed as its upper and lower 32 bits in hexadecimal, as in the server's own
	// messages.
	snprintf(expected, sizeof expected,
			 "according to history file, WAL location %X/%X belongs to timeline 1, but previous recovered WAL file came from timeline 2",
			 (uint32) (kMissing >> 32), (uint32) kMissing);
	EXPECT_TRUE(streaming.raised);
	EXPECT_EQ(streaming.message, expected);
	// The rest of the test is about plain archive recovery.
	StandbyMode = false;

	InArchiveRecovery = true;
	// An unknown source has to be refused both when the loop wants to move on after a failure and
	// when it is about to read from it. The source is set anew in each round, since the loop may
	// change it.
	for (bool failed : {true, false})
	{
		SCOPED_TRACE(failed);
		currentSource = 9;
		lastSourceFailed = failed;
		CaughtError e = catch_error([] { (void) WaitForWALToBecomeAvailable(kMissing, false, false, kMissing); });

		EXPECT_TRUE(e.raised);
		EXPECT_EQ(e.message, "unexpected WAL source 9");
	}
}

}								/* namespace */
