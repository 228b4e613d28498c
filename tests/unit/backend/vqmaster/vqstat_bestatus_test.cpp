/*
 * Tests of the backend status slots: what a backend publishes in its slot
 * (statements cut on a character boundary, the disabled state, the
 * application name, the transaction start and the waiting flag), and the
 * change-count protocol under a writer that never stops: a reader never
 * accepts a half-written slot.
 */
#include "vq_test.h"
#include "guc_test_support.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "utils/guc.h"
#include "vqmaster/vqstat_bestatus.h"

namespace
{

/* A slot in process memory, with pieces of the shared sizes, as this process's slot. */
class BackendSlotTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		ensure_guc_registry();
		activity_.assign(static_cast<size_t>(vqstat_track_activity_query_size), '\0');
		memset(static_cast<void *>(&slot_), 0, sizeof(slot_));
		slot_.appname = appname_;
		slot_.clienthostname = hostname_;
		slot_.activity = activity_.data();
		slot_.procpid.store(4242);
		saved_slot_ = MyStatusSlot;
		saved_encoding_ = GetDatabaseEncoding();
		saved_track_ = vqstat_track_activities;
		MyStatusSlot = &slot_;
	}

	void TearDown() override
	{
		MyStatusSlot = saved_slot_;
		SetDatabaseEncoding(saved_encoding_);
		vqstat_track_activities = saved_track_;
		ContextTest::TearDown();
	}

	BackendStatus slot_;
	char		appname_[VQSTAT_NAME_PIECE] = "";
	char		hostname_[VQSTAT_NAME_PIECE] = "";
	std::string activity_;
	BackendStatus *saved_slot_ = nullptr;
	int			saved_encoding_ = 0;
	bool		saved_track_ = true;
};

TEST_F(BackendSlotTest, StatementsAreCutOnACharacterBoundary)
{
	const size_t limit = static_cast<size_t>(vqstat_track_activity_query_size) - 1;
	const std::string e_acute = "\xc3\xa9";	/* two bytes in UTF-8 */
	const std::string euro = "\xe2\x82\xac";	/* three bytes */
	struct
	{
		const char *what;
		int			encoding;
		std::string text;
		size_t		stored;
	} cases[] = {
		{"fits exactly", VQ_UTF8, std::string(limit, 'a'), limit},
		{"one byte too long", VQ_UTF8, std::string(limit + 1, 'a'), limit},
		{"a two-byte character across the limit", VQ_UTF8, std::string(limit - 1, 'a') + e_acute, limit - 1},
		{"a two-byte character up to the limit", VQ_UTF8, std::string(limit - 2, 'a') + e_acute, limit},
		{"a three-byte character across the limit", VQ_UTF8, std::string(limit - 2, 'a') + euro, limit - 2},
		{"bytes without an encoding's rules", VQ_SQL_ASCII, std::string(limit - 1, 'a') + e_acute, limit},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		SetDatabaseEncoding(c.encoding);
		activity_.back() = '\0';
		vqstat_report_activity(VQ_ACTIVITY_RUNNING, c.text.c_str());
		EXPECT_EQ(strlen(slot_.activity), c.stored);
		EXPECT_EQ(std::string(slot_.activity), c.text.substr(0, c.stored));
		EXPECT_EQ(slot_.state, VQ_ACTIVITY_RUNNING);
		EXPECT_EQ(slot_.changecount.load() % 2, 0);
	}

	/* The application name: 63 bytes at most, on a character boundary. */
	SetDatabaseEncoding(VQ_UTF8);
	vqstat_report_appname((std::string(62, 'n') + e_acute).c_str());
	EXPECT_EQ(std::string(slot_.appname), std::string(62, 'n'));
}

TEST_F(BackendSlotTest, WithTrackingOffTheSlotIsClearedOnce)
{
	vqstat_report_activity(VQ_ACTIVITY_RUNNING, "SELECT 1");
	vqstat_report_xact_timestamp(12345);
	vqstat_report_waiting(true);
	ASSERT_EQ(slot_.xact_start, 12345);
	ASSERT_EQ(slot_.waiting.load(), 1);
	ASSERT_STREQ(slot_.activity, "SELECT 1");

	vqstat_track_activities = false;
	vqstat_report_activity(VQ_ACTIVITY_IDLE, "SELECT 2");
	EXPECT_EQ(slot_.state, VQ_ACTIVITY_DISABLED);
	EXPECT_STREQ(slot_.activity, "");
	EXPECT_EQ(slot_.activity_start, 0);
	EXPECT_EQ(slot_.state_change, 0);
	EXPECT_EQ(slot_.xact_start, 0);
	EXPECT_EQ(slot_.waiting.load(), 0);

	/* Later reports change nothing, not even the change count. */
	const int32 count = slot_.changecount.load();

	vqstat_report_activity(VQ_ACTIVITY_RUNNING, "SELECT 3");
	vqstat_report_xact_timestamp(999);
	vqstat_report_waiting(true);
	EXPECT_EQ(slot_.changecount.load(), count);
	EXPECT_EQ(slot_.state, VQ_ACTIVITY_DISABLED);
	EXPECT_EQ(slot_.xact_start, 0);
	EXPECT_EQ(slot_.waiting.load(), 0);

	/* The application name is published all the same. */
	vqstat_report_appname("app");
	EXPECT_STREQ(slot_.appname, "app");
}

TEST_F(BackendSlotTest, AReaderNeverAcceptsAHalfWrittenSlot)
{
	/*
	 * The writer alternates between two versions of the slot that differ
	 * in every field it writes: a reader that mixed them would show it.
	 */
	const size_t longest = activity_.size() - 1;
	std::atomic<bool> stop{false};
	std::atomic<long> writes{0};

	auto		write_version = [&](long i) {
		const bool odd = (i & 1) != 0;
		const char letter = odd ? 'b' : 'a';
		const size_t len = odd ? longest : 10;
		BackendStatusWrite w(&slot_);

		slot_.state = odd ? VQ_ACTIVITY_RUNNING : VQ_ACTIVITY_IDLE;
		slot_.activity_start = odd ? 2 : 1;
		slot_.databaseid = odd ? 20 : 10;
		memset(slot_.activity, letter, len);
		slot_.activity[len] = '\0';
		memset(slot_.appname, letter, 20);
		slot_.appname[20] = '\0';
	};

	write_version(0);

	std::thread writer([&] {
		for (long i = 1; !stop.load(std::memory_order_relaxed); i++)
		{
			write_version(i);
			writes.fetch_add(1, std::memory_order_relaxed);
		}
	});

	BackendStatus copy;
	std::vector<char> act(activity_.size());
	char		app[VQSTAT_NAME_PIECE];
	long		torn = 0;
	int			seen_kinds = 0;

	memset(static_cast<void *>(&copy), 0, sizeof(copy));
	/* Until the writer has changed the slot often and both versions were read. */
	for (long n = 0; n < 20000 || writes.load(std::memory_order_relaxed) < 20000 || seen_kinds != 3; n++)
	{
		ASSERT_EQ(vqstat_copy_backend_slot(&slot_, &copy, app, act.data()), 4242);

		const bool odd = copy.state == VQ_ACTIVITY_RUNNING;
		const std::string text = copy.activity;
		const size_t want_len = odd ? longest : 10;
		const char letter = odd ? 'b' : 'a';

		if (copy.activity_start != (odd ? 2 : 1) || copy.databaseid != (odd ? 20u : 10u) ||
			text.size() != want_len || text.find_first_not_of(letter) != std::string::npos ||
			std::string(copy.appname) != std::string(20, letter))
		{
			if (torn++ == 0)
				ADD_FAILURE() << "state " << copy.state << " start " << copy.activity_start << " db " << copy.databaseid
							  << " len " << text.size() << " app " << copy.appname << " text " << text.substr(0, 20);
		}
		seen_kinds |= odd ? 2 : 1;
	}
	stop = true;
	writer.join();
	EXPECT_EQ(torn, 0);
	EXPECT_EQ(seen_kinds, 3) << "the reader saw only one version";
	EXPECT_GT(writes.load(), 1);
}

TEST_F(BackendSlotTest, AFreeSlotIsNotCopied)
{
	slot_.procpid.store(0);

	BackendStatus copy;
	char		app[VQSTAT_NAME_PIECE];
	std::vector<char> act(activity_.size());

	memset(static_cast<void *>(&copy), 0, sizeof(copy));
	EXPECT_EQ(vqstat_copy_backend_slot(&slot_, &copy, app, act.data()), 0);
	EXPECT_EQ(copy.activity, nullptr);
}

}								/* namespace */
