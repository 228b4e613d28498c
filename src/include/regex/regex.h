/*
 * regex.h
 *	  The regular-expression engine: compile a pattern of 32-bit characters
 *	  into a handle, run it over strings, describe result codes, free it;
 *	  plus the fixed-prefix extraction and the read-only NFA export.
 *
 * The engine reports every failure as a result code and allocates only from
 * the process heap, so an error that unwinds past a handle loses nothing.
 * Its only contacts with the server are the operations table (cancel and
 * stack tests) and the collation hooks.
 */
#ifndef VQ_REGEX_H
#define VQ_REGEX_H

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <locale.h>

typedef uint32_t vq_regex_char;
typedef unsigned int vq_regex_oid;

struct RegexHandle;

/* Operations the engine reaches through the handle, in this order. */
struct RegexOps
{
	void		(*release) (RegexHandle *handle);
	bool		(*is_cancel_pending) (void);
	bool		(*is_stack_exhausted) (void);
};

struct RegexInternals;

struct RegexHandle
{
	uint32_t	magic;
	size_t		subexpression_count;
	uint32_t	info;
	uint32_t	char_size;
	vq_regex_oid collation;
	RegexInternals *internals;
	const RegexOps *ops;
};

struct RegexMatch
{
	int32_t		start;
	int32_t		end;
};

struct RegexMatchDetails
{
	RegexMatch	extent;
};

#define REGEX_HANDLE_MAGIC 0xFED7
#define REGEX_INTERNALS_MAGIC 0xFED9

/*
 * The C library's <regex.h> uses several of these names for its own values:
 * never include both in one file.
 */
/* Compile flags. */
enum RegexCompileFlags
{
	REG_EXTENDED = 0x0001,
	REG_ADVANCED_FEATURES = 0x0002,
	REG_ADVANCED = 0x0003,
	REG_LITERAL = 0x0004,
	REG_ICASE = 0x0008,
	REG_NOSUB = 0x0010,
	REG_COMMENTS = 0x0020,
	REG_LINE_DOT = 0x0040,
	REG_LINE_ANCHORS = 0x0080,
	REG_NEWLINE = 0x00C0,
	REG_REPORT_EXTENT = 0x0200,
	REG_START_ANCHORED = 0x0400,
	REG_TEST_EQUIVALENCE = 0x1000
};

/* Execution flags. */
#define REG_NOTBOL 0x01
#define REG_NOTEOL 0x02
#define REG_SMALL_CACHE 0x20

/* Info bits. */
#define INFO_BACKREF 0x0001
#define INFO_LOOKAHEAD 0x0002
#define INFO_BOUNDS 0x0004
#define INFO_BRACES 0x0008
#define INFO_ESCAPED_ALNUM 0x0010
#define INFO_PAREN_MISMATCH 0x0020
#define INFO_BRACKET_ESCAPE 0x0040
#define INFO_NONPOSIX 0x0080
#define INFO_UNSPECIFIED 0x0100
#define INFO_UNPORTABLE 0x0200
#define INFO_LOCALE 0x0400
#define INFO_EMPTY_MATCH 0x0800
#define INFO_IMPOSSIBLE 0x1000
#define INFO_SHORTEST 0x2000

enum RegexErrorCode
{
	REG_OKAY = 0,
	REG_NOMATCH = 1,
	REG_BADPAT = 2,
	REG_ECOLLATE = 3,
	REG_ECTYPE = 4,
	REG_EESCAPE = 5,
	REG_ESUBREG = 6,
	REG_EBRACK = 7,
	REG_EPAREN = 8,
	REG_EBRACE = 9,
	REG_BADBR = 10,
	REG_ERANGE = 11,
	REG_ESPACE = 12,
	REG_BADRPT = 13,
	REG_ASSERT = 15,
	REG_INVARG = 16,
	REG_MIXED = 17,
	REG_BADOPT = 18,
	REG_ETOOBIG = 19,
	REG_ECOLORS = 20,
	REG_CANCEL = 21,
	REG_NAME_TO_CODE = 101,
	REG_CODE_TO_NAME = 102,
	REG_PREFIX_ONLY = -1,
	REG_PREFIX_EXACT = -2
};

/* Built-in collations the engine knows by number. */
#define REGEX_DEFAULT_COLLATION 100
#define REGEX_C_COLLATION 950
#define REGEX_POSIX_COLLATION 951

/*
 * Collation hooks: how the engine learns a collation's classification.  The
 * server installs its own (lc_ctype_is_c, vq_newlocale_from_collation, the
 * database encoding and the 42P22 error); a program without the server gets
 * the defaults, under which 950 and 951 are plain, 100 follows the process's
 * LC_CTYPE and the database encoding is taken to be UTF8.
 */
struct RegexCollationHooks
{
	bool		(*ctype_is_c) (vq_regex_oid collation);
	locale_t	(*locale_of) (vq_regex_oid collation);
	bool		(*database_is_utf8) (void);
	/* Called for the invalid collation 0; does not return in the server. */
	void		(*invalid_collation) (void);
};

extern void vq_regex_install_collation_hooks(const RegexCollationHooks *hooks);

/* Which operations table vq_regcomp puts in new handles. */
extern void vq_regex_install_ops(bool (*is_cancel_pending) (void),
								 bool (*is_stack_exhausted) (void));

extern int	vq_regcomp(RegexHandle *handle, const vq_regex_char *pattern, size_t length,
					   int flags, vq_regex_oid collation);
extern int	vq_regexec(RegexHandle *handle, const vq_regex_char *string, size_t length,
					   size_t search_offset, RegexMatchDetails *details,
					   size_t match_count, RegexMatch *matches, int eflags);
extern size_t vq_regerror(int code, const RegexHandle *handle, char *buffer, size_t buffer_size);
extern void vq_regfree(RegexHandle *handle);
extern int	vq_regprefix(RegexHandle *handle, vq_regex_char **prefix_out, size_t *length_out);
extern void vq_set_regex_collation(vq_regex_oid collation);

/* Read-only export of the search NFA and its colours. */
extern int	vq_reg_getnumstates(const RegexHandle *handle);
extern int	vq_reg_getinitialstate(const RegexHandle *handle);
extern int	vq_reg_getfinalstate(const RegexHandle *handle);
extern int	vq_reg_getnumoutarcs(const RegexHandle *handle, int state);
extern void vq_reg_getoutarcs(const RegexHandle *handle, int state, int *arcs, int limit);
extern int	vq_reg_getnumcolors(const RegexHandle *handle);
extern bool vq_reg_colorisbegin(const RegexHandle *handle, int colour);
extern bool vq_reg_colorisend(const RegexHandle *handle, int colour);
extern int	vq_reg_getnumcharacters(const RegexHandle *handle, int colour);
extern void vq_reg_getcharacters(const RegexHandle *handle, int colour, vq_regex_char *chars, int limit);

#endif							/* VQ_REGEX_H */
