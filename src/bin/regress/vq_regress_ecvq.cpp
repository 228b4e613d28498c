/*
 * vq_regress_ecvq.cpp
 *	  vq_regress_ecvq: runs test programs compiled from embedded-SQL sources
 *	  and compares their standard output, standard error and generated C
 *	  source (with the directories of its line directives removed).
 */
#include "c.h"

#include "regress.h"

#include "port/vq_shell.h"

#include <cstring>

namespace
{
void
embeddedDriverInit()
{
}

/*
 * Copies `source` to `target`, removing from each "#line " directive the
 * directory part of its quoted file name, so that the expected source does
 * not depend on where the tests were built.
 */
void
filterLineDirectives(const std::string &source, const std::string &target)
{
	FILE	   *in = fopen(source.c_str(), "r");

	if (in == nullptr)
	{
		fprintf(stderr, _("Could not open file %s for reading\n"), source.c_str());
		exit(REGRESS_COULD_NOT_RUN);
	}
	FILE	   *out = fopen(target.c_str(), "w");

	if (out == nullptr)
	{
		fprintf(stderr, _("Could not open file %s for writing\n"), target.c_str());
		exit(REGRESS_COULD_NOT_RUN);
	}
	char		buf[300];

	while (fgets(buf, sizeof(buf), in))
	{
		std::string piece = buf;
		size_t		quote = piece.find('"');

		if (piece.compare(0, 6, "#line ") == 0 && quote != std::string::npos)
		{
			size_t		slash = piece.rfind('/');
			size_t		end = slash != std::string::npos && slash > quote ? slash + 1 : quote + 1;

			while (end < piece.size() && piece[end] == '.')
				end++;
			std::string prefix = piece.substr(quote + 1, end - quote - 1);

			if (!prefix.empty())
				piece = replaceAllInLine(piece, prefix, "");
		}
		fputs(piece.c_str(), out);
	}
	fclose(in);
	fclose(out);
}

pid_t
startEmbeddedSqlTest(const char *testname, TextList *resultfiles, TextList *expectfiles,
					 TextList *tags)
{
	std::string name = testname;
	std::string program = regress.inputdir + "/" + name;
	std::string dashed = name;

	for (char &ch : dashed)
		if (ch == '/')
			ch = '-';
	std::string results[3];
	int			i = 0;

	for (const char *suffix : {"stdout", "stderr", "c"})
	{
		std::string expected = regress.outputdir + "/expected/" + dashed + "." + suffix;

		results[i] = regress.outputdir + "/results/" + dashed + "." + suffix;
		expectfiles->push_back(expected);
		resultfiles->push_back(results[i]);
		i++;
	}
	for (const char *tag : {"stdout", "stderr", "source"})
		tags->push_back(tag);
	filterLineDirectives(name + ".c", results[2]);
	return startTestProcess(vq_shell_quote(program) + " > " + vq_shell_quote(results[0]) +
							" 2> " + vq_shell_quote(results[1]));
}
}								/* namespace */

int
main(int argc, char *argv[])
{
	return driverMain(argc, argv, embeddedDriverInit, startEmbeddedSqlTest);
}
