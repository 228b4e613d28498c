/*
 * nodeFuncs.h
 *	  Properties of expression trees: result type, type modifier and
 *	  collation.
 */
#ifndef VQ_NODEFUNCS_H
#define VQ_NODEFUNCS_H

#include "nodes/nodes.h"

extern Oid	exprType(const Node *expr);
extern int32 exprTypmod(const Node *expr);
extern Oid	exprCollation(const Node *expr);

/*
 * The expression, stripped of outer relabellings, wrapped in one relabelling
 * to the type modifier (same type and collation, shown as an explicit cast).
 */
extern Node *relabel_to_typmod(Node *expr, int32 typmod);

#endif /* VQ_NODEFUNCS_H */
