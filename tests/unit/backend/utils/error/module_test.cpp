/*
 * module_test.cpp
 *	  Errors across a shared object: a plug-in module loaded with dlopen
 *	  raises an ERROR that a recovery point here catches, and catches one
 *	  that the server code raises.
 */
#include "error_test_support.h"

#include <dlfcn.h>

#include <typeinfo>

using namespace error_test;

namespace
{
class ModuleTest : public ErrorTest
{
protected:
	void SetUp() override
	{
		ErrorTest::SetUp();
		handle_ = dlopen(ERROR_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
		ASSERT_NE(handle_, nullptr) << dlerror();
	}
	void TearDown() override
	{
		if (handle_ != nullptr)
			dlclose(handle_);
		ErrorTest::TearDown();
	}

	template <typename Fn>
	Fn lookup(const char *name)
	{
		void	   *symbol = dlsym(handle_, name);

		EXPECT_NE(symbol, nullptr) << name;
		return reinterpret_cast<Fn>(symbol);
	}

	void	   *handle_ = nullptr;
};

TEST_F(ModuleTest, ErrorsCrossTheModuleBoundary)
{
	auto		raise = lookup<void (*) (const char *)>("error_module_raise");
	auto		catch_server_error = lookup<char *(*) (void)>("error_module_catch_server_error");
	auto		unwind_type = lookup<const std::type_info *(*) (void)>("error_module_unwind_type");

	ASSERT_TRUE(raise != nullptr && catch_server_error != nullptr && unwind_type != nullptr);

	/* one type_info for the whole process, even for a module with hidden visibility */
	EXPECT_EQ(unwind_type(), &typeid(vq::ErrorUnwind));

	auto		caught = catch_error([&] { raise("raised in the module"); });

	ASSERT_TRUE(caught.has_value()) << "the ERROR of the module was not caught here";
	EXPECT_EQ(caught->message, "raised in the module");
	EXPECT_EQ(caught->sqlstate, "22000");
	EXPECT_EQ(caught->filename, "error_test_module.cpp");

	char	   *message = nullptr;
	auto		escaped = catch_error([&] { message = catch_server_error(); });

	EXPECT_FALSE(escaped.has_value()) << "the module let the server's ERROR through";
	ASSERT_NE(message, nullptr);
	EXPECT_STREQ(message, "invalid memory alloc request size 1073741824");
	EXPECT_EQ(GetMemoryChunkContext(message), test_context);
	EXPECT_TRUE(captured.empty());
}
}
