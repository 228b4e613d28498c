/*
 * scansup.h
 *	  Small routines the scanner and other parsers of SQL-like text share.
 */
#ifndef VQ_PARSER_SCANSUP_H
#define VQ_PARSER_SCANSUP_H

#include "c.h"

/* A new string with the backslash escapes of str resolved. */
extern char *scanstr(const char *str);

/* A new copy of an identifier, lower-cased and cut to the name length. */
extern char *downcase_truncate_identifier(const char *ident, int len, bool warn);

/* Cuts ident (len bytes) in place to the name length when it is too long. */
extern void truncate_identifier(char *ident, int len, bool warn);

/* Space as the scanner sees it: space, tab, line feed, carriage return, form feed. */
extern bool scanner_isspace(char ch);

#endif /* VQ_PARSER_SCANSUP_H */
