/*
 * compare.cpp
 *	  Result comparison of the regression drivers: the diff runs against the
 *	  expected file, its numbered alternatives and a platform file from the
 *	  result map, the summary diff of the closest candidate, the output
 *	  files, the conversion of ".source" templates and small file helpers.
 *
 * diff runs through /bin/sh with the files quoted by vq_shell_quote; its
 * status 0 means a match, 1 with output a difference, anything else ends
 * the run.
 */
#include "c.h"

#include "regress.h"

#include "common/rmtree.h"
#include "port/vq_shell.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>

namespace
{
// One line of the result map that applies to this host. The platform pattern is checked while the
// map is read, so entries stored here need no further platform test.
// "float8:out:i.86-.*=float8-small.out" gives test "float8", type "out" and resultfile
// "float8-small.out".
struct ResultMapEntry
{
	std::string test;
	// Compared with the text after the last dot of the results file name, so it holds no dot
	// itself.
	std::string type;
	std::string resultfile;
};

/* Newest first: a later line of the map wins. */
std::vector<ResultMapEntry> resultmap;

std::string
strip_trailing_space(std::string line)
{
	// isspace is undefined for negative values, hence the cast for bytes above 127.
	while (!line.empty() && isspace(static_cast<unsigned char>(line.back())))
		line.pop_back();
	return line;
}

/* Runs one diff command; true when the files differ. */
bool
run_diff(const std::string &cmd, const std::string &outfile)
{
	int			r = system(cmd.c_str());

	// system() returns a wait status, or -1 if no child could be started; a diff killed by a
	// signal fails WIFEXITED.
	if (r == -1 || !WIFEXITED(r) || WEXITSTATUS(r) > 1)
	{
		fprintf(stderr, _("diff command failed with status %d: %s\n"), r, cmd.c_str());
		exit(REGRESS_COULD_NOT_RUN);
	}
	int			status = WEXITSTATUS(r);

	// The shell creates the output file before it starts diff, so status 1 with an empty file
	// means that no comparison was made. fileSizeOf returns -1 for an unreadable file, which ends
	// the run here too.
	if (status == 1 && fileSizeOf(outfile.c_str()) <= 0)
	{
		fprintf(stderr, _("diff command not found: %s\n"), cmd.c_str());
		exit(REGRESS_COULD_NOT_RUN);
	}
	return status == 1;
}

// opts goes in unquoted so that the shell can split it into several options; only the file names
// are quoted.
std::string
diff_command(const char *opts, const std::string &expected, const char *result,
			 const std::string &out, bool append)
{
	return std::string("diff ") + opts + " " + vq_shell_quote(expected) + " " +
		vq_shell_quote(result) + (append ? " >> " : " > ") + vq_shell_quote(out);
}

// Returns the mapped file name, or null without a mapping. The pointer refers to a string inside
// resultmap, so it holds only until the map is next changed.
const char *
lookupResultMapExpected(const char *testname, const char *resultsfile)
{
	const char *dot = resultsfile ? strrchr(resultsfile, '.') : nullptr;

	if (dot == nullptr)
		return nullptr;
	for (const ResultMapEntry &e : resultmap)
		if (e.test == testname && e.type == dot + 1)
			return e.resultfile.c_str();
	return nullptr;
}

void
copy_converted(const std::string &from, const std::string &to,
			   const std::vector<std::pair<std::string, std::string>> &replacements)
{
	FILE	   *in = fopen(from.c_str(), "r");

	if (in == nullptr)
		regress_fatal(_("%s: could not open file \"%s\" for reading: %s\n"),
					  regress.progname, from.c_str(), strerror(errno));
	FILE	   *out = fopen(to.c_str(), "w");

	if (out == nullptr)
		regress_fatal(_("%s: could not open file \"%s\" for writing: %s\n"),
					  regress.progname, to.c_str(), strerror(errno));
	/* Whole lines, so that no placeholder is cut between two pieces. */
	char	   *line = nullptr;
	// getline allocates and grows the buffer and reuses it for each line, so one free after the
	// loop is enough.
	size_t		cap = 0;
	ssize_t		n;

	while ((n = getline(&line, &cap, in)) > 0)
	{
		std::string text(line, static_cast<size_t>(n));

		// The pairs are applied in order, each to the result of the one before, so a value that
		// contains a later placeholder is expanded as well.
		for (const auto &[placeholder, value] : replacements)
			text = replaceAllInLine(text, placeholder, value);
		fputs(text.c_str(), out);
	}
	free(line);
	fclose(in);
	fclose(out);
}

void
convertSourceDirectory(const char *source_subdir, const std::string &dest_dir,
					   const char *dest_subdir, const char *suffix)
{
	std::string indir = regress.inputdir + "/" + source_subdir;

	// A missing template directory is not an error, but one that exists without any template is
	// fatal below.
	if (!isDirectory(indir.c_str()))
		return;
	char	  **names = vqfnames(indir.c_str());

	if (names == nullptr)
		exit(REGRESS_COULD_NOT_RUN);
	std::string tablespace = regress.outputdir + "/testtablespace";

	// rmtree with true removes the directory itself too; createDirectoryOrExit would fail on one
	// that still exists.
	if (isDirectory(tablespace.c_str()))
		rmtree(tablespace.c_str(), true);
	createDirectoryOrExit(tablespace.c_str());

	const std::vector<std::pair<std::string, std::string>> replacements = {
		{"@abs_srcdir@", regress.inputdir},
		{"@abs_builddir@", regress.outputdir},
		{"@testtablespace@", tablespace},
		{"@libdir@", regress.dlpath},
		{"@DLSUFFIX@", ".so"},
	};
	int			converted = 0;

	for (char **name = names; *name; name++)
	{
		size_t		len = strlen(*name);

		// The length test skips a file named just ".source" and keeps the pointer arithmetic
		// inside the name. "copy.source" has 11 characters, so base becomes "copy".
		if (len <= 7 || strcmp(*name + len - 7, ".source") != 0)
			continue;
		std::string base(*name, len - 7);

		copy_converted(indir + "/" + *name,
					   dest_dir + "/" + dest_subdir + "/" + base + "." + suffix, replacements);
		converted++;
	}
	vqfnames_cleanup(names);
	if (converted == 0)
		regress_fatal(_("%s: no *.source files found in \"%s\"\n"), regress.progname, indir.c_str());
}
}								/* namespace */

std::string
replaceAllInLine(const std::string &line, const std::string &placeholder,
				 const std::string &replacement)
{
	// An empty placeholder is found at every position, so the loop below would never end.
	if (placeholder.empty())
		return line;
	std::string out = line;
	size_t		pos = 0;

	/*
	 * The search goes on after the inserted text, so a replacement that
	 * holds its own placeholder cannot make it loop.
	 */
	while ((pos = out.find(placeholder, pos)) != std::string::npos)
	{
		out.replace(pos, placeholder.size(), replacement);
		pos += replacement.size();
	}
	return out;
}

// Returns true when the results differ from every candidate. The first match removes the scratch
// diff and returns false. Candidates are tried in this order: the mapped or default file, its
// numbered alternatives, then the default file if a mapping had replaced it.
bool
compareTestResults(const char *testname, const char *resultsfile, const char *default_expectfile)
{
	const char *platform_expect = lookupResultMapExpected(testname, resultsfile);
	std::string expectfile = default_expectfile;

	if (platform_expect != nullptr)
	{
		// Only the last path component is replaced: "expected/float8.out" becomes
		// "expected/float8-small.out". Without a slash the mapping is not applied.
		size_t		slash = expectfile.rfind('/');

		if (slash != std::string::npos)
			expectfile = expectfile.substr(0, slash + 1) + platform_expect;
	}
	std::string diff = std::string(resultsfile) + ".diff";
	// Each call overwrites the same scratch file, so its lines must be counted before the next
	// candidate is tried.
	auto		differs = [&](const std::string &candidate) {
		return run_diff(diff_command(regress.basic_diff_opts, candidate, resultsfile, diff, false),
						diff);
	};

	if (!differs(expectfile))
	{
		unlink(diff.c_str());
		return false;
	}
	std::string best = expectfile;
	int			best_lines = countFileLines(diff.c_str());

	for (int n = 0; n <= 9; n++)
	{
		std::string alt = alternativeExpectedName(expectfile.c_str(), n);

		// A gap in the numbering is skipped and does not end the search.
		if (alt.empty() || !fileIsReadable(alt.c_str()))
			continue;
		if (!differs(alt))
		{
			unlink(diff.c_str());
			return false;
		}
		int			lines = countFileLines(diff.c_str());

		// Fewer diff lines count as closer; on a tie the earlier candidate stays.
		if (lines < best_lines)
		{
			best = alt;
			best_lines = lines;
		}
	}
	if (platform_expect != nullptr && expectfile != default_expectfile)
	{
		if (!differs(default_expectfile))
		{
			unlink(diff.c_str());
			return false;
		}
		int			lines = countFileLines(diff.c_str());

		if (lines < best_lines)
		{
			best = default_expectfile;
			best_lines = lines;
		}
	}
	// The difference is already known, so the result is ignored; this run only appends the
	// readable diff to the summary file.
	run_diff(diff_command(regress.pretty_diff_opts.c_str(), best, resultsfile,
						  regress.difffilename, true), regress.difffilename);
	if (FILE *f = fopen(regress.difffilename.c_str(), "a"))
	{
		fputs("\n======================================================================\n\n", f);
		fclose(f);
	}
	unlink(diff.c_str());
	return true;
}

// Must run before compareTestResults, which appends to difffilename. Both files are truncated; the
// log stays open, while the diffs file is closed because diff later appends to it by name through
// the shell.
void
createOutputFiles()
{
	regress.logfilename = regress.outputdir + "/regression.out";
	regress.logfile = fopen(regress.logfilename.c_str(), "w");
	if (regress.logfile == nullptr)
		regress_fatal(_("%s: could not open file \"%s\" for writing: %s\n"),
					  regress.progname, regress.logfilename.c_str(), strerror(errno));
	regress.difffilename = regress.outputdir + "/regression.diffs";
	FILE	   *f = fopen(regress.difffilename.c_str(), "w");

	if (f == nullptr)
		regress_fatal(_("%s: could not open file \"%s\" for writing: %s\n"),
					  regress.progname, regress.difffilename.c_str(), strerror(errno));
	fclose(f);
	std::string results = regress.outputdir + "/results";

	if (!isDirectory(results.c_str()))
		createDirectoryOrExit(results.c_str());
}

void
readResultMapFile()
{
	std::string path = regress.inputdir + "/resultmap";
	FILE	   *f = fopen(path.c_str(), "r");

	if (f == nullptr)
	{
		if (errno == ENOENT)
			return;
		regress_fatal(_("%s: could not open file \"%s\" for reading: %s\n"),
					  regress.progname, path.c_str(), strerror(errno));
	}
	char		buf[1024];

	while (fgets(buf, sizeof(buf), f))
	{
		std::string line = strip_trailing_space(buf);
		size_t		c1 = line.find(':');
		// A missing separator passes npos on to eq, so one test covers all three. A blank line
		// therefore also ends the run.
		size_t		c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
		size_t		eq = c2 == std::string::npos ? c2 : line.find('=', c2 + 1);

		if (eq == std::string::npos)
		{
			fprintf(stderr, _("incorrectly formatted resultmap entry: %s\n"), line.c_str());
			exit(REGRESS_COULD_NOT_RUN);
		}
		// In "float8:out:i.86-.*=float8-small.out" c1 is 6, c2 is 10 and eq is 18, so the pattern
		// is the 7 characters from position 11.
		std::string pattern = line.substr(c2 + 1, eq - c2 - 1);

		if (platformPatternMatches(regress.host_platform, pattern.c_str()))
			resultmap.insert(resultmap.begin(),
							 {line.substr(0, c1), line.substr(c1 + 1, c2 - c1 - 1),
							  line.substr(eq + 1)});
	}
	fclose(f);
}

// Matches from the start of text, with "." for any one character and ".*" for any run. The end of
// the pattern is enough for a match, so "i.86" accepts "i686-linux".
bool
platformPatternMatches(const char *text, const char *pattern)
{
	while (*text && *pattern)
	{
		if (pattern[0] == '.' && pattern[1] == '*')
		{
			pattern += 2;
			if (*pattern == '\0')
				return true;
			// Tries the rest of the pattern at each remaining position; the first-character test
			// avoids useless recursion. For "i.86-.*bsd" and "i686-freebsd" the recursion starts
			// at the "b" and succeeds.
			for (; *text; text++)
				if ((*pattern == '.' || *text == *pattern) && platformPatternMatches(text, pattern))
					return true;
			return false;
		}
		if (*pattern != '.' && *pattern != *text)
			return false;
		text++;
		pattern++;
	}
	if (*pattern == '\0')
		return true;
	// The text is used up here, and a trailing ".*" may still match nothing.
	while (pattern[0] == '.' && pattern[1] == '*')
		pattern += 2;
	return *pattern == '\0';
}

void
convertAllSourceFiles()
{
	// The target subdirectories are not created here; opening a converted file for writing fails
	// if they do not exist.
	convertSourceDirectory("input", regress.outputdir, "sql", "sql");
	convertSourceDirectory("output", regress.outputdir, "expected", "out");
}

long
fileSizeOf(const char *path)
{
	FILE	   *f = fopen(path, "r");

	if (f == nullptr)
	{
		fprintf(stderr, _("%s: could not open file \"%s\" for reading: %s\n"),
				regress.progname, path, strerror(errno));
		return -1;
	}
	fseek(f, 0, SEEK_END);
	long		size = ftell(f);

	fclose(f);
	return size;
}

int
countFileLines(const char *path)
{
	FILE	   *f = fopen(path, "r");

	if (f == nullptr)
	{
		fprintf(stderr, _("%s: could not open file \"%s\" for reading: %s\n"),
				regress.progname, path, strerror(errno));
		return -1;
	}
	int			lines = 0;
	int			c;

	// Counts newline characters, so a last line without one is not included.
	while ((c = fgetc(f)) != EOF)
		if (c == '\n')
			lines++;
	fclose(f);
	return lines;
}

bool
fileIsReadable(const char *path)
{
	FILE	   *f = fopen(path, "r");

	if (f == nullptr)
		return false;
	fclose(f);
	return true;
}

bool
isDirectory(const char *path)
{
	struct stat st;

	// stat follows symbolic links, so a link to a directory counts as one.
	return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void
createDirectoryOrExit(const char *path)
{
	// The umask still narrows this mode. An existing directory is an error, so callers test or
	// remove it first.
	if (mkdir(path, S_IRWXU | S_IRWXG | S_IRWXO) != 0)
		regress_fatal(_("%s: could not create directory \"%s\": %s\n"),
					  regress.progname, path, strerror(errno));
}

// Inserts the number before the last dot: "expected/float8.out" with 3 gives
// "expected/float8_3.out". Without a dot the result is empty, which compareTestResults skips.
std::string
alternativeExpectedName(const char *expectfile, int n)
{
	const char *dot = strrchr(expectfile, '.');

	if (dot == nullptr)
		return std::string();
	return std::string(expectfile, dot - expectfile) + "_" + std::to_string(n) + dot;
}

std::string
outputOrInputFile(const char *subdir, const char *name)
{
	std::string own = regress.outputdir + "/" + subdir + "/" + name;

	// A file in the output directory, such as a converted template, takes precedence. The input
	// path is returned without a check that it exists.
	return fileIsReadable(own.c_str()) ? own : regress.inputdir + "/" + subdir + "/" + name;
}
