/*
 * vq_proc_writer.h
 *	  Writing function rows: creating or replacing a function with its
 *	  checks and dependencies, removing one, the validators of the built-in
 *	  languages, and moving the position of an error found in a function
 *	  body to its place in the command that held the body.
 */
#ifndef VQ_CATALOG_VQ_PROC_WRITER_H
#define VQ_CATALOG_VQ_PROC_WRITER_H

#include "c.h"

struct ArrayHeader;
struct List;
struct oidvector;

/*
 * Creates the function, or replaces the one of the same name, argument
 * types and schema when replace is set; returns its OID.  parameterTypes
 * is the oidvector of the declared arguments; allParameterTypes (oid[]),
 * parameterModes (char[]), parameterNames (text[]) and proconfig (text[])
 * are null when absent; parameterDefaults is the list of default
 * expressions (NIL for none).  The language's validator, when given, runs
 * on the stored row.
 */
extern Oid	ProcedureCreate(const char *procedureName, Oid procNamespace, bool replace, bool returnsSet,
							Oid returnType, Oid proowner, Oid languageObjectId, Oid languageValidator,
							const char *prosrc, const char *probin, bool isAgg, bool isWindowFunc,
							bool security_definer, bool isLeakProof, bool isStrict, char volatility,
							oidvector *parameterTypes, ArrayHeader *allParameterTypes,
							ArrayHeader *parameterModes, ArrayHeader *parameterNames, List *parameterDefaults,
							ArrayHeader *proconfig, float procost, float prorows);

/* Deletes the function's row, and the aggregate row of an aggregate. */
extern void RemoveFunctionById(Oid funcOid);

/*
 * Inside the error-context callback of a function body: moves the error's
 * position to the body's place in the command being run; true when it
 * handled the position.
 */
extern bool function_parse_error_transpose(const char *prosrc);

#endif							/* VQ_CATALOG_VQ_PROC_WRITER_H */
