/*
 * tablecmds_inherit.cpp
 *	  ALTER TABLE ... INHERIT / NO INHERIT, which attach an existing table to
 *	  a parent or detach it, and OF / NOT OF, which make an existing table a
 *	  typed table of a composite type or release it.
 */
#include "vortaq.h"

#include "commands/tablecmds.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "utils/fmgroids.h"
#include "utils/snapmgr.h"
#include "catalog/dependency.h"
#include "catalog/dependency_scan.h"
#include "catalog/indexing.h"
#include "catalog/inheritance.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_inherits.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type.h"
#include "nodes/vq_list.h"
#include "parser/parse_type.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_rels.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/ruleutils.h"
#include "utils/syscache.h"

#include <cstring>

namespace
{

// Compared with relpersistence in ATExecAddInherit, which treats every other letter alike, as not
// temporary.
constexpr char RELPERSISTENCE_TEMP_LETTER = 't';

// Gives write access to a row's fixed columns by casting away const. Pass it only a private copy,
// as the callers here do with the results of the syscache copy and constraint copy functions;
// writing through a tuple still owned by a scan or the cache would alter shared data.
template<typename Form>
Form *
writable(HeapTuple tuple)
{
	return const_cast<Form *>(vq_row_fixed_part<Form>(tuple));
}

/* Calls fn(tuple) for every vq_inherits row whose child is relid (inhrel open). */
template<typename Fn>
void
for_each_parent_link(Relation inhrel, Oid relid, Fn fn)
{
	// The tuple handed to fn belongs to the scan, so fn must take what it needs before it returns.
	// There is no way for fn to stop the loop early: it sees every link unless it raises an error.
	ScanKeyData key;

	ScanKeyInit(&key, Anum_vq_inherits_inhrelid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(relid));

	SysScanDescriptor scan = systable_beginscan(inhrel, index_oid::vq_inherits_inhrelid_inhseqno_index, true,
												SnapshotNow, 1, &key);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
		fn(tup);
	systable_endscan(scan);
}

/* The CHECK constraint's stored expression as SQL text over its own relation. */
char *
check_text(Relation conrel, HeapTuple contuple)
{
	const auto *con = vq_row_fixed_part<FormData_vq_constraint>(contuple);
	// The stored tree refers to columns by number, and those numbers may differ between parent and
	// child. Deparsing each tree against its own relation turns them into names, so a check on
	// column b yields the same text whether b is column 2 or column 3.
	Node	   *expr = static_cast<Node *>(stringToNode(vq_constraint_conbin(conrel, contuple)));

	return deparse_expression(expr, deparse_context_for(get_rel_name(con->conrelid), con->conrelid), false, false);
}

// Tells whether two CHECK constraints are equivalent enough to merge. The test is textual:
// expressions that mean the same but are written differently, such as a > 0 and 0 < a, do not
// match.
bool
CheckConstraintsMatch(Relation conrel, HeapTuple a, HeapTuple b)
{
	const auto *ca = vq_row_fixed_part<FormData_vq_constraint>(a);
	const auto *cb = vq_row_fixed_part<FormData_vq_constraint>(b);

	// The flags are compared first because they are cheap; the expressions are parsed and deparsed
	// only when the flags agree.
	if (ca->condeferrable != cb->condeferrable || ca->condeferred != cb->condeferred)
		return false;
	return strcmp(check_text(conrel, a), check_text(conrel, b)) == 0;
}

// Checks that the child has a matching column for each live parent column and counts one more
// parent on it. Rows are updated as the loop goes, so a mismatch in a later column relies on the
// error aborting the transaction to undo the earlier updates.
void
MergeAttributesIntoExisting(Relation child_rel, Relation parent_rel)
{
	Relation	attrrel = heap_open(relation_oid::vq_attribute, RowExclusiveLock);
	TupleDesc	parentDesc = RelationGetDescr(parent_rel);

	for (int i = 0; i < parentDesc->natts; i++)
	{
		const AttributeRecord *parentAtt = parentDesc->attrs[i];

		// A dropped column keeps its slot in the descriptor but is no longer part of the table, so
		// the child needs no counterpart.
		if (parentAtt->attisdropped)
			continue;

		// Columns are paired by name, so the child may hold them in another order and may have
		// extra ones. The result is a copy that may be modified and must be freed.
		HeapTuple	tuple = SearchSysCacheCopyAttName(RelationGetRelid(child_rel), parentAtt->attname);

		if (tuple == nullptr)
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("child table is missing column \"%s\"", parentAtt->attname)));

		auto	   *childAtt = writable<FormData_vq_attribute>(tuple);

		// The type modifier counts too: varchar(10) in the parent does not match varchar(20) in
		// the child.
		if (childAtt->atttypid != parentAtt->atttypid || childAtt->atttypmod != parentAtt->atttypmod)
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("child table \"%s\" has different type for column \"%s\"",
								   RelationGetRelationName(child_rel), parentAtt->attname)));
		if (childAtt->attcollation != parentAtt->attcollation)
			ereport(ERROR, (errcode(ERRCODE_COLLATION_MISMATCH),
							errmsg("child table \"%s\" has different collation for column \"%s\"",
								   RelationGetRelationName(child_rel), parentAtt->attname)));
		// The rule works one way: a child column may be NOT NULL where the parent's is not, but it
		// may not be looser than the parent's.
		if (parentAtt->attnotnull && !childAtt->attnotnull)
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("column \"%s\" in child table must be marked NOT NULL", parentAtt->attname)));

		// Only the count changes; attislocal keeps its value, so a column the child defined itself
		// is both local and inherited. ATExecDropInherit takes this increment back.
		childAtt->attinhcount++;
		simple_heap_update(attrrel, &tuple->t_self, tuple);
		// simple_heap_update writes a new row version without touching the indexes, so they must
		// be brought up to date here for index lookups to find it.
		CatalogUpdateIndexes(attrrel, tuple);
		heap_freetuple(tuple);
	}
	relation_close(attrrel, RowExclusiveLock);
}

// Does for CHECK constraints what MergeAttributesIntoExisting does for columns: pairs them by
// name, compares the definitions and raises the child's inheritance count. Extra constraints of
// the child are left alone.
void
MergeConstraintsIntoExisting(Relation child_rel, Relation parent_rel)
{
	Relation	conrel = heap_open(relation_oid::vq_constraint, RowExclusiveLock);

	ListElement *cell;

	foreach(cell, vq_relation_constraints(conrel, RelationGetRelid(parent_rel)))
	{
		auto	   *parentTuple = static_cast<HeapTuple>(lfirst(cell));
		const auto *parentCon = vq_row_fixed_part<FormData_vq_constraint>(parentTuple);

		// Other kinds of constraint are not merged, and a CHECK marked conlocalonly applies to the
		// parent alone, so the child is not required to have it.
		if (parentCon->contype != 'c' || parentCon->conlocalonly)
			continue;

		HeapTuple	childTuple = vq_relation_constraint_copy(conrel, RelationGetRelid(child_rel),
															 parentCon->conname.data, true);

		if (childTuple == nullptr)
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("child table is missing constraint \"%s\"", parentCon->conname.data)));
		if (!CheckConstraintsMatch(conrel, parentTuple, childTuple))
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("child table \"%s\" has different definition for check constraint \"%s\"",
								   RelationGetRelationName(child_rel), parentCon->conname.data)));

		auto	   *childCon = writable<FormData_vq_constraint>(childTuple);

		// A child constraint that is not passed on to its own children cannot also stand for an
		// inherited one, even when the definitions are equal.
		if (childCon->conlocalonly)
			ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
							errmsg("constraint \"%s\" conflicts with non-inherited constraint on child table \"%s\"",
								   parentCon->conname.data, RelationGetRelationName(child_rel))));
		childCon->coninheritcount++;
		simple_heap_update(conrel, &childTuple->t_self, childTuple);
		CatalogUpdateIndexes(conrel, childTuple);
		heap_freetuple(childTuple);
	}
	relation_close(conrel, RowExclusiveLock);
}

/* Writes reloftype of the relation's class row. */
void
set_reloftype(Relation rel, Oid typeOid)
{
	Relation	classrel = heap_open(relation_oid::vq_class, RowExclusiveLock);
	HeapTuple	tuple = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(RelationGetRelid(rel)));

	if (tuple == nullptr)
		elog(ERROR, "cache lookup failed for relation %u", RelationGetRelid(rel));

	// The change goes to the catalog copy, not to rel->classRow, so callers read the old type from
	// rel before or without relying on this call.
	writable<FormData_vq_class>(tuple)->reloftype = typeOid;
	simple_heap_update(classrel, &tuple->t_self, tuple);
	CatalogUpdateIndexes(classrel, tuple);
	InvokeObjectPostAlterHook(relation_oid::vq_class, RelationGetRelid(rel), 0);
	heap_freetuple(tuple);
	relation_close(classrel, RowExclusiveLock);
}

}	// namespace

// Deletes the normal dependencies of relation relid on one whole object. Finding none is not an
// error, and dependencies of another type or on a single column of the object stay.
void
RemoveNormalDependencyOn(Oid relid, Oid refclassId, Oid refobjId)
{
	Relation	depRel = heap_open(relation_oid::vq_depend, RowExclusiveLock);
	ScanKeyData keys[3];
	// The keys select rows by the dependent side only; the loop below filters on the referenced
	// object.
	const int	nkeys = depend_keys(keys, false, relation_oid::vq_class, relid, true, 0);
	SysScanDescriptor scan = systable_beginscan(depRel, kDependDependerIndex, true, SnapshotNow, nkeys, keys);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		const FormData_vq_depend *dep = depend_row(tup);

		if (dep->refclassid == refclassId && dep->refobjid == refobjId && dep->refobjsubid == 0 &&
			dep->deptype == DEPENDENCY_NORMAL)
			simple_heap_delete(depRel, &tup->t_self);
	}
	systable_endscan(scan);
	relation_close(depRel, RowExclusiveLock);
}

// Attaches child_rel, already opened by the caller, to the named parent. The permission,
// temporary-table, duplicate, cycle and OID checks come first, then the columns and constraints
// are merged, and last the link row is inserted.
void
ATExecAddInherit(Relation child_rel, const RangeVar *parent)
{
	Relation	parent_rel = heap_openrv(parent, ShareUpdateExclusiveLock);

	ATCheckAlterTableTarget(parent_rel);

	// Only a lasting child of a temporary parent is refused here, as it would outlive the parent;
	// a temporary child of a permanent parent passes.
	if (parent_rel->classRow->relpersistence == RELPERSISTENCE_TEMP_LETTER &&
		child_rel->classRow->relpersistence != RELPERSISTENCE_TEMP_LETTER)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("cannot inherit from temporary relation \"%s\"", RelationGetRelationName(parent_rel))));
	if (RelationIsOtherTemp(parent_rel))
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("cannot inherit from temporary relation of another session")));
	if (RelationIsOtherTemp(child_rel))
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("cannot inherit to temporary relation of another session")));

	Relation	inhrel = heap_open(relation_oid::vq_inherits, RowExclusiveLock);
	// One scan both rejects a duplicate parent and finds the highest sequence number in use. With
	// links 1 and 3 the new one gets 4, so gaps are not refilled; with no parent yet it gets 1.
	int32		maxSeq = 0;

	for_each_parent_link(inhrel, RelationGetRelid(child_rel), [&](HeapTuple tup) {
		const auto *inh = vq_row_fixed_part<FormData_vq_inherits>(tup);

		if (inh->inhparent == RelationGetRelid(parent_rel))
			ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE),
							errmsg("relation \"%s\" would be inherited from more than once",
								   RelationGetRelationName(parent_rel))));
		if (inh->inhseqno > maxSeq)
			maxSeq = inh->inhseqno;
	});

	// The child itself is among its descendants, so a table cannot inherit from itself.
	List	   *descendants = find_all_inheritors(RelationGetRelid(child_rel), AccessShareLock, nullptr);

	// If B already inherits from A, the descendants of A are A and B, so attaching A to B is
	// caught here before a loop enters the catalog.
	if (list_member_oid(descendants, RelationGetRelid(parent_rel)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE), errmsg("circular inheritance not allowed"),
						errdetail("\"%s\" is already a child of \"%s\".", parent->relname,
								  RelationGetRelationName(child_rel))));

	if (parent_rel->classRow->relhasoids && !child_rel->classRow->relhasoids)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("table \"%s\" without OIDs cannot inherit from table \"%s\" with OIDs",
							   RelationGetRelationName(child_rel), RelationGetRelationName(parent_rel))));

	MergeAttributesIntoExisting(child_rel, parent_rel);
	MergeConstraintsIntoExisting(child_rel, parent_rel);
	InsertInheritanceLink(RelationGetRelid(child_rel), RelationGetRelid(parent_rel), maxSeq + 1, inhrel);

	relation_close(inhrel, RowExclusiveLock);
	// NoLock closes the relation but keeps the lock taken at the top until the transaction ends,
	// so the parent stays protected until the new link is committed.
	relation_close(parent_rel, NoLock);
}

// Detaches rel from the named parent by deleting the link row and undoing the counts that
// ATExecAddInherit raised. No column, constraint or data is removed from the child.
void
ATExecDropInherit(Relation rel, const RangeVar *parent)
{
	Relation	parent_rel = heap_openrv(parent, AccessShareLock);
	const Oid	parentOid = RelationGetRelid(parent_rel);
	Relation	inhrel = heap_open(relation_oid::vq_inherits, RowExclusiveLock);
	bool		found = false;

	// The helper cannot stop early, so found also keeps a second matching row from being deleted.
	for_each_parent_link(inhrel, RelationGetRelid(rel), [&](HeapTuple tup) {
		if (!found && vq_row_fixed_part<FormData_vq_inherits>(tup)->inhparent == parentOid)
		{
			simple_heap_delete(inhrel, &tup->t_self);
			found = true;
		}
	});
	relation_close(inhrel, RowExclusiveLock);

	if (!found)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
						errmsg("relation \"%s\" is not a parent of relation \"%s\"",
							   RelationGetRelationName(parent_rel), RelationGetRelationName(rel))));

	// Columns inherited from this parent alone become the child's own.
	Relation	attrrel = heap_open(relation_oid::vq_attribute, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(rel);

	for (int i = 0; i < desc->natts; i++)
	{
		const AttributeRecord *att = desc->attrs[i];

		// Only live, inherited columns whose name also exists in this parent lose a count. If a
		// comes from this parent and c from another, a is changed and c is left as it is.
		if (att->attisdropped || att->attinhcount <= 0 || get_attnum(parentOid, att->attname) == 0)
			continue;

		HeapTuple	tuple = SearchSysCacheCopyAttName(RelationGetRelid(rel), att->attname);

		if (tuple == nullptr)
			elog(ERROR, "cache lookup failed for attribute \"%s\" of relation %u", att->attname,
				 RelationGetRelid(rel));

		auto	   *form = writable<FormData_vq_attribute>(tuple);

		// A column with two parents goes from 2 to 1 and stays inherited; one going from 1 to 0
		// must be marked local, or it would be neither local nor inherited.
		if (--form->attinhcount == 0)
			form->attislocal = true;
		simple_heap_update(attrrel, &tuple->t_self, tuple);
		CatalogUpdateIndexes(attrrel, tuple);
		heap_freetuple(tuple);
	}
	relation_close(attrrel, RowExclusiveLock);

	// So do the CHECK constraints of the parent's names (names alone are compared).
	Relation	conrel = heap_open(relation_oid::vq_constraint, RowExclusiveLock);
	// The names are gathered first, as private copies, so the loop that updates the child's
	// constraints does not depend on the parent's rows.
	List	   *names = NIL;
	ListElement *cell;

	foreach(cell, vq_relation_constraints(conrel, parentOid))
	{
		const auto *con = vq_row_fixed_part<FormData_vq_constraint>(static_cast<HeapTuple>(lfirst(cell)));

		if (con->contype == 'c')
			names = lappend(names, pstrdup(con->conname.data));
	}

	foreach(cell, names)
	{
		const char *name = static_cast<const char *>(lfirst(cell));
		HeapTuple	tuple = vq_relation_constraint_copy(conrel, RelationGetRelid(rel), name, true);

		// The child need not have a constraint for each name, since the parent's list here
		// includes those marked conlocalonly, which are not required when attaching.
		if (tuple == nullptr)
			continue;

		auto	   *con = writable<FormData_vq_constraint>(tuple);

		if (con->coninheritcount <= 0)
			elog(ERROR, "relation %u has non-inherited constraint \"%s\"", RelationGetRelid(rel), name);
		// Same counting as for the columns: at 0 the constraint lives on as the child's own.
		if (--con->coninheritcount == 0)
			con->conislocal = true;
		simple_heap_update(conrel, &tuple->t_self, tuple);
		CatalogUpdateIndexes(conrel, tuple);
		heap_freetuple(tuple);
	}
	relation_close(conrel, RowExclusiveLock);

	// The dependency on the parent goes with the link; if it stayed, the detached table would
	// still be tied to the parent when that is dropped.
	RemoveNormalDependencyOn(RelationGetRelid(rel), relation_oid::vq_class, parentOid);
	InvokeObjectPostAlterHookArg(relation_oid::vq_inherits, RelationGetRelid(rel), 0, parentOid, false);
	relation_close(parent_rel, NoLock);
}

// Turns rel into a typed table if its live columns equal those of the composite type in name,
// type, collation and order. It then swaps the dependency and stores the type in the class row;
// the columns themselves are not changed.
void
ATExecAddOf(Relation rel, const TypeName *ofTypename)
{
	HeapTuple	typetuple = typenameType(nullptr, ofTypename, nullptr);

	check_of_type(typetuple);

	// Both values are copied out before ReleaseSysCache, after which the cached tuple must not be
	// read.
	const Oid	typeOid = HeapTupleGetOid(typetuple);
	const Oid	typrelid = vq_row_fixed_part<FormData_vq_type>(typetuple)->typrelid;

	ReleaseSysCache(typetuple);

	Relation	inhrel = heap_open(relation_oid::vq_inherits, AccessShareLock);
	bool		hasParent = false;

	for_each_parent_link(inhrel, RelationGetRelid(rel), [&](HeapTuple) { hasParent = true; });
	relation_close(inhrel, AccessShareLock);
	if (hasParent)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("typed tables cannot inherit")));

	Relation	typeRel = relation_open(typrelid, AccessShareLock);
	TupleDesc	typeDesc = RelationGetDescr(typeRel);
	TupleDesc	tableDesc = RelationGetDescr(rel);
	// Next table column to look at. It runs apart from typeAttno because either side may have
	// dropped columns at different positions.
	int			tableAttno = 0;

	for (int typeAttno = 0; typeAttno < typeDesc->natts; typeAttno++)
	{
		const AttributeRecord *typeAtt = typeDesc->attrs[typeAttno];

		if (typeAtt->attisdropped)
			continue;

		const AttributeRecord *tableAtt = nullptr;

		// Moves to the next live table column. For type (a, b) and table (a, dropped, b), a pairs
		// with slot 0, then b skips slot 1 and pairs with slot 2, leaving tableAttno at 3.
		while (tableAtt == nullptr)
		{
			if (tableAttno >= tableDesc->natts)
				ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
								errmsg("table is missing column \"%s\"", typeAtt->attname)));
			if (!tableDesc->attrs[tableAttno]->attisdropped)
				tableAtt = tableDesc->attrs[tableAttno];
			tableAttno++;
		}

		if (strncmp(tableAtt->attname, typeAtt->attname, NAMEDATALEN) != 0)
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("table has column \"%s\" where type requires \"%s\"", tableAtt->attname,
								   typeAtt->attname)));
		if (tableAtt->atttypid != typeAtt->atttypid || tableAtt->atttypmod != typeAtt->atttypmod ||
			tableAtt->attcollation != typeAtt->attcollation)
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("table \"%s\" has different type for column \"%s\"", RelationGetRelationName(rel),
								   tableAtt->attname)));
	}
	// Whatever live column remains after the last match has no counterpart in the type; dropped
	// ones are harmless.
	for (; tableAttno < tableDesc->natts; tableAttno++)
		if (!tableDesc->attrs[tableAttno]->attisdropped)
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("table has extra column \"%s\"", tableDesc->attrs[tableAttno]->attname)));
	relation_close(typeRel, NoLock);

	// A table that is already typed gives up its tie to the former type, so that only the new one
	// is recorded.
	if (OidIsValid(rel->classRow->reloftype))
		RemoveNormalDependencyOn(RelationGetRelid(rel), relation_oid::vq_type, rel->classRow->reloftype);

	const ObjectAddress tableobj = {relation_oid::vq_class, RelationGetRelid(rel), 0};
	const ObjectAddress typeobj = {relation_oid::vq_type, typeOid, 0};

	recordDependencyOn(&tableobj, &typeobj, DEPENDENCY_NORMAL);
	set_reloftype(rel, typeOid);
}

// Reverses ATExecAddOf by removing the dependency on the type and clearing reloftype. The columns
// stay as they are.
void
ATExecDropOf(Relation rel)
{
	const Oid	oldType = rel->classRow->reloftype;

	if (!OidIsValid(oldType))
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("\"%s\" is not a typed table", RelationGetRelationName(rel))));
	RemoveNormalDependencyOn(RelationGetRelid(rel), relation_oid::vq_type, oldType);
	set_reloftype(rel, InvalidOid);
}
