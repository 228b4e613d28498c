--
-- Vortaq database dump
--

SET statement_timeout = 0;
SET lock_timeout = 0;
SET client_encoding = 'SQL_ASCII';
SET standard_conforming_strings = on;
SET check_function_bodies = false;
SET client_min_messages = warning;

--
-- Name: src; Type: DATABASE; Schema: -; Owner: vqsuper
--

CREATE DATABASE src WITH TEMPLATE = template0 ENCODING = 'SQL_ASCII' LC_COLLATE = 'C' LC_CTYPE = 'C';


ALTER DATABASE src OWNER TO vqsuper;

\connect src

SET statement_timeout = 0;
SET lock_timeout = 0;
SET client_encoding = 'SQL_ASCII';
SET standard_conforming_strings = on;
SET check_function_bodies = false;
SET client_min_messages = warning;

--
-- Name: src; Type: COMMENT; Schema: -; Owner: vqsuper
--

COMMENT ON DATABASE src IS 'the source';


SET search_path = public, vq_catalog;

--
-- Name: My Parser; Type: TEXT SEARCH PARSER; Schema: public; Owner: 
--

CREATE TEXT SEARCH PARSER "My Parser" (
    START = prsd_start,
    GETTOKEN = prsd_nexttoken,
    END = prsd_end,
    HEADLINE = prsd_headline,
    LEXTYPES = prsd_lextype );


--
-- Name: TEXT SEARCH PARSER "My Parser"; Type: COMMENT; Schema: -; Owner: 
--

COMMENT ON TEXT SEARCH PARSER "My Parser" IS 'a parser';


SET search_path = other, vq_catalog;

--
-- Name: tmpl; Type: TEXT SEARCH TEMPLATE; Schema: other; Owner: 
--

CREATE TEXT SEARCH TEMPLATE tmpl (
    INIT = dsimple_init,
    LEXIZE = dsimple_lexize );


SET search_path = public, vq_catalog;

--
-- Name: mydict; Type: TEXT SEARCH DICTIONARY; Schema: public; Owner: vqsuper
--

CREATE TEXT SEARCH DICTIONARY mydict (
    TEMPLATE = other.tmpl,
    stopwords = 'english' );


ALTER TEXT SEARCH DICTIONARY public.mydict OWNER TO vqsuper;

--
-- Name: TEXT SEARCH DICTIONARY mydict; Type: COMMENT; Schema: -; Owner: vqsuper
--

COMMENT ON TEXT SEARCH DICTIONARY mydict IS 'it''s mine';


--
-- Name: plain_dict; Type: TEXT SEARCH DICTIONARY; Schema: public; Owner: vqsuper
--

CREATE TEXT SEARCH DICTIONARY plain_dict (
    TEMPLATE = vq_catalog.simple );


ALTER TEXT SEARCH DICTIONARY public.plain_dict OWNER TO vqsuper;

--
-- Name: cfg; Type: TEXT SEARCH CONFIGURATION; Schema: public; Owner: vqsuper
--

CREATE TEXT SEARCH CONFIGURATION cfg (
    PARSER = "My Parser" );

ALTER TEXT SEARCH CONFIGURATION cfg
    ADD MAPPING FOR asciiword WITH mydict, plain_dict;

ALTER TEXT SEARCH CONFIGURATION cfg
    ADD MAPPING FOR word WITH mydict, plain_dict;


ALTER TEXT SEARCH CONFIGURATION public.cfg OWNER TO vqsuper;

--
-- Name: files; Type: FOREIGN DATA WRAPPER; Schema: -; Owner: vqsuper
--

CREATE FOREIGN DATA WRAPPER files OPTIONS (
    debug 'true'
);


ALTER FOREIGN DATA WRAPPER files OWNER TO vqsuper;

--
-- Name: FOREIGN DATA WRAPPER files; Type: COMMENT; Schema: -; Owner: vqsuper
--

COMMENT ON FOREIGN DATA WRAPPER files IS 'files';


--
-- Name: plain; Type: FOREIGN DATA WRAPPER; Schema: -; Owner: vqsuper
--

CREATE FOREIGN DATA WRAPPER plain;


ALTER FOREIGN DATA WRAPPER plain OWNER TO vqsuper;

--
-- Name: Remote; Type: SERVER; Schema: -; Owner: vqsuper
--

CREATE SERVER "Remote" TYPE 'oracle' VERSION '9' FOREIGN DATA WRAPPER plain OPTIONS (
    host 'h',
    port '1'
);


ALTER SERVER "Remote" OWNER TO vqsuper;

--
-- Name: USER MAPPING public SERVER Remote; Type: USER MAPPING; Schema: -; Owner: vqsuper
--

CREATE USER MAPPING FOR public SERVER "Remote" OPTIONS (
    password 'x''y'
);


--
-- Name: disk; Type: SERVER; Schema: -; Owner: vqsuper
--

CREATE SERVER disk FOREIGN DATA WRAPPER files;


ALTER SERVER disk OWNER TO vqsuper;

--
-- Name: USER MAPPING vqsuper SERVER disk; Type: USER MAPPING; Schema: -; Owner: vqsuper
--

CREATE USER MAPPING FOR vqsuper SERVER disk;


--
-- Name: SERVER disk; Type: COMMENT; Schema: -; Owner: vqsuper
--

COMMENT ON SERVER disk IS 'a disk';


--
-- Name: 424242; Type: BLOB; Schema: -; Owner: vqsuper
--

SELECT vq_catalog.lo_create('424242');


ALTER LARGE OBJECT 424242 OWNER TO vqsuper;

--
-- Name: LARGE OBJECT 424242; Type: COMMENT; Schema: -; Owner: vqsuper
--

COMMENT ON LARGE OBJECT 424242 IS 'a picture';


--
-- Name: plain; Type: ACL; Schema: -; Owner: vqsuper
--

REVOKE ALL ON FOREIGN DATA WRAPPER plain FROM PUBLIC;
REVOKE ALL ON FOREIGN DATA WRAPPER plain FROM vqsuper;
GRANT ALL ON FOREIGN DATA WRAPPER plain TO vqsuper;
GRANT ALL ON FOREIGN DATA WRAPPER plain TO bob;


--
-- Name: disk; Type: ACL; Schema: -; Owner: vqsuper
--

REVOKE ALL ON FOREIGN SERVER disk FROM PUBLIC;
REVOKE ALL ON FOREIGN SERVER disk FROM vqsuper;
GRANT ALL ON FOREIGN SERVER disk TO vqsuper;
GRANT ALL ON FOREIGN SERVER disk TO bob;


--
-- Name: LARGE OBJECT 424242; Type: ACL; Schema: -; Owner: vqsuper
--

REVOKE ALL ON LARGE OBJECT 424242 FROM PUBLIC;
REVOKE ALL ON LARGE OBJECT 424242 FROM vqsuper;
GRANT ALL ON LARGE OBJECT 424242 TO vqsuper;
GRANT SELECT ON LARGE OBJECT 424242 TO bob;


--
-- Vortaq database dump complete
--

