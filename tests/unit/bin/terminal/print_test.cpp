/*
 * print_test.cpp
 *	  The table printer over fixed results: aligned and wrapped output in
 *	  every border and line style, expanded output, values with newlines,
 *	  tabs, double-width and undecodable characters, tables without columns
 *	  or rows, numbers in the locale's form, and the text formats stopping
 *	  at a cancel.  Most cases compare with a
 *	  golden file under golden/ (one section per variant); with
 *	  VQ_UPDATE_GOLDEN set the files are rewritten from the output, for
 *	  review.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "c.h"
#include "catalog/vq_type_oids.h"
#include "common/fe_memutils.h"
#include "mb/vq_wchar.h"
#include "mbprint.h"
#include "print.h"
#include "print_aligned.h"

namespace
{

/* A fixed result: the printer's input, with writable copies of the texts. */
struct Fixture
{
	std::vector<std::string> names;
	std::vector<uint32_t> types;
	std::vector<std::vector<const char *>> rows;	/* null: SQL null */

	std::vector<std::vector<char>> storage;
	std::vector<char *> name_ptrs;
	std::vector<char *> value_ptrs;
	ResultTable table{};

	char	   *keep(const char *text)
	{
		storage.emplace_back(text, text + strlen(text) + 1);
		return storage.back().data();
	}
	const ResultTable *result()
	{
		storage.clear();
		storage.reserve(names.size() + names.size() * rows.size());
		name_ptrs.clear();
		value_ptrs.clear();
		for (const std::string &n : names)
			name_ptrs.push_back(keep(n.c_str()));
		for (const auto &row : rows)
			for (const char *v : row)
				value_ptrs.push_back(v ? keep(v) : nullptr);
		table = {static_cast<int>(names.size()), static_cast<int>(rows.size()), name_ptrs.data(),
				 types.data(), value_ptrs.data()};
		return &table;
	}
};

PrintQueryOptions
default_options(int encoding)
{
	PrintQueryOptions o{};

	o.table.format = PRINT_ALIGNED;
	o.table.border = 1;
	o.table.opens_table = true;
	o.table.closes_table = true;
	o.table.footer = true;
	o.table.encoding_id = encoding;
	return o;
}

std::string
capture(const std::function<void(FILE *)> &print)
{
	char	   *buffer = nullptr;
	size_t		size = 0;
	FILE	   *out = open_memstream(&buffer, &size);

	print(out);
	fclose(out);
	std::string text(buffer, size);

	free(buffer);
	return text;
}

std::string
print_result(Fixture &fixture, const PrintQueryOptions &options)
{
	return capture([&](FILE *out) { result_print(fixture.result(), &options, out, nullptr); });
}

int
utf8()
{
	return vq_char_to_encoding("UTF8");
}

/* Compares the sections gathered by a case with its golden file. */
class Golden
{
  public:
	explicit Golden(std::string name) : name_(std::move(name)) {}

	void		add(const std::string &title, const std::string &output)
	{
		text_ += "== " + title + "\n" + output;
	}
	void		check() const
	{
		std::string path = std::string(VQ_TERMINAL_GOLDEN_DIR) + "/" + name_;

		if (getenv("VQ_UPDATE_GOLDEN"))
		{
			std::ofstream(path, std::ios::binary) << text_;
			return;
		}
		std::ifstream in(path, std::ios::binary);

		ASSERT_TRUE(in.good()) << path;
		std::stringstream expected;

		expected << in.rdbuf();
		EXPECT_EQ(text_, expected.str()) << path;
	}

  private:
	std::string name_;
	std::string text_;
};

struct StyleCase
{
	const char *name;
	const LineStyle *style;
};

const StyleCase kStyles[] = {
	{"ascii", &line_style_ascii},
	{"old-ascii", &line_style_old_ascii},
	{"unicode", &line_style_unicode},
};

/* Numbers, a null, a value over two lines, a tab and a long value. */
Fixture
mixed_fixture()
{
	return Fixture{
		{"id", "name", "note", "amount"},
		{type_oid::int4, type_oid::text, type_oid::text, type_oid::numeric},
		{
			{"1", "alpha", "one line", "12.5"},
			{"2", "beta\ngamma", "tab\there", nullptr},
			{"30", "delta", "a rather long note that must wrap in narrow output", "-7"},
		},
	};
}

TEST(TablePrint, AlignedAndWrappedInEveryBorderAndStyle)
{
	Golden		golden("aligned_wrapped.out");
	Fixture		fixture = mixed_fixture();

	for (PrintFormat format : {PRINT_ALIGNED, PRINT_WRAPPED})
		for (unsigned short border = 0; border <= 2; border++)
			for (const StyleCase &s : kStyles)
			{
				PrintQueryOptions o = default_options(utf8());

				o.table.format = format;
				o.table.border = border;
				o.table.linestyle = s.style;
				o.table.columns = 40;
				o.title = "Mixed";
				golden.add(std::string(format == PRINT_ALIGNED ? "aligned" : "wrapped") + " border " +
						   std::to_string(border) + " " + s.name, print_result(fixture, o));
			}
	golden.check();
}

TEST(TablePrint, ExpandedForms)
{
	Golden		golden("expanded.out");
	Fixture		fixture = mixed_fixture();

	for (unsigned short border = 0; border <= 2; border++)
		for (const StyleCase &s : kStyles)
		{
			PrintQueryOptions o = default_options(utf8());

			o.table.expanded = 1;
			o.table.border = border;
			o.table.linestyle = s.style;
			o.title = "Mixed";
			golden.add("expanded border " + std::to_string(border) + " " + s.name, print_result(fixture, o));
		}
	for (unsigned short border = 0; border <= 2; border++)
	{
		PrintQueryOptions o = default_options(utf8());

		o.table.expanded = 1;
		o.table.border = border;
		o.table.tuples_only = true;
		golden.add("expanded tuples only border " + std::to_string(border), print_result(fixture, o));
	}
	{
		static const char *const footers[] = {"first footer", "second footer", nullptr};
		PrintQueryOptions o = default_options(utf8());

		o.table.expanded = 1;
		o.table.records_before = 7;
		o.footer_lines = footers;
		golden.add("expanded with footers, numbering after 7 records", print_result(fixture, o));
	}
	{
		/*
		 * auto: aligned output wider than the target is printed expanded;
		 * wrapped output only when narrowing cannot make it fit (the
		 * headers alone need 27 columns); without a target never.
		 */
		struct AutoCase
		{
			const char *title;
			PrintFormat format;
			int			columns;
		} auto_cases[] = {
			{"expanded auto, aligned wider than 40", PRINT_ALIGNED, 40},
			{"expanded auto, wrapped fits 40", PRINT_WRAPPED, 40},
			{"expanded auto, wrapped headers wider than 20", PRINT_WRAPPED, 20},
			{"expanded auto, no target", PRINT_ALIGNED, 0},
		};

		for (const AutoCase &c : auto_cases)
		{
			PrintQueryOptions o = default_options(utf8());

			o.table.format = c.format;
			o.table.expanded = 2;
			o.table.columns = c.columns;
			golden.add(c.title, print_result(fixture, o));
		}
	}
	{
		/* a label longer than the record line */
		Fixture		narrow{{"a"}, {type_oid::text}, {{"x"}}};

		for (unsigned short border = 0; border <= 2; border++)
		{
			PrintQueryOptions o = default_options(utf8());

			o.table.expanded = 1;
			o.table.border = border;
			golden.add("expanded long label border " + std::to_string(border), print_result(narrow, o));
		}
	}
	golden.check();
}

TEST(TablePrint, WideAndUndecodableCharacters)
{
	Golden		golden("characters.out");
	Fixture		fixture{
		{"\xe5\x90\x8d\xe5\x89\x8d", "v"},
		{type_oid::text, type_oid::text},
		{
			{"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "a\xc2\x85z"},
			{"x\xc3y", "cr\rlf"},
			{"\xe2\x82\xac", "\x01"},
		},
	};

	for (PrintFormat format : {PRINT_ALIGNED, PRINT_WRAPPED})
		for (unsigned short border = 0; border <= 2; border++)
		{
			PrintQueryOptions o = default_options(utf8());

			o.table.format = format;
			o.table.border = border;
			o.table.columns = 12;
			o.table.linestyle = &line_style_unicode;
			golden.add(std::string(format == PRINT_ALIGNED ? "aligned" : "wrapped 12") + " border " +
					   std::to_string(border), print_result(fixture, o));
		}
	{
		/* a double-width character in a column narrowed to one */
		Fixture		narrow{{"k"}, {type_oid::text}, {{"\xe6\x97\xa5\xe6\x9c\xac"}}};
		PrintQueryOptions o = default_options(utf8());

		o.table.format = PRINT_WRAPPED;
		o.table.columns = 3;
		golden.add("double width in a column of one", print_result(narrow, o));
	}
	for (unsigned short border = 0; border <= 1; border++)
		for (const StyleCase &s : kStyles)
		{
			/* a header over two lines beside one over a single line */
			Fixture		headers{{"first\nsecond", "n"}, {type_oid::text, type_oid::int4}, {{"v", "1"}}};
			PrintQueryOptions o = default_options(utf8());

			o.table.border = border;
			o.table.linestyle = s.style;
			golden.add("header over two lines border " + std::to_string(border) + " " + s.name,
					   print_result(headers, o));
		}
	{
		Fixture		latin{{"b"}, {type_oid::text}, {{"bell\x07" "end"}, {"caf\xe9"}}};
		PrintQueryOptions o = default_options(vq_char_to_encoding("LATIN1"));

		golden.add("single-byte encoding", print_result(latin, o));
	}
	golden.check();
}

TEST(TablePrint, NoColumnsAndNoRows)
{
	Golden		golden("empty.out");

	for (unsigned short border = 0; border <= 2; border++)
	{
		Fixture		none;
		PrintQueryOptions o = default_options(utf8());

		o.table.border = border;
		o.title = "Nothing";
		golden.add("no columns border " + std::to_string(border), print_result(none, o));
	}
	Fixture		no_rows{{"id", "name"}, {type_oid::int4, type_oid::text}, {}};

	for (unsigned short border = 0; border <= 2; border++)
	{
		PrintQueryOptions o = default_options(utf8());

		o.table.border = border;
		golden.add("no rows border " + std::to_string(border), print_result(no_rows, o));
		o.table.expanded = 1;
		golden.add("no rows expanded border " + std::to_string(border), print_result(no_rows, o));
	}
	{
		/* a piece of a larger result: no "(No rows)" */
		PrintQueryOptions o = default_options(utf8());

		o.table.expanded = 1;
		o.table.closes_table = false;
		golden.add("no rows expanded, first piece only", print_result(no_rows, o));
	}
	golden.check();
}

TEST(TablePrint, NumericLocale)
{
	Golden		golden("numericlocale.out");
	Fixture		fixture{
		{"big", "num", "cash", "label"},
		{type_oid::int8, type_oid::numeric, type_oid::money, type_oid::text},
		{
			{"1234567", "-98765.4321", "$1,234.56", "12345"},
			{"12", "1e+10", "$0.50", "1234.5"},
			{nullptr, "NaN", nullptr, nullptr},
		},
	};
	struct Locale
	{
		const char *name;
		const char *decimal, *separator, *grouping;
	} locales[] = {
		{"point and comma", ".", ",", "\3"},
		{"comma without separator", ",", "", "\3"},
	};

	for (const Locale &l : locales)
	{
		numeric_locale_init_from(l.decimal, l.separator, l.grouping);
		PrintQueryOptions o = default_options(utf8());

		o.table.numericlocale = true;
		o.null = "(null)";
		golden.add(l.name, print_result(fixture, o));
	}
	numeric_locale_init_from(".", "", "");
	golden.check();
}

/* The exact forms of the commonest output, and the footer rules. */
TEST(TablePrint, DefaultFormsAndFooters)
{
	Fixture		one{{"?column?"}, {type_oid::int4}, {{"1"}}};
	PrintQueryOptions o = default_options(utf8());

	EXPECT_EQ(print_result(one, o), " ?column? \n----------\n        1\n(1 row)\n\n");
	o.table.expanded = 1;
	EXPECT_EQ(print_result(one, o), "-[ RECORD 1 ]\n?column? | 1\n\n");
	o.table.expanded = 0;
	o.table.footer = false;
	EXPECT_EQ(print_result(one, o), " ?column? \n----------\n        1\n\n");
	o.table.footer = true;
	o.table.records_before = 4;
	EXPECT_EQ(print_result(one, o), " ?column? \n----------\n        1\n(5 rows)\n\n");

	static const char *const mine[] = {"mine", nullptr};

	o.table.footer = false;
	o.footer_lines = mine;
	EXPECT_EQ(print_result(one, o), " ?column? \n----------\n        1\nmine\n\n");

	/* a null without a null text is an empty cell */
	Fixture		null{{"t"}, {type_oid::text}, {{nullptr}, {"v"}}};

	EXPECT_EQ(print_result(null, default_options(utf8())), " t \n---\n \n v\n(2 rows)\n\n");
}

TEST(TablePrint, LogReceivesAlignedAndNothingPrintsNothing)
{
	Fixture		one{{"n"}, {type_oid::int4}, {{"7"}}};
	PrintQueryOptions o = default_options(utf8());

	o.table.format = PRINT_NOTHING;
	std::string log;
	std::string screen = capture([&](FILE *out) {
		log = capture([&](FILE *logfile) { result_print(one.result(), &o, out, logfile); });
	});

	EXPECT_EQ(screen, "");
	EXPECT_EQ(log, "");
	o.table.format = PRINT_WRAPPED;
	o.table.expanded = 1;
	screen = capture([&](FILE *out) {
		log = capture([&](FILE *logfile) { result_print(one.result(), &o, out, logfile); });
	});
	EXPECT_EQ(screen, "-[ RECORD 1 ]\nn | 7\n\n");
	EXPECT_EQ(log, " n \n---\n 7\n(1 row)\n\n");
}

TEST(TablePrint, CancelStopsBetweenRows)
{
	Fixture		two{{"n"}, {type_oid::int4}, {{"1"}, {"2"}}};
	PrintQueryOptions o = default_options(utf8());

	cancel_requested = true;
	std::string output = print_result(two, o);

	cancel_requested = false;
	EXPECT_EQ(output, "");
}

/* A stream that requests a cancel as soon as anything is written to it. */
ssize_t
write_then_cancel(void *cookie, const char *data, size_t size)
{
	static_cast<std::string *>(cookie)->append(data, size);
	cancel_requested = true;
	return static_cast<ssize_t>(size);
}

TEST(TablePrint, TextFormatsStopAfterACancelAndStillClose)
{
	struct Case
	{
		PrintFormat format;
		const char *output;
	};
	/* Unaligned and HTML stop before the first row, LaTeX and troff after it; none writes footers. */
	const Case cases[] = {
		{PRINT_UNALIGNED, "n\n"},
		{PRINT_HTML, "<table border=\"1\">\n  <tr>\n    <th align=\"center\">n</th>\n  </tr>\n</table>\n\n"},
		{PRINT_LATEX, "\\begin{tabular}{r}\n\\textit{n} \\\\\n\\hline\n1 \\\\\n\\end{tabular}\n\n\\noindent \n"},
		{PRINT_TROFF_MS, ".LP\n.TS\ncenter;\nr.\n\\fIn\\fP\n_\n1\n.TE\n.DS L\n.DE\n"},
	};

	for (const Case &c : cases)
	{
		Fixture		two{{"n"}, {type_oid::int4}, {{"1"}, {"2"}}};
		PrintQueryOptions o = default_options(utf8());
		std::string written;
		cookie_io_functions_t io{nullptr, write_then_cancel, nullptr, nullptr};
		FILE	   *out = fopencookie(&written, "w", io);

		setvbuf(out, nullptr, _IONBF, 0);
		o.table.format = c.format;
		o.table.fieldsep = {"|", false};
		o.table.recordsep = {"\n", false};
		result_print(two.result(), &o, out, nullptr);
		fclose(out);
		cancel_requested = false;
		EXPECT_EQ(written, c.output) << "format " << c.format;
	}
}

TEST(TablePrint, BuiltTableOwnsMarkedCellsAndFooters)
{
	PrintTableOptions options = default_options(utf8()).table;
	PrintTableData table;
	char		header[] = "h";
	char		borrowed[] = "b";

	table_begin(&table, &options, nullptr, 1, 2);
	table_add_header(&table, header, false, 'l');
	table_add_cell(&table, borrowed, false, false);
	table_add_cell(&table, pstrdup("owned"), false, true);
	table_replace_footer(&table, "first");
	table_add_footer(&table, "second");
	table_replace_footer(&table, "last");
	std::string output = capture([&](FILE *out) { table_print(&table, out, nullptr); });

	EXPECT_EQ(output, "   h   \n-------\n b\n owned\nfirst\nlast\n\n");
	table_release(&table);
	EXPECT_EQ(table.cell_texts, nullptr);
	EXPECT_EQ(table.first_footer, nullptr);
}

}								/* namespace */
