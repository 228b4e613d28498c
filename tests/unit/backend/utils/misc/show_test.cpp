/*
 * show_test.cpp
 *	  SHOW of one variable and of all of them, through a receiver that
 *	  records the tuple output's calls and rows, for a superuser and for an
 *	  ordinary role; and the settings view function, whose rows follow the
 *	  same registry order and leave out the same variables.
 */
#include "guc_test_support.h"
#include "vq_test_cluster.h"
#include "vq_test_srf.h"

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "executor/executor.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "tcop/dest.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/guc_tables.h"
#include "utils/typcache.h"

namespace
{

/* A receiver that records the calls of the tuple output and each row as "a|b|c". */
struct ShowReceiver
{
	// Must stay the first member: the callbacks receive a pointer to pub and cast it back to the
	// whole ShowReceiver.
	DestReceiver pub;
	std::vector<std::string> calls;
	std::vector<std::string> rows;
};

void
show_row(TupleTableSlot *slot, DestReceiver *self)
{
	auto	   *r = reinterpret_cast<ShowReceiver *>(self);
	std::string row;

	// Fills values and nulls for all columns, which the loop then reads directly.
	slot_getallattrs(slot);
	for (int i = 0; i < slot->descriptor->natts; i++)
		row += (i > 0 ? "|" : "") +
			std::string(slot->nulls[i] ? "<null>"
						: text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(slot->values[i]))));
	r->calls.push_back("row");
	r->rows.push_back(row);
}

void
show_startup(DestReceiver *self, int operation, TupleDescData *typeinfo)
{
	// Keeps the first column's name, so a test can tell a single variable's header ("startup
	// DateStyle") from that of the full list ("startup name").
	reinterpret_cast<ShowReceiver *>(self)->calls.push_back("startup " + std::string(typeinfo->attrs[0]->attname));
}

void
show_shutdown(DestReceiver *self)
{
	reinterpret_cast<ShowReceiver *>(self)->calls.push_back("shutdown");
}

void
show_destroy(DestReceiver *self)
{
	// Recorded so that the expected call lists, which end in "shutdown", also prove that the
	// receiver is not destroyed by GetVQVariable.
	reinterpret_cast<ShowReceiver *>(self)->calls.push_back("destroy");
}

// Runs SHOW and the settings view function as a superuser inside an open transaction. A test may
// switch to an ordinary role halfway; TearDown ends the transaction first and then restores the
// superuser identity for later tests.
class ShowTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		InitializeSessionUserIdStandalone();
		xact_.begin();
	}
	void TearDown() override
	{
		if (xact_.in_transaction())
			xact_.abort();
		SetSessionAuthorization(role_oid::bootstrap_superuser, true);
		guc_restore_boot("is_superuser");
		VqClusterSessionTest::TearDown();
	}

	// Returns the record by value; the receiver is needed only during the GetVQVariable call.
	ShowReceiver show(const char *name)
	{
		ShowReceiver r{{show_row, show_startup, show_shutdown, show_destroy, DestNone}, {}, {}};

		GetVQVariable(name, &r.pub);
		return r;
	}

	/* The first column of every row of the settings view function. */
	std::vector<std::string> view_names()
	{
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;
		SetCall		call;
		std::vector<std::string> names;

		fmgr_info(2084, &flinfo);
		InitFunctionCallFrame(&frame, &flinfo, 0, InvalidOid, nullptr, call.resultinfo());
		call.run(&frame, [](FunctionCallFrame *) {}, [&](Datum value, bool isnull) {
			// Each result is one composite value. Its header carries the row type and typmod, from
			// which the descriptor is looked up.
			auto	   *header = reinterpret_cast<HeapTupleHeader>(DatumGetPointer(value));
			TupleDesc	desc = lookup_rowtype_tupdesc(header->t_choice.t_datum.datum_typeid,
													  header->t_choice.t_datum.datum_typmod);
			HeapTupleData tuple;
			Datum		values[kSettingsViewColumns];
			bool		nulls[kSettingsViewColumns];

			EXPECT_EQ(desc->natts, kSettingsViewColumns);
			// heap_deform_tuple wants a HeapTupleData, so one is wrapped around the header in
			// place, without copying the row.
			tuple.t_len = static_cast<uint32>(HeapTupleHeaderGetDatumLength(header));
			tuple.t_data = header;
			heap_deform_tuple(&tuple, desc, values, nulls);
			names.push_back(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(values[0]))));
			if (names.back() == "work_mem")
			{
				// The view splits number and unit: 1024 and kB here is the same setting that SHOW
				// prints as 1MB.
				EXPECT_EQ(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(values[1]))), std::string("1024"));
				EXPECT_EQ(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(values[2]))), std::string("kB"));
				EXPECT_TRUE(nulls[11]) << "no enumeration values";
			}
			if (names.back() == "client_min_messages")
			{
				EXPECT_FALSE(nulls[11]) << "the text array of its options";
			}
			// The lookup takes a reference on a counted descriptor, which must be dropped for each
			// row; a negative count marks a descriptor that is not counted.
			if (desc->tdrefcount >= 0)
				DecrTupleDescRefCount(desc);
		}, 10000);
		return names;
	}

	static std::vector<std::string> names_of(const ShowReceiver &r)
	{
		std::vector<std::string> names;

		for (const std::string &row : r.rows)
			names.push_back(row.substr(0, row.find('|')));
		return names;
	}

	static bool has(const std::vector<std::string> &names, const char *name)
	{
		return std::find(names.begin(), names.end(), name) != names.end();
	}

	static void become_ordinary_user() { SetSessionAuthorization(20, false); }

	XactDriver	xact_;
};

TEST_F(ShowTest, OneVariableIsOneRowInAColumnOfItsStoredName)
{
	// Asked for in lower case, the variable still appears under its stored spelling, DateStyle.
	ShowReceiver r = show("datestyle");

	EXPECT_EQ(r.calls, std::vector<std::string>({"startup DateStyle", "row", "shutdown"}));
	EXPECT_EQ(r.rows, std::vector<std::string>({GetConfigOptionByName("DateStyle", nullptr)}));
	EXPECT_EQ(show("work_mem").rows, std::vector<std::string>({"1MB"})) << "with units";

	/* The lookup fails before the receiver is started. */
	ShowReceiver none{{show_row, show_startup, show_shutdown, show_destroy, DestNone}, {}, {}};

	EXPECT_EQ(catch_error([&] { GetVQVariable("no_such_setting", &none.pub); }).message,
			  "unrecognized configuration parameter \"no_such_setting\"");
	// An empty list shows that not even startup was called, so a failed lookup leaves nothing to
	// shut down.
	EXPECT_TRUE(none.calls.empty());
}

TEST_F(ShowTest, AllVariablesLeaveOutTheHiddenOnesAndMatchTheSettingsView)
{
	ShowReceiver r = show("ALL");

	// Stops the test here, since front() and back() on an empty vector are undefined.
	ASSERT_FALSE(r.calls.empty());
	EXPECT_EQ(r.calls.front(), "startup name");
	EXPECT_EQ(r.calls.back(), "shutdown");

	std::vector<std::string> names = names_of(r);

	EXPECT_TRUE(has(names, "work_mem"));
	EXPECT_FALSE(has(names, "is_superuser")) << "never in SHOW ALL";
	EXPECT_FALSE(has(names, "autocommit"));
	EXPECT_TRUE(has(names, "data_directory"));
	for (const std::string &row : r.rows)
	{
		// A prefix test: rfind from position 0 can match only at the start, and the bar keeps out
		// longer names beginning with work_mem. That the row exists at all is checked by has()
		// above.
		if (row.rfind("work_mem|", 0) == 0)
		{
			EXPECT_EQ(row, "work_mem|1MB|Sets the maximum memory to be used for query workspaces.");
		}
	}
	// Vector equality compares order as well as content, so a variable missing from either side or
	// moved fails here.
	EXPECT_EQ(view_names(), names) << "the same variables in the same order";

	become_ordinary_user();

	// Lower case this time, where the superuser's list used "ALL": the keyword is accepted in both
	// spellings.
	std::vector<std::string> ordinary = names_of(show("all"));

	EXPECT_FALSE(has(ordinary, "data_directory")) << "superuser-only";
	EXPECT_TRUE(has(ordinary, "work_mem"));
	// Strictly fewer, since data_directory at least has dropped out.
	EXPECT_LT(ordinary.size(), names.size());
	// The view is read again under the ordinary role, so both outputs must hide the same variables
	// from it.
	EXPECT_EQ(view_names(), ordinary);
}

}								/* namespace */
