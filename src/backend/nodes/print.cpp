/*
 * print.cpp
 *	  Debug printing of node trees.
 *
 * The two formatters break the one-line text form (nodeToString) into lines
 * of at most 78 characters: plainly, cutting at the last blank, or one field
 * per line indented by nesting.  elog_node_display sends a formatted tree to
 * the server log (the debug_print_* settings); the other printers write to
 * standard output, which a server process shows only when it is captured.
 */
#include "vortaq.h"

#include <stdio.h>

#include "access/printtup.h"
#include "executor/tupleslot.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "nodes/nodetags.h"
#include "nodes/print.h"
#include "nodes/relation.h"
#include "optimizer/clauses.h"
#include "parser/parsetree.h"
#include "port/vq_snprintf.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"

// Both formatters size their line buffer by this width. It has to stay above kMaxIndent, so that
// even the deepest indent leaves room for text: 78 - 60 = 18 characters.
constexpr int kLineLen = 78;
constexpr int kIndentStop = 3;
constexpr int kMaxIndent = 60;

/* Appends the first len characters of line and a newline. */
static void
emit_line(StringInfo str, const char *line, int len)
{
	// The length is passed explicitly because the formatters never put a terminating zero in their
	// line buffers.
	appendBinaryStringInfo(str, line, len);
	appendStringInfoChar(str, '\n');
}

// Returns a newly built string that the caller frees; dump is only read. Each pass copies up to 78
// characters, then decides where that line ends and where in dump the next one starts.
char *
format_node_dump(const char *dump)
{
	StringInfoData str;
	char		line[kLineLen + 1];
	int			i = 0;
	int			j = 0;

	initStringInfo(&str);
	for (;;)
	{
		for (j = 0; j < kLineLen && dump[i] != '\0'; i++, j++)
			line[j] = dump[i];
		// Tested before any cutting, so a remainder of exactly 78 characters is kept whole and
		// emitted after the loop.
		if (dump[i] == '\0')
			break;
		if (dump[i] == ' ')
		{
			/* the line breaks at this blank, which is dropped */
			i++;
		}
		else
		{
			// The line ended inside a word, so look back for a blank. With j = 78 and a blank at k
			// = 70, i goes back 7 to the character after the blank and 70 characters are emitted.
			// If no blank is found after position 0, the word is split at 78.
			int			k;

			for (k = j - 1; k > 0; k--)
			{
				if (line[k] == ' ')
					break;
			}
			if (k > 0)
			{
				/* cut at the blank; what follows it starts the next line */
				i -= (j - k - 1);
				j = k;
			}
		}
		emit_line(&str, line, j);
	}
	if (j > 0)
		emit_line(&str, line, j);
	return str.data;
}

// Keeps line[0..indentDist) blank while j is the next write position. For "{A :x 1}" the lines are
// "{A ", ":x 1" and "}", each indented by 3, because the level rises before the opening brace is
// stored. The caller frees the result.
char *
pretty_format_node_dump(const char *dump)
{
	StringInfoData str;
	char		line[kLineLen + 1];
	int			indentLev = 0;
	int			indentDist = 0;
	int			i = 0;
	int			j = 0;

	initStringInfo(&str);
	for (;;)
	{
		for (j = 0; j < indentDist; j++)
			line[j] = ' ';
		for (; j < kLineLen && dump[i] != '\0'; i++, j++)
		{
			line[j] = dump[i];
			switch (line[j])
			{
				case '}':
					if (j != indentDist)
						emit_line(&str, line, j);
					/* the closing brace alone, at its node's indent */
					line[indentDist] = '}';
					emit_line(&str, line, indentDist + 1);
					if (indentLev > 0)
					{
						// The level keeps counting past the point where the indent stops growing
						// at 60, so closing braces still unwind to the right depth.
						indentLev--;
						indentDist = Min(indentLev * kIndentStop, kMaxIndent);
					}
					// The loop's j++ brings this back to indentDist, the first column after the
					// indent; at level 0 it is briefly -1. The blanks skipped next would otherwise
					// lead the new line.
					j = indentDist - 1;
					while (dump[i + 1] == ' ')
						i++;
					break;
				case ')':
					// Only the last of a run of closing parentheses ends the line, so "))" stays
					// together.
					if (dump[i + 1] != ')')
					{
						emit_line(&str, line, j + 1);
						j = indentDist - 1;
						while (dump[i + 1] == ' ')
							i++;
					}
					break;
				case '{':
				case ':':
					/* a node or a field starts a line; a node one stop deeper */
					if (j != indentDist)
						emit_line(&str, line, j);
					if (dump[i] == '{')
					{
						indentLev++;
						indentDist = Min(indentLev * kIndentStop, kMaxIndent);
					}
					for (j = 0; j < indentDist; j++)
						line[j] = ' ';
					line[j] = dump[i];
					break;
				default:
					break;
			}
		}
		if (dump[i] == '\0')
			break;
		// The line is full without a break character; the text goes on in the next line at the
		// same indent.
		emit_line(&str, line, j);
	}
	// After the outermost closing brace j is back at 0, so no empty line follows.
	if (j > 0)
		emit_line(&str, line, j);
	return str.data;
}

static void
print_formatted(const void *obj, char *(*formatter) (const char *))
{
	char	   *s = nodeToString(obj);
	char	   *f = formatter(s);

	// The formatter built its own copy, so the node text can go before the result is printed.
	pfree(s);
	vq_printf("%s\n", f);
	fflush(stdout);
	pfree(f);
}

void
print(const void *obj)
{
	print_formatted(obj, format_node_dump);
}

void
pprint(const void *obj)
{
	print_formatted(obj, pretty_format_node_dump);
}

void
elog_node_display(int lev, const char *title, const void *obj, bool pretty)
{
	char	   *s = nodeToString(obj);
	char	   *f = pretty ? pretty_format_node_dump(s) : format_node_dump(s);

	pfree(s);
	// Title and tree are passed as arguments to "%s", so a percent sign in them is not taken as a
	// format.
	ereport(lev, (errmsg_internal("%s:", title), errdetail_internal("%s", f)));
	pfree(f);
}

void
print_rt(const List *rtable)
{
	const ListElement *cell;
	// Counts from 1, so the printed number is the varno by which print_expr finds the same entry.
	int			i = 1;

	vq_printf("resno\trefname  \trelid\tinFromCl\n");
	vq_printf("-----\t---------\t-----\t--------\n");
	foreach(cell, rtable)
	{
		const RangeTblEntry *rte = (const RangeTblEntry *) lfirst(cell);
		const char *name = rte->eref ? rte->eref->aliasname : "";

		switch (rte->rtekind)
		{
			case RTE_RELATION:
				// A relation fills two columns, its OID and relkind; the other kinds put one
				// bracketed word there.
				vq_printf("%d\t%s\t%u\t%c", i, name, rte->relid, rte->relkind);
				break;
			case RTE_SUBQUERY:
				vq_printf("%d\t%s\t[subquery]", i, name);
				break;
			case RTE_JOIN:
				vq_printf("%d\t%s\t[join]", i, name);
				break;
			case RTE_FUNCTION:
				vq_printf("%d\t%s\t[rangefunction]", i, name);
				break;
			case RTE_VALUES:
				vq_printf("%d\t%s\t[values list]", i, name);
				break;
			case RTE_CTE:
				vq_printf("%d\t%s\t[cte]", i, name);
				break;
			default:
				vq_printf("%d\t%s\t[unknown rtekind]", i, name);
				break;
		}
		vq_printf("\t%s\t%s\n", rte->inh ? "inh" : "", rte->inFromCl ? "inFromCl" : "");
		i++;
	}
	fflush(stdout);
}

/* Range-table numbers of plan trees for the inner, outer and index tuples. */
constexpr uint32 kInnerVar = 65000;
constexpr uint32 kOuterVar = 65001;
constexpr uint32 kIndexVar = 65002;

// Calls itself for operands and arguments, and writes neither a newline nor a flush:
// print_pathkeys and print_tl do that once their output is complete.
void
print_expr(const Node *expr, const List *rtable)
{
	if (expr == nullptr)
	{
		vq_printf("<>");
		return;
	}

	if (IsA(expr, Var))
	{
		const Var  *var = (const Var *) expr;
		const char *relname = "?";
		const char *attname = "?";

		// The three special numbers have no range table entry to take a column name from, so they
		// print as "INNER.?" and the like.
		switch (var->varno)
		{
			case kInnerVar:
				relname = "INNER";
				break;
			case kOuterVar:
				relname = "OUTER";
				break;
			case kIndexVar:
				relname = "INDEX";
				break;
			default:
				/* a number outside the range table shows as "?" */
				if (var->varno >= 1 && var->varno <= (uint32) list_length(rtable))
				{
					// varno counts from 1 and list_nth from 0: varno 3 reads element 2.
					RangeTblEntry *rte = (RangeTblEntry *) list_nth(rtable, (int) var->varno - 1);

					relname = rte->eref ? rte->eref->aliasname : "?";
					attname = get_rte_attribute_name(rte, var->varattno);
				}
				break;
		}
		vq_printf("%s.%s", relname, attname);
	}
	else if (IsA(expr, Const))
	{
		const Const *c = (const Const *) expr;

		// A null constant is settled first, so the type's output function runs only on a real
		// value.
		if (c->constisnull)
			vq_printf("NULL");
		else
		{
			Oid			typoutput;
			bool		typIsVarlena;

			getTypeOutputInfo(c->consttype, &typoutput, &typIsVarlena);

			char	   *outputstr = OidOutputFunctionCall(typoutput, c->constvalue);

			vq_printf("%s", outputstr);
			pfree(outputstr);
		}
	}
	else if (IsA(expr, OpExpr))
	{
		const OpExpr *e = (const OpExpr *) expr;
		char	   *opname = get_opname(e->opno);

		if (list_length(e->args) > 1)
		{
			print_expr(get_leftop((const Expr *) e), rtable);
			vq_printf(" %s ", opname ? opname : "(invalid operator)");
			print_expr(get_rightop((const Expr *) e), rtable);
		}
		else
		{
			// With a single argument the operator is printed in front of its operand.
			vq_printf("%s ", opname ? opname : "(invalid operator)");
			print_expr(get_leftop((const Expr *) e), rtable);
		}
	}
	else if (IsA(expr, FuncExpr))
	{
		const FuncExpr *e = (const FuncExpr *) expr;
		char	   *funcname = get_func_name(e->funcid);
		const ListElement *cell;

		vq_printf("%s(", funcname ? funcname : "(invalid function)");
		foreach(cell, e->args)
		{
			print_expr((const Node *) lfirst(cell), rtable);
			if (lnext(cell))
				vq_printf(",");
		}
		vq_printf(")");
	}
	else
		vq_printf("unknown expr");
}

void
print_pathkeys(const List *pathkeys, const List *rtable)
{
	const ListElement *i;

	vq_printf("(");
	foreach(i, pathkeys)
	{
		const PathKey *pathkey = (const PathKey *) lfirst(i);
		const EquivalenceClass *eclass = pathkey->pk_eclass;
		const ListElement *k;

		/* a merged class stands for the class it ended in */
		while (eclass->ec_merged_into)
			eclass = eclass->ec_merged_into;
		// One inner pair of parentheses per key, holding the expressions of its class: ((a, b),
		// (c)).
		vq_printf("(");
		foreach(k, eclass->ec_members)
		{
			const EquivalenceMember *mem = (const EquivalenceMember *) lfirst(k);

			if (k != list_head(eclass->ec_members))
				vq_printf(", ");
			print_expr((const Node *) mem->em_expr, rtable);
		}
		vq_printf(")");
		if (lnext(i))
			vq_printf(", ");
	}
	vq_printf(")\n");
	fflush(stdout);
}

void
print_tl(const List *tlist, const List *rtable)
{
	const ListElement *tl;

	vq_printf("(\n");
	foreach(tl, tlist)
	{
		const TargetEntry *tle = (const TargetEntry *) lfirst(tl);

		vq_printf("\t%d %s\t", tle->resno, tle->resname ? tle->resname : "<null>");
		// Zero means no sort or group reference; blanks take its place before the colon.
		if (tle->ressortgroupref != 0)
			vq_printf("(%u):\t", tle->ressortgroupref);
		else
			vq_printf("    :\t");
		print_expr((const Node *) tle->expr, rtable);
		vq_printf("\n");
	}
	vq_printf(")\n");
	fflush(stdout);
}

void
print_slot(TupleTableSlot *slot)
{
	// The null test must come first, since the later tests read the slot's fields.
	if (slot == nullptr || slot->is_empty)
	{
		vq_printf("tuple is null.\n");
		return;
	}
	if (slot->descriptor == nullptr)
	{
		vq_printf("no tuple descriptor.\n");
		return;
	}
	debugtup(slot, nullptr);
}
