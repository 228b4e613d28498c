/*
 * tablecmds.cpp
 *	  CREATE TABLE: the declared columns merged with what the parents pass
 *	  on (columns, defaults, CHECK constraints), the inheritance links, and
 *	  the new relation through the catalog layer; and the services of the
 *	  table commands that the catalog writers use.  DROP and TRUNCATE are in
 *	  tablecmds_drop.cpp, the ON COMMIT registry in tablecmds_oncommit.cpp.
 */
#include "vortaq.h"

#include "commands/tablecmds.h"
#include "tcop/utility.h"

#include "access/heapam.h"
#include "catalog/catalog.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "storage/lmgr.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/builtins.h"
#include "utils/rel.h"
#include "catalog/vq_type.h"

#include <cstring>

#include "access/reloptions.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_inherits.h"
#include "commands/tablespace.h"
#include "commands/trigger.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/vq_list.h"
#include "parser/parse_clause.h"
#include "parser/parse_type.h"
#include "port/vq_strings.h"
#include "rewrite/rewriteManip.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/lsyscache_rels.h"
#include "utils/syscache.h"

/*
 * Only a stand-alone composite type may type a table: a composite type
 * whose relation is itself a composite type, not a table's row type.  The
 * type's relation stays locked.
 */
void
check_of_type(HeapTuple typetuple)
{
	// The typtype test comes first because only a composite type has a relation to open through
	// typrelid. A table's row type also passes it and is turned away by the relkind test, so both
	// kinds of failure end in the same error.
	const auto *type = vq_row_fixed_part<FormData_vq_type>(typetuple);
	bool		ok = false;

	if (type->typtype == 'c')
	{
		Relation	typeRelation = relation_open(type->typrelid, AccessShareLock);

		ok = typeRelation->classRow->relkind == 'c';
		relation_close(typeRelation, NoLock);
	}
	if (!ok)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("type %s is not a composite type", format_type_be(HeapTupleGetOid(typetuple)))));
}

// Guards a command that changes or removes a relation: the session must hold no other open
// reference to it, and no trigger event may still be queued for it. The caller must already hold
// its own single reference, since that one is counted.
void
CheckTableNotInUse(Relation rel, const char *stmt)
{
	/* The caller's own reference, and the cache's for a nailed relation. */
	const int	expected_refcnt = rel->isNailed ? 2 : 1;

	// An open cursor on an ordinary table, for example, raises the count to 2 where 1 is expected.
	// The test is for inequality, so a count that is too low is refused as well.
	if (rel->refCount != expected_refcnt)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE),
						errmsg("cannot %s \"%s\" because it is being used by active queries in this session",
							   stmt, RelationGetRelationName(rel))));
	// Trigger events are queued for tables and not for their indexes, so an index skips this test.
	if (rel->classRow->relkind != RELKIND_INDEX && AfterTriggerPendingOnRel(RelationGetRelid(rel)))
		ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE),
						errmsg("cannot %s \"%s\" because it has pending trigger events", stmt,
							   RelationGetRelationName(rel))));
}

/* The storage letters as messages name them. */
const char *
StorageModeName(char storage)
{
	// Zero, the value of a column definition with no storage set, falls to the default like any
	// unknown letter, so the result can go straight into a message.
	switch (storage)
	{
		case 'p':
			return "PLAIN";
		case 'e':
			return "EXTERNAL";
		case 'm':
			return "MAIN";
		case 'x':
			return "EXTENDED";
		default:
			return "???";
	}
}

namespace
{

/*
 * The cooked default of a column whose parents disagree: a tag that
 * analysis never leaves in an expression, so no real default can equal
 * it.  A declared default replaces it; one still in place at the end of
 * the merge is the conflict error.
 */
const Node	default_conflict_marker = {T_A_Star};

// The cast only lets the marker sit in a cooked_default field. It is one shared constant, so
// nobody may write through the pointer or free it.
Node *
conflict_marker()
{
	return const_cast<Node *>(&default_conflict_marker);
}

bool
is_conflict_marker(const Node *node)
{
	// The comparison is by address, so a copy of the marker would not be recognised. The column
	// list must reach the final conflict check without its nodes being copied.
	return node == &default_conflict_marker;
}

void
check_column_count(int count)
{
	if (count > MaxHeapAttributeNumber)
		ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
						errmsg("tables can have at most %d columns", MaxHeapAttributeNumber)));
}

/*
 * The WITH OPTIONS entries of a typed table: each names a column of the
 * type, whose entry takes over the options and is dropped.
 */
void
merge_typed_table_options(List *&schema)
{
	// Each entry is compared with all entries after it. For a type with columns a and b and an
	// option entry for a, the list is a, b, a: the first a takes the options and the last cell
	// goes. In an ordinary table the same loop finds duplicate column names, because there
	// is_from_type is false.
	ListElement *entry;

	foreach(entry, schema)
	{
		ColumnDef  *coldef = static_cast<ColumnDef *>(lfirst(entry));

		// An entry without a type is an options entry. Had an earlier column borne its name, that
		// column's pass would have removed it, so reaching it here means that no such column
		// exists.
		if (coldef->typeName == nullptr)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
							errmsg("column \"%s\" does not exist", coldef->colname)));

		ListElement *prev = entry;
		ListElement *rest = lnext(entry);

		while (rest != nullptr)
		{
			ColumnDef  *restdef = static_cast<ColumnDef *>(lfirst(rest));
			// The successor is read before the cell can be deleted, because the deleted cell can
			// no longer be followed.
			ListElement *next = lnext(rest);

			if (strcmp(coldef->colname, restdef->colname) != 0)
			{
				// prev moves only past cells that stay, since list_delete_cell needs the direct
				// predecessor of the cell it unlinks.
				prev = rest;
				rest = next;
				continue;
			}
			if (!coldef->is_from_type)
				ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
								errmsg("column \"%s\" specified more than once", coldef->colname)));
			coldef->is_not_null = restdef->is_not_null;
			coldef->raw_default = restdef->raw_default;
			coldef->cooked_default = restdef->cooked_default;
			coldef->constraints = restdef->constraints;
			// Clearing the flag makes a second options entry for the same column fail as a
			// duplicate.
			coldef->is_from_type = false;
			schema = list_delete_cell(schema, rest, prev);
			rest = next;
		}
	}
}

/* The parent's stored default of the column, or null. */
Node *
parent_default(TupleDesc desc, AttrNumber attnum)
{
	if (desc->constr == nullptr)
		return nullptr;
	for (int i = 0; i < desc->constr->num_defval; i++)
	{
		// The entries are searched by adnum because only columns with a default have one, so the
		// index in the array is not the column number.
		const ColumnDefaultEntry &def = desc->constr->defval[i];

		if (def.adnum == attnum)
			return static_cast<Node *>(stringToNode(def.adbin));
	}
	return nullptr;
}

/*
 * Adds the CHECK constraint to the inherited list, or counts it again
 * when the same name and expression are already there.
 */
bool
merge_check_constraint(List *constraints, const char *name, Node *expr)
{
	ListElement *cell;

	foreach(cell, constraints)
	{
		ResolvedConstraint *ccon = static_cast<ResolvedConstraint *>(lfirst(cell));

		Assert(ccon->kind == CONSTR_CHECK);
		// The name decides first: equal expressions under different names remain separate
		// constraints, while one name with two expressions is an error.
		if (strcmp(ccon->name, name) != 0)
			continue;
		if (equal(expr, ccon->expr))
		{
			// Two parents with the same constraint leave one entry with inhcount 2. The caller
			// appends nothing when true is returned.
			ccon->inhcount++;
			return true;
		}
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("check constraint name \"%s\" appears multiple times but with different expressions",
							   name)));
	}
	// No entry has this name, so the caller must build one and append it.
	return false;
}

/* What the merge has gathered so far from the parents. */
struct InheritedState
{
	List	   *columns = NIL;		/* ColumnDef, in order */
	// Kept in the order the parents were named, which later gives the links their sequence
	// numbers.
	List	   *parentOids = NIL;
	int			parentsWithOids = 0;
	List	   *checks = NIL;		/* ResolvedConstraint */
	// Set once any two parents disagree on a default and not reset when a later step resolves it,
	// so it only says that a search for markers is worthwhile.
	bool		have_bogus_defaults = false;
};

/* Opens the parent with its checks; the lock stays to the end of the transaction. */
Relation
open_parent(const RangeVar *parent, char relpersistence, const InheritedState &state)
{
	// This lock mode conflicts with itself and with stronger ones, so the parent's definition
	// cannot be altered while its columns are copied, yet ordinary reads and writes go on.
	Relation	rel = heap_openrv(parent, ShareUpdateExclusiveLock);
	const char *name = parent->relname;

	if (rel->classRow->relkind != RELKIND_RELATION)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("inherited relation \"%s\" is not a table", name)));
	if (rel->classRow->relpersistence == RELPERSISTENCE_TEMP && relpersistence != RELPERSISTENCE_TEMP)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("cannot inherit from temporary relation \"%s\"", name)));
	if (rel->classRow->relpersistence == RELPERSISTENCE_TEMP && !rel->isLocalTemp)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("cannot inherit from temporary relation of another session")));
	if (!vq_class_ownercheck(RelationGetRelid(rel), GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_RELATION, RelationGetRelationName(rel));
	// The current parent is added to parentOids only after this function returns, so a match means
	// that it was named twice.
	if (list_member_oid(state.parentOids, RelationGetRelid(rel)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE),
						errmsg("relation \"%s\" would be inherited from more than once", name)));
	return rel;
}

/* One parent column into the inherited list; returns its definition there and its position. */
ColumnDef  *
merge_parent_column(InheritedState &state, const AttributeRecord *attribute, int &childattno)
{
	const char *attname = attribute->attname;
	// Positions count from 1 and 0 means absent, hence the subtraction before list_nth. The
	// position found is also the child's column number.
	const int	exist_attno = ColumnPositionInList(attname, state.columns);

	if (exist_attno > 0)
	{
		ereport(NOTICE, (errmsg("merging multiple inherited definitions of column \"%s\"", attname)));

		ColumnDef  *def = static_cast<ColumnDef *>(list_nth(state.columns, exist_attno - 1));
		Oid			defTypeId;
		int32		deftypmod;

		typenameTypeIdAndMod(nullptr, def->typeName, &defTypeId, &deftypmod);
		// Type and modifier must both agree exactly; nothing is coerced. numeric(10,2) from one
		// parent and numeric(8,2) from another is a conflict.
		if (defTypeId != attribute->atttypid || deftypmod != attribute->atttypmod)
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("inherited column \"%s\" has a type conflict", attname),
							errdetail("%s versus %s", TypeNameToString(def->typeName),
									  format_type_be(attribute->atttypid))));

		const Oid	defCollId = GetColumnDefCollation(nullptr, def, defTypeId);

		if (defCollId != attribute->attcollation)
			ereport(ERROR, (errcode(ERRCODE_COLLATION_MISMATCH),
							errmsg("inherited column \"%s\" has a collation conflict", attname),
							errdetail("\"%s\" versus \"%s\"", get_collation_name(defCollId),
									  get_collation_name(attribute->attcollation))));

		if (def->storage == 0)
			def->storage = attribute->attstorage;
		else if (def->storage != attribute->attstorage)
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("inherited column \"%s\" has a storage parameter conflict", attname),
							errdetail("%s versus %s", StorageModeName(def->storage),
									  StorageModeName(attribute->attstorage))));
		// inhcount is the number of direct parents that supply the column; a third parent with it
		// brings the count to 3.
		def->inhcount++;
		// One parent with NOT NULL is enough to make the child's column NOT NULL.
		def->is_not_null |= attribute->attnotnull;
		childattno = exist_attno;
		return def;
	}

	// The first parent to bring a name fixes the column's place; later parents and the declaration
	// merge into this node without moving it.
	ColumnDef  *def = makeNode(ColumnDef);

	def->colname = pstrdup(attname);
	def->typeName = makeTypeNameFromOid(attribute->atttypid, attribute->atttypmod);
	def->inhcount = 1;
	// Stays false unless the table's own declaration names the column too, in which case
	// merge_declared_column sets it.
	def->is_local = false;
	def->is_not_null = attribute->attnotnull;
	def->is_from_type = false;
	def->storage = attribute->attstorage;
	def->collOid = attribute->attcollation;
	state.columns = lappend(state.columns, def);
	childattno = list_length(state.columns);
	return def;
}

/* The parent's inheritable CHECK constraints, with columns renumbered to the child's. */
void
inherit_checks(InheritedState &state, Relation parent, const int16 *newattno, int natts)
{
	// Must run after all the parent's columns are merged, because a constraint may refer to any of
	// them and newattno has to be complete.
	const TupleConstraints *constr = RelationGetDescr(parent)->constr;

	if (constr == nullptr)
		return;
	for (int i = 0; i < constr->num_check; i++)
	{
		const CheckConstraintEntry &check = constr->check[i];

		if (check.ccnoinherit)
			continue;

		// Stored expressions use the parent's column numbers. If parent column 2 became child
		// column 3, a check on column 2 is rewritten to refer to 3. The comparison with
		// constraints of other parents follows the rewrite, so that both sides use the child's
		// numbering.
		bool		found_whole_row = false;
		Node	   *expr = map_variable_attnos(static_cast<Node *>(stringToNode(check.ccbin)), 1, 0, newattno,
											   natts, &found_whole_row);

		// A whole-row reference stands for the parent's row type, which no renumbering of single
		// columns can turn into the child's.
		if (found_whole_row)
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("cannot convert whole-row table reference"),
							errdetail("Constraint \"%s\" contains a whole-row reference to table \"%s\".",
									  check.ccname, RelationGetRelationName(parent))));
		if (merge_check_constraint(state.checks, check.ccname, expr))
			continue;

		ResolvedConstraint *cooked = palloc0_object<ResolvedConstraint>();

		cooked->kind = CONSTR_CHECK;
		cooked->name = pstrdup(check.ccname);
		// Zero because a CHECK constraint belongs to the table and not to one column.
		cooked->attnum = 0;
		cooked->expr = expr;
		cooked->skip_validation = false;
		cooked->is_local = false;
		cooked->inhcount = 1;
		cooked->is_no_inherit = false;
		state.checks = lappend(state.checks, cooked);
	}
}

// Folds one parent into the state: its columns, then their defaults, then its CHECK constraints.
// Parents are handled in the order given, and that order determines the child's column order.
void
merge_parent(InheritedState &state, const RangeVar *parentName, char relpersistence)
{
	Relation	parent = open_parent(parentName, relpersistence, state);
	TupleDesc	desc = RelationGetDescr(parent);

	state.parentOids = lappend_oid(state.parentOids, RelationGetRelid(parent));
	if (parent->classRow->relhasoids)
		state.parentsWithOids++;

	// Maps parent column numbers, less 1, to child column numbers. With c and x already gathered,
	// a parent whose columns are a, a dropped one and c gives 3, 0, 1. The minimum of one element
	// covers a parent with no columns.
	int16	   *newattno = static_cast<int16 *>(palloc0(sizeof(int16) * Max(desc->natts, 1)));

	for (int i = 0; i < desc->natts; i++)
	{
		const AttributeRecord *attribute = desc->attrs[i];

		// A dropped column is not inherited, but its number remains used in the parent, so its
		// slot in the map stays 0.
		if (attribute->attisdropped)
			continue;

		int			childattno = 0;
		ColumnDef  *def = merge_parent_column(state, attribute, childattno);

		newattno[i] = static_cast<int16>(childattno);
		if (!attribute->atthasdef)
			continue;

		Node	   *this_default = parent_default(desc, attribute->attnum);

		if (this_default == nullptr)
			continue;
		// The first default found is taken and an equal one changes nothing. Defaults 1, 1 and 2
		// from three parents end in the marker, and a fourth parent cannot undo that, since the
		// marker equals no real default.
		if (def->cooked_default == nullptr)
			def->cooked_default = this_default;
		else if (!equal(def->cooked_default, this_default))
		{
			def->cooked_default = conflict_marker();
			state.have_bogus_defaults = true;
		}
	}

	inherit_checks(state, parent, newattno, desc->natts);
	pfree(newattno);
	relation_close(parent, NoLock);
}

/* A declared column into the inherited list: merged with the inherited one of its name, or appended. */
void
merge_declared_column(List *&inhSchema, ColumnDef *newdef)
{
	// An inherited column keeps its place: parent columns a, b and declared columns b, c give a,
	// b, c.
	const char *attname = newdef->colname;
	const int	exist_attno = ColumnPositionInList(attname, inhSchema);

	if (exist_attno == 0)
	{
		inhSchema = lappend(inhSchema, newdef);
		return;
	}

	ereport(NOTICE, (errmsg("merging column \"%s\" with inherited definition", attname)));

	ColumnDef  *def = static_cast<ColumnDef *>(list_nth(inhSchema, exist_attno - 1));
	Oid			defTypeId;
	int32		deftypmod;
	Oid			newTypeId;
	int32		newtypmod;

	typenameTypeIdAndMod(nullptr, def->typeName, &defTypeId, &deftypmod);
	typenameTypeIdAndMod(nullptr, newdef->typeName, &newTypeId, &newtypmod);
	// The declaration may repeat the inherited type but not change it, so that the parent's
	// columns keep the same type in the child.
	if (defTypeId != newTypeId || deftypmod != newtypmod)
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
						errmsg("column \"%s\" has a type conflict", attname),
						errdetail("%s versus %s", TypeNameToString(def->typeName), format_type_be(newTypeId))));

	const Oid	defcollid = GetColumnDefCollation(nullptr, def, defTypeId);
	const Oid	newcollid = GetColumnDefCollation(nullptr, newdef, newTypeId);

	if (defcollid != newcollid)
		ereport(ERROR, (errcode(ERRCODE_COLLATION_MISMATCH),
						errmsg("column \"%s\" has a collation conflict", attname),
						errdetail("\"%s\" versus \"%s\"", get_collation_name(defcollid),
								  get_collation_name(newcollid))));

	// Zero means that no storage was given: a declaration without one accepts the inherited
	// setting, and only two different explicit settings conflict.
	if (def->storage == 0)
		def->storage = newdef->storage;
	else if (newdef->storage != 0 && def->storage != newdef->storage)
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
						errmsg("column \"%s\" has a storage parameter conflict", attname),
						errdetail("%s versus %s", StorageModeName(def->storage),
								  StorageModeName(newdef->storage))));

	def->is_local = true;
	// A declaration can add NOT NULL but cannot take away what a parent requires.
	def->is_not_null |= newdef->is_not_null;
	// Both fields are replaced together. This drops an inherited default or the conflict marker,
	// and it keeps the rule that collect_defaults asserts: a column with a raw default has no
	// cooked one. Without a declared default the inherited one stays.
	if (newdef->raw_default != nullptr)
	{
		def->raw_default = newdef->raw_default;
		def->cooked_default = newdef->cooked_default;
	}
}

}								/* namespace */

// Returns the position of the first column with this name, counted from 1, or 0 when there is
// none. Names are compared exactly, with case.
int
ColumnPositionInList(const char *colname, List *columns)
{
	int			position = 0;
	ListElement *cell;

	foreach(cell, columns)
	{
		position++;
		if (strcmp(colname, static_cast<ColumnDef *>(lfirst(cell))->colname) == 0)
			return position;
	}
	return 0;
}

// Builds the final column list in three steps: options of a typed table, parents, then the
// declared columns on top. Inherited columns therefore come first. The definitions passed in are
// modified and reused in the result, so the caller must go on with the returned list and not with
// the one it gave.
List *
MergeAttributes(List *schema, List *supers, char relpersistence, List **supOids, List **supconstr,
				int *supOidCount)
{
	/* Checked before anything else, so that a huge list fails at once. */
	check_column_count(list_length(schema));
	// Has to precede the merge with the parents, which needs a type name in each declared column
	// and relies on there being no duplicates.
	merge_typed_table_options(schema);

	InheritedState state;
	ListElement *cell;

	foreach(cell, supers)
		merge_parent(state, static_cast<RangeVar *>(lfirst(cell)), relpersistence);

	// Without inherited columns, whether for lack of parents or because the parents have none, the
	// declared list is already the result.
	if (state.columns != NIL)
	{
		foreach(cell, schema)
			merge_declared_column(state.columns, static_cast<ColumnDef *>(lfirst(cell)));
		schema = state.columns;
		// Counted again because the merged list can be longer than either source: a declaration
		// within the limit may exceed it once the parents' columns are added.
		check_column_count(list_length(schema));
	}

	/* A declared default resolves a conflict; any other is an error now. */
	if (state.have_bogus_defaults)
	{
		foreach(cell, schema)
		{
			// The flag may be stale, so each column is examined: a conflict that a declaration
			// resolved has no marker left.
			const ColumnDef *def = static_cast<ColumnDef *>(lfirst(cell));

			if (is_conflict_marker(def->cooked_default))
				ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_DEFINITION),
								errmsg("column \"%s\" inherits conflicting default values", def->colname),
								errhint("To resolve the conflict, specify a default explicitly.")));
		}
	}

	*supOids = state.parentOids;
	*supconstr = state.checks;
	*supOidCount = state.parentsWithOids;
	return schema;
}

void
SetRelationHasSubclass(Oid relationId, bool relhassubclass)
{
	Relation	relationRelation = heap_open(relation_oid::vq_class, RowExclusiveLock);
	// A private copy is taken because the row is changed in place below; the entry in the shared
	// cache must not be written to.
	HeapTuple	tuple = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(relationId));

	if (tuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for relation %u", relationId);
		__builtin_unreachable();
	}

	auto	   *classtuple = const_cast<FormData_vq_class *>(vq_row_fixed_part<FormData_vq_class>(tuple));

	// An unchanged flag saves a new row version, but then no update announces anything. The
	// explicit invalidation in the other branch still makes sessions rebuild their cached entry
	// for the relation.
	if (classtuple->relhassubclass != relhassubclass)
	{
		classtuple->relhassubclass = relhassubclass;
		simple_heap_update(relationRelation, &tuple->t_self, tuple);
		CatalogUpdateIndexes(relationRelation, tuple);
	}
	else
		CacheInvalidateHeapTuple(relationRelation, tuple, nullptr);
	heap_freetuple(tuple);
	relation_close(relationRelation, RowExclusiveLock);
}

// Records one parent of a child: the row in the inheritance catalog, the dependency and the
// parent's flag. The caller opens inhRelation with a lock that permits writing and closes it, so
// one opening serves all the parents.
void
InsertInheritanceLink(Oid relationId, Oid parentOid, int32 seqNumber, Relation inhRelation)
{
	Datum		values[Natts_vq_inherits];
	bool		nulls[Natts_vq_inherits] = {};

	// The column numbers start at 1 and the arrays at 0. All three columns are filled, so nulls
	// stays false throughout.
	values[Anum_vq_inherits_inhrelid - 1] = ObjectIdGetDatum(relationId);
	values[Anum_vq_inherits_inhparent - 1] = ObjectIdGetDatum(parentOid);
	values[Anum_vq_inherits_inhseqno - 1] = Int32GetDatum(seqNumber);

	HeapTuple	tuple = heap_form_tuple(RelationGetDescr(inhRelation), values, nulls);

	(void) simple_heap_insert(inhRelation, tuple);
	CatalogUpdateIndexes(inhRelation, tuple);
	heap_freetuple(tuple);

	const ObjectAddress childobject = {relation_oid::vq_class, relationId, 0};
	const ObjectAddress parentobject = {relation_oid::vq_class, parentOid, 0};

	// The child depends on the parent, and a normal dependency means that dropping the parent is
	// refused unless CASCADE is given.
	recordDependencyOn(&childobject, &parentobject, DEPENDENCY_NORMAL);
	InvokeObjectPostAlterHookArg(relation_oid::vq_inherits, relationId, 0, parentOid, false);
	SetRelationHasSubclass(parentOid, true);
}

namespace
{

/*
 * The tablespace of the new relation: the named one, or the default that
 * default_tablespace (temp_tablespaces for a temporary table) chooses,
 * with the creator's right to it; never the shared one.
 */
Oid
choose_tablespace(const CreateStmt *stmt)
{
	// A tablespace named in the statement must exist, as the false argument makes a missing one an
	// error. An invalid id from the default stands for the database's own tablespace.
	const Oid	tablespaceId = stmt->tablespacename != nullptr
		? get_tablespace_oid(stmt->tablespacename, false)
		: GetDefaultTablespace(stmt->relation->relpersistence);

	// The database's own tablespace needs no CREATE right, whether it was chosen by default or
	// named explicitly.
	if (OidIsValid(tablespaceId) && tablespaceId != MyDatabaseTableSpace)
	{
		const AclResult aclresult = vq_tablespace_aclcheck(tablespaceId, GetUserId(), ACL_CREATE);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error(aclresult, VQ_PRIVKIND_TABLESPACE, get_tablespace_name(tablespaceId));
	}
	if (tablespaceId == tablespace_oid::vq_global)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("only shared relations can be placed in vq_global tablespace")));
	return tablespaceId;
}

/*
 * The defaults of the merged columns: raw ones for the catalog layer to
 * analyse (PendingColumnDefault), inherited ones as they are
 * (ResolvedConstraint).  The descriptor's columns are not marked as having
 * a default: storing each default marks its column, and a column marked
 * before its default row exists makes the relation's cache entry, rebuilt
 * at the next command-counter step, miss that row.
 */
void
collect_defaults(List *schema, List **rawDefaults, List **cookedDefaults)
{
	AttrNumber	attnum = 0;
	ListElement *cell;

	foreach(cell, schema)
	{
		const ColumnDef *colDef = static_cast<ColumnDef *>(lfirst(cell));

		// Counts every column, with or without a default, because the position in the merged list
		// is the column number. For columns a and b with a default on b alone, the entry gets
		// number 2.
		attnum++;
		if (colDef->raw_default != nullptr)
		{
			PendingColumnDefault *rawEnt = palloc_object<PendingColumnDefault>();

			Assert(colDef->cooked_default == nullptr);
			rawEnt->attnum = attnum;
			rawEnt->raw_default = colDef->raw_default;
			*rawDefaults = lappend(*rawDefaults, rawEnt);
		}
		else if (colDef->cooked_default != nullptr)
		{
			ResolvedConstraint *cooked = palloc0_object<ResolvedConstraint>();

			cooked->kind = CONSTR_DEFAULT;
			cooked->name = nullptr;
			cooked->attnum = attnum;
			cooked->expr = colDef->cooked_default;
			cooked->skip_validation = false;
			cooked->is_local = true;
			cooked->inhcount = 0;
			cooked->is_no_inherit = false;
			*cookedDefaults = lappend(*cookedDefaults, cooked);
		}
	}
}

}								/* namespace */

// Creates the relation and returns its id. The checks and the merge run first, then the catalog
// rows are written with the inherited constraints, then the links to the parents; raw defaults and
// declared constraints come last, since they are analysed against the existing relation.
Oid
DefineRelation(CreateStmt *stmt, char relkind, Oid ownerId)
{
	char		relname[NAMEDATALEN];

	// A longer name is cut to NAMEDATALEN - 1 bytes and stays terminated.
	strlcpy(relname, stmt->relation->relname, NAMEDATALEN);

	if (stmt->oncommit != ONCOMMIT_NOOP && stmt->relation->relpersistence != RELPERSISTENCE_TEMP)
		ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
						errmsg("ON COMMIT can only be used on temporary tables")));
	if (stmt->constraints != NIL && relkind == RELKIND_FOREIGN_TABLE)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("constraints are not supported on foreign tables")));

	const Oid	namespaceId = RangeVarGetAndCheckCreationNamespace(stmt->relation, NoLock, nullptr);

	if (stmt->relation->relpersistence == RELPERSISTENCE_TEMP && InSecurityRestrictedOperation())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("cannot create temporary table within security-restricted operation")));

	const Oid	tablespaceId = choose_tablespace(stmt);

	// Only the recorded owner is affected: the rights to the tablespace, the type and the parents
	// are tested for the current user, even when another owner is passed.
	if (!OidIsValid(ownerId))
		ownerId = GetUserId();

	static const char *const validnsps[] = {"toast", nullptr};
	// The options are validated by the call that follows, whose parsed result is discarded; what
	// gets stored is this untyped form. The list of namespaces admits options with the toast
	// prefix.
	const Datum reloptions = transformRelOptions(Datum(0), stmt->options, nullptr, validnsps, true, false);

	(void) heap_reloptions(relkind, reloptions, true);

	Oid			ofTypeId = InvalidOid;

	if (stmt->ofTypename != nullptr)
	{
		ofTypeId = typenameTypeId(nullptr, stmt->ofTypename);

		const AclResult aclresult = vq_type_aclcheck(ofTypeId, GetUserId(), ACL_USAGE);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error_type(aclresult, ofTypeId);
	}

	List	   *inheritOids = NIL;
	List	   *old_constraints = NIL;
	int			parentOidCount = 0;
	List	   *schema = MergeAttributes(stmt->tableElts, stmt->inhRelations, stmt->relation->relpersistence,
										 &inheritOids, &old_constraints, &parentOidCount);

	const bool	localHasOids = interpretOidsOption(stmt->options, relkind == RELKIND_RELATION);
	TupleDesc	descriptor = BuildDescForRelation(schema);

	// One parent with OIDs is enough to give the child OIDs, even when its own options do not ask
	// for them.
	descriptor->tdhasoid = localHasOids || parentOidCount > 0;

	List	   *rawDefaults = NIL;
	List	   *cookedDefaults = NIL;

	collect_defaults(schema, &rawDefaults, &cookedDefaults);

	const Oid	relationId = heap_create_with_catalog(
		relname, namespaceId, tablespaceId, InvalidOid, InvalidOid, ofTypeId, ownerId, descriptor,
		list_concat(cookedDefaults, old_constraints), relkind, stmt->relation->relpersistence, false, false,
		localHasOids, parentOidCount, stmt->oncommit, reloptions, true, allowSystemTableMods, false);

	// The sequence numbers start at 1 and follow the order of the parents in the statement.
	if (inheritOids != NIL)
	{
		Relation	inhRelation = heap_open(relation_oid::vq_inherits, RowExclusiveLock);
		int32		seqNumber = 1;
		ListElement *cell;

		foreach(cell, inheritOids)
			InsertInheritanceLink(relationId, lfirst_oid(cell), seqNumber++, inhRelation);
		relation_close(inhRelation, RowExclusiveLock);
	}

	// Makes the catalog rows written so far visible to this transaction; without it the
	// relation_open below would not find the new relation.
	CommandCounterIncrement();

	Relation	rel = relation_open(relationId, AccessExclusiveLock);

	// Raw defaults and constraints may mention the table's columns, so they need the opened
	// relation to be analysed. Inherited ones were already handed over at creation.
	if (rawDefaults != NIL || stmt->constraints != NIL)
		(void) AddRelationNewConstraints(rel, rawDefaults, stmt->constraints, true, true, false);

	// The reference is given up but the exclusive lock stays until the transaction ends.
	relation_close(rel, NoLock);
	return relationId;
}
