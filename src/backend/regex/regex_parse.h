/*
 * regex_parse.h
 *	  The parser's state while one pattern is compiled.
 */
#ifndef VQ_REGEX_PARSE_H
#define VQ_REGEX_PARSE_H

#include "regex_compile.h"

namespace vqre
{

/* Carries the cursor, flags, error code and group bookkeeping that the parse methods share as
   members instead of passing them as arguments. Nodes travel between methods as int, and character
   sets are gathered in a Vec<CharRange> that the caller supplies. ri, ops, pos, end and flags have
   no initialiser, so whoever creates a Parser has to fill them in before parse(); the remaining
   members start out as no error, no groups and empty. */
struct Parser
{
	RegexInternals *ri;
	const RegexOps *ops;
	const chr  *pos;
	const chr  *end;
	int			flags;
	uint32_t	info = 0;
	int			err = REG_OKAY;
	int			groups_opened = 0;
	int			nesting = 0;	/* parentheses open around the parse */
	Vec<bool>	closed;

	/* read_escape returns one of these and has a chr reference for the character itself, so kind
	   and value arrive together. */
	enum Escape
	{
		E_NONE,
		E_CHAR,
		E_CLASS,
		E_ASSERT,
		E_BACKREF
	};
	/* Tells at_terminator, parse_seq, parse_alt and parse_alt_body which end applies. */
	enum Terminator
	{
		P_END,
		P_CLOSE,
		P_BASIC_CLOSE
	};

	/* Parses the whole pattern; returns the root node or -1 with err set. */
	int			parse();

	void		fail(int code);
	bool		stack_ok();
	int			new_node(NodeKind kind, int a, int b);
	int			commit_set(Vec<CharRange> &work, bool negate);
	int			set_node(Vec<CharRange> &work, bool negate);
	void		add_char(Vec<CharRange> &work, chr c);
	void		add_range(Vec<CharRange> &work, chr lo, chr hi);
	void		add_class(Vec<CharRange> &work, const chr *name, size_t len);
	void		add_class_escape(Vec<CharRange> &work, chr letter);
	bool		advanced() const;
	void		skip_blanks();
	chr			read_number(int base, int minimum, int maximum);
	Escape		read_escape(chr &c, bool in_bracket);
	bool		at_bracket_word(AssertKind &kind);
	bool		read_name(chr closer, const chr *&start, size_t &len);
	bool		bracket_char(chr &c, bool &is_class);
	int			parse_bracket();
	int			char_node(chr c);
	int			assert_node(int kind);
	int			bound_number();
	bool		parse_bound(int &m, int &n, int &pref, bool basic);
	int			parse_quantifier(int at, bool quantifiable);
	bool		group_closed(int g) const;
	int			parse_atom(bool in_look, bool &last_was_start);
	int			backref_node(int g, bool in_look);
	int			parse_group(bool in_look, bool basic, bool &last_was_start);
	int			cat(int left, int right);
	bool		at_terminator(Terminator term);
	int			parse_seq(bool in_look, Terminator term);
	int			parse_alt(bool in_look, Terminator term);
	int			parse_alt_body(bool in_look, Terminator term);
	void		begin();
};

}							/* namespace vqre */

#endif
