/*
 * zonec_test.cpp
 *	  The time-zone compiler run as a program over hand-written sources: its
 *	  command line and messages, the parsing of rule fields, the transitions,
 *	  types and rule strings it works out, the compiled files it writes (read
 *	  back byte for byte and through the server's zone loader) and its links.
 */
#include "tz_test_util.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this; run_zonec hands it on so that the child gets the
// tests' own environment.
extern char **environ;

namespace
{

namespace fs = std::filesystem;

struct ZonecRun
{
	// The exit code, or -1 when the program did not exit by itself, for example when a signal
	// ended it.
	int			status;
	std::string out;
	std::string err;
};

/* Runs zonec in dir with args; standard output and error are collected. */
ZonecRun
run_zonec(const std::string &dir, const std::vector<std::string> &args)
{
	// Both captures are dot files beside the source, away from the output directory, and are
	// removed before the function returns.
	const std::string out_path = dir + "/.stdout";
	const std::string err_path = dir + "/.stderr";
	posix_spawn_file_actions_t actions;

	posix_spawn_file_actions_init(&actions);
	// These actions take effect in the child only. With an empty standard input the program can
	// never wait for a terminal.
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

	std::vector<std::string> words = {VQ_ZONEC};

	words.insert(words.end(), args.begin(), args.end());
	std::vector<char *> argv;

	// argv points into the strings of words, so words must be complete before this loop and must
	// outlive the spawn: a later insertion could move the strings.
	for (std::string &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);

	const std::string old_cwd = fs::current_path().string();

	// The child inherits the working directory, so "src" and "out" resolve inside dir and messages
	// show these short names. The change holds for the whole test process, so it is undone right
	// after the spawn, and two threads must not do this at once.
	fs::current_path(dir);

	pid_t		pid;
	const int	rc = posix_spawn(&pid, VQ_ZONEC, &actions, nullptr, argv.data(), environ);

	fs::current_path(old_cwd);
	posix_spawn_file_actions_destroy(&actions);
	EXPECT_EQ(rc, 0);
	int			status = 0;

	// The captures are read only after the child has ended; earlier they could be incomplete.
	EXPECT_EQ(waitpid(pid, &status, 0), pid);
	ZonecRun			r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out_path), read_file(err_path)};

	fs::remove(out_path);
	fs::remove(err_path);
	return r;
}

/* One block of a compiled file, decoded. */
struct Block
{
	// times and indexes run in parallel: from times[i] on, the type numbered indexes[i] is in
	// force. is_std and is_ut have one entry for each type, not for each transition.
	std::vector<int64_t> times;
	std::vector<uint8_t> indexes;
	struct Type
	{
		int32_t		offset;
		int			is_dst;
		int			abbrev_index;
		bool operator==(const Type &) const = default;
	};
	std::vector<Type> types;
	std::string chars;
	// Each pair is the moment of a leap second and the total correction from then on, not the
	// single step.
	std::vector<std::pair<int64_t, int32_t>> leaps;
	std::vector<uint8_t> is_std;
	std::vector<uint8_t> is_ut;

	// The C string ends at the next zero byte, so an abbreviation may begin inside another one:
	// with "EST" stored, index 1 reads "ST".
	std::string abbrev(size_t type) const
	{
		return std::string(chars.c_str() + types[type].abbrev_index);
	}
};

struct Tzif
{
	Block		block32;
	Block		block64;
	std::string footer;			/* between the two newlines */
	// Set only once the whole file has been read. After an early return the blocks may be partly
	// filled, so tests check this before they use them.
	bool		ok = false;
};

// Reads a big-endian number of 4 or 8 bytes. The cast of each byte keeps values from 0x80 up from
// spreading their sign over the higher bits. Four bytes go through int32_t to get their sign back:
// FF FF FF FF is -1, not 4294967295.
int64_t
get_be(const std::string &b, size_t at, int width)
{
	uint64_t	v = 0;

	for (int i = 0; i < width; i++)
		v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
	if (width == 4)
		return static_cast<int32_t>(static_cast<uint32_t>(v));
	return static_cast<int64_t>(v);
}

// Reads the two blocks with one loop, first with 4-byte times and then with 8-byte ones; p runs on
// from one block to the next and ends at the footer.
Tzif
parse_tzif(const std::string &b)
{
	Tzif		z;
	size_t		p = 0;

	for (int width = 4; width <= 8; width *= 2)
	{
		Block	   &blk = width == 4 ? z.block32 : z.block64;

		// A header is 44 bytes: 20 of magic, version and reserved space, then six counts of 4
		// bytes each.
		if (b.size() < p + 44 || b.compare(p, 5, "TZif2") != 0)
			return z;
		const int64_t n_ut = get_be(b, p + 20, 4), n_std = get_be(b, p + 24, 4), n_leap = get_be(b, p + 28, 4),
			n_time = get_be(b, p + 32, 4), n_type = get_be(b, p + 36, 4), n_char = get_be(b, p + 40, 4);

		// This reader takes only files that store both indicators for every type; the size below
		// and the last two loops count on it.
		if (n_ut != n_type || n_std != n_type)
			return z;
		p += 44;
		// A transition takes its time and one index byte, a type 6 bytes, a leap second its time
		// and 4 bytes, and each type two indicators. A block with one type and "FXT" takes 6 + 4 +
		// 2 = 12 bytes. Checking the sum once lets the loops below read without further checks.
		const size_t need = static_cast<size_t>(n_time * (width + 1) + n_type * 6 + n_char +
												n_leap * (width + 4) + n_type * 2);

		if (b.size() < p + need)
			return z;
		for (int64_t i = 0; i < n_time; i++, p += static_cast<size_t>(width))
			blk.times.push_back(get_be(b, p, width));
		for (int64_t i = 0; i < n_time; i++)
			blk.indexes.push_back(static_cast<uint8_t>(b[p++]));
		for (int64_t i = 0; i < n_type; i++, p += 6)
			blk.types.push_back({static_cast<int32_t>(get_be(b, p, 4)), static_cast<uint8_t>(b[p + 4]),
								 static_cast<uint8_t>(b[p + 5])});
		blk.chars = b.substr(p, static_cast<size_t>(n_char));
		p += static_cast<size_t>(n_char);
		for (int64_t i = 0; i < n_leap; i++, p += static_cast<size_t>(width) + 4)
			blk.leaps.emplace_back(get_be(b, p, width), static_cast<int32_t>(get_be(b, p + static_cast<size_t>(width), 4)));
		for (int64_t i = 0; i < n_type; i++)
			blk.is_std.push_back(static_cast<uint8_t>(b[p++]));
		for (int64_t i = 0; i < n_type; i++)
			blk.is_ut.push_back(static_cast<uint8_t>(b[p++]));
	}
	// An empty footer is still two newlines, so at least two bytes must follow the second block.
	if (b.size() < p + 2 || b[p] != '\n' || b.back() != '\n')
		return z;
	z.footer = b.substr(p + 1, b.size() - p - 2);
	// A newline inside the footer means that more data follows it, and the file is refused.
	z.ok = z.footer.find('\n') == std::string::npos;
	return z;
}

/* The offset the server's loader gives at t (seconds east), from the loaded tables and footer. */
int32_t
loaded_offset(const std::string &dir, const std::string &zone, int64_t t)
{
	ZoneData	data;

	// This setting is global and stays in force after the return; the fixture's TearDown sets it
	// back.
	vq_set_zone_directory(dir.c_str());
	if (tzload(zone.c_str(), nullptr, &data, true) != 0)
	{
		ADD_FAILURE() << "the loader refused " << zone;
		// No zone has this offset, so the caller's comparison fails as well.
		return INT32_MIN;
	}
	// Type 0 stands if t lies before the first transition and every type is daylight time.
	int			type = 0;

	if (data.transition_count > 0 && t >= data.transition_times[0])
	{
		int			i = 0;

		// Stops at the last transition that is not after t. A moment equal to a transition already
		// has the new type, and anything past the last one keeps the last type.
		while (i + 1 < data.transition_count && t >= data.transition_times[i + 1])
			i++;
		type = data.transition_types[i];
	}
	else
	{
		/* Before the first transition: the first standard-time type. */
		for (int i = 0; i < data.type_count; i++)
			if (!data.types[i].is_dst)
			{
				type = i;
				break;
			}
	}
	return data.types[type].utc_offset;
}

// Each test has a scratch directory of its own, with the source in "src" and the compiled files
// under "out". A test may compile several times: the source is overwritten, while zones from
// earlier runs stay in "out" until a run writes the same name.
class Zonec : public ContextTest
{
protected:
	std::string dir;

	void SetUp() override
	{
		ContextTest::SetUp();
		dir = make_scratch_directory();
	}
	void TearDown() override
	{
		/* The loader's directory goes back to the build's, which the other tests read. */
		vq_set_zone_directory(build_zone_directory().c_str());
		fs::remove_all(dir);
		ContextTest::TearDown();
	}

	// The extra options go before the file name, where options belong. They must not contain
	// another -d, since zonec refuses a second one.
	ZonecRun compile(const std::string &source, std::vector<std::string> extra = {})
	{
		write_file(dir, "src", source);
		std::vector<std::string> args = {"-d", "out"};

		args.insert(args.end(), extra.begin(), extra.end());
		args.push_back("src");
		return run_zonec(dir, args);
	}
	Tzif compiled(const std::string &zone)
	{
		return parse_tzif(read_file(dir + "/out/" + zone));
	}
};

// Compared byte for byte: on standard output with status 0 for --help, on standard error with
// status 1 for a bad command line.
constexpr const char *kUsage =
	"zonec: usage is zonec [ --version ] [ --help ] [ -v ] [ -P ] [ -l localtime ] [ -p posixrules ] \\\n"
	"\t[ -d directory ] [ -L leapseconds ] [ -y yearistype ] [ filename ... ]\n\n"
	"Report bugs to " VQ_BUGREPORT ".\n";

/* The US rules since 1918 and the New York zone, as published in the public time-zone sources. */
constexpr const char *kNewYorkSource =
	"Rule\tUS\t1918\t1919\t-\tMar\tlastSun\t2:00\t1:00\tD\n"
	"Rule\tUS\t1918\t1919\t-\tOct\tlastSun\t2:00\t0\tS\n"
	"Rule\tUS\t1942\tonly\t-\tFeb\t9\t2:00\t1:00\tW # War\n"
	"Rule\tUS\t1945\tonly\t-\tAug\t14\t23:00u\t1:00\tP # Peace\n"
	"Rule\tUS\t1945\tonly\t-\tSep\t30\t2:00\t0\tS\n"
	"Rule\tUS\t1967\t2006\t-\tOct\tlastSun\t2:00\t0\tS\n"
	"Rule\tUS\t1967\t1973\t-\tApr\tlastSun\t2:00\t1:00\tD\n"
	"Rule\tUS\t1974\tonly\t-\tJan\t6\t2:00\t1:00\tD\n"
	"Rule\tUS\t1975\tonly\t-\tFeb\tlastSun\t2:00\t1:00\tD\n"
	"Rule\tUS\t1976\t1986\t-\tApr\tlastSun\t2:00\t1:00\tD\n"
	"Rule\tUS\t1987\t2006\t-\tApr\tSun>=1\t2:00\t1:00\tD\n"
	"Rule\tUS\t2007\tmax\t-\tMar\tSun>=8\t2:00\t1:00\tD\n"
	"Rule\tUS\t2007\tmax\t-\tNov\tSun>=1\t2:00\t0\tS\n"
	"Rule\tNYC\t1920\tonly\t-\tMar\tlastSun\t2:00\t1:00\tD\n"
	"Rule\tNYC\t1920\tonly\t-\tOct\tlastSun\t2:00\t0\tS\n"
	"Rule\tNYC\t1921\t1966\t-\tApr\tlastSun\t2:00\t1:00\tD\n"
	"Rule\tNYC\t1921\t1954\t-\tSep\tlastSun\t2:00\t0\tS\n"
	"Rule\tNYC\t1955\t1966\t-\tOct\tlastSun\t2:00\t0\tS\n"
	"Zone America/New_York\t-4:56:02 -\tLMT\t1883 Nov 18 17:00u\n"
	"\t\t\t-5:00\tUS\tE%sT\t1920\n"
	"\t\t\t-5:00\tNYC\tE%sT\t1942\n"
	"\t\t\t-5:00\tUS\tE%sT\t1946\n"
	"\t\t\t-5:00\tNYC\tE%sT\t1967\n"
	"\t\t\t-5:00\tUS\tE%sT\n";

}							/* namespace */

TEST_F(Zonec, CommandLine)
{
	struct Case
	{
		std::vector<std::string> args;
		int			status;
		std::string out;
		std::string err;
	};
	// Options before --help do no harm, and a run that names no source succeeds.
	const Case	cases[] = {
		{{"--version"}, 0, "@(#)zonec\t8.20\n", ""},
		{{"-v", "-d", "x", "--help"}, 0, kUsage, ""},
		{{"-s", "-d", "out"}, 0, "zonec: -s ignored\n", ""},
		{{"-d", "a", "-d", "b"}, 1, "", "zonec: More than one -d option specified\n"},
		{{"-y", "a", "-y", "b"}, 1, "", "zonec: More than one -y option specified\n"},
		{{"-L", "a", "-L", "b"}, 1, "", "zonec: More than one -L option specified\n"},
		{{"-x"}, 1, "", std::string("illegal option -- x\n") + kUsage},
		{{"-d"}, 1, "", std::string("option requires an argument -- d\n") + kUsage},
		{{"="}, 1, "", kUsage},
		{{"-d", "out", "nosuch"}, 1, "", "zonec: Cannot open nosuch: No such file or directory\n"},
	};

	for (const Case &c : cases)
	{
		const ZonecRun	r = run_zonec(dir, c.args);

		EXPECT_EQ(r.status, c.status) << c.args[0];
		EXPECT_EQ(r.out, c.out) << c.args[0];
		EXPECT_EQ(r.err, c.err) << c.args[0];
	}
}

TEST_F(Zonec, ReadingSources)
{
	// The two lines lie on either side of the limit: 510 characters before the newline are read,
	// 511 are too long. A last line without a newline gets the same message however short it is,
	// as the first case shows.
	const std::string line510 = "# " + std::string(508, 'x') + "\n";
	const std::string line511 = "# " + std::string(509, 'x') + "\n";
	struct Case
	{
		std::string source;
		int			status;
		std::string err;
	};
	const Case	cases[] = {
		{"Zone A 1:00 - AAA", 1, "\"src\", line 1: line too long\n"},
		{line510 + "Zone A 1:00 - AAA\n", 0, ""},
		{line511, 1, "\"src\", line 1: line too long\n"},
		{"Leap 2000 Jan 1 0:00:00 + S\n", 0, "zonec: Leap line in non leap seconds file src\n"},
		{"Zone \"A\" 1:00 - \"AA #A\n", 1, "\"src\", line 1: Odd number of quotation marks\n"},
		{"Rulez X\nBogus\n", 1,
		 "\"src\", line 1: input line of unknown type\n\"src\", line 2: input line of unknown type\n"},
		{"Rule X 2000\nZone A\nLink a\nZone A 1 - A 2000\n", 1,
		 "\"src\", line 1: wrong number of fields on Rule line\n"
		 "\"src\", line 2: wrong number of fields on Zone line\n"
		 "\"src\", line 3: wrong number of fields on Link line\n"
		 "\"src\", line 5: expected continuation line not found\n"},
		{"Zone A 1:00 - AAA 2000\n2:00\n", 1, "\"src\", line 2: wrong number of fields on Zone continuation line\n"},
		{"Zone A 1:00 - A%zA\nZone B 1:00 - A%s%sB\n", 1,
		 "\"src\", line 1: invalid abbreviation format\n\"src\", line 2: invalid abbreviation format\n"},
		{"Zone A 1:00 - AAA\nZone A 2:00 - BBB\n", 1,
		 "\"src\", line 2: duplicate zone name A (file \"src\", line 1)\n"},
		{"Zone A 1:00 - AAA 2000\n 2:00 - BBB 1999\n", 1,
		 "\"src\", line 2: Zone continuation line end time is not after end time of previous line\n"},
		{"Link - B\nLink A -\n", 1,
		 "\"src\", line 1: blank FROM field on Link line\n\"src\", line 2: blank TO field on Link line\n"},
		{"Rule - 2000 max - Mar 1 2:00 1:00 D\n", 1, "\"src\", line 1: nameless rule\n"},
		/* Names that would leave the output directory are refused. */
		{"Zone ../A 1:00 - AAA\nZone /tmp/A 1:00 - AAA\nZone B 1:00 - AAA\nLink B x/../../C\n", 1,
		 "\"src\", line 1: zone name \"../A\" leaves the output directory\n"
		 "\"src\", line 2: zone name \"/tmp/A\" leaves the output directory\n"
		 "\"src\", line 4: link name \"x/../../C\" leaves the output directory\n"},
		{"Zone A 1:00 Nosuch AAA\nZone B 1:00 - A%sB\n", 1,
		 "\"src\", line 1: unruly zone\n\"src\", line 2: %s in ruleless zone\n"},
		{"Zone localtime 1:00 - AAA\n", 0, ""},
	};

	for (const Case &c : cases)
	{
		const ZonecRun	r = compile(c.source);

		EXPECT_EQ(r.status, c.status) << c.source;
		EXPECT_EQ(r.err, c.err) << c.source;
	}
	// "../A" seen from "out" would be this path.
	EXPECT_FALSE(fs::exists(dir + "/A")) << "a refused name was written outside the output directory";
	// Without the option the same zone line compiles, as the table above shows; only the two
	// together are an error.
	EXPECT_EQ(compile("Zone localtime 1:00 - AAA\n", {"-l", "A"}).err,
			  "\"src\", line 1: \"Zone localtime\" line and -l option are mutually exclusive\n");
	EXPECT_EQ(compile("Zone posixrules 1:00 - AAA\n", {"-p", "A"}).err,
			  "\"src\", line 1: \"Zone posixrules\" line and -p option are mutually exclusive\n");
}

TEST_F(Zonec, RuleFields)
{
	/* Field errors, with the rule still read so that all of them are reported. */
	struct Case
	{
		std::string rule;
		std::string err;
	};
	// 596524 hours are 2147486400 seconds, just past the 2147483647 that 32 bits hold. "only" is a
	// single year, so giving it a year type is an error too.
	const Case	errors[] = {
		{"X 2000 max - Ju 1 2:00 1:00 D", "invalid month name"},
		{"X 2000 max - Mar Sa>=1 2:00 1:00 D", "invalid weekday name"},
		{"X 2000 max - Mar Sa 2:00 1:00 D", "invalid day of month"},
		{"X 2000 max - Mar Sun>8 2:00 1:00 D", "invalid day of month"},
		{"X 2000 max - Apr 31 2:00 1:00 D", "invalid day of month"},
		{"X 2000 max - Mar 1 -1:00 1:00 D", "invalid time of day"},
		{"X 2000 max - Mar 1 2:60 1:00 D", "invalid time of day"},
		{"X 2000 max - Mar 1 596524 1:00 D", "time overflow"},
		{"X 2000 max - Mar 1 2:00 1:xx D", "invalid saved time"},
		{"X 20x0 max - Mar 1 2:00 1:00 D", "invalid starting year"},
		{"X 2000 2x - Mar 1 2:00 1:00 D", "invalid ending year"},
		{"X 2001 2000 - Mar 1 2:00 1:00 D", "starting year greater than ending year"},
		{"X 2000 only odd Mar 1 2:00 1:00 D", "typed single year"},
	};

	for (const Case &c : errors)
	{
		// No zone uses the rule, so the one expected message can come only from reading its line.
		const ZonecRun	r = compile("Rule " + c.rule + "\n");

		EXPECT_EQ(r.status, 1) << c.rule;
		EXPECT_EQ(r.err, "\"src\", line 1: " + c.err + "\n") << c.rule;
	}

	/* lastSun, lastSunday and last-Sun are one day; the AT suffixes differ only in the two indicators. */
	std::vector<std::string> files;

	for (const char *on : {"lastSun", "lastSunday", "last-Sun"})
	{
		ASSERT_EQ(compile(std::string("Rule R 1990 max - Mar ") + on + " 2:00 1:00 D\n"
						  "Rule R 1990 max - Oct lastSun 2:00 0 S\nZone Z 1:00 R X%sT\n").status, 0) << on;
		// Every run writes the same file, so its bytes are kept before the next spelling replaces
		// them.
		files.push_back(read_file(dir + "/out/Z"));
	}
	EXPECT_EQ(files[0], files[1]);
	EXPECT_EQ(files[0], files[2]);
	// In a rule string week 5 means the last one, so the last Sunday of March is M3.5.0.
	EXPECT_NE(compiled("Z").footer.find("M3.5.0"), std::string::npos);

	struct Suffix
	{
		const char *at;
		uint8_t		is_std;
		uint8_t		is_ut;
	};
	// The suffix s means standard time, u and z universal time, and w or none wall-clock time.
	// Universal time sets both indicators, so is_ut never comes without is_std.
	for (const Suffix &s : {Suffix{"2:00s", 1, 0}, Suffix{"2:00u", 1, 1}, Suffix{"2:00", 0, 0},
							Suffix{"2:00w", 0, 0}, Suffix{"2:00z", 1, 1}})
	{
		ASSERT_EQ(compile(std::string("Rule R 1990 max - Mar lastSun ") + s.at + " 1:00 D\n"
						  "Rule R 1990 max - Oct lastSun 2:00 0 S\nZone Z 1:00 R X%sT\n").status, 0) << s.at;
		const Block b = compiled("Z").block64;

		/* The daylight type came from the rule with the suffix. */
		for (size_t i = 0; i < b.types.size(); i++)
			if (b.types[i].is_dst)
			{
				EXPECT_EQ(b.is_std[i], s.is_std) << s.at;
				EXPECT_EQ(b.is_ut[i], s.is_ut) << s.at;
			}
	}

	/* -1:00 is refused as a time of day but is a saved amount of -3600. */
	ASSERT_EQ(compile("Rule R 1990 max - Mar lastSun 2:00 -1:00 W\n"
					  "Rule R 1990 max - Oct lastSun 2:00 0 S\nZone Z 2:00 R X%sT\n").status, 0);
	const Block neg = compiled("Z").block64;
	bool		found = false;

	// The zone is 2:00 east and the rule takes an hour away: 7200 - 3600 = 3600, still marked as
	// daylight time.
	for (const Block::Type &t : neg.types)
		found |= t.offset == 3600 && t.is_dst == 1;
	EXPECT_TRUE(found);

	/* February 29 of one non-leap year reads, and fails when the zone is compiled. */
	const ZonecRun	feb = compile("Rule R 1999 only - Feb 29 2:00 1:00 D\nZone Z 1:00 R X%sT\n");

	// The message is placed at the zone line, with the rule's own line in brackets. With no zone
	// to apply it the same rule passes.
	EXPECT_EQ(feb.status, 1);
	EXPECT_EQ(feb.err, "\"src\", line 2: use of 2/29 in non leap-year (rule from \"src\", line 1)\n");
	EXPECT_EQ(compile("Rule R 1999 only - Feb 29 2:00 1:00 D\n").status, 0);
}

TEST_F(Zonec, FixedZones)
{
	/* One fixed offset: no transition and one type in both blocks. */
	ASSERT_EQ(compile("Zone Fixed 3:00 - FXT\n").status, 0);
	Tzif		z = compiled("Fixed");

	ASSERT_TRUE(z.ok);
	for (const Block *b : {&z.block32, &z.block64})
	{
		EXPECT_TRUE(b->times.empty());
		ASSERT_EQ(b->types.size(), 1u);
		EXPECT_EQ(b->types[0], (Block::Type{10800, 0, 0}));
		// The length of 4 takes in the terminator, which is part of the stored characters.
		EXPECT_EQ(b->chars, std::string("FXT", 4));
	}
	// A rule string counts hours west of UTC as positive, so three hours east is written -3.
	EXPECT_EQ(z.footer, "FXT-3");

	/* A nonzero saved amount: one transition at the beginning of time, only in the 64-bit block. */
	ASSERT_EQ(compile("Zone Saved 1:00 1:00 SVT\n").status, 0);
	z = compiled("Saved");
	ASSERT_TRUE(z.ok);
	EXPECT_TRUE(z.block32.times.empty());
	ASSERT_EQ(z.block64.times.size(), 1u);
	// This moment does not fit in 32 bits, which is why the first block has no transition at all.
	EXPECT_EQ(z.block64.times[0], INT64_MIN);
	ASSERT_EQ(z.block64.types.size(), 1u);
	// The offset is the sum of both columns, 3600 + 3600, and a nonzero saved amount marks the
	// type as daylight time.
	EXPECT_EQ(z.block64.types[0], (Block::Type{7200, 1, 0}));
	// No rule string describes daylight time that never ends, so the footer is empty and the
	// transition has to carry the offset.
	EXPECT_EQ(z.footer, "");
	EXPECT_EQ(loaded_offset(dir + "/out", "Saved", 0), 7200);
}

TEST_F(Zonec, RuleStrings)
{
	struct Case
	{
		// Every case is compiled with a zone of 1:00, so standard time is XST-1. Daylight time is
		// written with an offset only when it is not one hour ahead, as with 0:30, which gives
		// XDT-1:30.
		std::string rules;
		// A time of 2:00 is the default and is left out. 1:00u is 2:00 on the clock in March, so
		// nothing is written, but 3:00 in October, when daylight time still runs, hence /3. In the
		// same way 2:00s becomes 2:30 when half an hour is saved.
		std::string footer;
		int			last_year;	/* of the last transition */
	};
	// Sun>=8 and Sun<=14 both mean days 8 to 14, the second Sunday, so both give M3.2.0. Sun<=13
	// means days 7 to 13, which is no whole week of the month and cannot be written. March 30 is
	// day 31 + 28 + 30 = 89 and October 1 is day 274, February 29 not counted. Rules that end in
	// 2036 leave plain standard time.
	const Case	cases[] = {
		{"Rule R 1990 max - Mar Sun>=8 2:00 1:00 D\nRule R 1990 max - Nov Sun>=1 2:00 0 S\n",
		 "XST-1XDT,M3.2.0,M11.1.0", 2037},
		{"Rule R 1990 max - Mar Sun<=14 1:00u 1:00 D\nRule R 1990 max - Oct lastSun 1:00u 0 S\n",
		 "XST-1XDT,M3.2.0,M10.5.0/3", 2037},
		{"Rule R 1990 max - Mar 30 2:00 0:30 D\nRule R 1990 max - Oct 1 2:00s 0 S\n",
		 "XST-1XDT-1:30,J89,J274/2:30", 2037},
		/* No rule string: the years run 400 past the last one named (1990). */
		{"Rule R 1990 max - Mar Sun<=13 2:00 1:00 D\nRule R 1990 max - Oct lastSun 2:00 0 S\n", "", 2390},
		/* Year-by-year tables that end in 2037 describe nothing after them. */
		{"Rule R 1990 2037 - Mar lastSun 2:00 1:00 D\nRule R 1990 2037 - Oct lastSun 2:00 0 S\n", "", 2037},
		{"Rule R 1990 2036 - Mar lastSun 2:00 1:00 D\nRule R 1990 2036 - Oct lastSun 2:00 0 S\n", "XST-1", 2036},
	};

	for (const Case &c : cases)
	{
		ASSERT_EQ(compile(c.rules + "Zone Z 1:00 R X%sT\n").status, 0) << c.rules;
		const Tzif	z = compiled("Z");

		ASSERT_TRUE(z.ok);
		EXPECT_EQ(z.footer, c.footer) << c.rules;
		ASSERT_FALSE(z.block64.times.empty());

		const BrokenDownTime *last = vq_gmtime(z.block64.times.back());

		ASSERT_NE(last, nullptr);
		// The year field counts from 1900.
		EXPECT_EQ(last->year + 1900, c.last_year) << c.rules;
	}
}

TEST_F(Zonec, AbbreviationsTypesAndBlocks)
{
	/* ST is stored as the tail of EST. */
	ASSERT_EQ(compile("Rule R 1990 max - Mar lastSun 2:00 1:00 E\nRule R 1990 max - Oct lastSun 2:00 0 -\n"
					  "Zone Z 1:00 R %sST\n").status, 0);
	Tzif		z = compiled("Z");

	ASSERT_TRUE(z.ok);
	// The letter "-" stands for nothing, so the names are EST and ST. Four bytes are enough for
	// both.
	EXPECT_EQ(z.block64.chars, std::string("EST\0", 4)) << "types " << z.block64.types.size();

	/* Two rules that give the same type leave one transition. */
	ASSERT_EQ(compile("Rule A 1990 only - Jan 1 0:00 1:00 D\nRule A 1991 only - Jan 1 0:00 1:00 D\n"
					  "Rule A 1992 only - Jan 1 0:00 0 S\nZone Z 1:00 A X%sT\n").status, 0);
	z = compiled("Z");
	ASSERT_TRUE(z.ok);
	// The rule of 1991 changes neither offset nor name, so only 1990 and 1992 are left.
	ASSERT_EQ(z.block64.times.size(), 2u);
	EXPECT_EQ(z.block64.abbrev(z.block64.indexes[0]), "XDT");
	EXPECT_EQ(z.block64.abbrev(z.block64.indexes[1]), "XST");

	/* Transitions outside 32 bits are only in the second block, whose first lists fewer types, renumbered. */
	ASSERT_EQ(compile("Zone Z 0:10 - AAA 1800\n 0:20 - BBB 1850\n 0:30 - CCC 1950\n 0:40 - DDD\n").status, 0);
	z = compiled("Z");
	ASSERT_TRUE(z.ok);
	EXPECT_EQ(z.block64.times.size(), 3u);
	EXPECT_EQ(z.block64.types.size(), 4u);
	// 32 bits reach back to December 1901, so of the years 1800, 1850 and 1950 only the last is
	// kept. The first block then needs CCC, in force before it, and DDD, in force after it.
	ASSERT_EQ(z.block32.times.size(), 1u);
	ASSERT_EQ(z.block32.types.size(), 2u);
	EXPECT_EQ(z.block32.abbrev(z.block32.indexes[0]), "DDD");
	EXPECT_EQ(z.block32.types[z.block32.indexes[0]].offset, 2400);
	EXPECT_EQ(z.block32.abbrev(0), "CCC");
	EXPECT_EQ(z.block32.chars, std::string("CCC\0DDD\0", 8));
	EXPECT_EQ(z.footer, "DDD-0:40");
	// This moment is in 1874, between the changes of 1850 and 1950, so 0:30 applies. The next one
	// is in 1811, before 1850, and gives 0:20. Both can be right only if the loader uses the
	// 64-bit block.
	EXPECT_EQ(loaded_offset(dir + "/out", "Z", -3000000000LL), 1800);
	EXPECT_EQ(loaded_offset(dir + "/out", "Z", -5000000000LL), 1200);
	EXPECT_EQ(loaded_offset(dir + "/out", "Z", 0), 2400);

	/* Every transition fits in 32 bits: both blocks hold the same types. */
	ASSERT_EQ(compile("Zone Z 0:10 - AAA 1960\n 0:20 - BBB 1970\n 0:30 - CCC\n").status, 0);
	z = compiled("Z");
	ASSERT_TRUE(z.ok);
	EXPECT_EQ(z.block32.types, z.block64.types);
	EXPECT_EQ(z.block32.chars, z.block64.chars);

	/* An abbreviation outside the standard's form is warned about. */
	const ZonecRun	r = compile("Zone Z 1:00 - A<B\n");

	// The odd abbreviation brings only a warning: the zone is still compiled and the status stays
	// 0.
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "\"src\", line 1: warning: time zone abbreviation differs from POSIX standard (A<B)\n");
}

TEST_F(Zonec, NewYorkAsPublished)
{
	/* The compiled New York zone of the system, where there is one, is the oracle of the whole zone. */
	const std::string system_file = VQ_SYSTEM_ZONEINFO "/America/New_York";

	if (!fs::exists(system_file))
		GTEST_SKIP() << "no " << system_file;
	ASSERT_EQ(compile(kNewYorkSource).status, 0);

	const Tzif	ours = compiled("America/New_York");
	const Tzif	theirs = parse_tzif(read_file(system_file));

	ASSERT_TRUE(ours.ok);
	ASSERT_TRUE(theirs.ok);
	EXPECT_EQ(ours.footer, "EST5EDT,M3.2.0,M11.1.0");
	EXPECT_EQ(ours.footer, theirs.footer);
	// The counts must agree before the loop, which uses one index for both files.
	ASSERT_EQ(ours.block64.times.size(), theirs.block64.times.size());
	for (size_t i = 0; i < ours.block64.times.size(); i++)
	{
		EXPECT_EQ(ours.block64.times[i], theirs.block64.times[i]) << i;
		// Types are compared by what they hold, not by number, since two compilers may number the
		// same types differently.
		const auto	a = ours.block64.types[ours.block64.indexes[i]];
		const auto	b = theirs.block64.types[theirs.block64.indexes[i]];

		EXPECT_EQ(a.offset, b.offset) << i;
		EXPECT_EQ(a.is_dst, b.is_dst) << i;
		EXPECT_EQ(ours.block64.abbrev(ours.block64.indexes[i]), theirs.block64.abbrev(theirs.block64.indexes[i])) << i;
	}
	/* Through the server's loader: winter and summer of 2021, and 2100 by the rule string. */
	EXPECT_EQ(loaded_offset(dir + "/out", "America/New_York", 1610000000), -18000);
	EXPECT_EQ(loaded_offset(dir + "/out", "America/New_York", 1625000000), -14400);
}

TEST_F(Zonec, FilesAndLinks)
{
	/* A link to a zone of the run gets a copy of the fresh file, made after every zone. */
	ASSERT_EQ(compile("Link Area/Z Other/Name\nZone Area/Z 1:00 - AAA\n", {"-l", "Area/Z", "-p", "Area/Z"}).status, 0);
	const std::string zone = read_file(dir + "/out/Area/Z");

	// The link line comes before its zone in the source and still succeeds. The files for -l and
	// -p are made from the same zone and must have the same bytes.
	EXPECT_EQ(read_file(dir + "/out/Other/Name"), zone);
	EXPECT_EQ(read_file(dir + "/out/localtime"), zone);
	EXPECT_EQ(read_file(dir + "/out/posixrules"), zone);
	EXPECT_FALSE(fs::is_symlink(dir + "/out/Other/Name"));

	/* An existing file is replaced; a directory in the way makes the write fail. */
	ASSERT_EQ(compile("Zone Area/Z 2:00 - BBB\n").status, 0);
	EXPECT_NE(read_file(dir + "/out/Area/Z"), zone);
	fs::create_directories(dir + "/out/Dir");
	const ZonecRun	r = compile("Zone Dir 1:00 - AAA\n");

	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "zonec: Cannot create out/Dir: Is a directory\n");

	/* A link to nothing. */
	const ZonecRun	missing = compile("Link Nosuch A\n");

	EXPECT_EQ(missing.status, 1);
	EXPECT_EQ(missing.err, "zonec: Cannot link from out/Nosuch to out/A: No such file or directory\n");

	/* -v warns about a link to a link. */
	const ZonecRun	chain = compile("Zone Z 1:00 - AAA\nLink Z A\nLink A B\n", {"-v"});

	EXPECT_EQ(chain.status, 0);
	// Searched for rather than compared whole, since -v may bring other warnings too.
	EXPECT_NE(chain.err.find("\"src\", line 2: warning: link to link\n"), std::string::npos) << chain.err;
}

TEST_F(Zonec, YearTypes)
{
	/* The year-type command gets the year and the type word as one argument, untouched. */
	const std::string script = dir + "/yearistype";

	// The script logs its two arguments and then answers by its exit status: 0 for an even year, 1
	// for an odd one, and 7 for the word "wild".
	write_file(dir, "yearistype",
			   "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" >> " + dir + "/calls\n"
			   "[ \"$2\" = 'wild' ] && exit 7\n[ $(($1 % 2)) -eq 0 ]\n");
	// Without the execute bit the script could not be run as a command.
	chmod(script.c_str(), 0755);
	// The type word holds an apostrophe and a command substitution. A shell would act on both if
	// they were not quoted, so finding them unchanged in the log proves the quoting.
	ASSERT_EQ(compile("Rule R 1990 1993 \"it's $(x)\" Jul 1 0:00 1:00 D\nRule R 1990 1993 - Dec 1 0:00 0 S\n"
					  "Zone Z 1:00 R X%sT\n", {"-y", script}).status, 0);
	const std::string calls = read_file(dir + "/calls");

	EXPECT_NE(calls.find("1990|it's $(x)\n"), std::string::npos) << calls;
	EXPECT_NE(calls.find("1993|it's $(x)\n"), std::string::npos) << calls;
	// Only the years of the rule's range, 1990 to 1993, are asked about.
	EXPECT_EQ(calls.find("1994|"), std::string::npos) << calls;

	/* Daylight time in the even years only. */
	EXPECT_EQ(loaded_offset(dir + "/out", "Z", 647913600), 7200);	/* 1990-07-15 */
	EXPECT_EQ(loaded_offset(dir + "/out", "Z", 679449600), 3600);	/* 1991-07-15 */

	const ZonecRun	wild = compile("Rule R 1990 1991 wild Jul 1 0:00 1:00 D\nZone Z 1:00 R X%sT\n", {"-y", script});

	EXPECT_EQ(wild.status, 1);
	// The result is the raw wait status, which has the exit code in its second byte: 7 * 256 =
	// 1792. Any status other than 0 or 1 stops the run, here at the first year asked.
	EXPECT_EQ(wild.err, "\"src\", line 2: Wild result from command execution (rule from \"src\", line 1)\n"
			  "zonec: command was '" + script + " 1990 'wild'', result was 1792\n");
}

TEST_F(Zonec, LeapSecondsAndListing)
{
	write_file(dir, "leaps", "Leap 1972 Jun 30 23:59:60 + S\nLeap 1972 Dec 31 23:59:60 + S\n");
	ASSERT_EQ(compile("Zone Z 0:00 - UTC\n", {"-L", "leaps"}).status, 0);
	const Tzif	z = compiled("Z");

	ASSERT_TRUE(z.ok);
	ASSERT_EQ(z.block64.leaps.size(), 2u);
	EXPECT_EQ(z.block64.leaps[0], (std::pair<int64_t, int32_t>(78796800, 1)));
	// The first leap second falls at 78796800, the start of July 1972. The start of 1973 would be
	// 94694400, but the second already inserted moves it on by one, and the total becomes 2.
	EXPECT_EQ(z.block64.leaps[1], (std::pair<int64_t, int32_t>(94694401, 2)));
	EXPECT_EQ(z.block32.leaps, z.block64.leaps);

	/* A leap file is not read without sources; a repeated moment stops the program. */
	EXPECT_EQ(run_zonec(dir, {"-d", "out", "-L", "nosuch"}).status, 0);
	write_file(dir, "leaps", "Leap 1972 Jun 30 23:59:60 + S\nLeap 1972 Jun 30 23:59:60 + S\n");
	EXPECT_EQ(compile("Zone Z 0:00 - UTC\n", {"-L", "leaps"}).err,
			  "\"leaps\", line 2: repeated leap second moment\n");

	/* -P lists the type in force at the cut-off (now) and every later one. */
	const ZonecRun	listed = compile("Rule R 1990 max - Mar lastSun 2:00 1:00 D\nRule R 1990 max - Oct lastSun 2:00 0 S\n"
								 "Zone Z 1:00 R X%sT\n", {"-P"});

	EXPECT_EQ(listed.status, 0);
	// Each line ends with the offset in seconds, and daylight time adds a D after it.
	EXPECT_NE(listed.out.find("XST\t3600\n"), std::string::npos) << listed.out;
	EXPECT_NE(listed.out.find("XDT\t7200\tD\n"), std::string::npos) << listed.out;
	EXPECT_EQ(listed.out.find("1990"), std::string::npos);
	/* 2 a year from now to 2037, give or take the year in progress. */
	const size_t lines = static_cast<size_t>(std::count(listed.out.begin(), listed.out.end(), '\n'));

	// The listing starts at the current time, so its length depends on the clock and falls by two
	// with each year. The bounds come to 20 and 25 lines.
	EXPECT_GE(lines, 2u * (2037 - 2027));
	EXPECT_LE(lines, 2u * (2037 - 2025) + 1);
}
