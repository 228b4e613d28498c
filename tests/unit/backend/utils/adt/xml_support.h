/*
 * xml_support.h
 *	  What the xml tests share: a fixture that sets the database encoding,
 *	  the session's zone (Europe/Paris) and the xmloption and xmlbinary
 *	  settings and puts them back, xml
 *	  values from C strings, and the library's process-wide handlers as a
 *	  record that can be compared before and after a call.
 */
#ifndef VQ_TESTS_ADT_XML_SUPPORT_H
#define VQ_TESTS_ADT_XML_SUPPORT_H

#include "builtin_call.h"
#include "datetime_test_util.h"

#include <string>

#include "mb/vq_wchar.h"
#include "utils/builtins.h"
#include "utils/xml_scope.h"
#include "vq_varlena.h"

class XmlTest : public DateTimeSettingsTest
{
protected:
	XmlTest() : DateTimeSettingsTest("Europe/Paris") {}

	void SetUp() override
	{
		DateTimeSettingsTest::SetUp();
		saved_encoding_ = GetDatabaseEncoding();
		saved_option_ = xmloption;
		saved_binary_ = xmlbinary;
		SetDatabaseEncoding(VQ_UTF8);
	}
	void TearDown() override
	{
		xmloption = saved_option_;
		xmlbinary = saved_binary_;
		SetDatabaseEncoding(saved_encoding_);
		DateTimeSettingsTest::TearDown();
	}

	int			saved_encoding_ = 0;
	int			saved_option_ = 0;
	int			saved_binary_ = 0;
};

inline text *
xml_text(const std::string &s)
{
	return cstring_to_text_with_len(s.data(), static_cast<int>(s.size()));
}

inline std::string
text_string(const text *t)
{
	return std::string(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t));
}

/*
 * The library's process-wide handlers: the structured-error handler and its
 * context, the generic-error function and its context, the entity loader.
 */
struct XmlLibraryState
{
	xmlStructuredErrorFunc handler;
	void	   *context;
	xmlGenericErrorFunc generic;
	void	   *generic_context;
	xmlExternalEntityLoader loader;

	static XmlLibraryState now()
	{
		return {xmlStructuredError, xmlStructuredErrorContext, xmlGenericError,
				xmlGenericErrorContext, xmlGetExternalEntityLoader()};
	}
	bool		operator==(const XmlLibraryState &o) const
	{
		return handler == o.handler && context == o.context && generic == o.generic &&
			generic_context == o.generic_context && loader == o.loader;
	}
};

/* The result of a call as text, or "ERROR <sqlstate>: <message> / <detail>". */
template <typename F>
std::string
xml_result(F &&f)
{
	std::string out;
	CaughtError e = catch_error([&] { out = f(); });

	if (!e.raised)
		return out;
	return error_text(e) + (e.detail.empty() ? "" : " / " + e.detail);
}

#endif
