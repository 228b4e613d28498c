/*
 * tablecmds_foreignkeys.cpp
 *	  ALTER TABLE ... ADD FOREIGN KEY (also REFERENCES in CREATE TABLE):
 *	  the key columns on both sides, the unique index of the referenced
 *	  table, the equality operators, the constraint row, its four triggers,
 *	  and the check of the rows that exist already.
 */
#include "vortaq.h"

#include "commands/tablecmds.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/catalog.h"
#include "catalog/vq_class.h"
#include "catalog/vq_index.h"
#include "catalog/vq_opclass.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_syscache_table.h"
#include "commands/trigger.h"
#include "executor/tupleslot.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "parser/parse_coerce.h"
#include "parser/parser.h"
#include "storage/bufmgr.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <cstring>

namespace
{


// Resolves the names in list order through the attribute cache and fills attnums and atttypids in
// step, so slot i of both belongs to the i-th name. Both arrays need INDEX_MAX_KEYS slots. A name
// given twice is not refused here; for the referenced side transformFkeyCheckAttrs does that.
int
transformColumnNameList(Oid relId, List *colList, int16 *attnums, Oid *atttypids)
{
	ListElement *cell;
	int			attnum = 0;

	foreach(cell, colList)
	{
		const char *attname = strVal(lfirst(cell));
		HeapTuple	atttuple = SearchSysCacheAttName(relId, attname);

		if (atttuple == nullptr)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
							errmsg("column \"%s\" referenced in foreign key constraint does not exist", attname)));
		// Tested before the slot is written: with INDEX_MAX_KEYS names stored, one more ends in
		// this error and not in a write past the arrays.
		if (attnum >= INDEX_MAX_KEYS)
			ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
							errmsg("cannot have more than %d keys in a foreign key", INDEX_MAX_KEYS)));

		const auto *att = vq_row_fixed_part<AttributeRecord>(atttuple);

		attnums[attnum] = att->attnum;
		atttypids[attnum] = att->atttypid;
		ReleaseSysCache(atttuple);
		attnum++;
	}
	return attnum;
}

// Points straight at the column numbers inside the array value, with no copy made here. Both
// callers finish with the pointer before they close the index.
const int16 *
index_keys(Relation index)
{
	bool		isnull = true;
	const Datum d = SysCacheGetAttr(IndexByIndexOid, index->indexTuple, Anum_vq_index_indkey, &isnull);

	return reinterpret_cast<const int16 *>(ARR_DATA_PTR(reinterpret_cast<ArrayHeader *>(DatumGetPointer(d))));
}

// Entry j is the operator class of key column j, parallel to index_keys, and the same limit on the
// pointer's life applies.
const Oid  *
index_classes(Relation index)
{
	bool		isnull = true;
	const Datum d = SysCacheGetAttr(IndexByIndexOid, index->indexTuple, Anum_vq_index_indclass, &isnull);

	return reinterpret_cast<const Oid *>(ARR_DATA_PTR(reinterpret_cast<ArrayHeader *>(DatumGetPointer(d))));
}

// Serves a REFERENCES clause without a column list. Besides numbers, types and operator classes in
// index order, it hands back the column names, which the caller stores in the constraint node and
// needs for its message about incompatible types.
int
transformFkeyGetPrimaryKey(Relation pkrel, Oid *indexOid, List **attnamelist, int16 *attnums, Oid *atttypids,
						   Oid *opclasses)
{
	ListElement *cell;
	Relation	found = nullptr;

	foreach(cell, RelationGetIndexList(pkrel))
	{
		Relation	index = index_open(lfirst_oid(cell), AccessShareLock);

		if (index->indexRow->indisprimary && index->indexRow->indisvalid)
		{
			// Until a deferrable key is checked, two rows may share its value, so a referencing
			// row would have no single row to depend on.
			if (!index->indexRow->indimmediate)
				ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
								errmsg("cannot use a deferrable primary key for referenced table \"%s\"",
									   RelationGetRelationName(pkrel))));
			// Leaving the loop here skips the index_close below: the index found stays open
			// because its keys and classes are read after the loop.
			found = index;
			break;
		}
		index_close(index, AccessShareLock);
	}
	if (found == nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("there is no primary key for referenced table \"%s\"", RelationGetRelationName(pkrel))));

	*indexOid = RelationGetRelid(found);

	const int16 *keys = index_keys(found);
	const Oid  *classes = index_classes(found);
	const int	n = found->indexRow->indnatts;

	*attnamelist = NIL;
	for (int i = 0; i < n; i++)
	{
		// Column numbers count from 1 and the descriptor's array from 0, so key column 3 is
		// attrs[2].
		attnums[i] = keys[i];
		atttypids[i] = RelationGetDescr(pkrel)->attrs[keys[i] - 1]->atttypid;
		opclasses[i] = classes[i];
		*attnamelist = lappend(*attnamelist, makeString(pstrdup(RelationGetDescr(pkrel)->attrs[keys[i] - 1]->attname)));
	}
	// The index lock can go at once, since the caller holds AccessExclusiveLock on the table,
	// which a DROP INDEX has to lock first.
	index_close(found, AccessShareLock);
	return n;
}

// Finds an immediate unique index over exactly the named columns, in whatever order the index has
// them, and returns its OID. The classes come out in the order of attnums: for attnums {3, 1} and
// index keys {1, 3} with classes {A, B}, opclasses becomes {B, A}.
Oid
transformFkeyCheckAttrs(Relation pkrel, int numattrs, const int16 *attnums, Oid *opclasses)
{
	// The match below only asks whether each named column is in the index. Without this test the
	// list (1, 1) would pass for an index on (1, 2): the counts agree and column 1 is found twice,
	// though column 2 was never named.
	for (int i = 0; i < numattrs; i++)
		for (int j = i + 1; j < numattrs; j++)
			if (attnums[i] == attnums[j])
				ereport(ERROR, (errcode(ERRCODE_INVALID_FOREIGN_KEY),
								errmsg("foreign key referenced-columns list must not contain duplicates")));

	ListElement *cell;
	Oid			result = InvalidOid;
	bool		found_deferrable = false;

	foreach(cell, RelationGetIndexList(pkrel))
	{
		Relation	index = index_open(lfirst_oid(cell), AccessShareLock);
		const auto *form = index->indexRow;
		// A partial index proves uniqueness for some of the rows only, and an expression is not a
		// column that a key could name, so both kinds are passed over.
		bool		matches = form->indnatts == numattrs && form->indisunique && form->indisvalid &&
			heap_attisnull(index->indexTuple, Anum_vq_index_indpred) &&
			heap_attisnull(index->indexTuple, Anum_vq_index_indexprs);

		if (matches)
		{
			const int16 *keys = index_keys(index);
			const Oid  *classes = index_classes(index);

			// A candidate that fails partway leaves entries behind in opclasses. That does no
			// harm, because a later match overwrites all numattrs of them, and without a match the
			// function ends in an error.
			for (int i = 0; i < numattrs && matches; i++)
			{
				bool		present = false;

				for (int j = 0; j < numattrs; j++)
					if (attnums[i] == keys[j])
					{
						opclasses[i] = classes[j];
						present = true;
						break;
					}
				matches = present;
			}
			// A deferrable index is remembered but not refused yet, as a later index on the same
			// columns may be immediate. If none is, the flag selects the more exact message.
			if (matches && !form->indimmediate)
			{
				found_deferrable = true;
				matches = false;
			}
		}
		if (matches)
			result = RelationGetRelid(index);
		index_close(index, AccessShareLock);
		if (OidIsValid(result))
			break;
	}

	if (!OidIsValid(result))
	{
		if (found_deferrable)
			ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
							errmsg("cannot use a deferrable unique constraint for referenced table \"%s\"",
								   RelationGetRelationName(pkrel))));
		ereport(ERROR, (errcode(ERRCODE_INVALID_FOREIGN_KEY),
						errmsg("there is no unique constraint matching given keys for referenced table \"%s\"",
							   RelationGetRelationName(pkrel))));
	}
	return result;
}

// Tells how a value of the source type becomes the target type, as a path and a cast function, so
// that the caller can compare two conversions. Equal types count as a relabel without a function,
// the same answer as for a cast that changes no bytes.
VqCoercionPath
findFkeyCast(Oid targetTypeId, Oid sourceTypeId, Oid *funcid)
{
	if (targetTypeId == sourceTypeId)
	{
		*funcid = InvalidOid;
		return VQ_PATH_RELABEL;
	}

	const VqCoercionPath path = find_coercion_pathway(targetTypeId, sourceTypeId, COERCION_IMPLICIT, funcid);

	if (path == VQ_PATH_NONE)
		elog(ERROR, "could not find cast from %u to %u", sourceTypeId, targetTypeId);
	return path;
}

// REFERENCES on the whole table is enough; failing that, every key column needs it by itself. The
// caller applies this to the referenced and to the referencing table.
void
CheckReferencesPrivilege(Relation rel, const int16 *attnums, int natts)
{
	const Oid	roleid = GetUserId();

	if (vq_class_aclcheck(RelationGetRelid(rel), roleid, ACL_REFERENCES) == ACLCHECK_OK)
		return;
	for (int i = 0; i < natts; i++)
	{
		const AclResult aclresult = vq_attribute_aclcheck(RelationGetRelid(rel), attnums[i], roleid, ACL_REFERENCES);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error(aclresult, VQ_PRIVKIND_COLUMN, RelationGetRelationName(rel));
	}
}

// For these operand types the cast path alone does not settle how values compare: two different
// array types can both reach anyarray the same way, yet their elements compare by different rules.
bool
is_polymorphic(Oid typid)
{
	return typid == type_oid::anyelement || typid == type_oid::anyarray || typid == type_oid::anynonarray ||
		typid == type_oid::anyenum || typid == type_oid::anyrange;
}

// Creates one row-level AFTER trigger on relid, with refrelid as the other table of the key. The
// relation in the statement stays null because the table is passed by OID.
void
create_fk_trigger(Oid relid, Oid refrelid, const Constraint *fk, Oid constraintOid, Oid indexOid,
				  const char *funcname, int16 event, const char *trigname, bool keeps_deferral)
{
	auto	   *stmt = makeNode(CreateTriggerDefStmt);

	stmt->trigger_name = pstrdup(trigname);
	stmt->relation = nullptr;
	stmt->function_name = SystemFuncName(pstrdup(funcname));
	stmt->arguments = NIL;
	stmt->for_each_row = true;
	stmt->timing = TRIGGER_TYPE_AFTER;
	stmt->events = event;
	stmt->update_columns = NIL;
	stmt->when_clause = nullptr;
	stmt->is_constraint = true;
	// Without keeps_deferral the trigger always fires at the end of its statement, whatever the
	// constraint says. A DEFERRABLE INITIALLY DEFERRED key with ON DELETE CASCADE thus cascades at
	// once, while its two check triggers wait.
	stmt->deferrable = keeps_deferral && fk->deferrable;
	stmt->initially_deferred = keeps_deferral && fk->initdeferred;
	stmt->referenced_relation = nullptr;

	// Makes the constraint row and the triggers created so far visible to CreateTrigger; a command
	// does not see its own catalog changes before this.
	CommandCounterIncrement();
	(void) CreateTrigger(stmt, nullptr, relid, refrelid, constraintOid, indexOid, true);
}

const char *
action_function(char action, bool on_delete)
{
	switch (action)
	{
		case 'a':
			return on_delete ? "RI_FKey_noaction_del" : "RI_FKey_noaction_upd";
		case 'r':
			return on_delete ? "RI_FKey_restrict_del" : "RI_FKey_restrict_upd";
		case 'c':
			return on_delete ? "RI_FKey_cascade_del" : "RI_FKey_cascade_upd";
		case 'n':
			return on_delete ? "RI_FKey_setnull_del" : "RI_FKey_setnull_upd";
		case 'd':
			return on_delete ? "RI_FKey_setdefault_del" : "RI_FKey_setdefault_upd";
		default:
			elog(ERROR, "unrecognized FK action type: %d", static_cast<int>(action));
			__builtin_unreachable();
	}
}

// The first two triggers sit on the referenced table and carry out the delete and update actions;
// the last two sit on the referencing table and check new and changed rows. The two OIDs therefore
// swap places between the pairs. Only the action 'a' lets a trigger of the first pair be deferred.
void
createForeignKeyTriggers(Relation rel, Oid refRelOid, const Constraint *fk, Oid constraintOid, Oid indexOid)
{
	const Oid	myRelOid = RelationGetRelid(rel);

	create_fk_trigger(refRelOid, myRelOid, fk, constraintOid, indexOid, action_function(fk->fk_del_action, true),
					  TRIGGER_TYPE_DELETE, "RI_ConstraintTrigger_a", fk->fk_del_action == 'a');
	create_fk_trigger(refRelOid, myRelOid, fk, constraintOid, indexOid, action_function(fk->fk_upd_action, false),
					  TRIGGER_TYPE_UPDATE, "RI_ConstraintTrigger_a", fk->fk_upd_action == 'a');
	create_fk_trigger(myRelOid, refRelOid, fk, constraintOid, indexOid, "RI_FKey_check_ins", TRIGGER_TYPE_INSERT,
					  "RI_ConstraintTrigger_c", true);
	create_fk_trigger(myRelOid, refRelOid, fk, constraintOid, indexOid, "RI_FKey_check_upd", TRIGGER_TYPE_UPDATE,
					  "RI_ConstraintTrigger_c", true);
	// Each call above advances the counter only before its own trigger, so the last one still
	// needs this.
	CommandCounterIncrement();
}

}							// namespace

// Settles columns, index, privileges and operators before it writes the constraint row and the
// triggers. Existing rows are not read here: needsCheck tells the caller whether they must be,
// which is so unless validation is skipped or the old constraint already proved the same
// comparison. oldDesc describes the table before a column type change and may be null.
Oid
ATAddForeignKeyConstraint(Relation rel, Constraint *fk, TupleDesc oldDesc, Oid *referencedOid, Oid *indexOidOut,
						  bool *needsCheck)
{
	// A known OID wins over the name, so the lookup cannot land on another table.
	Relation	pkrel = OidIsValid(fk->old_pktable_oid) ? heap_open(fk->old_pktable_oid, AccessExclusiveLock)
		: heap_openrv(fk->pktable, AccessExclusiveLock);

	if (RelationGetForm(pkrel)->relkind != RELKIND_RELATION)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("referenced relation \"%s\" is not a table", RelationGetRelationName(pkrel))));
	if (!allowSystemTableMods && IsSystemRelation(pkrel))
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("permission denied: \"%s\" is a system catalog", RelationGetRelationName(pkrel))));

	const char	pkpersist = RelationGetForm(pkrel)->relpersistence;

	// The referenced table must last at least as long as the referencing one. An unlogged table is
	// emptied after a crash, which would leave permanent rows pointing at nothing; temporary rows
	// of another session cannot be read from this one.
	switch (RelationGetForm(rel)->relpersistence)
	{
		case RELPERSISTENCE_PERMANENT:
			if (pkpersist != RELPERSISTENCE_PERMANENT)
				ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
								errmsg("constraints on permanent tables may reference only permanent tables")));
			break;
		case RELPERSISTENCE_UNLOGGED:
			if (pkpersist != RELPERSISTENCE_PERMANENT && pkpersist != RELPERSISTENCE_UNLOGGED)
				ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
								errmsg("constraints on unlogged tables may reference only permanent or unlogged tables")));
			break;
		case RELPERSISTENCE_TEMP:
			if (pkpersist != RELPERSISTENCE_TEMP)
				ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
								errmsg("constraints on temporary tables may reference only temporary tables")));
			if (!pkrel->isLocalTemp || !rel->isLocalTemp)
				ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
								errmsg("constraints on temporary tables must involve temporary tables of this session")));
			break;
		default:
			break;
	}

	int16		fkattnum[INDEX_MAX_KEYS] = {};
	int16		pkattnum[INDEX_MAX_KEYS] = {};
	Oid			fktypoid[INDEX_MAX_KEYS] = {};
	Oid			pktypoid[INDEX_MAX_KEYS] = {};
	Oid			opclasses[INDEX_MAX_KEYS] = {};
	Oid			pfeqoperators[INDEX_MAX_KEYS] = {};
	Oid			ppeqoperators[INDEX_MAX_KEYS] = {};
	Oid			ffeqoperators[INDEX_MAX_KEYS] = {};
	Oid			indexOid = InvalidOid;

	const int	numfks = transformColumnNameList(RelationGetRelid(rel), fk->fk_attrs, fkattnum, fktypoid);
	int			numpks;

	if (fk->pk_attrs == NIL)
		numpks = transformFkeyGetPrimaryKey(pkrel, &indexOid, &fk->pk_attrs, pkattnum, pktypoid, opclasses);
	else
	{
		numpks = transformColumnNameList(RelationGetRelid(pkrel), fk->pk_attrs, pkattnum, pktypoid);
		indexOid = transformFkeyCheckAttrs(pkrel, numpks, pkattnum, opclasses);
	}

	CheckReferencesPrivilege(pkrel, pkattnum, numpks);
	CheckReferencesPrivilege(rel, fkattnum, numfks);

	// Has to come before the loop, which runs to numpks but also indexes the arrays and the name
	// list of the referencing side.
	if (numfks != numpks)
		ereport(ERROR, (errcode(ERRCODE_INVALID_FOREIGN_KEY),
						errmsg("number of referencing and referenced columns for foreign key disagree")));

	// Only a constraint being rebuilt brings its old operators. The flag starts true for it, and
	// one column that compares differently clears it for good.
	bool		old_check_ok = fk->old_conpfeqop != NIL;
	const ListElement *old_pfeqop_item = list_head(fk->old_conpfeqop);

	for (int i = 0; i < numpks; i++)
	{
		HeapTuple	cla_ht = SearchSysCache(OperatorClassByOid, ObjectIdGetDatum(opclasses[i]));

		if (cla_ht == nullptr)
		{
			elog(ERROR, "cache lookup failed for opclass %u", opclasses[i]);
			__builtin_unreachable();
		}

		const auto *cla = vq_row_fixed_part<FormData_vq_opclass>(cla_ht);
		// These fields are copied out because cla points into the cached row, which must not be
		// read after its release.
		const Oid	amid = cla->opcmethod;
		const Oid	opfamily = cla->opcfamily;
		const Oid	opcintype = cla->opcintype;

		ReleaseSysCache(cla_ht);
		if (amid != access_method_oid::btree)
			elog(ERROR, "only b-tree indexes are supported for foreign keys");

		const Oid	ppeqop = get_opfamily_member(opfamily, opcintype, opcintype, BTREE_EQUAL);

		if (!OidIsValid(ppeqop))
			elog(ERROR, "missing operator %d(%u,%u) in opfamily %u", BTREE_EQUAL, opcintype, opcintype, opfamily);

		// Operator families list base types, so a column whose type is a domain over int4 is
		// looked up as int4.
		const Oid	fktyped = getBaseType(fktypoid[i]);
		Oid			pfeqop = get_opfamily_member(opfamily, opcintype, fktyped, BTREE_EQUAL);
		Oid			ffeqop = InvalidOid;
		Oid			pfeqop_right = InvalidOid;

		if (OidIsValid(pfeqop))
		{
			pfeqop_right = fktyped;
			ffeqop = get_opfamily_member(opfamily, fktyped, fktyped, BTREE_EQUAL);
		}
		// The direct way needs both operators. For an int8 key and an int4 column the family must
		// have int8 = int4 and int4 = int4. If either is missing, both sides are converted to the
		// class's input type when implicit casts allow it, and one operator then serves all three
		// comparisons.
		if (!(OidIsValid(pfeqop) && OidIsValid(ffeqop)))
		{
			Oid			input_typeids[2] = {pktypoid[i], fktypoid[i]};
			Oid			target_typeids[2] = {opcintype, opcintype};

			if (can_coerce_type(2, input_typeids, target_typeids, COERCION_IMPLICIT))
			{
				pfeqop = ffeqop = ppeqop;
				pfeqop_right = opcintype;
			}
		}
		if (!(OidIsValid(pfeqop) && OidIsValid(ffeqop)))
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("foreign key constraint \"%s\" cannot be implemented", fk->conname),
							errdetail("Key columns \"%s\" and \"%s\" are of incompatible types: %s and %s.",
									  strVal(list_nth(fk->fk_attrs, i)), strVal(list_nth(fk->pk_attrs, i)),
									  format_type_be(fktypoid[i]), format_type_be(pktypoid[i]))));

		if (old_check_ok)
		{
			// The old operators are compared position by position; an old list that runs out early
			// counts as a difference.
			old_check_ok = old_pfeqop_item != nullptr && pfeqop == lfirst_oid(old_pfeqop_item);
			if (old_check_ok && oldDesc != nullptr)
			{
				const Oid	old_fktype = oldDesc->attrs[fkattnum[i] - 1]->atttypid;
				const Oid	new_fktype = fktypoid[i];
				Oid			old_castfunc = InvalidOid;
				Oid			new_castfunc = InvalidOid;
				const VqCoercionPath old_path = findFkeyCast(pfeqop_right, old_fktype, &old_castfunc);
				const VqCoercionPath new_path = findFkeyCast(pfeqop_right, new_fktype, &new_castfunc);

				// Same operator, cast path and cast function mean that the stored values are
				// compared as before, so rows that passed the old constraint still pass. A change
				// from varchar to text under a text operator keeps the old check if varchar
				// reaches text by a plain relabel.
				old_check_ok = new_path == old_path && new_castfunc == old_castfunc &&
					(!is_polymorphic(pfeqop_right) || old_fktype == new_fktype);
			}
			if (old_pfeqop_item != nullptr)
				old_pfeqop_item = lnext(old_pfeqop_item);
		}
		pfeqoperators[i] = pfeqop;
		ppeqoperators[i] = ppeqop;
		ffeqoperators[i] = ffeqop;
	}

	// Written before the triggers, which record its OID. The operator arrays run parallel to both
	// column lists.
	const Oid	constrOid =
		CreateConstraintEntry(fk->conname, RelationGetNamespace(rel), 'f', fk->deferrable, fk->initdeferred,
							  fk->initially_valid, RelationGetRelid(rel), fkattnum, numfks, InvalidOid, indexOid,
							  RelationGetRelid(pkrel), pkattnum, pfeqoperators, ppeqoperators, ffeqoperators, numpks,
							  fk->fk_upd_action, fk->fk_del_action, fk->fk_matchtype, nullptr, nullptr, nullptr,
							  nullptr, true, 0, true, false);

	createForeignKeyTriggers(rel, RelationGetRelid(pkrel), fk, constrOid, indexOid);

	*referencedOid = RelationGetRelid(pkrel);
	*indexOidOut = indexOid;
	*needsCheck = !old_check_ok && !fk->skip_validation;
	// The lock stays until the transaction ends, so no other session can remove referenced rows
	// before the new triggers are in force.
	relation_close(pkrel, NoLock);
	return constrOid;
}

// Tries one query over both tables first and falls back to a call per row if that reports false.
// There is no result: a row without its match has to surface as an error.
void
validateForeignKeyConstraint(const char *conname, Relation rel, Relation pkrel, Oid pkindOid, Oid constraintOid)
{
	ereport(DEBUG1, (errmsg("validating foreign key constraint \"%s\"", conname)));

	// A trigger entry that exists only in memory, hence the invalid OID. It carries no key
	// columns; the constraint OID identifies the key, so the constraint row must already be in the
	// catalog.
	TriggerEntry trig{};

	trig.oid = InvalidOid;
	trig.name = pstrdup(conname);
	trig.enabled = TRIGGER_FIRES_ON_ORIGIN;
	trig.internal = true;
	trig.constraint_relation = RelationGetRelid(pkrel);
	trig.constraint_index = pkindOid;
	trig.constraint = constraintOid;
	trig.deferrable = false;
	trig.initially_deferred = false;

	if (RI_Initial_Check(&trig, rel, pkrel))
		return;

	// Without the rights for the one query: every row through the insert check, as the owner of the referenced table.
	Snapshot	snapshot = RegisterSnapshot(GetLatestSnapshot());
	HeapScanDescriptor scan = heap_beginscan(rel, snapshot, 0, nullptr);
	HeapTuple	tuple;

	while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		FunctionCallFrame fcinfo{};
		TriggerCallData trigdata{};

		// Imitates what the trigger manager passes for an AFTER INSERT row trigger: the row goes
		// into trigger_tuple, and new_tuple is left null because only an update has a second
		// version.
		trigdata.type = T_TriggerCallData;
		trigdata.event = TRIGGER_EVENT_INSERT | TRIGGER_EVENT_ROW;
		trigdata.relation = rel;
		trigdata.trigger_tuple = tuple;
		trigdata.new_tuple = nullptr;
		trigdata.trigger = &trig;
		// The row lies in the page the scan holds pinned, so row and buffer are good only until
		// the next heap_getnext.
		trigdata.trigger_buffer = scan->rs_cbuf;
		trigdata.new_buffer = InvalidBuffer;

		fcinfo.context = reinterpret_cast<Node *>(&trigdata);
		// Trigger functions take no SQL arguments; everything reaches them through context.
		fcinfo.nargs = 0;
		(void) RI_FKey_check_ins(&fcinfo);
		// Lets a cancel request stop the check of a large table between two rows.
		InterruptCheck();
	}
	// The scan reads through the snapshot, so it ends before the snapshot is given back.
	heap_endscan(scan);
	UnregisterSnapshot(snapshot);
}
