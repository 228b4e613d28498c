/*
 * bool.cpp
 *	  The boolean type.  For now only the parsing of boolean text, which the
 *	  configuration code uses for its boolean settings.
 */
#include "vortaq.h"

#include "port/vq_strings.h"
#include "utils/builtins.h"

bool
parse_bool(const char *value, bool *result)
{
	return parse_bool_with_len(value, strlen(value), result);
}

bool
parse_bool_with_len(const char *value, size_t len, bool *result)
{
	/* A word matches when the text is a prefix of it at least min_len long. */
	struct Word
	{
		const char *word;
		size_t		min_len;
		bool		meaning;
	};
	static constexpr Word words[] = {
		{"true", 1, true}, {"false", 1, false}, {"yes", 1, true}, {"no", 1, false},
		{"on", 2, true}, {"off", 2, false},
	};

	if (len == 1 && (value[0] == '1' || value[0] == '0'))
	{
		*result = (value[0] == '1');
		return true;
	}
	for (const Word &w : words)
	{
		if (len >= w.min_len && len <= strlen(w.word) &&
			vq_strncasecmp(value, w.word, len) == 0)
		{
			*result = w.meaning;
			return true;
		}
	}
	*result = false;
	return false;
}
