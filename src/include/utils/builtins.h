/*
 * builtins.h
 *	  Routines of the data types that other subsystems call directly: for
 *	  now boolean parsing and the splitting of identifier lists.
 */
#ifndef VQ_UTILS_BUILTINS_H
#define VQ_UTILS_BUILTINS_H

#include "c.h"

struct List;

/*
 * Boolean text: case-insensitive non-empty prefixes of "true", "false",
 * "yes" and "no", at least two letters of "on" and "off", and exactly "1" or
 * "0".  Anything else returns false with *result false.
 */
extern bool parse_bool(const char *value, bool *result);
extern bool parse_bool_with_len(const char *value, size_t len, bool *result);

/*
 * Splits rawstring in place at separator into a list of identifiers:
 * double-quoted ones keep their case ("" inside stands for one quote),
 * unquoted ones are folded to lower case; both are truncated to the
 * identifier length, and white space around them is dropped.  Returns false
 * on malformed input; *namelist then holds what was read so far.
 */
extern bool SplitIdentifierString(char *rawstring, char separator, List **namelist);

/* Whether value is a well-formed identifier list (SplitIdentifierString on a copy). */
extern bool IdentifierListIsValid(const char *value, char separator);

/*
 * ruleutils.cpp: ident itself when it reads back unchanged as an unquoted
 * identifier (lower-case letters, digits and '_', not starting with a digit,
 * no keyword but an unreserved one, quote_all_identifiers off); otherwise a
 * new copy in double quotes with inner double quotes doubled.
 */
extern const char *quote_identifier(const char *ident);

/* Text values from and to C strings (new palloc'd copies). */
struct varlena;
extern struct varlena *cstring_to_text(const char *s);
extern char *text_to_cstring(const struct varlena *t);

#endif /* VQ_UTILS_BUILTINS_H */
