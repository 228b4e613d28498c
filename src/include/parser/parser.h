/*
 * parser.h
 *	  The raw-parse entry: SQL text to the list of raw statement nodes.
 */
#ifndef VQ_PARSER_PARSER_H
#define VQ_PARSER_PARSER_H

#include "nodes/parsenodes.h"

/*
 * Parses the whole text; returns the statements in text order (NIL for a
 * text without any).  Errors are raised as ERROR reports.
 */
extern List *raw_parser(const char *str);

/* Names of built-in functions and types, qualified with the system schema. */
extern List *SystemFuncName(const char *name);
extern TypeName *SystemTypeName(const char *name);

#endif /* VQ_PARSER_PARSER_H */
