/*
 * scansup.h
 *	  Support routines of the SQL scanner: for now the truncation of
 *	  identifiers.
 */
#ifndef VQ_PARSER_SCANSUP_H
#define VQ_PARSER_SCANSUP_H

#include "c.h"

/* Truncates ident (of len bytes) in place to NAMEDATALEN - 1 bytes; a notice when warn. */
extern void truncate_identifier(char *ident, int len, bool warn);

#endif /* VQ_PARSER_SCANSUP_H */
