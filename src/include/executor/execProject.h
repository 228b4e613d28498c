/*
 * execProject.h
 *	  Qualifications, projections and target lists.
 */
#ifndef VQ_EXECUTOR_EXECPROJECT_H
#define VQ_EXECUTOR_EXECPROJECT_H

#include "nodes/execnodes.h"

/* Whether every condition holds; a null condition counts as null_result. */
extern bool ExecQual(List *qual, ExprContext *econtext, bool null_result);

#endif /* VQ_EXECUTOR_EXECPROJECT_H */
