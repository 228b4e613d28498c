/*
 * parse_coerce.h
 *	  Type coercion: whether a value of one type can stand for another, and
 *	  the categories and preferred types that overload resolution ranks by.
 */
#ifndef VQ_PARSER_PARSE_COERCE_H
#define VQ_PARSER_PARSE_COERCE_H

#include "c.h"

/* Whether a value of srctype can be used as targettype without run-time work. */
extern bool IsBinaryCoercible(Oid srctype, Oid targettype);
/* The type's category character. */
extern char TypeCategory(Oid type);
/* Whether the type is the preferred one of the category (0: of any category). */
extern bool IsPreferredType(char category, Oid type);

#endif							/* VQ_PARSER_PARSE_COERCE_H */
