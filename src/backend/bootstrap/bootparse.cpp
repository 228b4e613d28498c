/*
 * bootparse.cpp
 *	  Grammar of the bootstrap command language.
 *
 * A script is a sequence of statements:
 *
 *	open NAME
 *	close [NAME]
 *	create NAME OID [bootstrap] [shared_relation] [without_oids]
 *		[rowtype_oid OID] ( NAME = NAME {, NAME = NAME} )
 *	insert [OID = OID] ( VALUE {[,] VALUE} )
 *	declare [unique] index NAME OID on NAME using NAME ( NAME NAME {, NAME NAME} )
 *	declare toast OID OID on NAME
 *	build indices
 *
 * where OID is an identifier made of decimal digits and VALUE an
 * identifier, a constant or _null_.  Each statement runs in transactions
 * of its own.  The parser reads one token ahead only where the grammar
 * needs it (after "close"), so every statement's work is done before the
 * next statement is read.
 */
#include "vortaq.h"

#include "bootstrap/bootparse.h"
#include "bootstrap/bootstrap.h"
#include "utils/memutils.h"

namespace
{

class Parser
{
public:
	Parser(const VqBootInput &input, VqBootActions &actions, int fatal_level)
		: actions_(actions), fatal_level_(fatal_level)
	{
		vq_boot_scanner_init(&scanner_, input);
	}

	~Parser() { vq_boot_scanner_end(&scanner_); }

	Parser(const Parser &) = delete;
	Parser &operator=(const Parser &) = delete;

	void		parse();

private:
	VqBootToken peek()
	{
		if (!have_)
		{
			token_ = vq_boot_scan(&scanner_, &value_);
			have_ = true;
		}
		return token_;
	}

	/* Consumes the look-ahead token and returns its value. */
	char	   *take()
	{
		(void) peek();
		have_ = false;
		return value_;
	}

	vq_attribute_noreturn void syntax_error()
	{
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("syntax error at line %d", scanner_.line)));
		__builtin_unreachable();
	}

	void		expect(VqBootToken token)
	{
		if (peek() != token)
			syntax_error();
		(void) take();
	}

	char	   *name()
	{
		if (peek() != VQ_BOOT_IDENT)
			syntax_error();
		return take();
	}

	Oid			oid();

	void		start()
	{
		elog(DEBUG4, "start transaction");
		actions_.start_transaction();
	}

	void		end()
	{
		elog(DEBUG4, "commit transaction");
		actions_.commit_transaction();
	}

	void		open_statement();
	void		close_statement();
	void		create_statement();
	void		insert_statement();
	void		declare_statement();
	void		build_statement();

	VqBootScanner scanner_;
	VqBootActions &actions_;
	int			fatal_level_;
	bool		have_ = false;
	VqBootToken token_ = VQ_BOOT_EOF;
	char	   *value_ = nullptr;
};

/*
 * An OID written as an identifier: decimal digits only, within the range
 * of an OID.  Anything else would silently become another number.
 */
Oid
Parser::oid()
{
	const char *text = name();
	uint64		value = 0;
	bool		valid = *text != '\0';

	for (const char *p = text; *p != '\0' && valid; p++)
	{
		if (*p < '0' || *p > '9')
			valid = false;
		else
		{
			value = value * 10 + static_cast<uint64>(*p - '0');
			if (value > UINT32_MAX)
				valid = false;
		}
	}
	if (!valid)
	{
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
				 errmsg("invalid OID \"%s\" at line %d", text, scanner_.line)));
		__builtin_unreachable();
	}
	return static_cast<Oid>(value);
}

void
Parser::open_statement()
{
	(void) take();
	const char *relname = name();

	start();
	actions_.open_relation(relname);
	end();
}

void
Parser::close_statement()
{
	(void) take();
	const char *relname = peek() == VQ_BOOT_IDENT ? take() : nullptr;

	start();
	actions_.close_relation(relname);
	end();
}

void
Parser::create_statement()
{
	VqBootCreate create = {};

	(void) take();
	create.relname = name();
	create.relid = oid();
	if (peek() == VQ_BOOT_BOOTSTRAP)
	{
		(void) take();
		create.bootstrap = true;
	}
	if (peek() == VQ_BOOT_SHARED_RELATION)
	{
		(void) take();
		create.shared = true;
	}
	if (peek() == VQ_BOOT_WITHOUT_OIDS)
	{
		(void) take();
		create.without_oids = true;
	}
	if (peek() == VQ_BOOT_ROWTYPE_OID)
	{
		(void) take();
		create.rowtype_oid = oid();
	}
	expect(VQ_BOOT_LPAREN);

	start();
	elog(DEBUG4, "creating%s%s relation %s %u", create.bootstrap ? " bootstrap" : "",
		 create.shared ? " shared" : "", create.relname, create.relid);
	for (;;)
	{
		const char *colname = name();

		expect(VQ_BOOT_EQUALS);
		const char *typname = name();

		create.natts++;
		if (create.natts > MAXATTR)
			ereport(fatal_level_,
					(errcode(ERRCODE_TOO_MANY_COLUMNS),
					 errmsg("too many columns")));
		actions_.define_column(colname, typname, create.natts - 1);
		if (peek() != VQ_BOOT_COMMA)
			break;
		(void) take();
	}
	end();
	expect(VQ_BOOT_RPAREN);

	start();
	actions_.create_relation(create);
	end();
}

void
Parser::insert_statement()
{
	Oid			rowoid = InvalidOid;

	(void) take();
	if (peek() == VQ_BOOT_OID)
	{
		(void) take();
		expect(VQ_BOOT_EQUALS);
		rowoid = oid();
	}
	if (peek() != VQ_BOOT_LPAREN)
		syntax_error();

	start();
	if (rowoid != InvalidOid)
		elog(DEBUG4, "inserting row with oid %u", rowoid);
	else
		elog(DEBUG4, "inserting row");

	const int	natts = actions_.open_relation_columns();

	if (natts < 0)
		ereport(fatal_level_,
				(errcode(ERRCODE_UNDEFINED_TABLE),
				 errmsg("relation not open")));
	(void) take();

	int			count = 0;

	for (;;)
	{
		VqBootToken t = peek();

		if (t != VQ_BOOT_IDENT && t != VQ_BOOT_CONST && t != VQ_BOOT_NULL)
			syntax_error();
		const char *text = take();

		if (count < natts)
		{
			if (t == VQ_BOOT_NULL)
				actions_.insert_null(count);
			else
				actions_.insert_value(text, count);
		}
		count++;

		t = peek();
		if (t == VQ_BOOT_RPAREN)
			break;
		if (t == VQ_BOOT_COMMA)
			(void) take();
	}
	(void) take();
	if (count != natts)
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("incorrect number of columns in row (expected %d, got %d)", natts, count)));
	actions_.insert_row(rowoid);
	end();
}

void
Parser::declare_statement()
{
	(void) take();
	if (peek() == VQ_BOOT_TOAST)
	{
		(void) take();
		const Oid	toastoid = oid();
		const Oid	indexoid = oid();

		expect(VQ_BOOT_ON);
		const char *relname = name();

		start();
		actions_.declare_toast(toastoid, indexoid, relname);
		end();
		return;
	}

	VqBootIndex index = {};

	if (peek() == VQ_BOOT_UNIQUE)
	{
		(void) take();
		index.unique = true;
	}
	expect(VQ_BOOT_INDEX);
	index.idxname = name();
	index.indexoid = oid();
	expect(VQ_BOOT_ON);
	index.relname = name();
	expect(VQ_BOOT_USING);
	index.access_method = name();
	expect(VQ_BOOT_LPAREN);

	int			capacity = 4;
	auto	   *params = static_cast<VqBootIndexParam *>(
		MemoryContextAlloc(scanner_.token_cxt, sizeof(VqBootIndexParam) * capacity));

	for (;;)
	{
		if (index.nparams == capacity)
		{
			capacity *= 2;
			params = static_cast<VqBootIndexParam *>(
				repalloc(params, sizeof(VqBootIndexParam) * capacity));
		}
		params[index.nparams].column = name();
		params[index.nparams].opclass = name();
		index.nparams++;
		if (peek() != VQ_BOOT_COMMA)
			break;
		(void) take();
	}
	expect(VQ_BOOT_RPAREN);
	index.params = params;

	start();
	actions_.declare_index(index);
	end();
}

void
Parser::build_statement()
{
	(void) take();
	expect(VQ_BOOT_INDICES);
	start();
	actions_.build_indices();
	end();
}

void
Parser::parse()
{
	for (;;)
	{
		/* Values of finished statements go; a token read ahead keeps its own. */
		if (!have_)
			MemoryContextReset(scanner_.token_cxt);
		switch (peek())
		{
			case VQ_BOOT_EOF:
				return;
			case VQ_BOOT_OPEN:
				open_statement();
				break;
			case VQ_BOOT_CLOSE:
				close_statement();
				break;
			case VQ_BOOT_CREATE:
				create_statement();
				break;
			case VQ_BOOT_INSERT:
				insert_statement();
				break;
			case VQ_BOOT_DECLARE:
				declare_statement();
				break;
			case VQ_BOOT_BUILD:
				build_statement();
				break;
			default:
				syntax_error();
		}
	}
}

}								/* namespace */

void
vq_boot_parse(const VqBootInput &input, VqBootActions &actions, int fatal_level)
{
	Parser		parser(input, actions, fatal_level);

	parser.parse();
}
