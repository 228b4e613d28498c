/*
 * heap_constraints.cpp
 *	  Column defaults and CHECK constraints of relations: from the raw
 *	  expression of the grammar to the stored catalog rows.
 *
 * Cooking analyses an expression against the relation (a one-entry range
 * table), checks what a default or a CHECK constraint may not contain and
 * coerces it to the column type or to boolean.  A default becomes a
 * vq_attrdef row that depends automatically on its column; a CHECK
 * constraint becomes a vq_constraint row of type "c" (through the
 * constraint writer), named when unnamed, merged with an identical
 * inherited one, and counted in relchecks of the relation's class row.
 */
#include "vortaq.h"

#include "catalog/heap.h"

#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_attrdef.h"
#include "catalog/vq_class.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "fmgr.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "optimizer/var.h"
#include "parser/parse_coerce.h"
#include "parser/parse_collate.h"
#include "parser/parse_expr.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "storage/lock.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/inval.h"
#include "utils/lsyscache_rels.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/ruleutils.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{


/* The fixed part of a copied catalog row, to change before the row is written back. */
template <typename T>
T *
row_struct(HeapTuple tuple)
{
	// Casting away const is allowed because callers pass a private copy, from SearchSysCacheCopy
	// or heap_copytuple. Writing through a tuple still owned by a cache or a scan would change
	// data that others read.
	return const_cast<T *>(vq_row_fixed_part<T>(tuple));
}

/* The node text and the SQL text of an expression over the relation, as both are stored. */
void
expression_texts(Relation rel, Node *expr, char **bin, char **src)
{
	*bin = nodeToString(expr);
	*src = deparse_expression(expr, deparse_context_for(RelationGetRelationName(rel), RelationGetRelid(rel)),
							  false, false);
}

/* The column numbers of the expression's column references, each once, in order of first appearance. */
List *
referenced_columns(Node *expr)
{
	List	   *vars = pull_var_clause(expr, VAR_CLAUSE_AGGREGATES_REFUSE, VAR_CLAUSE_PLACEHOLDERS_REFUSE);
	List	   *attnums = NIL;
	const ListElement *cell;

	foreach(cell, vars)
	{
		const Var  *var = static_cast<const Var *>(lfirst(cell));

		// One column can appear in several Vars: "a > 0 AND a < 10" yields two Vars but a single
		// number. The automatic naming in AddRelationNewConstraints depends on this, as it tests
		// for a list of length one.
		if (!list_member_int(attnums, var->varattno))
			attnums = lappend_int(attnums, var->varattno);
	}
	// Frees the list alone; the Vars it pointed to are still part of the caller's expression.
	list_free(vars);
	return attnums;
}

/* A parse state whose one range-table entry is the relation, its columns visible by both names. */
ParseState *
relation_parse_state(Relation rel)
{
	// cookConstraint later insists on exactly one range-table entry, so nothing else may be added
	// to this state before it is used for a CHECK expression.
	ParseState *pstate = make_parsestate(nullptr);
	RangeTblEntry *rte = addRangeTableEntryForRelation(pstate, rel, nullptr, false, true);

	addRTEtoQuery(pstate, rte, true, true, true);
	return pstate;
}

}								/* namespace */

// Takes an expression that is already cooked and writes in three steps: the vq_attrdef row, the
// atthasdef flag of the column, then the dependencies. It does not look for an earlier default of
// the column, so a caller that replaces one has to remove the old row first.
void
StoreAttrDefault(Relation rel, AttrNumber attnum, Node *expr, bool is_internal)
{
	char	   *adbin;
	char	   *adsrc;

	expression_texts(rel, expr, &adbin, &adsrc);

	Relation	adrel = heap_open(relation_oid::vq_attrdef, RowExclusiveLock);
	Datum		values[Natts_vq_attrdef];
	bool		nulls[Natts_vq_attrdef] = {};

	// Attribute numbers start at 1 and the arrays at 0, hence the "- 1". The values array is not
	// initialised while nulls is all false, so a column added to this catalog needs its own
	// assignment here.
	values[Anum_vq_attrdef_adrelid - 1] = ObjectIdGetDatum(RelationGetRelid(rel));
	values[Anum_vq_attrdef_adnum - 1] = Int16GetDatum(attnum);
	values[Anum_vq_attrdef_adbin - 1] = PointerGetDatum(cstring_to_text(adbin));
	values[Anum_vq_attrdef_adsrc - 1] = PointerGetDatum(cstring_to_text(adsrc));

	HeapTuple	tuple = heap_form_tuple(RelationGetDescr(adrel), values, nulls);
	// The OID given to the new row is kept because the dependency records below identify the
	// default by it.
	const Oid	attrdefOid = simple_heap_insert(adrel, tuple);

	// The heap insert does not maintain indexes. Without this call the index scans in
	// RemoveAttrDefault and RemoveAttrDefaultById would not find the row.
	CatalogUpdateIndexes(adrel, tuple);
	heap_freetuple(tuple);
	relation_close(adrel, RowExclusiveLock);

	Relation	attrrel = heap_open(relation_oid::vq_attribute, RowExclusiveLock);
	HeapTuple	atttup = SearchSysCacheCopy(AttributeByNumber, ObjectIdGetDatum(RelationGetRelid(rel)),
											Int16GetDatum(attnum));

	if (atttup == nullptr)
		elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, RelationGetRelid(rel));

	AttributeRecord *attStruct = row_struct<AttributeRecord>(atttup);

	// The column row may already carry the flag, and then no new version of it is written.
	if (!attStruct->atthasdef)
	{
		attStruct->atthasdef = true;
		simple_heap_update(attrrel, &atttup->t_self, atttup);
		CatalogUpdateIndexes(attrrel, atttup);
	}
	heap_freetuple(atttup);
	relation_close(attrrel, RowExclusiveLock);

	/* The default goes with its column, and keeps what it calls alive. */
	const ObjectAddress defobject = {relation_oid::vq_attrdef, attrdefOid, 0};
	// The third member narrows the address to one column, so the default is tied to that column
	// and not to the table as a whole.
	const ObjectAddress colobject = {relation_oid::vq_class, RelationGetRelid(rel), attnum};

	recordDependencyOn(&defobject, &colobject, DEPENDENCY_AUTO);
	// No range table is needed to interpret the expression, since cookDefault rejects column
	// references.
	recordDependencyOnExpr(&defobject, expr, NIL, DEPENDENCY_NORMAL);

	InvokeObjectPostCreateHookArg(relation_oid::vq_attrdef, RelationGetRelid(rel), attnum, is_internal);
}

// Derives both stored texts and the list of constrained columns from the cooked expression, then
// leaves the row itself to CreateConstraintEntry and returns its result. It neither checks the
// name for duplicates nor touches relchecks; callers count what they store and pass the total to
// SetRelationNumChecks.
Oid
StoreCheckConstraint(Relation rel, const char *ccname, Node *expr, bool is_validated, bool is_local,
					 int32 inhcount, bool is_no_inherit, bool is_internal)
{
	char	   *ccbin;
	char	   *ccsrc;

	expression_texts(rel, expr, &ccbin, &ccsrc);

	List	   *varList = referenced_columns(expr);
	const int	keycount = list_length(varList);
	int16	   *attNos = nullptr;

	// An expression without columns, such as CHECK (1 > 0), passes a null array with a count of 0.
	// With columns a = 1 and b = 2, "b > a AND b < 10" gives {2, 1} and a count of 2.
	if (keycount > 0)
	{
		int			i = 0;
		const ListElement *cell;

		attNos = palloc_array<int16>(static_cast<Size>(keycount));
		foreach(cell, varList)
			attNos[i++] = static_cast<int16>(lfirst_int(cell));
	}

	return CreateConstraintEntry(ccname, RelationGetNamespace(rel), 'c', false, false, is_validated,
								 RelationGetRelid(rel), attNos, keycount, InvalidOid, InvalidOid, InvalidOid,
								 nullptr, nullptr, nullptr, nullptr, 0, ' ', ' ', ' ', nullptr, expr, ccbin, ccsrc,
								 is_local, inhcount, is_no_inherit, is_internal);
}

// Returns false when the relation has no constraint of this name, so the caller must store a new
// one. It returns true when an identical CHECK constraint was found and updated in place. A name
// match that cannot be merged raises an error.
bool
MergeWithExistingConstraint(Relation rel, const char *ccname, Node *expr, bool allow_merge, bool is_local,
							bool is_no_inherit)
{
	bool		found = false;
	Relation	conDesc = heap_open(relation_oid::vq_constraint, RowExclusiveLock);
	ScanKeyData keys[2];
	SysScanDescriptor scan = vq_constraint_name_scan(conDesc, ccname, RelationGetNamespace(rel), keys);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		const FormData_vq_constraint *con = vq_row_fixed_part<FormData_vq_constraint>(tup);

		// The scan is keyed on name and schema, and constraints of different tables in one schema
		// may share a name, so rows of other relations are passed over.
		if (con->conrelid != RelationGetRelid(rel))
			continue;

		// A constraint of another type with the same name leaves found false and therefore ends in
		// the duplicate error below.
		if (con->contype == 'c')
		{
			bool		isnull;
			const Datum val = heap_getattr(tup, Anum_vq_constraint_conbin, RelationGetDescr(conDesc), &isnull);

			if (isnull)
				elog(ERROR, "null conbin for rel %s", RelationGetRelationName(rel));
			// A long expression may be stored compressed or out of line, so it has to be expanded
			// before it is read as text.
			const struct varlena *bin = vq_detoast_datum(reinterpret_cast<struct varlena *>(DatumGetPointer(val)));

			/*
			 * Reading a tree back clears what its reader recomputes (the
			 * functions of operators), so the new expression is compared
			 * as it will read back from its own text.
			 */
			found = equal(stringToNode(nodeToString(expr)), stringToNode(text_to_cstring(bin)));
		}
		// Reached for a name match on this relation. A different type or expression fails even
		// when merging is allowed, and an identical one fails when it is not.
		if (!found || !allow_merge)
			ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
							errmsg("constraint \"%s\" for relation \"%s\" already exists", ccname,
								   RelationGetRelationName(rel))));

		HeapTuple	copy = heap_copytuple(tup);
		FormData_vq_constraint *ccon = row_struct<FormData_vq_constraint>(copy);

		if (ccon->conlocalonly)
			ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
							errmsg("constraint \"%s\" conflicts with non-inherited constraint on relation \"%s\"",
								   ccname, RelationGetRelationName(rel))));
		// A local definition only marks the existing row as also defined here. An inherited one
		// counts one more parent, so a constraint already inherited once goes from 1 to 2.
		if (is_local)
			ccon->conislocal = true;
		else
			ccon->coninheritcount++;
		if (is_no_inherit)
			ccon->conlocalonly = true;

		ereport(NOTICE, (errmsg("merging constraint \"%s\" with inherited definition", ccname)));
		// The copy still carries the position of the scanned row in t_self, which tells the update
		// which row version to replace.
		simple_heap_update(conDesc, &copy->t_self, copy);
		CatalogUpdateIndexes(conDesc, copy);
		heap_freetuple(copy);
		break;
	}

	systable_endscan(scan);
	relation_close(conDesc, RowExclusiveLock);
	return found;
}

// Expects the new total of CHECK constraints, not an increment, and the total must fit the int16
// column. Both branches lead to the relation's cache entry being rebuilt, so callers also use it
// when the number did not change.
void
SetRelationNumChecks(Relation rel, int numchecks)
{
	Relation	relrel = heap_open(relation_oid::vq_class, RowExclusiveLock);
	HeapTuple	reltup = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(RelationGetRelid(rel)));

	if (reltup == nullptr)
		elog(ERROR, "cache lookup failed for relation %u", RelationGetRelid(rel));

	FormData_vq_class *relStruct = row_struct<FormData_vq_class>(reltup);

	// If a call adds only a default, or its one constraint is merged, a count of 3 stays 3 and no
	// row is written. The explicit invalidation in the other branch is then what makes the cached
	// entry refresh.
	if (relStruct->relchecks != numchecks)
	{
		relStruct->relchecks = static_cast<int16>(numchecks);
		simple_heap_update(relrel, &reltup->t_self, reltup);
		CatalogUpdateIndexes(relrel, reltup);
	}
	else
	{
		/* The cached entry still rereads its constraints. */
		CacheInvalidateRelcache(rel);
	}
	heap_freetuple(reltup);
	relation_close(relrel, RowExclusiveLock);
}

// Stores a list that is already cooked, without merging or checking names. The count starts from
// zero and not from the existing checks, so this suits a relation that has none yet;
// AddRelationNewConstraints is the one that adds to an existing total.
void
StoreConstraints(Relation rel, List *cooked_constraints, bool is_internal)
{
	if (cooked_constraints == NIL)
		return;

	/* The new column rows must be visible, and the relation's entry rebuilt from them. */
	CommandCounterIncrement();

	int			numchecks = 0;
	const ListElement *cell;

	foreach(cell, cooked_constraints)
	{
		const ResolvedConstraint *con = static_cast<const ResolvedConstraint *>(lfirst(cell));

		switch (con->kind)
		{
			case CONSTR_DEFAULT:
				StoreAttrDefault(rel, con->attnum, con->expr, is_internal);
				break;
			case CONSTR_CHECK:
				(void) StoreCheckConstraint(rel, con->name, con->expr, !con->skip_validation, con->is_local,
											con->inhcount, con->is_no_inherit, is_internal);
				numchecks++;
				break;
			default:
				elog(ERROR, "unrecognized constraint type: %d", static_cast<int>(con->kind));
		}
	}

	// A list holding only defaults leaves relchecks untouched.
	if (numchecks > 0)
		SetRelationNumChecks(rel, numchecks);
}

// Turns a raw default into an analysed expression of the column's type and returns it without
// storing anything. With an invalid atttypid the coercion is skipped and the expression keeps its
// own type; attname serves only the error message.
Node *
cookDefault(ParseState *pstate, Node *raw_default, Oid atttypid, int32 atttypmod, const char *attname)
{
	Node	   *expr = transformExpr(pstate, raw_default, PARSE_EXPR_COLUMN_DEFAULT);

	// A default is computed while its row is still being built, so there are no column values to
	// read. The parse state from relation_parse_state does make the columns visible, so a
	// reference resolves during analysis and is turned down here.
	if (contain_var_clause(expr))
		ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
						errmsg("cannot use column references in default expression")));
	if (expression_returns_set(expr))
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
						errmsg("default expression must not return a set")));

	if (OidIsValid(atttypid))
	{
		// Remembered before the coercion because expr is overwritten, with null on failure, and
		// the message still has to name the original type.
		const Oid	type_id = exprType(expr);

		expr = coerce_to_target_type(pstate, expr, type_id, atttypid, atttypmod, COERCION_ASSIGNMENT,
									 COERCE_IMPLICIT_CAST, -1);
		if (expr == nullptr)
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("column \"%s\" is of type %s but default expression is of type %s", attname,
								   format_type_be(atttypid), format_type_be(type_id)),
							errhint("You will need to rewrite or cast the expression.")));
	}

	// Runs after the coercion, which may have wrapped the expression in new nodes that need
	// collations as well.
	assign_expr_collations(pstate, expr);
	return expr;
}

// Analyses a raw CHECK expression, coerces it to boolean and returns it unstored. The caller's
// parse state must hold the constrained relation as its sole range-table entry.
Node *
cookConstraint(ParseState *pstate, Node *raw_constraint, const char *relname)
{
	Node	   *expr = transformExpr(pstate, raw_constraint, PARSE_EXPR_TABLE_CHECK);

	expr = coerce_to_boolean(pstate, expr, "CHECK");
	assign_expr_collations(pstate, expr);

	// The state starts with one entry, so any other count means that the expression brought in a
	// further relation.
	if (list_length(pstate->range_table) != 1)
		ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
						errmsg("only table \"%s\" can be referenced in check constraint", relname)));
	return expr;
}

// Adds defaults and CHECK constraints to an existing relation and returns a record of each one
// stored. Null defaults and merged constraints are missing from that list. With is_local false,
// new entries are recorded as inherited from one parent.
List *
AddRelationNewConstraints(Relation rel, List *newColDefaults, List *newConstraints, bool allow_merge,
						  bool is_local, bool is_internal)
{
	List	   *cookedConstraints = NIL;
	const TupleDesc tupleDesc = RelationGetDescr(rel);
	// The descriptor has no constr part when the relation has no constraints. The running total
	// starts at the old count: 2 existing checks plus 3 new ones, of which one is merged, end at
	// 4.
	const int	oldchecks = tupleDesc->constr != nullptr ? tupleDesc->constr->num_check : 0;
	int			numchecks = oldchecks;
	ParseState *pstate = relation_parse_state(rel);
	const ListElement *cell;

	foreach(cell, newColDefaults)
	{
		const PendingColumnDefault *colDef = static_cast<const PendingColumnDefault *>(lfirst(cell));
		// Column numbers start at 1, so attnum must be that of an ordinary column; system columns
		// have no place in this array.
		const AttributeRecord *atp = tupleDesc->attrs[colDef->attnum - 1];
		Node	   *expr = cookDefault(pstate, colDef->raw_default, atp->atttypid, atp->atttypmod, atp->attname);

		/* A plain column's null default is no default; a domain column's is wrapped in its coercion. */
		if (expr == nullptr || (IsA(expr, Const) && reinterpret_cast<const Const *>(expr)->constisnull))
			continue;

		StoreAttrDefault(rel, colDef->attnum, expr, is_internal);

		ResolvedConstraint *cooked = palloc0_object<ResolvedConstraint>();

		cooked->kind = CONSTR_DEFAULT;
		cooked->name = nullptr;
		cooked->attnum = colDef->attnum;
		cooked->expr = expr;
		cooked->skip_validation = false;
		cooked->is_local = is_local;
		cooked->inhcount = is_local ? 0 : 1;
		cooked->is_no_inherit = false;
		cookedConstraints = lappend(cookedConstraints, cooked);
	}

	// Collects given and chosen names during this call. The loop does not advance the command
	// counter, so a catalog lookup cannot be relied on to see constraints stored in earlier
	// rounds.
	List	   *checknames = NIL;

	foreach(cell, newConstraints)
	{
		const Constraint *cdef = static_cast<const Constraint *>(lfirst(cell));

		if (cdef->contype != CONSTR_CHECK)
			continue;

		// An expression that arrives as node text was cooked before, so it is only read back and
		// does not pass through the checks of cookConstraint.
		Node	   *expr = cdef->raw_expr != nullptr
			? cookConstraint(pstate, cdef->raw_expr, RelationGetRelationName(rel))
			: static_cast<Node *>(stringToNode(cdef->cooked_expr));
		char	   *ccname;

		if (cdef->conname != nullptr)
		{
			const ListElement *chkname;

			foreach(chkname, checknames)
			{
				if (strcmp(static_cast<const char *>(lfirst(chkname)), cdef->conname) == 0)
					ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
									errmsg("check constraint \"%s\" already exists", cdef->conname)));
			}
			checknames = lappend(checknames, cdef->conname);

			/* An identical inherited constraint takes this one in: nothing to store or count. */
			if (MergeWithExistingConstraint(rel, cdef->conname, expr, allow_merge, is_local, cdef->is_no_inherit))
				continue;
			ccname = cdef->conname;
		}
		else
		{
			/* Named after its column when it constrains exactly one. */
			List	   *attnums = referenced_columns(expr);
			// Stays null when the expression uses no column or several, and the name is then
			// chosen without a column part.
			const char *colname = nullptr;

			if (list_length(attnums) == 1)
				colname = get_attname(RelationGetRelid(rel),
									  static_cast<AttrNumber>(lfirst_int(list_head(attnums))));
			// Passing the collected names keeps two unnamed constraints on the same column in one
			// call from getting the same name.
			ccname = ChooseConstraintName(RelationGetRelationName(rel), colname, "check",
										  RelationGetNamespace(rel), checknames);
			checknames = lappend(checknames, ccname);
		}

		(void) StoreCheckConstraint(rel, ccname, expr, !cdef->skip_validation, is_local, is_local ? 0 : 1,
									cdef->is_no_inherit, is_internal);
		numchecks++;

		ResolvedConstraint *cooked = palloc0_object<ResolvedConstraint>();

		cooked->kind = CONSTR_CHECK;
		cooked->name = ccname;
		cooked->attnum = 0;
		cooked->expr = expr;
		cooked->skip_validation = cdef->skip_validation;
		cooked->is_local = is_local;
		cooked->inhcount = is_local ? 0 : 1;
		cooked->is_no_inherit = cdef->is_no_inherit;
		cookedConstraints = lappend(cookedConstraints, cooked);
	}

	// Called even when no check was added, because new defaults and merged constraints also need
	// the relation's cache entry rebuilt.
	SetRelationNumChecks(rel, numchecks);
	free_parsestate(pstate);
	return cookedConstraints;
}

// Finds the default by table and column and hands its address to performDeletion, so that
// dependent objects are treated according to behavior. The code that deletes the row and clears
// atthasdef is in RemoveAttrDefaultById. A missing default is an error only when complain is set.
void
RemoveAttrDefault(Oid relid, AttrNumber attnum, DropBehavior behavior, bool complain, bool internal)
{
	Relation	attrdef_rel = heap_open(relation_oid::vq_attrdef, RowExclusiveLock);
	ScanKeyData keys[2];

	ScanKeyInit(&keys[0], Anum_vq_attrdef_adrelid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(relid));
	ScanKeyInit(&keys[1], Anum_vq_attrdef_adnum, BTREE_EQUAL, fn_oid::int2eq, Int16GetDatum(attnum));

	SysScanDescriptor scan = systable_beginscan(attrdef_rel, index_oid::vq_attrdef_adrelid_adnum_index, true,
												SnapshotNow, 2, keys);
	HeapTuple	tuple;
	bool		found = false;

	while ((tuple = systable_getnext(scan)) != nullptr)
	{
		const ObjectAddress object = {relation_oid::vq_attrdef, HeapTupleGetOid(tuple), 0};

		performDeletion(&object, behavior, internal ? DELETION_INTERNAL : 0);
		found = true;
	}
	systable_endscan(scan);
	relation_close(attrdef_rel, RowExclusiveLock);

	if (complain && !found)
		elog(ERROR, "could not find attrdef tuple for relation %u attnum %d", relid, attnum);
}

// Deletes one vq_attrdef row by its OID and clears atthasdef on the column it belonged to.
// Dependencies are not considered here; that is why RemoveAttrDefault goes through
// performDeletion.
void
RemoveAttrDefaultById(Oid attrdefId)
{
	Relation	attrdef_rel = heap_open(relation_oid::vq_attrdef, RowExclusiveLock);
	ScanKeyData key;

	ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(attrdefId));

	SysScanDescriptor scan = systable_beginscan(attrdef_rel, index_oid::vq_attrdef_oid_index, true,
												SnapshotNow, 1, &key);
	HeapTuple	tuple = systable_getnext(scan);

	if (tuple == nullptr)
		elog(ERROR, "could not find tuple for attrdef %u", attrdefId);

	const FormData_vq_attrdef *def = vq_row_fixed_part<FormData_vq_attrdef>(tuple);
	// Both values are copied out now because def points into the scan's tuple, which must not be
	// used after systable_endscan.
	const Oid	myrelid = def->adrelid;
	const AttrNumber myattnum = def->adnum;

	/* Kept to the end of the transaction. */
	Relation	myrel = relation_open(myrelid, AccessExclusiveLock);

	// Has to come before the end of the scan, since t_self is read from the scanned tuple.
	simple_heap_delete(attrdef_rel, &tuple->t_self);
	systable_endscan(scan);
	relation_close(attrdef_rel, RowExclusiveLock);

	Relation	attr_rel = heap_open(relation_oid::vq_attribute, RowExclusiveLock);
	HeapTuple	atttup = SearchSysCacheCopy(AttributeByNumber, ObjectIdGetDatum(myrelid), Int16GetDatum(myattnum));

	if (atttup == nullptr)
		elog(ERROR, "cache lookup failed for attribute %d of relation %u", myattnum, myrelid);

	/* The update invalidates the relation's cache entry. */
	row_struct<AttributeRecord>(atttup)->atthasdef = false;
	simple_heap_update(attr_rel, &atttup->t_self, atttup);
	CatalogUpdateIndexes(attr_rel, atttup);
	heap_freetuple(atttup);
	relation_close(attr_rel, RowExclusiveLock);
	relation_close(myrel, NoLock);
}
