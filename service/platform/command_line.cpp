/*
 * command_line.cpp
 *	  Splitting a command line into arguments (see command_line.h).
 */
#include "command_line.h"

namespace
{

bool
is_blank(char c)
{
	return c == ' ' || c == '\t';
}

}								/* namespace */

std::vector<std::string>
vq_split_command_line(const std::string &line)
{
	std::vector<std::string> args;
	size_t		i = 0;
	const size_t n = line.size();

	/* the program */
	{
		std::string program;

		if (i < n && line[i] == '"')
		{
			for (i++; i < n && line[i] != '"'; i++)
				program += line[i];
			if (i < n)
				i++;
		}
		else
			for (; i < n && !is_blank(line[i]); i++)
				program += line[i];
		args.push_back(program);
	}
	for (;;)
	{
		while (i < n && is_blank(line[i]))
			i++;
		if (i >= n)
			break;
		std::string arg;
		bool		quoted = false;

		while (i < n && (quoted || !is_blank(line[i])))
		{
			if (line[i] == '\\')
			{
				size_t		backslashes = 0;

				while (i < n && line[i] == '\\')
				{
					backslashes++;
					i++;
				}
				if (i < n && line[i] == '"')
				{
					arg.append(backslashes / 2, '\\');
					if (backslashes % 2 == 1)
					{
						arg += '"';
						i++;
					}
				}
				else
					arg.append(backslashes, '\\');
			}
			else if (line[i] == '"')
			{
				if (quoted && i + 1 < n && line[i + 1] == '"')
				{
					arg += '"';
					i += 2;
				}
				else
				{
					quoted = !quoted;
					i++;
				}
			}
			else
				arg += line[i++];
		}
		args.push_back(arg);
	}
	return args;
}
