/*
 * rewriteDefine.cpp
 *	  Rewrite rules: CREATE RULE, the checks every rule passes, the ON
 *	  SELECT rule that makes a view (turning an empty table into one), the
 *	  rule's catalog row and dependencies, its firing mode and name, the
 *	  relation's has-rules flag, and the checking user of a rule's trees.
 */
#include "vortaq.h"

#include "nodes/nodetags.h"
#include "rewrite/rewriteDefine.h"

#include <cstring>

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/storage.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_rewrite.h"
#include "catalog/vq_syscache_table.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/vq_list.h"
#include "parser/parse_utilcmd.h"
#include "rewrite/rewriteManip.h"
#include "storage/lock.h"
#include "access/transam.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/inval.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

// Stores rules in vq_rewrite and keeps the relation's vq_class row in step with them. DefineRule
// turns the parsed statement into actions and a qualification, and DefineQueryRewrite runs its
// checks before InsertRule writes anything, so a refused rule leaves no row. The has-rules flag is
// set next, and an ordinary table given an ON SELECT rule loses its storage last. Changes of
// firing mode or name edit a private copy of the rule's row, then invalidate the relation's cache
// entry so that its rules are read again. The check-as-user functions stand apart and change only
// query trees in memory.
static void set_query_check_as_user(Query *query, Oid userid);

/* Walks an expression for the queries of its sublinks. */
static bool
check_as_user_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	if (IsA(node, Query))
	{
		set_query_check_as_user(reinterpret_cast<Query *>(node), *static_cast<Oid *>(context));
		// The call above has dealt with the whole nested query, so the walker does not descend
		// into it again. False lets the walk go on to the siblings; true would end it at the first
		// sublink.
		return false;
	}
	return expression_tree_walker(node, check_as_user_walker, context);
}

// Works in three passes: range table, WITH queries, then sublinks in expressions. A subquery entry
// is not marked itself, but the entries inside it are: with "FROM t, (SELECT * FROM u) s", t and u
// get userid and s is only descended into.
static void
set_query_check_as_user(Query *query, Oid userid)
{
	ListElement *cell;

	foreach(cell, query->rtable)
	{
		auto	   *rte = static_cast<RangeTblEntry *>(lfirst(cell));

		if (rte->rtekind == RTE_SUBQUERY)
			set_query_check_as_user(rte->subquery, userid);
		else
			rte->checkAsUser = userid;
	}
	foreach(cell, query->cteList)
	{
		auto	   *cte = static_cast<CommonTableExpr *>(lfirst(cell));

		set_query_check_as_user(reinterpret_cast<Query *>(cte->ctequery), userid);
	}
	// The flag spares queries without sublinks a walk over their expressions.
	if (query->hasSubLinks)
		(void) query_tree_walker(query, check_as_user_walker, &userid,
								 WALK_SKIP_RANGE_TABLE | WALK_SKIP_CTE_SUBQUERIES);
}

// Accepts a single Query, a list of them or a bare expression, since the walker passes through
// whatever surrounds a Query. A null node is a no-op. The trees are modified in place, so the
// caller must own them.
void
setRuleCheckAsUser(Node *node, Oid userid)
{
	(void) check_as_user_walker(node, &userid);
}


namespace
{

// Overlays a catalog struct on the row data, which starts t_hoff bytes into the tuple, after the
// header and any null bitmap. Assignments through the result change the tuple itself, so callers
// that write pass a copy from SearchSysCacheCopy and not a shared cache entry. It suits only the
// leading fixed-width columns, whose offsets do not vary.
template <typename T>
T *
row_struct(HeapTuple tuple)
{
	return reinterpret_cast<T *>(reinterpret_cast<char *>(tuple->t_data) + tuple->t_data->t_hoff);
}

/* The ON SELECT target list or a RETURNING list against the relation's columns. */
void
checkRuleResultList(List *targetList, TupleDesc desc, bool isSelect, bool requireColumnNameMatch)
{
	// Counts the non-junk entries, which match columns by position. For a three-column relation
	// the list a, b, junk, c ends with i at 3 and passes; a fourth real entry fails inside the
	// loop, and a list of two fails after it.
	int			i = 0;
	ListElement *cell;

	foreach(cell, targetList)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(cell));

		if (tle->resjunk)
			continue;
		i++;
		if (i > desc->natts)
			ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
							isSelect ? errmsg("SELECT rule's target list has too many entries")
							: errmsg("RETURNING list has too many entries")));

		// The bound check above must come first, because i is 1-based and may have just passed the
		// end of attrs.
		const AttributeRecord *att = desc->attrs[i - 1];

		// Dropped columns still hold a place in natts and attrs, so a positional match would pair
		// an entry with a column that no longer exists.
		if (att->attisdropped)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							isSelect ? errmsg("cannot convert relation containing dropped columns to view")
							: errmsg("cannot create a RETURNING list for a relation containing dropped columns")));

		if (isSelect && requireColumnNameMatch && strcmp(tle->resname, att->attname) != 0)
			ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
							errmsg("SELECT rule's target entry %d has different column name from \"%s\"", i,
								   att->attname),
							errdetail("SELECT target entry is named \"%s\".", tle->resname)));

		// Type and typmod come from the expression itself, not from the entry's label, so they are
		// what the rule will really return.
		const Oid	type = exprType(reinterpret_cast<Node *>(tle->expr));
		const int32 typmod = exprTypmod(reinterpret_cast<Node *>(tle->expr));

		if (type != att->atttypid)
			ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
							isSelect ? errmsg("SELECT rule's target entry %d has different type from column \"%s\"", i,
											  att->attname)
							: errmsg("RETURNING list's entry %d has different type from column \"%s\"", i,
									 att->attname),
							isSelect ? errdetail("SELECT target entry has type %s, but column has type %s.",
												 format_type_be(type), format_type_be(att->atttypid))
							: errdetail("RETURNING list entry has type %s, but column has type %s.",
										format_type_be(type), format_type_be(att->atttypid))));

		// A typmod of -1 means that no size was given, so sizes conflict only when both sides
		// state one: 14 against 24 is refused, 14 against -1 is accepted.
		if (att->atttypmod != typmod && att->atttypmod != -1 && typmod != -1)
			ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
							isSelect ? errmsg("SELECT rule's target entry %d has different size from column \"%s\"", i,
											  att->attname)
							: errmsg("RETURNING list's entry %d has different size from column \"%s\"", i,
									 att->attname),
							isSelect ? errdetail("SELECT target entry has type %s, but column has type %s.",
												 format_type_with_typemod(type, typmod),
												 format_type_with_typemod(att->atttypid, att->atttypmod))
							: errdetail("RETURNING list entry has type %s, but column has type %s.",
										format_type_with_typemod(type, typmod),
										format_type_with_typemod(att->atttypid, att->atttypmod))));
	}
	if (i != desc->natts)
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						isSelect ? errmsg("SELECT rule's target list has too few entries")
						: errmsg("RETURNING list has too few entries")));
}

/* Writes the rule's row (a new one, or the replaced rule's) and its dependencies. */
Oid
InsertRule(const char *rulname, CmdType evtype, Oid eventrel_oid, bool evinstead, Node *event_qual,
		   List *action, bool replace)
{
	Relation	rewrite = heap_open(relation_oid::vq_rewrite, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(rewrite);
	char	   *qual_text = nodeToString(event_qual);
	char	   *action_text = nodeToString(action);
	NameData	name;

	namestrcpy(&name, rulname);

	Datum		values[8];
	bool		nulls[8] = {false, false, false, false, false, false, false, false};
	// Used only when replacing a rule. Name and relation are the lookup key and stay as they are,
	// and ev_enabled is kept too, so replacing a disabled rule does not switch it back on.
	bool		replaces[8] = {false, false, true, true, false, true, true, true};

	values[Anum_vq_rewrite_rulename - 1] = PointerGetDatum(&name);
	values[Anum_vq_rewrite_ev_class - 1] = ObjectIdGetDatum(eventrel_oid);
	values[Anum_vq_rewrite_ev_attr - 1] = Int16GetDatum(-1);
	// The command type is stored as one digit character. RenameRewriteRule builds the same
	// character to recognise an ON SELECT rule, so the two places must change together.
	values[Anum_vq_rewrite_ev_type - 1] = CharGetDatum(static_cast<char>('0' + static_cast<int>(evtype)));
	values[Anum_vq_rewrite_ev_enabled - 1] = CharGetDatum('O');
	values[Anum_vq_rewrite_is_instead - 1] = BoolGetDatum(evinstead);
	values[Anum_vq_rewrite_ev_qual - 1] = PointerGetDatum(cstring_to_text(qual_text));
	values[Anum_vq_rewrite_ev_action - 1] = PointerGetDatum(cstring_to_text(action_text));

	// Name and relation together identify a rule, so the same rule name may be used on different
	// relations. The tuple found is a shared cache entry and must be released once the modified
	// copy exists.
	HeapTuple	old = SearchSysCache(RuleByRelationName, ObjectIdGetDatum(eventrel_oid), CStringGetDatum(rulname));
	HeapTuple	tup;
	Oid			rewriteObjectId;
	const bool	is_update = old != nullptr;

	if (old != nullptr)
	{
		if (!replace)
			ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
							errmsg("rule \"%s\" for relation \"%s\" already exists", rulname,
								   get_rel_name(eventrel_oid))));
		// The modified copy carries over the old row's position and OID. The position tells the
		// update which row to replace, and the unchanged OID keeps references to the rule valid.
		tup = heap_modify_tuple(old, desc, values, nulls, replaces);
		ReleaseSysCache(old);
		simple_heap_update(rewrite, &tup->t_self, tup);
		rewriteObjectId = HeapTupleGetOid(tup);
	}
	else
	{
		tup = heap_form_tuple(desc, values, nulls);
		rewriteObjectId = simple_heap_insert(rewrite, tup);
	}
	// The simple_heap calls write only the heap row. Without this step the catalog's indexes, and
	// lookups through them, would miss the new version.
	CatalogUpdateIndexes(rewrite, tup);
	heap_freetuple(tup);

	// The old action and qualification may have used objects that the new ones do not. Records
	// left behind would keep blocking the drop of those objects.
	if (is_update)
		(void) deleteDependencyRecordsFor(relation_oid::vq_rewrite, rewriteObjectId, false);

	const ObjectAddress myself{relation_oid::vq_rewrite, rewriteObjectId, 0};
	const ObjectAddress referenced{relation_oid::vq_class, eventrel_oid, 0};

	// Either kind makes the rule go when its relation is dropped. The internal kind also ties an
	// ON SELECT rule to its view as part of it, so it cannot be dropped alone; other rules can.
	recordDependencyOn(&myself, &referenced, evtype == CMD_SELECT ? DEPENDENCY_INTERNAL : DEPENDENCY_AUTO);
	// No range table is passed because each action is a Query that brings its own.
	recordDependencyOnExpr(&myself, reinterpret_cast<Node *>(action), NIL, DEPENDENCY_NORMAL);
	if (event_qual != nullptr)
	{
		// The qualification is a bare expression, and its column references mean nothing without a
		// range table. It borrows that of the first action, or of the inner SELECT when the action
		// is an INSERT ... SELECT.
		Query	   *qry = getInsertSelectQuery(static_cast<Query *>(lfirst(list_head(action))), nullptr);

		recordDependencyOnExpr(&myself, event_qual, qry->rtable, DEPENDENCY_NORMAL);
	}

	InvokeObjectPostCreateHook(relation_oid::vq_rewrite, rewriteObjectId, 0);
	// Closing with NoLock keeps the row-exclusive lock until the transaction ends.
	relation_close(rewrite, NoLock);
	return rewriteObjectId;
}

/* Whether the relation has a row that a snapshot taken now sees. */
bool
has_visible_rows(Relation rel)
{
	/*
	 * A fresh snapshot, taken after the caller's access-exclusive lock: the
	 * transaction's own (under repeatable read, older than the lock) would
	 * miss rows that another transaction committed meanwhile, and they would
	 * be destroyed with the storage.
	 */
	Snapshot	snapshot = RegisterSnapshot(GetLatestSnapshot());
	HeapScanDescriptor scan = heap_beginscan(rel, snapshot, 0, nullptr);
	// One visible row settles the question, so the scan stops at the first.
	const bool	found = heap_getnext(scan, ForwardScanDirection) != nullptr;

	heap_endscan(scan);
	UnregisterSnapshot(snapshot);
	return found;
}

/* The empty table becomes a view: its storage, system columns and TOAST table go; its class row says view. */
void
convert_table_to_view(Relation rel)
{
	const Oid	relid = RelationGetRelid(rel);

	// The files are removed only at commit, so a rollback still leaves the table whole.
	RelationDropStorage(rel);
	DeleteSystemAttributeTuples(relid);

	// Read before the command counter moves on, since that can rebuild the cache entry behind rel.
	const Oid	toastrelid = rel->classRow->reltoastrelid;

	if (OidIsValid(toastrelid))
	{
		(void) deleteDependencyRecordsForClass(relation_oid::vq_class, toastrelid, relation_oid::vq_class,
											   DEPENDENCY_INTERNAL);
		// Makes the removal of the dependency record visible to performDeletion. While the record
		// is still seen, the TOAST table counts as an internal part of the relation and cannot be
		// dropped by itself.
		CommandCounterIncrement();

		const ObjectAddress toast{relation_oid::vq_class, toastrelid, 0};

		performDeletion(&toast, DROP_RESTRICT, DELETION_INTERNAL);
	}
	// SetRelationRuleStatus may have updated this same class row earlier in the command. The
	// increment makes that version visible, so the copy fetched below is the current one; updating
	// an outdated version would fail.
	CommandCounterIncrement();

	Relation	classes = heap_open(relation_oid::vq_class, RowExclusiveLock);
	HeapTuple	tup = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(relid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for relation %u", relid);
		__builtin_unreachable();
	}

	auto	   *form = row_struct<FormData_vq_class>(tup);

	// With storage and TOAST table gone, fields that describe them must not keep old values. The
	// transaction horizons are cleared because a view has no stored rows to freeze. Triggers and
	// child tables need no reset here, as DefineQueryRewrite has refused tables that have them.
	form->reltablespace = InvalidOid;
	form->relpages = 0;
	form->reltuples = 0;
	form->relallvisible = 0;
	form->reltoastrelid = InvalidOid;
	form->reltoastidxid = InvalidOid;
	form->relhasindex = false;
	form->relhasoids = false;
	form->relhaspkey = false;
	form->relkind = 'v';
	form->relfrozenxid = InvalidTransactionId;
	form->relminmxid = InvalidTransactionId;
	simple_heap_update(classes, &tup->t_self, tup);
	CatalogUpdateIndexes(classes, tup);
	heap_freetuple(tup);
	relation_close(classes, RowExclusiveLock);
}

bool
has_select_rule(Relation rel)
{
	// A relation without rules has no rules structure at all, so the null test must precede the
	// loop.
	if (rel->rules == nullptr)
		return false;
	for (int i = 0; i < rel->rules->numLocks; i++)
		if (rel->rules->rules[i]->event == CMD_SELECT)
			return true;
	return false;
}

// Raises an error or returns with nothing to report. The catalog test stands apart from ownership:
// even the owner of a system catalog is refused unless allowSystemTableMods is set.
void
refuse_not_owner_or_catalog(Relation rel, const char *relname)
{
	if (!allowSystemTableMods && IsSystemRelation(rel))
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("permission denied: \"%s\" is a system catalog", relname)));
	if (!vq_class_ownercheck(RelationGetRelid(rel), GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_RELATION, relname);
}

// Does not return, so callers use it as the end of a failed check. The reason is fitted after
// "because" and should read as a clause, such as "it has indexes".
void
conversion_refused(Relation rel, const char *why)
{
	ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
					errmsg("could not convert table \"%s\" to a view because %s", RelationGetRelationName(rel),
						   why)));
}

}							/* namespace */

Oid
DefineQueryRewrite(const char *rulename, Oid event_relid, Node *event_qual, CmdType event_type, bool is_instead,
				   bool replace, List *action)
{
	// The strongest lock is taken before any check, so what the checks find, such as an empty
	// table, still holds when the rule is written.
	Relation	rel = heap_open(event_relid, AccessExclusiveLock);
	const char	kind = rel->classRow->relkind;
	const char *relname = RelationGetRelationName(rel);

	if (kind != 'r' && kind != 'm' && kind != 'v')
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a table or view", relname)));
	refuse_not_owner_or_catalog(rel, relname);

	ListElement *cell;

	foreach(cell, action)
	{
		auto	   *query = static_cast<Query *>(lfirst(cell));

		// Actions without a target relation, such as a plain SELECT, cannot write to OLD or NEW.
		// An INSERT ... SELECT is skipped as well: there OLD and NEW sit in the inner query's
		// range table, so index 1 or 2 of the outer one has another meaning.
		if (query->resultRelation == 0 || getInsertSelectQuery(query, nullptr) != query)
			continue;
		if (query->resultRelation == 1)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("rule actions on OLD are not implemented"),
							errhint("Use views or triggers instead.")));
		if (query->resultRelation == 2)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("rule actions on NEW are not implemented"), errhint("Use triggers instead.")));
	}

	bool		to_view = false;

	if (event_type == CMD_SELECT)
	{
		if (action == NIL)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("INSTEAD NOTHING rules on SELECT are not implemented"),
							errhint("Use views instead.")));
		if (list_length(action) > 1)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("multiple actions for rules on SELECT are not implemented")));

		auto	   *query = static_cast<Query *>(lfirst(list_head(action)));

		if (!is_instead || query->commandType != CMD_SELECT || query->utilityStmt != nullptr)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("rules on SELECT must have action INSTEAD SELECT")));
		if (query->hasModifyingCTE)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("rules on SELECT must not contain data-modifying statements in WITH")));
		if (event_qual != nullptr)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("event qualifications are not implemented for rules on SELECT")));

		// Column names must match for tables and views, but not for a materialized view.
		checkRuleResultList(query->targetList, RelationGetDescr(rel), true, kind != 'm');

		if (!replace && has_select_rule(rel))
			ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
							errmsg("\"%s\" is already a view", relname)));

		if (strcmp(rulename, "_RETURN") != 0)
		{
			// Also accepts the form "_RET" plus the relation name, comparing up to NAMEDATALEN - 8
			// characters of it. For a view orders, "_RETorders" passes and is stored as "_RETURN",
			// while "_RETitems" is refused.
			if (strncmp(rulename, "_RET", 4) != 0 || strncmp(rulename + 4, relname, NAMEDATALEN - 4 - 4) != 0)
				ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
								errmsg("view rule for \"%s\" must be named \"%s\"", relname, "_RETURN")));
			rulename = "_RETURN";
		}

		// Only an ordinary table is converted. A view or materialized view has the right kind
		// already and just gets its rule.
		if (kind == 'r')
		{
			if (has_visible_rows(rel))
				conversion_refused(rel, "it is not empty");
			if (rel->classRow->relhastriggers)
				ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
								errmsg("could not convert table \"%s\" to a view because it has triggers", relname),
								errhint("In particular, the table cannot be involved in any foreign key "
										"relationships.")));
			if (rel->classRow->relhasindex)
				conversion_refused(rel, "it has indexes");
			if (rel->classRow->relhassubclass)
				conversion_refused(rel, "it has child tables");
			to_view = true;
		}
	}
	else
	{
		// A rule may supply at most one RETURNING list, as the query that fired it can return only
		// one result set. The list must also belong to an unconditional INSTEAD rule, because
		// otherwise the original query may still run and return rows of its own.
		bool		have_returning = false;

		foreach(cell, action)
		{
			auto	   *query = static_cast<Query *>(lfirst(cell));

			if (query->returningList == NIL)
				continue;
			if (have_returning)
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("cannot have multiple RETURNING lists in a rule")));
			have_returning = true;
			if (event_qual != nullptr)
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("RETURNING lists are not supported in conditional rules")));
			if (!is_instead)
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("RETURNING lists are not supported in non-INSTEAD rules")));
			checkRuleResultList(query->returningList, RelationGetDescr(rel), false, false);
		}
	}

	Oid			ruleId = InvalidOid;

	// A rule that has no action and does not replace the query would change nothing, so no row is
	// written and the caller gets InvalidOid.
	if (action != NIL || is_instead)
	{
		ruleId = InsertRule(rulename, event_type, event_relid, is_instead, event_qual, action, replace);
		SetRelationRuleStatus(event_relid, true);
	}

	// Runs after the flag update and writes the same class row again, relying on the command
	// counter increments inside the conversion.
	if (to_view)
		convert_table_to_view(rel);

	// The access-exclusive lock stays until the transaction ends, so other sessions do not meet a
	// half-defined rule.
	relation_close(rel, NoLock);
	return ruleId;
}

Oid
DefineRule(RuleStmt *stmt, const char *queryString)
{
	List	   *actions = NIL;
	Node	   *whereClause = nullptr;

	transformRuleStmt(stmt, queryString, &actions, &whereClause);

	// No callback is passed here; relation kind and ownership are checked by DefineQueryRewrite
	// once the relation is open.
	const Oid	relid = RangeVarGetRelidExtended(stmt->relation, AccessExclusiveLock, false, false, nullptr,
												 nullptr);

	return DefineQueryRewrite(stmt->rule_name, relid, whereClause, stmt->event, stmt->instead, stmt->replace,
							  actions);
}

void
SetRelationRuleStatus(Oid relationId, bool relHasRules)
{
	Relation	classes = heap_open(relation_oid::vq_class, RowExclusiveLock);
	HeapTuple	tup = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(relationId));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for relation %u", relationId);
		__builtin_unreachable();
	}

	auto	   *form = row_struct<FormData_vq_class>(tup);

	// Updating the class row also invalidates the relation's cache entry, so only the unchanged
	// case below has to ask for that itself.
	if (form->relhasrules != relHasRules)
	{
		form->relhasrules = relHasRules;
		simple_heap_update(classes, &tup->t_self, tup);
		CatalogUpdateIndexes(classes, tup);
	}
	else
	{
		/* The flag is right already: the relation's rules are reloaded all the same. */
		Relation	rel = relation_open(relationId, NoLock);

		CacheInvalidateRelcache(rel);
		relation_close(rel, NoLock);
	}
	heap_freetuple(tup);
	relation_close(classes, RowExclusiveLock);
}

void
EnableDisableRule(Relation rel, const char *rulename, char fires_when)
{
	Relation	rewrite = heap_open(relation_oid::vq_rewrite, RowExclusiveLock);
	const Oid	owningRel = RelationGetRelid(rel);
	HeapTuple	tup = SearchSysCacheCopy(RuleByRelationName, ObjectIdGetDatum(owningRel), CStringGetDatum(rulename));

	if (tup == nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("rule \"%s\" for relation \"%s\" does not exist", rulename, get_rel_name(owningRel))));

	auto	   *form = row_struct<FormData_vq_rewrite>(tup);

	if (!vq_class_ownercheck(form->ev_class, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_RELATION, get_rel_name(form->ev_class));

	// Kept in a variable because form is about to be overwritten and its tuple freed, while the
	// answer is needed once more at the end.
	const bool	changed = form->ev_enabled != fires_when;

	if (changed)
	{
		form->ev_enabled = fires_when;
		simple_heap_update(rewrite, &tup->t_self, tup);
		CatalogUpdateIndexes(rewrite, tup);
	}
	// The hook runs even when the firing mode was already the requested one.
	InvokeObjectPostAlterHook(relation_oid::vq_rewrite, HeapTupleGetOid(tup), 0);
	heap_freetuple(tup);
	relation_close(rewrite, RowExclusiveLock);
	// The mode lives in vq_rewrite, so its update does not touch the relation's own class row.
	// Without this call, sessions would go on using the rules they have cached.
	if (changed)
		CacheInvalidateRelcache(rel);
}

namespace
{

// Called during the name lookup, before the lock is requested, so a user without rights is turned
// away without waiting for it. It may run again if the name comes to mean another relation.
void
rename_rule_check(const RangeVar *rv, Oid relid, Oid, void *)
{
	// The name matched nothing; the lookup itself reports that.
	if (!OidIsValid(relid))
		return;

	const char	kind = get_rel_relkind(relid);

	if (kind != 'r' && kind != 'v')
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a table or view", rv->relname)));

	Relation	rel = relation_open(relid, NoLock);

	refuse_not_owner_or_catalog(rel, rv->relname);
	relation_close(rel, NoLock);
}

}							/* namespace */

Oid
RenameRewriteRule(RangeVar *relation, const char *oldName, const char *newName)
{
	const Oid	relid = RangeVarGetRelidExtended(relation, AccessExclusiveLock, false, false, rename_rule_check,
												 nullptr);
	Relation	rewrite = heap_open(relation_oid::vq_rewrite, RowExclusiveLock);
	HeapTuple	tup = SearchSysCacheCopy(RuleByRelationName, ObjectIdGetDatum(relid), CStringGetDatum(oldName));

	if (tup == nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("rule \"%s\" for relation \"%s\" does not exist", oldName, relation->relname)));
	// Renaming a rule to its present name also ends here, since the lookup finds the rule itself.
	if (IsDefinedRewriteRule(relid, newName))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("rule \"%s\" for relation \"%s\" already exists", newName, relation->relname)));

	auto	   *form = row_struct<FormData_vq_rewrite>(tup);

	// An ON SELECT rule has the fixed name "_RETURN", which DefineQueryRewrite counts on to find
	// and replace it.
	if (form->ev_type == '0' + static_cast<int>(CMD_SELECT))
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("renaming an ON SELECT rule is not allowed")));

	// The OID must be read now, because the tuple is freed before the return.
	const Oid	ruleOid = HeapTupleGetOid(tup);

	namestrcpy(&form->rulename, newName);
	simple_heap_update(rewrite, &tup->t_self, tup);
	CatalogUpdateIndexes(rewrite, tup);
	heap_freetuple(tup);
	relation_close(rewrite, RowExclusiveLock);

	// NoLock is enough, as the lock from the name lookup is still held. The invalidation is needed
	// because the rename changed only vq_rewrite.
	Relation	rel = relation_open(relid, NoLock);

	CacheInvalidateRelcache(rel);
	relation_close(rel, NoLock);
	return ruleOid;
}

// The lookup yields InvalidOid when there is no such rule, so a missing rule gives false and not
// an error.
bool
IsDefinedRewriteRule(Oid owningRel, const char *ruleName)
{
	return OidIsValid(GetSysCacheOid(RuleByRelationName, ObjectIdGetDatum(owningRel), CStringGetDatum(ruleName)));
}
