/*
 * repl_gram.cpp
 *	  Scanner and parser of the replication command language: the text of a
 *	  simple-query message on a replication connection becomes one command
 *	  node (replication/replnodes.h).
 *
 * The language has four commands and a flat grammar, so both halves are
 * written by hand.  The scanner matches longest-first with ties going to the
 * earlier rule: keywords (upper case only), ",", ";", blanks (newline, tab,
 * space; nothing else), unsigned numbers, positions ("%X/%X" of two runs of
 * letters or digits), quoted strings ('' inside is one quote).  A word of
 * letters or digits followed by "/" is therefore a position even when it
 * begins like a keyword, and a keyword directly followed by a letter is the
 * keyword and then an unexpected character.  Every error is ERROR 42601.
 */
#include "vortaq.h"

#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "replication/replnodes.h"
#include "lib/stringinfo.h"

#include <cstdio>
#include <string_view>

Node	   *parsed_replication_command = nullptr;

namespace
{

enum class ReplToken
{
	End,
	Comma,
	Semicolon,
	Number,
	Position,
	String,
	BaseBackup,
	Fast,
	IdentifySystem,
	Label,
	Nowait,
	Progress,
	Wal,
	Timeline,
	StartReplication,
	TimelineHistory,
};

struct ReplKeyword
{
	std::string_view word;
	ReplToken	token;
};

constexpr ReplKeyword kReplKeywords[] = {
	{"BASE_BACKUP", ReplToken::BaseBackup},
	{"FAST", ReplToken::Fast},
	{"IDENTIFY_SYSTEM", ReplToken::IdentifySystem},
	{"LABEL", ReplToken::Label},
	{"NOWAIT", ReplToken::Nowait},
	{"PROGRESS", ReplToken::Progress},
	{"WAL", ReplToken::Wal},
	{"TIMELINE", ReplToken::Timeline},
	{"START_REPLICATION", ReplToken::StartReplication},
	{"TIMELINE_HISTORY", ReplToken::TimelineHistory},
};

/* The scanner's input (two zero bytes after the text) and where it stands. */
char	   *scan_buffer = nullptr;
const char *scan_pos = nullptr;

/* The value of the last number, position or string token. */
uint32		token_number;
WalPosition token_position;
char	   *token_string;

bool
is_ascii_alnum(char c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

size_t
alnum_run(const char *p)
{
	size_t		n = 0;

	while (is_ascii_alnum(p[n]))
		n++;
	return n;
}

/* Length of the longest keyword that the text starts with, 0 when none. */
size_t
keyword_match(const char *p, ReplToken *token)
{
	size_t		best = 0;

	for (const ReplKeyword &kw : kReplKeywords)
	{
		if (kw.word.size() > best && strncmp(p, kw.word.data(), kw.word.size()) == 0)
		{
			best = kw.word.size();
			*token = kw.token;
		}
	}
	return best;
}

/* A decimal run as an unsigned 32-bit number; beyond the range it is 4294967295. */
uint32
decimal_value(const char *p, size_t len)
{
	uint64		v = 0;

	for (size_t i = 0; i < len; i++)
	{
		v = v * 10 + static_cast<uint64>(p[i] - '0');
		if (v > UINT32_MAX)
			return UINT32_MAX;
	}
	return static_cast<uint32>(v);
}

ReplToken
scan_string(void)
{
	StringInfoData buf;

	initStringInfo(&buf);
	for (;;)
	{
		if (*scan_pos == '\0')
			replication_yyerror("unterminated quoted string");
		if (*scan_pos == '\'')
		{
			if (scan_pos[1] == '\'')
			{
				appendStringInfoChar(&buf, '\'');
				scan_pos += 2;
				continue;
			}
			scan_pos++;
			token_string = buf.data;
			return ReplToken::String;
		}
		appendStringInfoChar(&buf, *scan_pos++);
	}
}

ReplToken
replication_yylex(void)
{
	for (;;)
	{
		const char	c = *scan_pos;

		if (c == '\0')
			return ReplToken::End;
		if (c == ' ' || c == '\t' || c == '\n')
		{
			scan_pos++;
			continue;
		}

		ReplToken	kw = ReplToken::End;
		const size_t kw_len = keyword_match(scan_pos, &kw);
		const size_t run = alnum_run(scan_pos);
		size_t		pos_len = 0;

		if (run > 0 && scan_pos[run] == '/' && is_ascii_alnum(scan_pos[run + 1]))
			pos_len = run + 1 + alnum_run(scan_pos + run + 1);
		size_t		num_len = 0;

		while (scan_pos[num_len] >= '0' && scan_pos[num_len] <= '9')
			num_len++;

		if (pos_len > kw_len && pos_len > num_len)
		{
			uint32		hi;
			uint32		lo;
			char	   *text = pnstrdup(scan_pos, pos_len);

			scan_pos += pos_len;
			if (sscanf(text, "%X/%X", &hi, &lo) != 2)
				replication_yyerror("invalid streaming start location");
			token_position = (static_cast<WalPosition>(hi) << 32) | lo;
			return ReplToken::Position;
		}
		if (kw_len > 0)
		{
			scan_pos += kw_len;
			return kw;
		}
		if (num_len > 0)
		{
			token_number = decimal_value(scan_pos, num_len);
			scan_pos += num_len;
			return ReplToken::Number;
		}
		scan_pos++;
		switch (c)
		{
			case ',':
				return ReplToken::Comma;
			case ';':
				return ReplToken::Semicolon;
			case '\'':
				return scan_string();
			default:
				{
					const char	text[2] = {c, '\0'};

					ereport(ERROR,
							(errcode(ERRCODE_SYNTAX_ERROR),
							 errmsg("syntax error: unexpected character \"%s\"", text)));
				}
		}
	}
}

vq_attribute_noreturn void
syntax_error(void)
{
	replication_yyerror("syntax error");
}

/* TIMELINE n and TIMELINE_HISTORY n take a number that is not 0. */
TimeLineID
timeline_number(void)
{
	if (replication_yylex() != ReplToken::Number)
		syntax_error();
	if (token_number == 0)
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("invalid timeline %u", token_number)));
	return token_number;
}

/* BASE_BACKUP's options up to the first token that is none; that token is returned. */
ReplToken
base_backup_options(List **options)
{
	for (;;)
	{
		const ReplToken t = replication_yylex();
		const char *flag = nullptr;

		switch (t)
		{
			case ReplToken::Label:
				if (replication_yylex() != ReplToken::String)
					syntax_error();
				*options = lappend(*options, makeDefElem(pstrdup("label"),
														 reinterpret_cast<Node *>(makeString(token_string))));
				continue;
			case ReplToken::Progress:
				flag = "progress";
				break;
			case ReplToken::Fast:
				flag = "fast";
				break;
			case ReplToken::Wal:
				flag = "wal";
				break;
			case ReplToken::Nowait:
				flag = "nowait";
				break;
			default:
				return t;
		}
		*options = lappend(*options, makeDefElem(pstrdup(flag), reinterpret_cast<Node *>(makeInteger(1))));
	}
}

}							/* namespace */

void
replication_scanner_init(const char *str)
{
	replication_scanner_finish();
	const size_t len = strlen(str);

	scan_buffer = static_cast<char *>(palloc(len + 2));
	memcpy(scan_buffer, str, len);
	scan_buffer[len] = '\0';
	scan_buffer[len + 1] = '\0';
	scan_pos = scan_buffer;
}

void
replication_scanner_finish(void)
{
	/* The buffer lives in the per-command context, which may already be gone. */
	scan_buffer = nullptr;
	scan_pos = nullptr;
}

void
replication_yyerror(const char *message)
{
	ereport(ERROR,
			(errcode(ERRCODE_SYNTAX_ERROR),
			 errmsg_internal("%s", message)));
	__builtin_unreachable();
}

int
replication_yyparse(void)
{
	Node	   *result = nullptr;
	ReplToken	next;

	switch (replication_yylex())
	{
		case ReplToken::IdentifySystem:
			result = reinterpret_cast<Node *>(makeNode(ReplIdentifySystem));
			next = replication_yylex();
			break;
		case ReplToken::BaseBackup:
			{
				ReplBaseBackup *cmd = makeNode(ReplBaseBackup);

				cmd->options = NIL;
				next = base_backup_options(&cmd->options);
				result = reinterpret_cast<Node *>(cmd);
				break;
			}
		case ReplToken::StartReplication:
			{
				ReplStartReplication *cmd = makeNode(ReplStartReplication);

				if (replication_yylex() != ReplToken::Position)
					syntax_error();
				cmd->start_position = token_position;
				cmd->timeline = 0;
				next = replication_yylex();
				if (next == ReplToken::Timeline)
				{
					cmd->timeline = timeline_number();
					next = replication_yylex();
				}
				result = reinterpret_cast<Node *>(cmd);
				break;
			}
		case ReplToken::TimelineHistory:
			{
				ReplTimelineHistory *cmd = makeNode(ReplTimelineHistory);

				cmd->timeline = timeline_number();
				next = replication_yylex();
				result = reinterpret_cast<Node *>(cmd);
				break;
			}
		default:
			syntax_error();
	}
	if (next == ReplToken::Semicolon)
		next = replication_yylex();
	if (next != ReplToken::End)
		syntax_error();
	parsed_replication_command = result;
	return 0;
}
