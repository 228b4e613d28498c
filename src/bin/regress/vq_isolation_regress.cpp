/*
 * vq_isolation_regress.cpp
 *	  vq_isolation_regress: feeds isolation specifications to the isolation
 *	  tester of the current directory and compares its output.
 */
#include "c.h"

#include "regress.h"

#include "port/vq_shell.h"

namespace
{
void
isolationDriverInit()
{
	regress.dblist.push_back("isolationtest");
}

pid_t
startIsolationTest(const char *testname, TextList *resultfiles, TextList *expectfiles, TextList *)
{
	std::string name = testname;
	std::string spec = outputOrInputFile("specs", (name + ".spec").c_str());
	std::string outfile = regress.outputdir + "/results/" + name + ".out";
	std::string expectfile = outputOrInputFile("expected", (name + ".out").c_str());

	resultfiles->push_back(outfile);
	expectfiles->push_back(expectfile);
	std::string cmd = regress.launcher.empty() ? std::string() : regress.launcher + " ";

	cmd += "./vq_isolation_tester " + vq_shell_quote("dbname=" + regress.dblist.at(0)) + " < " +
		vq_shell_quote(spec) + " > " + vq_shell_quote(outfile) + " 2>&1";
	return startTestProcess(cmd);
}
}								/* namespace */

int
main(int argc, char *argv[])
{
	return driverMain(argc, argv, isolationDriverInit, startIsolationTest);
}
