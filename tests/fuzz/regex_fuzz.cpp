/*
 * regex_fuzz.cpp
 *	  Compiles and runs arbitrary patterns over arbitrary subjects: every
 *	  input must end with a result code, without a crash or a leak, within
 *	  the run's time limit.
 *
 * Input: one byte of compile flags, one of execution flags, then the
 * pattern and the subject separated by the first zero byte.  Bytes of 0xF0
 * and above shift the next byte into the range above U+0100, so that the
 * wide paths (case folding, classes, colours) are reached too.
 */
#include "regex/regex.h"

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <vector>

namespace
{

std::vector<vq_regex_char>
decode(const uint8_t *p, size_t n)
{
	std::vector<vq_regex_char> out;
	for (size_t i = 0; i < n; i++)
	{
		if (p[i] >= 0xF0 && i + 1 < n)
		{
			out.push_back(((vq_regex_char) (p[i] & 0x0F) << 12) + 0x100 + p[i + 1]);
			i++;
		}
		else
			out.push_back(p[i]);
	}
	return out;
}

}							/* namespace */

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	int			cflags = data[0] & 0x13FF;
	int			eflags = data[1] & 0x23;
	data += 2;
	size -= 2;
	size_t		split = 0;
	while (split < size && data[split] != 0)
		split++;
	std::vector<vq_regex_char> pattern = decode(data, split);
	std::vector<vq_regex_char> subject = split < size ? decode(data + split + 1, size - split - 1)
		: std::vector<vq_regex_char>();
	vq_regex_char none = 0;
	RegexHandle h{};
	int			rc = vq_regcomp(&h, pattern.empty() ? &none : pattern.data(), pattern.size(),
								cflags | ((cflags & REG_ADVANCED_FEATURES) ? REG_EXTENDED : 0),
								REGEX_C_COLLATION);
	if (rc != REG_OKAY)
		return 0;
	RegexMatch	m[10];
	RegexMatchDetails d;
	(void) vq_regexec(&h, subject.empty() ? &none : subject.data(), subject.size(), 0, &d, 10, m, eflags);
	if (subject.size() > 1)
		(void) vq_regexec(&h, subject.data(), subject.size(), subject.size() / 2, &d, 3, m, eflags);
	vq_regex_char *prefix;
	size_t		len;
	int			prc = vq_regprefix(&h, &prefix, &len);
	if (prc == REG_PREFIX_ONLY || prc == REG_PREFIX_EXACT)
		free(prefix);
	vq_regfree(&h);
	return 0;
}
