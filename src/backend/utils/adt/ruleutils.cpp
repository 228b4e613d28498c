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
#include "catalog/vq_operator.h"
#include "catalog/vq_type_oids.h"
#include "commands/defrem.h"
#include "executor/nodeAppend.h"
#include "executor/nodeCtescan.h"
#include "executor/nodeMergeAppend.h"
#include "executor/nodeSubqueryscan.h"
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
#include "utils/typcache.h"
#include "utils/xml.h"
#include "utils/hsearch.h"
#include "mb/vq_wchar.h"
#include "port/vq_strings.h"
#include "utils/errcodes.h"
#include "access/tupdesc.h"
#include "optimizer/clauses.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/plannodes.h"
#include "nodes/primnodes.h"
#include "optimizer/plan_references.h"
#include "parser/parse_relation.h"
#include "parser/parse_oper.h"
#include "optimizer/tlist.h"
#include "executor/spi.h"
#include "storage/lock.h"
#include "access/heapam.h"
#include "rewrite/rewriteHandler.h"
#include "parser/parsetree.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "fmgr.h"
#include "funcapi.h"
#include "parser/parse_func.h"
#include "catalog/vq_proc.h"

// The result is the argument pointer itself when no quoting is needed and a new palloc'd string
// otherwise. Callers use both facts: flatten_reloptions compares the pointers to learn whether a
// value may stand bare, and qualified_if_hidden copies the result because it may still point into
// a catalog row. Do not free the result without knowing which case applied.
const char *
quote_identifier(const char *ident)
{
	/* a lower-case letter or '_' first, then those and digits */
	bool		safe = (ident[0] >= 'a' && ident[0] <= 'z') || ident[0] == '_';
	int			nquotes = 0;

	for (const char *ptr = ident; *ptr; ptr++)
	{
		char		ch = *ptr;

		// Upper-case letters and bytes outside ASCII fail this test as well and so force quotes.
		// SQL folds unquoted names to lower case, so a bare Foo would be read back as foo and find
		// another object.
		if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_'))
			safe = false;
		if (ch == '"')
			nquotes++;
	}

	// With the setting on, even a plain name takes the copying path, so a caller that compares
	// pointers then sees each name as one that needs quotes.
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

	// The three extra bytes are the two outer quotes and the terminator, and each embedded quote
	// adds one for its double. For a"b that is 3 + 1 + 3 = 7 bytes, which hold "a""b" and the
	// final zero.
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

// The result is a fresh allocation in both branches, even when quote_identifier returned its
// argument. Callers can therefore release the catalog row that held the name once this returns. A
// null qualifier gives the bare quoted name.
char *
quote_qualified_identifier(const char *qualifier, const char *ident)
{
	const char *q = qualifier ? quote_identifier(qualifier) : nullptr;
	const char *i = quote_identifier(ident);
	// The size counts the qualifier with its dot, the name and the terminator. For s and t that is
	// 2 + 1 + 1 = 4 bytes, enough for "s.t".
	size_t		len = (q ? strlen(q) + 1 : 0) + strlen(i) + 1;
	char	   *result = static_cast<char *>(palloc(len));

	if (q)
		vq_snprintf(result, len, "%s.%s", q, i);
	else
		vq_snprintf(result, len, "%s", i);
	return result;
}

// Appends to the buffer and leaves what is already there, so the caller writes any separator
// first. A value such as it's comes out as 'it''s'.
void
append_quoted_literal(StringInfo buf, const char *val)
{
	appendStringInfoChar(buf, '\'');
	for (const char *p = val; *p; p++)
	{
		// A quote is doubled in both modes. A backslash is doubled only while
		// standard_conforming_strings is off, because the scanner then treats it as an escape
		// character, while with the setting on the doubling would change the value.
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
	// On success the row stays pinned in the cache, and the caller must hand it back with
	// ReleaseSysCache after the last use of any pointer into it.
	HeapTuple	tup = SearchSysCache(cacheId, ObjectIdGetDatum(oid));

	if (tup == nullptr)
	{
		// The text in missing is itself the format and must hold one %u for the OID. elog at ERROR
		// does not return, which is what the unreachable marker below tells the compiler.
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
	// The search covers each level given, not just the innermost, since a WITH query of an outer
	// query is visible inside its sub-selects too. With an empty list the answer is false.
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

// Turns the null that get_rel_name gives for an unknown OID into an error, so callers such as
// base_alias and print_from_item can use the name without a test.
char *
get_relation_name(Oid relid)
{
	char	   *name = get_rel_name(relid);

	if (name == nullptr)
		elog(ERROR, "cache lookup failed for relation %u", relid);
	return name;
}

// The schema is added in two cases: a WITH query in the given levels has the same name and would
// capture the bare one, or the search path does not lead to this relation. Callers that print the
// target of INSERT, UPDATE or DELETE pass NIL, which leaves just the visibility test.
char *
generate_relation_name(Oid relid, List *levels)
{
	HeapTuple	tup = relation_row(relid);
	const FormData_vq_class *form = vq_row_fixed_part<FormData_vq_class>(tup);
	const char *relname = NameStr(form->relname);
	bool		qualify = named_like_with_query(relname, levels) || !RelationIsVisible(relid);
	char	   *nspname = qualify ? get_namespace_name(form->relnamespace) : nullptr;
	// Built before the row is released, because relname points into the cached row.
	char	   *result = quote_qualified_identifier(nspname, relname);

	ReleaseSysCache(tup);
	return result;
}

// Unlike generate_relation_name this does not look at visibility. The schema is part of the result
// in each case, so a schema that cannot be found is an error here.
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

	// The copy matters: quote_identifier may return objname itself, which lies in the cached row
	// the callers release next, and get_opclass_name frees the string it gets.
	if (visible)
		return pstrdup(quote_identifier(objname));

	Oid			nsp = DatumGetObjectId(SysCacheGetAttr(cacheId, tup, nspColumn, &isnull));

	return quote_qualified_identifier(get_namespace_name(nsp), objname);
}

}								/* namespace */

// Yields the name to print for a call and, through use_variadic_p, whether the call must spell out
// VARIADIC. The choice between the bare and the qualified name is made by resolving the bare name
// with the actual argument types, as a parser reading the text would, and checking that this same
// function comes out.
char *
generate_function_name(Oid funcid, int nargs, List *argnames, Oid *argtypes, bool has_variadic,
					   bool *use_variadic_p)
{
	HeapTuple	tup = row_or_error(FunctionByOid, funcid, "cache lookup failed for function %u");
	bool		isnull = false;
	// Copied out at once because the cached row is released a few lines below, long before the
	// name is used for the last time.
	const char *proname = pstrdup(NameStr(*reinterpret_cast<NameData *>(
		DatumGetPointer(SysCacheGetAttr(FunctionByOid, tup, Anum_vq_proc_proname, &isnull)))));
	const Oid	nspid = DatumGetObjectId(SysCacheGetAttr(FunctionByOid, tup, Anum_vq_proc_pronamespace, &isnull));
	const Oid	provariadic = DatumGetObjectId(SysCacheGetAttr(FunctionByOid, tup, Anum_vq_proc_provariadic, &isnull));

	ReleaseSysCache(tup);

	/*
	 * VARIADIC is printed always for a function over a real array type
	 * (the bare call would spread the array otherwise), as the call had it
	 * for one over "any", and never without a variadic parameter.
	 */
	bool		use_variadic = false;

	// Callers that print aggregates and window functions pass null here. The flag then stays
	// false, and the lookup below runs as for a call without the keyword.
	if (use_variadic_p != nullptr)
	{
		if (!OidIsValid(provariadic))
			use_variadic = false;
		else if (provariadic == type_oid::any)
			use_variadic = has_variadic;
		else
			use_variadic = true;
		*use_variadic_p = use_variadic;
	}

	/* the bare name serves when it resolves to this very function */
	Oid			found = InvalidOid;
	Oid			rettype = InvalidOid;
	bool		retset = false;
	int			nvargs = 0;
	Oid		   *true_types = nullptr;
	List	   *defaults = NIL;
	// The negated flag says whether the lookup may spread a variadic parameter over the trailing
	// arguments. It has to agree with what will be printed: with VARIADIC written out the reader
	// will not spread them, so the check must not do so either.
	const FunctionDetailKind kind = func_get_detail(lappend(NIL, makeString(pstrdup(proname))), NIL, argnames, nargs,
													argtypes, !use_variadic, true, &found, &rettype, &retset,
													&nvargs, &true_types, &defaults);
	const bool	bare = (kind == FUNC_DETAIL_ORDINARY || kind == FUNC_DETAIL_AGGREGATE || kind == FUNC_DETAIL_WINDOW)
		&& found == funcid;

	// A lookup that finds nothing, finds something that is no function, or finds another overload
	// ends in the qualified name.
	return quote_qualified_identifier(bare ? nullptr : get_namespace_name(nspid), proname);
}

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

// Appends " name" with its leading space, or nothing when the class is the default for the type.
// An invalid actual_datatype turns the default test off, so the class is then printed whatever it
// is.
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

	// The row is released on this early way out too. The null result tells a relation without
	// stored options from one that has some.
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
		// The split is at the first '=', so a value may contain further ones. The separator is
		// overwritten in the private copy of the element, and value points into that copy until it
		// is freed at the end of the round.
		char	   *value = strchr(option, '=');

		/* An option without '=' has an empty value. */
		if (value != nullptr)
			*value++ = '\0';
		else
			value = const_cast<char *>("");
		if (i > 0)
			appendStringInfoString(&buf, ", ");
		appendStringInfo(&buf, "%s=", quote_identifier(option));
		// Pointer equality means quote_identifier found nothing to quote. The option fillfactor=70
		// fails the test because 70 starts with a digit, and comes out as fillfactor='70', while a
		// plain lower-case word that is no keyword stays bare.
		if (quote_identifier(value) == value)
			appendStringInfoString(&buf, value);
		else
			append_quoted_literal(&buf, value);
		pfree(option);
	}
	ReleaseSysCache(tup);
	return buf.data;
}

// Makes a context for expressions over one relation: a single level whose range table has one
// entry, so column references must carry varno 1. The entry is built by hand and goes under
// aliasname instead of the relation's own name.
List *
deparse_context_for(const char *aliasname, Oid relid)
{
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = relid;
	rte->relkind = RELKIND_RELATION;
	rte->alias = makeAlias(aliasname, NIL);
	rte->eref = makeAlias(aliasname, NIL);
	rte->inh = false;
	rte->inFromCl = true;

	DeparseLevel *level = palloc0_object<DeparseLevel>();

	level->range_table = lappend(NIL, rte);
	// The range table must be in place first, since both calls read it. The null set of used
	// relations means that each entry gets a name.
	assign_relation_aliases(level, NIL, nullptr);
	assign_simple_column_aliases(level);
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

// The state passed through the whole printing recursion. Functions change a field for one
// sub-expression and put it back, or work on a copy of the struct when the context itself changes,
// as for a child plan node. A copy shares buf, so its output still lands in the same text, but
// changes to its other fields, last_column among them, do not reach the caller.
struct ExprPrinter
{
	// Swapped for a scratch buffer for a while where a piece must be measured before it is placed,
	// as in expression_into_scratch.
	StringInfo	buf;
	List	   *levels;			/* the context, innermost level first */
	// Column references carry their relation's name. get_query_def sets it for nested queries and
	// for those whose range table does not have exactly one entry.
	bool		forceprefix;
	// Whether casts the parser would add by itself are written out. print_shown sets it for one
	// node and restores it, so that a choice does not leak to the siblings.
	bool		showimplicit;
	int			pretty_flags;	/* DEPARSE_FLAG_INDENT: clauses on lines of their own */
	int			wrap_column;	/* select and FROM lists wrap past it; negative: never */
	// Counted in columns. emit_clause_keyword moves it before and after a keyword, and the query
	// printers raise it by kIndentStep.
	int			indent_level;
	bool		top_level_var;	/* a bare whole-row reference gets its row type */
	const char *last_column;	/* the column name the last column reference printed (null: whole row) */
	List	   *window_clauses;	/* WindowClause of the query level being printed */
	List	   *window_tlist;	/* the target list they resolve against */
};

void		get_rule_expr(ExprPrinter *p, Node *node);
void		print_sublink(ExprPrinter *p, SubLink *link);
void		print_window_of(ExprPrinter *p, uint32 winref);
void		emit_clause_keyword(ExprPrinter *p, const char *text, int before, int after, int extra);

/* The range-table entry and display name a column reference of the level points to. */
bool
level_relation(const DeparseLevel *level, uint32 varno, RangeTblEntry **rte, const char **name)
{
	// Range-table indexes start at 1. Zero, and the special numbers for child and index columns
	// that lie beyond the list, give false, and the caller decides whether that is an error.
	if (varno < 1 || varno > static_cast<uint32>(list_length(level->range_table)))
		return false;
	*rte = static_cast<RangeTblEntry *>(list_nth(level->range_table, static_cast<int>(varno) - 1));
	const char *chosen = nullptr;

	if (level->relation_aliases != NIL && varno <= static_cast<uint32>(list_length(level->relation_aliases)))
		chosen = static_cast<const char *>(list_nth(level->relation_aliases, static_cast<int>(varno) - 1));
	// The names assigned to the level come first. An entry without one falls back to its written
	// alias and then to its reference name, and *name may still end up null, for instance for a
	// join without an alias that has no reference name.
	if (chosen == nullptr)
		chosen = (*rte)->alias != nullptr ? (*rte)->alias->aliasname
			: ((*rte)->eref != nullptr ? (*rte)->eref->aliasname : nullptr);
	*name = chosen;
	return true;
}

/* The printer's levels with the first one pointed at a child plan node (this node its nearest ancestor). */
List *
child_levels(const ExprPrinter *p, const DeparseLevel *level, PlanState *child)
{
	// The level is copied because set_deparse_context_planstate writes into the one it is given.
	// The caller's level has to keep pointing at its own node for whatever it prints next.
	DeparseLevel *inner = palloc_object<DeparseLevel>();

	*inner = *level;
	if (child != nullptr)
		set_deparse_context_planstate(lappend(NIL, inner), child, lcons(level->plan_node, level->ancestors));
	else
	{
		// Without a child node there is nothing the special references could resolve to. Emptied
		// lists make the next such reference fail with the "bogus varattno" error instead of
		// reading the lists of the node above.
		inner->outer_tlist = NIL;
		inner->inner_tlist = NIL;
	}
	// Replaces the head of the list and keeps the outer levels, so outer references inside the
	// child's expression count the same number of steps.
	return lcons(inner, list_copy_tail(p->levels, 1));
}

/*
 * A reference to a column of a child node's output: the child's target
 * expression, printed in the child's own context (this node becomes its
 * nearest ancestor).
 */
void
print_child_column(ExprPrinter *p, const DeparseLevel *level, PlanState *child, List *tlist, int16 attno)
{
	// Target entries are found by their result number, not by their position in the list.
	TargetEntry *tle = get_tle_by_resno(tlist, attno);

	if (tle == nullptr)
		elog(ERROR, "bogus varattno for subplan var: %d", attno);

	ExprPrinter child_printer = *p;

	child_printer.levels = child_levels(p, level, child);
	// If this expression is in turn a reference to a child's output, print_var comes back here
	// with the new level. The walk goes down the plan node by node until it meets something that
	// is not such a reference.
	get_rule_expr(&child_printer, reinterpret_cast<Node *>(tle->expr));
}

void		print_shown(ExprPrinter *p, Node *node, bool showimplicit);

/*
 * The expression that feeds an executor parameter of the current plan
 * node: a nested loop above hands its inner side the outer values, a
 * sub-plan gets the values of its arguments from the node whose
 * expressions hold it.  Returns the expression, the number of ancestors
 * walked to the one it belongs to and that ancestor; false when the
 * parameter has no such source.
 */
bool
find_parameter_source(const ExprPrinter *p, const Param *param, Node **source, int *depth, PlanState **owner)
{
	// Parameters of other kinds come from outside the plan and have no expression to show, so they
	// end up as "$n".
	if (param->paramkind != PARAM_EXEC || p->levels == NIL)
		return false;

	const auto *level = static_cast<const DeparseLevel *>(list_first(p->levels));
	PlanState  *child = level->plan_node;
	// True while the walk is still inside the plan tree in which the parameter is used. It turns
	// false once the walk passes from a sub-plan to the node that owns it, since a nested loop
	// beyond that point feeds a different tree.
	bool		same_plan_level = true;
	const ListElement *lc;
	int			walked = 0;

	if (child == nullptr)
		return false;
	// Goes from the nearest ancestor outwards, with child one step behind ancestor. The pair tells
	// through which link the walk came up: as the inner side of a join, as a sub-plan or as an
	// init plan.
	foreach(lc, level->ancestors)
	{
		auto	   *ancestor = static_cast<PlanState *>(lfirst(lc));
		const ListElement *l;

		walked++;
		// A nested loop passes values just to its inner side, so coming up from the outer side
		// must not match. Parameter numbers alone do not settle the question, which is why the
		// link is checked before them.
		if (same_plan_level && IsA(ancestor->plan, NestLoop) && ancestor->inner_child == child)
		{
			foreach(l, reinterpret_cast<NestLoop *>(ancestor->plan)->nestParams)
			{
				const auto *nlp = static_cast<const NestLoopParam *>(lfirst(l));

				if (nlp->paramno == param->paramid)
				{
					*source = reinterpret_cast<Node *>(nlp->paramval);
					*depth = walked;
					*owner = ancestor;
					return true;
				}
			}
		}
		foreach(l, ancestor->sub_plans)
		{
			const auto *sstate = static_cast<const SubPlanExec *>(lfirst(l));

			if (sstate->planstate != child)
				continue;

			const SubPlan *sp = sstate->subplan;

			// The lists of parameter numbers and argument expressions run in parallel. For numbers
			// (3, 4) and arguments (a, b), parameter 4 is fed by b. The double bound stops at the
			// shorter list.
			for (int i = 0; i < list_length(sp->parParam) && i < list_length(sp->args); i++)
			{
				if (list_nth_int(sp->parParam, i) == param->paramid)
				{
					*source = static_cast<Node *>(list_nth(sp->args, i));
					*depth = walked;
					*owner = ancestor;
					return true;
				}
			}
			/* the parameter comes from further out: nested loops above no longer feed it */
			same_plan_level = false;
			break;
		}
		// An init plan takes no arguments from this node's list, so there is nothing to search.
		// Having come up through one still means that the nested loops above belong to another
		// tree.
		foreach(l, ancestor->init_plans)
			if (static_cast<const SubPlanExec *>(lfirst(l))->planstate == child)
				same_plan_level = false;
		// Done at the end of each round. The link tests of the next ancestor compare against the
		// node just left.
		child = ancestor;
	}
	return false;
}

/* The printer's levels with the first one pointed at the ancestor found depth steps up. */
List *
ancestor_levels(const ExprPrinter *p, int depth, PlanState *owner)
{
	const auto *level = static_cast<const DeparseLevel *>(list_first(p->levels));
	DeparseLevel *at = palloc_object<DeparseLevel>();

	*at = *level;
	// The ancestors the owner keeps are those beyond it. With depth 1 the owner is the first in
	// the list, one element is skipped, and the second becomes its nearest ancestor.
	set_deparse_context_planstate(lappend(NIL, at), owner, list_copy_tail(level->ancestors, depth));
	return lcons(at, list_copy_tail(p->levels, 1));
}

/*
 * An executor parameter: the expression that feeds it, printed where it
 * belongs (always with its relation's name), else "$n".
 */
void
print_parameter(ExprPrinter *p, const Param *param)
{
	// Pairs with find_parameter_source. The expression found belongs to a node further up, so it
	// is printed with that node as the current one, and the child and index references in it then
	// resolve against the right target lists.
	Node	   *source = nullptr;
	int			depth = 0;
	PlanState  *owner = nullptr;

	if (!find_parameter_source(p, param, &source, &depth, &owner))
	{
		appendStringInfo(p->buf, "$%d", param->paramid);
		return;
	}

	ExprPrinter at = *p;

	at.levels = ancestor_levels(p, depth, owner);
	// The relation name is forced because the value comes from another node than the one being
	// shown, where a bare column name would look like a column of this node.
	at.forceprefix = true;

	// A column, an aggregate or another parameter reads as one unit. Anything else gets
	// parentheses, so that the operators around the parameter cannot bind into the expression put
	// in its place.
	const bool	bare = IsA(source, Var) || IsA(source, Aggref) || IsA(source, Param);

	if (!bare)
		appendStringInfoChar(at.buf, '(');
	print_shown(&at, source, false);
	if (!bare)
		appendStringInfoChar(at.buf, ')');
}

/*
 * The name column attno of the level's entry rti is written under: the
 * one its column alias set chose, else the entry's own.
 */
const char *
entry_column_name(const DeparseLevel *level, int rti, RangeTblEntry *rte, int16 attno)
{
	const ColumnAliasSet *set = column_alias_set_of(level, rti);

	// The names are indexed from 0 while attribute numbers start at 1. Whole-row and system column
	// numbers are not positive and so go to the entry's own lookup.
	if (set != nullptr && attno > 0 && attno <= set->existing_count && set->existing_names[attno - 1] != nullptr)
		return set->existing_names[attno - 1];
	return get_rte_attribute_name(rte, attno);
}

// Resolves a column reference in three stages: the special numbers that stand for a child's or an
// index's columns, then the range-table entry of the level it points to, then, for a join without
// an alias, the input column behind it. extra_up is the number of levels already climbed when the
// reference was found inside another entry.
void
print_var(ExprPrinter *p, const Var *var, uint32 extra_up)
{
	const uint32 up = var->varlevelsup + extra_up;

	// Checked before list_nth, which needs an index inside the list. A reference that climbs past
	// the outermost level means that the expression and the context do not belong together.
	if (up >= static_cast<uint32>(list_length(p->levels)))
		elog(ERROR, "bogus varlevelsup: %u offset %u", var->varlevelsup, extra_up);

	const auto *level = static_cast<const DeparseLevel *>(list_nth(p->levels, static_cast<int>(up)));

	if (var->varno == OUTER_SIDE_VARNO)
		return print_child_column(p, level, level->outer_child, level->outer_tlist, var->varattno);
	if (var->varno == INNER_SIDE_VARNO)
		return print_child_column(p, level, level->inner_child, level->inner_tlist, var->varattno);
	if (var->varno == INDEX_COLUMN_VARNO)
	{
		TargetEntry *tle = get_tle_by_resno(level->index_tlist, var->varattno);

		if (tle == nullptr)
			elog(ERROR, "bogus varattno for INDEX_VAR var: %d", var->varattno);
		// The index column's expression is printed in the same context, unlike a child's output,
		// because it belongs to this very plan node.
		return get_rule_expr(p, reinterpret_cast<Node *>(tle->expr));
	}

	RangeTblEntry *rte = nullptr;
	const char *relname = nullptr;

	if (!level_relation(level, var->varno, &rte, &relname))
		elog(ERROR, "bogus varno: %u", var->varno);

	/* a column of an unnamed join that is a plain column of an input reads through that input */
	if (rte->rtekind == RTE_JOIN && rte->alias == nullptr)
	{
		if (rte->joinaliasvars == NIL)
			elog(ERROR, "cannot decompile join alias var in plan tree");
		if (var->varattno > 0 && var->varattno <= list_length(rte->joinaliasvars))
		{
			auto	   *aliasvar = static_cast<Node *>(list_nth(rte->joinaliasvars, var->varattno - 1));

			// A join without an alias has no name to write before its column. The variable is
			// numbered relative to the join's own level, so up is handed on as the extra distance.
			// A merged column that is no plain variable falls through and is named by the join
			// entry itself.
			if (aliasvar != nullptr && IsA(aliasvar, Var))
				return print_var(p, reinterpret_cast<Var *>(aliasvar), up);
		}
	}
	if (var->varattno == 0)
	{
		/* a whole row */
		if (relname != nullptr)
			appendStringInfo(p->buf, "%s.", quote_identifier(relname));
		appendStringInfoChar(p->buf, '*');
		// The cast is written just for a whole row that is itself a select or VALUES item. There a
		// bare "t.*" would be read as a list of columns, while "t.*::t" stays one value.
		if (p->top_level_var)
			appendStringInfo(p->buf, "::%s", format_type_with_typemod(var->vartype, var->vartypmod));
		// Null tells print_target_list that the item has no column name of its own, so the output
		// name has to be written with AS.
		p->last_column = nullptr;
		return;
	}
	if (p->forceprefix && relname != nullptr)
		appendStringInfo(p->buf, "%s.", quote_identifier(relname));
	// Kept unquoted, because print_target_list compares it with the output name to decide whether
	// AS is needed.
	p->last_column = entry_column_name(level, static_cast<int>(var->varno), rte, var->varattno);
	appendStringInfoString(p->buf, quote_identifier(p->last_column));
}

/* Whether the type's output is a number that may be written bare. */
bool
is_number_type(Oid type)
{
	return type == type_oid::int2 || type == type_oid::int4 || type == type_oid::int8 || type == type_oid::oid
		|| type == type_oid::float4 || type == type_oid::float8 || type == type_oid::numeric;
}

/*
 * A constant: mode -1 writes the bare value, 0 adds "::type" where a
 * reader would guess another type, 1 always adds it.
 */
void
print_constant(ExprPrinter *p, const Const *c, int mode)
{
	// A null has no text from which a type could be guessed, so its type is written in modes 0 and
	// 1 alike. Just the bare mode leaves it to the caller.
	if (c->constisnull)
	{
		appendStringInfoString(p->buf, "NULL");
		if (mode >= 0)
		{
			appendStringInfo(p->buf, "::%s", format_type_with_typemod(c->consttype, c->consttypmod));
			if (OidIsValid(c->constcollid) && c->constcollid != get_typcollation(c->consttype))
				appendStringInfo(p->buf, " COLLATE %s", generate_collation_name(c->constcollid));
		}
		return;
	}

	Oid			output;
	bool		varlena;

	getTypeOutputInfo(c->consttype, &output, &varlena);

	char	   *text = OidOutputFunctionCall(output, c->constvalue);
	bool		floatlike = false;

	if (is_number_type(c->consttype))
	{
		// Output such as NaN or Infinity contains other letters and must be quoted to be read as a
		// value. An ordinary number stays bare, and -5 becomes (-5), so that a following "::"
		// casts the signed number instead of 5.
		if (text[0] != '\0' && strspn(text, "0123456789+-eE.") == strlen(text))
		{
			/* a sign binds a following cast to the whole number only inside parentheses */
			if (text[0] == '+' || text[0] == '-')
				appendStringInfo(p->buf, "(%s)", text);
			else
				appendStringInfoString(p->buf, text);
			// A point or an exponent makes the reader take a bare number as numeric, which the
			// choice of label below relies on.
			floatlike = strpbrk(text, "eE.") != nullptr;
		}
		else
			appendStringInfo(p->buf, "'%s'", text);
	}
	else if (c->consttype == type_oid::bit || c->consttype == type_oid::varbit)
		appendStringInfo(p->buf, "B'%s'", text);
	else if (c->consttype == type_oid::bool_)
		appendStringInfoString(p->buf, strcmp(text, "t") == 0 ? "true" : "false");
	else
		append_quoted_literal(p->buf, text);
	pfree(text);

	if (mode < 0)
		return;

	bool		label;

	// These are the types a reader arrives at unaided: true and false, a plain integer, and a
	// quoted string whose type is still open.
	if (c->consttype == type_oid::bool_ || c->consttype == type_oid::int4 || c->consttype == type_oid::unknown)
		label = false;
	else if (c->consttype == type_oid::numeric)
		label = !floatlike || c->consttypmod >= 0;
	else
		label = true;
	if (label || mode == 1)
		appendStringInfo(p->buf, "::%s", format_type_with_typemod(c->consttype, c->consttypmod));
	// Printed in modes 0 and 1 even when the type was left out, since a collation other than the
	// type's own cannot be guessed from the value.
	if (OidIsValid(c->constcollid) && c->constcollid != get_typcollation(c->consttype))
		appendStringInfo(p->buf, " COLLATE %s", generate_collation_name(c->constcollid));
}

void
print_const(ExprPrinter *p, const Const *c)
{
	print_constant(p, c, 0);
}

/* The node printed with implicit casts shown or hidden, the caller's choice restored afterwards. */
void
print_shown(ExprPrinter *p, Node *node, bool showimplicit)
{
	// This is the usual way down into a sub-expression. Saving and restoring here lets callers
	// choose per operand without caring what the operand does to the flag.
	bool		saved = p->showimplicit;

	p->showimplicit = showimplicit;
	get_rule_expr(p, node);
	p->showimplicit = saved;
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
		get_rule_expr(p, static_cast<Node *>(lfirst(l)));
	}
}

/* The operator's catalog row; missing, the internal error. */
FormData_vq_operator
operator_form(Oid opno)
{
	HeapTuple	tup = row_or_error(OperatorByOid, opno, "cache lookup failed for operator %u");
	// The fixed part is copied by value, so the cached row can be released before the caller reads
	// any field.
	FormData_vq_operator form = *vq_row_fixed_part<FormData_vq_operator>(tup);

	ReleaseSysCache(tup);
	return form;
}

char
get_oprkind(Oid opno)
{
	return operator_form(opno).oprkind;
}

Oid
get_opnamespace(Oid opno)
{
	return operator_form(opno).oprnamespace;
}

/*
 * The operator's name as written between its operands: bare when the
 * bare name finds this operator for the operand types, else
 * OPERATOR(schema.name).
 */
char *
operator_name(Oid opno, Oid left, Oid right)
{
	// Expects an invalid OID for the side a unary operator lacks: an invalid left type marks a
	// prefix operator, an invalid right type a postfix one. The lookup must take the same shape as
	// the text to be printed, or it would test the name against the wrong kind of operator.
	char	   *opname = get_opname(opno);

	if (opname == nullptr)
		elog(ERROR, "cache lookup failed for operator %u", opno);
	List	   *names = lappend(NIL, makeString(opname));
	HeapTuple	found = nullptr;

	if (!OidIsValid(left))
		found = left_oper(nullptr, names, right, true, -1);
	else if (!OidIsValid(right))
		found = right_oper(nullptr, names, left, true, -1);
	else
		found = oper(nullptr, names, left, right, true, -1);

	// Finding some operator is not enough. Another one of the same name, earlier on the search
	// path or a better match for these types, would change the meaning of the text.
	bool		same = found != nullptr && oprid(found) == opno;

	if (found != nullptr)
		ReleaseSysCache(found);
	if (same)
		return opname;

	StringInfoData buf;

	initStringInfo(&buf);
	appendStringInfo(&buf, "OPERATOR(%s.%s)", quote_identifier(get_namespace_name(get_opnamespace(opno))), opname);
	return buf.data;
}

bool
parens_by_precedence(const ExprPrinter *p)
{
	// The printer has two policies. With the flag, print_operand adds parentheses where precedence
	// asks for them. Without it, the constructs bracket themselves through open_own and close_own
	// whether needed or not.
	return (p->pretty_flags & DEPARSE_FLAG_PARENS) != 0;
}

/* "(" of a construct that brackets itself unless parentheses follow precedence. */
void
open_own(ExprPrinter *p)
{
	if (!parens_by_precedence(p))
		appendStringInfoChar(p->buf, '(');
}

void
close_own(ExprPrinter *p)
{
	if (!parens_by_precedence(p))
		appendStringInfoChar(p->buf, ')');
}

/* The operator text of a two-argument operator expression when it is one character, else null. */
const char *
single_char_operator(const OpExpr *op)
{
	// This feeds the precedence test in is_simple_operand. Null covers unary operators, names of
	// several characters and names that need the OPERATOR(schema.name) form, and the test answers
	// each of them with parentheses.
	if (list_length(op->args) != 2)
		return nullptr;

	const char *name = operator_name(op->opno, exprType(static_cast<Node *>(list_first(op->args))),
									 exprType(static_cast<Node *>(list_second(op->args))));

	return strlen(name) == 1 ? name : nullptr;
}

/* Whether the parent is a construct that brackets its arguments itself (a call, an array, CASE ...). */
bool
is_bracketing_parent(const Node *parent)
{
	if (parent == nullptr)
		return false;
	switch (nodeTag(parent))
	{
		case T_FuncExpr:
			// A function node may also stand for a cast, and a cast has no brackets around its
			// argument. So just the written-call form counts.
			return reinterpret_cast<const FuncExpr *>(parent)->funcformat == COERCE_EXPLICIT_CALL;
		case T_ArrayRef:
		case T_ArrayExpr:
		case T_RowConstructorExpr:
		case T_CoalesceExpression:
		case T_GreatestLeastExpr:
		case T_XmlExpr:
		case T_NullIfExpr:
		case T_Aggref:
		case T_WindowFunc:
		case T_CaseExpression:
			return true;
		default:
			return false;
	}
}

/* Whether node needs no parentheses of its own under parent, by operator precedence. */
bool
is_simple_operand(Node *node, Node *parent)
{
	// Used by print_operand under the precedence policy. A wrong true changes the meaning of the
	// printed text, while a wrong false costs a pair of parentheses, so node types that are not
	// listed answer false.
	if (node == nullptr)
		return false;
	switch (nodeTag(node))
	{
		case T_Var:
		case T_Const:
		case T_Param:
		case T_CoerceToDomainValue:
		case T_SetToDefault:
		case T_CurrentOfExpr:
		case T_ArrayRef:
		case T_ArrayExpr:
		case T_RowConstructorExpr:
		case T_CoalesceExpression:
		case T_GreatestLeastExpr:
		case T_XmlExpr:
		case T_NullIfExpr:
		case T_Aggref:
		case T_WindowFunc:
		case T_FuncExpr:
		case T_CaseExpression:
			return true;
		case T_FieldSelect:
			// A selection inside another one needs its own parentheses, elsewhere it stands alone.
			return parent == nullptr || !IsA(parent, FieldSelect);
		case T_FieldStore:
			return parent == nullptr || !IsA(parent, FieldStore);
		case T_CoerceToDomain:
			// A cast that is not shown leaves its argument standing in its place, so the argument
			// decides, with the cast as its parent.
			return is_simple_operand(reinterpret_cast<Node *>(reinterpret_cast<CoerceToDomain *>(node)->arg), node);
		case T_RelabelType:
			return is_simple_operand(reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(node)->arg), node);
		case T_CoerceViaIO:
			return is_simple_operand(reinterpret_cast<Node *>(reinterpret_cast<CoerceViaIO *>(node)->arg), node);
		case T_ArrayCoerceExpr:
			return is_simple_operand(reinterpret_cast<Node *>(reinterpret_cast<ArrayCoerceExpr *>(node)->arg), node);
		case T_ConvertRowtypeExpr:
			return is_simple_operand(reinterpret_cast<Node *>(reinterpret_cast<ConvertRowtypeExpr *>(node)->arg),
									 node);
		case T_OpExpr:
			if (parent != nullptr && IsA(parent, OpExpr))
			{
				const char *mine = single_char_operator(reinterpret_cast<OpExpr *>(node));
				const char *theirs = single_char_operator(reinterpret_cast<OpExpr *>(parent));

				// Just the five arithmetic signs have a precedence known here. For any other
				// operator on either side parentheses are used.
				if (mine == nullptr || theirs == nullptr || strchr("+-*/%", mine[0]) == nullptr
					|| strchr("+-*/%", theirs[0]) == nullptr)
					return false;

				const bool	mine_high = strchr("*/%", mine[0]) != nullptr;
				const bool	theirs_high = strchr("*/%", theirs[0]) != nullptr;

				// Multiplication under addition, as in a + b * c, needs no help, and the opposite
				// case, (a + b) * c, falls under the next test.
				if (mine_high && !theirs_high)
					return true;
				if (!mine_high && theirs_high)
					return false;
				// With equal precedence the operators group from the left, so just the left
				// operand may stand bare. a - b - c stands for (a - b) - c, and in a - (b - c) the
				// right operand keeps its parentheses.
				return list_nth(reinterpret_cast<OpExpr *>(parent)->args, 0) == node;
			}
			[[fallthrough]];
		case T_SubLink:
		case T_NullTest:
		case T_BooleanTest:
		case T_DistinctExpr:
			// Operators with another kind of parent arrive here as well. They bind tighter than
			// AND, OR and NOT, and inside a call's brackets nothing can bind into them.
			return is_bracketing_parent(parent) || (parent != nullptr && IsA(parent, BoolExpr));
		case T_BoolExpr:
			if (parent != nullptr && IsA(parent, BoolExpr))
			{
				const BoolExprType mine = reinterpret_cast<BoolExpr *>(node)->boolop;
				const BoolExprType theirs = reinterpret_cast<BoolExpr *>(parent)->boolop;

				// AND and NOT bind tighter than OR and may stand bare under AND or OR, but not
				// under NOT, which would take just their first part. An OR stands bare only under
				// another OR.
				if (mine == NOT_EXPR || mine == AND_EXPR)
					return theirs == AND_EXPR || theirs == OR_EXPR;
				return mine == OR_EXPR && theirs == OR_EXPR;
			}
			return is_bracketing_parent(parent);
		default:
			return false;
	}
}

/* An operand of parent: in parentheses when precedence decides them and the operand needs them. */
void
print_operand(ExprPrinter *p, Node *node, bool showimplicit, Node *parent)
{
	// Without the precedence policy this adds nothing, because the operand brings brackets of its
	// own. The two mechanisms must not be active together, or the text would have double
	// parentheses.
	const bool	parens = parens_by_precedence(p) && !is_simple_operand(node, parent);

	if (parens)
		appendStringInfoChar(p->buf, '(');
	print_shown(p, node, showimplicit);
	if (parens)
		appendStringInfoChar(p->buf, ')');
}

// Operand types are taken from the expressions as they are, and operands are printed with implicit
// casts shown. The reader then resolves the operator for the same types for which operator_name
// tested it.
void
print_operator(ExprPrinter *p, Node *node, Oid opno, List *args)
{
	open_own(p);
	if (list_length(args) == 2)
	{
		auto	   *left = static_cast<Node *>(list_first(args));
		auto	   *right = static_cast<Node *>(list_second(args));

		print_operand(p, left, true, node);
		appendStringInfo(p->buf, " %s ", operator_name(opno, exprType(left), exprType(right)));
		print_operand(p, right, true, node);
	}
	else
	{
		auto	   *arg = static_cast<Node *>(list_first(args));
		// The catalog tells the two unary forms apart, since one argument does not say on which
		// side of it the operator stands: 'l' is written before it, 'r' after it.
		char		kind = get_oprkind(opno);

		if (kind == 'l')
		{
			appendStringInfo(p->buf, "%s ", operator_name(opno, InvalidOid, exprType(arg)));
			print_operand(p, arg, true, node);
		}
		else if (kind == 'r')
		{
			print_operand(p, arg, true, node);
			appendStringInfo(p->buf, " %s", operator_name(opno, exprType(arg), InvalidOid));
		}
		else
			elog(ERROR, "bogus oprkind: %d", kind);
	}
	close_own(p);
}

/*
 * The argument of a cast, and "::type" after it; an implicit cast shows
 * only when asked.  A literal of the result type is written once, with
 * the one cast.
 */
void
print_coercion(ExprPrinter *p, Node *node, Node *arg, CoercionForm form, Oid resulttype, int32 typmod)
{
	// The cast vanishes from the text, but node stays the parent for the parenthesis test, which
	// matches the way is_simple_operand looks through casts.
	if (form == COERCE_IMPLICIT_CAST && !p->showimplicit)
		return print_operand(p, arg, false, node);
	// A text constant under an explicit cast to text comes out as 'abc'::text. Through the general
	// branch the constant would add its own label and the cast a second one. The modifier must be
	// -1, because a modifier on the constant would be lost here.
	if (arg != nullptr && IsA(arg, Const) && reinterpret_cast<Const *>(arg)->consttype == resulttype
		&& reinterpret_cast<Const *>(arg)->consttypmod == -1)
		print_constant(p, reinterpret_cast<Const *>(arg), -1);
	else
	{
		/* the casts the reader adds by itself stay unwritten under this one */
		open_own(p);
		print_operand(p, arg, false, node);
		close_own(p);
	}
	appendStringInfo(p->buf, "::%s", format_type_with_typemod(resulttype, typmod));
}

/* The list's items separated by ", ", implicit casts shown. */
void
print_args_shown(ExprPrinter *p, List *args)
{
	bool		saved = p->showimplicit;

	p->showimplicit = true;
	print_args(p, args);
	p->showimplicit = saved;
}

/* Argument types and the names of named arguments of a call, for its name's resolution. */
int
call_argument_types(List *args, Oid *argtypes, List **argnames)
{
	int			nargs = 0;
	const ListElement *l;

	// Checked before the loop because the callers pass fixed arrays of VQ_FUNC_MAX_ARGS elements.
	if (list_length(args) > VQ_FUNC_MAX_ARGS)
		ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS), errmsg("too many arguments")));
	foreach(l, args)
	{
		auto	   *arg = static_cast<Node *>(lfirst(l));

		// Just the names given in the call are collected, so the list may be shorter than the
		// argument count. The types are recorded for named and positional arguments alike.
		if (IsA(arg, NamedArgExpr))
			*argnames = lappend(*argnames, reinterpret_cast<NamedArgExpr *>(arg)->name);
		argtypes[nargs++] = exprType(arg);
	}
	return nargs;
}

void		print_order_list(ExprPrinter *p, List *sortlist, List *tlist, bool force_colno);

/* A function call: its name and arguments, VARIADIC before the last one when its name's resolution needs it. */
void
get_func_expr(ExprPrinter *p, FuncExpr *f)
{
	// A cast can be carried out by a function. It is printed as the cast that was written, with
	// the first argument as its operand, and the function's further arguments do not appear in the
	// text.
	if (f->funcformat == COERCE_IMPLICIT_CAST || f->funcformat == COERCE_EXPLICIT_CAST)
	{
		print_coercion(p, reinterpret_cast<Node *>(f), static_cast<Node *>(list_first(f->args)), f->funcformat,
					   f->funcresulttype, exprTypmod(reinterpret_cast<Node *>(f)));
		return;
	}

	Oid			argtypes[VQ_FUNC_MAX_ARGS];
	List	   *argnames = NIL;
	const int	nargs = call_argument_types(f->args, argtypes, &argnames);
	bool		use_variadic = false;

	appendStringInfo(p->buf, "%s(",
					 generate_function_name(f->funcid, nargs, argnames, argtypes, f->funcvariadic, &use_variadic));

	const ListElement *l;
	int			argno = 0;

	foreach(l, f->args)
	{
		if (argno > 0)
			appendStringInfoString(p->buf, ", ");
		// The keyword belongs to the last argument, and whether to write it was decided while the
		// name was resolved.
		if (use_variadic && argno == nargs - 1)
			appendStringInfoString(p->buf, "VARIADIC ");
		print_shown(p, static_cast<Node *>(lfirst(l)), true);
		argno++;
	}
	appendStringInfoChar(p->buf, ')');
}

/* An aggregate call: DISTINCT, its arguments or *, and the ORDER BY of its input. */
void
get_agg_expr(ExprPrinter *p, Aggref *a)
{
	Oid			argtypes[VQ_FUNC_MAX_ARGS];
	List	   *args = NIL;
	List	   *ignored = NIL;
	const ListElement *l;

	foreach(l, a->args)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(l));

		// Entries marked resjunk are there for sorting only. Counting them as arguments would make
		// the name lookup look for a function with more parameters.
		if (!tle->resjunk)
			args = lappend(args, tle->expr);
	}

	const int	nargs = call_argument_types(args, argtypes, &ignored);

	appendStringInfo(p->buf, "%s(", generate_function_name(a->aggfnoid, nargs, NIL, argtypes, false, nullptr));
	if (a->aggdistinct != NIL)
		appendStringInfoString(p->buf, "DISTINCT ");
	if (a->aggstar)
		appendStringInfoChar(p->buf, '*');
	else
		print_args_shown(p, args);
	if (a->aggorder != NIL)
	{
		appendStringInfoString(p->buf, " ORDER BY ");
		// The sort list refers to entries of a->args by their sort references, junk entries
		// included, so the full list is passed here and not the filtered one.
		print_order_list(p, a->aggorder, a->args, false);
	}
	appendStringInfoChar(p->buf, ')');
}

/* A window function call and its window: a named one by name, an inline one in full, "(?)" in plans. */
void
get_windowfunc_expr(ExprPrinter *p, WindowFunc *w)
{
	Oid			argtypes[VQ_FUNC_MAX_ARGS];
	List	   *argnames = NIL;
	// The types are collected even for the star form, where the list is empty and the name is
	// looked up with no arguments.
	const int	nargs = call_argument_types(w->args, argtypes, &argnames);

	appendStringInfo(p->buf, "%s(", generate_function_name(w->winfnoid, nargs, argnames, argtypes, false, nullptr));
	if (w->winstar)
		appendStringInfoChar(p->buf, '*');
	else
		print_args_shown(p, w->args);
	appendStringInfoString(p->buf, ") OVER ");
	print_window_of(p, w->winref);
}

/* One bracketed subscript or slice per dimension. */
void
print_subscripts(ExprPrinter *p, const ArrayRef *ar)
{
	// For plain subscripts the list of lower bounds is empty and lower stays null throughout,
	// which gives [2]. With lower bounds the two lists advance together and give [1:2].
	const ListElement *lower = list_head(ar->reflowerindexpr);
	const ListElement *upper;

	foreach(upper, ar->refupperindexpr)
	{
		appendStringInfoChar(p->buf, '[');
		if (lower != nullptr)
		{
			print_shown(p, static_cast<Node *>(lfirst(lower)), false);
			appendStringInfoChar(p->buf, ':');
			lower = lnext(lower);
		}
		print_shown(p, static_cast<Node *>(lfirst(upper)), false);
		appendStringInfoChar(p->buf, ']');
	}
}

/*
 * Walks the field and element assignments that node makes (FieldStore,
 * ArrayRef with an assigned value), writing ".field" and subscripts when
 * printit; returns the innermost assigned value.
 */
Node *
processIndirection(ExprPrinter *p, Node *node, bool printit)
{
	// Each round strips one assignment and goes on with the value it assigns. For an update of
	// col.f[1] the field store is met first and writes ".f", then the array assignment writes
	// "[1]", and its value is returned. With printit false it just finds the value.
	while (node != nullptr)
	{
		if (IsA(node, FieldStore))
		{
			auto	   *fs = reinterpret_cast<FieldStore *>(node);
			// A field store holds field numbers, so the names must come from the relation behind
			// the composite type. A type without such a relation cannot be written as an
			// assignment and is an error.
			const Oid	typrelid = get_typ_typrelid(fs->resulttype);

			if (!OidIsValid(typrelid))
				elog(ERROR, "argument type %s of FieldStore is not a tuple type", format_type_be(fs->resulttype));
			if (printit)
			{
				char	   *field = get_attname(typrelid, static_cast<int16>(list_nth_int(fs->fieldnums, 0)));

				if (field == nullptr)
					elog(ERROR, "cache lookup failed for attribute %d of relation %u", list_nth_int(fs->fieldnums, 0),
						 typrelid);
				appendStringInfo(p->buf, ".%s", quote_identifier(field));
			}
			// Follows the first new value, in step with the first field number used for the name
			// above.
			node = static_cast<Node *>(list_first(fs->newvals));
		}
		else if (IsA(node, ArrayRef) && reinterpret_cast<ArrayRef *>(node)->refassgnexpr != nullptr)
		{
			auto	   *ar = reinterpret_cast<ArrayRef *>(node);

			if (printit)
				print_subscripts(p, ar);
			node = reinterpret_cast<Node *>(ar->refassgnexpr);
		}
		else
			break;
	}
	return node;
}

/* CASE [operand] WHEN ... THEN ... ELSE ... END; a comparison with the operand shows only its other side. */
void
print_case(ExprPrinter *p, const CaseExpression *ce)
{
	const bool	indent = (p->pretty_flags & DEPARSE_FLAG_INDENT) != 0;

	// Raises the level by 4 after the keyword, and the END below takes the same 4 back. The WHEN
	// and ELSE lines stand 4 columns inside CASE, and the level is the same on return as on entry.
	emit_clause_keyword(p, "CASE", 0, 4, 0);
	if (ce->arg != nullptr)
	{
		appendStringInfoChar(p->buf, ' ');
		print_shown(p, reinterpret_cast<Node *>(ce->arg), true);
	}

	const ListElement *l;

	foreach(l, ce->args)
	{
		auto	   *arm = static_cast<CaseWhenArm *>(lfirst(l));
		Node	   *cond = reinterpret_cast<Node *>(arm->expr);

		// With an operand, an arm is stored as a comparison of a placeholder with the arm's value.
		// Casts around the placeholder are removed before the test. CASE x WHEN 1 is stored as
		// placeholder = 1 and printed as WHEN 1. An arm of another shape is printed whole.
		if (ce->arg != nullptr && cond != nullptr && IsA(cond, OpExpr)
			&& list_length(reinterpret_cast<OpExpr *>(cond)->args) == 2)
		{
			Node	   *first = strip_implicit_coercions(
				static_cast<Node *>(list_first(reinterpret_cast<OpExpr *>(cond)->args)));

			if (first != nullptr && IsA(first, CaseTestExpr))
				cond = static_cast<Node *>(list_second(reinterpret_cast<OpExpr *>(cond)->args));
		}
		// With line layout emit_clause_keyword starts a new line instead, so the separating space
		// is written just without it.
		if (!indent)
			appendStringInfoChar(p->buf, ' ');
		emit_clause_keyword(p, "WHEN ", 0, 0, 0);
		print_shown(p, cond, false);
		appendStringInfoString(p->buf, " THEN ");
		print_shown(p, reinterpret_cast<Node *>(arm->result), true);
	}
	if (!indent)
		appendStringInfoChar(p->buf, ' ');
	emit_clause_keyword(p, "ELSE ", 0, 0, 0);
	print_shown(p, reinterpret_cast<Node *>(ce->defresult), true);
	if (!indent)
		appendStringInfoChar(p->buf, ' ');
	emit_clause_keyword(p, "END", -4, 0, 0);
}

/* ROW(...): columns of a named row type dropped since are left out, columns added since are NULL. */
void
print_row(ExprPrinter *p, const RowConstructorExpr *row)
{
	TupleDesc	desc = nullptr;

	// An anonymous row has no list of columns to compare with, so desc stays null and the
	// arguments are printed as they are.
	if (row->row_typeid != type_oid::record)
		desc = lookup_rowtype_tupdesc(row->row_typeid, -1);

	int			i = 0;
	bool		first = true;
	const ListElement *l;

	appendStringInfoString(p->buf, "ROW(");
	foreach(l, row->args)
	{
		// The arguments are in the order of the type's columns, so i serves as an index into both.
		// It must advance for dropped columns too, or the rest would be matched with the wrong
		// column.
		bool		dropped = desc != nullptr && i < desc->natts && desc->attrs[i]->attisdropped;

		i++;
		if (dropped)
			continue;
		if (!first)
			appendStringInfoString(p->buf, ", ");
		first = false;
		print_shown(p, static_cast<Node *>(lfirst(l)), true);
	}
	if (desc != nullptr)
	{
		// Continues with the i the loop left. If the row had 2 arguments and the type now has 3
		// live columns, one NULL is added, which keeps the row complete for its type.
		for (; i < desc->natts; i++)
		{
			if (desc->attrs[i]->attisdropped)
				continue;
			appendStringInfoString(p->buf, first ? "NULL" : ", NULL");
			first = false;
		}
		// lookup_rowtype_tupdesc hands out a counted reference, which is given back once the
		// columns have been read.
		DecrTupleDescRefCount(desc);
	}
	appendStringInfoChar(p->buf, ')');
	// For an explicitly cast row the type is written again after it. Other formats leave the type
	// to the surroundings.
	if (row->row_format == COERCE_EXPLICIT_CAST)
		appendStringInfo(p->buf, "::%s", format_type_with_typemod(row->row_typeid, -1));
}

/*
 * The name of field fieldno of the composite value expr, with levels_up
 * extra levels above its references.  A value of anonymous row type is
 * traced through the levels to the expression that makes it: a row
 * constructor with field names, a column of a sub-select, WITH query or
 * join; otherwise its row type (or its function's result) names it.
 */
/* The first of the expressions that is not a null constant, or null. */
static Node *
first_not_null(List *exprs)
{
	// An untyped null branch says nothing about the fields of the row, so the search goes on to
	// the first branch that can.
	const ListElement *lc;

	foreach(lc, exprs)
	{
		Node	   *expr = static_cast<Node *>(lfirst(lc));

		if (!(IsA(expr, Const) && reinterpret_cast<Const *>(expr)->constisnull))
			return expr;
	}
	return nullptr;
}

/* Fields to go through, outermost first, before the field whose name is wanted. */
struct FieldSteps
{
	// The list is built on the call stack by name_of_field: each node lives in the frame that
	// recurses with it, so nothing may keep a pointer to one after that call returns.
	int			field;
	const FieldSteps *next;
};

// Each branch replaces expr by the expression that produces it and recurses, changing the levels
// to match. Selections from anonymous rows are pushed onto steps and taken off again when a row
// constructor is reached. To name field 1 of (r).f2, with r a row constructor, the step 2 picks
// the second argument, whose field 1 is then named.
static const char *
name_of_field(ExprPrinter *p, Node *expr, int fieldno, uint32 levels_up, const FieldSteps *steps)
{
	// The recursion follows the query's nesting, which has no fixed limit.
	check_stack_depth();
	if (IsA(expr, RowConstructorExpr))
	{
		auto	   *row = reinterpret_cast<RowConstructorExpr *>(expr);

		if (steps != nullptr)
		{
			// A step selects an argument of the constructor and goes on with the steps that
			// remain. The constructor's own column names matter only once no step is left.
			if (steps->field > 0 && steps->field <= list_length(row->args))
				return name_of_field(p, static_cast<Node *>(list_nth(row->args, steps->field - 1)), fieldno,
									 levels_up, steps->next);
		}
		else if (fieldno > 0 && fieldno <= list_length(row->colnames))
			return strVal(list_nth(row->colnames, fieldno - 1));
	}
	if (IsA(expr, FieldSelect) && exprType(expr) == type_oid::record)
	{
		auto	   *fselect = reinterpret_cast<FieldSelect *>(expr);
		const FieldSteps step = {fselect->fieldnum, steps};

		return name_of_field(p, reinterpret_cast<Node *>(fselect->arg), fieldno, levels_up, &step);
	}
	if (IsA(expr, Param))
	{
		Node	   *source = nullptr;
		int			depth = 0;
		PlanState  *owner = nullptr;

		if (find_parameter_source(p, reinterpret_cast<Param *>(expr), &source, &depth, &owner))
		{
			ExprPrinter at = *p;

			// The source belongs to an ancestor, so the search goes on in that ancestor's context,
			// with no extra levels.
			at.levels = ancestor_levels(p, depth, owner);
			return name_of_field(&at, source, fieldno, 0, steps);
		}
	}
	if (IsA(expr, Var) && reinterpret_cast<Var *>(expr)->vartype == type_oid::record)
	{
		auto	   *var = reinterpret_cast<Var *>(expr);
		const uint32 net = var->varlevelsup + levels_up;

		if (net >= static_cast<uint32>(list_length(p->levels)))
			elog(ERROR, "bogus varlevelsup: %u offset %u", var->varlevelsup, levels_up);

		auto	   *level = static_cast<DeparseLevel *>(list_nth(p->levels, static_cast<int>(net)));
		const int	rti = static_cast<int>(var->varno);
		const int	attno = var->varattno;

		if (rti >= 1 && rti <= list_length(level->range_table))
		{
			auto	   *rte = static_cast<RangeTblEntry *>(list_nth(level->range_table, rti - 1));

			// The reference is to the whole row of an entry, so its fields are the entry's columns
			// and take the names the entry shows in this query.
			if (attno == 0 && steps == nullptr)
				return entry_column_name(level, rti, rte, static_cast<int16>(fieldno));

			/* a column of a query this level reads: followed into that query's own level */
			Query	   *source = nullptr;
			// The levels visible to the query that will be entered. For a sub-select these start
			// at the level that holds it. For a WITH query the list is cut again below, to start
			// at the level that defines it.
			List	   *outer = list_copy_tail(p->levels, static_cast<int>(net));

			if (rte->rtekind == RTE_SUBQUERY && rte->subquery != nullptr)
				source = rte->subquery;
			else if (rte->rtekind == RTE_CTE)
			{
				// A reference to a WITH query tells how many levels up it was defined, counted
				// from the entry's own level. That distance is added to the one already climbed,
				// and the name is then searched among that level's queries only.
				const uint32 cte_depth = net + rte->ctelevelsup;

				if (cte_depth < static_cast<uint32>(list_length(p->levels)))
				{
					const auto *owner = static_cast<const DeparseLevel *>(list_nth(p->levels, static_cast<int>(cte_depth)));
					const ListElement *c;

					foreach(c, owner->with_queries)
					{
						auto	   *cte = static_cast<CommonTableExpr *>(lfirst(c));

						if (strcmp(cte->ctename, rte->ctename) == 0)
						{
							source = reinterpret_cast<Query *>(cte->ctequery);
							outer = list_copy_tail(p->levels, static_cast<int>(cte_depth));
							break;
						}
					}
				}
			}
			if (source != nullptr)
			{
				// A WITH query may be a data-modifying statement, in which case its rows come from
				// the RETURNING list.
				List	   *tlist = source->commandType == CMD_SELECT ? source->targetList : source->returningList;
				TargetEntry *tle = get_tle_by_resno(tlist, static_cast<int16>(attno));

				if (tle == nullptr || tle->resjunk)
					elog(ERROR, "subquery %s does not have attribute %d", rte->eref->aliasname, attno);

				Node	   *inner_expr = reinterpret_cast<Node *>(tle->expr);

				if (!IsA(inner_expr, Var))
					return name_of_field(p, inner_expr, fieldno, 0, steps);

				// The column is again a plain reference, one that means an entry of the inner
				// query. It needs a level built for that query, put in front of the levels that
				// query can see.
				DeparseLevel *inner = palloc0_object<DeparseLevel>();

				prepare_query_level(inner, source, p->levels);

				ExprPrinter nested = *p;

				nested.levels = lcons(inner, outer);
				return name_of_field(&nested, inner_expr, fieldno, 0, steps);
			}
			/*
			 * A plan keeps a sub-select that was not pulled up as the sub-plan
			 * of its scan, a WITH query as the plan its scan reads.
			 */
			PlanState  *subplan = nullptr;

			// The plan node can help only when the reference is to the current level, as the outer
			// levels say nothing about which scan produced their rows.
			if (source == nullptr && net == 0 && level->plan_node != nullptr)
			{
				if (rte->rtekind == RTE_SUBQUERY && IsA(level->plan_node, SubqueryScanState))
					subplan = reinterpret_cast<SubqueryScanExec *>(level->plan_node)->subplan;
				else if (rte->rtekind == RTE_CTE && IsA(level->plan_node, CteScanState))
					subplan = reinterpret_cast<CteScanExec *>(level->plan_node)->cteplanstate;
				// The scan node reads one range-table entry. If the reference is to another one,
				// this sub-plan is not its source and must not be used.
				if (subplan != nullptr &&
					reinterpret_cast<Scan *>(level->plan_node->plan)->scanrelid != static_cast<uint32>(rti))
					subplan = nullptr;
			}
			if (subplan != nullptr)
			{
				TargetEntry *tle = get_tle_by_resno(subplan->plan->targetlist, static_cast<int16>(attno));

				if (tle == nullptr)
					elog(ERROR, "bogus varattno for subquery var: %d", attno);

				ExprPrinter nested = *p;

				nested.levels = child_levels(p, level, subplan);
				return name_of_field(&nested, reinterpret_cast<Node *>(tle->expr), fieldno, 0, steps);
			}
			if (rte->rtekind == RTE_VALUES && attno > 0)
			{
				/* The rows of a VALUES list agree on the fields of a row column: the first that is no null names them. */
				List	   *rows = rte->values_lists;
				const ListElement *lc;

				/* A plan keeps the lists in its scan node. */
				if (rows == NIL && level->plan_node != nullptr && IsA(level->plan_node->plan, ValuesScan) &&
					reinterpret_cast<ValuesScan *>(level->plan_node->plan)->scanrelid == static_cast<uint32>(rti))
					rows = reinterpret_cast<ValuesScan *>(level->plan_node->plan)->values_lists;
				foreach(lc, rows)
				{
					List	   *row = static_cast<List *>(lfirst(lc));

					if (attno > list_length(row))
						break;

					Node	   *item = static_cast<Node *>(list_nth(row, attno - 1));

					// A null constant in a row column has no fields, so the next row is tried. If
					// each row has a null there, the code falls through to the row type.
					if (!(IsA(item, Const) && reinterpret_cast<Const *>(item)->constisnull))
						return name_of_field(p, item, fieldno, net, steps);
				}
			}
			if (rte->rtekind == RTE_JOIN)
			{
				if (rte->joinaliasvars == NIL)
					elog(ERROR, "cannot decompile join alias var in plan tree");
				if (attno > 0 && attno <= list_length(rte->joinaliasvars))
				{
					auto	   *aliasvar = static_cast<Node *>(list_nth(rte->joinaliasvars, attno - 1));

					// The same step as print_var takes: the joined input's column is a variable of
					// the join's level, so net is passed on to reach that level again.
					if (aliasvar != nullptr && IsA(aliasvar, Var))
						return name_of_field(p, aliasvar, fieldno, net, steps);
				}
			}
		}
		else if (rti == OUTER_SIDE_VARNO || rti == INNER_SIDE_VARNO)
		{
			const bool	is_outer = rti == OUTER_SIDE_VARNO;
			TargetEntry *tle = get_tle_by_resno(is_outer ? level->outer_tlist : level->inner_tlist,
												static_cast<int16>(attno));

			if (tle == nullptr)
				elog(ERROR, is_outer ? "bogus varattno for OUTER_VAR var: %d" : "bogus varattno for INNER_VAR var: %d",
					 attno);

			ExprPrinter nested = *p;

			// The child's target list belongs to the child, so the search moves one node down, as
			// print_child_column does for printing.
			nested.levels = child_levels(p, level, is_outer ? level->outer_child : level->inner_child);
			return name_of_field(&nested, reinterpret_cast<Node *>(tle->expr), fieldno, 0, steps);
		}
		else if (rti == INDEX_COLUMN_VARNO)
		{
			TargetEntry *tle = get_tle_by_resno(level->index_tlist, static_cast<int16>(attno));

			if (tle == nullptr)
				elog(ERROR, "bogus varattno for INDEX_VAR var: %d", attno);
			// Stays in the present context with the same levels_up, because the index expression
			// is part of this node.
			return name_of_field(p, reinterpret_cast<Node *>(tle->expr), fieldno, levels_up, steps);
		}
		else
			elog(ERROR, "bogus varno: %d", rti);
	}

	if (exprType(expr) == type_oid::record)
	{
		/* An anonymous row made by a sub-select, an array element or a branch: what makes it names the field. */
		Node	   *source = nullptr;

		if (IsA(expr, SubLink) && reinterpret_cast<SubLink *>(expr)->subLinkType == EXPR_SUBLINK &&
			IsA(reinterpret_cast<SubLink *>(expr)->subselect, Query))
		{
			Query	   *query = reinterpret_cast<Query *>(reinterpret_cast<SubLink *>(expr)->subselect);
			const ListElement *lc;

			// A sub-select used as a value has one visible column. The loop skips junk entries and
			// returns with the first one that is not.
			foreach(lc, query->targetList)
			{
				TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));

				if (tle->resjunk)
					continue;

				DeparseLevel *inner = palloc0_object<DeparseLevel>();
				List	   *outer = list_copy_tail(p->levels, static_cast<int>(levels_up));

				prepare_query_level(inner, query, outer);

				ExprPrinter nested = *p;

				nested.levels = lcons(inner, outer);
				return name_of_field(&nested, reinterpret_cast<Node *>(tle->expr), fieldno, 0, steps);
			}
		}
		else if (IsA(expr, ArrayRef) && IsA(reinterpret_cast<ArrayRef *>(expr)->refexpr, ArrayExpr) &&
				 !reinterpret_cast<ArrayExpr *>(reinterpret_cast<ArrayRef *>(expr)->refexpr)->multidims)
			source = first_not_null(reinterpret_cast<ArrayExpr *>(reinterpret_cast<ArrayRef *>(expr)->refexpr)->elements);
		else if (IsA(expr, CoalesceExpression))
			source = first_not_null(reinterpret_cast<CoalesceExpression *>(expr)->args);
		else if (IsA(expr, CaseExpression))
			source = first_not_null(case_results(reinterpret_cast<CaseExpression *>(expr)));
		if (source != nullptr)
			return name_of_field(p, source, fieldno, levels_up, steps);
	}

	/* the row type names it: the function's declared result, else the value's type */
	TupleDesc	desc = nullptr;
	Oid			type = InvalidOid;

	if (steps != nullptr)
	{
		/* Fields of registered row types lead to the wanted one. */
		Oid			fieldtype = exprType(expr);
		int32		fieldtypmod = exprTypmod(expr);

		// Handles the steps that could not be taken through constructors. Each step replaces the
		// row type by the type of the chosen field, so steps (2, 1) go from the value's type to
		// its field 2 and from there to field 1 of that.
		for (; steps != nullptr; steps = steps->next)
		{
			TupleDesc	outer = lookup_rowtype_tupdesc(fieldtype, fieldtypmod);

			if (steps->field < 1 || steps->field > outer->natts)
				elog(ERROR, "invalid attnum %d for rowtype %u", steps->field, fieldtype);
			fieldtype = outer->attrs[steps->field - 1]->atttypid;
			fieldtypmod = outer->attrs[steps->field - 1]->atttypmod;
			DecrTupleDescRefCount(outer);
		}
		desc = lookup_rowtype_tupdesc(fieldtype, fieldtypmod);
		if (fieldno < 1 || fieldno > desc->natts)
			elog(ERROR, "invalid attnum %d for rowtype %u", fieldno, fieldtype);

		// Copied before the reference to the descriptor is given back, since the name lies inside
		// it.
		const char *name = pstrdup(desc->attrs[fieldno - 1]->attname);

		DecrTupleDescRefCount(desc);
		return name;
	}
	// A function's declared result can describe a row whose type alone is anonymous. If that gives
	// no composite description, the registered row type of the expression is used.
	if (get_expr_result_type(expr, &type, &desc) != TYPEFUNC_COMPOSITE || desc == nullptr)
	{
		desc = lookup_rowtype_tupdesc(exprType(expr), exprTypmod(expr));

		if (fieldno < 1 || fieldno > desc->natts)
			elog(ERROR, "invalid attnum %d for rowtype %u", fieldno, exprType(expr));

		const char *name = pstrdup(desc->attrs[fieldno - 1]->attname);

		DecrTupleDescRefCount(desc);
		return name;
	}
	if (fieldno < 1 || fieldno > desc->natts)
		elog(ERROR, "invalid attnum %d for rowtype %u", fieldno, type);
	return pstrdup(desc->attrs[fieldno - 1]->attname);
}

// The entry point for the printer: it starts the search with no steps. levels_up is nonzero when
// expr was taken from inside levels already climbed.
const char *
get_name_for_var_field(ExprPrinter *p, Node *expr, int fieldno, uint32 levels_up)
{
	return name_of_field(p, expr, fieldno, levels_up, nullptr);
}

/* The XML functions and the IS DOCUMENT test. */
void
print_xml(ExprPrinter *p, const XmlExpr *x)
{
	// Indexed by the operation, so the order must follow the enumeration, and the range test below
	// guards the access. The last entry, for IS DOCUMENT, is empty because that test is written
	// after its argument.
	static const char *const opening[] = {"XMLCONCAT(", "XMLELEMENT(", "XMLFOREST(", "XMLPARSE(", "XMLPI(",
		"XMLROOT(", "XMLSERIALIZE(", ""};
	// Tells whether something already stands before the next item inside the current bracket. It
	// is reset after "XMLATTRIBUTES(" opens a new one, and the first attribute sets it again. The
	// outcome is a form such as XMLELEMENT(NAME e, XMLATTRIBUTES(x AS a), y).
	bool		needcomma = false;

	if (x->op < IS_XMLCONCAT || x->op > IS_DOCUMENT)
		elog(ERROR, "unrecognized XML operation: %d", static_cast<int>(x->op));
	appendStringInfoString(p->buf, opening[x->op]);
	if (x->op == IS_XMLPARSE || x->op == IS_XMLSERIALIZE)
		appendStringInfoString(p->buf, x->xmloption == XMLOPTION_DOCUMENT ? "DOCUMENT " : "CONTENT ");
	if (x->name != nullptr)
	{
		// The name is stored in its XML form and is mapped back to the SQL identifier before
		// quoting.
		appendStringInfo(p->buf, "NAME %s", quote_identifier(map_xml_name_to_sql_identifier(x->name)));
		needcomma = true;
	}
	if (x->named_args != NIL)
	{
		if (x->op != IS_XMLFOREST)
		{
			if (needcomma)
				appendStringInfoString(p->buf, ", ");
			appendStringInfoString(p->buf, "XMLATTRIBUTES(");
			needcomma = false;
		}

		const ListElement *arg;
		const ListElement *name = list_head(x->arg_names);

		foreach(arg, x->named_args)
		{
			if (needcomma)
				appendStringInfoString(p->buf, ", ");
			print_shown(p, static_cast<Node *>(lfirst(arg)), true);
			appendStringInfo(p->buf, " AS %s",
							 quote_identifier(map_xml_name_to_sql_identifier(strVal(lfirst(name)))));
			// The values and their names are two parallel lists, so this one advances by hand.
			name = lnext(name);
			needcomma = true;
		}
		if (x->op != IS_XMLFOREST)
			appendStringInfoChar(p->buf, ')');
	}
	if (x->args != NIL)
	{
		if (needcomma)
			appendStringInfoString(p->buf, ", ");
		switch (x->op)
		{
			case IS_XMLPARSE:
			{
				print_shown(p, static_cast<Node *>(list_first(x->args)), true);

				auto	   *strip = static_cast<Const *>(list_second(x->args));

				// The second argument is a boolean constant, and a null one counts as false and
				// prints the stripping form.
				appendStringInfoString(p->buf, !strip->constisnull && DatumGetBool(strip->constvalue)
									   ? " PRESERVE WHITESPACE" : " STRIP WHITESPACE");
				break;
			}
			case IS_XMLROOT:
			{
				print_shown(p, static_cast<Node *>(list_first(x->args)), true);
				appendStringInfoString(p->buf, ", VERSION ");

				auto	   *version = static_cast<Node *>(list_second(x->args));

				if (IsA(version, Const) && reinterpret_cast<Const *>(version)->constisnull)
					appendStringInfoString(p->buf, "NO VALUE");
				else
					print_shown(p, version, true);

				auto	   *standalone = static_cast<Const *>(list_nth(x->args, 2));

				if (!standalone->constisnull)
				{
					static const char *const forms[] = {", STANDALONE YES", ", STANDALONE NO",
						", STANDALONE NO VALUE"};
					int32		v = DatumGetInt32(standalone->constvalue);

					// The standalone argument is a small number that indexes the forms. Values
					// outside 0 to 2 print nothing, which leaves the clause out.
					if (v >= 0 && v <= 2)
						appendStringInfoString(p->buf, forms[v]);
				}
				break;
			}
			case IS_DOCUMENT:
				// The argument is the list itself, which get_rule_expr prints through its list
				// case.
				print_shown(p, reinterpret_cast<Node *>(x->args), true);
				break;
			default:
				print_args_shown(p, x->args);
				break;
		}
	}
	if (x->op == IS_XMLSERIALIZE)
		appendStringInfo(p->buf, " AS %s", format_type_with_typemod(x->type, x->typmod));
	// Closes the bracket the opening text began, or adds the postfix test, which opened none.
	appendStringInfoString(p->buf, x->op == IS_DOCUMENT ? " IS DOCUMENT" : ")");
}

// The dispatcher of the recursion. Each case writes its text to p->buf and leaves the printer's
// settings as it found them, apart from last_column, which records the latest column reference. A
// node type without a case is an error, so a new expression node needs one here and, where it can
// stand without parentheses, in is_simple_operand.
void
get_rule_expr(ExprPrinter *p, Node *node)
{
	// An absent optional part prints as nothing, so callers need not test for it.
	if (node == nullptr)
		return;
	// Large expressions take a while and nest deeply. The two checks allow a cancel and turn a
	// runaway recursion into an error.
	InterruptCheck();
	check_stack_depth();
	switch (nodeTag(node))
	{
		case T_Var:
			print_var(p, reinterpret_cast<Var *>(node), 0);
			break;
		case T_Const:
			print_const(p, reinterpret_cast<Const *>(node));
			break;
		case T_Param:
			print_parameter(p, reinterpret_cast<Param *>(node));
			break;
		case T_OpExpr:
		{
			auto	   *op = reinterpret_cast<OpExpr *>(node);

			print_operator(p, node, op->opno, op->args);
			break;
		}
		case T_ScalarArrayOpExpr:
		{
			auto	   *op = reinterpret_cast<ScalarArrayOpExpr *>(node);
			auto	   *left = static_cast<Node *>(list_first(op->args));
			auto	   *right = static_cast<Node *>(list_second(op->args));

			open_own(p);
			print_operand(p, left, true, node);
			// The operator compares the left side with one element, so it is resolved against the
			// element type and not the array type. The array stands in parentheses after ANY or
			// ALL whatever it is.
			appendStringInfo(p->buf, " %s %s (",
							 operator_name(op->opno, exprType(left), get_base_element_type(exprType(right))),
							 op->useOr ? "ANY" : "ALL");
			print_operand(p, right, true, node);
			appendStringInfoChar(p->buf, ')');
			close_own(p);
			break;
		}
		case T_FuncExpr:
			get_func_expr(p, reinterpret_cast<FuncExpr *>(node));
			break;
		case T_BoolExpr:
		{
			auto	   *b = reinterpret_cast<BoolExpr *>(node);

			if (b->boolop != AND_EXPR && b->boolop != OR_EXPR && b->boolop != NOT_EXPR)
				elog(ERROR, "unrecognized boolop: %d", static_cast<int>(b->boolop));
			open_own(p);
			if (b->boolop == NOT_EXPR)
			{
				appendStringInfoString(p->buf, "NOT ");
				print_operand(p, static_cast<Node *>(list_first(b->args)), false, node);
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
					print_operand(p, static_cast<Node *>(lfirst(l)), false, node);
				}
			}
			close_own(p);
			break;
		}
		case T_NullTest:
		{
			auto	   *n = reinterpret_cast<NullTest *>(node);

			open_own(p);
			print_operand(p, reinterpret_cast<Node *>(n->arg), true, node);
			appendStringInfoString(p->buf, n->nulltesttype == IS_NULL ? " IS NULL" : " IS NOT NULL");
			close_own(p);
			break;
		}
		case T_RelabelType:
		{
			auto	   *r = reinterpret_cast<RelabelType *>(node);

			print_coercion(p, node, reinterpret_cast<Node *>(r->arg), r->relabelformat, r->resulttype, r->resulttypmod);
			break;
		}
		case T_CoerceViaIO:
		{
			auto	   *c = reinterpret_cast<CoerceViaIO *>(node);

			print_coercion(p, node, reinterpret_cast<Node *>(c->arg), c->coerceformat, c->resulttype, -1);
			break;
		}
		case T_Aggref:
			get_agg_expr(p, reinterpret_cast<Aggref *>(node));
			break;
		case T_SubPlan:
		{
			auto	   *sp = reinterpret_cast<SubPlan *>(node);

			// The sub-plan's own text is not printed here, just the name under which the plan
			// output shows it.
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

			/* an implicit domain coercion is its argument as written, without a parenthesis of its own */
			if (c->coercionformat == COERCE_IMPLICIT_CAST && !p->showimplicit)
				print_shown(p, reinterpret_cast<Node *>(c->arg), false);
			else
				print_coercion(p, node, reinterpret_cast<Node *>(c->arg), c->coercionformat, c->resulttype,
							   c->resulttypmod);
			break;
		}
		case T_CoerceToDomainValue:
			/* the value under test in a domain's CHECK constraint */
			appendStringInfoString(p->buf, "VALUE");
			break;
		case T_DistinctExpr:
		{
			auto	   *d = reinterpret_cast<OpExpr *>(node);

			open_own(p);
			print_operand(p, static_cast<Node *>(list_first(d->args)), true, node);
			appendStringInfoString(p->buf, " IS DISTINCT FROM ");
			print_operand(p, static_cast<Node *>(list_second(d->args)), true, node);
			close_own(p);
			break;
		}
		case T_NullIfExpr:
			appendStringInfoString(p->buf, "NULLIF(");
			print_args_shown(p, reinterpret_cast<OpExpr *>(node)->args);
			appendStringInfoChar(p->buf, ')');
			break;
		case T_NamedArgExpr:
		{
			auto	   *na = reinterpret_cast<NamedArgExpr *>(node);

			appendStringInfo(p->buf, "%s := ", quote_identifier(na->name));
			get_rule_expr(p, reinterpret_cast<Node *>(na->arg));
			break;
		}
		case T_BooleanTest:
		{
			static const char *const tests[] = {" IS TRUE", " IS NOT TRUE", " IS FALSE", " IS NOT FALSE",
				" IS UNKNOWN", " IS NOT UNKNOWN"};
			auto	   *bt = reinterpret_cast<BooleanTest *>(node);

			if (bt->booltesttype < IS_TRUE || bt->booltesttype > IS_NOT_UNKNOWN)
				elog(ERROR, "unrecognized booltesttype: %d", static_cast<int>(bt->booltesttype));
			open_own(p);
			print_operand(p, reinterpret_cast<Node *>(bt->arg), false, node);
			appendStringInfoString(p->buf, tests[bt->booltesttype]);
			close_own(p);
			break;
		}
		case T_CollateClauseExpr:
		{
			auto	   *cc = reinterpret_cast<CollateClauseExpr *>(node);

			open_own(p);
			// Passes on the current setting, so a COLLATE clause is transparent to the caller's
			// wish about implicit casts.
			print_operand(p, reinterpret_cast<Node *>(cc->arg), p->showimplicit, node);
			appendStringInfo(p->buf, " COLLATE %s", generate_collation_name(cc->collOid));
			close_own(p);
			break;
		}
		case T_CaseExpression:
			print_case(p, reinterpret_cast<CaseExpression *>(node));
			break;
		case T_CaseTestExpr:
			appendStringInfoString(p->buf, "CASE_TEST_EXPR");
			break;
		case T_ArrayExpr:
		{
			auto	   *ae = reinterpret_cast<ArrayExpr *>(node);

			appendStringInfoString(p->buf, "ARRAY[");
			print_args_shown(p, ae->elements);
			appendStringInfoChar(p->buf, ']');
			// An empty array gives the reader no element to take the type from, so the cast is
			// needed there and left out elsewhere.
			if (ae->elements == NIL)
				appendStringInfo(p->buf, "::%s", format_type_with_typemod(ae->array_typeid, -1));
			break;
		}
		case T_RowConstructorExpr:
			print_row(p, reinterpret_cast<RowConstructorExpr *>(node));
			break;
		case T_RowCompareExpr:
		{
			auto	   *rc = reinterpret_cast<RowCompareExpr *>(node);

			appendStringInfoString(p->buf, "(ROW(");
			print_args_shown(p, rc->largs);
			// The columns have one operator each, but the text has room for one. It is resolved
			// with the types of the first pair.
			appendStringInfo(p->buf, ") %s ROW(",
							 operator_name(list_nth_oid(rc->opnos, 0),
										   exprType(static_cast<Node *>(list_first(rc->largs))),
										   exprType(static_cast<Node *>(list_first(rc->rargs)))));
			print_args_shown(p, rc->rargs);
			appendStringInfoString(p->buf, "))");
			break;
		}
		case T_CoalesceExpression:
			appendStringInfoString(p->buf, "COALESCE(");
			print_args_shown(p, reinterpret_cast<CoalesceExpression *>(node)->args);
			appendStringInfoChar(p->buf, ')');
			break;
		case T_GreatestLeastExpr:
		{
			auto	   *mm = reinterpret_cast<GreatestLeastExpr *>(node);

			appendStringInfoString(p->buf, mm->op == IS_GREATEST ? "GREATEST(" : "LEAST(");
			print_args_shown(p, mm->args);
			appendStringInfoChar(p->buf, ')');
			break;
		}
		case T_ArrayRef:
		{
			auto	   *ar = reinterpret_cast<ArrayRef *>(node);
			Node	   *array = reinterpret_cast<Node *>(ar->refexpr);

			if (ar->refassgnexpr != nullptr && array != nullptr && IsA(array, CaseTestExpr))
			{
				/* an element assignment inside a field assignment: the value it assigns */
				get_rule_expr(p, reinterpret_cast<Node *>(ar->refassgnexpr));
				break;
			}
			// A column or a selected field can take subscripts directly. Any other expression is
			// bracketed first, as in (f(x))[1].
			bool		bare = array != nullptr && (IsA(array, Var) || IsA(array, FieldSelect));

			if (!bare)
				appendStringInfoChar(p->buf, '(');
			print_shown(p, array, true);
			if (!bare)
				appendStringInfoChar(p->buf, ')');
			if (ar->refassgnexpr == nullptr)
			{
				print_subscripts(p, ar);
				break;
			}
			/* an assignment: the subscripts and fields it goes through, " := " and the value */
			Node	   *value = processIndirection(p, node, true);

			appendStringInfoString(p->buf, " := ");
			get_rule_expr(p, value);
			break;
		}
		case T_ArrayCoerceExpr:
		{
			auto	   *c = reinterpret_cast<ArrayCoerceExpr *>(node);

			print_coercion(p, node, reinterpret_cast<Node *>(c->arg), c->coerceformat, c->resulttype, c->resulttypmod);
			break;
		}
		case T_ConvertRowtypeExpr:
		{
			auto	   *c = reinterpret_cast<ConvertRowtypeExpr *>(node);

			print_coercion(p, node, reinterpret_cast<Node *>(c->arg), c->convertformat, c->resulttype, -1);
			break;
		}
		case T_FieldSelect:
		{
			auto	   *fs = reinterpret_cast<FieldSelect *>(node);
			Node	   *arg = reinterpret_cast<Node *>(fs->arg);
			// Most arguments need parentheses, because t.c.f would be read as a qualified column
			// name, while (t.c).f selects a field. A subscripted array and another selection can
			// stand without them.
			bool		bare = arg != nullptr && (IsA(arg, ArrayRef) || IsA(arg, FieldSelect));

			if (!bare)
				appendStringInfoChar(p->buf, '(');
			print_shown(p, arg, true);
			if (!bare)
				appendStringInfoChar(p->buf, ')');
			appendStringInfo(p->buf, ".%s", quote_identifier(get_name_for_var_field(p, arg, fs->fieldnum, 0)));
			break;
		}
		case T_FieldStore:
		{
			auto	   *fs = reinterpret_cast<FieldStore *>(node);
			// Several stored fields are written as a row of their new values. A single one is
			// shown as the value alone.
			bool		one = list_length(fs->newvals) == 1;

			if (!one)
				appendStringInfoString(p->buf, "ROW(");
			print_args(p, fs->newvals);
			if (!one)
				appendStringInfoChar(p->buf, ')');
			break;
		}
		case T_XmlExpr:
			print_xml(p, reinterpret_cast<XmlExpr *>(node));
			break;
		case T_SubLink:
			print_sublink(p, reinterpret_cast<SubLink *>(node));
			break;
		case T_SetToDefault:
			appendStringInfoString(p->buf, "DEFAULT");
			break;
		case T_CurrentOfExpr:
		{
			auto	   *co = reinterpret_cast<CurrentOfExpr *>(node);

			if (co->cursor_name != nullptr)
				appendStringInfo(p->buf, "CURRENT OF %s", quote_identifier(co->cursor_name));
			else
				appendStringInfo(p->buf, "CURRENT OF $%d", co->cursor_param);
			break;
		}
		case T_WindowFunc:
			get_windowfunc_expr(p, reinterpret_cast<WindowFunc *>(node));
			break;
		case T_TargetEntry:
			get_rule_expr(p, reinterpret_cast<Node *>(reinterpret_cast<TargetEntry *>(node)->expr));
			break;
		case T_List:
			print_args(p, reinterpret_cast<List *>(node));
			break;
		default:
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(node)));
	}
}

}								/* namespace */

char *
generate_operator_name(Oid opno, Oid left, Oid right)
{
	return operator_name(opno, left, right);
}

// The variant for callers that want lines and indentation. The text is palloc'd in the current
// memory context and belongs to the caller. The wrap column is 0, and without window clauses a
// window call in the expression shows "(?)".
char *
deparse_expression_with_layout(Node *expr, List *dpcontext, bool forceprefix, bool showimplicit, int prettyFlags,
							   int startIndent)
{
	StringInfoData buf;
	// The members are given by position, so a field added to ExprPrinter must be added in the same
	// place to each such list.
	ExprPrinter p = {&buf, dpcontext, forceprefix, showimplicit, prettyFlags, 0, startIndent, false, nullptr, NIL, NIL};

	initStringInfo(&buf);
	get_rule_expr(&p, expr);
	return buf.data;
}

// With no layout flags the text stays on one line, and operators bracket themselves regardless of
// precedence.
char *
deparse_expression(Node *expr, List *dpcontext, bool forceprefix, bool showimplicit)
{
	StringInfoData buf;
	ExprPrinter p = {&buf, dpcontext, forceprefix, showimplicit, 0, 0, 0, false, nullptr, NIL, NIL};

	initStringInfo(&buf);
	get_rule_expr(&p, expr);
	return buf.data;
}

/* ---------- queries ---------- */

namespace
{

// The depth of one query level. The clause keywords step back by this much and forward again, so
// that they stand to the left of the lists that follow them.
constexpr int kIndentStep = 8;

/* Removes the spaces at the end of the buffer. */
void
trim_trailing_spaces(StringInfo buf)
{
	while (buf->content_length > 0 && buf->data[buf->content_length - 1] == ' ')
		buf->data[--buf->content_length] = '\0';
}

/*
 * A clause keyword: with line layout on a new line, indented by the
 * current level (deep levels grow four times slower and wrap at 40).
 */
void
emit_clause_keyword(ExprPrinter *p, const char *text, int before, int after, int extra)
{
	// Without line layout the text alone is written, and the level does not change. This is why
	// clause keywords such as " FROM " carry their own leading space, and why callers that rely on
	// the level test for the flag.
	if ((p->pretty_flags & DEPARSE_FLAG_INDENT) == 0)
	{
		appendStringInfoString(p->buf, text);
		return;
	}
	p->indent_level += before;
	trim_trailing_spaces(p->buf);
	appendStringInfoChar(p->buf, '\n');

	int			spaces;

	// Level 8 with before -8 and extra 2 gives 2 spaces, and the blank in " FROM " makes 3, so
	// FROM ends in the same column as " SELECT". Past 40 the growth slows: level 48 gives (8 / 4 +
	// 40) % 40 = 2 spaces plus extra.
	if (p->indent_level < 40)
		spaces = (p->indent_level < 0 ? 0 : p->indent_level) + extra;
	else
		spaces = ((p->indent_level - 40) / 4 + 40) % 40 + extra;
	appendStringInfoSpaces(p->buf, spaces);
	appendStringInfoString(p->buf, text);
	p->indent_level += after;
	if (p->indent_level < 0)
		p->indent_level = 0;
}

bool
indenting(const ExprPrinter *p)
{
	return (p->pretty_flags & DEPARSE_FLAG_INDENT) != 0;
}

/* The length of the last line of the buffer. */
int
current_line_length(StringInfo buf)
{
	// Counts bytes after the last newline, or the whole buffer when there is none.
	const char *nl = strrchr(buf->data, '\n');

	return nl != nullptr ? static_cast<int>(buf->data + buf->content_length - nl - 1) : buf->content_length;
}

/* Appends an item of a select or FROM list, starting a new line first where it would pass the wrap column. */
void
append_wrapped_item(ExprPrinter *p, const char *item, bool first, bool *prev_multiline)
{
	if (indenting(p) && p->wrap_column >= 0)
	{
		// The item starts its own line, so the spaces before it would be left hanging at the end
		// of the previous one.
		if (item[0] == '\n')
			trim_trailing_spaces(p->buf);
		else if (!first)
		{
			// With a wrap column of 0 the sum is greater for any non-empty item, so each item
			// after the first gets a line of its own.
			bool		too_long = current_line_length(p->buf) + static_cast<int>(strlen(item)) > p->wrap_column;

			// The level steps back and forward again, so the item stands 4 columns in from the
			// clause's base and the level is unchanged afterwards.
			if (too_long || (prev_multiline != nullptr && *prev_multiline))
				emit_clause_keyword(p, "", -kIndentStep, kIndentStep, 4);
		}
	}
	// Looks past the first character, because a newline there is a line start and not a break
	// inside the item. The next item starts a new line after one that broke.
	if (prev_multiline != nullptr)
		*prev_multiline = item[0] != '\0' && strchr(item + 1, '\n') != nullptr;
	appendStringInfoString(p->buf, item);
}

const DeparseLevel *
innermost(const ExprPrinter *p)
{
	return static_cast<const DeparseLevel *>(list_nth(p->levels, 0));
}

const char *
alias_of(const ExprPrinter *p, int rti)
{
	const DeparseLevel *level = innermost(p);

	// Gives null instead of failing for an index outside the list. An entry without a name, such
	// as a join without an alias, gives null as well.
	if (rti < 1 || rti > list_length(level->relation_aliases))
		return nullptr;
	return static_cast<const char *>(list_nth(level->relation_aliases, rti - 1));
}

RangeTblEntry *
entry_of(const ExprPrinter *p, int rti)
{
	return static_cast<RangeTblEntry *>(list_nth(innermost(p)->range_table, rti - 1));
}

/* An expression printed into a buffer of its own. */
char *
expression_into_scratch(ExprPrinter *p, Node *node, bool showimplicit, bool top)
{
	// The caller needs the finished text to know its length and whether it spans lines. The buffer
	// is swapped back before returning, so later output goes to the right place again.
	StringInfoData scratch;
	StringInfo	saved = p->buf;

	initStringInfo(&scratch);
	p->buf = &scratch;
	p->top_level_var = top && node != nullptr && IsA(node, Var);
	print_shown(p, node, showimplicit);
	p->top_level_var = false;
	p->buf = saved;
	return scratch.data;
}

// Prints the visible entries of a select or RETURNING list. desc, when given, holds the output
// column names to use instead of those stored in the query, which is how a view's text shows the
// names its columns have now.
void
print_target_list(ExprPrinter *p, List *tlist, TupleDesc desc)
{
	const ListElement *l;
	int			colno = 0;
	bool		multiline = false;

	foreach(l, tlist)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(l));

		// Junk entries are skipped before colno moves, so colno matches the columns of desc.
		if (tle->resjunk)
			continue;
		appendStringInfoString(p->buf, colno == 0 ? " " : ", ");
		colno++;

		StringInfoData item;

		initStringInfo(&item);

		// Cleared so that a name left by the previous item cannot be taken for this one's.
		p->last_column = nullptr;

		char	   *text = expression_into_scratch(p, reinterpret_cast<Node *>(tle->expr), true, true);
		const char *label = "?column?";

		// For a plain column the label is the name just printed, or null for a whole row. Other
		// expressions keep the name a reader's parser would give them when nothing better is
		// known.
		if (tle->expr != nullptr && IsA(tle->expr, Var))
			label = p->last_column;
		appendStringInfoString(&item, text);

		const char *outname = tle->resname;

		if (desc != nullptr && colno <= desc->natts)
			outname = desc->attrs[colno - 1]->attname;
		// AS is left out when the reader would arrive at the same name. A column a with output
		// name a prints as a, with output name b as a AS b.
		if (outname != nullptr && (label == nullptr || strcmp(outname, label) != 0))
			appendStringInfo(&item, " AS %s", quote_identifier(outname));
		append_wrapped_item(p, item.data, colno == 1, &multiline);
	}
}

void		get_query_def(Query *query, StringInfo buf, List *parents, TupleDesc desc, int flags, int wrap,
						  int indent);
void		print_from_item(ExprPrinter *p, Node *node, Query *query);

/* A sub-query of this level's query, printed with this level's names visible. */
void
print_subquery(ExprPrinter *p, Query *query, TupleDesc desc)
{
	get_query_def(query, p->buf, p->levels, desc, p->pretty_flags, p->wrap_column, p->indent_level);
}

void
print_values_lists(ExprPrinter *p, List *lists)
{
	const ListElement *row;

	appendStringInfoString(p->buf, "VALUES ");
	foreach(row, lists)
	{
		const ListElement *v;
		bool		first = true;

		if (row != list_head(lists))
			appendStringInfoString(p->buf, ", ");
		appendStringInfoChar(p->buf, '(');
		foreach(v, static_cast<List *>(lfirst(row)))
		{
			if (!first)
				appendStringInfoChar(p->buf, ',');
			first = false;

			// The subscripts and fields of an INSERT target are written in its column list, so
			// here just the assigned value is wanted.
			auto	   *value = processIndirection(p, static_cast<Node *>(lfirst(v)), false);

			// A whole row inside VALUES needs its cast for the same reason as in a select list.
			p->top_level_var = value != nullptr && IsA(value, Var);
			print_shown(p, value, false);
			p->top_level_var = false;
		}
		appendStringInfoChar(p->buf, ')');
	}
}

/* The parenthesized list of the entry's current column names, when its FROM item needs one. */
void
print_column_aliases(ExprPrinter *p, int rti)
{
	const ColumnAliasSet *set = column_alias_set_of(innermost(p), rti);

	if (set == nullptr || !set->print_aliases)
		return;
	appendStringInfoChar(p->buf, '(');
	for (int i = 0; i < set->current_count; i++)
		appendStringInfo(p->buf, "%s%s", i == 0 ? "" : ", ", quote_identifier(set->current_names[i]));
	appendStringInfoChar(p->buf, ')');
}

/* Whether the entry's FROM item needs its column alias list. */
bool
needs_column_aliases(const ExprPrinter *p, int rti)
{
	const ColumnAliasSet *set = column_alias_set_of(innermost(p), rti);

	return set != nullptr && set->print_aliases;
}

void
print_join(ExprPrinter *p, JoinExpr *j, Query *query)
{
	// The whole join is bracketed when precedence is not used or when an alias follows, since the
	// alias must apply to the join and not to its last table.
	const bool	parens = (p->pretty_flags & DEPARSE_FLAG_PARENS) == 0 || j->alias != nullptr;
	// Joins group from the left, so a join on the right side needs parentheses. One that has an
	// alias brings its own.
	const bool	right_parens = (p->pretty_flags & DEPARSE_FLAG_PARENS) != 0 && !IsA(j->rarg, RangeTblRef)
		&& !(IsA(j->rarg, JoinExpr) && reinterpret_cast<JoinExpr *>(j->rarg)->alias != nullptr);

	if (parens)
		appendStringInfoChar(p->buf, '(');
	print_from_item(p, j->larg, query);

	const char *keyword;

	switch (j->jointype)
	{
		case JOIN_INNER:
			// An inner join without any condition has no ON to write, and plain JOIN requires one.
			keyword = j->quals != nullptr || j->usingClause != NIL ? " JOIN " : " CROSS JOIN ";
			break;
		case JOIN_LEFT:
			keyword = " LEFT JOIN ";
			break;
		case JOIN_FULL:
			keyword = " FULL JOIN ";
			break;
		case JOIN_RIGHT:
			keyword = " RIGHT JOIN ";
			break;
		default:
			elog(ERROR, "unrecognized join type: %d", static_cast<int>(j->jointype));
			__builtin_unreachable();
	}
	emit_clause_keyword(p, keyword, -kIndentStep, kIndentStep, 4);
	if (right_parens)
		appendStringInfoChar(p->buf, '(');
	print_from_item(p, j->rarg, query);
	if (right_parens)
		appendStringInfoChar(p->buf, ')');
	if (j->usingClause != NIL)
	{
		const ColumnAliasSet *set = column_alias_set_of(innermost(p), j->rtindex);
		List	   *names = set != nullptr && set->using_names != NIL ? set->using_names : j->usingClause;
		const ListElement *l;

		appendStringInfoString(p->buf, " USING (");
		foreach(l, names)
		{
			// The two lists hold different things: the chosen names are plain strings, the stored
			// clause holds string nodes. The comparison tells which list is being read.
			const char *name = names == j->usingClause ? strVal(lfirst(l)) : static_cast<const char *>(lfirst(l));

			appendStringInfo(p->buf, "%s%s", l == list_head(names) ? "" : ", ", quote_identifier(name));
		}
		appendStringInfoChar(p->buf, ')');
	}
	else if (j->quals != nullptr)
	{
		appendStringInfoString(p->buf, " ON ");
		if ((p->pretty_flags & DEPARSE_FLAG_PARENS) == 0)
			appendStringInfoChar(p->buf, '(');
		print_shown(p, j->quals, false);
		if ((p->pretty_flags & DEPARSE_FLAG_PARENS) == 0)
			appendStringInfoChar(p->buf, ')');
	}
	if (parens)
		appendStringInfoChar(p->buf, ')');
	if (j->alias != nullptr)
	{
		appendStringInfo(p->buf, " %s", quote_identifier(j->alias->aliasname));
		print_column_aliases(p, j->rtindex);
	}
}

void
print_from_item(ExprPrinter *p, Node *node, Query *query)
{
	// Joins nest to the depth of the query, and print_join calls back here for both sides.
	check_stack_depth();
	if (IsA(node, JoinExpr))
		return print_join(p, reinterpret_cast<JoinExpr *>(node), query);
	if (!IsA(node, RangeTblRef))
		elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(node)));

	const int	rti = reinterpret_cast<RangeTblRef *>(node)->rtindex;
	RangeTblEntry *rte = entry_of(p, rti);
	const char *alias = alias_of(p, rti);
	// Starts from what the query wrote: an alias, or a column list that cannot be printed without
	// one. The cases below add their own reasons.
	bool		print_alias = rte->alias != nullptr || needs_column_aliases(p, rti);

	if (rte->lateral)
		appendStringInfoString(p->buf, "LATERAL ");
	switch (rte->rtekind)
	{
		case RTE_RELATION:
		{
			if (!rte->inh)
				appendStringInfoString(p->buf, "ONLY ");
			// The levels are passed so that a table hidden by a WITH query of the same name is
			// qualified, and not confused with it.
			appendStringInfoString(p->buf, generate_relation_name(rte->relid, p->levels));

			const char *relname = get_relation_name(rte->relid);

			// The alias is also needed when the chosen name is not the relation's own. For a table
			// t listed twice the second entry goes by t_1 and prints as t t_1.
			print_alias = print_alias || (alias != nullptr && strcmp(alias, relname) != 0);
			break;
		}
		case RTE_SUBQUERY:
			appendStringInfoChar(p->buf, '(');
			print_subquery(p, rte->subquery, nullptr);
			appendStringInfoChar(p->buf, ')');
			break;
		case RTE_FUNCTION:
			print_shown(p, rte->funcexpr, true);
			// The alias is written even if it equals the function's name, as the columns are
			// referred to through it.
			print_alias = true;
			break;
		case RTE_VALUES:
			appendStringInfoChar(p->buf, '(');
			print_values_lists(p, rte->values_lists);
			appendStringInfoChar(p->buf, ')');
			print_alias = true;
			break;
		case RTE_CTE:
			appendStringInfoString(p->buf, quote_identifier(rte->ctename));
			print_alias = print_alias || (alias != nullptr && strcmp(alias, rte->ctename) != 0);
			break;
		default:
			elog(ERROR, "unrecognized RTE kind: %d", static_cast<int>(rte->rtekind));
	}
	if (print_alias && alias != nullptr)
		appendStringInfo(p->buf, " %s", quote_identifier(alias));
	// A function returning an anonymous record must state its columns with types. This list takes
	// the place of the plain column aliases, so the two branches exclude each other.
	if (rte->rtekind == RTE_FUNCTION && rte->funccoltypes != NIL)
	{
		/* a function returning record: its column definitions */
		const ColumnAliasSet *set = column_alias_set_of(innermost(p), rti);
		const ListElement *name;
		const ListElement *type = list_head(rte->funccoltypes);
		const ListElement *typmod = list_head(rte->funccoltypmods);
		const ListElement *coll = list_head(rte->funccolcollations);
		int			col = 0;

		appendStringInfoChar(p->buf, '(');
		foreach(name, rte->eref->colnames)
		{
			Oid			typid = lfirst_oid(type);
			Oid			collid = lfirst_oid(coll);
			// The names chosen for this query come first, and the stored names serve when none was
			// chosen. The lists of types, modifiers and collations advance along with the names.
			const char *colname = set != nullptr && col < set->existing_count && set->existing_names[col] != nullptr
				? set->existing_names[col] : strVal(lfirst(name));

			col++;
			appendStringInfo(p->buf, "%s%s %s", name == list_head(rte->eref->colnames) ? "" : ", ",
							 quote_identifier(colname), format_type_with_typemod(typid, lfirst_int(typmod)));
			if (OidIsValid(collid) && collid != get_typcollation(typid))
				appendStringInfo(p->buf, " COLLATE %s", generate_collation_name(collid));
			type = lnext(type);
			typmod = lnext(typmod);
			coll = lnext(coll);
		}
		appendStringInfoChar(p->buf, ')');
	}
	else
		print_column_aliases(p, rti);
}

void
print_from_clause(ExprPrinter *p, Query *query, const char *keyword)
{
	const ListElement *l;
	bool		first = true;

	foreach(l, query->jointree->fromlist)
	{
		auto	   *item = static_cast<Node *>(lfirst(l));

		// The range table also has entries that were never written in FROM, such as the target
		// relation. Printing them would add a join that the query does not have.
		if (IsA(item, RangeTblRef) && !entry_of(p, reinterpret_cast<RangeTblRef *>(item)->rtindex)->inFromCl)
			continue;
		// The keyword waits for the first item that is shown, so a query whose items are all
		// skipped has no FROM at all.
		if (first)
		{
			emit_clause_keyword(p, keyword, -kIndentStep, kIndentStep, 2);
			print_from_item(p, item, query);
			first = false;
			continue;
		}
		appendStringInfoString(p->buf, ", ");

		StringInfoData scratch;
		StringInfo	saved = p->buf;

		initStringInfo(&scratch);
		// The item is printed aside so that append_wrapped_item can measure it. The indentation
		// level still lives in the shared printer and carries on correctly.
		p->buf = &scratch;
		print_from_item(p, item, query);
		p->buf = saved;
		append_wrapped_item(p, scratch.data, false, nullptr);
	}
}

/* One ORDER BY, GROUP BY or DISTINCT ON item; returns its expression. */
Node *
print_sort_group_item(ExprPrinter *p, uint32 ref, List *tlist, bool force_colno)
{
	// The clause holds a reference number, and the expression is found through the target entry
	// that bears it.
	TargetEntry *tle = get_sortgroupref_tle(ref, tlist);
	auto	   *expr = reinterpret_cast<Node *>(tle->expr);

	if (force_colno)
		appendStringInfo(p->buf, "%d", tle->resno);
	else if (expr != nullptr && IsA(expr, Const))
		print_constant(p, reinterpret_cast<Const *>(expr), 1);
	else
		print_shown(p, expr, true);
	return expr;
}

// Writes direction and null order just where they differ from the default. An ascending order puts
// nulls last and a descending one first, so a descending item with nulls last prints DESC NULLS
// LAST.
void
print_order_list(ExprPrinter *p, List *sortlist, List *tlist, bool force_colno)
{
	const ListElement *l;

	foreach(l, sortlist)
	{
		auto	   *srt = static_cast<SortGroupClause *>(lfirst(l));

		if (l != list_head(sortlist))
			appendStringInfoString(p->buf, ", ");

		Node	   *expr = print_sort_group_item(p, srt->tleSortGroupRef, tlist, force_colno);
		Oid			type = exprType(expr);
		TypeCacheRecord *tc = lookup_type_cache(type, TYPECACHE_LT_OPR | TYPECACHE_GT_OPR);

		if (srt->sortop == tc->lt_opr)
		{
			if (srt->nulls_first)
				appendStringInfoString(p->buf, " NULLS FIRST");
		}
		else if (srt->sortop == tc->gt_opr)
		{
			appendStringInfoString(p->buf, " DESC");
			if (!srt->nulls_first)
				appendStringInfoString(p->buf, " NULLS LAST");
		}
		else
			appendStringInfo(p->buf, " USING %s%s", operator_name(srt->sortop, type, type),
							 srt->nulls_first ? " NULLS FIRST" : " NULLS LAST");
	}
}

// Ends with a separating space or a new line, so the caller goes straight on with the main
// statement. The level raised at the start is lowered again before that.
void
print_with_clause(ExprPrinter *p, Query *query)
{
	if (query->cteList == NIL)
		return;
	if (indenting(p))
	{
		p->indent_level += kIndentStep;
		appendStringInfoChar(p->buf, ' ');
	}

	const ListElement *l;

	foreach(l, query->cteList)
	{
		auto	   *cte = static_cast<CommonTableExpr *>(lfirst(l));

		// RECURSIVE belongs to the whole clause and is written once, even when just one of the
		// queries is recursive.
		if (l == list_head(query->cteList))
			appendStringInfoString(p->buf, query->hasRecursive ? "WITH RECURSIVE " : "WITH ");
		else
			appendStringInfoString(p->buf, ", ");
		appendStringInfoString(p->buf, quote_identifier(cte->ctename));
		if (cte->aliascolnames != NIL)
		{
			const ListElement *c;

			appendStringInfoChar(p->buf, '(');
			foreach(c, cte->aliascolnames)
				appendStringInfo(p->buf, "%s%s", c == list_head(cte->aliascolnames) ? "" : ", ",
								 quote_identifier(strVal(lfirst(c))));
			appendStringInfoChar(p->buf, ')');
		}
		appendStringInfoString(p->buf, " AS (");
		if (indenting(p))
			emit_clause_keyword(p, "", 0, 0, 0);
		print_subquery(p, reinterpret_cast<Query *>(cte->ctequery), nullptr);
		if (indenting(p))
			emit_clause_keyword(p, "", 0, 0, 0);
		appendStringInfoChar(p->buf, ')');
	}
	if (indenting(p))
	{
		p->indent_level -= kIndentStep;
		emit_clause_keyword(p, "", 0, 0, 0);
	}
	else
		appendStringInfoChar(p->buf, ' ');
}

/* The VALUES entry of a query that is nothing but a VALUES list, or null. */
RangeTblEntry *
simple_values_entry(Query *query)
{
	RangeTblEntry *values = nullptr;
	const ListElement *l;

	// Accepts exactly one VALUES entry that appears in FROM. Relations that do not appear there
	// are ignored, and any other entry means that the query is more than a VALUES list.
	foreach(l, query->rtable)
	{
		auto	   *rte = static_cast<RangeTblEntry *>(lfirst(l));

		if (rte->rtekind == RTE_VALUES && rte->inFromCl)
		{
			if (values != nullptr)
				return nullptr;
			values = rte;
		}
		else if (rte->rtekind == RTE_RELATION && !rte->inFromCl)
			continue;
		else
			return nullptr;
	}
	// The target list must also be the plain list of the VALUES columns under their own names, in
	// order. If a column is renamed, the shorter form would lose the name, so the full SELECT is
	// printed.
	if (values == nullptr || list_length(query->targetList) != list_length(values->eref->colnames))
		return nullptr;

	const ListElement *name = list_head(values->eref->colnames);

	foreach(l, query->targetList)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(l));

		if (tle->resjunk || tle->resname == nullptr || strcmp(tle->resname, strVal(lfirst(name))) != 0)
			return nullptr;
		name = lnext(name);
	}
	return values;
}

void
print_window_spec(ExprPrinter *p, const WindowClause *wc)
{
	bool		needspace = false;

	appendStringInfoChar(p->buf, '(');
	if (wc->refname != nullptr)
	{
		appendStringInfoString(p->buf, quote_identifier(wc->refname));
		needspace = true;
	}
	// A window based on another one inherits its partitioning and may not repeat it, so the clause
	// is left out there. An ordering taken over from that window is left out below in the same
	// way.
	if (wc->partitionClause != NIL && wc->refname == nullptr)
	{
		const ListElement *l;

		if (needspace)
			appendStringInfoChar(p->buf, ' ');
		appendStringInfoString(p->buf, "PARTITION BY ");
		foreach(l, wc->partitionClause)
		{
			if (l != list_head(wc->partitionClause))
				appendStringInfoString(p->buf, ", ");
			print_sort_group_item(p, static_cast<SortGroupClause *>(lfirst(l))->tleSortGroupRef, p->window_tlist,
								  false);
		}
		needspace = true;
	}
	if (wc->orderClause != NIL && !wc->copiedOrder)
	{
		if (needspace)
			appendStringInfoChar(p->buf, ' ');
		appendStringInfoString(p->buf, "ORDER BY ");
		print_order_list(p, wc->orderClause, p->window_tlist, false);
		needspace = true;
	}
	// The default frame is not written. For other frames the pieces each end with a space, and the
	// last one is removed after the block, before the closing parenthesis.
	if (wc->frameOptions & FRAMEOPTION_NONDEFAULT)
	{
		const int	f = wc->frameOptions;

		if (needspace)
			appendStringInfoChar(p->buf, ' ');
		appendStringInfoString(p->buf, (f & FRAMEOPTION_RANGE) ? "RANGE " : "ROWS ");
		if (f & FRAMEOPTION_BETWEEN)
			appendStringInfoString(p->buf, "BETWEEN ");
		if (f & FRAMEOPTION_START_UNBOUNDED_PRECEDING)
			appendStringInfoString(p->buf, "UNBOUNDED PRECEDING ");
		else if (f & FRAMEOPTION_START_CURRENT_ROW)
			appendStringInfoString(p->buf, "CURRENT ROW ");
		else if (f & (FRAMEOPTION_START_VALUE_PRECEDING | FRAMEOPTION_START_VALUE_FOLLOWING))
		{
			print_shown(p, wc->startOffset, false);
			appendStringInfoString(p->buf, (f & FRAMEOPTION_START_VALUE_PRECEDING) ? " PRECEDING " : " FOLLOWING ");
		}
		// The end bound is written just for the BETWEEN form. The short form has a start bound and
		// ends at the current row.
		if (f & FRAMEOPTION_BETWEEN)
		{
			appendStringInfoString(p->buf, "AND ");
			if (f & FRAMEOPTION_END_UNBOUNDED_FOLLOWING)
				appendStringInfoString(p->buf, "UNBOUNDED FOLLOWING ");
			else if (f & FRAMEOPTION_END_CURRENT_ROW)
				appendStringInfoString(p->buf, "CURRENT ROW ");
			else if (f & (FRAMEOPTION_END_VALUE_PRECEDING | FRAMEOPTION_END_VALUE_FOLLOWING))
			{
				print_shown(p, wc->endOffset, false);
				appendStringInfoString(p->buf, (f & FRAMEOPTION_END_VALUE_PRECEDING) ? " PRECEDING " : " FOLLOWING ");
			}
		}
		trim_trailing_spaces(p->buf);
	}
	appendStringInfoChar(p->buf, ')');
}

/* The window of a window call: its name, or its specification; "(?)" where no window clauses are known. */
void
print_window_of(ExprPrinter *p, uint32 winref)
{
	const ListElement *l;

	// Expressions printed outside a query, as from a plan, have no clauses to search.
	if (p->window_clauses == NIL)
	{
		appendStringInfoString(p->buf, "(?)");
		return;
	}
	foreach(l, p->window_clauses)
	{
		auto	   *wc = static_cast<WindowClause *>(lfirst(l));

		if (wc->winref != winref)
			continue;
		if (wc->name != nullptr)
			appendStringInfoString(p->buf, quote_identifier(wc->name));
		else
			print_window_spec(p, wc);
		return;
	}
	elog(ERROR, "could not find window clause for winref %u", winref);
}

/* WINDOW name AS (...), ... for the named windows. */
void
print_window_clause(ExprPrinter *p, Query *query)
{
	const ListElement *l;
	bool		first = true;

	foreach(l, query->windowClause)
	{
		auto	   *wc = static_cast<WindowClause *>(lfirst(l));

		// A window without a name is printed in place by print_window_of, after OVER.
		if (wc->name == nullptr)
			continue;
		if (first)
			emit_clause_keyword(p, " WINDOW ", -kIndentStep, kIndentStep, 1);
		else
			appendStringInfoString(p->buf, ", ");
		first = false;
		appendStringInfo(p->buf, "%s AS ", quote_identifier(wc->name));
		print_window_spec(p, wc);
	}
}

void
print_basic_select(ExprPrinter *p, Query *query, TupleDesc desc)
{
	if (indenting(p))
	{
		p->indent_level += kIndentStep;
		appendStringInfoChar(p->buf, ' ');
	}

	RangeTblEntry *values = simple_values_entry(query);

	// The query is then the VALUES list alone, and the clauses below are skipped. Sorting and
	// limits still follow, since print_select_query writes them after this returns.
	if (values != nullptr)
		return print_values_lists(p, values->values_lists);

	appendStringInfoString(p->buf, "SELECT");
	if (query->distinctClause != NIL)
	{
		if (query->hasDistinctOn)
		{
			const ListElement *l;

			appendStringInfoString(p->buf, " DISTINCT ON (");
			foreach(l, query->distinctClause)
			{
				if (l != list_head(query->distinctClause))
					appendStringInfoString(p->buf, ", ");
				print_sort_group_item(p, static_cast<SortGroupClause *>(lfirst(l))->tleSortGroupRef,
									  query->targetList, false);
			}
			appendStringInfoChar(p->buf, ')');
		}
		else
			appendStringInfoString(p->buf, " DISTINCT");
	}
	// The word SELECT has no space after it, because print_target_list writes one before its first
	// item.
	print_target_list(p, query->targetList, desc);
	print_from_clause(p, query, " FROM ");
	if (query->jointree->quals != nullptr)
	{
		emit_clause_keyword(p, " WHERE ", -kIndentStep, kIndentStep, 1);
		print_shown(p, query->jointree->quals, false);
	}
	if (query->groupClause != NIL)
	{
		const ListElement *l;

		emit_clause_keyword(p, " GROUP BY ", -kIndentStep, kIndentStep, 1);
		foreach(l, query->groupClause)
		{
			if (l != list_head(query->groupClause))
				appendStringInfoString(p->buf, ", ");
			print_sort_group_item(p, static_cast<SortGroupClause *>(lfirst(l))->tleSortGroupRef,
								  query->targetList, false);
		}
	}
	if (query->havingQual != nullptr)
	{
		emit_clause_keyword(p, " HAVING ", -kIndentStep, kIndentStep, 0);
		print_shown(p, query->havingQual, false);
	}
	if (query->windowClause != NIL)
		print_window_clause(p, query);
}

bool
is_set_operation(const Node *node)
{
	return node != nullptr && IsA(node, SetOperationStmt);
}

// Walks the tree of set operations. The leaves are references to sub-queries in the range table,
// and inner nodes join two sides. The descriptor goes to each leaf, so the output names are
// applied in all of them.
void
print_setop(ExprPrinter *p, Node *node, Query *query, TupleDesc desc)
{
	check_stack_depth();
	InterruptCheck();
	if (IsA(node, RangeTblRef))
	{
		Query	   *sub = entry_of(p, reinterpret_cast<RangeTblRef *>(node)->rtindex)->subquery;
		// These clauses would otherwise attach to the whole set operation: in a UNION b LIMIT 1
		// the limit applies to the union, in a UNION (b LIMIT 1) to b.
		bool		parens = sub->cteList != NIL || sub->sortClause != NIL || sub->rowMarks != NIL
			|| sub->limitOffset != nullptr || sub->limitCount != nullptr;

		if (parens)
			appendStringInfoChar(p->buf, '(');
		get_query_def(sub, p->buf, p->levels, desc, p->pretty_flags, p->wrap_column, p->indent_level);
		if (parens)
			appendStringInfoChar(p->buf, ')');
		return;
	}
	if (!IsA(node, SetOperationStmt))
		elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(node)));

	auto	   *op = reinterpret_cast<SetOperationStmt *>(node);
	// A chain of the same operation groups from the left and needs no parentheses, so (a UNION b)
	// UNION c prints flat. A different operation or a different ALL on the left keeps them.
	bool		left_parens = is_set_operation(op->larg)
		&& (reinterpret_cast<SetOperationStmt *>(op->larg)->op != op->op
			|| reinterpret_cast<SetOperationStmt *>(op->larg)->all != op->all);

	if (left_parens)
	{
		appendStringInfoChar(p->buf, '(');
		emit_clause_keyword(p, "", kIndentStep, 0, 0);
	}
	print_setop(p, op->larg, query, desc);
	if (left_parens)
		emit_clause_keyword(p, ") ", -kIndentStep, 0, 0);
	else if (indenting(p))
		emit_clause_keyword(p, "", 0, 0, 0);
	else
		appendStringInfoChar(p->buf, ' ');
	switch (op->op)
	{
		case SETOP_UNION:
			appendStringInfoString(p->buf, "UNION ");
			break;
		case SETOP_INTERSECT:
			appendStringInfoString(p->buf, "INTERSECT ");
			break;
		case SETOP_EXCEPT:
			appendStringInfoString(p->buf, "EXCEPT ");
			break;
		default:
			elog(ERROR, "unrecognized set op: %d", static_cast<int>(op->op));
	}
	if (op->all)
		appendStringInfoString(p->buf, "ALL ");

	// A set operation on the right is bracketed even when it is the same one, since the flat text
	// would group the other way. For EXCEPT that changes the result.
	bool		right_parens = is_set_operation(op->rarg);
	int			before = 0;

	if (right_parens)
	{
		appendStringInfoChar(p->buf, '(');
		before = kIndentStep;
	}
	emit_clause_keyword(p, "", before, 0, 0);
	print_setop(p, op->rarg, query, desc);
	// emit_clause_keyword raised the level only with line layout, so it is lowered under the same
	// condition.
	if (indenting(p))
		p->indent_level -= before;
	if (right_parens)
		emit_clause_keyword(p, ")", 0, 0, 0);
}

void
print_select_query(ExprPrinter *p, Query *query, TupleDesc desc)
{
	bool		force_colno = false;
	List	   *saved_clauses = p->window_clauses;
	List	   *saved_tlist = p->window_tlist;

	print_with_clause(p, query);
	// Set after the WITH clause, whose queries print themselves with printers of their own. The
	// window calls and the ORDER BY of this query resolve against them, and the old values come
	// back at the end.
	p->window_clauses = query->windowClause;
	p->window_tlist = query->targetList;
	if (query->setOperations != nullptr)
	{
		print_setop(p, query->setOperations, query, desc);
		// The sort of a set operation refers to output columns, not to expressions of either side.
		// The positions are printed, as in ORDER BY 2.
		force_colno = true;
	}
	else
		print_basic_select(p, query, desc);
	if (query->sortClause != NIL)
	{
		emit_clause_keyword(p, " ORDER BY ", -kIndentStep, kIndentStep, 1);
		print_order_list(p, query->sortClause, query->targetList, force_colno);
	}
	if (query->limitOffset != nullptr)
	{
		emit_clause_keyword(p, " OFFSET ", -kIndentStep, kIndentStep, 0);
		print_shown(p, query->limitOffset, false);
	}
	if (query->limitCount != nullptr)
	{
		emit_clause_keyword(p, " LIMIT ", -kIndentStep, kIndentStep, 0);
		// A null limit means no limit, and ALL is its written form.
		if (IsA(query->limitCount, Const) && reinterpret_cast<Const *>(query->limitCount)->constisnull)
			appendStringInfoString(p->buf, "ALL");
		else
			print_shown(p, query->limitCount, false);
	}
	if (query->hasForUpdate)
	{
		// Indexed by the strength value, so the order must follow that enumeration, weakest first.
		static const char *const strengths[] = {" FOR KEY SHARE", " FOR SHARE", " FOR NO KEY UPDATE",
			" FOR UPDATE"};
		const ListElement *l;

		foreach(l, query->rowMarks)
		{
			auto	   *rc = static_cast<RowMarkClause *>(lfirst(l));

			// A mark passed down from an outer query was not written in this one.
			if (rc->pushedDown)
				continue;
			emit_clause_keyword(p, strengths[rc->strength], -kIndentStep, kIndentStep, 0);
			appendStringInfo(p->buf, " OF %s", quote_identifier(alias_of(p, static_cast<int>(rc->rti))));
			if (rc->noWait)
				appendStringInfoString(p->buf, " NOWAIT");
		}
	}
	p->window_clauses = saved_clauses;
	p->window_tlist = saved_tlist;
}

void
print_returning(ExprPrinter *p, Query *query)
{
	if (query->returningList == NIL)
		return;
	emit_clause_keyword(p, " RETURNING", -kIndentStep, kIndentStep, 1);
	print_target_list(p, query->returningList, nullptr);
}

// Scans the range table for the source of the rows, a sub-select or a VALUES list, and has to
// reject a second one, because the text has room for a single source. Without either, the rows are
// one list of expressions or the defaults.
void
print_insert_query(ExprPrinter *p, Query *query)
{
	RangeTblEntry *select = nullptr;
	RangeTblEntry *values = nullptr;
	const ListElement *l;

	print_with_clause(p, query);
	foreach(l, query->rtable)
	{
		auto	   *rte = static_cast<RangeTblEntry *>(lfirst(l));

		if (rte->rtekind == RTE_SUBQUERY)
		{
			if (select != nullptr)
				elog(ERROR, "too many subquery RTEs in INSERT");
			select = rte;
		}
		else if (rte->rtekind == RTE_VALUES)
		{
			if (values != nullptr)
				elog(ERROR, "too many values RTEs in INSERT");
			values = rte;
		}
	}
	if (select != nullptr && values != nullptr)
		elog(ERROR, "both subquery and values RTEs in INSERT");

	if (indenting(p))
	{
		p->indent_level += kIndentStep;
		appendStringInfoChar(p->buf, ' ');
	}

	RangeTblEntry *target = entry_of(p, query->resultRelation);
	List	   *row = NIL;
	bool		first = true;
	int			ordinal = 0;

	// The empty list of levels is deliberate in effect: a WITH query cannot be an INSERT target,
	// so its name does not force a schema here.
	appendStringInfo(p->buf, "INSERT INTO %s ", generate_relation_name(target->relid, NIL));
	foreach(l, query->targetList)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(l));

		if (tle->resjunk)
			continue;
		appendStringInfoString(p->buf, first ? "(" : ", ");
		first = false;
		ordinal++;
		appendStringInfoString(p->buf, quote_identifier(get_attname(target->relid, tle->resno)));

		/* the field and element assignments: from the first VALUES row, else the entry's own */
		Node	   *assigned = reinterpret_cast<Node *>(tle->expr);

		if (values != nullptr && values->values_lists != NIL)
		{
			auto	   *first_row = static_cast<List *>(list_first(values->values_lists));
			/* the entry reads the VALUES column it is fed by */
			const int	col = IsA(assigned, Var) ? reinterpret_cast<Var *>(assigned)->varattno : ordinal;

			// The target entry just points to a column of the VALUES list, so the subscripts are
			// found in the list itself. The first row serves for all rows. An entry reading column
			// 2 takes the second item, wherever it stands in the target list.
			if (col > 0 && col <= list_length(first_row))
				assigned = static_cast<Node *>(list_nth(first_row, col - 1));
			processIndirection(p, assigned, true);
		}
		else
			row = lappend(row, processIndirection(p, assigned, true));
	}
	// The bracket was opened by the first visible column. If there was none, nothing is to be
	// closed and the statement ends in DEFAULT VALUES.
	if (!first)
		appendStringInfoString(p->buf, ") ");

	if (select != nullptr)
		get_query_def(select->subquery, p->buf, NIL, nullptr, p->pretty_flags, p->wrap_column, p->indent_level);
	else if (values != nullptr)
		print_values_lists(p, values->values_lists);
	else if (row != NIL)
	{
		emit_clause_keyword(p, "VALUES (", -kIndentStep, kIndentStep, 2);
		foreach(l, row)
		{
			if (l != list_head(row))
				appendStringInfoString(p->buf, ", ");
			print_shown(p, static_cast<Node *>(lfirst(l)), false);
		}
		appendStringInfoChar(p->buf, ')');
	}
	else
		appendStringInfoString(p->buf, "DEFAULT VALUES");
	print_returning(p, query);
}

/* "[ONLY ]relation[ alias]" of an UPDATE or DELETE. */
void
print_target_relation(ExprPrinter *p, Query *query)
{
	// Used for UPDATE and DELETE, where the alias is written only if the query gave one. The
	// columns are then qualified with the same name.
	RangeTblEntry *target = entry_of(p, query->resultRelation);

	if (!target->inh)
		appendStringInfoString(p->buf, "ONLY ");
	appendStringInfoString(p->buf, generate_relation_name(target->relid, NIL));
	if (target->alias != nullptr)
		appendStringInfo(p->buf, " %s", quote_identifier(alias_of(p, query->resultRelation)));
}

void
print_where(ExprPrinter *p, Query *query)
{
	if (query->jointree->quals != nullptr)
	{
		emit_clause_keyword(p, " WHERE ", -kIndentStep, kIndentStep, 1);
		print_shown(p, query->jointree->quals, false);
	}
}

void
print_update_query(ExprPrinter *p, Query *query)
{
	print_with_clause(p, query);
	if (indenting(p))
	{
		appendStringInfoChar(p->buf, ' ');
		p->indent_level += kIndentStep;
	}
	appendStringInfoString(p->buf, "UPDATE ");
	print_target_relation(p, query);
	appendStringInfoString(p->buf, " SET ");

	RangeTblEntry *target = entry_of(p, query->resultRelation);
	const ListElement *l;
	bool		first = true;

	foreach(l, query->targetList)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(l));

		if (tle->resjunk)
			continue;
		if (!first)
			appendStringInfoString(p->buf, ", ");
		first = false;
		appendStringInfoString(p->buf, quote_identifier(get_attname(target->relid, tle->resno)));

		// Writes the subscripts and fields right after the column name, before the " = ", and
		// hands back the value for the other side.
		Node	   *value = processIndirection(p, reinterpret_cast<Node *>(tle->expr), true);

		appendStringInfoString(p->buf, " = ");
		print_shown(p, value, false);
	}
	// The target relation is skipped by print_from_clause, so FROM appears just when further
	// tables take part.
	print_from_clause(p, query, " FROM ");
	print_where(p, query);
	print_returning(p, query);
}

void
print_delete_query(ExprPrinter *p, Query *query)
{
	print_with_clause(p, query);
	if (indenting(p))
	{
		appendStringInfoChar(p->buf, ' ');
		p->indent_level += kIndentStep;
	}
	appendStringInfoString(p->buf, "DELETE FROM ");
	print_target_relation(p, query);
	// The same list of further tables as in an UPDATE, introduced by the keyword DELETE uses.
	print_from_clause(p, query, " USING ");
	print_where(p, query);
	print_returning(p, query);
}

void
print_utility_query(ExprPrinter *p, Query *query)
{
	// NOTIFY is the one utility statement handled, and anything else is an error before any text
	// is written for it.
	if (query->utilityStmt == nullptr || !IsA(query->utilityStmt, NotifyChannelStmt))
		elog(ERROR, "unexpected utility statement type");

	auto	   *stmt = reinterpret_cast<NotifyChannelStmt *>(query->utilityStmt);

	emit_clause_keyword(p, "", 0, kIndentStep, 1);
	appendStringInfo(p->buf, "NOTIFY %s", quote_identifier(stmt->conditionname));
	if (stmt->payload != nullptr)
	{
		appendStringInfoString(p->buf, ", ");
		append_quoted_literal(p->buf, stmt->payload);
	}
}

// Prints one complete query into buf and is called again for each nested query. It builds a fresh
// level and a fresh printer, so nothing a nested query sets can reach the outer one. parents lists
// the enclosing levels, innermost first, and is NIL for a query that stands alone.
void
get_query_def(Query *query, StringInfo buf, List *parents, TupleDesc desc, int flags, int wrap, int indent)
{
	InterruptCheck();
	check_stack_depth();
	AcquireRewriteLocks(query, false, false);

	DeparseLevel *level = palloc0_object<DeparseLevel>();

	// The level is prepared after the locks are taken and before the printer is made, since names
	// of relations and columns are read from it at once.
	prepare_query_level(level, query, parents);

	// Column names stay bare just for an outermost query with a single range-table entry. A nested
	// query qualifies them even with one table, as a bare name could also mean an outer column.
	ExprPrinter w = {buf, lcons(level, list_copy(parents)), parents != NIL || list_length(query->rtable) != 1,
		false, flags, wrap, indent, false, nullptr, NIL, NIL};

	switch (query->commandType)
	{
		case CMD_SELECT:
			print_select_query(&w, query, desc);
			break;
		case CMD_UPDATE:
			print_update_query(&w, query);
			break;
		case CMD_INSERT:
			print_insert_query(&w, query);
			break;
		case CMD_DELETE:
			print_delete_query(&w, query);
			break;
		case CMD_NOTHING:
			appendStringInfoString(buf, "NOTHING");
			break;
		case CMD_UTILITY:
			print_utility_query(&w, query);
			break;
		default:
			elog(ERROR, "unrecognized query command type: %d", static_cast<int>(query->commandType));
	}
}

/* The sub-select of an expression: its test, the link and the query. */
void
print_sublink(ExprPrinter *p, SubLink *link)
{
	const char *opname = nullptr;
	bool		twice;

	// This first bracket surrounds the whole construct. Forms with a test or EXISTS open a second
	// one around the query, and both are closed at the end: (x IN (SELECT ...)). A scalar
	// sub-select has just the first.
	appendStringInfoString(p->buf, link->subLinkType == ARRAY_SUBLINK ? "ARRAY(" : "(");
	if (link->testexpr != nullptr)
	{
		Node	   *test = link->testexpr;

		if (IsA(test, OpExpr))
		{
			auto	   *op = reinterpret_cast<OpExpr *>(test);

			print_shown(p, static_cast<Node *>(list_first(op->args)), true);
			opname = operator_name(op->opno, exprType(static_cast<Node *>(list_first(op->args))),
								   exprType(static_cast<Node *>(list_second(op->args))));
		}
		else if (IsA(test, BoolExpr))
		{
			const ListElement *l;

			// Several columns are compared by one operator expression each, joined by a boolean.
			// Their left sides are collected into a row, as in (a, b), and the operator's name is
			// taken from the first of them.
			appendStringInfoChar(p->buf, '(');
			foreach(l, reinterpret_cast<BoolExpr *>(test)->args)
			{
				auto	   *op = static_cast<OpExpr *>(lfirst(l));

				if (l != list_head(reinterpret_cast<BoolExpr *>(test)->args))
					appendStringInfoString(p->buf, ", ");
				print_shown(p, static_cast<Node *>(list_first(op->args)), true);
				if (opname == nullptr)
					opname = operator_name(op->opno, exprType(static_cast<Node *>(list_first(op->args))),
										   exprType(static_cast<Node *>(list_second(op->args))));
			}
			appendStringInfoChar(p->buf, ')');
		}
		else if (IsA(test, RowCompareExpr))
		{
			auto	   *rc = reinterpret_cast<RowCompareExpr *>(test);

			appendStringInfoChar(p->buf, '(');
			print_args_shown(p, rc->largs);
			appendStringInfoChar(p->buf, ')');
			opname = operator_name(list_nth_oid(rc->opnos, 0), exprType(static_cast<Node *>(list_first(rc->largs))),
								   exprType(static_cast<Node *>(list_first(rc->rargs))));
		}
		else
			elog(ERROR, "unrecognized testexpr type: %d", static_cast<int>(nodeTag(test)));
	}
	switch (link->subLinkType)
	{
		case EXISTS_SUBLINK:
			appendStringInfoString(p->buf, "EXISTS ");
			twice = true;
			break;
		case ANY_SUBLINK:
			// IN is the short form for = ANY. An operator that had to be written with its schema
			// does not compare equal to "=" and keeps the long form, so its exact identity stays
			// in the text.
			if (opname != nullptr && strcmp(opname, "=") == 0)
				appendStringInfoString(p->buf, " IN ");
			else
				appendStringInfo(p->buf, " %s ANY ", opname);
			twice = true;
			break;
		case ALL_SUBLINK:
			appendStringInfo(p->buf, " %s ALL ", opname);
			twice = true;
			break;
		case ROWCOMPARE_SUBLINK:
			appendStringInfo(p->buf, " %s ", opname);
			twice = true;
			break;
		case EXPR_SUBLINK:
		case ARRAY_SUBLINK:
			twice = false;
			break;
		default:
			elog(ERROR, "unrecognized sublink type: %d", static_cast<int>(link->subLinkType));
			__builtin_unreachable();
	}
	if (twice)
		appendStringInfoChar(p->buf, '(');
	get_query_def(reinterpret_cast<Query *>(link->subselect), p->buf, p->levels, nullptr, p->pretty_flags,
				  p->wrap_column, p->indent_level);
	appendStringInfoString(p->buf, twice ? "))" : ")");
}

}								/* namespace */

/* ---------- plan contexts ---------- */

namespace
{

/* An entry of the alias table: a name taken, and the last suffix tried on it as a base. */
struct AliasEntry
{
	// The key of the hash table, which needs to be the first member of the entry and of the fixed
	// size given as key_size.
	char		name[NAMEDATALEN];
	int			counter;
};

/* Enters name (shorter than NAMEDATALEN); returns its entry and whether it was there already. */
AliasEntry *
enter_alias(DynaHashTable *names, const char *name, bool *found)
{
	char		key[NAMEDATALEN];

	// The unused bytes are cleared so that two equal names make equal keys, even if the table
	// compares the full width of the key.
	memset(key, 0, sizeof key);
	strlcpy(key, name, sizeof key);

	auto	   *entry = static_cast<AliasEntry *>(hash_search(names, key, HASH_ACTION_ENTER, found));

	if (!*found)
		entry->counter = 0;
	return entry;
}

/* The name the entry goes by before it is made unique: its alias, its relation's name, or its reference name. */
const char *
base_alias(const RangeTblEntry *rte)
{
	// A join without an alias gives null, and it is then treated as having no name at all. Its
	// columns are reached through its inputs.
	if (rte->alias != nullptr)
		return rte->alias->aliasname;
	if (rte->rtekind == RTE_RELATION)
		return get_relation_name(rte->relid);
	if (rte->rtekind == RTE_JOIN)
		return nullptr;
	return rte->eref != nullptr ? rte->eref->aliasname : nullptr;
}

}								/* namespace */

// Fills relation_aliases with one element per range-table entry, in the same order, so that index
// rti - 1 fits both lists. Entries without a name get a null element to keep that alignment. Outer
// levels must have their aliases before this runs, because their names are entered first. With
// rels_used given, entries outside it stay nameless.
void
assign_relation_aliases(DeparseLevel *level, List *parent_levels, Bitmapset *rels_used)
{
	level->relation_aliases = NIL;
	if (level->range_table == NIL)
		return;

	DynaHashControl ctl;

	memset(&ctl, 0, sizeof ctl);
	ctl.key_size = NAMEDATALEN;
	ctl.entry_size = sizeof(AliasEntry);
	ctl.context = CurrentMemoryContext;

	DynaHashTable *names = hash_create("set_rtable_names names", list_length(level->range_table), &ctl,
									   DHC_ENTRY_SIZES | DHC_MEMORY_CONTEXT);
	const ListElement *l;
	bool		found = false;

	/* an inner level never reuses a name visible from an outer one */
	foreach(l, parent_levels)
	{
		const ListElement *a;

		foreach(a, static_cast<const DeparseLevel *>(lfirst(l))->relation_aliases)
			if (lfirst(a) != nullptr)
				enter_alias(names, static_cast<const char *>(lfirst(a)), &found);
	}

	int			rti = 0;

	foreach(l, level->range_table)
	{
		auto	   *rte = static_cast<const RangeTblEntry *>(lfirst(l));
		const char *base = nullptr;

		InterruptCheck();
		rti++;
		if (rels_used == nullptr || bms_is_member(rti, rels_used))
			base = base_alias(rte);
		if (base == nullptr)
		{
			level->relation_aliases = lappend(level->relation_aliases, nullptr);
			continue;
		}

		// The entry is kept, because its counter is the starting point for each later clash on the
		// same base name. A third use of t thus does not try t_1 again.
		AliasEntry *entry = enter_alias(names, base, &found);
		char	   *alias = pstrdup(base);

		if (found)
		{
			/* the base name's first free "_n"; a long base is cut at a character boundary to fit */
			int			baselen = static_cast<int>(strlen(base));
			StringInfoData formed;

			initStringInfo(&formed);
			do
			{
				// For entries t, t, t the first keeps t, the second becomes t_1 and the third t_2.
				// If t_1 is already taken by a table of that name, the loop goes on to t_2.
				// Entering the formed name both tests and reserves it.
				entry->counter++;
				for (;;)
				{
					resetStringInfo(&formed);
					appendBinaryStringInfo(&formed, base, baselen);
					appendStringInfo(&formed, "_%d", entry->counter);
					if (formed.content_length < NAMEDATALEN)
						break;
					// Cuts at least one byte, at a character boundary, and forms the name again.
					// The shortened length is kept for later rounds, when the number may have
					// become longer.
					baselen = vq_mbcliplen(base, baselen, baselen - 1);
				}
				enter_alias(names, formed.data, &found);
			} while (found);
			alias = formed.data;
		}
		level->relation_aliases = lappend(level->relation_aliases, alias);
	}
	hash_destroy(names);
}

// Gives the names alone. The level is a local with just the range table filled in, and its alias
// list is allocated separately and outlives it.
List *
select_rtable_names_for_explain(List *rtable, Bitmapset *rels_used)
{
	DeparseLevel level;

	memset(&level, 0, sizeof level);
	level.range_table = rtable;
	assign_relation_aliases(&level, NIL, rels_used);
	return level.relation_aliases;
}

// The list of names has to match the range table entry by entry, as
// select_rtable_names_for_explain returns it. The plan fields are still empty, so
// set_deparse_context_planstate must run before expressions with child references are printed.
List *
deparse_context_for_plan_rtable(List *rtable, List *rtable_names)
{
	DeparseLevel *level = palloc0_object<DeparseLevel>();

	level->range_table = rtable;
	level->relation_aliases = rtable_names;
	assign_simple_column_aliases(level);
	return lappend(NIL, level);
}

// Changes the first level in place and returns the same list, so one context can be moved from
// node to node. The caller that needs the old position must copy the level first, as child_levels
// does. planstate must not be null.
List *
set_deparse_context_planstate(List *dpcontext, PlanState *planstate, List *ancestors)
{
	auto	   *level = static_cast<DeparseLevel *>(list_first(dpcontext));

	// The range table and the aliases are left alone: they belong to the whole plan, and just the
	// position in it changes.
	level->plan_node = planstate;
	level->ancestors = ancestors;
	level->outer_child = planstate->outer_child;
	level->inner_child = planstate->inner_child;
	/* An Append's or MergeAppend's columns are those of its first member. */
	if (IsA(planstate, AppendState) && reinterpret_cast<AppendExec *>(planstate)->child_count > 0)
		level->outer_child = reinterpret_cast<AppendExec *>(planstate)->children[0];
	else if (IsA(planstate, MergeAppendState) && reinterpret_cast<MergeAppendExec *>(planstate)->child_count > 0)
		level->outer_child = reinterpret_cast<MergeAppendExec *>(planstate)->children[0];
	// Taken from outer_child after the adjustment above, so an Append resolves its columns through
	// its first member.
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
	// Zeroed so that the bytes after the name are defined in the fixed-size value.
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

/* ---------- views and rules ---------- */

namespace
{

// Holds the prepared statement for looking up a view's rule, for the life of the process.
SPIPlanPtr view_rule_plan = nullptr;

/* The layout of the pretty variants: parentheses by precedence as well as lines. */
int
layout_flags(bool pretty)
{
	// Line layout is on in both cases, so the pretty argument decides about the parentheses alone.
	return pretty ? DEPARSE_FLAG_PARENS | DEPARSE_FLAG_INDENT : DEPARSE_FLAG_INDENT;
}

text	   *rule_definition(Oid ruleoid, int flags);
SPIPlanPtr rule_by_oid_plan = nullptr;

const char *const kViewRuleQuery = "SELECT * FROM vq_catalog.vq_rewrite WHERE ev_class = $1 AND rulename = $2";
const char *const kRuleByOidQuery = "SELECT * FROM vq_catalog.vq_rewrite WHERE oid = $1";

/* The statement, prepared and kept on first use in this process. */
SPIPlanPtr
kept_plan(SPIPlanPtr *slot, const char *sql, int nargs, Oid *types)
{
	// The slot is filled after the plan was kept, so an error on the way leaves it null and the
	// next call tries again. Without SPI_keepplan the plan would end with the SPI connection, and
	// the slot would point to freed memory.
	if (*slot == nullptr)
	{
		SPIPlanPtr	plan = SPI_prepare(sql, nargs, types);

		if (plan == nullptr)
			elog(ERROR, "SPI_prepare failed for \"%s\"", sql);
		SPI_keepplan(plan);
		*slot = plan;
	}
	return *slot;
}

/* The relation the rule row belongs to. */
Oid
rule_class(HeapTuple tup, TupleDesc desc)
{
	bool		isnull = false;

	return DatumGetObjectId(SPI_getbinval(tup, desc, SPI_fnumber(desc, "ev_class"), &isnull));
}

/* A column of the rule row read by name: its text, or null. */
char *
rule_column(HeapTuple tup, TupleDesc desc, const char *name)
{
	// Columns are found by name and not by number, so the SELECT * of the queries above does not
	// depend on the order of the catalog's columns.
	return SPI_getvalue(tup, desc, SPI_fnumber(desc, name));
}

void
connect_spi()
{
	if (SPI_connect() != SPI_OK_CONNECT)
		elog(ERROR, "SPI_connect failed");
}

void
finish_spi()
{
	if (SPI_finish() != SPI_OK_FINISH)
		elog(ERROR, "SPI_finish failed");
}

/* The view's query as text followed by ";", or "Not a view" when the rule is not a view's. */
void
build_view_text(StringInfo buf, HeapTuple tup, TupleDesc desc, int flags, int wrap)
{
	auto	   *actions = static_cast<List *>(stringToNode(rule_column(tup, desc, "ev_action")));
	const char *ev_type = rule_column(tup, desc, "ev_type");
	const char *ev_attr = rule_column(tup, desc, "ev_attr");
	const char *is_instead = rule_column(tup, desc, "is_instead");
	const char *ev_qual = rule_column(tup, desc, "ev_qual");
	Oid			ev_class = rule_class(tup, desc);

	// A view's rule has a single action. The null for any other count is caught by the first part
	// of the test below, before query is used.
	Query	   *query = list_length(actions) == 1 ? static_cast<Query *>(list_nth(actions, 0)) : nullptr;

	// A view is recognised by its rule: the event is SELECT, it covers the whole relation, it is
	// an INSTEAD rule without a condition ("<>" is the stored empty list), and its action is a
	// SELECT.
	if (query == nullptr || strcmp(ev_type, "1") != 0 || atoi(ev_attr) >= 0 || strcmp(is_instead, "t") != 0
		|| ev_qual == nullptr || strcmp(ev_qual, "<>") != 0 || query->commandType != CMD_SELECT)
	{
		appendStringInfoString(buf, "Not a view");
		return;
	}

	Relation	view = relation_open(ev_class, AccessShareLock);

	// The descriptor of the open relation supplies the column names, so the text follows a later
	// renaming of the view's columns. The relation must stay open until the query has been
	// printed.
	get_query_def(query, buf, NIL, RelationGetDescr(view), flags, wrap, 0);
	appendStringInfoChar(buf, ';');
	relation_close(view, AccessShareLock);
}

text *
view_definition(Oid viewoid, int flags, int wrap)
{
	StringInfoData buf;

	// Allocated before SPI_connect switches to a memory context of its own, so the text survives
	// SPI_finish. The result is made after that call for the same reason.
	initStringInfo(&buf);
	connect_spi();

	Oid			types[2] = {type_oid::oid, type_oid::name};
	SPIPlanPtr	plan = kept_plan(&view_rule_plan, kViewRuleQuery, 2, types);
	NameData	rulename;

	namestrcpy(&rulename, "_RETURN");

	Datum		args[2] = {ObjectIdGetDatum(viewoid), PointerGetDatum(&rulename)};

	// Runs read-only and asks for two rows at most, which is enough to tell one match from
	// several. An OID that is no view ends in the text "Not a view" and not in an error.
	if (SPI_execute_plan(plan, args, nullptr, true, 2) != SPI_OK_SELECT)
		elog(ERROR, "failed to get vq_rewrite tuple for view %u", viewoid);
	if (SPI_processed != 1)
		appendStringInfoString(&buf, "Not a view");
	else
		build_view_text(&buf, SPI_tuptable->vals[0], SPI_tuptable->tupdesc, flags, wrap);
	finish_spi();

	text	   *result = cstring_to_text(buf.data);

	pfree(buf.data);
	return result;
}

/* The CREATE RULE command of the rule row. */
void
make_ruledef(StringInfo buf, HeapTuple tup, TupleDesc desc, int flags)
{
	// The text columns are read first, and the trees are rebuilt from their stored form. A
	// condition is printed in the context of the first action, since both refer to the same OLD
	// and NEW entries.
	const char *rulename = rule_column(tup, desc, "rulename");
	const char *ev_type = rule_column(tup, desc, "ev_type");
	Oid			ev_class = rule_class(tup, desc);
	int			ev_attr = atoi(rule_column(tup, desc, "ev_attr"));
	bool		is_instead = strcmp(rule_column(tup, desc, "is_instead"), "t") == 0;
	const char *ev_qual = rule_column(tup, desc, "ev_qual");
	auto	   *actions = static_cast<List *>(stringToNode(rule_column(tup, desc, "ev_action")));
	const bool	indent = (flags & DEPARSE_FLAG_INDENT) != 0;

	appendStringInfo(buf, "CREATE RULE %s AS", quote_identifier(rulename));
	appendStringInfoString(buf, indent ? "\n    ON " : " ON ");
	switch (ev_type[0])
	{
		case '1':
			appendStringInfoString(buf, "SELECT");
			break;
		case '2':
			appendStringInfoString(buf, "UPDATE");
			break;
		case '3':
			appendStringInfoString(buf, "INSERT");
			break;
		case '4':
			appendStringInfoString(buf, "DELETE");
			break;
		default:
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("rule \"%s\" has unsupported event type %d", rulename, ev_type[0])));
	}
	appendStringInfo(buf, " TO %s", generate_relation_name(ev_class, NIL));
	// The rule is for one column when the number is positive.
	if (ev_attr > 0)
		appendStringInfo(buf, ".%s", quote_identifier(get_attname(ev_class, static_cast<int16>(ev_attr))));

	// The stored text "<>" is the empty list and means that there is no condition.
	if (ev_qual != nullptr && ev_qual[0] != '\0' && strcmp(ev_qual, "<>") != 0 && actions != NIL)
	{
		auto	   *qual = static_cast<Node *>(stringToNode(ev_qual));
		auto	   *query = static_cast<Query *>(list_nth(actions, 0));

		/* the condition of an INSERT ... SELECT rule refers to its SELECT part */
		if (query->commandType == CMD_INSERT)
		{
			const ListElement *l;

			foreach(l, query->rtable)
			{
				auto	   *rte = static_cast<RangeTblEntry *>(lfirst(l));

				if (rte->rtekind == RTE_SUBQUERY)
				{
					query = rte->subquery;
					break;
				}
			}
		}
		AcquireRewriteLocks(query, false, false);

		DeparseLevel *level = palloc0_object<DeparseLevel>();

		// The condition is no query of its own, so it gets a level made from the action's query.
		// Column names are qualified unless that query has a single range-table entry.
		prepare_query_level(level, query, NIL);

		ExprPrinter w = {buf, lappend(NIL, level), list_length(query->rtable) != 1, false, flags, 0, 8, false,
			nullptr, NIL, NIL};

		if (indent)
			appendStringInfoString(buf, "\n  ");
		appendStringInfoString(buf, " WHERE ");
		print_shown(&w, qual, false);
	}
	appendStringInfoString(buf, " DO ");
	if (is_instead)
		appendStringInfoString(buf, "INSTEAD ");
	// A rule without actions suppresses the command or adds nothing to it, and its text ends here
	// with the semicolon.
	if (actions == NIL)
	{
		appendStringInfoString(buf, "NOTHING;");
		return;
	}
	if (list_length(actions) == 1)
	{
		get_query_def(static_cast<Query *>(list_nth(actions, 0)), buf, NIL, nullptr, flags, 0, 0);
		appendStringInfoChar(buf, ';');
		return;
	}

	const ListElement *l;

	// Several actions stand in one pair of parentheses, each closed by its own semicolon, while a
	// single action above needs no parentheses.
	appendStringInfoChar(buf, '(');
	foreach(l, actions)
	{
		get_query_def(static_cast<Query *>(lfirst(l)), buf, NIL, nullptr, flags, 0, 0);
		appendStringInfoString(buf, flags != 0 ? ";\n" : "; ");
	}
	appendStringInfoString(buf, ");");
}

}								/* namespace */

// The SQL-callable functions from here on differ in how they find the object and in the layout
// they ask for, and the text itself comes from view_definition or rule_definition. This one takes
// the view's OID and wraps at column 0, which puts each select item on a line of its own.
Datum
vq_get_viewdef(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(view_definition(VQ_GETARG_OID(0), DEPARSE_FLAG_INDENT, 0));
}

Datum
vq_get_viewdef_name(VQ_FUNCTION_ARGS)
{
	RangeVar   *rv = makeRangeVarFromNameList(textToQualifiedNameList(VQ_GETARG_TEXT_PP(0)));
	// The name is resolved without taking a lock, and build_view_text locks the view when it opens
	// it.
	Oid			viewoid = RangeVarGetRelidExtended(rv, NoLock, false, false, nullptr, nullptr);

	VQ_RETURN_TEXT_P(view_definition(viewoid, DEPARSE_FLAG_INDENT, 0));
}

Datum
vq_get_viewdef_ext(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(view_definition(VQ_GETARG_OID(0), layout_flags(VQ_GETARG_BOOL(1)), 0));
}

Datum
vq_get_viewdef_wrap(VQ_FUNCTION_ARGS)
{
	// The wrap column comes straight from the caller. A negative one turns wrapping off, and a
	// larger one lets several items share a line up to that width.
	VQ_RETURN_TEXT_P(view_definition(VQ_GETARG_OID(0), DEPARSE_FLAG_PARENS | DEPARSE_FLAG_INDENT, VQ_GETARG_INT32(1)));
}

Datum
vq_get_viewdef_name_ext(VQ_FUNCTION_ARGS)
{
	RangeVar   *rv = makeRangeVarFromNameList(textToQualifiedNameList(VQ_GETARG_TEXT_PP(0)));
	Oid			viewoid = RangeVarGetRelidExtended(rv, NoLock, false, false, nullptr, nullptr);

	VQ_RETURN_TEXT_P(view_definition(viewoid, layout_flags(VQ_GETARG_BOOL(1)), 0));
}

Datum
vq_get_ruledef(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(rule_definition(VQ_GETARG_OID(0), DEPARSE_FLAG_INDENT));
}

// The boolean argument selects parentheses by precedence, as for the views.
Datum
vq_get_ruledef_ext(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_TEXT_P(rule_definition(VQ_GETARG_OID(0), layout_flags(VQ_GETARG_BOOL(1))));
}

namespace
{

text *
rule_definition(Oid ruleoid, int flags)
{
	// Follows the same order as view_definition: buffer first, then the connection, then the text
	// value once the connection is closed.
	StringInfoData buf;

	initStringInfo(&buf);
	connect_spi();

	Oid			types[1] = {type_oid::oid};
	SPIPlanPtr	plan = kept_plan(&rule_by_oid_plan, kRuleByOidQuery, 1, types);
	Datum		args[1] = {ObjectIdGetDatum(ruleoid)};

	if (SPI_execute_plan(plan, args, nullptr, true, 1) != SPI_OK_SELECT)
		elog(ERROR, "failed to get vq_rewrite tuple for rule %u", ruleoid);
	// An OID that matches no rule gives the text "-" instead of an error.
	if (SPI_processed != 1)
		appendStringInfoChar(&buf, '-');
	else
		make_ruledef(&buf, SPI_tuptable->vals[0], SPI_tuptable->tupdesc, flags);
	finish_spi();

	text	   *result = cstring_to_text(buf.data);

	pfree(buf.data);
	return result;
}

}								/* namespace */
