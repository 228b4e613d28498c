/*
 * grammar_dml_test.cpp
 *	  The grammar of INSERT, UPDATE, DELETE, the cursor statements, PREPARE,
 *	  EXECUTE, DEALLOCATE, EXPLAIN, COPY, LOCK and TRUNCATE: every statement
 *	  form, the fields it fills, and the errors of its actions.
 */
#include "nodes/nodetags.h"
#include "statement_test_support.h"

// Checks the statement nodes built from SQL text. Some tests hand check_statements rows of a text,
// the expected node tag and a lambda that inspects the node; regular families of statements use a
// local table and a loop over parse_as or parse_one instead, and the last test pairs bad texts
// with a message, an error code and a position. The lambdas cast straight to the statement type,
// so the tag in a row and the cast in its lambda have to name the same node. A failed ASSERT
// inside a lambda leaves only that lambda.
TEST_F(StatementGrammarTest, DataChangingStatements)
{
	check_statements({
		{"INSERT INTO t DEFAULT VALUES", T_InsertStmt, [](Node *n) {
			 auto *s = (InsertStmt *) n;
			 EXPECT_STREQ(s->relation->relname, "t");
			 EXPECT_EQ(s->column_names, NIL);
			 // DEFAULT VALUES is represented by a null source_query, not by a SelectStmt with an
			 // empty VALUES list.
			 EXPECT_EQ(s->source_query, nullptr);
			 EXPECT_EQ(s->with_clause, nullptr);
		 }},
		{"INSERT INTO t (a, b.c) VALUES (1, 2) RETURNING a", T_InsertStmt, [](Node *n) {
			 auto *s = (InsertStmt *) n;
			 ASSERT_EQ(list_length(s->column_names), 2);
			 // nth counts from 0, so this is the second column. The name b.c is split: its first
			 // part becomes the name and the rest the indirection.
			 auto *b = nth<ResTarget>(s->column_names, 1);
			 EXPECT_STREQ(b->name, "b");
			 EXPECT_EQ(dotted(b->indirection), "c");
			 // A ResTarget in an INSERT column list carries no value, since the values stay in
			 // source_query. The SET targets of UPDATE below do fill val.
			 EXPECT_EQ(b->val, nullptr);
			 // Node locations are zero-based offsets into the text: "INSERT INTO t (" takes 0 to
			 // 14, a is at 15, the comma at 16, the blank at 17 and b at 18.
			 EXPECT_EQ(b->location, 18);
			 ASSERT_NE(s->source_query, nullptr);
			 EXPECT_TRUE(IsA(s->source_query, SelectStmt));
			 // VALUES is parsed as a SelectStmt too, and the non-empty valuesLists is what shows
			 // that rows were written out.
			 EXPECT_NE(((SelectStmt *) s->source_query)->valuesLists, NIL);
			 EXPECT_EQ(list_length(s->returning_list), 1);
		 }},
		{"WITH w AS (SELECT 1) INSERT INTO s.t SELECT 2", T_InsertStmt, [](Node *n) {
			 auto *s = (InsertStmt *) n;
			 EXPECT_STREQ(s->relation->schemaname, "s");
			 // The WITH clause in front of INSERT is stored on the InsertStmt itself. It must be
			 // non-null before ctes is read on the next line.
			 ASSERT_NE(s->with_clause, nullptr);
			 EXPECT_EQ(list_length(s->with_clause->ctes), 1);
			 EXPECT_EQ(s->column_names, NIL);
		 }},
		{"INSERT INTO t (a) SELECT 1", T_InsertStmt, [](Node *n) {
			 auto *s = (InsertStmt *) n;
			 EXPECT_EQ(list_length(s->column_names), 1);
			 EXPECT_TRUE(IsA(s->source_query, SelectStmt));
		 }},
		{"UPDATE t x SET a = 1", T_UpdateStmt, [](Node *n) {
			 auto *s = (UpdateStmt *) n;
			 // The alias is written without AS here. It is asserted because the next line
			 // dereferences it.
			 ASSERT_NE(s->relation->alias, nullptr);
			 EXPECT_STREQ(s->relation->alias->aliasname, "x");
			 ASSERT_EQ(list_length(s->target_list), 1);
			 EXPECT_STREQ(nth<ResTarget>(s->target_list, 0)->name, "a");
			 EXPECT_NE(nth<ResTarget>(s->target_list, 0)->val, nullptr);
		 }},
		{"UPDATE t SET a = 1", T_UpdateStmt, [](Node *n) {
			 /* SET is never taken as the alias */
			 EXPECT_EQ(((UpdateStmt *) n)->relation->alias, nullptr);
		 }},
		{"UPDATE t AS x SET (a, b) = (1, DEFAULT), c[1] = 2 FROM u WHERE a > 0 RETURNING *",
		 T_UpdateStmt, [](Node *n) {
			 auto *s = (UpdateStmt *) n;
			 EXPECT_STREQ(s->relation->alias->aliasname, "x");
			 // The parenthesised assignment is flattened into one target per column, so a, b and
			 // c[1] make three. Index 1 is then b, paired with the DEFAULT at the same place in
			 // the value list.
			 ASSERT_EQ(list_length(s->target_list), 3);
			 EXPECT_STREQ(nth<ResTarget>(s->target_list, 1)->name, "b");
			 EXPECT_TRUE(IsA(nth<ResTarget>(s->target_list, 1)->val, SetToDefault));
			 // The subscript [1] is an indirection item of c, in the same field that holds the
			 // second part of b.c in the INSERT column list.
			 EXPECT_EQ(list_length(nth<ResTarget>(s->target_list, 2)->indirection), 1);
			 EXPECT_EQ(list_length(s->from_list), 1);
			 EXPECT_NE(s->where_clause, nullptr);
			 EXPECT_EQ(list_length(s->returning_list), 1);
		 }},
		{"UPDATE t SET a = 1 WHERE CURRENT OF c", T_UpdateStmt, [](Node *n) {
			 auto *w = ((UpdateStmt *) n)->where_clause;
			 // WHERE CURRENT OF fills the ordinary where_clause with a CurrentOfExpr. The null
			 // test has to come first because IsA reads the tag through the pointer.
			 ASSERT_TRUE(w != nullptr && IsA(w, CurrentOfExpr));
			 EXPECT_STREQ(((CurrentOfExpr *) w)->cursor_name, "c");
		 }},
		{"DELETE FROM ONLY t USING u, v WHERE a RETURNING a", T_DeleteFromStmt, [](Node *n) {
			 auto *s = (DeleteFromStmt *) n;
			 // ONLY is recorded on the RangeVar as INH_NO, not on the statement.
			 EXPECT_EQ(s->relation->inhOpt, INH_NO);
			 EXPECT_EQ(list_length(s->using_list), 2);
			 EXPECT_NE(s->where_clause, nullptr);
			 EXPECT_EQ(list_length(s->returning_list), 1);
		 }},
		{"WITH w AS (SELECT 1) DELETE FROM t y", T_DeleteFromStmt, [](Node *n) {
			 auto *s = (DeleteFromStmt *) n;
			 EXPECT_STREQ(s->relation->alias->aliasname, "y");
			 EXPECT_NE(s->with_clause, nullptr);
			 EXPECT_EQ(s->where_clause, nullptr);
		 }},
	});
}

// CLOSE ALL and DEALLOCATE ALL have no flag of their own: a null name stands for ALL, while a
// named cursor or statement gives a string. The optional word PREPARE after DEALLOCATE leaves no
// trace in the node.
TEST_F(StatementGrammarTest, CursorAndPreparedStatements)
{
	check_statements({
		{"DECLARE c BINARY SCROLL CURSOR WITH HOLD FOR SELECT 1", T_DeclareCursorStmt,
		 [](Node *n) {
			 auto *s = (DeclareCursorStmt *) n;
			 EXPECT_STREQ(s->portalname, "c");
			 // The options are a bit mask. A plain DECLARE c CURSOR below already gives 0x20, so
			 // BINARY, SCROLL and WITH HOLD together add 0x13 (0x20 + 0x13 = 0x33). The clauses of
			 // the next row add 0x0C instead, which gives 0x2C.
			 EXPECT_EQ(s->options, 0x33);
			 EXPECT_TRUE(IsA(s->query, SelectStmt));
		 }},
		{"DECLARE c NO SCROLL INSENSITIVE CURSOR WITHOUT HOLD FOR SELECT 1",
		 T_DeclareCursorStmt, [](Node *n) { EXPECT_EQ(((DeclareCursorStmt *) n)->options, 0x2C); }},
		{"DECLARE c CURSOR FOR SELECT 1", T_DeclareCursorStmt,
		 [](Node *n) { EXPECT_EQ(((DeclareCursorStmt *) n)->options, 0x20); }},
		{"CLOSE c", T_CloseCursorStmt,
		 [](Node *n) { EXPECT_STREQ(((CloseCursorStmt *) n)->portalname, "c"); }},
		{"CLOSE ALL", T_CloseCursorStmt,
		 [](Node *n) { EXPECT_EQ(((CloseCursorStmt *) n)->portalname, nullptr); }},
		{"PREPARE p (int, text) AS SELECT $1", T_PrepareQueryStmt, [](Node *n) {
			 auto *s = (PrepareQueryStmt *) n;
			 EXPECT_STREQ(s->name, "p");
			 EXPECT_EQ(list_length(s->argument_types), 2);
			 // Fetching the item as a plain Node lets the test check the tag before relying on the
			 // concrete type.
			 EXPECT_TRUE(IsA(nth<Node>(s->argument_types, 0), TypeName));
			 EXPECT_TRUE(IsA(s->query, SelectStmt));
		 }},
		{"PREPARE p AS UPDATE t SET a = 1", T_PrepareQueryStmt, [](Node *n) {
			 auto *s = (PrepareQueryStmt *) n;
			 // Leaving out the parenthesised type list gives NIL, even though the statement may
			 // still use parameters.
			 EXPECT_EQ(s->argument_types, NIL);
			 EXPECT_TRUE(IsA(s->query, UpdateStmt));
		 }},
		{"EXECUTE p (1, 'x')", T_ExecutePreparedStmt, [](Node *n) {
			 EXPECT_STREQ(((ExecutePreparedStmt *) n)->name, "p");
			 EXPECT_EQ(list_length(((ExecutePreparedStmt *) n)->parameters), 2);
		 }},
		{"EXECUTE p", T_ExecutePreparedStmt,
		 [](Node *n) { EXPECT_EQ(((ExecutePreparedStmt *) n)->parameters, NIL); }},
		{"CREATE TEMP TABLE t2 (x) AS EXECUTE p (1) WITH NO DATA", T_CreateTableAsStmt,
		 [](Node *n) {
			 auto *s = (CreateTableAsStmt *) n;
			 // The EXECUTE is kept as a nested node in query, so its name and parameters sit one
			 // level below the CREATE TABLE AS.
			 ASSERT_TRUE(IsA(s->query, ExecutePreparedStmt));
			 EXPECT_STREQ(((ExecutePreparedStmt *) s->query)->name, "p");
			 EXPECT_EQ(list_length(((ExecutePreparedStmt *) s->query)->parameters), 1);
			 EXPECT_EQ(s->object_type, OBJECT_TABLE);
			 EXPECT_FALSE(s->from_select_into);
			 // TEMP shows up as persistence 't' on the target RangeVar; the next row, without
			 // TEMP, expects 'p'.
			 EXPECT_EQ(s->into->rel->relpersistence, 't');
			 EXPECT_EQ(dotted(s->into->colNames), "x");
			 // WITH NO DATA sets skipData, and omitting the clause leaves it false, as the next
			 // row checks.
			 EXPECT_TRUE(s->into->skipData);
		 }},
		{"CREATE TABLE t2 AS EXECUTE p", T_CreateTableAsStmt, [](Node *n) {
			 auto *s = (CreateTableAsStmt *) n;
			 EXPECT_EQ(s->into->rel->relpersistence, 'p');
			 EXPECT_FALSE(s->into->skipData);
		 }},
		{"DEALLOCATE p", T_DeallocatePreparedStmt,
		 [](Node *n) { EXPECT_STREQ(((DeallocatePreparedStmt *) n)->name, "p"); }},
		{"DEALLOCATE PREPARE p", T_DeallocatePreparedStmt,
		 [](Node *n) { EXPECT_STREQ(((DeallocatePreparedStmt *) n)->name, "p"); }},
		{"DEALLOCATE ALL", T_DeallocatePreparedStmt,
		 [](Node *n) { EXPECT_EQ(((DeallocatePreparedStmt *) n)->name, nullptr); }},
		{"DEALLOCATE PREPARE ALL", T_DeallocatePreparedStmt,
		 [](Node *n) { EXPECT_EQ(((DeallocatePreparedStmt *) n)->name, nullptr); }},
	});
}

// FETCH and MOVE produce the same node type and differ in is_move only. Each row shows how a
// spelling is reduced to a direction and a count, with FROM, IN or neither before the cursor name
// making no difference.
TEST_F(StatementGrammarTest, FetchAndMoveDirections)
{
	const struct
	{
		const char *sql;
		FetchDirection direction;
		// A missing number means 1, and ALL is stored as the constant FETCH_ALL. A sign is kept as
		// written: FETCH -5 c expects FETCH_FORWARD with -5, not FETCH_BACKWARD with 5. FETCH LAST
		// becomes FETCH_ABSOLUTE with -1.
		int32		count;
		bool		is_move;
	}			cases[] = {
		{"FETCH c", FETCH_FORWARD, 1, false},
		{"FETCH FROM c", FETCH_FORWARD, 1, false},
		{"FETCH NEXT c", FETCH_FORWARD, 1, false},
		{"FETCH PRIOR IN c", FETCH_BACKWARD, 1, false},
		{"FETCH FIRST c", FETCH_ABSOLUTE, 1, false},
		{"FETCH LAST c", FETCH_ABSOLUTE, -1, false},
		{"FETCH ABSOLUTE -3 FROM c", FETCH_ABSOLUTE, -3, false},
		{"FETCH RELATIVE 2 c", FETCH_RELATIVE, 2, false},
		{"FETCH -5 c", FETCH_FORWARD, -5, false},
		{"FETCH ALL c", FETCH_FORWARD, FETCH_ALL, false},
		{"FETCH FORWARD c", FETCH_FORWARD, 1, false},
		{"FETCH FORWARD 3 IN c", FETCH_FORWARD, 3, false},
		{"FETCH FORWARD ALL c", FETCH_FORWARD, FETCH_ALL, false},
		{"FETCH BACKWARD c", FETCH_BACKWARD, 1, false},
		{"FETCH BACKWARD 4 c", FETCH_BACKWARD, 4, false},
		{"FETCH BACKWARD ALL FROM c", FETCH_BACKWARD, FETCH_ALL, false},
		{"MOVE ALL IN c", FETCH_FORWARD, FETCH_ALL, true},
		{"MOVE next", FETCH_FORWARD, 1, true},	/* the cursor is named next */
	};

	for (const auto &c : cases)
	{
		// Adds the SQL text to failure messages from this iteration; without it a failure would
		// not tell which row caused it.
		SCOPED_TRACE(c.sql);
		auto	   *s = parse_as<FetchMoveStmt>(c.sql, T_FetchMoveStmt);

		// In the test body itself a failed ASSERT ends the whole test, so the rows after it are
		// not tried.
		ASSERT_NE(s, nullptr);

		EXPECT_EQ(s->direction, c.direction);
		EXPECT_EQ(s->count, c.count);
		EXPECT_EQ(s->is_move, c.is_move);
		// With nothing after it, next must be the cursor name and not the direction keyword, which
		// is why this one row needs another expected name.
		EXPECT_STREQ(s->portalname, strcmp(c.sql, "MOVE next") == 0 ? "next" : "c");
	}
}

// option_names gives the option names in list order, separated by commas, so one comparison covers
// the spelling, the order and the number of options.
TEST_F(StatementGrammarTest, ExplainCopyLockTruncate)
{
	check_statements({
		{"EXPLAIN SELECT 1", T_ExplainQueryStmt, [](Node *n) {
			 EXPECT_EQ(((ExplainQueryStmt *) n)->options, NIL);
			 EXPECT_TRUE(IsA(((ExplainQueryStmt *) n)->query, SelectStmt));
		 }},
		{"EXPLAIN ANALYSE VERBOSE SELECT 1", T_ExplainQueryStmt, [](Node *n) {
			 // The spelling ANALYSE is normalised to analyze, both here and in the parenthesised
			 // form below. The bare keywords yield the same kind of option list as the parentheses
			 // do.
			 EXPECT_EQ(option_names(((ExplainQueryStmt *) n)->options), "analyze,verbose");
		 }},
		{"EXPLAIN ANALYZE DELETE FROM t", T_ExplainQueryStmt, [](Node *n) {
			 EXPECT_EQ(option_names(((ExplainQueryStmt *) n)->options), "analyze");
			 EXPECT_TRUE(IsA(((ExplainQueryStmt *) n)->query, DeleteFromStmt));
		 }},
		{"EXPLAIN VERBOSE EXECUTE p", T_ExplainQueryStmt, [](Node *n) {
			 EXPECT_EQ(option_names(((ExplainQueryStmt *) n)->options), "verbose");
		 }},
		{"EXPLAIN (ANALYSE, costs off, format 'json', level 3, x, ratio -1.5) SELECT 1",
		 T_ExplainQueryStmt, [](Node *n) {
			 List	   *o = ((ExplainQueryStmt *) n)->options;
			 EXPECT_EQ(option_names(o), "analyze,costs,format,level,x,ratio");
			 // An option written without a value has a null arg, so code reading arg must test it
			 // first. The word off stays a string; it is not turned into a boolean here.
			 EXPECT_EQ(nth<DefElem>(o, 0)->arg, nullptr);
			 EXPECT_STREQ(strVal(nth<DefElem>(o, 1)->arg), "off");
			 EXPECT_STREQ(strVal(nth<DefElem>(o, 2)->arg), "json");
			 EXPECT_EQ(intVal(nth<DefElem>(o, 3)->arg), 3);
			 EXPECT_EQ(nth<DefElem>(o, 4)->arg, nullptr);
			 // A signed decimal becomes a Float node that keeps its text, sign included, which is
			 // why strVal and not intVal reads it.
			 ASSERT_TRUE(IsA(nth<DefElem>(o, 5)->arg, Float));
			 EXPECT_STREQ(strVal(nth<DefElem>(o, 5)->arg), "-1.5");
		 }},
		{"EXPLAIN DECLARE c CURSOR FOR SELECT 1", T_ExplainQueryStmt,
		 [](Node *n) { EXPECT_TRUE(IsA(((ExplainQueryStmt *) n)->query, DeclareCursorStmt)); }},
		{"COPY BINARY t (a) WITH OIDS FROM 'f' USING DELIMITERS ',' CSV", T_CopyDataStmt,
		 [](Node *n) {
			 auto *s = (CopyDataStmt *) n;
			 EXPECT_STREQ(s->relation->relname, "t");
			 EXPECT_EQ(s->query, nullptr);
			 EXPECT_EQ(dotted(s->column_names), "a");
			 EXPECT_TRUE(s->copy_from);
			 EXPECT_FALSE(s->via_program);
			 EXPECT_STREQ(s->file_name, "f");
			 // The old COPY syntax is translated into the same options as the new one: the BINARY
			 // prefix and the trailing CSV each give a format entry. Both stay in the list, in
			 // source order, as the grammar does not reject the duplicate.
			 EXPECT_EQ(option_names(s->options), "format,oids,delimiter,format");
			 EXPECT_STREQ(strVal(nth<DefElem>(s->options, 0)->arg), "binary");
			 // OIDS has no written value, yet its arg is the integer 1, unlike a bare option in
			 // the parenthesised syntax, whose arg is null.
			 EXPECT_EQ(intVal(nth<DefElem>(s->options, 1)->arg), 1);
			 EXPECT_STREQ(strVal(nth<DefElem>(s->options, 2)->arg), ",");
			 EXPECT_STREQ(strVal(nth<DefElem>(s->options, 3)->arg), "csv");
		 }},
		{"COPY t FROM STDIN NULL AS 'n' DELIMITER '|' FREEZE OIDS BINARY HEADER "
		 "FORCE NOT NULL a, b ENCODING 'x' QUOTE '\"' ESCAPE 'e'", T_CopyDataStmt,
		 [](Node *n) {
			 auto *s = (CopyDataStmt *) n;
			 // STDIN is represented by a null file_name, and so is STDOUT in the next row.
			 EXPECT_EQ(s->file_name, nullptr);
			 EXPECT_EQ(option_names(s->options),
					   "null,delimiter,freeze,oids,format,header,force_not_null,encoding,quote,escape");
			 // FORCE NOT NULL is the seventh option, hence index 6. Its arg is a List of column
			 // names, which needs the cast; the dot in "a.b" only separates the two columns.
			 EXPECT_EQ(dotted((List *) nth<DefElem>(s->options, 6)->arg), "a.b");
		 }},
		{"COPY t TO STDOUT (format csv, force_quote *, force_not_null (a, b), header, n 2)",
		 T_CopyDataStmt, [](Node *n) {
			 auto *s = (CopyDataStmt *) n;
			 EXPECT_FALSE(s->copy_from);
			 EXPECT_EQ(s->file_name, nullptr);
			 EXPECT_EQ(option_names(s->options), "format,force_quote,force_not_null,header,n");
			 EXPECT_STREQ(strVal(nth<DefElem>(s->options, 0)->arg), "csv");
			 // A star is an A_Star node instead of a column list, so the tag of arg must be
			 // checked before it is cast to List.
			 EXPECT_TRUE(IsA(nth<DefElem>(s->options, 1)->arg, A_Star));
			 EXPECT_EQ(dotted((List *) nth<DefElem>(s->options, 2)->arg), "a.b");
			 EXPECT_EQ(nth<DefElem>(s->options, 3)->arg, nullptr);
			 EXPECT_EQ(intVal(nth<DefElem>(s->options, 4)->arg), 2);
		 }},
		{"COPY (SELECT 1) TO PROGRAM 'gzip' WITH CSV FORCE QUOTE *", T_CopyDataStmt,
		 [](Node *n) {
			 auto *s = (CopyDataStmt *) n;
			 // A COPY from a parenthesised query fills query and leaves relation null; the rows
			 // above that name a table do the reverse.
			 EXPECT_EQ(s->relation, nullptr);
			 EXPECT_TRUE(IsA(s->query, SelectStmt));
			 EXPECT_TRUE(s->via_program);
			 // With via_program set, file_name holds the command and not a path.
			 EXPECT_STREQ(s->file_name, "gzip");
			 EXPECT_EQ(option_names(s->options), "format,force_quote");
			 EXPECT_TRUE(IsA(nth<DefElem>(s->options, 1)->arg, A_Star));
		 }},
		{"LOCK t", T_LockTablesStmt, [](Node *n) {
			 // LOCK without a mode uses 8, the number listed for ACCESS EXCLUSIVE in the LockModes
			 // test.
			 EXPECT_EQ(((LockTablesStmt *) n)->mode, 8);
			 EXPECT_FALSE(((LockTablesStmt *) n)->no_wait);
		 }},
		{"LOCK TABLE t, ONLY u IN SHARE MODE NOWAIT", T_LockTablesStmt, [](Node *n) {
			 auto *s = (LockTablesStmt *) n;
			 EXPECT_EQ(list_length(s->relations), 2);
			 EXPECT_EQ(nth<RangeVar>(s->relations, 1)->inhOpt, INH_NO);
			 EXPECT_EQ(s->mode, 5);
			 EXPECT_TRUE(s->no_wait);
		 }},
		{"TRUNCATE t RESTART IDENTITY CASCADE", T_TruncateTableStmt, [](Node *n) {
			 EXPECT_TRUE(((TruncateTableStmt *) n)->restart_sequences);
			 EXPECT_EQ(((TruncateTableStmt *) n)->drop_behaviour, DROP_CASCADE);
		 }},
		{"TRUNCATE TABLE t, u CONTINUE IDENTITY RESTRICT", T_TruncateTableStmt, [](Node *n) {
			 EXPECT_EQ(list_length(((TruncateTableStmt *) n)->relations), 2);
			 EXPECT_FALSE(((TruncateTableStmt *) n)->restart_sequences);
			 EXPECT_EQ(((TruncateTableStmt *) n)->drop_behaviour, DROP_RESTRICT);
		 }},
	});
}

// Several mode names contain others, such as SHARE within SHARE ROW EXCLUSIVE, so every row checks
// that the whole phrase is taken and mapped to its own number.
TEST_F(StatementGrammarTest, LockModes)
{
	const struct
	{
		const char *mode;
		int32		number;
	}			modes[] = {
		{"ACCESS SHARE", 1}, {"ROW SHARE", 2}, {"ROW EXCLUSIVE", 3},
		{"SHARE UPDATE EXCLUSIVE", 4}, {"SHARE", 5}, {"SHARE ROW EXCLUSIVE", 6},
		{"EXCLUSIVE", 7}, {"ACCESS EXCLUSIVE", 8},
	};

	for (const auto &m : modes)
	{
		// The first literal has to be a std::string, because two character pointers cannot be
		// joined with +.
		std::string sql = std::string("LOCK t IN ") + m.mode + " MODE";

		SCOPED_TRACE(sql);
		Node	   *n = parse_one(sql.c_str());

		ASSERT_TRUE(n != nullptr && IsA(n, LockTablesStmt));
		EXPECT_EQ(((LockTablesStmt *) n)->mode, m.number);
	}
}

// Positions here count from 1, unlike node locations. In the first row the "(" after SET is at
// offset 13, so 14 is expected; STDIN in the second is at offset 20, giving 21. The two misplaced
// stars are reported at the token after the full name: in a.*.b) the position and the message both
// point to ")", not to the star.
TEST_F(StatementGrammarTest, DataChangingErrors)
{
	check_errors({
		{"UPDATE t SET (a, b) = (1)", "number of columns does not match number of values",
		 ERRCODE_SYNTAX_ERROR, 14},
		{"COPY t FROM PROGRAM STDIN", "STDIN/STDOUT not allowed with PROGRAM",
		 ERRCODE_SYNTAX_ERROR, 21},
		{"COPY (SELECT 1) TO PROGRAM STDOUT", "STDIN/STDOUT not allowed with PROGRAM",
		 ERRCODE_SYNTAX_ERROR, 28},
		{"INSERT INTO t (a.*.b) VALUES (1)", "improper use of \"*\" at or near \")\"",
		 ERRCODE_SYNTAX_ERROR, 21},
		{"UPDATE t SET a.*.b = 1", "improper use of \"*\" at or near \"=\"",
		 ERRCODE_SYNTAX_ERROR, 20},
	});
}
