/*
 * parse_expr.cpp
 *	  Expression analysis: a raw expression tree, as the grammar built it,
 *	  becomes an analysed one.
 *
 * Names become column references, literals constants, operators and
 * functions catalog objects, and every node gets its type.  The caller
 * names the clause the expression stands in (ParseExprKind); the kind is
 * kept in the parse state while the tree is analysed, so that called
 * routines can refuse what the clause does not allow and name the clause
 * in their messages.  Trees may mix raw and analysed nodes: analysed nodes
 * are returned unchanged, which the CASE rewrite relies on.
 */
#include "vortaq.h"

#include "parser/parse_expr.h"

#include "catalog/namespace.h"
#include "catalog/vq_type_oids.h"
#include "commands/dbcommands.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/var.h"
#include "parser/analyze.h"
#include "parser/parse_coerce.h"
#include "parser/parse_collate.h"
#include "parser/parse_func.h"
#include "parser/parse_oper.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "parser/parse_type.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/xml.h"

namespace
{

Node	   *analyse_node(ParseState *pstate, Node *expr);

List *
one_item(void *item)
{
	return lappend(NIL, item);
}

List *
two_items(void *first, void *second)
{
	return lappend(lappend(NIL, first), second);
}

Node *
first_of(const List *list)
{
	return static_cast<Node *>(lfirst(list_head(list)));
}

Node *
second_of(const List *list)
{
	return static_cast<Node *>(lfirst(lnext(list_head(list))));
}

Node *
last_of(const List *list)
{
	return static_cast<Node *>(lfirst(list_tail(list)));
}

/* Whether an operator name is the one unqualified name given. */
bool
is_plain_operator(const List *opname, const char *name)
{
	return list_length(opname) == 1 && strcmp(strVal(first_of(opname)), name) == 0;
}

/* The raw NULL literal. */
bool
is_null_literal(const Node *node)
{
	return node != nullptr && IsA(node, A_Const) &&
		nodeTag(&((const A_Const *) node)->val) == T_Null;
}

/* The name of a column reference with its dots, for messages. */
char *
dotted_name(ColumnRef *cref)
{
	return NameListToString(cref->fields);
}

/*
 * The whole row of a range-table entry as one Var, its columns marked as
 * read for the privilege check.
 */
Node *
whole_row_reference(ParseState *pstate, RangeTblEntry *rte, int location)
{
	int			sublevels_up = 0;
	const int	varno = RTERangeTablePosn(pstate, rte, &sublevels_up);
	Var		   *result = makeWholeRowVar(rte, static_cast<uint32>(varno),
										 static_cast<uint32>(sublevels_up), true);

	result->location = location;
	markVarForSelectPriv(pstate, result, rte);
	return (Node *) result;
}

/* What a column reference could not resolve. */
enum class ColumnRefFailure
{
	none,						/* no such column: errorMissingColumn */
	missing_relation,
	cross_database,
	too_many_names,
};

Node *
analyse_column_ref(ParseState *pstate, ColumnRef *cref)
{
	if (pstate->before_column_hook != nullptr)
	{
		Node	   *hooked = pstate->before_column_hook(pstate, cref);

		if (hooked != nullptr)
			return hooked;
	}

	ColumnRefFailure failure = ColumnRefFailure::none;
	char	   *schemaname = nullptr;
	char	   *relname = nullptr;
	char	   *colname = nullptr;
	Node	   *node = nullptr;
	const int	nnames = list_length(cref->fields);
	ListElement *cell = list_head(cref->fields);
	Node	   *names[4] = {nullptr, nullptr, nullptr, nullptr};

	for (int i = 0; i < nnames && i < 4; i++, cell = lnext(cell))
		names[i] = static_cast<Node *>(lfirst(cell));

	/* rel.col, sch.rel.col and db.sch.rel.col share the last two names' resolution. */
	auto		qualified = [&](Node *relfield, Node *colfield) {
		int			levels_up = 0;

		relname = strVal(relfield);
		RangeTblEntry *rte = refnameRangeTblEntry(pstate, schemaname, relname, cref->location,
												  &levels_up);

		if (rte == nullptr)
		{
			failure = ColumnRefFailure::missing_relation;
			return;
		}
		if (IsA(colfield, A_Star))
		{
			node = whole_row_reference(pstate, rte, cref->location);
			return;
		}
		colname = strVal(colfield);
		node = scanRTEForColumn(pstate, rte, colname, cref->location);
		if (node == nullptr)
		{
			/* rel.col may call a function named col on the row of rel. */
			Node	   *row = whole_row_reference(pstate, rte, cref->location);

			node = ParseFuncOrColumn(pstate, one_item(makeString(colname)), one_item(row), NIL,
									 false, false, false, nullptr, true, cref->location);
		}
	};

	switch (nnames)
	{
		case 1:
			{
				if (IsA(names[0], A_Star))
					ereport(ERROR,
							(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							 errmsg("row expansion via \"*\" is not supported here"),
							 parser_errposition(pstate, cref->location)));
				colname = strVal(names[0]);
				node = colNameToVar(pstate, colname, false, cref->location);
				if (node != nullptr)
					break;
				if (pstate->value_replacement != nullptr && strcmp(colname, "value") == 0)
				{
					node = copyObject(pstate->value_replacement);
					if (IsA(node, CoerceToDomainValue))
						((CoerceToDomainValue *) node)->location = cref->location;
					break;
				}

				int			levels_up = 0;
				RangeTblEntry *rte = refnameRangeTblEntry(pstate, nullptr, colname,
														  cref->location, &levels_up);

				if (rte != nullptr)
					node = whole_row_reference(pstate, rte, cref->location);
				break;
			}
		case 2:
			qualified(names[0], names[1]);
			break;
		case 3:
			schemaname = strVal(names[0]);
			qualified(names[1], names[2]);
			break;
		case 4:
			{
				const char *dbname = strVal(names[0]);
				const char *current = get_database_name(MyDatabaseId);

				schemaname = strVal(names[1]);
				if (current == nullptr || strcmp(dbname, current) != 0)
				{
					failure = ColumnRefFailure::cross_database;
					break;
				}
				qualified(names[2], names[3]);
				break;
			}
		default:
			failure = ColumnRefFailure::too_many_names;
			break;
	}

	if (pstate->after_column_hook != nullptr)
	{
		Node	   *hooked = pstate->after_column_hook(pstate, cref, node);

		if (node == nullptr)
			node = hooked;
		else if (hooked != nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_AMBIGUOUS_COLUMN),
					 errmsg("column reference \"%s\" is ambiguous", dotted_name(cref)),
					 parser_errposition(pstate, cref->location)));
	}
	if (node != nullptr)
		return node;

	switch (failure)
	{
		case ColumnRefFailure::none:
			errorMissingColumn(pstate, relname, colname, cref->location);
		case ColumnRefFailure::missing_relation:
			errorMissingRTE(pstate, makeRangeVar(schemaname, relname, cref->location));
		case ColumnRefFailure::cross_database:
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("cross-database references are not implemented: %s",
							dotted_name(cref)),
					 parser_errposition(pstate, cref->location)));
			break;
		case ColumnRefFailure::too_many_names:
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("improper qualified name (too many dotted names): %s",
							dotted_name(cref)),
					 parser_errposition(pstate, cref->location)));
			break;
	}
	__builtin_unreachable();
}

/* The error of a field that an expression does not have. */
[[noreturn]] void
unknown_field(ParseState *pstate, Node *relref, const char *field, int location)
{
	if (IsA(relref, Var) && ((Var *) relref)->varattno == 0)
	{
		const Var  *var = (const Var *) relref;
		RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, static_cast<int>(var->varno),
													static_cast<int>(var->varlevelsup));

		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_COLUMN),
				 errmsg("column %s.%s does not exist", rte->eref->aliasname, field),
				 parser_errposition(pstate, location)));
	}
	else
	{
		const Oid	reltype = exprType(relref);

		if (OidIsValid(typeidTypeRelid(reltype)))
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_COLUMN),
					 errmsg("column \"%s\" not found in data type %s", field,
							format_type_be(reltype)),
					 parser_errposition(pstate, location)));
		else if (reltype == type_oid::record)
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_COLUMN),
					 errmsg("could not identify column \"%s\" in record data type", field),
					 parser_errposition(pstate, location)));
		else
			ereport(ERROR,
					(errcode(ERRCODE_WRONG_OBJECT_TYPE),
					 errmsg("column notation .%s applied to type %s, which is not a composite type",
							field, format_type_be(reltype)),
					 parser_errposition(pstate, location)));
	}
	__builtin_unreachable();
}

Node *
apply_subscripts(ParseState *pstate, Node *base, List *subscripts)
{
	return (Node *) transformArraySubscripts(pstate, base, exprType(base), InvalidOid,
											 exprTypmod(base), subscripts, nullptr);
}

/* Field selections and subscripts written after an analysed expression. */
Node *
apply_indirection(ParseState *pstate, Node *base, List *indirection)
{
	Node	   *result = base;
	List	   *subscripts = NIL;
	const int	location = exprLocation(base);
	ListElement *cell;

	foreach(cell, indirection)
	{
		Node	   *step = static_cast<Node *>(lfirst(cell));

		if (IsA(step, A_Indices))
		{
			subscripts = lappend(subscripts, step);
			continue;
		}
		if (IsA(step, A_Star))
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("row expansion via \"*\" is not supported here"),
					 parser_errposition(pstate, location)));
		if (subscripts != NIL)
			result = apply_subscripts(pstate, result, subscripts);
		subscripts = NIL;

		Node	   *selected = ParseFuncOrColumn(pstate, one_item(step), one_item(result), NIL,
												 false, false, false, nullptr, true, location);

		if (selected == nullptr)
			unknown_field(pstate, result, strVal(step), location);
		result = selected;
	}
	if (subscripts != NIL)
		result = apply_subscripts(pstate, result, subscripts);
	return result;
}

Node *
analyse_param_ref(ParseState *pstate, ParamRef *pref)
{
	Node	   *result = nullptr;

	if (pstate->param_reference_hook != nullptr)
		result = pstate->param_reference_hook(pstate, pref);
	if (result == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_PARAMETER),
				 errmsg("there is no parameter $%d", pref->number),
				 parser_errposition(pstate, pref->location)));
	return result;
}

/*
 * The comparison of two rows, field by field.  One pair is that operator;
 * "=" and "<>" the AND or OR of the pairs; the ordering operators a
 * RowCompareExpr under the B-tree strategy they all share.
 */
Node *
row_comparison(ParseState *pstate, List *opname, List *largs, List *rargs, int location)
{
	const int	npairs = list_length(largs);

	if (npairs != list_length(rargs))
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("unequal number of entries in row expressions"),
				 parser_errposition(pstate, location)));
	if (npairs == 0)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("cannot compare rows of zero length"),
				 parser_errposition(pstate, location)));

	List	   *operators = NIL;
	ListElement *lcell = list_head(largs);
	ListElement *rcell = list_head(rargs);

	for (; lcell != nullptr; lcell = lnext(lcell), rcell = lnext(rcell))
	{
		OpExpr	   *cmp = (OpExpr *) make_op(pstate, opname, static_cast<Node *>(lfirst(lcell)),
											 static_cast<Node *>(lfirst(rcell)), location);

		if (cmp->opresulttype != type_oid::bool_)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("row comparison operator must yield type boolean, not type %s",
							format_type_be(cmp->opresulttype)),
					 parser_errposition(pstate, location)));
		if (expression_returns_set((Node *) cmp))
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("row comparison operator must not return a set"),
					 parser_errposition(pstate, location)));
		operators = lappend(operators, cmp);
	}
	if (npairs == 1)
		return first_of(operators);

	/* The strategies every operator can stand for; the lowest one is taken. */
	constexpr int kStrategies = ROWCOMPARE_NE + 1;
	bool		common[kStrategies];
	List	  **roles = palloc_array<List *>(static_cast<size_t>(npairs));
	int			i = 0;
	ListElement *cell;

	for (int s = 0; s < kStrategies; s++)
		common[s] = s >= ROWCOMPARE_LT;
	foreach(cell, operators)
	{
		bool		has[kStrategies] = {};
		ListElement *rolecell;

		roles[i] = get_op_btree_interpretation(((OpExpr *) lfirst(cell))->opno);
		foreach(rolecell, roles[i])
		{
			const int	strategy = static_cast<const OperatorBtreeRole *>(lfirst(rolecell))->strategy;

			if (strategy >= ROWCOMPARE_LT && strategy <= ROWCOMPARE_NE)
				has[strategy] = true;
		}
		for (int s = 0; s < kStrategies; s++)
			common[s] = common[s] && has[s];
		i++;
	}

	int			strategy = 0;

	for (int s = ROWCOMPARE_LT; s <= ROWCOMPARE_NE && strategy == 0; s++)
		if (common[s])
			strategy = s;
	if (strategy == 0)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("could not determine interpretation of row comparison operator %s",
						strVal(last_of(opname))),
				 errhint("Row comparison operators must be associated with btree operator families."),
				 parser_errposition(pstate, location)));

	if (strategy == ROWCOMPARE_EQ)
		return (Node *) makeBoolExpr(AND_EXPR, operators, location);
	if (strategy == ROWCOMPARE_NE)
		return (Node *) makeBoolExpr(OR_EXPR, operators, location);

	RowCompareExpr *rcexpr = makeNode(RowCompareExpr);

	i = 0;
	foreach(cell, operators)
	{
		const OpExpr *cmp = static_cast<const OpExpr *>(lfirst(cell));
		Oid			family = InvalidOid;
		ListElement *rolecell;

		foreach(rolecell, roles[i])
		{
			const OperatorBtreeRole *role = static_cast<const OperatorBtreeRole *>(lfirst(rolecell));

			if (role->strategy == strategy)
			{
				family = role->family;
				break;
			}
		}
		if (!OidIsValid(family))
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("could not determine interpretation of row comparison operator %s",
							strVal(last_of(opname))),
					 errdetail("There are multiple equally-plausible candidates."),
					 parser_errposition(pstate, location)));
		rcexpr->opnos = lappend_oid(rcexpr->opnos, cmp->opno);
		rcexpr->opfamilies = lappend_oid(rcexpr->opfamilies, family);
		rcexpr->largs = lappend(rcexpr->largs, first_of(cmp->args));
		rcexpr->rargs = lappend(rcexpr->rargs, second_of(cmp->args));
		i++;
	}
	rcexpr->rctype = static_cast<RowCompareType>(strategy);
	rcexpr->inputcollids = NIL;
	pfree(roles);
	return (Node *) rcexpr;
}

/* One IS DISTINCT FROM: the equality operator re-tagged. */
Node *
distinct_comparison(ParseState *pstate, List *opname, Node *ltree, Node *rtree, int location)
{
	Expr	   *result = make_op(pstate, opname, ltree, rtree, location);

	if (((OpExpr *) result)->opresulttype != type_oid::bool_)
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("IS DISTINCT FROM requires = operator to yield boolean"),
				 parser_errposition(pstate, location)));
	NodeSetTag(result, T_DistinctExpr);
	return (Node *) result;
}

/* IS DISTINCT FROM of two rows: the fields' tests joined by OR. */
Node *
row_distinct_comparison(ParseState *pstate, List *opname, RowConstructorExpr *lrow,
						RowConstructorExpr *rrow, int location)
{
	if (list_length(lrow->args) != list_length(rrow->args))
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("unequal number of entries in row expressions"),
				 parser_errposition(pstate, location)));

	Node	   *result = nullptr;
	ListElement *lcell = list_head(lrow->args);
	ListElement *rcell = list_head(rrow->args);

	for (; lcell != nullptr; lcell = lnext(lcell), rcell = lnext(rcell))
	{
		Node	   *cmp = distinct_comparison(pstate, opname, static_cast<Node *>(lfirst(lcell)),
											  static_cast<Node *>(lfirst(rcell)), location);

		result = result == nullptr ? cmp
			: (Node *) makeBoolExpr(OR_EXPR, two_items(result, cmp), location);
	}
	if (result == nullptr)
		result = makeBoolConst(false, false);
	return result;
}

Node *
analyse_operator(ParseState *pstate, A_Expr *a)
{
	Node	   *lexpr = a->lexpr;
	Node	   *rexpr = a->rexpr;

	if (Transform_null_equals && is_plain_operator(a->name, "=") && lexpr != nullptr &&
		rexpr != nullptr && (is_null_literal(lexpr) || is_null_literal(rexpr)) &&
		!IsA(lexpr, CaseTestExpr) && !IsA(rexpr, CaseTestExpr))
	{
		NullTest   *test = makeNode(NullTest);

		test->nulltesttype = IS_NULL;
		test->arg = (Expr *) (is_null_literal(lexpr) ? rexpr : lexpr);
		return analyse_node(pstate, (Node *) test);
	}
	if (lexpr != nullptr && IsA(lexpr, RowConstructorExpr) && rexpr != nullptr &&
		IsA(rexpr, SubLink) && ((SubLink *) rexpr)->subLinkType == EXPR_SUBLINK)
	{
		/* ROW(...) op (SELECT ...) compares the row with the sub-select's row. */
		SubLink    *sublink = (SubLink *) rexpr;

		sublink->subLinkType = ROWCOMPARE_SUBLINK;
		sublink->testexpr = lexpr;
		sublink->operName = a->name;
		sublink->location = a->location;
		return analyse_node(pstate, (Node *) sublink);
	}
	if (lexpr != nullptr && IsA(lexpr, RowConstructorExpr) && rexpr != nullptr &&
		IsA(rexpr, RowConstructorExpr))
	{
		lexpr = analyse_node(pstate, lexpr);
		rexpr = analyse_node(pstate, rexpr);
		return row_comparison(pstate, a->name, ((RowConstructorExpr *) lexpr)->args,
							  ((RowConstructorExpr *) rexpr)->args, a->location);
	}
	lexpr = analyse_node(pstate, lexpr);
	rexpr = analyse_node(pstate, rexpr);
	return (Node *) make_op(pstate, a->name, lexpr, rexpr, a->location);
}

Node *
analyse_boolean(ParseState *pstate, A_Expr *a, BoolExprType boolop, const char *name)
{
	if (boolop == NOT_EXPR)
	{
		Node	   *arg = coerce_to_boolean(pstate, analyse_node(pstate, a->rexpr), name);

		return (Node *) makeBoolExpr(NOT_EXPR, one_item(arg), a->location);
	}

	Node	   *lexpr = coerce_to_boolean(pstate, analyse_node(pstate, a->lexpr), name);
	Node	   *rexpr = coerce_to_boolean(pstate, analyse_node(pstate, a->rexpr), name);

	return (Node *) makeBoolExpr(boolop, two_items(lexpr, rexpr), a->location);
}

Node *
analyse_distinct(ParseState *pstate, A_Expr *a)
{
	Node	   *lexpr = analyse_node(pstate, a->lexpr);
	Node	   *rexpr = analyse_node(pstate, a->rexpr);

	if (lexpr != nullptr && IsA(lexpr, RowConstructorExpr) && rexpr != nullptr &&
		IsA(rexpr, RowConstructorExpr))
		return row_distinct_comparison(pstate, a->name, (RowConstructorExpr *) lexpr,
									   (RowConstructorExpr *) rexpr, a->location);
	return distinct_comparison(pstate, a->name, lexpr, rexpr, a->location);
}

Node *
analyse_nullif(ParseState *pstate, A_Expr *a)
{
	Node	   *lexpr = analyse_node(pstate, a->lexpr);
	Node	   *rexpr = analyse_node(pstate, a->rexpr);
	OpExpr	   *result = (OpExpr *) make_op(pstate, a->name, lexpr, rexpr, a->location);

	if (result->opresulttype != type_oid::bool_)
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("NULLIF requires = operator to yield boolean"),
				 parser_errposition(pstate, a->location)));
	/* The result is the first argument's value (after any coercion of it). */
	result->opresulttype = exprType(first_of(result->args));
	NodeSetTag(result, T_NullIfExpr);
	return (Node *) result;
}

/* IS [NOT] OF (type, ...): decided now, a constant. */
Node *
analyse_is_of(ParseState *pstate, A_Expr *a)
{
	Node	   *lexpr = analyse_node(pstate, a->lexpr);
	const Oid	ltype = exprType(lexpr);
	bool		matched = false;
	ListElement *cell;

	foreach(cell, (List *) a->rexpr)
	{
		if (typenameTypeId(pstate, static_cast<const TypeName *>(lfirst(cell))) == ltype)
		{
			matched = true;
			break;
		}
	}
	if (is_plain_operator(a->name, "<>"))
		matched = !matched;

	Const	   *result = (Const *) makeBoolConst(matched, false);

	result->location = a->location;
	return (Node *) result;
}

/*
 * IN and NOT IN.  Two or more elements without column references of this
 * level and with a common array type become one array comparison; each
 * other element is compared on its own, the comparisons ORed (ANDed for
 * NOT IN).
 */
Node *
analyse_in(ParseState *pstate, A_Expr *a)
{
	const bool	useOr = !is_plain_operator(a->name, "<>");
	Node	   *lexpr = analyse_node(pstate, a->lexpr);
	List	   *elements = NIL;
	List	   *constant_elements = NIL;
	List	   *variable_elements = NIL;
	ListElement *cell;

	foreach(cell, (List *) a->rexpr)
	{
		/* a list may have millions of items: a cancel is answered meanwhile */
		InterruptCheck();

		Node	   *element = analyse_node(pstate, static_cast<Node *>(lfirst(cell)));

		elements = lappend(elements, element);
		if (contain_vars_of_level(element, 0))
			variable_elements = lappend(variable_elements, element);
		else
			constant_elements = lappend(constant_elements, element);
	}

	Node	   *result = nullptr;

	if (list_length(constant_elements) > 1)
	{
		List	   *candidates = lcons(lexpr, list_copy(constant_elements));
		const Oid	scalar_type = select_common_type(pstate, candidates, nullptr, nullptr);
		Oid			array_type = InvalidOid;

		if (OidIsValid(scalar_type) && scalar_type != type_oid::record)
			array_type = get_array_type(scalar_type);
		if (OidIsValid(array_type))
		{
			ArrayExpr  *array = makeNode(ArrayExpr);

			foreach(cell, constant_elements)
			{
				InterruptCheck();
				array->elements = lappend(array->elements,
										  coerce_to_common_type(pstate,
																static_cast<Node *>(lfirst(cell)),
																scalar_type, "IN"));
			}
			array->array_typeid = array_type;
			array->array_collid = InvalidOid;
			array->element_typeid = scalar_type;
			array->multidims = false;
			array->location = -1;
			result = (Node *) make_scalar_array_op(pstate, a->name, useOr, lexpr, (Node *) array,
												   a->location);
			elements = variable_elements;
		}
	}

	foreach(cell, elements)
	{
		Node	   *element = static_cast<Node *>(lfirst(cell));
		Node	   *cmp;

		if (IsA(lexpr, RowConstructorExpr) && IsA(element, RowConstructorExpr))
			cmp = row_comparison(pstate, a->name, copyObject(((RowConstructorExpr *) lexpr)->args),
								 ((RowConstructorExpr *) element)->args, a->location);
		else
			cmp = (Node *) make_op(pstate, a->name, copyObject(lexpr), element, a->location);
		cmp = coerce_to_boolean(pstate, cmp, "IN");
		result = result == nullptr ? cmp
			: (Node *) makeBoolExpr(useOr ? OR_EXPR : AND_EXPR, two_items(result, cmp),
									a->location);
	}
	return result;
}

Node *
analyse_a_expr(ParseState *pstate, A_Expr *a)
{
	switch (a->kind)
	{
		case AEXPR_OP:
			return analyse_operator(pstate, a);
		case AEXPR_AND:
			return analyse_boolean(pstate, a, AND_EXPR, "AND");
		case AEXPR_OR:
			return analyse_boolean(pstate, a, OR_EXPR, "OR");
		case AEXPR_NOT:
			return analyse_boolean(pstate, a, NOT_EXPR, "NOT");
		case AEXPR_OP_ANY:
		case AEXPR_OP_ALL:
			{
				Node	   *lexpr = analyse_node(pstate, a->lexpr);
				Node	   *rexpr = analyse_node(pstate, a->rexpr);

				return (Node *) make_scalar_array_op(pstate, a->name, a->kind == AEXPR_OP_ANY,
													 lexpr, rexpr, a->location);
			}
		case AEXPR_DISTINCT:
			return analyse_distinct(pstate, a);
		case AEXPR_NULLIF:
			return analyse_nullif(pstate, a);
		case AEXPR_OF:
			return analyse_is_of(pstate, a);
		case AEXPR_IN:
			return analyse_in(pstate, a);
	}
	elog(ERROR, "unrecognized A_Expr kind: %d", (int) a->kind);
	__builtin_unreachable();
}

Node *
analyse_func_call(ParseState *pstate, FuncCall *fn)
{
	List	   *args = NIL;
	ListElement *cell;

	foreach(cell, fn->args)
		args = lappend(args, analyse_node(pstate, static_cast<Node *>(lfirst(cell))));
	return ParseFuncOrColumn(pstate, fn->funcname, args, fn->agg_order, fn->agg_star,
							 fn->agg_distinct, fn->func_variadic, fn->over, false, fn->location);
}

/* The message of a sub-link in a clause that does not allow one, or null. */
const char *
sublink_refusal(ParseExprKind kind)
{
	switch (kind)
	{
		case PARSE_EXPR_TABLE_CHECK:
		case PARSE_EXPR_DOMAIN_CHECK:
			return "cannot use subquery in check constraint";
		case PARSE_EXPR_COLUMN_DEFAULT:
		case PARSE_EXPR_FUNCTION_DEFAULT:
			return "cannot use subquery in DEFAULT expression";
		case PARSE_EXPR_INDEX_EXPRESSION:
			return "cannot use subquery in index expression";
		case PARSE_EXPR_INDEX_PREDICATE:
			return "cannot use subquery in index predicate";
		case PARSE_EXPR_ALTER_COLUMN_TRANSFORM:
			return "cannot use subquery in transform expression";
		case PARSE_EXPR_EXECUTE_PARAMETER:
			return "cannot use subquery in EXECUTE parameter";
		case PARSE_EXPR_TRIGGER_WHEN:
			return "cannot use subquery in trigger WHEN condition";
		default:
			return nullptr;
	}
}

Node *
analyse_sublink(ParseState *pstate, SubLink *sublink)
{
	if (IsA(sublink->subselect, Query))
		return (Node *) sublink;

	const char *refusal = sublink_refusal(pstate->expression_kind);

	if (refusal != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("%s", refusal),
				 parser_errposition(pstate, sublink->location)));

	pstate->has_sublinks = true;

	Query	   *query = parse_sub_analyze(sublink->subselect, pstate, nullptr, false);

	if (query == nullptr || !IsA(query, Query) || query->commandType != CMD_SELECT ||
		query->utilityStmt != nullptr)
		elog(ERROR, "unexpected non-SELECT command in SubLink");
	sublink->subselect = (Node *) query;

	if (sublink->subLinkType == EXISTS_SUBLINK)
	{
		sublink->testexpr = nullptr;
		sublink->operName = NIL;
		return (Node *) sublink;
	}
	if (sublink->subLinkType == EXPR_SUBLINK || sublink->subLinkType == ARRAY_SUBLINK)
	{
		ListElement *cell = list_head(query->targetList);

		if (cell == nullptr || static_cast<TargetEntry *>(lfirst(cell))->resjunk)
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("subquery must return a column"),
					 parser_errposition(pstate, sublink->location)));
		for (cell = lnext(cell); cell != nullptr; cell = lnext(cell))
			if (!static_cast<TargetEntry *>(lfirst(cell))->resjunk)
				ereport(ERROR,
						(errcode(ERRCODE_SYNTAX_ERROR),
						 errmsg("subquery must return only one column"),
						 parser_errposition(pstate, sublink->location)));
		sublink->testexpr = nullptr;
		sublink->operName = NIL;
		return (Node *) sublink;
	}

	/* ALL, ANY and row comparison: the left fields against the output columns. */
	Node	   *lefthand = analyse_node(pstate, sublink->testexpr);
	List	   *left_fields = (lefthand != nullptr && IsA(lefthand, RowConstructorExpr))
		? ((RowConstructorExpr *) lefthand)->args : one_item(lefthand);
	List	   *params = NIL;
	ListElement *cell;

	foreach(cell, query->targetList)
	{
		const TargetEntry *entry = static_cast<const TargetEntry *>(lfirst(cell));

		if (entry->resjunk)
			continue;

		Param	   *param = makeNode(Param);

		param->paramkind = PARAM_SUBLINK;
		param->paramid = entry->resno;
		param->paramtype = exprType((Node *) entry->expr);
		param->paramtypmod = exprTypmod((Node *) entry->expr);
		param->paramcollid = exprCollation((Node *) entry->expr);
		param->location = -1;
		params = lappend(params, param);
	}
	if (list_length(left_fields) > list_length(params))
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("subquery has too few columns"),
				 parser_errposition(pstate, sublink->location)));
	if (list_length(left_fields) < list_length(params))
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("subquery has too many columns"),
				 parser_errposition(pstate, sublink->location)));
	sublink->testexpr = row_comparison(pstate, sublink->operName, left_fields, params,
									   sublink->location);
	return (Node *) sublink;
}

Node *
analyse_case(ParseState *pstate, CaseExpression *c)
{
	if (OidIsValid(c->casetype))
		return (Node *) c;

	CaseExpression *result = makeNode(CaseExpression);
	Node	   *arg = analyse_node(pstate, (Node *) c->arg);
	CaseTestExpr *placeholder = nullptr;

	if (arg != nullptr)
	{
		if (exprType(arg) == type_oid::unknown)
			arg = coerce_to_common_type(pstate, arg, type_oid::text, "CASE");
		/* The operand's collation is settled now: the placeholder carries it. */
		assign_expr_collations(pstate, arg);
		placeholder = makeNode(CaseTestExpr);
		placeholder->typeId = exprType(arg);
		placeholder->typeMod = exprTypmod(arg);
		placeholder->collation = exprCollation(arg);
	}
	result->arg = (Expr *) arg;

	List	   *results = NIL;
	ListElement *cell;

	foreach(cell, c->args)
	{
		const CaseWhenArm *arm = static_cast<const CaseWhenArm *>(lfirst(cell));
		CaseWhenArm *newarm = makeNode(CaseWhenArm);
		Node	   *condition = (Node *) arm->expr;

		if (placeholder != nullptr)
			condition = (Node *) makeSimpleA_Expr(AEXPR_OP, pstrdup("="), (Node *) placeholder,
												  condition, arm->location);
		newarm->expr = (Expr *) coerce_to_boolean(pstate, analyse_node(pstate, condition),
												  "CASE/WHEN");
		newarm->result = (Expr *) analyse_node(pstate, (Node *) arm->result);
		newarm->location = arm->location;
		result->args = lappend(result->args, newarm);
		results = lappend(results, newarm->result);
	}

	Node	   *defresult = (Node *) c->defresult;

	if (defresult == nullptr)
	{
		A_Const    *null_literal = makeNode(A_Const);

		NodeSetTag(&null_literal->val, T_Null);
		null_literal->location = -1;
		defresult = (Node *) null_literal;
	}
	result->defresult = (Expr *) analyse_node(pstate, defresult);

	/* The ELSE result is the first candidate of the common type. */
	results = lcons(result->defresult, results);
	const Oid	casetype = select_common_type(pstate, results, "CASE", nullptr);

	result->casetype = casetype;
	result->defresult = (Expr *) coerce_to_common_type(pstate, (Node *) result->defresult,
													   casetype, "CASE/ELSE");
	foreach(cell, result->args)
	{
		CaseWhenArm *arm = static_cast<CaseWhenArm *>(lfirst(cell));

		arm->result = (Expr *) coerce_to_common_type(pstate, (Node *) arm->result, casetype,
													 "CASE/WHEN");
	}
	result->location = c->location;
	return (Node *) result;
}

/*
 * ARRAY[...].  As the direct argument of a cast to an array type the
 * elements are cast straight to the target (array_type, element_type,
 * typmod); otherwise their common type decides.
 */
Node *
analyse_array(ParseState *pstate, A_ArrayExpr *a, Oid array_type, Oid element_type, int32 typmod)
{
	List	   *analysed = NIL;
	bool		multidims = false;
	ListElement *cell;

	/* Nested brackets recurse here without passing through analyse_node. */
	check_stack_depth();
	foreach(cell, a->elements)
	{
		Node	   *element = static_cast<Node *>(lfirst(cell));
		Node	   *result;

		if (IsA(element, A_ArrayExpr))
		{
			result = analyse_array(pstate, (A_ArrayExpr *) element, array_type, element_type,
								   typmod);
			multidims = true;
		}
		else
		{
			result = analyse_node(pstate, element);
			if (OidIsValid(get_element_type(exprType(result))))
				multidims = true;
		}
		analysed = lappend(analysed, result);
	}

	Oid			target;
	const bool	forced = OidIsValid(array_type);

	if (forced)
		target = multidims ? array_type : element_type;
	else
	{
		if (analysed == NIL)
			ereport(ERROR,
					(errcode(ERRCODE_INDETERMINATE_DATATYPE),
					 errmsg("cannot determine type of empty array"),
					 errhint("Explicitly cast to the desired type, for example ARRAY[]::integer[]."),
					 parser_errposition(pstate, a->location)));
		target = select_common_type(pstate, analysed, "ARRAY", nullptr);
		if (multidims)
		{
			array_type = target;
			element_type = get_element_type(array_type);
			if (!OidIsValid(element_type))
				ereport(ERROR,
						(errcode(ERRCODE_UNDEFINED_OBJECT),
						 errmsg("could not find element type for data type %s",
								format_type_be(array_type)),
						 parser_errposition(pstate, a->location)));
		}
		else
		{
			element_type = target;
			array_type = get_array_type(element_type);
			if (!OidIsValid(array_type))
				ereport(ERROR,
						(errcode(ERRCODE_UNDEFINED_OBJECT),
						 errmsg("could not find array type for data type %s",
								format_type_be(element_type)),
						 parser_errposition(pstate, a->location)));
		}
	}

	ArrayExpr  *result = makeNode(ArrayExpr);

	foreach(cell, analysed)
	{
		Node	   *element = static_cast<Node *>(lfirst(cell));
		Node	   *coerced;

		if (forced)
		{
			coerced = coerce_to_target_type(pstate, element, exprType(element), target, typmod,
											COERCION_EXPLICIT, COERCE_EXPLICIT_CAST, -1);
			if (coerced == nullptr)
				ereport(ERROR,
						(errcode(ERRCODE_CANNOT_COERCE),
						 errmsg("cannot cast type %s to %s", format_type_be(exprType(element)),
								format_type_be(target)),
						 parser_errposition(pstate, exprLocation(element))));
		}
		else
			coerced = coerce_to_common_type(pstate, element, target, "ARRAY");
		result->elements = lappend(result->elements, coerced);
	}
	result->array_typeid = array_type;
	result->array_collid = InvalidOid;
	result->element_typeid = element_type;
	result->multidims = multidims;
	result->location = a->location;
	return (Node *) result;
}

Node *
analyse_type_cast(ParseState *pstate, TypeCast *tc)
{
	Oid			target_type = InvalidOid;
	int32		target_typmod = -1;
	Node	   *expr;

	if (tc->arg != nullptr && IsA(tc->arg, A_ArrayExpr))
	{
		/* ARRAY[...]::t[] casts the elements themselves to t. */
		typenameTypeIdAndMod(pstate, tc->typeName, &target_type, &target_typmod);

		int32		base_typmod = target_typmod;
		const Oid	base_type = getBaseTypeAndTypmod(target_type, &base_typmod);
		const Oid	element_type = get_element_type(base_type);

		if (OidIsValid(element_type))
			expr = analyse_array(pstate, (A_ArrayExpr *) tc->arg, base_type, element_type,
								 base_typmod);
		else
			expr = analyse_node(pstate, tc->arg);
	}
	else
	{
		expr = analyse_node(pstate, tc->arg);
		typenameTypeIdAndMod(pstate, tc->typeName, &target_type, &target_typmod);
	}

	const Oid	input_type = exprType(expr);

	if (!OidIsValid(input_type))
		return expr;

	int			location = tc->location;

	if (location < 0)
		location = tc->typeName->location;

	Node	   *result = coerce_to_target_type(pstate, expr, input_type, target_type, target_typmod,
											   COERCION_EXPLICIT, COERCE_EXPLICIT_CAST, location);

	if (result == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_CANNOT_COERCE),
				 errmsg("cannot cast type %s to %s", format_type_be(input_type),
						format_type_be(target_type)),
				 parser_coercion_errposition(pstate, location, expr)));
	return result;
}

Node *
analyse_collate_clause(ParseState *pstate, CollateClause *c)
{
	CollateClauseExpr *result = makeNode(CollateClauseExpr);

	result->arg = (Expr *) analyse_node(pstate, c->arg);

	const Oid	argtype = exprType((Node *) result->arg);

	if (!type_is_collatable(argtype) && argtype != type_oid::unknown)
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("collations are not supported by type %s", format_type_be(argtype)),
				 parser_errposition(pstate, c->location)));
	result->collOid = LookupCollation(pstate, c->collname, c->location);
	result->location = c->location;
	return (Node *) result;
}

Node *
analyse_row(ParseState *pstate, RowConstructorExpr *r)
{
	if (OidIsValid(r->row_typeid))
		return (Node *) r;

	RowConstructorExpr *result = makeNode(RowConstructorExpr);

	result->args = transformExpressionList(pstate, r->args, pstate->expression_kind);
	result->row_typeid = type_oid::record;
	result->row_format = COERCE_IMPLICIT_CAST;
	for (int field = 1; field <= list_length(result->args); field++)
	{
		constexpr size_t kNameSize = 16;
		char	   *name = static_cast<char *>(palloc(kNameSize));

		snprintf(name, kNameSize, "f%d", field);
		result->colnames = lappend(result->colnames, makeString(name));
	}
	result->location = r->location;
	return (Node *) result;
}

/* The arguments analysed and brought to their common type. */
List *
common_type_arguments(ParseState *pstate, List *args, const char *construct, Oid *common)
{
	List	   *analysed = NIL;
	List	   *coerced = NIL;
	ListElement *cell;

	foreach(cell, args)
		analysed = lappend(analysed, analyse_node(pstate, static_cast<Node *>(lfirst(cell))));
	*common = select_common_type(pstate, analysed, construct, nullptr);
	foreach(cell, analysed)
		coerced = lappend(coerced, coerce_to_common_type(pstate, static_cast<Node *>(lfirst(cell)),
														 *common, construct));
	return coerced;
}

Node *
analyse_coalesce(ParseState *pstate, CoalesceExpression *c)
{
	CoalesceExpression *result = makeNode(CoalesceExpression);

	result->args = common_type_arguments(pstate, c->args, "COALESCE", &result->coalescetype);
	result->location = c->location;
	return (Node *) result;
}

Node *
analyse_greatest_least(ParseState *pstate, GreatestLeastExpr *m)
{
	GreatestLeastExpr *result = makeNode(GreatestLeastExpr);

	result->op = m->op;
	result->args = common_type_arguments(pstate, m->args,
										 m->op == IS_GREATEST ? "GREATEST" : "LEAST",
										 &result->minmaxtype);
	result->location = m->location;
	return (Node *) result;
}

Node *
analyse_xml(ParseState *pstate, XmlExpr *x)
{
	if (OidIsValid(x->type))
		return (Node *) x;

	XmlExpr    *result = makeNode(XmlExpr);

	result->op = x->op;
	result->name = x->name != nullptr ? map_sql_identifier_to_xml_name(x->name, false, false)
		: nullptr;
	result->xmloption = x->xmloption;
	result->type = type_oid::xml;
	result->typmod = -1;
	result->location = x->location;

	ListElement *cell;

	foreach(cell, x->named_args)
	{
		ResTarget  *target = static_cast<ResTarget *>(lfirst(cell));
		Node	   *value = analyse_node(pstate, target->val);
		char	   *name;

		if (target->name != nullptr)
			name = map_sql_identifier_to_xml_name(target->name, false, false);
		else if (IsA(target->val, ColumnRef))
			name = map_sql_identifier_to_xml_name(FigureColname(target->val), true, false);
		else
		{
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 x->op == IS_XMLELEMENT
					 ? errmsg("unnamed XML attribute value must be a column reference")
					 : errmsg("unnamed XML element value must be a column reference"),
					 parser_errposition(pstate, target->location)));
			__builtin_unreachable();
		}
		if (x->op == IS_XMLELEMENT)
		{
			ListElement *seen;

			foreach(seen, result->arg_names)
				if (strcmp(name, strVal(lfirst(seen))) == 0)
					ereport(ERROR,
							(errcode(ERRCODE_SYNTAX_ERROR),
							 errmsg("XML attribute name \"%s\" appears more than once", name),
							 parser_errposition(pstate, target->location)));
		}
		result->named_args = lappend(result->named_args, value);
		result->arg_names = lappend(result->arg_names, makeString(name));
	}

	int			position = 0;

	foreach(cell, x->args)
	{
		Node	   *arg = analyse_node(pstate, static_cast<Node *>(lfirst(cell)));

		switch (x->op)
		{
			case IS_XMLCONCAT:
				arg = coerce_to_specific_type(pstate, arg, type_oid::xml, "XMLCONCAT");
				break;
			case IS_XMLELEMENT:
				break;
			case IS_XMLFOREST:
				arg = coerce_to_specific_type(pstate, arg, type_oid::xml, "XMLFOREST");
				break;
			case IS_XMLPARSE:
				if (position == 0)
					arg = coerce_to_specific_type(pstate, arg, type_oid::text, "XMLPARSE");
				else
					arg = coerce_to_boolean(pstate, arg, "XMLPARSE");
				break;
			case IS_XMLPI:
				arg = coerce_to_specific_type(pstate, arg, type_oid::text, "XMLPI");
				break;
			case IS_XMLROOT:
				if (position == 0)
					arg = coerce_to_specific_type(pstate, arg, type_oid::xml, "XMLROOT");
				else if (position == 1)
					arg = coerce_to_specific_type(pstate, arg, type_oid::text, "XMLROOT");
				else
					arg = coerce_to_specific_type(pstate, arg, type_oid::int4, "XMLROOT");
				break;
			case IS_XMLSERIALIZE:
				/* XMLSERIALIZE arrives as its own raw node */
				break;
			case IS_DOCUMENT:
				arg = coerce_to_specific_type(pstate, arg, type_oid::xml, "IS DOCUMENT");
				break;
		}
		result->args = lappend(result->args, arg);
		position++;
	}
	return (Node *) result;
}

Node *
analyse_xml_serialize(ParseState *pstate, XmlSerialize *xs)
{
	XmlExpr    *xexpr = makeNode(XmlExpr);

	xexpr->op = IS_XMLSERIALIZE;
	xexpr->args = one_item(coerce_to_specific_type(pstate, analyse_node(pstate, xs->expr),
												   type_oid::xml, "XMLSERIALIZE"));

	Oid			target_type = InvalidOid;
	int32		target_typmod = -1;

	typenameTypeIdAndMod(pstate, xs->typeName, &target_type, &target_typmod);
	xexpr->xmloption = xs->xmloption;
	xexpr->location = xs->location;
	xexpr->type = target_type;
	xexpr->typmod = target_typmod;

	/* The serialisation is text; any type with an implicit cast from text is accepted. */
	Node	   *result = coerce_to_target_type(pstate, (Node *) xexpr, type_oid::text, target_type,
											   target_typmod, COERCION_IMPLICIT,
											   COERCE_IMPLICIT_CAST, -1);

	if (result == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_CANNOT_COERCE),
				 errmsg("cannot cast XMLSERIALIZE result to %s", format_type_be(target_type)),
				 parser_errposition(pstate, xs->location)));
	return result;
}

Node *
analyse_boolean_test(ParseState *pstate, BooleanTest *b)
{
	const char *clause = nullptr;

	switch (b->booltesttype)
	{
		case IS_TRUE:
			clause = "IS TRUE";
			break;
		case IS_NOT_TRUE:
			clause = "IS NOT TRUE";
			break;
		case IS_FALSE:
			clause = "IS FALSE";
			break;
		case IS_NOT_FALSE:
			clause = "IS NOT FALSE";
			break;
		case IS_UNKNOWN:
			clause = "IS UNKNOWN";
			break;
		case IS_NOT_UNKNOWN:
			clause = "IS NOT UNKNOWN";
			break;
	}
	if (clause == nullptr)
		elog(ERROR, "unrecognized booltesttype: %d", (int) b->booltesttype);
	b->arg = (Expr *) coerce_to_boolean(pstate, analyse_node(pstate, (Node *) b->arg), clause);
	return (Node *) b;
}

/*
 * WHERE CURRENT OF: the target entry's index, and a cursor name that a
 * procedural language's hook turns into a refcursor parameter.
 */
Node *
analyse_current_of(ParseState *pstate, CurrentOfExpr *cexpr)
{
	int			sublevels_up = 0;

	cexpr->cvarno = pstate->target_rte != nullptr
		? static_cast<uint32>(RTERangeTablePosn(pstate, pstate->target_rte, &sublevels_up))
		: 0;
	if (cexpr->cursor_name == nullptr)
		return (Node *) cexpr;

	ColumnRef  *cref = makeNode(ColumnRef);
	Node	   *node = nullptr;

	cref->fields = one_item(makeString(cexpr->cursor_name));
	cref->location = -1;
	if (pstate->before_column_hook != nullptr)
		node = pstate->before_column_hook(pstate, cref);
	if (node == nullptr && pstate->after_column_hook != nullptr)
		node = pstate->after_column_hook(pstate, cref, nullptr);
	if (node != nullptr && IsA(node, Param))
	{
		const Param *param = (const Param *) node;

		if (param->paramkind == PARAM_EXTERN && param->paramtype == type_oid::refcursor)
		{
			cexpr->cursor_name = nullptr;
			cexpr->cursor_param = param->paramid;
		}
	}
	return (Node *) cexpr;
}

Node *
analyse_node(ParseState *pstate, Node *expr)
{
	if (expr == nullptr)
		return nullptr;
	check_stack_depth();

	switch (nodeTag(expr))
	{
		case T_ColumnRef:
			return analyse_column_ref(pstate, (ColumnRef *) expr);
		case T_ParamRef:
			return analyse_param_ref(pstate, (ParamRef *) expr);
		case T_A_Const:
			{
				A_Const    *con = (A_Const *) expr;

				return (Node *) make_const(pstate, &con->val, con->location);
			}
		case T_A_Indirection:
			{
				A_Indirection *ind = (A_Indirection *) expr;

				return apply_indirection(pstate, analyse_node(pstate, ind->arg), ind->indirection);
			}
		case T_A_ArrayExpr:
			return analyse_array(pstate, (A_ArrayExpr *) expr, InvalidOid, InvalidOid, -1);
		case T_TypeCast:
			return analyse_type_cast(pstate, (TypeCast *) expr);
		case T_CollateClause:
			return analyse_collate_clause(pstate, (CollateClause *) expr);
		case T_A_Expr:
			return analyse_a_expr(pstate, (A_Expr *) expr);
		case T_FuncCall:
			return analyse_func_call(pstate, (FuncCall *) expr);
		case T_NamedArgExpr:
			{
				NamedArgExpr *na = (NamedArgExpr *) expr;

				na->arg = (Expr *) analyse_node(pstate, (Node *) na->arg);
				return expr;
			}
		case T_SubLink:
			return analyse_sublink(pstate, (SubLink *) expr);
		case T_CaseExpression:
			return analyse_case(pstate, (CaseExpression *) expr);
		case T_RowConstructorExpr:
			return analyse_row(pstate, (RowConstructorExpr *) expr);
		case T_CoalesceExpression:
			return analyse_coalesce(pstate, (CoalesceExpression *) expr);
		case T_GreatestLeastExpr:
			return analyse_greatest_least(pstate, (GreatestLeastExpr *) expr);
		case T_XmlExpr:
			return analyse_xml(pstate, (XmlExpr *) expr);
		case T_XmlSerialize:
			return analyse_xml_serialize(pstate, (XmlSerialize *) expr);
		case T_NullTest:
			{
				NullTest   *n = (NullTest *) expr;

				n->arg = (Expr *) analyse_node(pstate, (Node *) n->arg);
				/* A row-typed argument is tested field by field at run time. */
				n->argisrow = type_is_rowtype(exprType((Node *) n->arg));
				return expr;
			}
		case T_BooleanTest:
			return analyse_boolean_test(pstate, (BooleanTest *) expr);
		case T_CurrentOfExpr:
			return analyse_current_of(pstate, (CurrentOfExpr *) expr);

		case T_Var:
		case T_Const:
		case T_Param:
		case T_Aggref:
		case T_WindowFunc:
		case T_ArrayRef:
		case T_FuncExpr:
		case T_OpExpr:
		case T_DistinctExpr:
		case T_NullIfExpr:
		case T_ScalarArrayOpExpr:
		case T_BoolExpr:
		case T_FieldSelect:
		case T_FieldStore:
		case T_RelabelType:
		case T_CoerceViaIO:
		case T_ArrayCoerceExpr:
		case T_ConvertRowtypeExpr:
		case T_CollateClauseExpr:
		case T_CaseTestExpr:
		case T_ArrayExpr:
		case T_CoerceToDomain:
		case T_CoerceToDomainValue:
		case T_SetToDefault:
			return expr;

		default:
			elog(ERROR, "unrecognized node type: %d", (int) nodeTag(expr));
			__builtin_unreachable();
	}
}

/* Puts the saved expression kind back on every way out of transformExpr. */
struct ExpressionKindScope
{
	ParseState *pstate;
	ParseExprKind saved;

	ExpressionKindScope(ParseState *state, ParseExprKind kind)
		: pstate(state), saved(state->expression_kind)
	{
		pstate->expression_kind = kind;
	}
	~ExpressionKindScope()
	{
		pstate->expression_kind = saved;
	}
	ExpressionKindScope(const ExpressionKindScope &) = delete;
	ExpressionKindScope &operator=(const ExpressionKindScope &) = delete;
};

}								/* namespace */

Node *
transformExpr(ParseState *pstate, Node *expr, ParseExprKind exprKind)
{
	Assert(exprKind != PARSE_EXPR_NONE);

	ExpressionKindScope scope(pstate, exprKind);

	return analyse_node(pstate, expr);
}

const char *
ParseExprKindName(ParseExprKind exprKind)
{
	switch (exprKind)
	{
		case PARSE_EXPR_NONE:
			return "invalid expression context";
		case PARSE_EXPR_EXTENSION:
			return "extension expression";
		case PARSE_EXPR_JOIN_ON:
			return "JOIN/ON";
		case PARSE_EXPR_JOIN_USING:
			return "JOIN/USING";
		case PARSE_EXPR_FROM_SUBSELECT:
			return "sub-SELECT in FROM";
		case PARSE_EXPR_FROM_FUNCTION:
			return "function in FROM";
		case PARSE_EXPR_WHERE:
			return "WHERE";
		case PARSE_EXPR_HAVING:
			return "HAVING";
		case PARSE_EXPR_WINDOW_PARTITION:
			return "window PARTITION BY";
		case PARSE_EXPR_WINDOW_ORDER:
			return "window ORDER BY";
		case PARSE_EXPR_WINDOW_RANGE:
			return "window RANGE";
		case PARSE_EXPR_WINDOW_ROWS:
			return "window ROWS";
		case PARSE_EXPR_SELECT_TARGET:
			return "SELECT";
		case PARSE_EXPR_INSERT_TARGET:
			return "INSERT";
		case PARSE_EXPR_UPDATE_SOURCE:
		case PARSE_EXPR_UPDATE_TARGET:
			return "UPDATE";
		case PARSE_EXPR_GROUP_BY:
			return "GROUP BY";
		case PARSE_EXPR_ORDER_BY:
			return "ORDER BY";
		case PARSE_EXPR_DISTINCT_ON:
			return "DISTINCT ON";
		case PARSE_EXPR_LIMIT:
			return "LIMIT";
		case PARSE_EXPR_OFFSET:
			return "OFFSET";
		case PARSE_EXPR_RETURNING:
			return "RETURNING";
		case PARSE_EXPR_VALUES:
			return "VALUES";
		case PARSE_EXPR_TABLE_CHECK:
		case PARSE_EXPR_DOMAIN_CHECK:
			return "CHECK";
		case PARSE_EXPR_COLUMN_DEFAULT:
		case PARSE_EXPR_FUNCTION_DEFAULT:
			return "DEFAULT";
		case PARSE_EXPR_INDEX_EXPRESSION:
			return "index expression";
		case PARSE_EXPR_INDEX_PREDICATE:
			return "index predicate";
		case PARSE_EXPR_ALTER_COLUMN_TRANSFORM:
			return "USING";
		case PARSE_EXPR_EXECUTE_PARAMETER:
			return "EXECUTE";
		case PARSE_EXPR_TRIGGER_WHEN:
			return "WHEN";
	}
	return "unrecognized expression kind";
}
