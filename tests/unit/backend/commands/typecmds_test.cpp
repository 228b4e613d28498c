/*
 * typecmds_test.cpp
 *	  CREATE TYPE of base types in a session of the test cluster, with I/O
 *	  functions made by ProcedureCreate over built-in routines: the repair
 *	  of functions declared over "opaque" and its warnings, the checks of
 *	  the functions' results, the options as the type row records them
 *	  and the alignment of the automatic array type.
 */
#include "vq_test.h"
#include "guc_test_support.h"
#include "vq_test_cluster.h"
#include "vq_test_utility.h"
#include "vq_test_xact.h"

#include <string>
#include <vector>

#include "access/htup.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_proc_writer.h"
#include "catalog/vq_range.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "commands/typecmds.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "parser/parse_type.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_types.h"
#include "utils/acl.h"
#include "utils/syscache.h"

namespace
{

class BaseTypeTest : public VqCommandSessionTest
{
protected:
	/* An internal-language function over a built-in routine, in schema public. */
	static Oid make_function(const char *name, std::vector<Oid> args, Oid rettype, const char *prosrc,
							 char volatility = 'i')
	{
		const Oid	oid = ProcedureCreate(name, namespace_oid::public_, false, false, rettype, GetUserId(),
										  language_oid::internal, InvalidOid, prosrc, nullptr, false, false, false,
										  false, true, volatility, buildoidvector(args.data(), static_cast<int>(args.size())),
										  nullptr, nullptr, nullptr, NIL, nullptr, 1, 0);

		CommandCounterIncrement();
		return oid;
	}

	/* The type of that name in the search path, 0 when there is none. */
	static Oid type_named(const char *name) { return TypenameGetTypid(name); }

	/* A copy of the type's fixed row; the test fails when there is none. */
	static FormData_vq_type type_row(Oid typeOid)
	{
		FormData_vq_type row {};
		HeapTuple	tup = SearchSysCache(TypeByOid, ObjectIdGetDatum(typeOid));

		EXPECT_NE(tup, nullptr) << "type " << typeOid;
		if (tup != nullptr)
		{
			row = *vq_row_fixed_part<FormData_vq_type>(tup);
			ReleaseSysCache(tup);
		}
		return row;
	}

	/* The WARNINGs the statement reports, as "SQLSTATE message". */
	static std::vector<std::string> warnings_of(const char *sql)
	{
		std::vector<std::string> out;
		ReportRecorder rec;
		const CaughtError e = catch_error([&] { run(sql); });

		EXPECT_FALSE(e.raised) << e.message;
		for (const RecordedReport &r : rec.reports)
			if (r.elevel == WARNING)
				out.push_back(std::string(unpack_sql_state(r.sqlerrcode)) + " " + r.message);
		return out;
	}

	/* A shell of the name and the I/O functions over it (int4's routines), as a base type needs first. */
	static Oid shell_with_functions(const std::string &name)
	{
		run(("CREATE TYPE " + name).c_str());

		const Oid	shell = type_named(name.c_str());

		make_function((name + "_in").c_str(), {type_oid::cstring}, shell, "int4in");
		make_function((name + "_out").c_str(), {shell}, type_oid::cstring, "int4out");
		return shell;
	}
};

/*
 * Input and output functions declared over "opaque" are rewritten to the
 * types a base type's functions have, each change announced by a WARNING,
 * and the type then reads and writes values through them.
 */
TEST_F(BaseTypeTest, OpaqueFunctionsAreRepairedWithWarnings)
{
	const Oid	in = make_function("vq_opaque_in", {type_oid::opaque}, type_oid::opaque, "int4in");
	const Oid	out = make_function("vq_opaque_out", {type_oid::opaque}, type_oid::opaque, "int4out");

	const std::vector<std::string> warnings = warnings_of(
		"CREATE TYPE vq_legacy (input = vq_opaque_in, output = vq_opaque_out, internallength = 4, "
		"passedbyvalue, alignment = int4)");

	EXPECT_EQ(warnings, (std::vector<std::string> {
							"01000 changing argument type of function vq_opaque_in from \"opaque\" to \"cstring\"",
							"01000 changing argument type of function vq_opaque_out from \"opaque\" to vq_legacy",
							"01000 changing return type of function vq_opaque_in from \"opaque\" to vq_legacy",
							"01000 changing return type of function vq_opaque_out from \"opaque\" to \"cstring\"",
						}));

	const Oid	typoid = type_named("vq_legacy");

	ASSERT_NE(typoid, InvalidOid);

	Oid		   *args = nullptr;
	int			nargs = 0;

	EXPECT_EQ(get_func_signature(in, &args, &nargs), typoid);
	ASSERT_EQ(nargs, 1);
	EXPECT_EQ(args[0], type_oid::cstring);
	EXPECT_EQ(get_func_signature(out, &args, &nargs), type_oid::cstring);
	ASSERT_EQ(nargs, 1);
	EXPECT_EQ(args[0], typoid);

	const FormData_vq_type row = type_row(typoid);

	EXPECT_EQ(row.typinput, in);
	EXPECT_EQ(row.typoutput, out);
	EXPECT_TRUE(row.typisdefined);

	/* The repaired functions carry values of the type. */
	Oid			inputFunc = InvalidOid;
	Oid			ioParam = InvalidOid;
	Oid			outputFunc = InvalidOid;
	bool		isVarlena = false;

	getTypeInputInfo(typoid, &inputFunc, &ioParam);
	getTypeOutputInfo(typoid, &outputFunc, &isVarlena);

	const Datum value = OidInputFunctionCall(inputFunc, const_cast<char *>("-17"), ioParam, -1);

	EXPECT_STREQ(OidOutputFunctionCall(outputFunc, value), "-17");
}

/*
 * The array type of a base type is aligned on 'd' when the type is, else
 * on 'i', whatever alignment spelling the type was given.
 */
TEST_F(BaseTypeTest, ArrayAlignmentIsIntUnlessDouble)
{
	struct Case
	{
		const char *spelling;
		char		align;
		char		array_align;
	};
	const Case	cases[] = {
		{"double", 'd', 'd'},
		{"FLOAT8", 'd', 'd'},
		{"vq_catalog.float8", 'd', 'd'},
		{"int4", 'i', 'i'},
		{"vq_catalog.int4", 'i', 'i'},
		{"int2", 's', 'i'},
		{"vq_catalog.int2", 's', 'i'},
		{"char", 'c', 'i'},
		{"vq_catalog.bpchar", 'c', 'i'},
	};
	int			n = 0;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.spelling);

		const std::string name = "vq_al" + std::to_string(n++);

		shell_with_functions(name);
		run(("CREATE TYPE " + name + " (input = " + name + "_in, output = " + name +
			 "_out, internallength = 16, alignment = " + c.spelling + ")").c_str());

		const FormData_vq_type row = type_row(type_named(name.c_str()));

		EXPECT_EQ(row.typalign, c.align);
		EXPECT_EQ(row.typlen, 16);

		const FormData_vq_type array = type_row(row.typarray);

		EXPECT_EQ(array.typalign, c.array_align);
		EXPECT_EQ(array.typelem, type_named(name.c_str()));
		EXPECT_EQ(std::string(NameStr(array.typname)), "_" + name);
		EXPECT_EQ(array.typlen, -1);
		EXPECT_EQ(array.typstorage, 'x');
		EXPECT_EQ(array.typcategory, 'A');
	}
}

/*
 * The other options as the row records them: "like" first, then what
 * follows overrides it; the category's first byte; the element,
 * default, delimiter and collation; the type modifier functions shared
 * with the array type.
 */
TEST_F(BaseTypeTest, OptionsAreRecordedInTheTypeRow)
{
	shell_with_functions("vq_opts");

	const Oid	typmodin = make_function("vq_opts_tmin", {type_oid::_cstring}, type_oid::int4, "varchartypmodin");
	const Oid	typmodout = make_function("vq_opts_tmout", {type_oid::int4}, type_oid::cstring, "varchartypmodout");

	run("CREATE TYPE vq_opts (INPUT = vq_opts_in, Output = vq_opts_out, like = text, storage = main, "
		"category = 'Zebra', preferred = true, delimiter = ';', element = int4, default = '7', collatable = true, "
		"typmod_in = vq_opts_tmin, typmod_out = vq_opts_tmout)");

	const Oid	typoid = type_named("vq_opts");
	const FormData_vq_type row = type_row(typoid);

	EXPECT_EQ(row.typtype, 'b');
	EXPECT_EQ(row.typlen, -1);
	EXPECT_FALSE(row.typbyval);
	EXPECT_EQ(row.typalign, 'i');
	EXPECT_EQ(row.typstorage, 'm');
	EXPECT_EQ(row.typcategory, 'Z');
	EXPECT_TRUE(row.typispreferred);
	EXPECT_EQ(row.typdelim, ';');
	EXPECT_EQ(row.typelem, type_oid::int4);
	EXPECT_EQ(row.typcollation, collation_oid::default_);
	EXPECT_EQ(row.typmodin, typmodin);
	EXPECT_EQ(row.typmodout, typmodout);
	EXPECT_EQ(row.typowner, GetUserId());

	const FormData_vq_type array = type_row(row.typarray);

	EXPECT_EQ(array.typdelim, ';');
	EXPECT_EQ(array.typalign, 'i');
	EXPECT_EQ(array.typmodin, typmodin);
	EXPECT_EQ(array.typmodout, typmodout);
	EXPECT_EQ(array.typcollation, collation_oid::default_);
	EXPECT_FALSE(array.typbyval);

	HeapTuple	tup = SearchSysCache(TypeByOid, ObjectIdGetDatum(typoid));
	bool		isnull = true;
	Datum		def = SysCacheGetAttr(TypeByOid, tup, Anum_vq_type_typdefault, &isnull);

	ASSERT_FALSE(isnull);
	EXPECT_EQ(std::string(text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(def)))), "7");
	ReleaseSysCache(tup);
}

/* Functions of the wrong result or missing ones are refused with 42P17 or 42883, and no type is left. */
TEST_F(BaseTypeTest, FunctionResultsAreChecked)
{
	const Oid	shell = shell_with_functions("vq_chk");

	make_function("vq_chk_text_in", {type_oid::cstring}, type_oid::text, "textin");
	make_function("vq_chk_text_out", {shell}, type_oid::text, "textout");
	make_function("vq_chk_recv", {type_oid::internal}, type_oid::int4, "int4recv");
	make_function("vq_chk_send", {shell}, type_oid::int4, "int4send");
	make_function("vq_chk_tmin", {type_oid::_cstring}, type_oid::text, "textin");
	make_function("vq_chk_analyze", {type_oid::internal}, type_oid::int4, "int4in");

	struct Case
	{
		const char *options;
		int			sqlstate;
		const char *message;
	};
	const Case	cases[] = {
		{"input = vq_chk_text_in, output = vq_chk_out", ERRCODE_INVALID_OBJECT_DEFINITION,
		 "type input function vq_chk_text_in must return type vq_chk"},
		{"input = vq_chk_in, output = vq_chk_text_out", ERRCODE_INVALID_OBJECT_DEFINITION,
		 "type output function vq_chk_text_out must return type \"cstring\""},
		{"input = vq_chk_in, output = vq_chk_out, receive = vq_chk_recv", ERRCODE_INVALID_OBJECT_DEFINITION,
		 "type receive function vq_chk_recv must return type vq_chk"},
		{"input = vq_chk_in, output = vq_chk_out, send = vq_chk_send", ERRCODE_INVALID_OBJECT_DEFINITION,
		 "type send function vq_chk_send must return type \"bytea\""},
		{"input = vq_chk_in, output = vq_chk_out, typmod_in = vq_chk_tmin", ERRCODE_INVALID_OBJECT_DEFINITION,
		 "typmod_in function vq_chk_tmin must return type \"integer\""},
		{"input = vq_chk_in, output = vq_chk_out, analyze = vq_chk_analyze", ERRCODE_INVALID_OBJECT_DEFINITION,
		 "type analyze function vq_chk_analyze must return type \"boolean\""},
		{"input = vq_chk_in, output = vq_chk_out, receive = vq_chk_in", ERRCODE_UNDEFINED_FUNCTION,
		 "function vq_chk_in(internal) does not exist"},
		{"input = vq_chk_in, output = vq_chk_out, typmod_out = vq_chk_out, typmod_in = vq_chk_in",
		 ERRCODE_UNDEFINED_FUNCTION, "function vq_chk_in(cstring[]) does not exist"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.options);
		vq_test_begin_subtransaction("s");

		const CaughtError e = catch_error([&] { run(("CREATE TYPE vq_chk (" + std::string(c.options) + ")").c_str()); });

		vq_test_end_subtransaction(false);
		EXPECT_TRUE(e.raised);
		EXPECT_EQ(e.sqlerrcode, c.sqlstate);
		EXPECT_EQ(e.message, c.message);
	}

	/* Still the shell: nothing of the failed commands stayed. */
	EXPECT_FALSE(type_row(shell).typisdefined);
	EXPECT_FALSE(OidIsValid(type_named("_vq_chk")));
}

/* Only a superuser creates a base type; the shell form alone is refused for an existing name. */
TEST_F(BaseTypeTest, BaseTypesNeedASuperuser)
{
	run("CREATE ROLE vq_plain");

	const Oid	plain = get_role_oid("vq_plain", false);
	Oid			savedUser = InvalidOid;
	int			savedContext = 0;

	GetUserIdAndSecContext(&savedUser, &savedContext);
	SetUserIdAndSecContext(plain, savedContext);

	const CaughtError e = catch_error([] { run("CREATE TYPE vq_mine (input = int4in, output = int4out)"); });

	SetUserIdAndSecContext(savedUser, savedContext);
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
	EXPECT_EQ(e.message, "must be superuser to create a base type");
	EXPECT_FALSE(OidIsValid(type_named("vq_mine")));
}

/* In binary-upgrade mode the preset array OID is taken once; then new OIDs are drawn again. */
TEST_F(BaseTypeTest, BinaryUpgradePresetArrayOidIsUsedOnce)
{
	const bool	savedMode = IsBinaryUpgrade;
	const Oid	preset = 987654;

	IsBinaryUpgrade = true;
	binary_upgrade_next_array_vq_type_oid = preset;

	const Oid	first = AssignTypeArrayOid();
	const Oid	second = AssignTypeArrayOid();

	IsBinaryUpgrade = savedMode;
	binary_upgrade_next_array_vq_type_oid = InvalidOid;
	EXPECT_EQ(first, preset);
	EXPECT_NE(second, preset);
	EXPECT_TRUE(OidIsValid(second));
}

/*
 * A range type's canonical and subtype difference functions: their
 * result and volatility are checked, and the range row records the ones
 * accepted.
 */
TEST_F(BaseTypeTest, RangeFunctionsAreChecked)
{
	run("CREATE TYPE vq_rng");

	const Oid	shell = type_named("vq_rng");
	const Oid	f8 = type_oid::float8;

	make_function("vq_rng_canon_volatile", {shell}, shell, "int4range_canonical", 'v');
	make_function("vq_rng_canon_int", {shell}, type_oid::int4, "int4range_canonical");
	const Oid	canon = make_function("vq_rng_canon", {shell}, shell, "int4range_canonical");
	make_function("vq_rng_diff_volatile", {f8, f8}, f8, "float8mi", 'v');
	const Oid	diff = make_function("vq_rng_diff", {f8, f8}, f8, "float8mi");

	struct Case
	{
		const char *options;
		const char *message;
	};
	const Case	cases[] = {
		{"canonical = vq_rng_canon_volatile", "range canonical function vq_rng_canon_volatile(vq_rng) must be immutable"},
		{"canonical = vq_rng_canon_int", "range canonical function vq_rng_canon_int(vq_rng) must return range type"},
		{"subtype_diff = vq_rng_diff_volatile",
		 "range subtype diff function vq_rng_diff_volatile(double precision, double precision) must be immutable"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.options);
		vq_test_begin_subtransaction("s");

		const CaughtError e = catch_error(
			[&] { run(("CREATE TYPE vq_rng AS RANGE (subtype = float8, " + std::string(c.options) + ")").c_str()); });

		vq_test_end_subtransaction(false);
		EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_OBJECT_DEFINITION);
		EXPECT_EQ(e.message, c.message);
	}

	run("CREATE TYPE vq_rng AS RANGE (subtype = float8, canonical = vq_rng_canon, subtype_diff = vq_rng_diff)");

	/* The shell was completed in place. */
	EXPECT_EQ(type_named("vq_rng"), shell);
	EXPECT_EQ(type_row(shell).typtype, 'r');

	HeapTuple	tup = SearchSysCache(RangeByType, ObjectIdGetDatum(shell));

	ASSERT_NE(tup, nullptr);

	const auto *rng = vq_row_fixed_part<FormData_vq_range>(tup);

	EXPECT_EQ(rng->rngsubtype, f8);
	EXPECT_EQ(rng->rngcanonical, canon);
	EXPECT_EQ(rng->rngsubdiff, diff);
	ReleaseSysCache(tup);
}

}								/* namespace */
