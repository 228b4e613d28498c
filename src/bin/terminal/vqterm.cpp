/*
 * vqterm.cpp
 *	  vqterm, the interactive terminal: the command line, the settings at
 *	  start, the start-up files, the first connection and the choice of
 *	  what to run.
 */
#include "c.h"

#include "common.h"
#include "connect.h"
#include "describe.h"
#include "help.h"
#include "mainloop.h"
#include "mbprint.h"
#include "print.h"
#include "pset.h"
#include "settings.h"
#include "variables.h"

#include "common/fe_memutils.h"
#include "libwq.h"
#include "port/path.h"
#include "port/vq_exec.h"
#include "port/vq_getopt.h"
#include "port/vq_process.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#if defined(__clang__)
// Clang defines __GNUC__ as well, so its test has to come first. Each branch yields a string
// literal, which main joins to its neighbours at compile time to build the VERSION variable.
#define VQ_COMPILER_TEXT "clang " __clang_version__
#elif defined(__GNUC__)
#define VQ_COMPILER_TEXT "gcc " __VERSION__
#else
#define VQ_COMPILER_TEXT "an unknown compiler"
#endif

namespace
{

// What main runs once it is connected. The last of -c, -f and -l on the command line decides.
// ACTION_NONE has to stay zero, because parse_command_line clears the whole options struct with
// memset.
enum StartupAction
{
	ACTION_NONE = 0,
	ACTION_SINGLE_SLASH = 1,
	ACTION_LIST_DB = 2,
	ACTION_SINGLE_QUERY = 3,
	// Also picked by main when no action was given and stdin or stdout is not a terminal;
	// action_string is null in that case.
	ACTION_FILE = 4,
};

// A null text means the option was not given. The texts are copies made with tool_strdup, so
// replace can free an earlier one when an option is repeated. The struct must remain plain data,
// since it is initialised with memset.
struct CommandLineOptions
{
	char	   *dbname;
	char	   *host;
	char	   *port;
	char	   *username;
	char	   *logfilename;
	StartupAction action;
	char	   *action_string;
	bool		no_readline;
	bool		no_vqtermrc;
	bool		single_txn;
};


// Ends the program with status 1, so the option switch can call it without handling a return.
void
usage_error(void)
{
	fprintf(stderr, "Try \"%s --help\" for more information.\n", terminal_settings.program_name);
	exit(1);
}

// Applies one -v argument: NAME=text sets the variable, NAME= sets it to an empty string and a
// bare NAME unsets it. The split is at the first equals sign, so a=b=c gives a the value b=c. A
// refusal from the variable store ends the program with status 1.
void
set_variable_or_exit(const char *option)
{
	char	   *copy = tool_strdup(option);
	char	   *equals = strchr(copy, '=');

	if (!equals)
	{
		if (!var_unset(terminal_settings.variables, copy))
		{
			fprintf(stderr, "%s: could not delete variable \"%s\"\n", terminal_settings.program_name, copy);
			exit(1);
		}
	}
	else
	{
		*equals = '\0';
		if (!var_set(terminal_settings.variables, copy, equals + 1))
		{
			fprintf(stderr, "%s: could not set variable \"%s\"\n", terminal_settings.program_name, copy);
			exit(1);
		}
	}
	tool_free(copy);
}

// Makes the last use of a repeated option win. The old text is freed before the new one is copied,
// so value must not point into it.
void
replace(char **field, const char *value)
{
	tool_free(*field);
	*field = tool_strdup(value);
}

// Options about what to run and where to connect go into options; the others act on
// terminal_settings at once, in command-line order. The defaults in main must therefore be in
// place before this runs, or they would overwrite what the user asked for.
void
parse_command_line(int argc, char **argv, CommandLineOptions *options)
{
	// Each long name maps to the letter of its short form, so one switch serves both. The letter
	// for --help is the question mark, which the switch also receives for an option it cannot
	// accept.
	static const struct vq_option long_options[] = {
		{"echo-all", vq_no_argument, nullptr, 'a'},
		{"no-align", vq_no_argument, nullptr, 'A'},
		{"command", vq_required_argument, nullptr, 'c'},
		{"dbname", vq_required_argument, nullptr, 'd'},
		{"echo-queries", vq_no_argument, nullptr, 'e'},
		{"echo-hidden", vq_no_argument, nullptr, 'E'},
		{"file", vq_required_argument, nullptr, 'f'},
		{"field-separator", vq_required_argument, nullptr, 'F'},
		{"field-separator-zero", vq_no_argument, nullptr, 'z'},
		{"host", vq_required_argument, nullptr, 'h'},
		{"html", vq_no_argument, nullptr, 'H'},
		{"list", vq_no_argument, nullptr, 'l'},
		{"log-file", vq_required_argument, nullptr, 'L'},
		{"no-readline", vq_no_argument, nullptr, 'n'},
		{"single-transaction", vq_no_argument, nullptr, '1'},
		{"output", vq_required_argument, nullptr, 'o'},
		{"port", vq_required_argument, nullptr, 'p'},
		{"pset", vq_required_argument, nullptr, 'P'},
		{"quiet", vq_no_argument, nullptr, 'q'},
		{"record-separator", vq_required_argument, nullptr, 'R'},
		{"record-separator-zero", vq_no_argument, nullptr, '0'},
		{"single-step", vq_no_argument, nullptr, 's'},
		{"single-line", vq_no_argument, nullptr, 'S'},
		{"tuples-only", vq_no_argument, nullptr, 't'},
		{"table-attr", vq_required_argument, nullptr, 'T'},
		{"username", vq_required_argument, nullptr, 'U'},
		{"set", vq_required_argument, nullptr, 'v'},
		{"variable", vq_required_argument, nullptr, 'v'},
		{"version", vq_no_argument, nullptr, 'V'},
		{"no-password", vq_no_argument, nullptr, 'w'},
		{"password", vq_no_argument, nullptr, 'W'},
		{"expanded", vq_no_argument, nullptr, 'x'},
		{"no-vqtermrc", vq_no_argument, nullptr, 'X'},
		{"help", vq_no_argument, nullptr, '?'},
		{nullptr, 0, nullptr, 0},
	};
	PrintTableOptions &table = terminal_settings.print_options.table;
	int			c;

	memset(options, 0, sizeof(*options));
	while ((c = vq_getopt_long(argc, argv, "aAc:d:eEf:F:h:HlL:no:p:P:qR:sStT:U:v:VwWxXz?01",
							   long_options, nullptr)) != -1)
	{
		switch (c)
		{
			case 'a':
				var_set(terminal_settings.variables, "ECHO", "all");
				break;
			case 'A':
				table.format = PRINT_UNALIGNED;
				break;
			case 'c':
				// A leading backslash selects a terminal command and is dropped: \dt is stored as
				// dt, while SELECT 1 is kept whole and sent as a query.
				if (vq_optarg[0] == '\\')
				{
					replace(&options->action_string, vq_optarg + 1);
					options->action = ACTION_SINGLE_SLASH;
				}
				else
				{
					replace(&options->action_string, vq_optarg);
					options->action = ACTION_SINGLE_QUERY;
				}
				break;
			case 'd':
				replace(&options->dbname, vq_optarg);
				break;
			case 'e':
				var_set(terminal_settings.variables, "ECHO", "queries");
				break;
			case 'E':
				var_set(terminal_settings.variables, "ECHO_HIDDEN", "on");
				break;
			// Shares action_string with -c, so whichever of the two comes later replaces both the
			// text and the action.
			case 'f':
				replace(&options->action_string, vq_optarg);
				options->action = ACTION_FILE;
				break;
			// The separator is heap memory behind a const pointer, hence the cast to free it.
			// Clearing zero lets a later -F override an earlier -z.
			case 'F':
				tool_free(const_cast<char *>(table.fieldsep.text));
				table.fieldsep.text = tool_strdup(vq_optarg);
				table.fieldsep.zero = false;
				break;
			case 'z':
				table.fieldsep.zero = true;
				break;
			case 'h':
				replace(&options->host, vq_optarg);
				break;
			case 'H':
				table.format = PRINT_HTML;
				break;
			case 'l':
				options->action = ACTION_LIST_DB;
				break;
			case 'L':
				replace(&options->logfilename, vq_optarg);
				break;
			case 'n':
				options->no_readline = true;
				break;
			case '1':
				options->single_txn = true;
				break;
			case 'o':
				set_query_output(vq_optarg);
				break;
			case 'p':
				replace(&options->port, vq_optarg);
				break;
			case 'P':
				{
					// For border=2 the equals sign is at index 6, so name becomes border and value
					// points at the 2 inside the argument itself. Without an equals sign value
					// stays null, which set_print_option receives as no value given.
					std::string name(vq_optarg);
					size_t		equals = name.find('=');
					const char *value = nullptr;

					if (equals != std::string::npos)
					{
						value = vq_optarg + equals + 1;
						name.resize(equals);
					}
					if (!set_print_option(name.c_str(), value, &terminal_settings.print_options, true))
					{
						fprintf(stderr, "%s: could not set printing parameter \"%s\"\n",
								terminal_settings.program_name, vq_optarg);
						exit(1);
					}
				}
				break;
			case 'q':
				var_set(terminal_settings.variables, "QUIET", "on");
				break;
			case 'R':
				tool_free(const_cast<char *>(table.recordsep.text));
				table.recordsep.text = tool_strdup(vq_optarg);
				table.recordsep.zero = false;
				break;
			case '0':
				table.recordsep.zero = true;
				break;
			case 's':
				var_set(terminal_settings.variables, "SINGLESTEP", "on");
				break;
			case 'S':
				var_set(terminal_settings.variables, "SINGLELINE", "on");
				break;
			case 't':
				table.tuples_only = true;
				break;
			case 'T':
				tool_free(const_cast<char *>(table.tableattr));
				table.tableattr = tool_strdup(vq_optarg);
				break;
			case 'U':
				replace(&options->username, vq_optarg);
				break;
			case 'v':
				set_variable_or_exit(vq_optarg);
				break;
			case 'V':
				puts("vqterm (Vortaq) " VQ_VERSION);
				exit(0);
			// Mode 1 forbids the password prompt and mode 2 asks before the first connection
			// attempt. The default, 0, asks only after the server has demanded a password.
			case 'w':
				terminal_settings.password_mode = 1;
				break;
			case 'W':
				terminal_settings.password_mode = 2;
				break;
			case 'x':
				table.expanded = 1;
				break;
			case 'X':
				options->no_vqtermrc = true;
				break;
			case '?':
				{
					// A request for help and a bad option both arrive here, so the argument just
					// consumed is compared with the two help spellings to choose between status 0
					// and usage_error.
					const char *arg = argv[vq_optind - 1];

					if (strcmp(arg, "-?") == 0 || strcmp(arg, "--help") == 0)
					{
						print_usage();
						exit(0);
					}
					usage_error();
				}
				break;
			default:
				usage_error();
		}
	}
	// Leftover arguments fill the database name first and then the user name, skipping a field
	// already set by its option: with -d shop ann, ann becomes the user name.
	for (; vq_optind < argc; vq_optind++)
	{
		if (!options->dbname)
			options->dbname = tool_strdup(argv[vq_optind]);
		else if (!options->username)
			options->username = tool_strdup(argv[vq_optind]);
		else if (!terminal_settings.quiet)
			fprintf(stderr, "%s: warning: extra command-line argument \"%s\" ignored\n",
					terminal_settings.program_name, argv[vq_optind]);
	}
}

/* Runs the first readable of name-9.3.12, name-9.3 and name. */
void
run_startup_file(const char *name)
{
	char		versioned[MAXVQPATH];

	// A more specific file that exists but cannot be read is passed over for the next candidate.
	// When none can be read nothing runs, and no message is given.
	vq_snprintf(versioned, sizeof(versioned), "%s-%s", name, VQ_VERSION);
	if (access(versioned, R_OK) == 0)
	{
		run_script_file(versioned, false, false);
		return;
	}
	vq_snprintf(versioned, sizeof(versioned), "%s-%s", name, VQ_MAJORVERSION);
	if (access(versioned, R_OK) == 0)
		run_script_file(versioned, false, false);
	else if (access(name, R_OK) == 0)
		run_script_file(name, false, false);
}

// Runs the system-wide file first and the user's file second, so that the user's settings come
// last. VQTERMRC takes the place of the file in the home directory only, and an empty value counts
// as unset.
void
read_startup_files(const char *argv0)
{
	char		exec_path[MAXVQPATH];
	char		etc_path[MAXVQPATH];
	char		file[MAXVQPATH];
	const char *env = getenv("VQTERMRC");

	if (find_my_exec(argv0, exec_path) == 0)
	{
		get_etc_path(exec_path, etc_path);
		vq_snprintf(file, sizeof(file), "%s/%s", etc_path, "vqtermrc");
		run_startup_file(file);
	}
	if (env && env[0])
		run_startup_file(env);
	else
	{
		char		home[MAXVQPATH];

		if (get_home_path(home))
		{
			vq_snprintf(file, sizeof(file), "%s/%s", home, ".vqtermrc");
			run_startup_file(file);
		}
	}
}

// Returns a connection that may have failed; the caller owns it and must test its status. A typed
// password is left in *password for the caller to wipe. Since a prompt needs *password to be null,
// a wrong password is returned as a failure and not asked for again.
WQconn *
connect_at_startup(const CommandLineOptions *options, const char *password_prompt, char **password)
{
	// The conditional covers the whole "or" expression: auto is used only when stdin and stdout
	// are both terminals and VQCLIENTENCODING is not set.
	const char *encoding = terminal_settings.not_a_terminal || getenv("VQCLIENTENCODING") ? nullptr : "auto";
	const char *dbname = options->dbname;

	if (!dbname && options->action == ACTION_LIST_DB)
		dbname = "vortaq";
	for (;;)
	{
		// Both arrays are built inside the loop so that the second attempt picks up the password
		// just read. Their entries must stay in the same order, as they are matched by position.
		const char *keywords[] = {"host", "port", "user", "password", "dbname",
								  "fallback_application_name", "client_encoding", nullptr};
		const char *values[] = {options->host, options->port, options->username, *password,
								dbname, terminal_settings.program_name, encoding, nullptr};
		WQconn	   *conn = WQconnectdbParams(keywords, values, 1);

		if (WQstatus(conn) == WQ_CONN_BAD && WQconnectionNeedsPassword(conn) && !*password &&
			terminal_settings.password_mode != 1)
		{
			WQfinish(conn);
			*password = read_password(password_prompt);
			continue;
		}
		return conn;
	}
}

}								/* namespace */

// Sets defaults, applies the command line, connects, then runs one action. Status 2 is returned
// for a failed connection and 1 for a bad command line; after that the action decides.
int
main(int argc, char **argv)
{
	/* Static: the texts it holds live as long as the program. */
	static CommandLineOptions options;
	char	   *password = nullptr;
	char		password_prompt[256];
	int			status;
	const char *columns;

	// Comes first because the error messages below start with the program name.
	terminal_settings.program_name = get_progname(argv[0]);
	// Answers help and version requests before any set-up, but only as the first argument; later
	// ones are handled by the option switch.
	if (argc > 1)
	{
		if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0)
		{
			print_usage();
			return 0;
		}
		if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0)
		{
			puts("vqterm (Vortaq) " VQ_VERSION);
			return 0;
		}
	}
	setvbuf(stderr, nullptr, _IONBF, 0);
	install_cancel_handler();

	terminal_settings.connection = nullptr;
	numeric_locale_init();
	terminal_settings.encoding = WQenv2encoding();
	terminal_settings.query_output = stdout;
	terminal_settings.query_output_is_pipe = false;
	terminal_settings.copy_stream = nullptr;
	terminal_settings.current_source = stdin;
	terminal_settings.current_source_is_interactive = false;

	PrintTableOptions &table = terminal_settings.print_options.table;

	table.format = PRINT_ALIGNED;
	table.border = 1;
	table.pager = 1;
	table.opens_table = true;
	table.closes_table = true;
	table.footer = true;
	columns = getenv("COLUMNS");
	table.env_width = columns ? atoi(columns) : 0;
	table.encoding_id = terminal_settings.encoding;
	// One redirected stream is enough: with output piped to a pager program the session already
	// counts as non-interactive.
	terminal_settings.not_a_terminal = !isatty(fileno(stdin)) || !isatty(fileno(stdout));
	terminal_settings.password_mode = 0;

	// Must precede the var_set calls below, which work on terminal_settings.variables; nothing
	// earlier in main prepares it.
	register_special_variables();
	var_set(terminal_settings.variables, "VERSION",
			VQ_PACKAGE_NAME " " VQ_VERSION ", compiled by " VQ_COMPILER_TEXT ", 64-bit");
	var_set(terminal_settings.variables, "AUTOCOMMIT", "on");
	var_set(terminal_settings.variables, "VERBOSITY", "default");
	var_set(terminal_settings.variables, "PROMPT1", "%/%R%# ");
	var_set(terminal_settings.variables, "PROMPT2", "%/%R%# ");
	var_set(terminal_settings.variables, "PROMPT3", ">> ");

	parse_command_line(argc, argv, &options);

	// Piped input is treated as a script without a file name. From here on ACTION_NONE means a
	// truly interactive session, which the -1 test below depends on.
	if (options.action == ACTION_NONE && terminal_settings.not_a_terminal)
		options.action = ACTION_FILE;
	if (options.single_txn && options.action == ACTION_NONE)
	{
		fprintf(stderr, "%s: -1 can only be used in non-interactive mode\n", terminal_settings.program_name);
		exit(1);
	}
	// Filled in after parsing so that -F wins, and as a heap copy like the one -F makes. With -z
	// alone the text stays null.
	if (!table.fieldsep.text && !table.fieldsep.zero)
		table.fieldsep.text = tool_strdup("|");
	if (!table.recordsep.text && !table.recordsep.zero)
		table.recordsep.text = tool_strdup("\n");

	if (options.username)
		vq_snprintf(password_prompt, sizeof(password_prompt), "Password for user %s: ", options.username);
	else
		strlcpy(password_prompt, "Password: ", sizeof(password_prompt));
	if (terminal_settings.password_mode == 2)
		password = read_password(password_prompt);

	terminal_settings.connection = connect_at_startup(&options, password_prompt, &password);
	if (WQstatus(terminal_settings.connection) == WQ_CONN_BAD)
	{
		fprintf(stderr, "%s: %s", terminal_settings.program_name, WQerrorMessage(terminal_settings.connection));
		WQfinish(terminal_settings.connection);
		exit(2);
	}
	/* The connection has what it needs: the typed password is wiped and freed. */
	if (password != nullptr)
	{
		// Unlike memset, this clearing is not removed by the optimiser although the memory is
		// freed right after.
		explicit_bzero(password, strlen(password));
		free(password);
		password = nullptr;
	}
	WQsetNoticeProcessor(terminal_settings.connection, notice_printer, nullptr);
	publish_connection_variables();

	if (options.action == ACTION_LIST_DB)
	{
		if (!options.no_vqtermrc)
			read_startup_files(argv[0]);
		bool		listed = show_databases(nullptr, false);

		WQfinish(terminal_settings.connection);
		return listed ? 0 : 1;
	}
	if (options.logfilename)
	{
		// Failure only gives a warning: log_file stays null and the session goes on without a log.
		terminal_settings.log_file = fopen(options.logfilename, "a");
		if (!terminal_settings.log_file)
			fprintf(stderr, "%s: could not open log file \"%s\": %s\n", terminal_settings.program_name,
					options.logfilename, strerror(errno));
	}

	switch (options.action)
	{
		case ACTION_FILE:
			if (!options.no_vqtermrc)
				read_startup_files(argv[0]);
			status = run_script_file(options.action_string, options.single_txn, false);
			break;
		case ACTION_SINGLE_SLASH:
			{
				// The scanner reads the stored command as a single input line, so beginning and
				// ending that line must enclose the command's run. Both -c forms skip the start-up
				// files.
				StatementScanner *scanner = scanner_new();

				if (terminal_settings.echo == EchoMode::all)
					puts(options.action_string);
				scanner_begin_line(scanner, options.action_string,
								   static_cast<int>(strlen(options.action_string)));
				status = run_backslash_command(scanner, nullptr) == CMD_ERROR ? 1 : 0;
				scanner_end_line(scanner);
				scanner_free(scanner);
			}
			break;
		case ACTION_SINGLE_QUERY:
			if (terminal_settings.echo == EchoMode::all)
				puts(options.action_string);
			status = send_user_query(options.action_string) ? 0 : 1;
			break;
		// Only ACTION_NONE gets here. The start-up files run before the banner, so quiet is tested
		// after they have had their chance to change it.
		default:
			if (!options.no_vqtermrc)
				read_startup_files(argv[0]);
			show_connection_banner(true);
			if (!terminal_settings.quiet)
				printf("Type \"help\" for help.\n\n");
			status = read_eval_loop(stdin);
			break;
	}

	if (terminal_settings.log_file)
		fclose(terminal_settings.log_file);
	WQfinish(terminal_settings.connection);
	terminal_settings.connection = nullptr;
	set_query_output(nullptr);
	return status;
}
