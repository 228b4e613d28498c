/*
 * primnodes.h
 *	  Primitive and expression nodes (tags 300 to 345): the records that name
 *	  relations, the expressions every later stage evaluates, plans or
 *	  stores, and the join-tree nodes of an analysed query.
 *
 * The records are generated from nodes/nodekinds.decl (primnodes.gen.h);
 * this header holds the codes their code-class fields take.  Those numbers
 * are stored in catalogs through the node text form: never renumber.
 */
#ifndef VQ_PRIMNODES_H
#define VQ_PRIMNODES_H

#include "nodes/bitmapset.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"

/* RangeVar.inhOpt: whether child tables are included. */
enum InhOption : int32
{
	INH_NO = 0,					/* ONLY */
	INH_YES = 1,				/* name followed by '*' */
	INH_DEFAULT = 2,			/* as the sql_inheritance setting says */
};

/* IntoClause.onCommit and CreateStmt.oncommit. */
enum OnCommitBehaviour : int32
{
	ONCOMMIT_NOOP = 0,
	ONCOMMIT_PRESERVE_ROWS = 1,
	ONCOMMIT_DELETE_ROWS = 2,
	ONCOMMIT_DROP = 3,
};

/* Param.paramkind. */
enum ParamKind : int32
{
	PARAM_EXTERN = 0,			/* supplied from outside the plan */
	PARAM_EXEC = 1,				/* set during execution (subplans, nestloops) */
	PARAM_SUBLINK = 2,			/* output column of a sub-link's sub-select */
};

/* How a call or coercion was written, for display only. */
enum CoercionForm : int32
{
	COERCE_EXPLICIT_CALL = 0,
	COERCE_EXPLICIT_CAST = 1,
	COERCE_IMPLICIT_CAST = 2,
};

/* Where a coercion may be applied (CreateCastDefStmt.context). */
enum CoercionContext : int32
{
	COERCION_IMPLICIT = 0,
	COERCION_ASSIGNMENT = 1,
	COERCION_EXPLICIT = 2,
};

/* BoolExpr.boolop. */
enum BoolExprType : int32
{
	AND_EXPR = 0,
	OR_EXPR = 1,
	NOT_EXPR = 2,
};

/* SubLink.subLinkType and SubPlan.subLinkType. */
enum SubLinkType : int32
{
	EXISTS_SUBLINK = 0,
	ALL_SUBLINK = 1,
	ANY_SUBLINK = 2,
	ROWCOMPARE_SUBLINK = 3,
	EXPR_SUBLINK = 4,
	ARRAY_SUBLINK = 5,
	CTE_SUBLINK = 6,			/* a WITH query's plan, run only by CTE scans */
};

/* RowCompareExpr.rctype: the B-tree strategy numbers, 6 for "<>". */
enum RowCompareType : int32
{
	ROWCOMPARE_LT = 1,
	ROWCOMPARE_LE = 2,
	ROWCOMPARE_EQ = 3,
	ROWCOMPARE_GE = 4,
	ROWCOMPARE_GT = 5,
	ROWCOMPARE_NE = 6,
};

/* GreatestLeastExpr.op. */
enum MinMaxOp : int32
{
	IS_GREATEST = 0,
	IS_LEAST = 1,
};

/* XmlExpr.op. */
enum XmlExprOp : int32
{
	IS_XMLCONCAT = 0,
	IS_XMLELEMENT = 1,
	IS_XMLFOREST = 2,
	IS_XMLPARSE = 3,
	IS_XMLPI = 4,
	IS_XMLROOT = 5,
	IS_XMLSERIALIZE = 6,
	IS_DOCUMENT = 7,
};

/* XmlExpr.xmloption and XmlSerialize.xmloption. */
enum XmlOptionType : int32
{
	XMLOPTION_DOCUMENT = 0,
	XMLOPTION_CONTENT = 1,
};

/* NullTest.nulltesttype. */
enum NullTestType : int32
{
	IS_NULL = 0,
	IS_NOT_NULL = 1,
};

/* BooleanTest.booltesttype. */
enum BoolTestType : int32
{
	IS_TRUE = 0,
	IS_NOT_TRUE = 1,
	IS_FALSE = 2,
	IS_NOT_FALSE = 3,
	IS_UNKNOWN = 4,
	IS_NOT_UNKNOWN = 5,
};

#include "nodes/primnodes.gen.h"

#endif /* VQ_PRIMNODES_H */
