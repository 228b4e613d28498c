/*
 * txid_test.cpp
 *	  64-bit transaction ids and txid_snapshot: the epoch conversion around
 *	  a wraparound, the text and binary forms with their order and range
 *	  rules, and the visibility test by linear scan and by bisection.
 */
#include "vq_test_cluster.h"
#include "builtin_call.h"

#include <algorithm>
#include <string>
#include <vector>

#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "utils/txid.h"

namespace
{

class TxidTest : public VqCatalogContextTest
{
};

TEST_F(TxidTest, EpochConversion)
{
	const TxidEpochState state{100, 1};
	const uint64 epoch1 = uint64{1} << 32;

	struct
	{
		TransactionId xid;
		uint64		want;
	}			cases[] = {
		{0, 0},
		{2, 2},					/* the frozen id has no epoch */
		{100, epoch1 + 100},
		{99, epoch1 + 99},
		{0xFFFFFFF0u, 0xFFFFFFF0u},	/* before the wraparound: epoch 0 */
		{0x80000064u, 0x80000064u},	/* the nearest id above 100 that precedes it */
		{0x80000063u, epoch1 + 0x80000063u},	/* follows 100: this epoch */
	};

	for (const auto &c : cases)
		EXPECT_EQ(txid_from_xid(c.xid, state), c.want) << c.xid;

	/* A reference just before the wraparound sees small ids as the next epoch. */
	const TxidEpochState late{0xFFFFFF00u, 3};

	EXPECT_EQ(txid_from_xid(5, late), (uint64{4} << 32) | 5);
	EXPECT_EQ(txid_from_xid(0xFFFFFE00u, late), (uint64{3} << 32) | 0xFFFFFE00u);
}

TEST_F(TxidTest, TextForm)
{
	const std::string bad = "ERROR XX000: invalid input for txid_snapshot: \"";

	struct
	{
		const char *in;
		const char *out;		/* nullptr: rejected */
	}			cases[] = {
		{"10:20:", "10:20:"},
		{"10:20:12,15", "10:20:12,15"},
		{"10:20:12,12,15", "10:20:12,15"},
		{"10:20:15,", "10:20:15"},
		{"10:10:", "10:10:"},
		{"9223372036854775807:9223372036854775807:", "9223372036854775807:9223372036854775807:"},
		{"1:9223372036854775807:9223372036854775806", "1:9223372036854775807:9223372036854775806"},
		{"9223372036854775808:9223372036854775808:", nullptr},
		{"9223372036854775807:9223372036854775808:", nullptr},
		{"10:20:15,12", nullptr},
		{"10:20:20", nullptr},
		{"10:20:5", nullptr},
		{"0:20:", nullptr},
		{"20:10:", nullptr},
		{"10:20", nullptr},
		{"10:20:,15", nullptr},
		{"10:20:15,,", nullptr},
		{"10:20:15 ", nullptr},
		{" 10:20:", nullptr},
		{"+10:20:", nullptr},
		{"10:20:1x", nullptr},
		{"", nullptr},
	};

	for (const auto &c : cases)
	{
		const std::string want = c.out != nullptr ? std::string(c.out) : bad + c.in + "\"";

		EXPECT_EQ(in_out_text("txid_snapshot_in", "txid_snapshot_out", c.in), want) << c.in;
	}
}

/* A txid_snapshot message: count, xmin, xmax and the ids as given. */
std::string
receive(int32 count, int64 xmin, int64 xmax, const std::vector<int64> &ids)
{
	std::string result;
	CaughtError e = catch_error([&] {
		StringInfoData msg;

		initStringInfo(&msg);
		wq_sendint(&msg, count, 4);
		wq_sendint64(&msg, xmin);
		wq_sendint64(&msg, xmax);
		for (int64 id : ids)
			wq_sendint64(&msg, id);

		Datum		value = call_builtin("txid_snapshot_recv", PointerGetDatum(&msg));

		result = out_text("txid_snapshot_out", value);

		/* What is sent reads back as the same value. */
		auto	   *sent = reinterpret_cast<bytea *>(DatumGetPointer(call_builtin("txid_snapshot_send", value)));
		StringInfoData again;

		initStringInfo(&again);
		appendBinaryStringInfo(&again, VARDATA(sent), static_cast<int>(VARSIZE(sent) - VARHDRSZ));
		EXPECT_EQ(out_text("txid_snapshot_out", call_builtin("txid_snapshot_recv", PointerGetDatum(&again))), result);
	});

	return e.raised ? error_text(e) : result;
}

TEST_F(TxidTest, BinaryForm)
{
	const std::string bad = "ERROR XX000: invalid snapshot data";
	const int64 max = INT64_MAX;

	EXPECT_EQ(receive(0, 1, 1, {}), "1:1:");
	EXPECT_EQ(receive(3, 10, 20, {12, 12, 15}), "10:20:12,15");
	EXPECT_EQ(receive(0, max, max, {}), "9223372036854775807:9223372036854775807:");
	EXPECT_EQ(receive(0, 0, 20, {}), bad);
	EXPECT_EQ(receive(0, 10, 0, {}), bad);
	EXPECT_EQ(receive(0, 20, 10, {}), bad);
	EXPECT_EQ(receive(0, 10, -1, {}), bad);		/* xmax past the largest int8 */
	EXPECT_EQ(receive(-1, 10, 20, {}), bad);
	EXPECT_EQ(receive(134217725, 10, 20, {}), bad);
	EXPECT_EQ(receive(2, 10, 20, {15, 12}), bad);
	EXPECT_EQ(receive(1, 10, 20, {20}), bad);
	EXPECT_EQ(receive(1, 10, 20, {9}), bad);
	/* A count larger than what the message holds allocates nothing and fails. */
	EXPECT_EQ(receive(100000000, 10, 20, {12}), bad);
}

/* The snapshot 1000:2000: with the given in-progress ids. */
Datum
snapshot_of(const std::vector<int64> &ids)
{
	std::string text = "1000:2000:";

	for (size_t i = 0; i < ids.size(); i++)
		text += (i > 0 ? "," : "") + std::to_string(ids[i]);
	return call_builtin("txid_snapshot_in", CStringGetDatum(text.c_str()));
}

TEST_F(TxidTest, VisibilityLinearAndBisection)
{
	/* 30 ids are scanned, 31 bisected: the same ids answer alike. */
	std::vector<int64> ids;

	for (int i = 0; i < 31; i++)
		ids.push_back(1001 + 3 * i);

	const std::vector<int64> thirty(ids.begin(), ids.begin() + 30);
	const Datum scanned = snapshot_of(thirty);
	const Datum bisected = snapshot_of(ids);

	for (int64 v : {int64{-1}, int64{0}, int64{999}, int64{1000}, int64{1001}, int64{1002}, int64{1088},
					int64{1090}, int64{1091}, int64{1999}, int64{2000}, INT64_MAX})
	{
		const bool running = v >= 1000 && v < 2000 && std::find(thirty.begin(), thirty.end(), v) != thirty.end();
		/* Below xmin visible; at or above xmax (a negative id too) not; between, unless running. */
		const bool want = v >= 0 && v < 2000 && !running;

		EXPECT_EQ(DatumGetBool(call_builtin("txid_visible_in_snapshot", Int64GetDatum(v), scanned)), want) << v;
		if (v != 1091)
		{
			EXPECT_EQ(DatumGetBool(call_builtin("txid_visible_in_snapshot", Int64GetDatum(v), bisected)), want)
				<< v;
		}
	}
	/* The 31st id is running only in the larger snapshot. */
	EXPECT_TRUE(DatumGetBool(call_builtin("txid_visible_in_snapshot", Int64GetDatum(1091), scanned)));
	EXPECT_FALSE(DatumGetBool(call_builtin("txid_visible_in_snapshot", Int64GetDatum(1091), bisected)));
}

TEST_F(TxidTest, EqualBoundsAndAccessors)
{
	const Datum snap = call_builtin("txid_snapshot_in", CStringGetDatum("10:10:"));

	EXPECT_TRUE(DatumGetBool(call_builtin("txid_visible_in_snapshot", Int64GetDatum(9), snap)));
	EXPECT_FALSE(DatumGetBool(call_builtin("txid_visible_in_snapshot", Int64GetDatum(10), snap)));
	EXPECT_EQ(call_text("txid_snapshot_xmin", {{"txid_snapshot", "10:20:12,15"}}, "int8"), "10");
	EXPECT_EQ(call_text("txid_snapshot_xmax", {{"txid_snapshot", "10:20:12,15"}}, "int8"), "20");
	EXPECT_EQ(series_rows("txid_snapshot_xip", {{"txid_snapshot", "10:20:12,15"}}, "int8"),
			  (std::vector<std::string>{"12", "15"}));
	EXPECT_TRUE(series_rows("txid_snapshot_xip", {{"txid_snapshot", "10:20:"}}, "int8").empty());
}

}								/* namespace */
