/*
 * regexp.h
 *	  The server's hooks into the regular-expression engine, its cache of
 *	  compiled patterns and the pattern operations other code calls.
 */
#ifndef VQ_UTILS_REGEXP_H
#define VQ_UTILS_REGEXP_H

#include "c.h"

#include <cstdint>

/* The engine's types (regex/regex.h, which not every includer can take). */
struct RegexHandle;
struct RegexMatch;
typedef uint32_t vq_regex_char;

struct varlena;
typedef struct varlena text;

/* How many compiled patterns a process keeps. */
constexpr int VQ_REGEX_CACHE_SIZE = 32;

/* Installs the cancel and stack tests and the collation hooks. */
extern void RE_install_server_hooks(void);

/*
 * The compiled form of pattern under flags and collation, from the cache or
 * compiled into it; valid until a later compile evicts it.
 */
extern RegexHandle *RE_compile_and_cache(text *pattern, int flags, Oid collation);

/*
 * Runs the pattern over len wide characters from offset start with nslots
 * match slots (-1 in a slot whose group took no part): true on a match.
 */
extern bool RE_wchar_execute(RegexHandle *handle, const vq_regex_char *data, int len, int start,
							 int nslots, RegexMatch *slots);

/* The compile flags and the global flag of an options text (null: none). */
extern void parse_re_flags(text *options, int *flags, bool *global);

/* src with the first match, or every match when global, replaced by repl. */
extern text *replace_text_regexp(text *src, RegexHandle *re, text *repl, bool global);

/*
 * Every match of a subject, as byte offsets into its data (the engine's
 * character offsets are converted once, while the matches are collected,
 * so that no piece is found by counting characters from the start).
 */
struct RegexpMatchState
{
	text	   *subject;
	int32		match_count;
	int32		pairs_per_match;	/* 1, or the pattern's group count */
	int32	   *offsets;		/* (start, end) byte pairs, pairs_per_match per match; -1: no piece */
	int32		next_index;		/* next match to return */
	Datum	   *row_values;		/* work arrays of pairs_per_match entries */
	bool	   *row_nulls;
};

extern RegexpMatchState *setup_regexp_matches(text *subject, text *pattern, text *options,
											  Oid collation, bool force_global,
											  bool use_subexpressions, bool ignore_degenerate);

/* The piece of the subject before match next_index (after the last one at the end). */
extern text *build_regexp_split_result(RegexpMatchState *state);

/*
 * The fixed text every match of pattern starts with (palloc'd), or null when
 * nothing can match; *exact when the pattern matches only that text.
 */
extern char *regexp_fixed_prefix(text *pattern, bool case_insensitive, Oid collation, bool *exact);

#endif
