/*
 * view.cpp
 *	  CREATE VIEW: the view's relation with one column per result column of
 *	  its query, and the query stored as the view's "_RETURN" rule.
 */
#include "vortaq.h"

#include "commands/view.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_class.h"
#include "commands/tablecmds.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/vq_list.h"
#include "parser/analyze.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "rewrite/rewriteDefine.h"
#include "rewrite/rewriteManip.h"
#include "tcop/utility.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_types.h"
#include "utils/palloc.h"
#include "utils/rel.h"

#include <cstring>

namespace
{

/*
 * A replacing view may only add columns at the end: every old column keeps
 * its name, type and type modifier.
 */
void
checkViewTupleDesc(TupleDesc newdesc, TupleDesc olddesc)
{
	if (newdesc->natts < olddesc->natts)
		ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION), errmsg("cannot drop columns from view")));

	for (int i = 0; i < olddesc->natts; i++)
	{
		const AttributeRecord *newattr = newdesc->attrs[i];
		const AttributeRecord *oldattr = olddesc->attrs[i];

		if (newattr->attisdropped != oldattr->attisdropped)
			ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION), errmsg("cannot drop columns from view")));
		if (strcmp(newattr->attname, oldattr->attname) != 0)
			ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
							errmsg("cannot change name of view column \"%s\" to \"%s\"", oldattr->attname,
								   newattr->attname)));
		if (newattr->atttypid != oldattr->atttypid || newattr->atttypmod != oldattr->atttypmod)
			ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
							errmsg("cannot change data type of view column \"%s\" from %s to %s", oldattr->attname,
								   format_type_with_typemod(oldattr->atttypid, oldattr->atttypmod),
								   format_type_with_typemod(newattr->atttypid, newattr->atttypmod))));
	}
}

/* The view's relation, with a column per result column of the query; its OID. */
Oid
DefineVirtualRelation(RangeVar *relation, List *tlist, bool replace, List *options)
{
	List	   *attrList = NIL;
	ListElement *cell;

	foreach(cell, tlist)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(cell));

		if (tle->resjunk)
			continue;

		ColumnDef  *def = makeNode(ColumnDef);
		const Node *expr = reinterpret_cast<const Node *>(tle->expr);

		def->colname = pstrdup(tle->resname);
		def->typeName = makeTypeNameFromOid(exprType(expr), exprTypmod(expr));
		def->inhcount = 0;
		def->is_local = true;
		def->is_not_null = false;
		def->collOid = exprCollation(expr);
		if (type_is_collatable(exprType(expr)) && !OidIsValid(def->collOid))
			ereport(ERROR, (errcode(ERRCODE_INDETERMINATE_COLLATION),
							errmsg("could not determine which collation to use for view column \"%s\"", def->colname),
							errhint("Use the COLLATE clause to set the collation explicitly.")));
		attrList = lappend(attrList, def);
	}
	if (attrList == NIL)
		ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION), errmsg("view must have at least one column")));

	Oid			viewOid = InvalidOid;
	const Oid	namespaceId =
		RangeVarGetAndCheckCreationNamespace(relation, replace ? AccessExclusiveLock : NoLock, &viewOid);

	(void) namespaceId;
	if (OidIsValid(viewOid) && replace)
	{
		// Locked by the lookup above.
		Relation	rel = relation_open(viewOid, NoLock);

		if (rel->classRow->relkind != RELKIND_VIEW)
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("\"%s\" is not a view", RelationGetRelationName(rel))));
		CheckTableNotInUse(rel, "CREATE OR REPLACE VIEW");

		TupleDesc	descriptor = BuildDescForRelation(attrList);

		checkViewTupleDesc(descriptor, RelationGetDescr(rel));

		// The new options replace the old ones; columns past the old ones are appended.
		AlterTableSubcommand *atcmd = makeNode(AlterTableSubcommand);

		atcmd->kind = AT_ReplaceRelOptions;
		atcmd->definition = reinterpret_cast<Node *>(options);

		List	   *atcmds = lappend(NIL, atcmd);
		const int	oldnatts = RelationGetDescr(rel)->natts;
		int			position = 0;

		foreach(cell, attrList)
		{
			if (position++ < oldnatts)
				continue;
			atcmd = makeNode(AlterTableSubcommand);
			atcmd->kind = AT_AddColumnToView;
			atcmd->definition = static_cast<Node *>(lfirst(cell));
			atcmds = lappend(atcmds, atcmd);
		}
		AlterTableInternal(viewOid, atcmds, true);
		relation_close(rel, NoLock);
		return viewOid;
	}

	CreateStmt *createStmt = makeNode(CreateStmt);

	createStmt->relation = relation;
	createStmt->tableElts = attrList;
	createStmt->options = options;
	createStmt->oncommit = ONCOMMIT_NOOP;
	return DefineRelation(createStmt, RELKIND_VIEW, InvalidOid);
}

}	// namespace

void
StoreViewQuery(Oid viewOid, Query *viewParse, bool replace)
{
	Query	   *action = static_cast<Query *>(copyObject(viewParse));
	Relation	viewRel = relation_open(viewOid, AccessShareLock);
	ParseState *pstate = make_parsestate(nullptr);
	RangeTblEntry *rtOld = addRangeTableEntryForRelation(pstate, viewRel, makeAlias("old", NIL), false, false);
	RangeTblEntry *rtNew = addRangeTableEntryForRelation(pstate, viewRel, makeAlias("new", NIL), false, false);

	// The view's own entries only name it for the rewriter: they need no privileges.
	rtOld->requiredPerms = 0;
	rtNew->requiredPerms = 0;
	OffsetVarNodes(reinterpret_cast<Node *>(action), 2, 0);
	action->rtable = lcons(rtOld, lcons(rtNew, action->rtable));
	free_parsestate(pstate);
	relation_close(viewRel, AccessShareLock);

	(void) DefineQueryRewrite("_RETURN", viewOid, nullptr, CMD_SELECT, true, replace, lappend(NIL, action));
}

void
DefineView(CreateViewDefStmt *stmt, const char *queryString)
{
	if (IsA(stmt->query, SelectStmt) && reinterpret_cast<SelectStmt *>(stmt->query)->intoClause != nullptr)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("views must not contain SELECT INTO")));

	Query	   *viewParse = parse_analyze(static_cast<Node *>(copyObject(stmt->query)), queryString, nullptr, 0);

	if (viewParse == nullptr || !IsA(viewParse, Query) || viewParse->commandType != CMD_SELECT ||
		viewParse->utilityStmt != nullptr)
	{
		elog(ERROR, "unexpected parse analysis result");
		__builtin_unreachable();
	}
	if (viewParse->hasModifyingCTE)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("views must not contain data-modifying statements in WITH")));

	if (stmt->column_aliases != NIL)
	{
		ListElement *alias = stmt->column_aliases->head;
		ListElement *cell;

		foreach(cell, viewParse->targetList)
		{
			auto	   *tle = static_cast<TargetEntry *>(lfirst(cell));

			if (tle->resjunk)
				continue;
			if (alias == nullptr)
				break;
			tle->resname = pstrdup(strVal(static_cast<Node *>(lfirst(alias))));
			alias = lnext(alias);
		}
		if (alias != nullptr)
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
							errmsg("CREATE VIEW specifies more column names than columns")));
	}

	if (stmt->view->relpersistence == RELPERSISTENCE_UNLOGGED)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("views cannot be unlogged because they do not have storage")));

	RangeVar   *view = static_cast<RangeVar *>(copyObject(stmt->view));

	if (view->relpersistence == RELPERSISTENCE_PERMANENT && isQueryUsingTempRelation(viewParse))
	{
		view->relpersistence = RELPERSISTENCE_TEMP;
		ereport(NOTICE, (errmsg("view \"%s\" will be a temporary view", view->relname)));
	}

	const Oid	viewOid = DefineVirtualRelation(view, viewParse->targetList, stmt->replace, stmt->options);

	CommandCounterIncrement();
	StoreViewQuery(viewOid, viewParse, stmt->replace);
}
