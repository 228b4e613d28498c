/*
 * parse_type.h
 *	  Resolving type names of statements to types, and the collation of a
 *	  column definition.
 */
#ifndef VQ_PARSER_PARSE_TYPE_H
#define VQ_PARSER_PARSE_TYPE_H

#include "c.h"

struct ParseState;
struct TypeName;
struct ColumnDef;

/*
 * The type and modifier a type name stands for; an unknown type is an
 * error.  A written modifier list is read by the type's modifier input.
 */
extern void typenameTypeIdAndMod(ParseState *pstate, const TypeName *typeName, Oid *typeid_p,
								 int32 *typmod_p);
/* The type name as written: "a.b", "%TYPE" and "[]" appended as they apply. */
extern char *TypeNameToString(const TypeName *typeName);
/* The column's collation: its explicit clause, else the type's default. */
extern Oid	GetColumnDefCollation(ParseState *pstate, ColumnDef *coldef, Oid typeOid);

#endif							/* VQ_PARSER_PARSE_TYPE_H */
