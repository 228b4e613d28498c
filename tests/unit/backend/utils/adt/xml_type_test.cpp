/*
 * xml_type_test.cpp
 *	  The xml type: input in both parse modes, output and its rewritten
 *	  declaration, the declaration reader and writer with their error
 *	  codes, binary receive with a declared encoding, the well-formedness
 *	  tests, IS DOCUMENT and XMLSERIALIZE, and the safety of every parse:
 *	  external entities read nothing, entity expansion is bounded, an
 *	  allocation failure inside the library's callback surfaces as an
 *	  ERROR, and the library's handlers read back as before on every path.
 */
#include "xml_support.h"
#include "vq_test_cluster.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <libxml/parserInternals.h>

#include "utils/memutils.h"

namespace
{

std::string
input_output(const std::string &doc)
{
	return xml_result([&] {
		Datum		v = call_builtin("xml_in", CStringGetDatum(doc.c_str()));

		return out_text("xml_out", v);
	});
}

TEST_F(XmlTest, InputByModeAndOutputDeclaration)
{
	struct Case
	{
		int			option;
		std::string doc;
		std::string expected;
	};
	const std::string bad_doc = "ERROR 2200M: invalid XML document";
	const std::vector<Case> cases = {
		{XML_OPTION_CONTENT, "abc", "abc"},
		{XML_OPTION_CONTENT, "<a/><b/>", "<a/><b/>"},
		{XML_OPTION_DOCUMENT, "<a/>", "<a/>"},
		{XML_OPTION_DOCUMENT, "<?xml version=\"1.0\"?><a/>", "<a/>"},
		{XML_OPTION_CONTENT, "<?xml version=\"1.0\"?><a/>", "<a/>"},
		/* a declaration that says more than version 1.0 is kept, with its line break */
		{XML_OPTION_CONTENT, "<?xml version=\"1.1\"?>\n<a/>", "<?xml version=\"1.1\"?>\n<a/>"},
		/* a dropped declaration takes its own line break only */
		{XML_OPTION_CONTENT, "<?xml version=\"1.0\" encoding=\"LATIN1\"?>\n<a/>", "<a/>"},
		{XML_OPTION_CONTENT, "\n<a/>", "\n<a/>"},
		{XML_OPTION_DOCUMENT, "<?xml version='1.0' standalone='yes'?><a/>",
		 "<?xml version=\"1.0\" standalone=\"yes\"?><a/>"},
		{XML_OPTION_CONTENT, "<?xml-stylesheet href=\"s\"?><a/>",
		 "<?xml-stylesheet href=\"s\"?><a/>"},
		{XML_OPTION_DOCUMENT, "abc", bad_doc},
		{XML_OPTION_DOCUMENT, "<a/><b/>", bad_doc},
		{XML_OPTION_DOCUMENT, "<a>", bad_doc},
		{XML_OPTION_CONTENT, "<a>", "ERROR 2200N: invalid XML content"},
		{XML_OPTION_CONTENT, "<a></b>", "ERROR 2200N: invalid XML content"},
	};

	for (const Case &c : cases)
	{
		xmloption = c.option;
		std::string got = input_output(c.doc);

		/* the collected library messages are the detail: compare the message only */
		EXPECT_EQ(got.substr(0, got.find(" / ")), c.expected) << c.option << " " << c.doc;
	}
}

TEST_F(XmlTest, ParseErrorsCarryTheLibraryMessagesAsDetail)
{
	xmloption = XML_OPTION_DOCUMENT;
	CaughtError e = catch_error([] { call_builtin("xml_in", CStringGetDatum("<a>\n<b></a>")); });

	ASSERT_TRUE(e.raised);
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_XML_DOCUMENT);
	/* framed by line numbers, each message followed by its file context */
	EXPECT_EQ(e.detail.rfind("line 2: ", 0), 0u) << e.detail;
	EXPECT_NE(e.detail.find("<b></a>"), std::string::npos) << e.detail;
	EXPECT_NE(e.detail.find("^"), std::string::npos) << e.detail;
	EXPECT_NE(e.detail.back(), '\n');
}

TEST_F(XmlTest, DeclarationReader)
{
	struct Case
	{
		std::string text;
		int			code;
		size_t		len;
		const char *version;
		const char *encoding;
		int			standalone;
	};
	const std::vector<Case> cases = {
		{"<a/>", 0, 0, nullptr, nullptr, -1},
		{"<?xml version=\"1.0\"?><a/>", 0, 21, "1.0", nullptr, -1},
		{"<?xml  version='1.0' standalone='yes'?>", 0, 39, "1.0", nullptr, 1},
		{"<?xml\tversion=\"1.1\"\nencoding='LATIN1' standalone=\"no\" ?>x", 0, 56, "1.1", "LATIN1",
		 0},
		{"<?xml-stylesheet href=\"s\"?>", 0, 0, nullptr, nullptr, -1},
		{"<?xml\xc3\x80 x?>", 0, 0, nullptr, nullptr, -1},
		{"<?xml version=\"1.0\"standalone=\"yes\"?>", 65, 0, nullptr, nullptr, -1},
		{"<?xml version=\"1.0\"encoding=\"UTF-8\"?>", 65, 0, nullptr, nullptr, -1},
		{"<?xml?>", 65, 0, nullptr, nullptr, -1},
		{"<?xml encoding=\"UTF-8\"?>", 96, 0, nullptr, nullptr, -1},
		{"<?xml version 1.0?>", 96, 0, nullptr, nullptr, -1},
		{"<?xml version=\"1.0?>", 96, 0, nullptr, nullptr, -1},
		{"<?xml version=\"1.0\" encoding=UTF-8?>", 101, 0, nullptr, nullptr, -1},
		{"<?xml version=\"1.0\" standalone=\"maybe\"?>", 78, 0, nullptr, nullptr, -1},
		{"<?xml version=\"1.0\" standalone='yes\"?>", 78, 0, nullptr, nullptr, -1},
		{"<?xml version=\"1.0\" x?>", 57, 0, nullptr, nullptr, -1},
		{"<?xml version=\"1.0\" encoding=\"\xc3\xa9\"?>", 9, 0, nullptr, nullptr, -1},
	};

	for (const Case &c : cases)
	{
		size_t		len = 99;
		unsigned char *version = nullptr;
		unsigned char *encoding = nullptr;
		int			standalone = 5;
		int			code = xml_read_declaration(reinterpret_cast<const unsigned char *>(c.text.c_str()),
												&len, &version, &encoding, &standalone);
		auto		str = [](const unsigned char *s) {
			return s == nullptr ? std::string("(none)") : std::string(reinterpret_cast<const char *>(s));
		};

		EXPECT_EQ(code, c.code) << c.text;
		EXPECT_EQ(len, c.len) << c.text;
		EXPECT_EQ(str(version), str(reinterpret_cast<const unsigned char *>(c.version))) << c.text;
		EXPECT_EQ(str(encoding), str(reinterpret_cast<const unsigned char *>(c.encoding))) << c.text;
		EXPECT_EQ(standalone, c.standalone) << c.text;
	}
}

TEST_F(XmlTest, BadDeclarationsInContentHaveTheirDetails)
{
	struct Case
	{
		const char *doc;
		const char *detail;
	};
	const std::vector<Case> cases = {
		{"<?xml version=\"1.0\"standalone=\"yes\"?><a/>", "Space required."},
		{"<?xml encoding=\"UTF-8\"?><a/>", "Malformed declaration: missing version."},
		{"<?xml version=\"1.0\" encoding=\"\xc3\xa9\"?><a/>", "Invalid character value."},
		{"<?xml version=\"1.0\" standalone=\"0\"?>", "standalone accepts only 'yes' or 'no'."},
		{"<?xml version=\"1.0\" encoding=\"x\" ?", "Parsing XML declaration: '?>' expected."},
		{"<?xml version=\"1.0\" encoding=?>", "Missing encoding in text declaration."},
	};

	xmloption = XML_OPTION_CONTENT;
	for (const Case &c : cases)
		EXPECT_EQ(input_output(c.doc),
				  std::string("ERROR 2200N: invalid XML content: invalid XML declaration / ") +
				  c.detail) << c.doc;
}

TEST_F(XmlTest, DeclarationWriter)
{
	struct Case
	{
		const char *version;
		int			encoding;
		int			standalone;
		const char *expected;	/* null: nothing written */
	};
	const std::vector<Case> cases = {
		{nullptr, VQ_SQL_ASCII, -1, nullptr},
		{"1.0", VQ_UTF8, -1, nullptr},
		{"1.1", VQ_UTF8, -1, "<?xml version=\"1.1\"?>"},
		{nullptr, VQ_LATIN1, -1, "<?xml version=\"1.0\" encoding=\"LATIN1\"?>"},
		{"1.0", VQ_SQL_ASCII, 1, "<?xml version=\"1.0\" standalone=\"yes\"?>"},
		{nullptr, VQ_SQL_ASCII, 0, "<?xml version=\"1.0\" standalone=\"no\"?>"},
	};

	for (const Case &c : cases)
	{
		StringInfoData buf;

		initStringInfo(&buf);
		bool		written = xml_write_declaration(
			&buf, reinterpret_cast<const unsigned char *>(c.version), c.encoding, c.standalone);

		EXPECT_EQ(written, c.expected != nullptr);
		EXPECT_EQ(std::string(buf.data), c.expected ? c.expected : "");
	}

	/* send writes the output text: a 1.0 declaration dropped in UTF8 */
	Datum		sent = call_builtin("xml_send", PointerGetDatum(xml_text("<?xml version=\"1.0\"?><a/>")));

	ASSERT_TRUE(vq_get_client_encoding() == VQ_UTF8 || vq_get_client_encoding() == VQ_SQL_ASCII);
	EXPECT_EQ(text_string(reinterpret_cast<text *>(DatumGetPointer(sent))), "<a/>");

	/* send's text names a client encoding other than UTF8 */
	EXPECT_EQ(std::string(xml_output_text(xml_text("<a/>"), VQ_LATIN1)),
			  "<?xml version=\"1.0\" encoding=\"LATIN1\"?><a/>");
}

/* Captures the WARNINGs reported while it lives. */
class WarningCapture
{
public:
	WarningCapture() : saved_(emit_log_hook)
	{
		current_ = this;
		emit_log_hook = [](ErrorData *e) {
			if (e->elevel == WARNING)
				current_->warnings.push_back(unpack_sql_state(e->sqlerrcode) + std::string(" ") +
											 e->message + " / " + (e->detail ? e->detail : ""));
		};
	}
	~WarningCapture() { emit_log_hook = saved_; }

	std::vector<std::string> warnings;

private:
	static inline WarningCapture *current_ = nullptr;
	emit_log_hook_type saved_;
};

TEST_F(XmlTest, UnreadableStoredDeclarationIsWrittenUnchangedWithAWarning)
{
	WarningCapture capture;
	const char *stored = "<?xml version=\"1.0\"standalone='yes'?><a/>";

	EXPECT_EQ(out_text("xml_out", PointerGetDatum(xml_text(stored))), stored);
	ASSERT_EQ(capture.warnings.size(), 1u);
	EXPECT_EQ(capture.warnings[0],
			  "XX000 could not parse XML declaration in stored value / Space required.");
}

/* External DTDs are never read, so an entity they might declare is neither error nor warning. */
TEST_F(XmlTest, UndeclaredEntityOfAnUnreadDtdIsAcceptedSilently)
{
	WarningCapture capture;

	xmloption = XML_OPTION_DOCUMENT;
	EXPECT_EQ(input_output("<!DOCTYPE a SYSTEM \"a.dtd\"><a>&undeclared;</a>"),
			  "<!DOCTYPE a SYSTEM \"a.dtd\"><a>&undeclared;</a>");
	EXPECT_TRUE(capture.warnings.empty()) << capture.warnings[0];

	/* without a DTD the reference is an error */
	EXPECT_EQ(input_output("<a>&undeclared;</a>").substr(0, 33), "ERROR 2200M: invalid XML document");
}

TEST_F(XmlTest, WellFormednessTestsRaiseNothing)
{
	struct Case
	{
		const char *fn;
		int			option;
		const char *doc;
		const char *expected;
	};
	const std::vector<Case> cases = {
		{"xml_is_well_formed_document", XML_OPTION_CONTENT, "<a>", "f"},
		{"xml_is_well_formed_document", XML_OPTION_CONTENT, "<a/>", "t"},
		{"xml_is_well_formed_document", XML_OPTION_CONTENT, "abc", "f"},
		{"xml_is_well_formed_content", XML_OPTION_DOCUMENT, "abc", "t"},
		{"xml_is_well_formed_content", XML_OPTION_DOCUMENT, "<a><b>", "f"},
		{"xml_is_well_formed", XML_OPTION_DOCUMENT, "<a/><b/>", "f"},
		{"xml_is_well_formed", XML_OPTION_CONTENT, "<a/><b/>", "t"},
	};

	for (const Case &c : cases)
	{
		xmloption = c.option;
		EXPECT_EQ(call_text(c.fn, {{"text", c.doc}}, "bool"), c.expected) << c.fn << " " << c.doc;
	}
}

TEST_F(XmlTest, IsDocumentAndSerialize)
{
	EXPECT_TRUE(xml_is_document(xml_text("<a/>")));
	EXPECT_FALSE(xml_is_document(xml_text("<a/><b/>")));
	EXPECT_EQ(xml_result([] {
		return text_string(xmltotext_with_xmloption(xml_text("<a/><b/>"), XML_OPTION_CONTENT));
	}), "<a/><b/>");
	EXPECT_EQ(xml_result([] {
		return text_string(xmltotext_with_xmloption(xml_text("<a/><b/>"), XML_OPTION_DOCUMENT));
	}), "ERROR 2200L: not an XML document");
	EXPECT_EQ(xml_result([] {
		return text_string(xmlparse(xml_text("<a/><b/>"), XML_OPTION_DOCUMENT, false));
	}).substr(0, 33), "ERROR 2200M: invalid XML document");
	EXPECT_EQ(call_text("xmlvalidate", {{"xml", "<a/>"}, {"text", "x"}}, "bool"),
			  "ERROR 0A000: xmlvalidate is not implemented");
	EXPECT_EQ(call_text("texttoxml", {{"text", "<a/>"}}, "xml"), "<a/>");
	EXPECT_EQ(call_text("xmltotext", {{"xml", "<?xml version=\"1.0\"?><a/>"}}, "text"),
			  "<?xml version=\"1.0\"?><a/>");
}

#ifdef MEMORY_CONTEXT_CHECKING
/* Fails the nth allocation from here on; stops counting when it goes, unwinding or not. */
struct CountdownGuard
{
	explicit CountdownGuard(long n) { alloc_set_fail_countdown = n; }
	~CountdownGuard() { alloc_set_fail_countdown = 0; }
};

/* An error other than "invalid XML document" is not a false answer. */
TEST_F(XmlTest, IsDocumentLetsOtherErrorsThrough)
{
	text	   *doc = xml_text("<a/>");
	CaughtError e = catch_error([&] {
		CountdownGuard guard(1);

		xml_is_document(doc);
	});

	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.sqlerrcode, ERRCODE_OUT_OF_MEMORY);
}
#endif

std::string
receive(const std::string &bytes)
{
	return xml_result([&] {
		StringInfoData buf;

		initStringInfo(&buf);
		appendBinaryStringInfo(&buf, bytes.data(), static_cast<int>(bytes.size()));
		return text_string(reinterpret_cast<text *>(DatumGetPointer(call_builtin("xml_recv", PointerGetDatum(&buf)))));
	});
}

TEST_F(XmlTest, ReceiveConvertsFromTheDeclaredEncoding)
{
	xmloption = XML_OPTION_DOCUMENT;
	/* The declared encoding is the one converted from; none means UTF-8. */
	EXPECT_EQ(receive("<?xml version=\"1.0\" encoding=\"LATIN1\"?><a>\xe9</a>"),
			  "<?xml version=\"1.0\" encoding=\"LATIN1\"?><a>\xc3\xa9</a>");
	EXPECT_EQ(receive("<a>\xc3\xa9</a>"), "<a>\xc3\xa9</a>");
	EXPECT_EQ(receive("<?xml version=\"1.0\" encoding=\"nonesuch\"?><a/>"),
			  "ERROR 22023: invalid encoding name \"nonesuch\"");
	EXPECT_EQ(receive("<a>").substr(0, 33), "ERROR 2200M: invalid XML document");
}

/*
 * A session of a test cluster, whose catalog holds the default conversions
 * of a new cluster (LATIN1 to UTF-8 among them, through the conversion
 * plug-in), in a UTF-8 database, inside a transaction.
 */
/*
 * The plug-in resolves the table converters from this program, which
 * otherwise has no use for them: naming them here links them in.
 */
[[gnu::used]] const void *const kConvertersForThePlugin[] = {reinterpret_cast<const void *>(&UtfToLocal),
															 reinterpret_cast<const void *>(&LocalToUtf)};

class XmlReceiveConversionTest : public VqClusterTransactionTest
{
protected:
	void SetUp() override
	{
		VqClusterTransactionTest::SetUp();
		if (HasFatalFailure())
			return;
		saved_encoding_ = GetDatabaseEncoding();
		saved_option_ = xmloption;
		SetDatabaseEncoding(VQ_UTF8);
		xmloption = XML_OPTION_DOCUMENT;
	}
	void TearDown() override
	{
		xmloption = saved_option_;
		SetDatabaseEncoding(saved_encoding_);
		VqClusterTransactionTest::TearDown();
	}

	int			saved_encoding_ = 0;
	int			saved_option_ = 0;
};

/* With the procedure, a LATIN1 byte is stored as its UTF-8 character. */
TEST_F(XmlReceiveConversionTest, DeclaredLatin1IsConverted)
{
	EXPECT_EQ(receive("<?xml version=\"1.0\" encoding=\"LATIN1\"?><a>\xe9</a>"),
			  "<?xml version=\"1.0\" encoding=\"LATIN1\"?><a>\xc3\xa9</a>");
	EXPECT_EQ(receive("<?xml version=\"1.0\" encoding=\"LATIN1\"?><a>\xe9</b>").substr(0, 33),
			  "ERROR 2200M: invalid XML document");
}

/* The text of the document element's content after a document-mode parse. */
std::string
parsed_content(const std::string &doc)
{
	return xml_result([&] {
		VqXmlDoc	parsed = xml_parse_value(xml_text(doc), XML_OPTION_DOCUMENT, true, VQ_UTF8);
		VqXmlChars	content(xmlNodeGetContent(xmlDocGetRootElement(parsed.get())));

		return std::string(reinterpret_cast<const char *>(content.get()));
	});
}

TEST_F(XmlTest, ExternalEntitiesReadNothing)
{
	char		path[] = "/tmp/vq_xml_entityXXXXXX";
	int			fd = mkstemp(path);

	ASSERT_GE(fd, 0);
	ASSERT_EQ(write(fd, "SECRET", 6), 6);
	close(fd);

	/* a listening loopback port: the parse must not connect to it */
	int			listener = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in addr = {};
	socklen_t	addrlen = sizeof addr;

	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
	ASSERT_EQ(listen(listener, 4), 0);
	ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &addrlen), 0);

	std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
	const std::vector<std::string> docs = {
		std::string("<!DOCTYPE a [<!ENTITY e SYSTEM \"file://") + path + "\">]><a>[&e;]</a>",
		std::string("<!DOCTYPE a [<!ENTITY e SYSTEM \"") + path + "\">]><a>[&e;]</a>",
		"<!DOCTYPE a [<!ENTITY e SYSTEM \"" + url + "\">]><a>[&e;]</a>",
		"<!DOCTYPE a SYSTEM \"" + url + "\"><a>[]</a>",
		"<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><a>[]</a>",
	};

	for (const std::string &doc : docs)
		EXPECT_EQ(parsed_content(doc), "[]") << doc;

	pollfd		p = {listener, POLLIN, 0};

	EXPECT_EQ(poll(&p, 1, 0), 0) << "a connection arrived";
	close(listener);
	unlink(path);

	/* the loader itself: an empty stream for anything asked */
	VqXmlParserCtxt ctxt(xmlNewParserCtxt());
	xmlParserInputPtr in = xml_empty_entity_loader(path, nullptr, ctxt.get());

	ASSERT_NE(in, nullptr);
	EXPECT_EQ(in->cur[0], '\0');
	xmlFreeInputStream(in);
}

TEST_F(XmlTest, EntityExpansionIsBounded)
{
	std::string doc = "<!DOCTYPE a [<!ENTITY e0 \"lollollollollollollollollollol\">";

	for (int i = 1; i < 10; i++)
	{
		std::string prev = "&e" + std::to_string(i - 1) + ";";
		std::string refs;

		for (int j = 0; j < 10; j++)
			refs += prev;
		doc += "<!ENTITY e" + std::to_string(i) + " \"" + refs + "\">";
	}
	doc += "]><a>&e9;</a>";

	EXPECT_EQ(parsed_content(doc).substr(0, 33), "ERROR 2200M: invalid XML document");
	EXPECT_EQ(xml_result([&] { return std::to_string(xml_is_document(xml_text(doc))); }), "0");
}

void
sentinel_handler(void *, xmlErrorPtr)
{
}

xmlParserInputPtr
sentinel_loader(const char *, const char *, xmlParserCtxtPtr)
{
	return nullptr;
}

/* Every error path of a scope puts the caller's handlers and loader back. */
TEST_F(XmlTest, HandlersReadBackAfterEveryPath)
{
	int			sentinel_context = 0;
	XmlLibraryState before_default = XmlLibraryState::now();

	xmlSetStructuredErrorFunc(&sentinel_context, sentinel_handler);
	xmlExternalEntityLoader saved_loader = xmlGetExternalEntityLoader();

	xmlSetExternalEntityLoader(sentinel_loader);

	XmlLibraryState before = XmlLibraryState::now();
	struct Case
	{
		const char *fn;
		int			option;
		const char *doc;
	};
	const std::vector<Case> cases = {
		{"xml_in", XML_OPTION_DOCUMENT, "<a>"},
		{"xml_in", XML_OPTION_DOCUMENT, "<a/>"},
		{"xml_in", XML_OPTION_CONTENT, "<a></b>"},
		{"xml_in", XML_OPTION_CONTENT, "<?xml version=1?>"},
		{"xml_in", XML_OPTION_CONTENT, "<a/>"},
	};

	for (const Case &c : cases)
	{
		xmloption = c.option;
		catch_error([&] { call_builtin(c.fn, CStringGetDatum(c.doc)); });
		EXPECT_TRUE(XmlLibraryState::now() == before) << c.doc;
	}
	for (const char *doc : {"<a>", "<a/>"})
	{
		call_builtin("xml_is_well_formed_document", PointerGetDatum(xml_text(doc)));
		EXPECT_TRUE(XmlLibraryState::now() == before) << doc;
	}

	xmlSetStructuredErrorFunc(before_default.context, before_default.handler);
	xmlSetExternalEntityLoader(saved_loader);
}

#ifdef MEMORY_CONTEXT_CHECKING
/*
 * An allocation that fails while the library's error callback collects a
 * message is kept by the callback, which returns to the library normally;
 * it is raised as 53200 once the library call has returned.  The library
 * allocates with its own malloc, so the first allocations from the
 * server's memory during the call are the callback's.
 */
TEST_F(XmlTest, AllocationFailureInTheCallbackSurfacesAsOutOfMemory)
{
	XmlLibraryState before = XmlLibraryState::now();

	for (long n : {1, 2, 3})
	{
		bool		returned = false;
		int			well_formed = -1;
		CaughtError e = catch_error([&] {
			VqXmlErrorScope scope(XML_STRICT_WELLFORMED);
			VqXmlParserCtxt ctxt(xmlNewParserCtxt());

			{
				CountdownGuard guard(n);
				VqXmlDoc	doc(xmlCtxtReadDoc(ctxt.get(),
											   reinterpret_cast<const xmlChar *>("<a>\n<b></a>"),
											   nullptr, "UTF-8", 0));

				returned = true;
				well_formed = ctxt->wellFormed;
			}
			scope.check();
		});

		EXPECT_TRUE(returned) << n << ": the error crossed the library";
		EXPECT_EQ(well_formed, 0) << n;
		EXPECT_TRUE(e.raised) << n;
		EXPECT_EQ(e.sqlerrcode, ERRCODE_OUT_OF_MEMORY) << n << ": " << e.message;
		EXPECT_TRUE(XmlLibraryState::now() == before) << n;
	}
}

/* Whichever allocation of xml_in fails, the answer is 53200 or the parse error, handlers restored. */
TEST_F(XmlTest, EveryAllocationFailureOfInputIsAnError)
{
	XmlLibraryState before = XmlLibraryState::now();
	const char *doc = "<a>\n<b>text</c>\n</a>";
	bool		saw_out_of_memory = false;
	bool		saw_parse_error = false;

	xmloption = XML_OPTION_DOCUMENT;
	for (long n = 1; n < 200 && !saw_parse_error; n++)
	{
		CaughtError e = catch_error([&] {
			CountdownGuard guard(n);

			call_builtin("xml_in", CStringGetDatum(doc));
		});

		ASSERT_TRUE(e.raised);
		if (e.sqlerrcode == ERRCODE_OUT_OF_MEMORY)
			saw_out_of_memory = true;
		else
		{
			EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_XML_DOCUMENT) << n << ": " << e.message;
			saw_parse_error = true;
		}
		EXPECT_TRUE(XmlLibraryState::now() == before) << n;
	}
	EXPECT_TRUE(saw_out_of_memory);
	EXPECT_TRUE(saw_parse_error);
}
#endif

}								/* namespace */
