/*
 * copy_test.cpp
 *	  The COPY formats as tables: option lists with the error of the first
 *	  check that fails; input bytes with the fields each line splits into,
 *	  or the error and its context; rows with the bytes written for them.
 *	  Streams are memory files, so the readers refill their raw buffer from
 *	  a real stdio stream.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "commands/copy.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"

namespace
{

// Drives the COPY option checks, the line and field splitting, the binary header check and the row
// output without a table or a COPY statement. Short option literals become the node list the
// parser would deliver, and a stream context joins them to a stdio stream. When reading,
// read_all() collects the rows up to the end or the first error; when writing, write_rows()
// returns the bytes that reached the stream. Errors are caught for each case, so a table of cases
// runs to its end.
class CopyFormats : public VqCatalogContextTest
{
};

/* One option: a word, a list of column names, "*" or no value. */
struct Opt
{
	const char *name;
	// Must be set for String and Columns, which copy it; Star and None do not read it.
	const char *value = nullptr;	/* a string argument */
	// The kind comes last and defaults to String, so a plain option is written with two members,
	// as in {"format", "csv"}.
	enum Kind
	{
		String,
		Star,
		Columns,
		None
	} kind = String;
};

// Keeps the order and any duplicates of the input, which the cases for repeated options depend on.
// An empty vector gives NIL, meaning all defaults.
List *
make_options(const std::vector<Opt> &opts)
{
	List	   *list = NIL;

	for (const Opt &o : opts)
	{
		// Stays null for Opt::None, which makes an option that was named without a value.
		Node	   *arg = nullptr;

		switch (o.kind)
		{
			case Opt::String:
				arg = reinterpret_cast<Node *>(makeString(pstrdup(o.value)));
				break;
			case Opt::Star:
				arg = reinterpret_cast<Node *>(makeNode(A_Star));
				break;
			case Opt::Columns:
				// Builds a list of exactly one column name, enough to tell a list from a plain
				// word.
				arg = reinterpret_cast<Node *>(lappend(NIL, makeString(pstrdup(o.value))));
				break;
			case Opt::None:
				break;
		}
		list = lappend(list, makeDefElem(pstrdup(o.name), arg));
	}
	return list;
}

struct OptionCase
{
	const char *label;
	bool		is_from;
	std::vector<Opt> options;
	const char *message;		/* null: accepted */
	// Compared only when a message is expected; accepted cases carry 0.
	int			sqlstate;
};

TEST_F(CopyFormats, option_checks_in_order)
{
	// Some cases contain two faults to pin down which check comes first. With null given before
	// delimiter in binary format, the error still names DELIMITER, and with quote given before
	// header in text format it names HEADER, so these checks follow a fixed order and not that of
	// the list. A case whose expected text depends on this order fails when two checks trade
	// places.
	const OptionCase cases[] = {
		{"pipe delimiter in text", true, {{"delimiter", "|"}}, nullptr, 0},
		{"letter delimiter in csv", true, {{"format", "csv"}, {"delimiter", "a"}}, nullptr, 0},
		{"two formats", true, {{"format", "csv"}, {"format", "text"}}, "conflicting or redundant options",
		 ERRCODE_SYNTAX_ERROR},
		{"force quote star then list", false,
		 {{"format", "csv"}, {"force_quote", nullptr, Opt::Star}, {"force_quote", "a", Opt::Columns}},
		 "conflicting or redundant options", ERRCODE_SYNTAX_ERROR},
		{"two encodings", true, {{"encoding", "UTF8"}, {"encoding", "UTF8"}}, "conflicting or redundant options",
		 ERRCODE_SYNTAX_ERROR},
		{"unknown format", true, {{"format", "xml"}}, "COPY format \"xml\" not recognized",
		 ERRCODE_INVALID_PARAMETER_VALUE},
		{"unknown option", true, {{"bogus", "1"}}, "option \"bogus\" not recognized", ERRCODE_SYNTAX_ERROR},
		{"bad encoding", true, {{"encoding", "nonsense"}},
		 "argument to option \"encoding\" must be a valid encoding name", ERRCODE_INVALID_PARAMETER_VALUE},
		{"force quote word", false, {{"format", "csv"}, {"force_quote", "a"}},
		 "argument to option \"force_quote\" must be a list of column names", ERRCODE_INVALID_PARAMETER_VALUE},
		{"force not null without value", true, {{"format", "csv"}, {"force_not_null", nullptr, Opt::None}},
		 "argument to option \"force_not_null\" must be a list of column names", ERRCODE_INVALID_PARAMETER_VALUE},
		{"binary delimiter before binary null", true,
		 {{"format", "binary"}, {"null", "x"}, {"delimiter", "|"}}, "cannot specify DELIMITER in BINARY mode",
		 ERRCODE_SYNTAX_ERROR},
		{"binary null", true, {{"format", "binary"}, {"null", "x"}}, "cannot specify NULL in BINARY mode",
		 ERRCODE_SYNTAX_ERROR},
		{"long delimiter", true, {{"delimiter", "ab"}}, "COPY delimiter must be a single one-byte character",
		 ERRCODE_FEATURE_NOT_SUPPORTED},
		{"newline delimiter", true, {{"delimiter", "\n"}}, "COPY delimiter cannot be newline or carriage return",
		 ERRCODE_INVALID_PARAMETER_VALUE},
		{"carriage return in null", true, {{"null", "a\rb"}},
		 "COPY null representation cannot use newline or carriage return", ERRCODE_INVALID_PARAMETER_VALUE},
		{"letter delimiter in text", true, {{"delimiter", "a"}}, "COPY delimiter cannot be \"a\"",
		 ERRCODE_INVALID_PARAMETER_VALUE},
		{"dot delimiter in text", true, {{"delimiter", "."}}, "COPY delimiter cannot be \".\"",
		 ERRCODE_INVALID_PARAMETER_VALUE},
		{"backslash delimiter in text", true, {{"delimiter", "\\"}}, "COPY delimiter cannot be \"\\\"",
		 ERRCODE_INVALID_PARAMETER_VALUE},
		{"header before quote in text", true, {{"quote", "'"}, {"header", "true"}},
		 "COPY HEADER available only in CSV mode", ERRCODE_FEATURE_NOT_SUPPORTED},
		{"quote in text", true, {{"quote", "'"}}, "COPY quote available only in CSV mode",
		 ERRCODE_FEATURE_NOT_SUPPORTED},
		{"long quote", true, {{"format", "csv"}, {"quote", "ab"}}, "COPY quote must be a single one-byte character",
		 ERRCODE_FEATURE_NOT_SUPPORTED},
		{"delimiter equals quote", true, {{"format", "csv"}, {"delimiter", "\""}},
		 "COPY delimiter and quote must be different", ERRCODE_INVALID_PARAMETER_VALUE},
		{"escape in text", true, {{"escape", "x"}}, "COPY escape available only in CSV mode",
		 ERRCODE_FEATURE_NOT_SUPPORTED},
		{"long escape", true, {{"format", "csv"}, {"escape", "xy"}},
		 "COPY escape must be a single one-byte character", ERRCODE_FEATURE_NOT_SUPPORTED},
		{"force quote in text", false, {{"force_quote", nullptr, Opt::Star}},
		 "COPY force quote available only in CSV mode", ERRCODE_FEATURE_NOT_SUPPORTED},
		{"force quote reading", true, {{"format", "csv"}, {"force_quote", nullptr, Opt::Star}},
		 "COPY force quote only available using COPY TO", ERRCODE_FEATURE_NOT_SUPPORTED},
		{"force not null in text", true, {{"force_not_null", "a", Opt::Columns}},
		 "COPY force not null available only in CSV mode", ERRCODE_FEATURE_NOT_SUPPORTED},
		{"force not null writing", false, {{"format", "csv"}, {"force_not_null", "a", Opt::Columns}},
		 "COPY force not null only available using COPY FROM", ERRCODE_FEATURE_NOT_SUPPORTED},
		{"delimiter in null", true, {{"format", "csv"}, {"null", ","}},
		 "COPY delimiter must not appear in the NULL specification", ERRCODE_FEATURE_NOT_SUPPORTED},
		{"quote in null", true, {{"format", "csv"}, {"null", "x\"y"}},
		 "CSV quote character must not appear in the NULL specification", ERRCODE_FEATURE_NOT_SUPPORTED},
	};

	for (const OptionCase &c : cases)
	{
		SCOPED_TRACE(c.label);
		List	   *options = make_options(c.options);
		// The context is null, so the outcome of a case is just the error raised or its absence.
		CaughtError e = catch_error([&] { ProcessCopyOptions(nullptr, c.is_from, options); });

		if (c.message == nullptr)
			EXPECT_FALSE(e.raised) << e.message;
		else
		{
			EXPECT_EQ(e.message, c.message);
			EXPECT_EQ(e.sqlerrcode, c.sqlstate);
		}
	}
}

using Row = std::vector<std::optional<std::string>>;

struct ReadCase
{
	const char *label;
	std::vector<Opt> options;
	// The number of columns the reader is told to expect.
	int			nfields;
	std::string input;
	std::vector<Row> rows;		/* the rows read before the end or the error */
	const char *message = nullptr;	/* null: the input ends without error */
	// Compared only when it is set, and only together with a message.
	const char *hint = nullptr;
};

/* Splits every line of the input; the rows read and the error that stopped it. */
std::vector<Row>
read_all(const ReadCase &c, CaughtError &error)
{
	std::vector<Row> rows;
	// fmemopen() takes a writable buffer and does not copy it, so the stream reads from this local
	// copy, which has to live until the stream is closed.
	std::string input = c.input;
	FILE	   *stream = fmemopen(input.data(), input.size(), "rb");

	// fmemopen() may refuse a buffer of length zero, so empty input is read from /dev/null, which
	// reports the end at once.
	if (input.empty())
		stream = fopen("/dev/null", "rb");
	List	   *options = make_options(c.options);

	// rows and error live outside the lambda, so the rows read before an error are still there to
	// be compared.
	error = catch_error([&] {
		CopyContext *cstate = vq_copy_make_stream_context(true, options, c.nfields, nullptr, stream);
		char	  **fields;
		int			nfields;

		while (NextCopyFromRawFields(cstate, &fields, &nfields))
		{
			Row			row;

			// A null pointer is a null field and becomes nullopt, while an empty string stays a
			// value; the CSV input a,,"" relies on this difference. The text is copied before the
			// next line is read, so earlier rows do not depend on the reader's buffers.
			for (int i = 0; i < nfields; i++)
				row.push_back(fields[i] ? std::optional<std::string>(fields[i]) : std::nullopt);
			rows.push_back(row);
		}
		vq_copy_free_stream_context(cstate);
	});
	// Runs after an error as well, because catch_error() has returned by then.
	fclose(stream);
	return rows;
}

// The first line end fixes the style for the rest of the input: after 1\r\n a bare \n is an error,
// yet the row "1" has been delivered and is expected.
TEST_F(CopyFormats, lines_fields_escapes_and_end_markers)
{
	const std::optional<std::string> null;
	// The end marker is treated differently in the two formats: a\.b, or a last \. without a line
	// end, is a corrupt marker in text but plain data in CSV. On a line of its own with a line
	// end, it stops both.
	const std::vector<Opt> csv = {{"format", "csv"}};
	// Has to be longer than one raw buffer, so that a field, a quoted line end or a carriage
	// return is met only after the buffer has been refilled.
	const std::string long_field(70000, 'x');
	// In the escape case, \101 is octal for 65 and \x41 is hexadecimal for 65, both "A"; \x4 takes
	// its single digit as byte 4; \xg has no hexadecimal digit, so only the backslash goes and
	// "xg" remains. The null marker is matched before escapes are resolved: \N is null, while \\N
	// is the two-character value \N.
	const ReadCase cases[] = {
		{"plain text", {}, 2, "a\tb\nc\td\n", {{"a", "b"}, {"c", "d"}}},
		{"escaped delimiter is data", {}, 2, "a\\\tb\tc\n", {{"a\tb", "c"}}},
		{"null marker and escaped backslash", {}, 2, "\\N\t\\\\N\n", {{null, "\\N"}}},
		{"octal and hex escapes", {}, 4, "\\101\t\\x41\t\\x4\t\\xg\n", {{"A", "A", "\x04", "xg"}}},
		{"letter escapes", {}, 1, "\\b\\f\\n\\r\\t\\v\\q\n", {{"\b\f\n\r\t\vq"}}},
		{"trailing backslash dropped", {}, 1, "ab\\", {{"ab"}}},
		{"last line without line end", {}, 1, "1\n2", {{"1"}, {"2"}}},
		{"end marker stops the data", {}, 1, "1\n\\.\n2\n", {{"1"}}},
		{"cr style", {}, 1, "1\r2\r", {{"1"}, {"2"}}},
		{"crlf style then lf", {}, 1, "1\r\n2\n", {{"1"}}, "literal newline found in data",
		 "Use \"\\n\" to represent newline."},
		{"lf style then cr", {}, 1, "1\n2\r3\n", {{"1"}}, "literal carriage return found in data",
		 "Use \"\\r\" to represent carriage return."},
		{"marker inside a text line", {}, 1, "a\\.b\n", {}, "end-of-copy marker corrupt"},
		{"marker without line end in text", {}, 1, "1\n\\.", {{"1"}}, "end-of-copy marker corrupt"},
		{"marker with another line end", {}, 1, "1\r\n\\.\n", {{"1"}}, "end-of-copy marker does not match previous newline style"},
		{"zero byte from an escape", {}, 1, "a\\0b\n", {}, "invalid byte sequence for encoding \"SQL_ASCII\": 0x00"},
		{"field past one raw buffer", {}, 2, long_field + "\ty\n", {{long_field, "y"}}},
		{"csv nulls and empty string", csv, 3, "a,,\"\"\n", {{"a", null, ""}}},
		{"csv quoted line end spans lines", csv, 2, "\"x\ny\",z\n", {{"x\ny", "z"}}},
		{"csv doubled quote", csv, 1, "\"a\"\"b\"\n", {{"a\"b"}}},
		{"csv marker inside a line is data", csv, 1, "a\\.b\n", {{"a\\.b"}}},
		{"csv marker without line end is data", csv, 1, "1\n\\.", {{"1"}, {"\\."}}},
		{"csv marker ends the data", csv, 1, "1\n\\.\n2\n", {{"1"}}},
		{"csv unterminated quote", csv, 1, "\"abc\n", {}, "unterminated CSV quoted field"},
		{"csv unquoted newline after crlf", csv, 1, "1\r\n2\n", {{"1"}}, "unquoted newline found in data",
		 "Use quoted CSV field to represent newline."},
		{"csv header skipped", {{"format", "csv"}, {"header", "true"}}, 2, "h1,h2\n1,2\n", {{"1", "2"}}},
		{"csv header and empty input", {{"format", "csv"}, {"header", "true"}}, 2, "", {}},
		{"csv escape character", {{"format", "csv"}, {"escape", "\\"}}, 1, "\"a\\\"b\\\\c\"\n", {{"a\"b\\c"}}},
		{"csv escape before plain data escapes nothing", {{"format", "csv"}, {"escape", "\\"}}, 2,
		 "\"a\\y\",b\n", {{"a\\y", "b"}}},
		{"csv quoted line end between runs past one raw buffer", csv, 2,
		 "\"" + long_field + "\n" + long_field + "\",z\n1,2\n", {{long_field + "\n" + long_field, "z"}, {"1", "2"}}},
		{"text line ends after a run past one raw buffer", {}, 1, long_field + "\r" + long_field + "\r",
		 {{long_field}, {long_field}}},
	};

	for (const ReadCase &c : cases)
	{
		SCOPED_TRACE(c.label);
		CaughtError e;
		std::vector<Row> rows = read_all(c, e);

		// Compared for failing cases too, since the rows before the error are part of the expected
		// result.
		EXPECT_EQ(rows, c.rows);
		if (c.message == nullptr)
			EXPECT_FALSE(e.raised) << e.message;
		else
		{
			EXPECT_EQ(e.message, c.message);
			if (c.hint)
			{
				EXPECT_EQ(e.hint, c.hint);
			}
		}
	}
}

TEST_F(CopyFormats, binary_header_checks)
{
	// The length is given explicitly because the signature contains a zero byte, at which a plain
	// C string would end.
	const std::string sig(CopyBinarySignature, sizeof(CopyBinarySignature));
	// Four zero bytes serve both as empty flags and as an extension length of 0; without the
	// length argument this would be an empty string.
	const std::string zero4("\0\0\0\0", 4);
	// Two four-byte numbers follow the signature, high byte first: the flags and the length of the
	// extension. Flags of 1 set a low bit and pass, while 0x00020000 sets bit 17 and is refused.
	// An extension length of 2 skips "ab", a length of 3 with one byte behind it is too short, and
	// four bytes of \377 read as -1, which is reported like a missing length.
	const struct
	{
		const char *label;
		std::string input;
		const char *message;
	}			cases[] = {
		{"good header", sig + zero4 + zero4, nullptr},
		{"low flag bits are ignored", sig + std::string("\0\0\0\1", 4) + zero4, nullptr},
		{"extension bytes skipped", sig + zero4 + std::string("\0\0\0\2", 4) + "ab", nullptr},
		{"wrong signature", "VQCOPX\n\377\r\n" + std::string(1, '\0') + zero4 + zero4,
		 "COPY file signature not recognized"},
		{"critical flag", sig + std::string("\0\2\0\0", 4) + zero4, "unrecognized critical flags in COPY file header"},
		{"missing flags", sig + "\0\0", "invalid COPY file header (missing flags)"},
		{"negative length", sig + zero4 + "\377\377\377\377", "invalid COPY file header (missing length)"},
		{"short extension", sig + zero4 + std::string("\0\0\0\3", 4) + "a", "invalid COPY file header (wrong length)"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.label);
		std::string input = c.input;
		FILE	   *stream = fmemopen(input.data(), input.size(), "rb");
		List	   *options = make_options({{"format", "binary"}});
		CaughtError e = catch_error([&] {
			// Making the context in binary format already reads and checks the header, so no row
			// has to be requested for the error to appear.
			vq_copy_free_stream_context(vq_copy_make_stream_context(true, options, 1, nullptr, stream));
		});

		fclose(stream);
		if (c.message == nullptr)
			EXPECT_FALSE(e.raised) << e.message;
		else
		{
			EXPECT_EQ(e.message, c.message);
			EXPECT_EQ(e.sqlerrcode, ERRCODE_BAD_COPY_FILE_FORMAT);
		}
	}
}

/* The bytes written for rows of text values (null for a null). */
std::string
write_rows(const std::vector<Opt> &opts, const std::vector<Row> &rows, size_t nfields, Oid type)
{
	// open_memstream() keeps these two up to date only on a flush or close, so they are not read
	// before the stream is closed.
	char	   *buf = nullptr;
	size_t		len = 0;
	FILE	   *stream = open_memstream(&buf, &len);
	// One type serves for all columns; the conversion below knows int4 and treats anything else as
	// text.
	std::vector<Oid> types(nfields, type);
	CopyContext *cstate =
		vq_copy_make_stream_context(false, make_options(opts), static_cast<int>(nfields), types.data(), stream);

	if (cstate->binary)
		CopyWriteBinaryHeader(cstate);
	for (const Row &row : rows)
	{
		std::vector<Datum> values;
		// A vector of bool packs its elements into bits and has no array to pass on, so chars
		// holding 0 or 1 are used and handed over as bool.
		std::vector<char> nulls;

		for (const auto &v : row)
		{
			nulls.push_back(!v.has_value());
			if (!v.has_value())
				values.push_back(Datum(0));
			else if (type == type_oid::int4)
				values.push_back(Int32GetDatum(std::stoi(*v)));
			else
				values.push_back(PointerGetDatum(cstring_to_text(v->c_str())));
		}
		CopyWriteOneRow(cstate, InvalidOid, values.data(), reinterpret_cast<bool *>(nulls.data()));
	}
	if (cstate->binary)
	{
		// A field count of -1 takes the place of another row and marks the end of binary data.
		CopyEmitInt16(cstate, -1);
		CopySendEndOfRow(cstate);
	}
	// Rows may still be held back in the context, so they are flushed before it is freed, and the
	// stream is closed only after that.
	CopyFlushRows(cstate);
	vq_copy_free_stream_context(cstate);
	fclose(stream);
	// Built with the length, because binary output contains zero bytes. The buffer comes from
	// malloc() and belongs to the caller, hence the free() afterwards.
	std::string out(buf, len);

	free(buf);
	return out;
}

TEST_F(CopyFormats, rows_written_to_a_file)
{
	const std::optional<std::string> null;
	const std::vector<Opt> csv = {{"format", "csv"}};
	// In the SJIS cases \x95\x5c is one character whose second byte equals a backslash: it must
	// stay as it is, while the real backslash after it is doubled. A CSV value of two quotes
	// becomes six, each one doubled plus the enclosing pair. A lone \. in a single column is
	// quoted because it would otherwise read back as the end marker; with a second column the line
	// cannot be mistaken for it.
	const struct
	{
		const char *label;
		std::vector<Opt> options;
		std::vector<Row> rows;
		std::string expected;
	}			cases[] = {
		{"text escapes, null and file line ends", {}, {{"a\tb\\c\nd\r\x01", null}}, "a\\tb\\\\c\\nd\\r\x01\t\\N\r\n"},
		{"text escapes the delimiter", {{"delimiter", "|"}}, {{"a|b", "c"}}, "a\\|b|c\r\n"},
		{"csv quotes delimiter, quote and line ends", csv, {{"a,b", "say \"x\"", "l\nm"}},
		 "\"a,b\",\"say \"\"x\"\"\",\"l\nm\"\r\n"},
		{"csv quotes a value equal to the null marker", {{"format", "csv"}, {"null", "NA"}}, {{"NA", null, "b"}},
		 "\"NA\",NA,b\r\n"},
		{"csv empty string against null", csv, {{"", null, "x"}}, "\"\",,x\r\n"},
		{"csv marker alone in one column is quoted", csv, {{"\\."}}, "\"\\.\"\r\n"},
		{"csv marker in two columns is not", csv, {{"\\.", "x"}}, "\\.,x\r\n"},
		{"csv force quote", {{"format", "csv"}, {"force_quote", nullptr, Opt::Star}}, {{"a", null}},
		 "\"a\",\r\n"},
		{"csv escape character", {{"format", "csv"}, {"escape", "\\"}}, {{"a\"b\\c", "d"}},
		 "\"a\\\"b\\\\c\",d\r\n"},
		{"text letters for every escaped control byte, others plain", {}, {{"\b\f\v\x1f\x7f", "\x02"}},
		 "\\b\\f\\v\x1f\x7f\t\x02\r\n"},
		{"text escapes a control delimiter", {{"delimiter", "\x02"}}, {{"a\x02" "b", "c"}},
		 "a\\\x02" "b\x02" "c\r\n"},
		{"text keeps a backslash trail byte of a multibyte character", {{"encoding", "SJIS"}},
		 {{"\x95\x5c" "a\\"}}, "\x95\x5c" "a\\\\\r\n"},
		{"csv keeps a backslash trail byte, escapes the quote", {{"format", "csv"}, {"encoding", "SJIS"}, {"escape", "\\"}},
		 {{"\x95\x5c\""}}, "\"\x95\x5c\\\"\"\r\n"},
		{"csv quotes a lone carriage return", csv, {{"x\ry", "z"}}, "\"x\ry\",z\r\n"},
		{"csv quotes at both ends are doubled", csv, {{"\"\""}}, "\"\"\"\"\"\"\r\n"},
		{"csv another quote character", {{"format", "csv"}, {"quote", "'"}}, {{"it's", "a\"b"}}, "'it''s',a\"b\r\n"},
		{"rows past one write arrive whole and in order", {},
		 {{std::string(40000, 'a')}, {std::string(40000, 'b')}, {std::string(40000, 'c')}},
		 std::string(40000, 'a') + "\r\n" + std::string(40000, 'b') + "\r\n" + std::string(40000, 'c') + "\r\n"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.label);
		// The column count comes from the first row, so a case needs at least one row, and its
		// rows must have equal width.
		EXPECT_EQ(write_rows(c.options, c.rows, c.rows[0].size(), type_oid::text), c.expected);
	}
}

// The size adds up as 11 bytes of signature, 4 of flags, 4 of extension length, 2 for the field
// count, 4 for the value's length, 4 for the value and 2 for the end marker, which makes 31.
TEST_F(CopyFormats, binary_int4_row_is_31_bytes)
{
	const unsigned char expected[] = {0x56, 0x51, 0x43, 0x4f, 0x50, 0x59, 0x0a, 0xff, 0x0d, 0x0a, 0x00,
									  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
									  0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0xff, 0xff};
	static_assert(sizeof(expected) == 31);

	EXPECT_EQ(write_rows({{"format", "binary"}}, {{"1"}}, 1, type_oid::int4),
			  std::string(reinterpret_cast<const char *>(expected), sizeof(expected)));
}

}							/* namespace */
