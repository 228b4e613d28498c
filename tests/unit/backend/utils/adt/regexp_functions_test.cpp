/*
 * regexp_functions_test.cpp
 *	  The SQL pattern functions over the compiled-pattern cache: matching,
 *	  substring, replacement with back-references, flags, matches as rows,
 *	  splitting, SIMILAR TO conversion, fixed prefixes, the cache's order
 *	  and eviction, and the interrupt and collation errors of a compile.
 */
#include "vq_test_cluster.h"
#include "builtin_call.h"

#include <malloc.h>
#include <string>
#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/memutils.h"
#include "utils/regexp.h"

namespace
{

/*
 * call_text with a collation, which every pattern needs: the C one, since
 * the default collation is settled once per process and another test
 * settles it in a child of this one.
 */
std::string
call_coll(const char *fn, const std::vector<TypedArg> &args, const char *restype,
		  Oid collation = collation_oid::C)
{
	std::string result;
	// The lookup, argument conversion and output conversion run inside the catch together with the
	// call, so an error from any of them comes back as text to compare with the expected string.
	CaughtError e = catch_error([&] {
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;

		fmgr_info(builtin_oid(fn), &flinfo);
		InitFunctionCallFrame(&frame, &flinfo, static_cast<int>(args.size()), collation, nullptr,
							  nullptr);
		for (size_t i = 0; i < args.size(); i++)
		{
			// A null text pointer stands for an SQL null: the flag is set, the input routine is
			// skipped and the argument slot holds a zero placeholder. The rows for similar_escape
			// use this for both of its arguments.
			frame.argnull[i] = args[i].text == nullptr;
			frame.arg[i] = frame.argnull[i] ? Datum(0) : type_input(args[i].type, args[i].text);
		}

		Datum		value = FunctionCallInvoke(&frame);

		// The null flag is tested first because the returned value means nothing when it is set;
		// only a real value reaches the output routine.
		result = frame.isnull ? "NULL" : type_output(restype, value);
	});

	return e.raised ? error_text(e) : result;
}

/* The rows of a set-returning pattern function, or the error as the last row. */
std::vector<std::string>
set_rows(const char *fn, const std::vector<const char *> &args, const char *restype)
{
	// Declared outside the lambda so that rows collected before an error survive it. A function
	// that failed after two rows would give three entries, the error text last.
	std::vector<std::string> rows;
	CaughtError e = catch_error([&] {
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;
		SetCall call;

		fmgr_info(builtin_oid(fn), &flinfo);
		// The first lambda prepares the frame, linking it to the result information held by the
		// SetCall object; the second turns each returned value into text in the order it arrives.
		call.run(&frame, [&](FunctionCallFrame *f) {
			InitFunctionCallFrame(f, &flinfo, static_cast<int>(args.size()),
								  collation_oid::C, nullptr, call.resultinfo());
			for (size_t i = 0; i < args.size(); i++)
			{
				// All arguments are passed as non-null text, so unlike call_coll this helper has
				// no way to express an SQL null.
				f->arg[i] = PointerGetDatum(cstring_to_text(args[i]));
				f->argnull[i] = false;
			}
		}, [&](Datum value, bool isnull) { rows.push_back(isnull ? "NULL" : type_output(restype, value)); });
	});

	if (e.raised)
		rows.push_back(error_text(e));
	return rows;
}

// Makes a text value using the string's own length, not a terminator. The storage comes from the
// current memory context, which the leak test relies on to release it.
text *
t(const std::string &s)
{
	return cstring_to_text_with_len(s.data(), static_cast<int>(s.size()));
}

// The fixture adds no state or cleanup to its base. Tests that change the process-wide encoding or
// the interrupt flags therefore put them back themselves.
class RegexpFunctionsTest : public VqCatalogContextTest
{
};

TEST_F(RegexpFunctionsTest, ScalarFunctions)
{
	struct Case
	{
		const char *fn;
		std::vector<TypedArg> args;
		// The output text of the result, the word NULL for an SQL null, or the complete error line
		// with its SQLSTATE.
		const char *expected;
	};
	// Shared by the rows that combine q with x, n, m, p or w. The failure does not depend on the
	// order of the letters, as qx and xq show, while qi is accepted.
	const char *const bad_q = "ERROR 2201B: invalid regular expression: invalid argument to regex function";
	// Backslashes are doubled once for C++, so the replacement written with six of them and a q is
	// three backslashes and a q. The first pair gives one backslash and the unknown sequence keeps
	// its own, hence two before the q in the result. For substrings, a pattern with a group
	// returns the group: o(b) gives b, o.b gives oob, and foo(x)? matches yet gives NULL because
	// its group took no part. In similar_escape, plain parentheses become non-capturing, so just
	// the part between escaped quotes captures.
	const std::vector<Case> cases = {
		{"textregexeq", {{"text", "abc"}, {"text", "B"}}, "f"},
		{"texticregexeq", {{"text", "abc"}, {"text", "B"}}, "t"},
		{"textregexne", {{"text", "abc"}, {"text", "^a"}}, "f"},
		{"texticregexne", {{"text", "abc"}, {"text", "X"}}, "t"},
		{"nameregexeq", {{"name", "vq_class"}, {"text", "^vq_"}}, "t"},
		{"nameregexne", {{"name", "vq_class"}, {"text", "^vq_"}}, "f"},
		{"nameicregexeq", {{"name", "abc"}, {"text", "^ABC$"}}, "t"},
		{"nameicregexne", {{"name", "abc"}, {"text", "^ABC$"}}, "f"},
		{"textregexsubstr", {{"text", "foobar"}, {"text", "o(b)"}}, "b"},
		{"textregexsubstr", {{"text", "foobar"}, {"text", "o.b"}}, "oob"},
		{"textregexsubstr", {{"text", "foobar"}, {"text", "x"}}, "NULL"},
		{"textregexsubstr", {{"text", "foobar"}, {"text", "foo(x)?"}}, "NULL"},
		{"textregexsubstr", {{"text", "\xc3\xa9t\xc3\xa9"}, {"text", "t(.)"}}, "\xc3\xa9"},
		{"textregexreplace_noopt", {{"text", "banana"}, {"text", "a"}, {"text", "X"}}, "bXnana"},
		{"textregexreplace", {{"text", "banana"}, {"text", "a"}, {"text", "X"}, {"text", "g"}}, "bXnXnX"},
		{"textregexreplace", {{"text", "banana"}, {"text", "n(a)"}, {"text", "[\\&|\\1]"}, {"text", "g"}}, "ba[na|a][na|a]"},
		{"textregexreplace_noopt", {{"text", "abc"}, {"text", "b"}, {"text", "<\\1>"}}, "a<>c"},
		{"textregexreplace_noopt", {{"text", "abc"}, {"text", "b"}, {"text", "x\\"}}, "ax\\c"},
		{"textregexreplace_noopt", {{"text", "abc"}, {"text", "b"}, {"text", "\\\\\\q"}}, "a\\\\qc"},
		{"textregexreplace", {{"text", "abc"}, {"text", "x*"}, {"text", "-"}, {"text", "g"}}, "-a-b-c-"},
		{"textregexreplace", {{"text", "\xc3\xa9\xc3\xa9x"}, {"text", "(\xc3\xa9)x"}, {"text", "<\\1>"}, {"text", ""}}, "\xc3\xa9<\xc3\xa9>"},
		{"textregexreplace", {{"text", "ABA"}, {"text", "a"}, {"text", "-"}, {"text", "gi"}}, "-B-"},
		{"textregexreplace", {{"text", "abc"}, {"text", "b"}, {"text", "-"}, {"text", "z"}}, "ERROR 22023: invalid regexp option: \"z\""},
		/* 'e' selects basic syntax exactly as 'b': + is then an ordinary character */
		{"textregexreplace", {{"text", "a+b"}, {"text", "a+"}, {"text", "-"}, {"text", "e"}}, "-b"},
		{"textregexreplace", {{"text", "a+b"}, {"text", "a+"}, {"text", "-"}, {"text", "b"}}, "-b"},
		{"textregexreplace", {{"text", "a.b"}, {"text", "."}, {"text", "-"}, {"text", "q"}}, "a-b"},
		{"textregexreplace", {{"text", "A.b"}, {"text", "a."}, {"text", "-"}, {"text", "qi"}}, "-b"},
		{"textregexreplace", {{"text", "a"}, {"text", "a"}, {"text", "-"}, {"text", "qx"}}, bad_q},
		{"textregexreplace", {{"text", "a"}, {"text", "a"}, {"text", "-"}, {"text", "xq"}}, bad_q},
		{"textregexreplace", {{"text", "a"}, {"text", "a"}, {"text", "-"}, {"text", "qn"}}, bad_q},
		{"textregexreplace", {{"text", "a"}, {"text", "a"}, {"text", "-"}, {"text", "mq"}}, bad_q},
		{"textregexreplace", {{"text", "a"}, {"text", "a"}, {"text", "-"}, {"text", "qp"}}, bad_q},
		{"textregexreplace", {{"text", "a"}, {"text", "a"}, {"text", "-"}, {"text", "wq"}}, bad_q},
		{"textregexeq", {{"text", "a"}, {"text", "(a"}}, "ERROR 2201B: invalid regular expression: parentheses () not balanced"},
		{"regexp_split_to_array", {{"text", "a,b,,c"}, {"text", ","}, {"text", ""}}, "{a,b,\"\",c}"},
		{"regexp_split_to_array_no_flags", {{"text", "abc"}, {"text", "x*"}}, "{a,b,c}"},
		{"regexp_split_to_array_no_flags", {{"text", ""}, {"text", ","}}, "{\"\"}"},
		{"regexp_split_to_array", {{"text", "a,b"}, {"text", ","}, {"text", "g"}}, "ERROR 22023: regexp_split does not support the global option"},
		/* Pieces of a multibyte subject, cut where the characters are. */
		{"regexp_split_to_array", {{"text", "é,ü,,ñ"}, {"text", ","}, {"text", ""}}, "{é,ü,\"\",ñ}"},
		{"regexp_split_to_array_no_flags", {{"text", "aéb"}, {"text", "x*"}}, "{a,é,b}"},
		{"regexp_split_to_array_no_flags", {{"text", "ñaéaü"}, {"text", "a"}}, "{ñ,é,ü}"},
		{"similar_escape", {{"text", "a%b_"}, {"text", nullptr}}, "^(?:a.*b.)$"},
		{"similar_escape", {{"text", "#%"}, {"text", "#"}}, "^(?:\\%)$"},
		{"similar_escape", {{"text", "#\"x#\""}, {"text", "#"}}, "^(?:(x))$"},
		{"similar_escape", {{"text", "(a|b).\\[%\\]"}, {"text", ""}}, "^(?:(?:a|b)\\.\\\\[%\\\\])$"},
		{"similar_escape", {{"text", "\\%"}, {"text", nullptr}}, "^(?:\\%)$"},
		{"similar_escape", {{"text", "a"}, {"text", "##"}}, "ERROR 22025: invalid escape string"},
		{"similar_escape", {{"text", nullptr}, {"text", "#"}}, "NULL"},
	};

	for (const Case &c : cases)
	{
		// In UTF8 the two bytes of é count as one character, so t(.) captures the whole letter and
		// an empty-match split never cuts inside it.
		SetDatabaseEncoding(VQ_UTF8);
		std::string where = c.fn;

		for (const TypedArg &a : c.args)
			where += std::string(" '") + (a.text ? a.text : "NULL") + "'";
		std::string fn = c.fn;
		// The result type is derived from the function's name: the regexeq and regexne tests also
		// cover the case-insensitive variants, and split means the array form in this table. A new
		// row whose function returns some other type needs a branch here.
		const char *restype = fn.find("regexeq") != std::string::npos ||
			fn.find("regexne") != std::string::npos ? "bool"
			: fn.find("split") != std::string::npos ? "_text" : "text";

		EXPECT_EQ(call_coll(c.fn, c.args, restype), c.expected) << where;
	}
	// The checks in the loop are non-fatal, so a mismatch does not skip this reset and later tests
	// do not inherit UTF8.
	SetDatabaseEncoding(VQ_SQL_ASCII);
}

TEST_F(RegexpFunctionsTest, SetFunctions)
{
	struct Case
	{
		const char *fn;
		std::vector<const char *> args;
		// An empty list means that no row came back, which differs from a single {NULL} row: there
		// the pattern matched but its group took no part.
		std::vector<std::string> rows;
	};
	// On "a ab", a(b)? first matches the lone a, giving {NULL}, then ab, giving {b}; without g the
	// search ends after the first. Groups are numbered by their opening parenthesis, so ((.)(.))
	// on ñéü yields the outer pair ñé before ñ and é, and the remaining ü is too short for another
	// match.
	const std::vector<Case> cases = {
		{"regexp_matches", {"a ab", "a(b)?", "g"}, {"{NULL}", "{b}"}},
		{"regexp_matches_no_flags", {"a ab", "a(b)?"}, {"{NULL}"}},
		{"regexp_matches", {"abcabc", "(a)(b)(c)", "g"}, {"{a,b,c}", "{a,b,c}"}},
		{"regexp_matches", {"xAx", "a", "gi"}, {"{A}"}},
		{"regexp_matches", {"abc", "x", "g"}, {}},
		{"regexp_matches", {"abc", "b", "y"}, {"ERROR 22023: invalid regexp option: \"y\""}},
		{"regexp_split_to_table", {"a,b,,c", ",", ""}, {"a", "b", "", "c"}},
		{"regexp_split_to_table_no_flags", {"abc", "x*"}, {"a", "b", "c"}},
		{"regexp_split_to_table", {"aXbxc", "x", "i"}, {"a", "b", "c"}},
		{"regexp_split_to_table", {"a", "x", "g"}, {"ERROR 22023: regexp_split does not support the global option"}},
		/* Multibyte subjects: groups that overlap, groups that did not take part. */
		{"regexp_matches", {"xéby,xçdy", "x(.)(.)y", "g"}, {"{é,b}", "{ç,d}"}},
		{"regexp_matches", {"éa ébé", "é(b)?(é)?", "g"}, {"{NULL,NULL}", "{b,é}"}},
		{"regexp_matches", {"ñéü", "((.)(.))", "g"}, {"{ñé,ñ,é}"}},
		{"regexp_split_to_table", {"üxéXñ", "x", "i"}, {"ü", "é", "ñ"}},
	};

	SetDatabaseEncoding(VQ_UTF8);
	for (const Case &c : cases)
	{
		std::string where = c.fn;

		for (const char *a : c.args)
			where += std::string(" '") + a + "'";
		// The type is read off the first expected row: a leading brace means a text array. The
		// emptiness test must come first, since it guards the access to row 0. For error rows the
		// choice has no effect, because no value is printed.
		EXPECT_EQ(set_rows(c.fn, c.args, c.rows.empty() || c.rows[0][0] == '{' ? "_text" : "text"), c.rows) << where;
	}
	SetDatabaseEncoding(VQ_SQL_ASCII);
}

TEST_F(RegexpFunctionsTest, FixedPrefix)
{
	struct Case
	{
		const char *pattern;
		bool		icase;
		const char *prefix;		/* null: no fixed prefix */
		bool		exact;
	};
	// Only a pattern anchored at the start has a prefix, and it is exact only when the end is
	// anchored as well: ^abc$ can match nothing but abc, while ^ab.* leaves the rest open.
	const Case	cases[] = {
		{"^abc", false, "abc", false},
		{"^abc$", false, "abc", true},
		{"^ab.*", false, "ab", false},
		{"abc", false, nullptr, false},
	};

	for (const Case &c : cases)
	{
		// Starts as the opposite of the expected answer, so the check below fails if the function
		// leaves the flag unset.
		bool		exact = !c.exact;
		char	   *p = regexp_fixed_prefix(t(c.pattern), c.icase, collation_oid::C, &exact);

		// This comparison accepts null pointers and treats two of them as equal, which covers the
		// row without a prefix.
		EXPECT_STREQ(p, c.prefix) << c.pattern;
		EXPECT_EQ(exact, c.exact) << c.pattern;
	}
}

/*
 * The cache keeps 32 patterns: a hit moves to the front, a 33rd evicts the
 * least recently used.  A compile with a cancel pending raises 57014, so
 * under a pending cancel a pattern that is still cached is found and one
 * that was evicted is not.
 */
TEST_F(RegexpFunctionsTest, CacheOrderAndEviction)
{
	std::vector<RegexHandle *> handles;

	// Filling every slot pushes out patterns left by earlier tests and fixes the order of use,
	// with cache0 the oldest and the highest number the newest.
	for (int i = 0; i < VQ_REGEX_CACHE_SIZE; i++)
		handles.push_back(RE_compile_and_cache(t("cache" + std::to_string(i)), 3,
											   collation_oid::C));
	/* pattern 0 is now the least recently used: using it moves it to the front */
	EXPECT_EQ(RE_compile_and_cache(t("cache0"), 3, collation_oid::C), handles[0]);
	(void) RE_compile_and_cache(t("cache-new"), 3, collation_oid::C);

	// Probes without disturbing the contents: a miss raises before anything is stored. A hit still
	// counts as a use and moves the pattern to the front, so the order of the probes matters.
	auto cached = [](const char *pattern, Oid collation, int flags) {
		InterruptPending = true;
		QueryCancelPending = true;
		CaughtError e = catch_error([&] { (void) RE_compile_and_cache(t(pattern), flags, collation); });

		// Cleared before the checks, since a cancel left pending would be raised by a later,
		// unrelated interrupt check.
		InterruptPending = false;
		QueryCancelPending = false;
		// Any other error would otherwise pass for a cache miss.
		EXPECT_TRUE(!e.raised || e.sqlerrcode == ERRCODE_QUERY_CANCELED) << e.message;
		return !e.raised;
	};

	EXPECT_TRUE(cached("cache0", collation_oid::C, 3));
	// Once cache0 had moved to the front, cache1 was the oldest entry, so adding cache-new evicted
	// it.
	EXPECT_FALSE(cached("cache1", collation_oid::C, 3));
	// cache2 is the oldest entry left at this point. Finding it also shows that the failed probe
	// of cache1 evicted nothing.
	EXPECT_TRUE(cached("cache2", collation_oid::C, 3));
	EXPECT_TRUE(cached("cache-new", collation_oid::C, 3));
	/* flags and collation are part of the key */
	EXPECT_FALSE(cached("cache2", collation_oid::POSIX, 3));
	// The same pattern and collation were found above, so the extra flag bit alone makes this a
	// miss.
	EXPECT_FALSE(cached("cache2", collation_oid::C, 3 | 8));
}

/* Failed compiles (cancel, bad pattern, no collation) raise their errors and keep nothing. */
TEST_F(RegexpFunctionsTest, FailedCompilesRaiseAndLeakNothing)
{
	struct Case
	{
		const char *pattern;
		Oid			collation;
		bool		cancel;
		int			sqlstate;
	};
	// The valid pattern in the last row leaves the missing collation as the sole cause of failure.
	const Case	cases[] = {
		/* the interrupt check precedes the 2201B report of the cancelled compile */
		{"(bad", collation_oid::C, true, ERRCODE_QUERY_CANCELED},
		{"(bad", collation_oid::C, false, ERRCODE_INVALID_REGULAR_EXPRESSION},
		{"fine", InvalidOid, false, ERRCODE_INDETERMINATE_COLLATION},
	};

	for (const Case &c : cases)
	{
		/* each attempt in a context of its own, so that only storage outside contexts remains */
		auto attempt = [&] {
			MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "attempt", ALLOCSET_DEFAULT_SIZES);
			MemoryContext old = SwitchToMemoryContext(cxt);

			InterruptPending = c.cancel;
			QueryCancelPending = c.cancel;
			CaughtError e = catch_error([&] { (void) RE_compile_and_cache(t(c.pattern), 3, c.collation); });

			InterruptPending = false;
			QueryCancelPending = false;
			EXPECT_TRUE(e.raised) << c.pattern;
			EXPECT_EQ(e.sqlerrcode, c.sqlstate) << c.pattern << " " << e.message;
			// The old context must be current again before the deletion, or later allocations
			// would go to a context that no longer exists.
			SwitchToMemoryContext(old);
			MemoryContextDelete(cxt);
		};

		// Warm-up runs let one-time allocations happen before the baseline is taken, so they are
		// not counted as growth.
		for (int i = 0; i < 20; i++)
			attempt();

		size_t		before = mallinfo2().uordblks;

		for (int i = 0; i < 500; i++)
			attempt();
		// The allowance of 32768 bytes over 500 attempts is about 65 bytes each: losing 66 bytes
		// per attempt adds 33000 and fails, while small allocator noise passes.
		EXPECT_LT(mallinfo2().uordblks, before + 32 * 1024) << c.pattern;
	}
}

}							/* namespace */
