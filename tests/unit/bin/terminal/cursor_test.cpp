/*
 * cursor_test.cpp
 *	  The statement tests made before a user statement is sent: which
 *	  statements get no implicit BEGIN, which run through the cursor of
 *	  FETCH_COUNT, and where the first token lies after comments.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "c.h"
#include "cursor.h"
#include "settings.h"

namespace
{

class StatementTests : public ::testing::Test
{
  protected:
	void		SetUp() override { terminal_settings.encoding = 6; }	/* UTF8 */
};

TEST_F(StatementTests, NoTransactionBlock)
{
	struct Case
	{
		const char *sql;
		bool		outside;
	} cases[] = {
		{"vacuum t", true},
		{"VACUUM", true},
		{"/* -- a comment */ vacuum t", true},
		{"-- a line comment\nvacuum t", true},
		{"/* outer /* nested */ still */ vacuum", true},
		{"/* unclosed vacuum", false},
		{"vacuumx", false},
		{"begin", true},
		{"Commit", true},
		{"abort", true},
		{"start transaction", true},
		{"end", true},
		{"rollback", true},
		{"prepare transaction 'x'", true},
		{"prepare p as select 1", false},
		{"cluster", true},
		{"cluster t", false},
		{"cluster;", true},
		{"create database d", true},
		{"create tablespace s location '/x'", true},
		{"create index concurrently i on t (a)", true},
		{"create unique index concurrently i on t (a)", true},
		{"create unique index i on t (a)", false},
		{"create index i on t (a)", false},
		{"create table t (a int)", false},
		{"drop database d", true},
		{"drop system x", true},
		{"drop tablespace s", true},
		{"drop table t", false},
		{"drop index concurrently i", false},
		{"reindex database d", true},
		{"reindex system d", true},
		{"reindex table t", false},
		{"discard all", true},
		{"discard plans", false},
		{"select 1", false},
		{"", false},
	};

	for (const Case &c : cases)
		EXPECT_EQ(needs_no_transaction_block(c.sql), c.outside) << c.sql;
}

TEST_F(StatementTests, RowReturning)
{
	struct Case
	{
		const char *sql;
		bool		rows;
	} cases[] = {
		{"select 1", true},
		{"SELECT 1", true},
		{"values (1)", true},
		{"(select 1) union (select 2)", true},
		{"( ( select 1 ) )", true},
		{"/* c */ ( -- c\n select 1)", true},
		{"with x as (select 1) select * from x", false},
		{"selectx", false},
		{"insert into t select 1", false},
		{"table t", false},
		{"", false},
	};

	for (const Case &c : cases)
		EXPECT_EQ(is_row_returning_query(c.sql), c.rows) << c.sql;
}

TEST_F(StatementTests, SkipSpaceAndComments)
{
	struct Case
	{
		const char *text;
		const char *rest;
	} cases[] = {
		{"  x", "x"},
		{"/* a */x", "x"},
		{"-- a\n  x", "x"},
		{"-- only a comment", ""},
		{"/* a -- b */ x", "x"},
		{"/* \xc3\xa9 */x", "x"},
		{"x /* y */", "x /* y */"},
	};

	for (const Case &c : cases)
		EXPECT_STREQ(skip_space_and_comments(c.text), c.rest) << c.text;
}

}								/* namespace */
