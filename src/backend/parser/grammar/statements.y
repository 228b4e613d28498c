/*
 * statements.y: the statement list, the precedence table, the word classes
 * through which keywords serve as names, and the small nonterminals every
 * statement family shares.
 */

/* Tokens made by the look-ahead filter, and two that only carry precedence. */
%token <keyword> NULLS_FIRST 670 NULLS_LAST 671 WITH_TIME 672
%token POSTFIX_OP_PREC 673 UNARY_MINUS_PREC 674

/* Precedence, lowest binding first. */
%nonassoc SET
%left UNION EXCEPT
%left INTERSECT
%left OR
%left AND
%right NOT
%right '='
%nonassoc '<' '>'
%nonassoc LIKE ILIKE SIMILAR
%nonassoc ESCAPE
%nonassoc BETWEEN
%nonassoc IN
%left POSTFIX_OP_PREC
%nonassoc UNBOUNDED
%nonassoc IDENTIFIER NULL PARTITION RANGE ROWS PRECEDING FOLLOWING
%left OPERATOR_SYMBOL OPERATOR
%nonassoc NOTNULL
%nonassoc ISNULL
%nonassoc IS
%left '+' '-'
%left '*' '/' '%'
%left '^'
%left AT ZONE
%left COLLATE
%right UNARY_MINUS_PREC
%left DOUBLE_COLON
%left JOIN CROSS LEFT FULL RIGHT INNER NATURAL

%start statement_block

%type <list> statement_list
%type <node> statement
%type <str> identifier_word type_or_function_word free_word label_word
%type <str> object_name db_name am_name idx_name field_name role_name library_file string
%type <ival> integer signed_integer
%type <list> identifier_list role_name_list dotted_name dotted_tail dotted_name_list
%type <list> routine_name relation_name_list
%type <range> relation_name
%type <str> cursor_name

%%

statement_block:
      statement_list				{ vq_yyget_extra(yyscanner)->parsetree = $1; }
    ;

/* Empty statements leave no trace in the list. */
statement_list:
      statement_list ';' statement	{ $$ = $3 ? lappend($1, $3) : $1; }
    | statement						{ $$ = $1 ? list1($1) : NIL; }
    ;

/* The alternatives are the %stmt lines of all fragments (see docs/parser.md). */
statement:
%statements
      %empty						{ $$ = nullptr; }
    ;

/* Word classes: a keyword yields a fresh copy of its text. */
identifier_word:
      IDENTIFIER
    | unreserved_keyword			{ $$ = pstrdup($1); }
    | column_name_keyword			{ $$ = pstrdup($1); }
    ;

type_or_function_word:
      IDENTIFIER
    | unreserved_keyword			{ $$ = pstrdup($1); }
    | type_function_keyword			{ $$ = pstrdup($1); }
    ;

free_word:
      IDENTIFIER
    | unreserved_keyword			{ $$ = pstrdup($1); }
    | column_name_keyword			{ $$ = pstrdup($1); }
    | type_function_keyword			{ $$ = pstrdup($1); }
    ;

label_word:
      IDENTIFIER
    | unreserved_keyword			{ $$ = pstrdup($1); }
    | column_name_keyword			{ $$ = pstrdup($1); }
    | type_function_keyword			{ $$ = pstrdup($1); }
    | reserved_keyword				{ $$ = pstrdup($1); }
    ;

object_name: identifier_word ;
db_name: identifier_word ;
am_name: identifier_word ;
idx_name: identifier_word ;
field_name: label_word ;
role_name: free_word ;
library_file: string ;
integer: INTEGER_LITERAL ;
string: STRING_LITERAL ;

signed_integer:
      integer
    | '+' integer					{ $$ = $2; }
    | '-' integer					{ $$ = -$2; }
    ;

opt_with: WITH | %empty ;
opt_as: AS | %empty ;

identifier_list:
      object_name					{ $$ = list1(makeString($1)); }
    | identifier_list ',' object_name	{ $$ = lappend($1, makeString($3)); }
    ;

role_name_list:
      role_name						{ $$ = list1(makeString($1)); }
    | role_name_list ',' role_name	{ $$ = lappend($1, makeString($3)); }
    ;

dotted_name:
      identifier_word				{ $$ = list1(makeString($1)); }
    | identifier_word dotted_tail	{ $$ = lcons(makeString($1), $2); }
    ;

dotted_tail:
      '.' field_name				{ $$ = list1(makeString($2)); }
    | dotted_tail '.' field_name	{ $$ = lappend($1, makeString($3)); }
    ;

dotted_name_list:
      dotted_name					{ $$ = list1($1); }
    | dotted_name_list ',' dotted_name	{ $$ = lappend($1, $3); }
    ;

/* A function name; every accessor must be a '.' field name. */
routine_name:
      type_or_function_word			{ $$ = list1(makeString($1)); }
    | identifier_word accessor_list
			{ $$ = verify_routine_name(lcons(makeString($1), $2), yyscanner); }
    ;

relation_name:
      identifier_word				{ $$ = makeRangeVar(nullptr, $1, @1); }
    | identifier_word accessor_list	{ $$ = build_relation_name($1, $2, @1, yyscanner); }
    ;

relation_name_list:
      relation_name					{ $$ = list1($1); }
    | relation_name_list ',' relation_name	{ $$ = lappend($1, $3); }
    ;

/* Cursor names (shared by queries and the cursor statements). */
cursor_name: object_name ;
