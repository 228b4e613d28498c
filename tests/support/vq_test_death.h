/*
 * vq_test_death.h
 *	  The death-test style of one scope, for server and frontend test
 *	  programs alike (header only).  GoogleTest keeps the style in a
 *	  process-wide flag; a test that sets it for itself puts it back when it
 *	  ends, so that the style does not carry over to the tests after it.
 *
 *	  "threadsafe" runs the statement in a new instance of the test program
 *	  (the test's set-up is repeated in a fresh process, with nothing left
 *	  from the tests that ran before); "fast" forks the test process as it
 *	  is at the statement.
 */
#ifndef VQ_TEST_DEATH_H
#define VQ_TEST_DEATH_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

/* The regular expression of a death test's message that matches text exactly. */
inline std::string
vq_test_regex_literal(const std::string &text)
{
	std::string out;

	for (char ch : text)
	{
		if (strchr("\\^$.|?*+()[]{}", ch))
			out += '\\';
		out += ch;
	}
	return out;
}

class ScopedDeathTestStyle
{
public:
	explicit ScopedDeathTestStyle(const char *style)
		: saved_(GTEST_FLAG_GET(death_test_style))
	{
		GTEST_FLAG_SET(death_test_style, style);
	}
	~ScopedDeathTestStyle() { GTEST_FLAG_SET(death_test_style, saved_); }
	ScopedDeathTestStyle(const ScopedDeathTestStyle &) = delete;
	ScopedDeathTestStyle &operator=(const ScopedDeathTestStyle &) = delete;

private:
	std::string saved_;
};

#endif							/* VQ_TEST_DEATH_H */
