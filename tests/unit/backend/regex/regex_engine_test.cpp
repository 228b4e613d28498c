/*
 * regex_engine_test.cpp
 *	  Cases of the engine's internals as seen through compile, run and the
 *	  NFA export: colours, the NFA graph, optimisation of the automaton,
 *	  the DFA scans and the dissection of matches into groups.
 */
#include <gtest/gtest.h>

#include "regex_test_support.h"

#include <pthread.h>

#include <string>
#include <vector>

namespace
{

constexpr int ARE = REG_ADVANCED;

struct Handle
{
	RegexHandle h{};
	int			rc;
	explicit Handle(const std::string &pattern, int flags = ARE)
	{
		std::vector<vq_regex_char> p = wide(pattern);
		p.push_back(0);
		rc = vq_regcomp(&h, p.data(), p.size() - 1, flags, REGEX_C_COLLATION);
	}
	~Handle()
	{
		if (rc == REG_OKAY)
			vq_regfree(&h);
	}
	/* real colours: every colour but the four boundary pseudo-colours */
	int			real_colours() const { return vq_reg_getnumcolors(&h) - 4; }
	/* the colour holding c and its character count */
	int			colour_of(vq_regex_char c, int *count) const
	{
		for (int col = 1; col < vq_reg_getnumcolors(&h); col++)
		{
			int			n = vq_reg_getnumcharacters(&h, col);
			if (n <= 0)
				continue;
			std::vector<vq_regex_char> chars(n);
			vq_reg_getcharacters(&h, col, chars.data(), n);
			for (vq_regex_char x : chars)
				if (x == c)
				{
					*count = n;
					return col;
				}
		}
		*count = -1;
		return 0;
	}
	int			total_arcs() const
	{
		int			n = 0;
		for (int s = 0; s < vq_reg_getnumstates(&h); s++)
			n += vq_reg_getnumoutarcs(&h, s);
		return n;
	}
	bool		origin_loops() const
	{
		int			origin = vq_reg_getinitialstate(&h);
		std::vector<int> arcs(2 * vq_reg_getnumoutarcs(&h, origin));
		vq_reg_getoutarcs(&h, origin, arcs.data(), (int) arcs.size() / 2);
		for (size_t i = 0; i < arcs.size(); i += 2)
			if (arcs[i + 1] == origin)
				return true;
		return false;
	}
};

struct RunCase
{
	const char *pattern;
	int			flags;
	const char *subject;
	size_t		offset;
	int			eflags;
	int			rc;
	/* whole match then groups 1 and 2; -2 means not checked */
	int			g[6];
};

void
check_run(const RunCase &c)
{
	SCOPED_TRACE(std::string("pattern ") + c.pattern + " subject " + c.subject);
	RunResult	r = compile_and_run(c.pattern, c.flags, c.subject, c.offset, 3, REGEX_C_COLLATION, c.eflags);
	ASSERT_EQ(r.compile_rc, REG_OKAY);
	ASSERT_EQ(r.exec_rc, c.rc);
	for (int i = 0; i < 3; i++)
	{
		if (c.g[2 * i] == -2)
			continue;
		/* no match leaves the array as it was */
		int			start = c.rc == REG_OKAY ? c.g[2 * i] : -7;
		int			end = c.rc == REG_OKAY ? c.g[2 * i + 1] : -7;
		EXPECT_EQ(r.groups[i].start, start) << "group " << i;
		EXPECT_EQ(r.groups[i].end, end) << "group " << i;
	}
}

#define ANY -2, -2

TEST(RegexColours, ColoursOfPatterns)
{
	struct Case
	{
		const char *pattern;
		int			flags;
		int			colours;		/* real colours in use, white included */
		vq_regex_char probe;	/* a character whose colour is checked */
		int			probe_count;	/* characters of that colour */
	};
	const Case	cases[] = {
		{"a", ARE, 2, 'a', 1},
		{"[a-z]x", ARE, 3, 'x', 1},
		{"[a-z]x", ARE, 3, 'b', 25},
		{"[\\u0100-\\u01ff]", ARE, 2, 0x180, 256},
		{"[\\u0100-\\u01ff][\\u0180-\\u0280]", ARE, 4, 0x190, 128},
		{"[abcdef]", ARE, 2, 'c', 6},
		{"(?i)a", ARE, 2, 'A', 2},
		{"a|b", ARE, 3, 'b', 1},
		{".", ARE, 1, 0, -1},
		{"[^a]", ARE, 2, 'a', 1},
		{"a", ARE | REG_NEWLINE, 3, '\n', 1},
	};
	for (const Case &c : cases)
	{
		Handle		h(c.pattern, c.flags);
		ASSERT_EQ(h.rc, REG_OKAY) << c.pattern;
		EXPECT_EQ(h.real_colours(), c.colours) << c.pattern;
		int			count;
		h.colour_of(c.probe, &count);
		EXPECT_EQ(count, c.probe_count) << c.pattern;
	}
	/* the arc built for [a-z] is copied to x's colour: the bracket still takes x */
	const RunCase runs[] = {
		{"[a-z]x", ARE, "xx", 0, 0, REG_OKAY, {0, 2, ANY, ANY}},
		{"[a-z]x", ARE, "bx", 0, 0, REG_OKAY, {0, 2, ANY, ANY}},
		{"[\\u0100-\\u01ff]+", ARE, "a\xc4\x80\xc7\xbf", 0, 0, REG_OKAY, {1, 3, ANY, ANY}},
		{"x[^a-c]", ARE, "xaxd", 0, 0, REG_OKAY, {2, 4, ANY, ANY}},
	};
	for (const RunCase &r : runs)
		check_run(r);
}

TEST(RegexNfaGraph, DuplicateArcsAndEmptyCopies)
{
	/* pairs that must build the same automaton */
	struct Case
	{
		const char *a;
		const char *b;
	};
	const Case	cases[] = {
		{"[aa]", "[a]"},
		{"[a-cb]", "[a-c]"},
		{"a{1}", "a"},
		{"(?:a)", "a"},
		{"a{1,1}b", "ab"},
	};
	for (const Case &c : cases)
	{
		Handle		a(c.a);
		Handle		b(c.b);
		ASSERT_EQ(a.rc, REG_OKAY) << c.a;
		ASSERT_EQ(b.rc, REG_OKAY) << c.b;
		EXPECT_EQ(vq_reg_getnumstates(&a.h), vq_reg_getnumstates(&b.h)) << c.a;
		EXPECT_EQ(a.total_arcs(), b.total_arcs()) << c.a;
	}
	const RunCase runs[] = {
		/* a repeat whose copy starts and ends at one state adds one empty arc */
		{"(a{0})x", ARE, "x", 0, 0, REG_OKAY, {0, 1, 0, 0, ANY}},
		{"(?:ab){3}", ARE, "abababab", 0, 0, REG_OKAY, {0, 6, ANY, ANY}},
		{"(?:ab){2,3}c", ARE, "ababc", 0, 0, REG_OKAY, {0, 5, ANY, ANY}},
		{"(?:a|b){0,2}c", ARE, "abac", 0, 0, REG_OKAY, {1, 4, ANY, ANY}},
	};
	for (const RunCase &r : runs)
		check_run(r);
}

TEST(RegexOptimise, AnalysisAnchoringAndConstraintLoops)
{
	struct Case
	{
		const char *pattern;
		uint32_t	info;			/* INFO_IMPOSSIBLE / INFO_EMPTY_MATCH expected */
		bool		loops;			/* the search NFA's origin loops (unanchored) */
	};
	const Case	cases[] = {
		{"a^b", INFO_IMPOSSIBLE, false},
		{"a$b", INFO_IMPOSSIBLE, false},
		{"a*", INFO_EMPTY_MATCH, true},
		{"^abc", 0, false},
		{"\\Aabc", 0, false},
		{"abc", 0, true},
		{"(^|x)+a", 0, true},
		{"(\\y)*a", 0, true},
		{"(?:$|a)*b", 0, true},
	};
	for (const Case &c : cases)
	{
		Handle		h(c.pattern);
		ASSERT_EQ(h.rc, REG_OKAY) << c.pattern;
		EXPECT_EQ(h.h.info & (INFO_IMPOSSIBLE | INFO_EMPTY_MATCH), c.info) << c.pattern;
		if (!(c.info & INFO_IMPOSSIBLE))
		{
			EXPECT_EQ(h.origin_loops(), c.loops) << c.pattern;
		}
	}
	const RunCase runs[] = {
		{"a^b", ARE, "a^b", 0, 0, REG_NOMATCH, {ANY, ANY, ANY}},
		{"(^|x)+a", ARE, "xxa", 0, 0, REG_OKAY, {0, 3, 1, 2, ANY}},
		{"(^|x)+a", ARE, "a", 0, 0, REG_OKAY, {0, 1, 0, 0, ANY}},
		{"(\\y)*a", ARE, "b a", 0, 0, REG_OKAY, {2, 3, ANY, ANY}},
		{"^abc", ARE, "xabc", 0, 0, REG_NOMATCH, {ANY, ANY, ANY}},
		{"x(?=y)", ARE, "xzxy", 0, 0, REG_OKAY, {2, 3, ANY, ANY}},
	};
	for (const RunCase &r : runs)
		check_run(r);
}

TEST(RegexDfa, ScansBoundariesAndLookahead)
{
	const RunCase cases[] = {
		{"^a", ARE, "a", 0, REG_NOTBOL, REG_NOMATCH, {ANY, ANY, ANY}},
		{"\\Aa", ARE, "a", 0, REG_NOTBOL, REG_OKAY, {0, 1, ANY, ANY}},
		{"a$", ARE, "a", 0, REG_NOTEOL, REG_NOMATCH, {ANY, ANY, ANY}},
		{"a\\Z", ARE, "a", 0, REG_NOTEOL, REG_OKAY, {0, 1, ANY, ANY}},
		{"\\ma", ARE, "ba", 1, 0, REG_NOMATCH, {ANY, ANY, ANY}},
		{"\\ma", ARE, "b a", 1, 0, REG_OKAY, {2, 3, ANY, ANY}},
		{"a(?=b)", ARE, "ab", 0, 0, REG_OKAY, {0, 1, ANY, ANY}},
		{"a(?!b)", ARE, "ab", 0, 0, REG_NOMATCH, {ANY, ANY, ANY}},
		{"a(?!b)", ARE, "ac", 0, 0, REG_OKAY, {0, 1, ANY, ANY}},
		{"a(?=b(?!c))", ARE, "abcab", 0, 0, REG_OKAY, {3, 4, ANY, ANY}},
		{"(?:a|b)*c", ARE, "ababc", 0, REG_SMALL_CACHE, REG_OKAY, {0, 5, ANY, ANY}},
	};
	for (const RunCase &c : cases)
		check_run(c);

	/*
	 * A pattern of many NFA states over a long subject: the state cache is
	 * bounded (twice the states, or 7 sets) and the answer is the same.
	 */
	std::string subject;
	for (int i = 0; i < 20000; i++)
		subject += "bcdefghij"[i * 7 % 9];
	subject += "zzzz";
	for (int eflags : {0, REG_SMALL_CACHE})
	{
		RunResult	r = compile_and_run("[a-j]{3}[b-j]{30}z+", ARE, subject, 0, 1, REGEX_C_COLLATION, eflags);
		ASSERT_EQ(r.exec_rc, REG_OKAY) << eflags;
		EXPECT_EQ(r.groups[0].start, 20000 - 33) << eflags;
		EXPECT_EQ(r.groups[0].end, 20004) << eflags;
	}
}

TEST(RegexDissection, GroupsIterationsAndBackreferences)
{
	const RunCase cases[] = {
		{"(a*)+", ARE, "b", 0, 0, REG_OKAY, {0, 0, 0, 0, ANY}},
		{"(a|b)*", ARE, "abba", 0, 0, REG_OKAY, {0, 4, 3, 4, ANY}},
		{"(a*?)(a*)", ARE, "aaa", 0, 0, REG_OKAY, {0, 0, 0, 0, 0, 0}},
		{"(.*?)x", ARE, "axbx", 0, 0, REG_OKAY, {0, 2, 0, 1, ANY}},
		{"(a+)\\1", ARE, "aaaa", 0, 0, REG_OKAY, {0, 4, 0, 2, ANY}},
		{"(a)\\1{2}", ARE, "aaa", 0, 0, REG_OKAY, {0, 3, 0, 1, ANY}},
		{"(a)\\1{2}", ARE, "aa", 0, 0, REG_NOMATCH, {ANY, ANY, ANY}},
		{"(?i)(a)\\1", ARE, "aA", 0, 0, REG_OKAY, {0, 2, 0, 1, ANY}},
		{"(a|ab)(c|bcd)", ARE, "abcd", 0, 0, REG_OKAY, {0, 4, 0, 1, 1, 4}},
		{"(ab|a)(bc|c)", ARE, "abc", 0, 0, REG_OKAY, {0, 3, 0, 2, 2, 3}},
		{"((a)|b)+", ARE, "ab", 0, 0, REG_OKAY, {0, 2, 1, 2, -1, -1}},
		{"((a)|b)+", ARE, "ba", 0, 0, REG_OKAY, {0, 2, 1, 2, 1, 2}},
		{"(a|b)*?c", ARE, "abc", 0, 0, REG_OKAY, {0, 3, 1, 2, ANY}},
		{"(a{2,3}?)(a*)", ARE, "aaaa", 0, 0, REG_OKAY, {0, 2, 0, 2, 2, 2}},
		{"(a{2,3})(a*)", ARE, "aaaa", 0, 0, REG_OKAY, {0, 4, 0, 3, 3, 4}},
		{"(x+)y\\1", ARE, "xxyxxxyx", 0, 0, REG_OKAY, {0, 5, 0, 2, ANY}},
		{"([bc])\\1*", ARE, "abbbc", 0, 0, REG_OKAY, {1, 4, 1, 2, ANY}},
		/* a search start beyond every match leaves the array untouched */
		{"(a)b", ARE, "abx", 1, 0, REG_NOMATCH, {ANY, ANY, ANY}},
		{"(a)\\1", ARE, "aax", 1, 0, REG_NOMATCH, {ANY, ANY, ANY}},
	};
	for (const RunCase &c : cases)
		check_run(c);

	/* the extent of a backreference run spans from the first start that reached the end */
	Handle		h("(a)\\1", ARE | REG_REPORT_EXTENT);
	ASSERT_EQ(h.rc, REG_OKAY);
	std::vector<vq_regex_char> s = wide("xaab");
	RegexMatchDetails d{};
	RegexMatch	m[2];
	ASSERT_EQ(vq_regexec(&h.h, s.data(), s.size(), 0, &d, 2, m, 0), REG_OKAY);
	EXPECT_EQ(m[0].start, 1);
	EXPECT_EQ(m[1].end, 2);
	EXPECT_EQ(d.extent.end, 4);
}

/*
 * A tree of 20,000 alternatives is as deep as it is long.  The cases run on
 * a thread with a 256 kB stack, under a stack test that stops the engine's
 * guarded recursions 128 kB down: a walk of the chain by recursion without
 * that test (freeing, numbering, marking the tree) overflows the stack,
 * while a guarded one fails the compile cleanly.
 */
constexpr size_t kSmallStack = 256 * 1024;
uintptr_t	small_stack_base = 0;

bool
small_stack_exhausted(void)
{
	char		here;

	return small_stack_base - reinterpret_cast<uintptr_t>(&here) > kSmallStack / 2;
}

struct ChainRun
{
	std::string pattern;
	std::string subject;
	RunResult	result;
};

void *
run_on_small_stack(void *arg)
{
	char		base;
	auto	   *run = static_cast<ChainRun *>(arg);

	small_stack_base = reinterpret_cast<uintptr_t>(&base);
	run->result = compile_and_run(run->pattern, ARE, run->subject, 0, 2);
	return nullptr;
}

TEST(RegexTree, LongChainsOfAlternativesUseNoStack)
{
	std::string plain, groups;

	for (int i = 0; i < 20000; i++)
	{
		plain += i == 0 ? "a" : "|a";
		groups += i == 0 ? "(a)" : "|(a)";
	}
	/* without groups the alternatives go before the tree is numbered; with them they stay */
	ChainRun	runs[] = {{plain + "|b", "xb", {}}, {groups + "|(b)", "xb", {}}};

	vq_regex_install_ops(nullptr, small_stack_exhausted);
	for (ChainRun &run : runs)
	{
		pthread_attr_t attr;
		pthread_t	thread;

		ASSERT_EQ(pthread_attr_init(&attr), 0);
		ASSERT_EQ(pthread_attr_setstacksize(&attr, kSmallStack), 0);
		ASSERT_EQ(pthread_create(&thread, &attr, run_on_small_stack, &run), 0);
		ASSERT_EQ(pthread_join(thread, nullptr), 0);
		pthread_attr_destroy(&attr);
		SCOPED_TRACE(run.subject);
		if (run.result.compile_rc == REG_OKAY)
		{
			EXPECT_EQ(run.result.exec_rc, REG_OKAY);
			EXPECT_EQ(run.result.groups[0].start, 1);
		}
		else
			EXPECT_EQ(run.result.compile_rc, REG_ETOOBIG);
	}
	vq_regex_install_ops(nullptr, nullptr);
}

}							/* namespace */
