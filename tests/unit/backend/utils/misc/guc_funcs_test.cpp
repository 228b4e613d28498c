/*
 * guc_funcs_test.cpp
 *	  SET, SET LOCAL, RESET, RESET ALL, SET FROM CURRENT and the transaction
 *	  forms of SET through the statement nodes; the values SHOW reads; the
 *	  readers of single values; the parameter-status message of a SET;
 *	  SHOW through the tuple output and the settings view function.
 */
#include "guc_test_support.h"
#include "vq_test_cluster.h"
#include "vq_test_srf.h"

#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "executor/tupleslot.h"
#include "libwq/session_io.h"
#include "libwq/wqcomm.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "parser/parser.h"
#include "tcop/dest.h"
#include "access/tupdesc.h"
#include "fmgr.h"
#include "funcapi.h"
#include "optimizer/cost.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/guc_tables.h"
#include "utils/typcache.h"
#include "vq_varlena.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
/* The argument nodes the parser makes for SET values. */
Node *
int_arg(int32 v)
{
	// The node is made in the current memory context and needs no free of its own. There is no SQL
	// text behind it, so location is -1, the usual mark for an unknown position.
	A_Const    *c = makeNode(A_Const);

	c->val.type = T_Integer;
	c->val.val.ival = v;
	c->location = -1;
	return c;
}

Node *
text_arg(const char *s, NodeTag tag = T_String)
{
	// One builder serves strings and T_Float constants, because a float constant also carries its
	// digits as text. The string is copied, so the node does not depend on the lifetime of s.
	A_Const    *c = makeNode(A_Const);

	c->val.type = tag;
	c->val.val.str = pstrdup(s);
	c->location = -1;
	return c;
}

SetVariableStmt *
set_stmt(VariableSetKind kind, const char *name, std::vector<Node *> args = {},
		 bool is_local = false)
{
	// Builds the statement by hand, without the parser. makeNode zeroes the node, so the argument
	// list starts empty and lappend keeps the order of args. A null name is for RESET ALL, which
	// names no variable.
	SetVariableStmt *stmt = makeNode(SetVariableStmt);

	stmt->kind = kind;
	stmt->name = name != nullptr ? pstrdup(name) : nullptr;
	for (Node *arg : args)
		stmt->arguments = lappend(stmt->arguments, arg);
	stmt->is_local = is_local;
	return stmt;
}

/* SET name TO args (kind 0). */
void
set_to(const char *name, std::vector<Node *> args, bool is_local = false)
{
	ExecSetVariableStmt(set_stmt(VAR_SET_VALUE, name, std::move(args), is_local));
}

std::string
shown(const char *name)
{
	// GetConfigOptionByName returns allocated text. It is copied into a std::string before the
	// pfree, so the caller has nothing to release. This is the form SHOW prints, with units: 4096
	// kB of work_mem reads as "4MB".
	char	   *text = GetConfigOptionByName(name, nullptr);
	std::string result(text);

	pfree(text);
	return result;
}

/*
 * A session over a test cluster: the superuser tests of ordinary roles
 * read the role catalog, where role 20 has no row and so is no superuser.
 */
class SetStatementTest : public VqClusterSessionTest
{
protected:
	// The order matters: the base class sets up the session, then the session user is set, and
	// then the transaction opens in which the test body runs its statements.
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		InitializeSessionUserIdStandalone();
		xact_.begin();
	}
	void TearDown() override
	{
		// A test may have committed the transaction from SetUp without opening another, so the
		// abort runs only if one is still open.
		if (xact_.in_transaction())
			xact_.abort();
		// A test may end as role 20, so the superuser is put back before any variable is restored
		// and before the base class cleans up.
		SetSessionAuthorization(role_oid::bootstrap_superuser, true);
		// Settings are process-wide and would reach the next test; several tests expect work_mem
		// to be 1024 without setting it first. A test that changes a further session variable
		// needs that name added here. is_superuser is in the list because SetSessionAuthorization
		// changes it.
		for (const char *name : {"work_mem", "search_path", "seq_page_cost", "application_name",
								 "default_transaction_isolation", "enable_sort", "DateStyle",
								 "is_superuser", "TimeZone"})
			guc_restore_boot(name);
		VqClusterSessionTest::TearDown();
	}

	/* Acts as an ordinary role until the test ends. */
	static void become_ordinary_user() { SetSessionAuthorization(20, false); }

	// Driver of the transaction that SetUp opens. A test that commits and then wants to run more
	// statements has to call begin() again.
	XactDriver	xact_;
};

TEST_F(SetStatementTest, ValuesOfTheArgumentNodes)
{
	// A bare integer counts in the variable's own unit, which is kB for work_mem. So 4096 is
	// stored as it is and shown as "4MB".
	set_to("work_mem", {int_arg(4096)});
	EXPECT_EQ(work_mem, 4096);
	EXPECT_EQ(shown("work_mem"), "4MB");
	EXPECT_EQ(guc_source("work_mem"), VQC_S_SESSION);

	// With a unit in the text the value is converted to kB, so "64kB" is stored as 64, the lowest
	// value work_mem accepts.
	set_to("work_mem", {text_arg("64kB")});
	EXPECT_EQ(work_mem, 64);

	/* A number as written: nothing is lost to a conversion. */
	SetVariableStmt *stmt = set_stmt(VAR_SET_VALUE, "seq_page_cost", {text_arg("1.50", T_Float)});
	char	   *flat = ExtractSetVariableArgs(stmt);

	// Extraction returns the digits as written, "1.50". The trailing zero disappears only after
	// the value has been stored as a number and printed again, hence "1.5" below. The same
	// statement can still be executed after the extraction.
	EXPECT_STREQ(flat, "1.50");
	ExecSetVariableStmt(stmt);
	EXPECT_EQ(shown("seq_page_cost"), "1.5");

	/* List variables join their arguments, quoting names only where needed. */
	set_to("search_path", {text_arg("a"), text_arg("B c")});
	// The name a stands as it is, while B c has an upper-case letter and a blank and would not
	// read back as the same name without quotes.
	EXPECT_EQ(shown("search_path"), "a, \"B c\"");
	/* DateStyle is a list without quoting. */
	set_to("DateStyle", {text_arg("ISO"), text_arg("DMY")});
	// The lookup ignores case: "datestyle" finds the variable stored as DateStyle.
	EXPECT_EQ(shown("datestyle"), "ISO, DMY");
}

TEST_F(SetStatementTest, ErrorsOfSet)
{
	// One refused SET per row. The messages and codes are compared exactly, so a change of wording
	// in the server code has to be repeated here.
	struct Case
	{
		const char *desc;
		const char *name;
		std::vector<Node *> args;
		const char *message;
		int			sqlstate;
	};
	const Case	cases[] = {
		{"two values for a scalar", "work_mem", {int_arg(1), int_arg(2)},
		 "SET work_mem takes only one argument", ERRCODE_INVALID_PARAMETER_VALUE},
		{"unknown variable", "no_such_setting", {int_arg(1)},
		 "unrecognized configuration parameter \"no_such_setting\"", ERRCODE_UNDEFINED_OBJECT},
		{"unknown unit", "work_mem", {text_arg("1 parsec")},
		 "invalid value for parameter \"work_mem\": \"1 parsec\"",
		 ERRCODE_INVALID_PARAMETER_VALUE},
		{"out of range", "work_mem", {int_arg(10)},
		 "10 is outside the valid range for parameter \"work_mem\" (64 .. 2097151)",
		 ERRCODE_INVALID_PARAMETER_VALUE},
		{"not a boolean", "enable_sort", {text_arg("maybe")},
		 "parameter \"enable_sort\" requires a Boolean value", ERRCODE_INVALID_PARAMETER_VALUE},
		{"only at server start", "shared_buffers", {int_arg(100)},
		 "parameter \"shared_buffers\" cannot be changed without restarting the server",
		 ERRCODE_CANT_CHANGE_RUNTIME_PARAM},
	};
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		// Read again for each case, so the check after the SET compares with the value just before
		// it and does not depend on the earlier cases.
		const int	before = work_mem;
		CaughtError err = catch_error([&] { set_to(c.name, c.args); });

		EXPECT_EQ(err.message, c.message);
		EXPECT_EQ(err.sqlerrcode, c.sqlstate);
		EXPECT_EQ(err.elevel, ERROR);
		EXPECT_EQ(work_mem, before);	/* a failed SET changes nothing */
	}

	// A constant whose tag is neither integer, float nor string has no text form, so flattening
	// the arguments raises an error. The expected message takes its number from T_Null itself and
	// stays right if the node tags are renumbered.
	CaughtError err = catch_error([] {
		A_Const    *c = makeNode(A_Const);

		c->val.type = T_Null;
		set_to("work_mem", {c});
	});
	EXPECT_EQ(err.message, "unrecognized node type: " + std::to_string(T_Null));
}

TEST_F(SetStatementTest, SuperuserOnlyVariables)
{
	become_ordinary_user();
	// The reader by name raises an error for an ordinary role. GetConfigOption does so only if its
	// last argument is true; with false the same role gets the plain result, which is null here
	// because data_directory has no value.
	CaughtError err = catch_error([] { (void) shown("data_directory"); });

	EXPECT_EQ(err.message, "must be superuser to examine \"data_directory\"");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
	EXPECT_EQ(GetConfigOption("data_directory", false, false), nullptr);	/* unrestricted reader */
	err = catch_error([] { (void) GetConfigOption("data_directory", false, true); });
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);

	// The value 5 is acceptable in itself, so the error comes from the role and not from the
	// value.
	err = catch_error([] { set_to("log_min_duration_statement", {int_arg(5)}); });
	EXPECT_EQ(err.message, "permission denied to set parameter \"log_min_duration_statement\"");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
}

TEST_F(SetStatementTest, LocalDefaultResetAndFromCurrent)
{
	set_to("work_mem", {int_arg(2048)});
	// The last argument makes this SET LOCAL. The plain SET above and this one share a
	// transaction, so the commit further down shows the difference between them.
	set_to("enable_sort", {text_arg("off")}, true);
	EXPECT_FALSE(enable_sort);

	/* FROM CURRENT takes the shown value, with units. */
	SetVariableStmt *from_current = set_stmt(VAR_SET_CURRENT, "work_mem");
	// 2048 kB is shown as "2MB", and setting that text converts it back to 2048. Taking the
	// current value and storing it again therefore changes nothing.
	char	   *current = ExtractSetVariableArgs(from_current);

	EXPECT_STREQ(current, "2MB");
	ExecSetVariableStmt(from_current);
	EXPECT_EQ(work_mem, 2048);

	xact_.commit();
	EXPECT_EQ(work_mem, 2048);	/* SET outlives the transaction */
	EXPECT_TRUE(enable_sort);	/* SET LOCAL does not */

	// The commit ended the fixture's transaction, so the rest of the test needs a new one.
	xact_.begin();
	ExecSetVariableStmt(set_stmt(VAR_SET_DEFAULT, "work_mem"));
	EXPECT_EQ(work_mem, 1024);
	// Moves the value away from 1024 again; without this the RESET below would pass even if it did
	// nothing.
	set_to("work_mem", {int_arg(3000)});
	ExecSetVariableStmt(set_stmt(VAR_RESET, "work_mem"));
	EXPECT_EQ(work_mem, 1024);
	// RESET carries no value, and the extraction says so with a null pointer instead of an empty
	// string. Callers must be ready for null.
	EXPECT_EQ(ExtractSetVariableArgs(set_stmt(VAR_RESET, "work_mem")), nullptr);

	set_to("work_mem", {int_arg(3000)});
	set_to("enable_sort", {text_arg("off")});
	ExecSetVariableStmt(set_stmt(VAR_RESET_ALL, nullptr));
	EXPECT_EQ(work_mem, 1024);
	EXPECT_TRUE(enable_sort);
}

TEST_F(SetStatementTest, TransactionForms)
{
	// The SET MULTI forms take a list of named options instead of bare constants. Each option is a
	// DefElem with the value as a string constant, and the cast is there because the argument list
	// holds Node pointers.
	auto option = [](const char *name, const char *value) {
		return reinterpret_cast<Node *>(makeDefElem(pstrdup(name), text_arg(value)));
	};

	// The name selects the target. TRANSACTION sets transaction_isolation, while SESSION
	// CHARACTERISTICS below sets default_transaction_isolation, which TearDown has to restore.
	ExecSetVariableStmt(set_stmt(VAR_SET_MULTI, "TRANSACTION",
								 {option("transaction_isolation", "serializable")}));
	EXPECT_EQ(shown("transaction_isolation"), "serializable");

	ExecSetVariableStmt(set_stmt(VAR_SET_MULTI, "SESSION CHARACTERISTICS",
								 {option("transaction_isolation", "repeatable read")}));
	EXPECT_EQ(shown("default_transaction_isolation"), "repeatable read");

	struct Case
	{
		const char *name;
		// Null means that the statement gets a plain string constant as its argument instead of a
		// named option.
		const char *option;
		bool		is_local;
		const char *message;
	};
	const Case	cases[] = {
		{"TRANSACTION", "work_mem", false, "unexpected SET TRANSACTION element: work_mem"},
		{"SESSION CHARACTERISTICS", "work_mem", false, "unexpected SET SESSION element: work_mem"},
		{"TRANSACTION SNAPSHOT", nullptr, true, "SET LOCAL TRANSACTION SNAPSHOT is not implemented"},
		{"SOMETHING", nullptr, false, "unexpected SET MULTI element: SOMETHING"},
	};
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<Node *> args;

		// work_mem is a real variable, yet the first two cases refuse it: these forms accept
		// particular transaction options and not just any setting. The last two cases fail on the
		// statement name or on LOCAL, whatever the argument holds.
		if (c.option != nullptr)
			args.push_back(option(c.option, "1"));
		else
			args.push_back(text_arg("00000003-1"));
		CaughtError err = catch_error([&] {
			ExecSetVariableStmt(set_stmt(VAR_SET_MULTI, c.name, args, c.is_local));
		});
		EXPECT_EQ(err.message, c.message);
	}
}

TEST_F(SetStatementTest, ReadersOfSingleValues)
{
	set_to("work_mem", {int_arg(4096)});
	// Receives the variable's name as stored, whatever case the caller used: "DATESTYLE" gives
	// back "DateStyle".
	const char *stored = nullptr;
	char	   *text = GetConfigOptionByName("DATESTYLE", &stored);

	EXPECT_STREQ(stored, "DateStyle");	/* the stored name, for the column of SHOW */
	EXPECT_STREQ(text, "ISO, MDY");

	/* Plain forms: no units. */
	EXPECT_STREQ(GetConfigOption("work_mem", false, false), "4096");
	// Each kind of variable has its own plain text: on or off for a boolean, the shortest digits
	// for a real number, the option name for an enumeration.
	EXPECT_STREQ(GetConfigOption("enable_sort", false, false), "on");
	EXPECT_STREQ(GetConfigOption("seq_page_cost", false, false), "1");
	EXPECT_STREQ(GetConfigOption("client_min_messages", false, false), "notice");
	// The second argument decides about unknown names: true returns null, false raises the error
	// checked next.
	EXPECT_EQ(GetConfigOption("no_such_setting", true, false), nullptr);
	EXPECT_EQ(catch_error([] { (void) GetConfigOption("no_such_setting", false, false); }).message,
			  "unrecognized configuration parameter \"no_such_setting\"");
	// The value RESET would go back to, independent of the 4096 set at the start of this test.
	EXPECT_STREQ(GetConfigOptionResetString("work_mem"), "1024");
}

TEST_F(SetStatementTest, ParseLongOption)
{
	// ParseLongOption returns both strings in malloc memory, so they are released with free and
	// not with pfree.
	char	   *name;
	char	   *value;

	ParseLongOption("log-min-messages=debug-2", &name, &value);
	EXPECT_STREQ(name, "log_min_messages");
	EXPECT_STREQ(value, "debug-2");		/* only the name changes */
	free(name);
	free(value);
	// Without an equals sign the whole text is the name and the value comes back null, so there is
	// only the name to free.
	ParseLongOption("work_mem", &name, &value);
	EXPECT_STREQ(name, "work_mem");
	EXPECT_EQ(value, nullptr);
	free(name);
	// The split is at the first equals sign, and whatever follows belongs to the value: "a==b"
	// gives "a" and "=b".
	ParseLongOption("a==b", &name, &value);
	EXPECT_STREQ(name, "a");
	EXPECT_STREQ(value, "=b");
	free(name);
	free(value);
}

TEST_F(SetStatementTest, SetOfAReportedVariableSendsParameterStatus)
{
	// Both are process-wide and decide whether status messages are sent. They are saved here and
	// put back at the end of the test.
	const DestKind saved_dest = whereToSendOutput;
	const ProtocolVersion saved_proto = ClientProtocolVersion;

	whereToSendOutput = DestRemote;
	ClientProtocolVersion = VQ_PROTOCOL(3, 0);
	// Starting the reports sends the current values of the reported variables. The offset into the
	// captured output is therefore taken after this call, so that the comparison covers just what
	// the SETs add.
	BeginReportingGUCOptions();

	Size		start = wq_captured_output().length;

	set_to("application_name", {text_arg("vqterm")});
	set_to("work_mem", {int_arg(2048)});	/* not reported */

	/* 'S', length 4 + 17 + 7, "application_name\0vqterm\0". */
	static const char expected[] = "S\0\0\0\x1c" "application_name\0vqterm";
	const WqCapturedOutput out = wq_captured_output();

	// sizeof counts the literal's closing zero byte, which is also the last byte of the message: 1
	// type byte, 4 length bytes, 17 for the name and 7 for the value make 29. The length field
	// holds 28 (0x1c), as it leaves out the type byte. A message for work_mem would make the
	// output longer and fail here.
	ASSERT_EQ(out.length - start, sizeof expected);
	// The message contains zero bytes, so both strings are built with explicit lengths; building
	// them from a bare pointer would stop at the first zero.
	EXPECT_EQ(std::string(out.data + start, out.length - start),
			  std::string(expected, sizeof expected));

	/* SET SESSION AUTHORIZATION publishes is_superuser. */
	start = wq_captured_output().length;
	SetSessionAuthorization(20, false);
	// Length 4 + 13 + 4 = 21, which is 0x15: the length field itself, "is_superuser" with its zero
	// byte and "off" with its zero byte.
	static const char expected_su[] = "S\0\0\0\x15" "is_superuser\0off";
	const WqCapturedOutput out2 = wq_captured_output();

	EXPECT_EQ(std::string(out2.data + start, out2.length - start),
			  std::string(expected_su, sizeof expected_su));

	whereToSendOutput = saved_dest;
	ClientProtocolVersion = saved_proto;
}
}							/* namespace */

namespace
{
/* The view's columns of one variable, "<null>" for null. */
std::vector<std::string>
view_row(const char *name, bool *noshow)
{
	// Searches the variable array for the name and passes the index on to GetConfigOptionByNum,
	// which counts in the same order. The comparison is exact, so the name must be spelled as
	// stored.
	ConfigVariableCommon **vars = get_guc_variables();

	for (int i = 0; i < GetNumConfigOptions(); i++)
	{
		if (strcmp(vars[i]->name, name) != 0)
			continue;
		char	   *values[kSettingsViewColumns];

		GetConfigOptionByNum(i, values, noshow);
		std::vector<std::string> row;

		for (char *v : values)
			row.push_back(v != nullptr ? v : "<null>");
		return row;
	}
	// An unknown name gives an empty row and leaves *noshow unset. Callers that index the result
	// directly must pass a name that exists.
	return {};
}

TEST_F(SetStatementTest, SettingsViewColumns)
{
	bool		noshow;

	set_to("work_mem", {int_arg(4096)});
	std::vector<std::string> row = view_row("work_mem", &noshow);

	// The column numbers below count from 0, so the size is checked before any of them is used.
	ASSERT_EQ(row.size(), 16u);
	EXPECT_FALSE(noshow);
	EXPECT_EQ(row[1], "4096");		/* no units */
	EXPECT_EQ(row[2], "kB");
	EXPECT_EQ(row[6], "user");
	EXPECT_EQ(row[7], "integer");
	EXPECT_EQ(row[8], "session");
	// The lower limit, the same 64 that the out-of-range message prints.
	EXPECT_EQ(row[9], "64");
	EXPECT_EQ(row[11], "<null>");
	// Still the default of 1024, although the current value in column 1 is 4096.
	EXPECT_EQ(row[12], "1024");
	EXPECT_EQ(row[14], "<null>");

	// The unit column has three kinds of result: a unit name (shared_buffers counts in blocks of
	// 8kB), an empty string for an integer without a unit, and null for a variable that is no
	// integer, such as a boolean.
	EXPECT_EQ(view_row("shared_buffers", &noshow)[2], "8kB");
	EXPECT_EQ(view_row("statement_timeout", &noshow)[2], "ms");
	EXPECT_EQ(view_row("max_connections", &noshow)[2], "");
	EXPECT_EQ(view_row("enable_sort", &noshow)[2], "<null>");

	row = view_row("client_min_messages", &noshow);
	EXPECT_EQ(row[11], "{\"debug5\",\"debug4\",\"debug3\",\"debug2\",\"debug1\",\"log\",\"notice\",\"warning\",\"error\"}");
	EXPECT_EQ(row[12], "notice");
	EXPECT_EQ(view_row("seq_page_cost", &noshow)[9], "0");

	become_ordinary_user();
	(void) view_row("data_directory", &noshow);
	// The row is filled in either case and the refusal is told through the flag alone, so a caller
	// has to look at noshow before it passes the values on.
	EXPECT_TRUE(noshow);
	(void) view_row("work_mem", &noshow);
	EXPECT_FALSE(noshow);
}

TEST_F(SetStatementTest, ValidatingStoredSettings)
{
	// The result true means that the item may be stored. The last argument turns refusals over an
	// unknown name or a missing right into false; if it is itself false, they are errors.
	EXPECT_TRUE(validate_option_array_item("work_mem", "64kB", false));
	EXPECT_EQ(work_mem, 1024);	/* checked, not set */
	EXPECT_EQ(catch_error([] { validate_option_array_item("work_mem", "1 parsec", false); }).message,
			  "invalid value for parameter \"work_mem\": \"1 parsec\"");
	EXPECT_FALSE(validate_option_array_item("no_such_setting", "1", true));
	EXPECT_EQ(catch_error([] { validate_option_array_item("no_such_setting", "1", false); }).message,
			  "unrecognized configuration parameter \"no_such_setting\"");
	// A name with a dot may belong to a module that is not loaded. A superuser may store such a
	// placeholder although no variable of that name is known; the ordinary role below may not.
	EXPECT_TRUE(validate_option_array_item("plugin.opt", "1", false));

	become_ordinary_user();
	EXPECT_FALSE(validate_option_array_item("plugin.opt2", "1", true));
	EXPECT_EQ(catch_error([] { validate_option_array_item("plugin.opt3", "1", false); }).message,
			  "permission denied to set parameter \"plugin.opt3\"");
	EXPECT_FALSE(validate_option_array_item("log_min_duration_statement", "5", true));
	EXPECT_EQ(catch_error([] { validate_option_array_item("log_min_duration_statement", "5", false); })
				  .message,
			  "permission denied to set parameter \"log_min_duration_statement\"");
}
}							/* namespace */

namespace
{
/* Calls a built-in function by identifier; a null char* argument is SQL null. */
std::string
call_text_function(Oid fn, std::vector<const char *> args, bool local = false)
{
	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;

	// The lookup fills flinfo, and the call frame refers to it, so it has to come first.
	fmgr_info(fn, &flinfo);
	// set_config_by_name takes a third, boolean argument that args cannot express. It is counted
	// here and filled in below at index 2, so args must hold exactly two entries for that
	// function.
	InitFunctionCallFrame(&frame, &flinfo,
						  static_cast<int>(args.size()) + (fn == fn_oid::set_config_by_name ? 1 : 0), InvalidOid,
						  nullptr, nullptr);
	for (size_t i = 0; i < args.size(); i++)
	{
		// A null argument needs its flag set; the zero datum beside it is just a filler.
		frame.argnull[i] = args[i] == nullptr;
		frame.arg[i] = args[i] != nullptr ? PointerGetDatum(cstring_to_text(args[i])) : 0;
	}
	if (fn == fn_oid::set_config_by_name)
	{
		frame.arg[2] = BoolGetDatum(local);
		frame.argnull[2] = false;
	}
	// The result is converted as text straight away, so the helper suits calls that return a
	// non-null text.
	Datum		result = FunctionCallInvoke(&frame);

	return text_to_cstring(reinterpret_cast<varlena *>(DatumGetPointer(result)));
}

TEST_F(SetStatementTest, SqlFunctionsReadAndSetOneVariable)
{
	set_to("work_mem", {int_arg(4096)});
	EXPECT_EQ(call_text_function(2077, {"work_mem"}), "4MB");

	// The literal 2078 has to equal fn_oid::set_config_by_name, because the helper compares with
	// that constant to decide whether to pass the local flag.
	EXPECT_EQ(call_text_function(2078, {"work_mem", "2MB"}, true), "2MB");
	EXPECT_EQ(work_mem, 2048);
	xact_.commit();
	EXPECT_EQ(work_mem, 4096);	/* the local value is gone after commit */

	xact_.begin();
	// The reset goes back to 1024 kB, printed as "1MB", and not to the 4096 that the session had
	// set.
	EXPECT_EQ(call_text_function(2078, {"work_mem", nullptr}), "1MB");	/* null value: reset */
	CaughtError err = catch_error([] { (void) call_text_function(2078, {nullptr, "1"}); });

	EXPECT_EQ(err.message, "SET requires parameter name");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_NULL_VALUE_NOT_ALLOWED);
}
}							/* namespace */

namespace
{
TEST_F(SetStatementTest, ShowResultColumns)
{
	// Describes the result of SHOW without running it. The column takes the stored name, so
	// "datestyle" yields a column DateStyle.
	TupleDesc	one = GetVQVariableResultDesc("datestyle");

	ASSERT_EQ(one->natts, 1);
	EXPECT_STREQ(one->attrs[0]->attname, "DateStyle");
	EXPECT_EQ(one->attrs[0]->atttypid, type_oid::text);

	TupleDesc	all = GetVQVariableResultDesc("ALL");

	ASSERT_EQ(all->natts, 3);
	EXPECT_STREQ(all->attrs[0]->attname, "name");
	EXPECT_STREQ(all->attrs[1]->attname, "setting");
	EXPECT_STREQ(all->attrs[2]->attname, "description");

	become_ordinary_user();
	// The right to read the variable is already checked while the columns are described, before
	// any value is read.
	EXPECT_EQ(catch_error([] { (void) GetVQVariableResultDesc("config_file"); }).message,
			  "must be superuser to examine \"config_file\"");
}
}							/* namespace */

namespace
{
/* One statement of SQL text through the parser and ExecSetVariableStmt. */
void
exec_set(const char *sql)
{
	// The function returns void because the ASSERT macros leave it with a plain return. They end
	// this helper but not the test that called it.
	List	   *stmts = raw_parser(sql);

	ASSERT_EQ(length(stmts), 1);
	Node	   *stmt = static_cast<Node *>(list_nth(stmts, 0));

	// The cast below is valid only for this node type, so the tag is checked first.
	ASSERT_TRUE(IsA(stmt, SetVariableStmt)) << sql;
	ExecSetVariableStmt(reinterpret_cast<SetVariableStmt *>(stmt));
}

TEST_F(SetStatementTest, StatementsFromSqlText)
{
	// Repeats cases that other tests build by hand, so that the nodes the grammar makes are
	// checked against the same results.
	exec_set("SET work_mem = 4096");
	EXPECT_EQ(shown("work_mem"), "4MB");
	exec_set("SET search_path = a, \"B c\"");
	EXPECT_EQ(shown("search_path"), "a, \"B c\"");
	exec_set("SET LOCAL enable_sort TO off");
	EXPECT_FALSE(enable_sort);
	exec_set("RESET work_mem");
	EXPECT_EQ(work_mem, 1024);
	exec_set("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE");
	EXPECT_EQ(shown("transaction_isolation"), "serializable");
	exec_set("SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL REPEATABLE READ");
	EXPECT_EQ(shown("default_transaction_isolation"), "repeatable read");
	// The grammar accepts the list of two values; the refusal comes when the statement is
	// executed, because work_mem takes one.
	EXPECT_EQ(catch_error([] { exec_set("SET work_mem = 1, 2"); }).message,
			  "SET work_mem takes only one argument");
	// enable_sort was turned off with SET LOCAL in the transaction that is still open, so RESET
	// ALL also overrides a local value.
	exec_set("RESET ALL");
	EXPECT_TRUE(enable_sort);
}
}							/* namespace */

namespace
{
/* A setting array of the items; a null item is an SQL null. */
ArrayHeader *
settings(std::vector<const char *> items)
{
	std::vector<Datum> values(items.size());
	// A plain array, since construct_md_array wants a bool pointer and std::vector<bool> cannot
	// give one. Max keeps the allocation at one element or more when there are no items.
	bool	   *nulls = palloc0_array<bool>(Max(items.size(), size_t(1)));

	for (size_t i = 0; i < items.size(); i++)
	{
		nulls[i] = items[i] == nullptr;
		values[i] = items[i] != nullptr ? PointerGetDatum(cstring_to_text(items[i])) : 0;
	}
	int			dims = static_cast<int>(items.size());
	int			lbs = 1;

	// The last three arguments describe text: variable length, not passed by value, int alignment.
	// items_of takes arrays apart with the same three, and the two calls must agree.
	return construct_md_array(values.data(), nulls, 1, &dims, &lbs, type_oid::text, -1, false, 'i');
}

/* The items of a setting array, "<null>" for a null; {"<none>"} for no array. */
std::vector<std::string>
items_of(ArrayHeader *array)
{
	if (array == nullptr)
		return {"<none>"};
	// Checked for each array that passes through, so the results of add, delete and reset must
	// have one dimension and count from 1, as the arrays made by settings() do.
	EXPECT_EQ(array->dim_count, 1);
	EXPECT_EQ(ARR_LBOUND(array)[0], 1);

	Datum	   *values;
	bool	   *nulls;
	int			n;
	std::vector<std::string> out;

	deconstruct_array(array, type_oid::text, -1, false, 'i', &values, &nulls, &n);
	for (int i = 0; i < n; i++)
		out.push_back(nulls[i] ? "<null>"
					  : text_to_cstring(reinterpret_cast<varlena *>(DatumGetPointer(values[i]))));
	return out;
}

using Items = std::vector<std::string>;

TEST_F(SetStatementTest, AddingToSettingArrays)
{
	struct Case
	{
		const char *desc;
		std::vector<const char *> array;	/* {"<none>"}: no array */
		const char *name;
		const char *value;
		Items		expected;
	};
	const Case	cases[] = {
		{"no array", {"<none>"}, "work_mem", "64kB", {"work_mem=64kB"}},
		{"replaces the first item of the name", {"enable_sort=off", "work_mem=64kB", "work_mem=1MB"},
		 "work_mem", "2MB", {"enable_sort=off", "work_mem=2MB", "work_mem=1MB"}},
		{"the stored name", {"work_mem=64kB"}, "Work_Mem", "2MB", {"work_mem=2MB"}},
		{"a longer name is another variable", {"work_memory=1"}, "work_mem", "64kB",
		 {"work_memory=1", "work_mem=64kB"}},
		{"appended after nulls", {"enable_sort=off", nullptr}, "work_mem", "64kB",
		 {"enable_sort=off", "<null>", "work_mem=64kB"}},
		{"a placeholder", {"work_mem=64kB"}, "plugin.opt", "x y", {"work_mem=64kB", "plugin.opt=x y"}},
	};
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		// The marker is recognised in an array of one item, and strcmp needs a string there, so a
		// case must not consist of a single null.
		const bool	none = c.array.size() == 1 && strcmp(c.array[0], "<none>") == 0;
		ArrayHeader *before = none ? nullptr : settings(c.array);
		// The contents are read before the call. An add that wrote into the old array would then
		// show up as a difference afterwards.
		const Items original = none ? Items{"<none>"} : items_of(before);

		EXPECT_EQ(items_of(GUCArrayAdd(before, c.name, c.value)), c.expected);
		if (!none)
		{
			EXPECT_EQ(items_of(before), original);	/* a new array; the old one stays */
		}
	}

	/* The same variable twice keeps one item. */
	ArrayHeader *twice = GUCArrayAdd(GUCArrayAdd(nullptr, "work_mem", "64kB"), "WORK_MEM", "1MB");

	// Items are matched by variable and not by spelling: "WORK_MEM" finds the item "work_mem=64kB"
	// and replaces it, and the stored spelling is what gets written.
	EXPECT_EQ(items_of(twice), (Items{"work_mem=1MB"}));
	EXPECT_EQ(work_mem, 1024);	/* validated, not set */
}

TEST_F(SetStatementTest, DeletingFromSettingArrays)
{
	struct Case
	{
		const char *desc;
		std::vector<const char *> array;
		const char *name;
		Items		expected;
	};
	// Deleting differs from adding in two ways: it removes each item of the name, where an add
	// replaces the first and leaves a later duplicate, and it drops nulls, which an add keeps.
	const Case	cases[] = {
		{"every item of the name, by its stored name",
		 {"work_mem=64kB", "enable_sort=off", "work_mem=1MB"}, "WORK_MEM", {"enable_sort=off"}},
		{"a longer name stays; nulls go", {"work_memory=1", nullptr, "work_mem=64kB"}, "work_mem",
		 {"work_memory=1"}},
		{"nothing left", {"work_mem=64kB"}, "work_mem", {"<none>"}},
		{"nothing of the name", {"enable_sort=off"}, "work_mem", {"enable_sort=off"}},
	};
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		EXPECT_EQ(items_of(GUCArrayDelete(settings(c.array), c.name)), c.expected);
	}
	EXPECT_EQ(GUCArrayDelete(nullptr, "work_mem"), nullptr);
}

TEST_F(SetStatementTest, RefusedSettingArrayChanges)
{
	struct Case
	{
		const char *desc;
		bool		ordinary_user;
		const char *name;
		const char *value;		/* null: GUCArrayDelete */
		const char *message;
		int			sqlstate;
	};
	// Deleting an item needs the same known name and the same right as adding one, so the delete
	// cases expect the same messages and codes.
	const Case	cases[] = {
		{"unknown variable", false, "no_such_setting", "1",
		 "unrecognized configuration parameter \"no_such_setting\"", ERRCODE_UNDEFINED_OBJECT},
		{"unknown variable, delete", false, "no_such_setting", nullptr,
		 "unrecognized configuration parameter \"no_such_setting\"", ERRCODE_UNDEFINED_OBJECT},
		{"value the variable refuses", false, "work_mem", "1 parsec",
		 "invalid value for parameter \"work_mem\": \"1 parsec\"", ERRCODE_INVALID_PARAMETER_VALUE},
		{"out of range", false, "work_mem", "10",
		 "10 is outside the valid range for parameter \"work_mem\" (64 .. 2097151)",
		 ERRCODE_INVALID_PARAMETER_VALUE},
		{"only at server start", false, "shared_buffers", "100",
		 "parameter \"shared_buffers\" cannot be changed without restarting the server",
		 ERRCODE_CANT_CHANGE_RUNTIME_PARAM},
		{"superuser-only variable", true, "log_min_duration_statement", "5",
		 "permission denied to set parameter \"log_min_duration_statement\"",
		 ERRCODE_INSUFFICIENT_PRIVILEGE},
		{"superuser-only variable, delete", true, "log_min_duration_statement", nullptr,
		 "permission denied to set parameter \"log_min_duration_statement\"",
		 ERRCODE_INSUFFICIENT_PRIVILEGE},
		{"placeholder", true, "plugin.other", "1",
		 "permission denied to set parameter \"plugin.other\"", ERRCODE_INSUFFICIENT_PRIVILEGE},
	};
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		// The role stays in force from one case to the next, so each case sets it explicitly, in
		// either direction.
		if (c.ordinary_user)
			become_ordinary_user();
		else
			SetSessionAuthorization(role_oid::bootstrap_superuser, true);
		ArrayHeader *array = settings({"enable_sort=off"});
		CaughtError err = catch_error([&] {
			if (c.value != nullptr)
				(void) GUCArrayAdd(array, c.name, c.value);
			else
				(void) GUCArrayDelete(array, c.name);
		});

		EXPECT_EQ(err.message, c.message);
		EXPECT_EQ(err.sqlerrcode, c.sqlstate);
		EXPECT_EQ(err.elevel, ERROR);
	}
}

TEST_F(SetStatementTest, ResettingSettingArrays)
{
	// One item of each kind: free to reset, superuser-only, null, placeholder, unknown name, and a
	// text without an equals sign. The array is passed to two resets, so the first must leave it
	// unchanged.
	ArrayHeader *stored = settings({"work_mem=64kB", "log_min_duration_statement=5", nullptr,
									"plugin.opt=1", "enable_sort=off", "no_such_setting=1",
									"malformed"});

	/* A superuser resets everything. */
	EXPECT_EQ(GUCArrayReset(stored), nullptr);
	EXPECT_EQ(GUCArrayReset(nullptr), nullptr);

	/* An ordinary user keeps what it may not reset: superuser-only variables, placeholders. */
	become_ordinary_user();
	// work_mem and enable_sort may be reset by this role and go, and the null goes with them. The
	// unknown name and the text without an equals sign raise no error and are kept as they are.
	EXPECT_EQ(items_of(GUCArrayReset(stored)),
			  (Items{"log_min_duration_statement=5", "plugin.opt=1", "no_such_setting=1",
					 "malformed"}));
	EXPECT_EQ(GUCArrayReset(settings({"work_mem=64kB", "enable_sort=off"})), nullptr);
	EXPECT_EQ(GUCArrayReset(nullptr), nullptr);
	EXPECT_EQ(work_mem, 1024);	/* nothing was set */
}

TEST_F(SetStatementTest, ApplyingSettingArrays)
{
	// Has to exist before the first array is applied, because it collects the warnings that the
	// calls below raise.
	ReportRecorder reports;

	// The items are applied in one pass: the null is skipped, and "bogus", which has no equals
	// sign, costs a warning without stopping the others.
	ProcessGUCArray(settings({"work_mem=2MB", nullptr, "enable-sort=off", "bogus"}), VQC_SUSET,
					VQC_S_USER, GUC_ACTION_SET);
	EXPECT_EQ(work_mem, 2048);
	EXPECT_EQ(guc_source("work_mem"), VQC_S_USER);
	EXPECT_FALSE(enable_sort);	/* '-' in a name reads as '_' */

	std::vector<RecordedReport> unparsed;

	// The matches are counted instead of just looked for, so a warning given twice would fail as
	// well.
	for (const RecordedReport &r : reports.reports)
		if (r.message == "could not parse setting for parameter \"bogus\"")
			unparsed.push_back(r);
	ASSERT_EQ(unparsed.size(), 1u);
	EXPECT_EQ(unparsed[0].elevel, WARNING);
	EXPECT_EQ(unparsed[0].sqlerrcode, ERRCODE_SYNTAX_ERROR);

	/* A lower-priority source does not replace the value. */
	ProcessGUCArray(settings({"work_mem=3MB"}), VQC_SUSET, VQC_S_DATABASE, GUC_ACTION_SET);
	EXPECT_EQ(work_mem, 2048);

	/* A bad value at session start is reported and skipped; the other items apply. */
	ProcessGUCArray(settings({"work_mem=1 parsec", "seq_page_cost=2"}), VQC_SUSET,
					VQC_S_DATABASE_USER, GUC_ACTION_SET);
	// The refused item leaves the 2048 from the user-level array in place, while seq_page_cost,
	// which comes after it, is still set.
	EXPECT_EQ(work_mem, 2048);
	EXPECT_EQ(seq_page_cost, 2);
	EXPECT_TRUE(reports.has("invalid value for parameter \"work_mem\": \"1 parsec\""));

	/* From a session the report is an error. */
	CaughtError err = catch_error([] {
		// 10 is below the minimum of 64. With the session as source the call raises an error where
		// the session-start sources above gave a report and went on.
		ProcessGUCArray(settings({"work_mem=10"}), VQC_USERSET, VQC_S_SESSION, GUC_ACTION_SET);
	});
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
	EXPECT_EQ(err.elevel, ERROR);
	EXPECT_EQ(work_mem, 2048);
}

/* The value SET would store for SQL text. */
std::string
flattened(const char *sql)
{
	// Parses and flattens without executing, so no variable changes. Only the first statement is
	// read, and it must be a SET, as the cast does not check it.
	List	   *stmts = raw_parser(sql);
	Node	   *stmt = static_cast<Node *>(list_nth(stmts, 0));
	char	   *value = ExtractSetVariableArgs(reinterpret_cast<SetVariableStmt *>(stmt));

	return value != nullptr ? value : "<none>";
}

TEST_F(SetStatementTest, TimeZoneIntervals)
{
	struct Case
	{
		const char *sql;
		const char *value;
	};
	// The interval is normalised on the way: "-08:00" gains its seconds and "+05:00" loses its
	// sign. INTERVAL(0) rounds 0.6 seconds up to 1, whereas HOUR TO MINUTE drops the seconds. "1
	// day" can be flattened here, but the variable refuses it in the table below.
	const Case	cases[] = {
		{"SET TIME ZONE INTERVAL '-08:00'", "INTERVAL '-08:00:00'"},
		{"SET TIME ZONE INTERVAL '+05:00' HOUR TO MINUTE", "INTERVAL '05:00:00'"},
		/* The type modifier applies before the interval is printed. */
		{"SET TIME ZONE INTERVAL '05:30:45' HOUR TO MINUTE", "INTERVAL '05:30:00'"},
		{"SET TIME ZONE INTERVAL '05:30:45' HOUR", "INTERVAL '05:00:00'"},
		{"SET TIME ZONE INTERVAL(0) '01:00:00.6'", "INTERVAL '01:00:01'"},
		{"SET TIME ZONE INTERVAL(1) '01:00:00.66' HOUR TO MINUTE", "INTERVAL '01:00:00'"},
		{"SET TIME ZONE INTERVAL '1 day'", "INTERVAL '1 day'"},
	};
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.sql);
		EXPECT_EQ(flattened(c.sql), c.value);
	}

	exec_set("SET TIME ZONE INTERVAL '-08:00' HOUR TO MINUTE");
	EXPECT_EQ(shown("TimeZone"), "-08:00:00");
	// The plain reader gives the offset as decimal hours, where SHOW prints hours, minutes and
	// seconds.
	EXPECT_STREQ(GetConfigOption("TimeZone", false, false), "-8.00000");

	struct Bad
	{
		const char *sql;
		const char *message;
		// Empty where the error has no detail text.
		const char *detail;
		int			sqlstate;
	};
	const Bad	bad[] = {
		{"SET TIME ZONE INTERVAL 'soon'", "invalid input syntax for type interval: \"soon\"", "",
		 ERRCODE_INVALID_DATETIME_FORMAT},
		{"SET TIME ZONE INTERVAL '1 day'",
		 "invalid value for parameter \"TimeZone\": \"INTERVAL '1 day'\"",
		 "Cannot specify days in time zone interval.", ERRCODE_INVALID_PARAMETER_VALUE},
		{"SET TIME ZONE INTERVAL '1 year'",
		 "invalid value for parameter \"TimeZone\": \"INTERVAL '1 year'\"",
		 "Cannot specify months in time zone interval.", ERRCODE_INVALID_PARAMETER_VALUE},
		{"SET TIME ZONE INTERVAL '1' DAY", "time zone interval must be HOUR or HOUR TO MINUTE", "",
		 ERRCODE_SYNTAX_ERROR},
	};
	for (const Bad &b : bad)
	{
		SCOPED_TRACE(b.sql);
		// exec_set both parses and executes, so errors from either step are caught here.
		CaughtError err = catch_error([&] { exec_set(b.sql); });

		EXPECT_EQ(err.message, b.message);
		EXPECT_EQ(err.detail, b.detail);
		EXPECT_EQ(err.sqlerrcode, b.sqlstate);
		// The zone set before the loop must survive each failure, so a refused interval leaves the
		// earlier offset untouched.
		EXPECT_STREQ(GetConfigOption("TimeZone", false, false), "-8.00000");
	}
}
}							/* namespace */

namespace
{

/* A receiver that records the calls of the tuple output and each row as "a|b|c". */
struct ShowReceiver
{
	// Must stay the first member: the callbacks get a pointer to pub and cast it back to the whole
	// ShowReceiver.
	DestReceiver pub;
	std::vector<std::string> calls;
	std::vector<std::string> rows;
};

void
show_row(TupleTableSlot *slot, DestReceiver *self)
{
	auto	   *r = reinterpret_cast<ShowReceiver *>(self);
	std::string row;

	// Unpacks all columns of the slot; the values and nulls arrays may be read only after this.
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
	// The name of the first column is recorded too, which tells the one-column form of SHOW from
	// the form for ALL, whose first column is "name".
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
	// Recorded so that an unexpected call would show. The expected sequences end with "shutdown",
	// so GetVQVariable must leave destroying the receiver to its owner.
	reinterpret_cast<ShowReceiver *>(self)->calls.push_back("destroy");
}

ShowReceiver
show(const char *name)
{
	// The callbacks are listed in the order of the DestReceiver fields: row, startup, shutdown,
	// destroy.
	ShowReceiver r{{show_row, show_startup, show_shutdown, show_destroy, DestNone}, {}, {}};

	GetVQVariable(name, &r.pub);
	return r;
}

/* The first column of every row of the settings view function. */
std::vector<std::string>
view_names()
{
	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;
	SetCall		call;
	std::vector<std::string> names;

	fmgr_info(fn_oid::show_all_settings, &flinfo);
	InitFunctionCallFrame(&frame, &flinfo, 0, InvalidOid, nullptr, call.resultinfo());
	call.run(&frame, [](FunctionCallFrame *) {}, [&](Datum value, bool isnull) {
		// Each result is a whole row packed into one datum. Its header names the row type, which
		// is looked up to learn the columns.
		auto	   *header = reinterpret_cast<HeapTupleHeader>(DatumGetPointer(value));
		TupleDesc	desc = lookup_rowtype_tupdesc(header->t_choice.t_datum.datum_typeid,
												  header->t_choice.t_datum.datum_typmod);
		// heap_deform_tuple wants a HeapTuple, so a local one is wrapped around the header; the
		// length and the data pointer are enough for taking it apart.
		HeapTupleData tuple;
		Datum		values[kSettingsViewColumns];
		bool		nulls[kSettingsViewColumns];

		EXPECT_EQ(desc->natts, kSettingsViewColumns);
		tuple.t_len = static_cast<uint32>(HeapTupleHeaderGetDatumLength(header));
		tuple.t_data = header;
		heap_deform_tuple(&tuple, desc, values, nulls);
		names.push_back(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(values[0]))));
		if (names.back() == "work_mem")
		{
			// The view gives the number and the unit in separate columns, "1024" and "kB", where
			// SHOW prints "1MB".
			EXPECT_EQ(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(values[1]))), std::string("1024"));
			EXPECT_EQ(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(values[2]))), std::string("kB"));
			EXPECT_TRUE(nulls[11]) << "no enumeration values";
		}
		if (names.back() == "client_min_messages")
		{
			EXPECT_FALSE(nulls[11]) << "the text array of its options";
		}
		// The lookup pins a reference-counted descriptor, and the pin has to be released for each
		// row. A negative count marks a descriptor that is not counted and must not be
		// decremented.
		if (desc->tdrefcount >= 0)
			DecrTupleDescRefCount(desc);
	}, 10000);
	return names;
}

std::vector<std::string>
names_of(const ShowReceiver &r)
{
	std::vector<std::string> names;

	// Cuts each row at its first bar, so a bar in a value or description does no harm.
	for (const std::string &row : r.rows)
		names.push_back(row.substr(0, row.find('|')));
	return names;
}

bool
has(const std::vector<std::string> &names, const char *name)
{
	return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(SetStatementTest, ShowOfOneVariableIsOneRowInAColumnOfItsStoredName)
{
	ShowReceiver r = show("datestyle");

	EXPECT_EQ(r.calls, std::vector<std::string>({"startup DateStyle", "row", "shutdown"}));
	EXPECT_EQ(r.rows, std::vector<std::string>({GetConfigOptionByName("DateStyle", nullptr)}));
	EXPECT_EQ(show("work_mem").rows, std::vector<std::string>({"1MB"})) << "with units";

	/* The lookup fails before the receiver is started. */
	ShowReceiver none{{show_row, show_startup, show_shutdown, show_destroy, DestNone}, {}, {}};

	// The name is looked up before startup is called, so a client would get the error without a
	// half-begun result.
	EXPECT_EQ(catch_error([&] { GetVQVariable("no_such_setting", &none.pub); }).message,
			  "unrecognized configuration parameter \"no_such_setting\"");
	EXPECT_TRUE(none.calls.empty());
}

TEST_F(SetStatementTest, ShowAllLeavesOutTheHiddenVariablesAndMatchesTheSettingsView)
{
	ShowReceiver r = show("ALL");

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
		// A prefix test: rfind with position 0 can match at the start alone. The bar in the
		// pattern keeps out longer names that begin with work_mem.
		if (row.rfind("work_mem|", 0) == 0)
		{
			EXPECT_EQ(row, "work_mem|1MB|Sets the maximum memory to be used for query workspaces.");
		}
	}
	// Compares the two lists element by element, so a variable missing from either one or standing
	// in another place fails.
	EXPECT_EQ(view_names(), names) << "the same variables in the same order";

	become_ordinary_user();

	// The keyword works in lower case too. For an ordinary role, superuser-only variables are left
	// out silently, while asking for one of them by name is an error.
	std::vector<std::string> ordinary = names_of(show("all"));

	EXPECT_FALSE(has(ordinary, "data_directory")) << "superuser-only";
	EXPECT_TRUE(has(ordinary, "work_mem"));
	EXPECT_LT(ordinary.size(), names.size());
	EXPECT_EQ(view_names(), ordinary);
}

}								/* namespace */
