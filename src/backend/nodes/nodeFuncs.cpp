/*
 * nodeFuncs.cpp
 *	  Result type, type modifier and collation of expression trees.
 *
 * So far only the kinds whose answer is a field of the node itself, or of
 * its argument, are known; the kinds that need the catalogs or look into
 * their sub-trees (sub-links, sub-plans, CASE, arrays, XML) follow with the
 * rest of the expression properties.
 */
#include "vortaq.h"

#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/relation.h"

#define BOOLOID 16

Oid
exprType(const Node *expr)
{
	if (expr == nullptr)
		return InvalidOid;

	switch (nodeTag(expr))
	{
		case T_Var:
			return ((const Var *) expr)->vartype;
		case T_Const:
			return ((const Const *) expr)->consttype;
		case T_Param:
			return ((const Param *) expr)->paramtype;
		case T_Aggref:
			return ((const Aggref *) expr)->aggtype;
		case T_WindowFunc:
			return ((const WindowFunc *) expr)->wintype;
		case T_FuncExpr:
			return ((const FuncExpr *) expr)->funcresulttype;
		case T_NamedArgExpr:
			return exprType((const Node *) ((const NamedArgExpr *) expr)->arg);
		case T_OpExpr:
		case T_DistinctExpr:
		case T_NullIfExpr:
			return ((const OpExpr *) expr)->opresulttype;
		case T_ScalarArrayOpExpr:
		case T_BoolExpr:
		case T_RowCompareExpr:
		case T_NullTest:
		case T_BooleanTest:
		case T_CurrentOfExpr:
			return BOOLOID;
		case T_FieldSelect:
			return ((const FieldSelect *) expr)->resulttype;
		case T_FieldStore:
			return ((const FieldStore *) expr)->resulttype;
		case T_RelabelType:
			return ((const RelabelType *) expr)->resulttype;
		case T_CoerceViaIO:
			return ((const CoerceViaIO *) expr)->resulttype;
		case T_ArrayCoerceExpr:
			return ((const ArrayCoerceExpr *) expr)->resulttype;
		case T_ConvertRowtypeExpr:
			return ((const ConvertRowtypeExpr *) expr)->resulttype;
		case T_CollateClauseExpr:
			return exprType((const Node *) ((const CollateClauseExpr *) expr)->arg);
		case T_CaseExpression:
			return ((const CaseExpression *) expr)->casetype;
		case T_CaseTestExpr:
			return ((const CaseTestExpr *) expr)->typeId;
		case T_ArrayExpr:
			return ((const ArrayExpr *) expr)->array_typeid;
		case T_RowConstructorExpr:
			return ((const RowConstructorExpr *) expr)->row_typeid;
		case T_CoalesceExpression:
			return ((const CoalesceExpression *) expr)->coalescetype;
		case T_GreatestLeastExpr:
			return ((const GreatestLeastExpr *) expr)->minmaxtype;
		case T_CoerceToDomain:
			return ((const CoerceToDomain *) expr)->resulttype;
		case T_CoerceToDomainValue:
			return ((const CoerceToDomainValue *) expr)->typeId;
		case T_SetToDefault:
			return ((const SetToDefault *) expr)->typeId;
		case T_PlaceHolderVar:
			return exprType((const Node *) ((const PlaceHolderVar *) expr)->phexpr);
		default:
			elog(ERROR, "unrecognized node type: %d", (int) nodeTag(expr));
	}
	return InvalidOid;
}

int32
exprTypmod(const Node *expr)
{
	if (expr == nullptr)
		return -1;

	switch (nodeTag(expr))
	{
		case T_Var:
			return ((const Var *) expr)->vartypmod;
		case T_Const:
			return ((const Const *) expr)->consttypmod;
		case T_Param:
			return ((const Param *) expr)->paramtypmod;
		case T_ArrayRef:
			return ((const ArrayRef *) expr)->reftypmod;
		case T_NamedArgExpr:
			return exprTypmod((const Node *) ((const NamedArgExpr *) expr)->arg);
		case T_CollateClauseExpr:
			return exprTypmod((const Node *) ((const CollateClauseExpr *) expr)->arg);
		case T_PlaceHolderVar:
			return exprTypmod((const Node *) ((const PlaceHolderVar *) expr)->phexpr);
		case T_FieldSelect:
			return ((const FieldSelect *) expr)->resulttypmod;
		case T_ArrayCoerceExpr:
			return ((const ArrayCoerceExpr *) expr)->resulttypmod;
		case T_RelabelType:
			return ((const RelabelType *) expr)->resulttypmod;
		case T_CoerceToDomain:
			return ((const CoerceToDomain *) expr)->resulttypmod;
		case T_CaseTestExpr:
			return ((const CaseTestExpr *) expr)->typeMod;
		case T_CoerceToDomainValue:
			return ((const CoerceToDomainValue *) expr)->typeMod;
		case T_SetToDefault:
			return ((const SetToDefault *) expr)->typeMod;
		default:
			return -1;
	}
}

Oid
exprCollation(const Node *expr)
{
	if (expr == nullptr)
		return InvalidOid;

	switch (nodeTag(expr))
	{
		case T_Var:
			return ((const Var *) expr)->varcollid;
		case T_Const:
			return ((const Const *) expr)->constcollid;
		case T_Param:
			return ((const Param *) expr)->paramcollid;
		case T_Aggref:
			return ((const Aggref *) expr)->aggcollid;
		case T_WindowFunc:
			return ((const WindowFunc *) expr)->wincollid;
		case T_ArrayRef:
			return ((const ArrayRef *) expr)->refcollid;
		case T_FuncExpr:
			return ((const FuncExpr *) expr)->funccollid;
		case T_NamedArgExpr:
			return exprCollation((const Node *) ((const NamedArgExpr *) expr)->arg);
		case T_OpExpr:
		case T_DistinctExpr:
		case T_NullIfExpr:
			return ((const OpExpr *) expr)->opcollid;
		case T_CoerceViaIO:
			return ((const CoerceViaIO *) expr)->resultcollid;
		case T_CollateClauseExpr:
			return ((const CollateClauseExpr *) expr)->collOid;
		case T_CaseTestExpr:
			return ((const CaseTestExpr *) expr)->collation;
		case T_CoerceToDomainValue:
			return ((const CoerceToDomainValue *) expr)->collation;
		case T_SetToDefault:
			return ((const SetToDefault *) expr)->collation;
		case T_PlaceHolderVar:
			return exprCollation((const Node *) ((const PlaceHolderVar *) expr)->phexpr);
		default:
			elog(ERROR, "unrecognized node type: %d", (int) nodeTag(expr));
	}
	return InvalidOid;
}

Node *
relabel_to_typmod(Node *expr, int32 typmod)
{
	Oid			type = exprType(expr);
	Oid			coll = exprCollation(expr);

	/* outer relabellings are replaced, not stacked */
	while (expr && IsA(expr, RelabelType))
		expr = reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(expr)->arg);
	return reinterpret_cast<Node *>(makeRelabelType(reinterpret_cast<Expr *>(expr), type, typmod, coll,
													COERCE_EXPLICIT_CAST));
}
