/*
 * regex_interface_test.cpp
 *	  The exported calls: argument checks, the handle's states, the match
 *	  array, result texts and conversions, the space budget, colours, the
 *	  cancel and stack callbacks, the fixed prefix and the NFA export.
 */
#include "regex_test_support.h"
#include "vq_test_time.h"

#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

struct Compiled
{
	RegexHandle h{};
	int			rc;
	explicit Compiled(const std::string &pattern, int flags = REG_ADVANCED)
	{
		std::vector<vq_regex_char> p = wide(pattern);
		p.push_back(0);
		rc = vq_regcomp(&h, p.data(), p.size() - 1, flags, REGEX_C_COLLATION);
	}
	~Compiled()
	{
		if (rc == REG_OKAY)
			vq_regfree(&h);
	}
};

std::string
error_text(int code, const char *in = "", size_t size = 200, size_t *ret = nullptr)
{
	char		buf[200];
	strcpy(buf, in);
	size_t		n = vq_regerror(code, nullptr, buf, size);
	if (ret)
		*ret = n;
	return buf;
}

}							/* namespace */

TEST(RegexInterface, ArgumentChecks)
{
	RegexHandle h{};
	h.magic = 12345;
	vq_regex_char a = 'a';
	EXPECT_EQ(vq_regcomp(&h, &a, 1, REG_LITERAL | REG_EXTENDED, REGEX_C_COLLATION), REG_INVARG);
	EXPECT_EQ(vq_regcomp(&h, &a, 1, REG_ADVANCED_FEATURES, REGEX_C_COLLATION), REG_INVARG);
	EXPECT_EQ(h.magic, 12345u);	/* untouched */
	EXPECT_EQ(vq_regcomp(nullptr, &a, 1, REG_ADVANCED, REGEX_C_COLLATION), REG_INVARG);
	EXPECT_EQ(vq_regcomp(&h, nullptr, 1, REG_ADVANCED, REGEX_C_COLLATION), REG_INVARG);

	/* a failed compile leaves the handle empty; running it is refused */
	vq_regex_char bad[] = {'(', 'a'};
	EXPECT_EQ(vq_regcomp(&h, bad, 2, REG_ADVANCED, REGEX_C_COLLATION), REG_EPAREN);
	EXPECT_EQ(h.magic, 0u);
	EXPECT_EQ(h.internals, nullptr);
	EXPECT_EQ(h.ops, nullptr);
	EXPECT_EQ(vq_regexec(&h, &a, 1, 0, nullptr, 0, nullptr, 0), REG_INVARG);

	/* an empty pattern compiles and matches the empty string */
	EXPECT_EQ(vq_regcomp(&h, &a, 0, REG_ADVANCED, REGEX_C_COLLATION), REG_OKAY);
	EXPECT_EQ(h.magic, (uint32_t) REGEX_HANDLE_MAGIC);
	EXPECT_EQ(h.char_size, 4u);
	EXPECT_EQ(h.collation, (vq_regex_oid) REGEX_C_COLLATION);
	h.char_size = 2;
	EXPECT_EQ(vq_regexec(&h, &a, 1, 0, nullptr, 0, nullptr, 0), REG_MIXED);
	vq_regex_char *prefix;
	size_t		plen;
	EXPECT_EQ(vq_regprefix(&h, &prefix, &plen), REG_MIXED);
	h.char_size = 4;
	vq_regfree(&h);
	EXPECT_EQ(h.magic, 0u);
	vq_regfree(&h);				/* a second free does nothing */
	vq_regfree(nullptr);
}

TEST(RegexInterface, MatchArray)
{
	Compiled	c("(a)(b)?");
	ASSERT_EQ(c.rc, REG_OKAY);
	EXPECT_EQ(c.h.subexpression_count, 2u);
	std::vector<vq_regex_char> s = wide("xa");
	RegexMatch	m[3] = {{9, 9}, {9, 9}, {9, 9}};
	ASSERT_EQ(vq_regexec(&c.h, s.data(), s.size(), 0, nullptr, 3, m, 0), REG_OKAY);
	EXPECT_EQ(m[0].start, 1);
	EXPECT_EQ(m[0].end, 2);
	EXPECT_EQ(m[1].start, 1);
	EXPECT_EQ(m[2].start, -1);
	EXPECT_EQ(m[2].end, -1);

	/* no match leaves the array untouched */
	std::vector<vq_regex_char> t = wide("zzz");
	RegexMatch	keep[1] = {{5, 6}};
	EXPECT_EQ(vq_regexec(&c.h, t.data(), t.size(), 0, nullptr, 1, keep, 0), REG_NOMATCH);
	EXPECT_EQ(keep[0].start, 5);

	/* REG_NOSUB: the array is never written */
	Compiled	ns("(a)b", REG_ADVANCED | REG_NOSUB);
	ASSERT_EQ(ns.rc, REG_OKAY);
	std::vector<vq_regex_char> ab = wide("ab");
	RegexMatch	untouched[2] = {{7, 7}, {7, 7}};
	EXPECT_EQ(vq_regexec(&ns.h, ab.data(), ab.size(), 0, nullptr, 2, untouched, 0), REG_OKAY);
	EXPECT_EQ(untouched[0].start, 7);
	EXPECT_EQ(untouched[1].start, 7);

	/* REG_REPORT_EXTENT needs the details */
	Compiled	ex("b+", REG_ADVANCED | REG_REPORT_EXTENT);
	ASSERT_EQ(ex.rc, REG_OKAY);
	std::vector<vq_regex_char> abb = wide("abbc");
	EXPECT_EQ(vq_regexec(&ex.h, abb.data(), abb.size(), 0, nullptr, 0, nullptr, 0), REG_INVARG);
	RegexMatchDetails d{};
	EXPECT_EQ(vq_regexec(&ex.h, abb.data(), abb.size(), 0, &d, 0, nullptr, 0), REG_OKAY);
	/* from the earliest possible start to the end of the subject */
	EXPECT_EQ(d.extent.start, 1);
	EXPECT_EQ(d.extent.end, 4);

	/* REG_NOTBOL and REG_NOTEOL */
	Compiled	anchors("^a$");
	std::vector<vq_regex_char> a = wide("a");
	EXPECT_EQ(vq_regexec(&anchors.h, a.data(), 1, 0, nullptr, 0, nullptr, REG_NOTBOL), REG_NOMATCH);
	EXPECT_EQ(vq_regexec(&anchors.h, a.data(), 1, 0, nullptr, 0, nullptr, REG_NOTEOL), REG_NOMATCH);
	EXPECT_EQ(vq_regexec(&anchors.h, a.data(), 1, 0, nullptr, 0, nullptr, REG_SMALL_CACHE), REG_OKAY);
}

TEST(RegexInterface, ImpossiblePattern)
{
	Compiled	c("a^b");
	ASSERT_EQ(c.rc, REG_OKAY);
	EXPECT_TRUE(c.h.info & INFO_IMPOSSIBLE);
	vq_regex_char s = 'a';
	EXPECT_EQ(vq_regexec(&c.h, &s, 1, 0, nullptr, 0, nullptr, 0), REG_NOMATCH);
	vq_regex_char *prefix = nullptr;
	size_t		plen = 5;
	EXPECT_EQ(vq_regprefix(&c.h, &prefix, &plen), REG_NOMATCH);
	EXPECT_EQ(plen, 0u);
}

TEST(RegexInterface, ResultTexts)
{
	struct Row
	{
		int			code;
		const char *name;
		const char *message;
	};
	const Row rows[] = {
		{0, "REG_OKAY", "no errors detected"},
		{1, "REG_NOMATCH", "failed to match"},
		{2, "REG_BADPAT", "invalid regexp (reg version 0.8)"},
		{3, "REG_ECOLLATE", "invalid collating element"},
		{4, "REG_ECTYPE", "invalid character class"},
		{5, "REG_EESCAPE", "invalid escape \\ sequence"},
		{6, "REG_ESUBREG", "invalid backreference number"},
		{7, "REG_EBRACK", "brackets [] not balanced"},
		{8, "REG_EPAREN", "parentheses () not balanced"},
		{9, "REG_EBRACE", "braces {} not balanced"},
		{10, "REG_BADBR", "invalid repetition count(s)"},
		{11, "REG_ERANGE", "invalid character range"},
		{12, "REG_ESPACE", "out of memory"},
		{13, "REG_BADRPT", "quantifier operand invalid"},
		{15, "REG_ASSERT", "\"cannot happen\" -- you found a bug"},
		{16, "REG_INVARG", "invalid argument to regex function"},
		{17, "REG_MIXED", "character widths of regex and string differ"},
		{18, "REG_BADOPT", "invalid embedded option"},
		{19, "REG_ETOOBIG", "regular expression is too complex"},
		{20, "REG_ECOLORS", "too many colors"},
		{21, "REG_CANCEL", "operation cancelled"},
	};
	for (const Row &r : rows)
	{
		EXPECT_EQ(error_text(r.code), r.message);
		EXPECT_EQ(error_text(REG_CODE_TO_NAME, std::to_string(r.code).c_str()), r.name);
		EXPECT_EQ(error_text(REG_NAME_TO_CODE, r.name), std::to_string(r.code));
	}
	EXPECT_EQ(error_text(14), "*** unknown regex error code 0xe ***");
	EXPECT_EQ(error_text(REG_CODE_TO_NAME, "14"), "REG_14");
	EXPECT_EQ(error_text(REG_NAME_TO_CODE, "REG_NOSUCH"), "-1");

	size_t		n;
	EXPECT_EQ(error_text(12, "", 10, &n), "out of me");
	EXPECT_EQ(n, 14u);
	char		untouched[4] = "xyz";
	EXPECT_EQ(vq_regerror(12, nullptr, untouched, 0), 14u);
	EXPECT_STREQ(untouched, "xyz");
}

/*
 * The space budget (100,000 states and 100,000 arc batches) is enforced
 * before memory grows: the compile fails with REG_ETOOBIG, not REG_ESPACE,
 * under an address-space limit of what the process has mapped plus the
 * budget and a little slack, and within a bounded time.
 */
TEST(RegexInterface, SpaceBudget)
{
	struct Case
	{
		const char *pattern;
		int			rc;
	};
	const Case	cases[] = {
		{"(?:(?:(?:(?:a{100}){100}){100}){100})", REG_ETOOBIG},
		{"(?:(?:[a-z0-9]{200}){200}){10}", REG_ETOOBIG},
		{"(?:a{100}){20}", REG_OKAY},
	};
	for (const Case &k : cases)
	{
		fflush(nullptr);
		pid_t		pid = fork();
		if (pid == 0)
		{
			FILE	   *f = fopen("/proc/self/statm", "r");
			unsigned long pages = 0;
			if (f == nullptr || fscanf(f, "%lu", &pages) != 1)
				_exit(2);
			fclose(f);
			rlim_t		limit = pages * (unsigned long) sysconf(_SC_PAGESIZE) + (200UL << 20);
			struct rlimit lim = {limit, limit};
			setrlimit(RLIMIT_AS, &lim);
			alarm(static_cast<unsigned>(vq_test_scaled_ms(20000) / 1000));
			Compiled	c(k.pattern);
			_exit(c.rc == k.rc ? 0 : 100 + c.rc);
		}
		int			status = 0;
		waitpid(pid, &status, 0);
		ASSERT_TRUE(WIFEXITED(status)) << k.pattern;
		EXPECT_EQ(WEXITSTATUS(status), 0) << k.pattern;
	}
}

TEST(RegexInterface, TooManyColours)
{
	auto		compile = [](const std::vector<vq_regex_char> &p) {
		RegexHandle h{};
		int			rc = vq_regcomp(&h, p.data(), p.size(), REG_ADVANCED, REGEX_C_COLLATION);
		if (rc == REG_OKAY)
		{
			EXPECT_EQ(vq_reg_getnumcolors(&h), 2 + 4);	/* white, the members, pseudo-colours */
			vq_regfree(&h);
		}
		return rc;
	};
	/* 33,000 characters in one bracket are one colour */
	std::vector<vq_regex_char> bracket = {'['};
	for (vq_regex_char c = 0x4E00; c < 0x4E00 + 66000; c += 2)
		bracket.push_back(c);
	bracket.push_back(']');
	EXPECT_EQ(compile(bracket), REG_OKAY);
	/* as 33,000 alternatives each character tells itself apart */
	std::vector<vq_regex_char> alt;
	for (vq_regex_char c = 0x4E00; c < 0x4E00 + 33000; c++)
	{
		if (!alt.empty())
			alt.push_back('|');
		alt.push_back(c);
	}
	EXPECT_EQ(compile(alt), REG_ECOLORS);
	/* colours and lookahead constraints share the compact NFA's colour numbers */
	std::vector<vq_regex_char> look;
	for (vq_regex_char c = 0x4E00; c < 0x4E00 + 17000; c++)
		look.push_back(c);
	for (int i = 0; i < 16000; i++)
		for (char c : std::string("(?=b)"))
			look.push_back((vq_regex_char) c);
	EXPECT_EQ(compile(look), REG_ETOOBIG);
}

namespace
{
int			cancel_after = -1;
bool		fake_cancel(void)
{
	return cancel_after >= 0 && cancel_after-- == 0;
}
bool		fake_stack_deep = false;
int			stack_after = -1;
bool		fake_stack(void)
{
	return fake_stack_deep || (stack_after >= 0 && stack_after-- == 0);
}
}							/* namespace */

TEST(RegexInterface, CancelAndStack)
{
	vq_regex_install_ops(fake_cancel, fake_stack);
	Compiled	c("(a|b)*c");
	ASSERT_EQ(c.rc, REG_OKAY);
	std::vector<vq_regex_char> s(100000, 'a');
	cancel_after = 0;
	EXPECT_EQ(vq_regexec(&c.h, s.data(), s.size(), 0, nullptr, 0, nullptr, 0), REG_CANCEL);
	cancel_after = -1;
	EXPECT_EQ(vq_regexec(&c.h, s.data(), s.size(), 0, nullptr, 0, nullptr, 0), REG_NOMATCH);

	fake_stack_deep = true;
	Compiled	deep("(a)b");
	EXPECT_EQ(deep.rc, REG_ETOOBIG);
	EXPECT_EQ(deep.h.magic, 0u);
	fake_stack_deep = false;

	/*
	 * A cancel at any point of a compile or a run ends it with REG_CANCEL
	 * and frees what it built (the sanitizer build checks for leaks); a
	 * compile that was not cancelled is complete.
	 */
	std::vector<vq_regex_char> subject = wide("zabccdex");
	int			outcomes[2] = {0, 0};
	for (int n = 0; n < 200000; n = n * 9 / 8 + 1)
	{
		cancel_after = n;
		Compiled	k("(a|b(c))*\\2[[:alpha:]]{2,5}(?=x)");
		ASSERT_TRUE(k.rc == REG_CANCEL || k.rc == REG_OKAY) << n << " " << k.rc;
		EXPECT_EQ(k.rc == REG_OKAY, k.h.magic == REGEX_HANDLE_MAGIC);
		outcomes[k.rc == REG_OKAY]++;
		if (k.rc != REG_OKAY)
			continue;
		cancel_after = n % 40;
		RegexMatch	m[3];
		int			rc = vq_regexec(&k.h, subject.data(), subject.size(), 0, nullptr, 3, m, 0);
		EXPECT_TRUE(rc == REG_CANCEL || rc == REG_OKAY) << n << " " << rc;
	}
	cancel_after = -1;
	EXPECT_GT(outcomes[0], 0);
	EXPECT_GT(outcomes[1], 0);
	/*
	 * The same for a stack found too deep at any recursion of a compile:
	 * the checks run through every phase, up to a compile that completes.
	 */
	int			stack_outcomes[2] = {0, 0};
	for (int n = 0; n < 20000; n = n * 9 / 8 + 1)
	{
		stack_after = n;
		Compiled	k("((a|b)(c|d)*){2}\\1(?=(x|y))");
		ASSERT_TRUE(k.rc == REG_ETOOBIG || k.rc == REG_OKAY) << n << " " << k.rc;
		EXPECT_EQ(k.rc == REG_OKAY, k.h.magic == REGEX_HANDLE_MAGIC);
		stack_outcomes[k.rc == REG_OKAY]++;
	}
	stack_after = -1;
	EXPECT_GT(stack_outcomes[0], 0);
	EXPECT_GT(stack_outcomes[1], 0);
	vq_regex_install_ops(nullptr, nullptr);
}

/* A run that would take exponential time ends with REG_ETOOBIG. */
TEST(RegexInterface, BoundedBacktracking)
{
	Compiled	c("((a*)*)*\\1b");
	ASSERT_EQ(c.rc, REG_OKAY);
	std::vector<vq_regex_char> s(3000, 'a');
	int			rc = vq_regexec(&c.h, s.data(), s.size(), 0, nullptr, 0, nullptr, 0);
	EXPECT_TRUE(rc == REG_NOMATCH || rc == REG_ETOOBIG) << rc;
}

TEST(RegexInterface, Prefix)
{
	struct Case
	{
		const char *pattern;
		int			flags;
		int			rc;
		const char *prefix;
	};
	const Case cases[] = {
		{"^abc", REG_ADVANCED, REG_PREFIX_ONLY, "abc"},
		{"^abc$", REG_ADVANCED, REG_PREFIX_EXACT, "abc"},
		{"^$", REG_ADVANCED, REG_PREFIX_EXACT, ""},
		{"abc", REG_ADVANCED, REG_NOMATCH, ""},
		{"^(a|b)c", REG_ADVANCED, REG_NOMATCH, ""},
		{"^a(?=b)", REG_ADVANCED, REG_PREFIX_ONLY, "a"},
		{"(?i)^abc", REG_ADVANCED, REG_NOMATCH, ""},
		{"abc", REG_LITERAL, REG_NOMATCH, ""},
		{"^ab(cde|cxy)", REG_ADVANCED, REG_PREFIX_ONLY, "abc"},
		{"^a+", REG_ADVANCED, REG_PREFIX_ONLY, "a"},
		{"^[ab]c", REG_ADVANCED, REG_NOMATCH, ""},
	};
	for (const Case &k : cases)
	{
		Compiled	c(k.pattern, k.flags);
		ASSERT_EQ(c.rc, REG_OKAY) << k.pattern;
		vq_regex_char *prefix = nullptr;
		size_t		len = 99;
		int			rc = vq_regprefix(&c.h, &prefix, &len);
		EXPECT_EQ(rc, k.rc) << k.pattern;
		std::vector<vq_regex_char> want = wide(k.prefix);
		EXPECT_EQ(std::vector<vq_regex_char>(prefix, prefix + len), want) << k.pattern;
		if (rc == REG_NOMATCH)
		{
			EXPECT_EQ(prefix, nullptr);
		}
		free(prefix);
	}
	EXPECT_EQ(vq_regprefix(nullptr, nullptr, nullptr), REG_INVARG);
}

TEST(RegexInterface, NfaExport)
{
	Compiled	c("a");
	ASSERT_EQ(c.rc, REG_OKAY);
	int			colours = vq_reg_getnumcolors(&c.h);
	EXPECT_EQ(vq_reg_getnumcharacters(&c.h, 0), -1);
	int			a_colour = -1;
	for (int col = 1; col < colours; col++)
		if (vq_reg_getnumcharacters(&c.h, col) == 1)
		{
			vq_regex_char ch = 0;
			vq_reg_getcharacters(&c.h, col, &ch, 1);
			if (ch == 'a')
				a_colour = col;
		}
	ASSERT_GT(a_colour, 0);
	int			begins = 0,
				ends = 0;
	for (int col = 0; col < colours; col++)
	{
		begins += vq_reg_colorisbegin(&c.h, col);
		ends += vq_reg_colorisend(&c.h, col);
		if (vq_reg_colorisbegin(&c.h, col) || vq_reg_colorisend(&c.h, col))
		{
			EXPECT_EQ(vq_reg_getnumcharacters(&c.h, col), -1);
		}
	}
	EXPECT_EQ(begins, 2);
	EXPECT_EQ(ends, 2);

	/*
	 * The origin loops on every colour (the search prefix of an unanchored
	 * pattern); one step over 'a' leads to a state whose end-colour arcs
	 * reach the terminus.
	 */
	int			nstates = vq_reg_getnumstates(&c.h);
	int			origin = vq_reg_getinitialstate(&c.h);
	int			terminus = vq_reg_getfinalstate(&c.h);
	ASSERT_GT(nstates, 2);
	EXPECT_EQ(vq_reg_getnumoutarcs(&c.h, nstates + 5), 0);
	auto		arcs_of = [&](int state) {
		std::vector<int> arcs(2 * vq_reg_getnumoutarcs(&c.h, state));
		vq_reg_getoutarcs(&c.h, state, arcs.data(), (int) arcs.size() / 2);
		return arcs;
	};
	std::vector<int> oa = arcs_of(origin);
	int			loops = 0,
				before = -1;
	for (size_t i = 0; i < oa.size(); i += 2)
	{
		loops += oa[i + 1] == origin;
		if (oa[i + 1] != origin)
			before = oa[i + 1];
	}
	EXPECT_EQ(loops, colours - 2);	/* every colour but the two end colours */
	ASSERT_GE(before, 0);
	/* the automaton consumes the character after a match before it accepts */
	int			after_a = -1;
	std::vector<int> ba = arcs_of(before);
	for (size_t i = 0; i < ba.size(); i += 2)
		if (ba[i] == a_colour)
			after_a = ba[i + 1];
	ASSERT_GE(after_a, 0);
	std::vector<int> fa = arcs_of(after_a);
	int			end_arcs = 0;
	for (size_t i = 0; i < fa.size(); i += 2)
		if (vq_reg_colorisend(&c.h, fa[i]))
		{
			end_arcs++;
			EXPECT_EQ(fa[i + 1], terminus);
		}
	EXPECT_EQ(end_arcs, 2);
}
