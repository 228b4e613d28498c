/*
 * terminate_test.cpp
 *	  The terminate handler of client programs (no reporter): what it writes
 *	  on standard error before it aborts.
 */
#include <gtest/gtest.h>

#include "c.h"

#include <csignal>
#include <stdexcept>
#include <string>

#include "port/vq_terminate.h"

namespace
{
// Ends the process in three ways inside death test children and matches, as a whole, the line the
// terminate handler prints before SIGABRT. A second test asks for the type of the exception being
// handled, inside a catch block and after it.
[[gnu::noinline]] void
throw_runtime_error()
{
	throw std::runtime_error("boom");
}

// The throw cannot leave a noexcept function, so the runtime calls std::terminate while the
// exception is still current, and the handler can name its type.
void
escape_noexcept() noexcept
{
	throw_runtime_error();
}

[[gnu::noinline]] void
throw_int()
{
	throw 42;
}

void
escape_noexcept_with_int() noexcept
{
	throw_int();
}

TEST(TerminateHandlerDeathTest, DescribesWhatEndedTheProcess)
{
	struct Case
	{
		void		(*run) ();
		const char *expected;
	};
	const Case	cases[] = {
		{escape_noexcept, "^terminate: uncaught exception of type std::runtime_error: boom\n$"},
		{escape_noexcept_with_int, "^terminate: uncaught exception of type int\n$"},
		{[] { std::terminate(); }, "^terminate: terminate called without an active exception\n$"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.expected);
		EXPECT_EXIT(c.run(), testing::KilledBySignal(SIGABRT), c.expected);
	}
}

TEST(TerminateHandler, ExceptionTypeOfTheHandledException)
{
	try
	{
		throw std::logic_error("x");
	}
	catch (...)
	{
		EXPECT_TRUE(vq_handling_exception_of_type(typeid(std::logic_error)));
		// std::logic_error derives from std::exception, so a catch clause would match the base;
		// this comparison must not.
		EXPECT_FALSE(vq_handling_exception_of_type(typeid(std::exception))) << "exactly that type";
	}
	EXPECT_FALSE(vq_handling_exception_of_type(typeid(std::logic_error))) << "nothing handled";
}
}
