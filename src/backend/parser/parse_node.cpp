/*
 * parse_node.cpp
 *	  The state of parse analysis for one query level, error positions in
 *	  the statement text, and the small node builders of analysis: typed
 *	  constants of literals, column Vars, and subscripts of array values.
 */
#include "vortaq.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "parser/parse_coerce.h"
#include "parser/parse_expr.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "storage/lock.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_types.h"

ParseState *
make_parsestate(ParseState *parent)
{
	ParseState *pstate = palloc_object<ParseState>();

	init_parsestate(pstate, parent);
	return pstate;
}

void
init_parsestate(ParseState *pstate, ParseState *parent)
{
	memset(pstate, 0, sizeof(*pstate));
	pstate->parent = parent;
	pstate->next_result_number = 1;
	if (parent)
	{
		/* a sub-query sees the text and hooks of its parent */
		pstate->source_text = parent->source_text;
		pstate->before_column_hook = parent->before_column_hook;
		pstate->after_column_hook = parent->after_column_hook;
		pstate->param_reference_hook = parent->param_reference_hook;
		pstate->param_coercion_hook = parent->param_coercion_hook;
		pstate->hook_state = parent->hook_state;
	}
}

void
free_parsestate(ParseState *pstate)
{
	finish_parsestate(pstate);
	pfree(pstate);
}

void
finish_parsestate(ParseState *pstate)
{
	/*
	 * Checked here rather than while the list grows, so that every way of
	 * building a target list is covered once; the row format cannot hold
	 * more columns.
	 */
	if (pstate->next_result_number - 1 > MaxTupleAttributeNumber)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("target lists can have at most %d entries", MaxTupleAttributeNumber)));

	/* the lock is kept until the end of the transaction */
	if (pstate->target_relation != nullptr)
		relation_close(pstate->target_relation, NoLock);
}

int
parser_errposition(ParseState *pstate, int location)
{
	if (location < 0 || pstate == nullptr || pstate->source_text == nullptr)
		return 0;
	return errposition(vq_mbstrlen_with_len(pstate->source_text, location) + 1);
}

/* Gives the report being made the cursor position of the saved location. */
static void
errposition_context_callback(void *arg)
{
	ErrorPositionCallbackState *pcbstate = static_cast<ErrorPositionCallbackState *>(arg);

	if (geterrcode() == ERRCODE_QUERY_CANCELED)
		return;
	(void) parser_errposition(pcbstate->pstate, pcbstate->location);
}

void
setup_parser_errposition_callback(ErrorPositionCallbackState *pcbstate, ParseState *pstate,
								  int location)
{
	pcbstate->pstate = pstate;
	pcbstate->location = location;
	pcbstate->errcallback.callback = errposition_context_callback;
	pcbstate->errcallback.arg = pcbstate;
	pcbstate->errcallback.previous = error_context_stack;
	error_context_stack = &pcbstate->errcallback;
}

void
cancel_parser_errposition_callback(ErrorPositionCallbackState *pcbstate)
{
	error_context_stack = pcbstate->errcallback.previous;
}

/* A constant of a type with a variable-length representation. */
static Const *
varlena_const(Oid type, Datum value)
{
	return makeConst(type, -1, InvalidOid, -1, value, false, false);
}

static Const *
fixed_const(Oid type, Datum value)
{
	int16		len;
	bool		byval;

	/*
	 * int4, the type of most literals, is four bytes passed by value by its
	 * definition (its datums are made with Int32GetDatum everywhere), so its
	 * row need not be read for that.
	 */
	if (type == type_oid::int4)
		return makeConst(type, -1, InvalidOid, sizeof(int32), value, false, true);
	get_typlenbyval(type, &len, &byval);
	return makeConst(type, -1, InvalidOid, len, value, false, byval);
}

/*
 * The value of a literal read by a type's input routine, whose syntax
 * errors then point at the literal.
 */
static Datum
read_literal(ParseState *pstate, Oid infunc, const char *text, int location)
{
	ErrorPositionCallbackState pcbstate;

	setup_parser_errposition_callback(&pcbstate, pstate, location);
	Datum		value = OidInputFunctionCall(infunc, const_cast<char *>(text), InvalidOid, -1);

	cancel_parser_errposition_callback(&pcbstate);
	return value;
}

Const *
make_const(ParseState *pstate, Value *value, int location)
{
	Const	   *con;

	switch (nodeTag(value))
	{
		case T_Integer:
			con = fixed_const(type_oid::int4, Int32GetDatum(intVal(value)));
			break;
		case T_Float:
			{
				/* a whole number too large for the Integer node: int4 or int8 when it fits */
				const char *str = strVal(value);
				int64		v;

				if (scanint8(str, true, &v))
				{
					if (v == (int64) (int32) v)
						con = fixed_const(type_oid::int4, Int32GetDatum((int32) v));
					else
						con = fixed_const(type_oid::int8, Int64GetDatum(v));
				}
				else
					con = varlena_const(type_oid::numeric,
										read_literal(pstate, fn_oid::numeric_in, str, location));
				break;
			}
		case T_String:
			/* the text stays untyped until its context decides */
			con = makeConst(type_oid::unknown, -1, InvalidOid, -2, CStringGetDatum(strVal(value)),
							false, false);
			break;
		case T_BitString:
			con = varlena_const(type_oid::bit,
								read_literal(pstate, fn_oid::bit_in, strVal(value), location));
			break;
		case T_Null:
			con = makeConst(type_oid::unknown, -1, InvalidOid, -2, (Datum) 0, true, false);
			break;
		default:
			elog(ERROR, "unrecognized node type: %d", (int) nodeTag(value));
			__builtin_unreachable();
	}
	con->location = location;
	return con;
}

Var *
make_var(ParseState *pstate, RangeTblEntry *rte, int attrno, int location)
{
	int			sublevels_up;
	int			vnum = RTERangeTablePosn(pstate, rte, &sublevels_up);
	Oid			vartypeid;
	int32		type_mod;
	Oid			varcollid;

	get_rte_attribute_type(rte, (int16) attrno, &vartypeid, &type_mod, &varcollid);
	Var		   *result = makeVar((uint32) vnum, (int16) attrno, vartypeid, type_mod, varcollid,
								 (uint32) sublevels_up);

	result->location = location;
	return result;
}

Oid
transformArrayType(Oid *arrayType, int32 *arrayTypmod)
{
	Oid			origArrayType = *arrayType;

	/* a domain over an array is subscripted as its base array */
	*arrayType = getBaseTypeAndTypmod(*arrayType, arrayTypmod);

	/* the vector types are subscripted as the arrays they are stored as */
	if (*arrayType == type_oid::int2vector)
		*arrayType = type_oid::_int2;
	else if (*arrayType == type_oid::oidvector)
		*arrayType = type_oid::_oid;

	FormData_vq_type form;

	if (!vq_type_form(*arrayType, &form))
		elog(ERROR, "cache lookup failed for type %u", *arrayType);
	if (form.typelem == InvalidOid)
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("cannot subscript type %s because it is not an array",
						format_type_be(origArrayType))));
	return form.typelem;
}

/* One bound of a subscript, analysed and coerced to integer. */
static Node *
transform_subscript_bound(ParseState *pstate, Node *bound)
{
	Node	   *expr = transformExpr(pstate, bound, pstate->expression_kind);
	Node	   *result = coerce_to_target_type(pstate, expr, exprType(expr), type_oid::int4, -1,
											   COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST, -1);

	if (result == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("array subscript must have type integer"),
				 parser_errposition(pstate, exprLocation(expr))));
	return result;
}

ArrayRef *
transformArraySubscripts(ParseState *pstate, Node *arrayBase, Oid arrayType, Oid elementType,
						 int32 arrayTypMod, List *indirection, Node *assignFrom)
{
	bool		isSlice = false;
	List	   *upperIndexpr = NIL;
	List	   *lowerIndexpr = NIL;
	ListElement *idx;

	if (!OidIsValid(elementType))
		elementType = transformArrayType(&arrayType, &arrayTypMod);

	/* one bound anywhere makes every subscript a range */
	foreach(idx, indirection)
	{
		A_Indices  *ai = (A_Indices *) lfirst(idx);

		if (ai->lidx != nullptr)
		{
			isSlice = true;
			break;
		}
	}

	foreach(idx, indirection)
	{
		A_Indices  *ai = (A_Indices *) lfirst(idx);

		Assert(IsA(ai, A_Indices));
		if (isSlice)
		{
			Node	   *subexpr;

			if (ai->lidx != nullptr)
				subexpr = transform_subscript_bound(pstate, ai->lidx);
			else
				subexpr = (Node *) makeConst(type_oid::int4, -1, InvalidOid, sizeof(int32),
											 Int32GetDatum(1), false, true);
			lowerIndexpr = lappend(lowerIndexpr, subexpr);
		}
		upperIndexpr = lappend(upperIndexpr, transform_subscript_bound(pstate, ai->uidx));
	}

	if (assignFrom != nullptr)
	{
		Oid			typesource = exprType(assignFrom);
		Oid			typeneeded = isSlice ? arrayType : elementType;
		Node	   *newFrom = coerce_to_target_type(pstate, assignFrom, typesource, typeneeded,
													arrayTypMod, COERCION_ASSIGNMENT,
													COERCE_IMPLICIT_CAST, -1);

		if (newFrom == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("array assignment requires type %s but expression is of type %s",
							format_type_be(typeneeded), format_type_be(typesource)),
					 errhint("You will need to rewrite or cast the expression."),
					 parser_errposition(pstate, exprLocation(assignFrom))));
		assignFrom = newFrom;
	}

	ArrayRef   *aref = makeNode(ArrayRef);

	aref->refarraytype = arrayType;
	aref->refelemtype = elementType;
	aref->reftypmod = arrayTypMod;
	/* refcollid is set by collation assignment */
	aref->refupperindexpr = upperIndexpr;
	aref->reflowerindexpr = lowerIndexpr;
	aref->refexpr = (Expr *) arrayBase;
	aref->refassgnexpr = (Expr *) assignFrom;
	return aref;
}
