-- Query results, tables and schemas written as XML
SELECT query_to_xml('SELECT 1 AS a', true, false, '');
SELECT query_to_xml('select 1 as a, null::int as b', true, false, '');
SELECT query_to_xml('select 1 as a, null::int as b', false, false, '');
SELECT query_to_xml('select 1 as a, null::int as b', true, true, '');
SELECT query_to_xml('select 1 as a', false, false, 'http://e/t');
SELECT query_to_xml('SELECT 1 AS a WHERE false', true, false, '');
CREATE SCHEMA s;
CREATE TABLE s.xmltab (a int, b int);
INSERT INTO s.xmltab VALUES (1, NULL), (2, 3);
CREATE TABLE s.t2 ("a b" text);
INSERT INTO s.t2 VALUES ('x<y');
CREATE TABLE s.hidden (h int);
SELECT table_to_xml('s.xmltab', false, false, '');
SELECT table_to_xml('s.xmltab', true, true, 'http://e/t');
SELECT schema_to_xml('s', true, false, '');
SELECT schema_to_xml('s', false, true, 'http://e/s');
SELECT schema_to_xml('nosuch', true, false, '');
-- only a SELECT result can be written
SELECT query_to_xml('INSERT INTO s.t2 VALUES (''z'')', true, false, '');
SELECT query_to_xml('SHOW DateStyle', true, false, '');
SELECT query_to_xml('SELECT * FROM s.missing', true, false, '');
SELECT query_to_xml('SELECT 1; SELECT 2 AS two', true, false, '');
SELECT query_to_xml('SELECT 1 +', true, false, '');
SELECT * FROM s.t2;
-- cursors
BEGIN;
DECLARE c CURSOR FOR SELECT a, b FROM s.xmltab ORDER BY a;
SELECT cursor_to_xml('c', 1, true, false, '');
SELECT cursor_to_xml('c', 5, true, true, '');
SELECT cursor_to_xml('c', 5, true, false, '');
SELECT cursor_to_xmlschema('c', false, false, '');
COMMIT;
SELECT cursor_to_xml('nope', 1, true, false, '');
-- the documents that describe them
SELECT query_to_xmlschema('select 1 as a', false, false, '');
SELECT table_to_xmlschema('s.xmltab', true, false, '');
SELECT query_to_xml_and_xmlschema('select 1 as a', false, false, '');
SELECT table_to_xml_and_xmlschema('s.t2', false, true, '');
SELECT schema_to_xmlschema('s', false, false, '');
SELECT schema_to_xml_and_xmlschema('s', false, false, '');
SELECT database_to_xmlschema(false, false, '');
SELECT database_to_xml(true, false, '');
