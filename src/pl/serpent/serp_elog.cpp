/*
 * serp_elog.cpp
 *	  Errors between Python and the server: a pending Python exception
 *	  becomes one server report with a Python-style traceback of the
 *	  procedure's own lines, and the plug-in raises Python exceptions with
 *	  translated messages.
 */
#include "serp.h"

#include "lib/stringinfo.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <libintl.h>

namespace
{

/* The text of a Python str object as a palloc'd copy, or null. */
char *
serp_str_text(PyObject *obj)
{
	if (obj == nullptr)
		return nullptr;
	PyObject   *s = PyObject_Str(obj);

	if (s == nullptr)
	{
		PyErr_Clear();
		return nullptr;
	}
	const char *utf8 = PyUnicode_AsUTF8(s);
	char	   *result = utf8 != nullptr ? pstrdup(utf8) : nullptr;

	if (utf8 == nullptr)
		PyErr_Clear();
	Py_DECREF(s);
	return result;
}

char *
serp_attr_text(PyObject *obj, const char *attr)
{
	PyObject   *value = PyObject_GetAttrString(obj, attr);

	if (value == nullptr)
	{
		PyErr_Clear();
		return nullptr;
	}
	char	   *text = serp_str_text(value);

	Py_DECREF(value);
	return text;
}

void
serp_read_sqlstate_attr(PyObject *value, int *sqlstate)
{
	char	   *text = serp_attr_text(value, "sqlstate");

	if (text == nullptr)
		return;
	if (strlen(text) == 5 && strspn(text, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") == 5)
		*sqlstate = MAKE_SQLSTATE(text[0], text[1], text[2], text[3], text[4]);
	pfree(text);
}

void
serp_get_spi_error_data(PyObject *value, int *sqlstate, char **detail, char **hint, char **query, int *position)
{
	PyObject   *spidata = PyObject_GetAttrString(value, "spidata");

	if (spidata == nullptr)
	{
		PyErr_Clear();
		serp_read_sqlstate_attr(value, sqlstate);
		return;
	}
	const char *d = nullptr;
	const char *h = nullptr;
	const char *q = nullptr;

	if (PyArg_ParseTuple(spidata, "izzzi", sqlstate, &d, &h, &q, position))
	{
		*detail = d != nullptr ? pstrdup(d) : nullptr;
		*hint = h != nullptr ? pstrdup(h) : nullptr;
		*query = q != nullptr ? pstrdup(q) : nullptr;
	}
	PyErr_Clear();
	Py_DECREF(spidata);
}

/*
 * Takes the pending exception and describes it: the exception text, the
 * traceback text and the number of traceback entries walked.
 */
void
serp_traceback(char **xmsg, char **tbmsg, int *tb_depth)
{
	PyObject   *e;
	PyObject   *v;
	PyObject   *tb;

	*xmsg = nullptr;
	*tbmsg = nullptr;
	*tb_depth = 0;
	PyErr_Fetch(&e, &v, &tb);
	if (e == nullptr)
		return;
	PyErr_NormalizeException(&e, &v, &tb);

	char	   *name = serp_attr_text(e, "__name__");
	char	   *module = name != nullptr ? serp_attr_text(e, "__module__") : nullptr;
	char	   *vstr = v != nullptr ? serp_str_text(v) : nullptr;
	StringInfoData xstr;

	initStringInfo(&xstr);
	if (name == nullptr || module == nullptr)
		appendStringInfoString(&xstr, "unrecognized exception");
	else if (strcmp(module, "builtins") == 0 || strcmp(module, "__main__") == 0 ||
			 strcmp(module, "exceptions") == 0)
		appendStringInfoString(&xstr, name);
	else
		appendStringInfo(&xstr, "%s.%s", module, name);
	appendStringInfo(&xstr, ": %s", vstr != nullptr ? vstr : "unknown");
	*xmsg = xstr.data;

	StringInfoData tbstr;

	initStringInfo(&tbstr);
	appendStringInfoString(&tbstr, "Traceback (most recent call last):");

	SerpProcedureRecord *proc = nullptr;

	VQ_TRY();
	{
		proc = Serp_current_execution_context()->curr_proc;
	}
	VQ_CATCH();
	{
		FlushErrorState();
	}
	VQ_END_TRY();

	while (tb != nullptr && tb != Py_None)
	{
		PyObject   *lineno = PyObject_GetAttrString(tb, "tb_lineno");
		PyObject   *frame = lineno != nullptr ? PyObject_GetAttrString(tb, "tb_frame") : nullptr;
		PyObject   *code = frame != nullptr ? PyObject_GetAttrString(frame, "f_code") : nullptr;
		PyObject   *fname = code != nullptr ? PyObject_GetAttrString(code, "co_name") : nullptr;
		PyObject   *filename = fname != nullptr ? PyObject_GetAttrString(code, "co_filename") : nullptr;
		const char *missing = lineno == nullptr ? "could not get line number from Python traceback"
			: frame == nullptr ? "could not get frame from Python traceback"
			: code == nullptr ? "could not get code object from Python frame"
			: fname == nullptr ? "could not get function name from Python code object"
			: filename == nullptr ? "could not get file name from Python code object" : nullptr;

		if (missing != nullptr)
		{
			Py_XDECREF(lineno);
			Py_XDECREF(frame);
			Py_XDECREF(code);
			Py_XDECREF(fname);
			Py_DECREF(tb);
			Py_XDECREF(v);
			Py_DECREF(e);
			PyErr_Clear();
			elog(ERROR, "%s", missing);
		}
		if (*tb_depth > 0)
		{
			const long	line = PyLong_AsLong(lineno);
			const char *fnamestr = *tb_depth == 1 ? "<module>" : PyUnicode_AsUTF8(fname);
			const char *file = PyUnicode_AsUTF8(filename);

			if (fnamestr == nullptr)
				fnamestr = "";
			if (proc != nullptr && proc->proname != nullptr)
				appendStringInfo(&tbstr, "\n  Serpent function \"%s\", line %ld, in %s", proc->proname, line - 1,
								 fnamestr);
			else
				appendStringInfo(&tbstr, "\n  Serpent anonymous code block, line %ld, in %s", line - 1, fnamestr);
			if (proc != nullptr && file != nullptr && strcmp(file, "<string>") == 0)
			{
				char	   *srcline = Serp_source_line(proc->src, static_cast<int>(line));

				if (srcline != nullptr)
				{
					appendStringInfo(&tbstr, "\n    %s", srcline);
					pfree(srcline);
				}
			}
			PyErr_Clear();
		}
		Py_DECREF(lineno);
		Py_DECREF(frame);
		Py_DECREF(code);
		Py_DECREF(fname);
		Py_DECREF(filename);

		PyObject   *next = PyObject_GetAttrString(tb, "tb_next");

		Py_DECREF(tb);
		if (next == nullptr)
		{
			Py_XDECREF(v);
			Py_DECREF(e);
			PyErr_Clear();
			elog(ERROR, "could not traverse Python traceback");
		}
		tb = next;
		(*tb_depth)++;
	}
	Py_XDECREF(tb);
	*tbmsg = tbstr.data;
	if (name != nullptr)
		pfree(name);
	if (module != nullptr)
		pfree(module);
	if (vstr != nullptr)
		pfree(vstr);
	Py_XDECREF(v);
	Py_DECREF(e);
}

void
serp_velog(int elevel, const char *fmt, va_list ap)
{
	int			sqlstate = 0;
	char	   *detail = nullptr;
	char	   *hint = nullptr;
	char	   *query = nullptr;
	int			position = 0;
	PyObject   *exc;
	PyObject   *val;
	PyObject   *tb;

	if (elevel >= ERROR)
		Serp_interrupt_error_first();
	PyErr_Fetch(&exc, &val, &tb);
	if (exc != nullptr)
	{
		PyErr_NormalizeException(&exc, &val, &tb);
		if (val != nullptr && PyErr_GivenExceptionMatches(val, Serp_exc_spi_error))
			serp_get_spi_error_data(val, &sqlstate, &detail, &hint, &query, &position);
		else if (val != nullptr && PyErr_GivenExceptionMatches(val, Serp_exc_fatal))
			elevel = FATAL;
		PyErr_Clear();
	}
	PyErr_Restore(exc, val, tb);

	char	   *xmsg;
	char	   *tbmsg;
	int			tb_depth;

	serp_traceback(&xmsg, &tbmsg, &tb_depth);

	char	   *emsg = nullptr;

	if (fmt != nullptr)
	{
		StringInfoData buf;

		initStringInfo(&buf);
		for (;;)
		{
			va_list		copy;

			va_copy(copy, ap);
			const bool	done = appendStringInfoVA(&buf, dgettext(TEXTDOMAIN, fmt), copy);

			va_end(copy);
			if (done)
				break;
			enlargeStringInfo(&buf, buf.capacity);
		}
		emsg = buf.data;
		if (xmsg != nullptr)
			detail = xmsg;
	}
	const char *primary = emsg != nullptr ? emsg : xmsg;

	ereport(elevel,
			(errcode(sqlstate != 0 ? sqlstate : ERRCODE_INTERNAL_ERROR),
			 errmsg_internal("%s", primary != nullptr ? primary : "no exception data"),
			 detail != nullptr ? errdetail_internal("%s", detail) : 0,
			 tb_depth > 0 && tbmsg != nullptr ? errcontext("%s", tbmsg) : 0,
			 hint != nullptr ? errhint("%s", hint) : 0,
			 query != nullptr ? internalerrquery(query) : 0,
			 position != 0 ? internalerrposition(position) : 0));
	if (emsg != nullptr)
		pfree(emsg);
	if (xmsg != nullptr)
		pfree(xmsg);
	if (tbmsg != nullptr)
		pfree(tbmsg);
}

}								/* namespace */

void
Serp_elog(int elevel, const char *fmt, ...)
{
	va_list		ap;

	va_start(ap, fmt);
	serp_velog(elevel, fmt, ap);
	va_end(ap);
}

void
Serp_elog_error(const char *fmt, ...)
{
	va_list		ap;

	va_start(ap, fmt);
	serp_velog(ERROR, fmt, ap);
	va_end(ap);
	__builtin_unreachable();
}

void
Serp_exception_set(PyObject *exc, const char *fmt, ...)
{
	char		buf[1024];
	va_list		ap;

	va_start(ap, fmt);
	vsnprintf(buf, sizeof(buf), dgettext(TEXTDOMAIN, fmt), ap);
	va_end(ap);
	PyErr_SetString(exc, buf);
}

void
Serp_exception_set_plural(PyObject *exc, const char *fmt_singular, const char *fmt_plural, unsigned long n, ...)
{
	char		buf[1024];
	va_list		ap;

	va_start(ap, n);
	vsnprintf(buf, sizeof(buf), dngettext(TEXTDOMAIN, fmt_singular, fmt_plural, n), ap);
	va_end(ap);
	PyErr_SetString(exc, buf);
}

void
Serp_error_to_exception(MemoryContext oldcontext)
{
	SwitchToMemoryContext(oldcontext);
	ErrorData  *edata = CopyErrorData();

	FlushErrorState();
	if (!PyErr_Occurred())
		Serp_exception_set(Serp_exc_error, "%s", edata->message);
	Serp_note_server_error(edata);
	FreeErrorData(edata);
}

char *
Serp_source_line(const char *src, int lineno)
{
	if (lineno < 1 || src == nullptr)
		return nullptr;

	const char *s = src;
	const char *next = src;
	int			current = 0;

	while (current < lineno)
	{
		s = next;
		next = *s != '\0' ? strchr(s + 1, '\n') : nullptr;
		current++;
		if (next == nullptr)
			break;
	}
	if (current != lineno)
		return nullptr;
	while (*s != '\0' && isspace(static_cast<unsigned char>(*s)))
		s++;
	if (next == nullptr)
		return pstrdup(s);
	if (next < s)
		return nullptr;
	return pnstrdup(s, static_cast<size_t>(next - s));
}
