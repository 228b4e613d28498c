/*
 * grammar_table_test.cpp
 *	  The grammar of CREATE TABLE in its forms, column and table constraints,
 *	  LIKE, CREATE TABLE AS, materialized views, sequences, views, indexes,
 *	  ALTER TABLE and its relatives: every form, its fields and its errors.
 */
#include "nodes/nodetags.h"
#include "statement_test_support.h"

// Column constraints sit in the list in the order they were written, and n counts from 0.
// Attributes such as DEFERRABLE take slots of their own, so they shift the numbers of whatever
// follows them.
static Constraint *
constraint_of(ColumnDef *col, int n)
{
	return nth<Constraint>(col->constraints, n);
}

// Covers CREATE TABLE with a column list, the OF type form, LIKE, column and table constraints,
// and CREATE FOREIGN TABLE. Tables filled from a query are in the next test.
TEST_F(StatementGrammarTest, CreateTableForms)
{
	// Each entry gives the SQL, the node tag expected for it, and a callback that looks inside the
	// node. The callback casts the node without testing it, so the tag beside the SQL must match
	// the type it casts to. An ASSERT inside a callback returns from that callback alone.
	check_statements({
		{"CREATE TEMP TABLE t (a int) ON COMMIT DELETE ROWS", T_CreateStmt, [](Node *n) {
			 auto *s = (CreateStmt *) n;
			 EXPECT_EQ(s->relation->relpersistence, 't');
			 EXPECT_EQ(s->oncommit, ONCOMMIT_DELETE_ROWS);
			 ASSERT_EQ(list_length(s->tableElts), 1);
			 auto *c = nth<ColumnDef>(s->tableElts, 0);
			 EXPECT_STREQ(c->colname, "a");
			 EXPECT_TRUE(c->is_local);
			 EXPECT_NE(c->typeName, nullptr);
		 }},
		{"CREATE UNLOGGED TABLE IF NOT EXISTS s.t () INHERITS (p, q) WITH (fillfactor = 70, "
		 "toast.autovacuum_enabled = false, x) ON COMMIT PRESERVE ROWS TABLESPACE ts",
		 T_CreateStmt, [](Node *n) {
			 auto *s = (CreateStmt *) n;
			 EXPECT_EQ(s->relation->relpersistence, 'u');
			 EXPECT_TRUE(s->if_not_exists);
			 // Empty parentheses are legal and give NIL rather than a list with an empty entry.
			 EXPECT_EQ(s->tableElts, NIL);
			 EXPECT_EQ(list_length(s->inhRelations), 2);
			 // option_names shows the bare names, so toast.autovacuum_enabled appears without its
			 // prefix. The prefix is held apart in defnamespace, which is checked two lines
			 // further on.
			 EXPECT_EQ(option_names(s->options), "fillfactor,autovacuum_enabled,x");
			 EXPECT_EQ(intVal(nth<DefElem>(s->options, 0)->arg), 70);
			 EXPECT_STREQ(nth<DefElem>(s->options, 1)->defnamespace, "toast");
			 // The word false reaches the tree as a string, whereas 70 above is an integer node.
			 // Code that reads these options has to cope with both.
			 EXPECT_STREQ(strVal(nth<DefElem>(s->options, 1)->arg), "false");
			 // An option written without a value, here x, has a null arg, so a reader must test
			 // arg before using it.
			 EXPECT_EQ(nth<DefElem>(s->options, 2)->arg, nullptr);
			 EXPECT_EQ(s->oncommit, ONCOMMIT_PRESERVE_ROWS);
			 EXPECT_STREQ(s->tablespacename, "ts");
		 }},
		{"CREATE TABLE t OF s.ty (a WITH OPTIONS NOT NULL, CHECK (a > 0)) WITH OIDS",
		 T_CreateStmt, [](Node *n) {
			 auto *s = (CreateStmt *) n;
			 ASSERT_NE(s->ofTypename, nullptr);
			 EXPECT_EQ(dotted(s->ofTypename->names), "s.ty");
			 // Node locations are offsets from 0. "CREATE TABLE t OF " is 18 characters long, so
			 // s.ty starts at 18.
			 EXPECT_EQ(s->ofTypename->location, 18);
			 ASSERT_EQ(list_length(s->tableElts), 2);
			 auto *c = nth<ColumnDef>(s->tableElts, 0);
			 // A column of a typed table takes its type from the OF type, so the parser leaves
			 // typeName null. Code that walks tableElts can't assume a type is there.
			 EXPECT_EQ(c->typeName, nullptr);
			 EXPECT_EQ(constraint_of(c, 0)->contype, CONSTR_NOTNULL);
			 // Table constraints share tableElts with the columns, in written order, so the tag
			 // must be tested before an element is cast.
			 EXPECT_TRUE(IsA(nth<Node>(s->tableElts, 1), Constraint));
			 // WITH OIDS is stored as an ordinary option called "oids" with the value 1. WITHOUT
			 // OIDS gives the same option with 0, as the next entry checks, so the mere presence
			 // of the option says nothing about which was asked for.
			 EXPECT_EQ(option_names(s->options), "oids");
			 EXPECT_EQ(intVal(nth<DefElem>(s->options, 0)->arg), 1);
		 }},
		{"CREATE TABLE IF NOT EXISTS t OF ty WITHOUT OIDS ON COMMIT DROP", T_CreateStmt,
		 [](Node *n) {
			 auto *s = (CreateStmt *) n;
			 EXPECT_TRUE(s->if_not_exists);
			 EXPECT_EQ(s->tableElts, NIL);
			 EXPECT_EQ(intVal(nth<DefElem>(s->options, 0)->arg), 0);
			 EXPECT_EQ(s->oncommit, ONCOMMIT_DROP);
		 }},
		{"CREATE GLOBAL TEMPORARY TABLE t (LIKE s INCLUDING ALL EXCLUDING INDEXES, "
		 "LIKE u INCLUDING DEFAULTS INCLUDING COMMENTS)", T_CreateStmt, [](Node *n) {
			 auto *s = (CreateStmt *) n;
			 EXPECT_EQ(s->relation->relpersistence, 't');
			 auto *l = nth<TableLikeClause>(s->tableElts, 0);
			 // nth only supplies the pointer type asked for in its template argument, so the real
			 // tag is checked before the fields are read.
			 ASSERT_TRUE(IsA(l, TableLikeClause));
			 EXPECT_STREQ(l->relation->relname, "s");
			 // The clauses are applied from left to right to a bit mask. INCLUDING ALL sets the
			 // low 31 bits, 0x7FFFFFFF, and EXCLUDING INDEXES then clears the bit worth 4, leaving
			 // 0x7FFFFFFB, which is 2147483643.
			 EXPECT_EQ(l->options, 2147483643u);
			 // Without ALL the mask starts empty, and the two INCLUDING clauses add one bit each:
			 // 0x01 | 0x10 = 0x11.
			 EXPECT_EQ(nth<TableLikeClause>(s->tableElts, 1)->options, 0x11u);
		 }},
		{"CREATE TABLE t (a text COLLATE c CONSTRAINT nn NOT NULL NULL DEFAULT 1 + 2 "
		 "UNIQUE WITH (fillfactor = 10) USING INDEX TABLESPACE ts PRIMARY KEY "
		 "CHECK (a <> '') NO INHERIT DEFERRABLE INITIALLY DEFERRED)", T_CreateStmt,
		 [](Node *n) {
			 auto *c = nth<ColumnDef>(((CreateStmt *) n)->tableElts, 0);
			 // COLLATE may be written among the constraints, but it is taken out of them and
			 // stored in collClause. That is why the list below has 8 entries and starts with NOT
			 // NULL.
			 ASSERT_NE(c->collClause, nullptr);
			 EXPECT_EQ(dotted(c->collClause->collname), "c");
			 // The same node type can carry an expression to collate. In a column definition there
			 // is none, so arg stays null.
			 EXPECT_EQ(c->collClause->arg, nullptr);
			 ASSERT_EQ(list_length(c->constraints), 8);
			 EXPECT_EQ(constraint_of(c, 0)->contype, CONSTR_NOTNULL);
			 EXPECT_STREQ(constraint_of(c, 0)->conname, "nn");
			 // The location of a named constraint is that of the word CONSTRAINT, at offset 33,
			 // and not that of NOT NULL, which starts at 47.
			 EXPECT_EQ(constraint_of(c, 0)->location, 33);
			 // NOT NULL and NULL contradict each other, yet the grammar accepts both and records
			 // them in order. The same goes for UNIQUE beside PRIMARY KEY.
			 EXPECT_EQ(constraint_of(c, 1)->contype, CONSTR_NULL);
			 EXPECT_EQ(constraint_of(c, 2)->contype, CONSTR_DEFAULT);
			 EXPECT_NE(constraint_of(c, 2)->raw_expr, nullptr);
			 EXPECT_EQ(constraint_of(c, 3)->contype, CONSTR_UNIQUE);
			 EXPECT_EQ(option_names(constraint_of(c, 3)->options), "fillfactor");
			 EXPECT_STREQ(constraint_of(c, 3)->indexspace, "ts");
			 EXPECT_EQ(constraint_of(c, 4)->contype, CONSTR_PRIMARY);
			 EXPECT_EQ(constraint_of(c, 5)->contype, CONSTR_CHECK);
			 // NO INHERIT belongs to the CHECK and becomes a flag on it, so it uses no slot in the
			 // list.
			 EXPECT_TRUE(constraint_of(c, 5)->is_no_inherit);
			 // On a column, DEFERRABLE and INITIALLY DEFERRED are separate nodes that follow the
			 // constraint they apply to. In a table constraint they become flags on the constraint
			 // itself, as the UNIQUE and PRIMARY KEY cases further down show.
			 EXPECT_EQ(constraint_of(c, 6)->contype, CONSTR_ATTR_DEFERRABLE);
			 EXPECT_EQ(constraint_of(c, 7)->contype, CONSTR_ATTR_DEFERRED);
		 }},
		{"CREATE TABLE t (a int REFERENCES p (x) MATCH FULL ON DELETE CASCADE ON UPDATE SET NULL "
		 "NOT DEFERRABLE INITIALLY IMMEDIATE, b int REFERENCES p)", T_CreateStmt,
		 [](Node *n) {
			 auto *a = nth<ColumnDef>(((CreateStmt *) n)->tableElts, 0);
			 Constraint *fk = constraint_of(a, 0);
			 EXPECT_EQ(fk->contype, CONSTR_FOREIGN);
			 EXPECT_STREQ(fk->pktable->relname, "p");
			 EXPECT_EQ(dotted(fk->pk_attrs), "x");
			 // The column form names no referencing column, since the constraint hangs on the
			 // column itself. The table form, FOREIGN KEY (a), fills fk_attrs.
			 EXPECT_EQ(fk->fk_attrs, NIL);
			 // Match types and actions are single characters: 'f' is FULL and 's' SIMPLE, while
			 // 'a' is NO ACTION, 'r' RESTRICT, 'c' CASCADE, 'n' SET NULL and 'd' SET DEFAULT. ON
			 // DELETE comes first in this SQL and ON UPDATE first in the table constraint below,
			 // so both orders are tried.
			 EXPECT_EQ(fk->fk_matchtype, 'f');
			 EXPECT_EQ(fk->fk_upd_action, 'n');
			 EXPECT_EQ(fk->fk_del_action, 'c');
			 EXPECT_TRUE(fk->initially_valid);
			 EXPECT_EQ(constraint_of(a, 1)->contype, CONSTR_ATTR_NOT_DEFERRABLE);
			 EXPECT_EQ(constraint_of(a, 2)->contype, CONSTR_ATTR_IMMEDIATE);
			 Constraint *plain = constraint_of(nth<ColumnDef>(((CreateStmt *) n)->tableElts, 1), 0);
			 // With no MATCH or ON clause the parser fills in the defaults, SIMPLE and NO ACTION,
			 // so these fields hold real codes and not zero.
			 EXPECT_EQ(plain->fk_matchtype, 's');
			 EXPECT_EQ(plain->fk_upd_action, 'a');
			 EXPECT_EQ(plain->fk_del_action, 'a');
		 }},
		{"CREATE TABLE t (a int, CONSTRAINT c CHECK (a > 0) NOT VALID NO INHERIT, "
		 "UNIQUE (a) WITH (fillfactor = 1) USING INDEX TABLESPACE ts DEFERRABLE, "
		 "PRIMARY KEY (a, b) INITIALLY DEFERRED, UNIQUE USING INDEX i, PRIMARY KEY USING INDEX j, "
		 "EXCLUDE USING gist (a WITH &&, b WITH OPERATOR(s.=)) WHERE (a > 1), "
		 "EXCLUDE (c WITH =), FOREIGN KEY (a) REFERENCES p (b) MATCH SIMPLE ON UPDATE "
		 "RESTRICT ON DELETE SET DEFAULT NOT VALID)", T_CreateStmt, [](Node *n) {
			 List	   *e = ((CreateStmt *) n)->tableElts;
			 // One column and eight constraints. The indexes used below follow this order, so an
			 // element added to the SQL must go at the end or the later numbers must move.
			 ASSERT_EQ(list_length(e), 9);
			 auto *check = nth<Constraint>(e, 1);
			 EXPECT_EQ(check->contype, CONSTR_CHECK);
			 EXPECT_STREQ(check->conname, "c");
			 EXPECT_TRUE(check->skip_validation);
			 // NOT VALID sets two fields that must stay opposite: skip_validation becomes true and
			 // initially_valid false.
			 EXPECT_FALSE(check->initially_valid);
			 EXPECT_TRUE(check->is_no_inherit);
			 auto *unique = nth<Constraint>(e, 2);
			 EXPECT_EQ(unique->contype, CONSTR_UNIQUE);
			 EXPECT_EQ(dotted(unique->keys), "a");
			 EXPECT_TRUE(unique->deferrable);
			 EXPECT_FALSE(unique->initdeferred);
			 EXPECT_STREQ(unique->indexspace, "ts");
			 auto *pk = nth<Constraint>(e, 3);
			 EXPECT_EQ(pk->contype, CONSTR_PRIMARY);
			 EXPECT_EQ(dotted(pk->keys), "a.b");
			 // INITIALLY DEFERRED was written without DEFERRABLE, and it turns on deferrable as
			 // well. The reverse does not hold: the UNIQUE above is deferrable but not initially
			 // deferred.
			 EXPECT_TRUE(pk->deferrable);
			 EXPECT_TRUE(pk->initdeferred);
			 EXPECT_STREQ(nth<Constraint>(e, 4)->indexname, "i");
			 // USING INDEX names an existing index instead of listing columns, so keys is empty
			 // and indexname is set.
			 EXPECT_EQ(nth<Constraint>(e, 4)->keys, NIL);
			 EXPECT_EQ(nth<Constraint>(e, 5)->contype, CONSTR_PRIMARY);
			 EXPECT_STREQ(nth<Constraint>(e, 5)->indexname, "j");
			 auto *ex = nth<Constraint>(e, 6);
			 EXPECT_EQ(ex->contype, CONSTR_EXCLUSION);
			 EXPECT_STREQ(ex->access_method, "gist");
			 ASSERT_EQ(list_length(ex->exclusions), 2);
			 // Each exclusion is a list of two: the index element, then the operator as a list of
			 // names. OPERATOR(s.=) therefore reads back as "s.=".
			 List	   *pair = nth<List>(ex->exclusions, 1);
			 EXPECT_STREQ(nth<IndexElem>(pair, 0)->name, "b");
			 EXPECT_EQ(dotted(nth<List>(pair, 1)), "s.=");
			 EXPECT_NE(ex->where_clause, nullptr);
			 // EXCLUDE without USING gets btree as its access method while parsing, so the field
			 // is filled in even when the SQL is silent.
			 EXPECT_STREQ(nth<Constraint>(e, 7)->access_method, "btree");
			 auto *fk = nth<Constraint>(e, 8);
			 EXPECT_EQ(fk->contype, CONSTR_FOREIGN);
			 EXPECT_EQ(dotted(fk->fk_attrs), "a");
			 EXPECT_EQ(fk->fk_matchtype, 's');
			 EXPECT_EQ(fk->fk_upd_action, 'r');
			 EXPECT_EQ(fk->fk_del_action, 'd');
			 EXPECT_TRUE(fk->skip_validation);
			 EXPECT_FALSE(fk->initially_valid);
		 }},
		{"CREATE FOREIGN TABLE ft (a int OPTIONS (col 'x')) SERVER s OPTIONS (k 'v')",
		 T_CreateForeignTableStmt, [](Node *n) {
			 auto *s = (CreateForeignTableStmt *) n;
			 EXPECT_EQ(s->relation->relpersistence, 'p');
			 EXPECT_STREQ(s->servername, "s");
			 EXPECT_EQ(option_names(s->options), "k");
			 // CreateForeignTableStmt has an options member of its own that hides the one
			 // inherited from CreateStmt. The OPTIONS list goes into the derived member, and the
			 // qualified name is needed to see that the inherited one stayed empty.
			 EXPECT_EQ(s->CreateStmt::options, NIL);
			 EXPECT_EQ(option_names(nth<ColumnDef>(s->tableElts, 0)->fdwoptions), "col");
		 }},
		{"CREATE FOREIGN TABLE IF NOT EXISTS ft () SERVER s", T_CreateForeignTableStmt,
		 [](Node *n) {
			 EXPECT_TRUE(((CreateForeignTableStmt *) n)->if_not_exists);
			 EXPECT_EQ(((CreateForeignTableStmt *) n)->options, NIL);
		 }},
	});
}

// CREATE TABLE AS and CREATE MATERIALIZED VIEW share one node type, and object_type tells them
// apart. Sequences, views and indexes are checked here too.
TEST_F(StatementGrammarTest, QueryDefinedRelationsAndSequences)
{
	check_statements({
		{"CREATE TABLE t (a, b) WITH (fillfactor = 50) ON COMMIT DROP TABLESPACE ts AS SELECT 1, 2 "
		 "WITH NO DATA", T_CreateTableAsStmt, [](Node *n) {
			 auto *s = (CreateTableAsStmt *) n;
			 EXPECT_EQ(s->object_type, OBJECT_TABLE);
			 EXPECT_FALSE(s->from_select_into);
			 // The column list of CREATE TABLE AS holds plain names without types, unlike the
			 // ColumnDef nodes of an ordinary CREATE TABLE.
			 EXPECT_EQ(dotted(s->into->colNames), "a.b");
			 EXPECT_EQ(option_names(s->into->options), "fillfactor");
			 EXPECT_EQ(s->into->onCommit, ONCOMMIT_DROP);
			 EXPECT_STREQ(s->into->tableSpaceName, "ts");
			 EXPECT_TRUE(s->into->skipData);
			 EXPECT_TRUE(IsA(s->query, SelectStmt));
		 }},
		{"CREATE TEMPORARY TABLE t AS SELECT 1 WITH DATA", T_CreateTableAsStmt, [](Node *n) {
			 EXPECT_EQ(((CreateTableAsStmt *) n)->into->rel->relpersistence, 't');
			 EXPECT_FALSE(((CreateTableAsStmt *) n)->into->skipData);
		 }},
		{"CREATE UNLOGGED MATERIALIZED VIEW mv (a) WITH (fillfactor = 1) TABLESPACE ts AS "
		 "SELECT 1 WITH NO DATA", T_CreateTableAsStmt, [](Node *n) {
			 auto *s = (CreateTableAsStmt *) n;
			 EXPECT_EQ(s->object_type, OBJECT_MATVIEW);
			 EXPECT_EQ(s->into->rel->relpersistence, 'u');
			 // This statement has no ON COMMIT clause, so the field must hold the neutral value.
			 EXPECT_EQ(s->into->onCommit, ONCOMMIT_NOOP);
			 EXPECT_TRUE(s->into->skipData);
		 }},
		{"CREATE MATERIALIZED VIEW mv AS SELECT 1", T_CreateTableAsStmt, [](Node *n) {
			 EXPECT_EQ(((CreateTableAsStmt *) n)->into->rel->relpersistence, 'p');
		 }},
		{"REFRESH MATERIALIZED VIEW s.mv WITH NO DATA", T_RefreshMaterializedStmt,
		 [](Node *n) {
			 EXPECT_TRUE(((RefreshMaterializedStmt *) n)->skip_data);
			 EXPECT_STREQ(((RefreshMaterializedStmt *) n)->relation->schemaname, "s");
		 }},
		{"REFRESH MATERIALIZED VIEW mv", T_RefreshMaterializedStmt,
		 [](Node *n) { EXPECT_FALSE(((RefreshMaterializedStmt *) n)->skip_data); }},
		{"CREATE TEMP SEQUENCE sq CACHE 10 CYCLE NO CYCLE INCREMENT BY -2 MAXVALUE 9 "
		 "MINVALUE 1.5 NO MAXVALUE NO MINVALUE OWNED BY t.a START WITH 3 RESTART RESTART 4",
		 T_CreateSequenceDefStmt, [](Node *n) {
			 auto *s = (CreateSequenceDefStmt *) n;
			 EXPECT_EQ(s->sequence->relpersistence, 't');
			 List	   *o = s->options;
			 // Options are kept in written order, and repeated or contradictory ones are not
			 // refused by the grammar. The positions used below count from 0 in this string.
			 EXPECT_EQ(option_names(o),
					   "cache,cycle,cycle,increment,maxvalue,minvalue,maxvalue,minvalue,owned_by,start,restart,restart");
			 // CYCLE and NO CYCLE share the name "cycle" and differ only in the value, 1 or 0.
			 EXPECT_EQ(intVal(nth<DefElem>(o, 1)->arg), 1);
			 EXPECT_EQ(intVal(nth<DefElem>(o, 2)->arg), 0);
			 EXPECT_EQ(intVal(nth<DefElem>(o, 3)->arg), -2);
			 // MINVALUE takes any numeric literal, so 1.5 parses as a Float node. Code that reads
			 // the option can't assume an integer.
			 EXPECT_TRUE(IsA(nth<DefElem>(o, 5)->arg, Float));
			 // NO MAXVALUE is the option "maxvalue" with a null arg, which sets it apart from
			 // MAXVALUE 9 at position 4.
			 EXPECT_EQ(nth<DefElem>(o, 6)->arg, nullptr);
			 EXPECT_EQ(dotted((List *) nth<DefElem>(o, 8)->arg), "t.a");
			 // A bare RESTART has no value, while RESTART 4 in the next slot carries 4.
			 EXPECT_EQ(nth<DefElem>(o, 10)->arg, nullptr);
			 EXPECT_EQ(intVal(nth<DefElem>(o, 11)->arg), 4);
		 }},
		{"CREATE SEQUENCE sq", T_CreateSequenceDefStmt,
		 [](Node *n) { EXPECT_EQ(((CreateSequenceDefStmt *) n)->options, NIL); }},
		{"ALTER SEQUENCE sq INCREMENT 5", T_AlterSequenceOptionsStmt, [](Node *n) {
			 EXPECT_FALSE(((AlterSequenceOptionsStmt *) n)->if_exists);
			 EXPECT_EQ(option_names(((AlterSequenceOptionsStmt *) n)->options), "increment");
		 }},
		{"ALTER SEQUENCE IF EXISTS sq RESTART", T_AlterSequenceOptionsStmt,
		 [](Node *n) { EXPECT_TRUE(((AlterSequenceOptionsStmt *) n)->if_exists); }},
		{"CREATE VIEW v (a, b) WITH (security_barrier) AS SELECT 1, 2", T_CreateViewDefStmt,
		 [](Node *n) {
			 auto *s = (CreateViewDefStmt *) n;
			 EXPECT_EQ(dotted(s->column_aliases), "a.b");
			 EXPECT_EQ(option_names(s->options), "security_barrier");
			 EXPECT_FALSE(s->replace);
			 EXPECT_EQ(s->view->relpersistence, 'p');
		 }},
		{"CREATE OR REPLACE TEMP VIEW v AS SELECT 1", T_CreateViewDefStmt, [](Node *n) {
			 EXPECT_TRUE(((CreateViewDefStmt *) n)->replace);
			 EXPECT_EQ(((CreateViewDefStmt *) n)->view->relpersistence, 't');
		 }},
		{"CREATE RECURSIVE VIEW v (n) AS SELECT 1", T_CreateViewDefStmt, [](Node *n) {
			 auto *s = (CreateViewDefStmt *) n;
			 EXPECT_EQ(dotted(s->column_aliases), "n");
			 ASSERT_TRUE(IsA(s->query, SelectStmt));
			 // CREATE RECURSIVE VIEW is expanded during parsing: the stored query is a new SELECT
			 // whose WITH RECURSIVE clause holds the user's query under the view's own name.
			 WithClause *w = ((SelectStmt *) s->query)->withClause;
			 ASSERT_NE(w, nullptr);
			 EXPECT_TRUE(w->recursive);
			 EXPECT_STREQ(nth<CommonTableExpr>(w->ctes, 0)->ctename, "v");
		 }},
		{"CREATE OR REPLACE RECURSIVE VIEW v (n) WITH (x = 1) AS SELECT 1", T_CreateViewDefStmt,
		 [](Node *n) {
			 EXPECT_TRUE(((CreateViewDefStmt *) n)->replace);
			 EXPECT_EQ(option_names(((CreateViewDefStmt *) n)->options), "x");
		 }},
		{"CREATE INDEX ON t (a)", T_IndexStmt, [](Node *n) {
			 auto *s = (IndexStmt *) n;
			 // The index name may be left out, and the parser then leaves it null instead of
			 // making one up. The access method, by contrast, is defaulted to btree here.
			 EXPECT_EQ(s->idxname, nullptr);
			 EXPECT_STREQ(s->accessMethod, "btree");
			 EXPECT_FALSE(s->unique);
			 EXPECT_FALSE(s->concurrent);
			 EXPECT_STREQ(nth<IndexElem>(s->indexParams, 0)->name, "a");
		 }},
		{"CREATE UNIQUE INDEX CONCURRENTLY i ON t USING gin (a COLLATE c s.ops ASC NULLS FIRST, "
		 "lower(b) USING ops2 DESC, ((a + 1)) DESC NULLS LAST) WITH (fillfactor = 1) "
		 "TABLESPACE ts WHERE a > 0", T_IndexStmt, [](Node *n) {
			 auto *s = (IndexStmt *) n;
			 EXPECT_TRUE(s->unique);
			 EXPECT_TRUE(s->concurrent);
			 EXPECT_STREQ(s->idxname, "i");
			 EXPECT_STREQ(s->accessMethod, "gin");
			 EXPECT_STREQ(s->tableSpace, "ts");
			 EXPECT_NE(s->whereClause, nullptr);
			 EXPECT_EQ(option_names(s->options), "fillfactor");
			 ASSERT_EQ(list_length(s->indexParams), 3);
			 auto *a = nth<IndexElem>(s->indexParams, 0);
			 EXPECT_EQ(dotted(a->collation), "c");
			 // The operator class may follow directly, as s.ops does, or come after USING, as ops2
			 // does in the second element. Both end up in opclass.
			 EXPECT_EQ(dotted(a->opclass), "s.ops");
			 EXPECT_EQ(a->ordering, SORTBY_ASC);
			 EXPECT_EQ(a->nulls_ordering, SORTBY_NULLS_FIRST);
			 auto *f = nth<IndexElem>(s->indexParams, 1);
			 // An index element has either a name or an expression. The function call lower(b)
			 // needs no extra parentheses, and like the parenthesised a + 1 it is stored in expr.
			 EXPECT_EQ(f->name, nullptr);
			 EXPECT_NE(f->expr, nullptr);
			 EXPECT_EQ(dotted(f->opclass), "ops2");
			 auto *e = nth<IndexElem>(s->indexParams, 2);
			 EXPECT_NE(e->expr, nullptr);
			 EXPECT_EQ(e->ordering, SORTBY_DESC);
			 EXPECT_EQ(e->nulls_ordering, SORTBY_NULLS_LAST);
		 }},
	});
}

TEST_F(StatementGrammarTest, AlterTableForms)
{
	// One subcommand is tried behind each kind of relation, since they all yield an AlterTableStmt
	// and differ in object_type. Each head ends in a space because the subcommand is appended
	// directly to it.
	struct
	{
		const char *sql;
		SqlObjectType kind;
		bool		if_exists;
	}			heads[] = {
		{"ALTER TABLE t ", OBJECT_TABLE, false},
		{"ALTER TABLE IF EXISTS ONLY t ", OBJECT_TABLE, true},
		{"ALTER INDEX t ", OBJECT_INDEX, false},
		{"ALTER INDEX IF EXISTS t ", OBJECT_INDEX, true},
		{"ALTER SEQUENCE t ", OBJECT_SEQUENCE, false},
		{"ALTER SEQUENCE IF EXISTS t ", OBJECT_SEQUENCE, true},
		{"ALTER VIEW t ", OBJECT_VIEW, false},
		{"ALTER VIEW IF EXISTS t ", OBJECT_VIEW, true},
		{"ALTER MATERIALIZED VIEW t ", OBJECT_MATVIEW, false},
		{"ALTER MATERIALIZED VIEW IF EXISTS t ", OBJECT_MATVIEW, true},
		{"ALTER FOREIGN TABLE t ", OBJECT_FOREIGN_TABLE, false},
		{"ALTER FOREIGN TABLE IF EXISTS t ", OBJECT_FOREIGN_TABLE, true},
	};

	for (const auto &h : heads)
	{
		// OWNER TO is accepted after each of these heads. ALTER SEQUENCE followed by sequence
		// options gives a different node, AlterSequenceOptionsStmt, which the previous test
		// covers.
		std::string sql = std::string(h.sql) + "OWNER TO r";

		// Adds the statement to any failure message below, as the line number is the same for each
		// row.
		SCOPED_TRACE(sql);
		auto	   *s = parse_as<AlterTableStmt>(sql, T_AlterTableStmt);

		// Guards the reads below. Unlike an ASSERT in a callback, this one ends the whole test, so
		// later rows and the checks after the loops don't run.
		ASSERT_NE(s, nullptr);

		EXPECT_EQ(s->object_type, h.kind);
		EXPECT_EQ(s->if_exists, h.if_exists);
		EXPECT_STREQ(s->relation->relname, "t");
		EXPECT_EQ(nth<AlterTableSubcommand>(s->commands, 0)->kind, AT_ChangeOwner);
	}

	/* Every subcommand, with the name and definition it carries. */
	const struct
	{
		const char *subcommand;
		AlterTableSubcommandKind kind;
		// Null where the subcommand has no name of its own. ADD COLUMN and ADD CONSTRAINT, for
		// example, keep the name inside the definition node.
		const char *name;
		NodeTag		definition;		/* T_Invalid: none */
	}			subs[] = {
		{"ADD a int", AT_AddColumn, nullptr, T_ColumnDef},
		{"ADD COLUMN a int NOT NULL", AT_AddColumn, nullptr, T_ColumnDef},
		{"ALTER a SET DEFAULT 1", AT_ColumnDefault, "a", T_A_Const},
		{"ALTER COLUMN a DROP DEFAULT", AT_ColumnDefault, "a", T_Invalid},
		{"ALTER a DROP NOT NULL", AT_DropNotNull, "a", T_Invalid},
		{"ALTER a SET NOT NULL", AT_SetNotNull, "a", T_Invalid},
		{"ALTER a SET STATISTICS -1", AT_SetStatistics, "a", T_Integer},
		{"ALTER a SET (n_distinct = 5)", AT_SetOptions, "a", T_List},
		{"ALTER a RESET (n_distinct)", AT_ResetOptions, "a", T_List},
		{"ALTER a SET STORAGE plain", AT_SetStorage, "a", T_String},
		{"DROP COLUMN IF EXISTS a CASCADE", AT_DropColumn, "a", T_Invalid},
		{"DROP a", AT_DropColumn, "a", T_Invalid},
		{"ALTER a SET DATA TYPE int COLLATE c USING a::int", AT_AlterColumnType, "a", T_ColumnDef},
		{"ALTER a TYPE text", AT_AlterColumnType, "a", T_ColumnDef},
		{"ALTER a OPTIONS (ADD k 'v', SET l 'w', DROP m, n 'x')", AT_AlterColumnGenericOptions,
		 "a", T_List},
		{"ADD CONSTRAINT c CHECK (a > 0)", AT_AddConstraint, nullptr, T_Constraint},
		{"VALIDATE CONSTRAINT c", AT_ValidateConstraint, "c", T_Invalid},
		{"DROP CONSTRAINT IF EXISTS c", AT_DropConstraint, "c", T_Invalid},
		{"DROP CONSTRAINT c RESTRICT", AT_DropConstraint, "c", T_Invalid},
		{"SET WITH OIDS", AT_AddOids, nullptr, T_Invalid},
		{"SET WITHOUT OIDS", AT_DropOids, nullptr, T_Invalid},
		{"CLUSTER ON i", AT_ClusterOn, "i", T_Invalid},
		{"SET WITHOUT CLUSTER", AT_DropCluster, nullptr, T_Invalid},
		{"ENABLE TRIGGER tr", AT_EnableTrig, "tr", T_Invalid},
		{"ENABLE ALWAYS TRIGGER tr", AT_EnableAlwaysTrig, "tr", T_Invalid},
		{"ENABLE REPLICA TRIGGER tr", AT_EnableReplicaTrig, "tr", T_Invalid},
		{"ENABLE TRIGGER ALL", AT_EnableTrigAll, nullptr, T_Invalid},
		{"ENABLE TRIGGER USER", AT_EnableTrigUser, nullptr, T_Invalid},
		{"DISABLE TRIGGER tr", AT_DisableTrig, "tr", T_Invalid},
		{"DISABLE TRIGGER ALL", AT_DisableTrigAll, nullptr, T_Invalid},
		{"DISABLE TRIGGER USER", AT_DisableTrigUser, nullptr, T_Invalid},
		{"ENABLE RULE r", AT_EnableRule, "r", T_Invalid},
		{"ENABLE ALWAYS RULE r", AT_EnableAlwaysRule, "r", T_Invalid},
		{"ENABLE REPLICA RULE r", AT_EnableReplicaRule, "r", T_Invalid},
		{"DISABLE RULE r", AT_DisableRule, "r", T_Invalid},
		{"INHERIT p", AT_AddInherit, nullptr, T_RangeVar},
		{"NO INHERIT s.p", AT_DropInherit, nullptr, T_RangeVar},
		{"OF s.ty", AT_AddOf, nullptr, T_TypeName},
		{"NOT OF", AT_DropOf, nullptr, T_Invalid},
		{"OWNER TO r", AT_ChangeOwner, "r", T_Invalid},
		{"SET TABLESPACE ts", AT_SetTableSpace, "ts", T_Invalid},
		{"SET (fillfactor = 1)", AT_SetRelOptions, nullptr, T_List},
		{"RESET (fillfactor)", AT_ResetRelOptions, nullptr, T_List},
		{"OPTIONS (DROP k)", AT_GenericOptions, nullptr, T_List},
	};

	for (const auto &c : subs)
	{
		std::string sql = std::string("ALTER TABLE t ") + c.subcommand;

		SCOPED_TRACE(sql);
		Node	   *n = parse_one(sql.c_str());

		// The null test must come first, because IsA reads the tag through the pointer.
		ASSERT_TRUE(n != nullptr && IsA(n, AlterTableStmt));
		auto	   *cmd = nth<AlterTableSubcommand>(((AlterTableStmt *) n)->commands, 0);

		EXPECT_EQ(cmd->kind, c.kind);
		// EXPECT_EQ on two char pointers would compare addresses, and either name may be null, so
		// both sides go through text_or_null.
		EXPECT_EQ(text_or_null(cmd->name), text_or_null(c.name));
		// A missing definition matters as much as a present one: SET DEFAULT 1 and DROP DEFAULT
		// are both AT_ColumnDefault, and only the null definition marks the drop.
		if (c.definition == T_Invalid)
			EXPECT_EQ(cmd->definition, nullptr);
		else
		{
			ASSERT_NE(cmd->definition, nullptr);
			EXPECT_EQ(nodeTag(cmd->definition), c.definition);
		}
	}

	// The loop above looks at the kind, name and definition tag of a single subcommand. These
	// cases check what it leaves out: several subcommands in one statement, IF EXISTS, CASCADE and
	// the contents of the definitions.
	check_statements({
		{"ALTER TABLE IF EXISTS t DROP COLUMN IF EXISTS c CASCADE, ALTER a TYPE int USING a::int",
		 T_AlterTableStmt, [](Node *n) {
			 auto *s = (AlterTableStmt *) n;
			 EXPECT_TRUE(s->if_exists);
			 ASSERT_EQ(list_length(s->commands), 2);
			 auto *drop = nth<AlterTableSubcommand>(s->commands, 0);
			 // IF EXISTS can appear twice, once for the table and once for the column, and each
			 // has its own flag.
			 EXPECT_TRUE(drop->if_exists);
			 EXPECT_EQ(drop->drop_behaviour, DROP_CASCADE);
			 auto *type = (ColumnDef *) nth<AlterTableSubcommand>(s->commands, 1)->definition;
			 EXPECT_NE(type->typeName, nullptr);
			 // ALTER TYPE reuses ColumnDef for the new type and puts the USING expression in
			 // raw_default, so here that field is a conversion and not a column default. a::int
			 // arrives as a TypeCast.
			 EXPECT_TRUE(type->raw_default != nullptr && IsA(type->raw_default, TypeCast));
		 }},
		{"ALTER TABLE t ALTER a OPTIONS (ADD k 'v', SET l 'w', DROP m, n 'x')", T_AlterTableStmt,
		 [](Node *n) {
			 auto *opts = (List *) nth<AlterTableSubcommand>(((AlterTableStmt *) n)->commands, 0)
				 ->definition;
			 EXPECT_EQ(option_names(opts), "k,l,m,n");
			 EXPECT_EQ(nth<DefElem>(opts, 0)->defaction, DEFELEM_ADD);
			 EXPECT_EQ(nth<DefElem>(opts, 1)->defaction, DEFELEM_SET);
			 EXPECT_EQ(nth<DefElem>(opts, 2)->defaction, DEFELEM_DROP);
			 EXPECT_EQ(nth<DefElem>(opts, 2)->arg, nullptr);
			 // An option without a verb stays DEFELEM_UNSPEC, so the tree still tells it apart
			 // from an explicit ADD.
			 EXPECT_EQ(nth<DefElem>(opts, 3)->defaction, DEFELEM_UNSPEC);
			 EXPECT_STREQ(strVal(nth<DefElem>(opts, 3)->arg), "x");
		 }},
		{"ALTER TYPE s.ty ADD ATTRIBUTE a int CASCADE, DROP ATTRIBUTE IF EXISTS b, "
		 "DROP ATTRIBUTE c RESTRICT, ALTER ATTRIBUTE d SET DATA TYPE text COLLATE x CASCADE",
		 T_AlterTableStmt, [](Node *n) {
			 auto *s = (AlterTableStmt *) n;
			 // Changing a composite type uses the same node as ALTER TABLE, with the type name
			 // split into the schema and name of a RangeVar. Attributes reuse the column kinds, so
			 // object_type is what tells the two statements apart.
			 EXPECT_EQ(s->object_type, OBJECT_TYPE);
			 EXPECT_STREQ(s->relation->schemaname, "s");
			 EXPECT_STREQ(s->relation->relname, "ty");
			 // "ALTER TYPE " is 11 characters, so the name starts at offset 11.
			 EXPECT_EQ(s->relation->location, 11);
			 ASSERT_EQ(list_length(s->commands), 4);
			 EXPECT_EQ(nth<AlterTableSubcommand>(s->commands, 0)->kind, AT_AddColumn);
			 EXPECT_EQ(nth<AlterTableSubcommand>(s->commands, 0)->drop_behaviour, DROP_CASCADE);
			 EXPECT_EQ(nth<AlterTableSubcommand>(s->commands, 1)->kind, AT_DropColumn);
			 EXPECT_TRUE(nth<AlterTableSubcommand>(s->commands, 1)->if_exists);
			 EXPECT_EQ(nth<AlterTableSubcommand>(s->commands, 2)->kind, AT_DropColumn);
			 auto *alter = nth<AlterTableSubcommand>(s->commands, 3);
			 EXPECT_EQ(alter->kind, AT_AlterColumnType);
			 EXPECT_NE(((ColumnDef *) alter->definition)->collClause, nullptr);
			 EXPECT_EQ(alter->drop_behaviour, DROP_CASCADE);
		 }},
	});
}

TEST_F(StatementGrammarTest, TableErrors)
{
	// Each row gives the SQL, the message, the error code and the position. Error positions count
	// from 1, unlike node locations: the second COLLATE in the first row is at offset 33 and is
	// reported as 34. For conflicting properties the position is that of the later clause, so
	// DEFERRABLE NOT DEFERRABLE points at NOT, offset 38, as 39. A position of 0 can't be a real
	// place in the text and stands for an error without one, as for WITH CHECK OPTION.
	check_errors({
		{"CREATE TABLE t (a text COLLATE x COLLATE y)", "multiple COLLATE clauses not allowed",
		 ERRCODE_SYNTAX_ERROR, 34},
		{"CREATE TABLE t (a int, UNIQUE (a) NOT VALID)",
		 "UNIQUE constraints cannot be marked NOT VALID", ERRCODE_FEATURE_NOT_SUPPORTED, 35},
		{"CREATE TABLE t (CHECK (a > 0) DEFERRABLE)",
		 "CHECK constraints cannot be marked DEFERRABLE", ERRCODE_FEATURE_NOT_SUPPORTED, 31},
		{"CREATE TABLE t (PRIMARY KEY (a) NO INHERIT)",
		 "PRIMARY KEY constraints cannot be marked NO INHERIT", ERRCODE_FEATURE_NOT_SUPPORTED, 33},
		{"CREATE TABLE t (EXCLUDE (a WITH =) NOT VALID)",
		 "EXCLUDE constraints cannot be marked NOT VALID", ERRCODE_FEATURE_NOT_SUPPORTED, 36},
		{"CREATE TABLE t (FOREIGN KEY (a) REFERENCES p NO INHERIT)",
		 "FOREIGN KEY constraints cannot be marked NO INHERIT", ERRCODE_FEATURE_NOT_SUPPORTED, 46},
		{"CREATE TABLE t (UNIQUE (a) DEFERRABLE NOT DEFERRABLE)",
		 "conflicting constraint properties", ERRCODE_SYNTAX_ERROR, 39},
		{"CREATE TABLE t (UNIQUE (a) INITIALLY DEFERRED INITIALLY IMMEDIATE)",
		 "conflicting constraint properties", ERRCODE_SYNTAX_ERROR, 47},
		{"CREATE TABLE t (UNIQUE (a) NOT DEFERRABLE INITIALLY DEFERRED)",
		 "constraint declared INITIALLY DEFERRED must be DEFERRABLE", ERRCODE_SYNTAX_ERROR, 43},
		{"CREATE TABLE t (a int REFERENCES p MATCH PARTIAL)", "MATCH PARTIAL not yet implemented",
		 ERRCODE_FEATURE_NOT_SUPPORTED, 36},
		{"CREATE VIEW v AS SELECT 1 WITH LOCAL CHECK OPTION", "WITH CHECK OPTION is not implemented",
		 ERRCODE_FEATURE_NOT_SUPPORTED, 0},
		{"CREATE VIEW v AS SELECT 1 WITH CASCADED CHECK OPTION",
		 "WITH CHECK OPTION is not implemented", ERRCODE_FEATURE_NOT_SUPPORTED, 0},
		{"ALTER TYPE a.b.c.d ADD ATTRIBUTE x int",
		 "improper qualified name (too many dotted names): a.b.c.d", ERRCODE_SYNTAX_ERROR, 12},
	});
}
