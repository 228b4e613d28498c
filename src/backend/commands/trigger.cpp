/*
 * trigger.cpp
 *	  Trigger definitions: CREATE TRIGGER, ALTER TRIGGER ... RENAME,
 *	  ENABLE/DISABLE TRIGGER and the removal the dependency walk calls; the
 *	  per-table trigger descriptor the relation cache builds from
 *	  vq_trigger; and the conversion of legacy groups of three foreign-key
 *	  constraint triggers into one foreign-key constraint.
 */
#include "vortaq.h"

#include "commands/trigger.h"
#include "tcop/utility.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_class.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_trigger.h"
#include "catalog/vq_type_oids.h"
#include "commands/defrem.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/var.h"
#include "parser/parse_clause.h"
#include "parser/parse_collate.h"
#include "parser/parse_func.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "port/vq_strings.h"
#include "lib/stringinfo.h"
#include "storage/ipc.h"
#include "storage/lmgr.h"
#include "tcop/dest.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"
#include "utils/inval.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_rels.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/superuser.h"
#include "utils/syscache.h"

#include <cstring>

namespace
{

/* Range-table indexes of the two rows a WHEN condition reads. */
constexpr int kOldVarno = 1;
constexpr int kNewVarno = 2;

/*
 * One legacy foreign-key group waiting for its other triggers: the first
 * trigger's argument list and the function of each of the three places.
 */
struct LegacyTriggerGroup
{
	// A deep copy in TopMemoryContext, not the statement's own list. It serves as the key: a later
	// trigger joins the group if its whole argument list is equal to this one.
	List	   *args;
	// InvalidOid marks a place whose trigger has not been seen yet, so a group is complete once
	// none of the three is InvalidOid. The indexes are the results of legacy_slot.
	Oid			funcoids[3];	/* referenced UPDATE, referenced DELETE, referencing */
};

/* The groups seen so far, in process-lifetime memory. */
List	   *legacy_groups = NIL;
// Keeps the exit callback from being registered again for later groups. ResetLegacyTriggerGroups
// leaves it set, because the registration outlasts the list.
bool		legacy_groups_exit_registered = false;

/* The session ends: the groups that never completed go. */
void
legacy_groups_at_exit(int code, Datum arg)
{
	(void) code;
	(void) arg;
	ResetLegacyTriggerGroups();
}

// Refuses to change the triggers of a system catalog unless allowSystemTableMods is on.
// CreateTrigger and RemoveTriggerById share it and call it with the relation already open and
// locked; renaming makes the same test in its lookup callback, before the relation is opened.
void
check_system_relation(Relation rel)
{
	if (!allowSystemTableMods && IsSystemRelation(rel))
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("permission denied: \"%s\" is a system catalog", RelationGetRelationName(rel))));
}

/* The relation-kind checks of CREATE TRIGGER. */
void
check_trigger_target(Relation rel, const CreateTriggerDefStmt *stmt)
{
	const char *name = RelationGetRelationName(rel);

	switch (rel->classRow->relkind)
	{
		case RELKIND_RELATION:
			// A timing of 0 means AFTER, which has no bit of its own. With BEFORE and 0 both
			// accepted, what is refused here is INSTEAD OF.
			if (stmt->timing != TRIGGER_TYPE_BEFORE && stmt->timing != 0)
				ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is a table", name),
								errdetail("Tables cannot have INSTEAD OF triggers.")));
			break;
		case RELKIND_VIEW:
			// On a view, BEFORE and AFTER are accepted at statement level. INSTEAD OF passes here
			// at either level; CreateTrigger refuses its statement-level form later, once the type
			// bits are put together.
			if (stmt->timing != TRIGGER_TYPE_INSTEAD && stmt->for_each_row)
				ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is a view", name),
								errdetail("Views cannot have row-level BEFORE or AFTER triggers.")));
			if ((stmt->events & TRIGGER_TYPE_TRUNCATE) != 0)
				ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is a view", name),
								errdetail("Views cannot have TRUNCATE triggers.")));
			break;
		default:
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a table or view", name)));
	}
}

/*
 * Analyses the WHEN clause against the two rows "old" and "new" of the
 * target and refuses the references the trigger cannot read.  Returns the
 * analysed tree; *rtable receives its range table.
 */
Node *
transform_when_clause(Relation rel, const CreateTriggerDefStmt *stmt, const char *queryString, int16 tgtype,
					  List **rtable)
{
	ParseState *pstate = make_parsestate(nullptr);

	pstate->source_text = queryString;

	// The order of these two calls fixes the range-table indexes: "old" becomes 1 and "new"
	// becomes 2, as kOldVarno and kNewVarno expect. Swapped, the checks below would apply the OLD
	// rules to NEW columns and the other way round.
	RangeTblEntry *oldrte = addRangeTableEntryForRelation(pstate, rel, makeAlias("old", NIL), false, false);
	RangeTblEntry *newrte = addRangeTableEntryForRelation(pstate, rel, makeAlias("new", NIL), false, false);

	addRTEtoQuery(pstate, oldrte, false, true, true);
	addRTEtoQuery(pstate, newrte, false, true, true);

	// Analysis works on a copy, so the raw clause in the statement stays as the parser left it.
	Node	   *when = transformWhereClause(pstate, static_cast<Node *>(copyObject(stmt->when_clause)),
											PARSE_EXPR_TRIGGER_WHEN, "WHEN");

	// Collations are settled before the tree is returned, since the caller turns it into text for
	// tgwhen and that text has to be complete.
	assign_expr_collations(pstate, when);

	const bool	row = (tgtype & TRIGGER_TYPE_ROW) != 0;
	List	   *vars = pull_var_clause(when, VAR_CLAUSE_AGGREGATES_REFUSE, VAR_CLAUSE_PLACEHOLDERS_REFUSE);
	ListElement *cell;

	foreach(cell, vars)
	{
		const Var  *var = static_cast<const Var *>(lfirst(cell));

		// A statement-level trigger has no row to read, so either row is refused whatever the
		// event. A reference with some other range-table index is not caught here and falls
		// through to the default case below.
		if (!row && (var->varno == kOldVarno || var->varno == kNewVarno))
			ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
							errmsg("statement trigger's WHEN condition cannot reference column values"),
							parser_errposition(pstate, var->location)));
		switch (var->varno)
		{
			case kOldVarno:
				// The test looks at one event bit, so a trigger for several events is held to the
				// strictest of them: INSERT OR UPDATE may not read OLD, because there is no old
				// row when it fires for the INSERT.
				if ((tgtype & TRIGGER_TYPE_INSERT) != 0)
					ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
									errmsg("INSERT trigger's WHEN condition cannot reference OLD values"),
									parser_errposition(pstate, var->location)));
				break;
			case kNewVarno:
				if ((tgtype & TRIGGER_TYPE_DELETE) != 0)
					ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
									errmsg("DELETE trigger's WHEN condition cannot reference NEW values"),
									parser_errposition(pstate, var->location)));
				// System columns have negative numbers. They are refused for NEW before the
				// operation, when the new row has not been stored yet; ordinary columns, numbered
				// from 1, and a whole-row reference, numbered 0, pass.
				if (var->varattno < 0 && (tgtype & TRIGGER_TYPE_BEFORE) != 0)
					ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
									errmsg("BEFORE trigger's WHEN condition cannot reference NEW system columns"),
									parser_errposition(pstate, var->location)));
				break;
			default:
				elog(ERROR, "trigger WHEN condition cannot contain references to other relations");
		}
	}
	*rtable = pstate->range_table;
	// The caller needs the range table along with the tree: the Vars in it are mere indexes into
	// that table, and recordDependencyOnExpr has to resolve them.
	return when;
}

/*
 * The stored argument bytes: each argument followed by one zero byte.  The
 * text goes through the escape-format byte-string input, so every
 * backslash of an argument is doubled and "\000" ends each one.
 */
Datum
trigger_argument_bytes(List *args)
{
	StringInfoData buf;

	initStringInfo(&buf);

	ListElement *cell;

	foreach(cell, args)
	{
		for (const char *p = strVal(lfirst(cell)); *p != '\0'; p++)
		{
			// Without the doubling, byteain would read a backslash in the argument as the start of
			// an escape. For the arguments a\b and c the buffer ends up as a\\b\000c\000, which
			// byteain turns into six bytes: a, backslash, b, zero, c, zero.
			if (*p == '\\')
				appendStringInfoChar(&buf, '\\');
			appendStringInfoChar(&buf, *p);
		}
		// In the buffer this is four characters, a backslash and three digits, not a zero byte: a
		// real one would end the C string handed to byteain and lose the arguments after it.
		appendStringInfoString(&buf, "\\000");
	}
	// With no arguments the buffer is an empty string and the result is a byte string of length
	// zero, not a null. RelationBuildTriggers counts on a non-null value whenever tgnargs is above
	// 0.
	Datum		result = DirectFunctionCall1(byteain, CStringGetDatum(buf.data));

	pfree(buf.data);
	return result;
}

/* The column numbers of UPDATE OF, in list order. */
int2vector *
trigger_column_numbers(Relation rel, List *columns)
{
	const int	n = list_length(columns);
	// At least one element is allocated, so a trigger without a column list also has a valid
	// buffer. It then gets a vector of length zero, which is stored in tgcolumns instead of a
	// null.
	int16	   *numbers = palloc_array<int16>(n > 0 ? n : 1);
	int			count = 0;
	ListElement *cell;

	foreach(cell, columns)
	{
		const char *name = strVal(lfirst(cell));
		const int16 attnum = static_cast<int16>(attnameAttNum(rel, name, false));

		if (attnum == 0)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
							errmsg("column \"%s\" of relation \"%s\" does not exist", name,
								   RelationGetRelationName(rel))));
		// Duplicates are found by comparing column numbers with those gathered so far. The cost
		// grows with the square of the list's length, which is bounded by the number of columns
		// because a repeat is an error.
		for (int j = 0; j < count; j++)
		{
			if (numbers[j] == attnum)
				ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
								errmsg("column \"%s\" specified more than once", name)));
		}
		numbers[count++] = attnum;
	}
	return buildint2vector(numbers, count);
}

/* Fails when the table already has a trigger of that name. */
void
check_trigger_name_free(Relation tgrel, Relation rel, const char *name)
{
	// The key covers just the table, the first column of the index, and the names are compared in
	// the loop. CreateTrigger holds AccessExclusiveLock on the table by now, so no other session
	// can add the same name between this check and the insert.
	ScanKeyData key;

	ScanKeyInit(&key, Anum_vq_trigger_tgrelid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(RelationGetRelid(rel)));

	SysScanDescriptor scan = systable_beginscan(tgrel, index_oid::vq_trigger_tgrelid_tgname_index, true,
												SnapshotNow, 1, &key);
	HeapTuple	tuple;

	while ((tuple = systable_getnext(scan)) != nullptr)
	{
		if (strcmp(NameStr(vq_row_fixed_part<FormData_vq_trigger>(tuple)->tgname), name) == 0)
			ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
							errmsg("trigger \"%s\" for relation \"%s\" already exists", name,
								   RelationGetRelationName(rel))));
	}
	systable_endscan(scan);
}

/* Sets relhastriggers (also when already set): the row update makes every backend rebuild the descriptor. */
void
mark_relation_has_triggers(Relation rel)
{
	Relation	classrel = heap_open(relation_oid::vq_class, RowExclusiveLock);
	HeapTuple	tuple = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(RelationGetRelid(rel)));

	if (tuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for relation %u", RelationGetRelid(rel));
		// elog(ERROR) does not return; this tells the compiler so, and it can take tuple as
		// non-null below.
		__builtin_unreachable();
	}
	// The tuple is a private copy from the cache, so it can be changed in place. The flag lies in
	// the fixed part of the row, so its size and layout stay the same and no new tuple has to be
	// formed.
	const_cast<FormData_vq_class *>(vq_row_fixed_part<FormData_vq_class>(tuple))->relhastriggers = true;
	simple_heap_update(classrel, &tuple->t_self, tuple);
	CatalogUpdateIndexes(classrel, tuple);
	heap_freetuple(tuple);
	relation_close(classrel, RowExclusiveLock);
}

// Records what the trigger hangs on, in one of two shapes. An internal trigger of a constraint
// belongs to that constraint and reaches its table through it. Any other trigger depends on its
// table directly, and a constraint made for it belongs to the trigger.
void
record_trigger_dependencies(Oid trigoid, Oid funcoid, Relation rel, Oid constrrelid, Oid constraintOid,
							bool isInternal, const int16 *columns, int ncolumns, Node *when, List *when_rtable)
{
	const ObjectAddress myself = {relation_oid::vq_trigger, trigoid, 0};
	const ObjectAddress function = {relation_oid::vq_proc, funcoid, 0};

	// A normal dependency: dropping the function is refused while the trigger exists, unless
	// CASCADE is given.
	recordDependencyOn(&myself, &function, DEPENDENCY_NORMAL);
	if (isInternal && OidIsValid(constraintOid))
	{
		const ObjectAddress constraint = {relation_oid::vq_constraint, constraintOid, 0};

		// The trigger is part of the constraint's implementation: it goes when the constraint is
		// dropped and cannot be dropped by itself.
		recordDependencyOn(&myself, &constraint, DEPENDENCY_INTERNAL);
	}
	else
	{
		const ObjectAddress target = {relation_oid::vq_class, RelationGetRelid(rel), 0};

		// An automatic dependency lets DROP TABLE take the trigger along without CASCADE. The same
		// holds below for the other table of a constraint trigger.
		recordDependencyOn(&myself, &target, DEPENDENCY_AUTO);
		if (OidIsValid(constrrelid))
		{
			const ObjectAddress other = {relation_oid::vq_class, constrrelid, 0};

			recordDependencyOn(&myself, &other, DEPENDENCY_AUTO);
		}
		if (OidIsValid(constraintOid))
		{
			const ObjectAddress constraint = {relation_oid::vq_constraint, constraintOid, 0};

			// The direction is reversed here compared with the internal case: the constraint is
			// the dependent object, so dropping the trigger removes its vq_constraint row too.
			recordDependencyOn(&constraint, &myself, DEPENDENCY_INTERNAL);
		}
	}
	// One normal dependency per column of UPDATE OF, so dropping such a column is refused without
	// CASCADE rather than leaving a stale number in tgcolumns.
	for (int i = 0; i < ncolumns; i++)
	{
		const ObjectAddress column = {relation_oid::vq_class, RelationGetRelid(rel), columns[i]};

		recordDependencyOn(&myself, &column, DEPENDENCY_NORMAL);
	}
	if (when != nullptr)
		recordDependencyOnExpr(&myself, when, when_rtable, DEPENDENCY_NORMAL);
}

/* ---------------- legacy foreign-key trigger groups ---------------- */

/* The place of a foreign-key trigger function in its group: 0 referenced UPDATE, 1 referenced DELETE, 2 referencing. */
int
legacy_slot(Oid funcoid, const char **detail)
{
	// Anything that is not an UPDATE or DELETE action falls to place 2. That is sound because
	// CreateTrigger has already ruled out functions for which RI_FKey_trigger_type gives
	// RI_TRIGGER_NONE. *detail is set on each path, ready for the notices.
	switch (funcoid)
	{
		case fn_oid::RI_FKey_cascade_upd:
		case fn_oid::RI_FKey_restrict_upd:
		case fn_oid::RI_FKey_setnull_upd:
		case fn_oid::RI_FKey_setdefault_upd:
		case fn_oid::RI_FKey_noaction_upd:
			*detail = "Found referenced table's UPDATE trigger.";
			return 0;
		case fn_oid::RI_FKey_cascade_del:
		case fn_oid::RI_FKey_restrict_del:
		case fn_oid::RI_FKey_setnull_del:
		case fn_oid::RI_FKey_setdefault_del:
		case fn_oid::RI_FKey_noaction_del:
			*detail = "Found referenced table's DELETE trigger.";
			return 1;
		default:
			*detail = "Found referencing table's trigger.";
			return 2;
	}
}

// Maps an action function to the letter stored in the constraint: c cascade, r restrict, n set
// null, d set default, a no action. The update argument just picks the error text; that the
// function suits the event follows from the place legacy_slot gave it.
char
legacy_action(Oid funcoid, bool update)
{
	switch (funcoid)
	{
		case fn_oid::RI_FKey_cascade_upd:
		case fn_oid::RI_FKey_cascade_del:
			return 'c';
		case fn_oid::RI_FKey_restrict_upd:
		case fn_oid::RI_FKey_restrict_del:
			return 'r';
		case fn_oid::RI_FKey_setnull_upd:
		case fn_oid::RI_FKey_setnull_del:
			return 'n';
		case fn_oid::RI_FKey_setdefault_upd:
		case fn_oid::RI_FKey_setdefault_del:
			return 'd';
		case fn_oid::RI_FKey_noaction_upd:
		case fn_oid::RI_FKey_noaction_del:
			return 'a';
		default:
			break;
	}
	if (update)
		elog(ERROR, "confused about RI update function");
	else
		elog(ERROR, "confused about RI delete function");
	__builtin_unreachable();
}

/*
 * One trigger of a legacy group of three: kept until the other two are
 * seen, then the group becomes an ALTER TABLE ... ADD FOREIGN KEY.
 */
void
ConvertTriggerToFK(CreateTriggerDefStmt *stmt, Oid funcoid)
{
	// The arguments are the constraint name, the referencing table, the referenced table, the
	// match type, and then pairs of a referencing and a referenced column. CreateTrigger lets
	// through only even counts from 6 up, so positions 0 to 3 and at least one pair exist.
	List	   *args = stmt->arguments;
	const char *constr_name = strVal(list_nth(args, 0));
	const char *fk_table_name = strVal(list_nth(args, 1));
	const char *pk_table_name = strVal(list_nth(args, 2));
	List	   *fk_attrs = NIL;
	List	   *pk_attrs = NIL;
	StringInfoData desc;

	initStringInfo(&desc);
	appendStringInfo(&desc, "FOREIGN KEY %s(", quote_identifier(fk_table_name));
	// With the arguments fk1, orders, items, FULL, a, x, b, y the loop runs for i = 4 and 6. It
	// gives fk_attrs (a, b) and pk_attrs (x, y), and the description becomes FOREIGN KEY
	// orders(a,b) REFERENCES items(x,y).
	for (int i = 4; i + 1 < list_length(args); i += 2)
	{
		// The new lists share the nodes of the statement's arguments, not those of the group's
		// copy. That is why the group can be freed further down while the constraint still uses
		// these names.
		fk_attrs = lappend(fk_attrs, list_nth(args, i));
		pk_attrs = lappend(pk_attrs, list_nth(args, i + 1));
	}
	for (int i = 0; i < list_length(fk_attrs); i++)
		appendStringInfo(&desc, "%s%s", i > 0 ? "," : "", quote_identifier(strVal(list_nth(fk_attrs, i))));
	appendStringInfo(&desc, ") REFERENCES %s(", quote_identifier(pk_table_name));
	for (int i = 0; i < list_length(pk_attrs); i++)
		appendStringInfo(&desc, "%s%s", i > 0 ? "," : "", quote_identifier(strVal(list_nth(pk_attrs, i))));
	appendStringInfoChar(&desc, ')');

	const char *detail = nullptr;
	const int	slot = legacy_slot(funcoid, &detail);
	LegacyTriggerGroup *group = nullptr;
	ListElement *cell;

	foreach(cell, legacy_groups)
	{
		auto	   *candidate = static_cast<LegacyTriggerGroup *>(lfirst(cell));

		// Equal arguments are not enough, the place must also be free. Two identical constraints
		// therefore form two groups: a second UPDATE trigger with the same arguments finds place 0
		// taken in the first group and starts another.
		if (candidate->funcoids[slot] == InvalidOid && equal(candidate->args, args))
		{
			group = candidate;
			break;
		}
	}
	if (group == nullptr)
	{
		ereport(NOTICE, (errmsg("ignoring incomplete trigger group for constraint \"%s\" %s", constr_name, desc.data),
						 errdetail_internal("%s", detail)));
		if (!legacy_groups_exit_registered)
		{
			on_proc_exit(legacy_groups_at_exit, 0);
			legacy_groups_exit_registered = true;
		}
		// The three triggers arrive in separate statements, so the group, its arguments and the
		// list cells must all outlive the current one. The lappend below has to stay inside the
		// switch as well, because it allocates the cell.
		MemoryContext oldcontext = SwitchToMemoryContext(TopMemoryContext);

		// Zeroed memory makes all three places InvalidOid, which the matching and completeness
		// tests read as not seen yet.
		group = palloc0_object<LegacyTriggerGroup>();
		group->args = static_cast<List *>(copyObject(args));
		group->funcoids[slot] = funcoid;
		legacy_groups = lappend(legacy_groups, group);
		SwitchToMemoryContext(oldcontext);
		return;
	}
	group->funcoids[slot] = funcoid;
	// One place still empty means the group goes on waiting: the notice is repeated, nothing is
	// created, and the trigger just seen stays recorded in the group.
	for (Oid f : group->funcoids)
	{
		if (f == InvalidOid)
		{
			ereport(NOTICE, (errmsg("ignoring incomplete trigger group for constraint \"%s\" %s", constr_name,
									desc.data),
							 errdetail_internal("%s", detail)));
			return;
		}
	}
	ereport(NOTICE, (errmsg("converting trigger group into constraint \"%s\" %s", constr_name, desc.data),
					 errdetail_internal("%s", detail)));

	AlterTableStmt *alter = makeNode(AlterTableStmt);
	AlterTableSubcommand *cmd = makeNode(AlterTableSubcommand);
	Constraint *fk = makeNode(Constraint);

	// The statement at hand is the one that completed the group, and its place tells on which side
	// it was made. A place 2 trigger stands on the referencing table, so that is the table to
	// alter; for places 0 and 1 the two tables change roles. If the statement does not name the
	// other table, its name comes from the arguments, without a schema.
	if (slot == 2)
	{
		alter->relation = stmt->relation;
		fk->pktable = stmt->referenced_relation != nullptr ? stmt->referenced_relation
			: makeRangeVar(nullptr, pstrdup(pk_table_name), -1);
	}
	else
	{
		fk->pktable = stmt->relation;
		alter->relation = stmt->referenced_relation != nullptr ? stmt->referenced_relation
			: makeRangeVar(nullptr, pstrdup(fk_table_name), -1);
	}
	alter->object_type = OBJECT_TABLE;
	alter->commands = lappend(NIL, cmd);
	cmd->kind = AT_AddConstraint;
	cmd->definition = reinterpret_cast<Node *>(fk);
	fk->contype = CONSTR_FOREIGN;
	fk->location = -1;
	// The text "<unnamed>" stands for a constraint without a name, so it is passed on as no name
	// rather than used literally.
	fk->conname = strcmp(constr_name, "<unnamed>") == 0 ? nullptr : pstrdup(constr_name);
	fk->fk_attrs = fk_attrs;
	fk->pk_attrs = pk_attrs;
	// Only FULL is told apart; any other text is taken as a simple match.
	fk->fk_matchtype = strcmp(strVal(list_nth(args, 3)), "FULL") == 0 ? 'f' : 's';
	// Place 0 can hold only UPDATE actions and place 1 only DELETE actions, since legacy_slot
	// chose the places, so neither call reaches the error in legacy_action.
	fk->fk_upd_action = legacy_action(group->funcoids[0], true);
	fk->fk_del_action = legacy_action(group->funcoids[1], false);
	// Deferrability comes from the trigger that completes the group. It is not part of the
	// arguments, so it plays no role in matching the three.
	fk->deferrable = stmt->deferrable;
	fk->initdeferred = stmt->initially_deferred;
	fk->skip_validation = false;
	fk->initially_valid = true;

	/* The group is done with before the command runs: one that fails is not left behind, complete. */
	legacy_groups = list_delete_ptr(legacy_groups, group);
	list_free_deep(group->args);
	pfree(group);

	ProcessUtility(reinterpret_cast<Node *>(alter), "(generated ALTER TABLE ADD FOREIGN KEY command)",
				   UTILITY_CONTEXT_SUBCOMMAND, nullptr, None_Receiver, nullptr);
}

/* Renaming: the table must be a table or view of the user's, and no system catalog. */
void
RangeVarCallbackForRenameTrigger(const RangeVar *rv, Oid relid, Oid oldrelid, void *arg)
{
	(void) oldrelid;
	(void) arg;
	// The checks read the cached vq_class row because no relation is open yet: renametrig opens it
	// after the lookup that calls this has returned.
	HeapTuple	tuple = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid));

	if (tuple == nullptr)
		return;					/* dropped meanwhile */

	const auto *form = vq_row_fixed_part<FormData_vq_class>(tuple);

	if (form->relkind != RELKIND_RELATION && form->relkind != RELKIND_VIEW)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("\"%s\" is not a table or view", rv->relname)));
	if (!vq_class_ownercheck(relid, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_RELATION, rv->relname);
	if (!allowSystemTableMods && IsSystemClass(form))
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("permission denied: \"%s\" is a system catalog", rv->relname)));
	ReleaseSysCache(tuple);
}

/* The 17 presence flags from the entries' types. */
void
set_trigger_flags(TriggerDesc *desc)
{
	// One row of the table below: the flag to set, the exact level and timing bits, and one event.
	// AFTER and statement level have no bits, so AFTER ROW is R alone and an AFTER statement
	// trigger is 0.
	struct Flag
	{
		bool		TriggerDesc::*flag;
		int16		level_timing;
		int16		event;
	};
	static constexpr int16 R = TRIGGER_TYPE_ROW;
	static constexpr int16 B = TRIGGER_TYPE_BEFORE;
	static constexpr int16 I = TRIGGER_TYPE_INSTEAD;
	static const Flag flags[] = {
		{&TriggerDesc::insert_before_row, R | B, TRIGGER_TYPE_INSERT},
		{&TriggerDesc::insert_after_row, R, TRIGGER_TYPE_INSERT},
		{&TriggerDesc::insert_instead_row, R | I, TRIGGER_TYPE_INSERT},
		{&TriggerDesc::insert_before_statement, B, TRIGGER_TYPE_INSERT},
		{&TriggerDesc::insert_after_statement, 0, TRIGGER_TYPE_INSERT},
		{&TriggerDesc::update_before_row, R | B, TRIGGER_TYPE_UPDATE},
		{&TriggerDesc::update_after_row, R, TRIGGER_TYPE_UPDATE},
		{&TriggerDesc::update_instead_row, R | I, TRIGGER_TYPE_UPDATE},
		{&TriggerDesc::update_before_statement, B, TRIGGER_TYPE_UPDATE},
		{&TriggerDesc::update_after_statement, 0, TRIGGER_TYPE_UPDATE},
		{&TriggerDesc::delete_before_row, R | B, TRIGGER_TYPE_DELETE},
		{&TriggerDesc::delete_after_row, R, TRIGGER_TYPE_DELETE},
		{&TriggerDesc::delete_instead_row, R | I, TRIGGER_TYPE_DELETE},
		{&TriggerDesc::delete_before_statement, B, TRIGGER_TYPE_DELETE},
		{&TriggerDesc::delete_after_statement, 0, TRIGGER_TYPE_DELETE},
		{&TriggerDesc::truncate_before_statement, B, TRIGGER_TYPE_TRUNCATE},
		{&TriggerDesc::truncate_after_statement, 0, TRIGGER_TYPE_TRUNCATE},
	};

	// Flags are only ever turned on, so the descriptor must come in zeroed. A BEFORE ROW trigger
	// for INSERT OR UPDATE sets both insert_before_row and update_before_row. The enabled state is
	// not looked at, so a disabled trigger sets its flags too.
	for (const Flag &f : flags)
	{
		for (int i = 0; i < desc->numtriggers; i++)
		{
			if (trigger_type_matches(desc->triggers[i].type, f.level_timing, f.event))
			{
				desc->*f.flag = true;
				break;
			}
		}
	}
}

}								/* namespace */

// Creates the trigger, and for a constraint trigger without a given constraint also its
// vq_constraint row. All checks come before the first row of the trigger is written. The result is
// InvalidOid when the statement was taken as part of a legacy foreign-key group, in which case no
// vq_trigger row is made here.
Oid
CreateTrigger(CreateTriggerDefStmt *stmt, const char *queryString, Oid relOid, Oid refRelOid, Oid constraintOid,
			  Oid indexOid, bool isInternal)
{
	// relOid wins over the name in the statement. The lock is kept to the end of the transaction,
	// since the relation is closed with NoLock on each path that returns.
	Relation	rel = OidIsValid(relOid) ? heap_open(relOid, AccessExclusiveLock)
		: heap_openrv(stmt->relation, AccessExclusiveLock);

	check_trigger_target(rel, stmt);
	check_system_relation(rel);

	Oid			constrrelid = InvalidOid;

	if (stmt->is_constraint)
	{
		// A given OID is only locked, while a name is resolved and locked in one step. For a
		// trigger that is not a constraint trigger constrrelid stays InvalidOid and is stored as
		// such.
		if (OidIsValid(refRelOid))
		{
			LockRelationOid(refRelOid, AccessShareLock);
			constrrelid = refRelOid;
		}
		else if (stmt->referenced_relation != nullptr)
			constrrelid = RangeVarGetRelidExtended(stmt->referenced_relation, AccessShareLock, false, false,
												   nullptr, nullptr);
	}

	// Internal triggers skip this check and the EXECUTE check on the function below, so whoever
	// passes isInternal has to have settled the user's rights already.
	if (!isInternal)
	{
		AclResult	aclresult = vq_class_aclcheck(RelationGetRelid(rel), GetUserId(), ACL_TRIGGER);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error(aclresult, VQ_PRIVKIND_RELATION, RelationGetRelationName(rel));
		if (OidIsValid(constrrelid))
		{
			aclresult = vq_class_aclcheck(constrrelid, GetUserId(), ACL_TRIGGER);
			if (aclresult != ACLCHECK_OK)
				aclcheck_error(aclresult, VQ_PRIVKIND_RELATION, get_rel_name(constrrelid));
		}
	}

	const int16 tgtype = static_cast<int16>((stmt->for_each_row ? TRIGGER_TYPE_ROW : 0) | stmt->timing |
											stmt->events);

	if ((tgtype & TRIGGER_TYPE_ROW) != 0 && (tgtype & TRIGGER_TYPE_TRUNCATE) != 0)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("TRUNCATE FOR EACH ROW triggers are not supported")));
	// Only views get this far with INSTEAD OF, since check_trigger_target has refused it for
	// tables.
	if (stmt->timing == TRIGGER_TYPE_INSTEAD)
	{
		if ((tgtype & TRIGGER_TYPE_ROW) == 0)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("INSTEAD OF triggers must be FOR EACH ROW")));
		if (stmt->when_clause != nullptr)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("INSTEAD OF triggers cannot have WHEN conditions")));
		if (stmt->update_columns != NIL)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("INSTEAD OF triggers cannot have column lists")));
	}

	Node	   *when = nullptr;
	List	   *when_rtable = NIL;
	char	   *when_text = nullptr;

	if (stmt->when_clause != nullptr)
	{
		when = transform_when_clause(rel, stmt, queryString, tgtype, &when_rtable);
		// The analysed tree is stored in its text form. RelationBuildTriggers hands that text on
		// unchanged in the descriptor and does not parse it.
		when_text = nodeToString(when);
	}

	// The function is looked up with no parameters: the arguments of CREATE TRIGGER are not
	// parameters of the function but travel in tgargs.
	const Oid	funcoid = LookupFuncName(stmt->function_name, 0, nullptr, false);

	if (!isInternal)
	{
		const AclResult aclresult = vq_proc_aclcheck(funcoid, GetUserId(), ACL_EXECUTE);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error(aclresult, VQ_PRIVKIND_FUNCTION, NameListToString(stmt->function_name));
	}
	const Oid	rettype = get_func_rettype(funcoid);

	// A function declared as returning "opaque" is accepted and changed for good in the catalog,
	// with a warning; any other return type is an error.
	if (rettype != type_oid::trigger)
	{
		if (rettype == type_oid::opaque)
		{
			ereport(WARNING, (errmsg("changing return type of function %s from \"opaque\" to \"trigger\"",
									 NameListToString(stmt->function_name))));
			SetFunctionReturnType(funcoid, type_oid::trigger);
		}
		else
			ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
							errmsg("function %s must return type \"trigger\"",
								   NameListToString(stmt->function_name))));
	}

	const int	nargs = list_length(stmt->arguments);

	// Six is the smallest legacy list: four fixed arguments and one pair of columns. Eight means
	// two pairs, and an odd count cannot be made of pairs, so such a trigger is created as an
	// ordinary one.
	if (stmt->is_constraint && !isInternal && nargs >= 6 && nargs % 2 == 0 &&
		RI_FKey_trigger_type(funcoid) != RI_TRIGGER_NONE)
	{
		// Closed before the conversion, which may run an ALTER TABLE on this same table. NoLock
		// keeps the lock, so the table cannot change in between.
		relation_close(rel, NoLock);
		ConvertTriggerToFK(stmt, funcoid);
		return InvalidOid;
	}

	// The constraint comes first because its OID is stored in the trigger's row. A caller that
	// already has a constraint passes its OID and none is made here.
	if (stmt->is_constraint && !OidIsValid(constraintOid))
		constraintOid = CreateConstraintEntry(stmt->trigger_name, RelationGetNamespace(rel), 't',
											  stmt->deferrable, stmt->initially_deferred, true,
											  RelationGetRelid(rel), nullptr, 0, InvalidOid, InvalidOid,
											  InvalidOid, nullptr, nullptr, nullptr, nullptr, 0, ' ', ' ', ' ',
											  nullptr, nullptr, nullptr, nullptr, true, 0, true, isInternal);

	Relation	tgrel = heap_open(relation_oid::vq_trigger, RowExclusiveLock);
	// The OID is drawn before the row is formed because an internal trigger's name contains it:
	// the name "check" with OID 16501 becomes "check_16501". That is also why internal names skip
	// the duplicate check.
	const Oid	trigoid = GetNewOid(tgrel);
	char		name[NAMEDATALEN];

	if (isInternal)
	{
		snprintf(name, sizeof(name), "%s_%u", stmt->trigger_name, trigoid);
	}
	else
	{
		check_trigger_name_free(tgrel, rel, stmt->trigger_name);
		strlcpy(name, stmt->trigger_name, sizeof(name));
	}

	int2vector *columns = trigger_column_numbers(rel, stmt->update_columns);
	// Unlike nulls, this array is not zeroed: a column added to vq_trigger must get a value below
	// or be marked null, or heap_form_tuple would read garbage.
	Datum		values[Natts_vq_trigger];
	bool		nulls[Natts_vq_trigger] = {};
	NameData	tgname;

	namestrcpy(&tgname, name);
	values[Anum_vq_trigger_tgrelid - 1] = ObjectIdGetDatum(RelationGetRelid(rel));
	values[Anum_vq_trigger_tgname - 1] = PointerGetDatum(&tgname);
	values[Anum_vq_trigger_tgfoid - 1] = ObjectIdGetDatum(funcoid);
	values[Anum_vq_trigger_tgtype - 1] = Int16GetDatum(tgtype);
	values[Anum_vq_trigger_tgenabled - 1] = CharGetDatum(TRIGGER_FIRES_ON_ORIGIN);
	values[Anum_vq_trigger_tgisinternal - 1] = BoolGetDatum(isInternal);
	values[Anum_vq_trigger_tgconstrrelid - 1] = ObjectIdGetDatum(constrrelid);
	values[Anum_vq_trigger_tgindex - 1] = ObjectIdGetDatum(indexOid);
	values[Anum_vq_trigger_tgconstraint - 1] = ObjectIdGetDatum(constraintOid);
	values[Anum_vq_trigger_tgdeferrable - 1] = BoolGetDatum(stmt->deferrable);
	values[Anum_vq_trigger_tginitdeferred - 1] = BoolGetDatum(stmt->initially_deferred);
	values[Anum_vq_trigger_tgnargs - 1] = Int16GetDatum(static_cast<int16>(nargs));
	values[Anum_vq_trigger_tgcolumns - 1] = PointerGetDatum(columns);
	values[Anum_vq_trigger_tgargs - 1] = trigger_argument_bytes(stmt->arguments);
	if (when_text != nullptr)
		values[Anum_vq_trigger_tgwhen - 1] = PointerGetDatum(cstring_to_text(when_text));
	else
		nulls[Anum_vq_trigger_tgwhen - 1] = true;

	HeapTuple	tuple = heap_form_tuple(RelationGetDescr(tgrel), values, nulls);

	// Must come before the insert, so that the stored row carries the OID drawn above, the one
	// used in the name, the dependencies and the result.
	HeapTupleHeaderSetOid(tuple->t_data, trigoid);
	simple_heap_insert(tgrel, tuple);
	CatalogUpdateIndexes(tgrel, tuple);
	heap_freetuple(tuple);
	relation_close(tgrel, RowExclusiveLock);

	mark_relation_has_triggers(rel);

	// The column numbers are read back from the vector just stored, so the dependencies cover
	// exactly what tgcolumns holds.
	const int16 *colnums = columns->values;
	const int	ncolumns = columns->dim1;

	record_trigger_dependencies(trigoid, funcoid, rel, constrrelid, constraintOid, isInternal, colnums, ncolumns,
								when, when_rtable);

	InvokeObjectPostCreateHookArg(relation_oid::vq_trigger, trigoid, 0, isInternal);
	relation_close(rel, NoLock);
	return trigoid;
}

Oid
renametrig(RenameStmt *stmt)
{
	const Oid	relid = RangeVarGetRelidExtended(stmt->relation, AccessExclusiveLock, false, false,
												 RangeVarCallbackForRenameTrigger, nullptr);
	// NoLock, because the lookup above has already taken AccessExclusiveLock.
	Relation	targetrel = relation_open(relid, NoLock);
	Relation	tgrel = heap_open(relation_oid::vq_trigger, RowExclusiveLock);
	ScanKeyData keys[2];

	ScanKeyInit(&keys[0], Anum_vq_trigger_tgrelid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(relid));
	ScanKeyInit(&keys[1], Anum_vq_trigger_tgname, BTREE_EQUAL, fn_oid::nameeq, CStringGetDatum(stmt->new_name));

	SysScanDescriptor scan = systable_beginscan(tgrel, index_oid::vq_trigger_tgrelid_tgname_index, true,
												SnapshotNow, 2, keys);

	// The new name is checked before the old one is looked up. Renaming a trigger to its present
	// name therefore finds the trigger itself and fails as a duplicate.
	if (systable_getnext(scan) != nullptr)
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("trigger \"%s\" for relation \"%s\" already exists", stmt->new_name,
							   RelationGetRelationName(targetrel))));
	systable_endscan(scan);

	// The key on the table is kept and just the name is replaced, so the second scan looks for the
	// old name on the same table.
	ScanKeyInit(&keys[1], Anum_vq_trigger_tgname, BTREE_EQUAL, fn_oid::nameeq, CStringGetDatum(stmt->old_name));
	scan = systable_beginscan(tgrel, index_oid::vq_trigger_tgrelid_tgname_index, true, SnapshotNow, 2, keys);

	HeapTuple	tuple = systable_getnext(scan);

	if (tuple == nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("trigger \"%s\" for table \"%s\" does not exist", stmt->old_name,
							   RelationGetRelationName(targetrel))));

	const Oid	trigoid = HeapTupleGetOid(tuple);
	HeapTuple	newtup = heap_copytuple(tuple);

	namestrcpy(&const_cast<FormData_vq_trigger *>(vq_row_fixed_part<FormData_vq_trigger>(newtup))->tgname,
			   stmt->new_name);
	// The copy still holds the position of the row it was made from, so its t_self names the
	// version to replace.
	simple_heap_update(tgrel, &newtup->t_self, newtup);
	CatalogUpdateIndexes(tgrel, newtup);
	InvokeObjectPostAlterHook(relation_oid::vq_trigger, trigoid, 0);
	// Renaming leaves the vq_class row alone, so nothing else here tells the sessions that their
	// descriptors hold the old name.
	CacheInvalidateRelcache(targetrel);
	heap_freetuple(newtup);
	systable_endscan(scan);
	relation_close(tgrel, RowExclusiveLock);
	relation_close(targetrel, NoLock);
	return trigoid;
}

void
EnableDisableTrigger(Relation rel, const char *tgname, char fires_when, bool skip_system)
{
	Relation	tgrel = heap_open(relation_oid::vq_trigger, RowExclusiveLock);
	ScanKeyData keys[2];
	// With one key the scan visits all triggers of the table; a given name adds the second key and
	// narrows it to that trigger.
	int			nkeys = 1;

	ScanKeyInit(&keys[0], Anum_vq_trigger_tgrelid, BTREE_EQUAL, fn_oid::oideq,
				ObjectIdGetDatum(RelationGetRelid(rel)));
	if (tgname != nullptr)
	{
		ScanKeyInit(&keys[1], Anum_vq_trigger_tgname, BTREE_EQUAL, fn_oid::nameeq, CStringGetDatum(tgname));
		nkeys = 2;
	}

	SysScanDescriptor scan = systable_beginscan(tgrel, index_oid::vq_trigger_tgrelid_tgname_index, true,
												SnapshotNow, nkeys, keys);
	bool		found = false;
	bool		changed = false;
	HeapTuple	tuple;

	while ((tuple = systable_getnext(scan)) != nullptr)
	{
		const auto *oldtrig = vq_row_fixed_part<FormData_vq_trigger>(tuple);

		if (oldtrig->tgisinternal)
		{
			// Constraint triggers are left alone by ... TRIGGER USER and need a superuser otherwise.
			if (skip_system)
				continue;
			if (!superuser())
				ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
								errmsg("permission denied: \"%s\" is a system trigger", NameStr(oldtrig->tgname))));
		}
		// Set before the state is compared, so a trigger that already has the wanted state counts
		// as found. An internal one skipped above does not, and asking for it by name then ends in
		// the "does not exist" error.
		found = true;

		// No new row version is written when the state is already right, and the descriptors are
		// then not invalidated either. The hook below is called in both cases.
		if (oldtrig->tgenabled != fires_when)
		{
			HeapTuple	newtup = heap_copytuple(tuple);

			const_cast<FormData_vq_trigger *>(vq_row_fixed_part<FormData_vq_trigger>(newtup))->tgenabled =
				fires_when;
			simple_heap_update(tgrel, &newtup->t_self, newtup);
			CatalogUpdateIndexes(tgrel, newtup);
			heap_freetuple(newtup);
			changed = true;
		}
		InvokeObjectPostAlterHook(relation_oid::vq_trigger, HeapTupleGetOid(tuple), 0);
	}
	systable_endscan(scan);
	relation_close(tgrel, RowExclusiveLock);

	// Without a name, a table that has no matching trigger is no error.
	if (tgname != nullptr && !found)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("trigger \"%s\" for table \"%s\" does not exist", tgname, RelationGetRelationName(rel))));
	if (changed)
		CacheInvalidateRelcache(rel);
}

void
RemoveTriggerById(Oid trigOid)
{
	Relation	tgrel = heap_open(relation_oid::vq_trigger, RowExclusiveLock);
	ScanKeyData key;

	ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(trigOid));

	SysScanDescriptor scan = systable_beginscan(tgrel, index_oid::vq_trigger_oid_index, true, SnapshotNow, 1,
												&key);
	HeapTuple	tuple = systable_getnext(scan);

	if (tuple == nullptr)
	{
		elog(ERROR, "could not find tuple for trigger %u", trigOid);
		__builtin_unreachable();
	}

	// The table is known only from the trigger's row, so it is opened and locked after that row
	// has been found. The dependency records are not touched here.
	const Oid	relid = vq_row_fixed_part<FormData_vq_trigger>(tuple)->tgrelid;
	Relation	rel = heap_open(relid, AccessExclusiveLock);

	if (rel->classRow->relkind != RELKIND_RELATION && rel->classRow->relkind != RELKIND_VIEW)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("\"%s\" is not a table or view", RelationGetRelationName(rel))));
	check_system_relation(rel);

	simple_heap_delete(tgrel, &tuple->t_self);
	// The scan stays open until the row is deleted, since the tuple and its position belong to the
	// scan.
	systable_endscan(scan);
	relation_close(tgrel, RowExclusiveLock);

	/* relhastriggers stays set; the rebuilt descriptor just has one trigger less. */
	CacheInvalidateRelcache(rel);
	relation_close(rel, NoLock);
}

void
ResetLegacyTriggerGroups(void)
{
	ListElement *cell;

	foreach(cell, legacy_groups)
	{
		auto	   *group = static_cast<LegacyTriggerGroup *>(lfirst(cell));

		list_free_deep(group->args);
		pfree(group);
	}
	list_free(legacy_groups);
	// Without this the next trigger of a legacy group would walk freed memory. It also makes a
	// second call harmless.
	legacy_groups = NIL;
}

int
LegacyTriggerGroupCount(void)
{
	// Counts just the groups still waiting, as ConvertTriggerToFK takes a complete one off the
	// list before running its command.
	return list_length(legacy_groups);
}

/* ---------------- descriptors ---------------- */

void
RelationBuildTriggers(Relation relation)
{
	int			maxtrigs = 16;
	int			ntrigs = 0;
	TriggerEntry *triggers = palloc_array<TriggerEntry>(maxtrigs);
	Relation	tgrel = heap_open(relation_oid::vq_trigger, AccessShareLock);
	ScanKeyData key;

	ScanKeyInit(&key, Anum_vq_trigger_tgrelid, BTREE_EQUAL, fn_oid::oideq,
				ObjectIdGetDatum(RelationGetRelid(relation)));

	// The index is on the table and then the name, so an index scan delivers the triggers, and
	// thus the entries of the descriptor, in name order.
	SysScanDescriptor scan = systable_beginscan(tgrel, index_oid::vq_trigger_tgrelid_tgname_index, true,
												SnapshotNow, 1, &key);
	HeapTuple	tuple;

	while ((tuple = systable_getnext(scan)) != nullptr)
	{
		const auto *form = vq_row_fixed_part<FormData_vq_trigger>(tuple);

		if (ntrigs >= maxtrigs)
		{
			// The array doubles when full: 40 triggers take it from 16 to 32 to 64. The repalloc
			// may move it, so a reference to an entry must not be kept from one turn of the loop
			// to the next.
			maxtrigs *= 2;
			triggers = static_cast<TriggerEntry *>(repalloc(triggers, sizeof(TriggerEntry) * maxtrigs));
		}

		TriggerEntry &t = triggers[ntrigs++];

		t.oid = HeapTupleGetOid(tuple);
		t.name = pstrdup(NameStr(form->tgname));
		t.function = form->tgfoid;
		t.type = form->tgtype;
		t.enabled = form->tgenabled;
		t.internal = form->tgisinternal;
		t.constraint_relation = form->tgconstrrelid;
		t.constraint_index = form->tgindex;
		t.constraint = form->tgconstraint;
		t.deferrable = form->tgdeferrable;
		t.initially_deferred = form->tginitdeferred;
		t.nargs = form->tgnargs;
		// The array is not zeroed. These three must be null when there is nothing to store,
		// because FreeTriggerDesc frees whatever is not null.
		t.columns = nullptr;
		t.args = nullptr;
		t.when = nullptr;

		bool		isnull;
		const Datum columns = heap_getattr(tuple, Anum_vq_trigger_tgcolumns, RelationGetDescr(tgrel), &isnull);
		ArrayHeader *colvec = isnull ? nullptr : reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(columns));

		// An empty vector counts as no column list: ncolumns is 0 and columns stays null. The test
		// of dim_count comes first, since an array without dimensions has no length to read.
		t.ncolumns = colvec != nullptr && colvec->dim_count > 0 ? static_cast<int16>(ARR_DIMS(colvec)[0]) : 0;
		if (t.ncolumns > 0)
		{
			t.columns = palloc_array<int16>(t.ncolumns);
			memcpy(t.columns, ARR_DATA_PTR(colvec), sizeof(int16) * t.ncolumns);
		}
		if (t.nargs > 0)
		{
			const Datum args = heap_getattr(tuple, Anum_vq_trigger_tgargs, RelationGetDescr(tgrel), &isnull);

			if (isnull)
				elog(ERROR, "tgargs is null in trigger for relation \"%s\"", RelationGetRelationName(relation));

			struct varlena *bytes = VQ_DETOAST_DATUM(args);
			const char *p = VARDATA(bytes);

			t.args = palloc_array<char *>(t.nargs);
			for (int i = 0; i < t.nargs; i++)
			{
				t.args[i] = pstrdup(p);
				// Steps over the text and its zero byte. For the bytes a, zero, b, c, zero the
				// first argument is "a" and p moves by 2, then "bc" is read and p moves by 3. An
				// empty argument is a lone zero byte and moves p by 1.
				p += strlen(p) + 1;
			}
		}

		const Datum when = heap_getattr(tuple, Anum_vq_trigger_tgwhen, RelationGetDescr(tgrel), &isnull);

		if (!isnull)
			t.when = text_to_cstring(reinterpret_cast<const text *>(VQ_DETOAST_DATUM(when)));
	}
	systable_endscan(scan);
	relation_close(tgrel, AccessShareLock);

	// Reached also when relhastriggers is set but the last trigger has been dropped, since the
	// flag is not cleared on removal.
	if (ntrigs == 0)
	{
		pfree(triggers);
		relation->triggers = nullptr;
		return;
	}

	TriggerDesc *work = palloc0_object<TriggerDesc>();

	work->triggers = triggers;
	work->numtriggers = ntrigs;
	set_trigger_flags(work);

	// The descriptor is built in the caller's context and copied to the long-lived one when it is
	// complete, so an error during the scan leaves no half-built pieces in CacheMemoryContext.
	MemoryContext oldcontext = SwitchToMemoryContext(CacheMemoryContext);

	relation->triggers = CopyTriggerDesc(work);
	SwitchToMemoryContext(oldcontext);
	FreeTriggerDesc(work);
}

// Frees the descriptor with all it points to, so each name, array and text must be its own
// allocation, as RelationBuildTriggers and CopyTriggerDesc make them. A null descriptor is
// accepted.
void
FreeTriggerDesc(TriggerDesc *trigdesc)
{
	if (trigdesc == nullptr)
		return;
	for (int i = 0; i < trigdesc->numtriggers; i++)
	{
		TriggerEntry &t = trigdesc->triggers[i];

		pfree(t.name);
		if (t.columns != nullptr)
			pfree(t.columns);
		if (t.args != nullptr)
		{
			for (int j = 0; j < t.nargs; j++)
				pfree(t.args[j]);
			pfree(t.args);
		}
		if (t.when != nullptr)
			pfree(t.when);
	}
	pfree(trigdesc->triggers);
	pfree(trigdesc);
}

// The copy is allocated in the current memory context, so the caller picks its lifetime by
// switching beforehand. An empty descriptor gives null, the same sign for no triggers that
// RelationBuildTriggers stores.
TriggerDesc *
CopyTriggerDesc(TriggerDesc *trigdesc)
{
	if (trigdesc == nullptr || trigdesc->numtriggers <= 0)
		return nullptr;

	TriggerDesc *copy = palloc_object<TriggerDesc>();

	*copy = *trigdesc;
	copy->triggers = palloc_array<TriggerEntry>(trigdesc->numtriggers);
	for (int i = 0; i < trigdesc->numtriggers; i++)
	{
		const TriggerEntry &from = trigdesc->triggers[i];
		TriggerEntry &to = copy->triggers[i];

		// This copies the pointers too, so name, columns, args and when are replaced right after
		// it. One left shared would be freed twice, once with each descriptor.
		to = from;
		to.name = pstrdup(from.name);
		to.columns = nullptr;
		to.args = nullptr;
		to.when = nullptr;
		if (from.ncolumns > 0)
		{
			to.columns = palloc_array<int16>(from.ncolumns);
			memcpy(to.columns, from.columns, sizeof(int16) * from.ncolumns);
		}
		if (from.nargs > 0)
		{
			to.args = palloc_array<char *>(from.nargs);
			for (int j = 0; j < from.nargs; j++)
				to.args[j] = pstrdup(from.args[j]);
		}
		if (from.when != nullptr)
			to.when = pstrdup(from.when);
	}
	return copy;
}

bool
CalledAsTrigger(const FunctionCallFrame *fcinfo)
{
	// The null test has to come first, as a plain function call has no context node whose tag
	// could be read.
	return fcinfo->context != nullptr && nodeTag(fcinfo->context) == T_TriggerCallData;
}
