/*
 * exec_window_test.cpp
 *	  The window object as a window function sees it, from SQL: window
 *	  functions written with ProcedureCreate over the fixture plug-in's
 *	  routine, whose calls a handler of the test answers through the window
 *	  interface.  Reading behind the mark fails, rows beyond the partition or
 *	  the frame give null with is-out set, partition-local memory lasts for
 *	  one partition, and the interface's own errors.
 */
#include "vq_analysis_harness.h"

#include <functional>
#include <map>
#include <string>

#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_proc_writer.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "windowapi.h"

namespace
{

using Handler = std::function<Datum(FunctionCallFrame *, WindowObject)>;

/* The handlers of the fixture functions, by function OID, while a test runs. */
std::map<Oid, Handler> *handlers = nullptr;

}								/* namespace */

extern "C" Datum vq_test_window_call(FunctionCallFrame *fcinfo);

extern "C" Datum
vq_test_window_call(FunctionCallFrame *fcinfo)
{
	WindowObject winobj = VQ_WINDOW_OBJECT();

	if (!WindowObjectIsValid(winobj))
		elog(ERROR, "window fixture called without a window object");
	return (*handlers).at(fcinfo->flinfo->fn_oid)(fcinfo, winobj);
}

namespace
{

/* A value read through the interface: "null" or its number, then "/out" when the row was out of reach. */
std::string
shown(Datum value, bool isnull, bool isout)
{
	return (isnull ? std::string("null") : std::to_string(DatumGetInt32(value))) + (isout ? "/out" : "");
}

Datum
text_result(const std::string &s)
{
	return PointerGetDatum(cstring_to_text(s.c_str()));
}

class ExecWindowTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		handlers = &handlers_;
	}
	void TearDown() override
	{
		handlers = nullptr;
		VqAnalysisTest::TearDown();
	}

	/* A window function name(int4) returning rettype, answered by handler. */
	void window_function(const char *name, Oid rettype, Handler handler)
	{
		const Oid	argtypes[] = {type_oid::int4};
		Oid			oid = ProcedureCreate(name, LookupCreationNamespace("public"), false, false, rettype,
										  GetUserId(), language_oid::c, InvalidOid, "window_fixture",
										  library_.c_str(), false, true, false, false, false, 'i',
										  buildoidvector(argtypes, 1), nullptr, nullptr, nullptr, NIL, nullptr, 1,
										  0);

		CommandCounterIncrement();
		handlers_[oid] = std::move(handler);
	}

	std::map<Oid, Handler> handlers_;
	const std::string library_ = std::string(VQ_WINDOW_FIXTURE_DIR) + "/window_fixture.so";
};

/* The rows 1, 2, 4, NULL in this order (NULL sorts last), in one partition. */
constexpr const char *kRows = " FROM (VALUES (4), (NULL), (1), (2)) v(x)";

TEST_F(ExecWindowTest, RowsOutsideThePartitionOrFrameAreNullAndOut)
{
	window_function("peek_partition", type_oid::text, [](FunctionCallFrame *, WindowObject w) {
		bool		isnull;
		bool		isout;
		std::string s;

		Datum		v = WinGetFuncArgInPartition(w, 0, 2, WINPOS_CURRENT, false, &isnull, &isout);

		s += shown(v, isnull, isout);
		v = WinGetFuncArgInPartition(w, 0, -1, WINPOS_CURRENT, false, &isnull, &isout);
		s += " " + shown(v, isnull, isout);
		v = WinGetFuncArgInPartition(w, 0, 0, WINPOS_HEAD, false, &isnull, &isout);
		s += " " + shown(v, isnull, isout);
		v = WinGetFuncArgInPartition(w, 0, 1, WINPOS_TAIL, false, &isnull, &isout);
		s += " " + shown(v, isnull, isout);
		/* The is-out flag may be left out. */
		v = WinGetFuncArgInPartition(w, 0, -1, WINPOS_TAIL, false, &isnull, nullptr);
		s += " " + shown(v, isnull, false);
		return text_result(s);
	});
	window_function("peek_frame", type_oid::text, [](FunctionCallFrame *, WindowObject w) {
		bool		isnull;
		bool		isout;
		std::string s;

		/* The frame is the current row and the next one. */
		Datum		v = WinGetFuncArgInFrame(w, 0, 1, WINPOS_HEAD, false, &isnull, &isout);

		s += shown(v, isnull, isout);
		v = WinGetFuncArgInFrame(w, 0, 2, WINPOS_HEAD, false, &isnull, &isout);
		s += " " + shown(v, isnull, isout);
		v = WinGetFuncArgInFrame(w, 0, -1, WINPOS_CURRENT, false, &isnull, &isout);
		s += " " + shown(v, isnull, isout);
		v = WinGetFuncArgInFrame(w, 0, 0, WINPOS_TAIL, false, &isnull, &isout);
		s += " " + shown(v, isnull, isout);
		return text_result(s);
	});

	/*
	 * peek_partition: the row two ahead, the row before, the first and one
	 * past the last row of the partition, the row before the last; a null
	 * value inside the partition is null but not out.
	 */
	EXPECT_EQ(execute_statement((std::string("SELECT x, peek_partition(x) OVER (ORDER BY x)") + kRows).c_str()),
			  "x:integer | peek_partition:text\n"
			  "1 | 4 null/out 1 null/out 4\n"
			  "2 | null 1 1 null/out 4\n"
			  "4 | null/out 2 1 null/out 4\n"
			  "NULL | null/out 4 1 null/out 4");
	/* peek_frame: the frame's second row, its third (never there), the row before, its last. */
	EXPECT_EQ(execute_statement((std::string("SELECT x, peek_frame(x) OVER (ORDER BY x ROWS BETWEEN CURRENT ROW "
											 "AND 1 FOLLOWING)") + kRows).c_str()),
			  "x:integer | peek_frame:text\n"
			  "1 | 2 null/out null/out 2\n"
			  "2 | 4 null/out null/out 4\n"
			  "4 | null null/out null/out null\n"
			  "NULL | null/out null/out null/out null");
}

TEST_F(ExecWindowTest, ReadingBehindTheMarkFails)
{
	window_function("marked", type_oid::int4, [](FunctionCallFrame *f, WindowObject w) {
		const int64 pos = WinGetCurrentPosition(w);
		bool		isnull;

		WinSetMarkPosition(w, pos);
		/* The current row itself is still there. */
		Datum		v = WinGetFuncArgInPartition(w, 0, 0, WINPOS_CURRENT, false, &isnull, nullptr);

		if (pos > 0)
			v = WinGetFuncArgInPartition(w, 0, -1, WINPOS_CURRENT, false, &isnull, nullptr);
		f->isnull = isnull;
		return v;
	});
	window_function("mark_back", type_oid::int4, [](FunctionCallFrame *, WindowObject w) {
		const int64 pos = WinGetCurrentPosition(w);

		WinSetMarkPosition(w, pos);
		WinSetMarkPosition(w, pos - 1);
		return Int32GetDatum(static_cast<int32>(pos));
	});

	expect_execute_cases({
		/* A single row never reads behind its mark. */
		{"SELECT marked(x) OVER () FROM (VALUES (7)) v(x)", "marked:integer\n7"},
		{"SELECT marked(x) OVER (ORDER BY x) FROM (VALUES (1), (2)) v(x)",
		 "ERROR XX000: cannot fetch row before WindowObject's mark position"},
		/* A new partition starts with no mark. */
		{"SELECT x, marked(x) OVER (PARTITION BY x) FROM (VALUES (1), (2)) v(x) ORDER BY x",
		 "x:integer | marked:integer\n1 | 1\n2 | 2"},
		{"SELECT mark_back(x) OVER () FROM (VALUES (1)) v(x)",
		 "ERROR XX000: cannot move WindowObject's mark position backward"},
	});
}

TEST_F(ExecWindowTest, PartitionStateAndPeers)
{
	window_function("calls_in_partition", type_oid::text, [](FunctionCallFrame *, WindowObject w) {
		auto	   *count = static_cast<int64 *>(WinGetPartitionLocalMemory(w, sizeof(int64)));

		/* A later size is ignored: the same block comes back. */
		if (WinGetPartitionLocalMemory(w, 4 * sizeof(int64)) != count)
			elog(ERROR, "partition memory moved");
		++*count;

		const int64 pos = WinGetCurrentPosition(w);
		const bool	peer = pos > 0 && WinRowsArePeers(w, pos - 1, pos);

		return text_result(std::to_string(*count) + " of " + std::to_string(WinGetPartitionRowCount(w)) +
						   (peer ? " peer" : ""));
	});
	window_function("far_peer", type_oid::int4, [](FunctionCallFrame *, WindowObject w) {
		return Int32GetDatum(WinRowsArePeers(w, 0, 7) ? 1 : 0);
	});
	window_function("bad_seek", type_oid::int4, [](FunctionCallFrame *, WindowObject w) {
		bool		isnull;

		return WinGetFuncArgInPartition(w, 0, 0, 9, false, &isnull, nullptr);
	});

	expect_execute_cases({
		{"SELECT p, x, calls_in_partition(x) OVER (PARTITION BY p ORDER BY x) "
		 "FROM (VALUES (1, 5), (2, 6), (1, 5), (1, 8), (2, 9)) v(p, x) ORDER BY p, x",
		 "p:integer | x:integer | calls_in_partition:text\n"
		 "1 | 5 | 1 of 3\n1 | 5 | 2 of 3 peer\n1 | 8 | 3 of 3\n2 | 6 | 1 of 2\n2 | 9 | 2 of 2"},
		/* Without ordering columns every pair of positions is a pair of peers, unread. */
		{"SELECT far_peer(x) OVER () FROM (VALUES (1)) v(x)", "far_peer:integer\n1"},
		{"SELECT far_peer(x) OVER (ORDER BY x) FROM (VALUES (1)) v(x)",
		 "ERROR XX000: specified position is out of window: 7"},
		{"SELECT bad_seek(x) OVER () FROM (VALUES (1)) v(x)", "ERROR XX000: unrecognized window seek type: 9"},
	});
}

/*
 * A partition larger than work_mem goes to the buffer's file: the rest of
 * it is read at once, rows are read back from the file (backward for the
 * offsets and the moving frame), and every value is still right.
 */
TEST_F(ExecWindowTest, APartitionBeyondWorkMemIsReadBackFromItsFile)
{
	constexpr int kRowsInPartition = 3000;
	std::string expected = "x:integer | lag:integer | sum:bigint | rank:bigint | last_value:integer";

	for (int x = 1; x <= kRowsInPartition; x++)
	{
		const int64 sum = static_cast<int64>(x - 1) + x + (x < kRowsInPartition ? x + 1 : 0);

		expected += "\n" + std::to_string(x) + " | " + (x > 2 ? std::to_string(x - 2) : "NULL") + " | " +
			std::to_string(sum) + " | " + std::to_string(x) + " | " + std::to_string(kRowsInPartition);
	}

	const int	saved_work_mem = work_mem;

	work_mem = 64;
	EXPECT_EQ(execute_statement("SELECT x, lag(x, 2) OVER w, sum(x) OVER (ORDER BY x ROWS BETWEEN 1 PRECEDING "
								"AND 1 FOLLOWING), rank() OVER w, last_value(x) OVER (ORDER BY x ROWS BETWEEN "
								"CURRENT ROW AND UNBOUNDED FOLLOWING) FROM generate_series(1, 3000) x "
								"WINDOW w AS (ORDER BY x)"),
			  expected);
	work_mem = saved_work_mem;
}

}								/* namespace */
