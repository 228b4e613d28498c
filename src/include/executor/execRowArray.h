/*
 * execRowArray.h
 *	  Evaluators of the expression kinds that build, take apart or compare
 *	  rows and arrays, and of the SQL/XML expression; and the two routines
 *	  with which SQL-callable functions read a field of a composite
 *	  argument.
 *
 * The evaluators are installed in their states by ExecInitExpr and follow
 * the common evaluation contract (state, expression context, null flag,
 * optional set progress).  States that keep a row descriptor cache it on
 * first use and release it through the expression context's shut-down
 * callbacks.
 */
#ifndef VQ_EXECUTOR_EXECROWARRAY_H
#define VQ_EXECUTOR_EXECROWARRAY_H

#include "access/htup.h"
#include "executor/setresult.h"
#include "nodes/execnodes.h"

/* Whole-row reference: checks the row type on the first call, then replaces itself. */
extern Datum ExecEvalWholeRowVar(ExpressionState *state, ExprContext *econtext, bool *is_null,
								 SetProgress *progress);
/* Array subscripting: element or slice fetch, element or slice assignment. */
extern Datum ExecEvalArrayRef(ExpressionState *state, ExprContext *econtext, bool *is_null,
							  SetProgress *progress);
/* ARRAY[...], of scalars or of sub-arrays. */
extern Datum ExecEvalArray(ExpressionState *state, ExprContext *econtext, bool *is_null,
						   SetProgress *progress);
/* ROW(...). */
extern Datum ExecEvalRow(ExpressionState *state, ExprContext *econtext, bool *is_null,
						 SetProgress *progress);
/* (a, b) < (c, d) and the other ordering comparisons of rows. */
extern Datum ExecEvalRowCompare(ExpressionState *state, ExprContext *econtext, bool *is_null,
								SetProgress *progress);
/* One field of a row. */
extern Datum ExecEvalFieldSelect(ExpressionState *state, ExprContext *econtext, bool *is_null,
								 SetProgress *progress);
/* A row with some fields replaced. */
extern Datum ExecEvalFieldStore(ExpressionState *state, ExprContext *econtext, bool *is_null,
								SetProgress *progress);
/* A row converted to another row type by column names. */
extern Datum ExecEvalConvertRowtype(ExpressionState *state, ExprContext *econtext, bool *is_null,
									SetProgress *progress);
/* IS [NOT] NULL, of scalars and of rows. */
extern Datum ExecEvalNullTest(ExpressionState *state, ExprContext *econtext, bool *is_null,
							  SetProgress *progress);
/* An array coerced element by element. */
extern Datum ExecEvalArrayCoerceExpr(ExpressionState *state, ExprContext *econtext, bool *is_null,
									 SetProgress *progress);
/* The SQL/XML functions. */
extern Datum ExecEvalXml(ExpressionState *state, ExprContext *econtext, bool *is_null,
						 SetProgress *progress);

/*
 * A field of a composite value, by column number (system columns by their
 * negative numbers) or by name; a null row gives a null.
 */
extern Datum GetAttributeByNum(HeapTupleHeader tuple, int16 attrno, bool *isNull);
extern Datum GetAttributeByName(HeapTupleHeader tuple, const char *attname, bool *isNull);

#endif							/* VQ_EXECUTOR_EXECROWARRAY_H */
