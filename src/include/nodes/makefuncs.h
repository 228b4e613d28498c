/*
 * makefuncs.h
 *	  Constructors of the common node kinds.
 *
 * Each returns a zero-filled node of its kind in the current memory context
 * with the given fields and the kind's standard defaults; a location of -1
 * means the position in the statement text is not known.  Sub-trees and
 * strings handed in are not copied (makeAlias is the exception): the new
 * node points to the caller's objects.
 */
#ifndef VQ_MAKEFUNCS_H
#define VQ_MAKEFUNCS_H

#include "nodes/parsenodes.h"

extern A_Expr *makeA_Expr(A_Expr_Kind kind, List *name, Node *lexpr, Node *rexpr, int location);
extern A_Expr *makeSimpleA_Expr(A_Expr_Kind kind, char *name, Node *lexpr, Node *rexpr,
								int location);

extern Var *makeVar(uint32 varno, int16 varattno, Oid vartype, int32 vartypmod, Oid varcollid,
					uint32 varlevelsup);
extern Var *makeVarFromTargetEntry(uint32 varno, TargetEntry *tle);
extern Var *makeWholeRowVar(RangeTblEntry *rte, uint32 varno, uint32 varlevelsup,
							bool allow_scalar);

extern TargetEntry *makeTargetEntry(Expr *expr, int16 resno, char *resname, bool resjunk);
extern TargetEntry *flatCopyTargetEntry(TargetEntry *src_tle);

extern FromExpr *makeFromExpr(List *fromlist, Node *quals);

extern Const *makeConst(Oid consttype, int32 consttypmod, Oid constcollid, int constlen,
						Datum constvalue, bool constisnull, bool constbyval);
extern Const *makeNullConst(Oid consttype, int32 consttypmod, Oid constcollid);
extern Node *makeBoolConst(bool value, bool isnull);

extern Expr *makeBoolExpr(BoolExprType boolop, List *args, int location);

extern Alias *makeAlias(const char *aliasname, List *colnames);

extern RelabelType *makeRelabelType(Expr *arg, Oid rtype, int32 rtypmod, Oid rcollid,
									CoercionForm rformat);

extern RangeVar *makeRangeVar(char *schemaname, char *relname, int location);

extern TypeName *makeTypeName(char *typnam);
extern TypeName *makeTypeNameFromNameList(List *names);
extern TypeName *makeTypeNameFromOid(Oid typeOid, int32 typmod);

extern FuncExpr *makeFuncExpr(Oid funcid, Oid rettype, List *args, Oid funccollid,
							  Oid inputcollid, CoercionForm fformat);

extern DefElem *makeDefElem(char *name, Node *arg);
extern DefElem *makeDefElemExtended(char *nameSpace, char *name, Node *arg,
									DefElemAction defaction);

#endif /* VQ_MAKEFUNCS_H */
