/*
 * ri_triggers_test.cpp
 *	  The foreign-key trigger functions and the redundant-update trigger
 *	  refuse every call that is not theirs before they read anything: no
 *	  trigger call at all, the wrong timing or level, the wrong event.  And
 *	  the trigger queue's question which side of a key a function serves.
 */
#include "adt_test_support.h"

#include <string>

#include "commands/trigger.h"
#include "fmgr.h"
#include "nodes/nodetags.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"

namespace
{

// Checks, without creating a table, which side of a foreign key RI_FKey_trigger_type reports for a
// function OID, and which error a trigger function raises for a call of the wrong kind. Both tests
// walk an array of cases. For the refusals, a zeroed TriggerCallData and FunctionCallFrame are
// built by hand, only the node tag, the event and the context are filled in, and the function is
// called through its pointer. No relation or row is supplied, so a function has to reject the call
// before it uses either.
struct KindCase
{
	Oid			function;
	int			kind;
};

TEST(RiTriggerKinds, EachFunctionIsOnItsSide)
{
	// The edges are covered: 1643 and 1656 are the neighbours of 1644 and 1655 and belong to
	// neither side, and the side changes from FK to PK between 1645 and 1646.
	const KindCase cases[] = {
		{1643, RI_TRIGGER_NONE}, {1644, RI_TRIGGER_FK}, {1645, RI_TRIGGER_FK}, {1646, RI_TRIGGER_PK},
		{1650, RI_TRIGGER_PK}, {1655, RI_TRIGGER_PK}, {1656, RI_TRIGGER_NONE}, {1291, RI_TRIGGER_NONE},
	};

	for (const KindCase &c : cases)
		EXPECT_EQ(RI_FKey_trigger_type(c.function), c.kind) << c.function;
}

struct CallCase
{
	const char *name;
	VqFunction	function;
	// False leaves the frame's context null, so the function has no way to see the event; those
	// rows put 0 there.
	bool		has_context;
	uint32		event;
	const char *message;
};

// AFTER is the absence of the BEFORE and INSTEAD flags, so the row flag alone means AFTER ROW.
// Leaving it out of an event gives a statement-level call.
constexpr uint32 kAfterRow = TRIGGER_EVENT_ROW;

TEST(RiTriggerCalls, OtherCallsAreRefused)
{
	// Rows with a context break one rule at a time, so the message shows which check fired. For
	// example, "suppress on insert" has the right timing and level and only the event is wrong.
	// The suppress function wants BEFORE, the RI functions AFTER.
	const CallCase cases[] = {
		{"check_ins direct", RI_FKey_check_ins, false, 0,
		 "function \"RI_FKey_check_ins\" was not called by trigger manager"},
		{"check_ins before", RI_FKey_check_ins, true, TRIGGER_EVENT_INSERT | kAfterRow | TRIGGER_EVENT_BEFORE,
		 "function \"RI_FKey_check_ins\" must be fired AFTER ROW"},
		{"check_ins statement", RI_FKey_check_ins, true, TRIGGER_EVENT_INSERT,
		 "function \"RI_FKey_check_ins\" must be fired AFTER ROW"},
		{"check_ins instead", RI_FKey_check_ins, true, TRIGGER_EVENT_INSERT | kAfterRow | TRIGGER_EVENT_INSTEAD,
		 "function \"RI_FKey_check_ins\" must be fired AFTER ROW"},
		{"check_ins on delete", RI_FKey_check_ins, true, TRIGGER_EVENT_DELETE | kAfterRow,
		 "function \"RI_FKey_check_ins\" must be fired for INSERT"},
		{"check_upd on insert", RI_FKey_check_upd, true, TRIGGER_EVENT_INSERT | kAfterRow,
		 "function \"RI_FKey_check_upd\" must be fired for UPDATE"},
		{"cascade_del on update", RI_FKey_cascade_del, true, TRIGGER_EVENT_UPDATE | kAfterRow,
		 "function \"RI_FKey_cascade_del\" must be fired for DELETE"},
		{"cascade_upd on delete", RI_FKey_cascade_upd, true, TRIGGER_EVENT_DELETE | kAfterRow,
		 "function \"RI_FKey_cascade_upd\" must be fired for UPDATE"},
		{"restrict_del direct", RI_FKey_restrict_del, false, 0,
		 "function \"RI_FKey_restrict_del\" was not called by trigger manager"},
		{"restrict_upd on insert", RI_FKey_restrict_upd, true, TRIGGER_EVENT_INSERT | kAfterRow,
		 "function \"RI_FKey_restrict_upd\" must be fired for UPDATE"},
		{"noaction_del before", RI_FKey_noaction_del, true, TRIGGER_EVENT_DELETE | kAfterRow | TRIGGER_EVENT_BEFORE,
		 "function \"RI_FKey_noaction_del\" must be fired AFTER ROW"},
		{"noaction_upd on delete", RI_FKey_noaction_upd, true, TRIGGER_EVENT_DELETE | kAfterRow,
		 "function \"RI_FKey_noaction_upd\" must be fired for UPDATE"},
		{"setnull_del on insert", RI_FKey_setnull_del, true, TRIGGER_EVENT_INSERT | kAfterRow,
		 "function \"RI_FKey_setnull_del\" must be fired for DELETE"},
		{"setnull_upd statement", RI_FKey_setnull_upd, true, TRIGGER_EVENT_UPDATE,
		 "function \"RI_FKey_setnull_upd\" must be fired AFTER ROW"},
		{"setdefault_del on update", RI_FKey_setdefault_del, true, TRIGGER_EVENT_UPDATE | kAfterRow,
		 "function \"RI_FKey_setdefault_del\" must be fired for DELETE"},
		{"setdefault_upd direct", RI_FKey_setdefault_upd, false, 0,
		 "function \"RI_FKey_setdefault_upd\" was not called by trigger manager"},
		{"suppress direct", suppress_redundant_updates_trigger, false, 0,
		 "suppress_redundant_updates_trigger: must be called as trigger"},
		{"suppress on insert", suppress_redundant_updates_trigger, true,
		 TRIGGER_EVENT_INSERT | kAfterRow | TRIGGER_EVENT_BEFORE,
		 "suppress_redundant_updates_trigger: must be called on update"},
		{"suppress after", suppress_redundant_updates_trigger, true, TRIGGER_EVENT_UPDATE | kAfterRow,
		 "suppress_redundant_updates_trigger: must be called before update"},
		{"suppress statement", suppress_redundant_updates_trigger, true,
		 TRIGGER_EVENT_UPDATE | TRIGGER_EVENT_BEFORE, "suppress_redundant_updates_trigger: must be called for each row"},
	};

	for (const CallCase &c : cases)
	{
		SCOPED_TRACE(c.name);

		// Declared inside the loop, so nothing is carried over from the previous case.
		TriggerCallData data{};
		FunctionCallFrame frame{};

		// The tag marks the context as trigger data; with another tag the call would not count as
		// coming from the trigger manager.
		data.type = T_TriggerCallData;
		data.event = c.event;
		frame.context = c.has_context ? reinterpret_cast<Node *>(&data) : nullptr;

		CaughtError e = catch_error([&] { (void) c.function(&frame); });

		ASSERT_TRUE(e.raised);
		EXPECT_EQ(e.message, c.message);
		// One SQLSTATE covers every refusal, whichever rule was broken.
		EXPECT_EQ(e.sqlerrcode, ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED);
	}
}

}							// namespace
