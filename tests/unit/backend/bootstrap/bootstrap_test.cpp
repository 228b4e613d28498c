/*
 * bootstrap_test.cpp
 *	  Bootstrap mode's routines: the column records DefineAttr fills (types
 *	  from the built-in table, the not-null rule of leading fixed-width
 *	  columns), the type data of the built-in table and the lookup that
 *	  uses it in bootstrap mode, array type names, the checks of closing a
 *	  relation; and the entry of bootstrap mode and the auxiliary processes,
 *	  run in child processes: its option errors, the check mode, a whole
 *	  run of an empty script over a new data directory, and a script that
 *	  fails.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "vortaq.h"

#include "bootstrap/bootstrap.h"
#include "catalog/vq_class.h"
#include "catalog/vq_control.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "utils/fmgroids.h"
#include "tcop/tcopprot.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"
#include "vq_test_child.h"
#include "vq_test_datadir.h"
#include "vq_test_death.h"
#include "vq_test_dirs.h"

namespace
{

/* The message of the ERROR that fn raises; "" when it raises none. */
template <typename F>
std::string
error_of(F fn)
{
	// Stays empty when fn returns normally, so a test can compare the result with the expected
	// text in one step, and a missing ERROR shows up as a mismatch.
	std::string message;
	MemoryContext cxt = CurrentMemoryContext;

	VQ_TRY();
	{
		fn();
	}
	VQ_CATCH();
	{
		// The context of the caller comes back first, so the copy of the error data is made there.
		// FlushErrorState then ends the handling of this error, which lets one test call error_of
		// several times in a row.
		SwitchToMemoryContext(cxt);
		message = CopyErrorData()->message;
		FlushErrorState();
	}
	VQ_END_TRY();
	return message;
}

// A column is not-null only while every column before it is fixed-width or one of the vector
// types. In the first case text ends the run, so the second int4 is nullable although its type is
// the same as that of column 0. oidvector and int2vector do not end the run, while _int4 does.
TEST(DefineAttr, LeadingFixedWidthColumnsAreNotNull)
{
	const struct
	{
		std::vector<const char *> types;
		std::vector<bool> notnull;
	} cases[] = {
		{{"int4", "text", "int4"}, {true, false, false}},
		{{"oid", "oidvector", "name"}, {true, true, true}},
		{{"int2vector", "bool", "_int4", "char"}, {true, true, false, false}},
		{{"bytea", "int4"}, {false, false}},
	};

	// The tests of this process share boot_reldesc. The cases must start with no relation open,
	// and the Closerel test, which sets the variable, puts it back to null.
	ASSERT_EQ(boot_reldesc, nullptr);
	for (const auto &c : cases)
	{
		// Columns are defined in ascending order because the not-null rule looks at the columns
		// before. Every case starts again at column 0 and reuses the records of the case before
		// it: column 1 goes from nullable (text) to not-null (oidvector), so a flag left over from
		// the first case would be noticed.
		for (size_t i = 0; i < c.types.size(); i++)
			DefineAttr(("c" + std::to_string(i)).c_str(), c.types[i], static_cast<int>(i));
		for (size_t i = 0; i < c.types.size(); i++)
		{
			EXPECT_EQ(attrtypes[i]->attnotnull, c.notnull[i]) << c.types[0] << " column " << i;
			// Attribute numbers count from 1 while attrtypes is indexed from 0: the record at
			// index 0 has attnum 1.
			EXPECT_EQ(attrtypes[i]->attnum, static_cast<int16>(i + 1));
		}
	}
}

// The cases pair types that differ in one respect. text and _text carry collation 100 while
// _aclitem, also an array, has none; oidvector has length -1 like text, but storage 'p' instead of
// 'x'.
TEST(DefineAttr, ColumnRecordsComeFromTheBuiltInTypes)
{
	const struct
	{
		const char *type;
		Oid			typid;
		int16		len;
		bool		byval;
		char		align;
		char		storage;
		Oid			collation;
		// Declared dimensions: 1 for the array types and also for oidvector, 0 for the scalar
		// types.
		int32		ndims;
	} cases[] = {
		{"bool", type_oid::bool_, 1, true, 'c', 'p', 0, 0},
		{"int2", type_oid::int2, 2, true, 's', 'p', 0, 0},
		{"name", type_oid::name, NAMEDATALEN, false, 'c', 'p', 0, 0},
		{"text", type_oid::text, -1, false, 'i', 'x', 100, 0},
		{"tid", type_oid::tid, 6, false, 's', 'p', 0, 0},
		{"oidvector", type_oid::oidvector, -1, false, 'i', 'p', 0, 1},
		{"_text", type_oid::_text, -1, false, 'i', 'x', 100, 1},
		{"_aclitem", type_oid::_aclitem, -1, false, 'i', 'x', 0, 1},
	};

	for (const auto &c : cases)
	{
		// Every case redefines column 0, so the record is fetched again after the call and holds
		// the type of the current case.
		DefineAttr("a_column_name", c.type, 0);
		const AttributeRecord *att = attrtypes[0];

		EXPECT_STREQ(att->attname, "a_column_name");
		EXPECT_EQ(att->atttypid, c.typid) << c.type;
		EXPECT_EQ(att->attlen, c.len) << c.type;
		EXPECT_EQ(att->attbyval, c.byval) << c.type;
		EXPECT_EQ(att->attalign, c.align) << c.type;
		EXPECT_EQ(att->attstorage, c.storage) << c.type;
		EXPECT_EQ(att->attcollation, c.collation) << c.type;
		EXPECT_EQ(att->attndims, c.ndims) << c.type;
		// These values do not depend on the type, so they are written here and not in the table of
		// cases.
		EXPECT_EQ(att->atttypmod, -1);
		EXPECT_EQ(att->attstattarget, -1);
		EXPECT_EQ(att->attcacheoff, -1);
		EXPECT_TRUE(att->attislocal);
	}
}

/* What boot_get_type_io_data gives for a type. */
struct TypeIo
{
	int16		len;
	bool		byval;
	char		align;
	char		delim;
	Oid			ioparam;
	Oid			input;
	Oid			output;
};

// Gathers the seven output arguments into one value. If the lookup raises an ERROR, the return is
// not reached, so the uninitialized members are never read.
TypeIo
type_io(Oid typid)
{
	TypeIo		io;

	boot_get_type_io_data(typid, &io.len, &io.byval, &io.align, &io.delim, &io.ioparam, &io.input,
						  &io.output);
	return io;
}

TEST(BootTypeData, BuiltInTableGivesIoDataAndTheElementAsParameter)
{
	const struct
	{
		Oid			typid;
		int16		len;
		bool		byval;
		char		align;
		// The element type for types that have one: text for _text, int2 for int2vector, and char
		// for the fixed-width name. int4 and vq_node_tree have no element and give their own OID,
		// although vq_node_tree has length -1 as the arrays do.
		Oid			ioparam;
		Oid			input;
		Oid			output;
	} cases[] = {
		{type_oid::int4, 4, true, 'i', type_oid::int4, fn_oid::int4in, fn_oid::int4out},
		{type_oid::name, NAMEDATALEN, false, 'c', type_oid::char_, fn_oid::namein, fn_oid::nameout},
		{type_oid::_text, -1, false, 'i', type_oid::text, fn_oid::array_in, fn_oid::array_out},
		{type_oid::int2vector, -1, false, 'i', type_oid::int2, fn_oid::int2vectorin,
		 fn_oid::int2vectorout},
		{type_oid::vq_node_tree, -1, false, 'i', type_oid::vq_node_tree, fn_oid::vq_node_tree_in,
		 fn_oid::vq_node_tree_out},
	};

	for (const auto &c : cases)
	{
		const TypeIo io = type_io(c.typid);

		EXPECT_EQ(io.len, c.len) << c.typid;
		EXPECT_EQ(io.byval, c.byval) << c.typid;
		EXPECT_EQ(io.align, c.align) << c.typid;
		EXPECT_EQ(io.delim, ',') << c.typid;
		EXPECT_EQ(io.ioparam, c.ioparam) << c.typid;
		EXPECT_EQ(io.input, c.input) << c.typid;
		EXPECT_EQ(io.output, c.output) << c.typid;
	}

	// float8 is not in the built-in table. The lookup raises an ERROR then, and does not return
	// with the outputs unset.
	EXPECT_EQ(error_of([] { (void) type_io(type_oid::float8); }),
			  "type OID " + std::to_string(type_oid::float8) + " not found in TypInfo");
}

/* Puts the processing mode back whatever a test does. */
class ModeGuard
{
public:
	// The old mode is saved in the initializer list, before the body overwrites Mode.
	explicit ModeGuard(int32 mode) : saved_(Mode) { Mode = mode; }
	~ModeGuard() { Mode = saved_; }
	// A copy would put the mode back a second time, at the end of its own scope.
	ModeGuard(const ModeGuard &) = delete;
	ModeGuard &operator=(const ModeGuard &) = delete;

private:
	int32		saved_;
};

TEST(BootTypeData, TypeLookupUsesTheBootstrapTableInBootstrapMode)
{
	// Both successful lookups below write into the same variables; func must therefore be compared
	// before the next call replaces it.
	int16		len;
	bool		byval;
	char		align;
	char		delim;
	Oid			ioparam;
	Oid			func;

	// The guard must be in place before the first lookup, because the mode decides which source
	// get_type_io_data reads. It lasts to the end of the test, so later tests run in the mode they
	// had before.
	ModeGuard	mode(PROCESSING_BOOTSTRAP);

	get_type_io_data(type_oid::oidvector, IOFunc_input, &len, &byval, &align, &delim, &ioparam, &func);
	EXPECT_EQ(func, fn_oid::oidvectorin);
	EXPECT_EQ(ioparam, type_oid::oid);
	get_type_io_data(type_oid::oidvector, IOFunc_output, &len, &byval, &align, &delim, &ioparam,
					 &func);
	EXPECT_EQ(func, fn_oid::oidvectorout);

	/* A type outside the bootstrap table is unknown there, even one the server knows. */
	EXPECT_EQ(error_of([&] {
		get_type_io_data(type_oid::float8, IOFunc_input, &len, &byval, &align, &delim, &ioparam,
						 &func);
	}),
			  "type OID " + std::to_string(type_oid::float8) + " not found in TypInfo");
	EXPECT_EQ(error_of([&] {
		// int4 is in the table, so this error can only come from the kind of function asked for:
		// input and output are answered, receive is not.
		get_type_io_data(type_oid::int4, IOFunc_receive, &len, &byval, &align, &delim, &ioparam,
						 &func);
	}),
			  "binary I/O not supported during bootstrap");
}

// The text is cut at the first bracket, so "a[1][2]" gives "_a". The underscore counts towards the
// length limit of a name: of 70 letters 62 are kept, which makes 63 characters with the
// underscore.
TEST(MapArrayTypeName, UnderscoreAndTheTextBeforeTheBracket)
{
	const struct
	{
		std::string in;
		std::string out;
	} cases[] = {
		{"int4[]", "_int4"},
		{"text[12]", "_text"},
		{"a[1][2]", "_a"},
		{std::string(70, 'x') + "[]", "_" + std::string(62, 'x')},
	};

	for (const auto &c : cases)
	{
		// The result is allocated for the caller, who frees it with pfree. The comparison with a
		// std::string below is by content, not by pointer.
		char	   *name = MapArrayTypeName(c.in.c_str());

		EXPECT_EQ(name, c.out) << c.in;
		pfree(name);
	}
}

TEST(Closerel, RefusesAWrongOrMissingRelation)
{
	// boot_reldesc is null for these two calls. The message depends on whether a name was given.
	EXPECT_EQ(error_of([] { closerel("vq_class"); }), "close of vq_class before any relation was opened");
	EXPECT_EQ(error_of([] { closerel(nullptr); }), "no open relation to close");

	/* An open relation of another name is not closed (nor touched beyond its name). */
	RelationData rel{};
	// A zeroed relation with only a class row and its name is enough, because closerel must refuse
	// by comparing names before it uses anything else of the relation.
	FormData_vq_class form{};

	strcpy(form.relname.data, "vq_type");
	rel.classRow = &form;
	boot_reldesc = &rel;
	// The message is kept and compared only after boot_reldesc has been reset, so the order below
	// does not depend on the outcome.
	const std::string message = error_of([] { closerel("vq_class"); });

	EXPECT_EQ(boot_reldesc, &rel);
	// rel lives on the stack of this test; the global pointer must not outlive it. The check
	// before this line is an EXPECT, which does not return early, so the reset is always reached.
	boot_reldesc = nullptr;
	EXPECT_EQ(message, "close of vq_class when vq_type was expected");
}

TEST(Signals, QuickdieWarnsAndExitsAtOnceWithStatusTwo)
{
	// The threadsafe style runs the test program anew for the child and does not continue from a
	// bare fork of this process.
	ScopedDeathTestStyle style("threadsafe");

	EXPECT_EXIT(quickdie(SIGQUIT), testing::ExitedWithCode(2),
				"terminating connection because of crash of another server process");
}

/*
 * argv[1]: the file that gets standard error; argv[2]: the file read as
 * standard input ("-": none); the rest: the arguments after "--boot".
 */
VQ_TEST_CHILD(aux_main_child)
{
	int			err = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0600);

	// Descriptor 2 is replaced before anything else runs, so the messages of the whole run land in
	// the file that the parent reads.
	CHILD_CHECK(err >= 0 && dup2(err, 2) == 2);
	if (strcmp(argv[2], "-") != 0)
	{
		int			in = open(argv[2], O_RDONLY);

		CHILD_CHECK(in >= 0 && dup2(in, 0) == 0);
	}
	// The program name and "--boot" come first, as on a real command line. A test that passes "-q"
	// therefore calls the entry with "vortaq --boot -q", an argc of 3.
	std::vector<char *> args = {const_cast<char *>("vortaq"), const_cast<char *>("--boot")};

	for (int i = 3; i < argc; i++)
		args.push_back(argv[i]);
	// The closing null pointer is part of the array but not of the count, hence the size minus one
	// in the call.
	args.push_back(nullptr);
	AuxiliaryProcessMain(static_cast<int>(args.size()) - 1, args.data());
	// Reached only if the entry returns instead of ending the process. No test expects 98, so such
	// a return fails the test that caused it.
	return 98;
}

// Runs the entry in a child, because it ends the process it runs in and changes its standard
// streams.
class AuxMainTest : public ScratchDirTest
{
protected:
	struct Run
	{
		// Exit statuses of a process lie between 0 and 255, so a -1 here cannot be one of them.
		int			exit_code;
		std::string err;
	};

	Run run(const std::vector<std::string> &args, const std::string &script = "-")
	{
		// The child truncates this file when it opens it, so a test may call run repeatedly and
		// sees only the messages of the latest run.
		const std::string errfile = dir_ + "/stderr";
		std::vector<std::string> all = {errfile, script};

		all.insert(all.end(), args.begin(), args.end());
		VqTestChildGuard child(vq_test_start_child("aux_main_child", all));

		// The members of a braced list are evaluated from left to right: the child has ended
		// before its error file is read. With the members swapped the text could be incomplete.
		return {vq_test_exit_code(child.wait()), read_whole_file(errfile)};
	}

	/* A data directory as cluster creation makes it before the bootstrap run. */
	std::string skeleton()
	{
		const std::string d = dir_ + "/new";
		// The order matters: mkdir makes one level only, so a parent stands before its children,
		// and the first entry is the data directory itself. mkdir also fails on an existing
		// directory, so a test that calls skeleton twice must remove the first one in between.
		const char *const subdirs[] = {
			"", "/global", "/base", "/base/1", "/vq_xlog", "/vq_xlog/archive_status", "/vq_clog",
			"/vq_subtrans", "/vq_multixact", "/vq_multixact/offsets", "/vq_multixact/members",
			"/vq_notify", "/vq_serial", "/vq_snapshots", "/vq_twophase", "/vq_tblspc", "/vq_stat",
			"/vq_stat_tmp",
		};

		for (const char *s : subdirs)
			EXPECT_EQ(mkdir((d + s).c_str(), 0700), 0) << s;
		write_file(d + "/VQ_VERSION", "9.3\n");
		write_file(d + "/vortaq.conf", "");
		return d;
	}
};

TEST_F(AuxMainTest, OptionErrorsEndWithStatusOne)
{
	const struct
	{
		std::vector<std::string> args;
		const char *text;
	} cases[] = {
		{{"-x1", "junk"}, "vortaq: invalid command-line arguments\n"},
		{{"-q"}, "Try \"vortaq --help\" for more information.\n"},
		{{"-c", "shared_buffers"}, "-c shared_buffers requires a value"},
		{{"--shared-buffers"}, "--shared-buffers requires a value"},
		{{"-x0", "-D", "/nonexistent/vq_boot_test"}, "/nonexistent/vq_boot_test"},
	};

	for (const auto &c : cases)
	{
		// The text is searched anywhere in standard error, so prefixes and further lines of output
		// do not matter.
		Run r = run(c.args);

		EXPECT_EQ(r.exit_code, 1) << c.args[0];
		EXPECT_NE(r.err.find(c.text), std::string::npos) << c.args[0] << ": " << r.err;
	}
}

TEST_F(AuxMainTest, CheckModeEndsWithStatusZeroAndUnlocks)
{
	const std::string d = dir_ + "/data";

	ASSERT_TRUE(vq_test_make_datadir(d));
	Run r = run({"-x0", "-D", d});

	EXPECT_EQ(r.exit_code, 0) << r.err;
	// The lock file must be gone after the check, or a later start would find the directory taken.
	EXPECT_FALSE(path_exists(d + "/vqmaster.pid"));

	// The same directory that has just passed is now given another version, so the refusal can
	// only come from the version file.
	write_file(d + "/VQ_VERSION", "9.2\n");
	r = run({"-x0", "-D", d});
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(r.err.find("database files are incompatible with server"), std::string::npos) << r.err;
}

// The children run without a supervisor, and each main refuses that with a message naming its own
// process. The message thus proves which main the number after -x led to.
TEST_F(AuxMainTest, AuxiliaryProcessTypesReachTheirMains)
{
	const std::string d = dir_ + "/data";

	ASSERT_TRUE(vq_test_make_datadir(d));
	const struct
	{
		const char *type;
		const char *text;
	} cases[] = {
		{"-x2", "startup process can only run under the supervisor"},
		{"-x3", "writer process can only run under the supervisor"},
		{"-x4", "checkpointer process can only run under the supervisor"},
		{"-x5", "wal writer process can only run under the supervisor"},
		{"-x6", "wal receiver process can only run under the supervisor"},
	};

	for (const auto &c : cases)
	{
		Run r = run({c.type, "-D", d});

		EXPECT_EQ(r.exit_code, 1) << c.type;
		EXPECT_NE(r.err.find(c.text), std::string::npos) << c.type << ": " << r.err;
	}

	Run r = run({"-x9", "-D", d});

	// An unknown type does not end in an ordinary exit with status 1 as the refusals above do.
	EXPECT_EQ(r.exit_code, -1);
	EXPECT_NE(r.err.find("unrecognized process type: 9"), std::string::npos) << r.err;
}

TEST_F(AuxMainTest, EmptyScriptMakesTheControlFileAndMaps)
{
	const std::string d = skeleton();
	const std::string script = dir_ + "/script";

	write_file(script, "# nothing to do\n");
	// -k asks for data checksums, which the control file shows below as version 1; the next test
	// leaves the option out and expects 0.
	Run r = run({"-x1", "-k", "-F", "-D", d}, script);

	// An ASSERT, because the files examined below are there only if the run succeeded.
	ASSERT_EQ(r.exit_code, 0) << r.err;
	EXPECT_TRUE(path_exists(d + "/global/vq_filenode.map"));
	EXPECT_TRUE(path_exists(d + "/base/1/vq_filenode.map"));
	EXPECT_FALSE(path_exists(d + "/vqmaster.pid"));

	const std::string control = read_whole_file(d + "/global/vq_control");

	// The file may be longer than the structure but not shorter, or the memcpy would read past the
	// end of the string.
	ASSERT_GE(control.size(), sizeof(ControlFileData));
	ControlFileData data;

	memcpy(&data, control.data(), sizeof data);
	EXPECT_EQ(data.data_checksum_version, 1u);
	EXPECT_EQ(data.state, DB_SHUTDOWNED);
}

TEST_F(AuxMainTest, WithoutChecksumsTheControlFileSaysSo)
{
	const std::string d = skeleton();
	const std::string script = dir_ + "/script";

	// No bytes at all here, where the test before has a comment line: both must count as a script
	// without statements.
	write_file(script, "");
	Run r = run({"-x1", "-D", d}, script);

	ASSERT_EQ(r.exit_code, 0) << r.err;
	const std::string control = read_whole_file(d + "/global/vq_control");

	ASSERT_GE(control.size(), sizeof(ControlFileData));
	ControlFileData data;

	memcpy(&data, control.data(), sizeof data);
	EXPECT_EQ(data.data_checksum_version, 0u);
}

TEST_F(AuxMainTest, ABadScriptEndsTheRunWithItsLine)
{
	const struct
	{
		const char *script;
		const char *text;
	} cases[] = {
		{"\n\nbuild ( 1 )\n", "syntax error at line 3"},
		{"create t 1x ( a = int4 )\n", "invalid OID \"1x\" at line 1"},
		{"close t2\n", "close of t2 before any relation was opened"},
		{"insert ( 1 )\n", "relation not open"},
		{"declare index i 1 on nosuch using btree ( a b )\n", "relation \"nosuch\" does not exist"},
	};

	for (const auto &c : cases)
	{
		const std::string d = skeleton();
		const std::string script = dir_ + "/script";

		write_file(script, c.script);
		Run r = run({"-x1", "-D", d}, script);

		EXPECT_EQ(r.exit_code, 1) << c.script;
		EXPECT_NE(r.err.find(c.text), std::string::npos) << c.script << ": " << r.err;
		// The next case builds the same path again, and skeleton needs it to be absent.
		remove_scratch_dir(d);
	}
}

TEST_F(AuxMainTest, DebugLevelAndLogFileOptions)
{
	const std::string d = skeleton();
	const std::string script = dir_ + "/script";
	const std::string log = dir_ + "/boot.log";

	write_file(script, "close x\n");
	Run r = run({"-x1", "-d", "4", "-r", log, "-D", d}, script);

	EXPECT_EQ(r.exit_code, 1);
	const std::string text = read_whole_file(log);

	/* The statement's transaction is reported at debug level 4, the failure after it. */
	const size_t start = text.find("start transaction");
	const size_t failure = text.find("close of x before any relation was opened");

	// Both finds are checked before the order is. npos is the largest size_t, so the comparison
	// alone would also hold if the failure were missing from the log.
	EXPECT_NE(start, std::string::npos) << text;
	EXPECT_NE(failure, std::string::npos) << text;
	EXPECT_LT(start, failure) << text;

	/* Without -d the debug report is not made. */
	remove_scratch_dir(d);
	const std::string d2 = skeleton();

	// A log of its own, so the transaction report of the first run cannot be found in the text of
	// the second.
	const std::string log2 = dir_ + "/boot2.log";

	r = run({"-x1", "-r", log2, "-D", d2}, script);
	EXPECT_EQ(r.exit_code, 1);
	const std::string text2 = read_whole_file(log2);

	// The failure must still be logged. This shows that the log was written, so the absence of the
	// transaction report below means something.
	EXPECT_NE(text2.find("close of x before any relation was opened"), std::string::npos) << text2;
	EXPECT_EQ(text2.find("start transaction"), std::string::npos) << text2;
}

}								/* namespace */
