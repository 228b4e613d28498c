/*
 * regexp_test.cpp
 *	  The regular-expression engine inside the server: collations choose the
 *	  classification (plain ASCII, or the wide functions of a locale), the
 *	  invalid collation raises its error before anything is compiled, and
 *	  the operations table answers the process's cancel and stack state.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "catalog/vq_builtin_oids.h"
#include "vq_test.h"
#include "../cache/fixture_session.h"
#include "vq_test_locale.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "utils/errcodes.h"
#include "utils/regexp.h"
#include "utils/vq_locale.h"

#include "regex/libc_regex_names.h"
#include "regex/regex.h"

namespace
{

std::vector<vq_regex_char>
utf8_to_wide(const std::string &s)
{
	std::vector<vq_regex_char> out(s.size() + 1);
	SetDatabaseEncoding(VQ_UTF8);
	int			n = vq_mb2wchar_with_len(s.c_str(), out.data(), (int) s.size());
	out.resize((size_t) n);
	return out;
}

/* Does `pattern` match somewhere in `subject` under `collation`? */
bool
matches(const std::string &pattern, const std::string &subject, Oid collation)
{
	RegexHandle h{};
	std::vector<vq_regex_char> p = utf8_to_wide(pattern);
	std::vector<vq_regex_char> s = utf8_to_wide(subject);
	vq_regex_char dummy = 0;
	int			rc = vq_regcomp(&h, p.empty() ? &dummy : p.data(), p.size(), REG_ADVANCED, collation);
	EXPECT_EQ(rc, REG_OKAY) << pattern;
	if (rc != REG_OKAY)
		return false;
	rc = vq_regexec(&h, s.empty() ? &dummy : s.data(), s.size(), 0, nullptr, 0, nullptr, 0);
	vq_regfree(&h);
	EXPECT_TRUE(rc == REG_OKAY || rc == REG_NOMATCH) << pattern;
	return rc == REG_OKAY;
}

const char *const e_acute = "\xc3\xa9";
const char *const E_acute = "\xc3\x89";
const char *const cjk = "\xe4\xb8\xad";			/* U+4E2D */
const char *const devanagari = "\xe0\xa4\x95";	/* U+0915 */
const char *const gothic = "\xf0\x90\x8c\xb0";	/* U+10330 */

}							/* namespace */

TEST(RegexCollation, PlainCollationIsAsciiOnly)
{
	RE_install_server_hooks();
	SetDatabaseEncoding(VQ_UTF8);
	EXPECT_TRUE(matches("^[[:alpha:]]+$", "aZ", collation_oid::C));
	EXPECT_FALSE(matches("[[:alpha:]]", e_acute, collation_oid::C));
	EXPECT_FALSE(matches(std::string("(?i)") + e_acute, E_acute, collation_oid::POSIX));
	EXPECT_TRUE(matches("(?i)abc", "ABC", collation_oid::C));
	EXPECT_FALSE(matches("\\w", cjk, collation_oid::C));
}

TEST(RegexCollation, InvalidCollationRaisesBeforeCompiling)
{
	RE_install_server_hooks();
	RegexHandle h{};
	vq_regex_char a = 'a';
	CaughtError err = catch_error([&] { (void) vq_regcomp(&h, &a, 1, REG_ADVANCED, InvalidOid); });
	EXPECT_TRUE(err.raised);
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INDETERMINATE_COLLATION);
	EXPECT_EQ(err.message, "could not determine which collation to use for regular expression");
	EXPECT_EQ(err.hint, "Use the COLLATE clause to set the collation explicitly.");
	EXPECT_EQ(h.magic, 0u);
	EXPECT_EQ(h.internals, nullptr);
}

/*
 * The default collation of a UTF8 database in a non-C locale uses the wide
 * functions, for every script; a collation of its own uses its locale object.
 */
/*
 * Collations of their own: rows written into the collation catalog of a
 * copy of the run's cluster, in the session's transaction, which the locale
 * child inherits.
 */
class RegexCollationCatalog : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		ASSERT_FALSE(HasFatalFailure());
		begin();
		vq_fixture_add_collation(20001, "tr_utf8", "tr_TR.UTF-8");
		vq_fixture_add_collation(20002, "en_utf8", "en_US.UTF-8");
	}
	void TearDown() override
	{
		vq_test_leave_transaction();
		SetDatabaseEncoding(VQ_SQL_ASCII);
		VqFixtureSessionTest::TearDown();
	}
};

TEST_F(RegexCollationCatalog, WideStrategies)
{
	std::string dir = vq_test_compile_locales({{"en_US", "UTF-8", "en_US.UTF-8"}, {"tr_TR", "UTF-8", "tr_TR.UTF-8"}});
	if (dir.empty())
		GTEST_SKIP() << "localedef cannot compile locales here";
	/* in a child: the default collation is decided once per process */
	int			rc = vq_test_in_locale_child(dir, [&] {
		if (setlocale(LC_CTYPE, "en_US.UTF-8") == nullptr)
			return false;
		RE_install_server_hooks();
		SetDatabaseEncoding(VQ_UTF8);
		bool		ok = true;
		ok &= matches(std::string("(?i)") + e_acute, E_acute, collation_oid::default_);
		ok &= matches("^[[:alpha:]]$", e_acute, collation_oid::default_);
		ok &= matches("^[[:alpha:]]$", cjk, collation_oid::default_);
		ok &= matches("^[[:alpha:]]$", devanagari, collation_oid::default_);
		ok &= matches("^\\w$", gothic, collation_oid::default_);
		ok &= !matches("^[[:alpha:]]$", "1", collation_oid::default_);
		/* a title-case letter is neither its lower nor its upper form, yet matches itself */
		const char *dz_title = "\xc7\x85";	/* U+01C5 */
		ok &= matches(std::string("(?i)^") + dz_title + "$", dz_title, collation_oid::default_);
		ok &= matches(std::string("(?i)^") + dz_title + "$", "\xc7\x86", collation_oid::default_);
		/* i and dotted capital I are case variants in Turkish only */
		ok &= matches("(?i)^i$", "\xc4\xb0", 20001);
		ok &= !matches("(?i)^i$", "\xc4\xb0", 20002);
		ok &= matches("(?i)^i$", "I", 20002);
		return ok;
	});
	EXPECT_EQ(rc, 0);
}

TEST(RegexCollation, OperationsFollowTheProcess)
{
	RE_install_server_hooks();
	RegexHandle h{};
	std::vector<vq_regex_char> p = utf8_to_wide("a+b");
	ASSERT_EQ(vq_regcomp(&h, p.data(), p.size(), REG_ADVANCED, collation_oid::C), REG_OKAY);
	EXPECT_FALSE(h.ops->is_cancel_pending());
	InterruptPending = true;
	QueryCancelPending = true;
	EXPECT_TRUE(h.ops->is_cancel_pending());
	std::vector<vq_regex_char> s(100000, 'a');
	EXPECT_EQ(vq_regexec(&h, s.data(), s.size(), 0, nullptr, 0, nullptr, 0), REG_CANCEL);
	InterruptPending = false;
	QueryCancelPending = false;
	EXPECT_EQ(vq_regexec(&h, s.data(), s.size(), 0, nullptr, 0, nullptr, 0), REG_NOMATCH);

	/* a stack base far above the current position: too deep */
	char	   *saved_base = stack_base_ptr;
	char		here;
	stack_base_ptr = (char *) ((uintptr_t) &here + 64UL * 1024 * 1024);
	EXPECT_TRUE(h.ops->is_stack_exhausted());
	std::vector<vq_regex_char> q = utf8_to_wide("(a)");
	RegexHandle h2{};
	EXPECT_EQ(vq_regcomp(&h2, q.data(), q.size(), REG_ADVANCED, collation_oid::C), REG_ETOOBIG);
	EXPECT_EQ(h2.magic, 0u);
	stack_base_ptr = saved_base;
	vq_regfree(&h);
}
