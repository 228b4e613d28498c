/*
 * compile.cpp
 *	  Compiling PL/vqSQL source into the records of plvqsql.h: blocks with
 *	  their declarations, assignments, IF/ELSIF/ELSE, WHILE, integer FOR,
 *	  RETURN, PERFORM, RAISE NOTICE and SELECT ... INTO.
 *
 * Expressions stay SQL text: the variables they name are replaced by
 * parameters ($1 ...) bound to those variables, and the text is run as a
 * SELECT through SPI when the statement executes.  Names are resolved in
 * the innermost block that declares them; an unquoted name is folded to
 * lower case, as SQL does.
 */
#include "plvqsql.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/vq_proc.h"
#include "catalog/vq_type_oids.h"
#include "parser/parse_type.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

namespace
{

// Keywords have no kind of their own. They arrive as ident, and the parser tells them apart by
// their text through peek_is.
enum class Tok
{
	ident,
	number,
	string,
	op,
	end
};

// The offsets start and end delimit the token's bytes in the source, while text holds its decoded
// value. Expressions and error messages are cut from the source by offset, so they keep the user's
// spelling.
struct Token
{
	Tok			kind = Tok::end;
	std::string text;			/* an unquoted name folded to lower case */
	size_t		start = 0;
	size_t		end = 0;
	int			line = 0;
	// A quoted name never matches a keyword, so "if" in double quotes can name a variable.
	bool		quoted = false;
};

bool
ident_start(unsigned char c)
{
	// Bytes from 0x80 up are accepted so that multibyte letters can be part of a name.
	return isalpha(c) || c == '_' || c >= 0x80;
}

bool
ident_char(unsigned char c)
{
	// A dollar sign may continue a name but not begin one: a$1 is one name, while $1 becomes an
	// operator and a number.
	return isalnum(c) || c == '_' || c == '$' || c >= 0x80;
}

/* Errors of compilation name the function being compiled and the line. */
[[noreturn]] void
syntax_error(const char *fn_name, int line, const std::string &near)
{
	ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
					near.empty() ? errmsg("syntax error at end of input")
					: errmsg("syntax error at or near \"%s\"", near.c_str()),
					errcontext("compilation of PL/vqSQL function \"%s\" near line %d", fn_name, line)));
	__builtin_unreachable();
}

/*
 * Words that begin a statement of the full language, or an SQL statement,
 * outside this subset: such a statement is refused by name rather than as
 * a syntax error, so that a user does not look for a typo.
 */
constexpr const char *kUnsupportedStatements[] = {
	"abort", "alter", "analyze", "assert", "call", "case", "checkpoint", "close", "cluster", "comment",
	"commit", "continue", "copy", "create", "deallocate", "delete", "discard", "do", "drop", "execute",
	"exit", "explain", "fetch", "foreach", "get", "grant", "import", "insert", "listen", "load", "lock",
	"loop", "merge", "move", "notify", "null", "open", "prepare", "reassign", "refresh", "reindex",
	"release", "reset", "revoke", "rollback", "savepoint", "security", "set", "show", "start", "table",
	"truncate", "unlisten", "update", "vacuum", "values", "with",
};

// The word must already be folded to lower case, as tokenize leaves unquoted names.
bool
is_unsupported_statement(const std::string &word)
{
	for (const char *w : kUnsupportedStatements)
		if (word == w)
			return true;
	return false;
}

// Splits the whole source before any parsing starts. White space and comments yield no token, and
// the list always closes with an end token, which lets the parser look at the current token
// without a bounds check. An unterminated string or quoted name raises an error here.
std::vector<Token>
tokenize(const char *src, const char *fn_name)
{
	std::vector<Token> out;
	const size_t n = strlen(src);
	size_t		i = 0;
	int			line = 1;

	while (i < n)
	{
		const unsigned char c = static_cast<unsigned char>(src[i]);

		if (c == '\n')
		{
			line++;
			i++;
			continue;
		}
		if (isspace(c))
		{
			i++;
			continue;
		}
		if (c == '-' && i + 1 < n && src[i + 1] == '-')
		{
			// Stops in front of the newline, so that the main loop counts it.
			while (i < n && src[i] != '\n')
				i++;
			continue;
		}
		if (c == '/' && i + 1 < n && src[i + 1] == '*')
		{
			i += 2;
			while (i + 1 < n && !(src[i] == '*' && src[i + 1] == '/'))
				line += src[i++] == '\n';
			// The loop above stops either at the closing mark or with no pair of bytes left. This
			// test tells the two apart.
			i = i + 1 < n ? i + 2 : n;
			continue;
		}
		Token		t;

		t.start = i;
		t.line = line;
		// The E prefix has to be tested before names, or the e would be read as an identifier
		// followed by a plain string.
		if (c == '\'' || ((c == 'e' || c == 'E') && i + 1 < n && src[i + 1] == '\''))
		{
			const bool	escapes = c != '\'';

			i += escapes ? 2 : 1;
			std::string value;

			for (;;)
			{
				if (i >= n)
					syntax_error(fn_name, t.line, "'");
				if (escapes && src[i] == '\\' && i + 1 < n)
				{
					// After the E prefix a backslash takes the next byte as it is, so an escaped
					// quote does not end the string.
					value += src[i + 1];
					i += 2;
					continue;
				}
				if (src[i] == '\'')
				{
					// A doubled quote stands for one quote: 'it''s' gives it's.
					if (i + 1 < n && src[i + 1] == '\'')
					{
						value += '\'';
						i += 2;
						continue;
					}
					i++;
					break;
				}
				line += src[i] == '\n';
				value += src[i++];
			}
			t.kind = Tok::string;
			t.text = value;
		}
		else if (c == '$' && i + 1 < n && (src[i + 1] == '$' || ident_start(static_cast<unsigned char>(src[i + 1]))))
		{
			/* a dollar-quoted string, $tag$ ... $tag$ */
			size_t		j = i + 1;

			while (j < n && src[j] != '$' && ident_char(static_cast<unsigned char>(src[j])))
				j++;
			if (j >= n || src[j] != '$')
			{
				// There is no second dollar sign, so this is no string opening. Just the dollar is
				// taken, and the name after it becomes the next token.
				t.kind = Tok::op;
				t.text = "$";
				i++;
			}
			else
			{
				// The tag includes both dollar signs, so $body$ is closed by $body$ and a plain $$
				// inside is content.
				const std::string tag(src + i, j - i + 1);
				const char *close = strstr(src + j + 1, tag.c_str());

				if (close == nullptr)
					syntax_error(fn_name, t.line, tag);
				t.kind = Tok::string;
				t.text.assign(src + j + 1, static_cast<size_t>(close - (src + j + 1)));
				// Newlines are counted after t.line was set, so the token keeps the line on which
				// it opened.
				for (const char ch : t.text)
					line += ch == '\n';
				i = static_cast<size_t>(close - src) + tag.size();
			}
		}
		else if (c == '"')
		{
			i++;
			// A lone double quote ends the name, and a doubled one counts as a character of it:
			// "a""b" names a"b.
			while (i < n && !(src[i] == '"' && !(i + 1 < n && src[i + 1] == '"')))
			{
				if (src[i] == '"')
					i++;
				t.text += src[i++];
			}
			if (i >= n)
				syntax_error(fn_name, t.line, "\"");
			i++;
			t.kind = Tok::ident;
			t.quoted = true;
		}
		else if (ident_start(c))
		{
			while (i < n && ident_char(static_cast<unsigned char>(src[i])))
				t.text += static_cast<char>(tolower(static_cast<unsigned char>(src[i++])));
			t.kind = Tok::ident;
		}
		else if (isdigit(c))
		{
			// A dot followed by another dot is left alone, so 1..10 splits into 1, the range
			// operator and 10, as the integer FOR needs. 1.5 stays one number.
			while (i < n && (isdigit(static_cast<unsigned char>(src[i])) ||
							 (src[i] == '.' && !(i + 1 < n && src[i + 1] == '.'))))
				i++;
			t.kind = Tok::number;
			t.text.assign(src + t.start, i - t.start);
		}
		else
		{
			// Any other operator of several characters falls into single-character tokens.
			// Expressions are unaffected, since make_expr copies the source bytes between the
			// names it replaces.
			static const char *const kPairs[] = {":=", "..", "<<", ">>", "<=", ">=", "<>", "!=", "||", "::"};

			t.kind = Tok::op;
			t.text = std::string(1, static_cast<char>(c));
			for (const char *pair : kPairs)
				if (i + 1 < n && src[i] == pair[0] && src[i + 1] == pair[1])
					t.text = pair;
			i += t.text.size();
		}
		t.end = i;
		out.push_back(std::move(t));
	}
	Token		end;

	end.start = end.end = n;
	end.line = line;
	out.push_back(end);
	return out;
}

// A recursive-descent parser over the token list. The caller first declares the arguments and
// "found", then calls compile_body once. Each parse function starts at pos_ and leaves it after
// what it consumed. The records are allocated in the current memory context, so the caller must
// have switched to the function's own context, and src must outlive the object.
class Compiler
{
public:
	Compiler(PlvqsqlFunction *func, const char *src, const char *fn_name)
		: func_(func), src_(src), name_(fn_name), toks_(tokenize(src, fn_name))
	{
	}

	/* Declares a variable of the function in the outermost scope (arguments, "found"). */
	int			declare_variable(const std::string &name, Oid typoid, int32 typmod, int lineno)
	{
		// This outermost scope is never popped, so the arguments are visible in every block, where
		// a declaration of the same name hides them.
		if (scopes_.empty())
			scopes_.emplace_back();
		return add_variable(name, make_type(format_type_be(typoid), typoid, typmod), lineno, false, false, nullptr);
	}

	PlvqsqlBlock *compile_body()
	{
		PlvqsqlBlock *block = parse_block();

		// The semicolon after the last END is optional, but nothing else may follow it.
		if (peek_is(";"))
			pos_++;
		if (toks_[pos_].kind != Tok::end)
			error_here();
		// The array is built after parsing because nested blocks and loops keep adding variables.
		// A datum's dno is its index here.
		func_->ndatums = static_cast<int>(datums_.size());
		func_->datums = static_cast<PlvqsqlDatum **>(palloc(sizeof(PlvqsqlDatum *) * (datums_.size() + 1)));
		for (size_t i = 0; i < datums_.size(); i++)
			func_->datums[i] = datums_[i];
		return block;
	}

private:
	using Scope = std::vector<std::pair<std::string, int>>;

	PlvqsqlFunction *func_;
	const char *src_;
	const char *name_;
	// Not changed after construction, so references to its elements stay valid while parsing moves
	// on.
	std::vector<Token> toks_;
	size_t		pos_ = 0;
	// Only grows. Leaving a scope drops the names but not the datums, so a dno stays a valid
	// index.
	std::vector<PlvqsqlDatum *> datums_;
	// The innermost scope is last. Each one maps names to dnos.
	std::vector<Scope> scopes_;

	/* A form of the full language this subset leaves out, named in the message. */
	[[noreturn]] void unsupported(const std::string &what)
	{
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("%s is not supported by this PL/vqSQL", what.c_str()),
						errhint("This PL/vqSQL has blocks with declarations, assignment, IF, WHILE, integer FOR, "
								"RETURN, PERFORM, RAISE NOTICE and SELECT ... INTO."),
						errcontext("compilation of PL/vqSQL function \"%s\" near line %d", name_, line())));
		__builtin_unreachable();
	}

	/* The word at the current token in capitals, as a message names it. */
	std::string upper_here() const
	{
		std::string word = toks_[pos_].text;

		for (char &c : word)
			c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
		return word;
	}

	[[noreturn]] void error_here()
	{
		const Token &t = toks_[pos_];

		// Shows the source bytes rather than the folded text, so the user sees the word as
		// written.
		syntax_error(name_, t.line, t.kind == Tok::end ? "" : std::string(src_ + t.start, t.end - t.start));
	}

	bool		peek_is(const char *word, size_t ahead = 0) const
	{
		// Looking past the end yields the end token, which matches no word.
		const Token &t = toks_[std::min(pos_ + ahead, toks_.size() - 1)];

		// Strings and quoted names are ruled out, so 'begin' as a string cannot pass for the
		// keyword.
		return t.kind != Tok::end && !t.quoted && t.kind != Tok::string && t.text == word;
	}

	void		expect(const char *word)
	{
		if (!peek_is(word))
			error_here();
		pos_++;
	}

	int			line() const { return toks_[pos_].line; }

	PlvqsqlType *make_type(const char *written, Oid typoid, int32 typmod)
	{
		auto	   *type = static_cast<PlvqsqlType *>(palloc0(sizeof(PlvqsqlType)));

		type->typname = pstrdup(written);
		type->typoid = typoid;
		type->typmod = typmod;
		get_typlenbyval(typoid, &type->typlen, &type->typbyval);
		return type;
	}

	int			add_variable(const std::string &name, PlvqsqlType *type, int lineno, bool isconst, bool notnull,
							 PlvqsqlExpr *default_val)
	{
		auto	   *var = static_cast<PlvqsqlVariable *>(palloc0(sizeof(PlvqsqlVariable)));

		var->dtype = kPlvqsqlDatumVariable;
		var->dno = static_cast<int>(datums_.size());
		var->refname = pstrdup(name.c_str());
		var->lineno = lineno;
		var->datatype = type;
		var->isconst = isconst;
		var->notnull = notnull;
		var->default_val = default_val;
		// A variable starts as null. The zeroed allocation alone would have made it a non-null
		// value.
		var->isnull = true;
		// Viewing the variable as a plain datum relies on both structs beginning with the same
		// members. Readers check dtype before casting back.
		datums_.push_back(reinterpret_cast<PlvqsqlDatum *>(var));
		scopes_.back().emplace_back(name, var->dno);
		return var->dno;
	}

	int			add_record(const std::string &name, int lineno)
	{
		auto	   *rec = static_cast<PlvqsqlRecord *>(palloc0(sizeof(PlvqsqlRecord)));

		rec->dtype = kPlvqsqlDatumRecord;
		rec->dno = static_cast<int>(datums_.size());
		rec->refname = pstrdup(name.c_str());
		rec->lineno = lineno;
		datums_.push_back(reinterpret_cast<PlvqsqlDatum *>(rec));
		scopes_.back().emplace_back(name, rec->dno);
		return rec->dno;
	}

	/* The datum a name means here; -1 when none. */
	int			lookup(const std::string &name) const
	{
		// Both walks run backwards, so the innermost scope wins, and within one scope the latest
		// declaration.
		for (auto s = scopes_.rbegin(); s != scopes_.rend(); ++s)
			for (auto e = s->rbegin(); e != s->rend(); ++e)
				if (e->first == name)
					return e->second;
		return -1;
	}

	/*
	 * The SQL text of tokens [from, to) with each name of a variable written
	 * as a parameter; "SELECT " in front when asked.
	 */
	PlvqsqlExpr *make_expr(size_t from, size_t to, bool prefix_select, size_t skip_from = 0, size_t skip_to = 0)
	{
		// An empty expression is an error. pos_ has not moved yet, so for "x := ;" the message
		// points at the semicolon.
		if (from >= to)
			error_here();
		std::string sql = prefix_select ? "SELECT " : "";
		std::vector<int> params;
		// Source offset up to which the text is already in sql. Copying from here keeps the
		// spacing and comments between tokens. With variables a and b, "a + b * a" becomes "SELECT
		// $1 + $2 * $1" with the parameters a, b.
		size_t		copied = toks_[from].start;

		for (size_t i = from; i < to; i++)
		{
			const Token &t = toks_[i];

			if (i >= skip_from && i < skip_to)
			{
				// A skipped token is dropped, but the white space in front of it is kept, so the
				// words around the gap do not run together. With the default range of 0 to 0
				// nothing is skipped.
				sql.append(src_ + copied, t.start - copied);
				copied = t.end;
				continue;
			}
			/* $n names the n-th argument */
			if (t.kind == Tok::op && t.text == "$" && i + 1 < to && toks_[i + 1].kind == Tok::number &&
				toks_[i + 1].start == t.end)
			{
				const int	dno = lookup("$" + toks_[i + 1].text);

				if (dno >= 0)
				{
					size_t		k = 0;

					while (k < params.size() && params[k] != dno)
						k++;
					if (k == params.size())
						params.push_back(dno);
					sql.append(src_ + copied, t.start - copied);
					sql += "$" + std::to_string(k + 1);
					copied = toks_[i + 1].end;
					i++;
				}
				continue;
			}
			if (t.kind != Tok::ident)
				continue;
			// A name next to a dot, or in front of an opening parenthesis, belongs to a column
			// reference or a function call and stays as written. In "t.id = id" only the second id
			// can become a parameter.
			const bool	qualified = (i > from && toks_[i - 1].kind == Tok::op && toks_[i - 1].text == ".") ||
				(i + 1 < to && toks_[i + 1].kind == Tok::op && (toks_[i + 1].text == "." || toks_[i + 1].text == "("));
			const int	dno = qualified ? -1 : lookup(t.text);

			// Names of records also stay in the text, since only plain variables are bound as
			// parameters.
			if (dno < 0 || datums_[static_cast<size_t>(dno)]->dtype != kPlvqsqlDatumVariable)
				continue;
			size_t		k = 0;

			// A variable used twice keeps its first number, so it is bound once.
			while (k < params.size() && params[k] != dno)
				k++;
			if (k == params.size())
				params.push_back(dno);
			sql.append(src_ + copied, t.start - copied);
			sql += "$" + std::to_string(k + 1);
			copied = t.end;
		}
		// Adds what follows the last replacement. When the final token was itself replaced, the
		// length is zero.
		sql.append(src_ + copied, toks_[to - 1].end - copied);

		auto	   *expr = static_cast<PlvqsqlExpr *>(palloc0(sizeof(PlvqsqlExpr)));

		expr->dtype = kPlvqsqlDatumExpression;
		// An expression is not an entry of datums, hence no valid index.
		expr->dno = -1;
		expr->query = pstrdup(sql.c_str());
		expr->nparams = static_cast<int>(params.size());
		// Entry k holds the dno bound to parameter k + 1. The extra element avoids an allocation
		// of zero bytes.
		expr->paramdnos = static_cast<int *>(palloc(sizeof(int) * (params.size() + 1)));
		for (size_t k = 0; k < params.size(); k++)
			expr->paramdnos[k] = params[k];
		return expr;
	}

	/* Tokens up to (not including) the first of the stop words outside parentheses. */
	size_t		scan_to(std::initializer_list<const char *> stops)
	{
		// Stop words count only at depth 0: for "f(a, b), c" with a comma as the stop, the scan
		// ends at the second comma. If no stop is found, the index of the end token is returned,
		// and the caller's expect then reports the error.
		int			depth = 0;
		size_t		i = pos_;

		for (; toks_[i].kind != Tok::end; i++)
		{
			const Token &t = toks_[i];

			if (t.kind == Tok::op && (t.text == "(" || t.text == "["))
				depth++;
			else if (t.kind == Tok::op && (t.text == ")" || t.text == "]"))
				depth--;
			else if (depth == 0 && !t.quoted && t.kind != Tok::string)
				for (const char *stop : stops)
					if (t.text == stop)
						return i;
		}
		return i;
	}

	// Leaves pos_ on the stop word, which the caller still has to consume.
	PlvqsqlExpr *parse_expr(std::initializer_list<const char *> stops)
	{
		const size_t to = scan_to(stops);
		PlvqsqlExpr *expr = make_expr(pos_, to, true);

		pos_ = to;
		return expr;
	}

	template<typename T> T *new_stmt(int cmd)
	{
		// Zeroed memory leaves optional members null or false, such as the expression of a bare
		// RETURN.
		T		   *stmt = static_cast<T *>(palloc0(sizeof(T)));

		stmt->cmd_type = cmd;
		// Takes the line of the current token, so this must be called before the statement's first
		// word is consumed.
		stmt->lineno = line();
		return stmt;
	}

	/* [DECLARE declarations] BEGIN statements END */
	PlvqsqlBlock *parse_block()
	{
		auto	   *block = new_stmt<PlvqsqlBlock>(kStmtBlock);

		// The scope opens before the declarations and closes after END, so a later declaration can
		// use an earlier one and none is visible outside the block.
		scopes_.emplace_back();
		std::vector<int> vars;

		if (peek_is("declare"))
		{
			pos_++;
			// If BEGIN is missing, parse_declaration fails at the end token, which ends the loop.
			while (!peek_is("begin"))
				vars.push_back(parse_declaration());
		}
		expect("begin");
		std::vector<PlvqsqlStatement *> body = parse_statements({"end"});

		expect("end");
		scopes_.pop_back();
		fill_block(block, body, vars);
		return block;
	}

	void		fill_block(PlvqsqlBlock *block, const std::vector<PlvqsqlStatement *> &body,
						   const std::vector<int> &vars)
	{
		block->nstmts = static_cast<int>(body.size());
		block->body = static_cast<PlvqsqlStatement **>(palloc(sizeof(PlvqsqlStatement *) * (body.size() + 1)));
		for (size_t i = 0; i < body.size(); i++)
			block->body[i] = body[i];
		// Lists the variables this block declares itself; those of nested blocks are in their own
		// lists.
		block->ninitvars = static_cast<int>(vars.size());
		block->initvarnos = static_cast<int *>(palloc(sizeof(int) * (vars.size() + 1)));
		for (size_t i = 0; i < vars.size(); i++)
			block->initvarnos[i] = vars[i];
	}

	/* A block without declarations made of the statements up to a stop word. */
	PlvqsqlBlock *parse_branch(std::initializer_list<const char *> stops)
	{
		// No scope is opened, because a branch cannot declare anything. The stop word is left for
		// the caller.
		auto	   *block = new_stmt<PlvqsqlBlock>(kStmtBlock);

		fill_block(block, parse_statements(stops), {});
		return block;
	}

	/* name [CONSTANT] type [NOT NULL] [DEFAULT | := | = expression]; or name RECORD; */
	int			parse_declaration()
	{
		const Token &name = toks_[pos_];

		if (name.kind != Tok::ident)
			error_here();
		const int	lineno = name.line;

		pos_++;
		bool		isconst = false;

		if (peek_is("constant"))
		{
			isconst = true;
			pos_++;
		}
		if (peek_is("record"))
		{
			pos_++;
			expect(";");
			return add_record(name.text, lineno);
		}
		// A type may span several tokens, such as numeric(10, 2) or double precision, so
		// everything up to a stop word is taken.
		const size_t type_to = scan_to({";", "not", "default", ":=", "="});

		if (type_to == pos_)
			error_here();
		const std::string written(src_ + toks_[pos_].start, toks_[type_to - 1].end - toks_[pos_].start);
		Oid			typoid;
		int32		typmod;

		parseTypeString(written.c_str(), &typoid, &typmod);
		pos_ = type_to;
		bool		notnull = false;

		if (peek_is("not"))
		{
			pos_++;
			expect("null");
			notnull = true;
		}
		PlvqsqlExpr *default_val = nullptr;

		if (peek_is("default") || peek_is(":=") || peek_is("="))
		{
			pos_++;
			// The default is parsed before the variable is added, so in "x int := x" the second x
			// means an outer variable.
			default_val = parse_expr({";"});
		}
		expect(";");
		return add_variable(name.text, make_type(written.c_str(), typoid, typmod), lineno, isconst, notnull,
							default_val);
	}

	std::vector<PlvqsqlStatement *> parse_statements(std::initializer_list<const char *> stops)
	{
		std::vector<PlvqsqlStatement *> body;

		for (;;)
		{
			// The stops are tested before each statement, so an empty body is allowed. The stop
			// word is not consumed.
			for (const char *stop : stops)
				if (peek_is(stop))
					return body;
			if (toks_[pos_].kind == Tok::end)
				error_here();
			body.push_back(parse_statement());
		}
	}

	PlvqsqlStatement *parse_statement()
	{
		if (peek_is("declare") || peek_is("begin"))
		{
			PlvqsqlBlock *block = parse_block();

			expect(";");
			return reinterpret_cast<PlvqsqlStatement *>(block);
		}
		if (peek_is("if"))
			return parse_if();
		if (peek_is("while"))
			return parse_while();
		if (peek_is("for"))
			return parse_for();
		if (peek_is("return"))
			return parse_return();
		if (peek_is("perform"))
		{
			auto	   *stmt = new_stmt<PlvqsqlPerform>(kStmtPerform);

			pos_++;
			stmt->expr = parse_expr({";"});
			expect(";");
			return reinterpret_cast<PlvqsqlStatement *>(stmt);
		}
		if (peek_is("raise"))
			return parse_raise();
		if (peek_is("select"))
			return parse_select_into();
		// Assignment is tested after the supported keywords but before the refused words. A
		// variable called comment can thus be assigned, while one called if has to be quoted.
		if (toks_[pos_].kind == Tok::ident && (peek_is(":=", 1) || peek_is("=", 1)))
		{
			auto	   *stmt = new_stmt<PlvqsqlAssign>(kStmtAssign);

			stmt->varno = target_of(toks_[pos_]);
			pos_ += 2;
			stmt->expr = parse_expr({";"});
			expect(";");
			return reinterpret_cast<PlvqsqlStatement *>(stmt);
		}
		if (peek_is("exception"))
			unsupported("an EXCEPTION clause");
		if (peek_is("<<"))
			unsupported("a statement label");
		if (toks_[pos_].kind == Tok::ident && !toks_[pos_].quoted && is_unsupported_statement(toks_[pos_].text))
			unsupported("statement " + upper_here());
		error_here();
	}

	/* The variable an assignment or INTO names; an error for an unknown name or a constant. */
	int			target_of(const Token &t)
	{
		const int	dno = lookup(t.text);

		if (dno < 0)
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("\"%s\" is not a known variable", t.text.c_str()),
							errcontext("compilation of PL/vqSQL function \"%s\" near line %d", name_, t.line)));
		const PlvqsqlDatum *d = datums_[static_cast<size_t>(dno)];

		// Records have no constant flag, so dtype is checked before the cast.
		if (d->dtype == kPlvqsqlDatumVariable && reinterpret_cast<const PlvqsqlVariable *>(d)->isconst)
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("\"%s\" is declared CONSTANT", t.text.c_str()),
							errcontext("compilation of PL/vqSQL function \"%s\" near line %d", name_, t.line)));
		return dno;
	}

	PlvqsqlStatement *parse_if()
	{
		auto	   *stmt = new_stmt<PlvqsqlIf>(kStmtIf);
		std::vector<PlvqsqlExpr *> conds;
		std::vector<PlvqsqlBlock *> branches;

		pos_++;
		for (;;)
		{
			conds.push_back(parse_expr({"then"}));
			expect("then");
			branches.push_back(parse_branch({"elsif", "else", "end"}));
			if (!peek_is("elsif"))
				break;
			pos_++;
		}
		PlvqsqlBlock *otherwise = nullptr;

		if (peek_is("else"))
		{
			pos_++;
			otherwise = parse_branch({"end"});
		}
		expect("end");
		expect("if");
		expect(";");
		// Condition i guards branch i, and the branches have one more entry for ELSE, null when
		// there is none. With IF, one ELSIF and ELSE, nconds is 2 and branches[2] is the ELSE
		// part.
		stmt->nconds = static_cast<int>(conds.size());
		stmt->conds = static_cast<PlvqsqlExpr **>(palloc(sizeof(PlvqsqlExpr *) * conds.size()));
		stmt->branches = static_cast<PlvqsqlBlock **>(palloc(sizeof(PlvqsqlBlock *) * (conds.size() + 1)));
		for (size_t i = 0; i < conds.size(); i++)
		{
			stmt->conds[i] = conds[i];
			stmt->branches[i] = branches[i];
		}
		stmt->branches[conds.size()] = otherwise;
		return reinterpret_cast<PlvqsqlStatement *>(stmt);
	}

	// Shared by WHILE and FOR. It parses from LOOP through the semicolon after END LOOP.
	PlvqsqlBlock *parse_loop_body()
	{
		expect("loop");
		PlvqsqlBlock *body = parse_branch({"end"});

		expect("end");
		expect("loop");
		expect(";");
		return body;
	}

	PlvqsqlStatement *parse_while()
	{
		auto	   *stmt = new_stmt<PlvqsqlWhile>(kStmtWhile);

		pos_++;
		stmt->cond = parse_expr({"loop"});
		stmt->body = parse_loop_body();
		return reinterpret_cast<PlvqsqlStatement *>(stmt);
	}

	/* FOR name IN [REVERSE] lower .. upper LOOP ... END LOOP; the name is an integer of the loop's own scope. */
	PlvqsqlStatement *parse_for()
	{
		auto	   *stmt = new_stmt<PlvqsqlForInteger>(kStmtForInteger);

		pos_++;
		const Token &name = toks_[pos_];

		if (name.kind != Tok::ident)
			error_here();
		pos_++;
		expect("in");
		if (peek_is("reverse"))
		{
			stmt->reverse = true;
			pos_++;
		}
		// A loop over a query is recognised by its first word. Anything else is parsed as an
		// integer range.
		if (peek_is("select") || peek_is("with") || peek_is("values") || peek_is("table") || peek_is("execute"))
			unsupported("FOR over a query");
		stmt->lower = parse_expr({".."});
		expect("..");
		stmt->upper = parse_expr({"loop"});
		// The loop's scope opens only after both bounds are parsed, so in "FOR i IN i .. 10" the
		// lower bound reads an outer i.
		scopes_.emplace_back();
		stmt->varno = add_variable(name.text, make_type("integer", type_oid::int4, -1), name.line, false, false,
								   nullptr);
		stmt->body = parse_loop_body();
		scopes_.pop_back();
		return reinterpret_cast<PlvqsqlStatement *>(stmt);
	}

	PlvqsqlStatement *parse_return()
	{
		auto	   *stmt = new_stmt<PlvqsqlReturn>(kStmtReturn);

		pos_++;
		// The look-ahead lets "RETURN next;" return a variable called next, while "RETURN NEXT x;"
		// is refused by name.
		if ((peek_is("next") || peek_is("query")) && !peek_is(";", 1))
			unsupported("RETURN " + upper_here());
		if (!peek_is(";"))
		{
			// Reads fn_rettype, so the caller must set it before compile_body runs.
			if (func_->fn_rettype == type_oid::void_)
				ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
								errmsg("RETURN cannot have a parameter in function returning void"),
								errcontext("compilation of PL/vqSQL function \"%s\" near line %d", name_, line())));
			stmt->expr = parse_expr({";"});
		}
		expect(";");
		return reinterpret_cast<PlvqsqlStatement *>(stmt);
	}

	/* RAISE NOTICE 'format' [, expression ...]; */
	PlvqsqlStatement *parse_raise()
	{
		auto	   *stmt = new_stmt<PlvqsqlRaise>(kStmtRaise);

		pos_++;
		// These are the other known forms of RAISE, refused by name. Any other word falls through
		// to expect and is a plain syntax error.
		if (!peek_is("notice") && (toks_[pos_].kind == Tok::string || peek_is(";") || peek_is("exception") ||
								   peek_is("warning") || peek_is("info") || peek_is("log") || peek_is("debug")))
			unsupported(toks_[pos_].kind == Tok::ident ? "RAISE " + upper_here() : std::string("RAISE without NOTICE"));
		expect("notice");
		if (toks_[pos_].kind != Tok::string)
			error_here();
		stmt->message = pstrdup(toks_[pos_].text.c_str());
		pos_++;
		std::vector<PlvqsqlExpr *> params;

		while (peek_is(","))
		{
			pos_++;
			params.push_back(parse_expr({",", ";"}));
		}
		expect(";");
		stmt->nparams = static_cast<int>(params.size());
		stmt->params = static_cast<PlvqsqlExpr **>(palloc(sizeof(PlvqsqlExpr *) * (params.size() + 1)));
		for (size_t i = 0; i < params.size(); i++)
			stmt->params[i] = params[i];
		return reinterpret_cast<PlvqsqlStatement *>(stmt);
	}

	/* SELECT ... INTO target [, target ...] ...; the query runs without its INTO clause. */
	PlvqsqlStatement *parse_select_into()
	{
		auto	   *stmt = new_stmt<PlvqsqlSelectInto>(kStmtSelectInto);
		const size_t from = pos_;
		const size_t to = scan_to({";"});

		// Steps past SELECT to look for INTO outside parentheses, up to the semicolon at most.
		pos_ = from + 1;
		const size_t into = scan_to({"into", ";"});

		if (into >= to)
		{
			// Goes back to the statement's start so that the error names its line.
			pos_ = from;
			unsupported("SELECT without INTO");
		}
		pos_ = into + 1;
		std::vector<int> targets;

		for (;;)
		{
			if (toks_[pos_].kind != Tok::ident)
				error_here();
			targets.push_back(target_of(toks_[pos_]));
			pos_++;
			if (!peek_is(","))
				break;
			pos_++;
		}
		// A record has to be the only target.
		for (const int t : targets)
			if (datums_[static_cast<size_t>(t)]->dtype == kPlvqsqlDatumRecord && targets.size() > 1)
				ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
								errmsg("a record variable cannot be part of a multiple-item INTO list"),
								errcontext("compilation of PL/vqSQL function \"%s\" near line %d", name_, stmt->lineno)));
		// pos_ now stands just after the last target, so the skipped range is the INTO clause.
		// "SELECT a INTO x FROM t" runs as "SELECT a FROM t", apart from spacing. No prefix is
		// needed, since the range begins with SELECT itself.
		stmt->query = make_expr(from, to, false, into, pos_);
		pos_ = to;
		expect(";");
		stmt->ntargets = static_cast<int>(targets.size());
		stmt->targets = static_cast<int *>(palloc(sizeof(int) * targets.size()));
		for (size_t i = 0; i < targets.size(); i++)
			stmt->targets[i] = targets[i];
		return reinterpret_cast<PlvqsqlStatement *>(stmt);
	}
};

/* Compiled functions of this process, by OID; replaced when the source changes. */
struct CacheEntry
{
	Oid			oid;
	PlvqsqlFunction *func;
};
std::vector<CacheEntry> compiled;

PlvqsqlFunction *
new_function(const char *name)
{
	// Each function gets its own context, and func itself lives in it. One MemoryContextDelete
	// therefore frees the whole compilation, after which func must not be touched.
	MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "PL/vqSQL function", ALLOCSET_SMALL_SIZES);
	MemoryContext old = SwitchToMemoryContext(cxt);
	auto	   *func = static_cast<PlvqsqlFunction *>(palloc0(sizeof(PlvqsqlFunction)));

	func->fn_cxt = cxt;
	func->fn_signature = pstrdup(name);
	SwitchToMemoryContext(old);
	return func;
}

}								/* namespace */

PlvqsqlFunction *
plvqsql_compile(Oid fn_oid, bool for_validator)
{
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(fn_oid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for function %u", fn_oid);
	char	   *source = SysCacheGetText(FunctionByOid, tup, Anum_vq_proc_prosrc);

	// A cached function is reused only while its source text is unchanged. The validator skips the
	// cache, so it really parses the source.
	for (const CacheEntry &e : compiled)
		if (!for_validator && e.oid == fn_oid && strcmp(e.func->source, source) == 0)
		{
			ReleaseSysCache(tup);
			return e.func;
		}
	const auto *proc = vq_row_fixed_part<FormData_vq_proc>(tup);
	PlvqsqlFunction *func = new_function(format_procedure(fn_oid));
	// From here on the allocations of the compilation land in the function's context. Both the
	// error path and the normal path must switch back.
	MemoryContext old = SwitchToMemoryContext(func->fn_cxt);

	VQ_TRY();
	{
		func->fn_oid = fn_oid;
		func->fn_rettype = proc->prorettype;
		func->fn_retset = proc->proretset;
		// The copy has to live as long as the function: later calls compare against it to decide
		// whether the cache entry still holds.
		func->source = pstrdup(source);
		func->fn_nargs = proc->pronargs;
		func->fn_argvarnos = static_cast<int *>(palloc(sizeof(int) * (static_cast<size_t>(func->fn_nargs) + 1)));

		/* argument names, "$n" for an unnamed one */
		std::vector<std::string> names(static_cast<size_t>(func->fn_nargs));
		bool		isnull;
		const Datum names_datum = SysCacheGetAttr(FunctionByOid, tup, Anum_vq_proc_proargnames, &isnull);

		if (!isnull)
		{
			Datum	   *elems;
			bool	   *nulls;
			int			nelems;

			deconstruct_array(reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(names_datum)), type_oid::text, -1,
							  false, 'i', &elems, &nulls, &nelems);
			// Stops at the shorter of the two counts, so names beyond the function's arguments are
			// ignored.
			for (int i = 0; i < nelems && i < func->fn_nargs; i++)
				if (!nulls[i])
					names[static_cast<size_t>(i)] = text_to_cstring(reinterpret_cast<const varlena *>(DatumGetPointer(elems[i])));
		}
		Compiler	c(func, func->source, NameStr(proc->proname));

		/* the arguments are the first datums, then FOUND */
		for (int i = 0; i < func->fn_nargs; i++)
		{
			std::string &name = names[static_cast<size_t>(i)];

			// The second argument, if unnamed, is declared as "$2", the key make_expr looks up
			// when it meets $2 in an expression.
			if (name.empty())
				name = "$" + std::to_string(i + 1);
			func->fn_argvarnos[i] = c.declare_variable(name, proc->proargtypes.values[i], -1, 0);
		}
		// Takes the dno right after the arguments: with two arguments they are 0 and 1, and this
		// is 2.
		func->found_varno = c.declare_variable("found", type_oid::bool_, -1, 0);
		func->action = c.compile_body();
	}
	VQ_CATCH();
	{
		// Switches back first, because the context about to be deleted may be the current one.
		SwitchToMemoryContext(old);
		MemoryContextDelete(func->fn_cxt);
		ReleaseSysCache(tup);
		vq_re_throw();
	}
	VQ_END_TRY();
	SwitchToMemoryContext(old);
	ReleaseSysCache(tup);
	if (for_validator)
	{
		// The validator wants only the errors, so the compilation is thrown away and the caller
		// gets null.
		MemoryContextDelete(func->fn_cxt);
		return nullptr;
	}
	for (CacheEntry &e : compiled)
		if (e.oid == fn_oid)
		{
			/* the old compilation may still run further up the stack: it is kept */
			e.func = func;
			return func;
		}
	compiled.push_back({fn_oid, func});
	return func;
}

// Compiles a block that belongs to no catalog entry. The result is not cached, so it lasts until
// the caller deletes its fn_cxt.
PlvqsqlFunction *
plvqsql_compile_inline(const char *source)
{
	PlvqsqlFunction *func = new_function("inline_code_block");
	MemoryContext old = SwitchToMemoryContext(func->fn_cxt);

	VQ_TRY();
	{
		// With a void return type, parse_return rejects a RETURN that carries an expression.
		func->fn_rettype = type_oid::void_;
		func->source = pstrdup(source);
		func->fn_argvarnos = static_cast<int *>(palloc(sizeof(int)));
		Compiler	c(func, func->source, "inline_code_block");

		func->found_varno = c.declare_variable("found", type_oid::bool_, -1, 0);
		func->action = c.compile_body();
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(old);
		MemoryContextDelete(func->fn_cxt);
		vq_re_throw();
	}
	VQ_END_TRY();
	SwitchToMemoryContext(old);
	return func;
}
