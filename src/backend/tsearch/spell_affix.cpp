/*
 * spell_affix.cpp
 *	  Reading an Ispell dictionary's affix file, in the classic format
 *	  (sections of rules under flag headers) or the newer one (PFX and SFX
 *	  lines and compound keywords), and compiling each rule's condition:
 *	  none for ".", a pattern of letters and bracket groups matched here,
 *	  or else a regular expression.
 */
#include "vortaq.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "mb/vq_wchar.h"
#include "port/vq_strings.h"
#include "regex/regex.h"
#include "tsearch/spell.h"
#include "tsearch/ts_locale.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/palloc.h"

namespace
{

/* The compiled affix conditions of every Ispell dictionary of the process (never destroyed). */
std::vector<RegexHandle *> &
affix_condition_regexes()
{
	static auto *regexes = new std::vector<RegexHandle *>();

	return *regexes;
}

constexpr int kInitialRuleCapacity = 16;
constexpr int kFieldMax = 511;
constexpr int kRegexErrorLen = 100;

bool
starts_with(const char *s, const char *prefix)
{
	return strncmp(s, prefix, strlen(prefix)) == 0;
}

/* Appends the character at p (whole, multibyte or not) to the text at *end. */
void
copy_char(char **end, const char *p)
{
	int			len = vq_mblen(p);

	memcpy(*end, p, static_cast<size_t>(len));
	*end += len;
	**end = '\0';
}

[[noreturn]] void
affix_syntax_error()
{
	ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("syntax error")));
	abort();
}

// A rule that strips passes through the states in this order; one that only appends goes from
// wait_strip straight to in_append.
enum class EntryState
{
	wait_mask,
	in_mask,
	wait_strip,
	in_strip,
	wait_append,
	in_append
};

/*
 * One rule of the classic format: mask > -strip,append or mask > append.
 * The outputs have room for the whole line.
 */
bool
parse_affentry(const char *line, char *mask, char *strip, char *append)
{
	// "[^aeiou]y > -y,ies" gives the mask "[^aeiou]y", the strip text "y" and the append text
	// "ies"; "e > r" gives only a mask and an append text. White space is dropped wherever it
	// stands, so a mask written with blanks between its letters comes out joined.
	EntryState	state = EntryState::wait_mask;
	char	   *m = mask;
	char	   *s = strip;
	char	   *a = append;

	*mask = *strip = *append = '\0';
	for (const char *p = line; *p != '\0'; p += vq_mblen(p))
	{
		bool		space = t_isspace(p);
		bool		letter = t_isalpha(p);

		switch (state)
		{
			case EntryState::wait_mask:
				if (*p == '#')
					return false;
				if (!space)
				{
					copy_char(&m, p);
					state = EntryState::in_mask;
				}
				break;
			case EntryState::in_mask:
				if (*p == '>')
					state = EntryState::wait_strip;
				else if (!space)
					copy_char(&m, p);
				break;
			case EntryState::wait_strip:
				if (*p == '-')
					state = EntryState::in_strip;
				else if (letter || *p == '\'')
				{
					copy_char(&a, p);
					state = EntryState::in_append;
				}
				else if (!space)
					affix_syntax_error();
				break;
			case EntryState::in_strip:
				if (*p == ',')
					state = EntryState::wait_append;
				else if (letter)
					copy_char(&s, p);
				else if (!space)
					affix_syntax_error();
				break;
			case EntryState::wait_append:
				// A dash in place of the append text means that nothing is appended: "-e,-" only
				// strips.
				if (*p == '-')
					goto done;
				if (letter)
				{
					copy_char(&a, p);
					state = EntryState::in_append;
				}
				else if (!space)
					affix_syntax_error();
				break;
			case EntryState::in_append:
				if (*p == '#')
					goto done;
				if (letter)
					copy_char(&a, p);
				else if (!space)
					affix_syntax_error();
				break;
		}
	}
done:
	// A line without a mask, or with neither text, is no rule, and the caller passes over it.
	return *mask != '\0' && (*strip != '\0' || *append != '\0');
}

/* Up to five white-space-separated fields of a new-format line; returns how many. */
int
parse_ooaffentry(const char *line, char fields[5][kFieldMax + 1])
{
	// The count tells the caller what the line is: "SFX D Y 4" gives 4, a header, and "SFX D y ied
	// [^aeiou]y" gives 5, a rule.
	int			count = 0;
	const char *p = line;

	while (count < 5)
	{
		while (*p != '\0' && t_isspace(p))
			p += vq_mblen(p);
		if (*p == '\0' || *p == '#')
			break;

		char	   *out = fields[count];
		int			used = 0;

		while (*p != '\0' && !t_isspace(p))
		{
			int			len = vq_mblen(p);

			// Characters that no longer fit are dropped, but p still moves on, so the rest of a
			// long field is not taken for the next one.
			if (used + len <= kFieldMax)
			{
				memcpy(out + used, p, static_cast<size_t>(len));
				used += len;
			}
			p += len;
		}
		out[used] = '\0';
		count++;
	}
	return count;
}

// Sets the compound value of the flag character that follows a keyword. The value is stored, not
// ORed in, so a flag named by two keywords keeps the one read last. A missing or multibyte flag is
// an error, as the table has one slot for each byte value.
void
addFlagValue(IspellDictionary *dict, const char *text, uint8 value)
{
	while (*text != '\0' && t_isspace(text))
		text += vq_mblen(text);
	if (*text == '\0')
		affix_syntax_error();
	if (vq_mblen(text) != 1)
		ereport(ERROR,
				(errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("multibyte flag character is not allowed")));
	dict->flag_compound[static_cast<unsigned char>(*text)] = value;
	dict->has_compounds = true;
}

/* A lower-cased copy, made in the build context. */
char *
build_lower(IspellDictionary *dict, const char *s)
{
	MemoryContext old = SwitchToMemoryContext(dict->build_context);
	char	   *out = lowerstr(s);

	SwitchToMemoryContext(old);
	return out;
}

// Failure raises an error instead of returning false, so callers need not test the result.
bool
open_affix_file(ConfigLineReader *reader, const char *path)
{
	if (!tsearch_readline_begin(reader, path))
		ereport(ERROR,
				(errcode(ERRCODE_CONFIG_FILE_ERROR), errmsg("could not open affix file \"%s\": %m", path)));
	return true;
}

// A line that starts with white space is skipped too, which covers blank lines but also indented
// commands.
bool
skipped_new_format_line(const char *line)
{
	return *line == '\0' || *line == '#' || t_isspace(line);
}

// Reads the file twice. The first pass fills flag_compound from the keywords, the second adds the
// rules; a rule may name flags whose keyword stands further down, so one pass would miss their
// bits. The lower-cased copies are not freed one by one but go with the build context.
void
NIImportOOAffixes(IspellDictionary *dict, const char *path)
{
	static const struct
	{
		const char *keyword;
		uint8		value;
	}			compound_keywords[] = {
		{"COMPOUNDFLAG", VQ_COMPOUND_FLAG},
		{"COMPOUNDBEGIN", VQ_COMPOUND_BEGIN},
		{"COMPOUNDLAST", VQ_COMPOUND_LAST},
		{"COMPOUNDEND", VQ_COMPOUND_LAST},
		{"COMPOUNDMIDDLE", VQ_COMPOUND_MIDDLE},
		{"ONLYINCOMPOUND", VQ_COMPOUND_ONLY},
		{"COMPOUNDPERMITFLAG", VQ_COMPOUND_PERMIT},
		{"COMPOUNDFORBIDFLAG", VQ_COMPOUND_FORBID},
	};
	ConfigLineReader reader;
	char	   *line;

	memset(dict->flag_compound, 0, sizeof(dict->flag_compound));
	dict->has_compounds = false;

	open_affix_file(&reader, path);
	while ((line = tsearch_readline(&reader)) != nullptr)
	{
		if (!skipped_new_format_line(line))
		{
			bool		matched = false;

			for (const auto &k : compound_keywords)
			{
				if (starts_with(line, k.keyword))
				{
					addFlagValue(dict, line + strlen(k.keyword), k.value);
					matched = true;
					break;
				}
			}
			if (!matched && starts_with(line, "FLAG"))
			{
				const char *p = line + 4;

				while (*p != '\0' && t_isspace(p))
					p += vq_mblen(p);
				if (!starts_with(p, "default"))
					ereport(ERROR,
							(errcode(ERRCODE_CONFIG_FILE_ERROR),
							 errmsg("Ispell dictionary supports only default flag value")));
			}
		}
		pfree(line);
	}
	tsearch_readline_end(&reader);

	int			current_flag = 0;
	int			current_compound = 0;
	bool		current_suffix = false;
	char		(*fields)[kFieldMax + 1] = static_cast<char (*)[kFieldMax + 1]>(
		MemoryContextAlloc(dict->build_context, sizeof(char[5][kFieldMax + 1])));

	open_affix_file(&reader, path);
	while ((line = tsearch_readline(&reader)) != nullptr)
	{
		int			n = skipped_new_format_line(line) ? 0 : parse_ooaffentry(line, fields);

		pfree(line);
		if (n < 4)
			continue;

		char	   *type = build_lower(dict, fields[0]);
		bool		is_sfx = starts_with(type, "sfx");

		if (!is_sfx && !starts_with(type, "pfx"))
			continue;
		// A header sets the flag, kind and cross-product bit for the rules after it. If its flag
		// is longer than one byte, the earlier header stays in force, and the rules of the long
		// flag are passed over below.
		if (n == 4)
		{
			if (strlen(fields[1]) == 1)
			{
				current_flag = static_cast<unsigned char>(fields[1][0]);
				current_suffix = is_sfx;
				current_compound = (fields[2][0] == 'y' || fields[2][0] == 'Y') ? VQ_CROSS_PRODUCT : 0;
			}
			continue;
		}
		// A rule counts only under its own header: its flag must be one byte and equal to that of
		// the last header accepted.
		if (strlen(fields[1]) != 1 || current_flag == 0 || static_cast<unsigned char>(fields[1][0]) != current_flag)
			continue;

		int			rule_compound = current_compound;
		char	   *slash = strchr(fields[3], '/');

		if (slash != nullptr)
		{
			*slash = '\0';
			// The flags after the slash add their compound bits to the rule: "s/XY" appends "s"
			// and takes the bits of X and Y. They are read before the lower-casing, which would
			// change which flags they name.
			for (const unsigned char *f = reinterpret_cast<const unsigned char *>(slash + 1); *f != '\0'; f++)
				rule_compound |= dict->flag_compound[*f];
		}

		char	   *strip = build_lower(dict, fields[2]);
		char	   *append = build_lower(dict, fields[3]);
		char	   *condition = build_lower(dict, fields[4]);

		// A leading 0 stands for an empty text, so "SFX D 0 ed ." strips nothing.
		if (strip[0] == '0')
			strip[0] = '\0';
		if (append[0] == '0')
			append[0] = '\0';
		NIAddAffix(dict, current_flag, rule_compound, condition, strip, append, current_suffix);
	}
	tsearch_readline_end(&reader);
}
}							/* namespace */

// Appends one rule, with its condition compiled in one of three ways. The rule array and the nodes
// of a simple pattern come from the current memory context, which therefore has to outlive the
// build. The strip and append texts are copied, so the caller may free its own.
void
NIAddAffix(IspellDictionary *dict, int flag, int compound_flags, const char *mask, const char *strip,
		   const char *append, bool is_suffix)
{
	if (dict->rule_count >= dict->rules_capacity)
	{
		int			capacity = dict->rules_capacity > 0 ? dict->rules_capacity * 2 : kInitialRuleCapacity;

		dict->rules = dict->rules == nullptr
			? static_cast<AffixRule *>(palloc(sizeof(AffixRule) * static_cast<size_t>(capacity)))
			: static_cast<AffixRule *>(repalloc(dict->rules, sizeof(AffixRule) * static_cast<size_t>(capacity)));
		dict->rules_capacity = capacity;
	}

	AffixRule  *rule = &dict->rules[dict->rule_count];

	memset(rule, 0, sizeof(AffixRule));
	if (strcmp(mask, ".") == 0)
		rule->no_condition = true;
	else if (RS_isRegis(mask))
	{
		rule->simple_condition = true;
		RS_compile(&rule->condition.simple, is_suffix, mask);
	}
	else
	{
		size_t		mlen = strlen(mask);
		MemoryContext old = SwitchToMemoryContext(dict->build_context);
		char	   *source = static_cast<char *>(palloc(mlen + 2));

		// The anchor ties the condition to the end of the word that the rule changes: "a.b"
		// becomes "a.b$" for a suffix and "^a.b" for a prefix. The two extra bytes hold the anchor
		// and the terminator.
		if (is_suffix)
		{
			memcpy(source, mask, mlen);
			source[mlen] = '$';
			source[mlen + 1] = '\0';
		}
		else
		{
			source[0] = '^';
			memcpy(source + 1, mask, mlen + 1);
		}

		vq_wchar   *wide = static_cast<vq_wchar *>(palloc(sizeof(vq_wchar) * (mlen + 2)));
		int			wlen = vq_mb2wchar_with_len(source, wide, static_cast<int>(mlen + 1));

		SwitchToMemoryContext(old);

		/*
		 * The compiled condition lives outside the memory contexts (no
		 * context says when it is dropped), so it is kept in a list of the
		 * process and stays reachable until the process ends.
		 */
		RegexHandle *regex = static_cast<RegexHandle *>(calloc(1, sizeof(RegexHandle)));

		if (regex == nullptr)
			ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));

		int			rc = vq_regcomp(regex, wide, static_cast<size_t>(wlen), REG_ADVANCED | REG_NOSUB,
									REGEX_DEFAULT_COLLATION);

		if (rc != REG_OKAY)
		{
			char		message[kRegexErrorLen];

			// The message is made while the handle still exists. The handle is freed here because
			// it is not yet in the process's list, so nothing else would release it.
			vq_regerror(rc, regex, message, sizeof(message));
			free(regex);
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_REGULAR_EXPRESSION), errmsg("invalid regular expression: %s", message)));
		}
		affix_condition_regexes().push_back(regex);
		rule->condition.regex = regex;
		pfree(wide);
		pfree(source);
	}

	// Either bit implies the general compound bit, the one NISortAffixes tests when it picks
	// compound affixes.
	if ((compound_flags & (VQ_COMPOUND_ONLY | VQ_COMPOUND_PERMIT)) && !(compound_flags & VQ_COMPOUND_FLAG))
		compound_flags |= VQ_COMPOUND_FLAG;
	rule->compound_flags = static_cast<uint8>(compound_flags);
	rule->flag_char = static_cast<uint8>(flag);
	rule->suffix_bit = is_suffix;
	rule->strip_text = vq_spell_compact_strdup(dict, strip != nullptr ? strip : "");
	rule->append_text = vq_spell_compact_strdup(dict, append != nullptr ? append : "");
	rule->append_len = static_cast<uint16>(strlen(rule->append_text));
	// Counted last, so an error on the way leaves no half-filled rule in the count.
	dict->rule_count++;
}

// Reads the file as the classic format until a line shows that it is the new one, then closes it
// and lets NIImportOOAffixes start again from the top. Keywords are matched in a lower-cased copy,
// but flags are taken from the original line because their case matters.
void
NIImportAffixes(IspellDictionary *dict, const char *path)
{
	ConfigLineReader reader;
	char	   *line;
	int			flag = 0;
	int			flag_compound = 0;
	int			section = 0;	/* 0 none, 1 suffixes, 2 prefixes */
	bool		classic_seen = false;
	bool		new_format = false;

	open_affix_file(&reader, path);
	memset(dict->flag_compound, 0, sizeof(dict->flag_compound));
	dict->has_compounds = false;

	while (!new_format && (line = tsearch_readline(&reader)) != nullptr)
	{
		char	   *lower = build_lower(dict, line);

		if (*lower == '#' || *lower == '\n')
		{
			pfree(lower);
			pfree(line);
			continue;
		}
		if (starts_with(lower, "compoundwords"))
		{
			// "compoundwords" has no l, so the first one found lies in the word after it. In
			// "compoundwords controlled z" the scan starts inside "controlled", skips to its end
			// and the blanks, and finds z.
			char	   *l = strpbrk(line, "lL");

			if (l != nullptr)
			{
				char	   *p = l;

				while (*p != '\0' && !t_isspace(p))
					p += vq_mblen(p);
				while (*p != '\0' && t_isspace(p))
					p += vq_mblen(p);
				if (*p != '\0' && vq_mblen(p) == 1)
				{
					dict->flag_compound[static_cast<unsigned char>(*p)] = VQ_COMPOUND_FLAG;
					dict->has_compounds = true;
				}
				classic_seen = true;
				pfree(lower);
				pfree(line);
				continue;
			}
		}
		if (starts_with(lower, "suffixes") || starts_with(lower, "prefixes"))
		{
			section = lower[0] == 's' ? 1 : 2;
			classic_seen = true;
		}
		else if (starts_with(lower, "flag"))
		{
			const char *p = line + 4;
			int			compound = 0;

			while (*p != '\0' && t_isspace(p))
				p += vq_mblen(p);
			if (*p == '*')
			{
				compound = VQ_CROSS_PRODUCT;
				p++;
			}
			else if (*p == '~')
			{
				compound = VQ_COMPOUND_ONLY;
				p++;
			}
			if (*p == '\\')
				p++;
			// A classic flag is a single byte followed by an end mark, as in "flag *A:", which
			// gives A with the cross-product bit. In "FLAG default" the d is followed by e, so the
			// line is taken for the new format.
			if (*p != '\0' && vq_mblen(p) == 1 &&
				(p[1] == '\0' || p[1] == '\n' || p[1] == '#' || p[1] == ':' || t_isspace(p + 1)))
			{
				flag = static_cast<unsigned char>(*p);
				flag_compound = compound;
				classic_seen = true;
			}
			else
				new_format = true;
		}
		else if (starts_with(line, "COMPOUNDFLAG") || starts_with(line, "COMPOUNDMIN") ||
				 starts_with(line, "PFX") || starts_with(line, "SFX"))
			new_format = true;
		else if (section != 0)
		{
			// Rule lines ahead of the first section header are ignored. Each buffer is as long as
			// the line, since none of the three parts can exceed it.
			size_t		len = strlen(lower) + 1;
			char	   *mask = static_cast<char *>(palloc(len));
			char	   *strip = static_cast<char *>(palloc(len));
			char	   *append = static_cast<char *>(palloc(len));

			if (parse_affentry(lower, mask, strip, append))
				NIAddAffix(dict, flag, flag_compound, mask, strip, append, section == 1);
			pfree(mask);
			pfree(strip);
			pfree(append);
		}
		pfree(lower);
		pfree(line);
	}

	if (new_format)
	{
		if (classic_seen)
		{
			/* the error names the last line read; its text has been freed */
			reader.line_text = nullptr;
			ereport(ERROR,
					(errcode(ERRCODE_CONFIG_FILE_ERROR),
					 errmsg("affix file contains both old-style and new-style commands")));
		}
		// No rule has been added at this point: rules need a section, and a section header sets
		// classic_seen, which ends in the error above. The second reading thus starts with nothing
		// to undo.
		tsearch_readline_end(&reader);
		NIImportOOAffixes(dict, path);
		return;
	}
	tsearch_readline_end(&reader);
}

// Tells whether RS_compile can take the mask: letters and bracket groups of letters, with a "^"
// allowed only right after the bracket. "[^ei]y" passes; "[a-z]" fails on the dash, "[]" on its
// empty group and "[ab" because it never closes. NIAddAffix turns what fails here into a regular
// expression.
bool
RS_isRegis(const char *mask)
{
	bool		in_group = false;
	bool		group_start = false;

	for (const char *p = mask; *p != '\0'; p += vq_mblen(p))
	{
		if (!in_group)
		{
			if (*p == '[')
			{
				in_group = true;
				group_start = true;
			}
			else if (!t_isalpha(p))
				return false;
		}
		else if (group_start && *p == '^')
			group_start = false;
		else if (*p == ']' && !group_start)
			in_group = false;
		else if (t_isalpha(p))
			group_start = false;
		else
			return false;
	}
	return !in_group;
}

// Makes a list with one node for each character to be matched: "[^aeiou]y" becomes a none-of node
// with "aeiou" and a one-of node with "y", so element_count is 2. The test at the top matters to
// the group loop, which looks for the closing bracket and not for the end of the text.
void
RS_compile(SimplePattern *pattern, bool is_suffix, const char *mask)
{
	if (!RS_isRegis(mask))
		elog(ERROR, "invalid regis pattern: \"%s\"", mask);

	size_t		size = strlen(mask) + 1;
	SimplePatternNode *last = nullptr;

	memset(pattern, 0, sizeof(SimplePattern));
	pattern->is_suffix = is_suffix;
	for (const char *p = mask; *p != '\0';)
	{
		auto	   *node = static_cast<SimplePatternNode *>(palloc0(sizeof(SimplePatternNode)));

		// No group can be longer than the whole mask, so a buffer of that size always suffices.
		node->chars = static_cast<char *>(palloc0(size));
		node->kind = VQ_PATTERN_ONE_OF;
		if (*p == '[')
		{
			p++;
			if (*p == '^')
			{
				node->kind = VQ_PATTERN_NONE_OF;
				p++;
			}
			while (*p != ']')
			{
				int			len = vq_mblen(p);

				memcpy(node->chars + node->chars_len, p, static_cast<size_t>(len));
				node->chars_len = static_cast<uint16>(node->chars_len + len);
				p += len;
			}
			p++;
		}
		else
		{
			int			len = vq_mblen(p);

			memcpy(node->chars, p, static_cast<size_t>(len));
			node->chars_len = static_cast<uint16>(len);
			p += len;
		}
		if (last == nullptr)
			pattern->first_node = node;
		else
			last->following = node;
		last = node;
		pattern->element_count++;
	}
}

// Matches one character of the word against each node. A suffix pattern is lined up with the
// word's end: for "[^aeiou]y" and "happy", 5 - 2 = 3 characters are skipped, then p and y both
// pass. "play" fails because a is in the excluded group. Lengths count characters, not bytes, and
// a word shorter than the pattern never matches.
bool
RS_execute(const SimplePattern *pattern, const char *word)
{
	int			count = vq_mbstrlen(word);
	const char *c = word;

	if (count < pattern->element_count)
		return false;
	if (pattern->is_suffix)
		for (int skip = count - pattern->element_count; skip > 0; skip--)
			c += vq_mblen(c);

	for (const SimplePatternNode *node = pattern->first_node; node != nullptr; node = node->following)
	{
		int			len = vq_mblen(c);
		bool		found = false;

		for (int i = 0; i < node->chars_len; i += vq_mblen(node->chars + i))
		{
			if (vq_mblen(node->chars + i) == len && memcmp(node->chars + i, c, static_cast<size_t>(len)) == 0)
			{
				found = true;
				break;
			}
		}
		// A one-of node fails if the character was not found, a none-of node if it was.
		if (found != (node->kind == VQ_PATTERN_ONE_OF))
			return false;
		c += len;
	}
	return true;
}

void
RS_free(SimplePattern *pattern)
{
	SimplePatternNode *node = pattern->first_node;

	while (node != nullptr)
	{
		// Read before the node is freed, as the link is gone afterwards.
		SimplePatternNode *next = node->following;

		pfree(node->chars);
		pfree(node);
		node = next;
	}
	// Leaves an empty list, so a second call finds nothing to free; the pattern struct itself
	// stays with the caller.
	pattern->first_node = nullptr;
	pattern->element_count = 0;
}
