/*
 * makefuncs.cpp
 *	  Constructors of the common node kinds, used by the parser, analyser,
 *	  planner and commands.
 *
 * Every constructor sets the fields it is given and its kind's defaults on a
 * zero-filled node; nothing handed in is copied except the alias name of
 * makeAlias.
 */
#include "vortaq.h"

#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"

A_Expr *
makeA_Expr(A_Expr_Kind kind, List *name, Node *lexpr, Node *rexpr, int location)
{
	A_Expr	   *a = makeNode(A_Expr);

	a->kind = kind;
	a->name = name;
	a->lexpr = lexpr;
	a->rexpr = rexpr;
	a->location = location;
	return a;
}

/* As makeA_Expr, with the operator named by one unqualified name. */
A_Expr *
makeSimpleA_Expr(A_Expr_Kind kind, char *name, Node *lexpr, Node *rexpr, int location)
{
	return makeA_Expr(kind, lappend(NIL, makeString(name)), lexpr, rexpr, location);
}

Var *
makeVar(uint32 varno, int16 varattno, Oid vartype, int32 vartypmod, Oid varcollid,
		uint32 varlevelsup)
{
	Var		   *var = makeNode(Var);

	var->varno = varno;
	var->varattno = varattno;
	var->vartype = vartype;
	var->vartypmod = vartypmod;
	var->varcollid = varcollid;
	var->varlevelsup = varlevelsup;
	/* the original position, kept when varno and varattno are rewritten */
	var->varnoold = varno;
	var->varoattno = varattno;
	var->location = -1;
	return var;
}

Var *
makeVarFromTargetEntry(uint32 varno, TargetEntry *tle)
{
	const Node *expr = (const Node *) tle->expr;

	return makeVar(varno, tle->resno, exprType(expr), exprTypmod(expr), exprCollation(expr), 0);
}

/*
 * A reference to the whole row of a range-table entry: the relation's row
 * type for a table, the function's result for a function returning a row
 * type (or, when allowed, its scalar result as column 1), else an anonymous
 * record.
 */
Var *
makeWholeRowVar(RangeTblEntry *rte, uint32 varno, uint32 varlevelsup, bool allow_scalar)
{
	switch (rte->rtekind)
	{
		case RTE_RELATION:
			{
				Oid			toid = get_rel_type_id(rte->relid);

				if (!OidIsValid(toid))
					elog(ERROR, "could not find type OID for relation %u", rte->relid);
				return makeVar(varno, 0, toid, -1, InvalidOid, varlevelsup);
			}
		case RTE_FUNCTION:
			{
				Oid			toid = exprType(rte->funcexpr);

				if (type_is_rowtype(toid))
					return makeVar(varno, 0, toid, -1, InvalidOid, varlevelsup);
				if (allow_scalar)
					return makeVar(varno, 1, toid, -1, exprCollation(rte->funcexpr), varlevelsup);
				return makeVar(varno, 0, type_oid::record, -1, InvalidOid, varlevelsup);
			}
		default:
			return makeVar(varno, 0, type_oid::record, -1, InvalidOid, varlevelsup);
	}
}

TargetEntry *
makeTargetEntry(Expr *expr, int16 resno, char *resname, bool resjunk)
{
	TargetEntry *tle = makeNode(TargetEntry);

	tle->expr = expr;
	tle->resno = resno;
	tle->resname = resname;
	tle->resjunk = resjunk;
	return tle;
}

/* A new entry with every field of src; the expression and name are shared. */
TargetEntry *
flatCopyTargetEntry(TargetEntry *src_tle)
{
	TargetEntry *tle = makeNode(TargetEntry);

	Assert(IsA(src_tle, TargetEntry));
	*tle = *src_tle;
	return tle;
}

FromExpr *
makeFromExpr(List *fromlist, Node *quals)
{
	FromExpr   *f = makeNode(FromExpr);

	f->fromlist = fromlist;
	f->quals = quals;
	return f;
}

Const *
makeConst(Oid consttype, int32 consttypmod, Oid constcollid, int constlen, Datum constvalue,
		  bool constisnull, bool constbyval)
{
	Const	   *cnst = makeNode(Const);

	cnst->consttype = consttype;
	cnst->consttypmod = consttypmod;
	cnst->constcollid = constcollid;
	cnst->constlen = constlen;
	cnst->constvalue = constvalue;
	cnst->constisnull = constisnull;
	cnst->constbyval = constbyval;
	cnst->location = -1;
	return cnst;
}

/* A null constant; its length and passing mode come from the type. */
Const *
makeNullConst(Oid consttype, int32 consttypmod, Oid constcollid)
{
	int16		typLen;
	bool		typByVal;

	get_typlenbyval(consttype, &typLen, &typByVal);
	return makeConst(consttype, consttypmod, constcollid, (int) typLen, (Datum) 0, true,
					 typByVal);
}

Node *
makeBoolConst(bool value, bool isnull)
{
	return (Node *) makeConst(type_oid::bool_, -1, InvalidOid, 1, (Datum) (value ? 1 : 0), isnull,
							  true);
}

Expr *
makeBoolExpr(BoolExprType boolop, List *args, int location)
{
	BoolExpr   *b = makeNode(BoolExpr);

	b->boolop = boolop;
	b->args = args;
	b->location = location;
	return b;
}

Alias *
makeAlias(const char *aliasname, List *colnames)
{
	Alias	   *a = makeNode(Alias);

	a->aliasname = pstrdup(aliasname);
	a->colnames = colnames;
	return a;
}

RelabelType *
makeRelabelType(Expr *arg, Oid rtype, int32 rtypmod, Oid rcollid, CoercionForm rformat)
{
	RelabelType *r = makeNode(RelabelType);

	r->arg = arg;
	r->resulttype = rtype;
	r->resulttypmod = rtypmod;
	r->resultcollid = rcollid;
	r->relabelformat = rformat;
	r->location = -1;
	return r;
}

RangeVar *
makeRangeVar(char *schemaname, char *relname, int location)
{
	RangeVar   *r = makeNode(RangeVar);

	r->dbname = nullptr;
	r->schemaname = schemaname;
	r->relname = relname;
	r->inhOpt = INH_DEFAULT;
	r->relpersistence = 'p';
	r->alias = nullptr;
	r->location = location;
	return r;
}

/* A type named by one unqualified name. */
TypeName *
makeTypeName(char *typnam)
{
	return makeTypeNameFromNameList(lappend(NIL, makeString(typnam)));
}

TypeName *
makeTypeNameFromNameList(List *names)
{
	TypeName   *n = makeNode(TypeName);

	n->names = names;
	n->typmods = NIL;
	n->typemod = -1;
	n->location = -1;
	return n;
}

TypeName *
makeTypeNameFromOid(Oid typeOid, int32 typmod)
{
	TypeName   *n = makeNode(TypeName);

	n->typeOid = typeOid;
	n->typemod = typmod;
	n->location = -1;
	return n;
}

FuncExpr *
makeFuncExpr(Oid funcid, Oid rettype, List *args, Oid funccollid, Oid inputcollid,
			 CoercionForm fformat)
{
	FuncExpr   *funcexpr = makeNode(FuncExpr);

	funcexpr->funcid = funcid;
	funcexpr->funcresulttype = rettype;
	funcexpr->funcretset = false;
	funcexpr->funcvariadic = false;
	funcexpr->funcformat = fformat;
	funcexpr->funccollid = funccollid;
	funcexpr->inputcollid = inputcollid;
	funcexpr->args = args;
	funcexpr->location = -1;
	return funcexpr;
}

DefElem *
makeDefElem(char *name, Node *arg)
{
	return makeDefElemExtended(nullptr, name, arg, DEFELEM_UNSPEC);
}

DefElem *
makeDefElemExtended(char *nameSpace, char *name, Node *arg, DefElemAction defaction)
{
	DefElem    *res = makeNode(DefElem);

	res->defnamespace = nameSpace;
	res->defname = name;
	res->arg = arg;
	res->defaction = defaction;
	return res;
}
