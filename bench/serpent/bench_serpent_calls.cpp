/*
 * bench_serpent_calls.cpp
 *	  The anchor of bench/serpent_bench.py: one million calls of a trivial
 *	  Python function with PyObject_Call from C++, in an interpreter started
 *	  the way the language plug-in starts it.  Prints the seconds taken.
 *
 *	  bench_serpent_calls [CALLS]
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int
main(int argc, char **argv)
{
	const long	calls = argc > 1 ? std::atol(argv[1]) : 1000000;

	Py_InitializeEx(0);

	PyObject   *globals = PyDict_New();

	PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());

	PyObject   *defined = PyRun_String("def f(i):\n\treturn i + 1\n", Py_file_input, globals, globals);

	if (defined == nullptr)
	{
		PyErr_Print();
		return 1;
	}
	Py_DECREF(defined);

	PyObject   *f = PyDict_GetItemString(globals, "f");
	long		sum = 0;
	const auto	start = std::chrono::steady_clock::now();

	for (long i = 1; i <= calls; i++)
	{
		PyObject   *arg = PyLong_FromLong(i);
		PyObject   *args = PyTuple_Pack(1, arg);
		PyObject   *result = PyObject_Call(f, args, nullptr);

		sum += PyLong_AsLong(result);
		Py_DECREF(result);
		Py_DECREF(args);
		Py_DECREF(arg);
	}

	const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

	std::printf("%.6f %ld\n", took.count(), sum);
	Py_DECREF(globals);
	return 0;
}
