/*
 * cluster_test_support.cpp
 *	  The bootstrap script read back, cluster copies and child problems
 *	  (cluster_test_support.h).
 */
#include "cluster_test_support.h"

#include "vq_test_dirs.h"
#include "vq_test_fixture.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

#include "access/htup.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "fmgr.h"
#include "parser/scansup.h"
#include "utils/elog.h"
#include "utils/palloc.h"

namespace
{

// Written by vq_cluster_problem and matched, then cut off by length, in vq_cluster_problems; both
// use this one constant so that they agree.
constexpr const char kProblem[] = "problem: ";

/* The words vq_mkcluster fills in, with what the run's cluster was made with. */
const std::map<std::string, std::string> kFilled = {
	{"VQ_SUPERUSER_NAME", "vqsuper"},
	{"VQ_ENCODING", "0"},		/* SQL_ASCII */
	{"VQ_LC_COLLATE", "C"},
	{"VQ_LC_CTYPE", "C"},
};

// The quoted flag keeps data apart from syntax: a quoted "_null_", "#" or ")" has the same text as
// the bare word but must not act as one.
struct Token
{
	std::string text;
	bool		quoted = false;
};

/*
 * Splits a line into words; a quoted word keeps its spaces, loses its
 * quotes and has its escapes resolved as the bootstrap scanner resolves
 * them.  A quote left open makes the line one unquoted word "\"".
 */
std::vector<Token>
tokens_of(const std::string &line)
{
	std::vector<Token> out;
	size_t		i = 0;

	while (i < line.size())
	{
		if (isspace(static_cast<unsigned char>(line[i])))
		{
			i++;
			continue;
		}
		if (line[i] == '"')
		{
			const size_t end = line.find('"', i + 1);

			// The words already collected are dropped too. The lone quote matches no command and
			// no column line, so the reader lists the whole line as a problem.
			if (end == std::string::npos)
				return {{"\"", false}};
			char	   *word = scanstr(line.substr(i + 1, end - i - 1).c_str());

			out.push_back({word, true});
			pfree(word);
			i = end + 1;
			continue;
		}

		// A bare word ends only at white space, so "btree(oid" is one word, and parentheses count
		// as words of their own only when spaces surround them.
		size_t		end = i;

		while (end < line.size() && !isspace(static_cast<unsigned char>(line[end])))
			end++;
		out.push_back({line.substr(i, end - i), false});
		i = end;
	}
	return out;
}

bool
is_number(const std::string &s)
{
	// Digits only, with no sign and not empty, so std::stoul finds a number to convert wherever
	// this was checked first.
	return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

}								/* namespace */

const VqScriptCatalog *
VqScript::catalog(const std::string &name) const
{
	// The result points into catalogs, so it holds only while that vector is left unchanged.
	for (const VqScriptCatalog &c : catalogs)
		if (c.name == name)
			return &c;
	return nullptr;
}

VqScript
vq_read_bootstrap_script(const std::string &path)
{
	VqScript	script;
	std::ifstream in(path);
	std::string line;
	int			lineno = 0;
	VqScriptCatalog *current = nullptr;
	bool		in_columns = false;

	if (!in)
		script.problems.push_back("could not read " + path);
	while (std::getline(in, line))
	{
		lineno++;

		const std::vector<Token> t = tokens_of(line);
		const auto bad = [&] { script.problems.push_back(std::to_string(lineno) + ": " + line); };

		// An unquoted word has at least one character, so its first one can be looked at.
		if (t.empty() || (!t[0].quoted && t[0].text[0] == '#'))
			continue;
		// Checked before the commands, so that a column named like one, such as "open", is still
		// read as a column.
		if (in_columns)
		{
			/* " name = type," lines between " (" and " )". */
			if (t[0].text == "(")
				continue;
			if (t[0].text == ")")
			{
				in_columns = false;
				continue;
			}
			if (t.size() != 3 || t[1].text != "=")
			{
				bad();
				continue;
			}

			std::string type = t[2].text;

			if (!type.empty() && type.back() == ',')
				type.pop_back();
			current->columns.emplace_back(t[0].text, type);
		}
		else if (t[0].text == "create" && t.size() >= 3 && is_number(t[2].text))
		{
			// Growing the vector may move the catalogs, so current is taken afresh right after. It
			// stays set past the column list, and inserts can follow without an "open".
			script.catalogs.emplace_back();
			current = &script.catalogs.back();
			current->name = t[1].text;
			current->oid = static_cast<Oid>(std::stoul(t[2].text));
			for (size_t i = 3; i < t.size(); i++)
			{
				// An unknown word is reported but the catalog is kept. The number after
				// rowtype_oid is skipped, not stored.
				if (t[i].text == "bootstrap")
					current->bootstrap = true;
				else if (t[i].text == "shared_relation")
					current->shared = true;
				else if (t[i].text == "without_oids")
					current->withOids = false;
				else if (t[i].text == "rowtype_oid" && i + 1 < t.size())
					i++;
				else
					bad();
			}
			in_columns = true;
		}
		else if (t[0].text == "open" && t.size() == 2)
		{
			// With an unknown name current stays null, and the inserts that follow are then
			// reported as well instead of landing in the previous catalog.
			current = nullptr;
			for (VqScriptCatalog &c : script.catalogs)
				if (c.name == t[1].text)
					current = &c;
			if (current == nullptr)
				bad();
		}
		else if (t[0].text == "close")
			current = nullptr;
		else if (t[0].text == "insert" && current != nullptr)
		{
			VqScriptRow row;
			size_t		i = 1;

			row.line = lineno;
			if (t.size() > 4 && t[1].text == "OID" && t[2].text == "=" && is_number(t[3].text))
			{
				row.oid = static_cast<Oid>(std::stoul(t[3].text));
				i = 4;
			}
			// i must now stand on the opening parenthesis: word 4 after "OID = N", otherwise word
			// 1. The closing one must be unquoted, since a quoted ")" is a value.
			if (i >= t.size() || t[i].text != "(" || t.back().text != ")" || t.back().quoted)
			{
				bad();
				continue;
			}
			// Stops before the closing parenthesis: "insert OID = 5 ( a _null_ )" has 8 words, so
			// i takes 5 and 6 and the row gets two values.
			for (i++; i + 1 < t.size(); i++)
			{
				if (!t[i].quoted && t[i].text == "_null_")
					row.values.emplace_back(std::nullopt);
				else if (!t[i].quoted && kFilled.count(t[i].text) != 0)
					row.values.emplace_back(kFilled.at(t[i].text));
				else
					row.values.emplace_back(t[i].text);
			}
			current->rows.push_back(row);
		}
		else if (t[0].text == "declare" && t.size() > 1 && t[1].text == "toast")
		{
			if (t.size() != 6 || !is_number(t[2].text) || !is_number(t[3].text) || t[4].text != "on")
				bad();
			else
				script.toasts.push_back({static_cast<Oid>(std::stoul(t[2].text)),
										 static_cast<Oid>(std::stoul(t[3].text)), t[5].text});
		}
		else if (t[0].text == "declare")
		{
			/* declare [unique] index NAME OID on TABLE using btree(col ops, ...) */
			VqScriptIndex x;
			size_t		i = 1;

			if (t.size() > i && t[i].text == "unique")
			{
				x.unique = true;
				i++;
			}
			// The six words from i on are index, NAME, OID, on, TABLE and the one after it. With
			// "unique" i is 2, which puts the name at word 3, the OID at 4 and the table at 6.
			if (t.size() < i + 6 || t[i].text != "index" || !is_number(t[i + 2].text) || t[i + 3].text != "on")
			{
				bad();
				continue;
			}
			x.name = t[i + 1].text;
			x.oid = static_cast<Oid>(std::stoul(t[i + 2].text));
			x.table = t[i + 4].text;

			const size_t open = line.find('(');

			// Keys are counted in the raw line, as the words do not split at parentheses: "btree(a
			// x, b y)" has one comma after the parenthesis, giving 1 + 1 = 2. Without a
			// parenthesis the count is 0.
			x.nkeys = open == std::string::npos ? 0 : 1;
			for (size_t k = open; k != std::string::npos && k < line.size(); k++)
				x.nkeys += line[k] == ',' ? 1 : 0;
			script.indexes.push_back(x);
		}
		else if (t[0].text == "build" && t.size() == 2 && t[1].text == "indices")
			continue;
		else
			bad();
	}
	return script;
}

void
vq_cluster_problem(const std::string &what)
{
	// The text goes in as an argument, not as the format, so a percent sign in it is printed as it
	// is.
	elog(LOG, "%s%s", kProblem, what.c_str());
}

std::vector<std::string>
vq_cluster_problems(const VqStandaloneRun &run)
{
	std::vector<std::string> out;

	for (const VqLogLine &l : run.log)
		if (l.severity == "LOG" && l.message.compare(0, strlen(kProblem), kProblem) == 0)
			out.push_back(l.message.substr(strlen(kProblem)));
	return out;
}

VqClusterCopy::VqClusterCopy(const char *tag) : area_(make_scratch_dir(tag))
{
	if (area_.empty())
		ADD_FAILURE() << "no scratch directory for " << tag;
	else if (vq_test_fixture_copy(area_ + "/data"))
	{
		/* The tests kill processes, they do not cut the power: no waiting for the disk. */
		std::ofstream conf(area_ + "/data/vortaq.conf", std::ios::app);

		conf << "fsync = off\n";
		// Buffered output may fail only when flushed, so dir_ is set after that and never names a
		// copy whose setting was not written.
		if (conf.flush())
			dir_ = area_ + "/data";
		else
			ADD_FAILURE() << "could not extend " << area_ << "/data/vortaq.conf";
	}
}

VqClusterCopy::~VqClusterCopy()
{
	// Removes the whole area rather than dir_, so a copy that failed halfway goes too.
	remove_scratch_dir(area_);
}

const std::string &
vq_shared_cluster_copy()
{
	// The returned reference belongs to the current copy; a later call that makes a new one ends
	// it.
	static std::unique_ptr<VqClusterCopy> copy;

	/* Made again when gone: a test's clean-up of the scratch area may have removed it. */
	if (copy == nullptr || copy->dir().empty() || access((copy->dir() + "/VQ_VERSION").c_str(), F_OK) != 0)
		copy = std::make_unique<VqClusterCopy>("shared_cluster");
	return copy->dir();
}

void
vq_cluster_begin()
{
	MemoryContext mine = CurrentMemoryContext;

	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	SwitchToMemoryContext(mine);
}

void
vq_cluster_commit()
{
	// The caller's context must outlive the transaction, because it is made current again after
	// the commit.
	MemoryContext mine = CurrentMemoryContext;

	CommitTransactionCommand();
	SwitchToMemoryContext(mine);
}

Datum
vq_plain_datum(Datum value, int16 len)
{
	// Only length -1 marks a variable-length value here; every other length passes through
	// unchanged.
	return len == -1 ? PointerGetDatum(VQ_DETOAST_DATUM(value)) : value;
}

int
vq_column_number(TupleDesc desc, const char *name)
{
	for (int i = 0; i < desc->natts; i++)
		if (strcmp(desc->attrs[i]->attname, name) == 0)
			return i + 1;
	return 0;
}

Datum
vq_column(HeapTuple tup, TupleDesc desc, const char *name, bool *isnull)
{
	const int	attnum = vq_column_number(desc, name);

	// Column numbers start at 1, so the "not found" 0 must be stopped before heap_getattr.
	if (attnum == 0)
		elog(ERROR, "no column \"%s\"", name);
	return heap_getattr(tup, attnum, desc, isnull);
}
