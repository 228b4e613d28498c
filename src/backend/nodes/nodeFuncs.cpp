/*
 * nodeFuncs.cpp
 *	  Properties of expression trees (result type, type modifier, collation,
 *	  input collation, start location, whether a set can come out) and the
 *	  generic walkers and mutators of expression, query and raw parse trees.
 *
 * This is the one place that knows, per expression kind, which field
 * answers each question and which fields hold sub-trees.  The answers come
 * from the nodes themselves; only the array type of an array sub-link is
 * looked up.  Chains through an argument are followed in a loop.
 */
#include "vortaq.h"

#include <string.h>

#include <type_traits>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/relation.h"
#include "utils/builtins.h"
#include "utils/lsyscache_types.h"
#include "vq_datum.h"

/* The first member of a list, or null for the empty list. */
static const Node *
first_member(const List *l)
{
	// A null result ends the search in the callers' loops: an AlternativeSubPlan with no subplans
	// comes out with type InvalidOid, modifier -1 and collation InvalidOid.
	return l ? (const Node *) lfirst(list_head(l)) : nullptr;
}

/* The expression of the first target entry of an analysed sub-select. */
static const Node *
sublink_first_column(const SubLink *sublink, const char *what)
{
	// The cast is provisional: before parse analysis the field holds a raw statement, so nothing
	// may be read through this pointer until the tag test below has passed.
	const Query *qtree = (const Query *) sublink->subselect;

	// The null test has to come first, since IsA reads the tag of the node it is given. The word
	// in "what" completes the message, so the same helper serves the type and the collation
	// lookups.
	if (qtree == nullptr || !IsA(qtree, Query))
		elog(ERROR, "cannot get %s for untransformed sublink", what);
	const TargetEntry *tent = (const TargetEntry *) first_member(qtree->targetList);

	// An empty target list gives null rather than an error, and the callers then report the same
	// "nothing known" value as for a null expression.
	return tent ? (const Node *) tent->expr : nullptr;
}

/* The array type of an element type, or the error when it has none. */
static Oid
array_type_of(Oid elemtype)
{
	Oid			arraytype = get_array_type(elemtype);

	// Raising the error here means the callers can use the result without a test of their own;
	// they never see InvalidOid for a missing array type.
	if (!OidIsValid(arraytype))
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("could not find array type for data type %s",
						format_type_be(elemtype))));
	return arraytype;
}

// Tells the sub-link kinds that hand out the sub-select's column from the rest, which exprType
// treats as boolean and which have modifier -1 and no collation. The three property functions must
// agree on this split, so they ask it here, for a SubLink and for the SubPlan kind alike.
static bool
is_value_sublink(SubLinkType type)
{
	return type == EXPR_SUBLINK || type == ARRAY_SUBLINK;
}

// Finds the result type by reading the field that each kind stores it in. Kinds that merely wrap
// another expression replace expr and go round the loop again, so a CollateClauseExpr over a
// NamedArgExpr over a Var takes two extra rounds and returns the Var's vartype. A null expression
// gives InvalidOid.
Oid
exprType(const Node *expr)
{
	for (;;)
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
			case T_ArrayRef:
				{
					const ArrayRef *aref = (const ArrayRef *) expr;

					/* a slice or an assignment yields the array type */
					if (aref->reflowerindexpr || aref->refassgnexpr)
						return aref->refarraytype;
					// With neither lower bounds nor an assigned value this is a fetch of one
					// element, hence the element type.
					return aref->refelemtype;
				}
			case T_FuncExpr:
				return ((const FuncExpr *) expr)->funcresulttype;
			case T_NamedArgExpr:
				expr = (const Node *) ((const NamedArgExpr *) expr)->arg;
				// Inside the switch, continue belongs to the enclosing for loop, so this restarts
				// the lookup with the argument; a break here would leave the switch and go round
				// the loop as well.
				continue;
			// The three kinds are read through one cast, which requires DistinctExpr and
			// NullIfExpr to have the same field layout as OpExpr. The same reliance recurs in the
			// collation, location and walker functions.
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
				return type_oid::bool_;
			case T_SubLink:
				{
					const SubLink *sublink = (const SubLink *) expr;

					// Answered before the sub-select is looked at, so a boolean sub-link has a
					// type even while its sub-select is still untransformed.
					if (!is_value_sublink(sublink->subLinkType))
						return type_oid::bool_;
					// This recurses instead of going round the loop because an ARRAY sub-link
					// still has to turn the column's type into its array type. For a column of
					// type int4, EXPR_SUBLINK answers int4 and ARRAY_SUBLINK the array type of
					// int4.
					Oid			type = exprType(sublink_first_column(sublink, "type"));

					return sublink->subLinkType == ARRAY_SUBLINK ? array_type_of(type) : type;
				}
			case T_SubPlan:
				{
					// A SubPlan carries the type, modifier and collation of its first column in
					// its own fields, so unlike a SubLink it needs no Query to answer from.
					const SubPlan *subplan = (const SubPlan *) expr;

					if (!is_value_sublink(subplan->subLinkType))
						return type_oid::bool_;
					if (subplan->subLinkType == ARRAY_SUBLINK)
						return array_type_of(subplan->firstColType);
					return subplan->firstColType;
				}
			case T_AlternativeSubPlan:
				// The first alternative speaks for all of them, which requires the alternatives to
				// agree in type, modifier and collation.
				expr = first_member(((const AlternativeSubPlan *) expr)->subplans);
				continue;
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
				expr = (const Node *) ((const CollateClauseExpr *) expr)->arg;
				continue;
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
			case T_XmlExpr:
				{
					XmlExprOp	op = ((const XmlExpr *) expr)->op;

					// Of the XML operations, the document test yields a boolean and serialization
					// yields text; the remaining ones yield xml. exprCollation has to match this,
					// giving a collation to the text case alone.
					if (op == IS_DOCUMENT)
						return type_oid::bool_;
					return op == IS_XMLSERIALIZE ? type_oid::text : type_oid::xml;
				}
			case T_CoerceToDomain:
				return ((const CoerceToDomain *) expr)->resulttype;
			case T_CoerceToDomainValue:
				return ((const CoerceToDomainValue *) expr)->typeId;
			case T_SetToDefault:
				return ((const SetToDefault *) expr)->typeId;
			case T_PlaceHolderVar:
				expr = (const Node *) ((const PlaceHolderVar *) expr)->phexpr;
				continue;
			default:
				// A kind without a case is an error, not InvalidOid, so a new expression kind has
				// to be added above before its type can be asked for.
				elog(ERROR, "unrecognized node type: %d", (int) nodeTag(expr));
				return InvalidOid;
		}
	}
}

/*
 * The modifier shared by all of a list of expressions, each of which must
 * have the given type; -1 when they differ or the first has none.
 */
static int32
common_typmod(const List *exprs, Oid type)
{
	const ListElement *cell;
	// This start value is also the answer for an empty list, since the loop then never assigns it.
	int32		typmod = -1;
	bool		first = true;

	foreach(cell, exprs)
	{
		const Node *e = (const Node *) lfirst(cell);

		// The type is compared before the modifier because a modifier has meaning only together
		// with its type; equal numbers on different types would prove nothing.
		if (exprType(e) != type)
			return -1;
		if (first)
		{
			typmod = exprTypmod(e);
			// Once the first member has no modifier no later one can change the answer, so the
			// scan ends. Members with modifiers 24, 24 give 24; 24, 14 give -1; -1, 24 give -1
			// after the first.
			if (typmod < 0)
				return -1;
			first = false;
		}
		else if (exprTypmod(e) != typmod)
			return -1;
	}
	return typmod;
}

// Finds the type modifier in the same way as exprType finds the type, with -1 for "none or not
// known". The two treat unlisted kinds differently: here Aggref, OpExpr and others without a
// modifier fall to the default and answer -1, where exprType would raise an error for a kind it
// does not know.
int32
exprTypmod(const Node *expr)
{
	for (;;)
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
			case T_FuncExpr:
				{
					int32		coercedTypmod;

					// A function call has no modifier field to read. It has a known modifier only
					// when it is itself a length coercion, in which case the modifier is the
					// constant passed as its second argument.
					if (exprIsLengthCoercion(expr, &coercedTypmod))
						return coercedTypmod;
					return -1;
				}
			case T_NamedArgExpr:
				expr = (const Node *) ((const NamedArgExpr *) expr)->arg;
				continue;
			case T_NullIfExpr:
				// NULLIF yields its first argument or null, so the modifier of that argument holds
				// for the result. This reads the argument, whereas exprType reads the node's own
				// result type.
				expr = first_member(((const NullIfExpr *) expr)->args);
				continue;
			case T_SubLink:
				{
					const SubLink *sublink = (const SubLink *) expr;

					if (!is_value_sublink(sublink->subLinkType))
						return -1;
					// For an ARRAY sub-link this gives the modifier of the column unchanged,
					// although exprType answers with the array type: an array carries the modifier
					// of its elements. A failure is reported with the word "type" here too.
					expr = sublink_first_column(sublink, "type");
					continue;
				}
			case T_SubPlan:
				{
					const SubPlan *subplan = (const SubPlan *) expr;

					return is_value_sublink(subplan->subLinkType) ? subplan->firstColTypmod : -1;
				}
			case T_AlternativeSubPlan:
				expr = first_member(((const AlternativeSubPlan *) expr)->subplans);
				continue;
			case T_FieldSelect:
				return ((const FieldSelect *) expr)->resulttypmod;
			case T_RelabelType:
				return ((const RelabelType *) expr)->resulttypmod;
			case T_ArrayCoerceExpr:
				return ((const ArrayCoerceExpr *) expr)->resulttypmod;
			case T_CollateClauseExpr:
				expr = (const Node *) ((const CollateClauseExpr *) expr)->arg;
				continue;
			case T_CaseExpression:
				{
					// The arms wrap their results in CaseWhenArm nodes, so common_typmod, which
					// expects a list of plain expressions, cannot be used on them.
					const CaseExpression *cexpr = (const CaseExpression *) expr;
					const ListElement *cell;

					/* every result, the ELSE result first, must agree */
					if (cexpr->defresult == nullptr ||
						exprType((const Node *) cexpr->defresult) != cexpr->casetype)
						return -1;
					// The ELSE result sets the value the arms are compared with. With ELSE at
					// modifier 24 and arms at 24 and 24 the answer is 24; one arm at 14 makes it
					// -1. A CASE without an ELSE result has already answered -1.
					int32		typmod = exprTypmod((const Node *) cexpr->defresult);

					if (typmod < 0)
						return -1;
					foreach(cell, cexpr->args)
					{
						const CaseWhenArm *w = (const CaseWhenArm *) lfirst(cell);

						if (exprType((const Node *) w->result) != cexpr->casetype ||
							exprTypmod((const Node *) w->result) != typmod)
							return -1;
					}
					return typmod;
				}
			case T_CaseTestExpr:
				return ((const CaseTestExpr *) expr)->typeMod;
			case T_ArrayExpr:
				{
					const ArrayExpr *arrayexpr = (const ArrayExpr *) expr;

					if (arrayexpr->elements == NIL)
						return -1;
					// In a multidimensional array the elements are arrays themselves, so their
					// type must be compared with the array type; comparing with the element type
					// would make each one a mismatch and lose the modifier.
					return common_typmod(arrayexpr->elements,
										 arrayexpr->multidims ? arrayexpr->array_typeid
										 : arrayexpr->element_typeid);
				}
			case T_CoalesceExpression:
				{
					const CoalesceExpression *cexpr = (const CoalesceExpression *) expr;

					return common_typmod(cexpr->args, cexpr->coalescetype);
				}
			case T_GreatestLeastExpr:
				{
					const GreatestLeastExpr *mexpr = (const GreatestLeastExpr *) expr;

					return common_typmod(mexpr->args, mexpr->minmaxtype);
				}
			case T_CoerceToDomain:
				return ((const CoerceToDomain *) expr)->resulttypmod;
			case T_CoerceToDomainValue:
				return ((const CoerceToDomainValue *) expr)->typeMod;
			case T_SetToDefault:
				return ((const SetToDefault *) expr)->typeMod;
			case T_PlaceHolderVar:
				expr = (const Node *) ((const PlaceHolderVar *) expr)->phexpr;
				continue;
			// Not an error: having no modifier is normal for an expression, and -1 makes no
			// promise that could turn out wrong.
			default:
				return -1;
		}
	}
}

// Decides whether an expression forces its value to a given type modifier, and reports that
// modifier. Two shapes count: a function call made as a cast whose second argument is a non-null
// int4 constant, and an ArrayCoerceExpr with a modifier that is not negative. typmod_out may be
// null when the caller wants just the yes or no.
bool
exprIsLengthCoercion(const Node *expr, int32 *typmod_out)
{
	// Set before the first test, so each false return leaves -1 in the output and the caller never
	// reads an unset value.
	if (typmod_out != nullptr)
		*typmod_out = -1;
	if (expr == nullptr)
		return false;

	if (IsA(expr, FuncExpr))
	{
		const FuncExpr *func = (const FuncExpr *) expr;

		// The same function written as an ordinary call does not count, even with identical
		// arguments; the format field is what tells a cast from a call.
		if (func->funcformat != COERCE_EXPLICIT_CAST && func->funcformat != COERCE_IMPLICIT_CAST)
			return false;
		int			nargs = list_length(func->args);

		// The accepted shape is the value, the modifier and possibly one more argument, which is
		// not examined. The count also guarantees that the second argument fetched below exists.
		if (nargs < 2 || nargs > 3)
			return false;
		const Const *second = (const Const *) list_nth(func->args, 1);

		// The tag test comes first and short-circuits, since the argument may be any expression
		// and consttype and constisnull can be read only from a Const. A modifier computed at run
		// time is therefore not recognized.
		if (!IsA(second, Const) || second->consttype != type_oid::int4 || second->constisnull)
			return false;
		if (typmod_out != nullptr)
			*typmod_out = (int32) second->constvalue;
		return true;
	}

	if (IsA(expr, ArrayCoerceExpr))
	{
		const ArrayCoerceExpr *acoerce = (const ArrayCoerceExpr *) expr;

		// A negative modifier means that the array elements are converted in type but not forced
		// to a length.
		if (acoerce->resulttypmod < 0)
			return false;
		if (typmod_out != nullptr)
			*typmod_out = acoerce->resulttypmod;
		return true;
	}
	return false;
}

// Splits a length coercion call into the value being coerced and the modifier it is coerced to. It
// answers false when the modifier is not a constant or is null, and then leaves both outputs
// untouched. The node must be a FuncExpr with at least two arguments. The call's format and the
// constant's type are not examined, so the caller has to know that the function is a coercion of
// this form.
bool
coercion_call_target(Node *node, Node **source, int32 *new_typmod)
{
	FuncExpr   *expr = reinterpret_cast<FuncExpr *>(node);

	Assert(IsA(expr, FuncExpr) && list_length(expr->args) >= 2);
	Node	   *typmod = static_cast<Node *>(list_nth(expr->args, 1));

	if (!IsA(typmod, Const) || reinterpret_cast<Const *>(typmod)->constisnull)
		return false;
	*source = static_cast<Node *>(list_nth(expr->args, 0));
	*new_typmod = DatumGetInt32(reinterpret_cast<Const *>(typmod)->constvalue);
	return true;
}

// Puts a RelabelType on top of an expression that keeps its type and collation but claims the
// given modifier; no value is changed at run time. Relabels already on top are dropped so that
// they do not pile up: over two nested RelabelTypes on a Var the result is one RelabelType
// directly on the Var, with the outer type and collation. The tree passed in is not modified, and
// what lies under the relabels is shared with the result.
Node *
relabel_to_typmod(Node *expr, int32 typmod)
{
	// Type and collation must be read before the loop strips the relabels, because the expression
	// underneath may have different ones.
	Oid			type = exprType(expr);
	Oid			coll = exprCollation(expr);

	while (expr && IsA(expr, RelabelType))
		expr = (Node *) ((RelabelType *) expr)->arg;
	return (Node *) makeRelabelType((Expr *) expr, type, typmod, coll, COERCE_EXPLICIT_CAST);
}

// Finds the collation of an expression's result, not the one its function works with, which is the
// business of exprInputCollation. Fields are read and wrappers followed as in exprType; InvalidOid
// means that the result has no collation.
Oid
exprCollation(const Node *expr)
{
	for (;;)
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
				expr = (const Node *) ((const NamedArgExpr *) expr)->arg;
				continue;
			case T_OpExpr:
			case T_DistinctExpr:
			case T_NullIfExpr:
				return ((const OpExpr *) expr)->opcollid;
			case T_SubLink:
				{
					const SubLink *sublink = (const SubLink *) expr;

					if (!is_value_sublink(sublink->subLinkType))
						return InvalidOid;
					// For a value sub-link the collation is that of the first output column, also
					// when the result is an array built from that column.
					expr = sublink_first_column(sublink, "collation");
					continue;
				}
			case T_SubPlan:
				{
					const SubPlan *subplan = (const SubPlan *) expr;

					return is_value_sublink(subplan->subLinkType) ? subplan->firstColCollation
						: InvalidOid;
				}
			case T_AlternativeSubPlan:
				expr = first_member(((const AlternativeSubPlan *) expr)->subplans);
				continue;
			case T_FieldSelect:
				return ((const FieldSelect *) expr)->resultcollid;
			case T_RelabelType:
				return ((const RelabelType *) expr)->resultcollid;
			case T_CoerceViaIO:
				return ((const CoerceViaIO *) expr)->resultcollid;
			case T_ArrayCoerceExpr:
				return ((const ArrayCoerceExpr *) expr)->resultcollid;
			case T_CollateClauseExpr:
				// exprType and exprTypmod look through this node to its argument; here it must not
				// be looked through, because replacing the argument's collation is what the node
				// is for.
				return ((const CollateClauseExpr *) expr)->collOid;
			case T_CaseExpression:
				return ((const CaseExpression *) expr)->casecollid;
			case T_CaseTestExpr:
				return ((const CaseTestExpr *) expr)->collation;
			case T_ArrayExpr:
				return ((const ArrayExpr *) expr)->array_collid;
			case T_CoalesceExpression:
				return ((const CoalesceExpression *) expr)->coalescecollid;
			case T_GreatestLeastExpr:
				return ((const GreatestLeastExpr *) expr)->minmaxcollid;
			case T_XmlExpr:
				// Serialization is the one XML operation that yields text, and text needs a
				// collation; xml and boolean results have none.
				return ((const XmlExpr *) expr)->op == IS_XMLSERIALIZE ? collation_oid::default_
					: InvalidOid;
			case T_CoerceToDomain:
				return ((const CoerceToDomain *) expr)->resultcollid;
			case T_CoerceToDomainValue:
				return ((const CoerceToDomainValue *) expr)->collation;
			case T_SetToDefault:
				return ((const SetToDefault *) expr)->collation;
			case T_PlaceHolderVar:
				expr = (const Node *) ((const PlaceHolderVar *) expr)->phexpr;
				continue;
			// These yield a boolean or a row, neither of which has a collation of its own. They
			// are listed rather than left to the default so that an unknown kind still raises the
			// error.
			case T_ScalarArrayOpExpr:
			case T_BoolExpr:
			case T_FieldStore:
			case T_ConvertRowtypeExpr:
			case T_RowConstructorExpr:
			case T_RowCompareExpr:
			case T_NullTest:
			case T_BooleanTest:
			case T_CurrentOfExpr:
				return InvalidOid;
			default:
				elog(ERROR, "unrecognized node type: %d", (int) nodeTag(expr));
				return InvalidOid;
		}
	}
}

/* The input collation field of the kinds that call a function, or null. */
static Oid *
input_collation_field(Node *expr)
{
	// Returning the address of the field lets the getter and the setter share one list of kinds,
	// so they cannot disagree on which kinds have an input collation.
	if (expr == nullptr)
		return nullptr;
	switch (nodeTag(expr))
	{
		case T_Aggref:
			return &((Aggref *) expr)->inputcollid;
		case T_WindowFunc:
			return &((WindowFunc *) expr)->inputcollid;
		case T_ScalarArrayOpExpr:
			return &((ScalarArrayOpExpr *) expr)->inputcollid;
		case T_FuncExpr:
			return &((FuncExpr *) expr)->inputcollid;
		// One cast serves three kinds, on the strength of the layout they share with OpExpr.
		case T_OpExpr:
		case T_DistinctExpr:
		case T_NullIfExpr:
			return &((OpExpr *) expr)->inputcollid;
		case T_GreatestLeastExpr:
			return &((GreatestLeastExpr *) expr)->inputcollid;
		default:
			return nullptr;
	}
}

// Answers with the collation that the node's function or operator is to use, or InvalidOid for
// null and for kinds that have no such field. The const_cast is sound because the field is just
// read here.
Oid
exprInputCollation(const Node *expr)
{
	const Oid  *field = input_collation_field(const_cast<Node *>(expr));

	return field ? *field : InvalidOid;
}

// Stores the input collation if the node has a place for it and does nothing otherwise, so a
// caller may apply it to any node, or to null, without testing the kind first.
void
exprSetInputCollation(Node *expr, Oid inputcollation)
{
	Oid		   *field = input_collation_field(expr);

	if (field)
		*field = inputcollation;
}

// Stores the result collation on this one node, in the field that exprCollation reads back for the
// kind; children are not touched. The node must not be null, since its tag is read at once.
void
exprSetCollation(Node *expr, Oid collation)
{
	switch (nodeTag(expr))
	{
		case T_Var:
			((Var *) expr)->varcollid = collation;
			break;
		case T_Const:
			((Const *) expr)->constcollid = collation;
			break;
		case T_Param:
			((Param *) expr)->paramcollid = collation;
			break;
		case T_Aggref:
			((Aggref *) expr)->aggcollid = collation;
			break;
		case T_WindowFunc:
			((WindowFunc *) expr)->wincollid = collation;
			break;
		case T_ArrayRef:
			((ArrayRef *) expr)->refcollid = collation;
			break;
		case T_FuncExpr:
			((FuncExpr *) expr)->funccollid = collation;
			break;
		case T_OpExpr:
		case T_DistinctExpr:
		case T_NullIfExpr:
			((OpExpr *) expr)->opcollid = collation;
			break;
		case T_FieldSelect:
			((FieldSelect *) expr)->resultcollid = collation;
			break;
		case T_RelabelType:
			((RelabelType *) expr)->resultcollid = collation;
			break;
		case T_CoerceViaIO:
			((CoerceViaIO *) expr)->resultcollid = collation;
			break;
		case T_ArrayCoerceExpr:
			((ArrayCoerceExpr *) expr)->resultcollid = collation;
			break;
		case T_CaseExpression:
			((CaseExpression *) expr)->casecollid = collation;
			break;
		case T_ArrayExpr:
			((ArrayExpr *) expr)->array_collid = collation;
			break;
		case T_CoalesceExpression:
			((CoalesceExpression *) expr)->coalescecollid = collation;
			break;
		case T_GreatestLeastExpr:
			((GreatestLeastExpr *) expr)->minmaxcollid = collation;
			break;
		case T_CoerceToDomain:
			((CoerceToDomain *) expr)->resultcollid = collation;
			break;
		case T_CoerceToDomainValue:
			((CoerceToDomainValue *) expr)->collation = collation;
			break;
		case T_SetToDefault:
			((SetToDefault *) expr)->collation = collation;
			break;
		case T_NamedArgExpr:
		case T_ScalarArrayOpExpr:
		case T_BoolExpr:
		case T_SubLink:
		case T_FieldStore:
		case T_ConvertRowtypeExpr:
		case T_RowConstructorExpr:
		case T_RowCompareExpr:
		case T_XmlExpr:
		case T_NullTest:
		case T_BooleanTest:
		case T_CurrentOfExpr:
			/* fixed by the kind or by the inputs */
			break;
		// SubPlan, PlaceHolderVar, CaseTestExpr and CollateClauseExpr also end here: exprCollation
		// can answer for them, but this function does not accept them.
		default:
			elog(ERROR, "unrecognized node type: %d", (int) nodeTag(expr));
			break;
	}
}

/* The leftmost of two locations; a negative one is unknown. */
static int
leftmostLoc(int loc1, int loc2)
{
	// Unknown locations have to be sorted out before Min: with -1 and 12, Min alone would give -1
	// and throw away the known position 12.
	if (loc1 < 0)
		return loc2;
	if (loc2 < 0)
		return loc1;
	return Min(loc1, loc2);
}

// Finds where the text of an expression begins, for analysed and raw nodes alike, or -1 when that
// is unknown. A node's own location may be that of an operator or keyword in its middle, so many
// kinds take the leftmost of it and their arguments: for "a AND b" with AND at 14 and a at 10 the
// answer is 10.
int
exprLocation(const Node *expr)
{
	if (expr == nullptr)
		return -1;

	switch (nodeTag(expr))
	{
		case T_RangeVar:
			return ((const RangeVar *) expr)->location;
		case T_Var:
			return ((const Var *) expr)->location;
		case T_Const:
			return ((const Const *) expr)->location;
		case T_Param:
			return ((const Param *) expr)->location;
		case T_Aggref:
			return ((const Aggref *) expr)->location;
		case T_WindowFunc:
			return ((const WindowFunc *) expr)->location;
		case T_CaseExpression:
			return ((const CaseExpression *) expr)->location;
		case T_CaseWhenArm:
			return ((const CaseWhenArm *) expr)->location;
		case T_ArrayExpr:
			return ((const ArrayExpr *) expr)->location;
		case T_RowConstructorExpr:
			return ((const RowConstructorExpr *) expr)->location;
		case T_CoalesceExpression:
			return ((const CoalesceExpression *) expr)->location;
		case T_GreatestLeastExpr:
			return ((const GreatestLeastExpr *) expr)->location;
		case T_CoerceToDomainValue:
			return ((const CoerceToDomainValue *) expr)->location;
		case T_SetToDefault:
			return ((const SetToDefault *) expr)->location;
		case T_TypeName:
			return ((const TypeName *) expr)->location;
		case T_ArrayRef:
			// A subscripted expression begins with the array expression, so no subscript needs to
			// be looked at.
			return exprLocation((const Node *) ((const ArrayRef *) expr)->refexpr);
		case T_FuncExpr:
			// The argument list goes in as one node and is handled by the T_List case below.
			// Arguments can precede the function's own position when the call comes from other
			// syntax, such as a cast.
			return leftmostLoc(((const FuncExpr *) expr)->location,
							   exprLocation((const Node *) ((const FuncExpr *) expr)->args));
		case T_OpExpr:
		case T_DistinctExpr:
		case T_NullIfExpr:
			return leftmostLoc(((const OpExpr *) expr)->location,
							   exprLocation((const Node *) ((const OpExpr *) expr)->args));
		case T_ScalarArrayOpExpr:
			return leftmostLoc(((const ScalarArrayOpExpr *) expr)->location,
							   exprLocation((const Node *) ((const ScalarArrayOpExpr *) expr)->args));
		case T_BoolExpr:
			return leftmostLoc(((const BoolExpr *) expr)->location,
							   exprLocation((const Node *) ((const BoolExpr *) expr)->args));
		case T_XmlExpr:
			return leftmostLoc(((const XmlExpr *) expr)->location,
							   exprLocation((const Node *) ((const XmlExpr *) expr)->args));
		case T_NamedArgExpr:
			return leftmostLoc(((const NamedArgExpr *) expr)->location,
							   exprLocation((const Node *) ((const NamedArgExpr *) expr)->arg));
		case T_RelabelType:
			return leftmostLoc(((const RelabelType *) expr)->location,
							   exprLocation((const Node *) ((const RelabelType *) expr)->arg));
		case T_CoerceViaIO:
			return leftmostLoc(((const CoerceViaIO *) expr)->location,
							   exprLocation((const Node *) ((const CoerceViaIO *) expr)->arg));
		case T_ArrayCoerceExpr:
			return leftmostLoc(((const ArrayCoerceExpr *) expr)->location,
							   exprLocation((const Node *) ((const ArrayCoerceExpr *) expr)->arg));
		case T_ConvertRowtypeExpr:
			return leftmostLoc(((const ConvertRowtypeExpr *) expr)->location,
							   exprLocation((const Node *) ((const ConvertRowtypeExpr *) expr)->arg));
		case T_CoerceToDomain:
			return leftmostLoc(((const CoerceToDomain *) expr)->location,
							   exprLocation((const Node *) ((const CoerceToDomain *) expr)->arg));
		case T_SubLink:
			return leftmostLoc(((const SubLink *) expr)->location,
							   exprLocation(((const SubLink *) expr)->testexpr));
		case T_FieldSelect:
			return exprLocation((const Node *) ((const FieldSelect *) expr)->arg);
		case T_FieldStore:
			return exprLocation((const Node *) ((const FieldStore *) expr)->arg);
		case T_CollateClauseExpr:
			return exprLocation((const Node *) ((const CollateClauseExpr *) expr)->arg);
		case T_NullTest:
			return exprLocation((const Node *) ((const NullTest *) expr)->arg);
		case T_BooleanTest:
			return exprLocation((const Node *) ((const BooleanTest *) expr)->arg);
		case T_PlaceHolderVar:
			return exprLocation((const Node *) ((const PlaceHolderVar *) expr)->phexpr);
		case T_TargetEntry:
			return exprLocation((const Node *) ((const TargetEntry *) expr)->expr);
		case T_IntoClause:
			return exprLocation((const Node *) ((const IntoClause *) expr)->rel);
		case T_RowCompareExpr:
			// The left-hand row is written first, so the right-hand one cannot begin earlier.
			return exprLocation((const Node *) ((const RowCompareExpr *) expr)->largs);
		case T_List:
			{
				const ListElement *cell;

				/* the first member that knows where it starts */
				foreach(cell, (const List *) expr)
				{
					// Members are taken in list order and the search stops at the first known
					// location; it is not a minimum. Locations -1, 15, 8 give 15.
					int			loc = exprLocation((const Node *) lfirst(cell));

					if (loc >= 0)
						return loc;
				}
				return -1;
			}
		case T_A_Expr:
			// A prefix operator has no left operand; the null then gives -1, and leftmostLoc falls
			// back on the operator's own location.
			return leftmostLoc(((const A_Expr *) expr)->location,
							   exprLocation(((const A_Expr *) expr)->lexpr));
		case T_FuncCall:
			return leftmostLoc(((const FuncCall *) expr)->location,
							   exprLocation((const Node *) ((const FuncCall *) expr)->args));
		case T_TypeCast:
			{
				const TypeCast *tc = (const TypeCast *) expr;
				// A cast may be written with the value first, the type first or a keyword before
				// both, so three positions compete. With the argument at 20, the type name at 11
				// and the cast itself unknown the answer is 11.
				int			loc = exprLocation(tc->arg);

				if (tc->typeName)
					loc = leftmostLoc(loc, tc->typeName->location);
				return leftmostLoc(loc, tc->location);
			}
		case T_CollateClause:
			return exprLocation(((const CollateClause *) expr)->arg);
		case T_SortBy:
			return exprLocation(((const SortBy *) expr)->node);
		case T_ColumnRef:
			return ((const ColumnRef *) expr)->location;
		case T_ParamRef:
			return ((const ParamRef *) expr)->location;
		case T_A_Const:
			return ((const A_Const *) expr)->location;
		case T_A_ArrayExpr:
			return ((const A_ArrayExpr *) expr)->location;
		case T_ResTarget:
			return ((const ResTarget *) expr)->location;
		case T_WindowDef:
			return ((const WindowDef *) expr)->location;
		case T_Constraint:
			return ((const Constraint *) expr)->location;
		case T_XmlSerialize:
			return ((const XmlSerialize *) expr)->location;
		case T_WithClause:
			return ((const WithClause *) expr)->location;
		case T_CommonTableExpr:
			return ((const CommonTableExpr *) expr)->location;
		// An unlisted kind merely has no known position. This differs from exprType, which treats
		// one as an error.
		default:
			return -1;
	}
}

// Answers true at the first set-returning function or operator it meets, which stops the whole
// walk. It calls expression_tree_walker to descend, and that calls it back for the children.
static bool
expression_returns_set_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	switch (nodeTag(node))
	{
		case T_FuncExpr:
			if (((FuncExpr *) node)->funcretset)
				return true;
			break;
		// DistinctExpr and NullIfExpr are deliberately not grouped with OpExpr here: they count as
		// yielding one value, and the default branch ends the descent at them.
		case T_OpExpr:
			if (((OpExpr *) node)->opretset)
				return true;
			break;
		default:
			// Below such a node the search is cut short, since whatever its arguments contain, the
			// node itself gives one value per evaluation.
			if (expression_kind_yields_one_value(nodeTag(node)))
				return false;
			break;
	}
	return expression_tree_walker(node, expression_returns_set_walker, context);
}

// Tells whether evaluating the expression can give a set of rows instead of one value; null gives
// false. The walker needs no state, hence the null context.
bool
expression_returns_set(Node *clause)
{
	return expression_returns_set_walker(clause, nullptr);
}

/*
 * Expression walker: the children of a node, in the order of each kind.
 * "Each member of" lists are gone through here; other list fields go to the
 * walker as one List node.
 */
#define WALK(n) \
	do { \
		if (walker((Node *) (n), context)) \
			return true; \
	} while (0)
// Takes the struct type of the node and pointers to its members. Like WALK it uses the names node,
// walker and context of the function around it, and returns true from that function when the
// walker stops.
#define WALK_FIELDS(kind, ...) \
	do { \
		if (walk_fields<kind>(node, walker, context, __VA_ARGS__)) \
			return true; \
	} while (0)
// The walker sees each member but never the List node itself. The odd variable name keeps the
// macro from clashing with a variable used in its argument.
#define WALK_MEMBERS(l) \
	do { \
		const ListElement *walk_cell_; \
		foreach(walk_cell_, (l)) \
			WALK(lfirst(walk_cell_)); \
	} while (0)

/* Passes the named fields of a node to the walker in order, each as one node. */
template <typename T, typename... Fields>
static bool
walk_fields(Node *node, tree_walker_fn walker, void *context, Fields... fields)
{
	T		   *n = (T *) node;

	// The fold over || runs from left to right and stops at the first true, so the order of the
	// arguments is the order of the visits. Null children are passed on as well, so a walker has
	// to accept null.
	return (walker((Node *) (n->*fields), context) || ...);
}

// A plain bool could not tell "visited, go on" from "not handled here", and the calling walkers
// need that difference to know whether to try their own switch.
enum class WalkResult
{
	Stop,						/* the walker answered true */
	Done,						/* all children visited */
	NotCommon,					/* not one of the shared kinds */
};

// The same as WALK for a function that returns WalkResult, where returning plain true would not
// compile.
#define WALK_OR_STOP(n) \
	do { \
		if (walker((Node *) (n), context)) \
			return WalkResult::Stop; \
	} while (0)

/*
 * The kinds whose children the expression walker and the raw walker visit
 * alike, each field passed as one node: the arguments of a named argument,
 * the tests and ROW, a sub-link's test and sub-select, CASE (its value,
 * each arm's condition and result, the ELSE result), COALESCE,
 * GREATEST/LEAST, the XML functions and a WITH query.
 */
static WalkResult
walk_common_kinds(Node *node, tree_walker_fn walker, void *context)
{
	/* runaway nesting ends in an error, not a stack overflow */
	check_stack_depth();

	switch (nodeTag(node))
	{
		case T_NamedArgExpr:
			WALK_OR_STOP(((NamedArgExpr *) node)->arg);
			break;
		case T_NullTest:
			WALK_OR_STOP(((NullTest *) node)->arg);
			break;
		case T_BooleanTest:
			WALK_OR_STOP(((BooleanTest *) node)->arg);
			break;
		case T_RowConstructorExpr:
			// The list goes to the walker as one List node. A walker that passes unknown nodes
			// back to its tree walker reaches the members through the T_List case there.
			WALK_OR_STOP(((RowConstructorExpr *) node)->args);
			break;
		case T_SubLink:
			WALK_OR_STOP(((SubLink *) node)->testexpr);
			// In an analysed tree this is a Query. The walker is called on it but must enter it by
			// itself, since expression_tree_walker visits nothing below a Query.
			WALK_OR_STOP(((SubLink *) node)->subselect);
			break;
		case T_CaseExpression:
			{
				CaseExpression *caseexpr = (CaseExpression *) node;
				const ListElement *cell;

				WALK_OR_STOP(caseexpr->arg);
				foreach(cell, caseexpr->args)
				{
					// The arm itself is not shown to the walker, just its two expressions, and
					// neither walker has a case for CaseWhenArm. The mutator differs: it passes
					// the arms through and has a case for them.
					CaseWhenArm *when = (CaseWhenArm *) lfirst(cell);

					WALK_OR_STOP(when->expr);
					WALK_OR_STOP(when->result);
				}
				WALK_OR_STOP(caseexpr->defresult);
				break;
			}
		case T_CoalesceExpression:
			WALK_OR_STOP(((CoalesceExpression *) node)->args);
			break;
		case T_GreatestLeastExpr:
			WALK_OR_STOP(((GreatestLeastExpr *) node)->args);
			break;
		case T_XmlExpr:
			WALK_OR_STOP(((XmlExpr *) node)->named_args);
			WALK_OR_STOP(((XmlExpr *) node)->args);
			break;
		case T_CommonTableExpr:
			WALK_OR_STOP(((CommonTableExpr *) node)->ctequery);
			break;
		default:
			// Nothing has been visited at this point, so the caller can go on with its own switch
			// without visiting a child twice.
			return WalkResult::NotCommon;
	}
	return WalkResult::Done;
}

// Calls the walker on the children of a node, not on the node itself. The usual walker handles
// null and the kinds it cares about, then calls this function with itself to go deeper. True from
// the walker means stop, and it is passed up through all levels at once; false means that
// everything was visited.
bool
expression_tree_walker(Node *node, tree_walker_fn walker, void *context)
{
	if (node == nullptr)
		return false;

	/* The commonest leaves, answered before the nesting check: they have no children to visit. */
	if (IsA(node, Var) || IsA(node, Const))
		return false;

	WalkResult	common = walk_common_kinds(node, walker, context);

	if (common != WalkResult::NotCommon)
		return common == WalkResult::Stop;

	switch (nodeTag(node))
	{
		case T_Var:
		case T_Const:
		case T_Param:
		case T_CaseTestExpr:
		case T_CoerceToDomainValue:
		case T_SetToDefault:
		case T_CurrentOfExpr:
		case T_RangeTblRef:
		// Sub-queries are not entered by default. A walker that wants their contents has to
		// recognize the Query and call query_tree_walker on it, which also gives it the place to
		// adjust a nesting level.
		case T_Query:
		case T_SortGroupClause:
			break;
		case T_Aggref:
			{
				Aggref	   *expr = (Aggref *) node;

				WALK_MEMBERS(expr->args);
				WALK_MEMBERS(expr->aggorder);
				WALK_MEMBERS(expr->aggdistinct);
				break;
			}
		case T_WindowFunc:
			WALK_MEMBERS(((WindowFunc *) node)->args);
			break;
		case T_ScalarArrayOpExpr:
			WALK_MEMBERS(((ScalarArrayOpExpr *) node)->args);
			break;
		case T_FuncExpr:
			WALK_MEMBERS(((FuncExpr *) node)->args);
			break;
		case T_OpExpr:
		case T_DistinctExpr:
		case T_NullIfExpr:
			WALK_MEMBERS(((OpExpr *) node)->args);
			break;
		case T_BoolExpr:
			WALK_MEMBERS(((BoolExpr *) node)->args);
			break;
		case T_AppendRelInfo:
			WALK_MEMBERS(((AppendRelInfo *) node)->translated_vars);
			break;
		case T_ArrayRef:
			{
				ArrayRef   *aref = (ArrayRef *) node;

				// The list of lower bounds is empty for a plain element fetch, and the loop then
				// does nothing.
				WALK_MEMBERS(aref->refupperindexpr);
				WALK_MEMBERS(aref->reflowerindexpr);
				WALK(aref->refexpr);
				WALK(aref->refassgnexpr);
				break;
			}
		case T_FieldSelect:
			WALK(((FieldSelect *) node)->arg);
			break;
		case T_RelabelType:
			WALK(((RelabelType *) node)->arg);
			break;
		case T_CoerceViaIO:
			WALK(((CoerceViaIO *) node)->arg);
			break;
		case T_ArrayCoerceExpr:
			WALK(((ArrayCoerceExpr *) node)->arg);
			break;
		case T_ConvertRowtypeExpr:
			WALK(((ConvertRowtypeExpr *) node)->arg);
			break;
		case T_CollateClauseExpr:
			WALK(((CollateClauseExpr *) node)->arg);
			break;
		case T_CoerceToDomain:
			WALK(((CoerceToDomain *) node)->arg);
			break;
		case T_AlternativeSubPlan:
			WALK(((AlternativeSubPlan *) node)->subplans);
			break;
		case T_TargetEntry:
			WALK(((TargetEntry *) node)->expr);
			break;
		case T_PlaceHolderVar:
			WALK(((PlaceHolderVar *) node)->phexpr);
			break;
		case T_PlaceHolderInfo:
			WALK(((PlaceHolderInfo *) node)->ph_var);
			break;
		case T_SubPlan:
			// The test expression and the arguments passed in belong to the outer expression; the
			// plan behind the node is not visited.
			WALK(((SubPlan *) node)->testexpr);
			WALK_MEMBERS(((SubPlan *) node)->args);
			break;
		case T_FieldStore:
			WALK_FIELDS(FieldStore, &FieldStore::arg, &FieldStore::newvals);
			break;
		case T_ArrayExpr:
			WALK(((ArrayExpr *) node)->elements);
			break;
		case T_RowCompareExpr:
			WALK_FIELDS(RowCompareExpr, &RowCompareExpr::largs, &RowCompareExpr::rargs);
			break;
		case T_FromExpr:
			WALK_FIELDS(FromExpr, &FromExpr::fromlist, &FromExpr::quals);
			break;
		case T_JoinExpr:
			// The join's alias is left out here, while the raw walker visits it.
			WALK_FIELDS(JoinExpr, &JoinExpr::larg, &JoinExpr::rarg, &JoinExpr::quals);
			break;
		case T_SetOperationStmt:
			WALK_FIELDS(SetOperationStmt, &SetOperationStmt::larg, &SetOperationStmt::rarg);
			break;
		case T_WindowClause:
			WALK_FIELDS(WindowClause, &WindowClause::partitionClause, &WindowClause::orderClause,
						&WindowClause::startOffset, &WindowClause::endOffset);
			break;
		// Reached when a walker passes on a List it received as one node, for example the
		// arguments of COALESCE.
		case T_List:
			WALK_MEMBERS((List *) node);
			break;
		default:
			elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
			break;
	}
	return false;
}

/*
 * Expression mutator: a flat copy of the node with each named child
 * replaced by the mutator's result, in the order the children are named.
 */
template <typename T>
static T *
flat_copy(const Node *node)
{
	// T must be the true struct of the node: its size decides how many bytes are copied. Child
	// pointers in the copy still lead to the original's children until they are replaced.
	T		   *newnode = static_cast<T *>(palloc(sizeof(T)));

	memcpy(newnode, node, sizeof(T));
	return newnode;
}

template <typename T, typename... Fields>
static Node *
mutate_fields(const Node *node, tree_mutator_fn mutator, void *context, Fields... fields)
{
	// Copying first keeps the fields that are not named, such as types, collations and locations,
	// without listing them per kind.
	T		   *newnode = flat_copy<T>(node);

	((newnode->*fields = static_cast<std::remove_reference_t<decltype(newnode->*fields)>>(
		  static_cast<void *>(mutator((Node *) (newnode->*fields), context)))), ...);
	// The comma fold above has run from left to right, so the children were mutated in the order
	// given. The casts go through void pointers and check nothing: a mutator must return a node of
	// a kind that fits the field.
	return newnode;
}

// Works on a local variable that must be called newnode, and replaces the field in place with the
// mutator's result.
#define MUTATE(fld, T) (newnode->fld = (T) mutator((Node *) newnode->fld, context))
// The return is part of the macro, so the cases below need no break and do not fall through.
#define MUTATE_FIELDS(kind, ...) \
	return mutate_fields<kind>(node, mutator, context, __VA_ARGS__)

// Builds a changed copy of a node: the node is copied flat and each child is replaced by what the
// mutator returns for it. The usual mutator returns its replacement for the kinds it changes and
// calls this function with itself for the others, so that a whole new tree arises while the given
// one stays as it was. Null gives null.
Node *
expression_tree_mutator(Node *node, tree_mutator_fn mutator, void *context)
{
	if (node == nullptr)
		return nullptr;

	check_stack_depth();

	switch (nodeTag(node))
	{
		case T_Var:
			return flat_copy<Var>(node);
		case T_Const:
			/* a by-reference value is shared with the given node */
			return flat_copy<Const>(node);
		case T_Param:
		case T_CaseTestExpr:
		case T_CoerceToDomainValue:
		case T_SetToDefault:
		case T_CurrentOfExpr:
		case T_RangeTblRef:
		case T_SortGroupClause:
			return (Node *) copyObject(node);
		case T_Aggref:
			// Lists are handed over whole here, where expression_tree_walker passes the members of
			// these same lists one by one. A mutator therefore meets List nodes that a walker does
			// not, and should pass them back to this function.
			MUTATE_FIELDS(Aggref, &Aggref::args, &Aggref::aggorder, &Aggref::aggdistinct);
		case T_WindowFunc:
			MUTATE_FIELDS(WindowFunc, &WindowFunc::args);
		case T_ScalarArrayOpExpr:
			MUTATE_FIELDS(ScalarArrayOpExpr, &ScalarArrayOpExpr::args);
		case T_GreatestLeastExpr:
			MUTATE_FIELDS(GreatestLeastExpr, &GreatestLeastExpr::args);
		case T_AppendRelInfo:
			MUTATE_FIELDS(AppendRelInfo, &AppendRelInfo::translated_vars);
		case T_ArrayRef:
			MUTATE_FIELDS(ArrayRef, &ArrayRef::refupperindexpr, &ArrayRef::reflowerindexpr,
						  &ArrayRef::refexpr, &ArrayRef::refassgnexpr);
		case T_FuncExpr:
			MUTATE_FIELDS(FuncExpr, &FuncExpr::args);
		case T_OpExpr:
			MUTATE_FIELDS(OpExpr, &OpExpr::args);
		case T_DistinctExpr:
			MUTATE_FIELDS(DistinctExpr, &DistinctExpr::args);
		case T_NullIfExpr:
			MUTATE_FIELDS(NullIfExpr, &NullIfExpr::args);
		case T_BoolExpr:
			MUTATE_FIELDS(BoolExpr, &BoolExpr::args);
		case T_NamedArgExpr:
			MUTATE_FIELDS(NamedArgExpr, &NamedArgExpr::arg);
		case T_FieldSelect:
			MUTATE_FIELDS(FieldSelect, &FieldSelect::arg);
		case T_CoerceViaIO:
			MUTATE_FIELDS(CoerceViaIO, &CoerceViaIO::arg);
		case T_ConvertRowtypeExpr:
			MUTATE_FIELDS(ConvertRowtypeExpr, &ConvertRowtypeExpr::arg);
		case T_RelabelType:
			MUTATE_FIELDS(RelabelType, &RelabelType::arg);
		case T_CoerceToDomain:
			MUTATE_FIELDS(CoerceToDomain, &CoerceToDomain::arg);
		case T_ArrayCoerceExpr:
			MUTATE_FIELDS(ArrayCoerceExpr, &ArrayCoerceExpr::arg);
		case T_CollateClauseExpr:
			MUTATE_FIELDS(CollateClauseExpr, &CollateClauseExpr::arg);
		case T_NullTest:
			MUTATE_FIELDS(NullTest, &NullTest::arg);
		case T_BooleanTest:
			MUTATE_FIELDS(BooleanTest, &BooleanTest::arg);
		case T_RowConstructorExpr:
			MUTATE_FIELDS(RowConstructorExpr, &RowConstructorExpr::args);
		case T_PlaceHolderVar:
			MUTATE_FIELDS(PlaceHolderVar, &PlaceHolderVar::phexpr);
		case T_TargetEntry:
			MUTATE_FIELDS(TargetEntry, &TargetEntry::expr);
		case T_PlaceHolderInfo:
			MUTATE_FIELDS(PlaceHolderInfo, &PlaceHolderInfo::ph_var);
		case T_SubLink:
			// Unless the mutator handles a Query itself, the sub-select comes back as the same
			// pointer, and the new SubLink shares it with the old one.
			MUTATE_FIELDS(SubLink, &SubLink::testexpr, &SubLink::subselect);
		case T_SubPlan:
			MUTATE_FIELDS(SubPlan, &SubPlan::testexpr, &SubPlan::args);
		case T_AlternativeSubPlan:
			MUTATE_FIELDS(AlternativeSubPlan, &AlternativeSubPlan::subplans);
		case T_FieldStore:
			{
				// Written out because fieldnums has to be handled separately: it holds numbers,
				// not expressions, so it is copied instead of going through the mutator.
				FieldStore *newnode = flat_copy<FieldStore>(node);

				MUTATE(arg, Expr *);
				MUTATE(newvals, List *);
				// Without this the old and the new node would share one list, and a change to
				// either would show in both.
				newnode->fieldnums = list_copy(((FieldStore *) node)->fieldnums);
				return newnode;
			}
		case T_CaseExpression:
			// The arms arrive at the mutator as a List, and its members come back here one by one
			// as CaseWhenArm nodes.
			MUTATE_FIELDS(CaseExpression, &CaseExpression::arg, &CaseExpression::args,
						  &CaseExpression::defresult);
		case T_CaseWhenArm:
			MUTATE_FIELDS(CaseWhenArm, &CaseWhenArm::expr, &CaseWhenArm::result);
		case T_ArrayExpr:
			MUTATE_FIELDS(ArrayExpr, &ArrayExpr::elements);
		case T_CoalesceExpression:
			MUTATE_FIELDS(CoalesceExpression, &CoalesceExpression::args);
		case T_RowCompareExpr:
			MUTATE_FIELDS(RowCompareExpr, &RowCompareExpr::largs, &RowCompareExpr::rargs);
		case T_XmlExpr:
			MUTATE_FIELDS(XmlExpr, &XmlExpr::named_args, &XmlExpr::args);
		case T_JoinExpr:
			MUTATE_FIELDS(JoinExpr, &JoinExpr::larg, &JoinExpr::rarg, &JoinExpr::quals);
		case T_FromExpr:
			MUTATE_FIELDS(FromExpr, &FromExpr::fromlist, &FromExpr::quals);
		case T_SetOperationStmt:
			MUTATE_FIELDS(SetOperationStmt, &SetOperationStmt::larg, &SetOperationStmt::rarg);
		case T_WindowClause:
			MUTATE_FIELDS(WindowClause, &WindowClause::partitionClause,
						  &WindowClause::orderClause, &WindowClause::startOffset,
						  &WindowClause::endOffset);
		case T_CommonTableExpr:
			MUTATE_FIELDS(CommonTableExpr, &CommonTableExpr::ctequery);
		case T_List:
		case T_IntList:
		case T_OidList:
			{
				/* every member through the mutator, into a pointer list */
				List	   *result = NIL;
				const ListElement *cell;

				// A null result is appended too, so the new list keeps the length of the old one
				// and positions still match.
				foreach(cell, (List *) node)
					result = lappend(result, mutator((Node *) lfirst(cell), context));
				return (Node *) result;
			}
		case T_Query:
			/* sub-queries are the caller's to enter */
			return node;
		default:
			elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
			return nullptr;
	}
}

// Visits what the entries of a range table contain, as far as the flags allow, and returns true as
// soon as the walker does.
bool
range_table_walker(List *rtable, tree_walker_fn walker, void *context, int flags)
{
	const ListElement *cell;

	foreach(cell, rtable)
	{
		RangeTblEntry *rte = (RangeTblEntry *) lfirst(cell);

		// The entry is shown before its contents. A walker that asks for this must deal with the
		// entry itself, because expression_tree_walker has no case for one and would raise an
		// error.
		if (flags & WALK_VISIT_RTES)
			WALK(rte);
		switch (rte->rtekind)
		{
			// These hold no expression to visit here; the query behind a CTE entry is reached
			// through the cteList of the Query that defines it.
			case RTE_RELATION:
			case RTE_CTE:
				break;
			case RTE_SUBQUERY:
				if (!(flags & WALK_SKIP_RTE_SUBQUERIES))
					WALK(rte->subquery);
				break;
			case RTE_JOIN:
				if (!(flags & WALK_SKIP_JOIN_ALIASES))
					WALK(rte->joinaliasvars);
				break;
			case RTE_FUNCTION:
				WALK(rte->funcexpr);
				break;
			case RTE_VALUES:
				WALK(rte->values_lists);
				break;
		}
	}
	return false;
}

// Makes a new range table with a new entry for each old one and mutates the expressions inside.
// Fields that are not mutated or copied below stay shared with the old entry. WALK_VISIT_RTES has
// no effect here.
List *
range_table_mutator(List *rtable, tree_mutator_fn mutator, void *context, int flags)
{
	List	   *newrt = NIL;
	const ListElement *cell;

	foreach(cell, rtable)
	{
		RangeTblEntry *newnode = flat_copy<RangeTblEntry>((Node *) lfirst(cell));

		switch (newnode->rtekind)
		{
			case RTE_RELATION:
			case RTE_CTE:
				break;
			case RTE_SUBQUERY:
				// Skipping a sub-query means not mutating it, yet it is still copied in full so
				// that the result does not share it. Otherwise the mutator receives a flat copy of
				// the Query, so even one that changes the top-level Query in place leaves the
				// original struct alone. The null test is needed because flat_copy reads from its
				// argument.
				if (flags & WALK_SKIP_RTE_SUBQUERIES)
					newnode->subquery = copyObject(newnode->subquery);
				else
					newnode->subquery = (Query *) mutator(newnode->subquery
														  ? (Node *) flat_copy<Query>(newnode->subquery)
														  : nullptr, context);
				break;
			case RTE_JOIN:
				// As with sub-queries, the skipped list is copied rather than shared.
				if (flags & WALK_SKIP_JOIN_ALIASES)
					newnode->joinaliasvars = copyObject(newnode->joinaliasvars);
				else
					MUTATE(joinaliasvars, List *);
				break;
			case RTE_FUNCTION:
				MUTATE(funcexpr, Node *);
				break;
			case RTE_VALUES:
				MUTATE(values_lists, List *);
				break;
		}
		// The order must be kept: a varno refers to an entry by its position in this list.
		newrt = lappend(newrt, newnode);
	}
	return newrt;
}

// Calls the walker on the parts of a Query, which must not be null, but not on the Query itself.
// This is what a walker calls when it meets a sub-query that it wants to enter.
bool
query_tree_walker(Query *query, tree_walker_fn walker, void *context, int flags)
{
	WALK(query->targetList);
	WALK(query->returningList);
	WALK(query->jointree);
	WALK(query->setOperations);
	WALK(query->havingQual);
	WALK(query->limitOffset);
	WALK(query->limitCount);
	if (!(flags & WALK_SKIP_CTE_SUBQUERIES))
		WALK(query->cteList);
	// The range table comes last and receives the same flags, so the choices about sub-queries and
	// join aliases take effect there.
	if (!(flags & WALK_SKIP_RANGE_TABLE) &&
		range_table_walker(query->rtable, walker, context, flags))
		return true;
	return false;
}

// The mutating counterpart of query_tree_walker; returns the Query with its parts replaced.
Query *
query_tree_mutator(Query *query, tree_mutator_fn mutator, void *context, int flags)
{
	// With WALK_QUERY_IN_PLACE the results are written into the caller's own Query and the same
	// pointer is returned. Without it a flat copy takes them, and the given struct keeps its old
	// parts.
	Query	   *newnode = query;

	if (!(flags & WALK_QUERY_IN_PLACE))
		newnode = flat_copy<Query>(query);
	MUTATE(targetList, List *);
	MUTATE(returningList, List *);
	MUTATE(jointree, FromExpr *);
	MUTATE(setOperations, Node *);
	MUTATE(havingQual, Node *);
	MUTATE(limitOffset, Node *);
	MUTATE(limitCount, Node *);
	// A skipped CTE list is still copied in full, so skipping affects the mutation but not the
	// independence of the result.
	if (flags & WALK_SKIP_CTE_SUBQUERIES)
		newnode->cteList = copyObject(newnode->cteList);
	else
		MUTATE(cteList, List *);
	// The range table is rebuilt whatever the flags say; WALK_SKIP_RANGE_TABLE, which
	// query_tree_walker honours, is not consulted here.
	newnode->rtable = range_table_mutator(newnode->rtable, mutator, context, flags);
	return newnode;
}

// Starts a walk on something that may be a Query or a bare expression. For a Query the walker is
// first called on its parts, so a walker that raises a level counter on meeting a Query does not
// count the outermost one.
bool
query_or_expression_tree_walker(Node *node, tree_walker_fn walker, void *context, int flags)
{
	if (node && IsA(node, Query))
		return query_tree_walker((Query *) node, walker, context, flags);
	// Here the walker gets the top node itself, null included. Calling expression_tree_walker
	// instead would pass over that node and start with its children.
	return walker(node, context);
}

// The same entry point for mutators: a Query at the top has its parts mutated without the mutator
// seeing the Query, and anything else, null included, goes straight to the mutator.
Node *
query_or_expression_tree_mutator(Node *node, tree_mutator_fn mutator, void *context, int flags)
{
	if (node && IsA(node, Query))
		return (Node *) query_tree_mutator((Query *) node, mutator, context, flags);
	return mutator(node, context);
}

/* Raw walker: the children of a raw parse tree, each field as one node. */
bool
raw_expression_tree_walker(Node *node, tree_walker_fn walker, void *context)
{
	if (node == nullptr)
		return false;

	// This call also makes the check for runaway nesting, so the raw walker needs none of its own.
	WalkResult	common = walk_common_kinds(node, walker, context);

	if (common != WalkResult::NotCommon)
		return common == WalkResult::Stop;

	switch (nodeTag(node))
	{
		case T_Alias:
		case T_SetToDefault:
		case T_CurrentOfExpr:
		case T_Integer:
		case T_Float:
		case T_String:
		case T_BitString:
		case T_Null:
		// Names inside a column reference are not visited; a walker that looks for references has
		// to handle the ColumnRef itself.
		case T_ColumnRef:
		case T_ParamRef:
		case T_A_Const:
		case T_A_Star:
			break;
		case T_RangeVar:
			WALK(((RangeVar *) node)->alias);
			break;
		case T_JoinExpr:
			WALK_FIELDS(JoinExpr, &JoinExpr::larg, &JoinExpr::rarg, &JoinExpr::quals,
						&JoinExpr::alias);
			break;
		case T_IntoClause:
			WALK_FIELDS(IntoClause, &IntoClause::rel, &IntoClause::viewQuery);
			break;
		case T_List:
			WALK_MEMBERS((List *) node);
			break;
		case T_InsertStmt:
			// The WITH clause is visited after the parts that may refer to it, here and in the
			// other statements. A walker that keeps track of CTE names must therefore deal with
			// the clause before it descends.
			WALK_FIELDS(InsertStmt, &InsertStmt::relation, &InsertStmt::column_names,
						&InsertStmt::source_query, &InsertStmt::returning_list,
						&InsertStmt::with_clause);
			break;
		case T_DeleteFromStmt:
			WALK_FIELDS(DeleteFromStmt, &DeleteFromStmt::relation, &DeleteFromStmt::using_list,
						&DeleteFromStmt::where_clause, &DeleteFromStmt::returning_list,
						&DeleteFromStmt::with_clause);
			break;
		case T_UpdateStmt:
			WALK_FIELDS(UpdateStmt, &UpdateStmt::relation, &UpdateStmt::target_list,
						&UpdateStmt::where_clause, &UpdateStmt::from_list,
						&UpdateStmt::returning_list, &UpdateStmt::with_clause);
			break;
		case T_SelectStmt:
			// One list of fields serves a plain SELECT, a VALUES list and a set operation. Clauses
			// that are null go to the walker as null, and the two inputs of a set operation come
			// last, each to be walked as a SelectStmt.
			WALK_FIELDS(SelectStmt, &SelectStmt::distinctClause, &SelectStmt::intoClause,
						&SelectStmt::targetList, &SelectStmt::fromClause,
						&SelectStmt::whereClause, &SelectStmt::groupClause,
						&SelectStmt::havingClause, &SelectStmt::windowClause,
						&SelectStmt::valuesLists, &SelectStmt::sortClause,
						&SelectStmt::limitOffset, &SelectStmt::limitCount,
						&SelectStmt::lockingClause, &SelectStmt::withClause, &SelectStmt::larg,
						&SelectStmt::rarg);
			break;
		case T_A_Expr:
			WALK_FIELDS(A_Expr, &A_Expr::lexpr, &A_Expr::rexpr);
			break;
		case T_FuncCall:
			WALK_FIELDS(FuncCall, &FuncCall::args, &FuncCall::agg_order, &FuncCall::over);
			break;
		case T_A_Indices:
			WALK_FIELDS(A_Indices, &A_Indices::lidx, &A_Indices::uidx);
			break;
		case T_A_Indirection:
			WALK_FIELDS(A_Indirection, &A_Indirection::arg, &A_Indirection::indirection);
			break;
		case T_A_ArrayExpr:
			WALK(((A_ArrayExpr *) node)->elements);
			break;
		case T_ResTarget:
			WALK_FIELDS(ResTarget, &ResTarget::indirection, &ResTarget::val);
			break;
		case T_TypeCast:
			WALK_FIELDS(TypeCast, &TypeCast::arg, &TypeCast::typeName);
			break;
		case T_CollateClause:
			WALK(((CollateClause *) node)->arg);
			break;
		case T_SortBy:
			WALK(((SortBy *) node)->node);
			break;
		case T_WindowDef:
			WALK_FIELDS(WindowDef, &WindowDef::partitionClause, &WindowDef::orderClause,
						&WindowDef::startOffset, &WindowDef::endOffset);
			break;
		case T_RangeSubselect:
			WALK_FIELDS(RangeSubselect, &RangeSubselect::subquery, &RangeSubselect::alias);
			break;
		case T_RangeFunction:
			WALK_FIELDS(RangeFunction, &RangeFunction::funccallnode, &RangeFunction::alias);
			break;
		case T_TypeName:
			// The name of the type is skipped, but modifiers and array bounds are visited, as they
			// are lists of nodes in their own right.
			WALK_FIELDS(TypeName, &TypeName::typmods, &TypeName::arrayBounds);
			break;
		case T_ColumnDef:
			WALK_FIELDS(ColumnDef, &ColumnDef::typeName, &ColumnDef::raw_default,
						&ColumnDef::collClause);
			break;
		case T_LockingClause:
			WALK(((LockingClause *) node)->lockedRels);
			break;
		case T_XmlSerialize:
			WALK_FIELDS(XmlSerialize, &XmlSerialize::expr, &XmlSerialize::typeName);
			break;
		case T_WithClause:
			WALK(((WithClause *) node)->ctes);
			break;
		// Kinds that arise in parse analysis, such as Var, FuncExpr and OpExpr, end here, so this
		// walker cannot be used on an analysed tree.
		default:
			elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
			break;
	}
	return false;
}

// Tells which kinds give a single value whatever their arguments do, so that
// expression_returns_set_walker need not look below them. False does not mean that a kind yields a
// set, just that its own flag or its children have to be examined, as for FuncExpr and OpExpr.
bool
expression_kind_yields_one_value(NodeTag tag)
{
	switch (tag)
	{
		case T_Aggref:
		case T_WindowFunc:
		case T_DistinctExpr:
		case T_NullIfExpr:
		case T_ScalarArrayOpExpr:
		case T_BoolExpr:
		case T_SubLink:
		case T_SubPlan:
		case T_AlternativeSubPlan:
		case T_ArrayExpr:
		case T_RowConstructorExpr:
		case T_RowCompareExpr:
		case T_CoalesceExpression:
		case T_GreatestLeastExpr:
		case T_XmlExpr:
			return true;
		default:
			return false;
	}
}

// Collects the possible results of a CASE into a new list, the arms in their order and the ELSE
// result last; exprTypmod looks at the ELSE result first instead. The expressions are shared with
// the CASE, not copied.
List *
case_results(const CaseExpression *caseexpr)
{
	List	   *results = NIL;
	const ListElement *lc;

	foreach(lc, caseexpr->args)
		results = lappend(results, reinterpret_cast<CaseWhenArm *>(lfirst(lc))->result);
	// A missing ELSE adds no member, so two arms give a list of two without an ELSE and of three
	// with one. A caller that must allow for the implied null has to test defresult itself.
	if (caseexpr->defresult != nullptr)
		results = lappend(results, caseexpr->defresult);
	return results;
}
