/*
 * execRowArray.h
 *	  Evaluators of row, array and XML expressions.
 */
#ifndef VQ_EXECUTOR_EXECROWARRAY_H
#define VQ_EXECUTOR_EXECROWARRAY_H

#include "access/htup.h"
#include "executor/executor.h"
#include "nodes/execnodes.h"

extern Datum ExecEvalWholeRowVar(ExpressionState *state, ExprContext *econtext, bool *is_null,
								 SetProgress *progress);
extern Datum ExecEvalArrayRef(ExpressionState *state, ExprContext *econtext, bool *is_null,
							  SetProgress *progress);
extern Datum ExecEvalFieldSelect(ExpressionState *state, ExprContext *econtext, bool *is_null,
								 SetProgress *progress);
extern Datum ExecEvalFieldStore(ExpressionState *state, ExprContext *econtext, bool *is_null,
								SetProgress *progress);
extern Datum ExecEvalArrayCoerceExpr(ExpressionState *state, ExprContext *econtext, bool *is_null,
									 SetProgress *progress);
extern Datum ExecEvalConvertRowtype(ExpressionState *state, ExprContext *econtext, bool *is_null,
									SetProgress *progress);
extern Datum ExecEvalArray(ExpressionState *state, ExprContext *econtext, bool *is_null,
						   SetProgress *progress);
extern Datum ExecEvalRow(ExpressionState *state, ExprContext *econtext, bool *is_null,
						 SetProgress *progress);
extern Datum ExecEvalRowCompare(ExpressionState *state, ExprContext *econtext, bool *is_null,
								SetProgress *progress);
extern Datum ExecEvalXml(ExpressionState *state, ExprContext *econtext, bool *is_null,
						 SetProgress *progress);
extern Datum ExecEvalNullTest(ExpressionState *state, ExprContext *econtext, bool *is_null,
							  SetProgress *progress);

#endif							/* VQ_EXECUTOR_EXECROWARRAY_H */
