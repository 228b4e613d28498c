/*
 * guc_file.cpp
 *	  The configuration file: its scanner, the reader that turns a file (with
 *	  its includes) into a list of name/value items, and ProcessConfigFile,
 *	  which applies the list at start and on every reload.
 *
 * The scanner is written by hand.  It follows the token rules of the file
 * format exactly: at each position every token pattern is tried, the
 * longest match wins, and on equal length the pattern listed first (name,
 * qualified name, quoted string, unquoted string, integer, real) wins.
 * The whole file is read into memory first, so a read failure is the only
 * failure of the scanner itself.
 */
#include "vortaq.h"

#include <sys/stat.h>

#include <utility>

#include "lib/stringinfo.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "port/path.h"
#include "port/vq_qsort.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "storage/fd.h"
#include "utils/guc_tables.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"

// Time of the last ProcessConfigFile pass that reached its apply phase, even if single items were
// then refused. A pass that stops at a read, syntax or name error leaves the old time in place.
int64		config_load_time = 0;

namespace
{
/* Token kinds. */
enum ConfigToken : int
{
	CONF_EOF = 0,
	CONF_ID = 1,
	CONF_STRING = 2,
	CONF_INTEGER = 3,
	CONF_REAL = 4,
	CONF_EQUALS = 5,
	CONF_UNQUOTED_STRING = 6,
	CONF_QUALIFIED_ID = 7,
	// The end of a line is a token because ParseConfigFp needs it to close a setting and to find
	// its place again after a syntax error.
	CONF_EOL = 99,
	// A character that starts no pattern. ParseConfigFp accepts it nowhere, so it ends in a syntax
	// error.
	CONF_ERROR = 100,
};

/* Deepest include nesting; a file that includes itself stops here. */
constexpr int CONF_FILE_MAX_DEPTH = 10;

/* Syntax errors after which a file is abandoned. */
constexpr int MAX_SYNTAX_ERRORS = 100;

bool
is_letter(unsigned char ch)
{
	// Bytes from 0x80 up count as letters, so names and unquoted values may hold multibyte
	// characters without the scanner knowing the encoding.
	return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || ch >= 0x80;
}

bool
is_digit(unsigned char ch)
{
	return ch >= '0' && ch <= '9';
}

bool
is_hex_digit(unsigned char ch)
{
	return is_digit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// For the unit letters after a number. Unlike is_letter it leaves out '_' and the high bytes, so
// 10_ is not one token.
bool
is_ascii_letter(unsigned char ch)
{
	return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

/* One file's text and the scanner's position in it. */
class ConfigScanner
{
public:
	// The scanner keeps the pointer and neither copies nor frees the text, so the caller must keep
	// the buffer until the last call of next().
	ConfigScanner(const char *text, size_t len) : buf_(text), len_(len) {}
	~ConfigScanner()
	{
		// The buffer is made by the first call of next(); a scanner that was never used has
		// nothing to free.
		if (token_.data != nullptr)
			pfree(token_.data);
	}
	// A copy would share token_.data with the original, and both destructors would free it.
	ConfigScanner(const ConfigScanner &) = delete;
	ConfigScanner &operator=(const ConfigScanner &) = delete;

	/* The next token; its text is token() until the next call. */
	ConfigToken next();

	// Null before the first next() and empty at the end of the file; otherwise the raw text, with
	// the quotes still around a quoted string.
	const char *token() const { return token_.data; }
	// Line of the next unread character, counted from 1. It goes up when a newline is consumed, so
	// after CONF_EOL the line just finished is lineno - 1.
	unsigned	lineno = 1;

private:
	// Reads past the end as 0, so a pattern can look ahead freely. A zero byte inside the file
	// looks the same, and has() tells the two apart.
	unsigned char at(size_t i) const { return i < len_ ? static_cast<unsigned char>(buf_[i]) : 0; }
	bool		has(size_t i) const { return i < len_; }

	size_t		match_name(size_t p) const;
	size_t		match_qualified(size_t p) const;
	size_t		match_quoted(size_t p) const;
	size_t		match_unquoted(size_t p) const;
	size_t		match_integer(size_t p) const;
	size_t		match_real(size_t p) const;
	size_t		match_sign(size_t p) const { return (at(p) == '+' || at(p) == '-') && has(p) ? 1 : 0; }

	const char *buf_;
	size_t		len_;
	size_t		pos_ = 0;
	StringInfoData token_{};
};

/* Lengths of the patterns at position p; 0 when the pattern does not match. */
size_t
ConfigScanner::match_name(size_t p) const
{
	if (!has(p) || !is_letter(at(p)))
		return 0;
	size_t		q = p + 1;

	while (has(q) && (is_letter(at(q)) || is_digit(at(q))))
		q++;
	return q - p;
}

size_t
ConfigScanner::match_qualified(size_t p) const
{
	// Two match_name calls with one dot between them. For "a.b" both lengths are 1 and the result
	// is 3; for "a." or "a.1" the second name is missing and the result is 0.
	const size_t first = match_name(p);

	if (first == 0 || at(p + first) != '.' || !has(p + first))
		return 0;
	const size_t second = match_name(p + first + 1);

	return second == 0 ? 0 : first + 1 + second;
}

size_t
ConfigScanner::match_quoted(size_t p) const
{
	if (!has(p) || at(p) != '\'')
		return 0;

	/* Longest match: remember where the last possible closing quote was. */
	size_t		q = p + 1;
	size_t		last_end = 0;

	while (has(q))
	{
		const unsigned char ch = at(q);

		if (ch == '\'')
		{
			// This quote may be the end or the first half of a doubled one, so the end is noted
			// before going on. With 'ab''c and no further quote on the line, the scan stops at the
			// newline and falls back to 'ab', length 4.
			last_end = q + 1;
			if (has(q + 1) && at(q + 1) == '\'')
			{
				q += 2;
				continue;
			}
			break;
		}
		// A string never runs over a line end. If no closing quote was noted by then the result is
		// 0, and next() returns the opening quote alone as CONF_ERROR.
		if (ch == '\n')
			break;
		if (ch == '\\')
		{
			// A backslash takes the next character with it, so \' does not close the string. That
			// character must be on the same line.
			if (!has(q + 1) || at(q + 1) == '\n')
				break;
			q += 2;
			continue;
		}
		q++;
	}
	return last_end == 0 ? 0 : last_end - p;
}

// Like a name, but '-', '.', ':' and '/' may follow the first letter. So a/b-c is one token, while
// /tmp does not start with a letter and has to be quoted.
size_t
ConfigScanner::match_unquoted(size_t p) const
{
	if (!has(p) || !is_letter(at(p)))
		return 0;
	size_t		q = p + 1;

	while (has(q))
	{
		const unsigned char ch = at(q);

		if (!(is_letter(ch) || is_digit(ch) || ch == '-' || ch == '.' || ch == '_' ||
			  ch == ':' || ch == '/'))
			break;
		q++;
	}
	return q - p;
}

size_t
ConfigScanner::match_integer(size_t p) const
{
	size_t		q = p + match_sign(p);
	size_t		best = 0;

	/* Decimal digits, or "0x" and hexadecimal digits; then unit letters. */
	if (has(q) && is_digit(at(q)))
	{
		// The unit letters belong to the token and are not checked here: 64MB gives 4 and -1 gives
		// 2.
		size_t		d = q;

		while (has(d) && is_digit(at(d)))
			d++;
		while (has(d) && is_ascii_letter(at(d)))
			d++;
		best = d - p;
	}
	// For 0x10kB the reading above stops after 0x with length 2, since its letters end at the
	// digit 1. This one takes the hexadecimal digits 10 and the letters kB, length 6. The x must
	// be lower case.
	if (at(q) == '0' && at(q + 1) == 'x' && has(q + 2) && is_hex_digit(at(q + 2)))
	{
		size_t		d = q + 2;

		while (has(d) && is_hex_digit(at(d)))
			d++;
		while (has(d) && is_ascii_letter(at(d)))
			d++;
		if (d - p > best)
			best = d - p;
	}
	return best;
}

size_t
ConfigScanner::match_real(size_t p) const
{
	size_t		q = p + match_sign(p);

	while (has(q) && is_digit(at(q)))
		q++;
	// The point is what makes a real. Digits may be missing before or after it, as in .5 or 5.,
	// but 1e5 does not match here.
	if (!has(q) || at(q) != '.')
		return 0;
	q++;
	while (has(q) && is_digit(at(q)))
		q++;
	if (has(q) && (at(q) == 'e' || at(q) == 'E'))
	{
		// The exponent counts only with at least one digit. In 1.5e+ the position q stays after
		// 1.5 and the result is 3.
		size_t		e = q + 1;

		if (has(e) && (at(e) == '+' || at(e) == '-'))
			e++;
		if (has(e) && is_digit(at(e)))
		{
			while (has(e) && is_digit(at(e)))
				e++;
			q = e;
		}
	}
	return q - p;
}

ConfigToken
ConfigScanner::next()
{
	if (token_.data == nullptr)
		initStringInfo(&token_);
	resetStringInfo(&token_);

	for (;;)
	{
		// At the end pos_ no longer moves, so further calls return CONF_EOF again.
		if (!has(pos_))
			return CONF_EOF;
		const unsigned char ch = at(pos_);

		if (ch == '\n')
		{
			pos_++;
			lineno++;
			appendStringInfoChar(&token_, '\n');
			return CONF_EOL;
		}
		// A carriage return counts as a blank, so files with CRLF line ends read the same.
		if (ch == ' ' || ch == '\t' || ch == '\r')
		{
			pos_++;
			continue;
		}
		if (ch == '#')
		{
			// Stops before the newline, so a comment after a setting still yields the CONF_EOL
			// that ends it.
			while (has(pos_) && at(pos_) != '\n')
				pos_++;
			continue;
		}
		break;
	}

	/* The patterns in priority order; the first of the longest wins. */
	const std::pair<ConfigToken, size_t> candidates[] = {
		{CONF_ID, match_name(pos_)},
		{CONF_QUALIFIED_ID, match_qualified(pos_)},
		{CONF_STRING, match_quoted(pos_)},
		{CONF_UNQUOTED_STRING, match_unquoted(pos_)},
		{CONF_INTEGER, match_integer(pos_)},
		{CONF_REAL, match_real(pos_)},
		{CONF_EQUALS, static_cast<size_t>(at(pos_) == '=' ? 1 : 0)},
	};
	// The result when no pattern matches: one character is taken as CONF_ERROR, so the scanner
	// still moves forward and the caller's loop comes to an end.
	ConfigToken kind = CONF_ERROR;
	size_t		len = 1;
	size_t		best = 0;

	for (const auto &[k, l] : candidates)
	{
		// The comparison is strict, so an equal length keeps the earlier kind: the word on matches
		// as name and as unquoted string with length 2 and is CONF_ID. For a.b the name gives 1,
		// the qualified name and the unquoted string 3, and CONF_QUALIFIED_ID wins.
		if (l > best)
		{
			best = l;
			kind = k;
			len = l;
		}
	}
	appendBinaryStringInfo(&token_, buf_ + pos_, static_cast<int>(len));
	pos_ += len;
	return kind;
}

/* Reads a whole stream; false on a read error. */
bool
read_whole_stream(FILE *fp, StringInfo out)
{
	char		chunk[8192];
	size_t		n;

	while ((n = fread(chunk, 1, sizeof chunk, fp)) > 0)
		appendBinaryStringInfo(out, chunk, static_cast<int>(n));
	// fread returns 0 both at the end and on a failure; ferror tells which it was.
	return !ferror(fp);
}

// Adds at the tail, so the list keeps the order of the file, in which ProcessConfigFile applies
// it. The texts are copied, and the caller still frees its own. *tail_p is read only when the list
// already has a head.
void
append_item(const char *name, const char *value, const char *filename, int lineno,
			ConfigVariable **head_p, ConfigVariable **tail_p)
{
	auto	   *item = static_cast<ConfigVariable *>(palloc(sizeof(ConfigVariable)));

	item->name = pstrdup(name);
	item->value = pstrdup(value);
	item->filename = pstrdup(filename);
	item->sourceline = lineno;
	item->next = nullptr;
	if (*head_p == nullptr)
		*head_p = item;
	else
		(*tail_p)->next = item;
	*tail_p = item;
}
}

// Returns a palloc'd path that the caller frees. A relative location is taken from the directory
// of the including file, else from data_directory, else left relative: extra.conf named in
// /etc/db/main.conf becomes /etc/db/extra.conf. An absolute location is copied as it is, without
// canonicalize_path.
char *
AbsoluteConfigLocation(const char *location, const char *including_file)
{
	char		abs_path[MAXVQPATH];

	if (is_absolute_path(location))
		return pstrdup(location);

	if (including_file != nullptr)
	{
		strlcpy(abs_path, including_file, sizeof abs_path);
		get_parent_directory(abs_path);
		join_path_components(abs_path, abs_path, location);
	}
	else if (data_directory != nullptr)
		join_path_components(abs_path, data_directory, location);
	else
		strlcpy(abs_path, location, sizeof abs_path);
	canonicalize_path(abs_path);
	return pstrdup(abs_path);
}

// Appends the settings of an open stream to the list; closing the stream is left to the caller.
// After a syntax error it goes on with the next line, so that one pass can report several. It
// returns false if anything failed, here or in an included file, but the items found stay in the
// list, so the caller must check the result before using them.
bool
ParseConfigFp(FILE *fp, const char *config_file, int depth, int report_level,
			  ConfigVariable **head_p, ConfigVariable **tail_p)
{
	StringInfoData text;

	initStringInfo(&text);
	if (!read_whole_stream(fp, &text))
	{
		ereport(report_level,
				(errcode(ERRCODE_CONFIG_FILE_ERROR),
				 errmsg("%s at file \"%s\" line %u", "could not read input", config_file, 1u)));
		pfree(text.data);
		return false;
	}

	ConfigScanner scanner(text.data, text.content_length);
	bool		OK = true;
	int			errorcount = 0;
	ConfigToken token;

	while ((token = scanner.next()) != CONF_EOF)
	{
		if (token == CONF_EOL)
			continue;

		char	   *opt_name = nullptr;
		char	   *opt_value = nullptr;

		/* A name, an optional '=', one value, then the end of the line. */
		if (token == CONF_ID || token == CONF_QUALIFIED_ID)
		{
			// Copied because the next call of next() overwrites the token text.
			opt_name = pstrdup(scanner.token());
			token = scanner.next();
			if (token == CONF_EQUALS)
				token = scanner.next();
			// CONF_QUALIFIED_ID is not in this list, so a value such as a.b is a syntax error
			// unless it is quoted.
			if (token == CONF_ID || token == CONF_STRING || token == CONF_INTEGER ||
				token == CONF_REAL || token == CONF_UNQUOTED_STRING)
			{
				opt_value = token == CONF_STRING ? unescape_config_string(scanner.token())
					: pstrdup(scanner.token());
				token = scanner.next();
				// Anything else on the line, such as a second word, falls through to the syntax
				// error below, where opt_name and opt_value are freed.
				if (token == CONF_EOL || token == CONF_EOF)
				{
					const bool	at_eof = (token == CONF_EOF);

					if (at_eof)
						scanner.lineno++;	/* the end of the file ends the line too */

					/* Directives read their file or directory in place. */
					const bool	is_dir = vq_strcasecmp(opt_name, "include_dir") == 0;
					const bool	is_optional = vq_strcasecmp(opt_name, "include_if_exists") == 0;
					const bool	is_file = vq_strcasecmp(opt_name, "include") == 0;

					// The parse calls stand before "&& OK" so that they run, and report their own
					// errors, even after an earlier failure. They get the same list, so the
					// included items land between the settings around the directive.
					if (is_dir)
						OK = ParseConfigDirectory(opt_value, config_file, depth + 1, report_level,
												  head_p, tail_p) && OK;
					else if (is_optional || is_file)
						OK = ParseConfigFile(opt_value, config_file, is_file, depth + 1, report_level,
											 head_p, tail_p) && OK;
					else
						append_item(opt_name, opt_value, config_file,
									static_cast<int>(scanner.lineno - 1), head_p, tail_p);
					pfree(opt_name);
					pfree(opt_value);
					if (at_eof)
						break;
					continue;
				}
			}
		}

		/* Syntax error. */
		if (opt_name)
			pfree(opt_name);
		if (opt_value)
			pfree(opt_value);
		// The newline is already counted when CONF_EOL comes back, hence lineno - 1 in the
		// message; at the end of the file no newline was counted.
		if (token == CONF_EOL || token == CONF_EOF)
			ereport(report_level,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("syntax error in file \"%s\" line %u, near end of line",
							config_file,
							token == CONF_EOL ? scanner.lineno - 1 : scanner.lineno)));
		else
			ereport(report_level,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("syntax error in file \"%s\" line %u, near token \"%s\"",
							config_file, scanner.lineno, scanner.token())));
		OK = false;
		errorcount++;

		// ProcessConfigFile passes DEBUG2 in processes under the supervisor, and there the first
		// error ends the file. At LOG up to 100 are reported.
		if (errorcount >= MAX_SYNTAX_ERRORS || report_level <= DEBUG1)
		{
			ereport(report_level,
					(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
					 errmsg("too many syntax errors found, abandoning file \"%s\"",
							config_file)));
			break;
		}

		/* Resynchronise at the next line. */
		while (token != CONF_EOL && token != CONF_EOF)
			token = scanner.next();
		if (token == CONF_EOF)
			break;
	}

	pfree(text.data);
	return OK;
}

// Opens one file and hands it to ParseConfigFp. With strict, a file that cannot be opened is an
// error; without it, it is logged and counts as success with no items added. The top call passes
// depth 0 and depth 11 is refused, so a file that includes itself once is read eleven times before
// the error.
bool
ParseConfigFile(const char *config_file, const char *including_file, bool strict, int depth,
				int report_level, ConfigVariable **head_p, ConfigVariable **tail_p)
{
	if (depth > CONF_FILE_MAX_DEPTH)
	{
		ereport(report_level,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("could not open configuration file \"%s\": maximum nesting depth exceeded",
						config_file)));
		return false;
	}

	char	   *abs_path = AbsoluteConfigLocation(config_file, including_file);
	FILE	   *fp = AllocateFile(abs_path, "r");

	if (fp == nullptr)
	{
		if (strict)
		{
			ereport(report_level,
					(errcode_for_file_access(),
					 errmsg("could not open configuration file \"%s\": %m", abs_path)));
			pfree(abs_path);
			return false;
		}
		ereport(LOG, (errmsg("skipping missing configuration file \"%s\"", abs_path)));
		pfree(abs_path);
		return true;
	}

	bool		OK = false;

	/* An ERROR on the way (no memory) must not leave the file open in a process without transactions. */
	VQ_TRY();
	{
		OK = ParseConfigFp(fp, abs_path, depth, report_level, head_p, tail_p);
	}
	VQ_CATCH();
	{
		// Closes the file and passes the same error on; the normal path closes it after
		// VQ_END_TRY.
		FreeFile(fp);
		vq_re_throw();
	}
	VQ_END_TRY();
	FreeFile(fp);
	pfree(abs_path);
	return OK;
}

// Collects the file names first, then sorts and parses them. The files get the depth of the
// directory itself, so an include_dir costs one level, not two. The first failing file ends the
// work with false, and items already appended stay in the list.
bool
ParseConfigDirectory(const char *includedir, const char *including_file, int depth, int report_level,
					 ConfigVariable **head_p, ConfigVariable **tail_p)
{
	char	   *directory = AbsoluteConfigLocation(includedir, including_file);
	DIR		   *d = AllocateDir(directory);

	if (d == nullptr)
	{
		ereport(report_level,
				(errcode_for_file_access(),
				 errmsg("could not open configuration directory \"%s\": %m", directory)));
		pfree(directory);
		return false;
	}

	int			size_filenames = 32;
	int			num_filenames = 0;
	char	  **filenames = static_cast<char **>(palloc(size_filenames * sizeof(char *)));
	bool		status = true;

	/*
	 * ReadDir raises ERROR when the directory cannot be read to its end, and
	 * a file may run out of memory: the directory is closed on the way out.
	 */
	VQ_TRY();
	{
		struct dirent *dirent;

		while ((dirent = ReadDir(d, directory)) != nullptr)
		{
			const char *de = dirent->d_name;
			// At least one character must stand before the suffix: a.conf has length 6 and passes,
			// .conf alone has 5.
			const size_t len = strlen(de);

			/* Only visible files ending in ".conf". */
			if (len < 6 || de[0] == '.' || strcmp(de + len - 5, ".conf") != 0)
				continue;

			char		filename[MAXVQPATH];
			struct stat st;

			join_path_components(filename, directory, de);
			canonicalize_path(filename);
			if (stat(filename, &st) != 0)
			{
				ereport(report_level,
						(errcode_for_file_access(),
						 errmsg("could not stat file \"%s\": %m", filename)));
				status = false;
				break;
			}
			// stat follows links, so a link to a directory is passed over too, whatever its name.
			if (S_ISDIR(st.st_mode))
				continue;
			if (num_filenames >= size_filenames)
			{
				size_filenames += 32;
				filenames = static_cast<char **>(repalloc(filenames, size_filenames * sizeof(char *)));
			}
			filenames[num_filenames++] = pstrdup(filename);
		}

		if (status && num_filenames > 0)
		{
			// A directory scan comes in no fixed order. Sorting makes the order of the items
			// repeatable: those of b.conf are applied after those of a.conf.
			vq_qsort(filenames, num_filenames, sizeof(char *), vq_qsort_strcmp);
			for (int i = 0; i < num_filenames; i++)
			{
				// The names already carry the directory, so no including file is passed. strict is
				// true, so a file that has vanished since the scan is an error.
				if (!ParseConfigFile(filenames[i], nullptr, true, depth, report_level, head_p, tail_p))
				{
					status = false;
					break;
				}
			}
		}
	}
	VQ_CATCH();
	{
		FreeDir(d);
		vq_re_throw();
	}
	VQ_END_TRY();

	FreeDir(d);
	for (int i = 0; i < num_filenames; i++)
		pfree(filenames[i]);
	pfree(filenames);
	pfree(directory);
	return status;
}

// Turns the raw token, outer quotes included, into a palloc'd value. An escape takes at least two
// bytes and gives one, and the opening quote is dropped, so len bytes are enough: 'a''b' has 6 and
// gives a'b with its end byte, 4.
char *
unescape_config_string(const char *token)
{
	const size_t len = strlen(token);
	char	   *newbuf = static_cast<char *>(palloc(len));
	char	   *out = newbuf;

	/* Skip the opening quote; the closing one is written and then replaced. */
	for (const char *p = token + 1; *p != '\0'; p++)
	{
		if (*p == '\\')
		{
			p++;
			switch (*p)
			{
				case 'b':
					*out++ = '\b';
					break;
				case 'f':
					*out++ = '\f';
					break;
				case 'n':
					*out++ = '\n';
					break;
				case 'r':
					*out++ = '\r';
					break;
				case 't':
					*out++ = '\t';
					break;
				case '0': case '1': case '2': case '3':
				case '4': case '5': case '6': case '7':
				{
					// Takes up to three octal digits: \101 is 64 + 0 + 1 = 65, the letter A. The
					// loop ends one past the last digit, so p goes back by one for the p++ of the
					// outer loop.
					int			octVal = 0;

					for (int k = 0; k < 3 && *p >= '0' && *p <= '7'; k++)
						octVal = (octVal << 3) + (*p++ - '0');
					p--;
					*out++ = static_cast<char>(octVal);
					break;
				}
				case '\0':
					/* The scanner never lets a backslash end the token. */
					p--;
					break;
				default:
					*out++ = *p;
					break;
			}
		}
		else if (*p == '\'' && p[1] == '\'')
		{
			*out++ = *p++;
		}
		else
			*out++ = *p;
	}
	/* The last byte written is the closing quote. */
	if (out > newbuf)
		out[-1] = '\0';
	else
		*out = '\0';
	return newbuf;
}

// Takes null as an empty list. An item owns its three strings, which append_item copied.
void
FreeConfigVariables(ConfigVariable *list)
{
	ConfigVariable *item = list;

	while (item)
	{
		// Read before the item is freed, as it lies inside the item.
		ConfigVariable *next = item->next;

		pfree(item->name);
		pfree(item->value);
		pfree(item->filename);
		pfree(item);
		item = next;
	}
}

namespace
{
/* The current value as text, as the reload compares it; "" when there is none. */
char *
current_value_text(const char *name)
{
	ConfigVariableCommon *record = find_config_variable(name, false, LOG);
	// Numbers are printed here and copied at the end, so the caller gets a string of its own that
	// a later change of the variable cannot alter. An unknown name gives "".
	char		buf[64];
	const char *val = "";

	if (record != nullptr)
	{
		switch (record->vartype)
		{
			case VQC_BOOL:
				val = *reinterpret_cast<ConfigBoolVariable *>(record)->variable ? "on" : "off";
				break;
			case VQC_INT:
				vq_snprintf(buf, sizeof buf, "%d",
							*reinterpret_cast<ConfigIntVariable *>(record)->variable);
				val = buf;
				break;
			case VQC_REAL:
				vq_snprintf(buf, sizeof buf, "%g",
							*reinterpret_cast<ConfigRealVariable *>(record)->variable);
				val = buf;
				break;
			case VQC_STRING:
			{
				const char *s = *reinterpret_cast<ConfigStringVariable *>(record)->variable;

				val = s != nullptr ? s : "";
				break;
			}
			case VQC_ENUM:
			{
				auto	   *conf = reinterpret_cast<config_enum *>(record);

				val = config_enum_lookup_by_value(conf, *conf->variable);
				break;
			}
		}
	}
	return pstrdup(val);
}
}

// Works in three steps: the file is parsed into a list, the names are looked up and marked, then
// removed settings go back to their defaults and the list is applied in order. A failure in the
// first two steps stops it before any value changes. In the third, a refused setting is noted and
// the rest goes on. At start an error finally raises ERROR; on reload it is reported.
void
ProcessConfigFile(GucContext context)
{
	Assert(context == VQC_VQMASTER || context == VQC_SIGHUP);
	Assert(ConfigFileName != nullptr);

	// Processes under the supervisor read the same file, so their reports go to DEBUG2 and a
	// mistake is not logged at LOG once per process.
	const int	report_level = IsUnderVqmaster ? DEBUG2 : LOG;
	const bool	reload = (context == VQC_SIGHUP);
	ConfigVariable *head = nullptr;
	ConfigVariable *tail = nullptr;
	bool		error = false;
	bool		apply = false;

	/* Nothing is applied unless the whole file can be read. */
	if (!ParseConfigFile(ConfigFileName, nullptr, true, 0, report_level, &head, &tail))
		error = true;

	if (!error)
	{
		ConfigVariableCommon **vars = get_guc_variables();
		const int	nvars = GetNumConfigOptions();

		// Marks left by an earlier pass are cleared first. Otherwise a setting since removed from
		// the file would still look present and keep its value.
		for (int i = 0; i < nvars; i++)
			vars[i]->status &= ~CVS_IN_FILE;

		for (ConfigVariable *item = head; item; item = item->next)
		{
			// An unknown name is an error only when it has no dot; a qualified one goes on to the
			// apply loop. The loop runs to the end, so all unknown names are reported in one pass.
			ConfigVariableCommon *record = find_config_variable(item->name, false, report_level);

			if (record != nullptr)
				record->status |= CVS_IN_FILE;
			else if (strchr(item->name, '.') == nullptr)
			{
				/* Every process decides this alike: it depends only on the file. */
				ereport(report_level,
						(errcode(ERRCODE_UNDEFINED_OBJECT),
						 errmsg("unrecognized configuration parameter \"%s\" in file \"%s\" line %u",
								item->name, item->filename,
								static_cast<unsigned>(item->sourceline))));
				error = true;
			}
		}
	}

	if (!error)
	{
		apply = true;

		/* Settings removed from the file go back to their defaults. */
		ConfigVariableCommon **vars = get_guc_variables();

		for (int i = 0; i < GetNumConfigOptions(); i++)
		{
			ConfigVariableCommon *gconf = vars[i];

			// What goes on from here has a reset value that came from the file and is no longer in
			// it.
			if (gconf->reset_source != VQC_S_FILE || (gconf->status & CVS_IN_FILE))
				continue;
			// Such a setting keeps its value while the server runs. The error is noted and the
			// other settings are still handled.
			if (gconf->context < VQC_SIGHUP)
			{
				ereport(report_level,
						(errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
						 errmsg("parameter \"%s\" cannot be changed without restarting the server",
								gconf->name)));
				error = true;
				continue;
			}

			// The file source is taken off the variable and its stack entries before the call
			// below, which then finds none left on it.
			gconf->reset_source = VQC_S_DEFAULT;
			if (gconf->source == VQC_S_FILE)
				gconf->source = VQC_S_DEFAULT;
			for (ConfigValueStack *stack = gconf->stack; stack; stack = stack->prev)
			{
				if (stack->source == VQC_S_FILE)
					stack->source = VQC_S_DEFAULT;
			}
			if (set_config_option(gconf->name, nullptr, context, VQC_S_DEFAULT,
								  GUC_ACTION_SET, true, 0) > 0 && reload)
				ereport(report_level,
						(errmsg("parameter \"%s\" removed from configuration file, reset to default",
								gconf->name)));
		}

		if (reload)
		{
			/* Defaults that the file may have overridden come back first. */
			initialize_from_environment();
			SetConfigOption("timezone_abbreviations", "Default", VQC_VQMASTER,
							VQC_S_DYNAMIC_DEFAULT);
			SetConfigOption("client_encoding", GetDatabaseEncodingName(), VQC_BACKEND,
							VQC_S_DYNAMIC_DEFAULT);
		}

		for (ConfigVariable *item = head; item; item = item->next)
		{
			/* Only the supervisor logs what a reload changed. */
			char	   *pre_value = (reload && !IsUnderVqmaster)
				? current_value_text(item->name) : nullptr;
			// A result of 0 means the item was refused: error is set and no source file is
			// recorded. The loop still goes on to the next item.
			const int	scres = set_config_option(item->name, item->value, context,
												  VQC_S_FILE, GUC_ACTION_SET, true, 0);

			// A reload applies all items again, so the texts before and after are compared and a
			// setting that kept its value is not logged.
			if (scres > 0 && pre_value != nullptr)
			{
				char	   *post_value = current_value_text(item->name);

				if (strcmp(pre_value, post_value) != 0)
					ereport(report_level,
							(errmsg("parameter \"%s\" changed to \"%s\"",
									item->name, item->value)));
				pfree(post_value);
			}
			if (pre_value != nullptr)
				pfree(pre_value);
			if (scres == 0)
				error = true;
			else
				set_config_sourcefile(item->name, item->filename, item->sourceline);
		}

		config_load_time = GetCurrentTimestamp();
	}

	// Freed before the reports below, since the ERROR at start does not return. After a failed
	// parse the list may hold the items read so far.
	FreeConfigVariables(head);

	if (error)
	{
		// On reload, apply tells two cases apart: false when reading or a name check failed and
		// nothing was touched, true when single settings were refused.
		if (context == VQC_VQMASTER)
			ereport(ERROR,
					(errcode(ERRCODE_CONFIG_FILE_ERROR),
					 errmsg("configuration file \"%s\" contains errors", ConfigFileName)));
		else if (apply)
			ereport(report_level,
					(errcode(ERRCODE_CONFIG_FILE_ERROR),
					 errmsg("configuration file \"%s\" contains errors; unaffected changes were applied",
							ConfigFileName)));
		else
			ereport(report_level,
					(errcode(ERRCODE_CONFIG_FILE_ERROR),
					 errmsg("configuration file \"%s\" contains errors; no changes were applied",
							ConfigFileName)));
	}
}
