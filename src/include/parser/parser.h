/*
 * parser.h
 *	  The raw-parse entry: SQL text to the list of raw statement nodes.
 */
#ifndef VQ_PARSER_PARSER_H
#define VQ_PARSER_PARSER_H

#include "nodes/vq_list.h"

/*
 * Parses the whole text; returns the statements in text order (NIL for a
 * text without any).  Errors are raised as ERROR reports.
 */
extern List *raw_parser(const char *str);

#endif /* VQ_PARSER_PARSER_H */
