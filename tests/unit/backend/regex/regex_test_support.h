/*
 * regex_test_support.h
 *	  Helpers of the engine tests: patterns and subjects as UTF-8 text,
 *	  converted to 32-bit characters, and one compile-and-run call.
 */
#ifndef REGEX_TEST_SUPPORT_H
#define REGEX_TEST_SUPPORT_H

/*
 * GoogleTest includes the C library's <regex.h>, whose macros share names
 * with the engine's constants; they are removed before the engine's header.
 */
#include <gtest/gtest.h>
#include "regex/libc_regex_names.h"
#include "regex/regex.h"

#include <string>
#include <vector>

/* Decodes UTF-8 (the tests write non-ASCII text as UTF-8 literals). */
inline std::vector<vq_regex_char>
wide(const std::string &s)
{
	std::vector<vq_regex_char> out;
	for (size_t i = 0; i < s.size();)
	{
		unsigned char c = (unsigned char) s[i];
		int			len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
		vq_regex_char v = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
		for (int k = 1; k < len && i + k < s.size(); k++)
			v = (v << 6) | ((unsigned char) s[i + k] & 0x3F);
		out.push_back(v);
		i += len;
	}
	return out;
}

struct RunResult
{
	int			compile_rc;
	int			exec_rc;
	std::vector<RegexMatch> groups;
	uint32_t	info;
};

inline RunResult
compile_and_run(const std::string &pattern, int flags, const std::string &subject,
				size_t offset = 0, size_t ngroups = 4, vq_regex_oid collation = REGEX_C_COLLATION,
				int eflags = 0)
{
	RunResult	r{};
	RegexHandle h{};
	std::vector<vq_regex_char> p = wide(pattern);
	std::vector<vq_regex_char> s = wide(subject);
	p.push_back(0);
	s.push_back(0);
	r.compile_rc = vq_regcomp(&h, p.data(), p.size() - 1, flags, collation);
	if (r.compile_rc != REG_OKAY)
		return r;
	r.info = h.info;
	r.groups.assign(ngroups, RegexMatch{-7, -7});
	r.exec_rc = vq_regexec(&h, s.data(), s.size() - 1, offset, nullptr, ngroups,
						   ngroups ? r.groups.data() : nullptr, eflags);
	vq_regfree(&h);
	return r;
}

#endif
