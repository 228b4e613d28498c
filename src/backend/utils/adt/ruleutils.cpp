/*
 * ruleutils.cpp
 *	  Text forms of names for the deparser and for messages: the quoting of
 *	  identifiers and of string literals, relation names qualified by their
 *	  schema exactly where a reader would otherwise find another object,
 *	  the text of a relation's storage options, and the text of an
 *	  expression stored beside its tree in the catalogs.
 */
#include "vortaq.h"

#include "utils/ruleutils.h"

#include "catalog/namespace.h"
#include "catalog/vq_authid.h"
#include "catalog/vq_class.h"
#include "catalog/vq_collation.h"
#include "catalog/vq_opclass.h"
#include "catalog/vq_type_oids.h"
#include "commands/defrem.h"
#include "executor/nodeAppend.h"
#include "executor/nodeMergeAppend.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "parser/keywords.h"
#include "port/vq_snprintf.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/syscache.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/plannodes.h"
#include "nodes/primnodes.h"
#include "optimizer/plan_references.h"
#include "parser/parse_relation.h"
#include "parser/parsetree.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "fmgr.h"

const char *
quote_identifier(const char *ident)
{
	/* a lower-case letter or '_' first, then those and digits */
	bool		safe = (ident[0] >= 'a' && ident[0] <= 'z') || ident[0] == '_';
	int			nquotes = 0;

	for (const char *ptr = ident; *ptr; ptr++)
	{
		char		ch = *ptr;

		if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_'))
			safe = false;
		if (ch == '"')
			nquotes++;
	}

	if (quote_all_identifiers)
		safe = false;

	if (safe)
	{
		/* a keyword that is no plain name must be quoted */
		const ScanKeyword *keyword = ScanKeywordLookup(ident, ScanKeywords, NumScanKeywords);

		if (keyword != nullptr && keyword->category != UNRESERVED_KEYWORD)
			safe = false;
	}

	if (safe)
		return ident;

	char	   *result = (char *) palloc(strlen(ident) + nquotes + 3);
	char	   *optr = result;

	*optr++ = '"';
	for (const char *ptr = ident; *ptr; ptr++)
	{
		if (*ptr == '"')
			*optr++ = '"';
		*optr++ = *ptr;
	}
	*optr++ = '"';
	*optr = '\0';
	return result;
}

char *
quote_qualified_identifier(const char *qualifier, const char *ident)
{
	const char *q = qualifier ? quote_identifier(qualifier) : nullptr;
	const char *i = quote_identifier(ident);
	size_t		len = (q ? strlen(q) + 1 : 0) + strlen(i) + 1;
	char	   *result = static_cast<char *>(palloc(len));

	if (q)
		vq_snprintf(result, len, "%s.%s", q, i);
	else
		vq_snprintf(result, len, "%s", i);
	return result;
}

void
append_quoted_literal(StringInfo buf, const char *val)
{
	appendStringInfoChar(buf, '\'');
	for (const char *p = val; *p; p++)
	{
		if (*p == '\'' || (*p == '\\' && !standard_conforming_strings))
			appendStringInfoChar(buf, *p);
		appendStringInfoChar(buf, *p);
	}
	appendStringInfoChar(buf, '\'');
}

/* ---------- relation names ---------- */

namespace
{

/* The row the cache finds by OID; missing, the internal error of the format (with the OID). */
HeapTuple
row_or_error(int cacheId, Oid oid, const char *missing)
{
	HeapTuple	tup = SearchSysCache(cacheId, ObjectIdGetDatum(oid));

	if (tup == nullptr)
	{
		elog(ERROR, missing, oid);
		__builtin_unreachable();
	}
	return tup;
}

HeapTuple
relation_row(Oid relid)
{
	return row_or_error(RelationByOid, relid, "cache lookup failed for relation %u");
}

/* Whether a WITH query of any of the levels is called name, so that it would capture the bare name. */
bool
named_like_with_query(const char *name, List *levels)
{
	ListElement *l;

	foreach(l, levels)
	{
		const DeparseLevel *level = static_cast<const DeparseLevel *>(lfirst(l));
		ListElement *c;

		foreach(c, level->with_queries)
		{
			const CommonTableExpr *cte = static_cast<const CommonTableExpr *>(lfirst(c));

			if (strcmp(cte->ctename, name) == 0)
				return true;
		}
	}
	return false;
}

}								/* namespace */

char *
get_relation_name(Oid relid)
{
	char	   *name = get_rel_name(relid);

	if (name == nullptr)
		elog(ERROR, "cache lookup failed for relation %u", relid);
	return name;
}

char *
generate_relation_name(Oid relid, List *levels)
{
	HeapTuple	tup = relation_row(relid);
	const FormData_vq_class *form = vq_row_fixed_part<FormData_vq_class>(tup);
	const char *relname = NameStr(form->relname);
	bool		qualify = named_like_with_query(relname, levels) || !RelationIsVisible(relid);
	char	   *nspname = qualify ? get_namespace_name(form->relnamespace) : nullptr;
	char	   *result = quote_qualified_identifier(nspname, relname);

	ReleaseSysCache(tup);
	return result;
}

char *
generate_qualified_relation_name(Oid relid)
{
	HeapTuple	tup = relation_row(relid);
	const FormData_vq_class *form = vq_row_fixed_part<FormData_vq_class>(tup);
	char	   *nspname = get_namespace_name(form->relnamespace);

	if (nspname == nullptr)
		elog(ERROR, "cache lookup failed for namespace %u", form->relnamespace);

	char	   *result = quote_qualified_identifier(nspname, NameStr(form->relname));

	ReleaseSysCache(tup);
	return result;
}

/* ---------- collations and operator classes ---------- */

namespace
{

/* The quoted name of a collation or operator class row, qualified by its schema unless visible. */
char *
qualified_if_hidden(int cacheId, HeapTuple tup, AttrNumber nameColumn, AttrNumber nspColumn, bool visible)
{
	bool		isnull = false;
	Datum		name = SysCacheGetAttr(cacheId, tup, nameColumn, &isnull);
	const char *objname = NameStr(*reinterpret_cast<NameData *>(DatumGetPointer(name)));

	if (visible)
		return pstrdup(quote_identifier(objname));

	Oid			nsp = DatumGetObjectId(SysCacheGetAttr(cacheId, tup, nspColumn, &isnull));

	return quote_qualified_identifier(get_namespace_name(nsp), objname);
}

}								/* namespace */

char *
generate_collation_name(Oid collid)
{
	HeapTuple	tup = row_or_error(CollationByOid, collid, "cache lookup failed for collation %u");

	char	   *result = qualified_if_hidden(CollationByOid, tup, Anum_vq_collation_collname,
											 Anum_vq_collation_collnamespace,
											 CollationIsVisible(collid));

	ReleaseSysCache(tup);
	return result;
}

void
get_opclass_name(Oid opclass, Oid actual_datatype, StringInfo buf)
{
	HeapTuple	tup = row_or_error(OperatorClassByOid, opclass, "cache lookup failed for opclass %u");

	bool		isnull = false;
	Oid			method = DatumGetObjectId(SysCacheGetAttr(OperatorClassByOid, tup, Anum_vq_opclass_opcmethod,
														  &isnull));

	/* The default class of the column's type goes without saying. */
	if (!OidIsValid(actual_datatype) || GetDefaultOpClass(actual_datatype, method) != opclass)
	{
		char	   *name = qualified_if_hidden(OperatorClassByOid, tup, Anum_vq_opclass_opcname,
											   Anum_vq_opclass_opcnamespace,
											   OpclassIsVisible(opclass));

		appendStringInfo(buf, " %s", name);
		pfree(name);
	}
	ReleaseSysCache(tup);
}

/* ---------- storage options ---------- */

char *
flatten_reloptions(Oid relid)
{
	HeapTuple	tup = relation_row(relid);
	bool		isnull = false;
	Datum		options = SysCacheGetAttr(RelationByOid, tup, Anum_vq_class_reloptions, &isnull);

	if (isnull)
	{
		ReleaseSysCache(tup);
		return nullptr;
	}

	Datum	   *elems = nullptr;
	bool	   *nulls = nullptr;
	int			nelems = 0;
	StringInfoData buf;

	deconstruct_array(reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(options)), type_oid::text, -1, false, 'i',
					  &elems, &nulls, &nelems);
	initStringInfo(&buf);
	for (int i = 0; i < nelems; i++)
	{
		char	   *option = text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(elems[i])));
		char	   *value = strchr(option, '=');

		/* An option without '=' has an empty value. */
		if (value != nullptr)
			*value++ = '\0';
		else
			value = const_cast<char *>("");
		if (i > 0)
			appendStringInfoString(&buf, ", ");
		appendStringInfo(&buf, "%s=", quote_identifier(option));
		if (quote_identifier(value) == value)
			appendStringInfoString(&buf, value);
		else
			append_quoted_literal(&buf, value);
		pfree(option);
	}
	ReleaseSysCache(tup);
	return buf.data;
}

/*
 * The names of the index's key columns as its entry's descriptor has them,
 * quoted where needed and joined by ", "; expression columns are shown by
 * that name too.
 * stand-in [index-column-list] until the deparser
 */
char *
vq_get_indexdef_columns(Oid indexrelid, bool pretty)
{
	(void) pretty;
	Relation	index = RelationIdGetRelation(indexrelid);

	if (index == nullptr)
		elog(ERROR, "cache lookup failed for index %u", indexrelid);

	StringInfoData buf;

	initStringInfo(&buf);
	TupleDesc	desc = RelationGetDescr(index);

	for (int i = 0; i < desc->natts; i++)
	{
		if (i > 0)
			appendStringInfoString(&buf, ", ");
		appendStringInfoString(&buf, quote_identifier(desc->attrs[i]->attname));
	}
	RelationDecrementReferenceCount(index);
	return buf.data;
}

List *
deparse_context_for(const char *aliasname, Oid relid)
{
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = relid;
	rte->relkind = RELKIND_RELATION;
	rte->eref = makeAlias(aliasname, NIL);
	rte->inh = false;
	rte->inFromCl = true;

	DeparseLevel *level = palloc0_object<DeparseLevel>();

	level->range_table = lappend(NIL, rte);
	return lappend(NIL, level);
}

/* ---------- expressions ---------- */

namespace
{

void	   *
list_first(const List *list)
{
	return list_nth(list, 0);
}

void	   *
list_second(const List *list)
{
	return list_nth(list, 1);
}

struct ExprPrinter
{
	StringInfo	buf;
	List	   *levels;			/* the context; only the first level resolves columns */
	bool		forceprefix;
	bool		showimplicit;
};

void		print_expr(ExprPrinter *p, Node *node);

/* The range-table entry and display name a column reference of the level points to. */
bool
level_relation(const DeparseLevel *level, uint32 varno, RangeTblEntry **rte, const char **name)
{
	if (varno < 1 || varno > static_cast<uint32>(list_length(level->range_table)))
		return false;
	*rte = static_cast<RangeTblEntry *>(list_nth(level->range_table, static_cast<int>(varno) - 1));
	const char *chosen = nullptr;

	if (level->relation_aliases != NIL && varno <= static_cast<uint32>(list_length(level->relation_aliases)))
		chosen = static_cast<const char *>(list_nth(level->relation_aliases, static_cast<int>(varno) - 1));
	if (chosen == nullptr)
		chosen = (*rte)->alias != nullptr ? (*rte)->alias->aliasname
			: ((*rte)->eref != nullptr ? (*rte)->eref->aliasname : nullptr);
	*name = chosen;
	return true;
}

/*
 * A reference to a column of a child node's output: the child's target
 * expression, printed in the child's own context (this node becomes its
 * nearest ancestor).
 */
void
print_child_column(ExprPrinter *p, const DeparseLevel *level, PlanState *child, List *tlist, int16 attno)
{
	TargetEntry *tle = get_tle_by_resno(tlist, attno);

	if (tle == nullptr)
		elog(ERROR, "bogus varattno for subplan var: %d", attno);

	DeparseLevel *inner = palloc_object<DeparseLevel>();

	*inner = *level;
	if (child != nullptr)
		set_deparse_context_planstate(lappend(NIL, inner), child, lcons(level->plan_node, level->ancestors));
	else
	{
		inner->outer_tlist = NIL;
		inner->inner_tlist = NIL;
	}

	ExprPrinter child_printer = *p;

	child_printer.levels = lcons(inner, list_copy_tail(p->levels, 1));
	print_expr(&child_printer, reinterpret_cast<Node *>(tle->expr));
}

/*
 * An execution parameter that a nested loop above hands to its inner
 * side: the outer column it carries, printed in the loop's context.
 */
bool
print_nestloop_param(ExprPrinter *p, const Param *param)
{
	if (param->paramkind != PARAM_EXEC || p->levels == NIL)
		return false;

	const DeparseLevel *level = static_cast<const DeparseLevel *>(list_first(p->levels));
	PlanState  *child = level->plan_node;
	const ListElement *lc;

	int			depth = 0;

	if (child == nullptr)
		return false;
	foreach(lc, level->ancestors)
	{
		PlanState  *ancestor = static_cast<PlanState *>(lfirst(lc));

		depth++;
		if (IsA(ancestor->plan, NestLoop) && ancestor->inner_child == child)
		{
			const ListElement *lp;

			foreach(lp, reinterpret_cast<NestLoop *>(ancestor->plan)->nestParams)
			{
				const NestLoopParam *nlp = static_cast<const NestLoopParam *>(lfirst(lp));

				if (nlp->paramno != param->paramid)
					continue;

				DeparseLevel *loop_level = palloc_object<DeparseLevel>();

				*loop_level = *level;
				set_deparse_context_planstate(lappend(NIL, loop_level), ancestor,
											  list_copy_tail(level->ancestors, depth));

				ExprPrinter loop_printer = *p;

				loop_printer.levels = lcons(loop_level, list_copy_tail(p->levels, 1));
				/* a column of another relation than the scan's: always qualified */
				loop_printer.forceprefix = true;
				print_expr(&loop_printer, reinterpret_cast<Node *>(nlp->paramval));
				return true;
			}
		}
		child = ancestor;
	}
	return false;
}

void
print_var(ExprPrinter *p, const Var *var)
{
	if (p->levels == NIL || var->varlevelsup != 0)
	{
		appendStringInfo(p->buf, "$%u.%d", var->varno, var->varattno);
		return;
	}
	const auto *level = static_cast<const DeparseLevel *>(list_first(p->levels));

	if (var->varno == OUTER_SIDE_VARNO)
		return print_child_column(p, level, level->outer_child, level->outer_tlist, var->varattno);
	if (var->varno == INNER_SIDE_VARNO)
		return print_child_column(p, level, level->inner_child, level->inner_tlist, var->varattno);
	if (var->varno == INDEX_COLUMN_VARNO)
	{
		TargetEntry *tle = get_tle_by_resno(level->index_tlist, var->varattno);

		if (tle == nullptr)
			elog(ERROR, "bogus varattno for INDEX_VAR var: %d", var->varattno);
		return print_expr(p, reinterpret_cast<Node *>(tle->expr));
	}

	RangeTblEntry *rte = nullptr;
	const char *relname = nullptr;

	if (!level_relation(level, var->varno, &rte, &relname))
		elog(ERROR, "bogus varno: %u", var->varno);
	if (var->varattno == 0)
	{
		appendStringInfoString(p->buf, relname != nullptr ? quote_identifier(relname) : "*");
		return;
	}
	if (p->forceprefix && relname != nullptr)
		appendStringInfo(p->buf, "%s.", quote_identifier(relname));
	appendStringInfoString(p->buf, quote_identifier(get_rte_attribute_name(rte, var->varattno)));
}

/* Whether the output text of a constant of this type may stand as it is. */
bool
reads_as_plain_number(Oid type, const char *text)
{
	if (type != type_oid::int4 && type != type_oid::numeric && type != type_oid::int2 && type != type_oid::int8
		&& type != type_oid::float4 && type != type_oid::float8)
		return false;
	if (text[0] == '\0' || text[0] == '-')
		return false;
	for (const char *c = text; *c; c++)
		if (!((*c >= '0' && *c <= '9') || *c == '.' || *c == 'e' || *c == 'E' || *c == '+' || *c == '-'))
			return false;
	return true;
}

void
print_const(ExprPrinter *p, const Const *c)
{
	if (c->constisnull)
	{
		appendStringInfoString(p->buf, "NULL");
		if (c->consttype != type_oid::unknown)
			appendStringInfo(p->buf, "::%s", format_type_with_typemod(c->consttype, c->consttypmod));
		return;
	}

	Oid			output;
	bool		varlena;

	getTypeOutputInfo(c->consttype, &output, &varlena);

	char	   *text = OidOutputFunctionCall(output, c->constvalue);

	if (c->consttype == type_oid::bool_)
	{
		appendStringInfoString(p->buf, strcmp(text, "t") == 0 ? "true" : "false");
		return;
	}
	if (reads_as_plain_number(c->consttype, text))
	{
		appendStringInfoString(p->buf, text);
		/* an integer literal reads back as int4, a decimal one as numeric */
		bool		decimal = strpbrk(text, ".eE") != nullptr;

		if ((c->consttype == type_oid::int4 && !decimal) || (c->consttype == type_oid::numeric && decimal))
			return;
	}
	else
		append_quoted_literal(p->buf, text);
	if (c->consttype != type_oid::unknown)
		appendStringInfo(p->buf, "::%s", format_type_with_typemod(c->consttype, c->consttypmod));
}

void
print_args(ExprPrinter *p, List *args)
{
	ListElement *l;
	bool		first = true;

	foreach(l, args)
	{
		if (!first)
			appendStringInfoString(p->buf, ", ");
		first = false;
		print_expr(p, static_cast<Node *>(lfirst(l)));
	}
}

void
print_operator(ExprPrinter *p, Oid opno, List *args)
{
	char	   *opname = get_opname(opno);

	if (opname == nullptr)
		elog(ERROR, "cache lookup failed for operator %u", opno);
	appendStringInfoChar(p->buf, '(');
	if (list_length(args) == 2)
	{
		print_expr(p, static_cast<Node *>(list_first(args)));
		appendStringInfo(p->buf, " %s ", opname);
		print_expr(p, static_cast<Node *>(list_second(args)));
	}
	else
	{
		appendStringInfo(p->buf, "%s ", opname);
		print_expr(p, static_cast<Node *>(list_first(args)));
	}
	appendStringInfoChar(p->buf, ')');
}

/* The argument of a cast, and "::type" after it; an implicit cast shows only when asked. */
void
print_coercion(ExprPrinter *p, Node *arg, CoercionForm form, Oid resulttype, int32 typmod)
{
	if (form == COERCE_IMPLICIT_CAST && !p->showimplicit)
		return print_expr(p, arg);
	appendStringInfoChar(p->buf, '(');
	print_expr(p, arg);
	appendStringInfo(p->buf, ")::%s", format_type_with_typemod(resulttype, typmod));
}

void
print_function_name(ExprPrinter *p, Oid funcid)
{
	char	   *name = get_func_name(funcid);

	if (name == nullptr)
		elog(ERROR, "cache lookup failed for function %u", funcid);
	if (FunctionIsVisible(funcid))
		appendStringInfoString(p->buf, quote_identifier(name));
	else
		appendStringInfoString(p->buf, quote_qualified_identifier(get_namespace_name(get_func_namespace(funcid)), name));
}

void
print_expr(ExprPrinter *p, Node *node)
{
	if (node == nullptr)
		return;
	check_stack_depth();
	switch (nodeTag(node))
	{
		case T_Var:
			print_var(p, reinterpret_cast<Var *>(node));
			break;
		case T_Const:
			print_const(p, reinterpret_cast<Const *>(node));
			break;
		case T_Param:
			if (!print_nestloop_param(p, reinterpret_cast<Param *>(node)))
				appendStringInfo(p->buf, "$%d", reinterpret_cast<Param *>(node)->paramid);
			break;
		case T_OpExpr:
		{
			auto	   *op = reinterpret_cast<OpExpr *>(node);

			print_operator(p, op->opno, op->args);
			break;
		}
		case T_ScalarArrayOpExpr:
		{
			auto	   *op = reinterpret_cast<ScalarArrayOpExpr *>(node);
			char	   *opname = get_opname(op->opno);

			appendStringInfoChar(p->buf, '(');
			print_expr(p, static_cast<Node *>(list_first(op->args)));
			appendStringInfo(p->buf, " %s %s (", opname != nullptr ? opname : "???", op->useOr ? "ANY" : "ALL");
			print_expr(p, static_cast<Node *>(list_second(op->args)));
			appendStringInfoString(p->buf, "))");
			break;
		}
		case T_FuncExpr:
		{
			auto	   *f = reinterpret_cast<FuncExpr *>(node);

			if (f->funcformat == COERCE_IMPLICIT_CAST || f->funcformat == COERCE_EXPLICIT_CAST)
			{
				int32		typmod = exprTypmod(node);

				print_coercion(p, static_cast<Node *>(list_first(f->args)), f->funcformat, f->funcresulttype, typmod);
				break;
			}
			print_function_name(p, f->funcid);
			appendStringInfoChar(p->buf, '(');
			print_args(p, f->args);
			appendStringInfoChar(p->buf, ')');
			break;
		}
		case T_BoolExpr:
		{
			auto	   *b = reinterpret_cast<BoolExpr *>(node);

			appendStringInfoChar(p->buf, '(');
			if (b->boolop == NOT_EXPR)
			{
				appendStringInfoString(p->buf, "NOT ");
				print_expr(p, static_cast<Node *>(list_first(b->args)));
			}
			else
			{
				ListElement *l;
				bool		first = true;

				foreach(l, b->args)
				{
					if (!first)
						appendStringInfoString(p->buf, b->boolop == AND_EXPR ? " AND " : " OR ");
					first = false;
					print_expr(p, static_cast<Node *>(lfirst(l)));
				}
			}
			appendStringInfoChar(p->buf, ')');
			break;
		}
		case T_NullTest:
		{
			auto	   *n = reinterpret_cast<NullTest *>(node);

			appendStringInfoChar(p->buf, '(');
			print_expr(p, reinterpret_cast<Node *>(n->arg));
			appendStringInfoString(p->buf, n->nulltesttype == IS_NULL ? " IS NULL)" : " IS NOT NULL)");
			break;
		}
		case T_RelabelType:
		{
			auto	   *r = reinterpret_cast<RelabelType *>(node);

			print_coercion(p, reinterpret_cast<Node *>(r->arg), r->relabelformat, r->resulttype, r->resulttypmod);
			break;
		}
		case T_CoerceViaIO:
		{
			auto	   *c = reinterpret_cast<CoerceViaIO *>(node);

			print_coercion(p, reinterpret_cast<Node *>(c->arg), c->coerceformat, c->resulttype, -1);
			break;
		}
		case T_Aggref:
		{
			auto	   *a = reinterpret_cast<Aggref *>(node);

			print_function_name(p, a->aggfnoid);
			appendStringInfoChar(p->buf, '(');
			if (a->aggstar)
				appendStringInfoChar(p->buf, '*');
			else
			{
				if (a->aggdistinct != NIL)
					appendStringInfoString(p->buf, "DISTINCT ");
				ListElement *l;
				bool		first = true;

				foreach(l, a->args)
				{
					auto	   *tle = static_cast<TargetEntry *>(lfirst(l));

					if (tle->resjunk)
						continue;
					if (!first)
						appendStringInfoString(p->buf, ", ");
					first = false;
					print_expr(p, reinterpret_cast<Node *>(tle->expr));
				}
			}
			appendStringInfoChar(p->buf, ')');
			break;
		}
		case T_SubPlan:
		{
			auto	   *sp = reinterpret_cast<SubPlan *>(node);

			appendStringInfo(p->buf, sp->useHashTable ? "(hashed %s)" : "(%s)", sp->plan_name);
			break;
		}
		case T_AlternativeSubPlan:
		{
			/* both forms, the plain one first; the executor picks one */
			ListElement *l;
			bool		first = true;

			appendStringInfoString(p->buf, "(alternatives: ");
			foreach(l, reinterpret_cast<AlternativeSubPlan *>(node)->subplans)
			{
				auto	   *sp = static_cast<SubPlan *>(lfirst(l));

				appendStringInfo(p->buf, "%s%s%s", first ? "" : " or ", sp->useHashTable ? "hashed " : "",
								 sp->plan_name);
				first = false;
			}
			appendStringInfoChar(p->buf, ')');
			break;
		}
		case T_CoerceToDomain:
		{
			auto	   *c = reinterpret_cast<CoerceToDomain *>(node);

			print_coercion(p, reinterpret_cast<Node *>(c->arg), c->coercionformat, c->resulttype, c->resulttypmod);
			break;
		}
		case T_CoerceToDomainValue:
			/* the value under test in a domain's CHECK constraint */
			appendStringInfoString(p->buf, "VALUE");
			break;
		case T_TargetEntry:
			print_expr(p, reinterpret_cast<Node *>(reinterpret_cast<TargetEntry *>(node)->expr));
			break;
		case T_List:
		{
			/* an implicit AND, as a qualification list is */
			List	   *list = reinterpret_cast<List *>(node);

			if (list_length(list) == 1)
				print_expr(p, static_cast<Node *>(list_first(list)));
			else
				print_expr(p, reinterpret_cast<Node *>(makeBoolExpr(AND_EXPR, list, -1)));
			break;
		}
		default:
			print_other_expr(p->buf, node);
			break;
	}
}

}								/* namespace */

/*
 * The kinds not written as SQL yet keep their node text.
 * stand-in [expression-text] until the deparser
 */
void
print_other_expr(StringInfo buf, Node *node)
{
	appendStringInfoString(buf, nodeToString(node));
}

char *
deparse_expression(Node *expr, List *dpcontext, bool forceprefix, bool showimplicit)
{
	StringInfoData buf;
	ExprPrinter p = {&buf, dpcontext, forceprefix, showimplicit};

	initStringInfo(&buf);
	print_expr(&p, expr);
	return buf.data;
}

/* ---------- plan contexts ---------- */

List *
select_rtable_names_for_explain(List *rtable, Bitmapset *rels_used)
{
	List	   *names = NIL;
	int			rti = 0;
	ListElement *l;

	foreach(l, rtable)
	{
		auto	   *rte = static_cast<RangeTblEntry *>(lfirst(l));
		const char *name = nullptr;

		rti++;
		if (bms_is_member(rti, rels_used))
			name = rte->alias != nullptr ? rte->alias->aliasname
				: (rte->eref != nullptr ? rte->eref->aliasname : nullptr);
		if (name == nullptr)
		{
			names = lappend(names, nullptr);
			continue;
		}

		/* a name already chosen gets the first free suffix "_<n>" */
		char	   *unique = pstrdup(name);

		for (int suffix = 1;; suffix++)
		{
			bool		taken = false;
			ListElement *n;

			foreach(n, names)
				if (lfirst(n) != nullptr && strcmp(static_cast<const char *>(lfirst(n)), unique) == 0)
					taken = true;
			if (!taken)
				break;
			StringInfoData with_suffix;

			initStringInfo(&with_suffix);
			appendStringInfo(&with_suffix, "%s_%d", name, suffix);
			unique = with_suffix.data;
		}
		names = lappend(names, unique);
	}
	return names;
}

List *
deparse_context_for_plan_rtable(List *rtable, List *rtable_names)
{
	DeparseLevel *level = palloc0_object<DeparseLevel>();

	level->range_table = rtable;
	level->relation_aliases = rtable_names;
	return lappend(NIL, level);
}

List *
set_deparse_context_planstate(List *dpcontext, PlanState *planstate, List *ancestors)
{
	auto	   *level = static_cast<DeparseLevel *>(list_first(dpcontext));

	level->plan_node = planstate;
	level->ancestors = ancestors;
	level->outer_child = planstate->outer_child;
	level->inner_child = planstate->inner_child;
	/* An Append's or MergeAppend's columns are those of its first member. */
	if (IsA(planstate, AppendState) && reinterpret_cast<AppendExec *>(planstate)->child_count > 0)
		level->outer_child = reinterpret_cast<AppendExec *>(planstate)->children[0];
	else if (IsA(planstate, MergeAppendState) && reinterpret_cast<MergeAppendExec *>(planstate)->child_count > 0)
		level->outer_child = reinterpret_cast<MergeAppendExec *>(planstate)->children[0];
	level->outer_tlist = level->outer_child != nullptr ? level->outer_child->plan->targetlist : NIL;
	level->inner_tlist = planstate->inner_child != nullptr ? planstate->inner_child->plan->targetlist : NIL;
	level->index_tlist = IsA(planstate->plan, IndexOnlyScan)
		? reinterpret_cast<IndexOnlyScan *>(planstate->plan)->indextlist : NIL;
	return dpcontext;
}

/* The role's name as a name value; a role that is gone reads "unknown (OID=n)". */
Datum
vq_get_userbyid(VQ_FUNCTION_ARGS)
{
	const Oid	roleid = VQ_GETARG_OID(0);
	Name		result = palloc0_object<NameData>();
	HeapTuple	tuple = SearchSysCache(RoleByOid, ObjectIdGetDatum(roleid));

	if (tuple != nullptr)
	{
		namestrcpy(result, NameStr(vq_row_fixed_part<FormData_vq_authid>(tuple)->rolname));
		ReleaseSysCache(tuple);
	}
	else
		vq_snprintf(NameStr(*result), NAMEDATALEN, "unknown (OID=%u)", roleid);
	VQ_RETURN_NAME(result);
}
