/*
 * parse_type.h
 *	  Resolving type names of statements to types and modifiers, collation
 *	  names, a column definition's collation, accessors over a type's
 *	  catalog row, and type names given as text.
 *
 * Type rows are the type catalog cache's tuples; the caller releases them
 * with ReleaseSysCache.
 */
#ifndef VQ_PARSER_PARSE_TYPE_H
#define VQ_PARSER_PARSE_TYPE_H

#include "access/htup.h"
#include "nodes/parsenodes.h"

struct ParseState;

/* The type row (or null when there is no such type); *typmod_p gets the modifier. */
extern HeapTuple LookupTypeName(ParseState *pstate, const TypeName *typeName, int32 *typmod_p);
/* As LookupTypeName, but a missing or shell type is an error (42704). */
extern HeapTuple typenameType(ParseState *pstate, const TypeName *typeName, int32 *typmod_p);
extern Oid	typenameTypeId(ParseState *pstate, const TypeName *typeName);
extern void typenameTypeIdAndMod(ParseState *pstate, const TypeName *typeName, Oid *typeid_p,
								 int32 *typmod_p);

/* The type name as written: "a.b", "%TYPE" and "[]" appended as they apply. */
extern char *TypeNameToString(const TypeName *typeName);
/* The members' texts joined with ",". */
extern char *TypeNameListToString(List *typenames);

extern Oid	LookupCollation(ParseState *pstate, List *collnames, int location);
/* The column's collation: its COLLATE clause, its stored collation, else the type's default. */
extern Oid	GetColumnDefCollation(ParseState *pstate, ColumnDef *coldef, Oid typeOid);

/* Accessors over a type row. */
extern Oid	typeTypeId(HeapTuple tp);
extern int16 typeLen(HeapTuple t);
extern bool typeByVal(HeapTuple t);
extern char *typeTypeName(HeapTuple t);
extern Oid	typeTypeRelid(HeapTuple typ);
extern Oid	typeTypeCollation(HeapTuple typ);
/* By OID; a missing type is "cache lookup failed for type %u". */
extern HeapTuple typeidType(Oid id);
extern Oid	typeidTypeRelid(Oid type_id);

/* The value of string read by the type's input function. */
extern Datum stringTypeDatum(HeapTuple tp, char *string, int32 atttypmod);

/* A type written as text ("varchar(10)", "int4[]"); anything else is 42601. */
extern void parseTypeString(const char *str, Oid *typeid_p, int32 *typmod_p);

#endif							/* VQ_PARSER_PARSE_TYPE_H */
