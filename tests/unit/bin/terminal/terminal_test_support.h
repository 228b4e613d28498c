/*
 * terminal_test_support.h
 *	  Helpers of the terminal's unit tests: what code writes to a standard
 *	  stream, and the release of a variable store a case made.
 */
#ifndef VQ_TERMINAL_TEST_SUPPORT_H
#define VQ_TERMINAL_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

#include "c.h"
#include "common/fe_memutils.h"
#include "settings.h"
#include "variables.h"

/* What body writes to stream (standard output or standard error). */
inline std::string
output_of(FILE *stream, const std::function<void()> &body)
{
	fflush(stream);
	int			fd = fileno(stream);
	int			saved = dup(fd);
	FILE	   *capture = tmpfile();

	dup2(fileno(capture), fd);
	body();
	fflush(stream);
	dup2(saved, fd);
	close(saved);
	std::string text;
	char		buffer[512];
	size_t		n;

	rewind(capture);
	while ((n = fread(buffer, 1, sizeof(buffer), capture)) > 0)
		text.append(buffer, n);
	fclose(capture);
	return text;
}

/* The store lives until exit in the program; in a test it goes with the case. */
inline void
free_variables(TerminalVariables space)
{
	for (TerminalVariable *v = space; v;)
	{
		TerminalVariable *next = v->next;

		pfree(v->name);
		pfree(v->value);
		pfree(v);
		v = next;
	}
}

/*
 * A case that changes the settings record: it starts from fresh settings
 * with the variable store that make_store gives, and puts the record of
 * the process back afterwards.
 */
class TerminalSettingsTest : public testing::Test
{
  protected:
	void		start(void (*make_store) ())
	{
		saved_ = terminal_settings;
		terminal_settings = TerminalSettings{};
		terminal_settings.program_name = "vqterm";
		make_store();
	}
	void		TearDown() override
	{
		free_variables(terminal_settings.variables);
		terminal_settings = saved_;
	}

  private:
	TerminalSettings saved_;
};

#endif							/* VQ_TERMINAL_TEST_SUPPORT_H */
