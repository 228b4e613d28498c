/*
 * nodeFuncs.h
 *	  Properties of expression trees: result type, type modifier,
 *	  collation and parse location.
 */
#ifndef VQ_NODEFUNCS_H
#define VQ_NODEFUNCS_H

#include "nodes/nodes.h"

extern Oid	exprType(const Node *expr);
extern int32 exprTypmod(const Node *expr);
extern Oid	exprCollation(const Node *expr);
extern int	exprLocation(const Node *expr);

#endif /* VQ_NODEFUNCS_H */
