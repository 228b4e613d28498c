/*
 * ping_main.cpp
 *	  The command line and the four actions of the process killer.
 *
 * A process belongs to the product when its image path starts with the
 * canonical installation directory followed by a separator, and does not
 * contain "pkill.exe" in any letter case (a copy of the killer is never
 * terminated).  A directory that is empty, cannot be resolved or resolves
 * to the root is no installation: it would make every process the
 * product's.  The killer never selects its own process, which lies under
 * the installation directory when the product ships it there.
 */
#include "ping.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string_view>

#include "processes.h"

namespace
{

constexpr const char *kVariableNames[] = {"TRQSERVER", "TRQSTOREKEEP", "TRQGATEHALL", "TRQSKETCHPAD"};
constexpr const char *kDefaultVariable = "TRQSERVER";
constexpr const char *kNotFoundMessage = "Error: Tirmano Server installation not found.";
constexpr const char *kNoneFoundMessage = "No Tirmano Server processes found.";
constexpr uint32_t kTerminationExitCode = 1;

enum class PingAction
{
	List,						/* -l */
	KillAll,					/* -ak */
	KillPids,					/* -P PID ... */
	KillMatching				/* -f TEXT */
};

struct PingCommand
{
	PingAction	action = PingAction::List;
	std::string variable = kDefaultVariable;
	std::optional<std::string> directory;	/* from -d */
	std::vector<std::string> operands;	/* the PIDs of -P, the TEXT of -f */
};

void
print_usage(FILE *out)
{
	fputs("pkill [-p TRQSERVER|TRQSTOREKEEP|TRQGATEHALL|TRQSKETCHPAD] [OPTION]\n"
		  "\t -P <pid>\n"
		  "\t\t Kills a process with the given pid.\n"
		  "\t -f <command-line>\n"
		  "\t\t Kills a process with the command line.\n"
		  "\t -l\n"
		  "\t\t Lists Tirmano Server processes.\n",
		  out);
}

/* The command, or nothing when the arguments call for the usage. */
std::optional<PingCommand>
parse_command(const std::vector<std::string> &args)
{
	PingCommand command;
	size_t		next = 0;

	if (!args.empty() && (args[0] == "-p" || args[0] == "-d"))
	{
		if (args.size() < 2)
			return std::nullopt;
		if (args[0] == "-d")
			command.directory = args[1];
		else if (std::find(std::begin(kVariableNames), std::end(kVariableNames), args[1]) !=
				 std::end(kVariableNames))
			command.variable = args[1];
		else
			return std::nullopt;
		next = 2;
	}
	if (next >= args.size())
		return std::nullopt;

	const std::string &action = args[next];
	const std::vector<std::string> rest(args.begin() + long(next) + 1, args.end());

	if (action == "-l")
		command.action = PingAction::List;
	else if (action == "-ak")
		command.action = PingAction::KillAll;
	else if (action == "-P" && !rest.empty())
	{
		command.action = PingAction::KillPids;
		command.operands = rest;
	}
	else if (action == "-f" && !rest.empty())
	{
		command.action = PingAction::KillMatching;
		command.operands.push_back(rest[0]);
	}
	else
		return std::nullopt;
	return command;
}

/* The installation directory's device form, or nothing when there is no usable one. */
std::optional<std::string>
installation_directory(const PingCommand &command, Processes &processes,
					   const std::function<const char *(const char *)> &lookup)
{
	std::string value;

	if (command.directory)
		value = *command.directory;
	else if (const char *set = lookup(command.variable.c_str()); set != nullptr)
		value = set;
	else
		return std::nullopt;

	return vq_installation_form(processes, value);
}

bool
contains_ignoring_case(std::string_view text, std::string_view part)
{
	const auto	found = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
		return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
	});

	return found != text.end() || part.empty();
}

/* The process's image path when it belongs to the product installed in directory. */
std::optional<std::string>
product_image_path(ProcessHandle &process, const std::string &directory)
{
	std::optional<std::string> path = process.image_path();

	if (!path || contains_ignoring_case(*path, "pkill.exe"))
		return std::nullopt;
	if (!vq_path_under_directory(*path, directory))
		return std::nullopt;
	return path;
}

struct SelectedProcess
{
	uint32_t	pid;
	std::unique_ptr<ProcessHandle> handle;
	std::string image_path;
};

/* The product's processes other than this one; nothing when the enumeration failed. */
std::optional<std::vector<SelectedProcess>>
select_product_processes(Processes &processes, const std::string &directory)
{
	const std::optional<std::vector<uint32_t>> pids = processes.enumerate();

	if (!pids)
		return std::nullopt;

	std::vector<SelectedProcess> selected;
	const uint32_t self = processes.current_process();

	for (const uint32_t pid : *pids)
	{
		if (pid == self)
			continue;
		std::unique_ptr<ProcessHandle> handle = processes.open(pid);

		if (!handle)
			continue;
		if (std::optional<std::string> path = product_image_path(*handle, directory))
			selected.push_back({pid, std::move(handle), std::move(*path)});
	}
	return selected;
}

void
terminate_and_report(SelectedProcess &process, FILE *out)
{
	if (process.handle->terminate(kTerminationExitCode))
		fprintf(out, "Terminated Process (%u) - %s\n", process.pid, process.image_path.c_str());
}

int
kill_given_pids(const PingCommand &command, const std::optional<std::string> &directory,
				Processes &processes, FILE *out)
{
	for (const std::string &operand : command.operands)
	{
		if (!directory)
		{
			fprintf(out, "%s\n", kNotFoundMessage);
			continue;
		}
		const uint32_t pid = parse_process_id(operand);

		if (pid == 0 || pid == processes.current_process())
			continue;
		std::unique_ptr<ProcessHandle> handle = processes.open(pid);

		if (!handle)
			continue;
		if (std::optional<std::string> path = product_image_path(*handle, *directory))
		{
			SelectedProcess process{pid, std::move(handle), std::move(*path)};

			terminate_and_report(process, out);
		}
	}
	return 0;
}

}								/* namespace */

int
ping_main(const std::vector<std::string> &args, Processes &processes,
		  const std::function<const char *(const char *)> &lookup, FILE *out)
{
	const std::optional<PingCommand> command = parse_command(args);

	if (!command)
	{
		print_usage(out);
		return kPingFailure;
	}

	const std::optional<std::string> directory = installation_directory(*command, processes, lookup);

	if (command->action == PingAction::KillPids)
		return kill_given_pids(*command, directory, processes, out);
	if (!directory)
	{
		fprintf(out, "%s\n", kNotFoundMessage);
		return kPingFailure;
	}

	std::optional<std::vector<SelectedProcess>> selected = select_product_processes(processes, *directory);

	if (!selected)
		return kPingFailure;
	switch (command->action)
	{
		case PingAction::List:
			for (const SelectedProcess &process : *selected)
				fprintf(out, "Process (%u) - %s\n", process.pid, process.image_path.c_str());
			if (selected->empty())
				fprintf(out, "%s\n", kNoneFoundMessage);
			break;
		case PingAction::KillAll:
			for (SelectedProcess &process : *selected)
				terminate_and_report(process, out);
			break;
		case PingAction::KillMatching:
			for (SelectedProcess &process : *selected)
				if (process.image_path.find(command->operands[0]) != std::string::npos)
					terminate_and_report(process, out);
			break;
		case PingAction::KillPids:
			break;
	}
	return 0;
}
