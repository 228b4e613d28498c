/*
 * tablecmds_alter.cpp
 *	  ALTER TABLE and its relatives: the lock level, the lookup of the
 *	  target, the preparation of every sub-command for every affected
 *	  relation, the nine ordered passes, and the column sub-commands (add,
 *	  drop, default, NOT NULL, statistics, storage, column options, the OID
 *	  column, foreign-table options).  A pass after the last
 *	  tests new NOT NULL columns against the stored rows.
 */
#include "vortaq.h"

#include "commands/tablecmds.h"

#include "catalog/vq_constraint_writer.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/inheritance.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/toasting.h"
#include "access/reloptions.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_foreign_table.h"
#include "foreign/foreign.h"
#include "catalog/vq_class.h"
#include "catalog/vq_index.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "utils/array.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/vq_list.h"
#include "parser/parse_clause.h"
#include "access/genam.h"
#include "access/multixact.h"
#include "access/xlog.h"
#include "catalog/dependency_scan.h"
#include "commands/cluster.h"
#include "commands/tablespace.h"
#include "commands/trigger.h"
#include "rewrite/rewriteDefine.h"
#include "executor/execExpr.h"
#include "executor/execProject.h"
#include "commands/defrem.h"
#include "optimizer/clauses.h"
#include "catalog/objectaddress.h"
#include "catalog/storage.h"
#include "catalog/index.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_syscache_table.h"
#include "commands/typecmds.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/parse_coerce.h"
#include "parser/parse_collate.h"
#include "parser/parse_expr.h"
#include "parser/parse_relation.h"
#include "parser/parse_utilcmd.h"
#include "parser/parser.h"
#include "utils/ruleutils.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "optimizer/planner.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "storage/predicate.h"
#include "storage/procarray.h"
#include "parser/parse_type.h"
#include "rewrite/rewriteHandler.h"
#include "catalog/vq_builtin_oids.h"
#include "utils/array.h"
#include "utils/lsyscache_types.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_rels.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <strings.h>

namespace
{

/* Relation-kind target bits of the permission test, in the order the wrong-kind text lists them. */
constexpr int32 AT_TARGET_TABLE = 1;
// The values are single bits, and bit n is named by entry n of vq_target_words, so a new kind
// needs both a new bit and a word at the same position. 8 is bit 3, which the text calls "index".
constexpr int32 AT_TARGET_VIEW = 2;
constexpr int32 AT_TARGET_MATVIEW = 4;
constexpr int32 AT_TARGET_INDEX = 8;
constexpr int32 AT_TARGET_COMPOSITE = 16;
constexpr int32 AT_TARGET_FOREIGN = 32;
/* What each bit's kind is called in the wrong-kind text, bit 0 first. */
constexpr std::array<const char *, 6> vq_target_words = {
	"table", "view", "materialized view", "index", "composite type", "foreign table",
};

/* The target sets of more than one kind that sub-commands use. */
constexpr int32 AT_TARGETS_COLUMNS = AT_TARGET_TABLE | AT_TARGET_COMPOSITE | AT_TARGET_FOREIGN;
// This set is 1 + 2 + 32 = 35, which vq_listed_target_sets does not hold, so a failed test reports
// "of the wrong type" and names no kinds.
constexpr int32 AT_TARGETS_DEFAULT = AT_TARGET_TABLE | AT_TARGET_VIEW | AT_TARGET_FOREIGN;
constexpr int32 AT_TARGETS_NOT_NULL = AT_TARGET_TABLE | AT_TARGET_FOREIGN;
constexpr int32 AT_TARGETS_ATTRIBUTE_OPTIONS =
	AT_TARGET_TABLE | AT_TARGET_MATVIEW | AT_TARGET_INDEX | AT_TARGET_FOREIGN;
constexpr int32 AT_TARGETS_STORAGE = AT_TARGET_TABLE | AT_TARGET_MATVIEW;
constexpr int32 AT_TARGETS_TABLESPACE = AT_TARGET_TABLE | AT_TARGET_MATVIEW | AT_TARGET_INDEX;
constexpr int32 AT_TARGETS_REL_OPTIONS = AT_TARGET_TABLE | AT_TARGET_VIEW | AT_TARGET_MATVIEW | AT_TARGET_INDEX;
/* A row without the common permission test (its preparation checks, or it is never accepted). */
constexpr int32 AT_NO_KIND_TEST = -1;

/*
 * The target sets whose wrong-kind text lists their kinds; any other set
 * (table, view or foreign table, say) is "of the wrong type".
 */
constexpr std::array<int32, 10> vq_listed_target_sets = {
	AT_TARGET_TABLE,
	AT_TARGET_VIEW,
	AT_TARGET_TABLE | AT_TARGET_VIEW,
	AT_TARGETS_STORAGE,
	AT_TARGETS_TABLESPACE,
	AT_TARGETS_REL_OPTIONS,
	AT_TARGET_FOREIGN,
	AT_TARGETS_NOT_NULL,
	AT_TARGETS_ATTRIBUTE_OPTIONS,
	AT_TARGETS_COLUMNS,
};

/* The passes, run in this order. */
constexpr int AT_NUM_PASSES = 9;
// Drops run first, so that one statement can drop a column and add another of the same name
// whatever order they are written in: the collision test of ATExecAddColumn runs in the later
// AT_PASS_ADD_COL.
constexpr int AT_PASS_DROP = 0;
constexpr int AT_PASS_ALTER_TYPE = 1;
// These two passes hold what ATPostAlterTypeParse queues while AT_PASS_ALTER_TYPE runs, so they
// have to come after it. A pass covers the whole queue before the next one starts, which means a
// re-created foreign key finds the re-created unique index even when that index belongs to another
// table of the run.
constexpr int AT_PASS_OLD_INDEX = 2;
constexpr int AT_PASS_OLD_CONSTR = 3;
constexpr int AT_PASS_EMPTY = 4;		/* no sub-command goes to it */
// New columns come before new indexes, and those before new constraints, so that an index or
// constraint in the same statement can use a column the statement adds.
constexpr int AT_PASS_ADD_COL = 5;
constexpr int AT_PASS_ADD_INDEX = 6;
constexpr int AT_PASS_ADD_CONSTR = 7;
constexpr int AT_PASS_MISC = 8;

/* What ALTER TABLE does with one sub-command kind. */
enum class VqPrep : uint8
{
	none,				/* the permission test alone */
	recurse,			/* permission test, then the descendants */
	// After prep_column_change the kind is switched to its recursing form when descendants are
	// wanted. The children are then reached during execution, not queued here.
	add_column,
	drop_column,
	statistics,
	owner,				/* no test here: the owner change does its own */
	tablespace,			/* permission test, then the target tablespace */
	constraint,			/* permission test; the recursing form when recursing */
	add_inherit,		/* permission test; typed tables refused */
	alter_type,			/* permission test, then the conversion of the column */
	set_with_oids,		/* permission test, then the OID column's definition */
	set_without_oids,	/* permission test, then a DROP COLUMN "oid" */
	refused,			/* never accepted */
};

// Tells ATPrepCmd which relation kinds accept a sub-command, what extra preparation it gets and
// which pass it is queued in. ATPrepCmd overrides the pass in one case: a column default without
// an expression is a removal and goes to AT_PASS_DROP.
struct VqSubcommandRule
{
	// Repeats the row's own index, which lets the compile-time test below prove that the rows are
	// in order.
	AlterTableSubcommandKind kind;
	int32		targets;		/* AT_NO_KIND_TEST: none */
	VqPrep		prep;
	int8		pass;
};

/* One row per AlterTableSubcommandKind, in code order (checked below). */
constexpr std::array<VqSubcommandRule, AT_GenericOptions + 1> vq_subcommand_rules = {{
	{AT_AddColumn, AT_TARGETS_COLUMNS, VqPrep::add_column, AT_PASS_ADD_COL},
	{AT_AddColumnRecurse, AT_NO_KIND_TEST, VqPrep::refused, AT_PASS_ADD_COL},
	{AT_AddColumnToView, AT_TARGET_VIEW, VqPrep::add_column, AT_PASS_ADD_COL},
	{AT_ColumnDefault, AT_TARGETS_DEFAULT, VqPrep::recurse, AT_PASS_ADD_CONSTR},
	{AT_DropNotNull, AT_TARGETS_NOT_NULL, VqPrep::recurse, AT_PASS_DROP},
	{AT_SetNotNull, AT_TARGETS_NOT_NULL, VqPrep::recurse, AT_PASS_ADD_CONSTR},
	{AT_SetStatistics, AT_NO_KIND_TEST, VqPrep::statistics, AT_PASS_MISC},
	{AT_SetOptions, AT_TARGETS_ATTRIBUTE_OPTIONS, VqPrep::none, AT_PASS_MISC},
	{AT_ResetOptions, AT_TARGETS_ATTRIBUTE_OPTIONS, VqPrep::none, AT_PASS_MISC},
	{AT_SetStorage, AT_TARGETS_STORAGE, VqPrep::recurse, AT_PASS_MISC},
	{AT_DropColumn, AT_TARGETS_COLUMNS, VqPrep::drop_column, AT_PASS_DROP},
	{AT_DropColumnRecurse, AT_NO_KIND_TEST, VqPrep::refused, AT_PASS_DROP},
	{AT_AddIndex, AT_TARGET_TABLE, VqPrep::none, AT_PASS_ADD_INDEX},
	{AT_ReAddIndex, AT_NO_KIND_TEST, VqPrep::refused, AT_PASS_OLD_INDEX},
	{AT_AddConstraint, AT_TARGET_TABLE, VqPrep::constraint, AT_PASS_ADD_CONSTR},
	{AT_AddConstraintRecurse, AT_NO_KIND_TEST, VqPrep::refused, AT_PASS_ADD_CONSTR},
	{AT_ReAddConstraint, AT_NO_KIND_TEST, VqPrep::refused, AT_PASS_OLD_CONSTR},
	{AT_ValidateConstraint, AT_TARGET_TABLE, VqPrep::constraint, AT_PASS_MISC},
	{AT_ValidateConstraintRecurse, AT_NO_KIND_TEST, VqPrep::refused, AT_PASS_MISC},
	{AT_ProcessedConstraint, AT_NO_KIND_TEST, VqPrep::refused, AT_PASS_MISC},
	{AT_AddIndexConstraint, AT_TARGET_TABLE, VqPrep::none, AT_PASS_ADD_CONSTR},
	{AT_DropConstraint, AT_TARGET_TABLE, VqPrep::constraint, AT_PASS_DROP},
	{AT_DropConstraintRecurse, AT_NO_KIND_TEST, VqPrep::refused, AT_PASS_DROP},
	{AT_AlterColumnType, AT_TARGETS_COLUMNS, VqPrep::alter_type, AT_PASS_ALTER_TYPE},
	{AT_AlterColumnGenericOptions, AT_TARGET_FOREIGN, VqPrep::none, AT_PASS_MISC},
	{AT_ChangeOwner, AT_NO_KIND_TEST, VqPrep::owner, AT_PASS_MISC},
	{AT_ClusterOn, AT_TARGETS_STORAGE, VqPrep::none, AT_PASS_MISC},
	{AT_DropCluster, AT_TARGETS_STORAGE, VqPrep::none, AT_PASS_MISC},
	{AT_AddOids, AT_TARGET_TABLE, VqPrep::set_with_oids, AT_PASS_ADD_COL},
	{AT_AddOidsRecurse, AT_NO_KIND_TEST, VqPrep::refused, AT_PASS_ADD_COL},
	{AT_DropOids, AT_TARGET_TABLE, VqPrep::set_without_oids, AT_PASS_DROP},
	{AT_SetTableSpace, AT_TARGETS_TABLESPACE, VqPrep::tablespace, AT_PASS_MISC},
	{AT_SetRelOptions, AT_TARGETS_REL_OPTIONS, VqPrep::none, AT_PASS_MISC},
	{AT_ResetRelOptions, AT_TARGETS_REL_OPTIONS, VqPrep::none, AT_PASS_MISC},
	{AT_ReplaceRelOptions, AT_TARGETS_REL_OPTIONS, VqPrep::none, AT_PASS_MISC},
	{AT_EnableTrig, AT_TARGET_TABLE, VqPrep::none, AT_PASS_MISC},
	{AT_EnableAlwaysTrig, AT_TARGET_TABLE, VqPrep::none, AT_PASS_MISC},
	{AT_EnableReplicaTrig, AT_TARGET_TABLE, VqPrep::none, AT_PASS_MISC},
	{AT_DisableTrig, AT_TARGET_TABLE, VqPrep::none, AT_PASS_MISC},
	{AT_EnableTrigAll, AT_TARGET_TABLE, VqPrep::none, AT_PASS_MISC},
	{AT_DisableTrigAll, AT_TARGET_TABLE, VqPrep::none, AT_PASS_MISC},
	{AT_EnableTrigUser, AT_TARGET_TABLE, VqPrep::none, AT_PASS_MISC},
	{AT_DisableTrigUser, AT_TARGET_TABLE, VqPrep::none, AT_PASS_MISC},
	{AT_EnableRule, AT_TARGET_TABLE, VqPrep::none, AT_PASS_MISC},
	{AT_EnableAlwaysRule, AT_TARGET_TABLE, VqPrep::none, AT_PASS_MISC},
	{AT_EnableReplicaRule, AT_TARGET_TABLE, VqPrep::none, AT_PASS_MISC},
	{AT_DisableRule, AT_TARGET_TABLE, VqPrep::none, AT_PASS_MISC},
	{AT_AddInherit, AT_TARGET_TABLE, VqPrep::add_inherit, AT_PASS_MISC},
	{AT_DropInherit, AT_TARGET_TABLE, VqPrep::none, AT_PASS_MISC},
	{AT_AddOf, AT_TARGET_TABLE, VqPrep::none, AT_PASS_MISC},
	{AT_DropOf, AT_TARGET_TABLE, VqPrep::none, AT_PASS_MISC},
	{AT_GenericOptions, AT_TARGET_FOREIGN, VqPrep::none, AT_PASS_MISC},
}};

// rule_of indexes the table by the kind's value, so a row out of place would silently apply
// another kind's rule. A forgotten row is caught too: the array's size is fixed, so the last
// element would be left zeroed, and its kind 0 would not match its index.
constexpr bool
every_kind_has_its_row()
{
	for (size_t i = 0; i < vq_subcommand_rules.size(); i++)
		if (vq_subcommand_rules[i].kind != static_cast<AlterTableSubcommandKind>(i))
			return false;
	return true;
}
static_assert(every_kind_has_its_row(), "vq_subcommand_rules: row i must be the rule of kind i");

// A rule's pass becomes an index into AlterTableRelState::subcmds, which has AT_NUM_PASSES
// elements, so an out-of-range value would write outside the array.
constexpr bool
passes_are_named()
{
	for (const VqSubcommandRule &rule : vq_subcommand_rules)
		if (rule.pass < 0 || rule.pass >= AT_NUM_PASSES || rule.pass == AT_PASS_EMPTY)
			return false;
	return true;
}
static_assert(passes_are_named(), "vq_subcommand_rules: a pass out of range, or the empty one");

/* One affected relation of an ALTER TABLE run. */
struct AlterTableRelState
{
	// The key of the entry: ATFindOrAddRelState keeps one entry per relid in the queue.
	Oid			relid;
	char		relkind;
	// The descriptor as it was when the relation entered the queue. ATRewriteTable decodes the
	// stored rows with it after the catalogs have changed, and ATExecAlterColumnType compares
	// against it to notice a second type change of one column.
	TupleDesc	oldDesc;
	// One list per pass, in the order the sub-commands were prepared. ATPostAlterTypeParse also
	// appends to the two lists for old indexes and constraints directly, without going through
	// ATPrepCmd.
	List	   *subcmds[AT_NUM_PASSES];
	// Filled for a new column with a default and for a changed column type. The entries are
	// computed only if rewrite is also set; a type change that keeps the stored bytes leaves an
	// entry here that no scan evaluates.
	List	   *newvals;		/* RecomputedColumn */
	List	   *constraints;	/* PendingConstraintCheck */
	List	   *foreignKeys;	/* PendingForeignKeyCheck, checked after every rewrite */
	// Asks for a scan of the stored rows even when nothing is rewritten. A rewrite tests the NOT
	// NULL columns whether or not this is set.
	bool		newNotNull;
	// Set when stored rows must be written anew: a new column with a default, a type change that
	// alters the values, or an OID column that comes or goes. It also stops the reuse of old index
	// files, since those point at rows of the old heap.
	bool		rewrite;
	Oid			newTableSpace;	/* SET TABLESPACE's target, 0 none */
	/* Indexes and constraints over a column whose type changes, with their definition texts. */
	List	   *changedConstraintOids;
	// Runs parallel to changedConstraintOids: element i of one belongs to element i of the other,
	// so both lists must grow at the same end. The index pair below follows the same rule.
	List	   *changedConstraintDefs;
	List	   *changedIndexOids;
	List	   *changedIndexDefs;
};

/* A column whose value the rewrite computes for every stored row. */
struct RecomputedColumn
{
	AttrNumber	attnum;
	// Evaluated against the old row, so it may refer to columns whose type changes in the same
	// run.
	Expr	   *expr;			/* planned */
	// Set by ATRewriteTable at the start of its scan and tied to that scan's executor state; it is
	// not usable after the state is freed.
	ExpressionState *exprstate;
};

/* A new CHECK constraint the stored rows must pass. */
struct PendingConstraintCheck
{
	char	   *name;
	List	   *qual;			/* implicit-AND list */
	List	   *qualstate;
};

/* A new foreign key whose existing rows are checked once every table of the run is rewritten. */
struct PendingForeignKeyCheck
{
	char	   *name;
	Oid			refrelid;
	Oid			refindid;
	Oid			conid;
};

/* The work queue of one run, and the pass now running (-1 before the first). */
struct VqWorkQueue
{
	List	   *entries = NIL;
	// ATPrepCmd compares against this, so that a sub-command cannot be queued for a pass that has
	// started or finished, where it would be silently skipped.
	int			currentPass = -1;
};

// A plain reinterpretation without a test of the node tag: the caller has to know the type, here
// from the sub-command's kind. Null stays null, which lets an absent definition pass through.
template<typename T>
T *
as(Node *node)
{
	return reinterpret_cast<T *>(node);
}

// A relation kind without a bit gives 0, which shares no bit with any target set. A sequence ('S')
// therefore fails every kind test made through check_target_kind.
int32
target_bit(char relkind)
{
	switch (relkind)
	{
		case 'r':
			return AT_TARGET_TABLE;
		case 'v':
			return AT_TARGET_VIEW;
		case 'm':
			return AT_TARGET_MATVIEW;
		case 'i':
			return AT_TARGET_INDEX;
		case 'c':
			return AT_TARGET_COMPOSITE;
		case 'f':
			return AT_TARGET_FOREIGN;
		default:
			return 0;
	}
}

// The range test has to come before the table access, because the kind is the index. Kinds marked
// refused, such as AT_DropColumnRecurse, are ones a caller may not ask for: ATPrepCmd or
// ATPostAlterTypeParse assigns most of them itself after this lookup.
const VqSubcommandRule &
rule_of(const AlterTableSubcommand *cmd)
{
	if (cmd->kind < 0 || cmd->kind >= static_cast<int32>(vq_subcommand_rules.size()) ||
		vq_subcommand_rules[cmd->kind].prep == VqPrep::refused)
	{
		elog(ERROR, "unrecognized alter table type: %d", static_cast<int>(cmd->kind));
		__builtin_unreachable();
	}
	return vq_subcommand_rules[cmd->kind];
}

[[noreturn]] void
ATWrongRelkindError(Relation rel, int32 targets)
{
	const char *relname = RelationGetRelationName(rel);

	if (std::find(vq_listed_target_sets.begin(), vq_listed_target_sets.end(), targets) == vq_listed_target_sets.end())
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is of the wrong type", relname)));

	// The kinds of the set in bit order: "a", "a or b", "a, b, or c".
	const int	count = __builtin_popcount(static_cast<uint32>(targets));
	// For AT_TARGETS_TABLESPACE, bits 0, 2 and 3 are set and count is 3, giving "table,
	// materialized view, or index". For AT_TARGETS_STORAGE count is 2, so the comma is left out:
	// "table or materialized view".
	std::string kinds;
	int			listed = 0;

	for (size_t bit = 0; bit < vq_target_words.size(); bit++)
	{
		if ((targets & (1 << bit)) == 0)
			continue;
		if (listed > 0)
			kinds += count > 2 ? ", " : " ";
		if (listed > 0 && listed == count - 1)
			kinds += "or ";
		kinds += vq_target_words[bit];
		listed++;
	}
	// The fixed article "a" fits because every listed set starts, in bit order, with "table",
	// "view" or "foreign table". A listed set starting with "index" would need other wording.
	ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a %s", relname, kinds.c_str())));
	__builtin_unreachable();
}

void
check_target_kind(Relation rel, int32 targets)
{
	if ((target_bit(rel->classRow->relkind) & targets) == 0)
		ATWrongRelkindError(rel, targets);
}

void
check_owner(Relation rel)
{
	if (!vq_class_ownercheck(RelationGetRelid(rel), GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_RELATION, RelationGetRelationName(rel));
}

// The common test of the rule table: relation kind first, then ownership, then the system catalog
// restriction that allowSystemTableMods lifts. ATPrepCmd runs it for the relations it prepares;
// the execution functions run it again for children they reach themselves, since those never went
// through ATPrepCmd.
void
ATSimplePermissions(Relation rel, int32 targets)
{
	check_target_kind(rel, targets);
	check_owner(rel);
	if (!allowSystemTableMods && IsSystemRelation(rel))
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("permission denied: \"%s\" is a system catalog", RelationGetRelationName(rel))));
}

// A linear search, so that all work on one relation meets in one entry however it is reached,
// directly, as a child or through a type. New entries go to the tail, where the loops of
// ATRunSubcommands that are walking the queue still come to them.
AlterTableRelState *
ATFindOrAddRelState(VqWorkQueue &queue, Relation rel)
{
	ListElement *cell;

	foreach(cell, queue.entries)
	{
		auto	   *entry = static_cast<AlterTableRelState *>(lfirst(cell));

		if (entry->relid == RelationGetRelid(rel))
			return entry;
	}

	auto	   *entry = palloc0_object<AlterTableRelState>();

	entry->relid = RelationGetRelid(rel);
	entry->relkind = rel->classRow->relkind;
	// A copy, because the relation's own descriptor follows the catalog changes of the run while
	// the stored rows keep the old layout until the rewrite.
	entry->oldDesc = CreateTupleDescCopyConstr(RelationGetDescr(rel));
	queue.entries = lappend(queue.entries, entry);
	return entry;
}

/* Resolves SET TABLESPACE's target, checking CREATE on it; one per relation and statement. */
void
ATPrepSetTableSpace(AlterTableRelState *entry, const char *tablespacename)
{
	const Oid	tablespaceId = get_tablespace_oid(tablespacename, false);

	// No CREATE privilege is asked for when the target is the database's own tablespace.
	if (OidIsValid(tablespaceId) && tablespaceId != MyDatabaseTableSpace)
	{
		const AclResult aclresult = vq_tablespace_aclcheck(tablespaceId, GetUserId(), ACL_CREATE);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error(aclresult, VQ_PRIVKIND_TABLESPACE, tablespacename);
	}
	// A valid newTableSpace means an earlier sub-command has set the target already. A second one
	// is refused even if it names the same tablespace.
	if (OidIsValid(entry->newTableSpace))
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("cannot have multiple SET TABLESPACE subcommands")));
	entry->newTableSpace = tablespaceId;
}

void		ATPrepCmd(VqWorkQueue &queue, Relation rel, AlterTableSubcommand *cmd, bool recurse, bool recursing,
					  LOCKMODE lockmode);
void		ATRecurseToTypedTables(VqWorkQueue &queue, Relation rel, AlterTableSubcommand *cmd, LOCKMODE lockmode);

/* The preparation of ADD and DROP COLUMN: typed tables refused, a composite type's typed tables reached. */
void
prep_column_change(VqWorkQueue &queue, Relation rel, AlterTableSubcommand *cmd, bool add, bool recursing,
				   LOCKMODE lockmode)
{
	// A typed table takes its columns from its composite type, so a direct change is refused. With
	// recursing set the change comes from that type through ATRecurseToTypedTables, and the table
	// has to follow it.
	if (OidIsValid(rel->classRow->reloftype) && !recursing)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg(add ? "cannot add column to typed table" : "cannot drop column from typed table")));
	// The change is prepared for the typed tables as sub-commands of their own, each queued in its
	// table's entry.
	if (rel->classRow->relkind == 'c')
		ATRecurseToTypedTables(queue, rel, cmd, lockmode);
}

/* The definition SET WITH OIDS adds: "oid" of type oid, NOT NULL, local. */
ColumnDef *
oid_column_definition()
{
	ColumnDef  *def = makeNode(ColumnDef);

	def->colname = pstrdup("oid");
	def->typeName = makeTypeNameFromOid(type_oid::oid, -1);
	// ATExecAddColumn takes an inhcount above 0 as a definition handed down by a parent and then
	// tries to merge. With 0 the table named in the statement gets a fresh column; the children
	// receive a copy with 1.
	def->inhcount = 0;
	def->is_local = true;
	def->is_not_null = true;
	def->storage = 0;
	return def;
}
void		ATRecurseToDescendants(VqWorkQueue &queue, Relation rel, AlterTableSubcommand *cmd, bool recurse,
								   LOCKMODE lockmode);
void		ATPrepAlterColumnType(VqWorkQueue &queue, AlterTableRelState *entry, Relation rel, bool recurse,
								  bool recursing, AlterTableSubcommand *cmd, LOCKMODE lockmode);

void
ATRecurseToDescendants(VqWorkQueue &queue, Relation rel, AlterTableSubcommand *cmd, bool recurse,
					   LOCKMODE lockmode)
{
	// Relations other than plain tables have no descendants to visit here. For them the recurse
	// flag is simply ignored.
	if (!recurse || rel->classRow->relkind != RELKIND_RELATION)
		return;

	List	   *children = find_all_inheritors(RelationGetRelid(rel), lockmode, nullptr);
	ListElement *cell;

	foreach(cell, children)
	{
		const Oid	childrelid = lfirst_oid(cell);

		// The list of find_all_inheritors includes the starting relation, which the caller is
		// preparing itself. Without this test it would be queued twice.
		if (childrelid == RelationGetRelid(rel))
			continue;

		// Opened with NoLock because find_all_inheritors was given lockmode to lock the whole
		// tree.
		Relation	child = relation_open(childrelid, NoLock);

		CheckTableNotInUse(child, "ALTER TABLE");
		// The list already holds the descendants of every level, so the child is prepared with
		// recurse false. With A, B under A and C under B, C would otherwise be queued once from A
		// and again from B. The recursing flag tells the preparation that a parent makes the same
		// change.
		ATPrepCmd(queue, child, cmd, false, true, lockmode);
		relation_close(child, NoLock);
	}
}

/* Prepares the sub-command of a composite type for every table typed by it. */
void
ATRecurseToTypedTables(VqWorkQueue &queue, Relation rel, AlterTableSubcommand *cmd, LOCKMODE lockmode)
{
	List	   *tables = find_typed_table_dependencies(rel->classRow->reltype, RelationGetRelationName(rel),
													   cmd->drop_behaviour);
	ListElement *cell;

	foreach(cell, tables)
	{
		// find_typed_table_dependencies reads vq_class without locking the tables it returns, so
		// the lock is taken here. Closing with NoLock keeps it.
		Relation	table = relation_open(lfirst_oid(cell), lockmode);

		CheckTableNotInUse(table, "ALTER TABLE");
		// Unlike the walk over descendants, this passes recurse true: a typed table may have
		// inheritance children, and they are not in the list.
		ATPrepCmd(queue, table, cmd, true, true, lockmode);
		relation_close(table, NoLock);
	}
}

// Turns one sub-command into queued work for rel and, for kinds that recurse during preparation,
// for its descendants as well. The relation's entry is found or made first, then permissions are
// tested, then the rule's extra preparation runs, and last a private copy of the sub-command joins
// the list of its pass. Apart from the system change to the queue, nothing is executed here.
void
ATPrepCmd(VqWorkQueue &queue, Relation rel, AlterTableSubcommand *cmd, bool recurse, bool recursing,
		  LOCKMODE lockmode)
{
	AlterTableRelState *entry = ATFindOrAddRelState(queue, rel);

	// Every relation gets its own copy, because preparation and execution modify it: the kind is
	// switched to a recursing form here, and ATAddCheckConstraint writes a chosen name into the
	// constraint.
	cmd = static_cast<AlterTableSubcommand *>(copyObject(cmd));

	const VqSubcommandRule &rule = rule_of(cmd);
	int			pass = rule.pass;

	if (rule.targets != AT_NO_KIND_TEST)
		ATSimplePermissions(rel, rule.targets);

	switch (rule.prep)
	{
		case VqPrep::recurse:
			ATRecurseToDescendants(queue, rel, cmd, recurse, lockmode);
			// Without an expression this is DROP DEFAULT. It has to run before AT_PASS_ALTER_TYPE,
			// which converts an existing default to the new type and fails if it cannot. SET
			// DEFAULT stays in the later pass, where the column has its new type.
			if (cmd->kind == AT_ColumnDefault && cmd->definition == nullptr)
				pass = AT_PASS_DROP;
			break;
		case VqPrep::statistics:
			// Its own test: the owner may change statistics targets of a system catalog.
			ATRecurseToDescendants(queue, rel, cmd, recurse, lockmode);
			check_target_kind(rel, AT_TARGETS_ATTRIBUTE_OPTIONS);
			check_owner(rel);
			break;
		case VqPrep::add_column:
		case VqPrep::drop_column:
			prep_column_change(queue, rel, cmd, rule.prep == VqPrep::add_column, recursing, lockmode);
			// The descendants are left to ATExecAddColumn and ATExecDropColumn, which must look at
			// each child's inheritance count before deciding whether to merge, drop or just
			// decrement.
			if (recurse)
				cmd->kind = rule.prep == VqPrep::add_column ? AT_AddColumnRecurse : AT_DropColumnRecurse;
			break;
		case VqPrep::set_with_oids:
			// A table that has its OID column already keeps the sub-command without a definition: a no-op.
			if (!rel->classRow->relhasoids || recursing)
			{
				if (cmd->definition == nullptr)
					cmd->definition = reinterpret_cast<Node *>(oid_column_definition());
				// The recursing argument is a plain false, so a typed table is refused here in
				// every case.
				prep_column_change(queue, rel, cmd, true, false, lockmode);
				if (recurse)
					cmd->kind = AT_AddOidsRecurse;
			}
			break;
		case VqPrep::set_without_oids:
			if (rel->classRow->relhasoids)
			{
				// The removal is prepared as an ordinary DROP COLUMN and so gets the same tests,
				// recursion and pass. The original sub-command is queued as well, but does nothing
				// when it runs. A table without OIDs queues just that one and is left as it is.
				AlterTableSubcommand *drop = makeNode(AlterTableSubcommand);

				drop->kind = AT_DropColumn;
				drop->name = pstrdup("oid");
				drop->drop_behaviour = cmd->drop_behaviour;
				ATPrepCmd(queue, rel, drop, recurse, false, lockmode);
			}
			break;
		case VqPrep::tablespace:
			ATPrepSetTableSpace(entry, cmd->name);
			break;
		case VqPrep::constraint:
			// The recursing kind follows each of ADD, VALIDATE and DROP CONSTRAINT.
			if (recurse)
				cmd->kind = static_cast<AlterTableSubcommandKind>(cmd->kind + 1);
			break;
		case VqPrep::alter_type:
			// The conversion expression must be built now, while the catalogs still show the old
			// column types; by the time AT_PASS_ALTER_TYPE runs, an earlier sub-command may have
			// changed them.
			ATPrepAlterColumnType(queue, entry, rel, recurse, recursing, cmd, lockmode);
			break;
		case VqPrep::add_inherit:
			if (OidIsValid(rel->classRow->reloftype))
				ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
								errmsg("cannot change inheritance of typed table")));
			break;
		case VqPrep::none:
		case VqPrep::owner:
		case VqPrep::refused:
			break;
	}

	// Before the first pass currentPass is -1, so every pass from 0 up is accepted during the
	// initial preparation.
	if (pass <= queue.currentPass)
	{
		elog(ERROR, "ALTER TABLE sub-command queued for pass %d after that pass ran", pass);
		__builtin_unreachable();
	}
	// Appending keeps the written order within a pass; between passes the pass number decides.
	entry->subcmds[pass] = lappend(entry->subcmds[pass], cmd);
}

/* A copy of the column's vq_attribute row; the usual errors when it is missing or a system column. */
HeapTuple
user_column_row(Relation rel, const char *colName)
{
	// The result is a private copy which the caller owns. It either frees the copy or hands it to
	// store_column_row, which frees it.
	HeapTuple	tuple = SearchSysCacheCopyAttName(RelationGetRelid(rel), colName);

	if (tuple == nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
						errmsg("column \"%s\" of relation \"%s\" does not exist", colName,
							   RelationGetRelationName(rel))));

	// User columns are numbered from 1; system columns have numbers below that.
	if (vq_row_fixed_part<FormData_vq_attribute>(tuple)->attnum <= 0)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot alter system column \"%s\"", colName)));
	return tuple;
}

// Removes const from the fixed part of a row. Use it on copies alone: a row still belonging to the
// system cache is shared with other readers.
FormData_vq_attribute *
writable_form(HeapTuple tuple)
{
	return const_cast<FormData_vq_attribute *>(vq_row_fixed_part<FormData_vq_attribute>(tuple));
}

/* Writes back a changed column row and runs the post-alter hook. */
void
store_column_row(Relation rel, HeapTuple tuple)
{
	Relation	attrelation = heap_open(relation_oid::vq_attribute, RowExclusiveLock);

	// The row to replace is found through t_self, so the tuple passed in must carry the position
	// of the catalog row it was copied from.
	simple_heap_update(attrelation, &tuple->t_self, tuple);
	CatalogUpdateIndexes(attrelation, tuple);
	InvokeObjectPostAlterHook(relation_oid::vq_class, RelationGetRelid(rel),
							  vq_row_fixed_part<FormData_vq_attribute>(tuple)->attnum);
	relation_close(attrelation, RowExclusiveLock);
	// The tuple is consumed. Pointers into it, such as one from writable_form, are invalid once
	// this function returns.
	heap_freetuple(tuple);
}

void
RecordColumnTypeDependency(Oid relid, AttrNumber attnum, Oid typeOid)
{
	const ObjectAddress depender = {relation_oid::vq_class, relid, attnum};
	const ObjectAddress referenced = {relation_oid::vq_type, typeOid, 0};

	// ATExecAlterColumnType deletes this dependency and records a new one, and reports an error
	// for any dependency of the column that is neither this one nor the collation's. A new kind of
	// column dependency has to be added to that test too.
	recordDependencyOn(&depender, &referenced, DEPENDENCY_NORMAL);
}

void
RecordColumnCollationDependency(Oid relid, AttrNumber attnum, Oid collationOid)
{
	// The default collation and an absent one get no dependency entry.
	if (!OidIsValid(collationOid) || collationOid == collation_oid::default_)
		return;

	const ObjectAddress depender = {relation_oid::vq_class, relid, attnum};
	const ObjectAddress referenced = {relation_oid::vq_collation, collationOid, 0};

	recordDependencyOn(&depender, &referenced, DEPENDENCY_NORMAL);
}

// Adds the column to rel and then to each child, one level per call. The catalog rows come first,
// then the default, then the note to the rewrite phase, then the dependencies, and the children
// last. A child that already has the column is merged instead. Stored rows are not touched here;
// newvals, rewrite and newNotNull leave that to ATRewriteTables.
void
ATExecAddColumn(VqWorkQueue &queue, AlterTableRelState *entry, Relation rel, ColumnDef *def, bool isOid,
				bool recurse, bool recursing, LOCKMODE lockmode)
{
	// A child reached from here was not prepared by ATPrepCmd, so its kind and owner are tested
	// now. The first relation passed that test during preparation.
	if (recursing)
		ATSimplePermissions(rel, AT_TARGET_TABLE);

	Relation	attrdesc = heap_open(relation_oid::vq_attribute, RowExclusiveLock);

	// A positive count means the definition was handed down by a parent. For a column the user
	// adds directly this block is skipped, and an existing column of that name is an error in
	// check_for_column_name_collision below.
	if (def->inhcount > 0)
	{
		HeapTuple	tuple = SearchSysCacheCopyAttName(RelationGetRelid(rel), def->colname);

		if (tuple != nullptr)
		{
			// A parent's new column meets a column of the child: merge them.
			FormData_vq_attribute *childatt = writable_form(tuple);
			int32		typmod;
			HeapTuple	typeTuple = typenameType(nullptr, def->typeName, &typmod);
			const Oid	typeOid = HeapTupleGetOid(typeTuple);

			ReleaseSysCache(typeTuple);
			if (typeOid != childatt->atttypid || typmod != childatt->atttypmod)
				ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
								errmsg("child table \"%s\" has different type for column \"%s\"",
									   RelationGetRelationName(rel), def->colname)));
			if (isOid && childatt->attnum != ObjectIdAttributeNumber)
				ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
								errmsg("child table \"%s\" has a conflicting \"%s\" column",
									   RelationGetRelationName(rel), def->colname)));
			// The count is the number of parents that supply the column. A local column of the
			// child with count 0 goes to 1, and a column already inherited from another parent
			// goes from 1 to 2. attislocal is untouched, so a later drop in one parent does not
			// remove it.
			childatt->attinhcount++;
			store_column_row(rel, tuple);
			ereport(NOTICE, (errmsg("merging definition of column \"%s\" for child \"%s\"", def->colname,
									RelationGetRelationName(rel))));
			relation_close(attrdesc, RowExclusiveLock);
			// The child's own children are not visited: they have had the column from this child
			// all along, and their count of direct parents does not change.
			return;
		}
	}

	Relation	classrel = heap_open(relation_oid::vq_class, RowExclusiveLock);
	HeapTuple	reltup = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(RelationGetRelid(rel)));

	if (reltup == nullptr)
	{
		elog(ERROR, "cache lookup failed for relation %u", RelationGetRelid(rel));
		__builtin_unreachable();
	}

	auto	   *relform = const_cast<FormData_vq_class *>(vq_row_fixed_part<FormData_vq_class>(reltup));
	const char	relkind = relform->relkind;

	// This has to run before the catalog row is inserted, so that the user sees a clear message
	// for a duplicate name.
	check_for_column_name_collision(rel, def->colname);

	// A table with relnatts 3 gets column 4. The OID column uses its fixed system number and
	// leaves relnatts alone.
	const int	newattnum = isOid ? ObjectIdAttributeNumber : relform->relnatts + 1;

	if (newattnum > MaxHeapAttributeNumber)
		ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
						errmsg("tables can have at most %d columns", MaxHeapAttributeNumber)));

	// The column record as a new table would get it: type, storage, collation.
	TupleDesc	onecol = BuildDescForRelation(lappend(NIL, def));
	// Copied by value, because the fields set below belong to this relation and not to the
	// one-column descriptor.
	AttributeRecord attribute = *onecol->attrs[0];

	{
		const AclResult aclresult = vq_type_aclcheck(attribute.atttypid, GetUserId(), ACL_USAGE);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error_type(aclresult, attribute.atttypid);
	}
	// The relation's own row type is passed along as a containing type, so that a column cannot
	// hold the very row it is part of.
	CheckAttributeType(attribute.attname, attribute.atttypid, attribute.attcollation,
					   lappend_oid(NIL, rel->classRow->reltype), false);

	attribute.attrelid = RelationGetRelid(rel);
	attribute.attnum = static_cast<int16>(newattnum);
	attribute.attstattarget = isOid ? 0 : -1;
	attribute.attcacheoff = -1;
	attribute.attnotnull = def->is_not_null;
	// The column starts without a default. The default is stored further down, once the column's
	// row is visible.
	attribute.atthasdef = false;
	attribute.attisdropped = false;
	attribute.attislocal = def->is_local;
	attribute.attinhcount = def->inhcount;
	InsertVqAttributeTuple(attrdesc, &attribute, nullptr);
	relation_close(attrdesc, RowExclusiveLock);

	if (isOid)
		relform->relhasoids = true;
	else
		relform->relnatts = static_cast<int16>(newattnum);
	simple_heap_update(classrel, &reltup->t_self, reltup);
	CatalogUpdateIndexes(classrel, reltup);
	heap_freetuple(reltup);
	relation_close(classrel, RowExclusiveLock);
	InvokeObjectPostCreateHook(relation_oid::vq_class, RelationGetRelid(rel), newattnum);
	// Makes the new column visible to the calls that follow: AddRelationNewConstraints stores a
	// default for it and build_column_default reads that default back.
	CommandCounterIncrement();

	if (def->raw_default != nullptr)
	{
		auto	   *pending = palloc0_object<PendingColumnDefault>();

		pending->attnum = static_cast<AttrNumber>(newattnum);
		pending->raw_default = static_cast<Node *>(copyObject(def->raw_default));
		(void) AddRelationNewConstraints(rel, lappend(NIL, pending), NIL, false, true, false);
		CommandCounterIncrement();
	}

	// Views, composite types and foreign tables have no stored rows to fill here, and the OID
	// column gets its values while rows are inserted, not from an expression.
	if (relkind != 'v' && relkind != 'c' && relkind != 'f' && newattnum > 0)
	{
		// Existing rows read a missing trailing column as null; a default must be written into them.
		Node	   *defval = build_column_default(rel, newattnum);

		// Only a default forces the rewrite. Without one the table file stays as it is, however
		// large the table.
		if (defval != nullptr)
		{
			auto	   *newval = palloc0_object<RecomputedColumn>();

			newval->attnum = static_cast<AttrNumber>(newattnum);
			newval->expr = expression_planner(reinterpret_cast<Expr *>(defval));
			entry->newvals = lappend(entry->newvals, newval);
			entry->rewrite = true;
		}
		// A NOT NULL column without a default is null in every existing row. The scan this asks
		// for therefore fails at the first row and passes only for an empty table.
		entry->newNotNull = entry->newNotNull || def->is_not_null;
	}
	// Every stored row is written again with an OID of its own.
	if (isOid)
		entry->rewrite = true;

	RecordColumnTypeDependency(RelationGetRelid(rel), static_cast<AttrNumber>(newattnum), attribute.atttypid);
	RecordColumnCollationDependency(RelationGetRelid(rel), static_cast<AttrNumber>(newattnum),
									attribute.attcollation);

	List	   *children = find_inheritance_children(RelationGetRelid(rel), lockmode);

	// Without recursion the children would lack a column their parent has. A table without
	// children passes, so ONLY is accepted there.
	if (children != NIL && !recurse)
		ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
						errmsg("column must be added to child tables too")));

	// From the second level on, the column is inherited once and not local. The first call makes
	// the copy, and deeper levels pass the same definition on unchanged.
	if (!recursing)
	{
		def = static_cast<ColumnDef *>(copyObject(def));
		def->inhcount = 1;
		def->is_local = false;
	}

	ListElement *cell;

	foreach(cell, children)
	{
		Relation	child = relation_open(lfirst_oid(cell), NoLock);

		CheckTableNotInUse(child, "ALTER TABLE");
		// The entry is looked up as an argument, before the child is altered. If the child is new
		// to the queue, its oldDesc therefore still describes the rows as stored.
		ATExecAddColumn(queue, ATFindOrAddRelState(queue, child), child, def, isOid, recurse, true, lockmode);
		relation_close(child, NoLock);
	}
}

// Removes the column from rel after dealing with its children. A child loses the column only if it
// has no other source for it; otherwise its inheritance count goes down. Behaviour decides at the
// final performDeletion what happens to objects that depend on the column.
void
ATExecDropColumn(VqWorkQueue &queue, Relation rel, const char *colName, DropBehavior behavior, bool recurse,
				 bool recursing, bool missing_ok, LOCKMODE lockmode)
{
	if (recursing)
		ATSimplePermissions(rel, AT_TARGET_TABLE);

	HeapTuple	tuple = SearchSysCacheCopyAttName(RelationGetRelid(rel), colName);

	if (tuple == nullptr)
	{
		if (missing_ok)
		{
			ereport(NOTICE, (errmsg("column \"%s\" of relation \"%s\" does not exist, skipping", colName,
									RelationGetRelationName(rel))));
			// A missing column is skipped only at the table named in the statement. The recursive
			// call passes false for missing_ok, because a child has to have what its parent has.
			return;
		}
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
						errmsg("column \"%s\" of relation \"%s\" does not exist", colName,
							   RelationGetRelationName(rel))));
	}

	const FormData_vq_attribute *targetatt = vq_row_fixed_part<FormData_vq_attribute>(tuple);
	const AttrNumber attnum = targetatt->attnum;

	if (attnum <= 0 && attnum != ObjectIdAttributeNumber)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot drop system column \"%s\"", colName)));
	// An inherited column may go only together with the parent's, which is the case when recursing
	// is set.
	if (targetatt->attinhcount > 0 && !recursing)
		ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
						errmsg("cannot drop inherited column \"%s\"", colName)));
	// The attribute number was read above, because targetatt points into this tuple.
	heap_freetuple(tuple);

	List	   *children = find_inheritance_children(RelationGetRelid(rel), lockmode);
	ListElement *cell;

	foreach(cell, children)
	{
		const Oid	childrelid = lfirst_oid(cell);
		Relation	child = relation_open(childrelid, NoLock);

		CheckTableNotInUse(child, "ALTER TABLE");

		HeapTuple	childtuple = SearchSysCacheCopyAttName(childrelid, colName);

		if (childtuple == nullptr)
		{
			elog(ERROR, "cache lookup failed for attribute \"%s\" of relation %u", colName, childrelid);
			__builtin_unreachable();
		}

		FormData_vq_attribute *childatt = writable_form(childtuple);

		if (childatt->attinhcount <= 0)
		{
			elog(ERROR, "relation %u has non-inherited attribute \"%s\"", childrelid, colName);
			__builtin_unreachable();
		}
		// With a count of 1 and no local definition this parent was the column's last source, so
		// the child's column is dropped as well. With a count of 2, or a local definition, the
		// other branch keeps it.
		if (recurse && childatt->attinhcount == 1 && !childatt->attislocal)
		{
			heap_freetuple(childtuple);
			ATExecDropColumn(queue, child, colName, behavior, true, true, false, lockmode);
		}
		else
		{
			// Under ONLY a child whose count goes from 1 to 0 keeps its column and becomes its
			// owner, which is why attislocal is set.
			childatt->attinhcount--;
			if (!recurse)
				childatt->attislocal = true;
			store_column_row(child, childtuple);
			// Needed when a table is reached twice. If D inherits from B and C, both children of
			// A, D's count goes from 2 to 1 on the way through B. The visit through C must see the
			// 1, so that it drops the column.
			CommandCounterIncrement();
		}
		relation_close(child, NoLock);
	}

	const ObjectAddress object = {relation_oid::vq_class, RelationGetRelid(rel), attnum};

	performDeletion(&object, behavior, 0);

	// Without its OID column the table is written again, its rows without OIDs.
	if (attnum == ObjectIdAttributeNumber)
	{
		Relation	classrel = heap_open(relation_oid::vq_class, RowExclusiveLock);
		HeapTuple	reltup = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(RelationGetRelid(rel)));

		if (reltup == nullptr)
		{
			elog(ERROR, "cache lookup failed for relation %u", RelationGetRelid(rel));
			__builtin_unreachable();
		}
		// Done after the deletion. The flag in vq_class decides whether new rows get an OID, so it
		// has to agree with the missing column before the rewrite begins.
		const_cast<FormData_vq_class *>(vq_row_fixed_part<FormData_vq_class>(reltup))->relhasoids = false;
		simple_heap_update(classrel, &reltup->t_self, reltup);
		CatalogUpdateIndexes(classrel, reltup);
		heap_freetuple(reltup);
		relation_close(classrel, RowExclusiveLock);
		ATFindOrAddRelState(queue, rel)->rewrite = true;
	}
}

// Handles both SET DEFAULT and DROP DEFAULT. The old default is removed in either case, and a new
// one is stored only when newDefault is given.
void
ATExecColumnDefault(Relation rel, const char *colName, Node *newDefault)
{
	HeapTuple	tuple = user_column_row(rel, colName);
	const AttrNumber attnum = vq_row_fixed_part<FormData_vq_attribute>(tuple)->attnum;

	heap_freetuple(tuple);
	RemoveAttrDefault(RelationGetRelid(rel), attnum, DROP_RESTRICT, false, newDefault != nullptr);
	if (newDefault != nullptr)
	{
		auto	   *pending = palloc0_object<PendingColumnDefault>();

		// The pending default still holds the raw expression; AddRelationNewConstraints turns it
		// into its stored form.
		pending->attnum = attnum;
		pending->raw_default = newDefault;
		(void) AddRelationNewConstraints(rel, lappend(NIL, pending), NIL, false, true, false);
	}
}

/* Whether the column is a key column of the relation's primary key. */
bool
column_in_primary_key(Relation rel, AttrNumber attnum)
{
	List	   *indexes = RelationGetIndexList(rel);
	ListElement *cell;
	bool		found = false;

	foreach(cell, indexes)
	{
		// Each index is opened in turn and closed again at the end of the loop body. The search
		// does not stop at the first match, so that no index is left open.
		Relation	index = relation_open(lfirst_oid(cell), AccessShareLock);

		if (index->indexRow->indisprimary)
		{
			bool		isnull;
			Datum		indkey = SysCacheGetAttr(IndexByIndexOid, index->indexTuple, Anum_vq_index_indkey, &isnull);

			if (!isnull)
			{
				// indkey is an array of 16-bit column numbers, read here straight from its data
				// area. The first indnatts entries are the index's columns, and an expression
				// column has 0 there, which matches no user column.
				const int16 *keys =
					reinterpret_cast<const int16 *>(ARR_DATA_PTR(reinterpret_cast<ArrayHeader *>(DatumGetPointer(indkey))));

				for (int i = 0; i < index->indexRow->indnatts; i++)
					found = found || keys[i] == attnum;
			}
		}
		relation_close(index, AccessShareLock);
	}
	return found;
}

void
ATExecDropNotNull(Relation rel, const char *colName)
{
	HeapTuple	tuple = user_column_row(rel, colName);
	FormData_vq_attribute *att = writable_form(tuple);

	// A primary key relies on its columns being NOT NULL, so the mark cannot be taken away while
	// the key exists.
	if (column_in_primary_key(rel, att->attnum))
		ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
						errmsg("column \"%s\" is in a primary key", colName)));
	// A column that is nullable already is left alone: no catalog update is written and no hook
	// runs.
	if (att->attnotnull)
	{
		att->attnotnull = false;
		store_column_row(rel, tuple);
	}
	else
		heap_freetuple(tuple);
}

void
ATExecSetNotNull(AlterTableRelState *entry, Relation rel, const char *colName)
{
	HeapTuple	tuple = user_column_row(rel, colName);
	FormData_vq_attribute *att = writable_form(tuple);

	if (!att->attnotnull)
	{
		att->attnotnull = true;
		store_column_row(rel, tuple);
		// The stored rows have not been looked at yet. A null among them makes the scan in
		// ATRewriteTables fail, and the error undoes the catalog change as well.
		entry->newNotNull = true;
	}
	else
		heap_freetuple(tuple);
}

void
ATExecSetStatistics(Relation rel, const char *colName, Node *value)
{
	int			target = intVal(value);

	// -1 is the lowest accepted target and is what ATExecAddColumn gives a new user column. So -2
	// is an error, while 20000 is lowered to 10000 with a warning and stored.
	if (target < -1)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("statistics target %d is too low", target)));
	if (target > 10000)
	{
		target = 10000;
		ereport(WARNING, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						  errmsg("lowering statistics target to %d", target)));
	}

	HeapTuple	tuple = user_column_row(rel, colName);

	writable_form(tuple)->attstattarget = target;
	store_column_row(rel, tuple);
}

void
ATExecSetStorage(Relation rel, const char *colName, Node *value)
{
	const char *word = strVal(value);
	char		storage;

	// The words are compared without regard to case, since strVal returns them as written.
	if (strcasecmp(word, "plain") == 0)
		storage = 'p';
	else if (strcasecmp(word, "external") == 0)
		storage = 'e';
	else if (strcasecmp(word, "extended") == 0)
		storage = 'x';
	else if (strcasecmp(word, "main") == 0)
		storage = 'm';
	else
	{
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid storage type \"%s\"", word)));
		__builtin_unreachable();
	}

	HeapTuple	tuple = user_column_row(rel, colName);
	FormData_vq_attribute *att = writable_form(tuple);

	// A type whose own storage is 'p' cannot be compressed or moved out of line, so the other
	// three settings are refused for it. PLAIN is accepted for every type. Values already stored
	// are not rewritten; the setting applies to rows written later.
	if (storage != 'p' && get_typstorage(att->atttypid) == 'p')
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("column data type %s can only have storage PLAIN", format_type_be(att->atttypid))));
	att->attstorage = storage;
	store_column_row(rel, tuple);
}

/* A copy of the row with one column replaced (value 0: null), written back with the post-alter hook. */
void
store_column_option(Relation rel, HeapTuple tuple, AttrNumber column, Datum value)
{
	Relation	attrelation = heap_open(relation_oid::vq_attribute, RowExclusiveLock);
	Datum		values[Natts_vq_attribute] = {};
	bool		nulls[Natts_vq_attribute] = {};
	bool		replaces[Natts_vq_attribute] = {};

	// Column numbers of a catalog start at 1 and the arrays at 0. Only the replaces entry set here
	// takes effect; the other columns are copied from the old row.
	values[column - 1] = value;
	nulls[column - 1] = value == 0;
	replaces[column - 1] = true;

	HeapTuple	newtuple = heap_modify_tuple(tuple, RelationGetDescr(attrelation), values, nulls, replaces);

	relation_close(attrelation, RowExclusiveLock);
	heap_freetuple(tuple);
	// store_column_row finds the catalog row by t_self, which heap_modify_tuple carries over from
	// the old tuple. The old tuple can therefore be freed first.
	store_column_row(rel, newtuple);
}

/* The value of an array column of the column's row, 0 when null. */
Datum
column_array_value(HeapTuple tuple, AttrNumber column)
{
	bool		isnull;
	const Datum value = SysCacheGetAttr(AttributeByName, tuple, column, &isnull);

	return isnull ? 0 : value;
}

void
ATExecSetOptions(Relation rel, const char *colName, List *options, bool isReset)
{
	HeapTuple	tuple = user_column_row(rel, colName);
	// Merges the given options into the column's stored ones, or takes them out when isReset is
	// true.
	const Datum newOptions = transformRelOptions(column_array_value(tuple, Anum_vq_attribute_attoptions), options,
												 nullptr, nullptr, false, isReset);

	(void) attribute_reloptions(newOptions, true);
	// Stored only after attribute_reloptions has parsed the merged list with validation on, so an
	// unknown or malformed option stops the command before the catalog changes.
	store_column_option(rel, tuple, Anum_vq_attribute_attoptions, newOptions);
}

/* A copy of the foreign table's vq_foreign_table row, and the validator of its server's wrapper. */
HeapTuple
foreign_table_row(Relation rel, Oid *fdwvalidator)
{
	HeapTuple	tuple = SearchSysCacheCopy(ForeignTableByRelation, ObjectIdGetDatum(RelationGetRelid(rel)));

	if (tuple == nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("foreign table \"%s\" does not exist", RelationGetRelationName(rel))));

	// The path to the validator runs from the foreign table's row to its server, and from the
	// server to its wrapper.
	const ForeignServerInfo *server = GetForeignServer(vq_row_fixed_part<FormData_vq_foreign_table>(tuple)->ftserver);

	*fdwvalidator = GetForeignDataWrapper(server->fdwid)->fdwvalidator;
	return tuple;
}

void
ATExecAlterColumnGenericOptions(Relation rel, const char *colName, List *options)
{
	if (options == NIL)
		return;

	Oid			fdwvalidator;

	// Only the validator is of interest here. The row of the foreign table itself does not change.
	heap_freetuple(foreign_table_row(rel, &fdwvalidator));

	HeapTuple	tuple = user_column_row(rel, colName);
	const Datum newOptions = transformGenericOptions(relation_oid::vq_attribute,
													 column_array_value(tuple, Anum_vq_attribute_attfdwoptions),
													 options, fdwvalidator);

	store_column_option(rel, tuple, Anum_vq_attribute_attfdwoptions, newOptions);
}

void
ATExecGenericOptions(Relation rel, List *options)
{
	if (options == NIL)
		return;

	Oid			fdwvalidator;
	// Here the row is kept, unlike for column options, because ftoptions in this same row is what
	// gets replaced.
	HeapTuple	tuple = foreign_table_row(rel, &fdwvalidator);
	bool		isnull;
	const Datum oldOptions = SysCacheGetAttr(ForeignTableByRelation, tuple, Anum_vq_foreign_table_ftoptions, &isnull);
	const Datum newOptions = transformGenericOptions(relation_oid::vq_foreign_table, isnull ? 0 : oldOptions,
													 options, fdwvalidator);
	Relation	ftrel = heap_open(relation_oid::vq_foreign_table, RowExclusiveLock);
	Datum		values[Natts_vq_foreign_table] = {};
	bool		nulls[Natts_vq_foreign_table] = {};
	bool		replaces[Natts_vq_foreign_table] = {};

	values[Anum_vq_foreign_table_ftoptions - 1] = newOptions;
	nulls[Anum_vq_foreign_table_ftoptions - 1] = newOptions == 0;
	replaces[Anum_vq_foreign_table_ftoptions - 1] = true;

	HeapTuple	newtuple = heap_modify_tuple(tuple, RelationGetDescr(ftrel), values, nulls, replaces);

	// The update goes to the position of the original row, so tuple must stay allocated until
	// after this call.
	simple_heap_update(ftrel, &tuple->t_self, newtuple);
	CatalogUpdateIndexes(ftrel, newtuple);
	InvokeObjectPostAlterHook(relation_oid::vq_foreign_table, RelationGetRelid(rel), 0);
	heap_freetuple(newtuple);
	heap_freetuple(tuple);
	relation_close(ftrel, RowExclusiveLock);
}

/*
 * Adds a CHECK constraint to rel and, unless NO INHERIT, to every child;
 * the stored rows are tested by the rewrite phase unless NOT VALID.
 */
void
ATAddCheckConstraint(VqWorkQueue &queue, AlterTableRelState *entry, Relation rel, Constraint *constr, bool recurse,
					 bool recursing, bool is_readd, LOCKMODE lockmode)
{
	if (recursing)
		ATSimplePermissions(rel, AT_TARGET_TABLE);

	// Merging with an existing constraint of the same name is allowed for a child and for a
	// re-added constraint, but not for one the user adds directly. The constraint is marked local
	// only at the table where the statement starts.
	List	   *newcons = AddRelationNewConstraints(rel, NIL, lappend(NIL, copyObject(constr)), recursing || is_readd,
												 !recursing, is_readd);
	ListElement *cell;

	foreach(cell, newcons)
	{
		const auto *ccon = static_cast<const ResolvedConstraint *>(lfirst(cell));

		// A NOT VALID constraint is stored but not queued, so ATRewriteTable never sees it and old
		// rows are not tested.
		if (!ccon->skip_validation)
		{
			auto	   *check = palloc0_object<PendingConstraintCheck>();

			check->name = pstrdup(ccon->name);
			check->qual = make_ands_implicit(reinterpret_cast<Expr *>(ccon->expr));
			entry->constraints = lappend(entry->constraints, check);
		}
		// The children get the name chosen here.
		if (constr->conname == nullptr)
			constr->conname = pstrdup(ccon->name);
	}
	// Makes the constraint just stored visible before the children are handled, as a table can be
	// reached through more than one parent.
	CommandCounterIncrement();

	// Merged into an existing constraint, or one of this table alone: the children are not visited.
	if (newcons == NIL || constr->is_no_inherit)
		return;

	// Direct children only; each recursive call goes one level further down and does its own
	// merge.
	List	   *children = find_inheritance_children(RelationGetRelid(rel), lockmode);

	// A constraint that is not NO INHERIT has to hold in the children too, so ONLY is refused as
	// soon as there is a child.
	if (children != NIL && !recurse)
		ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
						errmsg("constraint must be added to child tables too")));

	foreach(cell, children)
	{
		Relation	childrel = heap_open(lfirst_oid(cell), NoLock);

		CheckTableNotInUse(childrel, "ALTER TABLE");
		// The same Constraint node goes to every child. Its name was filled in above, so the
		// copies in the whole tree share one name.
		ATAddCheckConstraint(queue, ATFindOrAddRelState(queue, childrel), childrel, constr, recurse, true, is_readd,
							 lockmode);
		relation_close(childrel, NoLock);
	}
}

void
ATExecAddConstraint(VqWorkQueue &queue, AlterTableRelState *entry, Relation rel, Constraint *constr, bool recurse,
					bool is_readd, LOCKMODE lockmode)
{
	switch (constr->contype)
	{
		case CONSTR_CHECK:
			ATAddCheckConstraint(queue, entry, rel, constr, recurse, false, is_readd, lockmode);
			break;
		case CONSTR_FOREIGN:
			{
				// Foreign keys are never inherited: the recurse flag does not apply.
				if (constr->conname != nullptr)
				{
					// Tested only for a name the user gave. ChooseConstraintName picks a free one
					// otherwise, building it from the table, the first key column and "fkey".
					if (ConstraintNameIsUsed(CONSTRAINT_RELATION, RelationGetRelid(rel), RelationGetNamespace(rel),
											 constr->conname))
						ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
										errmsg("constraint \"%s\" for relation \"%s\" already exists",
											   constr->conname, RelationGetRelationName(rel))));
				}
				else
					constr->conname = ChooseConstraintName(RelationGetRelationName(rel),
														   strVal(lfirst(list_head(constr->fk_attrs))), "fkey",
														   RelationGetNamespace(rel), NIL);

				Oid			refrelid = InvalidOid;
				Oid			refindid = InvalidOid;
				bool		needs_check = false;
				const Oid	conid = ATAddForeignKeyConstraint(rel, constr, entry->oldDesc, &refrelid, &refindid,
															  &needs_check);

				// The check is put off until ATRewriteTables has finished every table of the run,
				// because either side may still be rewritten. Without needs_check the key is
				// stored and nothing is scanned for it.
				if (needs_check)
				{
					auto	   *fkcheck = palloc0_object<PendingForeignKeyCheck>();

					fkcheck->name = pstrdup(constr->conname);
					fkcheck->refrelid = refrelid;
					fkcheck->refindid = refindid;
					fkcheck->conid = conid;
					entry->foreignKeys = lappend(entry->foreignKeys, fkcheck);
				}
				break;
			}
		default:
			elog(ERROR, "unrecognized constraint type: %d", static_cast<int>(constr->contype));
			__builtin_unreachable();
	}
}

/* Creates an index of ADD INDEX; a table being rewritten builds it with the rewrite. */
void
ATExecCreateIndex(const AlterTableRelState *entry, Relation rel, IndexStmt *stmt, bool is_rebuild)
{
	// The index is not built now if the table is due for a rewrite, since finish_heap_swap will
	// build it over the new rows, nor if an old index file is taken over. is_rebuild marks a
	// re-creation after a type change.
	const Oid	newIndex = DefineIndex(RelationGetRelid(rel), stmt, InvalidOid, true, !is_rebuild,
									   entry->rewrite || OidIsValid(stmt->oldNode), is_rebuild);

	// The new index took over the old one's file, which the old index's drop would remove at commit.
	if (OidIsValid(stmt->oldNode))
	{
		Relation	irel = index_open(newIndex, NoLock);

		// Cancels the pending removal of the file. Without it the commit would delete the storage
		// that the new index now uses.
		RelationPreserveStorage(irel->fileLocator, true);
		index_close(irel, NoLock);
	}
}

/*
 * Whether the conversion is more than the old column itself seen through
 * binary-compatible relabellings and domains without constraints.
 */
bool
TransformNeedsRewrite(Node *expr, AttrNumber attnum)
{
	// Peels one layer per turn until the old column or something else appears. varchar to text is
	// a RelabelType over the column's Var and gives false. integer to bigint needs a conversion
	// function, matches none of the cases and gives true. A Var of a different column, as with
	// USING other_column, also gives true.
	for (;;)
	{
		if (expr == nullptr)
			return true;
		if (IsA(expr, Var) && reinterpret_cast<const Var *>(expr)->varattno == attnum)
			return false;
		if (IsA(expr, RelabelType))
			expr = reinterpret_cast<Node *>(reinterpret_cast<const RelabelType *>(expr)->arg);
		else if (IsA(expr, CoerceToDomain))
		{
			const auto *d = reinterpret_cast<const CoerceToDomain *>(expr);

			// Every stored value has to be tested against the domain's constraints, and the
			// rewrite is what evaluates them.
			if (GetDomainConstraints(d->resulttype) != NIL)
				return true;
			expr = reinterpret_cast<Node *>(d->arg);
		}
		else
			return true;
	}
}

// Builds the expression that converts the old column to the new type and decides whether the rows
// must be rewritten. The catalogs are changed later, by ATExecAlterColumnType. Descendants are
// prepared as well, each with an expression over its own column number.
void
ATPrepAlterColumnType(VqWorkQueue &queue, AlterTableRelState *entry, Relation rel, bool recurse, bool recursing,
					  AlterTableSubcommand *cmd, LOCKMODE lockmode)
{
	const char *colName = cmd->name;
	auto	   *def = as<ColumnDef>(cmd->definition);
	// In this sub-command the definition's raw_default is the USING expression, not a column
	// default. Null means a plain cast of the old value.
	Node	   *transform = def->raw_default;

	if (OidIsValid(rel->classRow->reloftype) && !recursing)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot alter column type of typed table")));

	HeapTuple	tuple = user_column_row(rel, colName);
	const auto *att = vq_row_fixed_part<FormData_vq_attribute>(tuple);
	const AttrNumber attnum = att->attnum;

	// Changing an inherited column alone would make it differ from the parent's. It is allowed
	// when the parent's change brought us here.
	if (att->attinhcount > 0 && !recursing)
		ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
						errmsg("cannot alter inherited column \"%s\"", colName)));

	Oid			targettype;
	int32		targettypmod;

	typenameTypeIdAndMod(nullptr, def->typeName, &targettype, &targettypmod);

	const AclResult aclresult = vq_type_aclcheck(targettype, GetUserId(), ACL_USAGE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error_type(aclresult, targettype);

	const Oid	targetcollid = GetColumnDefCollation(nullptr, def, targettype);

	CheckAttributeType(colName, targettype, targetcollid, lappend_oid(NIL, rel->classRow->reltype), false);

	if (rel->classRow->relkind == RELKIND_RELATION)
	{
		ParseState *pstate = make_parsestate(nullptr);
		RangeTblEntry *rte = addRangeTableEntryForRelation(pstate, rel, nullptr, false, true);

		addRTEtoQuery(pstate, rte, false, true, true);
		// Range table index 1 is this relation, the only one added to the parse state. The Var
		// carries the old type, so the coercion below starts from what is stored.
		if (transform == nullptr)
			transform = reinterpret_cast<Node *>(
				makeVar(1, attnum, att->atttypid, att->atttypmod, att->attcollation, 0));
		else
		{
			transform = transformExpr(pstate, transform, PARSE_EXPR_ALTER_COLUMN_TRANSFORM);
			if (expression_returns_set(transform))
				ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
								errmsg("transform expression must not return a set")));
		}

		// Only casts allowed in an assignment are used without being asked for. Any other
		// conversion needs USING with an explicit cast, which is what the hints below suggest.
		Node	   *coerced = coerce_to_target_type(pstate, transform, exprType(transform), targettype, targettypmod,
												   COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST, -1);

		if (coerced == nullptr)
		{
			if (def->raw_default != nullptr)
				ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
								errmsg("result of USING clause for column \"%s\" cannot be cast automatically to type %s",
									   colName, format_type_be(targettype)),
								errhint("You might need to add an explicit cast.")));
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("column \"%s\" cannot be cast automatically to type %s", colName,
								   format_type_be(targettype)),
							errhint("You might need to specify \"USING %s::%s\".", quote_identifier(colName),
									format_type_with_typemod(targettype, targettypmod))));
		}
		assign_expr_collations(pstate, coerced);
		free_parsestate(pstate);

		auto	   *newval = palloc0_object<RecomputedColumn>();

		// The entry is added even when the conversion changes nothing in storage. If something
		// else in the statement forces a rewrite, the value is then computed along with it.
		newval->attnum = attnum;
		newval->expr = expression_planner(reinterpret_cast<Expr *>(coerced));
		entry->newvals = lappend(entry->newvals, newval);
		if (TransformNeedsRewrite(reinterpret_cast<Node *>(newval->expr), attnum))
			entry->rewrite = true;
	}
	else if (transform != nullptr)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("\"%s\" is not a table", RelationGetRelationName(rel))));

	// These relations have no rows of their own to convert, but tables may hold values of their
	// row type, and those would no longer match. Such a use is an error.
	if (rel->classRow->relkind == 'c' || rel->classRow->relkind == 'f')
		find_composite_type_dependencies(rel->classRow->reltype, rel, nullptr);
	heap_freetuple(tuple);

	// The descendants are prepared with recursing set. Without recursion, a table that has
	// children is refused, because parent and child types would differ.
	if (recurse)
		ATRecurseToDescendants(queue, rel, cmd, recurse, lockmode);
	else if (!recursing && find_inheritance_children(RelationGetRelid(rel), NoLock) != NIL)
		ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
						errmsg("type of inherited column \"%s\" must be changed in child tables too", colName)));

	if (rel->classRow->relkind == 'c')
		ATRecurseToTypedTables(queue, rel, cmd, lockmode);
}

/* Records an index or constraint over the changed column once, with its definition text. */
void
remember_changed_object(List **oids, List **defs, Oid oid, char *definition, bool atFront)
{
	// An index over two changed columns is found once per column. The first definition is kept, as
	// it was taken before this object's other columns changed.
	if (list_member_oid(*oids, oid))
		return;
	// The text is added at the same end as the OID, which keeps the two lists parallel.
	if (atFront)
	{
		*oids = lcons_oid(oid, *oids);
		*defs = lcons(definition, *defs);
	}
	else
	{
		*oids = lappend_oid(*oids, oid);
		*defs = lappend(*defs, definition);
	}
}

// Switches the column's catalog row to the new type. The steps depend on their order: the default
// is converted while the old type is still in place, then dependent objects are collected with
// their definitions, then the old dependencies go, then the row is updated, and finally the
// default is stored again. The stored rows are converted later, by ATRewriteTable.
void
ATExecAlterColumnType(AlterTableRelState *entry, Relation rel, AlterTableSubcommand *cmd)
{
	const char *colName = cmd->name;
	auto	   *def = as<ColumnDef>(cmd->definition);
	const Oid	relid = RelationGetRelid(rel);
	HeapTuple	heapTup = user_column_row(rel, colName);
	FormData_vq_attribute *attTup = writable_form(heapTup);
	const AttrNumber attnum = attTup->attnum;
	// Column numbers start at 1, the descriptor's array at 0.
	const AttributeRecord *oldAtt = entry->oldDesc->attrs[attnum - 1];

	// A type that differs from the one at the start of the run means an earlier sub-command
	// changed it. Its conversion expression was built for the old type, so a second change cannot
	// be combined with it.
	if (attTup->atttypid != oldAtt->atttypid || attTup->atttypmod != oldAtt->atttypmod)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot alter type of column \"%s\" twice", colName)));

	int32		targettypmod;
	HeapTuple	typeTuple = typenameType(nullptr, def->typeName, &targettypmod);
	const auto *tform = vq_row_fixed_part<FormData_vq_type>(typeTuple);
	const Oid	targettype = HeapTupleGetOid(typeTuple);
	const Oid	targetcollid = GetColumnDefCollation(nullptr, def, targettype);
	Node	   *defaultexpr = nullptr;

	if (attTup->atthasdef)
	{
		// Implicit casts to the old type are removed first, so that the new type is reached
		// directly and not by way of the old one. The failing case is reported before anything is
		// changed.
		defaultexpr = strip_implicit_coercions(build_column_default(rel, attnum));
		defaultexpr = coerce_to_target_type(nullptr, defaultexpr, exprType(defaultexpr), targettype, targettypmod,
											COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST, -1);
		if (defaultexpr == nullptr)
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("default for column \"%s\" cannot be cast automatically to type %s", colName,
								   format_type_be(targettype))));
	}

	// What uses the column: indexes and constraints are rebuilt, views, rules and triggers refuse.
	Relation	depRel = heap_open(relation_oid::vq_depend, RowExclusiveLock);
	ScanKeyData keys[3];
	int			nkeys = depend_keys(keys, true, relation_oid::vq_class, relid, true, attnum);
	SysScanDescriptor scan = systable_beginscan(depRel, kDependReferenceIndex, true, SnapshotNow, nkeys, keys);
	HeapTuple	depTup;

	while ((depTup = systable_getnext(scan)) != nullptr)
	{
		const FormData_vq_depend *dep = depend_row(depTup);
		const ObjectAddress found = {dep->classid, dep->objid, dep->objsubid};

		if (dep->deptype == DEPENDENCY_PIN)
			elog(ERROR, "cannot alter type of a pinned column");

		switch (getObjectClass(&found))
		{
			case CLASS_RELATION:
				{
					// An index is noted for rebuilding. A sequence, as one owned by the column,
					// needs nothing. No other relation kind is expected to depend on a column
					// directly.
					const char	relkind = get_rel_relkind(found.objectId);

					if (relkind == 'i')
						remember_changed_object(&entry->changedIndexOids, &entry->changedIndexDefs, found.objectId,
												vq_get_indexdef_string(found.objectId), false);
					else if (relkind != 'S')
						elog(ERROR, "unexpected object depending on column: %s", getObjectDescription(&found));
					break;
				}
			case CLASS_CONSTRAINT:
				// The lookup comes first here, so the definition text is not produced again for a
				// constraint that is already noted.
				if (!list_member_oid(entry->changedConstraintOids, found.objectId))
					remember_changed_object(&entry->changedConstraintOids, &entry->changedConstraintDefs,
											found.objectId, vq_get_constraintdef_string(found.objectId),
											dep->deptype == DEPENDENCY_NORMAL);
				break;
			case CLASS_REWRITE:
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("cannot alter type of a column used by a view or rule"),
								errdetail("%s depends on column \"%s\"", getObjectDescription(&found), colName)));
				break;
			case CLASS_TRIGGER:
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("cannot alter type of a column used in a trigger definition"),
								errdetail("%s depends on column \"%s\"", getObjectDescription(&found), colName)));
				break;
			// The default's expression was taken care of above and is stored again at the end.
			case CLASS_DEFAULT:
				break;
			default:
				elog(ERROR, "unexpected object depending on column: %s", getObjectDescription(&found));
		}
	}
	systable_endscan(scan);

	// The column's own dependencies are on its old type and collation alone.
	nkeys = depend_keys(keys, false, relation_oid::vq_class, relid, true, attnum);
	scan = systable_beginscan(depRel, kDependDependerIndex, true, SnapshotNow, nkeys, keys);
	while ((depTup = systable_getnext(scan)) != nullptr)
	{
		const FormData_vq_depend *dep = depend_row(depTup);

		if (dep->deptype != DEPENDENCY_NORMAL)
			elog(ERROR, "found unexpected dependency type '%c'", dep->deptype);
		// Both comparisons use the old values, because attTup is not overwritten until the scan is
		// finished.
		if (!(dep->refclassid == relation_oid::vq_type && dep->refobjid == attTup->atttypid) &&
			!(dep->refclassid == relation_oid::vq_collation && dep->refobjid == attTup->attcollation))
			elog(ERROR, "found unexpected dependency for column");
		simple_heap_delete(depRel, &depTup->t_self);
	}
	systable_endscan(scan);
	relation_close(depRel, RowExclusiveLock);

	// The physical properties come from the new type, since the column's row caches them. A
	// storage setting made earlier with SET STORAGE is replaced by the type's own; one in the same
	// statement survives, as it runs in the later AT_PASS_MISC.
	attTup->atttypid = targettype;
	attTup->atttypmod = targettypmod;
	attTup->attcollation = targetcollid;
	attTup->attndims = list_length(def->typeName->arrayBounds);
	attTup->attlen = tform->typlen;
	attTup->attbyval = tform->typbyval;
	attTup->attalign = tform->typalign;
	attTup->attstorage = tform->typstorage;
	ReleaseSysCache(typeTuple);

	Relation	attrelation = heap_open(relation_oid::vq_attribute, RowExclusiveLock);

	simple_heap_update(attrelation, &heapTup->t_self, heapTup);
	CatalogUpdateIndexes(attrelation, heapTup);
	relation_close(attrelation, RowExclusiveLock);
	heap_freetuple(heapTup);

	RecordColumnTypeDependency(relid, attnum, targettype);
	RecordColumnCollationDependency(relid, attnum, targetcollid);
	// The collected statistics describe values of the old type and would mislead or break the
	// planner.
	RemoveStatistics(relid, attnum);
	InvokeObjectPostAlterHook(relation_oid::vq_class, relid, attnum);

	if (defaultexpr != nullptr)
	{
		// The column's row was updated above and is about to be updated again. The first change
		// has to be visible, or the second would work on an outdated row.
		CommandCounterIncrement();
		RemoveAttrDefault(relid, attnum, DROP_RESTRICT, true, true);
		StoreAttrDefault(rel, attnum, defaultexpr, true);
	}
}

/* Keeps the old index's file for the new one when both would be stored alike. */
void
ReuseIndexStorageIfCompatible(Oid oldIndexOid, IndexStmt *stmt)
{
	// Method, columns or exclusion operators that lead to a different stored form leave oldNode
	// unset, and ATExecCreateIndex then builds the index in full.
	if (!CheckIndexCompatible(oldIndexOid, stmt->accessMethod, stmt->indexParams, stmt->excludeOpNames))
		return;

	Relation	irel = index_open(oldIndexOid, NoLock);

	// A valid oldNode is the sign on which ATExecCreateIndex skips the build and keeps the file.
	stmt->oldNode = irel->fileLocator.relNode;
	index_close(irel, NoLock);
}

AlterTableSubcommand *
readd_subcommand(AlterTableSubcommandKind kind, Node *definition)
{
	auto	   *cmd = makeNode(AlterTableSubcommand);

	cmd->kind = kind;
	cmd->definition = definition;
	return cmd;
}

/* The equality operators of the old foreign key, so that its re-creation may keep its validity. */
void
TryReuseForeignKey(Oid oldId, Constraint *con)
{
	HeapTuple	tup = SearchSysCache(ConstraintByOid, ObjectIdGetDatum(oldId));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for constraint %u", oldId);
		__builtin_unreachable();
	}

	bool		isnull = true;
	const Datum adatum = SysCacheGetAttr(ConstraintByOid, tup, Anum_vq_constraint_conpfeqop, &isnull);

	if (isnull)
		elog(ERROR, "null conpfeqop for constraint %u", oldId);

	// The array may be stored compressed or out of line, so it is expanded before its header is
	// read.
	auto	   *arr = reinterpret_cast<ArrayHeader *>(
		vq_detoast_datum(reinterpret_cast<struct varlena *>(DatumGetPointer(adatum))));

	// The elements are read as a bare Oid array below, which is correct only for one dimension, no
	// nulls and element type oid.
	if (arr->dim_count != 1 || ARR_HASNULL(arr) || arr->element_oid != type_oid::oid)
		elog(ERROR, "conpfeqop is not a 1-D Oid array");

	const Oid  *ops = reinterpret_cast<const Oid *>(ARR_DATA_PTR(arr));

	for (int i = 0; i < ARR_DIMS(arr)[0]; i++)
		con->old_conpfeqop = lappend_oid(con->old_conpfeqop, ops[i]);
	ReleaseSysCache(tup);
}

/* Parses one saved definition and queues its re-creation in the passes after the type change. */
void
ATPostAlterTypeParse(Oid oldId, Oid relationOid, Oid referencedOid, const char *definition, VqWorkQueue &queue,
					 bool rewrite)
{
	// Works in two steps. Parsing and transformation turn the text into index and ALTER TABLE
	// statements; after that each result goes straight into the OLD_INDEX or OLD_CONSTR list of
	// its relation. The kinds are the re-add ones, which ATPrepCmd would refuse.
	List	   *statements = NIL;
	ListElement *cell;

	foreach(cell, raw_parser(definition))
	{
		auto	   *stmt = static_cast<Node *>(lfirst(cell));

		if (IsA(stmt, IndexStmt))
			statements = lappend(statements, transformIndexStmt(relationOid, reinterpret_cast<IndexStmt *>(stmt),
																 definition));
		else if (IsA(stmt, AlterTableStmt))
			statements = list_concat(statements, transformAlterTableStmt(relationOid,
																		 reinterpret_cast<AlterTableStmt *>(stmt),
																		 definition));
		else
			statements = lappend(statements, stmt);
	}

	Relation	rel = relation_open(relationOid, NoLock);
	// The relation need not be the one whose column changed: a foreign key of another table may
	// refer to that column. The entry is then created here and its sub-commands run in the later
	// passes.
	AlterTableRelState *entry = ATFindOrAddRelState(queue, rel);

	foreach(cell, statements)
	{
		auto	   *stmt = static_cast<Node *>(lfirst(cell));

		if (IsA(stmt, IndexStmt))
		{
			auto	   *index = reinterpret_cast<IndexStmt *>(stmt);

			// The old file is usable only if the rows keep their places. After a rewrite its
			// pointers would lead to the wrong rows.
			if (!rewrite)
				ReuseIndexStorageIfCompatible(oldId, index);
			entry->subcmds[AT_PASS_OLD_INDEX] =
				lappend(entry->subcmds[AT_PASS_OLD_INDEX], readd_subcommand(AT_ReAddIndex, stmt));
		}
		else if (IsA(stmt, AlterTableStmt))
		{
			ListElement *cmdcell;

			foreach(cmdcell, reinterpret_cast<AlterTableStmt *>(stmt)->commands)
			{
				auto	   *cmd = static_cast<AlterTableSubcommand *>(lfirst(cmdcell));

				if (cmd->kind == AT_AddIndex)
				{
					// The saved object is a constraint here, such as a primary key, so the old
					// index has to be looked up through it.
					if (!rewrite)
						ReuseIndexStorageIfCompatible(get_constraint_index(oldId), as<IndexStmt>(cmd->definition));
					cmd->kind = AT_ReAddIndex;
					entry->subcmds[AT_PASS_OLD_INDEX] = lappend(entry->subcmds[AT_PASS_OLD_INDEX], cmd);
				}
				else if (cmd->kind == AT_AddConstraint)
				{
					auto	   *con = as<Constraint>(cmd->definition);

					// Names the table the old key referred to, as the definition text holds just a
					// name.
					con->old_pktable_oid = referencedOid;
					// Rows that are not rewritten on either side keep satisfying an unchanged comparison.
					if (con->contype == CONSTR_FOREIGN && !rewrite && !entry->rewrite)
						TryReuseForeignKey(oldId, con);
					cmd->kind = AT_ReAddConstraint;
					entry->subcmds[AT_PASS_OLD_CONSTR] = lappend(entry->subcmds[AT_PASS_OLD_CONSTR], cmd);
				}
				else
					elog(ERROR, "unexpected statement type: %d", static_cast<int>(cmd->kind));
			}
		}
		else
			elog(ERROR, "unexpected statement type: %d", static_cast<int>(nodeTag(stmt)));
	}
	relation_close(rel, NoLock);
}

/* After the type changes: queue the rebuilt indexes and constraints, then drop the old ones. */
void
ATPostAlterTypeCleanup(VqWorkQueue &queue, AlterTableRelState *entry)
{
	const ListElement *oidcell;
	const ListElement *defcell;

	for (oidcell = list_head(entry->changedConstraintOids), defcell = list_head(entry->changedConstraintDefs);
		 oidcell != nullptr; oidcell = lnext(oidcell), defcell = lnext(defcell))
	{
		// Constraint and index definitions are queued before any of the old objects is dropped,
		// because both the lookups here and the test for a reusable index file read the old
		// catalog rows.
		const Oid	oldId = lfirst_oid(oidcell);
		HeapTuple	tup = SearchSysCache(ConstraintByOid, ObjectIdGetDatum(oldId));

		if (tup == nullptr)
		{
			elog(ERROR, "cache lookup failed for constraint %u", oldId);
			__builtin_unreachable();
		}

		const auto *con = vq_row_fixed_part<FormData_vq_constraint>(tup);
		const Oid	conrelid = con->conrelid;
		const Oid	confrelid = con->confrelid;
		const bool	islocal = con->conislocal;

		ReleaseSysCache(tup);
		// An inherited copy comes back with its parent's constraint.
		if (islocal)
			ATPostAlterTypeParse(oldId, conrelid, confrelid, static_cast<const char *>(lfirst(defcell)), queue,
								 entry->rewrite);
	}
	for (oidcell = list_head(entry->changedIndexOids), defcell = list_head(entry->changedIndexDefs);
		 oidcell != nullptr; oidcell = lnext(oidcell), defcell = lnext(defcell))
	{
		const Oid	oldId = lfirst_oid(oidcell);

		// An index has no referenced table, hence InvalidOid for that argument.
		ATPostAlterTypeParse(oldId, IndexGetRelation(oldId, false), InvalidOid,
							 static_cast<const char *>(lfirst(defcell)), queue, entry->rewrite);
	}

	// Foreign keys that refer to the changed column were put at the front of the list. They go
	// before the unique or primary key constraint they depend on, which DROP_RESTRICT would
	// otherwise refuse to drop.
	foreach(oidcell, entry->changedConstraintOids)
	{
		const ObjectAddress obj = {relation_oid::vq_constraint, lfirst_oid(oidcell), 0};

		performDeletion(&obj, DROP_RESTRICT, DELETION_INTERNAL);
	}
	foreach(oidcell, entry->changedIndexOids)
	{
		const ObjectAddress obj = {relation_oid::vq_class, lfirst_oid(oidcell), 0};

		performDeletion(&obj, DROP_RESTRICT, DELETION_INTERNAL);
	}
}

// Runs one prepared sub-command. The Recurse kinds become a true recurse argument of the same
// function, and the recursing argument is false where there is one, because this is the top of the
// recursion.
void
ATExecCmd(VqWorkQueue &queue, AlterTableRelState *entry, Relation rel, AlterTableSubcommand *cmd,
		  LOCKMODE lockmode)
{
	switch (cmd->kind)
	{
		case AT_AddColumn:
		case AT_AddColumnToView:
			ATExecAddColumn(queue, entry, rel, as<ColumnDef>(cmd->definition), false, false, false, lockmode);
			break;
		case AT_AddColumnRecurse:
			ATExecAddColumn(queue, entry, rel, as<ColumnDef>(cmd->definition), false, true, false, lockmode);
			break;
		case AT_AddOids:
		case AT_AddOidsRecurse:
			// No definition: the table had its OID column already.
			if (cmd->definition != nullptr)
				ATExecAddColumn(queue, entry, rel, as<ColumnDef>(cmd->definition), true, cmd->kind == AT_AddOidsRecurse,
								false, lockmode);
			break;
		case AT_DropOids:
			// The DROP COLUMN "oid" its preparation queued does the work.
			break;
		case AT_SetOptions:
		case AT_ResetOptions:
			ATExecSetOptions(rel, cmd->name, as<List>(cmd->definition), cmd->kind == AT_ResetOptions);
			break;
		case AT_AlterColumnGenericOptions:
			ATExecAlterColumnGenericOptions(rel, cmd->name, as<List>(cmd->definition));
			break;
		case AT_GenericOptions:
			ATExecGenericOptions(rel, as<List>(cmd->definition));
			break;
		case AT_ColumnDefault:
			ATExecColumnDefault(rel, cmd->name, cmd->definition);
			break;
		case AT_DropNotNull:
			ATExecDropNotNull(rel, cmd->name);
			break;
		case AT_SetNotNull:
			ATExecSetNotNull(entry, rel, cmd->name);
			break;
		case AT_SetStatistics:
			ATExecSetStatistics(rel, cmd->name, cmd->definition);
			break;
		case AT_SetStorage:
			ATExecSetStorage(rel, cmd->name, cmd->definition);
			break;
		case AT_AddIndex:
			ATExecCreateIndex(entry, rel, as<IndexStmt>(cmd->definition), false);
			break;
		case AT_ReAddIndex:
			ATExecCreateIndex(entry, rel, as<IndexStmt>(cmd->definition), true);
			break;
		case AT_ReAddConstraint:
			// Recursion is on because ATPostAlterTypeCleanup queued only local constraints: the
			// children's inherited copies were dropped and have to come back from here.
			ATExecAddConstraint(queue, entry, rel, as<Constraint>(cmd->definition), true, true, lockmode);
			break;
		case AT_AlterColumnType:
			ATExecAlterColumnType(entry, rel, cmd);
			break;
		case AT_AddConstraint:
		case AT_AddConstraintRecurse:
			ATExecAddConstraint(queue, entry, rel, as<Constraint>(cmd->definition), cmd->kind == AT_AddConstraintRecurse,
								false, lockmode);
			break;
		case AT_AddIndexConstraint:
			ATExecAddIndexConstraint(rel, as<IndexStmt>(cmd->definition));
			break;
		case AT_ValidateConstraint:
		case AT_ValidateConstraintRecurse:
			ATExecValidateConstraint(rel, cmd->name, cmd->kind == AT_ValidateConstraintRecurse, false, lockmode);
			break;
		case AT_DropConstraint:
		case AT_DropConstraintRecurse:
			ATExecDropConstraint(rel, cmd->name, cmd->drop_behaviour, cmd->kind == AT_DropConstraintRecurse, false,
								 cmd->if_exists, lockmode);
			break;
		case AT_AddInherit:
			ATExecAddInherit(rel, as<RangeVar>(cmd->definition));
			break;
		case AT_DropInherit:
			ATExecDropInherit(rel, as<RangeVar>(cmd->definition));
			break;
		case AT_AddOf:
			ATExecAddOf(rel, as<TypeName>(cmd->definition));
			break;
		case AT_DropOf:
			ATExecDropOf(rel);
			break;
		case AT_DropColumn:
			ATExecDropColumn(queue, rel, cmd->name, cmd->drop_behaviour, false, false, cmd->if_exists, lockmode);
			break;
		case AT_DropColumnRecurse:
			ATExecDropColumn(queue, rel, cmd->name, cmd->drop_behaviour, true, false, cmd->if_exists, lockmode);
			break;
		case AT_ChangeOwner:
			// Ownership is tested by ATExecChangeOwner itself, which is why its row in the rule
			// table has no kind test.
			ATExecChangeOwner(RelationGetRelid(rel), get_role_oid(cmd->name, false), false, lockmode);
			break;
		case AT_ClusterOn:
			ATExecClusterOn(rel, cmd->name, lockmode);
			break;
		case AT_DropCluster:
			ATExecClearCluster(rel);
			break;
		case AT_SetTableSpace:
			// The move runs after the passes, by copy or within a rewrite.
			break;
		case AT_SetRelOptions:
		case AT_ResetRelOptions:
		case AT_ReplaceRelOptions:
			ATExecSetRelOptions(rel, as<List>(cmd->definition), cmd->kind, lockmode);
			break;
		case AT_EnableTrig:
		case AT_EnableAlwaysTrig:
		case AT_EnableReplicaTrig:
		case AT_DisableTrig:
		case AT_EnableTrigAll:
		case AT_DisableTrigAll:
		case AT_EnableTrigUser:
		case AT_DisableTrigUser:
			{
				// The eight trigger kinds are consecutive, so the offset selects the letter.
				// Offsets 0 to 3 name one trigger; from 4 on the name is null for all of them; 6
				// and 7 are the USER forms. AT_DisableTrigUser is offset 7: letter 'D', no name,
				// last argument true.
				const int	k = cmd->kind - AT_EnableTrig;
				static constexpr char letters[] = {'O', 'A', 'R', 'D', 'O', 'D', 'O', 'D'};

				EnableDisableTrigger(rel, k < 4 ? cmd->name : nullptr, letters[k], k >= 6);
			}
			break;
		case AT_EnableRule:
		case AT_EnableAlwaysRule:
		case AT_EnableReplicaRule:
		case AT_DisableRule:
			{
				static constexpr char letters[] = {'O', 'A', 'R', 'D'};

				// The same offset scheme: AT_EnableReplicaRule is offset 2 and gives 'R'.
				EnableDisableRule(rel, cmd->name, letters[cmd->kind - AT_EnableRule]);
			}
			break;
		default:
			elog(ERROR, "unrecognized alter table type: %d", static_cast<int>(cmd->kind));
			__builtin_unreachable();
	}
	// Each sub-command sees the catalog changes of the ones before it, within the pass and from
	// earlier passes.
	CommandCounterIncrement();
}

}	// namespace

/*
 * Refuses a change of the row type typeOid while a stored column of a
 * table or materialized view holds values of it, directly or nested.
 */
void
find_composite_type_dependencies(Oid typeOid, Relation origRelation, const char *origTypeName)
{
	Relation	depRel = heap_open(relation_oid::vq_depend, AccessShareLock);
	ScanKeyData keys[3];
	// Looks for everything that depends on the type, with no sub-object number given, since the
	// type itself is what is referred to.
	const int	nkeys = depend_keys(keys, true, relation_oid::vq_type, typeOid, false, 0);
	SysScanDescriptor scan = systable_beginscan(depRel, kDependReferenceIndex, true, SnapshotNow, nkeys, keys);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		const FormData_vq_depend *dep = depend_row(tup);

		// Only a column of a relation is of interest. Dependencies of whole relations and of other
		// objects have objsubid 0 or another class.
		if (dep->classid != relation_oid::vq_class || dep->objsubid <= 0)
			continue;

		Relation	rel = relation_open(dep->objid, AccessShareLock);
		TupleDesc	desc = RelationGetDescr(rel);

		// The number lies beyond the relation's user columns, so there is no attribute to name and
		// the entry is passed over.
		if (dep->objsubid > desc->natts)
		{
			relation_close(rel, AccessShareLock);
			continue;
		}

		const char *attname = desc->attrs[dep->objsubid - 1]->attname;
		const char	relkind = rel->classRow->relkind;

		// Only these kinds store rows. For the others, such as a view or a composite type, values
		// may still be stored one level further out, so their own row type is followed in the same
		// way.
		if (relkind == RELKIND_RELATION || relkind == 'm')
		{
			if (origTypeName != nullptr)
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("cannot alter type \"%s\" because column \"%s.%s\" uses it", origTypeName,
									   RelationGetRelationName(rel), attname)));
			else if (origRelation->classRow->relkind == 'c')
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("cannot alter type \"%s\" because column \"%s.%s\" uses it",
									   RelationGetRelationName(origRelation), RelationGetRelationName(rel),
									   attname)));
			else if (origRelation->classRow->relkind == 'f')
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("cannot alter foreign table \"%s\" because column \"%s.%s\" uses its row type",
									   RelationGetRelationName(origRelation), RelationGetRelationName(rel),
									   attname)));
			else
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("cannot alter table \"%s\" because column \"%s.%s\" uses its row type",
									   RelationGetRelationName(origRelation), RelationGetRelationName(rel),
									   attname)));
		}
		else if (OidIsValid(rel->classRow->reltype))
			find_composite_type_dependencies(rel->classRow->reltype, origRelation, origTypeName);
		relation_close(rel, AccessShareLock);
	}
	systable_endscan(scan);
	relation_close(depRel, AccessShareLock);

	// A column of the array type holds values of the type too. It depends on the array type and
	// not on the element type, so the first scan does not find it.
	const Oid	arrayOid = get_array_type(typeOid);

	if (OidIsValid(arrayOid))
		find_composite_type_dependencies(arrayOid, origRelation, origTypeName);
}

namespace
{

/*
 * Copies the stored rows into newHeapOid, computing the recomputed columns,
 * or (newHeapOid 0) only reads them; either way fails at the first null in
 * a NOT NULL column.
 */
void
ATRewriteTable(const AlterTableRelState *entry, Oid newHeapOid, LOCKMODE lockmode)
{
	Relation	oldrel = heap_open(entry->relid, NoLock);
	// Two layouts are in play: rows on disk follow the descriptor saved at the start of the run,
	// while the relation's current descriptor describes what the catalogs now promise.
	TupleDesc	oldDesc = entry->oldDesc;
	TupleDesc	newDesc = RelationGetDescr(oldrel);
	Relation	newrel = nullptr;
	CommandId	mycid = 0;
	BulkInsertState bistate = nullptr;
	int			insertOptions = 0;

	if (OidIsValid(newHeapOid))
	{
		newrel = heap_open(newHeapOid, lockmode);
		mycid = GetCurrentCommandId(true);
		bistate = GetBulkInsertState();
		// The new heap starts empty, so looking for free space in it would be wasted effort.
		insertOptions = HEAP_INSERT_SKIP_FSM;
		// Without archiving the log does not have to carry the rows; instead the file is synced to
		// disk at the end of this function.
		if (wal_level < WAL_LEVEL_ARCHIVE)
			insertOptions |= HEAP_INSERT_SKIP_WAL;
	}

	ExecutorState *estate = CreateExecutorState();
	ListElement *cell;

	foreach(cell, entry->newvals)
	{
		auto	   *newval = static_cast<RecomputedColumn *>(lfirst(cell));

		// The expression states live in estate and are shared by all rows of the scan, so they are
		// set up once before it starts.
		newval->exprstate = ExecPrepareExpr(newval->expr, estate);
	}

	foreach(cell, entry->constraints)
	{
		auto	   *check = static_cast<PendingConstraintCheck *>(lfirst(cell));

		check->qualstate =
			reinterpret_cast<List *>(ExecPrepareExpr(reinterpret_cast<Expr *>(check->qual), estate));
	}

	// A rewrite tests all NOT NULL columns, as the converted values may be null where the old ones
	// were not. Without a rewrite the list is built only when some column is newly NOT NULL.
	List	   *notnull = NIL;

	if (newrel != nullptr || entry->newNotNull)
		for (int i = 0; i < newDesc->natts; i++)
			if (newDesc->attrs[i]->attnotnull && !newDesc->attrs[i]->attisdropped)
				notnull = lappend_int(notnull, i + 1);

	if (newrel != nullptr || notnull != NIL || entry->constraints != NIL)
	{
		ereport(DEBUG1, (errmsg(newrel != nullptr ? "rewriting table \"%s\"" : "verifying table \"%s\"",
								RelationGetRelationName(oldrel))));
		// The rows move, so predicate locks held on single rows or pages would lose their meaning.
		// They are widened to the whole relation.
		if (newrel != nullptr)
			TransferPredicateLocksToHeapRelation(oldrel);

		ExprContext *econtext = MakePerTupleExprContext(estate);
		TupleTableSlot *oldslot = MakeSingleTupleTableSlot(oldDesc);
		TupleTableSlot *newslot = MakeSingleTupleTableSlot(newDesc);
		// The arrays have to hold both layouts. At least one element is allocated, so that a table
		// without columns works as well.
		const int	width = std::max(oldDesc->natts, newDesc->natts);
		Datum	   *values = palloc0_array<Datum>(width > 0 ? width : 1);
		bool	   *isnull = palloc_array<bool>(width > 0 ? width : 1);

		for (int i = 0; i < width; i++)
			isnull[i] = true;

		Snapshot	snapshot = RegisterSnapshot(GetLatestSnapshot());
		HeapScanDescriptor scan = heap_beginscan(oldrel, snapshot, 0, nullptr);
		HeapTuple	tuple;

		while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
		{
			// Whatever is built for one row is allocated in the per-tuple context and released at
			// the end of the turn, which keeps memory flat over a large table.
			MemoryContext oldcxt = SwitchToMemoryContext(vq_per_tuple_memory(econtext));
			HeapTuple	row = tuple;

			if (newrel != nullptr)
			{
				// An existing OID is carried over to the new row. If the table had none and gets
				// them now, InvalidOid is set, and heap_insert assigns a fresh one.
				const Oid	tupOid = oldDesc->tdhasoid ? HeapTupleGetOid(tuple) : InvalidOid;

				heap_deform_tuple(tuple, oldDesc, values, isnull);
				// Columns added in this run have no value in the old row. They start as null, and
				// those with a default are filled in below. With 3 old and 5 new columns this sets
				// indexes 3 and 4.
				for (int i = oldDesc->natts; i < newDesc->natts; i++)
					isnull[i] = true;
				for (int i = 0; i < newDesc->natts; i++)
					if (newDesc->attrs[i]->attisdropped)
						isnull[i] = true;

				// The expressions read the old row through this slot and write to the separate
				// arrays, so the order in which columns are computed does not matter.
				ExecStoreTuple(tuple, oldslot, InvalidBuffer, false);
				econtext->scan_tuple = oldslot;

				ListElement *vcell;

				foreach(vcell, entry->newvals)
				{
					const auto *newval = static_cast<const RecomputedColumn *>(lfirst(vcell));

					values[newval->attnum - 1] =
						ExecEvalExpr(newval->exprstate, econtext, &isnull[newval->attnum - 1], nullptr);
				}
				// Dropped columns were set to null above, so the new row no longer takes space for
				// their values.
				row = heap_form_tuple(newDesc, values, isnull);
				if (newDesc->tdhasoid)
					HeapTupleHeaderSetOid(row->t_data, tupOid);
			}

			// From here on the tests look at the row under the new descriptor. Without a rewrite
			// that is the stored row itself, whose missing trailing columns read as null.
			ExecStoreTuple(row, newslot, InvalidBuffer, false);
			econtext->scan_tuple = newslot;

			ListElement *ncell;

			foreach(ncell, entry->constraints)
			{
				const auto *check = static_cast<const PendingConstraintCheck *>(lfirst(ncell));

				// The last argument is the result for a null condition: as the SQL standard asks,
				// a CHECK that evaluates to null counts as passed.
				if (!ExecQual(check->qualstate, econtext, true))
					ereport(ERROR, (errcode(ERRCODE_CHECK_VIOLATION),
									errmsg("check constraint \"%s\" is violated by some row", check->name)));
			}

			foreach(ncell, notnull)
				if (heap_attisnull(row, lfirst_int(ncell)))
					ereport(ERROR, (errcode(ERRCODE_NOT_NULL_VIOLATION),
									errmsg("column \"%s\" contains null values",
										   newDesc->attrs[lfirst_int(ncell) - 1]->attname)));

			if (newrel != nullptr)
				(void) heap_insert(newrel, row, mycid, insertOptions, bistate);

			SwitchToMemoryContext(oldcxt);
			vq_reset_per_tuple_memory(econtext);
			InterruptCheck();
		}
		heap_endscan(scan);
		UnregisterSnapshot(snapshot);
		ExecDropSingleTupleTableSlot(oldslot);
		ExecDropSingleTupleTableSlot(newslot);
	}

	FreeExecutorState(estate);
	relation_close(oldrel, NoLock);
	if (newrel != nullptr)
	{
		// Once the log was skipped, the rows exist only in the new file. It must be on disk before
		// the transaction can commit.
		FreeBulkInsertState(bistate);
		if ((insertOptions & HEAP_INSERT_SKIP_WAL) != 0)
			heap_sync(newrel);
		relation_close(newrel, NoLock);
	}
}

void
ATRewriteTables(const VqWorkQueue &queue, LOCKMODE lockmode)
{
	ListElement *cell;

	foreach(cell, queue.entries)
	{
		const auto *entry = static_cast<const AlterTableRelState *>(lfirst(cell));

		// A foreign table's rows are not stored here, so there is nothing to copy or to test.
		if (entry->relkind == 'f')
			continue;

		// Values of this table's row type stored in other tables would keep the old layout. Such a
		// use is refused before any row is copied.
		if (entry->newvals != NIL || entry->rewrite)
		{
			Relation	rel = heap_open(entry->relid, NoLock);

			find_composite_type_dependencies(rel->classRow->reltype, rel, nullptr);
			relation_close(rel, NoLock);
		}

		if (entry->rewrite)
		{
			Relation	rel = heap_open(entry->relid, NoLock);

			if (IsSystemRelation(rel))
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("cannot rewrite system relation \"%s\"", RelationGetRelationName(rel))));
			if (RelationIsOtherTemp(rel))
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("cannot rewrite temporary tables of other sessions")));

			// A SET TABLESPACE of the same statement makes the rewrite write there.
			const Oid	tablespace = OidIsValid(entry->newTableSpace) ? entry->newTableSpace
				: rel->classRow->reltablespace;

			relation_close(rel, NoLock);

			// The sequence is fixed: a new heap is created, filled by ATRewriteTable, and then
			// swapped with the old one. The relation keeps its OID, and only its storage is
			// exchanged.
			const Oid	newHeap = make_new_heap(entry->relid, tablespace);

			ATRewriteTable(entry, newHeap, lockmode);
			finish_heap_swap(entry->relid, newHeap, false, false, true, true, RecentXmin, ReadNextMultiXactId());
		}
		else
		{
			// One read-only pass covers new NOT NULL marks and new CHECK constraints together. If
			// neither is present and no tablespace was given, the table's rows are not touched.
			if (entry->newNotNull || entry->constraints != NIL)
				ATRewriteTable(entry, InvalidOid, lockmode);
			if (OidIsValid(entry->newTableSpace))
				ATExecSetTableSpace(entry->relid, entry->newTableSpace, lockmode);
		}
	}

	// New foreign keys last: their checks read the rewritten tables on both sides.
	foreach(cell, queue.entries)
	{
		const auto *entry = static_cast<const AlterTableRelState *>(lfirst(cell));

		if (entry->foreignKeys == NIL)
			continue;

		Relation	rel = heap_open(entry->relid, NoLock);
		ListElement *fkcell;

		foreach(fkcell, entry->foreignKeys)
		{
			const auto *fkcheck = static_cast<const PendingForeignKeyCheck *>(lfirst(fkcell));
			// The referenced table may not belong to this run and so may not be locked yet.
			// Closing it with NoLock keeps this lock.
			Relation	refrel = heap_open(fkcheck->refrelid, RowShareLock);

			validateForeignKeyConstraint(fkcheck->name, rel, refrel, fkcheck->refindid, fkcheck->conid);
			relation_close(refrel, NoLock);
		}
		relation_close(rel, NoLock);
	}
}

// The engine behind both entry points. Every sub-command is prepared first, so most errors of
// permission or kind appear before anything changes. Then the passes run over the whole queue, and
// the rows are rewritten or tested last. The relation passed in is closed here, while the lock on
// it is kept.
void
ATRunSubcommands(Relation rel, List *cmds, bool recurse, LOCKMODE lockmode)
{
	VqWorkQueue queue;
	ListElement *cell;

	foreach(cell, cmds)
		ATPrepCmd(queue, rel, as<AlterTableSubcommand>(static_cast<Node *>(lfirst(cell))), recurse, false, lockmode);
	relation_close(rel, NoLock);

	for (int pass = 0; pass < AT_NUM_PASSES; pass++)
	{
		queue.currentPass = pass;

		ListElement *entrycell;

		// The queue can grow during this loop: a child gets its entry in ATExecAddColumn, and a
		// table with a foreign key gets one in ATPostAlterTypeParse. New entries are at the tail
		// and are still visited.
		foreach(entrycell, queue.entries)
		{
			auto	   *entry = static_cast<AlterTableRelState *>(lfirst(entrycell));

			if (entry->subcmds[pass] == NIL)
				continue;

			Relation	target = relation_open(entry->relid, NoLock);
			ListElement *cmdcell;

			foreach(cmdcell, entry->subcmds[pass])
				ATExecCmd(queue, entry, target, as<AlterTableSubcommand>(static_cast<Node *>(lfirst(cmdcell))),
						  lockmode);
			// Runs after all type changes of this relation, so an index over two changed columns
			// is rebuilt once. The definitions it queues belong to the following passes.
			if (pass == AT_PASS_ALTER_TYPE)
				ATPostAlterTypeCleanup(queue, entry);
			relation_close(target, NoLock);
		}
	}

	foreach(cell, queue.entries)
	{
		const auto *entry = static_cast<const AlterTableRelState *>(lfirst(cell));

		// The changed columns may need out-of-line storage that the table lacked. This has to be
		// settled before the rewrite stores the new values.
		if (entry->relkind == 'r' || entry->relkind == 'm')
			AlterTableCreateToastTable(entry->relid, Datum(0));
	}
	ATRewriteTables(queue, lockmode);
}

}	// namespace

// Returns the tables declared with this composite type. There is no filter in the scan, so all of
// vq_class is read. Under DROP_RESTRICT the first match is an error, and under CASCADE the matches
// are collected. The tables are not locked here; the caller does that.
List *
find_typed_table_dependencies(Oid typeOid, const char *typeName, DropBehavior behavior)
{
	Relation	classRel = heap_open(relation_oid::vq_class, AccessShareLock);
	HeapScanDescriptor scan = heap_beginscan(classRel, SnapshotNow, 0, nullptr);
	HeapTuple	tuple;
	List	   *result = NIL;

	while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		if (vq_row_fixed_part<FormData_vq_class>(tuple)->reloftype != typeOid)
			continue;
		if (behavior == DROP_RESTRICT)
			ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
							errmsg("cannot alter type \"%s\" because it is the type of a typed table", typeName),
							errhint("Use ALTER ... CASCADE to alter the typed tables too.")));
		result = lappend_oid(result, HeapTupleGetOid(tuple));
	}
	heap_endscan(scan);
	relation_close(classRel, AccessShareLock);
	return result;
}

// Gives code outside this file the same test that ALTER TABLE makes for a plain table: relation
// kind, owner and system catalog.
void
ATCheckAlterTableTarget(Relation rel)
{
	ATSimplePermissions(rel, AT_TARGET_TABLE);
}

// Called while a name is being resolved, before the lock is taken, so that a user without rights
// cannot hold up others by waiting for a lock. One callback serves RENAME, SET SCHEMA and ALTER
// TABLE; arg is the statement node, and its tag tells which.
void
RangeVarCallbackForAlterRelation(const RangeVar *rv, Oid relid, Oid, void *arg)
{
	HeapTuple	tuple = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid));

	// The relation can disappear between the name lookup and this call, as no lock is held yet.
	// The lookup itself deals with that.
	if (tuple == nullptr)
		return;

	const auto *classform = vq_row_fixed_part<FormData_vq_class>(tuple);
	const char	relkind = classform->relkind;
	const bool	system = IsSystemClass(classform);
	const Oid	classNamespace = classform->relnamespace;

	// Everything needed was copied from the row above, because classform must not be used once the
	// cache entry is released.
	ReleaseSysCache(tuple);

	if (!vq_class_ownercheck(relid, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_RELATION, rv->relname);
	if (!allowSystemTableMods && system)
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("permission denied: \"%s\" is a system catalog", rv->relname)));

	const Node *stmt = static_cast<const Node *>(arg);
	SqlObjectType kind;

	if (IsA(stmt, RenameStmt))
	{
		// A new name is a new entry in the schema, so renaming also needs CREATE on it.
		const AclResult aclresult = vq_namespace_aclcheck(classNamespace, GetUserId(), ACL_CREATE);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, get_namespace_name(classNamespace));
		kind = reinterpret_cast<const RenameStmt *>(stmt)->object_type;
	}
	else if (IsA(stmt, AlterObjectSchemaStmt))
		kind = reinterpret_cast<const AlterObjectSchemaStmt *>(stmt)->object_type;
	else if (IsA(stmt, AlterTableStmt))
		kind = reinterpret_cast<const AlterTableStmt *>(stmt)->object_type;
	else
	{
		elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(stmt)));
		__builtin_unreachable();
	}
	const char *wrong = nullptr;

	// The keyword of the statement has to fit the relation. ALTER TABLE itself has no line here
	// and gets past this chain for other kinds too; the rule table decides later, for each
	// sub-command. ALTER INDEX ... RENAME is accepted for relations that are not indexes.
	if (kind == OBJECT_SEQUENCE && relkind != 'S')
		wrong = "\"%s\" is not a sequence";
	else if (kind == OBJECT_VIEW && relkind != 'v')
		wrong = "\"%s\" is not a view";
	else if (kind == OBJECT_MATVIEW && relkind != 'm')
		wrong = "\"%s\" is not a materialized view";
	else if (kind == OBJECT_FOREIGN_TABLE && relkind != 'f')
		wrong = "\"%s\" is not a foreign table";
	else if (kind == OBJECT_TYPE && relkind != 'c')
		wrong = "\"%s\" is not a composite type";
	else if (kind == OBJECT_INDEX && relkind != 'i' && !IsA(stmt, RenameStmt))
		wrong = "\"%s\" is not an index";
	if (wrong != nullptr)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg(wrong, rv->relname)));
	if (kind != OBJECT_TYPE && relkind == 'c')
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is a composite type", rv->relname),
						errhint("Use ALTER TYPE instead.")));
	// Indexes and TOAST tables follow their table to another schema and cannot be moved on their
	// own.
	if (IsA(stmt, AlterObjectSchemaStmt) && relkind != 'r' && relkind != 'v' && relkind != 'm' && relkind != 'S' &&
		relkind != 'f')
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("\"%s\" is not a table, view, materialized view, sequence, or foreign table",
							   rv->relname)));
}

// Returns quietly if the name is free and raises an error otherwise. The two messages tell a user
// column from a system column, whose number is 0 or below.
void
check_for_column_name_collision(Relation rel, const char *colname)
{
	HeapTuple	tuple = SearchSysCacheCopyAttName(RelationGetRelid(rel), colname);

	if (tuple == nullptr)
		return;

	const int16 attnum = vq_row_fixed_part<FormData_vq_attribute>(tuple)->attnum;

	heap_freetuple(tuple);
	if (attnum <= 0)
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
						errmsg("column name \"%s\" conflicts with a system column name", colname)));
	ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
					errmsg("column \"%s\" of relation \"%s\" already exists", colname, RelationGetRelationName(rel))));
}

// Every form of ALTER TABLE takes the strongest lock, whatever the sub-commands are, so the list
// is not looked at.
LOCKMODE
AlterTableGetLockLevel(List *)
{
	return AccessExclusiveLock;
}

// Resolves the name and takes the lock in one step. The result is passed on to AlterTable, which
// opens the relation without locking it again.
Oid
AlterTableLookupRelation(AlterTableStmt *stmt, LOCKMODE lockmode)
{
	return RangeVarGetRelidExtended(stmt->relation, lockmode, stmt->if_exists, false,
									RangeVarCallbackForAlterRelation, stmt);
}

// Entry point for a statement from the user. The caller must already hold lockmode on relid, as
// AlterTableLookupRelation arranges.
void
AlterTable(Oid relid, LOCKMODE lockmode, AlterTableStmt *stmt)
{
	Relation	rel = relation_open(relid, NoLock);

	CheckTableNotInUse(rel, "ALTER TABLE");
	ATRunSubcommands(rel, stmt->commands, interpretInhOption(stmt->relation->inhOpt), lockmode);
}

// Entry point for sub-commands that other code has put together. It works out the lock level and
// takes the lock itself, and recursion is given directly instead of being read from a statement.
void
AlterTableInternal(Oid relid, List *cmds, bool recurse)
{
	const LOCKMODE lockmode = AlterTableGetLockLevel(cmds);

	ATRunSubcommands(relation_open(relid, lockmode), cmds, recurse, lockmode);
}
