/*
 * report.cpp
 *	  Reports of the portability library (port/vq_report.h).
 *
 * The formatting engine knows no "%m", so it is replaced here, before
 * formatting, by the error text with every '%' doubled.
 */
#include "c.h"

#include "port/vq_report.h"
#include "port/vq_snprintf.h"

#include <libintl.h>

vq_port_report_hook_type vq_port_report_hook = nullptr;

void
vq_port_report(int elevel, const char *fmt, ...)
{
	int			saved_errno = errno;
	char		errtext[256];
	char		expanded[1024];
	char		message[2048];
	size_t		out = 0;
	const char *err = strerror_r(saved_errno, errtext, sizeof errtext);

	fmt = gettext(fmt);
	for (const char *p = fmt; *p != '\0' && out + 2 < sizeof expanded; p++)
	{
		if (p[0] == '%' && p[1] == 'm')
		{
			for (const char *e = err; *e != '\0' && out + 3 < sizeof expanded; e++)
			{
				if (*e == '%')
					expanded[out++] = '%';
				expanded[out++] = *e;
			}
			p++;
		}
		else if (p[0] == '%' && p[1] == '%')
		{
			expanded[out++] = *p++;
			expanded[out++] = *p;
		}
		else
			expanded[out++] = *p;
	}
	expanded[out] = '\0';

	va_list		args;

	va_start(args, fmt);
	vq_vsnprintf(message, sizeof message, expanded, args);
	va_end(args);

	if (vq_port_report_hook != nullptr)
		vq_port_report_hook(elevel, saved_errno, message);
	else
		vq_fprintf(stderr, "%s\n", message);
	errno = saved_errno;
}
