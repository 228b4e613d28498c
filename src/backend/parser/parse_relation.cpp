/*
 * parse_relation.cpp
 *	  The range table and the name spaces of the query levels being
 *	  analysed: the entries of every kind with their effective column names,
 *	  the resolution of table and column names through the visible entries
 *	  of each level, the SELECT-privilege marks of the columns read, the
 *	  expansion of an entry into its columns and the column facts of an
 *	  entry or an opened relation.
 *
 * Every entry carries in eref the name it is known by and one name per
 * column (an empty one for a dropped column, so that positions stay
 * aligned with column numbers).  Look-ups compare with eref, so a table
 * alias hides the table's name and column aliases hide column names.
 */
#include "vortaq.h"

#include <cstring>

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/heap.h"
#include "catalog/namespace.h"
#include "catalog/vq_type_oids.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "parser/parse_relation.h"
#include "parser/parse_type.h"
#include "parser/parsetree.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"
#include "utils/syscache.h"

/* The most output columns a join entry can have (attribute numbers are 16-bit). */
constexpr int kMaxJoinColumns = 32767;

/* ---------------- small helpers ---------------- */

/* The fixed part of a column row of the attribute cache. */
static const AttributeRecord *
attribute_record(HeapTuple tup)
{
	return reinterpret_cast<const AttributeRecord *>(reinterpret_cast<const char *>(tup->t_data) +
													 tup->t_data->t_hoff);
}

/* The attribute cache's row of a relation's column; ERROR when there is none. */
static HeapTuple
attribute_row_or_error(Oid relid, int attnum)
{
	HeapTuple	tup = SearchSysCache(AttributeByNumber, ObjectIdGetDatum(relid),
									 Int16GetDatum(static_cast<int16>(attnum)));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
		__builtin_unreachable();
	}
	return tup;
}

static RangeTblEntry *
rte_at(List *rtable, int index)
{
	return static_cast<RangeTblEntry *>(list_nth(rtable, index - 1));
}

static const char *
alias_name(const RangeTblEntry *rte)
{
	return rte->eref != nullptr ? rte->eref->aliasname : "";
}

/* ---------------- effective column names ---------------- */

/* Makes node a String of a copy of the len bytes of name, written at *text, which moves past it. */
static Value *
own_string(Value *node, char **text, const char *name, size_t len)
{
	memcpy(*text, name, len);
	(*text)[len] = '\0';
	node->type = T_String;
	node->val.str = *text;
	*text += len + 1;
	return node;
}

/*
 * Appends value to a list that this file is building and that nothing else
 * has seen yet; *tail is its last cell (null while the list is empty).
 * The header and each cell are chunks of their own, as lappend makes them.
 */
static void
append_to_new_list(List **list, ListElement **tail, void *value)
{
	auto	   *cell = static_cast<ListElement *>(palloc(sizeof(ListElement)));

	cell->value.ptr_value = value;
	cell->next = nullptr;
	if (*tail == nullptr)
	{
		Assert(*list == NIL);
		*list = static_cast<List *>(palloc(sizeof(List)));
		(*list)->type = T_List;
		(*list)->length = 0;
		(*list)->head = cell;
	}
	else
		(*tail)->next = cell;
	(*list)->tail = cell;
	(*list)->length++;
	*tail = cell;
}

/* Columns whose name lengths buildRelationAliases keeps on the stack. */
constexpr int kStackColumnLengths = 256;

/*
 * eref's column names of a relation or composite function result: the
 * user's aliases first, then the columns' own names; a dropped column gets
 * the empty name, which is also put into the user's list while aliases
 * remain so that both lists stay aligned with column numbers.  eref has no
 * column names yet.
 */
static void
buildRelationAliases(TupleDesc tupdesc, Alias *alias, Alias *eref)
{
	ListElement *aliaslc = nullptr;
	int			numaliases = 0;
	int			numdropped = 0;
	const int	natts = tupdesc->natts;

	Assert(eref->colnames == NIL);
	if (alias != nullptr)
	{
		aliaslc = list_head(alias->colnames);
		numaliases = list_length(alias->colnames);
		/* rebuilt below, with the empty names of dropped columns */
		alias->colnames = NIL;
	}

	/*
	 * The names made here share two allocations, one for the String nodes
	 * and one for their texts, instead of two per column: a relation's
	 * column list is built for every statement that names it.  Nothing
	 * frees a single column name; the list is copied or dropped whole with
	 * the statement's memory.  Each name is measured once (a column name is
	 * shorter than NAMEDATALEN, so its length fits a byte).
	 */
	uint8		stack_lengths[kStackColumnLengths];
	uint8	   *lengths = natts <= kStackColumnLengths ? stack_lengths : palloc_array<uint8>(natts);
	size_t		textbytes = 0;

	for (int i = 0; i < natts; i++)
	{
		const AttributeRecord *att = tupdesc->attrs[i];

		lengths[i] = att->attisdropped ? 0 : static_cast<uint8>(strnlen(att->attname, NAMEDATALEN - 1));
		textbytes += lengths[i] + 1;
	}

	Value	   *names = natts > 0 ? palloc0_array<Value>(natts) : nullptr;
	char	   *text = static_cast<char *>(palloc(Max(textbytes, static_cast<size_t>(1))));
	ListElement *eref_tail = nullptr;

	for (int i = 0; i < natts; i++)
	{
		const AttributeRecord *att = tupdesc->attrs[i];
		Value	   *attrname;

		if (att->attisdropped)
		{
			attrname = own_string(&names[i], &text, "", 0);
			if (aliaslc != nullptr)
				alias->colnames = lappend(alias->colnames, attrname);
			numdropped++;
		}
		else if (aliaslc != nullptr)
		{
			attrname = static_cast<Value *>(lfirst(aliaslc));
			aliaslc = lnext(aliaslc);
			alias->colnames = lappend(alias->colnames, attrname);
		}
		else
			attrname = own_string(&names[i], &text, att->attname, lengths[i]);
		append_to_new_list(&eref->colnames, &eref_tail, attrname);
	}
	if (lengths != stack_lengths)
		pfree(lengths);

	if (aliaslc != nullptr)
		ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
						errmsg("table \"%s\" has %d columns available but %d columns specified",
							   eref->aliasname, tupdesc->natts - numdropped, numaliases)));
}

/*
 * eref's single column name of a function returning a scalar: the user's
 * alias, else the name of the function's one output parameter, else the
 * entry's name.
 */
static void
buildScalarFunctionAlias(ParseState *pstate, Node *funcexpr, const char *funcname, Alias *alias,
						 Alias *eref)
{
	if (alias != nullptr && alias->colnames != NIL)
	{
		if (list_length(alias->colnames) != 1)
			ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
							errmsg("too many column aliases specified for function %s", funcname),
							parser_errposition(pstate, exprLocation(funcexpr))));
		eref->colnames = copyObject(alias->colnames);
		return;
	}
	if (funcexpr != nullptr && IsA(funcexpr, FuncExpr))
	{
		char	   *pname = get_func_result_name(reinterpret_cast<FuncExpr *>(funcexpr)->funcid);

		if (pname != nullptr)
		{
			eref->colnames = lappend(NIL, makeString(pname));
			return;
		}
	}
	eref->colnames = lappend(NIL, makeString(pstrdup(eref->aliasname)));
}

static RangeTblEntry *
new_entry(RTEKind kind, Alias *alias, bool lateral, bool inFromCl)
{
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = kind;
	rte->alias = alias;
	rte->lateral = lateral;
	rte->inh = false;
	rte->inFromCl = inFromCl;
	rte->requiredPerms = 0;
	rte->checkAsUser = InvalidOid;
	rte->selectedCols = nullptr;
	rte->modifiedCols = nullptr;
	return rte;
}

static RangeTblEntry *
append_entry(ParseState *pstate, RangeTblEntry *rte)
{
	if (pstate != nullptr)
		pstate->range_table = lappend(pstate->range_table, rte);
	return rte;
}

/* ---------------- entry constructors ---------------- */

RangeTblEntry *
addRangeTableEntry(ParseState *pstate, RangeVar *relation, Alias *alias, bool inh, bool inFromCl)
{
	const char *refname = alias != nullptr ? alias->aliasname : relation->relname;
	int			lockmode = isLockedRefname(pstate, refname) ? RowShareLock : AccessShareLock;
	Relation	rel = parserOpenTable(pstate, relation, lockmode);
	RangeTblEntry *rte = new_entry(RTE_RELATION, alias, false, inFromCl);

	rte->relid = RelationGetRelid(rel);
	rte->relkind = RelationGetForm(rel)->relkind;
	rte->eref = makeAlias(refname, NIL);
	buildRelationAliases(RelationGetDescr(rel), alias, rte->eref);
	/* the lock is kept to the end of the transaction */
	relation_close(rel, NoLock);

	rte->inh = inh;
	rte->requiredPerms = ACL_SELECT;
	return append_entry(pstate, rte);
}

RangeTblEntry *
addRangeTableEntryForRelation(ParseState *pstate, Relation rel, Alias *alias, bool inh,
							  bool inFromCl)
{
	const char *refname = alias != nullptr ? alias->aliasname : RelationGetRelationName(rel);
	RangeTblEntry *rte = new_entry(RTE_RELATION, alias, false, inFromCl);

	rte->relid = RelationGetRelid(rel);
	rte->relkind = RelationGetForm(rel)->relkind;
	rte->eref = makeAlias(refname, NIL);
	buildRelationAliases(RelationGetDescr(rel), alias, rte->eref);
	rte->inh = inh;
	rte->requiredPerms = ACL_SELECT;
	return append_entry(pstate, rte);
}

RangeTblEntry *
addRangeTableEntryForSubquery(ParseState *pstate, Query *subquery, Alias *alias, bool lateral,
							  bool inFromCl)
{
	Assert(alias != nullptr);
	RangeTblEntry *rte = new_entry(RTE_SUBQUERY, alias, lateral, inFromCl);
	Alias	   *eref = copyObject(alias);
	int			numaliases = list_length(eref->colnames);
	int			varattno = 0;
	ListElement *lc;

	rte->subquery = subquery;
	foreach(lc, subquery->targetList)
	{
		TargetEntry *te = static_cast<TargetEntry *>(lfirst(lc));

		if (te->resjunk)
			continue;
		varattno++;
		if (varattno > numaliases)
			eref->colnames = lappend(eref->colnames,
									 makeString(pstrdup(te->resname != nullptr ? te->resname : "")));
	}
	if (varattno < numaliases)
		ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
						errmsg("table \"%s\" has %d columns available but %d columns specified",
							   alias->aliasname, varattno, numaliases)));
	rte->eref = eref;
	return append_entry(pstate, rte);
}

RangeTblEntry *
addRangeTableEntryForFunction(ParseState *pstate, char *funcname, Node *funcexpr,
							  RangeFunction *rangefunc, bool lateral, bool inFromCl)
{
	Alias	   *alias = rangefunc->alias;
	List	   *coldeflist = rangefunc->coldeflist;
	RangeTblEntry *rte = new_entry(RTE_FUNCTION, alias, lateral, inFromCl);
	Oid			funcrettype = InvalidOid;
	TupleDesc	tupdesc = nullptr;

	rte->funcexpr = funcexpr;
	rte->funccoltypes = NIL;
	rte->funccoltypmods = NIL;
	rte->funccolcollations = NIL;
	rte->eref = makeAlias(alias != nullptr ? alias->aliasname : funcname, NIL);

	ResultTypeClass functypclass = get_expr_result_type(funcexpr, &funcrettype, &tupdesc);

	if (coldeflist != NIL)
	{
		if (functypclass != TYPEFUNC_RECORD)
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
							errmsg("a column definition list is only allowed for functions returning \"record\""),
							parser_errposition(pstate, exprLocation(funcexpr))));
	}
	else if (functypclass == TYPEFUNC_RECORD)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
						errmsg("a column definition list is required for functions returning \"record\""),
						parser_errposition(pstate, exprLocation(funcexpr))));

	if (functypclass == TYPEFUNC_COMPOSITE)
	{
		Assert(tupdesc != nullptr);
		buildRelationAliases(tupdesc, alias, rte->eref);
	}
	else if (functypclass == TYPEFUNC_SCALAR)
		buildScalarFunctionAlias(pstate, funcexpr, funcname, alias, rte->eref);
	else if (functypclass == TYPEFUNC_RECORD)
	{
		ListElement *lc;

		foreach(lc, coldeflist)
		{
			ColumnDef  *n = static_cast<ColumnDef *>(lfirst(lc));
			Oid			attrtype;
			int32		attrtypmod;

			if (n->typeName->setof)
				ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
								errmsg("column \"%s\" cannot be declared SETOF", n->colname),
								parser_errposition(pstate, n->typeName->location)));
			typenameTypeIdAndMod(pstate, n->typeName, &attrtype, &attrtypmod);

			Oid			attrcollation = GetColumnDefCollation(pstate, n, attrtype);

			rte->eref->colnames = lappend(rte->eref->colnames, makeString(pstrdup(n->colname)));
			rte->funccoltypes = lappend_oid(rte->funccoltypes, attrtype);
			rte->funccoltypmods = lappend_int(rte->funccoltypmods, attrtypmod);
			rte->funccolcollations = lappend_oid(rte->funccolcollations, attrcollation);
		}
	}
	else
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
						errmsg("function \"%s\" in FROM has unsupported return type %s", funcname,
							   format_type_be(funcrettype)),
						parser_errposition(pstate, exprLocation(funcexpr))));
	return append_entry(pstate, rte);
}

/*
 * "columnN", the name of VALUES column N (from 1) that has no alias, in a
 * chunk of its own length: the digits are written on the stack first, so
 * "column1" takes 8 bytes rather than room for any int32.
 */
static char *
values_column_name(int position)
{
	static constexpr char kPrefix[] = "column";
	constexpr Size kPrefixLength = sizeof(kPrefix) - 1;
	char		digits[12];		/* an int32 with its sign and the terminator */

	vq_ltoa(position, digits);

	const Size	ndigits = strlen(digits);
	char	   *name = palloc_array<char>(kPrefixLength + ndigits + 1);

	memcpy(name, kPrefix, kPrefixLength);
	memcpy(name + kPrefixLength, digits, ndigits + 1);
	return name;
}

RangeTblEntry *
addRangeTableEntryForValues(ParseState *pstate, List *exprs, List *collations, Alias *alias,
							bool lateral, bool inFromCl)
{
	const char *refname = alias != nullptr ? alias->aliasname : "*VALUES*";
	RangeTblEntry *rte = new_entry(RTE_VALUES, alias, lateral, inFromCl);
	int			numcolumns = exprs != NIL ? list_length(static_cast<List *>(lfirst(list_head(exprs)))) : 0;
	Alias	   *eref = alias != nullptr ? copyObject(alias) : makeAlias(refname, NIL);
	int			numaliases = list_length(eref->colnames);

	rte->values_lists = exprs;
	rte->values_collations = collations;
	while (numaliases < numcolumns)
	{
		numaliases++;
		eref->colnames = lappend(eref->colnames, makeString(values_column_name(numaliases)));
	}
	if (numcolumns < numaliases)
		ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
						errmsg("VALUES lists \"%s\" have %d columns available but %d columns specified",
							   refname, numcolumns, numaliases)));
	rte->eref = eref;
	return append_entry(pstate, rte);
}

RangeTblEntry *
addRangeTableEntryForJoin(ParseState *pstate, List *colnames, JoinType jointype, List *aliasvars,
						  Alias *alias, bool inFromCl)
{
	if (list_length(aliasvars) > kMaxJoinColumns)
		ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
						errmsg("joins can have at most %d columns", kMaxJoinColumns)));

	RangeTblEntry *rte = new_entry(RTE_JOIN, alias, false, inFromCl);
	Alias	   *eref = alias != nullptr ? copyObject(alias) : makeAlias("unnamed_join", NIL);
	int			numaliases = list_length(eref->colnames);

	rte->jointype = jointype;
	rte->joinaliasvars = aliasvars;
	/* the entry takes the list of names (a join of n columns would copy n names) */
	if (numaliases == 0)
		eref->colnames = colnames;
	else if (numaliases < list_length(colnames))
		eref->colnames = list_concat(eref->colnames, list_copy_tail(colnames, numaliases));
	rte->eref = eref;
	return append_entry(pstate, rte);
}

RangeTblEntry *
addRangeTableEntryForCTE(ParseState *pstate, CommonTableExpr *cte, uint32 levelsup, RangeVar *rv,
						 bool inFromCl)
{
	Alias	   *alias = rv->alias;
	const char *refname = alias != nullptr ? alias->aliasname : cte->ctename;
	RangeTblEntry *rte = new_entry(RTE_CTE, alias, false, inFromCl);

	rte->ctename = pstrdup(cte->ctename);
	rte->ctelevelsup = levelsup;
	/* the item's own query is still raw while its recursive reference is analysed */
	rte->self_reference = cte->ctequery == nullptr || !IsA(cte->ctequery, Query);
	if (!rte->self_reference)
	{
		Query	   *ctequery = reinterpret_cast<Query *>(cte->ctequery);

		cte->cterefcount++;
		if (ctequery->commandType != CMD_SELECT && ctequery->returningList == NIL)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("WITH query \"%s\" does not have a RETURNING clause", cte->ctename),
							parser_errposition(pstate, rv->location)));
	}
	rte->ctecoltypes = cte->ctecoltypes;
	rte->ctecoltypmods = cte->ctecoltypmods;
	rte->ctecolcollations = cte->ctecolcollations;

	Alias	   *eref = alias != nullptr ? copyObject(alias) : makeAlias(refname, NIL);
	int			numaliases = list_length(eref->colnames);
	int			varattno = 0;
	ListElement *lc;

	foreach(lc, cte->ctecolnames)
	{
		varattno++;
		if (varattno > numaliases)
			eref->colnames = lappend(eref->colnames, lfirst(lc));
	}
	if (varattno < numaliases)
		ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
						errmsg("table \"%s\" has %d columns available but %d columns specified",
							   refname, varattno, numaliases)));
	rte->eref = eref;
	return append_entry(pstate, rte);
}

void
addRTEtoQuery(ParseState *pstate, RangeTblEntry *rte, bool addToJoinList, bool addToRelNameSpace,
			  bool addToVarNameSpace)
{
	if (addToJoinList)
	{
		RangeTblRef *rtr = makeNode(RangeTblRef);

		rtr->rtindex = RTERangeTablePosn(pstate, rte, nullptr);
		pstate->join_list = lappend(pstate->join_list, rtr);
	}
	if (addToRelNameSpace || addToVarNameSpace)
	{
		NameSpaceItem *nsitem = palloc_object<NameSpaceItem>();

		nsitem->rte = rte;
		nsitem->table_name_visible = addToRelNameSpace;
		nsitem->columns_visible = addToVarNameSpace;
		nsitem->only_in_lateral = false;
		nsitem->lateral_allowed = true;
		pstate->name_space = lappend(pstate->name_space, nsitem);
	}
}

/* The WITH item of that name in a list of items, or null. */
static CommonTableExpr *
cte_in_list(List *ctes, const char *name)
{
	ListElement *lc;

	foreach(lc, ctes)
	{
		CommonTableExpr *cte = static_cast<CommonTableExpr *>(lfirst(lc));

		if (strcmp(cte->ctename, name) == 0)
			return cte;
	}
	return nullptr;
}

bool
isNotYetVisibleCTE(ParseState *pstate, const char *refname)
{
	for (; pstate != nullptr; pstate = pstate->parent)
	{
		if (cte_in_list(pstate->pending_ctes, refname) != nullptr)
			return true;
	}
	return false;
}

Relation
parserOpenTable(ParseState *pstate, const RangeVar *relation, int lockmode)
{
	ErrorPositionCallbackState pcbstate;

	setup_parser_errposition_callback(&pcbstate, pstate, relation->location);

	Relation	rel = heap_openrv_extended(relation, lockmode, true);

	if (rel == nullptr)
	{
		if (relation->schemaname != nullptr)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
							errmsg("relation \"%s.%s\" does not exist", relation->schemaname,
								   relation->relname)));
		else if (pstate != nullptr && isNotYetVisibleCTE(pstate, relation->relname))
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
							errmsg("relation \"%s\" does not exist", relation->relname),
							errdetail("There is a WITH item named \"%s\", but it cannot be referenced from this part of the query.",
									  relation->relname),
							errhint("Use WITH RECURSIVE, or re-order the WITH items to remove forward references.")));
		else
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
							errmsg("relation \"%s\" does not exist", relation->relname)));
		__builtin_unreachable();
	}
	cancel_parser_errposition_callback(&pcbstate);
	return rel;
}

bool
isLockedRefname(ParseState *pstate, const char *refname)
{
	if (pstate == nullptr)
		return false;
	if (pstate->locked_by_parent)
		return true;

	ListElement *l;

	foreach(l, pstate->raw_locking_clauses)
	{
		LockingClause *lc = static_cast<LockingClause *>(lfirst(l));

		if (lc->lockedRels == NIL)
			return true;

		ListElement *l2;

		foreach(l2, lc->lockedRels)
		{
			RangeVar   *thisrel = static_cast<RangeVar *>(lfirst(l2));

			if (strcmp(refname, thisrel->relname) == 0)
				return true;
		}
	}
	return false;
}

/* ---------------- name-space look-ups ---------------- */

/* Whether the item takes part in look-ups at this level. */
static bool
item_searchable(const ParseState *pstate, const NameSpaceItem *nsitem)
{
	return !nsitem->only_in_lateral || pstate->in_lateral_item;
}

void
check_lateral_ref_ok(ParseState *pstate, NameSpaceItem *nsitem, int location)
{
	if (nsitem->only_in_lateral && !nsitem->lateral_allowed)
	{
		RangeTblEntry *rte = nsitem->rte;
		const char *refname = alias_name(rte);

		if (rte == pstate->target_rte)
			ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
							errmsg("invalid reference to FROM-clause entry for table \"%s\"", refname),
							errhint("There is an entry for table \"%s\", but it cannot be referenced from this part of the query.",
									refname),
							parser_errposition(pstate, location)));
		else
			ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
							errmsg("invalid reference to FROM-clause entry for table \"%s\"", refname),
							errdetail("The combining JOIN type must be INNER or LEFT for a LATERAL reference."),
							parser_errposition(pstate, location)));
	}
}

RangeTblEntry *
scanNameSpaceForRefname(ParseState *pstate, const char *refname, int location)
{
	RangeTblEntry *result = nullptr;
	ListElement *l;

	foreach(l, pstate->name_space)
	{
		NameSpaceItem *nsitem = static_cast<NameSpaceItem *>(lfirst(l));
		RangeTblEntry *rte = nsitem->rte;

		if (!nsitem->table_name_visible || !item_searchable(pstate, nsitem))
			continue;
		if (strcmp(alias_name(rte), refname) != 0)
			continue;
		if (result != nullptr)
			ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_ALIAS),
							errmsg("table reference \"%s\" is ambiguous", refname),
							parser_errposition(pstate, location)));
		check_lateral_ref_ok(pstate, nsitem, location);
		result = rte;
	}
	return result;
}

RangeTblEntry *
scanNameSpaceForRelid(ParseState *pstate, Oid relid, int location)
{
	RangeTblEntry *result = nullptr;
	ListElement *l;

	foreach(l, pstate->name_space)
	{
		NameSpaceItem *nsitem = static_cast<NameSpaceItem *>(lfirst(l));
		RangeTblEntry *rte = nsitem->rte;

		if (!nsitem->table_name_visible || !item_searchable(pstate, nsitem))
			continue;
		/* an aliased entry is known only by its alias */
		if (rte->rtekind != RTE_RELATION || rte->relid != relid || rte->alias != nullptr)
			continue;
		if (result != nullptr)
			ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_ALIAS),
							errmsg("table reference %u is ambiguous", relid),
							parser_errposition(pstate, location)));
		check_lateral_ref_ok(pstate, nsitem, location);
		result = rte;
	}
	return result;
}

RangeTblEntry *
refnameRangeTblEntry(ParseState *pstate, const char *schemaname, const char *refname, int location,
					 int *sublevels_up)
{
	Oid			relId = InvalidOid;

	if (sublevels_up != nullptr)
		*sublevels_up = 0;
	if (schemaname != nullptr)
	{
		Oid			namespaceId = LookupNamespaceNoError(schemaname);

		if (!OidIsValid(namespaceId))
			return nullptr;
		relId = get_relname_relid(refname, namespaceId);
		if (!OidIsValid(relId))
			return nullptr;
	}

	while (pstate != nullptr)
	{
		RangeTblEntry *result = OidIsValid(relId) ? scanNameSpaceForRelid(pstate, relId, location)
			: scanNameSpaceForRefname(pstate, refname, location);

		if (result != nullptr)
			return result;
		if (sublevels_up == nullptr)
			break;
		(*sublevels_up)++;
		pstate = pstate->parent;
	}
	return nullptr;
}

CommonTableExpr *
scanNameSpaceForCTE(ParseState *pstate, const char *refname, uint32 *ctelevelsup)
{
	uint32		levelsup = 0;

	for (; pstate != nullptr; pstate = pstate->parent, levelsup++)
	{
		CommonTableExpr *cte = cte_in_list(pstate->visible_ctes, refname);

		if (cte != nullptr)
		{
			*ctelevelsup = levelsup;
			return cte;
		}
	}
	return nullptr;
}

void
checkNameSpaceConflicts(ParseState *pstate, List *namespace1, List *namespace2)
{
	(void) pstate;

	ListElement *l1;

	foreach(l1, namespace1)
	{
		NameSpaceItem *nsitem1 = static_cast<NameSpaceItem *>(lfirst(l1));
		RangeTblEntry *rte1 = nsitem1->rte;

		if (!nsitem1->table_name_visible)
			continue;

		ListElement *l2;

		foreach(l2, namespace2)
		{
			NameSpaceItem *nsitem2 = static_cast<NameSpaceItem *>(lfirst(l2));
			RangeTblEntry *rte2 = nsitem2->rte;

			if (!nsitem2->table_name_visible)
				continue;
			if (strcmp(alias_name(rte1), alias_name(rte2)) != 0)
				continue;
			/* unaliased tables of one name in two schemas are told apart by schema */
			if (rte1->rtekind == RTE_RELATION && rte1->alias == nullptr &&
				rte2->rtekind == RTE_RELATION && rte2->alias == nullptr && rte1->relid != rte2->relid)
				continue;
			ereport(ERROR, (errcode(ERRCODE_DUPLICATE_ALIAS),
							errmsg("table name \"%s\" specified more than once", alias_name(rte1))));
		}
	}
}

int
RTERangeTablePosn(ParseState *pstate, RangeTblEntry *rte, int *sublevels_up)
{
	if (sublevels_up != nullptr)
		*sublevels_up = 0;
	while (pstate != nullptr)
	{
		int			index = 1;
		ListElement *l;

		foreach(l, pstate->range_table)
		{
			if (rte == static_cast<RangeTblEntry *>(lfirst(l)))
				return index;
			index++;
		}
		if (sublevels_up == nullptr)
			break;
		pstate = pstate->parent;
		(*sublevels_up)++;
	}
	elog(ERROR, "RTE not found (internal error)");
	__builtin_unreachable();
}

RangeTblEntry *
GetRTEByRangeTablePosn(ParseState *pstate, int varno, int sublevels_up)
{
	while (sublevels_up-- > 0)
	{
		pstate = pstate->parent;
		Assert(pstate != nullptr);
	}
	Assert(varno > 0 && varno <= list_length(pstate->range_table));
	return rte_at(pstate->range_table, varno);
}

CommonTableExpr *
GetCTEForRTE(ParseState *pstate, RangeTblEntry *rte, int rtelevelsup)
{
	Assert(rte->rtekind == RTE_CTE);
	if (rtelevelsup < 0)
		(void) RTERangeTablePosn(pstate, rte, &rtelevelsup);

	uint32		levelsup = rte->ctelevelsup + static_cast<uint32>(rtelevelsup);

	while (levelsup-- > 0)
	{
		pstate = pstate->parent;
		if (pstate == nullptr)
		{
			elog(ERROR, "bad levelsup for CTE \"%s\"", rte->ctename);
			__builtin_unreachable();
		}
	}

	CommonTableExpr *cte = cte_in_list(pstate->visible_ctes, rte->ctename);

	if (cte != nullptr)
		return cte;
	elog(ERROR, "could not find CTE \"%s\"", rte->ctename);
	__builtin_unreachable();
}

/* ---------------- columns ---------------- */

Node *
scanRTEForColumn(ParseState *pstate, RangeTblEntry *rte, char *colname, int location)
{
	Node	   *result = nullptr;
	int			attnum = 0;
	ListElement *c;

	/*
	 * Without column aliases a relation entry's names are the relation's own
	 * column names, which the catalog keeps unique per relation: the first
	 * match is the only one, and the search stops there.  Aliases can repeat
	 * a name, or give one that a later column has, so with them every name
	 * is compared and a second match is an error.
	 */
	const bool	names_unique = rte->rtekind == RTE_RELATION && (rte->alias == nullptr || rte->alias->colnames == NIL);

	/*
	 * eref's names: aliases win and dropped columns (empty names) never
	 * match.  Most names differ from colname in the first byte, which is
	 * compared before the call.
	 */
	foreach(c, rte->eref->colnames)
	{
		const char *name = strVal(lfirst(c));

		attnum++;
		if (name[0] == '\0' || name[0] != colname[0] || strcmp(name, colname) != 0)
			continue;
		if (result != nullptr)
			ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_COLUMN),
							errmsg("column reference \"%s\" is ambiguous", colname),
							parser_errposition(pstate, location)));

		Var		   *var = make_var(pstate, rte, attnum, location);

		markVarForSelectPriv(pstate, var, rte);
		result = reinterpret_cast<Node *>(var);
		if (names_unique)
			break;
	}

	if (result == nullptr && rte->rtekind == RTE_RELATION)
	{
		/* a system column, if the relation has it (oid only with OIDs) */
		int			sysnum = systemColumnNumber(colname);
		HeapTuple	tup = sysnum != 0 ? SearchSysCache(AttributeByNumber, ObjectIdGetDatum(rte->relid),
													   Int16GetDatum(static_cast<int16>(sysnum)))
			: nullptr;

		if (tup != nullptr)
		{
			/* the row that says the column exists also gives its type, as make_var would look it up */
			const AttributeRecord *att = attribute_record(tup);
			int			sublevels_up;
			const int	vnum = RTERangeTablePosn(pstate, rte, &sublevels_up);
			Var		   *var = makeVar(static_cast<uint32>(vnum), static_cast<int16>(sysnum), att->atttypid,
									  att->atttypmod, att->attcollation, static_cast<uint32>(sublevels_up));

			ReleaseSysCache(tup);
			var->location = location;
			markVarForSelectPriv(pstate, var, rte);
			result = reinterpret_cast<Node *>(var);
		}
	}
	return result;
}

Node *
colNameToVar(ParseState *pstate, char *colname, bool localonly, int location)
{
	ParseState *orig_pstate = pstate;
	Node	   *result = nullptr;

	while (pstate != nullptr)
	{
		ListElement *l;

		foreach(l, pstate->name_space)
		{
			NameSpaceItem *nsitem = static_cast<NameSpaceItem *>(lfirst(l));

			if (!nsitem->columns_visible || !item_searchable(pstate, nsitem))
				continue;

			/* Vars are built relative to the level where the search started */
			Node	   *newresult = scanRTEForColumn(orig_pstate, nsitem->rte, colname, location);

			if (newresult == nullptr)
				continue;
			if (result != nullptr)
				ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_COLUMN),
								errmsg("column reference \"%s\" is ambiguous", colname),
								parser_errposition(orig_pstate, location)));
			check_lateral_ref_ok(pstate, nsitem, location);
			result = newresult;
		}
		if (result != nullptr || localonly)
			break;
		pstate = pstate->parent;
	}
	return result;
}

void
markRTEForSelectPriv(ParseState *pstate, RangeTblEntry *rte, int rtindex, int16 col)
{
	/* A join's column leads through every join below it. */
	check_stack_depth();
	if (rte == nullptr)
		rte = rte_at(pstate->range_table, rtindex);

	if (rte->rtekind == RTE_RELATION)
	{
		rte->requiredPerms |= ACL_SELECT;
		rte->selectedCols = bms_add_member(rte->selectedCols, col - FirstLowInvalidHeapAttributeNumber);
	}
	else if (rte->rtekind == RTE_JOIN)
	{
		if (col == 0)
		{
			/* the whole row of a join reads the whole rows of both inputs */
			JoinExpr   *j = nullptr;

			if (rtindex > 0 && rtindex <= list_length(pstate->join_nodes))
				j = static_cast<JoinExpr *>(list_nth(pstate->join_nodes, rtindex - 1));
			if (j == nullptr)
			{
				elog(ERROR, "could not find JoinExpr for whole-row reference");
				__builtin_unreachable();
			}
			for (Node *side : {j->larg, j->rarg})
			{
				if (IsA(side, RangeTblRef))
					markRTEForSelectPriv(pstate, nullptr, reinterpret_cast<RangeTblRef *>(side)->rtindex, 0);
				else if (IsA(side, JoinExpr))
					markRTEForSelectPriv(pstate, nullptr, reinterpret_cast<JoinExpr *>(side)->rtindex, 0);
				else
					elog(ERROR, "unrecognized node type: %d", (int) nodeTag(side));
			}
		}
		else if (col > 0 && col <= list_length(rte->joinaliasvars))
		{
			Node	   *aliasvar = strip_implicit_coercions(static_cast<Node *>(list_nth(rte->joinaliasvars, col - 1)));

			if (aliasvar != nullptr && IsA(aliasvar, Var))
				markVarForSelectPriv(pstate, reinterpret_cast<Var *>(aliasvar), nullptr);
		}
	}
	/* other kinds hold no privileges of their own */
}

void
markVarForSelectPriv(ParseState *pstate, Var *var, RangeTblEntry *rte)
{
	for (uint32 lv = var->varlevelsup; lv > 0; lv--)
	{
		pstate = pstate->parent;
		Assert(pstate != nullptr);
	}
	markRTEForSelectPriv(pstate, rte, static_cast<int>(var->varno), var->varattno);
}

/* ---------------- column expansion ---------------- */

static Var *
located_var(int rtindex, int attnum, Oid type, int32 typmod, Oid collation, int sublevels_up,
			int location)
{
	Var		   *var = makeVar(static_cast<uint32>(rtindex), static_cast<int16>(attnum), type, typmod,
							  collation, static_cast<uint32>(sublevels_up));

	var->location = location;
	return var;
}

/* A dropped column's place in an expansion that keeps them: an empty name and a null int4. */
static void
append_dropped(List **colnames, List **colvars)
{
	if (colnames != nullptr)
		*colnames = lappend(*colnames, makeString(pstrdup("")));
	if (colvars != nullptr)
		*colvars = lappend(*colvars, makeNullConst(type_oid::int4, -1, InvalidOid));
}

static const char *
nth_name(const Alias *alias, int n)
{
	if (alias == nullptr || n < 1 || n > list_length(alias->colnames))
		return nullptr;
	return strVal(list_nth(alias->colnames, n - 1));
}

/* The collation of the next VALUES column (none past the entry's list), stepping the cursor. */
static Oid
next_values_collation(ListElement **cursor)
{
	if (*cursor == nullptr)
		return InvalidOid;

	Oid			collation = lfirst_oid(*cursor);

	*cursor = lnext(*cursor);
	return collation;
}

void
expandRelationColumns(TupleDesc tupdesc, Alias *eref, int rtindex, int sublevels_up, int location,
					  bool include_dropped, List **colnames, List **colvars)
{
	for (int i = 0; i < tupdesc->natts; i++)
	{
		const AttributeRecord *att = tupdesc->attrs[i];

		if (att->attisdropped)
		{
			if (include_dropped)
				append_dropped(colnames, colvars);
			continue;
		}
		if (colnames != nullptr)
		{
			const char *name = nth_name(eref, i + 1);

			*colnames = lappend(*colnames, makeString(pstrdup(name != nullptr ? name : att->attname)));
		}
		if (colvars != nullptr)
			*colvars = lappend(*colvars, located_var(rtindex, i + 1, att->atttypid, att->atttypmod,
													 att->attcollation, sublevels_up, location));
	}
}

void
expandRTE(RangeTblEntry *rte, int rtindex, int sublevels_up, int location, bool include_dropped,
		  List **colnames, List **colvars)
{
	if (colnames != nullptr)
		*colnames = NIL;
	if (colvars != nullptr)
		*colvars = NIL;

	switch (rte->rtekind)
	{
		case RTE_RELATION:
			{
				Relation	rel = relation_open(rte->relid, AccessShareLock);

				expandRelationColumns(RelationGetDescr(rel), rte->eref, rtindex, sublevels_up, location,
									  include_dropped, colnames, colvars);
				relation_close(rel, AccessShareLock);
				break;
			}
		case RTE_SUBQUERY:
			{
				ListElement *aliasp = list_head(rte->eref->colnames);
				int			varattno = 0;
				ListElement *tlistitem;

				foreach(tlistitem, rte->subquery->targetList)
				{
					TargetEntry *te = static_cast<TargetEntry *>(lfirst(tlistitem));

					if (te->resjunk)
						continue;
					varattno++;
					if (colnames != nullptr && aliasp != nullptr)
					{
						*colnames = lappend(*colnames, makeString(pstrdup(strVal(lfirst(aliasp)))));
						aliasp = lnext(aliasp);
					}
					if (colvars != nullptr)
					{
						Node	   *expr = reinterpret_cast<Node *>(te->expr);

						*colvars = lappend(*colvars, located_var(rtindex, varattno, exprType(expr),
																 exprTypmod(expr), exprCollation(expr),
																 sublevels_up, location));
					}
				}
				break;
			}
		case RTE_FUNCTION:
			{
				Oid			funcrettype = InvalidOid;
				TupleDesc	tupdesc = nullptr;
				ResultTypeClass functypclass = get_expr_result_type(rte->funcexpr, &funcrettype, &tupdesc);

				if (functypclass == TYPEFUNC_COMPOSITE)
					expandRelationColumns(tupdesc, rte->eref, rtindex, sublevels_up, location,
										  include_dropped, colnames, colvars);
				else if (functypclass == TYPEFUNC_SCALAR)
				{
					if (colnames != nullptr)
						*colnames = lappend(*colnames,
											makeString(pstrdup(strVal(list_nth(rte->eref->colnames, 0)))));
					if (colvars != nullptr)
						*colvars = lappend(*colvars, located_var(rtindex, 1, funcrettype, -1,
																 exprCollation(rte->funcexpr),
																 sublevels_up, location));
				}
				else if (functypclass == TYPEFUNC_RECORD)
				{
					if (colnames != nullptr)
						*colnames = copyObject(rte->eref->colnames);
					if (colvars != nullptr)
					{
						ListElement *lt = list_head(rte->funccoltypes);
						ListElement *lm = list_head(rte->funccoltypmods);
						ListElement *lc = list_head(rte->funccolcollations);
						int			attnum = 0;

						for (; lt != nullptr && lm != nullptr && lc != nullptr;
							 lt = lnext(lt), lm = lnext(lm), lc = lnext(lc))
						{
							attnum++;
							*colvars = lappend(*colvars, located_var(rtindex, attnum, lfirst_oid(lt),
																	 lfirst_int(lm), lfirst_oid(lc),
																	 sublevels_up, location));
						}
					}
				}
				else
					elog(ERROR, "function in FROM has unsupported return type");
				break;
			}
		case RTE_VALUES:
			{
				ListElement *aliasp = list_head(rte->eref->colnames);
				ListElement *lcc = list_head(rte->values_collations);
				int			varattno = 0;
				ListElement *lc;

				foreach(lc, static_cast<List *>(list_nth(rte->values_lists, 0)))
				{
					Node	   *col = static_cast<Node *>(lfirst(lc));
					Oid			collation = next_values_collation(&lcc);

					varattno++;
					if (colnames != nullptr && aliasp != nullptr)
					{
						*colnames = lappend(*colnames, makeString(pstrdup(strVal(lfirst(aliasp)))));
						aliasp = lnext(aliasp);
					}
					if (colvars != nullptr)
						*colvars = lappend(*colvars, located_var(rtindex, varattno, exprType(col),
																 exprTypmod(col), collation,
																 sublevels_up, location));
				}
				break;
			}
		case RTE_JOIN:
			{
				ListElement *colname = list_head(rte->eref->colnames);
				ListElement *aliasvar = list_head(rte->joinaliasvars);
				int			varattno = 0;

				for (; colname != nullptr && aliasvar != nullptr;
					 colname = lnext(colname), aliasvar = lnext(aliasvar))
				{
					Node	   *avar = static_cast<Node *>(lfirst(aliasvar));

					varattno++;
					/* a null alias expression stands for a dropped input column */
					if (avar == nullptr)
					{
						if (include_dropped)
							append_dropped(colnames, colvars);
						continue;
					}
					if (colnames != nullptr)
						*colnames = lappend(*colnames, makeString(pstrdup(strVal(lfirst(colname)))));
					if (colvars != nullptr)
						*colvars = lappend(*colvars, located_var(rtindex, varattno, exprType(avar),
																 exprTypmod(avar), exprCollation(avar),
																 sublevels_up, location));
				}
				break;
			}
		case RTE_CTE:
			{
				ListElement *aliasp = list_head(rte->eref->colnames);
				ListElement *lt = list_head(rte->ctecoltypes);
				ListElement *lm = list_head(rte->ctecoltypmods);
				ListElement *lc = list_head(rte->ctecolcollations);
				int			varattno = 0;

				for (; lt != nullptr && lm != nullptr && lc != nullptr;
					 lt = lnext(lt), lm = lnext(lm), lc = lnext(lc))
				{
					varattno++;
					if (colnames != nullptr && aliasp != nullptr)
					{
						*colnames = lappend(*colnames, makeString(pstrdup(strVal(lfirst(aliasp)))));
						aliasp = lnext(aliasp);
					}
					if (colvars != nullptr)
						*colvars = lappend(*colvars, located_var(rtindex, varattno, lfirst_oid(lt),
																 lfirst_int(lm), lfirst_oid(lc),
																 sublevels_up, -1));
				}
				break;
			}
		default:
			elog(ERROR, "unrecognized RTE kind: %d", (int) rte->rtekind);
	}
}

/* Appends the target entry of one of the entry's columns, the next result column, and marks it read. */
static List *
append_column_entry(ParseState *pstate, List *te_list, Var *varnode, char *name, RangeTblEntry *rte)
{
	TargetEntry *te = makeTargetEntry(reinterpret_cast<Expr *>(varnode),
									  static_cast<int16>(pstate->next_result_number++), name, false);

	te_list = lappend(te_list, te);
	markVarForSelectPriv(pstate, varnode, rte);
	return te_list;
}

/*
 * The target entries of a VALUES entry's columns, made as expandRelAttrs
 * pairs expandRTE's names and Vars (a column per item of the first row, up
 * to the last column name), but straight from the entry: the two lists and
 * the String copies of the names, which only lived until the target
 * entries took their names, are not made.  A target entry's name is the
 * entry's column name string itself: names in a tree are never written in
 * place (a new name is a new string) and a copy of the tree copies both.
 */
static List *
values_target_list(ParseState *pstate, RangeTblEntry *rte, int rtindex, int sublevels_up, int location)
{
	List	   *te_list = NIL;
	ListElement *name = list_head(rte->eref->colnames);
	ListElement *item = list_head(static_cast<List *>(lfirst(list_head(rte->values_lists))));
	ListElement *collation = list_head(rte->values_collations);
	int			varattno = 0;

	for (; name != nullptr && item != nullptr; name = lnext(name), item = lnext(item))
	{
		Node	   *col = static_cast<Node *>(lfirst(item));

		varattno++;

		Var		   *varnode = located_var(rtindex, varattno, exprType(col), exprTypmod(col),
										  next_values_collation(&collation), sublevels_up, location);

		te_list = append_column_entry(pstate, te_list, varnode, strVal(lfirst(name)), rte);
	}
	return te_list;
}

List *
expandRelAttrs(ParseState *pstate, RangeTblEntry *rte, int rtindex, int sublevels_up, int location)
{
	List	   *names;
	List	   *vars;
	List	   *te_list = NIL;

	rte->requiredPerms |= ACL_SELECT;
	if (rte->rtekind == RTE_VALUES)
		return values_target_list(pstate, rte, rtindex, sublevels_up, location);
	expandRTE(rte, rtindex, sublevels_up, location, false, &names, &vars);

	ListElement *name = list_head(names);
	ListElement *var = list_head(vars);

	for (; name != nullptr && var != nullptr; name = lnext(name), var = lnext(var))
	{
		te_list = append_column_entry(pstate, te_list, static_cast<Var *>(lfirst(var)), strVal(lfirst(name)),
									  rte);
	}
	return te_list;
}

/* ---------------- column facts of an entry ---------------- */

char *
get_rte_attribute_name(RangeTblEntry *rte, int16 attnum)
{
	if (attnum == 0)
		return pstrdup("*");

	const char *name = nth_name(rte->alias, attnum);

	if (name != nullptr)
		return pstrdup(name);
	if (rte->rtekind == RTE_RELATION)
	{
		/* the catalog's name, which also covers the system columns */
		char	   *attname = get_attname(rte->relid, attnum);

		if (attname != nullptr)
			return attname;
	}
	name = nth_name(rte->eref, attnum);
	if (name != nullptr)
		return pstrdup(name);
	elog(ERROR, "invalid attnum %d for rangetable entry %s", attnum, alias_name(rte));
	__builtin_unreachable();
}

void
get_rte_attribute_type(RangeTblEntry *rte, int16 attnum, Oid *vartype, int32 *vartypmod,
					   Oid *varcollid)
{
	switch (rte->rtekind)
	{
		case RTE_RELATION:
			{
				HeapTuple	tup = attribute_row_or_error(rte->relid, attnum);
				const AttributeRecord *att = attribute_record(tup);

				if (att->attisdropped)
				{
					char	   *attname = pstrdup(att->attname);

					ReleaseSysCache(tup);
					ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
									errmsg("column \"%s\" of relation \"%s\" does not exist", attname,
										   get_rel_name(rte->relid))));
				}
				*vartype = att->atttypid;
				*vartypmod = att->atttypmod;
				*varcollid = att->attcollation;
				ReleaseSysCache(tup);
				return;
			}
		case RTE_SUBQUERY:
			{
				TargetEntry *te = get_tle_by_resno(rte->subquery->targetList, attnum);

				if (te == nullptr || te->resjunk)
				{
					elog(ERROR, "subquery %s does not have attribute %d", alias_name(rte), attnum);
					__builtin_unreachable();
				}
				Node	   *expr = reinterpret_cast<Node *>(te->expr);

				*vartype = exprType(expr);
				*vartypmod = exprTypmod(expr);
				*varcollid = exprCollation(expr);
				return;
			}
		case RTE_FUNCTION:
			{
				Oid			funcrettype = InvalidOid;
				TupleDesc	tupdesc = nullptr;
				ResultTypeClass functypclass = get_expr_result_type(rte->funcexpr, &funcrettype, &tupdesc);

				if (functypclass == TYPEFUNC_COMPOSITE)
				{
					if (attnum < 1 || attnum > tupdesc->natts)
						ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
										errmsg("column %d of relation \"%s\" does not exist", attnum,
											   alias_name(rte))));

					const AttributeRecord *att = tupdesc->attrs[attnum - 1];

					if (att->attisdropped)
						ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
										errmsg("column \"%s\" of relation \"%s\" does not exist",
											   att->attname, alias_name(rte))));
					*vartype = att->atttypid;
					*vartypmod = att->atttypmod;
					*varcollid = att->attcollation;
				}
				else if (functypclass == TYPEFUNC_SCALAR)
				{
					*vartype = funcrettype;
					*vartypmod = -1;
					*varcollid = exprCollation(rte->funcexpr);
				}
				else if (functypclass == TYPEFUNC_RECORD)
				{
					*vartype = list_nth_oid(rte->funccoltypes, attnum - 1);
					*vartypmod = list_nth_int(rte->funccoltypmods, attnum - 1);
					*varcollid = list_nth_oid(rte->funccolcollations, attnum - 1);
				}
				else
					elog(ERROR, "function in FROM has unsupported return type");
				return;
			}
		case RTE_VALUES:
			{
				List	   *first = static_cast<List *>(list_nth(rte->values_lists, 0));

				if (attnum < 1 || attnum > list_length(first))
				{
					elog(ERROR, "values list %s does not have attribute %d", alias_name(rte), attnum);
					__builtin_unreachable();
				}
				Node	   *col = static_cast<Node *>(list_nth(first, attnum - 1));

				*vartype = exprType(col);
				*vartypmod = exprTypmod(col);
				*varcollid = list_nth_oid(rte->values_collations, attnum - 1);
				return;
			}
		case RTE_JOIN:
			{
				Assert(attnum > 0 && attnum <= list_length(rte->joinaliasvars));
				Node	   *aliasvar = static_cast<Node *>(list_nth(rte->joinaliasvars, attnum - 1));

				*vartype = exprType(aliasvar);
				*vartypmod = exprTypmod(aliasvar);
				*varcollid = exprCollation(aliasvar);
				return;
			}
		case RTE_CTE:
			*vartype = list_nth_oid(rte->ctecoltypes, attnum - 1);
			*vartypmod = list_nth_int(rte->ctecoltypmods, attnum - 1);
			*varcollid = list_nth_oid(rte->ctecolcollations, attnum - 1);
			return;
	}
	elog(ERROR, "unrecognized RTE kind: %d", (int) rte->rtekind);
}

/* The attribute cache's dropped flag of a relation's column. */
static bool
relation_attribute_is_dropped(Oid relid, int attnum)
{
	HeapTuple	tup = attribute_row_or_error(relid, attnum);
	bool		dropped = attribute_record(tup)->attisdropped;

	ReleaseSysCache(tup);
	return dropped;
}

bool
get_rte_attribute_is_dropped(RangeTblEntry *rte, int16 attnum)
{
	switch (rte->rtekind)
	{
		case RTE_RELATION:
			return relation_attribute_is_dropped(rte->relid, attnum);
		case RTE_SUBQUERY:
		case RTE_VALUES:
		case RTE_CTE:
			return false;
		case RTE_JOIN:
			if (attnum <= 0 || attnum > list_length(rte->joinaliasvars))
			{
				elog(ERROR, "invalid varattno %d", attnum);
				__builtin_unreachable();
			}
			return list_nth(rte->joinaliasvars, attnum - 1) == nullptr;
		case RTE_FUNCTION:
			{
				/* only a composite type with a relation of its own can have dropped columns */
				Oid			typrelid = get_typ_typrelid(exprType(rte->funcexpr));

				if (!OidIsValid(typrelid))
					return false;
				return relation_attribute_is_dropped(typrelid, attnum);
			}
	}
	elog(ERROR, "unrecognized RTE kind: %d", (int) rte->rtekind);
	__builtin_unreachable();
}

/* ---------------- column facts of an opened relation ---------------- */

int
systemColumnNumber(const char *attname)
{
	const AttributeRecord *sysatt = SystemAttributeByName(attname, true);

	return sysatt != nullptr ? sysatt->attnum : 0;
}

int
attnameAttNum(Relation rd, const char *attname, bool sysColOK)
{
	TupleDesc	desc = RelationGetDescr(rd);

	for (int i = 0; i < desc->natts; i++)
	{
		const AttributeRecord *att = desc->attrs[i];

		if (!att->attisdropped && strncmp(att->attname, attname, NAMEDATALEN) == 0)
			return i + 1;
	}
	if (sysColOK)
	{
		/* the OID column counts only where rows carry one */
		const AttributeRecord *sysatt = SystemAttributeByName(attname, RelationGetForm(rd)->relhasoids);

		if (sysatt != nullptr)
			return sysatt->attnum;
	}
	return 0;
}

static const AttributeRecord *
attribute_by_number(Relation rd, int attid)
{
	if (attid <= 0)
		return SystemAttributeDefinition(static_cast<int16>(attid), RelationGetForm(rd)->relhasoids);
	if (attid > RelationGetDescr(rd)->natts)
	{
		elog(ERROR, "invalid attribute number %d", attid);
		__builtin_unreachable();
	}
	return RelationGetDescr(rd)->attrs[attid - 1];
}

const char *
attnumAttName(Relation rd, int attid)
{
	return attribute_by_number(rd, attid)->attname;
}

Oid
attnumTypeId(Relation rd, int attid)
{
	return attribute_by_number(rd, attid)->atttypid;
}

Oid
attnumCollationId(Relation rd, int attid)
{
	/* system columns have no collation */
	if (attid <= 0)
		return InvalidOid;
	return attribute_by_number(rd, attid)->attcollation;
}

/* ---------------- searches over query trees ---------------- */

TargetEntry *
get_tle_by_resno(List *tlist, int16 resno)
{
	ListElement *l;

	foreach(l, tlist)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(l));

		if (tle->resno == resno)
			return tle;
	}
	return nullptr;
}

RowMarkClause *
get_parse_rowmark(Query *qry, uint32 rtindex)
{
	ListElement *l;

	foreach(l, qry->rowMarks)
	{
		RowMarkClause *rc = static_cast<RowMarkClause *>(lfirst(l));

		if (rc->rti == rtindex)
			return rc;
	}
	return nullptr;
}

static bool
query_uses_temp_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	if (IsA(node, Query))
	{
		Query	   *query = reinterpret_cast<Query *>(node);
		ListElement *rtable;

		foreach(rtable, query->rtable)
		{
			RangeTblEntry *rte = static_cast<RangeTblEntry *>(lfirst(rtable));

			if (rte->rtekind != RTE_RELATION)
				continue;

			Relation	rel = relation_open(rte->relid, AccessShareLock);
			char		relpersistence = RelationGetForm(rel)->relpersistence;

			relation_close(rel, AccessShareLock);
			if (relpersistence == 't')
				return true;
		}
		return query_tree_walker(query, query_uses_temp_walker, context, WALK_SKIP_JOIN_ALIASES);
	}
	return expression_tree_walker(node, query_uses_temp_walker, context);
}

bool
isQueryUsingTempRelation(Query *query)
{
	return query_uses_temp_walker(reinterpret_cast<Node *>(query), nullptr);
}

/* ---------------- the reports of unresolved names ---------------- */

/*
 * The entry of any level that a table name would match if visibility did
 * not matter: by OID for a qualified name; otherwise a reference to the
 * visible WITH item of that name or a relation entry of the OID the name
 * resolves to; at any entry, an eref name equal to the name.
 */
static RangeTblEntry *
findRelationAtAnyLevel(ParseState *pstate, RangeVar *relation)
{
	const char *refname = relation->relname;
	Oid			relId = InvalidOid;
	CommonTableExpr *cte = nullptr;
	uint32		ctelevelsup = 0;

	if (relation->schemaname == nullptr)
		cte = scanNameSpaceForCTE(pstate, refname, &ctelevelsup);
	if (cte == nullptr)
		relId = RangeVarGetRelidExtended(relation, NoLock, true, false, nullptr, nullptr);

	for (uint32 levelsup = 0; pstate != nullptr; pstate = pstate->parent, levelsup++)
	{
		ListElement *l;

		foreach(l, pstate->range_table)
		{
			RangeTblEntry *rte = static_cast<RangeTblEntry *>(lfirst(l));

			if (rte->rtekind == RTE_RELATION && OidIsValid(relId) && rte->relid == relId)
				return rte;
			if (rte->rtekind == RTE_CTE && cte != nullptr &&
				rte->ctelevelsup + levelsup == ctelevelsup && strcmp(rte->ctename, refname) == 0)
				return rte;
			if (strcmp(alias_name(rte), refname) == 0)
				return rte;
		}
	}
	return nullptr;
}

void
errorMissingRTE(ParseState *pstate, RangeVar *relation)
{
	RangeTblEntry *rte = findRelationAtAnyLevel(pstate, relation);

	if (rte != nullptr && rte->alias != nullptr && strcmp(rte->alias->aliasname, relation->relname) != 0)
	{
		int			sublevels_up;

		if (refnameRangeTblEntry(pstate, nullptr, rte->alias->aliasname, relation->location,
								 &sublevels_up) == rte)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
							errmsg("invalid reference to FROM-clause entry for table \"%s\"",
								   relation->relname),
							errhint("Perhaps you meant to reference the table alias \"%s\".",
									rte->alias->aliasname),
							parser_errposition(pstate, relation->location)));
	}
	if (rte != nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
						errmsg("invalid reference to FROM-clause entry for table \"%s\"", relation->relname),
						errhint("There is an entry for table \"%s\", but it cannot be referenced from this part of the query.",
								alias_name(rte)),
						parser_errposition(pstate, relation->location)));
	ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
					errmsg("missing FROM-clause entry for table \"%s\"", relation->relname),
					parser_errposition(pstate, relation->location)));
	__builtin_unreachable();
}

/* The first entry of any level with a column of that name (visible or not), or null. */
static RangeTblEntry *
findColumnAtAnyLevel(ParseState *pstate, const char *colname)
{
	for (; pstate != nullptr; pstate = pstate->parent)
	{
		ListElement *l;

		foreach(l, pstate->range_table)
		{
			RangeTblEntry *rte = static_cast<RangeTblEntry *>(lfirst(l));
			ListElement *c;

			foreach(c, rte->eref->colnames)
			{
				if (strcmp(strVal(lfirst(c)), colname) == 0)
					return rte;
			}
		}
	}
	return nullptr;
}

void
errorMissingColumn(ParseState *pstate, const char *relname, const char *colname, int location)
{
	if (relname != nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
						errmsg("column %s.%s does not exist", relname, colname),
						parser_errposition(pstate, location)));

	RangeTblEntry *rte = findColumnAtAnyLevel(pstate, colname);

	if (rte != nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
						errmsg("column \"%s\" does not exist", colname),
						errhint("There is a column named \"%s\" in table \"%s\", but it cannot be referenced from this part of the query.",
								colname, alias_name(rte)),
						parser_errposition(pstate, location)));
	ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
					errmsg("column \"%s\" does not exist", colname),
					parser_errposition(pstate, location)));
	__builtin_unreachable();
}
