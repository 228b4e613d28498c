/*
 * vq_regress.cpp
 *	  vq_regress: runs SQL scripts through the terminal vqterm, which echoes
 *	  every input line, and compares its output with the expected file.
 */
#include "c.h"

#include "regress.h"

#include "port/vq_shell.h"

namespace
{
void
plainDriverInit()
{
	regress.dblist.push_back("regression");
}

pid_t
startTerminalTest(const char *testname, TextList *resultfiles, TextList *expectfiles, TextList *)
{
	std::string name = testname;
	std::string infile = outputOrInputFile("sql", (name + ".sql").c_str());
	std::string outfile = regress.outputdir + "/results/" + name + ".out";
	std::string expectfile = outputOrInputFile("expected", (name + ".out").c_str());

	resultfiles->push_back(outfile);
	expectfiles->push_back(expectfile);
	std::string program = regress.vqtermdir.empty() ? std::string("vqterm")
		: regress.vqtermdir + "/vqterm";
	std::string cmd = regress.launcher.empty() ? std::string() : regress.launcher + " ";

	cmd += vq_shell_quote(program) + " -X -a -q -d " + vq_shell_quote(regress.dblist.at(0)) +
		" < " + vq_shell_quote(infile) + " > " + vq_shell_quote(outfile) + " 2>&1";
	return startTestProcess(cmd);
}
}								/* namespace */

int
main(int argc, char *argv[])
{
	return driverMain(argc, argv, plainDriverInit, startTerminalTest);
}
