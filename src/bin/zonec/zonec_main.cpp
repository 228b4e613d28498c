/*
 * zonec_main.cpp
 *	  The zone compiler's command line and order of work: read the leap
 *	  seconds and the sources, bind rules to zones, write every zone, then
 *	  the links.
 */
#include "zonec.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "port/path.h"
#include "port/vq_getopt.h"
#include "port/vq_snprintf.h"

namespace
{

// Leaves through zonec_exit, which throws, so callers need no return after it. --help passes
// stdout and 0; a bad option or a lone "=" passes stderr and 1.
void
usage(FILE *stream, int status)
{
	const char *p = zonec.program.c_str();

	vq_fprintf(stream,
			   "%s: usage is %s [ --version ] [ --help ] [ -v ] [ -P ] [ -l localtime ] [ -p posixrules ] \\\n"
			   "\t[ -d directory ] [ -L leapseconds ] [ -y yearistype ] [ filename ... ]\n\n",
			   p, p);
	vq_fprintf(stream, "Report bugs to %s.\n", VQ_BUGREPORT);
	zonec_exit(status);
}

/* Sets an option that may be given once. */
void
set_once(std::string *setting, bool *given, char letter)
{
	// The flag rather than an empty setting marks a repeat, so -d "" followed by another -d is
	// still refused.
	if (*given)
		zonec_fatal_plain("%s: More than one -%c option specified\n", zonec.program.c_str(), letter);
	*given = true;
	*setting = vq_optarg;
}

int
run(int argc, char **argv)
{
	// This and vq_optind = 1 below let zonec_main run again in one process without options, zones
	// or error counts left over.
	zonec = ZonecState();
	{
		char	   *name = const_cast<char *>(get_progname(argv[0]));

		zonec.program = name;
		free(name);
	}

	// Runs before vq_getopt, whose option string has no long forms, so --version and --help win
	// even when they stand behind a bad option.
	for (int i = 1; i < argc; i++)
	{
		if (strcmp(argv[i], "--version") == 0)
		{
			vq_printf("@(#)%s\t8.20\n", zonec.program.c_str());
			return 0;
		}
		if (strcmp(argv[i], "--help") == 0)
			usage(stdout, 0);
	}

	bool		have_d = false;
	bool		have_l = false;
	bool		have_p = false;
	bool		have_L = false;
	bool		have_y = false;
	int			c;

	vq_optind = 1;
	while ((c = vq_getopt(argc, argv, "d:l:p:L:vPsy:")) != -1)
	{
		switch (c)
		{
			case 'd':
				set_once(&zonec.directory, &have_d, 'd');
				break;
			case 'l':
				set_once(&zonec.localtime_zone, &have_l, 'l');
				break;
			case 'p':
				set_once(&zonec.posixrules_zone, &have_p, 'p');
				break;
			case 'L':
				set_once(&zonec.leap_file, &have_L, 'L');
				break;
			case 'y':
				set_once(&zonec.year_type_command, &have_y, 'y');
				break;
			case 'v':
				zonec.verbose = true;
				break;
			case 'P':
				zonec.list_abbrevs = true;
				zonec.list_cutoff = time(nullptr);
				break;
			case 's':
				vq_printf("%s: -s ignored\n", zonec.program.c_str());
				break;
			default:
				usage(stderr, 1);
		}
	}
	if (vq_optind == argc - 1 && strcmp(argv[vq_optind], "=") == 0)
		usage(stderr, 1);
	if (!have_d)
		zonec.directory = "data";
	if (!have_y)
		zonec.year_type_command = "yearistype";

	// Leap corrections must be cumulative before the first zone is written, since write_zone_file
	// shifts transitions by these totals.
	if (vq_optind < argc && have_L)
	{
		read_source_file(zonec.leap_file.c_str(), true);
		adjust_leaps();
	}
	for (int i = vq_optind; i < argc; i++)
		read_source_file(argv[i], false);
	// zonec_error counts and returns, so one run can report several faults; the count is tested
	// here and after bind_rules, before output starts.
	if (zonec.errors != 0)
		return 1;
	bind_rules();
	if (zonec.errors != 0)
		return 1;

	// Continuation lines have an empty name, so a zone runs up to the next named line. With five
	// lines named at 0 and 3, the calls are compile_zone(0, 3) and compile_zone(3, 2).
	for (size_t i = 0, j; i < zonec.zones.size(); i = j)
	{
		for (j = i + 1; j < zonec.zones.size() && zonec.zones[j].name.empty(); j++)
			;
		compile_zone(static_cast<int>(i), static_cast<int>(j - i));
	}
	// Links follow the zones because make_zone_link needs the target's file to exist. They go in
	// reading order, so a link to a link needs the other one's file by then.
	for (const ZoneLink &link : zonec.links)
	{
		zonec.file = link.file;
		zonec.line = link.line;
		zonec.rule_file.clear();
		make_zone_link(link.target, link.name);
		if (zonec.verbose)
			for (const ZoneLink &other : zonec.links)
				if (link.name == other.target)
					zonec_warning("link to link");
	}
	const std::pair<const std::string *, const char *> named[] = {
		{&zonec.localtime_zone, "localtime"},
		{&zonec.posixrules_zone, "posixrules"},
	};

	for (const auto &[zone, link_name] : named)
	{
		if (zone->empty())
			continue;
		zonec.file = "command line";
		zonec.line = 1;
		zonec.rule_file.clear();
		make_zone_link(*zone, link_name);
	}
	return zonec.errors == 0 ? 0 : 1;
}

}								/* namespace */

// Turns the exception of zonec_exit into a return value, so a fatal error unwinds the stack and
// control goes back to the caller.
int
zonec_main(int argc, char **argv)
{
	int			status;

	try
	{
		status = run(argc, argv);
	}
	catch (const ZonecExit &exit_request)
	{
		status = exit_request.status;
	}
	fflush(stdout);
	fflush(stderr);
	return status;
}
