/*
 * gramparse.h
 *	  Shared definitions of the SQL grammar, its look-ahead filter and the
 *	  node-building helpers its actions call.  Only the parser's own files
 *	  include this; everything else goes through parser/parser.h.
 */
#ifndef VQ_PARSER_GRAMPARSE_H
#define VQ_PARSER_GRAMPARSE_H

#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "parser/parser.h"
#include "parser/scanner.h"

/* The generated grammar's token numbers and value type. */
#include "parser/gram.h"

/*
 * The state of one parse.  The scanner's state comes first, so the scanner
 * handle's extra pointer leads to both.
 */
struct base_yy_extra_type
{
	ScannerState core_yy_extra;

	/* One token of look-ahead kept by the filter (base_yylex). */
	bool		have_lookahead;
	int			lookahead_token;
	TokenValue	lookahead_yylval;
	int			lookahead_yylloc;
	char	   *lookahead_end;	/* end of the current token in scan_text */
	char		lookahead_hold_char;	/* the byte a NUL replaced there */

	void	   *grown_stacks;	/* the parser's stacks once they outgrew its frame */

	List	   *parsetree;		/* the statement list, set by the grammar */
};

static inline base_yy_extra_type *
vq_yyget_extra(core_yyscan_t yyscanner)
{
	return reinterpret_cast<base_yy_extra_type *>(core_yyget_extra(yyscanner));
}

/* parser.cpp: the token after NULLS or WITH, merged with it where they pair */
extern int	merge_keyword_pair(int cur_token, BASE_YYSTYPE *lvalp, BASE_YYLTYPE *llocp,
							   core_yyscan_t yyscanner);

/*
 * The next token for the grammar: the one kept from the last call, else
 * the scanner's next; NULLS and WITH go on to merge_keyword_pair.  The
 * grammar asks for every token here, so the common case is inline in it.
 */
inline int
base_yylex(BASE_YYSTYPE *lvalp, BASE_YYLTYPE *llocp, core_yyscan_t yyscanner)
{
	base_yy_extra_type *yyextra = vq_yyget_extra(yyscanner);
	int			cur_token;

	if (yyextra->have_lookahead)
	{
		cur_token = yyextra->lookahead_token;
		lvalp->core_yystype = yyextra->lookahead_yylval;
		*llocp = yyextra->lookahead_yylloc;
		*yyextra->lookahead_end = yyextra->lookahead_hold_char;
		yyextra->have_lookahead = false;
	}
	else
		cur_token = core_yylex(&lvalp->core_yystype, llocp, yyscanner);

	if (cur_token == TOK_NULLS || cur_token == TOK_WITH)
		return merge_keyword_pair(cur_token, lvalp, llocp, yyscanner);
	return cur_token;
}

/* gram.cpp */
extern void parser_init(base_yy_extra_type *yyext);
extern int	base_yyparse(core_yyscan_t yyscanner);

/*
 * Node-building helpers of the grammar's actions (gram_helpers.cpp).
 * Built-in names are qualified with the system schema by SystemFuncName and
 * SystemTypeName (parser/parser.h).
 */
extern Node *build_type_cast(Node *arg, TypeName *type_name, int location);
extern Node *build_string_constant(char *str, int location);
extern Node *build_cast_string_constant(char *str, int location, TypeName *type_name);
extern Node *build_integer_constant(int32 ival, int location);
extern Node *build_numeric_constant(char *str, int location);
extern Node *build_bit_string_constant(char *str, int location);
extern Node *build_null_constant(int location);
extern Node *build_constant_from_value(Value *value, int location);
extern Node *build_boolean_constant(bool state, int location);
extern Node *build_column_reference(char *colname, List *indirection, int location,
									core_yyscan_t yyscanner);
extern void verify_qualified_name(List *names, core_yyscan_t yyscanner);
extern List *verify_routine_name(List *names, core_yyscan_t yyscanner);
extern List *verify_accessors(List *indirection, core_yyscan_t yyscanner);
extern Node *build_set_operation(SetOperation op, bool all, Node *larg, Node *rarg);
extern void insertSelectOptions(SelectStmt *stmt, List *sort_clause, List *locking_clause,
								Node *limit_offset, Node *limit_count,
								WithClause *with_clause, core_yyscan_t yyscanner);
extern Node *negate_expression(Node *n, int location);
extern void negate_numeric_text(Value *v);
extern Node *build_array_constructor(List *elements, int location);
extern Node *build_xml_expression(XmlExprOp op, char *name, List *named_args, List *args,
								  int location);
extern List *collect_input_argument_types(List *parameters);
extern List *mergeTableFuncParameters(List *func_args, List *columns);
extern TypeName *table_function_result_type(List *columns);
extern RangeVar *makeRangeVarFromAnyName(List *names, int location, core_yyscan_t yyscanner);
extern void SplitColQualList(List *qual_list, List **constraint_list,
							 CollateClause **collate_clause, core_yyscan_t yyscanner);
extern void processCASbits(int cas_bits, int location, const char *constr_type,
						   bool *deferrable, bool *initdeferred, bool *not_valid,
						   bool *no_inherit, core_yyscan_t yyscanner);
extern Node *build_recursive_view_query(RangeVar *relation, List *aliases, Node *query);

/* Smaller builders shared by the fragments (gram_helpers.cpp). */
extern Node *build_indirection(Node *expr, List *indirection, core_yyscan_t yyscanner);
extern RangeVar *build_relation_name(char *first, List *accessors, int location,
									 core_yyscan_t yyscanner);
extern Node *build_with_clause(List *ctes, bool recursive, int location);
extern void warn_global_temporary(int location, core_yyscan_t yyscanner);
extern Node *build_result_target(char *name, Node *val, int location);
extern Node *build_range_function(bool lateral, Node *call, List *alias_and_columns);
extern Node *build_range_subselect(bool lateral, Node *subquery, Alias *alias, int location,
								   core_yyscan_t yyscanner);
extern Node *build_join(JoinType jointype, bool natural, Node *larg, Node *rarg,
						Node *condition);
extern WindowDef *build_frame_bound(int frame_options, Node *offset);
vq_attribute_noreturn extern void frame_error(const char *message, int location,
											  core_yyscan_t yyscanner);
extern Node *build_operator(const char *name, Node *lexpr, Node *rexpr, int location);
extern Node *build_call(List *name, List *args, List *agg_order, WindowDef *over, int location);
extern Node *build_function_call(const char *name, List *args, int location);
extern Node *build_null_test(Node *arg, NullTestType type);
extern Node *build_boolean_test(Node *arg, BoolTestType type);
extern Node *build_greatest_least(MinMaxOp op, List *args, int location);
extern Node *build_sublink(SubLinkType type, Node *subselect, int location);
extern Node *build_now_cast(const char *type_name, int32 precision, int location,
							int precision_location = -1);
extern char *character_type_name(const char *name, const char *charset);
extern List *interval_precision_modifiers(List *fields, int32 precision,
										  int precision_location, int interval_location,
										  core_yyscan_t yyscanner);

/* Constraint attribute bits (the value of the constraint-attribute list). */
#define CAS_NOT_DEFERRABLE 0x01
#define CAS_DEFERRABLE 0x02
#define CAS_INITIALLY_IMMEDIATE 0x04
#define CAS_INITIALLY_DEFERRED 0x08
#define CAS_NOT_VALID 0x10
#define CAS_NO_INHERIT 0x20

/* One- and two-element lists, the grammar's most common list constructors. */
static inline List *
list1(void *datum)
{
	return lappend(NIL, datum);
}

static inline List *
list_pair(void *first, void *second)
{
	return lappend(lappend(NIL, first), second);
}

#ifndef linitial
#define linitial(l) lfirst(list_head(l))
#define lsecond(l) lfirst(lnext(list_head(l)))
#define llast(l) lfirst(list_tail(l))
#endif

/*
 * Interval field masks, the modifiers of INTERVAL fields: one bit per field,
 * all of them for a precision given without fields.
 */
#define INTERVAL_MASK_MONTH (1 << 1)
#define INTERVAL_MASK_YEAR (1 << 2)
#define INTERVAL_MASK_DAY (1 << 3)
#define INTERVAL_MASK_HOUR (1 << 10)
#define INTERVAL_MASK_MINUTE (1 << 11)
#define INTERVAL_MASK_SECOND (1 << 12)
#define INTERVAL_FULL_RANGE 0x7FFF

#endif /* VQ_PARSER_GRAMPARSE_H */
