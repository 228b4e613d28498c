-- Headlines: excerpts of a document with the words that match a query highlighted
CREATE TABLE docs (id int, body text);
INSERT INTO docs VALUES
  (1, 'The quick brown fox jumps over the lazy dog while the farmer sleeps in the barn and the cat watches from the roof'),
  (2, 'Sea and sky. ' || repeat('filler words go here again ', 10) || 'a lonely lighthouse keeper counts ships. ' || repeat('more filler text follows now ', 10) || 'the keeper sleeps.'),
  (3, '<p>Rain in <b>Spain</b> falls</p> mainly on the plain');
-- defaults: the excerpt around the best cover, matches in <b> and </b>
SELECT ts_headline('simple', body, 'fox'::tsquery) FROM docs WHERE id = 1;
SELECT ts_headline('simple', body, 'lighthouse & keeper'::tsquery) FROM docs WHERE id = 2;
-- nothing matches: the first MinWords words, nothing highlighted
SELECT ts_headline('simple', body, 'zebra'::tsquery, 'MinWords=3, MaxWords=6') FROM docs WHERE id = 1;
SELECT ts_headline('simple', body, 'zebra'::tsquery) FROM docs WHERE id = 1;
-- at most MaxWords words
SELECT ts_headline('simple', body, 'farmer'::tsquery, 'MaxWords=5, MinWords=2') FROM docs WHERE id = 1;
-- StartSel and StopSel replaced (names in any case)
SELECT ts_headline('simple', body, 'fox | cat'::tsquery, 'StartSel=[, stopsel=], MaxWords=30, MinWords=20') FROM docs WHERE id = 1;
SELECT ts_headline('simple', body, 'fox'::tsquery, 'StartSel="<em class=""x"">", StopSel=''</em>''') FROM docs WHERE id = 1;
-- a selector longer than 32767 bytes is written whole
SELECT length(ts_headline('simple', 'a fox', 'fox'::tsquery, 'StartSel=' || repeat('x', 40000))) AS len;
-- ShortWord: a short word may not end the excerpt
SELECT ts_headline('simple', body, 'quick'::tsquery, 'MaxWords=4, MinWords=2, ShortWord=0') FROM docs WHERE id = 1;
SELECT ts_headline('simple', body, 'quick'::tsquery, 'MaxWords=4, MinWords=2, ShortWord=5') FROM docs WHERE id = 1;
-- tags become one blank; with HighlightAll they are written unchanged and the whole text comes back
SELECT ts_headline('simple', body, 'spain'::tsquery) FROM docs WHERE id = 3;
SELECT ts_headline('simple', body, 'spain'::tsquery, 'HighlightAll=yes') FROM docs WHERE id = 3;
SELECT ts_headline('simple', body, 'spain'::tsquery, 'HighlightAll=TRUE, MinWords=50, MaxWords=5') FROM docs WHERE id = 3;
-- any value but the six true ones leaves HighlightAll off
SELECT ts_headline('simple', body, 'spain'::tsquery, 'HighlightAll=maybe') FROM docs WHERE id = 3;
-- a hyphenated word is written once, through its parts
SELECT ts_headline('simple', 'a well-known foo-bar example', to_tsquery('simple', 'foo-bar'));
SELECT ts_headline('simple', 'a well-known foo-bar example', 'known'::tsquery);
-- fragments: two distant matches joined by the delimiter
SELECT ts_headline('simple', body, 'sea & ships & sleeps'::tsquery, 'MaxFragments=2, MaxWords=6, MinWords=2') FROM docs WHERE id = 2;
SELECT ts_headline('simple', body, 'lighthouse | sleeps'::tsquery, 'MaxFragments=2, MaxWords=8, MinWords=3') FROM docs WHERE id = 2;
SELECT ts_headline('simple', body, 'lighthouse | sleeps'::tsquery, 'MaxFragments=2, MaxWords=8, MinWords=3, FragmentDelimiter=" || "') FROM docs WHERE id = 2;
SELECT ts_headline('simple', body, 'lighthouse | sleeps'::tsquery, 'MaxFragments=1, MaxWords=8, MinWords=3') FROM docs WHERE id = 2;
SELECT ts_headline('simple', body, 'zebra'::tsquery, 'MaxFragments=3, MinWords=4, MaxWords=9') FROM docs WHERE id = 2;
-- prefix operands, repeated operands and NOT
SELECT ts_headline('simple', body, 'sl:*'::tsquery) FROM docs WHERE id = 1;
SELECT ts_headline('simple', body, 'fox & fox'::tsquery, 'MaxWords=4, MinWords=2') FROM docs WHERE id = 1;
SELECT ts_headline('simple', body, 'dog & !cat'::tsquery, 'MaxWords=5, MinWords=2') FROM docs WHERE id = 1;
-- the configuration omitted: default_text_search_config; in hl_cfg "the"
-- is a stop word, which matches nothing
SELECT ts_headline(body, 'fox'::tsquery) FROM docs WHERE id = 1;
SELECT ts_headline(body, 'fox'::tsquery, 'MaxWords=3, MinWords=1') FROM docs WHERE id = 1;
CREATE TEXT SEARCH DICTIONARY hl_stop (TEMPLATE = simple, StopWords = english);
CREATE TEXT SEARCH CONFIGURATION hl_cfg (COPY = simple);
ALTER TEXT SEARCH CONFIGURATION hl_cfg ALTER MAPPING FOR asciiword WITH hl_stop;
SELECT ts_headline('the fox and the dog', 'the | dog'::tsquery, 'MaxWords=3, MinWords=1') AS simple_cfg;
SET default_text_search_config = 'public.hl_cfg';
SELECT ts_headline('the fox and the dog', 'the | dog'::tsquery, 'MaxWords=3, MinWords=1') AS hl_cfg,
       ts_headline('the fox and the dog', 'the'::tsquery) AS hl_cfg_no_options;
SELECT ts_headline('hl_cfg', body, 'fox'::tsquery, 'MaxWords=3, MinWords=1') = ts_headline(body, 'fox'::tsquery, 'MaxWords=3, MinWords=1') AS same FROM docs WHERE id = 1;
RESET default_text_search_config;
-- empty document, empty query, null options
SELECT ts_headline('simple', '', 'fox'::tsquery) AS empty_doc, ts_headline('simple', 'a fox', ''::tsquery) AS empty_query,
       ts_headline('simple', 'a fox', 'fox'::tsquery, NULL) IS NULL AS null_options;
-- a word too long for a lexeme is noted and left out
SELECT ts_headline('simple', 'a ' || repeat('x', 3000) || ' fox', 'fox'::tsquery);
-- option errors, with their SQLSTATEs
\set VERBOSITY verbose
SELECT ts_headline('simple', 'a fox', 'fox'::tsquery, 'foo=1');
SELECT ts_headline('simple', 'a fox', 'fox'::tsquery, 'MinWords=5, MaxWords=5');
SELECT ts_headline('simple', 'a fox', 'fox'::tsquery, 'MinWords=0');
SELECT ts_headline('simple', 'a fox', 'fox'::tsquery, 'MinWords=-1, MaxWords=5');
SELECT ts_headline('simple', 'a fox', 'fox'::tsquery, 'ShortWord=-1');
SELECT ts_headline('simple', 'a fox', 'fox'::tsquery, 'MaxFragments=-1');
SELECT ts_headline('simple', 'a fox', 'fox'::tsquery, 'MaxWords=many');
SELECT ts_headline('simple', 'a fox', 'fox'::tsquery, 'MaxWords');
\set VERBOSITY default
-- none of the checks with HighlightAll; a negative MaxFragments then chooses no fragment
SELECT ts_headline('simple', 'a <i>fox</i>', 'fox'::tsquery, 'HighlightAll=on, MinWords=0, ShortWord=-1');
SELECT ts_headline('simple', 'a <i>fox</i>', 'fox'::tsquery, 'HighlightAll=1, MinWords=1, MaxFragments=-1');
-- a parser without a headline routine
CREATE TEXT SEARCH PARSER vq_nohl (START = prsd_start, GETTOKEN = prsd_nexttoken, END = prsd_end, LEXTYPES = prsd_lextype);
CREATE TEXT SEARCH CONFIGURATION vq_nohl_cfg (PARSER = vq_nohl);
SELECT ts_headline('vq_nohl_cfg', 'a fox', 'fox'::tsquery);
