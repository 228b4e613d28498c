/*
 * parse_coerce.cpp
 *	  Type coercion during analysis.
 *
 * Decides whether a value of one type may become another in a context
 * (implicit for function and operator arguments, assignment for stored
 * values, explicit for CAST), by the cast catalog, and builds the node that
 * does it at run time: a cast function call, a relabelling of the same
 * binary form, an element-wise array conversion, a trip through the text
 * form, a row conversion, a domain check.  Untyped literals are converted
 * here, during analysis, by the target type's input function.  Also the
 * common type of the expressions a construct merges.
 */
#include "vortaq.h"

#include "parser/parse_coerce.h"

#include "access/tupdesc.h"
#include "catalog/inheritance.h"
#include "catalog/vq_cast.h"
#include "catalog/vq_class.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "parser/parse_relation.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_types.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

namespace
{

/* The polymorphic pseudo-types; any is not one of them. */
bool
is_polymorphic(Oid typid)
{
	return typid == type_oid::anyelement || typid == type_oid::anyarray ||
		typid == type_oid::anynonarray || typid == type_oid::anyenum ||
		typid == type_oid::anyrange;
}

/* A named composite type: the row type of a relation. */
bool
is_complex(Oid typid)
{
	return OidIsValid(get_typ_typrelid(typid));
}

/* An array whose element type is composite. */
bool
is_composite_array(Oid typid)
{
	const Oid	elemtype = get_element_type(typid);

	return OidIsValid(elemtype) && is_complex(elemtype);
}

const FormData_vq_cast *
cast_row(HeapTuple tup)
{
	return vq_row_fixed_part<FormData_vq_cast>(tup);
}

/*
 * Whether the row type belongs to a table declared OF the composite type.
 */
bool
typeIsOfTypedTable(Oid reltypeId, Oid reloftypeId)
{
	const Oid	relid = get_typ_typrelid(reltypeId);

	if (!OidIsValid(relid))
		return false;

	HeapTuple	tup = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for relation %u", relid);
		__builtin_unreachable();
	}

	const bool	result = vq_row_fixed_part<FormData_vq_class>(tup)->reloftype == reloftypeId;

	ReleaseSysCache(tup);
	return result;
}

/* The display form of a coercion node becomes implicit cast. */
void
hide_coercion_node(Node *node)
{
	switch (nodeTag(node))
	{
		case T_FuncExpr:
			reinterpret_cast<FuncExpr *>(node)->funcformat = COERCE_IMPLICIT_CAST;
			break;
		case T_RelabelType:
			reinterpret_cast<RelabelType *>(node)->relabelformat = COERCE_IMPLICIT_CAST;
			break;
		case T_CoerceViaIO:
			reinterpret_cast<CoerceViaIO *>(node)->coerceformat = COERCE_IMPLICIT_CAST;
			break;
		case T_ArrayCoerceExpr:
			reinterpret_cast<ArrayCoerceExpr *>(node)->coerceformat = COERCE_IMPLICIT_CAST;
			break;
		case T_ConvertRowtypeExpr:
			reinterpret_cast<ConvertRowtypeExpr *>(node)->convertformat = COERCE_IMPLICIT_CAST;
			break;
		case T_RowConstructorExpr:
			reinterpret_cast<RowConstructorExpr *>(node)->row_format = COERCE_IMPLICIT_CAST;
			break;
		case T_CoerceToDomain:
			reinterpret_cast<CoerceToDomain *>(node)->coercionformat = COERCE_IMPLICIT_CAST;
			break;
		default:
			elog(ERROR, "unsupported node type: %d", (int) nodeTag(node));
	}
}

/* The node that carries out a path found by find_coercion_pathway. */
Node *
build_coercion_expression(Node *node, VqCoercionPath pathtype, Oid funcId, Oid targetTypeId,
						  int32 targetTypMod, CoercionForm cformat, int location, bool isExplicit)
{
	int			nargs = 0;

	if (OidIsValid(funcId))
		nargs = get_func_nargs(funcId);

	switch (pathtype)
	{
		case VQ_PATH_FUNCTION:
			{
				List	   *args = lappend(NIL, node);

				Assert(OidIsValid(funcId));
				if (nargs >= 2)
					args = lappend(args, makeConst(type_oid::int4, -1, InvalidOid, sizeof(int32),
												   Int32GetDatum(targetTypMod), false, true));
				if (nargs == 3)
					args = lappend(args, makeConst(type_oid::bool_, -1, InvalidOid, sizeof(bool),
												   BoolGetDatum(isExplicit), false, true));

				FuncExpr   *fexpr = makeFuncExpr(funcId, targetTypeId, args, InvalidOid, InvalidOid,
												 cformat);

				fexpr->location = location;
				return reinterpret_cast<Node *>(fexpr);
			}
		case VQ_PATH_ARRAY_ELEMENTS:
			{
				ArrayCoerceExpr *acoerce = makeNode(ArrayCoerceExpr);

				acoerce->arg = reinterpret_cast<Expr *>(node);
				acoerce->elemfuncid = funcId;
				acoerce->resulttype = targetTypeId;
				/* Only a length function that takes a modifier is given one. */
				acoerce->resulttypmod = nargs >= 2 ? targetTypMod : -1;
				acoerce->resultcollid = InvalidOid;
				acoerce->isExplicit = isExplicit;
				acoerce->coerceformat = cformat;
				acoerce->location = location;
				return reinterpret_cast<Node *>(acoerce);
			}
		case VQ_PATH_VIA_IO:
			{
				CoerceViaIO *iocoerce = makeNode(CoerceViaIO);

				Assert(!OidIsValid(funcId));
				iocoerce->arg = reinterpret_cast<Expr *>(node);
				iocoerce->resulttype = targetTypeId;
				iocoerce->resultcollid = InvalidOid;
				iocoerce->coerceformat = cformat;
				iocoerce->location = location;
				return reinterpret_cast<Node *>(iocoerce);
			}
		default:
			elog(ERROR, "unsupported pathtype %d in build_coercion_expression", (int) pathtype);
			__builtin_unreachable();
	}
}

/*
 * The type's length function applied to the node for the modifier; the node
 * itself when the modifier is negative or already the node's, or the type
 * has no length function.
 */
Node *
apply_length_coercion(Node *node, Oid targetTypeId, int32 targetTypMod, CoercionForm cformat,
					  int location, bool isExplicit, bool hideInputCoercion)
{
	if (targetTypMod < 0 || targetTypMod == exprTypmod(node))
		return node;

	Oid			funcId;
	const VqCoercionPath pathtype = find_typmod_coercion_function(targetTypeId, &funcId);

	if (pathtype == VQ_PATH_NONE)
		return node;
	if (hideInputCoercion)
		hide_coercion_node(node);
	return build_coercion_expression(node, pathtype, funcId, targetTypeId, targetTypMod, cformat,
									 location, isExplicit);
}

/* The value of a type's text input function for a literal (null: a null value). */
Datum
string_type_datum(Oid typid, char *string, int32 typmod)
{
	Oid			typinput;
	Oid			typioparam;

	getTypeInputInfo(typid, &typinput, &typioparam);
	return OidInputFunctionCall(typinput, string, typioparam, typmod);
}

/*
 * A row value (a row constructor or a whole-row reference) converted field
 * by field to a named composite type.
 */
Node *
coerce_record_to_complex(ParseState *pstate, Node *node, Oid targetTypeId, CoercionContext ccontext,
						 CoercionForm cformat, int location)
{
	List	   *args = NIL;

	if (node != nullptr && IsA(node, RowConstructorExpr))
		args = reinterpret_cast<RowConstructorExpr *>(node)->args;
	else if (node != nullptr && IsA(node, Var) && reinterpret_cast<Var *>(node)->varattno == 0)
	{
		Var		   *var = reinterpret_cast<Var *>(node);
		const int	rtindex = static_cast<int>(var->varno);
		const int	sublevels_up = static_cast<int>(var->varlevelsup);
		RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, rtindex, sublevels_up);

		expandRTE(rte, rtindex, sublevels_up, var->location, false, nullptr, &args);
	}
	else
		ereport(ERROR,
				(errcode(ERRCODE_CANNOT_COERCE),
				 errmsg("cannot cast type %s to %s", format_type_be(type_oid::record),
						format_type_be(targetTypeId)),
				 parser_coercion_errposition(pstate, location, node)));

	TupleDesc	tupdesc = lookup_rowtype_tupdesc(targetTypeId, -1);
	List	   *newargs = NIL;
	int			ucolno = 1;
	ListElement *arg = list_head(args);

	for (int i = 0; i < tupdesc->natts; i++)
	{
		const AttributeRecord *attr = tupdesc->attrs[i];

		/* A dropped column gets a placeholder and takes no field. */
		if (attr->attisdropped)
		{
			newargs = lappend(newargs, makeNullConst(type_oid::int4, -1, InvalidOid));
			continue;
		}
		if (arg == nullptr)
		{
			ereport(ERROR,
					(errcode(ERRCODE_CANNOT_COERCE),
					 errmsg("cannot cast type %s to %s", format_type_be(type_oid::record),
							format_type_be(targetTypeId)),
					 errdetail("Input has too few columns."),
					 parser_coercion_errposition(pstate, location, node)));
			__builtin_unreachable();
		}

		Node	   *expr = static_cast<Node *>(lfirst(arg));
		const Oid	exprtype = exprType(expr);
		Node	   *cexpr = coerce_to_target_type(pstate, expr, exprtype, attr->atttypid,
												  attr->atttypmod, ccontext, COERCE_IMPLICIT_CAST, -1);

		if (cexpr == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_CANNOT_COERCE),
					 errmsg("cannot cast type %s to %s", format_type_be(type_oid::record),
							format_type_be(targetTypeId)),
					 errdetail("Cannot cast type %s to %s in column %d.", format_type_be(exprtype),
							   format_type_be(attr->atttypid), ucolno),
					 parser_coercion_errposition(pstate, location, expr)));
		newargs = lappend(newargs, cexpr);
		ucolno++;
		arg = lnext(arg);
	}
	if (arg != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_CANNOT_COERCE),
				 errmsg("cannot cast type %s to %s", format_type_be(type_oid::record),
						format_type_be(targetTypeId)),
				 errdetail("Input has too many columns."),
				 parser_coercion_errposition(pstate, location, node)));
	DecrTupleDescRefCount(tupdesc);

	RowConstructorExpr *rowexpr = makeNode(RowConstructorExpr);

	rowexpr->args = newargs;
	rowexpr->row_typeid = targetTypeId;
	rowexpr->row_format = cformat;
	rowexpr->colnames = NIL;
	rowexpr->location = location;
	return reinterpret_cast<Node *>(rowexpr);
}

/* The cast catalog's context letter as a coercion context. */
CoercionContext
cast_context(char castcontext)
{
	switch (castcontext)
	{
		case 'i':
			return COERCION_IMPLICIT;
		case 'a':
			return COERCION_ASSIGNMENT;
		case 'e':
			return COERCION_EXPLICIT;
		default:
			elog(ERROR, "unrecognized castcontext: %d", (int) castcontext);
			__builtin_unreachable();
	}
}

}								/* namespace */

int
parser_coercion_errposition(ParseState *pstate, int coerce_location, Node *input_expr)
{
	if (coerce_location >= 0)
		return parser_errposition(pstate, coerce_location);
	return parser_errposition(pstate, exprLocation(input_expr));
}

Node *
coerce_to_target_type(ParseState *pstate, Node *expr, Oid exprtype, Oid targettype,
					  int32 targettypmod, CoercionContext ccontext, CoercionForm cformat,
					  int location)
{
	if (!can_coerce_type(1, &exprtype, &targettype, ccontext))
		return nullptr;

	/* The conversion goes below any COLLATE; only the outermost one is kept. */
	Node	   *origexpr = expr;

	while (expr != nullptr && IsA(expr, CollateClauseExpr))
		expr = reinterpret_cast<Node *>(reinterpret_cast<CollateClauseExpr *>(expr)->arg);

	Node	   *result = coerce_type(pstate, expr, exprtype, targettype, targettypmod, ccontext,
									 cformat, location);

	result = apply_length_coercion(result, targettype, targettypmod, cformat, location,
								   cformat != COERCE_IMPLICIT_CAST,
								   result != expr && !IsA(result, Const));

	if (expr != origexpr)
	{
		const CollateClauseExpr *outer = reinterpret_cast<CollateClauseExpr *>(origexpr);
		CollateClauseExpr *coll = makeNode(CollateClauseExpr);

		coll->arg = reinterpret_cast<Expr *>(result);
		coll->collOid = outer->collOid;
		coll->location = outer->location;
		result = reinterpret_cast<Node *>(coll);
	}
	return result;
}

Node *
coerce_type(ParseState *pstate, Node *node, Oid inputTypeId, Oid targetTypeId, int32 targetTypeMod,
			CoercionContext ccontext, CoercionForm cformat, int location)
{
	if (targetTypeId == inputTypeId || node == nullptr)
		return node;

	/* These accept anything as it is, an untyped literal included. */
	if (targetTypeId == type_oid::any || targetTypeId == type_oid::anyelement ||
		targetTypeId == type_oid::anynonarray)
		return node;

	/*
	 * These accept their values unchanged, a domain as its base type; an
	 * untyped literal goes on to the pseudo-type's input function, which
	 * refuses it.
	 */
	if ((targetTypeId == type_oid::anyarray || targetTypeId == type_oid::anyenum ||
		 targetTypeId == type_oid::anyrange) && inputTypeId != type_oid::unknown)
	{
		const Oid	baseTypeId = getBaseType(inputTypeId);

		if (baseTypeId != inputTypeId)
		{
			RelabelType *r = makeRelabelType(reinterpret_cast<Expr *>(node), baseTypeId, -1,
											 InvalidOid, cformat);

			r->location = location;
			return reinterpret_cast<Node *>(r);
		}
		return node;
	}

	if (inputTypeId == type_oid::unknown && IsA(node, Const))
	{
		/* An untyped literal: read by the target's input function now. */
		const Const *con = reinterpret_cast<const Const *>(node);
		int32		baseTypeMod = targetTypeMod;
		const Oid	baseTypeId = getBaseTypeAndTypmod(targetTypeId, &baseTypeMod);

		/*
		 * Only interval's input reads the modifier; the others get it from
		 * the length step that follows.
		 */
		const int32 inputTypeMod = baseTypeId == type_oid::interval ? baseTypeMod : -1;
		int16		typlen;
		bool		typbyval;

		get_typlenbyval(baseTypeId, &typlen, &typbyval);

		Const	   *newcon = makeNode(Const);

		newcon->consttype = baseTypeId;
		newcon->consttypmod = inputTypeMod;
		newcon->constcollid = get_typcollation(baseTypeId);
		newcon->constlen = typlen;
		newcon->constbyval = typbyval;
		newcon->constisnull = con->constisnull;
		newcon->location = con->location;

		ErrorPositionCallbackState pcbstate;

		setup_parser_errposition_callback(&pcbstate, pstate, con->location);
		newcon->constvalue =
			string_type_datum(baseTypeId, con->constisnull ? nullptr : DatumGetCString(con->constvalue),
							  inputTypeMod);
		cancel_parser_errposition_callback(&pcbstate);

		Node	   *result = reinterpret_cast<Node *>(newcon);

		if (baseTypeId != targetTypeId)
			result = coerce_to_domain(result, baseTypeId, baseTypeMod, targetTypeId, cformat,
									  location, false, false);
		return result;
	}

	if (IsA(node, Param) && pstate != nullptr && pstate->param_coercion_hook != nullptr)
	{
		Node	   *result = pstate->param_coercion_hook(pstate, reinterpret_cast<Param *>(node),
														 targetTypeId, targetTypeMod, location);

		if (result != nullptr)
			return result;
	}

	if (IsA(node, CollateClauseExpr))
	{
		/* The conversion goes below the COLLATE. */
		const CollateClauseExpr *coll = reinterpret_cast<const CollateClauseExpr *>(node);
		CollateClauseExpr *newcoll = makeNode(CollateClauseExpr);

		newcoll->arg = reinterpret_cast<Expr *>(
			coerce_type(pstate, reinterpret_cast<Node *>(coll->arg), inputTypeId, targetTypeId,
						targetTypeMod, ccontext, cformat, location));
		newcoll->collOid = coll->collOid;
		newcoll->location = coll->location;
		return reinterpret_cast<Node *>(newcoll);
	}

	Oid			funcId;
	VqCoercionPath pathtype = find_coercion_pathway(targetTypeId, inputTypeId, ccontext, &funcId);

	/*
	 * An untyped value that is no literal (a column of a sub-select or of a
	 * view, a field of a row) is read by the target's input function from
	 * its text at run time, as a literal is now.
	 */
	if (pathtype == VQ_PATH_NONE && inputTypeId == type_oid::unknown)
		pathtype = VQ_PATH_VIA_IO;
	if (pathtype != VQ_PATH_NONE)
	{
		if (pathtype != VQ_PATH_RELABEL)
		{
			int32		baseTypeMod = targetTypeMod;
			const Oid	baseTypeId = getBaseTypeAndTypmod(targetTypeId, &baseTypeMod);
			Node	   *result = build_coercion_expression(node, pathtype, funcId, baseTypeId,
														   baseTypeMod, cformat, location,
														   cformat != COERCE_IMPLICIT_CAST);

			if (targetTypeId != baseTypeId)
				result = coerce_to_domain(result, baseTypeId, baseTypeMod, targetTypeId, cformat,
										  location, true, exprIsLengthCoercion(result, nullptr));
			return result;
		}

		/*
		 * Binary-compatible: a domain target gets its check (and its length
		 * step); anything else is relabelled.
		 */
		Node	   *result = coerce_to_domain(node, InvalidOid, -1, targetTypeId, cformat, location,
											  false, false);

		if (result == node)
		{
			RelabelType *r = makeRelabelType(reinterpret_cast<Expr *>(result), targetTypeId, -1,
											 InvalidOid, cformat);

			r->location = location;
			result = reinterpret_cast<Node *>(r);
		}
		return result;
	}

	if (inputTypeId == type_oid::record && is_complex(targetTypeId))
		return coerce_record_to_complex(pstate, node, targetTypeId, ccontext, cformat, location);
	if (targetTypeId == type_oid::record && is_complex(inputTypeId))
		return node;
	if (targetTypeId == type_oid::_record && is_composite_array(inputTypeId))
		return node;
	if (typeInheritsFrom(inputTypeId, targetTypeId) || typeIsOfTypedTable(inputTypeId, targetTypeId))
	{
		ConvertRowtypeExpr *r = makeNode(ConvertRowtypeExpr);

		r->arg = reinterpret_cast<Expr *>(node);
		r->resulttype = targetTypeId;
		r->convertformat = cformat;
		r->location = location;
		return reinterpret_cast<Node *>(r);
	}
	elog(ERROR, "failed to find conversion function from %s to %s", format_type_be(inputTypeId),
		 format_type_be(targetTypeId));
	__builtin_unreachable();
}

bool
can_coerce_type(int nargs, Oid *input_typeids, Oid *target_typeids, CoercionContext ccontext)
{
	bool		have_generics = false;

	for (int i = 0; i < nargs; i++)
	{
		const Oid	inputTypeId = input_typeids[i];
		const Oid	targetTypeId = target_typeids[i];
		Oid			funcId;

		if (inputTypeId == targetTypeId)
			continue;
		if (targetTypeId == type_oid::any)
			continue;
		if (is_polymorphic(targetTypeId))
		{
			have_generics = true;
			continue;
		}
		/* An untyped literal: its conversion is tried when it is built. */
		if (inputTypeId == type_oid::unknown)
			continue;
		if (find_coercion_pathway(targetTypeId, inputTypeId, ccontext, &funcId) != VQ_PATH_NONE)
			continue;
		if (inputTypeId == type_oid::record && is_complex(targetTypeId))
			continue;
		if (targetTypeId == type_oid::record && is_complex(inputTypeId))
			continue;
		if (targetTypeId == type_oid::_record && is_composite_array(inputTypeId))
			continue;
		if (typeInheritsFrom(inputTypeId, targetTypeId) ||
			typeIsOfTypedTable(inputTypeId, targetTypeId))
			continue;
		return false;
	}

	if (have_generics && !check_generic_type_consistency(input_typeids, target_typeids, nargs))
		return false;
	return true;
}

Node *
coerce_to_domain(Node *arg, Oid baseTypeId, int32 baseTypeMod, Oid typeId, CoercionForm cformat,
				 int location, bool hideInputCoercion, bool lengthCoercionDone)
{
	if (baseTypeId == InvalidOid)
		baseTypeId = getBaseTypeAndTypmod(typeId, &baseTypeMod);
	if (baseTypeId == typeId)
		return arg;

	if (hideInputCoercion)
		hide_coercion_node(arg);

	/* The base type's modifier applies before the domain's constraints. */
	if (!lengthCoercionDone && baseTypeMod >= 0)
		arg = apply_length_coercion(arg, baseTypeId, baseTypeMod, COERCE_IMPLICIT_CAST, location,
									cformat != COERCE_IMPLICIT_CAST, false);

	CoerceToDomain *result = makeNode(CoerceToDomain);

	result->arg = reinterpret_cast<Expr *>(arg);
	result->resulttype = typeId;
	result->resulttypmod = -1;
	result->resultcollid = InvalidOid;
	result->coercionformat = cformat;
	result->location = location;
	return reinterpret_cast<Node *>(result);
}

namespace
{

/*
 * A clause expression converted to the type the construct needs, in
 * assignment context; it must not return a set.
 */
Node *
coerce_clause(ParseState *pstate, Node *node, Oid targetTypeId, const char *constructName)
{
	const Oid	inputTypeId = exprType(node);

	if (inputTypeId != targetTypeId)
	{
		Node	   *newnode = coerce_to_target_type(pstate, node, inputTypeId, targetTypeId, -1,
													COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST, -1);

		if (newnode == nullptr && targetTypeId == type_oid::bool_)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("argument of %s must be type boolean, not type %s", constructName,
							format_type_be(inputTypeId)),
					 parser_errposition(pstate, exprLocation(node))));
		if (newnode == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("argument of %s must be type %s, not type %s", constructName,
							format_type_be(targetTypeId), format_type_be(inputTypeId)),
					 parser_errposition(pstate, exprLocation(node))));
		node = newnode;
	}

	if (expression_returns_set(node))
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("argument of %s must not return a set", constructName),
				 parser_errposition(pstate, exprLocation(node))));
	return node;
}

}								/* namespace */

Node *
coerce_to_boolean(ParseState *pstate, Node *node, const char *constructName)
{
	return coerce_clause(pstate, node, type_oid::bool_, constructName);
}

Node *
coerce_to_specific_type(ParseState *pstate, Node *node, Oid targetTypeId, const char *constructName)
{
	return coerce_clause(pstate, node, targetTypeId, constructName);
}

Oid
select_common_type(ParseState *pstate, List *exprs, const char *context, Node **which_expr)
{
	Assert(exprs != NIL);

	Node	   *pexpr = static_cast<Node *>(lfirst(list_head(exprs)));
	Oid			ptype = exprType(pexpr);
	ListElement *lc = lnext(list_head(exprs));

	/* All of one known type: that type, a domain included. */
	if (ptype != type_oid::unknown)
	{
		while (lc != nullptr && exprType(static_cast<Node *>(lfirst(lc))) == ptype)
			lc = lnext(lc);
		if (lc == nullptr)
		{
			if (which_expr)
				*which_expr = pexpr;
			return ptype;
		}
	}

	/* Otherwise from the first that differed, on base types. */
	ptype = getBaseType(ptype);

	char		pcategory;
	bool		pispreferred;

	get_type_category_preferred(ptype, &pcategory, &pispreferred);

	for (; lc != nullptr; lc = lnext(lc))
	{
		Node	   *nexpr = static_cast<Node *>(lfirst(lc));
		Oid			ntype = getBaseType(exprType(nexpr));

		if (ntype == type_oid::unknown || ntype == ptype)
			continue;

		char		ncategory;
		bool		nispreferred;

		get_type_category_preferred(ntype, &ncategory, &nispreferred);
		if (ptype == type_oid::unknown)
		{
			pexpr = nexpr;
			ptype = ntype;
			pcategory = ncategory;
			pispreferred = nispreferred;
		}
		else if (ncategory != pcategory)
		{
			if (context == nullptr)
				return InvalidOid;
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 /* the first is the construct, e.g. "CASE" */
					 errmsg("%s types %s and %s cannot be matched", context, format_type_be(ptype),
							format_type_be(ntype)),
					 parser_errposition(pstate, exprLocation(nexpr))));
		}
		else if (!pispreferred && can_coerce_type(1, &ptype, &ntype, COERCION_IMPLICIT) &&
				 !can_coerce_type(1, &ntype, &ptype, COERCION_IMPLICIT))
		{
			/* The new type is more general within the category. */
			pexpr = nexpr;
			ptype = ntype;
			pcategory = ncategory;
			pispreferred = nispreferred;
		}
	}

	/* Only untyped literals: they are text. */
	if (ptype == type_oid::unknown)
		ptype = type_oid::text;

	if (which_expr)
		*which_expr = pexpr;
	return ptype;
}

Node *
coerce_to_common_type(ParseState *pstate, Node *node, Oid targetTypeId, const char *context)
{
	Oid			inputTypeId = exprType(node);

	if (inputTypeId == targetTypeId)
		return node;
	if (!can_coerce_type(1, &inputTypeId, &targetTypeId, COERCION_IMPLICIT))
		ereport(ERROR,
				(errcode(ERRCODE_CANNOT_COERCE),
				 /* the first is the construct, e.g. "CASE/WHEN" */
				 errmsg("%s could not convert type %s to %s", context, format_type_be(inputTypeId),
						format_type_be(targetTypeId)),
				 parser_errposition(pstate, exprLocation(node))));
	return coerce_type(pstate, node, inputTypeId, targetTypeId, -1, COERCION_IMPLICIT,
					   COERCE_IMPLICIT_CAST, -1);
}

namespace
{

bool
resolve_row_literals_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	/* A sub-select settled its own rows when it was analysed. */
	if (IsA(node, Query))
		return false;
	if (IsA(node, RowConstructorExpr) &&
		reinterpret_cast<RowConstructorExpr *>(node)->row_typeid == type_oid::record)
	{
		auto	   *pstate = static_cast<ParseState *>(context);
		ListElement *cell;

		foreach(cell, reinterpret_cast<RowConstructorExpr *>(node)->args)
		{
			Node	   *arg = static_cast<Node *>(lfirst(cell));

			if (exprType(arg) == type_oid::unknown)
				lfirst(cell) = coerce_type(pstate, arg, type_oid::unknown, type_oid::text, -1,
										   COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1);
		}
	}
	return expression_tree_walker(node, resolve_row_literals_walker, context);
}

}								/* namespace */

void
resolve_row_literals(ParseState *pstate, Node *expr)
{
	resolve_row_literals_walker(expr, pstate);
}

void
resolve_query_row_literals(ParseState *pstate, Query *query)
{
	query_tree_walker(query, resolve_row_literals_walker, pstate,
					  WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_SUBQUERIES);
}

VqTypeCategory
TypeCategory(Oid type)
{
	char		typcategory;
	bool		typispreferred;

	get_type_category_preferred(type, &typcategory, &typispreferred);
	Assert(typcategory != '\0');
	return typcategory;
}

bool
IsPreferredType(VqTypeCategory category, Oid type)
{
	char		typcategory;
	bool		typispreferred;

	get_type_category_preferred(type, &typcategory, &typispreferred);
	if (category == typcategory || category == '\0')
		return typispreferred;
	return false;
}

bool
IsBinaryCoercible(Oid srctype, Oid targettype)
{
	if (srctype == targettype)
		return true;

	srctype = getBaseType(srctype);
	if (srctype == targettype)
		return true;

	if (targettype == type_oid::anyarray && type_is_array(srctype))
		return true;
	if (targettype == type_oid::anynonarray && !type_is_array(srctype))
		return true;
	if (targettype == type_oid::anyenum && type_is_enum(srctype))
		return true;
	if (targettype == type_oid::anyrange && type_is_range(srctype))
		return true;
	if (targettype == type_oid::record && is_complex(srctype))
		return true;
	if (targettype == type_oid::_record && is_composite_array(srctype))
		return true;

	HeapTuple	tup = SearchSysCache(CastBySourceTarget, ObjectIdGetDatum(srctype),
									 ObjectIdGetDatum(targettype));

	if (tup == nullptr)
		return false;

	const FormData_vq_cast *cast = cast_row(tup);
	const bool	result = cast->castmethod == 'b' && cast->castcontext == 'i';

	ReleaseSysCache(tup);
	return result;
}

namespace
{

/*
 * The answers of find_coercion_pathway, kept per process.  An answer is
 * made from cast rows and type rows only (base types of domains, element
 * types, type categories), so any invalidation of either catalog cache
 * empties the table; keys are zero-filled and compared as bytes.
 */
struct CoercionPathKey
{
	Oid			target;
	Oid			source;
	int32		context;
};

struct CoercionPathEntry
{
	CoercionPathKey key;
	VqCoercionPath path;
	Oid			funcid;
};

constexpr int kCoercionPathCacheSize = 64;

DynaHashTable *coercion_path_cache = nullptr;
uint64		coercion_path_cache_hits = 0;

}								/* namespace */

/* Drops every kept answer; the next lookup makes the table again. */
void
forget_coercion_paths(Datum arg, int cacheid, uint32 hashvalue)
{
	if (coercion_path_cache != nullptr)
	{
		hash_destroy(coercion_path_cache);
		coercion_path_cache = nullptr;
	}
}

namespace
{

DynaHashTable *
coercion_paths(void)
{
	/* Cast and type changes reach forget_coercion_paths through the kept answers' table. */
	if (coercion_path_cache != nullptr)
		return coercion_path_cache;

	DynaHashControl ctl;

	memset(&ctl, 0, sizeof(ctl));
	ctl.key_size = sizeof(CoercionPathKey);
	ctl.entry_size = sizeof(CoercionPathEntry);
	ctl.hash = tag_hash;
	coercion_path_cache = hash_create("Coercion path cache", kCoercionPathCacheSize, &ctl,
									  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
	return coercion_path_cache;
}

VqCoercionPath lookup_coercion_pathway(Oid targetTypeId, Oid sourceTypeId, CoercionContext ccontext,
									   Oid *funcid);

}								/* namespace */

/*
 * The kept answer for the pair and context, else the catalogs' answer,
 * which is then kept.  While the cluster is bootstrapped rows are written
 * without invalidations, so nothing is kept then.
 */
VqCoercionPath
find_coercion_pathway(Oid targetTypeId, Oid sourceTypeId, CoercionContext ccontext, Oid *funcid)
{
	if (IsBootstrapProcessingMode())
		return lookup_coercion_pathway(targetTypeId, sourceTypeId, ccontext, funcid);

	CoercionPathKey key;

	memset(&key, 0, sizeof(key));
	key.target = targetTypeId;
	key.source = sourceTypeId;
	key.context = static_cast<int32>(ccontext);

	auto	   *entry = static_cast<CoercionPathEntry *>(hash_search(coercion_paths(), &key, HASH_ACTION_FIND,
																	nullptr));

	if (entry != nullptr)
	{
		coercion_path_cache_hits++;
		*funcid = entry->funcid;
		return entry->path;
	}

	const VqCoercionPath path = lookup_coercion_pathway(targetTypeId, sourceTypeId, ccontext, funcid);

	/* the lookup may have taken invalidations that emptied the table: enter into it as it is now */
	entry = static_cast<CoercionPathEntry *>(hash_search(coercion_paths(), &key, HASH_ACTION_ENTER, nullptr));
	entry->path = path;
	entry->funcid = *funcid;
	return path;
}

uint64
vq_coercion_path_cache_hits(void)
{
	return coercion_path_cache_hits;
}

namespace
{

VqCoercionPath
lookup_coercion_pathway(Oid targetTypeId, Oid sourceTypeId, CoercionContext ccontext, Oid *funcid)
{
	VqCoercionPath result = VQ_PATH_NONE;

	*funcid = InvalidOid;

	/* Domains convert as their base types. */
	if (OidIsValid(sourceTypeId))
		sourceTypeId = getBaseType(sourceTypeId);
	if (OidIsValid(targetTypeId))
		targetTypeId = getBaseType(targetTypeId);

	if (sourceTypeId == targetTypeId)
		return VQ_PATH_RELABEL;

	HeapTuple	tup = SearchSysCache(CastBySourceTarget, ObjectIdGetDatum(sourceTypeId),
									 ObjectIdGetDatum(targetTypeId));

	if (tup != nullptr)
	{
		/* A cast row decides, even when it is too strict for the context. */
		const FormData_vq_cast *cast = cast_row(tup);
		const CoercionContext castcontext = cast_context(cast->castcontext);

		if (ccontext >= castcontext)
		{
			switch (cast->castmethod)
			{
				case 'f':
					result = VQ_PATH_FUNCTION;
					*funcid = cast->castfunc;
					break;
				case 'b':
					result = VQ_PATH_RELABEL;
					break;
				case 'i':
					result = VQ_PATH_VIA_IO;
					break;
				default:
					elog(ERROR, "unrecognized castmethod: %d", (int) cast->castmethod);
			}
		}
		ReleaseSysCache(tup);
		return result;
	}

	/*
	 * Arrays convert element by element, except the two vector types, whose
	 * element-wise form is no real array.
	 */
	if (targetTypeId != type_oid::oidvector && targetTypeId != type_oid::int2vector)
	{
		const Oid	targetElem = get_element_type(targetTypeId);
		const Oid	sourceElem = get_base_element_type(sourceTypeId);

		if (OidIsValid(targetElem) && OidIsValid(sourceElem))
		{
			Oid			elemfuncid;
			const VqCoercionPath elempath = find_coercion_pathway(targetElem, sourceElem, ccontext,
																  &elemfuncid);

			if (elempath != VQ_PATH_NONE && elempath != VQ_PATH_ARRAY_ELEMENTS)
			{
				*funcid = elemfuncid;
				return elempath == VQ_PATH_VIA_IO ? VQ_PATH_VIA_IO : VQ_PATH_ARRAY_ELEMENTS;
			}
		}
	}

	/*
	 * Without a cast row, anything may be stored into a string type through
	 * its text form, and a string cast explicitly to anything.
	 */
	if ((ccontext == COERCION_ASSIGNMENT || ccontext == COERCION_EXPLICIT) &&
		TypeCategory(targetTypeId) == 'S')
		return VQ_PATH_VIA_IO;
	if (ccontext == COERCION_EXPLICIT && TypeCategory(sourceTypeId) == 'S')
		return VQ_PATH_VIA_IO;
	return VQ_PATH_NONE;
}

}								/* namespace */

VqCoercionPath
find_typmod_coercion_function(Oid typeId, Oid *funcid)
{
	VqCoercionPath result = VQ_PATH_FUNCTION;

	*funcid = InvalidOid;

	/* A variable-length array applies its element type's function to each element. */
	const Oid	elemtype = get_element_type(typeId);

	if (OidIsValid(elemtype) && get_typlen(typeId) == -1)
	{
		typeId = elemtype;
		result = VQ_PATH_ARRAY_ELEMENTS;
	}

	HeapTuple	tup = SearchSysCache(CastBySourceTarget, ObjectIdGetDatum(typeId),
									 ObjectIdGetDatum(typeId));

	if (tup != nullptr)
	{
		*funcid = cast_row(tup)->castfunc;
		ReleaseSysCache(tup);
	}
	if (!OidIsValid(*funcid))
		result = VQ_PATH_NONE;
	return result;
}
